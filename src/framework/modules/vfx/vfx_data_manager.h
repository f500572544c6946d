#pragma once
// The resource handler of "VFX" resources: binds each sequence image with
// the effects allocator at alignment 32 and hands it to the effects library
// to patch and register; unloading hands it back. It also feeds the placed
// foggers to the library's fog collection.
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework::VFX {

class VFXDataManager : public PXD::CResourceHandler, public Singleton<VFXDataManager> {
 public:
  explicit VFXDataManager(KZ::Allocator::IAllocator* allocator);
  ~VFXDataManager() override;
  VFXDataManager(const VFXDataManager&) = delete;
  VFXDataManager& operator=(const VFXDataManager&) = delete;

  // The patched sequence, or null (with a report) when it is refused.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Framework::VFX
