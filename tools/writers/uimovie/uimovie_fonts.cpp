/*
 * Makes one FFN image per game font by scaling the metrics of a single bitmap font.
 */
#include "uimovie/uimovie_fonts.h"

#include <cstring>

#include "uiplayer/game/text_callbacks.h"
#include "writers/bitmap_font_writer.h"
#include "writers/ffn_writer.h"

namespace quillmoor::writers {

namespace {

// Names not listed here get scale 1, the bitmap font's own size.
int ScaleOf(const char* name) {
  if (std::strcmp(name, "din_large") == 0) return 3;
  if (std::strcmp(name, "arial16") == 0 || std::strcmp(name, "trade_gothic_lt_std_cn_14b") == 0 ||
      std::strcmp(name, "magnesium_mvb_std12b") == 0)
    return 2;
  return 1;
}

// Scales the sizes and offsets only; the other glyph fields stay as BitmapFontDesc gives them. At
// scale 3 an advance of 8 becomes 24.
FfnDesc Scaled(int scale) {
  FfnDesc d = BitmapFontDesc();
  d.maxX *= scale;
  d.maxY *= scale;
  d.ascent *= scale;
  for (FfnGlyph& g : d.glyphs) {
    g.width = static_cast<std::uint16_t>(g.width * scale);
    g.height = static_cast<std::uint16_t>(g.height * scale);
    g.advance = static_cast<std::uint16_t>(g.advance * scale);
    g.xoffset = static_cast<std::int16_t>(g.xoffset * scale);
    g.yoffset = static_cast<std::int16_t>(g.yoffset * scale);
  }
  return d;
}

}  // namespace

std::vector<UiGameFont> UiGameFonts() {
  std::vector<UiGameFont> fonts;
  // The default font goes in first, and the loop skips its name so that it is not added twice.
  fonts.push_back({TULM::Vyx::g_DefaultFontName, 1, WriteFfn(Scaled(1))});
  for (const char* name : TULM::Vyx::g_FontNames) {
    if (std::strcmp(name, TULM::Vyx::g_DefaultFontName) == 0) continue;
    const int scale = ScaleOf(name);
    fonts.push_back({name, scale, WriteFfn(Scaled(scale))});
  }
  return fonts;
}

}  // namespace quillmoor::writers
