// Input script parsing: every fault names its line; good scripts load.
#include "console/input_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "console/host.h"
#include "console/kpad.h"
#include "console/os.h"
#include "console/wpad.h"

namespace {

using console::host::LoadInputScriptText;

// Remotes and clock mode are shared by the whole process, so they are reset on both sides of each
// test. The virtual clock moves by AdvanceClock, which lets the tests place themselves on an exact
// tick.
class InputScript : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::ResetRemotes();
  }
  void TearDown() override {
    console::host::ResetRemotes();
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
};

// The text is a C string and ends at its first NUL, so a script with a NUL inside cannot be a row
// of this table and is tested apart.
struct BadScript {
  const char* text;
  const char* expected;  // the message starts with this
};

TEST_F(InputScript, FaultsNameTheirLine) {
  const std::string longLine = "input-script 1\n@1 hold 0 " + std::string(5000, 'a') + "\n";
  const BadScript cases[] = {
      {"", "line 1: expected the header 'input-script 1'"},
      {"\n\n  # only comments\n", "line 3: expected the header"},
      {"@1 hold 0 a\n", "line 1: expected the header"},
      {"input-script 2\n", "line 1: unsupported version '2'"},
      {"input-script x\n", "line 1: bad number 'x'"},
      {"input-script 1\n@1 jump 0\n", "line 2: unknown command 'jump'"},
      {"input-script 1\n\n# comment\n@1 hold 4 a\n", "line 4: channel must be 0 to 3, got '4'"},
      {"input-script 1\n@1 hold -1 a\n", "line 2: channel must be 0 to 3"},
      {"input-script 1\n@1 hold 0 a q\n", "line 2: unknown button 'q'"},
      {"input-script 1\n@1 clhold 0 a 1\n", "line 2: unknown button '1'"},  // the remote's, not the classic's
      {"input-script 1\n@1 clpress 0\n", "line 2: 'clpress' takes 2 or more arguments, got 1"},
      {"input-script 1\n@1 hold\n", "line 2: 'hold' needs a channel"},
      {"input-script 1\n@1\n", "line 2: a time without a command"},
      {"input-script 1\nhold 0 a\n", "line 2: expected a time"},
      {"input-script 1\n@1x hold 0 a\n", "line 2: bad time '@1x'"},
      {"input-script 1\n@-5 hold 0 a\n", "line 2: bad time"},
      {"input-script 1\n@99999999999999999999 hold 0 a\n", "line 2: bad time"},
      {"input-script 1\n@9999999999999999 hold 0 a\n", "line 2: time '@9999999999999999' is too large"},
      {"input-script 1\n@10 hold 0 a\n@5 hold 0 b\n", "line 3: time '@5' is before the previous event"},
      {"input-script 1\n@1 stick 0 0.5\n", "line 2: 'stick' takes 3 arguments, got 2"},
      {"input-script 1\n@1 stick 0 1.5 0\n", "line 2: value '1.5' is outside -1..1"},
      {"input-script 1\n@1 stick 0 nan 0\n", "line 2: bad number 'nan'"},
      {"input-script 1\n@1 pointer 0 0x1p-2 0\n", "line 2: bad number '0x1p-2'"},
      {"input-script 1\n@1 pointer 0 1e40 0\n", "line 2: bad number '1e40'"},
      {"input-script 1\n@1 accel 0 0 0 600\n", "line 2: value '600' is outside -511..511"},
      {"input-script 1\n@1 accel 0 0 0\n", "line 2: 'accel' takes 4 arguments, got 3"},
      {"input-script 1\n@1 battery 0 5\n", "line 2: value '5' is outside 0..4"},
      {"input-script 1\n@1 dpd 0 1 2\n", "line 2: 'dpd' takes 'auto' or 1 to 4 points"},
      {"input-script 1\n@1 dpd 0 1024 0 3\n", "line 2: value '1024' is outside 0..1023"},
      {"input-script 1\n@1 dpd 0 1 1 0\n", "line 2: value '0' is outside 1..255"},
      {"input-script 1\n@1 connect 0 gamepad\n", "line 2: unknown device 'gamepad'"},
      {"input-script 1\n@1 extension 0\n", "line 2: 'extension' takes 2 arguments, got 1"},
      {"input-script 1\n@1 probe 0 maybe\n", "line 2: unknown probe result 'maybe'"},
      {"input-script 1\n@1 hold 0 a\x01\n", "line 2: unexpected character"},
      {"input-script 1\n@1 hold 0 \xc3\xa4\n", "line 2: unexpected character"},
      {longLine.c_str(), "line 2: longer than 4096 characters"},
  };
  for (const BadScript& c : cases) {
    // A new string for each case, so a message left from the case before cannot satisfy the check.
    std::string error;
    EXPECT_FALSE(LoadInputScriptText(c.text, &error)) << c.text;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test. The rest of the message is free to differ.
    EXPECT_EQ(error.rfind(c.expected, 0), 0u) << "script: " << c.text << "\nerror: " << error;
  }
  // The length is given because the constructor would otherwise stop at the NUL. It is 15 for the
  // header line, 12 for the second and 14 for the third, 41 together.
  const std::string withNul("input-script 1\n@1 hold 0 a\n@2 hold 0 \0 b\n", 41);
  std::string error;
  EXPECT_FALSE(LoadInputScriptText(withNul, &error));
  EXPECT_EQ(error.rfind("line 3: unexpected character", 0), 0u) << error;
}

TEST_F(InputScript, DamagedScriptsFailWithALineNumberAndNeverCrash) {
  const std::string good =
      "input-script 1\n@0 connect 0 nunchuk\n@1 hold 0 a b\n+2 stick 0 0.5 -0.5\n@60ms pointer 0 0.1 0.2\n"
      "@70ms dpd 0 10 20 3 30 40 4\n@80ms accel 0 1 -2 3\n@90ms battery 0 1\n@100ms probe 0 busy\n";
  // Shows that the unedited script loads, so later failures come from the edits, and also that the
  // error pointer may be null.
  ASSERT_TRUE(LoadInputScriptText(good, nullptr));
  // Mostly characters that scripts use, so that many edits get past the character check and reach
  // the deeper parsing. The last two are a control character and a byte outside ASCII.
  const char alphabet[] = "@+t ms-.0123456789\n#\tabcdehklnopsux\x01\xff";
  // The fixed seed and the wrapping 32-bit arithmetic give the same edits on every run, so a
  // failure can be repeated. Adding or moving a call to next changes all edits after it.
  u32 seed = 12345;
  auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
  int failures = 0;
  for (int round = 0; round < 3000; ++round) {
    std::string text = good;
    const int edits = 1 + static_cast<int>(next() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the length. An insertion then appends, while replacing and erasing
      // have no character to act on and are skipped by their size checks.
      const size_t at = next() % (text.size() + 1);
      // The subtraction leaves out the terminating NUL of the array.
      const char c = alphabet[next() % (sizeof alphabet - 1)];
      switch (next() % 3) {
        case 0:
          text.insert(at, 1, c);
          break;
        case 1:
          if (at < text.size()) text[at] = c;
          break;
        default:
          if (at < text.size()) text.erase(at, 1);
          break;
      }
    }
    std::string error;
    // An edit may leave a valid script, for example by changing a digit, so success is accepted
    // here. Only a failure has a message to check.
    if (!LoadInputScriptText(text, &error)) {
      ++failures;
      EXPECT_EQ(error.rfind("line ", 0), 0u) << error;
    }
  }
  // Without at least one failure the message check above would never have run.
  EXPECT_GT(failures, 0);
}

TEST_F(InputScript, AFailedLoadKeepsTheScriptInForce) {
  std::string error;
  ASSERT_TRUE(LoadInputScriptText("input-script 1\n@1 connect 0\n@2 hold 0 a\n", &error)) << error;
  EXPECT_EQ(console::host::InputScriptEventCount(), 2u);
  // Its first event is valid and the fault comes in the second, so a loader that replaced events
  // while parsing would be caught.
  EXPECT_FALSE(LoadInputScriptText("input-script 1\n@1 connect 0\n@2 hold 0 x\n", &error));
  EXPECT_EQ(console::host::InputScriptEventCount(), 2u);
  // Three fields of ticks pass the event at field 2. The button then shows that the old events
  // still run, which the count alone would not prove.
  console::host::AdvanceClock(3 * 1013513);
  EXPECT_EQ(console::host::GetRemoteInput(0).buttons, WPAD_BUTTON_A);
}

TEST_F(InputScript, TimesCommentsAndLineEndings) {
  // Fields, ticks, milliseconds and relative times; CRLF and comments.
  const char* text =
      "# a demo\r\n"
      "input-script 1   # version\r\n"
      "\r\n"
      "@2 connect 1 nunchuk\r\n"
      "+1 hold 1 A b   # case does not matter\r\n"
      "@5000000t press 1 z\r\n"
      "+10ms release 1 a\r\n"
      "@100ms stick 1 -0.5 1\n"
      "+0 battery 1 2\n";
  std::string error;
  ASSERT_TRUE(LoadInputScriptText(text, &error)) << error;
  // Connect, hold, press, release, stick and battery make six; the header, comments and blank line
  // are not events.
  EXPECT_EQ(console::host::InputScriptEventCount(), 6u);
  // Ticks in one field, the unit of a time without a suffix. A millisecond is 60750 ticks.
  const s64 field = 1013513;
  struct Step {
    s64 time;
    bool connected;
    u16 buttons;
  };
  // The steps must rise in time. "+1" after "@2" falls on field 3, tick 3040539, and "+10ms" after
  // tick 5000000 falls on 5607500. The steps one tick earlier show that an event does not come too
  // soon. Press adds Z to the held buttons, and release takes away A alone.
  const Step steps[] = {
      {2 * field - 1, false, 0},
      {2 * field, true, 0},
      {3 * field, true, WPAD_BUTTON_A | WPAD_BUTTON_B},
      {5000000, true, WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_Z},
      {5000000 + 10 * 60750 - 1, true, WPAD_BUTTON_A | WPAD_BUTTON_B | WPAD_BUTTON_Z},
      {5000000 + 10 * 60750, true, WPAD_BUTTON_B | WPAD_BUTTON_Z},
  };
  for (const Step& s : steps) {
    // Moves to an absolute tick by the distance left. A target in the past would be negative and
    // become a huge unsigned step.
    console::host::AdvanceClock(static_cast<u64>(s.time - OSGetTime()));
    const console::host::RemoteInput in = console::host::GetRemoteInput(1);
    EXPECT_EQ(in.connected, s.connected) << s.time;
    EXPECT_EQ(in.buttons, s.buttons) << s.time;
  }
  // The clock is at tick 5607500, while stick and battery both wait for 100 ms, tick 6075000,
  // because "+0" repeats the time before it.
  EXPECT_FALSE(console::host::InputScriptFinished());
  console::host::AdvanceClock(static_cast<u64>(100 * 60750 - OSGetTime()));
  const console::host::RemoteInput in = console::host::GetRemoteInput(1);
  EXPECT_EQ(in.stickX, -0.5f);
  EXPECT_EQ(in.stickY, 1.0f);
  EXPECT_EQ(in.battery, 2);
  EXPECT_TRUE(console::host::InputScriptFinished());
  EXPECT_EQ(console::host::InputScriptEventsApplied(), 6u);
}

TEST_F(InputScript, LoadsFromAFileAndReportsAMissingOne) {
  const std::string path = ::testing::TempDir() + "quillmoor_input_script_test.txt";
  {
    // The inner scope closes the stream, so the text is on disk before it is loaded. Binary mode
    // keeps the line endings as written.
    std::ofstream out(path, std::ios::binary);
    out << "input-script 1\n@0 connect 2\n@0 hold 2 home\n";
  }
  std::string error;
  ASSERT_TRUE(console::host::LoadInputScriptFile(path, &error)) << error;
  // No clock step is needed: events at time 0 are already due when the script loads.
  EXPECT_EQ(console::host::GetRemoteInput(2).buttons, WPAD_BUTTON_HOME);
  // Removing the file turns the same path into the missing one for the next call.
  std::remove(path.c_str());
  EXPECT_FALSE(console::host::LoadInputScriptFile(path, &error));
  EXPECT_NE(error.find("cannot open"), std::string::npos) << error;
}

TEST_F(InputScript, OriginCanBeGiven) {
  console::host::AdvanceClock(1000000);
  std::string error;
  // Time 0 of the script is 500000 ticks in the past: its first event is due.
  ASSERT_TRUE(LoadInputScriptText("input-script 1\n@500000t connect 0\n@600000t hold 0 2\n", &error, 500000))
      << error;
  EXPECT_TRUE(console::host::GetRemoteInput(0).connected);
  // The hold is due 600000 ticks after the origin, 100000 from now, so no button may be down yet.
  EXPECT_EQ(console::host::GetRemoteInput(0).buttons, 0);
  // Lands exactly on the hold's tick, where it must already count.
  console::host::AdvanceClock(100000);
  EXPECT_EQ(console::host::GetRemoteInput(0).buttons, WPAD_BUTTON_2);
}

}  // namespace
