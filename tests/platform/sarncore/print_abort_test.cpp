/*
 * Checks which channels of PRINT_string reach the console report, where long messages are cut and
 * which devices get the text, then what SARN_abortmessage passes to its handler. A report hook
 * appends the text to a string that the test compares. The device table and the abort handler
 * outlive a test, so the tests that change them put them back.
 */
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "console/host.h"
#include "platform/sarncore/abort.h"
#include "platform/sarncore/print.h"

namespace {

// Captures what reaches the console report.
class ConsoleReport : public ::testing::Test {
 protected:
  void SetUp() override {
    text_.clear();
    // The hook holds the address of text_, so TearDown must remove it before the fixture goes.
    console::host::SetReportHook([](const char* t, void* user) { *static_cast<std::string*>(user) += t; }, &text_);
  }
  void TearDown() override { console::host::SetReportHook(nullptr, nullptr); }
  std::string text_;
};

TEST_F(ConsoleReport, ChannelsInTheirStartUpState) {
  PRINT_string(PRINT_DEBUG, "debug %d\n", 1);
  PRINT_string(PRINT_FILE, "file\n");
  EXPECT_EQ(text_, "");
  PRINT_string(PRINT_ALERT, "alert %s\n", "two");
  PRINT_string(PRINT_ALL, "all\n");
  PRINT_string("plain %d\n", 3);  // on PRINT_ALERT
  EXPECT_EQ(text_, "alert two\nall\nplain 3\n");
  PRINT_string(static_cast<PRINTCHANNEL>(99), "out of the table\n");
  EXPECT_EQ(text_, "alert two\nall\nplain 3\n");
  EXPECT_STREQ(PRINTchannellist[8].name, "print_ch_memory");
  EXPECT_EQ(PRINTchannellist[14].library_channel, 1);
  EXPECT_EQ(PRINTchannellist[15].name, nullptr);
}

TEST_F(ConsoleReport, LongMessagesAreCutTo2047Characters) {
  const std::string longText(5000, 'x');
  // The long text comes in through %s, so the limit applies to the formatted result, not to the
  // format.
  PRINT_string(PRINT_ALERT, "%s", longText.c_str());
  EXPECT_EQ(text_.size(), 2047u);
}

TEST_F(ConsoleReport, EveryEnabledDeviceGetsTheTextInTableOrder) {
  // Lambdas without captures can still reach a static; it outlives the test, hence the clear.
  static std::string order;
  order.clear();
  // Entry 3 is filled before entry 1 to show that calls follow the index; "3:2m" is entry 3,
  // channel value 2, text "m".
  PRINTdevicelist[3] = {"second", [](PRINTCHANNEL ch, const char* t) { order += "3:" + std::to_string(ch) + t; }, 1};
  PRINTdevicelist[1] = {"first", [](PRINTCHANNEL, const char* t) { order += std::string("1:") + t; }, 1};
  PRINTdevicelist[2] = {"off", [](PRINTCHANNEL, const char*) { order += "never"; }, 0};
  PRINT_string(PRINT_ALERT, "m");
  PRINTdevicelist[1] = {};
  PRINTdevicelist[2] = {};
  PRINTdevicelist[3] = {};
  EXPECT_EQ(text_, "m");
  EXPECT_EQ(order, "1:m3:2m");
}

std::string gHandled;
void RecordingHandler(const char* format, ...) {
  va_list args;
  va_start(args, format);
  char buffer[64];
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  // Keeping the format as well shows that the handler gets "%s" and the finished text, not the
  // caller's format.
  gHandled = std::string(format) + "|" + buffer;
}

TEST(SarnAbort, TheHandlerReceivesTheFormattedMessage) {
  SARN_setaborthandler(RecordingHandler);
  SARN_abortmessage("disc %d failed", 3);
  EXPECT_EQ(gHandled, "%s|disc 3 failed");
  const char* none = nullptr;
  SARN_abortmessage(none);
  EXPECT_EQ(gHandled, "%s|");
  SARN_setaborthandler(nullptr);
  EXPECT_EQ(abort_handler_fn, &SYSTEM_abortmessage);
}

// EXPECT_DEATH matches only the child's stderr, so the report is sent there.
void ReportToStderr(const char* text, void*) { std::fputs(text, stderr); }

TEST(SarnAbortDeathTest, DefaultHandlerPrintsTheErrorAndStops) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const char* none = nullptr;
  EXPECT_DEATH(
      {
        console::host::SetReportHook(ReportToStderr, nullptr);
        SARN_abortmessage(none);
      },
      "ERROR: ");
  EXPECT_DEATH(
      {
        console::host::SetReportHook(ReportToStderr, nullptr);
        SARN_abortmessage("bad chunk %x", 0x2A);
      },
      "ERROR: bad chunk 2a");
  // The empty pattern matches any output; only the death counts.
  EXPECT_DEATH(DEBUG_break(), "");
}

}  // namespace
