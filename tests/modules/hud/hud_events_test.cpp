// The controller's numeric events and the displays around them: respect
// across a threshold, the meter-only respect hashes, respect levels, crime
// watch, the bribe and response-crew timers, notifications, crests, the
// neighbourhood banner, the interior state and the screens' texts.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "foundation/hash.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/input_device_manager.h"
#include "hud_events_support.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/item/item_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/sentient/character_test_support.h"

namespace {

using hudtest::EventsWorld;
using TULM::Modules::FamilyType;
using TULM::Modules::Qmhud;
namespace M = TULM::Modules;

class HudEvents : public EventsWorld {};

TEST_F(HudEvents, ARespectGainAcrossAThresholdQueuesWithTheScoreLevelAndPlaysTheLevelUpSounds) {
  // The gain from 100 to 130 crosses the threshold of 120. The call below passes level 0 while the
  // score says 2, so the queued entry shows which of the two was used.
  LoadScores("score respect_level 2\nend\nscore max_respect_level 5\nend\n"
             "table respect_level_thresholds\n  0 0\n  1 120\n  2 300\nend\n");
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_RESPECT, 130.0f, 100.0f, 0, 0);
  ASSERT_EQ(1u, fanfares->m_fanfareCount);
  EXPECT_EQ(2, fanfares->m_fanfareQueue[0].m_newLvl) << "the level comes from the score, not the caller";
  EXPECT_EQ("", Text("respect_Text")) << "nothing shows before the queue's turn";
  // The queue acts on the running tick, so this first tick takes the entry out and shows it.
  Tick();
  EXPECT_EQ("+30 respect", Text("respect_Text"));
  EXPECT_TRUE(Visible("respect_Text"));
  EXPECT_EQ(1, Played("fanfare_respect_lvl_up_l"));
  EXPECT_EQ(1, Played("fanfare_respect_lvl_up_r"));
  const auto* meter = hudtest::HUDMeterElement::FindElement("AttributeMeter");
  // Level 2 runs from row 1 to row 2 of the table: 300 - 120 = 180 is the meter's range, and 130 -
  // 120 = 10 is its position.
  EXPECT_EQ(180, meter->m_max) << "threshold(2) - threshold(1)";
  EXPECT_EQ(10, meter->m_cur);
  // The same gain below the threshold plays nothing.
  TULM::Audio::AudioRecording::Clear();
  // Goes from 130 to 140, which stays between 120 and 300. The direct call bypasses the queue, so
  // the text changes without another tick.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT, 140.0f, 130.0f, 2, 0));
  EXPECT_EQ(0, Played("fanfare_respect_lvl_up_l"));
  EXPECT_EQ("+10 respect", Text("respect_Text"));
}

TEST_F(HudEvents, RespectChangesWithTheMeterHashesOnlyMoveTheMeter) {
  LoadScores("score respect_level 1\nend\nscore max_respect_level 5\nend\n"
             "table respect_level_thresholds\n  0 0\n  1 100\nend\n");
  // With either of these hashes the event skips the queue entirely: no entry is added and the
  // manager stays idle, yet the meter follows at once.
  for (std::uint32_t hash : {0x8793C1DEu, 0x2B83DB16u}) {
    hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_RESPECT, 40.0f, 20.0f, 0, hash);
    EXPECT_EQ(0u, fanfares->m_fanfareCount) << std::hex << hash;
    EXPECT_EQ(M::Repeating::State_Idle, fanfares->m_State);
  }
  // Level 1 runs from 0 to 100, so the range is 100 and a respect of 40 sits at 40.
  EXPECT_EQ(100, hudtest::HUDMeterElement::FindElement("AttributeMeter")->m_max);
  EXPECT_EQ(40, hudtest::HUDMeterElement::FindElement("AttributeMeter")->m_cur);
  // A loss, or no gain, hides the description and shows no respect text.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT, 10.0f, 20.0f, 1, 0x1234));
  // Text ignores visibility, so the description's string can be read here although the box is
  // hidden.
  EXPECT_EQ("described", Text("respect_Description"));
  EXPECT_EQ("", Text("respect_Text"));
}

// The keeper's writes of scores that report to the HUD arrive as numeric
// events: respect always, even unchanged; another score only for a change
// above the float epsilon; never a quiet write or a score that does not
// report.
TEST_F(HudEvents, TheKeepersReportingScoresReachTheHudAsNumericEvents) {
  // The word "hud" after the value marks a score as reporting. "plain" lacks it, so its change
  // from 1 to 5 must not reach the queue.
  LoadScores("score respect 100 hud\nend\nscore film_canister 1 hud\nend\nscore plain 1\nend\n");
  // The cases share one keeper and run in order, so each write is compared with what the earlier
  // ones left. Respect is first rewritten with the 100 it already holds and still reports. The
  // film canister then rises by 2^-23, which is the float epsilon and not above it, and only the
  // later step to 3 reports.
  const struct Case {
    const char* score;
    float value;
    bool quiet, reported;
  } cases[] = {
      {"respect", 100.0f, false, true},
      {"respect", 120.0f, true, false},
      {"film_canister", std::nextafter(1.0f, 2.0f), false, false},  // changed by exactly the epsilon
      {"film_canister", 3.0f, false, true},
      {"plain", 5.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.score) + " " + std::to_string(c.value));
    // Each case gets an empty queue, so the count is 0 or 1 for that write alone. The old manager
    // is destroyed before the new one is built, so two never exist together.
    fanfares.reset();
    fanfares = std::make_unique<M::FanfareManager>();
    // The write succeeds whether or not it is reported, so the return value says nothing about the
    // HUD.
    ASSERT_TRUE(scores->SetScoreValue(TULM::Common::HashString_SDBM(c.score), c.value, c.quiet));
    EXPECT_EQ(c.reported ? 1u : 0u, fanfares->m_fanfareCount);
  }
}

// A HUD that loads shows the respect the scores hold: the level's count and
// the meter between the level's threshold and the next.
TEST_F(HudEvents, LoadingTheHudShowsTheRespectOfTheScores) {
  // At level 2 the meter spans 300 - 120 = 180, and 150 - 120 = 30 of it is filled. Level 0 has no
  // row below it, so it is measured from 0 up to row 0: a range of 100, with 40 filled.
  struct Case {
    float respect, level;
    std::int32_t max, cur;
    const char* count;
  } cases[] = {{150.0f, 2.0f, 180, 30, "2"}, {40.0f, 0.0f, 100, 40, "0"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    // Each case needs a keeper without the previous scores, and the old one is gone before its
    // successor is built.
    scores.reset();
    scores = std::make_unique<M::ScoreKeeper>(&allocator, 8u, 1u);
    // Row 0 holds 100 for the level 0 case and 0 otherwise, because at level 0 that row is the
    // upper end of the meter.
    LoadScores("score respect " + std::to_string(c.respect) + "\nend\nscore respect_level " +
               std::to_string(c.level) + "\nend\nscore max_respect_level 5\nend\ntable respect_level_thresholds\n  0 " +
               (c.level == 0.0f ? "100" : "0") + "\n  1 120\n  2 300\nend\n");
    // Initialising again is what makes the HUD read the scores; no numeric event is issued in this
    // test.
    hud->uninit();
    hud->init();
    const auto* meter = hudtest::HUDMeterElement::FindElement("AttributeMeter");
    EXPECT_EQ(c.max, meter->m_max);
    EXPECT_EQ(c.cur, meter->m_cur);
    EXPECT_EQ(c.count, Text("AttributeCount"));
  }
}

TEST_F(HudEvents, RespectLevels) {
  // Level 1 raises the tutorial text, whose answer is the event's.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0, 0, 1, 0));
  // The state is read back as a number and cast, so the check only says that some tutorial text is
  // up, not which phase it is in.
  EXPECT_NE(M::HIDDEN, static_cast<M::TutorialState>(hud->GetTutorialTextState()));
  EXPECT_EQ(M::Repeating::State_Init, hud->m_respectLevelUp.m_State) << "the level counter blinks";
  // The box from the first call is still up. A false answer tells the queue that the event was not
  // taken, so it must be offered again.
  EXPECT_FALSE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0, 0, 1, 0))
      << "a second box cannot come up: the entry waits";
  // Any later level shows the level-up text and queues its message once.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0, 0, 3, 0));
  EXPECT_EQ("Level up!", Text("Respect_LevelUp_Text"));
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0, 0, 4, 0));
  // Killed messages keep their place in the queue and only carry a flag, so the queue's size would
  // count the level 3 message too. Counting the unflagged entries leaves just the one for level 4.
  int live = 0;
  for (int k = 0; k < messages.GetQueueSize(); ++k)
    if ((messages.GetQueued(k).m_Flags & M::TextMessageEntry::kFlagKilled) == 0) ++live;
  EXPECT_EQ(1, live) << "the earlier level-up message is killed";
  // Restored from a save: the flag is taken and nothing is announced.
  hud->Hide("Respect_LevelUp_Text", true);
  // The flag works once: handling the next level event clears it, which the zero below confirms.
  // The text is hidden beforehand so that it could only be visible if this event had shown it.
  scores->m_uiSKFlags = M::ScoreKeeper::kFlagRestoredFromSave;
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_RESPECT_LEVEL, 0, 0, 5, 0));
  EXPECT_EQ(0u, scores->m_uiSKFlags);
  EXPECT_FALSE(Visible("Respect_LevelUp_Text"));
}

TEST_F(HudEvents, CrimeWatchFilmAndSkillEvents) {
  // The event carries the new value and then the old one, so 3 and 1 become "+2". It is queued
  // first and drawn by the tick that follows.
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_CRIMEWATCH, 3.0f, 1.0f, 3, 0x1234);
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
  Tick();
  EXPECT_EQ("+2 crime watch", Text("crimewatch_Text"));
  EXPECT_EQ(3u, hud->m_crimewatchFanfare.m_NewLevel);
  EXPECT_NE(M::Repeating::State_Idle, hud->m_crimewatchFanfare.m_State);
  // Without a hash the text is not shown, but the box follows the changed
  // string rather than keep the characters it had.
  hud->Hide("crimewatch_Text", true);
  // From 30 down to 1 gives "-29 crime watch", one character longer than the earlier "+2 crime
  // watch", so the string may have to move to a larger buffer.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_CRIMEWATCH, 1.0f, 30.0f, 1, 0));
  EXPECT_FALSE(Visible("crimewatch_Text"));
  // Compares addresses: the box must point at the string's present buffer, not at one it has given
  // up. The characters themselves are checked on the next line.
  EXPECT_EQ(hud->m_Crimewatch_Text.c_str(), hudtest::HUDTextBoxElement::FindElement("crimewatch_Text")->m_string);
  EXPECT_EQ("-29 crime watch", Text("crimewatch_Text"));
  // For film canisters the second number is printed as the total and not subtracted, which gives
  // "4 / 12", and the text for the hash follows on a new line.
  EXPECT_TRUE(hud->FanfareManagerEvent(Qmhud::HUD_EVENT_FILM_CANISTER, 4.0f, 12.0f, 0, 0x1234));
  EXPECT_EQ("4 / 12 canisters\n described", Text("respect_Description"));
  // Skill points are shown at once, not queued.
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_SKILL_POINTS, 2.0f, 0.5f, 0, 0);
  // The change is 2.0 - 0.5 = 1.5. A gain shows the effect, and the drop from 2 to 0 below takes
  // it away again.
  EXPECT_FLOAT_EQ(1.5f, hud->m_SkillPointsDelta);
  EXPECT_NE(0u, Effect("SkillPoints_vfx")->m_flags & TULM::Modules::HUD::ELEMENT_FLAG_VFX_CURRENT);
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_SKILL_POINTS, 0.0f, 2.0f, 0, 0);
  EXPECT_EQ(0u, Effect("SkillPoints_vfx")->m_flags & TULM::Modules::HUD::ELEMENT_FLAG_VFX_CURRENT);
  // The one entry is still the crime watch event from the start; neither the direct calls nor the
  // skill points added another.
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
  // Unknown kinds do nothing.
  hud->IssueHudNumericEvent(static_cast<Qmhud::HudNumericEvent>(77), 1.0f, 0.0f, 0, 0);
  EXPECT_EQ(1u, fanfares->m_fanfareCount);
}

TEST_F(HudEvents, CrimeWatchLevelUpdatesPlayTheRiseSoundsOnlyWhenRising) {
  hud->UpdateCrimeWatchFanfare(3);
  EXPECT_EQ(1, Played("fanfare_crimewatch_lvl_up_l"));
  // Gives the badges 2000 ms to settle. The next call only tests "no change" if the current level
  // has really reached 3, hence the assert.
  Ticks(10, 200);
  ASSERT_EQ(3u, hud->m_crimewatchFanfare.m_CurrentLevel);
  hud->UpdateCrimeWatchFanfare(3);
  EXPECT_EQ(1, Played("fanfare_crimewatch_lvl_up_l")) << "no change, no fanfare";
  // A falling level sets the new target but leaves the count of rise sounds at 1.
  hud->UpdateCrimeWatchFanfare(1);
  EXPECT_EQ(1, Played("fanfare_crimewatch_lvl_up_l"));
  EXPECT_EQ(1u, hud->m_crimewatchFanfare.m_NewLevel);
  // After another 600 ms the badges have followed the level down, so only the first of these two
  // remains visible.
  Ticks(3, 200);
  EXPECT_TRUE(Visible("CrimewatchLevel1"));
  EXPECT_FALSE(Visible("CrimewatchLevel2"));
  // The neighbourhoods' shield message: its typed record, whose level sits
  // after the record's table pointer (read as a bare word it was that
  // pointer's half, and every badge flashed).
  M::HudShieldEventData payload(4);
  // The event is registered under its name, and that name is how the HUD's own id and this one
  // come to mean the same message.
  PXD::CEventId shield;
  PXD::CEventHandler::RegisterMsg(shield, "iMsgHudShieldUpdate");
  // The message carries only the address of the record. That works with a local variable here
  // because HandleEvents is called directly and returns before the record goes away.
  PXD::CMsg msg(shield, &payload);
  hud->HandleEvents(msg);
  EXPECT_EQ(4u, hud->m_crimewatchFanfare.m_NewLevel);
  // A message without a record must be ignored, leaving the level at 4 rather than clearing it.
  PXD::CMsg empty(shield, nullptr);
  hud->HandleEvents(empty);
  EXPECT_EQ(4u, hud->m_crimewatchFanfare.m_NewLevel);
}

TEST_F(HudEvents, TheBribeTimerTurnsYellowAndRedAndPlaysEachSoundOnce) {
  struct Step {
    float remaining;
    std::uint8_t r, g, b;
    int redSounds, expiredSounds;
    bool shown;
  };
  // The order matters, since the timer remembers what it has already announced. Of 60, a remaining
  // 30 is green, 12 and 7 are yellow, and 5.5 is red. Going back up to 6 stays red without a
  // second warning, and after 0 the step to -1 does not play the expiry sound again.
  const Step steps[] = {
      {30.0f, 65, 78, 45, 0, 0, true},   {12.0f, 155, 155, 0, 0, 0, true}, {7.0f, 155, 155, 0, 0, 0, true},
      {5.5f, 105, 10, 21, 1, 0, true},   {6.0f, 105, 10, 21, 1, 0, true},  {1.0f, 105, 10, 21, 1, 0, true},
      {0.0f, 105, 10, 21, 1, 1, false},  {-1.0f, 105, 10, 21, 1, 1, false},
  };
  for (const Step& s : steps) {
    hud->UpdateBribeTimer(s.remaining, 60.0f);
    const auto* meter = hudtest::HUDMeterElement::FindElement("pursuit_meter");
    SCOPED_TRACE(s.remaining);
    EXPECT_EQ(s.r, meter->m_color[0]);
    EXPECT_EQ(s.g, meter->m_color[1]);
    EXPECT_EQ(s.b, meter->m_color[2]);
    // The recording is not cleared between the steps, so these are running totals, and a total
    // that stays at 1 means the sound was not repeated.
    EXPECT_EQ(s.redSounds, Played("bribe_meter_turned_red_sfx"));
    EXPECT_EQ(s.expiredSounds, Played("bribe_meter_expired_sfx"));
    EXPECT_EQ(s.shown, Visible("pursuit_meter"));
    EXPECT_EQ(s.shown, hud->m_crimewatchFanfare.m_IsDimmed) << "badges dim while the timer runs";
  }
  // The meter's range is the total time passed as the second argument, not the time remaining.
  EXPECT_EQ(60, hudtest::HUDMeterElement::FindElement("pursuit_meter")->m_max);
  // The effect restarts when the timer starts from 0.
  Effect("pursuit_vfx")->ClearFlags(TULM::Modules::HUD::ELEMENT_FLAG_VFX_CREATE);
  // The last step left the timer expired, so 40 counts as a new start. The create flag was cleared
  // just before, because one left from the earlier steps could satisfy the check below on its own.
  hud->UpdateBribeTimer(40.0f, 60.0f);
  EXPECT_TRUE(Requested("pursuit_vfx"));
}

TEST_F(HudEvents, TheResponseCrewTimer) {
  hud->UpdateResponseTeamCrewTimer(60.0f, 60.0f);
  EXPECT_TRUE(Requested("response_crew_init_vfx")) << "a full timer restarts the start effect";
  EXPECT_TRUE(Visible("response_crew_meter"));
  hud->UpdateResponseTeamCrewTimer(0.0f, 60.0f);
  EXPECT_FALSE(Visible("response_crew_meter"));
  // With this set, even 20 remaining out of 60 leaves the meter hidden.
  hud->m_hideResponseCrewTimer = 1;
  hud->UpdateResponseTeamCrewTimer(20.0f, 60.0f);
  EXPECT_FALSE(Visible("response_crew_meter"));
}

TEST_F(HudEvents, ANotificationDuringTheAccomplishmentScreenIsDropped) {
  // Hidden beforehand, so a visible text later can only come from ShowNotification.
  hud->Hide("notification_Text", true);
  {
    // The screen runs while it holds the paused tick.
    TULM::Modules::MajorAccomplishmentScreen screen;
    // Linking the paused tick is enough to make the screen count as in progress, so the test need
    // not start it for real. It is unlinked again before the screen is destroyed at the end of the
    // block.
    screen.LinkMsgOnce(PXD::iMsgPausedTick);
    ASSERT_TRUE(screen.IsInProgress());
    hud->ShowNotification(0xFE4B319E);
    EXPECT_FALSE(Visible("notification_Text"));
    EXPECT_FALSE(Requested("iced_vfx"));
    screen.UnLinkMsg(PXD::iMsgPausedTick);
  }
  EXPECT_FALSE(Visible("notification_Text")) << "dropped, not delayed";
  // Another special screen (an in-game video, a fade into face creation) does not drop it.
  hud->m_flags |= Qmhud::kFlagSpecialScreen;
  hud->ShowNotification(0xFE4B319E);
  // The hash selects both the text and the effect: this one gives "You were iced" with iced_vfx,
  // while arrested_vfx stays unrequested.
  hud->m_flags &= ~Qmhud::kFlagSpecialScreen;
  EXPECT_TRUE(Visible("notification_Text"));
  EXPECT_EQ("You were iced", Text("notification_Text"));
  EXPECT_TRUE(Requested("iced_vfx"));
  EXPECT_FALSE(Requested("arrested_vfx"));
  hud->HideNotification();
  EXPECT_FALSE(Visible("notification_Text"));
}

TEST_F(HudEvents, FamilyCrestsAndNames) {
  struct Case {
    FamilyType family;
    const char* crest;
    std::uint32_t nameId;
  };
  // Each row gives a family, its crest element or null, and its name id. 1692030201 is the
  // fallback id, shared by several families and by the out-of-range value 40. Crest and name are
  // independent: Vantorre has a crest but the fallback name, while the criminal family has a name
  // of its own and no crest.
  const Case cases[] = {
      {M::FAMILY_TYPE_NONE, nullptr, 1692030201u},         {M::FAMILY_TYPE_VANTORRE, "familyVantorre", 1692030201u},
      {M::FAMILY_TYPE_MALDESSI, "familyMaldessi", 4213288619u}, {M::FAMILY_TYPE_OSTARRO, "familyOstarro", 4124939764u},
      {M::FAMILY_TYPE_PELIZZO, "familyPelizzo", 1260190343u},   {M::FAMILY_TYPE_RUBECCA, "familyRubecca", 424318527u},
      {M::FAMILY_TYPE_ZUZUZAV, "familyZuzuzav", 3609178104u},   {M::FAMILY_TYPE_CRIMINAL, nullptr, 491275413u},
      {M::FAMILY_TYPE_INNOCENT, nullptr, 1692030201u},          {M::FAMILY_TYPE_LAW, "familyLaw", 3798284368u},
      {M::FAMILY_TYPE_WORKER, nullptr, 1692030201u},            {static_cast<FamilyType>(40), nullptr, 1692030201u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.family));
    EXPECT_EQ(c.nameId, Qmhud::GetFamilyNameStringID(c.family));
    // Ostarro is shown first so that each case has a crest to replace. In Ostarro's own row the
    // same crest is set twice and must stay visible, which is why the hidden check further down
    // leaves that row out.
    hud->SetFamilyCrest(M::FAMILY_TYPE_OSTARRO, 0);
    hud->SetFamilyCrest(c.family, 0);
    if (c.crest != nullptr) {
      EXPECT_TRUE(Visible(c.crest));
      EXPECT_EQ(c.family, hud->m_visibleFamilyCrestType);
    } else {
      // A family without a crest resets both the type and the element, so nothing is left to hide
      // on the next change.
      EXPECT_EQ(M::FAMILY_TYPE_NONE, hud->m_visibleFamilyCrestType);
      EXPECT_EQ(nullptr, hud->m_visibleFamilyCrestElement);
    }
    if (c.family != M::FAMILY_TYPE_OSTARRO) {
      EXPECT_FALSE(Visible("familyOstarro")) << "the crest shown so far hides";
    }
  }
  // A crest the tree lacks still counts as the family shown.
  hud->uninit();
  // The HUD is shut down before its tree is freed, and the pointer is cleared before Load() brings
  // in the default tree, which has none of the crests added by EventsTree.
  resources->FreeTree(tree);
  tree = nullptr;
  Load();
  hud->SetFamilyCrest(M::FAMILY_TYPE_RUBECCA, 0);
  EXPECT_EQ(M::FAMILY_TYPE_RUBECCA, hud->m_visibleFamilyCrestType);
  EXPECT_EQ(nullptr, hud->m_visibleFamilyCrestElement);
  String name;
  // The name goes through the id 1260190343 and the string table, which the reload above has left
  // in place.
  Qmhud::GetFamilyName(name, M::FAMILY_TYPE_PELIZZO);
  EXPECT_STREQ("Pelizzo", name.c_str());
}

TEST_F(HudEvents, EnteringANeighbourhoodShowsItsBannerFamilyAndShields) {
  // A name is returned whether or not the tree has such an element, as for New Jersey. Null means
  // that there is no banner, and values out of range get the same answer.
  EXPECT_STREQ("EnteringLittleItaly", M::GetEnteringNeighborhoodElementName(M::NEIGHBORHOOD_LITTLE_ITALY));
  EXPECT_STREQ("EnteringNewJersey", M::GetEnteringNeighborhoodElementName(M::NEIGHBORHOOD_NEW_JERSEY));
  EXPECT_EQ(nullptr, M::GetEnteringNeighborhoodElementName(M::NEIGHBORHOOD_PARDELL_COMPOUND));
  EXPECT_EQ(nullptr, M::GetEnteringNeighborhoodElementName(static_cast<M::NeighborhoodType>(-1)));
  // Crime watch of level 2.
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_QUEENS].m_CrimeWatchLevel = 450.0f;
  EXPECT_EQ(2u, hud->GetNumOppositionShields(M::NEIGHBORHOOD_QUEENS)) << "without the score no extra shield";
  LoadScores("score one_shield_crimewatch 40\nend\n");
  // Once the score is loaded, the same crime watch of 450 gives one shield more: 2 becomes 3.
  EXPECT_EQ(3u, hud->GetNumOppositionShields(M::NEIGHBORHOOD_QUEENS));
  hud->Hide("EnteringQueens", true);
  // The first neighbourhood is the one being left and the second the one entered. The HUD takes
  // the shield count from the second, so the badges head for the 3 computed above.
  hud->UpdateCurrentNeighborhoodInfo(M::NEIGHBORHOOD_LITTLE_ITALY, M::NEIGHBORHOOD_QUEENS, true);
  EXPECT_FALSE(Visible("EnteringLittleItaly"));
  EXPECT_TRUE(Visible("EnteringQueens"));
  EXPECT_EQ(3u, hud->m_crimewatchFanfare.m_NewLevel);
  // Only the first eight characters are compared, the label and its space; the family name that
  // may follow is left open.
  EXPECT_EQ("Family: ", Text("neighborhoodFamily").substr(0, 8));
  // The compound has no banner: the one of the neighbourhood left still hides.
  hud->UpdateCurrentNeighborhoodInfo(M::NEIGHBORHOOD_QUEENS, M::NEIGHBORHOOD_PARDELL_COMPOUND, true);
  EXPECT_FALSE(Visible("EnteringQueens"));
  EXPECT_EQ(0u, hud->m_crimewatchFanfare.m_NewLevel);
  // The label is still written, with nothing after its space, as no name was resolved for the
  // compound.
  EXPECT_EQ("Entering ", Text("neighborhoodName"));
}

TEST_F(HudEvents, TheInteriorStateMovesTheMapCameraAndForgetsTheStreets) {
  // Both ids are given values by hand, so the zeros checked further down can only come from
  // entering the building.
  hud->m_onStreetHashID = 5;
  hud->m_crossStreetHashID = 6;
  hud->UpdateInteriorHUDState(true);
  EXPECT_EQ(50, hud->m_minimapCamHeight);
  EXPECT_NE(0u, hud->m_flags & Qmhud::kFlagInterior);
  EXPECT_EQ(0u, hud->m_onStreetHashID + hud->m_crossStreetHashID);
  EXPECT_FALSE(Visible("On_Street"));
  // Set to something other than 0 so that the reset on leaving can be seen.
  hud->m_GroundLevel = 7.0f;
  hud->ShowVenueName(0x1234);
  EXPECT_EQ("described", Text("Venue_Name"));
  hud->UpdateInteriorHUDState(false);
  // Leaving raises the camera from 50 back to 180 and clears the venue name and the ground level
  // along with the flag.
  EXPECT_EQ(180, hud->m_minimapCamHeight);
  EXPECT_EQ(0u, hud->m_flags & Qmhud::kFlagInterior);
  EXPECT_EQ("", Text("Venue_Name"));
  EXPECT_FLOAT_EQ(0.0f, hud->m_GroundLevel);
}

// Leaving a building kills the queued messages whose kill event is
// "iMsgPlayerExitedBuilding", whichever id object the sender queued them
// with; other messages stay.
TEST_F(HudEvents, LeavingABuildingKillsTheMessagesThatLastOnlyInside) {
  PXD::CEventId exited, other;
  PXD::CEventHandler::RegisterMsg(exited, "iMsgPlayerExitedBuilding");
  PXD::CEventHandler::RegisterMsg(other, "iMsgSomethingElse");
  struct Queued {
    const char* text;
    PXD::CEventId* kill;
    bool killed;
  };
  // The rows are queued in this order, so queued[k] describes the entry GetQueued(k) returns. The
  // message with no kill event must outlast the change just like the one with a different event.
  const Queued queued[] = {{"inside", &exited, true}, {"elsewhere", &other, false}, {"always", nullptr, false}};
  for (const Queued& q : queued)
    messages.DisplayMessage(M::TEXT_MESSAGE, String(q.text), 0.0f, 0, q.kill, M::TextMessageEntry::kNoButton, 3, 4,
                            false, false, 0, nullptr);
  hud->UpdateInteriorHUDState(true);
  // Entering must kill nothing. Checking this first ties the flags found later to the moment of
  // leaving.
  ASSERT_EQ(messages.GetQueueSize(), 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(messages.GetQueued(k).m_Flags & M::TextMessageEntry::kFlagKilled, 0u) << k;
  hud->UpdateInteriorHUDState(false);
  for (int k = 0; k < 3; ++k) {
    SCOPED_TRACE(queued[k].text);
    EXPECT_EQ((messages.GetQueued(k).m_Flags & M::TextMessageEntry::kFlagKilled) != 0, queued[k].killed);
  }
  // The ids are local and the queued messages were given their addresses, so they are unregistered
  // only after the last look at the queue.
  PXD::CEventHandler::UnRegisterMsg(other);
  PXD::CEventHandler::UnRegisterMsg(exited);
}

TEST_F(HudEvents, MoneyAndTheMoneyFanfare) {
  hud->SetMoney(250);
  EXPECT_EQ(1, Played("money_pickup"));
  EXPECT_FALSE(Text("money_text").empty());
  hud->SetMoney(-5);
  EXPECT_EQ(2, Played("money_pickup")) << "the sound plays for any amount";
  struct Case {
    int amount, high, med;
  };
  // All three amounts play the left fanfare sound, and the amount decides the extra one: none for
  // 5, the medium one for 11, the high one for 26. The high sound replaces the medium one rather
  // than joining it.
  for (const Case& c : {Case{5, 0, 0}, Case{11, 0, 1}, Case{26, 1, 0}}) {
    TULM::Audio::AudioRecording::Clear();
    hud->ShowMoneyFanfare(c.amount);
    EXPECT_EQ(1, Played("fanfare_respect_l"));
    EXPECT_EQ(c.high, Played("fanfare_respect_high")) << c.amount;
    EXPECT_EQ(c.med, Played("fanfare_respect_med")) << c.amount;
  }
  EXPECT_TRUE(Visible("cash_Model"));
  // The text starts with a space. Had it been empty, index 0 would give a null character and the
  // check would fail rather than read out of bounds.
  EXPECT_EQ(' ', Text("cash_Text")[0]);
}

// The money fanfare's cash model is the player's primary prop: the HUD asks
// the item manager for it as it shows the model.
TEST_F(HudEvents, TheMoneyFanfaresCashModelIsThePlayersPrimaryProp) {
  // The engine has to be running before it can make a player. The player and its manager live in
  // an inner block so that both are gone before Stop is called.
  chartest::EngineUp engine;
  ASSERT_TRUE(engine.Start());
  M::ItemManager items;
  {
    TULM::Framework::PlayerManager players(2);
    const std::unique_ptr<M::Player> player = engine.Make<M::Player>("Player");
    ASSERT_EQ(M::GetFirstPlayer(), player.get());
    // The two ids differ only in their last number, so asking for the second prop in place of the
    // first would be noticed.
    const TULM::Common::guid128_t prop{0xCA54, 1, 2, 3}, other{0xCA54, 1, 2, 4};
    player->m_bribePropGUIDList[0] = prop;
    player->m_bribePropGUIDList[1] = other;
    hud->Hide("cash_Model", true);
    hud->ShowMoneyFanfare(40);
    ASSERT_EQ(1u, items.m_spawnRequests);
    EXPECT_EQ(prop, items.m_lastSpawnRequest);
    EXPECT_TRUE(Visible("cash_Model"));
  }
  engine.Stop();
}

// The money text is the locale's formatting of the cash: when the texts are
// resolved again (a language change) the cash is shown again with them, and
// without a ledger the money text is left as it was.
TEST_F(HudEvents, ResolvingTheTextsShowsTheCashAgain) {
  // Without a ledger the resolve must leave the box hidden and empty, which shows that the visible
  // text in the loop below depends on the ledger.
  hud->Hide("money_text", true);
  ResolveTexts();
  EXPECT_EQ("", Text("money_text")) << "no ledger, nothing to show";
  EXPECT_FALSE(Visible("money_text"));
  M::MoneyLedger ledger{0};
  struct Case {
    int cash;
  };
  // Zero is included because an empty purse must still be shown, with its sound, like any other
  // amount.
  for (const Case& c : {Case{0}, Case{1235}, Case{987655}}) {
    ledger.SetMoney(c.cash);
    hud->Hide("money_text", true);
    // Cleared after the ledger is set and just before the texts are resolved, so the single pickup
    // sound counted below belongs to the resolve alone.
    TULM::Audio::AudioRecording::Clear();
    ResolveTexts();
    String expected;
    // The locale formats the expected text as well, so the test does not depend on a particular
    // currency style.
    locale->FormatMoney(c.cash, expected);
    EXPECT_EQ(std::string(expected.c_str()), Text("money_text")) << c.cash;
    EXPECT_TRUE(Visible("money_text")) << c.cash;
    EXPECT_EQ(1, Played("money_pickup")) << c.cash;
  }
}

TEST_F(HudEvents, DuringAFullScreenFadeOnlySoundsMarkedForItPlay) {
  M::ScreenFX fx;
  fx.fade.Start(1.0f, M::ScreenFX::DIRECTION_IN, true);
  // Half of the one second has passed, so the fade is under way, and the assert makes sure of it
  // before any sound is tried.
  fx.fade.Update(0.5f);
  ASSERT_GT(fx.fade.GetCompletion(), 0.0f);
  // Only the right-hand sound gets this bit, and it is set on top of the flags already there. Of
  // the two requests made during the fade, just this one may reach the recording.
  TULM::Modules::HUD::HUDSoundElement::FindElement("fanfare_respect_r")->m_flags |= 0x800;
  hud->PlaySoundFromElement("fanfare_respect_l");
  hud->PlaySoundFromElement("fanfare_respect_r");
  EXPECT_EQ(0, Played("fanfare_respect_l"));
  EXPECT_EQ(1, Played("fanfare_respect_r"));
  // With the fade inactive the unmarked sound plays again. Its count of 1 also shows that the
  // earlier request was dropped and not kept for later.
  fx.fade.active = false;
  hud->PlaySoundFromElement("fanfare_respect_l");
  EXPECT_EQ(1, Played("fanfare_respect_l"));
}

TEST_F(HudEvents, SoundsAndEffectsOfUnknownElements) {
  hud->PlaySoundFromElement("no_such_sound");
  hud->RequestVfxFromElement("no_such_vfx");
  hud->ShowVfxFromElement("no_such_vfx");
  // Counts every sound start, not just one name, so a substitute sound for the unknown name would
  // be noticed too.
  EXPECT_EQ(0u, TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundPlay));
  // Showing and hiding an effect switch the current flag, which is not the one that Requested
  // reads.
  hud->ShowVfxFromElement("iced_vfx");
  EXPECT_NE(0u, Effect("iced_vfx")->m_flags & TULM::Modules::HUD::ELEMENT_FLAG_VFX_CURRENT);
  hud->HideVfxFromElement("iced_vfx");
  EXPECT_EQ(0u, Effect("iced_vfx")->m_flags & TULM::Modules::HUD::ELEMENT_FLAG_VFX_CURRENT);
}

TEST_F(HudEvents, TheAccomplishmentScreenKeepsItsOwnCopiesOfTheTexts) {
  {
    // Both strings are destroyed at the end of this block. The boxes are read only afterwards, so
    // they must point at text the HUD holds itself, or they would refer to released memory.
    String title("A title that goes away"), reward("$500");
    hud->ShowAccomplishment(title, reward, nullptr);
  }
  EXPECT_EQ("A title that goes away", Text("accomplishment_title"));
  EXPECT_EQ("$500", Text("accomplishment_reward"));
  EXPECT_TRUE(Visible("major_accomplishment_screen"));
  EXPECT_FALSE(Visible("accomplishment_bg_image")) << "hidden without a texture";
  EXPECT_TRUE(Requested("accomplishment_vfx"));
  // The prompt is brought up by its own call, separately from the screen.
  hud->ShowAccomplishmentContinuePrompt();
  EXPECT_TRUE(Visible("accomplishment_continue_prompt"));
  hud->HideAccomplishment();
  EXPECT_FALSE(Visible("major_accomplishment_screen"));
}

}  // namespace
