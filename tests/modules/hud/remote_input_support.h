#pragma once
// Controller buttons for HUD tests: remote 0 connected on the console's
// virtual clock, with the buttons it holds set by the test for each frame, and
// the input device manager reading them as the game does.
#include <memory>

#include "framework/core/input_device_manager.h"

#include "../../platform/sarncore/remote_pad_fixture.h"

namespace hudtest {

class HeldRemote : public console::host::RemoteInputSource {
 public:
  // WPAD bits of the buttons the HUD reads: the notepad button (the
  // controller's right pad up) and the menu select (its right pad down).
  static constexpr u16 kNotepad = WPAD_BUTTON_2;
  static constexpr u16 kSelect = WPAD_BUTTON_A;

  // With the nunchuk the remote also has its C and Z buttons.
  explicit HeldRemote(bool nunchuk = false) {
    m_console.SetUp();
    m_console.Script(nunchuk ? "@0 connect 0 nunchuk\n" : "@0 connect 0\n");
    console::host::AddRemoteInputSource(this);
    input = std::make_unique<TULM::Framework::InputDeviceManager>();
    Step(0);
  }
  ~HeldRemote() override {
    input.reset();
    console::host::RemoveRemoteInputSource(this);
    m_console.TearDown();
  }
  HeldRemote(const HeldRemote&) = delete;
  HeldRemote& operator=(const HeldRemote&) = delete;

  void Apply(s32 chan, s64, console::host::RemoteInput* in) override {
    if (chan == 0) in->buttons = m_buttons;
  }
  // One frame of two fields with these buttons held.
  void Step(u16 buttons) {
    m_buttons = buttons;
    m_console.Advance(2 * kFieldTicks);
    input->Update(0.033f);
  }

  std::unique_ptr<TULM::Framework::InputDeviceManager> input;

 private:
  static constexpr s64 kFieldTicks = 1013513;
  // The console fixture's set-up, script and clock, used outside a test of its own.
  struct Console : sarninput_test::RemotePadTest {
    using RemotePadTest::Advance;
    using RemotePadTest::Script;
    using RemotePadTest::SetUp;
    using RemotePadTest::TearDown;
    void TestBody() override {}
  };
  Console m_console;
  u16 m_buttons = 0;
};

}  // namespace hudtest
