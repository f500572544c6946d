/*
 * Checks Map, a skip list: level 0 links the records in key order, and each higher level links a
 * subset of them to shorten the search. The level of a new record is drawn from a global random
 * table through the shared position RandTablePos, so the shape of a map depends on where that
 * position stands. The fixture therefore sets the position to 0 and restores it afterwards. The
 * helpers walk the links directly and compare the real shape with one replayed by the test.
 */
#include "foundation/map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "foundation/rand_float.h"

namespace {

struct OTTRecord {  // the one instance's value: two 16-bit fields
  std::uint16_t a = 0;
  std::uint16_t b = 0;
};

using TextMap = Map<unsigned int, OTTRecord>;

// The shared random table is global state: every test starts from a known position.
class MapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old position is put back in TearDown, so these tests do not change the draws of other
    // code in the same process.
    saved = RandTablePos;
    RandTablePos = 0;
  }
  void TearDown() override { RandTablePos = saved; }
  std::uint32_t saved = 0;
};

// Level of each record, read from the lists it is linked on.
template <typename M>
std::vector<std::uint32_t> Levels(const M& map) {
  std::vector<std::uint32_t> levels;
  // Level 0 links all records, so this walk meets them in ascending key order and the result can
  // be compared with a list sorted by key.
  for (auto* r = map.m_pHead->pForward[0]; r != nullptr; r = r->pForward[0]) {
    std::uint32_t level = 0;
    for (std::uint32_t l = 1; l < map.m_maxLevel; ++l) {
      bool found = false;
      for (auto* s = map.m_pHead->pForward[l]; s != nullptr; s = s->pForward[l]) {
        if (s == r) found = true;
      }
      // Levels are tried from low to high, so the last one on which the record is found is kept as
      // its level.
      if (found) level = l;
    }
    levels.push_back(level);
  }
  return levels;
}

// Every level's list is in ascending key order and a subset of the one below.
template <typename M>
void ExpectSorted(const M& map) {
  for (std::uint32_t l = 0; l < map.m_maxLevel; ++l) {
    // Stops at the last record of the level, which has no successor to compare with. Equal
    // neighbours fail too, since keys must be unique.
    for (auto* r = map.m_pHead->pForward[l]; r != nullptr && r->pForward[l] != nullptr; r = r->pForward[l]) {
      EXPECT_LT(r->key, r->pForward[l]->key) << "level " << l;
    }
    // m_level is the highest level in use. Lists above it must be empty.
    if (l > map.m_level) {
      EXPECT_EQ(map.m_pHead->pForward[l], nullptr) << "level " << l << " above m_level";
    }
  }
}

TEST_F(MapTest, NumberOfLevelsFollowsTheExpectedSize) {
  // The count is one more than the whole part of the base-4 logarithm of the expected size: 1024
  // is 4 to the 5th and gives 6, while 1000 falls just short and gives 5. An expected size of 0
  // still gets one level.
  const std::pair<unsigned int, std::uint32_t> cases[] = {{1024, 6}, {1000, 5}, {16, 3}, {15, 2}, {4, 2},
                                                          {3, 1},    {2, 1},    {1, 1},  {0, 1}};
  for (const auto& [nodes, levels] : cases) {
    TextMap map(nodes);
    EXPECT_EQ(map.m_maxLevel, levels) << nodes;
    EXPECT_FLOAT_EQ(map.m_fProb, 0.25f);
  }
}

TEST_F(MapTest, OneLevelMapIsASortedListAndDrawsNothing) {
  // An expected size of 3 allows just level 0, so there is no level to decide and the random
  // position stays at 0.
  Map<unsigned int, int> map(3);
  for (unsigned int k : {30u, 10u, 20u, 5u, 25u}) map[k] = static_cast<int>(k);
  EXPECT_EQ(RandTablePos, 0u);
  EXPECT_EQ(map.m_level, 0u);
  std::vector<unsigned int> keys;
  for (auto it = map.Begin(); it != map.End(); ++it) keys.push_back(it->key);
  EXPECT_EQ(keys, (std::vector<unsigned int>{5, 10, 20, 25, 30}));
}

TEST_F(MapTest, InsertLookupAndIteration) {
  TextMap map(1024);
  EXPECT_EQ(map.Begin(), map.End());
  EXPECT_EQ(map.Lookup(1), map.End());

  for (unsigned int k : {30u, 10u, 20u}) map.Insert(k);
  std::vector<unsigned int> keys;
  for (TextMap::Iterator it = map.Begin(); it != map.End(); ++it) keys.push_back(it->key);
  EXPECT_EQ(keys, (std::vector<unsigned int>{10, 20, 30}));
  EXPECT_EQ(map.m_nElems, 3u);

  // An existing key: the same record, nothing drawn, nothing added.
  TextMap::Iterator twenty = map.Lookup(20);
  ASSERT_NE(twenty, map.End());
  twenty->value.a = 7;
  // The position is noted before the repeated insert: a draw for a key already present would shift
  // the levels of all later records.
  const std::uint32_t pos = RandTablePos;
  EXPECT_EQ(map.Insert(20), twenty);
  EXPECT_EQ(RandTablePos, pos);
  EXPECT_EQ(map.m_nElems, 3u);
  EXPECT_EQ(map[20].a, 7);

  // operator[] of a new key adds a default value.
  OTTRecord& fresh = map[15];
  EXPECT_EQ(fresh.a, 0);
  EXPECT_EQ(fresh.b, 0);
  EXPECT_EQ(map.m_nElems, 4u);

  EXPECT_EQ(map.Lookup(31), map.End());
  EXPECT_EQ(map.Lookup(0), map.End());
  EXPECT_EQ(map.Find(15)->key, 15u);

  TextMap::Iterator end = map.End();
  // Advancing the end iterator leaves it at the end.
  ++end;
  EXPECT_EQ(end, map.End());
}

// The levels of new records replay the draws from the shared table.
TEST_F(MapTest, ShapeFollowsTheSharedRandomTable) {
  for (std::uint32_t start : {0u, 517u, 1020u}) {
    RandTablePos = start;
    Map<unsigned int, int> map(1024);
    std::vector<unsigned int> keys;
    // 7919 shares no factor with 1000, so the 400 keys are all different and arrive unsorted: 0,
    // 919, 838, 757 and so on.
    for (unsigned int i = 0; i < 400; ++i) keys.push_back((i * 7919u) % 1000u);

    // The expected levels, drawn the documented way from a copy of the position.
    std::uint32_t pos = start;
    std::uint32_t top = 0;
    std::vector<std::pair<unsigned int, std::uint32_t>> expected;  // key, level
    for (unsigned int k : keys) {
      bool present = false;
      for (auto& e : expected) present = present || e.first == k;
      if (present) continue;
      // A record may rise at most two levels above the highest so far, and index 5 is the last of
      // the six levels for 1024. While top is 0 the limit is 2.
      const std::uint32_t stop = std::min<std::uint32_t>(top + 2, 5);
      std::uint32_t level = 0;
      while (level < stop) {
        // Only the index is masked. The position itself keeps counting, and the map must leave
        // RandTablePos at the same unmasked number.
        const float r = Rand01Table[pos++ & RandTableMask];
        // A draw below 0.25 raises the record one level. The draw that fails is consumed as well,
        // but a record that reaches the limit makes no further draw.
        if (!(r < 0.25f)) break;
        ++level;
      }
      EXPECT_LE(level, top + 2);
      if (level > top) top = level;
      expected.emplace_back(k, level);
    }

    for (unsigned int k : keys) map.Insert(k);
    EXPECT_EQ(RandTablePos, pos) << start;
    EXPECT_EQ(map.m_level, top);
    EXPECT_EQ(map.m_nElems, expected.size());

    // Sorting by key brings the levels into the order in which Levels reads them.
    std::sort(expected.begin(), expected.end());
    std::vector<std::uint32_t> levels;
    for (auto& e : expected) levels.push_back(e.second);
    EXPECT_EQ(Levels(map), levels) << start;
    ExpectSorted(map);
    for (auto& e : expected) EXPECT_EQ(map.Lookup(e.first)->key, e.first);
    EXPECT_EQ(map.Lookup(1000), map.End());
    EXPECT_EQ(map.Lookup(1), map.End());  // 1 is not among the keys
  }
}

TEST_F(MapTest, ClearEmptiesTheMapForReuse) {
  // The expected size only sets the number of levels, here 4. The map still takes 200 records.
  Map<unsigned int, int> map(64);
  for (unsigned int k = 0; k < 200; ++k) map[k * 3] = static_cast<int>(k);
  // Without a record above level 0, the check that Clear empties the upper lists would prove
  // nothing.
  ASSERT_GT(map.m_level, 0u);
  map.Clear();
  EXPECT_EQ(map.m_nElems, 0u);
  EXPECT_EQ(map.m_level, 0u);
  EXPECT_EQ(map.Begin(), map.End());
  for (std::uint32_t l = 0; l < map.m_maxLevel; ++l) EXPECT_EQ(map.m_pHead->pForward[l], nullptr);
  for (unsigned int k : {9u, 3u, 6u}) map[k] = static_cast<int>(k);
  std::vector<unsigned int> keys;
  for (auto it = map.Begin(); it != map.End(); ++it) keys.push_back(it->key);
  EXPECT_EQ(keys, (std::vector<unsigned int>{3, 6, 9}));
  EXPECT_EQ(map.Lookup(6)->value, 6);
  ExpectSorted(map);
}

}  // namespace
