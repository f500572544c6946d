// Vertices the chip reads from memory: indexed attributes from big-endian
// arrays in each component type and colour format, display lists, and the
// per-vertex matrix index, each drawn against the same scene sent as
// direct float vertices.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

// A display list's primitive byte.
constexpr std::uint8_t Command(GXPrimitive primitive, GXVtxFmt format) {
  return static_cast<std::uint8_t>(static_cast<std::uint32_t>(primitive) | static_cast<std::uint32_t>(format));
}

std::vector<std::uint8_t> ReadEfb() {
  std::vector<std::uint8_t> rgba(std::size_t{kSize} * kSize * 4);
  console::host::GXReadEfb(0, 0, kSize, kSize, rgba.data(), nullptr);
  return rgba;
}

// Big-endian writers of array elements.
void Put(std::vector<std::uint8_t>& out, GXCompType type, double value) {
  switch (type) {
    case GX_U8:
    case GX_S8: out.push_back(static_cast<std::uint8_t>(static_cast<int>(value))); return;
    case GX_U16:
    case GX_S16: {
      const auto v = static_cast<std::uint16_t>(static_cast<int>(value));
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
      return;
    }
    default: {
      const std::uint32_t w = std::bit_cast<std::uint32_t>(static_cast<float>(value));
      for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(w >> shift));
      return;
    }
  }
}

class GxVertexArrays : public GxTest {
 protected:
  void SetUp() override {
    GxTest::SetUp();
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetCullMode(GX_CULL_NONE);
  }
  void TearDown() override {
    Mtx identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    for (std::uint32_t id = GX_PNMTX0; id <= GX_PNMTX9; id += 3) GXLoadPosMtxImm(identity, id);
    GXSetCurrentMtx(GX_PNMTX0);
    for (std::uint32_t a = GX_VA_POS; a <= GX_VA_TEX7; ++a)
      GXSetVtxAttrFmt(GX_VTXFMT0, static_cast<GXAttr>(a), GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT0, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
    GxTest::TearDown();
  }
};

// Positions in every component type, with fraction bits from 0 to 31. The
// stored corners are the same integers in every row (larger in the 16-bit
// rows); a position matrix that scales by 2^frac brings each row's quad to
// the same pixels, so the indexed draw must match a direct float draw of
// stored / 2^frac through the same matrix.
TEST_F(GxVertexArrays, IndexedPositionsInEveryTypeDrawAsDirectFloats) {
  struct Case {
    GXCompType type;
    std::uint8_t frac;
    GXCompCnt count;
    double scale;  // of the stored integers
  };
  const Case cases[] = {
      {GX_U8, 0, GX_POS_XYZ, 1},    {GX_U8, 4, GX_POS_XYZ, 1},    {GX_S8, 0, GX_POS_XYZ, 1},
      {GX_S8, 7, GX_POS_XY, 1},     {GX_U16, 0, GX_POS_XYZ, 256}, {GX_U16, 12, GX_POS_XYZ, 256},
      {GX_S16, 4, GX_POS_XYZ, 256}, {GX_S16, 31, GX_POS_XY, 256}, {GX_F32, 0, GX_POS_XYZ, 1},
  };
  // Corners in half pixels, within the signed 8-bit range.
  const double corners[4][2] = {{7, 11}, {121, 9}, {117, 125}, {5, 115}};
  const GXColor colours[4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 0, 255}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " frac " << int{c.frac});
    const double unit = c.type == GX_F32 ? 1.0 : std::ldexp(1.0, -c.frac);  // the value of one stored step
    const float perValue = static_cast<float>(1.0 / (2.0 * c.scale * unit));
    const Mtx m = {{perValue, 0, 0, 0}, {0, perValue, 0, 0}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(m, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);

    Clear(GXColor{0, 0, 0, 255});
    Describe(false);
    GXBegin(GX_QUADS, GX_VTXFMT0, 4);
    for (int i = 0; i < 4; ++i) {
      GXPosition3f32(static_cast<float>(corners[i][0] * c.scale * unit),
                     static_cast<float>(corners[i][1] * c.scale * unit), 0.0f);
      GXColor4u8(colours[i].r, colours[i].g, colours[i].b, colours[i].a);
    }
    const std::vector<std::uint8_t> direct = ReadEfb();
    const std::size_t centre = (32 * kSize + 32) * 4;
    ASSERT_GT(direct[centre] + direct[centre + 1] + direct[centre + 2], 0);

    // Two unused elements first, and padding between elements, so that the
    // index and the stride both matter.
    std::vector<std::uint8_t> array;
    const std::uint8_t stride = 16;
    for (int i = 0; i < 6; ++i) {
      const std::size_t start = array.size();
      const int corner = i < 2 ? 0 : i - 2;
      Put(array, c.type, corners[corner][0] * c.scale);
      Put(array, c.type, corners[corner][1] * c.scale);
      if (c.count == GX_POS_XYZ) Put(array, c.type, 0.0);
      array.resize(start + stride, 0xEE);
    }
    for (GXAttrType index : {GX_INDEX8, GX_INDEX16}) {
      SCOPED_TRACE(index == GX_INDEX8 ? "8-bit indices" : "16-bit indices");
      Clear(GXColor{0, 0, 0, 255});
      GXClearVtxDesc();
      GXSetVtxDesc(GX_VA_POS, index);
      GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
      GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, c.count, c.type, c.frac);
      GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
      GXSetArray(GX_VA_POS, array.data(), stride);
      GXBegin(GX_QUADS, GX_VTXFMT1, 4);
      for (int i = 0; i < 4; ++i) {
        if (index == GX_INDEX8) GXPosition1x8(static_cast<std::uint8_t>(i + 2));
        else GXPosition1x16(static_cast<std::uint16_t>(i + 2));
        GXColor4u8(colours[i].r, colours[i].g, colours[i].b, colours[i].a);
      }
      EXPECT_TRUE(ReadEfb() == direct);
    }
  }
}

// A fixed-point value reads as the stored integer over 2^frac: 52 with 4
// fraction bits is 3.25, so a quad edge stored so lands where 3.25 does.
TEST_F(GxVertexArrays, FractionBitsDivideTheStoredInteger) {
  alignas(32) std::uint8_t positions[4][4] = {};  // s16 x, y
  const std::int16_t xy[4][2] = {{52, 64}, {640, 64}, {640, 320}, {52, 320}};  // 3.25 .. 40, 4 .. 20
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 2; ++k) {
      positions[i][2 * k] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(xy[i][k]) >> 8);
      positions[i][2 * k + 1] = static_cast<std::uint8_t>(xy[i][k]);
    }
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_S16, 4);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
  GXSetArray(GX_VA_POS, positions, 4);
  GXBegin(GX_QUADS, GX_VTXFMT1, 4);
  for (std::uint8_t i = 0; i < 4; ++i) {
    GXPosition1x8(i);
    GXColor4u8(255, 255, 255, 255);
  }
  // Pixel centres at x + 0.5: column 3 (3.5) is inside an edge at 3.25,
  // column 2 is not; the far edge at 40 takes column 39 only.
  EXPECT_EQ(Pixel(2, 10).r, 0);
  EXPECT_EQ(Pixel(3, 10).r, 255);
  EXPECT_EQ(Pixel(39, 10).r, 255);
  EXPECT_EQ(Pixel(40, 10).r, 0);
}

// Each colour format, packed by hand, read through an array and drawn flat;
// the alpha is shown through the stage as grey.
TEST_F(GxVertexArrays, ColourFormatsExpandToEightBits) {
  struct Case {
    GXCompType format;
    GXCompCnt count;
    std::vector<std::uint8_t> bytes;
    GXColor expected;
  };
  // (255, 128, 0, 255) in each format: RGB565 0xFC00 and RGBA4 0xF80F, 6-bit
  // and 5-bit fields repeating their high bits when widened.
  const Case cases[] = {
      {GX_RGB565, GX_CLR_RGB, {0xFC, 0x00}, {255, 130, 0, 255}},
      {GX_RGB8, GX_CLR_RGB, {255, 128, 0}, {255, 128, 0, 255}},
      {GX_RGBX8, GX_CLR_RGB, {255, 128, 0, 7}, {255, 128, 0, 255}},
      {GX_RGBA4, GX_CLR_RGBA, {0xF8, 0x0F}, {255, 136, 0, 255}},
      {GX_RGBA4, GX_CLR_RGBA, {0x1E, 0x95}, {17, 238, 153, 85}},
      {GX_RGBA6, GX_CLR_RGBA, {0xFE, 0x00, 0x3F}, {255, 130, 0, 255}},
      {GX_RGBA6, GX_CLR_RGBA, {0x04, 0x10, 0x41}, {4, 4, 4, 4}},
      {GX_RGBA8, GX_CLR_RGBA, {255, 128, 0, 96}, {255, 128, 0, 96}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "format " << c.format << " first byte " << int{c.bytes[0]});
    std::vector<std::uint8_t> array(8, 0x55);  // element 1 of stride 4
    std::memcpy(array.data() + 4, c.bytes.data(), c.bytes.size());
    for (bool alpha : {false, true}) {
      Clear(GXColor{0, 0, 0, 255});
      if (alpha) GXSetTevColorIn(GX_TEVSTAGE0, GX_CC_ZERO, GX_CC_ZERO, GX_CC_ZERO, GX_CC_RASA);
      GXClearVtxDesc();
      GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
      GXSetVtxDesc(GX_VA_CLR0, GX_INDEX16);
      GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
      GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, c.count, c.format, 0);
      GXSetArray(GX_VA_CLR0, array.data(), 4);
      GXBegin(GX_QUADS, GX_VTXFMT1, 4);
      const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
      for (int i = 0; i < 4; ++i) {
        GXPosition3f32(xs[i], ys[i], 0.5f);
        GXColor1x16(1);
      }
      const GXColor p = Pixel(20, 20);
      if (alpha) {
        EXPECT_EQ(p.r, c.expected.a);
      } else {
        EXPECT_EQ(p.r, c.expected.r);
        EXPECT_EQ(p.g, c.expected.g);
        EXPECT_EQ(p.b, c.expected.b);
      }
      GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    }
  }
}

// Texture coordinates in every type, indexed, sample a texture as the float
// coordinates do.
TEST_F(GxVertexArrays, IndexedTextureCoordinatesInEveryTypeSampleAsFloats) {
  alignas(32) static std::uint8_t texels[8 * 8];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) texels[(y / 4) * 32 + (y % 4) * 8 + x] = static_cast<std::uint8_t>(x * 30 + y * 4);
  GXTexObj obj;
  GXInitTexObj(&obj, texels, 8, 8, GX_TF_I8, GX_REPEAT, GX_REPEAT, FALSE);
  GXInitTexObjFilter(&obj, GX_NEAR, GX_NEAR);
  GXLoadTexObj(&obj, GX_TEXMAP0);
  GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD0, GX_TEXMAP0, GX_COLOR0A0);
  GXSetTevOp(GX_TEVSTAGE0, GX_REPLACE);
  struct Case {
    GXCompType type;
    std::uint8_t frac;
    GXCompCnt count;
  };
  const Case cases[] = {{GX_U8, 0, GX_TEX_ST}, {GX_U8, 6, GX_TEX_ST},  {GX_S8, 5, GX_TEX_ST},
                        {GX_U16, 14, GX_TEX_ST}, {GX_S16, 13, GX_TEX_S}, {GX_F32, 0, GX_TEX_ST}};
  const double st[4][2] = {{0, 0}, {2, 0}, {2, 2}, {0, 2}};
  const float xs[4] = {0, 64, 64, 0}, ys[4] = {0, 0, 64, 64};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << " frac " << int{c.frac});
    Clear(GXColor{0, 0, 0, 255});
    TexturedQuad(0, 0, 64, 64, 0, 0, 2, c.count == GX_TEX_S ? 0 : 2);
    const std::vector<std::uint8_t> direct = ReadEfb();
    std::vector<std::uint8_t> array;
    for (const auto& v : st) {
      const double scale = c.type == GX_F32 ? 1.0 : std::ldexp(1.0, c.frac);
      Put(array, c.type, v[0] * scale);
      if (c.count == GX_TEX_ST) Put(array, c.type, v[1] * scale);
    }
    const std::uint8_t stride = static_cast<std::uint8_t>(array.size() / 4);
    Clear(GXColor{0, 0, 0, 255});
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
    GXSetVtxDesc(GX_VA_TEX0, GX_INDEX8);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA8, 0);
    GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_TEX0, c.count, c.type, c.frac);
    GXSetArray(GX_VA_TEX0, array.data(), stride);
    GXBegin(GX_QUADS, GX_VTXFMT1, 4);
    for (std::uint8_t i = 0; i < 4; ++i) {
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor4u8(255, 255, 255, 255);
      GXTexCoord1x8(i);
    }
    EXPECT_TRUE(ReadEfb() == direct);
  }
}

// The position-matrix index picks the matrix of each vertex: two quads drawn
// in one primitive through slots 1 and 2 land where each draws with its
// slot as the current matrix.
TEST_F(GxVertexArrays, MatrixIndexPicksEachVertexsMatrix) {
  const Mtx left = {{1, 0, 0, 4}, {0, 1, 0, 8}, {0, 0, 1, 0}};
  const Mtx right = {{0.5f, 0, 0, 36}, {0, 2, 0, 4}, {0, 0, 1, 0}};
  GXLoadPosMtxImm(left, GX_PNMTX1);
  GXLoadPosMtxImm(right, GX_PNMTX2);
  const float xs[4] = {0, 20, 20, 0}, ys[4] = {0, 0, 20, 20};
  for (std::uint32_t slot : {GX_PNMTX1, GX_PNMTX2}) {
    GXSetCurrentMtx(slot);
    Quad(xs[0], ys[0], xs[2], ys[2], 0.5f, GXColor{200, 100, static_cast<std::uint8_t>(slot * 10), 255});
  }
  const std::vector<std::uint8_t> separate = ReadEfb();
  Clear(GXColor{0, 0, 0, 0});
  GXSetCurrentMtx(GX_PNMTX0);
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
  GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
  GXSetVtxDesc(GX_VA_CLR0, GX_DIRECT);
  GXBegin(GX_QUADS, GX_VTXFMT0, 8);
  for (std::uint32_t slot : {GX_PNMTX1, GX_PNMTX2})
    for (int i = 0; i < 4; ++i) {
      GXMatrixIndex1u8(static_cast<std::uint8_t>(slot));
      GXPosition3f32(xs[i], ys[i], 0.5f);
      GXColor4u8(200, 100, static_cast<std::uint8_t>(slot * 10), 255);
    }
  EXPECT_TRUE(ReadEfb() == separate);
}

// A display list in the chip's encoding: a strip of 16-bit position indices
// with 8-bit colour indices and direct float texture coordinates, a 0x00 pad
// between two primitives, and the position-matrix index, draws as the same
// vertices sent one call at a time.
class GxDisplayList : public GxVertexArrays {
 protected:
  static void Declare() {
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_PNMTXIDX, GX_DIRECT);
    GXSetVtxDesc(GX_VA_POS, GX_INDEX16);
    GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
    GXSetVtxDesc(GX_VA_TEX0, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_POS, GX_POS_XYZ, GX_S16, 2);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_CLR0, GX_CLR_RGBA, GX_RGBA6, 0);
    GXSetVtxAttrFmt(GX_VTXFMT2, GX_VA_TEX0, GX_TEX_ST, GX_F32, 0);
  }
  void SetUp() override {
    GxVertexArrays::SetUp();
    const Mtx shifted = {{1, 0, 0, 2}, {0, 1, 0, 3}, {0, 0, 1, 0}};
    GXLoadPosMtxImm(shifted, GX_PNMTX3);
    for (int i = 0; i < 6; ++i) {
      const std::int16_t v[3] = {static_cast<std::int16_t>(kPos[i][0] * 4), static_cast<std::int16_t>(kPos[i][1] * 4),
                                 static_cast<std::int16_t>(2)};
      for (int k = 0; k < 3; ++k) {
        positions_[i * 3 + k][0] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v[k]) >> 8);
        positions_[i * 3 + k][1] = static_cast<std::uint8_t>(v[k]);
      }
    }
    for (int i = 0; i < 6; ++i)
      for (int k = 0; k < 3; ++k) colours_[i][k] = kColours[i][k];
  }
  static constexpr float kPos[6][2] = {{4, 4}, {4, 40}, {30, 8}, {28, 36}, {60, 6}, {58, 60}};
  static constexpr std::uint8_t kColours[6][3] = {{0xFC, 0x10, 0x3F}, {0x03, 0xF0, 0x3F}, {0x00, 0x0F, 0xFF},
                                                  {0xFF, 0xF0, 0x3F}, {0x80, 0x82, 0x3F}, {0x13, 0x57, 0x9F}};
  alignas(32) std::uint8_t positions_[18][2] = {};
  alignas(32) std::uint8_t colours_[6][3] = {};
};

TEST_F(GxDisplayList, DrawsAsTheImmediatePath) {
  const float tex[6][2] = {{0, 0}, {0, 1}, {0.5f, 0}, {0.5f, 1}, {1, 0}, {1, 1}};
  const std::uint8_t matrix[6] = {GX_PNMTX0, GX_PNMTX0, GX_PNMTX3, GX_PNMTX3, GX_PNMTX0, GX_PNMTX0};
  // Immediate: a strip of four, then a triangle of the last three.
  Declare();
  GXSetArray(GX_VA_POS, positions_, 6);
  GXSetArray(GX_VA_CLR0, colours_, 3);
  auto vertex = [&](int i) {
    GXMatrixIndex1u8(matrix[i]);
    GXPosition1x16(static_cast<std::uint16_t>(i));
    GXColor1x8(static_cast<std::uint8_t>(i));
    GXTexCoord2f32(tex[i][0], tex[i][1]);
  };
  GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT2, 4);
  for (int i = 0; i < 4; ++i) vertex(i);
  GXBegin(GX_TRIANGLES, GX_VTXFMT2, 3);
  for (int i = 3; i < 6; ++i) vertex(i);
  const std::vector<std::uint8_t> immediate = ReadEfb();

  alignas(32) std::uint8_t list[96] = {};
  std::size_t at = 0;
  auto put = [&](const void* p, std::size_t n) {
    std::memcpy(list + at, p, n);
    at += n;
  };
  auto putVertex = [&](int i) {
    const std::uint8_t head[4] = {matrix[i], 0, static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i)};
    put(head, 4);
    for (float f : tex[i]) {
      const std::uint32_t w = std::bit_cast<std::uint32_t>(f);
      const std::uint8_t be[4] = {static_cast<std::uint8_t>(w >> 24), static_cast<std::uint8_t>(w >> 16),
                                  static_cast<std::uint8_t>(w >> 8), static_cast<std::uint8_t>(w)};
      put(be, 4);
    }
  };
  const std::uint8_t strip[3] = {Command(GX_TRIANGLESTRIP, GX_VTXFMT2), 0, 4};
  put(strip, 3);
  for (int i = 0; i < 4; ++i) putVertex(i);
  at += 1;  // a no-op between the primitives
  const std::uint8_t triangles[3] = {Command(GX_TRIANGLES, GX_VTXFMT2), 0, 3};
  put(triangles, 3);
  for (int i = 3; i < 6; ++i) putVertex(i);
  ASSERT_LE(at, sizeof list);

  Clear(GXColor{0, 0, 0, 0});
  Declare();
  GXSetArray(GX_VA_POS, positions_, 6);
  GXSetArray(GX_VA_CLR0, colours_, 3);
  GXCallDisplayList(list, sizeof list);  // the zero tail is padding
  EXPECT_TRUE(ReadEfb() == immediate);
  EXPECT_NE(immediate[(20 * kSize + 14) * 4], 0);
}

// A list that runs past its end, or holds a command the chip does not know,
// draws what came before and stops there; nothing outside it is read.
TEST_F(GxDisplayList, StopsAtAPrimitivePastItsEndOrAnUnknownCommand) {
  GXClearVtxDesc();
  GXSetVtxDesc(GX_VA_POS, GX_INDEX8);
  GXSetVtxDesc(GX_VA_CLR0, GX_INDEX8);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_POS, GX_POS_XY, GX_U8, 0);
  GXSetVtxAttrFmt(GX_VTXFMT1, GX_VA_CLR0, GX_CLR_RGB, GX_RGB8, 0);
  alignas(32) std::uint8_t positions[] = {0, 0, 32, 0, 32, 32, 0, 32, 40, 40, 60, 40, 60, 60};
  alignas(32) std::uint8_t colours[] = {255, 255, 255};
  GXSetArray(GX_VA_POS, positions, 2);
  GXSetArray(GX_VA_CLR0, colours, 3);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> tail;  // after a first quad that draws
  };
  const Case cases[] = {
      {"a count beyond the list", {Command(GX_TRIANGLES, GX_VTXFMT1), 0, 3, 4, 0, 5, 0}},
      {"a header cut short", {Command(GX_TRIANGLES, GX_VTXFMT1), 0}},
      {"an unknown command", {0x61, Command(GX_TRIANGLES, GX_VTXFMT1), 0, 3, 4, 0, 5, 0, 6, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Clear(GXColor{0, 0, 0, 0});
    std::vector<std::uint8_t> list = {Command(GX_QUADS, GX_VTXFMT1), 0, 4, 0, 0, 1, 0, 2, 0, 3, 0};
    list.insert(list.end(), c.tail.begin(), c.tail.end());
    GXCallDisplayList(list.data(), static_cast<std::uint32_t>(list.size()));
    GXDrawDone();
    EXPECT_EQ(Pixel(10, 10).r, 255);
    EXPECT_EQ(Pixel(50, 44).r, 0);
  }
}

}  // namespace
