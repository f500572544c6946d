// The span routines of the rasteriser: a triangle's state is compiled once
// per primitive into a plan (which attributes the stages read, where each
// TEV input comes from, the samplers over decoded textures), and each row's
// covered span is then shaded pixel by pixel with exactly the arithmetic of
// the per-fragment path, so the two write the same bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "gp.h"
#include "pixel.h"

namespace console::gx {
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

u8 ColourSlot(u32 arg, int k) {
  switch (arg) {
    case GX_CC_CPREV: return static_cast<u8>(kRegs + k);
    case GX_CC_APREV: return kRegs + 3;
    case GX_CC_C0: return static_cast<u8>(kRegs + 4 + k);
    case GX_CC_A0: return kRegs + 7;
    case GX_CC_C1: return static_cast<u8>(kRegs + 8 + k);
    case GX_CC_A1: return kRegs + 11;
    case GX_CC_C2: return static_cast<u8>(kRegs + 12 + k);
    case GX_CC_A2: return kRegs + 15;
    case GX_CC_TEXC: return static_cast<u8>(kTex + k);
    case GX_CC_TEXA: return kTex + 3;
    case GX_CC_RASC: return static_cast<u8>(kRas + k);
    case GX_CC_RASA: return kRas + 3;
    case GX_CC_ONE: return kOne;
    case GX_CC_HALF: return kHalf;
    case GX_CC_KONST: return static_cast<u8>(kKonst + k);
    default: return kZero;
  }
}

u8 AlphaSlot(u32 arg) {
  switch (arg) {
    case GX_CA_APREV: return kRegs + 3;
    case GX_CA_A0: return kRegs + 7;
    case GX_CA_A1: return kRegs + 11;
    case GX_CA_A2: return kRegs + 15;
    case GX_CA_TEXA: return kTex + 3;
    case GX_CA_RASA: return kRas + 3;
    case GX_CA_KONST: return kKonst + 3;
    default: return kZero;
  }
}

}  // namespace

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
};

namespace {

bool IsMipmapped(const TexFields& f) {
  return f.mipmap && f.minFilter >= GX_NEAR_MIP_NEAR && f.minFilter <= GX_LIN_MIP_LIN;
}

}  // namespace

namespace {

// Which specialised routine the one-stage TEV matches, if any: the inputs
// of GX_PASSCLR, GX_MODULATE or GX_REPLACE with an unscaled, clamped add
// into PREV, the rasterised colour from the vertex colour without lighting.
SpanPlan::Shade SimpleShade(const GpState& gp, const SpanPlan& p) {
  if (p.stages != 1 || p.indirect || p.fog) return SpanPlan::kGeneral;
  for (u32 set = 0; set < p.sets; ++set)
    if (p.setUsed[set] && p.projective[set]) return SpanPlan::kGeneral;
  const TevStage& st = gp.stages[0];
  const StagePlan& sp = p.stage[0];
  const u32 plain[4] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1};
  for (int i = 0; i < 4; ++i)
    if ((st.colourOp[i] != 0) != (plain[i] != 0) || st.colourOp[i] != plain[i] || st.alphaOp[i] != plain[i])
      return SpanPlan::kGeneral;
  if (st.colourOp[4] != GX_TEVPREV || st.alphaOp[4] != GX_TEVPREV) return SpanPlan::kGeneral;
  auto is = [&](u32 a, u32 b, u32 c, u32 d, u32 aa, u32 ab, u32 ac, u32 ad) {
    return st.colourIn[0] == a && st.colourIn[1] == b && st.colourIn[2] == c && st.colourIn[3] == d &&
           st.alphaIn[0] == aa && st.alphaIn[1] == ab && st.alphaIn[2] == ac && st.alphaIn[3] == ad;
  };
  SpanPlan::Shade shade = SpanPlan::kGeneral;
  if (is(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_RASA))
    shade = SpanPlan::kPass;
  else if (is(GX_CC_ZERO, GX_CC_TEXC, GX_CC_RASC, GX_CC_ZERO, GX_CA_ZERO, GX_CA_TEXA, GX_CA_RASA, GX_CA_ZERO))
    shade = SpanPlan::kModulate;
  else if (is(GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_TEXC, GX_CA_ZERO, GX_CA_ZERO, GX_CA_ZERO, GX_CA_TEXA))
    shade = SpanPlan::kReplace;
  if (shade == SpanPlan::kGeneral) return shade;
  if (shade != SpanPlan::kPass && sp.sampler < 0) return SpanPlan::kGeneral;
  if (shade != SpanPlan::kReplace) {
    if (sp.ras < 0 || !p.pairVertex[sp.ras]) return SpanPlan::kGeneral;
    for (int k = 0; k < 4; ++k)
      if (!p.matVertex[sp.ras][k]) return SpanPlan::kGeneral;
  }
  return shade;
}

}  // namespace

namespace {

// A sampler of map `map` read through coordinate set `set`.
void PrepareSampler(const GpState& gp, const SpanPlan& p, u32 map, u32 set, SamplerPlan* out) {
  const GXTexObj& obj = gp.texMaps[map];
  const TexFields f = ReadTexObj(obj);
  SamplerPlan& sm = *out;
  sm.texture = CachedTexture(gp, obj);
  sm.map = map;
  sm.set = set;
  sm.warp = -1;
  sm.wrapS = f.wrapS;
  sm.wrapT = f.wrapT;
  sm.magLinear = f.magFilter == GX_LINEAR;
  sm.minLinear = f.minFilter == GX_LINEAR || f.minFilter == GX_LIN_MIP_NEAR || f.minFilter == GX_LIN_MIP_LIN;
  sm.mipmaps = IsMipmapped(f);
  sm.mipNearest = f.minFilter == GX_NEAR_MIP_NEAR || f.minFilter == GX_LIN_MIP_NEAR;
  sm.width = static_cast<float>(f.width);
  sm.height = static_cast<float>(f.height);
  sm.lodMode = LodModeOf(obj);
  sm.minLod = GXGetTexObjMinLOD(&obj);
  sm.maxLod = GXGetTexObjMaxLOD(&obj);
  sm.last = static_cast<float>(LastLevel(f.width, f.height));
  const float none[4] = {0, 0, 0, 0};
  sm.flatLod = !p.derivatives;
  sm.lod = TextureLod(none, sm.width, sm.height, sm.lodMode);
  if (sm.texture != nullptr) sm.level0 = CachedLevel(sm.texture, 0);
}

}  // namespace

const SpanPlan& PreparePlan(const GpState& gp) {
  static SpanPlan* plan = new SpanPlan;
  SpanPlan& p = *plan;
  p = SpanPlan{};
  p.stages = gp.numTevStages;
  p.sets = gp.numTexGens > 0 ? std::min<u32>(gp.numTexGens, 8) : 1;
  p.derivatives = false;
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    if (st.map < 8 && gp.texMapLoaded[st.map] && IsMipmapped(ReadTexObj(gp.texMaps[st.map]))) p.derivatives = true;
  }
  p.indirect = AnyIndirect(gp);
  p.fog = gp.fogType != GX_FOG_NONE;
  for (u32 set = 0; set < 8; ++set) p.projective[set] = set < gp.numTexGens && gp.texGens[set].Projective();
  if (p.indirect) {
    for (u32 k = 0; k < gp.numIndStages; ++k) {
      const IndStage& is = gp.indStages[k];
      if (is.map < 8 && gp.texMapLoaded[is.map] && IsMipmapped(ReadTexObj(gp.texMaps[is.map])))
        p.derivatives = true;
    }
  }
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) p.regs[r * 4 + k] = gp.tevRegs[r][k];
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    StagePlan& sp = p.stage[i];
    bool readsTex = false, readsRas = false;
    for (int a = 0; a < 4; ++a) {
      for (int k = 0; k < 3; ++k) sp.colourIn[a][k] = ColourSlot(st.colourIn[a], k);
      sp.alphaIn[a] = AlphaSlot(st.alphaIn[a]);
      for (int k = 0; k < 3; ++k) {
        readsTex = readsTex || (sp.colourIn[a][k] >= kTex && sp.colourIn[a][k] < kTex + 4);
        readsRas = readsRas || (sp.colourIn[a][k] >= kRas && sp.colourIn[a][k] < kRas + 4);
      }
      readsTex = readsTex || sp.alphaIn[a] == kTex + 3;
      readsRas = readsRas || sp.alphaIn[a] == kRas + 3;
    }
    std::memcpy(sp.colourOp, st.colourOp, sizeof sp.colourOp);
    std::memcpy(sp.alphaOp, st.alphaOp, sizeof sp.alphaOp);
    sp.cOut = st.colourOp[4] & 3;
    sp.aOut = st.alphaOp[4] & 3;
    for (int k = 0; k < 3; ++k) sp.konst[k] = KonstValue(gp, st.kColourSel, k);
    sp.konst[3] = KonstValue(gp, st.kAlphaSel, 3);
    if (st.kAlphaSel >= 0x10) sp.konst[3] = KonstValue(gp, st.kAlphaSel, 0);
    // The rasterised colour: a channel pair that exists, or zero.
    sp.ras = -1;
    if (gp.numChans != 0 && (st.channel == GX_COLOR0A0 || st.channel == GX_COLOR1A1) &&
        st.channel - GX_COLOR0A0 < gp.numChans)
      sp.ras = static_cast<s32>(st.channel - GX_COLOR0A0);
    if (readsRas && sp.ras >= 0) p.pairUsed[sp.ras] = true;
    // The texel: one sampler per map and coordinate set read.
    sp.sampler = -1;
    if (readsTex && st.map < 8 && gp.texMapLoaded[st.map] && st.coord < 8 && st.coord < gp.numTexGens) {
      const u32 set = st.coord;
      const s32 warp = p.indirect ? static_cast<s32>(i) : -1;
      for (u32 s = 0; s < p.samplers; ++s)
        if (p.sampler[s].map == st.map && p.sampler[s].set == set && p.sampler[s].warp == warp)
          sp.sampler = static_cast<s32>(s);
      if (sp.sampler < 0) {
        SamplerPlan& sm = p.sampler[p.samplers];
        PrepareSampler(gp, p, st.map, set, &sm);
        sm.warp = warp;
        sp.sampler = static_cast<s32>(p.samplers++);
      }
      if (set < p.sets) p.setUsed[set] = true;
    }
  }
  if (p.indirect) {
    for (u32 k = 0; k < gp.numIndStages; ++k) {
      const IndStage& is = gp.indStages[k];
      SamplerPlan& sm = p.indSampler[k];
      sm.texture = nullptr;
      if (is.map >= 8 || !gp.texMapLoaded[is.map] || is.coord >= 8) continue;
      PrepareSampler(gp, p, is.map, is.coord, &sm);
      if (is.coord < p.sets) p.setUsed[is.coord] = true;
    }
    // Every stage's coordinate is offset from its set.
    for (u32 i = 0; i < gp.numTevStages; ++i)
      if (gp.stages[i].coord < p.sets) p.setUsed[gp.stages[i].coord] = true;
  }
  for (u32 pair = 0; pair < 2; ++pair) {
    for (int k = 0; k < 4; ++k) {
      const Channel& ch = gp.channels[k < 3 ? pair : pair + 2];
      p.matVertex[pair][k] = !FromRegister(ch);
      p.matReg[pair][k] = ch.material[k];
      if (p.matVertex[pair][k]) p.pairVertex[pair] = true;
    }
    p.pairVertex[pair] = p.pairVertex[pair] && p.pairUsed[pair];
  }
  p.shade = SimpleShade(gp, p);
  p.blend = gp.blend[0] == GX_BM_NONE ? SpanPlan::kBlendNone
            : gp.blend[0] == GX_BM_BLEND && gp.blend[1] == GX_BL_SRCALPHA && gp.blend[2] == GX_BL_INVSRCALPHA
                ? SpanPlan::kBlendAlpha
                : SpanPlan::kBlendAny;
  p.alphaAlways = gp.alphaCompare[0] == GX_ALWAYS && gp.alphaCompare[3] == GX_ALWAYS &&
                  (gp.alphaCompare[2] == GX_AOP_AND || gp.alphaCompare[2] == GX_AOP_OR);
  return p;
}

namespace {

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

namespace {

// Pixels of a span side by side, in the compiler's vector types (lowered
// to whatever the target has). Every lane does exactly the scalar arithmetic
// of the per-fragment path: the same float operations in the same order, and
// integer filtering and blending done in float only where every value is an
// integer below 2^24, so exact.
constexpr int kLanes = 4;
typedef float Floats __attribute__((vector_size(16)));
typedef s32 Ints __attribute__((vector_size(16)));

[[gnu::always_inline]] inline Floats Splat(float v) {
  Floats r = {};
  for (int j = 0; j < kLanes; ++j) r[j] = v;
  return r;
}
[[gnu::always_inline]] inline Ints SplatI(s32 v) {
  Ints r = {};
  for (int j = 0; j < kLanes; ++j) r[j] = v;
  return r;
}
[[gnu::always_inline]] inline Floats Select(Ints mask, Floats a, Floats b) {
  return reinterpret_cast<Floats>((reinterpret_cast<Ints>(a) & mask) | (reinterpret_cast<Ints>(b) & ~mask));
}
[[gnu::always_inline]] inline Ints Select(Ints mask, Ints a, Ints b) { return (a & mask) | (b & ~mask); }
[[gnu::always_inline]] inline bool All(Ints mask) {
  s32 all = -1;
  for (int j = 0; j < kLanes; ++j) all &= mask[j];
  return all != 0;
}
[[gnu::always_inline]] inline Floats ToF(Ints v) { return __builtin_convertvector(v, Floats); }
// Truncation of values known to lie well inside the s32 range.
[[gnu::always_inline]] inline Ints ToI(Floats v) { return __builtin_convertvector(v, Ints); }

// ToByte in every lane (NaN gives 0, as the scalar conversion does here).
[[gnu::always_inline]] inline Ints ToBytes(Floats v) {
  const Floats r = v + Splat(0.5f);
  const Ints inside = (r > Splat(0.0f)) & (r < Splat(255.0f));
  const Ints truncated = ToI(Select(inside, r, Splat(0.0f)));
  return Select(inside, truncated, Select(r >= Splat(255.0f), SplatI(255), SplatI(0)));
}

// Floor of values within +-2^22, as an integer and as a float.
[[gnu::always_inline]] inline Ints FloorI(Floats v, Floats* f) {
  const Ints t = ToI(v);
  const Floats ft = ToF(t);
  const Ints above = ft > v;  // -1 where truncation went up
  *f = ft - Select(above, Splat(1.0f), Splat(0.0f));
  return t + above;
}

// How a sampler's coordinate wraps on the lane path.
enum class LaneWrap : u8 { kMask, kClamp, kOther };

LaneWrap LaneWrapOf(u32 mode, u32 size) {
  if (mode == GX_REPEAT && (size & (size - 1)) == 0) return LaneWrap::kMask;
  if (mode != GX_REPEAT && mode != GX_MIRROR) return LaneWrap::kClamp;
  return LaneWrap::kOther;
}

[[gnu::always_inline]] inline Ints WrapLanes(Ints v, u32 size, u32 mode, LaneWrap kind) {
  switch (kind) {
    case LaneWrap::kMask:
      return v & SplatI(static_cast<s32>(size - 1));
    case LaneWrap::kClamp: {
      const Ints low = Select(v < SplatI(0), SplatI(0), v);
      const s32 last = static_cast<s32>(size) - 1;
      return Select(low > SplatI(last), SplatI(last), low);
    }
    default: {
      Ints r = {};
      for (int j = 0; j < kLanes; ++j) r[j] = static_cast<s32>(Wrap(v[j], size, mode));
      return r;
    }
  }
}

[[gnu::always_inline]] inline u32 Load32(const u8* p) {
  u32 v;
  std::memcpy(&v, p, 4);
  return v;
}

// The level, filter and wraps a sampler reads on the lane path: without
// screen derivatives the level of detail is one value for the primitive.
struct LaneSampler {
  DecodedLevel level;
  bool linear;
  u32 wrapS, wrapT;
  LaneWrap kindS, kindT;
  Floats width, height;
};

bool PrepareLaneSampler(const SamplerPlan& sm, bool derivatives, LaneSampler* ls) {
  if (sm.texture == nullptr || derivatives || !sm.flatLod) return false;
  if (sm.lod <= 0.0f)
    ls->linear = sm.magLinear;
  else if (!sm.mipmaps)
    ls->linear = sm.minLinear;
  else
    return false;
  ls->level = sm.level0;
  ls->wrapS = sm.wrapS;
  ls->wrapT = sm.wrapT;
  ls->kindS = LaneWrapOf(sm.wrapS, ls->level.width);
  ls->kindT = LaneWrapOf(sm.wrapT, ls->level.height);
  ls->width = Splat(static_cast<float>(ls->level.width));
  ls->height = Splat(static_cast<float>(ls->level.height));
  return true;
}

// Samples the lanes at (s, t); false when a coordinate is out of the range the
// lane arithmetic is exact for (the caller then samples pixel by pixel).
[[gnu::always_inline]] inline bool SampleLanes(const LaneSampler& ls, Floats s, Floats t, Ints valid,
                                               Ints out[4]) {
  const DecodedLevel& lv = ls.level;
  const Floats limit = Splat(4194304.0f);
  Floats u = s * ls.width, v = t * ls.height;
  if (ls.linear) {
    u = u - Splat(0.5f);
    v = v - Splat(0.5f);
  }
  const Ints inRange = (u < limit) & (u > -limit) & (v < limit) & (v > -limit);
  if (!All(inRange | ~valid)) return false;
  Floats fu, fv;
  const Ints xi = FloorI(u, &fu), yi = FloorI(v, &fv);
  const u8* rgba = lv.rgba;
  const std::size_t rowBytes = std::size_t{lv.width} * 4;
  if (!ls.linear) {
    const Ints xw = WrapLanes(xi, lv.width, ls.wrapS, ls.kindS),
               yw = WrapLanes(yi, lv.height, ls.wrapT, ls.kindT);
    Ints texel = {};
    for (int j = 0; j < kLanes; ++j)
      texel[j] =
          static_cast<s32>(Load32(rgba + static_cast<u32>(yw[j]) * rowBytes + static_cast<u32>(xw[j]) * 4));
    for (int c = 0; c < 4; ++c) out[c] = (texel >> (8 * c)) & SplatI(255);
    return true;
  }
  const Floats wu = ToF(ToI((u - fu) * Splat(256.0f))), wv = ToF(ToI((v - fv) * Splat(256.0f)));
  const Ints xa = WrapLanes(xi, lv.width, ls.wrapS, ls.kindS);
  const Ints xb = WrapLanes(xi + SplatI(1), lv.width, ls.wrapS, ls.kindS);
  const Ints ya = WrapLanes(yi, lv.height, ls.wrapT, ls.kindT);
  const Ints yb = WrapLanes(yi + SplatI(1), lv.height, ls.wrapT, ls.kindT);
  Ints t00 = {}, t10 = {}, t01 = {}, t11 = {};
  for (int j = 0; j < kLanes; ++j) {
    const u8* r0 = rgba + static_cast<u32>(ya[j]) * rowBytes;
    const u8* r1 = rgba + static_cast<u32>(yb[j]) * rowBytes;
    t00[j] = static_cast<s32>(Load32(r0 + static_cast<u32>(xa[j]) * 4));
    t10[j] = static_cast<s32>(Load32(r0 + static_cast<u32>(xb[j]) * 4));
    t01[j] = static_cast<s32>(Load32(r1 + static_cast<u32>(xa[j]) * 4));
    t11[j] = static_cast<s32>(Load32(r1 + static_cast<u32>(xb[j]) * 4));
  }
  const Floats iu = Splat(256.0f) - wu, iv = Splat(256.0f) - wv;
  const Ints byte = SplatI(255);
  for (int c = 0; c < 4; ++c) {
    const int shift = 8 * c;
    const Floats top = ToF((t00 >> shift) & byte) * iu + ToF((t10 >> shift) & byte) * wu;
    const Floats bottom = ToF((t01 >> shift) & byte) * iu + ToF((t11 >> shift) & byte) * wu;
    out[c] = ToI((top * iv + bottom * wv + Splat(32768.0f)) * Splat(1.0f / 65536.0f));
  }
  return true;
}

// Quantisation to the pixel format in every lane.
[[gnu::always_inline]] inline Ints ExpandLanes(Ints c, int bits) {
  const Ints v = c >> (8 - bits);
  return (v << (8 - bits)) | (v >> (2 * bits - 8));
}

// Lane loads and stores of `count` words, whole vectors where they fit.
// A short load is built in registers word by word, never through memory.
static_assert(kLanes == 4, "LoadLanes builds four lanes");
[[gnu::always_inline]] inline Ints LoadLanes(const void* p, int count) {
  const u8* b = static_cast<const u8*>(p);
  switch (count) {
    case 1:
      return Ints{static_cast<s32>(Load32(b)), 0, 0, 0};
    case 2:
      return Ints{static_cast<s32>(Load32(b)), static_cast<s32>(Load32(b + 4)), 0, 0};
    case 3:
      return Ints{static_cast<s32>(Load32(b)), static_cast<s32>(Load32(b + 4)),
                  static_cast<s32>(Load32(b + 8)), 0};
    default: {
      Ints v;
      std::memcpy(&v, p, sizeof v);
      return v;
    }
  }
}
[[gnu::always_inline]] inline void StoreLanes(void* p, Ints v, int count) {
  u8* b = static_cast<u8*>(p);
  if (count == kLanes) {
    std::memcpy(b, &v, sizeof v);
    return;
  }
  for (int j = 0; j < count; ++j) {
    const s32 word = v[j];
    std::memcpy(b + 4 * j, &word, 4);
  }
}

// Compare on 24-bit depths (both below 2^31, so signed lanes compare them).
[[gnu::always_inline]] inline Ints DepthPasses(u32 func, Ints a, Ints b) {
  switch (func) {
    case GX_NEVER:
      return SplatI(0);
    case GX_LESS:
      return a < b;
    case GX_EQUAL:
      return a == b;
    case GX_LEQUAL:
      return ~(a > b);
    case GX_GREATER:
      return a > b;
    case GX_NEQUAL:
      return ~(a == b);
    case GX_GEQUAL:
      return ~(a < b);
    default:
      return SplatI(-1);
  }
}

[[gnu::always_inline]] inline Ints AlphaLanes(const GpState& gp, Ints alpha) {
  Ints r = {};
  for (int j = 0; j < kLanes; ++j) r[j] = AlphaPasses(gp, static_cast<u32>(alpha[j])) ? -1 : 0;
  return r;
}

// The specialised routines: one stage of a state key's shading and blend;
// the same arithmetic as the general one where it applies, a vector of pixels
// at a time where the sampler allows.
template <SpanPlan::Shade kShade, SpanPlan::Blend kBlend>
void FillSimple(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  const ScreenVertex* sv = t.sv;
  const float invArea = t.invArea;
  const float d0 = sv[0].depth, d1 = sv[1].depth - sv[0].depth, d2 = sv[2].depth - sv[0].depth;
  const bool depthFirst = gp.zBeforeTexture && gp.zEnable;
  const bool depthAfter = !gp.zBeforeTexture && gp.zEnable;
  const StagePlan& sp = p.stage[0];
  const u32 pair = sp.ras >= 0 ? static_cast<u32>(sp.ras) : 0;
  const SamplerPlan* sm = sp.sampler >= 0 ? &p.sampler[sp.sampler] : nullptr;
  const u32 set = sm != nullptr ? sm->set : 0;
  const bool texSet = sm != nullptr && set < p.sets;  // otherwise the coordinates stay zero
  Efb& efb = TheEfb();
  s64 stepX[3];
  EdgeSteps(t, stepX);

  // One pixel as the per-fragment path shades it: n along the row, e the edge
  // functions there.
  float tex[2] = {0, 0};
  float deriv[4] = {0, 0, 0, 0};
  auto shadePixel = [&](std::size_t index, const s64 e[3]) {
    const float l[3] = {static_cast<float>(e[0]) * invArea, static_cast<float>(e[1]) * invArea,
                        static_cast<float>(e[2]) * invArea};
    const u32 z = gp.zEnable ? StoredDepth(gp, DepthValue(d0 + l[1] * d1 + l[2] * d2)) : 0;
    u32& stored = efb.depth[index];
    if (depthFirst) {
      if (!Compare(gp.zFunc, z, stored)) return;
      if (gp.zUpdate) stored = z;
    }
    float invW = 0;
    for (int i = 0; i < 3; ++i) invW += l[i] * sv[i].invW;
    const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
    s32 ras[4] = {0, 0, 0, 0};
    if constexpr (kShade != SpanPlan::kReplace) {
      for (int k = 0; k < 4; ++k) {
        float s = 0;
        for (int i = 0; i < 3; ++i) s += l[i] * sv[i].colour[pair][k];
        ras[k] = ToByte(s * w);
      }
    }
    u8 texel[4] = {0, 0, 0, 0};
    if constexpr (kShade != SpanPlan::kPass) {
      if (texSet) {
        for (int k = 0; k < 2; ++k) {
          float s = 0;
          for (int i = 0; i < 3; ++i) s += l[i] * sv[i].tex[set][k];
          tex[k] = s * w;
        }
        if (p.derivatives) {
          float q = 0, dqdx = 0, dqdy = 0;
          for (int i = 0; i < 3; ++i) {
            q += l[i] * sv[i].invW;
            dqdx += t.dldx[i] * sv[i].invW;
            dqdy += t.dldy[i] * sv[i].invW;
          }
          const float invQ = q != 0.0f ? 1.0f / q : 0.0f;
          for (int k = 0; k < 2; ++k) {
            float dpdx = 0, dpdy = 0;
            for (int i = 0; i < 3; ++i) {
              dpdx += t.dldx[i] * sv[i].tex[set][k];
              dpdy += t.dldy[i] * sv[i].tex[set][k];
            }
            deriv[k] = (dpdx - tex[k] * dqdx) * invQ;
            deriv[2 + k] = (dpdy - tex[k] * dqdy) * invQ;
          }
        }
      }
      Sample(*sm, tex[0], tex[1], deriv, texel);
    }
    s32 result[4];
    for (int k = 0; k < 4; ++k) {
      if constexpr (kShade == SpanPlan::kPass) {
        result[k] = ras[k];
      } else if constexpr (kShade == SpanPlan::kReplace) {
        result[k] = texel[k];
      } else {
        const s32 c = ras[k] + (ras[k] >> 7);
        result[k] = (texel[k] * c + 128) >> 8;
      }
    }
    if (!p.alphaAlways && !AlphaPasses(gp, static_cast<u32>(result[3]))) return;
    if (depthAfter) {
      if (!Compare(gp.zFunc, z, stored)) return;
      if (gp.zUpdate) stored = z;
    }
    u8* dst = &efb.colour[index * 4];
    u8 pixel[4];
    if constexpr (kBlend == SpanPlan::kBlendAny) {
      BlendPixel(gp, result, dst, pixel);
    } else {
      for (int k = 0; k < 4; ++k) {
        if constexpr (kBlend == SpanPlan::kBlendNone) {
          pixel[k] = static_cast<u8>(result[k]);
        } else {
          const u32 a = static_cast<u32>(result[3]);
          const u32 v = (static_cast<u32>(result[k]) * a + dst[k] * (255u - a) + 127) / 255;
          pixel[k] = static_cast<u8>(v > 255 ? 255 : v);
        }
      }
      if (gp.dstAlphaOn) pixel[3] = gp.dstAlpha;
      Quantise(pixel, gp.pixelFormat);
    }
    WritePixel(gp, dst, pixel);
  };

  // The lane path: the sampler's level fixed for the primitive.
  LaneSampler ls{};
  bool lanes = true;
  // With screen derivatives each lane picks its own level: the lanes work out
  // the coordinates and their derivatives, and sample one by one.
  bool laneLevels = false;
  float dpdx[2] = {0, 0}, dpdy[2] = {0, 0}, dqdx = 0, dqdy = 0;
  if constexpr (kShade != SpanPlan::kPass) {
    lanes = texSet && PrepareLaneSampler(*sm, p.derivatives, &ls);
    if (!lanes && texSet && p.derivatives && sm->texture != nullptr) {
      lanes = laneLevels = true;
      for (int i = 0; i < 3; ++i) {
        dqdx += t.dldx[i] * sv[i].invW;
        dqdy += t.dldy[i] * sv[i].invW;
      }
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
          dpdx[k] += t.dldx[i] * sv[i].tex[set][k];
          dpdy[k] += t.dldy[i] * sv[i].tex[set][k];
        }
    }
  }
  // Depth that is the same at the three vertices is the same at every pixel.
  const bool flatDepth = d1 == 0.0f && d2 == 0.0f;
  const u32 flatZ = gp.zEnable ? StoredDepth(gp, DepthValue(d0)) : 0;
  const Floats vInvArea = Splat(invArea);
  Floats iw[3], col[3][4], st[3][2];
  for (int i = 0; i < 3; ++i) {
    iw[i] = Splat(sv[i].invW);
    for (int k = 0; k < 4; ++k) col[i][k] = Splat(sv[i].colour[pair][k]);
    for (int k = 0; k < 2; ++k) st[i][k] = Splat(sv[i].tex[set][k]);
  }
  // A rasterised colour component that is the same at the three vertices,
  // with the same 1/w, comes out of the lanes' interpolation within a few
  // float steps of its value c at every covered pixel (the weights are not
  // negative there, and the sum of the weights cancels). When c lies well
  // inside a rounding interval of ToByte, that byte is every pixel's.
  bool flatRas[4] = {false, false, false, false};
  Ints flatRasValue[4] = {};
  bool flatOpaque[4] = {false, false, false, false};
  if constexpr (kShade != SpanPlan::kReplace) {
    const float iw0 = sv[0].invW;
    if (sv[1].invW == iw0 && sv[2].invW == iw0 && iw0 >= 1e-20f && iw0 <= 1e20f) {
      for (int k = 0; k < 4; ++k) {
        const float a = sv[0].colour[pair][k];
        if (sv[1].colour[pair][k] != a || sv[2].colour[pair][k] != a) continue;
        const float c = a / iw0;
        const float nearest = std::floor(c + 0.5f);
        const bool safe = a == 0.0f || (nearest >= 1.0f && nearest <= 256.0f && std::fabs(c - nearest) <= 0.125f);
        if (!safe) continue;
        flatRas[k] = true;
        flatRasValue[k] = SplatI(ToByte(c));
        flatOpaque[k] = ToByte(c) == 255;
      }
    }
  }
  // The bytes of a pixel the colour and alpha updates let through.
  const u32 updateMask = (gp.colourUpdate ? 0x00FFFFFFu : 0u) | (gp.alphaUpdate ? 0xFF000000u : 0u);
  Ints laneIndex = {};
  for (int j = 0; j < kLanes; ++j) laneIndex[j] = j;
  // Edge functions well within s32 over the rectangle (and the lanes past its
  // right side, so a lane's step cannot overflow either) step in integer
  // lanes; converting them gives the same floats as the 64-bit values.
  bool narrow = true;
  Ints laneStep[3];
  for (int k = 0; k < 3; ++k) {
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    for (s64 yc : {y0, y1})
      for (s64 xc : {x0, x1 + kLanes - 1}) {
        const s64 e =
            (t.xs[j] - t.xs[i]) * (yc * 16 + 8 - t.ys[i]) - (t.ys[j] - t.ys[i]) * (xc * 16 + 8 - t.xs[i]);
        narrow = narrow && e > -(s64{1} << 29) && e < (s64{1} << 29);
      }
    laneStep[k] = narrow ? laneIndex * SplatI(static_cast<s32>(stepX[k])) : SplatI(0);
  }
  if (lanes) {
    // The first row's pixels; each row fetches the next.
    const std::size_t start = static_cast<std::size_t>(y0 - gp.scissorOffset[1]) * kEfbSize +
                              static_cast<std::size_t>(x0 - gp.scissorOffset[0]);
    __builtin_prefetch(&efb.colour[start * 4], 1);
    if (gp.zEnable) __builtin_prefetch(&efb.depth[start], 1);
  }

  for (s64 py = y0; py <= y1; ++py) {
    s64 e[3], lo, hi;
    if (!RowSpan(t, stepX, py, x0, x1, e, &lo, &hi)) continue;
    const std::size_t rowBase = static_cast<std::size_t>(py - gp.scissorOffset[1]) * kEfbSize;
    for (int k = 0; k < 3; ++k) e[k] += lo * stepX[k];
    s64 n = lo;
    if (lanes) {
      if (py < y1) {
        // The next row's pixels are a page away: fetch them while this row shades.
        const std::size_t next = rowBase + kEfbSize + static_cast<std::size_t>(x0 + lo - gp.scissorOffset[0]);
        __builtin_prefetch(&efb.colour[next * 4], 1);
        if (gp.zEnable) __builtin_prefetch(&efb.depth[next], 1);
      }
      for (; n <= hi;
           n += kLanes, e[0] += kLanes * stepX[0], e[1] += kLanes * stepX[1], e[2] += kLanes * stepX[2]) {
        const int count = static_cast<int>(std::min<s64>(kLanes, hi - n + 1));
        const Ints valid = laneIndex < SplatI(count);
        const std::size_t first = rowBase + static_cast<std::size_t>(x0 + n - gp.scissorOffset[0]);
        Floats l[3];
        for (int k = 0; k < 3; ++k) {
          Floats edge = Splat(0.0f);
          if (narrow) {
            edge = ToF(SplatI(static_cast<s32>(e[k])) + laneStep[k]);
          } else {
            for (int j = 0; j < kLanes; ++j) edge[j] = static_cast<float>(e[k] + j * stepX[k]);
          }
          l[k] = edge * vInvArea;
        }
        const Floats invW = ((Splat(0.0f) + l[0] * iw[0]) + l[1] * iw[1]) + l[2] * iw[2];
        const Floats w = Select(invW != Splat(0.0f), Splat(1.0f) / invW, Splat(0.0f));
        Ints result[4];
        Ints ras[4];
        if constexpr (kShade != SpanPlan::kReplace) {
          for (int k = 0; k < 4; ++k)
            ras[k] = flatRas[k] ? flatRasValue[k]
                                : ToBytes((((Splat(0.0f) + l[0] * col[0][k]) + l[1] * col[1][k]) + l[2] * col[2][k]) * w);
        }
        if constexpr (kShade == SpanPlan::kPass) {
          for (int k = 0; k < 4; ++k) result[k] = ras[k];
        } else {
          Floats tc[2];
          for (int k = 0; k < 2; ++k)
            tc[k] = (((Splat(0.0f) + l[0] * st[0][k]) + l[1] * st[1][k]) + l[2] * st[2][k]) * w;
          Ints texel[4];
          if (laneLevels) {
            Floats d[4];
            for (int k = 0; k < 2; ++k) {
              d[k] = (Splat(dpdx[k]) - tc[k] * Splat(dqdx)) * w;
              d[2 + k] = (Splat(dpdy[k]) - tc[k] * Splat(dqdy)) * w;
            }
            for (int k = 0; k < 4; ++k) texel[k] = SplatI(0);
            for (int j = 0; j < count; ++j) {
              const float dj[4] = {d[0][j], d[1][j], d[2][j], d[3][j]};
              u8 one[4];
              Sample(*sm, tc[0][j], tc[1][j], dj, one);
              for (int k = 0; k < 4; ++k) texel[k][j] = one[k];
            }
          } else if (!SampleLanes(ls, tc[0], tc[1], valid, texel)) {
            // Coordinates out of the lanes' range: these pixels one by one.
            s64 ev[3];
            for (int j = 0; j < count; ++j) {
              for (int k = 0; k < 3; ++k) ev[k] = e[k] + j * stepX[k];
              shadePixel(first + static_cast<std::size_t>(j), ev);
            }
            continue;
          }
          if constexpr (kShade == SpanPlan::kReplace) {
            for (int k = 0; k < 4; ++k) result[k] = texel[k];
          } else {
            // Times 256 and back, a rasterised 255 leaves the texel as it is.
            for (int k = 0; k < 4; ++k)
              result[k] = flatOpaque[k] ? texel[k]
                                        : ToI((ToF(texel[k]) * ToF(ras[k] + (ras[k] >> 7)) + Splat(128.0f)) *
                                              Splat(1.0f / 256.0f));
          }
        }
        // Blended and quantised pixels, over the destination as it is now.
        u8* dstRow = &efb.colour[first * 4];
        const Ints dst = LoadLanes(dstRow, count);
        Ints pixel = SplatI(0);
        if constexpr (kBlend != SpanPlan::kBlendAny) {
          Ints out[4];
          if constexpr (kBlend == SpanPlan::kBlendNone) {
            for (int k = 0; k < 4; ++k) out[k] = result[k];
          } else {
            const Floats a = ToF(result[3]), ia = Splat(255.0f) - a;
            for (int k = 0; k < 4; ++k) {
              const Ints x =
                  ToI(ToF(result[k]) * a + ToF((dst >> (8 * k)) & SplatI(255)) * ia + Splat(127.0f));
              const Ints v = (x + SplatI(1) + (x >> 8)) >> 8;  // x / 255 for x below 65536
              out[k] = Select(v > SplatI(255), SplatI(255), v);
            }
          }
          if (gp.dstAlphaOn) out[3] = SplatI(gp.dstAlpha);
          switch (gp.pixelFormat) {
            case GX_PF_RGBA6_Z24:
              for (int k = 0; k < 4; ++k) out[k] = ExpandLanes(out[k], 6);
              break;
            case GX_PF_RGB565_Z16:
              out[0] = ExpandLanes(out[0], 5);
              out[1] = ExpandLanes(out[1], 6);
              out[2] = ExpandLanes(out[2], 5);
              out[3] = SplatI(255);
              break;
            default:
              out[3] = SplatI(255);
              break;
          }
          pixel = (out[0] & SplatI(255)) | ((out[1] & SplatI(255)) << 8) | ((out[2] & SplatI(255)) << 16) |
                  (out[3] << 24);
        }
        // The depth and alpha tests as masks, in the per-pixel order.
        Ints write = valid;
        if (gp.zEnable) {
          Ints z = SplatI(static_cast<s32>(flatZ));
          if (!flatDepth) {
            const Floats depth = (Splat(d0) + l[1] * Splat(d1)) + l[2] * Splat(d2);
            for (int j = 0; j < kLanes; ++j) z[j] = static_cast<s32>(StoredDepth(gp, DepthValue(depth[j])));
          }
          u32* depthRow = &efb.depth[first];
          Ints stored = LoadLanes(depthRow, count);
          if (depthFirst) {
            write &= DepthPasses(gp.zFunc, z, stored);
            if (gp.zUpdate) stored = Select(write, z, stored);
          }
          if (!p.alphaAlways) write &= AlphaLanes(gp, result[3]);
          if (depthAfter) {
            write &= DepthPasses(gp.zFunc, z, stored);
            if (gp.zUpdate) stored = Select(write, z, stored);
          }
          if (gp.zUpdate) StoreLanes(depthRow, stored, count);
        } else if (!p.alphaAlways) {
          write &= AlphaLanes(gp, result[3]);
        }
        if constexpr (kBlend == SpanPlan::kBlendAny) {
          for (int j = 0; j < count; ++j) {
            if (write[j] == 0) continue;
            u8* at = dstRow + j * 4;
            const s32 r[4] = {result[0][j], result[1][j], result[2][j], result[3][j]};
            u8 px[4];
            BlendPixel(gp, r, at, px);
            WritePixel(gp, at, px);
          }
        } else {
          const Ints kept = write & SplatI(static_cast<s32>(updateMask));
          StoreLanes(dstRow, (pixel & kept) | (dst & ~kept), count);
        }
      }
      continue;
    }
    for (; n <= hi; ++n, e[0] += stepX[0], e[1] += stepX[1], e[2] += stepX[2])
      shadePixel(rowBase + static_cast<std::size_t>(x0 + n - gp.scissorOffset[0]), e);
  }
}

using SpanRoutine = void (*)(const GpState&, const SpanPlan&, const TriangleSetup&, s64, s64, s64, s64);

template <SpanPlan::Shade kShade>
SpanRoutine ForBlend(SpanPlan::Blend blend) {
  switch (blend) {
    case SpanPlan::kBlendNone: return FillSimple<kShade, SpanPlan::kBlendNone>;
    case SpanPlan::kBlendAlpha: return FillSimple<kShade, SpanPlan::kBlendAlpha>;
    default: return FillSimple<kShade, SpanPlan::kBlendAny>;
  }
}

void FillGeneral(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1);

}  // namespace

void FillTriangle(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  SpanRoutine routine = FillGeneral;
  switch (p.shade) {
    case SpanPlan::kPass: routine = ForBlend<SpanPlan::kPass>(p.blend); break;
    case SpanPlan::kModulate: routine = ForBlend<SpanPlan::kModulate>(p.blend); break;
    case SpanPlan::kReplace: routine = ForBlend<SpanPlan::kReplace>(p.blend); break;
    default: break;
  }
  routine(gp, p, t, x0, x1, y0, y1);
}

namespace {

// The general routine: any number of stages through the TEV interpreter.
void FillGeneral(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  const ScreenVertex* sv = t.sv;
  const float invArea = t.invArea;
  const float d0 = sv[0].depth, d1 = sv[1].depth - sv[0].depth, d2 = sv[2].depth - sv[0].depth;
  const bool depthFirst = gp.zBeforeTexture && gp.zEnable;
  const bool depthAfter = !gp.zBeforeTexture && gp.zEnable;
  const bool needW = p.pairVertex[0] || p.pairVertex[1] || p.samplers > 0;
  Efb& efb = TheEfb();
  s64 stepX[3];
  EdgeSteps(t, stepX);
  float colour[2][4] = {};
  float tex[8][2] = {};
  float deriv[8][4] = {};
  float warped[GX_MAX_TEVSTAGE][2] = {};
  u8 texel[GX_MAX_TEVSTAGE][4];
  s32 rasPair[2][4] = {};
  s32 v[kSlots];
  v[kOne] = 255;
  v[kHalf] = 128;
  v[kZero] = 0;
  v[kZero + 1] = 0;
  for (s64 py = y0; py <= y1; ++py) {
    s64 e[3], lo, hi;
    if (!RowSpan(t, stepX, py, x0, x1, e, &lo, &hi)) continue;
    const std::size_t rowBase = static_cast<std::size_t>(py - gp.scissorOffset[1]) * kEfbSize;
    for (int k = 0; k < 3; ++k) e[k] += lo * stepX[k];
    for (s64 n = lo; n <= hi; ++n, e[0] += stepX[0], e[1] += stepX[1], e[2] += stepX[2]) {
      const std::size_t index = rowBase + static_cast<std::size_t>(x0 + n - gp.scissorOffset[0]);
      const float l[3] = {static_cast<float>(e[0]) * invArea, static_cast<float>(e[1]) * invArea,
                          static_cast<float>(e[2]) * invArea};
      const u32 z = StoredDepth(gp, DepthValue(d0 + l[1] * d1 + l[2] * d2));
      u32& stored = efb.depth[index];
      if (depthFirst) {
        if (!Compare(gp.zFunc, z, stored)) continue;
        if (gp.zUpdate) stored = z;
      }
      // Perspective-correct attributes, only those the stages read.
      if (needW) {
        float invW = 0;
        for (int i = 0; i < 3; ++i) invW += l[i] * sv[i].invW;
        const float w = invW != 0.0f ? 1.0f / invW : 0.0f;
        for (u32 c = 0; c < 2; ++c) {
          if (!p.pairVertex[c]) continue;
          for (int k = 0; k < 4; ++k) {
            float s = 0;
            for (int i = 0; i < 3; ++i) s += l[i] * sv[i].colour[c][k];
            colour[c][k] = s * w;
          }
        }
        for (u32 set = 0; set < p.sets; ++set) {
          if (!p.setUsed[set]) continue;
          float scale = w;
          if (p.projective[set]) {
            float q = 0;
            for (int i = 0; i < 3; ++i) q += l[i] * sv[i].texQ[set];
            scale = q != 0.0f ? 1.0f / q : 0.0f;
          }
          for (int k = 0; k < 2; ++k) {
            float s = 0;
            for (int i = 0; i < 3; ++i) s += l[i] * sv[i].tex[set][k];
            tex[set][k] = s * scale;
          }
        }
        if (p.derivatives) {
          float q = 0, dqdx = 0, dqdy = 0;
          for (int i = 0; i < 3; ++i) {
            q += l[i] * sv[i].invW;
            dqdx += t.dldx[i] * sv[i].invW;
            dqdy += t.dldy[i] * sv[i].invW;
          }
          const float invW = q != 0.0f ? 1.0f / q : 0.0f;
          for (u32 set = 0; set < p.sets; ++set) {
            if (!p.setUsed[set]) continue;
            float invQ = invW, dqx = dqdx, dqy = dqdy;
            if (p.projective[set]) {
              float qt = 0;
              dqx = dqy = 0;
              for (int i = 0; i < 3; ++i) {
                qt += l[i] * sv[i].texQ[set];
                dqx += t.dldx[i] * sv[i].texQ[set];
                dqy += t.dldy[i] * sv[i].texQ[set];
              }
              invQ = qt != 0.0f ? 1.0f / qt : 0.0f;
            }
            for (int k = 0; k < 2; ++k) {
              float dpdx = 0, dpdy = 0;
              for (int i = 0; i < 3; ++i) {
                dpdx += t.dldx[i] * sv[i].tex[set][k];
                dpdy += t.dldy[i] * sv[i].tex[set][k];
              }
              deriv[set][k] = (dpdx - tex[set][k] * dqx) * invQ;
              deriv[set][2 + k] = (dpdy - tex[set][k] * dqy) * invQ;
            }
          }
        }
      }
      if (p.indirect) {
        u8 ind[4][4] = {};
        for (u32 k = 0; k < gp.numIndStages; ++k) {
          const SamplerPlan& sm = p.indSampler[k];
          if (sm.texture == nullptr) continue;
          float st[2], d[4];
          IndirectCoordinates(gp.indStages[k], tex[sm.set], deriv[sm.set], st, d);
          Sample(sm, st[0], st[1], d, ind[k]);
        }
        WarpCoordinates(gp, tex, ind, warped);
      }
      for (u32 c = 0; c < 2; ++c) {
        if (!p.pairUsed[c]) continue;
        for (int k = 0; k < 4; ++k) rasPair[c][k] = p.matVertex[c][k] ? ToByte(colour[c][k]) : p.matReg[c][k];
      }
      for (u32 s = 0; s < p.samplers; ++s) {
        const SamplerPlan& sm = p.sampler[s];
        const float* coord = sm.warp >= 0 ? warped[sm.warp] : tex[sm.set];
        Sample(sm, coord[0], coord[1], deriv[sm.set], texel[s]);
      }
      // The stages.
      for (int i = 0; i < 16; ++i) v[kRegs + i] = p.regs[i];
      for (u32 i = 0; i < p.stages; ++i) {
        const StagePlan& sp = p.stage[i];
        for (int k = 0; k < 4; ++k) {
          v[kTex + k] = sp.sampler >= 0 ? texel[sp.sampler][k] : 0;
          v[kRas + k] = sp.ras >= 0 ? rasPair[sp.ras][k] : 0;
          v[kKonst + k] = sp.konst[k];
        }
        s32 out[3];
        for (int k = 0; k < 3; ++k)
          out[k] = Combine(v[sp.colourIn[0][k]], v[sp.colourIn[1][k]], v[sp.colourIn[2][k]], v[sp.colourIn[3][k]],
                           sp.colourOp);
        const s32 alpha = Combine(v[sp.alphaIn[0]], v[sp.alphaIn[1]], v[sp.alphaIn[2]], v[sp.alphaIn[3]], sp.alphaOp);
        for (int k = 0; k < 3; ++k) v[kRegs + sp.cOut * 4 + k] = out[k];
        v[kRegs + sp.aOut * 4 + 3] = alpha;
      }
      s32 result[4];
      for (int k = 0; k < 4; ++k) result[k] = Clamp(v[kRegs + k], 0, 255);
      if (!AlphaPasses(gp, static_cast<u32>(result[3]))) continue;
      if (depthAfter) {
        if (!Compare(gp.zFunc, z, stored)) continue;
        if (gp.zUpdate) stored = z;
      }
      if (p.fog) ApplyFog(gp, z, result);
      u8* dst = &efb.colour[index * 4];
      u8 pixel[4];
      BlendPixel(gp, result, dst, pixel);
      WritePixel(gp, dst, pixel);
    }
  }
}

}  // namespace
}  // namespace console::gx
