// The lock-on camera framing the player and his aim target: the combat
// framing's weight by distance and situation, the gun weight, the shoulder,
// the blocked way back and the blend-in collision.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_kinds_support.h"

namespace camkinds {
namespace {

using M::TargetingCamera;
using M::TargetingCameraInfo;

class TargetingCameraWorld : public CamKindsWorld {
 protected:
  TargetingCamera& StartOn(CamKindsCharacter* aim) {
    info.m_targetingCameraSettings.m_targetEntity = player;
    info.m_targetingCameraSettings.m_aimTargetEntity = aim;
    return Start<TargetingCamera>(info);
  }
  // The combat framing's weight for the aim target at `distance` ahead.
  float BlendAt(TargetingCamera& c, CamKindsCharacter* aim, float distance, float gun = 0.0f, float dt = 0.0f) {
    aim->SetPosition(ZwV3d{0.0f, 0.0f, distance});
    ZwV3d pos = c.m_vDesiredPos, dir{0.0f, 0.0f, -1.0f}, mid = c.m_vMidPos;
    float fov = 50.0f, rate = 0.0f;
    bool falling = TargetingCameraInfo::m_WasFallingOverLedge;
    c.CalcCombatOffsets(pos, dir, mid, c.m_vPos, fov, rate, c.m_targetingCameraSettings, gun, false, falling,
                        c.m_fFallingOverLedgeTimer, dt);
    TargetingCameraInfo::m_WasFallingOverLedge = falling;
    return c.m_fBlend;
  }
  TargetingCameraInfo info;
};

// The regular combat framing blends along sin^2 between its near radii (1 m
// and 5 m, 20 m with a gun fully drawn); strangling over a ledge keeps it on
// up to 100 m; an aim target falling over a ledge keeps it on at any distance.
TEST_F(TargetingCameraWorld, TheCombatFramingWeighsByDistanceAndSituation) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  TargetingCamera& c = StartOn(aim);
  struct Case {
    const char* what;
    float distance, gun;
    float blend;
  };
  const Case regular[] = {
      {"half way", 3.0f, 0.0f, 0.5f}, {"at nearMin", 1.0f, 0.0f, 1.0f}, {"inside nearMin", 0.4f, 0.0f, 1.0f},
      {"at nearMax", 5.0f, 0.0f, 0.0f}, {"beyond", 8.0f, 0.0f, 0.0f},    {"gun, beyond 5 m", 8.0f, 1.0f, -1.0f},
      {"gun, at 20 m", 20.0f, 1.0f, 0.0f},
  };
  for (const Case& k : regular) {
    const float b = BlendAt(c, aim, k.distance, k.gun);
    if (k.blend < 0.0f) {
      EXPECT_GT(b, 0.0f) << k.what;
      EXPECT_LT(b, 1.0f) << k.what;
    } else {
      EXPECT_NEAR(b, k.blend, 1e-5f) << k.what;
    }
  }
  player->SetBehaviorFlag(TargetingCamera::kFlagLedgeStrangling, true);
  EXPECT_EQ(BlendAt(c, aim, 99.0f), 1.0f) << "strangling: on below 100 m";
  EXPECT_EQ(BlendAt(c, aim, 100.0f), 0.0f) << "and off from 100 m";
  player->SetBehaviorFlag(TargetingCamera::kFlagLedgeStrangling, false);
  aim->SetBehaviorFlag(TargetingCamera::kFlagFallingB, true);
  EXPECT_EQ(BlendAt(c, aim, 1000.0f), 1.0f) << "falling: on at any distance";
  EXPECT_TRUE(TargetingCameraInfo::m_WasFallingOverLedge);
  EXPECT_FLOAT_EQ(c.m_fFallingOverLedgeTimer, 2.0f);
}

// Equal near radii give a step at the radius (on below it, off from it), no
// division by their zero width.
TEST_F(TargetingCameraWorld, EqualNearRadiiGiveAStep) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  info.m_targetingCameraSettings.m_CombatRegNearRadiusMin = 3.0f;
  info.m_targetingCameraSettings.m_CombatRegNearRadiusMax = 3.0f;
  TargetingCamera& c = StartOn(aim);
  struct Case {
    float distance, blend;
  };
  for (const Case& k : {Case{2.9f, 1.0f}, Case{3.0f, 0.0f}, Case{3.1f, 0.0f}}) {
    EXPECT_EQ(BlendAt(c, aim, k.distance), k.blend) << k.distance;
  }
  c.m_targetingCameraSettings.m_CombatRegNearRadiusMin = 4.0f;  // above the far radius: it follows
  EXPECT_EQ(BlendAt(c, aim, 3.5f), 1.0f);
  EXPECT_EQ(BlendAt(c, aim, 4.0f), 0.0f);
}

// After the aim target stops falling the falling framing is held until its
// two seconds have run down, then the flag clears and distance decides again.
TEST_F(TargetingCameraWorld, TheFallingFramingIsHeldForTwoSeconds) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  TargetingCamera& c = StartOn(aim);
  aim->SetBehaviorFlag(TargetingCamera::kFlagFallingA, true);
  EXPECT_EQ(BlendAt(c, aim, 30.0f, 0.0f, 0.5f), 1.0f);
  aim->SetBehaviorFlag(TargetingCamera::kFlagFallingA, false);
  EXPECT_EQ(BlendAt(c, aim, 30.0f, 0.0f, 1.0f), 1.0f) << "held: 0.5 s left";
  EXPECT_TRUE(TargetingCameraInfo::m_WasFallingOverLedge);
  EXPECT_EQ(BlendAt(c, aim, 30.0f, 0.0f, 1.0f), 1.0f) << "the frame the timer reaches 0 still holds";
  EXPECT_FALSE(TargetingCameraInfo::m_WasFallingOverLedge);
  EXPECT_EQ(BlendAt(c, aim, 30.0f, 0.0f, 1.0f), 0.0f) << "then the regular radii";
}

// The aim target's posture picks the framing set; in cover the combat
// framing takes the cover set with the regular near radii, and the base
// distance, offset and field of view are the far cover values with or
// without a gun.
TEST_F(TargetingCameraWorld, PostureAndCoverPickTheFramingSet) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  TargetingCamera& c = StartOn(aim);
  const M::TargetingCameraSettings& s = c.m_targetingCameraSettings;
  struct Case {
    std::int8_t posture;
    float fov;
  };
  for (const Case& k : {Case{0, s.m_CombatRegFov}, Case{1, s.m_CombatMedFov}, Case{4, s.m_CombatMedFov},
                        Case{2, s.m_CombatLowFov}, Case{3, s.m_CombatLowFov}}) {
    aim->m_posture = k.posture;
    aim->SetPosition(ZwV3d{0.0f, 0.0f, 0.5f});
    ZwV3d pos = c.m_vDesiredPos, dir{0.0f, 0.0f, -1.0f}, mid = c.m_vMidPos;
    float fov = 0.0f, rate = 0.0f, timer = 0.0f;
    bool falling = false;
    c.CalcCombatOffsets(pos, dir, mid, c.m_vPos, fov, rate, s, 0.0f, false, falling, timer, 0.0f);
    EXPECT_EQ(c.m_fBlend, 1.0f) << int(k.posture);
    EXPECT_FLOAT_EQ(fov, k.fov) << "posture " << int(k.posture);
  }
  aim->m_posture = 0;
  player->SetBehaviorFlag(TargetingCamera::kFlagWallCover, true);
  EXPECT_EQ(BlendAt(c, aim, 19.0f, 0.0f), BlendAt(c, aim, 19.0f, 1.0f)) << "cover: the gun radius always";
  EXPECT_GT(BlendAt(c, aim, 19.0f), 0.0f);
  for (float gun : {0.0f, 1.0f}) {
    c.m_fHasDrawnGun = gun;
    EXPECT_FLOAT_EQ(c.BaseDistance(), s.m_WallCoverFarDistance);
    EXPECT_FLOAT_EQ(c.BaseOffset(), c.m_bLookingOverLeftShoulder ? -s.m_WallCoverFarOffset : s.m_WallCoverFarOffset);
    EXPECT_FLOAT_EQ(c.BaseFov(), s.m_WallCoverFarFov);
  }
}

// Drawing a gun moves its weight a tenth of the way per frame whatever the
// frame time: 0.1, then 0.19. A gun not drawn, or a throwable, is no gun.
TEST_F(TargetingCameraWorld, TheGunWeightMovesATenthPerFrame) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 4.0f});
  TargetingCamera& c = StartOn(aim);
  GiveItem(M::Item::kCategoryFirearm);
  EXPECT_FALSE(TargetingCamera::HasDrawnGun(player)) << "held but not drawn";
  player->SetBehaviorFlag(TargetingCamera::kFlagWeaponDrawn, true);
  EXPECT_TRUE(TargetingCamera::HasDrawnGun(player));
  EXPECT_FALSE(TargetingCamera::HasDrawnGun(aim)) << "only a player's gun counts";
  c.Update(kDt);
  EXPECT_NEAR(c.m_fHasDrawnGun, 0.1f, 1e-6f);
  c.Update(kDt * 0.5f);
  EXPECT_NEAR(c.m_fHasDrawnGun, 0.19f, 1e-6f);
  GiveItem(M::Item::kCategoryThrowable);
  EXPECT_FALSE(TargetingCamera::HasDrawnGun(player));
}

// The shoulder is chosen at Init from where the view on screen stands and
// kept; a left-shoulder camera's regular framing uses the left offset as
// stored (the camera to the player's left).
TEST_F(TargetingCameraWorld, TheShoulderIsChosenOnceFromTheViewOnScreen) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  struct Case {
    const char* what;
    float cameraX;
    bool left;
  };
  // Facing +z, the player's right is -x.
  for (const Case& k : {Case{"view to the right", -3.0f, false}, Case{"view to the left", 3.0f, true}}) {
    F::CameraManager views;
    struct Still : F::Camera {};
    struct StillInfo : F::CameraInfo {
      F::Camera* Create() override {
        auto* c = new Still;
        c->m_pos = where;
        return c;
      }
      ZwV3d where{0.0f, 0.0f, 0.0f};
    } still;
    still.where = ZwV3d{k.cameraX, 1.5f, -3.0f};
    views.PushCameraInfo(0, &still, 0.0f, F::CAMERA_INTERP_LINEAR, false);
    views.Update();
    TargetingCamera& c = StartOn(aim);
    EXPECT_EQ(c.m_bLookingOverLeftShoulder != 0, k.left) << k.what;
    still.where = ZwV3d{-k.cameraX, 1.5f, -3.0f};
    views.Update();
    Frames(5);
    EXPECT_EQ(c.m_bLookingOverLeftShoulder != 0, k.left) << k.what << ": kept";
    // Right of the player is -x here.
    EXPECT_EQ(c.m_vDesiredPos.x > 0.0f, k.left) << k.what << ": the camera on that side";
    live.reset();
    views.PopCameraInfo(0, &still, 0.0f, F::CAMERA_INTERP_LINEAR, false);
    views.Update();
  }
}

// Without a target the camera stays as made; without an aim target, or
// with the aim target deleted mid-lock-on, the outputs keep their last values;
// an aim target that is no character frames its position, combat framing off.
TEST_F(TargetingCameraWorld, MissingCharactersLeaveTheOutputs) {
  info.m_targetingCameraSettings.m_aimTargetEntity = player;
  TargetingCamera& lonely = Start<TargetingCamera>(info);
  Frames(3);
  EXPECT_EQ(lonely.m_pPlayerSentient, nullptr);
  EXPECT_EQ(lonely.m_fov, 0.0f) << "as constructed";

  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  TargetingCamera& c = StartOn(aim);
  Frames(10);
  const ZwV3d pos = c.m_pos;
  const ZwV3d rot = c.m_rot;
  Destroy(aim);
  Frames(5);
  EXPECT_EQ(c.m_pos.x, pos.x);
  EXPECT_EQ(c.m_pos.z, pos.z);
  EXPECT_EQ(c.m_rot.y, rot.y);

  // An aim target that is no character: an item.
  W::ChunkedPacketWriter w("Item");
  characterPackets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
  packets.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(packets.back()->Bind(characterPackets.back()->data(), characterPackets.back()->size()));
  M::Item box(*packets.back());
  box.SetPosition(ZwV3d{0.0f, 0.0f, 2.0f});
  info.m_targetingCameraSettings.m_aimTargetEntity = &box;
  TargetingCamera& plain = Start<TargetingCamera>(info);
  Frames(3);
  EXPECT_EQ(plain.m_fBlend, 0.0f);
  EXPECT_FLOAT_EQ(plain.m_vTargetPos.y, 0.0f) << "no height added";
  live.reset();
}

// Each output stays in range: the field of view at most 60 degrees, the
// pitch within 85 degrees, and the view looks from the camera past the player.
TEST_F(TargetingCameraWorld, OutputsAreClampedAndLookPastThePlayer) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  info.m_targetingCameraSettings.m_Fov = 120.0f;
  info.m_targetingCameraSettings.m_CombatRegFov = 120.0f;
  TargetingCamera& c = StartOn(aim);
  Frames(20);
  EXPECT_LE(c.m_fov, 1.047198f);
  EXPECT_LE(std::fabs(c.m_rot.x), 85.0f * kDeg);
  EXPECT_LT(c.m_pos.z, 0.0f) << "behind the player";
  EXPECT_GT(c.m_pos.y, 0.5f);
  // The view points toward the mid point's side of the player (+z).
  EXPECT_GT(M::CollisionCamera::ForwardFromAngles(c.m_rot.x, c.m_rot.y).z, 0.5f);
}

// A blocked way back drops the free fraction at once and raises the camera
// and widens the view; once free it recovers 15% of the remaining way a
// frame at 60 frames per second.
TEST_F(TargetingCameraWorld, ABlockedWayBackRaisesAndRecoversAtFifteenPercent) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 6.0f});
  TargetingCamera& c = StartOn(aim);
  Frames(30);
  EXPECT_EQ(c.m_fPitchFraction, 1.0f);
  const float freeHeight = c.m_pos.y;
  hkRigidBody* wall = Box(hkVector4(-5.0f, -1.0f, -1.6f), hkVector4(5.0f, 6.0f, -1.4f), WorldWord());
  Frames(1);
  const float blocked = c.GetMoveFraction(c.m_vLookPos, c.m_vDesiredPos);
  ASSERT_LT(blocked, 0.9f);
  EXPECT_NEAR(c.m_fPitchFraction, blocked, 0.05f) << "at once";
  EXPECT_GT(c.m_fFovOffset, 0.0f);
  Frames(3);
  EXPECT_GT(c.m_pos.y, freeHeight) << "rises";
  EXPECT_GT(c.m_rot.x, 0.0f);
  RemoveBody(wall);
  const float before = c.m_fPitchFraction;
  c.Update(M::CollisionCamera::kNominalFrame);
  EXPECT_NEAR(c.m_fPitchFraction, before + (1.0f - before) * 0.15f, 1e-4f);
}

// While blending in, an obstacle in the first 20% of the way from the look
// point leaves the blended position; one further along pulls it in.
TEST_F(TargetingCameraWorld, BlendCollisionIgnoresObstaclesInTheFirstFifth) {
  CamKindsCharacter* aim = MakeCharacter(ZwV3d{0.0f, 0.0f, 3.0f});
  TargetingCamera& c = StartOn(aim);
  // Looking along +z from (0, 1, -10): the look point is 10 m ahead.
  struct Case {
    float wallZ;
    bool moved;
  };
  for (const Case& k : {Case{-1.5f, false}, Case{-3.0f, true}}) {
    hkRigidBody* wall = Box(hkVector4(-5.0f, -1.0f, k.wallZ - 0.05f), hkVector4(5.0f, 6.0f, k.wallZ + 0.05f), WorldWord());
    ZwV3d pos{0.0f, 1.0f, -10.0f}, rot{0.0f, 0.0f, 0.0f};
    float dist = 10.0f, fov = 1.0f;
    c.HandleCollision(pos, dist, rot, fov, F::CAMERA_INTERP_LINEAR, 0.5f);
    EXPECT_EQ(pos.z != -10.0f, k.moved) << "wall at " << k.wallZ;
    EXPECT_EQ(dist, 10.0f);
    RemoveBody(wall);
  }
}

}  // namespace
}  // namespace camkinds
