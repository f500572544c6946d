// Input listeners: one listener per event, chosen by controller, event mask,
// priority and order of registration; disabled listeners swallow.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/channel_reports.h"
#include "uiplayer/game/ui_listener.h"
#include "uiplayer/game/ui_memory.h"

namespace {

using namespace TULM::Vyx;

// Where recorders write. Deliver queues an event and runs the manager, the chosen listener's
// callback adds a line here, and Deliver returns the lines. It points at the fixture's log, so a
// Recorder may receive input only while a ListenerTest lives.
std::vector<std::string>* gLog = nullptr;

class Recorder : public VyxListener {
 public:
  // The default masks have all 8 controller bits and all 16 event bits set, so a test narrows only
  // what it is about.
  Recorder(const char* name, eUIPriority priority, std::uint32_t controllers = 255, std::uint32_t events = 0xFFFF)
      : VyxListener(priority), m_name(name) {
    m_ControllerMask = controllers;
    m_EventMask = events;
  }
  void HandleInput(eUIController c, eUIEvent e) override { Log("pressed", c, e); }
  void HandleInputHeld(eUIController c, eUIEvent e) override { Log("held", c, e); }
  void HandleInputReleased(eUIController c, eUIEvent e) override { Log("released", c, e); }

 private:
  // Enums are logged as numbers: "screenB pressed 0 6" is controller one with UI_EVENT_ACCEPT.
  void Log(const char* what, eUIController c, eUIEvent e) {
    gLog->push_back(m_name + " " + what + " " + std::to_string(c) + " " + std::to_string(e));
  }
  std::string m_name;
};

class ListenerTest : public ::testing::Test {
 protected:
  ListenerTest() { gLog = &log; }
  ~ListenerTest() override { gLog = nullptr; }
  // The log is cleared first, so the result holds this delivery alone, including events that a
  // callback queues while ExecuteInput runs.
  std::vector<std::string> Deliver(eUIController c, eUIEvent e, eUIBtnState s = UI_BTN_STATE_PRESSED) {
    log.clear();
    manager.QueueInput(c, e, s);
    manager.ExecuteInput();
    return log;
  }

  std::vector<std::string> log;
  // Listeners are locals of the test bodies, so they are destroyed before this manager and can
  // still unregister from it.
  VyxListenerManager manager;
};

using Lines = std::vector<std::string>;

TEST_F(ListenerTest, OneListenerGetsEachEventByPriorityThenNewestFirst) {
  Recorder screenA("screenA", PRIORITY_SCREEN);
  Recorder screenB("screenB", PRIORITY_SCREEN);
  Recorder popup("popup", PRIORITY_POPUP);
  screenA.ControllerListen();
  popup.ControllerListen();
  screenB.ControllerListen();
  ASSERT_EQ(manager.GetNumListeners(), 3);
  // The popup heads the array, yet the next event goes to screenB: being first in the array does
  // not mean being asked first.
  EXPECT_EQ(manager.GetListener(0), &popup) << "the array is ordered by descending priority";
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT), Lines{"screenB pressed 0 6"})
      << "two screens: the one registered later";
  Recorder game("game", PRIORITY_GAME);
  game.ControllerListen();
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT), Lines{"game pressed 0 6"}) << "game priority is searched first";
  game.ControllerRelease();
  screenB.ControllerRelease();
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT), Lines{"screenA pressed 0 6"});
}

TEST_F(ListenerTest, MasksChooseTheListenerAndUnmatchedEventsAreDropped) {
  // Masks hold one bit per enum value: controller two is 1 << 1 = 2, cancel is 1 << 7 = 128. Both
  // masks must match for a listener to be chosen.
  Recorder two("two", PRIORITY_SCREEN, 1u << UI_CONTROLLER_TWO, 1u << UI_EVENT_CANCEL);
  Recorder any("any", PRIORITY_SCREEN, 255, 1u << UI_EVENT_ACCEPT);
  two.ControllerListen();
  any.ControllerListen();
  EXPECT_EQ(Deliver(UI_CONTROLLER_TWO, UI_EVENT_CANCEL), Lines{"two pressed 1 7"});
  // Listener "two" fails on the controller and "any" on the event.
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_CANCEL), Lines{}) << "nobody listens to controller one's cancel";
  EXPECT_EQ(Deliver(UI_CONTROLLER_TWO, UI_EVENT_ACCEPT), Lines{"any pressed 1 6"});
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_BOGUS), Lines{});
  manager.SetInputEnabled(false);
  EXPECT_EQ(Deliver(UI_CONTROLLER_TWO, UI_EVENT_CANCEL), Lines{});
  EXPECT_EQ(manager.GetNumQueued(), 0) << "events are discarded while input is disabled";
}

TEST_F(ListenerTest, StatesReachTheirOwnHandlerOnly) {
  Recorder r("r", PRIORITY_SCREEN);
  r.ControllerListen();
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_Z, UI_BTN_STATE_HELD), Lines{"r held 0 14"});
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_Z, UI_BTN_STATE_RELEASED), Lines{"r released 0 14"});
  // A state without a handler of its own reaches no callback.
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_Z, static_cast<eUIBtnState>(7)), Lines{});
}

TEST_F(ListenerTest, ADisableCountOfOneSwallowsWhatAnotherWouldTake) {
  Recorder below("below", PRIORITY_SCREEN);
  Recorder top("top", PRIORITY_SCREEN);
  below.ControllerListen();
  top.ControllerListen();
  // The newer "top" is still the one chosen, but its handler is not called and the search does not
  // go on to "below".
  top.m_DisableCount = 1;
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_PAD_UP), Lines{});
  top.m_DisableCount = 0;
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_PAD_UP), Lines{"top pressed 0 4"});
}

TEST_F(ListenerTest, ControllerAndEventMasks) {
  Recorder r("r", PRIORITY_GAME, 0, 0);
  // NUM_UI_CONTROLLERS addresses all controllers at once: the mask becomes 255, and clearing
  // controller two's bit (2) leaves 253.
  r.SetController(NUM_UI_CONTROLLERS, 1);
  r.SetController(UI_CONTROLLER_TWO, 0);
  EXPECT_EQ(r.m_ControllerMask, 253u);
  r.SetController(NUM_UI_CONTROLLERS, 0);
  EXPECT_EQ(r.m_ControllerMask, 0u);
  r.SetEvent(UI_EVENT_LTRIGGER, 1);
  r.SetEvent(UI_EVENT_PAUSE, 1);
  r.SetEvent(UI_EVENT_PAUSE, 0);
  // Setting and clearing pause leaves no trace, so only the trigger's bit 15 remains.
  EXPECT_EQ(r.m_EventMask, 1u << 15);
}

TEST_F(ListenerTest, ListenCountsAndDestructionUnregister) {
  Recorder r("r", PRIORITY_SCREEN);
  r.ControllerListen();
  // A second listen raises the count to 2 without adding a second entry, so the first release
  // leaves the listener registered.
  r.ControllerListen();
  r.ControllerRelease();
  EXPECT_EQ(manager.GetNumListeners(), 1) << "registered until the last matching release";
  r.ControllerRelease();
  EXPECT_EQ(manager.GetNumListeners(), 0);
  // A release too many must leave the unsigned count at 0 and not wrap it.
  r.ControllerRelease();
  EXPECT_EQ(r.m_ListenCount, 0u);
  {
    Recorder gone("gone", PRIORITY_SCREEN);
    gone.ControllerListen();
  }
  EXPECT_EQ(manager.GetNumListeners(), 0) << "a destroyed listener leaves the manager";
}

TEST_F(ListenerTest, FullSetAndFullQueueDropTheNewOneWithOneReport) {
  // The manager keeps pointers to listeners, so each is allocated on its own and stays put when
  // the vector grows.
  std::vector<std::unique_ptr<Recorder>> listeners;
  for (int i = 0; i < VyxListenerManager::kMaxListeners; ++i) {
    listeners.push_back(std::make_unique<Recorder>("l", PRIORITY_SCREEN));
    listeners.back()->ControllerListen();
  }
  // Capture starts once the set is full, so only the refusals are seen: two refused listeners, one
  // line of report.
  qmtest::ChannelReports reports(UiReportChannel());
  // Even another priority does not push out a registered listener.
  Recorder extra("extra", PRIORITY_ERROR);
  extra.ControllerListen();
  Recorder another("another", PRIORITY_ERROR);
  another.ControllerListen();
  EXPECT_EQ(manager.GetNumListeners(), VyxListenerManager::kMaxListeners);
  EXPECT_EQ(std::count(reports.text.begin(), reports.text.end(), '\n'), 1) << reports.text;
  log.clear();
  // Three events more than fit are dropped, and each one kept reaches exactly one listener.
  for (int i = 0; i < VyxListenerManager::kQueueSize + 3; ++i) manager.QueueInput(UI_CONTROLLER_ONE, UI_EVENT_HELP, UI_BTN_STATE_PRESSED);
  EXPECT_EQ(manager.GetNumQueued(), VyxListenerManager::kQueueSize);
  manager.ExecuteInput();
  EXPECT_EQ(log.size(), static_cast<std::size_t>(VyxListenerManager::kQueueSize));
}

// A listener that unregisters itself and queues more input from its callback.
class SelfRemover : public VyxListener {
 public:
  SelfRemover() : VyxListener(PRIORITY_SCREEN) {
    m_ControllerMask = 255;
    m_EventMask = 0xFFFF;
  }
  void HandleInput(eUIController, eUIEvent e) override {
    ++calls;
    // Only accept triggers this, so the cancel queued below could not start a loop.
    if (e == UI_EVENT_ACCEPT) {
      // Unregisters in the middle of the manager's dispatch, which must cope with its set
      // shrinking during the callback.
      ControllerRelease();
      VyxListenerManager::GetSingletonPtr()->QueueInput(UI_CONTROLLER_ONE, UI_EVENT_CANCEL, UI_BTN_STATE_PRESSED);
    }
  }
  int calls = 0;
};

TEST_F(ListenerTest, AListenerLeavingFromItsOwnCallbackEndsTheSearchSafely) {
  Recorder below("below", PRIORITY_SCREEN);
  SelfRemover top;
  below.ControllerListen();
  top.ControllerListen();
  // "below" sees only the cancel (7). The accept (6) ended with "top", though "top" had already
  // left.
  EXPECT_EQ(Deliver(UI_CONTROLLER_ONE, UI_EVENT_ACCEPT), Lines{"below pressed 0 7"})
      << "the event queued from the callback goes to the listener left";
  EXPECT_EQ(top.calls, 1);
  EXPECT_EQ(manager.GetNumListeners(), 1);
}

}  // namespace
