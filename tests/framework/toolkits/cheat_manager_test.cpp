#include "framework/toolkits/cheat_manager.h"

#include <gtest/gtest.h>

namespace {

using TULM::Framework::CheatManager;
using TULM::Framework::CHEATFROM_FRONTEND;
using TULM::Framework::CHEATFROM_INGAME;
using TULM::Framework::CHEATFROM_PAUSE;

constexpr unsigned short kUp = 0x0008, kDown = 0x0004, kA = 0x0800, kB = 0x0400;

int fired[4];
bool Fire0(void*) { return ++fired[0], true; }
bool Refuse1(void*) { return ++fired[1], false; }
bool Fire2(void*) { return ++fired[2], true; }
bool Fire3(void*) { return ++fired[3], true; }

// The manager is process-wide and keeps its cheats: each is registered once.
unsigned short upUpA[] = {kUp, kUp, kA, 0};
unsigned short downB[] = {kDown, kB, 0};
unsigned short downBAgain[] = {kDown, kB, 0};
unsigned short combined[] = {static_cast<unsigned short>(kA | kB), 0};
CheatManager::Cheat upUpACheat("upupa", CHEATFROM_FRONTEND, Fire0, nullptr, upUpA);
CheatManager::Cheat refusing("refusing", CHEATFROM_PAUSE, Refuse1, nullptr, downB);
CheatManager::Cheat afterRefusal("after", CHEATFROM_PAUSE, Fire2, nullptr, downBAgain);
CheatManager::Cheat both("both", CHEATFROM_INGAME, Fire3, nullptr, combined);

class CheatManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CheatManager::GetSingleton().Reset();
    for (int& f : fired) f = 0;
  }
  // One press: down for a frame, then released.
  void Press(TULM::Framework::CheatContext context, unsigned short buttons) {
    CheatManager::GetSingleton().Update(context, buttons);
    CheatManager::GetSingleton().Update(context, 0);
  }
};

TEST_F(CheatManagerTest, SequenceFiresOnlyInItsContextAndHeldButtonsCountOnce) {
  auto& cheats = CheatManager::GetSingleton();
  Press(CHEATFROM_FRONTEND, kUp);
  // Held across three frames: one press.
  cheats.Update(CHEATFROM_FRONTEND, kUp);
  cheats.Update(CHEATFROM_FRONTEND, kUp);
  cheats.Update(CHEATFROM_FRONTEND, kUp);
  cheats.Update(CHEATFROM_FRONTEND, 0);
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[0], 1);

  // The same presses in the game do nothing for a front-end cheat.
  Press(CHEATFROM_INGAME, kUp);
  Press(CHEATFROM_INGAME, kUp);
  Press(CHEATFROM_INGAME, kA);
  EXPECT_EQ(fired[0], 1);
}

TEST_F(CheatManagerTest, ContextChangeClearsAPartlyEnteredSequence) {
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_PAUSE, kDown);  // a switch clears the two ups
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[0], 0);
}

TEST_F(CheatManagerTest, RefusedCheatLeavesTheSequenceForALaterOne) {
  Press(CHEATFROM_PAUSE, kDown);
  Press(CHEATFROM_PAUSE, kB);
  EXPECT_EQ(fired[1], 1);
  EXPECT_EQ(fired[2], 1);
}

TEST_F(CheatManagerTest, ButtonsPressedInOneFrameAreOneCode) {
  Press(CHEATFROM_INGAME, kA);
  Press(CHEATFROM_INGAME, kB);
  EXPECT_EQ(fired[3], 0);
  Press(CHEATFROM_INGAME, static_cast<unsigned short>(kA | kB));
  EXPECT_EQ(fired[3], 1);
}

TEST_F(CheatManagerTest, MatchesTheMostRecentPressesWhateverCameBefore) {
  Press(CHEATFROM_FRONTEND, kB);
  Press(CHEATFROM_FRONTEND, kDown);
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[0], 1);
}

}  // namespace
