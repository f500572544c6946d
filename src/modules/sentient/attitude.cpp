/*
 * Turns a constant preset into small bone offsets for the head, lids, brows and mouth. SetAttitude
 * only swaps pointers into the preset table and restarts the blend; Update mixes the two presets
 * into a local record, computes the transforms into members, then advances the clocks;
 * ApplyToBoneMods lays those members over the character's modifiers. One blink clock drives both
 * the lids and the nod and shake of the head. The multiplier getters read the same two preset
 * pointers and blend weight, so head tracking follows a change of attitude along with the face.
 */
#include "modules/sentient/attitude.h"

#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "foundation/math/quaternion.h"
#include "foundation/rand_float.h"
#include "framework/core/camera_manager.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"
#include "modules/sentient/sentient_bone_mods.h"

namespace TULM::Modules {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kDegrees = 57.295776f;
constexpr float kRadians = 0.017453292f;
// With 20 units a second, a neutral blink of 8 units takes 0.4 s.
constexpr float kBlinkClockPerSecond = 20.0f;
constexpr float kBlendPerSecond = 1.3333334f;  // a blend lasts 0.75 s
// Common gain on lid, brow and mouth offsets and on the nod and shake, so changing it rescales all
// of them together.
constexpr float kMayaScale = 1.8f;
constexpr float kSubtletyRadius = 5.0f;
constexpr float kMinSubtlety = 0.8f;
constexpr float kMaxSubtlety = 1.2f;

// Expects lo <= hi. A NaN fails both comparisons and is returned as it is.
constexpr float Clamp(float v, float lo, float hi) { return v > hi ? hi : (v < lo ? lo : v); }

// The values every preset shares, and the default face.
constexpr AttitudeMayaData kAttitudeDefault{
    .m_blinkSpread = 20.0f, .m_blinkOnSweep = 0.0f, .m_eyeRotHorzMult = 1.0f, .m_eyeRotVertMult = 1.0f,
    .m_eyeRotHorzLimit = 20.0f, .m_eyeRotVertLimit = 20.0f, .m_lEyeRotHorzOffset = 0.0f,
    .m_rEyeRotHorzOffset = 0.0f, .m_lidHorzMult = -0.2f, .m_uprLidVertMult = 0.9f, .m_lwrLidVertMult = 0.25f,
    .m_uprLidLimit = -15.0f, .m_lwrLidLimit = 10.0f, .m_lwrLidPush = -5.0f, .m_browStartMove = 0.0f,
    .m_browEndMove = 0.004f, .m_browsHorzMult = 0.005f, .m_browsVertMult = 0.005f, .m_headNeckSplit = 1.0f,
    .m_neckRotAmplitude = 20.0f, .m_shakeNodAmplitude = 2.0f, .m_lidRotAmplitude = -0.0002f,
    .m_headTransFBMult = -0.0003f, .m_headTransLRMult = 0.0004f, .m_eyeTimeOffset = 0.0f,
    .m_uprLidVert = -2.0f, .m_lwrLidVert = 0.0f, .m_blinkPeriod = 8.0f, .m_blinkFrequency = 30.0f,
    .m_headGoalWeight = 0.8f, .m_headRotHorzMult = 0.65f, .m_headRotVertMult = 0.8f,
    .m_headRotVertOffset = 0.0f, .m_headRotVertOnHorz = 0.1f, .m_headRotTiltOnHorz = 0.0f,
    .m_headNodAnim = 0.0f, .m_headShakeAnim = 0.0f, .m_shakeNodPeriod = 2.0f, .m_neckFwdBack = 0.0f,
    .m_spineGoalWeight = 0.7f, .m_spineRotHorzMult = 0.4f, .m_spineRotVertMult = 0.2f, .m_conserve = 0.5f,
    .m_smoothness = 8.0f, .m_LCorrugatorHorz = 0.0f, .m_RCorrugatorHorz = 0.0f, .m_LFrontalisHorz = 0.0f,
    .m_RFrontalisHorz = 0.0f, .m_LCorrugatorVert = 0.0f, .m_RCorrugatorVert = 0.0f, .m_LFrontalisVert = 0.0f,
    .m_RFrontalisVert = 0.0f, .m_LMouth0300Vert = 0.0f, .m_RMouth0900Vert = 0.0f, .m_LMouth0300Horz = 0.0f,
    .m_RMouth0900Horz = 0.0f};

// Copies the default and lets the edit overwrite some fields, so a change to kAttitudeDefault
// reaches every preset that leaves that field alone.
template <typename Edit>
constexpr AttitudeMayaData Preset(Edit edit) {
  AttitudeMayaData d = kAttitudeDefault;
  edit(d);
  return d;
}

// Head lowered by 5 degrees, lids held open and mouth corners down. The negative vertical
// multipliers reach head tracking through GetHeadVerMultMod and GetTorsoVerMultMod.
constexpr AttitudeMayaData kAngry = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = -5.0f, d.m_lwrLidVert = -5.0f, d.m_blinkPeriod = 9.0f;
  d.m_headRotHorzMult = 0.6f, d.m_headRotVertMult = -0.1f, d.m_headRotVertOffset = -5.0f;
  d.m_headRotVertOnHorz = 0.01f, d.m_headRotTiltOnHorz = -0.2f, d.m_shakeNodPeriod = 30.0f;
  d.m_spineGoalWeight = 0.5f, d.m_spineRotVertMult = -0.2f, d.m_conserve = 0.4f;
  d.m_LCorrugatorHorz = d.m_RCorrugatorHorz = 0.2f, d.m_LCorrugatorVert = d.m_RCorrugatorVert = -0.2f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = -0.3f;
});

// Chin up, heavy lids, slow blinks, one brow and one mouth corner raised.
constexpr AttitudeMayaData kArrogant = Preset([](AttitudeMayaData& d) {
  // A positive m_uprLidVert droops the lid: 2 is doubled to 4 and scaled by -0.00036, which rests
  // it about 0.0014 below zero, where the neutral -2 rests it as far above.
  d.m_uprLidVert = 2.0f, d.m_blinkPeriod = 11.0f, d.m_blinkFrequency = 40.0f;
  d.m_headGoalWeight = 0.5f, d.m_headRotHorzMult = 0.5f, d.m_headRotVertOffset = 8.0f;
  d.m_headRotTiltOnHorz = 0.1f, d.m_shakeNodPeriod = 30.0f;
  d.m_spineGoalWeight = 0.4f, d.m_spineRotHorzMult = 0.3f;
  d.m_LFrontalisVert = 0.4f, d.m_LMouth0300Vert = 0.25f, d.m_LMouth0300Horz = 0.1f;
});

// Wide open eyes and raised cheeks, corners of the mouth up and out, a
// lively head with a light nod.
constexpr AttitudeMayaData kDelight = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = -5.0f, d.m_lwrLidVert = 2.0f, d.m_blinkPeriod = 7.0f, d.m_blinkFrequency = 25.0f;
  d.m_headGoalWeight = 0.85f, d.m_headRotHorzMult = 0.75f, d.m_headRotVertOffset = 3.0f;
  d.m_headNodAnim = 0.03f, d.m_shakeNodPeriod = 12.0f;
  d.m_spineGoalWeight = 0.75f, d.m_spineRotHorzMult = 0.45f;
  d.m_LFrontalisVert = d.m_RFrontalisVert = 0.3f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = 0.4f, d.m_LMouth0300Horz = d.m_RMouth0900Horz = 0.2f;
});

// Squinting, knit brows, the mouth pulled down on one side, the head drawn
// back and tilted away, with a slight shake.
constexpr AttitudeMayaData kDisgust = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = 0.0f, d.m_lwrLidVert = -3.0f;
  d.m_headRotHorzMult = 0.5f, d.m_headRotVertOffset = 4.0f, d.m_headRotTiltOnHorz = -0.15f;
  d.m_headShakeAnim = 0.04f, d.m_shakeNodPeriod = 16.0f;
  d.m_spineRotHorzMult = 0.3f, d.m_spineRotVertMult = 0.1f;
  d.m_LCorrugatorHorz = d.m_RCorrugatorHorz = 0.5f, d.m_LCorrugatorVert = d.m_RCorrugatorVert = -0.3f;
  d.m_LMouth0300Vert = -0.4f, d.m_RMouth0900Vert = -0.2f, d.m_LMouth0300Horz = 0.15f;
});

// Eyes and head down and turned only half way, quick frequent blinks,
// worried brows and a small tight mouth.
constexpr AttitudeMayaData kEmbarrassed = Preset([](AttitudeMayaData& d) {
  // A blink frequency of 18 is a limit on the clock, not a rate: the smaller it is, the sooner the
  // next wait is drawn and the more often the eyes blink.
  d.m_uprLidVert = 0.0f, d.m_lwrLidVert = -1.0f, d.m_blinkPeriod = 6.0f, d.m_blinkFrequency = 18.0f;
  d.m_headGoalWeight = 0.6f, d.m_headRotHorzMult = 0.4f, d.m_headRotVertMult = 0.5f;
  d.m_headRotVertOffset = -8.0f, d.m_headRotVertOnHorz = 0.2f, d.m_headRotTiltOnHorz = 0.1f;
  d.m_spineGoalWeight = 0.5f, d.m_spineRotHorzMult = 0.25f;
  d.m_LCorrugatorVert = d.m_RCorrugatorVert = 0.8f, d.m_LFrontalisVert = d.m_RFrontalisVert = -0.3f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = -0.1f, d.m_LMouth0300Horz = d.m_RMouth0900Horz = -0.1f;
});

// A head tilted with the turn and slightly lowered (looking up from under
// the brows), lids half down with long slow blinks, a soft smile.
constexpr AttitudeMayaData kFlirt = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = 0.0f, d.m_lwrLidVert = 1.0f, d.m_blinkPeriod = 10.0f, d.m_blinkFrequency = 25.0f;
  d.m_headGoalWeight = 0.7f, d.m_headRotHorzMult = 0.7f, d.m_headRotVertOffset = -3.0f;
  // At 5 m or more, a head turn of 0.5 rad gives a tilt of 0.15 rad; the 0.209 rad limit is
  // reached at about 0.7 rad.
  d.m_headRotTiltOnHorz = 0.3f, d.m_headNodAnim = 0.02f, d.m_shakeNodPeriod = 20.0f;
  d.m_spineRotHorzMult = 0.5f;
  d.m_LFrontalisVert = d.m_RFrontalisVert = 0.2f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = 0.2f, d.m_LMouth0300Horz = d.m_RMouth0900Horz = 0.1f;
});

// Taken aback: chin up and eyes wide, brows knit and raised at once, the
// mouth turned down, a slow shake of the head.
constexpr AttitudeMayaData kInsulted = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = -6.0f, d.m_lwrLidVert = -3.0f, d.m_blinkPeriod = 9.0f;
  d.m_headGoalWeight = 0.85f, d.m_headRotHorzMult = 0.6f, d.m_headRotVertOffset = 4.0f;
  d.m_headRotTiltOnHorz = -0.1f, d.m_headShakeAnim = 0.03f, d.m_shakeNodPeriod = 20.0f;
  d.m_spineGoalWeight = 0.6f;
  d.m_LCorrugatorHorz = d.m_RCorrugatorHorz = 0.4f, d.m_LCorrugatorVert = d.m_RCorrugatorVert = -0.1f;
  d.m_LFrontalisVert = d.m_RFrontalisVert = 0.2f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = -0.35f;
});

// The lid value of -10 doubles to -20, beyond m_uprLidLimit, so with the eyes level the open lid
// stops at -15. The low blink frequency makes blinks start roughly 0.75 to 1.5 s apart.
constexpr AttitudeMayaData kFear = Preset([](AttitudeMayaData& d) {
  d.m_uprLidVert = -10.0f, d.m_blinkFrequency = 15.0f, d.m_headGoalWeight = 0.9f;
  d.m_headRotHorzMult = 0.8f, d.m_headRotTiltOnHorz = -0.2f, d.m_shakeNodPeriod = 20.0f;
  d.m_neckFwdBack = -1.2f;
  d.m_LCorrugatorVert = d.m_RCorrugatorVert = 1.6f, d.m_LFrontalisVert = d.m_RFrontalisVert = -0.4f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = -0.5f, d.m_LMouth0300Horz = -0.3f;
});

// Multipliers of 1 leave the head and spine turns handed to tracking unscaled; the face stays
// neutral.
constexpr AttitudeMayaData kMedLOD = Preset([](AttitudeMayaData& d) {
  d.m_headRotHorzMult = d.m_headRotVertMult = 1.0f;
  d.m_spineRotHorzMult = d.m_spineRotVertMult = 1.0f;
});

// The halved brow multipliers also halve the mouth offsets, because CalculateAttitudeMouth uses
// them too; the large brow values partly make up for it. Nod and shake are both on, 5 clock units
// apart in a period of 9, so the head traces a loop and not a line.
constexpr AttitudeMayaData kNervous = Preset([](AttitudeMayaData& d) {
  d.m_blinkSpread = 20.5f, d.m_browsHorzMult = d.m_browsVertMult = 0.0025f;
  d.m_uprLidVert = -5.0f, d.m_lwrLidVert = -2.0f, d.m_blinkPeriod = 5.0f, d.m_blinkFrequency = 30.5f;
  d.m_headGoalWeight = 0.7f, d.m_headRotHorzMult = 0.3f, d.m_headRotVertMult = 0.3f;
  d.m_headRotVertOffset = 5.0f, d.m_headRotVertOnHorz = 0.45f, d.m_headRotTiltOnHorz = 0.2f;
  d.m_headNodAnim = d.m_headShakeAnim = 0.075f, d.m_shakeNodPeriod = 9.0f;
  d.m_spineGoalWeight = 0.3f, d.m_spineRotHorzMult = 0.2f, d.m_smoothness = 3.5f;
  d.m_LCorrugatorHorz = d.m_RCorrugatorHorz = 0.8f, d.m_LCorrugatorVert = d.m_RCorrugatorVert = 1.7f;
  d.m_LFrontalisVert = -0.75f, d.m_RFrontalisVert = -0.7f;
  d.m_LMouth0300Vert = d.m_RMouth0900Vert = -0.4f, d.m_LMouth0300Horz = d.m_RMouth0900Horz = -0.2f;
});

// Living-world neutral faces by the player's standing: the head carried
// lower and tilted for a poor one, raised for a good one.
constexpr AttitudeMayaData LivingWorld(float vertOffset, float tilt, float horzMult) {
  AttitudeMayaData d = kAttitudeDefault;
  d.m_headRotVertOffset = vertOffset;
  d.m_headRotTiltOnHorz = tilt;
  d.m_headRotHorzMult = horzMult;
  return d;
}

// Indexed directly by AttitudeType, so the order must match the enum. A type added to the enum
// without an entry here would get an all-zero record, and Update divides by its m_shakeNodPeriod.
// The middle living-world entry has the same values as the neutral preset.
constexpr AttitudeMayaData kPresets[e_AttitudeType_NumAttitudes] = {
    kAttitudeDefault, kAngry, kArrogant, kDelight, kDisgust, kEmbarrassed, kFear, kFlirt, kInsulted,
    kMedLOD, kNervous,
    LivingWorld(-12.0f, 0.75f, 0.65f), LivingWorld(-10.0f, 0.5f, 0.65f), LivingWorld(0.0f, 0.0f, 0.65f),
    LivingWorld(10.0f, 0.0f, 0.65f), LivingWorld(20.0f, 0.0f, 0.85f),
};

// Maps a goal weight from 0.3..0.9 onto 0.2..6.0 and holds it at the ends. The neutral head weight
// of 0.8 gives 0.2 + 5.8 * 0.5 / 0.6, about 5.03.
float MaxAccel(float weight) {
  const float w = Clamp(weight, Attitude::kMayaSlow, Attitude::kMayaFast);
  return 0.2f + 5.8f * (w - Attitude::kMayaSlow) / (Attitude::kMayaFast - Attitude::kMayaSlow);
}

void AddTranslation(BoneMod_Transform& mod, const BoneMod_Transform& add) {
  for (int i = 0; i < 4; ++i) mod.translation[i] += add.translation[i];
}

// The product goes through a temporary because mod.rotation is both an operand and the
// destination. The existing rotation is the left operand, and swapping the two would change the
// result.
void Compose(BoneMod_Transform& mod, const BoneMod_Transform& by) {
  float q[4];
  Quat_Multiply(mod.rotation, by.rotation, q);
  for (int i = 0; i < 4; ++i) mod.rotation[i] = q[i];
}

}  // namespace

// The pointer is into a constant table that lives as long as the program, so callers can keep it
// without owning it.
const AttitudeMayaData* GetAttitudePreset(AttitudeType type) {
  return type >= 0 && type < e_AttitudeType_NumAttitudes ? &kPresets[type] : &kPresets[e_AttitudeType_Neutral];
}

// Rises linearly from 0.8 at the viewer to 1.2 at 5 m and stays there; 2.5 m gives 1.0.
float GetDistAttenuation(float distance) {
  if (distance >= kSubtletyRadius) return kMaxSubtlety;
  return kMinSubtlety + (distance / kSubtletyRadius) * (kMaxSubtlety - kMinSubtlety);
}

// Outside 0..1 the nearer end is returned unchanged, so a blend never overshoots its presets.
float AttitudeMayaData::linearBlend(float a, float b, float t) {
  if (t < 0.0f) return a;
  if (t > 1.0f) return b;
  return a * (1.0f - t) + b * t;
}

// Walks the record as a run of floats starting at m_blinkSpread. That field must stay first and
// every field must stay a float; the size assertion in the header catches a change of size, but
// not a four-byte field of another type.
void AttitudeMayaData::linearBlend(const AttitudeMayaData* a, const AttitudeMayaData* b, float t) {
  const float* from = &a->m_blinkSpread;
  const float* to = &b->m_blinkSpread;
  float* out = &m_blinkSpread;
  for (std::size_t i = 0; i < sizeof(AttitudeMayaData) / sizeof(float); ++i) out[i] = linearBlend(from[i], to[i], t);
}

// Both slots must be filled before the first Update: the first call leaves the previous pointer
// null, and the blend it starts would read through it. The second call fills it, so a new object
// blends from neutral to neutral.
Attitude::Attitude() {
  SetAttitude(e_AttitudeType_Neutral, &m_pAttitudeMayaData, false);
  SetAttitude(e_AttitudeType_Neutral, &m_pAttitudeMayaDataPrevious, false);
  for (BoneMod_Transform* mod : {&m_Head, &m_Torso, &m_RightEye, &m_LeftEye, &m_UprRightEyeLid, &m_UprLeftEyeLid,
                                 &m_LwrRightEyeLid, &m_LwrLeftEyeLid, &m_RightFrontalis, &m_LeftFrontalis,
                                 &m_RightCorrugator, &m_LeftCorrugator, &m_RightMouth, &m_LeftMouth})
    BoneModIdentify(mod);
}

// A request without queue takes effect at once but does not clear a preset already on deck, which
// still follows when the new blend ends.
void Attitude::SetAttitude(AttitudeType type, const AttitudeMayaData** slot, bool queue) {
  const AttitudeMayaData* preset = GetAttitudePreset(type);
  if (queue && m_blendValue < 1.0f) {
    m_pAttitudeMayaDataOnDeck = preset;
    if (GazeLog::IsEnabled())
      GazeLog::ReportChannel().Print("Gaze %08x: attitude %s on deck\n", m_reportId, GazeLog::AttitudeName(preset));
    return;
  }
  const AttitudeMayaData** destination = slot != nullptr ? slot : &m_pAttitudeMayaData;
  if (GazeLog::IsEnabled() && destination == &m_pAttitudeMayaData && m_pAttitudeMayaData != nullptr)
    GazeLog::ReportChannel().Print("Gaze %08x: attitude blends from %s to %s\n", m_reportId,
                                   GazeLog::AttitudeName(m_pAttitudeMayaData), GazeLog::AttitudeName(preset));
  m_blendValue = 0.0f;
  // Saved before the write through destination, which usually overwrites the current pointer. When
  // the slot is the previous pointer itself, the final write replaces the value stored here.
  m_pAttitudeMayaDataPrevious = m_pAttitudeMayaData;
  m_timeElapsedSinceLastSetAttitude = 0.0f;
  *destination = preset;
}

void Attitude::SetInputs(Sentient* sentient) {
  // Zero means the distance is not known and is measured here from the camera of viewport 0. Any
  // other value is kept, so the initial 10 stands until something writes zero. Without a camera,
  // frame or character it stays zero and is tried again on the next call.
  if (m_distToTarget == 0.0f) {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
    ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
    if (frame != nullptr && sentient != nullptr) {
      const ZwV3d& cam = ZwFrameGetLTM(frame)->pos;
      const ZwV3d me = sentient->GetPosition();
      const ZwV3d d{me.x - cam.x, me.y - cam.y, me.z - cam.z};
      m_distToTarget = ZwV3dLength(&d);
    }
  }
  m_lFrontalisTilt = m_rFrontalisTilt = 0.0f;
}

// Fast at first, then settling: halfway through the blend time the weight is already 1 - 0.25 =
// 0.75.
float Attitude::GetAttitudeBlendValue() const {
  const float rest = 1.0f - m_blendValue;
  return 1.0f - rest * rest;
}

float Attitude::GetHeadHorMultMod() const {
  return AttitudeMayaData::linearBlend(m_pAttitudeMayaDataPrevious->m_headRotHorzMult,
                                       m_pAttitudeMayaData->m_headRotHorzMult, GetAttitudeBlendValue());
}
float Attitude::GetHeadVerMultMod() const {
  return AttitudeMayaData::linearBlend(m_pAttitudeMayaDataPrevious->m_headRotVertMult,
                                       m_pAttitudeMayaData->m_headRotVertMult, GetAttitudeBlendValue());
}
float Attitude::GetTorsoHorMultMod() const {
  return AttitudeMayaData::linearBlend(m_pAttitudeMayaDataPrevious->m_spineRotHorzMult,
                                       m_pAttitudeMayaData->m_spineRotHorzMult, GetAttitudeBlendValue());
}
float Attitude::GetTorsoVerMultMod() const {
  return AttitudeMayaData::linearBlend(m_pAttitudeMayaDataPrevious->m_spineRotVertMult,
                                       m_pAttitudeMayaData->m_spineRotVertMult, GetAttitudeBlendValue());
}

// Taken from the current preset without blending, so the limit steps to its new value as soon as
// the preset changes, while the multipliers ease over.
float Attitude::GetMaxAccelHead() const { return MaxAccel(m_pAttitudeMayaData->m_headGoalWeight); }
float Attitude::GetMaxAccelTorso() const { return MaxAccel(m_pAttitudeMayaData->m_spineGoalWeight); }

// Restarts the clock at zero if it is waiting (negative) or past the end of a blink; a blink under
// way goes on. The result is the fraction done, so 4 of 8 units gives 0.5, when the lids are fully
// shut.
float Attitude::ForceBlink() {
  const float period = m_pAttitudeMayaData->m_blinkPeriod;
  if (m_timeElapsedSinceLastBlink <= 0.0f || m_timeElapsedSinceLastBlink > period) {
    // (A blink begun this frame for the other eye is not begun again.)
    if (GazeLog::IsEnabled() && m_timeElapsedSinceLastBlink != 0.0f)
      GazeLog::ReportChannel().Print("Gaze %08x: blinks on an eye jump\n", m_reportId);
    m_timeElapsedSinceLastBlink = 0.0f;
  }
  return m_timeElapsedSinceLastBlink / period;
}

// The clock runs through the blink, idles up to m_blinkFrequency, then drops to a random negative
// value and climbs back to zero. With neutral values and a draw between 0 and 1, blinks start
// about 30 to 60 units apart, or 1.5 to 3 s. Update calls this once per eye without moving the
// clock between, and the call after a draw finds it negative and returns 0, so both eyes stay in
// step.
float Attitude::Blink(const AttitudeMayaData& data) {
  float& c = m_timeElapsedSinceLastBlink;
  if (c >= 0.0f && c < data.m_blinkPeriod) return std::sin(kPi * c / data.m_blinkPeriod);
  if (c > data.m_blinkFrequency) c = -RandFloat() * data.m_blinkFrequency;
  return 0.0f;
}

// Works in degree-like units and scales by amp, which is negative: larger values move a lid down.
// Both eyes get the same result, since the angles and the clock are shared.
void Attitude::CalculateAttitudeEye(const AttitudeMayaData& data, BoneMod_Transform& upper,
                                    BoneMod_Transform& lower) {
  const float amp = kMayaScale * data.m_lidRotAmplitude;
  const float eyesRotVert = -kDegrees * m_eyeRelPitch;
  // The extra push on the lower lid starts only past 5 degrees. At 8 degrees a neutral face gets 3
  // of push plus 8 * 0.25, so 5 in all, or 0.0018 downwards.
  const float push = Clamp(eyesRotVert + data.m_lwrLidPush, 0.0f, data.m_lwrLidLimit);
  const float lowerLid = amp * Clamp(eyesRotVert * data.m_lwrLidVertMult + data.m_lwrLidVert + push,
                                     -data.m_blinkSpread, data.m_lwrLidLimit);
  const float base = 2.0f * data.m_uprLidVert;
  // Subtracting base here cancels the base added below at full closure, so lids that rest at
  // different heights shut at nearly the same point. With level eyes, neutral gives 24 - 4 = 20
  // and fear 40 - 20 = 20.
  const float top = data.m_blinkSpread + 2.0f * lowerLid - base;
  const float upperLid =
      amp * Clamp(top * Blink(data) + eyesRotVert * data.m_uprLidVertMult + base, data.m_uprLidLimit, top);
  const float lidsHorz = amp * 3.0f * data.m_lidHorzMult *
                         Clamp(kDegrees * m_eyeRelAngle * data.m_eyeRotHorzMult, -data.m_eyeRotHorzLimit,
                               data.m_eyeRotHorzLimit);
  // The absolute value makes a look to either side move the lids alike.
  const float a = std::fabs(lidsHorz);
  upper.translation[0] = 0.0f, upper.translation[1] = upperLid + 0.3f * a;
  upper.translation[2] = 0.6f * a, upper.translation[3] = 1.0f;
  lower.translation[0] = 0.0f, lower.translation[1] = lowerLid;
  lower.translation[2] = 1.5f * a, lower.translation[3] = 1.0f;
}

// Left and right use opposite signs across the face, so equal preset values give a mirrored
// expression. The whole result is scaled by distance.
void Attitude::CalculateAttitudeBrows(const AttitudeMayaData& data, float eyeVert, float eyeHorz) {
  const float h = kMayaScale * data.m_browsHorzMult;
  const float v = kMayaScale * data.m_browsVertMult;
  const float d = GetDistAttenuation(m_distToTarget);
  float moveForEyes = 0.0f;
  const float start = data.m_browStartMove, end = data.m_browEndMove;
  // Lifts the brows as the eyes go up: an eyeVert of -10 gives 0.002, half of the 0 to 0.004
  // range, so 0.5 is added to the vertical value. The test on start and end also keeps the
  // division from a zero range.
  if (start < end) moveForEyes = Clamp((Clamp(eyeVert * data.m_lidRotAmplitude, start, end) - start) / (end - start), 0.0f, 1.0f);
  // The brow on the side of a sideways look rises.
  const float leftRaise = eyeHorz >= 0.0f ? 0.75f * 0.012f * (kRadians * eyeHorz) : 0.0f;
  const float rightRaise = eyeHorz >= 0.0f ? 0.0f : 0.75f * 0.012f * (kRadians * -eyeHorz);
  const auto set = [](BoneMod_Transform& mod, float x, float y) {
    mod.translation[0] = x, mod.translation[1] = y, mod.translation[2] = 0.0f;
  };
  set(m_LeftFrontalis, d * -h * data.m_LFrontalisHorz, d * (v * (data.m_LFrontalisVert + moveForEyes) + leftRaise));
  set(m_RightFrontalis, d * h * data.m_RFrontalisHorz, d * (v * (data.m_RFrontalisVert + moveForEyes) + rightRaise));
  set(m_LeftCorrugator, d * -h * data.m_LCorrugatorHorz, d * v * data.m_LCorrugatorVert);
  set(m_RightCorrugator, d * h * data.m_RCorrugatorHorz, d * v * data.m_RCorrugatorVert);
  // Only the frontalis pair needs a rotation here, as ApplyToBoneMods composes theirs but takes
  // just the translation of the corrugators and mouth.
  Quat_Set(0.0f, 0.0f, 0.0f, 1.0f, m_LeftFrontalis.rotation);
  Quat_Set(0.0f, 0.0f, 0.0f, 1.0f, m_RightFrontalis.rotation);
}

// Shares the brow multipliers but, unlike the brows, is not scaled by distance.
void Attitude::CalculateAttitudeMouth(const AttitudeMayaData& data) {
  const float h = kMayaScale * data.m_browsHorzMult;
  const float v = kMayaScale * data.m_browsVertMult;
  m_LeftMouth.translation[0] = -h * data.m_LMouth0300Horz;
  m_LeftMouth.translation[1] = v * data.m_LMouth0300Vert;
  m_LeftMouth.translation[2] = 0.0f;
  m_RightMouth.translation[0] = h * data.m_RMouth0900Horz;
  m_RightMouth.translation[1] = v * data.m_RMouth0900Vert;
  m_RightMouth.translation[2] = 0.0f;
}

void Attitude::Update(float frameTime, bool bHighFidelity) {
  AttitudeMayaData blended;
  const AttitudeMayaData* data = m_pAttitudeMayaData;
  // The weight is the one left by the last frame, so the first Update after a change still shows
  // the previous preset in full. The local record has no values until the blend fills it and is
  // read only in that case.
  if (m_blendValue < 1.0f) {
    blended.linearBlend(m_pAttitudeMayaDataPrevious, m_pAttitudeMayaData, GetAttitudeBlendValue());
    data = &blended;
  }

  // The head: a nod and a shake on the blink clock, carried by the preset.
  const float c = m_timeElapsedSinceLastBlink;
  const float h = m_headRelAngle;
  const float cycleA = std::sin(2.0f * kPi * (c - 5.0f) / data->m_shakeNodPeriod);
  const float cycleB = std::sin(2.0f * kPi * (c - 10.0f) / data->m_shakeNodPeriod);
  // The neutral amplitude of 2 degrees becomes 3.6 degrees, about 0.063 rad, before the preset's
  // nod and shake factors; a factor of 0 switches the motion off.
  const float amplitude = kMayaScale * (kRadians * data->m_shakeNodAmplitude);
  const float nod = amplitude * cycleA * data->m_headNodAnim;
  const float shake = amplitude * cycleB * data->m_headShakeAnim;
  const float horizontal = shake;
  float vertical = nod + kRadians * data->m_headRotVertOffset +
                   data->m_headRotVertOnHorz * std::fabs(h * data->m_headRotHorzMult + shake);
  // A separate curve from the brows': the tilt is a quarter at the viewer, 0.55 at 2 m and full
  // from 5 m.
  const float attenuation = m_distToTarget >= 5.0f ? 1.0f : 0.25f + 0.75f * m_distToTarget / 5.0f;
  float tilt = attenuation * h * data->m_headRotTiltOnHorz;
  // The limits are 25 and 12 degrees. The highest preset offset, 20 degrees, leaves 5 for the nod
  // and the part that follows the turn.
  vertical = Clamp(vertical, -MAX_VERT_MOD_ANGLE_RADIANS, MAX_VERT_MOD_ANGLE_RADIANS);
  tilt = Clamp(tilt, -MAX_TILT_MOD_ANGLE_RADIANS, MAX_TILT_MOD_ANGLE_RADIANS);

  // Skipping this also skips Blink, so the clock keeps rising without a new draw; the first
  // detailed update past the limit then starts a wait.
  if (bHighFidelity) {
    CalculateAttitudeEye(*data, m_UprRightEyeLid, m_LwrRightEyeLid);
    CalculateAttitudeEye(*data, m_UprLeftEyeLid, m_LwrLeftEyeLid);
    CalculateAttitudeBrows(*data, -kDegrees * m_eyeRelPitch, kDegrees * m_eyeRelAngle);
    CalculateAttitudeMouth(*data);
  }

  Quat_BuildFromEulerAnglesRPY(horizontal, vertical, tilt, m_Head.rotation);
  // Zero angles make this a neutral rotation; the preset acts on the torso through the multipliers
  // given to head tracking.
  Quat_BuildFromEulerAnglesRPY(0.0f, 0.0f, 0.0f, m_Torso.rotation);

  // Time moves on only after the pose is computed, so everything above sees one consistent clock
  // and weight.
  m_timeElapsedSinceLastSetAttitude += frameTime;
  m_blendValue = kBlendPerSecond * m_timeElapsedSinceLastSetAttitude;
  // Noted before the clock advances, so that its crossing from negative to zero or more can be
  // reported as the start of a blink.
  const bool waiting = m_timeElapsedSinceLastBlink < 0.0f;
  m_timeElapsedSinceLastBlink += kBlinkClockPerSecond * frameTime;
  if (waiting && m_timeElapsedSinceLastBlink >= 0.0f && GazeLog::IsEnabled())
    GazeLog::ReportChannel().Print("Gaze %08x: blinks\n", m_reportId);
  if (m_blendValue > 1.0f) {
    if (m_pAttitudeMayaDataOnDeck != nullptr) {
      if (GazeLog::IsEnabled())
        GazeLog::ReportChannel().Print("Gaze %08x: attitude blends from %s to %s\n", m_reportId,
                                       GazeLog::AttitudeName(m_pAttitudeMayaData),
                                       GazeLog::AttitudeName(m_pAttitudeMayaDataOnDeck));
      // The finished preset must become the previous one before the waiting one replaces it, and
      // both blend counters go back to zero so the next blend runs its full 0.75 s.
      m_pAttitudeMayaDataPrevious = m_pAttitudeMayaData;
      m_pAttitudeMayaData = m_pAttitudeMayaDataOnDeck;
      m_pAttitudeMayaDataOnDeck = nullptr;
      m_blendValue = 0.0f;
      m_timeElapsedSinceLastSetAttitude = 0.0f;
    } else {
      m_blendValue = 1.0f;
    }
  }
}

void Attitude::ApplyToSentient(Sentient* sentient, bool bHighFidelity) {
  if (sentient != nullptr) ApplyToBoneMods(sentient->m_pBoneMods, bHighFidelity);
}

// Adds to whatever the modifiers already hold, so a second call on the same record in a frame
// would apply the attitude twice.
void Attitude::ApplyToBoneMods(BoneMods& mods, bool bHighFidelity) {
  Compose(mods.m_neckMod, m_Head);
  // The head turns about a point a little above the neck joint.
  float rotated[4];
  Quat_RotateVector4(m_Head.rotation, kHeadPivotPoint, rotated);
  // Moving by p - R*p after turning by R keeps the pivot p in place; with no rotation the offset
  // is zero. It is assigned afresh on each call, so it does not build up from frame to frame.
  for (int i = 0; i < 4; ++i) m_Head.translation[i] = kHeadPivotPoint[i] - rotated[i];
  AddTranslation(mods.m_neckMod, m_Head);
  Compose(mods.m_lumbarMod, m_Torso);
  // Face transforms left from an earlier detailed frame stay in the members but are not applied.
  if (!bHighFidelity) return;
  Compose(mods.m_rEyeMod, m_RightEye);
  Compose(mods.m_lEyeMod, m_LeftEye);
  AddTranslation(mods.m_rUprEyelidMod, m_UprRightEyeLid);
  AddTranslation(mods.m_lUprEyelidMod, m_UprLeftEyeLid);
  AddTranslation(mods.m_rLwrEyelidMod, m_LwrRightEyeLid);
  AddTranslation(mods.m_lLwrEyelidMod, m_LwrLeftEyeLid);
  Compose(mods.m_rFrontalisMod, m_RightFrontalis);
  AddTranslation(mods.m_rFrontalisMod, m_RightFrontalis);
  Compose(mods.m_lFrontalisMod, m_LeftFrontalis);
  AddTranslation(mods.m_lFrontalisMod, m_LeftFrontalis);
  AddTranslation(mods.m_rCorrugatorMod, m_RightCorrugator);
  AddTranslation(mods.m_lCorrugatorMod, m_LeftCorrugator);
  AddTranslation(mods.m_rMouthMod, m_RightMouth);
  AddTranslation(mods.m_lMouthMod, m_LeftMouth);
}

}  // namespace TULM::Modules
