// The GP on its own host thread: tokens, breakpoints, copies, aborts and
// re-initialisation come out as on the synchronous GP while the CPU goes on
// writing; the ring wraps while the thread is behind; the thread stops
// cleanly, at a switch back to the synchronous GP or at the process's exit,
// with work still queued.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "console/os.h"
#include "console/vi.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

constexpr GXColor kRed{255, 0, 0, 255}, kGreen{0, 255, 0, 255}, kBlack{0, 0, 0, 0};

bool Same(GXColor a, GXColor b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

class GxGpThread : public GxTest {
 protected:
  static int breaks_;
  static void OnBreak() { ++breaks_; }

  void SetUp() override {
    console::host::GXSetGpThread(true);
    GxTest::SetUp();
    breaks_ = 0;
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  }
  void TearDown() override {
    GxTest::TearDown();
    GXSetDrawSyncCallback(nullptr);
    console::host::GXSetGpThread(false);
  }

  static void* WritePointer() {
    void* at = nullptr;
    GXGetFifoPtrs(GXGetCPUFifo(), nullptr, &at);
    return at;
  }
  static bool AtBreakpoint() {
    BOOL at = FALSE;
    GXGetGPStatus(nullptr, nullptr, nullptr, nullptr, &at);
    return at != FALSE;
  }
  // Each quad adds 1 to red, so the count of quads drawn can be read back.
  static void Additive() {
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ONE, GX_LO_CLEAR);
  }
  static void Step(float x0 = 0, float x1 = kSize) { Quad(x0, 0, x1, kSize, 0.5f, GXColor{1, 0, 0, 255}); }
  // How the process ends in EndWithWorkQueued.
  enum class Ending { kCpu, kCpuInterruptsDisabled, kTokenCallback };
  [[noreturn]] static void EndWithWorkQueued(Ending ending);
};
int GxGpThread::breaks_ = 0;

// Each token's callback sees the EFB as it stands between the primitives
// around it, on the GP's thread with the interrupt lock held, also while the
// CPU waits for the token with interrupts disabled.
struct Seen {
  std::uint16_t token;
  GXColor pixel;
  bool gpThread, interruptsHeld;
};
std::vector<Seen> gSeen;
std::thread::id gCpu;

TEST_F(GxGpThread, ATokenCallbackSeesThePrimitivesBeforeItAndNoneAfter) {
  gCpu = std::this_thread::get_id();
  for (const bool disabled : {false, true}) {
    SCOPED_TRACE(disabled ? "CPU waits with interrupts disabled" : "CPU waits with interrupts enabled");
    gSeen.clear();
    Clear(kBlack);
    GXSetDrawSyncCallback([](std::uint16_t token) {
      const BOOL level = OSDisableInterrupts();
      gSeen.push_back({token, Pixel(4, 4), std::this_thread::get_id() != gCpu, level == FALSE});
      OSRestoreInterrupts(level);
    });
    const BOOL level = disabled ? OSDisableInterrupts() : FALSE;
    GXSetDrawSync(1);
    Quad(0, 0, kSize, kSize, 0.5f, kRed);
    GXSetDrawSync(2);
    Quad(0, 0, kSize, kSize, 0.5f, kGreen);
    GXSetDrawSync(3);
    EXPECT_EQ(GXReadDrawSync(), 3);
    if (disabled) OSRestoreInterrupts(level);
    GXSetDrawSyncCallback(nullptr);
    ASSERT_EQ(gSeen.size(), 3u);
    const GXColor expected[3] = {kBlack, kRed, kGreen};
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(gSeen[i].token, i + 1);
      EXPECT_TRUE(Same(gSeen[i].pixel, expected[i])) << "at token " << i + 1;
      EXPECT_TRUE(gSeen[i].gpThread) << "the callback ran on the CPU's thread";
      EXPECT_TRUE(gSeen[i].interruptsHeld) << "the callback ran without the interrupt lock";
    }
  }
}

// A second CPU thread polls the token while the first draws and issues
// tokens: each read waits for the GP's thread, so the tokens seen only go
// forward, and the last is seen with everything before it drawn.
TEST_F(GxGpThread, AnotherThreadPollsTokensWhileTheCpuDraws) {
  constexpr std::uint16_t kLast = 40;
  Additive();
  GXSetDrawSync(0);
  GXDrawDone();
  std::vector<std::uint16_t> seen;
  std::uint8_t redAtLast = 0;
  std::thread poller([&] {
    for (;;) {
      const BOOL level = OSDisableInterrupts();
      const std::uint16_t token = GXReadDrawSync();
      if (token == kLast) redAtLast = Pixel(4, 4).r;
      OSRestoreInterrupts(level);
      if (seen.empty() || seen.back() != token) seen.push_back(token);
      if (token == kLast) return;
    }
  });
  for (std::uint16_t t = 1; t <= kLast; ++t) {
    Step();
    GXSetDrawSync(t);
  }
  poller.join();
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]) << "a token went back";
  EXPECT_EQ(redAtLast, kLast);
}

// A breakpoint between the vertices of a primitive holds the GP with the
// primitive half received; the rest arrives when it goes.
TEST_F(GxGpThread, BreakpointInsideAPrimitiveHoldsItUntilItGoes) {
  GXSetBreakPtCallback(&OnBreak);
  GXSetDrawSync(1);
  Describe(false);
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  const float xs[4] = {0, 8, 8, 0}, ys[4] = {0, 0, 8, 8};
  for (int i = 0; i < 2; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXColor4u8(255, 0, 0, 255);
  }
  GXEnableBreakPt(WritePointer());
  for (int i = 2; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXColor4u8(255, 0, 0, 255);
  }
  GXEnd();
  GXSetDrawSync(2);
  GXDrawDone();
  EXPECT_EQ(breaks_, 1);
  EXPECT_TRUE(AtBreakpoint());
  EXPECT_EQ(GXReadDrawSync(), 1);
  EXPECT_TRUE(Same(Pixel(4, 4), kBlack));
  GXDrawDone();
  EXPECT_EQ(breaks_, 1) << "raised once for one stop";
  GXDisableBreakPt();
  EXPECT_EQ(GXReadDrawSync(), 2);
  EXPECT_TRUE(Same(Pixel(4, 4), kRed));
  EXPECT_EQ(breaks_, 1);
}

// A display list runs from its own memory, not from the ring: a breakpoint on
// an address inside the list never holds the GP, and one on the ring's call
// command holds the GP with the list not yet drawn.
TEST_F(GxGpThread, BreakpointsSeeADisplayListOnlyAsItsCallInTheRing) {
  GXSetBreakPtCallback(&OnBreak);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_U8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0);
  alignas(32) static std::uint8_t positions[] = {0, 0, 32, 0, 32, 32, 0, 32};
  alignas(32) static std::uint8_t colours[] = {255, 0, 0};
  GXSetArray(GX_VA_POS, positions, 2);
  GXSetArray(GX_VA_CLR0, colours, 3);
  alignas(32) static std::uint8_t list[32] = {static_cast<std::uint8_t>(GX_QUADS) | GX_VTXFMT1, 0, 4, 0, 0, 1, 0, 2, 0, 3, 0};

  GXSetDrawSync(1);
  GXEnableBreakPt(list + 3);
  GXCallDisplayList(list, sizeof list);
  GXSetDrawSync(2);
  GXDrawDone();
  EXPECT_EQ(breaks_, 0);
  EXPECT_EQ(GXReadDrawSync(), 2);
  EXPECT_TRUE(Same(Pixel(10, 10), kRed));

  Clear(kBlack);
  GXSetDrawSync(3);
  GXEnableBreakPt(WritePointer());
  GXCallDisplayList(list, sizeof list);
  GXSetDrawSync(4);
  GXDrawDone();
  EXPECT_EQ(breaks_, 1);
  EXPECT_TRUE(AtBreakpoint());
  EXPECT_EQ(GXReadDrawSync(), 3);
  EXPECT_TRUE(Same(Pixel(10, 10), kBlack));
  GXDisableBreakPt();
  GXDrawDone();
  EXPECT_EQ(GXReadDrawSync(), 4);
  EXPECT_TRUE(Same(Pixel(10, 10), kRed));
}

// The ring wraps while the GP's thread is held behind the write position,
// and then takes a stream many times its size while it draws: every command
// arrives once, in order.
TEST_F(GxGpThread, RingWrapsWhileTheGpIsBehind) {
  alignas(32) static std::uint8_t small[4096];
  GXInit(small, sizeof small);
  GXSetViewport(0, 0, kSize, kSize, 0, 1);
  GXSetScissor(0, 0, kSize, kSize);
  const float ortho[7] = {1.0f, 2.0f / kSize, -1.0f, -2.0f / kSize, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(ortho);
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  Additive();
  Clear(kBlack);
  int sent = 0;
  for (; sent < 14; ++sent) Step();
  GXDrawDone();
  const std::uint32_t wraps = GXGetOverflowCount();
  void* read = nullptr;
  void* write = nullptr;
  console::host::PauseGp(true);
  for (int i = 0; i < 16; ++i, ++sent) Step();
  GXFlush();
  GXGetFifoPtrs(GXGetCPUFifo(), &read, &write);
  EXPECT_LT(write, read) << "the write position went round the ring past the GP";
  EXPECT_EQ(GXGetOverflowCount(), wraps + 1);
  console::host::PauseGp(false);
  for (int i = 0; i < 200; ++i, ++sent) Step();
  GXDrawDone();
  EXPECT_EQ(Pixel(1, 1).r, sent);
  EXPECT_GT(GXGetOverflowCount(), wraps + 5);
}

// The same frame on the synchronous GP and on the GP's thread: a quad, a
// display copy that clears in the middle of the frame, a second quad and a
// copy without clear. Both external frame buffers and the EFB match.
TEST_F(GxGpThread, CopyWithClearInTheMiddleOfAFrameMatchesTheSynchronousGp) {
  constexpr std::size_t kXfb = std::size_t{kSize} * kSize * 2;
  alignas(32) static std::uint8_t xfb[2][2][kXfb];
  std::vector<std::uint8_t> efb[2];
  for (int threaded = 0; threaded < 2; ++threaded) {
    console::host::GXSetGpThread(threaded != 0);
    std::memset(xfb[threaded], 0, sizeof xfb[threaded]);
    Clear(kBlack);
    GXSetDispCopyDst(kSize, kSize);
    Quad(0, 0, 32, 32, 0.5f, kRed);
    GXSetCopyClear(GXColor{0, 0, 255, 255}, 0xFFFFFF);
    GXCopyDisp(xfb[threaded][0], TRUE);
    Quad(16, 16, 48, 48, 0.5f, kGreen);
    GXCopyDisp(xfb[threaded][1], FALSE);
    efb[threaded].resize(std::size_t{kSize} * kSize * 4);
    console::host::GXReadEfb(0, 0, kSize, kSize, efb[threaded].data(), nullptr);
    EXPECT_TRUE(Same(Pixel(8, 8), GXColor{0, 0, 255, 255})) << "the mid-frame copy cleared the EFB";
    EXPECT_TRUE(Same(Pixel(20, 20), kGreen));
    console::vi::ReleaseFramePixels(xfb[threaded][0]);
    console::vi::ReleaseFramePixels(xfb[threaded][1]);
  }
  EXPECT_EQ(std::memcmp(xfb[0], xfb[1], sizeof xfb[0]), 0);
  EXPECT_EQ(efb[0], efb[1]);
  // The first copy took the red quad before the green one was drawn.
  const std::uint8_t* first = xfb[1][0] + 20 * kSize * 2 + 20 * 2;
  const std::uint8_t* second = xfb[1][1] + 20 * kSize * 2 + 20 * 2;
  EXPECT_EQ(first[0], 82);    // red's luma
  EXPECT_EQ(second[0], 144);  // green's
}

// GXAbortFrame and a second GXInit drop what was not flushed, after what was
// flushed has been drawn, on either GP; the GP then works on.
TEST_F(GxGpThread, AbortAndReinitialisationDropOnlyWhatWasNotFlushed) {
  for (const bool threaded : {false, true})
    for (const bool reinit : {false, true}) {
      SCOPED_TRACE(std::string(threaded ? "GP thread, " : "synchronous GP, ") + (reinit ? "GXInit" : "GXAbortFrame"));
      console::host::GXSetGpThread(threaded);
      GXInit(GXGetFifoBase(GXGetCPUFifo()), GXGetFifoSize(GXGetCPUFifo()));
      GXSetViewport(0, 0, kSize, kSize, 0, 1);
      GXSetScissor(0, 0, kSize, kSize);
      const float ortho[7] = {1.0f, 2.0f / kSize, -1.0f, -2.0f / kSize, 1.0f, 1.0f, -1.0f};
      GXSetProjectionv(ortho);
      GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
      Clear(kBlack);
      GXSetDrawSync(1);
      Additive();
      for (int i = 0; i < 8; ++i) Step();
      GXFlush();
      for (int i = 0; i < 3; ++i) Step();
      GXSetDrawSyncCallback(nullptr);
      if (reinit) GXInit(GXGetFifoBase(GXGetCPUFifo()), GXGetFifoSize(GXGetCPUFifo()));
      else GXAbortFrame();
      EXPECT_EQ(GXReadDrawSync(), 1);
      EXPECT_EQ(Pixel(4, 4).r, 8);
      if (reinit) {
        EXPECT_EQ(console::host::GXPeekPixelState().blend[0], GX_BM_NONE);
      }
      GXSetDrawSync(9);
      EXPECT_EQ(GXReadDrawSync(), 9);
    }
}

// A breakpoint callback that aborts the frame it stopped: what follows the
// breakpoint is dropped, and later commands are executed.
TEST_F(GxGpThread, BreakpointCallbackAbortsTheFrameItHolds) {
  for (const bool threaded : {false, true}) {
    SCOPED_TRACE(threaded ? "GP thread" : "synchronous GP");
    console::host::GXSetGpThread(threaded);
    Clear(kBlack);
    GXSetBreakPtCallback([] {
      ++breaks_;
      GXAbortFrame();
    });
    breaks_ = 0;
    console::host::PauseGp(true);
    Quad(0, 0, 8, 8, 0.5f, kRed);
    GXSetDrawSync(1);
    GXEnableBreakPt(WritePointer());
    Quad(16, 0, 24, 8, 0.5f, kGreen);
    GXSetDrawSync(2);
    console::host::PauseGp(false);
    EXPECT_EQ(GXReadDrawSync(), 1);
    EXPECT_EQ(breaks_, 1);
    EXPECT_TRUE(Same(Pixel(4, 4), kRed));
    EXPECT_TRUE(Same(Pixel(20, 4), kBlack)) << "the aborted quad was drawn";
    GXDisableBreakPt();
    GXSetBreakPtCallback(nullptr);
    Quad(32, 0, 40, 8, 0.5f, kGreen);
    GXSetDrawSync(3);
    EXPECT_EQ(GXReadDrawSync(), 3);
    EXPECT_TRUE(Same(Pixel(36, 4), kGreen));
  }
}

// A callback of the synchronous GP that turns the thread on leaves the rest
// of that drain to the CPU's thread alone: every quad queued behind the
// token is drawn once, and the thread takes over at the next flush point.
TEST_F(GxGpThread, ACallbackTurningTheThreadOnLeavesTheDrainToTheCpu) {
  console::host::GXSetGpThread(false);
  Clear(kBlack);
  Additive();
  GXSetDrawSyncCallback([](std::uint16_t token) {
    if (token == 1) console::host::GXSetGpThread(true);
  });
  console::host::PauseGp(true);
  Step();
  GXSetDrawSync(1);
  for (int i = 0; i < 20; ++i) Step();
  GXSetDrawSync(2);
  console::host::PauseGp(false);
  EXPECT_EQ(GXReadDrawSync(), 2);
  EXPECT_EQ(Pixel(4, 4).r, 21);
  Step();
  GXSetDrawSync(3);
  EXPECT_EQ(GXReadDrawSync(), 3);
  EXPECT_EQ(Pixel(4, 4).r, 22);
}

// The driver detaches its FIFO before it frees the memory: what waits is
// drawn first, and the GP's thread never reads the freed ring; later calls
// run at once.
TEST_F(GxGpThread, DetachedFifoIsDrainedAndNeverReadAgain) {
  auto ring = std::make_unique<std::vector<std::uint8_t>>(0x4000 + 32);
  auto* base =
      reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(ring->data()) + 31) & ~std::uintptr_t{31});
  GXFifoObj fifo{};
  GXInitFifoBase(&fifo, base, 0x4000);
  GXSetCPUFifo(&fifo);
  Additive();
  for (int i = 0; i < 5; ++i) Step();
  GXFlush();
  for (int i = 0; i < 3; ++i) Step();  // not flushed
  GXSetCPUFifo(nullptr);
  ring.reset();
  EXPECT_EQ(Pixel(4, 4).r, 8);
  Step();
  GXSetDrawSync(5);
  EXPECT_EQ(GXReadDrawSync(), 5);
  EXPECT_EQ(Pixel(4, 4).r, 9);
}

// Switching back to the synchronous GP: what was flushed is drawn first,
// what a breakpoint holds stays queued for the synchronous GP.
TEST_F(GxGpThread, StoppingTheThreadKeepsWhatTheBreakpointHolds) {
  Additive();
  for (int i = 0; i < 6; ++i) Step(0, 32);
  GXEnableBreakPt(WritePointer());
  for (int i = 0; i < 4; ++i) Step(32, 64);
  GXFlush();
  console::host::GXSetGpThread(false);
  EXPECT_EQ(Pixel(4, 4).r, 6);
  EXPECT_EQ(Pixel(40, 4).r, 0);
  EXPECT_TRUE(AtBreakpoint());
  GXDisableBreakPt();
  EXPECT_EQ(Pixel(40, 4).r, 4);
}

// The process ends while the GP's thread has large primitives and copies
// queued: the thread stops after its command, before the EFB goes, also when
// the ending thread holds the interrupt lock a copy waits for, and when the
// GP's thread itself ends the process from a token's callback.
void GxGpThread::EndWithWorkQueued(Ending ending) {
  console::host::GXSetGpThread(true);
  std::vector<std::uint8_t> fifo(0x40000 + 32);
  auto* base =
      reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(fifo.data()) + 31) & ~std::uintptr_t{31});
  GXInit(base, 0x40000);
  GXSetViewport(0, 0, 640, 480, 0, 1);
  GXSetScissor(0, 0, 640, 480);
  const float ortho[7] = {1.0f, 2.0f / 640, -1.0f, -2.0f / 480, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(ortho);
  if (ending == Ending::kCpuInterruptsDisabled) OSDisableInterrupts();
  if (ending == Ending::kTokenCallback) GXSetDrawSyncCallback([](std::uint16_t) { std::exit(0); });
  static std::uint8_t xfb[640 * 480 * 2];
  GXSetDispCopySrc(0, 0, 640, 480);
  GXSetDispCopyDst(640, 480);
  for (int i = 0; i < 40; ++i) {
    Quad(0, 0, 640, 480, 0.5f, GXColor{static_cast<std::uint8_t>(i), 0, 0, 255});
    if (i % 10 == 9) GXCopyDisp(xfb, TRUE);
    if (i == 20) GXSetDrawSync(1);
  }
  GXFlush();
  if (ending == Ending::kTokenCallback) GXDrawDone();  // the callback ends the process first
  std::exit(0);
}

TEST_F(GxGpThread, ProcessEndsWithWorkQueued) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(EndWithWorkQueued(Ending::kCpu), ::testing::ExitedWithCode(0), "") << "with interrupts enabled";
  EXPECT_EXIT(EndWithWorkQueued(Ending::kCpuInterruptsDisabled), ::testing::ExitedWithCode(0), "")
      << "with interrupts disabled";
  EXPECT_EXIT(EndWithWorkQueued(Ending::kTokenCallback), ::testing::ExitedWithCode(0), "")
      << "from a token's callback";
}

}  // namespace
