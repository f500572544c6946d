/*
 * Checks ManagedArray through two instruments: an allocator that logs requests, frees and its own
 * reference count, and an element type that counts live, destroyed and broken instances. Together
 * they show when a block is taken, how large it is, which tags go with it and whether elements are
 * copied and destroyed properly when it moves. Adding grows the block by doubling, while appending
 * and resizing reserve just what is needed. Several tests clear a log midway, so later indexes
 * count from that point.
 */
#include "foundation/managed_array.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/element_probe.h"
#include "foundation/tvp_container.h"

namespace {

using qmtest::CountingAllocator;
using qmtest::Probe;
using Tags = std::vector<CountingAllocator::Tag>;

class ManagedArrayTest : public ::testing::Test {
 protected:
  // The probe counters are static and shared by the tests, so they are reset before each one.
  void SetUp() override { Probe::Reset(); }
  CountingAllocator alloc;
  const KZ::TagValuePair align32{KZ::kTagAlignment, 32};
};

TEST_F(ManagedArrayTest, GrowsByDoublingWithExactBlocksAndTheTagCopy) {
  {
    ManagedArray<Probe> arr(&alloc, align32);
    ASSERT_EQ(alloc.Requests().size(), 1u);  // the tag copy
    const void* tagCopy = alloc.Requests()[0].block;
    EXPECT_EQ(alloc.RefCount(), 1);
    // The address of the tag copy is saved before the log is cleared. From here request 0 is the
    // first element block.
    alloc.ClearLog();

    std::vector<std::uint32_t> capacities;
    for (int i = 0; i < 5; ++i) {
      arr.Add(Probe(i));
      capacities.push_back(arr.m_Capacity);
    }
    // Add doubles only when the block is full: the fourth element fits in the block of 4, and the
    // fifth moves the array to 8. Five adds therefore make four requests and give back three
    // blocks.
    EXPECT_EQ(capacities, (std::vector<std::uint32_t>{1, 2, 4, 4, 8}));
    ASSERT_EQ(alloc.Requests().size(), 4u);
    const std::size_t sizes[] = {1, 2, 4, 8};
    for (std::size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(alloc.Requests()[i].size, sizes[i] * sizeof(Probe));
      EXPECT_EQ(alloc.Requests()[i].tags, (Tags{{KZ::kTagAlignment, 32}}));
    }
    // Every old block went back with size 0; the tag copy is still held.
    ASSERT_EQ(alloc.Frees().size(), 3u);
    for (const auto& f : alloc.Frees()) EXPECT_EQ(f.size, 0u);
    EXPECT_TRUE(alloc.IsLive(tagCopy));
    for (std::uint32_t i = 0; i < 5; ++i) EXPECT_EQ(arr[i].value, static_cast<int>(i));
    EXPECT_EQ(Probe::stats.broken, 0);  // relocated by copy, not by bytes
  }
  // Leaving the scope destroys the array, which must return both its last block and the tag copy
  // and drop its reference on the allocator.
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  EXPECT_EQ(alloc.RefCount(), 0);
  EXPECT_EQ(alloc.ForeignFrees(), 0);
  EXPECT_EQ(Probe::stats.live, 0);
}

TEST_F(ManagedArrayTest, AnEmptyTagListIsNotCopiedAndBlocksUseTheEmptyList) {
  ManagedArray<int> arr(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  EXPECT_TRUE(alloc.Requests().empty());
  arr.Add(1);
  ASSERT_EQ(alloc.Requests().size(), 1u);
  EXPECT_TRUE(alloc.Requests()[0].tags.empty());
}

TEST_F(ManagedArrayTest, AnArrayThatNeverHeldABlockFreesNullWithSizeZero) {
  { ManagedArray<int> arr(&alloc, TULM::Common::TVPContainer::s_nullTVP); }
  // The destructor calls the allocator's free even when no block was taken, so an allocator used
  // here has to accept null.
  ASSERT_EQ(alloc.Frees().size(), 1u);
  EXPECT_EQ(alloc.Frees()[0].block, nullptr);
  EXPECT_EQ(alloc.Frees()[0].size, 0u);
  EXPECT_EQ(alloc.RefCount(), 0);
}

TEST_F(ManagedArrayTest, CapacityConstructorTakesTheBlockAtOnce) {
  {
    ManagedArray<int> zero(0, &alloc, TULM::Common::TVPContainer::s_nullTVP);
    ASSERT_EQ(alloc.Requests().size(), 1u);
    EXPECT_EQ(alloc.Requests()[0].size, 0u);  // a zero-byte request
    // Doubling a capacity of 0 would stay at 0, so growth has to start from 1.
    zero.Add(4);
    EXPECT_EQ(zero.m_Capacity, 1u);
  }
  // Drops the requests made for the array above, so that request 0 below belongs to the new one.
  alloc.ClearLog();
  ManagedArray<int> arr(6, &alloc, TULM::Common::TVPContainer::s_nullTVP);
  ASSERT_EQ(alloc.Requests().size(), 1u);
  EXPECT_EQ(alloc.Requests()[0].size, 6 * sizeof(int));
  EXPECT_EQ(arr.m_Size, 0u);
  EXPECT_EQ(arr.m_Capacity, 6u);
}

TEST_F(ManagedArrayTest, AppendReservesExactly) {
  ManagedArray<int> arr(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  arr.Add(1);
  arr.Add(2);
  ASSERT_EQ(arr.m_Capacity, 2u);
  // Two elements plus three need exactly 5 slots; doubling would have given 4 or 8.
  arr.Append(7, 3);
  EXPECT_EQ(arr.m_Capacity, 5u);
  EXPECT_EQ(arr.m_Size, 5u);
  EXPECT_EQ(std::vector<int>(arr.begin(), arr.end()), (std::vector<int>{1, 2, 7, 7, 7}));
  const std::size_t requests = alloc.Requests().size();
  // A count of 0 leaves the size alone and makes no request.
  arr.Append(9, 0);
  EXPECT_EQ(alloc.Requests().size(), requests);
  EXPECT_EQ(arr.m_Size, 5u);
  // Appending copies of one of its own elements while the block moves.
  arr.Append(arr[0], 2);
  EXPECT_EQ(std::vector<int>(arr.begin(), arr.end()), (std::vector<int>{1, 2, 7, 7, 7, 1, 1}));
  // The previous append reserved exactly 7, so this add has no free slot. The value 2 behind the
  // reference must be read before the old block is given up.
  arr.Add(arr[1]);  // full again: the block moves under the argument
  EXPECT_EQ(arr[7], 2);
}

TEST_F(ManagedArrayTest, InsertOpensASlot) {
  ManagedArray<Probe> arr(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  for (int v : {1, 2, 3}) arr.Add(Probe(v));
  Probe& first = arr.Insert(0);
  EXPECT_EQ(&first, &arr[0]);
  EXPECT_EQ(first.value, Probe::kDefault);  // types with constructors get a fresh element
  first.value = 0;
  // Four elements fill the block of 4, so this insert moves the array and the reference held in
  // first goes stale. It is not used again.
  arr.Insert(arr.m_Size).value = 4;  // at the size: appends
  std::vector<int> values;
  for (const Probe& p : arr) values.push_back(p.value);
  EXPECT_EQ(values, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Probe::stats.broken, 0);

  // Plain types keep the value moved up out of the slot.
  ManagedArray<int> plain(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  for (int v : {10, 20, 30}) plain.Add(v);
  // Elements from index 1 on move up one place and the slot still reads 20 until the caller
  // assigns it.
  EXPECT_EQ(plain.Insert(1), 20);
  EXPECT_EQ(std::vector<int>(plain.begin(), plain.end()), (std::vector<int>{10, 20, 20, 30}));
}

TEST_F(ManagedArrayTest, DeleteFindClearAndResize) {
  ManagedArray<Probe> arr(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  for (int v : {1, 2, 3, 4}) arr.Add(Probe(v));
  arr.Delete(3);  // the last: only the size drops
  EXPECT_EQ(arr.m_Size, 3u);
  // Deleting from the front moves the later elements down, so the order is kept: 1, 2, 3 becomes
  // 2, 3.
  arr.Delete(0);
  EXPECT_EQ(arr[0].value, 2);
  EXPECT_EQ(arr[1].value, 3);
  EXPECT_EQ(arr.Find(Probe(3)), 1);
  EXPECT_EQ(arr.Find(Probe(9)), -1);
  // The not-found result turns into 0xFFFFFFFF for callers that keep it in an unsigned index.
  EXPECT_EQ(static_cast<std::uint32_t>(arr.Find(Probe(9))), 0xFFFFFFFFu);

  arr.Resize(0);  // empties but keeps the block
  EXPECT_EQ(arr.m_Size, 0u);
  EXPECT_NE(arr.m_arr, nullptr);
  EXPECT_EQ(Probe::stats.live, 0);
  arr.Resize(3);  // exactly 3, elements live
  EXPECT_EQ(arr.m_Size, 3u);
  // Three elements fit the block of 4 kept by Resize(0), so the capacity does not shrink to 3. The
  // resize to 6 below exceeds it and takes exactly 6, not 8.
  EXPECT_EQ(arr.m_Capacity, 4u);
  arr.Resize(6);
  EXPECT_EQ(arr.m_Capacity, 6u);
  EXPECT_EQ(Probe::stats.live, 6);

  // Giving the last element its own value makes the order of destruction visible: index 5 holds 6
  // and index 4 holds 5.
  for (auto& p : arr) p.value = 5;
  arr[5].value = 6;
  Probe::stats.destroyed.clear();
  arr.Resize(4);
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{6, 5}));  // from the last down to index 4

  Probe::stats.destroyed.clear();
  arr[0].value = 1;
  arr[3].value = 4;
  // Unlike Resize(0), Clear also gives the block back, so the next add starts again at capacity 1.
  arr.Clear();
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{4, 5, 5, 1}));  // last first
  EXPECT_EQ(arr.m_arr, nullptr);
  EXPECT_EQ(arr.m_Capacity, 0u);
  arr.Add(Probe(1));
  EXPECT_EQ(arr.m_Capacity, 1u);
  EXPECT_EQ(Probe::stats.broken, 0);
}

}  // namespace
