/*
 * Turns a big-endian texture resource held in memory into a TextureDesc that points into those
 * same bytes, and converts palette entries between 16 and 32 bits. ReadTextureFxFile reads the
 * head, then checks format, size, level count and byte ranges in that order, since the later
 * checks rely on values the earlier ones have bounded. Only a palette is copied, into storage the
 * caller supplies, so both the resource and that storage must outlive the description.
 */
#include "facegen/texturefx/pntx_format.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/endian.h"

namespace KZ::TextureFX {

namespace {

// Always returns false, so a failed check can write its message and leave in one statement; a null
// or zero-sized buffer just drops the message.
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool Refuse(char* error, std::size_t errorSize, const char* format, ...) {
  if (error != nullptr && errorSize > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, errorSize, format, args);
    va_end(args);
  }
  return false;
}

// Compares without adding offset and bytes, as that sum could wrap: with size 100, offset 90 and
// 20 bytes, 20 <= 10 fails. The first test keeps the subtraction from going below zero.
bool Inside(std::size_t size, std::uint32_t offset, std::size_t bytes) {
  return offset <= size && bytes <= size - offset;
}

bool PowerOfTwo(std::uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

}  // namespace

RawTexture_PixelValue ExpandClutEntry(std::uint16_t v) {
  return RawTexture_PixelValue{static_cast<std::uint8_t>(((v >> 10) & 31) << 3),
                               static_cast<std::uint8_t>(((v >> 5) & 31) << 3), static_cast<std::uint8_t>((v & 31) << 3),
                               static_cast<std::uint8_t>((v & 0x8000) != 0 ? 255 : 0)};
}

// Drops the low 3 bits of each channel, so 255 packs to 31 and expands back to 248; alpha is set
// from 128 up.
std::uint16_t PackClutEntry(RawTexture_PixelValue c) {
  return static_cast<std::uint16_t>((c.a >= 128 ? 0x8000 : 0) | ((c.r >> 3) << 10) | ((c.g >> 3) << 5) | (c.b >> 3));
}

bool ReadTextureFxFile(void* data, std::size_t size, TextureDesc* out, RawTexture_PixelValue* palette, char* error,
                       std::size_t errorSize) {
  using KZ::Endian::big_get;
  if (data == nullptr || out == nullptr) return Refuse(error, errorSize, "no data");
  if (size < kPntxHeaderBytes)
    return Refuse(error, errorSize, "%zu bytes are fewer than the %zu-byte head", size, kPntxHeaderBytes);
  auto* bytes = static_cast<std::uint8_t*>(data);
  const std::uint32_t format = big_get(bytes + kPntxFormatOffset, 4);
  const std::uint32_t flags = big_get(bytes + kPntxFlagsOffset, 4);
  const std::uint32_t width = big_get(bytes + kPntxWidthOffset, 4);
  const std::uint32_t height = big_get(bytes + kPntxHeightOffset, 4);
  const std::uint32_t mips = big_get(bytes + kPntxMipsOffset, 4);
  const std::uint32_t dataOffset = big_get(bytes + kPntxDataOffset, 4);
  const std::uint32_t clutOffset = big_get(bytes + kPntxClutOffset, 4);
  if (format < FORMAT_A8R8G8B8 || format > FORMAT_DXT1I4) return Refuse(error, errorSize, "unknown format %u", format);
  const auto f = static_cast<Format>(format);
  if (width == 0 || height == 0 || width > kPntxMaxSize || height > kPntxMaxSize)
    return Refuse(error, errorSize, "size %u x %u is outside 1..%u", width, height, kPntxMaxSize);
  // A side of 4096 has 13 levels. Testing mips first keeps the shift counts in range; 64 x 16
  // passes with 5 levels and fails with 6, as 16 >> 5 is 0.
  if (mips == 0 || mips > 13 || (width >> (mips - 1)) == 0 || (height >> (mips - 1)) == 0)
    return Refuse(error, errorSize, "%u levels do not fit a %u x %u texture", mips, width, height);
  const bool swizzled = (flags & kTextureDescSwizzled) != 0;
  if (f == FORMAT_A8R8G8B8 && swizzled && (!PowerOfTwo(width) || !PowerOfTwo(height)))
    return Refuse(error, errorSize, "a swizzled %u x %u texture is not a power of two wide and high", width, height);
  const std::size_t pixelBytes = TextureBytes(f, width, height, mips);
  if (dataOffset == 0 || !Inside(size, dataOffset, pixelBytes))
    return Refuse(error, errorSize, "pixel data of %zu bytes at offset 0x%X lie outside the %zu bytes", pixelBytes,
                  dataOffset, size);
  TextureDesc d;
  d.mFormat = f;
  d.mFlags = flags;
  d.mWidth = width;
  d.mHeight = height;
  d.mNumMips = mips;
  d.pTextureData = bytes + dataOffset;
  const std::uint32_t entries = PaletteEntries(f);
  if (entries != 0) {
    if (palette == nullptr) return Refuse(error, errorSize, "no room for the palette");
    const std::size_t clutBytes = entries * kPntxClutEntryBytes;
    if (clutOffset == 0 || !Inside(size, clutOffset, clutBytes))
      return Refuse(error, errorSize, "palette of %zu bytes at offset 0x%X lies outside the %zu bytes", clutBytes,
                    clutOffset, size);
    for (std::uint32_t i = 0; i < entries; ++i) {
      std::uint32_t slot = i;
      // Entries 8 to 15 and 16 to 23 of each 32 trade places. In a 16-entry palette, 8 would map
      // to 16, past the end, so it stays at 8.
      if (swizzled) {
        const std::uint32_t m = i % 32;
        if (m >= 8 && m <= 15) slot = i + 8;
        else if (m >= 16 && m <= 23) slot = i - 8;
        if (slot >= entries) slot = i;
      }
      palette[i] = ExpandClutEntry(static_cast<std::uint16_t>(big_get(bytes + clutOffset + slot * kPntxClutEntryBytes, 2)));
    }
    d.pClutData = palette;
    // The palette is now in plain order; with the flag left set, TexturePalettised would remap it
    // a second time.
    d.mFlags &= ~kTextureDescSwizzled;
  } else if (f == FORMAT_DXT1I4) {
    const std::size_t alphaBytes = AlphaPlaneBytes(width, height, mips);
    if (clutOffset == 0 || !Inside(size, clutOffset, alphaBytes))
      return Refuse(error, errorSize, "alpha plane of %zu bytes at offset 0x%X lies outside the %zu bytes", alphaBytes,
                    clutOffset, size);
    d.pClutData = bytes + clutOffset;
  }
  *out = d;
  return true;
}

}  // namespace KZ::TextureFX
