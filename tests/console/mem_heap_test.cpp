// The OS allocation system's heaps and the MEM library's expanded heap, over
// blocks the tests own, as start-up sets them up over the two arenas.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "console/mem.h"
#include "console/os.h"

namespace {

// Gives an integer for the remainder checks and for sums that would be awkward on void pointers.
std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A block that starts 4 bytes past a 32-byte boundary, as arena bounds may.
struct Block {
  // Rounding up moves the start by at most 31 bytes and the offset adds 4, so the 64 spare bytes
  // cover the worst case of 35. An address of 100 becomes 132.
  explicit Block(std::size_t bytes) : storage(bytes + 64) {
    start = reinterpret_cast<std::uint8_t*>((Address(storage.data()) + 31) / 32 * 32 + 4);
    end = start + bytes;
  }
  std::vector<std::uint8_t> storage;
  // These point into storage, so a copied Block would still refer to the first one's bytes.
  std::uint8_t* start;
  std::uint8_t* end;
};

TEST(OSHeaps, TableAtTheArenaStartThenHeapsUntilItIsFull) {
  Block arena(4096);
  auto* after = static_cast<std::uint8_t*>(OSInitAlloc(arena.start, arena.end, 2));
  EXPECT_EQ(0u, Address(after) % 32);
  EXPECT_GT(after, arena.start) << "the descriptors take room from the arena";
  EXPECT_LT(after, arena.start + 128);
  // The call returns the handle that was current before, which is how this test reads the current
  // heap.
  EXPECT_EQ(-1, OSSetCurrentHeap(-1)) << "no current heap at first";

  // Rounded to 32 bytes, the start moves up to after + 64 and the end down to after + 32. The
  // failure must not use up a table entry, as the next heap still gets handle 0.
  EXPECT_EQ(-1, OSCreateHeap(after + 40, after + 60)) << "nothing left once rounded inwards";
  const OSHeapHandle first = OSCreateHeap(after, arena.end);
  // This range lies inside the first heap's; nothing is allocated from either, as only the handles
  // matter here.
  const OSHeapHandle second = OSCreateHeap(after, after + 64);
  EXPECT_EQ(0, first);
  EXPECT_EQ(1, second);
  EXPECT_EQ(-1, OSCreateHeap(after, after + 64)) << "the table holds two";

  EXPECT_EQ(-1, OSSetCurrentHeap(first));
  EXPECT_EQ(first, OSSetCurrentHeap(second));
  EXPECT_EQ(second, OSSetCurrentHeap(7)) << "an unknown handle changes nothing";
  // Getting second back proves that handle 7 left it current.
  EXPECT_EQ(second, OSSetCurrentHeap(first));
}

TEST(MEMExpHeap, StartUpTakesOneBlockOfAllTheFreeSpace) {
  Block bank(1 << 16);
  const MEMHeapHandle heap = MEMCreateExpHeapEx(bank.start, static_cast<u32>(bank.end - bank.start), 0);
  ASSERT_NE(MEM_HEAP_INVALID_HANDLE, heap);
  MEMAllocator allocator;
  MEMInitAllocatorForExpHeap(&allocator, heap, 32);
  const u32 free = MEMGetTotalFreeSizeForExpHeap(heap);
  EXPECT_GT(free, (1u << 16) - 128) << "only the head and its alignment are taken";
  // One byte too many must fail and leave the heap whole, since the next request takes everything.
  EXPECT_EQ(nullptr, MEMAllocFromAllocator(&allocator, free + 1));
  auto* block = static_cast<std::uint8_t*>(MEMAllocFromAllocator(&allocator, free));
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, Address(block) % 32);
  EXPECT_GE(block, bank.start);
  // The bank ends 4 bytes past a 32-byte boundary, so the free size must be exact and not rounded
  // to the alignment.
  EXPECT_EQ(bank.end, block + free) << "the block ends where the bank ends";
  block[0] = 1;
  block[free - 1] = 2;
  EXPECT_EQ(0u, MEMGetTotalFreeSizeForExpHeap(heap));
  EXPECT_EQ(nullptr, MEMAllocFromAllocator(&allocator, 1));
}

TEST(MEMExpHeap, BlocksKeepTheAllocatorsAlignmentAndTooSmallBanksAreRefused) {
  Block bank(4096);
  const MEMHeapHandle heap = MEMCreateExpHeapEx(bank.start, 4096, 0);
  ASSERT_NE(MEM_HEAP_INVALID_HANDLE, heap);
  MEMAllocator by4, by128;
  // An alignment of 1 is asked for, yet blocks are expected on multiples of 4. After a block of 3
  // bytes, the second one shows it.
  MEMInitAllocatorForExpHeap(&by4, heap, 1);
  MEMInitAllocatorForExpHeap(&by128, heap, 128);
  void* a = MEMAllocFromAllocator(&by4, 3);
  void* b = MEMAllocFromAllocator(&by4, 3);
  void* c = MEMAllocFromAllocator(&by128, 10);
  ASSERT_NE(nullptr, a);
  ASSERT_NE(nullptr, b);
  ASSERT_NE(nullptr, c);
  EXPECT_EQ(0u, Address(b) % 4);
  EXPECT_GE(Address(b), Address(a) + 3) << "blocks do not overlap";
  EXPECT_EQ(0u, Address(c) % 128);
  EXPECT_GE(Address(c), Address(b) + 3);

  // From the next 32-byte boundary only 20 of these 48 bytes remain.
  Block tiny(48);
  EXPECT_EQ(MEM_HEAP_INVALID_HANDLE, MEMCreateExpHeapEx(tiny.start, 48, 0));
  EXPECT_EQ(MEM_HEAP_INVALID_HANDLE, MEMCreateExpHeapEx(nullptr, 4096, 0));
}

}  // namespace
