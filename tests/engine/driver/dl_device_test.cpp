// The engine opens on the display device, picks a mode, clears a camera and
// the frame shows what was cleared.
#include <gtest/gtest.h>

#include "console/host.h"
#include "console/vi.h"
#include "driver_fixture.h"
#include "engine/driver/dl_convert.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
  bool operator==(const Rgb&) const = default;
};

Rgb PixelOf(const console::host::FrameImage& image, std::uint32_t x, std::uint32_t y) {
  const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
  return {image.rgb[i], image.rgb[i + 1], image.rgb[i + 2]};
}

// Counts the pixels of the frame on screen that are not `colour`.
std::size_t PixelsOtherThan(const console::host::FrameImage& image, Rgb colour) {
  std::size_t other = 0;
  for (std::uint32_t y = 0; y < image.height; ++y) {
    for (std::uint32_t x = 0; x < image.width; ++x) other += PixelOf(image, x, y) == colour ? 0 : 1;
  }
  return other;
}

// A camera with a colour and a Z raster of the given size.
struct Camera {
  ZwCamera* camera = nullptr;
  ZwRaster* colour = nullptr;
  ZwRaster* z = nullptr;

  Camera(std::int32_t width, std::int32_t height) {
    camera = ZwCameraCreate();
    colour = ZwRasterCreate(width, height, 0, zwDlRASTERTYPECAMERA);
    z = ZwRasterCreate(width, height, 0, zwDlRASTERTYPEZBUFFER);
    ZwCameraSetRaster(camera, colour);
    ZwCameraSetZRaster(camera, z);
  }
  ~Camera() {
    if (z != nullptr) ZwRasterDestroy(z);
    if (colour != nullptr) ZwRasterDestroy(colour);
    if (camera != nullptr) ZwCameraDestroy(camera);
  }

  // One frame: begin, clear, end, show.
  void Frame(ZwRGBA c, std::int32_t mode = zwCAMERACLEARIMAGE | zwCAMERACLEARZ) {
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera));
    ASSERT_NE(nullptr, ZwCameraClear(camera, &c, mode));
    ASSERT_NE(nullptr, ZwCameraEndUpdate(camera));
    ASSERT_NE(nullptr, ZwCameraShowRaster(camera, nullptr, 1));
    // The frame reaches the screen at the next retrace.
    console::host::AdvanceFields(1);
  }
};

// Clears draw at the device's Z far value, 0.99999994 of the depth range.
constexpr std::uint32_t kClearedDepth = 0xFFFFFE;

TEST_F(DriverTest, OffersTheVideoModesAndSelectsOne) {
  // One mode: the description of the render mode in force, filled from the
  // host's render mode at open (depth from the pixel format, not exclusive).
  struct Case {
    std::int32_t pixelFormat;
    std::uint16_t lines;
    std::int32_t depth;
  };
  for (const Case c : {Case{zwDlPIXELFMTRGB565Z16, 528, 16}, Case{zwDlPIXELFMTRGB8Z24, 480, 24},
                       Case{zwDlPIXELFMTRGBA6Z24, 480, 24}}) {
    SCOPED_TRACE(c.pixelFormat);
    if (ZwEngineInstance->status == zwENGINESTATUSOPENED) {
      ASSERT_EQ(1, ZwEngineClose());
    }
    OpenWith(c.pixelFormat, c.lines);
    ASSERT_EQ(1, ZwEngineGetNumVideoModes());
    ZwVideoMode mode{};
    ASSERT_EQ(&mode, ZwEngineGetVideoModeInfo(&mode, 0));
    EXPECT_EQ(640, mode.width);
    EXPECT_EQ(c.lines, mode.height);
    EXPECT_EQ(c.depth, mode.depth);
    EXPECT_EQ(0, mode.flags);
  }
  ZwVideoMode none{};
  EXPECT_EQ(nullptr, ZwEngineGetVideoModeInfo(&none, 1));
  EXPECT_EQ(0, ZwEngineGetCurrentVideoMode());
  EXPECT_EQ(1, ZwEngineSetVideoMode(0));
  EXPECT_EQ(0, ZwEngineSetVideoMode(1));
  EXPECT_EQ(0, ZwEngineGetCurrentVideoMode());
  // Without a render mode of the host's, the TV format's entry: 640 x 480 or
  // 528, 24 bits, exclusive.
  const ZwVideoMode tv[] = {{640, 480, 24, 1, 0, 0}, {640, 528, 24, 1, 0, 0}, {640, 480, 24, 1, 0, 0}};
  for (std::int32_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const std::int32_t saved = _ZwGameCubeVideoMode;
    _ZwGameCubeVideoMode = m;
    ZwVideoMode mode{};
    ASSERT_EQ(1, _zwDlSystem(zwDEVICESYSTEMGETMODEINFO, &mode, nullptr, 0));
    EXPECT_EQ(tv[m].width, mode.width);
    EXPECT_EQ(tv[m].height, mode.height);
    EXPECT_EQ(tv[m].depth, mode.depth);
    EXPECT_EQ(tv[m].flags, mode.flags);
    _ZwGameCubeVideoMode = saved;
  }

  // What the engine copied of the device, and the device's answers.
  EXPECT_EQ(&_zwDlSystem, ZwEngineInstance->device.systemHandler);
  EXPECT_FLOAT_EQ(0.99999994f, ZwEngineInstance->device.depthFar);
  std::uint16_t id = 0;
  EXPECT_EQ(1, _zwDlSystem(zwDEVICESYSTEMGETID, &id, nullptr, 0));
  EXPECT_EQ(11, id);
  // The render mode handed in is the device's, held in its own copy.
  EXPECT_EQ(&_ZwGameCubeRenderModeObj, _ZwDlRenderMode);
  EXPECT_EQ(zwDlVIDEOMODEHOST, _ZwGameCubeVideoMode);
  EXPECT_EQ(zwDlPIXELFMTRGBA6Z24, _ZwDlPixelFormat);
  EXPECT_EQ(0x40000u, _ZwDlFifoSize);
  EXPECT_EQ(_ZwDlDefaultFifo + 0x40000, _ZwGCXFB1);
  EXPECT_EQ(_ZwGCXFB1 + 640 * 480 * 2, _ZwGCXFB2);
}

TEST_F(DriverTest, StandardFunctionTableFillsOnlyTheSlotsBelowTheCount) {
  ZwStandardFunc table[zwSTANDARDNUMOFSTANDARD];
  for (auto& slot : table) slot = nullptr;
  ASSERT_EQ(1, _zwDlDeviceSystemStandards(table, 5));
  EXPECT_EQ(&_zwDlNullStandard, table[0]);
  EXPECT_EQ(&_zwDlCameraBeginUpdate, table[1]);
  EXPECT_EQ(&_zwDlRasterCreate, table[4]);
  EXPECT_EQ(nullptr, table[5]);
  ASSERT_EQ(1, _zwDlDeviceSystemStandards(table, zwSTANDARDNUMOFSTANDARD));
  EXPECT_EQ(&_zwDlRasterShowRaster, table[zwSTANDARDRASTERSHOWRASTER]);
  EXPECT_EQ(&_zwDlCameraClear, table[zwSTANDARDCAMERACLEAR]);
  EXPECT_EQ(&_zwDlImageGetFromRaster, table[zwSTANDARDIMAGEGETRASTER]);
  EXPECT_EQ(&_zwDlRasterSetFromImage, table[zwSTANDARDRASTERSETIMAGE]);
  EXPECT_EQ(&_zwDlImageFindRasterFormat, table[zwSTANDARDIMAGEFINDRASTERFORMAT]);
  EXPECT_EQ(&_zwDlNullStandard, table[zwSTANDARDHINTRENDERF2B]);
}

TEST_F(DriverTest, ClearedCameraIsShownInTheFrameBuffer) {
  OpenAndStart(zwDlPIXELFMTRGBA6Z24);
  Camera cam(640, 480);
  ASSERT_NE(nullptr, cam.colour);
  EXPECT_EQ(zwDlRASTERTYPECAMERA, cam.colour->cType);
  EXPECT_EQ(zwRASTERDONTALLOCATE, cam.colour->cFlags);
  EXPECT_EQ(32, cam.colour->depth);
  EXPECT_EQ(0x06, cam.colour->cFormat);

  // Black until the first frame is shown.
  EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), Rgb{0, 0, 0}));

  // Values that six bits keep exactly (0x82 = 32 << 2 | 32 >> 4).
  cam.Frame({0xFF, 0x82, 0x00, 0xFF});
  console::host::FrameImage shown = console::host::CaptureFrame();
  ASSERT_EQ(640u, shown.width);
  ASSERT_EQ(480u, shown.height);
  EXPECT_EQ(0u, PixelsOtherThan(shown, Rgb{0xFF, 0x82, 0x00}));
  EXPECT_EQ(_ZwGCXFB2, VIGetCurrentFrameBuffer());
  EXPECT_EQ(kClearedDepth, console::host::GXPeekEfbDepth(0, 0));

  // The next frame goes to the other buffer; the one it replaces keeps its picture.
  cam.Frame({0x00, 0x00, 0xFF, 0xFF});
  EXPECT_EQ(_ZwGCXFB1, VIGetCurrentFrameBuffer());
  EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), Rgb{0x00, 0x00, 0xFF}));
  const console::vi::FramePixels previous = console::vi::GetFramePixels(_ZwGCXFB2);
  EXPECT_EQ(0xFF, previous.rgba[0]);
  EXPECT_EQ(0x82, previous.rgba[1]);
}

TEST_F(DriverTest, FrameBufferKeepsTheClearColourAtThePixelFormatsPrecision) {
  struct Case {
    std::int32_t pixelFormat;
    ZwRGBA colour;
    Rgb shown;
  };
  const Case cases[] = {
      {zwDlPIXELFMTRGB8Z24, {0x12, 0x34, 0x56, 0x00}, {0x12, 0x34, 0x56}},
      {zwDlPIXELFMTRGBA6Z24, {0x12, 0x34, 0x56, 0x00}, {0x10, 0x34, 0x55}},
      {zwDlPIXELFMTRGB565Z16, {0x12, 0x34, 0x56, 0x00}, {0x10, 0x34, 0x52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pixelFormat);
    OpenAndStart(c.pixelFormat);
    {
      Camera cam(640, 480);
      cam.Frame(c.colour);
      EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), c.shown));
    }
    ASSERT_EQ(1, ZwEngineStop());
    ASSERT_EQ(1, ZwEngineClose());
  }
}

TEST_F(DriverTest, SubRasterCameraClearsOnlyItsRectangle) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  Camera cam(640, 480);
  cam.Frame({0x10, 0x20, 0x30, 0xFF});
  ZwRaster* sub = ZwRasterCreate(0, 0, 0, zwDlRASTERTYPECAMERA);
  ASSERT_NE(nullptr, sub);
  const ZwRect rect = {100, 50, 20, 10};
  ASSERT_EQ(sub, ZwRasterSubRaster(sub, cam.colour, &rect));
  ZwCameraSetRaster(cam.camera, sub);
  cam.Frame({0xF0, 0xE0, 0xD0, 0xFF});
  const console::host::FrameImage shown = console::host::CaptureFrame();
  EXPECT_EQ((Rgb{0xF0, 0xE0, 0xD0}), PixelOf(shown, 100, 50));
  EXPECT_EQ((Rgb{0xF0, 0xE0, 0xD0}), PixelOf(shown, 119, 59));
  EXPECT_EQ((Rgb{0x10, 0x20, 0x30}), PixelOf(shown, 99, 50));
  EXPECT_EQ((Rgb{0x10, 0x20, 0x30}), PixelOf(shown, 120, 59));
  EXPECT_EQ((Rgb{0x10, 0x20, 0x30}), PixelOf(shown, 100, 60));
  EXPECT_EQ(640u * 480u - 200u, PixelsOtherThan(shown, Rgb{0xF0, 0xE0, 0xD0}));
  ZwCameraSetRaster(cam.camera, cam.colour);
  ZwRasterDestroy(sub);
}

TEST_F(DriverTest, CameraLargerThanTheFrameBufferIsClippedToIt) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  Camera cam(854, 528);  // the wide mode's size: the frame buffer stays 640 x 480
  cam.Frame({0x40, 0x50, 0x60, 0xFF});
  const console::host::FrameImage shown = console::host::CaptureFrame();
  ASSERT_EQ(640u, shown.width);
  EXPECT_EQ(0u, PixelsOtherThan(shown, Rgb{0x40, 0x50, 0x60}));
}

TEST_F(DriverTest, DepthOnlyClearLeavesTheColours) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  Camera cam(640, 480);
  cam.Frame({0x40, 0x50, 0x60, 0xFF}, zwCAMERACLEARIMAGE);
  cam.Frame({0xFF, 0xFF, 0xFF, 0xFF}, zwCAMERACLEARZ);
  EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), Rgb{0x40, 0x50, 0x60}));
  EXPECT_EQ(kClearedDepth, console::host::GXPeekEfbDepth(0, 0));
  EXPECT_EQ(kClearedDepth, console::host::GXPeekEfbDepth(639, 479));
}

TEST_F(DriverTest, WithClearOnCopyTheDisplayCopyClears) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  Camera cam(640, 480);
  cam.Frame({0x11, 0x22, 0x33, 0xFF});
  ZwGameCubeSetCopyClear(1);
  EXPECT_EQ(1, ZwGameCubeGetCopyClear());
  // The camera clear only sets the copy's colour: this frame still shows the
  // previous contents, and the copy leaves the new colour behind.
  cam.Frame({0x44, 0x55, 0x66, 0xFF});
  EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), Rgb{0x11, 0x22, 0x33}));
  // A Z-only clear does nothing at all.
  cam.Frame({0x99, 0x99, 0x99, 0xFF}, zwCAMERACLEARZ);
  EXPECT_EQ(0u, PixelsOtherThan(console::host::CaptureFrame(), Rgb{0x44, 0x55, 0x66}));
}

TEST_F(DriverTest, WithoutARenderModeTheTvFormatDecides) {
  struct Case {
    std::uint32_t format;
    std::int32_t videoMode;
    std::uint32_t lines;
  };
  for (const Case c : {Case{VI_NTSC, zwDlVIDEOMODENTSC, 480}, Case{VI_PAL, zwDlVIDEOMODEPAL, 528},
                       Case{VI_MPAL, zwDlVIDEOMODEMPAL, 480}}) {
    SCOPED_TRACE(c.format);
    UseTvFormat(c.format);
    ZwEngineOpenParams params{nullptr};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    EXPECT_EQ(c.videoMode, _ZwGameCubeVideoMode);
    {
      Camera cam(640, static_cast<std::int32_t>(c.lines));
      cam.Frame({0x20, 0x40, 0x60, 0xFF});
      const console::host::FrameImage shown = console::host::CaptureFrame();
      EXPECT_EQ(640u, shown.width);
      EXPECT_EQ(c.lines, shown.height);
      EXPECT_EQ(0u, PixelsOtherThan(shown, Rgb{0x20, 0x40, 0x60}));
    }
    ASSERT_EQ(1, ZwEngineStop());
    ASSERT_EQ(1, ZwEngineClose());
  }
}

TEST_F(DriverTest, AfterACloseAnOpenWithoutARenderModeDoesNotReuseTheClosedOne) {
  OpenWith(zwDlPIXELFMTRGB8Z24);
  ASSERT_EQ(1, ZwEngineClose());
  EXPECT_EQ(nullptr, _ZwDlRenderMode);
  const std::size_t blocks = LiveBlocks().size();
  // An unknown TV format gives no render mode: nothing opens, nothing is allocated.
  UseTvFormat(3);
  ZwEngineOpenParams params{nullptr};
  EXPECT_EQ(0, ZwEngineOpen(&params));
  EXPECT_EQ(nullptr, _ZwDlRenderMode);
  EXPECT_EQ(nullptr, _ZwDlDefaultFifo);
  EXPECT_EQ(blocks, LiveBlocks().size());
  // A known format opens again.
  UseTvFormat(VI_PAL);
  ASSERT_EQ(1, ZwEngineOpen(&params));
  ASSERT_NE(nullptr, _ZwDlRenderMode);
  EXPECT_EQ(528, _ZwDlRenderMode->xfbHeight);
}

TEST_F(DriverTest, ShowingWaitsForTheRetraceThatPutsTheFrameOnScreen) {
  OpenAndStart(zwDlPIXELFMTRGB8Z24);
  Camera cam(640, 480);
  const std::uint32_t before = VIGetRetraceCount();
  cam.Frame({1, 2, 3, 255});
  cam.Frame({4, 5, 6, 255});
  EXPECT_EQ(before + 2, VIGetRetraceCount());
}

TEST_F(DriverTest, StartOpensTheRenderStateCacheWithADefaultTexture) {
  OpenAndStart();
  ASSERT_NE(nullptr, _ZwDlTexture);
  ASSERT_NE(nullptr, _ZwDlRasterWhite);
  EXPECT_EQ(0u, _ZwDlTextureBound);
  std::uint8_t* texels = ZwRasterLock(_ZwDlRasterWhite, 0, zwDlLOCKREAD);
  ASSERT_NE(nullptr, texels);
  for (int i = 0; i < 4 * 8; ++i) EXPECT_EQ(0xFF, texels[i]) << i;
  ZwRasterUnlock(_ZwDlRasterWhite);
  // A null texture binds white.
  _zwDlTextureSet(nullptr, 0);
  EXPECT_EQ(_ZwDlRasterWhite, _ZwDlTexture->raster);
  EXPECT_EQ(1u, _ZwDlTextureBound);
  EXPECT_EQ(_ZwDlTexture, _ZwDlTextureCache[0]);
}

}  // namespace
}  // namespace drivertest
