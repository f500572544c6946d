#pragma once
// A small bitmap font for tools, tests and the sample disc: glyphs of 5 x 7
// dots for the printable ASCII characters, laid out in cells of 8 x 10 texels
// (16 per row) of a 128 x 64 texture, white where a dot is set and clear
// elsewhere. It comes as an "FFN" image and as the texture in the forms the
// program reads (an engine texture dictionary, an in-place dictionary entry).
#include <cstdint>
#include <string>
#include <vector>

#include "writers/ffn_writer.h"
#include "writers/itxd_writer.h"

namespace quillmoor::writers {

inline constexpr int kBitmapFontTextureWidth = 128;
inline constexpr int kBitmapFontTextureHeight = 64;

// The glyph records: codes 32 to 126, each 7 x 8 font units over the top of
// its cell (clear texels around every glyph keep filtering from bleeding), advance 6, line height 9, ascent 7.
FfnDesc BitmapFontDesc();
std::vector<std::uint8_t> BitmapFontFfn();
// A button font over the same texture: codes 0 to 65, the glyph indices of
// the game HUD's button names (Abutton, LeftStick, AnimStickUp, ...), each
// drawn with the cell of a printable character that suggests the button
// (A, o, ^, v, <, >, +, -, ...), so that a text's button tags and their
// animations show. The HUD finds it under the name "buttons".
inline constexpr int kBitmapButtonGlyphs = 66;
FfnDesc BitmapButtonFontDesc();
std::vector<std::uint8_t> BitmapButtonFontFfn();
// The texture, one 0xRRGGBBAA word per texel, rows from the top.
std::vector<std::uint32_t> BitmapFontRgba();
// The texture in a whole engine texture dictionary (chunk 0x16, the display
// device's native RGBA8 structure) under `textureName`.
std::vector<std::uint8_t> BitmapFontTextureDictionary(const std::string& textureName);
// The texture as an in-place dictionary entry.
ItxdTextureDesc BitmapFontItxdTexture(const std::string& textureName);

}  // namespace quillmoor::writers
