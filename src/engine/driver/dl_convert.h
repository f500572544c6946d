#pragma once
// Colours and the pixels of the chip's formats, by the raster format's
// pixel-format nibble.
#include <cstdint>

struct ZwRGBA;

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
