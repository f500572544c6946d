// Head and eye tracking: after the animation, the head, torso and eyes of a
// character follow the angles that would face what it looks at (its target,
// the camera's look or an interest point) within limits and with a maximum
// acceleration, by a level of detail of the camera distance; the facial
// attitude scales and completes the result.
#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "foundation/math/quaternion.h"
#include "framework/core/camera_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// UpdateHeadTracking reads the posed bones and turns them into a neck and a lumbar quaternion and,
// at the closest level of detail, one for either eye. UpdateHeadtrackingLOD runs first and may
// switch tracking on or start a fade; then a look-at point is chosen, and the bends relative to
// the parent bones step towards it. HeadTrackInfo inside m_pBoneMods carries the state between
// calls: flags, last look-at point, bend angles with their velocities, and the fade timer.
// ResetHeadTrackingBones zeroes the bends and makes the level of detail be applied again. All
// angles are in radians.
const HeadTrackingEmotion HTE_NoTracking{
    {0.45f * kBonePi, 0.45f * kBonePi, 0.75f}, {0.45f * kBonePi, 0.45f * kBonePi, 0.25f}, {0.14f * kBonePi, 0.05f * kBonePi, 0.0f}};
const HeadTrackingEmotion HTE_CasualInterest{
    {0.3f * kBonePi, 0.1f * kBonePi, 0.75f}, {0.15f * kBonePi, 0.05f * kBonePi, 0.25f}, {0.12f * kBonePi, 0.04f * kBonePi, 0.0f}};
const HeadTrackingEmotion HTE_IGC{
    {0.45f * kBonePi, 0.2f * kBonePi, 0.95f}, {0.05f * kBonePi, 0.05f * kBonePi, 0.05f}, {0.14f * kBonePi, 0.05f * kBonePi, 0.0f}};

namespace {

constexpr int kBehaviorLookAtTargetFirst = 8;
// sentient_interest_points.cpp declares the same index for itself, so the two must change
// together.
constexpr int kBehaviorInterestPointsForced = 37;
constexpr float kFarLod = 14.0f;
constexpr float kNearLod = 6.0f;
constexpr float kTiltedUp = 0.258819f;   // more than 75 degrees from upright
constexpr float kUprightUp = 0.5f;       // less than 60 degrees
constexpr float kBehindTurn = 2.7488937f;  // 7 pi / 8
constexpr float kDefaultMaxAccel = 5.0f;
constexpr float kAnimationDecay = 0.85f;
constexpr float kFadeTime = 0.8f;
constexpr float kEyeJumpForBlink = 0.2356194f;  // 13.5 degrees
constexpr float kJitterSpeed = 1.0f / 3.0f;

float Wrap(float a) { return LimitAngle(a); }

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A vector of length zero comes back unchanged, which avoids a division by zero.
ZwV3d Unit(const ZwV3d& v) {
  const float length = std::sqrt(Dot(v, v));
  return length > 0.0f ? ZwV3d{v.x / length, v.y / length, v.z / length} : v;
}

struct Angles {
  float facing = 0.0f;
  float pitch = 0.0f;
};
Angles AnglesOf(const ZwMatrix& m) {
  Angles a;
  a.pitch = ZwV3dGetPitchFromZwMatrix(&m, &a.facing);
  return a;
}

}  // namespace

// ---------------------------------------------------------------------------
// Geometry

float ZwV3dGetPitchFromZwMatrix(const ZwMatrix* mat, float* yaw2pi) {
  const ZwV3d& at = mat->at;
  *yaw2pi = std::atan2(at.x, at.z);
  const float pitch = std::atan2(at.y, std::sqrt(at.x * at.x + at.z * at.z));
  // atan2 with a square root can only give a pitch within a quarter turn. An up axis pointing down
  // means the bone has gone over the vertical, so a pitch of 0.3 becomes pi - 0.3, about 2.84.
  return mat->up.y < 0.0f ? Wrap(kBonePi - pitch) : pitch;
}

void PointMatInDirection(ZwMatrix& newmat, const ZwMatrix* mat, const ZwV3d* dir) {
  newmat = *mat;
  if (Dot(*dir, *dir) == 0.0f) return;  // no direction: the matrix as it was
  const ZwV3d at = Unit(*dir);
  ZwV3d right, up;
  // The new axes start from whichever old axis is less parallel to the direction. Looking almost
  // straight along the old up would make its cross product nearly zero and the matrix unstable.
  if (std::fabs(Dot(at, mat->up)) > std::fabs(Dot(at, mat->right))) {
    up = Unit(Cross(at, mat->right));
    right = Cross(up, at);
  } else {
    right = Unit(Cross(mat->up, at));
    up = Cross(at, right);
  }
  newmat.right = right;
  newmat.up = up;
  newmat.at = at;
}

bool isInPIRange(float angle) {
  const float a = Wrap(angle);
  return a >= -kBonePi / 2.0f && a <= kBonePi / 2.0f;
}

float PutPitchInRange(float pitch) {
  if (pitch > kBonePi / 2.0f) return kBonePi - pitch;
  if (pitch < -kBonePi / 2.0f) return -kBonePi - pitch;
  return pitch;
}

// A bone bent over the vertical has an at vector that points backwards, so its facing is half a
// turn away from that of an upright child. With a parent pitch of 2.8 and a child pitch of 0.3 the
// parent facing is turned by pi, which makes the two comparable.
float FixDifferentPitchProblem(float parentFacing, float parentPitch, float childPitch) {
  if (!isInPIRange(parentPitch) && isInPIRange(childPitch)) return Wrap(parentFacing + kBonePi);
  return parentFacing;
}

// ---------------------------------------------------------------------------
// Switching

void Sentient::ActivateHeadTracking() {
  if (!HasBone(m_neckBoneInfo)) return;
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  ht.m_flags |= HeadTrackInfo::kActive;
  // Clearing the fade flag brings full strength back at once. The timer may stay as it is, because
  // starting a fade sets it to zero.
  ht.m_flags &= ~HeadTrackInfo::kFadingOut;
}

void Sentient::DeactivateHeadTracking(bool force) {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if (GetBehaviorFlag(kBehaviorInterestPointsForced) && !force) return;
  // A fade already under way must not restart, or repeated calls would hold the attenuation near
  // one and the fade would never end.
  if ((ht.m_flags & HeadTrackInfo::kFadingOut) != 0) return;
  ht.m_flags |= HeadTrackInfo::kFadingOut;
  ht.m_attenuationTimer = 0.0f;
}

bool Sentient::IsHeadTracking() const {
  const HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  return ht.IsEffective(HeadTrackInfo::kActive) && !ht.IsEffective(HeadTrackInfo::kFadingOut) &&
         !ht.IsEffective(HeadTrackInfo::kSuspended);
}

void Sentient::UnlockHeadFromHeadTracking() {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if ((ht.m_flags & HeadTrackInfo::kHeadLocked) == 0 || !(m_health > 0.0f)) return;
  ht.m_flags &= ~HeadTrackInfo::kHeadLocked;
  // While the head is locked its multipliers are zero, but its bends still accumulate in
  // UpdateHeadTracking. Without the reset the head would snap to that stored bend on unlocking.
  ResetHeadTrackingBones();
}

void Sentient::UnlockTorsoFromHeadTracking() {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if ((ht.m_flags & HeadTrackInfo::kTorsoLocked) == 0 || !(m_health > 0.0f)) return;
  ht.m_flags &= ~HeadTrackInfo::kTorsoLocked;
  // The torso bends also go on accumulating while locked, hence the same reset.
  ResetHeadTrackingBones();
}

void Sentient::LookInCameraDirection(bool on) {
  std::uint32_t& flags = m_pBoneMods.m_htInfo.m_flags;
  flags = on ? (flags | HeadTrackInfo::kLookInCameraDirection) : (flags & ~HeadTrackInfo::kLookInCameraDirection);
}

void Sentient::ResetHeadTrackingBones() {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  // HeadtrackingLODForDistance gives only 1, 2 or 3, so zero never matches and the next update
  // with a known distance calls SetHeadtrackingLOD again. That restores switches which the flag
  // mask below has cleared.
  ht.m_lodLevel = 0;
  ht.m_flags &= HeadTrackInfo::kKeptByReset;
  ht.m_head = ht.m_torso = ht.m_lEye = ht.m_rEye = HeadTrackAngleInfo{};
  for (float* q : {ht.m_rEyeQuat, ht.m_lEyeQuat, ht.m_neckQuat, ht.m_lumbarQuat}) Quat_Set(0.0f, 0.0f, 0.0f, 1.0f, q);
  for (int i = 0; i < BoneMods::kNumModifiers; ++i) BoneModIdentify(m_pBoneMods.Modifier(i));
}

// Two thresholds keep the flag from flickering. Either bone below the lower one sets it, but both
// must rise above the upper one to clear it; an up.y of 0.4 leaves the flag as it was.
void Sentient::CheckBodyAngles(const ZwMatrix& thoracic, const ZwMatrix& pelvis) {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if (thoracic.up.y < kTiltedUp || pelvis.up.y < kTiltedUp) {
    ht.m_flags |= HeadTrackInfo::kBodyTilted;
  } else if (ht.IsEffective(HeadTrackInfo::kBodyTilted) && thoracic.up.y > kUprightUp && pelvis.up.y > kUprightUp) {
    ht.m_flags &= ~HeadTrackInfo::kBodyTilted;
  }
}

// Takes the attitude's own rotation out of the measured angles, so that the follower does not work
// against the expression. The pitch is added, not subtracted, because these quaternions hold it
// with the opposite sign, as the negated pitches in UpdateHeadTracking show. Roll is dropped.
void Sentient::CancelEmotionalPerformance(const float (&offset)[4], float pitch, float facing, float* pPitchDest,
                                          float* pFacingDest) {
  float yaw = 0.0f, offsetPitch = 0.0f, roll = 0.0f;
  Quat_ExtractEulerAngles(offset, &yaw, &offsetPitch, &roll);
  *pFacingDest = Wrap(facing - yaw);
  *pPitchDest = Wrap(pitch + offsetPitch);
}

// ---------------------------------------------------------------------------
// Level of detail

float Sentient::UpdateHeadtrackingLOD() {
  const Framework::MetaModelInstance* instance = GetMetaModelInstance();
  float distanceSquared = 0.0f;
  // With no camera distance known the level stays as it is, and the zero returned does not mean
  // that the camera is near.
  if (instance == nullptr || !instance->GetLastCameraDistanceSquared(distanceSquared)) return 0.0f;
  const float distance = std::sqrt(distanceSquared);
  if (m_pAttitude != nullptr) m_pAttitude->m_distToTarget = distance;
  const signed char level = HeadtrackingLODForDistance(distance);
  if (level != static_cast<signed char>(m_pBoneMods.m_htInfo.m_lodLevel)) {
    SetHeadtrackingLOD(level);
    if (GazeLog::IsEnabled())
      GazeLog::ReportChannel().Print("Gaze %08x: level of detail %d at %.1f m\n", GetUID(), level, distance);
  }
  return distance;
}

// The bounds belong to the nearer level: exactly 14 gives 2 and exactly 6 gives 3.
signed char Sentient::HeadtrackingLODForDistance(float distance) {
  return distance > kFarLod ? 1 : (distance > kNearLod ? 2 : 3);
}

void Sentient::SetHeadtrackingLOD(signed char lodLevel) {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if (lodLevel == 2 || lodLevel == 3) {
    ActivateHeadTracking();
    // Distance switches interest points through the mask, not through m_flags, so the choice made
    // by SetInterestPointHeadtracking survives while the character is far away.
    ht.m_flags_mask |= HeadTrackInfo::kFollowInterestPoints;
    ht.m_flags = lodLevel == 3 ? (ht.m_flags | HeadTrackInfo::kProceduralFace) : (ht.m_flags & ~HeadTrackInfo::kProceduralFace);
    if (m_pAttitude != nullptr) m_characterFlags.mFlags |= kCharProceduralAttitude;
  } else {
    // The fade is started directly here, so the forced behavior flag that DeactivateHeadTracking
    // respects does not hold it off. The timer is zeroed only when the fade begins.
    if ((ht.m_flags & HeadTrackInfo::kFadingOut) == 0) {
      ht.m_flags |= HeadTrackInfo::kFadingOut;
      ht.m_attenuationTimer = 0.0f;
    }
    ht.m_flags_mask &= ~HeadTrackInfo::kFollowInterestPoints;
    ht.m_flags &= ~HeadTrackInfo::kProceduralFace;
    if (m_pAttitude != nullptr) m_characterFlags.mFlags &= ~kCharProceduralAttitude;
  }
  ht.m_lodLevel = static_cast<std::uint8_t>(lodLevel);
  SetHeadTrackingBoneModsEnable();
}

// ---------------------------------------------------------------------------
// What is looked at

void Sentient::SetHeadTrackingLookAtInterestPoint(ZwV3d* worldPos, float frameTime, float fearFactor) {
  *worldPos = ZwV3d{0.0f, 0.0f, 0.0f};
  const InterestPoint* current = nullptr;
  // The temporary point lies outside the array and is known by its own index. If the current point
  // has gone, current stays null and a new one is chosen even with time left.
  if (m_currentInterestPoint < static_cast<std::uint32_t>(kNumInterestPoints)) {
    current = m_interestPoints[m_currentInterestPoint].Get();
  } else if (m_currentInterestPoint == kTemporaryInterestPointIndex) {
    current = m_temporaryInterestPoint;
  }
  if (m_currentTrackingDuration > 0.0f && current != nullptr) {
    current->GetWorldPosition(*worldPos);
    m_currentTrackingDuration -= frameTime;
    return;
  }
  FindNewInterestPoint(worldPos, fearFactor);
}

// The first source that applies wins: the target under behavior flag 8, the camera direction,
// interest points, then the target again. The forced flag skips the first two. On false the caller
// keeps its previous look-at point.
bool Sentient::CalculateHeadTrackingTargetPosition(float frameTime, ZwV3d* targetPosition) {
  const HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  const bool forced = GetBehaviorFlag(kBehaviorInterestPointsForced);
  Sentient* target =
      m_EOITarget != nullptr ? Framework::_QueryInterface<Sentient>(m_EOITarget, kInterfaceId) : nullptr;
  if (target == this) target = nullptr;
  if (GetBehaviorFlag(kBehaviorLookAtTargetFirst) && m_EOITarget != nullptr && !forced) {
    if (target == nullptr) return false;
    GetHeadTrackPosFromSentient(target, targetPosition);
    return true;
  }
  if (ht.IsEffective(HeadTrackInfo::kLookInCameraDirection) && !forced) {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
    ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
    ZwV3d eyes;
    GetEyePosition(eyes);
    // Adding the camera's at vector to the eyes makes the character look parallel to the camera,
    // not at what the camera sees. Without a frame the point is the eye position itself; the
    // direction is then zero and PointMatInDirection returns the parent matrix.
    const ZwV3d at = frame != nullptr ? ZwFrameGetLTM(frame)->at : ZwV3d{0.0f, 0.0f, 0.0f};
    *targetPosition = ZwV3d{eyes.x + at.x, eyes.y + at.y, eyes.z + at.z};
    return true;
  }
  if (ht.IsEffective(HeadTrackInfo::kFollowInterestPoints)) {
    SetHeadTrackingLookAtInterestPoint(targetPosition, frameTime, m_fInterestPointFear);
    return true;
  }
  if (target != nullptr) {
    GetHeadTrackPosFromSentient(target, targetPosition);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The follower

float Sentient::HeadTrackingGetMaxVel(float delta, float maxAccel, float velocity, float frameTime) {
  const float rest = delta - velocity * frameTime;
  const float v = maxAccel * rest;
  float limit = maxAccel;
  if (v * velocity < 0.0f || v == 0.0f || velocity == 0.0f) limit = std::min(maxAccel, std::fabs(rest));
  return std::clamp(v, -limit, limit);
}

// Damps small, slow corrections. The factor runs from one third at rest to exactly one at a speed
// of one third, so there is no step where the damping ends.
float Sentient::ReduceJitter(float delta, float velocity) {
  const float speed = std::fabs(velocity);
  return speed <= kJitterSpeed ? delta * (2.0f * speed + kJitterSpeed) : delta;
}

float Sentient::GetHeadTrackingAngleDelta(float parent, float current, float target, float maxAngle, float bend,
                                          float velocity, float frameTime, float maxAccel) {
  float goal = Wrap(target - parent);
  // Near half a turn the sign of goal can flip from frame to frame, which would swing the head
  // from one limit to the other. If goal is -3.0 while the turn is positive, it becomes about 3.28
  // and clamps to +maxAngle.
  if (std::fabs(goal) > kBehindTurn) {
    // Straight behind: keep turning the way the turn already goes.
    const float turn = Wrap(target - current);
    if (turn > 0.0f && goal < 0.0f) {
      goal += 2.0f * kBonePi;
    } else if (turn <= 0.0f && goal > 0.0f) {
      goal -= 2.0f * kBonePi;
    }
  }
  // maxAngle must not be negative, since std::clamp requires the low bound not to exceed the high
  // one.
  goal = std::clamp(goal, -maxAngle, maxAngle);
  float delta = Wrap(Wrap(goal + parent) - current);
  // The limit applies to the stored bend plus this step, not to the step alone. With a limit of
  // 0.9 and a bend of 0.8, at most 0.1 more is asked for; a bend already beyond the limit is led
  // back.
  delta = delta > 0.0f ? std::min(delta, maxAngle - bend) : std::max(delta, -maxAngle - bend);
  // A dead zone that grows with the frame time: at maxAccel 5 and 0.02 s, differences below 0.01
  // count as reached. The zero also stops the stored velocity in StepBendAngle.
  if (std::fabs(delta) < 0.1f * maxAccel * frameTime) return 0.0f;
  return HeadTrackingGetMaxVel(delta, maxAccel, velocity, frameTime) * frameTime;
}

float Sentient::StepBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                             float maxAngle, float& angle, float& velocity) {
  float delta = GetHeadTrackingAngleDelta(parent, current, target, maxAngle, angle, velocity, frameTime, maxAccel);
  delta = ReduceJitter(delta, velocity);
  angle += delta;
  // With a frame time of zero the step is zero too, and the old velocity is kept instead of
  // dividing by zero.
  if (frameTime > 0.0f) velocity = delta / frameTime;
  return angle;
}

float Sentient::UpdateHorBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                                   const HeadTrackingPhysics& physics, HeadTrackAngleInfo& record) const {
  float maxAngle = physics.m_maxHorAngle;
  // The multiplier widens or narrows the limit only while the temporary point's time runs. It must
  // not be negative, because the limit goes into a clamp.
  if (m_temporaryInterestPointTime > 0.0f) maxAngle *= m_temporaryTurnAngleMultiplier;
  return StepBendAngle(parent, current, target, frameTime, maxAccel, maxAngle, record.m_curHorBendAngle,
                       record.m_curHorBendVel);
}

float Sentient::UpdateVerBendAngle(float parent, float current, float target, float frameTime, float maxAccel,
                                   const HeadTrackingPhysics& physics, HeadTrackAngleInfo& record) const {
  float maxAngle = physics.m_maxVerAngle;
  if (m_temporaryInterestPointTime > 0.0f) maxAngle *= m_temporaryTurnAngleMultiplier;
  return StepBendAngle(parent, current, target, frameTime, maxAccel, maxAngle, record.m_curVerBendAngle,
                       record.m_curVerBendVel);
}

// ---------------------------------------------------------------------------
// The frame

void Sentient::UpdateHeadTracking(float frameTime) {
  UpdateHeadtrackingLOD();
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  if (!ht.IsEffective(HeadTrackInfo::kActive)) return;

  const HeadTrackingEmotion* pHTE = &m_headTrackingEmotion;
  ZwV3d myEyePos;
  GetEyePosition(myEyePos);
  ZwV3d target;
  if (CalculateHeadTrackingTargetPosition(frameTime, &target)) ht.m_lookAt = target;
  const ZwV3d dirToTarget{ht.m_lookAt.x - myEyePos.x, ht.m_lookAt.y - myEyePos.y, ht.m_lookAt.z - myEyePos.z};

  ZwMatrix neck, thoracic, lumbar, pelvis;
  GetWorldToBoneMatrix(m_neckBoneInfo, neck);
  GetWorldToBoneMatrix(m_thoracicBoneInfo, thoracic);
  GetWorldToBoneMatrix(m_lumbarBoneInfo, lumbar);
  GetWorldToBoneMatrix(m_pelvisBoneInfo, pelvis);
  Angles n = AnglesOf(neck), t = AnglesOf(thoracic), l = AnglesOf(lumbar), p = AnglesOf(pelvis);

  // The attitude gets the angles as posed, so this must come before the facing fix and the
  // cancelling below change them.
  if (m_pAttitude != nullptr) {
    m_pAttitude->SetHeadAngles(Wrap(n.facing - t.facing), Wrap(n.pitch - t.pitch));
    m_pAttitude->SetTorsoAngles(Wrap(l.facing - p.facing), Wrap(l.pitch - p.pitch));
  }
  t.facing = FixDifferentPitchProblem(t.facing, t.pitch, n.pitch);
  p.facing = FixDifferentPitchProblem(p.facing, p.pitch, l.pitch);
  CheckBodyAngles(thoracic, pelvis);

  const bool followAnimation = ht.IsEffective(HeadTrackInfo::kBodyTilted);
  if (followAnimation) {
    // A tilted body comes before a possessor: its wide limits hardly clamp the animated pose,
    // which is the goal in that case.
    pHTE = &HTE_NoTracking;
  } else if (GetPossessor() != nullptr) {
    pHTE = &HTE_IGC;
  }

  float headAccel = kDefaultMaxAccel, torsoAccel = kDefaultMaxAccel;
  if (m_pAttitude != nullptr && (m_characterFlags.mFlags & kCharProceduralAttitude) != 0) {
    CancelEmotionalPerformance(m_pAttitude->m_Head.rotation, n.pitch, n.facing, &n.pitch, &n.facing);
    CancelEmotionalPerformance(m_pAttitude->m_Torso.rotation, l.pitch, l.facing, &l.pitch, &l.facing);
    headAccel = m_pAttitude->GetMaxAccelHead();
    torsoAccel = m_pAttitude->GetMaxAccelTorso();
    if (m_temporaryInterestPointTime > 0.0f) {
      headAccel *= m_temporaryTurnVelocityMultiplier;
      torsoAccel *= m_temporaryTurnVelocityMultiplier;
    }
  }

  // These copies are taken after the attitude's rotation was cancelled. A tilted body therefore
  // aims at its own animated angles and adds almost no new bend.
  Angles headGoal = n, torsoGoal = l;
  if (!followAnimation) {
    ZwMatrix towards;
    PointMatInDirection(towards, &thoracic, &dirToTarget);
    headGoal = AnglesOf(towards);
    PointMatInDirection(towards, &pelvis, &dirToTarget);
    torsoGoal = AnglesOf(towards);
  }
  // The bends advance even when a part is locked or there is no attitude; only the multipliers
  // further down decide whether they show.
  UpdateVerBendAngle(t.pitch, n.pitch, headGoal.pitch, frameTime, headAccel, pHTE->m_head, ht.m_head);
  UpdateHorBendAngle(t.facing, n.facing, headGoal.facing, frameTime, headAccel, pHTE->m_head, ht.m_head);
  UpdateVerBendAngle(p.pitch, l.pitch, torsoGoal.pitch, frameTime, torsoAccel, pHTE->m_torso, ht.m_torso);
  UpdateHorBendAngle(p.facing, l.facing, torsoGoal.facing, frameTime, torsoAccel, pHTE->m_torso, ht.m_torso);
  if (followAnimation) {
    // The bends decay towards the animation.
    for (HeadTrackAngleInfo* r : {&ht.m_head, &ht.m_torso}) {
      // The factor applies once per call: after ten calls about a fifth of a bend is left.
      r->m_curHorBendAngle *= kAnimationDecay;
      r->m_curVerBendAngle *= kAnimationDecay;
    }
  }

  // The multipliers start at zero, so without an attitude, or with the part locked, the neck and
  // lumbar quaternions hold no rotation.
  float headHor = 0.0f, headVer = 0.0f, torsoHor = 0.0f, torsoVer = 0.0f;
  if (m_pAttitude != nullptr) {
    if (!ht.IsEffective(HeadTrackInfo::kTorsoLocked)) {
      torsoHor = m_pAttitude->GetTorsoHorMultMod();
      torsoVer = m_pAttitude->GetTorsoVerMultMod();
    }
    if (!ht.IsEffective(HeadTrackInfo::kHeadLocked)) {
      headHor = m_pAttitude->GetHeadHorMultMod();
      headVer = m_pAttitude->GetHeadVerMultMod();
    }
  }

  float attenuation = 1.0f;
  if (ht.IsEffective(HeadTrackInfo::kFadingOut)) {
    // The strength falls linearly over 0.8 s: a timer at 0.2 gives 0.75. It is computed before the
    // timer advances, so a fade starts at full strength.
    attenuation = (kFadeTime - ht.m_attenuationTimer) / kFadeTime;
    ht.m_attenuationTimer += frameTime;
    if (attenuation <= 0.0f) {
      // The reset also sets the quaternions to identity, so returning before they are built leaves
      // no stale rotation.
      ResetHeadTrackingBones();
      if (GazeLog::IsEnabled()) GazeLog::ReportChannel().Print("Gaze %08x: faded out\n", GetUID());
      return;
    }
  }
  Quat_BuildFromEulerAnglesRPY(attenuation * ht.m_head.m_curHorBendAngle * headHor,
                               attenuation * -(PutPitchInRange(ht.m_head.m_curVerBendAngle) * headVer), 0.0f,
                               ht.m_neckQuat);
  Quat_BuildFromEulerAnglesRPY(attenuation * ht.m_torso.m_curHorBendAngle * torsoHor,
                               attenuation * -(PutPitchInRange(ht.m_torso.m_curVerBendAngle) * torsoVer), 0.0f,
                               ht.m_lumbarQuat);
  UpdateEyes(frameTime, &neck, pHTE, attenuation);
}

// ---------------------------------------------------------------------------
// The eyes

void Sentient::UpdateEyes(float frameTime, const ZwMatrix* neckMat, const HeadTrackingEmotion* pHTE,
                          float attenuation) {
  HeadTrackInfo& ht = m_pBoneMods.m_htInfo;
  // Only the nearest level sets this flag. Otherwise the attitude is told that the eyes look
  // straight ahead.
  if (!ht.IsEffective(HeadTrackInfo::kProceduralFace)) {
    if (m_pAttitude != nullptr) m_pAttitude->SetEyeAngles(0.0f, 0.0f);
    return;
  }
  Angles neck = AnglesOf(*neckMat);
  struct Eye {
    Framework::BoneInfo bone;
    BoneMod_Transform* mod;
    HeadTrackAngleInfo* record;
    float* quat;
  };
  const Eye eyes[] = {{m_leftEyeBoneInfo, &m_pBoneMods.m_lEyeMod, &ht.m_lEye, ht.m_lEyeQuat},
                      {m_rightEyeBoneInfo, &m_pBoneMods.m_rEyeMod, &ht.m_rEye, ht.m_rEyeQuat}};
  EyeTrackData left;
  for (const Eye& eye : eyes) {
    ZwMatrix eyeMat;
    GetWorldToBoneMatrix(eye.bone, eyeMat);
    const ZwV3d dir{ht.m_lookAt.x - eyeMat.pos.x, ht.m_lookAt.y - eyeMat.pos.y, ht.m_lookAt.z - eyeMat.pos.z};
    EyeTrackData d;
    d.m_neckFacing = neck.facing;
    d.m_neckPitch = neck.pitch;
    d.m_eyeBoneInfo = eye.bone;
    d.m_pBoneMod = eye.mod;
    d.m_pHTAI = eye.record;
    d.m_pEyeMat = &eyeMat;
    d.m_pNeckMat = neckMat;
    d.m_pDirToTarget = &dir;
    d.m_pHTP = &pHTE->m_eyes;
    d.m_pDestQuat = eye.quat;
    d.m_modAttenuation = attenuation;
    UpdateEyeTracking(frameTime, &d);
    // This copy still points to eyeMat and dir, which end with this pass of the loop. After the
    // loop only its plain values, such as the two local angles, may be read.
    if (eye.quat == ht.m_lEyeQuat) left = d;
  }
  if (m_pAttitude != nullptr) m_pAttitude->SetEyeAngles(left.m_eyeFacingLocal, left.m_eyePitchLocal);
}

// Unlike the head, the eyes have no acceleration limit: they take the clamped goal at once unless
// a blink holds them back. The goal is measured against the neck, so the eyes cover only what the
// neck has not yet turned.
void Sentient::UpdateEyeTracking(float, EyeTrackData* d) {
  const Angles eye = AnglesOf(*d->m_pEyeMat);
  d->m_eyeFacingLocal = Wrap(eye.facing - d->m_neckFacing);
  d->m_eyePitchLocal = Wrap(eye.pitch - d->m_neckPitch);
  ZwMatrix towards;
  PointMatInDirection(towards, d->m_pNeckMat, d->m_pDirToTarget);
  const Angles goal = AnglesOf(towards);
  float facing = std::clamp(Wrap(goal.facing - d->m_neckFacing), -d->m_pHTP->m_maxHorAngle, d->m_pHTP->m_maxHorAngle);
  const float pitch = std::clamp(Wrap(goal.pitch - d->m_neckPitch), -d->m_pHTP->m_maxVerAngle, d->m_pHTP->m_maxVerAngle);
  HeadTrackAngleInfo& record = *d->m_pHTAI;
  if (std::fabs(facing - record.m_curHorBendAngle) > kEyeJumpForBlink && m_pAttitude != nullptr) {
    // A large jump of the eyes hides behind a blink: they move by its portion.
    const float portion = m_pAttitude->ForceBlink();
    // From 0 towards 0.36 with a portion of 0.25 the eyes move to 0.09. The next call measures
    // from there, and the remaining 0.27 is still large enough to go through the blink again.
    facing = record.m_curHorBendAngle * (1.0f - portion) + facing * portion;
  }
  record.m_curHorBendAngle = facing;
  record.m_curVerBendAngle = pitch;
  d->m_eyeFacingLocal = facing;
  d->m_eyePitchLocal = pitch;
  // Only the quaternion is attenuated. The record keeps the full angles, so the jump test compares
  // like with like during a fade.
  Quat_BuildFromEulerAnglesRPY(facing * d->m_modAttenuation, -pitch * d->m_modAttenuation, 0.0f, d->m_pDestQuat);
}

}  // namespace TULM::Modules
