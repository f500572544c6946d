#pragma once
// The display device of the rendering engine: the device record and its
// system handler, the video modes, the render mode, the command FIFO and
// the two external frame buffers carved from one block, the table of
// standard functions, and the per-camera set-up.
//
// The program registers the device with the engine core before the engine
// is initialised (ZwGameCubeRegisterDriver), then opens the engine with a
// ZwEngineOpenParams whose display id points at a ZwDlDeviceOpenRecord.
#include <cstdint>

#include "engine/core/device.h"
#include "engine/core/matrix.h"

struct ZwRGBA;

struct GXRenderModeObj;
struct GXFifoObj;
struct ZwRaster;

// Read once at open; a null display id means the console's defaults.
struct ZwDlDeviceOpenRecord {
  GXRenderModeObj* renderMode;  // may be null: the TV format's mode
  std::int32_t pixelFormat;     // 0 RGB8 / Z24, 1 RGBA6 / Z24, 2 RGB565 / Z16
  std::uint32_t fifoSize;       // bytes of the graphics command FIFO
};

// Pixel formats of the embedded frame buffer.
enum : std::int32_t { zwDlPIXELFMTRGB8Z24 = 0, zwDlPIXELFMTRGBA6Z24 = 1, zwDlPIXELFMTRGB565Z16 = 2 };

// Which render mode is in force: the TV format's, or one the host handed in.
enum : std::int32_t { zwDlVIDEOMODENTSC = 0, zwDlVIDEOMODEPAL = 1, zwDlVIDEOMODEMPAL = 2, zwDlVIDEOMODEHOST = 42 };

// The mode descriptions: one per TV format's render mode (NTSC, PAL, MPAL),
// then the one filled from the render mode handed in at open. The device
// offers one mode: the description of the render mode in force.
inline constexpr std::int32_t zwDlNUMVIDEOMODES = 4;
inline constexpr std::int32_t zwDlHOSTVIDEOMODEENTRY = 3;

extern std::uint32_t _ZwDlFifoSize;
extern std::uint8_t* _ZwDlDefaultFifo;  // the FIFO, then both external frame buffers
extern GXFifoObj* _ZwDlDefaultFifoObj;  // the FIFO object of the first start
extern std::uint8_t* _ZwGCXFB1;
extern std::uint8_t* _ZwGCXFB2;
extern std::uint8_t* _ZwGCXFBCopy;  // the buffer the next display copy writes
extern std::uint8_t* _ZwGCXFBDisp;  // the buffer on screen
extern GXRenderModeObj* _ZwDlRenderMode;
extern GXRenderModeObj _ZwGameCubeRenderModeObj;
extern std::int32_t _ZwGameCubeVideoMode;
extern std::int32_t _ZwDlPixelFormat;
extern std::int32_t _ZwDlCurPixelFormat;
extern std::int32_t _ZwDlCopyClear;
extern ZwMatrix _ZwDlInvCamLTM;
extern float _ZwDlProjection[7];    // the projection vector of the camera being drawn
extern std::int32_t _ZwDlScissor[4];  // x, y, width, height of the camera being drawn
extern ZwVideoMode _ZwDlVideoModes[zwDlNUMVIDEOMODES];
extern ZwDevice zwDlDriverDevice;

// The device system handler; 1 handled, 0 refused or unknown.
std::int32_t _zwDlSystem(std::int32_t request, void* out, void* inOut, std::int32_t number);
// Fills `count` standard-function slots; 1.
std::int32_t _zwDlDeviceSystemStandards(ZwStandardFunc* table, std::int32_t count);
std::int32_t _zwDlNullStandard(void* out, void* inOut, std::int32_t number);

ZwDevice* _zwDeviceGetHandle();
// Registers the driver's extensions with the engine (ZwEngineInit calls it); 1.
std::int32_t _zwDeviceRegisterPlugin();

// Camera standard functions (the first argument of begin and end is unused).
std::int32_t _zwDlCameraBeginUpdate(void* out, void* camera, std::int32_t number);
std::int32_t _zwDlCameraEndUpdate(void* out, void* camera, std::int32_t number);
// colour: a ZwRGBA; flags bit 0 the image, bit 1 Z.
std::int32_t _zwDlCameraClear(void* camera, void* colour, std::int32_t flags);

// Viewport and scissor of a display camera raster (the anti-aliased mode's
// top band included); used by camera begin-update and 2-D tear-down.
void _zwDlCameraSetDisplayView(const ZwRaster* raster);

// Gives the chip back the projection, viewport and scissor of the camera in
// its update (none: nothing), after a draw that set its own screen space.
void _zwDlCameraRestoreView();

// Loads the chip's position matrix (and the normal matrix when asked) from
// the object matrix times the camera's view, or the view alone for null.
void _zwDlTransformSetup(const ZwMatrix* objectMatrix, std::int32_t loadNormalMatrix);

// Selects and initialises the render mode in force again (hang recovery).
void _zwDlRenderModeReinit();

void ZwGameCubeSetCopyClear(std::int32_t flag);
std::int32_t ZwGameCubeGetCopyClear();
// The colour (and far depth) a copy with the copy-clear flag leaves behind.
void ZwGameCubeSetCopyClearColour(const ZwRGBA& colour);
// Copies the EFB rectangle of a camera-texture sub-raster into its parent's
// texels in the parent's format, from the doubled rectangle box-filtered by
// two when `halve` is non-zero; clears with the copy-clear flag. A parent
// depth other than 4, 8, 16 or 32 records engine error 0x8000000C and
// copies nothing.
void ZwGameCubeCameraTextureFlush(ZwRaster* raster, std::int32_t halve);

// Installs this device as the engine core's driver. Call before ZwEngineInit.
void ZwGameCubeRegisterDriver();
