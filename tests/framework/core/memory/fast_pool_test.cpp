/*
 * Runs fixed-size entry pools, groups of such pools and their reference-counted wrappers over
 * buffers that the tests own. A pool hands entries from its buffer until none is left and then
 * asks its failure handler, if one is set; on a free, the address decides whether the block goes
 * back to a pool or on to the handler. A group first looks for a pool whose entries are large
 * enough and turns to the handler when no pool can serve. The tests attach a handler right after
 * building the pool, before the first request that could fail.
 */
#include "framework/core/memory/fast_pool.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

using TULM::Framework::FastPool;
using TULM::Framework::FastPoolGroup;
using TULM::Framework::FastPoolGroupIAllocator;
using TULM::Framework::FastPoolIAllocator;
using TULM::Framework::MemFailureHandler;
using TULM::Framework::SimplePoolFailureHandler;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Records what the pool asks of it and serves from a small array of its own.
class RecordingHandler : public MemFailureHandler {
 public:
  // Hands out the same array for each failure, so a test can recognise it by address. The size
  // isn't checked: the group test is given these 64 bytes for a request of 100, which works
  // because no test writes to them.
  void* OnFail(std::size_t size, std::size_t alignment) override {
    ++fails;
    lastSize = size;
    lastAlignment = alignment;
    return serve ? overflow : nullptr;
  }
  // Only notes the pointer, since the array is a member of the handler and there is nothing to
  // release.
  void Free(void* p) override { freed.push_back(p); }

  // When false, OnFail still counts the call but returns null, which tells a refused request from
  // one that didn't reach the handler.
  bool serve = true;
  int fails = 0;
  std::size_t lastSize = 0, lastAlignment = 0;
  std::vector<void*> freed;
  alignas(16) unsigned char overflow[64] = {};
};

// The expected sizes follow from two minimums: an entry has at least the 8 bytes of a host
// pointer, and the alignment counts as at least 4. So 10 bytes at alignment 2 become 12, not 10,
// and 1 byte at alignment 0 becomes 8.
TEST(FastPool, ActualEntrySize) {
  struct Case {
    std::uint32_t size, alignment, actual;
  };
  for (const Case c : {Case{10, 2, 12}, Case{12, 4, 12}, Case{24, 16, 32}, Case{24, 8, 24}, Case{100, 32, 128},
                       Case{4, 4, 8},  // an entry holds the free-list pointer
                       Case{1, 0, 8}, Case{0, 4, 8}}) {
    EXPECT_EQ(FastPool::CalcActualEntrySize(c.size, c.alignment), c.actual) << c.size << "/" << c.alignment;
  }
  // The block size is worked out from the rounded entry: 7 entries of 12 bytes take 84, where the
  // plain size of 10 would give 70.
  EXPECT_EQ(FastPool::GetRequiredMemorySize(10, 2, 7), 7u * 12u);
}

TEST(FastPool, HandsOutEntriesDownwardsAndTracksTheLowWaterMark) {
  // 125 bytes hold ten 12-byte entries; the last 5 are too few for another and stay unused.
  alignas(16) unsigned char block[12 * 10 + 5];
  FastPool pool(block, sizeof block, 10, 2);
  ASSERT_EQ(pool.GetNumEntries(), 10u);
  EXPECT_EQ(pool.GetNumFree(), 10u);

  std::vector<void*> taken;
  for (int i = 0; i < 10; ++i) taken.push_back(pool.Alloc());
  for (int i = 0; i < 10; ++i) {
    // The first entry lies at offset 108 and the tenth at offset 0.
    EXPECT_EQ(taken[i], block + (9 - i) * 12) << i;  // highest address first
  }
  EXPECT_EQ(pool.Alloc(), nullptr);  // no handler: null
  EXPECT_EQ(pool.GetNumFreeMin(), 0u);

  for (void* p : taken) pool.Free(p);
  EXPECT_EQ(pool.GetNumFree(), 10u);
  // The mark keeps the lowest count seen, so giving all the entries back doesn't raise it again.
  EXPECT_EQ(pool.GetNumFreeMin(), 0u);

  // Built over the same bytes as the first pool, with all entries free and a new low-water mark.
  // The first pool must not be used from here on, as both would manage the same memory.
  FastPool fresh(block, sizeof block, 10, 2);
  for (int round = 0; round < 3; ++round) {
    void* a = fresh.Alloc();
    void* b = fresh.Alloc();
    void* c = fresh.Alloc();
    // Writing the client's 10 bytes covers the place where a free entry holds its list pointer, so
    // the pool has to write that pointer anew on each free.
    std::memset(a, 1, 10);
    std::memset(b, 2, 10);
    std::memset(c, 3, 10);
    fresh.Free(b);
    fresh.Free(a);
    EXPECT_EQ(fresh.Alloc(), a);  // last freed comes back first
    fresh.Free(a);
    fresh.Free(c);
  }
  EXPECT_EQ(fresh.GetNumFree(), 10u);
  // At most three entries are out at once, as the repeated Alloc comes after two frees; 10 - 3
  // leaves 7, whatever the number of rounds.
  EXPECT_EQ(fresh.GetNumFreeMin(), 7u);
  fresh.Free(nullptr);
  EXPECT_EQ(fresh.GetNumFree(), 10u);
}

TEST(FastPool, ExhaustionAndForeignFreesGoToTheHandler) {
  // 13 bytes at alignment 8 take 16, so the 48 bytes make exactly three entries and the fourth
  // request goes to the handler.
  alignas(16) unsigned char block[3 * 16];
  FastPool pool(block, sizeof block, 13, 8);
  RecordingHandler handler;
  pool.SetFailureHandler(&handler);
  void* entries[3];
  for (void*& e : entries) e = pool.Alloc();
  void* extra = pool.Alloc();
  EXPECT_EQ(extra, handler.overflow);
  EXPECT_EQ(handler.fails, 1);
  EXPECT_EQ(handler.lastSize, 13u);  // the client's size and alignment
  EXPECT_EQ(handler.lastAlignment, 8u);

  pool.Free(extra);
  ASSERT_EQ(handler.freed.size(), 1u);
  EXPECT_EQ(handler.freed[0], extra);
  // A block from the handler must not enter the free list, or the pool would later hand out memory
  // outside its own region.
  EXPECT_EQ(pool.GetNumFree(), 0u);
  pool.Free(entries[1]);
  EXPECT_EQ(pool.GetNumFree(), 1u);
  EXPECT_EQ(handler.freed.size(), 1u);
  // The region is half open: its last byte belongs to the pool, the address just past it doesn't.
  EXPECT_TRUE(pool.IsPointerInManagedRegion(block + sizeof block - 1));
  EXPECT_FALSE(pool.IsPointerInManagedRegion(block + sizeof block));
}

TEST(FastPool, ABlockSmallerThanOneEntryHasNoEntries) {
  alignas(16) unsigned char block[20];
  FastPool pool(block, sizeof block, 24, 8);
  RecordingHandler handler;
  handler.serve = false;
  pool.SetFailureHandler(&handler);
  EXPECT_EQ(pool.GetNumFree(), 0u);
  EXPECT_EQ(pool.Alloc(), nullptr);
  // The count shows that even a pool with no entries asks the handler before it returns null.
  EXPECT_EQ(handler.fails, 1);

}

TEST(FastPool, SimpleFailureHandlerCountsOverflowBlocks) {
  alignas(16) unsigned char block[2 * 32];
  SimplePoolFailureHandler handler("test pool");
  FastPool pool(block, sizeof block, 32, 16);
  pool.SetFailureHandler(&handler);
  std::vector<void*> blocks;
  for (int i = 0; i < 6; ++i) blocks.push_back(pool.Alloc());
  EXPECT_EQ(handler.GetNumAllocs(), 4u);
  // Blocks 0 and 1 fill the two-entry pool, so the handler's four start at index 2.
  for (int i = 2; i < 6; ++i) {
    EXPECT_FALSE(pool.IsPointerInManagedRegion(blocks[i]));
    EXPECT_EQ(Addr(blocks[i]) % 16, 0u);
    std::memset(blocks[i], 0x5A, 32);
  }
  pool.Free(blocks[5]);
  pool.Free(blocks[4]);
  EXPECT_EQ(handler.GetNumAllocs(), 2u);
  // The current count has dropped to 2, but the high mark keeps the peak of 4.
  EXPECT_EQ(handler.GetHighWatermark(), 4u);
  for (int i = 0; i < 4; ++i) pool.Free(blocks[i]);
  EXPECT_EQ(handler.GetNumAllocs(), 0u);
  EXPECT_EQ(pool.GetNumFree(), 2u);
  EXPECT_STREQ(handler.GetName(), "test pool");
}

TEST(FastPoolGroup, LayoutAndFallThroughToLargerPools) {
  const FastPoolGroup::PoolSpec poolDescs[] = {{16, 16, 4}, {32, 16, 2}, {64, 16, 1}};
  const std::uint32_t size = FastPoolGroup::GetRequiredMemorySize(poolDescs, 3);
  EXPECT_GE(size, 4u * 16 + 2 * 32 + 64 + 3 * (sizeof(FastPool) + sizeof(FastPool*)));
  std::vector<unsigned char> storage(size + 16);
  // Rounding up to 16 moves the start by at most 15 bytes, which the 16 spare bytes of the vector
  // cover, so the group's whole size still fits.
  auto* block = reinterpret_cast<unsigned char*>((Addr(storage.data()) + 15) & ~std::uintptr_t{15});
  FastPoolGroup group(block, size, poolDescs, 3);
  ASSERT_EQ(group.GetNumPools(), 3);
  // The last specified pool's entries come first, the first pool's last.
  EXPECT_EQ(group.GetPool(2)->GetRegion(), block);
  // The 64-byte pool takes offsets 0 to 63, the two 32-byte entries 64 to 127, and the four
  // 16-byte entries start at 128.
  EXPECT_EQ(group.GetPool(1)->GetRegion(), block + 64);
  EXPECT_EQ(group.GetPool(0)->GetRegion(), block + 64 + 64);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(group.GetPool(i)->GetNumFree(), poolDescs[i].numEntries) << i;
    // The records lie inside the block, after all entry memory.
    EXPECT_GE(Addr(group.GetPool(i)), Addr(block + 64 + 64 + 64));
    EXPECT_LE(Addr(group.GetPool(i) + 1), Addr(block + size));
  }

  std::set<void*> from16, from32;
  for (int i = 0; i < 4; ++i) from16.insert(group.Alloc(16));
  EXPECT_EQ(group.GetPool(0)->GetNumFree(), 0u);
  void* spill = group.Alloc(16);  // the 16-byte pool is empty: the 32-byte one serves
  EXPECT_TRUE(group.GetPool(1)->IsPointerInManagedRegion(spill));
  void* big = group.Alloc(40);
  EXPECT_TRUE(group.GetPool(2)->IsPointerInManagedRegion(big));
  EXPECT_NE(group.Alloc(20), nullptr);  // the last 32-byte entry
  EXPECT_EQ(group.Alloc(8), nullptr);   // all full, no handler
  EXPECT_EQ(group.Alloc(65), nullptr);

  // The address picks the pool, not the size once asked for: this 16-byte request was served by
  // the 32-byte pool and has to go back there.
  group.Free(spill);
  EXPECT_EQ(group.GetPool(1)->GetNumFree(), 1u);
  group.Free(*from16.begin());
  EXPECT_EQ(group.GetPool(0)->GetNumFree(), 1u);
  group.Free(big);
  EXPECT_EQ(group.GetPool(2)->GetNumFree(), 1u);
  // A pointer inside the block but in no pool (the records) is ignored.
  group.Free(group.GetPool(0));
  EXPECT_EQ(group.GetPool(0)->GetNumFree(), 1u);
}

TEST(FastPoolGroup, HandlerServesWhatNoPoolCan) {
  const FastPoolGroup::PoolSpec poolDescs[] = {{16, 16, 1}};
  const std::uint32_t size = FastPoolGroup::GetRequiredMemorySize(poolDescs, 1);
  std::vector<unsigned char> storage(size + 16);
  auto* block = reinterpret_cast<unsigned char*>((Addr(storage.data()) + 15) & ~std::uintptr_t{15});
  FastPoolGroup group(block, size, poolDescs, 1);
  RecordingHandler handler;
  group.SetFailureHandler(&handler);
  EXPECT_NE(group.Alloc(16), handler.overflow);
  EXPECT_EQ(group.Alloc(8), handler.overflow);
  EXPECT_EQ(handler.lastSize, 8u);
  // The handler gets the request's own size of 8, but the alignment of 16 comes from the pool
  // specification, since Alloc takes only a size.
  EXPECT_EQ(handler.lastAlignment, 16u);
  EXPECT_EQ(group.Alloc(100), handler.overflow);
  EXPECT_EQ(handler.lastSize, 100u);
  group.Free(handler.overflow);
  ASSERT_EQ(handler.freed.size(), 1u);

  // A block too small for its records makes no pools.
  unsigned char tiny[8];
  FastPoolGroup empty(tiny, sizeof tiny, poolDescs, 1);
  EXPECT_EQ(empty.GetNumPools(), 0);
  EXPECT_EQ(empty.Alloc(4), nullptr);
}

TEST(FastPoolWrappers, OneEntryPerBlockAndReferenceCounting) {
  alignas(16) unsigned char block[4 * 16];
  auto* wrapper = new FastPoolIAllocator(block, sizeof block, 12, 4, nullptr);
  void* p = wrapper->Alloc(1000, KZ::TagValuePair());  // size is not looked at
  EXPECT_TRUE(wrapper->GetPool().IsPointerInManagedRegion(p));
  // 64 bytes hold five 12-byte entries, so one block out leaves 4.
  EXPECT_EQ(wrapper->GetPool().GetNumFree(), 4u * 16 / 12 - 1);
  wrapper->Free(p, 1000);
  EXPECT_EQ(wrapper->GetPool().GetNumFree(), 4u * 16 / 12);
  EXPECT_EQ(wrapper->AddRef(), 2);
  EXPECT_EQ(wrapper->Release(), 1);
  EXPECT_EQ(wrapper->Release(), 0);  // deleted; the block stays the caller's

  const FastPoolGroup::PoolSpec poolDescs[] = {{8, 8, 2}, {64, 16, 2}};
  const std::uint32_t size = FastPoolGroup::GetRequiredMemorySize(poolDescs, 2);
  std::vector<unsigned char> storage(size + 16);
  auto* groupBlock = reinterpret_cast<unsigned char*>((Addr(storage.data()) + 15) & ~std::uintptr_t{15});
  auto* groupWrapper = new FastPoolGroupIAllocator(groupBlock, size, poolDescs, 2, nullptr);
  void* small = groupWrapper->Alloc(8, KZ::TagValuePair());
  void* large = groupWrapper->Alloc(50, KZ::TagValuePair());
  EXPECT_TRUE(groupWrapper->GetGroup().GetPool(0)->IsPointerInManagedRegion(small));
  EXPECT_TRUE(groupWrapper->GetGroup().GetPool(1)->IsPointerInManagedRegion(large));
  EXPECT_EQ(groupWrapper->Alloc(65, KZ::TagValuePair()), nullptr);
  groupWrapper->Free(small, 0);
  groupWrapper->Free(large, 0);
  EXPECT_EQ(groupWrapper->GetGroup().GetPool(1)->GetNumFree(), 2u);
  EXPECT_EQ(groupWrapper->Release(), 0);
}

}  // namespace
