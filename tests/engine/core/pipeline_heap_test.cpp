// The pipeline heap: creation sizes, the block chain and free table, merging
// freed blocks with their neighbours, table growth that moves, and reset.
#include <vector>

#include "engine/core/pipeline_heap.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

class PipelineHeapTest : public EngineStartedTest {
 protected:
  void TearDown() override {
    ZxHeapDestroy(heap_);
    Memory().moveOnRealloc = false;
    EngineStartedTest::TearDown();
  }

  // Walks the chain: prev/next agree, free blocks and their entries point at
  // each other, every entry is reached once; returns the free block count.
  std::uint32_t CheckChain() {
    std::uint32_t freeBlocks = 0;
    const zxHeapBlockHeader* prev = nullptr;
    for (const zxHeapBlockHeader* h = heap_->headBlock; h != nullptr; h = h->next) {
      EXPECT_EQ(prev, h->prev);
      if (h->freeEntry != nullptr) {
        ++freeBlocks;
        EXPECT_EQ(h, h->freeEntry->ptr);
        EXPECT_EQ(h->size, h->freeEntry->size);
      }
      prev = h;
    }
    EXPECT_EQ(heap_->entriesUsed, freeBlocks);
    return freeBlocks;
  }

  ZxHeap* heap_ = nullptr;
};

TEST_F(PipelineHeapTest, CreationRoundsTheSizeAndMakesOneFreeBlock) {
  struct Case {
    std::uint32_t asked, size;
  };
  for (const Case& c : {Case{100, 1024}, Case{1024, 1024}, Case{1025, 1056}, Case{4096, 4096}}) {
    heap_ = ZxHeapCreate(c.asked);
    ASSERT_NE(nullptr, heap_);
    EXPECT_EQ(c.size, heap_->superBlockSize);
    EXPECT_EQ(0, heap_->dirty);
    ASSERT_EQ(1u, heap_->entriesUsed);
    EXPECT_EQ(c.size - 96, heap_->freeBlocks[0].size);
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(heap_->head->start) % 128);
    // Sentinel, free block, closing sentinel.
    const zxHeapBlockHeader* first = heap_->headBlock;
    ASSERT_EQ(first->next, heap_->freeBlocks[0].ptr);
    EXPECT_EQ(nullptr, first->freeEntry);
    EXPECT_EQ(nullptr, first->next->next->next);
    EXPECT_EQ(1u, CheckChain());
    ZxHeapDestroy(heap_);
    heap_ = nullptr;
  }
}

TEST_F(PipelineHeapTest, FreeingMergesWithFreeNeighbours) {
  heap_ = ZxHeapCreate(2048);
  ASSERT_NE(nullptr, heap_);
  void* a = ZxHeapAlloc(heap_, 100);  // 128 bytes
  void* b = ZxHeapAlloc(heap_, 64);
  void* c = ZxHeapAlloc(heap_, 32);
  void* d = ZxHeapAlloc(heap_, 32);
  ASSERT_TRUE(a && b && c && d);
  EXPECT_EQ(1, heap_->dirty);
  EXPECT_EQ(1u, CheckChain()) << "the rest of the super block";

  ZxHeapFree(heap_, a);  // neither neighbour free
  EXPECT_EQ(2u, CheckChain());
  ZxHeapFree(heap_, c);  // neither: b and d are in use
  EXPECT_EQ(3u, CheckChain());
  // b lies between two free blocks: one block of the three sizes plus 64.
  ZxHeapFree(heap_, b);
  EXPECT_EQ(2u, CheckChain());
  const zxHeapBlockHeader* merged = heap_->headBlock->next;
  EXPECT_EQ(128u + 64u + 32u + 64u, merged->size);
  // d: only its previous block is free and its next one is the free rest.
  ZxHeapFree(heap_, d);
  EXPECT_EQ(1u, CheckChain());
  EXPECT_EQ(2048u - 96u, heap_->freeBlocks[0].size) << "everything merged back";

  // Only the next block free: the block takes over its entry.
  void* e = ZxHeapAlloc(heap_, 32);
  void* f = ZxHeapAlloc(heap_, 32);
  ZxHeapFree(heap_, f);
  EXPECT_EQ(1u, CheckChain());
  ZxHeapFree(heap_, e);
  EXPECT_EQ(1u, CheckChain());
  EXPECT_EQ(2048u - 96u, heap_->freeBlocks[0].size);
}

TEST_F(PipelineHeapTest, FreeTableGrowsAndMovesAndResetEmptiesIt) {
  Memory().moveOnRealloc = true;
  heap_ = ZxHeapCreate(8192);
  ASSERT_NE(nullptr, heap_);
  std::vector<void*> blocks;
  for (int i = 0; i < 80; ++i) blocks.push_back(ZxHeapAlloc(heap_, 32));
  for (void* b : blocks) ASSERT_NE(nullptr, b);
  for (std::size_t i = 0; i < blocks.size(); i += 2) ZxHeapFree(heap_, blocks[i]);
  EXPECT_EQ(41u, CheckChain()) << "40 freed blocks and the rest";
  EXPECT_EQ(64u, heap_->entriesAlloced);

  ASSERT_EQ(1, _zxHeapReset(heap_));
  EXPECT_EQ(0, heap_->dirty);
  EXPECT_EQ(1u, CheckChain()) << "one entry per super block";
  EXPECT_EQ(8192u - 96u, heap_->freeBlocks[0].size);
  EXPECT_EQ(nullptr, ZxHeapAlloc(heap_, 8192)) << "larger than any free block";
}

TEST_F(PipelineHeapTest, CreationFailuresFreeEverything) {
  Memory().failAfter = 0;
  EXPECT_EQ(nullptr, ZxHeapCreate(1024));
  Memory().failAfter = 1;
  EXPECT_EQ(nullptr, ZxHeapCreate(1024));
  Memory().failAfter = 2;
  EXPECT_EQ(nullptr, ZxHeapCreate(1024)) << "the free table cannot be made";
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  Memory().failAfter = -1;
  ZxHeapDestroy(nullptr);
}

}  // namespace
}  // namespace enginetest
