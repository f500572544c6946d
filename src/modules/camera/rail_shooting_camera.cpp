#include "modules/camera/rail_shooting_camera.h"

#include <cmath>

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/camera_targets.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using S = RailShootingCameraSettings;

float S::* FloatMember(std::uint32_t id) {
  static float S::* const kMembers[] = {
      nullptr,                // 0 target
      &S::m_upOffset,         // 1
      &S::m_rightOffset,      // 2
      &S::m_forwardOffset,    // 3
      &S::m_distanceOffset,   // 4
      nullptr,                // 5 ignored
      &S::m_fov,              // 6
      &S::m_maxPitchAdjust,   // 7
      &S::m_maxHeadingAdjust, // 8
  };
  return id < sizeof(kMembers) / sizeof(kMembers[0]) ? kMembers[id] : nullptr;
}

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

}  // namespace

RailShootingCameraSettings::RailShootingCameraSettings()
    : CollisionCameraSettings(CollisionCameraSettings::RailDefaults()) {}

bool RailShootingCameraSettings::SetFromAttribute(std::uint32_t commandId, float value) {
  if (commandId >= kCmdFirstBlock && commandId <= kCmdLastBlock)
    return CollisionCameraSettings::SetFromAttribute(commandId - kCmdFirstBlock, value);
  float S::*member = FloatMember(commandId);
  if (member == nullptr) return false;
  this->*member = value;
  return true;
}

void RailShootingCameraSettings::InitForFreeAim(Player* player, bool freeAimValues) {
  if (freeAimValues) {
    m_upOffset = 1.85f;
    m_distanceOffset = 2.25f;
    m_maxPitchAdjust = 17.5f;
  }
  m_targetEntity = nullptr;
  m_playerEntity = player;
  if (player == nullptr) return;
  // The camera goes over the shoulder the player's right axis points to, seen
  // from the viewport's camera; inverted when the player faces the camera.
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const ZwV3d cameraPos = cameras != nullptr ? cameras->GetActiveCamPos(player->m_PlayerID) : ZwV3d{0.0f, 0.0f, 0.0f};
  const ZwV3d pos = player->GetPosition();
  const ZwV3d c{pos.x - cameraPos.x, pos.y - cameraPos.y, pos.z - cameraPos.z};
  const ZwMatrix* m = player->GetMatrix();
  if (m == nullptr) return;
  bool n = Dot(c, m->right) < 0.0f;
  if (Dot(c, m->at) < -0.707f * std::sqrt(Dot(c, c))) n = !n;
  if (n) {
    m_rightOffset = -m_rightOffset;
    m_horizontalOffset = -m_horizontalOffset;
  }
}

RailShootingCameraInfo::RailShootingCameraInfo() { m_freeOnPop = 1; }

RailShootingCameraInfo::RailShootingCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* RailShootingCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new RailShootingCameraInfo(packet);
}

bool RailShootingCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void RailShootingCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  RailShootingCameraSettings& s = m_railShootingCameraSettings;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == RailShootingCameraSettings::kCmdTarget) {
      m_targetGUID = it->GetAs_PXDGUID();
      s.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
    } else {
      s.SetFromAttribute(id, it->GetAs_f32());  // unknown ids (and 5) are skipped
    }
  }
}

void RailShootingCameraInfo::ResolveTarget() {
  if (m_railShootingCameraSettings.m_targetEntity.Get() == nullptr)
    m_railShootingCameraSettings.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
}

Framework::Camera* RailShootingCameraInfo::Create() {
  auto* camera = new RailShootingCamera(*this);
  ResolveTarget();
  camera->m_railShootingCameraSettings = m_railShootingCameraSettings;
  return camera;
}

RailShootingCamera::RailShootingCamera(RailShootingCameraInfo&) {}

}  // namespace TULM::Modules
