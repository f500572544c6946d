#pragma once
// The chase camera's description: its settings record (with the driving
// preset) and the placed or code-made info that makes the chase camera.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/collision_camera_settings.h"

namespace TULM::Modules {

struct ChaseCameraSettings : CollisionCameraSettings {
  // Command ids of the ChaseCameraInfo section that do not write a member.
  static constexpr std::uint32_t kCmdTarget = 0;
  static constexpr std::uint32_t kCmdRestorePitchAngle = 48;
  static constexpr std::uint32_t kCmdRestoreYawAngle = 49;
  static constexpr std::uint32_t kCmdFirstBlock = 63;
  static constexpr std::uint32_t kCmdLastBlock = 72;

  ChaseCameraSettings();
  // The driving framing over the current values (the driving camera's preset).
  void InitForDriving();

  SafePtr<Framework::Entity> m_targetEntity;
  int m_allowPlayerControl = 1;
  float m_TargetSlowSpeed = 2.0f;
  float m_TargetFastSpeed = 5.0f;
  float m_Height = 1.25f;
  float m_HeightInside = 1.25f;
  float m_NearDist = 3.8f;
  float m_FarDist = 4.3f;
  float m_FarDistInside = 3.0f;
  float m_Pitch = 9.0f;
  float m_PitchInside = 15.0f;
  float m_Fov = 50.0f;
  float m_FovInside = 62.5f;
  float m_DistInRate = 0.001f;
  float m_DistOutRate = 0.025f;
  float m_WideFov = 62.5f;
  float m_WideFovInside = 62.5f;
  float m_PitchAdjustMax = 45.0f;
  float m_PitchAdjustMaxWhenMovingTowardCamera = 10.0f;
  float m_TurnScale = 0.5f;
  float m_FollowLowRate = 0.075f;
  float m_FollowHighRate = 0.225f;
  float m_FollowIncRateRate = 0.005f;
  float m_FollowDecRateRate = 0.05f;
  float m_HeadingLowRate = 0.5f;
  float m_HeadingHighRate = 0.75f;
  float m_ManualResetRate = 0.175f;
  float m_AutoResetCountTime = 0.5f;
  float m_AutoResetRate = 0.01f;
  float m_AutoResetAngThreshold = 135.0f;
  float m_AutoResetCollThreshold = 0.1f;
  float m_CollPitchFractionRate = 0.75f;
  float m_CollHeightAdjustScale = 0.25f;
  float m_CollHeightAdjustScaleInside = 0.25f;
  float m_CollMaxPitchAdjust = 10.0f;
  float m_CollMaxPitchAdjustInside = 10.0f;
  float m_CollStartFract = 0.1f;
  float m_CollEndFract = 0.85f;
  float m_VertVelScale = 0.1f;
  float m_VertVelDamp = 0.225f;
  float m_CollHeadingLostCount = 0.3f;
  float m_CollHeadingAdjustSlowRate = 0.001f;
  float m_CollHeadingAdjustFastRate = 0.003f;
  float m_CollStopDistSqr = 1.4863f;
  int m_GlobalBoolChaseCamAutoResetEnabled = 0;
  float m_GlobalFloatChaseCamRightStickDelay = 1.0f;
  float m_Size = 0.0f;
  float m_PitchOmega = 7.5f;
  float m_YawOmega = 5.0f;
  float m_PitchMin = -32.5f;
  float m_PitchMax = 32.5f;
  float m_DrivingPresetNear_Height = 0.0f;
  float m_DrivingPresetNear_NearDist = 0.0f;
  float m_DrivingPresetNear_FarDist = 0.0f;
  float m_DrivingPresetNear_Pitch = 0.0f;
  float m_DrivingPresetFar_Height = 0.0f;
  float m_DrivingPresetFar_NearDist = 0.0f;
  float m_DrivingPresetFar_FarDist = 0.0f;
  float m_DrivingPresetFar_Pitch = 0.0f;
  float m_YawMax = 60.0f;
  float m_deadZoneHorizontal = 0.29f;
  float m_deadZoneVertical = 0.33f;
  float m_StartUpExtraPitch = 0.0f;
  float m_StartUpExtraYaw = 0.0f;
  float m_StartUpExtraDist = 0.0f;
  float m_StartUpExtraDistRate = 0.1f;
};

class ChaseCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0x057B9741;  // "ChaseCameraInfo"

  // Made by code: freed by the blender when popped.
  ChaseCameraInfo();
  explicit ChaseCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // With no live target, looks m_targetGUID up again (step 2 of Create).
  void ResolveTarget();
  // A chase camera with a copy of the settings.
  Framework::Camera* Create() override;

  Common::guid128_t m_targetGUID{0, 0, 0, 0};
  ChaseCameraSettings m_chaseCameraSettings;
};

}  // namespace TULM::Modules
