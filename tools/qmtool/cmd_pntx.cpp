// qmtool pntx: "PNTX" face-creation source textures.
//   pntx encode IN.png OUT [--format a8r8g8b8|p8|p4|dxt1] [--swizzle]
//       a PNG (up to 1024 a side) to PNTX through the texture-effects code:
//       the palette generators for P8 (alpha-aware) and P4, the DXT1 encoder
//   pntx decode IN OUT.png      level 0 of a PNTX as an RGBA PNG, read through the raw textures
//   pntx dump FILE              every field of the head, and the palette
//   pntx seeds DIR              sound and damaged files, the seeds of fuzz/corpus/pntx
#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "facegen/texturefx/pntx_format.h"
#include "facegen/texturefx/raw_texture.h"
#include "foundation/default_allocator.h"
#include "qmtool/command.h"
#include "writers/pntx_writer.h"

namespace {

// Turns PNG pictures into PNTX textures and back, prints a texture's head and writes sample files.
// Encode loads RGBA pixels and passes them to EncodePntx, which converts them with fx::Convert and
// leaves the file layout to WritePntx; Decode runs the other way through DecodePntx and
// WriteRgbaPng. Those three conversion functions sit outside the unnamed namespaces so that other
// commands can use them, and they report failure by their result, which the commands here turn
// into a message and a status. Texture memory comes from the one allocator that Heap returns and
// has to go back to it.
constexpr const char* kCmd = "pntx";
namespace fx = KZ::TextureFX;

KZ::Allocator::IAllocator* Heap() { return TULM::Common::DefaultIAllocator::GetSingletonPtr(); }

const char* FormatName(std::uint32_t f) {
  // The order follows the numeric format values: 4 gives DXT1, and 10 or more gives "?". The value
  // is unsigned, so no lower bound is needed.
  static const char* const names[] = {"UNKNOWN", "A8R8G8B8", "P8",   "P4",   "DXT1",
                                      "DXT2",    "DXT3",     "DXT4", "DXT5", "DXT1I4"};
  return f < 10 ? names[f] : "?";
}

}  // namespace

namespace qmtool {

// Encodes RGBA pixels (row order) as a PNTX of one level; shared with the
// face commands that write the sample's sources.
std::vector<std::uint8_t> EncodePntx(const std::vector<fx::RawTexture_PixelValue>& rgba, std::uint32_t width,
                                     std::uint32_t height, fx::Format format, bool swizzle) {
  // rgba must hold width * height pixels. swizzle has an effect only for A8R8G8B8. An empty result
  // stands for a failed conversion or a format not handled below.
  writers::PntxDesc d;
  d.format = format;
  d.width = width;
  d.height = height;
  fx::TextureDesc src;
  src.mFormat = fx::FORMAT_A8R8G8B8;
  src.mWidth = width;
  src.mHeight = height;
  src.mNumMips = 1;
  // The description takes a writable pointer while rgba is const, so the conversion works on a
  // copy.
  std::vector<fx::RawTexture_PixelValue> pixels = rgba;
  src.pTextureData = pixels.data();
  if (format == fx::FORMAT_A8R8G8B8) {
    std::vector<fx::RawTexture_PixelValue> stored = rgba;
    if (swizzle) {
      d.flags = fx::kTextureDescSwizzled;
      // The view is used only for PixelIndex, so the swizzled order comes from the texture code
      // itself and not from a second formula here.
      fx::Texture32b view("swz", width, height, 1, stored.data(), true, Heap());
      // Reads from rgba and writes to stored. Moving pixels within one array would overwrite some
      // that had not been moved yet.
      for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width; ++x)
          stored[view.PixelIndex(static_cast<int>(x), static_cast<int>(y), static_cast<int>(width),
                                 static_cast<int>(height))] = rgba[y * width + x];
    }
    d.pixels.resize(stored.size() * 4);
    std::memcpy(d.pixels.data(), stored.data(), d.pixels.size());
  } else if (format == fx::FORMAT_P8 || format == fx::FORMAT_P4) {
    // Starts from src to take over the size and the mip count; the format and the buffers are then
    // replaced.
    fx::TextureDesc dst = src;
    dst.mFormat = format;
    std::vector<std::uint8_t> indices(fx::LevelBytes(format, width, height));
    // Has 256 entries for both palette formats, although only the first PaletteEntries(format) are
    // packed into the file.
    std::vector<fx::RawTexture_PixelValue> clut(256);
    // For palette formats the caller provides the buffers for indices and colours, unlike DXT1
    // below, where Convert provides the memory.
    dst.pTextureData = indices.data();
    dst.pClutData = clut.data();
    if (!fx::Convert(src, dst, format == fx::FORMAT_P8 ? 4 : 1, Heap())) return {};
    d.pixels = indices;
    for (std::uint32_t i = 0; i < fx::PaletteEntries(format); ++i) d.palette.push_back(fx::PackClutEntry(clut[i]));
  } else if (format == fx::FORMAT_DXT1) {
    fx::TextureDesc dst = src;
    dst.mFormat = fx::FORMAT_DXT1;
    // A null pointer leaves the allocation to Convert, which must take it from Heap() because it
    // is freed there after the copy.
    dst.pTextureData = nullptr;
    if (!fx::Convert(src, dst, 0, Heap())) return {};
    const auto* p = static_cast<const std::uint8_t*>(dst.pTextureData);
    // The block data is copied out before the buffer is freed; p points into that buffer and is
    // dead after the Free.
    d.pixels.assign(p, p + fx::LevelBytes(fx::FORMAT_DXT1, width, height));
    Heap()->Free(dst.pTextureData, 0);
  } else {
    // Other formats known to the reader, such as DXT5 and DXT1I4, are not made from pixels; Seeds
    // fills their descriptions by hand.
    return {};
  }
  return writers::WritePntx(d);
}

// Level 0 of a PNTX as RGBA rows; false with the reader's message.
bool DecodePntx(std::vector<std::uint8_t>& file, std::vector<fx::RawTexture_PixelValue>* rgba, std::uint32_t* width,
                std::uint32_t* height, std::string* why) {
  fx::TextureDesc desc;
  // palette and the caller's file both outlive the raw texture, which is destroyed before the
  // return, so it may go on pointing into them.
  fx::RawTexture_PixelValue palette[256];
  char error[160] = "";
  // On failure only *why is written; the picture and its size are set once the file is accepted
  // and a raw texture exists.
  if (!fx::ReadTextureFxFile(file.data(), file.size(), &desc, palette, error, sizeof error)) {
    *why = error;
    return false;
  }
  fx::RawTexture* t = fx::CreateRawTextureFromDesc("decode", desc, Heap());
  if (t == nullptr) {
    *why = "no raw texture for the description";
    return false;
  }
  *width = desc.mWidth;
  *height = desc.mHeight;
  // The cast comes before the multiplication, so the product is formed in size_t. Each row then
  // has its full place before GetNPixels writes to it.
  rgba->assign(static_cast<std::size_t>(desc.mWidth) * desc.mHeight, fx::RawTexture_PixelValue{0, 0, 0, 0});
  // Fetches one row at a time and leaves the unpacking to the raw texture. With a width of 16, row
  // 2 lands at pixel 32.
  for (std::uint32_t y = 0; y < desc.mHeight; ++y)
    t->GetNPixels(0, static_cast<int>(y), rgba->data() + static_cast<std::size_t>(y) * desc.mWidth, 0,
                  static_cast<int>(desc.mWidth));
  fx::DestroyRawTexture(t, Heap());
  return true;
}

bool WriteRgbaPng(const char* path, const std::vector<fx::RawTexture_PixelValue>& rgba, std::uint32_t width,
                  std::uint32_t height) {
  // libpng wants the structure zeroed before its fields are set.
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  // Hands the pixels over as they lie in memory, which needs RawTexture_PixelValue to be four
  // bytes in the order r, g, b, a. The row stride of 0 means rows without padding.
  return png_image_write_to_file(&image, path, 0, rgba.data(), 0, nullptr) != 0;
}

}  // namespace qmtool

namespace {

int Encode(int argc, char** argv) {
  const char* in = argv[2];
  const char* out = argv[3];
  fx::Format format = fx::FORMAT_A8R8G8B8;
  bool swizzle = false;
  // Options begin after the two paths, in any order; a repeated --format replaces the earlier one.
  for (int i = 4; i < argc; ++i) {
    if (std::strcmp(argv[i], "--swizzle") == 0) {
      swizzle = true;
    } else if (std::strcmp(argv[i], "--format") == 0 && i + 1 < argc) {
      // Steps over the value so the loop does not take it for an option. A --format at the very
      // end fails the i + 1 test and is reported as an unknown option.
      const std::string f = argv[++i];
      if (f == "a8r8g8b8") format = fx::FORMAT_A8R8G8B8;
      else if (f == "p8") format = fx::FORMAT_P8;
      else if (f == "p4") format = fx::FORMAT_P4;
      else if (f == "dxt1") format = fx::FORMAT_DXT1;
      else return qmtool::Fail(kCmd, "unknown format %s (a8r8g8b8, p8, p4, dxt1)", f.c_str());
    } else {
      return qmtool::Fail(kCmd, "unknown option %s", argv[i]);
    }
  }
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, in) == 0) return qmtool::Fail(kCmd, "%s: %s", in, image.message);
  // Only the PNG's head has been read so far, so a huge picture is refused before memory is set
  // aside for it. The largest one accepted takes 4 MiB as RGBA.
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    // Reading has begun but will not be finished, so libpng's state has to be released by hand.
    png_image_free(&image);
    return qmtool::Fail(kCmd, "%s: textures are 1 to 1024 pixels a side", in);
  }
  // Chosen between the two read calls, so that libpng converts grey, palette and 16-bit pictures
  // to 8-bit RGBA.
  image.format = PNG_FORMAT_RGBA;
  std::vector<fx::RawTexture_PixelValue> rgba(static_cast<std::size_t>(image.width) * image.height);
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return qmtool::Fail(kCmd, "%s: %s", in, image.message);
  }
  // x & (x - 1) is zero only for powers of two, zero itself having been refused above: 16 & 15 is
  // 0, but 12 & 11 is 8. Without the format test, EncodePntx would silently ignore the option.
  if (swizzle && (format != fx::FORMAT_A8R8G8B8 || (image.width & (image.width - 1)) != 0 ||
                  (image.height & (image.height - 1)) != 0))
    return qmtool::Fail(kCmd, "--swizzle takes a8r8g8b8 textures a power of two wide and high");
  const std::vector<std::uint8_t> file = qmtool::EncodePntx(rgba, image.width, image.height, format, swizzle);
  // EncodePntx gives no reason with its empty result, so the message can name only the input.
  if (file.empty()) return qmtool::Fail(kCmd, "%s: could not be encoded", in);
  return qmtool::WriteFile(kCmd, out, file.data(), file.size()) ? 0 : 1;
}

int Decode(const char* in, const char* out) {
  std::vector<std::uint8_t> file;
  if (!qmtool::ReadFile(kCmd, in, &file)) return 1;
  std::vector<fx::RawTexture_PixelValue> rgba;
  std::uint32_t w = 0, h = 0;
  std::string why;
  if (!qmtool::DecodePntx(file, &rgba, &w, &h, &why)) return qmtool::Fail(kCmd, "%s: %s", in, why.c_str());
  if (!qmtool::WriteRgbaPng(out, rgba, w, h)) return qmtool::Fail(kCmd, "%s: cannot be written", out);
  return 0;
}

int Dump(const char* in) {
  std::vector<std::uint8_t> file;
  if (!qmtool::ReadFile(kCmd, in, &file)) return 1;
  fx::TextureDesc desc;
  fx::RawTexture_PixelValue palette[256];
  char error[160] = "";
  // The reader takes writable memory, so it gets a copy and word below still sees the bytes as
  // they are on disk.
  std::vector<std::uint8_t> copy = file;
  if (!fx::ReadTextureFxFile(copy.data(), copy.size(), &desc, palette, error, sizeof error))
    return qmtool::Fail(kCmd, "%s: %s", in, error);
  // Reads a big-endian word: the bytes 00 00 01 00 give 256. It checks no bounds, so it may be
  // used only after the reader has accepted the file.
  auto word = [&](std::size_t at) {
    return (std::uint32_t{file[at]} << 24) | (std::uint32_t{file[at + 1]} << 16) | (std::uint32_t{file[at + 2]} << 8) |
           file[at + 3];
  };
  std::printf("mMagic 0x%08X\n", word(fx::kPntxMagicOffset));
  std::printf("mVersion %u\n", word(fx::kPntxVersionOffset));
  std::printf("mFormat %u (%s)\n", desc.mFormat, FormatName(desc.mFormat));
  std::printf("mFlags 0x%X\n", word(fx::kPntxFlagsOffset));
  std::printf("mWidth %u\n", desc.mWidth);
  std::printf("mHeight %u\n", desc.mHeight);
  std::printf("mNumMips %u\n", desc.mNumMips);
  // Shows the offset stored in the file, since the field of the same name in desc is a memory
  // address. The byte count covers all mip levels.
  std::printf("pTextureData 0x%X (%zu bytes)\n", word(fx::kPntxDataOffset),
              fx::TextureBytes(desc.mFormat, desc.mWidth, desc.mHeight, desc.mNumMips));
  std::printf("pClutData 0x%X\n", word(fx::kPntxClutOffset));
  // The format sets how many entries are shown; the rest of the array has no meaning.
  for (std::uint32_t i = 0; i < fx::PaletteEntries(desc.mFormat); ++i)
    std::printf("palette[%u] r %u g %u b %u a %u\n", i, palette[i].r, palette[i].g, palette[i].b, palette[i].a);
  return 0;
}

int Seeds(const char* dir) {
  // 128 pixels with 128 different reds, so P8 has room for every colour while P4, with 16, has to
  // merge some. The blue value wraps at 256: pixel 37 gives 259, stored as 3. The first four rows
  // are opaque, and the others have alpha 64 to 127.
  std::vector<fx::RawTexture_PixelValue> rgba(16 * 8);
  for (std::uint32_t i = 0; i < rgba.size(); ++i)
    rgba[i] = fx::RawTexture_PixelValue{static_cast<std::uint8_t>(i * 2), static_cast<std::uint8_t>(255 - i),
                                        static_cast<std::uint8_t>(i * 7), static_cast<std::uint8_t>(i < 64 ? 255 : i)};
  std::vector<qmtool::Seed> seeds;
  seeds.push_back({"a8r8g8b8.pntx", qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_A8R8G8B8, false)});
  seeds.push_back({"a8r8g8b8_swizzled.pntx", qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_A8R8G8B8, true)});
  seeds.push_back({"p8.pntx", qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_P8, false)});
  seeds.push_back({"p4.pntx", qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_P4, false)});
  seeds.push_back({"dxt1.pntx", qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_DXT1, false)});
  writers::PntxDesc swz;
  swz.format = fx::FORMAT_P8;
  swz.flags = 1;
  swz.width = 4;
  swz.height = 4;
  // Every pixel has index 9, yet the one differing palette entry is 17, so the decoded colour
  // shows which of the two entries the reader took.
  swz.pixels.assign(16, 9);
  swz.palette.assign(256, 0x7FFF);
  swz.palette[17] = 0x8000;
  seeds.push_back({"p8_swizzled_palette.pntx", writers::WritePntx(swz)});
  writers::PntxDesc i4;
  i4.format = fx::FORMAT_DXT1I4;
  i4.width = 8;
  i4.height = 8;
  // 8 by 8 pixels at four bits each make 32 bytes, for the colour blocks and again for the alpha
  // plane.
  i4.pixels.assign(32, 0x5A);
  i4.alphaPlane.assign(32, 0xF3);
  seeds.push_back({"dxt1i4.pntx", writers::WritePntx(i4)});
  writers::PntxDesc dxt5;
  dxt5.format = fx::FORMAT_DXT5;
  dxt5.width = 8;
  dxt5.height = 4;
  dxt5.mips = 2;
  // Counted in whole 4x4 blocks of 16 bytes, the 8x4 level takes two and the 4x2 level one: 32 +
  // 16 = 48.
  dxt5.pixels.assign(48, 0x35);
  seeds.push_back({"dxt5_mips.pntx", writers::WritePntx(dxt5)});
  writers::PntxDesc mips;
  mips.format = fx::FORMAT_A8R8G8B8;
  mips.width = 4;
  mips.height = 2;
  mips.mips = 2;
  // Four bytes a pixel: 32 for the 4x2 level and 8 for the 2x1 level.
  mips.pixels.assign(4 * 8 + 4 * 2, 0x80);
  seeds.push_back({"a8r8g8b8_mips.pntx", writers::WritePntx(mips)});
  writers::PntxDesc cut = i4;
  // Only 16 below the end of the 32-bit range, so adding the plane's 32 bytes in 32 bits would
  // wrap round to 0x10.
  cut.clutOffset = 0xFFFFFFF0u;
  seeds.push_back({"alpha_plane_outside.pntx", writers::WritePntx(cut)});
  std::vector<std::uint8_t> shortData = qmtool::EncodePntx(rgba, 16, 8, fx::FORMAT_DXT1, false);
  // Takes off the last 16 bytes while the head keeps describing the full 16x8 picture, whose DXT1
  // data is 64 bytes.
  shortData.resize(shortData.size() - 16);
  seeds.push_back({"dxt1_cut.pntx", shortData});
  writers::PntxDesc small;
  small.format = fx::FORMAT_DXT1;
  small.width = 2;
  small.height = 2;
  // Four pixels at four bits each come to 2 bytes, less than the 8 bytes of one DXT1 block.
  small.pixels.assign(2, 0);
  seeds.push_back({"dxt1_half_byte_size.pntx", writers::WritePntx(small)});
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  // Takes four or more arguments because options may follow the paths; the other forms need an
  // exact count.
  if (argc >= 4 && std::strcmp(argv[1], "encode") == 0) return Encode(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "decode") == 0) return Decode(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: pntx encode IN.png OUT [--format F] [--swizzle] | decode IN OUT.png | dump FILE | seeds DIR");
}

qmtool::Command command{"pntx", "encode IN.png OUT [--format a8r8g8b8|p8|p4|dxt1] [--swizzle] | decode IN OUT.png | dump FILE | seeds DIR",
                        "face-creation source textures (PNTX)", &Run};

}  // namespace
