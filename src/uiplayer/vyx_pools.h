#pragma once
// The movie player's two size-class pool allocators, on top of the memory
// slots 0-2 of the callback table. A request is rounded up to the pool's
// granule and served from the free list of that size, else carved from the
// newest pool with room (a new overflow pool is added at the head of the list
// when none has); requests above the maximum are outside allocations with
// their own list links. Blocks never merge and pools are kept until the
// manager goes.
//
// Host sizes: the plain pool rounds to 8 bytes (a free block keeps an 8-byte
// link), the collected pool to 16; a pool block spends 16 bytes on its header
// and an outside allocation 16 bytes on its {next, previous} links.
#include <cstddef>
#include <cstdint>

namespace TULM::Vyx {

class VyxValue;

class PELLIX_PoolManager {
 public:
  static constexpr unsigned long kPoolHeaderSize = 16;
  static constexpr unsigned long kOutsideHeaderSize = 16;

  // The manager's own memory comes from pfnMemAlloc; null when it fails.
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* block, std::size_t size) noexcept;

  // Offsets are in bytes. IsValid() is false when the free-list array or the
  // first pool could not be allocated.
  PELLIX_PoolManager(unsigned long firstPoolSize, unsigned long overflowPoolSize, unsigned long minimumSize,
                     unsigned long maximumSize, unsigned long nextOffset, bool storeFreeBlockSize,
                     unsigned long sizeOffset, bool doublyLinkFreeList, unsigned long previousOffset,
                     bool trackOutsideAllocations);
  virtual ~PELLIX_PoolManager();
  PELLIX_PoolManager(const PELLIX_PoolManager&) = delete;
  PELLIX_PoolManager& operator=(const PELLIX_PoolManager&) = delete;

  bool IsValid() const { return mpaFirstFreeBySize != nullptr && mpFirstPool != nullptr; }

  void* Allocate(unsigned long size);
  // True when the block went back to a free list, false for an outside
  // allocation given back to the platform (or a refused free).
  bool Deallocate(void* block, unsigned long size);

  void* GetFirstOutsideAllocation() const;
  void* GetNextOutsideAllocation(void* block) const;

  unsigned long ToNextValidSize(unsigned long size) const;
  unsigned long GetGranule() const { return mnGranule; }
  unsigned long GetMaxSizeAllocation() const { return mnMaxSizeAllocation; }
  unsigned long GetMinimumAllocationSize() const { return mnMinimumAllocationSize; }
  std::int32_t GetItemsAllocated() const { return mnItemsAllocated; }
  std::int32_t GetItemsFreed() const { return mnItemsFreed; }
  int GetPoolCount() const;
  // Usable bytes of a pool made from a platform block of this size.
  static unsigned long UsableBytes(unsigned long blockSize, unsigned long granule);

 protected:
  struct _PELLIX_MemPool {
    _PELLIX_MemPool* mpNextPool;
    std::uint32_t mnPoolSize;  // usable bytes
    std::uint32_t mnPoolFree;  // bytes not yet handed out
    unsigned char* Data() { return reinterpret_cast<unsigned char*>(this) + kPoolHeaderSize; }
  };
  struct OutsideLinks {
    OutsideLinks* next;
    OutsideLinks* previous;
  };
  static_assert(sizeof(_PELLIX_MemPool) == kPoolHeaderSize);
  static_assert(sizeof(OutsideLinks) == kOutsideHeaderSize);

  // The collected pool's constructor: the same settings with a granule of 16.
  PELLIX_PoolManager(unsigned long granule, unsigned long firstPoolSize, unsigned long overflowPoolSize,
                     unsigned long minimumSize, unsigned long maximumSize, unsigned long nextOffset,
                     bool storeFreeBlockSize, unsigned long sizeOffset, bool doublyLinkFreeList,
                     unsigned long previousOffset, bool trackOutsideAllocations);

  // Debug-build hook: false refuses a free whose size does not match the
  // block's own record. The plain pool keeps no record.
  virtual bool CheckFreeSize(void* block, unsigned long size) const;
  // Reports a caught misuse through pfnAssertFail when it is set.
  static void Report(const char* what, unsigned int line);

  _PELLIX_MemPool* NewPool(unsigned long blockSize);
  void* ConsumeFreeBlockBySize(unsigned long roundedSize);
  void AddFreeBlockBySize(void* block, unsigned long roundedSize);
  static void*& Link(void* block, unsigned long offset) {
    return *reinterpret_cast<void**>(static_cast<unsigned char*>(block) + offset);
  }

  void** mpaFirstFreeBySize = nullptr;
  unsigned long mnFreeListBytes = 0;
  _PELLIX_MemPool* mpFirstPool = nullptr;
  unsigned long mnOverflowPoolSize;
  unsigned long mnMaxSizeAllocation;
  unsigned long mnGranule;
  unsigned long mnMinimumAllocationSize;
  unsigned long mnOffsetToStoreNext;
  unsigned long mnOffsetToStoreSize;
  unsigned long mnOffsetToStorePrev;
  bool mbStoreFreeBlockSize;
  bool mbDoublyLinkFreeList;
  bool mbTrackOutsideAllocations;
  OutsideLinks* mpFirstOutSideAllocation = nullptr;
  std::int32_t mnItemsAllocated = 0;
  std::int32_t mnItemsFreed = 0;

 private:
  void Construct(unsigned long firstPoolSize);
};

// The collected pool. Every block, live or free, starts with an explicit item
// header {next link, allocated bit and 31-bit size} in front of the value, so
// the walk steps over headers and never reads a value as a link. The
// allocated bit is mirrored in the value's own word.
class VyxValueGC_PoolManager : public PELLIX_PoolManager {
 public:
  struct ItemHeader {
    void* next;                   // free-list link while the block is free
    std::uint32_t sizeAllocated;  // most significant bit: allocated; the block's size
    std::uint32_t unused;
  };
  static constexpr unsigned long kItemHeaderSize = 16;
  static constexpr std::uint32_t kAllocatedBit = 0x80000000u;
  static_assert(sizeof(ItemHeader) == kItemHeaderSize);

  VyxValueGC_PoolManager(unsigned long firstPoolSize, unsigned long overflowPoolSize);

  // Derives the smallest and largest block sizes from the value-size table.
  static void StaticInitialize();
  static unsigned long GetStaticMinimumSize() { return snMinimumSize; }
  static unsigned long GetStaticMaximumSize() { return snMaximumSize; }

  // Object bytes behind an item header with the allocated bit set; null on failure.
  void* AllocateVyxValueGC(unsigned long size);
  void DeallocateVyxValueGC(void* value, unsigned long size);

  VyxValue* GetFirstVyxValue() const;
  VyxValue* GetNextVyxValue(VyxValue* value) const;

  static ItemHeader* HeaderOf(const void* value) {
    return reinterpret_cast<ItemHeader*>(const_cast<unsigned char*>(static_cast<const unsigned char*>(value)) -
                                         kItemHeaderSize);
  }

 protected:
  bool CheckFreeSize(void* block, unsigned long size) const override;

 private:
  VyxValue* ScanFrom(const _PELLIX_MemPool* pool, unsigned long offset) const;
  static VyxValue* ValueOf(void* header) {
    return reinterpret_cast<VyxValue*>(static_cast<unsigned char*>(header) + kItemHeaderSize);
  }

  bool InPool(const _PELLIX_MemPool* pool, const unsigned char* header) const {
    auto* data = const_cast<_PELLIX_MemPool*>(pool)->Data();
    return header >= data && header < data + pool->mnPoolSize;
  }

  // The pool of the value the walk returned last: the next step starts there
  // without searching the pool list.
  mutable const _PELLIX_MemPool* mpWalkPool = nullptr;
  static unsigned long snMinimumSize;
  static unsigned long snMaximumSize;
};

// The plain pool (everything that is not collected) and the collected pool.
extern PELLIX_PoolManager* gpNonGCPoolManager;
extern VyxValueGC_PoolManager* gpGCPoolManager;

}  // namespace TULM::Vyx
