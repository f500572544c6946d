// Paired animations: starting a pairing on both characters, the blend into
// place and the per-frame snap of one locator bone onto the other, the
// proxies' mutual exclusions, and ending a pairing or changing its state.
#include <cmath>

#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

constexpr float kTwoPi = 6.28318530718f;
constexpr float kPi = 3.14159265359f;
// Below this a vector or a row of a matrix counts as zero length.
constexpr float kTinyLength = 1.1920929e-07f;

float Length(const ZwV3d& v) { return std::sqrt(ZwV3dDot(v, v)); }

// The frame as a 4 x 4 float matrix without scale: each axis normalised (a
// zero axis is kept as it is).
void ToMat44NoScale(const ZwMatrix& m, float out[4][4]) {
  // Only rows 0 to 2, the axes, are normalised below; row 3, the position, comes through as
  // converted.
  ZwMatrixConvertZwMatrixToMat44flt(out, m);
  for (int r = 0; r < 3; ++r) {
    const float len = std::sqrt(out[r][0] * out[r][0] + out[r][1] * out[r][1] + out[r][2] * out[r][2]);
    if (len <= kTinyLength) continue;
    for (int c = 0; c < 3; ++c) out[r][c] /= len;
  }
}

ZwMatrix FromMat44(const float m[4][4]) {
  ZwMatrix out;
  // The way back from the float matrices used for blending and snapping to the type
  // SetMatrixNoScale is given.
  ZwMatrixConvertMat44fltToZwMatrix(out, m);
  return out;
}

// Brings an angle into the range -pi to pi by whole turns: 4.0 becomes 4.0 - 6.283 = -2.283.
float WrapAngle(float a) {
  while (a > kPi) a -= kTwoPi;
  while (a < -kPi) a += kTwoPi;
  return a;
}

// Turns the character about the Y axis towards the horizontal direction by
// at most `limit` radians; a zero direction leaves him as he is.
void TurnTowards(Sentient& s, const ZwV3d& direction, float limit) {
  // Without this return, atan2(0, 0) would give heading 0 and turn him towards +Z. Both components
  // must be tiny; one zero is an ordinary direction.
  if (std::fabs(direction.x) <= kTinyLength && std::fabs(direction.z) <= kTinyLength) return;
  const ZwMatrix& m = *s.GetMatrix();
  const float current = std::atan2(m.at.x, m.at.z);
  // Wrapping the difference makes him turn the shorter way: from 3.0 to -3.0 the raw difference is
  // -6.0, which wraps to about 0.283.
  float delta = WrapAngle(std::atan2(direction.x, direction.z) - current);
  if (delta > limit) delta = limit;
  if (delta < -limit) delta = -limit;
  const float heading = current + delta;
  // Sine goes to x and cosine to z, matching atan2(x, z) above. The heading may lie outside -pi to
  // pi here, which sine and cosine do not mind.
  s.SetHeadingToDirection(ZwV3d{std::sin(heading), 0.0f, std::cos(heading)});
}

// The snap point of `snappee` (bone snappeeBone) onto `anchor` (bone
// anchorBone), from both characters' current matrices without scale.
void SnapPoint(float out[4][4], Sentient& anchor, const Framework::BoneInfo& anchorBone, Sentient& snappee,
               const Framework::BoneInfo& snappeeBone) {
  // The two locator arrays go in unset; FindSnapPoint fills them from the bones.
  float anchorMatrix[4][4], anchorLocator[4][4], snappeeMatrix[4][4], snappeeLocator[4][4];
  ToMat44NoScale(*anchor.GetMatrix(), anchorMatrix);
  ToMat44NoScale(*snappee.GetMatrix(), snappeeMatrix);
  // A local array is needed because `out` is a pointer to rows here and cannot bind to
  // FindSnapPoint's reference to a 4 x 4 array.
  float result[4][4];
  Sentient::FindSnapPoint(result, &anchor, anchorMatrix, anchorLocator, anchorBone, &snappee, snappeeMatrix,
                          snappeeLocator, snappeeBone);
  mat44flt_Copy44(result, out);
}

}  // namespace

// Can be called on either of the two characters and fills in both sides, so one call is enough. It
// does nothing if this character is already paired, if a side is null, if both are the same, or if
// this is neither of them.
void Sentient::PairedBegin(Sentient* pMaster, Sentient* pSlave, const Framework::BoneInfo& masterLocator,
                           const Framework::BoneInfo& slaveLocator, int masterState, int slaveState, float interpTime,
                           signed char forcedInterpType, float maxTurnRate) {
  if (IsInPaired() || pMaster == nullptr || pSlave == nullptr || pMaster == pSlave) return;
  if (this != pMaster && this != pSlave) return;
  Sentient* other = this == pMaster ? pSlave : pMaster;
  // Type 1 is the master and type 2 the slave; the slave gets m_snapToPaired whichever side makes
  // the call. The interpolation type is set on this branch only; in a call made on the slave,
  // forcedInterpType is not read and both keep the type they had.
  if (this == pMaster) {
    m_pPairedInfo.m_Type = 1;
    m_pPairedInfo.m_pPairedAnimEntity = pSlave;
    pSlave->m_pPairedInfo.m_snapToPaired = 1;
    pSlave->m_pPairedInfo.m_Type = 2;
    pSlave->m_pPairedInfo.m_pPairedAnimEntity = this;
    const std::int8_t posture = pSlave->m_posture;
    // -1 leaves the choice to the slave's posture: 2 or 3 gives type 0, any other gives type 2. In
    // UpdatePaired, type 0 moves only the master, type 2 also turns the slave, and type 1 moves
    // the slave instead.
    const int type = forcedInterpType != -1 ? forcedInterpType : (posture == 2 || posture == 3 ? 0 : 2);
    m_pPairedInfo.m_InterpolationType = type;
    pSlave->m_pPairedInfo.m_InterpolationType = type;
  } else {
    m_pPairedInfo.m_Type = 2;
    m_pPairedInfo.m_pPairedAnimEntity = pMaster;
    m_pPairedInfo.m_snapToPaired = 1;
    pMaster->m_pPairedInfo.m_Type = 1;
    pMaster->m_pPairedInfo.m_pPairedAnimEntity = this;
  }
  for (Sentient* s : {static_cast<Sentient*>(this), other}) {
    PairedInfo& p = s->m_pPairedInfo;
    p.m_masterLocator = masterLocator;
    p.m_slaveLocator = slaveLocator;
    // Both states start equal because UpdatePaired blends only while they match; a later change of
    // m_MasterState cuts the blend short.
    p.m_InitMasterState = p.m_MasterState = masterState;
    p.m_SlaveState = slaveState;
    // The first counts down during the blend and the second stays as the divisor for the blend
    // factor.
    p.m_InterpolationTime = p.m_TotalTime = interpTime;
    p.m_MaxTurnRate = maxTurnRate;
    p.m_InPairedAnim = 1;
  }
  // Has to follow the loop above: it reads the partner link and asks the partner whether it is
  // paired, and otherwise clears this side's exclusion instead of setting both.
  SetPairedProxyExclusions();
  // PairedEnd releases these locks on both characters, PairedEndMasterOnly on its own side only.
  for (Sentient* s : {static_cast<Sentient*>(this), other}) {
    s->LockHeadFromHeadTracking();
    s->LockTorsoFromHeadTracking();
  }
  if (GazeLog::IsEnabled())
    for (Sentient* s : {pMaster, pSlave})
      GazeLog::ReportChannel().Print("Gaze %08x: paired as %s with %08x in state %d, head and torso locked\n",
                                     s->GetUID(), s == pMaster ? "master" : "slave",
                                     (s == pMaster ? pSlave : pMaster)->GetUID(), masterState);
  const ZwV3d mp = pMaster->GetPosition();
  const ZwV3d sp = pSlave->GetPosition();
  // The direction the slave should face: away from the master when held from the back, otherwise
  // towards him. With the master at the origin and the slave at z = 2, that is +Z for the back and
  // -Z for the front.
  ZwV3d heading = m_pGrabInfo.m_grabPosition == GRAB_LOCATION_BACK ? ZwV3d{sp.x - mp.x, sp.y - mp.y, sp.z - mp.z}
                                                                   : ZwV3d{mp.x - sp.x, mp.y - sp.y, mp.z - sp.z};
  // Two characters on one spot have no heading between them: none is kept.
  const float len = Length(heading);
  heading = len > kTinyLength ? ZwV3d{heading.x / len, heading.y / len, heading.z / len} : ZwV3d{0.0f, 0.0f, 0.0f};
  const ZwV3d& slaveAt = pSlave->GetMatrix()->at;
  // A negative dot product means the slave faces more than 90 degrees away from the wanted
  // heading, so the faster rate of 0.8 replaces the one passed in. A zero heading gives 0 and
  // keeps the passed rate.
  const bool awayFromIt = slaveAt.x * heading.x + slaveAt.y * heading.y + slaveAt.z * heading.z < 0.0f;
  for (Sentient* s : {pMaster, pSlave}) {
    s->m_pPairedInfo.m_desiredGrabbeeHeading = heading;
    if (awayFromIt) s->m_pPairedInfo.m_MaxTurnRate = 0.8f;
  }
}

// Works in two phases. During the blend one side moves towards its snap point and the other
// returns early; once the time is used up or the master state has changed, a side with
// m_snapToPaired is put onto its partner's locator on each call.
void Sentient::UpdatePaired(float frameTime) {
  if (!IsInPaired()) return;
  PairedInfo& p = m_pPairedInfo;
  Sentient& partner = *p.m_pPairedAnimEntity.Get();
  if (p.m_MasterState == p.m_InitMasterState && p.m_InterpolationTime > 0.0f) {
    const bool master = p.m_Type == 1;
    // Exactly one side moves: the slave for interpolation type 1, the master for every other type.
    // The other side also leaves its own timer alone.
    const bool blends = master ? p.m_InterpolationType != 1 : (p.m_Type == 2 && p.m_InterpolationType == 1);
    if (!blends) return;
    float snap[4][4];
    if (master && p.m_InterpolationType == 2) {
      // The snap point as it will be once the partner faces the desired
      // heading; the partner itself only turns by the frame's rate.
      const ZwMatrix kept = *partner.GetMatrix();
      // A limit of a full turn never clamps, since the wrapped difference is at most pi, so the
      // partner briefly stands at the final heading.
      TurnTowards(partner, p.m_desiredGrabbeeHeading, kTwoPi);
      SnapPoint(snap, partner, p.m_slaveLocator, *this, p.m_masterLocator);
      // The partner must be put back before the limited turn, or it would already stand at the
      // final heading. m_MaxTurnRate is a limit in radians per call and is not scaled by
      // frameTime.
      partner.SetMatrixNoScale(kept);
      TurnTowards(partner, p.m_desiredGrabbeeHeading, p.m_MaxTurnRate);
    } else {
      SnapPoint(snap, partner, p.m_slaveLocator, *this, p.m_masterLocator);
    }
    // Taken before the timer is reduced, so the first step has factor 0. With a total of 0.5 and
    // 0.2 left it is (0.5 - 0.2) / 0.5 = 0.6.
    const float factor = p.m_TotalTime > 0.0f ? (p.m_TotalTime - p.m_InterpolationTime) / p.m_TotalTime : 1.0f;
    float current[4][4];
    ToMat44NoScale(*GetMatrix(), current);
    QuatTransS from, to, blended;
    QuatTrans_BuildFromMatrix44(current, &from);
    QuatTrans_BuildFromMatrix44(snap, &to);
    QuatTrans_Slerp(factor, &from, &to, &blended);
    // The blended quaternion is brought back to unit length so that the matrix built from it
    // carries no scale; one of near zero length is left alone to avoid dividing by zero.
    const float qlen = std::sqrt(blended.q[0] * blended.q[0] + blended.q[1] * blended.q[1] +
                                 blended.q[2] * blended.q[2] + blended.q[3] * blended.q[3]);
    if (qlen > kTinyLength)
      for (float& c : blended.q) c /= qlen;
    float next[4][4];
    QuatTrans_ToMatrix44(&blended, next);
    p.m_InterpolationTime -= frameTime;
    if (p.m_InterpolationTime <= 0.0f) {
      p.m_InterpolationTime = 0.0f;
      // The partner returned early while this side moved, so its own timer still holds the full
      // time. Clearing it here lets the partner go on to the snap phase; otherwise it would wait
      // until the master state changed.
      partner.m_pPairedInfo.m_InterpolationTime = 0.0f;
    }
    SetMatrixNoScale(FromMat44(next));
    return;
  }
  // PairedBegin raises this flag on the slave alone, so it is the slave that follows the master's
  // bone from here on, without any blending.
  if (p.m_snapToPaired != 0) {
    float snap[4][4];
    SnapPoint(snap, partner, p.m_masterLocator, *this, p.m_slaveLocator);
    SetMatrixNoScale(FromMat44(snap));
  }
}

// Finds where the snappee's root must stand for its bone to meet the anchor's bone. Both locator
// arrays are outputs, filled with the root-to-bone matrices; the character matrices must be
// supplied by the caller.
void Sentient::FindSnapPoint(float (&resultMat)[4][4], Framework::Entity* anchor, float (&anchorMatrix)[4][4],
                             float (&anchorLocator)[4][4], const Framework::BoneInfo& anchorBones,
                             Framework::Entity* snappee, float (&snappeeMatrix)[4][4], float (&snappeeLocator)[4][4],
                             const Framework::BoneInfo& snappeeBones) {
  ZwMatrix bone;
  anchor->GetRootToBoneMatrix(anchorBones, bone);
  ZwMatrixConvertZwMatrixToMat44flt(anchorLocator, bone);
  snappee->GetRootToBoneMatrix(snappeeBones, bone);
  ZwMatrixConvertZwMatrixToMat44flt(snappeeLocator, bone);
  // The anchor takes the master's place and the snappee the slave's, whatever their roles in the
  // pairing; the master may well be the snappee during a blend.
  const AttachmentInfo info{anchorMatrix, anchorLocator, snappeeMatrix, snappeeLocator};
  CalcAttachedSlaveLocation(&info, &resultMat);
}

// Computes inverse(slave locator) * master locator * master matrix. With plain offsets along x, a
// master at 10, his locator at 1 and the slave's at 0.5 give 10.5, which puts both bones at 11.
// The slave's current matrix is not read.
void Sentient::CalcAttachedSlaveLocation(const AttachmentInfo* info, float (*out)[4][4]) {
  if (info == nullptr || out == nullptr) return;
  const float(*slave)[4] = info->m_pSlaveLocatorMatrix;
  // The scale is taken from the first row alone and applied to all three axes, so the locator is
  // expected to be scaled evenly.
  const float s = std::sqrt(slave[0][0] * slave[0][0] + slave[0][1] * slave[0][1] + slave[0][2] * slave[0][2]);
  // A degenerate locator (a zero first row) has no scale to remove.
  const float k = s > kTinyLength ? 1.0f / s : 1.0f;
  float unscaled[4][4];
  mat44flt_Copy44(slave, unscaled);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) unscaled[r][c] *= k;
  float m[4][4];
  // This inverse is given unit axes, which is why the scale was divided out first; the position
  // row was not scaled.
  mat44flt_InvertNormalized44(unscaled, m);
  // m is both an operand and the destination in these two calls, so the multiply used here must
  // tolerate that. The order matters: locator first, then the character's matrix.
  mat44flt_MultiplySafe44(m, info->m_pMasterLocatorMatrix, m);
  mat44flt_MultiplySafe44(m, info->m_pMasterMatrix, m);
  // The factor removed from the locator goes into the result: a locator scaled by 2 gives k = 0.5.
  const float scale[4] = {k, k, k, 1.0f};
  vec4flt_ScaleMat44(scale, m, *out);
}

// ---------------------------------------------------------------------------
// Proxy exclusions

void Sentient::ResetPairedExclusions() {
  // The list pointer stays on this character's own array and the zero count empties it. The proxy
  // learns of the change only through the new filter passed below.
  m_detailedFilterInfo.m_excludeEntities = m_excludeEntityIds;
  m_detailedFilterInfo.m_numExcludeEntities = 0;
  m_characterProxy.ChangeCollisionFilter(Havok::CalcFilterInfo(m_detailedFilterInfo));
}

void Sentient::SetExcludeEntity(Framework::Entity* entity) {
  if (entity == nullptr) {
    ResetPairedExclusions();
    return;
  }
  // There is one slot in use, so a second call replaces the earlier entity rather than adding to
  // it.
  m_excludeEntityIds[0] = entity->GetUID();
  m_detailedFilterInfo.m_excludeEntities = m_excludeEntityIds;
  m_detailedFilterInfo.m_numExcludeEntities = 1;
  m_characterProxy.ChangeCollisionFilter(Havok::CalcFilterInfo(m_detailedFilterInfo));
}

void Sentient::SetPairedProxyExclusions() {
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner != nullptr && partner->IsInPaired()) {
    // The exclusion is set from both sides, each proxy naming the other. The other branch clears
    // this character's exclusion only.
    SetExcludeEntity(partner);
    partner->SetExcludeEntity(this);
  } else {
    ResetPairedExclusions();
  }
}

// ---------------------------------------------------------------------------
// Grabs

int Sentient::GrabEventPairedState(signed char grabEvent) {
  // Maps a grab event to the state used for both roles. Events 3 to 15 give 33 to 45, so event 5
  // gives 35; 16 and 17 share 45 with event 15. An event outside 0 to 17 gives -1.
  if (grabEvent == 0) return 0;
  if (grabEvent == 1) return 48;
  if (grabEvent == 2) return 67;
  if (grabEvent >= 3 && grabEvent <= 15) return 30 + grabEvent;
  if (grabEvent == 16 || grabEvent == 17) return 45;
  return -1;
}

// m_grabType is 1 on the grabber and 2 on the grabbee. Each getter returns this character when the
// role fits and otherwise the linked one, so the result may be null.
Sentient* Sentient::GetGrabber() { return m_pGrabInfo.m_grabType == 1 ? this : m_pGrabInfo.m_pGrabbedSentient.Get(); }

Sentient* Sentient::GetGrabbee() { return m_pGrabInfo.m_grabType == 2 ? this : m_pGrabInfo.m_pGrabbedSentient.Get(); }

bool Sentient::CheckGrabberGrabbeeValidity(Sentient* grabbee, Sentient* grabber, GrabInfo* grabbeeInfo,
                                           GrabInfo* grabberInfo) {
  // The links must agree in both directions: each side has its own role and names the other. A
  // link left on one side alone fails here.
  return grabbee != nullptr && grabber != nullptr && grabbeeInfo != nullptr && grabberInfo != nullptr &&
         grabbeeInfo->m_grabType == 2 && grabbeeInfo->m_pGrabbedSentient == grabber && grabberInfo->m_grabType == 1 &&
         grabberInfo->m_pGrabbedSentient == grabbee;
}

signed char Sentient::GetGrabPosition() const {
  Sentient* self = const_cast<Sentient*>(this);
  const Sentient* grabber = self->GetGrabber();
  const Sentient* grabbee = self->GetGrabbee();
  // With either side gone there is nothing to measure, and front is the answer.
  if (grabber == nullptr || grabbee == nullptr) return GRAB_LOCATION_FRONT;
  const ZwV3d at = grabber->GetPosition();
  const auto distance = [&](const Framework::BoneInfo& bone) {
    ZwMatrix m;
    grabbee->GetWorldToBoneMatrix(bone, m);
    const ZwV3d d{m.pos.x - at.x, m.pos.y - at.y, m.pos.z - at.z};
    return Length(d);
  };
  // Back wins only when strictly nearer to the grabber: 0.6 to the back locator against 0.9 to the
  // front gives back, while equal distances give front.
  return distance(grabbee->m_grabBackLocatorInfo) < distance(grabbee->m_grabFrontLocatorInfo) ? GRAB_LOCATION_BACK
                                                                                              : GRAB_LOCATION_FRONT;
}

// Both GrabInfo records must already be linked to each other, or this returns false and changes
// nothing. The result reports valid links, not a new pairing: PairedBegin may still return early
// when this character is already paired.
bool Sentient::GrabBegin(signed char grabEvent, float interpTime, signed char forcedInterpType) {
  Sentient* grabber = GetGrabber();
  Sentient* grabbee = GetGrabbee();
  if (grabber == nullptr || grabbee == nullptr ||
      !CheckGrabberGrabbeeValidity(grabbee, grabber, &grabbee->m_pGrabInfo, &grabber->m_pGrabInfo))
    return false;
  // Only events 0 and 1 settle the side of the grab, and only if one of the two has none yet;
  // other events keep what is stored. Both get the same value, and it must be set before
  // PairedBegin, which derives the heading from it.
  if ((grabEvent == 0 || grabEvent == 1) &&
      (grabber->m_pGrabInfo.m_grabPosition == -1 || grabbee->m_pGrabInfo.m_grabPosition == -1)) {
    const signed char position = GetGrabPosition();
    grabber->m_pGrabInfo.m_grabPosition = position;
    grabbee->m_pGrabInfo.m_grabPosition = position;
  }
  // Any position other than front, an unset -1 included, picks the back locator.
  const Framework::BoneInfo& slaveLocator = grabbee->m_pGrabInfo.m_grabPosition == GRAB_LOCATION_FRONT
                                                ? grabbee->m_grabFrontLocatorInfo
                                                : grabbee->m_grabBackLocatorInfo;
  const int state = GrabEventPairedState(grabEvent);
  PairedBegin(grabber, grabbee, grabber->m_grabberBoneInfo, slaveLocator, state, state, interpTime, forcedInterpType,
              0.4f);
  return true;
}

void Sentient::ResetGrabInfo() { m_pGrabInfo = GrabInfo{}; }

void Sentient::GrabEnd(signed char) {
  // Both are looked up before either record is reset, because the getters read the very role and
  // link that ResetGrabInfo clears.
  Sentient* grabber = GetGrabber();
  Sentient* grabbee = GetGrabbee();
  if (grabbee != nullptr) grabbee->ResetGrabInfo();
  if (grabber != nullptr) grabber->ResetGrabInfo();
  PairedEnd();
}

void Sentient::GrabEndMasterOnly(signed char) {
  // The grabbee's record is left as it is, link included.
  if (Sentient* grabber = GetGrabber()) grabber->ResetGrabInfo();
  PairedEndMasterOnly();
}

void Sentient::StartGrabResistantPeriod() {
  // Stores the end as a point in simulation time, not a duration: at 100 s with a length of 5 the
  // period ends at 105.
  m_grabResistantPeriod = Time::g_simTimeElapsedInSec + m_grabResistanceTimeLength;
}

namespace {

bool PlayerExists() {
  const Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  return players != nullptr && players->GetPlayer(0) != nullptr;
}

}  // namespace

bool Sentient::IsBeingStrangled() const {
  if (!PlayerExists() || !IsInPaired() || m_pPairedInfo.m_Type != 2) return false;
  const int state = m_pPairedInfo.m_MasterState;
  // Applies to the slave side only: either bit 24 of the first behavior word or a master state
  // from 30 to 32 is enough.
  return (m_behaviorFlags[0] & (1u << 24)) != 0 || (state >= 30 && state <= 32);
}

bool Sentient::IsInHoldThrow() const {
  if (!PlayerExists() || !IsInPaired() || m_pPairedInfo.m_Type != 2) return false;
  const int state = m_pPairedInfo.m_MasterState;
  // State 61 lies between these values but does not count.
  return state == 59 || state == 60 || state == 62 || state == 63;
}

bool Sentient::IsInExecution() const {
  const int state = m_pPairedInfo.m_MasterState;
  // 33 to 45 is the range GrabEventPairedState gives for events 3 to 17. Unlike the two checks
  // above, this one holds for master and slave alike.
  return IsInPaired() && GetGrabPartner() != nullptr && state >= 33 && state <= 45;
}

// ---------------------------------------------------------------------------
// Ending and state changes

void Sentient::ResetPairedInfo() {
  // The locators and m_InitMasterState are left as they were; PairedBegin writes them anew. 0.4 is
  // also the turn rate GrabBegin passes.
  PairedInfo& p = m_pPairedInfo;
  p.m_pPairedAnimEntity = nullptr;
  p.m_MasterState = -1;
  p.m_SlaveState = -1;
  p.m_Type = -1;
  p.m_InterpolationType = -1;
  p.m_InterpolationTime = 0.0f;
  p.m_TotalTime = 0.0f;
  p.m_MaxTurnRate = 0.4f;
  p.m_InPairedAnim = 0;
  p.m_snapToPaired = 0;
  p.m_desiredGrabbeeHeading = ZwV3d{0.0f, 0.0f, 0.0f};
}

void Sentient::PairedEnd() {
  // Fetched first, since ResetPairedInfo clears the link and the partner could not be reached
  // afterwards. With no partner left, this side is still reset and unlocked.
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (GazeLog::IsEnabled() && IsInPaired()) {
    GazeLog::ReportChannel().Print("Gaze %08x: pairing ends\n", GetUID());
    if (partner != nullptr && partner->IsInPaired())
      GazeLog::ReportChannel().Print("Gaze %08x: pairing ends\n", partner->GetUID());
  }
  if (partner != nullptr) {
    partner->ResetPairedInfo();
    partner->ResetPairedExclusions();
  }
  ResetPairedInfo();
  ResetPairedExclusions();
  UnlockHeadFromHeadTracking();
  UnlockTorsoFromHeadTracking();
  if (partner != nullptr) {
    partner->UnlockHeadFromHeadTracking();
    partner->UnlockTorsoFromHeadTracking();
  }
}

void Sentient::PairedEndMasterOnly() {
  if (GazeLog::IsEnabled() && IsInPaired())
    GazeLog::ReportChannel().Print("Gaze %08x: pairing ends on this side\n", GetUID());
  // The partner loses its proxy exclusion but keeps its pairing data, its link to this character
  // and its head and torso locks.
  if (Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get()) partner->ResetPairedExclusions();
  ResetPairedInfo();
  ResetPairedExclusions();
  UnlockHeadFromHeadTracking();
  UnlockTorsoFromHeadTracking();
}

void Sentient::PairedChangeMasterState(int state, bool send) {
  // The state is written on both sides because each one's UpdatePaired compares its own copy with
  // the initial state. Only the partner is sent the message, and m_SlaveState does not change.
  m_pPairedInfo.m_MasterState = state;
  Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner == nullptr) return;
  partner->m_pPairedInfo.m_MasterState = state;
  if (send) SendPairedAnimChangeMessage(partner);
}

void Sentient::SendPairedAnimChangeMessage(Framework::Animated* entity) {
  if (entity != nullptr) PXD::CEventHandler::SendMsgToEventHandler(iMsgPairedAnimChange, entity);
}

void Sentient::SendFallingInterruptMessage(Framework::Animated* entity) {
  if (entity != nullptr) PXD::CEventHandler::SendMsgToEventHandler(iMsgFallingInterrupt, entity);
}

}  // namespace TULM::Modules
