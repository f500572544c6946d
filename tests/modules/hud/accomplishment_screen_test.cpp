/*
 * Drives the accomplishment screen and the mission transition screen frame by frame, with neither
 * effects nor streaming running. Tests queue cards through the Schedule calls or by message,
 * StartRun supplies the completed fade, and Paused steps real time until the state wanted. A card
 * needs one paused frame to start, one to appear and two more seconds before it takes input, so
 * tests of input step in that order. Transitions puts a mission and a placed entity in front of
 * the same screen, so input messages lead to a queued card and the choice leads back to the
 * mission.
 */
#include "modules/hud/major_accomplishment_screen.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/locale/locale_manager.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/toolkits/controller_manager.h"
#include "hud_test_support.h"
#include "remote_input_support.h"
#include "modules/hud/mission_transition_screen.h"
#include "modules/missions/mission_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "writers/hud_screen_packet_writer.h"
#include "writers/string_table_writer.h"

#include "../../framework/modules/malloc_allocator.h"
#include "support/score_document_image.h"
#include "support/score_owner.h"

namespace {

namespace W = quillmoor::writers;
using hudtest::Box;
using hudtest::Rect;
using TULM::Modules::HUD::HUDTextBoxElement;
using TULM::Common::guid128_t;
using TULM::Modules::AccomplishmentChoiceInfo;
using TULM::Modules::MajorAccomplishmentScreen;
using TULM::Modules::Mission;
using TULM::Modules::MissionManager;
using TULM::Modules::MissionTransitionScreen;
using TULM::Modules::PlayerRewardCache;
using S = TULM::Modules::MajorAccCurrentState;

constexpr std::uint32_t kVenue = 0x5AFE;
constexpr std::uint32_t kMissionTitle = 0x77;

// Counts the messages of one name; registers and links for its lifetime.
class Counter : public PXD::CEventHandler {
 public:
  explicit Counter(const char* name) {
    RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~Counter() override {
    UnLinkMsg(m_id);
    UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++m_count;
  }
  int Count() const { return m_count; }

 private:
  PXD::CEventId m_id;
  int m_count = 0;
};

std::vector<W::StringTableEntry> Texts() {
  // The tests compare whole bodies built from these strings, "Respect: +13\n" for one, so a
  // changed entry here changes expectations further down. An id such as 0x0FEB1B7C is never passed
  // in by a test: the screen looks it up itself.
  return {{MajorAccomplishmentScreen::kRewardMoneyLabel, {"Cash"}, {}},
          {MajorAccomplishmentScreen::kRespectLabel, {"Respect"}, {}},
          {MajorAccomplishmentScreen::kSafehouseText, {"Safehouse:"}, {}},
          {kVenue, {"Little Venue"}, {}},
          {0x7B3915F9, {"All safes cracked"}, {}},
          {MissionTransitionScreen::kCompleteTitleText, {"Complete"}, {}},
          {kMissionTitle, {"The Job"}, {}},
          {0x10, {"Go to the docks"}, {}},
          {0x7DA13E15, {"Hits"}, {}},
          {0x280E7C4E, {"Bonus"}, {}},
          {0x0FEB1B7C, {"Next rank awaits"}, {}},
          {MissionTransitionScreen::kIntroSubtitleText, {"A new job"}, {}}};
}

// The tree of the panels the screen shows, under the controller's tree.
W::HudElementDesc Tree() {
  // The screen and Text() find elements by name, so these names are part of what is tested. The
  // second group serves mission intros, the first the other cards shown here.
  W::HudElementDesc root = hudtest::ControllerTree();
  root.children.push_back(W::HudGroup(
      "major_accomplishment_screen", {Box("accomplishment_title"), Box("accomplishment_reward"),
                                      Rect("accomplishment_bg_image"), Box("accomplishment_continue_prompt")}));
  root.children.push_back(W::HudGroup(
      "story_mission_intro_screen",
      {Box("mission_intro_title"), Box("mission_intro_subtitle"), Box("mission_intro_description"),
       Box("mission_intro_image_descA"), Box("mission_intro_image_descB"), Rect("mission_intro_bg_image"),
       Box("mission_intro_continue_prompt")}));
  return root;
}

class Accomplishments : public hudtest::HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    locale = hudtest::MakeLocale(&allocator, Texts(), table);
    Load(Tree());
    // No effects module runs: the tests complete the fade themselves.
    if (TULM::Modules::iMsgFadeComplete.IsNull())
      PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgFadeComplete, "iMsgFadeComplete");
    // Made after the fade message is registered. That registration stays for later tests, which is
    // why it is guarded by IsNull.
    screen = std::make_unique<MajorAccomplishmentScreen>();
  }
  void TearDown() override {
    // The screen goes while the HUD it draws into still stands; the locale goes last.
    screen.reset();
    HudWorld::TearDown();
    locale.reset();
  }
  static std::string Text(const char* box) {
    // A missing box and a box without a string both read as "", so an expected text also proves
    // that the box exists.
    const auto* e = HUDTextBoxElement::FindElement(box);
    return e != nullptr && e->m_string != nullptr ? e->m_string : "";
  }
  std::string Money(int amount) {
    // Expected amounts go through the formatter of the test's locale, so no test fixes the look of
    // an amount.
    String out;
    locale->FormatMoney(amount, out);
    return out.c_str();
  }
  static void Send(const char* name, void* data = nullptr) {
    // Registering a known name yields the same message, so this reaches whoever linked it; the
    // extra registration is given back at once.
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id, data);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // The fade completes (no effects module runs here) and the logic pauses.
  void StartRun() {
    PXD::CMsg tick(PXD::iMsgRunningTick);
    screen->HandleEvents(tick);
    ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE);
    PXD::SendMsg(TULM::Modules::iMsgFadeComplete);
  }
  // One paused frame of `seconds` real time.
  void Paused(float seconds = 0.5f) {
    TULM::Time::g_frameTimeSec = seconds;
    PXD::CMsg tick(PXD::iMsgPausedTick);
    screen->HandleEvents(tick);
  }
  // Answers the popup on screen: it closes, then calls back.
  void Choose(std::uint32_t choice) {
    ASSERT_TRUE(popup->IsActive());
    ASSERT_NE(popup->m_callback, nullptr);
    // Cleared before the callback, which may open the next popup: clearing afterwards would mark
    // that new one closed.
    popup->m_flags &= ~TULM::Modules::PopupWindow::kFlagShowing;
    popup->m_callback(choice, popup->m_pCallbackUserData);
  }

  qmtest::MallocAllocator allocator;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  std::vector<std::uint8_t> table;
  // The screen is constructed without arguments and finds these objects by itself, so they only
  // need to exist. As members they are there before SetUp and outlast TearDown.
  TULM::Modules::MoneyLedger ledger{0};
  TULM::Modules::ScoreKeeper scores{nullptr, 0, 0};
  TULM::Modules::SubtitleManager subtitles;
  std::unique_ptr<MajorAccomplishmentScreen> screen;
};

TEST(AccomplishmentBackground, TheStreamIdFoldsTheGuidWordsAsTheTextReadsThem) {
  // 0xBD782E58 + 0x46CEE35A, carried out of 32 bits.
  EXPECT_EQ(TULM::Modules::FoldBackgroundStreamId("{BD782E58-E35A-46CE-A6D9-6F249AF8FD22}"), 0x044711B2u);
  // The second word holds the third group above the second: 0x00020000.
  EXPECT_EQ(TULM::Modules::FoldBackgroundStreamId("{00000001-0000-0002-FFFF-FFFFFFFFFFFF}"), 0x00020001u);
  // Text that does not parse and a null pointer both give 0. The last two groups play no part in
  // the sum, as the F digits of the case above show.
  EXPECT_EQ(TULM::Modules::FoldBackgroundStreamId("not a guid"), 0u);
  EXPECT_EQ(TULM::Modules::FoldBackgroundStreamId(nullptr), 0u);
}

TEST_F(Accomplishments, ANinthAnnouncementIsRefusedAndKeepAtEndEntriesStayLast) {
  // The challenge is queued first but belongs to the kinds kept at the end, so the intro and the
  // score card are put in front of it and it moves from place 0 to 2.
  ASSERT_TRUE(screen->ScheduleNewChallenge("challenge", "done", nullptr));
  ASSERT_TRUE(screen->ScheduleNewMissionIntro("intro", "", "", "", "", false, nullptr));
  ASSERT_TRUE(screen->ScheduleNewGeneric(TULM::Modules::MAJOR_ACC_TYPE_GENERIC_SCORE, "score", "", nullptr, nullptr,
                                         nullptr, nullptr));
  EXPECT_STREQ(screen->GetQueued(0)->m_MsgTitle.c_str(), "intro");
  EXPECT_STREQ(screen->GetQueued(1)->m_MsgTitle.c_str(), "score");
  EXPECT_STREQ(screen->GetQueued(2)->m_MsgTitle.c_str(), "challenge");
  // Five favours bring the queue to its eight entries, each pushing the challenge back by one, so
  // it ends at place 7. The ninth call returns false and leaves the count alone.
  for (int i = 3; i < 8; ++i) EXPECT_TRUE(screen->ScheduleNewFavor("favor", {}, nullptr, nullptr)) << i;
  EXPECT_FALSE(screen->ScheduleNewFavor("ninth", {}, nullptr, nullptr));
  EXPECT_EQ(screen->GetNumQueued(), 8u);
  EXPECT_STREQ(screen->GetQueued(7)->m_MsgTitle.c_str(), "challenge");
  EXPECT_NE(screen->GetFlags() & MajorAccomplishmentScreen::kFlagNoStinger, 0u) << "a mission intro was queued";
}

TEST_F(Accomplishments, TheAllSafesSlotShowsTheMoneyGainedBetweenPreAndPostAlone) {
  // Money held before Pre must not count: 1200 at Pre and 6200 at Post give a gain of 5000, and
  // with no respect gained the body has that one line.
  ledger.SetMoney(1200);
  Send("iMsgMajorAccCacheAllSafesCrackedPre");
  ledger.AddMoney(5000);
  Send("iMsgMajorAccCacheAllSafesCrackedPost");
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  const auto* card = screen->GetQueued(0);
  EXPECT_EQ(card->m_Type, TULM::Modules::MAJOR_ACC_TYPE_ALL_SAFES_CRACKED);
  EXPECT_STREQ(card->m_MsgTitle.c_str(), "All safes cracked");
  EXPECT_EQ(std::string(card->m_MsgBody.c_str()), "Cash: " + Money(5000) + "\n");
  EXPECT_EQ(screen->GetScoreOp(6).cache.numTimesCached, 2u) << "reset after Post";
}

TEST_F(Accomplishments, ASafehouseBoughtBetweenPreAndPostIsNamedAndLaterOnesAreNot) {
  // The venue in the safehouse's typed record, as the safehouse sends it.
  TULM::Modules::SafehouseVenueMsgData venue(kVenue);
  Send("iMsgMajorAccCacheAllSafehousesOwnedPre");
  PXD::SendMsg(TULM::Modules::iMsgSafehouseSetPlayerOwned, &venue);
  Send("iMsgMajorAccCacheAllSafehousesOwnedPost");
  // Sent after Post, when no slot is collecting. With the caught venue cleared by Post as well,
  // each slot has to read 0.
  TULM::Modules::SafehouseVenueMsgData later(0x999);
  PXD::SendMsg(TULM::Modules::iMsgSafehouseSetPlayerOwned, &later);
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  EXPECT_STREQ(screen->GetQueued(0)->m_MsgBody.c_str(), "Safehouse: Little Venue\n");
  for (std::uint32_t slot = 0; slot < MajorAccomplishmentScreen::kNumScoreOps; ++slot)
    EXPECT_EQ(screen->GetScoreOp(slot).cache.safehouseVenueID, 0u) << slot;
}

TEST_F(Accomplishments, TheRewardLinesShowRespectWithoutDecimalsOnlyWhenGained) {
  struct Case {
    std::int32_t money;
    float respect;
    std::string body;
  };
  // 12.6 is shown rounded as +13, and a loss such as -50 gives no line. `body` holds the respect
  // part alone; the loop adds the cash line, which follows respect when both are gained.
  const Case cases[] = {{0, 0.0f, ""}, {0, 12.6f, "Respect: +13\n"}, {-50, 0.0f, ""}, {7, 1.0f, "Respect: +1\n"}};
  for (const Case& c : cases) {
    String out;
    MajorAccomplishmentScreen::FormatRewardDisplayString(out, {c.money, c.respect});
    std::string expected = c.body;
    if (c.money > 0) expected += "Cash: " + Money(c.money) + "\n";
    EXPECT_EQ(std::string(out.c_str()), expected) << c.money << " " << c.respect;
  }
}

TEST_F(Accomplishments, ContractHitsCountSignedHitsAndAddTheBonusRewards) {
  struct Case {
    int count;
    bool bonus;
    std::string body;
  };
  const std::string bonusLines = "Cash: " + Money(40) + "\n";
  // The sign is written for gains too, +3 as well as -2, and 0 hits with no bonus give an empty
  // body. A bonus adds its heading, its reward lines and a blank line.
  const Case cases[] = {{0, false, ""},
                        {3, false, " Hits: +3\n"},
                        {-2, false, " Hits: -2\n"},
                        {1, true, " Hits: +1\n Bonus \n" + bonusLines + "\n"}};
  for (const Case& c : cases) {
    const TULM::Modules::RewardCache bonus{40, 0.0f};
    ASSERT_TRUE(screen->ScheduleNewContractHit("hit", {}, c.bonus ? &bonus : nullptr, nullptr, nullptr, c.count));
    EXPECT_EQ(std::string(screen->GetQueued(screen->GetNumQueued() - 1)->m_MsgBody.c_str()), c.body) << c.count;
  }
}

// The speed milestones' events, 40 hours to 12.
const std::vector<std::uint32_t> kSpeedMilestones = {0x076C2AEA, 0xC37FCBE9, 0x7F936CE8, 0x244921A2, 0x98B4AF65};

TEST_F(Accomplishments, APromotionBelowTheTopRankPointsAtTheNextRankAndNamesTheSafehouse) {
  qmtest::ScoreDocumentImage document;
  // Gives the score keeper a document in which the five milestone events can be counted, so an
  // award that should not happen would be seen.
  ASSERT_TRUE(document.Load(scores, qmtest::CountingEvents(kSpeedMilestones)));
  qmtest::ScoreOwner owner(scores);
  qmtest::EventsRun run;
  PlayerRewardCache rewards;
  rewards.Reset();
  // Only the venue is set after Reset, so the body has no money or respect line between the next
  // rank text and the safehouse.
  rewards.safehouseVenueID = kVenue;
  ASSERT_TRUE(screen->ScheduleNewPromo(rewards));
  EXPECT_STREQ(screen->GetQueued(0)->m_MsgBody.c_str(), "Next rank awaits\nSafehouse: Little Venue\n");
  EXPECT_EQ(run.Events(), std::vector<std::uint32_t>{}) << "no milestones below the top rank";
}

TEST_F(Accomplishments, FourteenHoursToTheTopRankEarnsEveryMilestoneButTheTwelveHourOne) {
  qmtest::ScoreDocumentImage document;
  ASSERT_TRUE(document.Load(scores, qmtest::CountingEvents(kSpeedMilestones)));
  qmtest::ScoreOwner owner(scores);  // the milestones score for the owner
  qmtest::EventsRun run;
  // 14 hours is below every limit but the last, 12, so the first four events run, once each and in
  // the order of the list.
  screen->AwardSpeedMilestones(14.0f);
  EXPECT_EQ(run.Events(), (std::vector<std::uint32_t>{0x076C2AEA, 0xC37FCBE9, 0x7F936CE8, 0x244921A2}));
  for (std::size_t i = 0; i < kSpeedMilestones.size(); ++i)
    EXPECT_EQ(qmtest::TimesRun(scores, kSpeedMilestones[i]), i < 4 ? 1 : 0) << i;
}

TEST_F(Accomplishments, AQueuedCardFadesDownPausesShowsItsPromptAndFadesBack) {
  ASSERT_TRUE(screen->ScheduleNewFavor("Favour done", {300, 0.0f}, nullptr, nullptr));
  // Created before the run, so a message sent too early would be counted as well; the check at
  // FADE_UP relies on that.
  Counter recorder("iMsgAllPendingMajorAccomplishmentsSent");
  StartRun();
  EXPECT_TRUE(screen->IsInProgress());
  EXPECT_NE(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE) & TULM::Modules::HUDSUPPRESSOR_MAJOR_ACC, 0u);
  EXPECT_TRUE(subtitles.IsSuppressed());
  Paused();  // start: 2 s before the prompt
  Paused();  // shown
  EXPECT_TRUE(Visible("major_accomplishment_screen"));
  EXPECT_EQ(Text("accomplishment_title"), "Favour done");
  EXPECT_FALSE(Visible("accomplishment_bg_image")) << "no background";
  // The two seconds start after the frame that showed the card: had its 0.5 s counted, the prompt
  // would be up after these 1.5 s. The next 0.5 s completes the wait.
  Paused(1.5f);
  EXPECT_FALSE(Visible("accomplishment_continue_prompt"));
  Paused(0.5f);
  EXPECT_TRUE(Visible("accomplishment_continue_prompt"));
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT);

  // The select button continues; the next paused frame ends the queue.
  hudtest::HeldRemote remote;
  TULM::Modules::ControllerManager controls(&allocator, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  Counter stinger("iMsgMajorAccPlayRevealStinger");
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT) << "nothing pressed";
  // A press only starts the fade up. The frame after it ends the run, and only then is the
  // all-sent message due.
  remote.Step(hudtest::HeldRemote::kSelect);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_FADE_UP);
  EXPECT_EQ(recorder.Count(), 0);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_IDLE);
  EXPECT_FALSE(screen->IsInProgress());
  EXPECT_FALSE(Visible("major_accomplishment_screen"));
  EXPECT_EQ(recorder.Count(), 1);
  EXPECT_EQ(stinger.Count(), 1) << "a favour card ends with the reveal stinger";
  // Ending the run has to give back what it took: subtitles, the pause suppressors, the HUD's
  // special screen flag and the screen's own flags.
  EXPECT_FALSE(subtitles.IsSuppressed());
  EXPECT_EQ(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE), 0u);
  EXPECT_EQ(hud->m_flags & TULM::Modules::Qmhud::kFlagSpecialScreen, 0u);
  EXPECT_EQ(screen->GetFlags(), 0u);
}

// At the continue prompt the port lock's controller dialog takes the
// buttons first; without a player the locked port's controller continues.
TEST_F(Accomplishments, ThePortLocksDialogHoldsTheContinueButton) {
  // Static, because the two hook lambdas capture nothing. The second uses the comma operator to
  // count the call and then return controller 0.
  static bool s_dialog = true;
  static unsigned s_lockedAsked = 0;
  TULM::UI::UIStartupHooks hooks;
  hooks.isDialogShowing = [] { return s_dialog; };
  hooks.lockedControllerId = [] { return ++s_lockedAsked, 0u; };
  TULM::UI::SetUIStartupHooks(hooks);
  ASSERT_TRUE(screen->ScheduleNewFavor("Favour done", {300, 0.0f}, nullptr, nullptr));
  StartRun();
  Paused();
  Paused();
  Paused(2.0f);
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT);
  hudtest::HeldRemote remote;
  TULM::Modules::ControllerManager controls(&allocator, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  // Press, release, press: two full presses while the dialog is up, and neither may continue.
  for (u16 buttons : {hudtest::HeldRemote::kSelect, u16{0}, hudtest::HeldRemote::kSelect}) {
    remote.Step(buttons);
    Paused();
  }
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT) << "the dialog holds the buttons";
  s_dialog = false;
  // Select is still down from the loop, so it is let go for a frame to make the next step a new
  // press.
  remote.Step(0);
  Paused();
  remote.Step(hudtest::HeldRemote::kSelect);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_FADE_UP);
  EXPECT_GT(s_lockedAsked, 0u) << "no player: the locked port's controller";
  Paused();
  // The hooks are global, so empty ones are set again for the tests that follow.
  TULM::UI::SetUIStartupHooks({});
}

// A select button still held from before the prompt (the card that closed
// just before, say) is no press: the card waits until it is let go and
// pressed again.
TEST_F(Accomplishments, ASelectButtonHeldFromBeforeThePromptDoesNotContinue) {
  ASSERT_TRUE(screen->ScheduleNewFavor("Favour done", {300, 0.0f}, nullptr, nullptr));
  hudtest::HeldRemote remote;
  TULM::Modules::ControllerManager controls(&allocator, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  remote.Step(hudtest::HeldRemote::kSelect);
  StartRun();
  Paused();
  Paused();
  Paused(2.0f);
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT);
  for (int frame = 0; frame < 3; ++frame) {
    remote.Step(hudtest::HeldRemote::kSelect);
    Paused();
  }
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT) << "held, never pressed at the prompt";
  remote.Step(0);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_FOR_EXIT) << "letting go is no press";
  remote.Step(hudtest::HeldRemote::kSelect);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_FADE_UP);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_IDLE);
}

TEST_F(Accomplishments, RetryThenDecliningTheConfirmationOffersTheFirstChoiceAgain) {
  struct Client {
    std::vector<bool> answers;
    // The screen knows a client only as a void pointer and a static function. A false answer
    // reports a retry, as the check of `answers` shows.
    static void Cb(void* self, bool choice) { static_cast<Client*>(self)->answers.push_back(choice); }
  } client;
  const AccomplishmentChoiceInfo choice(&Client::Cb, &client, 0x1, 0x2, 0x3);
  ASSERT_TRUE(screen->ScheduleNewFavor("job", {}, &choice, nullptr));
  StartRun();
  Paused();
  Paused();
  Paused(2.0f);
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY);
  // The popups number their items differently: in the first, 0 continues and 1 asks for a retry;
  // in the confirmation, 0 confirms and 1 goes back.
  Choose(1);  // retry
  Paused();
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_CONFIRM_RETRY);
  EXPECT_EQ(popup->m_selectedItem, 1) << "the second choice is preselected";
  Choose(1);  // no
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_SHOW_EXIT_BUTTON);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY) << "the first popup again";
  // Going back is settled between the two popups; the client hears nothing until the retry is
  // confirmed, and then once, as false.
  EXPECT_TRUE(client.answers.empty());
  Choose(1);
  Paused();
  Choose(0);  // retry confirmed
  EXPECT_EQ(client.answers, std::vector<bool>{false});
  EXPECT_NE(screen->GetFlags() & MajorAccomplishmentScreen::kFlagRetryChosen, 0u);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_IDLE);
  EXPECT_EQ(screen->GetNumQueued(), 0u);
  EXPECT_NE(hud->GetSuppressors(TULM::Modules::SUPPRESSROOT_PAUSE) & TULM::Modules::HUDSUPPRESSOR_FADE, 0u)
      << "a retry stays black";
}

TEST_F(Accomplishments, ABackgroundThatCannotLoadLeavesTheCardWithoutAPicture) {
  // No stream manager runs: the family's background stream cannot start.
  ASSERT_TRUE(screen->ScheduleNewOwnsNoBuildings(TULM::Modules::FAMILY_TYPE_MALDESSI));
  EXPECT_STREQ(screen->GetQueued(0)->m_sBgTextureName.c_str(), "family_maldessi");
  StartRun();
  // The background cannot start loading, so the completed fade leads straight to the next message
  // instead of to a wait, and the stream handle stays 0.
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_START_NEXT_MSG);
  EXPECT_EQ(screen->GetStreamHandle(), 0u);
  Paused();
  Paused();
  EXPECT_TRUE(Visible("major_accomplishment_screen"));
  EXPECT_FALSE(Visible("accomplishment_bg_image"));
}

TEST_F(Accomplishments, AMissionIntroShowsItsCardWithoutAPlayerOrChase) {
  ASSERT_TRUE(screen->ScheduleNewMissionIntro("Intro", "sub", "body", "a", "b", false, nullptr));
  StartRun();
  Paused();
  Paused();
  EXPECT_TRUE(Visible("story_mission_intro_screen"));
  EXPECT_EQ(Text("mission_intro_description"), "body");
}

TEST_F(Accomplishments, ThePlayersDeathPurgeAndAClientGoneWhileItsCardWaitsLeaveNothingDangling) {
  struct Client {
    int calls = 0;
    static void Cb(void* self, bool) { ++static_cast<Client*>(self)->calls; }
  };
  // On the heap so that the test can destroy the client while the screen still shows its card.
  auto client = std::make_unique<Client>();
  // With the three text ids 0 there is no popup to show: the screen calls the client once and then
  // waits for it in WAIT_CLIENT_CONTINUE.
  const AccomplishmentChoiceInfo waits(&Client::Cb, client.get(), 0, 0, 0);
  ASSERT_TRUE(screen->ScheduleNewFavor("waits", {}, &waits, nullptr));
  ASSERT_TRUE(screen->ScheduleNewFavor("next", {}, nullptr, nullptr));
  StartRun();
  Paused();
  Paused();
  Paused(2.0f);
  ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE);
  EXPECT_EQ(client->calls, 1);
  // Purging drops the waiting card "next" but not the one on screen, and the false result tells
  // the caller that something stays.
  EXPECT_FALSE(screen->SuspendDisplayIfPossible(true)) << "a card on screen is not purged";
  EXPECT_EQ(screen->GetNumQueued(), 1u) << "only the card on screen stays";
  // The client has to be forgotten before it is destroyed. Nobody is left to answer then, so the
  // card moves on to its fade by itself.
  screen->ForgetChoiceClient(client.get());
  client.reset();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_FADE_UP);
  Paused();
  EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_IDLE);
}

// --- the mission transition screen ---

// A mission of the test's id that counts the answers the screen gives it.
class CountingMission : public Mission {
 public:
  explicit CountingMission(const guid128_t& id) : Mission(id) {}
  void ConfirmComplete() override {
    ++m_numConfirms;
    Mission::ConfirmComplete();
  }
  void DenyComplete() override {
    ++m_numDenials;
    Mission::DenyComplete();
  }
  void Quit() override {
    ++m_numQuits;
    Mission::Quit();
  }
  int m_numConfirms = 0;
  int m_numDenials = 0;
  int m_numQuits = 0;
};

class Transitions : public Accomplishments {
 protected:
  void SetUp() override {
    Accomplishments::SetUp();
    missions = std::make_unique<MissionManager>(0, nullptr, 0);
    mission.m_title = kMissionTitle;
    missions->RegisterMission(mission);
  }
  void TearDown() override {
    // The entity goes first: its destruction withdraws its callback from a queued card, which
    // needs the screen that the base TearDown destroys.
    entity.reset();
    missions.reset();
    Accomplishments::TearDown();
  }
  // A null `id` leaves the mission command out of the packet. `image` and `packet` are members
  // because the packet is a view of the bytes and both must last as long as the entity.
  void Place(bool intro, const guid128_t* id = &kMissionId) {
    W::MissionTransitionScreenDesc d;
    d.inputMessage = "iMsgTransitionIn";
    d.outputMessage = "iMsgTransitionOut";
    d.writeMission = id != nullptr;
    if (id != nullptr) d.mission = *id;
    d.descriptionText = 0x10;
    d.screenKind = intro ? 0 : 1;
    image = W::MissionTransitionScreenPacket(d, guid128_t(0x7, 0, 0, 1));
    ASSERT_TRUE(packet.Bind(image.data(), image.size()));
    entity.reset(static_cast<MissionTransitionScreen*>(MissionTransitionScreen::MakeNew(packet)));
    entity->HandleAttributes(packet);
  }
  // Runs the queue through its continue-or-retry card with one answer.
  void WorkOffCard(std::uint32_t answer) {
    StartRun();
    Paused();
    Paused();
    Paused(2.0f);
    ASSERT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY);
    Choose(answer);
    // Any answer but 0 asks for a retry; its confirmation opens on the next frame and is accepted
    // with 0. The last frame returns the screen to idle.
    if (answer != 0) {
      Paused();
      Choose(0);
    }
    Paused();
  }

  static inline const guid128_t kMissionId{0x1D, 0, 0, 1};
  std::unique_ptr<MissionManager> missions;
  CountingMission mission{kMissionId};
  std::vector<std::uint8_t> image;
  PXD::CAttributePacket packet;
  std::unique_ptr<MissionTransitionScreen> entity;
};

TEST_F(Transitions, TheKindAndStayBlackCommandsSetTheirFlagBits) {
  struct Case {
    std::uint32_t kind, stayBlack, flags;
  };
  // The kind is a bit position counted from 0x200: 0 gives 0x200, 1 gives 0x400, 3 gives 0x1000,
  // and 40 is out of range and sets nothing. The low two stay-black bits move up by 17, so 3 gives
  // 0x60000; 0x8000 is dropped.
  const Case cases[] = {{0, 0, 0x200}, {3, 0, 0x1000}, {40, 0, 0}, {0, 1, 0x20200}, {0, 2, 0x40200},
                        {0, 3, 0x60200}, {1, 0x8000, 0x400}};
  for (const Case& c : cases) {
    W::MissionTransitionScreenDesc d;
    d.inputMessage = "iMsgTransitionIn";
    d.screenKind = c.kind;
    d.stayBlack = c.stayBlack;
    image = W::MissionTransitionScreenPacket(d, guid128_t(0x7, 0, 0, 2));
    ASSERT_TRUE(packet.Bind(image.data(), image.size()));
    entity.reset(static_cast<MissionTransitionScreen*>(MissionTransitionScreen::MakeNew(packet)));
    entity->HandleAttributes(packet);
    EXPECT_EQ(entity->m_transitionScreenFlags, c.flags) << c.kind << " " << c.stayBlack;
  }
}

TEST_F(Transitions, AnIntroWithTheSubtitleBitStaysBlackAndAddsTheSubtitle) {
  W::MissionTransitionScreenDesc d;
  d.inputMessage = "iMsgTransitionIn";
  d.stayBlack = 3;
  image = W::MissionTransitionScreenPacket(d, guid128_t(0x7, 0, 0, 3));
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  entity.reset(static_cast<MissionTransitionScreen*>(MissionTransitionScreen::MakeNew(packet)));
  entity->HandleAttributes(packet);
  Send("iMsgTransitionIn");
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  EXPECT_STREQ(screen->GetQueued(0)->m_MsgTitleSubText.c_str(), "A new job");
  EXPECT_NE(screen->GetFlags() & MajorAccomplishmentScreen::kFlagStayBlack, 0u);
}

TEST_F(Transitions, AnIntroSchedulesItsCardWithTheMissionTitleAndTexts) {
  Place(true);
  EXPECT_STREQ(entity->m_strMissionTitle.c_str(), "The Job");
  // One input is enough for an intro, whereas a completion waits for two.
  Send("iMsgTransitionIn");
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  EXPECT_EQ(screen->GetQueued(0)->m_Type, TULM::Modules::MAJOR_ACC_TYPE_MISSION_INTRO);
  EXPECT_STREQ(screen->GetQueued(0)->m_MsgBody.c_str(), "Go to the docks");
  Send("iMsgTransitionIn");
  EXPECT_EQ(screen->GetNumQueued(), 1u) << "the input is unlinked once scheduled";
}

TEST_F(Transitions, ASingleCompletionInputSchedulesNothingAndASafehouseBetweenInputsIsNamed) {
  Place(false);
  ledger.SetMoney(100);
  // The first input notes where the mission starts, here with 100 money. The second compares with
  // 350, so the card shows 250 and the safehouse bought between.
  Send("iMsgTransitionIn");
  EXPECT_EQ(screen->GetNumQueued(), 0u);
  ledger.AddMoney(250);
  TULM::Modules::SafehouseVenueMsgData venue(kVenue);
  PXD::SendMsg(TULM::Modules::iMsgSafehouseSetPlayerOwned, &venue);
  Send("iMsgTransitionIn");
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  const auto* card = screen->GetQueued(0);
  EXPECT_STREQ(card->m_MsgTitle.c_str(), "The Job\nComplete\n");
  EXPECT_EQ(std::string(card->m_MsgBody.c_str()), "Cash: " + Money(250) + "\n\nSafehouse: Little Venue\n");
  EXPECT_EQ(card->m_choiceInfo.m_acceptHashID, MissionTransitionScreen::kAcceptText);
}

TEST_F(Transitions, MissionFlag4ConfirmsAtOnceWithoutAChoice) {
  mission.m_bmMissionFlags = Mission::kFlagNoRetry;
  Place(false);
  Send("iMsgTransitionIn");
  Send("iMsgTransitionIn");
  // The second input confirms the mission itself, so the card carries no callback to ask through.
  EXPECT_EQ(mission.m_numConfirms, 1);
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  EXPECT_EQ(screen->GetQueued(0)->m_choiceInfo.m_pCallback, nullptr);
}

TEST_F(Transitions, ContinueConfirmsAndSendsTheOutputWhileRetryDeniesAndQuitsWithout) {
  for (const std::uint32_t answer : {0u, 1u}) {
    // A placed object: the counts start again rather than the whole mission.
    mission.m_numConfirms = mission.m_numDenials = mission.m_numQuits = 0;
    // The pass that continues leaves the mission complete, which is undone here before the retry
    // pass.
    mission.ClearComplete();
    mission.m_bmMissionFlags = 0;
    mission.m_title = kMissionTitle;
    Place(false);
    // New in each pass, so its count starts at 0; the retry must end without the output message.
    Counter recorder("iMsgTransitionOut");
    Send("iMsgTransitionIn");
    Send("iMsgTransitionIn");
    WorkOffCard(answer);
    EXPECT_EQ(screen->GetState(), S::MAJOR_ACC_STATE_IDLE) << answer;
    EXPECT_EQ(mission.m_numConfirms, answer == 0 ? 1 : 0) << answer;
    EXPECT_EQ(mission.m_numDenials, answer == 0 ? 0 : 1) << answer;
    EXPECT_EQ(mission.m_numQuits, answer == 0 ? 0 : 1) << answer;
    EXPECT_EQ(recorder.Count(), answer == 0 ? 1 : 0) << answer;
    entity.reset();
  }
}

TEST_F(Transitions, HitMissionsShowNoMoneyBagLineAndStoryMissionsCountTheirBags) {
  for (const auto type : {TULM::Modules::MISSION_TYPE_HIT, TULM::Modules::MISSION_TYPE_FAVOR,
                          TULM::Modules::MISSION_TYPE_STORY}) {
    mission.m_missionType = type;
    // Five bags exist for each type, but only a story mission reports them. For the others the
    // maximum is 0, which makes FormatMoneyBagString return an empty line.
    mission.m_totalMoneyBags = 5;
    mission.m_startMoneyBagCount = 1;
    Place(false);
    TULM::Modules::MoneyBagRewardInfo bags;
    entity->GatherMoneyBagInfo(bags);
    // The score keeper has no bag scores: the recorded start counts stand.
    EXPECT_EQ(bags.m_maxBags, type == TULM::Modules::MISSION_TYPE_STORY ? 5u : 0u) << type;
    EXPECT_EQ(bags.m_numBags, 0u) << type;
    String line;
    MajorAccomplishmentScreen::FormatMoneyBagString(line, bags);
    EXPECT_EQ(line.empty(), type != TULM::Modules::MISSION_TYPE_STORY) << type;
  }
}

TEST_F(Transitions, AMissingMissionSendsTheOutputAndTheEntityStopsListening) {
  const guid128_t unknown(0xDEAD, 0, 0, 1);
  // Made before Place, because the output is sent while the entity reads its attributes.
  Counter recorder("iMsgTransitionOut");
  Place(true, &unknown);
  EXPECT_TRUE(entity->IsSpent());
  EXPECT_EQ(recorder.Count(), 1);
  Send("iMsgTransitionIn");
  EXPECT_EQ(screen->GetNumQueued(), 0u);
}

TEST_F(Transitions, AnEntityDestroyedWhileItsCardIsQueuedLeavesNoCallbackBehind) {
  Place(false);
  Send("iMsgTransitionIn");
  Send("iMsgTransitionIn");
  ASSERT_EQ(screen->GetNumQueued(), 1u);
  // The card outlives its entity. Its callback would be handed a pointer to the destroyed object,
  // so the entity has to clear it on the way out.
  entity.reset();
  EXPECT_EQ(screen->GetQueued(0)->m_choiceInfo.m_pCallback, nullptr);
}

}  // namespace
