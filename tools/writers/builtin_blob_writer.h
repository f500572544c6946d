#pragma once
// The program's built-in blobs, made from the text sources in data/builtin/
// at build time (tools/blobgen writes them into a source file):
// - a glyph sheet (".glyphs"): the font's layout lines and one block of dot
//   rows per glyph; it becomes an "FFN" font image that starts with "FONT"
//   and a texture dictionary holding the sheet's texture;
// - an alpha grid (".alpha"): one hex digit of alpha per texel of a white
//   texture; it becomes a texture dictionary of that one texture.
// Both textures are 32-bit RGBA in the display device's native structure.
#include <cstdint>
#include <string>
#include <vector>

#include "writers/ffn_writer.h"

namespace quillmoor::writers {

struct SheetGlyph {
  std::uint8_t code = 0;
  int width = 0;                  // dots across (the longest row)
  std::vector<std::string> rows;  // '#' set, '.' clear
};

struct GlyphSheet {
  int dotW = 1, dotH = 1;        // texels per dot
  int cellW = 8, cellH = 10;     // texels per cell
  int perRow = 16;               // cells per texture row
  int textureW = 128, textureH = 64;
  int advance = 6;               // texels
  int line = 9;                  // texels
  std::vector<SheetGlyph> glyphs;
};

// Largest texture side and glyph count a sheet may give.
inline constexpr int kSheetMaxTextureSide = 1024;
inline constexpr int kSheetMaxDots = 64;

// Reads a glyph sheet. False, with the line and reason in `error`, for an
// unknown line, a bad number, a code given twice, a glyph wider or taller
// than its cell, or more cells than the texture holds.
bool ParseGlyphSheet(const std::string& text, GlyphSheet& out, std::string* error);
// The sheet as text, which ParseGlyphSheet reads back to the same sheet.
std::string WriteGlyphSheet(const GlyphSheet& sheet);
// The glyph records: each glyph's box is its cell less one texel at the
// right and bottom; its dots start one texel in. Ascent is one texel plus
// the tallest glyph.
FfnDesc GlyphSheetFfnDesc(const GlyphSheet& sheet);
// The "FFN" image, starting with "FONT".
std::vector<std::uint8_t> GlyphSheetFfn(const GlyphSheet& sheet);
// The texture, one 0xRRGGBBAA word per texel, rows from the top: white,
// opaque on set dots and clear elsewhere.
std::vector<std::uint32_t> GlyphSheetRgba(const GlyphSheet& sheet);
std::vector<std::uint8_t> GlyphSheetTextureDictionary(const GlyphSheet& sheet, const std::string& textureName);

struct AlphaGrid {
  int width = 0, height = 0;
  std::vector<std::uint8_t> alpha;  // 0..255, rows from the top
};

// Reads an alpha grid ("size W H" then H rows of W hex digits). False, with
// the reason in `error`, for a row of another length, a non-hex digit or a
// row count other than H.
bool ParseAlphaGrid(const std::string& text, AlphaGrid& out, std::string* error);
// The grid as text (alpha rounded to hex digits: multiples of 17 read back unchanged).
std::string WriteAlphaGrid(const AlphaGrid& grid);
std::vector<std::uint8_t> AlphaGridTextureDictionary(const AlphaGrid& grid, const std::string& textureName);

// A C++ source file defining, for each blob in its namespace,
// `const std::uint8_t NAME[]` and `const std::size_t NAME_size`.
struct SourceBlob {
  std::string nameSpace;
  std::string name;
  std::vector<std::uint8_t> bytes;
};
std::string WriteBlobSource(const std::string& header, const std::vector<SourceBlob>& blobs);

}  // namespace quillmoor::writers
