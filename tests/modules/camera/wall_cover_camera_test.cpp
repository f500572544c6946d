// The wall-cover camera behind the player in cover: its distances away from
// and at a corner, the sideways offset's rates, the corner sweep and when it
// is repeated, the rise of a camera pulled in, the pitch and the stick.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_kinds_support.h"

namespace camkinds {
namespace {

using M::WallCoverCamera;

class WallCoverCameraWorld : public CamKindsWorld {
 protected:
  void SetUp() override {
    CamKindsWorld::SetUp();
    if (HasFatalFailure()) return;
    // The player's back to a wall behind him at z < 0: the normal points at him.
    cover.m_settings.m_targetEntity = player;
    cover.m_settings.m_wallNormal = ZwV3d{0.0f, 0.0f, 2.0f};
    player->m_health = 100.0f;
  }
  void Flags(std::initializer_list<int> on) {
    for (int n : {WallCoverCamera::kFlagTowardTarget, WallCoverCamera::kFlagAtCorner, WallCoverCamera::kFlagKeepBase,
                  WallCoverCamera::kFlagLeft, WallCoverCamera::kFlagRight, WallCoverCamera::kFlagFreeAim})
      player->SetBehaviorFlag(n, false);
    for (int n : on) player->SetBehaviorFlag(n, true);
  }
  void Step(float dt = M::CollisionCamera::kNominalFrame, std::uint16_t buttons = 0) {
    Input(buttons);
    live->Update(dt);
  }
  M::WallCoverCameraInfo cover;
};

// Default settings outside: 4.4958 m away from corners and 2.80035 m slid
// out at a left or right corner; a corner flag without a side is no corner.
TEST_F(WallCoverCameraWorld, DistancesAwayFromAndAtACorner) {
  using W = WallCoverCamera;
  struct Case {
    const char* what;
    std::initializer_list<int> flags;
    float blend, dist;
  };
  const Case cases[] = {
      {"away from corners", {}, 0.0f, 4.4958f},
      {"left corner", {W::kFlagAtCorner, W::kFlagLeft}, 1.0f, 2.80035f},
      {"right corner", {W::kFlagAtCorner, W::kFlagRight}, 1.0f, 2.80035f},
  };
  for (const Case& k : cases) {
    Flags(k.flags);
    WallCoverCamera& c = Start<WallCoverCamera>(cover);
    EXPECT_EQ(c.m_cornerBlend, k.blend) << k.what;
    EXPECT_NEAR(c.m_dist, k.dist, 1e-3f) << k.what << ": at Init";
    for (int i = 0; i < 200; ++i) Step();
    EXPECT_NEAR(c.m_cornerBlend, k.blend, 1e-4f) << k.what;
    EXPECT_NEAR(Dist(c.m_desiredPos, c.m_lookPos), k.dist, 0.01f) << k.what;
    EXPECT_NEAR(c.m_rot.x, 9.0f * kDeg, 1e-3f) << k.what << ": pitched down 9 degrees";
    EXPECT_GT(c.m_pos.z, 2.0f) << k.what << ": out along the normal";
    live.reset();
    ResetShared();
  }
  Flags({W::kFlagAtCorner});
  WallCoverCamera& c = Start<WallCoverCamera>(cover);
  for (int i = 0; i < 200; ++i) Step();
  EXPECT_LT(c.m_cornerBlend, 1e-3f) << "no side: the blend returns to 0";
}

// The sideways offset moves 5% of the way per 1/60 s fully at a corner and
// 10% away from one.
TEST_F(WallCoverCameraWorld, TheOffsetMovesAtFiveOrTenPercent) {
  using W = WallCoverCamera;
  const float o = cover.m_settings.m_Offset;
  struct Case {
    const char* what;
    std::initializer_list<int> start, then;
    float offset;
  };
  const Case cases[] = {
      {"away from corners", {W::kFlagLeft}, {W::kFlagLeft}, 0.1f * o},
      {"at a corner", {W::kFlagAtCorner, W::kFlagLeft}, {W::kFlagAtCorner, W::kFlagRight}, o - 0.05f * 2.0f * o},
  };
  for (const Case& k : cases) {
    Flags(k.start);
    WallCoverCamera& c = Start<WallCoverCamera>(cover);
    Flags(k.then);
    Step();
    EXPECT_NEAR(c.m_offset, k.offset, 1e-4f) << k.what;
    live.reset();
    ResetShared();
  }
}

// A failed corner sweep is not repeated while the player stands still with
// the stick idle; moving the base point 0.5 m repeats it.
TEST_F(WallCoverCameraWorld, AFailedCornerSweepWaitsForAMoveOrTheStick) {
  using W = WallCoverCamera;
  Flags({W::kFlagAtCorner, W::kFlagLeft});
  WallCoverCamera& c = Start<WallCoverCamera>(cover);
  Step();
  ASSERT_EQ(c.m_testOffsetFailed, 0);
  ASSERT_EQ(c.m_testOffsetEverSucceeded, 1);
  // A post where the camera slides out (the view's left is -x here).
  hkRigidBody* post = Box(hkVector4(-1.2f, -1.0f, 0.2f), hkVector4(-0.4f, 4.0f, 0.6f), WorldWord());
  Step();
  EXPECT_EQ(c.m_testOffsetFailed, 1);
  RemoveBody(post);
  for (int i = 0; i < 5; ++i) Step();
  EXPECT_EQ(c.m_testOffsetFailed, 1) << "not repeated";
  EXPECT_LT(c.m_cornerBlend, 1.0f) << "the blend returns toward 0";
  player->SetPosition(ZwV3d{0.3f, 0.0f, 0.0f});
  Step();
  EXPECT_EQ(c.m_testOffsetFailed, 1) << "0.3 m is not enough";
  player->SetPosition(ZwV3d{0.55f, 0.0f, 0.0f});
  Step();
  EXPECT_EQ(c.m_testOffsetFailed, 0) << "repeated after 0.5 m, and free";
}

// Pulled in by an obstacle to a fraction f, the camera rises 0.69 (1 - f) m
// and tilts down 0.314159 (1 - f) radians.
TEST_F(WallCoverCameraWorld, ACameraPulledInRisesAndTiltsDown) {
  WallCoverCamera& c = Start<WallCoverCamera>(cover);
  for (int i = 0; i < 60; ++i) Step();
  const float freePitch = c.m_rot.x;
  Box(hkVector4(-5.0f, -1.0f, 2.4f), hkVector4(5.0f, 6.0f, 2.6f), WorldWord());
  Step();
  const float f = c.GetMoveFraction(c.m_lookPos, c.m_desiredPos);
  ASSERT_LT(f, 0.8f);
  const ZwV3d at{c.m_lookPos.x + (c.m_desiredPos.x - c.m_lookPos.x) * f,
                 c.m_lookPos.y + (c.m_desiredPos.y - c.m_lookPos.y) * f,
                 c.m_lookPos.z + (c.m_desiredPos.z - c.m_lookPos.z) * f};
  EXPECT_NEAR(c.m_pos.y - at.y, 0.69f * (1.0f - f), 1e-3f);
  EXPECT_NEAR(c.m_rot.x - freePitch, 0.314159f * (1.0f - f), 2e-3f);
}

// The pitch angle: the settings' pitch while it is restored, else the
// stick's adjust less the pitch, or less the free-aim pitch in free aim.
TEST_F(WallCoverCameraWorld, ThePitchAngleByRestoreAndFreeAim) {
  WallCoverCamera& c = Start<WallCoverCamera>(cover);
  c.m_pitchAdjust = 5.0f;
  struct Case {
    bool restore, freeAim;
    float angle;
  };
  for (const Case& k : {Case{true, false, 9.0f}, Case{false, false, -4.0f}, Case{true, true, 5.0f}}) {
    M::CollisionCamera::m_RestorePitchAngle = k.restore;
    if (k.freeAim) Flags({WallCoverCamera::kFlagFreeAim});
    else Flags({});
    EXPECT_FLOAT_EQ(c.GetPitchAngle(player), k.angle) << k.restore << k.freeAim;
  }
}

// The d-pad turns a living player's camera within its limits; a dead
// player's does not turn it.
TEST_F(WallCoverCameraWorld, TheStickTurnsWithinLimitsUnlessThePlayerIsDead) {
  struct Case {
    const char* what;
    float health;
    bool turns;
  };
  for (const Case& k : {Case{"alive", 100.0f, true}, Case{"dead", 0.0f, false}}) {
    player->m_health = k.health;
    WallCoverCamera& c = Start<WallCoverCamera>(cover);
    for (int i = 0; i < 240; ++i) Step(kDt, chasetest::kRight);
    EXPECT_EQ(c.m_headingAdjust != 0.0f, k.turns) << k.what;
    EXPECT_LE(std::fabs(c.m_headingAdjust), cover.m_settings.m_MaxHeadingAdjust) << k.what;
    live.reset();
    ResetShared();
  }
}

// The next cover continues from the values the previous camera left.
TEST_F(WallCoverCameraWorld, TheNextCoverContinuesFromTheLastCamerasValues) {
  Flags({WallCoverCamera::kFlagAtCorner, WallCoverCamera::kFlagLeft});
  WallCoverCamera& first = Start<WallCoverCamera>(cover);
  for (int i = 0; i < 10; ++i) Step();
  const ZwV3d pos = first.m_desiredPos;
  const ZwV3d angles = first.m_desiredAngles;
  const float offset = first.m_offset;
  Flags({});
  cover.m_settings.m_previousWallCoverCamera = 1;
  WallCoverCamera& next = Start<WallCoverCamera>(cover);
  EXPECT_EQ(next.m_desiredPos.x, pos.x);
  EXPECT_EQ(next.m_desiredPos.z, pos.z);
  EXPECT_EQ(next.m_desiredAngles.y, angles.y);
  EXPECT_EQ(next.m_offset, offset);
  EXPECT_EQ(next.m_cornerBlend, 1.0f) << "kept, though this cover has no corner";
}

// While blending in, an obstacle in the first 20% of the way from the look
// point leaves the blended position; one further along pulls it in.
TEST_F(WallCoverCameraWorld, BlendCollisionIgnoresObstaclesInTheFirstFifth) {
  WallCoverCamera& c = Start<WallCoverCamera>(cover);
  struct Case {
    float wallZ;
    bool moved;
  };
  for (const Case& k : {Case{-1.5f, false}, Case{-3.0f, true}}) {
    hkRigidBody* wall =
        Box(hkVector4(-5.0f, -1.0f, k.wallZ - 0.05f), hkVector4(5.0f, 6.0f, k.wallZ + 0.05f), WorldWord());
    ZwV3d pos{0.0f, 1.0f, -10.0f}, rot{0.0f, 0.0f, 0.0f};
    float dist = 10.0f, fov = 1.0f;
    c.HandleCollision(pos, dist, rot, fov, F::CAMERA_INTERP_LINEAR, 0.5f);
    EXPECT_EQ(pos.z != -10.0f, k.moved) << "wall at " << k.wallZ;
    EXPECT_EQ(fov, 1.0f);
    RemoveBody(wall);
  }
}

}  // namespace
}  // namespace camkinds
