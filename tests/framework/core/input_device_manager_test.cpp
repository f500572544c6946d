// The input device manager over scripted remotes on the virtual clock: the
// uniform records, edges, ignore masks, sticks, connection callbacks, rumble
// requests and the player registry.
#include "framework/core/input_device_manager.h"

#include <string>
#include <utility>
#include <vector>

#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "platform/sarncore/remote_pad_fixture.h"

namespace {

using TULM::Framework::Controller_Info;
using TULM::Framework::InputDeviceManager;
using TULM::Framework::PlayerManager;

// Remote A arrives as library button 7, which is button 5.
constexpr std::uint16_t kButtonA = 1u << TULM::Framework::CTRL_BUTTON_INDEX_RIGHT_DPAD_DOWN;
// Remote B (library button 13) is button 10.
constexpr std::uint16_t kButtonB = 1u << TULM::Framework::CTRL_BUTTON_INDEX_RIGHT_TOP;

// Connection reports in call order, as port and connected flag. The list is global because the
// callback is a plain function, so SetUp empties it for each test.
std::vector<std::pair<std::uint32_t, bool>> g_connects;
void OnConnect(std::uint32_t port, bool connected, std::uint32_t, std::uint32_t) {
  g_connects.emplace_back(port, connected);
}

// The manager lives inside the Logic session: it links itself to the post-tick messages, so it is
// built after Logic opens and deleted before Logic closes.
class InputDevices : public sarninput_test::RemotePadTest {
 protected:
  void SetUp() override {
    RemotePadTest::SetUp();
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    g_connects.clear();
    manager = new InputDeviceManager;
    manager->SetPadConnectCallback(&OnConnect);
  }
  void TearDown() override {
    delete manager;
    PXD::MainLoop::Logic::Close();
    RemotePadTest::TearDown();
  }
  // One Update per call, however far the clock moves: Tick(4 * kSample) is one long frame that
  // receives several samples, not four frames.
  void Tick(s64 ticks = kSample) {
    Advance(ticks);
    manager->Update(0.0f);
  }
  // Times in the script are time-base ticks from its start.
  static std::string At(s64 ticks) { return "@" + std::to_string(ticks) + "t "; }

  InputDeviceManager* manager = nullptr;
};

// The Updates run at 1, 2, 3.5, 4.5 and 6.5 samples. The press at 3 is first seen by the third and
// the release at 5 by the fifth, so the fourth is the frame in which the button is held without an
// edge.
TEST_F(InputDevices, RemotesBecomeUniformRecordsWithEdges) {
  Script(At(0) + "connect 0\n" + At(3 * kSample) + "hold 0 a\n" + At(5 * kSample) + "release 0 a\n");
  EXPECT_EQ(manager->GetButtons(0), 0u);
  EXPECT_EQ(manager->GetEnabledControllerInfo(0), nullptr);
  Tick();
  ASSERT_TRUE(manager->ControllerExists(0));
  EXPECT_FALSE(manager->ControllerExists(1));
  EXPECT_FALSE(manager->ControllerExists(InputDeviceManager::kAllPorts));
  EXPECT_EQ(g_connects, (std::vector<std::pair<std::uint32_t, bool>>{{0, true}}));
  Tick();
  Tick(kSample * 3 / 2);
  EXPECT_EQ(manager->GetButtons(0), kButtonA);
  // The last argument picks the question: 1 asks for held, 2 for newly pressed, 3 for newly
  // released and 0 for up. The mask holds bits 5 and 10, 0x420, of which only 0x20 is down, so ANY
  // passes and ALL fails.
  EXPECT_TRUE(manager->CheckButtonsANY(0, kButtonA | kButtonB, 2));
  EXPECT_FALSE(manager->CheckButtonsALL(0, kButtonA | kButtonB, 1));
  EXPECT_TRUE(manager->CheckButtonsALL(0, kButtonA, 1));
  EXPECT_TRUE(manager->CheckButtonsALL(InputDeviceManager::kAllPorts, kButtonA, 1));  // port 5 reads port 0
  EXPECT_EQ(manager->GetControllerInfo(0)->pressureButtons[5], 255);
  Tick();
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 2));  // held, no longer new
  EXPECT_TRUE(manager->CheckButtonsANY(0, kButtonA, 1));
  Tick(kSample * 2);
  EXPECT_EQ(manager->GetButtons(0), 0u);
  EXPECT_TRUE(manager->CheckButtonsANY(0, kButtonA, 3));
  EXPECT_TRUE(manager->CheckButtonsALL(0, kButtonA | kButtonB, 0));
  EXPECT_EQ(manager->GetControllerInfo(0)->pressureButtons[5], 0);
  // Empty masks, other modes and ports beyond 3.
  EXPECT_TRUE(manager->CheckButtonsALL(0, 0, 1));
  // An empty mask leaves ALL nothing to fail on and ANY nothing to find. Mode 4 answers false, and
  // port 4 has no record, so there even ALL with an empty mask fails.
  EXPECT_FALSE(manager->CheckButtonsANY(0, 0, 0));
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 4));
  EXPECT_EQ(manager->GetControllerInfo(4), nullptr);
  EXPECT_FALSE(manager->CheckButtonsALL(4, 0, 1));
}

// The press at 2.5 samples and the release at 3.5 both fall between the second Update at 2 and the
// third at 6. The button is up at the end of both frames, so neither mode 2 nor mode 3 reports
// anything.
TEST_F(InputDevices, APressAndReleaseWithinOneFrameLeavesNoEdge) {
  Script(At(0) + "connect 0\n" + At(2 * kSample + kSample / 2) + "hold 0 a\n" + At(3 * kSample + kSample / 2) +
         "release 0 a\n");
  Tick();
  Tick();
  Tick(4 * kSample);  // both samples in this frame's events
  EXPECT_EQ(manager->GetButtons(0), 0u);
  EXPECT_EQ(manager->GetControllerInfo(0)->pressureButtons[5], 0);
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 2));
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 3));
}

TEST_F(InputDevices, IgnoredButtonsStayInvisibleUntilReleasedAndReportNoRelease) {
  Script(At(0) + "connect 0\n" + At(2 * kSample + kSample / 2) + "hold 0 a b\n" + At(6 * kSample) +
         "release 0 a\n");
  Tick();
  Tick();
  Tick();
  ASSERT_EQ(manager->GetButtons(0), kButtonA | kButtonB);
  manager->IgnoreUntilButtonReleased(0, kButtonA);
  EXPECT_EQ(manager->GetButtons(0), kButtonB);
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 1));
  // The ignored bit is struck from the question as well: 0x420 shrinks to 0x400, which is held.
  EXPECT_TRUE(manager->CheckButtonsALL(0, kButtonA | kButtonB, 1));  // A is out of the mask
  Tick(3 * kSample);
  // The Update at 6 samples sees A released, which ends the ignoring without another call. The
  // release edge is swallowed too, so no release is reported for a press that was being ignored.
  EXPECT_EQ(manager->GetControllerInfo(0)->maskedDigitalButtons, 0u);
  EXPECT_FALSE(manager->CheckButtonsANY(0, kButtonA, 3));
  EXPECT_EQ(manager->GetButtons(0), kButtonB);
  manager->IgnoreUntilButtonReleased(1, kButtonA);  // not connected: nothing
  EXPECT_EQ(manager->GetControllerInfo(1)->maskedDigitalButtons, 0u);
}

TEST_F(InputDevices, TheNunchukStickMapsOntoTheUnitSquareWithYInverted) {
  Script(At(0) + "connect 0 nunchuk\n" + At(2 * kSample + kSample / 2) + "stick 0 1 1\n" + At(4 * kSample) +
         "stick 0 -1 -0.5\n");
  Tick();
  Tick();
  Tick();
  float x = 5.0f, y = 5.0f;
  manager->GetStickPosition(0, TULM::Framework::CTRL_STICK_LEFT, x, y);
  // Full deflection on both axes reaches the corner of the square, not a point on the unit circle.
  // The start values of 5 lie outside the range, so an output left unwritten would show.
  EXPECT_FLOAT_EQ(x, 1.0f);
  EXPECT_FLOAT_EQ(y, -1.0f);
  Tick(2 * kSample);
  manager->GetStickPosition(0, TULM::Framework::CTRL_STICK_LEFT, x, y);
  EXPECT_FLOAT_EQ(x, -1.0f);
  EXPECT_FLOAT_EQ(y, 0.5f);
  float ux = 7.0f, uy = 7.0f;
  manager->GetStickPosition(2, TULM::Framework::CTRL_STICK_LEFT, ux, uy);  // not connected: unchanged
  EXPECT_EQ(ux, 7.0f);
  EXPECT_EQ(uy, 7.0f);
}

TEST_F(InputDevices, ADisconnectResetsTheRecordAndTellsTheCallback) {
  Script(At(0) + "connect 0\n" + At(2 * kSample + kSample / 2) + "hold 0 a\n" + At(4 * kSample) +
         "disconnect 0\n");
  Tick();
  Tick();
  Tick();
  // A is still held when the remote goes at 4 samples and no release is scripted, so the zero
  // below comes from the reset. The record itself stays readable for a missing remote.
  ASSERT_EQ(manager->GetButtons(0), kButtonA);
  Tick(2 * kSample);
  EXPECT_FALSE(manager->ControllerExists(0));
  EXPECT_EQ(manager->GetControllerInfo(0)->digitalButtons, 0u);
  EXPECT_EQ(g_connects, (std::vector<std::pair<std::uint32_t, bool>>{{0, true}, {0, false}}));
}

TEST_F(InputDevices, RumbleLastsOnlyWhileRequestedAndTheHomeMenuKeepsTheMotors) {
  Script(At(0) + "connect 0\n");
  Tick();
  manager->SetActuators(0, 0, 1);
  manager->SetActuators(1, 0, 1);  // not connected: ignored
  EXPECT_EQ(manager->GetControllerInfo(1)->actuatorValues[1], 0);
  // A request lasts for one send: the motor runs and the stored value goes back to zero, so the
  // next send without a new request stops it. Rumble over several frames has to be requested in
  // each of them.
  manager->SendActuatorData();
  EXPECT_TRUE(console::host::GetRemoteMotor(0));
  EXPECT_EQ(manager->GetControllerInfo(0)->actuatorValues[1], 0);
  manager->SendActuatorData();  // no request this frame
  EXPECT_FALSE(console::host::GetRemoteMotor(0));
  EXPECT_EQ(console::host::GetPadMotorState(0), PAD_MOTOR_STOP);

  sarninput_test::gHbmActive = true;
  // The motor is already off, so its state could not tell a skipped call from a repeated stop; the
  // call count can. The request is still used up, so it does not fire later when the menu closes.
  const u32 calls = console::host::GetRemoteMotorCalls(0);
  manager->SetActuators(0, 0, 1);
  manager->SendActuatorData();
  EXPECT_EQ(console::host::GetRemoteMotorCalls(0), calls);
  EXPECT_EQ(manager->GetControllerInfo(0)->actuatorValues[1], 0);
  sarninput_test::gHbmActive = false;

  // The post ticks send the requests; the manager links both at 0xFFFF.
  EXPECT_EQ(manager->GetLinkedPriority(PXD::iMsgRunningPostTick), 0xFFFF);
  EXPECT_EQ(manager->GetLinkedPriority(PXD::iMsgPausedPostTick), 0xFFFF);
  manager->SetActuators(0, 0, 1);
  PXD::CMsg post(PXD::iMsgPausedPostTick);
  manager->HandleEvents(post);
  EXPECT_TRUE(console::host::GetRemoteMotor(0));
}

TEST_F(InputDevices, ResetAndSensitivityBookkeeping) {
  Script(At(0) + "connect 0\n");
  Tick();
  manager->SetButtonSpeedSensitivity(10, 3);
  manager->SetButtonSpeedSensitivity(0, 3);
  manager->SetButtonSpeedSensitivity(10, 16);  // beyond 15: ignored
  manager->SetActuators(0, 2, 3);
  manager->ResetController(0);
  const Controller_Info* c = manager->GetControllerInfo(0);
  EXPECT_TRUE(c->controllerEnabled);
  EXPECT_EQ(c->actuatorValues[0], 0);
  EXPECT_EQ(manager->TranslatePortAndSlotToID(2, 1), 2u);
  EXPECT_EQ(manager->GetLibraryButton(10), 5);  // the digital entry replaced the analog one
  EXPECT_EQ(manager->GetLibraryButton(13), 0);
  EXPECT_EQ(manager->SetPadConnectCallback(nullptr), &OnConnect);
}

TEST(PlayerManagerTest, SlotsAreTakenFreedAndCounted) {
  PlayerManager players(2);
  // Made-up addresses serve as identities, so the registry must compare these pointers without
  // reading through them.
  auto* a = reinterpret_cast<TULM::Framework::BasePlayer*>(std::uintptr_t{0x1000});
  auto* b = reinterpret_cast<TULM::Framework::BasePlayer*>(std::uintptr_t{0x2000});
  auto* c = reinterpret_cast<TULM::Framework::BasePlayer*>(std::uintptr_t{0x3000});
  EXPECT_EQ(players.RegisterPlayer(a, 1), 1);
  // As an argument, -1 asks for a free slot: with slot 1 taken, b gets 0, and at the end c gets
  // the slot 1 that a gave up. As a result, -1 means no free slot or an unknown player.
  EXPECT_EQ(players.RegisterPlayer(b, -1), 0);
  EXPECT_EQ(players.RegisterPlayer(c, -1), -1);  // full
  EXPECT_EQ(players.NumPlayers(), 2);
  EXPECT_EQ(players.GetId(a), 1);
  EXPECT_EQ(players.GetId(nullptr), -1);
  EXPECT_TRUE(players.UnRegisterPlayer(a));
  EXPECT_FALSE(players.UnRegisterPlayer(a));
  EXPECT_EQ(players.NumPlayers(), 1);
  EXPECT_EQ(players.RegisterPlayer(c, -1), 1);
}

}  // namespace
