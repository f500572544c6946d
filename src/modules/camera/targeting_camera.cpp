#include "modules/camera/targeting_camera.h"

#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

namespace {

using S = TargetingCameraSettings;

float S::* FloatMember(std::uint32_t id) {
  static float S::* const kMembers[S::kNumCommands] = {
      &S::m_Size,                       // 0
      &S::m_ABMinDist,                  // 1
      &S::m_Pitch,                      // 2
      &S::m_MaxPitch,                   // 3
      &S::m_PitchAdjustMax,             // 4
      &S::m_HeadingAdjustMax,           // 5
      &S::m_VertVelScale,               // 6
      &S::m_VertVelScaleMultiplayer,    // 7
      &S::m_VertVelDamp,                // 8
      &S::m_WideFovOffset,              // 9
      &S::m_CollMaxPitchAdjust,         // 10
      &S::m_ResetAngularVelocity,       // 11
      &S::m_GrabWideFovOffset,          // 12
      &S::m_GrabMaxHeightAdjust,        // 13
      &S::m_GrabCollMaxPitchAdjust,     // 14
      &S::m_GrabFollowRate,             // 15
      &S::m_GunMaxHeightAdjust,         // 16
      &S::m_GunDist,                    // 17
      &S::m_GunOffset,                  // 18
      &S::m_GunHeight,                  // 19
      &S::m_GunABScale,                 // 20
      &S::m_GunFov,                     // 21
      &S::m_GunFollowRate,              // 22
      &S::m_GunLookRate,                // 23
      &S::m_MaxHeightAdjust,            // 24
      &S::m_Dist,                       // 25
      &S::m_Offset,                     // 26
      &S::m_Height,                     // 27
      &S::m_ABScale,                    // 28
      &S::m_Fov,                        // 29
      &S::m_FollowRate,                 // 30
      &S::m_LookRate,                   // 31
      &S::m_CombatRegDistance,          // 32
      &S::m_CombatRegOffsetLeft,        // 33
      &S::m_CombatRegOffsetRight,       // 34
      &S::m_CombatRegHeight,            // 35
      &S::m_CombatRegABScale,           // 36
      &S::m_CombatRegPitch,             // 37
      &S::m_CombatRegFov,               // 38
      &S::m_CombatRegNearRadiusMin,     // 39
      &S::m_CombatRegGunNearRadiusMax,  // 40
      &S::m_CombatRegNearRadiusMax,     // 41
      &S::m_CombatMedDistance,          // 42
      &S::m_CombatMedOffset,            // 43
      &S::m_CombatMedHeight,            // 44
      &S::m_CombatMedABScale,           // 45
      &S::m_CombatMedPitch,             // 46
      &S::m_CombatMedFov,               // 47
      &S::m_CombatMedNearRadiusMin,     // 48
      &S::m_CombatMedGunNearRadiusMax,  // 49
      &S::m_CombatMedNearRadiusMax,     // 50
      &S::m_CombatLowDistance,          // 51
      &S::m_CombatLowOffset,            // 52
      &S::m_CombatLowHeight,            // 53
      &S::m_CombatLowABScale,           // 54
      &S::m_CombatLowPitch,             // 55
      &S::m_CombatLowFov,               // 56
      &S::m_CombatLowNearRadiusMin,     // 57
      &S::m_CombatLowGunNearRadiusMax,  // 58
      &S::m_CombatLowNearRadiusMax,     // 59
      &S::m_LedgeStranglingDistance,    // 60
      &S::m_LedgeStranglingOffset,      // 61
      &S::m_LedgeStranglingHeight,      // 62
      &S::m_LedgeStranglingABScale,     // 63
      &S::m_LedgeStranglingPitch,       // 64
      &S::m_LedgeStranglingFov,         // 65
      &S::m_LedgeFallingDistance,       // 66
      &S::m_LedgeFallingOffset,         // 67
      &S::m_LedgeFallingHeight,         // 68
      &S::m_LedgeFallingABScale,        // 69
      &S::m_LedgeFallingPitch,          // 70
      &S::m_LedgeFallingFov,            // 71
      &S::m_WallCoverDistance,          // 72
      &S::m_WallCoverOffset,            // 73
      &S::m_WallCoverHeight,            // 74
      &S::m_WallCoverABScale,           // 75
      &S::m_WallCoverPitch,             // 76
      &S::m_WallCoverFov,               // 77
      &S::m_WallCoverFarDistance,       // 78
      &S::m_WallCoverFarOffset,         // 79
      &S::m_WallCoverFarHeight,         // 80
      &S::m_WallCoverFarABScale,        // 81
      &S::m_WallCoverFarPitch,          // 82
      &S::m_WallCoverFarFov,            // 83
  };
  return id < S::kNumCommands ? kMembers[id] : nullptr;
}

}  // namespace

void TargetingCameraSettings::InitForRailShooter() {
  m_GunOffset = -1.5f;
  m_GunDist = 0.0f;
  m_GunHeight = 1.95f;
  m_GunABScale = m_GunFollowRate = m_GunLookRate = 0.5f;
  m_CombatRegDistance = m_CombatMedDistance = m_CombatLowDistance = 2.75f;
  m_CombatRegOffsetLeft = m_CombatRegOffsetRight = m_CombatMedOffset = m_CombatLowOffset = 0.0f;
  m_CombatRegNearRadiusMin = m_CombatMedNearRadiusMin = m_CombatLowNearRadiusMin = 0.01f;
  m_CombatRegGunNearRadiusMax = m_CombatMedGunNearRadiusMax = m_CombatLowGunNearRadiusMax = 0.02f;
  m_CombatRegNearRadiusMax = m_CombatMedNearRadiusMax = m_CombatLowNearRadiusMax = 0.03f;
}

bool TargetingCameraSettings::SetFromAttribute(std::uint32_t commandId, float value) {
  float S::*member = FloatMember(commandId);
  if (member == nullptr) return false;
  // Written so that a NaN also takes the floor.
  if (commandId == kCmdResetAngularVelocity && !(value >= kMinResetAngularVelocity)) value = kMinResetAngularVelocity;
  this->*member = value;
  return true;
}

TargetingCameraInfo::TargetingCameraInfo() { m_freeOnPop = 1; }

TargetingCameraInfo::TargetingCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* TargetingCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new TargetingCameraInfo(packet);
}

bool TargetingCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void TargetingCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it)
    m_targetingCameraSettings.SetFromAttribute(it->GetCommandId(), it->GetAs_f32());  // unknown ids are skipped
}

Framework::Camera* TargetingCameraInfo::Create() {
  auto* camera = new TargetingCamera(*this);
  camera->SetTargetingCameraSettings(m_targetingCameraSettings);
  return camera;
}

TargetingCamera::TargetingCamera(TargetingCameraInfo&) {}

float TargetingCamera::CalcBlendTime(unsigned int viewport, TargetingCameraSettings& settings) {
  (void)viewport;
  (void)settings;
  return 0.5f;
}

}  // namespace TULM::Modules
