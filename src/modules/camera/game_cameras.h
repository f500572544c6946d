#pragma once
// The game cameras' descriptions as the player uses them: settings records
// as plain values (with the driving and rail-shooter presets) and camera
// infos that can be pushed on a viewport's stack; an info made by code is
// freed when it is popped. The cameras' motion comes with the game cameras.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class Player;

// The stick and look-velocity block of the cameras that read the controller.
struct CollisionCameraSettings {
  float m_lookVelX = 1.0f;
  float m_lookVelXMax = 3.0f;
  float m_lookVelY = 0.5f;
  float m_lookVelYMax = 2.0f;
  float m_LookVelMaxDelay = 1.0f;
  float m_controllerSlope = 0.5f;
  float m_controllerExponent = 5.0f;
  float m_controllerDeadZone = 0.125f;
  float m_controllerXRate = 0.5f;
  float m_controllerYRate = 0.5f;
};

struct ChaseCameraSettings : CollisionCameraSettings {
  // The driving framing.
  ChaseCameraSettings() { InitForDriving(); }
  void InitForDriving() {
    m_lookVelX = m_lookVelY = 1.0f;
    m_lookVelXMax = m_lookVelYMax = 3.0f;
    m_controllerSlope = m_controllerXRate = m_controllerYRate = 0.5f;
    m_allowPlayerControl = 1;
    m_TargetSlowSpeed = 5.0f;
    m_TargetFastSpeed = 22.5f;
    m_Height = m_HeightInside = 1.3f;
    m_NearDist = 8.5f;
    m_FarDist = m_FarDistInside = 9.5f;
    m_Pitch = m_PitchInside = 10.0f;
    m_Fov = m_FovInside = m_WideFov = m_WideFovInside = 65.0f;
    m_DistInRate = m_DistOutRate = 0.075f;
    m_PitchAdjustMax = 45.0f;
    m_PitchAdjustMaxWhenMovingTowardCamera = 10.0f;
    m_TurnScale = 0.475f;
    m_FollowLowRate = m_FollowHighRate = 1.0f;
    m_FollowIncRateRate = 0.005f;
    m_FollowDecRateRate = 0.05f;
    m_HeadingLowRate = 0.25f;
    m_HeadingHighRate = 0.5f;
    m_ManualResetRate = 0.175f;
    m_AutoResetCountTime = 0.5f;
    m_AutoResetRate = 0.01f;
    m_AutoResetAngThreshold = 135.0f;
    m_AutoResetCollThreshold = 0.1f;
    m_CollPitchFractionRate = 1.0f;
    m_CollHeightAdjustScale = m_CollHeightAdjustScaleInside = 0.1f;
    m_CollMaxPitchAdjust = m_CollMaxPitchAdjustInside = 7.5f;
    m_CollStartFract = 0.1f;
    m_CollEndFract = 0.75f;
    m_VertVelScale = 0.025f;
    m_VertVelDamp = 0.2f;
    m_CollHeadingLostCount = 0.25f;
    m_CollHeadingAdjustSlowRate = 0.0005f;
    m_CollHeadingAdjustFastRate = 0.002f;
    m_CollStopDistSqr = 1.486327f;
    m_GlobalBoolChaseCamAutoResetEnabled = 0;
    m_GlobalFloatChaseCamRightStickDelay = 1.0f;
    m_PitchOmega = m_YawOmega = 5.0f;
    m_PitchMin = -20.0f;
    m_PitchMax = 40.0f;
    m_DrivingPresetNear_Height = 1.5f;
    m_DrivingPresetNear_NearDist = 4.0f;
    m_DrivingPresetNear_FarDist = 5.5f;
    m_DrivingPresetNear_Pitch = 7.0f;
    m_DrivingPresetFar_Height = 1.6f;
    m_DrivingPresetFar_NearDist = 9.5f;
    m_DrivingPresetFar_FarDist = 10.5f;
    m_DrivingPresetFar_Pitch = 12.0f;
    m_YawMax = 60.0f;
    m_StartUpExtraPitch = m_StartUpExtraYaw = m_StartUpExtraDist = 0.0f;
    m_StartUpExtraDistRate = 0.1f;
  }

  int m_allowPlayerControl;
  float m_TargetSlowSpeed, m_TargetFastSpeed;
  float m_Height, m_HeightInside, m_NearDist, m_FarDist, m_FarDistInside;
  float m_Pitch, m_PitchInside, m_Fov, m_FovInside, m_DistInRate, m_DistOutRate, m_WideFov, m_WideFovInside;
  float m_PitchAdjustMax, m_PitchAdjustMaxWhenMovingTowardCamera, m_TurnScale;
  float m_FollowLowRate, m_FollowHighRate, m_FollowIncRateRate, m_FollowDecRateRate;
  float m_HeadingLowRate, m_HeadingHighRate, m_ManualResetRate, m_AutoResetCountTime, m_AutoResetRate;
  float m_AutoResetAngThreshold, m_AutoResetCollThreshold, m_CollPitchFractionRate;
  float m_CollHeightAdjustScale, m_CollHeightAdjustScaleInside, m_CollMaxPitchAdjust, m_CollMaxPitchAdjustInside;
  float m_CollStartFract, m_CollEndFract, m_VertVelScale, m_VertVelDamp;
  float m_CollHeadingLostCount, m_CollHeadingAdjustSlowRate, m_CollHeadingAdjustFastRate, m_CollStopDistSqr;
  int m_GlobalBoolChaseCamAutoResetEnabled;
  float m_GlobalFloatChaseCamRightStickDelay, m_PitchOmega, m_YawOmega, m_PitchMin, m_PitchMax;
  float m_DrivingPresetNear_Height, m_DrivingPresetNear_NearDist, m_DrivingPresetNear_FarDist,
      m_DrivingPresetNear_Pitch;
  float m_DrivingPresetFar_Height, m_DrivingPresetFar_NearDist, m_DrivingPresetFar_FarDist, m_DrivingPresetFar_Pitch;
  float m_YawMax, m_StartUpExtraPitch, m_StartUpExtraYaw, m_StartUpExtraDist, m_StartUpExtraDistRate;
  // Fields the driving preset leaves as constructed.
  float m_Size = 0.0f;
  float m_deadZoneHorizontal = 0.0f, m_deadZoneVertical = 0.0f;
  SafePtr<Framework::Entity> m_targetEntity;
};

struct TargetingCameraSettings {
  // The rail-shooter values over the defaults.
  void InitForRailShooter() {
    m_GunOffset = -1.5f;
    m_GunDist = 0.0f;
    m_GunHeight = 1.95f;
    m_GunABScale = m_GunFollowRate = m_GunLookRate = 0.5f;
    m_CombatRegDistance = m_CombatMedDistance = m_CombatLowDistance = 2.75f;
    m_CombatRegOffsetLeft = m_CombatRegOffsetRight = m_CombatMedOffset = m_CombatLowOffset = 0.0f;
    m_CombatRegNearRadiusMin = m_CombatMedNearRadiusMin = m_CombatLowNearRadiusMin = 0.01f;
    m_CombatRegGunNearRadiusMax = m_CombatMedGunNearRadiusMax = m_CombatLowGunNearRadiusMax = 0.02f;
    m_CombatRegNearRadiusMax = m_CombatMedNearRadiusMax = m_CombatLowNearRadiusMax = 0.03f;
  }

  float m_GunOffset = 0.0f, m_GunDist = 0.0f, m_GunHeight = 0.0f;
  float m_GunABScale = 0.0f, m_GunFollowRate = 0.0f, m_GunLookRate = 0.0f;
  float m_CombatRegDistance = 0.0f, m_CombatMedDistance = 0.0f, m_CombatLowDistance = 0.0f;
  float m_CombatRegOffsetLeft = 0.0f, m_CombatRegOffsetRight = 0.0f, m_CombatMedOffset = 0.0f,
        m_CombatLowOffset = 0.0f;
  float m_CombatRegNearRadiusMin = 0.0f, m_CombatMedNearRadiusMin = 0.0f, m_CombatLowNearRadiusMin = 0.0f;
  float m_CombatRegGunNearRadiusMax = 0.0f, m_CombatMedGunNearRadiusMax = 0.0f, m_CombatLowGunNearRadiusMax = 0.0f;
  float m_CombatRegNearRadiusMax = 0.0f, m_CombatMedNearRadiusMax = 0.0f, m_CombatLowNearRadiusMax = 0.0f;
  SafePtr<Framework::Entity> m_targetEntity;
  SafePtr<Framework::Entity> m_aimTargetEntity;
};

struct RailShootingCameraSettings {
  // Prepares the settings for the player's free aim; `stomp` when no placed
  // camera gave them. The free-aim framing comes with the game cameras.
  void InitForFreeAim(Player* player, bool stomp) {
    m_pPlayer = player;
    m_stomped = stomp;
  }

  Player* m_pPlayer = nullptr;
  bool m_stomped = false;
};

struct WallCoverCameraSettings {
  SafePtr<Framework::Entity> m_targetEntity;
  ZwV3d m_wallNormal{0.0f, 0.0f, 0.0f};
  int m_previousWallCoverCamera = 0;
};

// A camera info with its settings record; made by code, it is freed when
// popped.
template <typename Settings, std::uint32_t ClassId>
class GameCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = ClassId;

  GameCameraInfo() { m_freeOnPop = 1; }
  explicit GameCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}
  // The class factory function (a placed info; its settings keep their
  // defaults until the game cameras read them).
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new GameCameraInfo(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CameraInfo::QueryInterface(interfaceId, out);
  }

  Settings m_settings;
};

class ChaseCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChaseCameraInfo");

  ChaseCameraInfo() { m_freeOnPop = 1; }
  explicit ChaseCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ChaseCameraInfo(packet); }
  // A chase camera with a copy of the settings.
  Framework::Camera* Create() override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CameraInfo::QueryInterface(interfaceId, out);
  }

  ChaseCameraSettings m_chaseCameraSettings;
};

class TargetingCameraInfo : public GameCameraInfo<TargetingCameraSettings, Common::HashString_SDBM("TargetingCameraInfo")> {
 public:
  using GameCameraInfo::GameCameraInfo;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) {
    return new TargetingCameraInfo(packet);
  }
  void SetTargetingCameraSettings(const TargetingCameraSettings& settings) { m_settings = settings; }
  // Set by the targeting camera when its target fell over a ledge.
  static inline bool m_WasFallingOverLedge = false;
  static bool GetWasFallingOverLedge() { return m_WasFallingOverLedge; }
};

using RailShootingCameraInfo =
    GameCameraInfo<RailShootingCameraSettings, Common::HashString_SDBM("RailShootingCameraInfo")>;

class WallCoverCameraInfo : public GameCameraInfo<WallCoverCameraSettings, Common::HashString_SDBM("WallCoverCameraInfo")> {
 public:
  using GameCameraInfo::GameCameraInfo;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) {
    return new WallCoverCameraInfo(packet);
  }
  Common::guid128_t m_targetGUID{0, 0, 0, 0};
};

struct F2FCameraSettings {
  SafePtr<Framework::Entity> m_baseEntity;
  SafePtr<Framework::Entity> m_targetEntity;
  std::uint32_t m_camFlags = 0;
};
using F2FCameraInfo = GameCameraInfo<F2FCameraSettings, Common::HashString_SDBM("F2FCameraInfo")>;

class TargetingCamera {
 public:
  // The blend into a targeting camera from the viewport's camera.
  static float CalcBlendTime(unsigned int viewport, TargetingCameraSettings& settings) {
    (void)viewport;
    (void)settings;
    return 0.5f;
  }
};

}  // namespace TULM::Modules

#include "modules/camera/collision_camera.h"
