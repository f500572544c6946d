// The HUD's animated glyphs, its timers and placed timer entities, its
// message display and the glyph-name table: tags in and out of the table, a
// long hitch, a third animation refused; meter colours and rounding, the
// displayed timer, exclusive replacement, handle wrap; messages that flash,
// wait for time or a kill, close only when unsuppressed and pause the
// tutorial picture-in-picture while they are up.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/toolkits/controller_manager.h"
#include "hud_test_support.h"
#include "remote_input_support.h"
#include "modules/hud/hud_control.h"
#include "modules/hud/hud_timer.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "writers/attribute_packet_writer.h"

#include "../../framework/modules/malloc_allocator.h"

namespace {

using namespace hudtest;
using TULM::Modules::ButtonAnim;
using TULM::Modules::HudTimer;
using TULM::Modules::HudTimerManager;
using TULM::Modules::MissionTimer;
using TULM::Modules::TextMessageEntry;

class ButtonAnims : public HudWorld {};

// The animation rewrites the String it was given in place: `text` changes on a tick without being
// passed again, so the String has to live as long as the animation can still tick. For this tag
// the moved glyph is up at 400 ms, and at 1000 ms the resting one is back.
TEST_F(ButtonAnims, ATagBetweenWordsFlipsItsGlyphsAlsoWhilePaused) {
  Load();
  HUDTextBoxElement* box = HUDTextBoxElement::FindElement("messageBox_Text");
  String text("Push [LeftStickUp] now");
  ASSERT_TRUE(anims->SetButtonAnim(text, box));
  EXPECT_STREQ(box->m_string, "Push [LeftStick] now");
  ButtonAnim& anim = anims->m_buttonAnims[0];
  // The clock is moved by hand and the tick handed straight to the animation, so nothing but its
  // own HandleEvents can have changed the text.
  TULM::Time::g_elapsedTimeMSec += 400;
  PXD::CMsg paused(PXD::iMsgPausedTick);
  anim.HandleEvents(paused);
  EXPECT_STREQ(text.c_str(), "Push [AnimStickUp] now") << "runs on the unscaled clock on paused ticks";
  TULM::Time::g_elapsedTimeMSec += 600;
  anim.HandleEvents(paused);
  EXPECT_STREQ(text.c_str(), "Push [LeftStick] now");
}

TEST_F(ButtonAnims, ParsingTable) {
  Load();
  // Tags match by exact case here, unlike the glyph-name lookup tested further down. An unknown
  // tag stays as written beside one that is animated, a fifth tag is left alone, and a stray
  // closing bracket is dropped when the text is rebuilt, so "a]b" comes out as "ab".
  struct Case {
    const char* text;
    bool animated;
    const char* shown;
  } cases[] = {
      {"[Unknown] then [QuickAttack]!", true, "[Unknown] then [LeftStick]!"},
      {"[abutton] and [leftstickup]", false, "[abutton] and [leftstickup]"},
      {"no tags at all", false, "no tags at all"},
      {"[LeftStickUp][LeftStickDown][LeftStickLeft][LeftStickRight][ControllerLeft]", true,
       "[LeftStick][LeftStick][LeftStick][LeftStick][ControllerLeft]"},
      {"a]b [LeftStickUp]", true, "ab [LeftStick]"},
  };
  for (const Case& c : cases) {
    // Each row gets its own ButtonAnim, because the shared manager has just two to hand out and
    // would refuse the third animated row.
    ButtonAnim anim;
    String text(c.text);
    EXPECT_EQ(anim.SetButtonAnim(text, HUDTextBoxElement::FindElement("mapTime")), c.animated) << c.text;
    EXPECT_STREQ(text.c_str(), c.shown) << c.text;
  }
}

TEST(ButtonAnimStill, EachAnimatedTagBecomesItsGesturesGlyph) {
  // StillGlyphs needs neither a box nor a clock. It gives the moved frame, where a fresh animation
  // begins with the resting one: [LeftStickUp] becomes [AnimStickUp] here but [LeftStick] in
  // SetButtonAnim.
  struct Case {
    const char* text;
    const char* still;
  } cases[] = {
      {"WALK [LeftStickUp] TO THE YARD", "WALK [AnimStickUp] TO THE YARD"},
      {"[StrongAttack][LeftStickDepress]", "[AnimStickUp][AnimStickPressed]"},
      {"[Unknown] then [RemoteRotateRight]!", "[Unknown] then [AnimRemoteRotateRight]!"},
      {"[leftstickup] and no tags", "[leftstickup] and no tags"},
      {"a]b [ControllerLeft]", "ab [AnimControllersLeft]"},
      {"", ""},
      // Past the fourth tag the rest stays as written.
      {"[LeftStickUp][LeftStickUp][LeftStickUp][LeftStickUp][LeftStickUp]",
       "[AnimStickUp][AnimStickUp][AnimStickUp][AnimStickUp][LeftStickUp]"},
  };
  for (const Case& c : cases) {
    // The output starts with other text, so the empty row proves that it is overwritten and not
    // merely left alone or appended to.
    String out("left over");
    ButtonAnim::StillGlyphs(String(c.text), out);
    EXPECT_STREQ(out.c_str(), c.still) << c.text;
  }
}

TEST_F(ButtonAnims, ALongHitchAdvancesWholeCyclesAtOnce) {
  Load();
  ButtonAnim anim;
  String text("[StrongAttack]");
  ASSERT_TRUE(anim.SetButtonAnim(text, HUDTextBoxElement::FindElement("mapTime")));
  // The whole 2500 ms is handed to a single call, which has to step through several script frames
  // and loop round, not advance by one. It ends on frame 2 with 100 ms to go.
  TULM::Time::g_elapsedTimeMSec += 2500;
  anim.PerformStringManipulation();
  EXPECT_EQ(anim.m_animInfo[0].m_scriptIndex, 2);
  EXPECT_EQ(anim.m_animInfo[0].m_timeTillNextFrame, 100);
  EXPECT_STREQ(text.c_str(), "[LeftStick]");
  EXPECT_EQ(anim.m_TimeInterval, 100u) << "the next repeat falls on the next frame change";
}

TEST_F(ButtonAnims, AThirdTextIsRefusedAndAFreedAnimationServesAgain) {
  Load();
  HUDTextBoxElement* a = HUDTextBoxElement::FindElement("messageBox_Text");
  HUDTextBoxElement* b = HUDTextBoxElement::FindElement("actionButton_Text");
  String t1("[QuickAttack]"), t2("[LeftStickUp]"), t3("[ControllerLeft]");
  EXPECT_TRUE(anims->SetButtonAnim(t1, a));
  EXPECT_TRUE(anims->SetButtonAnim(t2, b));
  // Both animations are taken, and box `a` already owning one does not help: a second text for the
  // same box does not replace the first. The refusal comes before the text is edited, so the
  // caller can still show it as it is.
  EXPECT_FALSE(anims->SetButtonAnim(t3, a));
  EXPECT_STREQ(t3.c_str(), "[ControllerLeft]") << "not touched";
  // An animation is released by its box, not by its text. The slot then gets one Update before it
  // is asked to serve again.
  anims->UnSetButtonAnim(a);
  anims->m_buttonAnims[0].Update();
  EXPECT_TRUE(anims->SetButtonAnim(t3, a));
  anims->DisableAllAnimations();
  // DisableAllAnimations lets go of the boxes itself; no Update is needed in between.
  EXPECT_EQ(anims->m_buttonAnims[1].m_textBox, nullptr);
}

TEST(ButtonNames, LookupIgnoresCaseButNotBlanks) {
  struct Case {
    const char* name;
    bool found;
    int index;
  } cases[] = {{"Abutton", true, 13}, {"abutton", true, 13}, {"Abutton ", false, 0}, {"NA1", true, 0},
               {"AnimRemoteRotateRight", true, 65}, {"MenuAccept", false, 0}, {"", false, 0}};
  for (const Case& c : cases) {
    // The output is written on success only, which the 'x' shows. Index 0 is a real entry ("NA1"),
    // so a caller must go by the returned bool and cannot read a zero character as "not found".
    char out = 'x';
    EXPECT_EQ(TULM::Modules::ButtonMap_GetCharFromName(c.name, out), c.found) << c.name;
    EXPECT_EQ(out, c.found ? static_cast<char>(c.index) : 'x') << c.name;
  }
}

class HudTimers : public HudWorld {
 protected:
  HudTimerManager& Timers() { return *hud->GetTimerManager(); }
  // Red alone tells the three colours apart in these steps (65, 155, 105). GetColor fills four
  // outputs, so the other three are read and dropped.
  static std::uint8_t MeterRed() {
    std::uint8_t r, g, b, a;
    HUDMeterElement::FindElement("mission_timer_meter")->GetColor(r, g, b, a);
    return r;
  }
};

TEST_F(HudTimers, TheMeterTurnsYellowThenRedAsACountdownRunsOut) {
  Load();
  // The first two arguments are the time already elapsed and the total, both in milliseconds.
  Timers().StartTimer(0, 80000, HudTimer::kShowDigits, "Escape", nullptr);
  // The steps add up. After 59000 ms there are 21000 left and the first colour holds; 1000 more
  // leaves exactly 20000 and turns it yellow. At 11000 left it is still yellow, and at exactly
  // 10000 it is red, so both limits belong to the more urgent colour.
  struct Step {
    std::uint32_t ms;
    std::uint8_t red;
  } steps[] = {{59000, 65}, {1000, 155}, {9000, 155}, {1000, 105}};
  for (const Step& s : steps) {
    Frame(s.ms);
    EXPECT_EQ(MeterRed(), s.red) << Timers().GetActiveTimer()->m_uElapsedTimeMs;
  }
  EXPECT_TRUE(Visible("mission_timer"));
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mission_timer_Text")->m_string, "Escape");
}

TEST_F(HudTimers, TimeLeftIsRoundedToTheNearestSecond) {
  // Half a second rounds up: 1499 + 500 = 1999 gives 1, while 1500 + 500 = 2000 gives 2.
  struct Case {
    std::uint32_t left;
    std::uint32_t seconds;
  } cases[] = {{1499, 1}, {1500, 2}, {0, 0}, {0xFFFFFFFFu, 4294967u}};
  for (const Case& c : cases) {
    HudTimer t(0, c.left, 0, "", nullptr, 1);
    // The sum is widened to 64 bits before the 500 is added. For 0xFFFFFFFF a 32-bit sum would
    // wrap round to 499 and give 0 seconds where 4294967 is expected.
    EXPECT_EQ((static_cast<std::uint64_t>(t.ShownMs()) + 500) / 1000, c.seconds) << c.left;
  }
}

TEST_F(HudTimers, TheMostUrgentTimerIsShownAndTheNextTakesOver) {
  Load();
  const std::uint32_t late = Timers().StartTimer(0, 30000, 0, "thirty", nullptr);
  Timers().StartTimer(0, 10000, 0, "ten", nullptr);
  // "ten" was started second and is still the active one: the choice goes by the time left, not by
  // the order of starting.
  EXPECT_STREQ(Timers().GetActiveTimer()->m_sLabelText.c_str(), "ten");
  // This uses up the whole of "ten", which leaves the list in the same frame. "thirty" has 20000
  // ms left and takes over the box at once.
  Frame(10000);
  EXPECT_EQ(Timers().GetNumTimers(), 1u);
  EXPECT_EQ(Timers().GetActiveTimer()->m_uHandle, late);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mission_timer_Text")->m_string, "thirty");
  // ClearTimer empties the text box itself, before any frame runs, because the timer's label goes
  // away with it. The element's visibility is checked only after the next frame.
  Timers().ClearTimer(late);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mission_timer_Text")->m_string, "") << "no box keeps a freed text";
  Frame();
  EXPECT_FALSE(Visible("mission_timer"));
  // Clearing a handle that belongs to no timer is allowed, and asking for the elapsed time of a
  // cleared one answers 0. Callers may keep stale handles, but cannot tell such a 0 from a timer
  // that has just started.
  Timers().ClearTimer(0xFFFFFFFFu);
  EXPECT_EQ(Timers().GetTimerElapsed(late), 0u);
}

TEST_F(HudTimers, TheHandleCounterSkipsTheInvalidHandle) {
  Load();
  // The counter is placed two steps before the wrap. The first timer gets 0xFFFFFFFE, 0xFFFFFFFF
  // is passed over, and the second gets 0. Zero is thus a valid handle, and a test for "no timer"
  // must compare with kInvalidHandle.
  Timers().m_uNextHandle = 0xFFFFFFFEu;
  EXPECT_EQ(Timers().StartTimer(0, 0, 0, "a", nullptr), 0xFFFFFFFEu);
  EXPECT_EQ(Timers().StartTimer(0, 0, 0, "b", nullptr), 0u);
  EXPECT_EQ(Timers().FindTimer(0xFFFFFFFFu), nullptr);
}

TEST_F(HudTimers, AFullTimerListRefusesANewTimer) {
  Load();
  for (std::uint32_t i = 0; i < HudTimerManager::kMaxTimers; ++i) Timers().StartTimer(0, 0, 0, "", nullptr);
  // A refused start returns the invalid handle and leaves the list as it was; no older timer is
  // pushed out to make room.
  EXPECT_EQ(Timers().StartTimer(0, 1000, 0, "", nullptr), HudTimer::kInvalidHandle);
  EXPECT_EQ(Timers().GetNumTimers(), HudTimerManager::kMaxTimers);
}

class MissionTimers : public HudTimers {
 protected:
  // Builds a timer entity the way level data would: `fill` writes the attributes into a packet
  // image, the packet is bound to it, and HandleAttributes reads them. The caller owns the entity;
  // the fixture keeps the image and the packet until TearDown.
  std::unique_ptr<MissionTimer> Make(const std::function<void(quillmoor::writers::ChunkedPacketWriter&)>& fill) {
    quillmoor::writers::ChunkedPacketWriter w("MissionTimer");
    // The image count is read before the new image is added, so the timers of one test get
    // different instance ids: 1, 2 and so on.
    w.InstanceId({0x71AE, 1, 1, static_cast<std::uint32_t>(images.size() + 1)}).Section("MissionTimer");
    fill(w);
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    // EXPECT and not ASSERT, since gtest's fatal assertions return void and do not compile in a
    // function that returns a value.
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    std::unique_ptr<MissionTimer> t(static_cast<MissionTimer*>(MissionTimer::MakeNew(*packets.back())));
    t->HandleAttributes(*packets.back());
    return t;
  }
  // The packets go before the images, as each one was bound to the bytes of its image.
  void TearDown() override {
    HudTimers::TearDown();
    packets.clear();
    images.clear();
  }
  // Held through unique_ptr so that bytes and packets already handed out keep their addresses when
  // the vectors grow. Declared before the packets, the images are also destroyed after them.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

TEST_F(MissionTimers, AStartPastTheTotalIsClampedAndExpiresAtTheNextUpdate) {
  Load();
  msgtest::ScopedMsg start("start"), expired("expired");
  std::unique_ptr<MissionTimer> t = Make([&](auto& w) {
    // The packet carries the message's name while the test sends it by id; both come from the same
    // ScopedMsg, so they meet in the entity. The start time of 5 seconds is more than the 3 second
    // total set next.
    w.Text(MissionTimer::kStartMessage, start.name().c_str()).Float(MissionTimer::kCurTime, 5.0f);
    w.Float(MissionTimer::kDisplayTime, 3.0f).Word(MissionTimer::kShowOnHud, 0x01000000u);
    // Attribute 20 is one the timer does not know. It has to be skipped without disturbing those
    // around it.
    w.Text(MissionTimer::kExpiryMessage, expired.name().c_str()).Text(20, "an unknown command");
  });
  EXPECT_FLOAT_EQ(t->m_curTime, 3.0f);
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(expired.id());
  PXD::SendMsg(start.id());
  // The clamped timer is already at its end but still counts as running after the start message.
  // The expiry is sent from the update, not from within the start.
  ASSERT_TRUE(t->IsRunning());
  Frame();
  // Exactly one expiry message, and the HUD timer is gone in the same frame.
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(Timers().GetNumTimers(), 0u);
}

}  // namespace

namespace {

class MessageDisplay : public HudWorld {
 protected:
  // Shortens DisplayMessage to what these tests vary. The default `event` of 3 lets the time run
  // by itself; 0 makes the message wait for movement. Without a `kill` id the message cannot be
  // closed by KillMessagesInQueue in these tests.
  void Queue(TULM::Modules::MessageType type, const char* text, float seconds, std::uint8_t event = 3,
             PXD::CEventId* kill = nullptr) {
    messages.DisplayMessage(type, String(text), seconds, 0, kill, TextMessageEntry::kNoButton, event, 4, false, false,
                            0, nullptr);
  }
  // Frames until the display state is `state` (at most `limit` frames).
  int FramesUntil(std::uint32_t state, int limit = 400, std::uint32_t ms = 16) {
    for (int i = 1; i <= limit; ++i) {
      Frame(ms);
      if (hud->GetDisplayMessageState() == state) return i;
    }
    return -1;
  }
};

TEST_F(MessageDisplay, ATimedMessageLeavesAboutItsTimeAfterItSettled) {
  Load();
  Queue(TULM::Modules::TEXT_MESSAGE, "Hello", 1.0f);
  // The display state moves by one step a frame here: appearing on the first, shown on the second.
  // The time of the message is counted from there.
  Frame();
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayAppearing);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("messageBox_Text")->m_string, "Hello");
  EXPECT_TRUE(hud->IsShowingMessageText());
  Frame();
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayShown);
  const int frames = FramesUntil(Qmhud::kDisplayClosing);
  // One second at 16 ms a frame is 62.5 frames; the range allows for rounding and for the frame on
  // which the change of state is seen.
  EXPECT_GE(frames, 62);
  EXPECT_LE(frames, 64);
  // Closing is a state of its own that lasts one frame. The entry leaves the queue, and the box
  // its text, only on the frame after.
  Frame();
  EXPECT_EQ(messages.GetQueueSize(), 0);
  EXPECT_FALSE(Visible("messageBox"));
  EXPECT_STREQ(HUDTextBoxElement::FindElement("messageBox_Text")->m_string, "") << "no box keeps the popped text";
}

// The controller keeps the message boxes it resolved at init; a tree loaded
// again in place of the first (uninit, free, build, init) gets the next
// message in its own boxes.
TEST_F(MessageDisplay, AReloadedTreeTakesTheNextMessageInItsOwnBoxes) {
  Load();
  Queue(TULM::Modules::TEXT_MESSAGE, "First", 1.0f);
  Frame();
  EXPECT_STREQ(HUDTextBoxElement::FindElement("messageBox_Text")->m_string, "First");
  // "First" still has most of its second to run; the reset takes it out of the queue so that
  // "Second" is next. The HUD is uninitialised before the tree is freed, while the boxes it holds
  // still exist.
  hud->ResetDisplayMessages();
  hud->uninit();
  resources->FreeTree(tree);
  tree = nullptr;
  Load();
  Queue(TULM::Modules::TEXT_MESSAGE, "Second", 1.0f);
  Frame();
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayAppearing);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("messageBox_Text")->m_string, "Second");
  EXPECT_TRUE(Visible("messageBox"));
}

TEST_F(MessageDisplay, UntimedAndMoveWaitingMessagesStayUntilKilledEvenWhileSuppressed) {
  Load();
  PXD::CEventId kill;
  PXD::CEventHandler::RegisterMsg(kill, "iMsgHudTestKill");
  // The first row has no time at all. The second has two seconds, but they do not begin to count
  // until the player moves, which does not happen here.
  struct Case {
    float seconds;
    std::uint8_t event;
  } cases[] = {{0.0f, 3}, {2.0f, 0}};
  for (const Case& c : cases) {
    Queue(TULM::Modules::TEXT_MESSAGE, "Wait", c.seconds, c.event, &kill);
    // 400 frames of 16 ms are 6.4 seconds, well past the 2 seconds of the second row, so a time
    // that was counting after all would have closed the message.
    EXPECT_EQ(FramesUntil(Qmhud::kDisplayClosing, 400), -1) << c.event;
    EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayShown);
    hud->Suppress(TULM::Modules::SUPPRESSROOT_PAUSE, TULM::Modules::HUDSUPPRESSOR_LEVEL_DESIGNER);
    // The kill arrives while the HUD is suppressed. It must be remembered on the message, as it is
    // not sent again after UnSuppress.
    messages.KillMessagesInQueue(&kill);
    Frame();
    EXPECT_EQ(messages.GetQueueSize(), 1) << "nothing progresses while suppressed";
    hud->UnSuppress(TULM::Modules::SUPPRESSROOT_PAUSE, TULM::Modules::HUDSUPPRESSOR_LEVEL_DESIGNER, true);
    Frame();
    EXPECT_EQ(messages.GetQueueSize(), 0) << "the kill closes it on the first unsuppressed update";
  }
  // The id is a local variable, so it is unregistered before it goes out of scope.
  PXD::CEventHandler::UnRegisterMsg(kill);
}

TEST_F(MessageDisplay, ANewObjectiveFlashesThreeTimesThenStays) {
  Load();
  Queue(TULM::Modules::NEW_OBJECTIVE_MESSAGE, "Find the car", 5.0f);
  Frame();
  HUDTextBoxElement* title = HUDTextBoxElement::FindElement("messageBoxObj_Title_Text");
  // On the first frame the title is still up, with one timed hide already pending for it.
  EXPECT_TRUE(title->IsVisible());
  EXPECT_EQ(hud->GetNumTimedHides(), 1u) << "the title for 150 ms";
  // Frames of 10 ms are finer than the 150 ms hide. Three flashes in 90 to 100 frames make 900 to
  // 1000 ms, or about 300 ms a flash.
  const int frames = FramesUntil(Qmhud::kDisplayShown, 200, 10);
  EXPECT_GE(frames, 90);
  EXPECT_LE(frames, 100);
  EXPECT_TRUE(title->IsVisible());
  EXPECT_EQ(hud->m_displayMessageTimesFlashed, 3u);
}

// A message takes the corner of the tutorial picture-in-picture while it is
// up; as it goes the lesson comes back, unless the weapon wheel (which
// paused it too) is up.
TEST_F(MessageDisplay, AMessagePausesTheTutorialPictureInPictureUntilItCloses) {
  using TULM::Modules::UITutorialPiP;
  Load();
  for (bool wheelUp : {false, true}) {
    SCOPED_TRACE(wheelUp ? "the wheel is up" : "no wheel");
    TULM::UI::UIWeaponWheelScreen::isActive = wheelUp;
    // The counters are static and carry over from one pass, and one test, to the next, so the
    // checks compare with the values taken here.
    const int pauses = UITutorialPiP::s_pauses, unpauses = UITutorialPiP::s_unpauses;
    Queue(TULM::Modules::TEXT_MESSAGE, "Hello", 1.0f);
    Frame();
    ASSERT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayAppearing);
    EXPECT_EQ(UITutorialPiP::s_pauses, pauses + 1);
    ASSERT_GT(FramesUntil(Qmhud::kDisplayClosing), 0);
    EXPECT_EQ(UITutorialPiP::s_pauses, pauses + 1) << "once per message";
    EXPECT_EQ(UITutorialPiP::s_unpauses, unpauses) << "not while it is shown";
    // The unpause belongs to the frame that pops the message, not to the one that enters the
    // closing state.
    Frame();
    EXPECT_EQ(messages.GetQueueSize(), 0);
    EXPECT_EQ(UITutorialPiP::s_unpauses, unpauses + (wheelUp ? 0 : 1));
  }
  // The flag is static and would otherwise reach later tests.
  TULM::UI::UIWeaponWheelScreen::isActive = false;
}

TEST_F(MessageDisplay, AResetEmptiesTheQueueButKeepsPersistentMessages) {
  Load();
  // Spelled out because Queue passes false for the persistent argument, the tenth, which is true
  // here.
  messages.DisplayMessage(TULM::Modules::TEXT_MESSAGE, String("keep"), 1.0f, 0, nullptr, TextMessageEntry::kNoButton, 3,
                          4, false, true, 0, nullptr);
  Queue(TULM::Modules::TEXT_MESSAGE, "drop", 1.0f);
  Frame();
  hud->ResetDisplayMessages();
  // Persistence keeps the entry in the queue, not its display: the state is idle and the box
  // hidden until a later update takes the message up again.
  EXPECT_EQ(messages.GetQueueSize(), 1);
  EXPECT_EQ(hud->GetDisplayMessageState(), Qmhud::kDisplayIdle);
  EXPECT_FALSE(Visible("messageBox"));
}

}  // namespace

namespace {

TEST_F(MissionTimers, ASecondExclusiveTimerInterruptsTheFirstWithoutItsExpiry) {
  Load();
  msgtest::ScopedMsg startA("startA"), startB("startB"), expiredA("expiredA"), interruptedA("interruptedA");
  std::unique_ptr<MissionTimer> a = Make([&](auto& w) {
    w.Text(MissionTimer::kStartMessage, startA.name().c_str()).Word(MissionTimer::kShowOnHud, 0x01000000u);
    w.Text(MissionTimer::kExpiryMessage, expiredA.name().c_str()).Float(MissionTimer::kDisplayTime, 10.0f);
    w.Text(MissionTimer::kInterruptOutputMessage, interruptedA.name().c_str());
  });
  std::unique_ptr<MissionTimer> b = Make([&](auto& w) {
    w.Text(MissionTimer::kStartMessage, startB.name().c_str()).Word(MissionTimer::kShowOnHud, 0x01000000u);
    w.Float(MissionTimer::kDisplayTime, 20.0f);
  });
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  // The listener is linked to both outputs of the first timer, so the empty log below rules out
  // either of them.
  listener.Link(expiredA.id());
  listener.Link(interruptedA.id());
  PXD::SendMsg(startA.id());
  PXD::SendMsg(startB.id());
  EXPECT_FALSE(a->IsRunning());
  EXPECT_TRUE(b->IsRunning());
  EXPECT_EQ(Timers().GetNumTimers(), 1u);
  // The remaining HUD timer is the second entity's: its end is 20 seconds, where the first one's
  // was 10.
  EXPECT_EQ(Timers().GetActiveTimer()->m_uEndTimeMs, 20000u);
  EXPECT_NE(Timers().GetActiveTimer()->m_flags & HudTimer::kAlternateBorder, 0u);
  // Twenty seconds run far past the 10 second end of the first timer, so an expiry left behind by
  // the replacement would have shown up in the log.
  for (int i = 0; i < 20; ++i) Frame(1000);
  EXPECT_TRUE(log.empty()) << "neither the expiry nor the interrupt output of the first";
  b.reset();
  EXPECT_EQ(Timers().GetNumTimers(), 0u) << "a destroyed entity clears its timer";
}

TEST_F(MissionTimers, PausingAnInvisibleTimerDelaysItsExpiry) {
  Load();
  msgtest::ScopedMsg start("start"), pause("pause"), resume("resume"), expired("expired");
  // kShowOnHud is left out, so the entity counts the time itself and the HUD timer list stays
  // empty throughout.
  std::unique_ptr<MissionTimer> t = Make([&](auto& w) {
    w.Text(MissionTimer::kStartMessage, start.name().c_str()).Float(MissionTimer::kDisplayTime, 3.0f);
    w.Text(MissionTimer::kPauseMessage, pause.name().c_str()).Text(MissionTimer::kResumeMessage, resume.name().c_str());
    w.Text(MissionTimer::kExpiryMessage, expired.name().c_str());
  });
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(expired.id());
  // Moves the simulation clock and sends the running tick directly, without the fixture's Frame.
  const auto frame = [&](std::uint32_t ms) {
    TULM::Time::g_simFrameTimeMSec = ms;
    TULM::Time::g_simTimeElapsedMSec += ms;
    PXD::SendMsg(PXD::iMsgRunningTick);
  };
  PXD::SendMsg(start.id());
  frame(1000);
  PXD::SendMsg(pause.id());
  // These two seconds fall in the pause and do not count. The running time is 1000 before it, then
  // 1000 + 900 = 2900 after the resume, still short of 3000; the last 200 carries it to 3100.
  frame(1000);
  frame(1000);
  PXD::SendMsg(resume.id());
  frame(1000);
  frame(900);
  EXPECT_TRUE(log.empty()) << "two seconds later than without the pause";
  frame(200);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_FALSE(t->IsRunning());
  EXPECT_EQ(Timers().GetNumTimers(), 0u) << "an invisible timer takes no HUD timer";
}

// Derives from MissionTimers for its packet and image storage, not for the timers.
class HudControls : public MissionTimers {};

TEST_F(HudControls, HideAndShowTheirElementAndShowItWhenDestroyed) {
  Load();
  msgtest::ScopedMsg hide("hide"), show("show");
  quillmoor::writers::ChunkedPacketWriter w("HudControl");
  w.InstanceId({0x71AF, 1, 1, 1}).Section("HudControl");
  w.Text(TULM::Modules::HudControl::kHideMessage, hide.name().c_str());
  w.Text(TULM::Modules::HudControl::kShowMessage, show.name().c_str()).Word(TULM::Modules::HudControl::kControlType, 1);
  w.Word(9, 5);  // an unknown command
  images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
  // Declared before the control, so the packet is destroyed after it.
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(images.back()->data(), images.back()->size()));
  std::unique_ptr<TULM::Modules::HudControl> control(
      static_cast<TULM::Modules::HudControl*>(TULM::Modules::HudControl::MakeNew(packet)));
  control->HandleAttributes(packet);
  EXPECT_STREQ(control->m_ElementName, "hudcontrol_minimap");
  PXD::SendMsg(hide.id());
  EXPECT_FALSE(Visible("hudcontrol_minimap"));
  PXD::SendMsg(show.id());
  EXPECT_TRUE(Visible("hudcontrol_minimap"));
  // Hidden once more, so that the last check proves the destructor shows the element again.
  PXD::SendMsg(hide.id());
  control.reset();
  EXPECT_TRUE(Visible("hudcontrol_minimap"));
}

class Popups : public HudWorld {
 protected:
  // The popup hands back the user pointer it was given, which in these tests is the address of
  // `answers`.
  static void Answer(std::uint32_t choice, void* user) { static_cast<std::vector<std::uint32_t>*>(user)->push_back(choice); }
  std::vector<std::uint32_t> answers;
};

TEST_F(Popups, APopupWithoutItsElementsAnswersTheFirstChoiceAtOnce) {
  // There is no Load() here, so no elements exist. The answer is 0 although the popup asked to
  // start on 1: the fallback is the first choice, not the preselected one. It also comes from
  // inside SetPopup, so a caller must be ready for its callback before that call returns.
  popup->SetPopup(&Answer, 0, 0, 1, 2, TULM::Modules::TWO_CHOICE_NO_BG, &answers, 1);
  EXPECT_EQ(answers, std::vector<std::uint32_t>{0});
  EXPECT_FALSE(popup->IsActive());
}

TEST_F(Popups, OneChoiceShowsOnlyTheFirstBoxAndTheSecondCanStartSelected) {
  Load();
  // A second choice of 0 means there is none.
  popup->SetPopup(&Answer, 0, 0, 0x11, 0, TULM::Modules::TWO_CHOICE_NO_BG, &answers, 0);
  EXPECT_TRUE(popup->IsActive());
  EXPECT_EQ(popup->m_numSelections, 1);
  EXPECT_TRUE(Visible("popup_text1"));
  EXPECT_FALSE(Visible("popup_text2"));
  EXPECT_FALSE(hud->IsSafeToPause()) << "a showing popup is no time to pause";
  // Replaces the popup that is still open. The first one is dropped without an answer, which the
  // empty list at the end confirms.
  popup->SetPopup(&Answer, 0, 0, 0x11, 0x22, TULM::Modules::TWO_CHOICE_NO_BG, &answers, 1);
  EXPECT_EQ(popup->m_selectedItem, 1);
  const HUDRectElement* second = popup->m_textbox_Selection2;
  const HUDRectElement* indicator = popup->m_selectedIndicator;
  // The indicator's right edge touches the left edge of the selected box, and the two are centred
  // on the same height.
  EXPECT_FLOAT_EQ(indicator->m_position.x, second->m_position.x - indicator->m_w);
  EXPECT_FLOAT_EQ(indicator->m_position.y, second->m_position.y + second->m_h / 2 - indicator->m_h / 2);
  EXPECT_EQ(popup->m_textbox_Selection2->GetFontColor()[2], 0) << "the selected colour";
  EXPECT_EQ(popup->m_textbox_Selection1->GetFontColor()[2], 128) << "the unselected colour";
  EXPECT_TRUE(answers.empty());
}

TEST_F(Popups, DisabledInputKeepsItOpenAndUninitClosesItWithoutAnAnswer) {
  Load();
  popup->SetPopup(&Answer, 0, 0, 0x11, 0x22, TULM::Modules::TWO_CHOICE_NO_BG, &answers, 0);
  popup->EnableControl(false);
  for (int i = 0; i < 5; ++i) {
    PXD::CMsg paused(PXD::iMsgPausedTick);
    popup->HandleEvents(paused);
  }
  EXPECT_TRUE(popup->IsActive());
  EXPECT_FALSE(popup->IsControlEnabled());
  // UnInit also unlinks the popup from the paused tick, so no later tick can reach it.
  popup->UnInit();
  EXPECT_FALSE(popup->IsActive());
  EXPECT_TRUE(answers.empty());
  EXPECT_FALSE(popup->IsLinked(PXD::iMsgPausedTick));
}

// Without a player the locked port's controller answers; while the port lock
// shows its controller dialog the popup leaves the buttons to it.
TEST_F(Popups, ThePortLocksDialogHoldsTheAnswerAndTheLockedControllerGivesIt) {
  // Static because the hooks are lambdas without a capture, which can use no other local
  // variables.
  static bool s_dialog = true;
  static unsigned s_lockedAsked = 0;
  TULM::UI::UIStartupHooks hooks;
  hooks.isDialogShowing = [] { return s_dialog; };
  hooks.lockedControllerId = [] { return ++s_lockedAsked, 0u; };
  TULM::UI::SetUIStartupHooks(hooks);
  hudtest::HeldRemote remote;
  qmtest::MallocAllocator alloc;
  TULM::Modules::ControllerManager controls(&alloc, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  Load();
  popup->SetPopup(&Answer, 0, 0, 0x11, 0x22, TULM::Modules::TWO_CHOICE_NO_BG, &answers, 1);
  const auto tick = [&] {
    PXD::CMsg paused(PXD::iMsgPausedTick);
    popup->HandleEvents(paused);
  };
  // Press, release, press: even a fresh press is ignored while the dialog shows, not just a button
  // that was held from before.
  for (u16 buttons : {hudtest::HeldRemote::kSelect, u16{0}, hudtest::HeldRemote::kSelect}) {
    remote.Step(buttons);
    tick();
  }
  EXPECT_TRUE(popup->IsActive()) << "the dialog holds the buttons";
  EXPECT_TRUE(answers.empty());
  s_dialog = false;
  // The button is released first, so the next Step is a new press. The answer is 1 because the
  // popup was opened with the second choice selected.
  remote.Step(0);
  tick();
  remote.Step(hudtest::HeldRemote::kSelect);
  tick();
  EXPECT_EQ(answers, std::vector<std::uint32_t>{1});
  EXPECT_FALSE(popup->IsActive());
  EXPECT_GT(s_lockedAsked, 0u) << "no player: the locked port's controller";
  // The hooks are global; empty ones keep later tests from calling these lambdas.
  TULM::UI::SetUIStartupHooks({});
}

}  // namespace

namespace {

TEST_F(MissionTimers, AnExpiryHandlerMayStartAndClearTimersInsideTheUpdate) {
  Load();
  msgtest::ScopedMsg start("start"), expired("expired");
  std::unique_ptr<MissionTimer> t = Make([&](auto& w) {
    w.Text(MissionTimer::kStartMessage, start.name().c_str()).Word(MissionTimer::kShowOnHud, 0x01000000u);
    w.Text(MissionTimer::kExpiryMessage, expired.name().c_str()).Float(MissionTimer::kDisplayTime, 1.0f);
  });
  // Started before the entity's own timer, so it lies ahead of it in the list and the update has
  // already gone past it when the expiry is sent.
  const std::uint32_t other = Timers().StartTimer(0, 50000, 0, "other", nullptr);
  std::uint32_t started = HudTimer::kInvalidHandle;
  msgtest::RecordingHandler listener("listener", nullptr);
  listener.onMsg = [&](msgtest::RecordingHandler&, PXD::CMsg&) {
    // Changes the timer list in the middle of the pass that sends the expiry: one timer cleared,
    // one added, and the entity being served destroyed. The update therefore must not rely on the
    // entity or on an unchanged list after the message.
    Timers().ClearTimer(other);
    started = Timers().StartTimer(0, 5000, HudTimer::kExclusive, "next", nullptr);
    t.reset();  // the entity whose timer is expiring goes too
  };
  listener.Link(expired.id());
  PXD::SendMsg(start.id());
  Frame(1000);
  EXPECT_EQ(t, nullptr);
  // The two are "next" and the cleared "other", which is still counted until the next pass removes
  // it. It is no longer eligible for display, though, so "next" is the active one.
  EXPECT_EQ(Timers().GetNumTimers(), 2u) << "the timer cleared behind the pass goes in the next one";
  ASSERT_NE(Timers().GetActiveTimer(), nullptr);
  EXPECT_EQ(Timers().GetActiveTimer()->m_uHandle, started);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("mission_timer_Text")->m_string, "next");
  Frame();
  EXPECT_EQ(Timers().GetNumTimers(), 1u);
}

TEST_F(HudControls, TwoControlsOnOneMessageBothAct) {
  Load();
  msgtest::ScopedMsg hide("hide"), show("show");
  std::vector<std::unique_ptr<TULM::Modules::HudControl>> controls;
  for (std::uint32_t type : {0u, 5u}) {
    quillmoor::writers::ChunkedPacketWriter w("HudControl");
    w.InstanceId({0x71B0, type, 1, 1}).Section("HudControl");
    // Attributes 0, 1 and 2 are the hide message, the show message and the control type. The type
    // picks the element.
    w.Text(0, hide.name().c_str()).Text(1, show.name().c_str()).Word(2, type);
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    controls.emplace_back(static_cast<TULM::Modules::HudControl*>(TULM::Modules::HudControl::MakeNew(*packets.back())));
    controls.back()->HandleAttributes(*packets.back());
  }
  PXD::SendMsg(hide.id());
  EXPECT_FALSE(Visible("hudcontrol_weapons"));
  EXPECT_FALSE(Visible("hudcontrol_time"));
  PXD::SendMsg(show.id());
  EXPECT_TRUE(Visible("hudcontrol_weapons"));
  EXPECT_TRUE(Visible("hudcontrol_time"));
}

// The minimap's control keeps the tutorial picture-in-picture from changing
// the minimap while it holds it hidden, and lifts that when it shows it again
// or goes; controls of other elements leave the picture-in-picture alone.
TEST_F(HudControls, TheMinimapsControlSuppressesPictureInPictureMinimapChangesWhileHidden) {
  Load();
  using TULM::UI::UITutorialPiPScreen;
  msgtest::ScopedMsg hide("hide"), show("show");
  struct Case {
    std::uint32_t type;
    bool suppresses;
  };
  for (const Case& c : {Case{1, true}, Case{0, false}, Case{5, false}}) {
    SCOPED_TRACE(c.type);
    quillmoor::writers::ChunkedPacketWriter w("HudControl");
    w.InstanceId({0x71B1, c.type, 1, 1}).Section("HudControl");
    w.Text(0, hide.name().c_str()).Text(1, show.name().c_str()).Word(2, c.type);
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    std::unique_ptr<TULM::Modules::HudControl> control(
        static_cast<TULM::Modules::HudControl*>(TULM::Modules::HudControl::MakeNew(*packets.back())));
    control->HandleAttributes(*packets.back());
    PXD::SendMsg(hide.id());
    EXPECT_EQ(UITutorialPiPScreen::s_bSuppressMiniMapChanges, c.suppresses);
    PXD::SendMsg(show.id());
    EXPECT_FALSE(UITutorialPiPScreen::s_bSuppressMiniMapChanges);
    PXD::SendMsg(hide.id());
    EXPECT_EQ(UITutorialPiPScreen::s_bSuppressMiniMapChanges, c.suppresses);
    control.reset();
    EXPECT_FALSE(UITutorialPiPScreen::s_bSuppressMiniMapChanges) << "destroyed: lifted";
    // Resets the static flag so that one row cannot influence the next.
    UITutorialPiPScreen::SetMiniMapChangeSuppression(false);
  }
}

// A mission-failure popup ends the subtitle on screen and holds the
// subtitles' clock until the popup is answered; other popups leave them alone.
TEST_F(Popups, AMissionFailureAbortsTheSubtitleAndHoldsItUntilAnswered) {
  // Sets the active flag directly, so a subtitle counts as showing without any subtitle data. The
  // popup is not handed this object; it finds the manager by itself.
  struct Subtitles : TULM::Modules::SubtitleManager {
    void Showing() { m_flags |= kFlagActive; }
  } subtitles;
  hudtest::HeldRemote remote;
  qmtest::MallocAllocator alloc;
  TULM::Modules::ControllerManager controls(&alloc, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  Load();
  struct Case {
    TULM::Modules::PopupContext context;
    bool holds;
  };
  for (const Case& c : {Case{TULM::Modules::MISSION_FAILURE, true}, Case{TULM::Modules::TWO_CHOICE_NO_BG, false}}) {
    SCOPED_TRACE(c.context);
    subtitles.Showing();
    popup->SetPopup(&Answer, 0x11, 0x22, 0x33, 0x44, c.context, &answers, 0);
    ASSERT_TRUE(popup->IsActive());
    EXPECT_EQ(subtitles.HasSubtitle(), !c.holds) << "aborted";
    EXPECT_EQ(subtitles.IsHeld(), c.holds);
    // The release comes first because the previous row ends with the button held; without it the
    // second popup would see no new press.
    for (u16 buttons : {u16{0}, hudtest::HeldRemote::kSelect}) {
      remote.Step(buttons);
      PXD::CMsg paused(PXD::iMsgPausedTick);
      popup->HandleEvents(paused);
    }
    EXPECT_FALSE(popup->IsActive());
    EXPECT_FALSE(subtitles.IsHeld()) << "answered: released";
    // The popup that does not hold subtitles leaves this one active, so it is ended here.
    subtitles.Abort();
  }
  EXPECT_EQ(answers.size(), 2u);
}

}  // namespace
