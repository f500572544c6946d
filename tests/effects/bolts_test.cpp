// Lightning and light beams: passive targets, the choice of targets by
// strength, the bolt's shape and life, its strike and hit sequences, a
// target that goes away, and light shafts through a shape of the sequence.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/shapes/shape_manager.h"
#include "effects/types/light_beam.h"
#include "effects/types/lightning.h"
#include "world_effects_fixture.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::effects_tests::WorldEffectsTest;

using BoltTest = WorldEffectsTest;

// Builds one event for a lightning effect that has a source name but no destination, which the
// tests use as a target. std::to_string writes six decimals, so 0.001 becomes "0.001000". The text
// ends in a newline, so a caller can append another ltg field to the same event.
std::string Pole(const char* source, float strength) {
  return std::string("event 0\n  type .ltg 0\n  ltg sourceName ") + source + "\n  ltg Strength " +
         std::to_string(strength) + "\n";
}

// The caller's fields go last and so extend this same event; each must end in a newline if more
// text follows. The destination is always "pole", so a test has to spawn a Pole of that name for a
// bolt to have something to strike.
std::string Striker(const std::string& fields) {
  return "event 0\n  type .ltg 0\n  ltg sourceName striker\n  ltg destinationName pole\n  ltg maxBolts 2\n"
         "  ltg textureName spot\n" + fields;
}

TEST_F(BoltTest, APassiveEffectIsNeverDrawnAndOnlyServesAsATarget) {
  TFXSequencer* s = Spawn(Load("sequence poles\nflags 0x4\nlifetime 100\n" + Pole("pole", 1.0f)));
  auto* pole = Effect<TEffectLightning>(s);
  ASSERT_NE(pole, nullptr);
  EXPECT_TRUE(pole->IsPassive());
  EXPECT_NE(pole->effectFlags & TEffect::kNotDrawn, 0);
  EXPECT_EQ(pole->pBolts, nullptr);
  VFXName_ name;
  name.Pack("pole");
  EXPECT_EQ(TEffectLightning::GetTarget(name), pole);
  // Stop is followed by a step because the done flag is checked only once the effect has had an
  // update in which to finish.
  pole->Stop();
  Step(0.01f);
  EXPECT_NE(pole->effectFlags & TEffect::kDone, 0) << "finished once stopping";
}

TEST_F(BoltTest, TargetsWithoutStrengthAndPastTheThirtiethAreNeverChosen) {
  // The list is newest first: the first event's effect comes 31st.
  std::string text = "sequence many\nflags 0x4\nlifetime 100\n" + Pole("pole", 1e6f);
  // Thirty weak targets follow the strong one, then one of zero and one of negative strength.
  // Newest first, the strong one is 31st among those with a positive strength. The weak ones add
  // up to only 0.03 against its 1000000, so if it took part in a choice by strength it would win
  // practically every time.
  for (int i = 0; i < 30; ++i) text += Pole("pole", 0.001f);
  text += Pole("pole", 0.0f) + Pole("pole", -3.0f);
  TFXSequencer* s = Spawn(Load(text));
  TEffectLightning* strong = Effect<TEffectLightning>(s, 0);
  ASSERT_NE(strong, nullptr);
  VFXName_ name;
  name.Pack("pole");
  // Many calls are made because the choice may differ from one to the next; a single lucky call
  // would prove little.
  for (int k = 0; k < 200; ++k) {
    TEffectLightning* t = TEffectLightning::GetTarget(name);
    ASSERT_NE(t, nullptr);
    EXPECT_NE(t, strong) << k;
    EXPECT_GT(t->pParams->Strength, 0.0f);
  }
  // The list is still full of poles here, so null shows that the name has to match and that there
  // is no fallback to another target.
  VFXName_ other;
  other.Pack("elsewhere");
  EXPECT_EQ(TEffectLightning::GetTarget(other), nullptr);
}

TEST_F(BoltTest, SegmentsAreClampedAndOneSegmentIsAStraightBolt) {
  struct Row {
    const char* segments;
    int points;
  };
  // A bolt of n segments has n + 1 points. 0 is raised to 1 segment, giving 2 points; 100 is cut
  // to 24, giving 25; 24 itself is the largest count that passes unchanged.
  for (const Row& r : {Row{"1", 2}, Row{"0", 2}, Row{"100", 25}, Row{"24", 25}}) {
    SCOPED_TRACE(r.segments);
    TFXSequencer* s = Spawn(Load("sequence storm\nflags 0x4\nlifetime 100\n" + Pole("pole", 1.0f) +
                                 Striker(std::string("  ltg maxSegmentsPerBolt ") + r.segments +
                                         "\n  ltg nbFramesU 0\n  ltg offsetY 10\n")));
    // The pole is the first effect in the text, so index 1 is the striker.
    auto* bolt = Effect<TEffectLightning>(s, 1);
    ASSERT_NE(bolt, nullptr);
    ASSERT_EQ(bolt->numBolts, 1);
    const TLightningBolt& b = bolt->pBolts[0];
    EXPECT_EQ(b.maxPoints, r.points);
    EXPECT_LE(b.numPoints, r.points);
    // Points lie along a unit z axis that row 2 of the reference frame stretches to the real
    // distance. The last point must have z = 1, or the bolt would end short of its target.
    EXPECT_EQ(b.points[b.numPoints - 1].vPoint[2], 1.0f);
    if (r.points == 2) {
      EXPECT_EQ(b.numPoints, 2);
      EXPECT_EQ(b.points[0].vPoint[0], 0.0f);
      EXPECT_EQ(b.points[0].vPoint[1], 0.0f);
      EXPECT_EQ(b.points[0].vPoint[2], 0.0f);
    }
    for (int i = 0; i < b.numPoints; ++i) EXPECT_EQ(b.points[i].iTextureFrame, 0) << "no frames count as one";
    // The striker sits 10 above the pole, so the vector between them is (0, -10, 0): the row holds
    // the full length and not a unit direction.
    EXPECT_FLOAT_EQ(b.referenceFrame[2][1], -10.0f) << "z runs from the striker down to the pole";
    bolt->Render();
    EXPECT_EQ(bolt->lastSegmentCount, 0) << "no camera, nothing drawn";
    // Targets are found by name through a static call, so a pole left over from this row could be
    // chosen in the next. Handles are released first, then the sequences are killed, then the
    // finished effects are freed.
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
  }
}

TEST_F(BoltTest, MoreBoltsThanTheEffectsMemoryIsGivenForAreRefused) {
  // 1024 is the last accepted count and 1025 the first refused. 2000000000 still fits a 32-bit
  // int, but multiplied by the size of a bolt it would not, so the limit has to be applied to the
  // count itself.
  for (const char* bolts : {"1024", "1025", "2000000000"}) {
    SCOPED_TRACE(bolts);
    TSFXSequencerInit* init =
        Load(std::string("sequence storm\nevent 0\n  type .ltg 0\n  ltg destinationName pole\n  ltg maxBolts ") + bolts + "\n");
    // A refused effect leaves a null pEffectInit in its event, while the sequence around it still
    // loads.
    EXPECT_EQ(init->pEvents[0].pEffectInit != nullptr, std::string(bolts) == "1024");
  }
}

TEST_F(BoltTest, BoltsFadeAndTheirStrikeAndHitSequencesGoWithThem) {
  // The flash lasts 100 s, so when its instances disappear below it is because the bolt ended and
  // not because their own time ran out.
  Load("sequence flash\nflags 0x4\nlifetime 100\nevent 0\n  type .tmp 0\n  tmp lifetime 100\n");
  // The hit sequence is named on the pole and the strike sequence on the striker. With 10 s
  // between bolts no second bolt can blur the count.
  TFXSequencer* s = Spawn(Load("sequence storm\nflags 0x4\nlifetime 100\n" + Pole("pole", 1.0f) +
                               "  ltg hitSFXName flash\n" +
                               Striker("  ltg strikeSFXName flash\n  ltg fadeRate 0.3\n  ltg timeBetweenBolts 10\n"
                                       "  ltg lifetime 0.2\n")));
  auto* bolt = Effect<TEffectLightning>(s, 1);
  ASSERT_NE(bolt, nullptr);
  ASSERT_EQ(bolt->numBolts, 1);
  EXPECT_FALSE(bolt->pBolts[0].pHitSFX.IsEmpty());
  EXPECT_FALSE(bolt->pBolts[0].pStrikeSFX.IsEmpty());
  // The storm itself, one hit flash and one strike flash.
  EXPECT_EQ(CountSequences(), 3);
  Step(0.1f, 2);
  EXPECT_NE(bolt->flags & TEffectLightning::kStopping, 0) << "its lifetime over: no new bolts";
  EXPECT_EQ(bolt->effectFlags & TEffect::kDone, 0) << "until the last bolt faded";
  // fadeRate acts as a time in seconds: the bolt is still there at 0.2 and gone by 0.4, having
  // passed 0.3.
  Step(0.1f, 2);
  EXPECT_EQ(bolt->numBolts, 0);
  EXPECT_TRUE(bolt->pBolts[0].pHitSFX.IsEmpty());
  Step(0.1f);
  EXPECT_NE(bolt->effectFlags & TEffect::kDone, 0);
}

TEST_F(BoltTest, ABoltStaysWhereItsTargetWasWhenTheTargetGoes) {
  // The pole gets a sequence of its own at x = 4, so that it can be killed while the striker at
  // the origin lives on.
  TFXSequencer* poles = Spawn(Load("sequence poles\nflags 0x4\nlifetime 100\n" + Pole("pole", 1.0f)), 4, 0, 0);
  TFXSequencer* s = Spawn(Load("sequence storm\nflags 0x4\nlifetime 100\n" + Striker("  ltg fadeRate 5\n")));
  auto* bolt = Effect<TEffectLightning>(s);
  ASSERT_NE(bolt, nullptr);
  ASSERT_EQ(bolt->numBolts, 1);
  ASSERT_NE(bolt->pBolts[0].pTarget, nullptr);
  handles.front()->Kill();
  (void)poles;
  Step(0.01f);
  // This frees the killed pole for good. The bolt must have dropped its pTarget by then, or the
  // next step would read freed memory.
  TEffectType::CleanupEffectFreeLists();
  EXPECT_EQ(bolt->pBolts[0].pTarget, nullptr);
  EXPECT_FLOAT_EQ(bolt->pBolts[0].destinationStrikePos[0], 4.0f);
  Step(0.01f);
  EXPECT_FLOAT_EQ(bolt->pBolts[0].referenceFrame[2][0], 4.0f) << "the end stays put";
}

std::string Window(const std::string& beam) {
  return "sequence shop\nflags 0x4\nlifetime 100\nradius 30\nevent 0\n  type .shp 0\n  shp ShapeName window\n"
         "  shp ShapeResource res_square\n  shp scale 2\n  shp offsetZ -3\nevent 0\n  type .lbm 0\n"
         "  lbm ShapeTargetNameID window\n  lbm textureName spot\n" + beam;
}

// The beam finds its shape by name within its own sequence, then draws one shaft for each span
// between neighbouring nodes: 5 nodes give 4.
TEST_F(BoltTest, LightShaftsFallThroughTheOutlineOfTheNamedShape) {
  TFXSequencer* s = Spawn(Load(Window("  lbm OffsetY 3\n")));
  auto* beam = Effect<TEffectLightBeam>(s, 1);
  ASSERT_NE(beam, nullptr);
  ASSERT_EQ(beam->Group()->m_iNumShapeInstance, 1);
  ShapeInstance* inst = beam->Group()->m_pShapeInstance[0];
  EXPECT_EQ(inst->GetNumNodes(), 5);
  EXPECT_FLOAT_EQ(inst->GetNodes()[1].m_position[0], 1.0f) << "the outline with its container's scale";
  beam->Render();
  EXPECT_EQ(beam->lastSegmentCount, 4);
  // The shop sequence with its "window" shape is still alive here, so the refusal shows that other
  // sequences are not searched.
  TFXSequencer* lost = Spawn(Load("sequence dark\nflags 0x4\nevent 0\n  type .lbm 0\n  lbm ShapeTargetNameID window\n"));
  EXPECT_EQ(Effect<TEffectLightBeam>(lost), nullptr) << "no shape of the sequence: refused";
}

TEST_F(BoltTest, ShaftsBeyondTheFarDistanceAreAQuarterLongAndTransparent) {
  TFXSequencer* s = Spawn(Load(Window("  lbm NearDist 1\n  lbm FarDist 5\n  lbm RangePeakRatio 0.5\n")));
  auto* beam = Effect<TEffectLightBeam>(s, 1);
  ASSERT_NE(beam, nullptr);
  const float o[3] = {0, 0, 0};
  const float normal[3] = {0, 0, -1};
  struct Row {
    float z, length, alpha;
  };
  // MaxLength 4 and MaxAlpha 0.5 by default; q = 1 - (L - 1) / 4.
  for (const Row& r : {Row{-9.0f, 1.0f, 0.0f}, Row{-0.5f, 4.0f, 0.0f}, Row{-3.0f, 1.0f + 3.0f * 0.5f, 0.5f},
                       Row{-4.0f, 1.0f + 3.0f * 0.25f, 0.25f}}) {
    SCOPED_TRACE(r.z);
    const float node[3] = {0, 0, r.z};
    // L is the distance from o to the node and q is held between 0 and 1; the length is 1 + 3q. At
    // L = 9, q is 0 and the length 1; at L = 0.5, q is 1 and the length 4. Alpha is 0 at both ends
    // and peaks at 0.5 where q equals RangePeakRatio, so L = 4 with q = 0.25 gives half the peak.
    const TEffectLightBeam::Shaft shaft = beam->ComputeShaft(node, normal, o, 0.0f);
    EXPECT_NEAR(shaft.length, r.length, 1e-5f);
    EXPECT_NEAR(shaft.alpha, r.alpha, 1e-5f);
    EXPECT_NEAR(shaft.far[2], r.z - r.length, 1e-5f) << "away from the light";
  }
}

}  // namespace
