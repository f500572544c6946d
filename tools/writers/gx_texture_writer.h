#pragma once
// Texture data in the forms the graphics driver reads: the platform's native
// texture structure chunk (the payload of an engine native-texture chunk,
// big-endian, texels already in the chip's tiles) and DDS files of DXT1
// blocks.
#include <cstdint>
#include <string>
#include <vector>

namespace writers {

struct GxNativeTextureDesc {
  std::uint32_t filterAddressing = 0x1102;  // filter 2, U and V wrap
  std::uint32_t maxAniso = 0;
  std::uint32_t biasClamp = 1;
  std::uint32_t edgeLod = 1;
  float lodBias = 0.0f;
  std::string name;
  std::string mask;
  std::uint32_t formatFlags = 0;  // (raster format byte << 8) | raster type
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint8_t depth = 0;
  std::uint8_t levels = 1;
  std::uint8_t gxFormat = 0;
  std::uint8_t tlutFormat = 0;
  std::uint32_t hasAlpha = 0;
  std::vector<std::uint8_t> palette;  // written when the format flags have a palette bit
  std::vector<std::uint8_t> texels;   // all levels, tiled
  std::uint32_t version = 0x37002;
  std::uint32_t build = 45;
};

// The struct chunk (type 1, 12-byte engine header) with its payload.
std::vector<std::uint8_t> GxNativeTextureChunk(const GxNativeTextureDesc& desc);

// Bytes one level of the chip's tiles takes for a format (all ten formats).
std::uint32_t GxTextureLevelBytes(std::uint32_t gxFormat, std::uint32_t width, std::uint32_t height);

struct DdsDesc {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t mipCount = 0;  // written with the mipmap flag when above 0
  std::uint32_t flags = 0x1 | 0x2 | 0x4 | 0x1000;
  std::uint32_t pixelFormatFlags = 4;   // FourCC only
  std::uint32_t fourCC = 0x31545844;    // "DXT1"
  std::vector<std::uint8_t> blocks;     // DXT1 blocks of every level, level 0 first
};

std::vector<std::uint8_t> DdsFile(const DdsDesc& desc);

// One DXT1 block: two little-endian RGB565 colours, then four rows of 2-bit
// indices with the first texel in the low bits.
std::vector<std::uint8_t> Dxt1Block(std::uint16_t colour0, std::uint16_t colour1, const std::uint8_t indices[16]);

}  // namespace writers
