#include "modules/camera/wall_cover_camera.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include "modules/camera/camera_targets.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using S = WallCoverCameraSettings;

float S::* FloatMember(std::uint32_t id) {
  static float S::* const kMembers[] = {
      nullptr,                     // 0 target
      &S::m_LookVel,               // 1
      &S::m_MaxPitchAdjust,        // 2
      &S::m_MaxHeadingAdjust,      // 3
      &S::m_MinDist,               // 4
      &S::m_MaxDist,               // 5
      &S::m_Offset,                // 6
      &S::m_Height,                // 7
      &S::m_SwitchRate,            // 8
      &S::m_Pitch,                 // 9
      &S::m_Fov,                   // 10
      &S::m_MinFollowRate,         // 11
      &S::m_MaxFollowRate,         // 12
      &S::m_LookRate,              // 13
      &S::m_PeekYawLimit,          // 14
      &S::m_PitchMax,              // 15
      &S::m_PitchOmega,            // 16
      &S::m_YawMax,                // 17
      &S::m_YawOmega,              // 18
      &S::m_freeAimPitch,          // 19
      &S::m_freeAimHeight,         // 20
      &S::m_freeAimInsideFov,      // 21
      &S::m_freeAimOutsideFov,     // 22
      &S::m_freeAimRolledOutLen,   // 23
      &S::m_freeAimOffsetRight,    // 24
      &S::m_freeAimOffsetLeft,     // 25
      &S::m_freeAimPosInterpRate,  // 26
      &S::m_freeAimAngleInterpRate,// 27
      &S::m_freeAimBlendRate,      // 28
  };
  return id < sizeof(kMembers) / sizeof(kMembers[0]) ? kMembers[id] : nullptr;
}

}  // namespace

bool WallCoverCameraSettings::SetFromAttribute(std::uint32_t commandId, float value) {
  if (commandId >= kCmdFirstFreeAimBlock && commandId <= kCmdLastFreeAimBlock)
    return m_freeAimCollisionCamSettings.SetInRecordOrder(commandId - kCmdFirstFreeAimBlock, value);
  float S::*member = FloatMember(commandId);
  if (member == nullptr) return false;
  this->*member = commandId == kCmdPeekYawLimit ? std::fabs(value) : value;
  return true;
}

WallCoverCameraInfo::WallCoverCameraInfo() { m_freeOnPop = 1; }

WallCoverCameraInfo::WallCoverCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* WallCoverCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new WallCoverCameraInfo(packet);
}

bool WallCoverCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void WallCoverCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id != WallCoverCameraSettings::kCmdTarget) {
      m_settings.SetFromAttribute(id, it->GetAs_f32());  // unknown ids are skipped
      continue;
    }
    m_targetGUID = it->GetAs_PXDGUID();
    if (!m_targetGUID.IsClear()) {
      if (Player* player = FindCameraTargetPlayer(m_targetGUID)) m_settings.m_targetEntity = player;
    }
    if (m_settings.m_targetEntity.Get() == nullptr) m_settings.m_targetEntity = FirstCameraPlayer();
  }
}

void WallCoverCameraInfo::ResolveTarget() {
  if (m_settings.m_targetEntity.Get() != nullptr) return;
  Player* player = FindCameraTargetPlayer(m_targetGUID);
  m_settings.m_targetEntity = player != nullptr ? player : FirstCameraPlayer();
}

Framework::Camera* WallCoverCameraInfo::Create() {
  auto* camera = new WallCoverCamera(*this);
  ResolveTarget();
  camera->m_settings = m_settings;
  return camera;
}

WallCoverCamera::WallCoverCamera(WallCoverCameraInfo&) {}

}  // namespace TULM::Modules
