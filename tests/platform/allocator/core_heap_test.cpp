/*
 * Runs KQMalloc over small private heaps and over the global gDefaultHeap, and compares what
 * DumpHeap prints with what the heap itself says about its blocks. Dumps are captured as text, and
 * the tab form is parsed into rows keyed by region offset, which then serve as the reference for
 * the space form. The core heap test changes gDefaultHeap and the static members of KQMalloc, so
 * it resets them at both ends and must take the heap off its memory before releasing that memory.
 */
#include "platform/allocator/core_heap.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heap_report_support.h"

namespace {

using namespace heap_report_test;
using KZ::Core::Memory::KQMalloc;
namespace Memory = KZ::Core::Memory;

// One dump row without its address. The two sizes differ by the heap's own share: a 100-byte
// request shows a data size of 100 in a 104-byte block.
struct Line {
  std::string type;
  int dataSize;
  int blockSize;
};

// Address column -> the other columns, for the tab form.
std::map<std::uint32_t, Line> ParseTabs(const std::vector<std::string>& lines) {
  std::map<std::uint32_t, Line> rows;
  // Row 0 is the column header.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> columns = Split(lines[i], '\t');
    EXPECT_EQ(columns.size(), 4u) << lines[i];
    // EXPECT_EQ records the failure but goes on, so a malformed line has to be skipped before its
    // columns are indexed.
    if (columns.size() != 4) continue;
    EXPECT_EQ(columns[0].size(), 8u) << lines[i];
    // Two lines with the same address end up as one entry, which callers can detect by comparing
    // the map's size with the line count.
    rows[static_cast<std::uint32_t>(std::stoul(columns[0], nullptr, 16))] =
        Line{columns[1], std::stoi(columns[2]), std::stoi(columns[3])};
  }
  return rows;
}

// A heap with two allocated blocks, free space between them, a fast-bin chunk
// (internal: never dumped) and the top.
struct DumpFixture {
  DumpFixture() : t(0x10000), kq(&t.heap) {
    handle = kq.Alloc(100, "FileSys::Handle", 0);
    header = kq.Alloc(300, "Big Header", 0, 64, 0);
    space = kq.Alloc(500, "Timer tasks", 0);
    // Stays allocated so that the freed space in front of it cannot merge with what follows; after
    // does the same between the small chunk and the top.
    guard = kq.Alloc(40, "guard", 0);
    fast = kq.Alloc(20, "small", 0);
    after = kq.Alloc(40, "after", 0);
    // 500 bytes is too large for a fast bin, so this becomes ordinary free space, while the
    // 20-byte block below goes to a fast bin and stays unmerged.
    kq.Free(space, 500);
    kq.Free(fast, 20);
  }
  // Declared before kq because members are constructed in this order and kq is given the address
  // of t.heap.
  ReportHeap t;
  KQMalloc kq;
  void* handle;
  void* header;
  void* space;
  void* guard;
  void* fast;
  void* after;
};

TEST(CoreHeapDump, TabColumnsGiveOffsetTypeDataSizeAndBlockSize) {
  DumpFixture f;
  ASSERT_TRUE(f.t.added);
  CaptureChannel out;
  KZ::Core::Debug::PrintOpts opts;
  // Switched on so that the dump has a setting to turn off and put back; otherwise the prefix
  // check below would prove nothing.
  opts.mName = true;
  out.channel.SetPrintOpts(opts);
  f.kq.DumpHeap(&out.channel, "title never printed", Memory::USE_TABS);
  EXPECT_TRUE(out.channel.GetPrintOpts().mName);  // restored
  EXPECT_EQ(out.device.text.find("title never printed"), std::string::npos);
  EXPECT_EQ(out.device.text.find("heap: "), std::string::npos);  // prefixes were off

  const std::vector<std::string> lines = Split(out.device.text, '\n');
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Address\tType\tData size\tBlock size");
  const std::map<std::uint32_t, Line> rows = ParseTabs(lines);
  EXPECT_EQ(rows.size(), lines.size() - 1);  // one line per block, no repeats

  for (void* p : {f.handle, f.header, f.guard, f.after}) {
    const auto row = rows.find(RegionOffset(p));
    // Allocated rows carry the payload's own offset. The assertion also protects the iterator,
    // which is dereferenced next.
    ASSERT_NE(row, rows.end()) << RegionOffset(p);
    EXPECT_EQ(row->second.type, "Allocated");
    EXPECT_EQ(row->second.dataSize, static_cast<int>(f.t.heap.GetUsableSize(p)));
    EXPECT_EQ(row->second.blockSize, static_cast<int>(f.t.heap.GetBlockSize(p)));
  }
  EXPECT_EQ(rows.at(RegionOffset(f.handle)).dataSize, 100);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(f.header) % 64, 0u);
  // Free space: the payload past the bin links, 16 bytes less than the chunk.
  const auto free = rows.find(RegionOffset(f.space) + 8);
  ASSERT_NE(free, rows.end());
  EXPECT_EQ(free->second.type, "SPACE");
  EXPECT_EQ(free->second.blockSize, 504);
  // The row's address is 8 past the old payload and so 16 past the start of the chunk, which
  // leaves 488 of the 504 bytes.
  EXPECT_EQ(free->second.dataSize, 504 - 16);
  // The fast-bin chunk is internal and not dumped in either form.
  EXPECT_EQ(rows.count(RegionOffset(f.fast)), 0u);
  EXPECT_EQ(rows.count(RegionOffset(f.fast) + 8), 0u);
  // The top comes last.
  EXPECT_EQ(rows.rbegin()->second.type, "SPACE");
}

TEST(CoreHeapDump, SpaceColumnsAreRightAlignedWithTheTypeLast) {
  DumpFixture f;
  ASSERT_TRUE(f.t.added);
  CaptureChannel tabs;
  CaptureChannel spaces;
  f.kq.DumpHeap(&tabs.channel, "", Memory::USE_TABS);
  f.kq.DumpHeap(&spaces.channel, "", Memory::USE_SPACES);
  const std::vector<std::string> lines = Split(spaces.device.text, '\n');
  const std::map<std::uint32_t, Line> rows = ParseTabs(Split(tabs.device.text, '\n'));
  ASSERT_EQ(lines.size(), rows.size() + 1);
  EXPECT_EQ(lines[0], "Address    Data size  Block size  Type");
  std::size_t i = 1;
  // Walking the sorted map also demands that the space form lists its blocks by rising address.
  for (const auto& [address, row] : rows) {
    char expected[128];
    // The widths match the header: 8 digits, a space and 11 columns end at column 20, where "Data
    // size" ends, and the next field ends at 32 with "Block size".
    std::snprintf(expected, sizeof expected, "%08x %11d %11d  %s", address, row.dataSize, row.blockSize,
                  row.type.c_str());
    EXPECT_EQ(lines[i], expected);
    ++i;
  }
}

TEST(CoreHeapDump, EmptyHeapPrintsOnlyTheHeaderAndNullChannelNothing) {
  // Nothing is allocated from it, so it has no core and there are no blocks to list.
  GeneralAllocator empty;
  KQMalloc kq(&empty);
  for (Memory::DumpHeapDisplayMode mode : {Memory::USE_TABS, Memory::USE_SPACES}) {
    CaptureChannel out;
    kq.DumpHeap(&out.channel, "empty", mode);
    EXPECT_EQ(out.device.text, mode == Memory::USE_TABS ? "Address\tType\tData size\tBlock size\n"
                                                         : "Address    Data size  Block size  Type\n");
  }
  // No assertion is needed: returning without touching the null channel is the whole check.
  kq.DumpHeap(nullptr, "nothing", Memory::USE_TABS);
}

// ---------------------------------------------------------------------------
// The core heap

// Puts gDefaultHeap back as constructed (no memory, high allocation off), so
// the test sees the heap start-up sees, however often it runs.
void ResetDefaultHeap() {
  Memory::gDefaultHeap.Shutdown();
  Memory::gDefaultHeap.Init();
  Memory::gDefaultHeap.SetOption(GeneralAllocator::kOptionEnableHighAllocation, 0);
  // An instance made by InitHeap lives in the heap's own memory, so after the shutdown the pointer
  // is cleared and not deleted.
  KQMalloc::sDefaultAllocator = nullptr;
  KQMalloc::sDebugChannel = nullptr;
}

TEST(CoreHeap, InitHeapServesNamedBlocksFromTheGivenMemoryAndLivesHighInIt) {
  ResetDefaultHeap();
  Memory::Options options;
  EXPECT_EQ(options.mHeapSize, 0x2000000u);
  EXPECT_EQ(options.mHeapAddress, nullptr);
  options.mHeapSize = Memory::kCoreHeapSize;
  options.mDebugHeapSize = 0x200000;
  // AddCore refuses memory from outside the region, so the block is committed there. It remains
  // the test's to release.
  char* block = static_cast<char*>(HeapRegion::Commit(Memory::kCoreHeapSize));
  ASSERT_NE(block, nullptr);
  options.mHeapAddress = block;
  const auto inBlock = [&](const void* p) {
    return static_cast<const char*>(p) >= block && static_cast<const char*>(p) < block + Memory::kCoreHeapSize;
  };

  KQMalloc* kq = KQMalloc::InitHeap(options);
  ASSERT_NE(kq, nullptr);
  EXPECT_EQ(KQMalloc::sDefaultAllocator, kq);
  EXPECT_EQ(kq->GetAllocator(), &Memory::gDefaultHeap);
  EXPECT_TRUE(inBlock(kq));
  EXPECT_GT(reinterpret_cast<char*>(kq), block + Memory::kCoreHeapSize / 2);  // high placement

  void* handle = kq->Alloc(64, "FileSys::Handle", 0);
  void* header = kq->Alloc(1000, "Big Header", 0, 32, 0);
  void* high = kq->Alloc(256, "Timer tasks", KZ::Allocator::kFlagHigh);
  ASSERT_NE(handle, nullptr);
  ASSERT_NE(header, nullptr);
  ASSERT_NE(high, nullptr);
  for (void* p : {handle, header, high}) EXPECT_TRUE(inBlock(p));
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(header) % 32, 0u);
  // Requests without the flag are cut from the low end and the flagged one from the far end, so
  // both plain blocks must lie below it.
  EXPECT_LT(handle, high);
  EXPECT_LT(header, high);

  // The dump shows the runtime's blocks, the instance above the top included.
  CaptureChannel out;
  kq->DumpHeap(&out.channel, "core", Memory::USE_TABS);
  const std::map<std::uint32_t, Line> rows = ParseTabs(Split(out.device.text, '\n'));
  // The cast gives the list a single element type, void*, which the braces need.
  for (void* p : {static_cast<void*>(kq), handle, header, high}) {
    ASSERT_EQ(rows.count(RegionOffset(p)), 1u) << out.device.text;
    EXPECT_EQ(rows.at(RegionOffset(p)).type, "Allocated");
  }

  kq->Free(header, 1000);
  kq->Free(high, 256);
  void* again = kq->Alloc(1000, "Big Header", 0, 32, 0);
  EXPECT_TRUE(inBlock(again));
  kq->Free(again);

  // Heap traces go to the debug channel once one is set.
  EXPECT_EQ(KQMalloc::GetDebugChannel(), nullptr);
  // The size word is damaged on purpose and must be put back before the heap is used again, since
  // validation and freeing rely on it.
  const std::uint32_t saved = SizeWord(handle);
  SizeWord(handle) = 0;
  EXPECT_FALSE(Memory::gDefaultHeap.ValidateHeap());  // no channel: dropped
  CaptureChannel traces;
  KQMalloc::sDebugChannel = &traces.channel;
  EXPECT_EQ(KQMalloc::GetDebugChannel(), &traces.channel);
  EXPECT_FALSE(Memory::gDefaultHeap.ValidateHeap(GeneralAllocator::kHeapValidationLevelBasic));
  SizeWord(handle) = saved;
  KQMalloc::sDebugChannel = nullptr;
  // The fault is reported at the start of the chunk, 8 bytes before the payload.
  EXPECT_NE(traces.device.text.find("heap fault at " + Hex8(RegionOffset(handle) - 8)), std::string::npos)
      << traces.device.text;
  EXPECT_EQ(traces.device.text.back(), '\n');
  EXPECT_TRUE(Memory::gDefaultHeap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull));
  kq->Free(handle);

  // The instance goes back to gDefaultHeap.
  const std::uint32_t instance = RegionOffset(kq);
  delete kq;
  KQMalloc::sDefaultAllocator = nullptr;
  CaptureChannel after;
  // A second KQMalloc on the stack over the same heap can still dump it once the heap's own
  // instance is gone.
  KQMalloc view(&Memory::gDefaultHeap);
  view.DumpHeap(&after.channel, "after", Memory::USE_TABS);
  const std::map<std::uint32_t, Line> left = ParseTabs(Split(after.device.text, '\n'));
  // The freed chunk may have merged into a neighbour, leaving no row here, or a free row may start
  // at this offset; an allocated row would mean the instance was not given back.
  EXPECT_TRUE(left.count(instance) == 0 || left.at(instance).type != "Allocated") << after.device.text;
  // Has to come before the release, or gDefaultHeap would keep a core whose memory is gone.
  ResetDefaultHeap();
  HeapRegion::Release(block);
}

TEST(CoreHeap, ListenerIsStoredOnly) {
  ReportHeap t(0x10000);
  KQMalloc kq(&t.heap);
  struct Listener : KZ::Allocator::ICoreAllocListener {
  } listener;
  EXPECT_EQ(kq.GetAllocListener(), nullptr);
  kq.SetAllocListener(&listener);
  EXPECT_EQ(kq.GetAllocListener(), &listener);
  // The listener overrides nothing, so this shows that allocating and freeing still work while one
  // is set.
  void* p = kq.Alloc(10, "x", 0);
  EXPECT_NE(p, nullptr);
  kq.Free(p);
}

}  // namespace
