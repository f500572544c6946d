/*
 * Turns a 32-bit image into palette indices and builds the palette for it. Pixels are counted into
 * coarse colour bins, the bins become running totals, and the cube of bins is split repeatedly
 * where the cut lowers colour variance most. Each final box yields one palette colour and stamps
 * its index over its bins in an inverse table, so remapping looks pixels up instead of searching
 * the palette. The alpha variant repeats this per alpha range, sharing 256 entries by
 * pseudo-random draws whose state persists between calls.
 */
#include "facegen/texturefx/clut_gen.h"

#include <cmath>
#include <cstring>

namespace KZ::TextureFX {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

// The ranges join without gaps from 0 to 255. AlphaRangeOf uses only the upper limits while
// GenerateClut tests both, so the two arrays must stay in step.
constexpr int kAlphaMin[8] = {0, 18, 55, 91, 128, 164, 201, 237};
constexpr int kAlphaMax[8] = {18, 54, 90, 127, 163, 200, 236, 255};
// The chance that one draw scores in GetAlphaRangeCount; with equal pixel counts, the more opaque
// ranges tend to get more entries.
constexpr float kAlphaWeight[8] = {0.0325f, 0.05f, 0.08f, 0.1f, 0.1375f, 0.16f, 0.21f, 0.23f};
// The single alpha stored with all colours of a range: a pixel of alpha 100 is in range 3 and
// comes out as 109.
constexpr std::uint8_t kAlphaValue[8] = {0, 37, 73, 109, 146, 182, 219, 255};

// Carries over from image to image, so the same image can get different shares on a second call.
std::uint32_t s_clutRandState = 1;

// A bin layout: cube sizes (bins + 1 per axis) and the shifts of the channels.
struct Layout {
  // The extra cell per axis is an empty border at index 0. A shift of 4 leaves 256 >> 4 = 16 bins,
  // hence a size of 17.
  int nr, ng, nb;  // cube sizes
  int sr, sg, sb;  // right shifts of r, g, b
};
// M3d sizes its row buffers by this, so no layout may have a larger blue size.
constexpr int kMaxAxis = 33;
constexpr Layout kAlphaLayout{17, 33, 17, 4, 3, 4};
constexpr Layout kOpaqueLayout{33, 33, 33, 3, 3, 3};

// Lower edges are exclusive and upper ones inclusive: r0 = 0 and r1 = 16 cover bins 1 to 16. Two
// boxes can thus share an edge value without sharing a bin. vol counts bins, not pixels.
struct WuBox {
  int r0, r1, g0, g1, b0, b1;
  int vol;
};

// The moment tables of one quantisation (flat arrays over the cube).
class Wu {
 public:
  // One block holds four integer tables followed by the float table. If the allocation fails the
  // table pointers stay null, so callers must test Ok() before using the object.
  Wu(const Layout& layout, KZ::Allocator::IAllocator* allocator)
      : L(layout), mAllocator(allocator), mCells(static_cast<std::size_t>(layout.nr) * layout.ng * layout.nb) {
    mBytes = mCells * (4 * sizeof(std::int32_t) + sizeof(float));
    mBlock = static_cast<unsigned char*>(allocator->Alloc(mBytes, kAlign16));
    if (mBlock == nullptr) return;
    std::memset(mBlock, 0, mBytes);
    wt = reinterpret_cast<std::int32_t*>(mBlock);
    mr = wt + mCells;
    mg = mr + mCells;
    mb = mg + mCells;
    m2 = reinterpret_cast<float*>(mb + mCells);
  }
  ~Wu() {
    if (mBlock != nullptr) mAllocator->Free(mBlock, mBytes);
  }
  bool Ok() const { return mBlock != nullptr; }

  std::size_t At(int r, int g, int b) const {
    return (static_cast<std::size_t>(r) * L.ng + static_cast<std::size_t>(g)) * L.nb + static_cast<std::size_t>(b);
  }

  // Adding 1 keeps the border empty. Pixels may only be added before M3d, which overwrites these
  // same tables with totals.
  void Add(const RawTexture_PixelValue& p) {
    const std::size_t i = At((p.r >> L.sr) + 1, (p.g >> L.sg) + 1, (p.b >> L.sb) + 1);
    wt[i] += 1;
    mr[i] += p.r;
    mg[i] += p.g;
    mb[i] += p.b;
    m2[i] += static_cast<float>(p.r * p.r + p.g * p.g + p.b * p.b);
  }

  // Cumulative moments.
  void M3d() {
    // Works in place: line sums along blue, area adds those lines over green, and the finished
    // plane at r - 1 supplies the rest. Each cell then holds the total of all bins up to its own
    // indices. A second run would sum the totals again.
    const int ng = L.ng, nb = L.nb;
    std::int32_t area[kMaxAxis * 4];
    float area2[kMaxAxis];
    for (int r = 1; r < L.nr; ++r) {
      for (int b = 0; b < nb; ++b) {
        area[b * 4 + 0] = area[b * 4 + 1] = area[b * 4 + 2] = area[b * 4 + 3] = 0;
        area2[b] = 0.0f;
      }
      for (int g = 1; g < ng; ++g) {
        std::int32_t line[4] = {0, 0, 0, 0};
        float line2 = 0.0f;
        for (int b = 1; b < nb; ++b) {
          const std::size_t i = At(r, g, b);
          line[0] += wt[i];
          line[1] += mr[i];
          line[2] += mg[i];
          line[3] += mb[i];
          line2 += m2[i];
          area[b * 4 + 0] += line[0];
          area[b * 4 + 1] += line[1];
          area[b * 4 + 2] += line[2];
          area[b * 4 + 3] += line[3];
          area2[b] += line2;
          const std::size_t j = At(r - 1, g, b);
          wt[i] = wt[j] + area[b * 4 + 0];
          mr[i] = mr[j] + area[b * 4 + 1];
          mg[i] = mg[j] + area[b * 4 + 2];
          mb[i] = mb[j] + area[b * 4 + 3];
          m2[i] = m2[j] + area2[b];
        }
      }
    }
  }

  template <typename T>
  T Vol(const WuBox& c, const T* m) const {
    // Adding and subtracting the eight corners gives a box total without visiting its bins. Edges
    // at 0 read the empty border, so they need no special case.
    return m[At(c.r1, c.g1, c.b1)] - m[At(c.r1, c.g1, c.b0)] - m[At(c.r1, c.g0, c.b1)] + m[At(c.r1, c.g0, c.b0)] -
           m[At(c.r0, c.g1, c.b1)] + m[At(c.r0, c.g1, c.b0)] + m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
  }

  // The part of Vol not depending on the cut position along an axis.
  std::int32_t Bottom(const WuBox& c, int dir, const std::int32_t* m) const {
    // These are the four corners on the lower face of the axis. Bottom plus Top at pos equals Vol
    // of the box cut off at pos, so Maximize computes this part only once.
    switch (dir) {
      case 0:
        return -m[At(c.r0, c.g1, c.b1)] + m[At(c.r0, c.g1, c.b0)] + m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
      case 1:
        return -m[At(c.r1, c.g0, c.b1)] + m[At(c.r1, c.g0, c.b0)] + m[At(c.r0, c.g0, c.b1)] - m[At(c.r0, c.g0, c.b0)];
      default:
        return -m[At(c.r1, c.g1, c.b0)] + m[At(c.r1, c.g0, c.b0)] + m[At(c.r0, c.g1, c.b0)] - m[At(c.r0, c.g0, c.b0)];
    }
  }
  std::int32_t Top(const WuBox& c, int dir, int pos, const std::int32_t* m) const {
    switch (dir) {
      case 0:
        return m[At(pos, c.g1, c.b1)] - m[At(pos, c.g1, c.b0)] - m[At(pos, c.g0, c.b1)] + m[At(pos, c.g0, c.b0)];
      case 1:
        return m[At(c.r1, pos, c.b1)] - m[At(c.r1, pos, c.b0)] - m[At(c.r0, pos, c.b1)] + m[At(c.r0, pos, c.b0)];
      default:
        return m[At(c.r1, c.g1, pos)] - m[At(c.r1, c.g0, pos)] - m[At(c.r0, c.g1, pos)] + m[At(c.r0, c.g0, pos)];
    }
  }

  // Sum of squares minus squared sum over count. Two pixels with red 10 and 20 and no green or
  // blue give 500 - 30 * 30 / 2 = 50.
  float Var(const WuBox& c) const {
    const float dr = static_cast<float>(Vol(c, mr));
    const float dg = static_cast<float>(Vol(c, mg));
    const float db = static_cast<float>(Vol(c, mb));
    const float xx = Vol(c, m2);
    const float w = static_cast<float>(Vol(c, wt));
    if (w == 0.0f) return 0.0f;
    return xx - (dr * dr + dg * dg + db * db) / w;
  }

  // The sum of squares is the same for every cut, so variance is lowest where squared sum over
  // weight, added for both halves, is largest. Cuts leaving a half without pixels are skipped; if
  // none remains, cut stays -1 and the result is 0.
  float Maximize(const WuBox& c, int dir, int first, int last, int* cut, std::int32_t wr, std::int32_t wg,
                 std::int32_t wb, std::int32_t ww) const {
    const std::int32_t baseR = Bottom(c, dir, mr), baseG = Bottom(c, dir, mg), baseB = Bottom(c, dir, mb),
                       baseW = Bottom(c, dir, wt);
    float max = 0.0f;
    *cut = -1;
    for (int i = first; i < last; ++i) {
      std::int32_t hr = baseR + Top(c, dir, i, mr);
      std::int32_t hg = baseG + Top(c, dir, i, mg);
      std::int32_t hb = baseB + Top(c, dir, i, mb);
      std::int32_t hw = baseW + Top(c, dir, i, wt);
      if (hw == 0) continue;
      // One factor is converted first so that the product is formed in float; large sums squared
      // as 32-bit integers would overflow.
      float temp = (static_cast<float>(hr) * hr + static_cast<float>(hg) * hg + static_cast<float>(hb) * hb) / hw;
      hr = wr - hr;
      hg = wg - hg;
      hb = wb - hb;
      hw = ww - hw;
      if (hw == 0) continue;
      temp += (static_cast<float>(hr) * hr + static_cast<float>(hg) * hg + static_cast<float>(hb) * hb) / hw;
      if (temp > max) {
        max = temp;
        *cut = i;
      }
    }
    return max;
  }

  // set1 keeps the lower part and set2 becomes the upper one. Ties go to red, then green. A box
  // that cannot be cut scores 0 on all axes, so it reaches the red case and returns false with
  // set1 unchanged.
  bool Cut(WuBox& set1, WuBox& set2) const {
    const std::int32_t wr = Vol(set1, mr), wg = Vol(set1, mg), wb = Vol(set1, mb), ww = Vol(set1, wt);
    int cutr, cutg, cutb;
    const float maxr = Maximize(set1, 0, set1.r0 + 1, set1.r1, &cutr, wr, wg, wb, ww);
    const float maxg = Maximize(set1, 1, set1.g0 + 1, set1.g1, &cutg, wr, wg, wb, ww);
    const float maxb = Maximize(set1, 2, set1.b0 + 1, set1.b1, &cutb, wr, wg, wb, ww);
    int dir;
    if (maxr >= maxg && maxr >= maxb) {
      dir = 0;
      if (cutr < 0) return false;
    } else if (maxg >= maxr && maxg >= maxb) {
      dir = 1;
    } else {
      dir = 2;
    }
    set2.r1 = set1.r1;
    set2.g1 = set1.g1;
    set2.b1 = set1.b1;
    switch (dir) {
      case 0:
        set2.r0 = set1.r1 = cutr;
        set2.g0 = set1.g0;
        set2.b0 = set1.b0;
        break;
      case 1:
        if (cutg < 0) return false;
        set2.g0 = set1.g1 = cutg;
        set2.r0 = set1.r0;
        set2.b0 = set1.b0;
        break;
      default:
        if (cutb < 0) return false;
        set2.b0 = set1.b1 = cutb;
        set2.r0 = set1.r0;
        set2.g0 = set1.g0;
        break;
    }
    set1.vol = (set1.r1 - set1.r0) * (set1.g1 - set1.g0) * (set1.b1 - set1.b0);
    set2.vol = (set2.r1 - set2.r0) * (set2.g1 - set2.g0) * (set2.b1 - set2.b0);
    return true;
  }

  // Quantises into at most k colours from palette index `first` on, writing
  // the inverse table entries (index = tableBase | bin index) and the
  // palette; returns the colours made.
  int GenerateTable(int k, int first, std::uint8_t* inverse, std::uint32_t tableBase, int binShiftR, int binShiftG,
                    RawTexture_PixelValue* palette, std::uint8_t alpha) {
    if (k <= 0) return 0;
    M3d();
    // The array sizes limit k to 256.
    WuBox cube[256];
    float vv[256];
    cube[0] = WuBox{0, L.nr - 1, 0, L.ng - 1, 0, L.nb - 1, 0};
    int boxes = 1;
    int next = 0;
    for (int i = 1; i < k; ++i) {
      if (Cut(cube[next], cube[i])) {
        vv[next] = cube[next].vol > 1 ? Var(cube[next]) : 0.0f;
        vv[i] = cube[i].vol > 1 ? Var(cube[i]) : 0.0f;
        boxes = i + 1;
      } else {
        // This happens when a box's pixels differ in colour but share one bin. Clearing its
        // variance stops it being picked again, and stepping i back lets the next box use the same
        // slot.
        vv[next] = 0.0f;
        --i;
      }
      next = 0;
      float temp = vv[0];
      for (int j = 1; j <= i; ++j)
        if (vv[j] > temp) {
          temp = vv[j];
          next = j;
        }
      if (temp <= 0.0f) break;
    }
    if (k == 1) vv[0] = 0.0f;
    for (int j = 0; j < boxes; ++j) {
      const WuBox& c = cube[j];
      const int index = first + j;
      // The boxes divide the whole cube, so bins without pixels get an index too. Subtracting 1
      // removes the border, and the shifts must match the caller's lookup.
      for (int r = c.r0 + 1; r <= c.r1; ++r)
        for (int g = c.g0 + 1; g <= c.g1; ++g)
          for (int b = c.b0 + 1; b <= c.b1; ++b)
            inverse[tableBase | (static_cast<std::uint32_t>(r - 1) << binShiftR) |
                    (static_cast<std::uint32_t>(g - 1) << binShiftG) | static_cast<std::uint32_t>(b - 1)] =
                static_cast<std::uint8_t>(index);
      // The colour is the truncated mean: a red sum of 25 over 2 pixels gives 12. A box without
      // pixels leaves its entry as the caller set it.
      const std::int32_t weight = Vol(c, wt);
      if (weight > 0 && index < 256) {
        palette[index] = RawTexture_PixelValue{static_cast<std::uint8_t>(Vol(c, mr) / weight),
                                               static_cast<std::uint8_t>(Vol(c, mg) / weight),
                                               static_cast<std::uint8_t>(Vol(c, mb) / weight), alpha};
      }
    }
    return boxes;
  }

 private:
  Layout L;
  KZ::Allocator::IAllocator* mAllocator;
  std::size_t mCells;
  std::size_t mBytes = 0;
  unsigned char* mBlock = nullptr;
  std::int32_t* wt = nullptr;
  std::int32_t* mr = nullptr;
  std::int32_t* mg = nullptr;
  std::int32_t* mb = nullptr;
  float* m2 = nullptr;
};

// Calls f(pixel) for every stored pixel of every level of the source.
template <typename F>
void ForEachPixel(Texture32b* source, int levels, F f) {
  for (int mip = 0; mip < levels && mip < source->NumMipmaps(); ++mip) {
    const int count = source->LevelWidth(mip) * source->LevelHeight(mip);
    const RawTexture_PixelValue* p = source->LevelPixels(mip);
    if (p == nullptr) return;
    for (int i = 0; i < count; ++i) f(p[i], mip, i);
  }
}

// Walks the destination's levels in storage order, one index per source pixel.
template <typename Lookup>
void RemapTexture(Texture32b* source, TexturePalettised* destination, Lookup lookup) {
  const bool four = destination->GetFormat() == FORMAT_P4;
  for (int mip = 0; mip < destination->NumMipmaps() && mip < source->NumMipmaps(); ++mip) {
    const int count = destination->LevelWidth(mip) * destination->LevelHeight(mip);
    const int available = source->LevelWidth(mip) * source->LevelHeight(mip);
    const RawTexture_PixelValue* p = source->LevelPixels(mip);
    std::uint8_t* d = destination->GetRawTextureData(mip);
    if (p == nullptr || d == nullptr) return;
    for (int i = 0; i < count; ++i) {
      const std::uint8_t index = i < available ? lookup(p[i]) : 0;
      if (!four) {
        d[i] = index;
      } else if ((i & 1) == 0) {
        // The even pixel takes the low half of the byte and the mask keeps the other half: indices
        // 3 and 10 become 0xA3.
        d[i / 2] = static_cast<std::uint8_t>((d[i / 2] & 0xF0) | (index & 0x0F));
      } else {
        d[i / 2] = static_cast<std::uint8_t>((d[i / 2] & 0x0F) | ((index & 0x0F) << 4));
      }
    }
  }
}

}  // namespace

int ClutRand() {
  s_clutRandState = s_clutRandState * 1103515245u + 12345u;
  return static_cast<int>((s_clutRandState >> 16) & 0x7FFF);
}

int AlphaRangeOf(std::uint8_t alpha) {
  for (int i = 0; i < 8; ++i)
    if (kAlphaMax[i] >= alpha) return i;
  return 7;
}

void GetAlphaRangeCount(const std::uint32_t counts[8], int shares[8]) {
  int score[8] = {};
  int total = 0;
  for (int i = 7; i >= 0; --i) {
    // The square root keeps large areas from crowding out small ones: 10000 pixels get 100 draws,
    // 100 pixels get 10.
    const int draws = static_cast<int>(std::sqrt(static_cast<double>(counts[i])));
    for (int d = 0; d < draws; ++d) {
      const float r = static_cast<float>(ClutRand()) / 32767.0f;
      if (r < kAlphaWeight[i]) ++score[i];
    }
    total += score[i];
  }
  int given = 0;
  for (int i = 0; i < 8; ++i) {
    // Rounding down can leave a rest: scores of 1 and 2 give 85 and 170, one short of 256.
    shares[i] = total > 0 ? static_cast<int>(256.0 * score[i] / total) : 0;
    given += shares[i];
  }
  int remainder = 256 - given;
  for (int i = 7; i >= 0; --i) {
    if (counts[i] == 0 || shares[i] > 0) continue;
    if (remainder > 0) {
      --remainder;
      shares[i] = 1;
      continue;
    }
    // The range with the largest share (the highest range on ties) gives one up.
    int donor = -1;
    // Starting at 1 means a donor keeps at least one entry itself.
    int largest = 1;
    for (int j = 7; j >= 1; --j)
      if (j != i && shares[j] > largest) {
        largest = shares[j];
        donor = j;
      }
    if (donor >= 0) {
      --shares[donor];
      shares[i] = 1;
    }
  }
  shares[7] += remainder;
}

bool ClutGenFuPlus::GenerateClut(Texture32b* source, Texture8P* destination) {
  if (source == nullptr || destination == nullptr || destination->ClutData() == nullptr) return false;
  constexpr std::size_t kInverseBytes = 8u << 13;
  auto* inverse = static_cast<std::uint8_t*>(mpAllocator->Alloc(kInverseBytes, kAlign16));
  if (inverse == nullptr) return false;
  // A range without a share leaves its slice at 0, so its pixels would look up palette entry 0.
  std::memset(inverse, 0, kInverseBytes);
  RawTexture_PixelValue palette[256] = {};
  const int levels = destination->NumMipmaps();

  std::uint32_t counts[8] = {};
  ForEachPixel(source, levels, [&](const RawTexture_PixelValue& p, int, int) { ++counts[AlphaRangeOf(p.a)]; });
  int shares[8];
  GetAlphaRangeCount(counts, shares);

  bool ok = true;
  int next = 0;
  int carry = 0;
  for (int range = 0; range < 8 && ok; ++range) {
    if (shares[range] <= 0) continue;
    Wu wu(kAlphaLayout, mpAllocator);
    if (!wu.Ok()) {
      ok = false;
      break;
    }
    ForEachPixel(source, levels, [&](const RawTexture_PixelValue& p, int, int) {
      if (p.a >= kAlphaMin[range] && p.a <= kAlphaMax[range]) wu.Add(p);
    });
    // Entries a range did not need pass to the next: a share of 40 with 12 colours made carries 28
    // on.
    int k = shares[range] + carry;
    if (k > 256 - next) k = 256 - next;
    const int made = wu.GenerateTable(k, next, inverse, static_cast<std::uint32_t>(range) << 13, 9, 4, palette,
                                      kAlphaValue[range]);
    carry = k - made;
    next += made;
  }
  // The destination is written only after all ranges succeed, so a failed allocation leaves it as
  // it was.
  if (ok) {
    for (int i = 0; i < 256; ++i) destination->SetClutValue(i, palette[i]);
    RemapTexture(source, destination, [&](const RawTexture_PixelValue& p) {
      return inverse[(static_cast<std::uint32_t>(AlphaRangeOf(p.a)) << 13) | ((p.r >> 4) << 9) | ((p.g >> 3) << 4) |
                     (p.b >> 4)];
    });
  }
  mpAllocator->Free(inverse, kInverseBytes);
  return ok;
}

bool ClutGenOpaqFuPlus::GenerateClut(Texture32b* source, Texture8P* destination, bool transparent) {
  return Generate(source, destination, 256, transparent);
}

bool ClutGenOpaqFuPlus::GenerateClut(Texture32b* source, Texture4P* destination, bool transparent) {
  return Generate(source, destination, 16, transparent);
}

bool ClutGenOpaqFuPlus::Generate(Texture32b* source, TexturePalettised* destination, int colours, bool transparent) {
  if (source == nullptr || destination == nullptr || destination->ClutData() == nullptr) return false;
  constexpr std::size_t kInverseBytes = 1u << 15;
  auto* inverse = static_cast<std::uint8_t*>(mpAllocator->Alloc(kInverseBytes, kAlign16));
  if (inverse == nullptr) return false;
  std::memset(inverse, 0, kInverseBytes);
  RawTexture_PixelValue palette[256] = {};
  bool ok = false;
  {
    Wu wu(kOpaqueLayout, mpAllocator);
    if (wu.Ok()) {
      ok = true;
      ForEachPixel(source, destination->NumMipmaps(), [&](const RawTexture_PixelValue& p, int, int) { wu.Add(p); });
      const int k = transparent ? colours - 1 : colours;
      wu.GenerateTable(k, 0, inverse, 0, 10, 5, palette, 255);
      if (transparent) {
        palette[colours - 1] = RawTexture_PixelValue{0, 0, 0, 0};
        // Bin 0 holds colours with all channels below 8; these become transparent whatever their
        // source alpha. It must follow GenerateTable, which fills this bin as well.
        inverse[0] = static_cast<std::uint8_t>(colours - 1);
      }
    }
  }
  if (ok) {
    for (int i = 0; i < colours; ++i) destination->SetClutValue(i, palette[i]);
    RemapTexture(source, destination, [&](const RawTexture_PixelValue& p) {
      return inverse[((p.r >> 3) << 10) | ((p.g >> 3) << 5) | (p.b >> 3)];
    });
  }
  mpAllocator->Free(inverse, kInverseBytes);
  return ok;
}

}  // namespace KZ::TextureFX
