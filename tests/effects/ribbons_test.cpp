// Trails and beams from sequences the writer makes: the patch's refusals,
// the ring kept in the effect's own allocation, merging, trimming, the
// finishing rules, the fade after the emitter is lost, and what is drawn.
#include <gtest/gtest.h>

#include <string>

#include "effects/types/beam.h"
#include "effects/types/trail.h"
#include "world_effects_fixture.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::effects_tests::WorldEffectsTest;

using RibbonTest = WorldEffectsTest;

// The fields are appended to the open event, so each must be a whole line with its own indent and
// line break. An empty string gives the plain trail.
std::string TrailSequence(const std::string& fields) {
  return "sequence trail\nflags 0x4\nlifetime 100\nevent 0\n  type .trl 6\n  trl textureName spot\n" + fields;
}

TEST_F(RibbonTest, ThePatchRefusesShortRingsAndBeamAxesOutOfRange) {
  struct Row {
    const char* what;
    std::string text;
    bool enabled;
  };
  // The rows stand on both sides of each limit: 2 is the smallest trailRes accepted and 2 the
  // largest beam axis.
  const Row rows[] = {
      {"trailRes 2", TrailSequence("  trl trailRes 2\n"), true},
      {"trailRes 1", TrailSequence("  trl trailRes 1\n"), false},
      {"trailRes 0", TrailSequence("  trl trailRes 0\n"), false},
      {"trailRes -5", TrailSequence("  trl trailRes -5\n"), false},
      {"beam axis 2", "sequence b\nevent 0\n  type .bem 2\n  bem axis 2\n", true},
      {"beam axis 3", "sequence b\nevent 0\n  type .bem 2\n  bem axis 3\n", false},
      {"beam axis -1", "sequence b\nevent 0\n  type .bem 2\n  bem axis -1\n", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TSFXSequencerInit* init = Load(r.text);
    ASSERT_NE(init, nullptr);
    // A refused event does not fail the load: the init comes back, and only the event's
    // pEffectInit is null.
    EXPECT_EQ(init->pEvents[0].pEffectInit != nullptr, r.enabled);
  }
  // A negative axis on a trail is accepted and rewritten to 3, whereas a beam with a negative axis
  // is refused.
  TSFXSequencerInit* init = Load(TrailSequence("  trl alignAxis -2\n"));
  ASSERT_NE(init->pEvents[0].pEffectInit, nullptr);
  EXPECT_EQ(static_cast<TEffectTrail::Params*>(init->pEvents[0].pEffectInit)->alignAxis, 3) << "negative: none";
}

TEST_F(RibbonTest, TheRingHoldsTrailResSamplesInsideTheEffectsAllocation) {
  TSFXSequencerInit* init = Load(TrailSequence("  trl trailRes 4\n  trl length 3\n"));
  auto* params = static_cast<TEffectTrail::Params*>(init->pEvents[0].pEffectInit);
  int align = 0;
  const int size = TEffectTrail::s_type.GetEffectSize(params, align);
  EXPECT_EQ(align, 16);
  // Room for five samples although trailRes is 4: the ring needs one slot more than the samples it
  // holds. The check is a lower bound, so alignment may add to it.
  EXPECT_GE(size, static_cast<int>(sizeof(TEffectTrail) + 5 * sizeof(TSample)));
  TFXSequencer* s = Spawn(init, 0, 0, 0, false);
  // Twelve positions one unit apart are more than the ring can hold, so its slots are reused. A
  // length of 3 keeps x 8, 9, 10 and 11, which are the four samples expected.
  for (int k = 0; k < 12; ++k) {
    s->matrix[3][0] = static_cast<float>(k);
    Step(0.1f);
  }
  auto* t = Effect<TEffectTrail>(s);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->iNumber, 4);
  const auto* base = reinterpret_cast<const std::uint8_t*>(t);
  // Goes over every slot, filled or not, as each must lie behind the effect object and end within
  // the size it asked for.
  for (int slot = 0; slot < t->Slots(); ++slot) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&t->Sample(slot));
    EXPECT_GE(p, base + sizeof(TEffectTrail));
    EXPECT_LE(p + sizeof(TSample), base + size);
  }
  EXPECT_FLOAT_EQ(t->Newest().p0[0], 11.0f);
  // A sample's length runs on along the whole path, so the trail's present length is the
  // difference between newest and oldest.
  EXPECT_FLOAT_EQ(t->Newest().length - t->Oldest().length, 3.0f);
}

TEST_F(RibbonTest, ASegmentShorterThanTheMinimumIsMergedIntoTheNext) {
  // With samples at 0, 1 and 1.2 the minimum segment is (3 - 1.2) / 1; the
  // next short steps replace the newest sample instead of adding one.
  TFXSequencer* s = Spawn(Load(TrailSequence("  trl trailRes 4\n  trl length 3\n")), 0, 0, 0, false);
  const float xs[] = {0.0f, 1.0f, 1.2f, 1.4f, 1.6f, 1.8f};
  for (float x : xs) {
    s->matrix[3][0] = x;
    Step(0.02f);
  }
  auto* t = Effect<TEffectTrail>(s);
  ASSERT_NE(t, nullptr);
  // The samples are x 0, 1 and a newest one that slides from 1.2 to 1.8. Its segment grows from
  // 0.2 to 0.8, while the minimum only falls from 1.8 to (3 - 1.8) / 1 = 1.2, so it never becomes
  // long enough to be kept.
  EXPECT_EQ(t->iNumber, 3);
  EXPECT_FLOAT_EQ(t->Newest().p0[0], 1.8f);
  // The trail is 1.8 long, under its limit of 3, so nothing has been trimmed from the old end.
  EXPECT_FLOAT_EQ(t->Oldest().p0[0], 0.0f);
  EXPECT_NEAR(t->Newest().length, 1.8f, 1e-5f);
}

TEST_F(RibbonTest, TheTrailFinishesWhenItsLengthShrinksAway) {
  TFXSequencer* s = Spawn(Load(TrailSequence("  trl length 1\n  trl lengthShrink 1\n")), 0, 0, 0, false);
  Step(0.5f);
  auto* t = Effect<TEffectTrail>(s);
  ASSERT_NE(t, nullptr);
  // Losing 1 unit a second from a length of 1 leaves 0.0015 after 0.9985 s, just above the 0.001
  // limit; the next millisecond leaves 0.0005.
  Step(0.4985f);
  EXPECT_EQ(t->effectFlags & TEffect::kDone, 0) << t->totLength;
  Step(0.001f);
  EXPECT_LE(t->totLength, 0.001f);
  EXPECT_NE(t->effectFlags & TEffect::kDone, 0) << "0.001 or less finishes it";
}

TEST_F(RibbonTest, LosingTheEmitterFadesTheTrailOut) {
  struct Row {
    const char* fade;
    float seconds;
  };
  // A fade time of 0 does not mean at once: the trail then fades over 0.125 s.
  for (const Row& r : {Row{"0", 0.125f}, Row{"0.5", 0.5f}}) {
    SCOPED_TRACE(r.fade);
    TFXSequencer* s = Spawn(Load(TrailSequence("  trl flags 0x1000\n  trl fadeOutTimeAtHeadLoss " +
                                               std::string(r.fade) + "\n")));
    auto* t = Effect<TEffectTrail>(s);
    ASSERT_NE(t, nullptr);
    s->HandleLostEmitter();
    EXPECT_FLOAT_EQ(t->fadeOutRemainingTime, r.seconds);
    // Stops 0.02 s short of the end; the next step overshoots by the same amount.
    Step(r.seconds - 0.02f);
    EXPECT_EQ(t->effectFlags & TEffect::kDone, 0);
    Step(0.04f);
    EXPECT_NE(t->effectFlags & TEffect::kDone, 0);
    // Held at exactly 0 and not left at -0.02, since a negative value is what a trail that is not
    // fading carries.
    EXPECT_EQ(t->fadeOutRemainingTime, 0.0f);
  }
  TFXSequencer* s = Spawn(Load(TrailSequence("")));
  s->HandleLostEmitter();
  EXPECT_LT(Effect<TEffectTrail>(s)->fadeOutRemainingTime, 0.0f) << "without 0x1000 losing the emitter changes nothing";
}

TEST_F(RibbonTest, TrailsDrawInRunsOfEightSamplesAndNotWithOne) {
  TFXSequencer* s = Spawn(Load(TrailSequence("  trl trailRes 32\n  trl length 20\n")));
  auto* t = Effect<TEffectTrail>(s);
  ASSERT_NE(t, nullptr);
  t->Render();
  EXPECT_EQ(t->iNumber, 1);
  EXPECT_EQ(t->lastVertexCount, 0) << "one sample draws nothing";
  // The trail has one sample from its spawn, so 19 moves make 20, which fits in a ring of 32.
  for (int k = 1; k < 20; ++k) {
    s->matrix[3][0] = static_cast<float>(k);
    s->matrix[3][2] = -10.0f;
    Step(0.05f);
  }
  ASSERT_EQ(t->iNumber, 20);
  t->Render();
  // The runs are samples 0 to 7, 7 to 14 and 14 to 19. Sharing the end samples closes the gaps
  // between strips and makes 22 drawn samples out of 20, with two vertices each.
  EXPECT_EQ(t->lastStripCount, 3) << "8 + 8 + 6 samples, neighbouring runs sharing one";
  EXPECT_EQ(t->lastVertexCount, 2 * (8 + 8 + 6));
}

TEST_F(RibbonTest, ContextTrailsAddNothingWithoutAContext) {
  TFXSequencer* s = Spawn(Load(TrailSequence("  trl flags 0x200\n")));
  auto* t = Effect<TEffectTrail>(s);
  ASSERT_NE(t, nullptr);
  Step(0.1f, 3);
  EXPECT_EQ(t->iNumber, 0);
  // Stands in for an owner that supplies the two edges of the ribbon. The trail stores their
  // midpoint, here x 0 between -1 and 1, and takes the returned value as the sample's alpha.
  struct Edge : VFXContext {
    float GetTrailVerts(float (&a)[4], float (&b)[4]) const override {
      a[0] = -1.0f;
      b[0] = 1.0f;
      a[2] = b[2] = z;
      return 0.5f;
    }
    float z = 0.0f;
  };
  auto* edge = new Edge;
  s->pcontext = edge;
  for (int k = 0; k < 3; ++k) {
    // The edges move to z 0, 2 and 4, two segments of 2, hence the length of 4.
    edge->z = 2.0f * static_cast<float>(k);
    Step(0.1f);
  }
  ASSERT_EQ(t->iNumber, 3);
  EXPECT_FLOAT_EQ(t->Newest().p0[0], 0.0f) << "the midpoint of the two edge points";
  EXPECT_FLOAT_EQ(t->Newest().alpha, 0.5f);
  EXPECT_FLOAT_EQ(t->Newest().length, 4.0f);
}

// In the second row both ends lie on one line through the eye, so no direction is across both the
// beam and the view and the ribbon has no width to draw.
TEST_F(RibbonTest, ABeamCollinearWithTheEyeIsNotDrawn) {
  struct Row {
    const char* what;
    const char* offsets;
    int vertices;
  };
  // The eye is at the origin without a camera.
  const Row rows[] = {{"across the view", "  bem Offset0 -1 0 -5\n  bem Offset1 1 0 -5\n", 8},
                      {"pointing at the eye", "  bem Offset0 0 0 -5\n  bem Offset1 0 0 -9\n", 0}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TFXSequencer* s = Spawn(Load(std::string("sequence beam\nflags 0x4\nevent 0\n  type .bem 2\n  bem textureName spot\n") +
                                 r.offsets));
    auto* b = Effect<TEffectBeam>(s);
    ASSERT_NE(b, nullptr);
    Step(0.1f);
    b->Render();
    EXPECT_EQ(b->lastVertexCount, r.vertices);
  }
}

TEST_F(RibbonTest, AMissingTextureRefusesTheEffectAndTheSequenceGoesOn) {
  // Both events are written as event 0, so it is their order in the text that gives the index
  // passed to Effect.
  TFXSequencer* s = Spawn(Load("sequence two\nflags 0x4\nlifetime 10\nevent 0\n  type .bem 2\n  bem textureName nowhere\n"
                               "event 0\n  type .bem 2\n  bem textureName spot\n"));
  ASSERT_NE(s, nullptr);
  Step(0.1f);
  EXPECT_EQ(Effect<TEffectBeam>(s, 0), nullptr);
  EXPECT_NE(Effect<TEffectBeam>(s, 1), nullptr);
}

TEST_F(RibbonTest, ABeamFadesWithItsLifetimeAndScalesByItsGlobal) {
  TFXSequencer* s = Spawn(Load("sequence beam\nflags 0x4\nlifetime 10\nevent 0\n  type .bem 2\n  bem A 0.8\n"
                               "  bem lifetime 0.5\n  bem Variable_Alpha beam_level\n"));
  auto* b = Effect<TEffectBeam>(s);
  ASSERT_NE(b, nullptr);
  VFXName_ level;
  level.Pack("beam_level");
  TSFXGlobal* g = SFXGlobal_Register(&level);
  ASSERT_NE(g, nullptr);
  // Set after the beam was spawned and still applied, so the beam reads the global while it runs:
  // 0.8 x 0.5 = 0.4.
  g->fV = 0.5f;
  Step(0.1f);
  EXPECT_FLOAT_EQ(b->alpha, 0.4f);
  // Brings the beam to 0.6 s, past its own lifetime of 0.5 s, while the sequence still has most of
  // its 10 s left.
  Step(0.5f);
  EXPECT_NE(b->effectFlags & TEffect::kDone, 0);
  SFXGlobal_UnRegister(g);
}

}  // namespace
