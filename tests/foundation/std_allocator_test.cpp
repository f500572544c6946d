/*
 * Checks the adapter that lets standard containers allocate through a reference-counted allocator
 * with an optional list of tags. Each adapter holds one reference and, if the list is not empty,
 * its own copy of the tags, allocated from the same allocator. CountingAllocator logs requests,
 * frees and references, so the tests can match what was taken with what was returned.
 */
#include "foundation/std_allocator.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <list>
#include <map>
#include <vector>

#include "foundation/counting_allocator.h"

namespace {

using qmtest::CountingAllocator;
using TULM::Common::STLIAllocatorAdapter;
using Tags = std::vector<CountingAllocator::Tag>;

TEST(STLIAllocatorAdapterTest, EmptyTagListIsNotCopiedAndAllocatesWithTheEmptyList) {
  CountingAllocator alloc;
  {
    STLIAllocatorAdapter<int> a(&alloc, nullptr);
    // A default-constructed pair counts as an empty list, just as null does.
    STLIAllocatorAdapter<int> b(&alloc, KZ::TagValuePair{});
    EXPECT_EQ(a.m_pTVP, nullptr);
    EXPECT_EQ(b.m_pTVP, nullptr);
    EXPECT_EQ(alloc.RefCount(), 2);
    EXPECT_TRUE(alloc.Requests().empty());
    int* p = a.allocate(3);
    ASSERT_EQ(alloc.Requests().size(), 1u);
    // The adapter turns element counts into bytes, both here and when freeing.
    EXPECT_EQ(alloc.Requests()[0].size, 3 * sizeof(int));
    EXPECT_TRUE(alloc.Requests()[0].tags.empty());
    a.deallocate(p, 3);
    EXPECT_EQ(alloc.Frees().back().size, 3 * sizeof(int));
  }
  EXPECT_EQ(alloc.RefCount(), 0);
}

TEST(STLIAllocatorAdapterTest, EveryCopyHoldsItsOwnReferenceAndTagCopy) {
  CountingAllocator alloc;
  const KZ::TagValuePair second(KZ::kTagHighMemory, 1);
  KZ::TagValuePair tags(KZ::kTagAlignment, 32);
  // Chains alignment to high memory. Both nodes live on the stack, and a copy has to follow mNext
  // to get the second one.
  tags.mNext = &second;
  {
    STLIAllocatorAdapter<std::uint64_t> a(&alloc, tags);
    EXPECT_EQ(alloc.RefCount(), 1);
    ASSERT_NE(a.m_pTVP, nullptr);
    {
      STLIAllocatorAdapter<char> b(a);  // rebinding copy
      EXPECT_EQ(alloc.RefCount(), 2);
      ASSERT_NE(b.m_pTVP, nullptr);
      EXPECT_NE(b.m_pTVP, a.m_pTVP);
      EXPECT_EQ(CountingAllocator::ReadTags(*b.m_pTVP), (Tags{{KZ::kTagAlignment, 32}, {KZ::kTagHighMemory, 1}}));
      // Equal although their tag copies lie at different addresses; below, adapters on different
      // allocators compare unequal.
      EXPECT_TRUE(a == b);
      // Clears the tag copies from the log, so that request 0 is the allocation made next.
      alloc.ClearLog();
      char* p = b.allocate(5);
      EXPECT_EQ(alloc.Requests()[0].size, 5u);
      EXPECT_EQ(alloc.Requests()[0].tags, (Tags{{KZ::kTagAlignment, 32}, {KZ::kTagHighMemory, 1}}));
      b.deallocate(p, 5);
      EXPECT_EQ(alloc.LiveBlocks(), 2u);  // the two tag copies
    }
    EXPECT_EQ(alloc.RefCount(), 1);
    EXPECT_EQ(alloc.LiveBlocks(), 1u);
    EXPECT_EQ(alloc.Frees().back().size, 0u);  // the tag copy goes back with size 0
  }
  EXPECT_EQ(alloc.RefCount(), 0);
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  EXPECT_EQ(alloc.ForeignFrees(), 0);

  // Declared before the adapters, so both allocators outlive them.
  CountingAllocator other;
  STLIAllocatorAdapter<int> x(&alloc, tags);
  STLIAllocatorAdapter<int> y(&other, nullptr);
  EXPECT_FALSE(x == y);
  // y gives up its reference to other, takes one on alloc and makes its own tag copy; with x that
  // makes two references.
  y = x;
  EXPECT_EQ(other.RefCount(), 0);
  EXPECT_EQ(alloc.RefCount(), 2);
  EXPECT_NE(y.m_pTVP, x.m_pTVP);
}

TEST(STLIAllocatorAdapterTest, ContainersFreeTheExactSizesTheyTook) {
  CountingAllocator alloc;
  {
    // List and map rebind the adapter to their node types, so the sizes requested are not those of
    // the element types.
    std::list<int, STLIAllocatorAdapter<int>> list(STLIAllocatorAdapter<int>(&alloc, nullptr));
    for (int i = 0; i < 10; ++i) list.push_back(i);
    std::map<int, int, std::less<int>, STLIAllocatorAdapter<std::pair<const int, int>>> map(
        STLIAllocatorAdapter<std::pair<const int, int>>(&alloc, nullptr));
    for (int i = 0; i < 10; ++i) map[i] = i;
    std::vector<double, STLIAllocatorAdapter<double>> vec(STLIAllocatorAdapter<double>(&alloc, nullptr));
    for (int i = 0; i < 100; ++i) vec.push_back(i);
    // Frees single nodes while the containers are alive, besides the frees made by their
    // destructors.
    list.pop_front();
    map.erase(3);
    EXPECT_GT(alloc.LiveBlocks(), 0u);
  }
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  EXPECT_EQ(alloc.RefCount(), 0);
  // Every free names the size its block was requested with.
  std::map<void*, std::size_t> requested;
  for (const auto& r : alloc.Requests()) requested[r.block] = r.size;
  std::size_t checked = 0;
  for (const auto& f : alloc.Frees()) {
    if (f.block == nullptr) continue;
    ASSERT_TRUE(requested.count(f.block));
    EXPECT_EQ(f.size, requested[f.block]);
    ++checked;
  }
  // A match with the number of requests shows that no block was missed.
  EXPECT_EQ(checked, alloc.Requests().size());
}

}  // namespace
