// The pointer-aimed camera: the pointer's dead zone, ramp and entry delay,
// the pitch limits of free aim with a throwable, and a carrier followed
// behind its pivot.
#include <gtest/gtest.h>

#include <cmath>

#include "camera_kinds_support.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "writers/bnm_writer.h"
#include "modules/weapons/targeting_manager.h"

namespace camkinds {
namespace {

using M::RailShootingCamera;

class RailShootingCameraWorld : public CamKindsWorld {
 protected:
  void SetUp() override {
    CamKindsWorld::SetUp();
    if (HasFatalFailure()) return;
    targeting = std::make_unique<M::TargetingManager>();
    savedTime = TULM::Time::g_simTimeElapsedInSec;
    TULM::Time::g_simTimeElapsedInSec = 100.0f;
  }
  void TearDown() override {
    TULM::Time::g_simTimeElapsedInSec = savedTime;
    targeting.reset();
    CamKindsWorld::TearDown();
  }
  void Pointer(float x, float y) { targeting->mCurrentFrameDPD = {x, y}; }
  std::unique_ptr<M::TargetingManager> targeting;
  float savedTime = 0.0f;
};

// The pointer turns nothing inside its dead zone (200 across, 500 up and
// down), then ramps linearly to the edge gradient's end.
TEST_F(RailShootingCameraWorld, ThePointerHasADeadZoneAndARamp) {
  player->mCanRotateCameraInFreeAim = 1;
  player->mTimeFirstEnteredScreenInFreeAim = 0.0f;
  struct Case {
    float px, py, x, y;
  };
  const Case cases[] = {
      {525.0f, 0.0f, 0.5f, 0.0f},  {-199.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 675.0f, 0.0f, 0.5f},
      {-525.0f, 0.0f, -0.5f, 0.0f}, {0.0f, -499.0f, 0.0f, 0.0f}, {0.0f, -850.0f, 0.0f, -1.0f},
      {1500.0f, 0.0f, 2.0f, 0.0f},  // no upper clamp here
  };
  for (const Case& k : cases) {
    Pointer(k.px, k.py);
    float x = 9.0f, y = 9.0f;
    RailShootingCamera::GetCameraRotationFromDpd(player, x, y);
    EXPECT_NEAR(x, k.x, 1e-5f) << k.px << "," << k.py;
    EXPECT_NEAR(y, k.y, 1e-5f) << k.px << "," << k.py;
  }
}

// For 0.75 s after the pointer first enters the screen it turns nothing; a
// pointer never seen on screen turns nothing at all.
TEST_F(RailShootingCameraWorld, ThePointerWaitsAfterEnteringTheScreen) {
  Pointer(525.0f, 0.0f);
  struct Case {
    const char* what;
    std::uint8_t canRotate;
    float since;
    float x;
  };
  for (const Case& k : {Case{"just entered", 1, 0.5f, 0.0f}, Case{"after the delay", 1, 0.76f, 0.5f}}) {
    player->mCanRotateCameraInFreeAim = k.canRotate;
    player->mTimeFirstEnteredScreenInFreeAim = TULM::Time::g_simTimeElapsedInSec - k.since;
    float x = 0.0f, y = 0.0f;
    RailShootingCamera::GetCameraRotationFromDpd(player, x, y);
    EXPECT_NEAR(x, k.x, 1e-5f) << k.what;
  }
  player->mCanRotateCameraInFreeAim = 0;
  player->m_ControllerID = 7;  // no such controller: the pointer is not on screen
  float x = 1.0f, y = 1.0f;
  RailShootingCamera::GetCameraRotationFromDpd(player, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(player->mCanRotateCameraInFreeAim, 0);
  float nx = 1.0f, ny = 1.0f;
  RailShootingCamera::GetCameraRotationFromDpd(nullptr, nx, ny);
  EXPECT_EQ(nx, 0.0f) << "no player";
}

// The positive pitch limit in free aim with a drawn throwable: by inside-ness,
// then by the floor; the setting caps it; otherwise the setting itself.
TEST_F(RailShootingCameraWorld, ThePitchLimitByInsidenessAndFloor) {
  // A business of venue 7 whose building stands at the origin; the floor
  // is the player's height above it while he is in the venue.
  M::BuildingManager buildings(1);
  W::BnmRecord record;
  record.id = W::guid128_t(1, 0, 5, 5);
  record.venue = 7;
  record.family = 2;
  const std::vector<std::uint8_t> records = W::WriteBnm({record});
  ASSERT_TRUE(buildings.LoadBusinessRecords(records.data(), records.size()));
  W::ChunkedPacketWriter w("Building");
  w.InstanceId(W::guid128_t(1, 0, 5, 5)).Section("Building");
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  std::unique_ptr<M::Building> building(static_cast<M::Building*>(M::Building::MakeNew(packet)));
  building->HandleAttributes(packet);
  buildings.AddActiveBuilding(*building);
  GiveItem(M::Item::kCategoryThrowable, M::Item::kFlagThrowable);
  player->SetBehaviorFlag(RailShootingCamera::kFlagFreeAim, true);
  player->SetBehaviorFlag(RailShootingCamera::kFlagItemDrawn, true);
  struct Case {
    const char* what;
    float ins;
    float height;
    std::uint32_t venue;
    float max, limit;
  };
  // Heights above the building: -6 m is the second basement (floor 9), 10 m
  // the third floor (4), 0 the first (2), 5 m the second (3); outside the
  // venue the floor is 1.
  const Case cases[] = {
      {"inside, second basement", 1.0f, -6.0f, 7, 17.5f, 15.0f}, {"inside, third floor", 1.0f, 10.0f, 7, 17.5f, 0.0f},
      {"inside, first floor", 1.0f, 0.0f, 7, 17.5f, 11.0f},      {"inside, second floor", 1.0f, 5.0f, 7, 17.5f, 5.0f},
      {"inside, no venue", 1.0f, -6.0f, 0, 17.5f, 7.0f},         {"half inside", 0.5f, -6.0f, 7, 17.5f, 9.0f},
      {"outside", 0.0f, -6.0f, 7, 17.5f, 7.0f},                  {"capped by the setting", 1.0f, -6.0f, 7, 12.0f, 12.0f},
  };
  for (const Case& k : cases) {
    player->SetPosition(ZwV3d{0.0f, k.height, 0.0f});
    buildings.m_LastEnteredVenueID = k.venue;
    EXPECT_FLOAT_EQ(RailShootingCamera::CalcMaxPitchAdjust(player, k.ins, k.max), k.limit) << k.what;
  }
  player->SetBehaviorFlag(RailShootingCamera::kFlagItemDrawn, false);
  EXPECT_FLOAT_EQ(RailShootingCamera::CalcMaxPitchAdjust(player, 1.0f, 17.5f), 17.5f) << "not drawn";
  EXPECT_FLOAT_EQ(RailShootingCamera::CalcMaxPitchAdjust(nullptr, 1.0f, 17.5f), 17.5f) << "no player";
  buildings.RemoveActiveBuilding(*building);
}

// The pitch adjust is held within the lowered positive limit, while the
// negative limit stays at the setting.
TEST_F(RailShootingCameraWorld, TheNegativeLimitStaysAtTheSetting) {
  GiveItem(M::Item::kCategoryThrowable, M::Item::kFlagThrowable);
  player->SetBehaviorFlag(RailShootingCamera::kFlagFreeAim, true);
  player->SetBehaviorFlag(RailShootingCamera::kFlagItemDrawn, true);
  M::RailShootingCameraInfo rail;
  rail.m_railShootingCameraSettings.InitForFreeAim(player, true);
  RailShootingCamera& c = Start<RailShootingCamera>(rail, 1);
  struct Case {
    float start, held;
  };
  for (const Case& k : {Case{30.0f, 7.0f}, Case{-30.0f, -17.5f}, Case{-12.0f, -12.0f}}) {
    c.m_pitchAdjust = k.start;
    Frames(1);
    EXPECT_NEAR(c.m_pitchAdjust, k.held, 1e-4f) << k.start;
  }
}

// Ridden from a reset: behind the carrier along its heading at the
// distance offset, looking at the pivot; a wall behind pulls it in toward
// the pivot's base and slides it toward the shoulder.
TEST_F(RailShootingCameraWorld, BehindTheCarrierAndPulledInWhenBlocked) {
  M::RailShootingCameraInfo rail;
  rail.m_railShootingCameraSettings.InitForFreeAim(player, true);
  RailShootingCamera& c = Start<RailShootingCamera>(rail, 1);
  EXPECT_NEAR(c.m_lookDir.z, 1.0f, 1e-5f) << "the player's heading";
  EXPECT_NEAR(c.m_dist, 2.25f, 1e-3f);
  Frames(2);
  EXPECT_LT(c.m_pos.z, -1.5f);
  EXPECT_NEAR(c.m_fov, 50.0f * kDeg, 1e-5f);
  const ZwV3d f = M::CollisionCamera::ForwardFromAngles(c.m_rot.x, c.m_rot.y);
  EXPECT_GT(f.z, 0.9f) << "looking along the heading";
  const ZwV3d free = c.m_pos;
  Box(hkVector4(-5.0f, -1.0f, -1.3f), hkVector4(5.0f, 6.0f, -1.1f), WorldWord());
  Frames(1);
  EXPECT_GT(c.m_pos.z, -1.2f) << "pulled in";
  const float right = c.m_railShootingCameraSettings.m_rightOffset >= 0.0f ? 1.0f : -1.0f;
  // The side axis (heading x up) is -x for a +z heading.
  EXPECT_GT((free.x - c.m_pos.x) * right, 0.0f) << "slid toward the shoulder";
}

}  // namespace
}  // namespace camkinds
