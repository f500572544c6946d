#pragma once
// The rail-shooting and free-aim camera's description and settings and the
// camera it makes.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/collision_camera_settings.h"
#include "engine/core/vector.h"
#include "modules/camera/collision_camera.h"

namespace TULM::Modules {

class Player;

struct RailShootingCameraSettings : CollisionCameraSettings {
  static constexpr std::uint32_t kCmdTarget = 0;
  static constexpr std::uint32_t kCmdFirstBlock = 9;
  static constexpr std::uint32_t kCmdLastBlock = 18;

  RailShootingCameraSettings();
  // The settings for the player's own free aim: with freeAimValues the free-aim
  // offsets; the camera rides on the player, over the shoulder away from the
  // viewport's camera.
  void InitForFreeAim(Player* player, bool freeAimValues);
  // Stores a packet float under its command id (1 to 18) with its clamp;
  // false for an id that names no float member.
  bool SetFromAttribute(std::uint32_t commandId, float value);

  SafePtr<Framework::Entity> m_targetEntity;
  SafePtr<Framework::Entity> m_playerEntity;
  float m_upOffset = 2.15f;
  float m_rightOffset = 0.9f;
  float m_forwardOffset = 0.1f;
  float m_distanceOffset = 2.0f;
  float m_horizontalOffset = -0.5f;
  float m_fov = 50.0f;
  float m_maxPitchAdjust = 10.0f;
  float m_maxHeadingAdjust = 0.0f;
};

class RailShootingCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0x8E19A048;  // "RailShootingCameraInfo"

  RailShootingCameraInfo();
  explicit RailShootingCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::Camera* Create() override;
  // With no live target, looks m_targetGUID up again.
  void ResolveTarget();

  Common::guid128_t m_targetGUID{0, 0, 0, 0};
  RailShootingCameraSettings m_railShootingCameraSettings;
};

// The pointer-aimed camera: behind a pivot above its carrier (a vehicle on a
// rail, or the player in free aim), turned by the pointer's place on screen,
// pulled in and slid sideways when blocked.
class RailShootingCamera : public CollisionCamera {
 public:
  static constexpr float kSphereSize = 0.105f;
  // The player's targeting flag cleared at activation (word 0 of m_PlayerFlags).
  static constexpr std::uint32_t kPlayerFlagTargeting = 0x08000000u;
  // Behaviour flags of the pitch limit: free aim, item drawn.
  static constexpr int kFlagFreeAim = 55;
  static constexpr int kFlagItemDrawn = 9;
  // The pointer counts as on the screen while fewer pointer packets than this
  // were lost in a row.
  static constexpr std::uint32_t kPointerOnScreenStatus = 80;
  static constexpr float kEntryDelay = 0.75f;

  explicit RailShootingCamera(RailShootingCameraInfo& info);

  void Init(unsigned int viewport, int reset) override;
  void Update(float dt) override;

  void CalcLookPos(ZwV3d& out, Framework::Entity* carrier, const RailShootingCameraSettings& settings) const;
  static void GetCameraRotationFromDpd(Player* player, float& x, float& y);
  static float CalcMaxPitchAdjust(Player* player, float insideness, float maxPitchAdjust);

  RailShootingCameraSettings m_railShootingCameraSettings;
  Framework::Entity* m_vehicle = nullptr;
  ZwV3d m_desiredAngles{0.0f, 0.0f, 0.0f};
  ZwV3d m_desiredPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_lookPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_lookDir{0.0f, 0.0f, 0.0f};
  float m_lookPitchVel = 0.0f;
  float m_lookHeadingVel = 0.0f;
  float m_pitchAdjust = -9.0f;
  float m_headingAdjust = 0.0f;
  int m_manualReset = 0;

 private:
  Framework::Entity* Carrier() const;
  ZwV3d HeadingDir() const;
};

}  // namespace TULM::Modules
