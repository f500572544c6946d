// Texture objects, palettes and the decoders of the chip's ten texture
// formats in their tiles, with nearest and bilinear sampling.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "console/gx.h"
#include "gp.h"
#include "pixel.h"

namespace console::gx {
namespace {

u8 Expand3(u32 v) { return static_cast<u8>((v << 5) | (v << 2) | (v >> 1)); }
u8 Expand4(u32 v) { return static_cast<u8>(v * 17); }
u8 Expand5(u32 v) { return static_cast<u8>((v << 3) | (v >> 2)); }
u8 Expand6(u32 v) { return static_cast<u8>((v << 2) | (v >> 4)); }

void Set(u8 out[4], u8 r, u8 g, u8 b, u8 a) {
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = a;
}

void Rgb565(u32 v, u8 out[4]) { Set(out, Expand5(v >> 11), Expand6((v >> 5) & 63), Expand5(v & 31), 255); }

void Rgb5a3(u32 v, u8 out[4]) {
  if ((v & 0x8000) != 0) {
    Set(out, Expand5((v >> 10) & 31), Expand5((v >> 5) & 31), Expand5(v & 31), 255);
  } else {
    Set(out, Expand4((v >> 8) & 15), Expand4((v >> 4) & 15), Expand4(v & 15), Expand3((v >> 12) & 7));
  }
}

void Ia8(u32 v, u8 out[4]) {  // alpha in the high byte
  const u8 i = static_cast<u8>(v);
  Set(out, i, i, i, static_cast<u8>(v >> 8));
}

u32 Be16(const u8* p) { return (u32{p[0]} << 8) | p[1]; }

// Byte offset of the tile holding (x, y) for tiles of tw x th texels that
// take `tileBytes` each, the texture `width` texels wide.
u32 TileOffset(u32 x, u32 y, u32 width, u32 tw, u32 th, u32 tileBytes) {
  const u32 tilesAcross = (width + tw - 1) / tw;
  return ((y / th) * tilesAcross + x / tw) * tileBytes;
}

// The palette a texture reads: its TLUT, or none (no entries) for a name
// out of range.
const Tlut& PaletteOf(const GpState& gp, u32 name) {
  static const Tlut kNone{};
  return name < GX_MAX_TLUT ? gp.tluts[name] : kNone;
}

void Palette(const Tlut& t, u32 index, u8 out[4]) {
  if (index >= t.entries) {
    Set(out, 0, 0, 0, 0);
    return;
  }
  const u32 v = t.values[index];
  switch (t.format) {
    case GX_TL_RGB565:
      Rgb565(v, out);
      break;
    case GX_TL_RGB5A3:
      Rgb5a3(v, out);
      break;
    default:
      Ia8(v, out);
      break;
  }
}

// The CMPR midpoints, rounded: (2a + b) / 3 and (a + b) / 2.
u8 Third(u32 a, u32 b) { return static_cast<u8>((2 * a + b + 1) / 3); }
u8 Half(u32 a, u32 b) { return static_cast<u8>((a + b) / 2); }

void Cmpr(const u8* tile, u32 x, u32 y, u8 out[4]) {
  // An 8 x 8 tile holds four 4 x 4 blocks: top left, top right, bottom left,
  // bottom right; each two big-endian RGB565 colours then a row a byte with
  // the first texel in the top two bits.
  const u8* block = tile + (((y & 4) >> 1) | ((x & 4) >> 2)) * 8;
  const u32 c0 = Be16(block), c1 = Be16(block + 2);
  u8 p0[4], p1[4];
  Rgb565(c0, p0);
  Rgb565(c1, p1);
  const u32 index = (block[4 + (y & 3)] >> (6 - 2 * (x & 3))) & 3;
  switch (index) {
    case 0:
      std::memcpy(out, p0, 4);
      break;
    case 1:
      std::memcpy(out, p1, 4);
      break;
    case 2:
      if (c0 > c1) Set(out, Third(p0[0], p1[0]), Third(p0[1], p1[1]), Third(p0[2], p1[2]), 255);
      else Set(out, Half(p0[0], p1[0]), Half(p0[1], p1[1]), Half(p0[2], p1[2]), 255);
      break;
    default:
      if (c0 > c1) Set(out, Third(p1[0], p0[0]), Third(p1[1], p0[1]), Third(p1[2], p0[2]), 255);
      else Set(out, 0, 0, 0, 0);
      break;
  }
}

}  // namespace

TexFields ReadTexObj(const GXTexObj& obj) {
  TexFields f;
  f.image = reinterpret_cast<u8*>((u64{obj.words[0]} << 32) | obj.words[1]);
  f.width = obj.words[2] & 0xFFFF;
  f.height = obj.words[2] >> 16;
  f.format = obj.words[3];
  f.wrapS = obj.words[4] & 0xFF;
  f.wrapT = (obj.words[4] >> 8) & 0xFF;
  f.minFilter = (obj.words[4] >> 16) & 0xFF;
  f.magFilter = obj.words[4] >> 24;
  f.mipmap = (obj.words[5] & 1) != 0;
  f.tlut = obj.words[5] >> 8;
  return f;
}

namespace {

// One mip level of a texture: its texels and size.
struct Level {
  const u8* image;
  u32 width, height;
};

// Level n follows the levels before it, each padded to whole tiles.
Level LevelOf(const TexFields& f, u32 n) {
  Level lv{f.image, f.width, f.height};
  for (u32 i = 0; i < n && (lv.width > 1 || lv.height > 1); ++i) {
    lv.image += GXGetTexBufferSize(static_cast<u16>(lv.width), static_cast<u16>(lv.height), f.format, FALSE, 0);
    lv.width = lv.width > 1 ? lv.width / 2 : 1;
    lv.height = lv.height > 1 ? lv.height / 2 : 1;
  }
  return lv;
}

// One texel of format F at (x, y) inside a level `width` wide at p; the
// format a template argument, so that a loop over a level's texels decodes
// without choosing the format at each.
template <u32 F>
[[gnu::always_inline]] inline void DecodeIn(const u8* p, u32 width, const Tlut& palette, u32 x, u32 y, u8 out[4]) {
  if constexpr (F == GX_TF_I4) {
    const u8 b = p[TileOffset(x, y, width, 8, 8, 32) + (y & 7) * 4 + (x & 7) / 2];
    const u8 i = Expand4((x & 1) != 0 ? b & 15 : b >> 4);
    Set(out, i, i, i, i);
  } else if constexpr (F == GX_TF_I8) {
    const u8 i = p[TileOffset(x, y, width, 8, 4, 32) + (y & 3) * 8 + (x & 7)];
    Set(out, i, i, i, i);
  } else if constexpr (F == GX_TF_IA4) {
    const u8 b = p[TileOffset(x, y, width, 8, 4, 32) + (y & 3) * 8 + (x & 7)];
    const u8 i = Expand4(b & 15);
    Set(out, i, i, i, Expand4(b >> 4));
  } else if constexpr (F == GX_TF_IA8) {
    Ia8(Be16(p + TileOffset(x, y, width, 4, 4, 32) + (y & 3) * 8 + (x & 3) * 2), out);
  } else if constexpr (F == GX_TF_RGB565) {
    Rgb565(Be16(p + TileOffset(x, y, width, 4, 4, 32) + (y & 3) * 8 + (x & 3) * 2), out);
  } else if constexpr (F == GX_TF_RGB5A3) {
    Rgb5a3(Be16(p + TileOffset(x, y, width, 4, 4, 32) + (y & 3) * 8 + (x & 3) * 2), out);
  } else if constexpr (F == GX_TF_RGBA8) {
    const u8* tile = p + TileOffset(x, y, width, 4, 4, 64);
    const u32 at = ((y & 3) * 4 + (x & 3)) * 2;
    Set(out, tile[at + 1], tile[32 + at], tile[32 + at + 1], tile[at]);
  } else if constexpr (F == GX_TF_C4) {
    const u8 b = p[TileOffset(x, y, width, 8, 8, 32) + (y & 7) * 4 + (x & 7) / 2];
    Palette(palette, (x & 1) != 0 ? b & 15 : b >> 4, out);
  } else if constexpr (F == GX_TF_C8) {
    Palette(palette, p[TileOffset(x, y, width, 8, 4, 32) + (y & 3) * 8 + (x & 7)], out);
  } else {
    Cmpr(p + TileOffset(x, y, width, 8, 8, 32), x & 7, y & 7, out);
  }
}

// Calls fn with the format as a constant; false for a format the chip does
// not have.
template <typename Fn>
bool WithFormat(u32 format, Fn&& fn) {
  switch (format) {
    case GX_TF_I4: fn(std::integral_constant<u32, GX_TF_I4>{}); return true;
    case GX_TF_I8: fn(std::integral_constant<u32, GX_TF_I8>{}); return true;
    case GX_TF_IA4: fn(std::integral_constant<u32, GX_TF_IA4>{}); return true;
    case GX_TF_IA8: fn(std::integral_constant<u32, GX_TF_IA8>{}); return true;
    case GX_TF_RGB565: fn(std::integral_constant<u32, GX_TF_RGB565>{}); return true;
    case GX_TF_RGB5A3: fn(std::integral_constant<u32, GX_TF_RGB5A3>{}); return true;
    case GX_TF_RGBA8: fn(std::integral_constant<u32, GX_TF_RGBA8>{}); return true;
    case GX_TF_C4: fn(std::integral_constant<u32, GX_TF_C4>{}); return true;
    case GX_TF_C8: fn(std::integral_constant<u32, GX_TF_C8>{}); return true;
    case GX_TF_CMPR: fn(std::integral_constant<u32, GX_TF_CMPR>{}); return true;
    default: return false;
  }
}

void DecodeAt(const TexFields& f, const Level& lv, const Tlut& palette, u32 x, u32 y, u8 out[4]) {
  if (lv.image == nullptr || x >= lv.width || y >= lv.height ||
      !WithFormat(f.format, [&](auto format) { DecodeIn<format()>(lv.image, lv.width, palette, x, y, out); }))
    Set(out, 0, 0, 0, 0);
}

// Nearest or bilinear sampling of one level at normalised (s, t).
void SampleLevel(const TexFields& f, const Level& lv, const GpState& gp, float s, float t, bool linear, u8 out[4]) {
  const float u = TexelCoord(s * static_cast<float>(lv.width));
  const float v = TexelCoord(t * static_cast<float>(lv.height));
  if (!linear) {
    const s32 x = static_cast<s32>(std::floor(u));
    const s32 y = static_cast<s32>(std::floor(v));
    DecodeAt(f, lv, PaletteOf(gp, f.tlut), Wrap(x, lv.width, f.wrapS), Wrap(y, lv.height, f.wrapT), out);
    return;
  }
  // Bilinear with 8-bit fixed-point weights between texel centres.
  const float uc = u - 0.5f, vc = v - 0.5f;
  const float fu = std::floor(uc), fv = std::floor(vc);
  const s32 x0 = static_cast<s32>(fu), y0 = static_cast<s32>(fv);
  const u32 wu = static_cast<u32>((uc - fu) * 256.0f), wv = static_cast<u32>((vc - fv) * 256.0f);
  u8 t00[4], t10[4], t01[4], t11[4];
  const u32 xa = Wrap(x0, lv.width, f.wrapS), xb = Wrap(x0 + 1, lv.width, f.wrapS);
  const u32 ya = Wrap(y0, lv.height, f.wrapT), yb = Wrap(y0 + 1, lv.height, f.wrapT);
  const Tlut& palette = PaletteOf(gp, f.tlut);
  DecodeAt(f, lv, palette, xa, ya, t00);
  DecodeAt(f, lv, palette, xb, ya, t10);
  DecodeAt(f, lv, palette, xa, yb, t01);
  DecodeAt(f, lv, palette, xb, yb, t11);
  for (int c = 0; c < 4; ++c) {
    const u32 top = t00[c] * (256 - wu) + t10[c] * wu;
    const u32 bottom = t01[c] * (256 - wu) + t11[c] * wu;
    out[c] = static_cast<u8>((top * (256 - wv) + bottom * wv + 32768) >> 16);
  }
}

}  // namespace

u32 LastLevel(u32 width, u32 height) {
  u32 n = 0;
  while (width > 1 || height > 1) {
    width = width > 1 ? width / 2 : 1;
    height = height > 1 ? height / 2 : 1;
    ++n;
  }
  return n;
}

// A cached texture: the key it was decoded under and its levels, each
// decoded once under the lock and published through its flag.
struct DecodedTexture {
  TexFields fields;
  u32 tlutGeneration;
  u32 last;
  Tlut palette;  // the palette of the decode, kept for the levels decoded later
  std::mutex guard;
  std::atomic<bool> ready[17] = {};
  std::vector<u8> texels[17];
  DecodedLevel levels[17] = {};
};

namespace {

struct TextureCache {
  std::unordered_multimap<const u8*, std::unique_ptr<DecodedTexture>> entries;  // by address
  std::size_t bytes = 0;
};

TextureCache& Cache() {
  static TextureCache* cache = new TextureCache;  // used by the GP while statics are destroyed
  return *cache;
}

// Past this many decoded bytes the cache starts again, as if invalidated.
constexpr std::size_t kCacheBytes = 256u << 20;

bool IsIndexed(u32 format) { return format == GX_TF_C4 || format == GX_TF_C8; }

// A level being decoded, rows of it on each of the rasteriser's threads
// (a texture a whole copy of the frame, read by the next pass).
struct LevelDecode {
  const DecodedTexture* texture;
  Level lv;
  u8* out;
};

typedef u32 Words4 __attribute__((vector_size(16)));
typedef u16 Halves4 __attribute__((vector_size(8)));

// A whole tile row of I8 (eight texels) or RGB565 (four) as RGBA words, the
// same bytes as the texel conversions give (red first in memory).
template <u32 F>
[[gnu::always_inline]] inline void DecodeTileRow(const u8* in, u8* out) {
  if constexpr (F == GX_TF_I8) {
    for (int half = 0; half < 2; ++half) {
      const Words4 i = {in[half * 4], in[half * 4 + 1], in[half * 4 + 2], in[half * 4 + 3]};
      const Words4 words = i * 0x01010101u;
      std::memcpy(out + half * 16, &words, sizeof words);
    }
  } else {
    Halves4 raw;
    std::memcpy(&raw, in, sizeof raw);
    const Words4 le = __builtin_convertvector(raw, Words4);
    const Words4 v = ((le & 0xFFu) << 8) | (le >> 8);  // big-endian texels
    const Words4 r = v >> 11, g = (v >> 5) & 63u, b = v & 31u;
    const Words4 words = ((r << 3) | (r >> 2)) | (((g << 2) | (g >> 4)) << 8) | (((b << 3) | (b >> 2)) << 16) |
                         0xFF000000u;
    std::memcpy(out, &words, sizeof words);
  }
}

// Row y of a level of format F into `row`: for the formats whose tile rows
// hold their texels in order (one byte, two bytes, or RGBA8's two halves),
// a tile's run of the row at a time through the same texel conversions;
// the others texel by texel.
template <u32 F>
[[gnu::always_inline]] inline void DecodeRow(const u8* p, u32 width, const Tlut& palette, u32 y, u8* row) {
  constexpr bool kBytes = F == GX_TF_I8 || F == GX_TF_IA4;
  constexpr bool kHalves = F == GX_TF_IA8 || F == GX_TF_RGB565 || F == GX_TF_RGB5A3;
  if constexpr (kBytes || kHalves || F == GX_TF_RGBA8) {
    constexpr u32 tw = kBytes ? 8 : 4, tileBytes = F == GX_TF_RGBA8 ? 64 : 32;
    const u32 tilesAcross = (width + tw - 1) / tw;
    const u8* tileRow = p + std::size_t{y / 4} * tilesAcross * tileBytes;
    const u32 inTile = (y & 3) * (kBytes ? 8 : 4);
    for (u32 x0 = 0; x0 < width; x0 += tw) {
      const u8* tile = tileRow + std::size_t{x0 / tw} * tileBytes;
      const u32 run = std::min(tw, width - x0);
      u8* out = row + std::size_t{x0} * 4;
      if constexpr (F == GX_TF_I8 || F == GX_TF_RGB565) {
        if (run == tw) {
          DecodeTileRow<F>(tile + (kBytes ? inTile : inTile * 2), out);
          continue;
        }
      }
      for (u32 i = 0; i < run; ++i) {
        const u32 at = inTile + i;
        if constexpr (F == GX_TF_I8) {
          Set(out + i * 4, tile[at], tile[at], tile[at], tile[at]);
        } else if constexpr (F == GX_TF_IA4) {
          const u8 v = Expand4(tile[at] & 15);
          Set(out + i * 4, v, v, v, Expand4(tile[at] >> 4));
        } else if constexpr (F == GX_TF_IA8) {
          Ia8(Be16(tile + at * 2), out + i * 4);
        } else if constexpr (F == GX_TF_RGB565) {
          Rgb565(Be16(tile + at * 2), out + i * 4);
        } else if constexpr (F == GX_TF_RGB5A3) {
          Rgb5a3(Be16(tile + at * 2), out + i * 4);
        } else {
          Set(out + i * 4, tile[at * 2 + 1], tile[32 + at * 2], tile[32 + at * 2 + 1], tile[at * 2]);
        }
      }
    }
  } else {
    for (u32 x = 0; x < width; ++x) DecodeIn<F>(p, width, palette, x, y, row + x * 4);
  }
}

void DecodeRows(void* context, s64, s64, s64 y0, s64 y1) {
  const LevelDecode& j = *static_cast<const LevelDecode*>(context);
  const u32 width = j.lv.width;
  if (j.lv.image != nullptr &&
      WithFormat(j.texture->fields.format, [&](auto format) {
        for (u32 y = static_cast<u32>(y0); y <= static_cast<u32>(y1); ++y)
          DecodeRow<format()>(j.lv.image, width, j.texture->palette, y, j.out + std::size_t{y} * width * 4);
      }))
    return;
  for (u32 y = static_cast<u32>(y0); y <= static_cast<u32>(y1); ++y)
    std::memset(j.out + std::size_t{y} * width * 4, 0, std::size_t{width} * 4);
}

}  // namespace

DecodedTexture* CachedTexture(const GpState& gp, const GXTexObj& obj) {
  const TexFields f = ReadTexObj(obj);
  if (f.image == nullptr || f.width == 0 || f.height == 0) return nullptr;
  const bool indexed = IsIndexed(f.format);
  const u32 generation = indexed && f.tlut < GX_MAX_TLUT ? gp.tluts[f.tlut].generation : 0;
  TextureCache& cache = Cache();
  const auto [first, last] = cache.entries.equal_range(f.image);
  for (auto it = first; it != last; ++it) {
    const DecodedTexture& e = *it->second;
    const TexFields& k = e.fields;
    if (k.format == f.format && k.width == f.width && k.height == f.height &&
        (!indexed || (k.tlut == f.tlut && e.tlutGeneration == generation)))
      return it->second.get();
  }
  auto entry = std::make_unique<DecodedTexture>();
  entry->fields = f;
  entry->tlutGeneration = generation;
  entry->last = LastLevel(f.width, f.height);
  if (indexed) entry->palette = PaletteOf(gp, f.tlut);
  cache.bytes += std::size_t{f.width} * f.height * 4;
  DecodedTexture* made = entry.get();
  cache.entries.emplace(f.image, std::move(entry));
  return made;
}

DecodedLevel CachedLevel(DecodedTexture* texture, u32 level) {
  if (level > texture->last) level = texture->last;
  if (texture->ready[level].load(std::memory_order_acquire)) return texture->levels[level];
  std::lock_guard lock(texture->guard);
  if (!texture->ready[level].load(std::memory_order_relaxed)) {
    // Decoded through the same texel decoder as the per-fragment path, with
    // the palette the texture was first seen with.
    const Level lv = LevelOf(texture->fields, level);
    std::vector<u8>& out = texture->texels[level];
    out.resize(std::size_t{lv.width} * lv.height * 4);
    LevelDecode job{texture, lv, out.data()};
    ForEachBand(0, lv.width - 1, 0, lv.height - 1, &DecodeRows, &job);
    texture->levels[level] = DecodedLevel{out.data(), lv.width, lv.height};
    texture->ready[level].store(true, std::memory_order_release);
  }
  return texture->levels[level];
}

void TrimTextureCache() {
  if (Cache().bytes > kCacheBytes) ClearTextureCache();
}

void ClearTextureCache() {
  TextureCache& cache = Cache();
  cache.entries.clear();
  cache.bytes = 0;
  PixelStateChanged();  // the plan's samplers point into the entries
}

void DecodeTexel(const GXTexObj& obj, const GpState& gp, u32 x, u32 y, u8 out[4]) {
  const TexFields f = ReadTexObj(obj);
  DecodeAt(f, LevelOf(f, 0), PaletteOf(gp, f.tlut), x, y, out);
}

bool UsesMipmaps(const GXTexObj& obj) {
  const TexFields f = ReadTexObj(obj);
  return f.mipmap && f.minFilter >= GX_NEAR_MIP_NEAR && f.minFilter <= GX_LIN_MIP_LIN;
}

void SampleTexture(const GXTexObj& obj, const GpState& gp, float s, float t, const float deriv[4], u8 out[4]) {
  const TexFields f = ReadTexObj(obj);
  if (f.image == nullptr || f.width == 0 || f.height == 0) {
    Set(out, 0, 0, 0, 0);
    return;
  }
  // Magnified at or below LOD 0, above it minified at a level within the
  // object's minimum and maximum.
  float lod = TextureLod(deriv, static_cast<float>(f.width), static_cast<float>(f.height), LodModeOf(obj));
  if (lod <= 0.0f) {  // magnification: level 0
    SampleLevel(f, LevelOf(f, 0), gp, s, t, f.magFilter == GX_LINEAR, out);
    return;
  }
  // Minification: the filter's own mode within a level (nearest or linear).
  const bool linear = f.minFilter == GX_LINEAR || f.minFilter == GX_LIN_MIP_NEAR || f.minFilter == GX_LIN_MIP_LIN;
  if (!UsesMipmaps(obj)) {
    SampleLevel(f, LevelOf(f, 0), gp, s, t, linear, out);
    return;
  }
  const float minLod = GXGetTexObjMinLOD(&obj), maxLod = GXGetTexObjMaxLOD(&obj);
  lod = lod < minLod ? minLod : (lod > maxLod ? maxLod : lod);
  const float last = static_cast<float>(LastLevel(f.width, f.height));
  if (lod > last) lod = last;
  if (lod < 0.0f) lod = 0.0f;
  if (f.minFilter == GX_NEAR_MIP_NEAR || f.minFilter == GX_LIN_MIP_NEAR) {
    const u32 level = static_cast<u32>(std::floor(lod + 0.5f));
    SampleLevel(f, LevelOf(f, level), gp, s, t, linear, out);
    return;
  }
  // Between the two nearest levels, with an 8-bit weight.
  const float base = std::floor(lod);
  const u32 level = static_cast<u32>(base);
  const u32 weight = static_cast<u32>((lod - base) * 256.0f);
  u8 a[4], b[4];
  SampleLevel(f, LevelOf(f, level), gp, s, t, linear, a);
  if (weight == 0) {
    std::memcpy(out, a, 4);
    return;
  }
  SampleLevel(f, LevelOf(f, level + 1), gp, s, t, linear, b);
  for (int c = 0; c < 4; ++c) out[c] = static_cast<u8>((a[c] * (256 - weight) + b[c] * weight + 128) >> 8);
}

}  // namespace console::gx

using namespace console::gx;

void GXInitTexObj(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                  GXTexWrapMode wrapT, BOOL mipmap) {
  if (obj == nullptr) return;
  std::memset(obj, 0, sizeof *obj);
  const u64 p = reinterpret_cast<u64>(image);
  obj->words[0] = static_cast<u32>(p >> 32);
  obj->words[1] = static_cast<u32>(p);
  obj->words[2] = width | (u32{height} << 16);
  obj->words[3] = format;
  const u32 minFilter = mipmap ? GX_LIN_MIP_LIN : GX_LINEAR;
  obj->words[4] = (wrapS & 0xFF) | ((wrapT & 0xFF) << 8) | (minFilter << 16) | (u32{GX_LINEAR} << 24);
  obj->words[5] = mipmap ? 1 : 0;
  // LOD: bias 0, no clamp or edge LOD, anisotropy 1, levels 0 to 10 when mipmapped.
  obj->words[6] = 0;
  obj->words[7] = mipmap ? (10u * 16u) << 8 : 0;
}

void GXInitTexObjCI(GXTexObj* obj, void* image, u16 width, u16 height, GXTexFmt format, GXTexWrapMode wrapS,
                    GXTexWrapMode wrapT, BOOL mipmap, u32 tlut) {
  GXInitTexObj(obj, image, width, height, format, wrapS, wrapT, mipmap);
  if (obj != nullptr) obj->words[5] = (obj->words[5] & 0xFF) | (tlut << 8);
}

namespace {

// Levels in sixteenths, as the chip keeps them (0 to 10).
u32 LodSixteenths(float lod) {
  if (!(lod > 0.0f)) return 0;
  if (lod >= 10.0f) return 160;
  return static_cast<u32>(lod * 16.0f);
}

}  // namespace

// Word 6 holds the LOD bias; word 7 bias clamp (bit 0), edge LOD (bit 1),
// anisotropy (bits 2-3), maximum LOD (bits 8-15) and minimum LOD (16-23) in
// sixteenths.
void GXInitTexObjLOD(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter, float minLod, float maxLod,
                     float lodBias, BOOL biasClamp, BOOL edgeLod, u32 maxAniso) {
  GXInitTexObjFilter(obj, minFilter, magFilter);
  if (obj == nullptr) return;
  std::memcpy(&obj->words[6], &lodBias, 4);
  obj->words[7] = (biasClamp != 0 ? 1u : 0u) | (edgeLod != 0 ? 2u : 0u) | ((maxAniso & 3) << 2) |
                  (LodSixteenths(maxLod) << 8) | (LodSixteenths(minLod) << 16);
}

GXTexWrapMode GXGetTexObjWrapS(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXTexWrapMode>(ReadTexObj(*obj).wrapS) : GX_CLAMP;
}
GXTexWrapMode GXGetTexObjWrapT(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXTexWrapMode>(ReadTexObj(*obj).wrapT) : GX_CLAMP;
}
GXTexFilter GXGetTexObjMinFilt(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXTexFilter>(ReadTexObj(*obj).minFilter) : GX_NEAR;
}
GXTexFilter GXGetTexObjMagFilt(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXTexFilter>(ReadTexObj(*obj).magFilter) : GX_NEAR;
}
BOOL GXGetTexObjMipMap(const GXTexObj* obj) { return obj != nullptr && ReadTexObj(*obj).mipmap ? TRUE : FALSE; }
float GXGetTexObjMinLOD(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<float>((obj->words[7] >> 16) & 0xFF) / 16.0f : 0.0f;
}
float GXGetTexObjMaxLOD(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<float>((obj->words[7] >> 8) & 0xFF) / 16.0f : 0.0f;
}
float GXGetTexObjLODBias(const GXTexObj* obj) {
  float bias = 0.0f;
  if (obj != nullptr) std::memcpy(&bias, &obj->words[6], 4);
  return bias;
}
BOOL GXGetTexObjBiasClamp(const GXTexObj* obj) { return obj != nullptr && (obj->words[7] & 1) != 0 ? TRUE : FALSE; }
BOOL GXGetTexObjEdgeLOD(const GXTexObj* obj) { return obj != nullptr && (obj->words[7] & 2) != 0 ? TRUE : FALSE; }
GXAnisotropy GXGetTexObjMaxAniso(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXAnisotropy>((obj->words[7] >> 2) & 3) : GX_ANISO_1;
}
u32 GXGetTexObjTlut(const GXTexObj* obj) { return obj != nullptr ? ReadTexObj(*obj).tlut : 0; }

void GXInitTexObjFilter(GXTexObj* obj, GXTexFilter minFilter, GXTexFilter magFilter) {
  if (obj == nullptr) return;
  obj->words[4] = (obj->words[4] & 0xFFFF) | ((minFilter & 0xFF) << 16) | ((magFilter & 0xFF) << 24);
}

void GXInitTexObjWrapMode(GXTexObj* obj, GXTexWrapMode wrapS, GXTexWrapMode wrapT) {
  if (obj == nullptr) return;
  obj->words[4] = (obj->words[4] & 0xFFFF0000u) | (wrapS & 0xFF) | ((wrapT & 0xFF) << 8);
}

void* GXGetTexObjData(const GXTexObj* obj) { return obj != nullptr ? ReadTexObj(*obj).image : nullptr; }
u16 GXGetTexObjWidth(const GXTexObj* obj) { return obj != nullptr ? static_cast<u16>(ReadTexObj(*obj).width) : 0; }
u16 GXGetTexObjHeight(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<u16>(ReadTexObj(*obj).height) : 0;
}
GXTexFmt GXGetTexObjFmt(const GXTexObj* obj) {
  return obj != nullptr ? static_cast<GXTexFmt>(ReadTexObj(*obj).format) : GX_TF_I4;
}

u32 GXGetTexBufferSize(u16 width, u16 height, u32 format, BOOL mipmap, u8 maxLod) {
  u32 tw = 4, th = 4, tileBytes = 32;
  switch (format) {
    case GX_TF_I4:
    case GX_TF_C4:
    case GX_TF_CMPR:
      tw = 8;
      th = 8;
      break;
    case GX_TF_I8:
    case GX_TF_IA4:
    case GX_TF_C8:
      tw = 8;
      break;
    case GX_TF_RGBA8:
      tileBytes = 64;
      break;
    default:
      break;
  }
  u32 total = 0;
  u32 w = width, h = height;
  const u32 levels = mipmap ? (maxLod == 0 ? 1 : maxLod) : 1;
  for (u32 level = 0; level < levels; ++level) {
    total += ((w + tw - 1) / tw) * ((h + th - 1) / th) * tileBytes;
    if (w == 1 && h == 1) break;
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
  }
  return total;
}

namespace console::host {

GXColor GXDecodeTexel(const GXTexObj* obj, u32 x, u32 y) {
  u8 c[4] = {};
  if (obj != nullptr) {
    GXDrawDone();
    DecodeTexel(*obj, Gp(), x, y, c);
  }
  return GXColor{c[0], c[1], c[2], c[3]};
}

}  // namespace console::host
