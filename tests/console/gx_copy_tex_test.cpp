// Texture copies out of the EFB: each format's texels decoded back by the
// chip's own sampler, a copy into the middle of a wider texture (as a
// camera-texture flush makes it), halving, the clear, and formats the copy
// does not write.
#include <cstring>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;

class GxCopyTex : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetNumTexGens(0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetCullMode(GX_CULL_NONE);
  }

  // Colour and alpha run in different directions over the target.
  static void Gradient() {
    Describe(false);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
    const GXColor cs[4] = {{255, 0, 40, 0}, {0, 255, 90, 255}, {60, 30, 255, 128}, {255, 255, 255, 60}};
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.25f);
      GXColor4u8(cs[i].r, cs[i].g, cs[i].b, cs[i].a);
    }
    GXFlush();
  }

  static GXColor Decode(std::vector<std::uint8_t>& texels, GXTexFmt format, std::uint32_t x,
                        std::uint32_t y) {
    GXTexObj obj;
    GXInitTexObj(&obj, texels.data(), 32, 16, format, GX_CLAMP, GX_CLAMP, FALSE);
    return console::host::GXDecodeTexel(&obj, x, y);
  }
};

std::uint8_t Intensity(GXColor c) {
  return static_cast<std::uint8_t>((77 * c.r + 150 * c.g + 29 * c.b + 128) >> 8);
}
std::uint8_t Keep(std::uint8_t v, int bits) {
  const int t = v >> (8 - bits);
  return static_cast<std::uint8_t>((t << (8 - bits)) | (t >> (2 * bits - 8)));
}

// What a texel of each format keeps of an EFB colour.
GXColor Kept(GXTexFmt format, GXColor c) {
  switch (format) {
    case GX_TF_I8:
      return {Intensity(c), Intensity(c), Intensity(c), Intensity(c)};
    case GX_TF_IA8:
      return {Intensity(c), Intensity(c), Intensity(c), c.a};
    case GX_TF_RGB565:
      return {Keep(c.r, 5), Keep(c.g, 6), Keep(c.b, 5), 255};
    case GX_TF_RGB5A3:
      if (c.a >= 224) return {Keep(c.r, 5), Keep(c.g, 5), Keep(c.b, 5), 255};
      return {static_cast<std::uint8_t>((c.r >> 4) * 17), static_cast<std::uint8_t>((c.g >> 4) * 17),
              static_cast<std::uint8_t>((c.b >> 4) * 17),
              static_cast<std::uint8_t>(((c.a >> 5) << 5) | ((c.a >> 5) << 2) | ((c.a >> 5) >> 1))};
    default:
      return c;
  }
}

// A 12 x 10 rectangle (partial tiles each way) copied to texel (8, 4) of a
// 32-wide texture: the destination offset is the tile's byte offset, as the
// camera-texture flush works it out from the depth of the format.
TEST_F(GxCopyTex, EachFormatDecodesToWhatItKeeps) {
  Gradient();
  const struct {
    GXTexFmt format;
    std::uint32_t offset;  // byte offset of texel (8, 4) in a 32-wide texture
  } cases[] = {{GX_TF_I8, 4 * 8 + 32 * 4},
               {GX_TF_IA8, 2 * (4 * 8 + 32 * 4)},
               {GX_TF_RGB565, 2 * (4 * 8 + 32 * 4)},
               {GX_TF_RGB5A3, 2 * (4 * 8 + 32 * 4)},
               {GX_TF_RGBA8, 4 * (4 * 8 + 32 * 4)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.format);
    std::vector<std::uint8_t> texels(32 * 16 * 4, 0xAB);
    GXSetTexCopySrc(20, 30, 12, 10);
    GXSetTexCopyDst(32, 16, c.format, FALSE);
    GXCopyTex(texels.data() + c.offset, FALSE);
    GXPixModeSync();
    for (std::uint32_t y = 0; y < 10; ++y)
      for (std::uint32_t x = 0; x < 12; ++x) {
        const GXColor expected = Kept(c.format, Pixel(20 + x, 30 + y));
        const GXColor got = Decode(texels, c.format, 8 + x, 4 + y);
        ASSERT_EQ(expected.r, got.r) << x << ", " << y;
        ASSERT_EQ(expected.g, got.g) << x << ", " << y;
        ASSERT_EQ(expected.b, got.b) << x << ", " << y;
        ASSERT_EQ(expected.a, got.a) << x << ", " << y;
      }
    // The texels in front of the copy are untouched.
    EXPECT_EQ(0xAB, texels[0]);
  }
}

// A halved 26 x 10 rectangle, 13 x 5 texels: in every format each texel keeps
// the rounded mean of its 2 x 2 block, whether it lies in a tile's run of
// four or eight or in the short run at the right edge.
TEST_F(GxCopyTex, HalvedCopyOfEachFormatKeepsEachBlocksMean) {
  Gradient();
  for (const GXTexFmt format : {GX_TF_I8, GX_TF_IA8, GX_TF_RGB565, GX_TF_RGB5A3, GX_TF_RGBA8}) {
    SCOPED_TRACE(format);
    std::vector<std::uint8_t> texels(32 * 16 * 4, 0xAB);
    GXSetTexCopySrc(6, 21, 26, 10);
    GXSetTexCopyDst(32, 16, format, TRUE);
    GXCopyTex(texels.data(), FALSE);
    GXPixModeSync();
    for (std::uint32_t y = 0; y < 5; ++y)
      for (std::uint32_t x = 0; x < 13; ++x) {
        const GXColor box[4] = {Pixel(6 + 2 * x, 21 + 2 * y), Pixel(7 + 2 * x, 21 + 2 * y),
                                Pixel(6 + 2 * x, 22 + 2 * y), Pixel(7 + 2 * x, 22 + 2 * y)};
        auto mean = [&](std::uint8_t GXColor::*k) {
          return static_cast<std::uint8_t>((box[0].*k + box[1].*k + box[2].*k + box[3].*k + 2) / 4);
        };
        const GXColor expected = Kept(format, {mean(&GXColor::r), mean(&GXColor::g), mean(&GXColor::b),
                                               mean(&GXColor::a)});
        const GXColor got = Decode(texels, format, x, y);
        ASSERT_EQ(expected.r, got.r) << x << ", " << y;
        ASSERT_EQ(expected.g, got.g) << x << ", " << y;
        ASSERT_EQ(expected.b, got.b) << x << ", " << y;
        ASSERT_EQ(expected.a, got.a) << x << ", " << y;
      }
  }
}

// Halving takes the rounded mean of each 2 x 2 block; the source then
// becomes the copy-clear colour and depth, and nothing around it does.
TEST_F(GxCopyTex, HalvedCopyAndClear) {
  GXSetPixelFmt(GX_PF_RGB8_Z24, GX_ZC_LINEAR);
  Clear(GXColor{0, 0, 0, 255});
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      const bool red = ((x + y) & 1) != 0;
      const std::uint8_t g =
          static_cast<std::uint8_t>(x == 2 && y == 2 ? 3 : (x < 2 && y < 2 ? 1 + x + y : 0));
      Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1), static_cast<float>(y + 1),
           0.25f,
           GXColor{static_cast<std::uint8_t>(red ? 255 : 0), g, static_cast<std::uint8_t>(red ? 0 : 255),
                   255});
    }
  GXFlush();
  std::vector<std::uint8_t> texels(16 * 16 * 4, 0);
  GXSetCopyClear(GXColor{10, 20, 30, 255}, 0x123456);
  GXSetTexCopySrc(0, 0, 8, 8);
  GXSetTexCopyDst(4, 4, GX_TF_RGBA8, TRUE);
  GXCopyTex(texels.data(), TRUE);
  GXPixModeSync();
  GXTexObj obj;
  GXInitTexObj(&obj, texels.data(), 4, 4, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
  const GXColor first = console::host::GXDecodeTexel(&obj, 0, 0),
                checker = console::host::GXDecodeTexel(&obj, 3, 3);
  EXPECT_EQ(128, checker.r);
  EXPECT_EQ(128, checker.b);
  EXPECT_EQ(2, first.g) << "(1 + 2 + 2 + 3 + 2) / 4";
  EXPECT_EQ(1, console::host::GXDecodeTexel(&obj, 1, 1).g) << "(3 + 0 + 0 + 0 + 2) / 4 rounds down";
  EXPECT_EQ(10, Pixel(7, 7).r);
  EXPECT_EQ(30, Pixel(0, 0).b);
  EXPECT_EQ(0x123456u, console::host::GXPeekEfbDepth(3, 5));
  EXPECT_EQ(0, Pixel(8, 0).r);
  EXPECT_EQ(0, Pixel(0, 8).b);
  EXPECT_EQ(0xFFFFFFu, console::host::GXPeekEfbDepth(8, 8));
}

// A format the copy does not write leaves the destination, and a null
// destination only clears.
TEST_F(GxCopyTex, UnwrittenFormatsAndNullDestination) {
  Gradient();
  std::vector<std::uint8_t> texels(256, 0x5A);
  GXSetTexCopySrc(0, 0, 8, 8);
  for (GXTexFmt format : {GX_TF_CMPR, GX_TF_C8, GX_TF_I4}) {
    GXSetTexCopyDst(8, 8, format, FALSE);
    GXCopyTex(texels.data(), FALSE);
  }
  GXPixModeSync();
  for (std::uint8_t b : texels) ASSERT_EQ(0x5A, b);
  GXSetCopyClear(GXColor{0, 252, 0, 252}, 0);
  GXSetTexCopyDst(8, 8, GX_TF_RGBA8, FALSE);
  GXCopyTex(nullptr, TRUE);
  GXPixModeSync();
  EXPECT_EQ(255, Pixel(4, 4).g);
  EXPECT_EQ(0u, console::host::GXPeekEfbDepth(4, 4));
}

}  // namespace
