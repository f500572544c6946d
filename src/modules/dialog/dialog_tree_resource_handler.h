#pragma once
// The loader of characters' dialog trees (resource type "DLG"): a tree is
// checked and fixed up where its stream holds it, and the last four trees
// loaded are remembered with the stream that brought each, until their
// stream unloads them. A tree the loader refuses is never remembered. The
// stream owns the memory.
#include <cstdint>

#include "foundation/list.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

struct DialogTree;

class DialogTreeResourceHandler : public PXD::CResourceHandler, public Singleton<DialogTreeResourceHandler> {
 public:
  static constexpr std::int32_t kCacheSize = 4;

  struct DialogTreeStreamInfo {
    DialogTree* m_pDialogTree = nullptr;
    std::uint32_t m_streamHandle = 0;
  };

  explicit DialogTreeResourceHandler(KZ::Allocator::IAllocator* allocator);
  ~DialogTreeResourceHandler() override;
  DialogTreeResourceHandler(const DialogTreeResourceHandler&) = delete;
  DialogTreeResourceHandler& operator=(const DialogTreeResourceHandler&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  void PushOntoCache(const DialogTreeStreamInfo& info);
  // The tree of the first remembered entry of that stream, or null.
  DialogTree* GetDialogTree(std::uint32_t streamHandle, const char** name = nullptr) const;

  KZ::Allocator::IAllocator* m_pAllocator;
  List<DialogTreeStreamInfo> m_fifoCache;
};

}  // namespace TULM::Modules
