#include "foundation/string_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/default_allocator.h"
#include "foundation/string.h"

namespace {

using Bucket = StringAllocator::CharDataBucket;

const std::size_t kPoolBlock = StringAllocator::kPoolHeaderSize + 1024;

TEST(StringAllocatorSetup, BucketsFromTheMaximumPooledSize) {
  const struct {
    std::uint32_t maxPooled;
    std::uint32_t poolSize;
    std::uint32_t buckets;
    std::uint32_t servedMax;
  } cases[] = {
      {128, 1024, 4, 128}, {16, 1024, 1, 16}, {0, 1024, 0, 0}, {15, 1024, 0, 0},
      {100, 1024, 3, 64},  // not a power of two: the largest bucket bounds pooling
      {128, 64, 3, 64},    // a bucket larger than a pool is left out
  };
  for (const auto& c : cases) {
    qmtest::CountingAllocator heap;
    {
      StringAllocator a;
      ASSERT_TRUE(a._Initialize(&heap, c.maxPooled, c.poolSize));
      EXPECT_EQ(heap.RefCount(), 1);
      EXPECT_EQ(a.GetNumBuckets(), c.buckets) << c.maxPooled;
      EXPECT_EQ(a.GetMaxPoolAllocSize(), c.servedMax) << c.maxPooled;
      for (std::uint32_t i = 0; i < c.buckets; ++i) {
        const Bucket* b = a.GetBucket(i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->allocSize, 16u << i);
        EXPECT_EQ(b->numPoolEntries, c.poolSize / (16u << i));
        EXPECT_EQ(b->pPoolList, nullptr);
        EXPECT_EQ(b->pFreeList, nullptr);
      }
      // The bucket array is the only allocation, with the empty tag list.
      ASSERT_EQ(heap.Requests().size(), c.buckets > 0 ? 1u : 0u);
      if (c.buckets > 0) {
        EXPECT_EQ(heap.Requests()[0].size, c.buckets * sizeof(Bucket));
        EXPECT_TRUE(heap.Requests()[0].tags.empty());
      }
    }
    // The destructor shuts down: everything returned, the reference released.
    EXPECT_EQ(heap.LiveBlocks(), 0u);
    EXPECT_EQ(heap.RefCount(), 0);
  }
}

TEST(StringAllocatorPools, BucketsServeLifoFromAddressOrderedPools) {
  qmtest::CountingAllocator heap;
  StringAllocator a;
  ASSERT_TRUE(a._Initialize(&heap, 128, 1024));
  heap.ClearLog();

  std::uint32_t size = 20;  // 21 bytes with the NUL: the 32-byte bucket
  char* first = static_cast<char*>(a._Alloc(size));
  EXPECT_EQ(size, 32u);
  ASSERT_EQ(heap.Requests().size(), 1u);
  EXPECT_EQ(heap.Requests()[0].size, kPoolBlock);
  EXPECT_EQ(first, static_cast<char*>(heap.Requests()[0].block) + StringAllocator::kPoolHeaderSize);

  size = 31;
  char* second = static_cast<char*>(a._Alloc(size));
  EXPECT_EQ(size, 32u);
  EXPECT_EQ(second, first + 32);  // entries handed out in address order
  EXPECT_EQ(heap.Requests().size(), 1u);

  a._Free(second, 32);
  size = 1;
  char* small = static_cast<char*>(a._Alloc(size));  // the 16-byte bucket gets its own pool
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(heap.Requests().size(), 2u);
  size = 25;
  EXPECT_EQ(a._Alloc(size), second);  // the freed entry comes back first

  size = 127;
  void* top = a._Alloc(size);
  EXPECT_EQ(size, 128u);
  size = 128;  // 129 bytes: past the largest bucket, an exact allocation
  void* direct = a._Alloc(size);
  EXPECT_EQ(size, 129u);
  EXPECT_EQ(heap.Requests().back().size, 129u);
  EXPECT_EQ(heap.Requests().back().block, direct);
  EXPECT_EQ(a.GetLiveBuffers(), 5u);

  a._Free(direct, 129);
  EXPECT_EQ(heap.Frees().back().block, direct);
  EXPECT_EQ(heap.Frees().back().size, 129u);
  a._Free(top, 128);
  a._Free(small, 16);
  a._Free(first, 32);
  a._Free(second, 32);
  EXPECT_EQ(a.GetLiveBuffers(), 0u);

  a._Shutdown(StringAllocator::DefaultLeakReportFN);
  EXPECT_EQ(heap.LiveBlocks(), 0u);
  EXPECT_EQ(heap.ForeignFrees(), 0);
  EXPECT_EQ(heap.RefCount(), 0);
  EXPECT_EQ(a.GetAllocator(), nullptr);
  EXPECT_EQ(a.GetNumBuckets(), 0u);
  EXPECT_EQ(a.GetMaxPoolAllocSize(), 0u);
  EXPECT_EQ(a.GetPoolSize(), 0u);
}

TEST(StringAllocatorPools, GarbageCollectReturnsOnlyFullyFreePools) {
  qmtest::CountingAllocator heap;
  StringAllocator a;
  ASSERT_TRUE(a._Initialize(&heap, 128, 1024));
  const std::size_t baseline = heap.LiveBlocks();  // the bucket array

  // 32 entries of 32 bytes fill one pool; three more start a second.
  std::vector<void*> entries;
  for (int i = 0; i < 35; ++i) {
    std::uint32_t size = 20;
    entries.push_back(a._Alloc(size));
  }
  EXPECT_EQ(heap.LiveBlocks(), baseline + 2);
  EXPECT_EQ(std::set<void*>(entries.begin(), entries.end()).size(), 35u);

  // Free all of the first pool and one entry of the second.
  for (int i = 0; i < 33; ++i) a._Free(entries[i], 32);
  a._GarbageCollect();
  EXPECT_EQ(heap.LiveBlocks(), baseline + 1);
  EXPECT_EQ(heap.Frees().back().size, kPoolBlock);

  // Only entries of the kept pool remain free: the next one is the one freed there.
  std::uint32_t size = 20;
  EXPECT_EQ(a._Alloc(size), entries[32]);
  size = 20;
  void* fresh = a._Alloc(size);  // the kept pool's unused remainder
  EXPECT_EQ(static_cast<char*>(fresh), static_cast<char*>(entries[34]) + 32);
  EXPECT_EQ(heap.LiveBlocks(), baseline + 1);

  // A collection with live entries everywhere returns nothing.
  a._GarbageCollect();
  EXPECT_EQ(heap.LiveBlocks(), baseline + 1);

  a._Free(fresh, 32);
  a._Free(entries[32], 32);
  a._Free(entries[33], 32);
  a._Free(entries[34], 32);
  a._GarbageCollect();
  EXPECT_EQ(heap.LiveBlocks(), baseline);
  EXPECT_EQ(a.GetBucket(1)->pPoolList, nullptr);
  EXPECT_EQ(a.GetBucket(1)->pFreeList, nullptr);
}

TEST(StringAllocatorSetup, ReinitialisingWhileBuffersLiveIsRefused) {
  qmtest::CountingAllocator first;
  qmtest::CountingAllocator second;
  StringAllocator a;
  ASSERT_TRUE(a._Initialize(&first, 128, 1024));
  std::uint32_t size = 10;
  void* live = a._Alloc(size);

  // The live buffer would otherwise be freed into the second configuration.
  EXPECT_FALSE(a._Initialize(&second, 0, 1024));
  EXPECT_EQ(a.GetAllocator(), &first);
  EXPECT_EQ(second.RefCount(), 0);

  a._Free(live, size);
  ASSERT_TRUE(a._Initialize(&second, 0, 1024));
  EXPECT_EQ(first.LiveBlocks(), 0u);  // the old pools and bucket array went back
  EXPECT_EQ(first.RefCount(), 0);
  EXPECT_EQ(second.RefCount(), 1);
  EXPECT_EQ(a.GetNumBuckets(), 0u);

  size = 10;  // no pooling: exact
  void* exact = a._Alloc(size);
  EXPECT_EQ(size, 11u);
  a._Free(exact, size);
  EXPECT_EQ(second.LiveBlocks(), 0u);
  EXPECT_FALSE(a._Initialize(nullptr, 0, 1024));
}

// Global allocator tests: each leaves start-up's configuration (no pooling)
// on a heap that lives for the rest of the run.
qmtest::CountingAllocator& Heap() {
  static auto* heap = new qmtest::CountingAllocator;
  return *heap;
}

class GlobalStringAllocator : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_TRUE(StringAllocator::InitializeUnpooled(&Heap())); }
};

TEST_F(GlobalStringAllocator, PooledStringsAndCollection) {
  ASSERT_TRUE(StringAllocator::Initialize(&Heap(), 128, 1024));
  const std::size_t baseline = Heap().LiveBlocks();
  {
    const std::string text(20, 'p');
    std::vector<std::unique_ptr<String>> strings;
    for (int i = 0; i < 32; ++i) strings.push_back(std::make_unique<String>(text.c_str()));
    EXPECT_EQ(strings[0]->capacity(), 32);
    EXPECT_EQ(Heap().LiveBlocks(), baseline + 1);  // one pool holds all 32

    String grown("abc");  // capacity 16: appending in place while it fits
    const char* buffer = grown.c_str();
    grown.append("defghijkl");
    EXPECT_EQ(grown.c_str(), buffer);
    EXPECT_EQ(grown.capacity(), 16);
  }
  EXPECT_EQ(Heap().LiveBlocks(), baseline + 2);  // freed entries stay pooled
  StringAllocator::GarbageCollect();
  EXPECT_EQ(Heap().LiveBlocks(), baseline);
}

TEST_F(GlobalStringAllocator, FirstStringInitialisesLazilyWithTheDefaultAllocator) {
  StringAllocator& global = StringAllocator::s_stringAllocator;
  ASSERT_EQ(global.GetLiveBuffers(), 0u);
  global._Shutdown(StringAllocator::DefaultLeakReportFN);
  ASSERT_EQ(global.GetAllocator(), nullptr);
  {
    const String s("twenty characters!!!");
    EXPECT_EQ(global.GetAllocator(), TULM::Common::DefaultIAllocator::GetSingletonPtr());
    EXPECT_EQ(global.GetNumBuckets(), 4u);
    EXPECT_EQ(global.GetPoolSize(), 1024u);
    EXPECT_EQ(s.capacity(), 32);
  }
  // Start-up's call then replaces the lazy configuration.
  ASSERT_TRUE(StringAllocator::InitializeUnpooled(&Heap()));
  EXPECT_EQ(global.GetAllocator(), &Heap());
  EXPECT_EQ(global.GetNumBuckets(), 0u);
  EXPECT_EQ(global.GetMaxPoolAllocSize(), 0u);
}

TEST_F(GlobalStringAllocator, FailedAllocationsLeaveStringsEmpty) {
  ASSERT_TRUE(StringAllocator::InitializeUnpooled(&Heap()));
  String kept("kept");
  Heap().FailAfter(0);
  String s("abc");
  EXPECT_FALSE(s.has_buffer());
  kept.append("-more");
  EXPECT_EQ(std::string(kept.c_str()), "kept");
  kept.format("%s", std::string(2000, 'f').c_str());
  EXPECT_EQ(kept.length(), 0);
  Heap().FailAfter(-1);
  s.assign("abc");
  EXPECT_EQ(std::string(s.c_str()), "abc");
}

}  // namespace
