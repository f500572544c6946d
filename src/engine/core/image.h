#pragma once
// Images: plain in-memory pictures (size, depth, pixels, optional palette)
// from which rasters are filled, and the gamma and inverse-gamma tables the
// engine rebuilds from the device's gamma at every start.
#include <cstdint>

#include "engine/core/engine.h"

struct ZwFreeList;
struct ZwPluginRegistry;

struct ZwRGBA {
  std::uint8_t red;
  std::uint8_t green;
  std::uint8_t blue;
  std::uint8_t alpha;
};

enum : std::int32_t {
  zwIMAGEALLOCATED = 0x01,       // the image owns its pixel memory
  zwIMAGEGAMMACORRECTED = 0x02,  // the pixels are gamma corrected
};

// Plug-in data follows the record.
struct ZwImage {
  std::int32_t flags;
  std::int32_t width;
  std::int32_t height;
  std::int32_t depth;   // bits per pixel
  std::int32_t stride;  // bytes per row
  std::uint8_t* cpPixels;
  ZwRGBA* palette;
};

// Format-list entry: 48 bytes of format data, then the next entry.
struct ZwImageFormat {
  std::uint8_t data[48];
  ZwImageFormat* next;
};

// Image module data in the engine instance.
struct ZwImageGlobals {
  ZwFreeList* imageFreeList;
  char* searchPath;
  std::int32_t searchPathSize;
  std::uint8_t gammaTable[256];
  std::uint8_t invGammaTable[256];
  float gammaVal;
  std::uint8_t* scratchMem;
  std::int32_t scratchMemSize;
  ZwFreeList* imageFormatFreeList;
  ZwImageFormat* imageFormats;
};

enum : std::uint32_t {
  zwMEMHINT_IMAGEFREELIST = 0x40018,
  zwMEMHINT_IMAGE = 0x10018,
  zwMEMHINT_IMAGEFORMATFREELIST = 0x40406,
  zwMEMHINT_IMAGEPATH = 0x1040406,
  zwMEMHINT_IMAGESCRATCH = 0x1040018,
};

extern ZwPluginRegistry imageTKList;

ZwImage* ZwImageCreate(std::int32_t width, std::int32_t height, std::int32_t depth);
std::int32_t ZwImageDestroy(ZwImage* image);
ZwImage* ZwImageAllocatePixels(ZwImage* image);
ZwImage* ZwImageFreePixels(ZwImage* image);
const char* ZwImageGetPath();
// Rebuilds both tables for `gamma` (the engine start passes the device's); 1.
std::int32_t ZwImageSetGamma(float gamma);
float ZwImageGetGamma();
ZwRGBA* ZwRGBASetFromPixel(ZwRGBA* colour, std::uint32_t pixel, std::int32_t format);

std::int32_t ZwImageRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZwImageGetPluginOffset(std::uint32_t pluginID);

// The tables of the open image module (null while it is closed).
const std::uint8_t* _zwImageGetGammaTable();
const std::uint8_t* _zwImageGetInvGammaTable();
ZwImageGlobals* _zwImageGetGlobals();
