#pragma once
// The targeting camera's description and settings (lock-on, melee, gun and
// ledge framings) and the camera it makes.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/collision_camera.h"

namespace TULM::Modules {

struct TargetingCameraSettings {
  static constexpr std::uint32_t kCmdResetAngularVelocity = 11;
  static constexpr std::uint32_t kNumCommands = 84;
  // The least reset angular velocity a packet may give (2^-23).
  static constexpr float kMinResetAngularVelocity = 1.1920929e-07f;

  // The rail-shooter framing over the current values.
  void InitForRailShooter();
  // Stores a packet value under its command id (0 to 83) with its clamp;
  // false for an id that names no member.
  bool SetFromAttribute(std::uint32_t commandId, float value);

  SafePtr<Framework::Entity> m_targetEntity;
  SafePtr<Framework::Entity> m_aimTargetEntity;
  float m_Size = 0.105f;
  float m_ABMinDist = 0.1f;
  float m_Pitch = 11.0f;
  float m_MaxPitch = 25.0f;
  float m_PitchAdjustMax = 25.0f;
  float m_HeadingAdjustMax = 45.0f;
  float m_VertVelScale = 0.025f;
  float m_VertVelScaleMultiplayer = 0.1f;
  float m_VertVelDamp = 0.2f;
  float m_WideFovOffset = 12.5f;
  float m_CollMaxPitchAdjust = 0.0f;
  float m_GrabWideFovOffset = 12.5f;
  float m_GrabMaxHeightAdjust = 1.0f;
  float m_GrabCollMaxPitchAdjust = -70.0f;
  float m_GrabFollowRate = 0.05f;
  float m_ResetAngularVelocity = 2.0f;
  float m_GunMaxHeightAdjust = 0.95f;
  float m_GunOffset = 0.75f;
  float m_GunDist = 3.0f;
  float m_GunHeight = 1.1f;
  float m_GunABScale = 0.5f;
  float m_GunFov = 37.5f;
  float m_GunFollowRate = 0.5f;
  float m_GunLookRate = 0.5f;
  float m_MaxHeightAdjust = 0.95f;
  float m_Offset = 1.0f;
  float m_Dist = 3.925f;
  float m_Height = 1.2f;
  float m_ABScale = 0.01f;
  float m_Fov = 50.0f;
  float m_FollowRate = 0.5f;
  float m_LookRate = 0.5f;
  float m_CombatRegDistance = 3.75f;
  float m_CombatRegOffsetLeft = -1.25f;
  float m_CombatRegOffsetRight = 1.0f;
  float m_CombatRegHeight = 1.0f;
  float m_CombatRegABScale = 0.5f;
  float m_CombatRegPitch = 15.0f;
  float m_CombatRegFov = 50.0f;
  float m_CombatRegNearRadiusMin = 1.0f;
  float m_CombatRegGunNearRadiusMax = 20.0f;
  float m_CombatRegNearRadiusMax = 5.0f;
  float m_CombatMedDistance = 3.25f;
  float m_CombatMedOffset = 2.0f;
  float m_CombatMedHeight = 1.0f;
  float m_CombatMedABScale = 0.5f;
  float m_CombatMedPitch = 20.0f;
  float m_CombatMedFov = 50.0f;
  float m_CombatMedNearRadiusMin = 1.0f;
  float m_CombatMedGunNearRadiusMax = 10.0f;
  float m_CombatMedNearRadiusMax = 5.0f;
  float m_CombatLowDistance = 3.25f;
  float m_CombatLowOffset = 2.0f;
  float m_CombatLowHeight = 0.9f;
  float m_CombatLowABScale = 0.1f;
  float m_CombatLowPitch = 22.5f;
  float m_CombatLowFov = 50.0f;
  float m_CombatLowNearRadiusMin = 1.0f;
  float m_CombatLowGunNearRadiusMax = 10.0f;
  float m_CombatLowNearRadiusMax = 5.0f;
  float m_LedgeStranglingDistance = 3.5f;
  float m_LedgeStranglingOffset = 0.0f;
  float m_LedgeStranglingHeight = 1.0f;
  float m_LedgeStranglingABScale = 0.5f;
  float m_LedgeStranglingPitch = 20.0f;
  float m_LedgeStranglingFov = 45.0f;
  float m_LedgeFallingDistance = 4.0f;
  float m_LedgeFallingOffset = 0.75f;
  float m_LedgeFallingHeight = 1.0f;
  float m_LedgeFallingABScale = 0.5f;
  float m_LedgeFallingPitch = 45.0f;
  float m_LedgeFallingFov = 55.0f;
  float m_WallCoverDistance = 2.75f;
  float m_WallCoverOffset = 1.0f;
  float m_WallCoverHeight = 0.45f;
  float m_WallCoverABScale = 0.25f;
  float m_WallCoverPitch = 27.5f;
  float m_WallCoverFov = 55.0f;
  float m_WallCoverFarDistance = 4.0f;
  float m_WallCoverFarOffset = 1.0f;
  float m_WallCoverFarHeight = 0.35f;
  float m_WallCoverFarABScale = 0.5f;
  float m_WallCoverFarPitch = 20.0f;
  float m_WallCoverFarFov = 37.5f;
};

class TargetingCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0xA1DA5924;  // "TargetingCameraInfo"

  TargetingCameraInfo();
  explicit TargetingCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::Camera* Create() override;
  void SetTargetingCameraSettings(const TargetingCameraSettings& settings) { m_targetingCameraSettings = settings; }

  // Set by the targeting camera when its target fell over a ledge.
  static inline bool m_WasFallingOverLedge = false;
  static bool GetWasFallingOverLedge() { return m_WasFallingOverLedge; }

  Common::guid128_t m_targetGUID{0, 0, 0, 0};  // never read
  TargetingCameraSettings m_targetingCameraSettings;
};

class Sentient;

// The recovery rate of the free fraction behind the look point, the per-frame
// smoothing of the gun and paired weights, the ledge-strangling near radii and
// how long the ledge-falling framing is held.
inline constexpr float TARGET_CAM_COLL_PITCH_FRACTION_RATE = 0.15f;
inline constexpr float g_HasDrawnGunRate = 0.1f;
inline constexpr float g_fPairednessRate = 0.1f;
inline constexpr float TARGETING_CAM_NEAR_RADIUS_MIN_DEFAULT = 100.0f;
inline constexpr float TARGETING_CAM_NEAR_RADIUS_MAX_DEFAULT = 99.0f;
inline constexpr float TARGETING_MAX_FALLING_OVER_LEDGE_TIME = 2.0f;

// The lock-on camera: behind the player, to one side, looking toward a point
// between the player and the aim target; a closer combat framing blends in as
// the aim target comes near; a blocked way back raises, tilts and widens it.
// Angles are degrees inside, radians in the outputs.
class TargetingCamera : public CollisionCamera {
 public:
  static constexpr float kSphereSize = 0.105f;
  // Behaviour flags read: wall cover, left side in cover, strangling over a
  // ledge, falling (aim target), the first player's blend-collision switch,
  // gun out.
  static constexpr int kFlagWallCover = 16;
  static constexpr int kFlagNoBlendCollision = 17;
  static constexpr int kFlagCoverLeft = 20;
  static constexpr int kFlagLedgeStrangling = 22;
  static constexpr int kFlagFallingA = 32;
  static constexpr int kFlagFallingB = 33;
  static constexpr int kFlagWeaponDrawn = 9;
  static constexpr std::uint8_t kGunCategory = 1;

  explicit TargetingCamera(TargetingCameraInfo& info);
  void SetTargetingCameraSettings(const TargetingCameraSettings& settings) { m_targetingCameraSettings = settings; }
  // The blend into a targeting camera from the viewport's camera.
  static float CalcBlendTime(unsigned int viewport, TargetingCameraSettings& settings);

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;
  void HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, Framework::CameraInterpType interp,
                       float weight) override;

  static float GetPitchFromVector(const ZwV3d& v);
  static void CalcSideVector(ZwV3d& out, const ZwV3d& a, const ZwV3d& b);
  void CalcLookPos(ZwV3d& out, const TargetingCameraSettings& settings, float gun) const;
  void UpdateLookPos(float dt);
  void CalcTargetPos(ZwV3d& out, const TargetingCameraSettings& settings, float gun) const;
  void CalcMidPos(ZwV3d& out, const ZwV3d& target, const ZwV3d& look, const TargetingCameraSettings& settings,
                  float gun) const;
  void CalcInitValues();
  void CalcCombatOffsets(ZwV3d& pos, ZwV3d& dir, ZwV3d& mid, const ZwV3d& prevPos, float& fov, float& followRate,
                         const TargetingCameraSettings& settings, float gun, bool lookingLeft, bool& fallingFlag,
                         float& timer, float dt);
  void ProcPitchColl(ZwV3d& out);
  // 0 standing (also: no character or no pelvis), 1 kneeling, 3 lying.
  static int GetPostureFromBones(Framework::Entity* entity);
  static bool HasDrawnGun(Framework::Entity* entity);
  float InPairedAnim() const;

  // The framing values without the combat framing, by cover and gun weight.
  float BaseHeight() const;
  float BaseABScale() const;
  float BaseDistance() const;
  float BaseOffset() const;
  float BaseFov() const;
  float BasePitch() const;
  bool InCover() const;

  TargetingCameraSettings m_targetingCameraSettings;
  std::uint32_t m_playerID = 0;
  ZwV3d m_vDesiredAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_vDesiredPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vLookPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_vPos{0.0f, 0.0f, 0.0f};
  float m_fFov = 0.0f;
  float m_fFovOffset = 0.0f;
  float m_fCollPitchAdjust = 0.0f;
  ZwV3d m_vTargetPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_vMidPos{0.0f, 0.0f, 0.0f};
  float m_fVertVel = 0.0f;
  std::uint8_t m_bLookingOverLeftShoulder = 0;
  float m_fPitchFraction = 0.0f;
  std::uint8_t m_bUseRightStick = 0;
  float m_fLookPitchVel = 0.0f;
  float m_fLookHeadingVel = 0.0f;
  float m_fPitchAdjust = 0.0f;
  float m_fHeadingAdjust = 0.0f;
  std::uint8_t m_bManualReset = 0;
  float m_fPitchAdjustMax = 0.0f;
  float m_fHeadingAdjustMax = 0.0f;
  float m_fVarCollPitchFractionRate = 0.0f;
  float m_fHasDrawnGun = 0.0f;
  float m_fFallingOverLedgeTimer = 0.0f;
  float m_fCombatFollowRate = 0.0f;
  float m_fBlend = 0.0f;
  float m_fExtraCollHeightAdjust = 0.0f;
  float m_fExtraCollPitchAdjust = 0.0f;
  float m_fPairedness = 0.0f;
  Sentient* m_pPlayerSentient = nullptr;

 private:
  Framework::Entity* Target() const { return m_targetingCameraSettings.m_targetEntity.Get(); }
  Framework::Entity* AimTarget() const { return m_targetingCameraSettings.m_aimTargetEntity.Get(); }
};

}  // namespace TULM::Modules
