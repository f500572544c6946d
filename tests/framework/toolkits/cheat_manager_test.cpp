#include "framework/toolkits/cheat_manager.h"

#include <gtest/gtest.h>

#include <deque>

namespace {

using TULM::Framework::CheatManager;
using TULM::Framework::CHEATFROM_FRONTEND;
using TULM::Framework::CHEATFROM_INGAME;
using TULM::Framework::CHEATFROM_PAUSE;

constexpr unsigned short kUp = 0x0008, kDown = 0x0004, kA = 0x0800, kB = 0x0400;

constexpr unsigned short kLeft = 0x0001, kRight = 0x0002;

int fired[6];
bool emptyArmed = false;
bool Fire0(void*) { return ++fired[0], true; }
bool Refuse1(void*) { return ++fired[1], false; }
bool Fire2(void*) { return ++fired[2], true; }
bool Fire3(void*) { return ++fired[3], true; }
bool Fire4(void*) { return ++fired[4], true; }
// Answers true only while a test arms it, so it stays out of the other tests.
bool EmptyFires(void*) { return ++fired[5], emptyArmed; }

// The manager is process-wide and keeps its cheats: each is registered once.
unsigned short upUpA[] = {kUp, kUp, kA, 0};
unsigned short downB[] = {kDown, kB, 0};
unsigned short downBAgain[] = {kDown, kB, 0};
unsigned short combined[] = {static_cast<unsigned short>(kA | kB), 0};
CheatManager::Cheat upUpACheat("upupa", CHEATFROM_FRONTEND, Fire0, nullptr, upUpA);
CheatManager::Cheat refusing("refusing", CHEATFROM_PAUSE, Refuse1, nullptr, downB);
CheatManager::Cheat afterRefusal("after", CHEATFROM_PAUSE, Fire2, nullptr, downBAgain);
CheatManager::Cheat both("both", CHEATFROM_INGAME, Fire3, nullptr, combined);
unsigned short sixPresses[] = {kUp, kUp, kDown, kDown, kLeft, kRight, 0};
CheatManager::Cheat six("six", CHEATFROM_INGAME, Fire4, nullptr, sixPresses);
unsigned short emptySequence[] = {0};
CheatManager::Cheat empty("empty", CHEATFROM_PAUSE, EmptyFires, nullptr, emptySequence);

class CheatManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CheatManager::GetSingleton().Reset();
    for (int& f : fired) f = 0;
    emptyArmed = false;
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

TEST_F(CheatManagerTest, SixPressesFireOnceAndStartAfresh) {
  const unsigned short presses[] = {kUp, kUp, kDown, kDown, kLeft, kRight};
  for (unsigned short b : presses) Press(CHEATFROM_INGAME, b);
  EXPECT_EQ(fired[4], 1);
  // The sequence was cleared: the last press alone does not fire it again.
  Press(CHEATFROM_INGAME, kRight);
  EXPECT_EQ(fired[4], 1);
  // One wrong press in the middle spoils it.
  const unsigned short spoiled[] = {kUp, kUp, kDown, kA, kLeft, kRight};
  for (unsigned short b : spoiled) Press(CHEATFROM_INGAME, b);
  EXPECT_EQ(fired[4], 1);
  for (unsigned short b : presses) Press(CHEATFROM_INGAME, b);
  EXPECT_EQ(fired[4], 2);
}

TEST_F(CheatManagerTest, AnEmptySequenceMatchesEveryNewPressInItsContext) {
  auto& cheats = CheatManager::GetSingleton();
  Press(CHEATFROM_PAUSE, kA);
  EXPECT_EQ(fired[5], 1);
  cheats.Update(CHEATFROM_PAUSE, kB);
  cheats.Update(CHEATFROM_PAUSE, kB);  // held: no new press
  EXPECT_EQ(fired[5], 2);
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[5], 2);
  // Once it takes effect it clears what was entered before: a later cheat
  // of the context no longer completes.
  emptyArmed = true;
  Press(CHEATFROM_PAUSE, kDown);
  EXPECT_EQ(fired[5], 3);
  emptyArmed = false;
  Press(CHEATFROM_PAUSE, kB);
  EXPECT_EQ(fired[1], 0);
}

// The cheats above registered at start-up; the fillers stay for the process.
TEST_F(CheatManagerTest, RegistrationsPastThirtyTwoAreIgnored) {
  static std::deque<CheatManager::Cheat> fillers;
  static unsigned short never[] = {0xFFFF, 0};
  for (unsigned i = 0; i < CheatManager::kMaxCheats; ++i)
    fillers.emplace_back("filler", TULM::Framework::CHEATFROM_INVALID, Fire0, nullptr, never);
  static CheatManager::Cheat late("late", CHEATFROM_FRONTEND, Fire2, nullptr, emptySequence);
  EXPECT_FALSE(CheatManager::GetSingleton().Register(&late));
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[2], 0);  // an empty sequence would have matched had it been registered
  // The cheats registered first still work.
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_FRONTEND, kUp);
  Press(CHEATFROM_FRONTEND, kA);
  EXPECT_EQ(fired[0], 1);
}

}  // namespace
