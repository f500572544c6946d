#include "foundation/mem_pool.h"

#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace {

std::uintptr_t Address(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

std::vector<MemPoolSized::_pool_block_t*> Blocks(const MemPoolSized& pool) {
  std::vector<MemPoolSized::_pool_block_t*> out;
  for (auto* b = pool.m_pFirstBlock; b != nullptr; b = b->m_pNext) out.push_back(b);
  return out;
}

// Checks the counters against the block list and the free list.
void ExpectConsistent(const MemPoolSized& pool) {
  EXPECT_EQ(pool.m_nBlocks, Blocks(pool).size());
  EXPECT_EQ(pool.m_nEntries, pool.m_nBlocks * pool.m_nEntriesPerBlock);
  EXPECT_EQ(pool.m_nFreeEntries + pool.m_nAllocedEntries, pool.m_nEntries);
  std::uint32_t free = 0;
  for (auto* e = pool.m_pFirstAvailableEntry; e != nullptr; ++free) {
    EXPECT_NE(pool.GetBlock(e), nullptr) << "free entry outside every block";
    MemPoolSized::_pool_free_entry_t* next;
    std::memcpy(&next, static_cast<const void*>(e), sizeof(next));
    e = next;
    if (free > pool.m_nEntries) break;
  }
  EXPECT_EQ(free, pool.m_nFreeEntries);
  MemPoolSized::_pool_block_t* prev = nullptr;
  for (auto* b : Blocks(pool)) {
    EXPECT_EQ(b->m_pPrev, prev);
    prev = b;
  }
}

TEST(MemPoolSized, EntrySizeIsTheClientSizeRoundedToTheAlignment) {
  struct Case {
    std::uint32_t client;
    std::uint32_t alignment;
    std::uint32_t entry;
  };
  const Case cases[] = {
      {12, 8, 16}, {16, 8, 16}, {17, 16, 32}, {12, 4, 12}, {40, 32, 64},
      // Every entry holds the free-list link.
      {1, 1, sizeof(void*)}, {4, 4, sizeof(void*)}, {2, 16, 16},
  };
  for (const Case& c : cases) {
    MemPoolSized pool(c.client, 5, "sizes", 0, c.alignment);
    EXPECT_EQ(pool.m_nEntrySize, c.entry) << c.client << "/" << c.alignment;
    EXPECT_EQ(pool.m_nClientEntrySize, c.client);
    std::set<std::uintptr_t> seen;
    for (int i = 0; i < 7; ++i) {
      void* p = pool.Alloc();
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(Address(p) % c.alignment, 0u) << c.client << "/" << c.alignment;
      EXPECT_TRUE(seen.insert(Address(p)).second);
      std::memset(p, 0xEE, c.client);
    }
    ExpectConsistent(pool);
  }
}

TEST(MemPoolSized, GrowsByBlocksNewestFirst) {
  MemPoolSized pool(24, 4, "grow", 0, 8);
  EXPECT_EQ(pool.m_pFirstBlock, nullptr);
  EXPECT_EQ(pool.m_nEntries, 0u);

  std::vector<void*> entries;
  for (int i = 0; i < 4; ++i) entries.push_back(pool.Alloc());
  ASSERT_EQ(pool.m_nBlocks, 1u);
  auto* first = pool.m_pFirstBlock;
  // Entries come out of a fresh block in address order, entrySize apart.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Address(entries[i]), Address(first->m_pFirstEntry) + i * pool.m_nEntrySize);
  }
  EXPECT_EQ(static_cast<void*>(first->m_pLastEntry), entries[3]);
  EXPECT_EQ(pool.m_nFreeEntries, 0u);
  EXPECT_EQ(pool.m_nAllocedEntries, 4u);

  entries.push_back(pool.Alloc());
  EXPECT_EQ(pool.m_nBlocks, 2u);
  EXPECT_EQ(pool.m_pFirstBlock->m_pNext, first);
  EXPECT_EQ(first->m_pPrev, pool.m_pFirstBlock);
  EXPECT_EQ(pool.m_nEntries, 8u);
  EXPECT_EQ(pool.m_nFreeEntries, 3u);
  EXPECT_EQ(pool.m_nAllocedEntries, 5u);
  ExpectConsistent(pool);

  EXPECT_EQ(pool.GetBlock(entries[0]), first);
  EXPECT_EQ(pool.GetBlock(entries[3]), first);
  EXPECT_EQ(pool.GetBlock(entries[4]), pool.m_pFirstBlock);
  int outside = 0;
  EXPECT_EQ(pool.GetBlock(&outside), nullptr);
  EXPECT_EQ(pool.GetBlock(static_cast<unsigned char*>(entries[3]) + pool.m_nEntrySize), nullptr);
}

TEST(MemPoolSized, FreedEntriesAreReusedLastFirst) {
  MemPoolSized pool(16, 8, "reuse", 0, 8);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  pool.Free(a);
  pool.Free(b);
  EXPECT_EQ(pool.m_nAllocedEntries, 0u);
  EXPECT_EQ(pool.m_nFreeEntries, 8u);
  EXPECT_EQ(pool.Alloc(), b);
  EXPECT_EQ(pool.Alloc(), a);
  pool.Free(nullptr);
  EXPECT_EQ(pool.m_nAllocedEntries, 2u);
  ExpectConsistent(pool);
}

TEST(MemPoolSized, FixedPoolStopsAtItsFirstBlock) {
  MemPoolSized pool(12, 3, "fixed", MemPoolSized::kFlagNoGrow, 8);
  EXPECT_EQ(pool.m_nEntrySize, 16u);
  void* entries[3];
  for (void*& e : entries) {
    e = pool.Alloc();
    ASSERT_NE(e, nullptr);
  }
  EXPECT_EQ(pool.Alloc(), nullptr);
  EXPECT_EQ(pool.m_nBlocks, 1u);
  EXPECT_EQ(pool.m_nAllocedEntries, 3u);
  EXPECT_EQ(pool.m_nFreeEntries, 0u);
  pool.Free(entries[1]);
  EXPECT_EQ(pool.Alloc(), entries[1]);
  ExpectConsistent(pool);
}

TEST(MemPoolSized, PurgeReleasesOnlyWhollyFreeBlocks) {
  MemPoolSized pool(32, 4, "purge", 0, 16);
  pool.Purge();  // no blocks: nothing
  EXPECT_EQ(pool.m_nBlocks, 0u);

  std::vector<void*> entries;
  for (int i = 0; i < 12; ++i) entries.push_back(pool.Alloc());
  auto blocks = Blocks(pool);
  ASSERT_EQ(blocks.size(), 3u);  // newest first: entries 8..11, 4..7, 0..3
  // Free all of the middle block and part of the oldest, interleaved on the free list.
  for (int i : {4, 0, 5, 6, 1, 7}) pool.Free(entries[i]);
  pool.Purge();
  EXPECT_EQ(Blocks(pool), (std::vector<MemPoolSized::_pool_block_t*>{blocks[0], blocks[2]}));
  EXPECT_EQ(pool.m_nBlocks, 2u);
  EXPECT_EQ(pool.m_nEntries, 8u);
  EXPECT_EQ(pool.m_nFreeEntries, 2u);
  EXPECT_EQ(pool.m_nAllocedEntries, 6u);
  ExpectConsistent(pool);

  // The remaining free entries are those of the kept block; then the pool grows again.
  std::set<void*> reused{pool.Alloc(), pool.Alloc()};
  EXPECT_EQ(reused, (std::set<void*>{entries[0], entries[1]}));
  EXPECT_EQ(pool.m_nBlocks, 2u);
  EXPECT_NE(pool.Alloc(), nullptr);
  EXPECT_EQ(pool.m_nBlocks, 3u);
  ExpectConsistent(pool);
}

TEST(MemPoolSized, PurgeOfAnUnusedPoolReleasesEverything) {
  MemPoolSized pool(8, 2, "all", 0, 8);
  void* a = pool.Alloc();
  void* b = pool.Alloc();
  void* c = pool.Alloc();
  pool.Free(b);
  pool.Free(c);
  pool.Free(a);
  pool.Purge();
  EXPECT_EQ(pool.m_pFirstBlock, nullptr);
  EXPECT_EQ(pool.m_pFirstAvailableEntry, nullptr);
  EXPECT_EQ(pool.m_nEntries, 0u);
  EXPECT_EQ(pool.m_nFreeEntries, 0u);
  EXPECT_NE(pool.Alloc(), nullptr);
  ExpectConsistent(pool);
}

TEST(MemPoolBase, LivePoolsAreListedNewestFirst) {
  MemPoolBase* const before = MemPoolBase::m_pPoolList;
  auto names = [before] {
    std::vector<const char*> out;
    for (MemPoolBase* p = MemPoolBase::m_pPoolList; p != before; p = p->m_pNextPool) out.push_back(p->m_pItemName);
    return out;
  };
  {
    MemPoolSized a(8, 4, "a");
    auto* b = new MemPoolSized(8, 4, "b");
    MemPoolSized c(8, 4, "c");
    EXPECT_EQ(names(), (std::vector<const char*>{"c", "b", "a"}));
    delete b;
    EXPECT_EQ(names(), (std::vector<const char*>{"c", "a"}));
  }
  EXPECT_EQ(MemPoolBase::m_pPoolList, before);
}

struct alignas(32) Record {
  int id = 41;
  double weight = 2.5;
};

TEST(MemPool, NewConstructsObjectsInAlignedEntries) {
  MemPool<Record> pool(3, "records");
  EXPECT_EQ(pool.m_nEntrySize, sizeof(Record));
  EXPECT_EQ(pool.m_nAlignment, alignof(Record));
  for (int i = 0; i < 7; ++i) {
    Record* r = pool.New();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Address(r) % alignof(Record), 0u);
    EXPECT_EQ(r->id, 41);
    EXPECT_EQ(r->weight, 2.5);
    r->id = i;
  }
  EXPECT_EQ(pool.m_nBlocks, 3u);

  MemPool<Record> fixed(1, "one", MemPoolSized::kFlagNoGrow);
  EXPECT_NE(fixed.New(), nullptr);
  EXPECT_EQ(fixed.New(), nullptr);
}

}  // namespace
