// The specialised span routines, a vector of kLanes pixels at a time.
// Included once per lane width by span_lanes4.cpp and span_lanes8.cpp, each
// of which defines kLanes (in an unnamed namespace) first.

namespace console::gx {
namespace {

// Pixels of a span side by side, in the compiler's vector types (lowered
// to whatever the target has). Every lane does exactly the scalar arithmetic
// of the per-fragment path: the same float operations in the same order, and
// integer filtering and blending done in float only where every value is an
// integer below 2^24, so exact.
typedef float Floats __attribute__((vector_size(4 * kLanes)));
typedef s32 Ints __attribute__((vector_size(4 * kLanes)));

// Broadcasts as vector-and-scalar operations: lane-by-lane stores would
// reach the vector through memory.
[[gnu::always_inline]] inline Ints SplatI(s32 v) { return Ints{} + v; }
[[gnu::always_inline]] inline Floats Splat(float v) {
  s32 bits;
  std::memcpy(&bits, &v, 4);
  return reinterpret_cast<Floats>(SplatI(bits));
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
[[gnu::always_inline]] inline Ints LoadLanes(const void* p, int count) {
  const u8* b = static_cast<const u8*>(p);
  if (count == kLanes) {
    Ints v;
    std::memcpy(&v, p, sizeof v);
    return v;
  }
  if constexpr (kLanes == 4) {
    switch (count) {
      case 1: return Ints{static_cast<s32>(Load32(b)), 0, 0, 0};
      case 2: return Ints{static_cast<s32>(Load32(b)), static_cast<s32>(Load32(b + 4)), 0, 0};
      default:
        return Ints{static_cast<s32>(Load32(b)), static_cast<s32>(Load32(b + 4)), static_cast<s32>(Load32(b + 8)), 0};
    }
  } else {
    Ints v = {};
    for (int j = 0; j < count; ++j) v[j] = static_cast<s32>(Load32(b + 4 * j));
    return v;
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

// The depth a vector of pixels is tested and written with: flat when it is
// the same at the three vertices.
struct LaneDepth {
  float d0, d1, d2;
  bool flat;
  u32 flatZ;
  bool first, after;  // tested before or after the texture
};

// DepthValue in every lane: the same clamp (NaN to 0, as the scalar
// conversion leaves it) and the same double arithmetic.
[[gnu::always_inline]] inline Ints DepthLanes(Floats depth) {
  typedef double Doubles __attribute__((vector_size(8 * kLanes)));
  const Floats d = Select(depth > Splat(0.0f), Select(depth > Splat(1.0f), Splat(1.0f), depth), Splat(0.0f));
  Doubles scale = {}, half = {};
  for (int j = 0; j < kLanes; ++j) {
    scale[j] = 16777215.0;
    half[j] = 0.5;
  }
  const Doubles v = __builtin_convertvector(d, Doubles) * scale + half;
  return __builtin_convertvector(v, Ints);  // below 2^24, so the unsigned conversion's value
}

// A vector of shaded pixels at EFB index `first`: blended and quantised over
// the destination as it is now, the depth and alpha tests as masks in the
// per-pixel order, and the write of what passes. With `whole`, all kLanes
// words from `first` lie in the rectangle being filled (so no other thread
// touches them): they are read and written as one vector, the lanes past
// `count` written back as they were.
template <SpanPlan::Blend kBlend>
[[gnu::always_inline]] inline void WriteLanes(const GpState& gp, const SpanPlan& p, Efb& efb, std::size_t first,
                                              int count, bool whole, Ints valid, const Floats l[3],
                                              const LaneDepth& dz, u32 updateMask, const Ints result[4]) {
  const int words = whole ? kLanes : count;
  // Blended and quantised pixels, over the destination as it is now.
  u8* dstRow = &efb.colour[first * 4];
  const Ints dst = LoadLanes(dstRow, words);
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
    Ints z = SplatI(static_cast<s32>(dz.flatZ));
    if (!dz.flat) {
      const Floats depth = (Splat(dz.d0) + l[1] * Splat(dz.d1)) + l[2] * Splat(dz.d2);
      z = DepthLanes(depth);
      if (gp.pixelFormat == GX_PF_RGB565_Z16) z &= SplatI(0xFFFF00);
    }
    u32* depthRow = &efb.depth[first];
    Ints stored = LoadLanes(depthRow, words);
    if (dz.first) {
      write &= DepthPasses(gp.zFunc, z, stored);
      if (gp.zUpdate) stored = Select(write, z, stored);
    }
    if (!p.alphaAlways) write &= AlphaLanes(gp, result[3]);
    if (dz.after) {
      write &= DepthPasses(gp.zFunc, z, stored);
      if (gp.zUpdate) stored = Select(write, z, stored);
    }
    if (gp.zUpdate) StoreLanes(depthRow, stored, words);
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
    StoreLanes(dstRow, (pixel & kept) | (dst & ~kept), words);
  }
}

// The specialised routines: one stage of a state key's shading and blend;
// the same arithmetic as the general one where it applies, a vector of pixels
// at a time where the sampler allows.
// Edge functions well within s32 over the rectangle (and the lanes past its
// right side, so a lane's step cannot overflow either) step in integer lanes;
// converting them gives the same floats as the 64-bit values. True, with
// each edge's step across the lanes, when that holds for all three edges.
inline bool IntegerLaneSteps(const TriangleSetup& t, const s64 (&stepX)[3], const Ints& laneIndex, s64 x0, s64 x1,
                             s64 y0, s64 y1, Ints (&laneStep)[3]) {
  bool narrow = true;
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
  return narrow;
}

// The three edge functions of a vector of pixels, each divided by the
// triangle's area: the pixels' barycentric weights.
inline void LaneWeights(bool narrow, const s64 (&e)[3], const Ints (&laneStep)[3], const s64 (&stepX)[3],
                        const Floats& vInvArea, Floats (&l)[3]) {
  for (int k = 0; k < 3; ++k) {
    Floats edge = Splat(0.0f);
    if (narrow) {
      edge = ToF(SplatI(static_cast<s32>(e[k])) + laneStep[k]);
    } else {
      for (int j = 0; j < kLanes; ++j) edge[j] = static_cast<float>(e[k] + j * stepX[k]);
    }
    l[k] = edge * vInvArea;
  }
}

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
  const LaneDepth depth{d0, d1, d2, flatDepth, flatZ, depthFirst, depthAfter};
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
  Ints laneStep[3];
  const bool narrow = IntegerLaneSteps(t, stepX, laneIndex, x0, x1, y0, y1, laneStep);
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
        LaneWeights(narrow, e, laneStep, stepX, vInvArea, l);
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
        WriteLanes<kBlend>(gp, p, efb, first, count, n + kLanes - 1 <= x1 - x0, valid, l, depth, updateMask, result);
      }
      continue;
    }
    for (; n <= hi; ++n, e[0] += stepX[0], e[1] += stepX[1], e[2] += stepX[2])
      shadePixel(rowBase + static_cast<std::size_t>(x0 + n - gp.scissorOffset[0]), e);
  }
}

// The TEV combiner in every lane, as Combine does it.
[[gnu::always_inline]] inline Ints CombineLanes(Ints a, Ints b, Ints c, Ints d, const u32 op[5]) {
  const Ints byte = SplatI(255);
  a &= byte;
  b &= byte;
  c &= byte;
  const Ints cc = c + (c >> 7);
  const Ints lerp = (a * (SplatI(256) - cc) + b * cc + SplatI(128)) >> 8;
  Ints v = op[0] == GX_TEV_SUB ? d - lerp : d + lerp;
  if (op[1] == GX_TB_ADDHALF) v += SplatI(128);
  else if (op[1] == GX_TB_SUBHALF) v -= SplatI(128);
  switch (op[2]) {
    case GX_CS_SCALE_2: v = v + v; break;
    case GX_CS_SCALE_4: v = (v + v) + (v + v); break;
    case GX_CS_DIVIDE_2: v = v >> 1; break;  // arithmetic, as on the scalar path
    default: break;
  }
  const Ints lo = SplatI(op[3] != 0 ? 0 : -1024), hi = SplatI(op[3] != 0 ? 255 : 1023);
  v = Select(v < lo, lo, v);
  return Select(v > hi, hi, v);
}

// The general routine's stages a vector of pixels at a time, for plans whose
// laneStages holds: the same attributes, samples and combiner arithmetic in
// the same order. A sampler the lanes cannot read (a null texture, or
// coordinates out of the lanes' exact range) samples lane by lane.
template <SpanPlan::Blend kBlend>
void FillStages(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  const ScreenVertex* sv = t.sv;
  const float invArea = t.invArea;
  const float d0 = sv[0].depth, d1 = sv[1].depth - sv[0].depth, d2 = sv[2].depth - sv[0].depth;
  const bool depthFirst = gp.zBeforeTexture && gp.zEnable;
  const bool depthAfter = !gp.zBeforeTexture && gp.zEnable;
  const bool flatDepth = d1 == 0.0f && d2 == 0.0f;
  const u32 flatZ = gp.zEnable ? StoredDepth(gp, DepthValue(d0)) : 0;
  const LaneDepth depth{d0, d1, d2, flatDepth, flatZ, depthFirst, depthAfter};
  const u32 updateMask = (gp.colourUpdate ? 0x00FFFFFFu : 0u) | (gp.alphaUpdate ? 0xFF000000u : 0u);
  const bool needW = p.pairVertex[0] || p.pairVertex[1] || p.samplers > 0;
  Efb& efb = TheEfb();
  s64 stepX[3];
  EdgeSteps(t, stepX);

  LaneSampler ls[GX_MAX_TEVSTAGE];
  bool laneSampled[GX_MAX_TEVSTAGE];
  for (u32 s = 0; s < p.samplers; ++s) laneSampled[s] = PrepareLaneSampler(p.sampler[s], false, &ls[s]);
  // The vertices' attributes, those the stages read.
  Floats iw[3], col[2][3][4], st[8][3][2];
  for (int i = 0; i < 3; ++i) {
    iw[i] = Splat(sv[i].invW);
    for (u32 c = 0; c < 2; ++c)
      if (p.pairVertex[c])
        for (int k = 0; k < 4; ++k) col[c][i][k] = Splat(sv[i].colour[c][k]);
    for (u32 set = 0; set < p.sets; ++set)
      if (p.setUsed[set])
        for (int k = 0; k < 2; ++k) st[set][i][k] = Splat(sv[i].tex[set][k]);
  }
  // The pixel's value table: the constants and registers set once, and the
  // registers the stages write set back before each vector of pixels.
  Ints v[kSlots];
  for (int i = 0; i < 16; ++i) v[kRegs + i] = SplatI(p.regs[i]);
  v[kOne] = SplatI(255);
  v[kHalf] = SplatI(128);
  v[kZero] = v[kZero + 1] = SplatI(0);
  u8 written[16];
  int writtenCount = 0;
  {
    bool seen[16] = {};
    auto note = [&](u32 slot) {
      if (seen[slot]) return;
      seen[slot] = true;
      written[writtenCount++] = static_cast<u8>(slot);
    };
    for (u32 i = 0; i < p.stages; ++i) {
      for (u32 k = 0; k < 3; ++k) note(p.stage[i].cOut * 4 + k);
      note(p.stage[i].aOut * 4 + 3);
    }
  }
  Ints konst[GX_MAX_TEVSTAGE][4];
  for (u32 i = 0; i < p.stages; ++i)
    for (int k = 0; k < 4; ++k) konst[i][k] = SplatI(p.stage[i].konst[k]);
  // A component of a pair from the material register is the same at every pixel.
  Ints rasPair[2][4];
  for (u32 c = 0; c < 2; ++c)
    for (int k = 0; k < 4; ++k) rasPair[c][k] = SplatI(p.pairUsed[c] && !p.matVertex[c][k] ? p.matReg[c][k] : 0);
  Ints texel[GX_MAX_TEVSTAGE][4];
  // Where each stage's inputs are read (the colour arguments' components,
  // then the alpha arguments): the value table, or the stage's texel,
  // rasterised colour and constant, swapped, in place.
  const Ints* input[GX_MAX_TEVSTAGE][16];
  {
    const Ints* zero = &v[kZero];
    for (u32 i = 0; i < p.stages; ++i) {
      const StagePlan& sp = p.stage[i];
      auto source = [&](u8 slot) -> const Ints* {
        if (slot >= kTex && slot < kTex + 4) return sp.sampler >= 0 ? &texel[sp.sampler][sp.texSwap[slot - kTex]] : zero;
        if (slot >= kRas && slot < kRas + 4) return sp.ras >= 0 ? &rasPair[sp.ras][sp.rasSwap[slot - kRas]] : zero;
        if (slot >= kKonst && slot < kKonst + 4) return &konst[i][slot - kKonst];
        return &v[slot];
      };
      for (int a = 0; a < 4; ++a) {
        for (int k = 0; k < 3; ++k) input[i][a * 3 + k] = source(sp.colourIn[a][k]);
        input[i][12 + a] = source(sp.alphaIn[a]);
      }
    }
  }

  Ints laneIndex = {};
  for (int j = 0; j < kLanes; ++j) laneIndex[j] = j;
  Ints laneStep[3];
  const bool narrow = IntegerLaneSteps(t, stepX, laneIndex, x0, x1, y0, y1, laneStep);
  const Floats vInvArea = Splat(invArea);

  for (s64 py = y0; py <= y1; ++py) {
    s64 e[3], lo, hi;
    if (!RowSpan(t, stepX, py, x0, x1, e, &lo, &hi)) continue;
    const std::size_t rowBase = static_cast<std::size_t>(py - gp.scissorOffset[1]) * kEfbSize;
    for (int k = 0; k < 3; ++k) e[k] += lo * stepX[k];
    if (py < y1) {
      // The next row's pixels are a page away: fetch them while this row shades.
      const std::size_t next = rowBase + kEfbSize + static_cast<std::size_t>(x0 + lo - gp.scissorOffset[0]);
      __builtin_prefetch(&efb.colour[next * 4], 1);
      if (gp.zEnable) __builtin_prefetch(&efb.depth[next], 1);
    }
    for (s64 n = lo; n <= hi;
         n += kLanes, e[0] += kLanes * stepX[0], e[1] += kLanes * stepX[1], e[2] += kLanes * stepX[2]) {
      const int count = static_cast<int>(std::min<s64>(kLanes, hi - n + 1));
      const Ints valid = laneIndex < SplatI(count);
      const std::size_t first = rowBase + static_cast<std::size_t>(x0 + n - gp.scissorOffset[0]);
      Floats l[3];
      LaneWeights(narrow, e, laneStep, stepX, vInvArea, l);
      // Perspective-correct attributes.
      Floats w = Splat(0.0f);
      if (needW) {
        const Floats invW = ((Splat(0.0f) + l[0] * iw[0]) + l[1] * iw[1]) + l[2] * iw[2];
        w = Select(invW != Splat(0.0f), Splat(1.0f) / invW, Splat(0.0f));
      }
      for (u32 c = 0; c < 2; ++c) {
        if (!p.pairVertex[c]) continue;
        for (int k = 0; k < 4; ++k)
          if (p.matVertex[c][k])
            rasPair[c][k] = ToBytes((((Splat(0.0f) + l[0] * col[c][0][k]) + l[1] * col[c][1][k]) + l[2] * col[c][2][k]) * w);
      }
      Floats tc[8][2];
      for (u32 set = 0; set < p.sets; ++set) {
        if (!p.setUsed[set]) continue;
        for (int k = 0; k < 2; ++k)
          tc[set][k] = (((Splat(0.0f) + l[0] * st[set][0][k]) + l[1] * st[set][1][k]) + l[2] * st[set][2][k]) * w;
      }
      for (u32 s = 0; s < p.samplers; ++s) {
        const SamplerPlan& sm = p.sampler[s];
        const Floats* coord = tc[sm.set];
        if (laneSampled[s] && SampleLanes(ls[s], coord[0], coord[1], valid, texel[s])) continue;
        const float none[4] = {0, 0, 0, 0};  // no screen derivatives on this path
        for (int k = 0; k < 4; ++k) texel[s][k] = SplatI(0);
        for (int j = 0; j < count; ++j) {
          u8 one[4];
          Sample(sm, coord[0][j], coord[1][j], none, one);
          for (int k = 0; k < 4; ++k) texel[s][k][j] = one[k];
        }
      }
      // The stages.
      for (int i = 0; i < writtenCount; ++i) v[kRegs + written[i]] = SplatI(p.regs[written[i]]);
      for (u32 i = 0; i < p.stages; ++i) {
        const StagePlan& sp = p.stage[i];
        const Ints* const* in = input[i];
        Ints out[3];
        for (int k = 0; k < 3; ++k)
          out[k] = CombineLanes(*in[k], *in[3 + k], *in[6 + k], *in[9 + k], sp.colourOp);
        const Ints alpha = CombineLanes(*in[12], *in[13], *in[14], *in[15], sp.alphaOp);
        for (int k = 0; k < 3; ++k) v[kRegs + sp.cOut * 4 + k] = out[k];
        v[kRegs + sp.aOut * 4 + 3] = alpha;
      }
      Ints result[4];
      for (int k = 0; k < 4; ++k) {
        const Ints r = v[kRegs + k];
        result[k] = Select(r < SplatI(0), SplatI(0), Select(r > SplatI(255), SplatI(255), r));
      }
      WriteLanes<kBlend>(gp, p, efb, first, count, n + kLanes - 1 <= x1 - x0, valid, l, depth, updateMask, result);
    }
  }
}

SpanRoutine ForStages(SpanPlan::Blend blend) {
  switch (blend) {
    case SpanPlan::kBlendNone: return FillStages<SpanPlan::kBlendNone>;
    case SpanPlan::kBlendAlpha: return FillStages<SpanPlan::kBlendAlpha>;
    default: return FillStages<SpanPlan::kBlendAny>;
  }
}

template <SpanPlan::Shade kShade>
SpanRoutine ForBlend(SpanPlan::Blend blend) {
  switch (blend) {
    case SpanPlan::kBlendNone: return FillSimple<kShade, SpanPlan::kBlendNone>;
    case SpanPlan::kBlendAlpha: return FillSimple<kShade, SpanPlan::kBlendAlpha>;
    default: return FillSimple<kShade, SpanPlan::kBlendAny>;
  }
}

SpanRoutine ForPlan(SpanPlan::Shade shade, SpanPlan::Blend blend) {
  switch (shade) {
    case SpanPlan::kPass: return ForBlend<SpanPlan::kPass>(blend);
    case SpanPlan::kModulate: return ForBlend<SpanPlan::kModulate>(blend);
    case SpanPlan::kReplace: return ForBlend<SpanPlan::kReplace>(blend);
    default: return nullptr;
  }
}

}  // namespace
}  // namespace console::gx
