#pragma once
// The pipeline heap: a small block heap for the data of packet clusters while
// pipelines execute. Blocks carry 32-byte headers linked in address order
// across the heap's super blocks; a separate table lists the free blocks, so
// freeing merges with free neighbours in constant time.
#include <cstddef>
#include <cstdint>

struct zxHeapFreeBlock;

// Sits at the start of the memory it describes.
struct zxHeapSuperBlockDescriptor {
  void* start;  // 128-byte aligned, behind the descriptor
  std::uint32_t size;
  zxHeapSuperBlockDescriptor* next;
};

// Directly before a block's data.
struct zxHeapBlockHeader {
  zxHeapBlockHeader* prev;  // neighbours in address order
  zxHeapBlockHeader* next;
  std::uint32_t size;       // data bytes, header excluded
  zxHeapFreeBlock* freeEntry;  // its free-table entry while free, else null
};
static_assert(sizeof(zxHeapBlockHeader) == 32, "pipeline heap blocks keep 32-byte headers");

struct zxHeapFreeBlock {
  std::uint32_t size;
  zxHeapBlockHeader* ptr;
};

struct ZxHeap {
  std::uint32_t superBlockSize;  // usable size of the first super block
  zxHeapSuperBlockDescriptor* head;
  zxHeapBlockHeader* headBlock;  // first header of the block chain
  zxHeapFreeBlock* freeBlocks;
  std::uint32_t entriesAlloced;
  std::uint32_t entriesUsed;
  std::int32_t dirty;  // reset before the next execution
};

enum : std::uint32_t {
  zxMEMHINT_HEAP = 0x40409,
  zxMEMHINT_HEAPFREETABLE = 0x1030409,
  zxMEMHINT_HEAPSUPERBLOCK = 0x1040409,
};

inline constexpr std::uint32_t zxHEAPBLOCKHEADERSIZE = sizeof(zxHeapBlockHeader);
inline constexpr std::uint32_t zxHEAPFREETABLESTEP = 32;

// Sizes below 1024 become 1024; then rounded up to a multiple of 32. Null,
// with everything freed, on failure.
ZxHeap* ZxHeapCreate(std::uint32_t size);
void ZxHeapDestroy(ZxHeap* heap);
// Rebuilds every super block as one free block; 0 when the free table cannot
// grow.
std::int32_t _zxHeapReset(ZxHeap* heap);
// First fit from the free table; the block is split when the rest can hold a
// header and a block of its own. Sizes are rounded up to 32. Marks the heap
// dirty. Null when no free block is large enough.
void* ZxHeapAlloc(ZxHeap* heap, std::uint32_t size);
// Gives a block back, merging it with free neighbours.
void ZxHeapFree(ZxHeap* heap, void* data);
