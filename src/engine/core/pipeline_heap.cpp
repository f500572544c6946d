/*
 * Carves super blocks into variable-sized blocks and tracks them in two structures: headers
 * chained from block to block, and a compact table of the free ones. A free header and its table
 * entry point at each other, so whatever moves an entry must repair that pair. A reset lays out
 * the chain and refills the table; allocation then takes or splits free blocks, and freeing joins
 * them again. Nothing here locks, so calls on one heap must not overlap.
 */
#include "engine/core/pipeline_heap.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"

namespace {

constexpr std::uint32_t kSuperBlockAlign = 128;
constexpr std::uint32_t kMinimumSize = 1024;
constexpr std::uint32_t kSizeStep = 32;

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

inline zxHeapBlockHeader* HeaderOf(void* data) {
  return reinterpret_cast<zxHeapBlockHeader*>(static_cast<char*>(data) - zxHEAPBLOCKHEADERSIZE);
}

inline void* DataOf(zxHeapBlockHeader* header) { return reinterpret_cast<char*>(header) + zxHEAPBLOCKHEADERSIZE; }

inline bool IsFree(const zxHeapBlockHeader* h) { return h != nullptr && h->freeEntry != nullptr; }

// A new free-table entry for `block`; false when the table cannot grow.
bool AddFreeEntry(ZxHeap* heap, zxHeapBlockHeader* block) {
  // The first entry ever added allocates a table of 32, and the 33rd enlarges it to 64.
  if (heap->entriesUsed == heap->entriesAlloced) {
    const std::uint32_t capacity = heap->entriesAlloced + zxHEAPFREETABLESTEP;
    const std::size_t bytes = capacity * sizeof(zxHeapFreeBlock);
    auto* table = static_cast<zxHeapFreeBlock*>(
        heap->freeBlocks == nullptr ? Mem().zwmalloc(bytes, zxMEMHINT_HEAPFREETABLE)
                                    : Mem().zwrealloc(heap->freeBlocks, bytes, zxMEMHINT_HEAPFREETABLE));
    if (table == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
      return false;
    }
    // A moved table leaves the listed headers pointing into the old memory, so their back pointers
    // are rewritten. _zxHeapReset sets entriesUsed to 0 beforehand, so headers of a former layout
    // are not touched.
    if (table != heap->freeBlocks) {
      for (std::uint32_t i = 0; i < heap->entriesUsed; ++i) table[i].ptr->freeEntry = &table[i];
    }
    heap->freeBlocks = table;
    heap->entriesAlloced = capacity;
  }
  zxHeapFreeBlock* entry = &heap->freeBlocks[heap->entriesUsed++];
  entry->size = block->size;
  entry->ptr = block;
  block->freeEntry = entry;
  return true;
}

// The last entry moves into the removed one's place.
void RemoveFreeEntry(ZxHeap* heap, zxHeapFreeBlock* entry) {
  // This must come before the copy below, which overwrites entry->ptr. After the move, a pointer
  // to the old last slot is stale, so callers have to read freeEntry again.
  entry->ptr->freeEntry = nullptr;
  zxHeapFreeBlock* last = &heap->freeBlocks[--heap->entriesUsed];
  if (last != entry) {
    *entry = *last;
    entry->ptr->freeEntry = entry;
  }
}

// Lays out one super block: a sentinel, one free block, a closing sentinel.
// Returns the first sentinel; `*last` gets the closing one.
zxHeapBlockHeader* Rebuild(ZxHeap* heap, zxHeapSuperBlockDescriptor* sb, zxHeapBlockHeader** last, bool* ok) {
  auto* first = static_cast<zxHeapBlockHeader*>(sb->start);
  auto* block = first + 1;
  auto* end = reinterpret_cast<zxHeapBlockHeader*>(static_cast<char*>(sb->start) + sb->size) - 1;
  // Zeroed sentinels have size 0 and a null freeEntry, so IsFree is false for them and merging
  // stops at the super block's edges.
  std::memset(first, 0, sizeof(*first));
  std::memset(end, 0, sizeof(*end));
  block->prev = first;
  block->next = end;
  // Two sentinels and the block's own header come off: a 1024-byte super block yields 1024 - 96 =
  // 928 data bytes.
  block->size = sb->size - 3 * zxHEAPBLOCKHEADERSIZE;
  block->freeEntry = nullptr;
  first->next = block;
  end->prev = block;
  *ok = AddFreeEntry(heap, block) && *ok;
  *last = end;
  return first;
}

zxHeapSuperBlockDescriptor* MakeSuperBlock(std::uint32_t size) {
  const std::size_t bytes = size + sizeof(zxHeapSuperBlockDescriptor) + kSuperBlockAlign - 1;
  auto* memory = static_cast<char*>(Mem().zwmalloc(bytes, zxMEMHINT_HEAPSUPERBLOCK));
  if (memory == nullptr) return nullptr;
  auto* sb = reinterpret_cast<zxHeapSuperBlockDescriptor*>(memory);
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(memory) + sizeof(zxHeapSuperBlockDescriptor);
  // Rounds up to the next multiple of 128. With 24-byte descriptors and memory at 0x1010, first is
  // 0x1028 and start becomes 0x1080; the 127 spare bytes requested above cover the largest
  // possible shift.
  sb->start = reinterpret_cast<void*>((first + kSuperBlockAlign - 1) & ~std::uintptr_t{kSuperBlockAlign - 1});
  sb->size = size;
  sb->next = nullptr;
  return sb;
}

}  // namespace

ZxHeap* ZxHeapCreate(std::uint32_t size) {
  if (size < kMinimumSize) size = kMinimumSize;
  // Checked before the rounding, which therefore cannot wrap in 32 bits.
  if (size > 0x7FFFFFFFu) return nullptr;
  size = (size + kSizeStep - 1) / kSizeStep * kSizeStep;
  auto* heap = static_cast<ZxHeap*>(Mem().zwmalloc(sizeof(ZxHeap), zxMEMHINT_HEAP));
  if (heap == nullptr) return nullptr;
  // The zeroed table pointer and counts make AddFreeEntry allocate the first table, and let
  // ZxHeapDestroy clean up when the reset below fails.
  std::memset(heap, 0, sizeof(*heap));
  heap->head = MakeSuperBlock(size);
  if (heap->head == nullptr) {
    Mem().zwfree(heap);
    return nullptr;
  }
  heap->superBlockSize = size;
  heap->dirty = 1;
  if (!_zxHeapReset(heap)) {
    ZxHeapDestroy(heap);
    return nullptr;
  }
  return heap;
}

void ZxHeapDestroy(ZxHeap* heap) {
  if (heap == nullptr) return;
  if (heap->freeBlocks != nullptr) Mem().zwfree(heap->freeBlocks);
  for (zxHeapSuperBlockDescriptor* sb = heap->head; sb != nullptr;) {
    // The descriptor lies inside the memory being freed, so its link is read first.
    zxHeapSuperBlockDescriptor* next = sb->next;
    Mem().zwfree(sb);
    sb = next;
  }
  Mem().zwfree(heap);
}

std::int32_t _zxHeapReset(ZxHeap* heap) {
  // The table memory is kept for reuse. Data pointers handed out earlier become invalid, as each
  // super block turns into one free block again.
  heap->entriesUsed = 0;
  bool ok = true;
  zxHeapBlockHeader* previousEnd = nullptr;
  heap->headBlock = nullptr;
  // The super blocks after the first, in chain order, then the first.
  auto rebuild = [&](zxHeapSuperBlockDescriptor* sb) {
    zxHeapBlockHeader* end = nullptr;
    zxHeapBlockHeader* first = Rebuild(heap, sb, &end, &ok);
    if (previousEnd != nullptr) {
      previousEnd->next = first;
      first->prev = previousEnd;
    } else {
      heap->headBlock = first;
    }
    previousEnd = end;
  };
  for (zxHeapSuperBlockDescriptor* sb = heap->head->next; sb != nullptr; sb = sb->next) rebuild(sb);
  rebuild(heap->head);
  heap->dirty = 0;
  return ok ? 1 : 0;
}

void* ZxHeapAlloc(ZxHeap* heap, std::uint32_t size) {
  if (heap == nullptr || size > 0x7FFFFFFFu) return nullptr;
  size = (size + kSizeStep - 1) / kSizeStep * kSizeStep;
  if (size == 0) size = kSizeStep;
  zxHeapFreeBlock* best = nullptr;
  // Table order decides, not address or closest size, and RemoveFreeEntry changes that order.
  for (std::uint32_t i = 0; i < heap->entriesUsed; ++i) {
    if (heap->freeBlocks[i].size >= size) {
      best = &heap->freeBlocks[i];
      break;
    }
  }
  if (best == nullptr) return nullptr;
  zxHeapBlockHeader* block = best->ptr;
  heap->dirty = 1;
  // With a 928-byte block, a request for 100 becomes 128; 928 >= 128 + 32 + 32, so the rest keeps
  // 928 - 128 - 32 = 768. A 160-byte block would be handed out whole, its size still 160. Reusing
  // the entry means a split never needs table space.
  if (block->size >= size + zxHEAPBLOCKHEADERSIZE + kSizeStep) {
    // The rest stays free behind the block and takes over its entry.
    auto* rest = reinterpret_cast<zxHeapBlockHeader*>(static_cast<char*>(DataOf(block)) + size);
    rest->prev = block;
    rest->next = block->next;
    if (rest->next != nullptr) rest->next->prev = rest;
    rest->size = block->size - size - zxHEAPBLOCKHEADERSIZE;
    rest->freeEntry = best;
    best->ptr = rest;
    best->size = rest->size;
    block->next = rest;
    block->size = size;
    block->freeEntry = nullptr;
  } else {
    RemoveFreeEntry(heap, best);
  }
  return DataOf(block);
}

void ZxHeapFree(ZxHeap* heap, void* data) {
  if (heap == nullptr || data == nullptr) return;
  zxHeapBlockHeader* b = HeaderOf(data);
  if (b->freeEntry != nullptr) return;  // already free
  zxHeapBlockHeader* p = b->prev;
  zxHeapBlockHeader* n = b->next;
  const bool pFree = IsFree(p);
  const bool nFree = IsFree(n);
  if (pFree && nFree) {
    // Removal may move p's entry into n's slot, so p->freeEntry is read only afterwards. The
    // merged size gains two headers, those of b and n.
    RemoveFreeEntry(heap, n->freeEntry);
    p->size += b->size + n->size + 2 * zxHEAPBLOCKHEADERSIZE;
    p->freeEntry->size = p->size;
    p->next = n->next;
    if (p->next != nullptr) p->next->prev = p;
  } else if (pFree) {
    p->size += b->size + zxHEAPBLOCKHEADERSIZE;
    p->freeEntry->size = p->size;
    p->next = n;
    if (n != nullptr) n->prev = p;
  } else if (nFree) {
    // The block takes over n's entry, so this merge needs no table space.
    b->size += n->size + zxHEAPBLOCKHEADERSIZE;
    zxHeapFreeBlock* entry = n->freeEntry;
    n->freeEntry = nullptr;
    entry->ptr = b;
    entry->size = b->size;
    b->freeEntry = entry;
    b->next = n->next;
    if (b->next != nullptr) b->next->prev = b;
  } else {
    // Without room in the table the block simply stays out of it.
    AddFreeEntry(heap, b);
  }
}
