// The built-in blobs' sources: glyph sheets and alpha grids read from text,
// refused with a reason when malformed, and the font and textures they give
// read back by the program's own readers.
#include "writers/builtin_blob_writer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "framework/toolkits/font_manager.h"

namespace {

namespace W = quillmoor::writers;

// A file that cannot be opened gives an empty string and no error here, so a wrong folder shows up
// later, in the checks on the parsed result.
std::string ReadData(const char* name) {
  std::ifstream in(std::string(QUILLMOOR_BUILTIN_DIR) + "/" + name);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two cells of 8 by 8 fill the 16 by 8 texture exactly, so a third glyph would need a larger one.
// The codes are given once in hex and once in decimal (66 is 'B'), and the second glyph is a row
// shorter than the first.
constexpr const char* kTwoGlyphs =
    "# two glyphs\n"
    "dot 2 1\ncell 8 8\nper-row 2\ntexture 16 8\nadvance 5\nline 7\n"
    "glyph 0x41 A\n.#.\n#.#\n###\n\n"
    "glyph 66\n##\n#.\n";

TEST(GlyphSheet, LaysGlyphsOutInCellsWithTheirDotsOneTexelIn) {
  W::GlyphSheet sheet;
  std::string error;
  ASSERT_TRUE(W::ParseGlyphSheet(kTwoGlyphs, sheet, &error)) << error;
  ASSERT_EQ(2u, sheet.glyphs.size());
  EXPECT_EQ(0x41, sheet.glyphs[0].code);
  EXPECT_EQ(3, sheet.glyphs[0].width);
  EXPECT_EQ('B', sheet.glyphs[1].code);

  const W::FfnDesc desc = W::GlyphSheetFfnDesc(sheet);
  ASSERT_EQ(2u, desc.glyphs.size());
  // 'A': 3 x 3 dots of 2 x 1 texels plus a clear texel on each side.
  EXPECT_EQ(8, desc.glyphs[0].width);
  // Three rows of one texel plus the two clear ones.
  EXPECT_EQ(5, desc.glyphs[0].height);
  // The advance comes from the sheet's own line and not from the glyph's width of 8.
  EXPECT_EQ(5, desc.glyphs[0].advance);
  // 'B' in the second cell, 8 texels across (sixteenths of a texel).
  EXPECT_EQ(8 * 16, desc.glyphs[1].u1);
  // 'B' is two dots wide: 2 * 2 texels plus 2 clear ones make 6, so its right edge is at texel 14,
  // or 224 in sixteenths.
  EXPECT_EQ((8 + 6) * 16, desc.glyphs[1].u2);
  EXPECT_EQ(7, desc.maxY);
  EXPECT_EQ(4, desc.ascent);

  const std::vector<std::uint32_t> rgba = W::GlyphSheetRgba(sheet);
  ASSERT_EQ(16u * 8u, rgba.size());
  // Texels lie row by row, and 16 is the texture width from the sheet above. The colour is white
  // everywhere and only the low byte, the alpha, tells a dot from a clear texel. Dot d of a row
  // starts at cell x + 1 + 2 * d, so dot 1 of 'A' covers x 3 and 4, and dot 1 of 'B' starts at 8 +
  // 1 + 2 = 11.
  auto at = [&](int x, int y) { return rgba[static_cast<std::size_t>(y) * 16 + x]; };
  EXPECT_EQ(0xFFFFFF00u, at(0, 0)) << "cell corner clear";
  EXPECT_EQ(0xFFFFFF00u, at(1, 1)) << "'A' row 0 dot 0 clear";
  EXPECT_EQ(0xFFFFFFFFu, at(3, 1)) << "'A' row 0 dot 1, first texel";
  EXPECT_EQ(0xFFFFFFFFu, at(4, 1)) << "'A' row 0 dot 1, second texel";
  EXPECT_EQ(0xFFFFFFFFu, at(9, 1)) << "'B' row 0 dot 0";
  EXPECT_EQ(0xFFFFFF00u, at(11, 2)) << "'B' row 1 dot 1 clear";
}

TEST(GlyphSheet, MalformedSheetsAreRefusedWithTheirLine) {
  // Lines count from 1, and 0x41 and 65 are the same code. The last three rows break a limit
  // between settings: four dots plus two clear texels need at least 6 of a cell's 4, one 8 by 8
  // cell fills its texture before the second glyph, and four cells of 8 need 32 texels where the
  // texture has 16.
  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"glyph 0x41\n.#.\nwidth 3\n", "line 3: unknown line \"width\""},
      {".#.\n", "line 1: unknown line"},
      {"glyph 0x41\n#\nglyph 65\n#\n", "line 3: glyph code given twice"},
      {"glyph 256\n", "line 1: glyph code is not 0 to 255"},
      {"glyph\n", "line 1: glyph code is not 0 to 255"},
      {"cell 0 8\n", "line 1: bad value for \"cell\""},
      {"cell 8\n", "line 1: bad value for \"cell\""},
      {"dot 2x 2\n", "line 1: bad value for \"dot\""},
      {"texture 4096 8\n", "line 1: bad value for \"texture\""},
      {"cell 4 4\nglyph 0x41\n####\n", "glyph 0x41 does not fit its cell"},
      {"cell 8 8\nper-row 1\ntexture 8 8\nglyph 1\n#\n\nglyph 2\n#\n", "more cells than the texture holds"},
      {"cell 8 8\nper-row 4\ntexture 16 8\n", "a row of cells is wider than the texture"},
  };
  for (const auto& c : cases) {
    // Sheet and error are new for each row, so a message left by an earlier row cannot satisfy the
    // search below.
    W::GlyphSheet sheet;
    std::string error;
    EXPECT_FALSE(W::ParseGlyphSheet(c.text, sheet, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.why)) << c.text << " -> " << error;
  }
}

TEST(GlyphSheet, TheProgramsFontSheetGivesAFontTheFontManagerReads) {
  W::GlyphSheet sheet;
  std::string error;
  ASSERT_TRUE(W::ParseGlyphSheet(ReadData("embedded_font.glyphs"), sheet, &error)) << error;
  std::vector<std::uint8_t> image = W::GlyphSheetFfn(sheet);
  // Stops the test before the four-byte compare could read past a short image.
  ASSERT_GE(image.size(), 8u);
  EXPECT_EQ(0, std::memcmp(image.data(), "FONT", 4));
  TULM::Framework::FFNFont font;
  const char* why = nullptr;
  ASSERT_TRUE(font.Init(image.data(), image.size(), 1, nullptr, &why)) << why;
  // The printable ASCII range, space to tilde; the sheet must keep a glyph for each of these
  // codes.
  for (int c = 32; c <= 126; ++c) EXPECT_NE(nullptr, font.GetChar(static_cast<std::uint32_t>(c))) << c;
  const std::vector<std::uint8_t> dictionary = W::GlyphSheetTextureDictionary(sheet, "embedded");
  // The texels alone take four bytes each, so the dictionary must be larger than that by whatever
  // surrounds them.
  EXPECT_GT(dictionary.size(), std::size_t{4} * sheet.textureW * sheet.textureH);
}

TEST(AlphaGrid, ReadsHexAlphaAndRefusesBadGrids) {
  W::AlphaGrid grid;
  std::string error;
  ASSERT_TRUE(W::ParseAlphaGrid("# a comment\nsize 3 2\n0f8\nFa0\n", grid, &error)) << error;
  EXPECT_EQ(3, grid.width);
  EXPECT_EQ(2, grid.height);
  // Each hex digit is widened to a byte by repeating it, which is digit * 17: 8 gives 0x88 = 136
  // and a gives 170. Both letter cases are read, and rows follow one another from the top.
  EXPECT_EQ((std::vector<std::uint8_t>{0, 255, 136, 255, 170, 0}), grid.alpha);

  const struct {
    const char* text;
    const char* why;
  } cases[] = {
      {"0f\n", "\"size W H\" must come first"},
      {"size 2 1 1\n00\n", "\"size W H\" must come first"},
      {"size 0 1\n", "\"size W H\" must come first"},
      {"size 2 2\n00\n0\n", "row of another width"},
      {"size 2 1\n0g\n", "not a hex digit"},
      {"size 2 2\n00\n", "fewer rows than the size says"},
      {"size 2 1\n00\n00\n", "more rows than the size says"},
      {"", "no size"},
  };
  // The grid and the error are shared by all rows and by the parse after the loop, so a successful
  // parse has to replace whatever the refused texts left in the grid.
  for (const auto& c : cases) {
    EXPECT_FALSE(W::ParseAlphaGrid(c.text, grid, &error)) << c.text;
    EXPECT_NE(std::string::npos, error.find(c.why)) << c.text << " -> " << error;
  }
  ASSERT_TRUE(W::ParseAlphaGrid(ReadData("frame1.alpha"), grid, &error)) << error;
  EXPECT_EQ(32, grid.width);
  // Row 16, column 16 of a grid 32 wide.
  EXPECT_EQ(0xFF, grid.alpha[16 * 32 + 16]) << "opaque in the middle";
  EXPECT_LT(grid.alpha[0], 0xFF) << "soft at the corner";
}

TEST(BlobSource, DefinesEachBlobWithItsSizeInItsNamespace) {
  // Each blob is given as its namespace, its name and its bytes.
  const std::string s = W::WriteBlobSource("a/b.h", {{"X::Y", "kOne", {1, 2, 0xAB}}, {"Z", "kTwo", {}}});
  EXPECT_NE(std::string::npos, s.find("#include \"a/b.h\""));
  // The match covers line breaks and indentation too, so a change to the writer's layout has to be
  // made here as well.
  EXPECT_NE(std::string::npos, s.find("namespace X::Y {\n\nalignas(32) const std::uint8_t kOne[] = {\n    0x01, 0x02, 0xAB\n};"));
  EXPECT_NE(std::string::npos, s.find("const std::size_t kOne_size = 3;"));
  // An empty blob still gets an array (C++ has none of size 0) but size 0.
  EXPECT_NE(std::string::npos, s.find("namespace Z {\n\nalignas(32) const std::uint8_t kTwo[] = {\n    0x00\n};\nconst std::size_t kTwo_size = 0;"));
}

TEST(BuiltinSources, WrittenTextReadsBackToTheSameSheetAndGrid) {
  W::GlyphSheet sheet;
  std::string error;
  ASSERT_TRUE(W::ParseGlyphSheet(ReadData("embedded_font.glyphs"), sheet, &error)) << error;
  W::GlyphSheet again;
  ASSERT_TRUE(W::ParseGlyphSheet(W::WriteGlyphSheet(sheet), again, &error)) << error;
  // The sheets are compared by the font and texels they produce, so the written text may differ
  // from the source file in comments and spacing.
  EXPECT_EQ(W::GlyphSheetFfn(sheet), W::GlyphSheetFfn(again));
  EXPECT_EQ(W::GlyphSheetRgba(sheet), W::GlyphSheetRgba(again));

  W::AlphaGrid grid;
  ASSERT_TRUE(W::ParseAlphaGrid(ReadData("frame1.alpha"), grid, &error)) << error;
  W::AlphaGrid gridAgain;
  ASSERT_TRUE(W::ParseAlphaGrid(W::WriteAlphaGrid(grid), gridAgain, &error)) << error;
  EXPECT_EQ(grid.alpha, gridAgain.alpha);
}

}  // namespace
