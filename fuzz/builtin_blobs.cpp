// Fuzz target for the built-in blobs' text sources: every input is read both
// as a glyph sheet and as an alpha grid. A sheet that reads writes back to
// text that reads to the same layout, and gives a font image the font
// manager's checks accept; a grid that reads gives a texture dictionary.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "framework/toolkits/font_manager.h"
#include "writers/builtin_blob_writer.h"

namespace W = quillmoor::writers;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string error;
  W::GlyphSheet sheet;
  if (W::ParseGlyphSheet(text, sheet, &error)) {
    W::GlyphSheet again;
    if (!W::ParseGlyphSheet(W::WriteGlyphSheet(sheet), again, &error) || again.glyphs.size() != sheet.glyphs.size())
      std::abort();
    const std::vector<std::uint8_t> image = W::GlyphSheetFfn(sheet);
    TULM::Framework::FFNFont font;
    if (!font.Init(image.data(), image.size(), 1, nullptr)) std::abort();
    if (W::GlyphSheetRgba(sheet).size() != static_cast<std::size_t>(sheet.textureW) * sheet.textureH) std::abort();
  }
  W::AlphaGrid grid;
  if (W::ParseAlphaGrid(text, grid, &error)) {
    if (grid.alpha.size() != static_cast<std::size_t>(grid.width) * grid.height) std::abort();
    if (W::AlphaGridTextureDictionary(grid, "frame1").empty()) std::abort();
  }
  return 0;
}
