// Key tracks over keys written as the binary holds them: linear, cubic and
// spline segments, the track's end, equal key times, going back in time,
// and quaternion tracks.
#include "cinematics/interpolator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "writers/sequence_writer.h"

namespace {

using TULM::Quorl::Coeff;
using TULM::Quorl::Interpolator;
using TULM::Quorl::Key1d;
using TULM::Quorl::Key3d;
using TULM::Quorl::Key4d;

// Keys as big-endian floats, records back to back.
std::vector<std::uint8_t> Keys(const std::vector<float>& values) {
  // Bytes() puts four bytes ahead of the floats, so the copy starts at offset 4. Left in, they
  // would shift every key by one float.
  quillmoor::writers::SequenceOp op(0);
  for (float v : values) op.F32(v);
  std::vector<std::uint8_t> bytes = op.Bytes();
  return std::vector<std::uint8_t>(bytes.begin() + 4, bytes.end());
}

TEST(Interpolator, ScalarTracks) {
  // Each key is a time and a value. One second into the segment from (0, 0) to (2, 10) is half
  // way, hence 5.
  const auto linear = Keys({0, 0, 2, 10, 4, 20});
  // Two keys share time 1, so the segment between them has no length. The isfinite check below
  // catches a division by that zero span.
  const auto equal = Keys({0, 0, 1, 5, 1, 9, 2, 9});
  // Six floats a record, time first and value last. With the four between them zero, half way from
  // 0 to 1 is 0.5.
  const auto spline = Keys({0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  // Five floats a key: the time, then x, y, z, w as cubic coefficients. At 2 seconds the first key
  // gives ((1*2+2)*2+3)*2+4 = 26.
  const auto cubic = Keys({0, 1, 2, 3, 4, 5, 0, 0, 0, 7});
  const struct {
    const char* name;
    const std::vector<std::uint8_t>* keys;
    int type;
    std::uint16_t n;
    std::vector<float> steps;
    float value;
    bool ended;
  } cases[] = {
      {"linear middle", &linear, 0, 3, {1.0f}, 5.0f, false},
      {"linear second segment", &linear, 0, 3, {1.5f, 1.5f}, 15.0f, false},
      {"linear past the end", &linear, 0, 3, {5.0f}, 20.0f, true},
      {"backwards in time", &linear, 0, 3, {3.0f, -2.0f}, 5.0f, false},
      {"equal times give the later key", &equal, 0, 4, {1.0f}, 9.0f, false},
      {"one key", &linear, 0, 1, {0.5f}, 0.0f, true},
      {"spline midpoint with flat tangents", &spline, 3, 2, {0.5f}, 0.5f, false},
      {"cubic of the earlier key", &cubic, 2, 2, {2.0f}, ((1 * 2.0f + 2) * 2.0f + 3) * 2.0f + 4, false},
      {"cubic past the end is w", &cubic, 2, 2, {6.0f}, 7.0f, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Interpolator track;
    switch (c.type) {
      case 0: track.setKeys(c.n, reinterpret_cast<const Key1d*>(c.keys->data())); break;
      case 2: track.setKeys(c.n, reinterpret_cast<const Key4d*>(c.keys->data())); break;
      default: track.setKeys(c.n, reinterpret_cast<const Coeff*>(c.keys->data())); break;
    }
    // Steps are applied one by one, so 3.0 and then -2.0 first leaves the first segment and then
    // returns to time 1.
    for (float dt : c.steps) track.tick(dt);
    // No case expects -1, so an output left unwritten fails.
    float v = -1;
    EXPECT_EQ(c.ended, track.getValue(v));
    EXPECT_NEAR(c.value, v, 1e-5f);
    EXPECT_TRUE(std::isfinite(v));
  }
}

TEST(Interpolator, EmptyTrackAndNoKeysKeepTheOldTrack) {
  Interpolator track;
  float v = 3;
  EXPECT_TRUE(track.getValue(v));
  EXPECT_EQ(0.0f, v);
  float p[3] = {1, 1, 1};
  EXPECT_TRUE(track.getValue(p));
  EXPECT_EQ(0.0f, p[0]);
  // w starts at 0, so reading 1 back shows that an empty track writes the identity rotation.
  float q[4] = {1, 1, 1, 0};
  EXPECT_TRUE(track.getValue(q));
  EXPECT_EQ(1.0f, q[3]);

  const auto keys = Keys({0, 0, 2, 10});
  track.setKeys(2, reinterpret_cast<const Key1d*>(keys.data()));
  track.tick(1.0f);
  // A count of zero leaves both the keys and the clock alone: the track still stands at 1 of 2
  // seconds.
  track.setKeys(0, static_cast<const Key1d*>(nullptr));
  EXPECT_FALSE(track.getValue(v));
  EXPECT_NEAR(5.0f, v, 1e-6f);
}

TEST(Interpolator, PointAndQuaternionTracks) {
  // Time, then x, y, z. At 0.5 of 2 seconds a quarter of (2, 4, 6) is due.
  const auto points = Keys({0, 0, 0, 0, 2, 2, 4, 6});
  Interpolator track;
  track.setKeys(2, reinterpret_cast<const Key3d*>(points.data()));
  track.tick(0.5f);
  float p[3];
  EXPECT_FALSE(track.getValue(p));
  EXPECT_NEAR(0.5f, p[0], 1e-6f);
  EXPECT_NEAR(1.0f, p[1], 1e-6f);
  EXPECT_NEAR(1.5f, p[2], 1e-6f);
  // A point track read as a scalar or a quaternion reads no 16-byte records as others.
  float s = 9;
  EXPECT_TRUE(track.getValue(s));
  float q[4];
  EXPECT_TRUE(track.getValue(q));
  EXPECT_EQ(1.0f, q[3]);

  // Half way from no turn to a quarter turn about Y: an eighth of a turn.
  const float h = std::sqrt(0.5f);
  const auto turns = Keys({0, 0, 0, 0, 1, 1, 0, h, 0, h});
  Interpolator rot;
  rot.setKeys(2, reinterpret_cast<const Key4d*>(turns.data()));
  rot.tick(0.5f);
  EXPECT_FALSE(rot.getValue(q));
  EXPECT_NEAR(std::sin(3.14159265f / 8), q[1], 1e-4f);
  EXPECT_NEAR(std::cos(3.14159265f / 8), q[3], 1e-4f);
  // Blending the components alone would give a length of about 0.92 here, so this holds the result
  // to unit length.
  EXPECT_NEAR(1.0f, q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3], 1e-5f);
  rot.tick(1.0f);
  EXPECT_TRUE(rot.getValue(q));
  EXPECT_NEAR(h, q[1], 1e-6f);
}

}  // namespace
