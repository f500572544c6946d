// Projections through the matrix helpers: C_MTXOrtho's matrix loaded with
// GXSetProjection maps its box onto the viewport and view-space z from -near
// to -far onto depth 0 to 1; GXGetProjectionv reads back what was loaded.
// With clipping off, what lies before the near or beyond the far plane is
// drawn at the nearest or farthest depth; dithering is kept only.
#include <gtest/gtest.h>

#include "console/mtx.h"
#include "gx_fixture.h"

namespace {

using gxtest::GxTest;
using gxtest::kSize;

TEST_F(GxTest, OrthoBoxFillsTheViewportAndZBecomesDepth) {
  Mtx44 ortho;
  C_MTXOrtho(ortho, 0.0f, kSize, 0.0f, kSize, 1.0f, 3.0f);  // y runs down, as on screen
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  float loaded[7];
  GXGetProjectionv(loaded);
  const float expected[7] = {1.0f, 2.0f / kSize, -1.0f, -2.0f / kSize, 1.0f, -0.5f, -1.5f};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(expected[i], loaded[i]) << i;
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  Quad(8, 8, 24, 24, -2.0f, GXColor{255, 0, 0, 255});  // halfway from near to far
  GXDrawDone();
  EXPECT_EQ(255, Pixel(8, 8).r);
  EXPECT_EQ(255, Pixel(23, 23).r);
  EXPECT_EQ(0, Pixel(24, 24).r);
  const double depth = console::host::GXPeekEfbDepth(16, 16) / double{0xFFFFFF};
  EXPECT_NEAR(0.5, depth, 1e-3);
}

TEST_F(GxTest, ClippingOffDrawsPastTheNearAndFarPlanesAtTheClampedDepth) {
  Mtx44 ortho;
  C_MTXOrtho(ortho, 0.0f, kSize, 0.0f, kSize, 1.0f, 3.0f);
  GXSetProjection(ortho, GX_ORTHOGRAPHIC);
  Mtx identity;
  PSMTXIdentity(identity);
  GXLoadPosMtxImm(identity, GX_PNMTX0);
  GXSetCurrentMtx(GX_PNMTX0);
  GXSetZMode(TRUE, GX_ALWAYS, TRUE);
  struct Row {
    GXClipMode mode;
    float z;  // view space: the planes lie at -1 and -3
    bool drawn;
    double depth;
  };
  const Row rows[] = {{GX_CLIP_ENABLE, -0.5f, false, 0}, {GX_CLIP_ENABLE, -4.0f, false, 0},
                      {GX_CLIP_DISABLE, -0.5f, true, 0.0}, {GX_CLIP_DISABLE, -4.0f, true, 1.0},
                      {GX_CLIP_DISABLE, -2.0f, true, 0.5}};
  EXPECT_FALSE(console::host::GXPeekPixelState().clipDisabled) << "on at start";
  for (const Row& r : rows) {
    SCOPED_TRACE(r.z);
    Clear(GXColor{0, 0, 0, 255});
    GXSetClipMode(r.mode);
    Quad(8, 8, 24, 24, r.z, GXColor{255, 0, 0, 255});
    GXDrawDone();
    EXPECT_EQ(console::host::GXPeekPixelState().clipDisabled, r.mode == GX_CLIP_DISABLE);
    EXPECT_EQ(Pixel(16, 16).r, r.drawn ? 255 : 0);
    if (r.drawn) {
      EXPECT_NEAR(console::host::GXPeekEfbDepth(16, 16) / double{0xFFFFFF}, r.depth, 1e-3);
    }
  }
  GXSetClipMode(GX_CLIP_ENABLE);
  // Dithering changes no pixel here; the setting is only kept.
  EXPECT_TRUE(console::host::GXPeekPixelState().dither);
  GXSetDither(FALSE);
  Clear(GXColor{0, 0, 0, 255});
  Quad(8, 8, 24, 24, -2.0f, GXColor{101, 37, 203, 255});
  GXDrawDone();
  EXPECT_FALSE(console::host::GXPeekPixelState().dither);
  const GXColor off = Pixel(16, 16);
  GXSetDither(TRUE);
  Clear(GXColor{0, 0, 0, 255});
  Quad(8, 8, 24, 24, -2.0f, GXColor{101, 37, 203, 255});
  GXDrawDone();
  const GXColor on = Pixel(16, 16);
  EXPECT_EQ(off.r, on.r);
  EXPECT_EQ(off.g, on.g);
  EXPECT_EQ(off.b, on.b);
}

}  // namespace
