// The launch velocity of a throw: the flight time from the ground distance
// and speed, the vertical speed that lands the object on its target, and a
// throw with no flight time (straight up or down, no speed).
#include "modules/utils/launch_velocity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using TULM::Modules::G_CalculateVerticalVelocity;

TEST(LaunchVelocity, FliesAtTheSpeedAlongTheGroundAndLandsOnTheTarget) {
  const struct {
    hkVector4 displacement;
    float speed;
    hkVector4 velocity;
  } cases[] = {
      {hkVector4(10, 0, 0), 10.0f, hkVector4(10, 4.9f, 0)},
      {hkVector4(10, 4.9f, 0), 10.0f, hkVector4(10, 9.8f, 0)},
      {hkVector4(0, -2, 6), 3.0f, hkVector4(0, 9.8f - 1.0f, 3)},
  };
  for (const auto& c : cases) {
    hkVector4 v;
    G_CalculateVerticalVelocity(c.displacement, v, c.speed);
    EXPECT_NEAR(c.velocity(0), v(0), 1e-5f);
    EXPECT_NEAR(c.velocity(1), v(1), 1e-5f);
    EXPECT_NEAR(c.velocity(2), v(2), 1e-5f);
    EXPECT_EQ(0.0f, v(3));
  }
  // A body launched with the answer, stepped under gravity, reaches the
  // target's height as it covers the ground distance.
  const hkVector4 target(7, -3, -4);
  hkVector4 v;
  G_CalculateVerticalVelocity(target, v, 5.0f);
  float x = 0, y = 0, z = 0, vy = v(1);
  const float dt = 1.0f / 1000.0f;
  const int steps = static_cast<int>(std::lround(std::sqrt(65.0f) / 5.0f / dt));
  for (int i = 0; i < steps; ++i) {
    x += v(0) * dt;
    z += v(2) * dt;
    y += vy * dt - 0.5f * 9.8f * dt * dt;
    vy -= 9.8f * dt;
  }
  EXPECT_NEAR(7.0f, x, 0.01f);
  EXPECT_NEAR(-4.0f, z, 0.01f);
  EXPECT_NEAR(-3.0f, y, 0.02f);
}

// No flight time: the object leaves along its displacement at the speed,
// never with an infinite or NaN velocity.
TEST(LaunchVelocity, NoFlightTimeLaunchesAlongTheDirection) {
  const float inf = std::numeric_limits<float>::infinity();
  const struct {
    const char* name;
    hkVector4 displacement;
    float speed;
    hkVector4 velocity;
  } cases[] = {
      {"straight up", hkVector4(0, 4, 0), 6.0f, hkVector4(0, 6, 0)},
      {"straight down", hkVector4(0, -2, 0), 3.0f, hkVector4(0, -3, 0)},
      {"on the spot", hkVector4(0, 0, 0), 3.0f, hkVector4(0, 0, 0)},
      {"no speed", hkVector4(3, 0, 4), 0.0f, hkVector4(0, 0, 0)},
      {"infinite speed", hkVector4(3, 0, 4), inf, hkVector4(0, 0, 0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    hkVector4 v(9, 9, 9, 9);
    G_CalculateVerticalVelocity(c.displacement, v, c.speed);
    for (int k = 0; k < 4; ++k) {
      EXPECT_TRUE(std::isfinite(v(k)));
      EXPECT_NEAR(c.velocity(k), v(k), 1e-6f);
    }
  }
}

}  // namespace
