/*
 * Drives a debug channel end to end: a formatter writes the message into a device's own buffer,
 * and the device's Output receives the result with its length. The devices here append that text
 * to a string, so each test compares exactly what arrived. The channel is handed plain pointers to
 * devices that the tests own.
 */
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/debug/debug_channel.h"
#include "platform/debug/report_device.h"

namespace {

using namespace KZ::Core::Debug;

class PrintfFormatter : public Formatter {
 public:
  bool Format(Channel*, char* buffer, int length, const char* format, va_list args) override {
    // vsnprintf returns the length the whole text would have had, so a message cut to the buffer
    // still counts as formatted; an error or an empty text gives false.
    const int n = std::vsnprintf(buffer, static_cast<std::size_t>(length), format, args);
    return n > 0;
  }
};

class StringDevice : public Device {
 public:
  // The base is built before buffer_, so it receives the address of storage not yet filled.
  // Sixteen bytes leave room for fifteen characters and the terminator.
  explicit StringDevice(Formatter* f) : Device(f, buffer_, sizeof buffer_) {}
  std::string text;
  std::vector<int> lengths;

 protected:
  void Output(const char* t, int length) override {
    text.append(t, static_cast<std::size_t>(length));
    lengths.push_back(length);
  }

 private:
  char buffer_[16];
};

TEST(DebugChannel, FansTheMessageOutToEveryEnabledDevice) {
  PrintfFormatter formatter;
  StringDevice a(&formatter), b(&formatter), off(&formatter), mute(nullptr);
  off.SetEnabled(false);
  Channel channel("core");
  channel.Print("nothing %d", 0);  // no devices yet
  ASSERT_TRUE(channel.AddDevice(&a));
  // The disabled device and the one without a formatter sit between a and b, so b's text proves
  // that skipping a device does not end the walk.
  ASSERT_TRUE(channel.AddDevice(&off));
  ASSERT_TRUE(channel.AddDevice(&mute));
  ASSERT_TRUE(channel.AddDevice(&b));
  EXPECT_EQ(channel.GetDeviceCount(), 4);
  channel.Print("heap %s %d", "ok", 7);
  EXPECT_EQ(a.text, "heap ok 7");
  EXPECT_EQ(b.text, "heap ok 7");
  EXPECT_EQ(off.text, "");
  EXPECT_EQ(mute.text, "");  // a device without a formatter prints nothing
  channel.SetEnabled(false);
  channel.Print("disabled");
  EXPECT_EQ(a.text, "heap ok 7");
  channel.SetEnabled(true);
  EXPECT_TRUE(channel.RemoveDevice(&b));
  channel.Print("!");
  EXPECT_EQ(b.text, "heap ok 7");
  EXPECT_EQ(a.text, "heap ok 7!");
}

TEST(DebugChannel, MessagesAreCutToTheDeviceBuffer) {
  PrintfFormatter formatter;
  StringDevice d(&formatter);
  Channel channel;
  channel.AddDevice(&d);
  channel.Print("%s", "0123456789abcdefghij");
  EXPECT_EQ(d.text, "0123456789abcde");
  // Output must get the cut length, not the 20 that vsnprintf returns for this message.
  EXPECT_EQ(d.lengths.back(), 15);
}

TEST(DebugChannel, SixteenSlotsAtMost) {
  PrintfFormatter formatter;
  std::vector<std::unique_ptr<StringDevice>> devices;
  Channel channel;
  for (int i = 0; i < 16; ++i) {
    devices.push_back(std::make_unique<StringDevice>(&formatter));
    EXPECT_TRUE(channel.AddDevice(devices.back().get()));
  }
  StringDevice extra(&formatter);
  EXPECT_FALSE(channel.AddDevice(&extra));
}

TEST(DebugChannel, PrintForgetsTheSourcePositionAndOptionsCopyWhole) {
  Channel channel;
  channel.SetSourceInfo("heap.cpp", 12);
  EXPECT_TRUE(channel.HasSourceInfo());
  channel.Print("x");
  EXPECT_FALSE(channel.HasSourceInfo());
  PrintOpts opts;
  opts.mDate = opts.mLine = opts.mName = true;
  channel.SetPrintOpts(opts);
  const PrintOpts got = channel.GetPrintOpts();
  EXPECT_TRUE(got.mDate && got.mLine && got.mName);
  EXPECT_FALSE(got.mTime || got.mFile);
}

}  // namespace

// The runtime's formatter reads no "ll" or "z": counts of every width go
// through DecimalText and "%s".
TEST(DebugChannel, CountsOfEveryWidthPrintAsDecimalTextThroughTheRuntimeFormatter) {
  // StringDevice would cut this line after 15 characters, hence a device with a larger buffer.
  class WideDevice : public Device {
   public:
    explicit WideDevice(Formatter* f) : Device(f, buffer_, sizeof buffer_) {}
    std::string text;

   protected:
    void Output(const char* t, int length) override { text.append(t, static_cast<std::size_t>(length)); }

   private:
    char buffer_[128];
  };
  RuntimeFormatter formatter;
  WideDevice device(&formatter);
  Channel channel("core");
  ASSERT_TRUE(channel.AddDevice(&device));
  // The expected text spells out 2^64 - 1, so the test relies on a 64-bit size_t.
  const std::size_t most = SIZE_MAX;
  const long long least = INT64_MIN;
  channel.Print("%s bytes, %s, %s, %s left", DecimalText(most).c_str(), DecimalText(least).c_str(),
                DecimalText(std::uint8_t{0}).c_str(), DecimalText(-450).c_str());
  EXPECT_EQ(device.text, "18446744073709551615 bytes, -9223372036854775808, 0, -450 left");
}
