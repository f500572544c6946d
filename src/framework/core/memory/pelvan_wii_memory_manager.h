#pragma once
// Redirects the rendering engine's memory functions to the MEM2 heap with
// 16-byte alignment while the face feature processes, whenever the baking
// allocator's own redirection is not in force.
//
// Every block the redirection serves is remembered, so that each block goes
// back to the heap it came from whatever free function reaches it: a block of
// the functions in force before (another heap, or plain malloc under a test
// engine) freed during the redirection goes back to them, and a MEM2 block
// freed after the redirection was removed still reaches the MEM2 heap. For
// the latter the redirected frees stay installed after
// RestoreZWMemoryAllocationsForWii until the last MEM2 block is freed (they
// pass every other block on); the next restore, or the manager's
// destruction, then writes the engine's own frees back. Free lists that grow
// during the redirection take their blocks from the previous functions, as
// such blocks live as long as the engine.
#include <cstddef>
#include <mutex>
#include <unordered_set>

#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"
#include "foundation/std_allocator.h"
#include "framework/core/memory/pelvan_baking_allocator.h"

namespace TULM {
namespace Pelvan {

class PelvanWiiMemoryManager {
 public:
  explicit PelvanWiiMemoryManager(TULM::Allocator::PelvanBakingAllocator* bakingAllocator);
  ~PelvanWiiMemoryManager();
  PelvanWiiMemoryManager(const PelvanWiiMemoryManager&) = delete;
  PelvanWiiMemoryManager& operator=(const PelvanWiiMemoryManager&) = delete;

  // The one manager, null while none exists.
  static PelvanWiiMemoryManager* GetSingletonPtr() { return s_pInstance; }

  void OverloadZWMemoryAllocationsForWii();
  void RestoreZWMemoryAllocationsForWii();
  bool IsOverloading() const { return m_pWiiZwMemFuncs != nullptr; }
  // MEM2 blocks served by the redirection and not freed yet.
  std::size_t GetNumOutstandingBlocks() const;
  // The engine's frees still route blocks after the redirection was removed.
  bool IsRoutingFrees() const { return m_pRoutedFrees != nullptr; }

  // Records a block the redirection served; forgets one, true when it was
  // recorded. Any thread.
  void RememberBlock(void* p);
  bool ForgetBlock(void* p);
  // The frees in force before the redirection, for blocks not its own.
  void PreviousFree(void* p) const;
  void PreviousFreeAligned(void* p, std::size_t size, std::size_t alignment) const;
  // The engine's free-list growth while the redirection is in force.
  static void* FreeListAllocate(ZwFreeList* list, std::uint32_t hint);

 private:
  bool BakingRedirectionInForce() const;
  bool FreesAreOurs(const ZwMemoryFunctions* functions) const;
  void PutBackFrees();

  ZwMemoryFunctions* m_pWiiZwMemFuncs = nullptr;
  TULM::Allocator::PelvanBakingAllocator* m_pBakingAllocator;
  decltype(ZwMemoryFunctions::zwmalloc) m_oldWiiZwMalloc = nullptr;
  decltype(ZwMemoryFunctions::zwfree) m_oldWiiZwFree = nullptr;
  decltype(ZwMemoryFunctions::zwmallocaligned) m_oldWiiMallocAligned = nullptr;
  decltype(ZwMemoryFunctions::zwfreealigned) m_oldWiiFreeAligned = nullptr;
  // The record whose free entries hold the redirected frees, null when none.
  ZwMemoryFunctions* m_pRoutedFrees = nullptr;
  ZwFreeListAllocFunction m_oldFreeListAllocate = nullptr;

  using BlockSet = std::unordered_set<void*, std::hash<void*>, std::equal_to<void*>,
                                      TULM::Common::STLIAllocatorAdapter<void*>>;
  // Host threads reach the engine's memory functions too.
  mutable std::mutex m_blocksMutex;
  BlockSet m_blocks;

  static PelvanWiiMemoryManager* s_pInstance;
};

// The functions the manager installs: the MEM2 heap, 16-byte aligned; frees
// of blocks the MEM2 heap did not serve through them go to the previous
// functions.
void* OverrideMemoryMalloc(std::size_t size, unsigned hint);
void* OverrideMemoryMalloc(std::size_t size, std::size_t alignment);
void OverrideMemoryFree(void* p);
void OverrideMemoryFree(void* p, std::size_t size, std::size_t alignment);

}  // namespace Pelvan
}  // namespace TULM
