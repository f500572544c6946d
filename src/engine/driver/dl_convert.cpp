#include "engine/driver/dl_convert.h"

#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/driver/dl_raster.h"

namespace {

std::uint8_t B(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// The pixel-format nibble of a format byte or of format flags (byte << 8).
std::int32_t PixelFormat(std::int32_t format) { return (format > 0xFF ? format >> 8 : format) & 0xF; }

}  // namespace

std::uint32_t _zwDlConv8888To555or3444(const ZwRGBA& c) {
  if (c.alpha == 255) return 0x8000u | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
  return (c.alpha >> 5) << 12 | (c.red >> 4) << 8 | (c.green >> 4) << 4 | c.blue >> 4;
}

std::uint32_t _zwDlConv8888To565(const ZwRGBA& c) { return (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3; }

std::uint32_t _zwDlConv8888To555(const ZwRGBA& c) {
  return 0x8000u | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
}

std::uint32_t _zwDlConv8888ToDl8888(const ZwRGBA& c) {
  return std::uint32_t{c.alpha} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

std::uint32_t _zwDlConv8888ToDl888(const ZwRGBA& c) {
  return 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

ZwRGBA _zwDlConv1555To8888(std::uint32_t p) {
  if ((p & 0x8000) != 0) return {B((p >> 7) & 0xF8), B((p >> 2) & 0xF8), B(p << 3), 255};
  return {B((p >> 4) & 0xF0), B(p & 0xF0), B(p << 4), 0};
}

ZwRGBA _zwDlConv4444To8888(std::uint32_t p) {
  ZwRGBA c = _zwDlConv1555To8888(p);
  if ((p & 0x8000) == 0) c.alpha = B((p >> 7) & 0xE0);
  return c;
}

ZwRGBA _zwDlConv565To8888(std::uint32_t p) { return {B((p >> 8) & 0xF8), B((p >> 3) & 0xFC), B(p << 3), 255}; }

ZwRGBA _zwDlConv555To8888(std::uint32_t p) { return {B((p >> 7) & 0xF8), B((p >> 2) & 0xF8), B(p << 3), 255}; }

ZwRGBA _zwDlConvDl8888To8888(std::uint32_t p) { return {B(p >> 16), B(p >> 8), B(p), B(p >> 24)}; }

ZwRGBA _zwDlConvDl888To8888(std::uint32_t p) { return {B(p >> 16), B(p >> 8), B(p), 255}; }

ZwDlConvertFn _zwDlSelectConvertFn(std::int32_t format) {
  switch (PixelFormat(format)) {
    case 0x1:
    case 0x3: return &_zwDlConv8888To555or3444;
    case 0x0:
    case 0x2: return &_zwDlConv8888To565;
    case 0xA: return &_zwDlConv8888To555;
    case 0x5: return &_zwDlConv8888ToDl8888;
    case 0x6: return &_zwDlConv8888ToDl888;
    case 0x4:
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "zwRASTERFORMATLUM8 not yet supported"));
      return nullptr;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return nullptr;
  }
}

ZwDlUnconvertFn _zwDlSelectUnconvertFn(std::int32_t format) {
  switch (PixelFormat(format)) {
    case 0x1: return &_zwDlConv1555To8888;
    case 0x3: return &_zwDlConv4444To8888;
    case 0x0:
    case 0x2: return &_zwDlConv565To8888;
    case 0xA: return &_zwDlConv555To8888;
    case 0x5: return &_zwDlConvDl8888To8888;
    case 0x6: return &_zwDlConvDl888To8888;
    case 0x4:
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "zwRASTERFORMATLUM8 not yet supported"));
      return nullptr;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return nullptr;
  }
}

std::int32_t _zwDlRGBToPixel(void* pixel, void* colour, std::int32_t format) {
  if (ZwDlConvertFn convert = _zwDlSelectConvertFn(format)) {
    *static_cast<std::uint32_t*>(pixel) = convert(*static_cast<const ZwRGBA*>(colour));
  }
  return 1;
}

std::int32_t _zwDlPixelToRGB(void* colour, void* pixel, std::int32_t format) {
  if (ZwDlUnconvertFn unconvert = _zwDlSelectUnconvertFn(format)) {
    *static_cast<ZwRGBA*>(colour) = unconvert(*static_cast<const std::uint32_t*>(pixel));
  }
  return 1;
}
