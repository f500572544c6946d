// UI screens hold pause bit 0x01 of the logic: nested screens pause once each
// and the game runs again only when the last one lets go.
#include <gtest/gtest.h>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "uiplayer/game/ui_screen.h"

namespace {

namespace Logic = PXD::MainLoop::Logic;
using TULM::Vyx::VyxScreen;

// Every test starts from a freshly opened, running logic and polls after changing pauses, before
// it reads IsPaused.
class VyxScreenPauseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PXD::CEventHandler::Open(0, 0);
    // Closing first drops any logic state left by an earlier test.
    Logic::Close();
    Logic::Open();
    Logic::Running(0xFFFFFFFFu);
    Logic::Poll();
  }
  void TearDown() override { Logic::Close(); }
};

TEST_F(VyxScreenPauseTest, NestedPausesEndWithTheLastUnpause) {
  VyxScreen::PauseSim();
  VyxScreen::PauseSim();
  Logic::Poll();
  EXPECT_TRUE(Logic::IsPaused());
  VyxScreen::UnPauseSim();
  Logic::Poll();
  // Two pauses less one unpause still leave one hold.
  EXPECT_TRUE(Logic::IsPaused());
  VyxScreen::UnPauseSim();
  Logic::Poll();
  EXPECT_FALSE(Logic::IsPaused());
}

TEST_F(VyxScreenPauseTest, ScreenPauseAndOtherPauseBitsAreIndependent) {
  // Bit 0x10 is separate from the screens' 0x01, so each needs its own release.
  Logic::PushPause(0x10);
  VyxScreen::PauseSim();
  VyxScreen::UnPauseSim();
  Logic::Poll();
  EXPECT_TRUE(Logic::IsPaused()) << "the screen's unpause must not lift another bit's pause";
  Logic::PopPause(0x10);
  Logic::Poll();
  EXPECT_FALSE(Logic::IsPaused());
}

TEST_F(VyxScreenPauseTest, UnpauseWithoutPauseKeepsTheGameRunning) {
  // The stray unpause must not be counted as a debt, or it would cancel out the pause that
  // follows.
  VyxScreen::UnPauseSim();
  VyxScreen::PauseSim();
  Logic::Poll();
  EXPECT_TRUE(Logic::IsPaused());
  VyxScreen::UnPauseSim();
  Logic::Poll();
  EXPECT_FALSE(Logic::IsPaused());
}

}  // namespace
