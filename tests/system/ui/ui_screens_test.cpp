// The game's screens over the movie-player service: the screen manager and
// its screens, the popup stack with its natives and input, sub-screens that
// load the stream carrying their movie. Movie calls are recorded; natives
// are called as the interpreter calls them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "savedata/save_game.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "modules/ingamevideo/in_game_video_player.h"
#include "modules/shutdown/shutdown_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "system/ui/pause_loader.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_movie_call.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"
#include "system/ui/ui_sub_screen.h"
#include "system/ui/ui_tutorial_pip.h"
#include "system/ui/ui_weapon_wheel_screen.h"
#include "uiplayer/game/ui_game_support.h"
#include "uiplayer/vyx_test_support.h"

#include "../../modules/hud/hud_test_support.h"

namespace {

using namespace TULM;
using UI::UIPopupInfo;
using UI::UIPopupScreen;
using UI::UIScreenManager;
using vyx_test::CallNative;

// Set to the fixture's list in SetUp and back to null in TearDown, so calls outside a test are
// ignored.
std::vector<std::string>* gCalls = nullptr;

// Adds the movie path between name and arguments, as in "showMsgBox@_level4(Saving...)". A screen
// that has no path yet gives an empty one, as in "onClose@".
void Record(const char* function, const char* path, int argumentCount, const char* const* arguments) {
  if (gCalls == nullptr) return;
  std::string call = std::string(function) + "@" + path;
  for (int i = 0; i < argumentCount; ++i) call += std::string(i == 0 ? "(" : ",") + arguments[i];
  if (argumentCount > 0) call += ")";
  gCalls->push_back(call);
}

// What popup callbacks were given.
struct Answer {
  // The index of the chosen option, or -1 when the player cancelled.
  int choice;
  // True when the popup was taken away or turned down for lack of room. The choice is then the
  // popup's preselected option, not something the player picked.
  bool aborted;
};
std::vector<Answer>* gAnswers = nullptr;

// The callback owns the popup from the moment it is answered and deletes it, even when no list is
// set. A test must not touch a UIPopupInfo pointer after its answer has come.
void Answered(int choice, UIPopupInfo* info, bool aborted) {
  if (gAnswers != nullptr) gAnswers->push_back({choice, aborted});
  delete info;
}

class ScreensTest : public uigame::ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    gCalls = &calls;
    gAnswers = &answers;
    UI::SetMovieCallRecorder(&Record);
  }
  void TearDown() override {
    UI::SetMovieCallRecorder(nullptr);
    gCalls = nullptr;
    gAnswers = nullptr;
    // These flags are globals that outlive the fixture. A test that stops half way through a pause
    // load would otherwise leave the next test with a loader that looks busy.
    UI::s_bActiveLoadedPauseScreen = false;
    UI::s_bActiveLoad = false;
    UI::s_bLoadComplete = false;
    UI::s_bActiveUnload = false;
    ServiceFixture::TearDown();
  }
  // The player with "base" resident (popups may show) and the screens.
  UIScreenManager& StartScreens(bool withBase = true) {
    // Without "base" the player refuses to activate, which one test needs in order to see popups
    // answered without being shown. The checks here are EXPECT because gtest's ASSERT macros can't
    // be used in a function that returns a value.
    if (withBase) {
      EXPECT_NE(Res().LoadMovie("base"), nullptr);
    }
    EXPECT_NE(Res().LoadMovie("popup"), nullptr);
    UIScreenManager::StartService();
    EXPECT_NE(UIScreenManager::GetSingletonPtr(), nullptr);
    return UIScreenManager::GetSingleton();
  }
  // Builds a popup on the heap that Answered deletes. At most the option whose index equals
  // selected is preselected; the default of -1 matches no index and leaves the choice to the
  // popup.
  static UIPopupInfo* Popup(const char* description, std::vector<const char*> options = {}, int selected = -1) {
    auto* info = new UIPopupInfo;
    info->SetDescription(description);
    for (std::size_t i = 0; i < options.size(); ++i) info->AddOption(options[i], static_cast<int>(i) == selected);
    info->SetCallback(&Answered);
    return info;
  }
  // The popup screen's load is reported by its movie; here the test reports it.
  void SettlePopupScreen() {
    // The ticks before the report let the opening reach the player, and those after it let the
    // screen act on the loaded movie. Calls that wait for the movie appear in the list only after
    // this.
    UITick(2);
    Vyx::VyxScreen::OnLoadComplete("_level4");
    UITick(3);
  }
  // The UI ticks the service sends while the player runs.
  static void UITick(int n = 1) {
    for (int i = 0; i < n; ++i) PXD::SendMsg(Vyx::iMsgVyxTick);
  }
  // Matches the whole string, path and arguments included, so "hideMsgBox" alone finds nothing.
  bool Called(const std::string& call) const {
    for (const std::string& c : calls) {
      if (c == call) return true;
    }
    return false;
  }
  static Vyx::VyxValue* Int(int v) { return Vyx::VyxInteger::Create(v); }
  static int AsInt(Vyx::VyxValue* v) { return v->toInteger(); }
  static std::string AsText(Vyx::VyxValue* v) {
    char text[128];
    v->toString(text, sizeof text);
    return text;
  }

  std::vector<std::string> calls;
  std::vector<Answer> answers;
};

// Looks the popup screen's native up by name and calls it.
Vyx::VyxValue* CallPopupNative(const char* name, std::initializer_list<Vyx::VyxValue*> args) {
  // Assumes that the screens have been started, since the singleton is used unchecked. An unknown
  // name gives null, while a native that refuses its arguments gives an undefined value; the tests
  // rely on that difference.
  UIPopupScreen* screen = UIPopupScreen::GetSingletonPtr();
  const Vyx::KZStringC key(name);
  Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
  if (member == nullptr) return nullptr;
  auto* function = static_cast<Vyx::VyxNativeFunction*>(member);
  return CallNative(function->pFunc, screen, args);
}

// The same lookup for the natives of the manager, which the movie knows as "screen".
Vyx::VyxValue* CallManagerNative(const char* name, std::initializer_list<Vyx::VyxValue*> args) {
  UIScreenManager* screen = UIScreenManager::GetSingletonPtr();
  const Vyx::KZStringC key(name);
  Vyx::VyxValue* member = screen->GetNativeHashVirtual()->Lookup(&key);
  if (member == nullptr) return nullptr;
  return CallNative(static_cast<Vyx::VyxNativeFunction*>(member)->pFunc, screen, args);
}

TEST_F(ScreensTest, StartServiceMakesTheManagerOnceWithItsScreensAndTheFrontEndOpensAtLevelOne) {
  UIScreenManager::StartService();
  UIScreenManager* manager = UIScreenManager::GetSingletonPtr();
  ASSERT_NE(manager, nullptr);
  // Starting the screens also starts the movie-player service beneath them; the fixture has not
  // done so by this point.
  EXPECT_TRUE(Service().IsServiceStarted());
  EXPECT_TRUE(UIScreenManager::IsServiceStarted());
  EXPECT_STREQ(manager->GetName(), "screen");
  EXPECT_TRUE(manager->IsVisible());
  ASSERT_NE(manager->GetFrontEndScreen(), nullptr);
  ASSERT_NE(manager->GetPauseScreen(), nullptr);
  ASSERT_NE(manager->GetPopupScreen(), nullptr);
  EXPECT_EQ(UIPopupScreen::GetSingletonPtr(), manager->GetPopupScreen());
  EXPECT_EQ(UI::UIFrontEndScreen::GetSingletonPtr(), manager->GetFrontEndScreen());
  UIScreenManager::StartService();
  EXPECT_EQ(UIScreenManager::GetSingletonPtr(), manager) << "a second start makes no second manager";

  manager->OpenFrontEnd();
  UI::UIFrontEndScreen* frontEnd = manager->GetFrontEndScreen();
  EXPECT_EQ(frontEnd->GetParent(), manager);
  EXPECT_TRUE(frontEnd->IsVisible());
  // Parent and visibility hold as soon as OpenFrontEnd returns, while the path is checked only
  // after the UI has ticked.
  UITick(3);
  EXPECT_STREQ(frontEnd->GetPath(), "_level1");

  EXPECT_STREQ(AsText(CallManagerNative("GetBuildVersion", {})).c_str(), "");
  // A global switch, read by the native at each call, so it is put back at once and doesn't leak
  // into later tests.
  UIScreenManager::s_useHiDefWideScreen = true;
  EXPECT_TRUE(CallManagerNative("GetIsWidescreen", {})->toBool());
  UIScreenManager::s_useHiDefWideScreen = false;
  EXPECT_FALSE(CallManagerNative("GetIsAcceptButtonCircle", {})->toBool());
}

TEST_F(ScreensTest, MenuNamesMapToTheirStreamsAndApparelSharesPelvansStream) {
  EXPECT_STREQ(UIScreenManager::GetMenuGuidStr("options"), "{E2980F3A-B440-4CDE-9E24-42DC13AC1489}");
  EXPECT_STREQ(UIScreenManager::GetMenuGuidStr("apparel"), UIScreenManager::GetMenuGuidStr("pelvan"));
  EXPECT_EQ(UIScreenManager::GetMenuGuidStr("Options"), nullptr) << "names compare case-sensitively";
  EXPECT_EQ(UIScreenManager::GetMenuGuidStr("nosuchmenu"), nullptr);
  EXPECT_EQ(UIScreenManager::GetMenuGuidStr(nullptr), nullptr);
  // A menu's id text is folded to one 32-bit number. A text that is no id folds to a reserved
  // value, which a real menu's id must not produce.
  EXPECT_NE(UI::UISubScreen::FoldStreamId(UIScreenManager::GetMenuGuidStr("maps")), UI::UISubScreen::kInvalidFoldedId);
  EXPECT_EQ(UI::UISubScreen::FoldStreamId("not an id"), UI::UISubScreen::kInvalidFoldedId);
  // The sample disc's options stream carries this id (data/sample/streams/frontend/options.stream).
  EXPECT_EQ(UI::UISubScreen::FoldStreamId(UIScreenManager::GetMenuGuidStr("options")), 0x2F76C37Au);
}

TEST_F(ScreensTest, APopupShownWhileThePlayerRefusesActivationIsAnsweredAtOnceWithItsSelection) {
  // Leaves "base" out, so the player turns the activation down when the popup asks to be shown.
  StartScreens(false);
  // The answer arrives inside Show, before a layer exists. It carries the preselected option 1 and
  // isn't marked aborted, unlike a popup turned away by a full stack.
  Popup("question", {"no", "yes"}, 1)->Show();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].choice, 1);
  EXPECT_FALSE(answers[0].aborted);
  EXPECT_EQ(UIPopupScreen::GetSingleton().GetNumOfPopups(), 0u);
  EXPECT_FALSE(UIPopupScreen::GetSingleton().IsVisible()) << "nothing shown";
  // A message that can't be shown is forgotten, not kept for the time when the player becomes
  // ready.
  UIPopupScreen::GetSingleton().ShowTextMessage("dropped");
  EXPECT_TRUE(UIPopupScreen::GetSingleton().GetMessage().empty());
}

TEST_F(ScreensTest, TheMovieReadsTheLayersThroughTheNativesAndTheTopAnswersOnce) {
  StartScreens();
  // No option is preselected, yet the movie is told below that option 0 is selected, so the
  // highlight always has a place to start.
  UIPopupInfo* info = Popup("save?", {"no", "yes"});
  info->SetFullScreen(true);
  info->SetIsShortDescription(true);
  info->Show();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  EXPECT_TRUE(screen.IsVisible());
  EXPECT_EQ(screen.GetParent(), UIScreenManager::GetSingletonPtr());
  SettlePopupScreen();
  EXPECT_STREQ(screen.GetPath(), "_level4");
  // Once its movie is in, the screen tells it to read the number of layers; the movie then fetches
  // the rest through the natives.
  EXPECT_TRUE(Called("syncNumOfPopups@_level4"));

  EXPECT_EQ(AsInt(CallPopupNative("GetNumOfPopups", {})), 1);
  EXPECT_EQ(AsText(CallPopupNative("GetDescription", {Int(0)})), "save?");
  EXPECT_EQ(AsText(CallPopupNative("GetOption", {Int(0), Int(1)})), "yes");
  EXPECT_EQ(AsInt(CallPopupNative("GetNumOfOptions", {Int(0)})), 2);
  EXPECT_EQ(AsInt(CallPopupNative("GetSelected", {Int(0)})), 0);
  EXPECT_TRUE(CallPopupNative("GetIsUsingFullScreen", {Int(0)})->toBool());
  EXPECT_FALSE(CallPopupNative("GetIsBackEnabled", {Int(0)})->toBool());
  EXPECT_TRUE(CallPopupNative("GetIsShortDescription", {Int(0)})->toBool());
  // Layers and options outside the stack are movie mistakes: undefined.
  for (const char* name : {"GetDescription", "GetNumOfOptions", "GetSelected", "GetIsBackEnabled"}) {
    // The stack holds one layer, so 0 is the only valid index. One past the end, a negative index
    // and a missing argument must each give undefined rather than read outside the stack.
    EXPECT_TRUE(CallPopupNative(name, {Int(1)})->isUndefined()) << name;
    EXPECT_TRUE(CallPopupNative(name, {Int(-1)})->isUndefined()) << name;
    EXPECT_TRUE(CallPopupNative(name, {})->isUndefined()) << name;
  }
  EXPECT_TRUE(CallPopupNative("GetOption", {Int(0), Int(2)})->isUndefined());
  EXPECT_TRUE(CallPopupNative("GetOption", {Int(0), Int(-1)})->isUndefined());
  // Layer 3 doesn't exist, so the request is dropped and the waiting popup stays unanswered.
  CallPopupNative("SetSelected", {Int(3), Int(1)});
  EXPECT_TRUE(answers.empty());

  // Accept without moving: option 0.
  CallPopupNative("SetSelected", {Int(0)});
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].choice, 0);
  EXPECT_FALSE(answers[0].aborted);
  EXPECT_EQ(screen.GetNumOfPopups(), 0u);
  EXPECT_FALSE(screen.IsVisible()) << "the last answer closes the screen";
  EXPECT_TRUE(Called("onClose@_level4"));
  // Answered has already deleted the popup, so a repeated accept from the movie must find an empty
  // stack and not reach the old layer.
  CallPopupNative("SetSelected", {Int(0), Int(1)});
  EXPECT_EQ(answers.size(), 1u) << "answered once";
  UITick(5);
}

// A shutdown closes what is open at its start: the popups are answered as
// aborted and the manager's main child (here the pause menu) closes, so no
// screen is left holding the movie player for the next loop.
TEST_F(ScreensTest, AShutdownAbortsThePopupsAndClosesTheMainChild) {
  UIScreenManager& manager = StartScreens();
  UI::PauseLoader loader;
  // The first press only asks the loader for the pause data. The next two lines play the end of
  // that load, flag cleared and simulation released, so that the second press opens the menu.
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  UI::s_bActiveLoad = false;
  Vyx::VyxScreen::UnPauseSim();
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  ASSERT_EQ(manager.GetChildScreen(), manager.GetPauseScreen());
  Popup("quit?", {"yes", "no"}, 1)->Show();
  SettlePopupScreen();
  ASSERT_TRUE(UIPopupScreen::GetSingleton().IsVisible());
  ASSERT_NE(Modules::ShutdownManager::Create(), nullptr);
  // No tick lies between Create and these checks: aborting the popup and closing the child both
  // happen while the shutdown manager is being made.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_TRUE(answers[0].aborted);
  EXPECT_FALSE(UIPopupScreen::GetSingleton().IsVisible());
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  EXPECT_FALSE(manager.GetPauseScreen()->IsVisible());
  Modules::ShutdownManager::Destroy();
  UITick(5);
}

TEST_F(ScreensTest, PopupsStackToFiveAndASixthIsAnsweredAtOnceAsAborted) {
  StartScreens();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  // The preselected options from bottom to top are 0, 1, 2, 0 and 1, which lets the order of the
  // aborts further down be read from the choices.
  for (int i = 0; i < 5; ++i) Popup("layer", {"a", "b", "c"}, i % 3)->Show();
  EXPECT_EQ(screen.GetNumOfPopups(), 5u);
  EXPECT_TRUE(answers.empty());
  // The full stack gives the sixth popup its own preselected option back, marked aborted, and the
  // five layers below it stay as they were.
  Popup("sixth", {"a", "b"}, 1)->Show();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].choice, 1);
  EXPECT_TRUE(answers[0].aborted);
  EXPECT_EQ(screen.GetNumOfPopups(), 5u);
  SettlePopupScreen();

  // Only the top layer answers.
  screen.SetSelected(2, 1);
  // The top is layer 4, so an answer meant for layer 2 is ignored.
  EXPECT_EQ(answers.size(), 1u);
  // Cancelling is a real answer by the player: it gives -1 without the aborted mark and removes
  // one layer, so the screen stays up for the other four.
  CallPopupNative("SetCancelled", {Int(4)});
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].choice, -1);
  EXPECT_FALSE(answers[1].aborted);
  EXPECT_TRUE(screen.IsVisible());

  // Layers 3, 2, 1 and 0 are left and answer in that order with 0, 2, 1 and 0. With the two
  // earlier answers that makes six.
  screen.AbortAll();
  ASSERT_EQ(answers.size(), 6u);
  for (std::size_t i = 2; i < answers.size(); ++i) EXPECT_TRUE(answers[i].aborted);
  EXPECT_EQ(answers[2].choice, 0) << "top down: layer 3 preselected option 0";
  EXPECT_EQ(answers[5].choice, 0) << "the bottom layer last";
  EXPECT_FALSE(screen.IsVisible());
  UITick(5);
}

TEST_F(ScreensTest, APopupItsOwnerDeletesUnansweredLeavesTheStack) {
  StartScreens();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  UIPopupInfo* lower = Popup("lower");
  UIPopupInfo* upper = Popup("upper");
  lower->Show();
  upper->Show();
  // The stack keeps plain pointers, so the popup has to be taken out before its owner deletes it.
  // Its callback isn't called, which is why the test deletes it itself.
  screen.ForgetPopup(lower);
  delete lower;
  ASSERT_EQ(screen.GetNumOfPopups(), 1u);
  // The upper popup moves down from layer 1 to layer 0 when the one below it goes, so a layer
  // index is valid only until the stack next changes.
  EXPECT_EQ(screen.GetLayer(0), upper);
  EXPECT_EQ(screen.GetLayer(1), nullptr);
  // Forgetting null is allowed and changes nothing.
  screen.ForgetPopup(nullptr);
  EXPECT_EQ(screen.GetNumOfPopups(), 1u);
  screen.SetSelected(0, 0);
  // The single answer is the upper popup's; the forgotten one never reported.
  EXPECT_EQ(answers.size(), 1u);
  UITick(5);
}

// A callback that asks the next question.
void AskAgain(int choice, UIPopupInfo* info, bool aborted) {
  // Records the answer and deletes the popup first, so info must not be used below this call.
  Answered(choice, info, aborted);
  // Only the first answer asks again. The follow-up also has the plain callback, so the chain ends
  // after two popups.
  if (gAnswers->size() == 1) {
    auto* next = new UIPopupInfo;
    next->SetDescription("again");
    next->SetCallback(&Answered);
    next->Show();
  }
}

TEST_F(ScreensTest, ACallbackThatShowsTheNextPopupKeepsTheScreenOpen) {
  StartScreens();
  auto* first = Popup("first");
  first->SetCallback(&AskAgain);
  first->Show();
  SettlePopupScreen();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  screen.SetSelected(0, 0);
  EXPECT_EQ(answers.size(), 1u);
  // The new popup was pushed while the first was still being answered, so the count is back at 1.
  // The screen may decide about closing only after the callback has returned, or it would shut on
  // the new question.
  EXPECT_EQ(screen.GetNumOfPopups(), 1u);
  EXPECT_TRUE(screen.IsVisible());
  EXPECT_STREQ(screen.GetLayer(0)->GetDescription(), "again");
  screen.SetSelected(0, 0);
  EXPECT_FALSE(screen.IsVisible());
  UITick(5);
}

TEST_F(ScreensTest, PopupInputFollowsTheTopLayersFlags) {
  StartScreens();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  // Accept depends on the flags of the top layer and so needs one. Up and down ask nothing of the
  // layers and reach the movie even with an empty stack.
  screen.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_ACCEPT);
  EXPECT_TRUE(calls.empty()) << "no layer: accept ignored";
  screen.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAD_UP);
  EXPECT_EQ(calls.size(), 1u) << "up and down go to the movie whatever the layers";

  UIPopupInfo* info = Popup("port");
  // Swaps the confirming event: while this is set the pause event counts as accept, and the accept
  // event itself does nothing.
  info->SetUsePauseEvent(true);
  info->Show();
  SettlePopupScreen();
  // One input and the single movie call it must cause under the given flags; the popup's
  // pause-event flag stays on for the whole table.
  struct Row {
    bool ignoreInput, backAllowed;
    Vyx::eUIEvent event;
    const char* call;  // null: nothing
  };
  // Ignoring input blocks the pause and cancel events even where going back is allowed, but not
  // the movement keys. L2 and R2 act as up and down, and cancel passes only with the back button
  // allowed.
  const Row rows[] = {
      {false, false, Vyx::UI_EVENT_ACCEPT, nullptr},
      {false, false, Vyx::UI_EVENT_PAUSE, "acceptKeyPressed@_level4"},
      {false, false, Vyx::UI_EVENT_CANCEL, nullptr},
      {false, true, Vyx::UI_EVENT_CANCEL, "cancelKeyPressed@_level4"},
      {true, true, Vyx::UI_EVENT_PAUSE, nullptr},
      {true, true, Vyx::UI_EVENT_CANCEL, nullptr},
      {true, false, Vyx::UI_EVENT_PAD_UP, "upKeyPressed@_level4"},
      {true, false, Vyx::UI_EVENT_L2, "upKeyPressed@_level4"},
      {true, false, Vyx::UI_EVENT_PAD_DOWN, "downKeyPressed@_level4"},
      {false, false, Vyx::UI_EVENT_R2, "downKeyPressed@_level4"},
      {false, false, Vyx::UI_EVENT_SELECT, nullptr},
  };
  for (const Row& row : rows) {
    info->SetIgnoreInput(row.ignoreInput);
    info->SetAllowBackButton(row.backAllowed);
    // Cleared for each row so that the size check catches an extra call as well as a missing one.
    calls.clear();
    screen.HandleInput(Vyx::UI_CONTROLLER_ONE, row.event);
    if (row.call == nullptr) {
      EXPECT_TRUE(calls.empty()) << row.event;
    } else {
      ASSERT_EQ(calls.size(), 1u) << row.event;
      EXPECT_EQ(calls[0], row.call) << row.event;
    }
  }
  // Back to the defaults, under which the plain accept event confirms again.
  info->SetUsePauseEvent(false);
  info->SetIgnoreInput(false);
  calls.clear();
  screen.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_ACCEPT);
  EXPECT_EQ(calls, std::vector<std::string>{"acceptKeyPressed@_level4"});
  calls.clear();
  // Hiding is only a call to the movie. The layer itself remains on the stack, so AbortAll still
  // has to answer it.
  info->HideTopLayer();
  EXPECT_EQ(calls, std::vector<std::string>{"HideTopLayer@_level4"});
  screen.AbortAll();
  UITick(5);
}

TEST_F(ScreensTest, AnEmptyTextMessageHidesTheBoxAndClosesTheScreenWhenNoPopupIsLeft) {
  StartScreens();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  // A text message opens the screen without a popup on the stack. The text reaches the movie only
  // after its load has been reported, so it has to be kept until then.
  screen.ShowTextMessage("Saving...");
  EXPECT_TRUE(screen.IsVisible());
  SettlePopupScreen();
  EXPECT_TRUE(Called("showMsgBox@_level4(Saving...)"));
  // The empty text is the signal to hide the box. With no popup left the screen has no more use
  // and closes; a popup still waiting would be a reason to stay.
  screen.ShowTextMessage("");
  UITick(2);
  EXPECT_TRUE(Called("hideMsgBox@_level4"));
  EXPECT_FALSE(screen.IsVisible());
  UITick(5);
}

TEST_F(ScreensTest, APausePressAsksThePauseLoaderUntilTheDataIsInThenOpensThePauseMenuAtLevelTwo) {
  UIScreenManager& manager = StartScreens();
  UI::PauseLoader loader;
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  EXPECT_TRUE(UI::PauseLoader::Active());
  EXPECT_TRUE(UI::PauseLoader::IsPauseScreenCurrentlyLoaded());
  EXPECT_FALSE(UI::PauseLoader::IsTeleportMode());
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  // A marker value: a press that started the load again would not leave the count at 3.
  UI::s_uLoadTicks = 3;
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  EXPECT_EQ(UI::s_uLoadTicks, 3u) << "dropped while the loader works";
  // Plays the end of the load by hand: the loader no longer counts as active and the simulation it
  // held is let go, so the next press can open the menu.
  UI::s_bActiveLoad = false;
  Vyx::VyxScreen::UnPauseSim();
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);
  EXPECT_EQ(manager.GetChildScreen(), manager.GetPauseScreen());
  EXPECT_TRUE(manager.GetPauseScreen()->IsVisible());
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_PAUSE);  // a second press: one main child
  // One close is enough to leave the manager without a child, which shows that the extra press
  // above added no second pause menu.
  manager.CloseChildScreen();
  EXPECT_EQ(manager.GetChildScreen(), nullptr) << "the manager sees its child close";
  UITick(5);
}

TEST_F(ScreensTest, ThePauseMenuIsRefusedWhileAnyConditionFails) {
  StartScreens();
  // Without the level services nothing may pause.
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  // The hooks start without a function for the level services, and an absent one counts as closed.
  // That is why the first check refuses and this lambda is all it takes to allow pausing.
  UI::UIStartupHooks hooks;
  hooks.areLevelServicesOpen = [] { return true; };
  UI::SetUIStartupHooks(hooks);
  EXPECT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  EXPECT_TRUE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
  UI::UIScreenManagerEventHandler handler;
  PXD::CEventId disable, enable;
  // The message ids are obtained by name, so the test reaches the handler in the same way as a
  // sender that knows nothing but the names.
  PXD::CEventHandler::RegisterMsg(disable, "iMsgDisablePauseMenu");
  PXD::CEventHandler::RegisterMsg(enable, "iMsgEnablePauseMenu");
  PXD::SendMsg(disable);
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  EXPECT_FALSE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
  PXD::SendMsg(enable);
  EXPECT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  // While the picture-in-picture may not be turned off, the pause menu is refused. The flag is a
  // global and is set back right after the check.
  UI::UITutorialPiPScreen::s_okayOff = false;
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  UI::UITutorialPiPScreen::s_okayOff = true;
  // A save spot's process that has completed holds the pause menu, the
  // weapon wheel and the save screen off until it is cleaned up.
  Modules::SaveGame::m_bSavingProcessCompleted = true;
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  EXPECT_FALSE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
  // Opening the save screen is turned down inside the manager itself, so the caller gets no child
  // and has to ask again later.
  UIScreenManager::GetSingleton().OpenSaveLoadScreen();
  EXPECT_EQ(UIScreenManager::GetSingleton().GetChildScreen(), nullptr);
  Modules::SaveGame::m_bSavingProcessCompleted = false;
  EXPECT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  // An in-game video holds the pause menu and the wheel off while it plays.
  Modules::InGameVideoPlayer::s_isPlaying = true;
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  EXPECT_FALSE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
  Modules::InGameVideoPlayer::s_isPlaying = false;
  // After each condition is lifted, the menu must be allowed again. Otherwise a later refusal
  // could come from an earlier condition that had stuck.
  EXPECT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  // So does a shutdown under way, which also closes an open wheel.
  EXPECT_FALSE(UI::UIWeaponWheelScreen::ShouldCloseWeaponWheel());
  ASSERT_NE(Modules::ShutdownManager::Create(), nullptr);
  EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
  EXPECT_FALSE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
  // The same state that refuses a new wheel must also close one that is already open.
  EXPECT_TRUE(UI::UIWeaponWheelScreen::ShouldCloseWeaponWheel());
  Modules::ShutdownManager::Destroy();
  UI::SetUIStartupHooks({});
  UITick(5);
}

// The fade into face creation: refused while anything forbids pausing, a
// main child is open or the movie player is stopping; otherwise the logic
// pauses under reason 0x10, the screen fades to black and the completed fade
// opens the screen of the fade's bit at level one.
TEST_F(ScreensTest, TheFadeIntoFaceCreationOpensItsScreenOnlyOnceTheFadeCompletes) {
  UIScreenManager& manager = StartScreens();
  UI::UIStartupHooks hooks;
  hooks.areLevelServicesOpen = [] { return true; };
  UI::SetUIStartupHooks(hooks);
  Modules::ScreenFX fx;
  Modules::SubtitleManager subtitles;
  UI::UIScreenManagerEventHandler handler;
  using Handler = UI::UIScreenManagerEventHandler;

  // One reason to refuse the fade, with a function that switches it on and off. The functions
  // capture nothing, so plain pointers can hold them and the handler is passed in.
  struct Refusal {
    const char* why;
    void (*set)(Handler&, bool on);
  };
  const Refusal refusals[] = {
      {"pause menu disabled", [](Handler& h, bool on) { h.m_flags = on ? Handler::kPauseMenuDisabled : 0; }},
      {"save process completed", [](Handler&, bool on) { Modules::SaveGame::m_bSavingProcessCompleted = on; }},
      {"level services closed",
       [](Handler&, bool on) {
         // Switching this on installs hooks without a level-services function, which reads as
         // closed; switching it off puts the open one back for the next case.
         UI::UIStartupHooks h;
         if (!on) h.areLevelServicesOpen = [] { return true; };
         UI::SetUIStartupHooks(h);
       }},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.why);
    r.set(handler, true);
    // In the first case the flags already hold the disabled bit, so they are compared with their
    // earlier value instead of with zero.
    const std::uint32_t before = handler.m_flags;
    handler.FadeToPelvanScreen();
    EXPECT_EQ(handler.m_flags, before);
    EXPECT_FALSE(fx.fade.active);
    // A pause request takes effect only at the next Poll. Without this call the check below would
    // pass even if the refused fade had asked for a pause.
    PXD::MainLoop::Logic::Poll();
    EXPECT_FALSE(PXD::MainLoop::Logic::IsPaused());
    r.set(handler, false);
  }
  EXPECT_EQ(handler.m_flags, 0u);

  // An apparel fade started and then a face-creation one: the later bit wins.
  handler.FadeToApparelScreen();
  EXPECT_EQ(handler.m_flags, Handler::kFadeToApparel);
  EXPECT_TRUE(fx.fade.active);
  // The fade carries the face-creation bit in its context, which sets it apart from fades started
  // for other purposes.
  EXPECT_EQ(fx.fade.m_context & Modules::CONTEXT_FACE_CREATION, Modules::CONTEXT_FACE_CREATION);
  PXD::MainLoop::Logic::Poll();  // the requested state takes effect
  EXPECT_TRUE(PXD::MainLoop::Logic::IsPaused());
  EXPECT_EQ(manager.GetChildScreen(), nullptr) << "nothing opens before the fade completes";
  // Marks the first fade as no longer running without sending its completion, so the second
  // request can start a fade of its own.
  fx.fade.active = false;
  handler.FadeToPelvanScreen();
  // Equality, not a bit test: the apparel bit has to be gone, or the completed fade would have two
  // screens to choose from.
  EXPECT_EQ(handler.m_flags, Handler::kFadeToPelvan);

  EXPECT_FALSE(subtitles.IsSuppressed());
  // Sends the completion by hand instead of waiting for the fade to run, which makes the moment of
  // opening exact.
  PXD::SendMsg(Modules::iMsgFadeComplete);
  EXPECT_TRUE(subtitles.IsSuppressed()) << "no subtitle over face creation";
  ASSERT_NE(manager.GetChildScreen(), nullptr);
  EXPECT_STREQ(manager.GetChildScreen()->GetName(), "pelvan");
  // The bit is used up when the screen opens. That is what makes the handler ignore the completion
  // messages of later fades, which reach it too.
  EXPECT_EQ(handler.m_flags, 0u);
  // A later completed fade (another module's) opens nothing more.
  Vyx::VyxScreen* child = manager.GetChildScreen();
  PXD::SendMsg(Modules::iMsgFadeComplete);
  EXPECT_EQ(manager.GetChildScreen(), child);

  // With the face-creation screen open as the main child no fade starts.
  handler.FadeToApparelScreen();
  // Zero flags show that the request was refused outright and not kept for the time after the open
  // screen closes.
  EXPECT_EQ(handler.m_flags, 0u);
  UI::SetUIStartupHooks({});
}

// The movie player stopping refuses the fade too.
TEST_F(ScreensTest, NoFadeIntoFaceCreationStartsWhileTheMoviePlayerIsStopping) {
  StartScreens();
  UI::UIStartupHooks hooks;
  hooks.areLevelServicesOpen = [] { return true; };
  UI::SetUIStartupHooks(hooks);
  Modules::ScreenFX fx;
  UI::UIScreenManagerEventHandler handler;
  // The request to stop is enough; the service doesn't have to have stopped yet for the fade to be
  // refused.
  Service().RequestStopService();
  handler.FadeToPelvanScreen();
  EXPECT_EQ(handler.m_flags, 0u);
  EXPECT_FALSE(fx.fade.active);
  UI::SetUIStartupHooks({});
}

TEST_F(ScreensTest, ZOpensTheWeaponWheelAtLevelTwoOnlyWhenAllowedAndNoMainChildIsOpen) {
  UIScreenManager& manager = StartScreens();
  // With their movies resident these screens open without loading a stream first.
  for (const char* movie : {"weaponwheel", "tutorialpip", "savegame"}) EXPECT_NE(Res().LoadMovie(movie), nullptr);
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
  EXPECT_EQ(manager.GetChildScreen(), nullptr) << "no level: no wheel";
  UI::UIStartupHooks hooks;
  hooks.areLevelServicesOpen = [] { return true; };
  UI::SetUIStartupHooks(hooks);
  // Claims that the pause data is loaded, so the menu can be opened directly without going through
  // the loader.
  UI::s_bActiveLoadedPauseScreen = true;
  manager.OpenPauseMenuScreen(nullptr);
  // The wheel is allowed in general by now, so it is the open pause menu alone that turns this
  // press away.
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
  EXPECT_EQ(manager.GetChildScreen(), manager.GetPauseScreen()) << "the pause menu stays the one main child";
  manager.CloseChildScreen();
  manager.HandleInput(Vyx::UI_CONTROLLER_ONE, Vyx::UI_EVENT_Z);
  Vyx::VyxScreen* wheel = manager.GetChildScreen();
  ASSERT_NE(wheel, nullptr);
  EXPECT_STREQ(wheel->GetName(), "weaponwheel");
  // Bit 0 of the mask is the pause event. An ordinary sub-screen clears it and lets the event pass
  // on, while the wheel takes it itself.
  EXPECT_TRUE(wheel->GetListener().m_EventMask & 1u) << "the wheel keeps the pause event";
  manager.CloseChildScreen();
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  // A name without a screen must open nothing, rather than leave the manager with an empty main
  // child.
  manager.OpenPelvanScreen("nosuchscreen");
  EXPECT_EQ(manager.GetChildScreen(), nullptr);
  manager.OpenTutorialPiPScreen();
  ASSERT_NE(manager.GetTutorialPiPScreen(), nullptr);
  // The picture-in-picture leaves the Z bit out of its mask, so the event isn't taken by a screen
  // that only lies on top.
  EXPECT_FALSE(manager.GetTutorialPiPScreen()->GetListener().m_EventMask & (1u << Vyx::UI_EVENT_Z));
  // As once the picture-in-picture has shown: it may be turned off again.
  UI::UITutorialPiPScreen::s_okayOff = true;
  // Moves the frame count on, because the picture-in-picture stamps the current frame and would
  // still count as just shown.
  TULM::Time::g_elapsedFrameCount += 5;
  manager.OpenSaveLoadScreen();
  EXPECT_NE(manager.GetChildScreen(), nullptr) << "the picture-in-picture is no main child";
  manager.CloseChildScreen();
  manager.CloseTutorialPiPScreen();
  EXPECT_EQ(manager.GetTutorialPiPScreen(), nullptr);
  manager.CloseTutorialPiPScreen();  // closed or missing: nothing
  UI::SetUIStartupHooks({});
  UITick(10);
  // The picture-in-picture stamped this frame; later tests start afresh.
  UI::UITutorialPiPScreen::ResetPermissions();
}

TEST_F(ScreensTest, ASubScreenWithAResidentMovieOpensInTheSameTickAndLoadsNoStream) {
  UIScreenManager& manager = StartScreens();
  ASSERT_NE(Res().LoadMovie("options"), nullptr);
  auto* options = Vyx::VyxExtObject::Create<UI::UISubScreen>("options", 0u, 0u, false);
  options->AddRef();
  options->Initialize();
  EXPECT_EQ(options->GetListener().m_EventMask, 0xFFFEu) << "the pause event passes on";
  manager.OpenChild(options, "_level2", 0);
  // Checked without a tick in between: with the movie resident, nothing is left to wait for.
  EXPECT_TRUE(options->IsVisible());
  EXPECT_EQ(options->GetStreamHandle(), 0u);
  options->Close(Vyx::VyxScreen::kFlagUnload);
  // The path is empty because the screen closes before the UI has ticked once since it was opened.
  EXPECT_TRUE(Called("onClose@"));
  UITick(5);
  options->Release();
}

TEST_F(ScreensTest, AnUnknownMenuFailsQuietlyAndItsParentSeesTheChildRemoved) {
  UIScreenManager& manager = StartScreens();
  auto* lost = Vyx::VyxExtObject::Create<UI::UISubScreen>("nosuchmenu", 0u, 0u, true);
  lost->AddRef();
  // The unknown name causes no error here. It shows only after the screen has been added, when no
  // movie can be found for it.
  lost->Initialize();
  manager.OpenChild(lost, "_level2", 0);
  EXPECT_FALSE(lost->IsVisible()) << "waits for its movie";
  // The screen already counts as a child while it waits, although it isn't visible. Code that
  // walks the children must expect such entries.
  EXPECT_EQ(manager.GetNumChildren(), 1);
  UITick(5);
  EXPECT_EQ(manager.GetNumChildren(), 0) << "the parent sees it removed";
  // The manager has let go of the screen by now; the reference taken with AddRef is what keeps
  // this access valid.
  EXPECT_FALSE(lost->IsVisible());
  lost->Release();
  UITick(2);
}

// The HUD controller with what it asks when pausing is asked about: its
// managers, the popup window and the accomplishment screen's singleton
// left to each case.
class ScreensOverHudTest : public ScreensTest {
 protected:
  // Opens the level services for each test of this fixture, so a refused pause can only come from
  // the HUD or from what a case switches on.
  void SetUp() override {
    ScreensTest::SetUp();
    UI::UIStartupHooks hooks;
    hooks.areLevelServicesOpen = [] { return true; };
    UI::SetUIStartupHooks(hooks);
  }
  void TearDown() override {
    UI::SetUIStartupHooks({});
    ScreensTest::TearDown();
  }

 public:
  // Public because the functions in the case table reach these members through a
  // ScreensOverHudTest reference. A test body belongs to a derived class, and C++ doesn't let that
  // use protected members through a reference to the base.
  Modules::HUD::HUDManager hudManager;
  Modules::HUD::HUDResourceManager resources{nullptr};
  Modules::ButtonAnimManager anims;
  Modules::PopupWindow popup;
  Modules::Qmhud hud;
  // Empty except during the one case that needs it, since the existence of the screen matters to
  // the HUD's check.
  std::unique_ptr<Modules::MajorAccomplishmentScreen> accomplishments;
};

// Each thing that makes the HUD unsafe to pause keeps the pause menu (and
// with it the weapon wheel) shut.
TEST_F(ScreensOverHudTest, ThePauseMenuWaitsUntilTheHudIsSafeToPause) {
  StartScreens();
  // A condition with its switch. Each switch has to undo exactly what it did, since all the cases
  // share one fixture.
  struct Unsafe {
    const char* why;
    void (*set)(ScreensOverHudTest&, bool on);
  };
  const Unsafe cases[] = {
      {"a tutorial text holds the game",
       [](ScreensOverHudTest& t, bool on) {
         t.hud.SetTutorialTextState(on ? Modules::LISTENING_FOR_CLOSE_BUTTON : Modules::HIDDEN);
       }},
      {"the accomplishment screen runs",
       [](ScreensOverHudTest& t, bool on) {
         if (on) {
           // The screen runs while it holds the paused tick.
           t.accomplishments = std::make_unique<Modules::MajorAccomplishmentScreen>();
           t.accomplishments->LinkMsgOnce(PXD::iMsgPausedTick);
         } else {
           // Gives the tick back before the object goes, in reverse order of the setting up.
           t.accomplishments->UnLinkMsg(PXD::iMsgPausedTick);
           t.accomplishments.reset();
         }
       }},
      {"the popup window shows",
       [](ScreensOverHudTest& t, bool on) {
         t.popup.m_flags = on ? Modules::PopupWindow::kFlagShowing : 0u;
       }},
      {"the pause screen is loaded", [](ScreensOverHudTest&, bool on) { UI::s_bActiveLoadedPauseScreen = on; }},
      {"a special screen runs",
       [](ScreensOverHudTest& t, bool on) { t.hud.m_flags = on ? Modules::Qmhud::kFlagSpecialScreen : 0u; }},
  };
  // Without this starting point a case could seem to pass merely because pausing was impossible
  // from the beginning.
  ASSERT_TRUE(hud.IsSafeToPause());
  ASSERT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  for (const Unsafe& c : cases) {
    SCOPED_TRACE(c.why);
    c.set(*this, true);
    // The HUD's own answer is checked first, so a failure tells whether the HUD missed the
    // condition or the manager failed to ask it.
    EXPECT_FALSE(hud.IsSafeToPause());
    EXPECT_FALSE(UIScreenManager::IsAbleToShowPauseMenu());
    EXPECT_FALSE(UIScreenManager::IsAbleToShowWeaponWheelMenu());
    c.set(*this, false);
    EXPECT_TRUE(UIScreenManager::IsAbleToShowPauseMenu());
  }
}

// A popup pauses the game itself unless the HUD already holds it paused (a
// tutorial text); closing lets go only of a pause the popup made.
TEST_F(ScreensOverHudTest, APopupLeavesAGameTheHudHoldsPausedToTheHud) {
  StartScreens();
  UIPopupScreen& screen = UIPopupScreen::GetSingleton();
  // The order matters little, since each round ends unpaused with the popup gone; the second round
  // differs only in the tutorial text that is up.
  for (bool hudHolds : {false, true}) {
    SCOPED_TRACE(hudHolds ? "the HUD holds the game" : "the game runs");
    hud.SetTutorialTextState(hudHolds ? Modules::LISTENING_FOR_CLOSE_BUTTON : Modules::HIDDEN);
    ASSERT_EQ(hud.ExpectsPausedState(), hudHolds);
    Popup("quit?", {"yes", "no"}, 1)->Show();
    SettlePopupScreen();
    ASSERT_TRUE(screen.IsVisible());
    // Lets a requested pause take effect before it is read.
    PXD::MainLoop::Logic::Poll();
    // With the HUD in charge the logic stays unpaused here, because the test sets only the HUD's
    // text state and the popup adds no pause of its own. In the other round the popup's pause is
    // the only one.
    EXPECT_EQ(PXD::MainLoop::Logic::IsPaused(), !hudHolds);
    CallPopupNative("SetSelected", {Int(0), Int(1)});
    UITick(5);
    EXPECT_FALSE(screen.IsVisible());
    // The answer closed the popup, so its pause must be gone in the first round, and in the second
    // there was none to lift.
    PXD::MainLoop::Logic::Poll();
    EXPECT_FALSE(PXD::MainLoop::Logic::IsPaused());
  }
  hud.SetTutorialTextState(Modules::HIDDEN);
}

}  // namespace
