/*
 * Checks that heap validation accepts sound heaps and finds damage at the level meant to find it.
 * The first suite runs a random mix of allocations, frees and reallocations in four heap modes,
 * validating as it goes and finally comparing a report with the list of live blocks. The second
 * builds the same small heap for each row of a damage table, alters one word, and tries the levels
 * from basic to full. It then dumps the damaged heap, puts the word back and expects full
 * validation to pass again.
 */
#include <cctype>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "heap_report_support.h"
#include "platform/allocator/core_heap.h"
#include "platform/allocator/heap_report.h"

namespace {

using namespace heap_report_test;
namespace A = KZ::Allocator;
using Level = GeneralAllocator::HeapValidationLevel;

// ---------------------------------------------------------------------------
// A sound heap passes every level

struct Mode {
  // Handed to ReportHeap. When set, about half of the allocations also ask for kAllocFlagHigh, so
  // blocks are cut from both ends.
  bool high;
  int minAlignment;
};

class ValidationOfSoundHeaps : public ::testing::TestWithParam<Mode> {};

TEST_P(ValidationOfSoundHeaps, MixedWorkloadPassesFullValidationAndReportsEveryLiveBlock) {
  ReportHeap t(0x100000, GetParam().high, GetParam().minAlignment);
  ASSERT_TRUE(t.added);
  // A fixed seed makes each run perform the same steps, so a failing step number can be
  // reproduced.
  std::mt19937 random(1234);
  std::vector<void*> live;
  for (int step = 0; step < 4000; ++step) {
    const unsigned pick = random() % 10;
    // Picks 0 to 4 allocate, 5 to 7 free and 8 to 9 reallocate. An empty list also forces an
    // allocation, because the other branches take a remainder by live.size() and index the list.
    if (pick < 5 || live.empty()) {
      // About one request in four may reach 19999 bytes and the others stay below 200, which mixes
      // small and large chunks. Zero is a possible size.
      const std::size_t size = random() % 4 == 0 ? random() % 20000 : random() % 200;
      const int flags = GetParam().high && random() % 2 ? GeneralAllocator::kAllocFlagHigh : 0;
      void* p = random() % 8 == 0 ? t.heap.MallocAligned(size, 64, 8, flags) : t.heap.Malloc(size, flags);
      // A request the heap cannot meet is not recorded and the run goes on.
      if (p != nullptr) live.push_back(p);
    } else if (pick < 8) {
      const std::size_t at = random() % live.size();
      t.heap.Free(live[at]);
      // Fills the gap with the last element, so removal needs no shifting. The order of live does
      // not matter.
      live[at] = live.back();
      live.pop_back();
    } else {
      // A reference to the slot, so that a block moved by Realloc replaces its old address in the
      // list.
      void*& p = live[random() % live.size()];
      if (void* q = t.heap.Realloc(p, random() % 3000)) p = q;
    }
    if (step % 250 == 0) {
      ASSERT_TRUE(t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull)) << step << "\n" << t.trace;
    }
  }
  EXPECT_TRUE(t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull)) << t.trace;
  EXPECT_TRUE(t.trace.empty()) << t.trace;

  // The report lists exactly the live blocks.
  alignas(A::Snapshot) unsigned char buffer[A::kLiveSnapshotSize];
  // The snapshot lives on the stack, so it adds no block to the count compared below.
  A::Snapshot* snapshot = t.heap.ReportBegin(nullptr, A::kBlockTypeAllocated, false, buffer, sizeof buffer);
  std::size_t reported = 0;
  while (const A::BlockInfo* info = t.heap.ReportNext(snapshot, A::kBlockTypeAllocated)) {
    EXPECT_EQ(info->mnDataSize, t.heap.GetUsableSize(info->mpData));
    ++reported;
  }
  EXPECT_EQ(reported, live.size());
  for (void* p : live) t.heap.Free(p);
  // With every block returned, the merged free space has to be consistent as well.
  EXPECT_TRUE(t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull)) << t.trace;
}

INSTANTIATE_TEST_SUITE_P(Modes, ValidationOfSoundHeaps,
                         ::testing::Values(Mode{false, 8}, Mode{true, 8}, Mode{false, 16}, Mode{true, 16}));

// ---------------------------------------------------------------------------
// Damage written into the heap's own region

// a, b, c, d in a row; b free in the unsorted bin; e freed into its fast bin.
struct Damaged {
  Damaged() : t(0x10000) {
    a = t.heap.Malloc(100);
    b = t.heap.Malloc(200);
    c = t.heap.Malloc(300);
    d = t.heap.Malloc(40);
    e = t.heap.Malloc(20);
    // Both frees follow the last allocation, so no later request can reuse the space of b or e.
    // The in-use d keeps c and e apart.
    t.heap.Free(b);
    t.heap.Free(e);
  }
  ReportHeap t;
  void* a;
  void* b;
  void* c;
  void* d;
  void* e;
};

struct Damage {
  const char* name;
  Level firstLevel;                // lowest level that finds it
  bool invalidBlock;               // reports show an invalid block
  // Functions rather than pointers, because the table is built before any heap exists and each
  // case makes its own.
  std::function<std::uint32_t*(Damaged&)> word;        // the word damaged
  // Receives the old word, so a row can clear single bits instead of replacing the whole value.
  std::function<std::uint32_t(Damaged&, std::uint32_t)> value;  // what it becomes
  std::function<const void*(Damaged&)> where;          // place named in the trace (null: none)
};

std::uint32_t* Words(void* p) { return static_cast<std::uint32_t*>(p); }
// A chunk starts 8 bytes before its payload. Faults are traced by chunk address, while callers
// hold payload pointers.
const void* ChunkOf(void* payload) { return static_cast<char*>(payload) - 8; }

// The low bit of a size word says that the chunk before it is in use. So 9 means a size of 8 with
// that bit set, and 0x00F00001 a size of 0xF00000, far beyond the 0x10000-byte core. The footer
// row writes 0x40 where b's size of 208 belongs. The last row clears the bit in d's word, which
// makes c, the chunk before it, look free.
const Damage kDamages[] = {
    {"size word zeroed", GeneralAllocator::kHeapValidationLevelBasic, true,
     [](Damaged& h) { return &SizeWord(h.c); }, [](Damaged&, std::uint32_t) { return 0u; },
     [](Damaged& h) { return ChunkOf(h.c); }},
    {"size runs past the core", GeneralAllocator::kHeapValidationLevelBasic, true,
     [](Damaged& h) { return &SizeWord(h.c); }, [](Damaged&, std::uint32_t) { return 0x00F00001u; },
     [](Damaged& h) { return ChunkOf(h.c); }},
    {"size below the minimum chunk", GeneralAllocator::kHeapValidationLevelBasic, true,
     [](Damaged& h) { return &SizeWord(h.a); }, [](Damaged&, std::uint32_t) { return 9u; },
     [](Damaged& h) { return ChunkOf(h.a); }},
    {"free chunk's footer", GeneralAllocator::kHeapValidationLevelBasic, false,
     [](Damaged& h) { return &PriorSizeWord(h.c); }, [](Damaged&, std::uint32_t) { return 0x40u; },
     [](Damaged& h) { return ChunkOf(h.b); }},
    {"fast-bin chunk's marks", GeneralAllocator::kHeapValidationLevelDetail, false,
     [](Damaged& h) { return &SizeWord(h.e); }, [](Damaged&, std::uint32_t v) { return v & ~0x80000004u; },
     [](Damaged& h) { return ChunkOf(h.e); }},
    {"end fence", GeneralAllocator::kHeapValidationLevelBasic, false,
     [](Damaged& h) { return Words(static_cast<char*>(h.t.core) + h.t.size - 4); },
     [](Damaged&, std::uint32_t) { return 0u; },
     [](Damaged& h) { return static_cast<char*>(h.t.core) + h.t.size - 8; }},
    {"bin link leaving the heap", GeneralAllocator::kHeapValidationLevelDetail, false,
     [](Damaged& h) { return &Words(h.b)[1]; }, [](Damaged&, std::uint32_t) { return 0x7FFFFFF0u; },
     [](Damaged& h) { return ChunkOf(h.b); }},
    {"bin back link to another chunk", GeneralAllocator::kHeapValidationLevelDetail, false,
     [](Damaged& h) { return &Words(h.b)[0]; }, [](Damaged& h, std::uint32_t) { return RegionOffset(ChunkOf(h.a)); },
     [](Damaged& h) { return ChunkOf(h.b); }},
    {"fast-bin link leaving the heap", GeneralAllocator::kHeapValidationLevelDetail, false,
     [](Damaged& h) { return &Words(h.e)[1]; }, [](Damaged&, std::uint32_t) { return 0x7FFFFFF0u; },
     [](Damaged&) { return static_cast<const void*>(nullptr); }},
    // An in-use chunk made to look free, with a matching footer: the chunk walk
    // and the bins are each consistent, only their agreement is not.
    {"in-use chunk marked free outside every bin", GeneralAllocator::kHeapValidationLevelFull, false,
     [](Damaged& h) { return &SizeWord(h.d); }, [](Damaged&, std::uint32_t v) { return v & ~1u; },
     [](Damaged&) { return static_cast<const void*>(nullptr); }},
};

class HeapValidationDamage : public ::testing::TestWithParam<Damage> {};

TEST_P(HeapValidationDamage, FoundAtItsLevelReportedAndSurvivedByReports) {
  const Damage& damage = GetParam();
  Damaged h;
  ASSERT_TRUE(h.t.added);
  // Establishes that the heap is sound first, so later faults come from the altered word.
  ASSERT_TRUE(h.t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull)) << h.t.trace;

  std::uint32_t* word = damage.word(h);
  const std::uint32_t saved = word[0];
  // Making c look free takes a footer that agrees with it.
  std::uint32_t* footer = damage.firstLevel == GeneralAllocator::kHeapValidationLevelFull ? &PriorSizeWord(h.d) : nullptr;
  const std::uint32_t savedFooter = footer != nullptr ? *footer : 0;
  word[0] = damage.value(h, saved);
  // The size of c, 304, goes where a free chunk would keep its footer. Chunk walk and footer then
  // agree, and what remains wrong is that no bin holds c.
  if (footer != nullptr) *footer = static_cast<std::uint32_t>(h.t.heap.GetBlockSize(h.c));

  for (int level = GeneralAllocator::kHeapValidationLevelBasic; level <= GeneralAllocator::kHeapValidationLevelFull;
       ++level) {
    // Cleared for each level, so a message from a lower level cannot satisfy the check of a higher
    // one.
    h.t.trace.clear();
    const bool valid = h.t.heap.ValidateHeap(static_cast<Level>(level));
    // A fault first found at the detail level passes at basic, then fails at detail and at full.
    EXPECT_EQ(valid, level < damage.firstLevel) << damage.name << " at level " << level << "\n" << h.t.trace;
    if (!valid) {
      EXPECT_NE(h.t.trace.find("heap fault at"), std::string::npos) << h.t.trace;
      if (const void* where = damage.where(h)) {
        EXPECT_NE(h.t.trace.find("heap fault at " + Hex8(RegionOffset(where))), std::string::npos)
            << damage.name << "\n" << h.t.trace;
      }
    } else {
      EXPECT_TRUE(h.t.trace.empty()) << h.t.trace;
    }
  }
  // Level none accepts the heap even while the damage is in place.
  EXPECT_TRUE(h.t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelNone));

  // Reports walk the damaged heap without leaving the core.
  CaptureChannel out;
  KZ::Core::Memory::KQMalloc view(&h.t.heap);
  // Tab-separated output lets the search match Invalid as a whole column.
  view.DumpHeap(&out.channel, "damaged", KZ::Core::Memory::USE_TABS);
  const bool invalidShown = out.device.text.find("\tInvalid\t") != std::string::npos;
  EXPECT_EQ(invalidShown, damage.invalidBlock) << out.device.text;
  if (damage.invalidBlock) {
    // The dump prints payload addresses, hence 8 more than the chunk address the row names.
    EXPECT_NE(out.device.text.find(Hex8(RegionOffset(damage.where(h)) + 8) + "\tInvalid\t"), std::string::npos)
        << out.device.text;
  }

  // Restoring the words must be enough to make the heap valid again, which also shows that neither
  // the checks nor the dump changed anything else.
  word[0] = saved;
  if (footer != nullptr) *footer = savedFooter;
  h.t.trace.clear();
  EXPECT_TRUE(h.t.heap.ValidateHeap(GeneralAllocator::kHeapValidationLevelFull)) << damage.name << "\n" << h.t.trace;
}

INSTANTIATE_TEST_SUITE_P(Cases, HeapValidationDamage, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& info) {
                           // GoogleTest does not accept spaces or punctuation in parameter names,
                           // so they are dropped: "end fence" becomes "endfence".
                           std::string name;
                           for (const char* p = info.param.name; *p != '\0'; ++p) {
                             // The cast matters because isalnum is undefined for negative char
                             // values.
                             if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
                           }
                           return name;
                         });

}  // namespace
