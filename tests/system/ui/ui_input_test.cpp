// The UI input handler on the virtual clock: d-pad auto-repeat, one new
// button per tick, left-stick menu steps, the HOME menu freezing the pass,
// the Z button as an ordinary button when the wheel may not open, and a
// short press while another thread sleeps in a loop.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "console/host.h"
#include "console/os.h"
#include "foundation/default_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/wall_clock.h"
#include "platform/sarncore/remote_pad_fixture.h"
#include "platform/startup_hooks.h"
#include "system/ui/ui_interfaces.h"
#include "uiplayer/game/ui_listener.h"

namespace {

using namespace TULM;
using Controller = Modules::ControllerManager;
using Vyx::UIInputInterface;

// Takes every UI event from every controller.
class Recorder : public Vyx::VyxListener {
 public:
  Recorder() : VyxListener(Vyx::PRIORITY_ERROR) {
    m_EventMask = 0xFFFF;
    SetController(Vyx::NUM_UI_CONTROLLERS, 1);
    ControllerListen();
  }
  ~Recorder() override { ControllerRelease(); }
  void HandleInput(Vyx::eUIController, Vyx::eUIEvent event) override { events.push_back(event); }
  std::vector<Vyx::eUIEvent> events;
};

class UIInputTest : public sarninput_test::RemotePadTest {
 protected:
  static constexpr s64 kFieldTicks = 1013513;

  void SetUp() override {
    RemotePadTest::SetUp();
    PXD::CEventHandler::Open(0, 0);
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    devices = new Framework::InputDeviceManager;
    pads = new Controller(Common::DefaultIAllocator::GetSingletonPtr(), Controller::ControllerTuneVars{}, 128);
    listeners = new Vyx::VyxListenerManager;
    recorder = new Recorder;
    input = new UIInputInterface;
    input->EnableAllButtons();
    input->EnableAllAnalogSticks();
    input->EnableInput();
  }
  void TearDown() override {
    input->DisableAllButtons();
    input->DisableAllAnalogSticks();
    delete input;
    delete recorder;
    delete listeners;
    delete pads;
    delete devices;
    PXD::MainLoop::Logic::Close();
    RemotePadTest::TearDown();
  }
  // One logic tick of two fields: the devices, the handler, the UI tick's delivery.
  std::vector<Vyx::eUIEvent> Tick() {
    Advance(2 * kFieldTicks);
    devices->Update(0.033f);
    input->Update();
    listeners->ExecuteInput();
    std::vector<Vyx::eUIEvent> out;
    out.swap(recorder->events);
    return out;
  }
  // The button-map entry a held remote button reaches, found by holding it; null when none.
  const UIInputInterface::SystemButtonType2VyxInputMap* EntryOf(Controller::eButtonType type) {
    for (const auto& entry : UIInputInterface::s_ButtonMap) {
      if (entry.systemButtonId == static_cast<std::int32_t>(type) && entry.vyxButtonId != 0) return &entry;
    }
    return nullptr;
  }
  Controller::eButtonType HeldType() const {
    for (std::uint32_t t = 1; t < 16; ++t) {
      if (pads->IsButtonHeld(0, static_cast<Controller::eButtonType>(t))) return static_cast<Controller::eButtonType>(t);
    }
    return static_cast<Controller::eButtonType>(0);
  }

  Framework::InputDeviceManager* devices = nullptr;
  Controller* pads = nullptr;
  Vyx::VyxListenerManager* listeners = nullptr;
  Recorder* recorder = nullptr;
  UIInputInterface* input = nullptr;
};

// A remote button held from the first frame, with the entry it reaches.
TEST_F(UIInputTest, AHeldDpadRepeatsAfterJustOver200MsThenEvery40ThenEvery20AfterASecond) {
  Script("@0 connect 0 nunchuk\n@2 hold 0 down\n");
  std::vector<std::uint32_t> at;
  for (int tick = 0; tick < 70; ++tick) {
    for (Vyx::eUIEvent e : Tick()) {
      (void)e;
      at.push_back(PXD::Time::GetCurTimeInMSec());
    }
  }
  const auto* entry = EntryOf(HeldType());
  ASSERT_NE(entry, nullptr);
  ASSERT_TRUE(entry->trackHeld) << "the remote's d-pad reaches a repeating entry";
  ASSERT_GE(at.size(), 8u);
  EXPECT_GT(at[1] - at[0], 200u);
  EXPECT_LE(at[1] - at[0], 200u + 34u) << "the first repeat just over 200 ms after the press";
  const std::uint32_t repeatStart = at[1];
  for (std::size_t i = 2; i < at.size(); ++i) {
    const std::uint32_t gap = at[i] - at[i - 1];
    const std::uint32_t interval = at[i - 1] - repeatStart > 1000 ? 20u : 40u;
    EXPECT_GT(gap, interval) << i;
    EXPECT_LE(gap, interval + 34u) << i;
  }
  EXPECT_LT(at.back() - at[at.size() - 2], 40u) << "after a second the repeats come every tick";
}

TEST_F(UIInputTest, ButtonsWithoutHeldRepeatQueueOncePerPress) {
  Script("@0 connect 0 nunchuk\n@2 hold 0 a\n@40 hold 0 none\n@44 hold 0 a\n");
  std::vector<Vyx::eUIEvent> all;
  for (int tick = 0; tick < 30; ++tick) {
    for (Vyx::eUIEvent e : Tick()) all.push_back(e);
  }
  ASSERT_EQ(all.size(), 2u) << "one event per press, no repeat";
  EXPECT_EQ(all[0], all[1]);
  const auto* entry = EntryOf(HeldType());
  ASSERT_NE(entry, nullptr);
  EXPECT_FALSE(entry->trackHeld);
  EXPECT_EQ(all[0], entry->uiEvent);
}

TEST_F(UIInputTest, TheLeftStickStepsTheMenuAndClearsInsideTheDeadZone) {
  Script("@0 connect 0 nunchuk\n@2 stick 0 0.8 0\n@60 stick 0 0 0\n");
  std::vector<int> steps;
  float x = 0.0f;
  for (int tick = 0; tick < 28; ++tick) {
    for (Vyx::eUIEvent e : Tick()) {
      EXPECT_EQ(e, Vyx::UI_EVENT_PAD_RIGHT);
      steps.push_back(tick);
    }
    if (x == 0.0f) x = input->m_AnalogStickInfo[0].fXAxisValue;
  }
  ASSERT_GT(x, 0.3f);
  ASSERT_GE(steps.size(), 2u);
  const int period = static_cast<int>(3.0f / x - 0.0001f) + 1;
  EXPECT_EQ(steps[1] - steps[0], period) << "a deflection of " << x;
  for (int tick = 0; tick < 4; ++tick) Tick();
  EXPECT_EQ(input->m_LeftStickXValue, 0.0f) << "at rest the sum clears";
}

TEST_F(UIInputTest, WhileTheHomeMenuIsUpNothingIsQueuedAndTheSumsKeepTheirValues) {
  Script("@0 connect 0 nunchuk\n@2 stick 0 0.8 0\n@12 hold 0 a\n");
  for (int tick = 0; tick < 3; ++tick) Tick();
  const float sum = input->m_LeftStickXValue;
  ASSERT_GT(sum, 0.0f);
  sarninput_test::gHbmActive = true;
  for (int tick = 0; tick < 8; ++tick) EXPECT_TRUE(Tick().empty());
  EXPECT_EQ(input->m_LeftStickXValue, sum);
  sarninput_test::gHbmActive = false;
}

TEST_F(UIInputTest, DisabledInputQueuesNothing) {
  Script("@0 connect 0 nunchuk\n@2 hold 0 a\n@10 hold 0 none\n@14 hold 0 a\n");
  input->DisableInput();
  bool any = false;
  for (int tick = 0; tick < 6; ++tick) any = any || !Tick().empty();
  EXPECT_FALSE(any);
  input->EnableInput();
  for (int tick = 0; tick < 6; ++tick) any = any || !Tick().empty();
  EXPECT_TRUE(any) << "the second press comes through";
}

// The save library's worker steps and sleeps 5 ms in a loop while the save
// and load screen is up; its sleeps must not carry the virtual clock past a
// short press between two ticks, or the screen never sees it.
TEST_F(UIInputTest, AShortPressReachesTheUIWhileAWorkerSleepsInALoop) {
  Script("@0 connect 0 nunchuk\n@20 hold 0 a\n@28 hold 0 none\n");
  std::atomic<bool> stop{false};
  std::thread worker([&stop] {
    while (!stop) OSSleepTicks(OSMillisecondsToTicks(5));
  });
  std::vector<Vyx::eUIEvent> all;
  for (int tick = 0; tick < 30; ++tick) {
    for (Vyx::eUIEvent e : Tick()) all.push_back(e);
  }
  stop = true;
  worker.join();
  EXPECT_EQ(all.size(), 1u) << "the press of 8 fields comes through once";
}

}  // namespace
