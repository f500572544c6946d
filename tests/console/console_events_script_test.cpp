// Console events of the input script: the reset and power buttons and the
// drive's states reach the layer at their times, and bad lines are refused.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "console/dvd.h"
#include "console/host.h"
#include "console/input_script.h"
#include "console/os.h"
#include "console/wpad.h"
#include "console/vi.h"
#include "wait_for.h"

namespace {

// Atomic because the callbacks count here while the test polls through WaitFor.
std::atomic<int> gResets{0};
std::atomic<int> gPowers{0};

class ConsoleEventsScript : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetRemotes();
    gResets = 0;
    gPowers = 0;
    OSSetResetCallback([] { ++gResets; });
    OSSetPowerCallback([] { ++gPowers; });
  }
  void TearDown() override {
    // The script goes first, so that no line still pending can change the drive or the buttons
    // while they are put back.
    console::host::UnloadInputScript();
    console::host::SetDriveState(DVD_STATE_END);
    console::host::PressResetButton(false);
    OSSetResetCallback(nullptr);
    OSSetPowerCallback(nullptr);
    console::host::ResetRemotes();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
};

TEST_F(ConsoleEventsScript, DriveStatesAndButtonsArriveAtTheirTimes) {
  std::string error;
  ASSERT_TRUE(console::host::LoadInputScriptText("input-script 1\n"
                                                 "@1 disc nodisc\n"
                                                 "@2 disc 11\n"
                                                 "@3 disc ready\n"
                                                 "@3 reset down\n"
                                                 "@4 reset up\n"
                                                 "@5 power\n",
                                                 &error, 0))
      << error;
  const u64 field = VI_FIELD_TICKS_60HZ;
  // The half field puts the checks between the script's times: at 0.5 fields nothing is due, at
  // 1.5 the @1 line has run, at 2.5 the @2 line, and so on.
  console::host::AdvanceClock(field / 2);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  console::host::AdvanceClock(field);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_NO_DISK);
  console::host::AdvanceClock(field);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_RETRY);
  console::host::AdvanceClock(field);
  EXPECT_EQ(DVDGetDriveStatus(), DVD_STATE_END);
  // The drive state can be read straight after the advance, but the callback's count is waited
  // for.
  ASSERT_TRUE(console_test::WaitFor([] { return gResets.load() == 1; }));
  EXPECT_TRUE(OSGetResetButtonState());
  console::host::AdvanceClock(field);
  // At 4.5 fields the release is due; the script is stepped so that it has taken the line up
  // before the button is read.
  console::host::StepInputScript();
  EXPECT_FALSE(OSGetResetButtonState());
  EXPECT_EQ(gPowers, 0);
  console::host::AdvanceClock(field);
  console::host::StepInputScript();
  ASSERT_TRUE(console_test::WaitFor([] { return gPowers.load() == 1; }));
  // Still one: the release at @4 must not count as another reset.
  EXPECT_EQ(gResets, 1);
}

TEST_F(ConsoleEventsScript, BadConsoleEventLinesAreRefused) {
  // These cover an unknown word, an extra argument, a missing argument and numbers outside the
  // accepted states; 11 is accepted by the test above, 12 is not.
  const char* bad[] = {
      "@1 reset sideways", "@1 reset down up", "@1 power 0", "@1 disc", "@1 disc 12",
      "@1 disc -2",        "@1 disc lost",     "@1 disc insert", "@1 disc eject now",
  };
  for (const char* line : bad) {
    std::string error;
    EXPECT_FALSE(console::host::LoadInputScriptText(std::string("input-script 1\n") + line + "\n", &error)) << line;
    EXPECT_EQ(error.rfind("line 2: ", 0), 0u) << error;
  }
}

}  // namespace
