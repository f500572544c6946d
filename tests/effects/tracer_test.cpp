// The bullet tracer type: its creation rules (the context's two points, the
// shortest distance and flight, the speed floor kept in the effect's own
// copy), the streak's steps and opacity, the strip it draws, and the
// texture going away mid-flight.
#include "effects/types/tracer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "foundation/endian.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "world_effects_fixture.h"

namespace quillmoor::effects_tests {
namespace {

using TULM::Fulgor::TFXSequencer;
using TULM::Tracer::TEffectTracer;

// A spawner's context that names the shot's two points.
class ShotContext : public TULM::Fulgor::VFXContext {
 public:
  ShotContext(const float (&s)[3], const float (&e)[3]) {
    for (int i = 0; i < 3; ++i) {
      start[i] = s[i];
      end[i] = e[i];
    }
  }
  void Released() override {}
  void GetStart(float (&out)[4]) override {
    for (int i = 0; i < 3; ++i) out[i] = start[i];
    out[3] = 1.0f;
  }
  void GetEnd(float (&out)[4]) override {
    for (int i = 0; i < 3; ++i) out[i] = end[i];
    out[3] = 1.0f;
  }
  float start[3], end[3];
};

class TracerTest : public WorldEffectsTest {
 protected:
  void SetUp() override {
    WorldEffectsTest::SetUp();
    if (HasFatalFailure()) return;
    TULM::Tracer::Open();
    TULM::Time::g_simTimeElapsedInSec = 0.0f;
  }
  // A sequence of one tracer event with the given block lines, spawned with
  // the shot's context and stepped once by `dt` (a step of 0 makes nothing
  // due).
  // The contexts outlive the handles, which the fixture drops at tear-down.
  ShotContext& Shot(const float (&s)[3], const float (&e)[3]) {
    shots.push_back(std::make_unique<ShotContext>(s, e));
    return *shots.back();
  }
  TEffectTracer* Shoot(const std::string& block, ShotContext& shot, float dt = 1.0e-6f) {
    TULM::Fulgor::TSFXSequencerInit* init =
        Load("sequence shot\nflags 0x4\nlifetime 10\nevent 0\n  type .tra 0\n" + block);
    if (init == nullptr) return nullptr;
    seq = Spawn(init, 0.0f, 0.0f, 0.0f, false);
    if (seq == nullptr) return nullptr;
    handles.back()->SetContext(&shot);
    Step(dt);
    return Effect<TEffectTracer>(seq);
  }
  TFXSequencer* seq = nullptr;
  std::vector<std::unique_ptr<ShotContext>> shots;
};

TEST_F(TracerTest, TheTypeIsRegisteredWithItsCodeAndSizes) {
  TULM::Fulgor::TEffectType* type = TULM::Fulgor::TEffectType::GetType(0x2E747261u);
  ASSERT_EQ(type, TULM::Tracer::pEffectType_Tracer);
  EXPECT_STREQ(type->name, "Tracer");
  EXPECT_EQ(type->GetParamSize(), 64u);
  int align = 0;
  EXPECT_EQ(type->GetEffectSize(nullptr, align), static_cast<int>(sizeof(TEffectTracer)));
  EXPECT_EQ(align, 16);
  EXPECT_EQ(type->maxinstances, 2048u);
  TULM::Fulgor::TEffectCtx ctx{nullptr, nullptr, 0, 0};
  EXPECT_EQ(type->MakeEffect(ctx, nullptr), nullptr);
}

TEST_F(TracerTest, ShortDistancesAndFlightsMakeNoEffect) {
  struct Row {
    const char* what;
    float length, speed;
    bool made;
  };
  const Row rows[] = {{"0.5 apart", 0.5f, 100.0f, false},
                      {"10 at 400: 0.025 s", 10.0f, 400.0f, false},
                      {"10 at 100: 0.1 s", 10.0f, 100.0f, true}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    ShotContext& shot = Shot({0.0f, 1.0f, -5.0f}, {r.length, 1.0f, -5.0f});
    TEffectTracer* t = Shoot("  tra textureName spot\n  tra speed " + std::to_string(r.speed) + "\n", shot);
    EXPECT_EQ(t != nullptr, r.made);
    if (t != nullptr) {
      EXPECT_FLOAT_EQ(t->lifeTime, 0.1f);
    }
  }
}

TEST_F(TracerTest, SpeedZeroIsRaisedInTheEffectsCopyOnly) {
  ShotContext& shot = Shot({0.0f, 1.0f, -5.0f}, {2.0f, 1.0f, -5.0f});
  TEffectTracer* t = Shoot("  tra textureName spot\n  tra speed 0\n", shot);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->params.speed, TEffectTracer::kMinSpeed);
  EXPECT_GT(t->lifeTime, 1.0e6f);
  const auto* stored = static_cast<const std::uint8_t*>(seq->Events()[0].pEffectInit);
  EXPECT_EQ(KZ::Endian::big_get_float(stored + 16), 0.0f) << "the sequence's block is left as it was";
}

TEST_F(TracerTest, EachStepDrawsTheStretchFlownAndTheHeadEndsIt) {
  ShotContext& shot = Shot({0.0f, 1.0f, -5.0f}, {10.0f, 1.0f, -5.0f});
  TEffectTracer* t = Shoot(
      "  tra textureName spot\n  tra speed 100\n  tra alphaStart 1\n  tra alphaVel -4\n  tra alphaMin 0.2\n"
      "  tra alphaMax 1\n  tra radiusStart 0.1\n  tra radiusEnd 0.3\n",
      shot);
  ASSERT_NE(t, nullptr);
  const float heads[] = {0.25f, 0.5f, 0.75f};
  for (float head : heads) {
    SCOPED_TRACE(head);
    t->Simulate(0.025f);
    ASSERT_EQ(t->effectFlags & TULM::Fulgor::TEffect::kDone, 0);
    EXPECT_NEAR(t->to[0], 10.0f * head, 1e-3f);
    EXPECT_NEAR(t->from[0], 10.0f * (head - 0.25f), 1e-3f);
    EXPECT_NEAR(t->toRadius, 0.1f + 0.2f * head, 1e-4f);
    t->Render();
    EXPECT_EQ(t->lastVertexCount, 4);
  }
  // Opacity by seconds: the tail (0.05 s) above the head (0.075 s), both
  // fading by 4 a second.
  EXPECT_NEAR(t->fromColorAlpha, 255.0f * (1.0f - 4.0f * 0.05f), 1.0f);
  EXPECT_NEAR(t->toColorAlpha, 255.0f * (1.0f - 4.0f * 0.075f), 1.0f);
  EXPECT_GT(t->fromColorAlpha, t->toColorAlpha);
  t->Simulate(0.025f);
  EXPECT_NE(t->effectFlags & TULM::Fulgor::TEffect::kDone, 0) << "the fourth step reaches the end";
  t->Render();
  EXPECT_EQ(t->lastVertexCount, 0);
}

TEST_F(TracerTest, AStreakSeenEndOnDrawsNothing) {
  // Along the line of sight from the eye (at the origin without a camera).
  ShotContext& shot = Shot({0.0f, 0.0f, -2.0f}, {0.0f, 0.0f, -12.0f});
  TEffectTracer* t = Shoot("  tra textureName spot\n  tra speed 50\n", shot);
  ASSERT_NE(t, nullptr);
  t->Simulate(0.02f);
  t->Render();
  EXPECT_EQ(t->lastVertexCount, 0);
}

TEST_F(TracerTest, AMissingTextureStillDrawsAndUnloadingStopsTheEffect) {
  ShotContext& shot = Shot({0.0f, 1.0f, -5.0f}, {10.0f, 1.0f, -5.0f});
  TEffectTracer* bare = Shoot("  tra textureName nowhere\n  tra speed 50\n", shot);
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->pTexture, nullptr);
  bare->Simulate(0.02f);
  bare->Render();
  EXPECT_EQ(bare->lastVertexCount, 4);

  ShotContext& second = Shot({0.0f, 1.0f, -5.0f}, {10.0f, 1.0f, -5.0f});
  TEffectTracer* t = Shoot("  tra textureName spot\n  tra speed 50\n", second);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(t->pTexture, nullptr);
  // As the texture's unload does: its functors are taken off before each is
  // called, so the effect has nothing left to take off when it goes.
  ZwTexture* texture = t->pTexture;
  TULM::Framework::RemoveTextureUnloadFunctor(texture, &t->m_unloadFN);
  TEffectTracer::TextureUnloadFN(texture, t);
  EXPECT_EQ(t->pTexture, nullptr);
  EXPECT_NE(t->effectFlags & TULM::Fulgor::TEffect::kDone, 0);
}

}  // namespace
}  // namespace quillmoor::effects_tests
