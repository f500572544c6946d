// The window's input tables and, on SDL's dummy video driver (no display
// needed), the window itself: keys, the mouse and a game controller become
// remote input, Ctrl+R is the reset button, a remote's rumble runs the
// controller's motor and frames are drawn.
#if CONSOLE_HAVE_WINDOW

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "../../console/window/input_map.h"
#include "../../console/window/window.h"
#include "console/host.h"
#include "console/input_script.h"
#include "console/kpad.h"
#include "console/os.h"
#include "console/wpad.h"
#include "wait_for.h"

namespace {

using namespace console::window;

TEST(WindowInputMap, KeysAndControllerButtons) {
  struct Key {
    SDL_Scancode key;
    u16 buttons;
  };
  const Key keys[] = {
      {SDL_SCANCODE_LEFT, WPAD_BUTTON_LEFT},  {SDL_SCANCODE_RIGHT, WPAD_BUTTON_RIGHT},
      {SDL_SCANCODE_UP, WPAD_BUTTON_UP},      {SDL_SCANCODE_DOWN, WPAD_BUTTON_DOWN},
      {SDL_SCANCODE_J, WPAD_BUTTON_A},        {SDL_SCANCODE_RETURN, WPAD_BUTTON_A},
      {SDL_SCANCODE_K, WPAD_BUTTON_B},        {SDL_SCANCODE_BACKSPACE, WPAD_BUTTON_B},
      {SDL_SCANCODE_1, WPAD_BUTTON_1},        {SDL_SCANCODE_2, WPAD_BUTTON_2},
      {SDL_SCANCODE_EQUALS, WPAD_BUTTON_PLUS}, {SDL_SCANCODE_MINUS, WPAD_BUTTON_MINUS},
      {SDL_SCANCODE_H, WPAD_BUTTON_HOME},     {SDL_SCANCODE_Q, WPAD_BUTTON_C},
      {SDL_SCANCODE_E, WPAD_BUTTON_Z},        {SDL_SCANCODE_W, 0},  // the stick, not a button
      {SDL_SCANCODE_R, 0},                    {SDL_SCANCODE_F12, 0},
  };
  for (const Key& k : keys) EXPECT_EQ(KeyButtons(k.key), k.buttons) << SDL_GetScancodeName(k.key);

  struct Pad {
    SDL_GameControllerButton button;
    u16 buttons;
  };
  const Pad pads[] = {
      {SDL_CONTROLLER_BUTTON_A, WPAD_BUTTON_A},          {SDL_CONTROLLER_BUTTON_B, WPAD_BUTTON_B},
      {SDL_CONTROLLER_BUTTON_X, WPAD_BUTTON_1},          {SDL_CONTROLLER_BUTTON_Y, WPAD_BUTTON_2},
      {SDL_CONTROLLER_BUTTON_START, WPAD_BUTTON_PLUS},   {SDL_CONTROLLER_BUTTON_BACK, WPAD_BUTTON_MINUS},
      {SDL_CONTROLLER_BUTTON_GUIDE, WPAD_BUTTON_HOME},   {SDL_CONTROLLER_BUTTON_DPAD_UP, WPAD_BUTTON_UP},
      {SDL_CONTROLLER_BUTTON_DPAD_DOWN, WPAD_BUTTON_DOWN}, {SDL_CONTROLLER_BUTTON_DPAD_LEFT, WPAD_BUTTON_LEFT},
      {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, WPAD_BUTTON_RIGHT}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, WPAD_BUTTON_C},
      {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, WPAD_BUTTON_Z}, {SDL_CONTROLLER_BUTTON_LEFTSTICK, 0},
  };
  for (const Pad& p : pads) EXPECT_EQ(ControllerButtons(p.button), p.buttons) << p.button;
}

TEST(WindowInputMap, ConsoleKeysNeedControl) {
  struct Case {
    SDL_Scancode key;
    u16 mod;
    ConsoleKey action;
  };
  const Case cases[] = {
      {SDL_SCANCODE_R, KMOD_LCTRL, ConsoleKey::Reset}, {SDL_SCANCODE_R, KMOD_RCTRL, ConsoleKey::Reset},
      {SDL_SCANCODE_P, KMOD_LCTRL, ConsoleKey::Power}, {SDL_SCANCODE_R, KMOD_NONE, ConsoleKey::None},
      {SDL_SCANCODE_P, KMOD_SHIFT, ConsoleKey::None},  {SDL_SCANCODE_J, KMOD_LCTRL, ConsoleKey::None},
  };
  for (const Case& c : cases)
    EXPECT_EQ(KeyConsoleAction(c.key, c.mod), c.action) << SDL_GetScancodeName(c.key) << " mod " << c.mod;
}

TEST(WindowInputMap, SticksTriggersAndThePointer) {
  struct Keys {
    bool up, left, down, right;
    f32 x, y;
  };
  const Keys keys[] = {{false, false, false, false, 0, 0}, {true, false, false, false, 0, 1},
                       {false, true, true, false, -1, -1}, {true, false, true, true, 1, 0},
                       {true, true, true, true, 0, 0}};
  for (const Keys& k : keys) {
    f32 x = 9, y = 9;
    StickFromKeys(k.up, k.left, k.down, k.right, &x, &y);
    EXPECT_EQ(x, k.x);
    EXPECT_EQ(y, k.y);
  }

  struct Axis {
    SDL_GameControllerAxis axis;
    s16 value;
    f32 expected;
  };
  const Axis axes[] = {
      {SDL_CONTROLLER_AXIS_LEFTX, 0, 0.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, kStickDeadZone - 1, 0.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, -(kStickDeadZone - 1), 0.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, 32767, 1.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, -32768, -1.0f},
      {SDL_CONTROLLER_AXIS_LEFTY, 32767, -1.0f},  // SDL's down is the stick's -y
      {SDL_CONTROLLER_AXIS_LEFTY, -32768, 1.0f},
      {SDL_CONTROLLER_AXIS_LEFTX, static_cast<s16>(kStickDeadZone + (32767 - kStickDeadZone) / 2), 0.5f},
  };
  for (const Axis& a : axes) EXPECT_NEAR(ControllerStickAxis(a.axis, a.value), a.expected, 1e-4f) << a.value;

  EXPECT_EQ(ControllerTriggerButtons(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kTriggerThreshold), WPAD_BUTTON_C);
  EXPECT_EQ(ControllerTriggerButtons(SDL_CONTROLLER_AXIS_TRIGGERLEFT, kTriggerThreshold - 1), 0);
  EXPECT_EQ(ControllerTriggerButtons(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767), WPAD_BUTTON_Z);
  EXPECT_EQ(ControllerTriggerButtons(SDL_CONTROLLER_AXIS_LEFTX, 32767), 0);

  struct Mouse {
    int x, y;
    bool inside;
    f32 px, py;
  };
  // A 640 x 480 view at (0, 0); pixel centres.
  const Mouse mice[] = {{0, 0, true, -1.0f + 1.0f / 640, -1.0f + 1.0f / 480},
                        {639, 479, true, 1.0f - 1.0f / 640, 1.0f - 1.0f / 480},
                        {320, 240, true, 1.0f / 640, 1.0f / 480},
                        {-1, 10, false, 0, 0},
                        {640, 10, false, 0, 0},
                        {10, 480, false, 0, 0}};
  for (const Mouse& m : mice) {
    f32 px = 0, py = 0;
    EXPECT_EQ(PointerFromMouse(m.x, m.y, 0, 0, 640, 480, &px, &py), m.inside) << m.x << "," << m.y;
    if (!m.inside) continue;
    EXPECT_NEAR(px, m.px, 1e-5f);
    EXPECT_NEAR(py, m.py, 1e-5f);
  }
  f32 px = 0, py = 0;
  EXPECT_FALSE(PointerFromMouse(5, 5, 0, 0, 0, 0, &px, &py));
}

TEST(WindowInput, NothingLivePassesTheScriptThrough) {
  console::host::RemoteInput scripted;
  scripted.connected = true;
  scripted.buttons = WPAD_BUTTON_A;
  scripted.stickX = 0.25f;
  for (s32 chan = -1; chan <= WPAD_MAX_CONTROLLERS; ++chan) {
    const console::host::RemoteInput in = LiveInput(chan, 0, scripted);
    EXPECT_EQ(in.buttons, WPAD_BUTTON_A);
    EXPECT_EQ(in.stickX, 0.25f);
    EXPECT_TRUE(in.connected);
  }
  EXPECT_FALSE(LiveInput(0, 0, console::host::RemoteInput{}).connected);
}

constexpr s64 P = WPAD_SAMPLE_PERIOD;

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetRemotes();
    std::string error;
    ASSERT_TRUE(Open(WindowConfig{}, &error)) << error;
    ASSERT_TRUE(IsOpen());
  }
  void TearDown() override {
    Close();
    EXPECT_FALSE(IsOpen());
    console::host::PressResetButton(false);
    console::host::ResetRemotes();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
  static void Key(SDL_Scancode key, bool down, u16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = key;
    e.key.keysym.mod = mod;
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
  }
  // The samples of the next period, oldest first.
  static std::vector<KPADStatus> NextSamples() {
    console::host::AdvanceClock(static_cast<u64>(P));
    KPADStatus buf[KPAD_MAX_READ_BUFS] = {};
    const s32 n = KPADRead(0, buf, KPAD_MAX_READ_BUFS);
    std::vector<KPADStatus> out;
    for (s32 i = n; i-- > 0;) out.push_back(buf[i]);
    return out;
  }
};

TEST_F(WindowTest, KeysBecomeRemoteZeroAndAQuickPressReachesOneSample) {
  EXPECT_FALSE(console::host::GetRemoteInput(0).connected);
  Key(SDL_SCANCODE_J, true);
  Key(SDL_SCANCODE_W, true);
  Sync();
  console::host::RemoteInput in = console::host::GetRemoteInput(0);
  EXPECT_TRUE(in.connected);
  EXPECT_EQ(in.device, WPAD_DEV_NUNCHUK);
  EXPECT_EQ(in.buttons, WPAD_BUTTON_A);
  EXPECT_EQ(in.stickY, 1.0f);
  Key(SDL_SCANCODE_J, false);
  Key(SDL_SCANCODE_W, false);
  Sync();
  // The press stays latched for the sample period in which it was first seen.
  EXPECT_EQ(console::host::GetRemoteInput(0).buttons, WPAD_BUTTON_A);
  console::host::AdvanceClock(static_cast<u64>(P));
  in = console::host::GetRemoteInput(0);
  EXPECT_EQ(in.buttons, 0);
  EXPECT_EQ(in.stickY, 0.0f);

  // Pressed and let go between two samples: the next sample still sees it,
  // the one after does not.
  KPADInit();
  NextSamples();
  Key(SDL_SCANCODE_K, true);
  Key(SDL_SCANCODE_K, false);
  Sync();
  std::vector<KPADStatus> samples = NextSamples();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().hold & WPAD_BUTTON_B, WPAD_BUTTON_B);
  EXPECT_EQ(samples.back().trig & WPAD_BUTTON_B, WPAD_BUTTON_B);
  samples = NextSamples();
  ASSERT_FALSE(samples.empty());
  EXPECT_EQ(samples.back().hold & WPAD_BUTTON_B, 0u);
  EXPECT_EQ(samples.back().release & WPAD_BUTTON_B, WPAD_BUTTON_B);
}

TEST_F(WindowTest, TheScriptKeepsItsInputAndTheKeysAddToIt) {
  std::string error;
  ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n@0 connect 0 classic\n@0 hold 0 plus\n", &error))
      << error;
  Key(SDL_SCANCODE_H, true);
  Sync();
  const console::host::RemoteInput in = console::host::GetRemoteInput(0);
  EXPECT_EQ(in.device, WPAD_DEV_CLASSIC);
  EXPECT_EQ(in.buttons, WPAD_BUTTON_PLUS | WPAD_BUTTON_HOME);
  EXPECT_FALSE(console::host::GetRemoteInput(1).connected);
}

TEST_F(WindowTest, ControlRIsTheResetButton) {
  Key(SDL_SCANCODE_R, true, KMOD_LCTRL);
  Sync();
  EXPECT_TRUE(OSGetResetButtonState());
  EXPECT_EQ(console::host::GetRemoteInput(0).buttons, 0);  // not a remote button
  Key(SDL_SCANCODE_R, false);
  Sync();
  EXPECT_FALSE(OSGetResetButtonState());
}

TEST_F(WindowTest, FramesAreDrawn) {
  EXPECT_TRUE(console_test::WaitFor([] { return FramesShown() >= 1; }));
}

#if SDL_VERSION_ATLEAST(2, 24, 0)
std::atomic<int> gRumbleCalls{0};
std::atomic<int> gRumbleLow{-1};
int SDLCALL VirtualRumble(void*, Uint16 low, Uint16) {
  gRumbleLow.store(low);
  gRumbleCalls.fetch_add(1);
  return 0;
}

// SDL's virtual game controller stands in for a real one.
TEST_F(WindowTest, AGameControllerIsARemoteAndItsRemoteRumblesIt) {
  SDL_VirtualJoystickDesc desc{};
  desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  desc.naxes = SDL_CONTROLLER_AXIS_MAX;
  desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
  desc.name = "test pad";
  desc.Rumble = VirtualRumble;
  const int index = SDL_JoystickAttachVirtualEx(&desc);
  ASSERT_GE(index, 0) << SDL_GetError();
  SDL_Joystick* joystick = SDL_JoystickOpen(index);
  ASSERT_NE(joystick, nullptr) << SDL_GetError();
  ASSERT_TRUE(console_test::WaitFor([] { return console::host::GetRemoteInput(0).connected; }));

  SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTX, 32767);
  SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
  ASSERT_TRUE(console_test::WaitFor([] {
    const console::host::RemoteInput in = console::host::GetRemoteInput(0);
    return in.buttons == (WPAD_BUTTON_B | WPAD_BUTTON_Z) && in.stickX == 1.0f;
  }));

  // The remote's motor drives the controller's, and stops it again.
  gRumbleCalls = 0;
  WPADControlMotor(0, WPAD_MOTOR_RUMBLE);
  ASSERT_TRUE(console::host::GetRemoteMotor(0));
  EXPECT_TRUE(console_test::WaitFor([] { return gRumbleCalls.load() > 0 && gRumbleLow.load() > 0; }));
  WPADControlMotor(0, WPAD_MOTOR_STOP);
  EXPECT_TRUE(console_test::WaitFor([] { return gRumbleLow.load() == 0; }));

  SDL_JoystickClose(joystick);
  SDL_JoystickDetachVirtual(index);
  EXPECT_TRUE(console_test::WaitFor([] { return !console::host::GetRemoteInput(0).connected; }));
}
#endif

}  // namespace

#endif  // CONSOLE_HAVE_WINDOW
