// The front-end screen's state machine on the virtual clock: the boot from
// the language choice to the title, the title and attract movie, the main
// menu's choices and the game menus asked as popups, the natives the movie
// calls, and the front end's message handler. Movie calls are recorded; the
// framework's clock is set by the test; natives are called as the
// interpreter calls them.
#include <gtest/gtest.h>

#include <algorithm>

#include <memory>
#include <string>
#include <vector>

#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "facegen/pelvan.h"
#include "framework/core/locale_services_adapter.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "framework/toolkits/font_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "../../modules/zid_avo_challenge/challenge_support.h"
#include "modules/hud/qmhud.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "platform/startup_hooks.h"
#include "system/ui/front_end_event_handler.h"
#include "system/ui/loading.h"
#include "system/ui/pelvan_event_handler.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_typewriter_screen.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/ffn_writer.h"

namespace {

using namespace TULM;
using UI::UIFrontEndScreen;
using UI::UIPopupScreen;
using UI::UIScreenManager;
using vyx_test::CallNative;

// The movie-call recorder is a plain function without captures, so it reaches the running test's
// list through this pointer. SetUp points it at the fixture's vector and TearDown sets it back to
// null, and Record drops calls while it is null.
std::vector<std::string>* gCalls = nullptr;
// Flattens one movie call into a string that tests compare whole. A call to gotoAndStop on _level1
// with frm_title becomes "gotoAndStop@_level1(frm_title)", two empty arguments give "(,)", and a
// call without arguments has no parentheses at all.
void Record(const char* function, const char* path, int argumentCount, const char* const* arguments) {
  if (gCalls == nullptr) return;
  std::string call = std::string(function) + "@" + path;
  for (int i = 0; i < argumentCount; ++i) call += std::string(i == 0 ? "(" : ",") + arguments[i];
  if (argumentCount > 0) call += ")";
  gCalls->push_back(call);
}

// One map launch as the launchMap hook reports it. The strings are copies, so they stay valid
// whatever the caller does with its pointers.
struct Launch {
  std::string folder, streams;
};
// The hook lambdas capture nothing, so what they record or answer lives at file scope. SetUp
// resets these values because they outlast a single test.
std::vector<Launch>* gLaunches = nullptr;
int gMenuExits = 0;
// Answers the isHBMActive start-up hook; a test flips it to open or close the HOME menu under a
// running front end.
bool gHomeMenu = false;
bool gNorthAmerican = true;

// Fixture that runs the real front-end screen against a fake outside world: hooks stand in for map
// launches, the SKU and the HOME menu. Two things move time separately. UITick sends a UI tick
// without touching the clock, while Run also advances g_elapsedTimeMSec, so a test can tell waits
// counted in ticks from waits counted in milliseconds.
class FrontEndTest : public uigame::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    gCalls = &calls;
    gLaunches = &launches;
    gMenuExits = 0;
    gHomeMenu = false;
    gNorthAmerican = true;
    UI::SetMovieCallRecorder(&Record);
    UI::FrontEndHooks hooks;
    hooks.launchMap = [](const char* folder, const char* streams) { gLaunches->push_back({folder, streams}); };
    hooks.menuExit = [] {
      ++gMenuExits;
      return true;
    };
    hooks.isNorthAmericanSku = [] { return gNorthAmerican; };
    // The hook takes an address, so the front end writes the end of the wrist-strap wait straight
    // into this fixture member. TearDown replaces the hooks before the member goes away.
    hooks.criticalWristStrapEndTime = &criticalEnd;
    UI::SetFrontEndHooks(hooks);
    KZ::StartupHooks startup;
    startup.isHBMActive = [] { return gHomeMenu; };
    KZ::SetStartupHooks(startup);
    // Tests that jump the clock count from this 5,000 ms. OpenFrontEnd and Goto leave it alone, so
    // a state entered by Goto right after opening starts at 5,000.
    Time::g_elapsedTimeMSec = 5000;
    // The state machine's variables are static and keep their values from test to test. Each test
    // therefore starts with no current state, state 1 as the next one, nothing waiting on a save
    // and no flags.
    UIFrontEndScreen::s_CurrentState = 0;
    UIFrontEndScreen::s_NextState = 1;
    UIFrontEndScreen::s_NextStateAfterSave = 0;
    UIFrontEndScreen::s_Flags.mFlags = 0;
    // The movie module and the locale services register these at start-up.
    if (Framework::Modules::iMsgMovieEnded.IsNull())
      PXD::CEventHandler::RegisterMsg(Framework::Modules::iMsgMovieEnded, "iMsgMovieEnded");
    if (Framework::Modules::iMsgAbortMovie.IsNull())
      PXD::CEventHandler::RegisterMsg(Framework::Modules::iMsgAbortMovie, "iMsgAbortMovie");
    if (Locale::iMsgLocalizedTextLoadRequested.IsNull())
      PXD::CEventHandler::RegisterMsg(Locale::iMsgLocalizedTextLoadRequested, "iMsgLocalizedTextLoadRequested");
    if (Locale::iMsgLocalizedTextLoadCompleted.IsNull())
      PXD::CEventHandler::RegisterMsg(Locale::iMsgLocalizedTextLoadCompleted, "iMsgLocalizedTextLoadCompleted");
    // Created once the message ids above are registered. The fixture owns the handler and deletes
    // it in TearDown.
    events = new UI::FrontEndEventHandler;
  }
  // Undoes SetUp. The order matters: whatever is still queued runs first, while the recorder, the
  // hooks and the vectors they write to are all still in place.
  void TearDown() override {
    // Lets closing screens and queued sequence steps finish. A launch that is still pending here
    // goes through gLaunches, which must not be null yet.
    UITick(8);
    // The face-creation handler exists only in tests that reached its loading state. In the others
    // the pointer is null and the delete does nothing.
    delete UI::PelvanEventHandler::GetSingletonPtr();
    delete events;
    delete fonts;
    UI::SetMovieCallRecorder(nullptr);
    UI::SetFrontEndHooks({});
    KZ::ClearStartupHooks();
    Loading::SetState(Loading::STATE_IDLE);
    gCalls = nullptr;
    gLaunches = nullptr;
    Time::g_elapsedTimeMSec = 0;
    ServiceFixture::TearDown();
  }
  // The player with "base" resident (popups may show), the screens and the
  // front end open at "_level1".
  UIFrontEndScreen& OpenFrontEnd() {
    // The movies must be resident before the screens start. "base" and "popup" are loaded here;
    // tests that open a child screen load that child's movie themselves beforehand.
    EXPECT_NE(Res().LoadMovie("base"), nullptr);
    EXPECT_NE(Res().LoadMovie("popup"), nullptr);
    UIScreenManager::StartService();
    UIScreenManager::GetSingleton().OpenFrontEnd();
    UITick(2);
    // The movie reports its load.
    Vyx::VyxScreen::OnLoadComplete("_level1");
    // These ticks drain the steps that opening queued. The check below requires an empty sequence,
    // so a step a test later finds there was added by the test itself.
    UITick(3);
    EXPECT_EQ(UIFrontEndScreen::GetSingleton().GetSequence().GetNumSteps(), 0u) << "opened";
    return UIFrontEndScreen::GetSingleton();
  }
  // The font manager knows the HUD's button font.
  void LoadButtonFont() {
    // The raster, the texture and the font image are fixture members because the font manager is
    // handed pointers to them and lives until TearDown. The boot stays in state 25 until this font
    // is known.
    raster.width = 64;
    raster.height = 64;
    texture.raster = &raster;
    fonts = new Framework::FontManager(nullptr);
    fontImage = quillmoor::writers::WriteFfn(quillmoor::writers::FfnGridFont(32, 126, 8, 16, 8));
    ASSERT_TRUE(fonts->ReadFont(fontImage.data(), fontImage.size(), &texture, Modules::Qmhud::kButtonFontId));
  }
  // Sends only the UI tick message; the clock stands still, so no timed wait can run out here
  // however many ticks are sent.
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // Ticks while the clock runs on by `ms` per tick, logging each state change.
  void Run(int ticks, std::uint32_t ms = 100) {
    for (int i = 0; i < ticks; ++i) {
      // The clock moves before the tick, so the screen sees the new time on that tick and LogState
      // stamps a change with the time that caused it.
      Time::g_elapsedTimeMSec += ms;
      UITick();
      LogState();
    }
  }
  // Appends only when the state differs from the last one logged, so states reads as a path
  // without repeats in a row. It looks once per call: if two changes fell into one tick, only the
  // later one would be logged.
  void LogState() {
    if (!states.empty() && states.back() == UIFrontEndScreen::GetCurrentState()) return;
    states.push_back(UIFrontEndScreen::GetCurrentState());
    times.push_back(Time::g_elapsedTimeMSec);
  }
  // How long the state logged at position i lasted.
  std::uint32_t Lasted(int state) const {
    // Uses the first visit to the state and subtracts its logged time from that of its successor.
    // The newest entry has no successor, so a state that is still running yields 0, as does one
    // never entered. With Run's default step, results are multiples of 100 ms.
    for (std::size_t i = 0; i + 1 < states.size(); ++i) {
      if (states[i] == state) return times[i + 1] - times[i];
    }
    return 0;
  }
  // Requests a state as the movie does and lets it run.
  void Goto(int state) {
    // Setting the next state changes nothing by itself. AddNextStateSequence queues the change as
    // a sequence step, and the single tick after it runs that step.
    UIFrontEndScreen::SetNextState(state);
    UIFrontEndScreen::GetSingleton().AddNextStateSequence();
    UITick();
    LogState();
  }
  // Compares whole strings, arguments included, against everything recorded since the test began
  // or last cleared calls. A test interested in one input's effect clears the list first.
  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }
  // The popup screen's load is reported by its movie; here the test reports it.
  void SettlePopupScreen() {
    // The first ticks let the popup screen begin to open, the report then marks its movie at
    // _level4 as loaded, and the last ticks let it show its popup. It is needed when the popup
    // screen opens, not for a popup that replaces another on an open screen.
    UITick(2);
    Vyx::VyxScreen::OnLoadComplete("_level4");
    UITick(3);
  }
  // Layers are indexed from 0 with the newest last. The count is tested before 1 is subtracted, so
  // an empty stack gives null and not a bad index.
  static UI::UIPopupInfo* TopPopup() {
    UIPopupScreen& popups = UIPopupScreen::GetSingleton();
    return popups.GetNumOfPopups() > 0 ? popups.GetLayer(popups.GetNumOfPopups() - 1) : nullptr;
  }
  // Reads the option texts in display order, as the unlocalised keys where the screen uses keys.
  // The info must not be null; callers check it first.
  static std::vector<std::string> Options(const UI::UIPopupInfo* info) {
    std::vector<std::string> out;
    for (std::uint32_t i = 0; i < info->m_NumOfOptions; ++i) out.emplace_back(info->m_Options[i].c_str());
    return out;
  }
  // Answers the top popup and lets the next state run once the popup screen has closed.
  void Answer(int choice) {
    // The choice is an index into the popup's options, and -1 stands for the movie's cancel. A
    // popup must be open, since the layer index is the count minus 1. The clock does not move
    // during the four ticks.
    UIPopupScreen::GetSingleton().SetSelected(UIPopupScreen::GetSingleton().GetNumOfPopups() - 1, choice);
    UITick(4);
    LogState();
  }

  // Each entry is one movie call in Record's format, in the order made, which lets a test compare
  // positions as well as presence.
  std::vector<std::string> calls;
  std::vector<Launch> launches;
  // states and times are parallel: times[i] is the clock when states[i] was first seen. A test
  // that clears only states breaks the pairing and must not call Lasted afterwards.
  std::vector<int> states;
  std::vector<std::uint32_t> times;
  // Written by the front end through the hook. It stays 0 until the wrist-strap notice starts,
  // which the boot test relies on.
  std::uint32_t criticalEnd = 0;
  UI::FrontEndEventHandler* events = nullptr;
  Framework::FontManager* fonts = nullptr;
  ZwRaster raster{};
  ZwTexture texture{};
  std::vector<std::uint8_t> fontImage;
};

// Calls a native as the movie would: looks the name up in the screen's own native table and passes
// the screen as the object. An unknown name returns null, so a test that uses the result at once
// would crash on a misspelt name. The front end must be open.
Vyx::VyxValue* CallFrontEndNative(const char* name, std::initializer_list<Vyx::VyxValue*> args) {
  UIFrontEndScreen* screen = UIFrontEndScreen::GetSingletonPtr();
  const Vyx::KZStringC key(name);
  Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
  if (member == nullptr) return nullptr;
  return CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
}
Vyx::VyxValue* Int(int v) { return Vyx::VyxInteger::Create(v); }
// Reads an integer member of an object a native returned. A missing member gives -12345, a value
// no test expects, so it cannot pass for a real 0.
int Member(Vyx::VyxValue* object, const char* name) {
  const Vyx::KZStringC key(name);
  Vyx::VyxValue* v = static_cast<Vyx::VyxObject*>(object)->GetHash().Lookup(&key);
  return v != nullptr ? v->toInteger() : -12345;
}

// Follows the whole boot by letting each wait hold first and then releasing it: the pending text
// load, the missing button font, the timed notices and the legal movie. The list of states at the
// end proves that no step was skipped or repeated.
TEST_F(FrontEndTest, TheBootRunsThroughTheNoticesTheLegalMovieAndFaceCreationLoadingToTheTitle) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  // Kept as a baseline, because other screens may already have disabled the listener. The movie
  // must add exactly 1 to it and take that 1 away again.
  const unsigned disabled = frontEnd.GetListener().m_DisableCount;
  // The movie's first frame starts the machine.
  CallFrontEndNative("GoToNextState", {});
  // Raises the handler's count of pending text loads. State 25 cannot be left until the matching
  // completed message brings the count back down.
  PXD::SendMsg(Locale::iMsgLocalizedTextLoadRequested);
  Run(3);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 25) << "one selectable language: no language screen";
  EXPECT_EQ(frontEnd.GetChildScreen(), nullptr);
  Run(5);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 25) << "a text load is pending";
  PXD::SendMsg(Locale::iMsgLocalizedTextLoadCompleted);
  Run(5);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 25) << "the button font is not known yet";
  LoadButtonFont();
  Run(2);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 23);
  EXPECT_TRUE(Called("gotoAndStop@_level1(frm_strap)"));
  EXPECT_NE(criticalEnd, 0u);
  EXPECT_FALSE(frontEnd.CriticalWristStrapWaitFinished());
  // 160 ticks of 100 ms are 16 s, enough to pass the 15 s notice and enter state 24, but too short
  // to finish the 10 s that follow.
  Run(160);
  EXPECT_TRUE(frontEnd.CriticalWristStrapWaitFinished());
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 24);
  EXPECT_EQ(Lasted(23), 15000u) << "the wrist strap shows 15 s without a button";
  EXPECT_TRUE(Called("gotoAndStop@_level1(frm_nunchuck)"));
  // From the start of state 24 the boot needs 10 s, then 0.1 s in state 2 and 4 s in state 21,
  // 14.1 s in all. Part of that has already passed in the run before, so these 15 s end inside
  // state 3.
  Run(150);
  EXPECT_EQ(Lasted(24), 10000u) << "the nunchuk notice 10 s";
  // Without a save-data handler the check answers at once.
  EXPECT_EQ(Lasted(2), 100u);
  EXPECT_EQ(Lasted(21), 4000u) << "the legal text 4 s";
  EXPECT_TRUE(Called("gotoAndStop@_level1(frm_legal_text)"));
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 3);
  EXPECT_TRUE(frontEnd.InLegalWait());
  EXPECT_TRUE(Called("playLegalMovie@_level1(,)"));
  EXPECT_EQ(frontEnd.GetListener().m_DisableCount, disabled + 1) << "input off during the movie";
  // Five more seconds without an end message: state 3 has no timeout of its own here.
  Run(50);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 3) << "the movie plays until it ends";
  PXD::SendMsg(Framework::Modules::iMsgMovieEnded);
  Run(2);
  EXPECT_EQ(frontEnd.GetListener().m_DisableCount, disabled);
  EXPECT_EQ(states.back(), 4) << "19 waits for face creation, ready at once without its data";
  EXPECT_TRUE(Loading::InLoadingScreen()) << "the loading screen faded in, now fading out";
  EXPECT_EQ(Loading::GetState(), Loading::STATE_FADING_OUT);
  EXPECT_TRUE(Called("gotoAndStop@_level1(frm_title)"));
  EXPECT_TRUE(Called("playBackgroundMovie@_level1"));
  EXPECT_TRUE(frontEnd.IsBackgroundMoviePlaying());
  EXPECT_EQ(states, (std::vector<int>{1, 25, 23, 24, 2, 21, 3, 19, 4}));
  EXPECT_FALSE(Called("gotoAndStop@_level1(frm_black)")) << "after the legal movie the screen is empty already";
}

// Tests the title's two waits, which are measured differently. The accept lock is in milliseconds
// and moves only with the clock; state 26 counts ticks and passes while the clock stands still.
TEST_F(FrontEndTest, TheTitleIgnoresAcceptForItsLockThenGoesThroughThreeTicksToTheMainMenu) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(4);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 4);
  EXPECT_TRUE(frontEnd.InLBNWait());
  // The title began at 5,000 ms, so this is 6,400, still 100 ms inside the lock. The ticks after
  // the input give an accept that was wrongly queued the chance to show itself.
  Time::g_elapsedTimeMSec += 1400;
  frontEnd.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_ACCEPT);
  UITick(3);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 4) << "ignored within 1,500 ms";
  EXPECT_FALSE(Called("playPushSound@_level0"));
  // Now exactly 1,500 ms have passed and the lock is already open: the boundary belongs to the
  // unlocked side.
  Time::g_elapsedTimeMSec += 100;
  EXPECT_FALSE(frontEnd.InLBNWait());
  // Cleared so that the sound and the ended movie found below can only come from the next input.
  calls.clear();
  frontEnd.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  EXPECT_TRUE(Called("playPushSound@_level0"));
  EXPECT_TRUE(Called("endMovie@_level1"));
  EXPECT_EQ(UIFrontEndScreen::s_Flags.mFlags & UIFrontEndScreen::kFlagAttractWait, 0u);
  UITick();
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 26);
  // One tick entered state 26, three more leave it there, and the main menu comes within the next
  // two.
  UITick(3);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 26) << "three waiting ticks";
  UITick(2);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6);
  EXPECT_TRUE(Called("gotoAndStop@_level1(frm_main)"));
  EXPECT_TRUE(frontEnd.IsRestartMovieNeeded());
}

TEST_F(FrontEndTest, TheAttractMovieStartsAfterAHundredSecondsAndReturnsToTheTitle) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(4);
  // 999 ticks of 100 ms are 99,900 ms, just short of the countdown. The two ticks after the check
  // bring it to 100,100 ms, which is past it.
  Run(999);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 4);
  Run(2);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 5);
  EXPECT_TRUE(Called("endMovie@_level1"));
  EXPECT_TRUE(Called("playAttractMovie@_level1"));
  EXPECT_FALSE(frontEnd.IsBackgroundMoviePlaying());
  PXD::SendMsg(Framework::Modules::iMsgMovieEnded);
  Run(2);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 4);
  EXPECT_TRUE(frontEnd.IsBackgroundMoviePlaying());
  // A restart of the background movie with timers re-arms the countdown.
  frontEnd.RestartBackgroundMovie(true);
  // The attract movie used up the countdown. The flag being set again shows that the title will
  // start the movie another time if nobody presses a button.
  EXPECT_NE(UIFrontEndScreen::s_Flags.mFlags & UIFrontEndScreen::kFlagAttractWait, 0u);
}

TEST_F(FrontEndTest, TheHomeMenuHoldsTheTitleStateAndUnknownStatesCloseTheFrontEnd) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(4);
  gHomeMenu = true;
  // The request is refused but not lost: state 6 stays the next state while the title keeps
  // running.
  Goto(6);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 4) << "no state change under the HOME menu in the title";
  gHomeMenu = false;
  // Runs the pending state directly, without setting it again, which shows that the HOME menu only
  // delayed the change.
  frontEnd.ExecuteNextState();
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6);
  // The title's countdown ends as the title's accept ends it.
  UIFrontEndScreen::s_Flags.mFlags &= ~UIFrontEndScreen::kFlagAttractWait;
  frontEnd.SetMapName("some_map", "a.str b.str");
  // State 40 is not one the machine knows. It becomes the current state all the same, and the
  // front end closes.
  Goto(40);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 40);
  EXPECT_FALSE(frontEnd.IsVisible());
  // Closing takes several ticks. The map is launched from the hide step at its end, so the launch
  // is looked for only after these, and it must have happened once.
  UITick(8);
  ASSERT_EQ(launches.size(), 1u) << "hidden: the map launches";
  EXPECT_EQ(launches[0].folder, "some_map");
  EXPECT_EQ(launches[0].streams, "a.str b.str");
}

TEST_F(FrontEndTest, TheLegalMovieLeadsToANewGameWhenNoNoticeWasShownAndItLaunchesTheSampleLevel) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  // Enters the legal movie directly, without the notices. In the boot test, where they were shown,
  // the same end message leads to state 19; here it leads to 9, a new game.
  Goto(3);
  PXD::SendMsg(Framework::Modules::iMsgMovieEnded);
  UITick(2);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 9);
  EXPECT_FALSE(frontEnd.IsVisible());
  UITick(8);
  ASSERT_EQ(launches.size(), 1u);
  // No SetMapName was called, so the folder and stream are the ones state 9 uses for a new game.
  EXPECT_EQ(launches[0].folder, "quillmoor_v4");
  EXPECT_EQ(launches[0].streams, "quillmoor.str");
}

// A popup answered in the front end leaves a stop of the movie player's
// service asked for; "PLAY" then closes the front end, whose close ends face
// creation and runs to its hide step, which launches the map, and the
// service stops after that.
TEST_F(FrontEndTest, AStopAskedForByAnAnsweredPopupWaitsForTheLaunchOfANewGame) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(19);
  Run(3);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 4) << "face creation loaded";
  ASSERT_NE(UI::PelvanEventHandler::GetSingletonPtr(), nullptr);
  // Carries the clock past the title's 1,500 ms lock, otherwise the accept on the next line would
  // be ignored.
  Time::g_elapsedTimeMSec += 1500;
  frontEnd.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_ACCEPT);
  Run(8);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 6) << "the main menu";
  // The face-creation object is ready, so the front end's close waits for
  // it to unload: its hide step comes a tick after its movie's unload.
  auto face = std::make_unique<Pelvan::Pelvan>(nullptr, "wb_pelvan_final");
  face->SetState(Pelvan::Pelvan::Ready);
  // Only asks for the stop. It is taken on a main-loop tick, so the front end can still react to
  // PLAY first.
  Service().RequestStopService();
  CallFrontEndNative("SetMainMenuOption", {Int(1)});
  UITick();
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 9) << "PLAY";
  // UI ticks and the main loop's ticks, on which a requested stop is taken.
  for (int i = 0; i < 20 && Service().IsServiceStarted(); ++i) {
    // The UI tick comes first in each round, so the closing front end advances before the service
    // gets a chance to stop. The limit of 20 rounds turns a close that never finishes into a
    // failed check, not a hang.
    UITick();
    Tick();
  }
  ASSERT_EQ(launches.size(), 1u) << "the front end's close reached its hide step";
  EXPECT_EQ(launches[0].folder, "quillmoor_v4");
  EXPECT_FALSE(Service().IsServiceStarted()) << "the stop came after the launch";
  EXPECT_EQ(UIFrontEndScreen::GetSingletonPtr(), nullptr) << "the service's stop took the screens";
  EXPECT_EQ(face->GetState(), Pelvan::Pelvan::Unloaded) << "face creation ended before the launch";
}

// A level's quit (next state 19) brings the front end back to its title: the
// screen the launch hid opens again and its movie's first frame goes on from
// the state the quit set, not from the boot's first one. The map it launches
// after a load is the one named to it.
TEST_F(FrontEndTest, AfterALevelTheReopenedFrontEndGoesOnFromTheQuitsStateAndLaunchesItsMap) {
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  frontEnd.SetMapName("testmap", "level*savespot");
  // State 16 launches the map named above and not the new-game one. It also leaves 19 as the next
  // state, so a front end opened later has somewhere to go on from.
  Goto(16);
  EXPECT_FALSE(frontEnd.IsVisible());
  UITick(8);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].folder, "testmap");
  EXPECT_EQ(launches[0].streams, "level*savespot");
  EXPECT_EQ(UIFrontEndScreen::GetNextState(), 19);

  // The level quits: the pause menu's answer sets the face-creation loading.
  UIFrontEndScreen::SetNextState(6);
  // Overrides the 6 set just before. Had the 6 survived, the reopened front end would show the
  // main menu and the log below would not read 19, 4.
  UIFrontEndScreen::SetNextStateToPelvanLoadingScreen();
  // Drops the states of the first visit, so the log covers only the reopened front end.
  states.clear();
  UIScreenManager::GetSingleton().OpenFrontEnd();
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level1");
  UITick(3);
  ASSERT_TRUE(frontEnd.IsVisible()) << "the hidden front end opens again";
  CallFrontEndNative("GoToNextState", {});
  Run(4);
  EXPECT_EQ(states, (std::vector<int>{19, 4})) << "face creation loading, then the title";
  // The reopened movie stands on its opening menu: the loading comes over
  // black, then the title.
  const auto black = std::find(calls.begin(), calls.end(), "gotoAndStop@_level1(frm_black)");
  const auto title = std::find(calls.begin(), calls.end(), "gotoAndStop@_level1(frm_title)");
  // Both searches must succeed before the positions are compared, since a call that was not found
  // gives end(), which would make the order meaningless.
  EXPECT_TRUE(black != calls.end() && title != calls.end() && black < title);
}

TEST_F(FrontEndTest, MainMenuChoicesSetTheirStates) {
  // One main-menu option and the state it must set as the next.
  struct Case {
    int option;
    int state;
  };
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  // Option 7 has no choice behind it and serves as the counter-case: the next state stays 6, the
  // background movie is not ended and no step is queued. Option 5 is missing because it opens the
  // challenge menu, which has its own tests.
  for (const Case c : {Case{0, 14}, Case{1, 9}, Case{2, 7}, Case{3, 20}, Case{4, 15}, Case{7, 6}}) {
    SCOPED_TRACE(c.option);
    UIFrontEndScreen::s_NextState = 6;
    frontEnd.ExecuteNextState();
    // The flag is set in every round so that its clearing can be seen. Only option 1, a new game,
    // may clear it.
    UIFrontEndScreen::s_Flags.mFlags = UIFrontEndScreen::kFlagSavedGameLoaded;
    // 99 is a marker, not a state. If it is still there afterwards, the option did not touch the
    // return state; only option 0 replaces it, with 6.
    frontEnd.m_MovieScreenReturnState = 99;
    calls.clear();
    CallFrontEndNative("SetMainMenuOption", {Int(c.option)});
    EXPECT_EQ(UIFrontEndScreen::GetNextState(), c.state);
    EXPECT_EQ(Called("endMovie@_level1"), c.option != 7);
    EXPECT_EQ(frontEnd.GetSequence().GetNumSteps(), c.option != 7 ? 1u : 0u) << "the state changes on a later tick";
    EXPECT_EQ(UIFrontEndScreen::s_Flags.mFlags & UIFrontEndScreen::kFlagSavedGameLoaded, c.option == 1 ? 0u : 1u);
    EXPECT_EQ(frontEnd.m_MovieScreenReturnState, c.option == 0 ? 6u : 99u);
    // Removes the queued change so that it never runs. Otherwise the chosen state would start and
    // the next round would not begin from the main menu.
    frontEnd.GetSequence().DropStepsOf(&frontEnd);
    UITick();
  }
}

TEST_F(FrontEndTest, LoadingAGameAfterChangedOptionsAsksFirstAndOnlyTheSecondAnswerLoads) {
  EXPECT_NE(Res().LoadMovie("savegame"), nullptr);
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(6);
  // Marks the options as changed, which is what puts a question between the menu choice and the
  // load.
  CallFrontEndNative("SetChangesMadeInOptionsScreen", {});
  CallFrontEndNative("SetMainMenuOption", {Int(2)});
  SettlePopupScreen();
  UI::UIPopupInfo* info = TopPopup();
  ASSERT_NE(info, nullptr);
  EXPECT_STREQ(info->GetDescription(), "$frontend_overlay_continue");
  EXPECT_EQ(Options(info), (std::vector<std::string>{"$frontend_overlay_03", "$frontend_overlay_02"}));
  EXPECT_EQ(info->m_Selected, 0u);
  Answer(0);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6) << "the first answer stays in the main menu";
  // The first answer did not clear the changed mark, so the same choice asks again.
  CallFrontEndNative("SetMainMenuOption", {Int(2)});
  SettlePopupScreen();
  Answer(1);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 7);
  Vyx::VyxScreen* saveLoad = frontEnd.GetChildScreen();
  ASSERT_NE(saveLoad, nullptr);
  EXPECT_STREQ(saveLoad->GetName(), "savegame");
  UITick(3);
  // Requests the state that is already running. The open savegame child must be kept: a second
  // open would replace the pointer compared below.
  Goto(7);
  EXPECT_EQ(frontEnd.GetChildScreen(), saveLoad) << "a child of the same name is not opened twice";
  EXPECT_TRUE(saveLoad->IsVisible());
}

TEST_F(FrontEndTest, TheGameLoadedMenuPlaysOrReturnsAtOnceWithoutChangesAndAsksToSaveWithThem) {
  OpenFrontEnd();
  Goto(8);
  EXPECT_TRUE(CallFrontEndNative("GetIsSavedGameLoaded", {})->toBool());
  SettlePopupScreen();
  UI::UIPopupInfo* info = TopPopup();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(Options(info), (std::vector<std::string>{"$frontend_title_playgame", "$frontend_overlay_05",
                                                     "$frontend_overlay_04", "$frontend_extras",
                                                     "$frontend_training_videos", "$frontend_title_backtomenu"}));
  // Answers are positions in the list above: 5 is the last entry, back to the menu. No change was
  // marked, so it acts at once.
  Answer(5);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6) << "back to the menu without a question";

  Goto(8);
  SettlePopupScreen();
  // Position 3 is the extras entry. It sets movie type 1 and returns to 8, while the game-flow
  // menu's training videos use type 0 and return to 18.
  Answer(3);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 14) << "movie clips";
  EXPECT_EQ(UIFrontEndScreen::GetSingleton().m_MovieScreenReturnState, 8u) << "a saved game is loaded";
  EXPECT_EQ(UIFrontEndScreen::GetSingleton().m_MovieScreenMovieType, 1u);

  Goto(8);
  SettlePopupScreen();
  // Marked while the menu is already open: the flag is looked at when the answer comes, not when
  // the popup is built.
  CallFrontEndNative("SetChangesMade", {});
  EXPECT_TRUE(CallFrontEndNative("GetIsChangesMade", {})->toBool());
  Answer(0);
  info = TopPopup();
  ASSERT_NE(info, nullptr) << "play with changes asks to save";
  EXPECT_STREQ(info->GetDescription(), "$TRC_save_changes");
  EXPECT_EQ(Options(info), (std::vector<std::string>{"$frontend_overlay_02", "$frontend_overlay_03",
                                                     "$pause_attributes_35_cancel"}));
  // The chosen state is parked here while the question is open, so that either save answer can
  // still go on to it.
  EXPECT_EQ(UIFrontEndScreen::s_NextStateAfterSave, 16);
  Answer(2);
  info = TopPopup();
  ASSERT_NE(info, nullptr) << "cancel shows the game-loaded menu again";
  EXPECT_EQ(info->m_NumOfOptions, 6u);
  // Choosing play asks to save once more, and the next answer takes position 1, no save. That
  // clears the parked 16 and goes to it. The popup screen stayed open throughout, so it needs no
  // new load report.
  Answer(0);
  Answer(1);
  EXPECT_EQ(UIFrontEndScreen::s_NextStateAfterSave, 0) << "no save: straight on";
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 16);
}

TEST_F(FrontEndTest, TheGameFlowMenuForwardsAndMoviesReturnToIt) {
  OpenFrontEnd();
  Goto(18);
  SettlePopupScreen();
  UI::UIPopupInfo* info = TopPopup();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->m_NumOfOptions, 5u);
  // Entering state 18 marks the changes itself; the test never called SetChangesMade.
  EXPECT_NE(UIFrontEndScreen::s_Flags.mFlags & UIFrontEndScreen::kFlagChangesMade, 0u);
  Answer(4);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 14) << "training videos";
  EXPECT_EQ(UIFrontEndScreen::GetSingleton().m_MovieScreenReturnState, 18u);
  EXPECT_EQ(UIFrontEndScreen::GetSingleton().m_MovieScreenMovieType, 0u);
  // The return is already set as the next state while the movies are showing, so leaving them
  // needs no further choice.
  EXPECT_EQ(UIFrontEndScreen::GetNextState(), 18);
}

TEST_F(FrontEndTest, PlayGameInTheGameFlowMenuOpensTheTypewriterScreenWhichStaysUntilItsMovieHidesIt) {
  // Must be resident before state 12 is entered, since that state opens the typewriter from it.
  EXPECT_NE(Res().LoadMovie("type_writer"), nullptr);
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(18);
  SettlePopupScreen();
  Answer(0);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 12);
  Vyx::VyxScreen* child = frontEnd.GetChildScreen();
  ASSERT_NE(child, nullptr);
  EXPECT_STREQ(child->GetName(), "type_writer");
  auto* typewriter = dynamic_cast<UI::UITypewriterScreen*>(child);
  ASSERT_NE(typewriter, nullptr) << "the typewriter's own screen, not a plain sub-screen";
  UITick(2);
  // A child screen loads into a clip of the front end's own movie, so its report carries that path
  // and not a level of its own.
  Vyx::VyxScreen::OnLoadComplete("_level1.mc_submenu");
  UITick(4);
  EXPECT_TRUE(typewriter->IsVisible());
  EXPECT_EQ(typewriter->GetSequence().GetNumSteps(), 1u) << "its step waits while it is shown";
  Goto(12);
  EXPECT_EQ(frontEnd.GetChildScreen(), child) << "a typewriter already open is kept";
  typewriter->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(8);
  EXPECT_EQ(typewriter->GetSequence().GetNumSteps(), 0u);
  // Unlike the options screen, whose close leads to state 6, closing the typewriter leaves the
  // state alone.
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 12) << "the movie chooses what comes next";
}

TEST_F(FrontEndTest, AnAbortedMenuChangesNothing) {
  OpenFrontEnd();
  Goto(18);
  SettlePopupScreen();
  // Ends the popup without an answer, which is not the same as cancel: no choice is handled, so
  // both the current and the next state stay 18.
  UIPopupScreen::GetSingleton().AbortAll();
  UITick(4);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 18);
  EXPECT_EQ(UIFrontEndScreen::GetNextState(), 18);
}

TEST_F(FrontEndTest, LeavingTheOptionsReturnsToTheMainMenu) {
  EXPECT_NE(Res().LoadMovie("options"), nullptr);
  UIFrontEndScreen& frontEnd = OpenFrontEnd();
  Goto(20);
  Vyx::VyxScreen* options = frontEnd.GetChildScreen();
  ASSERT_NE(options, nullptr);
  EXPECT_STREQ(options->GetName(), "options");
  UITick(4);
  options->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(8);
  // Nobody requests a state here. The front end notices that its child has closed and goes back to
  // the main menu by itself.
  EXPECT_EQ(frontEnd.GetChildScreen(), nullptr);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6);
  EXPECT_TRUE(Called("playPopSound@_level0")) << "back from the options";
}

TEST_F(FrontEndTest, NativesAnswerTheMovie) {
  OpenFrontEnd();
  Vyx::VyxValue* pal = CallFrontEndNative("IsPalTvMode", {});
  EXPECT_TRUE(pal->isInteger()) << "an integer, not a boolean";
  EXPECT_EQ(pal->toInteger(), 0);
  // The native answers the opposite of the hook, so a console that is not North American reports
  // 1.
  gNorthAmerican = false;
  EXPECT_EQ(CallFrontEndNative("IsPalTvMode", {})->toInteger(), 1);
  EXPECT_TRUE(CallFrontEndNative("IsFrontEndOpened", {})->toBool());
  EXPECT_FALSE(CallFrontEndNative("IsPlasmaEnabled", {})->toBool());
  EXPECT_TRUE(CallFrontEndNative("EnablePlasma", {})->isUndefined());
  // Only stores the number. No sequence step is added, so state 12 is not entered.
  CallFrontEndNative("SetNextState", {Int(12)});
  EXPECT_EQ(CallFrontEndNative("GetNextState", {})->toInteger(), 12);
  CallFrontEndNative("SetMovieScreenMovieType", {Int(1)});
  EXPECT_EQ(CallFrontEndNative("GetMovieScreenMovieType", {})->toInteger(), 1);
  CallFrontEndNative("SetBonusMaterialCurrentMovie", {Int(3)});
  EXPECT_EQ(CallFrontEndNative("GetBonusMaterialCurrentMovie", {})->toInteger(), 3);
  EXPECT_FALSE(CallFrontEndNative("GetIsSavedGameLoaded", {})->toBool());
  EXPECT_EQ(CallFrontEndNative("GetNumOfLanguages", {})->toInteger(), 0);

  Vyx::VyxValue* reels = CallFrontEndNative("GetFilmCanisterBonusMaterial", {});
  EXPECT_EQ(Member(reels, "reelsCollected"), 0);
  EXPECT_EQ(Member(reels, "totalReels"), 0);
  // The thresholds rise by 10 up to 40 and by 15 from there to 100. They are present even when no
  // reel is collected.
  const int thresholds[] = {10, 20, 30, 40, 55, 70, 85, 100};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(Member(reels, ("t_" + std::to_string(i)).c_str()), thresholds[i]) << i;
  EXPECT_EQ(Member(CallFrontEndNative("GetMissionBonusMaterial", {}), "moviesUnlocked"), 0);
}

// Codes outside 1 to 6 fall back to English, except 0, which is Japanese. That covers 7 and 8 as
// well as the negative -1, so the lookup must check both ends.
TEST(FrontEndWristStrap, TheNoticeLanguageFollowsTheConsoleLanguage) {
  struct Case {
    int console;
    const char* code;
  };
  for (const Case c : {Case{0, "ja"}, Case{1, "en"}, Case{2, "ge"}, Case{3, "fr"}, Case{4, "sp"}, Case{5, "it"},
                       Case{6, "du"}, Case{7, "en"}, Case{8, "en"}, Case{-1, "en"}}) {
    EXPECT_STREQ(UIFrontEndScreen::WristStrapLanguage(c.console), c.code) << c.console;
  }
}

TEST_F(FrontEndTest, TheMessageHandlerEndsThePreludeAndCountsTextLoads) {
  // The test holds its own id and registers it under the message's name; the name is what ties it
  // to the handler's link.
  PXD::CEventId endPrelude;
  PXD::CEventHandler::RegisterMsg(endPrelude, "iMsgEndPrelude");
  UIFrontEndScreen::s_Flags.mFlags = UIFrontEndScreen::kFlagSavedGameLoaded | UIFrontEndScreen::kFlagChangesMade;
  PXD::SendMsg(endPrelude);
  // Compared for equality, not tested for one bit: ending the prelude must also clear the two
  // flags set above.
  EXPECT_EQ(UIFrontEndScreen::s_Flags.mFlags, UIFrontEndScreen::kFlagPreludeEnded);
  EXPECT_EQ(gMenuExits, 1);
  PXD::SendMsg(Locale::iMsgLocalizedTextLoadRequested);
  PXD::SendMsg(Locale::iMsgLocalizedTextLoadRequested);
  PXD::SendMsg(Locale::iMsgLocalizedTextLoadCompleted);
  // Two loads requested and one completed leave 1 pending. A plain yes-or-no mark would already
  // have forgotten the second load.
  EXPECT_EQ(events->m_iNumTextLoadsPending, 1);
  // The end-movie link is made once however often it is asked for, and goes with the message.
  UIFrontEndScreen::s_Flags.mFlags = UIFrontEndScreen::kFlagMoviePlaying;
  events->LinkEndMovieMsg();
  events->LinkEndMovieMsg();
  PXD::SendMsg(Framework::Modules::iMsgMovieEnded);
  // The message clears the playing flag and removes its own link. A link made twice would still be
  // there after one message.
  EXPECT_EQ(UIFrontEndScreen::s_Flags.mFlags, 0u);
  EXPECT_FALSE(events->IsLinked(Framework::Modules::iMsgMovieEnded));
}

// The challenge menu (main-menu option 5) over placed challenges whose
// localised texts the test sets: categories differing only in letter case
// share one page; back climbs a page and from the root leaves the menu; a
// pick makes the challenge the pending one and starts the named map.
class ChallengeMenuTest : public FrontEndTest {
 protected:
  // The manager is made after the base fixture is up and released before it goes down. Challenges
  // are placed later still, because they register with it.
  void SetUp() override {
    FrontEndTest::SetUp();
    manager = std::make_unique<Modules::ZidAvoChallengeManager>();
  }
  void TearDown() override {
    // A page left open is answered as aborted, which frees it.
    if (UIPopupScreen* popups = UIPopupScreen::GetSingletonPtr()) popups->AbortAll();
    // The challenges go before the manager, since destroying one takes it out of the manager's
    // list.
    placed.clear();
    manager.reset();
    FrontEndTest::TearDown();
  }
  // Puts a challenge with fixed texts into the manager. The fixture owns it through placed, and
  // the returned reference is dead once that entry is cleared or erased. The double dereference
  // goes through the owning pointer and then the placed wrapper.
  Modules::ZidAvoChallenge& Place(std::uint32_t id, const char* title, const char* category, const char* subcategory) {
    placed.push_back(std::make_unique<challengetest::PlacedChallenge>(id));
    Modules::ZidAvoChallenge& c = **placed.back();
    c.m_sTitleText.assign(title);
    c.m_sCategoryText.assign(category);
    c.m_sSubcategoryText.assign(subcategory);
    // The texts are the test's: the manager's localising is taken as done.
    manager->m_bLocalized = true;
    return c;
  }
  // The main menu open and the challenge menu's first page shown.
  UIFrontEndScreen& OpenMenu() {
    UIFrontEndScreen& frontEnd = OpenFrontEnd();
    // Names the map before the menu is used, because a pick launches whatever map was named last.
    frontEnd.SetMapName("city", "level*challenge");
    Goto(6);
    CallFrontEndNative("SetMainMenuOption", {Int(UIFrontEndScreen::kMainMenuChallenges)});
    SettlePopupScreen();
    return frontEnd;
  }
  // An open page without options gives an empty list, while no popup at all gives one marked
  // entry, so a test cannot mistake one for the other.
  std::vector<std::string> Page() const {
    const UI::UIPopupInfo* info = TopPopup();
    return info != nullptr ? Options(info) : std::vector<std::string>{"(no popup)"};
  }
  // The movie's cancel: the popup answers -1.
  void Back() { Answer(-1); }

  std::unique_ptr<Modules::ZidAvoChallengeManager> manager;
  // Declared after the manager, so even without TearDown the challenges would be destroyed first.
  std::vector<std::unique_ptr<challengetest::PlacedChallenge>> placed;
};

TEST_F(ChallengeMenuTest, PagesFollowTheCategoryTreeAndBackClimbsToTheMainMenu) {
  // The first two differ only in letter case, in both category and subcategory. The spelling
  // placed first is the one the pages show, and categories appear in the order they were first
  // placed.
  Place(1, "Corner run", "Street", "Runs");
  Place(2, "Kerb run", "STREET", "runs");
  Place(3, "Collector", "Score", "Timed");
  OpenMenu();
  EXPECT_EQ(Page(), (std::vector<std::string>{"Street", "Score"})) << "one category for both letter cases";
  EXPECT_TRUE(TopPopup()->HasFlag(UI::UIPopupInfo::kFlagAllowBackButton));
  Answer(0);
  EXPECT_EQ(Page(), (std::vector<std::string>{"Runs"}));
  Answer(0);
  EXPECT_EQ(Page(), (std::vector<std::string>{"Corner run", "Kerb run"}));
  Back();
  EXPECT_EQ(Page(), (std::vector<std::string>{"Runs"}));
  Back();
  EXPECT_EQ(Page(), (std::vector<std::string>{"Street", "Score"}));
  Back();
  EXPECT_EQ(UIPopupScreen::GetSingleton().GetNumOfPopups(), 0u) << "back from the root leaves the menu";
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6) << "the main menu";
  EXPECT_TRUE(manager->GetPendingChallengeID() == Common::guid128_t(Common::kClear));
  EXPECT_TRUE(launches.empty());
}

TEST_F(ChallengeMenuTest, APickMakesTheChallengePendingAndStartsTheNamedMap) {
  Place(1, "Corner run", "Street", "Runs");
  const Modules::ZidAvoChallenge& collector = Place(4, "Collector", "Score", "Timed");
  UIFrontEndScreen& frontEnd = OpenMenu();
  // Each answer goes one level deeper: position 1 is Score on the root page, then 0 is Timed, and
  // the third answer picks Collector.
  Answer(1);
  Answer(0);
  ASSERT_EQ(Page(), (std::vector<std::string>{"Collector"}));
  Answer(0);
  EXPECT_TRUE(manager->GetPendingChallengeID() == collector.m_instanceID);
  EXPECT_TRUE(Called("endMovie@_level1"));
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 16) << "the play-game start";
  EXPECT_FALSE(frontEnd.IsVisible());
  // The state is already 16, but the launch still waits for the closing screen's hide step.
  UITick(8);
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].folder, "city");
  EXPECT_EQ(launches[0].streams, "level*challenge");
}

TEST_F(ChallengeMenuTest, WithoutChallengesThePageIsEmptyAndAnyAnswerLeavesIt) {
  OpenMenu();
  // Answer 0 points at no option on an empty page and -1 is cancel; both must close the menu
  // without picking anything.
  for (int answer : {0, -1}) {
    SCOPED_TRACE(answer);
    EXPECT_EQ(Page(), std::vector<std::string>{});
    Answer(answer);
    EXPECT_EQ(UIPopupScreen::GetSingleton().GetNumOfPopups(), 0u);
    EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6);
    // Opens the menu again for the next answer. After the last round the page is left open, and
    // TearDown aborts it.
    CallFrontEndNative("SetMainMenuOption", {Int(UIFrontEndScreen::kMainMenuChallenges)});
    SettlePopupScreen();
  }
  EXPECT_TRUE(launches.empty());
}

// The road back from a level: the front end's entries went with its stream
// when the pick launched the map and are registered anew when it comes
// back; the reopened menu lists the new ones from its root and a second
// pick of the same challenge makes it pending and starts the game again.
TEST_F(ChallengeMenuTest, AfterALevelTheReopenedMenuListsTheEntriesAnewAndPicksAgain) {
  Place(4, "Collector", "Score", "Timed");
  UIFrontEndScreen& frontEnd = OpenMenu();
  Answer(0);
  Answer(0);
  Answer(0);
  UITick(8);
  ASSERT_EQ(launches.size(), 1u);
  // Plays the part of the level load that takes the front end's entries away. From here the
  // references from the first visit are gone, which is why the new one is kept in its own
  // variable.
  placed.clear();
  EXPECT_EQ(manager->GetNumChallenges(), 0u);
  EXPECT_FALSE(manager->m_bPopulatedCategories) << "the emptied tree is made again on the next visit";
  manager->ClearPendingChallenge();
  // A new object with the same id as before, so the second pick must find this entry and not rely
  // on anything remembered from the first.
  const Modules::ZidAvoChallenge& again = Place(4, "Collector", "Score", "Timed");

  UIFrontEndScreen::SetNextStateToPelvanLoadingScreen();
  UIScreenManager::GetSingleton().OpenFrontEnd();
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level1");
  UITick(3);
  ASSERT_TRUE(frontEnd.IsVisible());
  CallFrontEndNative("GoToNextState", {});
  Run(4);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 4) << "the title";
  Time::g_elapsedTimeMSec += UIFrontEndScreen::kTitleLockMs;
  frontEnd.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  // Covers the tick into state 26, its waiting ticks and the step to the main menu. The clock need
  // not move for these.
  UITick(6);
  ASSERT_EQ(UIFrontEndScreen::GetCurrentState(), 6) << "the main menu";
  CallFrontEndNative("SetMainMenuOption", {Int(UIFrontEndScreen::kMainMenuChallenges)});
  SettlePopupScreen();
  EXPECT_EQ(Page(), (std::vector<std::string>{"Score"}));
  Answer(0);
  EXPECT_EQ(Page(), (std::vector<std::string>{"Timed"}));
  Answer(0);
  ASSERT_EQ(Page(), (std::vector<std::string>{"Collector"}));
  Answer(0);
  EXPECT_TRUE(manager->GetPendingChallengeID() == again.m_instanceID);
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 16) << "the play-game start";
}

// A challenge whose stream went while its page was open: the pick finds
// nothing, nothing becomes pending and the menu starts again at the root.
TEST_F(ChallengeMenuTest, AChallengeGoneUnderItsOpenPageIsNotPicked) {
  Place(1, "Corner run", "Street", "Runs");
  Place(3, "Collector", "Score", "Timed");
  OpenMenu();
  Answer(0);
  Answer(0);
  ASSERT_EQ(Page(), (std::vector<std::string>{"Corner run"}));
  // Removes Corner run, the first one placed, while the page listing it is still open. The popup
  // keeps showing its text, so the next answer picks an entry that no longer exists.
  placed.erase(placed.begin());
  Answer(0);
  EXPECT_TRUE(manager->GetPendingChallengeID() == Common::guid128_t(Common::kClear));
  // The tree was rebuilt from what remains, so Street is gone along with its only challenge.
  EXPECT_EQ(Page(), (std::vector<std::string>{"Score"}));
  EXPECT_EQ(UIFrontEndScreen::GetCurrentState(), 6);
  EXPECT_TRUE(launches.empty());
}

}  // namespace
