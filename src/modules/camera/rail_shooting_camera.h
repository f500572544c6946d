#pragma once
// The rail-shooting and free-aim camera's description and settings and the
// camera it makes.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/collision_camera_settings.h"
#include "modules/camera/held_view_camera.h"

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

// The pointer-aimed camera. Until its framing is built it holds the view it
// starts from.
class RailShootingCamera : public HeldViewCamera {
 public:
  explicit RailShootingCamera(RailShootingCameraInfo& info);

  RailShootingCameraSettings m_railShootingCameraSettings;
};

}  // namespace TULM::Modules
