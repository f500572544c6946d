// The procedural attitude: its presets, blends and queue, the blink clock,
// the head's limits and attenuation, the face offsets and their
// composition onto the bone modifiers.
#include "modules/sentient/attitude.h"

#include <gtest/gtest.h>

#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/rand_float.h"
#include "modules/sentient/gaze_log.h"
#include "modules/sentient/sentient_bone_mods.h"
#include "support/channel_reports.h"

namespace {

using namespace TULM::Modules;

constexpr float kDt = 1.0f / 30.0f;

// Runs the attitude for `seconds` in whole frames.
void RunFor(Attitude& a, float seconds, bool face = false) {
  for (float t = 0.0f; t < seconds - 1e-6f; t += kDt) a.Update(kDt, face);
}

TEST(AttitudePresets, SharedValuesHoldInEveryPresetAndOutsideTypesGiveTheDefault) {
  const AttitudeMayaData* def = GetAttitudePreset(e_AttitudeType_Neutral);
  for (int t = 0; t < e_AttitudeType_NumAttitudes; ++t) {
    const AttitudeMayaData& p = *GetAttitudePreset(static_cast<AttitudeType>(t));
    EXPECT_EQ(0.0f, p.m_blinkOnSweep) << t;
    EXPECT_EQ(20.0f, p.m_eyeRotHorzLimit) << t;
    EXPECT_EQ(-0.2f, p.m_lidHorzMult) << t;
    EXPECT_EQ(-15.0f, p.m_uprLidLimit) << t;
    EXPECT_EQ(0.004f, p.m_browEndMove) << t;
    EXPECT_EQ(2.0f, p.m_shakeNodAmplitude) << t;
    EXPECT_EQ(-0.0002f, p.m_lidRotAmplitude) << t;
    EXPECT_EQ(0.0f, p.m_LFrontalisHorz) << t;
    EXPECT_EQ(0.0f, p.m_RFrontalisHorz) << t;
    if (t != e_AttitudeType_Nervous) {
      EXPECT_EQ(20.0f, p.m_blinkSpread) << t;
      EXPECT_EQ(0.005f, p.m_browsVertMult) << t;
    }
    // Every preset blinks, nods on a period and turns its head forward.
    EXPECT_GT(p.m_blinkPeriod, 0.0f) << t;
    EXPECT_GT(p.m_blinkFrequency, p.m_blinkPeriod) << t;
    EXPECT_GT(p.m_shakeNodPeriod, 0.0f) << t;
  }
  EXPECT_EQ(def, GetAttitudePreset(e_AttitudeType_None));
  EXPECT_EQ(def, GetAttitudePreset(e_AttitudeType_NumAttitudes));
  EXPECT_EQ(-10.0f, GetAttitudePreset(e_AttitudeType_Fear)->m_uprLidVert);
  EXPECT_EQ(30.5f, GetAttitudePreset(e_AttitudeType_Nervous)->m_blinkFrequency);
  EXPECT_EQ(-0.3f, GetAttitudePreset(e_AttitudeType_Angry)->m_LMouth0300Vert);
  const float vertOffsets[] = {-12.0f, -10.0f, 0.0f, 10.0f, 20.0f};
  for (int i = 0; i < 5; ++i) {
    const AttitudeMayaData& lw = *GetAttitudePreset(static_cast<AttitudeType>(e_AttitudeType_LW_Neutral_Reputationn2 + i));
    EXPECT_EQ(vertOffsets[i], lw.m_headRotVertOffset) << i;
    EXPECT_EQ(i == 0 ? 0.75f : i == 1 ? 0.5f : 0.0f, lw.m_headRotTiltOnHorz) << i;
    EXPECT_EQ(i == 4 ? 0.85f : 0.65f, lw.m_headRotHorzMult) << i;
    EXPECT_EQ(def->m_blinkPeriod, lw.m_blinkPeriod) << i;
  }
}

TEST(AttitudeBlend, ScalarAndRecordBlendsClampOutsideZeroToOne) {
  EXPECT_EQ(2.0f, AttitudeMayaData::linearBlend(2.0f, 6.0f, -0.1f));
  EXPECT_EQ(6.0f, AttitudeMayaData::linearBlend(2.0f, 6.0f, 1.5f));
  EXPECT_FLOAT_EQ(3.0f, AttitudeMayaData::linearBlend(2.0f, 6.0f, 0.25f));
  AttitudeMayaData out;
  const AttitudeMayaData* a = GetAttitudePreset(e_AttitudeType_Neutral);
  const AttitudeMayaData* b = GetAttitudePreset(e_AttitudeType_Nervous);
  out.linearBlend(a, b, 0.5f);
  EXPECT_FLOAT_EQ(20.25f, out.m_blinkSpread);                 // the first field
  EXPECT_FLOAT_EQ(-0.1f, out.m_RMouth0900Horz);               // the last
  EXPECT_FLOAT_EQ(0.5f * (0.65f + 0.3f), out.m_headRotHorzMult);
}

TEST(AttitudeBlend, ANewAttitudeSettlesAfterADefaultToDefaultBlend) {
  Attitude a;
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Neutral), a.m_pAttitudeMayaData);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Neutral), a.m_pAttitudeMayaDataPrevious);
  EXPECT_EQ(nullptr, a.m_pAttitudeMayaDataOnDeck);
  EXPECT_EQ(0.0f, a.m_blendValue);
  EXPECT_EQ(10.0f, a.m_distToTarget);
  RunFor(a, 0.7f);
  EXPECT_LT(a.m_blendValue, 1.0f);
  RunFor(a, 0.1f);
  EXPECT_EQ(1.0f, a.m_blendValue);
  // The eased weight at linear progress 0.5.
  a.m_blendValue = 0.5f;
  EXPECT_FLOAT_EQ(0.75f, a.GetAttitudeBlendValue());
}

TEST(AttitudeBlend, QueuedRequestsWaitOnDeckAndTheLaterOnePlays) {
  Attitude a;
  RunFor(a, 1.0f);
  a.SetAttitude(e_AttitudeType_Fear, nullptr, true);  // settled: starts at once
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Fear), a.m_pAttitudeMayaData);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Neutral), a.m_pAttitudeMayaDataPrevious);
  EXPECT_EQ(0.0f, a.m_blendValue);
  a.SetAttitude(e_AttitudeType_Angry, nullptr, true);
  a.SetAttitude(e_AttitudeType_Nervous, nullptr, true);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Nervous), a.m_pAttitudeMayaDataOnDeck);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Fear), a.m_pAttitudeMayaData);
  // Half way the head multiplier is between the two presets by the eased weight.
  RunFor(a, 0.375f);
  const float w = a.GetAttitudeBlendValue();
  EXPECT_NEAR(0.65f + (0.8f - 0.65f) * w, a.GetHeadHorMultMod(), 1e-6f);
  RunFor(a, 0.4f);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Fear), a.m_pAttitudeMayaDataPrevious);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Nervous), a.m_pAttitudeMayaData);
  EXPECT_EQ(nullptr, a.m_pAttitudeMayaDataOnDeck);
  EXPECT_LT(a.m_blendValue, 0.1f);
  // An unqueued request during a blend restarts it from the current preset.
  a.SetAttitude(e_AttitudeType_Delight, nullptr, false);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Nervous), a.m_pAttitudeMayaDataPrevious);
  EXPECT_EQ(GetAttitudePreset(e_AttitudeType_Delight), a.m_pAttitudeMayaData);
}

// The gaze log's lines for a blend started, a preset on deck and its blend,
// a blink on the clock and a forced one (not twice for one blink).
TEST(AttitudeBlend, TheGazeLogFollowsBlendsAndBlinks) {
  qmtest::ChannelReports gaze(GazeLog::ReportChannel());
  GazeLog::Enable(true);
  Attitude a;
  a.m_reportId = 0x42;
  RunFor(a, 1.0f);
  a.SetAttitude(e_AttitudeType_Fear, nullptr, true);
  a.SetAttitude(e_AttitudeType_Nervous, nullptr, true);
  RunFor(a, 0.8f);
  a.m_timeElapsedSinceLastBlink = -0.5f;  // waiting for the next blink
  a.Update(kDt, false);
  a.m_timeElapsedSinceLastBlink = -0.5f;
  a.ForceBlink();
  a.ForceBlink();  // the other eye, the same blink
  GazeLog::Enable(false);
  a.SetAttitude(e_AttitudeType_Angry, nullptr, false);
  EXPECT_EQ(
      "Gaze 00000042: attitude blends from Neutral to Fear\n"
      "Gaze 00000042: attitude Nervous on deck\n"
      "Gaze 00000042: attitude blends from Fear to Nervous\n"
      "Gaze 00000042: blinks\n"
      "Gaze 00000042: blinks on an eye jump\n",
      gaze.text);
}

TEST(AttitudeHead, MaximumAccelerationsFollowTheCurrentGoalWeights) {
  struct Case {
    AttitudeType type;
    float head, torso;
  };
  const Case cases[] = {
      {e_AttitudeType_Fear, 6.0f, 0.2f + 5.8f * 0.4f / 0.6f},     // 0.9 and 0.7
      {e_AttitudeType_Nervous, 0.2f + 5.8f * 0.4f / 0.6f, 0.2f},  // 0.7 and kMayaSlow
  };
  for (const Case& c : cases) {
    Attitude a;
    a.SetAttitude(c.type, nullptr, false);
    EXPECT_NEAR(c.head, a.GetMaxAccelHead(), 1e-5f) << c.type;
    EXPECT_NEAR(c.torso, a.GetMaxAccelTorso(), 1e-5f) << c.type;
  }
}

// The yaw, pitch and roll the head's quaternion was built from.
void HeadAngles(const Attitude& a, float& yaw, float& pitch, float& roll) {
  Quat_ExtractEulerAngles(a.m_Head.rotation, &yaw, &pitch, &roll);
}

TEST(AttitudeHead, VerticalAndTiltAreLimitedAndTheTiltAttenuatedCloseUp) {
  struct Case {
    AttitudeType type;
    float headAngle, dist;
    float pitch, roll;
  };
  // Presets without nod or shake: vertical = offset + on-horizontal x |h x
  // horizontal multiplier|, tilt = attenuation x h x tilt-on-horizontal.
  const float deg = 0.017453292f;
  const Case cases[] = {
      // Default: tilt 0, vertical 0.1 x |0.65 h|.
      {e_AttitudeType_Neutral, 0.5f, 10.0f, 0.1f * 0.65f * 0.5f, 0.0f},
      // LW -2: tilt 0.75 h, limited to 12 degrees; vertical limited to -25? -12 + 0.1 x 0.65 x 1.2.
      {e_AttitudeType_LW_Neutral_Reputationn2, 1.2f, 10.0f, -12.0f * deg + 0.1f * 0.65f * 1.2f, 12.0f * deg},
      // LW -1 at 2.5 m: tilt 0.5 x 0.2 x 0.625.
      {e_AttitudeType_LW_Neutral_Reputationn1, 0.2f, 2.5f, -10.0f * deg + 0.1f * 0.65f * 0.2f,
       0.625f * 0.2f * 0.5f},
      // LW +2 turned far: 20 deg + 0.1 x |0.85 x 2.0| is above 25 degrees.
      {e_AttitudeType_LW_Neutral_Reputation2, 2.0f, 5.0f, 25.0f * deg, 0.0f},
  };
  for (const Case& c : cases) {
    Attitude a;
    a.SetAttitude(c.type, nullptr, false);
    a.SetAttitude(c.type, &a.m_pAttitudeMayaDataPrevious, false);
    a.m_blendValue = 1.0f;
    a.m_distToTarget = c.dist;
    a.SetHeadAngles(c.headAngle, 0.3f);
    a.Update(0.0f, false);
    float yaw, pitch, roll;
    HeadAngles(a, yaw, pitch, roll);
    EXPECT_NEAR(0.0f, yaw, 1e-5f) << c.type;
    EXPECT_NEAR(c.pitch, pitch, 1e-5f) << c.type;
    EXPECT_NEAR(c.roll, roll, 1e-5f) << c.type;
  }
}

TEST(AttitudeHead, NervousHeadNodsAndShakesOnTheBlinkClock) {
  Attitude a;
  a.SetAttitude(e_AttitudeType_Nervous, nullptr, false);
  a.m_blendValue = 1.0f;
  a.m_timeElapsedSinceLastBlink = 5.0f + 9.0f / 4.0f;  // the nod's crest
  a.Update(0.0f, false);
  const float amplitude = 1.8f * 2.0f * 0.017453292f;
  const float shake = amplitude * std::sin(2.0f * 3.14159265f * (7.25f - 10.0f) / 9.0f) * 0.075f;
  float yaw, pitch, roll;
  HeadAngles(a, yaw, pitch, roll);
  EXPECT_NEAR(shake, yaw, 1e-5f);
  EXPECT_NEAR(amplitude * 0.075f + 5.0f * 0.017453292f + 0.45f * std::fabs(shake), pitch, 1e-5f);
}

TEST(AttitudeFace, BrowsAttenuateByDistanceAndRaiseOnTheSideOfTheLook) {
  EXPECT_FLOAT_EQ(1.0f, GetDistAttenuation(2.5f));
  EXPECT_FLOAT_EQ(1.2f, GetDistAttenuation(5.0f));
  EXPECT_FLOAT_EQ(0.8f, GetDistAttenuation(0.0f));
  struct Case {
    float dist, eyeAngle;
  };
  const Case cases[] = {{2.5f, 0.0f}, {5.0f, 0.0f}, {10.0f, 0.3f}, {10.0f, -0.3f}};
  for (const Case& c : cases) {
    Attitude a;
    a.SetAttitude(e_AttitudeType_Fear, nullptr, false);
    a.m_blendValue = 1.0f;
    a.m_distToTarget = c.dist;
    a.SetEyeAngles(c.eyeAngle, 0.0f);
    a.Update(0.0f, true);
    const float d = GetDistAttenuation(c.dist);
    const float v = 1.8f * 0.005f;
    const float raise = 0.75f * 0.012f * std::fabs(c.eyeAngle);
    EXPECT_NEAR(d * v * 1.6f, a.m_LeftCorrugator.translation[1], 1e-6f) << c.dist;
    EXPECT_NEAR(d * (v * -0.4f + (c.eyeAngle >= 0.0f ? raise : 0.0f)), a.m_LeftFrontalis.translation[1], 1e-6f);
    EXPECT_NEAR(d * (v * -0.4f + (c.eyeAngle < 0.0f ? raise : 0.0f)), a.m_RightFrontalis.translation[1], 1e-6f);
    // The mouth is not attenuated.
    EXPECT_NEAR(-v * 0.5f, a.m_LeftMouth.translation[1], 1e-7f);
    EXPECT_NEAR(-1.8f * 0.005f * -0.3f, a.m_LeftMouth.translation[0], 1e-7f);
  }
}

TEST(AttitudeFace, TheUpperLidClosesOnceABlinkAndWaitsARandomPause) {
  Attitude a;
  a.m_blendValue = 1.0f;
  RandTablePos = 0;
  // Default: a blink takes 8 clock units (0.4 s); at its middle the lid is
  // lowest.
  a.m_timeElapsedSinceLastBlink = 4.0f;
  a.Update(0.0f, true);
  const float amp = 1.8f * -0.0002f;
  // A level look: no push and no lower lid; top = spread - 2 x uprLidVert.
  const float top = 20.0f - 2.0f * -2.0f;
  EXPECT_NEAR(amp * (top + 2.0f * -2.0f), a.m_UprRightEyeLid.translation[1], 1e-7f);
  EXPECT_NEAR(amp * (top + 2.0f * -2.0f), a.m_UprLeftEyeLid.translation[1], 1e-7f);
  EXPECT_EQ(0.0f, a.m_LwrRightEyeLid.translation[1]);
  // Past the blink frequency the clock waits a random pause of up to 1.5 s.
  a.m_timeElapsedSinceLastBlink = 31.0f;
  a.Update(0.0f, true);
  EXPECT_LE(a.m_timeElapsedSinceLastBlink, 0.0f);
  EXPECT_GE(a.m_timeElapsedSinceLastBlink, -30.0f);
  // Forcing a blink during a wait starts it; during a blink it runs on.
  EXPECT_EQ(0.0f, a.ForceBlink());
  a.m_timeElapsedSinceLastBlink = 2.0f;
  EXPECT_FLOAT_EQ(0.25f, a.ForceBlink());
}

TEST(AttitudeFace, WithoutTheProceduralFaceTheLidsAreLeftAndTheClockOnlyCounts) {
  Attitude a;
  a.m_timeElapsedSinceLastBlink = 40.0f;
  a.Update(0.5f, false);
  EXPECT_FLOAT_EQ(50.0f, a.m_timeElapsedSinceLastBlink);
  EXPECT_EQ(0.0f, a.m_UprRightEyeLid.translation[1]);
}

TEST(AttitudeApply, TheHeadTurnsAboutItsPivotAndTheFaceAddsOnlyWithHighFidelity) {
  for (bool face : {false, true}) {
    Attitude a;
    a.SetAttitude(e_AttitudeType_Delight, nullptr, false);
    a.m_blendValue = 1.0f;
    a.Update(0.0f, true);
    ASSERT_NE(0.0f, a.m_RightMouth.translation[1]);
    BoneMods mods;
    mods.SetIdentity();
    mods.m_rMouthMod.translation[1] = 0.5f;
    a.ApplyToBoneMods(mods, face);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(a.m_Head.rotation[i], mods.m_neckMod.rotation[i]);
    // A raised head (pitch about x) moves the pivot's offset in z.
    float rotated[4];
    Quat_RotateVector4(a.m_Head.rotation, Attitude::kHeadPivotPoint, rotated);
    EXPECT_NEAR(-rotated[2], mods.m_neckMod.translation[2], 1e-7f);
    EXPECT_NE(0.0f, mods.m_neckMod.translation[2]);
    EXPECT_FLOAT_EQ(0.5f + (face ? a.m_RightMouth.translation[1] : 0.0f), mods.m_rMouthMod.translation[1]);
    EXPECT_TRUE(Quat_IsIdentity(mods.m_lumbarMod.rotation));
  }
}

}  // namespace
