#pragma once
// The wall-cover camera's description and settings and the camera it makes.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/collision_camera_settings.h"
#include "modules/camera/collision_camera.h"

namespace TULM::Modules {

struct WallCoverCameraSettings {
  static constexpr std::uint32_t kCmdTarget = 0;
  static constexpr std::uint32_t kCmdPeekYawLimit = 14;
  static constexpr std::uint32_t kCmdFirstFreeAimBlock = 29;
  static constexpr std::uint32_t kCmdLastFreeAimBlock = 38;

  // Stores a packet float under its command id (1 to 38) with its rule;
  // false for an id that names no float member.
  bool SetFromAttribute(std::uint32_t commandId, float value);

  SafePtr<Framework::Entity> m_targetEntity;
  int m_left = 0;  // the cover faces left
  ZwV3d m_wallNormal{0.0f, 0.0f, 0.0f};
  int m_previousWallCoverCamera = 0;
  float m_LookVel = 3.0f;
  float m_MaxPitchAdjust = 60.0f;
  float m_MaxHeadingAdjust = 60.0f;
  float m_MinDist = 2.80035f;
  float m_MaxDist = 4.4958f;
  float m_Offset = 0.762f;
  float m_Height = 1.20015f;
  float m_SwitchRate = 0.15f;
  float m_Pitch = 9.0f;
  float m_Fov = 55.0f;
  float m_MinFollowRate = 0.05f;
  float m_MaxFollowRate = 0.2f;
  float m_LookRate = 0.2f;
  float m_PeekYawLimit = 10.0f;
  float m_PitchMax = 60.0f;
  float m_PitchOmega = 5.0f;
  float m_YawMax = 60.0f;
  float m_YawOmega = 5.0f;
  float m_freeAimPitch = 0.0f;
  float m_freeAimHeight = 1.7f;
  float m_freeAimInsideFov = 55.0f;
  float m_freeAimOutsideFov = 50.0f;
  float m_freeAimRolledOutLen = 1.5f;
  float m_freeAimOffsetRight = -0.35f;
  float m_freeAimOffsetLeft = 0.5f;
  float m_freeAimPosInterpRate = 0.9f;
  float m_freeAimAngleInterpRate = 0.9f;
  float m_freeAimBlendRate = 0.2f;
  CollisionCameraSettings m_freeAimCollisionCamSettings = CollisionCameraSettings::WallCoverFreeAimDefaults();
};

class WallCoverCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0x9D5C7200;  // "WallCoverCameraInfo"

  WallCoverCameraInfo();
  explicit WallCoverCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::Camera* Create() override;
  // With no live target: the player m_targetGUID names, else the first player.
  void ResolveTarget();

  Common::guid128_t m_targetGUID{0, 0, 0, 0};
  WallCoverCameraSettings m_settings;
};

// The camera while the player stands in cover: out along the wall's normal,
// pitched down toward a point above the player; at a corner it slides out
// past the corner once its sweeps show the way is free; in free aim it follows
// the roll-out position. The next cover camera continues from the values the
// last one left (process-wide).
class WallCoverCamera : public CollisionCamera {
 public:
  static constexpr float kSphereSize = 0.105f;
  // Behaviour flags read.
  static constexpr int kFlagTowardTarget = 8;
  static constexpr int kFlagAtCorner = 17;
  static constexpr int kFlagKeepBase = 18;
  static constexpr int kFlagLeft = 20;
  static constexpr int kFlagRight = 21;
  static constexpr int kFlagFreeAim = 55;

  explicit WallCoverCamera(WallCoverCameraInfo& info);

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;
  void HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float& fov, Framework::CameraInterpType interp,
                       float weight) override;

  void SetPlayerPos(ZwV3d& out, Player* player) const;
  float GetPitchAngle(Player* player) const;  // degrees
  bool TestOffsetColl(const ZwV3d& side, const ZwV3d& dir, const ZwV3d& base) const;

  // Left by the last wall-cover camera's update, read by the next one's Init
  // when it continues (tests reset them).
  static inline float g_cornerBlend = 0.0f;
  static inline float g_offset = 0.0f;
  static inline ZwV3d g_desiredPos{0.0f, 0.0f, 0.0f};
  static inline ZwV3d g_desiredAngles{0.0f, 0.0f, 0.0f};

  ZwV3d m_desiredAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_desiredPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_lookPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_wallNormal{0.0f, 0.0f, 0.0f};
  float m_cornerBlend = 0.0f;
  float m_freeAimBlend = 0.0f;
  float m_offset = 0.0f;
  float m_lookPitchVel = 0.0f;
  float m_lookHeadingVel = 0.0f;
  float m_pitchAdjust = 0.0f;
  float m_headingAdjust = 0.0f;
  int m_manualReset = 0;
  int m_testOffsetEverSucceeded = 0;
  int m_testOffsetFailed = 0;
  ZwV3d m_testOffsetFailedPlayerPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_prevPlayerPos{0.0f, 0.0f, 0.0f};
  WallCoverCameraSettings m_settings;

 private:
  Player* GetPlayer() const;
  bool Flag(const Player* player, int n) const;
  // The direction from the pivot to the camera (heading turn, target bias, pitch).
  ZwV3d CalcDir(Player* player, bool turn) const;
  float OutputFov() const;
};

}  // namespace TULM::Modules
