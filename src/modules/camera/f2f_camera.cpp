#include "modules/camera/f2f_camera.h"

#include "framework/core/attribute_packet.h"
#include "modules/camera/camera_targets.h"

namespace TULM::Modules {

std::uint32_t F2FCameraSettings::FramingFlags(std::uint32_t selector) {
  return selector < 32 ? 1u << selector : 0u;
}

F2FCameraInfo::F2FCameraInfo() { m_freeOnPop = 1; }

F2FCameraInfo::F2FCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* F2FCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new F2FCameraInfo(packet);
}

bool F2FCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void F2FCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  F2FCameraSettings& s = m_f2fCameraSettings;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case F2FCameraSettings::kCmdBase:
        m_baseGUID = it->GetAs_PXDGUID();
        if (Framework::Entity* e = FindCameraTargetEntity(m_baseGUID)) s.m_baseEntity = e;
        break;
      case F2FCameraSettings::kCmdTarget:
        m_targetGUID = it->GetAs_PXDGUID();
        if (Framework::Entity* e = FindCameraTargetEntity(m_targetGUID)) s.m_targetEntity = e;
        break;
      case F2FCameraSettings::kCmdFov:
        s.m_fov = it->GetAs_f32();
        s.m_camFlags |= F2FCameraSettings::kFlagFramingRefresh;
        break;
      case F2FCameraSettings::kCmdFraming:
        // The whole word becomes the one framing bit.
        s.m_camFlags = F2FCameraSettings::FramingFlags(it->GetAs_u32());
        break;
      default:
        break;  // unknown commands are skipped
    }
  }
}

void F2FCameraInfo::ResolveTargets() {
  F2FCameraSettings& s = m_f2fCameraSettings;
  if (s.m_baseEntity.Get() == nullptr) s.m_baseEntity = FindCameraTargetEntity(m_baseGUID);
  if (s.m_targetEntity.Get() == nullptr) s.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
}

Framework::Camera* F2FCameraInfo::Create() {
  auto* camera = new F2FCamera(*this);
  ResolveTargets();
  camera->SetF2FCameraSettings(m_f2fCameraSettings);
  return camera;
}

F2FCamera::F2FCamera(F2FCameraInfo&) {}

}  // namespace TULM::Modules
