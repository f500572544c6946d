/*
 * Hands out fixed-size entries cut from larger blocks. Blocks form a doubly linked list, while
 * free entries from all of a pool's blocks share one singly linked list threaded through their own
 * memory. Alloc pops from that list and adds a block when it is empty, Free pushes back onto it,
 * and Purge returns blocks whose entries are all free. Nothing here takes a lock, so threads
 * sharing a pool, or creating and destroying pools, must be serialised by the caller.
 */
#include "foundation/mem_pool.h"

#include <cstring>

// Constant-initialised, so the head is already null when pools that are static objects in other
// source files register themselves during start-up.
MemPoolBase* MemPoolBase::m_pPoolList = nullptr;

MemPoolBase::MemPoolBase(const char* name) : m_pNextPool(m_pPoolList), m_pItemName(name) {
  m_pPoolList = this;
}

// Walks the links rather than the pools, so removing the head needs no special case and pools may
// die in any order.
MemPoolBase::~MemPoolBase() {
  for (MemPoolBase** link = &m_pPoolList; *link != nullptr; link = &(*link)->m_pNextPool) {
    if (*link == this) {
      *link = m_pNextPool;
      break;
    }
  }
  m_pNextPool = nullptr;
}

namespace {

using FreeEntry = MemPoolSized::_pool_free_entry_t;

// Entries may be less aligned than a pointer, so links are read and written bytewise.
FreeEntry* NextOf(const FreeEntry* entry) {
  FreeEntry* next;
  std::memcpy(&next, static_cast<const void*>(entry), sizeof(FreeEntry*));
  return next;
}

void SetNext(FreeEntry* entry, FreeEntry* next) {
  std::memcpy(static_cast<void*>(entry), &next, sizeof(FreeEntry*));
}

// 0 and 1 give 1, and 12 gives 16. The rounding masks below work only with a power of two.
std::uint32_t PowerOfTwoAtLeast(std::uint32_t value) {
  std::uint32_t result = 1;
  while (result < value) result <<= 1;
  return result;
}

}  // namespace

MemPoolSized::MemPoolSized(std::uint32_t clientEntrySize, std::uint32_t entriesPerBlock,
                           const char* name, std::uint32_t flags, std::uint32_t alignment)
    : MemPoolBase(name),
      m_nFreeEntries(0),
      m_nAllocedEntries(0),
      m_nEntries(0),
      m_nEntriesPerBlock(entriesPerBlock),
      m_nBlocks(0),
      m_nAlignment(PowerOfTwoAtLeast(alignment)),
      m_flags(flags),
      m_nEntrySize(0),
      m_nClientEntrySize(clientEntrySize),
      m_pFirstBlock(nullptr),
      m_pFirstAvailableEntry(nullptr) {
  // A free entry holds the list link, so no entry is smaller than a pointer.
  std::uint32_t size = clientEntrySize;
  if (size < sizeof(_pool_free_entry_t)) size = sizeof(_pool_free_entry_t);
  // Rounds up to a multiple of the alignment, so that consecutive entries stay aligned: size 20
  // with alignment 16 gives (20 + 15) & ~15 = 32.
  m_nEntrySize = (size + m_nAlignment - 1) & ~(m_nAlignment - 1);
}

// Frees the blocks whether or not their entries were returned, so pointers from Alloc must not be
// used afterwards.
MemPoolSized::~MemPoolSized() {
  _pool_block_t* block = m_pFirstBlock;
  while (block != nullptr) {
    _pool_block_t* next = block->m_pNext;
    ::operator delete[](static_cast<void*>(block));
    block = next;
  }
  m_pFirstBlock = nullptr;
  m_pFirstAvailableEntry = nullptr;
}

void* MemPoolSized::Alloc() {
  // The no-grow flag counts only once a block exists: the constructor allocates none, so the first
  // block is always made here, on demand.
  if (m_pFirstAvailableEntry == nullptr && (m_pFirstBlock == nullptr || (m_flags & kFlagNoGrow) == 0)) {
    AllocateNewBlock();
  }
  _pool_free_entry_t* entry = m_pFirstAvailableEntry;
  if (entry == nullptr) return nullptr;
  m_pFirstAvailableEntry = NextOf(entry);
  ++m_nAllocedEntries;
  --m_nFreeEntries;
  // The memory is not cleared; its first bytes still hold the old free-list link.
  return entry;
}

// Pushes the entry at the head, so the next Alloc returns it again. The link overwrites its first
// bytes and no destructor runs, so an object in it must be destroyed beforehand. Free an entry
// only once: a second push in a row would link it to itself.
void MemPoolSized::Free(void* entry) {
  if (entry == nullptr) return;
  _pool_free_entry_t* freed = static_cast<_pool_free_entry_t*>(entry);
  SetNext(freed, m_pFirstAvailableEntry);
  m_pFirstAvailableEntry = freed;
  --m_nAllocedEntries;
  ++m_nFreeEntries;
}

void MemPoolSized::AllocateNewBlock() {
  if (m_nEntriesPerBlock == 0) return;
  // The extra alignment - 1 bytes cover the gap between the header and the first aligned entry.
  // The count is widened before multiplying so that the product is not cut to 32 bits.
  const std::size_t bytes = sizeof(_pool_block_t) +
                            static_cast<std::size_t>(m_nEntriesPerBlock) * m_nEntrySize +
                            (m_nAlignment - 1);
  void* memory = ::operator new[](bytes);
  if (memory == nullptr) return;
  _pool_block_t* block = ::new (memory) _pool_block_t{};

  block->m_pPrev = nullptr;
  block->m_pNext = m_pFirstBlock;
  if (m_pFirstBlock != nullptr) m_pFirstBlock->m_pPrev = block;
  m_pFirstBlock = block;

  const std::uintptr_t afterHeader = reinterpret_cast<std::uintptr_t>(block + 1);
  // Kept at pointer width: the complement of a 32-bit mask would clear the upper half of a 64-bit
  // address. With a 40-byte header at 4096 and alignment 16, the first entry lands at (4136 + 15)
  // & ~15 = 4144.
  const std::uintptr_t mask = m_nAlignment - 1;
  unsigned char* first = reinterpret_cast<unsigned char*>((afterHeader + mask) & ~mask);
  block->m_pFirstEntry = first;
  block->m_pLastEntry = first + static_cast<std::size_t>(m_nEntriesPerBlock - 1) * m_nEntrySize;
  block->m_nAvailableEntries = 0;

  unsigned char* entry = first;
  // Chains the entries in address order and stops before the last, which is then linked to the
  // previous free list, so entries that were already free are kept.
  for (std::uint32_t i = 0; i + 1 < m_nEntriesPerBlock; ++i, entry += m_nEntrySize) {
    SetNext(reinterpret_cast<_pool_free_entry_t*>(entry),
            reinterpret_cast<_pool_free_entry_t*>(entry + m_nEntrySize));
  }
  SetNext(reinterpret_cast<_pool_free_entry_t*>(entry), m_pFirstAvailableEntry);
  m_pFirstAvailableEntry = reinterpret_cast<_pool_free_entry_t*>(first);

  ++m_nBlocks;
  m_nEntries += m_nEntriesPerBlock;
  m_nFreeEntries += m_nEntriesPerBlock;
}

// m_pLastEntry is where the last entry starts, so pass the start of an entry, not an address
// inside it. Integers are compared because ordering pointers into separate allocations is not
// defined by the language.
MemPoolSized::_pool_block_t* MemPoolSized::GetBlock(const void* entry) const {
  const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(entry);
  for (_pool_block_t* block = m_pFirstBlock; block != nullptr; block = block->m_pNext) {
    if (address >= reinterpret_cast<std::uintptr_t>(block->m_pFirstEntry) &&
        address <= reinterpret_cast<std::uintptr_t>(block->m_pLastEntry)) {
      return block;
    }
  }
  return nullptr;
}

// Counts the free entries per block, unlinks those of wholly free blocks, then deletes these
// blocks. The unlinking must come first, since the links lie in the memory being deleted. With two
// blocks of 4 and 5 entries free, 4 of them in one block, that block goes and one free entry
// remains.
void MemPoolSized::Purge() {
  if (m_pFirstBlock == nullptr) return;

  for (_pool_block_t* block = m_pFirstBlock; block != nullptr; block = block->m_pNext) {
    block->m_nAvailableEntries = 0;
  }
  for (_pool_free_entry_t* entry = m_pFirstAvailableEntry; entry != nullptr; entry = NextOf(entry)) {
    if (_pool_block_t* block = GetBlock(entry)) ++block->m_nAvailableEntries;
  }

  // Drop the entries of wholly free blocks from the free list.
  _pool_free_entry_t* prev = nullptr;
  _pool_free_entry_t* entry = m_pFirstAvailableEntry;
  while (entry != nullptr) {
    _pool_free_entry_t* next = NextOf(entry);
    const _pool_block_t* block = GetBlock(entry);
    if (block != nullptr && block->m_nAvailableEntries == m_nEntriesPerBlock) {
      if (prev == nullptr) {
        m_pFirstAvailableEntry = next;
      } else {
        SetNext(prev, next);
      }
    } else {
      // Moves only past entries that stay, so a run of dropped entries is bridged by a single
      // link.
      prev = entry;
    }
    entry = next;
  }

  _pool_block_t* block = m_pFirstBlock;
  while (block != nullptr) {
    // Read before ReleaseBlock, which deletes the block holding it.
    _pool_block_t* next = block->m_pNext;
    if (block->m_nAvailableEntries == m_nEntriesPerBlock) ReleaseBlock(block);
    block = next;
  }
}

// Expects a block whose entries are all free and already off the free list, which is why the whole
// block is taken from the free count and the allocated count stays as it is.
void MemPoolSized::ReleaseBlock(_pool_block_t* block) {
  if (block->m_pPrev != nullptr) {
    block->m_pPrev->m_pNext = block->m_pNext;
  } else {
    m_pFirstBlock = block->m_pNext;
  }
  if (block->m_pNext != nullptr) block->m_pNext->m_pPrev = block->m_pPrev;
  ::operator delete[](static_cast<void*>(block));
  --m_nBlocks;
  m_nEntries -= m_nEntriesPerBlock;
  m_nFreeEntries -= m_nEntriesPerBlock;
}
