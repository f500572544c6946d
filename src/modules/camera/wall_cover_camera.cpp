/*
 * Runs the camera used while the player is in wall cover, from its packet settings to its final
 * position, angles and field of view each frame. The info object fills its settings from attribute
 * packets and hands a copy to the camera it creates. Init places the camera at once; Update then
 * turns stick input into pitch and heading adjustments, finds the pivot near the player, tests
 * whether the corner is free, eases toward a goal out along the wall normal and finally sweeps for
 * obstacles. Four static values carry the blend, offset, desired position and desired angles to
 * the next cover camera, which uses them when m_previousWallCoverCamera is set.
 */
#include "modules/camera/wall_cover_camera.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include <algorithm>

#include "framework/toolkits/controller_manager.h"
#include "modules/camera/camera_targets.h"
#include "modules/camera/camera_vector_ops.h"
#include "modules/camera/rail_shooting_camera.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using S = WallCoverCameraSettings;

float S::* FloatMember(std::uint32_t id) {
  // The position in this table is the command id, so the entries must stay in id order: id 14
  // gives m_PeekYawLimit. Entry 0 is null because the target is a GUID and not a float. Ids of 29
  // and above fall past the end and give null as well.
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
  // Ids 29 to 38 belong to the nested free-aim settings, which count from zero: 29 becomes 0 and
  // 38 becomes 9.
  if (commandId >= kCmdFirstFreeAimBlock && commandId <= kCmdLastFreeAimBlock)
    return m_freeAimCollisionCamSettings.SetInRecordOrder(commandId - kCmdFirstFreeAimBlock, value);
  float S::*member = FloatMember(commandId);
  if (member == nullptr) return false;
  // The peek limit is stored without its sign, since Update negates it for one corner and uses it
  // as it is for the other. A packet value of -10 is kept as 10.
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
    // The first player is only a fallback. A target set earlier stays when the new GUID finds
    // nobody, because m_targetEntity is then still not null.
    if (m_settings.m_targetEntity.Get() == nullptr) m_settings.m_targetEntity = FirstCameraPlayer();
  }
}

// Create asks again for the target because the player may not have existed when the packet was
// read. A live target is left alone.
void WallCoverCameraInfo::ResolveTarget() {
  if (m_settings.m_targetEntity.Get() != nullptr) return;
  Player* player = FindCameraTargetPlayer(m_targetGUID);
  m_settings.m_targetEntity = player != nullptr ? player : FirstCameraPlayer();
}

Framework::Camera* WallCoverCameraInfo::Create() {
  auto* camera = new WallCoverCamera(*this);
  ResolveTarget();
  // The target must be resolved before this copy. The camera works from its own settings, so later
  // changes to this info's m_settings do not reach it.
  camera->m_settings = m_settings;
  return camera;
}

namespace {

using namespace camvec;

// Inside, the distance blends to these two lengths, as far as m_fInsideness says: 2.25 at a corner
// and 3.0 away from it.
constexpr float magicInsideMinLen = 2.25f;
constexpr float magicInsideMaxLen = 3.0f;
constexpr float magicSafetyPitchAddition = 0.314159f;
constexpr float magicSafetyHeightAddition = 0.69f;
// How far the third corner sweep runs past the pivot, on the side away from the camera.
constexpr float kSweepBack = 0.3048f;
const ZwV3d kUpAxis{0.0f, 1.0f, 0.0f};

}  // namespace

WallCoverCamera::WallCoverCamera(WallCoverCameraInfo& info) : CollisionCamera(&info, kSphereSize) {}

// Gives null when the target is gone or is no player. Callers can pass that null on to Flag and
// SetPlayerPos, which both accept it.
Player* WallCoverCamera::GetPlayer() const {
  Framework::Entity* e = m_settings.m_targetEntity.Get();
  void* out = nullptr;
  if (e == nullptr || !e->QueryInterface(Player::kInterfaceId, out)) return nullptr;
  return static_cast<Player*>(out);
}

// Without a player each flag reads as clear, so the camera falls back to plain cover behaviour.
bool WallCoverCamera::Flag(const Player* player, int n) const { return player != nullptr && player->GetBehaviorFlag(n); }

// Finds the pivot the camera looks at. It reads m_prevPlayerPos, so that field must hold the last
// pivot, or in Init the player's position, before the call.
void WallCoverCamera::SetPlayerPos(ZwV3d& out, Player* player) const {
  if (player == nullptr) {
    out = m_prevPlayerPos;
    return;
  }
  const WallCoverCameraSettings& s = m_settings;
  if (!Flag(player, kFlagFreeAim)) {
    out = player->GetPosition();
    out.y += s.m_Height;
    // After free aim ends the blend is still above zero, and the pivot is held near its last
    // place. At a blend of 0.8 it keeps 80 percent of the old pivot, and at 0 it sits over the
    // player again.
    if (m_freeAimBlend > 0.0f) out = Lerp(out, m_prevPlayerPos, m_freeAimBlend);
    return;
  }
  if (Flag(player, kFlagAtCorner) && !Flag(player, kFlagKeepBase)) {
    PlayerWallCoverSM::FillInRolloutDestinationPos(out, player);
    out.y += s.m_freeAimHeight;
    const ZwV3d c = player->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal;
    const float k = Flag(player, kFlagRight) ? s.m_freeAimOffsetRight : s.m_freeAimOffsetLeft;
    // The shift runs level along the wall, at right angles to the contact normal. A normal of (0,
    // 0, 1) gives the direction (1, 0, 0).
    out = AddScaled(out, ZwV3d{c.z, 0.0f, -c.x}, k);
    return;
  }
  // In free aim without a roll-out, x and z stay frozen at the last pivot and only the height
  // follows the player.
  out = ZwV3d{m_prevPlayerPos.x, player->GetPosition().y + s.m_freeAimHeight, m_prevPlayerPos.z};
}

float WallCoverCamera::GetPitchAngle(Player* player) const {
  const bool freeAim = Flag(player, kFlagFreeAim);
  if (m_RestorePitchAngle && !freeAim) return m_settings.m_Pitch;
  // The result is in degrees, and CalcDir converts it. In restore mode outside free aim the stick
  // has no part in it, because Update applies the stick later through StickPitchOverride.
  return freeAim ? m_pitchAdjust - m_settings.m_freeAimPitch : m_pitchAdjust - m_settings.m_Pitch;
}

ZwV3d WallCoverCamera::CalcDir(Player* player, bool turn) const {
  ZwV3d dir = m_wallNormal;
  if (turn) dir = RotateAboutAxis(dir, kUpAxis, m_headingAdjust * kDeg);
  if (Flag(player, kFlagTowardTarget) && player->m_EOITarget != nullptr) {
    ZwV3d t = player->m_EOITarget->GetPosition();
    t.y += m_settings.m_Height;
    // This points from the target to the pivot, so mixing it in moves the camera to the far side
    // of the player, with the target ahead.
    const ZwV3d d = Unit(Sub(m_lookPos, t));
    dir = Unit(Add(dir, d));
    // The height comes from the target direction alone. The sum with the level wall normal would
    // otherwise weaken the vertical aim.
    dir.y = d.y;
  }
  return Lift(dir, GetPitchAngle(player) * kDeg);
}

float WallCoverCamera::OutputFov() const {
  const WallCoverCameraSettings& s = m_settings;
  const float ins = m_fInsideness;
  // Insideness blends within each pair first, then free aim blends between the two results.
  // Outdoors with the default settings, half way into free aim, this is (55 + 50) / 2 = 52.5
  // degrees, returned in radians.
  return Lerp(Lerp(s.m_Fov, 62.5f, ins), Lerp(s.m_freeAimOutsideFov, s.m_freeAimInsideFov, ins), m_freeAimBlend) * kDeg;
}

void WallCoverCamera::Init(unsigned int viewport, int reset) {
  CollisionCamera::Init(viewport, reset);
  m_scaledFrameTime = 1.0f;
  Player* player = GetPlayer();
  InitInsideInfo(player);
  if (m_ControllerID == kNoController) SetControllerID(player);
  m_testOffsetEverSucceeded = m_testOffsetFailed = 0;
  m_testOffsetFailedPlayerPos = ZwV3d{0.0f, 0.0f, 0.0f};
  const bool continuing = m_settings.m_previousWallCoverCamera != 0;
  // A fresh camera snaps to its blend, while a continuing one keeps the static value and so shows
  // no jump.
  if (!continuing) g_cornerBlend = Flag(player, kFlagAtCorner) ? 1.0f : 0.0f;
  m_cornerBlend = g_cornerBlend;
  m_freeAimBlend = Flag(player, kFlagFreeAim) ? 1.0f : 0.0f;
  m_lookPitchVel = m_lookHeadingVel = m_pitchAdjust = m_headingAdjust = 0.0f;
  m_manualReset = 0;
  // This must come before SetPlayerPos, which falls back on this field in free aim and when there
  // is no player.
  m_prevPlayerPos = player != nullptr ? player->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d base;
  SetPlayerPos(base, player);
  m_wallNormal = Unit(m_settings.m_wallNormal);
  // A level direction along the wall. Positive offsets along it serve the left flag and negative
  // ones the right.
  const ZwV3d side = Unit(ZwV3d{-m_wallNormal.z, 0.0f, m_wallNormal.x});
  const WallCoverCameraSettings& s = m_settings;
  if (!continuing) g_offset = (Flag(player, kFlagLeft) ? s.m_Offset : -s.m_Offset) * m_cornerBlend;
  m_offset = g_offset;
  m_lookPos = AddScaled(base, side, g_offset);
  const ZwV3d dir = CalcDir(player, false);
  // The camera stands closer at a corner: with the default settings a corner blend of 1 gives
  // 2.80035 and a blend of 0 gives 4.4958.
  const ZwV3d cand = AddScaled(m_lookPos, dir, Lerp(s.m_MinDist, s.m_MaxDist, 1.0f - m_cornerBlend));
  m_desiredPos = continuing ? g_desiredPos : cand;
  TryMove(m_lookPos, m_desiredPos, m_pos);
  m_dist = Distance(m_pos, m_lookPos);
  m_desiredAngles = continuing ? g_desiredAngles
                               : ZwV3d{std::atan2(dir.y, std::sqrt(dir.x * dir.x + dir.z * dir.z)),
                                       std::atan2(-dir.x, -dir.z), 0.0f};
  m_rot = m_desiredAngles;
  m_fov = OutputFov();
}

// Checks the way past the corner with three sweeps at pivot height: sideways from the camera's
// present place to the wanted offset, from there forward to just beyond the pivot, and sideways
// from the pivot itself. One touch in any of them fails the test, since each fraction must be
// exactly 1.
bool WallCoverCamera::TestOffsetColl(const ZwV3d& side, const ZwV3d& dir, const ZwV3d& base) const {
  ZwV3d c = Sub(m_pos, base);
  c.y = 0.0f;
  // Splits the camera's place into depth along the wall normal and shift along the wall. A camera
  // 3 out and 0 aside with an offset of 0.762 is swept to 3 out and 0.762 aside.
  const float a = Dot(c, dir), l = Dot(c, side);
  const float o = Flag(GetPlayer(), kFlagLeft) ? m_settings.m_Offset : -m_settings.m_Offset;
  const ZwV3d p1 = AddScaled(AddScaled(base, dir, a), side, l);
  const ZwV3d p2 = AddScaled(AddScaled(base, dir, a), side, o);
  const ZwV3d p3 = AddScaled(AddScaled(base, side, o), dir, -kSweepBack);
  const ZwV3d p4 = AddScaled(base, side, o - l);
  return GetMoveFraction(p1, p2) == 1.0f && GetMoveFraction(p2, p3) == 1.0f && GetMoveFraction(base, p4) == 1.0f;
}

void WallCoverCamera::Update(float dt) {
  CollisionCamera::Update(dt);
  Player* player = GetPlayer();
  UpdateInsideInfo(player, true, true, dt);
  if (m_ControllerID == kNoController) SetControllerID(player);
  const WallCoverCameraSettings& s = m_settings;
  const bool freeAim = Flag(player, kFlagFreeAim);
  const bool toward = Flag(player, kFlagTowardTarget);
  // Input.
  float camX = 0.0f, camY = 0.0f;
  if (freeAim) {
    RailShootingCamera::GetCameraRotationFromDpd(player, camX, camY);
    MapStickDir(camX, camY, s.m_freeAimCollisionCamSettings.m_controllerSlope,
                s.m_freeAimCollisionCamSettings.m_controllerExponent);
    ExtendStickDir(camX, camY);
    // Vertical aim fades in with the blend, so entering free aim does not jerk the pitch.
    camY *= m_freeAimBlend;
  } else {
    const ControllerManager* controls = ControllerManager::GetSingletonPtr();
    const float dz = controls != nullptr ? controls->GetTuneVars().iPadDeadZoneRange : 0.29f;
    float moveX = 0.0f, moveY = 0.0f;
    bool reset = false, preset = false;
    GetStickValues(moveX, moveY, camX, camY, dz, dz, reset, preset);
  }
  if ((player != nullptr && player->m_health <= kEpsilon) || toward) {
    camX = camY = 0.0f;
  } else if (GetRightStickReset()) {
    // A reset also forgets the corner test's history, so the sweeps run afresh this frame.
    m_manualReset = 1;
    m_testOffsetEverSucceeded = m_testOffsetFailed = 0;
    m_testOffsetFailedPlayerPos = ZwV3d{0.0f, 0.0f, 0.0f};
  }
  // Adjusts.
  if (toward) {
    m_lookPitchVel = m_lookHeadingVel = 0.0f;
    m_pitchAdjust = MoveToward(m_pitchAdjust, 0.0f, 0.1f);
    m_headingAdjust = MoveToward(m_headingAdjust, 0.0f, 0.1f);
    m_manualReset = 0;
  } else if (m_manualReset) {
    m_lookPitchVel = m_lookHeadingVel = 0.0f;
    m_pitchAdjust = MoveToward(m_pitchAdjust, 0.0f, 0.2f);
    m_headingAdjust = MoveToward(m_headingAdjust, 0.0f, 0.2f);
    // The reset hands control back once both adjustments are under one degree.
    if (std::fabs(m_pitchAdjust) < 1.0f && std::fabs(m_headingAdjust) < 1.0f) m_manualReset = 0;
  } else {
    if (freeAim) {
      UpdateLookPitchVelocity(s.m_freeAimCollisionCamSettings, m_lookPitchVel, -camY, dt);
      UpdateLookYawVelocity(s.m_freeAimCollisionCamSettings, m_lookHeadingVel, camX, dt);
    } else {
      const float pitchGoal = s.m_LookVel * kDeg * camY;
      const float yawGoal = s.m_LookVel * kDeg * camX;
      m_lookPitchVel = MoveTowardAng(m_lookPitchVel, m_InvertPitchStickInterpretation ? -pitchGoal : pitchGoal, 0.2f);
      m_lookHeadingVel = MoveTowardAng(m_lookHeadingVel, m_InvertYawStickInterpretation ? -yawGoal : yawGoal, 0.2f);
    }
    // In restore mode outside free aim the stick's pitch is not summed here, as StickPitchOverride
    // handles it further down.
    if (!m_RestorePitchAngle || freeAim) m_pitchAdjust -= FrameCompScale(m_lookPitchVel, dt) * kRad;
    if (!m_RestoreYawAngle) m_headingAdjust += FrameCompScale(m_lookHeadingVel, dt) * kRad;
  }
  const float maxP = RailShootingCamera::CalcMaxPitchAdjust(player, m_fInsideness, s.m_MaxPitchAdjust);
  if (m_pitchAdjust > maxP) {
    m_pitchAdjust = maxP;
    if (m_lookPitchVel > 0.0f) m_lookPitchVel = 0.0f;
  } else if (m_pitchAdjust < -maxP) {
    m_pitchAdjust = -maxP;
    if (m_lookPitchVel <= 0.0f) m_lookPitchVel = 0.0f;
  }
  // At a limit the speed that pushes further out is dropped, so turning the stick back takes
  // effect at once.
  if (m_headingAdjust > s.m_MaxHeadingAdjust) {
    m_headingAdjust = s.m_MaxHeadingAdjust;
    if (m_lookHeadingVel > 0.0f) m_lookHeadingVel = 0.0f;
  } else if (m_headingAdjust < -s.m_MaxHeadingAdjust) {
    m_headingAdjust = -s.m_MaxHeadingAdjust;
    if (m_lookHeadingVel <= 0.0f) m_lookHeadingVel = 0.0f;
  }
  ZwV3d base;
  SetPlayerPos(base, player);
  // Stored only after SetPlayerPos has read the old value. The next frame needs this pivot to
  // freeze or ease from.
  m_prevPlayerPos = base;
  // The corner sweeps.
  const ZwV3d n = m_wallNormal;
  const ZwV3d side = Unit(ZwV3d{-n.z, 0.0f, n.x});
  const bool corner = Flag(player, kFlagAtCorner);
  const bool leftCorner = corner && Flag(player, kFlagLeft);
  const bool rightCorner = corner && Flag(player, kFlagRight);
  bool success = false;
  if (leftCorner || rightCorner) {
    if (!m_testOffsetFailed) {
      success = TestOffsetColl(side, n, base);
      m_testOffsetFailed = success ? 0 : 1;
      if (success)
        m_testOffsetEverSucceeded = 1;
      else
        m_testOffsetFailedPlayerPos = base;
    } else {
      const float mx = base.x - m_testOffsetFailedPlayerPos.x, mz = base.z - m_testOffsetFailedPlayerPos.z;
      // After a failed test the camera does not sweep each frame if it has passed before. It waits
      // for stick input of 0.05 or a move of half a unit (0.25 squared). The sweeps start from the
      // camera's own place, so its motion alone could otherwise flip the answer back and forth.
      const bool again = !m_testOffsetEverSucceeded || std::fabs(camX) >= 0.05f || std::fabs(camY) >= 0.05f ||
                         mx * mx + mz * mz >= 0.25f;
      if (again && TestOffsetColl(side, n, base)) {
        success = true;
        m_testOffsetFailed = 0;
        m_testOffsetEverSucceeded = 1;
      }
    }
  }
  m_cornerBlend = MoveToward(m_cornerBlend, success ? 1.0f : 0.0f, s.m_SwitchRate);
  m_freeAimBlend = MoveToward(m_freeAimBlend, freeAim ? 1.0f : 0.0f, s.m_freeAimBlendRate);
  const float offsetGoal = Flag(player, kFlagLeft) ? s.m_Offset : -s.m_Offset;
  // Away from the corner the offset changes sides at a rate of 0.1, and fully at it at 0.05. The
  // pivot uses the offset times the corner blend, so a change of sides does not show while the
  // blend is 0.
  m_offset = MoveToward(m_offset, offsetGoal, 0.05f + 0.05f * (1.0f - m_cornerBlend));
  m_lookPos = AddScaled(base, side, m_offset * m_cornerBlend);
  // Turning is cut short on one side at a corner. With the default settings the left corner allows
  // -10 to 60 degrees and the right corner -60 to 10.
  if (leftCorner)
    m_headingAdjust = std::clamp(m_headingAdjust, -s.m_PeekYawLimit, s.m_MaxHeadingAdjust);
  else if (rightCorner)
    m_headingAdjust = std::clamp(m_headingAdjust, -s.m_MaxHeadingAdjust, s.m_PeekYawLimit);
  const ZwV3d dir = CalcDir(player, true);
  const float far = 1.0f - m_cornerBlend;
  const float distance =
      Lerp(Lerp(s.m_MinDist, s.m_MaxDist, far), Lerp(magicInsideMinLen, magicInsideMaxLen, far), m_fInsideness);
  const ZwV3d cand = AddScaled(m_lookPos, dir, distance);
  const float posRate = toward ? Lerp(s.m_MinFollowRate, s.m_MaxFollowRate, far) : freeAim ? s.m_freeAimPosInterpRate : 0.2f;
  m_desiredPos = MoveToward(m_desiredPos, cand, posRate);
  const float pitch = std::atan2(dir.y, std::sqrt(dir.x * dir.x + dir.z * dir.z));
  const float yaw = std::atan2(-dir.x, -dir.z);
  float angleRate = toward ? s.m_LookRate : 0.2f;
  if (freeAim) {
    // With no input and no pitch adjustment, the turn rate climbs from 0.2 with the blend, which
    // softens the entry into free aim. Any stick input uses the full free-aim rate at once.
    angleRate = m_pitchAdjust == 0.0f && camX == 0.0f && camY == 0.0f
                    ? Lerp(0.2f, s.m_freeAimAngleInterpRate, m_freeAimBlend)
                    : s.m_freeAimAngleInterpRate;
  }
  m_desiredAngles = ZwV3d{MoveTowardAng(m_desiredAngles.x, pitch, angleRate),
                          MoveTowardAng(m_desiredAngles.y, yaw, angleRate), 0.0f};
  ZwV3d pos = m_desiredPos;
  ZwV3d angles = m_desiredAngles;
  if (m_RestorePitchAngle && !freeAim) {
    StickPitchOverride(camY, dt, s.m_PitchMax, s.m_PitchOmega, m_lookPos, pos, angles);
    if (camX == 0.0f && camY == 0.0f && (m_pitchAdjust == 0.0f || std::fabs(angles.x - s.m_Pitch) < 1.0f))
      m_pitchAdjust = 0.0f;
    else
      m_pitchAdjust = angles.x - s.m_freeAimPitch;
    angles = Scale(angles, kDeg);
  }
  if (m_RestoreYawAngle) {
    StickYawOverride(camX, dt, s.m_YawMax, s.m_YawOmega, m_lookPos, pos, angles);
    if (leftCorner)
      angles.y = std::clamp(angles.y, -s.m_PeekYawLimit, s.m_MaxHeadingAdjust);
    else if (rightCorner)
      angles.y = std::clamp(angles.y, -s.m_MaxHeadingAdjust, s.m_PeekYawLimit);
    angles = Scale(angles, kDeg);
  }
  // A camera pulled in by an obstacle rises and looks down more.
  m_pos = pos;
  // The sweep shortens m_pos only. m_desiredPos keeps the unblocked goal, so the camera eases from
  // there once the obstacle is gone.
  const float f = TryMove(m_lookPos, m_pos, m_pos);
  m_rot = angles;
  // With 0.4 of the way free, the pitch grows by 0.6 * 0.314159, about 0.19 radians, and the
  // height by 0.6 * 0.69, about 0.41.
  m_rot.x += (1.0f - f) * magicSafetyPitchAddition;
  m_pos.y += (1.0f - f) * magicSafetyHeightAddition;
  m_dist = Distance(m_pos, m_lookPos);
  m_fov = OutputFov();
  g_cornerBlend = m_cornerBlend;
  g_offset = m_offset;
  // The desired values are handed on rather than the collided ones, so the next camera's Init can
  // make its own sweep from them.
  g_desiredPos = m_desiredPos;
  g_desiredAngles = m_desiredAngles;
}

void WallCoverCamera::HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float&, Framework::CameraInterpType,
                                      float) {
  // The point the blended view looks at, dist ahead of it.
  const ZwV3d look = AddScaled(pos, ForwardFromAngles(rot.x, rot.y), dist);
  ZwV3d limited;
  // The shortened position is taken only if more than a fifth of the way is free. At a dist of 4 a
  // stop 2 units out is used, while one at 0.4 would put the camera almost on the look point, so
  // pos stays as it came.
  if (TryMove(look, pos, limited) > 0.2f) pos = limited;
}

}  // namespace TULM::Modules
