/*
 * Exercises the process-wide heap both through the global new and delete operators and through
 * direct calls on the singleton. Several tests read GetUsed before allocating and expect the same
 * number at the end, so a block left unfreed, or freed without being accounted for, fails them.
 * What is expected depends on the build: kSystemMalloc turns off checks on region placement and
 * huge sizes, while kOwnsGlobalOperators says whether plain new should move the heap's counter at
 * all.
 */
#include "framework/core/memory/global_heap_allocator.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/default_allocator.h"
#include "platform/allocator/heap_region.h"

namespace {

using TULM::Allocator::GlobalHeapAllocator;
namespace HeapRegion = KZ::Allocator::HeapRegion;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
// A constant instead of the macro itself lets both branches of the tests compile in either build.
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

GlobalHeapAllocator* Heap() { return GlobalHeapAllocator::GetSingleton_Safe(); }

// The alignment exceeds the usual default for new, so plain new and delete select the overloads
// taking std::align_val_t. The 200 bytes are padded to a sizeof of 256, which keeps array elements
// aligned too.
struct alignas(64) Wide {
  unsigned char bytes[200];
};

TEST(GlobalHeapAllocator, IsTheDefaultAllocatorAndOneInstance) {
  GlobalHeapAllocator* heap = Heap();
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(GlobalHeapAllocator::s_globalHeapAllocator, heap);
  EXPECT_EQ(GlobalHeapAllocator::ConstructSingleton(), heap);
  EXPECT_EQ(TULM::Common::DefaultIAllocator::GetSingletonPtr(), static_cast<KZ::Allocator::IAllocator*>(heap));
  EXPECT_NE(heap->GetGeneralAllocator(), nullptr);
}

TEST(GlobalHeapAllocator, OperatorNewReachesTheHeapAlignedAndDeleteGivesBack) {
  GlobalHeapAllocator* heap = Heap();
  std::vector<void*> blocks;
  // The vector's own buffer also comes from operator new. Reserving before the first GetUsed puts
  // it in the baseline, and the 18 pointers stored later fit in 32 slots, so no regrowth disturbs
  // the final comparison.
  blocks.reserve(32);
  const std::size_t before = heap->GetUsed();
  for (std::size_t n : {0u, 1u, 8u, 12u, 24u, 100u, 1000u, 20000u, 100000u}) {
    void* p = ::operator new(n);
    EXPECT_EQ(Addr(p) % 16, 0u) << n;
    EXPECT_EQ(HeapRegion::Contains(p), !kSystemMalloc) << n;
    if (!kSystemMalloc) {
      EXPECT_GE(heap->GetAllocSize(p), n);
    }
    std::memset(p, 0xA5, n);
    blocks.push_back(p);
    void* a = ::operator new[](n);
    if (GlobalHeapAllocator::kOwnsGlobalOperators) {
      EXPECT_EQ(Addr(a) % 32, 0u) << n;  // arrays are 32-byte aligned
    }
    blocks.push_back(a);
  }
  auto* wide = new Wide;
  EXPECT_EQ(Addr(wide) % 64, 0u);
  auto* wideArray = new Wide[3];
  EXPECT_EQ(Addr(wideArray) % 64, 0u);
  void* page = ::operator new(100, std::align_val_t{4096});
  EXPECT_EQ(Addr(page) % 4096, 0u);
  // Comparing two booleans checks both directions: the counter must grow when the heap owns the
  // operators and must not when it doesn't.
  EXPECT_EQ(heap->GetUsed() > before, GlobalHeapAllocator::kOwnsGlobalOperators);

  ::operator delete(page, std::align_val_t{4096});
  delete[] wideArray;
  delete wide;
  // Blocks were pushed in pairs, new at even indexes and new[] at odd ones, so stepping by two
  // gives each its matching delete form.
  for (std::size_t i = 0; i < blocks.size(); i += 2) {
    ::operator delete(blocks[i]);
    ::operator delete[](blocks[i + 1]);
  }
  EXPECT_EQ(heap->GetUsed(), before);
  ::operator delete(nullptr);
  ::operator delete[](nullptr);
}

TEST(GlobalHeapAllocator, StandardContainersAndThreadsAllocateThroughIt) {
  GlobalHeapAllocator* heap = Heap();
  const std::size_t before = heap->GetUsed();
  {
    // The inner scope destroys the strings and the thread objects before the last GetUsed;
    // otherwise they would count as still in use.
    std::vector<std::string> words;
    // Lengths run from 40 to 89, too long for the small-string buffer of the common standard
    // libraries, so the characters need heap blocks.
    for (int i = 0; i < 1000; ++i) words.push_back(std::string(40 + i % 50, 'x'));
    EXPECT_EQ(heap->GetUsed() > before, GlobalHeapAllocator::kOwnsGlobalOperators);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([t] {
        std::vector<std::unique_ptr<std::string>> mine;
        for (int i = 0; i < 5000; ++i) {
          // Sizes run from 1 to 300, and t shifts them so the threads ask for different lengths at
          // the same step: i = 1 gives 8 for t = 0 and 11 for t = 3.
          mine.push_back(std::make_unique<std::string>(static_cast<std::size_t>(1 + (i * 7 + t) % 300), 'y'));
          // Frees from the middle, out of allocation order, while other threads allocate. The push
          // just above keeps size() above zero for the modulo; at i = 6 five strings are held and
          // index 1 goes.
          if (i % 3 == 0) mine.erase(mine.begin() + (i % mine.size()));
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }
  EXPECT_EQ(heap->GetUsed(), before);
}

TEST(GlobalHeapAllocator, NothrowNewGivesNullAndPlainNewStops) {
  // Sanitizer runtimes stop on absurd sizes themselves.
  if (kSystemMalloc) GTEST_SKIP() << "the system allocator decides";
  const std::size_t huge = std::size_t{1} << 62;
  EXPECT_EQ(::operator new(huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new[](huge, std::nothrow), nullptr);
  EXPECT_EQ(::operator new(huge, std::align_val_t{64}, std::nothrow), nullptr);
  EXPECT_EQ(Heap()->Alloc(huge, KZ::TagValuePair()), nullptr);
  // The death test runs its statement in a child process, so the stop leaves this process and its
  // heap intact.
  EXPECT_DEATH(::operator delete(::operator new(huge)), "operator new: the global heap cannot serve");
  EXPECT_DEATH(::operator delete[](::operator new[](std::size_t{3} << 30)), "operator new");
}

TEST(GlobalHeapAllocator, TagsChooseAlignmentOffsetAndPlacement) {
  GlobalHeapAllocator* heap = Heap();
  const std::size_t before = heap->GetUsed();
  struct Case {
    std::size_t alignment, offset;
  };
  for (const Case c : {Case{8, 0}, Case{16, 0}, Case{32, 0}, Case{256, 0}, Case{64, 8}, Case{128, 24}}) {
    const KZ::TagValuePair offset(KZ::kTagAlignmentOffset, c.offset);
    KZ::TagValuePair align(KZ::kTagAlignment, c.alignment);
    // The tags form a linked list through mNext, so offset must outlive the Alloc call that walks
    // it.
    align.mNext = &offset;
    void* p = heap->Alloc(300, align);
    ASSERT_NE(p, nullptr);
    // Requests under 16 are still served at 16, so the 8-byte case is held to the stricter value.
    const std::size_t effective = c.alignment < 16 ? 16 : c.alignment;
    // The offset position is what gets aligned, not the block's start: alignment 64 with offset 8
    // needs Addr(p) % 64 to be 56.
    EXPECT_EQ((Addr(p) + c.offset) % effective, 0u) << c.alignment << "+" << c.offset;
    void* q = heap->Alloc(300, "test", 0, static_cast<unsigned>(c.alignment), static_cast<unsigned>(c.offset));
    EXPECT_EQ((Addr(q) + c.offset) % effective, 0u) << c.alignment << "+" << c.offset;
    // Free is given the requested size once and 0 once; the used count must return to its start
    // either way.
    heap->Free(p, 300);
    heap->Free(q, 0);
  }
  EXPECT_EQ(heap->GetUsed(), before);
}

TEST(GlobalHeapAllocator, HighTagAndPromotionPlaceBlocksAtTheTop) {
  if (kSystemMalloc) GTEST_SKIP() << "placement belongs to the heap region";
  GlobalHeapAllocator* heap = Heap();
  if (heap->GetGeneralAllocator()->GetCoreBytes() != GlobalHeapAllocator::kInitialCoreSize) {
    GTEST_SKIP() << "the heap has grown; high placement is off";
  }
  const KZ::TagValuePair high(KZ::kTagHighMemory, 1);
  const KZ::TagValuePair low(KZ::kTagHighMemory, 0);
  void* l = heap->Alloc(0x3000, KZ::TagValuePair());
  // Above the pools' sizes: a small request would be a pool block wherever it is asked for.
  void* h = heap->Alloc(0x300, high);
  void* hc = heap->Alloc(0x300, "core", 1);
  // A gap of a quarter of the initial core separates blocks placed at the top from those that
  // merely follow l.
  EXPECT_GT(Addr(h), Addr(l) + GlobalHeapAllocator::kInitialCoreSize / 4);
  EXPECT_GT(Addr(hc), Addr(l) + GlobalHeapAllocator::kInitialCoreSize / 4);
  {
    EXPECT_EQ(GlobalHeapAllocator::GetPromotionLevel(), GlobalHeapAllocator::kNoPromotion);
    // The threshold is inclusive and lasts for this scope: 0x3000 bytes are promoted, 0x2FFF are
    // not.
    GlobalHeapAllocator::HighAllocPromoter promote(0x3000);
    EXPECT_EQ(GlobalHeapAllocator::GetPromotionLevel(), 0x3000u);
    void* promoted = heap->Alloc(0x3000, KZ::TagValuePair());
    void* exempt = heap->Alloc(0x3000, low);  // a tag 4 of 0 is never promoted
    void* below = heap->Alloc(0x2FFF, KZ::TagValuePair());
    EXPECT_GT(Addr(promoted), Addr(l) + GlobalHeapAllocator::kInitialCoreSize / 4);
    EXPECT_LT(Addr(exempt), Addr(h));
    EXPECT_LT(Addr(below), Addr(h));
    heap->Free(promoted, 0);
    heap->Free(exempt, 0);
    heap->Free(below, 0);
  }
  EXPECT_EQ(GlobalHeapAllocator::GetPromotionLevel(), GlobalHeapAllocator::kNoPromotion);
  heap->Free(l, 0);
  heap->Free(h, 0);
  heap->Free(hc, 0);
}

TEST(GlobalHeapAllocator, EngineMemoryFunctions) {
  GlobalHeapAllocator* heap = Heap();
  const std::size_t before = heap->GetUsed();
  auto* p = static_cast<unsigned char*>(GlobalHeapAllocator::GlobalHeapAllocatorMalloc(100, 0x40000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Addr(p) % 16, 0u);
  for (int i = 0; i < 100; ++i) p[i] = static_cast<unsigned char>(i);
  p = static_cast<unsigned char*>(GlobalHeapAllocator::GlobalHeapAllocatorReAlloc(p, 5000, 0x1030404));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; ++i) ASSERT_EQ(p[i], static_cast<unsigned char>(i));
  if (!kSystemMalloc) {
    EXPECT_EQ(GlobalHeapAllocator::GlobalHeapAllocatorReAlloc(p, std::size_t{1} << 62, 0), nullptr);
    EXPECT_EQ(p[99], 99);  // a failed resize keeps the block
  }
  GlobalHeapAllocator::GlobalHeapAllocatorFree(p);

  auto* z = static_cast<unsigned char*>(GlobalHeapAllocator::GlobalHeapAllocatorCalloc(30, 10, 0));
  ASSERT_NE(z, nullptr);
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
  GlobalHeapAllocator::GlobalHeapAllocatorFree(z);
  // The product is 2^80, which wraps to 0 in 64 bits, so an unchecked multiplication would turn
  // this into a zero-byte request instead of a failure.
  EXPECT_EQ(GlobalHeapAllocator::GlobalHeapAllocatorCalloc(std::size_t{1} << 40, std::size_t{1} << 40, 0), nullptr);

  void* a = GlobalHeapAllocator::GlobalHeapAllocatorMallocAligned(64, 128);
  EXPECT_EQ(Addr(a) % 128, 0u);
  GlobalHeapAllocator::GlobalHeapAllocatorFreeAligned(a, 64, 128);
  EXPECT_EQ(GlobalHeapAllocator::GlobalHeapAllocatorPhysicalAlloc(64, 0, 0, 0, 0), nullptr);
  GlobalHeapAllocator::GlobalHeapAllocatorPhysicalFree(nullptr);
  GlobalHeapAllocator::GlobalHeapAllocatorFree(nullptr);
  EXPECT_EQ(heap->GetUsed(), before);
}

TEST(GlobalHeapAllocator, ReferenceCountNeverDeletesTheInstance) {
  GlobalHeapAllocator* heap = Heap();
  const int now = heap->AddRef();
  // At least 2 after one AddRef means a reference was already held, so the paired Release cannot
  // bring the count to zero.
  EXPECT_GE(now, 2);
  EXPECT_EQ(heap->Release(), now - 1);
}

TEST(GlobalHeapAllocator, FixedPoolDisablerNests) {
  using Disabler = GlobalHeapAllocator::FixedPoolDisabler;
  const std::uint32_t start = Disabler::GetDisableCount();
  Disabler::PushDisableFixedPools();
  {
    Disabler scoped;
    EXPECT_EQ(Disabler::GetDisableCount(), start + 2);
  }
  EXPECT_EQ(Disabler::GetDisableCount(), start + 1);
  Disabler::PopDisableFixedPools();
  EXPECT_EQ(Disabler::GetDisableCount(), start);
  // Popping further is only done from zero; with a nonzero start it would cancel a disable that
  // this test did not push.
  if (start == 0) {
    Disabler::PopDisableFixedPools();  // never below zero
    EXPECT_EQ(Disabler::GetDisableCount(), 0u);
  }
  // A general-heap block leaves the out-parameter alone.
  void* p = ::operator new(600);
  // The 7 is a marker that shows whether the call wrote to the parameter.
  std::size_t poolSize = 7;
  EXPECT_FALSE(Heap()->IsFromAPool(p, &poolSize));
  EXPECT_EQ(poolSize, 7u);
  ::operator delete(p);
}

TEST(GlobalHeapAllocator, OperatorNewWithTagsMayReturnNull) {
  const KZ::TagValuePair align(KZ::kTagAlignment, 64);
  auto* p = new (align) Wide;
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Addr(p) % 64, 0u);
  // The block came from the tagged operator but goes back through ordinary delete, so both must
  // work on the same heap.
  delete p;
  // Under the system allocator a one-byte request stands in and its result goes unchecked;
  // otherwise none is null and the tagged delete below has to accept that.
  void* none = operator new(kSystemMalloc ? 1 : std::size_t{1} << 62, align);
  if (!kSystemMalloc) {
    EXPECT_EQ(none, nullptr);
  }
  operator delete(none, align);
}

}  // namespace
