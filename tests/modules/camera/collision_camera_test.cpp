// The collision camera base: its curves and filters, frame compensation,
// the look ramp, the sweeps of its sphere and the controller it reads.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "chase_test_support.h"

namespace chasetest {
namespace {

TEST(CollisionCameraCurves, SigmoidRowsAndAZeroWidthRangeIsAStep) {
  struct Row {
    float x, x0, x1, y0, y1, want;
  };
  const Row rows[] = {
      {5.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.5f},
      {-3.0f, 0.0f, 10.0f, 0.0f, 1.0f, 0.0f},
      {12.0f, 0.0f, 10.0f, 1.0f, 0.0f, 0.0f},
      {2.5f, 0.0f, 10.0f, 0.0f, 1.0f, 0.1464466f},
      // Equal bounds: y0 below the bound, y1 at or above it, never a NaN.
      {4.0f, 5.0f, 5.0f, 0.0f, 1.0f, 0.0f},
      {5.0f, 5.0f, 5.0f, 0.0f, 1.0f, 1.0f},
      {6.0f, 5.0f, 5.0f, 2.0f, 3.0f, 3.0f},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.x << " in " << r.x0 << ".." << r.x1);
    const float y = CollisionCamera::Sigmoid(r.x, r.x0, r.x1, r.y0, r.y1);
    EXPECT_FALSE(std::isnan(y));
    EXPECT_NEAR(y, r.want, 1e-5f);
  }
}

TEST(CollisionCameraCurves, LiveZoneResponseCurveAndSquareStretch) {
  const float live[][2] = {{0.2f, 0.0f}, {0.645f, 0.5f}, {-1.0f, -1.0f}, {-0.645f, -0.5f}, {0.29f, 0.0f}};
  for (const auto& r : live) EXPECT_NEAR(CollisionCamera::MapToLiveZone(r[0], 0.29f), r[1], 1e-5f) << r[0];

  // Half deflection through slope 0.5 and exponent 5: 0.25 + 0.5 / 32.
  float x = 0.3f, y = 0.4f;
  CollisionCamera::MapStickDir(x, y, 0.5f, 5.0f);
  EXPECT_NEAR(std::sqrt(x * x + y * y), 0.265625f, 1e-5f);
  EXPECT_NEAR(std::atan2(y, x), std::atan2(0.4f, 0.3f), 1e-5f);

  // Full deflection at 30 degrees reaches the square's edge.
  x = 0.8660254f;
  y = 0.5f;
  CollisionCamera::ExtendStickDir(x, y);
  EXPECT_NEAR(x, 1.0f, 1e-4f);
  EXPECT_NEAR(y, 0.5774f, 1e-4f);
  // Along an axis and on the diagonal.
  x = 0.0f;
  y = -1.0f;
  CollisionCamera::ExtendStickDir(x, y);
  EXPECT_NEAR(x, 0.0f, 1e-5f);
  EXPECT_NEAR(y, -1.0f, 1e-5f);
  x = y = 0.70710678f;
  CollisionCamera::ExtendStickDir(x, y);
  EXPECT_NEAR(x, 1.0f, 1e-4f);
  EXPECT_NEAR(y, 1.0f, 1e-4f);
}

TEST(CollisionCameraCurves, CriticallyDampedStepsSettleWithoutOvershoot) {
  float target = 1.0f, current = 0.0f, rate = 0.0f;
  float last = 0.0f;
  for (int i = 0; i < 120; ++i) {
    float goal = 1.0f;
    CollisionCamera::ComputeCriticallyDampedMotion(goal, current, rate, 7.5f, kDt);
    EXPECT_EQ(goal, current);
    EXPECT_GE(current, last - 1e-6f);
    EXPECT_LE(current, 1.0f + 1e-5f);
    last = current;
  }
  EXPECT_NEAR(current, target, 1e-3f);
}

using CollisionCameraWorld = ChaseWorld;

// At 30 frames per second the factor is 1, not 2: a rate moves as far per
// frame as at 60, so half as far per second.
TEST_F(CollisionCameraWorld, FrameFactorIsClampedToOneNominalFrame) {
  CollisionCamera c(&info, 0.105f);
  c.CollisionCamera::Update(kDt);
  EXPECT_FLOAT_EQ(c.m_scaledFrameTime, 1.0f);
  EXPECT_FLOAT_EQ(c.MoveToward(0.0f, 1.0f, 0.5f), 0.5f);
  c.CollisionCamera::Update(CollisionCamera::kNominalFrame * 0.5f);
  EXPECT_FLOAT_EQ(c.m_scaledFrameTime, 0.5f);
  EXPECT_FLOAT_EQ(c.MoveToward(0.0f, 1.0f, 0.5f), 0.25f);
  // Angles go the short way round.
  c.CollisionCamera::Update(kDt);
  EXPECT_NEAR(c.MoveTowardAng(3.0f, -3.0f, 0.5f), TULM::LimitAngle(3.0f + 0.5f * (TULM::kTwoPi - 6.0f)), 1e-5f);
  EXPECT_FLOAT_EQ(CollisionCamera::FrameCompScale(0.25f, kDt), 0.25f * kDt / 0.01668335f);
  EXPECT_FLOAT_EQ(CollisionCamera::FrameCompScale(2.0f, kDt), 1.0f);
}

// Full deflection ramps the look speed from its start to its maximum over
// the hold delay; letting go starts the ramp again.
TEST_F(CollisionCameraWorld, LookSpeedRampsWhileHeldAndResetsOnRelease) {
  CollisionCamera c(&info, 0.105f);
  c.CollisionCamera::Update(kDt);
  const auto& s = info.m_chaseCameraSettings;
  CollisionCamera::m_InvertYawStickInterpretation = false;
  float velocity = 0.0f;
  // Rate 1 takes the velocity to its target at once.
  TULM::Modules::CollisionCameraSettings quick = s;
  quick.m_controllerXRate = 1.0f;
  c.UpdateLookYawVelocity(quick, velocity, 1.0f, 0.5f);
  EXPECT_NEAR(velocity, (1.5f + 0.5f * 1.5f) * kDeg, 1e-5f);
  c.UpdateLookYawVelocity(quick, velocity, 1.0f, 0.5f);
  EXPECT_NEAR(velocity, 3.0f * kDeg, 1e-5f);
  c.UpdateLookYawVelocity(quick, velocity, 1.0f, 0.5f);
  EXPECT_NEAR(velocity, 3.0f * kDeg, 1e-5f) << "held past the delay";
  c.UpdateLookYawVelocity(quick, velocity, 0.5f, 0.5f);
  EXPECT_NEAR(velocity, 0.5f * 1.5f * kDeg, 1e-5f) << "released: the ramp starts again";
  EXPECT_EQ(c.m_fLookVelXMaxTimer, 0.0f);
  // The inversion switch turns the yaw the other way.
  CollisionCamera::m_InvertYawStickInterpretation = true;
  c.UpdateLookYawVelocity(quick, velocity, 0.5f, 0.5f);
  EXPECT_NEAR(velocity, -0.5f * 1.5f * kDeg, 1e-5f);
}

// The sphere finds a wall in its way and where, passes through its target,
// and a sweep of no length meets nothing in the open.
TEST_F(CollisionCameraWorld, SweepsFindWallsAndIgnoreTheTarget) {
  WallAcrossZ(-2.0f);
  CollisionCamera c(&info, 0.105f);
  ASSERT_NE(c.m_pPhantomShape, nullptr);
  ZwV3d normal;
  const float f = c.GetMoveFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, &normal);
  EXPECT_GT(f, 0.4f);
  EXPECT_LT(f, 0.5f);
  EXPECT_GT(normal.z, 0.9f) << "facing the sphere";
  EXPECT_FLOAT_EQ(c.GetMoveFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, 4}, &normal), 1.0f);
  EXPECT_EQ(normal.z, 0.0f);
  EXPECT_FLOAT_EQ(c.GetMoveFraction(ZwV3d{0, 1, 1}, ZwV3d{0, 1, 1}), 1.0f) << "degenerate sweep in the open";
  ZwV3d out;
  c.TryMove(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, out);
  EXPECT_GT(out.z, -2.0f);
  EXPECT_LT(out.z, -1.5f);
  // The camera's own rays see the wall on the world's layer when their layer
  // mask holds it (2, or 0x22 with the vehicle bodies), never when it holds
  // the vehicle bodies' alone.
  for (const unsigned int mask : {1u << TULM::Havok::LAYER_WORLD, 0x22u})
    EXPECT_NEAR(CollisionCamera::GetRayFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, mask), 0.475f, 0.05f) << mask;
  EXPECT_FLOAT_EQ(CollisionCamera::GetRayFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, 1u << TULM::Havok::LAYER_VEHICLE_BODY),
                  1.0f);

  // A wall that is the target's own does not stop the sweep.
  hkRigidBody* body = bodies.front();
  TULM::Havok::SetEntity(*body, player);
  c.m_pTargetEntity = player;
  EXPECT_FLOAT_EQ(c.GetMoveFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}), 1.0f);
  c.m_pTargetEntity = nullptr;
  EXPECT_LT(c.GetMoveFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}), 1.0f);
  // Asked to, it passes the first player too.
  EXPECT_FLOAT_EQ(c.GetMoveFraction(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, nullptr, true), 1.0f);
  TULM::Havok::SetEntity(*body, nullptr);
}

// A sphere that starts against a wall (as the hit point of an earlier sweep
// leaves it) is free to move away from the wall or along it, and blocked at
// once when it moves into it; a sweep of no length there overlaps the wall.
TEST_F(CollisionCameraWorld, ASweepStartingAgainstAWallIsBlockedOnlyTowardsIt) {
  WallAcrossZ(-2.0f);
  CollisionCamera c(&info, 0.105f);
  ASSERT_NE(c.m_pPhantomShape, nullptr);
  // The wall's face is at z = -1.9; where the sweep towards it stops.
  ZwV3d against;
  c.TryMove(ZwV3d{0, 1, 0}, ZwV3d{0, 1, -4}, against);
  ASSERT_GT(against.z, -1.9f);
  ASSERT_LT(against.z, -1.8f);
  struct Row {
    ZwV3d from;
    ZwV3d to;
    bool free;
    const char* what;
  };
  const ZwV3d touching{0, 1, -1.8475f};
  const Row rows[] = {
      {against, ZwV3d{0.0f, 2.0f, 3.0f}, true, "away from the wall, from where the sweep stopped"},
      {touching, ZwV3d{1.5f, 1.7f, 2.0f}, true, "away from the wall, in contact"},
      {touching, ZwV3d{3.0f, 1.0f, -1.8475f}, true, "along the wall, in contact"},
      {touching, ZwV3d{0.0f, 1.0f, -4.0f}, false, "into the wall, in contact"},
      {against, ZwV3d{1.0f, 1.0f, -4.0f}, false, "into the wall at a slant"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ZwV3d normal;
    const float f = c.GetMoveFraction(r.from, r.to, &normal);
    if (r.free) {
      EXPECT_FLOAT_EQ(f, 1.0f);
    } else {
      EXPECT_LT(f, 0.05f);
      EXPECT_GT(normal.z, 0.9f) << "facing the sphere";
    }
  }
  EXPECT_LT(c.GetMoveFraction(touching, touching), 1.0f) << "degenerate sweep against the wall";
}

// The sweep's halves agree with the whole, and while start contacts are
// reused within one update every answer stays what it was: the reuse keeps
// what the sphere touches, not whether that blocks, so one start point swept
// into the wall and then away from it (and back) is answered for each way.
TEST_F(CollisionCameraWorld, StartContactsReusedWithinAnUpdateGiveTheSameAnswers) {
  WallAcrossZ(-2.0f);
  CollisionCamera c(&info, 0.105f);
  ASSERT_NE(c.m_pPhantomShape, nullptr);
  const ZwV3d touching{0, 1, -1.8475f};
  const ZwV3d open{0, 1, 0};
  struct Sweep {
    ZwV3d from, to;
  };
  const Sweep sweeps[] = {
      {touching, ZwV3d{0.0f, 1.0f, -4.0f}},  // into the wall from contact
      {touching, ZwV3d{1.5f, 1.7f, 2.0f}},   // away from it
      {touching, touching},                   // nowhere
      {open, ZwV3d{0.0f, 1.0f, -4.0f}},      // a hit along the way
      {open, ZwV3d{0.0f, 2.0f, 3.0f}},       // free
      {touching, ZwV3d{0.0f, 1.0f, -4.0f}},  // into the wall again
      {open, ZwV3d{0.5f, 1.0f, -4.0f}},
  };
  struct Answer {
    float f, cast;
    bool start;
    ZwV3d n;
  };
  auto ask = [&c](const Sweep& s) {
    Answer a;
    a.f = c.GetMoveFraction(s.from, s.to, &a.n);
    a.cast = c.GetCastFraction(s.from, s.to);
    a.start = c.StartContactBlocks(s.from, s.to);
    return a;
  };
  std::vector<Answer> plain;
  for (const Sweep& s : sweeps) plain.push_back(ask(s));
  for (std::size_t i = 0; i < plain.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(plain[i].f, plain[i].start ? 0.0f : plain[i].cast) << "the whole is its halves";
  }
  EXPECT_TRUE(plain[0].start);
  EXPECT_FALSE(plain[1].start);
  EXPECT_TRUE(plain[2].start);
  EXPECT_FALSE(plain[3].start);
  EXPECT_LT(plain[3].cast, 1.0f);
  EXPECT_EQ(plain[4].f, 1.0f);
  {
    const CollisionCamera::StartContactReuse update(c);
    for (std::size_t i = 0; i < plain.size(); ++i) {
      SCOPED_TRACE(i);
      const Answer a = ask(sweeps[i]);
      EXPECT_EQ(a.f, plain[i].f);
      EXPECT_EQ(a.cast, plain[i].cast);
      EXPECT_EQ(a.start, plain[i].start);
      EXPECT_EQ(a.n.x, plain[i].n.x);
      EXPECT_EQ(a.n.y, plain[i].n.y);
      EXPECT_EQ(a.n.z, plain[i].n.z);
    }
  }
  // Out of the update the world may have moved: a wall taken away is seen.
  world->removeEntity(bodies.back());
  bodies.pop_back();
  EXPECT_EQ(c.GetMoveFraction(sweeps[0].from, sweeps[0].to), 1.0f);
}

// The camera orbits its pivot at a constant radius.
TEST_F(CollisionCameraWorld, OrbitsKeepTheRadius) {
  CollisionCamera c(&info, 0.105f);
  const ZwV3d pivot{1, 1, 1};
  ZwV3d pos{1, 2, -3};
  ZwV3d angles;
  const float r = Dist(pos, pivot);
  for (int i = 0; i < 10; ++i) c.StickYawOverride(1.0f, kDt, 90.0f, 10.0f, pivot, pos, angles);
  EXPECT_NEAR(Dist(pos, pivot), r, 1e-4f);
  EXPECT_GT(std::fabs(pos.x - 1.0f), 0.5f) << "it turned";
  const float y = pos.y;
  for (int i = 0; i < 10; ++i) c.StickPitchOverride(1.0f, kDt, 90.0f, 10.0f, pivot, pos, angles);
  EXPECT_NEAR(Dist(pos, pivot), r, 1e-4f);
  EXPECT_GT(pos.y, y) << "the inverted pitch raises the camera";
  EXPECT_NEAR(angles.x, std::atan2(pos.y - pivot.y, std::hypot(pos.x - pivot.x, pos.z - pivot.z)) * 57.29578f, 1e-3f);
}

// Inside-ness follows the target only while it moves or the camera turns,
// by half a unit per second.
TEST_F(CollisionCameraWorld, InsidenessMovesOnlyWithMovement) {
  CollisionCamera c(&info, 0.105f);
  player->m_characterProxy.m_supportingKZMaterialFlags |= 0x800;
  const bool inside = player->IsInside();
  c.InitInsideInfo(player);
  EXPECT_EQ(c.m_fInsideness, inside ? 1.0f : 0.0f);
  player->m_characterProxy.m_supportingKZMaterialFlags &= ~0x800;
  c.m_fInsideness = 1.0f;
  c.UpdateInsideInfo(player, false, false, 0.5f);
  EXPECT_EQ(c.m_fInsideness, 1.0f);
  c.UpdateInsideInfo(player, true, false, 0.5f);
  EXPECT_FLOAT_EQ(c.m_fInsideness, 0.75f);
  c.UpdateInsideInfo(player, false, true, 4.0f);
  EXPECT_EQ(c.m_fInsideness, 0.0f);
}

// The d-pad gives the camera input; nothing while the weapon wheel shows,
// or without a controller.
TEST_F(CollisionCameraWorld, ButtonsGiveCameraInputUnlessTheWheelShowsOrNoController) {
  CollisionCamera c(&info, 0.105f);
  c.SetControllerID(player);
  ASSERT_EQ(c.m_ControllerID, player->GetControllerID());
  float mx, my, cx, cy;
  bool reset, preset;
  Input(kRight | kUp, 0.0f, 1.0f);
  c.GetStickValues(mx, my, cx, cy, 0.29f, 0.33f, reset, preset);
  EXPECT_EQ(cx, 1.0f);
  EXPECT_EQ(cy, -0.73f);
  EXPECT_EQ(mx, 0.0f);
  EXPECT_NEAR(std::fabs(my), 1.0f, 1e-5f);
  // The movement stick through its dead zones: inside reads 0, beyond is
  // stretched to the full range.
  Input(0, 0.25f, 0.5f);
  c.GetStickValues(mx, my, cx, cy, 0.29f, 0.33f, reset, preset);
  EXPECT_EQ(mx, 0.0f);
  EXPECT_NEAR(std::fabs(my), (0.5f - 0.33f) / 0.67f, 1e-3f);
  EXPECT_EQ(cx, 0.0f);
  player->SetPlayerFlag(TULM::Modules::PlayerFlags::WeaponWheelShowing);
  c.GetStickValues(mx, my, cx, cy, 0.29f, 0.33f, reset, preset);
  EXPECT_EQ(cx, 0.0f);
  EXPECT_EQ(cy, 0.0f);
  EXPECT_EQ(my, 0.0f);
  player->ClearPlayerFlag(TULM::Modules::PlayerFlags::WeaponWheelShowing);
  c.SetControllerID(CollisionCamera::kNoController);
  c.GetStickValues(mx, my, cx, cy, 0.29f, 0.33f, reset, preset);
  EXPECT_EQ(cx, 0.0f);
  EXPECT_EQ(my, 0.0f);
  EXPECT_EQ(CollisionCamera::GetControllerIDFromTargetEntity(nullptr), CollisionCamera::kNoController);
}

}  // namespace
}  // namespace chasetest
