#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/core/engine.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/memory/pelvan_baking_allocator.h"
#include "framework/core/memory/pelvan_wii_memory_manager.h"
#include "framework/core/memory/physical_allocator_low.h"
#include "framework/core/memory/thread_safe_allocator.h"
#include "framework/core/memory/vfx_allocator.h"

namespace {

using TULM::Allocator::GlobalHeapAllocator;
using TULM::Allocator::GlobalHeapAllocator1;
using TULM::Allocator::PelvanBakingAllocator;
using TULM::Allocator::PhysicalAllocatorLow;
using TULM::Allocator::ThreadSafeAllocator;
using TULM::Allocator::VFXAllocator;
using TULM::Pelvan::PelvanWiiMemoryManager;

#if defined(QUILLMOOR_SYSTEM_MALLOC) && QUILLMOOR_SYSTEM_MALLOC
constexpr bool kSystemMalloc = true;
#else
constexpr bool kSystemMalloc = false;
#endif

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(ThreadSafeAllocator, BlockFromEitherHeapAndBackOnDestruction) {
  GlobalHeapAllocator1* mem1 = GlobalHeapAllocator1::GetSingleton_Safe();
  GlobalHeapAllocator* mem2 = GlobalHeapAllocator::GetSingleton_Safe();
  const std::size_t used1 = mem1->GetUsed(), used2 = mem2->GetUsed();
  const KZ::TagValuePair align(KZ::kTagAlignment, 32);
  ThreadSafeAllocator* a1 = TULM::Allocator::NewThreadSafeAllocatorMem1(7, 256 * 1024, align);
  ASSERT_NE(a1, nullptr);
  EXPECT_NE(a1->GetFlags() & ThreadSafeAllocator::kFlagMem1, 0u);
  if (!kSystemMalloc) {
    EXPECT_GE(mem1->GetUsed(), used1 + 256 * 1024);
  }
  ThreadSafeAllocator* a2 = TULM::Allocator::NewThreadSafeAllocator(8, 128 * 1024, align);
  ASSERT_NE(a2, nullptr);
  EXPECT_EQ(a2->GetFlags() & ThreadSafeAllocator::kFlagMem1, 0u);

  void* p = a1->Alloc(1000, KZ::TagValuePair());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(Addr(p) % 16, 0u);
  EXPECT_GE(Addr(p), Addr(a1->GetBuffer()));
  EXPECT_LT(Addr(p), Addr(a1->GetBuffer()) + a1->GetSize());
  a1->Free(p, 1000);
  // The private heap never grows beyond its block.
  EXPECT_EQ(a2->Alloc(200 * 1024, KZ::TagValuePair()), nullptr);

  EXPECT_EQ(a1->Release(), 0);
  EXPECT_EQ(a2->AddRef(), 2);
  EXPECT_EQ(a2->Release(), 1);
  EXPECT_EQ(a2->Release(), 0);
  EXPECT_EQ(mem1->GetUsed(), used1);
  EXPECT_EQ(mem2->GetUsed(), used2);
}

TEST(ThreadSafeAllocator, TagsOffsetsAndCoreInterface) {
  ThreadSafeAllocator* a = TULM::Allocator::NewThreadSafeAllocator(0, 64 * 1024, KZ::TagValuePair());
  ASSERT_NE(a, nullptr);
  // Offset 12 is made with offset 16 and the size grows by 4.
  const KZ::TagValuePair offset(KZ::kTagAlignmentOffset, 12);
  KZ::TagValuePair align(KZ::kTagAlignment, 64);
  align.mNext = &offset;
  void* p = a->Alloc(100, align);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ((Addr(p) + 16) % 64, 0u);
  EXPECT_GE(a->GetGeneralAllocator()->GetUsableSize(p), 104u);
  // High requests go to the top of the block.
  void* low = a->Alloc(64, "low", 0);
  void* high = a->Alloc(64, "high", 1);
  void* aligned = a->Alloc(64, "aligned", 0, 128, 0);
  EXPECT_GT(Addr(high), Addr(low));
  EXPECT_GT(Addr(high), Addr(a->GetBuffer()) + a->GetSize() / 2);
  EXPECT_EQ(Addr(aligned) % 128, 0u);
  for (void* q : {p, low, high, aligned}) a->Free(q, 0);
  a->Free(nullptr, 0);
  EXPECT_EQ(a->Release(), 0);
}

TEST(ThreadSafeAllocator, ServesSeveralThreads) {
  ThreadSafeAllocator* a = TULM::Allocator::NewThreadSafeAllocator(0, 4 * 1024 * 1024, KZ::TagValuePair());
  ASSERT_NE(a, nullptr);
  std::vector<std::thread> threads;
  threads.reserve(4);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([a, t] {
      std::vector<void*> mine(256, nullptr);
      for (int i = 0; i < 20000; ++i) {
        void*& slot = mine[static_cast<std::size_t>(i * 11 + t) % mine.size()];
        if (slot != nullptr) {
          a->Free(slot, 0);
          slot = nullptr;
        } else {
          const std::size_t n = 1 + static_cast<std::size_t>(i * 17 + t) % 700;
          slot = a->Alloc(n, KZ::TagValuePair());
          if (slot != nullptr) std::memset(slot, t, n);
        }
      }
      for (void* p : mine) a->Free(p, 0);
    });
  }
  for (auto& thread : threads) thread.join();
  // Everything came back: one block of nearly the whole core fits again.
  void* whole = a->Alloc(3 * 1024 * 1024, KZ::TagValuePair());
  EXPECT_NE(whole, nullptr);
  a->Free(whole, 0);
  EXPECT_EQ(a->Release(), 0);
}

TEST(PhysicalAllocatorLow, DropsHighTagsAndKeepsTheRest) {
  if (kSystemMalloc) GTEST_SKIP() << "placement belongs to the heap region";
  PhysicalAllocatorLow* low = PhysicalAllocatorLow::GetSingleton();
  EXPECT_EQ(low, PhysicalAllocatorLow::GetSingleton());
  GlobalHeapAllocator* heap = GlobalHeapAllocator::GetSingleton_Safe();
  // {4: 1} -> {2: 64} allocates with {2: 64} only.
  const KZ::TagValuePair align(KZ::kTagAlignment, 64);
  KZ::TagValuePair high(KZ::kTagHighMemory, 1);
  high.mNext = &align;
  void* viaLow = low->Alloc(0x800, high);
  void* viaHeap = heap->Alloc(0x800, high);
  void* plainLow = heap->Alloc(0x800, align);
  EXPECT_EQ(Addr(viaLow) % 64, 0u);
  EXPECT_LT(Addr(viaLow), Addr(viaHeap));  // not at the high end
  EXPECT_LT(Addr(plainLow), Addr(viaHeap));
  // Only a tag 4: an empty list.
  const KZ::TagValuePair onlyHigh(KZ::kTagHighMemory, 1);
  void* bare = low->Alloc(0x800, onlyHigh);
  EXPECT_LT(Addr(bare), Addr(viaHeap));
  EXPECT_EQ(low->AddRef(), 1);
  EXPECT_EQ(low->Release(), 1);
  for (void* p : {viaLow, viaHeap, plainLow, bare}) low->Free(p, 0);
}

TEST(VFXAllocator, PrivateHeapWithDefaultAlignment) {
  auto* vfx = new VFXAllocator(512000, 16);
  ASSERT_NE(vfx->GetCore(), nullptr);
  void* a = vfx->Alloc(100, KZ::TagValuePair());
  const KZ::TagValuePair align(KZ::kTagAlignment, 256);
  void* b = vfx->Alloc(100, align);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(Addr(a) % 16, 0u);
  EXPECT_EQ(Addr(b) % 256, 0u);
  for (void* p : {a, b}) {
    EXPECT_GE(Addr(p), Addr(vfx->GetCore()));
    EXPECT_LT(Addr(p), Addr(vfx->GetCore()) + vfx->GetCoreSize());
  }
  EXPECT_EQ(vfx->Alloc(600000, KZ::TagValuePair()), nullptr);  // more than its block
  vfx->Free(a, 0);
  vfx->Free(b, 0);
  EXPECT_EQ(vfx->AddRef(), 2);
  EXPECT_EQ(vfx->Release(), 1);
  EXPECT_EQ(vfx->Release(), 0);
}

// Records frees of blocks that are not the baking allocator's.
class AltAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t, const KZ::TagValuePair& tags) override {
    lastAlignment = tags.mTag == KZ::kTagAlignment ? tags.mValue.u : 0;
    ++allocs;
    return block;
  }
  void Free(void* p, std::size_t) override { freed.push_back(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }

  int allocs = 0;
  std::size_t lastAlignment = 0;
  std::vector<void*> freed;
  alignas(32) unsigned char block[64] = {};
};

TEST(PelvanBakingAllocator, BumpsAndResetsWhenTheLastBlockIsFreed) {
  PelvanBakingAllocator baking(100, 16);
  EXPECT_EQ(PelvanBakingAllocator::m_pBakingAllocator, &baking);
  unsigned char* start = baking.GetLinearMemory();
  ASSERT_NE(start, nullptr);
  EXPECT_EQ(Addr(start) % 32, 0u);
  void* a = baking.Alloc(10, KZ::TagValuePair());
  void* b = baking.Alloc(10, KZ::TagValuePair());
  EXPECT_EQ(a, start);
  EXPECT_EQ(b, start + 16);
  EXPECT_EQ(baking.GetUsed(), 26u);
  EXPECT_EQ(baking.GetNumOutstandingAllocations(), 2);
  baking.Free(a, 0);
  EXPECT_EQ(baking.GetUsed(), 26u);  // single blocks are not reused
  baking.Free(b, 0);
  EXPECT_EQ(baking.GetUsed(), 0u);
  EXPECT_EQ(baking.Alloc(10, KZ::TagValuePair()), start);  // the whole block is free again
  baking.Free(start, 0);
  baking.Free(start, 0);  // nothing outstanding: no change
  EXPECT_EQ(baking.GetNumOutstandingAllocations(), 0);

  // The last tag 2 wins; a request that fits only without its padding is refused.
  const KZ::TagValuePair last(KZ::kTagAlignment, 64);
  KZ::TagValuePair first(KZ::kTagAlignment, 8);
  first.mNext = &last;
  void* c = baking.Alloc(4, KZ::TagValuePair());
  EXPECT_EQ(c, start);
  EXPECT_EQ(baking.Alloc(90, KZ::TagValuePair()), nullptr);  // 4 + 90 fits, 16 + 90 does not
  EXPECT_EQ(baking.GetUsed(), 4u);
  // The block is 32-byte aligned, so the next 64-byte boundary lies 28 or 60
  // bytes after the first block.
  const std::size_t pad = (64 - (Addr(start) + 4) % 64) % 64;
  EXPECT_EQ(baking.Alloc(36, first), start + 4 + pad);
  EXPECT_EQ(baking.GetUsed(), 4u + pad + 36u);  // padding included
  EXPECT_EQ(baking.Alloc(80, first), nullptr);
  EXPECT_EQ(baking.GetNumOutstandingAllocations(), 2);

  // Foreign blocks go to the alternative allocator, or are ignored.
  int foreign = 0;
  baking.Free(&foreign, 0);
  AltAllocator alt;
  PelvanBakingAllocator::m_pAltIAllocator = &alt;
  baking.Free(&foreign, 4);
  ASSERT_EQ(alt.freed.size(), 1u);
  EXPECT_EQ(alt.freed[0], &foreign);
  PelvanBakingAllocator::m_pAltIAllocator = nullptr;
  EXPECT_TRUE(baking.ValidateAddress(start + 100));
  EXPECT_FALSE(baking.ValidateAddress(start + 101));

  PelvanBakingAllocator none(0, 16);
  EXPECT_EQ(none.Alloc(1, KZ::TagValuePair()), nullptr);
  none.Free(nullptr, 0);
  EXPECT_EQ(none.GetNumOutstandingAllocations(), 0);
  EXPECT_EQ(PelvanBakingAllocator::m_pBakingAllocator, &none);
}

TEST(PelvanBakingAllocator, RedirectsTheEngineMemoryFunctions) {
  ZwMemoryFunctions* engine = ZwOsGetMemoryInterface();
  ASSERT_NE(engine, nullptr);
  const ZwMemoryFunctions saved = *engine;
  {
    PelvanBakingAllocator baking(4096, 16);
    PelvanWiiMemoryManager manager(&baking);
    EXPECT_EQ(PelvanWiiMemoryManager::GetSingletonPtr(), &manager);

    baking.OverrideZWMemoryAllocations();
    ASSERT_TRUE(baking.IsOverriding());
    void* p = engine->zwmalloc(100, 0x30404);
    void* q = engine->zwmallocaligned(10, 128);
    EXPECT_TRUE(baking.ValidateAddress(p));
    EXPECT_EQ(Addr(p) % 32, 0u);
    EXPECT_EQ(Addr(q) % 32, 0u);
    EXPECT_EQ(baking.GetNumOutstandingAllocations(), 2);
    // Blocks of duration 1 go to the alternative allocator when there is one.
    AltAllocator alt;
    PelvanBakingAllocator::m_pAltIAllocator = &alt;
    EXPECT_EQ(engine->zwmalloc(16, 0x10000), alt.block);
    EXPECT_EQ(alt.lastAlignment, 32u);
    engine->zwfree(alt.block);  // not the baking allocator's: passed on
    EXPECT_EQ(alt.freed.size(), 1u);
    PelvanBakingAllocator::m_pAltIAllocator = nullptr;
    engine->zwfree(p);
    engine->zwfreealigned(q, 10, 128);
    EXPECT_EQ(baking.GetNumOutstandingAllocations(), 0);

    // While the baking redirection is in force the manager changes nothing.
    manager.OverloadZWMemoryAllocationsForWii();
    EXPECT_FALSE(manager.IsOverloading());
    const auto bakingMalloc = engine->zwmalloc;
    manager.RestoreZWMemoryAllocationsForWii();
    EXPECT_EQ(engine->zwmalloc, bakingMalloc);

    baking.RestoreZWMemoryAllocations();
    EXPECT_EQ(engine->zwmalloc, saved.zwmalloc);
    EXPECT_EQ(engine->zwfreealigned, saved.zwfreealigned);

    // Without it, the manager sends the engine to the MEM2 heap.
    manager.OverloadZWMemoryAllocationsForWii();
    EXPECT_TRUE(manager.IsOverloading());
    void* r = engine->zwmalloc(5000, 0);
    EXPECT_FALSE(baking.ValidateAddress(r));
    EXPECT_EQ(Addr(r) % 16, 0u);
    engine->zwfree(r);
    manager.OverloadZWMemoryAllocationsForWii();  // already in force: no change
    manager.RestoreZWMemoryAllocationsForWii();
    EXPECT_FALSE(manager.IsOverloading());
    EXPECT_EQ(engine->zwmalloc, saved.zwmalloc);
    EXPECT_EQ(engine->zwmallocaligned, saved.zwmallocaligned);
  }
  EXPECT_EQ(PelvanWiiMemoryManager::GetSingletonPtr(), nullptr);
  EXPECT_EQ(PelvanBakingAllocator::m_pBakingAllocator, nullptr);
  EXPECT_EQ(engine->zwfree, saved.zwfree);
}

// A block made before the redirection and freed during it, and any block of
// another thread, stay with the functions that were in force.
TEST(PelvanBakingAllocator, ForeignBlocksAndOtherThreadsKeepThePreviousFunctions) {
  ZwMemoryFunctions* engine = ZwOsGetMemoryInterface();
  ASSERT_NE(engine, nullptr);
  const ZwMemoryFunctions saved = *engine;
  static std::vector<void*> freed;
  freed.clear();
  engine->zwmalloc = [](std::size_t size, unsigned) -> void* { return std::malloc(size); };
  engine->zwfree = [](void* p) {
    freed.push_back(p);
    std::free(p);
  };
  void* before = engine->zwmalloc(64, 0);
  {
    PelvanBakingAllocator baking(4096, 16);
    baking.OverrideZWMemoryAllocations();
    engine->zwfree(before);
    ASSERT_EQ(freed.size(), 1u);
    EXPECT_EQ(freed[0], before);
    void* other = nullptr;
    std::thread([&] { other = engine->zwmalloc(32, 0); }).join();
    EXPECT_FALSE(baking.ValidateAddress(other));
    std::thread([&] { engine->zwfree(other); }).join();
    EXPECT_EQ(freed.size(), 2u);
    void* mine = engine->zwmalloc(32, 0);
    EXPECT_TRUE(baking.ValidateAddress(mine));
    engine->zwfree(mine);
    EXPECT_EQ(freed.size(), 2u) << "the baking heap's own block stays with it";
    EXPECT_EQ(baking.GetNumOutstandingAllocations(), 0);
    baking.RestoreZWMemoryAllocations();
  }
  *engine = saved;
}

// An engine over plain malloc, as the test engines run, whose frees are
// counted: a block of the MEM2 heap reaching them would be a wrong-heap free.
namespace plain {
std::vector<void*> freed;
void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
void Free(void* p) {
  freed.push_back(p);
  std::free(p);
}
void* MallocAligned(std::size_t size, std::size_t) { return std::aligned_alloc(16, (size + 15) / 16 * 16); }
void FreeAligned(void* p, std::size_t, std::size_t) { Free(p); }
void Install(ZwMemoryFunctions* engine) {
  freed.clear();
  engine->zwmalloc = &Malloc;
  engine->zwfree = &Free;
  engine->zwmallocaligned = &MallocAligned;
  engine->zwfreealigned = &FreeAligned;
}
}  // namespace plain

// Each block goes back to the heap it came from, whichever free reaches it
// and whenever: before, during or after the redirection, under the baking
// redirection, from another thread, and after the manager is gone.
TEST(PelvanWiiMemoryManager, EveryBlockGoesBackToItsOwnHeap) {
  ZwMemoryFunctions* engine = ZwOsGetMemoryInterface();
  ASSERT_NE(engine, nullptr);
  const ZwMemoryFunctions saved = *engine;
  plain::Install(engine);
  // Free-list growth: blocks that live as long as the engine.
  const ZwFreeListAllocFunction savedGrow = ZwEngineInstance->freeListAllocate;
  const ZwFreeListAllocFunction grow = [](ZwFreeList*, std::uint32_t) { return ZwOsGetMemoryInterface()->zwmalloc(64, 0); };
  ZwEngineInstance->freeListAllocate = grow;
  void* grown = nullptr;
  void* before = engine->zwmalloc(64, 0);
  void* beforeAligned = engine->zwmallocaligned(64, 16);
  {
    PelvanBakingAllocator baking(4096, 16);
    PelvanWiiMemoryManager manager(&baking);

    manager.OverloadZWMemoryAllocationsForWii();
    engine->zwfree(before);
    engine->zwfreealigned(beforeAligned, 64, 16);
    EXPECT_EQ(plain::freed, (std::vector<void*>{before, beforeAligned})) << "the engine's own blocks go back to it";
    plain::freed.clear();
    void* during = engine->zwmalloc(100, 0);
    void* duringAligned = engine->zwmallocaligned(40, 16);
    void* passing = engine->zwmalloc(24, 0);
    EXPECT_EQ(Addr(during) % 16, 0u);
    EXPECT_EQ(manager.GetNumOutstandingBlocks(), 3u);
    grown = ZwEngineInstance->freeListAllocate(nullptr, 0);
    EXPECT_EQ(manager.GetNumOutstandingBlocks(), 3u) << "a free list grows from the engine's own functions";
    engine->zwfree(passing);
    EXPECT_TRUE(plain::freed.empty());
    manager.RestoreZWMemoryAllocationsForWii();

    // The frees keep routing while MEM2 blocks are out; the engine's own
    // blocks still reach its own free.
    EXPECT_EQ(engine->zwmalloc, &plain::Malloc);
    EXPECT_EQ(engine->zwmallocaligned, &plain::MallocAligned);
    EXPECT_EQ(ZwEngineInstance->freeListAllocate, grow);
    EXPECT_TRUE(manager.IsRoutingFrees());
    void* after = engine->zwmalloc(8, 0);
    engine->zwfree(after);
    EXPECT_EQ(plain::freed, std::vector<void*>{after});
    plain::freed.clear();
    engine->zwfreealigned(duringAligned, 40, 16);
    EXPECT_TRUE(plain::freed.empty());

    // Under the baking redirection a MEM2 block passes through the frees it saved.
    baking.OverrideZWMemoryAllocations();
    void* baked = engine->zwmalloc(16, 0);
    EXPECT_TRUE(baking.ValidateAddress(baked));
    engine->zwfree(during);
    EXPECT_TRUE(plain::freed.empty());
    engine->zwfree(baked);
    baking.RestoreZWMemoryAllocations();
    EXPECT_EQ(manager.GetNumOutstandingBlocks(), 0u);

    // A second redirection over routing frees keeps the engine's own as the
    // ones to pass on, and the restore with nothing out writes them back.
    manager.OverloadZWMemoryAllocationsForWii();
    void* foreign = std::malloc(8);
    engine->zwfree(foreign);
    EXPECT_EQ(plain::freed, std::vector<void*>{foreign});
    void* threaded = engine->zwmalloc(48, 0);
    manager.RestoreZWMemoryAllocationsForWii();
    std::thread([&] { engine->zwfree(threaded); }).join();
    EXPECT_EQ(plain::freed.size(), 1u);
    EXPECT_EQ(manager.GetNumOutstandingBlocks(), 0u);
    manager.OverloadZWMemoryAllocationsForWii();
    manager.RestoreZWMemoryAllocationsForWii();
    EXPECT_FALSE(manager.IsRoutingFrees());
    EXPECT_EQ(engine->zwfree, &plain::Free);
    EXPECT_EQ(engine->zwfreealigned, &plain::FreeAligned);

    // Destroyed while redirecting: everything of the engine's is put back.
    manager.OverloadZWMemoryAllocationsForWii();
  }
  EXPECT_EQ(engine->zwmalloc, &plain::Malloc);
  EXPECT_EQ(engine->zwfree, &plain::Free);
  EXPECT_EQ(engine->zwfreealigned, &plain::FreeAligned);
  plain::freed.clear();
  engine->zwfree(grown);
  EXPECT_EQ(plain::freed, std::vector<void*>{grown});
  ZwEngineInstance->freeListAllocate = savedGrow;
  *engine = saved;
}

}  // namespace
