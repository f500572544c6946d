// Frame pacing against the software graphics chip and the video interface:
// the ring of queued frames, the breakpoint that holds a frame whose copy
// would overwrite the buffer on screen, the retrace that switches buffers,
// tokens across their wrap, and recovery from a chip that makes no progress.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "console/gx.h"
#include "console/host.h"
#include "console/os.h"
#include "console/vi.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

class FramePacing : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
  }
  void TearDown() override {
    console::host::PauseGp(false);
    VISetPreRetraceCallback(&_zwDlVIPreRetraceCallback);
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }

  // Draws a frame cleared to `red` and shows it, without waiting for a retrace.
  void Show(std::uint8_t red) {
    ZwRGBA c{red, 0, 0, 255};
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &c, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraEndUpdate(camera_));
    ASSERT_NE(nullptr, ZwCameraShowRaster(camera_, nullptr, 1));
  }
  static std::uint8_t RedOf(const std::uint8_t* buffer) { return console::vi::GetFramePixels(buffer).rgba[0]; }
  static std::uint8_t RedOnScreen() { return console::host::CaptureFrame().rgb[0]; }

  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

TEST_F(FramePacing, FirstSwitchTurnsTheVideoOnAndLaterOnesAlternate) {
  Show(10);
  EXPECT_EQ(RedOnScreen(), 0);  // black until the first switch
  EXPECT_EQ(_ZwDlFirstFrame, 1);
  console::host::AdvanceFields(1);
  EXPECT_EQ(_ZwDlFirstFrame, 0);
  EXPECT_EQ(_ZwGCXFBDisp, _ZwGCXFB2);
  EXPECT_EQ(RedOnScreen(), 10);
  Show(20);
  console::host::AdvanceFields(1);
  EXPECT_EQ(_ZwGCXFBDisp, _ZwGCXFB1);
  EXPECT_EQ(RedOnScreen(), 20);
  EXPECT_EQ(RedOf(_ZwGCXFB2), 10);  // the buffer that left the screen keeps its frame
}

// With frame A on screen in buffer 2, frame B copies into buffer 1 at once,
// but frame C would copy into buffer 2: the chip is held at C's breakpoint
// until the retrace that puts B on screen.
TEST_F(FramePacing, FrameHeldAtItsBreakpointUntilTheBufferSwitch) {
  Show(10);
  console::host::AdvanceFields(1);
  ASSERT_EQ(_ZwGCXFBDisp, _ZwGCXFB2);
  Show(20);
  EXPECT_EQ(RedOf(_ZwGCXFB1), 20);
  Show(30);
  EXPECT_EQ(_ZwDlFrameWait, 1);
  EXPECT_EQ(RedOf(_ZwGCXFB2), 10);  // C's copy has not run
  EXPECT_EQ(RedOnScreen(), 10);
  console::host::AdvanceFields(1);
  EXPECT_EQ(_ZwDlFrameWait, 0);
  EXPECT_EQ(RedOnScreen(), 20);
  EXPECT_EQ(RedOf(_ZwGCXFB2), 30);  // released by the switch
  console::host::AdvanceFields(1);
  EXPECT_EQ(RedOnScreen(), 30);
}

// Three frames without the chip advancing: the third show sleeps until a
// breakpoint moves the ring on (here the chip is released at a retrace).
TEST_F(FramePacing, ThirdQueuedFrameSleepsUntilABreakpointAdvances) {
  console::host::PauseGp(true);
  Show(10);
  Show(20);
  EXPECT_EQ((_ZwDlFrameNew - _ZwDlFrameCurrent + zwDlLATENCY) % zwDlLATENCY, 2);
  static int retraces = 0;
  static bool sawSleeper = false;
  retraces = 0;
  sawSleeper = false;
  VISetPreRetraceCallback(+[](std::uint32_t count) {
    _zwDlVIPreRetraceCallback(count);
    if (++retraces == 3) {
      sawSleeper = _ZwThreadSleeping == 1;
      console::host::PauseGp(false);
    }
  });
  testing::internal::CaptureStdout();
  Show(30);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_TRUE(sawSleeper);
  EXPECT_GE(retraces, 3);
  EXPECT_EQ(output.find("ABORTING"), std::string::npos);
  EXPECT_EQ(_ZwThreadSleeping, 0);
  VISetPreRetraceCallback(&_zwDlVIPreRetraceCallback);
  console::host::AdvanceFields(3);
  EXPECT_EQ(RedOnScreen(), 30);
}

// 100 hang-like retraces while the main thread sleeps: it is woken, reports
// the aborted frame, re-initialises the chip and goes on. What the aborted
// frame drew is gone with the FIFO (only its display copy, queued after the
// recovery, still runs); the frames after it reach the screen again.
TEST_F(FramePacing, HangWhileSleepingAbortsTheFrameAndGoesOn) {
  // The chip's frame buffer keeps what an earlier test drew; start it at a
  // colour none of the frames below uses.
  ZwRGBA start{5, 0, 0, 255};
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
  ASSERT_NE(nullptr, ZwCameraClear(camera_, &start, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
  ASSERT_NE(nullptr, ZwCameraEndUpdate(camera_));
  GXDrawDone();
  console::host::PauseGp(true);
  Show(10);
  Show(20);
  testing::internal::CaptureStdout();
  Show(30);
  const std::string output = testing::internal::GetCapturedStdout();
  EXPECT_NE(output.find("---------WARNING : ABORTING FRAME----------\n"), std::string::npos);
  EXPECT_EQ(_ZwHangedDetected, 0);
  console::host::PauseGp(false);
  console::host::AdvanceFields(2);
  // The aborted frame's copy went ahead and the ring is empty again.
  EXPECT_EQ(_ZwDlFirstFrame, 0);
  EXPECT_EQ(_ZwDlFrameCurrent, _ZwDlFrameNew);
  EXPECT_EQ(_ZwDlFrameTokenCurrent, _ZwDlFrameTokenNew);
  // Nothing of the frames queued before the hang: the copy shows the buffer as it was.
  EXPECT_EQ(RedOnScreen(), 5);
  testing::internal::CaptureStdout();
  Show(40);
  console::host::AdvanceFields(1);
  Show(50);
  console::host::AdvanceFields(1);
  EXPECT_EQ(testing::internal::GetCapturedStdout().find("ABORTING"), std::string::npos);
  EXPECT_EQ(RedOnScreen(), 50);
}

// A texture raster bound in the frame being built while the chip is held at
// an earlier frame's breakpoint: destroying it, or locking it for writing,
// waits until the chip has passed the frame that bound it, and a destroyed
// raster leaves the default texture.
TEST_F(FramePacing, RasterWaitsForTheChipBeforeItsTexelsGoOrChange) {
  // The third raster's texels lie in a data image: they are not freed, but
  // the chip must be done with them as with any others.
  alignas(32) static std::uint8_t image[256];
  for (const int kind : {0, 1, 2}) {
    const bool destroy = kind != 1;
    SCOPED_TRACE(kind == 0 ? "destroy" : kind == 1 ? "write lock" : "destroy, texels in an image");
    Show(10);
    console::host::AdvanceFields(1);
    Show(20);
    Show(30);
    ASSERT_EQ(_ZwDlFrameWait, 1);  // held in front of the third frame's copy
    ZwRaster* texture =
        ZwRasterCreate(8, 8, 32, zwDlRASTERTYPETEXTURE | (0x05 << 8) | (kind == 2 ? zwRASTERDONTALLOCATE : 0));
    ASSERT_NE(nullptr, texture);
    if (kind == 2) {
      ZwDlRasterExtImage stored{};
      stored.gxFormat = GX_TF_RGBA8;
      stored.tlutFormat = zwDlFORMATUNDECIDED;
      stored.hasAlpha = 1;
      stored.lockedLevel = 255;
      ASSERT_EQ(nullptr, _zwDlRasterUseImageTexels(texture, stored, image, sizeof image));
    }
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, texture));
    _zwDlTextureRasterFlush();  // binds it for the frame being built
    const std::uint16_t bound = _zwDlRasterGetExtension(texture)->lastToken;
    ASSERT_EQ(bound, _ZwDlTokenCurrent.load());
    if (destroy) {
      ZwRasterDestroy(texture);
      EXPECT_EQ(nullptr, _ZwDlTexture->raster);
    } else {
      ASSERT_NE(nullptr, ZwRasterLock(texture, 0, zwDlLOCKWRITE));
    }
    EXPECT_EQ(_ZwDlFrameWait, 0);  // the held frame went first
    EXPECT_EQ(_zwDlTokenQueryDone(bound), 1);
    if (!destroy) {
      ZwRasterUnlock(texture);
      ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr));
      ZwRasterDestroy(texture);
    }
    console::host::AdvanceFields(2);
  }
}

// The retrace callback reads the ring and asks for tokens on the interrupt
// thread, holding the interrupt lock, while the main thread queues frames.
// A second thread does what the callback does, holding the lock for long
// stretches, while the main thread shows frames; under ThreadSanitizer every
// word the main thread touches outside the lock must be atomic.
TEST_F(FramePacing, RingWordsTheInterruptThreadReadsAreGuarded) {
  std::atomic<bool> done{false};
  std::thread interrupt([&] {
    while (!done.load()) {
      const BOOL level = OSDisableInterrupts();
      for (int i = 0; i < 200; ++i) {
        if (_ZwDlFrameReadyOnToken == 1 || _ZwDlBreakPointEnabled == 0) {
          _zwDlTokenQueryDone(_ZwDlFrameSwap[_ZwDlFrameTokenCurrent]);
        }
      }
      OSRestoreInterrupts(level);
      std::this_thread::yield();
    }
  });
  for (int i = 1; i <= 30; ++i) {
    Show(static_cast<std::uint8_t>(i));
    console::host::AdvanceFields(1);
  }
  done = true;
  interrupt.join();
  console::host::AdvanceFields(2);
  EXPECT_EQ(_ZwDlFrameCurrent, _ZwDlFrameNew);
  EXPECT_EQ(RedOnScreen(), 30);
}

TEST_F(FramePacing, TokensAcrossTheWrap) {
  // Before the wrap, nothing has wrapped: done up to the last token read back.
  GXSetDrawSync(0x100);
  _ZwDlTokenCurrent = 0x101;
  EXPECT_EQ(_zwDlTokenQueryDone(0x100), 1);
  EXPECT_EQ(_zwDlTokenQueryDone(0x101), 0);
  // The issue counter wrapped past 0xDFFF while the chip still reads 0xDFFF:
  // a token issued before the wrap reads as done, one after it does not.
  GXSetDrawSync(0xDFFF);
  _ZwDlTokenCurrent = 2;
  EXPECT_EQ(_zwDlTokenQueryDone(0xDFFE), 1);
  EXPECT_EQ(_zwDlTokenQueryDone(0xDFFF), 1);
  EXPECT_EQ(_zwDlTokenQueryDone(1), 0);
  // Once the chip has passed the new tokens too.
  GXSetDrawSync(1);
  EXPECT_EQ(_zwDlTokenQueryDone(0xDFFE), 1);
  EXPECT_EQ(_zwDlTokenQueryDone(1), 1);
  EXPECT_EQ(_zwDlTokenQueryDone(2), 0);  // the next token, not issued yet
  // A value outside the driver's range never counts as done.
  GXSetDrawSync(0xE000);
  EXPECT_EQ(_zwDlTokenQueryDone(0), 0);
  // The counter wraps from 0xDFFF to 0 at show raster.
  GXSetDrawSync(0xDFFE);
  _ZwDlTokenCurrent = 0xDFFF;
  Show(10);
  EXPECT_EQ(_ZwDlTokenCurrent.load(), 0);
  EXPECT_EQ(_zwDlTokenQueryDone(0xDFFF), 1);
}

}  // namespace
}  // namespace drivertest
