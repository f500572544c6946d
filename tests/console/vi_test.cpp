#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "console/os.h"
#include "console/vi.h"

namespace {

constexpr u64 kNtscField = 1013513;
constexpr u64 kPalField = 1215000;

class VirtualVideo : public ::testing::Test {
 protected:
  void SetUp() override {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    UseTvFormat(VI_NTSC);
  }
  void TearDown() override {
    console::host::StopVideo();
    console::host::SetSettings(nullptr);
    console::host::SetClockMode(console::host::ClockMode::Real);
  }
  static void UseTvFormat(u32 format) {
    console::host::ConsoleSettings settings;
    settings.tvFormat = format;
    console::host::SetSettings(&settings);
    VIInit();
  }
};

TEST_F(VirtualVideo, RetraceComesAtEveryFieldBoundaryOfTheTvFormat) {
  struct Case {
    u32 format;
    u64 field;
  };
  for (const Case c : {Case{VI_NTSC, kNtscField}, Case{VI_PAL, kPalField}, Case{VI_MPAL, kNtscField},
                       Case{VI_EURGB60, kNtscField}}) {
    SCOPED_TRACE(c.format);
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    UseTvFormat(c.format);
    EXPECT_EQ(VIGetTvFormat(), c.format);
    EXPECT_EQ(console::vi::FieldTicks(), c.field);
    const u32 field0 = VIGetNextField();
    console::host::AdvanceClock(c.field - 1);
    EXPECT_EQ(VIGetRetraceCount(), 0u);
    console::host::AdvanceClock(1);
    EXPECT_EQ(VIGetRetraceCount(), 1u);
    EXPECT_EQ(VIGetNextField(), field0 ^ 1);
    console::host::AdvanceClock(9 * c.field);
    EXPECT_EQ(VIGetRetraceCount(), 10u);
    EXPECT_EQ(VIGetNextField(), field0);  // ten fields: back to the first
  }
}

struct CallbackLog {
  std::vector<std::string> events;
  std::vector<u64> times;
  std::thread::id thread;
  bool lockHeld = true;
};
CallbackLog* gLog = nullptr;

void Note(const char* what, u32 count) {
  gLog->events.push_back(std::string(what) + std::to_string(count));
  gLog->times.push_back(static_cast<u64>(OSGetTime()));
  gLog->thread = std::this_thread::get_id();
  // Already held by this thread: the disable reports it.
  const BOOL level = OSDisableInterrupts();
  if (level) gLog->lockHeld = false;
  OSRestoreInterrupts(level);
}
void LogPre(u32 count) { Note("pre", count); }
void LogPost(u32 count) { Note("post", count); }

TEST_F(VirtualVideo, CallbacksRunPreThenPostOnTheInterruptThreadHoldingTheLock) {
  CallbackLog log;
  gLog = &log;
  EXPECT_EQ(VISetPreRetraceCallback(LogPre), nullptr);
  EXPECT_EQ(VISetPostRetraceCallback(LogPost), nullptr);
  console::host::AdvanceClock(10 * kNtscField);
  EXPECT_EQ(VISetPreRetraceCallback(nullptr), LogPre);
  EXPECT_EQ(VISetPostRetraceCallback(nullptr), LogPost);
  gLog = nullptr;

  std::vector<std::string> expected;
  for (int i = 1; i <= 10; ++i) {
    expected.push_back("pre" + std::to_string(i));
    expected.push_back("post" + std::to_string(i));
  }
  EXPECT_EQ(log.events, expected);
  for (size_t i = 0; i < log.times.size(); ++i) EXPECT_EQ(log.times[i], (i / 2 + 1) * kNtscField);
  EXPECT_NE(log.thread, std::this_thread::get_id());
  EXPECT_TRUE(log.lockHeld);
}

TEST_F(VirtualVideo, SettersTakeEffectAtTheRetraceAfterTheFlush) {
  int bufferA = 0;
  int bufferB = 0;
  console::vi::FramePixels a = console::vi::GetFramePixels(&bufferA);
  ASSERT_EQ(a.width, 640u);
  ASSERT_EQ(a.height, 480u);
  a.rgba[0] = 200;
  a.rgba[1] = 100;
  a.rgba[2] = 50;
  console::vi::GetFramePixels(&bufferB).rgba[0] = 7;

  // Starts black with no frame buffer.
  EXPECT_EQ(console::host::CaptureFrame().rgb[0], 0);
  VISetNextFrameBuffer(&bufferA);
  VISetBlack(FALSE);
  console::host::AdvanceFields(1);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), nullptr) << "no flush, no change";
  EXPECT_EQ(VIGetNextFrameBuffer(), &bufferA);

  VIFlush();
  EXPECT_EQ(VIGetCurrentFrameBuffer(), nullptr) << "the flush waits for the retrace";
  EXPECT_EQ(console::host::CaptureFrame().rgb[0], 0);
  console::host::AdvanceFields(1);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), &bufferA);
  console::host::FrameImage shown = console::host::CaptureFrame();
  ASSERT_EQ(shown.width, 640u);
  ASSERT_EQ(shown.height, 480u);
  ASSERT_EQ(shown.rgb.size(), 640u * 480u * 3u);
  EXPECT_EQ(shown.rgb[0], 200);
  EXPECT_EQ(shown.rgb[1], 100);
  EXPECT_EQ(shown.rgb[2], 50);

  // Black and the next buffer, flushed, then changed again before the retrace:
  // the retrace shows what the flush committed.
  VISetBlack(TRUE);
  VISetNextFrameBuffer(&bufferB);
  VIFlush();
  VISetBlack(FALSE);
  EXPECT_EQ(console::host::CaptureFrame().rgb[0], 200);
  console::host::AdvanceFields(1);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), &bufferB);
  EXPECT_EQ(console::host::CaptureFrame().rgb[0], 0);
  VIFlush();
  console::host::AdvanceFields(1);
  EXPECT_EQ(console::host::CaptureFrame().rgb[0], 7);

  console::vi::ReleaseFramePixels(&bufferA);
  console::vi::ReleaseFramePixels(&bufferB);
}

int gSwapBuffer = 0;
void SwapInPre(u32) {
  VISetNextFrameBuffer(&gSwapBuffer);
  VISetBlack(FALSE);
  VIFlush();
}

TEST_F(VirtualVideo, FlushInThePreRetraceCallbackTakesEffectAtThatRetrace) {
  VISetPreRetraceCallback(SwapInPre);
  console::host::AdvanceFields(1);
  VISetPreRetraceCallback(nullptr);
  EXPECT_EQ(VIGetCurrentFrameBuffer(), &gSwapBuffer);
}

TEST_F(VirtualVideo, GammaTableAppliesToTheOutput) {
  int buffer = 0;
  u8* rgba = console::vi::GetFramePixels(&buffer).rgba;
  const u8 levels[] = {0, 64, 128, 255};
  for (size_t i = 0; i < 4; ++i) rgba[i * 4] = levels[i];
  VISetNextFrameBuffer(&buffer);
  VISetBlack(FALSE);
  VISetGamma(VI_GM_1_1);
  VIFlush();
  console::host::AdvanceFields(1);
  const console::host::FrameImage shown = console::host::CaptureFrame();
  for (size_t i = 0; i < 4; ++i) {
    const auto expected = static_cast<int>(std::lround(255.0 * std::pow(levels[i] / 255.0, 1.0 / 1.1)));
    EXPECT_EQ(shown.rgb[i * 3], expected) << int(levels[i]);
  }
  EXPECT_GT(shown.rgb[3], 64);  // brighter than gamma 1.0
  VISetGamma(VI_GM_1_0);
  VISetGamma(3);  // not a gamma: ignored
  VIFlush();
  console::host::AdvanceFields(1);
  EXPECT_EQ(console::host::CaptureFrame().rgb[3], 64);
  console::vi::ReleaseFramePixels(&buffer);
}

TEST_F(VirtualVideo, WaitForRetraceAdvancesTheVirtualClockToTheNextField) {
  console::host::AdvanceClock(100);
  VIWaitForRetrace();
  EXPECT_EQ(OSGetTime(), static_cast<OSTime>(kNtscField));
  EXPECT_EQ(VIGetRetraceCount(), 1u);
  VIWaitForRetrace();
  EXPECT_EQ(OSGetTime(), static_cast<OSTime>(2 * kNtscField));
  EXPECT_EQ(VIGetRetraceCount(), 2u);

  // With interrupts disabled: the lock is given up for the retrace and held again after.
  const BOOL level = OSDisableInterrupts();
  VIWaitForRetrace();
  EXPECT_EQ(VIGetRetraceCount(), 3u);
  EXPECT_EQ(OSDisableInterrupts(), FALSE) << "still held";
  OSRestoreInterrupts(level);
}

TEST_F(VirtualVideo, FramesOfTwoFieldsLandOnExactFieldMultiples) {
  console::host::AdvanceClock(12345);  // mid-field
  for (int frame = 1; frame <= 5; ++frame) {
    console::host::AdvanceFields(2);
    EXPECT_EQ(OSGetTime(), static_cast<OSTime>(2 * frame * kNtscField));
    EXPECT_EQ(VIGetRetraceCount(), 2u * frame);
  }
}

TEST_F(VirtualVideo, ConfiguringAPalModeSwitchesToFiftyHertz) {
  GXRenderModeObj pal{};
  pal.viTVmode = VITvMode(VI_PAL, VI_INTERLACE);
  pal.fbWidth = 640;
  pal.efbHeight = pal.xfbHeight = pal.viHeight = 528;
  pal.viWidth = 640;
  VIConfigure(&pal);
  VIFlush();
  console::host::AdvanceFields(1);
  EXPECT_EQ(OSGetTime(), static_cast<OSTime>(kNtscField));
  EXPECT_EQ(console::vi::FieldTicks(), kPalField);
  console::host::AdvanceClock(kPalField - kNtscField - 1);
  EXPECT_EQ(VIGetRetraceCount(), 1u);
  console::host::AdvanceClock(1);
  EXPECT_EQ(VIGetRetraceCount(), 2u) << "next retrace at the next 50 Hz field boundary";
  EXPECT_EQ(console::host::CaptureFrame().height, 528u);
}

TEST_F(VirtualVideo, RetracesStayOnTheFieldGridAfterAClockRestart) {
  CallbackLog log;
  gLog = &log;
  VISetPostRetraceCallback(LogPost);
  console::host::AdvanceClock(kNtscField + kNtscField / 2);
  console::host::SetClockMode(console::host::ClockMode::Virtual, 0);
  console::host::AdvanceFields(3);
  VISetPostRetraceCallback(nullptr);
  gLog = nullptr;
  ASSERT_GE(log.times.size(), 3u);
  for (const u64 t : log.times) EXPECT_EQ(t % kNtscField, 0u) << t;
  EXPECT_EQ(log.times.back(), 3 * kNtscField);
}

}  // namespace
