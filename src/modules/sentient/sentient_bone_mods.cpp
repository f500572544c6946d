/*
 * Turns elapsed time, headings and a target direction into rotations for the spine, neck and jaw,
 * and gathers them with head tracking's rotations into the bone modifiers. Each Update advances
 * its own record's timers or angles and rewrites that record's quaternions, leaving the modifiers
 * alone. BoneMods::Finalize then reads the stored quaternions, so it has to run after a frame's
 * updates or the modifiers keep the previous pose. Head tracking's quaternions are taken as given:
 * they are reset, repaired and combined, not computed.
 */
#include "modules/sentient/sentient_bone_mods.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "foundation/rand_float.h"

namespace TULM::Modules {

namespace {

constexpr float kDegToRad = 0.017453292f;
// The benders turn at most this many radians per second.
constexpr float kBendSpeed = kBonePi / 2.0f;

void Identity(float* q) { Quat_Set(0.0f, 0.0f, 0.0f, 1.0f, q); }

// Y x pitch(angle) x Y', Y the yaw of `heading`: a bend about the axis at
// right angles to the heading.
void BendAbout(float heading, float angle, float* out) {
  float yaw[4], unyaw[4], pitch[4];
  Quat_BuildFromYaw(heading, yaw);
  Quat_BuildFromYaw(-heading, unyaw);
  Quat_BuildFromPitch(angle, pitch);
  // The two yaws cancel when the angle is 0, so a zero bend gives identity for any heading.
  Quat_Multiply3(yaw, pitch, unyaw, out);
}

// `current` moved towards `target` by at most `step`.
float StepTowards(float current, float target, float step) {
  const float diff = target - current;
  // Landing exactly on the target stops the value from swinging around it by a step each frame.
  if (std::fabs(diff) < step) return target;
  return current + (diff > 0.0f ? step : -step);
}

void FixAll(float* values, int count) {
  for (int i = 0; i < count; ++i) fixNan(values[i]);
}

}  // namespace

void BoneModIdentify(BoneMod_Transform* mod) {
  Identity(mod->rotation);
  for (int i = 0; i < 4; ++i) {
    mod->translation[i] = 0.0f;
    mod->scale[i] = 0.0f;
  }
}

void fixNan(float& value) {
  // Infinities pass through unchanged.
  if (std::isnan(value)) value = 0.0f;
}

// ---------------------------------------------------------------------------
// Back bend

void BackBenderInfo::Start(float heading, float maxAngle, float maxTime) {
  m_maxAngle = maxAngle;
  m_maxTime = maxTime;
  m_timePassed = 0.0f;
  // The direction is fixed here, so m_lumbarHeading must be current before the call; later changes
  // to it do not turn a bend already running.
  m_deltaHeading = heading - m_lumbarHeading;
}

bool BackBenderInfo::Update(float frameTime) {
  m_timePassed += frameTime;
  // Testing the time first also keeps a zero m_maxTime out of the division below. The default
  // values (10 seconds passed, 0 allowed) therefore count as a finished bend.
  if (m_timePassed >= m_maxTime) {
    Identity(m_lumbarQuat);
    Identity(m_thoracicQuat);
    Identity(m_neckQuat);
    return false;
  }
  const float ratio = m_timePassed / m_maxTime;
  // Rises over the first 30% of the time and falls over the other 70%. With m_maxTime 1.0, both
  // 0.15 s and 0.65 s give r = 0.5, and squaring makes that a quarter of m_maxAngle.
  const float r = ratio < 0.3f ? ratio / 0.3f : 1.0f - (ratio - 0.3f) / 0.7f;
  const float bend = r * r * m_maxAngle;
  // The shares 0.5, 0.25 and 0.25 add up to the whole bend, so changing one alters the total
  // angle.
  BendAbout(m_deltaHeading, 0.5f * bend, m_lumbarQuat);
  BendAbout(m_deltaHeading, 0.25f * bend, m_thoracicQuat);
  BendAbout(m_deltaHeading, 0.25f * bend, m_neckQuat);
  return true;
}

// ---------------------------------------------------------------------------
// Target bend

void TargetBendInfo::Update(float frameTime, bool hasTarget, const float dir[3], float referenceHeading,
                            float lumbarHeading) {
  const float step = kBendSpeed * frameTime;
  if (!hasTarget) {
    // This also overwrites a pending kReset, so a target found later is approached from 0 instead
    // of being taken at once.
    m_curVertBendAngle = 0.0f;
    m_curHorBendAngle = 0.0f;
  } else {
    // An inactive axis aims for 0, so switching it off eases the bend out at the same limited
    // speed. A target above gives a negative pitch.
    const float vertTarget =
        m_activeVert != 0 ? -std::atan2(dir[1], std::sqrt(dir[0] * dir[0] + dir[2] * dir[2])) : 0.0f;
    m_curVertBendAngle = std::clamp(StepTowards(m_curVertBendAngle, vertTarget, step), -kMaxVertical, kMaxVertical);
    const float horTarget = m_activeHor != 0
                                ? float_PutInFundamentalRegion(std::atan2(dir[0], dir[2]) - referenceHeading,
                                                               2.0f * kBonePi)
                                : 0.0f;
    // Exact comparison works because kReset is assigned, never calculated, and lies far outside
    // the clamp below, so no angle stored by this method can equal it.
    if (m_curHorBendAngle == kReset) {
      m_curHorBendAngle = horTarget;
    } else {
      // Wrapping the difference by a full turn keeps the step from chasing a target across the
      // seam where the angle jumps by 2 pi.
      const float diff = float_PutInFundamentalRegion(horTarget - m_curHorBendAngle, 2.0f * kBonePi);
      m_curHorBendAngle = std::fabs(diff) < step ? m_curHorBendAngle + diff
                                                 : m_curHorBendAngle + (diff > 0.0f ? step : -step);
    }
    m_curHorBendAngle = std::clamp(m_curHorBendAngle, -kMaxHorizontal, kMaxHorizontal);
  }
  float yaw[4], bend[4];
  Quat_BuildFromYaw(m_curHorBendAngle, yaw);
  BendAbout(-lumbarHeading, m_curVertBendAngle, bend);
  Quat_Multiply(yaw, bend, m_lumbarQuat);
}

// ---------------------------------------------------------------------------
// Jaw

void JawFlapInfo::Update(float frameTime) {
  // The arguments are the members themselves, so the call replaces the finished segment in place.
  // Sentence and Word return a period of 0 and hold the jaw at angle 0 for one update before the
  // next type is drawn.
  if (m_jawTimer >= m_period) GetJawFlapParameters(m_period, m_amplitude);
  // The sine's argument reduces to pi * timer / period: with a period of 0.5 s the jaw peaks at
  // 0.25 s and is back at 0 by 0.5 s. The test avoids dividing by a zero period.
  const float angle = m_period > 0.0f ? m_amplitude * std::sin(2.0f * kBonePi * m_jawTimer / (2.0f * m_period)) : 0.0f;
  Quat_BuildFromPitch(angle * kDegToRad, m_mandibleQuat);
  // Advancing after the angle is computed lets a new segment start from exactly 0.
  m_jawTimer += frameTime;
}

void JawFlapInfo::GetJawFlapParameters(float& period, float& amplitude) {
  period = 0.0f;
  amplitude = 0.0f;
  switch (m_jawFlapType) {
    case e_jawFlapType_Sentence:
      // For draws from 0 to 1 this gives 3 to 8 words; the factor just under 6 keeps a draw of 1
      // from giving 9. The syllable count below works the same way, giving 1 to 4.
      m_numWords = static_cast<std::uint8_t>(3 + static_cast<int>(5.999f * RandFloat()));
      m_numSyllables = 0;
      m_jawTimer = 0.0f;
      m_jawFlapType = e_jawFlapType_Word;
      break;
    case e_jawFlapType_Word:
      m_numSyllables = static_cast<std::uint8_t>(1 + static_cast<int>(3.999f * RandFloat()));
      m_jawTimer = 0.0f;
      m_jawFlapType =
          static_cast<int>(1.999f * RandFloat()) == 0 ? e_jawFlapType_ShortSyllable : e_jawFlapType_LongSyllable;
      break;
    case e_jawFlapType_ShortSyllable:
    case e_jawFlapType_LongSyllable: {
      const bool longSyllable = m_jawFlapType == e_jawFlapType_LongSyllable;
      m_jawTimer = 0.0f;
      // Drawn before the period and amplitude, and even when the word is about to end, so moving
      // or skipping it shifts every later random number.
      const JawFlapType next =
          static_cast<int>(2.999f * RandFloat()) == 0 ? e_jawFlapType_ShortSyllable : e_jawFlapType_LongSyllable;
      period = 0.25f + (longSyllable ? 0.45f : 0.1f) * RandFloat();
      amplitude = 4.5f + 5.0f * RandFloat();
      m_jawFlapType = next;
      if (m_numSyllables > 0) --m_numSyllables;
      // The last syllable overrides the type just drawn. A word of 2 syllables flaps twice, then
      // reaches EndWord.
      if (m_numSyllables == 0) m_jawFlapType = e_jawFlapType_EndWord;
      break;
    }
    case e_jawFlapType_EndWord:
      m_jawTimer = 0.0f;
      // The test keeps the unsigned count from wrapping to 255 if the type was set without a
      // sentence being started.
      if (m_numWords > 0) --m_numWords;
      m_jawFlapType = m_numWords == 0 ? e_jawFlapType_EndSentence : e_jawFlapType_Word;
      // The amplitude stays 0, so this is a closed-mouth gap between words.
      period = 0.25f;
      break;
    case e_jawFlapType_EndSentence:
    case e_jawFlapType_Pause:
      m_jawTimer = 0.0f;
      m_jawFlapType = e_jawFlapType_Sentence;
      period = 0.4f;
      break;
    // Neither the type nor the timer changes, so this state lasts until the type is set elsewhere.
    case e_jawFlapType_Scream:
    default:
      period = 2.0f;
      amplitude = 7.0f;
      break;
  }
}

// ---------------------------------------------------------------------------
// The record

BoneMod_Transform* BoneMods::Modifier(int i) {
  // Callers depend on these positions: FaceModifier takes 3 to 14 as the face, leaving the jaw at
  // 15, and Finalize expects the eyes to come first among them.
  BoneMod_Transform* const all[kNumModifiers] = {
      &m_lumbarMod,       &m_thoracicMod,     &m_neckMod,        &m_rEyeMod,        &m_lEyeMod,        &m_lUprEyelidMod,
      &m_rUprEyelidMod,   &m_lCorrugatorMod,  &m_rCorrugatorMod, &m_lFrontalisMod,  &m_rFrontalisMod,  &m_lMouthMod,
      &m_rMouthMod,       &m_lLwrEyelidMod,   &m_rLwrEyelidMod,  &m_mandibleMod,
  };
  return i >= 0 && i < kNumModifiers ? all[i] : nullptr;
}

BoneMod_Transform* BoneMods::FaceModifier(int i) { return i >= 0 && i < kNumFaceModifiers ? Modifier(3 + i) : nullptr; }

void BoneMods::SetIdentity() {
  Identity(m_bbInfo.m_lumbarQuat);
  Identity(m_bbInfo.m_thoracicQuat);
  Identity(m_bbInfo.m_neckQuat);
  Identity(m_htInfo.m_neckQuat);
  Identity(m_htInfo.m_lumbarQuat);
  Identity(m_htInfo.m_rEyeQuat);
  Identity(m_htInfo.m_lEyeQuat);
  Identity(m_tbInfo.m_lumbarQuat);
  Identity(m_jfInfo.m_mandibleQuat);
  // Scale is left as it was, unlike in BoneModIdentify. The records' angles and timers also
  // survive, so their next Update carries on from them.
  for (int i = 0; i < kNumModifiers; ++i) {
    BoneMod_Transform* mod = Modifier(i);
    Identity(mod->rotation);
    for (float& t : mod->translation) t = 0.0f;
  }
}

void BoneMods::Finalize() {
  if (m_htInfo.IsEffective(HeadTrackInfo::kProceduralFace)) {
    // Starts at 2 to pass over the two eyes, which receive rotations below instead.
    for (int i = 2; i < kNumFaceModifiers; ++i)
      for (float& t : FaceModifier(i)->translation) t = 0.0f;
    std::copy(m_htInfo.m_rEyeQuat, m_htInfo.m_rEyeQuat + 4, m_rEyeMod.rotation);
    std::copy(m_htInfo.m_lEyeQuat, m_htInfo.m_lEyeQuat + 4, m_lEyeMod.rotation);
  }
  for (float& t : m_neckMod.translation) t = 0.0f;
  // Quaternion products depend on order, so swapping the target bend, back bend and head tracking
  // changes the pose.
  Quat_Multiply3(m_tbInfo.m_lumbarQuat, m_bbInfo.m_lumbarQuat, m_htInfo.m_lumbarQuat, m_lumbarMod.rotation);
  std::copy(m_bbInfo.m_thoracicQuat, m_bbInfo.m_thoracicQuat + 4, m_thoracicMod.rotation);
  Quat_Multiply(m_bbInfo.m_neckQuat, m_htInfo.m_neckQuat, m_neckMod.rotation);
  std::copy(m_jfInfo.m_mandibleQuat, m_jfInfo.m_mandibleQuat + 4, m_mandibleMod.rotation);
}

void BoneMods::FixNans() {
  for (HeadTrackAngleInfo* r : {&m_htInfo.m_head, &m_htInfo.m_torso}) {
    fixNan(r->m_curHorBendAngle);
    fixNan(r->m_curHorBendVel);
    fixNan(r->m_curVerBendAngle);
    fixNan(r->m_curVerBendVel);
  }
  FixAll(m_htInfo.m_neckQuat, 4);
  FixAll(m_htInfo.m_lumbarQuat, 4);
  // These angles carry over between frames: stepping from a NaN gives another NaN, which would
  // persist for as long as there is a target.
  fixNan(m_tbInfo.m_curVertBendAngle);
  fixNan(m_tbInfo.m_curHorBendAngle);
  FixAll(m_tbInfo.m_lumbarQuat, 4);
  FixAll(m_lumbarMod.rotation, 4);
  FixAll(m_lumbarMod.translation, 4);
  FixAll(m_neckMod.rotation, 4);
  FixAll(m_neckMod.translation, 4);
}

}  // namespace TULM::Modules
