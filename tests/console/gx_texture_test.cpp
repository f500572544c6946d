// The chip's texture formats in their tiles, palettes, wrap modes and
// filtering. Texels are placed by the tiled layout of the chip (8 x 8 tiles
// for 4-bit texels, 8 x 4 for 8-bit, 4 x 4 for 16-bit, 4 x 4 in two 32-byte
// halves for 32-bit) in a 10 x 6 texture, so tiles are partial at the right
// and bottom edges.
#include <cstring>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxTexture : public GxTest {
 protected:
  std::uint8_t* Texels(std::size_t bytes) {
    store_.assign(bytes + 32, 0);
    return reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(store_.data()) + 31) & ~std::uintptr_t{31});
  }
  std::vector<std::uint8_t> store_;
  alignas(32) std::uint8_t palette_[512] = {};
};

struct FormatRow {
  const char* name;
  GXTexFmt format;
  std::uint32_t offset;          // byte of texel (9, 5) or of its first byte
  std::vector<std::uint8_t> bytes;  // written there
  std::uint32_t offset2;         // a second run (RGBA8's green-blue half), 0 for none
  std::vector<std::uint8_t> bytes2;
  GXColor expected;
};

TEST_F(GxTexture, TexelAtTheFarCornerOfEveryFormat) {
  const FormatRow rows[] = {
      // 8 x 8 tiles, two across: tile (1, 0) at 32, row 5 at 4 bytes a row, odd texel in the low nibble.
      {"I4", GX_TF_I4, 32 + 5 * 4 + 0, {0x3A}, 0, {}, {0xAA, 0xAA, 0xAA, 0xAA}},
      // 8 x 4 tiles, two across: tile (1, 1) at 96, row 1, texel 1.
      {"I8", GX_TF_I8, 96 + 8 + 1, {0x5C}, 0, {}, {0x5C, 0x5C, 0x5C, 0x5C}},
      {"IA4", GX_TF_IA4, 96 + 8 + 1, {0xC3}, 0, {}, {0x33, 0x33, 0x33, 0xCC}},
      // 4 x 4 tiles, three across: tile (2, 1) at 160, row 1 at 8 bytes, texel 1 at 2 bytes.
      {"IA8 alpha then intensity", GX_TF_IA8, 160 + 8 + 2, {0x40, 0x90}, 0, {}, {0x90, 0x90, 0x90, 0x40}},
      {"RGB565", GX_TF_RGB565, 160 + 8 + 2, {0xF8, 0x1F}, 0, {}, {0xFF, 0x00, 0xFF, 0xFF}},
      {"RGB5A3 opaque", GX_TF_RGB5A3, 160 + 8 + 2, {0x80, 0x1F}, 0, {}, {0x00, 0x00, 0xFF, 0xFF}},
      {"RGB5A3 translucent", GX_TF_RGB5A3, 160 + 8 + 2, {0x3F, 0x08}, 0, {}, {0xFF, 0x00, 0x88, 0x6D}},
      // 64-byte tiles, three across: tile (2, 1) at 320; texel 5 of the tile:
      // alpha-red at 10, green-blue at 32 + 10.
      {"RGBA8", GX_TF_RGBA8, 320 + 10, {0x11, 0x22}, 320 + 32 + 10, {0x33, 0x44}, {0x22, 0x33, 0x44, 0x11}},
      // 8 x 8 tiles: tile (1, 0) at 32; texel (1, 5) is block 2 (bottom left)
      // at 16; red and blue, row 1 index 2 in bits 5-4: (2 red + blue) / 3.
      {"CMPR four colours", GX_TF_CMPR, 32 + 16, {0xF8, 0x00, 0x00, 0x1F, 0x00, 0x20, 0x00, 0x00}, 0, {},
       {170, 0, 85, 255}},
      {"CMPR three colours and transparent", GX_TF_CMPR, 32 + 16, {0x00, 0x1F, 0xF8, 0x00, 0x00, 0x30, 0x00, 0x00},
       0, {}, {0, 0, 0, 0}},
      {"CMPR midpoint", GX_TF_CMPR, 32 + 16, {0x00, 0x1F, 0xF8, 0x00, 0x00, 0x20, 0x00, 0x00}, 0, {},
       {127, 0, 127, 255}},
  };
  for (const FormatRow& row : rows) {
    SCOPED_TRACE(row.name);
    std::uint8_t* texels = Texels(1024);
    std::memcpy(texels + row.offset, row.bytes.data(), row.bytes.size());
    if (!row.bytes2.empty()) std::memcpy(texels + row.offset2, row.bytes2.data(), row.bytes2.size());
    GXTexObj obj;
    GXInitTexObj(&obj, texels, 10, 6, row.format, GX_CLAMP, GX_CLAMP, FALSE);
    const GXColor c = console::host::GXDecodeTexel(&obj, 9, 5);
    EXPECT_EQ(c.r, row.expected.r);
    EXPECT_EQ(c.g, row.expected.g);
    EXPECT_EQ(c.b, row.expected.b);
    EXPECT_EQ(c.a, row.expected.a);
  }
}

TEST_F(GxTexture, PalettesInEachFormat) {
  struct Row {
    GXTlutFmt format;
    std::uint8_t entry[2];
    GXColor expected;
  };
  const Row rows[] = {
      {GX_TL_IA8, {0x7F, 0x20}, {0x20, 0x20, 0x20, 0x7F}},
      {GX_TL_RGB565, {0x07, 0xE0}, {0x00, 0xFF, 0x00, 0xFF}},
      {GX_TL_RGB5A3, {0x70, 0xF0}, {0x00, 0xFF, 0x00, 0xFF}},
  };
  for (const Row& row : rows) {
    std::uint8_t* texels = Texels(512);
    texels[32 + 5 * 4] = 0x07;                     // C4 (9, 5): index 7
    std::memcpy(palette_ + 7 * 2, row.entry, 2);
    GXTlutObj tlut;
    GXInitTlutObj(&tlut, palette_, row.format, 16);
    GXLoadTlut(&tlut, 3);
    GXTexObj obj;
    GXInitTexObjCI(&obj, texels, 10, 6, GX_TF_C4, GX_CLAMP, GX_CLAMP, FALSE, 3);
    const GXColor c = console::host::GXDecodeTexel(&obj, 9, 5);
    EXPECT_EQ(c.r, row.expected.r) << "palette format " << row.format;
    EXPECT_EQ(c.g, row.expected.g) << "palette format " << row.format;
    EXPECT_EQ(c.b, row.expected.b) << "palette format " << row.format;
    EXPECT_EQ(c.a, row.expected.a) << "palette format " << row.format;

    // C8 reads a byte per texel at the 8-bit layout.
    texels[96 + 8 + 1] = 7;
    GXInitTexObjCI(&obj, texels, 10, 6, GX_TF_C8, GX_CLAMP, GX_CLAMP, FALSE, 3);
    EXPECT_EQ(console::host::GXDecodeTexel(&obj, 9, 5).g, row.expected.g);
  }
}

// A 4 x 1 intensity texture (10, 20, 30, 40) drawn over 16 pixels with s from
// -1 to 3, one pixel a texel: the wrap mode decides which texel each pixel gets.
TEST_F(GxTexture, WrapModesWithNearestFiltering) {
  std::uint8_t* texels = Texels(32);
  const std::uint8_t values[4] = {10, 20, 30, 40};
  std::memcpy(texels, values, 4);
  struct Row {
    GXTexWrapMode mode;
    std::uint8_t expected[16];
  };
  const Row rows[] = {
      {GX_REPEAT, {10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40, 10, 20, 30, 40}},
      {GX_MIRROR, {40, 30, 20, 10, 10, 20, 30, 40, 40, 30, 20, 10, 10, 20, 30, 40}},
      {GX_CLAMP, {10, 10, 10, 10, 10, 20, 30, 40, 40, 40, 40, 40, 40, 40, 40, 40}},
  };
  GXSetNumTexGens(1);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  for (const Row& row : rows) {
    GXTexObj obj;
    GXInitTexObj(&obj, texels, 4, 1, GX_TF_I8, row.mode, GX_CLAMP, FALSE);
    GXInitTexObjFilter(&obj, GX_NEAR, GX_NEAR);
    GXLoadTexObj(&obj, GX_TEXMAP0);
    TexturedQuad(0, 0, 16, 2, -1, 0, 3, 1);
    for (std::uint32_t x = 0; x < 16; ++x) EXPECT_EQ(Pixel(x, 1).r, row.expected[x]) << "mode " << row.mode << " x " << x;
  }
}

// Bilinear weights between texel centres: a 2 x 1 texture (0, 200) over four
// pixels gives 0, 50, 150, 200 with clamping.
TEST_F(GxTexture, BilinearFiltering) {
  std::uint8_t* texels = Texels(32);
  texels[0] = 0;
  texels[1] = 200;
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 2, 1, GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  TexturedQuad(0, 0, 4, 1, 0, 0, 1, 1);
  const std::uint8_t expected[4] = {0, 50, 150, 200};
  for (std::uint32_t x = 0; x < 4; ++x) EXPECT_EQ(Pixel(x, 0).r, expected[x]) << x;
}

TEST_F(GxTexture, BufferSizesAreWholeTiles) {
  EXPECT_EQ(GXGetTexBufferSize(1, 1, GX_TF_RGBA8, FALSE, 0), 64u);
  EXPECT_EQ(GXGetTexBufferSize(8, 8, GX_TF_C4, FALSE, 0), 32u);
  EXPECT_EQ(GXGetTexBufferSize(10, 6, GX_TF_I8, FALSE, 0), 4u * 32u);
  EXPECT_EQ(GXGetTexBufferSize(10, 6, GX_TF_RGB565, FALSE, 0), 6u * 32u);
  EXPECT_EQ(GXGetTexBufferSize(16, 16, GX_TF_CMPR, FALSE, 0), 4u * 32u);
}

}  // namespace
