#pragma once
// Cameras among fixed boxes: the player world with walls, a chase
// description whose settings are the on-foot framing, and frames of the
// camera at 30 frames per second with the player's controller.
#include <cmath>
#include <memory>

#include "../hud/remote_input_support.h"
#include "../player/player_walls_support.h"
#include "modules/camera/chase_camera.h"

namespace chasetest {

using TULM::Modules::ChaseCamera;
using TULM::Modules::ChaseCameraInfo;
using TULM::Modules::ChaseCameraSettings;
using TULM::Modules::CollisionCamera;
using TULM::Modules::Player;
using CM = TULM::Modules::ControllerManager;
// The remote's d-pad.
constexpr std::uint16_t kLeft = WPAD_BUTTON_LEFT, kRight = WPAD_BUTTON_RIGHT, kUp = WPAD_BUTTON_UP,
                        kDown = WPAD_BUTTON_DOWN;

constexpr float kDt = 1.0f / 30.0f;
constexpr float kDeg = 0.017453292f;

// The on-foot chase framing.
inline void OnFoot(ChaseCameraSettings& s) {
  s.m_lookVelX = 1.5f;
  s.m_lookVelXMax = 3.0f;
  s.m_lookVelY = 0.7f;
  s.m_lookVelYMax = 2.0f;
  s.m_LookVelMaxDelay = 1.0f;
  s.m_controllerSlope = 0.5f;
  s.m_controllerExponent = 5.0f;
  s.m_controllerDeadZone = 0.125f;
  s.m_controllerXRate = s.m_controllerYRate = 0.5f;
  s.m_allowPlayerControl = 1;
  s.m_TargetSlowSpeed = 2.0f;
  s.m_TargetFastSpeed = 5.0f;
  s.m_Height = s.m_HeightInside = 1.25f;
  s.m_NearDist = 3.8f;
  s.m_FarDist = 4.3f;
  s.m_FarDistInside = 3.0f;
  s.m_Pitch = 9.0f;
  s.m_PitchInside = 15.0f;
  s.m_Fov = 50.0f;
  s.m_FovInside = s.m_WideFov = s.m_WideFovInside = 62.5f;
  s.m_DistInRate = 0.001f;
  s.m_DistOutRate = 0.025f;
  s.m_PitchAdjustMax = 45.0f;
  s.m_TurnScale = 0.5f;
  s.m_FollowLowRate = 0.075f;
  s.m_FollowHighRate = 0.225f;
  s.m_FollowIncRateRate = 0.005f;
  s.m_FollowDecRateRate = 0.05f;
  s.m_HeadingLowRate = 0.5f;
  s.m_HeadingHighRate = 0.75f;
  s.m_ManualResetRate = 0.175f;
  s.m_AutoResetRate = 0.01f;
  s.m_CollPitchFractionRate = 0.75f;
  s.m_CollHeightAdjustScale = s.m_CollHeightAdjustScaleInside = 0.25f;
  s.m_CollMaxPitchAdjust = s.m_CollMaxPitchAdjustInside = 10.0f;
  s.m_CollStartFract = 0.1f;
  s.m_CollEndFract = 0.85f;
  s.m_VertVelScale = 0.1f;
  s.m_VertVelDamp = 0.225f;
  s.m_CollHeadingLostCount = 0.3f;
  s.m_CollHeadingAdjustSlowRate = 0.001f;
  s.m_CollHeadingAdjustFastRate = 0.003f;
  s.m_PitchOmega = 7.5f;
  s.m_PitchMin = -32.5f;
  s.m_PitchMax = 32.5f;
  s.m_deadZoneHorizontal = 0.29f;
  s.m_deadZoneVertical = 0.33f;
  s.m_StartUpExtraPitch = s.m_StartUpExtraYaw = s.m_StartUpExtraDist = 0.0f;
  s.m_StartUpExtraDistRate = 0.1f;
}

inline float Dist(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

class ChaseWorld : public playertest::PlayerAmongWalls {
 protected:
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    if (HasFatalFailure()) return;
    CollisionCamera::m_InvertPitchStickInterpretation = true;
    CollisionCamera::m_InvertYawStickInterpretation = true;
    CollisionCamera::m_RestorePitchAngle = true;
    CollisionCamera::m_RestoreYawAngle = false;
    remote = std::make_unique<PadRemote>();
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    player->m_ControllerID = 0;
    OnFoot(info.m_chaseCameraSettings);
    info.m_chaseCameraSettings.m_targetEntity = player;
  }
  void TearDown() override {
    camera.reset();
    remote.reset();
    CollisionCamera::m_InvertPitchStickInterpretation = true;
    CollisionCamera::m_InvertYawStickInterpretation = true;
    CollisionCamera::m_RestorePitchAngle = true;
    CollisionCamera::m_RestoreYawAngle = false;
    PlayerAmongWalls::TearDown();
  }
  // The description's camera, initialised as a first push makes it.
  ChaseCamera& MakeCamera() {
    camera.reset(static_cast<ChaseCamera*>(info.Create()));
    camera->Init(0, 1);
    return *camera;
  }
  // One frame of the player's remote (port 0): these buttons held and the
  // nunchuk's stick, read by the device and controller managers.
  void Input(std::uint16_t buttons, float lx = 0.0f, float ly = 0.0f) {
    remote->stickX = lx;
    remote->stickY = ly;
    remote->Step(buttons);
    controls->Tick();
  }
  // One frame of the camera with that input.
  void Step(std::uint16_t buttons = 0, float lx = 0.0f, float ly = 0.0f) {
    Input(buttons, lx, ly);
    camera->Update(kDt);
  }
  // A wall across the z axis at z, from x0 to x1.
  void WallAcrossZ(float z, float x0 = -5.0f, float x1 = 5.0f, float top = 6.0f) {
    Box(hkVector4(x0, -1.0f, z - 0.1f), hkVector4(x1, top, z + 0.1f), WorldWord());
  }
  // The player's heading seen from the camera: 0 straight behind him.
  float BehindAngle() const {
    const ZwV3d look = camera->m_vLookPos;
    const float yaw = std::atan2(-(camera->m_vDesiredPos.x - look.x), -(camera->m_vDesiredPos.z - look.z));
    return TULM::LimitAngle(camera->m_vLocalAngles.y - yaw);
  }

  // The remote with its nunchuk stick.
  struct PadRemote : hudtest::HeldRemote {
    PadRemote() : HeldRemote(true) {}
    void Apply(s32 chan, s64 time, console::host::RemoteInput* in) override {
      HeldRemote::Apply(chan, time, in);
      if (chan == 0) {
        in->stickX = stickX;
        in->stickY = stickY;
      }
    }
    float stickX = 0.0f;
    float stickY = 0.0f;
  };

  std::unique_ptr<PadRemote> remote;
  Player* player = nullptr;
  ChaseCameraInfo info;
  std::unique_ptr<ChaseCamera> camera;
};

}  // namespace chasetest
