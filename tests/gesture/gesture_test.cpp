/*
 * Checks the library's entry points over the shared test platform: loading a definition file,
 * feeding samples, and choosing a channel's configuration. Each test initialises the library
 * again, so sample numbers start from 0.
 */
#include "gesture/gesture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "gesture_test_platform.h"

namespace {

using namespace KZ::Tarvo;

class GestureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform.failures.clear();
    ASSERT_EQ(1, Initialize(&platform));
  }
  gesture_test::TestPlatform& platform = gesture_test::Shared();
};

TEST_F(GestureTest, LoadFromFilesFailsWithoutTheDefinitionFile) {
  platform.root = ::testing::TempDir() + "gesture_disc";
  std::remove((platform.root + "/gsmachine.gsm").c_str());
  EXPECT_EQ(&platform, Platform());
  const int opens = platform.opens;
  EXPECT_EQ(0, LoadFromFiles("/gsmachine.gsm"));
  // A missing file costs exactly one open attempt, with no retry.
  EXPECT_EQ(opens + 1, platform.opens);
  EXPECT_EQ(0, LoadFromFiles(nullptr));
}

TEST_F(GestureTest, UpdateStampsSampleNumbersPerChannel) {
  Input input{};
  // A stale value, to show that Update overwrites the caller's tick with the sample's number.
  input.tick = 99;
  EXPECT_EQ(1, Update(0, input));
  EXPECT_EQ(0, input.tick);
  EXPECT_EQ(1, Update(0, input));
  EXPECT_EQ(1, input.tick);
  EXPECT_EQ(1, Update(16, input));
  EXPECT_EQ(0, input.tick);  // each channel counts its own samples
  // These lie just outside the accepted channels 0 to 16. Update refuses them but still sets the
  // tick to 0.
  for (int channel : {-1, 17}) {
    input.tick = 5;
    EXPECT_EQ(0, Update(channel, input));
    EXPECT_EQ(0, input.tick);
    EXPECT_EQ(0, SetActiveConfig(channel, "DEFAULT_MACHINE"));
  }
  EXPECT_EQ(1, SetActiveConfig(0, "DEFAULT_MACHINE"));
}

}  // namespace
