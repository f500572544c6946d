// Free lists: entry geometry, blocks, the bitmap, walks that free, and the
// disabled mode.
#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "engine/core/free_list.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

constexpr unsigned kHint = 0x40099;

std::size_t Blocks(ZwFreeList* fl) {
  std::size_t n = 0;
  for (ZwLLLink* l = fl->blockList.link.next; l != &fl->blockList.link; l = l->next) ++n;
  return n;
}

std::size_t LiveWithHint(unsigned hint) {
  // Blocks of a list come from zwmalloc with the list's hint.
  std::size_t n = 0;
  for (const MemoryEvent& e : Memory().events) n += (e.kind == MemoryEvent::kMalloc && e.hint == hint);
  return n;
}

class FreeListTest : public EngineInitTest {};

TEST_F(FreeListTest, EntrySizeRoundsToTheAlignment) {
  struct Case {
    std::int32_t entry;
    std::int32_t alignment;
    std::uint32_t entrySize;
    std::uint32_t alignmentOut;
  };
  const Case cases[] = {
      {36, 32, 64, 32},
      {36, 0, 64, 32},  // alignment 0 becomes 32
      {36, 4, 48, 16},  // host entries are aligned to at least 16
      {16, 16, 16, 16},
      {33, 64, 64, 64},
  };
  for (const Case& c : cases) {
    ZwFreeList* fl = ZwFreeListCreate(c.entry, 10, c.alignment, kHint);
    ASSERT_NE(nullptr, fl);
    EXPECT_EQ(c.entrySize, fl->entrySize) << c.entry << "/" << c.alignment;
    EXPECT_EQ(c.alignmentOut, fl->alignment);
    EXPECT_EQ(2u, fl->heapSize);
    EXPECT_EQ(0u, Blocks(fl));
    void* e = ZwFreeListAlloc(fl, kHint);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(e) % c.alignmentOut);
    ZwFreeListDestroy(fl);
  }
}

TEST_F(FreeListTest, EntriesFillABlockThenANewBlockComesAtTheHead) {
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(24, 8, 16, 1, nullptr, kHint);
  ASSERT_NE(nullptr, fl);
  ASSERT_EQ(1u, Blocks(fl));
  ZwLLLink* firstBlock = fl->blockList.link.next;
  std::vector<std::uint8_t*> entries;
  for (int i = 0; i < 8; ++i) entries.push_back(static_cast<std::uint8_t*>(ZwFreeListAlloc(fl, kHint)));
  // In bitmap order, one entry size apart, inside the block.
  std::uint8_t* first = _zwFreeListBlockFirstEntry(fl, firstBlock);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(first + i * 32, entries[i]);
  EXPECT_EQ(0xFF, reinterpret_cast<std::uint8_t*>(firstBlock)[sizeof(ZwLLLink)]);
  EXPECT_EQ(1u, Blocks(fl));

  void* ninth = ZwFreeListAlloc(fl, kHint);
  ASSERT_EQ(2u, Blocks(fl));
  ZwLLLink* secondBlock = fl->blockList.link.next;
  EXPECT_NE(firstBlock, secondBlock);
  EXPECT_EQ(_zwFreeListBlockFirstEntry(fl, secondBlock), ninth);

  // Freeing every entry of the first block releases that block.
  for (std::uint8_t* e : entries) EXPECT_EQ(fl, ZwFreeListFree(fl, e));
  EXPECT_EQ(1u, Blocks(fl));
  EXPECT_EQ(secondBlock, fl->blockList.link.next);
  EXPECT_EQ(0u, Memory().live.count(firstBlock));
  ZwFreeListFree(fl, ninth);
  EXPECT_EQ(0u, Blocks(fl));
  ZwFreeListDestroy(fl);
}

TEST_F(FreeListTest, FreedEntryIsTheNextOneHandedOut) {
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(16, 20, 16, 1, nullptr, kHint);
  std::vector<void*> entries;
  for (int i = 0; i < 12; ++i) entries.push_back(ZwFreeListAlloc(fl, kHint));  // spills into the second byte
  ZwFreeListFree(fl, entries[9]);
  ZwFreeListFree(fl, entries[3]);
  EXPECT_EQ(entries[3], ZwFreeListAlloc(fl, kHint));  // lowest clear bit first
  EXPECT_EQ(entries[9], ZwFreeListAlloc(fl, kHint));
  ZwFreeListDestroy(fl);
}

TEST_F(FreeListTest, AddressesOutsideEveryBlockAreRefused) {
  // 128 entries of 16 bytes: the bitmap is 16 bytes, so the entries start
  // right after it and the block's entry range ends exactly at first + 128 x 16.
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(16, 128, 16, 1, nullptr, kHint);
  ZwLLLink* block = fl->blockList.link.next;
  auto* first = static_cast<std::uint8_t*>(ZwFreeListAlloc(fl, kHint));
  ASSERT_EQ(reinterpret_cast<std::uint8_t*>(block) + sizeof(ZwLLLink) + fl->heapSize, first);
  std::memset(first, 0xAB, 16);
  std::uint8_t* bitmap = reinterpret_cast<std::uint8_t*>(block) + sizeof(ZwLLLink);

  EXPECT_EQ(nullptr, ZwFreeListFree(fl, first + 128 * 16));  // one past the last entry
  EXPECT_EQ(nullptr, ZwFreeListFree(fl, first - 1));
  EXPECT_EQ(0x80, bitmap[0]);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(0xAB, first[i]);  // the bitmap did not run into entry 0
  ZwFreeListDestroy(fl);
}

struct Walk {
  ZwFreeList* list;
  std::vector<void*> seen;
  bool release;
};

void Visit(void* entry, void* data) {
  auto* w = static_cast<Walk*>(data);
  w->seen.push_back(entry);
  if (w->release) ZwFreeListFree(w->list, entry);
}

TEST_F(FreeListTest, ForAllUsedToleratesFreesInsideTheCallback) {
  ZwFreeList* fl = ZwFreeListCreate(32, 4, 16, kHint);
  std::vector<void*> entries;
  for (int i = 0; i < 10; ++i) entries.push_back(ZwFreeListAlloc(fl, kHint));  // three blocks
  ZwFreeListFree(fl, entries[1]);
  ASSERT_EQ(3u, Blocks(fl));

  Walk look{fl, {}, false};
  EXPECT_EQ(fl, ZwFreeListForAllUsed(fl, &Visit, &look));
  EXPECT_EQ(9u, look.seen.size());

  // Releasing each entry as it is visited empties (and frees) every block
  // without disturbing the walk.
  Walk release{fl, {}, true};
  EXPECT_EQ(fl, ZwFreeListForAllUsed(fl, &Visit, &release));
  EXPECT_EQ(std::set<void*>(look.seen.begin(), look.seen.end()),
            std::set<void*>(release.seen.begin(), release.seen.end()));
  EXPECT_EQ(9u, release.seen.size());
  EXPECT_EQ(0u, Blocks(fl));
  // The walk's scratch bitmaps were allocated with their own hint and freed.
  EXPECT_FALSE(SizesWithHint(zwMEMHINT_SCRATCH).empty());
  ZwFreeListDestroy(fl);
}

TEST_F(FreeListTest, AllocationFailuresReturnNull) {
  ZwFreeList* fl = ZwFreeListCreate(32, 4, 16, kHint);
  Memory().failHint = kHint;
  EXPECT_EQ(nullptr, ZwFreeListAlloc(fl, kHint));
  EXPECT_EQ(nullptr, ZwFreeListCreateAndPreallocateSpace(32, 4, 16, 2, nullptr, kHint));
  Memory().failHint = zwMEMHINT_SCRATCH;
  ZwFreeListAlloc(fl, 0x40098);
  Walk w{fl, {}, false};
  EXPECT_EQ(nullptr, ZwFreeListForAllUsed(fl, &Visit, &w));
  Memory().failHint = 0;
  ZwFreeListDestroy(fl);
}

TEST_F(FreeListTest, RecordsComeFromTheMasterListOrTheCallersStorage) {
  ZwFreeList own;
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(8, 4, 16, 0, &own, kHint);
  EXPECT_EQ(&own, fl);
  EXPECT_EQ(zwFREELISTFLAG_STATIC | zwFREELISTFLAG_FREEBLOCKS, fl->flags);
  ZwFreeList* other = ZwFreeListCreate(8, 4, 16, kHint);
  EXPECT_EQ(zwFREELISTFLAG_FREEBLOCKS, other->flags);
  // The master list keeps records in 16-record blocks of its own hint.
  EXPECT_EQ(0u, LiveWithHint(kHint));
  EXPECT_EQ(1, ZwFreeListDestroy(fl));
  EXPECT_EQ(1, ZwFreeListDestroy(other));
}

TEST_F(FreeListTest, ListsLeftOpenAreDestroyedAtTerm) {
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(64, 16, 32, 3, nullptr, kHint);
  ASSERT_NE(nullptr, fl);
  ZwFreeListAlloc(fl, kHint);
  // TearDown's term checks that nothing is left.
}

class DisabledFreeListTest : public EngineInitTest {
 protected:
  std::uint32_t InitFlags() const override { return zwENGINEINITFREELISTS_DISABLED; }
};

TEST_F(DisabledFreeListTest, CreationAllocatesNoBlockAndEntriesComeOneByOne) {
  ZwFreeList* fl = ZwFreeListCreateAndPreallocateSpace(40, 64, 16, 4, nullptr, kHint);
  ASSERT_NE(nullptr, fl);
  EXPECT_EQ(0u, Blocks(fl));
  EXPECT_TRUE(SizesWithHint(kHint).empty());
  void* a = ZwFreeListAlloc(fl, kHint);
  void* b = ZwFreeListAlloc(fl, kHint);
  EXPECT_EQ((std::vector<std::size_t>{48, 48}), SizesWithHint(kHint));
  EXPECT_EQ(1u, Memory().live.count(a));
  ZwFreeListFree(fl, a);
  ZwFreeListFree(fl, b);
  EXPECT_EQ(0u, Memory().live.count(a));
  ZwFreeListDestroy(fl);
}

}  // namespace
}  // namespace enginetest
