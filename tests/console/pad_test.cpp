// The older pad library: empty ports, recorded motors, the field callback.
#include "console/pad.h"

#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "console/host.h"
#include "console/os.h"

namespace {

// The pad state belongs to the host layer and outlives a test, so both hooks reset it. Under the
// virtual clock, sampling periods pass when a test advances them.
class Pads : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetPads();
  }
  void TearDown() override {
    console::host::ResetPads();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
};

TEST_F(Pads, PortsReportNoControllerAndClampLeavesThem) {
  EXPECT_TRUE(PADInit());
  EXPECT_TRUE(PADReset(PAD_CHAN0_BIT | PAD_CHAN1_BIT | PAD_CHAN2_BIT | PAD_CHAN3_BIT));
  PADStatus status[PAD_MAX_CONTROLLERS];
  // A non-zero start shows that the zeros checked below were written by PADRead and not left over.
  for (PADStatus& s : status) s.stickX = 100;
  EXPECT_EQ(PADRead(status), 0u);
  PADClamp(status);
  for (const PADStatus& s : status) {
    EXPECT_EQ(s.err, PAD_ERR_NO_CONTROLLER);
    EXPECT_EQ(s.stickX, 0);
    EXPECT_EQ(s.button, 0);
  }
}

TEST_F(Pads, ClampAppliesDeadZonesAndLimitsToPortsThatRead) {
  PADStatus status[PAD_MAX_CONTROLLERS] = {};
  // On port 0, 10 and -14 fall inside the dead zones and become 0, -100 stops at -56 and 50 comes
  // out as 44. The left trigger's 29 becomes 0, while 200 passes unchanged.
  status[0] = {0, 10, -100, 50, -14, 29, 200, 0, 0, PAD_ERR_NONE};
  status[1] = {0, 100, 100, 100, 100, 10, 10, 0, 0, PAD_ERR_TRANSFER};
  PADClamp(status);
  EXPECT_EQ(status[0].stickX, 0);
  EXPECT_EQ(status[0].stickY, -56);
  EXPECT_EQ(status[0].substickX, 44);
  EXPECT_EQ(status[0].substickY, 0);
  EXPECT_EQ(status[0].triggerL, 0);
  EXPECT_EQ(status[0].triggerR, 200);
  EXPECT_EQ(status[1].stickX, 100);  // not read: left alone
}

TEST_F(Pads, MotorCommandsAreRecordedPerPort) {
  PADControlMotor(1, PAD_MOTOR_RUMBLE);
  PADControlMotor(1, PAD_MOTOR_STOP_HARD);
  PADControlMotor(3, PAD_MOTOR_STOP);
  PADControlMotor(4, PAD_MOTOR_RUMBLE);  // no such port
  // The command log keeps call order, while the state is just the latest command.
  EXPECT_EQ(console::host::GetPadMotorCommands(1), (std::vector<u32>{PAD_MOTOR_RUMBLE, PAD_MOTOR_STOP_HARD}));
  EXPECT_EQ(console::host::GetPadMotorState(1), PAD_MOTOR_STOP_HARD);
  EXPECT_EQ(console::host::GetPadMotorCommands(3), (std::vector<u32>{PAD_MOTOR_STOP}));
  EXPECT_TRUE(console::host::GetPadMotorCommands(0).empty());
  EXPECT_TRUE(console::host::GetPadMotorCommands(4).empty());
  // A long run keeps the recent commands only.
  for (int i = 0; i < 10000; ++i) PADControlMotor(2, static_cast<u32>(i % 3));
  // The loop must run well past 4096 for the bound to mean anything. Its final call has i = 9999,
  // so the last entry is 0.
  const std::vector<u32> log = console::host::GetPadMotorCommands(2);
  EXPECT_LE(log.size(), 4096u);
  EXPECT_EQ(log.back(), 9999u % 3);
}

TEST_F(Pads, TheSamplingCallbackRunsOncePerFieldUntilRemoved) {
  // The callback is a plain function pointer, so the lambda can't capture and needs a static
  // counter. It is cleared below because it survives a repeated run.
  static std::atomic<int> calls{0};
  calls = 0;
  const PADSamplingCallback count = [] { ++calls; };
  EXPECT_EQ(PADSetSamplingCallback(count), nullptr);
  console::host::AdvanceClock(3 * PAD_SAMPLE_PERIOD);
  // Read without waiting: the three calls must be finished when AdvanceClock returns.
  EXPECT_EQ(calls, 3);
  const PADSamplingCallback other = [] {};
  EXPECT_EQ(PADSetSamplingCallback(other), count);
  EXPECT_EQ(PADSetSamplingCallback(nullptr), other);
  console::host::AdvanceClock(3 * PAD_SAMPLE_PERIOD);
  EXPECT_EQ(calls, 3);
}

TEST_F(Pads, ModeAndRateAreRecorded) {
  PADSetAnalogMode(PAD_MODE_3);
  // Zero is a rate like another and must be stored as given.
  SISetSamplingRate(0);
  EXPECT_EQ(console::host::GetPadAnalogMode(), PAD_MODE_3);
  EXPECT_EQ(console::host::GetSamplingRate(), 0u);
  SISetSamplingRate(8);
  EXPECT_EQ(console::host::GetSamplingRate(), 8u);
}

}  // namespace
