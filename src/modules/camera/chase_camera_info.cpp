/*
 * Turns attribute packets into the settings a chase camera runs on, and supplies one built-in
 * tuning for driving. A description is created empty or from a packet. HandleAttributes then
 * passes the packet to the base class and walks the commands filed under this class, writing each
 * recognised value into the settings. Plain floats go through a table indexed by command id, while
 * switches, the target and the start-up extras have their own cases. The target's GUID is kept
 * beside the entity found for it, so ResolveTarget can repeat a lookup that came back null.
 */
#include "modules/camera/chase_camera_info.h"

#include "framework/core/attribute_packet.h"
#include "modules/camera/camera_targets.h"
#include "modules/camera/game_cameras.h"

namespace TULM::Modules {

namespace {

using S = ChaseCameraSettings;

// Float members by command id (null: no float member under that id).
float S::* FloatMember(std::uint32_t id) {
  // The position in this table is the command id, so an entry inserted or removed in the middle
  // shifts every later id onto the wrong member. Ids that are handled elsewhere or ignored keep a
  // nullptr to hold their place. For example, id 4 picks m_Height and id 40 yields null.
  static float S::* const kMembers[] = {
      nullptr,                                    // 0 target
      nullptr,                                    // 1 player control
      &S::m_TargetSlowSpeed,                      // 2
      &S::m_TargetFastSpeed,                      // 3
      &S::m_Height,                               // 4
      &S::m_HeightInside,                         // 5
      &S::m_NearDist,                             // 6
      &S::m_FarDist,                              // 7
      &S::m_FarDistInside,                        // 8
      &S::m_Pitch,                                // 9
      &S::m_PitchInside,                          // 10
      &S::m_Fov,                                  // 11
      &S::m_FovInside,                            // 12
      &S::m_DistInRate,                           // 13
      &S::m_DistOutRate,                          // 14
      &S::m_WideFov,                              // 15
      &S::m_WideFovInside,                        // 16
      &S::m_PitchAdjustMax,                       // 17
      &S::m_PitchAdjustMaxWhenMovingTowardCamera, // 18
      &S::m_TurnScale,                            // 19
      &S::m_FollowLowRate,                        // 20
      &S::m_FollowHighRate,                       // 21
      &S::m_FollowIncRateRate,                    // 22
      &S::m_FollowDecRateRate,                    // 23
      &S::m_HeadingLowRate,                       // 24
      &S::m_HeadingHighRate,                      // 25
      &S::m_ManualResetRate,                      // 26
      &S::m_AutoResetCountTime,                   // 27
      &S::m_AutoResetRate,                        // 28
      &S::m_AutoResetAngThreshold,                // 29
      &S::m_AutoResetCollThreshold,               // 30
      &S::m_CollPitchFractionRate,                // 31
      &S::m_CollHeightAdjustScale,                // 32
      &S::m_CollHeightAdjustScaleInside,          // 33
      &S::m_CollMaxPitchAdjust,                   // 34
      &S::m_CollMaxPitchAdjustInside,             // 35
      &S::m_CollStartFract,                       // 36
      &S::m_CollEndFract,                         // 37
      &S::m_VertVelScale,                         // 38
      &S::m_VertVelDamp,                          // 39
      nullptr,                                    // 40 ignored
      &S::m_CollHeadingLostCount,                 // 41
      &S::m_CollHeadingAdjustSlowRate,            // 42
      &S::m_CollHeadingAdjustFastRate,            // 43
      &S::m_CollStopDistSqr,                      // 44
      nullptr,                                    // 45 auto reset switch
      &S::m_GlobalFloatChaseCamRightStickDelay,   // 46
      &S::m_Size,                                 // 47
      nullptr,                                    // 48 restore pitch switch
      nullptr,                                    // 49 restore yaw switch
      &S::m_PitchOmega,                           // 50
      &S::m_YawOmega,                             // 51
      &S::m_PitchMin,                             // 52
      &S::m_PitchMax,                             // 53
      &S::m_YawMax,                               // 54
      &S::m_DrivingPresetNear_Height,             // 55
      &S::m_DrivingPresetNear_NearDist,           // 56
      &S::m_DrivingPresetNear_FarDist,            // 57
      &S::m_DrivingPresetNear_Pitch,              // 58
      &S::m_DrivingPresetFar_Height,              // 59
      &S::m_DrivingPresetFar_NearDist,            // 60
      &S::m_DrivingPresetFar_FarDist,             // 61
      &S::m_DrivingPresetFar_Pitch,               // 62
  };
  // The bound is tested before the table is read, because the id comes straight from packet data.
  // The table has 63 entries, so id 62 is the last one looked up and 63 or more gives null, the
  // same answer as a hole.
  return id < sizeof(kMembers) / sizeof(kMembers[0]) ? kMembers[id] : nullptr;
}

}  // namespace

ChaseCameraSettings::ChaseCameraSettings() : CollisionCameraSettings(CollisionCameraSettings::ChaseDefaults()) {}

// Overwrites the tuning in place, but leaves m_targetEntity and m_Size as they were, so it can be
// applied to settings that already have a target. Anything set earlier on the fields below is
// lost, so custom values must be written after this call.
void ChaseCameraSettings::InitForDriving() {
  m_lookVelX = 1.0f;
  m_lookVelXMax = 3.0f;
  m_lookVelY = 1.0f;
  m_lookVelYMax = 3.0f;
  m_controllerSlope = 0.5f;
  m_controllerXRate = 0.5f;
  m_controllerYRate = 0.5f;
  m_allowPlayerControl = 1;
  // These two speeds bound the camera's speed fraction, (speed - slow) / (fast - slow). At 13.75
  // that is 8.75 / 17.5 = 0.5. Keep them apart, since equal values turn the gradual change into a
  // step.
  m_TargetSlowSpeed = 5.0f;
  m_TargetFastSpeed = 22.5f;
  // Inside and outside values are set equal here and in the pairs below, so being indoors does not
  // change the driving framing.
  m_Height = m_HeightInside = 1.3f;
  m_NearDist = 8.5f;
  m_FarDist = m_FarDistInside = 9.5f;
  m_Pitch = m_PitchInside = 10.0f;
  m_Fov = m_FovInside = 65.0f;
  m_DistInRate = m_DistOutRate = 0.075f;
  m_WideFov = m_WideFovInside = 65.0f;
  m_PitchAdjustMax = 45.0f;
  m_PitchAdjustMaxWhenMovingTowardCamera = 10.0f;
  m_TurnScale = 0.475f;
  m_FollowLowRate = m_FollowHighRate = 1.0f;
  m_FollowIncRateRate = 0.005f;
  m_FollowDecRateRate = 0.05f;
  m_HeadingLowRate = 0.25f;
  m_HeadingHighRate = 0.5f;
  m_ManualResetRate = 0.175f;
  m_AutoResetCountTime = 0.5f;
  m_AutoResetRate = 0.01f;
  m_AutoResetAngThreshold = 135.0f;
  m_AutoResetCollThreshold = 0.1f;
  m_CollPitchFractionRate = 1.0f;
  m_CollHeightAdjustScale = m_CollHeightAdjustScaleInside = 0.1f;
  m_CollMaxPitchAdjust = m_CollMaxPitchAdjustInside = 7.5f;
  m_CollStartFract = 0.1f;
  m_CollEndFract = 0.75f;
  m_VertVelScale = 0.025f;
  m_VertVelDamp = 0.2f;
  m_CollHeadingLostCount = 0.25f;
  m_CollHeadingAdjustSlowRate = 0.0005f;
  m_CollHeadingAdjustFastRate = 0.002f;
  m_CollStopDistSqr = 1.486327f;
  m_GlobalBoolChaseCamAutoResetEnabled = 0;
  m_GlobalFloatChaseCamRightStickDelay = 1.0f;
  m_PitchOmega = m_YawOmega = 5.0f;
  m_PitchMin = -20.0f;
  m_PitchMax = 40.0f;
  // Only the near and far presets have fields of their own; the normal one is the plain height,
  // distances and pitch set above. Pitch therefore runs 7, 10, 12 over levels 0, 1 and 2, and
  // changing m_Pitch moves the middle preset alone.
  m_DrivingPresetNear_Height = 1.5f;
  m_DrivingPresetNear_NearDist = 4.0f;
  m_DrivingPresetNear_FarDist = 5.5f;
  m_DrivingPresetNear_Pitch = 7.0f;
  m_DrivingPresetFar_Height = 1.6f;
  m_DrivingPresetFar_NearDist = 9.5f;
  m_DrivingPresetFar_FarDist = 10.5f;
  m_DrivingPresetFar_Pitch = 12.0f;
  m_YawMax = 60.0f;
  m_StartUpExtraPitch = m_StartUpExtraYaw = m_StartUpExtraDist = 0.0f;
  m_StartUpExtraDistRate = 0.1f;
}

ChaseCameraInfo::ChaseCameraInfo() { m_freeOnPop = 1; }

// m_freeOnPop is not set here, unlike in the default constructor, so its value is whatever
// CameraInfo leaves.
ChaseCameraInfo::ChaseCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

// The new object is handed over as a raw pointer and no copy of it is kept here.
PXD::CAttributeHandler* ChaseCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new ChaseCameraInfo(packet);
}

// The match stores this class's own address in an untyped pointer, so the caller must cast it back
// to ChaseCameraInfo and no other type. Other ids are left to the base class.
bool ChaseCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

// Only members named by a command change, so a packet can adjust a few values and leave the rest.
// If an id occurs twice, the later value stands.
void ChaseCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  ChaseCameraSettings& s = m_chaseCameraSettings;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // Each handled case uses continue to move on to the next command; only the default breaks out
    // to the range test and table below.
    switch (id) {
      case ChaseCameraSettings::kCmdTarget:
        // The GUID is stored even if no entity is found for it, because ResolveTarget needs it to
        // try again.
        m_targetGUID = it->GetAs_PXDGUID();
        s.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
        continue;
      case 1: s.m_allowPlayerControl = it->GetAs_u32() != 0 ? 1 : 0; continue;
      case 45: s.m_GlobalBoolChaseCamAutoResetEnabled = it->GetAs_u32() != 0 ? 1 : 0; continue;
      // The two restore switches are static members of CollisionCamera, so setting them from one
      // description affects all cameras of that class, not just the one using these settings.
      case ChaseCameraSettings::kCmdRestorePitchAngle: CollisionCamera::m_RestorePitchAngle = it->GetAs_u32() != 0; continue;
      case ChaseCameraSettings::kCmdRestoreYawAngle: CollisionCamera::m_RestoreYawAngle = it->GetAs_u32() != 0; continue;
      case 73: s.m_StartUpExtraPitch = ClampNonNegative(it->GetAs_f32()); continue;
      case 74: s.m_StartUpExtraYaw = ClampNonNegative(it->GetAs_f32()); continue;
      case 75: s.m_StartUpExtraDist = ClampNonNegative(it->GetAs_f32()); continue;
      case 76: s.m_StartUpExtraDistRate = ClampNonNegative(it->GetAs_f32()); continue;
      default: break;
    }
    if (id >= ChaseCameraSettings::kCmdFirstBlock && id <= ChaseCameraSettings::kCmdLastBlock) {
      // The id is made relative to the start of the block, so the block's first command arrives as
      // 0. This range is tested before the table and wins if an id is in both.
      s.SetFromAttribute(id - ChaseCameraSettings::kCmdFirstBlock, it->GetAs_f32());
    } else if (float S::*member = FloatMember(id)) {
      s.*member = it->GetAs_f32();
    }
    // any other id is skipped
  }
}

// Looks the entity up only while none is held, so repeated calls are cheap once it is found and
// leave the target unchanged.
void ChaseCameraInfo::ResolveTarget() {
  if (m_chaseCameraSettings.m_targetEntity.Get() == nullptr)
    m_chaseCameraSettings.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
}

}  // namespace TULM::Modules
