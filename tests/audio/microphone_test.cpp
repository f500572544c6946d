// Microphones: claiming and freeing the four slots, handle checks, the
// orientation built from a camera rotation and the location code.
#include "audio/microphone_manager.h"

#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_system.h"
#include "audio/ulbo_fixture.h"
#include "engine/core/vector.h"
#include "foundation/math/matrix.h"

namespace {

using namespace TULM::Audio;

// Tests a microphone manager that the fixture owns directly, with no audio system open. A claim
// hands out a handle that encodes a slot number, and the later calls decode and check it before
// they touch the slot. Shutdown runs in TearDown before the allocator is examined, so memory or an
// allocator reference still held by the manager fails the test. The static MicrophoneManager calls
// need an open system and are used here just to show that they refuse.
class MicrophoneTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(mics_.Init(&allocator_)); }
  void TearDown() override {
    mics_.Shutdown();
    EXPECT_EQ(0, allocator_.live);
    EXPECT_EQ(1, allocator_.refs);
  }
  // XOR with the key is its own inverse, so the same operation turns a slot into a handle and a
  // handle back into a slot. Tests use it to build handles for slots that do not exist, such as 4.
  static std::uint32_t HandleOf(unsigned slot) { return slot ^ kMicrophoneHandleKey; }

  ulbo_test::CountingAllocator allocator_;
  AMicrophoneManager mics_;
};

TEST_F(MicrophoneTest, ClaimsTheLowestFreeSlotAndRefusesAFifth) {
  std::uint32_t h[4] = {};
  for (unsigned i = 0; i < 4; ++i) {
    ASSERT_TRUE(mics_.GetActiveMicrophone(h[i]));
    EXPECT_EQ(HandleOf(i), h[i]);
  }
  // Starting from 77 shows that a refused claim writes 0 to the output.
  std::uint32_t fifth = 77;
  EXPECT_FALSE(mics_.GetActiveMicrophone(fifth));
  EXPECT_EQ(0u, fifth);
  // Freeing clears the variable passed in, so a copy is freed and h[1] keeps the old handle for
  // the comparison below.
  std::uint32_t one = h[1];
  ASSERT_TRUE(mics_.FreeActiveMicrophone(one));
  EXPECT_EQ(0u, one);
  std::uint32_t again = 0;
  ASSERT_TRUE(mics_.GetActiveMicrophone(again));
  EXPECT_EQ(h[1], again) << "slot 1 again, with its old handle";
}

TEST_F(MicrophoneTest, NthActiveWalksSlotsInOrder) {
  std::uint32_t h[4] = {};
  for (auto& handle : h) ASSERT_TRUE(mics_.GetActiveMicrophone(handle));
  // With slots 0 and 2 freed, the active ones are 1 and 3: index 0 gives slot 1, index 1 gives
  // slot 3 and index 2 finds nothing.
  ASSERT_TRUE(mics_.FreeActiveMicrophone(h[0]));
  ASSERT_TRUE(mics_.FreeActiveMicrophone(h[2]));
  std::uint32_t nth = 5;
  ASSERT_TRUE(mics_.ReturnNthActiveMicrophone(nth, 0));
  EXPECT_EQ(HandleOf(1), nth);
  ASSERT_TRUE(mics_.ReturnNthActiveMicrophone(nth, 1));
  EXPECT_EQ(HandleOf(3), nth);
  nth = 5;
  EXPECT_FALSE(mics_.ReturnNthActiveMicrophone(nth, 2));
  EXPECT_EQ(5u, nth) << "untouched";
}

TEST_F(MicrophoneTest, InvalidHandlesAreRejectedEverywhere) {
  const ZwV3d p{1, 2, 3}, r{0, 0, 0};
  // Slots 4 and 255 decode cleanly but lie past the last slot, 3; the other values are raw numbers
  // that are not handles of a claimed slot.
  for (std::uint32_t bad : {0u, HandleOf(4), HandleOf(255), 0xFFFFFFFFu, 1u}) {
    float position[4] = {9, 9, 9, 9};
    // The free call takes its handle by reference, so it gets a copy, which must still equal the
    // bad value afterwards.
    std::uint32_t location = 9, handle = bad;
    float fov = 0;
    EXPECT_FALSE(mics_.SetPosition(bad, p, r, 1.0f)) << bad;
    EXPECT_FALSE(mics_.SetEmitterLocation(bad, 1)) << bad;
    EXPECT_FALSE(mics_.GetEmitterLocation(bad, location)) << bad;
    EXPECT_FALSE(mics_.GetPosition(bad, position)) << bad;
    EXPECT_FALSE(mics_.GetIsActive(bad)) << bad;
    EXPECT_FALSE(mics_.FreeActiveMicrophone(handle)) << bad;
    EXPECT_EQ(nullptr, mics_.GetOrientationMatrix(bad, &fov)) << bad;
    EXPECT_EQ(9u, location);
    EXPECT_EQ(9.0f, position[0]);
    EXPECT_EQ(bad, handle);
  }
  ZwV3d untouched{5, 6, 7};
  EXPECT_FALSE(MicrophoneManager::GetPosition(0, untouched)) << "no system open";
  EXPECT_EQ(5.0f, untouched.x);
}

TEST_F(MicrophoneTest, FreeingAfterDeactivateAllFails) {
  std::uint32_t h = 0;
  ASSERT_TRUE(mics_.GetActiveMicrophone(h));
  ASSERT_TRUE(mics_.SetEmitterLocation(h, 2));
  // This clears the slots without knowing the callers' variables, so h still holds a handle whose
  // slot is no longer active.
  mics_.DeactivateAll();
  const std::uint32_t held = h;
  EXPECT_FALSE(mics_.FreeActiveMicrophone(h));
  EXPECT_EQ(held, h);
  std::uint32_t location = 0;
  EXPECT_FALSE(mics_.GetEmitterLocation(h, location)) << "inactive";
  EXPECT_EQ(2u, location) << "but the stored location is written";
}

TEST_F(MicrophoneTest, ZeroRotationIsIdentityAndYawTurnsTheListener) {
  std::uint32_t h = 0;
  ASSERT_TRUE(mics_.GetActiveMicrophone(h));
  ASSERT_TRUE(mics_.SetPosition(h, ZwV3d{1, 2, 3}, ZwV3d{0, 0, 0}, 0.9f));
  float fov = -1.0f;
  const float (*m)[4] = mics_.GetOrientationMatrix(h, &fov);
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(0.0f, fov);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_FLOAT_EQ(r == c ? 1.0f : 0.0f, m[r][c]) << r << "," << c;
  float position[4] = {};
  ASSERT_TRUE(mics_.GetPosition(h, position));
  EXPECT_EQ(1.0f, position[3]);
  // A sound 10 units along +z is straight ahead at distance 10.
  float v[4] = {0, 0, 10, 0};
  // Source and destination are the same array, so the multiply must also work in place.
  vec4flt_mat44fltMultiply33(m, v, v);
  EXPECT_FLOAT_EQ(0.0f, v[0]);
  EXPECT_FLOAT_EQ(10.0f, v[2]);

  const float a = 0.5f;
  ASSERT_TRUE(mics_.SetPosition(h, ZwV3d{0, 0, 0}, ZwV3d{0, a, 0}, 0.9f));
  m = mics_.GetOrientationMatrix(h, &fov);
  // Rows are (right.x, up.x, at.x), ...: right = (cos a, 0, -sin a), at = (sin a, 0, cos a).
  EXPECT_NEAR(std::cos(a), m[0][0], 1e-6f);
  // For a = 0.5 the sine is about 0.479 and the cosine about 0.878. The axes lie in the columns,
  // so m[0][2] is at.x = 0.479 and m[2][0] is right.z = -0.479; a transposed matrix would swap the
  // two signs.
  EXPECT_NEAR(std::sin(a), m[0][2], 1e-6f);
  EXPECT_NEAR(-std::sin(a), m[2][0], 1e-6f);
  EXPECT_NEAR(1.0f, m[1][1], 1e-6f);
}

}  // namespace
