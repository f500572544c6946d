/*
 * Serves the engine's allocations from the global heap and records each block's address, so that a
 * free can tell these blocks from those of the earlier functions. Alloc16 adds to the manager's
 * set; FreeMem2 removes the record and frees the block, or leaves it to the saved function.
 * Removal has two stages: the mallocs go back at once, the frees when a restore finds the set
 * empty or the manager is destroyed. Installing and removing both do nothing while the baking
 * allocator's redirection is in force.
 */
#include "framework/core/memory/pelvan_wii_memory_manager.h"

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace Pelvan {

using TULM::Allocator::GlobalHeapAllocator;

PelvanWiiMemoryManager* PelvanWiiMemoryManager::s_pInstance = nullptr;

namespace {

// Each cast picks one overload by its signature. The two free constants also serve FreesAreOurs as
// the values to compare the record with.
const auto kWiiMalloc = static_cast<void* (*)(std::size_t, unsigned)>(&OverrideMemoryMalloc);
const auto kWiiFree = static_cast<void (*)(void*)>(&OverrideMemoryFree);
const auto kWiiMallocAligned = static_cast<void* (*)(std::size_t, std::size_t)>(&OverrideMemoryMalloc);
const auto kWiiFreeAligned = static_cast<void (*)(void*, std::size_t, std::size_t)>(&OverrideMemoryFree);

}  // namespace

PelvanWiiMemoryManager::PelvanWiiMemoryManager(TULM::Allocator::PelvanBakingAllocator* bakingAllocator)
    : m_pBakingAllocator(bakingAllocator),
      m_blocks(0, std::hash<void*>(), std::equal_to<void*>(),
               TULM::Common::STLIAllocatorAdapter<void*>(GlobalHeapAllocator::GetSingleton_Safe())) {
  s_pInstance = this;
}

PelvanWiiMemoryManager::~PelvanWiiMemoryManager() {
  RestoreZWMemoryAllocationsForWii();
  // Blocks still outstanding now go to the engine's own frees.
  if (m_pRoutedFrees != nullptr) PutBackFrees();
  if (s_pInstance == this) s_pInstance = nullptr;
}

// Read through the current baking allocator: the one given at construction
// may be gone (the lifetime manager destroyed first).
bool PelvanWiiMemoryManager::BakingRedirectionInForce() const {
  const TULM::Allocator::PelvanBakingAllocator* baking = TULM::Allocator::PelvanBakingAllocator::m_pBakingAllocator;
  return m_pBakingAllocator != nullptr && baking == m_pBakingAllocator && baking->IsOverriding();
}

bool PelvanWiiMemoryManager::FreesAreOurs(const ZwMemoryFunctions* functions) const {
  // Both entries must match: once another redirection has written its own frees into the record,
  // putting the saved ones back would overwrite them.
  return functions != nullptr && functions == m_pRoutedFrees && functions->zwfree == kWiiFree &&
         functions->zwfreealigned == kWiiFreeAligned;
}

// Writes the engine's frees back when the record still holds ours (a new
// engine may have filled it since).
void PelvanWiiMemoryManager::PutBackFrees() {
  if (FreesAreOurs(m_pRoutedFrees)) {
    m_pRoutedFrees->zwfree = m_oldWiiZwFree;
    m_pRoutedFrees->zwfreealigned = m_oldWiiFreeAligned;
  }
  m_pRoutedFrees = nullptr;
}

void PelvanWiiMemoryManager::OverloadZWMemoryAllocationsForWii() {
  if (BakingRedirectionInForce() || m_pWiiZwMemFuncs != nullptr) return;
  ZwMemoryFunctions* functions = ZwOsGetMemoryInterface();
  if (functions == nullptr) return;
  m_pWiiZwMemFuncs = functions;
  m_oldWiiZwMalloc = functions->zwmalloc;
  m_oldWiiMallocAligned = functions->zwmallocaligned;
  // Frees left routing from the last time already stand in for the saved ones.
  if (!FreesAreOurs(functions)) {
    // Saving them again would make OverrideMemoryFree its own predecessor, and a block not in the
    // set would then recurse without end.
    m_oldWiiZwFree = functions->zwfree;
    m_oldWiiFreeAligned = functions->zwfreealigned;
  }
  functions->zwmalloc = kWiiMalloc;
  functions->zwfree = kWiiFree;
  functions->zwmallocaligned = kWiiMallocAligned;
  functions->zwfreealigned = kWiiFreeAligned;
  m_pRoutedFrees = functions;
  m_oldFreeListAllocate = ZwEngineInstance->freeListAllocate;
  ZwEngineInstance->freeListAllocate = &FreeListAllocate;
}

void PelvanWiiMemoryManager::RestoreZWMemoryAllocationsForWii() {
  if (BakingRedirectionInForce() || m_pWiiZwMemFuncs == nullptr) return;
  m_pWiiZwMemFuncs->zwmalloc = m_oldWiiZwMalloc;
  m_pWiiZwMemFuncs->zwmallocaligned = m_oldWiiMallocAligned;
  m_pWiiZwMemFuncs = nullptr;
  if (ZwEngineInstance->freeListAllocate == &FreeListAllocate) ZwEngineInstance->freeListAllocate = m_oldFreeListAllocate;
  // With three blocks served and two freed, the redirected frees stay. Freeing the third empties
  // the set but does not itself put the frees back; that waits for a later overload and restore,
  // or for the destructor.
  if (GetNumOutstandingBlocks() == 0) PutBackFrees();
}

std::size_t PelvanWiiMemoryManager::GetNumOutstandingBlocks() const {
  // The mutex is not recursive, so a caller must not already hold it.
  std::lock_guard<std::mutex> lock(m_blocksMutex);
  return m_blocks.size();
}

void PelvanWiiMemoryManager::RememberBlock(void* p) {
  std::lock_guard<std::mutex> lock(m_blocksMutex);
  m_blocks.insert(p);
}

bool PelvanWiiMemoryManager::ForgetBlock(void* p) {
  std::lock_guard<std::mutex> lock(m_blocksMutex);
  // Lookup and removal share one lock, so when two threads free the same recorded address only one
  // of them gets true.
  return m_blocks.erase(p) != 0;
}

void* PelvanWiiMemoryManager::FreeListAllocate(ZwFreeList* list, std::uint32_t hint) {
  PelvanWiiMemoryManager* manager = s_pInstance;
  if (manager == nullptr || manager->m_pWiiZwMemFuncs == nullptr || manager->m_oldFreeListAllocate == nullptr)
    return nullptr;
  ZwMemoryFunctions* functions = manager->m_pWiiZwMemFuncs;
  const auto redirected = functions->zwmalloc;
  // With the old zwmalloc in place for the call, growth blocks taken through it stay out of
  // m_blocks and do not keep the redirected frees installed.
  functions->zwmalloc = manager->m_oldWiiZwMalloc;
  void* entry = manager->m_oldFreeListAllocate(list, hint);
  functions->zwmalloc = redirected;
  return entry;
}

void PelvanWiiMemoryManager::PreviousFree(void* p) const {
  if (m_oldWiiZwFree != nullptr) m_oldWiiZwFree(p);
}

void PelvanWiiMemoryManager::PreviousFreeAligned(void* p, std::size_t size, std::size_t alignment) const {
  if (m_oldWiiFreeAligned != nullptr) m_oldWiiFreeAligned(p, size, alignment);
}

namespace {

void* Alloc16(std::size_t size) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, 16);
  void* p = GlobalHeapAllocator::GetSingleton_Safe()->Alloc(size, tags);
  PelvanWiiMemoryManager* manager = PelvanWiiMemoryManager::GetSingletonPtr();
  // A failed allocation is not recorded, as no free would ever remove the entry.
  if (p != nullptr && manager != nullptr) manager->RememberBlock(p);
  return p;
}

// True when the block was served by the redirection and is now freed.
bool FreeMem2(void* p) {
  PelvanWiiMemoryManager* manager = PelvanWiiMemoryManager::GetSingletonPtr();
  if (p == nullptr) return true;
  // The record goes before the memory does: were the block freed first, another thread could be
  // given the same address and record it, and this call would then erase that new record.
  if (manager != nullptr && !manager->ForgetBlock(p)) return false;
  GlobalHeapAllocator::GetSingleton_Safe()->Free(p, 0);
  return true;
}

}  // namespace

void* OverrideMemoryMalloc(std::size_t size, unsigned) { return Alloc16(size); }
void* OverrideMemoryMalloc(std::size_t size, std::size_t) { return Alloc16(size); }
void OverrideMemoryFree(void* p) {
  // The manager is not null here, because FreeMem2 returns false only after finding one.
  if (!FreeMem2(p)) PelvanWiiMemoryManager::GetSingletonPtr()->PreviousFree(p);
}
void OverrideMemoryFree(void* p, std::size_t size, std::size_t alignment) {
  if (!FreeMem2(p)) PelvanWiiMemoryManager::GetSingletonPtr()->PreviousFreeAligned(p, size, alignment);
}

}  // namespace Pelvan
}  // namespace TULM
