#pragma once
// Writer of texture palette files (TPL): the header, the image table, one
// image header per image and the texels, each image's 32-byte aligned. The
// layout comes from console/tpl.h, which the reader shares.
#include <cstdint>
#include <vector>

#include "console/gx.h"
#include "console/tpl.h"

namespace quillmoor::writers {

struct TplImageDesc {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint32_t format = GX_TF_RGBA8;
  std::vector<std::uint8_t> texels;  // every level, in the chip's tiles
  std::uint32_t wrapS = GX_CLAMP;
  std::uint32_t wrapT = GX_CLAMP;
  std::uint32_t minFilter = GX_LINEAR;
  std::uint32_t magFilter = GX_LINEAR;
  float lodBias = 0.0f;
  std::uint8_t edgeLod = 0;
  std::uint8_t minLod = 0;
  std::uint8_t maxLod = 0;
  std::uint32_t paletteHeader = 0;  // written as the palette header's offset (damaged files)
};

struct TplDesc {
  std::vector<TplImageDesc> images;
  std::uint32_t magic = TPL_MAGIC;
  std::int64_t countOverride = -1;  // writes this image count instead (damaged files)
};

std::vector<std::uint8_t> WriteTpl(const TplDesc& desc);

// RGBA rows (top row first, 4 bytes a pixel) in the chip's RGBA8 tiles: 4 x 4
// blocks, each 32 bytes of alpha-red pairs then 32 of green-blue pairs.
std::vector<std::uint8_t> TileRgba8(const std::uint8_t* rgba, std::uint32_t width, std::uint32_t height);

}  // namespace quillmoor::writers
