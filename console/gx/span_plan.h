// The plan the span routines fill a triangle from: which attributes the
// stages read, where each TEV input comes from, the samplers over decoded
// textures; and the sampler the span routines share. Private to the chip.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>

#include <immintrin.h>

#include "gp.h"
#include "pixel.h"

namespace console::gx {

// A sampler: one texture map read through one coordinate set.
struct SamplerPlan {
  DecodedTexture* texture;  // null: the sample is zero
  u32 map, set;
  s32 warp;  // the TEV stage whose offset coordinate it reads, -1: the set's
  u32 wrapS, wrapT;
  bool magLinear, minLinear, mipmaps, mipNearest;
  float width, height, minLod, maxLod, last;
  LodMode lodMode;
  bool flatLod;  // without derivatives the level of detail is one value
  float lod;
  DecodedLevel level0;  // decoded when a primitive first reads the texture
};

struct StagePlan {
  u8 colourIn[4][3];
  u8 alphaIn[4];
  u32 colourOp[5], alphaOp[5];
  u32 cOut, aOut;
  s32 sampler;  // -1: the texel is zero or not read
  s32 ras;      // colour pair, -1: zero
  s32 konst[4];
  u8 texSwap[4], rasSwap[4];  // the source channel of each component read
};

struct SpanPlan {
  u32 stages;
  StagePlan stage[GX_MAX_TEVSTAGE];
  u32 samplers;
  SamplerPlan sampler[GX_MAX_TEVSTAGE];
  bool pairUsed[2];   // the colour pair's rasterised value is read
  bool pairVertex[2]; // and interpolated from the vertices
  // Per pair and component: interpolated from the vertices, or the material
  // register.
  bool matVertex[2][4];
  s32 matReg[2][4];
  u32 sets;  // coordinate sets that are computed: 0 .. sets - 1
  bool setUsed[8];
  bool projective[8];  // the set's q divides s and t
  bool derivatives;
  bool indirect;  // stages offset their coordinates
  bool fog;
  SamplerPlan indSampler[4];  // per indirect stage; a null texture reads zero
  s16 regs[16];
  // The state key of the specialised routines: one stage passing the
  // rasterised colour, modulating a texel by it or replacing it by a texel,
  // and the blend (none, source alpha over, or any other).
  enum Shade : u8 { kGeneral, kPass, kModulate, kReplace } shade;
  enum Blend : u8 { kBlendNone, kBlendAlpha, kBlendAny } blend;
  bool alphaAlways;  // the alpha compare passes every value
  u64 made;  // a new number each time a plan is made, for what fillers keep of it
};

using SpanRoutine = void (*)(const GpState&, const SpanPlan&, const TriangleSetup&, s64, s64, s64, s64);

// The specialised routine for a plan's shading and blend, filling four
// pixels at a time (any x86-64), or eight (processors with AVX2).
SpanRoutine SimpleRoutine4(SpanPlan::Shade shade, SpanPlan::Blend blend);
SpanRoutine SimpleRoutine8(SpanPlan::Shade shade, SpanPlan::Blend blend);
// Any plan's stages, four or eight pixels at a time.
SpanRoutine StagesRoutine4(SpanPlan::Blend blend);
SpanRoutine StagesRoutine8(SpanPlan::Blend blend);

// Internal to each file that includes this one: the lane routines built for
// another instruction set inline their own copy.
namespace {

// Slots of a pixel's value table, which the TEV inputs index.
enum Slot : u8 {
  kRegs = 0,    // PREV, REG0, REG1, REG2, four components each
  kTex = 16,    // the stage's texel
  kRas = 20,    // the stage's rasterised colour
  kKonst = 24,  // the stage's constant
  kOne = 28,
  kHalf = 29,
  kZero = 30,
  kSlots = 32,
};

// Wrap, with a mask for the repeat of a power-of-two size (the same values).
[[gnu::always_inline]] inline u32 WrapFast(s32 v, u32 size, u32 mode) {
  if (mode == GX_REPEAT && (size & (size - 1)) == 0) return static_cast<u32>(v) & (size - 1);
  return Wrap(v, size, mode);
}

// Nearest or bilinear sampling of one decoded level at normalised (s, t),
// as the per-fragment sampler does it.
[[gnu::always_inline]] inline void SampleLevel(const SamplerPlan& sm, const DecodedLevel& lv, float s, float t,
                                               bool linear, u8 out[4]) {
  const float u = TexelCoord(s * static_cast<float>(lv.width));
  const float v = TexelCoord(t * static_cast<float>(lv.height));
  if (!linear) {
    const s32 x = static_cast<s32>(std::floor(u));
    const s32 y = static_cast<s32>(std::floor(v));
    const u32 xw = WrapFast(x, lv.width, sm.wrapS), yw = WrapFast(y, lv.height, sm.wrapT);
    std::memcpy(out, lv.rgba + (std::size_t{yw} * lv.width + xw) * 4, 4);
    return;
  }
  const float uc = u - 0.5f, vc = v - 0.5f;
  const float fu = std::floor(uc), fv = std::floor(vc);
  const s32 x0 = static_cast<s32>(fu), y0 = static_cast<s32>(fv);
  const u32 wu = static_cast<u32>((uc - fu) * 256.0f), wv = static_cast<u32>((vc - fv) * 256.0f);
  const u32 xa = WrapFast(x0, lv.width, sm.wrapS), xb = WrapFast(x0 + 1, lv.width, sm.wrapS);
  const u32 ya = WrapFast(y0, lv.height, sm.wrapT), yb = WrapFast(y0 + 1, lv.height, sm.wrapT);
  const u8* r0 = lv.rgba + std::size_t{ya} * lv.width * 4;
  const u8* r1 = lv.rgba + std::size_t{yb} * lv.width * 4;
  const u8 *t00 = r0 + xa * 4, *t10 = r0 + xb * 4, *t01 = r1 + xa * 4, *t11 = r1 + xb * 4;
  for (int c = 0; c < 4; ++c) {
    const u32 top = t00[c] * (256 - wu) + t10[c] * wu;
    const u32 bottom = t01[c] * (256 - wu) + t11[c] * wu;
    out[c] = static_cast<u8>((top * (256 - wv) + bottom * wv + 32768) >> 16);
  }
}

[[gnu::always_inline]] inline void Sample(const SamplerPlan& sm, float s, float t, const float deriv[4], u8 out[4]) {
  if (sm.texture == nullptr) {
    std::memset(out, 0, 4);
    return;
  }
  float lod = sm.flatLod ? sm.lod : TextureLod(deriv, sm.width, sm.height, sm.lodMode);
  if (lod <= 0.0f) {
    SampleLevel(sm, sm.level0, s, t, sm.magLinear, out);
    return;
  }
  if (!sm.mipmaps) {
    SampleLevel(sm, sm.level0, s, t, sm.minLinear, out);
    return;
  }
  lod = lod < sm.minLod ? sm.minLod : (lod > sm.maxLod ? sm.maxLod : lod);
  if (lod > sm.last) lod = sm.last;
  if (lod < 0.0f) lod = 0.0f;
  if (sm.mipNearest) {
    const u32 level = static_cast<u32>(std::floor(lod + 0.5f));
    SampleLevel(sm, CachedLevel(sm.texture, level), s, t, sm.minLinear, out);
    return;
  }
  const float base = std::floor(lod);
  const u32 level = static_cast<u32>(base);
  const u32 weight = static_cast<u32>((lod - base) * 256.0f);
  u8 a[4], b[4];
  SampleLevel(sm, CachedLevel(sm.texture, level), s, t, sm.minLinear, a);
  if (weight == 0) {
    std::memcpy(out, a, 4);
    return;
  }
  SampleLevel(sm, CachedLevel(sm.texture, level + 1), s, t, sm.minLinear, b);
  for (int c = 0; c < 4; ++c) out[c] = static_cast<u8>((a[c] * (256 - weight) + b[c] * weight + 128) >> 8);
}

}  // namespace
}  // namespace console::gx
