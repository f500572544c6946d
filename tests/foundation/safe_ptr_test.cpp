/*
 * Checks the intrusive list that ties each SafePtr to its target: a SafeObj heads a singly linked
 * list of the pointers aimed at it, through m_safePtrList and m_pNext. The tests aim, copy,
 * reassign and clear pointers, then walk that list with List and compare addresses and order. New
 * entries join at the front, so the expected lists read newest first.
 */
#include "foundation/safe_ptr.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

struct Target : SafeObj {
  int id = 0;
};

// SafeObj is not the first base: its part lies inside the object.
struct Padding {
  virtual ~Padding() = default;
  double pad[3] = {};
};
struct Offset : Padding, SafeObj {
  int id = 0;
};

std::vector<const SafePtrBase*> List(const SafeObj& obj) {
  std::vector<const SafePtrBase*> out;
  for (const SafePtrBase* p = obj.m_safePtrList; p != nullptr; p = p->m_pNext) out.push_back(p);
  return out;
}

TEST(SafePtr, DestroyingTheTargetClearsEveryPointer) {
  Target* a = new Target;
  SafePtr<Target> first(a);
  SafePtr<Target> second(a);
  SafePtr<Target> copy(first);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas into
  // extra macro arguments.
  EXPECT_EQ(List(*a), (std::vector<const SafePtrBase*>{&copy, &second, &first}));
  delete a;
  for (const SafePtr<Target>* p : {&first, &second, &copy}) {
    EXPECT_EQ(p->Get(), nullptr);
    EXPECT_EQ(p->m_pObj, nullptr);
    EXPECT_EQ(p->m_pNext, nullptr);
  }
}  // destroying the cleared pointers touches nothing

TEST(SafePtr, CopiesAreIndependentEntries) {
  Target a;
  Target b;
  SafePtr<Target> first(&a);
  SafePtr<Target> copy(first);
  // The temporary joins b's list too, but it is destroyed at the end of this statement, so b ends
  // up with first alone.
  first = SafePtr<Target>(&b);
  EXPECT_EQ(copy.Get(), &a);
  EXPECT_EQ(first.Get(), &b);
  EXPECT_EQ(List(a), std::vector<const SafePtrBase*>{&copy});
  EXPECT_EQ(List(b), std::vector<const SafePtrBase*>{&first});
}

TEST(SafePtr, ReassigningTheSameTargetKeepsOneEntry) {
  Target a;
  SafePtr<Target> p(&a);
  SafePtr<Target> other(&a);
  SafePtr<Target>& alias = p;
  p = alias;
  p = other;
  p = &a;
  p.InitSafePtr(&a);
  // Unlinking and relinking p in any of the four steps would have moved it to the front; its place
  // behind other shows that aiming at the same target changes nothing.
  EXPECT_EQ(List(a), (std::vector<const SafePtrBase*>{&other, &p}));
}

TEST(SafePtr, ClearingLeavesTheList) {
  Target* a = new Target;
  SafePtr<Target> first(a);
  SafePtr<Target> middle(a);
  SafePtr<Target> last(a);
  // The list runs last, middle, first, so this removal has to join last to first.
  middle.InitSafePtr(nullptr);
  EXPECT_EQ(List(*a), (std::vector<const SafePtrBase*>{&last, &first}));
  // last is now the head, so this removal must move m_safePtrList itself.
  last.ClearSafePtr();
  EXPECT_EQ(List(*a), std::vector<const SafePtrBase*>{&first});
  last.ClearSafePtr();  // already null: nothing
  {
    SafePtr<Target> scoped(a);
  }
  EXPECT_EQ(List(*a), std::vector<const SafePtrBase*>{&first});
  delete a;
  EXPECT_EQ(first.Get(), nullptr);
  EXPECT_EQ(middle.Get(), nullptr);
  EXPECT_EQ(middle.m_pNext, nullptr);
}

TEST(SafePtr, ReadsBackTheWholeObjectWhenSafeObjIsNotTheFirstBase) {
  Offset obj;
  SafeObj* part = &obj;
  // With equal addresses the checks below could not tell an adjusted pointer from an unadjusted
  // one.
  ASSERT_NE(static_cast<void*>(part), static_cast<void*>(&obj));
  SafePtr<Offset> p(&obj);
  EXPECT_EQ(p.m_pObj, part);
  EXPECT_EQ(p.Get(), &obj);
  EXPECT_EQ(static_cast<Offset*>(p), &obj);
  EXPECT_EQ(&p->id, &obj.id);

  // A null pointer must stay null rather than be shifted by the offset of the base.
  SafePtr<Offset> none(static_cast<Offset*>(nullptr));
  EXPECT_EQ(none.m_pObj, nullptr);
  EXPECT_EQ(none.Get(), nullptr);
  p = static_cast<Offset*>(nullptr);
  EXPECT_EQ(p.Get(), nullptr);
  EXPECT_EQ(obj.m_safePtrList, nullptr);
}

TEST(SafePtr, CopyingATargetDoesNotTakeItsPointers) {
  Target* a = new Target;
  SafePtr<Target> p(a);
  // If the copy took over the list head, deleting the copy would clear p while a is still alive.
  Target* copy = new Target(*a);
  EXPECT_EQ(copy->m_safePtrList, nullptr);
  *copy = *a;
  EXPECT_EQ(copy->m_safePtrList, nullptr);
  delete copy;
  EXPECT_EQ(p.Get(), a);
  delete a;
  EXPECT_EQ(p.Get(), nullptr);
}

}  // namespace
