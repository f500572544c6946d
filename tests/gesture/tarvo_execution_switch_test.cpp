// The execution button through the remote library, the input device manager
// and the controller manager: channel 0's machine, the player's flag and
// the tutorial messages frame by frame.
#include <string>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/statemachine/state_machine_test_support.h"
#include "framework/toolkits/controller_manager.h"
#include "platform/sarncore/remote_pad_fixture.h"
#include "tarvo_test_support.h"

namespace {

using namespace tarvo_test;
using TULM::Modules::ControllerManager;

// Plays scripted presses of the remote's A button and checks, frame by frame, which gesture
// machine channel 0 runs and which tutorial messages go out. Frame advances the clock, lets the
// input manager read the remote and then runs GestureUpdate, which switches the machine and
// handles the message. Channel0 and the watcher's list show the outcome. The pending message, the
// last posture and the tutorial flags are globals that outlive a test, so SetUp or TearDown puts
// them back.
constexpr s64 kFieldTicks = 1013513;

// The library's platform of the whole test program.
struct SharedLibraryPlatform : gesture_test::GestureLibraryTest {
  using GestureLibraryTest::SharedPlatform;
};

// Counts the tutorial messages it hears.
class MessageWatcher : public PXD::CEventHandler {
 public:
  // Listens for the revolver messages of index 1 and 3, the two target postures used by these
  // tests, and for the deactivation.
  MessageWatcher() {
    LinkMsg(iMsgExecutionPiP[GESTURE_EXECUTION_IDX_REVOLVER][1]);
    LinkMsg(iMsgExecutionPiP[GESTURE_EXECUTION_IDX_REVOLVER][3]);
    LinkMsg(iMsgDeactivateWiiExecutionPiP);
  }
  ~MessageWatcher() override {
    UnLinkMsg(iMsgExecutionPiP[GESTURE_EXECUTION_IDX_REVOLVER][1]);
    UnLinkMsg(iMsgExecutionPiP[GESTURE_EXECUTION_IDX_REVOLVER][3]);
    UnLinkMsg(iMsgDeactivateWiiExecutionPiP);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(iMsgDeactivateWiiExecutionPiP)) {
      heard.push_back("deactivate");
    } else {
      // Both posture messages are noted with the same word, so the list shows how many came and in
      // which order, but not for which posture.
      heard.push_back("tutorial");
    }
  }
  std::vector<std::string> heard;
};

class ExecutionButton : public sarninput_test::RemotePadTest {
 protected:
  // The engine, the message registry and the logic come up first, then the gesture library with
  // its definitions, then the managers, and last the player state that makes a revolver execution
  // possible.
  void SetUp() override {
    RemotePadTest::SetUp();
    ASSERT_TRUE(engine.Start());
    msgtest::OpenRegistry();
    cast.Make(engine);
    player = cast.player.get();
    target = cast.target.get();
    item = cast.item.get();
    playerObject.player = player;
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    gesture_test::MemoryPlatform& platform = SharedLibraryPlatform::SharedPlatform();
    // This platform is shared by the whole test program, so files from earlier tests are removed
    // first.
    platform.files.clear();
    ASSERT_EQ(1, Initialize(&platform));
    // Both machines use the same movement and differ only in name and callback, which is enough
    // here because the tests tell them apart by name.
    platform.files["/switch.gsm"] = gesture_test::BuildFile(R"(
machine "DEFAULT_MACHINE"
  sequence "Push" "Any_Gesture"
end
machine "EXECUTIONS"
  sequence "Push" "Execution_RevolverKill_KNL"
end
sequence "Push"
  peak device 1 vector 0 1 0 min 150 max 2000 angle 25
end
)");
    ASSERT_EQ(1, LoadFromFiles("/switch.gsm"));
    input = new TULM::Framework::InputDeviceManager;
    controllers = new ControllerManager(&alloc, ControllerManager::ControllerTuneVars{}, 128);
    ASSERT_EQ(0, LocalInit());
    ASSERT_EQ(1, SetActiveConfig(0, "DEFAULT_MACHINE"));
    players = std::make_unique<TULM::Framework::PlayerManager>(2);
    players->RegisterPlayer(&playerObject, 0);
    player->m_EOITarget = target;
    player->m_pActiveItem = item;
    item->m_itemType = 22;  // a revolver
    player->m_behaviorFlags[0] = 0x00000200u;
    player->m_ActionableInfo.m_EnabledActions = 1u << TULM::Modules::ACTION_EXECUTION;
    target->m_posture = 1;
    pPIPMsg = nullptr;
    targetPoseOld = -1;
    msgSent = false;
    watcher = new MessageWatcher;
  }

  void TearDown() override {
    // The watcher goes first, because its destructor unlinks its messages and the logic that
    // carries them is closed further down.
    delete watcher;
    // When an ASSERT in SetUp fails, TearDown still runs, so the player manager may not exist yet.
    // The raw pointers start as nullptr for the same reason.
    if (players != nullptr) players->UnRegisterPlayer(&playerObject);
    players.reset();
    cast.Destroy();
    delete controllers;
    delete input;
    TULM::Modules::UITutorialPiP::s_active = false;
    TULM::Modules::UITutorialPiP::s_execution = false;
    TULM::UI::UITutorialPiPScreen::s_okayOn = true;
    TULM::UI::UITutorialPiPScreen::s_okayOff = true;
    pPIPMsg = nullptr;
    targetPoseOld = -1;
    msgSent = false;
    PXD::MainLoop::Logic::Close();
    engine.Stop();
    RemotePadTest::TearDown();
  }

  // One game frame of two fields: the remote read, then the gesture update.
  void Frame() {
    Advance(2 * kFieldTicks);
    input->Update(0.033f);
    GestureUpdate();
  }

  static std::string Channel0() {
    return MachineManager::GetInstance()->GetMachine(0)->GetMachineDefinitionName();
  }

  sm_test::CountingAllocator alloc;
  TULM::Framework::InputDeviceManager* input = nullptr;
  ControllerManager* controllers = nullptr;
  std::unique_ptr<TULM::Framework::PlayerManager> players;
  chartest::EngineUp engine;
  // player, target and item below only point into this cast, so they are valid until TearDown
  // calls Destroy.
  Cast cast;
  TestPlayer* player = nullptr;
  PlayerObject playerObject{nullptr};
  Sentient* target = nullptr;
  TULM::Modules::Item* item = nullptr;
  MessageWatcher* watcher = nullptr;
};

TEST_F(ExecutionButton, HoldingItSelectsTheExecutionsAndReleasingReturns) {
  // Frame n ends at field 2n + 2: A goes down in frame 3 and up in frame 8.
  Script("@0 connect 0\n@7 press 0 a\n@17 release 0 a\n");
  std::vector<std::string> machines;
  for (int frame = 0; frame < 11; ++frame) {
    Frame();
    machines.push_back(Channel0());
  }
  // Entry n is the state after frame n. The press at field 7 falls in frame 3, which ends at field
  // 8, and the release at 17 in frame 8, which ends at 18, so entries 3 to 7 show the executions.
  const std::vector<std::string> expected = {
      "DEFAULT_MACHINE", "DEFAULT_MACHINE", "DEFAULT_MACHINE", "EXECUTIONS", "EXECUTIONS", "EXECUTIONS",
      "EXECUTIONS",      "EXECUTIONS",      "DEFAULT_MACHINE", "DEFAULT_MACHINE", "DEFAULT_MACHINE"};
  EXPECT_EQ(expected, machines);
  EXPECT_EQ(0x2u, player->m_PlayerFlags[1] & 0x2u);
  // The tutorial message went out once and was dropped when the screen
  // allowed the picture off.
  EXPECT_EQ(std::vector<std::string>{"tutorial"}, watcher->heard);
  EXPECT_EQ(nullptr, pPIPMsg);

  // The hook answers for the controller manager: the execution gesture of
  // the item and posture, two samples long.
  ControllerManager::GestureCallback hook = controllers->SetGestureCallback(nullptr);
  // Setting a new callback hands back the one installed before, which is how the test gets hold of
  // the hook to call it directly.
  ASSERT_NE(nullptr, hook);
  // The slot is armed by hand at the current sample, so the answer does not depend on the library
  // recognising a movement.
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_REVOLVERKILL_KNL], GestureNow(), 2, nullptr);
  EXPECT_TRUE(hook(static_cast<std::uint32_t>(getTarvoGestureHash(GESTURE_IDX_REVOLVERKILL_KNL))));
  EXPECT_TRUE(IsGestureExecutionTriggered(22, target));
}

TEST_F(ExecutionButton, ReleasingReturnsEvenWithAMessagePendingAndNoExecutionPossible) {
  // The screen never lets the picture on: the message stays pending.
  TULM::UI::UITutorialPiPScreen::s_okayOn = false;
  TULM::UI::UITutorialPiPScreen::s_okayOff = false;
  Script("@0 connect 0\n@7 press 0 a\n@13 release 0 a\n");
  for (int frame = 0; frame < 4; ++frame) Frame();
  EXPECT_EQ("EXECUTIONS", Channel0());
  ASSERT_NE(nullptr, pPIPMsg);
  // Taken away while A is still held: the way back to the default machine must not depend on an
  // execution being possible.
  player->m_ActionableInfo.m_EnabledActions = 0;  // no execution possible any more
  // These are frames 4 to 6, and the release at field 13 falls in the last of them, which ends at
  // field 14.
  for (int frame = 0; frame < 3; ++frame) Frame();
  EXPECT_EQ("DEFAULT_MACHINE", Channel0());
  EXPECT_NE(nullptr, pPIPMsg) << "the message is still waiting";
  EXPECT_TRUE(watcher->heard.empty());
}

TEST_F(ExecutionButton, APostureChangeWhileTheTutorialIsUpQueuesTheDeactivation) {
  Script("@0 connect 0\n@7 press 0 a\n@41 release 0 a\n");
  // Ten frames run in this test and end at field 20, long before the release at 41, so the button
  // is down from frame 3 to the end.
  for (int frame = 0; frame < 6; ++frame) Frame();
  ASSERT_EQ("EXECUTIONS", Channel0());
  ASSERT_EQ(std::vector<std::string>{"tutorial"}, watcher->heard);
  // The test plays the part of the screen here and marks the execution picture as showing, which
  // is what makes the posture change ask for a deactivation.
  TULM::Modules::UITutorialPiP::s_active = true;
  TULM::Modules::UITutorialPiP::s_execution = true;
  target->m_posture = 3;
  Frame();
  EXPECT_EQ((std::vector<std::string>{"tutorial", "deactivate"}), watcher->heard);
  // Once the picture is down the new posture's message follows.
  TULM::Modules::UITutorialPiP::s_active = false;
  TULM::Modules::UITutorialPiP::s_execution = false;
  for (int frame = 0; frame < 3; ++frame) Frame();
  EXPECT_EQ((std::vector<std::string>{"tutorial", "deactivate", "tutorial"}), watcher->heard);
  // The stored posture has followed the target to 3, so the second tutorial message belongs to the
  // new posture.
  EXPECT_EQ(3, targetPoseOld);
  EXPECT_EQ("EXECUTIONS", Channel0());
}

TEST_F(ExecutionButton, WithoutATargetOrInTheTutorialTheButtonSwitchesNothing) {
  player->m_EOITarget = nullptr;
  Script("@0 connect 0\n@7 press 0 a\n@13 release 0 a\n");
  // Eight frames end at field 16, so the loop covers the press at 7 as well as the release at 13,
  // and neither may move channel 0.
  for (int frame = 0; frame < 8; ++frame) {
    Frame();
    EXPECT_EQ("DEFAULT_MACHINE", Channel0()) << frame;
  }
  EXPECT_EQ(0u, player->m_PlayerFlags[1] & 0x2u);  // no execution requested
  EXPECT_TRUE(watcher->heard.empty());
}

}  // namespace
