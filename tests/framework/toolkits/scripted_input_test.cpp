// One input script drives the controller toolkit headless, through the remote
// library and the input device manager as in a running game: a controller
// event configuration on port 0 reports a stick sequence as just triggered
// for exactly one frame, a six-press cheat fires in its context, and a shock
// profile runs the remote's motor until its last command.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/cheat_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/shock_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/sarncore/remote_pad_fixture.h"
#include "writers/controller_event_writer.h"
#include "writers/shock_profile_writer.h"

namespace {

using TULM::Framework::CheatManager;
using TULM::Modules::ControllerEventConfig;
using TULM::Modules::ControllerManager;
using TULM::Modules::ShockManager;
using TULM::Modules::ShockResource;
using namespace quillmoor::writers;

// The cheat's codes are the controller records' button masks, which the test
// learns from the script before it enters the sequence.
unsigned short g_sequence[7] = {0xFFFF, 0};
int g_cheatRuns = 0;
bool RunCheat(void*) { return ++g_cheatRuns, true; }
CheatManager::Cheat g_cheat("scripted", TULM::Framework::CHEATFROM_FRONTEND, RunCheat, nullptr, g_sequence);

struct alignas(16) Block {
  unsigned char b[16];
};
// A loaded image kept 16-aligned.
struct Image {
  explicit Image(const std::vector<std::uint8_t>& data) : blocks(data.size() / 16 + 1), size(data.size()) {
    std::memcpy(blocks.data(), data.data(), data.size());
  }
  void* Data() { return blocks.data(); }
  std::vector<Block> blocks;
  std::size_t size;
};

constexpr s64 kFieldTicks = 1013513;
constexpr std::uint32_t kFrameMs = 33;

class ScriptedInput : public sarninput_test::RemotePadTest {
 protected:
  void SetUp() override {
    RemotePadTest::SetUp();
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    TULM::Time::g_simTimeElapsedMSec = 0;
    TULM::Time::g_simFrameTimeMSec = kFrameMs;
    input = new TULM::Framework::InputDeviceManager;
    controllers = new ControllerManager(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    shocks = new ShockManager(&alloc);
    shocks->PauseShock(false);
    shocks->EnableShockClient(0, 1);
    CheatManager::GetSingleton().Reset();
    g_sequence[0] = 0xFFFF;  // unknown until the test learns it
    g_sequence[1] = 0;
    g_cheatRuns = 0;
  }
  void TearDown() override {
    delete shocks;
    delete controllers;
    delete input;
    PXD::MainLoop::Logic::Close();
    RemotePadTest::TearDown();
    EXPECT_TRUE(alloc.live.empty());
  }
  // One game frame of two fields: input, the controller tick, the cheats,
  // vibration, then the rumble requests go out.
  void Frame() {
    Advance(2 * kFieldTicks);
    input->Update(kFrameMs / 1000.0f);
    TULM::Time::g_simTimeElapsedMSec += kFrameMs;
    controllers->Tick();
    CheatManager::GetSingleton().Update(TULM::Framework::CHEATFROM_FRONTEND, Buttons());
    shocks->UpdateAll();
    input->SendActuatorData();
    ++frame;
  }
  std::uint16_t Buttons() const { return input->GetControllerInfo(0)->digitalButtons; }

  sm_test::CountingAllocator alloc;
  TULM::Framework::InputDeviceManager* input = nullptr;
  ControllerManager* controllers = nullptr;
  ShockManager* shocks = nullptr;
  std::vector<std::unique_ptr<Image>> images;
  int frame = 0;
};

TEST_F(ScriptedInput, OneScriptDrivesEventsCheatsAndRumble) {
  // Frame n ends at field 2n + 2. Learn the masks of six buttons, then enter
  // them as a sequence; the stick swings left, then right.
  const char* buttons[] = {"up", "up", "1", "2", "plus", "minus"};
  std::string script = "@0 connect 0 nunchuk\n";
  for (int i = 0; i < 6; ++i)
    script += "@" + std::to_string(4 + 8 * i) + " hold 0 " + buttons[i] + "\n@" + std::to_string(8 + 8 * i) +
              " hold 0 none\n";
  script += "@60 stick 0 -1 0\n@66 stick 0 1 0\n@72 stick 0 0 0\n";
  Script(script);

  Image cec(WriteControllerEventConfig(
      {"Moves", "", {CecEvent{"LeftRight", 0, "", {CecPattern{31, 31, 33, 33, 0, -1, 0, 0xFFFF},
                                                     CecPattern{27, 27, 33, 33, 0, -1, 0, 0xFFFF}}}}}));
  ControllerEventConfig* config = ControllerEventConfig::Bind(cec.Data(), cec.size);
  ASSERT_NE(config, nullptr);
  ASSERT_TRUE(controllers->AddConfigResource(config));
  ASSERT_TRUE(controllers->PushConfiguration(0, "Moves", false));

  Image shk(WriteShockProfile({"Hit", {ShockCommandDesc{0, 0, 1}, ShockCommandDesc{500, 0, 1}}}));
  const ShockResource* profile = ShockResource::Bind(shk.Data(), shk.size);
  ASSERT_NE(profile, nullptr);
  shocks->AddShockResource(profile);

  // The presses: button i is held from field 4 + 8i to 8 + 8i; a frame's
  // record shows the remote as it was at the frame's start, so the records
  // of frames 3 + 4i and 4 + 4i show it.
  std::vector<std::uint16_t> masks;
  while (frame < 28) {
    Frame();
    if (frame % 4 == 0 && masks.size() < 6) masks.push_back(Buttons());
    if (frame % 4 == 2) {
      EXPECT_EQ(Buttons(), 0) << frame;
    }
  }
  ASSERT_EQ(masks.size(), 6u);
  EXPECT_EQ(masks[0], masks[1]);
  for (std::uint16_t m : masks) EXPECT_NE(m, 0);
  EXPECT_NE(masks[2], masks[3]);
  EXPECT_EQ(g_cheatRuns, 0);  // the sequence was not known yet
  for (int i = 0; i < 6; ++i) g_sequence[i] = masks[static_cast<std::size_t>(i)];
  g_sequence[6] = 0;

  // Enter them again: the cheat fires once, on the last press.
  Script(script);
  frame = 0;
  int firedAt = -1;
  std::vector<int> justTriggered;
  bool rumbled = false;
  while (frame < 40) {
    Frame();
    if (g_cheatRuns == 1 && firedAt < 0) {
      firedAt = frame;
      ASSERT_TRUE(shocks->PlayShockProfile(0, "hit"));  // the cheat's reward
    }
    if (controllers->IsEventJustTriggered(0, TULM::Common::HashString_SDBM("LeftRight"))) justTriggered.push_back(frame);
    rumbled = rumbled || console::host::GetRemoteMotor(0);
  }
  EXPECT_EQ(g_cheatRuns, 1);
  EXPECT_EQ(firedAt, 23);  // the sixth press, held from field 44
  ASSERT_EQ(justTriggered.size(), 1u);  // one frame only
  EXPECT_EQ(justTriggered[0], 34);      // the swing right at field 66
  EXPECT_TRUE(rumbled);
  // 500 ms of simulation time later the profile has ended and the motor stopped.
  for (int i = 0; i < 20; ++i) Frame();
  EXPECT_FALSE(console::host::GetRemoteMotor(0));
  EXPECT_EQ(shocks->GetShockClient(0)->m_pShockHead, nullptr);
  controllers->PopConfiguration(0);
  controllers->RemoveConfigResource(config);
}

}  // namespace
