// The global heap's fixed-size block pools, created with the start-up table.
// The pools stay in place after these tests, as they do in the program.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "framework/core/memory/global_heap_allocator.h"

namespace {

using TULM::Allocator::FixedPoolDefinition;
using TULM::Allocator::GlobalHeapAllocator;
using TULM::Allocator::GlobalHeapAllocator1;
using TULM::Allocator::kFixedPoolDefinitionCount;
using TULM::Allocator::kFixedPoolDefinitions;
using Disabler = GlobalHeapAllocator::FixedPoolDisabler;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }
GlobalHeapAllocator* Heap() { return GlobalHeapAllocator::GetSingleton_Safe(); }

// GetFixedPool returns null for a size that has no pool, so pass only a size that the current
// table serves; tests with mixed cases check for pool 0 first.
std::uint32_t FreeIn(std::size_t blockSize) { return GlobalHeapAllocator::GetFixedPool(blockSize)->GetNumFree(); }

// Block size of the pool p lies in, 0 for a general-heap block.
std::size_t PoolOf(const void* p) {
  std::size_t size = 0;
  return Heap()->IsFromAPool(p, &size) ? size : 0;
}

// All tests of this fixture share one set of pools, and other code in the process draws on them
// through operator new. The tests therefore compare counts taken before and after instead of
// expecting full pools, and give back the blocks they take.
class FixedPools : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // CreateFixedPools refuses while pools exist, so the count is checked first; pools already
    // made earlier in the process are used as they are.
    if (!kSystemMalloc && GlobalHeapAllocator::GetFixedPoolCount() == 0) {
      ASSERT_TRUE(GlobalHeapAllocator::CreateFixedPools(kFixedPoolDefinitions, kFixedPoolDefinitionCount));
    }
  }
  // A skip or a failed assertion here keeps the test body from running. The count also catches a
  // test that deleted or replaced the pools without restoring the start-up table.
  void SetUp() override {
    if (kSystemMalloc) GTEST_SKIP() << "no pools with the system allocator";
    ASSERT_EQ(GlobalHeapAllocator::GetFixedPoolCount(), kFixedPoolDefinitionCount);
  }
};

// Only computes layouts from the table and creates no pools, so it's a plain TEST that also runs
// where the fixture skips.
TEST(FixedPoolTable, SizesOfTheStartUpTable) {
  std::uint32_t blocks = 0;
  for (const FixedPoolDefinition& d : kFixedPoolDefinitions) blocks += d.count;
  EXPECT_EQ(blocks, 71135u);
  // With the console's 4-byte block alignment the pools take exactly this much.
  const auto console = TULM::Allocator::CalcFixedPoolLayout(kFixedPoolDefinitions, kFixedPoolDefinitionCount, 4);
  EXPECT_EQ(console.poolBytes, 7250944u);
  EXPECT_EQ(console.largestAlignment, 512u);
  // On the host odd multiples of 8 are spaced 16 bytes apart.
  const auto host = TULM::Allocator::CalcFixedPoolLayout(kFixedPoolDefinitions, kFixedPoolDefinitionCount, 16);
  EXPECT_GT(host.poolBytes, console.poolBytes);
  // Besides the blocks, the request covers two pointer-sized arrays and one byte for each 16 KiB
  // of pool memory plus one, the shift by 14 being a division by 16384.
  EXPECT_EQ(host.requestBytes,
            host.poolBytes + 46 * sizeof(std::uintptr_t) + 45 * sizeof(void*) + (host.poolBytes >> 14) + 1);
}

TEST_F(FixedPools, OperatorNewPicksThePoolOfItsSizeClass) {
  struct Case {
    std::size_t request, pool;  // pool 0: the general heap
  };
  // Sizes are taken in steps of 8: 209 is in the 216 class, which has no pool.
  const Case cases[] = {{1, 8},   {8, 8},     {9, 16},   {20, 24},  {24, 24},   {200, 200}, {209, 0},
                        {216, 0}, {257, 0},   {265, 272}, {376, 0}, {424, 0},   {430, 432}, {473, 480},
                        {500, 0}, {512, 512}, {513, 0},  {4096, 0}};
  for (const Case& c : cases) {
    void* p = ::operator new(c.request);
    // Pool, size and address are read while the block is live. The checks wait until after the
    // delete, because a failing one can itself allocate through operator new.
    const std::size_t pool = PoolOf(p);
    const std::size_t usable = Heap()->GetAllocSize(p);
    const std::uintptr_t at = Addr(p);
    ::operator delete(p);
    EXPECT_EQ(pool, c.pool) << c.request;
    EXPECT_EQ(at % 16, 0u) << c.request;
    EXPECT_GE(usable, c.request);
    if (c.pool != 0) {
      // A pool block reports its class size, not the distance to the next block: a request of 1
      // gives 8, although such blocks lie 16 bytes apart on the host.
      EXPECT_EQ(usable, c.pool) << c.request;
    }
  }
}

TEST_F(FixedPools, EveryPoolHandsOutSixteenByteAlignedBlocks) {
  for (const FixedPoolDefinition& d : kFixedPoolDefinitions) {
    void* a = ::operator new(d.size);
    // The second block tests the spacing: the first alone could be aligned just because of where
    // its pool starts.
    void* b = ::operator new(d.size);
    const std::size_t poolA = PoolOf(a), poolB = PoolOf(b);
    const std::uintptr_t atA = Addr(a), atB = Addr(b);
    ::operator delete(b);
    ::operator delete(a);
    EXPECT_EQ(poolA, d.size);
    EXPECT_EQ(poolB, d.size);
    EXPECT_EQ(atA % 16, 0u) << d.size;
    EXPECT_EQ(atB % 16, 0u) << d.size;
  }
}

TEST_F(FixedPools, AlignedRequestsLandInTheirRoundedClass) {
  struct Case {
    std::size_t size, alignment, pool;
  };
  // The size is first rounded up to a multiple of the alignment, and that result selects the
  // class: 40 at 32 becomes 64, 300 at 256 becomes 512. 10 at 1024 becomes 1024 and 600 at 32
  // becomes 608, both above the largest pool.
  const Case cases[] = {{24, 32, 32}, {40, 32, 64}, {100, 64, 128}, {10, 256, 256}, {10, 512, 512},
                        {10, 1024, 0}, {300, 256, 512}, {600, 32, 0}};
  for (const Case& c : cases) {
    void* p = GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(c.size, c.alignment);
    const std::size_t pool = PoolOf(p);
    // Counted while the block is out, so its return has to raise the count by exactly one. Pool 0
    // stands for the general heap and has no count to read.
    const std::uint32_t freeBefore = c.pool ? FreeIn(c.pool) : 0;
    const std::uintptr_t at = Addr(p);
    GlobalHeapAllocator::GlobalHeapAllocatorFreeAligned(p, c.size, c.alignment);
    const std::uint32_t freeAfter = c.pool ? FreeIn(c.pool) : 0;
    EXPECT_EQ(pool, c.pool) << c.size << "@" << c.alignment;
    EXPECT_EQ(at % c.alignment, 0u) << c.size << "@" << c.alignment;
    EXPECT_EQ(freeAfter, freeBefore + (c.pool ? 1 : 0)) << c.size << "@" << c.alignment;
  }
  // operator new[] asks for 32-byte alignment.
  const std::uint32_t before = FreeIn(32);
  // Without the alignment, 24 bytes would come from the 24 pool; rounded to a multiple of 32 they
  // come from the 32 pool.
  auto* array = new char[24];
  const std::size_t pool = PoolOf(array);
  const std::uintptr_t at = Addr(array);
  delete[] array;
  EXPECT_EQ(pool, 32u);
  EXPECT_EQ(at % 32, 0u);
  EXPECT_EQ(FreeIn(32), before);
}

TEST_F(FixedPools, FreeFindsThePoolWithAndWithoutHints) {
  GlobalHeapAllocator* heap = Heap();
  struct Case {
    std::size_t request, hint;
  };
  // Right hints, no hint, a hint below the block's class and a wrong one above it.
  for (const Case c : {Case{20, 20}, Case{20, 0}, Case{290, 0}, Case{290, 280}, Case{8, 0}, Case{512, 0},
                       Case{64, 8}, Case{24, 400}, Case{40, 1000}}) {
    void* p = heap->Alloc(c.request, KZ::TagValuePair());
    const std::size_t pool = PoolOf(p);
    const std::uint32_t before = FreeIn(pool);
    heap->Free(p, c.hint);
    const std::uint32_t after = FreeIn(pool);
    EXPECT_NE(pool, 0u) << c.request;
    // The hint may not decide where the block goes: 24 bytes freed with the hint 400 must still
    // raise the count of the 24 pool.
    EXPECT_EQ(after, before + 1) << c.request << " hint " << c.hint;
  }
}

TEST_F(FixedPools, FullPoolSpillsToTheGeneralHeapAndServesAgainAfterAFree) {
  GlobalHeapAllocator* heap = Heap();
  std::vector<void*> blocks;
  // Reserved before any count is read, so that push_back doesn't allocate in the loop. A growing
  // vector would change the heap's used size and spoil the comparison with usedBefore.
  blocks.reserve(8000);
  const std::uint32_t freeAtStart = FreeIn(8);
  const std::size_t usedBefore = heap->GetUsed();
  while (FreeIn(8) != 0 && blocks.size() < 8000) blocks.push_back(heap->AllocDefault(8));
  const std::size_t usedFull = heap->GetUsed();
  void* spilled = heap->AllocDefault(8);
  const std::size_t usedSpilled = heap->GetUsed();
  const std::size_t spilledPool = PoolOf(spilled);
  // The pool is empty at this point, so the block freed here is the only one it can hand out next,
  // which is why the same address is expected.
  heap->Free(blocks.back(), 0);
  void* again = heap->AllocDefault(8);
  const std::size_t againPool = PoolOf(again);

  // Staying below the loop's limit of 8000 means that the loop ended because the pool ran empty.
  EXPECT_LE(blocks.size(), 7500u);
  EXPECT_EQ(usedFull, usedBefore);  // pool blocks are not counted
  EXPECT_EQ(spilledPool, 0u);
  EXPECT_GT(usedSpilled, usedFull);
  EXPECT_EQ(again, blocks.back());
  EXPECT_EQ(againPool, 8u);
  blocks.back() = again;
  // The hint names a class that has a pool, yet the block came from the general heap and must
  // return there; the used size checked below shows it.
  heap->Free(spilled, 8);
  for (void* p : blocks) heap->Free(p, 0);
  EXPECT_EQ(heap->GetUsed(), usedBefore);
  EXPECT_EQ(FreeIn(8), freeAtStart);
  EXPECT_EQ(blocks.size(), freeAtStart);
}

TEST_F(FixedPools, DisablerSendsEverythingToTheHeapButPoolBlocksStillGoHome) {
  GlobalHeapAllocator* heap = Heap();
  void* before = ::operator new(40);
  const std::uint32_t free40 = FreeIn(40);
  std::vector<void*> during;
  // Room for all six pointers is made before the used size is read, so only the blocks under test
  // change it.
  during.reserve(16);
  const std::size_t used = heap->GetUsed();
  {
    Disabler disabler;
    // Two disablers overlap here. Once both have ended the pools must serve again, which the last
    // allocation of 40 bytes checks.
    Disabler nested;
    for (std::size_t n : {1u, 8u, 40u, 100u, 512u}) during.push_back(::operator new(n));
    during.push_back(GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(24, 32));
    ::operator delete(before);  // allocated before: back into its pool
  }
  const std::uint32_t free40After = FreeIn(40);
  const std::size_t usedDuring = heap->GetUsed();
  for (void* p : during) EXPECT_EQ(PoolOf(p), 0u);
  EXPECT_EQ(free40After, free40 + 1);
  EXPECT_GT(usedDuring, used);
  // These are freed with the pools enabled again, though their sizes have pools; they must still
  // go to the general heap, or the used size wouldn't return to its start.
  for (void* p : during) ::operator delete(p);
  EXPECT_EQ(heap->GetUsed(), used);
  void* after = ::operator new(40);
  EXPECT_EQ(PoolOf(after), 40u);
  ::operator delete(after);
}

TEST_F(FixedPools, TagsThatKeepRequestsOutOfThePools) {
  GlobalHeapAllocator* heap = Heap();
  // An alignment offset always goes to the heap; offset 4 becomes 8 and the
  // block grows by 4.
  const KZ::TagValuePair offset(KZ::kTagAlignmentOffset, 4);
  void* p = heap->Alloc(100, offset);
  EXPECT_EQ(PoolOf(p), 0u);
  EXPECT_EQ((Addr(p) + 8) % 16, 0u);
  EXPECT_GE(heap->GetAllocSize(p), 104u);
  heap->Free(p, 100);
  // Size 0 is never a pool block.
  void* zero = heap->Alloc(0, KZ::TagValuePair());
  EXPECT_EQ(PoolOf(zero), 0u);
  heap->Free(zero, 0);
  // Calloc never uses a pool; Malloc does.
  void* c = GlobalHeapAllocator::GlobalHeapAllocatorCalloc(4, 8, 0);
  // Asks for the same 32 bytes as the calloc of 4 times 8, so the function called is the only
  // difference between the two.
  void* m = GlobalHeapAllocator::GlobalHeapAllocatorMalloc(32, 0);
  EXPECT_EQ(PoolOf(c), 0u);
  EXPECT_EQ(PoolOf(m), 32u);
  GlobalHeapAllocator::GlobalHeapAllocatorFree(c);
  GlobalHeapAllocator::GlobalHeapAllocatorFree(m);
  EXPECT_EQ(Heap()->GetAllocSize(nullptr), 0u);
  heap->Free(nullptr, 8);
}

TEST_F(FixedPools, ReAllocOfAPoolBlockCopiesWhatFits) {
  GlobalHeapAllocator* heap = Heap();
  const std::uint32_t freeIn200 = FreeIn(200);
  auto* p = static_cast<unsigned char*>(heap->AllocDefault(20));
  ASSERT_EQ(PoolOf(p), 24u);
  // Fills all 24 usable bytes although 20 were asked for: ReAlloc has to copy by the old block's
  // size, as the loop after the growth checks.
  for (int i = 0; i < 24; ++i) p[i] = static_cast<unsigned char>(i + 1);
  auto* grown = static_cast<unsigned char*>(heap->ReAlloc(p, 300, 0));
  ASSERT_NE(grown, nullptr);
  EXPECT_EQ(PoolOf(grown), 0u);  // 300 is in the 304 class, which has no pool
  for (int i = 0; i < 24; ++i) ASSERT_EQ(grown[i], i + 1);
  auto* pooled = static_cast<unsigned char*>(heap->ReAlloc(grown, 200, 0));
  EXPECT_EQ(PoolOf(pooled), 0u);  // a general-heap block stays in the general heap
  for (int i = 0; i < 24; ++i) ASSERT_EQ(pooled[i], i + 1);
  heap->Free(pooled, 0);
  auto* q = static_cast<unsigned char*>(heap->AllocDefault(200));
  ASSERT_EQ(PoolOf(q), 200u);
  for (int i = 0; i < 200; ++i) q[i] = static_cast<unsigned char>(i + 1);
  q[12] = 0xEE;
  // Copies the smaller of the two sizes, here 12 bytes. Copying all 200 would run past the 16-byte
  // block that serves the new request.
  auto* shrunk = static_cast<unsigned char*>(heap->ReAlloc(q, 12, 0));
  EXPECT_EQ(PoolOf(shrunk), 16u);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(shrunk[i], i + 1);
  EXPECT_EQ(FreeIn(200), freeIn200);  // the old block went back
  auto* large = static_cast<unsigned char*>(heap->ReAlloc(shrunk, 5000, 0));
  EXPECT_EQ(PoolOf(large), 0u);
  for (int i = 0; i < 12; ++i) ASSERT_EQ(large[i], i + 1);
  heap->Free(large, 0);
  // A failed ReAlloc keeps the pool block.
  void* kept = heap->AllocDefault(64);
  // No heap can supply 2 to the power of 62 bytes, so this takes the failure path. The old block
  // stays valid and is still the caller's to free.
  EXPECT_EQ(heap->ReAlloc(kept, std::size_t{1} << 62, 0), nullptr);
  EXPECT_EQ(PoolOf(kept), 64u);
  heap->Free(kept, 64);
}

TEST_F(FixedPools, ThreadsShareThePools) {
  const auto run = [] {
    std::vector<std::thread> threads;
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        std::vector<void*> mine(512, nullptr);
        for (int i = 0; i < 20000; ++i) {
          // Each visit to a slot toggles it, freeing the block it holds or allocating a new one.
          // The step of 7 shares no factor with 512, so all slots are reached and each thread
          // keeps a changing mix of blocks.
          void*& slot = mine[static_cast<std::size_t>(i * 7 + t) % mine.size()];
          if (slot != nullptr) {
            ::operator delete(slot);
            slot = nullptr;
          } else {
            // Sizes range over the pool classes, classes without a pool and sizes above the
            // largest one: in thread 1, i = 39 gives 507 + 5 = 512 and so a request of 513.
            const std::size_t n = 1 + static_cast<std::size_t>(i * 13 + t * 5) % 520;
            slot = ::operator new(n);
            std::memset(slot, t, n);
          }
        }
        for (void* p : mine) ::operator delete(p);
      });
    }
    for (auto& thread : threads) thread.join();
  };
  // The first run settles what the thread library keeps for later threads.
  run();
  // Plain arrays, filled in a loop of their own, keep the test from allocating while it takes the
  // counts; the comparisons follow once both sets are complete.
  std::uint32_t before[kFixedPoolDefinitionCount];
  for (std::uint32_t i = 0; i < kFixedPoolDefinitionCount; ++i) before[i] = FreeIn(kFixedPoolDefinitions[i].size);
  run();
  std::uint32_t after[kFixedPoolDefinitionCount];
  for (std::uint32_t i = 0; i < kFixedPoolDefinitionCount; ++i) after[i] = FreeIn(kFixedPoolDefinitions[i].size);
  for (std::uint32_t i = 0; i < kFixedPoolDefinitionCount; ++i) {
    EXPECT_EQ(after[i], before[i]) << kFixedPoolDefinitions[i].size;
  }
}

TEST_F(FixedPools, RecreatedWithAnotherTableAndDeletedWithBlocksOut) {
  GlobalHeapAllocator1* mem1 = GlobalHeapAllocator1::GetSingleton_Safe();
  // With pools in place a second creation is refused, so a new table needs DeleteFixedPools first.
  EXPECT_FALSE(GlobalHeapAllocator::CreateFixedPools(kFixedPoolDefinitions, kFixedPoolDefinitionCount));
  GlobalHeapAllocator::DeleteFixedPools();
  ASSERT_EQ(GlobalHeapAllocator::GetFixedPoolCount(), 0u);

  // A table with two pools of one class (the later one serves), pools that
  // span several 16 KiB steps, and a size that is not a multiple of 8.
  const FixedPoolDefinition table[] = {{24, 2}, {24, 3}, {8, 5000}, {20, 10}, {512, 100}, {64, 4000}};
  const std::size_t mem1Before = mem1->GetUsed();
  ASSERT_TRUE(GlobalHeapAllocator::CreateFixedPools(table, 6));
  // The pool region comes from the MEM1 heap. The three largest pools alone need 51200 + 80000 +
  // 256000 = 387200 bytes, the 8-byte blocks counting 16 each for their spacing.
  EXPECT_GT(mem1->GetUsed(), mem1Before + 100 * 512 + 5000 * 16 + 4000 * 64);
  EXPECT_EQ(GlobalHeapAllocator::GetFixedPool(24)->GetNumEntries(), 10u);  // the {20, 10} pool, rounded to 24
  std::vector<void*> blocks;
  blocks.reserve(100);  // a general-heap block, outside the pools under test
  for (std::size_t n : {8u, 64u, 512u, 24u, 64u, 8u}) blocks.push_back(::operator new(n));
  for (void* p : blocks) EXPECT_NE(PoolOf(p), 0u);
  for (void* p : blocks) ::operator delete(p);  // found through the offset lookup
  // Full counts show that each block went back to its own pool, not merely that the frees were
  // accepted.
  EXPECT_EQ(GlobalHeapAllocator::GetFixedPool(8)->GetNumFree(), 5000u);
  EXPECT_EQ(GlobalHeapAllocator::GetFixedPool(64)->GetNumFree(), 4000u);
  EXPECT_EQ(GlobalHeapAllocator::GetFixedPool(512)->GetNumFree(), 100u);
  EXPECT_EQ(GlobalHeapAllocator::GetFixedPool(16), nullptr);

  // Deleted while a block is out: the region stays and the late free is dropped.
  void* late = ::operator new(64);
  ASSERT_EQ(PoolOf(late), 64u);
  GlobalHeapAllocator::DeleteFixedPools();
  // Read after the deletion, so the comparison below covers only the late delete, which must leave
  // the MEM2 heap's used size alone.
  const std::size_t used = Heap()->GetUsed();
  EXPECT_FALSE(Heap()->IsFromAPool(late, nullptr));
  ::operator delete(late);
  EXPECT_EQ(Heap()->GetUsed(), used);

  // Bad tables make no pools.
  const FixedPoolDefinition zero[] = {{0, 10}};
  const FixedPoolDefinition big[] = {{520, 10}};
  EXPECT_FALSE(GlobalHeapAllocator::CreateFixedPools(zero, 1));
  EXPECT_FALSE(GlobalHeapAllocator::CreateFixedPools(big, 1));
  // The table itself is valid and was accepted above; the count of 0 is what makes this call fail.
  EXPECT_FALSE(GlobalHeapAllocator::CreateFixedPools(table, 0));

  // A whole set of pools gives its region back to the MEM1 heap.
  const std::size_t mem1Now = mem1->GetUsed();
  ASSERT_TRUE(GlobalHeapAllocator::CreateFixedPools(table, 6));
  GlobalHeapAllocator::DeleteFixedPools();
  // The starting value already includes the region kept for the late block, so this checks that
  // the second set, deleted with no block out, leaves nothing behind.
  EXPECT_EQ(mem1->GetUsed(), mem1Now);

  // Puts the start-up pools back, since SetUp requires them for any fixture test that runs after
  // this one.
  ASSERT_TRUE(GlobalHeapAllocator::CreateFixedPools(kFixedPoolDefinitions, kFixedPoolDefinitionCount));
}

TEST(GlobalHeapAllocator1, FirstBankHeap) {
  GlobalHeapAllocator1* mem1 = GlobalHeapAllocator1::GetSingleton_Safe();
  ASSERT_NE(mem1, nullptr);
  EXPECT_EQ(GlobalHeapAllocator1::s_globalHeapAllocator, mem1);
  EXPECT_NE(static_cast<void*>(mem1), static_cast<void*>(GlobalHeapAllocator::GetSingleton_Safe()));
  EXPECT_EQ(TULM::Allocator::RVL_HeapBase1(), TULM::Allocator::RVL_HeapBase1());
  EXPECT_EQ(TULM::Allocator::RVL_HeapSize1(), GlobalHeapAllocator1::kCoreSize);
  const std::size_t used = mem1->GetUsed();
  // 20 bytes would be served by the 24 pool through the MEM2 allocator; the MEM1 heap takes them
  // from its own memory, so its used size grows.
  void* p = mem1->Alloc(20, KZ::TagValuePair());  // never a pool block
  EXPECT_FALSE(GlobalHeapAllocator::GetSingleton_Safe()->IsFromAPool(p, nullptr));
  EXPECT_GT(mem1->GetUsed(), used);
  {
    GlobalHeapAllocator::HighAllocPromoter promote(0x3000);
    void* big = mem1->Alloc(0x4000, KZ::TagValuePair());  // MEM1 never promotes
    void* high = mem1->Alloc(0x100, "high", 1);
    // The order of the two addresses means something only in the real heap; the system allocator
    // may place blocks anywhere.
    if (!kSystemMalloc) {
      EXPECT_LT(Addr(big), Addr(high));
    }
    mem1->Free(big, 0);
    mem1->Free(high, 0);
  }
  void* video = GlobalHeapAllocator1::GlobalHeapAllocatorMallocAligned(1000, 128);
  EXPECT_EQ(Addr(video) % 128, 0u);
  GlobalHeapAllocator1::GlobalHeapAllocatorFree(video);
  // After this succeeds p must not be used again; only r is freed, and the used size can then
  // return to its starting value.
  auto* r = static_cast<unsigned char*>(mem1->ReAlloc(p, 4000, 0));
  ASSERT_NE(r, nullptr);
  mem1->Free(r, 0);
  mem1->Free(nullptr, 0);
  EXPECT_EQ(mem1->GetAllocSize(nullptr), 0u);
  EXPECT_EQ(mem1->PhysicalAlloc(10, 0, 0, 0, 0), nullptr);
  EXPECT_EQ(mem1->GetUsed(), used);
  // The singleton's count isn't assumed to start at a given number, so Release is compared with
  // what AddRef returned, and the pair leaves the count unchanged.
  const int refs = mem1->AddRef();
  EXPECT_EQ(mem1->Release(), refs - 1);
}

}  // namespace
