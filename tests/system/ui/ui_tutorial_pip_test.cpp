// The tutorial picture-in-picture: placed lessons made from packets by the
// project's writer open the "tutorialpip" screen on their message, count the
// moves of their type, report each and close 1.5 s after the last; one lesson
// is shown and one paused at most; the screen's frame gate and its natives.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/tutorial_pip_writer.h"

namespace {

using namespace TULM;
using Modules::UITutorialPiP;
using UI::UIScreenManager;
using UI::UITutorialPiPScreen;
namespace W = quillmoor::writers;

// Record is a plain function and cannot reach the fixture, so this points at the running test's
// call list from SetUp to TearDown and is null outside of that.
std::vector<std::string>* gCalls = nullptr;

// Stores a movie call as one string, the function name and then its arguments with single spaces
// between: ShowDots with the argument 00 becomes "ShowDots 00", the exact form CallsOf compares
// with. The second parameter is left out of the string.
void Record(const char* function, const char*, int count, const char* const* arguments) {
  if (gCalls == nullptr) return;
  std::string call(function);
  for (int i = 0; i < count; ++i) call += std::string(" ") + arguments[i];
  gCalls->push_back(call);
}

// Counts the sends of one message.
class Counter : public PXD::CEventHandler {
 public:
  // The id has to be registered under the name before it can be linked, and the destructor undoes
  // the two steps in reverse order. The name leads to the same id that a lesson or Send gets for
  // it, so a counter sees messages sent by either.
  explicit Counter(const char* name) {
    PXD::CEventHandler::RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~Counter() override {
    UnLinkMsg(m_id);
    PXD::CEventHandler::UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  int count = 0;

 private:
  PXD::CEventId m_id;
};

// A message sent by name, with an optional payload.
void Send(const char* name, void* data = nullptr) {
  // The name is registered only for the length of the send. Handlers run inside SendMsg, which is
  // why the tests can read counts and lesson states on the very next line.
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, name);
  PXD::SendMsg(id, data);
  PXD::CEventHandler::UnRegisterMsg(id);
}

class TutorialPiPTest : public uigame::ServiceFixture {
 protected:
  // Static state (the frame gate, the wheel flag, the frame clock) outlives a single test, so it
  // is put to known values here and the first two are put back in TearDown.
  void SetUp() override {
    ServiceFixture::SetUp();
    // The list has to be in place before the recorder is installed, or the first calls would be
    // dropped by the null check in Record.
    gCalls = &calls;
    UI::SetMovieCallRecorder(&Record);
    UITutorialPiPScreen::ResetPermissions();
    UI::UIWeaponWheelScreen::isActive = false;
    Time::g_elapsedFrameCount = 1000;
    // A quarter of a second is exact in binary, so the 1.5 s completion delay is six frames
    // without rounding.
    Time::g_frameTimeSec = 0.25f;
    for (const char* movie : {"base", "tutorialpip"}) EXPECT_NE(Res().LoadMovie(movie), nullptr);
  }
  // The lessons go first, while the UI service still runs, because destroying a shown lesson
  // closes its screen. The eight ticks let that close play out before the recorder and the service
  // are taken away.
  void TearDown() override {
    lessons.clear();
    UITick(8);
    UI::SetMovieCallRecorder(nullptr);
    gCalls = nullptr;
    UITutorialPiPScreen::ResetPermissions();
    UI::UIWeaponWheelScreen::isActive = false;
    ServiceFixture::TearDown();
  }

  // Builds a lesson the way a level would: the description is written to packet bytes, a packet is
  // bound to them, and the lesson is made from the packet and then given its attributes. The
  // returned reference stays good when further lessons are added, since each lesson is its own
  // heap object, but dangles once lessons is cleared.
  UITutorialPiP& Lesson(const W::TutorialPiPDesc& desc) {
    packets.push_back(std::make_unique<std::vector<std::uint8_t>>(W::TutorialPiPPacket(desc)));
    auto packet = std::make_unique<PXD::CAttributePacket>();
    EXPECT_TRUE(packet->Bind(packets.back()->data(), packets.back()->size()));
    auto* lesson = static_cast<UITutorialPiP*>(UITutorialPiP::MakeNew(*packet));
    lesson->HandleAttributes(*packet);
    // The packet and the bytes it is bound to are kept by the fixture, so they outlive the lesson
    // made from them.
    bound.push_back(std::move(packet));
    lessons.emplace_back(lesson);
    return *lesson;
  }
  // The sample punch lesson under other message names.
  static W::TutorialPiPDesc Punch(const std::string& prefix = "iMsgPunch") {
    // Only the message names change; the sample's three repetitions, move type and platform mask
    // stay. Different prefixes keep two lessons in one test from answering each other's start and
    // stop messages.
    W::TutorialPiPDesc d = W::SampleTutorialPiP();
    d.activate = prefix + "Start";
    d.deactivate = prefix + "Stop";
    d.oneTestCompleted = prefix + "One";
    d.allTestsCompleted = prefix + "Done";
    d.unsupportedPlatform = prefix + "Unsupported";
    return d;
  }

  // Sends the UI tick alone: the frame counter stands still and the lessons get no running tick,
  // so neither the five-frame gate nor a pending close or retry moves on.
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // Frames of the game: the frame counter, the UI tick, the running tick.
  static void Frames(int n) {
    for (int i = 0; i < n; ++i) {
      // The counter goes up before the ticks are sent, so handlers that compare frame numbers
      // already see the new frame.
      ++Time::g_elapsedFrameCount;
      PXD::SendMsg(Vyx::iMsgVyxTick);
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }
  // Lets the screen's movie report its load and its show complete.
  void SettleShown() {
    // The load is reported by hand for the level of the lesson's screen, after two ticks to get it
    // going. The eight frames that follow also carry the counter past the five-frame gate, so the
    // screen may be turned off afterwards.
    UITick(2);
    Vyx::VyxScreen::OnLoadComplete("_level3");
    Frames(8);
  }
  // Null both when no screen manager exists and when the lesson's screen has finished closing.
  static UI::UISubScreen* Screen() {
    const UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
    return manager != nullptr ? manager->GetTutorialPiPScreen() : nullptr;
  }
  // Compares whole strings and counts from the start of the test, so calls made by an earlier
  // showing of the screen are included.
  int CallsOf(const std::string& call) const {
    int n = 0;
    for (const std::string& c : calls) n += c == call ? 1 : 0;
    return n;
  }
  // A null pointer gives "(none)", which keeps a native that was not found apart from one that
  // answered with an empty string.
  static std::string Text(Vyx::VyxValue* value) {
    if (value == nullptr) return "(none)";
    char text[64];
    value->toString(text, sizeof text);
    return text;
  }
  // Looks the native up by name in the screen's own table and calls its function directly, without
  // a movie. The cast holds only for members that are functions, so name should not be that of a
  // plain value.
  static Vyx::VyxValue* CallNative(Vyx::VyxScreen* screen, const char* name,
                                   std::initializer_list<Vyx::VyxValue*> args = {}) {
    const Vyx::KZStringC key(name);
    Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
    if (member == nullptr) return nullptr;
    return vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
  }

  // Members are destroyed from the last to the first: lessons, then the packets they were made
  // from, then the bytes those are bound to. Keep this order when adding members.
  std::vector<std::string> calls;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<UITutorialPiP>> lessons;
};

// Values unlike the sample's defaults are set where possible, so a getter that answers correctly
// has read the packet.
TEST_F(TutorialPiPTest, TheCommandsOfThePacketReachTheLesson) {
  W::TutorialPiPDesc d = Punch();
  d.target = Common::guid128_t(1, 2, 3, 4);
  d.userFlags = 0x2;
  d.gestureTestType = 12;
  const UITutorialPiP& lesson = Lesson(d);
  EXPECT_EQ(lesson.GetSupportedPlatforms(), 1u);
  EXPECT_EQ(lesson.GetBodyTextHashID(), d.bodyTextId);
  EXPECT_STREQ(lesson.GetTutorialAnimName().c_str(), "punch");
  EXPECT_EQ(lesson.GetGestureTestType(), 12u);
  EXPECT_TRUE(lesson.GetTargetNPCGuid() == Common::guid128_t(1, 2, 3, 4));
  EXPECT_EQ(lesson.GetNumTests(), 3u);
  EXPECT_EQ(lesson.GetUserFlags(), 0x2u);
  EXPECT_TRUE(lesson.GetActivateEvent().IsValid());
  EXPECT_TRUE(lesson.GetDeactivateEvent().IsValid());
  int used = 0;
  // Slots past the used moves must stay invalid, so the count over the whole table has to equal
  // kMovesUsed exactly.
  for (int i = 0; i < UITutorialPiP::kMoveSlots; ++i) used += lesson.GetMoveTable()[i].id.IsValid() ? 1 : 0;
  EXPECT_EQ(used, UITutorialPiP::kMovesUsed);
}

// Follows one lesson from start to end: three repetitions wanted, four jabs sent, and the done
// message held back until the delay has run out.
TEST_F(TutorialPiPTest, ALessonCountsItsMovesReportsEachAndClosesOneAndAHalfSecondsAfterTheLast) {
  Counter one("iMsgPunchOne"), done("iMsgPunchDone");
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  EXPECT_TRUE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_FALSE(UITutorialPiP::IsExecutionPiP());
  ASSERT_NE(Screen(), nullptr);
  EXPECT_EQ(UITutorialPiPScreen::GetPiPEntity(), &lesson);
  SettleShown();
  EXPECT_TRUE(UITutorialPiPScreen::OkayToTurnPiPOff());
  EXPECT_GE(CallsOf("ShowDots 00"), 1) << "the counter is shown while the screen opens";

  Send("iMsgSingleHookAttack");  // type 2: another move
  Send("iMsgSingleJabAttack");
  // The hook left the count alone and the first jab raised it to 1; the movie gets the new count
  // as two digits, "01".
  EXPECT_EQ(lesson.GetNumTestsDone(), 1u);
  EXPECT_EQ(one.count, 1);
  EXPECT_EQ(CallsOf("BlinkSuccess 01"), 1);
  Send("iMsgSingleJabAttack");
  Send("iMsgSingleJabAttack");
  Send("iMsgSingleJabAttack");  // after the last repetition nothing counts
  // The fourth jab arrives with 3 of 3 done and the lesson waiting to close, so the count, the
  // report and the movie all stay at 3.
  EXPECT_EQ(lesson.GetNumTestsDone(), 3u);
  EXPECT_EQ(one.count, 3);
  EXPECT_EQ(CallsOf("BlinkSuccess 03"), 1);
  EXPECT_EQ(CallsOf("BlinkSuccess 04"), 0);
  EXPECT_EQ(lesson.GetRunningTickMode(), UITutorialPiP::kModeCloseAfterCompletion);

  // 1.5 s at 0.25 s a frame: six frames.
  Frames(5);
  // Five frames make 1.25 s, still short of 1.5 s; the sixth reaches it, sends the done message
  // and ends the lesson in the same frame.
  EXPECT_EQ(done.count, 0);
  EXPECT_TRUE(UITutorialPiP::TutorialPiPIsActive());
  Frames(1);
  EXPECT_EQ(done.count, 1);
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_FALSE(UITutorialPiPScreen::OkayToTurnPiPOn()) << "closing: not yet on again";
  // Ten frames cover both the closing of the screen and the five-frame wait before it may be
  // turned on again.
  Frames(10);
  EXPECT_EQ(Screen(), nullptr);
  EXPECT_TRUE(UITutorialPiPScreen::OkayToTurnPiPOn());
  Send("iMsgSingleJabAttack");
  EXPECT_EQ(one.count, 3) << "a closed lesson counts nothing";
}

TEST_F(TutorialPiPTest, ALessonNotForThisConsoleOnlySendsItsUnsupportedMessage) {
  Counter unsupported("iMsgPunchUnsupported"), one("iMsgPunchOne");
  W::TutorialPiPDesc d = Punch();
  // 0x6 has bits 1 and 2 set but not bit 0, the one bit in the mask of 1 with which the sample
  // lesson opens.
  d.supportedPlatforms = 0x6;
  Lesson(d);
  Send("iMsgPunchStart");
  Send("iMsgSingleJabAttack");
  EXPECT_EQ(unsupported.count, 1);
  EXPECT_EQ(one.count, 0);
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  // The lesson is not kept as paused either, so no later retry can open it.
  EXPECT_FALSE(UITutorialPiP::TutorialPipIsPaused());
  EXPECT_EQ(Screen(), nullptr);
}

// Its unsupported message under its own activation name would activate it
// again for ever (found by the fuzzer as a stack overflow).
TEST_F(TutorialPiPTest, AnUnsupportedMessageNamedLikeTheActivationIsNotSent) {
  // Counts every send under the shared name: 1 is the test's own activation, and a reply by the
  // lesson would make it 2 or more.
  Counter start("iMsgPunchStart");
  W::TutorialPiPDesc d = Punch();
  d.supportedPlatforms = 0x6;
  d.unsupportedPlatform = d.activate;
  Lesson(d);
  Send("iMsgPunchStart");
  EXPECT_EQ(start.count, 1) << "only the activation itself";
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
}

TEST_F(TutorialPiPTest, UnknownOrUnsetGestureCodesCountNothing) {
  for (std::uint32_t type : {0u, 16u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(type);
    Counter one("iMsgOddOne");
    W::TutorialPiPDesc d = Punch("iMsgOdd");
    d.gestureTestType = type;
    UITutorialPiP& lesson = Lesson(d);
    Send("iMsgOddStart");
    ASSERT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
    SettleShown();
    // Sends each move the table knows, so the zero count holds for all of them and not just for
    // the jab.
    for (int i = 0; i < UITutorialPiP::kMovesUsed; ++i) PXD::SendMsg(lesson.GetMoveTable()[i].id);
    EXPECT_EQ(lesson.GetNumTestsDone(), 0u);
    EXPECT_EQ(one.count, 0);
    lessons.clear();  // destroyed while shown: a forced close
    EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
    // Lets the forced close finish and the gate open again; without it the next code's lesson
    // would be left paused and the check on the active lesson would fail.
    Frames(12);
  }
}

// Sends the right move three times with a target set, each time without a usable victim: no
// payload, a payload naming an object that is no character, and a payload holding a null pointer.
TEST_F(TutorialPiPTest, WithATargetOnlyMovesNamingThePlayerOrThatCharacterNearByCount) {
  W::TutorialPiPDesc d = Punch();
  d.target = Common::guid128_t(7, 7, 7, 7);
  UITutorialPiP& lesson = Lesson(d);
  // Never activated; it only serves as a live object that is not a character.
  UITutorialPiP& other = Lesson(Punch("iMsgOther"));
  Send("iMsgPunchStart");
  ASSERT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  Send("iMsgSingleJabAttack");  // no payload: no victim named
  Framework::BasePtrMsgData notACharacter(&other);
  Send("iMsgSingleJabAttack", &notACharacter);
  Framework::BasePtrMsgData gone(nullptr);
  Send("iMsgSingleJabAttack", &gone);
  EXPECT_EQ(lesson.GetNumTestsDone(), 0u);
}

TEST_F(TutorialPiPTest, ALessonActivatedWhileTheWheelIsOpenWaitsPausedAndShowsOnceItCloses) {
  UI::UIWeaponWheelScreen::isActive = true;
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson);
  EXPECT_EQ(lesson.GetRunningTickMode(), UITutorialPiP::kModeRetryOpen);
  // Ten frames are 2.5 s of retries. A failed retry has to leave the lesson paused, or it would be
  // lost while the wheel stays open.
  Frames(10);  // the retries find the wheel open each time and give up
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson);
  EXPECT_EQ(Screen(), nullptr);
  UI::UIWeaponWheelScreen::isActive = false;
  // No frame passes between the wheel closing and this call, so it is the call that opens the
  // lesson and not a retry.
  UITutorialPiP::UnPauseActivePiP();  // as the wheel does when it has closed
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  EXPECT_FALSE(UITutorialPiP::TutorialPipIsPaused());
  EXPECT_NE(Screen(), nullptr);
}

// The repetition count belongs to the lesson and not to its screen: one jab before the pause gives
// "ShowDots 01" when the screen reopens, and the next jab makes 2.
TEST_F(TutorialPiPTest, APausedLessonComesBackWithItsRepetitionsDone) {
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  SettleShown();
  Send("iMsgSingleJabAttack");
  UITutorialPiP::PauseActivePiP();
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson);
  Send("iMsgSingleJabAttack");
  EXPECT_EQ(lesson.GetNumTestsDone(), 1u) << "a paused lesson counts nothing";
  // Asked for in the same frame as the pause, so the gate refuses. The lesson must stay paused
  // then, for the later call to find it.
  UITutorialPiP::UnPauseActivePiP();
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson) << "the screen is still closing";
  Frames(10);
  UITutorialPiP::UnPauseActivePiP();
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  SettleShown();
  EXPECT_GE(CallsOf("ShowDots 01"), 1);
  Send("iMsgSingleJabAttack");
  EXPECT_EQ(lesson.GetNumTestsDone(), 2u);
}

// Both lessons want the same jab, so the counts at the end, 0 and 1, show that only the active one
// listens.
TEST_F(TutorialPiPTest, ASecondActivationForceClosesTheFirstAndOpensOnceTheScreenMayComeBack) {
  UITutorialPiP& first = Lesson(Punch("iMsgFirst"));
  UITutorialPiP& second = Lesson(Punch("iMsgSecond"));
  Send("iMsgFirstStart");
  SettleShown();
  ASSERT_EQ(UITutorialPiP::GetActiveInstance(), &first);
  Send("iMsgSecondStart");
  EXPECT_NE(UITutorialPiP::GetActiveInstance(), &first);
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &second) << "the first screen is still closing";
  // Eight frames take the counter past the five-frame wait, and the second lesson's own retry
  // opens it without any call from outside.
  Frames(8);
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &second);
  EXPECT_FALSE(UITutorialPiP::TutorialPipIsPaused());
  Send("iMsgSingleJabAttack");
  EXPECT_EQ(first.GetNumTestsDone(), 0u);
  EXPECT_EQ(second.GetNumTestsDone(), 1u);
}

TEST_F(TutorialPiPTest, TheScreenIsNotTurnedOnWithinFiveFramesOfBeingTurnedOffNorTheOtherWayRound) {
  struct Case {
    std::uint32_t framesAfter;
    bool okay;
  };
  // The limit is inclusive: with both stamps at 500, frame 504 is 4 frames on and refused, while
  // frame 505 is 5 frames on and allowed.
  const Case cases[] = {{0, false}, {1, false}, {4, false}, {5, true}, {40, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.framesAfter);
    UITutorialPiPScreen::ResetPermissions();
    // The stamps count only together with these flags, so both have to be set for the frame
    // distance to decide.
    UITutorialPiPScreen::s_bEverTurnedOff = true;
    UITutorialPiPScreen::s_lastTimeTurnedOff = 500;
    UITutorialPiPScreen::s_bEverTurnedOn = true;
    UITutorialPiPScreen::s_lastTimeTurnedOn = 500;
    Time::g_elapsedFrameCount = 500 + c.framesAfter;
    EXPECT_EQ(UITutorialPiPScreen::OkayToTurnPiPOn(), c.okay);
    EXPECT_EQ(UITutorialPiPScreen::OkayToTurnPiPOff(), c.okay);
  }
  UITutorialPiPScreen::ResetPermissions();
  EXPECT_TRUE(UITutorialPiPScreen::OkayToTurnPiPOn()) << "a screen never turned off does not wait";
  // The permission flag refuses by itself, even when no frame wait applies.
  UITutorialPiPScreen::s_bOkayToTurnPiPOn = false;
  EXPECT_FALSE(UITutorialPiPScreen::OkayToTurnPiPOn());
}

// A stop that comes too early is not dropped: the lesson stays active in kModeCloseNext, and its
// running tick closes it once the gate allows, here within SettleShown.
TEST_F(TutorialPiPTest, ADeactivationWhileTheScreenOpensClosesOnceItMay) {
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  EXPECT_FALSE(UITutorialPiPScreen::OkayToTurnPiPOff()) << "the screen is still opening";
  Send("iMsgPunchStop");
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  EXPECT_EQ(lesson.GetRunningTickMode(), UITutorialPiP::kModeCloseNext);
  SettleShown();
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), nullptr);
}

TEST_F(TutorialPiPTest, ForceCloseForgetsThePausedLessonAndReportsWhetherOneWasShown) {
  EXPECT_FALSE(UITutorialPiP::ForceCloseActivePiP());
  UITutorialPiP& lesson = Lesson(Punch());
  UI::UIWeaponWheelScreen::isActive = true;
  Send("iMsgPunchStart");
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson);
  // Returns false because no lesson was shown, yet still drops the paused one.
  EXPECT_FALSE(UITutorialPiP::ForceCloseActivePiP());
  EXPECT_FALSE(UITutorialPiP::TutorialPipIsPaused());
  UI::UIWeaponWheelScreen::isActive = false;
  // Activation works at once, with no frames in between, because the paused lesson never had a
  // screen that would need time to close.
  Send("iMsgPunchStart");
  // The screen has only begun to open, when OkayToTurnPiPOff would still refuse; a forced close
  // does not wait for it.
  EXPECT_TRUE(UITutorialPiP::ForceCloseActivePiP());
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
}

TEST_F(TutorialPiPTest, APausedLessonDestroyedIsForgottenAndTheScreenOutlivesItsLesson) {
  W::TutorialPiPDesc d = Punch();
  d.userFlags = UITutorialPiP::kUserFlagExecution;
  UITutorialPiP& lesson = Lesson(d);
  Send("iMsgPunchStart");
  EXPECT_TRUE(UITutorialPiP::IsExecutionPiP());
  SettleShown();
  // Fetched while the lesson lives. The screen is still there right after the lesson is destroyed,
  // since closing takes ticks, but the pointer must not be used after the Frames call further
  // down.
  UI::UISubScreen* screen = Screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Text(CallNative(screen, "GetInitialTestCount")), "3");
  lessons.clear();  // destroyed while shown
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
  EXPECT_EQ(UITutorialPiPScreen::GetPiPEntity(), nullptr);
  // Without a lesson the count is undefined and the animation name shrinks to its bare prefix,
  // "w", where a lesson playing "punch" gives "wpunch".
  EXPECT_EQ(CallNative(screen, "GetInitialTestCount"), Vyx::VyxExtObject::GetUndefinedValue());
  EXPECT_EQ(Text(CallNative(screen, "GetAnimName")), "w");
  UITutorialPiPScreen::UpdateTutorialPiPScreen();  // no lesson: no call
  (void)lesson;
  Frames(10);

  UITutorialPiP& paused = Lesson(Punch("iMsgLater"));
  UI::UIWeaponWheelScreen::isActive = true;
  Send("iMsgLaterStart");
  ASSERT_EQ(UITutorialPiP::GetPausedInstance(), &paused);
  lessons.clear();
  EXPECT_FALSE(UITutorialPiP::TutorialPipIsPaused());
  UI::UIWeaponWheelScreen::isActive = false;
  // With the paused lesson gone this has nothing to open; a stale pointer would be followed here.
  UITutorialPiP::UnPauseActivePiP();
  EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
}

TEST_F(TutorialPiPTest, TheScreenNativesAnswerFromTheShownLesson) {
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  UI::UISubScreen* screen = Screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(Text(CallNative(screen, "GetTitleText")), "null");
  EXPECT_EQ(Text(CallNative(screen, "GetAnimName")), "wpunch");
  EXPECT_EQ(Text(CallNative(screen, "GetBodyText")), "") << "no locale manager: empty";
  // LoadPiPMovie needs a visible screen, so the movie calls come after this while the text natives
  // are asked before it.
  SettleShown();
  ASSERT_TRUE(screen->IsVisible());
  EXPECT_EQ(Text(CallNative(screen, "LoadPiPMovie", {Vyx::VyxString::Create("gesture_punch.uix")})), "true");
  ASSERT_EQ(screen->GetNumChildren(), 1);
  Vyx::VyxScreen* child = screen->GetChild(0);
  // The child screen takes the file name without its extension.
  EXPECT_STREQ(child->GetName(), "gesture_punch");
  // The child must not listen for this event, so its bit has to be clear in the mask.
  EXPECT_EQ(child->GetListener().m_EventMask & (1u << Vyx::UI_EVENT_Z), 0u);
  lesson.ClosePiPScreen(false);
  EXPECT_FALSE(screen->IsVisible());
  // Once the screen is closing no child is added and the native answers false.
  EXPECT_EQ(Text(CallNative(screen, "LoadPiPMovie", {Vyx::VyxString::Create("other")})), "false");
  Frames(12);
}

}  // namespace

namespace {

// Destroys a lesson when its message arrives.
class Destroyer : public PXD::CEventHandler {
 public:
  // Holds the owning pointer by reference, so the test sees it turn null. A reference to an
  // element of lessons is only good while that vector does not grow.
  Destroyer(const char* name, std::unique_ptr<UITutorialPiP>& lesson) : m_lesson(lesson) {
    PXD::CEventHandler::RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~Destroyer() override {
    UnLinkMsg(m_id);
    PXD::CEventHandler::UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    // This runs inside the lesson's own send, so the lesson is gone when SendMsg returns to it and
    // nothing after that send may touch its members.
    if (msg.IsMsg(m_id)) m_lesson.reset();
  }

 private:
  PXD::CEventId m_id;
  std::unique_ptr<UITutorialPiP>& m_lesson;
};

// One pass per moment of destruction: at the first repetition's report, at the done report, and,
// for the empty string, by the test itself while the completion close is pending.
TEST_F(TutorialPiPTest, ALessonDestroyedByItsOwnReportsOrWhileItsCloseIsPendingLeavesNothingBehind) {
  for (const char* report : {"iMsgPunchOne", "iMsgPunchDone", ""}) {
    SCOPED_TRACE(report);
    Lesson(Punch());
    std::unique_ptr<UITutorialPiP>& owner = lessons.back();
    Destroyer destroyer(*report != '\0' ? report : "iMsgNobodySends", owner);
    Send("iMsgPunchStart");
    SettleShown();
    // Stops as soon as the owner is null: after one jab when the repetition report destroys the
    // lesson, after all three in the other passes.
    for (int i = 0; i < 3 && owner != nullptr; ++i) Send("iMsgSingleJabAttack");
    if (*report == '\0') {
      ASSERT_NE(owner, nullptr);
      EXPECT_EQ(owner->GetRunningTickMode(), UITutorialPiP::kModeCloseAfterCompletion);
      owner.reset();  // destroyed with its completion close pending
    }
    // Twelve frames are 3 s, twice the completion delay, so in the second pass the done message is
    // sent, and the lesson destroyed, in here.
    Frames(12);
    EXPECT_EQ(owner, nullptr);
    EXPECT_FALSE(UITutorialPiP::TutorialPiPIsActive());
    EXPECT_EQ(UITutorialPiPScreen::GetPiPEntity(), nullptr);
    Frames(12);
    // Removes the null entry left behind, so lessons holds just the new lesson in the next pass.
    lessons.clear();
  }
}

}  // namespace

#include "../../modules/hud/hud_test_support.h"

namespace {

// The lesson over a HUD with its text box, the minimap and the notepad.
class TutorialPiPHudTest : public TutorialPiPTest {
 protected:
  void SetUp() override {
    TutorialPiPTest::SetUp();
    hudManager = std::make_unique<Modules::HUD::HUDManager>();
    resources = std::make_unique<Modules::HUD::HUDResourceManager>(nullptr);
    anims = std::make_unique<Modules::ButtonAnimManager>();
    popup = std::make_unique<Modules::PopupWindow>();
    hud = std::make_unique<Modules::Qmhud>();
    hudtest::W::HudElementDesc root = hudtest::ControllerTree();
    root.children.push_back(hudtest::Box("pip_tutorial_text"));
    root.children.push_back(hudtest::Rect("notebook"));
    // The bytes are a member because the tree is built from them and stays in use for the whole
    // test.
    image = hudtest::W::WriteHud({{}, root});
    tree = resources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    // The starting state is the opposite of what a shown lesson brings about: text box hidden,
    // minimap shown. Each later check therefore sees a real change.
    hud->Hide("notebook", true);
    hud->Hide("pip_tutorial_text", true);
    hud->Show("hudcontrol_minimap", 0, true);
  }
  // Lessons go while the HUD still stands, since closing one changes the text box and the minimap.
  // The HUD is shut down before its tree is freed, and the tree before the manager that frees it.
  // The null checks cover a SetUp that stopped at its assertion.
  void TearDown() override {
    lessons.clear();
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    popup.reset();
    anims.reset();
    if (tree != nullptr) resources->FreeTree(tree);
    resources.reset();
    hudManager.reset();
    TutorialPiPTest::TearDown();
  }
  static bool Visible(const char* name) { return Modules::Qmhud::isVisible(name); }

  std::unique_ptr<Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<Modules::HUD::HUDResourceManager> resources;
  std::unique_ptr<Modules::ButtonAnimManager> anims;
  std::unique_ptr<Modules::PopupWindow> popup;
  Modules::TextMessageManager messages{nullptr};
  std::unique_ptr<Modules::Qmhud> hud;
  std::vector<std::uint8_t> image;
  Modules::HUD::HudResourceData* tree = nullptr;
};

// The text box follows the lesson at once on start and stop, while the minimap goes and comes back
// with the screen and so is checked only after some frames.
TEST_F(TutorialPiPHudTest, TheLessonShowsItsTextBoxAndTakesTheMinimapAwayWhileShown) {
  UITutorialPiP& lesson = Lesson(Punch());
  Send("iMsgPunchStart");
  ASSERT_EQ(UITutorialPiP::GetActiveInstance(), &lesson);
  EXPECT_TRUE(Visible("pip_tutorial_text"));
  SettleShown();
  EXPECT_FALSE(Visible("hudcontrol_minimap"));
  Send("iMsgPunchStop");
  EXPECT_FALSE(Visible("pip_tutorial_text"));
  Frames(10);
  EXPECT_TRUE(Visible("hudcontrol_minimap"));

  // With suppression on, the same lesson opens a second time and leaves the minimap alone.
  UITutorialPiPScreen::SetMiniMapChangeSuppression(true);
  Send("iMsgPunchStart");
  SettleShown();
  EXPECT_TRUE(Visible("hudcontrol_minimap")) << "minimap changes suppressed";
}

TEST_F(TutorialPiPHudTest, TheNotepadUpMakesTheLessonWait) {
  UITutorialPiP& lesson = Lesson(Punch());
  hud->Show("notebook", 0, true);
  Send("iMsgPunchStart");
  EXPECT_EQ(UITutorialPiP::GetPausedInstance(), &lesson);
  EXPECT_FALSE(Visible("pip_tutorial_text"));
  hud->Hide("notebook", true);
  // Nobody calls UnPauseActivePiP here, unlike with the wheel; the lesson's retry on the running
  // tick has to notice by itself, within two frames.
  Frames(2);
  EXPECT_EQ(UITutorialPiP::GetActiveInstance(), &lesson) << "the retry finds the notepad gone";
}

}  // namespace
