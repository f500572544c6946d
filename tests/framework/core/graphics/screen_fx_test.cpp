// The full-screen effects' timing: completion, the fade held by contexts,
// the completion message, and the loading-screen messages of the black-screen
// timer.
#include "framework/core/graphics/screen_fx.h"

#include <gtest/gtest.h>

#include "framework/core/graphics/tv_system.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"

namespace {

using TULM::Modules::ScreenFX;

float s_dt = 0.25f;
float TestFrameTime() { return s_dt; }

class Counter : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(TULM::Modules::iMsgFadeComplete)) ++fadeComplete;
    if (msg.IsMsg(TULM::Modules::iMsgLoadingScreenStart)) ++start;
    if (msg.IsMsg(TULM::Modules::iMsgLoadingScreenStop)) ++stop;
  }
  int fadeComplete = 0, start = 0, stop = 0;
};

class ScreenFXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    s_dt = 0.25f;
    ScreenFX::SetFrameTimeSource(&TestFrameTime);
    fx = new ScreenFX;
    counter.LinkMsg(TULM::Modules::iMsgFadeComplete);
    counter.LinkMsg(TULM::Modules::iMsgLoadingScreenStart);
    counter.LinkMsg(TULM::Modules::iMsgLoadingScreenStop);
  }
  void TearDown() override {
    counter.UnLinkMsg(TULM::Modules::iMsgFadeComplete);
    counter.UnLinkMsg(TULM::Modules::iMsgLoadingScreenStart);
    counter.UnLinkMsg(TULM::Modules::iMsgLoadingScreenStop);
    delete fx;
    ScreenFX::SetFrameTimeSource(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  void Tick(int n = 1) {
    for (int i = 0; i < n; ++i) {
      PXD::CMsg tick(PXD::iMsgRunningTick);
      fx->HandleEvents(tick);
      ScreenFX::Effect::UpdateBlackScreenTimer(nullptr);
    }
  }

  ScreenFX* fx = nullptr;
  Counter counter;
  const ZwRGBA black{0, 0, 0, 255};
};

TEST(ScreenFXEffect, CompletionFollowsDirectionAndTime) {
  ScreenFX::Effect e;
  EXPECT_EQ(e.GetCompletion(), 0.0f);
  e.active = true;
  e.duration = 2.0f;
  e.time = 0.5f;
  EXPECT_FLOAT_EQ(e.GetCompletion(), 0.25f);
  e.direction = ScreenFX::DIRECTION_OUT;
  EXPECT_FLOAT_EQ(e.GetCompletion(), 0.75f);
  e.time = 2.0f;
  EXPECT_EQ(e.GetCompletion(), 0.0f);
  e.direction = ScreenFX::DIRECTION_IN;
  EXPECT_EQ(e.GetCompletion(), 1.0f);
  e.active = false;
  e.Stop(1.0f);  // only while active
  EXPECT_EQ(e.direction, ScreenFX::DIRECTION_IN);
}

TEST_F(ScreenFXTest, AFadeCompletesOnceAndStaysHeld) {
  fx->ScreenFadeIn(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  EXPECT_TRUE(fx->active);
  EXPECT_TRUE(fx->IsLinked(PXD::iMsgRunningTick));
  Tick(2);  // time reaches 0.5
  EXPECT_EQ(counter.fadeComplete, 0);
  Tick();
  EXPECT_EQ(counter.fadeComplete, 1);
  Tick(3);
  EXPECT_EQ(counter.fadeComplete, 1);
  EXPECT_EQ(fx->fade.GetCompletion(), 1.0f);
  // Asking again for a full fade only repeats the completion.
  fx->ScreenFadeIn(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  EXPECT_EQ(counter.fadeComplete, 2);
  EXPECT_EQ(fx->fade.GetCompletion(), 1.0f);
}

TEST_F(ScreenFXTest, TheFadeLiftsOnlyWhenItsLastContextLetsGo) {
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_1);
  Tick();
  fx->ScreenFadeOut(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(4);
  EXPECT_EQ(fx->fade.GetCompletion(), 1.0f);
  fx->ScreenFadeOut(black, 0.5f, false, TULM::Modules::CONTEXT_1);
  EXPECT_EQ(fx->fade.direction, ScreenFX::DIRECTION_OUT);
  Tick();
  EXPECT_FLOAT_EQ(fx->fade.GetCompletion(), 0.5f);
  Tick(3);
  EXPECT_FALSE(fx->fade.active);
  EXPECT_FALSE(fx->active);  // nothing active: the module stops ticking
  EXPECT_FALSE(fx->IsLinked(PXD::iMsgRunningTick));
}

TEST_F(ScreenFXTest, ASecondOfFullFadeRaisesTheLoadingScreenOnce) {
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(4);  // first full frame arms the timer, then 0.75 s
  EXPECT_EQ(counter.start, 0);
  Tick();
  EXPECT_EQ(counter.start, 1);
  EXPECT_TRUE(fx->fade.LoadingScreenActive(fx->fade.blackScreenElapsedTime));
  Tick(4);
  EXPECT_EQ(counter.start, 1);
  fx->ScreenFadeOut(black, 1.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(2);
  EXPECT_EQ(counter.stop, 1);
  EXPECT_FALSE(fx->fade.bBlackScreen);
}

TEST_F(ScreenFXTest, ASuppressingContextKeepsTheLoadingScreenDown) {
  fx->SuppressLoadingScreen(TULM::Modules::CONTEXT_IN_GAME_VIDEO);
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_IN_GAME_VIDEO);
  Tick(12);
  fx->ScreenFadeOut(black, 0.0f, false, TULM::Modules::CONTEXT_IN_GAME_VIDEO);
  Tick(2);
  EXPECT_EQ(counter.start, 0);
  EXPECT_EQ(counter.stop, 0);
}

TEST_F(ScreenFXTest, SuppressingAShowingLoadingScreenLowersIt) {
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(6);
  ASSERT_EQ(counter.start, 1);
  fx->SuppressLoadingScreen(TULM::Modules::CONTEXT_FACE_CREATION);
  EXPECT_EQ(counter.stop, 1);
  EXPECT_EQ(fx->fade.blackScreenElapsedTime, 0.0f);
}

TEST(TvSystem, FieldTiming) {
  EXPECT_FLOAT_EQ(TULM::TVSYSTEM::NUMBER_OF_FIELDS_PER_SECOND, 59.94f);
  EXPECT_FLOAT_EQ(TULM::TVSYSTEM::FIELD_DURATION_IN_MS, 1000.0f / 59.94f);
  EXPECT_EQ(TULM::TVSYSTEM::TestForPAL(), TULM::TVSYSTEM::gTvType);
}

}  // namespace
