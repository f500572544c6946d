// The callback registry, the type factory and the library's vector.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gesture/gesture_callbacks.h"
#include "gesture/gesture_factory.h"
#include "gesture/gesture_history.h"
#include "gesture/tarvo_vector.h"
#include "gesture_test_platform.h"

namespace {

using namespace KZ::Tarvo;

struct Seen {
  std::vector<int> ticks;  // -1 for a null record
  int calls = 0;
};

// A null record is noted as -1, so a single list shows both the order of calls and which of them
// had a record.
void Record(const TarvoOutput* output, void* user) {
  Seen* seen = static_cast<Seen*>(user);
  ++seen->calls;
  seen->ticks.push_back(output != nullptr ? output->mTicks : -1);
}

// Adds 100 where Record adds 1, so a count shows which of the two callbacks ran.
void Other(const TarvoOutput*, void* user) { static_cast<Seen*>(user)->calls += 100; }

// Registers many more callbacks from inside a call, moving the table.
void RegistersMore(const TarvoOutput*, void* user) {
  // Static, so that a second call adds another 200 new names; repeated names would not grow the
  // table.
  static int next = 0;
  for (int i = 0; i < 200; ++i)
    CallbackManager::GetInstance()->RegisterCallback(("Added_" + std::to_string(next++)).c_str(), Other, user);
  static_cast<Seen*>(user)->calls += 1;
}

class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.failures.clear();
    platform.failAllocs = false;
    ASSERT_EQ(1, Initialize(&platform));
    callbacks = CallbackManager::GetInstance();
    // A name keeps its first user pointer, which here is a Seen on a test's stack. Names of its
    // own keep a test from calling into a Seen that ended with an earlier test.
    prefix = "T" + std::to_string(counter++) + "_";  // the registry lives for the whole run
  }
  // The platform and the registry outlive the test, so refused memory or disabled callbacks would
  // carry over into the next one.
  void TearDown() override {
    platform.failAllocs = false;
    callbacks->SetAllowCallbacks(true);
  }
  gesture_test::TestPlatform& platform = gesture_test::Shared();
  CallbackManager* callbacks = nullptr;
  std::string prefix;
  static int counter;
};
int RegistryTest::counter = 0;

TEST_F(RegistryTest, TheFirstRegistrationOfANameStays) {
  Seen first, second;
  const std::string name = prefix + "Jab_Left";
  EXPECT_EQ(1, callbacks->RegisterCallback(name.c_str(), Record, &first));
  // Counts are compared with an earlier count and not with fixed numbers, since entries of earlier
  // tests are still in the registry.
  const std::uint32_t count = callbacks->Count();
  // A repeated name reports success but changes nothing: the first function and user pointer stay
  // in use.
  EXPECT_EQ(1, callbacks->RegisterCallback(name.c_str(), Other, &second));
  EXPECT_EQ(count, callbacks->Count());
  EXPECT_EQ(1, callbacks->CallCallback(0, name.c_str()));
  EXPECT_EQ(1, first.calls);
  EXPECT_EQ(0, second.calls);
  EXPECT_EQ(0, callbacks->CallCallback(0, (prefix + "jab_left").c_str()));  // case matters
  EXPECT_EQ(-1, callbacks->FindCallback(nullptr));
  EXPECT_EQ(0, callbacks->RegisterCallback(nullptr, Record, &first));
}

TEST_F(RegistryTest, LongNamesAreCutTo63Characters) {
  const std::string name = prefix + std::string(80, 'x');
  Seen seen;
  ASSERT_EQ(1, callbacks->RegisterCallback(name.c_str(), Record, &seen));
  // Lookups cut the name in the same way, so the full name and its first 63 characters find the
  // same entry. The 62-character form below finds none, because the stored name must match as a
  // whole.
  const int index = callbacks->FindCallback(name.substr(0, 63).c_str());
  ASSERT_GE(index, 0);
  EXPECT_EQ(index, callbacks->FindCallback(name.c_str()));
  const std::uint32_t count = callbacks->Count();
  EXPECT_EQ(1, callbacks->RegisterCallback(name.c_str(), Other, &seen));  // the same name again
  EXPECT_EQ(count, callbacks->Count());
  EXPECT_EQ(-1, callbacks->FindCallback(name.substr(0, 62).c_str()));
}

TEST_F(RegistryTest, CallbacksReceiveTheChannelsNewestRecord) {
  Seen seen;
  const std::string name = prefix + "Any";
  callbacks->RegisterCallback(name.c_str(), Record, &seen);
  // The result tells whether a callback was found and run, not whether it had a record; an unused
  // or invalid channel passes null and still returns 1.
  EXPECT_EQ(1, callbacks->CallCallback(2, name.c_str()));  // no record yet
  Input input{};
  for (int i = 0; i < 3; ++i) Update(2, input);
  EXPECT_EQ(1, callbacks->CallCallback(2, name.c_str()));
  EXPECT_EQ(1, callbacks->CallCallback(17, name.c_str()));  // no such channel
  // Three updates number the samples 0, 1 and 2, so the middle call sees tick 2.
  EXPECT_EQ((std::vector<int>{-1, 2, -1}), seen.ticks);
  callbacks->SetAllowCallbacks(false);
  EXPECT_EQ(0, callbacks->CallCallback(2, name.c_str()));
  EXPECT_EQ(0, callbacks->CallCallback(2, "never registered"));
  EXPECT_EQ(3, seen.calls);
}

TEST_F(RegistryTest, ACallbackMayRegisterOthersWhileItRuns) {
  Seen seen;
  const std::string name = prefix + "Grow";
  callbacks->RegisterCallback(name.c_str(), RegistersMore, &seen);
  EXPECT_EQ(1, callbacks->CallCallback(0, name.c_str()));
  // The entry must still be found, and its user pointer still be good, after the first call has
  // grown the table.
  EXPECT_EQ(1, callbacks->CallCallback(0, name.c_str()));
  EXPECT_EQ(2, seen.calls);
}

TEST_F(RegistryTest, AFailedAllocationLeavesTheRegistryAsItWas) {
  Seen seen;
  // Fill the current capacity, then refuse memory for the next growth.
  int i = 0;
  // The loop ends with every slot taken, so the next new name cannot be stored without an
  // allocation.
  while (callbacks->Count() < callbacks->Capacity())
    callbacks->RegisterCallback((prefix + "fill" + std::to_string(i++)).c_str(), Record, &seen);
  const std::uint32_t count = callbacks->Count();
  platform.failAllocs = true;
  EXPECT_EQ(0, callbacks->RegisterCallback((prefix + "one more").c_str(), Record, &seen));
  EXPECT_EQ(count, callbacks->Count());
  EXPECT_EQ(1, callbacks->CallCallback(0, (prefix + "fill0").c_str()));
}

TEST_F(RegistryTest, TheFactoryRefusesDuplicatesAndMakesNothingForUnknownTypes) {
  EXPECT_STREQ("MagnitudePeak", Factory::Name(FT_MAGNITUDEPEAK));
  EXPECT_STREQ("ButtonEditor", Factory::Name(FT_BUTTONEDITOR));
  EXPECT_EQ(11u, Factory::LookupTable().size());
  EXPECT_TRUE(platform.failures.empty());
  // A duplicate is both refused through the result and reported through the platform's assert,
  // which the test platform records.
  EXPECT_EQ(0, Factory::Register(FT_MAGNITUDEPEAK, "Again", nullptr));
  ASSERT_EQ(1u, platform.failures.size());
  EXPECT_EQ("Duplicate typeid found.", platform.failures[0]);
  // Starts as a non-null pointer, so the check proves that MakeObject itself clears the output for
  // a type it cannot make.
  void* object = &platform;
  Factory::MakeObject(&object, FT_NONE);
  EXPECT_EQ(nullptr, object);
  object = &platform;
  Factory::MakeObject(&object, static_cast<FactoryType>(42));
  EXPECT_EQ(nullptr, object);
}

TEST_F(RegistryTest, VectorGrowsByDoublingAndShrinksToAQuarter) {
  TarvoVector<int> v;
  std::vector<std::uint32_t> capacities;
  for (int i = 0; i < 9; ++i) {
    ASSERT_TRUE(v.push_back(i));
    capacities.push_back(v.capacity());
  }
  // Capacity goes from 0 to 1 and then doubles whenever a push finds the vector full: the third
  // element makes it 4, the fifth 8 and the ninth 16.
  EXPECT_EQ((std::vector<std::uint32_t>{1, 2, 4, 4, 8, 8, 8, 8, 16}), capacities);
  while (v.size() > 3) v.erase(0);
  EXPECT_EQ(4u, v.capacity());  // 3 of 16 in use: a quarter of the capacity
  // Six erasures at the front removed 0 to 5, so 6, 7 and 8 remain in order, moved into the
  // smaller storage.
  EXPECT_EQ(6, v[0]);
  EXPECT_EQ(8, v[2]);
  // Index 3 equals the size, one past the last element, and is refused.
  EXPECT_FALSE(v.erase(3));

  TarvoVector<int> kept;
  // With shrinking off, the reserved room stays even when the vector is emptied.
  kept.SetNoShrink(true);
  ASSERT_TRUE(kept.reserve(32));
  kept.resize(5, 7);
  while (!kept.empty()) kept.erase(0);
  EXPECT_EQ(32u, kept.capacity());

  platform.failAllocs = true;
  TarvoVector<int> refused;
  EXPECT_FALSE(refused.push_back(1));
  EXPECT_FALSE(refused.good());
  EXPECT_EQ(0u, refused.size());
  EXPECT_TRUE(v.push_back(9));  // room left: no allocation needed
  // The vector is now full at 4 of 4, so this push needs memory and fails, leaving the four
  // elements in place.
  EXPECT_FALSE(v.push_back(10));
  EXPECT_EQ(4u, v.size());
  EXPECT_EQ(9, v[3]);

  int storage[2];
  // Memory is still refused here, so the two pushes succeed only because they use the caller's
  // array. Such a vector is full at the size it was given.
  TarvoVector<int> inPlace(storage, 2);
  EXPECT_TRUE(inPlace.push_back(1));
  EXPECT_TRUE(inPlace.push_back(2));
  EXPECT_FALSE(inPlace.push_back(3));
  EXPECT_EQ(storage, &inPlace[0]);
}

}  // namespace
