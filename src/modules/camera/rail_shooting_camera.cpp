/*
 * Places a camera behind and above a carrier, which is the target entity while it lives and the
 * player otherwise, and turns it by the pointer. The settings come from a packet or from
 * InitForFreeAim, and Create copies them into the camera once the target is resolved. Init picks a
 * level look direction; Update adds heading and pitch adjustments in degrees, rebuilds the look
 * point and the desired position, and pulls the camera in when it is blocked. The look point has
 * to be set before the position, which is measured back from it.
 */
#include "modules/camera/rail_shooting_camera.h"

#include <cmath>

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include <algorithm>

#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/camera/camera_targets.h"
#include "modules/camera/camera_vector_ops.h"
#include "modules/weapons/targeting_manager.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

using S = RailShootingCameraSettings;
using camvec::Dot;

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


}  // namespace

RailShootingCameraSettings::RailShootingCameraSettings()
    : CollisionCameraSettings(CollisionCameraSettings::RailDefaults()) {}

bool RailShootingCameraSettings::SetFromAttribute(std::uint32_t commandId, float value) {
  // Ids 9 to 18 belong to the base settings and are shifted down to their numbering: id 12 becomes
  // base id 3.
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
  // c runs from the camera to the player, so a negative product means the player's right axis
  // points back toward the camera. The next test flips the answer when the player faces the camera
  // within about 45 degrees, whose cosine is about 0.707.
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
  // Runs before the copy below, because the camera gets its own settings and would otherwise start
  // with an empty target.
  ResolveTarget();
  camera->m_railShootingCameraSettings = m_railShootingCameraSettings;
  return camera;
}

RailShootingCamera::RailShootingCamera(RailShootingCameraInfo& info) : CollisionCamera(&info, kSphereSize) {}

namespace {

using namespace camvec;

ZwV3d AxisOr(const ZwMatrix* m, ZwV3d ZwMatrix::*axis, const ZwV3d& fallback) {
  return m != nullptr ? m->*axis : fallback;
}

}  // namespace

Framework::Entity* RailShootingCamera::Carrier() const {
  Framework::Entity* e = m_railShootingCameraSettings.m_targetEntity.Get();
  return e != nullptr ? e : m_railShootingCameraSettings.m_playerEntity.Get();
}

ZwV3d RailShootingCamera::HeadingDir() const {
  const ZwMatrix* m = m_vehicle != nullptr ? m_vehicle->GetMatrix() : nullptr;
  const ZwV3d up = AxisOr(m, &ZwMatrix::up, ZwV3d{0.0f, 1.0f, 0.0f});
  return RotateAboutAxis(m_lookDir, up, m_headingAdjust * kDeg);
}

// Adds the up, forward and sideways offsets to the carrier's position, along the turned look
// direction: 2.15, 0.1 and 0.9 with the defaults. Without a carrier the last look point is
// returned.
void RailShootingCamera::CalcLookPos(ZwV3d& out, Framework::Entity* carrier,
                                     const RailShootingCameraSettings& s) const {
  if (carrier == nullptr) {
    out = m_lookPos;
    return;
  }
  const ZwMatrix* m = carrier->GetMatrix();
  const ZwV3d up = AxisOr(m, &ZwMatrix::up, ZwV3d{0.0f, 1.0f, 0.0f});
  const ZwV3d dir = RotateAboutAxis(m_lookDir, up, m_headingAdjust * kDeg);
  out = AddScaled(carrier->GetPosition(), up, s.m_upOffset);
  out = AddScaled(out, dir, s.m_forwardOffset);
  out = AddScaled(out, Cross(dir, up), s.m_rightOffset);
}

// Gives the pointer's push on the two axes, zero until the pointer has been on screen and
// kEntryDelay seconds have passed since. mCanRotateCameraInFreeAim works as a latch: once it is
// set, packets lost later are not looked at here.
void RailShootingCamera::GetCameraRotationFromDpd(Player* player, float& x, float& y) {
  x = y = 0.0f;
  const TargetingManager* targeting = TargetingManager::GetSingletonPtr();
  if (player == nullptr || targeting == nullptr) return;
  x = targeting->mCurrentFrameDPD.x;
  y = targeting->mCurrentFrameDPD.y;
  constexpr float sx = TargetingManager::gradientStartHorizontal, sy = TargetingManager::gradientStartVertical;
  constexpr float ex = TargetingManager::gradientEndHorizontal, ey = TargetingManager::gradientEndVertical;
  // Zeroes the middle of the screen first; otherwise a value short of the start would change sign
  // in the rescaling below and steer the other way.
  if (std::fabs(x) < sx) x = 0.0f;
  if (std::fabs(y) < sy) y = 0.0f;
  if (!player->mCanRotateCameraInFreeAim) {
    const Framework::InputDeviceManager* input = Framework::InputDeviceManager::GetSingletonPtr();
    const Framework::Controller_Info* info =
        input != nullptr ? input->GetControllerInfo(player->GetControllerID()) : nullptr;
    if (info != nullptr && info->ConsecutiveLostDpdPackets < kPointerOnScreenStatus) {
      player->mCanRotateCameraInFreeAim = 1;
      player->mTimeFirstEnteredScreenInFreeAim = Time::g_simTimeElapsedInSec;
    }
  }
  if (!player->mCanRotateCameraInFreeAim ||
      Time::g_simTimeElapsedInSec - player->mTimeFirstEnteredScreenInFreeAim < kEntryDelay) {
    x = y = 0.0f;
    return;
  }
  // Rescales so that the start of the band gives 0, its middle 0.5 and its end 1, with the sign
  // kept. Values past the end exceed 1, as nothing clamps them here.
  if (x > 0.0f)
    x = (x - sx) / (ex - sx);
  else if (x < 0.0f)
    x = (x + sx) / (ex - sx);
  if (y > 0.0f)
    y = (y - sy) / (ey - sy);
  else if (y < 0.0f)
    y = (y + sy) / (ey - sy);
}

// Narrows the upper pitch limit while a throwable is drawn in free aim, by how far inside a
// building the player is; in other states the setting holds. Halfway in, 7 + 4 * 0.5 gives 9
// degrees.
float RailShootingCamera::CalcMaxPitchAdjust(Player* player, float ins, float maxPitchAdjust) {
  if (player == nullptr || !player->GetBehaviorFlag(kFlagFreeAim) || player->GetActiveThrowableItem() == nullptr ||
      !player->GetBehaviorFlag(kFlagItemDrawn))
    return maxPitchAdjust;
  float limit = 7.0f;
  if (ins <= 0.0f) {
    limit = 7.0f;
  } else if (ins < 1.0f) {
    limit = 7.0f + 4.0f * ins;
  } else {
    const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
    // Fully inside, the floor decides. Without a building manager floor 1 is assumed, which gives
    // 7; floors 4 to 7 and those above 10 give 0.
    const int floor = buildings != nullptr ? buildings->GetPlayerCurrentFloor(player) : 1;
    if (floor >= 8 && floor <= 10)
      limit = 15.0f;
    else if (floor == 2)
      limit = 11.0f;
    else if (floor == 3)
      limit = 5.0f;
    else if (floor >= 4)
      limit = 0.0f;
    else
      limit = 7.0f;
  }
  // The setting still caps the result: floor 9 gives 15, but a setting of 10 wins.
  return std::min(limit, maxPitchAdjust);
}

void RailShootingCamera::Init(unsigned int viewport, int reset) {
  CollisionCamera::Init(viewport, reset);
  RailShootingCameraSettings& s = m_railShootingCameraSettings;
  m_vehicle = Carrier();
  SetControllerID(s.m_playerEntity.Get());
  // A reset faces the carrier's own way, flattened to the ground plane; otherwise the active yaw
  // is taken over, where 0 looks along +z and a quarter turn along +x.
  if (reset != 0 && m_vehicle != nullptr && m_vehicle->GetMatrix() != nullptr) {
    const ZwV3d at = m_vehicle->GetMatrix()->at;
    m_lookDir = Unit(ZwV3d{at.x, 0.0f, at.z});
  } else {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    const float yaw = cameras != nullptr ? cameras->GetActiveCamRot(0).y : 0.0f;
    m_lookDir = ZwV3d{std::sin(yaw), 0.0f, std::cos(yaw)};
  }
  CalcLookPos(m_lookPos, m_vehicle, s);
  TryMove(m_lookPos, AddScaled(m_lookPos, m_lookDir, -s.m_distanceOffset), m_desiredPos);
  CalcAngles(m_desiredAngles, m_desiredPos, m_lookPos);
  m_pos = m_desiredPos;
  m_dist = Distance(m_pos, m_lookPos);
  m_rot = m_desiredAngles;
  m_fov = s.m_fov * kDeg;
  if (Player* first = FirstPlayer()) {
    first->m_PlayerFlags[0] &= ~kPlayerFlagTargeting;
    InitInsideInfo(first);
  }
}

void RailShootingCamera::Update(float dt) {
  CollisionCamera::Update(dt);
  const RailShootingCameraSettings& s = m_railShootingCameraSettings;
  m_vehicle = Carrier();
  if (m_vehicle == nullptr) return;  // neither carrier is left: the last view stays
  m_pTargetEntity = m_vehicle;
  CalcLookPos(m_lookPos, m_vehicle, s);
  SetControllerID(s.m_playerEntity.Get());
  Player* first = FirstPlayer();
  float x = 0.0f, y = 0.0f;
  GetCameraRotationFromDpd(first, x, y);
  MapStickDir(x, y, s.m_controllerSlope, s.m_controllerExponent);
  ExtendStickDir(x, y);
  UpdateLookPitchVelocity(s, m_lookPitchVel, y, dt);
  UpdateLookYawVelocity(s, m_lookHeadingVel, x, dt);
  // The velocities are in radians and the adjustments in degrees, hence kRad; the rotations below
  // convert back with kDeg.
  m_pitchAdjust = LimitAngleDeg(m_pitchAdjust - FrameCompScale(m_lookPitchVel, dt) * kRad);
  m_headingAdjust = LimitAngleDeg(m_headingAdjust + FrameCompScale(m_lookHeadingVel, dt) * kRad);
  UpdateInsideInfo(first, true, true, dt);
  // This bounds the upper side alone, while the lower side uses the plain setting.
  // UpdateInsideInfo comes first because the limit depends on m_fInsideness.
  const float maxP = CalcMaxPitchAdjust(first, m_fInsideness, s.m_maxPitchAdjust);
  if (m_pitchAdjust > maxP) {
    m_pitchAdjust = maxP;
    if (m_lookPitchVel > 0.0f) m_lookPitchVel = 0.0f;
  } else if (m_pitchAdjust < -s.m_maxPitchAdjust) {
    m_pitchAdjust = -s.m_maxPitchAdjust;
    if (m_lookPitchVel <= 0.0f) m_lookPitchVel = 0.0f;
  }
  const ZwMatrix* m = m_vehicle->GetMatrix();
  const ZwV3d up = AxisOr(m, &ZwMatrix::up, ZwV3d{0.0f, 1.0f, 0.0f});
  const ZwV3d dir = HeadingDir();
  m_desiredPos = AddScaled(m_lookPos, dir, -s.m_distanceOffset);
  const ZwV3d side = Cross(dir, up);
  // Turning the offset keeps the camera's distance from the look point. The look point then shifts
  // sideways and takes the camera with it, so the view angle does not change. With the defaults,
  // 0.9 and -0.5 leave about 0.4 sideways in total.
  const ZwV3d offset = RotateAboutAxis(Sub(m_desiredPos, m_lookPos), Unit(side), m_pitchAdjust * kDeg);
  m_lookPos = AddScaled(m_lookPos, side, s.m_horizontalOffset);
  m_desiredPos = Add(m_lookPos, offset);
  CalcAngles(m_desiredAngles, m_desiredPos, m_lookPos);
  // Blocked: pulled toward the pivot's base, then slid toward the shoulder.
  const ZwV3d base = AddScaled(m_vehicle->GetPosition(), up, s.m_upOffset);
  // The angles are already fixed, so pulling the camera in does not turn the view. If 0.6 of the
  // way is free, the camera goes to 0.6 and then slides 0.5 * 0.4 = 0.2 sideways.
  const float f = GetMoveFraction(base, m_desiredPos);
  if (f < 1.0f) {
    m_desiredPos = AddScaled(base, Sub(m_desiredPos, base), f);
    m_desiredPos = AddScaled(m_desiredPos, side, 0.5f * (1.0f - f) * (s.m_rightOffset >= 0.0f ? 1.0f : -1.0f));
    // The slide can itself run into something, so the way is tested once more.
    const float f2 = GetMoveFraction(base, m_desiredPos);
    if (f2 < 1.0f) m_desiredPos = AddScaled(base, Sub(m_desiredPos, base), f2);
  }
  m_pos = m_desiredPos;
  m_dist = Distance(m_pos, m_lookPos);
  m_rot = m_desiredAngles;
  m_fov = s.m_fov * kDeg;
}

}  // namespace TULM::Modules
