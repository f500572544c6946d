// The span routines of the rasteriser: a triangle's state is compiled once
// per primitive into a plan (which attributes the stages read, where each
// TEV input comes from, the samplers over decoded textures), and each row's
// covered span is then shaded a vector of pixels at a time with exactly the
// arithmetic of the per-fragment path, so the two write the same bytes.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "span_plan.h"

namespace console::gx {
namespace {

// Turns a TEV colour argument into an index in the shading value array, for component k of 0 to 2.
// Colour arguments advance with k, so GX_CC_C1 with k = 2 gives kRegs + 10; alpha arguments ignore
// k, so one alpha value is spread over all three components. GX_CC_ZERO and unknown values both
// end at kZero, so the result is usable as an index whatever the argument.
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

// The alpha counterpart of ColourSlot: each source sits in the fourth place of its group of four.
// Anything unlisted reads as zero.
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

namespace {

// Both the flag and the filter must ask for mipmaps. The range test relies on the four mip filters
// being contiguous in the enum.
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
  // A projective coordinate set rules out the fast routines only if a stage really reads it.
  for (u32 set = 0; set < p.sets; ++set)
    if (p.setUsed[set] && p.projective[set]) return SpanPlan::kGeneral;
  const TevStage& st = gp.stages[0];
  const StagePlan& sp = p.stage[0];
  // Operation, bias, scale and clamp, in the order both op arrays hold them. The fifth entry, the
  // output register, is tested separately below.
  const u32 plain[4] = {GX_TEV_ADD, GX_TB_ZERO, GX_CS_SCALE_1, 1};
  for (int i = 0; i < 4; ++i)
    if ((st.colourOp[i] != 0) != (plain[i] != 0) || st.colourOp[i] != plain[i] || st.alphaOp[i] != plain[i])
      return SpanPlan::kGeneral;
  if (st.colourOp[4] != GX_TEVPREV || st.alphaOp[4] != GX_TEVPREV) return SpanPlan::kGeneral;
  // The swap tables must be the identity, since a match on the inputs alone says nothing about
  // reordered components.
  for (u32 k = 0; k < 4; ++k)
    if (sp.texSwap[k] != k || sp.rasSwap[k] != k) return SpanPlan::kGeneral;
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
  // A stage can name the texture and still have no sampler, when its map is not loaded or its
  // coordinate set is not generated. The general path takes that case.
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
  // Copies p.derivatives into the sampler, so the caller must have settled that flag for all
  // stages first.
  const GXTexObj& obj = gp.texMaps[map];
  const TexFields f = ReadTexObj(obj);
  SamplerPlan& sm = *out;
  sm.texture = CachedTexture(gp, obj);
  sm.map = map;
  sm.set = set;
  // No offset by default. A caller that wants one must set it after this call, or it is
  // overwritten here.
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
  // The level of detail for zero derivatives, worked out once. With flatLod set it holds for every
  // pixel.
  sm.lod = TextureLod(none, sm.width, sm.height, sm.lodMode);
  if (sm.texture != nullptr) sm.level0 = CachedLevel(sm.texture, 0);
}

}  // namespace

// Returns the same static object on each call, so a plan is valid only until the next call
// overwrites it. The order inside matters: derivatives come before samplers, and the use flags
// before the shade is chosen.
const SpanPlan& PreparePlan(const GpState& gp) {
  static SpanPlan* plan = new SpanPlan;
  SpanPlan& p = *plan;
  // The code below mostly turns flags on and counts samplers up, so whatever the last primitive
  // left must be cleared here.
  p = SpanPlan{};
  p.stages = gp.numTevStages;
  p.sets = gp.numTexGens > 0 ? std::min<u32>(gp.numTexGens, 8) : 1;
  p.derivatives = false;
  // One mipmapped map on any stage turns derivatives on for the whole plan, even if that stage's
  // inputs never read the texel.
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
        // Tests the resolved slots rather than the arguments: the texel fills the four slots from
        // kTex, and the rasterised colour the four from kRas.
        readsTex = readsTex || (sp.colourIn[a][k] >= kTex && sp.colourIn[a][k] < kTex + 4);
        readsRas = readsRas || (sp.colourIn[a][k] >= kRas && sp.colourIn[a][k] < kRas + 4);
      }
      readsTex = readsTex || sp.alphaIn[a] == kTex + 3;
      readsRas = readsRas || sp.alphaIn[a] == kRas + 3;
    }
    std::memcpy(sp.colourOp, st.colourOp, sizeof sp.colourOp);
    std::memcpy(sp.alphaOp, st.alphaOp, sizeof sp.alphaOp);
    std::memcpy(sp.texSwap, gp.swapTables[st.texSwap], 4);
    std::memcpy(sp.rasSwap, gp.swapTables[st.rasSwap], 4);
    sp.cOut = st.colourOp[4] & 3;
    sp.aOut = st.alphaOp[4] & 3;
    for (int k = 0; k < 3; ++k) sp.konst[k] = KonstValue(gp, st.kColourSel, k);
    sp.konst[3] = KonstValue(gp, st.kAlphaSel, 3);
    if (st.kAlphaSel >= 0x10) sp.konst[3] = KonstValue(gp, st.kAlphaSel, 0);
    // The rasterised colour: a channel pair that exists, or zero.
    sp.ras = -1;
    // With numChans = 1, GX_COLOR1A1 gives 1 < 1, which fails, and the stage keeps -1.
    if (gp.numChans != 0 && (st.channel == GX_COLOR0A0 || st.channel == GX_COLOR1A1) &&
        st.channel - GX_COLOR0A0 < gp.numChans)
      sp.ras = static_cast<s32>(st.channel - GX_COLOR0A0);
    if (readsRas && sp.ras >= 0) p.pairUsed[sp.ras] = true;
    // The texel: one sampler per map and coordinate set read.
    sp.sampler = -1;
    if (readsTex && st.map < 8 && gp.texMapLoaded[st.map] && st.coord < 8 && st.coord < gp.numTexGens) {
      const u32 set = st.coord;
      // With indirect texturing the coordinates may be offset differently per stage, so the stage
      // number becomes part of the key. If stages 0 and 2 both read map 1 through set 0, they
      // share one sampler without it and get two with it.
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
      // A null texture marks an indirect stage that has nothing to read; the entry keeps its index
      // k either way.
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
      // Colour channels are entries 0 and 1, alpha channels 2 and 3. Pair 1 thus takes components
      // 0 to 2 from channels[1] and component 3 from channels[3].
      const Channel& ch = gp.channels[k < 3 ? pair : pair + 2];
      p.matVertex[pair][k] = !FromRegister(ch);
      p.matReg[pair][k] = ch.material[k];
      if (p.matVertex[pair][k]) p.pairVertex[pair] = true;
    }
    // Narrowed to pairs some stage reads, so a vertex material nobody uses does not count.
    p.pairVertex[pair] = p.pairVertex[pair] && p.pairUsed[pair];
  }
  // Must follow the loops above, as it reads setUsed, the samplers, pairVertex and matVertex.
  p.shade = SimpleShade(gp, p);
  p.blend = gp.blend[0] == GX_BM_NONE ? SpanPlan::kBlendNone
            : gp.blend[0] == GX_BM_BLEND && gp.blend[1] == GX_BL_SRCALPHA && gp.blend[2] == GX_BL_INVSRCALPHA
                ? SpanPlan::kBlendAlpha
                : SpanPlan::kBlendAny;
  static u64 made = 0;  // the GP's thread only
  // The plan's address never changes, so this number, starting at 1, is what tells one plan from
  // the next.
  p.made = ++made;
  // Two comparisons that always pass still fail under XOR, so the operator has to be checked as
  // well.
  p.alphaAlways = gp.alphaCompare[0] == GX_ALWAYS && gp.alphaCompare[3] == GX_ALWAYS &&
                  (gp.alphaCompare[2] == GX_AOP_AND || gp.alphaCompare[2] == GX_AOP_OR);
  return p;
}

namespace {

bool HasAvx2() {
  // Needed because this runs from a static initialiser, possibly before the runtime has filled in
  // the processor's features.
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}

// Eight lanes where the processor has AVX2 and they are not turned off.
std::atomic<bool> gWideLanes{HasAvx2()};

}  // namespace

// Draws one triangle with the plan made for its primitive. The routine is looked up per call, so a
// change of lane width takes effect from the next triangle.
void FillTriangle(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  SpanRoutine routine = gWideLanes.load(std::memory_order_relaxed) ? SimpleRoutine8(p.shade, p.blend)
                                                                    : SimpleRoutine4(p.shade, p.blend);
  // A null routine means no specialised one exists for this shade and blend; the stage-by-stage
  // routine depends on the blend alone.
  if (routine == nullptr)
    routine = gWideLanes.load(std::memory_order_relaxed) ? StagesRoutine8(p.blend) : StagesRoutine4(p.blend);
  routine(gp, p, t, x0, x1, y0, y1);
}

}  // namespace console::gx

namespace console::host {

// Returns the setting now in force, which may differ from the request: asking for wide lanes
// without AVX2 stores and returns false. Relaxed order is enough, since the flag publishes no
// other data.
bool GXSetWideLanes(bool enabled) {
  const bool wide = enabled && console::gx::HasAvx2();
  console::gx::gWideLanes.store(wide, std::memory_order_relaxed);
  return wide;
}

}  // namespace console::host
