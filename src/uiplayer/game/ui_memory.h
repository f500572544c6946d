#pragma once
// The movie-player service's memory: a block of equal pages (the player's
// pool pages) reserved from the game allocator while the service runs, and
// that allocator for everything else. It fills the player's three memory
// slots.
#include <cstddef>
#include <memory>

#include "foundation/singleton.h"
#include "framework/core/memory/fast_pool.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Vyx {

// Where the UI movie service and its containers report problems ("UI").
KZ::Core::Debug::Channel& UiReportChannel();

class VyxAuxMemory : public Singleton<VyxAuxMemory> {
 public:
  VyxAuxMemory(KZ::Allocator::IAllocator* allocator, unsigned pageSize, unsigned numPages);
  ~VyxAuxMemory();
  VyxAuxMemory(const VyxAuxMemory&) = delete;
  VyxAuxMemory& operator=(const VyxAuxMemory&) = delete;

  // Reserves pageSize x numPages bytes (tag 2, value 4) and puts a pool of
  // pages over them; nothing when already started or there are no pages.
  void StartService();
  // Deletes the pool and gives the block back.
  void StopService();

  // From the allocator (empty tag); null without one.
  void* Alloc(unsigned long size, const KZ::TagValuePair& tags);
  void Free(void* p, unsigned long size);

  // Player slots: pages from the pool when it exists and the size is a
  // page, everything else from the allocator.
  static void* VyxCallback_MemAlloc(unsigned long size);
  static void VyxCallback_MemFree(void* p);
  static void VyxCallback_MemFreeSize(void* p, unsigned long size);

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  Framework::FastPoolIAllocator* GetPageAllocator() const { return m_pPageAllocator.get(); }
  unsigned GetPageSize() const { return m_PageSize; }
  unsigned GetNumPages() const { return m_NumPages; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
  std::unique_ptr<Framework::FastPoolIAllocator> m_pPageAllocator;
  void* m_pPageMemory = nullptr;
  std::size_t m_PageMemorySize = 0;
  unsigned m_PageSize;
  unsigned m_NumPages;
};

}  // namespace TULM::Vyx
