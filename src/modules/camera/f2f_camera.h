#pragma once
// The face-to-face camera's description and settings and the camera it makes.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/camera_info.h"
#include "framework/core/entity.h"
#include "modules/camera/held_view_camera.h"

namespace TULM::Modules {

struct F2FCameraSettings {
  static constexpr std::uint32_t kCmdBase = 0;
  static constexpr std::uint32_t kCmdTarget = 1;
  static constexpr std::uint32_t kCmdFov = 2;
  static constexpr std::uint32_t kCmdFraming = 3;
  // m_camFlags: the framing must be chosen again.
  static constexpr std::uint32_t kFlagFramingRefresh = 0x80000;
  static constexpr std::uint32_t kDefaultFlags = 33;

  // The framing selector of a packet: the single bit 1 << selector, none for
  // a selector outside 0..31.
  static std::uint32_t FramingFlags(std::uint32_t selector);

  SafePtr<Framework::Entity> m_baseEntity;    // the first speaker
  SafePtr<Framework::Entity> m_targetEntity;  // the second speaker
  float m_angleOffset = 0.0f;
  float m_fov = 60.0f;
  std::uint32_t m_camFlags = kDefaultFlags;
};

class F2FCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0x5576ABCD;  // "F2FCameraInfo"

  F2FCameraInfo();
  explicit F2FCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::Camera* Create() override;
  void SetF2FCameraSettings(const F2FCameraSettings& settings) { m_f2fCameraSettings = settings; }
  // Looks each speaker without a live object up again from its GUID.
  void ResolveTargets();

  Common::guid128_t m_targetGUID;  // the invalid id until a packet names one
  Common::guid128_t m_baseGUID;
  F2FCameraSettings m_f2fCameraSettings;
};

// The conversation camera. Until its framings are built it holds the view it
// starts from.
class F2FCamera : public HeldViewCamera {
 public:
  explicit F2FCamera(F2FCameraInfo& info);
  void SetF2FCameraSettings(const F2FCameraSettings& settings) { m_f2fCameraSettings = settings; }

  F2FCameraSettings m_f2fCameraSettings;
};

}  // namespace TULM::Modules
