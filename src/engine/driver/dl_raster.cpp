/*
 * Chooses the chip format of each raster, allocates its texels and converts between the chip's
 * tiled layout and the linear buffer a lock hands out. Creation turns flags and depth into a
 * Decision, then places the mip levels and the palette in one block. The state lives in a plug-in
 * extension of the parent raster, so sub-rasters share their parent's texels and its single lock.
 * A lock temporarily changes the raster's size to that of the level, and unlock must restore it,
 * which makes the order of the size calculations matter. The plug-in must be attached before any
 * raster is made.
 */
#include "engine/driver/dl_raster.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "console/gx.h"
#include "console/os.h"
#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_texture.h"

// Byte offset of the extension within a raster, negative until the plug-in is attached.
// _zwDlRasterGetExtension adds it unchecked.
std::int32_t _ZwGameCubeRasterExtOffset = -1;

namespace {

// Memory hints of the driver's texel blocks and lock buffers.
constexpr unsigned kTexelHint = 0x3040C;
constexpr unsigned kLockBufferHint = 0x1040C;
constexpr std::int32_t kLargestTextureSide = 1024;

// GX texture and palette formats.
enum : std::uint32_t { kI4 = 0, kI8 = 1, kIA4 = 2, kIA8 = 3, kRGB565 = 4, kRGB5A3 = 5, kRGBA8 = 6, kC4 = 8, kC8 = 9 };
// These go straight into a GXTlutFmt cast when the palette descriptor is set up, so they must keep
// GX's values.
enum : std::uint32_t { kTlutIA8 = 0, kTlutRGB565 = 1, kTlutRGB5A3 = 2 };

void Fail(std::uint32_t code) { _zwErrorRecord(1, code); }
void FailText(const char* text) { _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, text)); }

ZwRaster* AsRaster(void* p) { return static_cast<ZwRaster*>(p); }

// The types that can own texels. Camera and Z-buffer rasters use the device's frame buffer and are
// left out.
bool TextureLike(std::uint8_t type) {
  return type == zwDlRASTERTYPENORMAL || type == zwDlRASTERTYPETEXTURE || type == zwDlRASTERTYPECAMERATEXTURE;
}

// Reads cFormat, so it is meaningful only after DlGetRasterFormat has stored the decided format.
bool Palettised(const ZwRaster* r) { return (r->cFormat & (zwDlFORMATPAL4 | zwDlFORMATPAL8)) != 0; }

// For positive values: 13 rounded to 8 is 20 / 8 * 8 = 16.
std::int32_t RoundUp(std::int32_t v, std::int32_t to) { return (v + to - 1) / to * to; }

bool AntiAliased() { return _ZwDlRenderMode != nullptr && _ZwDlRenderMode->aa != 0; }

struct Decision {
  std::uint32_t gx;
  std::uint32_t tlut;
  std::int32_t depth;
  std::uint32_t alpha;
  // Pixel format bits added to the requested ones, so that a request of format 0 ends up naming
  // what was really chosen.
  std::uint8_t addFormat;
};

// Pixel format 0: decided by the requested depth.
bool DecideByDepth(std::uint8_t type, std::int32_t depth, bool p4, bool p8, Decision* d) {
  // Depth 0 leaves the choice to the driver, which takes 16-bit colour unless a palette flag asks
  // for less.
  switch (depth) {
    case 0:
      if (type == zwDlRASTERTYPECAMERATEXTURE) {
        *d = {kRGB565, zwDlFORMATUNDECIDED, 16, 0, 0x2};
      } else {
        // A palette flag gives the colour-indexed format of its depth (the
        // chip reads as many texels as the depth holds).
        *d = {p4 ? kC4 : p8 ? kC8 : kRGB5A3, p4 || p8 ? kTlutRGB5A3 : zwDlFORMATUNDECIDED, p4 ? 4 : p8 ? 8 : 16, 1,
              0x1};
      }
      return true;
    case 4:
      *d = p4 ? Decision{kC4, kTlutRGB5A3, 4, 1, 0x1} : Decision{kI4, zwDlFORMATUNDECIDED, 4, 0, 0};
      return true;
    case 8:
      *d = p8 ? Decision{kC8, kTlutRGB5A3, 8, 1, 0x1} : Decision{kI8, zwDlFORMATUNDECIDED, 8, 0, 0};
      return true;
    // Palette flags are not looked at here. A palettised request at this depth is turned down
    // later, in _zwDlTextureRasterCreate.
    case 16:
      *d = {kRGB5A3, zwDlFORMATUNDECIDED, 16, 1, 0x1};
      return true;
    case 32:
      *d = {kRGBA8, zwDlFORMATUNDECIDED, 32, 1, 0x5};
      return true;
    default:
      Fail(E_ZW_DL_BADDEPTH);
      return false;
  }
}

bool DecideTextureFormat(std::uint8_t type, std::uint8_t format, std::int32_t depth, Decision* d) {
  const bool p4 = (format & zwDlFORMATPAL4) != 0;
  const bool p8 = (format & zwDlFORMATPAL8) != 0;
  // The chip copies colours into a camera texture, not palette indices.
  if (type == zwDlRASTERTYPECAMERATEXTURE && (p4 || p8)) {
    FailText("zwRASTERTYPECAMERATEXTURE can not be palletized");
    return false;
  }
  const std::uint32_t none = zwDlFORMATUNDECIDED;
  // The palette flag moves the colour format from the texels to the palette. Format 0x2 with the
  // 8-bit flag gives C8 texels at depth 8 and an RGB565 palette; without a flag it gives RGB565
  // texels at depth 16. The requested depth plays no part.
  auto palettedOr = [&](std::uint32_t tlut, std::uint32_t plain, std::uint32_t alpha) {
    *d = p4 ? Decision{kC4, tlut, 4, alpha, 0} : p8 ? Decision{kC8, tlut, 8, alpha, 0} : Decision{plain, none, 16, alpha, 0};
    return true;
  };
  switch (format & 0x0F) {
    case 0x0:
      return DecideByDepth(type, depth, p4, p8, d);
    case 0x1:
    case 0x3:
      return palettedOr(kTlutRGB5A3, kRGB5A3, 1);
    case 0x2:
      return palettedOr(kTlutRGB565, kRGB565, 0);
    // Stored just as formats 0x1 and 0x3 are, but marked as having no alpha.
    case 0xA:
      return palettedOr(kTlutRGB5A3, kRGB5A3, 0);
    case 0x5:
    case 0x6:
      // Palette entries are 16 bits wide, so 32-bit colour cannot be palettised.
      if (p4 || p8) {
        FailText((format & 0x0F) == 0x5 ? "zwRASTERFORMAT8888 invalid format" : "zwRASTERFORMAT888 invalid format");
        return false;
      }
      *d = {kRGBA8, none, 32, (format & 0x0F) == 0x5 ? 1u : 0u, 0};
      return true;
    case 0x4:
    case 0xE: {
      // The two intensity formats share their storage and differ only in the alpha mark.
      const std::uint32_t alpha = (format & 0x0F) == 0xE ? 1 : 0;
      if (depth == 4) *d = {kI4, none, 4, alpha, 0};
      else if (depth == 8) *d = {kI8, none, 8, alpha, 0};
      else {
        Fail(E_ZW_DL_BADDEPTH);
        return false;
      }
      return true;
    }
    case 0xF:
      if (depth == 4) *d = {kC4, kTlutIA8, 4, 1, 0};
      else if (depth == 8) *d = p8 ? Decision{kC8, kTlutIA8, 8, 1, 0} : Decision{kIA4, none, 8, 1, 0};
      else if (depth == 16) *d = {kIA8, none, 16, 1, 0};
      else {
        Fail(E_ZW_DL_BADDEPTH);
        return false;
      }
      return true;
    case 0x7:
      FailText("zwRASTERFORMAT16 invalid format");
      return false;
    case 0x8:
      FailText("zwRASTERFORMAT24 invalid format");
      return false;
    case 0x9:
      FailText("zwRASTERFORMAT32 invalid format");
      return false;
    default:
      Fail(E_ZW_DL_BADFORMAT);
      return false;
  }
}

// Clamped to 1, so a 64 x 4 raster has 8 x 1 at level 3. The parent's width must be the full one,
// which it is not while the parent itself is locked.
std::int32_t LevelWidth(const ZwRaster* parent, std::int32_t level) {
  const std::int32_t w = parent->width >> level;
  return w < 1 ? 1 : w;
}

std::int32_t LevelHeight(const ZwRaster* parent, std::int32_t level) {
  const std::int32_t h = parent->height >> level;
  return h < 1 ? 1 : h;
}

bool Locked(const ZwRaster* r) { return (r->privateFlags & (zwDlLOCKEDREAD | zwDlLOCKEDWRITE)) != 0; }

// Bytes of one texel row inside a tile, texels a tile is wide and tall.
struct TileShape {
  std::int32_t texelsWide, texelsHigh, rowBytes;
};

// For depths 4, 8 and 16, rows times row bytes come to a 32-byte tile, for example 8 rows of 4
// bytes at depth 4. At depth 32 a tile is 64 bytes and rowBytes goes unused.
bool ShapeOf(std::int32_t depth, TileShape* s) {
  switch (depth) {
    case 4: *s = {8, 8, 4}; return true;
    case 8: *s = {8, 4, 8}; return true;
    case 16: *s = {4, 4, 8}; return true;
    case 32: *s = {4, 4, 8}; return true;  // two 32-byte halves of 4 x 4 texels
    default: return false;
  }
}

// Moves one level between the layouts; `toTiles` picks the direction.
void Retile(std::uint8_t* tiled, std::uint8_t* linear, std::int32_t width, std::int32_t height,
            std::int32_t stride, std::int32_t depth, bool toTiles) {
  TileShape s;
  if (!ShapeOf(depth, &s)) {
    Fail(E_ZW_DL_BADDEPTH);
    return;
  }
  const std::int32_t tilesPerRow = RoundUp(width, s.texelsWide) / s.texelsWide;
  const std::int32_t tileBytes = depth == 32 ? 64 : 32;
  // Whole tiles are copied across, so the linear rows must be padded to this width, as
  // _zwDlRasterGetStride pads them. Rows below the height are not touched.
  const std::int32_t paddedWidth = tilesPerRow * s.texelsWide;
  for (std::int32_t y = 0; y < height; ++y) {
    std::uint8_t* row = linear + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride);
    const std::int32_t tileRow = y / s.texelsHigh;
    const std::int32_t inner = y % s.texelsHigh;
    for (std::int32_t x = 0; x < paddedWidth; x += s.texelsWide) {
      // Tiles lie row by row. At depth 16 and width 16 there are 4 tiles to a row, so x = 4, y = 6
      // is in tile 1 * 4 + 1 = 5, at byte 160, and its inner row 2 begins at byte 176.
      std::uint8_t* tile = tiled + static_cast<std::size_t>(tileRow * tilesPerRow + x / s.texelsWide) * tileBytes;
      if (depth != 32) {
        std::uint8_t* t = tile + inner * s.rowBytes;
        // Multiplied before dividing, so that 4-bit texels come out right: x = 8 is byte 4.
        std::uint8_t* l = row + x * depth / 8;
        if (toTiles) std::memcpy(t, l, static_cast<std::size_t>(s.rowBytes));
        else std::memcpy(l, t, static_cast<std::size_t>(s.rowBytes));
        continue;
      }
      // 32 bits: the alpha-red halves of the 16 texels, then the green-blue halves.
      for (std::int32_t i = 0; i < 4; ++i) {
        std::uint8_t* texel = row + (x + i) * 4;
        // Texel 2 of inner row 1 has its alpha and red at byte (4 + 2) * 2 = 12 and its green and
        // blue at byte 44.
        std::uint8_t* ar = tile + (inner * 4 + i) * 2;
        std::uint8_t* gb = ar + 32;
        if (toTiles) {
          std::memcpy(ar, texel, 2);
          std::memcpy(gb, texel + 2, 2);
        } else {
          std::memcpy(texel, ar, 2);
          std::memcpy(texel + 2, gb, 2);
        }
      }
    }
  }
}

ZwMemoryFunctions& Memory() { return ZwEngineInstance->memoryFunctions; }

// Clears both places SetLockFlags wrote. For a raster that is its own parent the second line
// repeats the first.
void ClearLockFlags(ZwRaster* r, std::uint8_t bits) {
  r->privateFlags = static_cast<std::uint8_t>(r->privateFlags & ~bits);
  r->parent->privateFlags = static_cast<std::uint8_t>(r->parent->privateFlags & ~bits);
}

// Marked on the parent as well, because the lock state belongs to the shared extension and unlock
// reads the parent's flags.
void SetLockFlags(ZwRaster* r, std::uint8_t bits) {
  r->privateFlags |= bits;
  r->parent->privateFlags |= bits;
}

}  // namespace

// Index of the highest set bit: 1 gives 0, 256 and 300 both give 8, and 0 gives -1.
std::int32_t _zwDlFindMSB(std::uint32_t value) {
  std::int32_t index = -1;
  while (value != 0) {
    value >>= 1;
    ++index;
  }
  return index;
}

// Always goes to the parent's extension, so a sub-raster sees its parent's texels, formats and
// lock.
ZwDlRasterExt* _zwDlRasterGetExtension(const ZwRaster* raster) {
  return reinterpret_cast<ZwDlRasterExt*>(reinterpret_cast<std::uint8_t*>(raster->parent) +
                                          _ZwGameCubeRasterExtOffset);
}

std::int32_t _zwDlRasterPluginAttach() {
  // No callbacks are registered, so the extension holds nothing usable until _zwDlRasterCreate
  // fills it.
  _ZwGameCubeRasterExtOffset =
      ZwRasterRegisterPlugin(static_cast<std::int32_t>(sizeof(ZwDlRasterExt)), zwDlRASTERPLUGINID, nullptr, nullptr, nullptr);
  return _ZwGameCubeRasterExtOffset >= 0 ? 1 : 0;
}

// Splits the flags: bits 0 to 2 are the type, 3 to 7 the creation flags, 8 to 15 the format. So
// 0x0504 is type 4 with format 5. On failure the type and creation flags are already stored, but
// the format is not.
std::int32_t DlGetRasterFormat(ZwRaster* raster, std::int32_t flags) {
  const auto type = static_cast<std::uint8_t>(flags & 0x7);
  const auto format = static_cast<std::uint8_t>((flags >> 8) & 0xFF);
  raster->cType = type;
  raster->cFlags = static_cast<std::uint8_t>(flags & 0xF8);
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  Decision d{};
  if (TextureLike(type)) {
    if (!DecideTextureFormat(type, format, raster->depth, &d)) return 0;
  } else if (type == zwDlRASTERTYPEZBUFFER || type == zwDlRASTERTYPECAMERA) {
    // These rasters must match the frame buffer, which holds 16 bits a pixel when anti-aliased and
    // 32 otherwise. Format 0 takes whichever applies, and 0x07 is accepted only with
    // anti-aliasing.
    if (format == 0) {
      d = AntiAliased() ? Decision{kRGB565, zwDlFORMATUNDECIDED, 16, 0, 0x2}
                        : Decision{kRGBA8, zwDlFORMATUNDECIDED, 32, 0, 0x6};
    } else if (format == 0x07 && AntiAliased()) {
      d = {kRGB565, zwDlFORMATUNDECIDED, 16, 0, 0};
    } else {
      Fail(E_ZW_DL_BADFORMAT);
      return 0;
    }
  } else {
    Fail(E_ZW_DL_BADFORMAT);
    return 0;
  }
  // The requested depth gives way to the stored one, on which all the size, stride and tiling code
  // relies.
  raster->depth = d.depth;
  ext->gxFormat = d.gx;
  ext->tlutFormat = d.tlut;
  ext->hasAlpha = d.alpha;
  raster->cFormat = static_cast<std::uint8_t>(format | d.addFormat);
  return 1;
}

// Size of one level in whole tiles: 10 x 10 at depth 16 is padded to 12 x 12, which makes 288
// bytes or 9 tiles.
std::uint32_t DlRasterGetMipLevelSize(const ZwRaster* raster, std::int32_t level) {
  const ZwRaster* parent = raster->parent;
  std::int32_t w = LevelWidth(parent, level);
  std::int32_t h = LevelHeight(parent, level);
  // A locked raster that is its own parent already has the level's size in width and height, and
  // shifting again would shrink it twice. During such a lock the answer therefore fits only the
  // locked level.
  if (Locked(raster)) {
    w = parent->width;
    h = parent->height;
  }
  // In 64 bits: a raster that never allocates may be larger than the chip's textures.
  const std::int64_t w8 = RoundUp(w, 8), w4 = RoundUp(w, 4), h8 = RoundUp(h, 8), h4 = RoundUp(h, 4);
  std::int64_t bytes;
  switch (parent->depth) {
    case 4: bytes = w8 * h8 / 2; break;
    case 8: bytes = w8 * h4; break;
    case 16: bytes = w4 * h4 * 2; break;
    case 32: bytes = w4 * h4 * 4; break;
    default:
      Fail(E_ZW_DL_BADDEPTH);
      return 0;
  }
  return static_cast<std::uint32_t>((bytes + 31) / 32 * 32);
}

// A count once stored wins over the calculation, which keeps it steady while a lock has replaced
// the raster's size. The value 255 means that none is stored yet.
std::int32_t DlRasterFindNumMipLevels(const ZwRaster* raster) {
  const ZwRaster* parent = raster->parent;
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  if (ext->mipLevelsMinusOne != 255) return ext->mipLevelsMinusOne + 1;
  if ((parent->cFormat & zwDlFORMATMIPMAP) == 0) return 1;
  // The chain runs until the longer side is 1: 256 x 64 has 8 + 1 = 9 levels.
  const std::int32_t larger = parent->width > parent->height ? parent->width : parent->height;
  return _zwDlFindMSB(static_cast<std::uint32_t>(larger)) + 1;
}

// Levels lie back to back, largest first. For 64 x 64 at depth 16, level 2 starts at 8192 + 2048 =
// 10240. Call it before the lock flags are set, or each level would be counted with the same size.
std::uint32_t DlRasterGetMipLevelOffset(const ZwRaster* raster, std::int32_t level) {
  std::uint32_t offset = 0;
  for (std::int32_t l = 0; l < level; ++l) offset += DlRasterGetMipLevelSize(raster, l);
  return offset;
}

std::uint32_t _zwDlRasterGetSize(const ZwRaster* raster) {
  // The offset of the level after the last one is the size of the whole chain.
  return DlRasterGetMipLevelOffset(raster, DlRasterFindNumMipLevels(raster));
}

// Bytes of a linear row padded to whole tiles: width 10 gives 8 bytes at depth 4 and 24 at depth
// 16.
std::int32_t _zwDlRasterGetStride(const ZwRaster* raster, std::int32_t level) {
  const std::int32_t w = LevelWidth(raster->parent, level);
  switch (raster->parent->depth) {
    case 4: return (w + 7) / 8 * 4;
    case 8: return RoundUp(w, 8);
    case 16: return 2 * RoundUp(w, 4);
    case 32: return 4 * RoundUp(w, 4);
    default:
      Fail(E_ZW_DL_BADDEPTH);
      return 0;
  }
}

void DlRasterTile(std::uint8_t* tiled, const std::uint8_t* linear, std::int32_t width, std::int32_t height,
                  std::int32_t stride, std::int32_t depth) {
  // Dropping const is allowed here because this direction only reads the linear side.
  Retile(tiled, const_cast<std::uint8_t*>(linear), width, height, stride, depth, true);
}

// Depth and stride come in the opposite order to DlRasterTile's. Both are plain integers, so the
// compiler will not notice a swap.
void DlRasterUntile(std::uint8_t* linear, const std::uint8_t* tiled, std::int32_t width, std::int32_t height,
                    std::int32_t depth, std::int32_t stride) {
  Retile(const_cast<std::uint8_t*>(tiled), linear, width, height, stride, depth, false);
}

std::int32_t _zwDlTextureRasterCreate(ZwRaster* raster, std::int32_t levels) {
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  // Stored before anything else, as the size calculation below sums this many levels.
  ext->mipLevelsMinusOne = static_cast<std::uint8_t>(levels - 1);
  // The chip's textures are at most 1024 texels a side, which keeps every size in 32 bits; a palette
  // has 16 or 256 entries, so a palette flag fits only depths 4 and 8.
  if (raster->width < 1 || raster->height < 1 || raster->width > kLargestTextureSide ||
      raster->height > kLargestTextureSide) {
    FailText("texture larger than the chip's 1024 texels a side");
    return 0;
  }
  if (Palettised(raster) && raster->depth != 4 && raster->depth != 8) {
    Fail(E_ZW_DL_BADDEPTH);
    return 0;
  }
  const std::size_t size = _zwDlRasterGetSize(raster);
  // Two bytes an entry: depth 4 gives 32 bytes for 16 entries, depth 8 gives 512 for 256.
  const std::size_t paletteBytes = Palettised(raster) ? 2u << raster->depth : 0u;
  // The extra 31 bytes leave room to move the start up to a 32-byte boundary.
  auto* block = static_cast<std::uint8_t*>(Memory().zwmalloc(size + paletteBytes + 31, kTexelHint));
  if (block == nullptr) {
    Fail(E_ZW_DL_NOMEM);
    return 0;
  }
  // The address as allocated is kept for the free, since texels may lie up to 31 bytes further on.
  ext->allocation = block;
  // A block at 20 past a boundary moves up by 12; the outer remainder keeps an aligned block in
  // place. The level sizes are multiples of 32, so the palette behind them is aligned too.
  ext->texels = block + ((32 - reinterpret_cast<std::uintptr_t>(block) % 32) % 32);
  ext->palette = paletteBytes != 0 ? ext->texels + size : nullptr;
  if (ext->palette != nullptr) {
    GXInitTlutObj(&ext->tlut, ext->palette, static_cast<GXTlutFmt>(ext->tlutFormat),
                  static_cast<std::uint16_t>(paletteBytes / 2));
  } else if (raster->cType == zwDlRASTERTYPECAMERATEXTURE) {
    // The chip will write these texels itself. Old cache lines over the new block could be written
    // back later and spoil the picture.
    DCInvalidateRange(ext->texels, static_cast<std::uint32_t>(size));
  }
  return 1;
}

std::int32_t _zwDlRasterCreate(void*, void* r, std::int32_t flags) {
  ZwRaster* raster = AsRaster(r);
  raster->stride = 0;
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  std::memset(ext, 0, sizeof *ext);
  ext->gxFormat = zwDlFORMATUNDECIDED;
  ext->tlutFormat = zwDlFORMATUNDECIDED;
  // Starts from the last token seen and not the current one, so a raster that was never bound
  // gives no newer frame to wait for.
  ext->lastToken = _ZwDlTokenLastSeen;
  // In both fields 255 stands for none: no level count decided, and no level locked.
  ext->mipLevelsMinusOne = 255;
  ext->lockedLevel = 255;
  if (!DlGetRasterFormat(raster, flags)) return 0;
  // A raster without size succeeds without texels. The flag tells destroy that there is nothing to
  // free, and lock refuses it because its texels are null.
  if (raster->width == 0 || raster->height == 0) {
    raster->cFlags = zwRASTERDONTALLOCATE;
    return 1;
  }
  if (!TextureLike(raster->cType)) {
    // Camera and Z-buffer rasters draw into the device's own frame buffer.
    raster->cFlags = zwRASTERDONTALLOCATE;
    return 1;
  }
  // The format is decided by now, which _zwDlRasterUseImageTexels needs when it later gives such a
  // raster texels from a data image.
  if ((raster->cFlags & zwRASTERDONTALLOCATE) != 0) return 1;
  // A size that does not fit the chip's 16-bit texture sizes cannot be a surface.
  if (raster->width < 0 || raster->height < 0 || raster->width > 0xFFFF || raster->height > 0xFFFF ||
      !_zwDlTextureRasterCreate(raster, DlRasterFindNumMipLevels(raster))) {
    FailText("Failed to create surface for texture");
    return 0;
  }
  return 1;
}

// Frees only what the raster itself owns. Sub-rasters and frame buffer rasters succeed without
// freeing anything.
std::int32_t _zwDlRasterDestroy(void*, void* r, std::int32_t) {
  ZwRaster* raster = AsRaster(r);
  if (!TextureLike(raster->cType)) {
    if (raster->cType == zwDlRASTERTYPEZBUFFER || raster->cType == zwDlRASTERTYPECAMERA) return 1;
    Fail(E_ZW_DL_BADFORMAT);
    return 0;
  }
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  // Texels in a data image are not freed, but the chip and the default
  // texture must be done with them as with any others.
  const bool inImage = (raster->cFlags & zwRASTERDONTALLOCATE) != 0 && ext->texels != nullptr;
  if (raster->parent != raster || ((raster->cFlags & zwRASTERDONTALLOCATE) != 0 && !inImage)) return 1;
  // Commands still queued for the chip may sample these texels: wait until it
  // has passed the frame that last bound them, and let the default texture
  // forget them.
  _zwDlTokenWait(ext->lastToken);
  if (_ZwDlTexture != nullptr && _ZwDlTexture->raster == raster) _zwDlTextureSetRaster(_ZwDlTexture, nullptr, 0);
  // Still set if the raster is destroyed during a lock that is not raw.
  if (ext->lockBuffer != nullptr) Memory().zwfree(ext->lockBuffer);
  if (ext->allocation != nullptr) Memory().zwfree(ext->allocation);
  // The palette needs no free of its own, being part of the texel block. With the pointers null, a
  // repeated call frees nothing.
  ext->allocation = ext->texels = ext->palette = ext->lockBuffer = ext->lockedTexels = nullptr;
  return 1;
}

// Writes the form that _zwDlRasterUseImageTexels reads back: positions in the data in place of
// pointers, and run-time fields left at zero from the memset.
void _zwDlRasterExtStore(const ZwRaster* raster, ZwDlRasterExtImage* out, std::uint32_t texels, std::uint32_t palette) {
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  std::memset(out, 0, sizeof *out);
  out->gxFormat = ext->gxFormat;
  out->tlutFormat = ext->tlutFormat;
  out->hasAlpha = ext->hasAlpha;
  out->texels = texels;
  out->palette = ext->palette != nullptr ? palette : 0;
  out->lastToken = 0;
  // The real count is written even where the raster has none stored, because 255 would be refused
  // on reading.
  out->mipLevelsMinusOne = static_cast<std::uint8_t>(DlRasterFindNumMipLevels(raster) - 1);
  out->lockedLevel = 255;
}

// Answers null on success or the reason as text, and a refusal leaves the raster without texels.
// The texels are used where they lie, so the memory at base must outlive the raster.
const char* _zwDlRasterUseImageTexels(ZwRaster* raster, const ZwDlRasterExtImage& stored, std::uint8_t* base,
                                      std::uint32_t bytes) {
  if (!TextureLike(raster->cType) || raster->parent != raster || (raster->cFlags & zwRASTERDONTALLOCATE) == 0)
    return "the raster is not a texture raster without memory";
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  if (ext->texels != nullptr) return "the raster already has texels";
  if (stored.gxFormat != ext->gxFormat || stored.tlutFormat != ext->tlutFormat || stored.hasAlpha != ext->hasAlpha)
    return "the stored formats are not the raster's";
  if (std::all_of(std::begin(stored.tlut), std::end(stored.tlut), [](std::uint8_t b) { return b == 0; }) == false ||
      stored.allocation != 0 || stored.lockedTexels != 0 || stored.lockBuffer != 0 || stored.textureRegion != 0 ||
      stored.lockedLevel != 255)
    return "the stored palette descriptor, allocation or lock fields are set";
  const std::int32_t larger = raster->width > raster->height ? raster->width : raster->height;
  const std::int32_t maxLevels =
      (raster->cFormat & zwDlFORMATMIPMAP) != 0 ? _zwDlFindMSB(static_cast<std::uint32_t>(larger)) + 1 : 1;
  // A 64 x 32 raster with mipmaps may have at most 7 levels, so a stored value above 6 is refused.
  if (stored.mipLevelsMinusOne >= maxLevels) return "the stored level count does not fit the raster's size";
  if (raster->width <= 0 || raster->height <= 0 || raster->width > 0xFFFF || raster->height > 0xFFFF)
    return "the raster's size is not a texture's";
  // Set ahead of the size calculation, which reads it; the failure path below puts 255 back.
  ext->mipLevelsMinusOne = stored.mipLevelsMinusOne;
  const std::uint64_t size = _zwDlRasterGetSize(raster);
  const std::uint32_t texels = stored.texels;
  const bool palettised = ext->tlutFormat != zwDlFORMATUNDECIDED;
  const std::uint64_t paletteBytes = palettised ? 2ull << raster->depth : 0;
  const char* wrong = nullptr;
  // The order matters: once texels is known not to exceed bytes, the unsigned subtraction cannot
  // wrap. Only the offset is tested for alignment, so base has to be a multiple of 32 as well.
  if (size == 0 || texels % 32 != 0 || texels > bytes || size + paletteBytes > bytes - texels)
    wrong = "the texels lie outside their data";
  else if (stored.palette != (palettised ? texels + size : 0))
    wrong = "the palette does not follow the last level";
  if (wrong != nullptr) {
    ext->mipLevelsMinusOne = 255;
    return wrong;
  }
  // The allocation field stays null, so destroy waits for the chip but does not free this memory.
  ext->texels = base + texels;
  if (palettised) {
    ext->palette = ext->texels + size;
    GXInitTlutObj(&ext->tlut, ext->palette, static_cast<GXTlutFmt>(ext->tlutFormat),
                  static_cast<std::uint16_t>(paletteBytes / 2));
    DCFlushRange(ext->palette, static_cast<std::uint32_t>(paletteBytes));
  }
  // The CPU put the data in memory, so it must leave the cache before the chip can sample it.
  DCFlushRange(ext->texels, static_cast<std::uint32_t>(size));
  return nullptr;
}

// Copies only the layout. Texels and formats need no copy, as the extension is reached through the
// parent.
std::int32_t _zwDlRasterSubRaster(void* s, void* p, std::int32_t) {
  ZwRaster* sub = AsRaster(s);
  const ZwRaster* parent = AsRaster(p);
  sub->stride = parent->stride;
  sub->depth = parent->depth;
  sub->cType = parent->cType;
  sub->cFormat = parent->cFormat;
  sub->cpPixels = nullptr;
  return 1;
}

// Hands out a linear copy of one level, or with the raw flag the tiled texels themselves. The
// extension has room for one lock at a time, shared by the parent and its sub-rasters.
std::int32_t _zwDlRasterLock(void* out, void* r, std::int32_t flags) {
  ZwRaster* raster = AsRaster(r);
  ZwRaster* parent = raster->parent;
  if (!TextureLike(raster->cType)) {
    Fail(E_ZW_DL_NOTLOCKABLE);
    return 0;
  }
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(raster);
  // Bits 8 to 15 of the flags: 0x0200 asks for level 2.
  const std::int32_t level = (flags >> 8) & 0xFF;
  const bool raw = (flags & zwDlLOCKRAW) != 0;
  // Without texels, at a level it does not have, or while a lock is held
  // (whose buffer would be lost) the raster cannot be locked.
  if (ext->texels == nullptr || level >= DlRasterFindNumMipLevels(raster) || ext->lockedLevel != 255 ||
      (raw && parent != raster)) {
    Fail(E_ZW_DL_NOTLOCKABLE);
    return 0;
  }
  // All sizes are taken here, before the raster's width and height are replaced and its lock flags
  // set, because the helpers read both.
  const std::int32_t levelWidth = LevelWidth(parent, level);
  const std::int32_t levelHeight = LevelHeight(parent, level);
  std::uint8_t* lockedTexels = ext->texels + DlRasterGetMipLevelOffset(raster, level);
  const std::uint32_t levelBytes = DlRasterGetMipLevelSize(raster, level);
  const std::int32_t stride = _zwDlRasterGetStride(raster, level);
  if (!raw) {
    ext->lockBuffer = static_cast<std::uint8_t*>(
        Memory().zwmalloc(static_cast<std::size_t>(stride) * static_cast<std::size_t>(levelHeight), kLockBufferHint));
    // Nothing else has been changed yet, so a failed allocation leaves the raster unlocked.
    if (ext->lockBuffer == nullptr) return 0;
    // A write-only lock leaves the padding columns past the width to the
    // caller; cleared, they tile the same every time.
    if ((flags & zwDlLOCKREAD) == 0) {
      std::memset(ext->lockBuffer, 0, static_cast<std::size_t>(stride) * static_cast<std::size_t>(levelHeight));
    }
  }
  std::uint8_t* pixels;
  if (parent == raster) {
    // The full size is put aside for unlock, and the raster shows the level's size until then.
    raster->originalWidth = raster->width;
    raster->originalHeight = raster->height;
    raster->width = levelWidth;
    raster->height = levelHeight;
    pixels = raw ? lockedTexels : ext->lockBuffer;
  } else {
    // Points at the sub-raster's corner inside the parent's buffer. Offsets x 8 and y 2 with
    // stride 64 at depth 16 give 128 + 16 = 144 bytes.
    pixels = ext->lockBuffer + static_cast<std::ptrdiff_t>(raster->nOffsetY) * stride +
             static_cast<std::ptrdiff_t>(raster->nOffsetX) * parent->depth / 8;
  }
  ext->lockedTexels = lockedTexels;
  ext->lockedLevel = static_cast<std::uint8_t>(level);
  raster->stride = stride;
  if ((flags & zwDlLOCKREAD) != 0) {
    if (parent->cType == zwDlRASTERTYPECAMERATEXTURE) {
      // The chip may have drawn here since the CPU last read it. The flush also drops the cached
      // lines, so the reads below fetch the current pixels.
      DCFlushRange(lockedTexels, levelBytes);
    }
    SetLockFlags(raster, zwDlLOCKEDREAD);
    if (!raw) DlRasterUntile(ext->lockBuffer, lockedTexels, levelWidth, levelHeight, parent->depth, stride);
  }
  if ((flags & zwDlLOCKWRITE) != 0) {
    SetLockFlags(raster, zwDlLOCKEDWRITE);
    // The chip may still read the texels for a frame it has not finished.
    _zwDlTokenWait(ext->lastToken);
  }
  // Unlock has no flags of its own to go by and learns from this mark that there is no buffer to
  // tile back or free.
  if (raw) SetLockFlags(raster, zwDlLOCKEDRAW);
  raster->cpPixels = pixels;
  *static_cast<std::uint8_t**>(out) = pixels;
  return 1;
}

std::int32_t _zwDlRasterUnlock(void*, void* r, std::int32_t) {
  ZwRaster* raster = AsRaster(r);
  ZwRaster* parent = raster->parent;
  // Types without texels get null and fail in the same test as a raster that is not locked.
  ZwDlRasterExt* ext = TextureLike(raster->cType) ? _zwDlRasterGetExtension(raster) : nullptr;
  if (ext == nullptr || ext->lockedLevel == 255) {
    Fail(E_ZW_DL_NOTUNLOCKABLE);
    return 0;
  }
  const std::int32_t level = ext->lockedLevel;
  // Both answers are taken before the flags are cleared at the end.
  const bool raw = (parent->privateFlags & zwDlLOCKEDRAW) != 0;
  const bool wrote = (parent->privateFlags & zwDlLOCKEDWRITE) != 0;
  // A read-only lock changes nothing worth keeping, and a raw one wrote the tiles directly.
  if (wrote && !raw) {
    // While locked, a raster that is its own parent has the level's size.
    const std::int32_t w = parent == raster ? raster->width : LevelWidth(parent, level);
    const std::int32_t h = parent == raster ? raster->height : LevelHeight(parent, level);
    DlRasterTile(ext->lockedTexels, ext->lockBuffer, w, h, raster->stride, parent->depth);
  }
  if (wrote) {
    // The size call relies on the lock flags and the level's size still being in place, so this
    // comes before the restore. The chip's texture cache may also hold the old texels and is
    // emptied.
    DCFlushRange(ext->lockedTexels, DlRasterGetMipLevelSize(raster, level));
    GXInvalidateTexAll();
  }
  if (parent == raster) {
    raster->width = raster->originalWidth;
    raster->height = raster->originalHeight;
  }
  if (!raw) {
    Memory().zwfree(ext->lockBuffer);
    ext->lockBuffer = nullptr;
  }
  raster->stride = 0;
  raster->cpPixels = nullptr;
  ext->lockedLevel = 255;
  ClearLockFlags(raster, zwDlLOCKEDREAD | zwDlLOCKEDWRITE | zwDlLOCKEDRAW);
  // Comes last, when the full size is back and lockedLevel is 255, since a further lock would be
  // refused until then. Only level 0 sets it off, so writing a smaller level does not rebuild the
  // chain.
  if (wrote && (raster->cFormat & zwDlFORMATAUTOMIPMAP) != 0 && level == 0) {
    ZwTextureRasterGenerateMipmaps(raster, nullptr);
  }
  return 1;
}

// Gives direct access to the palette the chip uses, with no copy. For a sub-raster or a palette
// already locked, out is left as it was and the answer is still 1.
std::int32_t _zwDlRasterLockPalette(void* out, void* r, std::int32_t flags) {
  ZwRaster* raster = AsRaster(r);
  if (raster->cType != zwDlRASTERTYPENORMAL && raster->cType != zwDlRASTERTYPETEXTURE) {
    Fail(E_ZW_DL_NOTLOCKABLE);
    return 0;
  }
  if (raster->parent == raster && raster->palette == nullptr) {
    if ((flags & zwDlLOCKREAD) != 0) raster->privateFlags |= zwDlPALETTELOCKEDREAD;
    if ((flags & zwDlLOCKWRITE) != 0) raster->privateFlags |= zwDlPALETTELOCKEDWRITE;
    raster->palette = _zwDlRasterGetExtension(raster)->palette;
    *static_cast<std::uint8_t**>(out) = raster->palette;
  }
  return 1;
}

std::int32_t _zwDlRasterUnlockPalette(void*, void* r, std::int32_t) {
  ZwRaster* raster = AsRaster(r);
  if (raster->cType != zwDlRASTERTYPENORMAL && raster->cType != zwDlRASTERTYPETEXTURE) {
    Fail(E_ZW_DL_NOTUNLOCKABLE);
    return 0;
  }
  if (raster->parent == raster) {
    // Only a write lock has changes to push out of the data cache: 256 entries make 512 bytes.
    if ((raster->privateFlags & zwDlPALETTELOCKEDWRITE) != 0 && raster->palette != nullptr) {
      // The descriptor holds the entry count the palette was made with.
      DCFlushRange(raster->palette, 2u * GXGetTlutObjNumEntries(&_zwDlRasterGetExtension(raster)->tlut));
    }
    raster->privateFlags = static_cast<std::uint8_t>(raster->privateFlags &
                                                     ~(zwDlPALETTELOCKEDREAD | zwDlPALETTELOCKEDWRITE));
    // A null palette is what marks it as unlocked and lets the next lock through.
    raster->palette = nullptr;
  }
  return 1;
}

std::int32_t _zwDlRasterGetNumMipLevels(void* out, void* r, std::int32_t) {
  *static_cast<std::int32_t*>(out) = DlRasterFindNumMipLevels(AsRaster(r));
  return 1;
}
