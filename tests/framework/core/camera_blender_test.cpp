// Camera descriptions pushed, popped and blended per viewport on the
// simulation clock: instant switches, a linear half-way blend with yaw the
// short way, non-interruptable tops, pushes queued by a camera's own update,
// modifiers, and the blend curves.
#include "framework/core/camera_blender.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <vector>

#include "framework/core/camera_manager.h"
#include "framework/core/event_scheduler.h"
#include "message_test_support.h"

namespace {

using namespace TULM::Framework;

// Simulated time in milliseconds. A test moves it by assignment, so a blend advances by exactly
// the amount the test sets.
std::uint32_t g_ms = 0;
std::uint32_t Clock() { return g_ms; }
// Raised by the FixedCamera constructor and lowered by its destructor. The tests use it to see
// when the blender lets a camera go, and TearDown expects it back at 0.
int g_liveCameras = 0;

// A camera whose pose is set once in the constructor and not changed by Update. Update instead
// counts its calls and runs an optional callback, which lets a test call the blender from inside
// the blender's own update.
class FixedCamera : public Camera {
 public:
  FixedCamera(ZwV3d pos, ZwV3d rot, float fov, std::function<void()> onUpdate)
      : m_onUpdate(std::move(onUpdate)) {
    m_pos = pos;
    m_rot = rot;
    m_fov = fov;
    m_dist = 4.0f;
    ++g_liveCameras;
  }
  ~FixedCamera() override { --g_liveCameras; }
  void Init(unsigned int, int flag) override { lastInitFlag = flag; }
  void Update(float) override {
    ++updates;
    // Calling an empty std::function throws, and most descriptions here set no callback.
    if (m_onUpdate) m_onUpdate();
  }
  // Starts at -1, so a camera that was not initialised differs from one initialised with 0 or 1.
  int lastInitFlag = -1;
  int updates = 0;

 private:
  std::function<void()> m_onUpdate;
};

// A description that makes a FixedCamera on demand. With the modifier argument set, PushCameraInfo
// routes it to the modifiers instead of the camera stack.
class FixedInfo : public CameraInfo {
 public:
  FixedInfo(ZwV3d pos, ZwV3d rot = {0, 0, 0}, float fov = 1.0f, bool modifier = false)
      : m_pos(pos), m_rot(rot), m_fovValue(fov), m_modifier(modifier) {}
  bool IsCameraModifier() const override { return m_modifier; }
  Camera* Create() override {
    // The callback is copied into the camera here, so a later change to onUpdate affects cameras
    // made afterwards and not this one.
    last = new FixedCamera(m_pos, m_rot, m_fovValue, onUpdate);
    return last;
  }
  // Null until Create has run, which is how a test sees that a push did not activate the
  // description. It does not own the camera and dangles once the blender has dropped it.
  FixedCamera* last = nullptr;
  std::function<void()> onUpdate;

 private:
  ZwV3d m_pos;
  ZwV3d m_rot;
  float m_fovValue;
  bool m_modifier;
};

class CameraBlenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    EventScheduler::SetSimClock(&Clock);
    g_ms = 0;
  }
  void TearDown() override {
    // Destroying the blender first releases its remaining cameras, so the count below can reach 0,
    // and the clock stays installed until the blender is gone. Descriptions local to a test body
    // are already destroyed at this point.
    blender_.reset();
    EXPECT_EQ(0, g_liveCameras);
    EventScheduler::SetSimClock(nullptr);
  }
  // Built with the fixture object, so before SetUp opens the registry and installs the clock.
  std::unique_ptr<CameraBlender> blender_ = std::make_unique<CameraBlender>();
};

TEST_F(CameraBlenderTest, TheFirstPushShowsAtOnceAndABlendOfZeroSwitches) {
  FixedInfo a({1, 2, 3});
  FixedInfo b({10, 0, 0});
  // The two-second blend has no effect: with an empty stack there is no earlier camera to blend
  // from.
  blender_->PushCameraInfo(0, &a, 2.0f, CAMERA_INTERP_LINEAR, false);
  EXPECT_TRUE(blender_->IsActiveCameraValid());
  EXPECT_FLOAT_EQ(3.0f, blender_->m_pos.z);  // before any update
  EXPECT_EQ(1, a.last->lastInitFlag);          // the reset flag is forced on an empty stack
  blender_->Update();
  EXPECT_FLOAT_EQ(1.0f, blender_->m_pos.x);

  blender_->PushCameraInfo(0, &b, 0.0f, CAMERA_INTERP_LINEAR, false);
  EXPECT_EQ(0, b.last->lastInitFlag);
  blender_->Update();
  EXPECT_EQ(1, g_liveCameras);  // the old camera went in the same update
  EXPECT_FLOAT_EQ(10.0f, blender_->m_pos.x);
  EXPECT_FLOAT_EQ(1.0f, blender_->m_activeCameraList[blender_->m_activeCameraIdx].weight);
}

// A description that makes no live camera stacks, records its blend and
// leaves the view with the live camera there is; popping it shows the one
// beneath again.
TEST_F(CameraBlenderTest, ADescriptionWithoutALiveCameraKeepsThePicture) {
  FixedInfo a({1, 2, 3});
  CameraInfo bare;
  blender_->PushCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->Update();
  blender_->PushCameraInfo(0, &bare, 0.0f, CAMERA_INTERP_LINEAR, false);
  // Slot 1, because a holds slot 0: the description is stacked although no camera came from it.
  EXPECT_EQ(&bare, blender_->m_cameraInfoStack[1].Get());
  EXPECT_FLOAT_EQ(0.0f, blender_->m_requestedBlendTime);
  EXPECT_EQ(CAMERA_INTERP_LINEAR, blender_->m_requestedInterpType);
  blender_->Update();
  EXPECT_TRUE(blender_->IsActiveCameraValid());
  EXPECT_FLOAT_EQ(1.0f, blender_->m_pos.x);
  EXPECT_FLOAT_EQ(3.0f, blender_->m_pos.z);
  blender_->PopCameraInfo(0, &bare, 0.5f, CAMERA_INTERP_RADIAL, false);
  // A pop records its own blend request, replacing the 0 left by the push.
  EXPECT_FLOAT_EQ(0.5f, blender_->m_requestedBlendTime);
  blender_->Update();
  EXPECT_FLOAT_EQ(1.0f, blender_->m_pos.x);
}

// Half of a one-second blend gives x = 5 between 0 and 10, field of view 1.5 between 1 and 2, and
// pitch 0.3 between 0.2 and 0.4. Yaw goes from 3.0 to -3.0: straight through 0 that is 6 radians,
// across pi only about 0.283, so the half-way yaw is 3.0 + 0.1416, about pi.
TEST_F(CameraBlenderTest, ALinearBlendIsHalfWayAfterHalfItsTime) {
  FixedInfo a({0, 0, 0}, {0.2f, 3.0f, 0}, 1.0f);
  FixedInfo b({10, 0, 0}, {0.4f, -3.0f, 0}, 2.0f);
  blender_->PushCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->Update();
  blender_->PushCameraInfo(0, &b, 1.0f, CAMERA_INTERP_LINEAR, false);
  g_ms = 500;
  blender_->Update();
  EXPECT_NEAR(5.0f, blender_->m_pos.x, 1e-4f);
  EXPECT_NEAR(1.5f, blender_->m_fov, 1e-5f);
  EXPECT_NEAR(0.3f, blender_->m_rot.x, 1e-5f);
  // The absolute value is compared because +pi and -pi are the same direction and either sign is a
  // correct result.
  EXPECT_NEAR(3.14159265f, std::fabs(blender_->m_rot.y), 1e-3f);  // across +-pi, not through 0
  g_ms = 1000;
  blender_->Update();
  EXPECT_NEAR(10.0f, blender_->m_pos.x, 1e-4f);
  // Once the blend has run its full time, the outgoing camera is released.
  EXPECT_EQ(1, g_liveCameras);
}

// The pushed description slides in below the top: b lands in slot 0 and a moves up to slot 1.
// Popping a then uncovers b, whose camera is shown by the next update.
TEST_F(CameraBlenderTest, PushingUnderANonInterruptableTopKeepsThePicture) {
  FixedInfo a({1, 0, 0});
  a.m_isNonInterruptable = 1;
  FixedInfo b({2, 0, 0});
  blender_->PushCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->PushCameraInfo(0, &b, 0.0f, CAMERA_INTERP_NONE, false);
  EXPECT_EQ(nullptr, b.last);  // not activated
  EXPECT_EQ(&a, blender_->m_cameraInfoStack[1].Get());
  EXPECT_EQ(&b, blender_->m_cameraInfoStack[0].Get());
  blender_->Update();
  EXPECT_FLOAT_EQ(1.0f, blender_->m_pos.x);
  blender_->PopCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->Update();
  EXPECT_FLOAT_EQ(2.0f, blender_->m_pos.x);
  // This is the index of the top entry, not a count: 0 means that b alone is left.
  EXPECT_EQ(0, blender_->m_cameraInfoStackIdx);
}

TEST_F(CameraBlenderTest, PushesMadeDuringAnUpdateRunAfterItInOrder) {
  FixedInfo a({1, 0, 0});
  FixedInfo b({2, 0, 0});
  FixedInfo c({3, 0, 0});
  a.onUpdate = [&] {
    blender_->PushCameraInfo(0, &b, 0.0f, CAMERA_INTERP_NONE, false);
    blender_->PushCameraInfo(0, &c, 0.0f, CAMERA_INTERP_NONE, false);
    // The running callback is the camera's own copy, so clearing the description's copy does not
    // destroy the lambda while it executes.
    a.onUpdate = nullptr;
  };
  blender_->PushCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->Update();
  EXPECT_FLOAT_EQ(1.0f, blender_->m_pos.x);  // the update itself still shows a
  EXPECT_EQ(2, blender_->m_cameraInfoStackIdx);
  EXPECT_EQ(&c, blender_->m_cameraInfoStack[2].Get());
  blender_->Update();
  EXPECT_FLOAT_EQ(3.0f, blender_->m_pos.x);

  // More than four queued actions: the extras are dropped.
  std::vector<std::unique_ptr<FixedInfo>> many;
  // Their x positions run from 10 to 15, one per description.
  for (int i = 0; i < 6; ++i) many.push_back(std::make_unique<FixedInfo>(ZwV3d{10.0f + i, 0, 0}));
  FixedInfo d({4, 0, 0});
  bool pushed = false;
  d.onUpdate = [&] {
    // Makes the callback push its batch once, even if the camera is updated again.
    if (pushed) return;
    pushed = true;
    for (auto& info : many) blender_->PushCameraInfo(0, info.get(), 0.0f, CAMERA_INTERP_NONE, false);
  };
  blender_->PushCameraInfo(0, &d, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->Update();
  EXPECT_EQ(7, blender_->m_cameraInfoStackIdx);  // a, b, c, d and four of the six
  // The stack held a, b, c and d in slots 0 to 3, so many[0] to many[3] fill slots 4 to 7, while
  // many[4] and many[5] are lost.
  EXPECT_EQ(many[3].get(), blender_->m_cameraInfoStack[7].Get());
}

// Modifier values are added to the camera's pose: y becomes 0 + 2, the field of view 1 + 0.25, and
// with tilt the yaw 0.5 + 0.25. After both pops the plain pose is back, so the offsets do not
// build up in the camera from one update to the next.
TEST_F(CameraBlenderTest, ModifiersOffsetThePose) {
  FixedInfo a({1, 0, 0}, {0, 0.5f, 0}, 1.0f);
  FixedInfo shake({0, 2, 0}, {0, 0, 0}, 0.25f, true);
  blender_->PushCameraInfo(0, &a, 0.0f, CAMERA_INTERP_NONE, false);
  blender_->PushCameraInfo(0, &shake, 0.0f, CAMERA_INTERP_NONE, false);  // goes to the modifiers
  EXPECT_EQ(0, blender_->m_cameraInfoStackIdx);
  blender_->Update();
  EXPECT_FLOAT_EQ(2.0f, blender_->m_pos.y);
  EXPECT_FLOAT_EQ(1.25f, blender_->m_fov);
  EXPECT_FLOAT_EQ(0.5f, blender_->m_rot.y);  // zero rotation leaves it

  FixedInfo tilt({0, 0, 0}, {0, 0.25f, 0}, 0.0f, true);
  blender_->PushCameraModifier(0, &tilt);
  blender_->Update();
  EXPECT_NEAR(0.75f, blender_->m_rot.y, 1e-5f);
  blender_->PopCameraModifier(0, &tilt);
  blender_->PopCameraModifier(0, &shake);
  blender_->Update();
  EXPECT_FLOAT_EQ(0.0f, blender_->m_pos.y);
  EXPECT_NEAR(0.5f, blender_->m_rot.y, 1e-6f);
}

TEST_F(CameraBlenderTest, BlendCurves) {
  struct Case {
    CameraInterpType type;
    float t;
    float f;
  };
  // NONE is already complete at t = 0.2, LINEAR and RADIAL return t itself at 0.3, and
  // TAPERED_RADIAL runs ahead of t, with 0.25 giving 0.375. COS_RADIAL and the two ramps are
  // checked at one end point each.
  for (const Case c : {Case{CAMERA_INTERP_NONE, 0.2f, 1.0f}, Case{CAMERA_INTERP_LINEAR, 0.3f, 0.3f},
                       Case{CAMERA_INTERP_RADIAL, 0.3f, 0.3f}, Case{CAMERA_INTERP_COS, 0.5f, 0.5f},
                       Case{CAMERA_INTERP_COS_RADIAL, 1.0f, 1.0f}, Case{CAMERA_INTERP_RAMP, 1.0f, 1.0f},
                       Case{CAMERA_INTERP_RAMP_WITHOUT_UPDATE, 0.0f, 0.0f},
                       Case{CAMERA_INTERP_TAPERED_RADIAL, 0.25f, 0.375f},
                       Case{CAMERA_INTERP_TAPERED_RADIAL, 0.75f, 0.96875f},
                       Case{CAMERA_INTERP_TAPERED_RADIAL, 0.5f, 0.75f}}) {
    EXPECT_NEAR(c.f, CameraBlender::BlendCurve(c.type, c.t), 1e-6f) << c.type << " " << c.t;
  }
  ZwV3d v;
  // Zero pitch and zero yaw look along negative z.
  CameraBlender::ConvertAnglesToUnitVector(v, 0.0f, 0.0f);
  EXPECT_FLOAT_EQ(-1.0f, v.z);
  float dist = 0;
  float yaw = 0;
  float pitch = 0;
  Camera::ConvertLookPointToYawPitchRoll(ZwV3d{0, 0, 0}, ZwV3d{-5, 0, 0}, &dist, &yaw, &pitch, nullptr);
  EXPECT_FLOAT_EQ(5.0f, dist);
  // Round trip: looking from the origin to (-5, 0, 0) gives angles that must turn back into the
  // unit vector (-1, 0, 0). The conversion above returns yaw before pitch, while this call takes
  // pitch first.
  CameraBlender::ConvertAnglesToUnitVector(v, pitch, yaw);
  EXPECT_NEAR(-1.0f, v.x, 1e-6f);
}

TEST_F(CameraBlenderTest, TheManagerForwardsToTheViewportsBlender) {
  CameraManager manager;
  FixedInfo a({7, 0, 0}, {0, 0, 0}, 0.8f);
  manager.PushCameraInfo(1, &a, 0.0f, CAMERA_INTERP_NONE, false);
  manager.Update();
  EXPECT_TRUE(manager.IsActiveCameraValid(1));
  // Pushing to viewport 1 leaves viewport 0 without a camera, since viewports do not share a
  // stack.
  EXPECT_FALSE(manager.IsActiveCameraValid(0));
  EXPECT_FLOAT_EQ(7.0f, manager.GetActiveCamPos(1).x);
  EXPECT_NEAR(0.8f + 0.286758f, manager.GetActiveCamApproxFovAsIfWidescreen(1), 1e-6f);
  EXPECT_EQ(0u, manager.ViewportIDFromCamera(nullptr));
}

}  // namespace
