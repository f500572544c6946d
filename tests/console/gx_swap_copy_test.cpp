// Swap tables and the channel and depth copies: each table row read by the
// per-fragment and the span paths, the indirect texel read through the
// consuming stage's table, the Z16 and single-channel copies byte for byte in
// their tiles and read back, the 2 x 2 alpha box read as a 32 x 32 intensity
// texture, and a depth-ramp lookup over a Z16 copy at known depths.
#include <cstring>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

// Bytes of texel (x, y) in a texture `width` texels across, for the 8 x 4
// one-byte tiles and the 4 x 4 two-byte tiles.
std::size_t ByteTileOffset(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  // Rounds the width up to whole tiles, so a narrow texture still takes a full tile per row. With
  // width 16, texel (9, 5) is in tile 1 * 2 + 1 = 3, so its byte is 96 + 8 + 1 = 105.
  return (std::size_t{y / 4} * ((width + 7) / 8) + x / 8) * 32 + (y % 4) * 8 + x % 8;
}
// Gives the first byte of the texel's pair; the second is at the next offset. With width 8, texel
// (5, 6) is in tile 3, so its pair starts at 96 + (2 * 4 + 1) * 2 = 114.
std::size_t PairTileOffset(std::uint32_t width, std::uint32_t x, std::uint32_t y) {
  return (std::size_t{y / 4} * ((width + 3) / 4) + x / 4) * 32 + ((y % 4) * 4 + x % 4) * 2;
}

// Base state for the tests is one textured stage with depth and blending off, so a pixel holds
// what the stage put out. The helpers change this state, and Pattern does not put all of it back.
class GxSwapCopy : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXSetCullMode(GX_CULL_NONE);
    GXSetNumChans(1);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  }
  // The raster choice is set outside the fixture object, so it is reset here and cannot carry over
  // into the next test.
  void TearDown() override {
    console::host::GXSetReferenceRaster(false);
    GxTest::TearDown();
  }

  // Pixels each of its own colour and depth over x0..x0+w, y0..y0+h.
  static void Pattern(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h) {
    // Texture generation and the stage's texture stay off after this returns. A test that textures
    // afterwards must set the generator count, the order and the stage operation again.
    GXSetNumTexGens(0);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    // GX_ALWAYS with writes on stores each quad's depth whatever the buffer held before.
    GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        // Colours wrap modulo 256 and depth repeats every 31 pixels, which keeps it between 0.05
        // and 0.95. Pixel 16 gets red 272 - 256 = 16, green 111, blue 120, alpha 215 and depth
        // 0.53.
        const std::uint32_t i = y * w + x;
        Quad(static_cast<float>(x0 + x), static_cast<float>(y0 + y), static_cast<float>(x0 + x + 1),
             static_cast<float>(y0 + y + 1), 0.05f + 0.03f * static_cast<float>(i % 31),
             GXColor{static_cast<std::uint8_t>(17 * i), static_cast<std::uint8_t>(255 - 9 * i),
                     static_cast<std::uint8_t>(40 + 5 * i), static_cast<std::uint8_t>(13 * i + 7)});
      }
    GXSetZMode(FALSE, GX_ALWAYS, FALSE);
    GXFlush();
  }

  static std::vector<std::uint8_t> CopyOut(std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h,
                                           GXTexFmt format, bool halve) {
    // Larger than the biggest copy made here, 16 x 8 two-byte texels or 256 bytes. The 0xEE fill
    // makes bytes the copy did not write stand out.
    std::vector<std::uint8_t> texels(4096, 0xEE);
    GXSetTexCopySrc(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h));
    // The source rectangle stays full size and only the destination shrinks: a halved 16 x 8
    // region is declared as 8 x 4.
    const std::uint32_t step = halve ? 2 : 1;
    GXSetTexCopyDst(static_cast<std::uint16_t>(w / step), static_cast<std::uint16_t>(h / step), format,
                    halve ? TRUE : FALSE);
    // FALSE leaves the EFB uncleared, so one pattern can serve repeated copies and still match the
    // values read from it earlier.
    GXCopyTex(texels.data(), FALSE);
    GXPixModeSync();
    return texels;
  }
};

// One texel colour and one material colour, read through the tables.
TEST_F(GxSwapCopy, EachTableRowReadsItsChannelsOnBothPaths) {
  alignas(32) std::uint8_t texels[64];
  for (int i = 0; i < 16; ++i) {  // RGBA8 (10, 20, 30, 40) everywhere: AR pairs, then GB pairs
    texels[i * 2] = 40;
    texels[i * 2 + 1] = 10;
    texels[32 + i * 2] = 20;
    texels[32 + i * 2 + 1] = 30;
  }
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  // With lighting off and the material taken from the register, the rasterised colour is exactly
  // (50, 60, 70, 80) over the whole quad.
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetChanMatColor(GX_COLOR0A0, GXColor{50, 60, 70, 80});

  // The order must match the arg array in the loop below, which is indexed by this value.
  enum Input { kTexColour, kTexAlpha, kRasColour, kRasAlpha };
  struct Row {
    Input input;
    GXTevSwapSel table;
    bool set;  // the table is loaded with `channels` first
    GXTevColorChan channels[4];
    std::uint8_t expected[3];
  };
  // In the fifth row the table picks alpha, blue, green from (10, 20, 30, 40), giving (40, 30,
  // 20). The alpha rows test the fourth selector: green there turns texture alpha into 20 on all
  // three outputs.
  const Row rows[] = {
      {kTexColour, GX_TEV_SWAP0, false, {}, {10, 20, 30}},
      {kTexColour, GX_TEV_SWAP1, false, {}, {10, 10, 10}},
      {kTexColour, GX_TEV_SWAP2, false, {}, {20, 20, 20}},
      {kTexColour, GX_TEV_SWAP3, false, {}, {30, 30, 30}},
      {kTexColour, GX_TEV_SWAP1, true, {GX_CH_ALPHA, GX_CH_BLUE, GX_CH_GREEN, GX_CH_RED}, {40, 30, 20}},
      {kTexAlpha, GX_TEV_SWAP2, true, {GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_GREEN}, {20, 20, 20}},
      {kRasColour, GX_TEV_SWAP3, false, {}, {70, 70, 70}},
      {kRasColour, GX_TEV_SWAP2, true, {GX_CH_BLUE, GX_CH_ALPHA, GX_CH_RED, GX_CH_GREEN}, {70, 80, 50}},
      {kRasAlpha, GX_TEV_SWAP3, true, {GX_CH_RED, GX_CH_GREEN, GX_CH_BLUE, GX_CH_RED}, {50, 50, 50}},
  };
  for (bool reference : {true, false}) {
    console::host::GXSetReferenceRaster(reference);
    for (const Row& row : rows) {
      // Tables 1 to 3 are reloaded for each row because a row with `set` overwrites one of them,
      // and later rows, or the second raster pass, expect these broadcasts.
      GXSetTevSwapModeTable(GX_TEV_SWAP1, GX_CH_RED, GX_CH_RED, GX_CH_RED, GX_CH_ALPHA);
      GXSetTevSwapModeTable(GX_TEV_SWAP2, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_ALPHA);
      GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
      if (row.set)
        GXSetTevSwapModeTable(row.table, row.channels[0], row.channels[1], row.channels[2], row.channels[3]);
      const bool tex = row.input == kTexColour || row.input == kTexAlpha;
      // The rasterised selection comes first and the texture selection second. The input not under
      // test gets table 0, so swapping the two arguments would show up as a wrong colour.
      GXSetTevSwapMode(GX_TEVSTAGE0, tex ? GX_TEV_SWAP0 : row.table, tex ? row.table : GX_TEV_SWAP0);
      const GXTevColorArg arg[] = {GX_CC_TEXC, GX_CC_TEXA, GX_CC_RASC, GX_CC_RASA};
      // With a, b and c at zero the combiner's result is d alone, so the pixel is the swapped
      // input with no scaling or mixing.
      GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, arg[row.input]);
      GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
      TexturedQuad(0, 0, 16, 16, 0, 0, 1, 1);
      GXFlush();
      const GXColor p = Pixel(7, 9);
      EXPECT_EQ(p.r, row.expected[0]) << "row " << (&row - rows) << (reference ? " reference" : " spans");
      EXPECT_EQ(p.g, row.expected[1]) << "row " << (&row - rows) << (reference ? " reference" : " spans");
      EXPECT_EQ(p.b, row.expected[2]) << "row " << (&row - rows) << (reference ? " reference" : " spans");
    }
  }
}

// Every copy format's bytes in its tiles, whole and halved, against the EFB
// as the chip keeps it; and what the texture formats read them back as.
TEST_F(GxSwapCopy, ChannelAndDepthCopiesLayTheirBytesInTheTiles) {
  // This format keeps alpha in the EFB, at six bits a channel, so the stored colours can differ
  // from those Pattern drew.
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  constexpr std::uint32_t kX = 8, kY = 4, kW = 16, kH = 8;
  Pattern(kX, kY, kW, kH);
  std::vector<std::uint8_t> rgba(kW * kH * 4);
  std::vector<std::uint32_t> depth(kW * kH);
  // Expected bytes are built from what the EFB holds, not from the drawn colours, so the precision
  // lost in storage is already in them.
  console::host::GXReadEfb(kX, kY, kW, kH, rgba.data(), depth.data());
  const GXTexFmt formats[] = {GX_CTF_R8, GX_CTF_G8, GX_CTF_B8, GX_CTF_A8, GX_TF_Z16};
  for (GXTexFmt format : formats) {
    for (bool halve : {false, true}) {
      const std::vector<std::uint8_t> texels = CopyOut(kX, kY, kW, kH, format, halve);
      const std::uint32_t step = halve ? 2 : 1, w = kW / step, h = kH / step;
      for (std::uint32_t y = 0; y < h; ++y) {
        for (std::uint32_t x = 0; x < w; ++x) {
          std::uint32_t sum[4] = {}, z = 0;
          for (std::uint32_t dy = 0; dy < step; ++dy)
            for (std::uint32_t dx = 0; dx < step; ++dx) {
              // Maps a destination texel and a position in its box to the source pixel. Halved,
              // texel (3, 1) with dx 0 and dy 1 reads row 3, column 6: 3 * 16 + 6 = 54.
              const std::size_t i = std::size_t{y * step + dy} * kW + x * step + dx;
              for (int k = 0; k < 4; ++k) sum[k] += rgba[i * 4 + k];
              z += depth[i];
            }
          // Adding 2 before dividing by 4 rounds halves up: a box of 10, 10, 11, 11 sums to 42 and
          // gives 11. A whole copy divides by 1 and adds nothing.
          const std::uint32_t n = step * step, round = halve ? 2 : 0;
          SCOPED_TRACE(testing::Message() << "format " << format << (halve ? " halved" : "") << " texel " << x
                                          << ", " << y);
          if (format == GX_TF_Z16) {
            // The full 24-bit depths are averaged before the low byte is dropped. A mean of
            // 0x123456 is stored as 0x12 then 0x34.
            const std::uint32_t mean = (z + round) / n;
            const std::size_t at = PairTileOffset(w, x, y);
            EXPECT_EQ(texels[at], (mean >> 16) & 0xFF);
            EXPECT_EQ(texels[at + 1], (mean >> 8) & 0xFF);
          } else {
            const int channel = static_cast<int>(format - GX_CTF_R8);
            EXPECT_EQ(texels[ByteTileOffset(w, x, y)], (sum[channel] + round) / n);
          }
        }
      }
      // Read back: Z16 as IA8 (alpha the high byte), the channels as I8.
      GXTexObj obj;
      // The texture object points at these bytes, so the copy has to live until the decode below
      // is done.
      std::vector<std::uint8_t> copy = texels;
      GXInitTexObj(&obj, copy.data(), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                   format == GX_TF_Z16 ? GX_TF_IA8 : GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
      // Texel (1, 1) lies in the first tile, at byte 9 for the one-byte formats and at bytes 10
      // and 11 for Z16, whichever width was copied.
      const GXColor t = console::host::GXDecodeTexel(&obj, 1, 1);
      if (format == GX_TF_Z16) {
        EXPECT_EQ(t.a, copy[PairTileOffset(w, 1, 1)]);
        EXPECT_EQ(t.g, copy[PairTileOffset(w, 1, 1) + 1]);
      } else {
        EXPECT_EQ(t.r, copy[ByteTileOffset(w, 1, 1)]);
      }
    }
  }
}

// The occlusion sample: a 4 x 4 region of alpha boxed into 2 x 2 texels and
// read as a 32 x 32 intensity texture at (1/32, 1/32), which averages them.
TEST_F(GxSwapCopy, AlphaBoxReadAsAThirtyTwoSquareIntensityTextureAveragesTheRegion) {
  // The copy below takes alpha, so the EFB needs a pixel format that stores it.
  GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
  Pattern(20, 12, 4, 4);
  std::vector<std::uint8_t> rgba(4 * 4 * 4);
  console::host::GXReadEfb(20, 12, 4, 4, rgba.data(), nullptr);
  // Sized for the full 32 x 32 one-byte texture, though the copy supplies only 2 x 2 texels. The
  // 0x55 fill would shift the average if the filter reached beyond those four.
  alignas(32) static std::uint8_t scratch[1024];
  std::memset(scratch, 0x55, sizeof scratch);
  GXSetTexCopySrc(20, 12, 4, 4);
  GXSetTexCopyDst(2, 2, GX_CTF_A8, TRUE);
  GXCopyTex(scratch, FALSE);
  GXPixModeSync();
  std::uint32_t boxes[2][2];
  for (std::uint32_t by = 0; by < 2; ++by)
    for (std::uint32_t bx = 0; bx < 2; ++bx) {
      std::uint32_t s = 0;
      for (std::uint32_t dy = 0; dy < 2; ++dy)
        for (std::uint32_t dx = 0; dx < 2; ++dx) s += rgba[((by * 2 + dy) * 4 + bx * 2 + dx) * 4 + 3];
      boxes[by][bx] = (s + 2) / 4;
      // The four texels sit at bytes 0, 1, 8 and 9 of the first tile. That tile is laid out alike
      // for a 2 and a 32 texel width, which is why the copy can be reread as a larger texture.
      EXPECT_EQ(scratch[by * 8 + bx], boxes[by][bx]);
    }
  GXTexObj occlusion;
  GXInitTexObj(&occlusion, scratch, 32, 32, GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
  // Drops cached texels, so the lookup reads the bytes just copied into memory.
  GXInvalidateTexAll();
  GXLoadTexObj(&occlusion, GX_TEXMAP0);
  // Back to eight bits a channel, so the drawn mean is not cut to six bits before it is compared.
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  // Undoes what Pattern left: no generated coordinates, no texture on stage 0, and the rasterised
  // colour passed through.
  GXSetNumTexGens(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  // 1/32 of 32 texels is coordinate 1.0, the corner shared by texels 0 and 1 on both axes. Their
  // centres are at 0.5 and 1.5, so bilinear filtering weights each of the four by a quarter.
  const float at = 1.0f / 32.0f;
  // All corners carry the same coordinate, so each pixel of the quad samples that one point.
  TexturedQuad(40, 40, 42, 42, at, at, at, at);
  GXFlush();
  const std::uint32_t mean = (boxes[0][0] + boxes[0][1] + boxes[1][0] + boxes[1][1] + 2) / 4;
  EXPECT_EQ(Pixel(40, 40).r, mean);
  EXPECT_EQ(Pixel(41, 41).g, mean);
}

// The screen fog's lookup: a Z16 copy of a tile read as IA8, its green
// broadcast by stage 0's table, and the ramp addressed by the indirect
// offset alone through the same table, so each pixel reads ramp entry
// (depth bits 15-8).
TEST_F(GxSwapCopy, DepthRampLookupReadsTheEntryOfEachPixelsDepth) {
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  // Depths far out, where bits 23-16 are all set, and one nearer.
  const std::uint32_t depths[] = {0xFF0000, 0xFF10FF, 0xFF7F00, 0xFFA512, 0xFFFE80, 0xFFFFFF, 0x804000, 0xFF0155};
  GXSetNumTexGens(0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  for (std::uint32_t i = 0; i < 8; ++i)
    Quad(static_cast<float>(i * 4), 0, static_cast<float>(i * 4 + 4), 4,
         static_cast<float>(static_cast<double>(depths[i]) / 16777215.0), GXColor{0, 0, 0, 255});
  GXFlush();
  std::uint32_t stored[8];
  // The float depth may not land on the exact integer asked for, so the expected entry comes from
  // the depth actually stored.
  for (std::uint32_t i = 0; i < 8; ++i) stored[i] = console::host::GXPeekEfbDepth(i * 4 + 1, 1);

  alignas(32) static std::uint8_t depthCopy[32 * 4 * 2];
  GXSetTexCopySrc(0, 0, 32, 4);
  GXSetTexCopyDst(32, 4, GX_TF_Z16, FALSE);
  GXCopyTex(depthCopy, FALSE);
  alignas(32) static std::uint8_t ramp[1024];
  std::memset(ramp, 0, sizeof ramp);
  // Multiplying by an odd number keeps the 256 entries distinct, so a neighbouring entry cannot
  // pass for the right one. Entry 165 is the low byte of 1155, 0x83, xor 0x5A, which is 0xD9.
  auto entry = [](std::uint32_t i) { return static_cast<std::uint8_t>((i * 7) ^ 0x5A); };
  // Fills only the top texel row, eight entries to a tile: entry 165 goes to tile 20, byte 645.
  // The other three rows stay zero.
  for (std::uint32_t i = 0; i < 256; ++i) ramp[(i >> 3) * 32 + (i & 7)] = entry(i);
  GXTexObj depthTex, rampTex;
  GXInitTexObj(&depthTex, depthCopy, 32, 4, GX_TF_IA8, GX_CLAMP, GX_CLAMP, FALSE);
  GXInitTexObj(&rampTex, ramp, 256, 4, GX_TF_I8, GX_CLAMP, GX_CLAMP, FALSE);
  // Nearest filtering returns one entry unblended; a linear filter would mix it with its
  // neighbours.
  GXInitTexObjLOD(&rampTex, GX_NEAR, GX_NEAR, 0, 0, 0, FALSE, FALSE, GX_ANISO_1);
  GXInvalidateTexAll();
  GXLoadTexObj(&depthTex, GX_TEXMAP0);
  GXLoadTexObj(&rampTex, GX_TEXMAP1);

  GXSetZMode(FALSE, GX_ALWAYS, FALSE);
  GXSetNumTexGens(2);
  GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
  GXSetTexCoordGen(GX_TEXCOORD1, GX_TG_MTX2x4, static_cast<GXTexGenSrc>(GX_TG_TEX0 + 1), GX_IDENTITY);
  GXSetNumTevStages(2);
  // Read as IA8, the copy has depth bits 23-16 in alpha and bits 15-8 in green. The indirect S
  // offset is taken from alpha, so the fourth selector must be green as well for the middle byte
  // to address the ramp.
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN, GX_CH_GREEN);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR_NULL);
  GXSetTevSwapMode(GX_TEVSTAGE0, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  GXSetTevOrder(GX_TEVSTAGE1, GX_TEXCOORD1, GX_TEXMAP1, GX_COLOR_NULL);
  // Stage 1 consumes the indirect texel, so its texture table is the one that applies to the
  // offset. The ramp texel goes through it too, unchanged because an I8 texel has equal channels.
  GXSetTevSwapMode(GX_TEVSTAGE1, GX_TEV_SWAP0, GX_TEV_SWAP3);
  GXSetTevOp(GX_TEVSTAGE1, GX_REPLACE);
  // 0.5 scaled by 2 to the power 1 gives one texel of S per unit of the indirect value, so 165
  // moves 165 texels. The zero second row keeps T in the top row of the ramp.
  const float m[2][3] = {{0.5f, 0, 0}, {0, 0, 0}};
  GXSetIndTexMtx(GX_ITM_0, m, 1);
  GXSetNumIndStages(1);
  GXSetIndTexOrder(GX_INDTEXSTAGE0, GX_TEXCOORD0, GX_TEXMAP0);
  GXSetIndTexCoordScale(GX_INDTEXSTAGE0, GX_ITS_1, GX_ITS_1);
  // With no bias the offset stays in 0 to 255; a signed bias would send half the depths to the
  // left of the ramp.
  GXSetTevIndirect(GX_TEVSTAGE1, GX_INDTEXSTAGE0, GX_ITF_8, GX_ITB_NONE, GX_ITM_0, GX_ITW_OFF, GX_ITW_OFF, FALSE,
                   FALSE, GX_ITBA_OFF);
  for (bool reference : {true, false}) {
    console::host::GXSetReferenceRaster(reference);
    // Wipes the first pass's pixels so the second cannot match on leftovers. The depths were
    // already peeked and copied, so clearing does not affect the expected values.
    Clear(GXColor{0, 0, 0, 0});
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX1, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX1, GX_TEX_ST, GX_F32, 0);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    // The quad is 32 x 4 pixels over a 32 x 4 texture, so each pixel centre falls on a texel
    // centre. It sits at rows 8 to 11, and column x reads the depth copied from column x.
    const float xs[4] = {0, 32, 32, 0}, ys[4] = {8, 8, 12, 12}, ss[4] = {0, 1, 1, 0}, ts[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXTexCoord2f32(ss[i], ts[i]);
      // The second coordinate is zero at each corner, so the ramp address comes from the indirect
      // offset alone.
      GXTexCoord2f32(0, 0);
    }
    GXFlush();
    for (std::uint32_t i = 0; i < 8; ++i)
      EXPECT_EQ(Pixel(i * 4 + 1, 9).r, entry((stored[i] >> 8) & 0xFF))
          << "depth " << std::hex << stored[i] << (reference ? " reference" : " spans");
  }
  // Switches the indirect lookup off again and gives table 3 back its blue broadcast.
  GXSetNumIndStages(0);
  GXSetTevDirect(GX_TEVSTAGE1);
  GXSetTevSwapModeTable(GX_TEV_SWAP3, GX_CH_BLUE, GX_CH_BLUE, GX_CH_BLUE, GX_CH_ALPHA);
}

}  // namespace
