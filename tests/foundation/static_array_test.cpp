/*
 * Checks StaticArray, which holds N live elements in place and counts how many are in use. Probe
 * records constructions, copies and destructions in shared static counters, which the fixture
 * resets before each of its tests. Slots beyond m_size stay constructed and keep old values, so
 * many checks look at m_arr directly as well as at the counted part.
 */
#include "foundation/static_array.h"

#include <vector>

#include <gtest/gtest.h>

#include "foundation/element_probe.h"
#include "foundation/safe_ptr.h"

namespace {

using qmtest::Probe;

class StaticArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { Probe::Reset(); }
  void TearDown() override { EXPECT_EQ(Probe::stats.broken, 0); }
};

template <unsigned N>
std::vector<int> Values(const StaticArray<Probe, N>& a) {
  std::vector<int> out;
  for (unsigned i = 0; i < a.m_size; ++i) out.push_back(a.m_arr[i].value);
  return out;
}

template <unsigned N>
void Fill(StaticArray<Probe, N>& a, std::initializer_list<int> values) {
  // A failed ASSERT_TRUE returns from Fill alone; the calling test carries on.
  for (int v : values) ASSERT_TRUE(a.Add(Probe(v)));
}

TEST_F(StaticArrayTest, AllSlotsLiveForTheArraysWholeLife) {
  {
    StaticArray<Probe, 8> a;
    EXPECT_EQ(Probe::stats.defaults, 8);
    EXPECT_EQ(a.m_size, 0u);
    Fill(a, {1, 2, 3});
    a.Insert(Probe(0), 0);
    a.Delete(1);
    // The counted values go from 1, 2, 3 to 0, 1, 2, 3, then to 0, 2, 3, and this call adds the 7.
    a.Add().value = 7;
    EXPECT_EQ(Probe::stats.defaults, 8) << "no slot is re-constructed";
    EXPECT_EQ(Probe::stats.copies, 0) << "slots are filled by assignment only";
    // The temporaries passed above were destroyed too; resetting here leaves just the slots to
    // count.
    Probe::stats.destroys = 0;
    Probe::stats.destroyed.clear();
  }
  EXPECT_EQ(Probe::stats.destroys, 8) << "every slot is destroyed, used or not";
}

TEST_F(StaticArrayTest, EmptyArrayStillDestroysEverySlot) {
  struct Target : SafeObj {};
  // Declared before the array, so it outlives the slot that points at it.
  Target target;
  {
    StaticArray<SafePtr<Target>, 4> a;
    a.m_arr[3] = &target;  // a slot beyond the count that aims at the target
    EXPECT_EQ(a.m_size, 0u);
    EXPECT_NE(target.m_safePtrList, nullptr);
  }
  EXPECT_EQ(target.m_safePtrList, nullptr);
}

TEST_F(StaticArrayTest, AddRefusesOnceFull) {
  StaticArray<Probe, 4> a;
  for (int i = 0; i < 4; ++i) EXPECT_TRUE(a.Add(Probe(i)));
  EXPECT_FALSE(a.Add(Probe(9)));
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3}));
}

TEST_F(StaticArrayTest, DeleteLeavesTheVacatedSlotUntilOverwritten) {
  StaticArray<Probe, 4> a;
  Fill(a, {1, 2, 3});
  a.Delete(0);
  EXPECT_EQ(Values(a), (std::vector<int>{2, 3}));
  EXPECT_EQ(a.m_arr[2].value, 3);
  EXPECT_EQ(a.Find(Probe(3)), 1);
  // With a count of zero, a destructor that stopped at m_size would leave slot 3 on the target's
  // list.
  a.Delete(1);
  EXPECT_EQ(a.Find(Probe(3)), -1) << "a value beyond the count is not found";
  EXPECT_TRUE(a.Add(Probe(4)));
  EXPECT_EQ(Values(a), (std::vector<int>{2, 4}));

  // Positions at or past the count are ignored: 5 lies outside the array, 2 equals the count.
  a.Delete(5);
  a.Delete(2);
  EXPECT_EQ(Values(a), (std::vector<int>{2, 4}));
  StaticArray<Probe, 4> empty;
  empty.Delete(0);
  EXPECT_EQ(empty.m_size, 0u);
}

TEST_F(StaticArrayTest, InsertShiftsUpAndRefusesWhenFull) {
  struct Case {
    unsigned pos;
    std::vector<int> expected;
  };
  for (const Case& c : {Case{0, {9, 1, 2}}, Case{1, {1, 9, 2}}, Case{2, {1, 2, 9}}}) {
    StaticArray<Probe, 3> a;
    Fill(a, {1, 2});
    EXPECT_TRUE(a.Insert(Probe(9), c.pos));
    EXPECT_EQ(Values(a), c.expected) << c.pos;
    EXPECT_FALSE(a.Insert(Probe(8), 0));
    EXPECT_FALSE(a.Insert(Probe(8), 3));
    EXPECT_EQ(Values(a), c.expected) << c.pos;
  }
}

TEST_F(StaticArrayTest, InsertOfItsOwnElementInsertsThatValue) {
  struct Case {
    unsigned from;
    unsigned pos;
    std::vector<int> expected;
  };
  // Shifting can overwrite the source. In the first case the slots become 1, 1, 2, 3, so reading
  // slot 1 after the shift would give 1 instead of the wanted 2.
  for (const Case& c : {Case{1, 0, {2, 1, 2, 3}}, Case{2, 1, {1, 3, 2, 3}}, Case{0, 2, {1, 2, 1, 3}},
                        Case{2, 2, {1, 2, 3, 3}}}) {
    StaticArray<Probe, 4> a;
    Fill(a, {1, 2, 3});
    EXPECT_TRUE(a.Insert(a.m_arr[c.from], c.pos));
    EXPECT_EQ(Values(a), c.expected) << c.from << " -> " << c.pos;
  }
}

TEST_F(StaticArrayTest, AddWithoutArgumentCountsInTheOldSlotValue) {
  StaticArray<Probe, 2> a;
  Fill(a, {5, 6});
  a.Delete(1);
  Probe& slot = a.Add();
  EXPECT_EQ(&slot, &a.m_arr[1]);
  // The slot is handed out without being reset, so a caller has to overwrite what Delete left
  // there.
  EXPECT_EQ(slot.value, 6);
  EXPECT_EQ(a.m_size, 2u);
}

TEST_F(StaticArrayTest, OverrunsAreRefusedWithoutWritingOutsideTheArray) {
  // Guard words around the array catch a write past its last slot.
  struct Guarded {
    int before = 0x1234;
    StaticArray<int, 2> a;
    int after = 0x5678;
  } g;
  ASSERT_TRUE(g.a.Add(1));
  ASSERT_TRUE(g.a.Add(2));
  // In a debug build the statement must die with this message in a child process; with NDEBUG it
  // runs right here, so the checks that follow also cover the refusal itself.
  EXPECT_DEBUG_DEATH(g.a.Add() = 99, "full");
  EXPECT_EQ(g.a.m_size, 2u);
  EXPECT_EQ(g.after, 0x5678);

  g.a.Delete(1);
  // The count is 1, so there is room, but position 5 would leave a gap.
  EXPECT_DEBUG_DEATH(EXPECT_FALSE(g.a.Insert(7, 5)), "past the count");
  EXPECT_EQ(g.a.m_size, 1u);
  EXPECT_EQ(g.a.m_arr[0], 1);
  EXPECT_EQ(g.before, 0x1234);
  EXPECT_EQ(g.after, 0x5678);
}

int CompareInts(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  // Yields -1, 0 or 1; a plain x - y could overflow for values far apart.
  return (x > y) - (x < y);
}

// Global because the comparison callback has no parameter for context.
int g_compares = 0;
int CountingCompare(const void* a, const void* b) {
  ++g_compares;
  return CompareInts(a, b);
}

TEST(StaticArrayQSort, SortsTheCountedSlotsOnly) {
  StaticArray<int, 6> a;
  g_compares = 0;
  a.QSort(CountingCompare);
  a.Add(4);
  a.QSort(CountingCompare);
  // Neither zero nor one element needs a comparison.
  EXPECT_EQ(g_compares, 0);
  for (int v : {3, 1, 2}) a.Add(v);
  a.m_arr[4] = -5;  // beyond the count: left alone
  a.QSort(CompareInts);
  // Sorting all six slots would have brought -5 to the front.
  EXPECT_EQ((std::vector<int>(a.m_arr, a.m_arr + a.m_size)), (std::vector<int>{1, 2, 3, 4}));
  EXPECT_EQ(a.m_arr[4], -5);
}

}  // namespace
