#pragma once
// Colours and the pixels of the chip's formats, by the raster format's
// pixel-format nibble.
#include <cstdint>

struct ZwRGBA;
struct ZwImage;

using ZwDlConvertFn = std::uint32_t (*)(const ZwRGBA& colour);
using ZwDlUnconvertFn = ZwRGBA (*)(std::uint32_t pixel);

std::uint32_t _zwDlConv8888To555or3444(const ZwRGBA& colour);
std::uint32_t _zwDlConv8888To565(const ZwRGBA& colour);
std::uint32_t _zwDlConv8888To555(const ZwRGBA& colour);
std::uint32_t _zwDlConv8888ToDl8888(const ZwRGBA& colour);
std::uint32_t _zwDlConv8888ToDl888(const ZwRGBA& colour);
ZwRGBA _zwDlConv1555To8888(std::uint32_t pixel);
ZwRGBA _zwDlConv4444To8888(std::uint32_t pixel);
ZwRGBA _zwDlConv565To8888(std::uint32_t pixel);
ZwRGBA _zwDlConv555To8888(std::uint32_t pixel);
ZwRGBA _zwDlConvDl8888To8888(std::uint32_t pixel);
ZwRGBA _zwDlConvDl888To8888(std::uint32_t pixel);

// By the format's low nibble; for a refused format the error is set and the
// answer is null.
ZwDlConvertFn _zwDlSelectConvertFn(std::int32_t format);
ZwDlUnconvertFn _zwDlSelectUnconvertFn(std::int32_t format);

// Standard functions 2 (out pixel, colour, format) and 3 (out colour, pixel, format); 1 / 0.
std::int32_t _zwDlRGBToPixel(void* pixel, void* colour, std::int32_t format);
std::int32_t _zwDlPixelToRGB(void* colour, void* pixel, std::int32_t format);

// Standard functions 6 (image, raster): level 0 into an image of 4, 8 or 32
// bits; 7 (raster, image): an image into level 0 (and the palette); 9
// (raster, image, flags): type, size and format byte of a raster for the
// image. A conversion the formats do not allow sets the error and writes
// nothing; 6 and 7 answer 0 only when the raster cannot be locked.
std::int32_t _zwDlImageGetFromRaster(void* image, void* raster, std::int32_t number);
std::int32_t _zwDlRasterSetFromImage(void* raster, void* image, std::int32_t number);
std::int32_t _zwDlImageFindRasterFormat(void* raster, void* image, std::int32_t flags);
// The raster format flags an image asks for: 4444 (0x300) for any alpha from
// 16 to 254, else 1555 (0x100) for any alpha below 16, else 565 (0x200);
// plus the palette flag of a 4-bit (0x4000) or 8-bit (0x2000) image.
std::int32_t _zwDlImageFindFormat(const ZwImage* image);
