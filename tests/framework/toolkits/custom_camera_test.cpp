// The custom camera follows variables it does not own: pushed onto a
// viewport's blender it shows what they hold each update, keeps its last
// values for pointers that are not set, and stops reading once its
// description is gone.
#include "framework/toolkits/custom_camera.h"

#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_blender.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/message_test_support.h"

namespace {

using TULM::Framework::CameraBlender;
using TULM::Modules::CustomCamera;
using TULM::Modules::CustomCameraInfo;

std::uint32_t Clock() { return 0; }

class CustomCameraTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    TULM::Framework::EventScheduler::SetSimClock(&Clock);
  }
  void TearDown() override {
    blender.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
  }
  std::unique_ptr<CameraBlender> blender = std::make_unique<CameraBlender>();
};

TEST_F(CustomCameraTest, ABlenderShowsThePointedAtValuesEachUpdate) {
  ZwV3d pos{1.0f, 2.0f, 3.0f};
  ZwV3d rot{0.1f, 0.2f, 0.3f};
  float fov = 0.9f;
  CustomCameraInfo info;
  info.m_pvPos = &pos;
  info.m_pvRot = &rot;
  info.m_pfFOV = &fov;
  blender->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  blender->Update();
  EXPECT_FLOAT_EQ(blender->m_pos.y, 2.0f);
  EXPECT_FLOAT_EQ(blender->m_rot.z, 0.3f);
  EXPECT_FLOAT_EQ(blender->m_fov, 0.9f);
  EXPECT_FLOAT_EQ(blender->m_dist, CustomCameraInfo::kDistance);

  // The owner moves its camera: the next update follows.
  pos = {-4.0f, 5.0f, 6.0f};
  fov = 1.2f;
  blender->Update();
  EXPECT_FLOAT_EQ(blender->m_pos.x, -4.0f);
  EXPECT_FLOAT_EQ(blender->m_fov, 1.2f);
}

TEST_F(CustomCameraTest, UnsetPointersKeepTheLastValuesAndAGoneDescriptionIsNotRead) {
  ZwV3d pos{7.0f, 8.0f, 9.0f};
  float fov = 0.5f;
  auto info = std::make_unique<CustomCameraInfo>();
  info->m_pvPos = &pos;
  info->m_pfFOV = &fov;
  std::unique_ptr<TULM::Framework::Camera> camera(info->Create());
  ASSERT_NE(dynamic_cast<CustomCamera*>(camera.get()), nullptr);
  camera->m_rot = {0.4f, 0.5f, 0.6f};
  camera->Update(0.0f);
  EXPECT_FLOAT_EQ(camera->m_pos.z, 9.0f);
  EXPECT_FLOAT_EQ(camera->m_rot.y, 0.5f);  // no rotation pointer
  EXPECT_FLOAT_EQ(camera->m_dist, CustomCameraInfo::kDistance);

  info->m_pvPos = nullptr;
  pos = {0.0f, 0.0f, 0.0f};
  fov = 2.0f;
  camera->Update(0.0f);
  EXPECT_FLOAT_EQ(camera->m_pos.z, 9.0f);  // keeps its last position
  EXPECT_FLOAT_EQ(camera->m_fov, 2.0f);

  info.reset();
  fov = 3.0f;
  camera->Update(0.0f);  // the description is gone: nothing is read
  EXPECT_FLOAT_EQ(camera->m_fov, 2.0f);
}

}  // namespace
