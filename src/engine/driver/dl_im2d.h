#pragma once
// Immediate-mode 2-D drawing, raster drawing and clears. Primitives and
// raster drawing are checked and accepted but draw nothing yet; clears fill
// the embedded frame buffer or the texels of processor-side rasters.
#include <cstdint>

struct ZwIm2DVertex;
struct ZwRaster;
struct ZwRect;
struct ZwRGBA;

extern ZwRaster* _ZwDlRasterTarget;  // what raster drawing and clears act on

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
