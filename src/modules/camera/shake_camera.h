#pragma once
// The shake camera: a camera modifier that turns the view in small random
// strokes toward a point ahead, fading over its duration, then pops itself.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/core/camera_info.h"

namespace TULM::Modules {

struct ShakeCameraSettings {
  // m_profile: the strokes lie across the view direction at activation.
  static constexpr std::uint32_t kProfileViewRelative = 0x5F0E2A9B;
  static constexpr std::uint32_t kNoPlayer = 0xFFFFFFFF;

  float m_velocity = 100.0f;
  float m_amplitude = 1.0f;
  float m_noise = 0.2f;
  float m_duration = 0.2f;
  ZwV3d m_direction{0.0f, 0.0f, 0.0f};
  std::uint32_t m_playerID = kNoPlayer;  // the viewport
  std::uint32_t m_profile = 0;
};

class ShakeCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = 0xA919C959;  // "ShakeCameraInfo"

  ShakeCameraInfo();
  explicit ShakeCameraInfo(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  bool IsCameraModifier() const override { return true; }
  Framework::Camera* Create() override;

  ShakeCameraSettings m_shakeCameraSettings;
};

class ShakeCamera : public Framework::Camera {
 public:
  // Made by the description, which then hands it its settings.
  explicit ShakeCamera(ShakeCameraInfo& info);

  void SetShakeCameraSettings(const ShakeCameraSettings& settings);
  void Update(float seconds) override;

  ShakeCameraSettings m_shakeCameraSettings;
  float m_amplitude = 0.0f;
  float m_totalPct = 0.0f;
  float m_rate = 0.0f;
  ZwV3d m_startPoint{0.0f, 0.0f, 0.0f};
  ZwV3d m_endPoint{0.0f, 0.0f, 0.0f};
  ZwV3d m_lookat{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
