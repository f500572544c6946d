// The display copy: the external frame buffer's YUV 4:2:2 and the RGB
// picture the video interface presents, checked pixel by pair against the
// EFB they were copied from, for even and odd widths and scaled line counts
// (the copy runs four pairs at a time, then the rest, on the tile pool); and
// the clears, split into bands of rows over the same threads.
#include <cstring>
#include <string>
#include <vector>

#include "console/host.h"
#include "console/vi.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

class GxDisplayCopy : public GxTest {
 protected:
  void TearDown() override {
    console::host::GXSetRasterThreads(0);
    console::host::StopVideo();
    GxTest::TearDown();
  }
};

std::uint8_t Luma(const std::uint8_t* p) {
  return static_cast<std::uint8_t>((66 * p[0] + 129 * p[1] + 25 * p[2] + 128) / 256 + 16);
}

// A Gouraud quad whose channels run from 0 to 255 in different directions,
// so chroma takes both signs.
void Gradient() {
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetCullMode(GX_CULL_NONE);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  const float xs[4] = {0, kSize, kSize, 0}, ys[4] = {0, 0, kSize, kSize};
  const GXColor colours[4] = {{255, 0, 40, 10}, {0, 255, 0, 200}, {30, 0, 255, 90}, {255, 255, 255, 255}};
  GXBegin(GX_QUADS, GX_VTXFMT0, 4);
  for (int i = 0; i < 4; ++i) {
    GXPosition3f32(xs[i], ys[i], 0.5f);
    GXColor4u8(colours[i].r, colours[i].g, colours[i].b, colours[i].a);
  }
}

TEST_F(GxDisplayCopy, MatchesTheEfbForEveryWidthAndLineCount) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  struct Case {
    std::uint16_t width, height, lines;
    std::uint32_t threads;
  };
  const Case cases[] = {{64, 64, 64, 1}, {64, 64, 64, 8}, {37, 40, 40, 8}, {10, 24, 48, 2},
                        {9, 64, 32, 1},  {1, 5, 5, 1},    {62, 17, 51, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " to " << c.lines << " lines, "
                                    << c.threads << " threads");
    console::host::GXSetRasterThreads(c.threads);
    GXRenderModeObj mode{};
    mode.viTVmode = VITvMode(VI_NTSC, VI_PROGRESSIVE);
    mode.fbWidth = c.width;
    mode.efbHeight = c.height;
    mode.xfbHeight = c.lines;
    mode.viHeight = c.lines;
    VIConfigure(&mode);
    Gradient();
    std::vector<std::uint8_t> efb(std::size_t{kSize} * kSize * 4);
    console::host::GXReadEfb(0, 0, kSize, kSize, efb.data(), nullptr);
    const std::uint32_t stride = (c.width + 15u) / 16u * 16u * 2u;
    alignas(32) static std::uint8_t xfb[64 * 64 * 2 * 2];
    std::memset(xfb, 0xEE, sizeof xfb);
    GXSetDispCopySrc(0, 0, c.width, c.height);
    GXSetDispCopyDst(c.width, c.lines);
    GXCopyDisp(xfb, FALSE);
    GXFlush();
    const console::vi::FramePixels picture = console::vi::GetFramePixels(xfb);
    ASSERT_EQ(picture.width, c.width);
    ASSERT_EQ(picture.height, c.lines);
    for (std::uint32_t y = 0; y < c.lines; ++y) {
      const std::uint8_t* row = &efb[std::size_t{y * c.height / c.lines} * kSize * 4];
      for (std::uint32_t x = 0; x < c.width; ++x) {
        const std::uint8_t* p = row + x * 4;
        const std::uint8_t* shown = picture.rgba + (std::size_t{y} * c.width + x) * 4;
        ASSERT_TRUE(shown[0] == p[0] && shown[1] == p[1] && shown[2] == p[2] && shown[3] == 255)
            << "picture at " << x << ", " << y;
      }
      for (std::uint32_t x = 0; x < c.width; x += 2) {
        const std::uint8_t* p0 = row + x * 4;
        const std::uint8_t* p1 = x + 1 < c.width ? p0 + 4 : p0;
        const int r = (p0[0] + p1[0]) / 2, g = (p0[1] + p1[1]) / 2, b = (p0[2] + p1[2]) / 2;
        const std::uint8_t expected[4] = {
            Luma(p0), static_cast<std::uint8_t>((-38 * r - 74 * g + 112 * b + 128) / 256 + 128), Luma(p1),
            static_cast<std::uint8_t>((112 * r - 94 * g - 18 * b + 128) / 256 + 128)};
        const std::uint8_t* yuv = xfb + std::size_t{y} * stride + x * 2;
        ASSERT_EQ(std::memcmp(yuv, expected, 4), 0)
            << "pair at " << x << ", " << y << ": " << int{yuv[0]} << " " << int{yuv[1]} << " " << int{yuv[2]}
            << " " << int{yuv[3]};
      }
    }
    console::vi::ReleaseFramePixels(xfb);
  }
}

// The clear after a display or texture copy covers its rectangle and nothing
// else, whatever the rectangle's size against the bands and tiles.
TEST_F(GxDisplayCopy, CopyClearsCoverTheirRectangleOnEveryThreadCount) {
  struct Case {
    std::uint32_t left, top, width, height, threads;
  };
  const Case cases[] = {
      {0, 0, 640, 480, 8},  {3, 5, 601, 37, 8},  {3, 5, 601, 37, 1},   {31, 0, 1, 480, 8},
      {32, 7, 1, 300, 8},   {100, 200, 333, 1, 8}, {1000, 1001, 24, 23, 8}, {17, 33, 990, 511, 3},
  };
  constexpr std::uint32_t kArea = 1024;
  const GXColor before{9, 8, 7, 255}, after{200, 150, 100, 255};
  std::vector<std::uint8_t> colour(std::size_t{kArea} * kArea * 4);
  std::vector<std::uint32_t> depth(std::size_t{kArea} * kArea);
  for (const bool texture : {false, true})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << (texture ? "texture" : "display") << " copy, " << c.width << " x "
                                      << c.height << " at " << c.left << ", " << c.top << ", " << c.threads
                                      << " threads");
      console::host::GXSetRasterThreads(c.threads);
      GXSetCopyClear(before, 0x111111);
      GXSetDispCopySrc(0, 0, kArea, kArea);
      GXCopyDisp(nullptr, TRUE);
      GXSetCopyClear(after, 0xABCDEF);
      if (texture) {
        GXSetTexCopySrc(static_cast<std::uint16_t>(c.left), static_cast<std::uint16_t>(c.top),
                        static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
        GXSetTexCopyDst(static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height), GX_TF_RGBA8,
                        FALSE);
        GXCopyTex(nullptr, TRUE);
      } else {
        GXSetDispCopySrc(static_cast<std::uint16_t>(c.left), static_cast<std::uint16_t>(c.top),
                         static_cast<std::uint16_t>(c.width), static_cast<std::uint16_t>(c.height));
        GXCopyDisp(nullptr, TRUE);
      }
      console::host::GXReadEfb(0, 0, kArea, kArea, colour.data(), depth.data());
      for (std::uint32_t y = 0; y < kArea; ++y)
        for (std::uint32_t x = 0; x < kArea; ++x) {
          const bool inside = x >= c.left && x < c.left + c.width && y >= c.top && y < c.top + c.height;
          const GXColor& want = inside ? after : before;
          const std::size_t i = std::size_t{y} * kArea + x;
          const std::uint8_t* p = &colour[i * 4];
          ASSERT_TRUE(p[0] == want.r && p[1] == want.g && p[2] == want.b && p[3] == want.a &&
                      depth[i] == (inside ? 0xABCDEFu : 0x111111u))
              << "at " << x << ", " << y;
        }
    }
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
}

// A full-frame flat quad (the camera clear, filled in bands of rows) and at
// once the display copy; then a texture copy that clears, and at once the
// display copy of what it cleared: each copy sees everything drawn before it.
TEST_F(GxDisplayCopy, ACopyRightAfterAClearSeesTheClear) {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  constexpr std::uint16_t kWidth = 640, kHeight = 480;
  GXRenderModeObj mode{};
  mode.viTVmode = VITvMode(VI_NTSC, VI_PROGRESSIVE);
  mode.fbWidth = kWidth;
  mode.efbHeight = kHeight;
  mode.xfbHeight = kHeight;
  mode.viHeight = kHeight;
  VIConfigure(&mode);
  GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
  GXSetScissor(0, 0, kWidth, kHeight);
  const float ortho[7] = {1.0f, 2.0f / kWidth, -1.0f, -2.0f / kHeight, 1.0f, 1.0f, -1.0f};
  GXSetProjectionv(ortho);
  GXSetNumChans(1);
  GXSetNumTexGens(0);
  GXSetNumTevStages(1);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
  GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
  std::vector<std::uint8_t> xfb(std::size_t{kWidth} * kHeight * 2);
  std::vector<std::uint8_t> texels(std::size_t{kWidth} * kHeight * 4);
  GXSetDispCopySrc(0, 0, kWidth, kHeight);
  GXSetDispCopyDst(kWidth, kHeight);
  // The YUV of a pair of pixels of one colour.
  auto pair = [](GXColor c) {
    const std::uint8_t p[4] = {c.r, c.g, c.b, 255};
    const std::uint8_t y = Luma(p);
    return std::vector<std::uint8_t>{y, static_cast<std::uint8_t>((-38 * c.r - 74 * c.g + 112 * c.b + 128) / 256 + 128),
                                     y, static_cast<std::uint8_t>((112 * c.r - 94 * c.g - 18 * c.b + 128) / 256 + 128)};
  };
  for (const std::uint32_t threads : {1u, 8u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    console::host::GXSetRasterThreads(threads);
    const GXColor flat{40, 60, 80, 255}, cleared{220, 30, 140, 255};
    Quad(0, 0, kWidth, kHeight, 0.999f, flat);
    GXCopyDisp(xfb.data(), FALSE);
    GXSetCopyClear(cleared, 0xFFFFFF);
    GXSetTexCopySrc(0, 0, kWidth, kHeight);
    GXSetTexCopyDst(kWidth, kHeight, GX_TF_RGBA8, FALSE);
    GXCopyTex(texels.data(), TRUE);
    GXDrawDone();
    // The first copy showed the quad; the texture copy took it before its clear.
    const std::vector<std::uint8_t> shown = pair(flat);
    for (std::size_t at = 0; at < xfb.size(); at += 4)
      ASSERT_EQ(std::memcmp(&xfb[at], shown.data(), 4), 0) << "pair " << at / 4;
    GXTexObj obj;
    GXInitTexObj(&obj, texels.data(), kWidth, kHeight, GX_TF_RGBA8, GX_CLAMP, GX_CLAMP, FALSE);
    for (const std::uint32_t x : {0u, 31u, 32u, 639u}) {
      const GXColor t = console::host::GXDecodeTexel(&obj, x, 479);
      EXPECT_TRUE(t.r == flat.r && t.g == flat.g && t.b == flat.b) << x;
    }
    GXCopyDisp(xfb.data(), FALSE);
    GXDrawDone();
    const std::vector<std::uint8_t> clearedPair = pair(cleared);
    for (std::size_t at = 0; at < xfb.size(); at += 4)
      ASSERT_EQ(std::memcmp(&xfb[at], clearedPair.data(), 4), 0) << "pair " << at / 4;
  }
  console::vi::ReleaseFramePixels(xfb.data());
  GXSetCopyClear(GXColor{0, 0, 0, 0}, 0xFFFFFF);
}

}  // namespace
