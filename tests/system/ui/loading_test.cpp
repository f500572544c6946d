// The loading screen's fade state, its own drawing while the render loop is
// off, and the squares it draws.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "engine/core/texture.h"
#include "engine/core/raster.h"
#include "framework/core/event_handler.h"
#include "system/ui/builtin_blobs.h"
#include "system/ui/loading.h"
#include "writers/display_setup.h"

namespace {

namespace Loading = TULM::Loading;

// The hooks are lambdas that capture nothing, so they can only answer and keep records through a
// global of this type. A test sets the two flags to steer the module and reads the counters
// afterwards.
struct HookLog {
  bool renderEnabled = true;
  bool suppressed = false;
  int homeMenuDraws = 0;
  std::vector<int> shockPauses;
  int shockEnds = 0;
};
HookLog g_log;

class LoadingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Virtual time makes the millisecond limits below exact: the tests move the clock themselves
    // instead of waiting.
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    g_log = HookLog{};
    Loading::Hooks hooks;
    hooks.isRenderEnabled = [] { return g_log.renderEnabled; };
    hooks.drawHomeMenu = [] { ++g_log.homeMenuDraws; };
    hooks.pauseShock = [](int pause) { g_log.shockPauses.push_back(pause); };
    hooks.endAllShock = [] { ++g_log.shockEnds; };
    hooks.loadingScreensSuppressed = [] { return g_log.suppressed; };
    Loading::SetHooks(hooks);
  }
  // The module's state is global and outlives the fixture, so Shutdown has to bring a screen that
  // is still up back to idle before the next test. The real clock is put back for other tests in
  // the same program.
  void TearDown() override {
    Loading::Shutdown();
    Loading::ClearHooks();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  // Moves only the clock. The tests call Poll afterwards to let the state catch up.
  static void AdvanceMs(int ms) { console::host::AdvanceClock(static_cast<u64>(OSMillisecondsToTicks(ms))); }
};

TEST_F(LoadingTest, FadesInToShownThenOutToIdleOnTheNextPoll) {
  EXPECT_FALSE(Loading::InLoadingScreen());
  Loading::FadeIn(5.0f);
  EXPECT_EQ(Loading::STATE_FADING_IN, Loading::GetState());
  EXPECT_TRUE(Loading::InLoadingScreen());
  EXPECT_EQ(std::vector<int>{1}, g_log.shockPauses);

  // The fade ends when the elapsed time reaches the fade time: 4990 ms of 5000 is still fading in,
  // and 10 ms more makes exactly 5000, which is enough.
  AdvanceMs(4990);
  Loading::Poll();
  EXPECT_EQ(Loading::STATE_FADING_IN, Loading::GetState());
  AdvanceMs(10);
  Loading::Poll();
  EXPECT_EQ(Loading::STATE_SHOWN, Loading::GetState());
  EXPECT_NEAR(5.0f, Loading::GetElapsedSec(), 1e-4f);

  Loading::FadeOut();
  EXPECT_EQ(Loading::STATE_FADING_OUT, Loading::GetState());
  EXPECT_TRUE(Loading::InLoadingScreen());
  EXPECT_EQ(1, g_log.shockEnds);
  // The pauses are recorded in order: 1 from the fade-in, then 0 from the fade-out.
  EXPECT_EQ((std::vector<int>{1, 0}), g_log.shockPauses);
  Loading::FadeOut();  // already fading out: nothing more
  EXPECT_EQ(1, g_log.shockEnds);
  Loading::Poll();  // the fade-out takes no time
  EXPECT_EQ(Loading::STATE_IDLE, Loading::GetState());
  EXPECT_FALSE(Loading::InLoadingScreen());
}

TEST_F(LoadingTest, FadeInWhileUpDoesNotRestartButWhileFadingOutDoes) {
  Loading::FadeIn(5.0f);
  AdvanceMs(2000);
  Loading::Poll();
  Loading::FadeIn(5.0f);
  // A restart would have put the elapsed time back to 0.
  EXPECT_NEAR(2.0f, Loading::GetElapsedSec(), 1e-4f) << "fading in: not restarted";
  AdvanceMs(3000);
  Loading::Poll();
  ASSERT_EQ(Loading::STATE_SHOWN, Loading::GetState());
  Loading::FadeIn(1.0f);
  EXPECT_EQ(Loading::STATE_SHOWN, Loading::GetState());
  // A call ignored while the screen is shown must leave the running fade time alone too, so it
  // stays 5 and not 1.
  EXPECT_EQ(5.0f, Loading::GetFadeTime());

  Loading::FadeOut();
  Loading::FadeIn(1.0f);
  EXPECT_EQ(Loading::STATE_FADING_IN, Loading::GetState());
  // No poll comes between FadeOut and this FadeIn, so the screen never reached idle. The exact 0
  // shows that the clock of the fade began anew.
  EXPECT_EQ(0.0f, Loading::GetElapsedSec());
  EXPECT_EQ(1.0f, Loading::GetFadeTime());
}

TEST_F(LoadingTest, SuppressedFadeInIsDroppedAndTheFadeOutThenDoesNothing) {
  g_log.suppressed = true;
  Loading::FadeIn(5.0f);
  EXPECT_FALSE(Loading::InLoadingScreen());
  // The caller's matching fade-out still arrives after a dropped fade-in. From idle it must not
  // touch the shock hooks, or it would end effects this screen never paused.
  Loading::FadeOut();
  EXPECT_EQ(Loading::STATE_IDLE, Loading::GetState());
  EXPECT_TRUE(g_log.shockPauses.empty());
  EXPECT_EQ(0, g_log.shockEnds);
}

TEST_F(LoadingTest, DrawsItselfOnlyWhileTheRenderLoopIsOffAndAtMostEvery30Ms) {
  Loading::FadeIn(5.0f);
  AdvanceMs(100);
  Loading::Poll();
  EXPECT_EQ(0, g_log.homeMenuDraws) << "the render loop draws the frame";

  g_log.renderEnabled = false;
  // Entering fade-in made the first picture due at once.
  Loading::FadeOut();
  // This is accepted only because the state is fading out; a FadeIn during the first fade would
  // have been ignored. The picture times then run: drawn at 1 ms, skipped at 21 ms (20 since the
  // last), drawn at 41 ms (40 since the last).
  Loading::FadeIn(5.0f);
  AdvanceMs(1);
  Loading::Poll();
  EXPECT_EQ(1, g_log.homeMenuDraws);
  AdvanceMs(20);
  Loading::Poll();
  EXPECT_EQ(1, g_log.homeMenuDraws);
  AdvanceMs(20);
  Loading::Poll();
  EXPECT_EQ(2, g_log.homeMenuDraws);

  // Idle with the render loop off: the HOME menu is drawn every poll.
  Loading::FadeOut();
  Loading::Poll();
  ASSERT_EQ(Loading::STATE_IDLE, Loading::GetState());
  // Counted only after idle is reached, so a draw made by the poll that ended the fade-out does
  // not blur the result.
  const int before = g_log.homeMenuDraws;
  Loading::Poll();
  Loading::Poll();
  EXPECT_EQ(before + 2, g_log.homeMenuDraws);
}

// The square quads drawn at a cycle time, without background.
std::vector<Loading::Quad> Squares(float t, bool wide = false, bool subtitle = false,
                                   std::int32_t state = Loading::STATE_SHOWN, float fadeTime = 0.0f) {
  Loading::Quad quads[Loading::kMaxQuads];
  // The screen is fixed at 640 by 480, which the expected positions below are scaled by. The
  // return value is the number of quads written, and only those are copied out.
  const int n = Loading::BuildQuads(640.0f, 480.0f, wide, subtitle, state, t, fadeTime, false, nullptr, quads);
  return std::vector<Loading::Quad>(quads, quads + n);
}

// Gives the middle as a fraction of the width, valid only for quads built on the 640 wide screen
// of Squares.
float Centre(const Loading::Quad& q) { return (q.x0 + q.x1) / 2.0f / 640.0f; }

TEST(LoadingSquares, OneSquareAtATimeStepsFromOneSixthToFiveSixthsEvery224Seconds) {
  for (int cycle = 0; cycle < 2; ++cycle) {
    for (int i = 0; i < 5; ++i) {
      // Five slots of 2.24 s make a cycle of 11.2 s, and each sample lies 1 s into its slot, when
      // the square is visible. For cycle 1 and i = 2, t is 11.2 + 4.48 + 1 = 16.68 and the centre
      // is 3/6 of the width.
      const float t = 11.2f * static_cast<float>(cycle) + 2.24f * static_cast<float>(i) + 1.0f;
      const std::vector<Loading::Quad> q = Squares(t);
      ASSERT_EQ(1u, q.size()) << t;
      EXPECT_NEAR(static_cast<float>(i + 1) / 6.0f, Centre(q[0]), 1e-5f) << t;
      EXPECT_NEAR(0.75f * 480.0f, q[0].y0, 1e-3f);
      EXPECT_NEAR(0.9f * 480.0f, q[0].y1, 1e-3f);
      EXPECT_NEAR(1.0f / 6.0f, Centre(Squares(t, false, true)[0]), 1e-5f) << "subtitle on screen";
    }
  }
  // A square rises for 0.8 s and falls for 1.34 s, so it is gone at 2.14 s and the next one starts
  // at 2.24 s.
  EXPECT_TRUE(Squares(2.2f).empty()) << "0.1 s gap between squares";
}

TEST(LoadingSquares, SizeAndAlphaFollowTheAspectAndTheSquaresFades) {
  const Loading::Quad narrow = Squares(1.0f)[0];
  EXPECT_NEAR(0.15f * 480.0f, narrow.x1 - narrow.x0, 1e-3f);
  const Loading::Quad wide = Squares(1.0f, true)[0];
  // The wide square is 54 units across against 72 on the narrow screen. Stretched to 16:9 it still
  // looks square, as 54 * 4/3 = 72.
  EXPECT_NEAR(0.084375f * 640.0f, wide.x1 - wide.x0, 1e-3f);

  struct Case {
    float t;
    float alpha;
  };
  // The alpha is linear both ways: 0.4 / 0.8 = 0.5 on the rise, 1 at the peak, 1 - 0.67 / 1.34 =
  // 0.5 on the fall. The last case is 0.2 s into the second slot, 0.2 / 0.8 = 0.25.
  for (const Case c : {Case{0.4f, 0.5f}, Case{0.8f, 1.0f}, Case{0.8f + 0.67f, 0.5f}, Case{2.24f + 0.2f, 0.25f}}) {
    const std::vector<Loading::Quad> q = Squares(c.t);
    ASSERT_EQ(1u, q.size()) << c.t;
    EXPECT_NEAR(c.alpha, q[0].a, 1e-4f) << c.t;
  }
  // Half way through a 2 s fade-in the square is at half its alpha; fading out, the complement.
  const float a = 1.0f - (1.0f - 0.8f) / 1.34f;
  // The same time drives the square's own fade and the screen's, and the two multiply. At 1 s the
  // square alone is at about 0.851; fading in gives 1 / 2 of that, fading out 1 - 1 / (4/3) = 0.25
  // of it.
  EXPECT_NEAR(0.5f * a, Squares(1.0f, false, false, Loading::STATE_FADING_IN, 2.0f)[0].a, 1e-4f);
  EXPECT_NEAR(0.25f * a, Squares(1.0f, false, false, Loading::STATE_FADING_OUT, 4.0f / 3.0f)[0].a,
              1e-4f);
}

TEST(LoadingSquares, BackgroundIsAnOpaqueBlackFullScreenFillFirst) {
  Loading::Quad quads[Loading::kMaxQuads];
  const int n = Loading::BuildQuads(854.0f, 480.0f, true, false, Loading::STATE_SHOWN, 1.0f, 0.0f, true, nullptr, quads);
  // The time of 1 s falls while a square is visible, hence two quads. The fill has to be first, or
  // it would cover the square.
  ASSERT_EQ(2, n);
  EXPECT_EQ(3, quads[0].blendMode);
  EXPECT_EQ(854.0f, quads[0].x1);
  EXPECT_EQ(1.0f, quads[0].a);
  EXPECT_EQ(0.0f, quads[0].r);
  EXPECT_EQ(0, quads[1].blendMode);
}

// With the engine up: the built-in dictionary, the manager's messages and
// the pictures drawn through the hook.
struct DrawLog {
  std::vector<Loading::Quad> quads;
};
// Filled by the drawQuad hook, so the tests can inspect what would have been drawn.
DrawLog g_draws;

// Adds a display, a camera and the message system to the base fixture, and puts in hooks that
// record quads. The shock and suppression hooks are left unset here, so fading must work without
// them.
class LoadingEngineTest : public LoadingTest {
 protected:
  void SetUp() override {
    LoadingTest::SetUp();
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    PXD::CEventHandler::Open(0, 0);
    g_draws = DrawLog{};
    Loading::Hooks hooks;
    hooks.isRenderEnabled = [] { return g_log.renderEnabled; };
    hooks.drawHomeMenu = [] { ++g_log.homeMenuDraws; };
    hooks.drawQuad = [](const Loading::Quad& q) { g_draws.quads.push_back(q); };
    Loading::SetHooks(hooks);
    // The manager reacts when the tests send these ids although it is never given them, so the two
    // sides meet by message name. The names must stay equal to those the manager uses.
    PXD::CEventHandler::RegisterMsg(start, "iMsgLoadingScreenStart");
    PXD::CEventHandler::RegisterMsg(stop, "iMsgLoadingScreenStop");
    PXD::CEventHandler::RegisterMsg(preShow, "iMsgPreShowRaster");
  }
  void TearDown() override {
    // The manager must go while its messages and the display still exist. The base TearDown calls
    // Shutdown once more, so a repeated call has to do no harm.
    Loading::Shutdown();
    PXD::CEventHandler::UnRegisterMsg(start);
    PXD::CEventHandler::UnRegisterMsg(stop);
    PXD::CEventHandler::UnRegisterMsg(preShow);
    display.reset();
    LoadingTest::TearDown();
  }
  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  PXD::CEventId start, stop, preShow;
};

TEST_F(LoadingEngineTest, InitReadsTheSoftWhiteSquareFromTheBuiltInDictionary) {
  ASSERT_GT(TULM::Loading::frames_size, 0u);
  Loading::Init();
  ZwTexture* texture = Loading::GetTexture();
  ASSERT_NE(nullptr, texture);
  EXPECT_STREQ("frame1", texture->name);
  ASSERT_NE(nullptr, texture->raster);
  EXPECT_EQ(32, texture->raster->width);
  EXPECT_EQ(32, texture->raster->height);
  ASSERT_NE(nullptr, Loading::LoadingManager::GetSingletonPtr());
  // A second start-up keeps the first texture and manager.
  Loading::LoadingManager* manager = Loading::LoadingManager::GetSingletonPtr();
  Loading::Init();
  EXPECT_EQ(texture, Loading::GetTexture());
  EXPECT_EQ(manager, Loading::LoadingManager::GetSingletonPtr());
}

TEST_F(LoadingEngineTest, ManagerFadesOnTheScreenEffectsMessagesAndDrawsOverFramesOnlyWhileUp) {
  Loading::Init();
  // A valid camera is passed so that the empty result can only come from the idle state.
  PXD::SendMsg(preShow, display->Camera());
  EXPECT_TRUE(g_draws.quads.empty()) << "idle: not linked to the pre-show message";

  PXD::SendMsg(start);
  EXPECT_EQ(Loading::STATE_FADING_IN, Loading::GetState());
  EXPECT_EQ(5.0f, Loading::GetFadeTime());
  AdvanceMs(1000);
  Loading::Poll();
  PXD::SendMsg(preShow, display->Camera());
  // The render loop counts as on here, so Poll draws nothing itself and the one quad comes from
  // the pre-show message.
  ASSERT_EQ(1u, g_draws.quads.size()) << "over the frame: no background, one square";
  EXPECT_EQ(0, g_draws.quads[0].blendMode);
  EXPECT_EQ(Loading::GetTexture(), g_draws.quads[0].texture);
  PXD::SendMsg(preShow, nullptr);  // no camera: nothing
  EXPECT_EQ(1u, g_draws.quads.size());

  PXD::SendMsg(stop);
  EXPECT_EQ(Loading::STATE_FADING_OUT, Loading::GetState());
  Loading::Poll();
  ASSERT_EQ(Loading::STATE_IDLE, Loading::GetState());
  g_draws.quads.clear();
  PXD::SendMsg(preShow, display->Camera());
  EXPECT_TRUE(g_draws.quads.empty()) << "back to idle: unlinked";
}

TEST_F(LoadingEngineTest, DrawsWithBackgroundIntoTheMainCameraWhileTheRenderLoopIsOff) {
  Loading::Init();
  // Being static, the camera can be read by a lambda without a capture. It is assigned separately
  // because an initializer would run only once, leaving an old camera if the test is repeated.
  static ZwCamera* s_camera = nullptr;
  s_camera = display->Camera();
  Loading::Hooks hooks;
  hooks.isRenderEnabled = [] { return false; };
  hooks.mainCamera = [] { return s_camera; };
  hooks.drawQuad = [](const Loading::Quad& q) { g_draws.quads.push_back(q); };
  Loading::SetHooks(hooks);
  Loading::FadeIn(5.0f);
  AdvanceMs(1000);
  Loading::Poll();
  ASSERT_EQ(2u, g_draws.quads.size());
  EXPECT_EQ(3, g_draws.quads[0].blendMode);
  EXPECT_EQ(nullptr, g_draws.quads[0].texture);
  EXPECT_EQ(Loading::GetTexture(), g_draws.quads[1].texture);
}

TEST_F(LoadingEngineTest, ShutdownWhileUpLeavesNoHandlerOnTheMessages) {
  Loading::Init();
  // Started first on purpose: only while the screen is up is the manager linked to the pre-show
  // message as well, so Shutdown has that link to undo too.
  PXD::SendMsg(start);
  ASSERT_TRUE(Loading::InLoadingScreen());
  Loading::Shutdown();
  EXPECT_EQ(nullptr, Loading::LoadingManager::GetSingletonPtr());
  EXPECT_FALSE(Loading::InLoadingScreen());
  // The messages reach no deleted manager.
  PXD::SendMsg(preShow, display->Camera());
  PXD::SendMsg(start);
  EXPECT_TRUE(g_draws.quads.empty());
  EXPECT_FALSE(Loading::InLoadingScreen());
}

}  // namespace
