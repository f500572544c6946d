#pragma once
// Immediate-mode 2-D drawing, raster drawing and clears: 2-D primitives go
// vertex by vertex into the graphics FIFO between the engine's screen-space
// set-up and the tear-down here; raster drawing and camera clears draw one
// quad; clears of processor-side rasters fill their texels.
#include <cstdint>

// The engine's 2-D vertex: screen-space position, colour, texture coordinates.
struct ZwIm2DVertex {
  float x, y, z;
  std::uint8_t red, green, blue, alpha;
  float u, v;
};

struct ZwRaster;
struct ZwRect;
struct ZwRGBA;

extern ZwRaster* _ZwDlRasterTarget;  // what raster drawing and clears act on
// Engine primitive type (0-6) -> GX primitive.
extern const std::uint32_t _zwDlPrimConvTbl[7];

std::int32_t _zwDlIm2DRenderLine(ZwIm2DVertex* vertices, std::int32_t count, std::int32_t index1,
                                 std::int32_t index2);
std::int32_t _zwDlIm2DRenderTriangle(ZwIm2DVertex* vertices, std::int32_t count, std::int32_t index1,
                                     std::int32_t index2, std::int32_t index3);
// Types 1 to 5 (line list, polyline, triangle list, strip, fan); others set
// error 0x25 and draw nothing. 1.
std::int32_t _zwDlIm2DRenderPrimitive(std::int32_t type, ZwIm2DVertex* vertices, std::int32_t count);
std::int32_t _zwDlIm2DRenderIndexedPrimitive(std::int32_t type, ZwIm2DVertex* vertices, std::int32_t vertexCount,
                                             std::uint16_t* indices, std::int32_t indexCount);
void _zw2DRenderPrimativeTerm();

// Standard functions 11 (out, raster), 14 (out, unused, fill), 13 (out,
// rectangle, fill) and 17 to 19 (source, rectangle). Fill: a pixel in the
// target's format.
std::int32_t _zwDlSetRasterContext(void* out, void* raster, std::int32_t number);
std::int32_t _zwDlRasterClear(void* out, void* inOut, std::int32_t fill);
std::int32_t _zwDlRasterClearRect(void* out, void* rectangle, std::int32_t fill);
std::int32_t _zwDlRasterRender(void* source, void* rectangle, std::int32_t number);
std::int32_t _zwDlRasterRenderFast(void* source, void* rectangle, std::int32_t number);
std::int32_t _zwDlRasterRenderScaled(void* source, void* rectangle, std::int32_t number);
std::int32_t _zwDlRasterRenderGeneric(ZwRaster* source, const ZwRect* rectangle, std::int32_t scaled,
                                      std::int32_t blended);

// Clears a rectangle of the frame buffer: flags bit 0 the image (with the
// depth when bit 1 is set too), bit 1 alone the depth.
void _zwDlRasterCamera_ZClearRect(const ZwRaster* raster, const ZwRect* rectangle, const ZwRGBA* colour,
                                  std::int32_t flags);
