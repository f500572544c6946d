#include "engine/driver/dl_frame.h"

#include <cstring>

#include "console/gx.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/driver/dl_device.h"

ZwDlEmbeddedFrameBuffer _ZwDlEFB = {nullptr, nullptr, 0, 0};
ZwRGBA _ZwDlCopyClearColour = {0, 0, 0, 0};
std::int32_t _ZwDlFirstFrame = 1;
std::uint16_t _ZwDlTokenCurrent = 1;
std::uint16_t _ZwDlTokenLastSeen = 0;

namespace {

constexpr std::size_t kEFBAlignment = 32;
constexpr std::uint16_t kTokenLimit = 0xE000;  // tokens run from 0 to 0xDFFF

std::size_t EFBBytes(std::int32_t width, std::int32_t height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * (4 + sizeof(std::uint32_t));
}

std::uint8_t Expand(std::uint8_t value, int bits) {
  const int v = value >> (8 - bits);
  return static_cast<std::uint8_t>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

}  // namespace

std::int32_t _zwDlEFBOpen(std::int32_t width, std::int32_t height) {
  _zwDlEFBClose();
  if (width <= 0 || height <= 0) return 0;
  auto* block = static_cast<std::uint8_t*>(
      ZwEngineInstance->memoryFunctions.zwmallocaligned(EFBBytes(width, height), kEFBAlignment));
  if (block == nullptr) return 0;
  _ZwDlEFB.width = width;
  _ZwDlEFB.height = height;
  _ZwDlEFB.colour = block;
  _ZwDlEFB.depth = reinterpret_cast<std::uint32_t*>(block + static_cast<std::size_t>(width) * height * 4);
  _zwDlEFBClearRect(0, 0, width, height, ZwRGBA{0, 0, 0, 0}, 3);
  return 1;
}

void _zwDlEFBClose() {
  if (_ZwDlEFB.colour != nullptr) {
    ZwEngineInstance->memoryFunctions.zwfreealigned(_ZwDlEFB.colour, EFBBytes(_ZwDlEFB.width, _ZwDlEFB.height),
                                                    kEFBAlignment);
  }
  _ZwDlEFB = {nullptr, nullptr, 0, 0};
}

ZwRGBA _zwDlEFBQuantize(const ZwRGBA& c, std::int32_t pixelFormat) {
  switch (pixelFormat) {
    case zwDlPIXELFMTRGBA6Z24:
      return {Expand(c.red, 6), Expand(c.green, 6), Expand(c.blue, 6), Expand(c.alpha, 6)};
    case zwDlPIXELFMTRGB565Z16:
      return {Expand(c.red, 5), Expand(c.green, 6), Expand(c.blue, 5), 0xFF};
    default:  // RGB8: no alpha is kept
      return {c.red, c.green, c.blue, 0xFF};
  }
}

void _zwDlEFBClearRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
                       const ZwRGBA& colour, std::int32_t flags) {
  if (_ZwDlEFB.colour == nullptr || (flags & 3) == 0) return;
  const std::int32_t x0 = x < 0 ? 0 : x;
  const std::int32_t y0 = y < 0 ? 0 : y;
  const std::int64_t x1 = std::int64_t{x} + width > _ZwDlEFB.width ? _ZwDlEFB.width : std::int64_t{x} + width;
  const std::int64_t y1 = std::int64_t{y} + height > _ZwDlEFB.height ? _ZwDlEFB.height : std::int64_t{y} + height;
  const ZwRGBA q = _zwDlEFBQuantize(colour, _ZwDlPixelFormat);
  const std::uint8_t bytes[4] = {q.red, q.green, q.blue, q.alpha};
  for (std::int64_t row = y0; row < y1; ++row) {
    for (std::int64_t col = x0; col < x1; ++col) {
      const std::size_t i = static_cast<std::size_t>(row * _ZwDlEFB.width + col);
      if ((flags & 1) != 0) std::memcpy(_ZwDlEFB.colour + i * 4, bytes, 4);
      if ((flags & 2) != 0) _ZwDlEFB.depth[i] = zwDlDEPTHCLEAR;
    }
  }
}

std::int32_t _zwDlRasterShowRaster(void*, void*, std::int32_t) {
  std::uint8_t* target = _ZwGCXFBCopy;
  if (target == nullptr || _ZwDlEFB.colour == nullptr) return 1;

  // Display copy: the embedded lines scaled to the external height.
  const console::vi::FramePixels picture = console::vi::GetFramePixels(target);
  const std::uint32_t width = picture.width < static_cast<std::uint32_t>(_ZwDlEFB.width)
                                  ? picture.width
                                  : static_cast<std::uint32_t>(_ZwDlEFB.width);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint64_t source = std::uint64_t{y} * static_cast<std::uint32_t>(_ZwDlEFB.height) / picture.height;
    std::memcpy(picture.rgba + static_cast<std::size_t>(y) * picture.width * 4,
                _ZwDlEFB.colour + static_cast<std::size_t>(source) * static_cast<std::size_t>(_ZwDlEFB.width) * 4,
                static_cast<std::size_t>(width) * 4);
  }
  if (_ZwDlCopyClear != 0) _zwDlEFBClearRect(0, 0, _ZwDlEFB.width, _ZwDlEFB.height, _ZwDlCopyClearColour, 3);

  // The copy is done at once, so its token is done as soon as it is issued.
  _ZwDlTokenLastSeen = _ZwDlTokenCurrent;
  _ZwDlTokenCurrent = static_cast<std::uint16_t>((_ZwDlTokenCurrent + 1) % kTokenLimit);

  VISetNextFrameBuffer(target);
  if (_ZwDlFirstFrame != 0) {
    VISetBlack(FALSE);
    _ZwDlFirstFrame = 0;
  }
  VIFlush();
  // At most one frame a retrace: once this one is on screen the other
  // buffer has left it and takes the next copy.
  VIWaitForRetrace();
  _ZwGCXFBDisp = target;
  _ZwGCXFBCopy = target == _ZwGCXFB1 ? _ZwGCXFB2 : _ZwGCXFB1;
  return 1;
}
