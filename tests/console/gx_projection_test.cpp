// Projections through the matrix helpers: C_MTXOrtho's matrix loaded with
// GXSetProjection maps its box onto the viewport and view-space z from -near
// to -far onto depth 0 to 1; GXGetProjectionv reads back what was loaded.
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

}  // namespace
