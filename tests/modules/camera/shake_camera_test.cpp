// The shake camera: beside the camera stack it adds a small turn to the view
// for its duration, then pops its own description.
#include "modules/camera/shake_camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "camera_test_support.h"
#include "foundation/rand_float.h"

namespace cameratest {
namespace {

using Shake = CameraWorld;

bool Pushed(F::CameraBlender& b, const F::CameraInfo* info) {
  for (const auto& m : b.m_cameraModifiers)
    if (m.cameraInfo.Get() == info && m.camera != nullptr) return true;
  return false;
}

// The defaults fade by 5 per second: at 2 fields a frame the sixth frame
// ends the 0.2 s shake, and the description is popped (and, made by code,
// freed).
TEST_F(Shake, TheDefaultShakeLastsItsDurationAndPopsItself) {
  auto* info = new M::ShakeCameraInfo();
  info->m_shakeCameraSettings.m_playerID = 0;
  SafePtr<F::CameraInfo> watch(info);
  cameras->PushCameraInfo(0, info, 0.1f, F::CAMERA_INTERP_LINEAR, false);
  ASSERT_TRUE(Pushed(Blender(), info)) << "a modifier, not stacked";
  EXPECT_EQ(Top(), nullptr);
  auto* camera = static_cast<M::ShakeCamera*>(Blender().m_cameraModifiers[0].camera);
  EXPECT_FLOAT_EQ(camera->m_amplitude, 1.0f);
  EXPECT_FLOAT_EQ(camera->m_totalPct, 1.0f) << "a stroke is due";
  for (int frame = 1; frame <= 5; ++frame) {
    cameras->Update();
    ASSERT_TRUE(Pushed(Blender(), info)) << frame;
    EXPECT_NEAR(camera->m_amplitude, 1.0f - 5.0f * static_cast<float>(frame) / 29.97f, 1e-4f);
    EXPECT_EQ(camera->m_pos.x, 0.0f);
    EXPECT_LT(std::fabs(camera->m_rot.x) + std::fabs(camera->m_rot.y), 0.2f) << "a small turn";
    EXPECT_EQ(camera->m_rot.z, 0.0f);
    EXPECT_FLOAT_EQ(camera->m_totalPct, 1.0f) << "every frame completes its stroke";
  }
  cameras->Update();
  EXPECT_FALSE(Pushed(Blender(), info));
  EXPECT_EQ(watch.Get(), nullptr) << "freed on pop";
}

// No direction and no noise: nothing turns, and the stroke ends at once.
TEST_F(Shake, AZeroDirectionWithoutNoiseTurnsNothing) {
  M::ShakeCameraInfo info;
  info.m_freeOnPop = 0;
  info.m_shakeCameraSettings.m_noise = 0.0f;
  std::unique_ptr<F::Camera> made(info.Create());
  auto& camera = static_cast<M::ShakeCamera&>(*made);
  camera.Update(1.0f / 60.0f);
  EXPECT_EQ(camera.m_rot.x, 0.0f);
  EXPECT_EQ(camera.m_rot.y, 0.0f);
  EXPECT_EQ(camera.m_totalPct, 1.0f);
}

// The plain profile shakes along the direction; the view-relative profile
// takes out what lies along the view, so a shake along the view turns nothing.
TEST_F(Shake, TheViewRelativeProfileShakesAcrossTheView) {
  for (const bool relative : {false, true}) {
    M::ShakeCameraInfo info;
    M::ShakeCameraSettings& s = info.m_shakeCameraSettings;
    s.m_noise = 0.0f;
    s.m_velocity = 0.5f;  // a stroke that takes a few frames
    s.m_duration = 0.0f;
    s.m_playerID = 0;
    s.m_direction = ZwV3d{0.0f, 0.0f, 1.0f};  // straight ahead: the view at rest looks along +z
    if (relative) s.m_profile = M::ShakeCameraSettings::kProfileViewRelative;
    RandTablePos = 0;
    std::unique_ptr<F::Camera> made(info.Create());
    auto& camera = static_cast<M::ShakeCamera&>(*made);
    if (relative) {
      EXPECT_NEAR(camera.m_lookat.z, 1.0f, 1e-6f);
    }
    float largest = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
      camera.Update(1.0f / 30.0f);
      largest = std::fmax(largest, std::fabs(camera.m_endPoint.z));
      EXPECT_NEAR(camera.m_rot.y, 0.0f, 1e-6f) << "along the view: no yaw";
    }
    if (relative) {
      EXPECT_EQ(largest, 0.0f);
    } else {
      EXPECT_GT(largest, 0.0f);
    }

    s.m_direction = ZwV3d{1.0f, 0.0f, 0.0f};
    RandTablePos = 0;
    std::unique_ptr<F::Camera> across(info.Create());
    auto& side = static_cast<M::ShakeCamera&>(*across);
    float yaw = 0.0f;
    for (int frame = 0; frame < 20; ++frame) {
      side.Update(1.0f / 30.0f);
      yaw = std::fmax(yaw, std::fabs(side.m_rot.y));
    }
    EXPECT_GT(yaw, 0.01f) << relative;
    EXPECT_LT(yaw, 0.25f) << relative;
  }
}

// A duration of 0 never ends by itself; game code pops it.
TEST_F(Shake, DurationZeroStaysUntilPopped) {
  M::ShakeCameraInfo info;
  info.m_freeOnPop = 0;
  info.m_shakeCameraSettings.m_duration = 0.0f;
  info.m_shakeCameraSettings.m_playerID = 0;
  cameras->PushCameraInfo(0, &info, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  for (int frame = 0; frame < 100; ++frame) cameras->Update();
  ASSERT_TRUE(Pushed(Blender(), &info));
  EXPECT_FLOAT_EQ(static_cast<M::ShakeCamera*>(Blender().m_cameraModifiers[0].camera)->m_amplitude, 1.0f);
  cameras->PopCameraInfo(0, &info, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  EXPECT_FALSE(Pushed(Blender(), &info));
}

// The player's hit shake: popped and pushed again with the hit's profile,
// direction and amplitude, and the view turns while it lasts.
TEST_F(Shake, AHitShakesThePlayersView) {
  player->ShakeCamera(0x1234, ZwV3d{0.0f, 1.0f, 0.0f}, 0.5f, nullptr);
  F::CameraBlender& b = Blender(player->m_PlayerID);
  const F::Camera* shake = nullptr;
  for (const auto& m : b.m_cameraModifiers)
    if (m.camera != nullptr) shake = m.camera;
  ASSERT_NE(shake, nullptr);
  const auto& camera = static_cast<const M::ShakeCamera&>(*shake);
  EXPECT_FLOAT_EQ(camera.m_amplitude, 0.5f);
  EXPECT_EQ(camera.m_shakeCameraSettings.m_profile, 0x1234u);
  cameras->Update();
  EXPECT_NE(camera.m_rot.x, 0.0f) << "shaken up and down";
}

// A description that goes while its shake runs: the shake fades to no turn
// and the viewport goes on (the blender frees the camera when it closes).
TEST_F(Shake, ADescriptionDeletedMidShakeLeavesTheViewAlone) {
  auto* info = new M::ShakeCameraInfo();
  info->m_shakeCameraSettings.m_playerID = 0;
  cameras->PushCameraInfo(0, info, 0.0f, F::CAMERA_INTERP_LINEAR, false);
  cameras->Update();
  delete info;
  for (int frame = 0; frame < 10; ++frame) cameras->Update();
  const auto* camera = static_cast<const M::ShakeCamera*>(Blender().m_cameraModifiers[0].camera);
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->m_amplitude, 0.0f);
  EXPECT_EQ(camera->m_rot.x, 0.0f);
  EXPECT_EQ(camera->m_rot.y, 0.0f);
  EXPECT_EQ(cameras->GetActiveCamRot(0).y, 0.0f);
}

// Read from its section.
TEST_F(Shake, ThePlacedShakeReadsItsFourValues) {
  auto* info = Make<M::ShakeCameraInfo>(W::CameraPacketWriter("ShakeCameraInfo", guid128_t(0x5A, 0, 0, 1))
                                            .Float("velocity", 3.0f)
                                            .Float("amplitude", 0.25f)
                                            .Float("noise", 0.5f)
                                            .Float("duration", 1.5f)
                                            .RawWord(4, 7));
  const M::ShakeCameraSettings& s = info->m_shakeCameraSettings;
  EXPECT_FLOAT_EQ(s.m_velocity, 3.0f);
  EXPECT_FLOAT_EQ(s.m_amplitude, 0.25f);
  EXPECT_FLOAT_EQ(s.m_noise, 0.5f);
  EXPECT_FLOAT_EQ(s.m_duration, 1.5f);
  EXPECT_EQ(s.m_profile, 0u);
}

}  // namespace
}  // namespace cameratest
