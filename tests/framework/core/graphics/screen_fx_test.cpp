// The full-screen effects' timing: completion, the fade held by contexts,
// the completion message, and the loading-screen messages of the black-screen
// timer.
#include "framework/core/graphics/screen_fx.h"

#include <gtest/gtest.h>

#include "console/gx.h"
#include "console/host.h"
#include "effects/core/vfx_manager.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "framework/core/graphics/tv_system.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "writers/display_setup.h"

namespace {

using TULM::Modules::ScreenFX;

// Steps the full-screen effects by hand: the frame-time source given to ScreenFX returns s_dt, so
// one tick moves an effect by 0.25 s and the expected values follow from counting ticks. A tick
// goes straight to the module's HandleEvents and then to the black-screen timer, and the messages
// sent as a result reach a counter linked to them. The drawing tests put a software display and
// the effects glue under the same fixture, call the render callbacks the module has registered,
// and read pixels back from the frame buffer.
float s_dt = 0.25f;
float TestFrameTime() { return s_dt; }

// A message reaches this handler through the system once it is linked, so the fixture links the
// three counted here and unlinks them before Logic closes.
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
  // The message registry and Logic are opened before the module is made and the counter linked, as
  // both work through messages. s_dt outlives a test, so it is set anew here.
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
  // The links and the module go while Logic is still open. Deleting a null fx does nothing.
  void TearDown() override {
    counter.UnLinkMsg(TULM::Modules::iMsgFadeComplete);
    counter.UnLinkMsg(TULM::Modules::iMsgLoadingScreenStart);
    counter.UnLinkMsg(TULM::Modules::iMsgLoadingScreenStop);
    delete fx;
    ScreenFX::SetFrameTimeSource(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  // Hands the message to the module directly, so a tick arrives even after the module has unlinked
  // itself. The timer runs after the effects and so sees the fade as this tick left it.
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

// The completion is reported on the tick after the time reaches the duration: with 0.25 s ticks,
// two bring it to 0.5 and the third sends the message.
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
  // The message comes from within the call itself; no tick lies between the request and the count.
  EXPECT_EQ(counter.fadeComplete, 2);
  EXPECT_EQ(fx->fade.GetCompletion(), 1.0f);
}

// Two contexts ask for the same fade. The first release changes nothing, even over a full second
// of ticks; the second turns the direction to out and starts the 0.5 s lift.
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
  // The first of these ticks brings the time to 0.5; the rest let the effect end and the module
  // unlink from the running tick.
  Tick(3);
  EXPECT_FALSE(fx->fade.active);
  EXPECT_FALSE(fx->active);  // nothing active: the module stops ticking
  EXPECT_FALSE(fx->IsLinked(PXD::iMsgRunningTick));
}

// Lifting a completed fade is a fade of its own: its end is reported too.
TEST_F(ScreenFXTest, AFadeOutAfterACompletedFadeInReportsItsCompletion) {
  // With 0.5 s in each direction the third tick reports, both going in and lifting.
  fx->ScreenFadeIn(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(4);
  ASSERT_EQ(counter.fadeComplete, 1);
  fx->ScreenFadeOut(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(2);
  EXPECT_EQ(counter.fadeComplete, 1) << "still lifting";
  Tick();
  EXPECT_EQ(counter.fadeComplete, 2);
  EXPECT_FALSE(fx->fade.active);
  Tick(2);
  EXPECT_EQ(counter.fadeComplete, 2);
}

TEST_F(ScreenFXTest, ASecondOfFullFadeRaisesTheLoadingScreenOnce) {
  fx->ScreenFadeIn(black, 0.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(4);  // first full frame arms the timer, then 0.75 s
  EXPECT_EQ(counter.start, 0);
  // The fifth tick brings the black time to a full second, which is the threshold.
  Tick();
  EXPECT_EQ(counter.start, 1);
  EXPECT_TRUE(fx->fade.LoadingScreenActive(fx->fade.blackScreenElapsedTime));
  Tick(4);
  EXPECT_EQ(counter.start, 1);
  // The lift takes 1.0 s, so after two ticks the fade is still half there; the loading screen goes
  // as soon as the screen is no longer fully covered.
  fx->ScreenFadeOut(black, 1.0f, false, TULM::Modules::CONTEXT_DEFAULT);
  Tick(2);
  EXPECT_EQ(counter.stop, 1);
  EXPECT_FALSE(fx->fade.bBlackScreen);
}

TEST_F(ScreenFXTest, ASuppressingContextKeepsTheLoadingScreenDown) {
  // Twelve ticks are 3 s, well past the one-second threshold. No stop is sent either, since no
  // loading screen was started.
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
  // The stop message is sent by this call, without waiting for a tick, and the black time goes
  // back to zero.
  fx->SuppressLoadingScreen(TULM::Modules::CONTEXT_FACE_CREATION);
  EXPECT_EQ(counter.stop, 1);
  EXPECT_EQ(fx->fade.blackScreenElapsedTime, 0.0f);
}

// Paused ticks move the effects on as running ticks do.
TEST_F(ScreenFXTest, PausedTicksKeepTheEffectsRunning) {
  // Tick() sends running ticks, so the paused ones are built here; the third reports the
  // completion, as it does with running ticks.
  fx->ScreenFadeIn(black, 0.5f, false, TULM::Modules::CONTEXT_DEFAULT);
  for (int i = 0; i < 3; ++i) {
    PXD::CMsg tick(PXD::iMsgPausedTick);
    fx->HandleEvents(tick);
  }
  EXPECT_FLOAT_EQ(fx->fade.GetCompletion(), 1.0f);
  EXPECT_EQ(counter.fadeComplete, 1);
}

// Drawing on the software chip through the library's render callbacks.
class ScreenFXDrawTest : public ScreenFXTest {
 protected:
  // The display and the glue must be up before the module is made. The clear comes last, and the
  // grey is read back from the buffer because its pixel format may not hold exactly 200.
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = new quillmoor::tools::DisplaySetup(options);
    ASSERT_TRUE(display->Ok());
    TULM::Fulgor::Glue_InitModule();
    ScreenFXTest::SetUp();
    Clear();
    background = At(0, 0).r;
  }
  void TearDown() override {
    ScreenFXTest::TearDown();
    TULM::Fulgor::Glue_CloseModule();
    delete display;
  }
  // The copy is made for its clear flag, which fills the frame buffer with the grey set above.
  // GXDrawDone waits for the chip, so later pixel reads see the result.
  static void Clear() {
    GXSetCopyClear(GXColor{200, 200, 200, 255}, 0xFFFFFF);
    GXSetDispCopySrc(0, 0, 640, 480);
    GXCopyDisp(nullptr, 1);
    GXDrawDone();
  }
  // Runs the effects callback before the fade callback, without the glue's post passes; a request
  // for one of those stays pending.
  void Render() {
    using TULM::Fulgor::VFXManager;
    ASSERT_NE(VFXManager::GetScreenFXRender(), nullptr);
    VFXManager::GetScreenFXRender()(display->Camera());
    VFXManager::GetScreenFadeFXRender()(display->Camera());
    GXDrawDone();
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) { return console::host::GXPeekEfbColor(x, y); }
  // The cleared grey as the pixel format keeps it.
  int Background() const { return background; }
  int background = 0;
  quillmoor::tools::DisplaySetup* display = nullptr;
};

TEST_F(ScreenFXDrawTest, TheModuleHoldsTheRenderCallbacksWhileItLives) {
  using TULM::Fulgor::VFXManager;
  EXPECT_EQ(VFXManager::GetScreenFXRender(), &ScreenFX::RenderEffects);
  EXPECT_EQ(VFXManager::GetScreenFadeFXRender(), &ScreenFX::RenderFadeEffects);
  delete fx;
  fx = nullptr;
  EXPECT_EQ(VFXManager::GetScreenFXRender(), nullptr);
  EXPECT_EQ(VFXManager::GetScreenFadeFXRender(), nullptr);
  fx = new ScreenFX;
}

// At full strength the bars take an eighth of the height each.
TEST_F(ScreenFXDrawTest, AFullLetterboxDrawsBarsOfAnEighth) {
  // An eighth of 480 lines is 60, so the bars cover rows 0 to 59 and 420 to 479. The checks leave
  // a row or so of slack at the inner edges.
  fx->lbx.Start(0.5f, ScreenFX::DIRECTION_IN, true);
  Tick(3);
  ASSERT_FLOAT_EQ(fx->lbx.GetCompletion(), 1.0f);
  Render();
  EXPECT_EQ(At(320, 0).r, 0);
  EXPECT_EQ(At(320, 59).r, 0);
  EXPECT_EQ(At(320, 61).r, Background());
  EXPECT_EQ(At(320, 418).r, Background());
  EXPECT_EQ(At(320, 421).r, 0);
  EXPECT_EQ(At(320, 479).r, 0);
}

// A fade is drawn by the screen-effect callback, or, after the post effects,
// by the screen-fade callback, never by both.
TEST_F(ScreenFXDrawTest, AFadeDrawsOnceInItsPlace) {
  // Half a second of a 1 s black fade halves the grey. A second draw would halve it again to about
  // a quarter, far outside the tolerance of 4, so the last check also catches a fade drawn twice.
  for (bool after : {false, true}) {
    Clear();
    fx->ScreenFadeIn(ZwRGBA{0, 0, 0, 255}, 1.0f, after, TULM::Modules::CONTEXT_DEFAULT);
    Tick(2);  // half way
    using TULM::Fulgor::VFXManager;
    VFXManager::GetScreenFXRender()(display->Camera());
    GXDrawDone();
    const int half = Background() / 2;
    if (after) {
      EXPECT_EQ(At(10, 10).r, Background());
    } else {
      EXPECT_NEAR(At(10, 10).r, half, 4);
    }
    VFXManager::GetScreenFadeFXRender()(display->Camera());
    GXDrawDone();
    EXPECT_NEAR(At(10, 10).r, half, 4) << after;
    // A zero-length lift by the same context releases the fade before the next pass asks for it in
    // the other place.
    fx->ScreenFadeOut(ZwRGBA{0, 0, 0, 255}, 0.0f, after, TULM::Modules::CONTEXT_DEFAULT);
    Tick(2);
  }
}

// Blur and bloom hand requests to the post passes, which draw them the next
// time the glue runs them.
TEST_F(ScreenFXDrawTest, BlurAndBloomRequestThePostPasses) {
  fx->bloom.Start(0.25f, ScreenFX::DIRECTION_IN, true);
  fx->blur.Start(0.25f, ScreenFX::DIRECTION_IN, true);
  Tick(2);
  Render();
  EXPECT_TRUE(TULM::Fulgor::ScreenBloom::Pending());
  EXPECT_TRUE(TULM::Fulgor::ScreenBlur::Pending());
  // Running the post passes uses up both requests, so neither is drawn again on a later frame.
  TULM::Fulgor::Glue_Post(display->Camera(), 1);
  EXPECT_FALSE(TULM::Fulgor::ScreenBloom::Pending());
  EXPECT_FALSE(TULM::Fulgor::ScreenBlur::Pending());
  GXDrawDone();
  EXPECT_GT(At(320, 240).r, Background());  // bloom added light
}

// One field lasts 1000 / 59.94, about 16.68 ms.
TEST(TvSystem, FieldTiming) {
  EXPECT_FLOAT_EQ(TULM::TVSYSTEM::NUMBER_OF_FIELDS_PER_SECOND, 59.94f);
  EXPECT_FLOAT_EQ(TULM::TVSYSTEM::FIELD_DURATION_IN_MS, 1000.0f / 59.94f);
  EXPECT_EQ(TULM::TVSYSTEM::TestForPAL(), TULM::TVSYSTEM::gTvType);
}

}  // namespace
