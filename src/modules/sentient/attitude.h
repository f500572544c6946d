#pragma once
// The procedural attitude of a character: a preset face and head bearing
// (sixteen of them) blended from the previous preset whenever it changes,
// a blink clock, and each frame a head transform (a slow nod or shake, a
// vertical offset and a tilt that follows the head's turn) with eyelid,
// brow and mouth offsets that are added to the character's bone modifiers.
// Head tracking reads the preset's head and torso multipliers from it and
// tells it the head and eye angles.
#include <cstdint>

#include "animation/chr_cntl.h"

namespace TULM::Modules {

class Sentient;
struct BoneMods;

enum AttitudeType : std::int32_t {
  e_AttitudeType_None = -1,
  e_AttitudeType_Neutral = 0,
  e_AttitudeType_Angry = 1,
  e_AttitudeType_Arrogant = 2,
  e_AttitudeType_Delight = 3,
  e_AttitudeType_Disgust = 4,
  e_AttitudeType_Embarrassed = 5,
  e_AttitudeType_Fear = 6,
  e_AttitudeType_Flirt = 7,
  e_AttitudeType_Insulted = 8,
  e_AttitudeType_MedLOD = 9,
  e_AttitudeType_Nervous = 10,
  e_AttitudeType_LW_Neutral_Reputationn2 = 11,
  e_AttitudeType_LW_Neutral_Reputationn1 = 12,
  e_AttitudeType_LW_Neutral_Reputation0 = 13,
  e_AttitudeType_LW_Neutral_Reputation1 = 14,
  e_AttitudeType_LW_Neutral_Reputation2 = 15,
  e_AttitudeType_NumAttitudes = 16,
};

// One preset: 56 floats. Angles in degrees, times in blink-clock units (20
// per second). Built from its 56 values in field order; a record declared
// without them is left unset.
struct AttitudeMayaData {
  static float linearBlend(float a, float b, float t);
  // Field by field, every one of the 56.
  void linearBlend(const AttitudeMayaData* a, const AttitudeMayaData* b, float t);

  float m_blinkSpread;
  float m_blinkOnSweep;
  float m_eyeRotHorzMult;
  float m_eyeRotVertMult;
  float m_eyeRotHorzLimit;
  float m_eyeRotVertLimit;
  float m_lEyeRotHorzOffset;
  float m_rEyeRotHorzOffset;
  float m_lidHorzMult;
  float m_uprLidVertMult;
  float m_lwrLidVertMult;
  float m_uprLidLimit;
  float m_lwrLidLimit;
  float m_lwrLidPush;
  float m_browStartMove;
  float m_browEndMove;
  float m_browsHorzMult;
  float m_browsVertMult;
  float m_headNeckSplit;
  float m_neckRotAmplitude;
  float m_shakeNodAmplitude;
  float m_lidRotAmplitude;
  float m_headTransFBMult;
  float m_headTransLRMult;
  float m_eyeTimeOffset;
  float m_uprLidVert;
  float m_lwrLidVert;
  float m_blinkPeriod;
  float m_blinkFrequency;
  float m_headGoalWeight;
  float m_headRotHorzMult;
  float m_headRotVertMult;
  float m_headRotVertOffset;
  float m_headRotVertOnHorz;
  float m_headRotTiltOnHorz;
  float m_headNodAnim;
  float m_headShakeAnim;
  float m_shakeNodPeriod;
  float m_neckFwdBack;
  float m_spineGoalWeight;
  float m_spineRotHorzMult;
  float m_spineRotVertMult;
  float m_conserve;
  float m_smoothness;
  float m_LCorrugatorHorz;
  float m_RCorrugatorHorz;
  float m_LFrontalisHorz;
  float m_RFrontalisHorz;
  float m_LCorrugatorVert;
  float m_RCorrugatorVert;
  float m_LFrontalisVert;
  float m_RFrontalisVert;
  float m_LMouth0300Vert;
  float m_RMouth0900Vert;
  float m_LMouth0300Horz;
  float m_RMouth0900Horz;
};
static_assert(sizeof(AttitudeMayaData) == 56 * sizeof(float));

// The preset of a type; any type outside the table gives the default.
const AttitudeMayaData* GetAttitudePreset(AttitudeType type);

// Brow offsets by distance from the viewer: subtler close up.
float GetDistAttenuation(float distance);

class Attitude {
 public:
  static constexpr float MAX_VERT_MOD_ANGLE_RADIANS = 0.43633232f;
  static constexpr float MAX_TILT_MOD_ANGLE_RADIANS = 0.20943952f;
  static constexpr float kMayaSlow = 0.3f;
  static constexpr float kMayaFast = 0.9f;
  static constexpr float kHeadPivotPoint[4] = {0.0f, 0.0175f, 0.0f, 1.0f};

  Attitude();
  Attitude(const Attitude&) = delete;
  Attitude& operator=(const Attitude&) = delete;

  // Puts the type's preset into `slot` (the current one when null) and
  // starts a blend from the current preset; with `queue` while a blend
  // runs, the preset waits on deck instead (a later request replaces it).
  void SetAttitude(AttitudeType type, const AttitudeMayaData** slot, bool queue);

  // Once per frame, in this order. The face only with bHighFidelity.
  void SetInputs(Sentient* sentient);
  void Update(float frameTime, bool bHighFidelity);
  void ApplyToSentient(Sentient* sentient, bool bHighFidelity);
  // The composition onto a modifier record, which ApplyToSentient uses.
  void ApplyToBoneMods(BoneMods& mods, bool bHighFidelity);

  void SetHeadAngles(float angle, float pitch) { m_headRelAngle = angle, m_headRelPitch = pitch; }
  void SetTorsoAngles(float angle, float pitch) { m_torsoRelAngle = angle, m_torsoRelPitch = pitch; }
  void SetEyeAngles(float angle, float pitch) { m_eyeRelAngle = angle, m_eyeRelPitch = pitch; }

  // Head tracking's multipliers, blended with the eased weight.
  float GetHeadHorMultMod() const;
  float GetHeadVerMultMod() const;
  float GetTorsoHorMultMod() const;
  float GetTorsoVerMultMod() const;
  // 0.2 to 6.0 from the current preset's goal weights.
  float GetMaxAccelHead() const;
  float GetMaxAccelTorso() const;

  // Starts a blink unless one runs; the blink's progress.
  float ForceBlink();
  // The ease-out of the linear blend progress.
  float GetAttitudeBlendValue() const;

  const AttitudeMayaData* m_pAttitudeMayaData = nullptr;
  const AttitudeMayaData* m_pAttitudeMayaDataPrevious = nullptr;
  const AttitudeMayaData* m_pAttitudeMayaDataOnDeck = nullptr;
  float m_timeElapsedSinceLastSetAttitude = 0.0f;  // seconds
  float m_timeElapsedSinceLastBlink = 0.0f;        // blink-clock units; negative while waiting
  float m_headRelAngle = 0.0f, m_headRelPitch = 0.0f;
  float m_torsoRelAngle = 0.0f, m_torsoRelPitch = 0.0f;
  float m_eyeRelAngle = 0.0f, m_eyeRelPitch = 0.0f;
  float m_lFrontalisTilt = 0.0f, m_rFrontalisTilt = 0.0f;
  float m_blendValue = 1.0f;
  float m_distToTarget = 10.0f;  // metres from the viewer
  std::uint32_t m_reportId = 0;  // the owner's id in the gaze log
  BoneMod_Transform m_Head, m_Torso, m_RightEye, m_LeftEye, m_UprRightEyeLid, m_UprLeftEyeLid,
      m_LwrRightEyeLid, m_LwrLeftEyeLid, m_RightFrontalis, m_LeftFrontalis, m_RightCorrugator,
      m_LeftCorrugator, m_RightMouth, m_LeftMouth;

 private:
  // The blink's opening (0 to 1), drawing the next wait once a blink is over.
  float Blink(const AttitudeMayaData& data);
  void CalculateAttitudeEye(const AttitudeMayaData& data, BoneMod_Transform& upper, BoneMod_Transform& lower);
  void CalculateAttitudeBrows(const AttitudeMayaData& data, float eyeVert, float eyeHorz);
  void CalculateAttitudeMouth(const AttitudeMayaData& data);
};

}  // namespace TULM::Modules
