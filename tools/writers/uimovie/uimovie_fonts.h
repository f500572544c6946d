#pragma once
// The game fonts the text callbacks map movie fonts to, as FFN images over
// the tools' bitmap font texture: the glyphs scaled to each font's size
// ("din_small" and "euro14" at the texture's own size, the larger fonts
// bigger), so every one draws from one texture.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

struct UiGameFont {
  std::string name;   // the game font's name; the font manager's id is its name hash
  int scale = 1;      // glyph size over the bitmap font's
  std::vector<std::uint8_t> ffn;
};

// All six game fonts, "din_small" first.
std::vector<UiGameFont> UiGameFonts();

}  // namespace quillmoor::writers
