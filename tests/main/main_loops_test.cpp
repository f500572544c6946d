// The frame's order, and the front-end and game loops' closes, over the
// global services. The services live for the rest of the process, so every
// scenario runs in a child process of its own.
#include "main/main_loops.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/host.h"
#include "console/vi.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "framework/core/stream_manager.h"
#include "framework/core/system.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "main/game_services.h"
#include "main/main_loop.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "services_child.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_sub_screen.h"
#include "uiplayer/game/ui_service.h"

namespace {

// Writes down which of the frame's steps ran, in order.
std::string gSteps;
struct StepRecorder : PXD::CEventHandler {
  StepRecorder() {
    LinkMsg(TULM::Framework::System::iMsgSystemTick);
    LinkMsg(PXD::iMsgRunningTick);
    LinkMsg(PXD::iMsgPreRender);
    LinkMsg(TULM::Framework::Modules::iMsgAbortMovie);
  }
  ~StepRecorder() override {
    UnLinkMsg(TULM::Framework::System::iMsgSystemTick);
    UnLinkMsg(PXD::iMsgRunningTick);
    UnLinkMsg(PXD::iMsgPreRender);
    UnLinkMsg(TULM::Framework::Modules::iMsgAbortMovie);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(TULM::Framework::System::iMsgSystemTick)) gSteps += "system ";
    if (msg.IsMsg(PXD::iMsgRunningTick)) gSteps += "logic ";
    if (msg.IsMsg(PXD::iMsgPreRender)) gSteps += "render ";
    if (msg.IsMsg(TULM::Framework::Modules::iMsgAbortMovie)) gSteps += "abort-movie ";
  }
};
void RecordInput() { gSteps += "input "; }
// A level close that asks for a stream: the stream manager has work again.
void LoadOnLevelClose() {
  gSteps += "load ";
  TULM::Framework::StreamManager::GetSingletonPtr()->Load("testmap\\late.str", 0.0f, 0);
}
struct BeginLoadRecorder : PXD::CEventHandler {
  BeginLoadRecorder() { LinkMsg(TULM::Framework::iMsgStreamBeginLoad); }
  ~BeginLoadRecorder() override { UnLinkMsg(TULM::Framework::iMsgStreamBeginLoad); }
  void HandleEvents(PXD::CMsg&) override { gSteps += "begin-load "; }
};

class MainLoops : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// The system tick, then input (handed to the input device manager whatever
// the logic state), then logic, then rendering.
TEST_F(MainLoops, TheFrameRunsTheSystemTickInputLogicAndRenderInThatOrder) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::Framework::InputDeviceManager::SetHomeMenuUpdateHook(&RecordInput);
        PXD::MainLoop::Render::Open();
        PXD::MainLoop::Render::SetEnabled(1);
        PXD::MainLoop::Logic::SetEnabled(1);
        StepRecorder recorder;
        gSteps.clear();
        PXD::MainLoop::Poll();
        CHILD_CHECK(gSteps == "system input logic render ");
        // Input is read while logic stands too.
        PXD::MainLoop::Logic::SetEnabled(0);
        gSteps.clear();
        PXD::MainLoop::Poll();
        CHILD_CHECK(gSteps == "system input render ");
        if (!qmtest::gChildFailures.empty()) qmtest::gChildFailures += "steps: " + gSteps + "\n";
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// Closing the front end aborts a movie that is not idle, and only then.
TEST_F(MainLoops, TheFrontEndsCloseAbortsAMovieThatIsNotIdle) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        StepRecorder recorder;
        TULM::MainLoop::FrontendMainLoop frontEnd(0);
        TULM::MainLoop::GameServices_OpenFrontEndServices();
        gSteps.clear();
        frontEnd.Close();
        CHILD_CHECK(gSteps.find("abort-movie") == std::string::npos);
        CHILD_CHECK(TULM::MainLoop::s_pServices->m_pFrontEndServices == nullptr);

        TULM::MainLoop::GameServices_OpenFrontEndServices();
        auto* movie = TULM::Framework::Modules::MoviePlayer::GetSingletonPtr();
        CHILD_CHECK(movie != nullptr);
        TULM::Framework::Modules::MoviePlayParameters params("nothere", nullptr);
        PXD::SendMsg(TULM::Framework::Modules::iMsgStartMovie, &params);
        CHILD_CHECK(movie != nullptr && movie->GetState() != TULM::Framework::Modules::MPS_IDLE);
        gSteps.clear();
        frontEnd.Close();
        CHILD_CHECK(gSteps == "abort-movie ");
        if (!qmtest::gChildFailures.empty()) qmtest::gChildFailures += "steps: " + gSteps + "\n";
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// Opening the front end forgets a challenge chosen for a game that never
// ran it: the front end's own challenge entries share the ids. It opens the
// same with or without a main-loop manager (a loop driven on its own).
TEST_F(MainLoops, TheFrontEndsOpenForgetsThePendingChallenge) {
  for (const bool withLoops : {true, false}) {
    SCOPED_TRACE(withLoops ? "with the main-loop manager" : "without a main-loop manager");
    EXPECT_EXIT(
        {
          qmtest::OpenFrameworkAndServices();
          auto* challenges = TULM::Modules::ZidAvoChallengeManager::GetSingletonPtr();
          CHILD_CHECK(challenges != nullptr);
          const TULM::Common::guid128_t id(0x70047EC1, 0, 0, 4);
          challenges->SetPendingChallengeID(id);
          std::unique_ptr<TULM::MainLoopManager> loops;
          if (withLoops) loops = std::make_unique<TULM::MainLoopManager>();
          TULM::MainLoop::FrontendMainLoop frontEnd(0);
          frontEnd.Open(0);
          CHILD_CHECK(challenges->GetPendingChallengeID() == TULM::Common::guid128_t(TULM::Common::kClear));
          frontEnd.Close();
          qmtest::FinishChild();
        },
        ::testing::ExitedWithCode(0), "");
  }
}

// Closing the front end ends its screens at once, whatever their steps were
// waiting for (the front end's movie that is not on this disc, the child's
// stream): nothing they held stays held for the next loop, neither the
// movie player's activation nor the child's pause of the simulation, and
// the screens go with the movie service.
TEST_F(MainLoops, TheFrontEndsCloseEndsItsScreensAndGivesBackWhatTheyHeld) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::FrontendMainLoop frontEnd(0);
        TULM::MainLoop::GameServices_OpenFrontEndServices();
        TULM::UI::UIScreenManager::StartService();
        auto* manager = TULM::UI::UIScreenManager::GetSingletonPtr();
        CHILD_CHECK(manager != nullptr);
        manager->OpenFrontEnd();
        auto* screen = TULM::UI::UIFrontEndScreen::GetSingletonPtr();
        auto* popup = TULM::UI::UIPopupScreen::GetSingletonPtr();
        CHILD_CHECK(screen != nullptr && popup != nullptr);
        for (int i = 0; i < 3; ++i) PXD::SendMsg(TULM::Vyx::iMsgVyxTick);
        screen->OpenChildScreen(TULM::Vyx::VyxExtObject::Create<TULM::UI::UISubScreen>("options", 0u, 0u, false));
        manager->OpenChild(popup, "_level3", 0);
        CHILD_CHECK(screen->IsVisible() && popup->IsVisible());
        CHILD_CHECK(TULM::Vyx::VyxScreen::GetNumActive() > 0);
        PXD::MainLoop::Logic::Poll();
        // The child waits for its stream with the simulation paused.
        CHILD_CHECK(PXD::MainLoop::Logic::IsPaused());
        frontEnd.Close();
        CHILD_CHECK(TULM::Vyx::VyxScreen::GetNumActive() == 0);
        PXD::MainLoop::Logic::Poll();
        CHILD_CHECK(!PXD::MainLoop::Logic::IsPaused());
        CHILD_CHECK(TULM::UI::UIFrontEndScreen::GetSingletonPtr() == nullptr);
        CHILD_CHECK(TULM::UI::UIPopupScreen::GetSingletonPtr() == nullptr);
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// The game loop's close purges the streams before the level closes; after
// it they are only ticked: a load the level's close asked for is started,
// not purged.
TEST_F(MainLoops, TheGameLoopsCloseTicksWhatTheLevelsCloseAskedFor) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::Framework::AudioManager::SetLevelCloseHook(&LoadOnLevelClose);
        TULM::MainLoop::GameServices_OpenLevelServices();
        BeginLoadRecorder recorder;
        TULM::MainLoop::GameMainLoop game(0);
        gSteps.clear();
        game.Close();
        CHILD_CHECK(gSteps == "load begin-load ");
        CHILD_CHECK(!TULM::MainLoop::GameServices_AreLevelServicesOpen());
        auto* streams = TULM::Framework::StreamManager::GetSingletonPtr();
        CHILD_CHECK(streams != nullptr && streams->IsIdle());
        if (!qmtest::gChildFailures.empty()) qmtest::gChildFailures += "steps: " + gSteps + "\n";
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

// What the loops' polls answer: the front end stays, ends the program when
// asked to exit without a map, and switches once a map is launched; the game
// loop stays until it may exit, then switches, or ends the program after a
// shutdown.
TEST_F(MainLoops, ThePollsAnswerStayExitOrSwitch) {
  EXPECT_EXIT(
      {
        qmtest::OpenFrameworkAndServices();
        TULM::MainLoop::GameServices_OpenFrontEndServices();
        TULM::MainLoop::FrontendMainLoop frontEnd(0);
        CHILD_CHECK(frontEnd.Poll() == TULM::kMainLoopStay);
        frontEnd.Exit();
        CHILD_CHECK(frontEnd.Poll() == TULM::kMainLoopExit);
        frontEnd.LaunchMap("testmap", "level");
        CHILD_CHECK(frontEnd.Poll() == TULM::kMainLoopSwitch);
        CHILD_CHECK(std::string(frontEnd.GetMapName()) == "testmap");
        TULM::MainLoop::GameServices_CloseFrontEndServices();

        TULM::MainLoop::GameMainLoop game(0);
        CHILD_CHECK(game.Poll() == TULM::kMainLoopStay);
        game.Exit();
        CHILD_CHECK(game.Poll() == TULM::kMainLoopSwitch);
        game.MenuShutdown();
        CHILD_CHECK(game.Poll() == TULM::kMainLoopExit);
        qmtest::FinishChild();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
