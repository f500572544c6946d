// The sentient's bone-modifier records: the back bend's rise and return, the
// jaw's syllables and pauses, the target bend's speed, limits and reset,
// and the composition of the spine, neck and jaw rotations.
#include "modules/sentient/sentient_bone_mods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "foundation/math/quaternion.h"
#include "foundation/rand_float.h"

namespace {

using namespace TULM::Modules;

constexpr float kPi = 3.14159265f;

// The rotation angle of a unit quaternion.
float AngleOf(const float* q) { return 2.0f * std::atan2(std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]), q[3]); }

TEST(BackBender, RisesOverThirtyPercentOfItsTimeAndReturnsSlowly) {
  struct Case {
    float at;
    float bendFraction;  // of m_maxAngle
    bool running;
  };
  const Case cases[] = {{0.3f, 1.0f, true}, {0.65f, 0.25f, true}, {0.15f, 0.25f, true}, {1.0f, 0.0f, false}};
  for (const Case& c : cases) {
    BackBenderInfo bb;
    bb.Start(0.0f, 0.8f, 1.0f);
    EXPECT_EQ(bb.Update(c.at), c.running) << c.at;
    // The lumbar takes half the bend, thoracic and neck a quarter each.
    EXPECT_NEAR(AngleOf(bb.m_lumbarQuat), 0.5f * c.bendFraction * 0.8f, 1e-4f) << c.at;
    EXPECT_NEAR(AngleOf(bb.m_thoracicQuat), 0.25f * c.bendFraction * 0.8f, 1e-4f) << c.at;
    EXPECT_NEAR(AngleOf(bb.m_neckQuat), 0.25f * c.bendFraction * 0.8f, 1e-4f) << c.at;
  }
}

TEST(BackBender, BendsAboutTheAxisAcrossTheHeadingRelativeToTheLumbar) {
  BackBenderInfo bb;
  bb.m_lumbarHeading = 0.25f;
  bb.Start(0.25f + kPi / 2.0f, 0.8f, 1.0f);
  EXPECT_FLOAT_EQ(bb.m_deltaHeading, kPi / 2.0f);
  bb.Update(0.3f);
  // A quarter turn of heading turns the pitch axis from x to -z.
  EXPECT_NEAR(bb.m_lumbarQuat[0], 0.0f, 1e-5f);
  EXPECT_NEAR(std::fabs(bb.m_lumbarQuat[2]), std::sin(0.2f), 1e-5f);
}

// The jaw's angle each frame while it runs its segments.
std::vector<float> RunJaw(JawFlapInfo& jaw, float seconds, float dt) {
  std::vector<float> angles;
  for (float t = 0.0f; t < seconds; t += dt) {
    jaw.Update(dt);
    angles.push_back(AngleOf(jaw.m_mandibleQuat));
  }
  return angles;
}

TEST(JawFlap, AWordOfThreeSyllablesOpensThreeTimesThenHoldsClosedForAQuarterSecond) {
  RandTablePos = 17;
  JawFlapInfo jaw;
  jaw.m_jawFlapType = e_jawFlapType_ShortSyllable;
  jaw.m_numSyllables = 3;
  jaw.m_numWords = 2;
  const float dt = 1.0f / 240.0f;
  // Three syllables take at most 3 x 0.7 s.
  int openings = 0;
  bool open = false;
  float syllableTime = 0.0f;
  while (jaw.m_jawFlapType != e_jawFlapType_Word && syllableTime < 5.0f) {
    jaw.Update(dt);
    syllableTime += dt;
    const bool nowOpen = AngleOf(jaw.m_mandibleQuat) > 1e-4f;
    if (nowOpen && !open) ++openings;
    open = nowOpen;
  }
  EXPECT_EQ(openings, 3);
  // The end of the word: 0.25 s closed, then the next word.
  EXPECT_EQ(jaw.m_numWords, 1);
  EXPECT_FLOAT_EQ(jaw.m_period, 0.25f);
  EXPECT_FLOAT_EQ(jaw.m_amplitude, 0.0f);
  for (float t = dt; t < 0.25f - dt; t += dt) {
    jaw.Update(dt);
    EXPECT_NEAR(AngleOf(jaw.m_mandibleQuat), 0.0f, 1e-6f) << t;
  }
}

TEST(JawFlap, SegmentsByType) {
  struct Case {
    JawFlapType type;
    std::uint8_t words;
    JawFlapType next;
    float period, amplitude;
  };
  const Case cases[] = {
      {e_jawFlapType_EndWord, 1, e_jawFlapType_EndSentence, 0.25f, 0.0f},
      {e_jawFlapType_EndWord, 3, e_jawFlapType_Word, 0.25f, 0.0f},
      {e_jawFlapType_EndSentence, 0, e_jawFlapType_Sentence, 0.4f, 0.0f},
      {e_jawFlapType_Pause, 0, e_jawFlapType_Sentence, 0.4f, 0.0f},
      {e_jawFlapType_Scream, 0, e_jawFlapType_Scream, 2.0f, 7.0f},
      {static_cast<JawFlapType>(42), 0, static_cast<JawFlapType>(42), 2.0f, 7.0f},
  };
  for (const Case& c : cases) {
    JawFlapInfo jaw;
    jaw.m_jawFlapType = c.type;
    jaw.m_numWords = c.words;
    float period = -1.0f, amplitude = -1.0f;
    jaw.GetJawFlapParameters(period, amplitude);
    EXPECT_EQ(jaw.m_jawFlapType, c.next) << c.type;
    EXPECT_FLOAT_EQ(period, c.period) << c.type;
    EXPECT_FLOAT_EQ(amplitude, c.amplitude) << c.type;
  }
  // A sentence picks 3 to 8 words, a word 1 to 4 syllables, whatever the
  // random numbers.
  for (std::uint32_t pos = 0; pos < 1024; pos += 7) {
    RandTablePos = pos;
    JawFlapInfo jaw;
    float period = 0.0f, amplitude = 0.0f;
    jaw.GetJawFlapParameters(period, amplitude);
    EXPECT_EQ(jaw.m_jawFlapType, e_jawFlapType_Word);
    EXPECT_GE(jaw.m_numWords, 3);
    EXPECT_LE(jaw.m_numWords, 8);
    jaw.GetJawFlapParameters(period, amplitude);
    EXPECT_GE(jaw.m_numSyllables, 1);
    EXPECT_LE(jaw.m_numSyllables, 4);
    EXPECT_TRUE(jaw.m_jawFlapType == e_jawFlapType_ShortSyllable || jaw.m_jawFlapType == e_jawFlapType_LongSyllable);
    EXPECT_EQ(period, 0.0f);
  }
}

TEST(JawFlap, ASentenceRunsWordsAndEndsWithAPause) {
  RandTablePos = 400;
  JawFlapInfo jaw;
  const std::vector<float> angles = RunJaw(jaw, 30.0f, 1.0f / 60.0f);
  float largest = 0.0f;
  for (float a : angles) largest = std::max(largest, a);
  // Amplitudes lie within 4.5 to 9.5 degrees.
  EXPECT_GT(largest, 4.0f * 0.017453292f);
  EXPECT_LT(largest, 9.6f * 0.017453292f);
}

TEST(TargetBend, MovesAtAQuarterTurnPerSecondWithinItsLimits) {
  struct Case {
    float dir[3];
    float vert, hor;  // after a long while
  };
  const Case cases[] = {
      {{0.0f, 10.0f, 1.0f}, -kPi / 6.0f, 0.0f},     // far above: looks up no more than pi/6
      {{0.0f, -10.0f, 1.0f}, kPi / 6.0f, 0.0f},     // far below
      {{10.0f, 0.0f, 0.1f}, 0.0f, kPi / 4.0f},      // far to one side
      {{-10.0f, 0.0f, -0.1f}, 0.0f, -kPi / 4.0f},   // behind on the other side
      {{0.1f, 0.05f, 1.0f}, -0.0496f, 0.0997f},     // within the limits: the target itself
  };
  for (const Case& c : cases) {
    TargetBendInfo tb;
    tb.m_activeVert = tb.m_activeHor = 1;
    const float dt = 0.1f;
    tb.Update(dt, true, c.dir, 0.0f, 0.0f);
    EXPECT_LE(std::fabs(tb.m_curVertBendAngle), kPi / 2.0f * dt + 1e-6f);
    EXPECT_LE(std::fabs(tb.m_curHorBendAngle), kPi / 2.0f * dt + 1e-6f);
    for (int i = 0; i < 40; ++i) tb.Update(dt, true, c.dir, 0.0f, 0.0f);
    EXPECT_NEAR(tb.m_curVertBendAngle, c.vert, 1e-3f);
    EXPECT_NEAR(tb.m_curHorBendAngle, c.hor, 1e-3f);
  }
}

TEST(TargetBend, AResetJumpsToTheTargetAndInactiveOrLostTargetsReturn) {
  const float dir[3] = {std::sin(0.5f), 0.0f, std::cos(0.5f)};
  TargetBendInfo tb;
  tb.m_activeHor = 1;
  tb.m_curHorBendAngle = TargetBendInfo::kReset;
  tb.Update(0.01f, true, dir, 0.2f, 0.0f);
  EXPECT_NEAR(tb.m_curHorBendAngle, 0.3f, 1e-5f);
  EXPECT_NEAR(AngleOf(tb.m_lumbarQuat), 0.3f, 1e-5f);
  // Inactive: back towards 0 at the same speed.
  tb.m_activeHor = 0;
  tb.Update(0.1f, true, dir, 0.2f, 0.0f);
  EXPECT_NEAR(tb.m_curHorBendAngle, 0.3f - kPi / 20.0f, 1e-5f);
  // No target: 0 at once.
  tb.Update(0.01f, false, dir, 0.2f, 0.0f);
  EXPECT_EQ(tb.m_curHorBendAngle, 0.0f);
  EXPECT_NEAR(AngleOf(tb.m_lumbarQuat), 0.0f, 1e-6f);
  // The target across the back turns the short way round.
  const float behind[3] = {std::sin(3.0f), 0.0f, std::cos(3.0f)};
  TargetBendInfo wrap;
  wrap.m_activeHor = 1;
  wrap.Update(0.1f, true, behind, -3.0f, 0.0f);  // target heading 6.0 from the reference: -0.28 the short way
  EXPECT_LT(wrap.m_curHorBendAngle, 0.0f);
}

TEST(BoneModsRecord, FinalizeComposesTheBendsAndHeadTrackingAndNaNsAreCleared) {
  BoneMods mods;
  mods.SetIdentity();
  Quat_BuildFromYaw(0.2f, mods.m_tbInfo.m_lumbarQuat);
  Quat_BuildFromPitch(0.3f, mods.m_bbInfo.m_lumbarQuat);
  Quat_BuildFromRoll(0.1f, mods.m_htInfo.m_lumbarQuat);
  Quat_BuildFromPitch(0.05f, mods.m_bbInfo.m_neckQuat);
  Quat_BuildFromYaw(0.4f, mods.m_htInfo.m_neckQuat);
  Quat_BuildFromPitch(0.12f, mods.m_jfInfo.m_mandibleQuat);
  Quat_BuildFromYaw(0.7f, mods.m_htInfo.m_rEyeQuat);
  mods.m_lMouthMod.translation[0] = 0.5f;
  mods.m_rFrontalisMod.translation[1] = 0.25f;

  // Without the procedural face the face keeps its translations and the
  // eyes their rotations.
  mods.m_htInfo.m_flags = 0;
  mods.Finalize();
  EXPECT_EQ(mods.m_lMouthMod.translation[0], 0.5f);
  EXPECT_EQ(mods.m_rEyeMod.rotation[3], 1.0f);

  float expected[4];
  Quat_Multiply3(mods.m_tbInfo.m_lumbarQuat, mods.m_bbInfo.m_lumbarQuat, mods.m_htInfo.m_lumbarQuat, expected);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(mods.m_lumbarMod.rotation[i], expected[i]) << i;
  Quat_Multiply(mods.m_bbInfo.m_neckQuat, mods.m_htInfo.m_neckQuat, expected);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(mods.m_neckMod.rotation[i], expected[i]) << i;
    EXPECT_FLOAT_EQ(mods.m_thoracicMod.rotation[i], mods.m_bbInfo.m_thoracicQuat[i]) << i;
    EXPECT_FLOAT_EQ(mods.m_mandibleMod.rotation[i], mods.m_jfInfo.m_mandibleQuat[i]) << i;
  }

  // With it (the flag set and not masked off) the face is zeroed and the
  // eyes follow the tracker; masked off it does not count.
  mods.m_htInfo.m_flags = HeadTrackInfo::kProceduralFace;
  mods.m_htInfo.m_flags_mask = ~HeadTrackInfo::kProceduralFace;
  mods.Finalize();
  EXPECT_EQ(mods.m_lMouthMod.translation[0], 0.5f);
  mods.m_htInfo.m_flags_mask = 0xFFFFFFFF;
  mods.Finalize();
  EXPECT_EQ(mods.m_lMouthMod.translation[0], 0.0f);
  EXPECT_EQ(mods.m_rFrontalisMod.translation[1], 0.0f);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(mods.m_rEyeMod.rotation[i], mods.m_htInfo.m_rEyeQuat[i]) << i;

  const float nan = std::numeric_limits<float>::quiet_NaN();
  mods.m_htInfo.m_neckQuat[1] = nan;
  mods.m_htInfo.m_head.m_curVerBendVel = nan;
  mods.m_tbInfo.m_curVertBendAngle = nan;
  mods.m_tbInfo.m_lumbarQuat[3] = nan;
  mods.m_lumbarMod.translation[2] = nan;
  mods.m_neckMod.rotation[0] = nan;
  mods.FixNans();
  EXPECT_EQ(mods.m_htInfo.m_neckQuat[1], 0.0f);
  EXPECT_EQ(mods.m_htInfo.m_head.m_curVerBendVel, 0.0f);
  EXPECT_EQ(mods.m_tbInfo.m_curVertBendAngle, 0.0f);
  EXPECT_EQ(mods.m_tbInfo.m_lumbarQuat[3], 0.0f);
  EXPECT_EQ(mods.m_lumbarMod.translation[2], 0.0f);
  EXPECT_EQ(mods.m_neckMod.rotation[0], 0.0f);
}

TEST(BoneModsRecord, SixteenModifiersTwelveOfThemTheFace) {
  BoneMods mods;
  std::vector<BoneMod_Transform*> seen;
  for (int i = 0; i < BoneMods::kNumModifiers; ++i) {
    ASSERT_NE(mods.Modifier(i), nullptr);
    for (BoneMod_Transform* s : seen) EXPECT_NE(s, mods.Modifier(i)) << i;
    seen.push_back(mods.Modifier(i));
  }
  EXPECT_EQ(mods.Modifier(BoneMods::kNumModifiers), nullptr);
  EXPECT_EQ(mods.Modifier(-1), nullptr);
  EXPECT_EQ(mods.FaceModifier(0), &mods.m_rEyeMod);
  EXPECT_EQ(mods.FaceModifier(BoneMods::kNumFaceModifiers), nullptr);
  for (int i = 0; i < BoneMods::kNumFaceModifiers; ++i) {
    EXPECT_NE(mods.FaceModifier(i), &mods.m_mandibleMod);
    EXPECT_NE(mods.FaceModifier(i), &mods.m_neckMod);
  }
}

}  // namespace
