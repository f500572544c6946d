/*
 * Exercises three linked lists whose links sit inside the elements: doubly linked with head and
 * tail, doubly linked through the address of the preceding pointer, and singly linked. The tests
 * own the elements as locals and only lend them to a list, then read the public links directly to
 * see that order, ends and cleared links agree. The two Values helpers return the order of a
 * doubly linked list and check its back links on the way.
 */
#include "foundation/intrusive_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The mix-in is a second base, as with cover hint nodes, so the links do not
// sit at the start of the element.
struct Owned {
  virtual ~Owned() = default;
  int tag = 0;
};

// An element's address and the address of its links differ, so list code that took one for the
// other would fail in these tests.
struct Hint : Owned, DoubleLinkedListNodeMixin<Hint> {
  explicit Hint(int v) : value(v) {}
  int value;
};

std::vector<int> Values(const DoubleInternalLinkedList<Hint>& list) {
  std::vector<int> out;
  for (const Hint* h = list.mpHead; h != nullptr; h = h->mpNext) out.push_back(h->value);
  std::vector<int> back;
  // Each value found from the tail goes to the front, so an intact list gives the same order as
  // the forward walk.
  for (const Hint* h = list.mpTail; h != nullptr; h = h->mpPrev) back.insert(back.begin(), h->value);
  EXPECT_EQ(out, back) << "forward and backward links disagree";
  if (list.mpHead != nullptr) {
    EXPECT_EQ(list.mpHead->mpPrev, nullptr);
  }
  if (list.mpTail != nullptr) {
    EXPECT_EQ(list.mpTail->mpNext, nullptr);
  }
  EXPECT_EQ(list.mpHead == nullptr, list.mpTail == nullptr);
  return out;
}

TEST(DoubleInternalLinkedListTest, InsertsAtBothEndsAndAroundMembers) {
  DoubleInternalLinkedList<Hint> list;
  Hint a(1), b(2), c(3), d(4), e(5);
  list.InsertAtFront(&b);
  EXPECT_EQ(list.mpHead, &b);
  EXPECT_EQ(list.mpTail, &b);
  list.InsertAtBack(&d);
  list.InsertAtFront(&a);
  // The new element comes first and the member it is placed next to second.
  list.InsertBefore(&c, &d);
  list.InsertAfter(&e, &d);  // behind the tail: becomes the tail
  EXPECT_EQ(Values(list), (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_EQ(list.mpTail, &e);

  Hint z(0), y(9);
  list.InsertBefore(&z, &a);  // before the head: becomes the head
  list.InsertAfter(&y, &c);
  EXPECT_EQ(Values(list), (std::vector<int>{0, 1, 2, 3, 9, 4, 5}));
  EXPECT_EQ(list.Find(&z), 0);
  EXPECT_EQ(list.Find(&e), 6);
  EXPECT_EQ(list.ComputeSize(), 7u);

  DoubleInternalLinkedList<Hint> empty;
  EXPECT_EQ(empty.ComputeSize(), 0u);
  EXPECT_EQ(empty.Find(&a), -1);
  Hint stranger(7);
  EXPECT_EQ(list.Find(&stranger), -1);
}

TEST(DoubleInternalLinkedListTest, RemoveAndRemoveFront) {
  DoubleInternalLinkedList<Hint> list;
  Hint a(1), b(2), c(3);

  list.InsertAtBack(&a);
  list.Remove(&a);  // the only element
  EXPECT_EQ(list.mpHead, nullptr);
  EXPECT_EQ(list.mpTail, nullptr);
  // A removed element has its links cleared, so it keeps no pointer into the list and can be
  // inserted again below.
  EXPECT_EQ(a.mpNext, nullptr);
  EXPECT_EQ(a.mpPrev, nullptr);

  list.InsertAtBack(&a);
  list.InsertAtBack(&b);
  list.Remove(&a);  // the head of two
  EXPECT_EQ(b.mpPrev, nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{2}));

  list.InsertAtBack(&c);
  list.InsertAtFront(&a);
  list.Remove(&b);  // the middle
  EXPECT_EQ(Values(list), (std::vector<int>{1, 3}));
  list.Remove(&c);  // the tail
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
  EXPECT_EQ(b.mpNext, nullptr);
  EXPECT_EQ(c.mpPrev, nullptr);

  list.InsertAtBack(&b);
  EXPECT_EQ(list.RemoveFront(), &a);
  EXPECT_EQ(a.mpNext, nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{2}));
  EXPECT_EQ(list.RemoveFront(), &b);
  EXPECT_EQ(list.mpTail, nullptr);
  EXPECT_EQ(list.RemoveFront(), nullptr);
}

TEST(DoubleLinkedListNodeMixinTest, AssignmentCopiesLinksExceptOntoItself) {
  Hint a(1), b(2), c(3);
  DoubleInternalLinkedList<Hint> list;
  list.InsertAtBack(&a);
  list.InsertAtBack(&b);
  list.InsertAtBack(&c);
  Hint copy(9);
  // The cast assigns the links alone and keeps the value 9. The neighbours still point at b: copy
  // knows them, but is not a member of the list.
  static_cast<DoubleLinkedListNodeMixin<Hint>&>(copy) = b;
  EXPECT_EQ(copy.mpPrev, &a);
  EXPECT_EQ(copy.mpNext, &c);
  auto& self = static_cast<DoubleLinkedListNodeMixin<Hint>&>(b);
  // Assignment onto itself must not lose the links, or the list would break off at b.
  self = b;
  EXPECT_EQ(b.mpPrev, &a);
  EXPECT_EQ(b.mpNext, &c);
}

// --- second form ---

struct Handler : Owned, DoubleLinkedListNodeMixin2<Handler> {
  explicit Handler(int v) : value(v) {}
  int value;
};

std::vector<int> Values(const DoubleInternalLinkedList2<Handler>& list) {
  std::vector<int> out;
  // m_pPrevNext holds the address of the pointer that leads to the element: the list's head for
  // the first, the previous element's m_pNext for the others.
  Handler* const* expectedPrevNext = &list.m_pHead;
  for (Handler* h = list.m_pHead; h != nullptr; h = h->m_pNext) {
    EXPECT_EQ(h->m_pPrevNext, expectedPrevNext) << "back link of " << h->value;
    expectedPrevNext = &h->m_pNext;
    out.push_back(h->value);
  }
  return out;
}

// The three victims are head, middle and tail. Each can unlink without being given the list,
// because m_pPrevNext reaches whichever pointer led to it, even when that is the list's head.
TEST(DoubleInternalLinkedList2Test, ElementsLeaveAListTheyDoNotKnow) {
  for (int victim = 0; victim < 3; ++victim) {
    DoubleInternalLinkedList2<Handler> list;
    Handler h[3] = {Handler(0), Handler(1), Handler(2)};
    // Insertion is at the front, so going from 2 down to 0 leaves the order 0, 1, 2.
    for (int i = 2; i >= 0; --i) list.InsertAtFront(&h[i]);
    ASSERT_EQ(Values(list), (std::vector<int>{0, 1, 2}));

    h[victim].RemoveFromUnknownList();
    std::vector<int> expected = {0, 1, 2};
    expected.erase(expected.begin() + victim);
    EXPECT_EQ(Values(list), expected) << "victim " << victim;
    EXPECT_EQ(h[victim].m_pPrevNext, nullptr);
    EXPECT_EQ(h[victim].m_pNext, nullptr);

    h[victim].RemoveFromUnknownList();  // a second call does nothing
    EXPECT_EQ(Values(list), expected);
    EXPECT_EQ(list.Find(&h[victim]), -1);
  }
}

TEST(DoubleInternalLinkedList2Test, RemoveRemoveFrontAndFind) {
  DoubleInternalLinkedList2<Handler> list;
  Handler a(1), b(2), c(3);
  EXPECT_EQ(list.RemoveFront(), nullptr);
  list.InsertAtFront(&c);
  list.InsertAtFront(&b);
  list.InsertAtFront(&a);
  EXPECT_EQ(list.Find(&c), 2);

  EXPECT_EQ(list.RemoveFront(), &a);
  EXPECT_EQ(a.m_pPrevNext, nullptr);
  EXPECT_EQ(a.m_pNext, nullptr);
  EXPECT_EQ(Values(list), (std::vector<int>{2, 3}));

  list.Remove(&c);
  list.Remove(&c);  // not linked any more: unchanged
  EXPECT_EQ(Values(list), (std::vector<int>{2}));
  list.Remove(&b);
  EXPECT_EQ(list.m_pHead, nullptr);

  // A copied element starts unlinked: it must not claim its original's place.
  list.InsertAtFront(&a);
  Handler copy(a);
  EXPECT_FALSE(copy.IsLinked());
  // Had the copy taken over a's back link, this call would overwrite the list's head and drop a.
  copy.RemoveFromUnknownList();
  EXPECT_EQ(Values(list), (std::vector<int>{1}));
}

// --- singly linked form ---

struct Section : Owned, SingleLinkedListNodeMixin<Section> {
  explicit Section(int v) : value(v) {}
  int value;
};

TEST(SingleInternalLinkedListTest, InsertAtBackKeepsOrder) {
  SingleInternalLinkedList<Section> list;
  Section a(1), b(2), c(3);
  list.InsertAtBack(&a);
  // The first element has to become both head and tail.
  EXPECT_EQ(list.mpHead, &a);
  EXPECT_EQ(list.mpTail, &a);
  list.InsertAtBack(&b);
  list.InsertAtBack(&c);
  std::vector<int> out;
  for (Section* s = list.mpHead; s != nullptr; s = s->mpNext) out.push_back(s->value);
  EXPECT_EQ(out, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(list.mpTail, &c);
  // The last element must end the chain, as the walk above stops only at a null link.
  EXPECT_EQ(c.mpNext, nullptr);
}

}  // namespace
