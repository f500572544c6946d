// The shared camera tests against viewport 0's active camera: the distance,
// the view cone with its widening and its lead into a fast turn, points
// behind the camera, and the player's rear view that keeps everything on.
#include "modules/traffic/traffic_manager.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;

// The blender's blended pose is written by hand and no camera update runs, so the checks see
// exactly these values. The pushed info holds pointers to the fixture's own eye, rot and fov.
class CameraTests : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // An ASSERT that fails in the base returns only from the base's SetUp, so it has to be looked
    // for here.
    if (HasFatalFailure()) return;
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    auto& blender = cameras->GetBlender(0);
    blender.m_pos = ZwV3d{2.0f, 1.0f, 3.0f};
    blender.m_rot = ZwV3d{0.0f, 0.0f, 0.0f};
    blender.m_fov = 1.0f;  // 1.286758 as if widescreen: 36.9 degrees each side
    blender.m_yawVel = 0.0f;
  }
  void TearDown() override {
    // The manager goes first, while the members its camera info points at still exist; left to the
    // destructor it would go last, being declared before them.
    cameras.reset();
    PlayerWorld::TearDown();
  }
  // A point at `degrees` right of the camera's view (+x at yaw 0), 10 m on.
  ZwV3d At(float degrees) const {
    // At yaw 0, At(90) is (12, 1, 3) and At(0) is (2, 1, 13).
    const float r = degrees * 3.14159265f / 180.0f;
    return ZwV3d{2.0f + 10.0f * std::sin(r), 1.0f, 3.0f + 10.0f * std::cos(r)};
  }
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  ZwV3d eye{2.0f, 1.0f, 3.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
};

TEST_F(CameraTests, TheDistanceIsToViewportZerosActiveCamera) {
  // From (2, 1, 3) the offset is (3, 4, 0), so 9 + 16 = 25 squared and 5 straight.
  EXPECT_FLOAT_EQ(GetDistanceFromCameraSquared(ZwV3d{5.0f, 5.0f, 3.0f}), 25.0f);
  EXPECT_FLOAT_EQ(GetDistanceFromCamera(ZwV3d{5.0f, 5.0f, 3.0f}), 5.0f);
  // Below one metre the square (0.25) is smaller than the distance, so a mix-up of the two would
  // show here.
  EXPECT_FLOAT_EQ(GetDistanceFromCamera(ZwV3d{2.0f, 1.5f, 3.0f}), 0.5f) << "within a metre";
}

TEST_F(CameraTests, TheViewConeItsWideningAndItsLeadIntoATurn) {
  struct Case {
    float degrees;
    bool yawVelocity, widen;
    float yawVel;
    bool off;
  };
  // Widening takes in 40 degrees but not 45. A turn of 10 takes in 45 degrees only on the side
  // turned to, 2.5 is too slow to reach 40, and even 20 with widening leaves 95 out.
  const Case cases[] = {
      {0.0f, false, false, 0.0f, false},   {30.0f, false, false, 0.0f, false}, {-30.0f, false, false, 0.0f, false},
      {40.0f, false, false, 0.0f, true},   {40.0f, false, true, 0.0f, false},  {45.0f, false, true, 0.0f, true},
      {180.0f, false, false, 0.0f, true},  {95.0f, true, true, 20.0f, true},   {45.0f, true, false, 10.0f, false},
      {45.0f, true, false, -10.0f, true},  {-45.0f, true, false, -10.0f, false}, {40.0f, true, false, 2.5f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.degrees << " deg, yaw velocity " << c.yawVel << (c.widen ? ", widened" : ""));
    // The blender is shared by all the cases, so each one sets its own turning speed.
    cameras->GetBlender(0).m_yawVel = c.yawVel;
    EXPECT_EQ(OffCamera(At(c.degrees), c.yawVelocity, c.widen), c.off);
  }
}

TEST_F(CameraTests, ABesidePointIsOffCameraAndOneStraightAheadIsOnAtAnyDistance) {
  ResetOffCameraCaches();
  EXPECT_TRUE(OffCamera(ZwV3d{7.0f, 1.0f, 3.0f}, false, false)) << "dot 0";
  // One millimetre ahead, where the offset is almost too short to give a direction.
  EXPECT_FALSE(OffCamera(ZwV3d{2.0f, 1.0f, 3.001f}, false, false));
  EXPECT_FALSE(OffCamera(ZwV3d{2.0f, 1.0f, 5000.0f}, false, false));
}

TEST_F(CameraTests, ATurnedCameraTurnsItsConeAndTheRearViewKeepsEverythingOn) {
  cameras->GetBlender(0).m_rot.y = 1.5707964f;  // looking along +x
  EXPECT_FALSE(OffCamera(At(90.0f), false, false));
  // The point that lay straight ahead at yaw 0 is now 90 degrees to the left.
  EXPECT_TRUE(OffCamera(At(0.0f), false, false));
  Player* player = MakePlayer({0.0f, 0.0f, 0.0f}, [](quillmoor::writers::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  // The same point that was just off camera turns on with this bit alone; the camera has not
  // moved.
  player->m_PlayerFlags[0] |= 0x4000000u;
  EXPECT_FALSE(OffCamera(At(0.0f), false, false));
  EXPECT_FALSE(OffCamera(At(-90.0f), false, false)) << "even behind";
}

}  // namespace
