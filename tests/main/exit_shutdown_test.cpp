// The end of the program: the request reaches the loop that ran when it came,
// and the final shutdown restarts, returns to the system menu or powers off
// by the requested type.
#include <gtest/gtest.h>

#include <cstdlib>

#include "console/host.h"
#include "console/os.h"
#include "console/vi.h"
#include "console/kpad.h"
#include "console/wpad.h"
#include "main/main_loop.h"
#include "main/main_loops.h"
#include "main/rvl/exit.h"
#include "modules/shutdown/shutdown_manager.h"

namespace {

using TULM::MainLoopManager;

// Loops that open without starting anything.
class QuietGame : public TULM::MainLoop::GameMainLoop {
 public:
  // The base constructor gets 0 here and in the front-end double below; the tests tell the two
  // loops apart by the name id they are registered under, not by this argument.
  QuietGame() : GameMainLoop(0) {}
  void Open(std::uint32_t) override {}
};
class QuietFrontEnd : public TULM::MainLoop::FrontendMainLoop {
 public:
  QuietFrontEnd() : FrontendMainLoop(0) {}
  void Open(std::uint32_t) override {}
};

class ExitRouting : public ::testing::Test {
 protected:
  // The exit request is static state of RVL::Exit and outlives a test, so it is cleared before and
  // after each one. Both loops are registered under the ids that the tests later pass to
  // OpenSystem.
  void SetUp() override {
    RVL::Exit::ClearForTest();
    manager.Register(MainLoopManager::IdFromName("GameMainLoop"), &game);
    manager.Register(MainLoopManager::IdFromName("FrontendMainLoop"), &frontEnd);
  }
  // The game-loop test leaves a shutdown manager behind. It is deleted here because the front-end
  // test expects a null singleton; where none was made, deleting null does nothing.
  void TearDown() override {
    RVL::Exit::ClearForTest();
    delete TULM::Modules::ShutdownManager::GetSingletonPtr();
  }
  MainLoopManager manager;
  QuietGame game;
  QuietFrontEnd frontEnd;
};

// Shutdown comes while the game loop is open, and the front end is opened before DoShutDown runs.
// A shutdown manager exists afterwards only if the loop was noted at the request and not looked up
// at the end.
TEST_F(ExitRouting, ARequestDuringTheGameLoopShutsTheGameLoopDown) {
  manager.OpenSystem(MainLoopManager::IdFromName("GameMainLoop"));
  RVL::Exit::Shutdown();
  manager.OpenSystem(MainLoopManager::IdFromName("FrontendMainLoop"));  // the loop at the request counts
  RVL::Exit::DoShutDown();
  EXPECT_NE(TULM::Modules::ShutdownManager::GetSingletonPtr(), nullptr);
}

// The mirror case: the request comes under the front end and the game loop is open when DoShutDown
// runs. IsExiting stays false until then, so WiiMenu by itself only records the request.
TEST_F(ExitRouting, ARequestDuringTheFrontEndExitsTheFrontEndOnly) {
  manager.OpenSystem(MainLoopManager::IdFromName("FrontendMainLoop"));
  RVL::Exit::WiiMenu();
  manager.OpenSystem(MainLoopManager::IdFromName("GameMainLoop"));
  EXPECT_FALSE(frontEnd.IsExiting());
  RVL::Exit::DoShutDown();
  EXPECT_TRUE(frontEnd.IsExiting());
  EXPECT_EQ(TULM::Modules::ShutdownManager::GetSingletonPtr(), nullptr);
}

// Each case needs its own child because FinalShutDown ends the process. Type 5 stands for an
// unlisted value: like kNone, it must end with the power-off code.
TEST(ExitDeathTest, FinalShutdownEndsByType) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    int type;
    int code;
  };
  const Case cases[] = {
      {RVL::Exit::kRestart, OS_HOST_EXIT_RESTART},
      {RVL::Exit::kSystemMenu, OS_HOST_EXIT_RETURN_TO_MENU},
      {RVL::Exit::kDiscErrorMenu, OS_HOST_EXIT_RETURN_TO_MENU},
      {RVL::Exit::kPowerOff, OS_HOST_EXIT_SHUTDOWN},
      {RVL::Exit::kNone, OS_HOST_EXIT_SHUTDOWN},
      {5, OS_HOST_EXIT_SHUTDOWN},
  };
  for (const Case& c : cases) {
    EXPECT_EXIT(
        {
          console::host::SetClockMode(console::host::ClockMode::Virtual);
          VIInit();
          KPADInit();
          RVL::Exit::FinalShutDown(c.type);
        },
        ::testing::ExitedWithCode(c.code), "")
        << c.type;
  }
}

// In the first child Reset comes before Shutdown, so the stored type stays kRestart and the exit
// code is the restart one.
TEST(ExitDeathTest, ResetThenPowerRestartsAndPowerAloneShutsTheRemotesDown) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        console::host::SetClockMode(console::host::ClockMode::Virtual);
        VIInit();
        RVL::Exit::ClearForTest();
        RVL::Exit::Reset();
        RVL::Exit::Shutdown();
        RVL::Exit::FinalShutDown(RVL::Exit::GetShutdownType());
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_RESTART), "");
  // With power the remote library is shut down and the end waits while it
  // disables; it then powers off.
  EXPECT_EXIT(
      {
        console::host::SetClockMode(console::host::ClockMode::Virtual);
        VIInit();
        KPADInit();
        RVL::Exit::ClearForTest();
        RVL::Exit::Shutdown();
        std::atexit([] {
          // Runs while the process exits. If the remotes are not yet disabled, _Exit ends the
          // child at once with 42, which cannot match the expected code, so the test fails.
          if (WPADGetStatus() != WPAD_STATE_DISABLED) std::_Exit(42);
        });
        RVL::Exit::FinalShutDown(RVL::Exit::GetShutdownType());
      },
      ::testing::ExitedWithCode(OS_HOST_EXIT_SHUTDOWN), "");
}

}  // namespace
