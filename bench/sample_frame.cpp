// The sample program's heaviest picture, the HOME menu open over the HUD of
// the test level, against the console's 33.37 ms frame. The chip is sent the
// frame's commands as the program sends them (the quad that clears the
// target, the HUD's box, the five glyphs of its text from the font's RGBA8
// page and its meter, then the display copy) and the HOME overlay is painted
// over the copied picture as the video interface commits it. With 1 and 8
// raster threads; the chip alone, then with the overlay.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/hbm.h"
#include "console/vi.h"

namespace {

constexpr std::uint16_t kWidth = 640, kHeight = 480;
constexpr std::uint16_t kFontWidth = 128, kFontHeight = 64;

void* Aligned(std::vector<std::uint8_t>& bytes, std::size_t size) {
  bytes.assign(size + 32, 0);
  return reinterpret_cast<void*>((reinterpret_cast<std::uintptr_t>(bytes.data()) + 31) & ~std::uintptr_t{31});
}

class Program {
 public:
  Program() {
    GXInit(Aligned(fifo_, 0x100000), 0x100000);
    VIInit();
    GXRenderModeObj mode{};
    mode.fbWidth = kWidth;
    mode.efbHeight = kHeight;
    mode.xfbHeight = kHeight;
    mode.viWidth = kWidth;
    mode.viHeight = kHeight;
    VIConfigure(&mode);
    xfb_ = Aligned(xfbBytes_, std::size_t{kWidth} * kHeight * 2);
    GXSetDispCopySrc(0, 0, kWidth, kHeight);
    GXSetDispCopyDst(kWidth, kHeight);
    GXSetDispCopyYScale(1.0f);
    GXSetCopyClear(GXColor{255, 255, 255, 255}, 0xFFFFFF);
    // The font's page: glyph cells of opaque white strokes on clear texels,
    // in the chip's RGBA8 tiles.
    auto* page = static_cast<std::uint8_t*>(
        Aligned(font_, GXGetTexBufferSize(kFontWidth, kFontHeight, GX_TF_RGBA8, FALSE, 0)));
    for (std::uint32_t y = 0; y < kFontHeight; ++y)
      for (std::uint32_t x = 0; x < kFontWidth; ++x) {
        std::uint8_t* tile = page + ((y / 4) * (kFontWidth / 4) + x / 4) * 64;
        const std::uint32_t at = ((y & 3) * 4 + (x & 3)) * 2;
        const bool stroke = (x % 7 == 2 || y % 8 == 3) && x % 8 != 7;
        tile[at] = stroke ? 255 : 0;
        tile[at + 1] = 255;
        tile[32 + at] = 255;
        tile[32 + at + 1] = 255;
      }
    GXInitTexObj(&fontObj_, page, kFontWidth, kFontHeight, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, FALSE);
    GXInitTexObjLOD(&fontObj_, GX_LINEAR, GX_LINEAR, 0.0f, 0.0f, 0.0f, TRUE, TRUE, GX_ANISO_1);
    static char buffers[5][32];
    HBMDataInfo info{};
    info.layoutBuf = buffers[0];
    info.spkSeBuf = buffers[1];
    info.msgBuf = buffers[2];
    info.configBuf = buffers[3];
    info.mem = buffers[4];
    info.memSize = sizeof buffers[4];
    HBMCreate(&info);
    HBMInit();
    GXDrawDone();
  }

  void Frame(bool overlay) {
    GXSetDrawSync(++token_);
    // The clearing quad: black, depth written everywhere.
    GXSetZMode(TRUE, GX_ALWAYS, TRUE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{0, 0, 0, 0});
    GXSetBlendMode(GX_BM_BLEND, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetCullMode(GX_CULL_NONE);
    GXSetAlphaCompare(GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(TRUE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetNumTexGens(0);
    Untextured();
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    Screen();
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    GXPosition3f32(0, 0, 1);
    GXPosition3f32(0, kHeight, 1);
    GXPosition3f32(kWidth, kHeight, 1);
    GXPosition3f32(kWidth, 0, 1);
    GXEnd();

    // The HUD: its box, its text and its meter, blended over what is there.
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetCullMode(GX_CULL_FRONT);
    GXSetZMode(TRUE, GX_ALWAYS, FALSE);
    Coloured();
    GXSetNumTexGens(0);
    Untextured();
    Screen();
    Strip(32.0f, 374.4f, 288.0f, 451.2f, GXColor{0, 0, 0x60, 0xC0});

    Coloured();
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetNumTexGens(1);
    GXSetTexCoordGen(GX_TEXCOORD0, GX_TG_MTX2x4, GX_TG_TEX0, GX_IDENTITY);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXLoadTexObj(&fontObj_, GX_TEXMAP0);
    GXSetAlphaCompare(GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0);
    GXSetZCompLoc(FALSE);
    Screen();
    // "hello": two triangles a glyph, 14.3 x 16.5 pixels, from cells of the page.
    const float glyphX[5] = {51.2f, 63.7f, 76.2f, 88.7f, 101.2f};
    const float glyphS[5] = {0.5f, 0.3125f, 0.75f, 0.75f, 0.9375f};
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, 30);
    for (int g = 0; g < 5; ++g) {
      const float x0 = glyphX[g], x1 = x0 + 14.3f, y0 = 384.0f, y1 = 400.5f;
      const float s0 = glyphS[g], s1 = s0 + 0.0546875f, t0 = 0.625f, t1 = 0.75f;
      const float xs[6] = {x0, x0, x1, x1, x1, x0}, ys[6] = {y0, y1, y0, y1, y0, y1};
      const float ss[6] = {s0, s0, s1, s1, s1, s0}, ts[6] = {t0, t1, t0, t1, t0, t1};
      for (int v = 0; v < 6; ++v) {
        GXPosition3f32(xs[v], ys[v], 0);
        GXColor4u8(255, 255, 255, 255);
        GXTexCoord2f32(ss[v], ts[v]);
      }
    }
    GXEnd();

    Coloured();
    GXSetNumTexGens(0);
    Untextured();
    Screen();
    Strip(51.2f, 422.4f, 105.6f, 436.8f, GXColor{255, 0xC0, 0, 255});

    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
    GXSetCullMode(GX_CULL_NONE);
    GXCopyDisp(xfb_, FALSE);
    GXDrawDone();
    if (overlay) {
      HBMDraw();
      VISetNextFrameBuffer(xfb_);
      VIFlush();
    }
  }

 private:
  static void Screen() {
    GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    const float ortho[7] = {1.0f, 2.0f / kWidth, -1.0f, -2.0f / kHeight, 1.0f, -1.0f, -1.0f};
    GXSetProjectionv(ortho);
    // Pixel centres: half a pixel across and down, depth towards the viewer.
    const Mtx centre = {{1, 0, 0, 0.5f}, {0, 1, 0, 0.5f}, {0, 0, -1, 0}};
    GXLoadPosMtxImm(centre, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
  }
  static void Coloured() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetNumTevStages(1);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, FALSE, GX_SRC_REG, GX_SRC_VTX, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanCtrl(GX_COLOR1A1, FALSE, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
  }
  static void Untextured() {
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC);
    GXSetTevAlphaIn(GX_TEVSTAGE0, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA);
    GXSetTevColorOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetTevAlphaOp(GX_TEVSTAGE0, GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, TRUE, GX_TEVPREV);
    GXSetNumChans(1);
  }
  static void Strip(float x0, float y0, float x1, float y1, GXColor c) {
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT0, 4);
    const float xs[4] = {x0, x0, x1, x1}, ys[4] = {y0, y1, y0, y1};
    for (int v = 0; v < 4; ++v) {
      GXPosition3f32(xs[v], ys[v], 0);
      GXColor4u8(c.r, c.g, c.b, c.a);
    }
    GXEnd();
  }

  std::vector<std::uint8_t> fifo_, xfbBytes_, font_;
  void* xfb_ = nullptr;
  GXTexObj fontObj_{};
  std::uint16_t token_ = 0;
};

Program& TheProgram() {
  static Program program;
  return program;
}

// Arguments: raster threads, overlay (0 the chip alone, 1 with the HOME overlay).
void BM_HomeOverHudFrame(benchmark::State& state) {
  const auto threads = static_cast<std::uint32_t>(state.range(0));
  const bool overlay = state.range(1) != 0;
  Program& program = TheProgram();
  console::host::GXSetRasterThreads(threads);
  for (auto _ : state) program.Frame(overlay);
  console::host::GXSetRasterThreads(0);
  state.SetLabel(std::string(overlay ? "chip and HOME overlay" : "chip") + ", threads " + std::to_string(threads));
}
BENCHMARK(BM_HomeOverHudFrame)
    ->Args({1, 0})
    ->Args({8, 0})
    ->Args({1, 1})
    ->Args({8, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
