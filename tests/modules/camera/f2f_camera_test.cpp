// The face-to-face camera framing two speakers: the framing table, the side
// angle of the shot, the distance where both fit, the re-framing when the
// shot is blocked, the point-of-view shot and missing speakers.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_kinds_support.h"

namespace camkinds {
namespace {

using M::F2FCamera;

class F2FCameraWorld : public CamKindsWorld {
 protected:
  F2FCamera& Talk(F::Entity* base, F::Entity* other, std::uint32_t flags) {
    info.m_f2fCameraSettings.m_baseEntity = base;
    info.m_f2fCameraSettings.m_targetEntity = other;
    info.m_f2fCameraSettings.m_camFlags = flags;
    return Start<F2FCamera>(info);
  }
  // The shot's side angle in degrees: between the conversation's side axis
  // and the way from the look point to the eye, seen from above.
  static float SideAngle(const F2FCamera& c) {
    const ZwV3d d{c.m_f2fEye.x - c.m_f2fLook.x, 0.0f, c.m_f2fEye.z - c.m_f2fLook.z};
    const float len = std::sqrt(d.x * d.x + d.z * d.z);
    return std::acos((d.x * c.m_localSide.x + d.z * c.m_localSide.z) / len) / kDeg;
  }
  M::F2FCameraInfo info;
};

// The flag word picks the field of view (1.1 times the table's) and the side
// angle; two speakers closer than 0.6 m bring the angle toward 90 degrees.
TEST_F(F2FCameraWorld, TheFlagsPickFieldOfViewAndSideAngle) {
  struct Case {
    const char* what;
    std::uint32_t flags;
    float apart;
    float fov, angle;
  };
  const Case cases[] = {
      {"default 33: on the line", 33u, 2.0f, 66.0f, 90.0f},
      {"row 1, column 4", 2u | 1u << 9, 2.0f, 33.0f, 25.0f},
      {"row 2, column 2", 4u | 1u << 7, 2.0f, 44.0f, 145.0f},
      {"row 1, column 4, 0.3 m apart", 2u | 1u << 9, 0.3f, 33.0f, 57.5f},
  };
  for (const Case& k : cases) {
    CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, k.apart});
    F2FCamera& c = Talk(player, other, k.flags);
    EXPECT_NEAR(c.m_fov, k.fov * kDeg, 1e-4f) << k.what;
    Frames(1);
    EXPECT_NEAR(c.m_f2fCameraSettings.m_fov, k.fov, 1e-4f) << k.what;
    EXPECT_NEAR(SideAngle(c), k.angle, 0.05f) << k.what;
    EXPECT_EQ(c.m_f2fCameraSettings.m_camFlags & (F2FCamera::kSnap | F2FCamera::kRefresh), 0u) << k.what;
    EXPECT_LT(Dist(c.m_pos, c.m_f2fEye), 1e-3f) << k.what << ": the first update jumps to the shot";
    const ZwV3d f = M::CollisionCamera::ForwardFromAngles(c.m_rot.x, c.m_rot.y);
    const ZwV3d at{c.m_pos.x + f.x * c.m_dist, c.m_pos.y + f.y * c.m_dist, c.m_pos.z + f.z * c.m_dist};
    EXPECT_LT(Dist(at, c.m_f2fLook), 1e-3f) << k.what << ": the view looks at the look point";
    live.reset();
    Destroy(other);
  }
}

// The distance formula: both speakers fit at the longer of the two fits.
TEST_F(F2FCameraWorld, TheCameraStandsWhereBothFit) {
  EXPECT_NEAR(F2FCamera::CineCameraFormula(2.0f, 90.0f, 60.0f, 3.15f), 3.15f * 2.0f / (2.0f * std::tan(30.0f * kDeg)),
              1e-4f)
      << "side on: the whole length across the view";
  EXPECT_NEAR(F2FCamera::CineCameraFormula(0.0f, 45.0f, 60.0f, 3.15f), 0.0f, 1e-6f);
  CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  F2FCamera& c = Talk(player, other, 33u);
  Frames(1);
  const float hfov = c.m_fov * F2FCamera::GetAspectRatio();
  const float d1 = F2FCamera::CineCameraFormula(2.0f, 90.0f, hfov / kDeg, 3.15f);
  const float d2 = F2FCamera::CineCameraFormula(0.0f, 90.0f, c.m_fov / kDeg, 2.15f);
  const float expected = 0.85f * std::max(d1, d2) + 0.15f * std::min(d1, d2);
  const float flat = std::hypot(c.m_f2fEye.x - c.m_midPosition.x, c.m_f2fEye.z - c.m_midPosition.z);
  EXPECT_NEAR(flat, expected, 1e-3f);
}

// Blocked on the first side and on its mirror within 1.4 m: the shot turns to
// column 2 with rows 1 and 2 exchanged, and the camera snaps to it.
TEST_F(F2FCameraWorld, ABlockedShotIsReframedOnce) {
  CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  // Row 1 stands on +x of the line; a wall there blocks it and its mirror.
  Box(hkVector4(0.6f, -3.0f, -10.0f), hkVector4(0.8f, 6.0f, 10.0f), WorldWord());
  F2FCamera& c = Talk(player, other, 2u | 1u << 9);
  Frames(1);
  const std::uint32_t flags = c.m_f2fCameraSettings.m_camFlags;
  EXPECT_EQ(flags & (F2FCamera::kRow1 | F2FCamera::kRow2), F2FCamera::kRow2);
  EXPECT_EQ(flags & 0x3E0u, F2FCamera::kColumn2);
  EXPECT_EQ(flags & (F2FCamera::kSnap | F2FCamera::kRefresh), 0u);
  EXPECT_NEAR(c.m_f2fCameraSettings.m_fov, 44.0f, 1e-4f);
  EXPECT_LT(c.m_pos.x, 0.0f) << "on the free side";
  EXPECT_LT(Dist(c.m_pos, c.m_f2fEye), 1e-3f) << "snapped";
}

// Speakers behind the view on screen (after a teleport, or a push from a view
// facing away) cannot be composed: the camera moves half way to the plain shot
// and stays finite, then composes once they are in view.
TEST_F(F2FCameraWorld, SpeakersBehindTheViewMoveItHalfWay) {
  CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  F2FCamera& c = Talk(player, other, 2u | 1u << 9);
  Frames(1);
  c.m_rot.y += 3.14159265f;  // the view turned away
  other->SetPosition(ZwV3d{0.0f, 0.0f, 3.0f});
  const ZwV3d before = c.m_pos;
  Frames(1);
  ASSERT_TRUE(std::isfinite(c.m_pos.x) && std::isfinite(c.m_pos.y) && std::isfinite(c.m_pos.z));
  EXPECT_LT(Dist(c.m_f2fEye, c.m_midPosition), 10.0f) << "the shot is not thrown aside";
  EXPECT_NEAR(Dist(c.m_pos, c.m_f2fEye), 0.5f * Dist(before, c.m_f2fEye), 1e-3f);
  for (int i = 0; i < 60; ++i) Frames(1);
  EXPECT_TRUE(std::isfinite(c.m_pos.x) && std::isfinite(c.m_rot.y));
  EXPECT_LT(Dist(c.m_pos, c.m_f2fEye), 0.05f) << "settled on the shot";
}

// Changing sides works between the two angled rows only, and refreshes the
// framing and snaps.
TEST_F(F2FCameraWorld, FlippingTheAimSwapsTheAngledRows) {
  struct Case {
    std::uint32_t flags, after;
  };
  const std::uint32_t both = F2FCamera::kRefresh | F2FCamera::kSnap;
  const Case cases[] = {
      {2u | 1u << 7, 4u | 1u << 7 | both},
      {4u | 1u << 7, 2u | 1u << 7 | both},
      {1u | 1u << 7, 1u | 1u << 7},
      {1u << 7, 1u << 7},
  };
  for (const Case& k : cases) {
    M::F2FCameraInfo none;
    F2FCamera c(none);
    c.m_f2fCameraSettings.m_camFlags = k.flags;
    c.FlipCameraAim();
    EXPECT_EQ(c.m_f2fCameraSettings.m_camFlags, k.after) << k.flags;
  }
}

// With bit 10 the base speaker is hidden while the camera lives and shown
// when it goes; a camera without it never shows a base hidden by others.
TEST_F(F2FCameraWorld, ThePointOfViewHidesTheBaseForTheCamerasLife) {
  CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  Talk(player, other, 1u | F2FCamera::kPointOfView);
  EXPECT_EQ(player->GetHideCount(), 1);
  Frames(3);
  EXPECT_EQ(player->GetHideCount(), 1);
  live.reset();
  EXPECT_EQ(player->GetHideCount(), 0);

  player->HideModel();  // hidden by someone else
  Talk(player, other, 33u);
  Frames(2);
  live.reset();
  EXPECT_EQ(player->GetHideCount(), 1) << "still hidden";
  player->ShowModel();
}

// Missing speakers: Init keeps the view it copied and Update does nothing; a
// speaker deleted mid-talk leaves the last view; a shot 8 m or more from the
// player is not taken.
TEST_F(F2FCameraWorld, MissingOrDistantSpeakersKeepTheView) {
  F2FCamera& alone = Talk(player, nullptr, 33u);
  Frames(2);
  EXPECT_EQ(alone.m_pos.x, 0.0f);
  EXPECT_EQ(alone.m_dist, 0.0f);

  CamKindsCharacter* other = MakeCharacter(ZwV3d{0.0f, 0.0f, 2.0f});
  F2FCamera& c = Talk(player, other, 33u);
  Frames(3);
  const ZwV3d pos = c.m_pos;
  Destroy(other);
  Frames(3);
  EXPECT_EQ(c.m_pos.x, pos.x);
  EXPECT_EQ(c.m_pos.z, pos.z);
  live.reset();

  CamKindsCharacter* a = MakeCharacter(ZwV3d{0.0f, 0.0f, 20.0f});
  CamKindsCharacter* b = MakeCharacter(ZwV3d{0.0f, 0.0f, 22.0f});
  F2FCamera& far = Talk(a, b, 33u);
  const ZwV3d start = far.m_pos;
  Frames(3);
  EXPECT_LT(Dist(far.m_pos, start), 1e-4f) << "the far shot is dropped";
}

}  // namespace
}  // namespace camkinds
