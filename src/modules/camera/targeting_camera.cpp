/*
 * Frames the player and the aim target together from behind the player's shoulder. Init and Update
 * follow much the same path: look point, target point, a mid point between them and a wanted
 * position behind the look point. CalcCombatOffsets then blends in another framing when the two
 * are near each other, and ProcPitchColl shortens, raises and widens the view when the way is
 * blocked. The Base methods choose between cover, plain and drawn-gun settings, so
 * m_pPlayerSentient, m_fHasDrawnGun and m_fInsideness have to be current before they are called.
 * Angles are held in degrees and turned into radians for the final view.
 */
#include "modules/camera/targeting_camera.h"

#include <algorithm>
#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/camera_vector_ops.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using S = TargetingCameraSettings;
using namespace camvec;

Sentient* AsSentient(Framework::Entity* entity) {
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(Sentient::kInterfaceId, out)) return nullptr;
  return static_cast<Sentient*>(out);
}

// The position in the table is the command id, so reordering entries changes what a packet sets.
// The array size makes surplus entries a compile error, while missing ones at the end would be
// null and be refused like unknown ids.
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

// Near radii of 0.01 to 0.03 keep the regular, medium and low combat framings out unless the two
// stand almost on one spot: at 1 unit apart their blend is 0.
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

// The limits read here are the default ones, because Create passes the description's settings
// after construction; Init therefore reads both again.
TargetingCamera::TargetingCamera(TargetingCameraInfo& info) : CollisionCamera(&info, kSphereSize) {
  m_fPitchAdjustMax = m_targetingCameraSettings.m_PitchAdjustMax;
  m_fHeadingAdjustMax = m_targetingCameraSettings.m_HeadingAdjustMax;
}

float TargetingCamera::CalcBlendTime(unsigned int, TargetingCameraSettings&) { return 0.3f; }

float TargetingCamera::GetPitchFromVector(const ZwV3d& v) { return std::atan2(v.y, std::sqrt(v.x * v.x + v.z * v.z)); }

// Gives the level unit vector at right angles to a - b, ignoring height: a difference of (0, 0, 1)
// gives (-1, 0, 0).
void TargetingCamera::CalcSideVector(ZwV3d& out, const ZwV3d& a, const ZwV3d& b) {
  const ZwV3d d = Sub(a, b);
  out = Unit(ZwV3d{-d.z, 0.0f, d.x});
}

bool TargetingCamera::InCover() const {
  return m_pPlayerSentient != nullptr && m_pPlayerSentient->GetBehaviorFlag(kFlagWallCover);
}

// In cover the far wall-cover value holds outright; otherwise m_fHasDrawnGun slides from the plain
// value at 0 to the gun value at 1. The other Base methods choose the same way, except BasePitch,
// which has no gun value.
float TargetingCamera::BaseHeight() const {
  const S& s = m_targetingCameraSettings;
  return InCover() ? s.m_WallCoverFarHeight : Lerp(s.m_Height, s.m_GunHeight, m_fHasDrawnGun);
}

float TargetingCamera::BaseABScale() const {
  const S& s = m_targetingCameraSettings;
  return InCover() ? s.m_WallCoverFarABScale : Lerp(s.m_ABScale, s.m_GunABScale, m_fHasDrawnGun);
}

// Insideness first draws the plain distance toward 3, then the gun blend is laid over it, so with
// the gun fully drawn being indoors makes no difference.
float TargetingCamera::BaseDistance() const {
  const S& s = m_targetingCameraSettings;
  return InCover() ? s.m_WallCoverFarDistance : Lerp(Lerp(s.m_Dist, 3.0f, m_fInsideness), s.m_GunDist, m_fHasDrawnGun);
}

float TargetingCamera::BaseOffset() const {
  const S& s = m_targetingCameraSettings;
  const float o = InCover() ? s.m_WallCoverFarOffset : Lerp(s.m_Offset, s.m_GunOffset, m_fHasDrawnGun);
  return m_bLookingOverLeftShoulder ? -o : o;
}

float TargetingCamera::BaseFov() const {
  const S& s = m_targetingCameraSettings;
  return InCover() ? s.m_WallCoverFarFov : Lerp(Lerp(s.m_Fov, 62.5f, m_fInsideness), s.m_GunFov, m_fHasDrawnGun);
}

float TargetingCamera::BasePitch() const {
  return InCover() ? m_targetingCameraSettings.m_WallCoverFarPitch : m_targetingCameraSettings.m_Pitch;
}

bool TargetingCamera::HasDrawnGun(Framework::Entity* entity) {
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(Player::kInterfaceId, out) || out == nullptr) return false;
  const Player* player = static_cast<Player*>(out);
  const Item* item = player->m_pActiveItem.Get();
  return item != nullptr && item->m_itemCategory == kGunCategory && player->GetBehaviorFlag(kFlagWeaponDrawn);
}

float TargetingCamera::InPairedAnim() const {
  const Sentient* s = AsSentient(Target());
  return s != nullptr && s->m_pPairedInfo.m_InPairedAnim != 0 ? 1.0f : 0.0f;
}

int TargetingCamera::GetPostureFromBones(Framework::Entity* entity) {
  if (AsSentient(entity) == nullptr) return 0;
  Framework::BoneInfo bone;
  ZwV3d pelvis;
  if (!entity->GetBoneInfo("JO_pelvis", bone) || !entity->GetWorldBonePos(pelvis, bone)) return 0;
  const float h = pelvis.y - entity->GetPosition().y;
  if (h >= 0.6f) return 0;  // kneelingThreshold
  if (h >= 0.35f) return 1;  // lyingThreshold
  return 3;
}

void TargetingCamera::CalcLookPos(ZwV3d& out, const TargetingCameraSettings&, float) const {
  out = Target() != nullptr ? Target()->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
  out.y += BaseHeight();
}

// Eases the look point toward the target. On the ground plane it closes a share m_scaledFrameTime
// of the gap; in height it goes through a velocity, which softens steps. With a height gap of 0.4,
// scaled time 0.5, rate 1, no damping and no starting velocity, speed is 0.8, the velocity 0.4 and
// the rise 0.2.
void TargetingCamera::UpdateLookPos(float) {
  ZwV3d fresh;
  CalcLookPos(fresh, m_targetingCameraSettings, m_fHasDrawnGun);
  const TargetingCameraSettings& s = m_targetingCameraSettings;
  const float sc = m_scaledFrameTime;
  const float rate = InCover() ? 1.0f : s.m_VertVelScale;
  const float speed = sc > kEpsilon ? (fresh.y - m_vLookPos.y) / sc : 0.0f;
  m_fVertVel += (speed - m_fVertVel) * rate * sc;
  m_fVertVel -= m_fVertVel * std::clamp(s.m_VertVelDamp, 0.0f, 1.0f);
  m_vLookPos.x += (fresh.x - m_vLookPos.x) * sc;
  m_vLookPos.z += (fresh.z - m_vLookPos.z) * sc;
  m_vLookPos.y += m_fVertVel * sc;
}

// The fallback reads m_vLookPos, so CalcInitValues sets the look point first. Update calls this
// before moving the look point, but has already returned if there is no aim target.
void TargetingCamera::CalcTargetPos(ZwV3d& out, const TargetingCameraSettings&, float) const {
  if (Framework::Entity* aim = AimTarget()) {
    out = aim->GetPosition();
    if (AsSentient(aim) != nullptr) out.y += BaseHeight();
    return;
  }
  // One metre ahead of the target, as far as the way is free.
  ZwV3d ahead = m_vLookPos;
  if (const ZwMatrix* m = Target() != nullptr ? Target()->GetMatrix() : nullptr) ahead = Add(m_vLookPos, m->at);
  TryMove(m_vLookPos, ahead, out);
}

// Gives a point on the line from look point to target at the share BaseABScale: 4 units apart with
// a scale of 0.5 gives 2. The floor of m_ABMinDist stops the point from closing in on the look
// point when the target is near.
void TargetingCamera::CalcMidPos(ZwV3d& out, const ZwV3d& target, const ZwV3d& look,
                                 const TargetingCameraSettings& settings, float) const {
  ZwV3d v = Scale(Sub(target, look), BaseABScale());
  if (Dot(v, v) < settings.m_ABMinDist * settings.m_ABMinDist) v = Scale(Unit(v), settings.m_ABMinDist);
  out = Add(look, v);
}

namespace {

// The horizontal direction of `yaw` raised by `pitch` (radians).
ZwV3d BackDirection(float yaw, float pitch) {
  // The minus signs turn the heading round: yaw 0 and pitch 0 give (0, 0, -1), behind a look point
  // that faces +z. A positive pitch raises the camera.
  return ZwV3d{-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

}  // namespace

// Builds the starting state from the entities as they stand. It relies on m_pPlayerSentient and
// the insideness, which Init prepares before the call, and fills the look point before the values
// measured from it.
void TargetingCamera::CalcInitValues() {
  TargetingCameraSettings& s = m_targetingCameraSettings;
  Framework::Entity* target = Target();
  m_fPitchFraction = 1.0f;
  m_fHasDrawnGun = HasDrawnGun(target) ? 1.0f : 0.0f;
  m_fFov = BaseFov();
  CalcLookPos(m_vLookPos, s, m_fHasDrawnGun);
  CalcTargetPos(m_vTargetPos, s, m_fHasDrawnGun);
  if (InCover()) {
    m_bLookingOverLeftShoulder = m_pPlayerSentient->GetBehaviorFlag(kFlagCoverLeft) ? 1 : 0;
  } else {
    // Outside cover the shoulder follows from where the view now on screen lies relative to the
    // line to the target.
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    const ZwV3d active = cameras != nullptr ? cameras->GetActiveCamPos(m_playerID) : m_vLookPos;
    const ZwV3d d = Sub(m_vTargetPos, m_vLookPos);
    const ZwV3d c = Sub(active, m_vLookPos);
    m_bLookingOverLeftShoulder = (-d.z) * c.x + d.y * c.y + d.x * c.z < 0.0f ? 1 : 0;
  }
  const ZwV3d p = target != nullptr ? target->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d side;
  CalcSideVector(side, m_vTargetPos, p);
  CalcMidPos(m_vMidPos, m_vTargetPos, m_vLookPos, s, m_fHasDrawnGun);
  const float yaw = std::atan2(m_vMidPos.x - m_vLookPos.x, m_vMidPos.z - m_vLookPos.z);
  ZwV3d dir = BackDirection(yaw, BasePitch() * kDeg);
  const float d = InCover() ? s.m_WallCoverFarDistance : Lerp(s.m_Dist, s.m_GunDist, m_fHasDrawnGun);
  ZwV3d pos = AddScaled(AddScaled(m_vLookPos, dir, d), side, BaseOffset());
  // The combat framing at once: follow rates of 1 and no time passing.
  dir = Sub(pos, m_vMidPos);
  const float gunRate = s.m_GunFollowRate, rate = s.m_FollowRate, grabRate = s.m_GrabFollowRate;
  // CalcCombatOffsets reads these same settings, so the rates are changed in place. They have to
  // be put back below, or later Updates would follow without smoothing.
  s.m_GunFollowRate = s.m_FollowRate = s.m_GrabFollowRate = 1.0f;
  bool falling = false;
  float timer = 0.0f;
  CalcCombatOffsets(pos, dir, m_vMidPos, m_pos, m_fFov, m_fCombatFollowRate, s, m_fHasDrawnGun,
                    m_bLookingOverLeftShoulder != 0, falling, timer, 0.0f);
  TargetingCameraInfo::m_WasFallingOverLedge = falling;
  s.m_GunFollowRate = gunRate;
  s.m_FollowRate = rate;
  s.m_GrabFollowRate = grabRate;
  m_vDesiredPos = pos;
  // dir runs from the mid point to the camera, so its elevation is the downward pitch and its
  // reverse is the heading: (0, 1, -1) gives pitch 45 and yaw 0.
  m_vDesiredAngles = ZwV3d{GetPitchFromVector(dir) * kRad, std::atan2(-dir.x, -dir.z) * kRad, 0.0f};
  m_vAngles = m_vDesiredAngles;
}

void TargetingCamera::Init(unsigned int viewport, int reset) {
  CollisionCamera::Init(viewport, reset);
  m_playerID = viewport;
  // InCover depends on this pointer, so it is set before the calls below. A target that is no
  // sentient ends Init here, with the framing fields left alone.
  m_pPlayerSentient = AsSentient(Target());
  if (m_pPlayerSentient == nullptr) return;
  m_fVarCollPitchFractionRate = TARGET_CAM_COLL_PITCH_FRACTION_RATE;
  m_fCombatFollowRate = 0.0f;
  m_fHasDrawnGun = 0.0f;
  m_fPairedness = InPairedAnim();
  InitInsideInfo(Target());
  CalcInitValues();
  m_fExtraCollHeightAdjust = m_fExtraCollPitchAdjust = 0.0f;
  ZwV3d out;
  ProcPitchColl(out);
  m_vAngles = m_vDesiredAngles;
  TryMove(m_vLookPos, out, m_vPos);
  m_fCollPitchAdjust = 0.0f;
  m_pos = m_vPos;
  m_dist = Distance(m_vPos, m_vLookPos);
  m_rot = Scale(m_vAngles, kDeg);
  // The limit of 1.047198 radians is 60 degrees, so the 62.5 used indoors shows as 60. The
  // widening from ProcPitchColl is used here before the next line clears it.
  m_fov = std::clamp((m_fFov + m_fFovOffset) * kDeg, 0.0f, 1.047198f);
  m_fVertVel = m_fFovOffset = 0.0f;
  m_bUseRightStick = m_bManualReset = 0;
  m_fLookPitchVel = m_fLookHeadingVel = m_fPitchAdjust = m_fHeadingAdjust = 0.0f;
  m_fPitchAdjustMax = m_targetingCameraSettings.m_PitchAdjustMax;
  m_fHeadingAdjustMax = m_targetingCameraSettings.m_HeadingAdjustMax;
  TargetingCameraInfo::m_WasFallingOverLedge = false;
  m_fFallingOverLedgeTimer = 0.0f;
}

void TargetingCamera::Update(float dt) {
  // Looked up again because the target can change or vanish. Without a sentient or an aim target
  // the last view stays, and the base Update is skipped too.
  m_pPlayerSentient = AsSentient(Target());
  if (m_pPlayerSentient == nullptr || AimTarget() == nullptr) return;
  const TargetingCameraSettings& s = m_targetingCameraSettings;
  Framework::Entity* target = Target();
  CollisionCamera::Update(dt);
  m_fHasDrawnGun = std::clamp(Lerp(m_fHasDrawnGun, HasDrawnGun(target) ? 1.0f : 0.0f, g_HasDrawnGunRate), 0.0f, 1.0f);
  const float gun = m_fHasDrawnGun;
  CalcTargetPos(m_vTargetPos, s, gun);
  UpdateLookPos(dt);
  const ZwV3d p = target->GetPosition();
  ZwV3d side;
  CalcSideVector(side, m_vTargetPos, p);
  CalcMidPos(m_vMidPos, m_vTargetPos, m_vLookPos, s, gun);
  const float yaw = std::atan2(m_vMidPos.x - m_vLookPos.x, m_vMidPos.z - m_vLookPos.z);
  const float maxTilt = s.m_MaxPitch * kDeg;
  // A mid point below the look point gives a positive tilt, which raises the camera so that it
  // stays near the line from the mid point back through the look point. m_MaxPitch bounds it both
  // ways.
  const float tilt = std::clamp(-GetPitchFromVector(Sub(m_vMidPos, m_vLookPos)), -maxTilt, maxTilt);
  ZwV3d dir = BackDirection(yaw, BasePitch() * kDeg + tilt);
  // Has to come before BaseDistance and BaseFov, which read the insideness.
  UpdateInsideInfo(target, CalcTargetVelocity(target) > 0.0f, false, dt);
  // Brings the camera in behind the player as it tilts: at 45 degrees, 0.666 * 45 / 90 is about
  // 0.33, so about two thirds of the sideways offset is left.
  const float shrink = 1.0f - kRad * std::fabs(0.666f * tilt) / 90.0f;
  ZwV3d cand = AddScaled(AddScaled(m_vLookPos, dir, BaseDistance()), side, BaseOffset() * shrink);
  // Set before CalcCombatOffsets, which leaves the field of view alone when its blend is 0.
  m_fFov = BaseFov();
  m_fPairedness = Lerp(m_fPairedness, InPairedAnim(), g_fPairednessRate);
  bool falling = TargetingCameraInfo::m_WasFallingOverLedge;
  CalcCombatOffsets(cand, dir, m_vMidPos, m_vPos, m_fFov, m_fCombatFollowRate, s, gun, m_bLookingOverLeftShoulder != 0,
                    falling, m_fFallingOverLedgeTimer, dt);
  TargetingCameraInfo::m_WasFallingOverLedge = falling;
  const float pitch = GetPitchFromVector(dir);
  const float heading = std::atan2(-dir.x, -dir.z);
  m_vDesiredPos = Lerp(m_vDesiredPos, cand, Lerp(s.m_FollowRate, s.m_GunFollowRate, gun) * m_scaledFrameTime);
  const float lookRate = s.m_LookRate + (s.m_GunLookRate - s.m_LookRate) * gun * m_scaledFrameTime;
  m_vDesiredAngles.x = MoveTowardAng(m_vDesiredAngles.x * kDeg, pitch, lookRate) * kRad;
  m_vDesiredAngles.y = MoveTowardAng(m_vDesiredAngles.y * kDeg, heading, lookRate) * kRad;
  m_vDesiredAngles.z = 0.0f;
  // m_vPos keeps the position from before collision, while m_pos gets the limited one. The next
  // frame eases from m_vPos and m_vDesiredPos, so a wall does not drag the smoothing along.
  m_vPos = m_vDesiredPos;
  m_vAngles = m_vDesiredAngles;
  ZwV3d out;
  ProcPitchColl(out);
  // ProcPitchColl may raise the shortened position into something overhead, so the way is tested
  // again.
  TryMove(m_vLookPos, out, m_pos);
  m_dist = Distance(m_pos, m_vLookPos);
  // The collision pitch goes into the output alone; in m_vDesiredAngles it would feed the next
  // frame's easing. The clamp keeps the pitch short of straight up or down.
  m_rot = ZwV3d{std::clamp(m_vAngles.x + m_fCollPitchAdjust, -85.0f, 85.0f) * kDeg, m_vAngles.y * kDeg,
                m_vAngles.z * kDeg};
  m_fov = std::clamp((m_fFov + m_fFovOffset) * kDeg, 0.0f, 1.047198f);
}

// Picks a framing by the state of the two, then blends pos, dir, mid and fov toward it by how near
// they are. The caller has to fill these in first, since a blend of 0 returns without touching
// them. m_fBlend stays behind for ProcPitchColl, which scales its posture extras by it.
void TargetingCamera::CalcCombatOffsets(ZwV3d& pos, ZwV3d& dir, ZwV3d& mid, const ZwV3d& prevPos, float& fov,
                                        float& followRate, const TargetingCameraSettings& s, float gun,
                                        bool lookingLeft, bool& fallingFlag, float& timer, float dt) {
  Framework::Entity* target = Target();
  Framework::Entity* aim = AimTarget();
  const Sentient* aimSentient = AsSentient(aim);
  if (target == nullptr || aim == nullptr || m_pPlayerSentient == nullptr || aimSentient == nullptr) {
    m_fBlend = 0.0f;
    return;
  }
  const ZwV3d p = target->GetPosition();
  const ZwV3d v = Sub(aim->GetPosition(), p);
  const float dist = Length(v);
  const float ins = m_fInsideness;
  struct Framing {
    float d, o, h, ab, pt, f, nearMin, nearMax;
  };
  const bool aimFalling = aimSentient->GetBehaviorFlag(kFlagFallingA) || aimSentient->GetBehaviorFlag(kFlagFallingB);
  // Near radii this large put the distance below the minimum, so the falling framing gets a blend
  // of 1 however far away the target is.
  const Framing ledgeFalling{s.m_LedgeFallingDistance, s.m_LedgeFallingOffset, s.m_LedgeFallingHeight,
                             s.m_LedgeFallingABScale,  s.m_LedgeFallingPitch,  s.m_LedgeFallingFov,
                             1.701412e38f,             3.402823e38f};
  Framing f{};
  bool regular = false;
  // The order is the priority: strangling at a ledge beats a falling target, which beats cover,
  // which beats the target's posture.
  if (m_pPlayerSentient->GetBehaviorFlag(kFlagLedgeStrangling)) {
    f = Framing{s.m_LedgeStranglingDistance, s.m_LedgeStranglingOffset, s.m_LedgeStranglingHeight,
                s.m_LedgeStranglingABScale,  s.m_LedgeStranglingPitch,  s.m_LedgeStranglingFov,
                TARGETING_CAM_NEAR_RADIUS_MIN_DEFAULT, TARGETING_CAM_NEAR_RADIUS_MAX_DEFAULT};
  } else if (aimFalling) {
    f = ledgeFalling;
    fallingFlag = true;
    timer = TARGETING_MAX_FALLING_OVER_LEDGE_TIME;
  } else if (m_pPlayerSentient->GetBehaviorFlag(kFlagWallCover)) {
    f = Framing{s.m_WallCoverDistance, s.m_WallCoverOffset, s.m_WallCoverHeight, s.m_WallCoverABScale,
                s.m_WallCoverPitch,    Lerp(s.m_CombatRegFov, 62.5f, ins), s.m_CombatRegNearRadiusMin,
                s.m_CombatRegGunNearRadiusMax};
  } else if (aimSentient->m_posture == 1 || aimSentient->m_posture == 4) {
    f = Framing{Lerp(s.m_CombatMedDistance, 3.0f, ins), s.m_CombatMedOffset, s.m_CombatMedHeight,
                s.m_CombatMedABScale, s.m_CombatMedPitch, Lerp(s.m_CombatMedFov, 62.5f, ins),
                s.m_CombatMedNearRadiusMin, Lerp(s.m_CombatMedNearRadiusMax, s.m_CombatMedGunNearRadiusMax, gun)};
  } else if (aimSentient->m_posture == 2 || aimSentient->m_posture == 3) {
    f = Framing{Lerp(s.m_CombatLowDistance, 3.0f, ins), s.m_CombatLowOffset, s.m_CombatLowHeight,
                s.m_CombatLowABScale, s.m_CombatLowPitch, Lerp(s.m_CombatLowFov, 62.5f, ins),
                s.m_CombatLowNearRadiusMin, Lerp(s.m_CombatLowNearRadiusMax, s.m_CombatLowGunNearRadiusMax, gun)};
  } else {
    regular = true;
    f = Framing{Lerp(s.m_CombatRegDistance, 3.0f, ins), 0.0f, Lerp(s.m_CombatRegHeight, 1.25f, ins),
                s.m_CombatRegABScale, s.m_CombatRegPitch, Lerp(s.m_CombatRegFov, 62.5f, ins),
                s.m_CombatRegNearRadiusMin, Lerp(s.m_CombatRegNearRadiusMax, s.m_CombatRegGunNearRadiusMax, gun)};
  }
  // The falling framing is held for a while after the fall.
  if (fallingFlag && !aimFalling && timer > 0.0f) {
    // Replaces whatever was chosen above, cover and posture included. Clearing regular makes the
    // sideways offset come from this framing instead of the regular left and right pair.
    f = ledgeFalling;
    regular = false;
  }
  timer = std::max(timer - dt, 0.0f);
  if (timer == 0.0f) fallingFlag = false;
  // Ordering the radii guards against a maximum below the minimum. Between them the sigmoid runs
  // from 1 at the near radius to 0 at the far one; a band no wider than kEpsilon gives 0.5.
  const float nearMin = std::max(f.nearMin, 0.0f);
  const float nearMax = std::max(f.nearMax, nearMin);
  if (dist >= nearMax)
    m_fBlend = 0.0f;
  else if (dist <= nearMin)
    m_fBlend = 1.0f;
  else if (nearMax - nearMin <= kEpsilon)
    m_fBlend = 0.5f;
  else
    m_fBlend = Sigmoid(dist, nearMin, nearMax, 1.0f, 0.0f);
  if (m_fBlend == 0.0f) return;
  const ZwV3d u = Unit(v);
  const ZwV3d right = Unit(Cross(u, ZwV3d{0.0f, 1.0f, 0.0f}));
  const ZwV3d up = Cross(right, u);
  // Two units apart with a share of 0.5 puts the mid point 1 unit from the player; closer than
  // m_ABMinDist, that distance is used instead.
  ZwV3d newMid = dist < s.m_ABMinDist ? AddScaled(p, u, s.m_ABMinDist) : AddScaled(p, v, f.ab);
  newMid = AddScaled(newMid, up, f.h);
  float o = lookingLeft ? -f.o : f.o;
  // The regular framing has separate left and right values, used as they stand with no sign flip.
  if (regular) o = lookingLeft ? s.m_CombatRegOffsetLeft : s.m_CombatRegOffsetRight;
  const float pt = f.pt * kDeg;
  // Distance and pitch are split into back and up: 3 at 30 degrees gives about 2.6 back and 1.5
  // up, plus the height. The floor of 0.1 keeps the camera behind the player at steep pitches.
  ZwV3d point = AddScaled(p, u, -std::max(f.d * std::cos(pt), 0.1f));
  point = AddScaled(point, up, f.d * std::sin(pt) + f.h);
  point = AddScaled(point, right, o);
  const float goal = Lerp(s.m_FollowRate, s.m_GunFollowRate, gun);
  // Closes a quarter of the gap per call: from 0 toward 1 the rate goes to 0.25, then about 0.44.
  // A goal of 0 is taken at once, which holds the point at prevPos unless the paired blend raises
  // the rate.
  followRate = goal == 0.0f ? goal : followRate + 0.25f * (goal - followRate);
  followRate += m_fPairedness * (s.m_GrabFollowRate - followRate);
  point = Lerp(prevPos, point, followRate);
  const float baseFov = BaseFov();
  pos = Lerp(pos, point, m_fBlend);
  dir = Lerp(dir, Sub(point, newMid), m_fBlend);
  mid = Lerp(mid, newMid, m_fBlend);
  fov = Lerp(baseFov, f.f, m_fBlend);
}

// Turns the blocked share of the way into a shorter distance, a height change, a field of view
// offset and an extra pitch. It needs m_vLookPos and m_vDesiredPos set, and gives its results in
// out, m_fFovOffset and m_fCollPitchAdjust.
void TargetingCamera::ProcPitchColl(ZwV3d& out) {
  const TargetingCameraSettings& s = m_targetingCameraSettings;
  const float f = GetMoveFraction(m_vLookPos, m_vDesiredPos);
  // Shortens at once but lengthens gradually, so the camera leaves a wall quickly and does not
  // jump back out: from 1 to 0.4 in one call, then, if the step share is 0.1, up to 0.46.
  if (f < m_fPitchFraction)
    m_fPitchFraction = f;
  else
    m_fPitchFraction += (f - m_fPitchFraction) * m_fVarCollPitchFractionRate * m_scaledFrameTime;
  const float pf = m_fPitchFraction;
  if (pf >= 1.0f) {
    m_fFovOffset = 0.0f;
    out = m_vDesiredPos;
    m_fCollPitchAdjust = 0.0f;
    return;
  }
  Framework::Entity* target = Target();
  Framework::Entity* aim = AimTarget();
  if (target == nullptr || aim == nullptr) {
    m_fFovOffset = 0.0f;
    out = m_vDesiredPos;
    return;
  }
  constexpr float adjustRate = 0.03f, targetDistHeightOffset = 0.15f, gunCollMaxPitchAdjust = 10.0f,
                  gunWideFovOffset = 15.0f;
  // The blocked share: 0.4 of the way free gives 0.6, and the adjustments below grow with it.
  const float q = 1.0f - pf;
  const ZwV3d shortened = Scale(Sub(m_vDesiredPos, m_vLookPos), pf);
  const ZwV3d p = target->GetPosition();
  const float pa = Distance(p, aim->GetPosition());
  // With q at 0.6, the camera 3 from the player and the target 4 away, r is 0.45 and k 0.55, so h0
  // gains 0.6 * 0.15 * 0.55, about 0.05. Positions that nearly coincide give 1, which avoids the
  // division.
  const float r = pa <= kEpsilon ? 1.0f : std::clamp(q * Distance(p, m_vDesiredPos) / pa, 0.0f, 1.0f);
  const float k = 1.0f - r;
  const float gun = m_fHasDrawnGun;
  const int posture = GetPostureFromBones(aim);
  const bool kneeling = posture == 1, lying = posture == 3;
  const float e1 = kneeling ? 0.3f : 0.0f, e2 = kneeling ? 1.25f : 0.0f;  // tune1, tune2
  // These two fields are eased twice per call, first for the paired values gH and gP, then again
  // below for the ordinary ones. The values are read right after their own step, so the order
  // matters.
  m_fExtraCollHeightAdjust = Lerp(m_fExtraCollHeightAdjust, m_fBlend * e1 * q, adjustRate);
  m_fExtraCollPitchAdjust = Lerp(m_fExtraCollPitchAdjust, m_fBlend * q * s.m_GrabCollMaxPitchAdjust * e2, adjustRate);
  const float gH = s.m_GrabMaxHeightAdjust * q + m_fExtraCollHeightAdjust;
  const float gP = s.m_GrabCollMaxPitchAdjust * q + m_fExtraCollPitchAdjust;
  const float h0 = s.m_MaxHeightAdjust * q + q * targetDistHeightOffset * k;
  const float h = h0 + gun * (s.m_GunMaxHeightAdjust * q - h0);
  const float cp = Lerp(s.m_CollMaxPitchAdjust, gunCollMaxPitchAdjust, gun) * q;
  // tune3/4/7/8 kneeling, tune5/6/9/A lying.
  const float b1 = kneeling ? 0.5f : lying ? 1.0f : 0.0f;
  const float b2 = kneeling ? 8.0f : lying ? 9.0f : 0.0f;
  const float b3 = kneeling ? 0.5f : lying ? 1.0f : 0.0f;
  const float b4 = kneeling ? 3.0f : lying ? 4.0f : 0.0f;
  const float q2 = q * q;
  m_fExtraCollHeightAdjust = Lerp(m_fExtraCollHeightAdjust, m_fBlend * q2 * (b1 + gun * (b3 - b1)), adjustRate);
  m_fExtraCollPitchAdjust =
      Lerp(m_fExtraCollPitchAdjust,
           m_fBlend * q2 * (s.m_CollMaxPitchAdjust * b2 + gun * (gunCollMaxPitchAdjust * b4 - s.m_CollMaxPitchAdjust * b2)),
           adjustRate);
  const float height0 = h + m_fExtraCollHeightAdjust;
  const float pc = cp + m_fExtraCollPitchAdjust;
  const float wide = Lerp(s.m_WideFovOffset, gunWideFovOffset, gun) * q;
  const float pr = m_fPairedness;
  // Pairedness moves between the two sets: 0 keeps the ordinary values and 1 takes the grab ones.
  const float height = height0 + pr * (gH - height0);
  m_fFovOffset = wide + pr * (s.m_GrabWideFovOffset * q - wide);
  m_fCollPitchAdjust = pc + pr * (gP - pc);
  out = Add(Add(m_vLookPos, shortened), ZwV3d{0.0f, height, 0.0f});
}

// Limits a blended view by moving pos toward the point it looks at. pos is the one value changed;
// dist and rot are just read, and a TryMove result of 0.2 or less leaves pos where it was.
void TargetingCamera::HandleCollision(ZwV3d& pos, float& dist, ZwV3d& rot, float&, Framework::CameraInterpType,
                                      float) {
  // The point the blended view looks at, dist ahead of it.
  const ZwV3d look = AddScaled(pos, ForwardFromAngles(rot.x, rot.y), dist);
  if (const Player* first = FirstPlayer(); first != nullptr && first->GetBehaviorFlag(kFlagNoBlendCollision)) return;
  ZwV3d limited;
  if (TryMove(look, pos, limited) > 0.2f) pos = limited;
}

}  // namespace TULM::Modules
