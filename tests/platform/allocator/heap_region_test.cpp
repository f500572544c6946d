/*
 * Checks page commits in one region whose state is shared by the whole process. Because the byte
 * count carries over between tests, each check of it is relative to a value read at the start, and
 * successful commits are released at the end.
 */
#include "platform/allocator/heap_region.h"

#include <cstdint>

#include <gtest/gtest.h>

namespace {

namespace HeapRegion = KZ::Allocator::HeapRegion;

TEST(HeapRegion, CommitsZeroedPagesInsideTheRegionAndTakesThemBack) {
  ASSERT_NE(HeapRegion::Base(), nullptr);
  // At most 4 GiB, so the offset of any byte inside fits in 32 bits.
  EXPECT_LE(HeapRegion::ReservedSize(), std::size_t{1} << 32);

  const std::size_t before = HeapRegion::CommittedBytes();
  // 5000 is rounded up to whole pages, 8192 bytes, and the count grows by that.
  auto* p = static_cast<unsigned char*>(HeapRegion::Commit(5000));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % HeapRegion::kPageSize, 0u);
  EXPECT_NE(p, reinterpret_cast<unsigned char*>(HeapRegion::Base()));  // offset 0 stands for null
  EXPECT_TRUE(HeapRegion::Contains(p, 8192));
  EXPECT_EQ(HeapRegion::CommittedSize(p), 8192u);
  EXPECT_EQ(HeapRegion::CommittedBytes(), before + 8192);
  for (std::size_t i = 0; i < 8192; ++i) ASSERT_EQ(p[i], 0) << i;
  // Dirties the last byte so a recommit at this address can show whether it was cleared.
  p[8191] = 0xAB;

  EXPECT_FALSE(HeapRegion::Release(p + 16));  // not the start of a range
  EXPECT_TRUE(HeapRegion::Release(p));
  EXPECT_FALSE(HeapRegion::Release(p));  // already given back
  EXPECT_EQ(HeapRegion::CommittedBytes(), before);

  // The same pages come back zeroed.
  auto* again = static_cast<unsigned char*>(HeapRegion::Commit(8192));
  ASSERT_NE(again, nullptr);
  if (again == p) {
    EXPECT_EQ(again[8191], 0);
  }
  HeapRegion::Release(again);
}

TEST(HeapRegion, RefusesWhatIsNotItsOwn) {
  int local = 0;
  EXPECT_FALSE(HeapRegion::Contains(&local));
  EXPECT_FALSE(HeapRegion::Release(&local));
  EXPECT_EQ(HeapRegion::CommittedSize(&local), 0u);
  EXPECT_EQ(HeapRegion::Commit(0), nullptr);
  // 1 TiB exceeds the 4 GiB bound on the reservation.
  EXPECT_EQ(HeapRegion::Commit(std::size_t{1} << 40), nullptr);
}

TEST(HeapRegion, CommitLimitCapsNewCommits) {
  const std::size_t now = HeapRegion::CommittedBytes();
  // Room for three pages: the first two-page commit fits, the second would need four.
  HeapRegion::SetCommitLimit(now + 3 * HeapRegion::kPageSize);
  void* fits = HeapRegion::Commit(2 * HeapRegion::kPageSize);
  void* over = HeapRegion::Commit(2 * HeapRegion::kPageSize);
  HeapRegion::SetCommitLimit(0);
  EXPECT_NE(fits, nullptr);
  EXPECT_EQ(over, nullptr);
  HeapRegion::Release(fits);
}

}  // namespace
