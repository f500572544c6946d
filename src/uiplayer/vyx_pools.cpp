/*
 * Serves the movie player's memory from large platform blocks. A manager carves blocks off its
 * pools and keeps freed ones on one free list per size. Allocate tries the free list, then the
 * pools, then a new overflow pool, and sends oversized requests straight to the platform. Blocks
 * in the plain manager carry no size, so a free must pass the allocation's size again. The
 * collected manager puts a header in front of each value, which lets a walk visit the live values
 * in address order within a pool, then the outside allocations. StaticInitialize has to run before
 * a collected manager is constructed.
 */
#include "uiplayer/vyx_pools.h"

#include <cstring>

#include "uiplayer/vyx_callbacks.h"
#include "uiplayer/vyx_value.h"

namespace TULM::Vyx {

namespace {

// Works only for a granule that is a power of two, since the mask clears the low bits: 20 with
// granule 8 gives 27 & ~7 = 24.
unsigned long RoundUp(unsigned long n, unsigned long granule) { return (n + granule - 1) & ~(granule - 1); }

// Prefers the slot that takes a size, so the size must be the one asked of PlatformAlloc.
void PlatformFree(void* block, unsigned long size) {
  if (gVyxFuncs.pfnMemFreeSize != nullptr) {
    gVyxFuncs.pfnMemFreeSize(block, size);
  } else if (gVyxFuncs.pfnMemFree != nullptr) {
    gVyxFuncs.pfnMemFree(block);
  }
}

void* PlatformAlloc(unsigned long size) {
  return gVyxFuncs.pfnMemAlloc != nullptr ? gVyxFuncs.pfnMemAlloc(size) : nullptr;
}

}  // namespace

// Because this is noexcept, a null result makes the new expression yield null without running the
// constructor.
void* PELLIX_PoolManager::operator new(std::size_t size) noexcept { return PlatformAlloc(size); }

void PELLIX_PoolManager::operator delete(void* block, std::size_t size) noexcept {
  if (block != nullptr) PlatformFree(block, size);
}

PELLIX_PoolManager::PELLIX_PoolManager(unsigned long firstPoolSize, unsigned long overflowPoolSize,
                                       unsigned long minimumSize, unsigned long maximumSize,
                                       unsigned long nextOffset, bool storeFreeBlockSize, unsigned long sizeOffset,
                                       bool doublyLinkFreeList, unsigned long previousOffset,
                                       bool trackOutsideAllocations)
    : PELLIX_PoolManager(8, firstPoolSize, overflowPoolSize, minimumSize, maximumSize, nextOffset,
                         storeFreeBlockSize, sizeOffset, doublyLinkFreeList, previousOffset,
                         trackOutsideAllocations) {}

// The maximum is rounded up like every request, so a request of exactly maximumSize still comes
// from the pools.
PELLIX_PoolManager::PELLIX_PoolManager(unsigned long granule, unsigned long firstPoolSize,
                                       unsigned long overflowPoolSize, unsigned long minimumSize,
                                       unsigned long maximumSize, unsigned long nextOffset, bool storeFreeBlockSize,
                                       unsigned long sizeOffset, bool doublyLinkFreeList,
                                       unsigned long previousOffset, bool trackOutsideAllocations)
    : mnOverflowPoolSize(overflowPoolSize),
      mnMaxSizeAllocation(RoundUp(maximumSize, granule)),
      mnGranule(granule),
      // A free block must hold its link (and the size and previous link when kept).
      mnMinimumAllocationSize(RoundUp(minimumSize < granule ? granule : minimumSize, granule)),
      mnOffsetToStoreNext(nextOffset),
      mnOffsetToStoreSize(sizeOffset),
      mnOffsetToStorePrev(previousOffset),
      mbStoreFreeBlockSize(storeFreeBlockSize),
      mbDoublyLinkFreeList(doublyLinkFreeList),
      mbTrackOutsideAllocations(trackOutsideAllocations) {
  // Reads mnMaxSizeAllocation and mnGranule, so it can only run once the initialisers are done.
  Construct(firstPoolSize);
}

void PELLIX_PoolManager::Construct(unsigned long firstPoolSize) {
  // One list head for each multiple of the granule, with 0 and the maximum included: maximum 64
  // and granule 8 give 9 heads, indexed directly by size / granule.
  mnFreeListBytes = (mnMaxSizeAllocation / mnGranule + 1) * sizeof(void*);
  mpaFirstFreeBySize = static_cast<void**>(PlatformAlloc(mnFreeListBytes));
  // Leaves mpFirstPool null as well; IsValid() is then false and Allocate returns null for every
  // request.
  if (mpaFirstFreeBySize == nullptr) return;
  std::memset(mpaFirstFreeBySize, 0, mnFreeListBytes);
  mpFirstPool = NewPool(firstPoolSize);
}

// Releases whole pools without looking at the blocks in them, so no destructor runs for values
// still live there.
PELLIX_PoolManager::~PELLIX_PoolManager() {
  if (mpaFirstFreeBySize != nullptr) PlatformFree(mpaFirstFreeBySize, mnFreeListBytes);
  mpaFirstFreeBySize = nullptr;
  for (_PELLIX_MemPool* pool = mpFirstPool; pool != nullptr;) {
    // The link lies inside the block about to be freed, so it is read first.
    _PELLIX_MemPool* next = pool->mpNextPool;
    PlatformFree(pool, pool->mnPoolSize + kPoolHeaderSize);
    pool = next;
  }
  mpFirstPool = nullptr;
  // Outside blocks do not know their size: plain free.
  for (OutsideLinks* block = mpFirstOutSideAllocation; block != nullptr;) {
    OutsideLinks* next = block->next;
    if (gVyxFuncs.pfnMemFree != nullptr) gVyxFuncs.pfnMemFree(block);
    block = next;
  }
  mpFirstOutSideAllocation = nullptr;
}

// Takes the header off and rounds down, so carving in granule steps can use a pool to its last
// byte: 1000 bytes with granule 16 give 984, then 976.
unsigned long PELLIX_PoolManager::UsableBytes(unsigned long blockSize, unsigned long granule) {
  if (blockSize <= kPoolHeaderSize) return 0;
  return (blockSize - kPoolHeaderSize) & ~(granule - 1);
}

// The caller links the new pool into the list. The platform is asked for the usable bytes plus the
// header, not for blockSize, and the destructor rebuilds that same sum from mnPoolSize.
PELLIX_PoolManager::_PELLIX_MemPool* PELLIX_PoolManager::NewPool(unsigned long blockSize) {
  const unsigned long usable = UsableBytes(blockSize, mnGranule);
  // Both counters in the pool header are 32 bits wide, so a larger pool is refused.
  if (usable == 0 || usable > 0xFFFFFFFFul) return nullptr;
  auto* pool = static_cast<_PELLIX_MemPool*>(PlatformAlloc(usable + kPoolHeaderSize));
  if (pool == nullptr) return nullptr;
  pool->mpNextPool = nullptr;
  pool->mnPoolSize = static_cast<std::uint32_t>(usable);
  pool->mnPoolFree = static_cast<std::uint32_t>(usable);
  return pool;
}

int PELLIX_PoolManager::GetPoolCount() const {
  int count = 0;
  for (const _PELLIX_MemPool* pool = mpFirstPool; pool != nullptr; pool = pool->mpNextPool) ++count;
  return count;
}

// Allocate and Deallocate both go through here, which is what makes a block return to the list it
// would be served from. With granule 8 and minimum 16, 5 becomes 16 and 17 becomes 24; a size of 0
// gets the minimum.
unsigned long PELLIX_PoolManager::ToNextValidSize(unsigned long size) const {
  const unsigned long rounded = RoundUp(size, mnGranule);
  return rounded < mnMinimumAllocationSize ? mnMinimumAllocationSize : rounded;
}

// The list of this size must not be empty, because the head is followed without a test; Allocate
// checks that first.
void* PELLIX_PoolManager::ConsumeFreeBlockBySize(unsigned long roundedSize) {
  void*& head = mpaFirstFreeBySize[roundedSize / mnGranule];
  void* block = head;
  head = Link(block, mnOffsetToStoreNext);
  if (mbDoublyLinkFreeList && head != nullptr) Link(head, mnOffsetToStorePrev) = nullptr;
  --mnItemsFreed;
  return block;
}

// The links and size are written into the block itself, so its first bytes are overwritten as soon
// as it is freed.
void PELLIX_PoolManager::AddFreeBlockBySize(void* block, unsigned long roundedSize) {
  void*& head = mpaFirstFreeBySize[roundedSize / mnGranule];
  Link(block, mnOffsetToStoreNext) = head;
  if (mbStoreFreeBlockSize) {
    const auto size = static_cast<std::uint32_t>(roundedSize);
    // In the collected pool this lands on the header's size word and so clears its allocated bit.
    std::memcpy(static_cast<unsigned char*>(block) + mnOffsetToStoreSize, &size, sizeof size);
  }
  if (mbDoublyLinkFreeList) {
    Link(block, mnOffsetToStorePrev) = nullptr;
    if (head != nullptr) Link(head, mnOffsetToStorePrev) = block;
  }
  head = block;
  ++mnItemsFreed;
}

void* PELLIX_PoolManager::Allocate(unsigned long size) {
  if (!IsValid()) return nullptr;
  const unsigned long rounded = ToNextValidSize(size);
  // Outside blocks keep the exact requested size plus their links; nothing is rounded, as they
  // never enter a free list.
  if (rounded > mnMaxSizeAllocation) {
    auto* links = static_cast<OutsideLinks*>(PlatformAlloc(size + kOutsideHeaderSize));
    if (links == nullptr) return nullptr;
    links->previous = nullptr;
    links->next = nullptr;
    if (mbTrackOutsideAllocations) {
      links->next = mpFirstOutSideAllocation;
      if (mpFirstOutSideAllocation != nullptr) mpFirstOutSideAllocation->previous = links;
      mpFirstOutSideAllocation = links;
    }
    ++mnItemsAllocated;
    return links + 1;
  }
  if (mpaFirstFreeBySize[rounded / mnGranule] != nullptr) {
    ++mnItemsAllocated;
    return ConsumeFreeBlockBySize(rounded);
  }
  // Takes the first pool in the list with enough room. A pool passed over for a large request
  // keeps its tail and can still serve a smaller one.
  _PELLIX_MemPool* pool = mpFirstPool;
  while (pool != nullptr && pool->mnPoolFree < rounded) pool = pool->mpNextPool;
  if (pool == nullptr) {
    pool = NewPool(mnOverflowPoolSize);
    if (pool == nullptr || pool->mnPoolFree < rounded) {
      // Even an empty overflow pool can be too small for the request; it is given back rather than
      // linked, so repeated failures don't pile up pools.
      if (pool != nullptr) PlatformFree(pool, pool->mnPoolSize + kPoolHeaderSize);
      return nullptr;
    }
    // Goes in at the head, so the next search tries the new pool first.
    pool->mpNextPool = mpFirstPool;
    mpFirstPool = pool;
  }
  // Carving runs upwards from the start of the data: with 976 usable and 944 free, the next block
  // starts at offset 32.
  void* block = pool->Data() + (pool->mnPoolSize - pool->mnPoolFree);
  pool->mnPoolFree -= static_cast<std::uint32_t>(rounded);
  ++mnItemsAllocated;
  return block;
}

bool PELLIX_PoolManager::Deallocate(void* block, unsigned long size) {
  if (block == nullptr || !IsValid()) return false;
#if !defined(NDEBUG)
  // Runs before any counter or list changes, so a refused free leaves the manager as it was.
  if (!CheckFreeSize(block, size)) {
    Report("free with another size than the allocation's", __LINE__);
    return false;
  }
#endif
  --mnItemsAllocated;
  // The size alone decides between free list and platform, with the same test as in Allocate.
  const unsigned long rounded = ToNextValidSize(size);
  if (rounded <= mnMaxSizeAllocation) {
    AddFreeBlockBySize(block, rounded);
    return true;
  }
  OutsideLinks* links = static_cast<OutsideLinks*>(block) - 1;
  if (mbTrackOutsideAllocations) {
    // A block without a predecessor is the head of the list, so the head itself has to move on.
    if (links->previous != nullptr) {
      links->previous->next = links->next;
    } else if (mpFirstOutSideAllocation == links) {
      mpFirstOutSideAllocation = links->next;
    }
    if (links->next != nullptr) links->next->previous = links->previous;
  }
  PlatformFree(links, size + kOutsideHeaderSize);
  return false;
}

// Returns the address Allocate handed out, just past the links; GetNextOutsideAllocation steps
// back over them again.
void* PELLIX_PoolManager::GetFirstOutsideAllocation() const {
  return mpFirstOutSideAllocation != nullptr ? static_cast<void*>(mpFirstOutSideAllocation + 1) : nullptr;
}

void* PELLIX_PoolManager::GetNextOutsideAllocation(void* block) const {
  if (block == nullptr) return nullptr;
  const OutsideLinks* next = (static_cast<OutsideLinks*>(block) - 1)->next;
  return next != nullptr ? static_cast<void*>(const_cast<OutsideLinks*>(next) + 1) : nullptr;
}

bool PELLIX_PoolManager::CheckFreeSize(void*, unsigned long) const { return true; }

void PELLIX_PoolManager::Report(const char* what, unsigned int line) {
  if (gVyxFuncs.pfnAssertFail != nullptr) gVyxFuncs.pfnAssertFail(what, __FILE__, line);
}

// ---------------------------------------------------------------------------

unsigned long VyxValueGC_PoolManager::snMinimumSize = 0;
// Both limits stay 0 until StaticInitialize has run.
unsigned long VyxValueGC_PoolManager::snMaximumSize = 0;

// A table entry of 0 is skipped, so it can't become the smallest. Sizes 0, 24 and 40 give limits
// 40 and 56 with the header, which the constructor rounds to 48 and 64.
void VyxValueGC_PoolManager::StaticInitialize() {
  unsigned long smallest = 0;
  unsigned long largest = 0;
  for (int tag = 0; tag < VyxVFT_NumVFTs; ++tag) {
    const unsigned long size = VyxValueSizesByVType[tag];
    if (size == 0) continue;
    if (smallest == 0 || size < smallest) smallest = size;
    if (size > largest) largest = size;
  }
  snMinimumSize = smallest + kItemHeaderSize;
  snMaximumSize = largest + kItemHeaderSize;
}

// The free-list link and size are placed at the ItemHeader offsets, so free and live blocks read
// alike during a walk. With the limits still 0, every value would become an outside allocation.
VyxValueGC_PoolManager::VyxValueGC_PoolManager(unsigned long firstPoolSize, unsigned long overflowPoolSize)
    : PELLIX_PoolManager(16, firstPoolSize, overflowPoolSize, snMinimumSize, snMaximumSize, 0, true,
                         offsetof(ItemHeader, sizeAllocated), false, 0, true) {}

void* VyxValueGC_PoolManager::AllocateVyxValueGC(unsigned long size) {
  const unsigned long blockSize = size + kItemHeaderSize;
  void* block = Allocate(blockSize);
  if (block == nullptr) return nullptr;
  const unsigned long rounded = ToNextValidSize(blockSize);
  auto* header = static_cast<ItemHeader*>(block);
  header->next = nullptr;
  // A pool block records its rounded size because the walk steps by it: a 24-byte value needs 40
  // bytes, takes 48 and stores 0x80000030. An outside block records the exact size.
  header->sizeAllocated = static_cast<std::uint32_t>(rounded <= mnMaxSizeAllocation ? rounded : blockSize) |
                          kAllocatedBit;
  header->unused = 0;
  return static_cast<unsigned char*>(block) + kItemHeaderSize;
}

void VyxValueGC_PoolManager::DeallocateVyxValueGC(void* value, unsigned long size) {
  if (value == nullptr) return;
  ItemHeader* header = HeaderOf(value);
  // A block that went back to a free list keeps its size with the bit clear
  // (written by the free list); an outside block is gone.
  if (Deallocate(header, size + kItemHeaderSize)) header->sizeAllocated &= ~kAllocatedBit;
}

// The size here already includes the item header. Sizes that round to the same block can't be told
// apart: values of 20 and 24 bytes both match a 48-byte block.
bool VyxValueGC_PoolManager::CheckFreeSize(void* block, unsigned long size) const {
  const auto* header = static_cast<const ItemHeader*>(block);
  if ((header->sizeAllocated & kAllocatedBit) == 0) return false;  // freed twice
  const unsigned long rounded = ToNextValidSize(size);
  const unsigned long expected = rounded <= mnMaxSizeAllocation ? rounded : size;
  return (header->sizeAllocated & ~kAllocatedBit) == expected;
}

// Looks for the first live value at or after offset in this pool, then in the later pools from
// their start, then among the outside allocations.
VyxValue* VyxValueGC_PoolManager::ScanFrom(const _PELLIX_MemPool* pool, unsigned long offset) const {
  for (; pool != nullptr; pool = pool->mpNextPool, offset = 0) {
    auto* data = const_cast<_PELLIX_MemPool*>(pool)->Data();
    // Bytes beyond this were never carved and hold no headers.
    const unsigned long used = pool->mnPoolSize - pool->mnPoolFree;
    while (offset < used) {
      auto* header = reinterpret_cast<ItemHeader*>(data + offset);
      const std::uint32_t word = header->sizeAllocated;
      if ((word & kAllocatedBit) != 0) {
        mpWalkPool = pool;
        return ValueOf(header);
      }
      const unsigned long step = word & ~kAllocatedBit;
      if (step == 0) return nullptr;  // never happens for a block this pool carved
      offset += step;
    }
  }
  void* outside = GetFirstOutsideAllocation();
  return outside != nullptr ? ValueOf(outside) : nullptr;
}

VyxValue* VyxValueGC_PoolManager::GetFirstVyxValue() const {
  if (!IsValid()) return nullptr;
  return ScanFrom(mpFirstPool, 0);
}

// Reads the value's header, or its outside links, so fetch the next value before freeing an
// outside one. Pools added during a walk go in at the head and are not visited.
VyxValue* VyxValueGC_PoolManager::GetNextVyxValue(VyxValue* value) const {
  if (value == nullptr) return nullptr;
  auto* header = reinterpret_cast<unsigned char*>(HeaderOf(value));
  const _PELLIX_MemPool* pool = mpWalkPool;
  // The remembered pool is only a hint, since the caller may pass a value from elsewhere; the full
  // search follows when it doesn't fit.
  if (pool == nullptr || !InPool(pool, header)) {
    for (pool = mpFirstPool; pool != nullptr && !InPool(pool, header); pool = pool->mpNextPool) {
    }
  }
  if (pool != nullptr) {
    auto* data = const_cast<_PELLIX_MemPool*>(pool)->Data();
    const unsigned long step = reinterpret_cast<ItemHeader*>(header)->sizeAllocated & ~kAllocatedBit;
    return ScanFrom(pool, static_cast<unsigned long>(header - data) + step);
  }
  // A header in none of the pools belongs to an outside allocation.
  void* next = GetNextOutsideAllocation(header);
  return next != nullptr ? ValueOf(next) : nullptr;
}

}  // namespace TULM::Vyx
