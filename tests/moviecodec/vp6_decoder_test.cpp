// The VP6 decoder calls: the bordered plane layout, the stand-in decoder, and
// libavcodec's decoder started for real and keeping its picture on bad data.
#include "moviecodec/vp6.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// Starts a decoder and stops it at the end of the scope. Where the start is refused, p stays null
// and the stop call gets that null instance.
struct Decoder {
  explicit Decoder(std::int32_t w, std::int32_t h) { result = VP6_StartDecoder(&p, w, h); }
  ~Decoder() { VP6_StopDecoder(&p); }
  VP6_PB_INSTANCE p = nullptr;
  std::int32_t result;
};

TEST(Vp6Decoder, PlanesSitInsideTheirBordersAndBordersRepeatTheEdges) {
  moviecodec::host::UseFakeDecoder(true);
  Decoder d(8, 4);
  // The choice of decoder is made at the start, so the switch can go back at once and does not
  // leak into other tests.
  moviecodec::host::UseFakeDecoder(false);
  ASSERT_EQ(0, d.result);
  VP6_YUV_CONFIG c{};
  VP6_GetYUVConfig(d.p, &c);
  // The border is 48 pixels on each side, and half that for chroma. An 8x4 picture takes 104 x 100
  // luma bytes and two planes of 52 x 50, together 15600.
  EXPECT_EQ(8 + 96, c.YStride);
  EXPECT_EQ(52, c.UVStride);
  EXPECT_EQ(static_cast<std::uint32_t>((8 + 96) * (4 + 96) * 3 / 2), c.BufferSize);
  EXPECT_EQ(c.Buffer + 48 * c.YStride + 48, c.YBuffer);
  // The U plane follows the 10400 luma bytes, and its picture starts 24 rows and 24 columns into
  // it.
  EXPECT_EQ(c.Buffer + c.YStride * 100 + 24 * c.UVStride + 24, c.UBuffer);
  EXPECT_EQ(c.UBuffer + c.UVStride * 50, c.VBuffer);

  // A picture whose pixel (x, y) is 10 y + x, chroma 100 + value.
  std::vector<std::uint8_t> y(8 * 4), u(4 * 2), v(4 * 2);
  for (int r = 0; r < 4; ++r) {
    for (int x = 0; x < 8; ++x) y[r * 8 + x] = static_cast<std::uint8_t>(10 * r + x);
  }
  for (int i = 0; i < 8; ++i) {
    u[i] = static_cast<std::uint8_t>(100 + i);
    v[i] = static_cast<std::uint8_t>(200 + i);
  }
  moviecodec::CopyIntoBordered(y.data(), 8, u.data(), v.data(), 4, c);
  // Negative and overlarge coordinates are meant: they reach into the border around the picture.
  const auto Y = [&](int x, int r) { return c.YBuffer[r * c.YStride + x]; };
  struct Case {
    int x, r;
    // Outside the picture each coordinate is clamped to the nearest edge: (55, 3) is the last
    // border column and repeats pixel (7, 3), 37, and (2, 51) is the last border row and repeats
    // (2, 3), 32.
    int expected;
  } cases[] = {{0, 0, 0},    {7, 3, 37},   {3, 2, 23},  {-48, -48, 0}, {-1, 2, 20},
               {55, 3, 37},  {8, 0, 7},    {2, 51, 32}, {2, -1, 2},    {55, -48, 7}};
  for (const Case& k : cases) EXPECT_EQ(k.expected, Y(k.x, k.r)) << k.x << "," << k.r;
  EXPECT_EQ(100, c.UBuffer[-24 * c.UVStride - 24]);
  // The last corner of the U border repeats the last chroma sample, 100 + 7.
  EXPECT_EQ(107, c.UBuffer[(1 + 24) * c.UVStride + 3 + 24]);
  EXPECT_EQ(204, c.VBuffer[1 * c.UVStride]);
}

TEST(Vp6Decoder, TheStandInFillsPlanesAndRefusesShortPayloads) {
  moviecodec::host::UseFakeDecoder(true);
  Decoder d(16, 16);
  moviecodec::host::UseFakeDecoder(false);
  ASSERT_EQ(0, d.result);
  const std::uint8_t frame[] = {50, 60, 70};
  ASSERT_EQ(0, VP6_DecodeFrameToYUV(d.p, frame, 3));
  EXPECT_LT(VP6_DecodeFrameToYUV(d.p, frame, 2), 0);
  VP6_YUV_CONFIG c{};
  VP6_GetYUVConfig(d.p, &c);
  EXPECT_EQ(50, c.YBuffer[5 * c.YStride + 5]);
  EXPECT_EQ(60, c.UBuffer[0]);
  EXPECT_EQ(70, c.VBuffer[0]);
}

TEST(Vp6Decoder, SizesTheDecoderCannotTakeAreRefused) {
  // Zero and negative sizes, odd widths and heights, and a width that is too large.
  const std::int32_t sizes[][2] = {{0, 16}, {16, 0}, {-2, 16}, {15, 16}, {16, 15}, {8192, 16}};
  for (const auto& s : sizes) {
    Decoder d(s[0], s[1]);
    EXPECT_LT(d.result, 0) << s[0] << "x" << s[1];
    EXPECT_EQ(nullptr, d.p);
  }
}

TEST(Vp6Decoder, LibavcodecStartsAndABadFrameKeepsThePicture) {
  Decoder d(64, 48);
  ASSERT_EQ(0, d.result) << "libavcodec's VP6 decoder opens";
  VP6_YUV_CONFIG before{};
  VP6_GetYUVConfig(d.p, &before);
  // A copy is needed because the configuration points into the decoder's own buffer.
  const std::vector<std::uint8_t> copy(before.Buffer, before.Buffer + before.BufferSize);
  const std::uint8_t junk[] = {0xFF, 0x00, 0x13, 0x37, 0x42};
  EXPECT_LT(VP6_DecodeFrameToYUV(d.p, junk, sizeof junk), 0);
  // An empty frame is an error too, and the comparison below covers both failed calls, borders
  // included.
  EXPECT_LT(VP6_DecodeFrameToYUV(d.p, nullptr, 0), 0);
  VP6_YUV_CONFIG after{};
  VP6_GetYUVConfig(d.p, &after);
  EXPECT_EQ(copy, std::vector<std::uint8_t>(after.Buffer, after.Buffer + after.BufferSize));
}

}  // namespace
