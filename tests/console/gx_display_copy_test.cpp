// The display copy: the external frame buffer's YUV 4:2:2 and the RGB
// picture the video interface presents, checked pixel by pair against the
// EFB they were copied from, for even and odd widths and scaled line counts
// (the copy runs four pairs at a time, then the rest, on the tile pool).
#include <cstring>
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

}  // namespace
