// Baked raster sizes and the box filters that shrink working-texture data.
#include <gtest/gtest.h>

#include <vector>

#include "facegen/working_texture.h"

using namespace TULM::Pelvan;
using KZ::TextureFX::RawTexture_PixelValue;

// In the 256x256 rows 0x40 halves the width and 0x80 the height, and a side of 1 never drops to 0.
// The flag alone does not decide: the 1x64 row keeps its height under 0x80.
TEST(BakedRaster, HalvingByTheSelectionFlags) {
  struct Row {
    int w, h;
    std::uint32_t flags;
    int nw, nh;
  } rows[] = {
      {256, 256, 0xC0, 128, 128}, {256, 256, 0x80, 256, 128}, {256, 256, 0x40, 128, 256},
      {256, 256, 0x00, 256, 256}, {1, 1, 0xC0, 1, 1},         {1, 64, 0x80, 1, 64},
      {2, 1, 0xC0, 1, 1},         {512, 256, 0x40, 256, 256},
  };
  for (const Row& r : rows) {
    int w = 0, h = 0;
    BakedRasterSize(r.w, r.h, r.flags, &w, &h);
    EXPECT_EQ(w, r.nw) << r.w << "x" << r.h << " flags " << r.flags;
    EXPECT_EQ(h, r.nh) << r.w << "x" << r.h << " flags " << r.flags;
  }
}

TEST(BakedRaster, ThirtyTwoBitBoxesAverage) {
  std::vector<RawTexture_PixelValue> src(4 * 2);
  // Red is ten times the index and alpha the index itself, so a sum shows which pixels a box took:
  // with rows of 4, the left 2x2 box is 0, 1, 4 and 5.
  for (int i = 0; i < 8; ++i) src[i] = RawTexture_PixelValue{static_cast<std::uint8_t>(i * 10), 3, 255, static_cast<std::uint8_t>(i)};
  std::vector<RawTexture_PixelValue> dst(2);
  ASSERT_TRUE(ResizePixels32(src.data(), 4, 2, dst.data(), 2, 1));
  EXPECT_EQ(dst[0].r, (0 + 10 + 40 + 50) / 4);
  EXPECT_EQ(dst[1].r, (20 + 30 + 60 + 70) / 4);
  // 18 / 4 gives 4: the fraction is cut, not rounded.
  EXPECT_EQ(dst[1].a, (2 + 3 + 6 + 7) / 4);
  EXPECT_FALSE(ResizePixels32(src.data(), 4, 2, dst.data(), 8, 1));
  EXPECT_FALSE(ResizePixels32(src.data(), 4, 2, dst.data(), 0, 1));
}

TEST(BakedRaster, EightBitBoxesPickAnEntryOfTheTargetsAlpha) {
  std::vector<RawTexture_PixelValue> palette(256, RawTexture_PixelValue{9, 9, 9, 77});
  palette[0] = {0, 0, 0, 0};
  palette[1] = {200, 0, 0, 255};
  palette[2] = {100, 0, 0, 128};
  palette[3] = {10, 20, 30, 0};
  palette[4] = {30, 40, 50, 0};
  palette[5] = {21, 31, 41, 0};
  palette[6] = {199, 1, 0, 255};
  struct Row {
    const char* name;
    std::uint8_t box[4];
    // In the average row, entries 3 and 4 mix to (20, 30, 40), and entry 5 is nearest at one off
    // per channel. In the second row 6 and 1 share alpha 255, and 6 wins by coming first in the
    // box.
    std::uint8_t expect;
  } rows[] = {
      {"highest alpha wins", {2, 1, 2, 2}, 1},
      {"first of the highest", {6, 1, 2, 2}, 6},
      {"all transparent: average colour", {3, 4, 3, 4}, 5},
      {"transparent black in the box", {1, 0, 1, 1}, 0},
  };
  for (const Row& r : rows) {
    std::uint8_t dst = 99;
    ASSERT_TRUE(ResizePixels8(r.box, palette.data(), 2, 2, &dst, 1, 1));
    EXPECT_EQ(dst, r.expect) << r.name;
  }
  // The nearest entry of the target's alpha, the first on ties.
  std::vector<RawTexture_PixelValue> none(256, RawTexture_PixelValue{5, 5, 5, 200});
  none[7] = {1, 1, 1, 100};
  const std::uint8_t box[4] = {7, 7, 7, 7};
  std::uint8_t dst = 99;
  ASSERT_TRUE(ResizePixels8(box, none.data(), 2, 2, &dst, 1, 1));
  EXPECT_EQ(dst, 7);
  const std::uint8_t box2[4] = {7, 9, 9, 9};  // alpha 200 wins; entries 0..6 and 8.. all equal it
  ASSERT_TRUE(ResizePixels8(box2, none.data(), 2, 2, &dst, 1, 1));
  // The index is looked up in the palette, not copied from the box: 9 has the winning alpha, yet 0
  // comes back.
  EXPECT_EQ(dst, 0);
}
