#include "foundation/reg_arr.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/element_probe.h"
#include "foundation/guid.h"
#include "foundation/tvp_container.h"

namespace {

template <typename R>
auto Keys(const R& reg) {
  std::vector<decltype(reg.mArr.m_arr[0].mKey)> keys;
  for (std::uint32_t i = 0; i < reg.mArr.m_Size; ++i) keys.push_back(reg.mArr.m_arr[i].mKey);
  return keys;
}

TEST(RegArrTest, KeepsRecordsSortedAndFindsThem) {
  RegArr<int, std::uint32_t> reg;
  EXPECT_EQ(reg.FindIndex(1), -1);
  for (std::uint32_t k : {5u, 1u, 3u}) *reg.Insert(k) = static_cast<int>(k) * 10;
  EXPECT_EQ(Keys(reg), (std::vector<std::uint32_t>{1, 3, 5}));
  EXPECT_EQ(reg.FindIndex(3), 1);
  EXPECT_EQ(reg.FindIndex(4), -1);
  EXPECT_EQ(reg.FindIndex(0), -1);
  EXPECT_EQ(reg.FindIndex(6), -1);

  *reg.Insert(0) = 0;  // smaller than all: index 0
  *reg.Insert(9) = 90;  // larger than all: the end
  EXPECT_EQ(Keys(reg), (std::vector<std::uint32_t>{0, 1, 3, 5, 9}));
  for (std::uint32_t k : {0u, 1u, 3u, 5u, 9u}) {
    const int i = reg.FindIndex(k);
    ASSERT_GE(i, 0);
    std::uint32_t key = 0;
    int value = 0;
    reg.GetKeyValuePairFromIndex(i, key, value);
    EXPECT_EQ(key, k);
    EXPECT_EQ(value, static_cast<int>(k) * 10);
  }
}

TEST(RegArrTest, InsertAndFindOrInsertOfAPresentKey) {
  RegArr<int, std::uint32_t> reg;
  *reg.Insert(7) = 70;
  EXPECT_EQ(reg.Insert(7), nullptr);
  EXPECT_EQ(reg.Size(), 1u);
  int* existing = reg.FindOrInsert(7, 99);
  EXPECT_EQ(*existing, 70);
  int* added = reg.FindOrInsert(2, 20);
  EXPECT_EQ(*added, 20);
  EXPECT_EQ(Keys(reg), (std::vector<std::uint32_t>{2, 7}));
  // The inserted value may be one of the registry's own values.
  for (std::uint32_t k = 10; k < 20; ++k) reg.FindOrInsert(k, reg.mArr.m_arr[0].mData);
  for (std::uint32_t k = 10; k < 20; ++k) EXPECT_EQ(reg.mArr.m_arr[reg.FindIndex(k)].mData, 20);
}

TEST(RegArrTest, Remove) {
  RegArr<int, std::uint32_t> reg;
  for (std::uint32_t k : {1u, 2u, 3u}) *reg.Insert(k) = static_cast<int>(k);
  EXPECT_FALSE(reg.Remove(4));
  EXPECT_TRUE(reg.Remove(1));
  EXPECT_EQ(Keys(reg), (std::vector<std::uint32_t>{2, 3}));
  EXPECT_EQ(reg.FindIndex(2), 0);
  EXPECT_EQ(reg.FindIndex(3), 1);
  EXPECT_FALSE(reg.Remove(1));
}

TEST(RegArrTest, KeyTypesOrderByTheirOwnComparison) {
  RegArr<int, std::uint16_t> u16;
  *u16.Insert(0xFFFF) = 1;
  *u16.Insert(1) = 2;
  EXPECT_EQ(Keys(u16), (std::vector<std::uint16_t>{1, 0xFFFF}));

  enum Kind { kNegative = -2, kZero = 0, kPositive = 3 };
  RegArr<int, Kind> byKind;
  for (Kind k : {kPositive, kNegative, kZero}) *byKind.Insert(k) = 0;
  EXPECT_EQ(Keys(byKind), (std::vector<Kind>{kNegative, kZero, kPositive}));
  EXPECT_EQ(byKind.FindIndex(kNegative), 0);

  using TULM::Common::guid128_t;
  RegArr<int, guid128_t> byId;
  *byId.Insert(guid128_t(0x80000000, 0, 0, 0)) = 1;
  *byId.Insert(guid128_t(0x7FFFFFFF, 9, 9, 9)) = 2;
  EXPECT_EQ(byId.FindIndex(guid128_t(0x7FFFFFFF, 9, 9, 9)), 0);
  EXPECT_EQ(byId.FindIndex(guid128_t(0x80000000, 0, 0, 0)), 1);
  EXPECT_EQ(byId.FindIndex(guid128_t(0x80000000, 0, 0, 1)), -1);
}

TEST(RegArrTest, ValueSlotOfANewRecord) {
  // A value type with a default constructor gets a fresh value.
  qmtest::Probe::Reset();
  {
    RegArr<qmtest::Probe, std::uint32_t> reg;
    *reg.Insert(5) = qmtest::Probe(50);
    *reg.Insert(9) = qmtest::Probe(90);
    qmtest::Probe* slot = reg.Insert(1);
    EXPECT_EQ(slot->value, qmtest::Probe::kDefault);
    EXPECT_EQ(qmtest::Probe::stats.broken, 0);
  }
  EXPECT_EQ(qmtest::Probe::stats.live, 0);

  // A plain value in a managed registry keeps the value moved up out of the slot.
  qmtest::CountingAllocator alloc;
  ManagedRegArr<int, std::uint32_t> managed(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  *managed.Insert(5) = 50;
  *managed.Insert(9) = 90;
  EXPECT_EQ(*managed.Insert(1), 50);
}

TEST(ManagedRegArrTest, RecordsLiveInTheInjectedAllocator) {
  qmtest::CountingAllocator alloc;
  {
    ManagedRegArr<float, std::uint32_t> reg(&alloc, TULM::Common::TVPContainer::s_nullTVP);
    EXPECT_EQ(alloc.RefCount(), 1);
    for (std::uint32_t k : {30u, 10u, 20u}) *reg.Insert(k) = static_cast<float>(k);
    EXPECT_EQ(Keys(reg), (std::vector<std::uint32_t>{10, 20, 30}));
    EXPECT_EQ(reg.mArr.m_Capacity, 4u);
    ASSERT_EQ(alloc.Requests().size(), 3u);  // 1, 2, 4 records
    EXPECT_EQ(alloc.Requests()[2].size, 4 * sizeof(ManagedRegArr<float, std::uint32_t>::RegData));
    EXPECT_TRUE(reg.Remove(20));
    EXPECT_EQ(*reg.FindOrInsert(30, 0.0f), 30.0f);
  }
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  EXPECT_EQ(alloc.RefCount(), 0);
}

}  // namespace
