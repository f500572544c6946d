// qmtool gx-texture: "decode IN OUT.png" reads a native texture structure
// chunk (platform 6) or a DDS file (DXT1) through the display device's own
// readers, lets the software graphics chip decode every texel of level 0 and
// writes them as an RGBA PNG; it prints the chip format, size, depth and
// levels. "encode FORMAT IN.png OUT" makes a native texture chunk of one chip
// format from a PNG through the device's rasters: RGB565, RGB5A3 and RGBA8
// through its image conversion, C4 and C8 from a PNG's palette, I4, I8, IA4
// and IA8 as intensity (and alpha) written through its locks, which tile the
// texels; CMPR has no encoder; with "raw" after OUT, OUT holds level 0's
// tiled texels alone (the save banner's images). "sample DIR" writes native textures of every
// chip format and DDS files, good and refused ones (the fuzz seeds in
// fuzz/corpus/gx_texture).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "qmtool/command.h"
#include "writers/display_setup.h"
#include "writers/gx_texture_writer.h"

namespace {

constexpr const char* kCmd = "gx-texture";
using Bytes = std::vector<std::uint8_t>;

// An unlisted value gives "?", so the result can go straight to printf.
const char* FormatName(std::uint32_t gxFormat) {
  switch (gxFormat) {
    case GX_TF_I4: return "I4";
    case GX_TF_I8: return "I8";
    case GX_TF_IA4: return "IA4";
    case GX_TF_IA8: return "IA8";
    case GX_TF_RGB565: return "RGB565";
    case GX_TF_RGB5A3: return "RGB5A3";
    case GX_TF_RGBA8: return "RGBA8";
    case GX_TF_C4: return "C4";
    case GX_TF_C8: return "C8";
    case GX_TF_CMPR: return "CMPR";
    default: return "?";
  }
}

// Uses libpng's simplified API, which needs the structure zeroed and its version set first. The
// row stride of 0 means packed rows, so rgba must hold width * height * 4 bytes, top row first.
bool WriteRgbaPng(const char* path, std::uint32_t width, std::uint32_t height, const Bytes& rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const bool ok = png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
  png_image_free(&image);
  return ok;
}

// The file's bytes go through a memory stream into one of the device's readers, the resulting
// texture is bound to stage 0, and the texels are decoded from what the chip then holds. The
// picture thus shows the outcome of the whole load path, not just of the reader.
int Decode(const char* in, const char* out) {
  Bytes data;
  if (!qmtool::ReadFile(kCmd, in, &data)) return 1;
  quillmoor::tools::DisplaySetup display;
  if (!display.Ok()) return qmtool::Fail(kCmd, "the display device did not start");
  // Points into data, which has to stay unchanged until the stream is closed.
  ZwMemory memory{data.data(), static_cast<std::uint32_t>(data.size())};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (stream == nullptr) return qmtool::Fail(kCmd, "%s: no memory stream", in);
  // The contents choose the reader, not the file name. The length test keeps memcmp inside a file
  // shorter than four bytes.
  const bool dds = data.size() >= 4 && std::memcmp(data.data(), "DDS ", 4) == 0;
  ZwTexture* texture = nullptr;
  if (dds) {
    texture = _zwDlDXTTextureReadStream("dds", stream);
  } else if (_zwDlNativeTextureRead(stream, &texture, 0) == 0) {
    // A failed native read is turned into a null texture, so the one test below covers both
    // readers.
    texture = nullptr;
  }
  // Closed before the result is looked at, so a refused file closes its stream too.
  ZwStreamClose(stream, nullptr);
  if (texture == nullptr || texture->raster == nullptr) {
    return qmtool::Fail(kCmd, "%s: the display device refused this %s", in, dds ? "DDS file" : "native texture");
  }
  ZwRaster* raster = texture->raster;
  const ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  const auto width = static_cast<std::uint32_t>(raster->width), height = static_cast<std::uint32_t>(raster->height);
  std::printf("%s: %s %ux%u, depth %d, %d level(s), %s\n", in, FormatName(rext->gxFormat), width, height,
              raster->depth, ZwRasterGetNumLevels(raster), rext->hasAlpha != 0 ? "alpha" : "no alpha");
  // Bound to stage 0, the chip holds the texture object and its palette.
  _zwDlTextureSet(texture, 0);
  GXTexObj obj{};
  // Texels are decoded from the chip's texture object and not from the raster, so there is nothing
  // to show unless the bind filled map 0.
  if (!console::host::GXPeekTexMap(GX_TEXMAP0, &obj)) {
    ZwTextureDestroy(texture);
    return qmtool::Fail(kCmd, "%s: the texture did not reach the chip", in);
  }
  // The product is widened to size_t before it is multiplied. A 1024 x 1024 texture takes 4194304
  // bytes.
  Bytes rgba(std::size_t{width} * height * 4);
  for (std::uint32_t y = 0; y < height; ++y)
    for (std::uint32_t x = 0; x < width; ++x) {
      const GXColor c = console::host::GXDecodeTexel(&obj, x, y);
      // Rows are packed with four bytes a texel: at width 12, texel (3, 2) starts at byte (2 * 12
      // + 3) * 4 = 108.
      std::uint8_t* p = &rgba[(std::size_t{y} * width + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = c.a;
    }
  // Unbound before it is destroyed, so that stage 0 is not left with a dead texture. The PNG is
  // written afterwards from rgba, which needs neither the texture nor the chip.
  _zwDlTextureSet(nullptr, 0);
  ZwTextureDestroy(texture);
  if (!WriteRgbaPng(out, width, height, rgba)) return qmtool::Fail(kCmd, "%s: cannot write the PNG", out);
  return 0;
}

// One row for each format Encode can make. The format byte and the depth select the raster
// together: I4 and I8 share 0x04 and differ only in depth, as IA4 and IA8 do with 0x0F. The two
// flags choose how the PNG is read and which function writes the texels; a row with neither flag
// goes through the 32-bit image conversion.
struct EncodeFormat {
  const char* name;
  std::uint8_t formatByte;  // the raster format byte
  // Bits a texel. For a palette format it also sets the palette's size, 1 << depth entries: 16 for
  // C4 and 256 for C8.
  std::int32_t depth;
  bool palette;
  bool intensity;  // I4, I8, IA4, IA8: written through a lock
};

const EncodeFormat kEncodeFormats[] = {
    {"I4", 0x04, 4, false, true},    {"I8", 0x04, 8, false, true},     {"IA4", 0x0F, 8, false, true},
    {"IA8", 0x0F, 16, false, true},  {"RGB565", 0x02, 16, false, false}, {"RGB5A3", 0x03, 16, false, false},
    {"RGBA8", 0x05, 32, false, false}, {"C4", 0x43, 4, true, false},     {"C8", 0x23, 8, true, false},
};

// The PNG as RGBA rows, or as palette indices with an RGBA palette.
struct Picture {
  // Each side is 1 to 1024 once ReadPng has succeeded.
  std::uint32_t width = 0, height = 0;
  Bytes pixels;   // RGBA, or one index a pixel
  Bytes palette;  // RGBA entries when indexed
  // The number of entries the PNG has, which may be fewer than the format holds; it stays 0 for an
  // RGBA read.
  std::uint32_t entries = 0;
};

// Reads in libpng's two steps: the first fills in the size and the file's own format, then
// image.format is changed to the wanted output and the second converts to it. The buffer size
// macros depend on image.format, so it has to be set before the buffers are sized. On failure *why
// holds the reason and *out may be partly filled.
bool ReadPng(const char* path, bool indexed, Picture* out, std::string* why) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  // libpng releases its own state when this step fails, and the message is an array inside image,
  // so it can still be read.
  if (png_image_begin_read_from_file(&image, path) == 0) {
    *why = image.message;
    return false;
  }
  // Tested before any pixel buffer is allocated, which limits the RGBA buffer to 4 MiB.
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    png_image_free(&image);
    *why = "the chip's textures are 1 to 1024 texels a side";
    return false;
  }
  out->width = image.width;
  out->height = image.height;
  if (indexed) {
    // Without this test libpng would build a colour map of its own for a true-colour PNG, and the
    // indices would not be ones chosen in the picture.
    if ((image.format & PNG_FORMAT_FLAG_COLORMAP) == 0) {
      png_image_free(&image);
      *why = "a palette format needs a PNG with a palette";
      return false;
    }
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    out->entries = image.colormap_entries;
    // Four bytes an entry in this format, so a 16-entry palette takes 64 bytes. The pixel buffer
    // next to it has one index byte a pixel, even for a PNG stored at 4 bits or fewer.
    out->palette.assign(PNG_IMAGE_COLORMAP_SIZE(image), 0);
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, out->pixels.data(), 0, out->palette.data()) == 0) {
      *why = image.message;
      png_image_free(&image);
      return false;
    }
  } else {
    image.format = PNG_FORMAT_RGBA;
    out->pixels.assign(PNG_IMAGE_SIZE(image), 0);
    if (png_image_finish_read(&image, nullptr, out->pixels.data(), 0, nullptr) == 0) {
      *why = image.message;
      png_image_free(&image);
      return false;
    }
  }
  png_image_free(&image);
  return true;
}

// Intensity of an RGBA pixel (Rec. 601 weights).
std::uint8_t Intensity(const std::uint8_t* p) {
  // The weights add up to 256, so the shift by 8 divides by their sum and 128 rounds. White gives
  // (256 * 255 + 128) >> 8 = 255 and pure red gives 77, so the result fits a byte.
  return static_cast<std::uint8_t>((77 * p[0] + 150 * p[1] + 29 * p[2] + 128) >> 8);
}

// Writes intensity (and alpha) texels into the linear lock of level 0; the
// unlock tiles them.
bool WriteIntensity(ZwRaster* raster, const EncodeFormat& f, const Picture& pic) {
  // The caller must hold the linear read and write lock on level 0, since the pixel pointer and
  // the stride used here belong to that lock.
  std::uint8_t* pixels = raster->cpPixels;
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    // Rows are stepped by the raster's stride, which need not equal the bytes the picture's width
    // takes.
    std::uint8_t* row = pixels + y * static_cast<std::uint32_t>(raster->stride);
    for (std::uint32_t x = 0; x < pic.width; ++x) {
      const std::uint8_t* p = &pic.pixels[(std::size_t{y} * pic.width + x) * 4];
      const std::uint8_t i = Intensity(p), a = p[3];
      // Two texels share a byte, the even one in the high half. Intensities 0xA5 and 0x3C at x = 0
      // and 1 make 0xA0 and then 0xA3. Each write keeps the other half, so with an odd width the
      // last low half stays as Encode cleared it.
      if (f.depth == 4) {
        const std::uint8_t n = static_cast<std::uint8_t>(i >> 4);
        row[x / 2] = (x & 1) != 0 ? static_cast<std::uint8_t>((row[x / 2] & 0xF0) | n)
                                  : static_cast<std::uint8_t>((row[x / 2] & 0x0F) | (n << 4));
      } else if (f.depth == 8 && f.formatByte == 0x04) {
        // I8 and IA4 are both 8 bits deep, so the format byte tells them apart. I8 has no room for
        // alpha and drops it.
        row[x] = i;
      } else if (f.depth == 8) {
        // Both values keep their top four bits: alpha 0xFF with intensity 0x80 makes 0xF8.
        row[x] = static_cast<std::uint8_t>((a & 0xF0) | (i >> 4));  // IA4: alpha high
      } else {
        row[2 * x] = a;  // IA8: alpha, then intensity
        row[2 * x + 1] = i;
      }
    }
  }
  // Nothing here can fail; the result matches WriteFromImage so that Encode can choose between the
  // two in one expression.
  return true;
}

// Converts the picture through the device's image conversion.
bool WriteFromImage(ZwRaster* raster, const EncodeFormat& f, const Picture& pic) {
  // Without a palette the image is 32-bit RGBA whatever the raster's depth, and the device's
  // conversion reduces it to the raster's format.
  const std::int32_t depth = f.palette ? f.depth : 32;
  ZwImage* image = ZwImageCreate(static_cast<std::int32_t>(pic.width), static_cast<std::int32_t>(pic.height), depth);
  // The image and its pixels are allocated separately, so a failure of the second still has an
  // image to destroy.
  if (image == nullptr || ZwImageAllocatePixels(image) == nullptr) {
    if (image != nullptr) ZwImageDestroy(image);
    return false;
  }
  for (std::uint32_t y = 0; y < pic.height; ++y) {
    std::uint8_t* row = image->cpPixels + y * static_cast<std::uint32_t>(image->stride);
    if (f.palette) {
      // An index takes a whole byte in the image even when its depth is 4. Copying row by row
      // allows for a stride larger than the width.
      std::memcpy(row, &pic.pixels[std::size_t{y} * pic.width], pic.width);
    } else {
      std::memcpy(row, &pic.pixels[std::size_t{y} * pic.width * 4], std::size_t{pic.width} * 4);
    }
  }
  if (f.palette) {
    // Fills the whole palette, not only the entries the PNG has, so that nothing unset reaches the
    // raster. A 5-entry PNG made into C4 gets 11 opaque black entries. Encode has already refused
    // a PNG with more entries than fit.
    const std::uint32_t entries = 1u << f.depth;
    for (std::uint32_t e = 0; e < entries; ++e) {
      const std::uint8_t* c = e < pic.entries ? &pic.palette[std::size_t{e} * 4] : nullptr;
      image->palette[e] = c != nullptr ? ZwRGBA{c[0], c[1], c[2], c[3]} : ZwRGBA{0, 0, 0, 255};
    }
  }
  // The result is kept until the image is destroyed, which happens on success and failure alike.
  const bool ok = ZwRasterSetFromImage(raster, image) != nullptr;
  ZwImageDestroy(image);
  return ok;
}

// Checks the format name and the PNG first, so bad input is reported before the display device is
// started. Then a raster is made, cleared and filled under locks, and either its tiled texels are
// written as they are (rawOut) or it is wrapped in a named texture and written as a native chunk.
// Until the texture exists, each failure after the raster is made has to destroy the raster
// itself.
int Encode(const char* formatName, const char* in, const char* out, bool rawOut = false) {
  const EncodeFormat* f = nullptr;
  for (const EncodeFormat& e : kEncodeFormats) {
    // The match is exact, including case. The names in the table are distinct, so going on after a
    // match changes nothing.
    if (std::strcmp(e.name, formatName) == 0) f = &e;
  }
  if (f == nullptr) {
    return qmtool::Fail(kCmd, "no encoder for format %s (I4 I8 IA4 IA8 RGB565 RGB5A3 RGBA8 C4 C8)", formatName);
  }
  Picture pic;
  std::string why;
  if (!ReadPng(in, f->palette, &pic, &why)) return qmtool::Fail(kCmd, "%s: %s", in, why.c_str());
  // A PNG palette can have 256 entries but C4 has room for 16. The limit is 1 << depth, the same
  // count WriteFromImage fills.
  if (f->palette && pic.entries > (1u << f->depth)) {
    return qmtool::Fail(kCmd, "%s: %u palette entries do not fit %s", in, pic.entries, f->name);
  }
  quillmoor::tools::DisplaySetup display;
  if (!display.Ok()) return qmtool::Fail(kCmd, "the display device did not start");
  // The format byte sits above the raster type 4 in the low byte: RGB565 gives 0x0204 and C8 gives
  // 0x2304.
  ZwRaster* raster = ZwRasterCreate(static_cast<std::int32_t>(pic.width), static_cast<std::int32_t>(pic.height),
                                    f->depth, 4 | f->formatByte << 8);
  if (raster == nullptr) return qmtool::Fail(kCmd, "the display device cannot make a %s raster", f->name);
  // Texels past the picture (the tiles' padding) are written as zero, so the
  // same picture always gives the same file: the texels are cleared, then
  // level 0 is held in a lock for reading and writing while it is converted.
  std::uint8_t* raw = ZwRasterLock(raster, 0, zwDlLOCKWRITE | zwDlLOCKRAW);
  if (raw != nullptr) {
    std::memset(raw, 0, _zwDlRasterGetSize(raster));
    // The raw lock is released before the linear one is taken, so the two views of level 0 are not
    // held at once.
    ZwRasterUnlock(raster);
  }
  // No second lock is tried if the first one failed. The read flag matters to I4, whose half-byte
  // writes read each byte before changing it.
  bool written = raw != nullptr && ZwRasterLock(raster, 0, zwDlLOCKWRITE | zwDlLOCKREAD) != nullptr;
  if (written) {
    written = f->intensity ? WriteIntensity(raster, *f, pic) : WriteFromImage(raster, *f, pic);
    // Unlocks even when the conversion failed, so no lock is held when the raster is destroyed
    // below. For the intensity formats this is also the step that tiles the texels.
    ZwRasterUnlock(raster);
  }
  if (!written) {
    ZwRasterDestroy(raster);
    return qmtool::Fail(kCmd, "%s: the display device could not convert the picture", in);
  }
  if (rawOut) {
    // Level 0's tiled texels alone, as the save banner's images are kept.
    const std::uint8_t* texels = ZwRasterLock(raster, 0, zwDlLOCKREAD | zwDlLOCKRAW);
    // Saved while the lock is held, because texels points into the raster. The size covers the
    // tiles' padding as well, so it can exceed what width and height suggest.
    const bool saved = texels != nullptr && qmtool::WriteFile(kCmd, out, texels, _zwDlRasterGetSize(raster));
    const std::uint32_t bytes = texels != nullptr ? static_cast<std::uint32_t>(_zwDlRasterGetSize(raster)) : 0;
    if (texels != nullptr) ZwRasterUnlock(raster);
    ZwRasterDestroy(raster);
    // The raster is gone by now; texels is only compared with null and no longer read.
    if (texels == nullptr) return qmtool::Fail(kCmd, "%s: the display device could not read the texels", in);
    if (!saved) return 1;
    std::printf("%s: %s %ux%u, %u bytes of texels\n", out, f->name, pic.width, pic.height, bytes);
    return 0;
  }
  // From here the texture owns the raster, so destroying the texture frees both. Only when the
  // creation fails does the raster have to be destroyed on its own.
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) {
    ZwRasterDestroy(raster);
    return qmtool::Fail(kCmd, "no memory for the texture");
  }
  std::string name = in;
  // Either kind of slash ends the directory part, and ".png" is then cut off: "art/wood.png" names
  // the texture "wood". A file called just ".png" keeps its name, so the result is not empty.
  const std::size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0) name.resize(name.size() - 4);
  ZwTextureSetName(texture, name.c_str());
  // Starts empty, as the write stream allocates and grows its own buffer. Closing the stream with
  // &memory hands that buffer over, so start and length are valid only after the close.
  ZwMemory memory{nullptr, 0};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &memory);
  const bool ok = stream != nullptr && _zwDlNativeTextureWrite(stream, texture, 0) != 0;
  if (stream != nullptr) ZwStreamClose(stream, &memory);
  ZwTextureDestroy(texture);
  bool saved = false;
  if (ok) saved = qmtool::WriteFile(kCmd, out, memory.start, memory.length);
  // The stream's buffer came from the engine's allocator and has to go back through the engine's
  // free function. This happens after the file is written and also when writing failed.
  if (memory.start != nullptr) ZwEngineInstance->memoryFunctions.zwfree(memory.start);
  if (!ok) return qmtool::Fail(kCmd, "the display device could not write the texture");
  if (!saved) return 1;
  std::printf("%s: %s %ux%u\n", out, f->name, pic.width, pic.height);
  return 0;
}

// Unlike EncodeFormat, this gives the chip format, palette format and alpha flag directly, because
// the samples are written from a description without making a raster. That is why CMPR can be
// among them.
struct SampleFormat {
  const char* name;
  std::uint8_t gxFormat;
  std::uint8_t formatByte;  // the raster format byte
  std::uint8_t depth;
  std::uint8_t tlutFormat;
  std::uint32_t hasAlpha;
};

// Texels of `levels` levels in a repeating pattern, sized for the format.
Bytes PatternTexels(std::uint32_t gxFormat, std::uint32_t width, std::uint32_t height, std::uint32_t levels) {
  Bytes texels;
  for (std::uint32_t level = 0; level < levels; ++level) {
    // Each side is halved per level and stops at 1: 16 x 8 goes 16 x 8, 8 x 4, 4 x 2, 2 x 1, 1 x
    // 1.
    const std::uint32_t w = width >> level > 0 ? width >> level : 1, h = height >> level > 0 ? height >> level : 1;
    const std::uint32_t n = writers::GxTextureLevelBytes(gxFormat, w, h);
    // Only the low byte is kept. Level 0 begins 11, 48, 85 and level 1 begins at 112, so levels
    // can be told apart and each run writes the same files.
    for (std::uint32_t i = 0; i < n; ++i) texels.push_back(static_cast<std::uint8_t>(i * 37 + level * 101 + 11));
  }
  return texels;
}

writers::GxNativeTextureDesc NativeSample(const SampleFormat& f, std::uint16_t width, std::uint16_t height,
                                          std::uint8_t levels) {
  writers::GxNativeTextureDesc d;
  d.name = std::string("sample_") + f.name;
  // Bit 0x80 is added when there is more than one level: RGB565's 0x02 becomes 0x82, and the flags
  // below 0x8204.
  const std::uint8_t formatByte = static_cast<std::uint8_t>(f.formatByte | (levels > 1 ? 0x80 : 0));
  d.formatFlags = (std::uint32_t{formatByte} << 8) | 4;  // a texture raster
  d.width = width;
  d.height = height;
  d.depth = f.depth;
  d.levels = levels;
  d.gxFormat = f.gxFormat;
  d.tlutFormat = f.tlutFormat;
  d.hasAlpha = f.hasAlpha;
  // Among the sample formats only C4 (0x41) and C8 (0x22) have one of these bits. The palette
  // takes two bytes an entry, so 2 << depth is 32 bytes for C4 and 512 for C8.
  if ((formatByte & 0x60) != 0) {
    for (std::uint32_t i = 0; i < 2u << f.depth; ++i) d.palette.push_back(static_cast<std::uint8_t>(i * 53 + 7));
  }
  d.texels = PatternTexels(f.gxFormat, width, height, levels);
  return d;
}

// Makes DXT1 blocks for a chain of levels, largest first. The block count w * h / 16 is exact only
// while each side is a multiple of 4, which holds for the power-of-two sizes used here.
Bytes DxtBlocks(std::uint32_t width, std::uint32_t height, std::uint32_t levels, bool threeColour) {
  Bytes blocks;
  for (std::uint32_t level = 0; level < levels; ++level) {
    // A block covers 4 x 4 texels, so smaller levels still take a whole one. Five levels of 16 x
    // 16 make 16 + 4 + 1 + 1 + 1 = 23 blocks.
    const std::uint32_t w = width >> level > 4 ? width >> level : 4, h = height >> level > 4 ? height >> level : 4;
    for (std::uint32_t b = 0; b < w * h / 16; ++b) {
      std::uint8_t indices[16];
      for (int i = 0; i < 16; ++i) indices[i] = static_cast<std::uint8_t>((i + b) & 3);
      // bright is at least 0xF800 and dark at most 0x001F + 63 * 32 = 0x07FF, so bright is the
      // larger in every block. DXT1 picks its mode by comparing the two end colours: the larger
      // first gives four colours, the smaller first gives three and a transparent one. Swapping
      // them is therefore enough.
      const std::uint16_t bright = static_cast<std::uint16_t>(0xF800 | (b * 97 & 0x7FF));
      const std::uint16_t dark = static_cast<std::uint16_t>(0x001F + (b & 0x3F) * 32);
      const Bytes block = threeColour ? writers::Dxt1Block(dark, bright, indices) : writers::Dxt1Block(bright, dark, indices);
      blocks.insert(blocks.end(), block.begin(), block.end());
    }
  }
  return blocks;
}

// Builds every file in memory and then writes them in order, stopping at the first that cannot be
// written. The refused samples start from a good description or chunk and change one thing, so
// each one aims at a single check in the readers.
int Sample(const char* dir) {
  // The order matters: the cases below pick rows by index, 1 for I8, 4 for RGB565, 6 for RGBA8, 7
  // for C4 and 8 for C8.
  const SampleFormat formats[] = {
      {"I4", GX_TF_I4, 0x04, 4, 0, 0},          {"I8", GX_TF_I8, 0x04, 8, 0, 0},
      {"IA4", GX_TF_IA4, 0x0F, 8, 0, 1},        {"IA8", GX_TF_IA8, 0x0F, 16, 0, 1},
      {"RGB565", GX_TF_RGB565, 0x02, 16, 0, 0}, {"RGB5A3", GX_TF_RGB5A3, 0x01, 16, 0, 1},
      {"RGBA8", GX_TF_RGBA8, 0x05, 32, 0, 1},   {"C4", GX_TF_C4, 0x41, 4, GX_TL_RGB5A3, 1},
      {"C8", GX_TF_C8, 0x22, 8, GX_TL_RGB565, 0}, {"CMPR", GX_TF_CMPR, 0x04, 4, 0, 0},
  };
  struct File {
    std::string name;
    Bytes bytes;
  };
  std::vector<File> files;
  for (const SampleFormat& f : formats) {
    // Partial tiles in every format.
    files.push_back({std::string("native_") + f.name + ".bin", writers::GxNativeTextureChunk(NativeSample(f, 12, 10, 1))});
  }
  // Five levels take 16 x 8 down to 1 x 1, the longest chain that size has.
  files.push_back({"native_RGB565_mipmaps.bin", writers::GxNativeTextureChunk(NativeSample(formats[4], 16, 8, 5))});
  files.push_back({"native_C8_mipmaps.bin", writers::GxNativeTextureChunk(NativeSample(formats[8], 8, 8, 4))});
  {
    writers::GxNativeTextureDesc d = NativeSample(formats[1], 8, 8, 1);
    d.version = 0x37003;
    files.push_back({"native_version_too_new.bin", writers::GxNativeTextureChunk(d)});
  }
  {
    writers::GxNativeTextureDesc d = NativeSample(formats[6], 8, 8, 1);
    // Takes 32 bytes off the end, while the width, height and format still call for the full
    // amount.
    d.texels.resize(d.texels.size() - 32);
    files.push_back({"native_texels_short.bin", writers::GxNativeTextureChunk(d)});
  }
  {
    writers::GxNativeTextureDesc d = NativeSample(formats[4], 8, 8, 1);
    // Set after NativeSample has run, so the texels and the format byte are still those of a
    // single level. 8 x 8 has four levels: 8, 4, 2 and 1.
    d.levels = 9;  // more levels than an 8 x 8 raster has
    files.push_back({"native_levels_too_many.bin", writers::GxNativeTextureChunk(d)});
  }
  {
    Bytes b = writers::GxNativeTextureChunk(NativeSample(formats[7], 8, 8, 1));
    // Cut after the chunk was built, so the fields in the part that is left still describe the
    // whole.
    b.resize(b.size() / 2);
    files.push_back({"native_truncated.bin", b});
  }
  {
    writers::DdsDesc d;
    d.width = d.height = 4;
    d.blocks = DxtBlocks(4, 4, 1, false);
    files.push_back({"dds_4x4.bin", writers::DdsFile(d)});
  }
  {
    writers::DdsDesc d;
    d.width = 16;
    d.height = 16;
    d.mipCount = 5;
    d.blocks = DxtBlocks(16, 16, 5, false);
    files.push_back({"dds_mipmaps.bin", writers::DdsFile(d)});
  }
  {
    writers::DdsDesc d;
    d.width = 8;
    d.height = 4;
    // The three-colour blocks use all four index values, so some texels take the transparent one.
    d.blocks = DxtBlocks(8, 4, 1, true);
    files.push_back({"dds_three_colour_alpha.bin", writers::DdsFile(d)});
  }
  {
    writers::DdsDesc d;
    d.width = d.height = 8;
    d.fourCC = 0x35545844;  // "DXT5"
    // The data is still DXT1 blocks; only the format code in the header differs from a good file.
    d.blocks = DxtBlocks(8, 8, 1, false);
    files.push_back({"dds_not_dxt1.bin", writers::DdsFile(d)});
  }
  {
    writers::DdsDesc d;
    d.width = d.height = 8;
    d.blocks = DxtBlocks(8, 8, 1, false);
    // One DXT1 block is 8 bytes, so three of the four blocks that 8 x 8 needs are left.
    d.blocks.resize(d.blocks.size() - 8);
    files.push_back({"dds_level_short.bin", writers::DdsFile(d)});
  }
  {
    writers::DdsDesc d;
    d.width = d.height = 8;
    d.mipCount = 7;  // more levels than 8 x 8 has
    // Holds the four levels that 8 x 8 really has, 4 + 1 + 1 + 1 = 7 blocks, so the data ends
    // before the seven levels the header claims.
    d.blocks = DxtBlocks(8, 8, 4, false);
    files.push_back({"dds_mip_count_too_high.bin", writers::DdsFile(d)});
  }
  for (const File& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
    std::printf("%s (%zu bytes)\n", path.c_str(), f.bytes.size());
  }
  return 0;
}

// Each form is matched by its exact argument count as well as its word, so a missing or extra
// argument ends at the usage text.
int RunGxTexture(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "encode") == 0) return Encode(argv[2], argv[3], argv[4]);
  if (argc == 6 && std::strcmp(argv[1], "encode") == 0 && std::strcmp(argv[5], "raw") == 0)
    return Encode(argv[2], argv[3], argv[4], true);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: gx-texture decode IN OUT.png | encode FORMAT IN.png OUT [raw] | sample DIR");
}

}  // namespace

static qmtool::Command gxTexture{"gx-texture", "decode IN OUT.png | encode FORMAT IN.png OUT [raw] | sample DIR",
                                 "show a native texture or DDS file as the chip decodes it; make one from a PNG",
                                 &RunGxTexture};
