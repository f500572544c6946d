#include "facegen/working_texture.h"

namespace TULM::Pelvan {

using KZ::TextureFX::RawTexture_PixelValue;

void BakedRasterSize(int width, int height, std::uint32_t flags, int* outWidth, int* outHeight) {
  auto half = [](int v) {
    const int h = KZ::TextureFX::TruncToInt(static_cast<float>(v) / 2.0f);
    return h < 1 ? 1 : h;
  };
  const int w = (flags & kSelectionHalveWidth) != 0 ? half(width) : width;
  const int candidate = (flags & kSelectionHalveHeight) != 0 ? half(height) : height;
  *outWidth = w;
  *outHeight = (candidate == w || w == 2 * candidate) ? candidate : height;
}

bool ResizePixels32(const RawTexture_PixelValue* src, int w, int h, RawTexture_PixelValue* dst, int nw, int nh) {
  if (src == nullptr || dst == nullptr || nw <= 0 || nh <= 0 || nw > w || nh > h) return false;
  const int fx = w / nw;
  const int fy = h / nh;
  const unsigned box = static_cast<unsigned>(fx * fy);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      unsigned r = 0, g = 0, b = 0, a = 0;
      for (int j = 0; j < fy; ++j)
        for (int i = 0; i < fx; ++i) {
          const RawTexture_PixelValue& p = src[(y * fy + j) * w + x * fx + i];
          r += p.r;
          g += p.g;
          b += p.b;
          a += p.a;
        }
      dst[y * nw + x] = RawTexture_PixelValue{static_cast<std::uint8_t>(r / box), static_cast<std::uint8_t>(g / box),
                                              static_cast<std::uint8_t>(b / box), static_cast<std::uint8_t>(a / box)};
    }
  return true;
}

bool ResizePixels8(const std::uint8_t* src, const RawTexture_PixelValue* palette, int w, int h, std::uint8_t* dst,
                   int nw, int nh) {
  if (src == nullptr || palette == nullptr || dst == nullptr || nw <= 0 || nh <= 0 || nw > w || nh > h) return false;
  const int fx = w / nw;
  const int fy = h / nh;
  const unsigned box = static_cast<unsigned>(fx * fy);
  for (int y = 0; y < nh; ++y)
    for (int x = 0; x < nw; ++x) {
      RawTexture_PixelValue target{0, 0, 0, 0};
      bool found = false, transparentBlack = false;
      unsigned r = 0, g = 0, b = 0;
      for (int j = 0; j < fy; ++j)
        for (int i = 0; i < fx; ++i) {
          const RawTexture_PixelValue c = palette[src[(y * fy + j) * w + x * fx + i]];
          if (c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0) transparentBlack = true;
          if (c.a > 0 && (!found || c.a > target.a)) {
            target = c;
            found = true;
          }
          r += c.r;
          g += c.g;
          b += c.b;
        }
      if (transparentBlack) {
        target = RawTexture_PixelValue{0, 0, 0, 0};
      } else if (!found) {
        target = RawTexture_PixelValue{static_cast<std::uint8_t>(r / box), static_cast<std::uint8_t>(g / box),
                                       static_cast<std::uint8_t>(b / box), 0};
      }
      int best = -1;
      int bestDistance = 0;
      for (int k = 0; k < 256; ++k) {
        const RawTexture_PixelValue& e = palette[k];
        if (e.a != target.a) continue;
        const int dr = e.r - target.r, dg = e.g - target.g, db = e.b - target.b;
        const int d = dr * dr + dg * dg + db * db;
        if (best < 0 || d < bestDistance) {
          best = k;
          bestDistance = d;
        }
      }
      dst[y * nw + x] = static_cast<std::uint8_t>(best < 0 ? 0 : best);
    }
  return true;
}

}  // namespace TULM::Pelvan
