// The function, motion, template and distortion types: curves written into
// globals and handed to readers of the sequence, motions on procedural
// paths, timed templates and distortion requests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "effects/core/shaping_functions.h"
#include "effects/core/variables.h"
#include "effects/types/beam.h"
#include "effects/types/distortion.h"
#include "effects/types/function_effect.h"
#include "effects/types/motion.h"
#include "effects/types/template_effect.h"
#include "world_effects_fixture.h"

namespace {

using namespace TULM::Fulgor;
using quillmoor::effects_tests::WorldEffectsTest;

using DriverTypesTest = WorldEffectsTest;

// Each function writes to the same name, lamp_alpha, which Global and the beam's Variable_Alpha
// look up. The caller's fields extend the function's event, and further events may be appended
// after them.
std::string Function(const std::string& fields) {
  return "sequence pulse\nflags 0x4\nlifetime 100\nevent 0\n  type .fnc 0\n  fnc nameID lamp_alpha\n" + fields;
}

// Finds a global by name, or gives null if none is in use. The result points into the shared
// table, so tests can watch the value change through it.
TSFXGlobal* Global(const char* text) {
  VFXName_ n;
  n.Pack(text);
  // giLastValidGlobal is an index and not a count, so the loop includes it. Slots without
  // references are skipped, whatever name they hold.
  for (int i = 0; i <= giLastValidGlobal; ++i)
    if (gGlobals[i].iNumRefs > 0 && gGlobals[i].nameID == n) return &gGlobals[i];
  return nullptr;
}

TEST_F(DriverTypesTest, ASineFunctionWritesItsGlobalAroundTheMiddle) {
  TFXSequencer* s = Spawn(Load(Function("  fnc Type 1\n  fnc TimeRange 1\n  fnc fMin 0\n  fnc fMax 1\n")), 0, 0, 0,
                          false);
  // A tiny step starts the event while its time stays practically at 0, so the first value written
  // is that of t = 0.
  Step(1e-6f);
  auto* f = Effect<TEffectFunction>(s);
  ASSERT_NE(f, nullptr);
  struct Row {
    float t, value;
  };
  // The curve is 0.5 + 0.5 sin(2 pi t): the middle at 0, fMax after a quarter of the range and
  // fMin after three quarters.
  for (const Row& r : {Row{0.0f, 0.5f}, Row{0.25f, 1.0f}, Row{0.5f, 0.5f}, Row{0.75f, 0.0f}})
    EXPECT_NEAR(f->_GetValue(r.t), r.value, 1e-6f) << r.t;
  TSFXGlobal* g = Global("lamp_alpha");
  ASSERT_NE(g, nullptr);
  EXPECT_NEAR(g->fV, 0.5f, 1e-6f);
  Step(0.25f);
  // A step writes the value for the time at which it began. The step of 0.25 still wrote the one
  // near t = 0; this tiny one writes the value at 0.25, the peak.
  Step(1e-6f);
  EXPECT_NEAR(g->fV, 1.0f, 1e-5f);
}

TEST_F(DriverTypesTest, ANonLoopingFunctionStopsAtItsRangeAndHoldsItsLastValue) {
  TFXSequencer* s = Spawn(Load(Function("  fnc Flags 0\n  fnc Type 5\n  fnc TuneValue 1\n  fnc TimeRange 1\n")),
                          0, 0, 0, false);
  Step(0.6f);
  // The first step writes the value at 0 and moves the time to 0.6. The second writes the value at
  // 0.6, which is 0.16, and then clamps the time from 1.2 to 1. The global therefore holds 0.16
  // and not the curve's value at the end.
  Step(0.6f);
  auto* f = Effect<TEffectFunction>(s);
  ASSERT_NE(f, nullptr);
  EXPECT_NE(f->effectFlags & TEffect::kDone, 0);
  EXPECT_EQ(f->Time, 1.0f);
  TSFXGlobal* g = Global("lamp_alpha");
  ASSERT_NE(g, nullptr);
  const float held = g->fV;
  EXPECT_NEAR(held, (1.0f - 0.6f) * (1.0f - 0.6f), 1e-5f) << "power kind, exponent 2";
  Step(0.5f);
  EXPECT_EQ(g->fV, held);

  TFXSequencer* loop = Spawn(Load(Function("  fnc Flags 1\n  fnc Type 3\n  fnc TimeRange 1\n  fnc fMin -1\n")), 0, 0,
                             0, false);
  Step(0.7f);
  // 0.7 + 0.7 = 1.4 wraps to 0.4; the part beyond the range is kept instead of restarting at 0.
  Step(0.7f);
  auto* l = Effect<TEffectFunction>(loop);
  ASSERT_NE(l, nullptr);
  EXPECT_EQ(l->effectFlags & TEffect::kDone, 0);
  EXPECT_NEAR(l->Time, 0.4f, 1e-5f) << "looping wraps at the range";
}

TEST_F(DriverTypesTest, AReaderOfTheSameSequenceAsksTheFunctionItself) {
  TSFXSequencerInit* init = Load(Function("  fnc Type 1\n  fnc TimeRange 1\n") +
                                 "event 0\n  type .bem 2\n  bem Variable_Alpha lamp_alpha\n  bem A 1\n");
  auto* params = static_cast<TEffectFunction::Params*>(init->pEvents[0].pEffectInit);
  ASSERT_NE(params, nullptr);
  // The mark is set while the sequence is loaded, before any instance is spawned, because the beam
  // event names this function's variable.
  EXPECT_NE(params->Flags & 0x40000000u, 0u) << "marked at patch";
  TFXSequencer* s = Spawn(init);
  auto* beam = Effect<TEffectBeam>(s, 1);
  ASSERT_NE(beam, nullptr);
  EXPECT_EQ(beam->Variable_Alpha.type, TVariable::kLocal);
  // In the earlier tests without such a reader the function did create the global.
  EXPECT_EQ(Global("lamp_alpha"), nullptr) << "no global of its own";
  Step(0.24f);
  auto* f = Effect<TEffectFunction>(s);
  float v = 0.0f;
  f->GetValue(nullptr, v);
  EXPECT_NEAR(beam->alpha, v, 1e-5f) << "the beam's alpha is the function's value";
  // A sine starts at its middle, so a value above 0.9 shows that both sides have advanced to t =
  // 0.24 and do not merely agree on the starting value.
  EXPECT_GT(beam->alpha, 0.9f);
}

// The instance should follow x = 10 + 2 sin(pi t) and z = 2 cos(pi t), where the radius 2 is half
// of the bounding box's 4.
TEST_F(DriverTypesTest, MotionOfKindTwoDrawsACircleWithZAQuarterAhead) {
  TFXSequencer* s = Spawn(Load("sequence orbit\nflags 0x4\nlifetime 100\nevent 0\n  type .mot 0\n  mot MotionTypeXZ 2\n"
                               "  mot MotionTypeY 9\n  mot BoundingBoxX 4\n  mot BoundingBoxZ 4\n  mot TimeX 2\n"),
                          10, 1, 0, false);
  struct Row {
    float t, x, z;
  };
  // Radius 2 around (10, 1, 0); a period of 2 s.
  // Each step moves the instance to where the motion was at the step's start.
  float t = 0.0f;
  for (const Row& r : {Row{0.0f, 10.0f, 2.0f}, Row{0.5f, 12.0f, 0.0f}, Row{1.0f, 10.0f, -2.0f}, Row{1.5f, 8.0f, 0.0f}}) {
    // t already includes the tiny step of the row before. For the second row this steps 0.499999,
    // and the tiny step that follows then applies the position at 0.5.
    if (r.t > t) Step(r.t - t);
    Step(1e-6f);
    t = r.t + 1e-6f;
    auto* m = Effect<TEffectMotion>(s);
    ASSERT_NE(m, nullptr);
    EXPECT_NEAR(m->resultPos[0], r.x, 1e-4f) << r.t;
    EXPECT_NEAR(m->resultPos[2], r.z, 1e-4f) << r.t;
    EXPECT_NEAR(s->matrix[3][0], r.x, 1e-4f) << "the instance moves";
    EXPECT_NEAR(s->matrix[3][1], 1.0f, 1e-6f) << "kind 9 is still";
  }
}

TEST_F(DriverTypesTest, AMotionPeriodOfZeroHoldsThatAxisAtTime0) {
  TFXSequencer* s = Spawn(Load("sequence bob\nflags 0x4\nlifetime 100\nevent 0\n  type .mot 0\n  mot MotionTypeY 2\n"
                               "  mot MotionTypeXZ 0\n  mot TimeY 0\n  mot TimeX 0\n  mot TimeZ 0\n  mot BoundingBoxY 6\n"
                               "  mot MotionFlags 2\n"),
                          0, 0, 0, false);
  Step(0.3f, 4);
  auto* m = Effect<TEffectMotion>(s);
  ASSERT_NE(m, nullptr);
  // A period of 0 has to give a frequency of 0 and not 1 / 0, so the position stays finite however
  // many steps are run.
  EXPECT_EQ(m->FreqY, 0.0f);
  EXPECT_FLOAT_EQ(m->resultPos[1], 0.5f * 6.0f * sfx_func_motion(2, 0.0f));
  EXPECT_FLOAT_EQ(s->matrix[3][1], 0.0f) << "relative motion leaves the instance";
  EXPECT_FLOAT_EQ(sc.offset[1], m->resultPos[1]) << "and writes the shared offset";
}

TEST_F(DriverTypesTest, ATemplateRunsItsTimeAndResetsToTwoSeconds) {
  TFXSequencer* s = Spawn(Load("sequence hold\nflags 0x4\nlifetime 100\nevent 0\n  type .tmp 0\n  tmp lifetime 0.5\n"
                               "  tmp printMsg hello\n"));
  auto* t = Effect<TEffectTemplate>(s);
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->printMsg, "hello");
  // One step of exactly the lifetime is enough to finish the effect.
  Step(0.5f);
  EXPECT_NE(t->effectFlags & TEffect::kDone, 0);
  // Reset clears the done flag and sets a lifetime of 2, not the 0.5 from the text. The effect is
  // thus still running after 1.9 s and finished after 2.1.
  t->Reset();
  EXPECT_EQ(t->lifetime, 2.0f);
  EXPECT_EQ(t->effectFlags & TEffect::kDone, 0);
  Step(1.9f);
  EXPECT_EQ(t->effectFlags & TEffect::kDone, 0);
  Step(0.2f);
  EXPECT_NE(t->effectFlags & TEffect::kDone, 0);
}

TEST_F(DriverTypesTest, ADistortionAtOrBelowTheThresholdNeverLinks) {
  struct Row {
    const char* amp;
    bool links;
  };
  for (const Row& r : {Row{"0.0078", false}, Row{"0.5", true}}) {
    SCOPED_TRACE(r.amp);
    // The list head is static, so it is emptied first to keep requests from elsewhere out of the
    // comparison.
    TEffectDistortion::pFirst_Distort = nullptr;
    TFXSequencer* s = Spawn(Load(std::string("sequence haze\nflags 0x4\nlifetime 100\nevent 0\n  type .dst 2\n"
                                             "  dst AmpIn ") + r.amp + "\n  dst AmpMax 1\n  dst Amp0 1\n"));
    auto* d = Effect<TEffectDistortion>(s);
    ASSERT_NE(d, nullptr);
    Step(0.1f);
    d->Render();
    // The second Render must not link the effect again: it would become its own successor, and a
    // walk along the list would not end.
    d->Render();
    EXPECT_EQ(TEffectDistortion::pFirst_Distort == d, r.links);
    EXPECT_EQ(d->pNext_Distort, nullptr) << "linked once";
    handles.clear();
    TFXSequencer::KillAll();
    TEffectType::CleanupEffectFreeLists();
    // The effect must have left the list when it was freed, or the static head would point to
    // released memory.
    EXPECT_EQ(TEffectDistortion::pFirst_Distort, nullptr) << "a freed request leaves the list";
  }
}

}  // namespace
