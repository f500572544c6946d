/*
 * Pins down how Array manages its storage: when it grows, which elements it copies and destroys
 * and in what order, and when it keeps or gives up its block. The fixture zeroes the shared Probe
 * counters before a test and checks the balance after it. Tests fill an array directly or through
 * Make, act on it, then compare the contents from Values with the size, capacity, block address
 * and destruction log. Building an array writes to that log too, so it is cleared just before the
 * step being measured. Two groups outside the fixture cover self-nested element types and QSort.
 */
#include "foundation/array.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/element_probe.h"
#include "foundation/safe_ptr.h"

namespace {

using qmtest::Probe;

class ArrayTest : public ::testing::Test {
 protected:
  void SetUp() override { Probe::Reset(); }
  // Runs after the test body has returned, so the arrays local to it are already destroyed and the
  // live count has to be back at 0.
  void TearDown() override {
    EXPECT_EQ(Probe::stats.broken, 0) << "an element was moved without its copy constructor";
    EXPECT_EQ(Probe::stats.live, 0) << "elements leaked or were destroyed twice";
  }
};

std::vector<int> Values(const Array<Probe>& a) {
  std::vector<int> out;
  for (const Probe& p : a) out.push_back(p.value);
  return out;
}

// Fills by Add, so the capacity follows the growth rule instead of matching the count: three
// values end at capacity 4, five at 8.
Array<Probe> Make(std::initializer_list<int> values) {
  Array<Probe> a;
  for (int v : values) a.Add(Probe(v));
  return a;
}

TEST_F(ArrayTest, GrowthDoublesFromTheStartingCapacity) {
  struct Case {
    int initial;  // -1: default constructor
    std::vector<unsigned> capacities;  // after each Add
  };
  // A full block doubles, and 0 becomes 1. Starting from 3, the fourth Add gives 6 and the seventh
  // 12.
  const Case cases[] = {
      {-1, {1, 2, 4, 4, 8}},
      {3, {3, 3, 3, 6, 6, 6, 12}},
      {0, {1, 2, 4}},
  };
  for (const Case& c : cases) {
    Array<Probe> a = c.initial < 0 ? Array<Probe>() : Array<Probe>(static_cast<unsigned>(c.initial));
    if (c.initial < 0) {
      EXPECT_EQ(a.m_arr, nullptr);
    }
    if (c.initial == 0) {
      EXPECT_NE(a.m_arr, nullptr) << "the sized constructor allocates even for 0";
    }
    EXPECT_EQ(a.m_Capacity, c.initial < 0 ? 0u : static_cast<unsigned>(c.initial));
    for (std::size_t i = 0; i < c.capacities.size(); ++i) {
      a.Add(Probe(static_cast<int>(i)));
      EXPECT_EQ(a.m_Capacity, c.capacities[i]) << "initial " << c.initial << ", add " << i;
      EXPECT_EQ(a.m_Size, i + 1);
    }
    EXPECT_EQ(Values(a).back(), static_cast<int>(c.capacities.size() - 1));
  }
}

TEST_F(ArrayTest, GrowthRelocatesByCopyAndDestroysTheOldElements) {
  Array<Probe> a;
  for (int i = 0; i < 4; ++i) a.Add(Probe(i));
  Probe::Reset();
  // Reset also cleared the count of the four elements that still exist. Without putting it back,
  // their destruction would take the count below 0 and fail TearDown.
  Probe::stats.live = 4;
  a.Add(Probe(4));  // 4 -> 8: four relocations, one temporary, one added copy
  EXPECT_EQ(Probe::stats.copies, 5);
  // The old elements go in ascending order during Add; the temporary 4 comes last because it lives
  // until the end of the statement.
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST_F(ArrayTest, AddOfItsOwnElementSurvivesGrowth) {
  Array<Probe> a;
  a.Add(Probe(7));
  // The argument refers into the block that growth replaces, so its value must be taken before the
  // old element is destroyed.
  for (int i = 0; i < 6; ++i) a.Add(a[a.m_Size - 1]);  // grows at sizes 1, 2 and 4
  EXPECT_EQ(Values(a), (std::vector<int>(7, 7)));

  Array<std::string> s;
  s.Add(std::string(64, 'q'));  // long enough to live on the heap
  // Sizes 1 and 2 are both full blocks, so this Add and the next one each relocate while their
  // argument lies in the old block.
  s.Add(s[0]);
  s.Add(s[1]);
  ASSERT_EQ(s.m_Size, 3u);
  EXPECT_EQ(s[2], std::string(64, 'q'));
}

TEST_F(ArrayTest, AddWithoutArgumentDefaultConstructs) {
  Array<Probe> a;
  Probe& p = a.Add();
  EXPECT_EQ(p.value, Probe::kDefault);
  EXPECT_EQ(&p, &a[0]);
  EXPECT_EQ(Probe::stats.defaults, 1);
}

TEST_F(ArrayTest, InsertOpensASlotWithAFreshElement) {
  Array<Probe> a = Make({1, 2});
  // Capacity 2 is full here, so the insertion also relocates; the returned reference must point
  // into the new block.
  Probe& front = a.Insert(0);
  EXPECT_EQ(&front, &a[0]);
  EXPECT_EQ(Values(a), (std::vector<int>{Probe::kDefault, 1, 2}));

  a.Insert(2).value = 9;
  EXPECT_EQ(Values(a), (std::vector<int>{Probe::kDefault, 1, 9, 2}));

  Probe& back = a.Insert(a.m_Size);  // as Add()
  EXPECT_EQ(&back, &a[4]);
  EXPECT_EQ(Values(a), (std::vector<int>{Probe::kDefault, 1, 9, 2, Probe::kDefault}));
  // Capacity went 2, 4, 8: the first and third insertions met a full block, the second had a free
  // slot.
  EXPECT_EQ(a.m_Capacity, 8u);
}

TEST_F(ArrayTest, DeletionsKeepOrMoveElementsAsDocumented) {
  struct Case {
    const char* what;
    void (*op)(Array<Probe>&);
    std::vector<int> expected;
    // It is 2 in each row because the hole is filled by assignment and the last slot is the one
    // destroyed. Delete(0) shifts 1 and 2 down, while DeleteFast(0) puts only the last element
    // into the hole, giving {2, 1}.
    int destroyedValue;  // the vacated slot's value when it is destroyed
  };
  const Case cases[] = {
      {"Delete(0)", [](Array<Probe>& a) { a.Delete(0); }, {1, 2}, 2},
      {"Delete(1)", [](Array<Probe>& a) { a.Delete(1); }, {0, 2}, 2},
      {"Delete(2)", [](Array<Probe>& a) { a.Delete(2); }, {0, 1}, 2},
      {"DeleteFast(0)", [](Array<Probe>& a) { a.DeleteFast(0); }, {2, 1}, 2},
      {"DeleteFast(2)", [](Array<Probe>& a) { a.DeleteFast(2); }, {0, 1}, 2},
      {"erase(begin)", [](Array<Probe>& a) { a.erase(a.begin()); }, {1, 2}, 2},
      {"pop_back", [](Array<Probe>& a) { a.pop_back(); }, {0, 1}, 2},
  };
  for (const Case& c : cases) {
    Array<Probe> a = Make({0, 1, 2});
    const unsigned capacity = a.m_Capacity;
    // Drops the entries left by the temporaries in Make, so only the operation under test is
    // logged.
    Probe::stats.destroyed.clear();
    c.op(a);
    EXPECT_EQ(Values(a), c.expected) << c.what;
    EXPECT_EQ(Probe::stats.destroyed, std::vector<int>{c.destroyedValue}) << c.what;
    EXPECT_EQ(a.m_Capacity, capacity) << c.what << " never gives memory back";
  }
}

TEST_F(ArrayTest, EraseRange) {
  Array<Probe> a = Make({0, 1, 2, 3, 4});
  a.erase(a.begin() + 1, a.begin() + 3);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 3, 4}));

  Probe* p = a.begin() + 1;
  // An empty range, a reversed one and one with a null start must all leave the array as it is.
  a.erase(p, p);
  a.erase(a.begin() + 2, a.begin() + 1);
  a.erase(nullptr, a.end());
  EXPECT_EQ(Values(a), (std::vector<int>{0, 3, 4}));

  Probe* block = a.m_arr;
  Probe::stats.destroyed.clear();
  a.erase(a.begin(), a.end());
  EXPECT_EQ(a.m_Size, 0u);
  // Erasing everything keeps the block and its capacity, unlike Clear, which gives the block up.
  EXPECT_EQ(a.m_arr, block);
  EXPECT_EQ(a.m_Capacity, 8u);
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{4, 3, 0})) << "highest index first";
}

TEST_F(ArrayTest, ResizeIsExactAndNeverShrinksTheBlock) {
  Array<Probe> a = Make({0, 1, 2, 3});
  ASSERT_EQ(a.m_Capacity, 4u);
  a.Resize(10);
  // Doubling from 4 would pass through 8 to 16; Resize allocates just the 10 asked for and
  // default-constructs the six new elements.
  EXPECT_EQ(a.m_Capacity, 10u);
  EXPECT_EQ(a.m_Size, 10u);
  EXPECT_EQ(Probe::stats.defaults, 6);
  for (unsigned i = 4; i < 10; ++i) a[i].value = static_cast<int>(i);
  Probe::stats.destroyed.clear();
  a.resize(2);
  EXPECT_EQ(a.m_Capacity, 10u);
  EXPECT_EQ(Values(a), (std::vector<int>{0, 1}));
  // Shrinking destroys from the highest index down and leaves the capacity alone.
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{9, 8, 7, 6, 5, 4, 3, 2}));
  a.Resize(2);
  EXPECT_EQ(a.m_Size, 2u);
}

TEST_F(ArrayTest, ReserveNeverShrinks) {
  Array<Probe> a(8);
  a.Reserve(4);
  EXPECT_EQ(a.m_Capacity, 8u);
  a.reserve(9);
  EXPECT_EQ(a.m_Capacity, 9u);
  Array<Probe> empty;
  empty.Reserve(0);
  // Reserving nothing must not allocate, in contrast to the sized constructor, which does so even
  // for 0.
  EXPECT_EQ(empty.m_arr, nullptr);
  empty.UpsizePwr2();
  EXPECT_EQ(empty.m_Capacity, 1u);
  empty.UpsizePwr2();
  EXPECT_EQ(empty.m_Capacity, 2u);
}

TEST_F(ArrayTest, FindReturnsTheLowestEqualIndex) {
  Array<Probe> a;
  EXPECT_EQ(a.Find(Probe(1)), -1);
  a = Make({5, 3, 3, 4});
  // The value 3 sits at indices 1 and 2, and the lower one is returned.
  EXPECT_EQ(a.Find(Probe(3)), 1);
  EXPECT_EQ(a.Find(Probe(4)), 3);
  EXPECT_EQ(a.Find(Probe(6)), -1);
}

TEST_F(ArrayTest, CopyConstructionKeepsTheCapacity) {
  Array<Probe> a(8);
  a.Add(Probe(1));
  a.Add(Probe(2));
  Array<Probe> copy(a);
  // The copy takes over the capacity of 8, not the size of 2.
  EXPECT_EQ(copy.m_Capacity, 8u);
  EXPECT_NE(copy.m_arr, a.m_arr);
  EXPECT_EQ(Values(copy), (std::vector<int>{1, 2}));

  Array<Probe> zero(0);
  Array<Probe> zeroCopy(zero);
  // The source does own a block here, but a copy of capacity 0 gets none.
  EXPECT_EQ(zeroCopy.m_arr, nullptr);
  EXPECT_EQ(zeroCopy.m_Capacity, 0u);
}

TEST_F(ArrayTest, AssignmentReusesALargeEnoughBlock) {
  const Array<Probe> three = Make({1, 2, 3});
  struct Case {
    unsigned capacity;
    unsigned expectedCapacity;
    bool sameBlock;
  };
  // The source has size 3 and capacity 4. A target of capacity 3 is reused, and one of 2 is
  // replaced by a block of exactly 3, so the size counts and not the source's capacity.
  for (const Case& c : {Case{8, 8, true}, Case{3, 3, true}, Case{2, 3, false}}) {
    Array<Probe> a(c.capacity);
    a.Add(Probe(9));
    Probe* block = a.m_arr;
    Probe::stats.destroyed.clear();
    a = three;
    EXPECT_EQ(a.m_Capacity, c.expectedCapacity);
    EXPECT_EQ(a.m_arr == block, c.sameBlock) << c.capacity;
    EXPECT_EQ(Values(a), (std::vector<int>{1, 2, 3}));
    // Only the old element is destroyed, and only once; the assignment leaves no temporaries in
    // the log.
    EXPECT_EQ(Probe::stats.destroyed, std::vector<int>{9});
  }

  Array<Probe> a = Make({4, 5});
  Probe* block = a.m_arr;
  const Array<Probe>& alias = a;
  // Self-assignment has to be recognised, since destroying the old elements first would destroy
  // the source as well.
  a = alias;
  EXPECT_EQ(a.m_arr, block);
  EXPECT_EQ(Values(a), (std::vector<int>{4, 5}));

  a = Array<Probe>();
  EXPECT_EQ(a.m_Size, 0u);
  // Assigning an empty array removes the elements but keeps the block.
  EXPECT_EQ(a.m_arr, block);
}

TEST_F(ArrayTest, ClearAndDestructionDestroyLastFirst) {
  {
    Array<Probe> a = Make({0, 1, 2});
    Probe::stats.destroyed.clear();
    a.Clear();
    EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{2, 1, 0}));
    EXPECT_EQ(a.m_arr, nullptr);
    EXPECT_EQ(a.m_Capacity, 0u);
    a.clear();  // no block: stays without one
    EXPECT_EQ(a.m_arr, nullptr);
    a.Add(Probe(5));
    // After Clear, growth starts over at 1 instead of resuming from the earlier capacity of 4.
    EXPECT_EQ(a.m_Capacity, 1u);
    a.Add(Probe(6));
    // Clears the log before the scope ends, so that what follows shows the destructor's own order.
    Probe::stats.destroyed.clear();
  }
  EXPECT_EQ(Probe::stats.destroyed, (std::vector<int>{6, 5}));
}

TEST_F(ArrayTest, WeakPointerElementsStayRegisteredAcrossRelocation) {
  struct Target : SafeObj {};
  Target* target = new Target;
  {
    Array<SafePtr<Target>> pointers;
    for (int i = 0; i < 9; ++i) pointers.Add(SafePtr<Target>(target));  // several relocations
    pointers.Insert(3) = target;
    pointers.Delete(0);
    pointers.DeleteFast(1);
    int listed = 0;
    for (SafePtrBase* p = target->m_safePtrList; p != nullptr; p = p->m_pNext) ++listed;
    // Nine added, one inserted and two deleted leave 8. A copy that failed to register, or an old
    // element that stayed on the list after relocation, would change the count.
    EXPECT_EQ(listed, 8);
    // Deleting the target must null the pointers through its list, which works only if the list
    // holds their current addresses.
    delete target;
    for (const SafePtr<Target>& p : pointers) EXPECT_EQ(p.Get(), nullptr);
  }
}

// An element type may hold an array of itself (the type is incomplete where the member is declared).
struct TreeNode {
  int id = 0;
  Array<TreeNode> children;
};

TEST(ArrayOfIncompleteType, NestedArraysCopyDeeply) {
  TreeNode root;
  root.children.Add().id = 1;
  root.children[0].children.Add().id = 2;
  for (int i = 3; i < 7; ++i) root.children.Add().id = i;  // relocates the child holding a grandchild
  TreeNode copy(root);
  // A shallow copy would share the grandchild, and this write would then show up in root.
  copy.children[0].children[0].id = 20;
  EXPECT_EQ(root.children[0].children[0].id, 2);
  EXPECT_EQ(copy.children.m_Size, 5u);
  EXPECT_EQ(copy.children[4].id, 6);
}

int CompareInts(const void* a, const void* b) {
  const int x = *static_cast<const int*>(a);
  const int y = *static_cast<const int*>(b);
  // Gives -1, 0 or 1 without subtracting the values, which could overflow for operands far apart.
  return (x > y) - (x < y);
}

int CountingCompare(const void* a, const void* b);
// A global, because the comparator's signature has no room for a context argument.
int g_compares = 0;
int CountingCompare(const void* a, const void* b) {
  ++g_compares;
  return CompareInts(a, b);
}

TEST(ArrayQSort, SortsInPlaceAndSkipsShortArrays) {
  Array<int> a;
  g_compares = 0;
  a.QSort(CountingCompare);
  a.Add(3);
  a.QSort(CountingCompare);
  // With zero or one element there is nothing to order, so the comparator must not be called.
  EXPECT_EQ(g_compares, 0);
  for (int v : {5, 1, 4, 2}) a.Add(v);
  a.QSort(CompareInts);
  EXPECT_EQ((std::vector<int>(a.begin(), a.end())), (std::vector<int>{1, 2, 3, 4, 5}));
}

}  // namespace
