/*
 * Exercises the doubly linked List and the singly linked SList, the former through an allocator
 * that records requests, frees and references. The List tests build a list on the fixture's
 * allocator, change it and mostly pass it to Values, which walks the links both ways before the
 * contents are compared. Node pointers and item counts are read directly, so the tests pin down
 * the links as well as the results. Expected block counts include the tag copy that a List holds
 * besides its nodes.
 */
#include "foundation/list.h"

#include <gtest/gtest.h>

#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/element_probe.h"
#include "foundation/tvp_container.h"

namespace {

using qmtest::CountingAllocator;
using qmtest::Probe;
using Tags = std::vector<CountingAllocator::Tag>;

// Collects the items by iterator and again through m_pPrev, so a wrong back link shows even when
// the forward walk looks right. The checks do not stop the test, and the forward walk is returned
// either way.
template <typename T>
std::vector<int> Values(const List<T>& list) {
  std::vector<int> forward;
  for (auto it = list.Begin(); it != list.End(); ++it) forward.push_back(static_cast<int>(*it));
  std::vector<int> backward;
  // Inserting at the front undoes the reversed walk: visiting 3, 2, 1 builds {1, 2, 3}.
  for (const auto* n = list.m_pTail; n != nullptr; n = n->m_pPrev) backward.insert(backward.begin(), static_cast<int>(n->m_item));
  EXPECT_EQ(forward, backward) << "links disagree";
  EXPECT_EQ(static_cast<int>(forward.size()), list.m_nItems);
  EXPECT_EQ(list.m_pHead == nullptr, list.m_pTail == nullptr);
  return forward;
}

// GoogleTest makes a new fixture for each test, so the counts start afresh. Lists local to a test
// body die before the allocator, which they still need for their frees.
class ListTest : public ::testing::Test {
 protected:
  CountingAllocator alloc;
  const KZ::TagValuePair tags{KZ::kTagHighMemory, 1};
};

TEST_F(ListTest, NodesHaveTheExactSizeAndTheTagCopy) {
  {
    List<int> list(&alloc, tags);
    EXPECT_EQ(alloc.RefCount(), 1);
    // The constructor has already requested the tag copy; clearing the log leaves the three node
    // requests to be counted.
    alloc.ClearLog();
    list.Append(2);
    list.Prepend(1);
    list.push_back(3);
    ASSERT_EQ(alloc.Requests().size(), 3u);
    for (const auto& r : alloc.Requests()) {
      EXPECT_EQ(r.size, sizeof(ListNode<int>));
      EXPECT_EQ(r.tags, (Tags{{KZ::kTagHighMemory, 1}}));
    }
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  }
  // Every node and the tag copy went back with size 0; the reference is dropped.
  EXPECT_EQ(alloc.Frees().size(), 4u);
  for (const auto& f : alloc.Frees()) EXPECT_EQ(f.size, 0u);
  EXPECT_EQ(alloc.LiveBlocks(), 0u);
  EXPECT_EQ(alloc.RefCount(), 0);
  EXPECT_EQ(alloc.ForeignFrees(), 0);

  List<int> plain(&alloc, TULM::Common::TVPContainer::s_nullTVP);
  // Requests()[0] has to be the node, so whatever the constructor requested is dropped first.
  alloc.ClearLog();
  plain.Append(1);
  EXPECT_TRUE(alloc.Requests()[0].tags.empty());
}

TEST_F(ListTest, RemoveErasesEveryEqualElement) {
  List<int> list(&alloc, tags);
  // The 5s sit at the head, in the middle and at the tail, so one Remove call has to relink at
  // both ends and in between.
  for (int v : {5, 1, 5, 2, 5}) list.Append(v);
  list.Remove(5);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
  list.Remove(9);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2}));
  list.Remove(1);
  list.Remove(2);
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(list.m_nItems, 0);
}

// The value may be an element of the list itself: its node goes last, so
// every later node is compared with the value and not with freed memory.
TEST_F(ListTest, RemoveOfAnElementOfTheSameList) {
  alloc.HoldFreedBlocks();
  struct Case {
    const char* name;
    int position;  // of the element passed as the value
    std::vector<int> left;
  };
  // Positions index {5, 1, 5, 5, 2, 5}. Position 2 has equal elements before and after it, one of
  // them its direct neighbour.
  const Case cases[] = {
      {"head", 0, {1, 2}},
      {"middle", 2, {1, 2}},
      {"tail", 5, {1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List<int> list(&alloc, tags);
    for (int v : {5, 1, 5, 5, 2, 5}) list.Append(v);
    List<int>::Iterator it = list.Begin();
    for (int i = 0; i < c.position; ++i) ++it;
    list.Remove(*it);
    EXPECT_EQ(Values(list), c.left);
  }
}

TEST_F(ListTest, EraseMovesTheIteratorOn) {
  List<int> list(&alloc, tags);
  list.Append(1);
  List<int>::Iterator it = list.Begin();
  // Erase moves the iterator passed in and also returns the position after the erased node. For a
  // single node both are End().
  List<int>::Iterator next = list.Erase(it);
  EXPECT_EQ(it, list.End());
  EXPECT_EQ(next, list.End());
  EXPECT_EQ(list.m_nItems, 0);
  EXPECT_EQ(list.m_pTail, nullptr);

  for (int v : {1, 2, 3, 4}) list.Append(v);
  it = list.Begin();
  ++it;
  // Erasing 2 from {1, 2, 3, 4} leaves both iterators on 3, so one more step reaches 4, the tail.
  EXPECT_EQ(*list.Erase(it), 3);
  EXPECT_EQ(*it, 3);
  ++it;
  list.Erase(it);  // the tail
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  it = list.Begin();
  list.Erase(it);  // the head
  EXPECT_EQ(Values(list), (std::vector<int>{3}));
}

TEST_F(ListTest, InsertBeforeAPosition) {
  List<int> list(&alloc, tags);
  for (int v : {2, 4}) list.Append(v);
  List<int>::Iterator head = list.Begin();
  List<int>::Iterator added = list.Insert(head, 1);
  EXPECT_EQ(list.m_pHead, added.m_pNode);
  EXPECT_EQ(list.m_pTail->m_item, 4);  // unchanged
  // Begin() is now the inserted 1, so two steps, over 1 and 2, reach 4.
  List<int>::Iterator four = list.Begin();
  ++four;
  ++four;
  list.Insert(four, 3);
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(ListTest, RemoveFrontPopFrontAndClear) {
  // The counters are static and shared between tests, so they are reset before the first Probe
  // here is built.
  Probe::Reset();
  List<Probe> list(&alloc, tags);
  Probe out(42);
  // An empty list reports false and leaves the output untouched.
  EXPECT_FALSE(list.RemoveFront(out));
  EXPECT_EQ(out.value, 42);
  list.Clear();  // empty: nothing happens
  list.pop_front();
  EXPECT_EQ(list.m_nItems, 0);

  list.Append(Probe(1));
  list.Append(Probe(2));
  list.Append(Probe(3));
  EXPECT_TRUE(list.RemoveFront(out));
  EXPECT_EQ(out.value, 1);
  list.pop_front();
  EXPECT_EQ(list.m_pHead->m_item.value, 3);
  EXPECT_EQ(list.m_pHead->m_pPrev, nullptr);
  list.Clear();
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(list.m_pTail, nullptr);
  EXPECT_EQ(Probe::stats.live, 1);  // only `out` is left
  EXPECT_EQ(alloc.LiveBlocks(), 1u);  // only the tag copy
  EXPECT_EQ(Probe::stats.broken, 0);
}

TEST_F(ListTest, CopyHasItsOwnNodesFromTheSameAllocator) {
  List<int> list(&alloc, tags);
  for (int v : {1, 2, 3}) list.Append(v);
  alloc.ClearLog();
  {
    List<int> copy(list);
    EXPECT_EQ(alloc.RefCount(), 2);
    // A new tag copy, then three nodes.
    ASSERT_EQ(alloc.Requests().size(), 4u);
    // Each list frees its own tag copy when destroyed; a shared pointer would be freed twice.
    EXPECT_NE(copy.m_AllocatorParms.m_pTVP, list.m_AllocatorParms.m_pTVP);
    EXPECT_EQ(Values(copy), (std::vector<int>{1, 2, 3}));
    EXPECT_NE(copy.m_pHead, list.m_pHead);
    copy.Append(4);
    EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3}));
  }
  EXPECT_EQ(alloc.RefCount(), 1);
  EXPECT_EQ(alloc.LiveBlocks(), 4u);  // the original's three nodes and tag copy
}

TEST(SListTest, PrependEraseFrontAndClear) {
  SList<int> list;
  SListNode<int>* node = list.Prepend(1);
  EXPECT_EQ(node->m_item, 1);
  list.Prepend(2);
  list.Prepend(3);
  EXPECT_EQ(list.m_nItems, 3);
  EXPECT_EQ(list.m_pHead->m_item, 3);
  list.erase_front();
  EXPECT_EQ(list.m_pHead->m_item, 2);
  // After three prepends the order is 3, 2, 1. With 3 erased, the head 2 must still lead to the
  // very node that the first Prepend returned.
  EXPECT_EQ(list.m_pHead->m_pNext, node);
  EXPECT_EQ(list.m_nItems, 2);
  list.Clear();
  EXPECT_EQ(list.m_pHead, nullptr);
  EXPECT_EQ(list.m_nItems, 0);
  list.Prepend(4);  // the destructor frees this one
}

}  // namespace
