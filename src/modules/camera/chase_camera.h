#pragma once
// The camera that follows the player on foot and in vehicles: a look point
// above the target, a lazy heading that keeps where the camera is rather
// than swinging behind, a pitch that answers slopes, crouching, the camera
// buttons and walls, a distance that grows with speed, and sight of the
// target kept round corners. In a vehicle: framing presets, a rear view and
// speed effects.
#include <cstdint>

#include "modules/camera/chase_camera_info.h"
#include "modules/camera/collision_camera.h"

namespace TULM::Vehicles {
class BaseVehicle;
}

namespace TULM::Modules {

class Player;
class Sentient;

// Whether the entity answers the vehicle interface.
bool IsTargetAVehicle(Framework::Entity* entity);

class ChaseCamera : public CollisionCamera {
 public:
  static constexpr float kSphereSize = 0.105f;
  // Player flag 26 (word 0, 0x04000000): the rear view is showing.
  static constexpr int kPlayerFlagRearView = 26;

  explicit ChaseCamera(Framework::CameraInfo* description);

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;
  void HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, Framework::CameraInterpType interp,
                       float weight) override;

  void SetChaseCameraSettings(const ChaseCameraSettings& settings) { m_chaseCameraSettings = settings; }

  // Settings lookups (in a vehicle the three driving presets blend).
  ZwV3d CalcLookPos() const;
  float GetSettingsHeight() const;
  float GetSettingsPitch() const;  // degrees
  float GetSettingsNearDist() const;
  float GetSettingsFarDist() const;
  static float GetCrouchLevel(Framework::Entity* entity);
  float InterpolateInsideOutParam(float inside, float outside) const;
  float GetZoom() const;
  // Follow direction (horizontal, from the look point toward the camera).
  ZwV3d CalcFollowDir(const ZwV3d& prevLook);
  ZwV3d CalcLazyFollowDir(const ZwV3d& look, const ZwV3d& desired, const ZwV3d& prevLook);
  ZwV3d CalcSnappyFollowDir() const;
  ZwV3d InterpolateDirections(const ZwV3d& lazy, const ZwV3d& snappy, float factor) const;
  float GetSnapFactor(const ZwV3d& look, const ZwV3d& desired);
  float GetDeadZoneAngle();
  float CalcVelRelativeRate(bool manualReset) const;
  float CalcChaseDist(float velRel, float speed, float effect);
  float CalcAccelOffset(float nearDist, float farDist);
  float GetRearBumperDist() const;
  void UpdateDrivingPresetLevel(bool presetPressed, float dt);
  void AddSpeedEffects(float speed, float effect, float shake);
  ZwV3d GetGroundNormal() const;
  float CalcSlopePitchOmega(float slope, float camY) const;
  static void CalcSlopeDistAndRateModifiers(float s, float& distMod, float& inMod, float& outMod);
  void LagPitchFraction(float f, float& fraction) const;
  void PreparePitchCollision(bool& groundHit);
  void CalculatePitchCollisionCorrection(const ZwV3d& look, const ZwV3d& desiredPos, const ZwV3d& desiredAngles,
                                         float f, bool groundHit, ZwV3d& outPos, ZwV3d& outAngles,
                                         float& outFov) const;
  void ProcPitchColl();
  void ProcHeadingColl(float dt);
  void CalcLocalAngles();
  void SetToCurrentPosition(unsigned int viewport);
  void InitCurrentPosition(unsigned int viewport);
  void BootstrapPitchFraction(unsigned int viewport);
  // The rear view's input of one frame (held or not), as Update reads it.
  void UpdateReverseView(bool held);
  // The output distance: in at once, out at no more than 2 d per second.
  void FilterOutputDistance();

  // The vehicle the camera follows, or null on foot.
  Vehicles::BaseVehicle* TargetVehicle() const;
  // The target's yaw (its facing).
  float TargetYaw() const { return m_vLocalAngles.y; }

  ChaseCameraSettings m_chaseCameraSettings;
  ZwV3d m_vDesiredAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_vDesiredPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vLookPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_vPos{0.0f, 0.0f, 0.0f};
  float m_fFov = 0.0f;
  float m_fVisHeading = 0.0f;
  ZwV3d m_vVisPos{0.0f, 0.0f, 0.0f};
  float m_PrevPitch = 0.0f;
  float m_PrevPitchDot = 0.0f;
  float m_PrevYaw = 0.0f;
  float m_PrevYawDot = 0.0f;
  float m_fVertVel = 0.0f;
  float m_fResetDiff = 0.0f;
  std::uint8_t m_bManualReset = 0;
  float m_fAutoResetCount = 0.0f;
  std::uint8_t m_bAutoReset = 0;
  float m_fLookHeadingVel = 0.0f;
  float m_fLookPitchVel = 0.0f;
  float m_fPitchAdjust = 0.0f;
  ZwV3d m_vSlopeNormal{0.0f, 0.0f, 0.0f};
  float m_fYawAdjust = 0.0f;
  float m_fPitchFraction = 0.0f;
  ZwV3d m_vLocalAngles{0.0f, 0.0f, 0.0f};
  float m_fFollowRate = 0.0f;
  float m_fHeadingRate = 0.0f;
  float m_fChaseDist = 0.0f;
  float m_FilteredDist = 0.0f;
  float m_fLOSTime = 0.0f;
  std::uint8_t m_bDrivingCamera = 0;
  std::int32_t m_iReverseViewButtonPressedCount = 0;
  float m_fSnapFactor = 0.0f;
  float m_fDeadZoneAngle = 0.0f;
  SafePtr<Player> m_pPlayer;
  float m_dt = 0.0f;
  float m_blendDt = 0.0f;
  float m_fBlendPitchFraction = 0.0f;
  std::int32_t m_iDrivingPreset = 1;
  float m_fDrivingPresetLevel = 1.0f;
  float m_PrevDist = 0.0f;
  float m_PrevDistDot = 0.0f;
  float m_PrevVel = 0.0f;
  float m_StartUpExtraDist = 0.0f;
  float m_VelocityTimer = 0.0f;

 private:
  // A value of the three driving levels (near at 0, normal at 1, far at 2).
  float PresetBlend(float nearValue, float normalValue, float farValue) const;
  // k = (speed - slow) / (fast - slow) clamped to 0..1; equal speeds give a
  // step at the slow speed (reported).
  float SpeedFraction(float speed) const;
  float m_speed = 0.0f;
  // The target's forward axis the local angles were last read from.
  ZwV3d m_vLocalAnglesAxis{0.0f, 0.0f, 0.0f};
  bool m_bLocalAnglesRead = false;
};

}  // namespace TULM::Modules
