#pragma once
// Layout of the in-place texture dictionary image ("TULM_ITXD",
// "TULM_RES_ITXD"): big-endian, every stored pointer a byte offset from the
// image start (0 = none). The header and the offsets of the dictionary's
// list head, the texture's dictionary link and raster, and the raster's
// texel and palette words are fixed by the format; the remaining fields of
// the stored objects follow the engine's texture and raster records.
#include <cstdint>

namespace TULM::ITXDFormat {

inline constexpr std::uint32_t kHeaderSize = 8;        // device, version, two plug-in counts
inline constexpr std::uint32_t kPluginRecordSize = 8;
inline constexpr std::uint32_t kDictListHead = 8;      // {next, prev} inside the dictionary object
inline constexpr std::uint32_t kDictSize = 24;
inline constexpr std::uint32_t kTexRaster = 0;         // offset of the raster
inline constexpr std::uint32_t kTexLink = 8;           // {next, prev} of the dictionary list
inline constexpr std::uint32_t kTexName = 16;          // 32 bytes
inline constexpr std::uint32_t kTexMask = 48;          // 32 bytes
inline constexpr std::uint32_t kTexFilterAddressing = 80;
inline constexpr std::uint32_t kTexRefCount = 84;
inline constexpr std::uint32_t kTexLeafHash = 88;      // the texture plug-in record's stream form
inline constexpr std::uint32_t kTexFqHash = 92;
inline constexpr std::uint32_t kTextureSize = 164;     // the raster follows directly
inline constexpr std::uint32_t kTextureAndRasterSize = 268;
inline constexpr std::uint32_t kNameSize = 32;
// Raster fields, from the raster's start.
inline constexpr std::uint32_t kRasParent = 0;
inline constexpr std::uint32_t kRasPixels = 4;
inline constexpr std::uint32_t kRasPalette = 8;
inline constexpr std::uint32_t kRasWidth = 12;
inline constexpr std::uint32_t kRasHeight = 16;
inline constexpr std::uint32_t kRasDepth = 20;
inline constexpr std::uint32_t kRasStride = 24;
inline constexpr std::uint32_t kRasType = 32;          // u8
inline constexpr std::uint32_t kRasFlags = 33;         // u8
inline constexpr std::uint32_t kRasFormat = 35;        // u8: the driver's format byte
inline constexpr std::uint32_t kRasTexel0 = 52;        // the platform extension's two texel words
inline constexpr std::uint32_t kRasTexel1 = 56;
inline constexpr std::uint32_t kRasPaletteWord = 60;
inline constexpr std::uint32_t kRasFormatWord = 64;    // low 6 bits: palette depth
inline constexpr std::uint32_t kRasTexelSize = 68;     // bytes of texel data

}  // namespace TULM::ITXDFormat
