/*
 * Checks the heap's block reports in both forms: captured ones, whose entries are listed up front,
 * and live ones, which walk the heap as they are read. Most tests lay out a few blocks of known
 * size, take a report through Captured or Live, and compare the resulting Entry lists with
 * addresses and sizes worked out by hand. A report runs in a fixed order: ReportBegin or
 * TakeSnapshot, ReportNext until it returns null, then ReportEnd or FreeSnapshot. A snapshot may
 * itself occupy a block of the heap under test, so several tests place it in caller memory or
 * check that its block stays hidden.
 */
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "platform/allocator/heap_report.h"
#include "heap_report_support.h"

namespace {

using namespace heap_report_test;
using KZ::Allocator::BlockInfo;
using KZ::Allocator::Snapshot;
namespace A = KZ::Allocator;

// Ordinary chunks without core or internal entries, so a snapshot's own heap block stays out of
// lists taken with this mask.
constexpr int kChunks = A::kBlockTypeAllocated | A::kBlockTypeFree;

// A value copy of one reported block. The defaulted comparison lets whole reports be checked
// against each other, order included.
struct Entry {
  const void* data;
  std::uint32_t dataSize;
  std::uint32_t blockSize;
  int type;
  bool operator==(const Entry&) const = default;
};

// Drains the snapshot from its present position and does not rewind it, so a second call continues
// where this one stopped. The flags narrow what the snapshot already selected: a snapshot begun
// for allocated blocks yields nothing else even with the default mask here.
std::vector<Entry> Collect(GeneralAllocator& heap, Snapshot* snapshot, int flags = A::kBlockTypeAll) {
  std::vector<Entry> entries;
  while (const BlockInfo* info = heap.ReportNext(snapshot, flags)) {
    // Copied field by field because callers go on using the entries after the snapshot has been
    // ended or freed.
    entries.push_back({info->mpData, info->mnDataSize, info->mnBlockSize, info->mBlockType});
    if (entries.size() > 100000) break;  // a walk that never ends
  }
  return entries;
}

// Passes no buffer, so the snapshot is allocated from the heap being listed and released again by
// ReportEnd.
std::vector<Entry> Captured(GeneralAllocator& heap, int flags) {
  Snapshot* snapshot = heap.ReportBegin(nullptr, flags, true);
  // EXPECT rather than ASSERT, which cannot be used in a function that returns a value. On a null
  // snapshot the calls below still run and yield an empty list.
  EXPECT_NE(snapshot, nullptr);
  std::vector<Entry> entries = Collect(heap, snapshot);
  heap.ReportEnd(snapshot);
  return entries;
}

// Keeps the snapshot in a stack buffer, so listing the heap does not change it. The pointer check
// confirms that the buffer was really used.
std::vector<Entry> Live(GeneralAllocator& heap, int flags) {
  alignas(Snapshot) unsigned char buffer[A::kLiveSnapshotSize];
  Snapshot* snapshot = heap.ReportBegin(nullptr, flags, false, buffer, sizeof buffer);
  EXPECT_EQ(static_cast<void*>(snapshot), static_cast<void*>(buffer));
  std::vector<Entry> entries = Collect(heap, snapshot);
  heap.ReportEnd(snapshot);
  return entries;
}

const char* Byte(const void* p, std::ptrdiff_t offset) { return static_cast<const char*>(p) + offset; }

// a, b, c, d allocated in a row; b freed into the unsorted bin.
struct Laid {
  // Each chunk is the request plus a 4-byte size word, rounded up to 8: 200 + 4 = 204 gives 208,
  // and 40 + 4 = 44 gives 48. The order matters: b is freed between the in-use a and c, so it
  // cannot merge and remains a separate 208-byte free chunk.
  explicit Laid(ReportHeap& t) {
    a = t.heap.Malloc(100);  // chunk 104
    b = t.heap.Malloc(200);  // chunk 208
    c = t.heap.Malloc(300);  // chunk 304
    d = t.heap.Malloc(40);   // chunk 48
    t.heap.Free(b);
  }
  void* a;
  void* b;
  void* c;
  void* d;
};

// ---------------------------------------------------------------------------
// Captured reports

TEST(HeapReport, CapturedReportGivesTheCoreThenEveryChunkInAddressOrder) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  const std::vector<Entry> entries = Captured(t.heap, A::kBlockTypeCore | kChunks);
  ASSERT_EQ(entries.size(), 6u);  // core, a, b, c, d, (the snapshot's own block, internal), top
  EXPECT_EQ(entries[0].type, A::kBlockTypeCore);
  EXPECT_EQ(entries[0].blockSize, 0x10000u);
  EXPECT_EQ(entries[0].data, t.core);
  EXPECT_EQ(entries[1], (Entry{l.a, 100, 104, A::kBlockTypeAllocated}));
  // A free chunk keeps two bin links in its first 8 payload bytes, so its data starts 8 bytes past
  // the old pointer. Counted from the chunk's start that is 16 bytes, which leaves 208 - 16 = 192.
  EXPECT_EQ(entries[2], (Entry{Byte(l.b, 8), 208 - 16, 208, A::kBlockTypeFree}));
  EXPECT_EQ(entries[3], (Entry{l.c, 300, 304, A::kBlockTypeAllocated}));
  // The usable size is reported, not the 40 bytes requested: 48 less the 4-byte size word is 44.
  EXPECT_EQ(entries[4], (Entry{l.d, 44, 48, A::kBlockTypeAllocated}));
  EXPECT_EQ(entries[5].type, A::kBlockTypeFree);
  EXPECT_GT(entries[5].data, Byte(l.d, 44));
  // Entry 0 describes the whole core, so the order is checked from the pair of entries 1 and 2
  // onwards.
  for (std::size_t i = 2; i < entries.size(); ++i) EXPECT_LT(entries[i - 1].data, entries[i].data) << i;
}

TEST(HeapReport, FlagsChooseTheKindsAndInternalBlocksNeedTheirFlag) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  EXPECT_EQ(Captured(t.heap, A::kBlockTypeCore).size(), 1u);
  const std::vector<Entry> used = Captured(t.heap, A::kBlockTypeAllocated);
  // These are a, c and d. The snapshot taken for this very report is allocated too, but the
  // internal flag was not given.
  ASSERT_EQ(used.size(), 3u);
  EXPECT_EQ(used[0].data, l.a);
  EXPECT_EQ(used[2].data, l.d);
  const std::vector<Entry> space = Captured(t.heap, A::kBlockTypeFree);
  ASSERT_FALSE(space.empty());
  EXPECT_EQ(space[0].data, Byte(l.b, 8));

  // With the internal flag the snapshot's own block shows, allocated.
  Snapshot* snapshot = t.heap.TakeSnapshot(A::kBlockTypeAll, true);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_FALSE(snapshot->mbUserAllocated);
  bool sawItself = false;
  // A snapshot made by the heap sits at the start of its block's payload, so its address equals
  // the data pointer of its own entry.
  for (const Entry& e : Collect(t.heap, snapshot)) sawItself = sawItself || e.data == snapshot;
  EXPECT_TRUE(sawItself);
  EXPECT_TRUE(t.heap.FreeSnapshot(snapshot));
}

TEST(HeapReport, SuccessiveCapturesOfAnUnchangedHeapAgreeNewestCoreFirst) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  void* second = HeapRegion::Commit(0x8000);
  ASSERT_TRUE(t.heap.AddCore(second, 0x8000, true, false));
  void* e = t.heap.Malloc(1000);
  ASSERT_NE(e, nullptr);

  const std::vector<Entry> cores = Captured(t.heap, A::kBlockTypeCore);
  ASSERT_EQ(cores.size(), 2u);
  EXPECT_EQ(cores[0].data, second);
  EXPECT_EQ(cores[1].data, t.core);

  // Each capture allocates its snapshot from this heap and frees it again. Leaving out internal
  // blocks keeps that block from the lists, and equality also requires the free to put the heap
  // back as it was.
  const std::vector<Entry> first = Captured(t.heap, A::kBlockTypeAll & ~A::kBlockTypeInternal);
  const std::vector<Entry> again = Captured(t.heap, A::kBlockTypeAll & ~A::kBlockTypeInternal);
  EXPECT_EQ(first, again);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0].data, second);
  // The newest core's chunks, then the old core's entry and chunks.
  std::size_t i = 1;
  for (; i < first.size() && first[i].type != A::kBlockTypeCore; ++i) {
    EXPECT_GT(first[i].data, second);
    EXPECT_LT(first[i].data, Byte(second, 0x8000));
  }
  // Ends the test before first[i] is read if no second core entry was found.
  ASSERT_LT(i, first.size());
  EXPECT_EQ(first[i].data, t.core);
  EXPECT_EQ(first.back().type, A::kBlockTypeFree);
}

TEST(HeapReport, CallerBufferIsUsedWhenLargeEnoughAndNeverFreed) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  // Room for 16 entries where 5 are needed. The recorded size is that of the buffer handed in, not
  // of the part in use.
  alignas(Snapshot) unsigned char big[A::SnapshotSize(16)];
  Snapshot* snapshot = t.heap.TakeSnapshot(kChunks, true, big, sizeof big);
  ASSERT_EQ(static_cast<void*>(snapshot), static_cast<void*>(big));
  EXPECT_TRUE(snapshot->mbUserAllocated);
  EXPECT_EQ(snapshot->mnMagicNumber, 0x534E4150);
  EXPECT_EQ(snapshot->mnSizeOfThis, sizeof big);
  EXPECT_EQ(snapshot->mnBlockInfoCount, 5u);  // a, b, c, d, top
  // FreeSnapshot returns false for memory the caller owns and leaves the snapshot intact, as the
  // unchanged magic number shows.
  EXPECT_FALSE(t.heap.FreeSnapshot(snapshot));
  EXPECT_EQ(snapshot->mnMagicNumber, 0x534E4150);

  // Too small for the entries: the snapshot comes from the heap.
  alignas(Snapshot) unsigned char small[A::SnapshotSize(2)];
  snapshot = t.heap.TakeSnapshot(kChunks, true, small, sizeof small);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_NE(static_cast<void*>(snapshot), static_cast<void*>(small));
  EXPECT_EQ(snapshot->mnBlockInfoCount, 5u);
  EXPECT_TRUE(t.heap.FreeSnapshot(snapshot));
}

// ---------------------------------------------------------------------------
// Live walks

TEST(HeapReport, LiveWalkMatchesTheCapturedChunks) {
  ReportHeap t(0x20000);
  ASSERT_TRUE(t.added);
  std::vector<void*> blocks;
  // Gives 18 blocks of 100, 270, up to 2990 bytes. Freeing every third one leaves in-use
  // neighbours around each gap, so no two free chunks merge and the list has 18 entries plus the
  // top.
  for (std::size_t n = 100; n < 3000; n += 170) blocks.push_back(t.heap.Malloc(n));
  for (std::size_t i = 0; i < blocks.size(); i += 3) t.heap.Free(blocks[i]);
  // A captured snapshot from the heap would change the heap it lists, so it
  // goes into caller memory here.
  std::vector<BlockInfo> memory(64);
  Snapshot* snapshot = t.heap.TakeSnapshot(kChunks, true, memory.data(), memory.size() * sizeof(BlockInfo));
  ASSERT_EQ(static_cast<void*>(snapshot), static_cast<void*>(memory.data()));
  const std::vector<Entry> captured = Collect(t.heap, snapshot);
  ASSERT_EQ(captured.size(), blocks.size() + 1);
  const std::vector<Entry> live = Live(t.heap, kChunks);
  EXPECT_EQ(live, captured);
  EXPECT_TRUE(Live(t.heap, A::kBlockTypeCore).empty());  // core entries only in captured form
}

TEST(HeapReport, LiveWalkShowsFastBinChunksAsInternalFreeSpace) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  void* x = t.heap.Malloc(20);
  // Separates x from the free space at the top.
  void* y = t.heap.Malloc(20);
  t.heap.Free(x);  // parked in its fast bin
  // True when x appears as a free chunk of 24 bytes (20 + 4), with its data 8 bytes in like other
  // free chunks.
  const auto hasX = [&](const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
      if (e.data == Byte(x, 8)) return e.type == A::kBlockTypeFree && e.blockSize == 24;
    }
    return false;
  };
  EXPECT_FALSE(hasX(Live(t.heap, kChunks)));
  EXPECT_TRUE(hasX(Live(t.heap, kChunks | A::kBlockTypeInternal)));
  t.heap.Free(y);
}

TEST(HeapReport, LiveSnapshotInATooSmallBufferComesFromTheHeapUnseen) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  alignas(Snapshot) unsigned char small[A::kLiveSnapshotSize - 8];
  // The buffer is 8 bytes short of a live snapshot, so the heap has to supply the block.
  Snapshot* snapshot = t.heap.ReportBegin(nullptr, A::kBlockTypeAll, false, small, sizeof small);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_NE(static_cast<void*>(snapshot), static_cast<void*>(small));
  EXPECT_TRUE(snapshot->mbDynamic);
  EXPECT_TRUE(snapshot->mbReport);
  bool seen = false;
  // The report was begun for every kind, and the narrower mask here drops the internal ones, among
  // them the snapshot's block.
  for (const Entry& e : Collect(t.heap, snapshot, kChunks)) seen = seen || e.data == snapshot;
  EXPECT_FALSE(seen);
  t.heap.ReportEnd(snapshot);
  seen = false;
  // Compares the old address without reading through it, since ReportEnd has released the block.
  for (const Entry& e : Live(t.heap, kChunks)) seen = seen || e.data == snapshot;
  EXPECT_FALSE(seen);
}

TEST(HeapReport, ReportEndRewindsASnapshotItDidNotMake) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  for (bool captured : {true, false}) {
    Snapshot* snapshot = t.heap.TakeSnapshot(kChunks, captured);
    ASSERT_NE(snapshot, nullptr);
    // Passing an existing snapshot makes ReportBegin use it instead of creating one.
    ASSERT_EQ(t.heap.ReportBegin(snapshot, kChunks, captured), snapshot);
    const std::vector<Entry> once = Collect(t.heap, snapshot);
    EXPECT_EQ(t.heap.ReportNext(snapshot), nullptr);
    t.heap.ReportEnd(snapshot);
    EXPECT_EQ(Collect(t.heap, snapshot), once) << captured;
    // Success here shows that ReportEnd left the snapshot allocated. Its maker still has to free
    // it.
    EXPECT_TRUE(t.heap.FreeSnapshot(snapshot));
  }
}

// ---------------------------------------------------------------------------
// High blocks beyond the top

TEST(HeapReport, BlocksCutAboveTheTopAreReported) {
  ReportHeap t(0x10000, true);
  ASSERT_TRUE(t.added);
  void* low = t.heap.Malloc(100);
  void* high = t.heap.Malloc(100, GeneralAllocator::kAllocFlagHigh);
  ASSERT_GT(high, low);
  const std::vector<Entry> entries = Captured(t.heap, A::kBlockTypeAllocated);
  // The high block lies beyond the top chunk, so a walk that stopped at the top would list one
  // entry instead of two.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].data, low);
  EXPECT_EQ(entries[1].data, high);
  EXPECT_EQ(Live(t.heap, A::kBlockTypeAllocated), entries);
}

// ---------------------------------------------------------------------------
// Failures

TEST(HeapReport, WrongMagicIsRefusedEverywhere) {
  ReportHeap t(0x10000);
  ASSERT_TRUE(t.added);
  Laid l(t);
  Snapshot* snapshot = t.heap.TakeSnapshot(kChunks, true);
  ASSERT_NE(snapshot, nullptr);
  snapshot->mnMagicNumber = 0x12345678;
  EXPECT_EQ(t.heap.ReportBegin(snapshot, kChunks, true), nullptr);
  EXPECT_EQ(t.heap.ReportNext(snapshot), nullptr);
  EXPECT_FALSE(t.heap.FreeSnapshot(snapshot));
  // Must do nothing with a snapshot whose magic number does not match. The next report checks that
  // the block survived.
  t.heap.ReportEnd(snapshot);
  // Nothing was freed: the block is still allocated and reported with 0x10.
  bool stillThere = false;
  for (const Entry& e : Captured(t.heap, A::kBlockTypeAll)) {
    stillThere = stillThere || (e.data == snapshot && e.type == A::kBlockTypeAllocated);
  }
  EXPECT_TRUE(stillThere);
  // FreeSnapshot refuses the block until the number is right again.
  snapshot->mnMagicNumber = A::kSnapshotMagicNumber;
  EXPECT_TRUE(t.heap.FreeSnapshot(snapshot));
  EXPECT_EQ(t.heap.ReportNext(nullptr), nullptr);
  Snapshot* empty = t.heap.ReportBegin(nullptr, 0, true);  // asks for nothing: an empty report
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(t.heap.ReportNext(empty), nullptr);
  t.heap.ReportEnd(empty);
}

TEST(HeapReport, SnapshotThatCannotBeAllocatedGivesNoReport) {
  ReportHeap t(0x2000);
  ASSERT_TRUE(t.added);
  // Requests of 200 bytes take most of the 8 KiB core and requests of 8 bytes use up the
  // remainder, until no free chunk can hold a snapshot.
  std::vector<void*> blocks;
  while (void* p = t.heap.Malloc(200)) blocks.push_back(p);
  while (void* p = t.heap.Malloc(8)) blocks.push_back(p);
  EXPECT_EQ(t.heap.TakeSnapshot(kChunks, true), nullptr);
  EXPECT_EQ(t.heap.ReportBegin(nullptr, kChunks, false), nullptr);
  EXPECT_EQ(t.heap.ReportNext(nullptr), nullptr);
  t.heap.ReportEnd(nullptr);
  // A caller buffer still works.
  alignas(Snapshot) unsigned char buffer[A::kLiveSnapshotSize];
  Snapshot* snapshot = t.heap.ReportBegin(nullptr, A::kBlockTypeAllocated, false, buffer, sizeof buffer);
  ASSERT_NE(snapshot, nullptr);
  EXPECT_EQ(Collect(t.heap, snapshot).size(), blocks.size());
  t.heap.ReportEnd(snapshot);
}

}  // namespace
