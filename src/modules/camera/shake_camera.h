#pragma once
// The shake camera's description: a camera modifier carrying one shake
// setting. The shake's motion comes with the game cameras; the settings are
// plain values now, and a description made by code is freed when popped.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "framework/core/camera_info.h"

namespace TULM::Modules {

struct ShakeCameraSettings {
  float m_velocity = 0.0f;
  float m_amplitude = 0.0f;
  float m_noise = 0.0f;
  float m_duration = 0.0f;
  ZwV3d m_direction{0.0f, 0.0f, 0.0f};
  std::uint32_t m_playerID = 0;
  std::uint32_t m_profile = 0;
};

class ShakeCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ShakeCameraInfo");

  ShakeCameraInfo() { m_freeOnPop = 1; }
  explicit ShakeCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ShakeCameraInfo(packet); }

  bool IsCameraModifier() const override { return true; }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CameraInfo::QueryInterface(interfaceId, out);
  }

  ShakeCameraSettings m_settings;
};

}  // namespace TULM::Modules
