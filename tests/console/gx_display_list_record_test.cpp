// Display lists recorded from calls: what is recorded draws as the calls
// would have drawn at once, state calls included; the list holds the chip's
// primitive encoding; a list too small for its calls is refused.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

std::vector<std::uint8_t> ReadEfb() {
  std::vector<std::uint8_t> rgb(std::size_t{kSize} * kSize * 3);
  console::host::GXReadEfbRgb(0, 0, kSize, kSize, rgb.data());
  return rgb;
}

class GxRecordedList : public GxTest {
 protected:
  // A sphere of radius 24 in the middle of the target, lit from the upper
  // left so that its normals show.
  static void LightSphere() {
    const Mtx place = {{24, 0, 0, 32}, {0, 24, 0, 32}, {0, 0, 0.4f, 0.5f}};
    GXLoadPosMtxImm(place, GX_PNMTX0);
    const Mtx normal = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    GXLoadNrmMtxImm(normal, GX_PNMTX0);
    GXSetCurrentMtx(GX_PNMTX0);
    GXLightObj light;
    GXInitLightColor(&light, GXColor{255, 255, 255, 255});
    GXInitLightPos(&light, -1000.0f, -1000.0f, -1000.0f);
    GXLoadLightObjImm(&light, GX_LIGHT0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, TRUE, GX_SRC_REG, GX_SRC_REG, GX_LIGHT0, GX_DF_CLAMP, GX_AF_NONE);
    GXSetChanAmbColor(GX_COLOR0A0, GXColor{20, 20, 20, 255});
    GXSetChanMatColor(GX_COLOR0A0, GXColor{200, 160, 120, 255});
    GXSetCullMode(GX_CULL_NONE);
    GXSetZMode(TRUE, GX_LEQUAL, TRUE);
  }
};

TEST_F(GxRecordedList, RecordedSphereDrawsAsItsImmediateForm) {
  LightSphere();
  GXDrawSphere(20, 40);
  GXDrawDone();
  const std::vector<std::uint8_t> immediate = ReadEfb();
  const std::size_t centre = (std::size_t{32} * kSize + 32) * 3;
  ASSERT_NE(0, immediate[centre]);
  // Lit unevenly: the side towards the light is brighter.
  EXPECT_GT(immediate[(std::size_t{20} * kSize + 20) * 3], immediate[(std::size_t{44} * kSize + 44) * 3]);

  std::vector<std::uint8_t> buffer(64 * 1024 + 32);
  auto* list = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(buffer.data()) + 31) & ~std::uintptr_t{31});
  GXBeginDisplayList(list, 64 * 1024);
  GXDrawSphere(20, 40);
  const std::uint32_t size = GXEndDisplayList();
  ASSERT_NE(0u, size);
  EXPECT_EQ(0u, size % 32);

  // Recording drew nothing; the list's own state calls replace a descriptor
  // that would draw it wrong.
  Clear(GXColor{0, 0, 0, 0});
  GXDrawDone();
  EXPECT_EQ(0, ReadEfb()[centre]);
  Describe(true);
  LightSphere();
  GXCallDisplayList(list, size);
  GXDrawDone();
  EXPECT_TRUE(ReadEfb() == immediate);
}

TEST_F(GxRecordedList, HoldsTheChipsPrimitiveEncoding) {
  alignas(32) std::uint8_t list[64];
  std::memset(list, 0xEE, sizeof list);
  GXBeginDisplayList(list, sizeof list);
  GXBegin(GX_TRIANGLES, GX_VTXFMT2, 1);
  GXPosition3f32(1.0f, -2.0f, 0.5f);
  GXColor4u8(1, 2, 3, 4);
  GXTexCoord2s16(-2, 300);
  ASSERT_EQ(32u, GXEndDisplayList());
  const std::uint8_t expected[] = {
      GX_TRIANGLES + 2, 0, 1,                              // primitive byte with format slot 2, count
      0x3F, 0x80, 0, 0, 0xC0, 0, 0, 0, 0x3F, 0, 0, 0,     // three f32
      1, 2, 3, 4,                                          // the colour's bytes
      0xFF, 0xFE, 0x01, 0x2C,                              // two s16
  };
  EXPECT_EQ(0, std::memcmp(expected, list, sizeof expected));
  for (std::size_t i = sizeof expected; i < 32; ++i) EXPECT_EQ(GX_NOP, list[i]) << i;
  EXPECT_EQ(0xEE, list[32]);  // nothing past the padded size
}

TEST_F(GxRecordedList, RefusesWhatDoesNotFitAndStopsCallsNestedTooDeep) {
  alignas(32) std::uint8_t small[32];
  GXBeginDisplayList(small, sizeof small);
  Quad(0, 0, 32, 32, 0.5f, GXColor{255, 0, 0, 255});  // its state calls alone overflow 32 bytes
  EXPECT_EQ(0u, GXEndDisplayList());
  EXPECT_EQ(0u, GXEndDisplayList());  // none begun

  // Calls after a refused list go to the chip again.
  Quad(0, 0, 8, 8, 0.5f, GXColor{0, 255, 0, 255});
  GXDrawDone();
  EXPECT_EQ(255, Pixel(4, 4).g);

  // A list that calls itself draws its quad at each of the levels it may
  // nest, and ends.
  alignas(32) std::uint8_t self[256] = {};
  GXBeginDisplayList(self, sizeof self);
  Quad(16, 16, 24, 24, 0.5f, GXColor{0, 0, 255, 255});
  GXCallDisplayList(self, sizeof self);
  ASSERT_NE(0u, GXEndDisplayList());
  GXCallDisplayList(self, sizeof self);
  GXDrawDone();
  EXPECT_EQ(255, Pixel(20, 20).b);
}

}  // namespace
