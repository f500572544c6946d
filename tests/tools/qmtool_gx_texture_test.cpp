// qmtool gx-texture decode over textures made by the writer: the PNG holds
// what the chip decodes from the tiles, palettes and DXT1 blocks the display
// device read; refused files give a message and status 1.
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/qmtool_run.h"
#include "writers/gx_texture_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// One texel in the R, G, B, A byte order that ReadPng returns, so four consecutive PNG bytes
// initialise it directly. The defaulted comparison lets a single EXPECT_EQ cover all four
// channels, alpha included.
struct Rgba {
  std::uint8_t r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

// One input file with what decoding it must print and draw. The texel list is sparse: only the
// listed coordinates are compared, so each case picks points that tell a wrong order or palette
// apart.
struct DecodeCase {
  const char* name;
  Bytes file;
  std::string line;  // part of the printed description
  std::uint32_t width, height;
  // Expected texels at (x, y).
  std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, Rgba>> texels;
};

// Appends the low 16 bits of v, high byte first: 0xF800 becomes F8 00. Texels and palette entries
// both go through here, because the texture data is big-endian whatever the machine running the
// test.
void Be16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

// A 4 x 4 RGB565 texture: one tile, row by row; texel (x, y) is red when x < 2, else blue.
Bytes Rgb565() {
  writers::GxNativeTextureDesc d;
  d.formatFlags = (0x02u << 8) | 4;
  d.width = d.height = 4;
  d.depth = 16;
  d.gxFormat = 0x4;
  // A 4 x 4 picture fills exactly one tile of this 16-bit format, so plain row order is already
  // tile order. A larger picture would need its texels regrouped tile by tile.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) Be16(d.texels, x < 2 ? 0xF800 : 0x001F);
  return writers::GxNativeTextureChunk(d);
}

// An 8 x 8 C4 texture: the texel is its column's palette index; the palette
// (RGB5A3) holds opaque grey levels, entry 3 half-transparent green.
Bytes C4() {
  writers::GxNativeTextureDesc d;
  d.formatFlags = (0x41u << 8) | 4;
  d.width = d.height = 8;
  d.depth = 4;
  d.gxFormat = 0x8;
  d.tlutFormat = 2;
  d.hasAlpha = 1;
  // Doubling i keeps the largest entry, 30, inside a 5-bit channel. Bit 15 marks an RGB5A3 entry
  // as opaque with 5 bits per channel; entry 3 leaves it clear and so is read as 3 bits of alpha
  // and 4 bits per channel.
  for (std::uint32_t i = 0; i < 16; ++i) {
    if (i == 3) Be16(d.palette, 0x40F0);  // alpha 4/7, green 15
    else Be16(d.palette, 0x8000 | (i * 2) << 10 | (i * 2) << 5 | (i * 2));
  }
  // Each byte packs two texels with the left one in the high four bits, so every row is 01 23 45
  // 67. The 8 x 8 picture is a single C4 tile, and again no regrouping is needed.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; x += 2) d.texels.push_back(static_cast<std::uint8_t>(x << 4 | (x + 1)));
  return writers::GxNativeTextureChunk(d);
}

// A 4 x 4 DXT1 file: colour 0 green, colour 1 red, index 1 on the diagonal.
Bytes Dds() {
  std::uint8_t indices[16] = {};
  // Steps of 5 through a 4-wide grid visit 0, 5, 10 and 15, which is the diagonal.
  for (int i = 0; i < 4; ++i) indices[i * 5] = 1;
  writers::DdsDesc d;
  d.width = d.height = 4;
  // Colour 0 is numerically below colour 1, which in DXT1 selects the mode with a transparent
  // index 3. Only indices 0 and 1 occur here, and they mean the two stored colours in either mode.
  d.blocks = writers::Dxt1Block(0x07E0, 0xF800, indices);
  return writers::DdsFile(d);
}

// Reads a whole PNG as tightly packed 8-bit RGBA rows. A failure gives an empty vector; if the
// file cannot even be opened, *w and *h are not written, so callers set them to 0 first.
Bytes ReadPng(const std::string& path, std::uint32_t* w, std::uint32_t* h) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return {};
  // Set between the two read calls: the first fills in the file's own format, and replacing it
  // makes libpng convert palette or opaque pictures to RGBA. PNG_IMAGE_SIZE depends on it too, so
  // it must come before the buffer is sized.
  image.format = PNG_FORMAT_RGBA;
  Bytes rgba(PNG_IMAGE_SIZE(image));
  const bool ok = png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) != 0;
  *w = image.width;
  *h = image.height;
  png_image_free(&image);
  return ok ? rgba : Bytes{};
}

// Gives each test a directory of its own for the tool's input and output files, removed again
// afterwards.
class QmtoolGxTexture : public ::testing::Test {
 protected:
  void SetUp() override {
    // GTEST_SKIP returns from SetUp at once and the test body does not run, so a build without the
    // tool reports skipped tests instead of failures.
    if (!std::filesystem::exists(qmtest::QmtoolPath())) GTEST_SKIP() << "qmtool is not built";
    // The process id separates test programs running in parallel, and the fixture's address
    // separates fixtures alive in the same process.
    dir_ = std::filesystem::temp_directory_path() / ("qmtool_gx_texture_" + std::to_string(::getpid()) + "_" +
                                                     std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // Returns the path even when the file could not be opened, since EXPECT_NE only records the
  // failure. An empty byte vector still creates a file of length zero, which the refusal test
  // uses.
  std::string Write(const char* name, const Bytes& bytes) {
    const std::string path = (dir_ / name).string();
    std::FILE* f = std::fopen(path.c_str(), "wb");
    EXPECT_NE(nullptr, f);
    if (f != nullptr) {
      std::fwrite(bytes.data(), 1, bytes.size(), f);
      std::fclose(f);
    }
    return path;
  }
  std::filesystem::path dir_;
};

TEST_F(QmtoolGxTexture, DecodeWritesWhatTheChipSamples) {
  const Rgba red{255, 0, 0, 255}, blue{0, 0, 255, 255}, green{0, 255, 0, 255};
  // In the C4 case the x coordinate is the palette index. Column 7 holds the 5-bit level 14, which
  // widens to 14 * 8 + 14 / 4 = 115; column 3 holds 3-bit alpha 4, whose bits 100 repeat to
  // 10010010, or 146.
  const DecodeCase cases[] = {
      {"rgb565", Rgb565(), "RGB565 4x4, depth 16, 1 level(s), no alpha", 4, 4,
       {{{0, 0}, red}, {{1, 3}, red}, {{2, 0}, blue}, {{3, 3}, blue}}},
      {"c4", C4(), "C4 8x8, depth 4, 1 level(s), alpha", 8, 8,
       {{{0, 0}, {0, 0, 0, 255}}, {{3, 5}, {0, 255, 0, 146}}, {{7, 7}, {115, 115, 115, 255}}}},
      {"dds", Dds(), "CMPR 4x4, depth 4, 1 level(s), no alpha", 4, 4,
       {{{0, 0}, red}, {{1, 0}, green}, {{3, 3}, red}, {{2, 1}, green}}},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = Write(c.name, c.file), out = (dir_ / (std::string(c.name) + ".png")).string();
    const qmtest::ToolRun run = qmtest::Qmtool({"gx-texture", "decode", in, out});
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.line)) << run.output;
    std::uint32_t w = 0, h = 0;
    const Bytes rgba = ReadPng(out, &w, &h);
    // Stops before the texel lookups, which would index into an empty vector.
    ASSERT_FALSE(rgba.empty());
    EXPECT_EQ(c.width, w);
    EXPECT_EQ(c.height, h);
    for (const auto& [at, expected] : c.texels) {
      const std::uint8_t* p = &rgba[(at.second * w + at.first) * 4];
      // The extra parentheses keep the commas inside the braces from being taken as separators of
      // macro arguments.
      EXPECT_EQ(expected, (Rgba{p[0], p[1], p[2], p[3]})) << at.first << "," << at.second;
    }
  }
}

TEST_F(QmtoolGxTexture, RefusedFilesGiveAMessage) {
  Bytes truncated = Rgb565();
  // Drops 8 bytes, as many as one row of four 16-bit texels, while the header still describes the
  // full picture.
  truncated.resize(truncated.size() - 8);
  Bytes notDxt1 = Dds();
  // Byte 87 is the last character of the four-character code in a DDS header, which starts at byte
  // 84. The blocks stay untouched, so only the declared format can cause the refusal.
  notDxt1[87] = '5';  // "DXT5"
  const std::pair<const char*, Bytes> files[] = {{"truncated", truncated}, {"dxt5", notDxt1}, {"empty", {}}};
  for (const auto& [name, bytes] : files) {
    SCOPED_TRACE(name);
    const qmtest::ToolRun run =
        qmtest::Qmtool({"gx-texture", "decode", Write(name, bytes), (dir_ / "out.png").string()});
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find("refused")) << run.output;
  }
  // All the cases name the same output path, so one check after the loop shows that no refused
  // file left a picture behind.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.png"));
}

// A single odd pixel in the corner shows whether position survives the round trip. Neither 6 nor 5
// is a multiple of 4, so the encoder must also cope with partly filled tiles.
struct EncodeCase {
  const char* format;
  Rgba first, rest;                    // (0, 0), and every other pixel of a 6 x 5 picture
  Rgba decodedFirst, decodedRest;      // what the chip decodes from the encoded texture
  std::string line;
};

// Writes a 6 x 5 PNG whose first pixel differs; as a two-entry palette PNG when asked.
bool WritePicture(const std::string& path, Rgba first, Rgba rest, bool indexed) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 6;
  image.height = 5;
  bool ok;
  if (indexed) {
    image.format = PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = 2;
    // Entry 0 is the first pixel's colour and entry 1 the rest, so the 30 indices below are all 1
    // except the first.
    const std::uint8_t colormap[8] = {first.r, first.g, first.b, first.a, rest.r, rest.g, rest.b, rest.a};
    std::vector<std::uint8_t> indices(30, 1);
    indices[0] = 0;
    ok = png_image_write_to_file(&image, path.c_str(), 0, indices.data(), 0, colormap) != 0;
  } else {
    image.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> rgba;
    for (int i = 0; i < 30; ++i) {
      const Rgba c = i == 0 ? first : rest;
      rgba.insert(rgba.end(), {c.r, c.g, c.b, c.a});
    }
    ok = png_image_write_to_file(&image, path.c_str(), 0, rgba.data(), 0, nullptr) != 0;
  }
  png_image_free(&image);
  return ok;
}

// PNG -> native texture of each chip format -> what the chip decodes.
TEST_F(QmtoolGxTexture, EncodeThenDecodeGivesTheFormatsPrecision) {
  // RGB565 keeps the top bits and repeats them on decoding: red 200 becomes 25, then 25 * 8 + 25 /
  // 4 = 206; green 100 becomes 25, then 101; blue 50 becomes 6, then 49. I8 and I4 store one value
  // that also serves as alpha, so opaque black comes back fully transparent. Alpha 128 has only 3
  // bits in RGB5A3 and in the C8 palette, hence 146.
  const EncodeCase cases[] = {
      {"RGB565", {200, 100, 50, 255}, {0, 0, 255, 255}, {206, 101, 49, 255}, {0, 0, 255, 255}, "RGB565 6x5"},
      {"RGB5A3", {255, 0, 0, 128}, {0, 255, 0, 255}, {255, 0, 0, 146}, {0, 255, 0, 255}, "RGB5A3 6x5"},
      {"RGBA8", {1, 2, 3, 4}, {250, 251, 252, 253}, {1, 2, 3, 4}, {250, 251, 252, 253}, "RGBA8 6x5"},
      {"I8", {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, "I8 6x5"},
      {"I4", {255, 255, 255, 255}, {0, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 0}, "I4 6x5"},
      {"IA8", {255, 255, 255, 77}, {0, 0, 0, 255}, {255, 255, 255, 77}, {0, 0, 0, 255}, "IA8 6x5"},
      {"IA4", {255, 255, 255, 0}, {0, 0, 0, 255}, {255, 255, 255, 0}, {0, 0, 0, 255}, "IA4 6x5"},
      {"C4", {255, 0, 0, 255}, {0, 0, 255, 255}, {255, 0, 0, 255}, {0, 0, 255, 255}, "C4 6x5"},
      {"C8", {0, 255, 0, 255}, {255, 255, 255, 128}, {0, 255, 0, 255}, {255, 255, 255, 146}, "C8 6x5"},
  };
  for (const EncodeCase& c : cases) {
    SCOPED_TRACE(c.format);
    // The palette formats in this table are the ones starting with C, and they need a palette PNG
    // as their source.
    const bool indexed = c.format[0] == 'C';
    const std::string png = (dir_ / (std::string(c.format) + ".png")).string();
    const std::string native = (dir_ / (std::string(c.format) + ".bin")).string();
    const std::string back = (dir_ / (std::string(c.format) + "_back.png")).string();
    ASSERT_TRUE(WritePicture(png, c.first, c.rest, indexed));
    qmtest::ToolRun run = qmtest::Qmtool({"gx-texture", "encode", c.format, png, native});
    ASSERT_EQ(0, run.status) << run.output;
    run = qmtest::Qmtool({"gx-texture", "decode", native, back});
    ASSERT_EQ(0, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(c.line)) << run.output;
    std::uint32_t w = 0, h = 0;
    const Bytes rgba = ReadPng(back, &w, &h);
    // Checked before any pixel is read: when the picture cannot be opened, w stays 0 and the test
    // ends here.
    ASSERT_EQ(6u, w);
    ASSERT_EQ(5u, h);
    EXPECT_EQ(c.decodedFirst, (Rgba{rgba[0], rgba[1], rgba[2], rgba[3]}));
    // Pixel (5, 4) is the bottom right corner, at byte (4 * 6 + 5) * 4 = 116. It lies past the
    // first four columns and rows, so it also tests the padded edge.
    const std::uint8_t* last = &rgba[(4 * 6 + 5) * 4];
    EXPECT_EQ(c.decodedRest, (Rgba{last[0], last[1], last[2], last[3]}));
  }
}

TEST_F(QmtoolGxTexture, EncodeRefusesWhatItCannotMake) {
  const std::string png = (dir_ / "rgba.png").string();
  // Written without a palette, which is what makes the C8 run below fail; the CMPR run gets the
  // same readable picture and fails on the format alone.
  ASSERT_TRUE(WritePicture(png, {1, 2, 3, 4}, {5, 6, 7, 8}, false));
  const std::pair<std::vector<std::string>, std::string> runs[] = {
      {{"gx-texture", "encode", "CMPR", png, (dir_ / "out.bin").string()}, "no encoder for format CMPR"},
      {{"gx-texture", "encode", "C8", png, (dir_ / "out.bin").string()}, "needs a PNG with a palette"},
      {{"gx-texture", "encode", "RGB565", (dir_ / "none.png").string(), (dir_ / "out.bin").string()}, "none.png"},
  };
  for (const auto& [args, message] : runs) {
    SCOPED_TRACE(message);
    const qmtest::ToolRun run = qmtest::Qmtool(args);
    EXPECT_EQ(1, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(message)) << run.output;
  }
  EXPECT_FALSE(std::filesystem::exists(dir_ / "out.bin"));
}

}  // namespace
