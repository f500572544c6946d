// The face's texture compositing on the processor: palette generation of a
// 256 x 256 face texture beside libimagequant, DXT1 encoding beside
// libsquish's range and cluster fits (each run reports its error as a
// counter, ours also the floor its method allows: the palette's colour bins,
// the encoder's end points among the block's own colours), the blenders' throughput in megapixels per second beside a
// plain per-pixel float loop, and the sample skin's whole composite with its
// conversion into the 8-bit raster against four 33.37 ms frames.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "facegen/texturefx/blender.h"
#include "facegen/texturefx/raw_texture.h"
#include "facegen/texturefx/texture_rules.h"
#include "foundation/default_allocator.h"
#include "writers/sample_face.h"

#if defined(QUILLMOOR_HAVE_IMAGEQUANT_SQUISH)
#include <libimagequant.h>
#include <squish.h>
#endif

namespace {

namespace fx = KZ::TextureFX;
using fx::RawTexture_PixelValue;

constexpr int kSize = 256;

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

// A face-like texture: a skin gradient with freckle noise, darker brows and lips.
const std::vector<RawTexture_PixelValue>& Face() {
  static const std::vector<RawTexture_PixelValue> face = [] {
    std::vector<RawTexture_PixelValue> v(kSize * kSize);
    std::uint32_t seed = 12345;
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        seed = seed * 1664525u + 1013904223u;
        const int noise = static_cast<int>((seed >> 24) % 17) - 8;
        float r = 200.0f - 0.2f * y + noise, g = 150.0f - 0.25f * y + noise, b = 120.0f - 0.2f * y + noise;
        const float dx = x - 128.0f;
        if (y > 70 && y < 85 && std::fabs(std::fabs(dx) - 45.0f) < 22.0f) r *= 0.4f, g *= 0.35f, b *= 0.3f;
        if (y > 180 && y < 200 && std::fabs(dx) < 35.0f) r *= 0.9f, g *= 0.55f, b *= 0.55f;
        auto c = [](float f) { return static_cast<std::uint8_t>(f < 0 ? 0 : (f > 255 ? 255 : f)); };
        v[y * kSize + x] = RawTexture_PixelValue{c(r), c(g), c(b), 255};
      }
    return v;
  }();
  return face;
}

double MeanError(const std::vector<RawTexture_PixelValue>& a, const std::vector<RawTexture_PixelValue>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    sum += std::abs(a[i].r - b[i].r) + std::abs(a[i].g - b[i].g) + std::abs(a[i].b - b[i].b);
  return sum / (3.0 * a.size());
}

double RmsError(const std::vector<RawTexture_PixelValue>& a, const std::vector<RawTexture_PixelValue>& b) {
  double sum = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int dr = a[i].r - b[i].r, dg = a[i].g - b[i].g, db = a[i].b - b[i].b;
    sum += dr * dr + dg * dg + db * db;
  }
  return std::sqrt(sum / (3.0 * a.size()));
}

// The error floor of a palette that maps pixels by colour bin, as the
// generators' inverse tables do: every pixel replaced by its bin's mean
// colour (integer division, as the palette's entries are made). No palette
// over these bins can do better. Bins of (shiftR, shiftG, shiftB) bits dropped.
double BinFloorError(const std::vector<RawTexture_PixelValue>& src, int shiftR, int shiftG, int shiftB) {
  const int bitsG = 8 - shiftG, bitsB = 8 - shiftB;
  auto bin = [&](const RawTexture_PixelValue& p) {
    return ((p.r >> shiftR) << (bitsG + bitsB)) | ((p.g >> shiftG) << bitsB) | (p.b >> shiftB);
  };
  std::vector<std::uint64_t> count(1u << 15), sr(1u << 15), sg(1u << 15), sb(1u << 15);
  for (const RawTexture_PixelValue& p : src) {
    const int k = bin(p);
    ++count[k], sr[k] += p.r, sg[k] += p.g, sb[k] += p.b;
  }
  std::vector<RawTexture_PixelValue> out(src.size());
  for (std::size_t i = 0; i < src.size(); ++i) {
    const int k = bin(src[i]);
    out[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(sr[k] / count[k]),
                                   static_cast<std::uint8_t>(sg[k] / count[k]),
                                   static_cast<std::uint8_t>(sb[k] / count[k]), 255};
  }
  return MeanError(src, out);
}

// The error floor of end points chosen among a block's own colours, as the
// encoder's search does: for each 4 x 4 block the best pair of its colours
// (as RGB565 end points, four-colour mode) with every pixel given its nearest
// of the four colours by squared distance. No search over those pairs, with
// any index rule, can do better.
double PairFloorRms(const std::vector<RawTexture_PixelValue>& src) {
  struct C {
    int r, g, b;
  };
  auto decode = [](int c565) {
    const int r = (c565 >> 11) & 31, g = (c565 >> 5) & 63, b = c565 & 31;
    return C{(r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2)};
  };
  auto encode = [](const RawTexture_PixelValue& p) { return ((p.r >> 3) << 11) | ((p.g >> 2) << 5) | (p.b >> 3); };
  double sum = 0;
  for (int by = 0; by < kSize; by += 4)
    for (int bx = 0; bx < kSize; bx += 4) {
      std::vector<int> colours;
      C px[16];
      for (int i = 0; i < 16; ++i) {
        const RawTexture_PixelValue& p = src[(by + i / 4) * kSize + bx + i % 4];
        px[i] = C{p.r, p.g, p.b};
        const int c = encode(p);
        if (std::find(colours.begin(), colours.end(), c) == colours.end()) colours.push_back(c);
      }
      double best = 1e300;
      for (std::size_t k = 0; k < colours.size(); ++k)
        for (std::size_t l = k; l < colours.size(); ++l) {
          const C a = decode(colours[k]), b = decode(colours[l]);
          const C pal[4] = {a, b, {(2 * a.r + b.r) / 3, (2 * a.g + b.g) / 3, (2 * a.b + b.b) / 3},
                            {(a.r + 2 * b.r) / 3, (a.g + 2 * b.g) / 3, (a.b + 2 * b.b) / 3}};
          double e = 0;
          for (const C& p : px) {
            int m = 1 << 30;
            for (const C& q : pal)
              m = std::min(m, (p.r - q.r) * (p.r - q.r) + (p.g - q.g) * (p.g - q.g) + (p.b - q.b) * (p.b - q.b));
            e += m;
          }
          best = std::min(best, e);
        }
      sum += best;
    }
  return std::sqrt(sum / (3.0 * src.size()));
}

fx::TextureDesc Desc32(std::vector<RawTexture_PixelValue>& pixels) {
  fx::TextureDesc d;
  d.mFormat = fx::FORMAT_A8R8G8B8;
  d.mWidth = kSize;
  d.mHeight = kSize;
  d.mNumMips = 1;
  d.pTextureData = pixels.data();
  return d;
}

// The palette generator of the given quality on the face texture, with the
// error floor its colour bins allow (the shifts that make the bins). Quality
// 4 is the alpha-aware generator, 1 the opaque one (32 x 32 x 32 bins).
void PaletteOurs(benchmark::State& state, int quality, int shiftR, int shiftG, int shiftB) {
  std::vector<RawTexture_PixelValue> src = Face();
  std::vector<std::uint8_t> indices(kSize * kSize);
  std::vector<RawTexture_PixelValue> clut(256);
  fx::TextureDesc s = Desc32(src);
  fx::TextureDesc d = s;
  d.mFormat = fx::FORMAT_P8;
  d.pTextureData = indices.data();
  d.pClutData = clut.data();
  for (auto _ : state) {
    fx::Convert(s, d, quality, Heap());
    benchmark::DoNotOptimize(indices.data());
  }
  std::vector<RawTexture_PixelValue> out(kSize * kSize);
  for (int i = 0; i < kSize * kSize; ++i) out[i] = clut[indices[i]];
  state.counters["mean_error"] = MeanError(Face(), out);
  state.counters["bin_floor_error"] = BinFloorError(Face(), shiftR, shiftG, shiftB);
}
void BM_PaletteOurs(benchmark::State& state) { PaletteOurs(state, 4, 4, 3, 4); }
BENCHMARK(BM_PaletteOurs)->Unit(benchmark::kMillisecond);
void BM_PaletteOursOpaque(benchmark::State& state) { PaletteOurs(state, 1, 3, 3, 3); }
BENCHMARK(BM_PaletteOursOpaque)->Unit(benchmark::kMillisecond);

void BM_Dxt1Ours(benchmark::State& state) {
  std::vector<RawTexture_PixelValue> src = Face();
  fx::TextureDesc s = Desc32(src);
  fx::TextureDesc d = s;
  d.mFormat = fx::FORMAT_DXT1;
  for (auto _ : state) {
    d.pTextureData = nullptr;
    fx::Convert(s, d, 1, Heap());
    benchmark::DoNotOptimize(d.pTextureData);
    Heap()->Free(d.pTextureData, 0);
  }
  d.pTextureData = nullptr;
  fx::Convert(s, d, 1, Heap());
  fx::RawTexture* t = fx::CreateRawTextureFromDesc("dxt", d, Heap());
  std::vector<RawTexture_PixelValue> out(kSize * kSize);
  for (int y = 0; y < kSize; ++y) t->GetNPixels(0, y, out.data() + y * kSize, 0, kSize);
  fx::DestroyRawTexture(t, Heap());
  Heap()->Free(d.pTextureData, 0);
  state.counters["rms_error"] = RmsError(Face(), out);
  state.counters["pair_floor_rms"] = PairFloorRms(Face());
}
BENCHMARK(BM_Dxt1Ours)->Unit(benchmark::kMillisecond);

#if defined(QUILLMOOR_HAVE_IMAGEQUANT_SQUISH)
void BM_PaletteImagequant(benchmark::State& state) {
  const std::vector<RawTexture_PixelValue>& src = Face();
  std::vector<std::uint8_t> indices(kSize * kSize);
  std::vector<RawTexture_PixelValue> out(kSize * kSize);
  for (auto _ : state) {
    liq_attr* attr = liq_attr_create();
    liq_set_max_colors(attr, 256);
    liq_image* image = liq_image_create_rgba(attr, src.data(), kSize, kSize, 0);
    liq_result* result = nullptr;
    if (liq_image_quantize(image, attr, &result) == LIQ_OK) {
      liq_set_dithering_level(result, 0.0f);
      liq_write_remapped_image(result, image, indices.data(), indices.size());
      const liq_palette* pal = liq_get_palette(result);
      for (int i = 0; i < kSize * kSize; ++i) {
        const liq_color c = pal->entries[indices[i]];
        out[i] = RawTexture_PixelValue{c.r, c.g, c.b, c.a};
      }
      liq_result_destroy(result);
    }
    liq_image_destroy(image);
    liq_attr_destroy(attr);
  }
  state.counters["mean_error"] = MeanError(src, out);
}
BENCHMARK(BM_PaletteImagequant)->Unit(benchmark::kMillisecond);

template <int kFit>
void BM_Dxt1Squish(benchmark::State& state) {
  const std::vector<RawTexture_PixelValue>& src = Face();
  std::vector<std::uint8_t> blocks(kSize * kSize / 2);
  for (auto _ : state) {
    squish::CompressImage(reinterpret_cast<const squish::u8*>(src.data()), kSize, kSize, blocks.data(),
                          squish::kDxt1 | kFit);
    benchmark::DoNotOptimize(blocks.data());
  }
  std::vector<RawTexture_PixelValue> out(kSize * kSize);
  squish::DecompressImage(reinterpret_cast<squish::u8*>(out.data()), kSize, kSize, blocks.data(), squish::kDxt1);
  state.counters["rms_error"] = RmsError(src, out);
}
BENCHMARK(BM_Dxt1Squish<squish::kColourRangeFit>)->Name("BM_Dxt1SquishRangeFit")->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dxt1Squish<squish::kColourClusterFit>)->Name("BM_Dxt1SquishClusterFit")->Unit(benchmark::kMillisecond);
#endif

// Two sources over the whole workspace with each blender.
void BM_Blend(benchmark::State& state) {
  const auto mode = static_cast<fx::TXRBlendRule_Mode>(state.range(0));
  std::vector<RawTexture_PixelValue> base = Face(), layer = Face(), dest(kSize * kSize);
  for (auto& p : layer) p.a = 128;
  fx::Texture32b d("d", kSize, kSize, 1, dest.data(), false, Heap());
  fx::Texture32b b("b", kSize, kSize, 1, base.data(), false, Heap());
  fx::Texture32b l("l", kSize, kSize, 1, layer.data(), false, Heap());
  fx::RawTexture* sources[2] = {&b, &l};
  for (auto _ : state) {
    fx::TexBlendParams params[2];
    params[0].percent = 0.6f;
    params[1].percent = 0.4f;
    fx::BlendTextures(mode, &d, {0, 0, kSize, kSize}, 2, sources, nullptr, params, false, Heap());
    benchmark::DoNotOptimize(dest.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kSize * kSize) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Blend)->ArgName("mode")->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// What a user would write instead: a two-source weighted sum per pixel in floats.
void BM_BlendFloatLoop(benchmark::State& state) {
  std::vector<RawTexture_PixelValue> base = Face(), layer = Face(), dest(kSize * kSize);
  for (auto _ : state) {
    for (int i = 0; i < kSize * kSize; ++i) {
      const RawTexture_PixelValue a = base[i], c = layer[i];
      dest[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(0.5f + 0.6f * a.r + 0.4f * c.r),
                                      static_cast<std::uint8_t>(0.5f + 0.6f * a.g + 0.4f * c.g),
                                      static_cast<std::uint8_t>(0.5f + 0.6f * a.b + 0.4f * c.b),
                                      static_cast<std::uint8_t>(0.5f + 0.6f * a.a + 0.4f * c.a)};
    }
    benchmark::DoNotOptimize(dest.data());
  }
  state.counters["Mpixel/s"] =
      benchmark::Counter(static_cast<double>(kSize * kSize) * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BlendFloatLoop)->Unit(benchmark::kMicrosecond);

// The sample skin file composited at 256 x 256 (skin, scar at full slider,
// tone tint) and converted into an 8-bit raster's palette and indices.
void BM_CompositeSkin(benchmark::State& state) {
  const std::vector<std::uint8_t> rules = writers::WriteTxrFile(writers::SampleSkinTxr());
  fx::TXRFile file(Heap());
  file.ReadFromStream(rules.data(), rules.size());
  file.SetSliderValue("blendfcscarleftchk", 1.0f);
  file.SetSliderValue("tintSkinColor", 0.5f);
  std::vector<RawTexture_PixelValue> skin = Face(), scar(64 * 64, RawTexture_PixelValue{120, 40, 40, 200});
  fx::Texture32b tskin("src_skin", kSize, kSize, 1, skin.data(), false, Heap());
  fx::Texture32b tscar("src_scar", 64, 64, 1, scar.data(), false, Heap());
  fx::RawTexture* sources[2] = {&tskin, &tscar};
  std::vector<RawTexture_PixelValue> ws(kSize * kSize);
  std::vector<std::uint8_t> indices(kSize * kSize);
  std::vector<RawTexture_PixelValue> clut(256);
  for (auto _ : state) {
    fx::Texture32b workspace("ws", kSize, kSize, 1, ws.data(), false, Heap());
    file.RunRule(sources, 2, &workspace);
    for (auto& p : ws) p.a = 255;
    fx::TextureDesc s = Desc32(ws);
    fx::TextureDesc d = s;
    d.mFormat = fx::FORMAT_P8;
    d.pTextureData = indices.data();
    d.pClutData = clut.data();
    fx::Convert(s, d, 4, Heap());
    benchmark::DoNotOptimize(indices.data());
  }
  state.counters["budget_ms"] = 4 * 33.37;
}
BENCHMARK(BM_CompositeSkin)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
