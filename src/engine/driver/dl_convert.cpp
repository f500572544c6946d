/*
 * Converts colours between the engine's 8-bit RGBA and the chip's 16- and 32-bit pixels, and
 * copies whole pictures between images and rasters. A format's low nibble picks one encoder or
 * decoder, and both copy routines pick theirs before they lock anything, so a refused format
 * leaves the raster untouched. They then walk the rows of memory locked by a scoped object, whose
 * destructor unlocks it on return. A separate pair of routines looks at an image's alpha and fills
 * in the type, size and format byte of a raster for it.
 */
#include "engine/driver/dl_convert.h"

#include "console/os.h"
#include "engine/core/error.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"

namespace {

std::uint8_t B(std::uint32_t v) { return static_cast<std::uint8_t>(v); }

// The pixel-format nibble of a format byte or of format flags (byte << 8).
std::int32_t PixelFormat(std::int32_t format) { return (format > 0xFF ? format >> 8 : format) & 0xF; }

}  // namespace

// An opaque colour sets bit 15 and keeps five bits a channel; any other leaves bit 15 clear, with
// three bits of alpha and four a channel. Red 255 alone gives 0xFC00 at alpha 255 and 0x4F00 at
// alpha 128. The largest alpha on the second path, 254, shifts to 7 and so cannot reach bit 15.
std::uint32_t _zwDlConv8888To555or3444(const ZwRGBA& c) {
  if (c.alpha == 255) return 0x8000u | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
  return (c.alpha >> 5) << 12 | (c.red >> 4) << 8 | (c.green >> 4) << 4 | c.blue >> 4;
}

std::uint32_t _zwDlConv8888To565(const ZwRGBA& c) { return (c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3; }

std::uint32_t _zwDlConv8888To555(const ZwRGBA& c) {
  return 0x8000u | (c.red >> 3) << 10 | (c.green >> 3) << 5 | c.blue >> 3;
}

std::uint32_t _zwDlConv8888ToDl8888(const ZwRGBA& c) {
  return std::uint32_t{c.alpha} << 24 | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

std::uint32_t _zwDlConv8888ToDl888(const ZwRGBA& c) {
  return 0xFF000000u | std::uint32_t{c.red} << 16 | std::uint32_t{c.green} << 8 | c.blue;
}

// Channels are shifted back up with their low bits left at zero, so full red comes back as 248
// from five bits (0xFC00) and 240 from four (0x4F00). With bit 15 clear the three alpha bits are
// ignored and alpha is 0.
ZwRGBA _zwDlConv1555To8888(std::uint32_t p) {
  if ((p & 0x8000) != 0) return {B((p >> 7) & 0xF8), B((p >> 2) & 0xF8), B(p << 3), 255};
  return {B((p >> 4) & 0xF0), B(p & 0xF0), B(p << 4), 0};
}

// Shares the channel decoding of _zwDlConv1555To8888 and replaces only its zero alpha: 0x4F00
// holds the alpha bits 100, which become 128. Alpha returns in steps of 32, so 254, encoded as 7,
// comes back as 224.
ZwRGBA _zwDlConv4444To8888(std::uint32_t p) {
  ZwRGBA c = _zwDlConv1555To8888(p);
  if ((p & 0x8000) == 0) c.alpha = B((p >> 7) & 0xE0);
  return c;
}

ZwRGBA _zwDlConv565To8888(std::uint32_t p) { return {B((p >> 8) & 0xF8), B((p >> 3) & 0xFC), B(p << 3), 255}; }

ZwRGBA _zwDlConv555To8888(std::uint32_t p) { return {B((p >> 7) & 0xF8), B((p >> 2) & 0xF8), B(p << 3), 255}; }

ZwRGBA _zwDlConvDl8888To8888(std::uint32_t p) { return {B(p >> 16), B(p >> 8), B(p), B(p >> 24)}; }

ZwRGBA _zwDlConvDl888To8888(std::uint32_t p) { return {B(p >> 16), B(p >> 8), B(p), 255}; }

// Formats 1 and 3 share an encoder, since bit 15 of the pixel tells which layout it uses; their
// decoders differ in what they make of the alpha bits. Nibble 0 counts as 565, the same as 2.
ZwDlConvertFn _zwDlSelectConvertFn(std::int32_t format) {
  switch (PixelFormat(format)) {
    case 0x1:
    case 0x3: return &_zwDlConv8888To555or3444;
    case 0x0:
    case 0x2: return &_zwDlConv8888To565;
    case 0xA: return &_zwDlConv8888To555;
    case 0x5: return &_zwDlConv8888ToDl8888;
    case 0x6: return &_zwDlConv8888ToDl888;
    case 0x4:
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "zwRASTERFORMATLUM8 not yet supported"));
      return nullptr;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return nullptr;
  }
}

ZwDlUnconvertFn _zwDlSelectUnconvertFn(std::int32_t format) {
  switch (PixelFormat(format)) {
    case 0x1: return &_zwDlConv1555To8888;
    case 0x3: return &_zwDlConv4444To8888;
    case 0x0:
    case 0x2: return &_zwDlConv565To8888;
    case 0xA: return &_zwDlConv555To8888;
    case 0x5: return &_zwDlConvDl8888To8888;
    case 0x6: return &_zwDlConvDl888To8888;
    case 0x4:
      _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, "zwRASTERFORMATLUM8 not yet supported"));
      return nullptr;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return nullptr;
  }
}

// The result is 1 even for a refused format: the pixel is then left as it was, and only the
// recorded error tells.
std::int32_t _zwDlRGBToPixel(void* pixel, void* colour, std::int32_t format) {
  if (ZwDlConvertFn convert = _zwDlSelectConvertFn(format)) {
    *static_cast<std::uint32_t*>(pixel) = convert(*static_cast<const ZwRGBA*>(colour));
  }
  return 1;
}

std::int32_t _zwDlPixelToRGB(void* colour, void* pixel, std::int32_t format) {
  if (ZwDlUnconvertFn unconvert = _zwDlSelectUnconvertFn(format)) {
    *static_cast<ZwRGBA*>(colour) = unconvert(*static_cast<const std::uint32_t*>(pixel));
  }
  return 1;
}

namespace {

// Raster memory is big-endian, as the chip reads it; building the value byte by byte gives the
// same result whatever the host's byte order.
std::uint32_t Load16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }
std::uint32_t Load32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
void Store16(std::uint8_t* p, std::uint32_t v) {
  p[0] = B(v >> 8);
  p[1] = B(v);
}
void Store32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = B(v >> (24 - 8 * i));
}

bool Palettised(const ZwRaster* raster) { return (raster->cFormat & (zwDlFORMATPAL4 | zwDlFORMATPAL8)) != 0; }

void PutColour(std::uint8_t* p, const ZwRGBA& c) {
  p[0] = c.red;
  p[1] = c.green;
  p[2] = c.blue;
  p[3] = c.alpha;
}
ZwRGBA GetColour(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }

void Refuse(const char* text) { _zwErrorRecord(1, _zwerror(E_ZW_DL_MESSAGE, text)); }

// Reducing colours to a palette is not available on this device.
[[noreturn]] void Palettise() { OSPanic("dlconvrt", __LINE__, "code removed"); }

// Level 0 and the palette as a conversion needs them, locked here unless the
// caller already holds such a lock; Release unlocks what was locked here.
class Access {
 public:
  // A lock the caller already holds in the same mode is used through cpPixels and not released
  // here, so the pixels are then those of the level the caller locked.
  Access(ZwRaster* raster, std::int32_t mode) : raster_(raster) {
    const bool write = mode == zwDlLOCKWRITE;
    const std::uint8_t held = write ? zwDlLOCKEDWRITE : zwDlLOCKEDREAD;
    const std::uint8_t paletteHeld = write ? zwDlPALETTELOCKEDWRITE : zwDlPALETTELOCKEDREAD;
    if ((raster->privateFlags & held) == 0) {
      pixels_ = ZwRasterLock(raster, 0, mode);
      lockedPixels_ = pixels_ != nullptr;
    } else {
      pixels_ = raster->cpPixels;
    }
    if (Palettised(raster)) {
      // A palette already in place is used even without the matching lock flag; only one locked
      // here is unlocked at the end.
      if ((raster->privateFlags & paletteHeld) == 0 && raster->palette == nullptr) {
        palette_ = ZwRasterLockPalette(raster, mode);
        lockedPalette_ = palette_ != nullptr;
      } else {
        palette_ = raster->palette;
      }
    }
  }
  ~Access() {
    if (lockedPalette_) ZwRasterUnlockPalette(raster_);
    if (lockedPixels_) ZwRasterUnlock(raster_);
  }
  // A copy would unlock the same raster twice.
  Access(const Access&) = delete;
  Access& operator=(const Access&) = delete;
  bool Ok() const { return pixels_ != nullptr && (!Palettised(raster_) || palette_ != nullptr); }
  std::uint8_t* Pixels() const { return pixels_; }
  std::uint8_t* Palette() const { return palette_; }

 private:
  ZwRaster* raster_;
  std::uint8_t* pixels_ = nullptr;
  std::uint8_t* palette_ = nullptr;
  bool lockedPixels_ = false;
  bool lockedPalette_ = false;
};

}  // namespace

std::int32_t _zwDlImageGetFromRaster(void* i, void* r, std::int32_t) {
  auto* image = static_cast<ZwImage*>(i);
  auto* raster = static_cast<ZwRaster*>(r);
  const ZwDlUnconvertFn decode = _zwDlSelectUnconvertFn(raster->cFormat);
  if (decode == nullptr) return 1;  // the error is set; no pixel is written
  Access access(raster, zwDlLOCKREAD);
  if (!access.Ok()) return 0;
  const std::uint8_t* pixels = access.Pixels();
  const std::uint8_t* palette = access.Palette();
  // Only what both the image and the level hold.
  const std::int32_t w = image->width < raster->width ? image->width : raster->width;
  const std::int32_t h = image->height < raster->height ? image->height : raster->height;
  const std::int32_t rd = raster->depth;
  ZwRGBA table[256];
  // Palette entries are two bytes each and are decoded once up front, 16 or 256 of them, so the
  // pixel loops only look up. Without a palette they are all zero.
  if (rd == 4 || rd == 8) {
    for (std::int32_t e = 0; e < (1 << rd); ++e) table[e] = palette != nullptr ? decode(Load16(palette + 2 * e)) : ZwRGBA{};
  }
  switch (image->depth) {
    case 4:
    case 8:
      // Indices are copied along with the palette, so they must fit the image: 4-bit ones go into
      // either kind, 8-bit ones only into an 8-bit image.
      if (rd == 4 || (rd == 8 && image->depth == 8)) {
        for (std::int32_t e = 0; e < (1 << rd); ++e) image->palette[e] = table[e];
        for (std::int32_t y = 0; y < h; ++y) {
          const std::uint8_t* row = pixels + y * raster->stride;
          std::uint8_t* out = image->cpPixels + y * image->stride;
          // Images hold one index a byte, 4-bit rasters two, with the left pixel in the high
          // nibble: x = 2 reads the high half of row[1] and x = 3 its low half.
          for (std::int32_t x = 0; x < w; ++x) out[x] = rd == 4 ? B((x & 1) != 0 ? row[x / 2] & 0xF : row[x / 2] >> 4) : row[x];
        }
      } else if (rd == 8 || rd == 16 || rd == 32) {
        Refuse(image->depth == 4 ? "Conversion from 8/16/32bit rasters to 4bit images is not supported"
                                 : "Conversion from 16/32bit rasters to 8bit images is not supported");
      } else {
        _zwErrorRecord(1, E_ZW_DL_BADDEPTH);
      }
      break;
    case 32:
      if (rd != 4 && rd != 8 && rd != 16 && rd != 32) {
        _zwErrorRecord(1, E_ZW_DL_BADDEPTH);
        break;
      }
      for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* row = pixels + y * raster->stride;
        std::uint8_t* out = image->cpPixels + y * image->stride;
        for (std::int32_t x = 0; x < w; ++x) {
          ZwRGBA c;
          switch (rd) {
            case 4: c = table[(x & 1) != 0 ? row[x / 2] & 0xF : row[x / 2] >> 4]; break;
            case 8: c = table[row[x]]; break;
            case 16: c = decode(Load16(row + 2 * x)); break;
            default: c = decode(Load32(row + 4 * x)); break;
          }
          PutColour(out + 4 * x, c);
        }
      }
      break;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADIMAGEDEPTH);
      break;
  }
  return 1;
}

std::int32_t _zwDlRasterSetFromImage(void* r, void* i, std::int32_t) {
  auto* raster = static_cast<ZwRaster*>(r);
  auto* image = static_cast<ZwImage*>(i);
  const ZwDlConvertFn encode = _zwDlSelectConvertFn(raster->cFormat);
  if (encode == nullptr) return 1;  // the error is set; no pixel is written
  Access access(raster, zwDlLOCKWRITE);
  if (!access.Ok()) return 0;
  std::uint8_t* pixels = access.Pixels();
  std::uint8_t* palette = access.Palette();
  const std::int32_t w = image->width < raster->width ? image->width : raster->width;
  const std::int32_t h = image->height < raster->height ? image->height : raster->height;
  const std::int32_t id = image->depth;
  const auto& locked = *_zwDlRasterGetExtension(raster);
  // A lock held by the caller may be on another level; the palette serves the whole raster and is
  // written only when lockedLevel is 0 or 255.
  const bool level0 = locked.lockedLevel == 0 || locked.lockedLevel == 255;
  switch (raster->depth) {
    case 4:
    case 8: {
      if (!Palettised(raster)) {
        _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
        break;
      }
      // These images can hold more colours than the raster has indices for, and Palettise does not
      // return.
      if (id == 32 || (raster->depth == 4 && id == 8)) Palettise();
      if (id != 4 && id != 8) {
        _zwErrorRecord(1, E_ZW_DL_BADIMAGEDEPTH);
        break;
      }
      for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = image->cpPixels + y * image->stride;
        std::uint8_t* row = pixels + y * raster->stride;
        for (std::int32_t x = 0; x < w; ++x) {
          if (raster->depth == 8) {
            row[x] = in[x];
          } else if ((x & 1) == 0) {
            // Two pixels share a byte, so each write keeps the other nibble; with an odd width the
            // last low nibble stays as it was.
            row[x / 2] = B((row[x / 2] & 0x0F) | (in[x] & 0xF) << 4);
          } else {
            row[x / 2] = B((row[x / 2] & 0xF0) | (in[x] & 0xF));
          }
        }
      }
      if (level0 && palette != nullptr) {
        // Only entries the image's palette has are written: a 4-bit image in an 8-bit raster sets
        // 16 and leaves the rest.
        const std::int32_t entries = raster->depth == 4 ? 16 : 1 << id;
        for (std::int32_t e = 0; e < entries; ++e) Store16(palette + 2 * e, encode(image->palette[e]));
      }
      break;
    }
    case 16:
    case 32: {
      if (id != 4 && id != 8 && id != 32) {
        _zwErrorRecord(1, E_ZW_DL_BADIMAGEDEPTH);
        break;
      }
      std::uint32_t table[256];
      if (id != 32) {
        for (std::int32_t e = 0; e < (1 << id); ++e) table[e] = encode(image->palette[e]);
      }
      for (std::int32_t y = 0; y < h; ++y) {
        const std::uint8_t* in = image->cpPixels + y * image->stride;
        std::uint8_t* row = pixels + y * raster->stride;
        for (std::int32_t x = 0; x < w; ++x) {
          // The mask keeps an index within the entries filled above: in a 4-bit image the byte
          // 0x1F reads entry 15.
          const std::uint32_t v = id == 32 ? encode(GetColour(in + 4 * x)) : table[in[x] & ((1 << id) - 1)];
          if (raster->depth == 16) Store16(row + 2 * x, v);
          else Store32(row + 4 * x, v);
        }
      }
      break;
    }
    default:
      _zwErrorRecord(1, E_ZW_DL_BADDEPTH);
      break;
  }
  return 1;
}

// The first alpha from 16 to 254 settles the answer and ends the scan; the other two answers need
// the whole image. Palette entries that no pixel uses do not count. An 8-bit image with alphas 0
// and 255 gives 0x2100, one pixel of 128 makes it 0x2300, and an empty image gives 0x2200.
std::int32_t _zwDlImageFindFormat(const ZwImage* image) {
  bool below16 = false;
  for (std::int32_t y = 0; y < image->height; ++y) {
    const std::uint8_t* row = image->cpPixels + y * image->stride;
    for (std::int32_t x = 0; x < image->width; ++x) {
      std::uint8_t alpha = 255;
      if (image->depth == 32) alpha = row[4 * x + 3];
      else if (image->depth == 8) alpha = image->palette[row[x]].alpha;
      else if (image->depth == 4) alpha = image->palette[row[x] & 0xF].alpha;
      if (alpha >= 16 && alpha <= 254) return 0x300 | (image->depth == 4 ? 0x4000 : image->depth == 8 ? 0x2000 : 0);
      below16 = below16 || alpha < 16;
    }
  }
  const std::int32_t palette = image->depth == 4 ? 0x4000 : image->depth == 8 ? 0x2000 : 0;
  return (below16 ? 0x100 : 0x200) | palette;
}

std::int32_t _zwDlImageFindRasterFormat(void* r, void* i, std::int32_t flags) {
  auto* raster = static_cast<ZwRaster*>(r);
  const auto* image = static_cast<const ZwImage*>(i);
  raster->cType = static_cast<std::uint8_t>(flags & 7);
  raster->depth = 0;
  switch (raster->cType) {
    case zwDlRASTERTYPENORMAL:
    case zwDlRASTERTYPETEXTURE:
    case zwDlRASTERTYPECAMERATEXTURE: {
      std::int32_t w = image->width < 1024 ? image->width : 1024;
      std::int32_t h = image->height < 1024 ? image->height : 1024;
      // Zero has no top bit and stays 0; 640 x 480 becomes 512 x 256.
      if ((flags & 0x8000) != 0) {
        // Rounded down to powers of two for mipmaps.
        w = w > 0 ? 1 << _zwDlFindMSB(static_cast<std::uint32_t>(w)) : 0;
        h = h > 0 ? 1 << _zwDlFindMSB(static_cast<std::uint32_t>(h)) : 0;
      }
      raster->width = w;
      raster->height = h;
      // The format flags move down into one byte, joined by bits 0x1000 and 0x8000 of the caller's
      // flags: an opaque 8-bit image with 0x8000 gives 0x22 | 0x80 = 0xA2.
      raster->cFormat = static_cast<std::uint8_t>((_zwDlImageFindFormat(image) >> 8) | ((flags >> 8) & 0x90));
      return 1;
    }
    case zwDlRASTERTYPEZBUFFER:
    case zwDlRASTERTYPECAMERA:
      raster->width = image->width;
      raster->height = image->height;
      raster->cFormat = 0;
      return 1;
    default:
      _zwErrorRecord(1, E_ZW_DL_BADFORMAT);
      return 0;
  }
}
