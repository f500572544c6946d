// The chip glue on the software chip: capture buffer sizes from the video
// mode, the builder's state cache and vertex colours, screen quads that are
// too faint to draw, and the camera-facing rotation.
#include <gtest/gtest.h>

#include "console/gx.h"
#include "console/host.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/pbuilder.h"
#include "effects/gx/render_glue.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "writers/display_setup.h"

namespace {

using namespace TULM::Fulgor;

class RenderGlueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = new quillmoor::tools::DisplaySetup(options);
    ASSERT_TRUE(display->Ok());
    Glue_InitModule();
    Mat44Identity(clues.matView);
  }
  void TearDown() override {
    Glue_CloseModule();
    delete display;
  }
  quillmoor::tools::DisplaySetup* display = nullptr;
};

TEST_F(RenderGlueTest, CapturesAreSizedFromTheVideoMode) {
  EXPECT_EQ(clues.width, 640);
  EXPECT_EQ(clues.height, 480);
  EXPECT_EQ(g_EFBTexture.width, 640);
  EXPECT_EQ(g_EFBTexture.height, 480);
  EXPECT_EQ(g_EFBTexture.format, GX_TF_RGB565);
  EXPECT_EQ(g_BlurTexture.width, 320);
  EXPECT_EQ(g_BlurTexture.height, 240);
  ASSERT_NE(clues.pBuffer, nullptr);
  EXPECT_EQ(clues.pScaledSceneBuffer, clues.pBuffer + GXGetTexBufferSize(32, 32, GX_TF_I8, 0, 0));
}

// Draws a 4 x 4 pixel quad at (x, y) in screen space with the builder.
void Quad(TULM::IM::PBuilderPCT& b, float x, float y, float alpha) {
  b.Begin(GX_TRIANGLESTRIP);
  b.Vert(x, y, 0.0f, alpha);
  b.Vert(x + 4, y, 0.0f, alpha);
  b.Vert(x, y + 4, 0.0f, alpha);
  b.Vert(x + 4, y + 4, 0.0f, alpha);
  b.End();
}

TEST_F(RenderGlueTest, EqualModeWordsProgramTheChipOnceAndVertexAlphaIsClamped) {
  BeginScreenSpace(display->Camera());
  const std::uint32_t before = TULM::IM::PBuilderPCT::s_statePrograms;
  {
    TULM::IM::BContext ctx;
    TULM::IM::PBuilderPCT b(ctx, 0);  // in screen space's identity placement
    b.SetZTest(false);
    b.SetZWrite(false);
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    b.SetColor(red);
    Quad(b, 100, 100, 2.0f);  // alpha 2 x 1 draws 255, not a wrapped byte
    Quad(b, 120, 100, 2.0f);
    EXPECT_EQ(TULM::IM::PBuilderPCT::s_statePrograms, before + 1) << "one programming for equal mode words";
    b.SetBlend(TULM::IM::PBuilder::kAdditive);
    Quad(b, 140, 100, 1.0f);
    EXPECT_EQ(TULM::IM::PBuilderPCT::s_statePrograms, before + 2);
  }
  EndScreenSpace(display->Camera());
  GXDrawDone();
  const GXColor c = console::host::GXPeekEfbColor(102, 102);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
}

TEST_F(RenderGlueTest, AScreenQuadBelowTheVisibleAlphaDrawsNothing) {
  const float faint[4] = {1.0f, 1.0f, 1.0f, 0.5f / 127.0f};
  const std::uint64_t before = console::host::GXCommandCount();
  Screen_RenderQuad(display->Camera(), 0, 0, 64, 64, faint, 1, nullptr, 0, 0, 1, 1);
  EXPECT_EQ(console::host::GXCommandCount(), before);
  const float seen[4] = {1.0f, 1.0f, 1.0f, 2.0f / 127.0f};
  Screen_RenderQuad(display->Camera(), 0, 0, 64, 64, seen, 1, nullptr, 0, 0, 1, 1);
  EXPECT_GT(console::host::GXCommandCount(), before);
}

TEST_F(RenderGlueTest, LeavingScreenSpaceRestoresClippingAndDithering) {
  BeginScreenSpace(display->Camera());
  GXSetClipMode(GX_CLIP_DISABLE);
  GXSetDither(FALSE);
  EndScreenSpace(display->Camera());
  const console::host::GXPixelState state = console::host::GXPeekPixelState();
  EXPECT_FALSE(state.clipDisabled);
  EXPECT_TRUE(state.dither);
}

// Screen space keeps the camera it was given for the draws that name none;
// closing the module forgets it, as the camera may be destroyed next.
TEST_F(RenderGlueTest, ClosingTheModuleForgetsTheCamera) {
  BeginScreenSpace(display->Camera());
  EndScreenSpace(display->Camera());
  EXPECT_EQ(clues.pCamera, display->Camera());
  Glue_CloseModule();
  EXPECT_EQ(clues.pCamera, nullptr);
}

TEST_F(RenderGlueTest, FacingTheCameraAtItsOwnPositionKeepsItsOrientation) {
  ZwCamera* camera = display->Camera();
  ZwFrame* frame = ZwFrameCreate();
  const ZwV3d at{3.0f, 2.0f, 1.0f};
  ZwFrameTranslate(frame, &at, 0);
  ZwCameraSetFrame(camera, frame);
  float v2w[4][4];
  SFX_RenderCtx_GetView2World(camera, v2w);
  float R[4][4];
  Mat44Identity(R);
  const float p[4] = {v2w[3][0], v2w[3][1], v2w[3][2], 1.0f};
  GetFaceCameraRotation(camera, R, p, false);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(R[r][c], v2w[r][c]) << r << c;
  ZwCameraSetFrame(camera, nullptr);
  ZwFrameDestroy(frame);
}

}  // namespace
