#pragma once
// The per-pixel arithmetic of the rasteriser that both the per-fragment path
// and the span routines use, so that the two give the same bytes: depth
// values, the TEV combiner, alpha compare, blending, logic ops and the
// quantisation to the pixel format.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gp.h"

namespace console::gx {

// A vertex after projection, with its attributes divided by w.
struct ScreenVertex {
  float x, y, depth;  // depth 0..1
  float invW;
  float colour[2][4];  // attribute / w
  float tex[8][2];
  float texQ[8];  // q / w of the projective coordinate sets
};

// A triangle set up for filling: vertices in fill order (clockwise), their
// 12.4 fixed-point positions, the top-left rule's bias per edge and the
// reciprocal of the doubled area. Edge k runs from vertex k+1 to vertex k+2,
// so its function is vertex k's weight.
struct TriangleSetup {
  ScreenVertex sv[3];
  s64 xs[3], ys[3], bias[3];
  float invArea;
  float dldx[3], dldy[3];  // steps of the weights per pixel
};

// A texel coordinate the samplers can take to an integer: NaN becomes 0 and
// magnitudes stop at 2^24, past which a float holds no fraction anyway.
inline float TexelCoord(float u) { return u == u ? std::fmin(std::fmax(u, -16777216.0f), 16777216.0f) : 0.0f; }

inline u8 ExpandBits(u32 value, u32 bits) {
  const u32 v = value >> (8 - bits);
  return static_cast<u8>((v << (8 - bits)) | (v >> (2 * bits - 8)));
}

inline void Quantise(u8 c[4], u32 pixelFormat) {
  switch (pixelFormat) {
    case GX_PF_RGBA6_Z24:
      for (int i = 0; i < 4; ++i) c[i] = ExpandBits(c[i], 6);
      break;
    case GX_PF_RGB565_Z16:
      c[0] = ExpandBits(c[0], 5);
      c[1] = ExpandBits(c[1], 6);
      c[2] = ExpandBits(c[2], 5);
      c[3] = 255;
      break;
    default:  // RGB8: no alpha is kept
      c[3] = 255;
      break;
  }
}

inline u32 DepthValue(float depth) {
  const float d = depth < 0.0f ? 0.0f : (depth > 1.0f ? 1.0f : depth);
  return static_cast<u32>(static_cast<double>(d) * 16777215.0 + 0.5);
}

inline bool Compare(u32 func, u32 a, u32 b) {
  switch (func) {
    case GX_NEVER: return false;
    case GX_LESS: return a < b;
    case GX_EQUAL: return a == b;
    case GX_LEQUAL: return a <= b;
    case GX_GREATER: return a > b;
    case GX_NEQUAL: return a != b;
    case GX_GEQUAL: return a >= b;
    default: return true;
  }
}

inline u8 ToByte(float v) {
  const float r = v + 0.5f;
  return static_cast<u8>(r <= 0.0f ? 0 : (r >= 255.0f ? 255 : static_cast<int>(r)));
}

inline s32 KonstValue(const GpState& gp, u32 sel, int component) {
  if (sel <= 7) {
    static const s32 fractions[8] = {255, 223, 191, 159, 128, 96, 64, 32};  // 8/8 .. 1/8
    return fractions[sel];
  }
  if (sel >= 0x0C && sel <= 0x0F) return gp.kColours[sel - 0x0C][component];
  if (sel >= 0x10 && sel <= 0x1F) return gp.kColours[(sel - 0x10) & 3][(sel - 0x10) >> 2];
  return 0;
}

inline s32 Clamp(s32 v, s32 lo, s32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

inline s32 Combine(s32 a, s32 b, s32 c, s32 d, const u32 op[5]) {
  a &= 255;
  b &= 255;
  c &= 255;
  const s32 cc = c + (c >> 7);
  const s32 lerp = (a * (256 - cc) + b * cc + 128) >> 8;
  s32 v = op[0] == GX_TEV_SUB ? d - lerp : d + lerp;
  if (op[1] == GX_TB_ADDHALF) v += 128;
  else if (op[1] == GX_TB_SUBHALF) v -= 128;
  switch (op[2]) {
    case GX_CS_SCALE_2: v *= 2; break;
    case GX_CS_SCALE_4: v *= 4; break;
    case GX_CS_DIVIDE_2: v >>= 1; break;
    default: break;
  }
  return op[3] != 0 ? Clamp(v, 0, 255) : Clamp(v, -1024, 1023);
}

inline u32 BlendFactor(u32 factor, bool source, const u8 src[4], const u8 dst[4], int k) {
  switch (factor) {
    case GX_BL_ZERO: return 0;
    case GX_BL_ONE: return 255;
    case 2: return source ? dst[k] : src[k];
    case 3: return 255u - (source ? dst[k] : src[k]);
    case GX_BL_SRCALPHA: return src[3];
    case GX_BL_INVSRCALPHA: return 255u - src[3];
    case GX_BL_DSTALPHA: return dst[3];
    default: return 255u - dst[3];
  }
}

inline u8 Logic(u32 op, u8 s, u8 d) {
  switch (op) {
    case GX_LO_CLEAR: return 0;
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & static_cast<u8>(~d);
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return static_cast<u8>(~s) & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return static_cast<u8>(~(s | d));
    case GX_LO_EQUIV: return static_cast<u8>(~(s ^ d));
    case GX_LO_INV: return static_cast<u8>(~d);
    case GX_LO_REVOR: return s | static_cast<u8>(~d);
    case GX_LO_INVCOPY: return static_cast<u8>(~s);
    case GX_LO_INVOR: return static_cast<u8>(~s) | d;
    case GX_LO_NAND: return static_cast<u8>(~(s & d));
    default: return 255;
  }
}

inline bool AlphaPasses(const GpState& gp, u32 a) {
  const bool pass0 = Compare(gp.alphaCompare[0], a, gp.alphaCompare[1]);
  const bool pass1 = Compare(gp.alphaCompare[3], a, gp.alphaCompare[4]);
  switch (gp.alphaCompare[2]) {
    case GX_AOP_AND: return pass0 && pass1;
    case GX_AOP_OR: return pass0 || pass1;
    case GX_AOP_XOR: return pass0 != pass1;
    default: return pass0 == pass1;
  }
}

inline u32 StoredDepth(const GpState& gp, u32 z) { return gp.pixelFormat == GX_PF_RGB565_Z16 ? (z & 0xFFFF00u) : z; }

// The pixel a shaded colour becomes over destination `dst`: blended,
// destination alpha applied, quantised to the pixel format.
inline void BlendPixel(const GpState& gp, const s32 colour[4], const u8 dst[4], u8 out[4]) {
  const u8 src[4] = {static_cast<u8>(colour[0]), static_cast<u8>(colour[1]), static_cast<u8>(colour[2]),
                     static_cast<u8>(colour[3])};
  switch (gp.blend[0]) {
    case GX_BM_BLEND:
      for (int k = 0; k < 4; ++k) {
        const u32 v = (src[k] * BlendFactor(gp.blend[1], true, src, dst, k) +
                       dst[k] * BlendFactor(gp.blend[2], false, src, dst, k) + 127) / 255;
        out[k] = static_cast<u8>(v > 255 ? 255 : v);
      }
      break;
    case GX_BM_SUBTRACT:
      for (int k = 0; k < 4; ++k) out[k] = static_cast<u8>(dst[k] > src[k] ? dst[k] - src[k] : 0);
      break;
    case GX_BM_LOGIC:
      for (int k = 0; k < 4; ++k) out[k] = Logic(gp.blend[3], src[k], dst[k]);
      break;
    default:
      std::memcpy(out, src, 4);
      break;
  }
  if (gp.dstAlphaOn) out[3] = gp.dstAlpha;
  Quantise(out, gp.pixelFormat);
}

// A row of one repeated word, kept per thread: long fills copy out of it with
// memcpy, whose stores are the widest the machine has.
struct RepeatedRow {
  u32 value = 0;
  std::size_t filled = 0;
  alignas(64) u32 words[kEfbSize];
  const u32* Of(u32 v, std::size_t count) {
    if (v != value || count > filled) {
      std::fill_n(words, count, v);
      value = v;
      filled = count;
    }
    return words;
  }
};

// Writes `count` copies of the word at dst; `slot` keeps apart the rows of
// fills that alternate (colour and depth).
inline void FillRepeated(void* dst, u32 word, std::size_t count, int slot) {
  constexpr std::size_t kShort = 32;
  if (count < kShort) {
    for (std::size_t i = 0; i < count; ++i) std::memcpy(static_cast<u8*>(dst) + i * 4, &word, 4);
    return;
  }
  static thread_local RepeatedRow rows[2];
  std::memcpy(dst, rows[slot].Of(word, count), count * 4);
}

inline void FillPixels(u8* dst, const u8 pixel[4], std::size_t count) {
  u32 word;
  std::memcpy(&word, pixel, 4);
  FillRepeated(dst, word, count, 0);
}

inline void FillWords(u32* dst, u32 value, std::size_t count) { FillRepeated(dst, value, count, 1); }

// Writes what the colour and alpha updates allow.
inline void WritePixel(const GpState& gp, u8* dst, const u8 pixel[4]) {
  if (gp.colourUpdate && gp.alphaUpdate) {
    std::memcpy(dst, pixel, 4);
    return;
  }
  if (gp.colourUpdate) std::memcpy(dst, pixel, 3);
  if (gp.alphaUpdate) dst[3] = pixel[3];
}

// A texel coordinate wrapped into a level of `size` texels.
inline u32 Wrap(s32 v, u32 size, u32 mode) {
  const s32 n = static_cast<s32>(size);
  switch (mode) {
    case GX_REPEAT: {
      const s32 m = v % n;
      return static_cast<u32>(m < 0 ? m + n : m);
    }
    case GX_MIRROR: {
      s32 m = v % (2 * n);
      if (m < 0) m += 2 * n;
      return static_cast<u32>(m < n ? m : 2 * n - 1 - m);
    }
    default:
      return static_cast<u32>(v < 0 ? 0 : (v >= n ? n - 1 : v));
  }
}

// Level of detail: log2 of the larger screen step in level-0 texels plus
// the bias; at or below 0 the texture is magnified. With edge LOD the
// diagonal steps count as well; with bias clamp a negative bias stops at
// log2 of the smaller step.
struct LodMode {
  float bias;
  bool biasClamp, edgeLod;
};
inline LodMode LodModeOf(const GXTexObj& obj) {
  return {GXGetTexObjLODBias(&obj), GXGetTexObjBiasClamp(&obj) != 0, GXGetTexObjEdgeLOD(&obj) != 0};
}
inline float TextureLod(const float deriv[4], float w, float h, const LodMode& mode) {
  const float dx = std::sqrt(deriv[0] * w * (deriv[0] * w) + deriv[1] * h * (deriv[1] * h));
  const float dy = std::sqrt(deriv[2] * w * (deriv[2] * w) + deriv[3] * h * (deriv[3] * h));
  float rho = dx > dy ? dx : dy;
  const float least = dx > dy ? dy : dx;
  if (mode.edgeLod) {
    constexpr float kHalfRoot2 = 0.70710678f;
    const float su = (deriv[0] + deriv[2]) * w, sv = (deriv[1] + deriv[3]) * h;
    const float du = (deriv[0] - deriv[2]) * w, dv = (deriv[1] - deriv[3]) * h;
    const float d1 = std::sqrt(su * su + sv * sv) * kHalfRoot2,
                d2 = std::sqrt(du * du + dv * dv) * kHalfRoot2;
    rho = std::max({rho, d1, d2});
  }
  float lod = (rho > 0.0f ? std::log2(rho) : -1000.0f) + mode.bias;
  if (mode.biasClamp && mode.bias < 0.0f) {
    const float floor = least > 0.0f ? std::log2(least) : -1000.0f;
    if (lod < floor) lod = floor;
  }
  return lod;
}

// Whether the fog state changes any pixel: a known type over a range that is
// not empty.
inline bool FogApplies(const GpState& gp) {
  const u32 type = gp.fogType;
  if (type != GX_FOG_LIN && (type < GX_FOG_EXP || type > GX_FOG_REVEXP2)) return false;
  return static_cast<double>(gp.fog[1]) > static_cast<double>(gp.fog[0]);
}

// The weight (0 .. 256) of the fog colour at stored depth z, where the fog applies.
inline s32 FogWeight(const GpState& gp, u32 z) {
  const double start = gp.fog[0], end = gp.fog[1], n = gp.fog[2], f = gp.fog[3];
  const double d = static_cast<double>(z) / 16777215.0;
  const double denominator = f - d * (f - n);
  const double eye = denominator > 0.0 ? n * f / denominator : end;
  double x = (eye - start) / (end - start);
  x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
  double fraction = x;
  switch (gp.fogType) {
    case GX_FOG_EXP:
      fraction = 1.0 - std::exp2(-8.0 * x);
      break;
    case GX_FOG_EXP2:
      fraction = 1.0 - std::exp2(-8.0 * x * x);
      break;
    case GX_FOG_REVEXP:
      fraction = std::exp2(-8.0 * (1.0 - x));
      break;
    case GX_FOG_REVEXP2:
      fraction = std::exp2(-8.0 * (1.0 - x) * (1.0 - x));
      break;
    default:
      break;
  }
  return static_cast<s32>(std::floor(256.0 * fraction + 0.5));
}

// Fog over the colour of a pixel of stored depth z (alpha kept).
inline void ApplyFog(const GpState& gp, u32 z, s32 colour[4]) {
  if (!FogApplies(gp)) return;
  const s32 w = FogWeight(gp, z);
  for (int k = 0; k < 3; ++k) colour[k] = (colour[k] * (256 - w) + gp.fogColour[k] * w + 128) >> 8;
}

// Whether any TEV stage takes an indirect operation.
inline bool AnyIndirect(const GpState& gp) {
  for (u32 i = 0; i < gp.numTevStages; ++i)
    if (gp.stages[i].Indirect()) return true;
  return false;
}

// The coordinates an indirect stage reads: its set divided by its scales
// (derivatives likewise).
inline void IndirectCoordinates(const IndStage& ind, const float tex[2], const float deriv[4], float st[2],
                                float d[4]) {
  const float fs = std::ldexp(1.0f, -static_cast<int>(ind.scale[0]));
  const float ft = std::ldexp(1.0f, -static_cast<int>(ind.scale[1]));
  st[0] = tex[0] * fs;
  st[1] = tex[1] * ft;
  d[0] = deriv[0] * fs;
  d[1] = deriv[1] * ft;
  d[2] = deriv[2] * fs;
  d[3] = deriv[3] * ft;
}

// One coordinate, in texels of a level of `size`, wrapped by an indirect wrap mode.
inline float IndirectWrap(float texels, u32 mode) {
  if (mode == GX_ITW_OFF) return texels;
  if (mode == GX_ITW_0) return 0.0f;
  const float n = static_cast<float>(256u >> (mode - GX_ITW_256));
  return texels - n * std::floor(texels / n);
}

// The coordinates of the TEV stages after their indirect operations: `tex`
// the coordinate sets, `ind` the indirect stages' texels. A direct stage
// takes its set as it is; a stage whose offset is zero and that does not
// wrap keeps its coordinate exactly.
inline void WarpCoordinates(const GpState& gp, const float tex[8][2], const u8 ind[4][4], float out[16][2]) {
  float prev[2] = {0.0f, 0.0f};
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    const float* base = tex[st.coord < 8 ? st.coord : 0];
    if (!st.Indirect()) {
      out[i][0] = base[0];
      out[i][1] = base[1];
      prev[0] = prev[1] = 0.0f;
      continue;
    }
    float off[2] = {0.0f, 0.0f};
    if (st.indMatrix != GX_ITM_OFF && st.indStage < gp.numIndStages) {
      const u8* raw = ind[st.indStage];
      const u8* swap = gp.swapTables[st.texSwap];
      const u8 texel[4] = {raw[swap[0]], raw[swap[1]], raw[swap[2]], raw[swap[3]]};
      static const u32 kBits[4] = {8, 5, 4, 3};
      const u32 bits = kBits[st.indFormat & 3];
      const s32 mask = (1 << bits) - 1, half = 1 << (bits - 1);
      s32 v[3] = {texel[3] & mask, texel[2] & mask, texel[1] & mask};  // s, t, u from alpha, blue, green
      for (int k = 0; k < 3; ++k)
        if ((st.indBias >> k) & 1) v[k] -= half;
      const float* m = gp.indMtx[st.indMatrix - GX_ITM_0];
      const float scale = std::ldexp(1.0f, gp.indMtxExp[st.indMatrix - GX_ITM_0]);
      off[0] = (m[0] * static_cast<float>(v[0]) + m[1] * static_cast<float>(v[1]) +
                m[2] * static_cast<float>(v[2])) *
               scale;
      off[1] = (m[3] * static_cast<float>(v[0]) + m[4] * static_cast<float>(v[1]) +
                m[5] * static_cast<float>(v[2])) *
               scale;
    }
    if (st.indAddPrev) {
      off[0] += prev[0];
      off[1] += prev[1];
    }
    prev[0] = off[0];
    prev[1] = off[1];
    const TexFields f = ReadTexObj(gp.texMaps[st.map < 8 ? st.map : 0]);
    const float size[2] = {static_cast<float>(f.width > 0 ? f.width : 1),
                           static_cast<float>(f.height > 0 ? f.height : 1)};
    for (int k = 0; k < 2; ++k) {
      if (st.indWrap[k] == GX_ITW_OFF)
        out[i][k] = base[k] + off[k] / size[k];
      else
        out[i][k] = (IndirectWrap(base[k] * size[k], st.indWrap[k]) + off[k]) / size[k];
    }
  }
}

// Floor of a / b for b > 0: a double estimate, within one of the answer
// while |a| stays below 2^52 (edge functions do), corrected exactly.
inline s64 FloorDiv(s64 a, s64 b) {
  constexpr s64 kExact = s64{1} << 52;
  if (a >= kExact || a <= -kExact || b >= kExact) return a >= 0 ? a / b : -((-a + b - 1) / b);
  s64 q = static_cast<s64>(std::floor(static_cast<double>(a) / static_cast<double>(b)));
  if (q * b > a)
    --q;
  else if ((q + 1) * b <= a)
    ++q;
  return q;
}
inline s64 CeilDiv(s64 a, s64 b) { return -FloorDiv(-a, b); }

// The steps of the edge functions from one pixel to the next along a row.
inline void EdgeSteps(const TriangleSetup& t, s64 stepX[3]) {
  for (int k = 0; k < 3; ++k) stepX[k] = -(t.ys[(k + 2) % 3] - t.ys[(k + 1) % 3]) * 16;
}

// The covered columns ex0 + lo .. ex0 + hi of screen row py, solved from the
// edge functions in exact integers (the same pixels the per-pixel inside test
// takes); e receives the edge functions at column ex0. False when none.
inline bool RowSpan(const TriangleSetup& t, const s64 stepX[3], s64 py, s64 ex0, s64 ex1, s64 e[3], s64* lo,
                    s64* hi) {
  const s64 sy = py * 16 + 8, sx = ex0 * 16 + 8;
  // Edge k at column ex0 + n is e[k] + n stepX[k]; inside when it is at least -bias[k].
  *lo = 0;
  *hi = ex1 - ex0;
  for (int k = 0; k < 3 && *lo <= *hi; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    e[k] = (t.xs[j] - t.xs[i]) * (sy - t.ys[i]) - (t.ys[j] - t.ys[i]) * (sx - t.xs[i]);
    const s64 margin = e[k] + t.bias[k];
    if (stepX[k] > 0) *lo = std::max(*lo, CeilDiv(-margin, stepX[k]));
    else if (stepX[k] < 0) *hi = std::min(*hi, FloorDiv(margin, -stepX[k]));
    else if (margin < 0) *hi = -1;
  }
  return *lo <= *hi;
}

// The span routines' compiled form of the GP state, made once per primitive
// on the GP's thread.
struct SpanPlan;
const SpanPlan& PreparePlan(const GpState& gp);
// Fills the part of a set-up triangle inside screen columns x0..x1 and rows
// y0..y1 (within the scissor and the EFB), shading each pixel.
void FillTriangle(const GpState& gp, const SpanPlan& plan, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1);

}  // namespace console::gx
