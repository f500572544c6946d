// The command FIFO: commands wait in the ring until the GP drains it, the GP
// stops in front of an armed breakpoint, draw-sync tokens come back in order,
// a paused GP makes no progress, the ring wraps, and the display copy fills
// the external frame buffer and its picture.
#include <cstring>

#include "console/host.h"
#include "console/vi.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxFifo : public GxTest {
 protected:
  static int breaks_;
  static void OnBreak() { ++breaks_; }
  void SetUp() override {
    GxTest::SetUp();
    breaks_ = 0;
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
  void TearDown() override {
    // A test that runs the video interface switches to the virtual clock;
    // later tests of the process expect the real one.
    console::host::SetClockMode(console::host::ClockMode::Real);
    GxTest::TearDown();
  }
};
int GxFifo::breaks_ = 0;

TEST_F(GxFifo, CommandsWaitInTheRingUntilFlushed) {
  GXFlush();
  void* read = nullptr;
  void* write = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_EQ(read, write);
  Quad(0, 0, 8, 8, 0.5f, GXColor{255, 0, 0, 255});
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_NE(read, write);
  auto* base = static_cast<std::uint8_t*>(GXGetFifoBase(GXGetCPUFifo()));
  EXPECT_GE(static_cast<std::uint8_t*>(write), base);
  EXPECT_LT(static_cast<std::uint8_t*>(write), base + GXGetFifoSize(GXGetCPUFifo()));
  GXFlush();
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_EQ(read, write);
  EXPECT_EQ(Pixel(4, 4).r, 255);
}

TEST_F(GxFifo, BreakpointHoldsTheGpInFrontOfItsAddress) {
  GXSetBreakPtCallback(&OnBreak);
  Quad(0, 0, 8, 8, 0.5f, GXColor{0, 255, 0, 255});  // before the breakpoint
  GXSetDrawSync(7);
  // As the driver does: the breakpoint goes where the next command will be
  // written; the GP, which has caught up, stops there at once.
  void* at = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &at);
  GXEnableBreakPt(at);
  EXPECT_EQ(breaks_, 1);
  Quad(16, 0, 24, 8, 0.5f, GXColor{255, 0, 0, 255});  // behind it
  GXSetDrawSync(8);
  EXPECT_EQ(breaks_, 1);
  EXPECT_EQ(GXReadDrawSync(), 7);
  EXPECT_EQ(Pixel(4, 4).g, 255);
  EXPECT_EQ(Pixel(20, 4).r, 0);
  BOOL atBreak = FALSE;
  GXGetGPStatus(nullptr, nullptr, nullptr, nullptr, &atBreak);
  EXPECT_TRUE(atBreak);
  GXFlush();
  EXPECT_EQ(breaks_, 1);  // raised once for one stop
  GXDisableBreakPt();
  EXPECT_EQ(GXReadDrawSync(), 8);
  EXPECT_EQ(Pixel(20, 4).r, 255);
}

// The breakpoint callback may move the breakpoint on: the GP then runs to the
// next one in the same drain.
TEST_F(GxFifo, CallbackMovesTheBreakpointOn) {
  static void* next = nullptr;
  next = nullptr;
  GXSetBreakPtCallback(+[] {
    ++breaks_;
    if (next != nullptr) {
      void* n = next;
      next = nullptr;
      GXEnableBreakPt(n);
    } else {
      GXDisableBreakPt();
    }
  });
  console::host::PauseGp(true);
  void* first = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &first);
  GXSetDrawSync(1);
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &next);
  GXSetDrawSync(2);
  GXEnableBreakPt(first);
  console::host::PauseGp(false);
  EXPECT_EQ(breaks_, 2);
  EXPECT_EQ(GXReadDrawSync(), 2);
}

// A display list is one command of the ring: a breakpoint on an address
// inside the list's memory never holds the GP, which runs the list whole; one
// on the ring after the call holds it once the whole list has drawn.
TEST_F(GxFifo, ABreakpointInsideADisplayListDoesNotSplitIt) {
  GXSetBreakPtCallback(&OnBreak);
  alignas(32) static std::uint8_t list[1024];
  GXBeginDisplayList(list, sizeof list);
  Quad(0, 0, 8, 8, 0.5f, GXColor{0, 255, 0, 255});
  Quad(16, 0, 24, 8, 0.5f, GXColor{0, 0, 255, 255});
  const std::uint32_t size = GXEndDisplayList();
  ASSERT_GT(size, 64u);
  GXFlush();

  console::host::PauseGp(true);
  GXEnableBreakPt(list + size / 2);
  GXCallDisplayList(list, size);
  GXSetDrawSync(3);
  console::host::PauseGp(false);
  GXFlush();
  EXPECT_EQ(breaks_, 0);
  EXPECT_EQ(GXReadDrawSync(), 3);
  EXPECT_EQ(Pixel(4, 4).g, 255);
  EXPECT_EQ(Pixel(20, 4).b, 255);
  GXDisableBreakPt();

  Clear(GXColor{0, 0, 0, 0});
  GXFlush();
  console::host::PauseGp(true);
  GXCallDisplayList(list, size);
  void* after = nullptr;
  GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &after);
  GXSetDrawSync(4);
  GXEnableBreakPt(after);
  console::host::PauseGp(false);
  EXPECT_EQ(breaks_, 1);
  EXPECT_EQ(GXReadDrawSync(), 3) << "held in front of the token";
  EXPECT_EQ(Pixel(4, 4).g, 255);
  EXPECT_EQ(Pixel(20, 4).b, 255) << "the whole list drew before the stop";
  GXDisableBreakPt();
  EXPECT_EQ(GXReadDrawSync(), 4);
}

TEST_F(GxFifo, PausedGpMakesNoProgress) {
  GXSetDrawSync(5);
  EXPECT_EQ(GXReadDrawSync(), 5);
  console::host::PauseGp(true);
  GXSetDrawSync(6);
  Quad(0, 0, 8, 8, 0.5f, GXColor{255, 0, 0, 255});
  GXFlush();
  EXPECT_EQ(GXReadDrawSync(), 5);
  console::host::PauseGp(false);
  EXPECT_EQ(GXReadDrawSync(), 6);
  EXPECT_EQ(Pixel(4, 4).r, 255);
}

// The GP's busy time moves only while it executes: not while commands wait
// in a paused ring, and not while a draw-sync callback runs the CPU's code
// (which may itself send commands, executed and counted on their own).
std::uint64_t gBusyAtCallbackStart = 0, gBusyAtCallbackEnd = 0;
TEST_F(GxFifo, BusyTimeCountsOnlyTheGpsOwnWork) {
  GXFlush();
  const std::uint64_t idle = console::host::GXBusyNanoseconds();
  EXPECT_EQ(console::host::GXBusyNanoseconds(), idle);
  console::host::PauseGp(true);
  Quad(0, 0, 64, 64, 0.5f, GXColor{255, 0, 0, 255});
  GXFlush();
  EXPECT_EQ(console::host::GXBusyNanoseconds(), idle) << "a held GP executed nothing";
  console::host::PauseGp(false);
  const std::uint64_t drawn = console::host::GXBusyNanoseconds();
  EXPECT_GT(drawn, idle);
  EXPECT_EQ(Pixel(4, 4).r, 255);

  GXSetDrawSyncCallback([](std::uint16_t) {
    gBusyAtCallbackStart = console::host::GXBusyNanoseconds();
    volatile std::uint64_t work = 0;
    for (int i = 0; i < 200000; ++i) work = work + static_cast<std::uint64_t>(i);
    gBusyAtCallbackEnd = console::host::GXBusyNanoseconds();
  });
  GXSetDrawSync(9);
  GXSetDrawSyncCallback(nullptr);
  EXPECT_EQ(GXReadDrawSync(), 9);
  EXPECT_GE(gBusyAtCallbackStart, drawn);
  EXPECT_EQ(gBusyAtCallbackEnd, gBusyAtCallbackStart) << "the callback's time counted as the GP's";
  EXPECT_GE(console::host::GXBusyNanoseconds(), gBusyAtCallbackEnd);
}

// A ring of 4 KiB takes many times its size in commands: it wraps, the
// overflow count goes up, and every command arrives in order.
TEST_F(GxFifo, SmallRingWrapsWithoutLosingCommands) {
  alignas(32) static std::uint8_t small[4096];
  GXInit(small, sizeof small);
  GXSetViewport(0, 0, 64, 64, 0, 1);
  GXSetScissor(0, 0, 64, 64);
  const float ortho[7] = {1.0f, 2.0f / 64, -1.0f, -2.0f / 64, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(ortho);
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  Clear(GXColor{0, 0, 0, 0});
  const std::uint32_t before = GXGetOverflowCount();
  for (int i = 0; i < 200; ++i) Quad(0, 0, 4, 4, 0.5f, GXColor{1, 0, 0, 255});
  GXFlush();
  EXPECT_GT(GXGetOverflowCount(), before);
  EXPECT_EQ(Pixel(1, 1).r, 200);
}

TEST_F(GxFifo, DisplayCopyFillsTheFrameBufferAndItsPicture) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  GXRenderModeObj mode{};
  mode.viTVmode = VITvMode(VI_NTSC, VI_PROGRESSIVE);
  mode.fbWidth = 64;
  mode.efbHeight = 32;
  mode.xfbHeight = 64;
  mode.viHeight = 64;
  VIConfigure(&mode);
  alignas(32) static std::uint8_t xfb[64 * 64 * 2];
  std::memset(xfb, 0, sizeof xfb);
  Quad(0, 0, 32, 32, 0.5f, GXColor{255, 255, 255, 255});
  Quad(32, 0, 64, 32, 0.5f, GXColor{255, 0, 0, 255});
  GXSetCopyClear(GXColor{0, 0, 255, 255}, 0xFFFFFF);
  GXSetDispCopySrc(0, 0, 64, 32);
  GXSetDispCopyDst(64, 64);  // twice the lines: each EFB line twice
  GXCopyDisp(xfb, TRUE);
  GXFlush();
  const console::vi::FramePixels picture = console::vi::GetFramePixels(xfb);
  ASSERT_EQ(picture.width, 64u);
  ASSERT_EQ(picture.height, 64u);
  const std::uint8_t* last = picture.rgba + (63 * 64 + 10) * 4;
  EXPECT_EQ(last[0], 255);
  EXPECT_EQ(last[2], 255);
  const std::uint8_t* red = picture.rgba + (63 * 64 + 40) * 4;
  EXPECT_EQ(red[0], 255);
  EXPECT_EQ(red[1], 0);
  EXPECT_EQ(xfb[0], 235);  // white's luma
  EXPECT_EQ(xfb[1], 128);
  EXPECT_EQ(xfb[3], 128);
  // The copy cleared what it read.
  EXPECT_EQ(Pixel(10, 10).b, 255);
  EXPECT_EQ(Pixel(10, 10).r, 0);
  EXPECT_EQ(console::host::GXPeekEfbDepth(10, 10), 0xFFFFFFu);
  console::vi::ReleaseFramePixels(xfb);
  console::host::StopVideo();
}

}  // namespace
