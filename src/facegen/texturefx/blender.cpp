/*
 * Blends up to 32 source textures into a rectangle of a 32-bit destination, on every mipmap level
 * the rectangle reaches. BlendTextures picks the blender for a mode; the shared Blend prepares the
 * sources, clips the rectangle, gathers one row per source and hands the rows to that blender's
 * BlendNPixels. A mirrored blend writes each row a second time, reflected about the centre held in
 * s_centerU, which must therefore be set beforehand. The caller's params also serve as working
 * state, since Blend stores each source's region and read position there. Sources that were
 * prepared are restored before Blend returns.
 */
#include "facegen/texturefx/blender.h"

#include <cstring>

namespace KZ::TextureFX {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);
// A fraction of the level width, shared by all blenders: 0.5 puts the mirror axis at column 128 of
// a 256-pixel level.
float s_centerU = 0.5f;
// Sizes the fixed arrays in Blend and Sources, so a larger count has to be refused before they are
// filled.
constexpr int kMaxSources = 32;

// The low 8 bits of int(v), NaN and range handled.
std::uint8_t LowByte(float v) { return static_cast<std::uint8_t>(static_cast<unsigned>(TruncToInt(v)) & 0xFFu); }

std::uint8_t ClampInt(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Reads n pixels of a source row from curX on, wrapping at endX back to
// startX so that a source narrower than the rectangle never reads past its
// region; reads outside the level give transparent black.
void ReadWrapped(RawTexture* t, const TexBlendParams& p, int x, int y, RawTexture_PixelValue* out, int n) {
  int done = 0;
  const int span = p.endX - p.startX;
  // An empty region would never let the loop below advance, so the pixel column at startX is
  // repeated for the whole row instead.
  if (span <= 0) {
    for (int k = 0; k < n; ++k) t->GetNPixels(p.startX, y, out + k, p.curMipmap, 1);
    return;
  }
  // For a region of columns 0 to 3, x = 2 and n = 7, the runs are 2, 4 and 1 pixels: columns 2-3,
  // 0-3, then 0.
  while (done < n) {
    if (x >= p.endX || x < p.startX) x = p.startX;
    int run = p.endX - x;
    if (run > n - done) run = n - done;
    t->GetNPixels(x, y, out + done, p.curMipmap, run);
    done += run;
    x += run;
  }
}

// A source row the blend may read in place: linear untinted 32-bit pixels
// of another texture, the whole run inside the source region and level (a
// mirrored blend reverses its rows, so it copies them).
bool DirectRow(RawTexture* t, const TexBlendParams& p, int w, bool mirrored) {
  // The order matters: the cast to Texture32b comes only after the format test has passed.
  if (mirrored || t->GetFormat() != FORMAT_A8R8G8B8 || t->IsTinting() || static_cast<Texture32b*>(t)->IsSwizzled())
    return false;
  // The sum is made in 64 bits so that a large curX cannot overflow. A run that would wrap at endX
  // fails here and goes through ReadWrapped.
  return p.curX >= p.startX && p.curX >= 0 && static_cast<std::int64_t>(p.curX) + w <= p.endX &&
         p.endX <= t->LevelWidth(p.curMipmap) && p.curY >= 0 && p.curY < t->LevelHeight(p.curMipmap);
}

// The sources' rows and percents in locals: the byte stores into the
// destination may alias anything, so nothing read through a pointer would
// stay in registers across them.
struct Sources {
  // The count must already be checked against kMaxSources, because the arrays are filled without a
  // test.
  Sources(int count, RawTexture_PixelValue** rows, const TexBlendParams* params) : n(count) {
    for (int i = 0; i < count; ++i) {
      row[i] = rows[i];
      percent[i] = params[i].percent;
    }
  }
  int n;
  const RawTexture_PixelValue* row[kMaxSources];
  float percent[kMaxSources];
};

}  // namespace

void SetBlendCenterU(float centerU) { s_centerU = centerU; }
float GetBlendCenterU() { return s_centerU; }

// By default sources are blended as they are. A blender that overrides this pair gets back, in the
// restore call, the pointer its prepare call returned.
void* TexBlender::PrepareTextureForBlend(RawTexture*, float, int) { return nullptr; }
void TexBlender::RestoreTextureFromBlend(RawTexture*, float, void*) {}

bool TexBlender::Blend(const TexBlendRect& rect, int count, RawTexture** textures, const int* scales,
                       TexBlendParams* params, bool mirrored, KZ::Allocator::IAllocator* allocator) {
  // All refusals come before the first prepare call, so an early return has nothing to restore.
  if (mDestTexture == nullptr || count <= 0 || count > kMaxSources || allocator == nullptr) return false;
  for (int i = 0; i < count; ++i)
    if (textures[i] == nullptr) return false;
  void* restore[kMaxSources];
  for (int i = 0; i < count; ++i) restore[i] = PrepareTextureForBlend(textures[i], params[i].percent, i);

  bool ok = true;
  const int destW = mDestTexture->Width();
  for (int n = 0; n < mDestTexture->NumMipmaps() && ok; ++n) {
    const int levelW = mDestTexture->LevelWidth(n);
    const int levelH = mDestTexture->LevelHeight(n);
    // The rectangle is kept inside the level (in 64 bits: rule files give
    // any coordinates).
    std::int64_t lx0 = rect.x >> n, ly0 = rect.y >> n, lw = rect.w >> n, lh = rect.h >> n;
    // Cutting the left edge also shortens the width: x = -3 with w = 10 becomes x = 0 with w = 7.
    if (lx0 < 0) {
      lw += lx0;
      lx0 = 0;
    }
    if (ly0 < 0) {
      lh += ly0;
      ly0 = 0;
    }
    if (lx0 + lw > levelW) lw = levelW - lx0;
    if (ly0 + lh > levelH) lh = levelH - ly0;
    // A level the rectangle misses, or where it shrinks to nothing, is skipped and is not a
    // failure.
    if (lw <= 0 || lh <= 0) continue;
    const int x0 = static_cast<int>(lx0), y0 = static_cast<int>(ly0), w = static_cast<int>(lw), h = static_cast<int>(lh);
    const std::size_t rowBytes = sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(w);
    // One allocation holds a row of w pixels for each source, and source i starts at pixel i * w.
    // Three sources at w = 64 take 768 bytes.
    auto* buffers = static_cast<RawTexture_PixelValue*>(allocator->Alloc(rowBytes * static_cast<std::size_t>(count), kAlign16));
    if (buffers == nullptr) {
      // Levels already blended stay written. Leaving by break rather than return still runs the
      // restore loop.
      ok = false;
      break;
    }
    RawTexture_PixelValue* rows[kMaxSources];
    for (int i = 0; i < count; ++i) {
      rows[i] = buffers + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
      TexBlendParams& p = params[i];
      const int mips = textures[i]->NumMipmaps();
      // A source with fewer levels than the destination keeps supplying its smallest one: with 3
      // mipmaps, destination level 5 reads level 2.
      p.curMipmap = n < mips - 1 ? n : mips - 1;
      const int W = textures[i]->LevelWidth(p.curMipmap);
      const int H = textures[i]->LevelHeight(p.curMipmap);
      // The source region is kept inside the source level.
      auto inside = [](float f, int size) {
        // Region edges are fractions of the level, so 0.25 of a 256-pixel width gives column 64.
        const int v = TruncToInt(f * static_cast<float>(size));
        return v < 0 ? 0 : (v > size ? size : v);
      };
      p.startX = inside(p.u0, W);
      p.startY = inside(p.v0, H);
      p.endX = inside(p.u1, W);
      p.endY = inside(p.v1, H);
      p.curX = p.startX;
      p.curY = p.startY;
    }
    RawTexture_PixelValue* level = mDestTexture->LevelPixels(n);
    for (int y = y0; y < y0 + h; ++y) {
      RawTexture_PixelValue* dest = level + (static_cast<std::size_t>(y) * static_cast<std::size_t>(levelW) + x0);
      for (int i = 0; i < count; ++i) {
        TexBlendParams& p = params[i];
        // A scale of 2 stretches the source to double size, and any other value counts as 1. For a
        // region of rows 0 to 63, curY then runs from 0 to 127 and row curY / 2 is read, each row
        // twice.
        const int scale = scales != nullptr && scales[i] == 2 ? 2 : 1;
        // Going back to the start of the region tiles a source that is smaller than the rectangle.
        if (p.curX >= p.endX) p.curX = p.startX;
        if (p.curY >= p.endY * scale) p.curY = p.startY;
        // The destination is never read in place when it is also a source: the blend writes the
        // row while reading, and a shifted run could pick up pixels it has just written.
        if (scale == 1 && textures[i] != mDestTexture && DirectRow(textures[i], p, w, mirrored)) {
          // Linear untinted 32-bit rows are read where they lie.
          auto* source = static_cast<Texture32b*>(textures[i]);
          rows[i] = source->LevelPixels(p.curMipmap) +
                    (static_cast<std::size_t>(p.curY) * static_cast<std::size_t>(source->LevelWidth(p.curMipmap)) +
                     static_cast<std::size_t>(p.curX));
        } else if (scale == 1) {
          // The row pointer is set again because an earlier row may have pointed it into the
          // texture itself.
          rows[i] = buffers + static_cast<std::size_t>(i) * static_cast<std::size_t>(w);
          ReadWrapped(textures[i], p, p.curX, p.curY, rows[i], w);
        } else {
          const int half = w / 2;
          ReadWrapped(textures[i], p, p.curX, p.curY / 2, rows[i], half);
          // Each pixel doubled horizontally, filled from the right.
          for (int k = w - 1; k >= 0; --k) rows[i][k] = rows[i][k / 2 < half ? k / 2 : (half > 0 ? half - 1 : 0)];
        }
      }
      BlendNPixels(n, count, textures, params, w, rows, dest);
      if (mirrored) {
        // The reflected span starts at twice the centre minus the right edge. With the centre at
        // 128, x0 = 20 and w = 30, xm is 206, so columns 20-49 map to 206-235.
        const std::int64_t xm = 2 * static_cast<std::int64_t>(TruncToInt(s_centerU * static_cast<float>(levelW))) - x0 - w;
        for (int i = 0; i < count; ++i) {
          TexBlendParams& p = params[i];
          // When the destination is a source, the second pass needs the pixels that already lie at
          // the reflected place, in their own order, so they are read afresh and not reversed.
          if (textures[i] == mDestTexture) {
            const std::int64_t c = TruncToInt(s_centerU * static_cast<float>(textures[i]->LevelWidth(n)));
            const std::int64_t xs = 2 * c - p.curX - w;
            if (xs >= 0 && xs <= textures[i]->LevelWidth(n))
              textures[i]->GetNPixels(static_cast<int>(xs), p.curY, rows[i], p.curMipmap, w);
            else
              std::memset(rows[i], 0, sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(w));
          } else {
            // Other sources are reversed, so the pixel blended at x0 lands on the last column of
            // the reflected span.
            for (int a = 0, b = w - 1; a < b; ++a, --b) std::swap(rows[i][a], rows[i][b]);
          }
        }
        // The mirrored row is written only where it lies inside the level.
        if (xm >= 0 && xm + w <= levelW) {
          // The test covers the whole span: if even one column falls outside the level, none of
          // the reflected row is written.
          BlendNPixels(n, count, textures, params, w, rows,
                       level + (static_cast<std::size_t>(y) * static_cast<std::size_t>(levelW) + static_cast<std::size_t>(xm)));
        }
      }
      for (int i = 0; i < count; ++i) {
        TexBlendParams& p = params[i];
        const int scale = scales != nullptr && scales[i] == 2 ? 2 : 1;
        // The read position moves by the source pixels used, and curY steps only once curX reaches
        // the region's end. A region as wide as the rectangle gives a new source row each time;
        // one of 64 columns under w = 32 supplies two destination rows from each source row.
        p.curX += scale == 1 ? w : w / 2;
        if (p.curX >= p.endX) {
          p.curX = p.startX;
          p.curY += 1;
        }
      }
    }
    allocator->Free(buffers, rowBytes * static_cast<std::size_t>(count));
  }
  (void)destW;
  // Reverse order, so a source listed twice gets its own palette back.
  for (int i = count - 1; i >= 0; --i) RestoreTextureFromBlend(textures[i], params[i].percent, restore[i]);
  // False here means that a row buffer could not be allocated.
  return ok;
}

// ---------------------------------------------------------------- LERP

void* TexBlendLerp::PrepareTextureForBlend(RawTexture* texture, float percent, int index) {
  // The texture is told the mode and its weight, so that it can get its pixels ready for the
  // summing path in BlendNPixels.
  return texture->PrepareTextureForBlend(TXRBLENDRULE_MODE_LERP, percent, index);
}
void TexBlendLerp::RestoreTextureFromBlend(RawTexture* texture, float percent, void* data) {
  texture->RestoreTextureFromBlend(TXRBLENDRULE_MODE_LERP, percent, data);
}

void TexBlendLerp::BlendNPixels(int, int count, RawTexture** textures, const TexBlendParams* params, int n,
                                RawTexture_PixelValue** rows, RawTexture_PixelValue* d) {
  if (count > kMaxSources) return;
  const Sources src(count, rows, params);
  // When the first source reports ready, the rows are taken as already weighted: no percent is
  // applied and they are only summed. The one answer decides for all sources.
  if (textures[0]->IsReadyForFastBlend()) {
    for (int k = 0; k < n; ++k) {
      float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
      for (int i = 0; i < src.n; ++i) {
        const RawTexture_PixelValue px = src.row[i][k];
        r += px.r;
        g += px.g;
        b += px.b;
        a += px.a;
      }
      // Adding 0.5 rounds to nearest. LowByte wraps rather than clamps, so weights have to add up
      // to no more than 1: a sum of 300 would be stored as 44.
      d[k] = RawTexture_PixelValue{LowByte(0.5f + r), LowByte(0.5f + g), LowByte(0.5f + b), LowByte(0.5f + a)};
    }
    return;
  }
  // A lone source at full weight needs no arithmetic. The rows must not overlap for memcpy, which
  // is why Blend copies rows that come from the destination.
  if (count == 1 && params[0].percent == 1.0f) {
    std::memcpy(d, rows[0], sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  if (src.n == 2) {
    // The common two-source blend, the same sums without the inner loop.
    const RawTexture_PixelValue* r0 = src.row[0];
    const RawTexture_PixelValue* r1 = src.row[1];
    // Percents of 0.25 and 0.75 over values 200 and 100 give 50 + 75 = 125.
    const float p0 = src.percent[0], p1 = src.percent[1];
    for (int k = 0; k < n; ++k) {
      const RawTexture_PixelValue a = r0[k], b = r1[k];
      d[k] = RawTexture_PixelValue{LowByte(0.5f + (p0 * a.r + p1 * b.r)), LowByte(0.5f + (p0 * a.g + p1 * b.g)),
                                   LowByte(0.5f + (p0 * a.b + p1 * b.b)), LowByte(0.5f + (p0 * a.a + p1 * b.a))};
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    float r = 0.0f, g = 0.0f, b = 0.0f, a = 0.0f;
    for (int i = 0; i < src.n; ++i) {
      const float p = src.percent[i];
      const RawTexture_PixelValue px = src.row[i][k];
      r += p * px.r;
      g += p * px.g;
      b += p * px.b;
      a += p * px.a;
    }
    d[k] = RawTexture_PixelValue{LowByte(0.5f + r), LowByte(0.5f + g), LowByte(0.5f + b), LowByte(0.5f + a)};
  }
}

// ---------------------------------------------------------------- ADD

void TexBlendAdd::BlendNPixels(int, int count, RawTexture**, const TexBlendParams* params, int n,
                               RawTexture_PixelValue** rows, RawTexture_PixelValue* d) {
  if (count > kMaxSources) return;
  const Sources src(count, rows, params);
  // The first row is the base: its percent is not used and its alpha passes through unchanged.
  if (src.n == 2) {
    const RawTexture_PixelValue* r0 = src.row[0];
    const RawTexture_PixelValue* r1 = src.row[1];
    const float p1 = src.percent[1];
    for (int k = 0; k < n; ++k) {
      const RawTexture_PixelValue base = r0[k], s = r1[k];
      // An alpha of 128 counts as full weight, and 255 nearly doubles the layer. At percent 0.5
      // and alpha 128, a layer value of 100 adds 50.
      const float w = p1 * static_cast<float>(s.a) / 128.0f;
      d[k] = RawTexture_PixelValue{ClampByte(static_cast<float>(base.r) + w * s.r),
                                   ClampByte(static_cast<float>(base.g) + w * s.g),
                                   ClampByte(static_cast<float>(base.b) + w * s.b), base.a};
    }
    return;
  }
  for (int k = 0; k < n; ++k) {
    const RawTexture_PixelValue base = src.row[0][k];
    float r = base.r, g = base.g, b = base.b;
    for (int i = 1; i < src.n; ++i) {
      const RawTexture_PixelValue s = src.row[i][k];
      const float w = src.percent[i] * static_cast<float>(s.a) / 128.0f;
      r += w * s.r;
      g += w * s.g;
      b += w * s.b;
    }
    // Clamping waits until the last layer is in, so the running sum may pass 255 without being cut
    // at each step.
    d[k] = RawTexture_PixelValue{ClampByte(r), ClampByte(g), ClampByte(b), base.a};
  }
}

// ---------------------------------------------------------------- MULTIPLY, OVERLAY

void TexBlendMultiply::BlendNPixels(int, int count, RawTexture**, const TexBlendParams* params, int n,
                                    RawTexture_PixelValue** rows, RawTexture_PixelValue* d) {
  // Without a layer the base row is passed through. Only rows 0 and 1 are used, so further sources
  // have no effect.
  if (count < 2) {
    std::memcpy(d, rows[0], sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  const RawTexture_PixelValue* baseRow = rows[0];
  const RawTexture_PixelValue* layerRow = rows[1];
  const float percent = params[1].percent;
  for (int k = 0; k < n; ++k) {
    const RawTexture_PixelValue base = baseRow[k];
    const RawTexture_PixelValue layer = layerRow[k];
    // The layer's alpha and percent together set how far the base moves towards the product.
    const float e = static_cast<float>(layer.a) / 255.0f * percent;
    auto ch = [e](std::uint8_t b, std::uint8_t l) {
      const float fb = b;
      // A layer value of 255 leaves the base alone and lower values darken it. Base 200 with layer
      // 128 gives about 100 at e = 1 and about 150 at e = 0.5.
      return ClampByte(fb + e * (fb * static_cast<float>(l) / 255.0f - fb));
    };
    d[k] = RawTexture_PixelValue{ch(base.r, layer.r), ch(base.g, layer.g), ch(base.b, layer.b), base.a};
  }
}

void TexBlendOverlay::BlendNPixels(int, int count, RawTexture**, const TexBlendParams* params, int n,
                                   RawTexture_PixelValue** rows, RawTexture_PixelValue* d) {
  if (count < 2) {
    std::memcpy(d, rows[0], sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  const RawTexture_PixelValue* baseRow = rows[0];
  const RawTexture_PixelValue* layerRow = rows[1];
  const float percent = params[1].percent;
  for (int k = 0; k < n; ++k) {
    const RawTexture_PixelValue base = baseRow[k];
    const RawTexture_PixelValue layer = layerRow[k];
    // This blend is a plain mix towards the layer's colour, weighted by the layer's alpha and
    // percent. The base keeps its own alpha.
    const float e = static_cast<float>(layer.a) / 255.0f * percent;
    auto ch = [e](std::uint8_t b, std::uint8_t l) {
      // Base 100, layer 200 and e = 0.5 give a step of 50 and a result of 150. The step is cut
      // towards zero, so 1.5 becomes 1.
      int d = TruncToInt(e * (static_cast<float>(l) - static_cast<float>(b)));
      // Two bytes differ by at most 255, so the limit costs nothing for ordinary weights and keeps
      // b + d from overflowing.
      d = d < -255 ? -255 : (d > 255 ? 255 : d);  // percents outside 0..1 from rule files
      return ClampInt(b + d);
    };
    d[k] = RawTexture_PixelValue{ch(base.r, layer.r), ch(base.g, layer.g), ch(base.b, layer.b), base.a};
  }
}

// ---------------------------------------------------------------- SOFTLIGHT

void* TexBlendSoftLight::PrepareTextureForBlend(RawTexture* texture, float percent, int index) {
  return texture->PrepareTextureForBlend(TXRBLENDRULE_MODE_SOFTLIGHT, percent, index);
}
void TexBlendSoftLight::RestoreTextureFromBlend(RawTexture* texture, float percent, void* data) {
  texture->RestoreTextureFromBlend(TXRBLENDRULE_MODE_SOFTLIGHT, percent, data);
}

void TexBlendSoftLight::BlendNPixels(int, int count, RawTexture** textures, const TexBlendParams* params, int n,
                                     RawTexture_PixelValue** rows, RawTexture_PixelValue* d) {
  if (count < 2) {
    std::memcpy(d, rows[0], sizeof(RawTexture_PixelValue) * static_cast<std::size_t>(n));
    return;
  }
  const RawTexture_PixelValue* baseRow = rows[0];
  const RawTexture_PixelValue* layerRow = rows[1];
  // A ready layer holds signed steps instead of colours, with the percent no longer applied here.
  if (textures[1]->IsReadyForFastBlend()) {
    for (int k = 0; k < n; ++k) {
      const RawTexture_PixelValue base = baseRow[k];
      const RawTexture_PixelValue layer = layerRow[k];
      // The byte is read as signed: 246 means -10, so a base of 100 becomes 90.
      auto ch = [](std::uint8_t b, std::uint8_t l) { return ClampInt(b + static_cast<std::int8_t>(l)); };
      // Alpha takes a step here too, unlike in the path below, which keeps the base's alpha.
      d[k] = RawTexture_PixelValue{ch(base.r, layer.r), ch(base.g, layer.g), ch(base.b, layer.b), ch(base.a, layer.a)};
    }
    return;
  }
  const float percent = params[1].percent;
  for (int k = 0; k < n; ++k) {
    const RawTexture_PixelValue base = baseRow[k];
    // Only the layer's red channel is read, as a grey level where 127 changes nothing. At percent
    // 0.5 a value of 227 gives 100 * 0.5 * 1.007874, cut to 50, which is added to all three
    // colours.
    int delta = TruncToInt(1.0078740f * percent * static_cast<float>(layerRow[k].r - 127));
    // The step is held to the range of a signed byte, the same range the ready path can express.
    delta = delta < -128 ? -128 : (delta > 127 ? 127 : delta);
    d[k] = RawTexture_PixelValue{ClampInt(base.r + delta), ClampInt(base.g + delta), ClampInt(base.b + delta), base.a};
  }
}

// The blender is a temporary that lasts for the one call. A mode without a case returns false
// before anything is prepared or written.
bool BlendTextures(TXRBlendRule_Mode mode, Texture32b* destination, const TexBlendRect& rect, int count,
                   RawTexture** textures, const int* scales, TexBlendParams* params, bool mirrored,
                   KZ::Allocator::IAllocator* allocator) {
  switch (mode) {
    case TXRBLENDRULE_MODE_LERP:
      return TexBlendLerp(destination).Blend(rect, count, textures, scales, params, mirrored, allocator);
    case TXRBLENDRULE_MODE_ADD:
      return TexBlendAdd(destination).Blend(rect, count, textures, scales, params, mirrored, allocator);
    case TXRBLENDRULE_MODE_MULTIPLY:
      return TexBlendMultiply(destination).Blend(rect, count, textures, scales, params, mirrored, allocator);
    case TXRBLENDRULE_MODE_OVERLAY:
      return TexBlendOverlay(destination).Blend(rect, count, textures, scales, params, mirrored, allocator);
    case TXRBLENDRULE_MODE_SOFTLIGHT:
      return TexBlendSoftLight(destination).Blend(rect, count, textures, scales, params, mirrored, allocator);
    default:
      return false;
  }
}

}  // namespace KZ::TextureFX
