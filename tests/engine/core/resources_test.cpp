// The resources arena: first-fit heap, resource entries, eviction and purge.
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/resources.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Heap over a local 32-byte aligned buffer: the first header sits 32 bytes
// in, and the usable size is the buffer size minus 64.
struct LocalArena {
  alignas(32) std::uint8_t bytes[2048];
  ZwResHeap* heap() { return reinterpret_cast<ZwResHeap*>(bytes); }
};

// The header sits directly in front of the data, so one header is stepped back from the data
// pointer. It suits only pointers that _zwResHeapAlloc returned, never null.
ZwResHeapHeader* HeaderOf(void* data) { return static_cast<ZwResHeapHeader*>(data) - 1; }

TEST(ResHeapTest, TooSmallArenaIsRefused) {
  LocalArena a;
  // 64 bytes go to overhead: 95 leaves 31, one short of the smallest block, while 96 leaves
  // exactly 32.
  EXPECT_EQ(0, _zwResHeapInit(a.bytes, 95));
  ASSERT_EQ(1, _zwResHeapInit(a.bytes, 96));
  EXPECT_EQ(32u, a.heap()->first->size);
}

TEST(ResHeapTest, BlocksSplitOnlyWhenMoreThan64BytesAreLeft) {
  LocalArena a;
  ASSERT_EQ(1, _zwResHeapInit(a.bytes, 224));  // one free block of 160 bytes
  ASSERT_EQ(160u, a.heap()->first->size);

  // 64 bytes more than the request: not split.
  void* p = _zwResHeapAlloc(a.bytes, 96);
  ASSERT_NE(nullptr, p);
  // 160 - 96 leaves 64, which is not more than 64, so the block keeps its full 160 bytes and no
  // free block remains. That is why even a one-byte request fails below.
  EXPECT_EQ(160u, HeaderOf(p)->size);
  EXPECT_EQ(nullptr, a.heap()->lowestFree);
  EXPECT_EQ(nullptr, _zwResHeapAlloc(a.bytes, 1));
  _zwResHeapFree(p);
  EXPECT_EQ(a.heap()->first, a.heap()->lowestFree);

  // 96 bytes more: split into the request and a free 64-byte block after it.
  p = _zwResHeapAlloc(a.bytes, 64);
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(64u, HeaderOf(p)->size);
  ZwResHeapHeader* rest = HeaderOf(p)->next;
  ASSERT_NE(nullptr, rest);
  // Of the 96 bytes left over, 32 become the new block's header and 64 its usable space.
  EXPECT_EQ(64u, rest->size);
  EXPECT_EQ(rest, a.heap()->lowestFree);
  EXPECT_EQ(static_cast<std::uint8_t*>(p) + 64, reinterpret_cast<std::uint8_t*>(rest));
  void* q = _zwResHeapAlloc(a.bytes, 50);  // rounds to 64, fits the rest exactly
  EXPECT_EQ(rest + 1, q);
}

TEST(ResHeapTest, FreeingBetweenTwoFreeBlocksMergesAllThree) {
  LocalArena a;
  ASSERT_EQ(1, _zwResHeapInit(a.bytes, sizeof a.bytes));
  // Sizes round up to a multiple of 32, so 100 becomes 128.
  void* p1 = _zwResHeapAlloc(a.bytes, 100);  // 128
  void* p2 = _zwResHeapAlloc(a.bytes, 32);
  void* p3 = _zwResHeapAlloc(a.bytes, 64);
  // Keeps p3 apart from the free tail of the arena. Without it, freeing p3 would merge with the
  // tail and the size checked below would be different.
  void* guard = _zwResHeapAlloc(a.bytes, 32);
  ASSERT_NE(nullptr, guard);
  // The higher block is freed first, so freeing p1 has to move lowestFree down. p2 then has a free
  // neighbour on both sides.
  _zwResHeapFree(p3);
  _zwResHeapFree(p1);
  EXPECT_EQ(HeaderOf(p1), a.heap()->lowestFree);
  _zwResHeapFree(p2);
  ZwResHeapHeader* merged = HeaderOf(p1);
  // The headers of p2 and p3 turn into usable space, while p1's header stays in use: 128 + 32 + 32
  // + 32 + 64 = 288.
  EXPECT_EQ(128u + 32 + 32 + 32 + 64, merged->size);
  EXPECT_EQ(HeaderOf(guard), merged->next);
  EXPECT_EQ(merged, HeaderOf(guard)->prev);
  // The merged space serves one request of its whole size, first fit.
  EXPECT_EQ(p1, _zwResHeapAlloc(a.bytes, 288));
}

struct Notified {
  std::vector<std::string> order;
};

// The notify callback receives just the entry, so the record lives in a function-local static. It
// outlasts a test, hence the clearing in SetUp.
Notified& Log() {
  static Notified n;
  return n;
}

// The owner is read as a C string, so an entry using this callback needs a non-null owner. Tests
// that pass a null owner also pass a null callback.
void Notify(ZwResEntry* entry) { Log().order.push_back(static_cast<const char*>(entry->owner)); }

class ResourcesTest : public EngineStartedTest {
 protected:
  // Room for exactly three entries of kData bytes.
  std::uint32_t ArenaSize() const override { return 64 + 3 * (32 + kBlock); }
  // Entry record and data together fill 64 bytes, a multiple of 32, so the heap adds no rounding.
  static constexpr std::int32_t kData = 64 - static_cast<std::int32_t>(sizeof(ZwResEntry));
  // The arena starts as one block of 288 bytes. Two entries split it to 192 and then 96; the third
  // finds 32 bytes left over, too few to split, and takes the whole 96.
  static constexpr std::uint32_t kBlock = 64;

  ZwResEntry* Alloc(const char* name, ZwResEntry** ref = nullptr) {
    return ZwResourcesAllocateResEntry(const_cast<char*>(name), ref, kData, &Notify);
  }

  void SetUp() override {
    EngineStartedTest::SetUp();
    Log().order.clear();
  }
};

TEST_F(ResourcesTest, EntriesCarryTheirOwnerAndAreFreedWithNotice) {
  ZwResourcesGlobals* g = _zwResourcesGetGlobals();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(ArenaSize(), g->arenaSize);
  ZwResEntry* ref = nullptr;
  ZwResEntry* e = Alloc("a", &ref);
  ASSERT_NE(nullptr, e);
  EXPECT_EQ(e, ref);
  EXPECT_EQ(kData, e->size);
  // liveBytes counts the requested data bytes, without the entry record or the heap header.
  EXPECT_EQ(static_cast<std::uint32_t>(kData), g->liveBytes);
  EXPECT_EQ(&e->link, g->frameEntries->link.next);
  std::memset(ZwResEntryGetData(e), 0x5A, kData);
  EXPECT_EQ(1, ZwResourcesFreeResEntry(e));
  EXPECT_EQ(nullptr, ref);
  EXPECT_EQ(0u, g->liveBytes);
  EXPECT_EQ(std::vector<std::string>{"a"}, Log().order);
}

TEST_F(ResourcesTest, FullArenaEvictsEarlierFramesOldestFirstThenTheCurrentFrame) {
  ZwResourcesGlobals* g = _zwResourcesGetGlobals();
  ZwResEntry *ra = nullptr, *rb = nullptr, *rc = nullptr;
  Alloc("a", &ra);
  Alloc("b", &rb);
  _zwResourcesPurge();  // a and b belong to an earlier frame now
  Alloc("c", &rc);
  ASSERT_TRUE(ra && rb && rc);

  // The arena is full: the oldest entry of earlier frames goes first.
  Alloc("d");
  EXPECT_EQ(std::vector<std::string>{"a"}, Log().order);
  EXPECT_EQ(nullptr, ra);
  Alloc("e");
  EXPECT_EQ((std::vector<std::string>{"a", "b"}), Log().order);
  // Evicting a and b from earlier frames does not add to this count.
  EXPECT_EQ(0u, g->evictedThisFrame);

  // Only the current frame is left: its oldest entry goes, and is counted.
  Alloc("f");
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}), Log().order);
  EXPECT_EQ(static_cast<std::uint32_t>(kData), g->evictedThisFrame);
  EXPECT_EQ(nullptr, rc);
  _zwResourcesPurge();
  EXPECT_EQ(0u, g->evictedThisFrame);
}

TEST_F(ResourcesTest, PurgePutsTheFrameInFrontOfOlderEntries) {
  ZwResourcesGlobals* g = _zwResourcesGetGlobals();
  ZwResEntry* a = Alloc("a");
  _zwResourcesPurge();
  ZwResEntry* b = Alloc("b");
  // Purging exchanges the two list heads and appends the former older entries behind the frame's
  // own. The head that held b must therefore turn up as olderEntries.
  ZwLinkList* frameBefore = g->frameEntries;
  _zwResourcesPurge();
  EXPECT_TRUE(ZwLinkListEmpty(g->frameEntries));
  EXPECT_EQ(frameBefore, g->olderEntries);
  // Most recent frame first: b, then a.
  EXPECT_EQ(&b->link, g->olderEntries->link.next);
  EXPECT_EQ(&a->link, g->olderEntries->link.prev);
}

TEST_F(ResourcesTest, RequestLargerThanTheArenaFailsAfterEmptyingIt) {
  // A non-null start value shows that the failing call itself clears the reference.
  ZwResEntry* ref = reinterpret_cast<ZwResEntry*>(0x1);
  Alloc("a");
  EXPECT_EQ(nullptr, ZwResourcesAllocateResEntry(nullptr, &ref, 4096, nullptr));
  EXPECT_EQ(nullptr, ref);
  EXPECT_EQ(std::vector<std::string>{"a"}, Log().order);
  const ZwErrorRecord e = CurrentError();
  EXPECT_EQ(1, e.pluginValue);
  EXPECT_EQ(E_ZW_RESOURCESEXHAUSTED, e.code);
}

TEST_F(ResourcesTest, EmptyArenaFreesEveryEntry) {
  ZwResEntry *ra = nullptr, *rb = nullptr;
  Alloc("a", &ra);
  _zwResourcesPurge();
  Alloc("b", &rb);
  EXPECT_EQ(1, ZwResourcesEmptyArena());
  EXPECT_EQ(nullptr, ra);
  EXPECT_EQ(nullptr, rb);
  EXPECT_EQ(2u, Log().order.size());
  EXPECT_EQ(0u, _zwResourcesGetGlobals()->liveBytes);
  // The whole arena is one free block again.
  EXPECT_NE(nullptr, ZwResourcesAllocateResEntry(nullptr, nullptr, 3 * 96 - 48, nullptr));
}

TEST_F(ResourcesTest, ArenaIsNeverAllocatedAfterStart) {
  // Twenty requests in an arena for three entries force evictions. An unchanged event count shows
  // that the space is reused from the arena.
  const std::size_t mallocs = Memory().events.size();
  for (int i = 0; i < 20; ++i) {
    Alloc("x");
    if (i % 3 == 0) _zwResourcesPurge();
  }
  EXPECT_EQ(mallocs, Memory().events.size());
}

class ResourcesArenaFailureTest : public EngineInitTest {
 protected:
  std::uint32_t ArenaSize() const override { return 1 << 16; }
};

TEST_F(ResourcesArenaFailureTest, ArenaAllocationFailureFailsTheStart) {
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  Memory().failHint = zwMEMHINT_RESOURCESARENA;
  EXPECT_EQ(0, ZwEngineStart());
  Memory().failHint = 0;
  EXPECT_EQ(nullptr, _zwResourcesGetGlobals());
  // A failed start leaves the engine open, so it can be started again without another
  // ZwEngineOpen.
  EXPECT_EQ(1, ZwEngineStart());
  ASSERT_NE(nullptr, _zwResourcesGetGlobals());
  EXPECT_NE(nullptr, _zwResourcesGetGlobals()->arena);
}

TEST_F(ResourcesArenaFailureTest, WithoutAnArenaEveryRequestFails) {
  // The fixture has already initialised the engine with an arena size, so it is shut down and
  // initialised anew with zeros. The start then succeeds with globals but a null arena.
  ZwEngineTerm();
  ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
  int display = 0;
  ZwEngineOpenParams params{&display};
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_EQ(1, ZwEngineStart());
  EXPECT_EQ(nullptr, _zwResourcesGetGlobals()->arena);
  EXPECT_EQ(nullptr, ZwResourcesAllocateResEntry(nullptr, nullptr, 8, nullptr));
  EXPECT_EQ(E_ZW_RESOURCESEXHAUSTED, CurrentError().code);
}

}  // namespace
}  // namespace enginetest
