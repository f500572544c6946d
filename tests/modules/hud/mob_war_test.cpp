// The mob-war display: vendetta announcements summed per family, level ups
// and their sounds, the timing of one announcement, waiting for the fanfare
// queue, war timers sorted by time left, war slots and the war messages.
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <string>

#include "hud_events_support.h"

namespace {

using TULM::Modules::MobWarManager;
using TULM::Modules::Qmhud;
namespace M = TULM::Modules;

// Checks the mob-war display by feeding vendetta changes and war times into the manager, advancing
// time, and reading back HUD texts, element visibility, played sounds and the manager's own
// fields. A vendetta change is only queued at first and reaches the screen on a later tick, so
// checks made before a tick look at the queue and checks made after it look at the HUD. War timers
// take a second path: the tests set a family's remaining seconds and either call the timer update
// directly or let the running tick do it. The manager, HUD, families and fanfare queue come from
// the shared test world.
class MobWars : public hudtest::EventsWorld {
 protected:
  // Sounds of the announcement shown by the next repeat.
  void Announce() { Tick(); }
};

TEST_F(MobWars, TwoGainsForOneFamilyBeforeItsTurnAreAnnouncedOnceWithTheSum) {
  // The two changes add 10 and 20 points, so the merged entry must read +30. The high sound
  // checked below also belongs to the sum: a change of 20 on its own plays the medium one.
  wars->ShowVendettaChange(M::FAMILY_TYPE_PELIZZO, 20.0f, 10.0f, 0);
  wars->ShowVendettaChange(M::FAMILY_TYPE_PELIZZO, 40.0f, 20.0f, 0);
  int used = 0;
  for (const auto& e : wars->m_vendettaDeltaQueue) used += e.inUse ? 1 : 0;
  ASSERT_EQ(1, used);
  Announce();
  EXPECT_EQ("+30 vendetta", Text("vendetta_Text"));
  EXPECT_TRUE(wars->m_vendettaInProgress);
  EXPECT_EQ(M::FAMILY_TYPE_PELIZZO, wars->m_currentFamily);
  EXPECT_EQ(M::FAMILY_TYPE_PELIZZO, hud->m_visibleFamilyCrestType) << "the crest of the family";
  EXPECT_TRUE(Visible("mobWar_Personal_Vendetta_Container"));
  EXPECT_EQ(1, Played("fanfare_vendetta_high"));
  // The closing swoosh after 2 s, the queue empty 2 s later.
  Tick(1990);
  // 1990 ms is 10 ms short of the swoosh, and the next tick lands exactly on 2000, which pins the
  // boundary from both sides.
  EXPECT_EQ(0, Played("animation_swoosh"));
  Tick(10);
  EXPECT_EQ(1, Played("animation_swoosh"));
  Tick(2000);
  EXPECT_FALSE(wars->m_vendettaInProgress);
  EXPECT_EQ(M::FAMILY_TYPE_NONE, wars->m_currentFamily);
}

// A level-up replaces the other sounds. 390 to 410 is also a change of 20, but because it crosses
// into level 2 it plays the left and right level-up pair and neither the plain nor the medium
// sound.
TEST_F(MobWars, LevelUpsAndTheSizeOfTheChangePickTheSounds) {
  struct Case {
    float oldPoints, newPoints;
    int levelUp, plain, high, med;
  };
  const Case cases[] = {
      {390.0f, 410.0f, 1, 0, 0, 0},  // level 1 to 2
      {350.0f, 370.0f, 0, 1, 0, 1},  // delta 20: medium
      {350.0f, 355.0f, 0, 1, 0, 0},
      {300.0f, 340.0f, 0, 1, 1, 0},
      {340.0f, 300.0f, 0, 1, 1, 0},  // a loss of 40
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.newPoints - c.oldPoints);
    // The queue is emptied and a tick is run before the recording is cleared, so a sound from the
    // previous case cannot be counted in this one.
    wars->ClearQueue();
    Tick();
    TULM::Audio::AudioRecording::Clear();
    wars->ShowVendettaChange(M::FAMILY_TYPE_RUBECCA, c.newPoints, c.oldPoints, 0);
    Ticks(2, 16);
    EXPECT_EQ(c.levelUp, Played("fanfare_vendetta_lvl_up_l"));
    EXPECT_EQ(c.levelUp, Played("fanfare_vendetta_lvl_up_r"));
    EXPECT_EQ(c.plain, Played("fanfare_vendetta_l"));
    EXPECT_EQ(c.high, Played("fanfare_vendetta_high"));
    EXPECT_EQ(c.med, Played("fanfare_vendetta_med"));
  }
  // The text is still that of the last case, 300 - 340 = -40. The sign is shown, while the sound
  // goes by the size alone: a loss of 40 plays the same high sound as a gain of 40.
  EXPECT_EQ("-40 vendetta", Text("vendetta_Text"));
}

TEST_F(MobWars, OnlyTheFiveRivalFamiliesAreAnnounced) {
  // The value 99 stands for an id outside the known families; like the non-rival ones it must
  // leave every queue entry unused.
  for (M::FamilyType f : {M::FAMILY_TYPE_NONE, M::FAMILY_TYPE_VANTORRE, M::FAMILY_TYPE_CRIMINAL, M::FAMILY_TYPE_LAW,
                          static_cast<M::FamilyType>(99)})
    wars->ShowVendettaChange(f, 50.0f, 10.0f, 0);
  for (const auto& e : wars->m_vendettaDeltaQueue) EXPECT_FALSE(e.inUse);
  // Five families queue in order; the seven entries never run out.
  for (int f = M::FAMILY_TYPE_MALDESSI; f <= M::FAMILY_TYPE_ZUZUZAV; ++f)
    wars->ShowVendettaChange(static_cast<M::FamilyType>(f), 20.0f, 10.0f, 0);
  Tick();
  EXPECT_EQ(M::FAMILY_TYPE_MALDESSI, wars->m_currentFamily);
  // One announcement lasts two steps of 2 s, the first up to the swoosh and the second up to the
  // end, so these two ticks finish the first family and bring up the next in the queue.
  Ticks(2, 2000);
  EXPECT_EQ(M::FAMILY_TYPE_OSTARRO, wars->m_currentFamily);
}

TEST_F(MobWars, AnAnnouncementWaitsInStepsOfOneSecondWhileAFanfareShows) {
  fanfares->AddFanfare(Qmhud::HUD_EVENT_RESPECT, 110.0f, 100.0f, 1, 0);
  wars->ShowVendettaChange(M::FAMILY_TYPE_OSTARRO, 20.0f, 10.0f, 0);
  Tick();
  EXPECT_FALSE(wars->m_vendettaInProgress);
  // The interval is the delay until the next try. The announcement stays queued and looks again
  // after 1000 ms instead of being dropped.
  EXPECT_EQ(1000u, wars->m_TimeInterval);
  Tick(1000);
  EXPECT_EQ("", Text("vendetta_Text")) << "the fanfare is still on screen";
  EXPECT_EQ(1000u, wars->m_TimeInterval);
  // The fanfare leaves after 1800 ms and its queue goes idle; the
  // announcement follows at one of the next one-second tries.
  Ticks(3, 1000);
  EXPECT_EQ(M::Repeating::State_Idle, fanfares->m_State);
  EXPECT_EQ("+10 vendetta", Text("vendetta_Text"));
}

TEST_F(MobWars, AnotherTargetFamilyAbortsTheAnnouncement) {
  wars->ShowVendettaChange(M::FAMILY_TYPE_OSTARRO, 20.0f, 10.0f, 0);
  Tick();
  ASSERT_TRUE(Visible("vendetta_Text"));
  // Changing the crest makes the HUD's visible family differ from the announced one. The manager
  // notices on its next tick, hides the text and gives up the current family.
  hud->SetFamilyCrest(M::FAMILY_TYPE_ZUZUZAV, 0);
  Tick();
  EXPECT_FALSE(Visible("vendetta_Text"));
  EXPECT_EQ(M::FAMILY_TYPE_NONE, wars->m_currentFamily);
}

TEST_F(MobWars, WarTimersSortByTimeLeft) {
  // Ostarro is given the longer war on purpose: with 300 s against 89.5 s, Rubecca must take
  // position 1 and Ostarro position 2, whatever order the families are stored in.
  families->m_Families[M::FAMILY_TYPE_OSTARRO].m_MobWarTimeRemainingInSeconds = 300.0f;
  families->m_Families[M::FAMILY_TYPE_RUBECCA].m_MobWarTimeRemainingInSeconds = 89.5f;
  EXPECT_TRUE(wars->UpdateWarTimers());
  String ninety, threeHundred;
  // 89.5 s rounds up to 90, which is 1 min 30 s. Formatting the expected strings through the
  // locale keeps the test independent of the time format.
  locale->FormatTimeDurationMS(1, 30, ninety);
  locale->FormatTimeDurationMS(5, 0, threeHundred);
  EXPECT_EQ(ninety.c_str(), Text("mobwar_timer_1")) << "rounded up to whole seconds";
  EXPECT_EQ(threeHundred.c_str(), Text("mobwar_timer_2"));
  EXPECT_TRUE(Visible("mobwar_timer_1"));
  const auto* first = hudtest::HUDRectElement::FindElement("mobwar_crest_position_1");
  const auto* rubecca = hudtest::HUDRectElement::FindElement("mobwar_crest_rubecca");
  // The crest is moved onto the numbered position element and also takes its width, so the layout
  // is decided by those elements and not by the crest.
  EXPECT_FLOAT_EQ(first->m_position.x, rubecca->m_position.x);
  EXPECT_FLOAT_EQ(first->m_w, rubecca->m_w);
  EXPECT_FLOAT_EQ(hudtest::HUDRectElement::FindElement("mobwar_crest_position_2")->m_w,
                  hudtest::HUDRectElement::FindElement("mobwar_crest_ostarro")->m_w);
  for (int k = 3; k <= 6; ++k) {
    EXPECT_FALSE(Visible(("mobwar_timer_" + std::to_string(k)).c_str())) << k;
    EXPECT_EQ("", Text(("mobwar_timer_" + std::to_string(k)).c_str()));
  }
  EXPECT_FALSE(Visible("mobwar_crest_maldessi"));
  EXPECT_TRUE(wars->m_abMobWarWasActive[0]);
  EXPECT_FALSE(wars->m_abMobWarWasActive[2]);
  // The wars end: everything hides.
  families->m_Families[M::FAMILY_TYPE_OSTARRO].m_MobWarTimeRemainingInSeconds = 0.0f;
  // A negative time counts as no war, the same as zero.
  families->m_Families[M::FAMILY_TYPE_RUBECCA].m_MobWarTimeRemainingInSeconds = -3.0f;
  EXPECT_FALSE(wars->UpdateWarTimers());
  EXPECT_FALSE(Visible("mobwar_timer_1"));
  EXPECT_FALSE(Visible("mobwar_crest_rubecca"));
}

TEST_F(MobWars, TheDisplayKeepsRefreshingTheTimersAfterItsRepeaterStops) {
  wars->ShowVendettaChange(M::FAMILY_TYPE_OSTARRO, 20.0f, 10.0f, 0);
  // Four steps of 2 s outlast the announcement, and the two short ticks let the repeater find
  // nothing left to do and go idle before a war is started.
  Ticks(4, 2000);
  Ticks(2, 250);
  ASSERT_EQ(MobWarManager::State_Idle, wars->m_State) << "no announcement and no war: it stops";
  families->m_Families[M::FAMILY_TYPE_PELIZZO].m_MobWarTimeRemainingInSeconds = 42.0f;
  Tick();
  EXPECT_TRUE(Visible("mobwar_timer_1")) << "still linked to the running tick";
  EXPECT_TRUE(Visible("mobwar_crest_pelizzo"));
}

TEST_F(MobWars, AReloadedHudTreeIsLookedUpAfresh) {
  families->m_Families[M::FAMILY_TYPE_OSTARRO].m_MobWarTimeRemainingInSeconds = 60.0f;
  // The first update fills the cached element pointers, so the null checks after the reload prove
  // that they were dropped.
  ASSERT_TRUE(wars->UpdateWarTimers());
  ASSERT_NE(nullptr, wars->m_apTimerText[0]);
  // The level's HUD goes and comes back: the cached elements belonged to the old tree.
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  for (const auto* p : wars->m_apTimerText) EXPECT_EQ(nullptr, p);
  for (const auto* p : wars->m_apCrestTexture) EXPECT_EQ(nullptr, p);
  Load(hudtest::EventsTree());
  // The timer is hidden in the new tree first, so its being visible afterwards can only come from
  // the update reaching the new element.
  hud->Hide("mobwar_timer_1", true);
  EXPECT_TRUE(wars->UpdateWarTimers());
  EXPECT_TRUE(Visible("mobwar_timer_1"));
  EXPECT_EQ(hudtest::HUDTextBoxElement::FindElement("mobwar_timer_1"), wars->m_apTimerText[0]);
}

TEST_F(MobWars, WarSlotsAndTheVendettaMeter) {
  wars->ShowMobWarElement(M::FAMILY_TYPE_OSTARRO, 100.0f, 0.0f);
  wars->ShowMobWarElement(M::FAMILY_TYPE_PELIZZO, 50.0f, 0.0f);
  wars->ShowMobWarElement(M::FAMILY_TYPE_OSTARRO, 70.0f, 0.0f);
  EXPECT_EQ(M::MOBWAR, wars->m_WarCrestInfo[0].state);
  EXPECT_FLOAT_EQ(70.0f, wars->m_WarCrestInfo[0].startPoints) << "the family keeps its slot";
  // The slot started at 70, so its points become 70 - 20 = 50.
  wars->UpdateMobWarPoints(M::FAMILY_TYPE_OSTARRO, 20.0f);
  EXPECT_FLOAT_EQ(50.0f, wars->m_WarCrestInfo[0].points);
  EXPECT_TRUE(wars->IsInMobWar(M::FAMILY_TYPE_PELIZZO));
  wars->HideMobWarElement(M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(M::FAMILY_TYPE_PELIZZO, wars->m_WarCrestInfo[0].crestType) << "later slots move down";
  EXPECT_EQ(M::NONE, wars->m_WarCrestInfo[1].state);
  EXPECT_FALSE(wars->IsInMobWar(M::FAMILY_TYPE_OSTARRO));
  // Seven slots taken: the last one is reused.
  for (int f = 0; f < 8; ++f) wars->ShowMobWarElement(static_cast<M::FamilyType>(20 + f), 1.0f, 0.0f);
  EXPECT_EQ(27, wars->m_WarCrestInfo[6].crestType);
  // Meter: full below the level, the fill at it, empty above.
  // Level 2, half way to level 3.
  families->m_Families[M::FAMILY_TYPE_ZUZUZAV].m_VendettaLevel = 500.0f;
  wars->ShowPersonalVendetta(M::FAMILY_TYPE_ZUZUZAV, 0);
  // A full meter holds 200. Level 2 begins at 400, so 500 points fill the first two meters, put
  // 500 - 400 = 100 in the third and leave the rest at 0.
  const int expected[] = {200, 200, 100, 0, 0};
  for (int n = 0; n < 5; ++n) {
    const std::string meter = "mobWar_Vendetta_Meter_P_" + std::to_string(n + 1);
    EXPECT_EQ(expected[n], hudtest::HUDMeterElement::FindElement(meter.c_str())->m_cur) << meter;
  }
  EXPECT_TRUE(Visible("mobWar_Personal_Vendetta_Container"));
  wars->HidePersonalVendetta();
  EXPECT_FALSE(Visible("mobWar_Personal_Vendetta_Container"));
}

TEST_F(MobWars, VendettaEventsReachTheDisplayOnlyOnceTextsAreResolved) {
  hud->m_flags &= ~Qmhud::kFlagTextsResolved;
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_VENDETTA, 30.0f, 10.0f, 0, M::FAMILY_TYPE_OSTARRO);
  for (const auto& e : wars->m_vendettaDeltaQueue) EXPECT_FALSE(e.inUse);
  ResolveTexts();
  // The earlier event was dropped and not kept for later: had it waited, the two would have been
  // summed to +40 instead of the +20 checked below.
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_VENDETTA, 30.0f, 10.0f, 0, M::FAMILY_TYPE_OSTARRO);
  EXPECT_EQ(0u, fanfares->m_fanfareCount) << "shown at once, not queued";
  Tick();
  EXPECT_EQ("+20 vendetta", Text("vendetta_Text"));
}

// Each war message is a plain timed text: no button dismisses it and no
// player move is awaited, so it leaves about 3 s after it settled.
TEST_F(MobWars, WarMessagesLeaveAfterThreeSeconds) {
  Array<std::uint32_t> buildings;
  buildings.Add(1);
  const std::function<void()> show[] = {
      [&] { wars->ShowStartMobWarText(M::FAMILY_TYPE_PELIZZO, false); },
      [&] { wars->ShowMobWarSuccessText(M::FAMILY_TYPE_PELIZZO); },
      [&] { wars->ShowMobWarBuildingLostText(M::FAMILY_TYPE_PELIZZO, 0); },
      [&] { wars->ShowMobWarFailureText(M::FAMILY_TYPE_PELIZZO, buildings); },
  };
  for (std::size_t i = 0; i < std::size(show); ++i) {
    SCOPED_TRACE(i);
    show[i]();
    ASSERT_EQ(1, messages.GetQueueSize());
    EXPECT_EQ(M::TextMessageEntry::kNoButton, messages.GetQueued(0).m_ButtonType);
    int frames = 0;
    // The cap of 400 frames ends the loop if a message never leaves, and the upper bound then
    // fails the test instead of letting it hang. Draining the queue also lets the next message
    // start from an empty one.
    while (messages.GetQueueSize() > 0 && frames < 400) {
      Frame();
      ++frames;
    }
    EXPECT_GE(frames, 187);
    EXPECT_LE(frames, 192);
  }
}

TEST_F(MobWars, TheControllerGoingFirstLeavesTheDisplaySafe) {
  wars->ShowVendettaChange(M::FAMILY_TYPE_OSTARRO, 20.0f, 10.0f, 0);
  families->m_Families[M::FAMILY_TYPE_OSTARRO].m_MobWarTimeRemainingInSeconds = 30.0f;
  hud->uninit();
  hud.reset();
  Ticks(6, 1000);
  // The result depends on the families' remaining time and not on any element being found, so it
  // stays true after the HUD is destroyed.
  EXPECT_TRUE(wars->UpdateWarTimers()) << "the war still counts without a HUD";
  wars->ClearQueue();
  Tick();
  EXPECT_EQ(MobWarManager::State_Idle, wars->m_State);
}

}  // namespace
