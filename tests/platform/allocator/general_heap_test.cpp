#include "platform/allocator/general_heap.h"

#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/allocator/heap_region.h"

namespace {

using KZ::Allocator::GeneralAllocator;
namespace HeapRegion = KZ::Allocator::HeapRegion;

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// A heap over one caller core from the region, without system growth, so that
// every address and exhaustion is predictable. The core goes back at shutdown.
struct TestHeap {
  explicit TestHeap(std::size_t coreSize, int minAlignment = 8, bool highAllocation = false) : size(coreSize) {
    heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    heap.SetOption(GeneralAllocator::kOptionTrimThreshold, 0x7FFFFFFF);
    heap.SetOption(GeneralAllocator::kOptionMinAlignment, minAlignment);
    if (highAllocation) heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
    core = HeapRegion::Commit(coreSize);
    added = core != nullptr && heap.AddCore(core, coreSize, true, false);
  }

  // Everything was given back when the whole core can be handed out again.
  bool FullyCoalesced() {
    void* all = heap.Malloc(size - 128);
    if (all == nullptr) return false;
    heap.Free(all);
    return true;
  }

  GeneralAllocator heap;
  std::size_t size;
  void* core = nullptr;
  bool added = false;
};

// ---------------------------------------------------------------------------
// Chunk sizes

TEST(GeneralHeap, ChunkSizeIsRequestPlusFourRoundedToEightAtLeastSixteen) {
  struct Case {
    std::size_t request, chunk;
  };
  const Case cases[] = {{0, 16}, {1, 16}, {12, 16}, {13, 24}, {20, 24}, {21, 32},
                        {60, 64}, {68, 72}, {69, 80}, {500, 504}, {508, 512}, {5000, 5008}};
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  for (const Case& c : cases) {
    void* p = t.heap.Malloc(c.request);
    ASSERT_NE(p, nullptr) << c.request;
    EXPECT_EQ(Addr(p) % 8, 0u) << c.request;
    EXPECT_EQ(t.heap.GetBlockSize(p), c.chunk) << c.request;
    EXPECT_EQ(t.heap.GetUsableSize(p), c.chunk - 4) << c.request;
    std::memset(p, 0x5A, t.heap.GetUsableSize(p));  // the whole usable size is the caller's
  }
  EXPECT_EQ(t.heap.GetUsableSize(nullptr), 0u);
  EXPECT_EQ(t.heap.GetBlockSize(nullptr), 0u);
}

TEST(GeneralHeap, SixteenByteModeAlignsEveryPayloadIncludingHighBlocks) {
  TestHeap t(0x40000, 16, true);
  ASSERT_TRUE(t.added);
  std::vector<void*> blocks;
  for (std::size_t n = 0; n < 300; n += 7) {
    for (int flags : {0, GeneralAllocator::kAllocFlagHigh}) {
      void* p = t.heap.Malloc(n, flags);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Addr(p) % 16, 0u) << n << " flags " << flags;
      EXPECT_GE(t.heap.GetUsableSize(p), n);
      EXPECT_EQ(t.heap.GetBlockSize(p) % 8, 0u);
      blocks.push_back(p);
    }
  }
  for (std::size_t i = 0; i < blocks.size(); i += 2) t.heap.Free(blocks[i]);
  for (std::size_t n = 0; n < 300; n += 11) {
    void* p = t.heap.Malloc(n);
    EXPECT_EQ(Addr(p) % 16, 0u) << n;
    blocks.push_back(p);
  }
  void* aligned = t.heap.MallocAligned(40, 64, 0);
  EXPECT_EQ(Addr(aligned) % 64, 0u);
  void* q = t.heap.Malloc(24);
  EXPECT_EQ(Addr(q) % 16, 0u);
  EXPECT_EQ(t.heap.GetBlockSize(t.heap.Malloc(0)), 16u);  // Malloc(0) is still the minimum chunk
}

// ---------------------------------------------------------------------------
// Fast bins, bins and the top

TEST(GeneralHeap, FastBinsServeUpTo68BytesAndNeverAbove) {
  // Two neighbours freed one after the other: fast-bin chunks stay apart and
  // come back last freed first; others merge and the front is handed out.
  struct Case {
    int fastOption;  // -1: default
    std::size_t request;
    bool fast;
    int minAlignment = 8;
  };
  const Case cases[] = {{-1, 0, true},      {-1, 60, true},     {-1, 68, true},   {-1, 69, false},
                        {-1, 100, false},   {0, 20, false},     {80, 84, true},   {80, 85, false},
                        {200, 84, true},    {16, 20, true},     {16, 21, false},  {-1, 60, true, 16},
                        {-1, 61, true, 16}, {80, 76, true, 16}, {80, 77, false, 16}};
  for (const Case& c : cases) {
    TestHeap t(0x10000, c.minAlignment);
    ASSERT_TRUE(t.added);
    if (c.fastOption >= 0) t.heap.SetOption(GeneralAllocator::kOptionMaxFastBinRequestSize, c.fastOption);
    void* x = t.heap.Malloc(c.request);
    void* y = t.heap.Malloc(c.request);
    void* guard = t.heap.Malloc(c.request);
    ASSERT_TRUE(x && y && guard);
    t.heap.Free(x);
    t.heap.Free(y);
    EXPECT_EQ(t.heap.GetUsableSize(y), 0u) << "a freed block has no usable size";
    void* again = t.heap.Malloc(c.request);
    EXPECT_EQ(again, c.fast ? y : x) << "option " << c.fastOption << " request " << c.request << " alignment "
                                     << c.minAlignment;
  }
}

TEST(GeneralHeap, FreeNextToTheTopMergesIntoTheTop) {
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  void* guard = t.heap.Malloc(100);
  void* a = t.heap.Malloc(1000);
  void* b = t.heap.Malloc(3000);
  ASSERT_TRUE(guard && a && b);
  t.heap.Free(b);
  t.heap.Free(a);
  // a and b went back into the top: a larger request starts where a did.
  EXPECT_EQ(t.heap.Malloc(6000), a);
}

TEST(GeneralHeap, SmallBinsAreFirstInFirstOutAndLargeBinsBestFit) {
  TestHeap t(0x40000);
  ASSERT_TRUE(t.added);
  std::vector<void*> small;
  for (int i = 0; i < 4; ++i) {
    small.push_back(t.heap.Malloc(200));
    t.heap.Malloc(16);  // keeps the freed blocks apart
  }
  for (void* p : small) t.heap.Free(p);
  // A large request sorts the unsorted bin; then the small requests are served
  // oldest freed first.
  void* large = t.heap.Malloc(600);
  ASSERT_NE(large, nullptr);
  for (void* p : small) EXPECT_EQ(t.heap.Malloc(200), p);

  void* big1 = t.heap.Malloc(3000);
  t.heap.Malloc(16);
  void* big2 = t.heap.Malloc(2200);
  t.heap.Malloc(16);
  void* big3 = t.heap.Malloc(2600);
  t.heap.Malloc(16);
  t.heap.Free(big1);
  t.heap.Free(big2);
  t.heap.Free(big3);
  t.heap.Malloc(5000);  // files the three into their large bins (none of them fits it)
  // The smallest chunk that fits is taken.
  EXPECT_EQ(t.heap.Malloc(2500), big3);
  EXPECT_EQ(t.heap.Malloc(2100), big2);
}

TEST(GeneralHeap, WholeCoreComesBackAfterEverythingIsFreed) {
  TestHeap t(0x20000);
  ASSERT_TRUE(t.added);
  std::vector<void*> blocks;
  for (std::size_t n = 1; n < 2000; n += 37) blocks.push_back(t.heap.Malloc(n));
  for (std::size_t i = 0; i < blocks.size(); i += 3) t.heap.Free(blocks[i]);
  for (std::size_t i = 1; i < blocks.size(); i += 3) t.heap.Free(blocks[i]);
  for (std::size_t i = 2; i < blocks.size(); i += 3) t.heap.Free(blocks[i]);
  EXPECT_TRUE(t.FullyCoalesced());
  EXPECT_EQ(t.heap.Malloc(t.size), nullptr);
}

// ---------------------------------------------------------------------------
// High and low placement

TEST(GeneralHeap, HighRequestsLandAboveLowOnes) {
  TestHeap t(0x40000, 8, true);
  ASSERT_TRUE(t.added);
  std::vector<void*> low, high;
  for (int i = 0; i < 50; ++i) {
    low.push_back(t.heap.Malloc(100 + i * 13));
    high.push_back(t.heap.Malloc(100 + i * 13, GeneralAllocator::kAllocFlagHigh));
  }
  std::uintptr_t highestLow = 0, lowestHigh = UINTPTR_MAX;
  for (void* p : low) highestLow = std::max(highestLow, Addr(p));
  for (void* p : high) lowestHigh = std::min(lowestHigh, Addr(p));
  EXPECT_LT(highestLow, lowestHigh);
  // High blocks are cut downwards from the end of the top.
  EXPECT_GT(Addr(high[0]), Addr(high[1]));
}

TEST(GeneralHeap, PlacementRetriesOnceInTheOtherHalf) {
  for (int freedHigh = 0; freedHigh < 2; ++freedHigh) {
    TestHeap t(0x10000, 8, true);
    ASSERT_TRUE(t.added);
    std::vector<void*> low, high;
    // Fill the heap from both ends.
    for (;;) {
      void* l = t.heap.Malloc(200, GeneralAllocator::kAllocFlagRetry);
      void* h = t.heap.Malloc(200, GeneralAllocator::kAllocFlagHigh | GeneralAllocator::kAllocFlagRetry);
      if (l != nullptr) low.push_back(l);
      if (h != nullptr) high.push_back(h);
      if (l == nullptr && h == nullptr) break;
    }
    ASSERT_GT(low.size(), 4u);
    ASSERT_GT(high.size(), 4u);
    void* freed = freedHigh ? high[2] : low[2];
    t.heap.Free(freed);
    // Only the other half has room: the retry flag keeps the request there and
    // it fails; without it the request is served from the other half.
    const int other = freedHigh ? 0 : GeneralAllocator::kAllocFlagHigh;
    EXPECT_EQ(t.heap.Malloc(200, other | GeneralAllocator::kAllocFlagRetry), nullptr);
    EXPECT_EQ(t.heap.Malloc(200, other), freed);
  }
}

TEST(GeneralHeap, SecondSystemCoreSwitchesHighPlacementOff) {
  GeneralAllocator heap;
  heap.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x10000);
  heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  void* low = heap.Malloc(100);
  void* high = heap.Malloc(100, GeneralAllocator::kAllocFlagHigh);
  ASSERT_TRUE(low && high);
  EXPECT_GT(Addr(high), Addr(low) + 0x8000);  // at the far end of the 64 KiB core
  void* big = heap.Malloc(0x20000);           // needs a second core from the system
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u + 0x21000u);
  void* a = heap.Malloc(100);
  void* b = heap.Malloc(100, GeneralAllocator::kAllocFlagHigh);
  EXPECT_EQ(Addr(b), Addr(a) + 104);  // no fence any more: high requests are cut like low ones
  heap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 1);
  void* c = heap.Malloc(100);
  void* d = heap.Malloc(100, GeneralAllocator::kAllocFlagHigh);
  EXPECT_EQ(Addr(d), Addr(c) + 104);
}

// ---------------------------------------------------------------------------
// Aligned requests

TEST(GeneralHeap, MallocAlignedAlignsPayloadPlusOffset) {
  struct Case {
    std::size_t alignment, offset, effectiveAlignment, effectiveOffset;
  };
  const Case cases[] = {{8, 0, 8, 0},      {4, 0, 8, 0},     {16, 0, 16, 0},   {32, 0, 32, 0},
                        {48, 0, 64, 0},    {100, 0, 128, 0}, {128, 8, 128, 8}, {64, 12, 64, 16},
                        {4096, 0, 4096, 0}, {10, 0, 16, 0},   {32, 40, 32, 40}};
  TestHeap t(0x80000);
  ASSERT_TRUE(t.added);
  std::vector<void*> keep;
  for (const Case& c : cases) {
    for (std::size_t size : {1u, 24u, 100u, 700u}) {
      void* p = t.heap.MallocAligned(size, c.alignment, c.offset);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ((Addr(p) + c.effectiveOffset) % c.effectiveAlignment, 0u)
          << "alignment " << c.alignment << " offset " << c.offset << " size " << size;
      EXPECT_GE(t.heap.GetUsableSize(p), size);
      EXPECT_LE(t.heap.GetBlockSize(p), ((size + 4 + 7) & ~std::size_t{7}) + 16 + 8);
      std::memset(p, 0x77, size);
      keep.push_back(p);
      t.heap.Malloc(8);  // shifts the next block's start
    }
  }
  // Nothing overlaps: every block still holds its bytes after the others were written.
  for (void* p : keep) EXPECT_EQ(*static_cast<unsigned char*>(p), 0x77);
  for (void* p : keep) t.heap.Free(p);
}

// The rest behind an aligned block is freed into what follows it, the top or
// a free chunk, even when it is small enough for a fast bin: the next block
// starts right behind the aligned one.
TEST(GeneralHeap, RestsOfAnAlignedBlockMergeWithWhatFollows) {
  for (const int minAlignment : {8, 16}) {
    for (std::size_t shift = 0; shift <= 64; shift += 8) {
      SCOPED_TRACE(testing::Message() << "alignment " << minAlignment << " shift " << shift);
      {
        // Cut from the top: the rest goes back into the top.
        TestHeap t(0x10000, minAlignment);
        ASSERT_TRUE(t.added);
        if (shift != 0) t.heap.Malloc(shift);
        void* p = t.heap.MallocAligned(40, 64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(Addr(p) % 64, 0u);
        void* q = t.heap.Malloc(200);
        EXPECT_EQ(Addr(q), Addr(p) + t.heap.GetBlockSize(p));
      }
      {
        // Cut from a free chunk: the rest joins the chunk's remainder.
        TestHeap t(0x10000, minAlignment);
        ASSERT_TRUE(t.added);
        if (shift != 0) t.heap.Malloc(shift);
        void* hole = t.heap.Malloc(300);
        void* guard = t.heap.Malloc(16);
        t.heap.Free(hole);
        void* p = t.heap.MallocAligned(40, 64);
        ASSERT_NE(p, nullptr);
        ASSERT_LT(Addr(p), Addr(guard));
        // What is left of the hole behind the block, as one request.
        const std::size_t left = Addr(guard) - 8 - (Addr(p) - 8 + t.heap.GetBlockSize(p));
        ASSERT_GE(left, 24u);
        void* q = t.heap.Malloc(left - 4);
        EXPECT_EQ(Addr(q), Addr(p) + t.heap.GetBlockSize(p));
      }
    }
  }
}

TEST(GeneralHeap, AlignmentFortyEightActsAsSixtyFour) {
  TestHeap t(0x40000);
  ASSERT_TRUE(t.added);
  int notAlignedTo128 = 0;
  for (int i = 0; i < 64; ++i) {
    void* p = t.heap.MallocAligned(40, 48);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(Addr(p) % 64, 0u);
    notAlignedTo128 += Addr(p) % 128 != 0;
    t.heap.Malloc(i % 5 * 8);
  }
  EXPECT_GT(notAlignedTo128, 0);  // 64, not some larger power of two
}

TEST(GeneralHeap, ExactFitFlagReusesAnAlignedFreeChunk) {
  TestHeap t(0x40000);
  ASSERT_TRUE(t.added);
  void* p = t.heap.MallocAligned(200, 256);
  t.heap.Malloc(16);
  ASSERT_NE(p, nullptr);
  t.heap.Free(p);
  EXPECT_EQ(t.heap.MallocAligned(200, 256, 0, GeneralAllocator::kAllocFlagExactFit), p);
}

// ---------------------------------------------------------------------------
// Realloc and Calloc

TEST(GeneralHeap, ReallocShrinksInPlaceGrowsInPlaceOrMoves) {
  TestHeap t(0x40000);
  ASSERT_TRUE(t.added);
  auto* p = static_cast<unsigned char*>(t.heap.Malloc(1000));
  for (int i = 0; i < 1000; ++i) p[i] = static_cast<unsigned char>(i);
  EXPECT_EQ(t.heap.Realloc(p, 300), p);  // shrink keeps the address
  EXPECT_EQ(t.heap.GetBlockSize(p), 304u);
  EXPECT_EQ(t.heap.Realloc(p, 5000), p);  // grows into the top
  for (int i = 0; i < 300; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i));

  void* next = t.heap.Malloc(2000);
  t.heap.Malloc(16);
  t.heap.Free(next);
  EXPECT_EQ(t.heap.Realloc(p, 6000), p);  // grows into the free next chunk

  void* guard = t.heap.Malloc(16);
  (void)guard;
  auto* moved = static_cast<unsigned char*>(t.heap.Realloc(p, 20000));
  ASSERT_NE(moved, nullptr);
  EXPECT_NE(moved, p);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(moved[i], static_cast<unsigned char>(i));
  EXPECT_EQ(t.heap.GetUsableSize(p), 0u);  // the old block was freed
}

TEST(GeneralHeap, ReallocOfNullIsMallocAndFailureKeepsTheBlock) {
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  void* viaRealloc = t.heap.Realloc(nullptr, 100);
  ASSERT_NE(viaRealloc, nullptr);
  EXPECT_EQ(t.heap.GetBlockSize(viaRealloc), 104u);
  t.heap.Free(viaRealloc);
  EXPECT_EQ(t.heap.Malloc(100), viaRealloc);

  auto* p = static_cast<unsigned char*>(t.heap.Malloc(64));
  std::memset(p, 0x3C, 64);
  t.heap.Malloc(16);
  EXPECT_EQ(t.heap.Realloc(p, 0x20000), nullptr);
  EXPECT_EQ(t.heap.GetUsableSize(p), 68u);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(p[i], 0x3C);
}

TEST(GeneralHeap, CallocZeroFillsReusedMemory) {
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  void* dirty = t.heap.Malloc(400);
  std::memset(dirty, 0xEE, 400);
  t.heap.Malloc(16);
  t.heap.Free(dirty);
  auto* p = static_cast<unsigned char*>(t.heap.Calloc(10, 40));
  ASSERT_EQ(static_cast<void*>(p), dirty);
  for (int i = 0; i < 400; ++i) ASSERT_EQ(p[i], 0) << i;
}

TEST(GeneralHeap, SizesThatDoNotFitTheSizeFieldGiveNull) {
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  const std::size_t huge[] = {SIZE_MAX, SIZE_MAX - 3, std::size_t{1} << 32, 0x80000000u, 0x7FFFFFFDu,
                              GeneralAllocator::kMaxRequestSize + 1};
  void* p = t.heap.Malloc(32);
  for (std::size_t n : huge) {
    EXPECT_EQ(t.heap.Malloc(n), nullptr) << n;
    EXPECT_EQ(t.heap.Realloc(p, n), nullptr) << n;
    EXPECT_EQ(t.heap.MallocAligned(n, 64), nullptr) << n;
  }
  EXPECT_EQ(t.heap.GetUsableSize(p), 36u);  // the failed reallocs kept the block
  EXPECT_EQ(t.heap.Calloc(SIZE_MAX / 2, 4), nullptr);
  EXPECT_EQ(t.heap.Calloc(0x10000, 0x10000), nullptr);  // 4 GiB: wraps to 0 in 32 bits
  EXPECT_EQ(t.heap.Calloc(0x10001, 0x10000), nullptr);
  EXPECT_EQ(t.heap.MallocAligned(GeneralAllocator::kMaxRequestSize - 64, 128), nullptr);
  EXPECT_EQ(t.heap.MallocAligned(16, SIZE_MAX), nullptr);
  EXPECT_EQ(t.heap.MallocAligned(16, std::size_t{1} << 40), nullptr);
  EXPECT_EQ(t.heap.MallocAligned(16, 64, SIZE_MAX - 7), nullptr);
  EXPECT_NE(t.heap.Malloc(100), nullptr);  // the heap is still sound
}

// ---------------------------------------------------------------------------
// Failure callback

struct FailureLog {
  int calls = 0;
  std::size_t size = 0, minSize = 0;
  bool answer = true;
  GeneralAllocator* heap = nullptr;
  void* toFree = nullptr;
  int heldInside = -1;
  bool otherThreadGotMutex = false;
};

bool RecordFailure(GeneralAllocator* heap, std::size_t size, std::size_t minSize, void* context) {
  auto* log = static_cast<FailureLog*>(context);
  ++log->calls;
  log->size = size;
  log->minSize = minSize;
  if (log->toFree != nullptr) {
    OSMutex* mutex = heap->GetMutex();
    log->heldInside = OSGetMutexLockCount(mutex);
    std::thread([&] {
      log->otherThreadGotMutex = OSTryLockMutex(mutex) != FALSE;
      if (log->otherThreadGotMutex) OSUnlockMutex(mutex);
      heap->Free(log->toFree);  // from another thread, into the same heap
    }).join();
    log->toFree = nullptr;
  }
  return log->answer;
}

TEST(GeneralHeap, FailureCallbackIsCalledAtMost255TimesByDefault) {
  struct Case {
    int maxOption;  // -1 default
    bool answer;
    int expectedCalls;
  };
  const Case cases[] = {{-1, true, 255}, {-1, false, 1}, {10, true, 9}, {1, true, 0}};
  for (const Case& c : cases) {
    TestHeap t(0x10000);
    ASSERT_TRUE(t.added);
    FailureLog log;
    log.answer = c.answer;
    t.heap.SetMallocFailureFunction(RecordFailure, &log);
    if (c.maxOption >= 0) t.heap.SetOption(GeneralAllocator::kOptionMaxMallocFailureCount, c.maxOption);
    EXPECT_EQ(t.heap.Malloc(0x20000), nullptr);
    EXPECT_EQ(log.calls, c.expectedCalls) << c.maxOption << " " << c.answer;
    if (log.calls > 0) {
      EXPECT_EQ(log.size, 0x20000u);
      EXPECT_EQ(log.minSize, 0x20000u + 64);
    }
  }
}

TEST(GeneralHeap, FailureCallbackRunsWithTheMutexFullyReleased) {
  TestHeap t(0x10000);
  ASSERT_TRUE(t.added);
  void* big = t.heap.Malloc(0x9000);
  ASSERT_NE(big, nullptr);
  FailureLog log;
  log.toFree = big;
  t.heap.SetMallocFailureFunction(RecordFailure, &log);

  t.heap.Lock(true);  // the caller holds the heap; Malloc takes it a second time
  OSMutex* mutex = t.heap.GetMutex();
  ASSERT_NE(mutex, nullptr);
  void* p = t.heap.Malloc(0x8000);
  EXPECT_EQ(OSGetMutexLockCount(mutex), 1);  // taken again as often as released
  t.heap.Lock(false);

  EXPECT_EQ(p, big);  // served from the memory the callback freed
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.heldInside, 0);
  EXPECT_TRUE(log.otherThreadGotMutex);
  EXPECT_EQ(OSGetMutexLockCount(mutex), 0);
}

TEST(GeneralHeap, WithoutCallbackTheHeapGrowsFromTheSystemAndWithOneItDoesNot) {
  GeneralAllocator grows;
  grows.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x10000);
  void* a = grows.Malloc(0x30000);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(grows.GetCoreBytes(), 0x31000u);  // the needed size rounded up to a page

  GeneralAllocator asks;
  FailureLog log;
  log.answer = false;
  asks.SetMallocFailureFunction(RecordFailure, &log);
  EXPECT_EQ(asks.Malloc(100), nullptr);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(asks.GetCoreBytes(), 0u);

  GeneralAllocator off;
  off.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
  EXPECT_EQ(off.Malloc(100), nullptr);
}

TEST(GeneralHeap, SystemCoreFallsBackToThreeQuartersOfTheAmount) {
  GeneralAllocator heap;  // its bins are committed before the limit is set
  const std::size_t now = HeapRegion::CommittedBytes();
  HeapRegion::SetCommitLimit(now + 0x300000);
  void* p = heap.Malloc(100);  // wants the 4 MiB new core size
  void* q = heap.Malloc(0x3F0000);  // more than three quarters of the limit could hold
  HeapRegion::SetCommitLimit(0);
  EXPECT_NE(p, nullptr);
  EXPECT_EQ(heap.GetCoreBytes(), 0x300000u);
  EXPECT_EQ(q, nullptr);
}

// The fallback keeps asking for three quarters of the last amount for as long
// as that still holds the block.
TEST(GeneralHeap, SystemCoreFallbackRepeatsWhileTheBlockStillFits) {
  struct Case {
    std::size_t limit;    // bytes the region may commit beyond what it holds
    std::size_t request;
    std::size_t core;     // core bytes afterwards; 0: the request failed
  };
  const Case cases[] = {
      {0x240000, 100, 0x240000},       // 4 MiB, 3 MiB, then 2.25 MiB
      {0x1B0000, 100, 0x1B0000},       // ... and 1.6875 MiB
      {0x200000, 0x1F0000, 0},         // 2.25 MiB is refused and 1.6875 MiB no longer holds it
      {0x240000, 0x230000, 0x240000},  // the last that holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.limit << " " << c.request);
    GeneralAllocator heap;
    const std::size_t now = HeapRegion::CommittedBytes();
    HeapRegion::SetCommitLimit(now + c.limit);
    void* p = heap.Malloc(c.request);
    HeapRegion::SetCommitLimit(0);
    EXPECT_EQ(p != nullptr, c.core != 0);
    EXPECT_EQ(heap.GetCoreBytes(), c.core);
  }
}

// ---------------------------------------------------------------------------
// Core blocks and trimming

TEST(GeneralHeap, AddCoreRefusesTinyAndForeignMemory) {
  GeneralAllocator heap;
  heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
  alignas(16) static unsigned char outside[4096];
  EXPECT_FALSE(heap.AddCore(outside, sizeof(outside)));
  void* core = HeapRegion::Commit(4096);
  EXPECT_FALSE(heap.AddCore(core, 63));
  EXPECT_FALSE(heap.AddCore(core, 0));
  EXPECT_EQ(heap.GetCoreBytes(), 0u);
  ASSERT_TRUE(heap.AddCore(core, 4096, true, false));
  void* p = heap.Malloc(1000);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(Addr(p) > Addr(core) && Addr(p) < Addr(core) + 4096);
}

// Caller memory is rounded down to whole pages, then to 16 bytes; less than
// a page leaves nothing to manage.
TEST(GeneralHeap, CallerCoresAreWholePages) {
  struct Case {
    std::size_t size;
    std::size_t core;  // 0: refused
  };
  const Case cases[] = {{0x1000, 0x1000}, {0x1064, 0x1000}, {0x2FF8, 0x2000}, {0xFFF, 0}, {100, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    GeneralAllocator heap;
    heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
    void* memory = HeapRegion::Commit(c.size);
    EXPECT_EQ(heap.AddCore(memory, c.size, false, false), c.core != 0);
    EXPECT_EQ(heap.GetCoreBytes(), c.core);
    heap.Shutdown();
    HeapRegion::Release(memory);
  }
}

TEST(GeneralHeap, CallerCoreBecomesTheTopAndTheOldTopStaysUsable) {
  TestHeap t(0x4000);
  ASSERT_TRUE(t.added);
  ASSERT_NE(t.heap.Malloc(0x3000), nullptr);  // leaves about 4 KiB in the first top
  void* second = HeapRegion::Commit(0x4000);
  ASSERT_TRUE(t.heap.AddCore(second, 0x4000, true, false));
  void* fromNew = t.heap.Malloc(0x3000);  // only the new top is that large
  EXPECT_TRUE(Addr(fromNew) > Addr(second) && Addr(fromNew) < Addr(second) + 0x4000);
  void* fromOld = t.heap.Malloc(0x800);  // the old top went to the bins, which come first
  EXPECT_TRUE(Addr(fromOld) > Addr(t.core) && Addr(fromOld) < Addr(t.core) + 0x4000);
}

TEST(GeneralHeap, FreeCoreBlocksAreGivenBackAndTheFirstIsKept) {
  GeneralAllocator heap;
  heap.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x10000);
  void* small = heap.Malloc(100);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u);
  const std::size_t committed = HeapRegion::CommittedBytes();

  void* big = heap.Malloc(0x50000);
  ASSERT_NE(big, nullptr);
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u + 0x51000u);
  void* keeper = heap.Malloc(0x50000);
  ASSERT_NE(keeper, nullptr);
  heap.Free(big);  // that core is entirely free: given back at once
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u + 0x51000u);
  EXPECT_EQ(HeapRegion::CommittedBytes(), committed + 0x51000u);
  heap.Free(keeper);
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u);
  EXPECT_EQ(HeapRegion::CommittedBytes(), committed);
  EXPECT_EQ(heap.TrimCore(0), 0u);

  // The first core stays for the heap's life and the heap goes on from it.
  heap.Free(small);
  EXPECT_EQ(heap.GetCoreBytes(), 0x10000u);
  EXPECT_NE(heap.Malloc(0x8000), nullptr);
}

TEST(GeneralHeap, TrimCoreGivesBackCoresThatMayBeFreed) {
  struct CoreFreeLog {
    int calls = 0;
    std::size_t size = 0;
  } log;
  const auto freeCore = [](GeneralAllocator*, void* core, std::size_t size, void* context) {
    auto* l = static_cast<CoreFreeLog*>(context);
    ++l->calls;
    l->size = size;
    HeapRegion::Release(core);
  };
  GeneralAllocator heap;
  heap.SetOption(GeneralAllocator::kOptionEnableSystemAlloc, 0);
  void* kept = HeapRegion::Commit(0x2000);
  void* given = HeapRegion::Commit(0x8000);
  ASSERT_TRUE(heap.AddCore(kept, 0x2000, false, false));
  ASSERT_TRUE(heap.AddCore(given, 0x8000, true, true, freeCore, &log));
  void* p = heap.Malloc(0x6000);  // too large for what the kept core holds
  ASSERT_TRUE(Addr(p) > Addr(given) && Addr(p) < Addr(given) + 0x8000);
  EXPECT_EQ(heap.TrimCore(0), 0u);
  heap.Free(p);  // below the trim threshold: nothing is given back yet
  EXPECT_EQ(heap.GetCoreBytes(), 0xA000u);
  EXPECT_EQ(heap.TrimCore(0), 0x8000u);
  EXPECT_EQ(log.calls, 1);
  EXPECT_EQ(log.size, 0x8000u);
  EXPECT_EQ(heap.GetCoreBytes(), 0x2000u);
  // The new top is the free chunk that ends the kept core.
  void* q = heap.Malloc(0x1000);
  EXPECT_TRUE(Addr(q) > Addr(kept) && Addr(q) < Addr(kept) + 0x2000);
  heap.Shutdown();
  HeapRegion::Release(kept);
}

// ---------------------------------------------------------------------------
// Life cycle

struct InitLog {
  std::vector<bool> calls;
};

void RecordInit(GeneralAllocator*, bool initialising, void* context) {
  static_cast<InitLog*>(context)->calls.push_back(initialising);
}

TEST(GeneralHeap, InitCallbacksRunAtInitAndShutdownAndShutdownFreesSystemCores) {
  InitLog log;
  GeneralAllocator::InitCallbackNode node{RecordInit, &log, nullptr};
  GeneralAllocator::mpInitCallbackNode = &node;
  const std::size_t committed = HeapRegion::CommittedBytes();
  {
    GeneralAllocator heap;
    heap.SetOption(GeneralAllocator::kOptionNewCoreSize, 0x10000);
    EXPECT_NE(heap.Malloc(100), nullptr);
    EXPECT_EQ(log.calls, std::vector<bool>{true});
    heap.Shutdown();
    EXPECT_EQ(log.calls, (std::vector<bool>{true, false}));
    EXPECT_EQ(heap.Malloc(100), nullptr);
  }
  GeneralAllocator::mpInitCallbackNode = nullptr;
  EXPECT_EQ(log.calls.size(), 2u);  // the destructor's shutdown found nothing to do
  EXPECT_EQ(HeapRegion::CommittedBytes(), committed);
}

// ---------------------------------------------------------------------------
// Random use against a record of what each block holds

struct Block {
  unsigned char* p;
  std::size_t size;
  unsigned char fill;
};

bool Intact(const Block& b) {
  for (std::size_t i = 0; i < b.size; ++i) {
    if (b.p[i] != b.fill) return false;
  }
  return true;
}

void RandomUse(GeneralAllocator& heap, unsigned seed, int steps, std::size_t minAlignment, bool* ok) {
  std::mt19937 rng(seed);
  std::vector<Block> live;
  *ok = true;
  const auto check = [&](bool condition) {
    if (!condition) *ok = false;
    return condition;
  };
  const auto pickSize = [&]() -> std::size_t {
    const unsigned r = rng() % 100;
    if (r < 60) return rng() % 96;
    if (r < 90) return rng() % 1200;
    if (r < 98) return rng() % 20000;
    return rng() % 150000;
  };
  for (int step = 0; step < steps && *ok; ++step) {
    const unsigned op = rng() % 100;
    if (op < 45 || live.empty()) {
      const std::size_t size = pickSize();
      const int flags = (rng() & 1) ? GeneralAllocator::kAllocFlagHigh : 0;
      unsigned char* p;
      std::size_t alignment = minAlignment, offset = 0;
      if (op < 8) {
        alignment = std::size_t{16} << (rng() % 5);
        offset = (rng() % 3) * 8;
        p = static_cast<unsigned char*>(heap.MallocAligned(size, alignment, offset, flags));
      } else if (op < 12) {
        p = static_cast<unsigned char*>(heap.Calloc(1 + size / 16, 16, flags));
        if (p != nullptr) {
          for (std::size_t i = 0; i < size; ++i) check(p[i] == 0);
        }
      } else {
        p = static_cast<unsigned char*>(heap.Malloc(size, flags));
      }
      if (p == nullptr) continue;
      check((reinterpret_cast<std::uintptr_t>(p) + offset) % alignment == 0);
      check(heap.GetUsableSize(p) >= size);
      const auto fill = static_cast<unsigned char>(rng());
      std::memset(p, fill, size);
      live.push_back({p, size, fill});
    } else if (op < 85) {
      const std::size_t i = rng() % live.size();
      check(Intact(live[i]));
      heap.Free(live[i].p);
      live[i] = live.back();
      live.pop_back();
    } else {
      Block& b = live[rng() % live.size()];
      const std::size_t size = pickSize();
      auto* q = static_cast<unsigned char*>(heap.Realloc(b.p, size));
      if (q == nullptr) {
        check(Intact(b));
        continue;
      }
      const std::size_t kept = std::min(size, b.size);
      for (std::size_t i = 0; i < kept; ++i) check(q[i] == b.fill);
      // In place keeps the address (an aligned block may sit at any multiple of 8).
      check(q == b.p || reinterpret_cast<std::uintptr_t>(q) % minAlignment == 0);
      std::memset(q, b.fill, size);
      b.p = q;
      b.size = size;
    }
    if (step % 1024 == 0) {
      for (const Block& b : live) check(Intact(b));
    }
  }
  for (const Block& b : live) {
    check(Intact(b));
    heap.Free(b.p);
  }
}

struct RandomCase {
  int minAlignment;
  bool highAllocation;
  int fastBinRequest;
  unsigned seed;
};

class GeneralHeapRandom : public ::testing::TestWithParam<RandomCase> {};

TEST_P(GeneralHeapRandom, BlocksNeverOverlapAndEverythingCoalescesBack) {
  const RandomCase& c = GetParam();
  TestHeap t(0x1000000, c.minAlignment, c.highAllocation);
  ASSERT_TRUE(t.added);
  t.heap.SetOption(GeneralAllocator::kOptionMaxFastBinRequestSize, c.fastBinRequest);
  bool ok = false;
  RandomUse(t.heap, c.seed, 30000, static_cast<std::size_t>(c.minAlignment), &ok);
  EXPECT_TRUE(ok);
  EXPECT_TRUE(t.FullyCoalesced());
}

INSTANTIATE_TEST_SUITE_P(Configurations, GeneralHeapRandom,
                         ::testing::Values(RandomCase{8, false, 64, 1}, RandomCase{8, true, 64, 2},
                                           RandomCase{16, true, 64, 3}, RandomCase{16, false, 80, 4},
                                           RandomCase{8, true, 0, 5}));

TEST(GeneralHeap, ThreadsShareOneHeap) {
  TestHeap t(0x2000000, 16, true);
  ASSERT_TRUE(t.added);
  bool ok[4] = {};
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] { RandomUse(t.heap, 100 + i, 15000, 16, &ok[i]); });
  }
  for (auto& thread : threads) thread.join();
  for (bool b : ok) EXPECT_TRUE(b);
  EXPECT_TRUE(t.FullyCoalesced());
}

TEST(GeneralHeap, ThreadSafetyCanBeSwitchedOff) {
  TestHeap t(0x10000);
  ASSERT_NE(t.heap.GetMutex(), nullptr);  // on by default
  t.heap.SetOption(GeneralAllocator::kOptionEnableThreadSafety, 0);
  EXPECT_EQ(t.heap.GetMutex(), nullptr);
  EXPECT_NE(t.heap.Malloc(10), nullptr);
  t.heap.SetOption(GeneralAllocator::kOptionEnableThreadSafety, 1);
  EXPECT_NE(t.heap.GetMutex(), nullptr);
}

}  // namespace
