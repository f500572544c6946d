/*
 * Checks that a Singleton<T> base publishes the address of the whole object while it exists, with
 * a separate pointer for each class. The base sets the pointer as it is constructed and clears it
 * as it is destroyed, so the derived bodies already see it set.
 */
#include "foundation/singleton.h"

#include <gtest/gtest.h>

namespace {

struct FirstBase {
  virtual ~FirstBase() = default;
  int data[5] = {};
};

// Singleton<T> as a second base, at an offset inside the object.
class Manager : public FirstBase, public Singleton<Manager> {
 public:
  // Bases are constructed before this body runs and destroyed after the destructor's body, so both
  // should read the object's own address.
  Manager() { seenInConstructor = GetSingletonPtr(); }
  ~Manager() override { seenInDestructor = GetSingletonPtr(); }
  static inline Manager* seenInConstructor = nullptr;
  static inline Manager* seenInDestructor = nullptr;
};

class Plain : public Singleton<Plain> {};

TEST(Singleton, PublishesTheWholeObjectForItsLifetime) {
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  Manager* m = new Manager;
  // The base must lie at a different address, or a missing cast back to Manager would go
  // unnoticed.
  ASSERT_NE(static_cast<void*>(static_cast<Singleton<Manager>*>(m)), static_cast<void*>(m));
  EXPECT_EQ(Manager::GetSingletonPtr(), m);
  EXPECT_EQ(Manager::s_pSingleton, m);
  EXPECT_EQ(Manager::seenInConstructor, m) << "published before the class's own constructor body";
  delete m;
  EXPECT_EQ(Manager::seenInDestructor, m) << "still published during the class's own destructor body";
  EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
}

TEST(Singleton, EachClassHasItsOwnPointer) {
  {
    Plain p;
    EXPECT_EQ(Plain::GetSingletonPtr(), &p);
    EXPECT_EQ(Manager::GetSingletonPtr(), nullptr);
  }
  EXPECT_EQ(Plain::GetSingletonPtr(), nullptr);
}

// A second object replaces the first; destroying the replaced one leaves the
// newer one published.
TEST(Singleton, DestroyingAReplacedObjectKeepsTheNewerOne) {
  auto* older = new Plain;
  Plain newer;
  EXPECT_EQ(Plain::GetSingletonPtr(), &newer);
  // The destructor may clear the pointer only if it still names the object being destroyed; here
  // it names newer.
  delete older;
  EXPECT_EQ(Plain::GetSingletonPtr(), &newer);
}

}  // namespace
