/*
 * Drives the console's display and graphics chip for the engine: it picks a render mode, owns the
 * block that holds the command FIFO and two frame buffers, and answers system requests and camera
 * calls. Open must come before Start, since it chooses the mode and allocates the block that Start
 * hands to the chip; Close frees the block and forgets the mode. Camera begin-update stores the
 * view matrix and projection in shared globals, and the transform setup combines that view with an
 * object's matrix. The last function gives the engine the driver's entry points and the addresses
 * of some globals.
 */
#include "engine/driver/dl_device.h"

#include <cstring>

#include "console/gx.h"
#include "console/os.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_convert.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_im2d.h"
#include "engine/driver/dl_im3d.h"
#include "engine/driver/dl_morph.h"
#include "engine/driver/dl_multitexture.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/dl_vertex_format.h"

std::uint32_t _ZwDlFifoSize = 0x40000;
// Start of the one allocated block: the FIFO comes first, then the two frame buffers, whose
// pointers must not be freed on their own.
std::uint8_t* _ZwDlDefaultFifo = nullptr;
// Null until the first start; Close leaves it set, and Start takes that as the sign that GXInit
// has already run.
GXFifoObj* _ZwDlDefaultFifoObj = nullptr;
std::uint8_t* _ZwGCXFB1 = nullptr;
std::uint8_t* _ZwGCXFB2 = nullptr;
std::uint8_t* _ZwGCXFBCopy = nullptr;
std::uint8_t* _ZwGCXFBDisp = nullptr;
// Points at the copy of the host's mode or at one of the predefined modes below; null while no
// mode is chosen.
GXRenderModeObj* _ZwDlRenderMode = nullptr;
GXRenderModeObj _ZwGameCubeRenderModeObj = {};
std::int32_t _ZwGameCubeVideoMode = zwDlVIDEOMODENTSC;
std::int32_t _ZwDlPixelFormat = zwDlPIXELFMTRGB8Z24;
// The format last set on the chip, which can differ from _ZwDlPixelFormat after a camera texture;
// comparing against it avoids needless GXSetPixelFmt calls.
std::int32_t _ZwDlCurPixelFormat = zwDlPIXELFMTRGB8Z24;
std::int32_t _ZwDlCopyClear = 0;
ZwMatrix _ZwDlInvCamLTM;
float _ZwDlProjection[7] = {};
std::int32_t _ZwDlScissor[4] = {};
// NTSC, PAL and MPAL in this order, as the mode-info request indexes them; the host's entry is
// filled when a host mode is selected.
ZwVideoMode _ZwDlVideoModes[zwDlNUMVIDEOMODES] = {
    {640, 480, 24, zwVIDEOMODEEXCLUSIVE, 0, 0},
    {640, 528, 24, zwVIDEOMODEEXCLUSIVE, 0, 0},
    {640, 480, 24, zwVIDEOMODEEXCLUSIVE, 0, 0},
    {0, 0, 0, 0, 0, 0},
};

ZwDevice zwDlDriverDevice = {
    1.0f,
    &_zwDlSystem,
    0.0f,
    0.99999994f,  // 0x3F7FFFFF, the largest float below 1
    &_zwDlSetRenderState,
    &_zwDlGetRenderState,
    &_zwDlIm2DRenderLine,
    &_zwDlIm2DRenderTriangle,
    &_zwDlIm2DRenderPrimitive,
    &_zwDlIm2DRenderIndexedPrimitive,
    {nullptr, nullptr, nullptr, nullptr},
};

namespace {

// GX needs the FIFO and the frame buffers to start on 32-byte boundaries.
constexpr std::size_t kBlockAlignment = 32;
constexpr std::uint32_t kLargestTexture = 1024;
constexpr std::uint16_t kDeviceId = 11;

// The console's predefined modes the device falls back on without a render
// mode of the host's: 640 x 480 for NTSC and MPAL, 640 x 528 for PAL.
GXRenderModeObj TvMode(std::uint32_t format, std::uint32_t scanMode, std::uint16_t lines) {
  GXRenderModeObj mode{};
  mode.viTVmode = VITvMode(format, scanMode);
  mode.fbWidth = 640;
  mode.efbHeight = lines;
  mode.xfbHeight = lines;
  mode.viXOrigin = 40;
  mode.viYOrigin = lines == 528 ? 23 : 0;
  mode.viWidth = 640;
  mode.viHeight = lines;
  mode.xFBmode = scanMode == VI_PROGRESSIVE ? 0 : 1;
  for (auto& point : mode.sample_pattern) point[0] = point[1] = 6;
  // The weights add up to 64, which keeps the brightness, and lie only on the current line, so the
  // copy does not blend neighbouring lines.
  const std::uint8_t filter[7] = {0, 0, 21, 22, 21, 0, 0};
  std::memcpy(mode.vfilter, filter, sizeof filter);
  return mode;
}

GXRenderModeObj ntsc480IntDf = TvMode(VI_NTSC, VI_INTERLACE, 480);
GXRenderModeObj ntsc480Prog = TvMode(VI_NTSC, VI_PROGRESSIVE, 480);
GXRenderModeObj pal528IntDf = TvMode(VI_PAL, VI_INTERLACE, 528);
GXRenderModeObj mpal480IntDf = TvMode(VI_MPAL, VI_INTERLACE, 480);
GXRenderModeObj mpal480Prog = TvMode(VI_MPAL, VI_PROGRESSIVE, 480);

// Two bytes a pixel, with the width rounded up to a multiple of 16: 640 x 480 takes 614400 bytes,
// 640 x 528 takes 675840.
std::size_t FrameBufferBytes(const GXRenderModeObj& mode) {
  return static_cast<std::size_t>((mode.fbWidth + 15) / 16 * 16) * mode.xfbHeight * 2;
}

// Needs a chosen render mode. With the default FIFO and 640 x 480 this is 262144 + 2 * 614400 =
// 1490944 bytes.
std::size_t BlockBytes() { return _ZwDlFifoSize + 2 * FrameBufferBytes(*_ZwDlRenderMode); }

void _zwDlRenderModeSelect(GXRenderModeObj* renderMode, std::int32_t pixelFormat) {
  // A given mode is copied, so the caller's object need not outlive the call. When the reinit
  // passes _ZwDlRenderMode back in, a predefined mode becomes a host mode.
  if (renderMode != nullptr) {
    _ZwGameCubeRenderModeObj = *renderMode;
    _ZwDlRenderMode = &_ZwGameCubeRenderModeObj;
    _ZwGameCubeVideoMode = zwDlVIDEOMODEHOST;
    // The chip antialiases only in the 16-bit format, so aa overrides the one asked for.
    const std::int32_t format = renderMode->aa != 0 ? zwDlPIXELFMTRGB565Z16 : pixelFormat;
    _ZwDlPixelFormat = format;
    _ZwDlCurPixelFormat = format;
    ZwVideoMode& entry = _ZwDlVideoModes[zwDlHOSTVIDEOMODEENTRY];
    entry.width = renderMode->fbWidth;
    entry.height = renderMode->efbHeight;
    if (pixelFormat == zwDlPIXELFMTRGB565Z16) {
      entry.depth = 16;
    } else if (pixelFormat == zwDlPIXELFMTRGB8Z24 || pixelFormat == zwDlPIXELFMTRGBA6Z24) {
      entry.depth = 24;
    } else {
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "Invalid pixel format"));
    }
    return;
  }
  const bool progressive = VIGetScanMode() == VI_PROGRESSIVE;
  switch (VIGetTvFormat()) {
    case VI_NTSC:
      _ZwDlRenderMode = progressive ? &ntsc480Prog : &ntsc480IntDf;
      _ZwGameCubeVideoMode = zwDlVIDEOMODENTSC;
      break;
    case VI_PAL:
    case VI_EURGB60:
      _ZwDlRenderMode = &pal528IntDf;
      _ZwGameCubeVideoMode = zwDlVIDEOMODEPAL;
      break;
    case VI_MPAL:
      _ZwDlRenderMode = progressive ? &mpal480Prog : &mpal480IntDf;
      _ZwGameCubeVideoMode = zwDlVIDEOMODEMPAL;
      break;
    default:
      // _ZwDlRenderMode stays as it was, which after a Close is null, and Open then gives up.
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "Invalid TV format"));
      break;
  }
}

// Viewport of the whole frame buffer, jittered by field with field rendering.
void SetViewport(float x, float y, float width, float height) {
  if (_ZwDlRenderMode->field_rendering != 0) {
    GXSetViewportJitter(x, y, width, height, 0.0f, 1.0f, VIGetNextField() ^ 1u);
  } else {
    GXSetViewport(x, y, width, height, 0.0f, 1.0f);
  }
}

void _zwDlRenderModeInit(const GXRenderModeObj* mode, std::int32_t pixelFormat) {
  // VI settings are only queued until VIFlush and take effect at a following retrace, which is why
  // Start waits after this call.
  VIConfigure(mode);
  VISetBlack(TRUE);
  VIFlush();
  SetViewport(0.0f, 0.0f, mode->fbWidth, mode->xfbHeight);
  GXSetScissor(0, 0, mode->fbWidth, mode->efbHeight);
  GXSetScissorBoxOffset(0, 0);
  GXSetDispCopySrc(0, 0, mode->fbWidth, mode->efbHeight);
  GXSetDispCopyDst(mode->fbWidth, mode->xfbHeight);
  GXSetCopyFilter(mode->aa, mode->sample_pattern, TRUE, mode->vfilter);
  // Antialiased at full height, the picture has to be rendered in two halves, because the chip's
  // frame buffer then holds only about half as many lines: 480 lines give a half height of 240.
  if (mode->aa != 0 && mode->xfbHeight == mode->viHeight) {
    GXSetDispCopyYScale(1.0f);
    _ZwDlHalfHeight = mode->xfbHeight / 2;
    _ZwDlFSAA = 1;
  } else {
    GXSetDispCopyYScale(static_cast<float>(mode->xfbHeight) / static_cast<float>(mode->efbHeight));
    _ZwDlFSAA = 0;
  }
  GXSetFieldMode(mode->field_rendering, mode->xfbHeight < mode->viHeight);
  GXSetPixelFmt(static_cast<GXPixelFmt>(pixelFormat), GX_ZC_LINEAR);
  _ZwDlCurPixelFormat = pixelFormat;
  _ZwDlFirstFrame = 1;
}

std::int32_t Open(void* inOut) {
  const auto* params = static_cast<const ZwEngineOpenParams*>(inOut);
  const auto* record = params != nullptr ? static_cast<const ZwDlDeviceOpenRecord*>(params->displayID) : nullptr;
  _zwDlRenderModeSelect(record != nullptr ? record->renderMode : nullptr,
                        record != nullptr ? record->pixelFormat : _ZwDlPixelFormat);
  if (record != nullptr) _ZwDlFifoSize = record->fifoSize;
  // Without a render mode (an unknown TV format) there is nothing to open.
  if (_ZwDlRenderMode == nullptr) return 0;
  auto* block = static_cast<std::uint8_t*>(
      ZwEngineInstance->memoryFunctions.zwmallocaligned(BlockBytes(), kBlockAlignment));
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, BlockBytes()));
    return 0;
  }
  _ZwDlDefaultFifo = block;
  // The CPU sends commands through the write-gather pipe, past the data cache; a stale dirty line
  // written back later would overwrite them.
  DCInvalidateRange(block, _ZwDlFifoSize);
  // With the default FIFO and 640 x 480 the buffers begin 262144 and 876544 bytes into the block.
  // Display starts on the first, copying on the second.
  _ZwGCXFB1 = block + _ZwDlFifoSize;
  _ZwGCXFB2 = _ZwGCXFB1 + FrameBufferBytes(*_ZwDlRenderMode);
  _ZwGCXFBDisp = _ZwGCXFB1;
  _ZwGCXFBCopy = _ZwGCXFB2;
  return 1;
}

std::int32_t Close() {
  GXFlush();
  // The FIFO's memory goes back to the engine: the chip must not keep it.
  GXSetCPUFifo(nullptr);
  if (_ZwDlDefaultFifo != nullptr) {
    console::vi::ReleaseFramePixels(_ZwGCXFB1);
    console::vi::ReleaseFramePixels(_ZwGCXFB2);
    // The size has to match the one allocated, and BlockBytes reads the render mode, so that is
    // cleared only afterwards.
    ZwEngineInstance->memoryFunctions.zwfreealigned(_ZwDlDefaultFifo, BlockBytes(), kBlockAlignment);
  }
  _ZwDlDefaultFifo = nullptr;
  _ZwGCXFB1 = _ZwGCXFB2 = _ZwGCXFBCopy = _ZwGCXFBDisp = nullptr;
  // The next open chooses its render mode afresh: one that finds none (an
  // unknown TV format) must not run on the closed engine's.
  _ZwDlRenderMode = nullptr;
  return 1;
}

std::int32_t Start() {
  if (_ZwDlRenderMode == nullptr || _ZwDlDefaultFifo == nullptr) return 0;
  // GXInit runs only once; the object it returns is kept for later starts.
  if (_ZwDlDefaultFifoObj == nullptr) {
    _ZwDlDefaultFifoObj = GXInit(_ZwDlDefaultFifo, _ZwDlFifoSize);
  } else {
    // After a stop: through a temporary FIFO object on the same memory back
    // to the kept one.
    GXFifoObj temporary{};
    GXInitFifoBase(&temporary, _ZwDlDefaultFifo, _ZwDlFifoSize);
    // A FIFO object in use must not be initialised again, so both sides move to the temporary one
    // first; the kept object can then be reset to an empty FIFO and attached again.
    GXSetCPUFifo(&temporary);
    GXSetGPFifo(&temporary);
    GXInitFifoBase(_ZwDlDefaultFifoObj, _ZwDlDefaultFifo, _ZwDlFifoSize);
    GXSetCPUFifo(_ZwDlDefaultFifoObj);
    GXSetGPFifo(_ZwDlDefaultFifoObj);
  }
  while (GXReadDrawSync() != _ZwDlTokenLastSeen) GXSetDrawSync(_ZwDlTokenLastSeen);
  _zwDlRenderModeInit(_ZwDlRenderMode, _ZwDlPixelFormat);
  VIWaitForRetrace();
  if ((_ZwDlRenderMode->viTVmode & 1) != 0) VIWaitForRetrace();  // a non-interlaced mode
  GXSetDispCopyGamma(GX_GM_1_0);
  // Set before the callbacks go in, since a retrace may run them as soon as they are installed.
  _ZwDlRetraceCount = _ZwDlRetraceMinCount;
  VISetPreRetraceCallback(&_zwDlVIPreRetraceCallback);
  VISetPostRetraceCallback(&_zwDlVIPostRetraceCallback);
  GXSetBreakPtCallback(&_zwDlBreakPtCallback);
  return 1;
}

// The camera's view: the inverse of its frame's world matrix followed by the
// view-offset matrix.
void SetViewMatrix(ZwCamera* camera) {
  ZwFrame* frame = ZwCameraGetFrame(camera);
  if (frame != nullptr) {
    ZwMatrixInvert(&_ZwDlInvCamLTM, ZwFrameGetLTM(frame));
  } else {
    _zwMatrixSetIdentity(&_ZwDlInvCamLTM);
  }
  const ZwV2d& o = camera->viewOffset;
  ZwMatrix offset;
  offset.right = {1.0f, 0.0f, 0.0f};
  offset.up = {0.0f, 1.0f, 0.0f};
  // Shears x and y by depth and leaves the plane at depth 1 fixed: with o.x = 0.5 a point at depth
  // 3 moves by -0.5 * 3 + 0.5 = -1 in x.
  offset.at = {-o.x, o.y, 1.0f};
  offset.pos = {o.x, -o.y, 0.0f};
  ZwMatrixTransform(&_ZwDlInvCamLTM, &offset, zwCOMBINEPOSTCONCAT);
}

// A camera texture's raster type has bit 0 or bit 2 set.
bool IsCameraTexture(const ZwRaster* raster) { return (raster->cType & (1 | 4)) != 0; }

// Viewport and scissor of the camera raster being drawn, as begin-update sets them.
void SetCameraView(const ZwRaster* raster) {
  if (IsCameraTexture(raster)) {
    GXSetViewport(raster->nOffsetX, raster->nOffsetY, static_cast<float>(raster->width),
                  static_cast<float>(raster->height), 0.0f, 1.0f);
    GXSetScissor(raster->nOffsetX, raster->nOffsetY, raster->width, raster->height);
    GXSetScissorBoxOffset(0, 0);
    return;
  }
  _zwDlCameraSetDisplayView(raster);
}

void SetProjection(const ZwCamera* camera) {
  float* p = _ZwDlProjection;
  p[1] = camera->recipViewWindow.x;
  p[3] = camera->recipViewWindow.y;
  p[2] = p[4] = 0.0f;
  // p[5] and p[6] map depth so that the near plane lands on -1 and the far plane on 0 after the
  // divide, as GX expects. With near 1 and far 101 both projections give p[5] = -0.01 and p[6] =
  // -1.01. The two planes must differ, or the division is by zero.
  const float depth = camera->farPlane - camera->nearPlane;
  if (camera->projectionType == zwPARALLEL) {
    p[0] = 1.0f;
    p[5] = -1.0f / depth;
  } else {
    p[0] = 0.0f;
    p[5] = -camera->nearPlane / depth;
  }
  p[6] = p[5] * camera->farPlane;
}

}  // namespace

// Does nothing while no mode is chosen. The memory block is left alone, so a changed mode must
// keep the frame buffer size that Open allocated and Close computes again.
void _zwDlRenderModeReinit() {
  if (_ZwDlRenderMode == nullptr) return;
  _zwDlRenderModeSelect(_ZwDlRenderMode, _ZwDlPixelFormat);
  _zwDlRenderModeInit(_ZwDlRenderMode, _ZwDlPixelFormat);
}

// Stands in the slots the device does not serve, so a call there answers 0 rather than jumping
// through null.
std::int32_t _zwDlNullStandard(void*, void*, std::int32_t) { return 0; }

std::int32_t _zwDlDeviceSystemStandards(ZwStandardFunc* table, std::int32_t count) {
  struct Entry {
    std::int32_t slot;
    ZwStandardFunc function;
  };
  static const Entry entries[] = {
      {zwSTANDARDCAMERABEGINUPDATE, &_zwDlCameraBeginUpdate},
      {zwSTANDARDRGBTOPIXEL, &_zwDlRGBToPixel},
      {zwSTANDARDPIXELTORGB, &_zwDlPixelToRGB},
      {zwSTANDARDRASTERCREATE, &_zwDlRasterCreate},
      {zwSTANDARDRASTERDESTROY, &_zwDlRasterDestroy},
      {zwSTANDARDIMAGEGETRASTER, &_zwDlImageGetFromRaster},
      {zwSTANDARDRASTERSETIMAGE, &_zwDlRasterSetFromImage},
      {zwSTANDARDTEXTURESETRASTER, &_zwDlTextureSetRaster},
      {zwSTANDARDIMAGEFINDRASTERFORMAT, &_zwDlImageFindRasterFormat},
      {zwSTANDARDCAMERAENDUPDATE, &_zwDlCameraEndUpdate},
      {zwSTANDARDSETRASTERCONTEXT, &_zwDlSetRasterContext},
      {zwSTANDARDRASTERSUBRASTER, &_zwDlRasterSubRaster},
      {zwSTANDARDRASTERCLEARRECT, &_zwDlRasterClearRect},
      {zwSTANDARDRASTERCLEAR, &_zwDlRasterClear},
      {zwSTANDARDRASTERLOCK, &_zwDlRasterLock},
      {zwSTANDARDRASTERUNLOCK, &_zwDlRasterUnlock},
      {zwSTANDARDRASTERRENDER, &_zwDlRasterRender},
      {zwSTANDARDRASTERRENDERSCALED, &_zwDlRasterRenderScaled},
      {zwSTANDARDRASTERRENDERFAST, &_zwDlRasterRenderFast},
      {zwSTANDARDRASTERSHOWRASTER, &_zwDlRasterShowRaster},
      {zwSTANDARDCAMERACLEAR, &_zwDlCameraClear},
      {zwSTANDARDRASTERLOCKPALETTE, &_zwDlRasterLockPalette},
      {zwSTANDARDRASTERUNLOCKPALETTE, &_zwDlRasterUnlockPalette},
      {zwSTANDARDRASTERGETMIPLEVELS, &_zwDlRasterGetNumMipLevels},
      {zwSTANDARDNATIVETEXTUREGETSIZE, &_zwDlNativeTextureGetSize},
      {zwSTANDARDNATIVETEXTUREREAD, &_zwDlNativeTextureRead},
      {zwSTANDARDNATIVETEXTUREWRITE, &_zwDlNativeTextureWrite},
  };
  // Every slot gets the failing stub first; the entries then replace theirs, and one at or past
  // count is skipped so that a shorter table is not overrun.
  for (std::int32_t i = 0; i < count; ++i) table[i] = &_zwDlNullStandard;
  for (const Entry& e : entries) {
    if (e.slot < count) table[e.slot] = e.function;
  }
  return 1;
}

std::int32_t _zwDlSystem(std::int32_t request, void* out, void* inOut, std::int32_t number) {
  switch (request) {
    case zwDEVICESYSTEMOPEN:
      return Open(inOut);
    case zwDEVICESYSTEMCLOSE:
      return Close();
    case zwDEVICESYSTEMSTART:
      return Start();
    case zwDEVICESYSTEMSTOP:
      _zwDlFrameStop();
      return 1;
    case zwDEVICESYSTEMREGISTER:
      // The caller gets a copy, so later changes to zwDlDriverDevice do not reach it.
      std::memcpy(out, &zwDlDriverDevice, sizeof zwDlDriverDevice);
      return 1;
    case zwDEVICESYSTEMGETNUMMODES:
      *static_cast<std::int32_t*>(out) = 1;
      return 1;
    case zwDEVICESYSTEMGETMODEINFO: {
      if (number >= 1) return 0;
      const std::int32_t entry = _ZwGameCubeVideoMode == zwDlVIDEOMODENTSC                                   ? 0
                                 : _ZwGameCubeVideoMode == zwDlVIDEOMODEPAL || _ZwGameCubeVideoMode == VI_EURGB60 ? 1
                                 : _ZwGameCubeVideoMode == zwDlVIDEOMODEMPAL                                  ? 2
                                 : _ZwGameCubeVideoMode == zwDlVIDEOMODEHOST ? zwDlHOSTVIDEOMODEENTRY
                                                                             : -1;
      if (entry >= 0) *static_cast<ZwVideoMode*>(out) = _ZwDlVideoModes[entry];
      return 1;
    }
    case zwDEVICESYSTEMUSEMODE:
      return number < 1 ? 1 : 0;
    case 8:
    case 9:
      return 1;
    case zwDEVICESYSTEMGETMODE:
      *static_cast<std::int32_t*>(out) = 0;
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      return _zwDlDeviceSystemStandards(static_cast<ZwStandardFunc*>(out), number);
    case zwDEVICESYSTEMFINALIZESTART:
      return _zwDlRenderStateOpen();
    case zwDEVICESYSTEMINITIATESTOP:
      return _zwDlRenderStateClose();
    case 19:
      *static_cast<std::uint32_t*>(out) = kLargestTexture;
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = kDeviceId;
      return 1;
    default:
      return 0;
  }
}

ZwDevice* _zwDeviceGetHandle() { return &zwDlDriverDevice; }

// The texture plugin is attached only after the raster plugin succeeded, because && stops at the
// first failure.
std::int32_t _zwDeviceRegisterPlugin() { return _zwDlRasterPluginAttach() != 0 && _zwDlTexturePluginAttach() != 0 ? 1 : 0; }

std::int32_t _zwDlCameraBeginUpdate(void*, void* c, std::int32_t) {
  auto* camera = static_cast<ZwCamera*>(c);
  // GX suspends the registered thread when the FIFO fills up, so it has to be the one that draws.
  GXSetCurrentGXThread();
  SetViewMatrix(camera);
  SetProjection(camera);
  GXSetProjectionv(_ZwDlProjection);
  const ZwRaster* raster = camera->frameBuffer;
  if (raster == nullptr) return 1;
  _ZwDlScissor[0] = raster->nOffsetX;
  _ZwDlScissor[1] = raster->nOffsetY;
  _ZwDlScissor[2] = raster->width;
  _ZwDlScissor[3] = raster->height;
  if (IsCameraTexture(raster)) {
    const ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
    // Only RGBA6 keeps alpha in the chip's frame buffer, at the cost of two bits a channel, so it
    // is used just for textures that need alpha.
    const std::int32_t format = ext != nullptr && ext->hasAlpha != 0 ? zwDlPIXELFMTRGBA6Z24 : zwDlPIXELFMTRGB8Z24;
    if (format != _ZwDlCurPixelFormat) {
      GXSetPixelFmt(static_cast<GXPixelFmt>(format), GX_ZC_LINEAR);
      _ZwDlCurPixelFormat = format;
    }
  } else if (_ZwDlPixelFormat != _ZwDlCurPixelFormat) {
    GXSetPixelFmt(static_cast<GXPixelFmt>(_ZwDlPixelFormat), GX_ZC_LINEAR);
    _ZwDlCurPixelFormat = _ZwDlPixelFormat;
  }
  SetCameraView(raster);
  return 1;
}

// Sends again what begin-update stored, after other drawing has replaced it on the chip. The view
// matrix needs no resend, as _zwDlTransformSetup reads it from _ZwDlInvCamLTM at each call.
void _zwDlCameraRestoreView() {
  const auto* camera = ZwEngineInstance != nullptr ? static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera)
                                                   : nullptr;
  if (camera == nullptr) return;
  GXSetProjectionv(_ZwDlProjection);
  if (camera->frameBuffer != nullptr && _ZwDlRenderMode != nullptr) SetCameraView(camera->frameBuffer);
}

void _zwDlCameraSetDisplayView(const ZwRaster* raster) {
  const std::int32_t x = raster->nOffsetX, y = raster->nOffsetY, w = raster->width, h = raster->height;
  const std::int32_t fbWidth = _ZwDlRenderMode->fbWidth;
  if (_ZwDlFSAA == 0) {
    SetViewport(x, y, w, h);
    GXSetScissor(x, y, w, h);
  } else {
    if (_ZwDlRenderMode->field_rendering != 0) SetViewport(x, y, w, h);
    else GXSetViewport(x, 2.0f * y, w, 2.0f * h, 0.0f, 1.0f);
    const std::int32_t band = _ZwDlHalfHeight + 2;
    if (2 * (y + h) <= band) GXSetScissor(x, 2 * y, fbWidth, 2 * h);
    else if (2 * y > band) GXSetScissor(0, 0, fbWidth, band);
    else GXSetScissor(x, 2 * y, fbWidth, band);
  }
  GXSetScissorBoxOffset(0, 0);
}

std::int32_t _zwDlCameraEndUpdate(void*, void*, std::int32_t) { return 1; }

std::int32_t _zwDlCameraClear(void* c, void* colour, std::int32_t flags) {
  const auto* camera = static_cast<const ZwCamera*>(c);
  const auto& rgba = *static_cast<const ZwRGBA*>(colour);
  if (_ZwDlCopyClear != 0) {
    // The display copy clears: an image clear only sets its colour.
    if ((flags & 1) != 0) GXSetCopyClear(GXColor{rgba.red, rgba.green, rgba.blue, rgba.alpha}, 0xFFFFFF);
    return 1;
  }
  const ZwRaster* raster = camera->frameBuffer;
  if (raster == nullptr) return 1;
  const std::int32_t scale = _ZwDlFSAA != 0 ? 2 : 1;
  const ZwRect rect = {raster->nOffsetX, raster->nOffsetY * scale, raster->width, raster->height * scale};
  _zwDlRasterCamera_ZClearRect(raster, &rect, &rgba, flags);
  return 1;
}

void _zwDlTransformSetup(const ZwMatrix* objectMatrix, std::int32_t loadNormalMatrix) {
  ZwMatrix m;
  if (objectMatrix != nullptr) ZwMatrixMultiply(&m, objectMatrix, &_ZwDlInvCamLTM);
  else m = _ZwDlInvCamLTM;
  // The engine looks along +z and GX along -z, so the x and z rows are negated; flipping two axes
  // is a half turn about y, which keeps the winding of triangles. A point 5 units ahead gets z =
  // -5. Translation goes into the fourth column.
  const float gx[3][4] = {
      {-m.right.x, -m.up.x, -m.at.x, -m.pos.x},
      {m.right.y, m.up.y, m.at.y, m.pos.y},
      {-m.right.z, -m.up.z, -m.at.z, -m.pos.z},
  };
  GXLoadPosMtxImm(gx, GX_PNMTX0);
  if (loadNormalMatrix != 0) GXLoadNrmMtxImm(gx, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
}

// Nonzero moves clearing into the copies: _zwDlCameraClear then clears no rectangle, and
// ZwGameCubeCameraTextureFlush passes the flag on to GXCopyTex.
void ZwGameCubeSetCopyClear(std::int32_t flag) { _ZwDlCopyClear = flag; }
std::int32_t ZwGameCubeGetCopyClear() { return _ZwDlCopyClear; }
void ZwGameCubeSetCopyClearColour(const ZwRGBA& colour) {
  // Takes effect with the next copy that clears; depth clears to 0xFFFFFF, the farthest 24-bit
  // value.
  GXSetCopyClear(GXColor{colour.red, colour.green, colour.blue, colour.alpha}, 0xFFFFFF);
}

void ZwGameCubeCameraTextureFlush(ZwRaster* raster, std::int32_t halve) {
  if (raster == nullptr || raster->parent == nullptr) return;
  const ZwRaster* parent = raster->parent;
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  if (ext == nullptr || ext->texels == nullptr) return;
  // Byte offset of the sub-raster in the parent's tiles, by the parent's depth.
  const std::uint32_t x = static_cast<std::uint32_t>(raster->nOffsetX),
                      y = static_cast<std::uint32_t>(raster->nOffsetY);
  // Textures are stored in tiles, 8 x 8 texels at 4 bits, 8 x 4 at 8 bits and 4 x 4 above, so the
  // width is rounded up to whole tiles. The offsets hold only for x and y on tile borders: at 16
  // bits, width 64 and x = y = 4 give 2 * (16 + 256) = 544, a row of 16 tiles and one more at 32
  // bytes each.
  const std::uint32_t w8 = (static_cast<std::uint32_t>(parent->width) + 7) / 8 * 8;
  const std::uint32_t w4 = (static_cast<std::uint32_t>(parent->width) + 3) / 4 * 4;
  std::uint32_t offset;
  switch (parent->depth) {
    case 4:
      offset = (8 * x + w8 * y) / 2;
      break;
    case 8:
      offset = 4 * x + w8 * y;
      break;
    case 16:
      offset = 2 * (4 * x + w4 * y);
      break;
    case 32:
      offset = 4 * (4 * x + w4 * y);
      break;
    default:
      _zwErrorRecord(1, _zwerror(0x8000000C));
      return;
  }
  // The display's antialiasing and line filter do not belong in the texels, so they are off for
  // this copy and set again below.
  GXSetCopyFilter(FALSE, nullptr, FALSE, nullptr);
  // With halve the source is twice the size and the copy averages it down: a 128 x 128 raster
  // reads 256 x 256 pixels.
  const std::uint16_t scale = halve != 0 ? 2 : 1;
  GXSetTexCopySrc(static_cast<std::uint16_t>(x * scale), static_cast<std::uint16_t>(y * scale),
                  static_cast<std::uint16_t>(raster->width * scale),
                  static_cast<std::uint16_t>(raster->height * scale));
  // The destination takes the parent's size, as its width sets the distance between tile rows.
  GXSetTexCopyDst(static_cast<std::uint16_t>(parent->width), static_cast<std::uint16_t>(parent->height),
                  static_cast<GXTexFmt>(ext->gxFormat), halve != 0 ? TRUE : FALSE);
  GXCopyTex(ext->texels + offset, static_cast<std::uint8_t>(_ZwDlCopyClear));
  GXPixModeSync();
  if (_ZwDlRenderMode != nullptr)
    GXSetCopyFilter(_ZwDlRenderMode->aa, _ZwDlRenderMode->sample_pattern, TRUE, _ZwDlRenderMode->vfilter);
  // The texture cache may still hold the old texels.
  GXInvalidateTexAll();
}

// Only fills a table and registers it; the chip is not touched before the open and start requests.
void ZwGameCubeRegisterDriver() {
  static const std::int32_t* const rasterExtOffset = &_ZwGameCubeRasterExtOffset;
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &_zwDeviceGetHandle;
  driver.deviceRegisterPlugin = &_zwDeviceRegisterPlugin;
  driver.im3DCreatePlatformTransformPipeline = &_zwIm3DCreatePlatformTransformPipeline;
  driver.im3DDestroyPlatformTransformPipeline = &_zwIm3DDestroyPlatformTransformPipeline;
  driver.im3DCreatePlatformRenderPipelines = &_zwIm3DCreatePlatformRenderPipelines;
  driver.im3DDestroyPlatformRenderPipelines = &_zwIm3DDestroyPlatformRenderPipelines;
  driver.createPlatformMaterialPipelines = &_zpCreatePlatformMaterialPipelines;
  driver.createPlatformAtomicPipelines = &_zpCreatePlatformAtomicPipelines;
  driver.createPlatformWorldSectorPipelines = &_zpCreatePlatformWorldSectorPipelines;
  driver.destroyPlatformWorldSectorPipelines = &_zpDestroyPlatformWorldSectorPipelines;
  driver.destroyPlatformAtomicPipelines = &_zpDestroyPlatformAtomicPipelines;
  driver.destroyPlatformMaterialPipelines = &_zpDestroyPlatformMaterialPipelines;
  driver.skinPipelinesCreate = &_zpSkinPipelinesCreate;
  driver.skinPipelinesDestroy = &_zpSkinPipelinesDestroy;
  driver.skinPipelinesAttach = &_zpSkinPipelinesAttach;
  driver.skinInitialize = &_zpSkinInitialize;
  driver.skinDeinitialize = &_zpSkinDeinitialize;
  driver.skinGeometryNativeSize = &_zpSkinGeometryNativeSize;
  driver.skinGeometryNativeWrite = &_zpSkinGeometryNativeWrite;
  driver.skinGeometryNativeRead = &_zpSkinGeometryNativeRead;
  driver.skinAtomicNativeSize = &_zpSkinAtomicNativeSize;
  driver.dmorphPipelinesCreate = &_zpDMorphPipelinesCreate;
  driver.dmorphPipelinesDestroy = &_zpDMorphPipelinesDestroy;
  driver.multiTexturePlatformPluginsAttach = &_zpMultiTexturePlatformPluginsAttach;
  driver.worldDeviceAttach = &_zxWorldDevicePluginAttach;
  driver.textureRasterFlush = &_zwDlTextureRasterFlush;
  // These are addresses, not values: _ZwDlRenderMode, for one, is null until Open and changes
  // again at Close, so readers have to follow the pointer each time.
  driver.rasterExtOffset = rasterExtOffset;
  driver.currentTexture = &_ZwDlTextureBound;
  driver.renderMode = &_ZwDlRenderMode;
  ZwRegisterDeviceDriver(&driver);
}
