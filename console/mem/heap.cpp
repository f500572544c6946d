// The OS allocation system's heap table and the MEM library's expanded heap,
// both kept in the memory they are given, as on the console.
#include <cstdint>
#include <mutex>
#include <new>

#include "console/mem.h"
#include "console/os.h"

namespace {

// Carves memory out of ranges the caller supplies and keeps the bookkeeping inside them.
// OSInitAlloc puts a descriptor table at the front of the arena, and OSCreateHeap fills it, so
// OSInitAlloc must run first. The expanded heap is separate: its head sits at the start of its own
// range, and MEMAllocFromAllocator moves one free pointer up towards the end.
std::uintptr_t Up(std::uintptr_t v, std::uintptr_t to) { return (v + to - 1) & ~(to - 1); }
// Masks with `to` - 1, so `to` must be a power of two: for 32, 100 goes down to 96, and Up takes
// it to 128.
std::uintptr_t Down(std::uintptr_t v, std::uintptr_t to) { return v & ~(to - 1); }
std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

struct OSHeapDescriptor {
  std::uintptr_t start;
  std::uintptr_t end;
};

struct OSAlloc {
  std::mutex guard;
  OSHeapDescriptor* table = nullptr;
  s32 maxHeaps = 0;
  s32 count = 0;
  OSHeapHandle current = -1;
};

OSAlloc& Alloc() {
  static OSAlloc* alloc = new OSAlloc;
  return *alloc;
}

}  // namespace

void* OSInitAlloc(void* arenaStart, void* arenaEnd, s32 maxHeaps) {
  OSAlloc& a = Alloc();
  std::lock_guard lock(a.guard);
  const std::uintptr_t table = Up(Address(arenaStart), 32);
  const std::uintptr_t count = maxHeaps < 0 ? 0 : static_cast<std::uintptr_t>(maxHeaps);
  const std::uintptr_t after = Up(table + sizeof(OSHeapDescriptor) * count, 32);
  if (maxHeaps <= 0 || after > Address(arenaEnd)) {
    OSPanic(__FILE__, __LINE__, "OSInitAlloc: no room for %d heaps", maxHeaps);
  }
  a.table = reinterpret_cast<OSHeapDescriptor*>(table);
  a.maxHeaps = maxHeaps;
  // Starting over voids the handles given out earlier.
  a.count = 0;
  a.current = -1;
  return reinterpret_cast<void*>(after);
}

OSHeapHandle OSCreateHeap(void* start, void* end) {
  OSAlloc& a = Alloc();
  std::lock_guard lock(a.guard);
  // Shrinks the range inward to 32-byte bounds; a range left empty gets -1.
  const std::uintptr_t lo = Up(Address(start), 32);
  const std::uintptr_t hi = Down(Address(end), 32);
  if (a.table == nullptr || a.count >= a.maxHeaps || lo >= hi) return -1;
  a.table[a.count] = {lo, hi};
  return a.count++;
}

OSHeapHandle OSSetCurrentHeap(OSHeapHandle heap) {
  OSAlloc& a = Alloc();
  std::lock_guard lock(a.guard);
  const OSHeapHandle previous = a.current;
  // An unknown handle changes nothing, yet the caller still gets the current one.
  if (heap >= 0 && heap < a.count) a.current = heap;
  return previous;
}

struct MEMiExpHeapHead {
  std::mutex guard;
  std::uintptr_t free;  // the free range runs from here to `end`
  std::uintptr_t end;
};

MEMHeapHandle MEMCreateExpHeapEx(void* start, u32 size, u16) {
  const std::uintptr_t head = Up(Address(start), alignof(MEMiExpHeapHead));
  const std::uintptr_t end = Address(start) + size;
  const std::uintptr_t first = Up(head + sizeof(MEMiExpHeapHead), 32);
  // At least 32 bytes must remain beyond the head.
  if (start == nullptr || first + 32 > end) return MEM_HEAP_INVALID_HANDLE;
  auto* heap = new (reinterpret_cast<void*>(head)) MEMiExpHeapHead;
  heap->free = first;
  heap->end = end;
  return heap;
}

void MEMInitAllocatorForExpHeap(MEMAllocator* allocator, MEMHeapHandle heap, s32 alignment) {
  if (allocator == nullptr) return;
  allocator->heap = heap;
  allocator->alignment = alignment < 4 ? 4u : static_cast<u32>(alignment);
}

void* MEMAllocFromAllocator(MEMAllocator* allocator, u32 size) {
  if (allocator == nullptr || allocator->heap == nullptr) return nullptr;
  MEMiExpHeapHead& h = *allocator->heap;
  std::lock_guard lock(h.guard);
  // Padding skipped for alignment is not reused: free 0x1024, alignment 32 and size 16 give block
  // 0x1040 and free 0x1050.
  const std::uintptr_t block = Up(h.free, allocator->alignment);
  // Subtracting after the first test cannot wrap, as adding a large size to the block could.
  if (block > h.end || size > h.end - block) return nullptr;
  h.free = block + size;
  return reinterpret_cast<void*>(block);
}

u32 MEMGetTotalFreeSizeForExpHeap(MEMHeapHandle heap) {
  if (heap == nullptr) return 0;
  std::lock_guard lock(heap->guard);
  return static_cast<u32>(heap->end - heap->free);
}
