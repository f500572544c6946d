/*
 * Checks AvlMap by inspecting its nodes directly instead of relying on its own lookups alone.
 * IsValidAvl walks the tree from m_pHead through CheckSubtree, recomputing heights and testing
 * links, key order, balance and the node count, while InOrder lists the keys for comparison. The
 * tests run small hand-built trees through insertion and removal, then a long random sequence
 * against std::map. Maps draw their nodes from the fixture's counting allocator, which also shows
 * what is requested, freed and left over, and can be made to fail.
 */
#include "foundation/avl_map.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/tvp_container.h"

namespace {

using IntMap = AvlMap<int, int>;
using Node = IntMap::Node;

// Checks every invariant of the subtree and returns its height; counts nodes.
int CheckSubtree(const Node* node, const Node* parent, const int* lo, const int* hi, std::uint32_t& count,
                 bool& ok) {
  // An empty subtree has height -1, which makes a leaf 1 + -1 = 0.
  if (node == nullptr) return -1;
  ++count;
  if (node->pParent != parent) {
    ADD_FAILURE() << "parent link of " << node->key;
    ok = false;
  }
  // The bounds are strict, so duplicates fail too, and a null bound means no limit on that side.
  // They come from all ancestors, so a 9 placed under the left branch of 8 is caught even when it
  // fits its direct parent.
  if ((lo != nullptr && !(*lo < node->key)) || (hi != nullptr && !(node->key < *hi))) {
    ADD_FAILURE() << "order at " << node->key;
    ok = false;
  }
  const int l = CheckSubtree(node->pLeft, node, lo, &node->key, count, ok);
  const int r = CheckSubtree(node->pRight, node, &node->key, hi, count, ok);
  const int height = 1 + (l > r ? l : r);
  if (node->iHeight != height) {
    ADD_FAILURE() << "height of " << node->key << " is " << node->iHeight << ", should be " << height;
    ok = false;
  }
  if (l - r > 1 || r - l > 1) {
    ADD_FAILURE() << "balance at " << node->key << ": " << l << " vs " << r;
    ok = false;
  }
  // Returns the recomputed height, not the stored one, so one wrong iHeight is not reported again
  // at each ancestor.
  return height;
}

bool IsValidAvl(const IntMap& map) {
  bool ok = true;
  std::uint32_t count = 0;
  CheckSubtree(map.m_pHead, nullptr, nullptr, nullptr, count, ok);
  // Catches nodes that were unlinked without being counted off, which the walk alone cannot see.
  if (count != map.m_nNode) {
    ADD_FAILURE() << "m_nNode " << map.m_nNode << " but " << count << " nodes";
    ok = false;
  }
  return ok;
}

// Left, node, right: for a valid tree this gives the keys in ascending order.
void InOrder(const Node* n, std::vector<int>& out) {
  if (n == nullptr) return;
  InOrder(n->pLeft, out);
  out.push_back(n->key);
  InOrder(n->pRight, out);
}

class AvlMapTest : public ::testing::Test {
 protected:
  // A member of the fixture, so it outlives the maps local to each test, which still return nodes
  // to it as they are destroyed.
  qmtest::CountingAllocator alloc;
};

TEST_F(AvlMapTest, InsertionOrdersThatRotate) {
  // Single rotations (1 2 3, 3 2 1) and double rotations (3 1 2, 1 3 2) all
  // give 2 over 1 and 3.
  for (const std::vector<int>& order : {std::vector<int>{1, 2, 3}, {3, 2, 1}, {3, 1, 2}, {1, 3, 2}}) {
    IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
    for (int k : order) map.Insert(k, k * 10);
    ASSERT_NE(map.m_pHead, nullptr);
    const Node* root = map.m_pHead;
    EXPECT_EQ(root->key, 2);
    EXPECT_EQ(root->iHeight, 1);
    ASSERT_NE(root->pLeft, nullptr);
    ASSERT_NE(root->pRight, nullptr);
    EXPECT_EQ(root->pLeft->key, 1);
    EXPECT_EQ(root->pRight->key, 3);
    EXPECT_EQ(root->pLeft->iHeight, 0);
    EXPECT_EQ(root->pRight->iHeight, 0);
    EXPECT_EQ(root->pParent, nullptr);
    EXPECT_EQ(root->pLeft->pParent, root);
    EXPECT_EQ(root->pRight->pParent, root);
    EXPECT_TRUE(IsValidAvl(map));
  }
}

TEST_F(AvlMapTest, InsertOfAnExistingKeyOnlyChangesTheValue) {
  IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  for (int k : {5, 3, 8}) map.Insert(k, k);
  const Node* node = map.Find(3).m_pEntry;
  IntMap::Iterator it = map.Insert(3, 33);
  // The same node must be kept, so pointers and iterators to an existing key survive an overwrite.
  EXPECT_EQ(it.m_pEntry, node);
  EXPECT_EQ(it->value, 33);
  EXPECT_EQ(map.m_nNode, 3u);
  EXPECT_EQ(map.Find(3)->value, 33);
  EXPECT_TRUE(IsValidAvl(map));
}

TEST_F(AvlMapTest, RemoveCases) {
  struct Case {
    const char* what;
    std::vector<int> build;
    int remove;
  };
  // In the first deeper case the successor of 8 is 9, reached by 12, 10, 9. In the second it is
  // 10, whose right child 11 must be attached again. In the rebalancing case, removing 1 leaves
  // heights 1 and 3 under the root 5, so the imbalance shows only at the top.
  const std::vector<Case> cases = {
      {"leaf", {4, 2, 6, 1}, 1},
      {"only a left child", {4, 2, 6, 1}, 2},
      {"right child without a left child", {4, 2, 6, 7}, 6},
      {"right child without a left child, at the root", {4, 2, 6, 7}, 4},
      {"deeper successor", {8, 4, 12, 2, 6, 10, 14, 9, 11, 15}, 8},
      {"deeper successor with a right child", {8, 4, 12, 2, 6, 10, 14, 1, 3, 5, 7, 11, 13, 15, 16}, 8},
      {"removal that rebalances upward", {5, 3, 8, 2, 4, 7, 10, 1, 6, 9, 11, 12}, 1},
      {"the root of a one-node tree", {1}, 1},
  };
  for (const Case& c : cases) {
    IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
    // The value is the negated key, so a removal that moves a key without its value is noticed
    // below.
    for (int k : c.build) map.Insert(k, -k);
    ASSERT_TRUE(IsValidAvl(map)) << c.what;
    std::vector<int> expected;
    InOrder(map.m_pHead, expected);
    // Taken from the tree before the removal, the remaining keys must come back in the same order.
    expected.erase(std::find(expected.begin(), expected.end(), c.remove));

    EXPECT_TRUE(map.Remove(c.remove)) << c.what;
    EXPECT_TRUE(IsValidAvl(map)) << c.what;
    std::vector<int> keys;
    InOrder(map.m_pHead, keys);
    EXPECT_EQ(keys, expected) << c.what;
    EXPECT_FALSE(map.Find(c.remove).IsValid()) << c.what;
    for (int k : expected) EXPECT_EQ(map.Find(k)->value, -k) << c.what;
  }
}

TEST_F(AvlMapTest, AbsentKeysAndTheEmptyMap) {
  IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  EXPECT_EQ(map.Find(1), map.End());
  // Removing an absent key, from an empty map or a filled one, returns false and changes nothing.
  EXPECT_FALSE(map.Remove(1));
  map.Insert(1, 1);
  map.Insert(2, 2);
  EXPECT_FALSE(map.Remove(3));
  EXPECT_EQ(map.m_nNode, 2u);
  EXPECT_TRUE(IsValidAvl(map));
}

TEST_F(AvlMapTest, NodesComeFromTheInjectedAllocatorAndClearReturnsThem) {
  const KZ::TagValuePair tags(KZ::kTagHighMemory, 1);
  {
    IntMap map(&alloc, tags);
    EXPECT_EQ(alloc.RefCount(), 1);
    ASSERT_EQ(alloc.Requests().size(), 1u);  // the tag copy
    alloc.ClearLog();
    for (int k = 0; k < 20; ++k) map.Insert(k, k);
    map.Insert(5, 55);  // no allocation for an existing key
    ASSERT_EQ(alloc.Requests().size(), 20u);
    for (const auto& r : alloc.Requests()) {
      EXPECT_EQ(r.size, sizeof(Node));
      // Each node request must carry the tags given to the map's constructor.
      EXPECT_EQ(r.tags, (std::vector<qmtest::CountingAllocator::Tag>{{KZ::kTagHighMemory, 1}}));
    }
    map.Remove(7);
    map.Clear();
    EXPECT_EQ(map.m_nNode, 0u);
    EXPECT_EQ(map.m_pHead, nullptr);
    // One node from Remove and the remaining 19 from Clear.
    ASSERT_EQ(alloc.Frees().size(), 20u);
    for (const auto& f : alloc.Frees()) EXPECT_EQ(f.size, 0u);
    EXPECT_EQ(alloc.LiveBlocks(), 1u);  // only the tag copy is left
    // A cleared map keeps its allocator and tags and can be filled again.
    map.Insert(1, 1);
    EXPECT_TRUE(IsValidAvl(map));
  }
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  // The destructor returns the tag copy and gives up the map's reference to the allocator.
  EXPECT_EQ(alloc.RefCount(), 0);
  EXPECT_EQ(alloc.ForeignFrees(), 0);
}

TEST_F(AvlMapTest, NoMemoryForANodeGivesTheEndAndLeavesTheTreeValid) {
  IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  map.Insert(1, 1);
  alloc.FailAfter(0);
  // The failure is reported through an invalid iterator, and the new node must be neither linked
  // nor counted.
  EXPECT_FALSE(map.Insert(2, 2).IsValid());
  EXPECT_EQ(map.m_nNode, 1u);
  EXPECT_TRUE(IsValidAvl(map));
  alloc.FailAfter(-1);
}

// One long fixed-seed sequence of inserts, overwrites and removals against std::map.
TEST_F(AvlMapTest, RandomSequenceKeepsEveryInvariant) {
  IntMap map(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  std::map<int, int> reference;
  // The engine's output for a seed is fixed by the standard, but the distributions and shuffle are
  // not, so a failing step number is repeatable only with the same standard library.
  std::mt19937 rng(20061);
  std::uniform_int_distribution<int> key(0, 299);
  std::uniform_int_distribution<int> op(0, 2);
  for (int step = 0; step < 6000; ++step) {
    const int k = key(rng);
    // Two of three draws insert, and below 20 keys all do, so removal has something to work on.
    // With only 300 possible keys, overwrites and removals of absent keys both occur.
    if (op(rng) < 2 || reference.size() < 20) {
      map.Insert(k, step);
      reference[k] = step;
    } else {
      // Both containers are changed here, and their answers on whether the key existed must agree.
      EXPECT_EQ(map.Remove(k), reference.erase(k) == 1);
    }
    // The check visits the whole tree, so it runs on every seventh step and on each of the last
    // 99.
    if (step % 7 == 0 || step > 5900) {
      ASSERT_TRUE(IsValidAvl(map)) << "after step " << step;
    }
  }
  std::vector<int> keys;
  InOrder(map.m_pHead, keys);
  ASSERT_EQ(keys.size(), reference.size());
  // With equal sizes, finding every reference key with its value proves the contents are the same.
  for (const auto& [k, v] : reference) EXPECT_EQ(map.Find(k)->value, v);
  // Drain it in random order too.
  std::vector<int> order(keys);
  std::shuffle(order.begin(), order.end(), rng);
  for (int k : order) {
    ASSERT_TRUE(map.Remove(k));
    ASSERT_TRUE(IsValidAvl(map));
  }
  EXPECT_EQ(map.m_pHead, nullptr);
  // The map is still alive here, so the nodes were freed by Remove and not by the destructor; the
  // null tag list holds no block either.
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
}

}  // namespace
