// qmtool itxd: "sample DIR" writes in-place texture dictionary images, good
// ones (one texture, several textures, a palette of depth 4 and of depth 8,
// the tools' bitmap font texture) and refused ones (cut short, a texture list
// running outside the image, a palette of depth 6, a palette of depth 8 under
// a 4-bit palette flag, a raster offset past the end): the fuzz seeds in
// fuzz/corpus/itxd. "picture IN.png DICT TEXTURE OUT" writes a dictionary
// DICT holding the PNG as the 32-bit texture TEXTURE (the pictures the disc
// keeps as dictionaries, such as the accomplishment cards' backgrounds).
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "framework/core/itxd_resource_format.h"
#include "qmtool/command.h"
#include "writers/bitmap_font_writer.h"
#include "writers/itxd_writer.h"

namespace {

constexpr const char* kCmd = "itxd";
namespace W = quillmoor::writers;
namespace F = TULM::ITXDFormat;
using Bytes = std::vector<std::uint8_t>;

void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

W::ItxdTextureDesc Solid(const std::string& name, std::uint32_t rgba) {
  return W::ItxdRgbaTexture(name, 8, 8, std::vector<std::uint32_t>(64, rgba));
}

W::ItxdTextureDesc Paletted(const std::string& name, std::uint32_t depth) {
  W::ItxdTextureDesc t;
  t.name = name;
  t.width = 8;
  t.height = 8;
  t.depth = static_cast<std::int32_t>(depth);
  t.format = depth == 4 ? 0x41 : 0x22;
  t.texels.assign(depth == 4 ? 32 : 64, 0x11);
  t.paletteDepth = depth;
  t.palette.assign(std::size_t{2} << depth, 0x7F);
  return t;
}

int Sample(const char* dir) {
  W::ItxdDesc one;
  one.name = "hud";
  one.textures = {Solid("white", 0xFFFFFFFFu)};
  W::ItxdDesc several = one;
  several.textures.push_back(Solid("red", 0xFF0000FFu));
  several.textures.push_back(W::BitmapFontItxdTexture("font"));
  W::ItxdDesc pal4 = one, pal8 = one, pal6 = one;
  pal4.textures = {Paletted("p4", 4)};
  pal8.textures = {Paletted("p8", 8)};
  pal6.textures = {Paletted("p6", 8)};
  pal6.textures[0].paletteDepth = 6;
  pal6.textures[0].palette.assign(128, 0);
  // A 4-bit palette flag over a stored palette of depth 8 (512 bytes).
  W::ItxdDesc palMismatch = one;
  palMismatch.textures = {Paletted("p4", 4)};
  palMismatch.textures[0].paletteDepth = 8;
  palMismatch.textures[0].palette.assign(512, 0x7F);
  const Bytes good = W::WriteItxd(several);
  Bytes cut(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(good.size() / 2));
  Bytes listOutside = good;
  const std::size_t dict = F::kHeaderSize;
  Put32(listOutside, dict + F::kDictListHead, static_cast<std::uint32_t>(good.size() + 64));
  Bytes rasterOutside = W::WriteItxd(one);
  Put32(rasterOutside, dict + F::kDictSize + F::kTexRaster, 0x7FFFFFF0u);
  const struct {
    const char* name;
    Bytes bytes;
  } files[] = {
      {"one.itxd", W::WriteItxd(one)},       {"several.itxd", good},
      {"palette4.itxd", W::WriteItxd(pal4)}, {"palette8.itxd", W::WriteItxd(pal8)},
      {"palette6.itxd", W::WriteItxd(pal6)}, {"palette_depth_mismatch.itxd", W::WriteItxd(palMismatch)},
      {"cut.itxd", cut},
      {"list_outside.itxd", listOutside},    {"raster_outside.itxd", rasterOutside},
  };
  for (const auto& f : files) {
    const std::string path = std::string(dir) + "/" + f.name;
    if (!qmtool::WriteFile(kCmd, path.c_str(), f.bytes.data(), f.bytes.size())) return 1;
  }
  return 0;
}

int Picture(const char* in, const char* dict, const char* texture, const char* out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, in) == 0) return qmtool::Fail(kCmd, "%s: %s", in, image.message);
  image.format = PNG_FORMAT_RGBA;
  if (image.width == 0 || image.height == 0 || image.width > 1024 || image.height > 1024) {
    png_image_free(&image);
    return qmtool::Fail(kCmd, "%s: %ux%u is not a texture size (1 to 1024 each way)", in, image.width, image.height);
  }
  Bytes pixels(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
    png_image_free(&image);
    return qmtool::Fail(kCmd, "%s: %s", in, image.message);
  }
  const auto w = static_cast<std::int32_t>(image.width), h = static_cast<std::int32_t>(image.height);
  png_image_free(&image);
  std::vector<std::uint32_t> rgba(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < rgba.size(); ++i) {
    const std::uint8_t* p = &pixels[i * 4];
    rgba[i] = static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
              static_cast<std::uint32_t>(p[2]) << 8 | p[3];
  }
  W::ItxdDesc desc;
  desc.name = dict;
  desc.textures.push_back(W::ItxdRgbaTexture(texture, w, h, rgba));
  const Bytes bytes = W::WriteItxd(desc);
  if (!qmtool::WriteFile(kCmd, out, bytes.data(), bytes.size())) return 1;
  std::printf("%s: \"%s\" %dx%d in \"%s\", %zu bytes\n", out, texture, w, h, dict, bytes.size());
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc == 6 && std::strcmp(argv[1], "picture") == 0) return Picture(argv[2], argv[3], argv[4], argv[5]);
  return qmtool::Fail(kCmd, "usage: qmtool itxd sample DIR | picture IN.png DICT TEXTURE OUT");
}

qmtool::Command itxd{"itxd", "sample DIR | picture IN.png DICT TEXTURE OUT",
                     "write sample in-place texture dictionaries, or one holding a picture", &Run};

}  // namespace
