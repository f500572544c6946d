#pragma once
// A console with scripted remotes on the virtual clock, the sarncore tick
// timer at 100 Hz, the input interface of the console and the start-up hooks
// under the test's control. Frames advance the clock, let the tick counter
// catch up, update the interface and collect its events.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "console/host.h"
#include "console/input_script.h"
#include "console/kpad.h"
#include "console/os.h"
#include "console/pad.h"
#include "console/wpad.h"
#include "platform/sarncore/input.h"
#include "platform/sarncore/remote_pad.h"
#include "platform/sarncore/timer.h"
#include "platform/startup_hooks.h"

namespace sarninput_test {

inline std::atomic<bool> gHbmActive{false};
inline std::atomic<bool> gWristStrapFinished{true};
inline std::atomic<bool> gCheckBattery{true};

inline bool HbmActive() { return gHbmActive; }
inline bool WristStrapFinished() { return gWristStrapFinished; }
inline bool CheckBattery() { return gCheckBattery; }

// Events are copied out of the queue as the framework would read them.
using Events = std::vector<SarnInput::Event>;

class RemotePadTest : public ::testing::Test {
 protected:
  static constexpr s64 kSample = WPAD_SAMPLE_PERIOD;  // 200 Hz
  static constexpr s64 kTick = 607500;                // sarncore tick at 100 Hz

  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    TIMER_restore();
    TIMER_init(100);
    mTickBase = TIMER_gettick();
    mClockBase = OSGetTime();
    console::host::ResetRemotes();
    console::host::ResetPads();
    SarnInput::RvlPad::ResetClassState();
    gHbmActive = false;
    gWristStrapFinished = true;
    gCheckBattery = true;
    KZ::StartupHooks hooks;
    hooks.isHBMActive = HbmActive;
    hooks.criticalWristStrapDisplayFinished = WristStrapFinished;
    hooks.checkBatteryStatus = CheckBattery;
    KZ::SetStartupHooks(hooks);
    KPADInit();
  }

  void TearDown() override {
    while (SarnInput::gInterface) SarnInput::gInterface->Release();
    console::host::ResetRemotes();  // cancels a battery query still on its way
    console::host::ResetPads();
    KZ::ClearStartupHooks();
    TIMER_restore();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }

  static void Script(const std::string& body) {
    std::string error;
    ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n" + body, &error)) << error;
  }

  SarnInput::Interface* Create(unsigned maxEffects = 4, unsigned queueSize = 32) {
    SarnInput::ConfigOptions options;
    options.mEventQueueSize = queueSize;
    options.mMaxNumEffects = maxEffects;
    return SarnInput::Interface::CreateInstance(options);
  }

  SarnInput::RvlPad* Pad(unsigned channel) {
    auto* itf = static_cast<SarnInput::InterfaceImp*>(SarnInput::gInterface);
    for (unsigned i = 0; itf && i < itf->GetNumDevices(); ++i) {
      auto* pad = static_cast<SarnInput::RvlPad*>(itf->GetDevice(i));
      if (pad->GetChannel() == channel) return pad;
    }
    return nullptr;
  }

  // The sarncore tick the clock has reached.
  int ExpectedTick() const { return mTickBase + static_cast<int>((OSGetTime() - mClockBase) / kTick); }

  // Advances the clock in steps the timer thread's 32-message queue keeps up
  // with, waiting for the tick counter after each.
  void Advance(s64 ticks) {
    while (ticks > 0) {
      const s64 step = ticks < 16 * kTick ? ticks : 16 * kTick;
      console::host::AdvanceClock(static_cast<u64>(step));
      ticks -= step;
      const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (TIMER_gettick() != ExpectedTick()) {
        ASSERT_LT(std::chrono::steady_clock::now(), giveUp) << "the tick timer fell behind";
        std::this_thread::yield();
      }
    }
  }

  // One frame: the clock moves by `ticks` (delivering the battery answers
  // that came due on the way), then the interface updates.
  Events Frame(s64 ticks = kSample) {
    Advance(ticks);
    Events events;
    if (!SarnInput::gInterface) return events;
    SarnInput::gInterface->Update();
    while (SarnInput::Event* e = SarnInput::gInterface->GetEvent()) events.push_back(*e);
    return events;
  }

  static Events OfType(const Events& events, SarnInput::Event::Type type) {
    Events out;
    for (const SarnInput::Event& e : events)
      if (e.mType == type) out.push_back(e);
    return out;
  }

  static Events Without(const Events& events, SarnInput::Event::Object object) {
    Events out;
    for (const SarnInput::Event& e : events)
      if (e.mObject != object) out.push_back(e);
    return out;
  }

  int mTickBase = 0;
  s64 mClockBase = 0;
};

}  // namespace sarninput_test
