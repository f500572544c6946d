#pragma once
// The sentient's procedural bone modifiers: the spine benders (a short back
// bend, a bend towards the target), the jaw flapper that moves the mouth
// while the character speaks, and the record of the sixteen modifiers the
// animation library composes into the skeleton. The records do their own
// arithmetic; the sentient feeds them its bones and target.
#include <cstdint>

#include "animation/chr_cntl.h"
#include "engine/core/vector.h"

namespace TULM::Modules {

inline constexpr float kBonePi = 3.14159265f;

// The modifier that changes nothing: identity rotation, zero translation
// and a zero scale offset.
void BoneModIdentify(BoneMod_Transform* mod);
// A NaN becomes 0.0.
void fixNan(float& value);

struct BackBenderInfo {
  // Starts a bend towards `heading` (radians) reaching `maxAngle` within
  // `maxTime` seconds.
  void Start(float heading, float maxAngle, float maxTime);
  // Advances the bend; false once it has run its time (the quaternions are
  // then identity and the thoracic modifier is to be switched off).
  bool Update(float frameTime);

  float m_timePassed = 10.0f;
  float m_maxAngle = kBonePi / 4.0f;
  float m_maxTime = 0.0f;
  float m_deltaHeading = 0.0f;
  float m_lumbarHeading = 0.0f;
  float m_lumbarQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_thoracicQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_neckQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

// One follower of head tracking: the bend it adds on one part, per axis
// (radians, radians per second).
struct HeadTrackAngleInfo {
  float m_curHorBendAngle = 0.0f;
  float m_curHorBendVel = 0.0f;
  float m_curVerBendAngle = 0.0f;
  float m_curVerBendVel = 0.0f;
};

// Head and eye tracking's part of the modifiers: its flag words (a flag
// counts only when also set in the mask), the point looked at, the
// followers and the rotations it gives the spine, neck and eyes.
struct HeadTrackInfo {
  static constexpr std::uint32_t kActive = 0x1;
  static constexpr std::uint32_t kLookInCameraDirection = 0x2;
  static constexpr std::uint32_t kFadingOut = 0x4;
  static constexpr std::uint32_t kBodyTilted = 0x8;
  static constexpr std::uint32_t kProceduralFace = 0x10;
  static constexpr std::uint32_t kTorsoLocked = 0x20;
  static constexpr std::uint32_t kHeadLocked = 0x40;
  static constexpr std::uint32_t kFollowInterestPoints = 0x80;
  static constexpr std::uint32_t kSuspended = 0x100;
  // What a reset keeps.
  static constexpr std::uint32_t kKeptByReset = kTorsoLocked | kHeadLocked | kFollowInterestPoints | kSuspended;
  bool IsEffective(std::uint32_t flag) const { return (m_flags & m_flags_mask & flag) != 0; }

  std::uint32_t m_flags = 0;
  std::uint32_t m_flags_mask = 0xFFFFFFFF;
  float m_attenuationTimer = 0.0f;  // seconds since fading out began
  ZwV3d m_lookAt{0.0f, 0.0f, 0.0f};
  HeadTrackAngleInfo m_head, m_torso, m_lEye, m_rEye;
  float m_rEyeQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_lEyeQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_neckQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_lumbarQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  // A fearful character's look-at weights are flattened.
  std::uint8_t m_bWashOutWeightingsWhenFearful = 1;
  // 0 after a reset, then 1 (far) to 3 (close, with the procedural face).
  std::uint8_t m_lodLevel = 0;
};

struct TargetBendInfo {
  // The horizontal angle that makes the next update take its target at once.
  static constexpr float kReset = 4.0f * kBonePi;
  static constexpr float kMaxVertical = kBonePi / 6.0f;
  static constexpr float kMaxHorizontal = kBonePi / 4.0f;
  // One frame: `hasTarget` false drops both angles to 0.0 at once; else
  // the angles move towards those of `dirToTarget` (from the lumbar) at
  // pi/2 per second, the horizontal relative to `referenceHeading`.
  void Update(float frameTime, bool hasTarget, const float dirToTarget[3], float referenceHeading,
              float lumbarHeading);

  int m_activeVert = 0;
  int m_activeHor = 0;
  float m_curVertBendAngle = 0.0f;
  float m_curHorBendAngle = 0.0f;
  float m_lumbarQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};

enum JawFlapType : std::int32_t {
  e_jawFlapType_Pause = 0,
  e_jawFlapType_Scream = 1,
  e_jawFlapType_ShortSyllable = 2,
  e_jawFlapType_LongSyllable = 3,
  e_jawFlapType_Word = 4,
  e_jawFlapType_Sentence = 5,
  e_jawFlapType_EndWord = 6,
  e_jawFlapType_EndSentence = 7,
};

struct JawFlapInfo {
  // One frame of the jaw: a half sine wave per segment.
  void Update(float frameTime);
  // The next segment after the current type, drawing the game's random
  // numbers; moves the type on.
  void GetJawFlapParameters(float& period, float& amplitude);

  JawFlapType m_jawFlapType = e_jawFlapType_Sentence;
  std::uint8_t m_numSyllables = 0;
  std::uint8_t m_numWords = 0;
  int m_jawFlapEnabled = 0;
  float m_mandibleQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float m_period = 0.0f;     // seconds
  float m_amplitude = 0.0f;  // degrees
  float m_jawTimer = 0.0f;   // seconds
};

struct BoneMods {
  static constexpr int kNumModifiers = 16;
  // Every quaternion identity, every translation zero.
  void SetIdentity();
  // The modifiers in registration order: lumbar, thoracic, neck, right and
  // left eye, then the face (left before right as registered), the jaw.
  BoneMod_Transform* Modifier(int i);
  // The face modifiers switched with the procedural face: eyes, eyelids,
  // brows and mouth corners.
  static constexpr int kNumFaceModifiers = 12;
  BoneMod_Transform* FaceModifier(int i);
  // Composes the spine, neck, eye and jaw rotations of the records.
  void Finalize();
  // NaN in the head-tracking angles and quaternions, the target bend and
  // the lumbar and neck modifiers becomes 0.0.
  void FixNans();

  BackBenderInfo m_bbInfo;
  HeadTrackInfo m_htInfo;
  TargetBendInfo m_tbInfo;
  JawFlapInfo m_jfInfo;
  BoneMod_Transform m_lumbarMod{}, m_thoracicMod{}, m_neckMod{};
  BoneMod_Transform m_rEyeMod{}, m_lEyeMod{};
  BoneMod_Transform m_rUprEyelidMod{}, m_lUprEyelidMod{}, m_rLwrEyelidMod{}, m_lLwrEyelidMod{};
  BoneMod_Transform m_rFrontalisMod{}, m_lFrontalisMod{}, m_rCorrugatorMod{}, m_lCorrugatorMod{};
  BoneMod_Transform m_rMouthMod{}, m_lMouthMod{};
  BoneMod_Transform m_mandibleMod{};
};

}  // namespace TULM::Modules
