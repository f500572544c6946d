#pragma once
// Rasters: the engine's handles for device surfaces. The engine keeps their
// geometry and flags; the graphics driver owns the pixels and does the work
// through the standard device functions.
#include <cstdint>

#include "engine/core/engine.h"

struct ZwImage;
struct ZwPluginRegistry;

// Plug-in data follows the record, the driver's raster extension among it.
struct ZwRaster {
  ZwRaster* parent;  // the raster whose pixels this one shows; itself at creation
  std::uint8_t* cpPixels;
  std::uint8_t* palette;
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;
  std::int32_t stride;
  std::int16_t nOffsetX;
  std::int16_t nOffsetY;
  std::uint8_t cType;
  std::uint8_t cFlags;
  std::uint8_t privateFlags;
  std::uint8_t cFormat;
  std::uint8_t* originalPixels;
  std::int32_t originalWidth;
  std::int32_t originalHeight;
  std::int32_t originalStride;
};

struct ZwRect {
  std::int32_t x;
  std::int32_t y;
  std::int32_t w;
  std::int32_t h;
};

enum : std::uint8_t {
  zwRASTERDONTALLOCATE = 0x80,     // cFlags: no pixels of its own
  zwRASTERGAMMACORRECTED = 0x01,   // privateFlags
  zwRASTERPIXELLOCKED = 0x08,      // privateFlags: palette-lock state bits
  zwRASTERPALETTELOCKED = 0x10,
  zwRASTERFORMATMIPMAP = 0x80,     // cFormat: the raster has mip levels
};

// Raster module data in the engine instance.
struct ZwRasterGlobals {
  ZwRaster* placeholder;  // designates placeholderRaster
  std::int32_t reserved;
  ZwRaster placeholderRaster;
};

extern ZwPluginRegistry rasterTKList;

ZwRaster* ZwRasterCreate(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t flags);
std::int32_t ZwRasterDestroy(ZwRaster* raster);
std::uint8_t* ZwRasterLock(ZwRaster* raster, std::uint8_t level, std::int32_t lockMode);
ZwRaster* ZwRasterUnlock(ZwRaster* raster);
std::uint8_t* ZwRasterLockPalette(ZwRaster* raster, std::int32_t lockMode);
ZwRaster* ZwRasterUnlockPalette(ZwRaster* raster);
std::int32_t ZwRasterGetNumLevels(ZwRaster* raster);
ZwRaster* ZwRasterSubRaster(ZwRaster* raster, ZwRaster* inRaster, const ZwRect* rect);
ZwRaster* ZwRasterShowRaster(ZwRaster* raster, void* device, std::int32_t flags);
ZwRaster* ZwRasterSetFromImage(ZwRaster* raster, ZwImage* image);

std::int32_t ZwRasterRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZwRasterGetPluginOffset(std::uint32_t pluginID);

// The module data of the open raster module, or null.
ZwRasterGlobals* _zwRasterGetGlobals();
