#pragma once
// MEM library of the console: the expanded heap over a block of memory, and
// allocators that take from it with a fixed alignment.
// Signatures are this layer's own; the names are the ones the system calls.
#include "console/types.h"

struct MEMiExpHeapHead;
using MEMHeapHandle = MEMiExpHeapHead*;
inline constexpr MEMHeapHandle MEM_HEAP_INVALID_HANDLE = nullptr;

struct MEMAllocator {
  MEMHeapHandle heap = MEM_HEAP_INVALID_HANDLE;
  u32 alignment = 0;
};

// Makes an expanded heap over [start, start + size): its head lives at the
// start, the blocks after it, taken from the low end of the free range (the
// start-up takes one block of all of it; nothing is given back). Null when the block cannot hold the head and
// one 32-byte block.
MEMHeapHandle MEMCreateExpHeapEx(void* start, u32 size, u16 options);
// An allocator over the heap whose blocks are aligned to `alignment` (a power
// of two; below 4 counts as 4).
void MEMInitAllocatorForExpHeap(MEMAllocator* allocator, MEMHeapHandle heap, s32 alignment);
// A block of `size` bytes, or null when no free range holds it.
void* MEMAllocFromAllocator(MEMAllocator* allocator, u32 size);
// Bytes of all free ranges; one block of that size at alignment 32 fits the
// heap while nothing else was allocated.
u32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap);
