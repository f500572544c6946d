#pragma once
// Writer of in-place texture dictionary images ("TULM_ITXD"): the 8-byte
// header, the plug-in records, the dictionary object with its circular
// texture list, and per texture the 164-byte texture record followed by its
// raster, the texel data and the palette. The layout comes from
// framework/core/itxd_resource_format.h, which the reader shares.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

struct ItxdTextureDesc {
  std::string name;
  std::string mask;
  // Name hashes of the leaf and of the fully qualified name; 0 takes the name
  // hash of `name` (leaf) and of "<dictionary>/<name>" (qualified).
  std::uint32_t leafHash = 0;
  std::uint32_t fqHash = 0;
  std::int32_t width = 8;
  std::int32_t height = 8;
  std::int32_t depth = 32;
  std::uint8_t format = 0x05;  // the driver's format byte (8888)
  std::uint32_t filterAddressing = 0;
  std::vector<std::uint8_t> texels;   // written as given
  std::uint32_t paletteDepth = 0;     // 0: no palette
  std::vector<std::uint8_t> palette;  // 2^paletteDepth entries of 2 bytes
};

struct ItxdDesc {
  std::string name = "dict";  // prefix of the qualified names
  std::uint16_t deviceID = 0;
  std::uint16_t version = 0;
  std::uint16_t nDictPlugins = 0;
  std::uint16_t nTexPlugins = 0;
  std::vector<ItxdTextureDesc> textures;
};

std::vector<std::uint8_t> WriteItxd(const ItxdDesc& desc);

// A texture of w x h texels in 32-bit RGBA in the driver's tiled layout
// (4x4 tiles, each 32 bytes of alpha-red then 32 bytes of green-blue).
ItxdTextureDesc ItxdRgbaTexture(const std::string& name, std::int32_t w, std::int32_t h,
                                const std::vector<std::uint32_t>& rgba);

}  // namespace quillmoor::writers
