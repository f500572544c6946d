// The texture-environment input queries over the driver's raster extension,
// and the 2-D set-up's state.
#include "console/gx.h"
#include "engine/core/gx_texture_input.h"
#include "engine/core/raster.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

using GXTextureInputTest = EngineStartedTest;

// The flag matters for I4 and I8 only. IA8 and CMPR with the flag set choose the same inputs as
// RGBA8 with it clear.
TEST_F(GXTextureInputTest, IntensityFormatsChooseTheirInputsByFlagBitZero) {
  struct Case {
    std::uint32_t format;
    bool flag;
    std::uint32_t colour, alpha;
  };
  const Case cases[] = {
      {GX_TF_I4, true, GX_CC_ONE, GX_CA_TEXA},     {GX_TF_I8, true, GX_CC_ONE, GX_CA_TEXA},
      {GX_TF_I4, false, GX_CC_TEXC, GX_CA_A2},     {GX_TF_I8, false, GX_CC_TEXC, GX_CA_A2},
      {GX_TF_IA8, true, GX_CC_TEXC, GX_CA_TEXA},   {GX_TF_RGBA8, false, GX_CC_TEXC, GX_CA_TEXA},
      {GX_TF_CMPR, true, GX_CC_TEXC, GX_CA_TEXA},
  };
  for (const Case& c : cases) {
    ZwRaster* raster = ZwRasterCreate(8, 8, 8, TestRasterFlags(4, 0, c.format, c.flag));
    ASSERT_NE(nullptr, raster);
    EXPECT_EQ(c.colour, _zwDlRasterGetColorTEX(raster)) << c.format << " " << c.flag;
    EXPECT_EQ(c.alpha, _zwDlRasterGetAlphaTEX(raster)) << c.format << " " << c.flag;
    ZwRasterDestroy(raster);
  }
}

// The query is a plain function pointer and can carry no state of its own, so the test hands its
// raster over through this variable.
ZwRaster* frameBuffer = nullptr;
ZwRaster* FrameBufferOf(void*) { return frameBuffer; }

TEST_F(GXTextureInputTest, TwoDSetUpWithoutATexturePassesTheColour) {
  // Bound by reference before the set-up runs, so the checks read what the call left behind.
  const Zw2DRenderState& s = _zw2DRenderState;
  _zw2DRenderPrimitiveInit();
  EXPECT_EQ(GX_DIRECT, s.posDesc);
  EXPECT_EQ(GX_DIRECT, s.clr0Desc);
  EXPECT_EQ(GX_NONE, s.tex0Desc);
  EXPECT_EQ(0u, s.numTexGens);
  EXPECT_EQ(GX_PASSCLR, s.tevMode);
  EXPECT_EQ(GX_TEXCOORD_NULL, s.tevTexCoord);
  EXPECT_EQ(GX_TEXMAP_NULL, s.tevTexMap);
  EXPECT_EQ(GX_COLOR0A0, s.tevChannel);
  EXPECT_EQ(GX_SRC_VTX, s.chan0MatSrc);
  EXPECT_EQ(GX_SRC_REG, s.chan1MatSrc);
  EXPECT_EQ(0, Device().flushes);
  EXPECT_FLOAT_EQ(640.0f, s.viewport[2]);
  EXPECT_FLOAT_EQ(480.0f, s.viewport[3]);
  EXPECT_FALSE(s.fieldJitter);
  // Element 0 is the type, 1 for orthographic. Elements 1 to 4 map pixels to the range -1 to 1: x
  // = 640 gives 640 x 2/640 - 1 = 1, and y = 480 gives -1, so y runs downwards.
  const float expected[7] = {1.0f, 2.0f / 640.0f, -1.0f, -2.0f / 480.0f, 1.0f, -1.0f, -1.0f};
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(expected[i], s.projection[i]) << i;
  // Without a camera the position matrix shifts by half a pixel only, and it flips the sign of z.
  EXPECT_FLOAT_EQ(0.5f, s.posMatrix[0][3]);
  EXPECT_FLOAT_EQ(0.5f, s.posMatrix[1][3]);
  EXPECT_FLOAT_EQ(-1.0f, s.posMatrix[2][2]);
}

TEST_F(GXTextureInputTest, TwoDSetUpWithATextureModulatesFlushesAndFollowsTheCamera) {
  // A current texture is what selects the textured path; the test before this one leaves it unset.
  Device().currentTexture = 1;
  GXRenderModeObj* mode = TestRenderMode();
  // Sizes other than 640 x 480 show that viewport and projection follow the render mode.
  mode->fbWidth = 854;
  mode->xfbHeight = 448;
  mode->field_rendering = 1;
  ZwRaster* buffer = ZwRasterCreate(0, 0, 32, TestRasterFlags(2, 0) | zwRASTERDONTALLOCATE);
  // The offsets are added to the half pixel: 20 + 0.5 = 20.5 and -4 + 0.5 = -3.5.
  buffer->nOffsetX = 20;
  buffer->nOffsetY = -4;
  frameBuffer = buffer;
  _zw2DSetFrameBufferQuery(&FrameBufferOf);
  int camera = 0;
  // FrameBufferOf ignores its argument, so the address of an int serves as the camera.
  ZwEngineInstance->currentCamera = &camera;

  _zw2DRenderPrimitiveInit();
  // Copied by value, because the second set-up writes the state again. That run must save the
  // projection the first one loaded, and each run flushes once.
  const float previous = _zw2DRenderState.projection[1];
  _zw2DRenderPrimitiveInit();
  const Zw2DRenderState& s = _zw2DRenderState;
  EXPECT_EQ(GX_DIRECT, s.tex0Desc);
  EXPECT_EQ(1u, s.numTexGens);
  EXPECT_EQ(GX_MODULATE, s.tevMode);
  EXPECT_EQ(GX_TEXCOORD0, s.tevTexCoord);
  EXPECT_EQ(GX_TEXMAP0, s.tevTexMap);
  EXPECT_EQ(2, Device().flushes);
  EXPECT_FLOAT_EQ(854.0f, s.viewport[2]);
  EXPECT_FLOAT_EQ(448.0f, s.viewport[3]);
  EXPECT_TRUE(s.fieldJitter);
  EXPECT_FLOAT_EQ(2.0f / 854.0f, s.projection[1]);
  EXPECT_FLOAT_EQ(-2.0f / 448.0f, s.projection[3]);
  EXPECT_FLOAT_EQ(previous, _zwDlProjectionMatrix[1]);  // the projection in force before
  EXPECT_FLOAT_EQ(20.5f, s.posMatrix[0][3]);
  EXPECT_FLOAT_EQ(-3.5f, s.posMatrix[1][3]);
  EXPECT_EQ(GX_PNMTX0, s.currentMatrix);

  // The camera pointer refers to a local variable and the query to a raster about to be destroyed,
  // so both are reset first.
  ZwEngineInstance->currentCamera = nullptr;
  _zw2DSetFrameBufferQuery(nullptr);
  ZwRasterDestroy(buffer);
}

// The projection saved is the chip's, whoever set it; the texture flush comes
// after the vertex description and the channels reached the chip.
TEST_F(GXTextureInputTest, TwoDSetUpSavesTheChipsProjectionAndFlushesAfterVertexAndChannelState) {
  // A perspective projection, type 0, set directly on the chip. Its values differ from those the
  // 2-D set-up loads, so a copy taken too late would not match.
  const float perspective[7] = {0.0f, 1.5f, 0.25f, 2.0f, -0.5f, -1.01f, -2.02f};
  GXSetProjectionv(perspective);
  Device().currentTexture = 1;
  const std::uint64_t before = console::host::GXCommandCount();
  _zw2DRenderPrimitiveInit();
  for (int i = 0; i < 7; ++i) EXPECT_FLOAT_EQ(perspective[i], _zwDlProjectionMatrix[i]) << i;
  EXPECT_EQ(1, Device().flushes);
  // flushCommands holds the command count at the moment of the flush. A value above the one read
  // before the call means state had already been sent by then.
  EXPECT_GT(Device().flushCommands, before);
  float loaded[7];
  GXGetProjectionv(loaded);
  EXPECT_FLOAT_EQ(1.0f, loaded[0]);
  EXPECT_FLOAT_EQ(2.0f / 640.0f, loaded[1]);
  EXPECT_FLOAT_EQ(-2.0f / 480.0f, loaded[3]);
}

}  // namespace
}  // namespace enginetest
