// The movie-player service with real movies: start and stop, screens
// switching the player on and off, the open and close step sequences, the
// screen tree, predecessors, input, and the service's commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "framework/core/logic.h"
#include "ui_game_support.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_screen.h"
#include "uiplayer/vyx_animation_pool.h"
#include "uiplayer/vyx_instance.h"
#include "uiplayer/vyx_interpreter.h"
#include "uiplayer/vyx_player.h"

namespace {

using namespace uigame;

// "base" sends the UI tick every frame.
const char* const kBase =
    "frame\naction\npush 0 \"system\"\ngetvariable\npush \"Tick\"\ncallmethod\npop\nend\nend\n"
    "frame\naction\npush 0 \"system\"\ngetvariable\npush \"Tick\"\ncallmethod\npop\nend\nend\n";
// A screen movie that reports itself loaded at "_level1".
const char* const kMenu =
    "frame\naction\npush \"_level1\" 1 \"system\"\ngetvariable\npush \"LoadComplete\"\ncallmethod\npop\nstop\nend\nend\n";

// Points at the running test's event list from SetUp to the end of TearDown. The screen hooks are
// virtual calls made by the player and know nothing of the fixture, so they reach the list through
// this global.
std::vector<std::string>* gEvents = nullptr;
// Overwritten by every hide hook. A test that reads it after a stop can tell whether the hook ran
// before or after the service went down, which the end state alone would not show.
bool gServiceUpAtHide = false;
// A screen movie that never reports its load.
const char* const kSilent = "frame\naction\nstop\nend\nend\n";

// A screen that turns its hooks into log lines of the form "name what", for example "menu shown",
// so that a test can compare the order of steps across several screens with one vector. The public
// fields below make it close itself from inside a hook or take longer to close; they are read when
// the hook runs, so set them before that step is due.
class TestScreen : public VyxScreen {
 public:
  explicit TestScreen(const char* name) : VyxScreen(name, 0, 16, PRIORITY_SCREEN) {}
  void OnShowComplete() override {
    Note("shown");
    // Closing from here means the close is asked for while the open's own show step is still
    // running, so the close steps join a sequence that is in the middle of its work.
    if (closeOnShow) Close(kFlagUnload);
  }
  void OnHideComplete() override {
    Note("hidden");
    // The manager pointer is tested first, so the hook gives false instead of a crash if it runs
    // with no manager left.
    gServiceUpAtHide = VyxManager::GetSingletonPtr() != nullptr && VyxManager::GetSingletonPtr()->IsServiceStarted();
  }
  // Close steps of its own: a wait of some ticks before the hide step.
  void BuildCustomCloseScreenSequence() override {
    // With a delay of 0 no step is added, so the close sequence is just the player's own steps.
    // The hook runs while the sequence is being built, so a later change of closeDelay has no
    // effect on a close already asked for.
    if (closeDelay > 0) GetSequence().AddFramesDelay(closeDelay);
  }
  void OnCloseChild(VyxScreen* child) override { Note(std::string("child closed ") + child->GetName()); }
  // The controller is ignored and the event is logged as its number, so an accept press reads
  // "menu input 6".
  void HandleInput(eUIController, eUIEvent event) override {
    Note("input " + std::to_string(event));
    if (closeOnInput) Close(kFlagUnload);
  }
  // Events are dropped while no list is set.
  void Note(const std::string& what) {
    if (gEvents != nullptr) gEvents->push_back(std::string(GetName()) + " " + what);
  }
  // Closes the screen from within its input callback, while the listener manager is still handing
  // out input.
  bool closeOnInput = false;
  bool closeOnShow = false;
  // Counted in ticks and placed ahead of the hide step, so "hidden" is logged that much later.
  unsigned closeDelay = 0;
};

// Ties the screens to one running service. A test loads movies and starts the service, makes
// screens that it holds by a reference, then drives frames by Tick and reads the event log. Tests
// in which the player itself destroys the screens must empty the screens list without releasing.
class ServiceTest : public ServiceFixture {
 protected:
  void SetUp() override {
    ServiceFixture::SetUp();
    gEvents = &events;
  }
  // The order matters: the held references go while the player's memory still exists, then the
  // base takes the service down, and the log pointer is cleared last because hooks may still write
  // to it until then.
  void TearDown() override {
    ReleaseScreens();
    ServiceFixture::TearDown();
    gEvents = nullptr;
  }
  // Screens live in the player's memory: they go before the service stops.
  void ReleaseScreens() {
    // Gives back the one reference MakeScreen took for each screen. Emptying the list makes a
    // second call harmless, which is needed as TearDown calls this again after a test that did so
    // itself.
    for (VyxScreen* s : screens) s->Release();
    screens.clear();
  }
  // Both movies are in their slots before the start. An ASSERT in here leaves this helper and not
  // the test that called it.
  void StartWithMovies(const char* menu = kMenu) {
    ASSERT_NE(Res().LoadMovie("base", kBase), nullptr);
    ASSERT_NE(Res().LoadMovie("menu", menu), nullptr);
    Service().StartService();
    ASSERT_TRUE(Service().IsServiceStarted());
  }
  // A held screen (the test gives it back).
  TestScreen* MakeScreen(const char* name, const char* movie) {
    // The AddRef is the test's own reference. An open screen has a further one for being open, so
    // a screen made here outlives its close and can be inspected or opened again afterwards.
    auto* screen = VyxExtObject::Create<TestScreen>(name);
    screen->AddRef();
    screen->Initialize();
    screen->SetScreen(movie);
    // The screen listens to accept from the controllers; a screen set up like this has the
    // controller mask 255, which the test with children checks.
    screen->GetListener().SetController(NUM_UI_CONTROLLERS, 1);
    screen->GetListener().SetEvent(UI_EVENT_ACCEPT, 1);
    screens.push_back(screen);
    return screen;
  }
  // Gives null when no movie of that name is loaded, which the looping tests use to load their
  // movies in the first round and not again.
  static VyxAnimationInfo* Slot(const char* name) { return AnimationManager::GetSingletonPtr()->GetAnimation(name); }
  // Ticks until the condition holds; false after 30.
  template <class F>
  bool TickUntil(F condition) {
    // The condition is tested before each tick, so one that already holds costs no frame. After
    // the thirtieth tick it is tested once more, which makes 31 tests for 30 ticks.
    for (int i = 0; i < 30; ++i) {
      if (condition()) return true;
      Tick();
    }
    return condition();
  }

  // Filled through gEvents. Tests clear it midway to compare just the events of the next action.
  std::vector<std::string> events;
  // Raw pointers with one reference behind each. An entry whose screen was destroyed by other
  // means must be taken out before TearDown, or Release would run on freed memory.
  std::vector<VyxScreen*> screens;
};

TEST_F(ServiceTest, StartAndStopBringThePlayerUpAndDownOnce) {
  StartWithMovies();
  EXPECT_TRUE(bInitialized);
  // A start on a started service is not counted: the single stop that follows is enough to bring
  // the player down.
  Service().StartService();
  Service().StopService();
  EXPECT_FALSE(Service().IsServiceStarted());
  EXPECT_FALSE(bInitialized);
  EXPECT_EQ(VyxAuxMemory::GetSingletonPtr()->GetPageAllocator(), nullptr) << "the pages go back with the stop";
  Service().StopService();
  Service().StartService();
  EXPECT_TRUE(bInitialized) << "a stopped service starts again";
}

TEST_F(ServiceTest, OpeningAScreenActivatesLoadsStallsUntilLoadedThenEnablesInputAndShows) {
  StartWithMovies();
  TestScreen* menu = MakeScreen("menu", "menu");
  EXPECT_FALSE(Service().IsActivated());
  // The activation, the active count and the hold on input all change inside this call, before any
  // tick; loading and showing are left to the sequence.
  menu->Open(nullptr, "_level1");
  EXPECT_TRUE(Service().IsActivated());
  EXPECT_EQ(VyxScreen::GetNumActive(), 1);
  EXPECT_EQ(menu->GetListener().m_DisableCount, 1u) << "input is held off while the screen opens";
  // No help from the test is needed here, because the menu movie itself calls LoadComplete with
  // "_level1" in its first frame, and that is the path the screen was opened at.
  ASSERT_TRUE(TickUntil([&] { return !events.empty(); }));
  EXPECT_EQ(events, std::vector<std::string>{"menu shown"});
  EXPECT_STREQ(menu->GetPath(), "_level1");
  EXPECT_EQ(menu->GetListener().m_DisableCount, 0u);
  EXPECT_EQ(Slot("base")->m_RefCount, 1);
  EXPECT_EQ(Slot("menu")->m_RefCount, 1);
  ASSERT_NE(VyxFindLevel(1), nullptr) << "the screen's movie is at _level1";

  // The close is queued too, so the movies' counts fall over the next ticks. The hidden event is
  // the sign that the checks below may be made.
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events[1], "menu hidden");
  EXPECT_FALSE(Service().IsActivated()) << "closing the last screen deactivates";
  EXPECT_EQ(VyxScreen::GetNumActive(), 0);
  EXPECT_EQ(Slot("base")->m_RefCount, 0);
  EXPECT_EQ(Slot("menu")->m_RefCount, 0);
  // The movie stays in its slot after the last user has gone; it is the UnloadAll further down
  // that frees the slot.
  EXPECT_EQ(Slot("menu")->m_IsUsed, VyxAnimationInfo::LOADED_NOT_USED);
  ASSERT_NE(VyxAuxMemory::GetSingletonPtr()->GetPageAllocator(), nullptr);
  // Done by hand because this test stops the service itself, before TearDown would have released
  // anything.
  ReleaseScreens();
  const std::uint32_t pages = VyxAuxMemory::GetSingletonPtr()->GetPageAllocator()->GetPool().GetNumEntries();
  EXPECT_EQ(pages, 4u);
  // Made after the screens are gone and just before the stop, so the text it collects holds the
  // stop's own reports and nothing from the ticks before.
  qmtest::ChannelReports reports(UiReportChannel());
  Service().StopService();
  EXPECT_EQ(reports.text, "") << "every page is back in the pool at the stop";
  Res().UnloadAll();
  for (int i = 0; i < AnimationManager::kNumAnimations; ++i) {
    EXPECT_EQ(AnimationManager::GetSingletonPtr()->Slot(i).m_IsUsed, VyxAnimationInfo::NOT_USED) << i;
  }
}

TEST_F(ServiceTest, AMovieThatNeverReportsItsLoadLeavesTheScreenStalledUntilToldOrClosed) {
  StartWithMovies("frame\naction\nstop\nend\nend\n");
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  // Ten ticks are far more than the steps before the load need, so a screen still not shown by now
  // is held by the stall and not by a slow sequence.
  Tick(10);
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(menu->GetSequence().IsStalled());
  // The report is matched by path and returns the screen that was waiting there. No screen is at
  // "_level2" yet, so this gives null and leaves the stalled one as it was.
  EXPECT_EQ(VyxScreen::OnLoadComplete("_level2"), nullptr);
  EXPECT_EQ(VyxScreen::OnLoadComplete("_level1"), menu);
  Tick(2);
  EXPECT_EQ(events, std::vector<std::string>{"menu shown"});

  // A second screen on the same movie but at another level, left stalled on purpose while the
  // first one stays open and shown.
  TestScreen* other = MakeScreen("other", "menu");
  other->Open(nullptr, "_level2");
  Tick(3);
  other->Close(VyxScreen::kFlagUnload);
  // One event is there from the first screen, so the second entry is the first thing the other
  // screen logs. It being "hidden" proves that no "other shown" came before it.
  ASSERT_TRUE(TickUntil([&] { return events.size() == 2; }));
  EXPECT_EQ(events.back(), "other hidden") << "closing clears the stall, and the closed screen is never shown";
}

TEST_F(ServiceTest, RequestStopServiceWhileActiveWaitsForTheDeactivation) {
  StartWithMovies();
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  Tick();
  // The request is only noted. The open screen keeps the player active, so the three ticks that
  // follow must pass without a stop.
  Service().RequestStopService();
  Tick(3);
  EXPECT_TRUE(Service().IsServiceStarted()) << "no stop while the player is active";
  EXPECT_TRUE(Service().IsStopServiceRequested());
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
  // Waited for apart from the deactivation, since the service may go down in a later frame than
  // the one in which the player became inactive.
  ASSERT_TRUE(TickUntil([&] { return !Service().IsServiceStarted(); }));
  EXPECT_FALSE(Service().IsStopServiceRequested());
  EXPECT_EQ(events.back(), "menu hidden") << "the stop came after the screen's close had run";
  EXPECT_TRUE(VyxScreen::AllScreens().empty()) << "the player's shutdown takes its screens with it";
  // Emptied without Release: the stop has already destroyed these screens, and TearDown must not
  // touch them.
  screens.clear();
}

// A stop asked for while a screen closes (a popup's answer) waits for the
// screen's last close step, however long its own close steps take and
// whether it was asked before or after the close.
TEST_F(ServiceTest, RequestStopServiceWaitsForAClosingScreensHideStep) {
  struct Case {
    unsigned closeDelay;
    bool requestBeforeClose;
  };
  // The delays put the hide step at once, one tick later and four ticks later. A stop that waited
  // a fixed number of frames could pass for one of them but not for the whole row.
  for (const Case& c : {Case{0, true}, Case{1, true}, Case{4, true}, Case{1, false}, Case{4, false}}) {
    SCOPED_TRACE(std::to_string(c.closeDelay) + (c.requestBeforeClose ? " asked before the close" : " asked after"));
    // From the second round on the service is down, because the round before ended with the stop
    // it had asked for.
    if (!Service().IsServiceStarted()) Service().StartService();
    // A stop leaves the movies in their slots, so they are loaded in the first round only. The
    // start inside the helper then meets a started service and changes nothing.
    if (Slot("base") == nullptr) StartWithMovies();
    events.clear();
    // Cleared for each round, or a true left by the last one would hide a hook that did not run.
    gServiceUpAtHide = false;
    TestScreen* menu = MakeScreen("menu", "menu");
    menu->closeDelay = c.closeDelay;
    menu->Open(nullptr, "_level1");
    ASSERT_TRUE(TickUntil([&] { return !events.empty(); }));
    if (c.requestBeforeClose) Service().RequestStopService();
    menu->Close(VyxScreen::kFlagUnload);
    if (!c.requestBeforeClose) Service().RequestStopService();
    // Waits for the stop itself and not for the hide event, so that the log and the flag below
    // show the order of the two.
    ASSERT_TRUE(TickUntil([&] { return !Service().IsServiceStarted(); })) << "the stop comes once the close is done";
    EXPECT_EQ(events.back(), "menu hidden") << "the screen ran its close to its end";
    EXPECT_TRUE(gServiceUpAtHide) << "the service was still up for the hide step";
    EXPECT_TRUE(VyxScreen::AllScreens().empty());
    screens.clear();
  }
}

// A screen whose own show hook closes it, with a stop asked for meanwhile.
TEST_F(ServiceTest, AScreenClosedByItsShowHookEndsItsCloseBeforeTheStop) {
  StartWithMovies();
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->closeOnShow = true;
  menu->closeDelay = 2;
  menu->Open(nullptr, "_level1");
  // Asked for while the screen is still opening. The show hook then closes it in the middle of its
  // sequence, and two more ticks pass before the hide step, so the stop has three separate chances
  // to come too early.
  Service().RequestStopService();
  ASSERT_TRUE(TickUntil([&] { return !Service().IsServiceStarted(); }));
  EXPECT_EQ(events, (std::vector<std::string>{"menu shown", "menu hidden"}));
  EXPECT_TRUE(gServiceUpAtHide);
  screens.clear();
}

// A screen closed before its load step has run neither loads its movie nor
// waits for it, so its close and the sequences that wait for it go on.
TEST_F(ServiceTest, AScreenClosedBeforeItsLoadNeitherLoadsNorStalls) {
  for (const bool behindItsParent : {false, true}) {
    SCOPED_TRACE(behindItsParent ? "waiting behind its opener" : "closed where it opened");
    // The service is not stopped between the rounds, so the second round needs neither a load nor
    // a start.
    if (Slot("base") == nullptr) StartWithMovies(kSilent);
    events.clear();
    TestScreen* parent = MakeScreen("parent", "menu");
    TestScreen* child = MakeScreen("child", "menu");
    if (behindItsParent) {
      // The opener is still stalled on its own load, so the child's steps
      // wait behind it.
      parent->Open(nullptr, "_level1");
      // Enough ticks to bring the opener to its load, where the silent movie leaves it stalled.
      Tick(2);
      ASSERT_TRUE(parent->GetSequence().IsStalled());
      parent->OpenChild(child, "P", 0);
    } else {
      child->Open(nullptr, "_level1");
    }
    // No tick has run since the child was opened, so its load step is still in the queue when the
    // close arrives.
    child->Close(VyxScreen::kFlagUnload);
    // Frees the opener, and with it the child's steps queued behind it. Without this report both
    // would wait for ever, as the silent movie does not send one.
    if (behindItsParent) VyxScreen::OnLoadComplete("_level1");
    // An empty sequence is the proof that the load step neither stalled nor was left over.
    ASSERT_TRUE(TickUntil([&] { return child->GetSequence().GetNumSteps() == 0; })) << "the child's close ran through";
    EXPECT_FALSE(child->GetSequence().IsStalled());
    EXPECT_STREQ(child->GetPath(), "");
    EXPECT_EQ(events.back(), "child hidden");
    if (behindItsParent) {
      ASSERT_TRUE(TickUntil([&] { return parent->GetSequence().GetNumSteps() == 0; })) << "the opener's sequence goes on";
      EXPECT_EQ(parent->GetListener().m_DisableCount, 0u) << "the opener got its input back";
      EXPECT_EQ(VyxScreen::GetNumActive(), 1) << "only the opener's movie is counted";
      parent->Close(VyxScreen::kFlagUnload);
    }
    ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
    EXPECT_EQ(VyxScreen::GetNumActive(), 0);
  }
}

// Opened again before the first close's steps ran: the second open loads,
// and both opens give their activation back.
TEST_F(ServiceTest, AScreenReopenedBeforeItsUnloadStepCountsItsActivationsRight) {
  StartWithMovies(kSilent);
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  // Three calls without a tick between them: the steps of the first open, of its close and of the
  // second open are all queued together, so each load step must tell whether its own open still
  // stands.
  menu->Close(VyxScreen::kFlagUnload);
  menu->Open(nullptr, "_level2");
  Tick(3);
  EXPECT_STREQ(menu->GetPath(), "_level2") << "the closed open's load was not made";
  EXPECT_TRUE(menu->GetSequence().IsStalled()) << "the second open waits for its load";
  VyxScreen::OnLoadComplete("_level2");
  ASSERT_TRUE(TickUntil([&] { return menu->GetSequence().GetNumSteps() == 0; }));
  EXPECT_TRUE(menu->IsVisible());
  // Two opens and one close leave one activation. If the skipped first open had kept its count,
  // this would be 2 and the player would stay on after the last close.
  EXPECT_EQ(VyxScreen::GetNumActive(), 1);
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); })) << "the last close switches the player off";
  EXPECT_EQ(VyxScreen::GetNumActive(), 0);
  EXPECT_EQ(events.back(), "menu hidden");
}

// A movie may hand a screen itself: "CloseAndOpen" of itself closes and
// opens it again at its place without making it its own predecessor (which
// would keep it for ever), and "SetPredecessor" of itself is refused.
TEST_F(ServiceTest, AScreenClosedAndOpenedAsItsOwnNextIsNotItsOwnPredecessor) {
  StartWithMovies(kSilent);
  // The root gives the menu a parent to come back to. It is not counted as active itself, which is
  // why the counts below are 1 with two screens open.
  TestScreen* root = MakeScreen("root", "");
  TestScreen* menu = MakeScreen("menu", "menu");
  root->Open(nullptr, "");
  root->OpenChild(menu, "_level1", 0);
  Tick(2);
  VyxScreen::OnLoadComplete("_level1");
  ASSERT_TRUE(TickUntil([&] { return menu->GetSequence().GetNumSteps() == 0; }));
  // If this were taken, the screen would hold a reference to itself.
  menu->SetPredecessor(menu);
  EXPECT_EQ(menu->GetPredecessor(), nullptr);
  events.clear();
  // The close and the new open are both queued by this call. Visible, parent and predecessor are
  // already in their final state when it returns, while the movie is still to be unloaded and
  // loaded again.
  menu->CloseAndOpen(menu, VyxScreen::kFlagSaveFlow);
  EXPECT_TRUE(menu->IsVisible());
  EXPECT_EQ(menu->GetPredecessor(), nullptr);
  EXPECT_EQ(menu->GetParent(), root);
  ASSERT_TRUE(TickUntil([&] { return menu->GetSequence().IsStalled(); })) << "it loads again";
  EXPECT_STREQ(menu->GetPath(), "_level1");
  VyxScreen::OnLoadComplete("_level1");
  ASSERT_TRUE(TickUntil([&] { return menu->GetSequence().GetNumSteps() == 0; }));
  EXPECT_EQ(events.back(), "menu shown");
  EXPECT_EQ(VyxScreen::GetNumActive(), 1);
  // The menu is closed through its parent here, and its activation goes with it.
  root->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
  EXPECT_EQ(VyxScreen::GetNumActive(), 0);
}

TEST_F(ServiceTest, ChildrenLoadBelowTheirParentAndCloseFirst) {
  StartWithMovies("frame\naction\nstop\nend\nend\n");
  TestScreen* root = MakeScreen("root", "");
  TestScreen* parent = MakeScreen("parent", "menu");
  TestScreen* a = MakeScreen("a", "menu");
  TestScreen* b = MakeScreen("b", "menu");
  root->Open(nullptr, "");
  root->OpenChild(parent, "_level1", 0);
  Tick(2);
  EXPECT_STREQ(parent->GetPath(), "_level1") << "under a parent without a path, at the path itself";
  VyxScreen::OnLoadComplete("_level1");
  // Two holds have to go: the one the parent's own opening put on itself and the one OpenChild put
  // on the root.
  ASSERT_TRUE(TickUntil([&] { return parent->GetListener().m_DisableCount == 0 && root->GetListener().m_DisableCount == 0; }));
  parent->OpenChild(a, "P", VyxScreen::kFlagInheritController);
  parent->OpenChild(b, "R", 0);
  // One hold for each of the two children still opening. It is a count and not a flag, so the
  // first child to be shown does not give the parent its input back while the second is still
  // loading.
  EXPECT_EQ(parent->GetListener().m_DisableCount, 2u) << "the parent gets input again once its children are shown";
  EXPECT_EQ(a->GetListener().m_ControllerMask, 255u);
  Tick(3);
  EXPECT_STREQ(a->GetPath(), "_level1.P");
  EXPECT_STREQ(b->GetPath(), "_level1.R");
  // Each child waits for its own full path, so the two reports can free them separately.
  VyxScreen::OnLoadComplete("_level1.P");
  VyxScreen::OnLoadComplete("_level1.R");
  ASSERT_TRUE(TickUntil([&] { return parent->GetListener().m_DisableCount == 0; }));
  // The parent and its two children; the root is not among them.
  EXPECT_EQ(VyxScreen::GetNumActive(), 3);
  events.clear();
  parent->Close(VyxScreen::kFlagUnload);
  EXPECT_EQ(parent->GetNumChildren(), 0);
  // These notes are made inside the Close call, before a tick has run. The children go in reverse
  // order of opening, and the parent tells the root about itself after its own children are gone.
  EXPECT_EQ(events, (std::vector<std::string>{"parent child closed b", "parent child closed a", "root child closed parent"}))
      << "the last opened child closes first";
  ASSERT_TRUE(TickUntil([&] { return VyxScreen::GetNumActive() == 0; }));
  EXPECT_FALSE(Service().IsActivated());
  root->Close(VyxScreen::kFlagUnload);
  Tick(3);
}

// A forced close ends a screen at once, shown or still opening, with a child
// or without: nothing it held stays held, and its hide hook does not run.
TEST_F(ServiceTest, AForcedCloseGivesBackWhatItsDroppedStepsWouldHave) {
  struct Case {
    const char* name;
    bool shown;      // the screen's load reported before the forced close
    bool withChild;  // a child of its own, still opening
    bool closing;    // closed first, its close steps still queued
  };
  const Case cases[] = {
      {"shown", true, false, false},
      {"still loading", false, false, false},
      {"shown with a child opening", true, true, false},
      {"closed, its close steps not run", true, false, true},
  };
  StartWithMovies(kSilent);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    events.clear();
    TestScreen* root = MakeScreen("root", "");
    // Made by hand and kept out of the screens list, because the test checks its exact reference
    // count and gives the last reference back itself.
    auto* screen = VyxExtObject::Create<TestScreen>("forced");
    screen->AddRef();
    screen->Initialize();
    screen->SetScreen("menu");
    // Five ticks of delay keep the close steps queued through the single tick that follows the
    // close below, so the forced close finds them still waiting.
    screen->closeDelay = c.closing ? 5 : 0;
    root->Open(nullptr, "");
    root->OpenChild(screen, "_level1", 0);
    // Brings the screen to its stall, so that a case without a load report is forced while still
    // loading.
    Tick(2);
    if (c.shown) {
      VyxScreen::OnLoadComplete("_level1");
      ASSERT_TRUE(TickUntil([&] { return screen->GetSequence().GetNumSteps() == 0; }));
    }
    TestScreen* child = nullptr;
    if (c.withChild) {
      child = MakeScreen("child", "menu");
      screen->OpenChild(child, "C", 0);
      Tick(2);
    }
    if (c.closing) {
      screen->Close(VyxScreen::kFlagUnload);
      Tick(1);
      ASSERT_TRUE(screen->IsClosing());
    }
    // The child goes first, so it gives back its hold on the screen's input before the screen
    // itself is forced.
    if (child != nullptr) child->ForceClose(VyxScreen::kFlagUnload);
    screen->ForceClose(VyxScreen::kFlagUnload);
    EXPECT_FALSE(screen->IsVisible());
    EXPECT_FALSE(screen->IsClosing());
    EXPECT_EQ(screen->GetSequence().GetNumSteps(), 0u);
    // The dropped steps would have lowered this count. The forced close has to do so in their
    // place, or the screen would be deaf if it were opened again.
    EXPECT_EQ(screen->GetListener().m_DisableCount, 0u);
    EXPECT_EQ(screen->GetListener().m_ListenCount, 0u) << "the screen no longer listens";
    EXPECT_STREQ(screen->GetPath(), "");
    EXPECT_EQ(root->GetNumChildren(), 0);
    // The forced close takes effect at once, but these ticks let the opener's sequence run before
    // its input count is checked.
    Tick(3);
    EXPECT_EQ(root->GetListener().m_DisableCount, 0u) << "the opener got its input back";
    EXPECT_EQ(VyxScreen::GetNumActive(), 0) << "no activation is left counted";
    EXPECT_FALSE(Service().IsActivated());
    EXPECT_FALSE(VyxScreen::IsAnyScreenClosing());
    for (const std::string& e : events) EXPECT_NE(e, "forced hidden") << "the hide hook does not run";
    // The remaining reference is the one taken by AddRef above.
    EXPECT_EQ(screen->getRefCount(), 1u) << "the open's own reference went with the forced close";
    screen->Release();
    root->Close(VyxScreen::kFlagUnload);
    Tick(3);
    // Drops the root and the child of this round, so the next case starts with none of them left.
    ReleaseScreens();
  }
}

// A screen closed before its show step ran is never shown; opening a child
// that is already open changes nothing.
TEST_F(ServiceTest, AScreenClosedBeforeItIsShownAndAChildOpenedTwice) {
  StartWithMovies(kSilent);
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  Tick(2);
  VyxScreen::OnLoadComplete("_level1");
  // The report has lifted the stall, but no tick has come since, so the show step is still queued.
  // The close must make that step pass without calling the hook.
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return menu->GetSequence().GetNumSteps() == 0; }));
  EXPECT_EQ(events, std::vector<std::string>{"menu hidden"}) << "no show hook for a closed screen";

  events.clear();
  TestScreen* parent = MakeScreen("parent", "");
  TestScreen* child = MakeScreen("child", "menu");
  parent->Open(nullptr, "");
  ASSERT_TRUE(TickUntil([&] { return parent->GetSequence().GetNumSteps() == 0; }));
  parent->OpenChild(child, "_level1", 0);
  Tick(2);
  VyxScreen::OnLoadComplete("_level1");
  ASSERT_TRUE(TickUntil([&] { return child->GetSequence().GetNumSteps() == 0; }));
  ASSERT_TRUE(child->IsVisible());
  // The child is already shown at "_level1". The refused open must return before it raises the
  // parent's disable count, since no step of the child would lower it again.
  parent->OpenChild(child, "_level2", 0);
  EXPECT_EQ(parent->GetNumChildren(), 1) << "listed once";
  Tick(3);
  EXPECT_EQ(parent->GetListener().m_DisableCount, 0u) << "the opener's input is not held by a refused open";
  EXPECT_STREQ(child->GetPath(), "_level1");
  child->Close(VyxScreen::kFlagUnload);
  EXPECT_EQ(parent->GetNumChildren(), 0);
  parent->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
}

TEST_F(ServiceTest, CloseAndOpenWithAPredecessorThenBack) {
  StartWithMovies();
  TestScreen* root = MakeScreen("root", "");
  TestScreen* first = MakeScreen("first", "menu");
  TestScreen* second = MakeScreen("second", "menu");
  root->Open(nullptr, "");
  root->OpenChild(first, "_level1", 0);
  // The two events are the show hooks of the root and of the first screen.
  ASSERT_TRUE(TickUntil([&] { return events.size() >= 2; }));
  events.clear();
  // The close of the first and the open of the second are started in one call, with the second
  // taking the first one's parent and path. Save flow makes the second hold the first as its
  // predecessor, so Back can find it.
  first->CloseAndOpen(second, VyxScreen::kFlagSaveFlow);
  EXPECT_EQ(second->GetPredecessor(), first);
  EXPECT_FALSE(first->IsVisible());
  EXPECT_TRUE(second->IsVisible());
  EXPECT_EQ(second->GetParent(), root);
  // The path is checked along with the count, as it shows that the second screen's own load at the
  // freed level has been made.
  ASSERT_TRUE(TickUntil([&] { return second->GetListener().m_DisableCount == 0 && std::string(second->GetPath()) == "_level1"; }));
  EXPECT_EQ(events, (std::vector<std::string>{"root child closed first", "first hidden", "second shown"}));
  events.clear();
  // The same exchange in the other direction: the second closes and the first opens again at
  // "_level1".
  second->Back();
  EXPECT_EQ(second->GetPredecessor(), nullptr) << "Back without save flow lets the predecessor go";
  EXPECT_TRUE(first->IsVisible());
  ASSERT_TRUE(TickUntil([&] { return events.size() == 3; }));
  EXPECT_EQ(events, (std::vector<std::string>{"root child closed second", "second hidden", "first shown"}));
  EXPECT_STREQ(first->GetPath(), "_level1");
  // The first must not hold the second in turn, or the two would keep each other alive.
  EXPECT_EQ(first->GetPredecessor(), nullptr);
  root->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
}

TEST_F(ServiceTest, StoppingTheServiceWithOpenScreensTakesThemAllWithTheirPredecessors) {
  StartWithMovies();
  TestScreen* root = MakeScreen("root", "");
  TestScreen* first = MakeScreen("first", "menu");
  TestScreen* second = MakeScreen("second", "menu");
  root->Open(nullptr, "");
  root->OpenChild(first, "_level1", 0);
  ASSERT_TRUE(TickUntil([&] { return first->GetListener().m_DisableCount == 0; }));
  first->CloseAndOpen(second, VyxScreen::kFlagSaveFlow);
  // Stops partway through the exchange, so the service goes down with one screen open and another
  // reachable through its predecessor link.
  Tick(2);
  ASSERT_EQ(second->GetPredecessor(), first);
  screens.clear();  // the player's stop takes them
  Service().StopService();
  EXPECT_TRUE(VyxScreen::AllScreens().empty());
  // The stop itself has to give back the activations and listeners of screens that were not closed
  // first.
  EXPECT_EQ(VyxScreen::GetNumActive(), 0);
  EXPECT_FALSE(Service().IsActivated());
  EXPECT_EQ(VyxListenerManager::GetSingletonPtr()->GetNumListeners(), 0);
}

TEST_F(ServiceTest, OpenAndCloseInTheWrongStateDoNothing) {
  StartWithMovies();
  TestScreen* s = MakeScreen("s", "menu");
  TestScreen* child = MakeScreen("child", "menu");
  // The screen has not been opened, so it has no open state to close and no place to give a child
  // or a successor. All three calls must leave its sequence empty.
  s->Close(VyxScreen::kFlagUnload);
  s->OpenChild(child, "x", 0);
  s->CloseAndOpen(child, 0);
  EXPECT_FALSE(child->IsVisible());
  EXPECT_EQ(s->GetSequence().GetNumSteps(), 0u);
  s->Open(nullptr, "_level1");
  // Taken before the second open. An equal number afterwards shows that no further steps were
  // queued for "_level2".
  const unsigned steps = s->GetSequence().GetNumSteps();
  s->Open(nullptr, "_level2");
  EXPECT_EQ(s->GetSequence().GetNumSteps(), steps);
  EXPECT_EQ(VyxScreen::GetNumActive(), 1);
  s->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
}

TEST_F(ServiceTest, AScreenClosedFromItsOwnListenerCallback) {
  StartWithMovies();
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->closeOnInput = true;
  menu->Open(nullptr, "_level1");
  ASSERT_TRUE(TickUntil([&] { return !events.empty(); }));
  VyxListenerManager* listeners = VyxListenerManager::GetSingletonPtr();
  listeners->QueueInput(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT, UI_BTN_STATE_PRESSED);
  // Both presses are queued before the tick and handed out in the same frame. The first one closes
  // the screen from inside its callback, and the second then finds it closing and is not logged.
  listeners->QueueInput(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT, UI_BTN_STATE_PRESSED);
  Tick();
  EXPECT_EQ(events, (std::vector<std::string>{"menu shown", "menu input 6"})) << "the closing screen swallows the second press";
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
  EXPECT_EQ(listeners->GetNumListeners(), 0) << "the closed screen stopped listening";
  EXPECT_EQ(events.back(), "menu hidden");
}

TEST_F(ServiceTest, AScreenDeletedWhileOpenGivesItsActivationBack) {
  StartWithMovies();
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  Tick();
  // ForceDelete destroys the screen whatever its reference count is, so the test's pointer has to
  // leave the list.
  screens.clear();
  // No close steps run on this path, so the destruction itself must give back the activation and
  // take the listener off.
  menu->ForceDelete();
  EXPECT_EQ(VyxScreen::GetNumActive(), 0);
  EXPECT_FALSE(Service().IsActivated());
  EXPECT_EQ(VyxListenerManager::GetSingletonPtr()->GetNumListeners(), 0);
}

TEST_F(ServiceTest, AParentDeletedWhileItsChildsSequenceHoldsItsEnableInputStep) {
  StartWithMovies();
  TestScreen* parent = MakeScreen("parent", "menu");
  TestScreen* child = MakeScreen("child", "menu");
  parent->Open(nullptr, "_level1");
  ASSERT_TRUE(TickUntil([&] { return parent->GetListener().m_DisableCount == 0; }));
  parent->OpenChild(child, "P", 0);
  Tick(2);
  // The child's movie does report a load, but for "_level1", while the child sits at "_level1.P".
  // The report does not match, so the child stays stalled until the test reports the right path.
  ASSERT_TRUE(child->GetSequence().IsStalled()) << "the child waits for its load, its opener's step behind it";
  // The parent was made first, so it is the first entry.
  screens.erase(screens.begin());
  parent->ForceDelete();
  EXPECT_EQ(child->GetParent(), nullptr);
  // A screen made now takes the parent's block from the pool: a step left
  // for the parent would lower this screen's count.
  TestScreen* other = MakeScreen("other", "menu");
  // An easily recognised value: one stray enable step on the reused block would make it 4.
  other->GetListener().m_DisableCount = 5;
  VyxScreen::OnLoadComplete("_level1.P");
  events.clear();
  ASSERT_TRUE(TickUntil([&] { return child->GetListener().m_DisableCount == 0; }));
  EXPECT_EQ(events, (std::vector<std::string>{"child shown"}));
  EXPECT_EQ(other->GetListener().m_DisableCount, 5u) << "the gone parent's step ran on nothing";
  // Set back by hand, since no opening raised it and no step will lower it.
  other->GetListener().m_DisableCount = 0;
  child->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
}

TEST_F(ServiceTest, AContainerUnloadedWhileItsMovieIsShownIsLetGoByThePlayerFirst) {
  ASSERT_NE(Res().LoadMovie("base", kBase), nullptr);
  // The menu leaves a function of its own with "base", so its emptied level
  // would wait as a zombie for the function to go.
  const std::vector<std::uint8_t> stored = Container(
      "menu",
      "frame\naction\npush \"_level0\"\ngetvariable\npush \"held\"\nfunction \"\"\npush 1\nreturn\nend\nsetmember\n"
      "push \"_level1\" 1 \"system\"\ngetvariable\npush \"LoadComplete\"\ncallmethod\npop\nstop\nend\nend\n");
  // The load returns the animation slot as an untyped pointer. The test keeps it to read the
  // counts after the container has gone.
  auto* slot = static_cast<VyxAnimationInfo*>(Res().Load("UIX", stored));
  ASSERT_NE(slot, nullptr);
  Service().StartService();
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  ASSERT_TRUE(TickUntil([&] { return !events.empty() && events.back() == "menu shown"; }));
  EXPECT_EQ(slot->m_RefCount, 1);
  // The player turns the file's stored bytes into usable form where they lie, so the memory
  // differs from the file while the movie is in use.
  EXPECT_NE(Res().Bytes(1), stored) << "the player uses the movie resolved in place";
  // A stream's unload takes the container while the screen still shows it.
  Res().Unload(slot);
  EXPECT_EQ(Res().Bytes(1), stored) << "the file was un-resolved while its bytes were still there";
  // The level's own reference was taken away by the unload, not by a close: the screen is still
  // open at this point.
  EXPECT_EQ(slot->m_RefCount, 0);
  EXPECT_EQ(slot->m_IsUsed, VyxAnimationInfo::NOT_USED);
  auto* level = static_cast<VyxCIH*>(_VyxGetAnimationAtLevel(1));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Animation(), nullptr) << "the level that showed it is empty";
  // Frames must go on with an open screen over an emptied level, and the close after them must
  // cope with a movie that has already gone.
  Tick(3);
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
}

// The video commands of a movie reach the game's video handler: "VideoPlay"
// with its whole parameter text, "VideoEnd" only without words.
TEST_F(ServiceTest, AMoviesVideoCommandsReachTheVideoHandler) {
  struct Video : IVideoHandler {
    // Copies the text into the log, so the record does not depend on the buffer it came from.
    void VideoPlay(const char* parameters) override { calls.push_back(std::string("play ") + parameters); }
    void VideoEnd() override { calls.push_back("end"); }
    std::vector<std::string> calls;
  } video;
  Service().RegisterVideoHandler(&video);
  // The doubled escapes become one backslash in the event text. The movie reports no load, so its
  // screen stays stalled, but the movie's frame still runs and sends its four commands.
  StartWithMovies(
      "frame\naction\ngeturl \"FSCommand:VideoPlay\" \"movies\\\\intro.thp  loop\"\n"
      "geturl \"FSCommand:VideoEnd\" \"now\"\ngeturl \"FSCommand:VideoEnd\" \"\"\n"
      "geturl \"FSCommand:VideoPlay\" \"\"\nstop\nend\nend\n");
  TestScreen* menu = MakeScreen("menu", "menu");
  menu->Open(nullptr, "_level1");
  ASSERT_TRUE(TickUntil([&] { return video.calls.size() >= 3; }));
  // Four commands give three calls: the "VideoEnd" with the word "now" matches no entry. The two
  // spaces before "loop" show that the parameters arrive as one unsplit text.
  EXPECT_EQ(video.calls, (std::vector<std::string>{"play movies\\intro.thp  loop", "end", "play "}));
  menu->Close(VyxScreen::kFlagUnload);
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
  // The handler is a local of this test, so the service must let go of its address before it
  // leaves scope.
  Service().RegisterVideoHandler(nullptr);
}

// Calls a screen's script method as the interpreter does: the arguments on
// the operand stack with the first on top.
VyxValue* CallMethod(VyxScreen* screen, const char* name, std::initializer_list<VyxValue*> arguments) {
  const KZStringC key(name);
  VyxValue* member = screen->objectMemberLookup(screen, &key);
  EXPECT_NE(member, nullptr) << name;
  if (member == nullptr) return nullptr;
  const int n = static_cast<int>(arguments.size());
  // Pushed from last to first: for (screen, path, options) the options go down first and the
  // screen ends on top.
  for (auto it = std::rbegin(arguments); it != std::rend(arguments); ++it) gVyxActionInterpreter.stackPush(*it);
  VyxValue* result = static_cast<VyxNativeFunction*>(member)->pFunc(screen, n);
  // The callee reads its arguments in place and leaves them there, so the caller removes the same
  // number it pushed.
  gVyxActionInterpreter.stack.Pop(n);
  return result;
}

TEST_F(ServiceTest, ScriptMethodsDriveTheFlow) {
  StartWithMovies("frame\naction\nstop\nend\nend\n");
  TestScreen* root = MakeScreen("root", "");
  TestScreen* first = MakeScreen("first", "menu");
  TestScreen* second = MakeScreen("second", "menu");
  root->Open(nullptr, "");
  CallMethod(root, "OpenChild", {first, VyxString::Create("_level1"), VyxString::Create("INHERIT_Controller")});
  EXPECT_EQ(root->GetNumChildren(), 1);
  Tick(3);
  // Called on the root, yet it returns the first screen: the path decides which screen is meant,
  // not the object the method is called on.
  EXPECT_EQ(CallMethod(root, "LoadComplete", {VyxString::Create("_level1")}), first);
  ASSERT_TRUE(TickUntil([&] { return first->GetListener().m_DisableCount == 0; }));
  EXPECT_FALSE(CallMethod(first, "HasPredecessor", {})->toBool());
  // Both option words in capitals: save flow and inherit controller.
  first->GetListener().m_ControllerMask = 0x5;
  CallMethod(first, "CloseAndOpen", {second, VyxString::Create("SAVE_FLOW INHERIT_CONTROLLER")});
  EXPECT_EQ(second->GetPredecessor(), first);
  EXPECT_EQ(second->GetListener().m_ControllerMask, 0x5u);
  EXPECT_TRUE(CallMethod(second, "HasPredecessor", {})->toBool());
  Tick(3);
  VyxScreen::OnLoadComplete("_level1");
  ASSERT_TRUE(TickUntil([&] { return second->GetListener().m_DisableCount == 0; }));
  CallMethod(second, "Back", {});
  EXPECT_TRUE(first->IsVisible());
  EXPECT_FALSE(second->IsVisible());
  CallMethod(root, "OpenChild", {second});  // the wrong number of arguments does nothing
  EXPECT_FALSE(second->IsVisible());
  Tick(3);
  VyxScreen::OnLoadComplete("_level1");
  ASSERT_TRUE(TickUntil([&] { return first->GetListener().m_DisableCount == 0; }));
  CallMethod(first, "Close", {});
  ASSERT_TRUE(TickUntil([&] { return !Service().IsActivated(); }));
  EXPECT_EQ(root->GetNumChildren(), 0);
  // The root is closed without the unload flag here, after its last child has gone.
  root->Close(0);
  Tick(2);
}

// Commands of the service.
void* gLastParameters = nullptr;
void* Record(const char* parameters) {
  gLastParameters = const_cast<char*>(parameters);
  return nullptr;
}

TEST_F(ServiceTest, CommandsMatchByNameAndWordCount) {
  VyxCommandManager* commands = VyxCommandManager::GetSingletonPtr();
  ASSERT_NE(commands, nullptr);
  EXPECT_GE(commands->FindCommandIndex("StartSoundStream", 3), 0);
  // Name and word count are matched together: the same name with 2 words counts as not found,
  // which is a negative index.
  EXPECT_LT(commands->FindCommandIndex("StartSoundStream", 2), 0);
  EXPECT_GE(commands->FindCommandIndex("SetCurrentLanguage", 1), 0);
  EXPECT_EQ(commands->AddCommand("Three", 3, &Record), 1);
  EXPECT_EQ(commands->AddCommand("Three", 3, &Record), 0) << "the same name and count twice";
  // A count of -1 accepts any number of words.
  EXPECT_EQ(commands->AddCommand("Any", -1, &Record), 1);
  EXPECT_EQ(commands->AddCommand(std::string(32, 'n').c_str(), 1, &Record), 0) << "32 characters are too many";
  EXPECT_EQ(commands->AddCommand(std::string(31, 'n').c_str(), 1, &Record), 1);
  // The double space does not make an empty word, so this counts as three.
  const char* three = "a  b c";
  gLastParameters = nullptr;
  // Two words against an entry for three: nothing is called and the pointer stays null.
  VyxManager::VyxCallbackCommand("Three", "a b");
  EXPECT_EQ(gLastParameters, nullptr);
  VyxManager::VyxCallbackCommand("Three", three);
  EXPECT_EQ(gLastParameters, three);
  VyxManager::VyxCallbackCommand("Any", "");
  // The address has changed, so the command ran with the other text.
  EXPECT_NE(gLastParameters, three);
  VyxManager::VyxCallbackCommand("Unknown", three);
  // Twenty names on top of those already in the table, so it must grow at least once. Finding the
  // last one shows that the entries added after that are reachable.
  for (int i = 0; i < 20; ++i) commands->AddCommand(("c" + std::to_string(i)).c_str(), 0, &Record);
  EXPECT_GE(commands->FindCommandIndex("c19", 0), 0) << "the table grows past its 16 reserved places";
}

// The service makes the game's renderer with its drawing, text and sound
// slots and the video commands, and takes it down with it; a renderer its
// owner made first is left to that owner.
TEST_F(ServiceTest, TheServiceMakesTheGameRendererAndLeavesAnotherOwnersAlone) {
  VyxAuxRender* made = VyxAuxRender::GetSingletonPtr();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(made->GetTextRenderFlowFlag());
  EXPECT_NE(gVyxFuncs.pfnDrawRenderingUnit, nullptr);
  EXPECT_NE(gVyxFuncs.pfnLoadRenderingUnit, nullptr);
  EXPECT_NE(gVyxFuncs.pfnAllocateString, nullptr);
  EXPECT_NE(gVyxFuncs.pfnStartSound, nullptr);
  VyxCommandManager* commands = VyxCommandManager::GetSingletonPtr();
  EXPECT_GE(commands->FindCommandIndex("VideoPlay", 2), 0) << "any number of words";
  EXPECT_GE(commands->FindCommandIndex("VideoEnd", 0), 0);
  // Destroys the service, and the slots it filled must be empty again afterwards.
  m_service.reset();
  EXPECT_EQ(VyxAuxRender::GetSingletonPtr(), nullptr);
  EXPECT_EQ(gVyxFuncs.pfnDrawRenderingUnit, nullptr);
  EXPECT_EQ(gVyxFuncs.pfnAllocateString, nullptr);

  // Installed while no service exists, so the one made next finds a renderer already in place.
  VyxAuxRender* own = InstallGameCallbacks(false, nullptr);
  ASSERT_NE(own, nullptr);
  m_service = std::make_unique<VyxManager>(&m_allocator, VyxManagerOptions_s{});
  EXPECT_EQ(VyxAuxRender::GetSingletonPtr(), own);
  m_service.reset();
  EXPECT_EQ(VyxAuxRender::GetSingletonPtr(), own) << "the service does not take down a renderer it did not make";
  // The owner that installed the renderer takes it down, after the service has gone.
  UninstallGameCallbacks(own);
}

TEST(CommandParms, ThreeWordsSplitOnRunsOfSpacesAndAreBounded) {
  // Eight bytes hold a word of up to seven characters and its end mark; the same size is passed
  // for all three buffers.
  char a[8], b[8], c[8];
  EXPECT_TRUE(VyxCommandManager::GetCommandParms("one  two   three", a, b, c, sizeof a));
  EXPECT_STREQ(a, "one");
  EXPECT_STREQ(b, "two");
  EXPECT_STREQ(c, "three");
  // Spaces at either end are skipped and do not count as words.
  EXPECT_TRUE(VyxCommandManager::GetCommandParms("  x y z  ", a, b, c, sizeof a));
  EXPECT_STREQ(c, "z");
  EXPECT_FALSE(VyxCommandManager::GetCommandParms("one two", a, b, c, sizeof a));
  EXPECT_FALSE(VyxCommandManager::GetCommandParms("a b c d", a, b, c, sizeof a));
  // The third word has 12 characters, so the call fails rather than give a shortened word.
  EXPECT_FALSE(VyxCommandManager::GetCommandParms("a b overlongword", a, b, c, sizeof a)) << "a word past the buffer";
  EXPECT_EQ(VyxCommandManager::CountWords("  a  bb c "), 3);
  EXPECT_EQ(VyxCommandManager::CountWords(nullptr), 0);
}

TEST(FrameMilliseconds, TruncatesAndGivesTheMostNegativeIntWhenUnrepresentable) {
  // 33.33 milliseconds, cut to 33.
  EXPECT_EQ(VyxManager::FrameMilliseconds(1.0f / 30.0f), 33);
  EXPECT_EQ(VyxManager::FrameMilliseconds(0.03337f), 33);
  // -1.9 becomes -1, so the cut goes towards zero; rounding down would give -2.
  EXPECT_EQ(VyxManager::FrameMilliseconds(-0.0019f), -1);
  // 1e13 milliseconds do not fit an int. This and the NaN below have one fixed answer, where a
  // plain C++ conversion would be undefined.
  EXPECT_EQ(VyxManager::FrameMilliseconds(1e10f), INT_MIN);
  EXPECT_EQ(VyxManager::FrameMilliseconds(std::numeric_limits<float>::quiet_NaN()), INT_MIN);
}

}  // namespace
