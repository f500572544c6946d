// The software graphics chip, single-threaded, on 640 x 480 frames: fill rate
// of textured, alpha-blended full-screen quads, and triangles per second of
// small textured, blended triangles. The figures set the scene renderer's
// budget.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "console/gx.h"

namespace {

constexpr std::uint32_t kWidth = 640, kHeight = 480;

struct Scene {
  std::vector<std::uint8_t> fifo = std::vector<std::uint8_t>(0x100000 + 32);
  alignas(32) std::uint8_t texels[64 * 64 * 4] = {};
  GXTexObj texture{};

  Scene() {
    auto* base = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(fifo.data()) + 31) & ~std::uintptr_t{31});
    GXInit(base, 0x100000);
    for (std::size_t i = 0; i < sizeof texels; ++i) texels[i] = static_cast<std::uint8_t>(i * 37);
    GXInitTexObj(&texture, texels, 64, 64, GX_TF_RGBA8, GX_REPEAT, GX_REPEAT, FALSE);
    GXLoadTexObj(&texture, GX_TEXMAP0);
    GXSetViewport(0, 0, kWidth, kHeight, 0, 1);
    GXSetScissor(0, 0, kWidth, kHeight);
    const float ortho[7] = {1.0f, 2.0f / kWidth, -1.0f, -2.0f / kHeight, 1.0f, 1.0f, -1.0f};
    GXSetProjectionv(ortho);
    GXSetPixelFmt(GX_PF_RGBA6_Z24, GX_ZC_LINEAR);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_MODULATE);
    GXSetBlendMode(GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR);
    GXSetZMode(TRUE, GX_LEQUAL, FALSE);
    GXSetCullMode(GX_CULL_NONE);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXFlush();
  }
};

void Vertex(float x, float y, float s, float t) {
  GXPosition3f32(x, y, 0.5f);
  GXColor4u8(255, 255, 255, 160);
  GXTexCoord2f32(s, t);
}

void BM_FillTexturedBlended(benchmark::State& state) {
  static Scene scene;
  const int layers = static_cast<int>(state.range(0));
  for (auto _ : state) {
    for (int i = 0; i < layers; ++i) {
      GXBegin(GX_QUADS, GX_VTXFMT0, 4);
      Vertex(0, 0, 0, 0);
      Vertex(kWidth, 0, 10, 0);
      Vertex(kWidth, kHeight, 10, 7.5f);
      Vertex(0, kHeight, 0, 7.5f);
    }
    GXFlush();
  }
  state.counters["pixels/s"] = benchmark::Counter(static_cast<double>(state.iterations()) * layers * kWidth * kHeight,
                                                  benchmark::Counter::kIsRate);
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FillTexturedBlended)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

// Triangles of about 50 pixels each spread over the frame.
void BM_SmallTrianglesTexturedBlended(benchmark::State& state) {
  static Scene scene;
  const int count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    GXBegin(GX_TRIANGLES, GX_VTXFMT0, static_cast<std::uint16_t>(count * 3));
    for (int i = 0; i < count; ++i) {
      const float x = static_cast<float>((i * 37) % (kWidth - 12)), y = static_cast<float>((i * 53) % (kHeight - 12));
      Vertex(x, y, 0, 0);
      Vertex(x + 10, y, 1, 0);
      Vertex(x, y + 10, 0, 1);
    }
    GXFlush();
  }
  state.counters["triangles/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * count, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SmallTrianglesTexturedBlended)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
