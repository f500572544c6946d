#pragma once
// Writer of "FFN" font images (1076-byte header with the 256 page-table
// offsets, the 24-byte glyph records, page tables and 3-byte kerning
// records) and of "FFN-LR" localised font references.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

struct FfnGlyph {
  std::uint8_t code = 0, page = 0;
  std::uint16_t width = 0, height = 0, advance = 0;
  std::int16_t xoffset = 0, yoffset = 0;
  std::uint16_t u1 = 0, v1 = 0, u2 = 0, v2 = 0;  // sixteenths of a texel
  // Kerning against earlier characters (code on page 0, value in font units).
  std::vector<std::pair<std::uint8_t, std::int8_t>> kerns;
};

struct FfnDesc {
  // The image's first four bytes, which the reader does not look at ("FONT"
  // for the built-in font).
  std::array<char, 4> cookie{};
  std::uint16_t version = 1;
  std::int32_t maxX = 0, maxY = 16, ascent = 12;
  std::vector<FfnGlyph> glyphs;  // pages get a table when any glyph uses them
};

std::vector<std::uint8_t> WriteFfn(const FfnDesc& desc);

// A fixed-width font over a grid texture: characters first..last laid out
// in rows of `perRow` cells of cell x cell texels.
FfnDesc FfnGridFont(std::uint8_t first, std::uint8_t last, int cell, int perRow, int advance);

// (two-letter language code, stream id) pairs.
std::vector<std::uint8_t> WriteFfnLocalizeReference(const std::vector<std::pair<std::string, std::uint32_t>>& refs);

}  // namespace quillmoor::writers
