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
// The instructions of one lane width, as templates so that only the width's
// own are instantiated: whether a mask's lanes are all set (from their sign
// bits in one instruction, where a loop would move each out of the vector),
// the words at byte offsets from a base (one gather on eight lanes), and
// words moved between lanes (one permute on eight).
template <typename Mask>
[[gnu::always_inline]] inline bool AllSet(Mask mask) {
  if constexpr (sizeof(Mask) == 32)
    return _mm256_movemask_ps(reinterpret_cast<__m256>(mask)) == 0xFF;
  else
    return _mm_movemask_ps(reinterpret_cast<__m128>(mask)) == 0xF;
}
template <typename Offsets>
[[gnu::always_inline]] inline Offsets GatherWords(const u8* base, Offsets at) {
  if constexpr (sizeof(Offsets) == 32) {
    return reinterpret_cast<Offsets>(_mm256_i32gather_epi32(reinterpret_cast<const int*>(base),
                                                            reinterpret_cast<__m256i>(at), 1));
  } else {
    Offsets v = {};
    for (int j = 0; j < kLanes; ++j) {
      s32 word;
      std::memcpy(&word, base + at[j], 4);
      v[j] = word;
    }
    return v;
  }
}
// The words of v at lanes `index` (each below kLanes).
template <typename Words>
[[gnu::always_inline]] inline Words PermuteWords(Words v, Words index) {
  if constexpr (sizeof(Words) == 32) {
    return reinterpret_cast<Words>(
        _mm256_permutevar8x32_epi32(reinterpret_cast<__m256i>(v), reinterpret_cast<__m256i>(index)));
  } else {
    Words r = {};
    for (int j = 0; j < kLanes; ++j) r[j] = v[index[j] & (kLanes - 1)];
    return r;
  }
}
// Products of 16-bit halves of words, each kept to its low 16 bits: for
// factors whose products fit in 16 bits, the words' products, in one
// instruction of half the cost of a 32-bit multiply (and where a four-lane
// baseline build has none). Two components packed in the halves of a word,
// each times the same factor below 2^16, also multiply exactly.
template <typename Words>
[[gnu::always_inline]] inline Words MulHalves(Words a, Words b) {
  if constexpr (sizeof(Words) == 32)
    return reinterpret_cast<Words>(_mm256_mullo_epi16(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  else
    return reinterpret_cast<Words>(_mm_mullo_epi16(reinterpret_cast<__m128i>(a), reinterpret_cast<__m128i>(b)));
}
// The larger and the smaller of signed words, lane by lane: one instruction
// on eight lanes (the four-lane baseline has none, and selects).
template <typename Words>
[[gnu::always_inline]] inline Words MaxWords(Words a, Words b) {
  if constexpr (sizeof(Words) == 32)
    return reinterpret_cast<Words>(_mm256_max_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  else
    return (a & (a > b)) | (b & ~(a > b));
}
template <typename Words>
[[gnu::always_inline]] inline Words MinWords(Words a, Words b) {
  if constexpr (sizeof(Words) == 32)
    return reinterpret_cast<Words>(_mm256_min_epi32(reinterpret_cast<__m256i>(a), reinterpret_cast<__m256i>(b)));
  else
    return (a & (a < b)) | (b & ~(a < b));
}
// (top * wt + bottom * wb + 32768) >> 16 in each 16-bit half of the words,
// for halves and weights whose sum of products stays below 2^24 (so the
// result fits its half): the products' high halves added, and the carry of
// their low halves and the rounding worked out in 16 bits, instead of two
// 32-bit multiplies per half.
template <typename Words>
[[gnu::always_inline]] inline Words WeighHalves(Words top, Words wt, Words bottom, Words wb) {
  if constexpr (sizeof(Words) == 32) {
    const __m256i t = reinterpret_cast<__m256i>(top), b = reinterpret_cast<__m256i>(bottom);
    const __m256i a = reinterpret_cast<__m256i>(wt), c = reinterpret_cast<__m256i>(wb);
    const __m256i lowT = _mm256_mullo_epi16(t, a), lowB = _mm256_mullo_epi16(b, c);
    const __m256i high = _mm256_add_epi16(_mm256_mulhi_epu16(t, a), _mm256_mulhi_epu16(b, c));
    const __m256i low = _mm256_add_epi16(lowT, lowB), sign = _mm256_set1_epi16(static_cast<short>(0x8000));
    // -1 where the low halves' sum wrapped (it came out below one of them).
    const __m256i carry = _mm256_cmpgt_epi16(_mm256_xor_si256(lowT, sign), _mm256_xor_si256(low, sign));
    return reinterpret_cast<Words>(_mm256_sub_epi16(_mm256_add_epi16(high, _mm256_srli_epi16(low, 15)), carry));
  } else {
    const __m128i t = reinterpret_cast<__m128i>(top), b = reinterpret_cast<__m128i>(bottom);
    const __m128i a = reinterpret_cast<__m128i>(wt), c = reinterpret_cast<__m128i>(wb);
    const __m128i lowT = _mm_mullo_epi16(t, a), lowB = _mm_mullo_epi16(b, c);
    const __m128i high = _mm_add_epi16(_mm_mulhi_epu16(t, a), _mm_mulhi_epu16(b, c));
    const __m128i low = _mm_add_epi16(lowT, lowB), sign = _mm_set1_epi16(static_cast<short>(0x8000));
    const __m128i carry = _mm_cmpgt_epi16(_mm_xor_si128(lowT, sign), _mm_xor_si128(low, sign));
    return reinterpret_cast<Words>(_mm_sub_epi16(_mm_add_epi16(high, _mm_srli_epi16(low, 15)), carry));
  }
}
[[gnu::always_inline]] inline bool All(Ints mask) { return AllSet(mask); }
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

// Floor of values within +-2^22, as an integer and as a float (from one
// rounding instruction on eight lanes).
template <typename Lanes>
[[gnu::always_inline]] inline Ints FloorI(Lanes v, Lanes* f) {
  if constexpr (sizeof(Lanes) == 32) {
    *f = reinterpret_cast<Lanes>(_mm256_floor_ps(reinterpret_cast<__m256>(v)));
    return ToI(*f);
  }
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

// The level, filter and wraps a sampler reads on the lane path.
struct LaneSampler {
  DecodedLevel level;
  bool linear;
  u32 wrapS, wrapT;
  LaneWrap kindS, kindT;
  Floats width, height;
};

[[gnu::always_inline]] inline void SetLaneLevel(const SamplerPlan& sm, const DecodedLevel& level, bool linear,
                                                LaneSampler* ls) {
  ls->level = level;
  ls->linear = linear;
  ls->wrapS = sm.wrapS;
  ls->wrapT = sm.wrapT;
  ls->kindS = LaneWrapOf(sm.wrapS, level.width);
  ls->kindT = LaneWrapOf(sm.wrapT, level.height);
  ls->width = Splat(static_cast<float>(level.width));
  ls->height = Splat(static_cast<float>(level.height));
}

// A sampler whose level and filter are the same at every pixel: its level of
// detail is one value for the primitive, or it has one level and the same
// filter either side of magnification.
bool PrepareLaneSampler(const SamplerPlan& sm, LaneSampler* ls) {
  if (sm.texture == nullptr) return false;
  if (sm.flatLod && sm.lod <= 0.0f)
    SetLaneLevel(sm, sm.level0, sm.magLinear, ls);
  else if (!sm.mipmaps && (sm.flatLod || sm.magLinear == sm.minLinear))
    SetLaneLevel(sm, sm.level0, sm.minLinear, ls);
  else
    return false;
  return true;
}

// The lanes' bilinear footprints side by side along one pair of rows: column
// xa of lane j is lane 0's plus j, and every xb is its xa plus one (no wrap
// between them), so each of the four texels is a run of words in its row.
[[gnu::always_inline]] inline bool Consecutive(Ints xa, Ints xb, Ints ya, Ints yb) {
  Ints step = {};
  for (int j = 0; j < kLanes; ++j) step[j] = j;
  return All((xa == SplatI(xa[0]) + step) & (xb == xa + SplatI(1)) & (ya == SplatI(ya[0])) & (yb == SplatI(yb[0])));
}

// Short of that, every column of xa and xb within the vector of words from
// column *base of their rows, on eight lanes (where a permute moves words
// into their lanes in one instruction; four lanes load each).
[[gnu::always_inline]] inline bool InWindow(Ints xa, Ints xb, Ints ya, Ints yb, u32 width, s32* base) {
  if constexpr (kLanes == 8) {
    if (width < static_cast<u32>(kLanes)) return false;
    *base = std::min(xa[0], static_cast<s32>(width) - kLanes);
    const Ints da = xa - SplatI(*base), db = xb - SplatI(*base), zero = SplatI(0), size = SplatI(kLanes);
    return All((da >= zero) & (da < size) & (db >= zero) & (db < size) & (ya == SplatI(ya[0])) &
               (yb == SplatI(yb[0])));
  } else {
    return false;
  }
}

// The lanes' footprints along one axis of a level: each lane's texel index,
// wrapped, and for a linear filter its neighbour's and the weight between
// the two (in 256ths).
struct LaneAxis {
  Ints a, b, weight;
};

// The footprints of normalised coordinates `coord` along an axis of `texels`
// texels (`size` as floats); false when a valid lane lies out of the range
// the lane arithmetic is exact for.
[[gnu::always_inline]] inline bool AxisLanes(Floats coord, Floats size, u32 texels, u32 wrap, LaneWrap kind,
                                             bool linear, Ints valid, LaneAxis* out) {
  const Floats limit = Splat(4194304.0f);
  Floats u = coord * size;
  if (linear) u = u - Splat(0.5f);
  if (!All(((u < limit) & (u > -limit)) | ~valid)) return false;
  Floats fu;
  const Ints i = FloorI(u, &fu);
  out->a = WrapLanes(i, texels, wrap, kind);
  if (linear) {
    out->weight = ToI((u - fu) * Splat(256.0f));
    out->b = WrapLanes(i + SplatI(1), texels, wrap, kind);
  } else {
    out->weight = SplatI(0);  // unread
    out->b = out->a;
  }
  return true;
}
[[gnu::always_inline]] inline bool AxisS(const LaneSampler& ls, Floats s, Ints valid, LaneAxis* out) {
  return AxisLanes(s, ls.width, ls.level.width, ls.wrapS, ls.kindS, ls.linear, valid, out);
}
[[gnu::always_inline]] inline bool AxisT(const LaneSampler& ls, Floats t, Ints valid, LaneAxis* out) {
  return AxisLanes(t, ls.height, ls.level.height, ls.wrapT, ls.kindT, ls.linear, valid, out);
}

// Texel offsets are s32 lanes.
[[gnu::always_inline]] inline bool OffsetsFit(const DecodedLevel& lv) {
  return std::size_t{lv.width} * lv.height <= (std::size_t{1} << 29);
}

// Whether every valid lane has lane 0's footprint (a coordinate that is the
// same at the three vertices): then one texel filtered serves them all.
[[gnu::always_inline]] inline bool SameFootprint(const LaneSampler& ls, const LaneAxis& x, const LaneAxis& y,
                                                 Ints valid) {
  Ints same = (x.a == SplatI(x.a[0])) & (y.a == SplatI(y.a[0]));
  if (ls.linear)
    same &= (x.b == SplatI(x.b[0])) & (y.b == SplatI(y.b[0])) & (x.weight == SplatI(x.weight[0])) &
            (y.weight == SplatI(y.weight[0]));
  return All(same | ~valid);
}

// Lane 0's texel, filtered as SampleLevel filters it, in every lane.
[[gnu::always_inline]] inline void FetchOne(const LaneSampler& ls, const LaneAxis& x, const LaneAxis& y,
                                            Ints out[4]) {
  const DecodedLevel& lv = ls.level;
  const std::size_t rowBytes = std::size_t{lv.width} * 4;
  const u8* r0 = lv.rgba + static_cast<u32>(y.a[0]) * rowBytes;
  if (!ls.linear) {
    for (int c = 0; c < 4; ++c) out[c] = SplatI(r0[static_cast<u32>(x.a[0]) * 4 + c]);
    return;
  }
  const u8* r1 = lv.rgba + static_cast<u32>(y.b[0]) * rowBytes;
  const u32 wu = static_cast<u32>(x.weight[0]), wv = static_cast<u32>(y.weight[0]);
  const u32 xa = static_cast<u32>(x.a[0]) * 4, xb = static_cast<u32>(x.b[0]) * 4;
  for (int c = 0; c < 4; ++c) {
    const u32 top = r0[xa + c] * (256 - wu) + r0[xb + c] * wu;
    const u32 bottom = r1[xa + c] * (256 - wu) + r1[xb + c] * wu;
    out[c] = SplatI(static_cast<s32>((top * (256 - wv) + bottom * wv + 32768) >> 16));
  }
}

// The lanes' texels at footprints x and y, filtered.
[[gnu::always_inline]] inline void FetchLanes(const LaneSampler& ls, const LaneAxis& x, const LaneAxis& y,
                                              Ints out[4]) {
  const DecodedLevel& lv = ls.level;
  const u8* rgba = lv.rgba;
  const std::size_t rowBytes = std::size_t{lv.width} * 4;
  if (!ls.linear) {
    const Ints xw = x.a, yw = y.a;
    Ints texel;
    if (Consecutive(xw, xw + SplatI(1), yw, yw))
      std::memcpy(&texel, rgba + static_cast<u32>(yw[0]) * rowBytes + static_cast<u32>(xw[0]) * 4, sizeof texel);
    else
      texel = GatherWords(rgba, yw * SplatI(static_cast<s32>(rowBytes)) + (xw << 2));
    for (int c = 0; c < 4; ++c) out[c] = (texel >> (8 * c)) & SplatI(255);
    return;
  }
  const Ints wu = x.weight, wv = y.weight, xa = x.a, xb = x.b, ya = y.a, yb = y.b;
  if (All((wu | wv) == SplatI(0))) {
    // Every lane at a texel's centre (a pass over a copy of the frame's own
    // size): the filter leaves that texel as it is.
    Ints texel;
    if (Consecutive(xa, xa + SplatI(1), ya, ya))
      std::memcpy(&texel, rgba + static_cast<u32>(ya[0]) * rowBytes + static_cast<u32>(xa[0]) * 4, sizeof texel);
    else
      texel = GatherWords(rgba, ya * SplatI(static_cast<s32>(rowBytes)) + (xa << 2));
    for (int c = 0; c < 4; ++c) out[c] = (texel >> (8 * c)) & SplatI(255);
    return;
  }
  Ints t00, t10, t01, t11;
  s32 base;
  if (Consecutive(xa, xb, ya, yb)) {
    // A span across the texture one texel a pixel (a screen pass over a copy
    // of the frame): whole vectors of neighbours from two rows.
    const u8* r0 = rgba + static_cast<u32>(ya[0]) * rowBytes + static_cast<u32>(xa[0]) * 4;
    const u8* r1 = rgba + static_cast<u32>(yb[0]) * rowBytes + static_cast<u32>(xa[0]) * 4;
    std::memcpy(&t00, r0, sizeof t00);
    std::memcpy(&t10, r0 + 4, sizeof t10);
    std::memcpy(&t01, r1, sizeof t01);
    std::memcpy(&t11, r1 + 4, sizeof t11);
  } else if (InWindow(xa, xb, ya, yb, lv.width, &base)) {
    // Slower than a texel a pixel (a pass over a smaller copy): the texels
    // of a vector of each row, moved into their lanes.
    const u8* r0 = rgba + static_cast<u32>(ya[0]) * rowBytes + static_cast<u32>(base) * 4;
    const u8* r1 = rgba + static_cast<u32>(yb[0]) * rowBytes + static_cast<u32>(base) * 4;
    Ints w0, w1;
    std::memcpy(&w0, r0, sizeof w0);
    std::memcpy(&w1, r1, sizeof w1);
    const Ints ia = xa - SplatI(base), ib = xb - SplatI(base);
    t00 = PermuteWords(w0, ia);
    t10 = PermuteWords(w0, ib);
    t01 = PermuteWords(w1, ia);
    t11 = PermuteWords(w1, ib);
  } else {
    const Ints pitch = SplatI(static_cast<s32>(rowBytes));
    const Ints r0 = ya * pitch, r1 = yb * pitch, c0 = xa << 2, c1 = xb << 2;
    t00 = GatherWords(rgba, r0 + c0);
    t10 = GatherWords(rgba, r0 + c1);
    t01 = GatherWords(rgba, r1 + c0);
    t11 = GatherWords(rgba, r1 + c1);
  }
  // Across each row two components at once, in the halves of a word: a
  // component times a weight below 256, plus its neighbour times the rest of
  // 256, stays below 2^16. Then each component down the column.
  typedef u32 Words __attribute__((vector_size(4 * kLanes)));
  const Words uw = reinterpret_cast<Words>(wu), vw = reinterpret_cast<Words>(wv);
  const Words iu = Words{} + 256u - uw, iv = Words{} + 256u - vw, pairs = Words{} + 0x00FF00FFu;
  // The weights in both halves, for the products of both components at once.
  const Words iu2 = iu | (iu << 16), uw2 = uw | (uw << 16);
  auto across = [&](Ints a, Ints b, int shift) {
    return MulHalves((reinterpret_cast<Words>(a) >> shift) & pairs, iu2) +
           MulHalves((reinterpret_cast<Words>(b) >> shift) & pairs, uw2);
  };
  // Down the column both halves at once: each result is a byte.
  const Words iv2 = iv | (iv << 16), vw2 = vw | (vw << 16);
  for (int c = 0; c < 2; ++c) {  // red and blue, then green and alpha
    const Words both = WeighHalves(across(t00, t10, 8 * c), iv2, across(t01, t11, 8 * c), vw2);
    out[c] = reinterpret_cast<Ints>(both & (Words{} + 0xFFFFu));
    out[c + 2] = reinterpret_cast<Ints>(both >> 16);
  }
}

// Samples the lanes at (s, t); false when a coordinate is out of the range the
// lane arithmetic is exact for (the caller then samples pixel by pixel).
[[gnu::always_inline]] inline bool SampleLanes(const LaneSampler& ls, Floats s, Floats t, Ints valid,
                                               Ints out[4]) {
  LaneAxis x, y;
  if (!AxisS(ls, s, valid, &x) || !AxisT(ls, t, valid, &y) || !OffsetsFit(ls.level)) return false;
  FetchLanes(ls, x, y, out);
  return true;
}

// Sample's choice of level and filter from each lane's screen derivatives d,
// and its sampling: when every lane reads the same level (and the next, for
// a blend between two) with the same filter, a vector at a time. False when
// they do not, or a coordinate is out of the lanes' range.
[[gnu::always_inline]] inline bool SampleLodLanes(const SamplerPlan& sm, Floats s, Floats t, const Floats d[4],
                                                  int count, Ints valid, Ints out[4]) {
  u32 level = 0;
  bool linear = false;
  Ints weight = SplatI(0);
  for (int j = 0; j < count; ++j) {
    const float dj[4] = {d[0][j], d[1][j], d[2][j], d[3][j]};
    float lod = TextureLod(dj, sm.width, sm.height, sm.lodMode);
    if (lod != lod) return false;
    u32 lv = 0;
    bool lin = sm.minLinear;
    if (lod <= 0.0f) {
      lin = sm.magLinear;
    } else if (sm.mipmaps) {
      lod = lod < sm.minLod ? sm.minLod : (lod > sm.maxLod ? sm.maxLod : lod);
      if (lod > sm.last) lod = sm.last;
      if (lod < 0.0f) lod = 0.0f;
      if (sm.mipNearest) {
        lv = static_cast<u32>(std::floor(lod + 0.5f));
      } else {
        const float base = std::floor(lod);
        lv = static_cast<u32>(base);
        weight[j] = static_cast<s32>(static_cast<u32>((lod - base) * 256.0f));
      }
    }
    if (j == 0) {
      level = lv;
      linear = lin;
    } else if (lv != level || lin != linear) {
      return false;
    }
  }
  LaneSampler ls;
  SetLaneLevel(sm, CachedLevel(sm.texture, level), linear, &ls);
  if (!SampleLanes(ls, s, t, valid, out)) return false;
  if (All(weight == SplatI(0))) return true;
  // A weight is above zero only below the last level, so the next exists.
  Ints next[4];
  SetLaneLevel(sm, CachedLevel(sm.texture, level + 1), linear, &ls);
  if (!SampleLanes(ls, s, t, valid, next)) return false;
  for (int c = 0; c < 4; ++c) out[c] = (out[c] * (SplatI(256) - weight) + next[c] * weight + SplatI(128)) >> 8;
  return true;
}

// Floor of any value, as std::floor gives it: from the truncation below 2^23,
// past which every float is an integer (zeros of either sign, NaN and
// infinities stay as they are).
[[gnu::always_inline]] inline Floats FloorLanes(Floats v) {
  const Floats big = Splat(8388608.0f);
  const Ints small = (v < big) & (v > -big) & (v != Splat(0.0f));
  Floats f;
  FloorI(Select(small, v, Splat(0.0f)), &f);
  return Select(small, f, v);
}

// The reciprocal of n where n is a power of two, else zero: a division by
// such an n is the product with its reciprocal, which is the same real
// number and so rounds the same (and keeps NaN and infinities).
inline float ExactReciprocal(float n) {
  int exponent;
  return std::frexp(n, &exponent) == 0.5f ? std::ldexp(1.0f, 1 - exponent) : 0.0f;
}
[[gnu::always_inline]] inline Floats DivideBy(Floats x, float n, float reciprocal) {
  return reciprocal != 0.0f ? x * Splat(reciprocal) : x / Splat(n);
}

// WarpCoordinates in every lane: `tc` the coordinate sets, `ind` the
// indirect stages' texels; `size` each stage's texture size, `inverse` its
// ExactReciprocal.
[[gnu::always_inline]] inline void WarpLanes(const GpState& gp, const Floats tc[8][2], const Ints ind[4][4],
                                             const float size[GX_MAX_TEVSTAGE][2],
                                             const float inverse[GX_MAX_TEVSTAGE][2], Floats out[GX_MAX_TEVSTAGE][2]) {
  Floats prev[2] = {Splat(0.0f), Splat(0.0f)};
  for (u32 i = 0; i < gp.numTevStages; ++i) {
    const TevStage& st = gp.stages[i];
    const Floats* base = tc[st.coord < 8 ? st.coord : 0];
    if (!st.Indirect()) {
      out[i][0] = base[0];
      out[i][1] = base[1];
      prev[0] = prev[1] = Splat(0.0f);
      continue;
    }
    Floats off[2] = {Splat(0.0f), Splat(0.0f)};
    if (st.indMatrix != GX_ITM_OFF && st.indStage < gp.numIndStages) {
      const Ints* raw = ind[st.indStage];
      const u8* swap = gp.swapTables[st.texSwap];
      static const u32 kBits[4] = {8, 5, 4, 3};
      const u32 bits = kBits[st.indFormat & 3];
      const Ints mask = SplatI((1 << bits) - 1), half = SplatI(1 << (bits - 1));
      Ints v[3] = {raw[swap[3]] & mask, raw[swap[2]] & mask, raw[swap[1]] & mask};  // s, t, u
      for (int k = 0; k < 3; ++k)
        if ((st.indBias >> k) & 1) v[k] -= half;
      const float* m = gp.indMtx[st.indMatrix - GX_ITM_0];
      const Floats scale = Splat(std::ldexp(1.0f, gp.indMtxExp[st.indMatrix - GX_ITM_0]));
      const Floats f[3] = {ToF(v[0]), ToF(v[1]), ToF(v[2])};
      off[0] = ((Splat(m[0]) * f[0] + Splat(m[1]) * f[1]) + Splat(m[2]) * f[2]) * scale;
      off[1] = ((Splat(m[3]) * f[0] + Splat(m[4]) * f[1]) + Splat(m[5]) * f[2]) * scale;
    }
    if (st.indAddPrev) {
      off[0] = off[0] + prev[0];
      off[1] = off[1] + prev[1];
    }
    prev[0] = off[0];
    prev[1] = off[1];
    for (int k = 0; k < 2; ++k) {
      const float n = size[i][k];
      const u32 wrap = st.indWrap[k];
      if (wrap == GX_ITW_OFF) {
        out[i][k] = base[k] + DivideBy(off[k], n, inverse[i][k]);
        continue;
      }
      Floats texels = base[k] * Splat(n);
      if (wrap == GX_ITW_0) {
        texels = Splat(0.0f);
      } else {
        // A power of two: its reciprocal is exact.
        const float period = static_cast<float>(256u >> (wrap - GX_ITW_256));
        texels = texels - Splat(period) * FloorLanes(texels * Splat(1.0f / period));
      }
      out[i][k] = DivideBy(texels + off[k], n, inverse[i][k]);
    }
  }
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

// Compare on 24-bit depths or 8-bit alphas (both below 2^31, so signed lanes
// compare them).
[[gnu::always_inline]] inline Ints ComparePasses(u32 func, Ints a, Ints b) {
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
  const Ints pass0 = ComparePasses(gp.alphaCompare[0], alpha, SplatI(static_cast<s32>(gp.alphaCompare[1])));
  const Ints pass1 = ComparePasses(gp.alphaCompare[3], alpha, SplatI(static_cast<s32>(gp.alphaCompare[4])));
  switch (gp.alphaCompare[2]) {
    case GX_AOP_AND: return pass0 & pass1;
    case GX_AOP_OR: return pass0 | pass1;
    case GX_AOP_XOR: return pass0 ^ pass1;
    default: return ~(pass0 ^ pass1);
  }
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

// The stored depth of every lane, as StoredDepth(DepthValue(...)) gives it.
[[gnu::always_inline]] inline Ints StoredDepthLanes(const GpState& gp, const LaneDepth& dz, const Floats l[3]) {
  if (dz.flat) return SplatI(static_cast<s32>(dz.flatZ));
  const Floats depth = (Splat(dz.d0) + l[1] * Splat(dz.d1)) + l[2] * Splat(dz.d2);
  Ints z = DepthLanes(depth);
  if (gp.pixelFormat == GX_PF_RGB565_Z16) z &= SplatI(0xFFFF00);
  return z;
}

// FogWeight at every lane's stored depth, in double lanes with the same
// operations in the same order (and the same exp2 of each lane's exponent),
// for `count` lanes. Eight lanes only: the baseline's four have no
// vector floor, and take the weights one by one.
template <typename Z>
[[gnu::always_inline]] inline Ints FogWeightLanes(const GpState& gp, Z z, int count) {
  typedef double Doubles __attribute__((vector_size(8 * kLanes)));
  typedef s64 Longs __attribute__((vector_size(8 * kLanes)));
  const double start = gp.fog[0], end = gp.fog[1], n = gp.fog[2], f = gp.fog[3];
  const Doubles zero = Doubles{} + 0.0, one = zero + 1.0;
  const Doubles d = __builtin_convertvector(z, Doubles) / (zero + 16777215.0);  // z below 2^24
  const Doubles denominator = (zero + f) - d * (zero + (f - n));
  const Longs positive = denominator > zero;
  const Doubles eye = reinterpret_cast<Doubles>((reinterpret_cast<Longs>((zero + n * f) / denominator) & positive) |
                                                (reinterpret_cast<Longs>(zero + end) & ~positive));
  Doubles x = (eye - (zero + start)) / (zero + (end - start));
  const Longs below = x < zero, above = x > one;
  x = reinterpret_cast<Doubles>((reinterpret_cast<Longs>(x) & ~(below | above)) | (reinterpret_cast<Longs>(one) & above));
  Doubles fraction = x;
  const u32 type = gp.fogType;
  if (type >= GX_FOG_EXP && type <= GX_FOG_REVEXP2 && type != GX_FOG_LIN) {
    for (int j = 0; j < count; ++j) {
      const double xj = x[j];
      switch (type) {
        case GX_FOG_EXP: fraction[j] = 1.0 - std::exp2(-8.0 * xj); break;
        case GX_FOG_EXP2: fraction[j] = 1.0 - std::exp2(-8.0 * xj * xj); break;
        case GX_FOG_REVEXP: fraction[j] = std::exp2(-8.0 * (1.0 - xj)); break;
        default: fraction[j] = std::exp2(-8.0 * (1.0 - xj) * (1.0 - xj)); break;
      }
    }
  }
  const Doubles r = (zero + 256.0) * fraction + (zero + 0.5);
  Doubles floored;
  if constexpr (sizeof(Doubles) == 64) {
    typedef double Half __attribute__((vector_size(32)));
    Half lo, hi;
    std::memcpy(&lo, &r, 32);
    std::memcpy(&hi, reinterpret_cast<const u8*>(&r) + 32, 32);
    lo = reinterpret_cast<Half>(_mm256_floor_pd(reinterpret_cast<__m256d>(lo)));
    hi = reinterpret_cast<Half>(_mm256_floor_pd(reinterpret_cast<__m256d>(hi)));
    std::memcpy(&floored, &lo, 32);
    std::memcpy(reinterpret_cast<u8*>(&floored) + 32, &hi, 32);
  } else {
    for (int j = 0; j < kLanes; ++j) floored[j] = std::floor(r[j]);
  }
  return __builtin_convertvector(floored, Ints);
}

// Whether linear fog gives the one weight to every depth from zLow to zHigh.
// Each step of its weight is one rounded operation on a value that moves one
// way with the depth (and a clamp, and a floor), so the weight never turns
// back: equal at the two ends, it is the same between them. That holds while
// the eye-space denominator stays positive, which it does between two depths
// where it is positive (it too moves one way). The weights at the last pair
// of ends are kept: a row's vectors often share their ends' depths.
struct LinearFogSpan {
  u32 low = ~0u, high = ~0u;
  s32 lowWeight = 0, highWeight = 0;
  bool lowPositive = false, highPositive = false;

  static bool Positive(const GpState& gp, u32 z) {
    const double n = gp.fog[2], f = gp.fog[3];
    return f - (static_cast<double>(z) / 16777215.0) * (f - n) > 0.0;
  }
  bool Same(const GpState& gp, u32 zLow, u32 zHigh, s32* weight) {
    if (gp.fogType != GX_FOG_LIN) return false;
    if (zLow != low) {
      low = zLow;
      lowPositive = Positive(gp, zLow);
      lowWeight = FogWeight(gp, zLow);
    }
    if (zHigh != high) {
      high = zHigh;
      highPositive = Positive(gp, zHigh);
      highWeight = FogWeight(gp, zHigh);
    }
    *weight = lowWeight;
    return lowPositive && highPositive && lowWeight == highWeight;
  }
};

// The logic op on whole pixels: every op works bit by bit.
[[gnu::always_inline]] inline Ints LogicLanes(u32 op, Ints s, Ints d) {
  switch (op) {
    case GX_LO_CLEAR: return SplatI(0);
    case GX_LO_AND: return s & d;
    case GX_LO_REVAND: return s & ~d;
    case GX_LO_COPY: return s;
    case GX_LO_INVAND: return ~s & d;
    case GX_LO_NOOP: return d;
    case GX_LO_XOR: return s ^ d;
    case GX_LO_OR: return s | d;
    case GX_LO_NOR: return ~(s | d);
    case GX_LO_EQUIV: return ~(s ^ d);
    case GX_LO_INV: return ~d;
    case GX_LO_REVOR: return s | ~d;
    case GX_LO_INVCOPY: return ~s;
    case GX_LO_INVOR: return ~s | d;
    case GX_LO_NAND: return ~(s & d);
    default: return SplatI(-1);
  }
}

// BlendPixel's blend in every lane, before the destination alpha and the
// quantisation: src the shaded components (0 .. 255), dst the pixels.
[[gnu::always_inline]] inline void BlendLanes(const GpState& gp, const Ints src[4], Ints dst, Ints out[4]) {
  const Ints byte = SplatI(255);
  switch (gp.blend[0]) {
    case GX_BM_BLEND: {
      // The sums are integers below 2^18, exact in float; (x + 127) / 255
      // rounded down is (x + 127.5) times the float nearest 1/255, truncated
      // (exact while x stays below 2^20).
      Floats s[4], d[4];
      for (int k = 0; k < 4; ++k) {
        s[k] = ToF(src[k]);
        d[k] = ToF((dst >> (8 * k)) & byte);
      }
      auto factor = [&](u32 f, bool source, int k) {
        switch (f) {
          case GX_BL_ZERO: return Splat(0.0f);
          case GX_BL_ONE: return Splat(255.0f);
          case 2: return source ? d[k] : s[k];
          case 3: return Splat(255.0f) - (source ? d[k] : s[k]);
          case GX_BL_SRCALPHA: return s[3];
          case GX_BL_INVSRCALPHA: return Splat(255.0f) - s[3];
          case GX_BL_DSTALPHA: return d[3];
          default: return Splat(255.0f) - d[3];
        }
      };
      for (int k = 0; k < 4; ++k) {
        const Floats x = (s[k] * factor(gp.blend[1], true, k) + d[k] * factor(gp.blend[2], false, k)) + Splat(127.5f);
        const Ints v = ToI(x * Splat(1.0f / 255.0f));
        out[k] = Select(v > byte, byte, v);
      }
      break;
    }
    case GX_BM_SUBTRACT:
      for (int k = 0; k < 4; ++k) {
        const Ints d = (dst >> (8 * k)) & byte;
        out[k] = Select(d > src[k], d - src[k], SplatI(0));
      }
      break;
    case GX_BM_LOGIC: {
      const Ints word = LogicLanes(gp.blend[3], src[0] | (src[1] << 8) | (src[2] << 16) | (src[3] << 24), dst);
      for (int k = 0; k < 4; ++k) out[k] = (word >> (8 * k)) & byte;
      break;
    }
    default:
      for (int k = 0; k < 4; ++k) out[k] = src[k];
      break;
  }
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
                                              const LaneDepth& dz, u32 updateMask, const Ints result[4],
                                              const Ints* depthKnown = nullptr) {
  const int words = whole ? kLanes : count;
  // Blended and quantised pixels, over the destination as it is now.
  u8* dstRow = &efb.colour[first * 4];
  const Ints dst = LoadLanes(dstRow, words);
  Ints pixel = SplatI(0);
  {
    Ints out[4];
    if constexpr (kBlend == SpanPlan::kBlendNone) {
      for (int k = 0; k < 4; ++k) out[k] = result[k];
    } else if constexpr (kBlend == SpanPlan::kBlendAny) {
      BlendLanes(gp, result, dst, out);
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
    const Ints z = depthKnown != nullptr ? *depthKnown : StoredDepthLanes(gp, dz, l);
    u32* depthRow = &efb.depth[first];
    Ints stored = LoadLanes(depthRow, words);
    if (dz.first) {
      write &= ComparePasses(gp.zFunc, z, stored);
      if (gp.zUpdate) stored = Select(write, z, stored);
    }
    if (!p.alphaAlways) write &= AlphaLanes(gp, result[3]);
    if (dz.after) {
      write &= ComparePasses(gp.zFunc, z, stored);
      if (gp.zUpdate) stored = Select(write, z, stored);
    }
    if (gp.zUpdate) StoreLanes(depthRow, stored, words);
  } else if (!p.alphaAlways) {
    write &= AlphaLanes(gp, result[3]);
  }
  const Ints kept = write & SplatI(static_cast<s32>(updateMask));
  StoreLanes(dstRow, (pixel & kept) | (dst & ~kept), words);
}

// The specialised routines: one stage of a state key's shading and blend;
// the same arithmetic as the staged one where it applies, a vector of pixels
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
    lanes = texSet && PrepareLaneSampler(*sm, &ls);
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
            if (!SampleLodLanes(*sm, tc[0], tc[1], d, count, valid, texel)) {
              for (int k = 0; k < 4; ++k) texel[k] = SplatI(0);
              for (int j = 0; j < count; ++j) {
                const float dj[4] = {d[0][j], d[1][j], d[2][j], d[3][j]};
                u8 one[4];
                Sample(*sm, tc[0][j], tc[1][j], dj, one);
                for (int k = 0; k < 4; ++k) texel[k][j] = one[k];
              }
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

// How a combine's interpolation of a and b by c is worked out when c is the
// same at every pixel (known when the triangle is set up): c zero leaves a,
// c one leaves b, any other c weighs both by constants, and an input known
// to be zero drops its product. The same integers as the general form.
struct LerpForm {
  enum Kind : u8 { kAny, kA, kB, kWeights } kind = kAny;
  bool aZero = false, bZero = false;
  Ints wa, wb;  // 256 - c', c' (c' = c + c / 128)
};

// The form of a combine whose inputs a, b, c are known (with values) or not.
inline LerpForm LerpFormOf(bool aKnown, s32 a, bool bKnown, s32 b, bool cKnown, s32 c) {
  LerpForm f;
  f.wa = f.wb = SplatI(0);
  if (!cKnown) return f;
  const s32 c8 = c & 255, cc = c8 + (c8 >> 7);
  if (cc == 0) {
    f.kind = LerpForm::kA;
  } else if (cc == 256) {
    f.kind = LerpForm::kB;
  } else {
    f.kind = LerpForm::kWeights;
    f.wa = SplatI(256 - cc);
    f.wb = SplatI(cc);
    f.aZero = aKnown && (a & 255) == 0;
    f.bZero = bKnown && (b & 255) == 0;
  }
  return f;
}

[[gnu::always_inline]] inline Ints LerpLanes(const LerpForm& f, Ints a, Ints b, Ints c) {
  const Ints byte = SplatI(255);
  switch (f.kind) {
    case LerpForm::kA:
      return a & byte;
    case LerpForm::kB:
      return b & byte;
    case LerpForm::kWeights: {
      Ints r = SplatI(128);
      if (!f.aZero) r += MulHalves(a & byte, f.wa);
      if (!f.bZero) r += MulHalves(b & byte, f.wb);
      return r >> 8;
    }
    default: {
      a &= byte;
      b &= byte;
      c &= byte;
      const Ints cc = c + (c >> 7);
      // Bytes times at most 256: each product fits in 16 bits.
      return (MulHalves(a, SplatI(256) - cc) + MulHalves(b, cc) + SplatI(128)) >> 8;
    }
  }
}

// A combine's operation, bias, scale and clamp (the last four of a stage's
// colour or alpha op) as the lanes apply them, worked out once per plan.
struct CombineForm {
  enum Scale : u8 { kOne, kTwo, kFour, kHalve } scale = kOne;
  bool subtract = false;
  Ints bias, lo, hi;
};

inline CombineForm CombineFormOf(const u32 op[5]) {
  CombineForm f;
  f.subtract = op[0] == GX_TEV_SUB;
  f.bias = SplatI(op[1] == GX_TB_ADDHALF ? 128 : op[1] == GX_TB_SUBHALF ? -128 : 0);
  f.scale = op[2] == GX_CS_SCALE_2   ? CombineForm::kTwo
            : op[2] == GX_CS_SCALE_4 ? CombineForm::kFour
            : op[2] == GX_CS_DIVIDE_2 ? CombineForm::kHalve
                                      : CombineForm::kOne;
  f.lo = SplatI(op[3] != 0 ? 0 : -1024);
  f.hi = SplatI(op[3] != 0 ? 255 : 1023);
  return f;
}

// The TEV combiner in every lane, as Combine does it, from the interpolation.
[[gnu::always_inline]] inline Ints CombineLanes(Ints lerp, Ints d, const CombineForm& f) {
  Ints v = (f.subtract ? d - lerp : d + lerp) + f.bias;
  switch (f.scale) {
    case CombineForm::kTwo: v = v + v; break;
    case CombineForm::kFour: v = (v + v) + (v + v); break;
    case CombineForm::kHalve: v = v >> 1; break;  // arithmetic, as on the scalar path
    default: break;
  }
  return MinWords(MaxWords(v, f.lo), f.hi);
}

// What the stages of a plan read, worked out once per plan and kept by each
// filling thread while the plan stays (the state between triangles and
// primitives is unchanged): the pixel's value table, where each stage's
// inputs are read, and the combines whose inputs are the same at every pixel.
struct StageProgram {
  u64 plan = 0;  // the SpanPlan::made of the plan it was built from
  Ints v[kSlots];
  u8 written[16];
  int writtenCount;
  Ints konst[GX_MAX_TEVSTAGE][4];
  Ints rasPair[2][4];
  Ints texel[GX_MAX_TEVSTAGE][4];
  const Ints* input[GX_MAX_TEVSTAGE][16];
  u8 fixedMask[GX_MAX_TEVSTAGE];
  Ints fixedValue[GX_MAX_TEVSTAGE][4];
  LerpForm lerpForm[GX_MAX_TEVSTAGE][4];
  CombineForm colourForm[GX_MAX_TEVSTAGE], alphaForm[GX_MAX_TEVSTAGE];

  void Build(const SpanPlan& p) {
    plan = p.made;
    // The pixel's value table: the constants and registers set once, and the
    // registers the stages write set back before each vector of pixels.
    for (int i = 0; i < 16; ++i) v[kRegs + i] = SplatI(p.regs[i]);
    v[kOne] = SplatI(255);
    v[kHalf] = SplatI(128);
    v[kZero] = v[kZero + 1] = SplatI(0);
    writtenCount = 0;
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
    for (u32 i = 0; i < p.stages; ++i) {
      for (int k = 0; k < 4; ++k) konst[i][k] = SplatI(p.stage[i].konst[k]);
      colourForm[i] = CombineFormOf(p.stage[i].colourOp);
      alphaForm[i] = CombineFormOf(p.stage[i].alphaOp);
    }
    // A component of a pair from the material register is the same at every pixel.
    for (u32 c = 0; c < 2; ++c)
      for (int k = 0; k < 4; ++k) rasPair[c][k] = SplatI(p.pairUsed[c] && !p.matVertex[c][k] ? p.matReg[c][k] : 0);
    // Where each stage's inputs are read (the colour arguments' components,
    // then the alpha arguments): the value table, or the stage's texel,
    // rasterised colour and constant, swapped, in place.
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
    // The combines whose inputs are all the same at every pixel (constants,
    // the registers until a stage writes them with values that vary, the
    // material's components of a rasterised colour, absent texels), worked out
    // once: per stage a mask of them (colour components, then alpha), and
    // their values.
    for (u32 i = 0; i < GX_MAX_TEVSTAGE; ++i) fixedMask[i] = 0;
    {
      bool regKnown[16];
      s32 regValue[16];
      for (int r = 0; r < 16; ++r) {
        regKnown[r] = true;
        regValue[r] = p.regs[r];
      }
      for (u32 i = 0; i < p.stages; ++i) {
        const StagePlan& sp = p.stage[i];
        auto known = [&](u8 slot, s32* value) {
          *value = 0;
          if (slot < kRegs + 16) {
            *value = regValue[slot - kRegs];
            return regKnown[slot - kRegs];
          }
          if (slot >= kTex && slot < kTex + 4) return sp.sampler < 0;
          if (slot >= kRas && slot < kRas + 4) {
            if (sp.ras < 0) return true;
            const u32 c = static_cast<u32>(sp.ras), k = sp.rasSwap[slot - kRas];
            if (p.pairVertex[c] && p.matVertex[c][k]) return false;
            *value = p.pairUsed[c] && !p.matVertex[c][k] ? p.matReg[c][k] : 0;
            return true;
          }
          if (slot >= kKonst && slot < kKonst + 4) {
            *value = sp.konst[slot - kKonst];
            return true;
          }
          *value = slot == kOne ? 255 : slot == kHalf ? 128 : 0;
          return true;
        };
        bool outKnown[4];
        s32 outValue[4];
        for (int k = 0; k < 4; ++k) {
          s32 in[4];
          bool all = true, each[4];
          for (int a = 0; a < 4; ++a) {
            each[a] = known(k < 3 ? sp.colourIn[a][k] : sp.alphaIn[a], &in[a]);
            all = each[a] && all;
          }
          lerpForm[i][k] = LerpFormOf(each[0], in[0], each[1], in[1], each[2], in[2]);
          outKnown[k] = all;
          outValue[k] = all ? Combine(in[0], in[1], in[2], in[3], k < 3 ? sp.colourOp : sp.alphaOp) : 0;
          fixedValue[i][k] = SplatI(outValue[k]);
          if (all) fixedMask[i] = static_cast<u8>(fixedMask[i] | (1u << k));
        }
        for (u32 k = 0; k < 3; ++k) {
          regKnown[sp.cOut * 4 + k] = outKnown[k];
          regValue[sp.cOut * 4 + k] = outValue[k];
        }
        regKnown[sp.aOut * 4 + 3] = outKnown[3];
        regValue[sp.aOut * 4 + 3] = outValue[3];
      }
    }
  }
};

// Any plan's stages a vector of pixels at a time, as the per-fragment path
// shades them: the same attributes, derivatives, indirect warps, samples,
// combiner arithmetic and fog in the same order. A sampler the lanes cannot
// read (a null texture, lanes at different levels of detail, or coordinates
// out of the lanes' exact range) samples lane by lane.
template <SpanPlan::Blend kBlend>
void FillStages(const GpState& gp, const SpanPlan& p, const TriangleSetup& t, s64 x0, s64 x1, s64 y0, s64 y1) {
  const ScreenVertex* sv = t.sv;
  const float invArea = t.invArea;
  const float d0 = sv[0].depth, d1 = sv[1].depth - sv[0].depth, d2 = sv[2].depth - sv[0].depth;
  const bool depthFirst = gp.zBeforeTexture && gp.zEnable;
  const bool depthAfter = !gp.zBeforeTexture && gp.zEnable;
  const bool fog = p.fog && FogApplies(gp);
  const bool flatDepth = d1 == 0.0f && d2 == 0.0f;
  const u32 flatZ = gp.zEnable || fog ? StoredDepth(gp, DepthValue(d0)) : 0;
  const LaneDepth depth{d0, d1, d2, flatDepth, flatZ, depthFirst, depthAfter};
  const u32 updateMask = (gp.colourUpdate ? 0x00FFFFFFu : 0u) | (gp.alphaUpdate ? 0xFF000000u : 0u);
  const bool needW = p.pairVertex[0] || p.pairVertex[1] || p.samplers > 0;
  const bool derivatives = p.derivatives && needW;
  Efb& efb = TheEfb();
  s64 stepX[3];
  EdgeSteps(t, stepX);

  LaneSampler ls[GX_MAX_TEVSTAGE];
  bool laneSampled[GX_MAX_TEVSTAGE];
  for (u32 s = 0; s < p.samplers; ++s) laneSampled[s] = PrepareLaneSampler(p.sampler[s], &ls[s]);
  const u32 indStages = p.indirect ? std::min<u32>(gp.numIndStages, 4) : 0;
  LaneSampler indLs[4];
  bool indLaneSampled[4] = {};
  float indScale[4][2] = {};
  for (u32 k = 0; k < indStages; ++k) {
    indLaneSampled[k] = PrepareLaneSampler(p.indSampler[k], &indLs[k]);
    for (int c = 0; c < 2; ++c) indScale[k][c] = std::ldexp(1.0f, -static_cast<int>(gp.indStages[k].scale[c]));
  }
  // The size of each stage's texture, which its warp divides by.
  float warpSize[GX_MAX_TEVSTAGE][2] = {}, warpInverse[GX_MAX_TEVSTAGE][2] = {};
  for (u32 i = 0; p.indirect && i < p.stages; ++i) {
    const TexFields f = ReadTexObj(gp.texMaps[gp.stages[i].map < 8 ? gp.stages[i].map : 0]);
    warpSize[i][0] = static_cast<float>(f.width > 0 ? f.width : 1);
    warpSize[i][1] = static_cast<float>(f.height > 0 ? f.height : 1);
    for (int k = 0; k < 2; ++k) warpInverse[i][k] = ExactReciprocal(warpSize[i][k]);
  }
  // The vertices' attributes, those the stages read.
  Floats iw[3], col[2][3][4], st[8][3][2], sq[8][3];
  for (int i = 0; i < 3; ++i) {
    iw[i] = Splat(sv[i].invW);
    for (u32 c = 0; c < 2; ++c)
      if (p.pairVertex[c])
        for (int k = 0; k < 4; ++k) col[c][i][k] = Splat(sv[i].colour[c][k]);
    for (u32 set = 0; set < p.sets; ++set) {
      if (!p.setUsed[set]) continue;
      for (int k = 0; k < 2; ++k) st[set][i][k] = Splat(sv[i].tex[set][k]);
      sq[set][i] = Splat(sv[i].texQ[set]);
    }
  }
  // A coordinate whose vertex values (and q) are those of an earlier set's
  // comes out of the same operations on the same values: it is copied from
  // that set (the offset samples of a screen pass share a row or a column).
  s32 sameAs[8][2];
  for (u32 set = 0; set < p.sets; ++set) {
    for (int k = 0; k < 2; ++k) {
      sameAs[set][k] = -1;
      for (u32 from = 0; p.setUsed[set] && sameAs[set][k] < 0 && from < set; ++from) {
        if (!p.setUsed[from] || p.projective[from] != p.projective[set]) continue;
        bool same = true;
        for (int i = 0; i < 3; ++i) {
          same = same && std::memcmp(&sv[i].tex[from][k], &sv[i].tex[set][k], sizeof(float)) == 0;
          if (p.projective[set]) same = same && std::memcmp(&sv[i].texQ[from], &sv[i].texQ[set], sizeof(float)) == 0;
        }
        if (same) sameAs[set][k] = static_cast<s32>(from);
      }
    }
  }
  // A sampler whose coordinate is the same at the three vertices often reads
  // one footprint at every lane: tested for it, it filters one texel.
  bool steady[GX_MAX_TEVSTAGE] = {};
  for (u32 s = 0; s < p.samplers; ++s) {
    const SamplerPlan& sm = p.sampler[s];
    const u32 set = sm.set;
    if (!laneSampled[s] || sm.warp >= 0 || set >= 8 || !OffsetsFit(ls[s].level)) continue;
    steady[s] = true;
    for (int i = 1; i < 3; ++i)
      steady[s] = steady[s] && sv[i].tex[set][0] == sv[0].tex[set][0] && sv[i].tex[set][1] == sv[0].tex[set][1] &&
                  (p.projective[set] ? sv[i].texQ[set] == sv[0].texQ[set] : sv[i].invW == sv[0].invW);
  }
  // The screen derivatives' parts that are the same at every pixel: of q
  // (1/w, or the set's own q) and of each coordinate, per step in x and y.
  float dsx[8][2] = {}, dsy[8][2] = {}, dqx[8] = {}, dqy[8] = {};
  if (derivatives) {
    float dqdx = 0, dqdy = 0;
    for (int i = 0; i < 3; ++i) {
      dqdx += t.dldx[i] * sv[i].invW;
      dqdy += t.dldy[i] * sv[i].invW;
    }
    for (u32 set = 0; set < p.sets; ++set) {
      if (!p.setUsed[set]) continue;
      dqx[set] = dqdx;
      dqy[set] = dqdy;
      if (p.projective[set]) {
        dqx[set] = dqy[set] = 0;
        for (int i = 0; i < 3; ++i) {
          dqx[set] += t.dldx[i] * sv[i].texQ[set];
          dqy[set] += t.dldy[i] * sv[i].texQ[set];
        }
      }
      for (int k = 0; k < 2; ++k)
        for (int i = 0; i < 3; ++i) {
          dsx[set][k] += t.dldx[i] * sv[i].tex[set][k];
          dsy[set][k] += t.dldy[i] * sv[i].tex[set][k];
        }
    }
  }
  // The plan's stage program, built by this thread when the plan is new to it.
  thread_local StageProgram program;
  if (program.plan != p.made) program.Build(p);
  Ints(&v)[kSlots] = program.v;
  const u8(&written)[16] = program.written;
  const int writtenCount = program.writtenCount;
  Ints(&rasPair)[2][4] = program.rasPair;
  Ints(&texel)[GX_MAX_TEVSTAGE][4] = program.texel;
  const Ints* const(&input)[GX_MAX_TEVSTAGE][16] = program.input;
  const u8(&fixedMask)[GX_MAX_TEVSTAGE] = program.fixedMask;
  const Ints(&fixedValue)[GX_MAX_TEVSTAGE][4] = program.fixedValue;
  const LerpForm(&lerpForm)[GX_MAX_TEVSTAGE][4] = program.lerpForm;
  const CombineForm(&colourForm)[GX_MAX_TEVSTAGE] = program.colourForm;
  const CombineForm(&alphaForm)[GX_MAX_TEVSTAGE] = program.alphaForm;

  Ints laneIndex = {};
  for (int j = 0; j < kLanes; ++j) laneIndex[j] = j;
  Ints laneStep[3];
  const bool narrow = IntegerLaneSteps(t, stepX, laneIndex, x0, x1, y0, y1, laneStep);
  const Floats vInvArea = Splat(invArea);
  // Coordinate sets the stages do not read stay zero, as do the derivatives
  // without mipmaps and the coordinates of lanes past a span's end.
  Floats tc[8][2] = {}, deriv[8][4] = {}, warped[GX_MAX_TEVSTAGE][2] = {};
  // The indirect stages' texels; those of stages past the count stay zero.
  Ints ind[4][4] = {};
  u32 fogZ = ~0u;  // the last depth fogged, and its weight
  s32 fogW = 0;
  LinearFogSpan linearFog;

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
      // Perspective-correct attributes, divided by the set's q where it is projective.
      if (needW) {
        const Floats invW = ((Splat(0.0f) + l[0] * iw[0]) + l[1] * iw[1]) + l[2] * iw[2];
        const Floats w = Select(invW != Splat(0.0f), Splat(1.0f) / invW, Splat(0.0f));
        for (u32 c = 0; c < 2; ++c) {
          if (!p.pairVertex[c]) continue;
          for (int k = 0; k < 4; ++k)
            if (p.matVertex[c][k])
              rasPair[c][k] =
                  ToBytes((((Splat(0.0f) + l[0] * col[c][0][k]) + l[1] * col[c][1][k]) + l[2] * col[c][2][k]) * w);
        }
        for (u32 set = 0; set < p.sets; ++set) {
          if (!p.setUsed[set]) continue;
          Floats scale = w;
          if (p.projective[set]) {
            const Floats q = ((Splat(0.0f) + l[0] * sq[set][0]) + l[1] * sq[set][1]) + l[2] * sq[set][2];
            scale = Select(q != Splat(0.0f), Splat(1.0f) / q, Splat(0.0f));
          }
          for (int k = 0; k < 2; ++k) {
            const s32 from = sameAs[set][k];
            if (from >= 0) {
              tc[set][k] = tc[from][k];
              deriv[set][k] = deriv[from][k];
              deriv[set][2 + k] = deriv[from][2 + k];
              continue;
            }
            tc[set][k] =
                (((Splat(0.0f) + l[0] * st[set][0][k]) + l[1] * st[set][1][k]) + l[2] * st[set][2][k]) * scale;
            if (derivatives) {
              deriv[set][k] = (Splat(dsx[set][k]) - tc[set][k] * Splat(dqx[set])) * scale;
              deriv[set][2 + k] = (Splat(dsy[set][k]) - tc[set][k] * Splat(dqy[set])) * scale;
            }
          }
        }
      }
      if (p.indirect) {
        // The indirect texels, then the warped stage coordinates.
        for (u32 k = 0; k < indStages; ++k) {
          const SamplerPlan& sm = p.indSampler[k];
          for (int c = 0; c < 4; ++c) ind[k][c] = SplatI(0);
          if (sm.texture == nullptr) continue;
          const Floats s = tc[sm.set][0] * Splat(indScale[k][0]), tt = tc[sm.set][1] * Splat(indScale[k][1]);
          if (indLaneSampled[k] && SampleLanes(indLs[k], s, tt, valid, ind[k])) continue;
          for (int j = 0; j < count; ++j) {
            const float d[4] = {deriv[sm.set][0][j] * indScale[k][0], deriv[sm.set][1][j] * indScale[k][1],
                                deriv[sm.set][2][j] * indScale[k][0], deriv[sm.set][3][j] * indScale[k][1]};
            u8 one[4];
            Sample(sm, s[j], tt[j], d, one);
            for (int c = 0; c < 4; ++c) ind[k][c][j] = one[c];
          }
        }
        WarpLanes(gp, tc, ind, warpSize, warpInverse, warped);
      }
      for (u32 s = 0; s < p.samplers; ++s) {
        const SamplerPlan& sm = p.sampler[s];
        const Floats* coord = sm.warp >= 0 ? warped[sm.warp] : tc[sm.set];
        if (steady[s]) {
          LaneAxis x, y;
          if (AxisS(ls[s], coord[0], valid, &x) && AxisT(ls[s], coord[1], valid, &y)) {
            if (SameFootprint(ls[s], x, y, valid))
              FetchOne(ls[s], x, y, texel[s]);
            else
              FetchLanes(ls[s], x, y, texel[s]);
            continue;
          }
        } else if (laneSampled[s] && SampleLanes(ls[s], coord[0], coord[1], valid, texel[s])) {
          continue;
        }
        const Floats* d = deriv[sm.set];
        if (derivatives && sm.texture != nullptr && SampleLodLanes(sm, coord[0], coord[1], d, count, valid, texel[s]))
          continue;
        for (int k = 0; k < 4; ++k) texel[s][k] = SplatI(0);
        for (int j = 0; j < count; ++j) {
          const float dj[4] = {d[0][j], d[1][j], d[2][j], d[3][j]};
          u8 one[4];
          Sample(sm, coord[0][j], coord[1][j], dj, one);
          for (int k = 0; k < 4; ++k) texel[s][k][j] = one[k];
        }
      }
      // The stages.
      for (int i = 0; i < writtenCount; ++i) v[kRegs + written[i]] = SplatI(p.regs[written[i]]);
      for (u32 i = 0; i < p.stages; ++i) {
        const StagePlan& sp = p.stage[i];
        const Ints* const* in = input[i];
        Ints out[3];
        const u32 fixed = fixedMask[i];
        const CombineForm colour = colourForm[i];
        for (int k = 0; k < 3; ++k) {
          if ((fixed >> k) & 1) out[k] = fixedValue[i][k];
          else out[k] = CombineLanes(LerpLanes(lerpForm[i][k], *in[k], *in[3 + k], *in[6 + k]), *in[9 + k], colour);
        }
        Ints alpha;
        if ((fixed >> 3) & 1) alpha = fixedValue[i][3];
        else alpha = CombineLanes(LerpLanes(lerpForm[i][3], *in[12], *in[13], *in[14]), *in[15], alphaForm[i]);
        for (int k = 0; k < 3; ++k) v[kRegs + sp.cOut * 4 + k] = out[k];
        v[kRegs + sp.aOut * 4 + 3] = alpha;
      }
      Ints result[4];
      for (int k = 0; k < 4; ++k) {
        result[k] = MinWords(MaxWords(v[kRegs + k], SplatI(0)), SplatI(255));
      }
      // The stored depth, where fog weighs by it before the depth test reads it.
      Ints z = {};
      if (fog) {
        // The weight at each lane's depth; neighbours often share a depth.
        z = StoredDepthLanes(gp, depth, l);
        Ints weight = SplatI(0);
        bool weighed = false;
        if (!depth.flat && !All((z == SplatI(z[0])) | ~valid)) {
          // Linear fog whose nearest and farthest lanes take one weight
          // gives it to every lane between them.
          u32 zLow = static_cast<u32>(z[0]), zHigh = zLow;
          for (int j = 1; j < count; ++j) {
            zLow = std::min(zLow, static_cast<u32>(z[j]));
            zHigh = std::max(zHigh, static_cast<u32>(z[j]));
          }
          s32 one;
          if (linearFog.Same(gp, zLow, zHigh, &one)) {
            weight = SplatI(one);
            weighed = true;
          }
          if constexpr (kLanes == 8) {
            // Lanes at one depth (a row along a level floor) take the weight
            // at that depth, worked out once below; others their own.
            if (!weighed) {
              weight = FogWeightLanes(gp, z, count);
              weighed = true;
            }
          }
        }
        for (int j = 0; !weighed && j < count; ++j) {
          const u32 zj = static_cast<u32>(z[j]);
          if (zj != fogZ) {
            fogZ = zj;
            fogW = FogWeight(gp, zj);
          }
          weight[j] = fogW;
        }
        // Bytes and the colour times weights of at most 256: each product fits in 16 bits.
        const Ints rest = SplatI(256) - weight;
        for (int k = 0; k < 3; ++k)
          result[k] = (MulHalves(result[k], rest) + MulHalves(SplatI(gp.fogColour[k]), weight) + SplatI(128)) >> 8;
      }
      WriteLanes<kBlend>(gp, p, efb, first, count, n + kLanes - 1 <= x1 - x0, valid, l, depth, updateMask, result,
                         fog ? &z : nullptr);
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
