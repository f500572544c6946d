#pragma once
// The description of one texture in the texture-effects formats: a host
// record (pointers are real pointers), filled field by field from a "PNTX"
// header by the reader, or by the code that makes CPU-side textures.
#include <cstddef>
#include <cstdint>

namespace KZ::TextureFX {

enum Format : std::uint32_t {
  FORMAT_UNKNOWN = 0,
  FORMAT_A8R8G8B8 = 1,
  FORMAT_P8 = 2,
  FORMAT_P4 = 3,
  FORMAT_DXT1 = 4,
  FORMAT_DXT2 = 5,
  FORMAT_DXT3 = 6,
  FORMAT_DXT4 = 7,
  FORMAT_DXT5 = 8,
  FORMAT_DXT1I4 = 9,
};

// mFlags bit 0: the pixel data (the palette, for palettised formats) is swizzled.
inline constexpr std::uint32_t kTextureDescSwizzled = 0x1;

struct TextureDesc {
  Format mFormat = FORMAT_UNKNOWN;
  std::uint32_t mFlags = 0;
  std::uint32_t mWidth = 0;
  std::uint32_t mHeight = 0;
  std::uint32_t mNumMips = 0;
  void* pTextureData = nullptr;
  // Palettised formats: 2^depth entries of four bytes r, g, b, a (file
  // palettes are expanded once by the reader). DXT1I4: the 4-bit alpha plane.
  void* pClutData = nullptr;
};

// Palette entries of a palettised format (0 for the others).
std::uint32_t PaletteEntries(Format format);

// Bytes of one level of pixel data: w x h x 4 (A8R8G8B8), w x h (P8),
// (w x h + 1) / 2 (P4), whole 32-byte tiles of 8 x 8 pixels (DXT1, and the
// colour plane of DXT1I4), 16-byte blocks of 4 x 4 pixels (DXT2..DXT5).
// 0 for an empty level or an unknown format.
std::size_t LevelBytes(Format format, std::uint32_t width, std::uint32_t height);
// Bytes of the 4-bit alpha plane of one DXT1I4 level.
std::size_t AlphaPlaneLevelBytes(std::uint32_t width, std::uint32_t height);
// The sums of the above over `mips` levels (level n is (w >> n) x (h >> n)).
std::size_t TextureBytes(Format format, std::uint32_t width, std::uint32_t height, std::uint32_t mips);
std::size_t AlphaPlaneBytes(std::uint32_t width, std::uint32_t height, std::uint32_t mips);

}  // namespace KZ::TextureFX
