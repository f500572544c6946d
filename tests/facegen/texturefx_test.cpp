// The texture-effects runtime: raw textures in every format, tinters and
// blenders, palette generation, the DXT1 encoder and its pixel cache, and
// the "PNTX" reader over files made by the writer.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "facegen/counting_allocator.h"
#include "facegen/texturefx/blender.h"
#include "facegen/texturefx/clut_gen.h"
#include "facegen/texturefx/dxt.h"
#include "facegen/texturefx/pntx_format.h"
#include "facegen/texturefx/raw_texture.h"
#include "facegen/texturefx/tinter.h"
#include "writers/pntx_writer.h"

namespace fx = KZ::TextureFX;
using fx::RawTexture_PixelValue;

namespace {

// Compares alpha as well, so a right colour with a wrong alpha still fails.
bool Same(RawTexture_PixelValue a, RawTexture_PixelValue b) {
  return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a;
}

class TextureFx : public ::testing::Test {
 protected:
  // Checks after the test body's locals are destroyed. Memory handed out by Convert or
  // CreateRawTextureFromDesc has to be released by the test itself, or it shows up here.
  void TearDown() override {
    EXPECT_TRUE(alloc.live.empty()) << alloc.live.size() << " blocks left";
    EXPECT_EQ(alloc.badFrees, 0);
  }
  facetest::CountingAllocator alloc;
};

// The descriptor points into the vector without owning it, so the vector must stay alive and keep
// its size while the descriptor is in use.
fx::TextureDesc Desc32(std::vector<RawTexture_PixelValue>& pixels, std::uint32_t w, std::uint32_t h,
                       std::uint32_t mips = 1) {
  fx::TextureDesc d;
  d.mFormat = fx::FORMAT_A8R8G8B8;
  d.mWidth = w;
  d.mHeight = h;
  d.mNumMips = mips;
  d.pTextureData = pixels.data();
  return d;
}

}  // namespace

TEST(HashString, FoldsCaseAndKeepsSixteenCharacters) {
  fx::HashString a, b, c;
  a.Set("Face_Skin01");
  b.Set("FACE_skin01");
  c.Set("face_skin02");
  EXPECT_TRUE(a.IsEquals(b));
  EXPECT_FALSE(a.IsEquals(c));
  fx::HashString longName;
  // Characters after the sixteenth are dropped when the name is set, so they cannot be recovered
  // by ToString.
  longName.Set("abcdefghijklmnopqrst");  // 20 characters
  EXPECT_EQ(longName.Length(), 16);
  char text[32];
  longName.ToString(text, sizeof text);
  EXPECT_STREQ(text, "abcdefghijklmnop");
  // The size includes the terminator, so a buffer of 5 receives four characters.
  longName.ToString(text, 5);
  EXPECT_STREQ(text, "abcd");
  fx::HashString counted;
  // With a count, Set stops after that many characters and needs no zero there.
  counted.Set("xyzw", 2);
  EXPECT_EQ(counted.Length(), 2);
}

TEST(TextureFxNumbers, ConversionsOfNanAndRange) {
  // A plain cast of NaN or of an out-of-range float to int is undefined in C++, so the helper has
  // to settle these cases itself.
  EXPECT_EQ(fx::TruncToInt(std::numeric_limits<float>::quiet_NaN()), 0);
  // Floats just below 2^31 are 128 apart, which gives 2^31 - 128 = 2147483520. The lower limit
  // -2^31 is itself a float, so the negative case reaches it exactly.
  EXPECT_EQ(fx::TruncToInt(3e10f), 2147483520);  // the largest float below 2^31
  EXPECT_EQ(fx::TruncToInt(-3e10f), -2147483647 - 1);
  EXPECT_EQ(fx::ClampByte(300.0f), 255);
  EXPECT_EQ(fx::ClampByte(-4.0f), 0);
  EXPECT_EQ(fx::ClampByte(std::numeric_limits<float>::infinity()), 255);
}

TEST(TextureFxSizes, CompressedLevelsAreWholeTiles) {
  struct Row {
    fx::Format format;
    std::uint32_t w, h;
    std::size_t bytes;
  } rows[] = {
      {fx::FORMAT_DXT1, 8, 8, 32},    {fx::FORMAT_DXT1, 2, 2, 32},   {fx::FORMAT_DXT1, 16, 8, 64},
      {fx::FORMAT_DXT1, 12, 4, 64},   {fx::FORMAT_DXT3, 4, 4, 16},   {fx::FORMAT_DXT5, 2, 1, 16},
      {fx::FORMAT_P4, 3, 1, 2},       {fx::FORMAT_P8, 5, 3, 15},     {fx::FORMAT_A8R8G8B8, 2, 2, 16},
      {fx::FORMAT_UNKNOWN, 4, 4, 0},  {fx::FORMAT_DXT1, 0, 4, 0},
  };
  // A DXT1 tile is 8 x 8 pixels in 32 bytes, and both sides round up to whole tiles: 12 x 4
  // becomes 16 x 8, two tiles, 64 bytes. DXT3 and DXT5 round to single 4 x 4 blocks of 16 bytes.
  // P4 rounds up to a whole byte, so 3 pixels take 2 bytes. An unknown format or a zero side gives
  // 0.
  for (const Row& r : rows) EXPECT_EQ(fx::LevelBytes(r.format, r.w, r.h), r.bytes) << r.format << " " << r.w << "x" << r.h;
  // 8x8 with mips 8, 4, 2, 1 (4x4, 2x2 and 1x1 each take one tile).
  EXPECT_EQ(fx::TextureBytes(fx::FORMAT_DXT1, 8, 8, 4), 32u * 4);
}

TEST_F(TextureFx, PaletteEntriesExpandFromOneFiveFiveFive) {
  // Bit 15 is alpha, followed by five bits each of red, green and blue. A field is multiplied by 8
  // without filling the low bits, so the largest value 31 becomes 248 and not 255.
  EXPECT_TRUE(Same(fx::ExpandClutEntry(0x8000), RawTexture_PixelValue{0, 0, 0, 255}));
  EXPECT_TRUE(Same(fx::ExpandClutEntry(0x7FFF), RawTexture_PixelValue{248, 248, 248, 0}));
  EXPECT_TRUE(Same(fx::ExpandClutEntry(0xFC00), RawTexture_PixelValue{248, 0, 0, 255}));
  // Packing drops the low three bits: 248 gives 31 in the red field (0x7C00), 8 gives 1 in blue,
  // and alpha sets 0x8000, together 0xFC01.
  EXPECT_EQ(fx::PackClutEntry(RawTexture_PixelValue{248, 0, 8, 255}), 0xFC01);

  // Through the reader: a 2x1 P8 texture using entries 0 and 1.
  writers::PntxDesc d;
  d.format = fx::FORMAT_P8;
  d.width = 2;
  d.height = 1;
  d.pixels = {0, 1};
  d.palette.assign(256, 0);
  d.palette[0] = 0x8000;
  d.palette[1] = 0x7FFF;
  std::vector<std::uint8_t> file = writers::WritePntx(d);
  fx::TextureDesc desc;
  // The caller provides room for the expanded palette, while the pixels stay in the file buffer.
  // Both must outlive the texture made from the descriptor.
  RawTexture_PixelValue palette[256];
  char error[128];
  ASSERT_TRUE(fx::ReadTextureFxFile(file.data(), file.size(), &desc, palette, error, sizeof error)) << error;
  fx::RawTexture* t = fx::CreateRawTextureFromDesc("p8", desc, &alloc);
  ASSERT_NE(t, nullptr);
  RawTexture_PixelValue px[2];
  // The arguments are x, y, output, mip level and pixel count; GetPixelValue likewise takes the
  // level last.
  t->GetNPixels(0, 0, px, 0, 2);
  EXPECT_TRUE(Same(px[0], RawTexture_PixelValue{0, 0, 0, 255}));
  EXPECT_TRUE(Same(px[1], RawTexture_PixelValue{248, 248, 248, 0}));
  // Must get the same allocator that created the texture, since that is where the memory goes back
  // to.
  fx::DestroyRawTexture(t, &alloc);
}

TEST_F(TextureFx, SwizzledPaletteRemapsEntries) {
  // The remap exchanges bits 3 and 4 of the index, so 9 (01001) reads 17 (10001) and 40 reads 48.
  // Indices with both bits equal, such as 0, 24 and 255, stay put. Applying it twice gives back
  // the original index.
  struct Row {
    int index, reads;
  } rows[] = {{9, 17}, {40, 48}, {17, 9}, {0, 0}, {24, 24}, {255, 255}};
  // In memory: four-byte entries whose red is the entry number.
  std::vector<RawTexture_PixelValue> clut(256);
  for (int i = 0; i < 256; ++i) clut[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(i), 0, 0, 255};
  std::vector<std::uint8_t> pixels(256);
  for (int i = 0; i < 256; ++i) pixels[i] = static_cast<std::uint8_t>(i);
  fx::Texture8P swizzled("s", 256, 1, 1, pixels.data(), clut.data(), true, &alloc);
  // Through the reader: the file's palette is unswizzled once.
  writers::PntxDesc d;
  d.format = fx::FORMAT_P8;
  d.flags = 1;
  d.width = 256;
  d.height = 1;
  d.pixels = pixels;
  // Makes each file entry unique: the low five bits of the index go to red and the upper three to
  // green. Entry 40, for example, has red 8 and green 1.
  for (int i = 0; i < 256; ++i) d.palette.push_back(static_cast<std::uint16_t>(0x8000 | ((i & 31) << 10) | ((i >> 5) << 5)));
  std::vector<std::uint8_t> file = writers::WritePntx(d);
  fx::TextureDesc desc;
  RawTexture_PixelValue palette[256];
  char error[128];
  ASSERT_TRUE(fx::ReadTextureFxFile(file.data(), file.size(), &desc, palette, error, sizeof error)) << error;
  // The reader has already put the palette in order, so it must clear the flag. With the flag
  // still set, the texture would remap again, and the second remap would undo the first.
  EXPECT_EQ(desc.mFlags & fx::kTextureDescSwizzled, 0u);
  fx::RawTexture* fromFile = fx::CreateRawTextureFromDesc("f", desc, &alloc);
  ASSERT_NE(fromFile, nullptr);
  for (const Row& r : rows) {
    RawTexture_PixelValue p;
    swizzled.GetPixelValue(r.index, 0, &p, 0);
    EXPECT_EQ(p.r, r.reads) << r.index;
    fromFile->GetPixelValue(r.index, 0, &p, 0);
    const RawTexture_PixelValue expect = fx::ExpandClutEntry(d.palette[static_cast<std::size_t>(r.reads)]);
    EXPECT_TRUE(Same(p, expect)) << r.index;
  }
  fx::DestroyRawTexture(fromFile, &alloc);
}

TEST_F(TextureFx, FourBitTexturesReadLowNibbleFirst) {
  std::vector<RawTexture_PixelValue> clut(16);
  for (int i = 0; i < 16; ++i) clut[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(i * 10), 0, 0, 255};
  std::vector<std::uint8_t> pixels = {0x21, 0x43};  // 4 pixels: 1, 2, 3, 4
  fx::Texture4P t("p4", 4, 1, 1, pixels.data(), clut.data(), false, &alloc);
  RawTexture_PixelValue px[4];
  t.GetNPixels(0, 0, px, 0, 4);
  // Red is ten times the palette index, so the values 10, 20, 30, 40 show the order in which the
  // nibbles were read.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(px[i].r, (i + 1) * 10);
}

TEST_F(TextureFx, SwizzledThirtyTwoBitIndexInterleavesXFirst) {
  std::vector<RawTexture_PixelValue> pixels(8 * 2);
  fx::Texture32b t("s", 8, 2, 1, pixels.data(), true, &alloc);
  // Bits are taken alternately from x and y until the shorter side runs out. A height of 2 has one
  // y bit, so the index is x0, y0, x1, x2 from the low end: (6, 0) gives 4 + 8 = 12 and (7, 1)
  // gives 15.
  struct Row {
    int x, y;
    std::uint32_t index;
  } rows[] = {{0, 0, 0}, {1, 0, 1}, {0, 1, 2}, {1, 1, 3}, {2, 0, 4}, {4, 0, 8}, {7, 1, 15}, {6, 0, 12}};
  for (const Row& r : rows) EXPECT_EQ(t.PixelIndex(r.x, r.y, 8, 2), r.index) << r.x << "," << r.y;
  // A read goes through the same index.
  pixels[15] = RawTexture_PixelValue{1, 2, 3, 4};
  RawTexture_PixelValue p;
  t.GetPixelValue(7, 1, &p, 0);
  EXPECT_TRUE(Same(p, pixels[15]));
}

TEST_F(TextureFx, ReadsOutsideALevelAreTransparentBlack) {
  std::vector<RawTexture_PixelValue> pixels(4, RawTexture_PixelValue{9, 9, 9, 9});
  fx::Texture32b t("t", 2, 2, 1, pixels.data(), false, &alloc);
  RawTexture_PixelValue px[4];
  // Starts at the last pixel of the row, so one pixel is inside and the next two are past the
  // edge. They must not wrap to the next row, whose pixels hold 9.
  t.GetNPixels(1, 0, px, 0, 3);
  EXPECT_TRUE(Same(px[0], pixels[0]));
  EXPECT_TRUE(Same(px[1], RawTexture_PixelValue{0, 0, 0, 0}));
  // Row 5 does not exist in a level two rows high.
  t.GetNPixels(0, 5, px, 0, 2);
  EXPECT_TRUE(Same(px[0], RawTexture_PixelValue{0, 0, 0, 0}));
  t.GetNPixels(0, 0, px, 3, 1);  // no such level
  EXPECT_TRUE(Same(px[0], RawTexture_PixelValue{0, 0, 0, 0}));
}

TEST_F(TextureFx, DxtColourBlocks) {
  // c0 = c1: three-colour mode, index 3 transparent black.
  const std::uint8_t equal[8] = {0x12, 0x34, 0x12, 0x34, 0xFF, 0xFF, 0xFF, 0xFF};
  RawTexture_PixelValue out[16];
  fx::DecodeColourBlock(equal, out, true);
  for (const auto& p : out) EXPECT_TRUE(Same(p, RawTexture_PixelValue{0, 0, 0, 0}));
  // c0 > c1: four colours; pure red and black, indices 0, 1, 2, 3 on row 0.
  const std::uint8_t four[8] = {0xF8, 0x00, 0x00, 0x00, 0x1B, 0x00, 0x00, 0x00};
  // The end points are big-endian 5-6-5 colours, and the top two bits of an index byte belong to
  // the leftmost pixel, so 0x1B reads 0, 1, 2, 3. The two middle colours use weights of 5/8 and
  // 3/8, not thirds: red 255 gives 159 and 95.
  fx::DecodeColourBlock(four, out, true);
  EXPECT_TRUE(Same(out[0], RawTexture_PixelValue{255, 0, 0, 255}));
  EXPECT_TRUE(Same(out[1], RawTexture_PixelValue{0, 0, 0, 255}));
  EXPECT_TRUE(Same(out[2], RawTexture_PixelValue{(5 * 255) >> 3, 0, 0, 255}));
  EXPECT_TRUE(Same(out[3], RawTexture_PixelValue{(3 * 255) >> 3, 0, 0, 255}));
}

TEST_F(TextureFx, DxtEncoderBlockCases) {
  auto fill = [](RawTexture_PixelValue c) {
    std::vector<RawTexture_PixelValue> v(16, c);
    return v;
  };
  {  // all transparent
    // Equal end points select three-colour mode, where index 3 is transparent, so the index bytes
    // are all ones. The colour of the hidden pixels does not reach the block.
    auto px = fill({200, 10, 10, 0});
    const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 4, 4, true, 50);
    const std::uint8_t expect[8] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(std::memcmp(b.bytes, expect, 8), 0);
  }
  {  // one opaque colour: colour0 it, colour1 black, indices 0
    // The channels fill their 5-6-5 fields, giving 0xFFFF. Black as the second end point is
    // smaller, so the block stays in four-colour mode.
    auto px = fill({0xF8, 0xFC, 0xF8, 255});
    const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 4, 4, true, 50);
    const std::uint8_t expect[8] = {0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::memcmp(b.bytes, expect, 8), 0);
  }
  {  // colours differing only in their low three bits are one entry
    auto px = fill({0x80, 0x40, 0x20, 255});
    // Green has six bits in the block, where 0x40 and 0x47 would be 16 and 17. They still count as
    // one colour because the encoder compares five bits per channel.
    for (int i = 0; i < 16; i += 2) px[i] = RawTexture_PixelValue{0x87, 0x47, 0x27, 255};
    const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 4, 4, true, 50);
    EXPECT_EQ(b.bytes[2], 0);
    EXPECT_EQ(b.bytes[3], 0);
    for (int r = 0; r < 4; ++r) EXPECT_EQ(b.bytes[4 + r], 0);
  }
  {  // one opaque colour and transparent pixels: black, the colour, indices 1 and 3
    // Transparency needs three-colour mode, which requires the first end point not to exceed the
    // second. That is why black comes first here and the colour moves to index 1.
    auto px = fill({0xF8, 0, 0, 255});
    px[0].a = 0;
    const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 4, 4, true, 50);
    EXPECT_EQ(b.bytes[0], 0);
    EXPECT_EQ(b.bytes[1], 0);
    EXPECT_EQ(b.bytes[2], 0xF8);
    // Two bits per pixel with the leftmost highest: 11 01 01 01 is 0xD5, and a row without the
    // transparent pixel is 0x55.
    EXPECT_EQ(b.bytes[4], 0xD5);  // 3, 1, 1, 1
    EXPECT_EQ(b.bytes[5], 0x55);
  }
  {  // a short block: missing rows stay zero
    auto px = fill({0xF8, 0, 0, 255});
    // Of the index bytes 4 to 7, one per row, the last two belong to rows that a 2 x 2 block does
    // not have.
    const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 2, 2, false, 50);
    EXPECT_EQ(b.bytes[6], 0);
    EXPECT_EQ(b.bytes[7], 0);
  }
}

TEST_F(TextureFx, DxtEncoderSearchesSixteenColoursAtQualityFifty) {
  // A gradient of 16 distinct greys: every pixel decodes close to itself.
  std::vector<RawTexture_PixelValue> px(16);
  for (int i = 0; i < 16; ++i) {
    const auto v = static_cast<std::uint8_t>(i * 16);
    px[i] = RawTexture_PixelValue{v, v, v, 255};
  }
  const fx::DxtBlock b = fx::DxtEncodeBlock(px.data(), 4, 4, false, 50);
  EXPECT_GT((b.bytes[0] << 8) | b.bytes[1], (b.bytes[2] << 8) | b.bytes[3]);  // four-colour mode
  RawTexture_PixelValue out[16];
  fx::DecodeColourBlock(b.bytes, out, true);
  // Sixteen greys have to share four colours, so the tolerance of 40 allows for the gap between
  // neighbouring palette colours.
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(out[i].r, px[i].r, 40) << i;
}

TEST_F(TextureFx, DxtLevelsRoundTripThroughTheTiledLayout) {
  // 16 x 8 (two tiles) and a 2 x 2 level that still takes a whole tile.
  for (std::uint32_t size : {16u, 2u}) {
    const std::uint32_t w = size, h = size == 16 ? 8 : 2;
    std::vector<RawTexture_PixelValue> src(w * h);
    // Each 4 x 4 block has a single colour, so encoding loses nothing that depends on its
    // neighbours. Colours alternate from block to block, so a block stored at the wrong place in
    // its tile shows up as red and blue exchanged.
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x)
        src[y * w + x] = (x / 4 + y / 4) % 2 == 0 ? RawTexture_PixelValue{0xF8, 0, 0, 255}
                                                  : RawTexture_PixelValue{0, 0, 0xF8, 255};
    fx::TextureDesc s = Desc32(src, w, h);
    fx::TextureDesc d;
    d.mFormat = fx::FORMAT_DXT1;
    d.mWidth = w;
    d.mHeight = h;
    d.mNumMips = 1;
    // The output descriptor has no pixel pointer, so Convert allocates the data from alloc and the
    // caller has to free it.
    ASSERT_TRUE(fx::Convert(s, d, 1, &alloc));
    fx::RawTexture* t = fx::CreateRawTextureFromDesc("d", d, &alloc);
    ASSERT_NE(t, nullptr);
    for (std::uint32_t y = 0; y < h; ++y)
      for (std::uint32_t x = 0; x < w; ++x) {
        RawTexture_PixelValue p;
        t->GetPixelValue(static_cast<int>(x), static_cast<int>(y), &p, 0);
        // 0xF8 is 31 in five bits, which the decoder expands to the full 255.
        EXPECT_EQ(p.r, src[y * w + x].r == 0xF8 ? 255 : 0) << x << "," << y;
        EXPECT_EQ(p.b, src[y * w + x].b == 0xF8 ? 255 : 0) << x << "," << y;
      }
    // The texture goes first because it reads from the block freed on the next line.
    fx::DestroyRawTexture(t, &alloc);
    alloc.Free(d.pTextureData, 0);
  }
}

TEST_F(TextureFx, PixelCacheServesOneLevelOnly) {
  fx::DXTnPixelCache cache(16, 16, &alloc);
  EXPECT_EQ(cache.NumEntries(), 4);
  RawTexture_PixelValue block[16];
  for (int i = 0; i < 16; ++i) block[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(i), 0, 0, 255};
  // Any position inside a block names the whole block, so (5, 2) stores the pixels from (4, 0) to
  // (7, 3). Reading (5, 2) back then takes column 1 of row 2, element 2 x 4 + 1 = 9.
  cache.AddPixelBlock(5, 2, 0, block);
  RawTexture_PixelValue p;
  ASSERT_TRUE(cache.GetPixelValue(5, 2, 0, &p));
  EXPECT_EQ(p.r, 2 * 4 + 1);
  // The level is part of the match: the same coordinates on another level must miss, or a read
  // would return pixels of the wrong size of image.
  EXPECT_FALSE(cache.GetPixelValue(5, 2, 1, &p));
  RawTexture_PixelValue row[4];
  // Returns four pixels of one block row, here row 3, which starts at element 12.
  ASSERT_TRUE(cache.GetPixelRow(4, 3, 0, row));
  EXPECT_EQ(row[0].r, 12);
  cache.ResetCache();
  EXPECT_FALSE(cache.GetPixelValue(5, 2, 0, &p));
}

TEST_F(TextureFx, ConvertRefusesOtherSources) {
  std::vector<std::uint8_t> pixels(4, 7);
  std::vector<RawTexture_PixelValue> clut(256);
  fx::TextureDesc p8;
  p8.mFormat = fx::FORMAT_P8;
  p8.mWidth = 2;
  p8.mHeight = 2;
  p8.mNumMips = 1;
  p8.pTextureData = pixels.data();
  p8.pClutData = clut.data();
  fx::TextureDesc out;
  out.mFormat = fx::FORMAT_DXT1;
  out.mWidth = 2;
  out.mHeight = 2;
  out.mNumMips = 1;
  // A palettised source must be turned down before anything is allocated, so a failed call leaves
  // the caller nothing to free.
  EXPECT_FALSE(fx::Convert(p8, out, 0, &alloc));
  EXPECT_EQ(out.pTextureData, nullptr);
  EXPECT_EQ(alloc.allocations, 0);
}

// ---------------------------------------------------------------- tinters

TEST(Tinters, Rows) {
  // The nine values form a 3 x 3 matrix for the additive tinter: each group of three says how much
  // one input channel adds to output red, green and blue. The multiply rows use the first group as
  // one factor per channel.
  const float black[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
  const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
  const float half[9] = {0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
  const float in[4] = {0.8f, 0.4f, 0.2f, 1.0f};
  float out[4];
  struct Row {
    const fx::Tinter* tinter;
    const float* params;
    const float* mask;
    float r, g, b;
  };
  fx::ScreenTinter screen;
  fx::AdditiveTinter add;
  fx::MultiplyTinter mul;
  const float zero = 0.0f;
  const Row rows[] = {
      {&screen, black, nullptr, 0.0f, 0.0f, 0.0f},
      {&add, identity, nullptr, 0.8f, 0.4f, 0.2f},
      {&mul, half, nullptr, 0.4f, 0.2f, 0.1f},
      {&mul, half, &zero, 0.8f, 0.4f, 0.2f},   // mask 0: coefficient 1
      {&add, black, &zero, 1.0f, 1.0f, 1.0f},  // every coefficient 1, clamped
  };
  // A mask of 0 moves each coefficient to 1. Multiplying then leaves the colour alone, while the
  // additive tinter sums the channels, 0.8 + 0.4 + 0.2 = 1.4, and clamps to 1.
  for (const Row& r : rows) {
    r.tinter->Tint(1, in, out, r.params, r.mask);
    EXPECT_NEAR(out[0], r.r, 1e-6);
    EXPECT_NEAR(out[1], r.g, 1e-6);
    EXPECT_NEAR(out[2], r.b, 1e-6);
  }
  // Pins both ends of the mask: at 1 the coefficient is used as given, at 0 it becomes 1.
  EXPECT_FLOAT_EQ(fx::ScaleTint(0.25f, 1.0f), 0.25f);
  EXPECT_FLOAT_EQ(fx::ScaleTint(0.25f, 0.0f), 1.0f);
}

TEST_F(TextureFx, TintedReadsSkipTransparentPixels) {
  std::vector<RawTexture_PixelValue> pixels = {{200, 100, 50, 0}, {200, 100, 50, 255}};
  fx::Texture32b t("t", 2, 1, 1, pixels.data(), false, &alloc);
  const float black[9] = {};
  // Switches tinting on for later reads. Multiplying by black makes a tinted pixel obvious, yet
  // the pixel with alpha 0 comes back with its colour intact.
  t.TurnOnTinting(nullptr, black, fx::TXRTINTRULE_MODE_MULTIPLY);
  RawTexture_PixelValue px[2];
  t.GetNPixels(0, 0, px, 0, 2);
  EXPECT_TRUE(Same(px[0], pixels[0]));
  EXPECT_TRUE(Same(px[1], RawTexture_PixelValue{0, 0, 0, 255}));
  EXPECT_TRUE(Same(pixels[1], RawTexture_PixelValue{200, 100, 50, 255}));  // the storage is untouched
}

TEST_F(TextureFx, TintTextureByType) {
  std::vector<RawTexture_PixelValue> pixels = {{200, 100, 50, 0}, {100, 100, 100, 255}};
  // The descriptor points at the vector, so TintTexture changes these pixels in place, unlike
  // tinting turned on for reads.
  fx::TextureDesc d = Desc32(pixels, 2, 1);
  const float half[9] = {0.5f, 0.5f, 0.5f, 0, 0, 0, 0, 0, 0};
  ASSERT_TRUE(fx::TintTexture(d, fx::TINT_MULTIPLY, half, &alloc, nullptr));
  // The whole-texture tint takes pixels of alpha 0 too.
  EXPECT_TRUE(Same(pixels[0], RawTexture_PixelValue{100, 50, 25, 0}));
  EXPECT_TRUE(Same(pixels[1], RawTexture_PixelValue{50, 50, 50, 255}));
  // A type outside the known tints is refused.
  EXPECT_FALSE(fx::TintTexture(d, static_cast<fx::TintType>(7), half, &alloc, nullptr));
}

TEST_F(TextureFx, TintingADxt1BlockKeepsItsModeAndColours) {
  // Four-colour block: red > dark red; a tint that maps red below dark red.
  std::vector<std::uint8_t> data(32, 0);
  data[0] = 0xF8;  // colour0 = red
  data[2] = 0x40;  // colour1 = a dark red (0x4000)
  data[4] = 0x1B;  // row 0: 0, 1, 2, 3
  fx::TextureDXTn t("d", 4, 4, 1, data.data(), fx::DXT1, &alloc);
  RawTexture_PixelValue before[4];
  t.GetNPixels(0, 0, before, 0, 4);
  // Screen with C0 = (0, 0, 0) on red: every end point goes to black; use
  // additive with red feeding blue to swap order instead.
  const float swap[9] = {0, 0, 1, 0, 0, 0, 0, 0, 0};  // out.b = in.r
  fx::AdditiveTinter add;
  t.TintTexture(&add, swap, nullptr);
  // Tinting rewrites the stored end points, so they are taken from the data again, high byte
  // first.
  const std::uint16_t c0 = static_cast<std::uint16_t>((data[0] << 8) | data[1]);
  const std::uint16_t c1 = static_cast<std::uint16_t>((data[2] << 8) | data[3]);
  // With the first end point no larger than the second, the block would switch to three-colour
  // mode and the pixel with index 3 would turn transparent.
  EXPECT_GT(c0, c1);  // still four-colour
  RawTexture_PixelValue after[4];
  t.GetNPixels(0, 0, after, 0, 4);
  // The pixel that was the brightest red is now the brightest blue.
  EXPECT_GT(after[0].b, after[1].b);
  EXPECT_GT(after[2].b, after[3].b);
}

// ---------------------------------------------------------------- blenders

namespace {

// One base and one layer blended over it. The percentage applies to the layer; the base is passed
// at 1.0. In the cases below the result keeps the base's alpha.
struct BlendCase {
  const char* name;
  fx::TXRBlendRule_Mode mode;
  RawTexture_PixelValue base;
  RawTexture_PixelValue layer;
  float percent;
  RawTexture_PixelValue expect;
};

}  // namespace

TEST_F(TextureFx, BlendRows) {
  // Add scales the layer by alpha / 128, so alpha 128 adds 40 as it is and alpha 255 adds 40 x 255
  // / 128 = 79. Soft light takes a signed offset from the layer's red alone and adds it to all
  // three channels: red 127 is neutral, and red 0 gives -128, so 200 becomes 72. That is why green
  // and blue move although the layer holds 0 there.
  const BlendCase cases[] = {
      {"add alpha 128", fx::TXRBLENDRULE_MODE_ADD, {10, 20, 30, 77}, {40, 50, 60, 128}, 1.0f, {50, 70, 90, 77}},
      {"add alpha 255", fx::TXRBLENDRULE_MODE_ADD, {10, 20, 30, 77}, {40, 50, 60, 255}, 1.0f, {89, 119, 149, 77}},
      {"add clamps", fx::TXRBLENDRULE_MODE_ADD, {200, 20, 30, 1}, {200, 0, 0, 255}, 1.0f, {255, 20, 30, 1}},
      {"overlay alpha 0", fx::TXRBLENDRULE_MODE_OVERLAY, {10, 20, 30, 40}, {250, 250, 250, 0}, 1.0f, {10, 20, 30, 40}},
      {"overlay full", fx::TXRBLENDRULE_MODE_OVERLAY, {10, 20, 30, 40}, {250, 0, 30, 255}, 1.0f, {250, 0, 30, 40}},
      {"overlay half", fx::TXRBLENDRULE_MODE_OVERLAY, {100, 100, 100, 9}, {200, 0, 100, 255}, 0.5f, {150, 50, 100, 9}},
      {"multiply full", fx::TXRBLENDRULE_MODE_MULTIPLY, {200, 100, 50, 3}, {255, 0, 128, 255}, 1.0f, {200, 0, 25, 3}},
      {"multiply alpha 0", fx::TXRBLENDRULE_MODE_MULTIPLY, {200, 100, 50, 3}, {0, 0, 0, 0}, 1.0f, {200, 100, 50, 3}},
      {"softlight 127", fx::TXRBLENDRULE_MODE_SOFTLIGHT, {10, 20, 30, 40}, {127, 0, 0, 255}, 1.0f, {10, 20, 30, 40}},
            // 128 / 127 x 128 is 129, clamped to the largest offset 127.
      {"softlight 255", fx::TXRBLENDRULE_MODE_SOFTLIGHT, {10, 200, 30, 40}, {255, 0, 0, 255}, 1.0f, {137, 255, 157, 40}},
      {"softlight 0", fx::TXRBLENDRULE_MODE_SOFTLIGHT, {100, 200, 30, 40}, {0, 0, 0, 255}, 1.0f, {0, 72, 0, 40}},
  };
  for (const BlendCase& c : cases) {
    // Starts at 1 instead of the base colour, so the expected result has to come from the sources
    // and not from old destination pixels.
    std::vector<RawTexture_PixelValue> dest(4, RawTexture_PixelValue{1, 1, 1, 1});
    std::vector<RawTexture_PixelValue> base(4, c.base), layer(4, c.layer);
    fx::Texture32b d("d", 2, 2, 1, dest.data(), false, &alloc);
    fx::Texture32b b("b", 2, 2, 1, base.data(), false, &alloc);
    fx::Texture32b l("l", 2, 2, 1, layer.data(), false, &alloc);
    // Order matters: the first source is the base and the second is laid over it.
    fx::RawTexture* sources[2] = {&b, &l};
    fx::TexBlendParams params[2];
    params[0].percent = 1.0f;
    params[1].percent = c.percent;
    ASSERT_TRUE(fx::BlendTextures(c.mode, &d, {0, 0, 2, 2}, 2, sources, nullptr, params, false, &alloc)) << c.name;
    for (const auto& p : dest)
      EXPECT_TRUE(Same(p, c.expect)) << c.name << ": " << int(p.r) << " " << int(p.g) << " " << int(p.b) << " "
                                     << int(p.a);
  }
}

TEST_F(TextureFx, LerpRows) {
  // One source at 1.0 copies it, alpha included; two sources sum with
  // rounding and keep only the low 8 bits.
  std::vector<RawTexture_PixelValue> dest(4);
  std::vector<RawTexture_PixelValue> a(4, RawTexture_PixelValue{10, 20, 30, 7});
  std::vector<RawTexture_PixelValue> b(4, RawTexture_PixelValue{250, 100, 2, 255});
  fx::Texture32b d("d", 2, 2, 1, dest.data(), false, &alloc);
  fx::Texture32b ta("a", 2, 2, 1, a.data(), false, &alloc);
  fx::Texture32b tb("b", 2, 2, 1, b.data(), false, &alloc);
  fx::RawTexture* one[1] = {&ta};
  fx::TexBlendParams p1[1];
  p1[0].percent = 1.0f;
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 2, 2}, 1, one, nullptr, p1, false, &alloc));
  EXPECT_TRUE(Same(dest[3], a[0]));
  fx::RawTexture* two[2] = {&ta, &tb};
  fx::TexBlendParams p2[2];
  p2[0].percent = 1.0f;
  // Both at 1.0 add up to more than the whole, so sums can pass 255. They wrap instead of
  // clamping: 10 + 250 = 260 is stored as 4, and alpha 7 + 255 = 262 as 6.
  p2[1].percent = 1.0f;
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 2, 2}, 2, two, nullptr, p2, false, &alloc));
  EXPECT_TRUE(Same(dest[0], RawTexture_PixelValue{(260) & 0xFF, 120, 32, (262) & 0xFF}));
}

TEST_F(TextureFx, LerpOverPalettisedSourcesUsesPremultipliedPalettes) {
  std::vector<RawTexture_PixelValue> clut(256, RawTexture_PixelValue{200, 100, 50, 255});
  // Each source gets its own palette because the blend scales the palette entries by that source's
  // percentage while it runs, and here the percentages differ.
  std::vector<RawTexture_PixelValue> clut2(clut);
  std::vector<std::uint8_t> idx(4, 0);
  fx::Texture8P p("p", 2, 2, 1, idx.data(), clut.data(), false, &alloc);
  fx::Texture8P q("q", 2, 2, 1, idx.data(), clut2.data(), false, &alloc);
  std::vector<RawTexture_PixelValue> dest(4);
  fx::Texture32b d("d", 2, 2, 1, dest.data(), false, &alloc);
  fx::RawTexture* src[2] = {&p, &q};
  fx::TexBlendParams params[2];
  params[0].percent = 0.5f;
  params[1].percent = 0.25f;
  // Each scaled entry is cut to a whole number before the sum: blue is 25 + 12 = 37 although 50 x
  // 0.25 is 12.5, and alpha is 127 + 63 = 190.
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 2, 2}, 2, src, nullptr, params, false, &alloc));
  EXPECT_TRUE(Same(dest[0], RawTexture_PixelValue{150, 75, 37, 190}));  // 100 + 50, 50 + 25, 25 + 12, 127 + 63
  // The palette is back and the texture is no longer prepared.
  EXPECT_TRUE(Same(p.GetClutValue(0), RawTexture_PixelValue{200, 100, 50, 255}));
  EXPECT_FALSE(p.IsReadyForFastBlend());
}

TEST_F(TextureFx, NarrowSourceWrapsInsideItsRegion) {
  // A 2-pixel-wide source blended over an 8-pixel-wide rectangle repeats.
  std::vector<RawTexture_PixelValue> src = {{1, 0, 0, 255}, {2, 0, 0, 255}};
  std::vector<RawTexture_PixelValue> dest(8);
  fx::Texture32b s("s", 2, 1, 1, src.data(), false, &alloc);
  fx::Texture32b d("d", 8, 1, 1, dest.data(), false, &alloc);
  fx::RawTexture* sources[1] = {&s};
  fx::TexBlendParams params[1];
  params[0].percent = 1.0f;
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 8, 1}, 1, sources, nullptr, params, false, &alloc));
  // The source is tiled, not stretched, so destination column x takes source column x modulo 2.
  for (int x = 0; x < 8; ++x) EXPECT_EQ(dest[x].r, 1 + x % 2) << x;
}

TEST_F(TextureFx, MirroredBlendWritesTheOtherSide) {
  std::vector<RawTexture_PixelValue> src = {{10, 0, 0, 255}, {20, 0, 0, 255}};
  std::vector<RawTexture_PixelValue> dest(8);
  fx::Texture32b s("s", 2, 1, 1, src.data(), false, &alloc);
  fx::Texture32b d("d", 8, 1, 1, dest.data(), false, &alloc);
  fx::RawTexture* sources[1] = {&s};
  fx::TexBlendParams params[1];
  params[0].percent = 1.0f;
  // The setting belongs to the blender and not to a texture, so it remains in force for later
  // blends. At 0.5 the mirror line of an 8-pixel row lies between columns 3 and 4, and column x is
  // mirrored to 7 - x.
  fx::SetBlendCenterU(0.5f);
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 2, 1}, 1, sources, nullptr, params, true, &alloc));
  EXPECT_EQ(dest[0].r, 10);
  EXPECT_EQ(dest[1].r, 20);
  EXPECT_EQ(dest[6].r, 20);
  EXPECT_EQ(dest[7].r, 10);
  // Columns outside the rectangle and its mirror image are not written.
  EXPECT_EQ(dest[3].r, 0);
}

TEST_F(TextureFx, HalfScaleSourcesDoubleEachPixel) {
  std::vector<RawTexture_PixelValue> src = {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}};
  std::vector<RawTexture_PixelValue> dest(4 * 2);
  fx::Texture32b s("s", 2, 2, 1, src.data(), false, &alloc);
  fx::Texture32b d("d", 4, 2, 1, dest.data(), false, &alloc);
  fx::RawTexture* sources[1] = {&s};
  // A scale of 2 makes the source count as twice its size, so columns 0 and 1 both read source
  // column 0. Without it the two-pixel row would repeat as 10, 20, 10, 20.
  const int scales[1] = {2};
  fx::TexBlendParams params[1];
  params[0].percent = 1.0f;
  ASSERT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, {0, 0, 4, 2}, 1, sources, scales, params, false, &alloc));
  const int row0[4] = {10, 10, 20, 20};
  for (int x = 0; x < 4; ++x) EXPECT_EQ(dest[x].r, row0[x]) << x;
}

// ---------------------------------------------------------------- palettes

TEST_F(TextureFx, SingleColourImageGivesOneEntry) {
  std::vector<RawTexture_PixelValue> src(16 * 16, RawTexture_PixelValue{120, 60, 30, 255});
  for (bool alphaAware : {false, true}) {
    // Indices and palette start with values that cannot be the right answer, so entries the
    // conversion failed to write would show.
    std::vector<std::uint8_t> idx(16 * 16, 99);
    std::vector<RawTexture_PixelValue> clut(256, RawTexture_PixelValue{1, 1, 1, 1});
    fx::TextureDesc s = Desc32(src, 16, 16);
    fx::TextureDesc d;
    d.mFormat = fx::FORMAT_P8;
    d.mWidth = 16;
    d.mHeight = 16;
    d.mNumMips = 1;
    d.pTextureData = idx.data();
    d.pClutData = clut.data();
    // The pixel and palette pointers are already set, so the results go into the caller's buffers
    // and nothing needs freeing. Flags 4 and 1 take the alpha-aware and the plain way, and both
    // must give the same palette.
    ASSERT_TRUE(fx::Convert(s, d, alphaAware ? 4 : 1, &alloc));
    for (std::uint8_t i : idx) EXPECT_EQ(i, 0);
    EXPECT_TRUE(Same(clut[0], RawTexture_PixelValue{120, 60, 30, 255}));
    // Entries the image does not need are cleared to zero.
    EXPECT_TRUE(Same(clut[1], RawTexture_PixelValue{0, 0, 0, 0}));
  }
}

TEST_F(TextureFx, TransparentEntryTakesBlackPixels) {
  std::vector<RawTexture_PixelValue> src(64);
  // The first eight pixels are nearly black but opaque; the other 56 have different reds, more
  // colours than the palette can hold.
  for (int i = 0; i < 64; ++i)
    src[i] = i < 8 ? RawTexture_PixelValue{3, 5, 7, 255}
                   : RawTexture_PixelValue{static_cast<std::uint8_t>(i * 4), 128, 200, 255};
  // 64 pixels of four bits each take 32 bytes.
  std::vector<std::uint8_t> idx(32);
  std::vector<RawTexture_PixelValue> clut(16);
  fx::TextureDesc s = Desc32(src, 8, 8);
  fx::TextureDesc d;
  d.mFormat = fx::FORMAT_P4;
  d.mWidth = 8;
  d.mHeight = 8;
  d.mNumMips = 1;
  d.pTextureData = idx.data();
  d.pClutData = clut.data();
  ASSERT_TRUE(fx::Convert(s, d, 0, &alloc));  // flags bit 0 clear: transparent entry kept
  // The transparent entry is the last of the 16, which leaves 15 for the other colours. Nearly
  // black pixels are sent to it, so they turn transparent despite their alpha of 255.
  EXPECT_TRUE(Same(clut[15], RawTexture_PixelValue{0, 0, 0, 0}));
  fx::Texture4P t("t", 8, 8, 1, idx.data(), clut.data(), false, &alloc);
  RawTexture_PixelValue p;
  t.GetPixelValue(0, 0, &p, 0);
  EXPECT_TRUE(Same(p, RawTexture_PixelValue{0, 0, 0, 0}));
  t.GetPixelValue(7, 7, &p, 0);
  EXPECT_EQ(p.a, 255);
  // The last pixel has red 63 x 4 = 252; the tolerance covers the sharing of 15 entries by 56
  // colours.
  EXPECT_NEAR(p.r, 252, 16);
}

TEST_F(TextureFx, EightBitRasterReceivesAlphaAwarePalette) {
  // A 32-bit composite with alpha ramps converts to 256 entries whose alphas
  // are the ranges' palette alphas.
  std::vector<RawTexture_PixelValue> src(64 * 64);
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      src[y * 64 + x] = RawTexture_PixelValue{static_cast<std::uint8_t>(x * 4), static_cast<std::uint8_t>(y * 4), 90,
                                              static_cast<std::uint8_t>(y < 32 ? 255 : 100)};
  std::vector<std::uint8_t> idx(64 * 64);
  std::vector<RawTexture_PixelValue> clut(256);
  fx::TextureDesc s = Desc32(src, 64, 64);
  fx::TextureDesc d;
  d.mFormat = fx::FORMAT_P8;
  d.mWidth = 64;
  d.mHeight = 64;
  d.mNumMips = 1;
  d.pTextureData = idx.data();
  d.pClutData = clut.data();
  ASSERT_TRUE(fx::Convert(s, d, 4, &alloc));
  int used = 0;
  // An entry of four zeros counts as unused. Any other must carry the alpha of one of the two
  // ranges present in the image.
  for (const auto& c : clut) {
    if (c.r == 0 && c.g == 0 && c.b == 0 && c.a == 0) continue;
    ++used;
    EXPECT_TRUE(c.a == 255 || c.a == 109) << int(c.a);
  }
  EXPECT_GT(used, 64);
  // Pixels map to an entry of their own alpha range, near their colour.
  fx::Texture8P t("t", 64, 64, 1, idx.data(), clut.data(), false, &alloc);
  for (int y : {0, 40}) {
    RawTexture_PixelValue p;
    t.GetPixelValue(20, y, &p, 0);
    // A range has one alpha for its pixels, so the source value of 100 comes back as 109, which is
    // 3 x 255 / 7 rounded down.
    EXPECT_EQ(p.a, y < 32 ? 255 : 109);
    // Column 20 has red 20 x 4 = 80, and merging of similar colours moves it a little.
    EXPECT_NEAR(p.r, 80, 24);
  }
}

TEST(PaletteBudget, AllOpaqueGivesRangeSevenEverything) {
  // Pixel counts by alpha range, from the most transparent to the most opaque.
  const std::uint32_t counts[8] = {0, 0, 0, 0, 0, 0, 0, 65536};
  int shares[8];
  fx::GetAlphaRangeCount(counts, shares);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(shares[i], 0);
  EXPECT_EQ(shares[7], 256);
  // One pixel in each range: every range gets at least one entry, 256 in all.
  const std::uint32_t few[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  fx::GetAlphaRangeCount(few, shares);
  int total = 0;
  for (int i = 0; i < 8; ++i) {
    // A range that has pixels must not be rounded down to no entries, since its pixels would then
    // have nothing to map to.
    EXPECT_GE(shares[i], 1) << i;
    total += shares[i];
  }
  EXPECT_EQ(total, 256);
  // Eight ranges centred on multiples of 255 / 7, about 36.4, put the first boundary at 18.2,
  // between 18 and 19.
  EXPECT_EQ(fx::AlphaRangeOf(18), 0);
  EXPECT_EQ(fx::AlphaRangeOf(19), 1);
  EXPECT_EQ(fx::AlphaRangeOf(255), 7);
  for (int i = 0; i < 1000; ++i) {
    const int r = fx::ClutRand();
    // Assertions stop the loop at the first bad value instead of reporting it up to a thousand
    // times.
    ASSERT_GE(r, 0);
    ASSERT_LE(r, 32767);
  }
}

// ---------------------------------------------------------------- PNTX bad input

TEST(PntxReader, RefusesWhatDoesNotFit) {
  // A valid 4 x 4 image of four-byte pixels, 64 bytes after a head of 36. Rows change it just
  // enough to reach the check they name.
  auto base = [] {
    writers::PntxDesc d;
    d.format = fx::FORMAT_A8R8G8B8;
    d.width = 4;
    d.height = 4;
    d.pixels.assign(64, 0);
    return d;
  };
  struct Row {
    const char* name;
    writers::PntxDesc desc;
    // The length the file is shortened to, not the number of bytes removed; 0 keeps it whole.
    std::size_t cut;
    const char* message;
  };
  std::vector<Row> rows;
  {
    Row r{"short head", base(), 20, "fewer than"};
    rows.push_back(r);
  }
  {
    Row r{"unknown format", base(), 0, "unknown format"};
    r.desc.format = 10;
    rows.push_back(r);
  }
  {
    Row r{"zero width", base(), 0, "outside 1.."};
    r.desc.width = 0;
    rows.push_back(r);
  }
  {
    Row r{"too many levels", base(), 0, "levels"};
    // A 4 x 4 image has three levels, 4, 2 and 1, so a fourth has no size.
    r.desc.mips = 4;
    rows.push_back(r);
  }
  {
    // 60 bytes leave the head and 24 of the 64 pixel bytes.
    Row r{"pixels cut", base(), 60, "pixel data"};
    rows.push_back(r);
  }
  {
    Row r{"data offset past the end", base(), 0, "pixel data"};
    // Added in 32 bits, this offset and the 64 pixel bytes wrap round to 48, which lies inside the
    // file. The bounds check must not rely on such a sum.
    r.desc.dataOffset = 0xFFFFFFF0u;
    rows.push_back(r);
  }
  {
    Row r{"swizzled 3 wide", base(), 0, "power of two"};
    r.desc.flags = 1;
    r.desc.width = 3;
    // 3 x 4 pixels of four bytes are present in full, so the width is the one thing left to
    // refuse: interleaving index bits needs sides that are powers of two.
    r.desc.pixels.assign(48, 0);
    rows.push_back(r);
  }
  {
    Row r{"P8 without palette", base(), 0, "palette"};
    r.desc.format = fx::FORMAT_P8;
    // One byte per pixel, so the pixels fit and the missing palette is what fails.
    r.desc.pixels.assign(16, 0);
    rows.push_back(r);
  }
  {
    Row r{"P4 palette cut", base(), 0, "palette"};
    r.desc.format = fx::FORMAT_P4;
    r.desc.pixels.assign(8, 0);
    r.desc.palette.assign(16, 0);
    // Two bytes past the true position: the 32-byte palette would end at 78 in a file of 76 bytes.
    r.desc.clutOffset = 36 + 8 + 2;
    rows.push_back(r);
  }
  {
    Row r{"DXT1 level smaller than its tile", base(), 0, "pixel data"};
    r.desc.format = fx::FORMAT_DXT1;
    r.desc.width = 2;
    r.desc.height = 2;
    r.desc.pixels.assign(8, 0);  // 2 x 2 / 2 would be 2 bytes; a tile is 32
    rows.push_back(r);
  }
  {
    Row r{"DXT1I4 without alpha plane", base(), 0, "alpha plane"};
    r.desc.format = fx::FORMAT_DXT1I4;
    // One full tile for the colours, so the refusal concerns the missing alpha data.
    r.desc.pixels.assign(32, 0);
    rows.push_back(r);
  }
  for (Row& r : rows) {
    std::vector<std::uint8_t> file = writers::WritePntx(r.desc);
    if (r.cut != 0) file.resize(r.cut);
    fx::TextureDesc out;
    RawTexture_PixelValue palette[256];
    char error[160] = "";
    EXPECT_FALSE(fx::ReadTextureFxFile(file.data(), file.size(), &out, palette, error, sizeof error)) << r.name;
    EXPECT_NE(std::strstr(error, r.message), nullptr) << r.name << ": " << error;
  }
  // The base file reads.
  std::vector<std::uint8_t> good = writers::WritePntx(base());
  fx::TextureDesc out;
  char error[160];
  // The palette may be null here because this format has no palette to expand.
  EXPECT_TRUE(fx::ReadTextureFxFile(good.data(), good.size(), &out, nullptr, error, sizeof error)) << error;
  // The descriptor points straight into the file buffer, after the 36-byte head, so the buffer has
  // to live as long as the descriptor is used.
  EXPECT_EQ(out.pTextureData, good.data() + 36);
}

TEST_F(TextureFx, RegionsAndRectanglesOutsideTheTexturesAreClipped) {
  // Rule files give any coordinates: a source region far outside its level
  // and a rectangle past the workspace read and write only inside.
  std::vector<RawTexture_PixelValue> src(4, RawTexture_PixelValue{7, 7, 7, 255});
  // Sixteen pixels for the 4 x 4 level and four more behind it as a guard; a write past the level
  // would change their value of 1.
  std::vector<RawTexture_PixelValue> dest(4 * 4 + 4, RawTexture_PixelValue{1, 1, 1, 1});
  fx::Texture32b s("s", 2, 2, 1, src.data(), false, &alloc);
  fx::Texture32b d("d", 4, 4, 1, dest.data(), false, &alloc);
  fx::RawTexture* sources[1] = {&s};
  // The rows combine what plain arithmetic cannot handle: floats too large for an int, NaN,
  // rectangle values whose sums overflow, and negative positions. Three of them are mirrored, so
  // the second write position is tried as well.
  struct Row {
    float u0, u1;
    fx::TexBlendRect rect;
    bool mirrored;
  } rows[] = {{-5.0f, 1e12f, {0, 0, 4, 4}, false},
              {1e12f, 2e12f, {2, 2, 2147483647, 2147483647}, true},
              {0.0f, 1.0f, {-2147483647, -3, 8, 8}, true},
              {std::numeric_limits<float>::quiet_NaN(), 1.0f, {1, 1, 1, 1}, true}};
  for (const Row& r : rows) {
    fx::TexBlendParams params[1];
    params[0].percent = 1.0f;
    params[0].u0 = r.u0;
    params[0].u1 = r.u1;
    // Clipping counts as success, even when a row's coordinates lie far outside.
    EXPECT_TRUE(fx::BlendTextures(fx::TXRBLENDRULE_MODE_LERP, &d, r.rect, 1, sources, nullptr, params, r.mirrored, &alloc));
  }
  for (int i = 16; i < 20; ++i) EXPECT_TRUE(Same(dest[i], RawTexture_PixelValue{1, 1, 1, 1}));  // past the level
}
