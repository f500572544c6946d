// qmtool itxd: "sample DIR" writes in-place texture dictionary images, good
// ones (one texture, several textures, a palette of depth 4 and of depth 8,
// the tools' bitmap font texture) and refused ones (cut short, a texture list
// running outside the image, a palette of depth 6, a palette of depth 8 under
// a 4-bit palette flag, a raster offset past the end): the fuzz seeds in
// fuzz/corpus/itxd.
#include <cstdint>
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

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool itxd sample DIR");
}

qmtool::Command itxd{"itxd", "sample DIR", "write sample in-place texture dictionaries", &Run};

}  // namespace
