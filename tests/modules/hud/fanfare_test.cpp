// The crime-watch fanfare's badges: a level going down hides the lost badges
// without flashing, a rise flashes the new ones, levels past five and
// dimming without badges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_test_support.h"
#include "modules/hud/fanfares.h"

namespace {

using hudtest::Rect;
using TULM::Modules::Fanfare;
namespace W = quillmoor::writers;

// Badges are not loaded in a SetUp, because the dimming test first runs the fanfare with no badge
// elements in the world. A test that needs them calls LoadBadges itself.
class Fanfares : public hudtest::HudWorld {
 protected:
  void LoadBadges() {
    std::vector<W::HudElementDesc> badges;
    for (int i = 1; i <= 5; ++i) badges.push_back(Rect("CrimewatchLevel" + std::to_string(i)));
    Load(W::HudGroup("qmhud_pause_root", {W::HudGroup("qmhud_root", {W::HudGroup("normal_HUD", badges)})}));
  }
  static bool Lit(int level) { return Visible(("CrimewatchLevel" + std::to_string(level)).c_str()); }
  // Running ticks of `ms` each, reaching the fanfare's repeater.
  void Ticks(int n, std::uint32_t ms = 100) {
    // Both clocks move before the message goes out, so a handler reading either one sees the time
    // of this tick.
    for (int i = 0; i < n; ++i) {
      TULM::Time::g_simTimeElapsedMSec += ms;
      TULM::Time::g_elapsedTimeMSec += ms;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }
  Fanfare fanfare;
};

TEST_F(Fanfares, ALevelGoingDownHidesTheLostBadgesWithoutFlashing) {
  LoadBadges();
  // Equal current and new levels put the fanfare at rest on level 3, so SetNewLevel(1) counts as a
  // change and returns true.
  fanfare.m_CurrentLevel = fanfare.m_NewLevel = 3;
  // All five start hidden, so badge 1 can be lit at the end only because the fanfare showed it.
  for (int level = 1; level <= 5; ++level) hud->Hide(("CrimewatchLevel" + std::to_string(level)).c_str(), true);
  ASSERT_TRUE(fanfare.SetNewLevel(1));
  fanfare.Enable();
  Ticks(3);
  EXPECT_TRUE(Lit(1));
  EXPECT_FALSE(Lit(2));
  EXPECT_FALSE(Lit(3));
  EXPECT_EQ(1u, fanfare.m_CurrentLevel);
  EXPECT_EQ(Fanfare::State_Idle, fanfare.m_State);
}

TEST_F(Fanfares, ARiseFlashesTheNewBadgesAndLeavesThemLit) {
  LoadBadges();
  for (int level = 1; level <= 5; ++level) hud->Hide(("CrimewatchLevel" + std::to_string(level)).c_str(), true);
  ASSERT_TRUE(fanfare.SetNewLevel(2));
  fanfare.Enable();
  Ticks(1);
  EXPECT_TRUE(Lit(1)) << "the first flash at the start";
  EXPECT_TRUE(Lit(2));
  // With the first tick this makes 1300 ms, by which time the flashing has ended and the new level
  // has become the current one.
  Ticks(12);
  EXPECT_EQ(2u, fanfare.m_CurrentLevel);
  EXPECT_TRUE(Lit(1));
  EXPECT_TRUE(Lit(2));
  EXPECT_FALSE(Lit(3));
}

// SetNewLevel clamps to five and returns whether the clamped level differs from the one already
// asked for. So 9 is stored as 5, and 6 then also becomes 5 and is refused.
TEST_F(Fanfares, LevelsPastFiveAndDimming) {
  EXPECT_TRUE(fanfare.SetNewLevel(3));
  EXPECT_FALSE(fanfare.SetNewLevel(3));
  EXPECT_TRUE(fanfare.SetNewLevel(9));
  EXPECT_EQ(5u, fanfare.m_NewLevel);
  EXPECT_FALSE(fanfare.SetNewLevel(6)) << "six is five as well";
  // Without badge elements the dim state is still kept for later effects.
  fanfare.SetIsDimmed(true);
  EXPECT_TRUE(fanfare.m_IsDimmed);
  // The badges appear only after the fanfare has been dimmed without them, so a later SetIsDimmed
  // call has to find them.
  LoadBadges();
  fanfare.SetIsDimmed(false);
  EXPECT_EQ(255, hudtest::HUDRectElement::FindElement("CrimewatchLevel4")->m_color[3]);
  fanfare.SetIsDimmed(true);
  // Dimming halves the alpha, 255 / 2 rounded down to 127.
  EXPECT_EQ(127, hudtest::HUDRectElement::FindElement("CrimewatchLevel4")->m_color[3]);
  fanfare.InvalidatePointers();
  // The array counts from 0, so index 3 belongs to CrimewatchLevel4. A pointer kept here would
  // dangle once the element tree is freed.
  EXPECT_EQ(nullptr, fanfare.m_apBadges[3]);
}

}  // namespace

// The numeric-event queue: merging, order, the vendetta wait, the level-up
// entry leaving at once, a full queue, clearing and the player's reset.
#include "hud_events_support.h"

namespace {

using TULM::Modules::FanfareManager;
using TULM::Modules::Qmhud;

class FanfareQueue : public hudtest::EventsWorld {
 protected:
  void SetUp() override {
    EventsWorld::SetUp();
    LoadScores("score max_respect_level 5\nend\n");
  }
  // The helper takes the hash before the level, while AddFanfare takes the level first. Passing
  // the arguments straight through in the helper's order would swap them.
  void Add(Qmhud::HudNumericEvent event, float newValue, float oldValue, std::uint32_t hash = 0,
           std::int8_t level = 1) {
    fanfares->AddFanfare(event, newValue, oldValue, level, hash);
  }
  // The slot is returned even when the queue is empty, so its contents mean something only while
  // m_fanfareCount is above 0.
  const TULM::Modules::FanfareInfo& Head() const { return fanfares->m_fanfareQueue[fanfares->m_fanfareQueueHead]; }
};

// A merge keeps the first old value and takes the latest new one: 100 to 110, 110 to 125 and 125
// to 140 become one entry from 100 to 140, shown as +40.
TEST_F(FanfareQueue, ThreeRespectGainsMergeIntoOneEntryThatUpdatesOnScreen) {
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Tick();
  EXPECT_EQ("+10 respect", Text("respect_Text"));
  Add(Qmhud::HUD_EVENT_RESPECT, 125.0f, 110.0f);
  EXPECT_EQ("+25 respect", Text("respect_Text")) << "the head on screen updates at once";
  Add(Qmhud::HUD_EVENT_RESPECT, 140.0f, 125.0f);
  EXPECT_EQ("+40 respect", Text("respect_Text"));
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
  EXPECT_FLOAT_EQ(100.0f, Head().m_oldValue);
  EXPECT_FLOAT_EQ(140.0f, Head().m_newValue);
  // Another description is another fanfare.
  Add(Qmhud::HUD_EVENT_RESPECT, 150.0f, 140.0f, 0x1234);
  // The hash 0x1234 differs from the queued entry's 0, so the same event type is not enough for a
  // merge.
  EXPECT_EQ(2u, fanfares->m_fanfareCount);
}

TEST_F(FanfareQueue, EntriesShowOneAfterAnother1800MsApart) {
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Add(Qmhud::HUD_EVENT_CRIMEWATCH, 2.0f, 1.0f, 0x1234, 2);
  Tick();
  EXPECT_EQ("+10 respect", Text("respect_Text"));
  EXPECT_EQ("", Text("crimewatch_Text"));
  Ticks(11, 160);  // 1760 ms
  EXPECT_EQ("", Text("crimewatch_Text"));
  // These 40 ms bring the total to exactly 1800, where the first entry leaves and the second is
  // shown in the same update.
  Tick(40);
  EXPECT_EQ("+1 crime watch", Text("crimewatch_Text"));
  Ticks(12, 160);
  EXPECT_EQ(0u, fanfares->m_fanfareCount);
  Tick();
  EXPECT_EQ(FanfareManager::State_Idle, fanfares->m_State) << "an empty queue goes idle";
}

TEST_F(FanfareQueue, AFanfareWaitsWhileAVendettaChangeIsAnnounced) {
  wars->m_vendettaInProgress = true;
  Add(Qmhud::HUD_EVENT_SKILL_POINTS, 3.0f, 1.0f);
  Tick();
  EXPECT_FLOAT_EQ(0.0f, hud->m_SkillPointsDelta);
  EXPECT_EQ(500u, fanfares->m_TimeInterval) << "it polls every 500 ms";
  // These 1000 ms span two polls of 500 ms, and the entry must still be unshown after both.
  Ticks(4, 250);
  EXPECT_FLOAT_EQ(0.0f, hud->m_SkillPointsDelta);
  EXPECT_EQ(0, Head().m_flags & FanfareManager::kFlagShown);
  wars->m_vendettaInProgress = false;
  // 750 ms is longer than one polling interval, so a poll is sure to fall after the vendetta
  // change has ended. The delta shown is 3 - 1 = 2.
  Ticks(3, 250);
  EXPECT_FLOAT_EQ(2.0f, hud->m_SkillPointsDelta);
  // While the display runs, a merge does not show the head again.
  wars->m_vendettaInProgress = true;
  Add(Qmhud::HUD_EVENT_SKILL_POINTS, 5.0f, 3.0f);
  // The merged entry now runs from 1 to 5, but the display keeps the 2 it was given instead of
  // changing to 4.
  EXPECT_FLOAT_EQ(2.0f, hud->m_SkillPointsDelta);
  EXPECT_FLOAT_EQ(5.0f, Head().m_newValue);
}

TEST_F(FanfareQueue, TheLevelFanfareLeavesAtTheNextUpdate) {
  Add(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0.0f, 0.0f, 0, 3);
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Tick();
  EXPECT_EQ("Level up!", Text("Respect_LevelUp_Text"));
  // An interval of 0 lets the next update remove the entry without the usual 1800 ms on screen.
  EXPECT_EQ(0u, fanfares->m_TimeInterval);
  EXPECT_EQ("", Text("respect_Text"));
  Tick();
  EXPECT_EQ("+10 respect", Text("respect_Text")) << "the next one follows at once";
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
}

TEST_F(FanfareQueue, ARefusedEntryBlocksTheQueueUntilItIsAccepted) {
  // Level 1 raises a tutorial text, which cannot come up while another waits.
  hud->SetTutorialTextState(TULM::Modules::PENDING);
  Add(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0.0f, 0.0f, 0, 1);
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  // Five seconds is well past the 1800 ms display time, so an entry that was never shown does not
  // expire, and the one behind it cannot overtake it.
  Ticks(5, 1000);
  EXPECT_EQ(2u, fanfares->m_fanfareCount);
  EXPECT_EQ(0, Head().m_flags & FanfareManager::kFlagShown);
  EXPECT_EQ("", Text("respect_Text"));
  hud->SetTutorialTextState(TULM::Modules::HIDDEN);
  Tick();
  EXPECT_NE(0, Head().m_flags & FanfareManager::kFlagShown) << "tried again at the next repeat";
  Tick();
  EXPECT_EQ("+10 respect", Text("respect_Text"));
}

TEST_F(FanfareQueue, AThirteenthDistinctFanfareIsDroppedWhileTwelveAreQueued) {
  wars->m_vendettaInProgress = true;  // nothing leaves the queue meanwhile
  // Hashes 1 to 12 keep the entries apart; with one shared hash they would merge into a single
  // entry. The hash also identifies each entry when the ring drains below.
  for (std::uint32_t i = 1; i <= 12; ++i) Add(Qmhud::HUD_EVENT_RESPECT, 10.0f * i, 0.0f, i);
  ASSERT_EQ(12u, fanfares->m_fanfareCount);
  Add(Qmhud::HUD_EVENT_CRIMEWATCH, 5.0f, 1.0f, 99);
  EXPECT_EQ(12u, fanfares->m_fanfareCount);
  EXPECT_EQ(Qmhud::HUD_EVENT_RESPECT, Head().m_EventType) << "the head is not overwritten";
  EXPECT_EQ(1u, Head().m_descriptions);
  EXPECT_FLOAT_EQ(10.0f, Head().m_newValue);
  // A repeat of a queued one changes nothing while the queue is full.
  Add(Qmhud::HUD_EVENT_RESPECT, 999.0f, 0.0f, 5);
  for (const auto& e : fanfares->m_fanfareQueue) EXPECT_NE(999.0f, e.m_newValue);
  // The ring still drains in order.
  wars->m_vendettaInProgress = false;
  Tick();
  EXPECT_EQ(1u, Head().m_descriptions);
  Tick(1800);
  EXPECT_EQ(2u, Head().m_descriptions);
  EXPECT_EQ(11u, fanfares->m_fanfareCount);
  Add(Qmhud::HUD_EVENT_CRIMEWATCH, 5.0f, 1.0f, 99);
  EXPECT_EQ(12u, fanfares->m_fanfareCount) << "room again: the slot behind the tail wraps to the old head";
  // The head is now slot 1 with 11 entries behind it, so the new one goes to (1 + 11) mod 12 =
  // slot 0.
  EXPECT_EQ(Qmhud::HUD_EVENT_CRIMEWATCH, fanfares->m_fanfareQueue[0].m_EventType);
}

TEST_F(FanfareQueue, ClearingStopsTheQueueAndALaterFanfareStartsAFreshRun) {
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Tick();
  // This fills the vendetta queue, so that the inUse check below has an entry to find cleared.
  wars->ShowVendettaChange(TULM::Modules::FAMILY_TYPE_OSTARRO, 20.0f, 10.0f, 0);
  fanfares->ClearQueue();
  EXPECT_EQ(0u, fanfares->m_fanfareCount);
  EXPECT_EQ(0u, fanfares->m_fanfareQueueHead);
  for (const auto& e : wars->m_vendettaDeltaQueue) EXPECT_FALSE(e.inUse) << "the vendetta queue clears too";
  // Added before the queue has finished: it still comes up.
  Add(Qmhud::HUD_EVENT_CRIMEWATCH, 2.0f, 1.0f, 0x1234, 2);
  Tick();
  EXPECT_EQ("+1 crime watch", Text("crimewatch_Text"));
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
  // And after it has gone idle.
  fanfares->ClearQueue();
  Tick();
  EXPECT_EQ(FanfareManager::State_Idle, fanfares->m_State);
  // Nothing is running any more at this point, so the add itself has to start the queue again.
  Add(Qmhud::HUD_EVENT_RESPECT, 130.0f, 100.0f);
  Tick();
  EXPECT_EQ("+30 respect", Text("respect_Text"));
}

TEST_F(FanfareQueue, ThePlayersResetEmptiesTheQueue) {
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Add(Qmhud::HUD_EVENT_CRIMEWATCH, 2.0f, 1.0f);
  // The id is registered by name, so the message reaches the manager through its own handler and
  // the test never calls ClearQueue.
  PXD::CEventId reset;
  PXD::CEventHandler::RegisterMsg(reset, "iMsgPlayerReset");
  PXD::SendMsg(reset);
  EXPECT_EQ(0u, fanfares->m_fanfareCount);
}

TEST_F(FanfareQueue, WithoutTheOtherManagersNothingBreaks) {
  wars.reset();
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Add(Qmhud::HUD_EVENT_RESPECT, 120.0f, 110.0f);
  // Emptying the queue here makes the count of 1 below come from the entry added after the
  // controller has gone.
  fanfares->ClearQueue();
  hud.reset();
  Add(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f);
  Ticks(3, 1000);
  EXPECT_EQ(1u, fanfares->m_fanfareCount) << "no controller: the entry waits";
  Add(Qmhud::HUD_EVENT_NONE, 1.0f, 0.0f);
  EXPECT_EQ(1u, fanfares->m_fanfareCount) << "type 0 marks a free slot and is not queued";
}

}  // namespace
