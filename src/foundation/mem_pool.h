#pragma once
// Named pools of fixed-size entries that grow by blocks. Entries carry no
// header; a free entry's first word links the free list.
#include <cstddef>
#include <cstdint>
#include <new>

// Base of every pool; all live pools are kept in one list, newest first.
class MemPoolBase {
 public:
  explicit MemPoolBase(const char* name);
  virtual ~MemPoolBase();
  // Returns fully unused blocks.
  virtual void Purge() = 0;

  MemPoolBase(const MemPoolBase&) = delete;
  MemPoolBase& operator=(const MemPoolBase&) = delete;

  MemPoolBase* m_pNextPool;
  const char* m_pItemName;  // not copied

  static MemPoolBase* m_pPoolList;
};

class MemPoolSized : public MemPoolBase {
 public:
  // Bit 0 of flags: the pool never grows past its first block.
  static constexpr std::uint32_t kFlagNoGrow = 1;

  // Header at the start of each block.
  struct _pool_block_t {
    _pool_block_t* m_pPrev;
    _pool_block_t* m_pNext;
    unsigned char* m_pFirstEntry;
    unsigned char* m_pLastEntry;
    std::uint32_t m_nAvailableEntries;  // free entries, counted by Purge
  };
  // A free entry's first word.
  struct _pool_free_entry_t {
    _pool_free_entry_t* m_pNext;
  };

  // alignment is a power of two. Entry size is the client size rounded up to
  // the alignment, and at least large enough for the free-list link.
  MemPoolSized(std::uint32_t clientEntrySize, std::uint32_t entriesPerBlock, const char* name,
               std::uint32_t flags = 0, std::uint32_t alignment = alignof(std::max_align_t));
  ~MemPoolSized() override;

  // An entry, or null when the pool is empty and may not (or cannot) grow.
  void* Alloc();
  // Returns an entry of this pool; null is ignored.
  void Free(void* entry);
  void AllocateNewBlock();
  void Purge() override;
  // The block whose entry range holds the address, or null.
  _pool_block_t* GetBlock(const void* entry) const;

  std::uint32_t m_nFreeEntries;
  std::uint32_t m_nAllocedEntries;
  std::uint32_t m_nEntries;
  std::uint32_t m_nEntriesPerBlock;
  std::uint32_t m_nBlocks;
  std::uint32_t m_nAlignment;
  std::uint32_t m_flags;
  std::uint32_t m_nEntrySize;
  std::uint32_t m_nClientEntrySize;
  _pool_block_t* m_pFirstBlock;
  _pool_free_entry_t* m_pFirstAvailableEntry;

 private:
  void ReleaseBlock(_pool_block_t* block);
};

// A pool whose entries are objects of type T.
template <typename T>
class MemPool : public MemPoolSized {
 public:
  MemPool(std::uint32_t entriesPerBlock, const char* name, std::uint32_t flags = 0,
          std::uint32_t alignment = alignof(T))
      : MemPoolSized(sizeof(T), entriesPerBlock, name, flags,
                     alignment < alignof(T) ? static_cast<std::uint32_t>(alignof(T)) : alignment) {}

  // A default-constructed T in a fresh entry, or null. Objects still alive when
  // the pool dies are not destroyed.
  T* New() {
    void* entry = Alloc();
    return entry != nullptr ? ::new (entry) T() : nullptr;
  }
};
