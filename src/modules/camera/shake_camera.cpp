/*
 * Shakes the view by aiming it at a point 4 units ahead that moves in strokes from the centre to
 * random end points. Create hands the settings to the camera, and SetShakeCameraSettings marks the
 * stroke as finished so that the first Update draws a new one. Update advances the stroke, turns
 * its offset into pitch and yaw, and lowers the amplitude when a duration is set; at zero it pops
 * its description from the viewport's stack.
 */
#include "modules/camera/shake_camera.h"

#include <cmath>

#include "foundation/rand_float.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/push_pop_camera.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The view direction of camera angles (x pitch, positive looking down; y yaw,
// the heading atan2(dx, dz)), as the game cameras measure them.
ZwV3d Forward(const ZwV3d& rot) {
  return ZwV3d{std::sin(rot.y) * std::cos(rot.x), -std::sin(rot.x), std::cos(rot.y) * std::cos(rot.x)};
}

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Maps 0 to 1 onto -1 to 1: 0.75 gives 0.5.
float Signed(float r) { return 2.0f * r - 1.0f; }

}  // namespace

ShakeCameraInfo::ShakeCameraInfo() { m_freeOnPop = 1; }

ShakeCameraInfo::ShakeCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* ShakeCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new ShakeCameraInfo(packet);
}

bool ShakeCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void ShakeCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  ShakeCameraSettings& s = m_shakeCameraSettings;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: s.m_velocity = it->GetAs_f32(); break;
      case 1: s.m_amplitude = it->GetAs_f32(); break;
      case 2: s.m_noise = it->GetAs_f32(); break;
      case 3: s.m_duration = it->GetAs_f32(); break;
      default: break;  // unknown commands are skipped
    }
  }
}

Framework::Camera* ShakeCameraInfo::Create() {
  auto* camera = new ShakeCamera(*this);
  camera->SetShakeCameraSettings(m_shakeCameraSettings);
  return camera;
}

ShakeCamera::ShakeCamera(ShakeCameraInfo&) {}

void ShakeCamera::SetShakeCameraSettings(const ShakeCameraSettings& settings) {
  m_shakeCameraSettings = settings;
  m_totalPct = 1.0f;  // a new stroke is due
  m_rate = 0.0f;
  m_amplitude = settings.m_amplitude;
  if (settings.m_profile == ShakeCameraSettings::kProfileViewRelative) {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    m_lookat = Forward(cameras != nullptr ? cameras->GetActiveCamRot(settings.m_playerID) : ZwV3d{0.0f, 0.0f, 0.0f});
  }
}

void ShakeCamera::Update(float seconds) {
  const ShakeCameraSettings& s = m_shakeCameraSettings;
  if (m_totalPct >= 1.0f) {
    const float r1 = RandFloat();
    const float r2 = RandFloat();
    const float r3 = RandFloat();
    const float r4 = RandFloat();
    // One random factor scales the whole direction, so that part of the stroke runs back or forth
    // along a single line, while the noise differs per axis.
    const float d = Signed(r4);
    ZwV3d n{Signed(r1) * s.m_noise + s.m_direction.x * d, Signed(r2) * s.m_noise + s.m_direction.y * d,
            Signed(r3) * s.m_noise + s.m_direction.z * d};
    if (s.m_profile == ShakeCameraSettings::kProfileViewRelative) {
      const float along = Dot(n, m_lookat);
      n = ZwV3d{n.x - m_lookat.x * along, n.y - m_lookat.y * along, n.z - m_lookat.z * along};
    }
    m_endPoint = n;
    m_startPoint = m_pos;  // always the centre
    m_totalPct = 0.0f;
    const ZwV3d stroke{m_endPoint.x - m_startPoint.x, m_endPoint.y - m_startPoint.y, m_endPoint.z - m_startPoint.z};
    // Makes the stroke run at m_velocity units per second: 100 over a stroke of 0.2 gives a rate
    // of about 500, done in 0.002 s. The tiny term keeps the divisor above zero for a stroke of no
    // length.
    m_rate = s.m_velocity / (1.175494e-38f + std::sqrt(Dot(stroke, stroke)));
  }
  m_totalPct += seconds * m_rate;
  // Written as a negation so that a NaN also becomes 0; one arises when a zero-length stroke makes
  // the rate infinite and no time has passed.
  if (!(m_totalPct > 0.0f)) m_totalPct = 0.0f;
  if (m_totalPct > 1.0f) m_totalPct = 1.0f;

  const float t = m_totalPct;
  const ZwV3d offset{(m_startPoint.x + (m_endPoint.x - m_startPoint.x) * t) * m_amplitude,
                     (m_startPoint.y + (m_endPoint.y - m_startPoint.y) * t) * m_amplitude,
                     (m_startPoint.z + (m_endPoint.z - m_startPoint.z) * t) * m_amplitude};
  // The position stays at the centre: the shake is a turn alone, and the next stroke starts from
  // here.
  m_pos = ZwV3d{0.0f, 0.0f, 0.0f};
  // The turn that looks at the offset point 4 units ahead, in the game
  // cameras' angles (straight ahead is no turn at all).
  const ZwV3d look{offset.x, offset.y, offset.z + 4.0f};
  const float flat = std::sqrt(look.x * look.x + look.z * look.z);
  // An offset of 0.2 to the side gives atan2(0.2, 4), about 0.05 radians or 2.9 degrees.
  m_rot = ZwV3d{std::atan2(-look.y, flat), std::atan2(look.x, look.z), 0.0f};

  // A duration of zero or less shakes on without fading or popping itself. With amplitude 1 and
  // duration 0.2, a step of 0.02 s takes off 0.1, so about ten steps end it.
  if (s.m_duration > 0.0f) {
    m_amplitude -= s.m_amplitude * seconds / s.m_duration;
    if (m_amplitude <= 0.0f) {
      m_amplitude = 0.0f;
      Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
      if (cameras != nullptr && m_cameraInfo.Get() != nullptr) {
        CameraReportChannel().Print("ShakeCamera: over after %.2f s, popped from viewport %u\n",
                                    static_cast<double>(s.m_duration), s.m_playerID);
        cameras->PopCameraInfo(s.m_playerID, m_cameraInfo.Get(), 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
      }
    }
  }
}

}  // namespace TULM::Modules
