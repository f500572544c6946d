// Texture copies: a rectangle of the EFB encoded into the tiles of a texture
// format, optionally halved by a 2 x 2 box; and the clear that may follow a
// texture or display copy.
#include <algorithm>
#include <cstring>

#include "gp.h"
#include "pixel.h"

namespace console::gx {
namespace {

// Tile shape of a copy format: texels across and down, bytes per tile.
struct TileShape {
  u32 w, h, bytes;
};

bool ShapeOf(u32 format, TileShape* shape) {
  switch (format) {
    case GX_TF_I8:
    case GX_CTF_R8:
    case GX_CTF_G8:
    case GX_CTF_B8:
    case GX_CTF_A8:
      *shape = {8, 4, 32};
      return true;
    case GX_TF_IA8:
    case GX_TF_Z16:
    case GX_TF_RGB565:
    case GX_TF_RGB5A3:
      *shape = {4, 4, 32};
      return true;
    case GX_TF_RGBA8:
      *shape = {4, 4, 64};
      return true;
    default:
      return false;
  }
}

u8 Intensity(const u8 c[4]) { return static_cast<u8>((77u * c[0] + 150u * c[1] + 29u * c[2] + 128u) >> 8); }

void Store16(u8* p, u32 v) {
  p[0] = static_cast<u8>(v >> 8);
  p[1] = static_cast<u8>(v);
}

// Writes texel `at` of a tile of format kFormat: colour `c`, depth `z`.
template <u32 kFormat>
[[gnu::always_inline]] inline void StoreTexel(u8* tile, u32 at, const u8 c[4], u32 z) {
  if constexpr (kFormat == GX_TF_I8) {
    tile[at] = Intensity(c);
  } else if constexpr (kFormat == GX_CTF_R8 || kFormat == GX_CTF_G8 || kFormat == GX_CTF_B8 ||
                       kFormat == GX_CTF_A8) {
    tile[at] = c[kFormat - GX_CTF_R8];
  } else if constexpr (kFormat == GX_TF_Z16) {
    tile[at * 2] = static_cast<u8>(z >> 16);
    tile[at * 2 + 1] = static_cast<u8>(z >> 8);
  } else if constexpr (kFormat == GX_TF_IA8) {
    tile[at * 2] = c[3];
    tile[at * 2 + 1] = Intensity(c);
  } else if constexpr (kFormat == GX_TF_RGB565) {
    Store16(tile + at * 2, ((u32{c[0]} >> 3) << 11) | ((u32{c[1]} >> 2) << 5) | (u32{c[2]} >> 3));
  } else if constexpr (kFormat == GX_TF_RGB5A3) {
    if (c[3] >= 224)
      Store16(tile + at * 2, 0x8000u | ((u32{c[0]} >> 3) << 10) | ((u32{c[1]} >> 3) << 5) | (u32{c[2]} >> 3));
    else
      Store16(tile + at * 2,
              ((u32{c[3]} >> 5) << 12) | ((u32{c[0]} >> 4) << 8) | ((u32{c[1]} >> 4) << 4) | (u32{c[2]} >> 4));
  } else {  // RGBA8: alpha and red in the first half, green and blue in the second
    tile[at * 2] = c[3];
    tile[at * 2 + 1] = c[0];
    tile[32 + at * 2] = c[1];
    tile[32 + at * 2 + 1] = c[2];
  }
}

typedef u32 Words4 __attribute__((vector_size(16)));
typedef u16 Halves4 __attribute__((vector_size(8)));

// A tile row of four texels of a 16-bit colour format, from four EFB pixels,
// each texel's two bytes high first as Store16 puts them.
template <u32 kFormat>
[[gnu::always_inline]] inline void StoreFour16(u8* out, const u8* pixels) {
  Words4 p;
  std::memcpy(&p, pixels, sizeof p);
  const Words4 r = p & 0xFFu, g = (p >> 8) & 0xFFu, b = (p >> 16) & 0xFFu, a = p >> 24;
  Words4 v;
  if constexpr (kFormat == GX_TF_RGB565) {
    v = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  } else {
    const Words4 opaque = 0x8000u | ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
    const Words4 translucent = ((a >> 5) << 12) | ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    const Words4 solid = reinterpret_cast<Words4>(a >= 224u);
    v = (opaque & solid) | (translucent & ~solid);
  }
  const Halves4 texels = __builtin_convertvector(((v & 0xFFu) << 8) | (v >> 8), Halves4);
  std::memcpy(out, &texels, sizeof texels);
}

// A tile row of four Z16 texels from four depths: each the depth's top two
// bytes, high first.
[[gnu::always_inline]] inline void StoreFourZ16(u8* out, const u32* depths) {
  Words4 z;
  std::memcpy(&z, depths, sizeof z);
  const Halves4 texels = __builtin_convertvector(((z >> 16) & 0xFFu) | (z & 0xFF00u), Halves4);
  std::memcpy(out, &texels, sizeof texels);
}

// The colour of an output pixel of a halved copy: each component the
// rounded mean of its 2 x 2 box of EFB pixels, `top` the box's top left.
[[gnu::always_inline]] inline void BoxOne(const u8* top, u8 out[4]) {
  const u8* below = top + std::size_t{kEfbSize} * 4;
  for (int k = 0; k < 4; ++k) out[k] = static_cast<u8>((top[k] + top[4 + k] + below[k] + below[4 + k] + 2) / 4);
}

// BoxOne for four output pixels side by side, as vectors of words.
[[gnu::always_inline]] inline void BoxFour(const u8* top, u8* out) {
  const u8* below = top + std::size_t{kEfbSize} * 4;
  Words4 a0, a1, b0, b1;
  std::memcpy(&a0, top, sizeof a0);
  std::memcpy(&a1, top + 16, sizeof a1);
  std::memcpy(&b0, below, sizeof b0);
  std::memcpy(&b1, below + 16, sizeof b1);
  const Words4 ae = __builtin_shufflevector(a0, a1, 0, 2, 4, 6), ao = __builtin_shufflevector(a0, a1, 1, 3, 5, 7);
  const Words4 be = __builtin_shufflevector(b0, b1, 0, 2, 4, 6), bo = __builtin_shufflevector(b0, b1, 1, 3, 5, 7);
  Words4 words = {};
  for (int k = 0; k < 4; ++k) {
    const int shift = 8 * k;
    const Words4 sum = ((ae >> shift) & 255u) + ((ao >> shift) & 255u) + ((be >> shift) & 255u) + ((bo >> shift) & 255u);
    words |= ((sum + 2u) >> 2) << shift;
  }
  std::memcpy(out, &words, sizeof words);
}

// One copy's source and destination, shared by the bands that encode it.
struct CopyJob {
  const Efb* efb;
  u8* destination;
  u32 format, left, top, step, outW, stride;
  TileShape shape;
};

// Encodes output rows y0..y1 in format kFormat, a tile's run of a row at a
// time. Only the depth copy reads the depth buffer.
template <u32 kFormat>
void EncodeRows(const CopyJob& j, u32 y0, u32 y1) {
  const Efb& efb = *j.efb;
  const TileShape shape = j.shape;
  const u32 tilesAcross = (j.stride + shape.w - 1) / shape.w;
  const u8* colour = efb.colour.data();
  const u32* depth = efb.depth.data();
  for (u32 y = y0; y <= y1; ++y) {
    u8* tileRow = j.destination + std::size_t{y / shape.h} * tilesAcross * shape.bytes;
    const u32 rowAt = (y % shape.h) * shape.w;
    const std::size_t rowStart = std::size_t{j.top + y * j.step} * kEfbSize + j.left;
    for (u32 x0 = 0; x0 < j.outW; x0 += shape.w) {
      u8* tile = tileRow + std::size_t{x0 / shape.w} * shape.bytes;
      const u32 run = std::min(shape.w, j.outW - x0);
      if constexpr (kFormat == GX_TF_RGB565 || kFormat == GX_TF_RGB5A3) {
        if (j.step == 1 && run == 4) {
          StoreFour16<kFormat>(tile + rowAt * 2, colour + (rowStart + x0) * 4);
          continue;
        }
      }
      if constexpr (kFormat == GX_TF_Z16) {
        if (j.step == 1 && run == 4) {
          StoreFourZ16(tile + rowAt * 2, depth + rowStart + x0);
          continue;
        }
      } else {
        if (j.step == 2) {
          // The tile's run of halved pixels first, four boxes at a time.
          alignas(16) u8 halved[8 * 4];
          const u8* boxes = colour + (rowStart + std::size_t{x0} * 2) * 4;
          u32 i = 0;
          for (; i + 4 <= run; i += 4) BoxFour(boxes + i * 8, halved + i * 4);
          for (; i < run; ++i) BoxOne(boxes + i * 8, halved + i * 4);
          if constexpr (kFormat == GX_TF_RGB565 || kFormat == GX_TF_RGB5A3) {
            if (run == 4) {
              StoreFour16<kFormat>(tile + rowAt * 2, halved);
              continue;
            }
          }
          for (i = 0; i < run; ++i) StoreTexel<kFormat>(tile, rowAt + i, halved + i * 4, 0);
          continue;
        }
      }
      for (u32 i = 0; i < run; ++i) {
        const std::size_t p = rowStart + std::size_t{x0 + i} * j.step;
        const std::size_t at = p * 4;
        u8 c[4];
        u32 z = 0;
        if (j.step == 1) {
          std::memcpy(c, colour + at, 4);
          if constexpr (kFormat == GX_TF_Z16) z = depth[p];
        } else {
          BoxOne(colour + at, c);
          if constexpr (kFormat == GX_TF_Z16)
            z = (depth[p] + depth[p + 1] + depth[p + kEfbSize] + depth[p + kEfbSize + 1] + 2) / 4;
        }
        StoreTexel<kFormat>(tile, rowAt + i, c, z);
      }
    }
  }
}

// Encodes output rows y0..y1: rows of different bands touch different bytes
// of the tiles, so the bands run on the rasteriser's threads.
void CopyRows(void* context, s64, s64, s64 y0, s64 y1) {
  const CopyJob& j = *static_cast<const CopyJob*>(context);
  const u32 first = static_cast<u32>(y0), last = static_cast<u32>(y1);
  switch (j.format) {
    case GX_TF_I8: return EncodeRows<GX_TF_I8>(j, first, last);
    case GX_CTF_R8: return EncodeRows<GX_CTF_R8>(j, first, last);
    case GX_CTF_G8: return EncodeRows<GX_CTF_G8>(j, first, last);
    case GX_CTF_B8: return EncodeRows<GX_CTF_B8>(j, first, last);
    case GX_CTF_A8: return EncodeRows<GX_CTF_A8>(j, first, last);
    case GX_TF_Z16: return EncodeRows<GX_TF_Z16>(j, first, last);
    case GX_TF_IA8: return EncodeRows<GX_TF_IA8>(j, first, last);
    case GX_TF_RGB565: return EncodeRows<GX_TF_RGB565>(j, first, last);
    case GX_TF_RGB5A3: return EncodeRows<GX_TF_RGB5A3>(j, first, last);
    default: return EncodeRows<GX_TF_RGBA8>(j, first, last);
  }
}

// The clear after a copy: the copy-clear colour and depth over rows y0..y1
// of the copied rectangle, a band of rows on each of the rasteriser's threads.
struct ClearJob {
  u32 left, width, z;
  u8 colour[4];
};

void ClearRows(void* context, s64, s64, s64 y0, s64 y1) {
  const ClearJob& j = *static_cast<const ClearJob*>(context);
  Efb& efb = TheEfb();
  for (s64 y = y0; y <= y1; ++y) {
    const std::size_t i = static_cast<std::size_t>(y) * kEfbSize + j.left;
    FillPixels(&efb.colour[i * 4], j.colour, j.width);
    FillWords(&efb.depth[i], j.z, j.width);
  }
}

}  // namespace

void CopyTexture(GpState& gp, u8* destination, bool clear) {
  const u32 left = std::min(gp.texCopySrc[0], kEfbSize), top = std::min(gp.texCopySrc[1], kEfbSize);
  const u32 width = std::min(gp.texCopySrc[2], kEfbSize - left);
  const u32 height = std::min(gp.texCopySrc[3], kEfbSize - top);
  const Efb& efb = TheEfb();
  TileShape shape;
  if (destination != nullptr && ShapeOf(gp.texCopyFormat, &shape)) {
    const u32 step = gp.texCopyHalve ? 2 : 1;
    const u32 outW = width / step, outH = height / step;
    CopyJob job{&efb, destination, gp.texCopyFormat, left, top, step, outW, std::max(gp.texCopyDst[0], outW), shape};
    if (outW > 0 && outH > 0) ForEachBand(0, outW - 1, 0, outH - 1, &CopyRows, &job);
  }
  if (clear) ClearCopySource(gp, left, top, width, height);
}

void ClearCopySource(const GpState& gp, u32 left, u32 top, u32 width, u32 height) {
  if (width == 0 || height == 0) return;
  ClearJob job{left, width, gp.copyClearZ, {}};
  std::memcpy(job.colour, gp.copyClear, 4);
  Quantise(job.colour, gp.pixelFormat);
  ForEachBand(left, left + width - 1, top, top + height - 1, &ClearRows, &job);
}

}  // namespace console::gx
