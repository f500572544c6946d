/*
 * Hands out memory by moving a pointer through one block taken from the global heap, and takes all
 * the space back at once when the count of live allocations falls to zero. While a redirection is
 * installed, the engine's memory functions lead to static functions here, which find the allocator
 * through m_pBakingAllocator. They serve the installing thread from the block, or from the
 * alternative allocator when the hint selects it, and send other threads to the saved functions.
 * The redirection has to be removed before the block is freed.
 */
#include "framework/core/memory/pelvan_baking_allocator.h"

#include <atomic>
#include <thread>

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace Allocator {

// The engine holds plain function pointers with no context argument, so the static functions reach
// their allocator through this. The last one constructed takes the place of any earlier one.
PelvanBakingAllocator* PelvanBakingAllocator::m_pBakingAllocator = nullptr;
KZ::Allocator::IAllocator* PelvanBakingAllocator::m_pAltIAllocator = nullptr;

namespace {

constexpr std::size_t kBlockAlignment = 32;

// The redirection serves the thread that installed it; any other thread that
// reaches the engine's memory functions meanwhile keeps the previous ones.
std::atomic<std::thread::id> s_overridingThread{};
// A default-constructed id matches no running thread, so this is false on every thread until a
// redirection is first installed.
bool OnOverridingThread() { return std::this_thread::get_id() == s_overridingThread.load(std::memory_order_relaxed); }

}  // namespace

PelvanBakingAllocator::PelvanBakingAllocator(std::size_t coreSize, std::uint32_t defaultAlignment)
    : m_coreSize(static_cast<std::uint32_t>(coreSize)), m_defaultAlignment(defaultAlignment) {
  if (coreSize != 0) {
    const KZ::TagValuePair tags(KZ::kTagAlignment, kBlockAlignment);
    m_pLinearMemory = static_cast<unsigned char*>(GlobalHeapAllocator::GetSingleton_Safe()->Alloc(coreSize, tags));
  }
  // Without a block nothing is ever served.
  if (m_pLinearMemory == nullptr) m_coreSize = 0;
  m_pAddress = m_pLinearMemory;
  m_pAltIAllocator = nullptr;
  m_pBakingAllocator = this;
}

PelvanBakingAllocator::~PelvanBakingAllocator() {
  // The engine must stop calling the static functions before m_pBakingAllocator is cleared and the
  // block they serve from is freed.
  if (m_pMemFuncs != nullptr) RestoreZWMemoryAllocations();
  if (m_pBakingAllocator == this) m_pBakingAllocator = nullptr;
  GlobalHeapAllocator::GetSingleton_Safe()->Free(m_pLinearMemory, 0);
  m_pLinearMemory = m_pAddress = nullptr;
}

std::uintptr_t PelvanBakingAllocator::MemAlign(std::uintptr_t address, std::size_t alignment) {
  if (alignment == 0) return address;
  // Division instead of a bit mask, so an alignment that is no power of two works too: 100 with 24
  // gives 123 / 24 * 24 = 120.
  return (address + alignment - 1) / alignment * alignment;
}

// With m_pAddress at 100, alignment 32 and size 10, rounded is 128, m_pAddress moves to 138 and
// m_used grows by 38, as the 28 bytes of padding count as used.
void* PelvanBakingAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  std::size_t alignment = m_defaultAlignment;
  for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
    if (node->mTag == KZ::kTagAlignment) alignment = node->mValue.u;
  }
  if (m_pLinearMemory == nullptr) return nullptr;
  const auto address = reinterpret_cast<std::uintptr_t>(m_pAddress);
  const std::uintptr_t rounded = MemAlign(address, alignment);
  const auto end = reinterpret_cast<std::uintptr_t>(m_pLinearMemory) + m_coreSize;
  // The size is compared with the space left because rounded + size could wrap for a huge size;
  // rounded < address catches a wrap inside MemAlign.
  if (rounded < address || rounded > end || size > end - rounded) return nullptr;
  m_pAddress = reinterpret_cast<unsigned char*>(rounded + size);
  ++m_numAllocations;
  m_used += static_cast<std::uint32_t>(rounded + size - address);
  return reinterpret_cast<void*>(rounded);
}

bool PelvanBakingAllocator::ValidateAddress(const void* p) const {
  const auto a = reinterpret_cast<std::uintptr_t>(p);
  const auto start = reinterpret_cast<std::uintptr_t>(m_pLinearMemory);
  // The end address counts as inside, since Alloc can return it for a zero-size request on a full
  // block.
  return m_pLinearMemory != nullptr && a >= start && a <= start + m_coreSize;
}

// With two blocks out, the first free only lowers the count; the second sends m_pAddress back to
// the start, and later allocations then overwrite whatever the block held.
void PelvanBakingAllocator::Free(void* p, std::size_t size) {
  if (p == nullptr) return;
  if (ValidateAddress(p)) {
    // A free with nothing outstanding (a block freed twice) changes nothing.
    if (m_numAllocations > 0 && --m_numAllocations == 0) {
      m_used = 0;
      m_pAddress = m_pLinearMemory;
    }
  } else if (m_pAltIAllocator != nullptr) {
    m_pAltIAllocator->Free(p, size);
  }
}

// The count starts at 1 for the creator and the last Release deletes the object, so an object
// released this way must come from new.
int PelvanBakingAllocator::Release() {
  const int count = --m_refCount;
  if (count == 0) delete this;
  return count;
}

void PelvanBakingAllocator::OverrideZWMemoryAllocations() {
  // A second install would save the redirected functions as the old ones, and the restore could
  // then no longer bring the previous ones back.
  if (m_pMemFuncs != nullptr) return;
  ZwMemoryFunctions* functions = ZwOsGetMemoryInterface();
  if (functions == nullptr) return;
  m_pMemFuncs = functions;
  s_overridingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
  m_oldMalloc = functions->zwmalloc;
  m_oldFree = functions->zwfree;
  m_oldMallocAligned = functions->zwmallocaligned;
  m_oldFreeAligned = functions->zwfreealigned;
  functions->zwmalloc = static_cast<void* (*)(std::size_t, unsigned)>(&OverrideMemoryMalloc);
  functions->zwfree = static_cast<void (*)(void*)>(&OverrideMemoryFree);
  functions->zwmallocaligned = static_cast<void* (*)(std::size_t, std::size_t)>(&OverrideMemoryMalloc);
  functions->zwfreealigned = static_cast<void (*)(void*, std::size_t, std::size_t)>(&OverrideMemoryFree);
  m_oldFreeListAllocate = ZwEngineInstance->freeListAllocate;
  ZwEngineInstance->freeListAllocate = &FreeListAllocate;
}

void PelvanBakingAllocator::RestoreZWMemoryAllocations() {
  if (m_pMemFuncs == nullptr) return;
  m_pMemFuncs->zwmalloc = m_oldMalloc;
  m_pMemFuncs->zwfree = m_oldFree;
  m_pMemFuncs->zwmallocaligned = m_oldMallocAligned;
  m_pMemFuncs->zwfreealigned = m_oldFreeAligned;
  // Left alone when something else has replaced the hook since the install.
  if (ZwEngineInstance->freeListAllocate == &FreeListAllocate) ZwEngineInstance->freeListAllocate = m_oldFreeListAllocate;
  m_pMemFuncs = nullptr;
}

namespace {

// Blocks the alternative allocator served, so that their frees go back to it.
constexpr int kAltBlocks = 64;
void* s_altBlocks[kAltBlocks] = {};

void* BakeAlloc(std::size_t size, std::size_t hint) {
  const KZ::TagValuePair tags(KZ::kTagAlignment, kBlockAlignment);
  // Bits 16 to 23 of the hint: the engine's memory duration.
  if (PelvanBakingAllocator::m_pAltIAllocator != nullptr && ((hint >> 16) & 0xFF) == 1) {
    for (void*& slot : s_altBlocks) {
      if (slot != nullptr) continue;
      slot = PelvanBakingAllocator::m_pAltIAllocator->Alloc(size, tags);
      return slot;
    }
  }
  if (PelvanBakingAllocator::m_pBakingAllocator != nullptr) {
    return PelvanBakingAllocator::m_pBakingAllocator->Alloc(size, tags);
  }
  return nullptr;
}

// True when the block was the baking heap's or the alternative allocator's.
bool BakeFree(void* p) {
  PelvanBakingAllocator* heap = PelvanBakingAllocator::m_pBakingAllocator;
  if (p == nullptr || heap == nullptr) return true;
  if (heap->ValidateAddress(p)) {
    heap->Free(p, 0);
    return true;
  }
  for (void*& slot : s_altBlocks) {
    if (slot != p) continue;
    if (PelvanBakingAllocator::m_pAltIAllocator != nullptr) PelvanBakingAllocator::m_pAltIAllocator->Free(p, 0);
    slot = nullptr;
    return true;
  }
  return false;
}

}  // namespace

void* PelvanBakingAllocator::OverrideMemoryMalloc(std::size_t size, unsigned hint) {
  PelvanBakingAllocator* heap = m_pBakingAllocator;
  if (heap != nullptr && heap->m_oldMalloc != nullptr && !OnOverridingThread()) return heap->m_oldMalloc(size, hint);
  return BakeAlloc(size, hint);
}
void* PelvanBakingAllocator::OverrideMemoryMalloc(std::size_t size, std::size_t alignment) {
  PelvanBakingAllocator* heap = m_pBakingAllocator;
  if (heap != nullptr && heap->m_oldMallocAligned != nullptr && !OnOverridingThread())
    return heap->m_oldMallocAligned(size, alignment);
  return BakeAlloc(size, alignment);
}
// A block that came from the functions in force before the redirection (made
// before the bake, freed during it) goes back to them.
void PelvanBakingAllocator::OverrideMemoryFree(void* p) {
  PelvanBakingAllocator* heap = m_pBakingAllocator;
  if (!OnOverridingThread() || !BakeFree(p)) {
    if (heap != nullptr && heap->m_oldFree != nullptr) heap->m_oldFree(p);
  }
}
void PelvanBakingAllocator::OverrideMemoryFree(void* p, std::size_t size, std::size_t alignment) {
  PelvanBakingAllocator* heap = m_pBakingAllocator;
  if (!OnOverridingThread() || !BakeFree(p)) {
    if (heap != nullptr && heap->m_oldFreeAligned != nullptr) heap->m_oldFreeAligned(p, size, alignment);
  }
}

void* PelvanBakingAllocator::FreeListAllocate(ZwFreeList* list, std::uint32_t hint) {
  PelvanBakingAllocator* heap = m_pBakingAllocator;
  if (heap == nullptr || heap->m_pMemFuncs == nullptr || heap->m_oldFreeListAllocate == nullptr) return nullptr;
  ZwMemoryFunctions* functions = heap->m_pMemFuncs;
  const auto baking = functions->zwmalloc;
  // The old zwmalloc stands in the record just for this call, so memory the growth function takes
  // through it does not come from the linear block, whose space is reused after a reset.
  functions->zwmalloc = heap->m_oldMalloc;
  void* entry = heap->m_oldFreeListAllocate(list, hint);
  functions->zwmalloc = baking;
  return entry;
}

}  // namespace Allocator
}  // namespace TULM
