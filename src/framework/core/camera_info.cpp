/*
 * Reads a placed camera description from its attribute packet and supplies do-nothing defaults for
 * live cameras. MakeNew only constructs the description; its own attributes are read later by
 * HandleAttributes, after the base has gone through the same packet. The look-at conversion needs
 * no camera object.
 */
#include "framework/core/camera_info.h"

#include <cmath>

namespace TULM::Framework {

CameraInfo::CameraInfo() : Base(nullptr, 0) {}

CameraInfo::CameraInfo(const PXD::CAttributePacket& packet) : Base(packet) {}

PXD::CAttributeHandler* CameraInfo::MakeNew(const PXD::CAttributePacket& packet) { return new CameraInfo(packet); }

void CameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) m_isNonInterruptable = it->GetAs_u32() != 0 ? 1 : 0;
  }
}

bool CameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void Camera::Init(unsigned int, int) {}
void Camera::Update(float) {}
void Camera::HandleCollision(ZwV3d&, float&, ZwV3d&, float&, CameraInterpType, float) {}

void Camera::ConvertLookPointToYawPitchRoll(const ZwV3d& from, const ZwV3d& to, float* dist, float* yaw, float* pitch,
                                            float* roll) {
  // The view direction is (-sin yaw cos pitch, sin pitch, -cos yaw cos pitch).
  const float dx = to.x - from.x;
  const float dy = to.y - from.y;
  const float dz = to.z - from.z;
  const float flat = std::sqrt(dx * dx + dz * dz);
  if (dist != nullptr) *dist = std::sqrt(dx * dx + dy * dy + dz * dz);
  // Looking straight up or down leaves no horizontal direction, so yaw becomes 0. A target at dx =
  // -5, dz = 0 gives yaw pi/2.
  if (yaw != nullptr) *yaw = flat > 0.0f ? std::atan2(-dx, -dz) : 0.0f;
  // `flat` is never negative, which keeps pitch within -pi/2 to pi/2.
  if (pitch != nullptr) *pitch = std::atan2(dy, flat);
  if (roll != nullptr) *roll = 0.0f;
}

}  // namespace TULM::Framework
