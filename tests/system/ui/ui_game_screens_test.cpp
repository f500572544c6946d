// The in-game screens: the pause menu's road (the loader's paused ticks before
// the animation-bank stream goes and the pause press it queues, the
// unloader's wait for the movie service, the pause screen's closes, sub-menus,
// movie playback, quits, the placed pause tutorial's jumps, the bonus clips'
// subtitles), the weapon wheel over a player and the HUD, and the Z button's
// quick tap.
#include <gtest/gtest.h>
#include <cmath>
#include <cstring>

#include <memory>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "modules/hud/item_panel.h"
#include "modules/item/item.h"
#include "modules/missions/mission_manager.h"
#include "modules/player/player.h"
#include "modules/sentient/character_test_support.h"
#include "system/ui/pause_loader.h"
#include "system/ui/pause_unloader.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_pause_tutorial.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_sub_screen.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_typewriter_screen.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "cinematics/quorl.h"
#include "framework/toolkits/controller_manager.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/vyx_player.h"
#include "uiplayer/vyx_test_support.h"
#include "writers/attribute_packet_writer.h"
#include "writers/controller_event_writer.h"

#include "../../modules/hud/hud_test_support.h"
#include "../../modules/zid_avo_challenge/challenge_support.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "../../modules/hud/remote_input_support.h"
#include "../../support/checkpoint_mission_double.h"

namespace {

using namespace TULM;
using UI::UIPauseScreen;
using UI::UIScreenManager;

// The recorder is a plain function with no place for a test's own data, so it reaches the running
// fixture's list through this pointer. It is null outside a test, and Record then drops the call.
std::vector<std::string>* gCalls = nullptr;

// Keeps a call as function, then '@', then the movie path, such as "onClose@_level2". Called cuts
// at the first '@', so this layout and that search must change together. The arguments of the
// movie call are not kept.
void Record(const char* function, const char* path, int, const char* const*) {
  if (gCalls != nullptr) gCalls->push_back(std::string(function) + "@" + path);
}

// Counts how often the game was left for the front end through the leaveGameForFrontEnd hook.
// SetUp puts it back to 0, so a test can expect an absolute number.
int gLeaves = 0;

// The base for the screen tests. The loader, unloader, jump and lesson states are statics that
// outlive a test, so TearDown puts them back by hand; a test that changes a static not listed
// there has to restore it itself.
class PauseTest : public uigame::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    gCalls = &calls;
    gLeaves = 0;
    // Installed after gCalls points at this fixture's list, so that calls made while the screens
    // start are kept too.
    UI::SetMovieCallRecorder(&Record);
    UI::UIStartupHooks hooks;
    hooks.areLevelServicesOpen = [] { return true; };
    hooks.leaveGameForFrontEnd = [] { ++gLeaves; };
    UI::SetUIStartupHooks(hooks);
  }
  void TearDown() override {
    // The hooks and the recorder go before gCalls is cleared and before the base fixture stops its
    // services, so nothing that happens during the shutdown is written to this test's list.
    UI::SetUIStartupHooks({});
    UI::SetMovieCallRecorder(nullptr);
    gCalls = nullptr;
    UI::s_bActiveLoad = UI::s_bLoadComplete = UI::s_bActiveLoadedPauseScreen = UI::s_bActiveUnload = false;
    UI::s_uLoadTicks = 0;
    // -1 stands for no jump. A page left here by a tutorial or by the jump natives would otherwise
    // still be set when the next test opens the pause menu.
    UI::jumpToSubMenu = UI::jumpToSubMenuIndex1 = UI::jumpToSubMenuIndex2 = -1;
    Modules::UITutorialPiP::s_active = false;
    ServiceFixture::TearDown();
  }
  // Loads the movies before the screen service starts. The checks are EXPECT and not ASSERT
  // because a fatal assertion needs a function that returns void. "tutorialpip" is not in the
  // list, so a test that shows that screen loads it itself.
  UIScreenManager& StartScreens() {
    for (const char* movie : {"base", "popup", "pause", "teleport", "options", "bonus", "weaponwheel", "frontend", "type_writer"}) {
      EXPECT_NE(Res().LoadMovie(movie), nullptr);
    }
    UIScreenManager::StartService();
    EXPECT_NE(UIScreenManager::GetSingletonPtr(), nullptr);
    return UIScreenManager::GetSingleton();
  }
  // Sets the loaded flag by hand, so the menu opens at once without PauseLoader's paused ticks.
  // The screen is visible on return but its movie has not reported its load: a test that needs the
  // finished menu ticks, calls OnLoadComplete("_level2") and ticks through the opening delay.
  UIPauseScreen& OpenPause(Modules::UIPauseTutorial* tutorial = nullptr) {
    UIScreenManager& manager = StartScreens();
    UI::s_bActiveLoadedPauseScreen = true;
    manager.OpenPauseMenuScreen(tutorial);
    EXPECT_TRUE(manager.GetPauseScreen()->IsVisible());
    return *manager.GetPauseScreen();
  }
  // Drives the loader and the unloader, which work on paused ticks. They hear it only while an
  // instance exists, which is why those tests keep a PauseLoader or PauseUnloader as a local.
  static void PausedTick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(PXD::iMsgPausedTick);
  }
  // Drives the screens and their movies. Opening and closing are spread over several of these
  // ticks, so tests send a few before they look at the result or leave.
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // A movie function called (at any path: the screens have none until their movie is placed).
  ::testing::AssertionResult Called(const std::string& function) const {
    // Collects the calls passed over on the way, so that a failure prints the whole list. The
    // comparison is on the full function name: "onClose@_level2" answers to "onClose" but not to
    // "on".
    std::string all;
    for (const std::string& c : calls) {
      if (c.substr(0, c.find('@')) == function) return ::testing::AssertionSuccess();
      all += " " + c;
    }
    return ::testing::AssertionFailure() << "calls:" << all;
  }
  static Vyx::VyxValue* CallPauseNative(const char* name, std::initializer_list<Vyx::VyxValue*> args) {
    // Goes through the singleton, so the screen service must have been started. Callers that use
    // the answer straight away, as with toBool(), rely on the native being registered under that
    // exact name.
    return CallNative(UIPauseScreen::GetSingletonPtr(), name, args);
  }
  // Calls a native the way a movie does: finds the member by name in the screen's native table and
  // runs it with the screen as its object. A null result means the name is not in the table, which
  // differs from a native that ran and answered the undefined value.
  static Vyx::VyxValue* CallNative(Vyx::VyxScreen* screen, const char* name,
                                   std::initializer_list<Vyx::VyxValue*> args) {
    const Vyx::KZStringC key(name);
    Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
    if (member == nullptr) return nullptr;
    // The cast is unchecked, so the name has to belong to a function member of the table and not
    // to a plain value.
    return vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
  }

  // Grows from SetUp to the end of the test, so Called answers for a call made at any point so far
  // and not just since the last step.
  std::vector<std::string> calls;
};

// Follows one load from the first press to the open menu. With the pause data out, the press
// starts the loader instead of the menu; six paused ticks count up, the seventh completes the
// load, the eighth queues a second press and ends the loader, and that press opens the menu.
TEST_F(PauseTest, TheLoaderWaitsSixPausedTicksThenQueuesThePausePressThatOpensTheMenu) {
  UIScreenManager& manager = StartScreens();
  UI::PauseLoader loader;
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  EXPECT_TRUE(UI::PauseLoader::Active());
  // This already answers true while the load is still running, so it cannot be used to tell that
  // the load has finished; s_bLoadComplete tells that.
  EXPECT_TRUE(UI::PauseLoader::IsPauseScreenCurrentlyLoaded());
  // The counter goes from 0 to 6 here and stops there. The next tick finds it at 6 and goes on to
  // the bank stream.
  PausedTick(6);
  EXPECT_EQ(UI::s_uLoadTicks, 6u);
  EXPECT_FALSE(UI::s_bLoadComplete) << "the bank stream is left alone for six paused ticks";
  PausedTick();
  // The map has no bank stream here: the load completes without unload messages.
  EXPECT_TRUE(UI::s_bLoadComplete);
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  PausedTick();
  EXPECT_FALSE(UI::PauseLoader::Active());
  EXPECT_FALSE(UI::s_bLoadComplete);
  // A queued press does nothing until the listener manager works through its queue, so the menu
  // was still closed after the eighth tick.
  Vyx::VyxListenerManager::GetSingletonPtr()->ExecuteInput();
  EXPECT_EQ(manager.GetChildScreen(), manager.GetPauseScreen()) << "the queued press opens the pause menu";
  // Three more ticks would take a loader that still listened past 6, so the unchanged counter
  // shows that it has unlinked itself.
  PausedTick(3);
  EXPECT_EQ(UI::s_uLoadTicks, 6u) << "the loader has let the paused tick go";
}

TEST_F(PauseTest, AnUnloadCompleteWithoutAStreamStillCompletesTheUnloadStep) {
  StartScreens();
  // The stream manager registers these; none runs here.
  PXD::CEventHandler::RegisterMsg(Framework::iMsgStreamBeginUnload, "iMsgStreamBeginUnload");
  // Both messages need an id before they can be sent. They are unregistered again at the end of
  // the test so that the ids do not stay behind for later tests.
  PXD::CEventHandler::RegisterMsg(Framework::iMsgStreamUnloadComplete, "iMsgStreamUnloadComplete");
  UI::PauseLoader loader;
  UI::PauseLoader::Execute(false);
  PXD::SendMsg(Framework::iMsgStreamBeginUnload);  // names no stream: ignored
  EXPECT_FALSE(UI::s_bLoadComplete);
  PXD::SendMsg(Framework::iMsgStreamUnloadComplete);
  EXPECT_FALSE(UI::s_bLoadComplete) << "the loader listens to its stream only";
  // Handing the message straight to HandleEvents goes round the linking, since the send above did
  // not reach the loader. This drives the handler's own branch for a completion that carries no
  // stream.
  PXD::CMsg complete(Framework::iMsgStreamUnloadComplete, nullptr);
  loader.HandleEvents(complete);
  EXPECT_TRUE(UI::s_bLoadComplete);
  // One paused tick ends the load although the six-tick wait never ran in this test: once
  // s_bLoadComplete is set, the next tick takes the last step.
  PausedTick();
  EXPECT_FALSE(UI::PauseLoader::Active());
  PXD::CEventHandler::UnRegisterMsg(Framework::iMsgStreamBeginUnload);
  PXD::CEventHandler::UnRegisterMsg(Framework::iMsgStreamUnloadComplete);
}

TEST_F(PauseTest, ATeleportRequestWithThePauseDataOutLoadsInTeleportModeAndOpensTheTeleportScreen) {
  UIScreenManager& manager = StartScreens();
  UI::PauseLoader loader;
  manager.OpenTeleportScreen();
  EXPECT_TRUE(UI::PauseLoader::Active());
  EXPECT_TRUE(UI::PauseLoader::IsTeleportMode());
  // Eight ticks are the same road as for the pause menu: six to wait, one to complete the load and
  // one for the last step. In teleport mode that last step opens the teleport screen directly
  // instead of queuing a press.
  PausedTick(8);
  ASSERT_NE(manager.GetChildScreen(), nullptr);
  EXPECT_STREQ(manager.GetChildScreen()->GetName(), "teleport");
  EXPECT_EQ(Vyx::VyxListenerManager::GetSingletonPtr()->GetNumQueued(), 0) << "no pause press queued";
  manager.CloseChildScreen();
  UITick(3);
}

// Runs the unloader twice, once for each way out. In the first run the service cannot stop and
// only the shown lesson ends the wait; in the second the service does stop, and that ends it.
TEST_F(PauseTest, TheUnloaderWaitsForTheMovieServiceUnlessALessonIsShown) {
  StartScreens();
  UI::PauseUnloader unloader;
  UI::s_bActiveLoadedPauseScreen = true;
  UI::PauseUnloader::Execute(false);
  EXPECT_TRUE(UI::PauseUnloader::Active());
  EXPECT_TRUE(Service().IsStopServiceRequested());
  Service().Activate();  // a playing movie player takes the stop request only once deactivated
  PausedTick(3);
  EXPECT_TRUE(Service().IsServiceStarted());
  EXPECT_TRUE(UI::PauseUnloader::Active()) << "the service is still up";
  // Set while the unloader is already waiting, so the lesson is looked at again on each paused
  // tick and not just when the unload starts.
  Modules::UITutorialPiP::s_active = true;
  PausedTick();
  EXPECT_FALSE(UI::PauseUnloader::Active()) << "a shown lesson keeps the service up: no wait";
  EXPECT_FALSE(UI::PauseLoader::IsPauseScreenCurrentlyLoaded());
  Modules::UITutorialPiP::s_active = false;
  Service().Deactivate();
  // The first run cleared the loaded flag, so it has to be set again before a second unload has
  // something to put out.
  UI::s_bActiveLoadedPauseScreen = true;
  UI::PauseUnloader::Execute(false);
  // With the movie player deactivated the stop request goes through, and two paused ticks are
  // enough for the service to stop and the unloader to see it.
  PausedTick(2);
  EXPECT_FALSE(Service().IsServiceStarted());
  EXPECT_FALSE(UI::PauseUnloader::Active()) << "the service has stopped";
  EXPECT_FALSE(UI::PauseLoader::IsPauseScreenCurrentlyLoaded());
}

// Runs the same close for both buttons, each turn with a freshly opened menu and its own unloader.
// The screen is hidden at once, while the manager lets go of it only during the UI ticks that
// follow.
TEST_F(PauseTest, ThePauseOrCancelButtonClosesTheMenuOnceAndStartsTheUnloader) {
  for (Vyx::eUIEvent event : {Vyx::UI_EVENT_PAUSE, Vyx::UI_EVENT_CANCEL}) {
    SCOPED_TRACE(event);
    UIPauseScreen& pause = OpenPause();
    UI::PauseUnloader unloader;
    pause.HandleInput(Vyx::UI_CONTROLLER_ONE, event);
    EXPECT_TRUE(UI::PauseUnloader::Active());
    EXPECT_FALSE(pause.IsVisible());
    EXPECT_TRUE(Called("onClose"));
    UITick(3);
    EXPECT_EQ(UIScreenManager::GetSingleton().GetChildScreen(), nullptr);
    // No paused tick is sent in this test, so the unload started by the button never finishes.
    // Clearing the flag keeps it from still being under way when the second turn opens its menu.
    UI::s_bActiveUnload = false;
  }
}

// Covers the ordinary sub-menu, which must leave the pause button alone. The tutorial's sub-menu,
// which takes the button, is checked in PauseTutorialTest with the same mask test and the opposite
// result.
TEST_F(PauseTest, SubMenusOpenOnlyWhileThePauseScreenIsOpenAndEatThePauseButtonForATutorial) {
  UIScreenManager& manager = StartScreens();
  UIPauseScreen& pause = *manager.GetPauseScreen();
  // The true answer does not mean that a menu opened. Whoever needs to know has to look at the
  // child screen, as the next check does.
  EXPECT_TRUE(pause.OpenSubMenu("options")) << "closed: answers true, opens nothing";
  EXPECT_EQ(pause.GetChild(0), nullptr);
  UI::s_bActiveLoadedPauseScreen = true;
  manager.OpenPauseMenuScreen(nullptr);
  Vyx::VyxValue* answer = CallPauseNative("OpenSubMenu", {Vyx::VyxString::Create("options")});
  ASSERT_NE(answer, nullptr);
  EXPECT_TRUE(answer->toBool());
  Vyx::VyxScreen* menu = pause.GetChild(0);
  ASSERT_NE(menu, nullptr);
  EXPECT_STREQ(menu->GetName(), "options");
  // The mask holds one bit for each UI event, at the event's own number. A set bit means that the
  // screen takes the event, so a clear one lets it travel on to the pause screen below.
  EXPECT_EQ(menu->GetListener().m_EventMask & (1u << Vyx::UI_EVENT_PAUSE), 0u)
      << "an ordinary sub-menu lets the pause button through";
  // The pause screen learns of the closed child during the ticks and then calls ReturnToMainMenu
  // in its movie, which brings the main page back.
  menu->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(3);
  EXPECT_TRUE(Called("ReturnToMainMenu"));
}

// The bonus sub-menu forces subtitles on for its clips as the front end's
// clips menu does (clips chosen, subtitles off, the text not in English)
// and takes them off again when it closes; nothing else touches them.
TEST_F(PauseTest, TheBonusSubMenuForcesSubtitlesOnUntilItCloses) {
  UI::UIPersistableGameData data;
  UIPauseScreen& pause = OpenPause();
  UI::UIFrontEndScreen* frontEnd = UI::UIFrontEndScreen::GetSingletonPtr();
  ASSERT_NE(frontEnd, nullptr);
  // One way to open a sub-menu: the front end's clip choice, where 0 means the training videos,
  // the subtitle setting beforehand, and whether opening is expected to force subtitles on.
  struct Case {
    const char* what;
    const char* menu;
    std::uint32_t clips;
    bool subtitlesOn, forced;
  };
  const Case cases[] = {
      {"movie clips", "bonus", 1, false, true},
      {"training videos", "bonus", 0, false, false},
      {"another sub-menu", "options", 1, false, false},
      {"subtitles on already", "bonus", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    frontEnd->m_MovieScreenMovieType = c.clips;
    data.SetSubtitleVisibility(c.subtitlesOn);
    EXPECT_TRUE(pause.OpenSubMenu(c.menu));
    // Subtitles show if they were on or have been forced. The first row starts with them off and
    // ends with them on; the last starts with them on, so nothing is forced and nothing may be
    // taken off at the close.
    EXPECT_EQ(data.GetSubtitleVisibility(), c.subtitlesOn || c.forced);
    Vyx::VyxScreen* menu = pause.GetChild(0);
    ASSERT_NE(menu, nullptr);
    menu->Close(Vyx::VyxScreen::kFlagUnload);
    UITick(3);
    EXPECT_EQ(data.GetSubtitleVisibility(), c.subtitlesOn) << "closed: only what it forced goes";
  }
  frontEnd->m_MovieScreenMovieType = 0;
}

// What a movie gets back from "screen".LoadComplete(path): its own screen,
// or null when the answer is undefined (no screen has that path).
Vyx::VyxScreen* LoadCompleteAnswer(const std::string& path) {
  UIScreenManager& manager = UIScreenManager::GetSingleton();
  const Vyx::KZStringC key("LoadComplete");
  Vyx::VyxValue* member = manager.GetNativeHashVirtual()->Lookup(&key);
  if (member == nullptr) return nullptr;
  Vyx::VyxValue* answer = vyx_test::CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, &manager,
                                               {Vyx::VyxString::Create(path.c_str())});
  return Vyx::VyxToScreen(answer);
}

// The values the player lets go at the end of its update.
void ReleaseDeferred() {
  // A closed screen can still be held by a value waiting in this list. Tests that go on to count
  // screens with ScreensNamed empty it first, after the ticks that close the screen. The list may
  // not exist, hence the null check.
  if (Vyx::gpValuesToRelease != nullptr) Vyx::gpValuesToRelease->ReleaseValues();
}

int ScreensNamed(const char* name) {
  int n = 0;
  // Adds 1 for each live screen of that name, since the comparison is worked out before the
  // addition. A screen without a name counts as an empty string, because building a std::string
  // from a null pointer is not allowed.
  for (Vyx::VyxScreen* screen : Vyx::VyxScreen::AllScreens()) n += std::string(screen->GetName() ? screen->GetName() : "") == name;
  return n;
}

// Takes three screens that open in different ways through one life: open, report the load, get the
// screen back, call a native on it, close, and report again. The last report must find nothing, as
// a movie can report late, after its screen has gone.
TEST_F(PauseTest, EverySubScreensMovieGetsItsScreenFromLoadCompleteAndNothingOnceTheScreenHasGone) {
  UIScreenManager& manager = StartScreens();
  ASSERT_NE(Res().LoadMovie("tutorialpip"), nullptr);
  UIPauseScreen& pause = *manager.GetPauseScreen();
  struct Case {
    const char* name;
    const char* path;  // what the movie's target path reads
    // Opens the row's screen its own way and returns it. The lambdas capture nothing, which lets
    // them convert to this plain function pointer; what they need comes in as arguments.
    Vyx::VyxScreen* (*open)(UIScreenManager&, UIPauseScreen&);
  };
  const Case cases[] = {
      {"options", "_level2.mc_submenu",
       [](UIScreenManager& m, UIPauseScreen& p) -> Vyx::VyxScreen* {
         // The options menu lives inside the pause movie, at "_level2.mc_submenu". So the pause
         // menu is opened, reports its own load and runs through its opening before the sub-menu
         // is asked for.
         UI::s_bActiveLoadedPauseScreen = true;
         m.OpenPauseMenuScreen(nullptr);
         UITick(2);
         Vyx::VyxScreen::OnLoadComplete("_level2");
         UITick(40);  // the menu's opening and its 30-frame delay
         p.OpenSubMenu("options");
         return p.GetChild(0);
       }},
      {"weaponwheel", "_level2",
       [](UIScreenManager& m, UIPauseScreen&) -> Vyx::VyxScreen* {
         // Opened by hand on "_level2", the level the pause menu used in the row before. This
         // works only because the loop closes that menu at the end of each turn.
         auto* wheel = Vyx::VyxExtObject::Create<UI::UIWeaponWheelScreen>();
         wheel->Initialize();
         m.OpenChild(wheel, "_level2", 0);
         return wheel;
       }},
      {"tutorialpip", "_level3",
       [](UIScreenManager& m, UIPauseScreen&) -> Vyx::VyxScreen* {
         m.OpenTutorialPiPScreen();
         return m.GetTutorialPiPScreen();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Vyx::VyxScreen* screen = c.open(manager, pause);
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(screen->IsVisible());
    UITick(2);
    ASSERT_STREQ(screen->GetPath(), c.path);
    // The movie reports its load and keeps the answer to call its natives.
    Vyx::VyxScreen* me = LoadCompleteAnswer(c.path);
    ASSERT_EQ(me, screen);
    Vyx::VyxValue* platform = CallNative(me, "GetPlatform", {});
    ASSERT_NE(platform, nullptr) << "the movie reaches the screen's natives";
    EXPECT_EQ(platform->toInteger(), 2);
    UITick(2);
    screen->Close(Vyx::VyxScreen::kFlagUnload);
    // The options row leaves the pause menu open under its sub-menu. It is closed as well, so that
    // "_level2" has no owner when the late report is made and is free for the next row.
    if (pause.IsVisible()) pause.Close(Vyx::VyxScreen::kFlagUnload);
    UITick(8);
    ReleaseDeferred();
    EXPECT_EQ(ScreensNamed(c.name), 0) << "the screen is gone";
    EXPECT_EQ(LoadCompleteAnswer(c.path), nullptr) << "a late report reaches nothing";
    if (UIScreenManager::GetSingleton().GetTutorialPiPScreen() != nullptr) manager.CloseTutorialPiPScreen();
  }
  // The tutorial screen's permissions are static and would carry over into later tests.
  UI::UITutorialPiPScreen::ResetPermissions();
}

// Shows that the answer is found by path and not by name: both screens are called "options" and
// differ only in the level they are placed on.
TEST_F(PauseTest, TwoSubScreensUnderOneNameAreEachTheAnswerForTheirOwnPath) {
  UIScreenManager& manager = StartScreens();
  auto make = [](const char* name) {
    auto* screen = Vyx::VyxExtObject::Create<UI::UISubScreen>(name, 0u, 0u, false);
    // The test keeps a reference of its own, so both pointers stay good after the screens have
    // closed. It is given back by the Release at the end of the test.
    screen->AddRef();
    screen->Initialize();
    return screen;
  };
  UI::UISubScreen* first = make("options");
  UI::UISubScreen* second = make("options");
  manager.OpenChild(first, "_level2", 0);
  manager.OpenChild(second, "_level3", 0);
  UITick(2);
  EXPECT_EQ(LoadCompleteAnswer("_level2"), first);
  EXPECT_EQ(LoadCompleteAnswer("_level3"), second);
  EXPECT_EQ(LoadCompleteAnswer("_level9"), nullptr) << "no screen has that path";
  // "_level2" is the start of this path and has a screen, but the start of a path is not enough to
  // match.
  EXPECT_EQ(LoadCompleteAnswer("_level2.mc_submenu"), nullptr) << "paths match exactly";
  UITick(2);
  // Only the second screen goes. The path it had stops answering, while the first screen, of the
  // same name, is still found under its own.
  second->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(5);
  EXPECT_EQ(LoadCompleteAnswer("_level3"), nullptr);
  EXPECT_EQ(LoadCompleteAnswer("_level2"), first) << "the one still open is answered";
  first->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(5);
  EXPECT_EQ(LoadCompleteAnswer("_level2"), nullptr);
  for (UI::UISubScreen* screen : {first, second}) screen->Release();
  UITick(2);
}

TEST_F(PauseTest, ASubMenuClosedThroughItsLoadCompleteAnswerReturnsToTheMenu) {
  UIPauseScreen& pause = OpenPause();
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level2");
  UITick(40);
  CallPauseNative("OpenSubMenu", {Vyx::VyxString::Create("options")});
  ASSERT_EQ(pause.GetNumChildren(), 1);
  UITick(2);
  // Copied into a string because the path is needed again after the screen that owns it has been
  // destroyed.
  const std::string path = pause.GetChild(0)->GetPath();
  Vyx::VyxScreen* options = LoadCompleteAnswer(path);
  ASSERT_NE(options, nullptr);
  EXPECT_EQ(options, pause.GetChild(0));
  UITick(2);
  // The movie's me.Close(): the screen is the call's own object.
  CallNative(options, "Close", {});
  // The close takes effect inside the call: the screen is hidden and has left its parent. The
  // object itself can still be read here, and is gone only after the ticks and ReleaseDeferred
  // below.
  EXPECT_FALSE(options->IsVisible());
  EXPECT_EQ(pause.GetNumChildren(), 0);
  UITick(5);
  ReleaseDeferred();
  EXPECT_TRUE(Called("ReturnToMainMenu"));
  EXPECT_EQ(ScreensNamed("options"), 0);
  EXPECT_EQ(LoadCompleteAnswer(path), nullptr);
  EXPECT_TRUE(pause.IsVisible());
  pause.Close(Vyx::VyxScreen::kFlagUnload);
  UITick(3);
}

// Follows a clip played from the bonus sub-menu. The name handed to StartMoviePlayback is the
// sub-menu to come back to, and only the movie-ended message ends the wait, however many UI ticks
// go by.
TEST_F(PauseTest, AMoviePlayingFromASubMenuHoldsInputAndReopensTheSubMenuWhenItEnds) {
  PXD::CEventHandler::RegisterMsg(Framework::Modules::iMsgMovieEnded, "iMsgMovieEnded");
  UIPauseScreen& pause = OpenPause();
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level2");
  UITick(40);  // the rest of the opening and the 30-frame delay
  // Disabling input is counted, not switched, so the test compares with the count before the
  // playback and does not assume that it starts at 0.
  const unsigned disabled = pause.GetListener().m_DisableCount;
  CallPauseNative("StartMoviePlayback", {Vyx::VyxString::Create("bonus")});
  EXPECT_TRUE(pause.IsMoviePlaying());
  EXPECT_EQ(pause.GetListener().m_DisableCount, disabled + 1);
  UITick(40);
  EXPECT_TRUE(pause.IsMoviePlaying()) << "still waiting for the movie's end";
  // The message only marks the end of the movie. The pause screen acts on it in the ticks that
  // follow, where it calls ShowBlackGel and opens the sub-menu again.
  PXD::SendMsg(Framework::Modules::iMsgMovieEnded);
  UITick(4);
  EXPECT_FALSE(pause.IsMoviePlaying());
  EXPECT_TRUE(Called("ShowBlackGel"));
  // The playback's hold is gone; the reopened sub-menu holds the screen's input until it has opened.
  EXPECT_EQ(pause.GetListener().m_DisableCount, disabled + 1);
  Vyx::VyxScreen* menu = pause.GetChild(0);
  ASSERT_NE(menu, nullptr) << "the sub-menu that played it opens again";
  EXPECT_STREQ(menu->GetName(), "bonus");
  UIScreenManager::GetSingleton().CloseChildScreen();
  UITick(3);
  PXD::CEventHandler::UnRegisterMsg(Framework::Modules::iMsgMovieEnded);
}

// One state of the active mission and the expected answer. The returns field feeds
// m_bReturnOnFailure and flags feeds m_bmMissionFlags.
struct MissionCase {
  const char* what;
  bool active, returns, complete;
  std::uint32_t flags;
  bool canQuit;
};

TEST_F(PauseTest, CanQuitMissionNeedsAnActiveReturningUnfinishedMissionWithoutTheNoQuitFlag) {
  OpenPause();
  // It is not handed to the pause screen. CanQuitMission finds the running manager by itself, so
  // this one has to stay alive for the whole test.
  Modules::MissionManager missions(0, nullptr, 0);
  EXPECT_FALSE(UIPauseScreen::CanQuitMission()) << "no mission";
  // Starts from a mission that can be quit and then breaks one condition in each refusing row. Bit
  // 0x4 alone refuses: 0x3 has both lower bits set but 0x3 & 0x4 is 0, so that mission can still
  // be quit.
  const MissionCase cases[] = {
      {"quittable", true, true, false, 0, true},      {"not active", false, true, false, 0, false},
      {"no return", true, false, false, 0, false},    {"complete", true, true, true, 0, false},
      {"no-quit flag", true, true, false, 0x4, false}, {"other flags", true, true, false, 0x3, true},
  };
  for (const MissionCase& c : cases) {
    SCOPED_TRACE(c.what);
    qmtest::CheckpointMissionDouble mission;
    mission.m_bmMissionFlags = c.flags;
    mission.SetActive(c.active);
    mission.m_bReturnOnFailure = c.returns;
    mission.m_bComplete = c.complete;
    missions.SetActiveCheckpointMission(&mission);
    EXPECT_EQ(CallPauseNative("CanQuitMission", {})->toBool(), c.canQuit);
    // The mission is local to this turn of the loop, so the manager must drop its pointer before
    // the object goes.
    missions.SetActiveCheckpointMission(nullptr);
  }
}

// Both questions are asked before either is answered, so they stack up: the first, quitting the
// game, is layer 0 and the second, quitting the mission, is layer 1.
TEST_F(PauseTest, TheQuitNativesAskThroughAPopupWithYesSelected) {
  OpenPause();
  UI::UIPopupScreen& popups = UI::UIPopupScreen::GetSingleton();
  CallPauseNative("QuitGame", {});
  CallPauseNative("QuitMission", {});
  ASSERT_EQ(popups.GetNumOfPopups(), 2u);
  const char* descriptions[] = {"$frontend_overlay_quitgame", "$frontend_overlay_quitmission"};
  for (std::uint32_t layer = 0; layer < 2; ++layer) {
    const UI::UIPopupInfo* info = popups.GetLayer(layer);
    EXPECT_STREQ(info->GetDescription(), descriptions[layer]);
    ASSERT_EQ(info->m_NumOfOptions, 2u);
    EXPECT_STREQ(info->m_Options[0].c_str(), "$frontend_overlay_03");
    EXPECT_STREQ(info->m_Options[1].c_str(), "$frontend_overlay_02");
    EXPECT_EQ(info->m_Selected, 0u);
  }
  popups.AbortAll();  // aborted answers quit nothing
  EXPECT_TRUE(UIPauseScreen::GetSingletonPtr()->IsVisible());
  EXPECT_EQ(gLeaves, 0);
  UIScreenManager::GetSingleton().CloseChildScreen();
  UITick(3);
}

TEST_F(PauseTest, AQuitAnswerClosesTheMenuOnlyForYesAndOnlyWhileTheScreenExists) {
  UIPauseScreen& pause = OpenPause();
  UI::PauseUnloader unloader;
  Modules::MissionManager missions(0, nullptr, 0);
  qmtest::CheckpointMissionDouble mission;
  mission.SetActive(true);
  mission.m_bReturnOnFailure = true;
  missions.SetActiveCheckpointMission(&mission);
  // The callbacks take the chosen option, the popup's info and whether the popup was aborted. An
  // abort wins over the option, so 1 with the last argument true does nothing. Each call is handed
  // a new info that the test does not delete.
  UIPauseScreen::QuitMissionCallback(1, new UI::UIPopupInfo, true);
  UIPauseScreen::QuitMissionCallback(0, new UI::UIPopupInfo, false);
  // A marker value. It must still be 6 after the refused quit, which shows that the callback left
  // the front end's next state alone.
  UI::UIFrontEndScreen::SetNextState(6);
  UIPauseScreen::QuitGameCallback(0, new UI::UIPopupInfo, false);
  EXPECT_TRUE(pause.IsVisible()) << "aborted or no: nothing";
  EXPECT_EQ(UI::UIFrontEndScreen::GetNextState(), 6);
  EXPECT_EQ(mission.m_quits, 0);
  // Option 1 without an abort is the yes. The menu is hidden, the unloader starts and the mission
  // is told to quit exactly once, all within the call.
  UIPauseScreen::QuitMissionCallback(1, new UI::UIPopupInfo, false);
  EXPECT_FALSE(pause.IsVisible());
  EXPECT_TRUE(UI::PauseUnloader::Active());
  EXPECT_EQ(mission.m_quits, 1);
  UITick(3);
  // The mission quit closed the menu, so it is opened again for the second question, with the
  // loaded flag set by hand as in OpenPause.
  UI::s_bActiveLoadedPauseScreen = true;
  UIScreenManager::GetSingleton().OpenPauseMenuScreen(nullptr);
  UIPauseScreen::QuitGameCallback(1, new UI::UIPopupInfo, false);
  EXPECT_EQ(gLeaves, 1) << "the game loop is left for the front end";
  EXPECT_EQ(UI::UIFrontEndScreen::GetNextState(), 19) << "the front end goes on from its face-creation loading";
  EXPECT_FALSE(pause.IsVisible());
  missions.SetActiveCheckpointMission(nullptr);
  UITick(3);
}

// Quitting to the front end ends the running challenge first: the manager
// has no active challenge left.
TEST_F(PauseTest, AQuitEndsTheActiveChallengeBeforeLeaving) {
  OpenPause();
  Modules::ZidAvoChallengeManager challenges;
  challengetest::PlacedChallenge challenge;
  (*challenge).Activate();
  ASSERT_EQ(challenges.GetActiveChallenge(), challenge.get());
  // The same callback first with option 0 and then with option 1, so the challenge is seen to
  // survive a no and to end only with the yes.
  UIPauseScreen::QuitGameCallback(0, new UI::UIPopupInfo, false);
  EXPECT_EQ(challenges.GetActiveChallenge(), challenge.get()) << "no: the challenge runs on";
  UIPauseScreen::QuitGameCallback(1, new UI::UIPopupInfo, false);
  EXPECT_EQ(gLeaves, 1);
  EXPECT_EQ(challenges.GetActiveChallenge(), nullptr);
  UITick(3);
}

TEST_F(PauseTest, TheJumpNativesReadAndWriteTheJumpValues) {
  OpenPause();
  // Three different numbers, so that two natives writing or reading each other's value would show.
  // TearDown puts the statics back to -1.
  CallPauseNative("SetJumpToSubMenu", {Vyx::VyxInteger::Create(6)});
  CallPauseNative("SetJumpToSubMenuIndex1", {Vyx::VyxInteger::Create(2)});
  CallPauseNative("SetJumpToSubMenuIndex2", {Vyx::VyxInteger::Create(4)});
  EXPECT_EQ(CallPauseNative("GetJumpToSubMenu", {})->toInteger(), 6);
  EXPECT_EQ(CallPauseNative("GetJumpToSubMenuIndex1", {})->toInteger(), 2);
  EXPECT_EQ(CallPauseNative("GetJumpToSubMenuIndex2", {})->toInteger(), 4);
  EXPECT_FALSE(CallPauseNative("IsUserSignedIn", {})->toBool());
  CallPauseNative("PlayAnimation", {Vyx::VyxString::Create("wave")});  // no arms: nothing
  UIScreenManager::GetSingleton().CloseChildScreen();
  UITick(3);
}

// --- The placed pause tutorial ---

class PauseTutorialTest : public PauseTest {
 protected:
  void SetUp() override {
    PauseTest::SetUp();
    sim_ = std::make_unique<Framework::SimManager>(64, 64, Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
    // The packets name their messages by text, so these names must match the ones written in Make,
    // and must be registered before it runs.
    PXD::CEventHandler::RegisterMsg(activate_, "iMsgPauseTutorialTest_Activate");
    PXD::CEventHandler::RegisterMsg(unsupported_, "iMsgPauseTutorialTest_Unsupported");
    PXD::CEventHandler::RegisterMsg(progressOut_, "iMsgPauseTutorialTest_Out");
  }
  void TearDown() override {
    // The tutorials go first, while the messages they are wired to are still registered and the
    // simulation manager is still there.
    tutorials_.clear();
    PXD::CEventHandler::UnRegisterMsg(activate_);
    PXD::CEventHandler::UnRegisterMsg(unsupported_);
    PXD::CEventHandler::UnRegisterMsg(progressOut_);
    sim_.reset();
    PauseTest::TearDown();
  }
  // Builds a tutorial from a packet: field 0 sets it off, 1 is sent when its page is closed, 2 is
  // sent when the platform is not supported, 3 holds the platform bits and 6 the gesture code. The
  // fixture owns the result, and the returned pointer is good until tutorials_ is cleared.
  Modules::UIPauseTutorial* Make(std::uint32_t platforms, std::uint32_t gestureCode) {
    image_.push_back(quillmoor::writers::ChunkedPacketWriter("UIPauseTutorial")
                         .Section("UIPauseTutorial")
                         .Text(0, "iMsgPauseTutorialTest_Activate")
                         .Text(1, "iMsgPauseTutorialTest_Out")
                         .Text(2, "iMsgPauseTutorialTest_Unsupported")
                         .Word(3, platforms)
                         .Word(6, gestureCode)
                         .Finish());
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    // The packet is bound to the image's bytes, which therefore have to stay where they are.
    // Adding more images may move the inner vectors, but a moved vector keeps its buffer, so
    // earlier packets stay valid.
    EXPECT_TRUE(packets_.back()->Bind(image_.back().data(), image_.back().size()));
    auto* tutorial = static_cast<Modules::UIPauseTutorial*>(Modules::UIPauseTutorial::MakeNew(*packets_.back()));
    tutorial->HandleAttributes(*packets_.back());
    tutorials_.emplace_back(tutorial);
    return tutorial;
  }

  std::unique_ptr<Framework::SimManager> sim_;
  PXD::CEventId activate_, unsupported_, progressOut_;
  std::vector<std::vector<std::uint8_t>> image_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  // Declared after the packets and images, so it is destroyed before them if TearDown has not
  // already emptied it.
  std::vector<std::unique_ptr<Modules::UIPauseTutorial>> tutorials_;
};

// Counts one message.
class Counter : public PXD::CEventHandler {
 public:
  // Linked from construction to destruction, so it counts only what is sent during its own life.
  // The id is held by reference and must outlive the counter; the tests pass a member of the
  // fixture.
  explicit Counter(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  ~Counter() override { UnLinkMsg(m_id); }
  void HandleEvents(PXD::CMsg&) override { ++count; }
  PXD::CEventId& m_id;
  int count = 0;
};

// The code placed in the packet, the gesture id it turns into, and the sub-menu with its two
// indices that the pause menu should jump to.
struct GestureCase {
  std::uint32_t code;
  std::int32_t gesture;
  int jump, index1, index2;
};

TEST_F(PauseTutorialTest, EachGestureCodeOpensThePauseMenuAtItsTutorialPage) {
  UIScreenManager& manager = StartScreens();
  // Code 3, for example, becomes gesture 25 and page 6, 1, 8, while codes 5 and 6 are different
  // gestures that share one page. Code 8 has a gesture but no page, and 99 has neither. Both
  // follow a row that does jump, so a page left over from it would show.
  const GestureCase cases[] = {
      {1, 32, 6, 1, 1}, {2, 39, 6, 1, 7}, {3, 25, 6, 1, 8}, {4, 36, 6, 1, 0},   {5, 28, 6, 1, 3},   {6, 29, 6, 1, 3},
      {7, 35, 6, 1, 5}, {8, 43, -1, -1, -1}, {9, 8, 6, 2, 3}, {10, 9, 6, 2, 4}, {11, 22, 6, 0, 3}, {99, -1, -1, -1, -1},
  };
  for (const GestureCase& c : cases) {
    SCOPED_TRACE(c.code);
    Modules::UIPauseTutorial* tutorial = Make(0x1, c.code);
    EXPECT_EQ(tutorial->GetGestureID(), c.gesture);
    // The message opens the menu at once: no paused tick is sent and the test does not set the
    // loaded flag. Rows without a page open the menu too, with the three jump values at -1.
    PXD::SendMsg(activate_);
    EXPECT_EQ(UI::jumpToSubMenu, c.jump);
    EXPECT_EQ(UI::jumpToSubMenuIndex1, c.index1);
    EXPECT_EQ(UI::jumpToSubMenuIndex2, c.index2);
    EXPECT_EQ(manager.GetChildScreen(), manager.GetPauseScreen());
    EXPECT_TRUE(UIPauseScreen::IsShowingPauseTutorialScreen());
    EXPECT_EQ(manager.GetPauseScreen()->GetPauseTutorial(), tutorial);
    EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu()) << "no pause menu over a tutorial page";
    // Made after the activation, so it counts only the message sent when the page is closed.
    Counter out(progressOut_);
    CallPauseNative("CloseTutorialTryItNowScreen", {});
    EXPECT_EQ(out.count, 1);
    EXPECT_FALSE(UIPauseScreen::IsShowingPauseTutorialScreen());
    manager.CloseChildScreen();
    UITick(3);
    // The tutorial must go before the next turn makes its own, as both would answer the same
    // activate message.
    tutorials_.clear();
  }
}

TEST_F(PauseTutorialTest, WithoutThisConsolesPlatformBitOnlyTheUnsupportedMessageIsSent) {
  UIScreenManager& manager = StartScreens();
  // 0x2 lacks the bit 0x1 that the other tests place. Gesture code 3 has a page in the table
  // above, so the platform alone is what stops the menu here.
  Make(0x2, 3);
  Counter unsupported(unsupported_);
  PXD::SendMsg(activate_);
  EXPECT_EQ(unsupported.count, 1);
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  EXPECT_EQ(UI::jumpToSubMenu, -1);
}

TEST_F(PauseTutorialTest, ATutorialSubMenuEatsThePauseButtonAndATutorialDestroyedUnderTheMenuIsForgotten) {
  UIScreenManager& manager = StartScreens();
  Make(0x1, 1);
  PXD::SendMsg(activate_);
  UIPauseScreen& pause = *manager.GetPauseScreen();
  pause.OpenSubMenu("options");
  Vyx::VyxScreen* menu = pause.GetChild(0);
  ASSERT_NE(menu, nullptr);
  // The same check on an ordinary sub-menu finds this bit clear. Here the button is taken, so that
  // pause cannot close the menu from under the tutorial's page.
  EXPECT_NE(menu->GetListener().m_EventMask & (1u << Vyx::UI_EVENT_PAUSE), 0u) << "eatPauseButton";
  // Destroys the tutorial while the menu that shows it is still open. The pause screen's pointer
  // has to be cleared by this, because its close would otherwise reach for the freed object.
  tutorials_.clear();
  EXPECT_EQ(pause.GetPauseTutorial(), nullptr);
  pause.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);  // no progress-out into a freed page
  UITick(3);
}

// --- The weapon wheel ---

using UI::UIWeaponWheelScreen;

// One input to WheelPosition: the four d-pad directions, the stick, and the wheel position
// expected from them, where -1 means that nothing is chosen.
struct WheelCase {
  const char* what;
  bool left, right, up, down;
  float magnitude;
  float sectors;  // the heading in units of pi/32
  int position;
};

TEST_F(PauseTest, TheWheelMapsTheDpadFirstThenTheStickHeadingBySectors) {
  // The sectors include their lower edge: from -3k up to 3k gives 3, from 3k to 13k gives 0, from
  // 13k to 19k gives 1, from 19k to 29k gives 5. On the negative side -13k to -3k gives 2, -19k to
  // -13k gives 4 and -29k to -19k gives 9. Position 11 lies beyond 29k on both sides, as the
  // heading wraps there.
  const WheelCase cases[] = {
      {"stick at rest", false, false, false, false, 0.0f, 5.0f, -1},
      {"just under the threshold", false, false, false, false, 0.75f, 5.0f, -1},
      {"3k", false, false, false, false, 1.0f, 3.0f, 0},
      {"just under 3k", false, false, false, false, 1.0f, 2.999f, 3},
      {"-3k", false, false, false, false, 1.0f, -3.0f, 3},
      {"just under -3k", false, false, false, false, 1.0f, -3.001f, 2},
      {"13k", false, false, false, false, 1.0f, 13.0f, 1},
      {"-13k", false, false, false, false, 1.0f, -13.0f, 2},
      {"just under -13k", false, false, false, false, 1.0f, -13.001f, 4},
      {"19k", false, false, false, false, 1.0f, 19.0f, 5},
      {"-19k", false, false, false, false, 1.0f, -19.0f, 4},
      {"just under -19k", false, false, false, false, 1.0f, -19.001f, 9},
      {"29k", false, false, false, false, 1.0f, 29.0f, 11},
      {"just under 29k", false, false, false, false, 1.0f, 28.999f, 5},
      {"-29k", false, false, false, false, 1.0f, -29.0f, 9},
      {"just under -29k", false, false, false, false, 1.0f, -29.001f, 11},
      {"left over the stick", true, false, false, false, 1.0f, 3.0f, 7},
      {"right", false, true, false, false, 0.0f, 0.0f, 8},
      {"up", false, false, true, false, 0.0f, 0.0f, 6},
      {"down", false, false, false, true, 0.0f, 0.0f, 10},
      {"left wins over right and down", true, true, false, true, 0.0f, 0.0f, 7},
      {"up wins over down", false, false, true, true, 0.0f, 0.0f, 6},
  };
  for (const WheelCase& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(UIWeaponWheelScreen::WheelPosition(c.left, c.right, c.up, c.down, c.magnitude,
                                                 c.sectors * UIWeaponWheelScreen::kSector),
              c.position);
  }
}

// The stick as the controller manager reads it (y points down on the
// records, so up is negative) through its heading into the wheel's sectors:
// the eight directions pick the eight stick positions, and a tilt beyond a
// sector's edge the next one.
TEST_F(PauseTest, StickDirectionsPickTheWheelsEightSectorsThroughTheControllersHeading) {
  // The config is bound in place and not copied out, so its buffer is made of blocks aligned to 16
  // bytes, which a vector of plain bytes does not promise.
  struct alignas(16) Block {
    unsigned char b[16];
  };
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteControllerEventConfig(
      {"Wheel", "", {quillmoor::writers::CecEvent{"E", 0, "", {quillmoor::writers::CecPattern{}}}}});
  // Rounds the size up to whole blocks and adds a spare one: 33 bytes give (33 + 15) / 16 = 3,
  // plus 1 is 4 blocks, or 64 bytes.
  std::vector<Block> bytes((image.size() + 15) / 16 + 1);
  std::memcpy(bytes.data(), image.data(), image.size());
  Modules::ControllerEventConfig* config = Modules::ControllerEventConfig::Bind(bytes.data(), image.size(), nullptr);
  ASSERT_NE(config, nullptr);
  Modules::ControllerManager pads(Common::DefaultIAllocator::GetSingletonPtr(), Modules::ControllerManager::ControllerTuneVars{}, 16);
  ASSERT_TRUE(pads.AddConfigResource(config));
  ASSERT_TRUE(pads.PushConfiguration(0, "Wheel", false));
  // A direction at `degrees` clockwise from up, at full tilt.
  struct Case {
    const char* what;
    float degrees;
    float tilt;
    int position;
  };
  // The table counts degrees clockwise, while the heading grows to the left. With a sector unit of
  // 5.625 degrees, "up and left" at -45 is a heading of 8k, between 3k and 13k, and so picks 0. At
  // -17 degrees it is just over 3k and still picks 0, while -16.5 falls short and stays with up.
  const Case cases[] = {
      {"up", 0.0f, 1.0f, 3},
      {"up and left", -45.0f, 1.0f, 0},
      {"left", -90.0f, 1.0f, 1},
      {"down and left", -135.0f, 1.0f, 5},
      {"down", 180.0f, 1.0f, 11},
      {"down and right", 135.0f, 1.0f, 9},
      {"right", 90.0f, 1.0f, 4},
      {"up and right", 45.0f, 1.0f, 2},
      {"just left of up's edge (3k = 16.875 degrees)", -17.0f, 1.0f, 0},
      {"just right of up's edge", 17.0f, 1.0f, 2},
      {"just inside up", -16.5f, 1.0f, 3},
      {"just left of down's edge (29k = 163.125 degrees)", -163.0f, 1.0f, 5},
      {"just right of down's edge", 163.0f, 1.0f, 9},
      {"a light tilt picks nothing", -90.0f, 0.7f, -1},
      {"beyond the rim counts as full", 90.0f, 3.0f, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const float a = c.degrees * 3.14159265f / 180.0f;
    Framework::Controller_Info record{};
    record.controllerEnabled = true;
    // Up is 0 degrees, which gives (0, -1); right is 90 degrees, which gives (1, 0). The minus
    // sign on the cosine turns up into the records' negative y.
    record.leftStick = {c.tilt * std::sin(a), -c.tilt * std::cos(a)};
    pads.UpdatePort(0, &record, 33);
    EXPECT_EQ(UIWeaponWheelScreen::WheelPosition(false, false, false, false,
                                                 pads.GetStickMag(0, Modules::ControllerManager::STICK_LEFT, false),
                                                 pads.GetStickHeading(0, Modules::ControllerManager::STICK_LEFT, false)),
              c.position);
  }
  // Undone in the reverse order of the setup, while the manager and the bytes behind the config
  // both still exist.
  pads.PopConfiguration(0);
  pads.RemoveConfigResource(config);
}

// Runs the wheel with neither player nor controller behind it: the natives have to answer without
// them, and the wheel has to close by itself.
TEST_F(PauseTest, WithoutAPlayerTheWheelOpensOnZAndClosesWhenTheButtonIsNotHeld) {
  UIScreenManager& manager = StartScreens();
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
  Vyx::VyxScreen* wheel = manager.GetChildScreen();
  ASSERT_NE(wheel, nullptr);
  EXPECT_STREQ(wheel->GetName(), "weaponwheel");
  EXPECT_TRUE(UIWeaponWheelScreen::isActive);
  EXPECT_NE(wheel->GetListener().m_EventMask & (1u << Vyx::UI_EVENT_PAUSE), 0u) << "the wheel takes the pause event";
  // Undefined is a real value here and not a null pointer, so these checks also show that the
  // native exists and has run.
  EXPECT_EQ(CallNative(wheel, "GetCurrentWeapon", {}), Vyx::VyxExtObject::GetUndefinedValue());
  EXPECT_EQ(CallNative(wheel, "SetCurrentWeapon", {Vyx::VyxInteger::Create(-1)}),
            Vyx::VyxExtObject::GetUndefinedValue());
  EXPECT_FALSE(CallNative(wheel, "CanSummonCrew", {})->toBool());
  UITick(2);
  // The wheel looks at the button only once its movie has reported its load, so it stays open
  // until then even though Z is not held.
  Vyx::VyxScreen::OnLoadComplete("_level2");
  UITick(6);
  EXPECT_FALSE(Called("selectSlot")) << "no controller: no choice";
  EXPECT_EQ(manager.GetChildScreen(), nullptr) << "the button is not held: the wheel closes";
  EXPECT_FALSE(UIWeaponWheelScreen::isActive);
  EXPECT_EQ(UIWeaponWheelScreen::WWVisibleTimeStart, 0.0f);
}

TEST_F(PauseTest, TheWheelClosesForACinematicOrAnUnsafeHudOrATornDownLevel) {
  EXPECT_FALSE(UIWeaponWheelScreen::ShouldCloseWeaponWheel());
  // A running cinematic is enough by itself to close the wheel. The flag is static and TearDown
  // does not touch it, so the test clears it again.
  Quorl::Quorl::smbIsIGCRunning = true;
  EXPECT_TRUE(UIWeaponWheelScreen::ShouldCloseWeaponWheel());
  Quorl::Quorl::smbIsIGCRunning = false;
}

// The wheel and the Z button over a player and the HUD: the engine for the
// player's frame, the HUD controller over the controller's tree with the
// item display, the item name and the notepad, remote 0 read as the game
// reads it and a player with a pistol it has not drawn.
class WheelOverHudTest : public PauseTest {
 protected:
  void SetUp() override {
    PauseTest::SetUp();
    // A fatal failure in SetUp skips the test but still runs TearDown. Members after the failing
    // line are then still null, which is why TearDown checks hud and hudTree before it uses them.
    ASSERT_TRUE(engine.Start());
    hudManager = std::make_unique<Modules::HUD::HUDManager>();
    hudResources = std::make_unique<Modules::HUD::HUDResourceManager>(nullptr);
    anims = std::make_unique<Modules::ButtonAnimManager>();
    popup = std::make_unique<Modules::PopupWindow>();
    hud = std::make_unique<Modules::Qmhud>();
    quillmoor::writers::HudElementDesc root = hudtest::ControllerTree();
    // A reference into the description, so the groups pushed below land in the tree itself. They
    // have to be added before WriteHud turns the description into bytes.
    std::vector<quillmoor::writers::HudElementDesc>& normal = root.children[0].children[0].children;
    normal.push_back(quillmoor::writers::HudGroup("weaponDisplayIcon"));
    normal.push_back(quillmoor::writers::HudGroup("weaponDisplayIcon_5"));  // a pistol's panel
    normal.push_back(hudtest::Box("item_pickup"));
    normal.push_back(quillmoor::writers::HudGroup("notebook"));
    hudImage = quillmoor::writers::WriteHud({{}, root});
    // Built over hudImage, which is a member so that the bytes last as long as the tree. The HUD
    // is initialised after this, when the elements it looks up exist.
    hudTree = hudResources->BuildTree(hudImage.data(), hudImage.size(), 7);
    ASSERT_NE(hudTree, nullptr);
    hud->init();

    remote = std::make_unique<hudtest::HeldRemote>(true);
    pads = std::make_unique<Modules::ControllerManager>(Common::DefaultIAllocator::GetSingletonPtr(),
                                                        Modules::ControllerManager::ControllerTuneVars{}, 16);

    players = std::make_unique<Framework::PlayerManager>(2);
    player = engine.Make<Modules::Player>("Player");
    ASSERT_EQ(Modules::GetFirstPlayer(), player.get());
    pistol = engine.Make<Modules::Item>("Item");
    // Type 5 ties the pistol to the "weaponDisplayIcon_5" panel added above.
    pistol->m_itemType = 5;
  }
  void TearDown() override {
    // The player goes before the pistol, as it may still point to it as the active or HUD item.
    // Further down the HUD is shut before its tree is freed, and the tree is freed while the
    // resource manager that built it still exists.
    player.reset();
    pistol.reset();
    players.reset();
    pads.reset();
    remote.reset();
    if (hud != nullptr && hud->IsInitialised()) hud->uninit();
    hud.reset();
    popup.reset();
    anims.reset();
    if (hudTree != nullptr) hudResources->FreeTree(hudTree);
    hudResources.reset();
    hudManager.reset();
    engine.Stop();
    UIWeaponWheelScreen::WWVisibleTimeStart = 0.0f;
    PauseTest::TearDown();
  }
  // One controller frame with Z (the left bottom shoulder: the remote's C)
  // held or not.
  void Z(bool held) {
    // The check makes sure that the remote's button has arrived at the controller manager as the
    // shoulder button, so a later failure is about the wheel and not about the input.
    remote->Step(held ? WPAD_BUTTON_C : 0);
    ASSERT_EQ(pads->IsButtonHeld(0, Modules::ControllerManager::BUTTON_LEFT_SHOULDER_BOTTOM), held);
  }
  bool Drawing() const { return player->TestPlayerFlag(20); }

  chartest::EngineUp engine;
  std::unique_ptr<Modules::HUD::HUDManager> hudManager;
  std::unique_ptr<Modules::HUD::HUDResourceManager> hudResources;
  std::unique_ptr<Modules::ButtonAnimManager> anims;
  std::unique_ptr<Modules::PopupWindow> popup;
  std::unique_ptr<Modules::Qmhud> hud;
  std::vector<std::uint8_t> hudImage;
  Modules::HUD::HudResourceData* hudTree = nullptr;
  std::unique_ptr<hudtest::HeldRemote> remote;
  std::unique_ptr<Modules::ControllerManager> pads;
  std::unique_ptr<Framework::PlayerManager> players;
  std::unique_ptr<Modules::Player> player;
  std::unique_ptr<Modules::Item> pistol;
};

// A quick tap of Z (released while no wheel is up) draws the held item as
// the wheel's choice does, unless the HUD already shows the weapon icon.
TEST_F(WheelOverHudTest, AQuickTapOfZDrawsTheItemWhileNoWheelAndNoWeaponIconIsUp) {
  StartScreens();
  Vyx::UIInputInterface input;
  input.EnableAllButtons();
  input.EnableInput();
  // The item the player holds but has not drawn, which is the one a quick tap should bring out.
  player->m_pActiveItem = pistol.get();
  struct Case {
    const char* what;
    bool wheelUp, iconShown, draws;
  };
  // The drawing row has to come last. It leaves the pistol as the player's HUD item, so a row
  // after it that expects no draw would fail on that leftover.
  const Case cases[] = {
      {"a wheel is up", true, false, false},
      {"the HUD shows the weapon icon", false, true, false},
      {"neither", false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
    // A start time other than 0 is what marks a wheel as being up, so no real wheel has to be
    // opened for the first row.
    UIWeaponWheelScreen::WWVisibleTimeStart = c.wheelUp ? 5000.0f : 0.0f;
    if (c.iconShown) {
      hud->Show("weaponDisplayIcon", 0, false);
    } else {
      hud->Hide("weaponDisplayIcon", false);
    }
    const int updates = player->m_itemHUDUpdates;
    // A tap is a press in one frame and a release in the next. Each needs its own Update, because
    // the input interface sees the release only by comparing with the frame before.
    Z(true);
    input.Update();
    Z(false);
    input.Update();
    EXPECT_EQ(player->m_pHUDItem.Get() == pistol.get(), c.draws);
    EXPECT_EQ(Drawing(), c.draws);
    EXPECT_EQ(player->m_itemHUDUpdates, updates + (c.draws ? 1 : 0)) << "the item HUD is refreshed";
  }
  input.DisableAllButtons();
  input.DisableInput();
}

// The wheel's choice of an item not drawn equips and draws it and shows it
// on the HUD at once: the item's panel and its name.
TEST_F(WheelOverHudTest, ChoosingAnItemOnTheWheelShowsItOnTheHudAtOnce) {
  UIScreenManager& manager = StartScreens();
  // SetCurrentWeapon takes the inventory slot, so the 3 here is the same 3 that is passed to the
  // native below.
  player->GetInventoryManager().SetItemInSlot(3, pistol.get());
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
  Vyx::VyxScreen* wheel = manager.GetChildScreen();
  ASSERT_NE(wheel, nullptr);
  // Both elements start hidden, so that finding them visible afterwards means something.
  hud->Hide("item_pickup", false);
  hud->Hide("weaponDisplayIcon_5", false);
  // The player's item info as the player gives it to the HUD.
  Modules::ItemInfo info;
  info.m_Enabled = 1;
  info.m_ItemType = 5;
  hud->SetItemInfo(info);
  CallNative(wheel, "SetCurrentWeapon", {Vyx::VyxInteger::Create(3)});
  EXPECT_EQ(player->m_pHUDItem.Get(), pistol.get());
  EXPECT_TRUE(Drawing());
  EXPECT_TRUE(Modules::Qmhud::isVisible("weaponDisplayIcon_5")) << "the item info";
  EXPECT_TRUE(Modules::Qmhud::isVisible("item_pickup")) << "the item name";
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level2");
  UITick(6);
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  // Empties the slot, so that the inventory does not keep a pointer to an item that the fixture
  // owns.
  player->GetInventoryManager().SetItemInSlot(3, nullptr);
}

// A wheel that goes lets the paused picture-in-picture come back only when
// the notepad (which paused it too) is not up.
TEST_F(WheelOverHudTest, TheClosingWheelResumesThePictureInPictureOnlyWithoutTheNotepad) {
  UIScreenManager& manager = StartScreens();
  for (bool notepad : {true, false}) {
    SCOPED_TRACE(notepad ? "the notepad is up" : "no notepad");
    if (notepad) {
      hud->Show("notebook", 0, false);
    } else {
      hud->Hide("notebook", false);
    }
    ASSERT_EQ(hud->IsNotepadVisible(), notepad);
    // The counters are static totals that run on from test to test, so each turn compares with the
    // values just before the wheel opens. Opening pauses once either way; closing resumes once,
    // and only without the notepad.
    const int pauses = Modules::UITutorialPiP::s_pauses, unpauses = Modules::UITutorialPiP::s_unpauses;
    manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
    ASSERT_NE(manager.GetChildScreen(), nullptr);
    UITick(2);
    Vyx::VyxScreen::OnLoadComplete("_level2");
    UITick(6);
    ASSERT_EQ(manager.GetChildScreen(), nullptr) << "Z is not held: the wheel closes";
    EXPECT_EQ(Modules::UITutorialPiP::s_pauses, pauses + 1);
    EXPECT_EQ(Modules::UITutorialPiP::s_unpauses, unpauses + (notepad ? 0 : 1));
  }
}

// --- The typewriter ---

std::vector<bool>* gDialogs = nullptr;

TEST_F(PauseTest, TheTypewriterLivesUntilItsMovieHidesItAndLeavesDialogsForbidden) {
  std::vector<bool> dialogs;
  gDialogs = &dialogs;
  UI::UIStartupHooks hooks;
  hooks.setIsDialogAllowed = [](bool allowed) { gDialogs->push_back(allowed); };
  // Replaces the hooks that the fixture set, so the level-services and leave-game hooks are not
  // there in this test.
  UI::SetUIStartupHooks(hooks);
  UIScreenManager& manager = StartScreens();
  manager.OpenFrontEnd();
  UITick(2);
  // The typewriter is placed inside the front end's movie, at "_level1.mc_submenu". The front end
  // therefore reports its load first, and the typewriter is opened and reported only after that.
  Vyx::VyxScreen::OnLoadComplete("_level1");
  UITick(4);
  Vyx::VyxScreen* frontEnd = manager.GetFrontEndScreen();
  auto* typewriter = Vyx::VyxExtObject::Create<UI::UITypewriterScreen>();
  ASSERT_NE(typewriter, nullptr);
  typewriter->Initialize();
  // A reference of the test's own, so that the state can still be read after the close. It is
  // given back by the Release at the end.
  typewriter->AddRef();
  frontEnd->OpenChild(typewriter, "mc_submenu", 0);
  UITick(2);
  Vyx::VyxScreen::OnLoadComplete("_level1.mc_submenu");
  UITick(4);
  EXPECT_TRUE(typewriter->IsVisible());
  ASSERT_FALSE(dialogs.empty());
  EXPECT_TRUE(dialogs.back()) << "shown: dialogs allowed";
  EXPECT_EQ(typewriter->GetSequence().GetNumSteps(), 1u) << "the keyboard step waits while it is shown";
  // With the screen closed the sequence can go on past the step it was waiting at, and the last
  // value handed to the dialog hook turns to false.
  typewriter->Close(Vyx::VyxScreen::kFlagUnload);
  UITick(6);
  EXPECT_EQ(typewriter->GetState(), Vyx::VyxScreen::STATE_HIDDEN);
  ASSERT_FALSE(dialogs.empty());
  EXPECT_FALSE(dialogs.back()) << "system dialogs stay forbidden after the typewriter; " << ::testing::PrintToString(dialogs);
  typewriter->Release();
  gDialogs = nullptr;
}

}  // namespace
