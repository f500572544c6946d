#pragma once
// The "PNTX" texture resource: a 36-byte big-endian head (magic and version,
// neither checked, then the texture description whose data and palette
// fields are byte offsets from the start of the resource, 0 for none), the
// pixel data and the palette. File palettes hold big-endian 1-5-5-5 entries
// (bit 15 alpha, then 5 bits each of red, green and blue); the reader expands
// them once into four-byte entries. The writer in tools/writers shares these
// constants.
#include <cstddef>
#include <cstdint>

#include "facegen/texturefx/raw_texture.h"

namespace KZ::TextureFX {

inline constexpr std::size_t kPntxHeaderBytes = 36;
inline constexpr std::size_t kPntxMagicOffset = 0;
inline constexpr std::size_t kPntxVersionOffset = 4;
inline constexpr std::size_t kPntxFormatOffset = 8;
inline constexpr std::size_t kPntxFlagsOffset = 12;
inline constexpr std::size_t kPntxWidthOffset = 16;
inline constexpr std::size_t kPntxHeightOffset = 20;
inline constexpr std::size_t kPntxMipsOffset = 24;
inline constexpr std::size_t kPntxDataOffset = 28;
inline constexpr std::size_t kPntxClutOffset = 32;
// What the writer stores in the two unchecked words.
inline constexpr std::uint32_t kPntxMagic = 0x504E5458;  // "PNTX"
inline constexpr std::uint32_t kPntxVersion = 1;
// Bytes of one file palette entry.
inline constexpr std::size_t kPntxClutEntryBytes = 2;
// The largest width and height the reader takes.
inline constexpr std::uint32_t kPntxMaxSize = 4096;

// A file palette entry as four bytes r, g, b, a (each 5-bit channel shifted
// left by 3; alpha 255 when bit 15 is set, else 0).
RawTexture_PixelValue ExpandClutEntry(std::uint16_t entry);
// The 1-5-5-5 entry of a colour (the writer's side of the expansion).
std::uint16_t PackClutEntry(RawTexture_PixelValue colour);

// Validates a "PNTX" resource of `size` bytes and fills the description:
// pTextureData points into the data; a palette is expanded (the swizzle
// remap applied, so the description's palette is never swizzled) into
// `palette`, which must hold 256 entries; DXT1I4 has its alpha plane in
// pClutData. False, with a message in `error`, when any offset, count or size
// does not fit the bytes.
bool ReadTextureFxFile(void* data, std::size_t size, TextureDesc* out, RawTexture_PixelValue* palette, char* error,
                       std::size_t errorSize);

}  // namespace KZ::TextureFX
