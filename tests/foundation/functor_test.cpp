/*
 * Checks functors that hold either an object with one of its member functions or a plain function,
 * and call whichever is bound. The targets leave their mark in a Counter's total or in
 * g_plainCalls, which shows whether a call ran and on which object. g_plainCalls outlives each
 * test, so the tests that read it set it to zero first.
 */
#include "foundation/functor.h"

#include <gtest/gtest.h>

namespace {

struct Counter {
  unsigned int total = 0;
  unsigned int Add(unsigned int n) { return total += n; }
  unsigned int Twice(unsigned int n) { return total += 2 * n; }
  void Bump() { ++total; }
  int Peek() const { return static_cast<int>(total); }
};

struct Base {
  virtual ~Base() = default;
  virtual int Which() { return 1; }
};
struct Derived : Base {
  int Which() override { return 2; }
};

struct Other {
  int value = 0;
};
struct Mixed : Other, Counter {};  // Counter is not the first base

unsigned int g_plainCalls = 0;
// Returns the running total, not its argument, so the expected results depend on earlier calls.
unsigned int PlainAdd(unsigned int n) { return g_plainCalls += n; }
unsigned int PlainOther(unsigned int n) { return n; }
void PlainVoid() { ++g_plainCalls; }

void Rename(Other& o) { o.value = 99; }

TEST(Functor, CallsMemberFunctionsOnTheirObject) {
  Counter a;
  UnaryFunctor<unsigned int, unsigned int> f(&a, &Counter::Add);
  EXPECT_EQ(f(5), 5u);
  // 5 + 3: the functor works on the caller's object, not on a copy of it.
  EXPECT_EQ(f(3), 8u);
  EXPECT_EQ(a.total, 8u);

  VoidFunctor<void> bump(&a, &Counter::Bump);
  bump();
  EXPECT_EQ(a.total, 9u);

  VoidFunctor<int> peek(&a, &Counter::Peek);
  EXPECT_EQ(peek(), 9);

  Derived d;
  VoidFunctor<int> which(static_cast<Base*>(&d), &Base::Which);
  EXPECT_EQ(which(), 2);  // virtual dispatch through the stored method

  Mixed m;
  // The cast moves the pointer to the Counter part, which lies behind Other. With the address of
  // the whole object, Add would work on the wrong member; the check on value guards against that.
  UnaryFunctor<unsigned int, unsigned int> onBase(static_cast<Counter*>(&m), &Counter::Add);
  onBase(4);
  EXPECT_EQ(m.total, 4u);
  EXPECT_EQ(m.value, 0);
}

TEST(Functor, CallsPlainFunctions) {
  g_plainCalls = 0;
  UnaryFunctor<unsigned int, unsigned int> f(&PlainAdd);
  EXPECT_EQ(f(7), 7u);
  VoidFunctor<void> v(&PlainVoid);
  v();
  EXPECT_EQ(g_plainCalls, 8u);

  // The argument stays a reference all the way through, so the change reaches the caller's object.
  UnaryFunctor<void, Other&> byRef(&Rename);
  Other o;
  byRef(o);
  EXPECT_EQ(o.value, 99);
}

TEST(Functor, AnUnboundFunctorDoesNothingAndAnswersTheDefault) {
  g_plainCalls = 0;
  const UnaryFunctor<unsigned int, unsigned int> unbound;
  EXPECT_EQ(unbound(7), 0u);
  // A typed null function pointer counts as unbound, and compares equal to a default-built
  // functor.
  const UnaryFunctor<unsigned int, unsigned int> fromNull(static_cast<unsigned int (*)(unsigned int)>(nullptr));
  EXPECT_EQ(fromNull(7), 0u);
  EXPECT_TRUE(unbound == fromNull);
  UnaryFunctor<void, Other&> noRename;
  Other o;
  noRename(o);
  EXPECT_EQ(o.value, 0);
  VoidFunctor<void> noBump;
  noBump();
  const VoidFunctor<int> noPeek;
  EXPECT_EQ(noPeek(), 0);
  EXPECT_EQ(g_plainCalls, 0u);

  // Binding later makes it call.
  UnaryFunctor<unsigned int, unsigned int> later;
  later = UnaryFunctor<unsigned int, unsigned int>(&PlainAdd);
  EXPECT_EQ(later(3), 3u);
}

TEST(Functor, EqualityBySameTarget) {
  Counter a, b;
  using F = UnaryFunctor<unsigned int, unsigned int>;
  const F add(&a, &Counter::Add);
  EXPECT_TRUE(add == add);
  EXPECT_TRUE(add == F(&a, &Counter::Add));
  // Object and method both take part in the comparison: changing either one makes the functors
  // differ.
  EXPECT_FALSE(add == F(&b, &Counter::Add));
  EXPECT_FALSE(add == F(&a, &Counter::Twice));
  EXPECT_TRUE(F(&PlainAdd) == F(&PlainAdd));
  EXPECT_FALSE(F(&PlainAdd) == F(&PlainOther));
  // A plain and a member target are unequal whichever side they stand on.
  EXPECT_FALSE(F(&PlainAdd) == add);
  EXPECT_FALSE(add == F(&PlainAdd));
}

}  // namespace
