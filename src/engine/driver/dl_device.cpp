#include "engine/driver/dl_device.h"

#include <cstring>

#include "console/gx.h"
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
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

std::uint32_t _ZwDlFifoSize = 0x40000;
std::uint8_t* _ZwDlDefaultFifo = nullptr;
std::uint8_t* _ZwGCXFB1 = nullptr;
std::uint8_t* _ZwGCXFB2 = nullptr;
std::uint8_t* _ZwGCXFBCopy = nullptr;
std::uint8_t* _ZwGCXFBDisp = nullptr;
GXRenderModeObj* _ZwDlRenderMode = nullptr;
GXRenderModeObj _ZwGameCubeRenderModeObj = {};
std::int32_t _ZwGameCubeVideoMode = zwDlVIDEOMODENTSC;
std::int32_t _ZwDlPixelFormat = zwDlPIXELFMTRGB8Z24;
std::int32_t _ZwDlCurPixelFormat = zwDlPIXELFMTRGB8Z24;
std::int32_t _ZwDlCopyClear = 0;
ZwMatrix _ZwDlInvCamLTM;
float _ZwDlProjection[7] = {};
std::int32_t _ZwDlScissor[4] = {};
ZwVideoMode _ZwDlVideoModes[zwDlNUMVIDEOMODES] = {
    {640, 480, 32, zwVIDEOMODEEXCLUSIVE, 0, zwDlVIDEOMODEFORMAT},
    {854, 480, 32, zwVIDEOMODEEXCLUSIVE, 0, zwDlVIDEOMODEFORMAT},
    {640, 528, 32, zwVIDEOMODEEXCLUSIVE, 0, zwDlVIDEOMODEFORMAT},
    {736, 528, 32, zwVIDEOMODEEXCLUSIVE, 0, zwDlVIDEOMODEFORMAT},
    {982, 528, 32, zwVIDEOMODEEXCLUSIVE, 0, zwDlVIDEOMODEFORMAT},
};
std::int32_t _ZwDlCurrentVideoMode = 0;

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
  const std::uint8_t filter[7] = {0, 0, 21, 22, 21, 0, 0};
  std::memcpy(mode.vfilter, filter, sizeof filter);
  return mode;
}

GXRenderModeObj ntsc480IntDf = TvMode(VI_NTSC, VI_INTERLACE, 480);
GXRenderModeObj ntsc480Prog = TvMode(VI_NTSC, VI_PROGRESSIVE, 480);
GXRenderModeObj pal528IntDf = TvMode(VI_PAL, VI_INTERLACE, 528);
GXRenderModeObj mpal480IntDf = TvMode(VI_MPAL, VI_INTERLACE, 480);
GXRenderModeObj mpal480Prog = TvMode(VI_MPAL, VI_PROGRESSIVE, 480);

std::size_t FrameBufferBytes(const GXRenderModeObj& mode) {
  return static_cast<std::size_t>((mode.fbWidth + 15) / 16 * 16) * mode.xfbHeight * 2;
}

std::size_t BlockBytes() { return _ZwDlFifoSize + 2 * FrameBufferBytes(*_ZwDlRenderMode); }

void _zwDlRenderModeSelect(GXRenderModeObj* renderMode, std::int32_t pixelFormat) {
  if (renderMode != nullptr) {
    _ZwGameCubeRenderModeObj = *renderMode;
    _ZwDlRenderMode = &_ZwGameCubeRenderModeObj;
    _ZwGameCubeVideoMode = zwDlVIDEOMODEHOST;
    const std::int32_t format = renderMode->aa != 0 ? zwDlPIXELFMTRGB565Z16 : pixelFormat;
    _ZwDlPixelFormat = format;
    _ZwDlCurPixelFormat = format;
    if (pixelFormat < zwDlPIXELFMTRGB8Z24 || pixelFormat > zwDlPIXELFMTRGB565Z16) {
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
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "Invalid TV format"));
      break;
  }
}

void _zwDlRenderModeInit(const GXRenderModeObj* renderMode, std::int32_t pixelFormat) {
  VIConfigure(renderMode);
  VISetBlack(TRUE);
  VIFlush();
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
  if (!_zwDlEFBOpen(_ZwDlRenderMode->fbWidth, _ZwDlRenderMode->efbHeight)) {
    ZwEngineInstance->memoryFunctions.zwfreealigned(block, BlockBytes(), kBlockAlignment);
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM));
    return 0;
  }
  _ZwDlDefaultFifo = block;
  _ZwGCXFB1 = block + _ZwDlFifoSize;
  _ZwGCXFB2 = _ZwGCXFB1 + FrameBufferBytes(*_ZwDlRenderMode);
  _ZwGCXFBDisp = _ZwGCXFB1;
  _ZwGCXFBCopy = _ZwGCXFB2;
  return 1;
}

std::int32_t Close() {
  if (_ZwDlDefaultFifo != nullptr) {
    console::vi::ReleaseFramePixels(_ZwGCXFB1);
    console::vi::ReleaseFramePixels(_ZwGCXFB2);
    ZwEngineInstance->memoryFunctions.zwfreealigned(_ZwDlDefaultFifo, BlockBytes(), kBlockAlignment);
  }
  _zwDlEFBClose();
  _ZwDlDefaultFifo = nullptr;
  _ZwGCXFB1 = _ZwGCXFB2 = _ZwGCXFBCopy = _ZwGCXFBDisp = nullptr;
  return 1;
}

std::int32_t Start() {
  if (_ZwDlRenderMode == nullptr) return 0;
  _zwDlRenderModeInit(_ZwDlRenderMode, _ZwDlPixelFormat);
  VIWaitForRetrace();
  if ((_ZwDlRenderMode->viTVmode & 1) != 0) VIWaitForRetrace();  // a non-interlaced mode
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
  offset.at = {-o.x, o.y, 1.0f};
  offset.pos = {o.x, -o.y, 0.0f};
  ZwMatrixTransform(&_ZwDlInvCamLTM, &offset, zwCOMBINEPOSTCONCAT);
}

void SetProjection(const ZwCamera* camera) {
  float* p = _ZwDlProjection;
  p[1] = camera->recipViewWindow.x;
  p[3] = camera->recipViewWindow.y;
  p[2] = p[4] = 0.0f;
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
      {zwSTANDARDTEXTURESETRASTER, &_zwDlTextureSetRaster},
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
  };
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
      return 1;  // every display copy is complete when show raster returns
    case zwDEVICESYSTEMREGISTER:
      std::memcpy(out, &zwDlDriverDevice, sizeof zwDlDriverDevice);
      return 1;
    case zwDEVICESYSTEMGETNUMMODES:
      *static_cast<std::int32_t*>(out) = zwDlNUMVIDEOMODES;
      return 1;
    case zwDEVICESYSTEMGETMODEINFO:
      if (number < 0 || number >= zwDlNUMVIDEOMODES) return 0;
      *static_cast<ZwVideoMode*>(out) = _ZwDlVideoModes[number];
      return 1;
    case zwDEVICESYSTEMUSEMODE:
      if (number < 0 || number >= zwDlNUMVIDEOMODES) return 0;
      _ZwDlCurrentVideoMode = number;
      return 1;
    case 8:
    case 9:
      return 1;
    case zwDEVICESYSTEMGETMODE:
      *static_cast<std::int32_t*>(out) = _ZwDlCurrentVideoMode;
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

std::int32_t _zwDeviceRegisterPlugin() { return _zwDlRasterPluginAttach(); }

std::int32_t _zwDlCameraBeginUpdate(void*, void* c, std::int32_t) {
  auto* camera = static_cast<ZwCamera*>(c);
  SetViewMatrix(camera);
  SetProjection(camera);
  if (const ZwRaster* raster = camera->frameBuffer) {
    _ZwDlScissor[0] = raster->nOffsetX;
    _ZwDlScissor[1] = raster->nOffsetY;
    _ZwDlScissor[2] = raster->width;
    _ZwDlScissor[3] = raster->height;
  }
  if (_ZwDlPixelFormat != _ZwDlCurPixelFormat) _ZwDlCurPixelFormat = _ZwDlPixelFormat;
  return 1;
}

std::int32_t _zwDlCameraEndUpdate(void*, void*, std::int32_t) { return 1; }

std::int32_t _zwDlCameraClear(void* c, void* colour, std::int32_t flags) {
  const auto* camera = static_cast<const ZwCamera*>(c);
  const auto& rgba = *static_cast<const ZwRGBA*>(colour);
  if (_ZwDlCopyClear != 0) {
    // The display copy clears: an image clear only sets its colour.
    if ((flags & 1) != 0) _ZwDlCopyClearColour = rgba;
    return 1;
  }
  const ZwRaster* raster = camera->frameBuffer;
  if (raster == nullptr) return 1;
  const ZwRect rect = {raster->nOffsetX, raster->nOffsetY, raster->width, raster->height};
  _zwDlRasterCamera_ZClearRect(raster, &rect, &rgba, flags);
  return 1;
}

void ZwGameCubeSetCopyClear(std::int32_t flag) { _ZwDlCopyClear = flag; }
std::int32_t ZwGameCubeGetCopyClear() { return _ZwDlCopyClear; }

void ZwGameCubeRegisterDriver() {
  static const std::int32_t* const rasterExtOffset = &_ZwGameCubeRasterExtOffset;
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &_zwDeviceGetHandle;
  driver.deviceRegisterPlugin = &_zwDeviceRegisterPlugin;
  driver.textureRasterFlush = &_zwDlTextureRasterFlush;
  driver.rasterExtOffset = rasterExtOffset;
  driver.currentTexture = &_ZwDlTextureBound;
  driver.renderMode = &_ZwDlRenderMode;
  ZwRegisterDeviceDriver(&driver);
}
