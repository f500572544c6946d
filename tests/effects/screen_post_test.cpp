// The screen-space post passes on the software chip: how each module blends
// a frame's requests, what it programs and draws, the fog ramp, the luma
// curves and the look-up-table slots, and the limits that drop requests.
#include <cmath>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "console/gx.h"
#include "console/host.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_fog.h"
#include "effects/gx/screen_post.h"
#include "effects/types/corona_occlusion.h"
#include "effects/types/screen_routines.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_frame.h"
#include "writers/display_setup.h"

namespace {

using namespace TULM::Fulgor;

class ScreenPostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.camera = true;
    display = new quillmoor::tools::DisplaySetup(options);
    ASSERT_TRUE(display->Ok());
    Glue_InitModule();
    camera = display->Camera();
    ZwCameraSetNearClipPlane(camera, 0.5f);
    ZwCameraSetFarClipPlane(camera, 1000.0f);
  }
  void TearDown() override {
    Glue_CloseModule();
    delete display;
  }

  // A screen-space rectangle of one colour written at depth `depth` (0..1).
  static void Fill(float x0, float y0, float x1, float y1, GXColor c, float depth) {
    BeginScreenSpace(nullptr);
    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetColorUpdate(1);
    GXSetAlphaUpdate(1);
    GXSetNumIndStages(0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, c);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
    const float z = 1.0f - depth;
    GXPosition3f32(x0, y0, z);
    GXPosition3f32(x1, y0, z);
    GXPosition3f32(x0, y1, z);
    GXPosition3f32(x1, y1, z);
    GXEnd();
    EndScreenSpace(nullptr);
    GXDrawDone();
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  // The depth value (0..1) of eye distance z for the camera's planes.
  float DepthOf(float z) const {
    const float n = camera->nearPlane, f = camera->farPlane;
    return f * (z - n) / (z * (f - n));
  }

  quillmoor::tools::DisplaySetup* display = nullptr;
  ZwCamera* camera = nullptr;
};

TEST_F(ScreenPostTest, BloomAveragesRequestsByWeightBeforeTheFifthAndBrightens) {
  Fill(0, 0, 640, 480, GXColor{64, 64, 64, 255}, 0.5f);
  const int grey = At(320, 240).b;  // as the pixel format keeps it
  ScreenBloom::Params a, b;
  a.bloomColor[0] = 1.0f;
  a.bloomColor[3] = 1.0f;
  b.bloomColor[1] = 1.0f;
  b.bloomColor[3] = 1.0f;
  ScreenBloom::Add(camera, a, 1.0f);
  ScreenBloom::Add(camera, b, 3.0f);
  ASSERT_TRUE(Glue_HasPostWork(1));
  Glue_Post(camera, 1);
  EXPECT_FLOAT_EQ(ScreenBloom::ParamColor()[0], 0.25f * 0.2f);
  EXPECT_FLOAT_EQ(ScreenBloom::ParamColor()[1], 0.75f * 0.2f);
  EXPECT_FLOAT_EQ(ScreenBloom::ParamColor()[2], 0.0f);
  EXPECT_FLOAT_EQ(ScreenBloom::ParamColor()[3], 1.0f);
  // Five taps of 64 x 0.2 x colour added: green gains three times what red does.
  const GXColor c = At(320, 240);
  EXPECT_GT(c.r, grey);
  EXPECT_GT(c.g, c.r);
  EXPECT_EQ(c.b, grey);
  EXPECT_NEAR(c.g - grey, 3 * (c.r - grey), 8);
  // The sums were spent: the next frame has nothing to draw.
  EXPECT_FALSE(ScreenBloom::Pending());
}

TEST_F(ScreenPostTest, AFaintBloomKeepsItsSumsForTheNextFrame) {
  ScreenBloom::Params faint;
  faint.bloomColor[3] = 0.5f / 127.0f;
  ScreenBloom::Add(camera, faint, 1.0f);
  const std::uint64_t before = console::host::GXCommandCount();
  ScreenBloom::Render(camera);
  EXPECT_EQ(console::host::GXCommandCount(), before);
  EXPECT_TRUE(ScreenBloom::Pending());
  // A visible request draws both and spends the sums.
  ScreenBloom::Params seen;
  seen.bloomColor[3] = 1.0f;
  ScreenBloom::Add(camera, seen, 1.0f);
  ScreenBloom::Render(camera);
  EXPECT_FALSE(ScreenBloom::Pending());
}

// The first frame of a blur only captures; from the next the previous
// frame's copy is blended over the new one.
TEST_F(ScreenPostTest, BlurAfterAFrameWithoutItOnlyCapturesThenTrails) {
  ScreenBlur::Params p;
  p.color[0] = p.color[1] = p.color[2] = 1.0f;
  p.color[3] = 0.5f;
  Fill(0, 0, 640, 480, GXColor{255, 0, 0, 255}, 0.5f);
  Glue_Post(camera, 1);  // no request: the trail is broken
  EXPECT_TRUE(ScreenBlur::Resetting());
  ScreenBlur::Add(camera, p, 1.0f);
  Glue_Post(camera, 1);
  EXPECT_FALSE(ScreenBlur::Resetting());
  GXColor c = At(100, 100);
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.b, 0);
  Fill(0, 0, 640, 480, GXColor{0, 0, 255, 255}, 0.5f);
  ScreenBlur::Add(camera, p, 1.0f);
  Glue_Post(camera, 1);
  c = At(100, 100);
  EXPECT_NEAR(c.r, 128, 4);
  EXPECT_NEAR(c.b, 128, 4);
}

TEST_F(ScreenPostTest, SaturationPacksItsAlphaAsThirtyTwoths) {
  Fill(0, 0, 640, 480, GXColor{100, 50, 20, 255}, 0.5f);
  ScreenSaturate::Params p;
  p.color[0] = p.color[1] = p.color[2] = 1.0f;
  p.color[3] = 2.0f;
  // The record starts from (1, 1, 1, 0): clear it with a first frame.
  ScreenSaturate::Add(camera, p, 1.0f);
  Glue_Post(camera, 1);
  ScreenSaturate::Add(camera, p, 2.0f);
  Glue_Post(camera, 1);
  EXPECT_EQ(ScreenSaturate::Rgba() & 0xFF, 64u);
  EXPECT_EQ(ScreenSaturate::Rgba() >> 8, 0xFFFFFFu);
}

// The ramp's shape: entry 255 empty, the nearest sixteen falling linearly
// from entry 16, a step where the start is not before the end.
TEST_F(ScreenPostTest, FogRampEndsEmptyFallsOverTheNearestSixteenAndStepsWhenStartPassesEnd) {
  struct Row {
    float p0, p1;
  };
  const Row rows[] = {{30.0f, 60.0f}, {200.0f, 100.0f}, {150.0f, 150.0f}};
  for (const Row& row : rows) {
    ScreenFog::Params p;
    p.type = ScreenFog::FOG_LINEAR;
    p.p0 = row.p0;
    p.p1 = row.p1;
    std::uint8_t e[256];
    ScreenFog::BuildRamp(p, 0.5f, 1000.0f, e);
    SCOPED_TRACE(testing::Message() << "p0 " << row.p0 << " p1 " << row.p1);
    EXPECT_EQ(e[255], 0);
    const int step = e[16] >> 4;
    for (int i = 0; i < 16; ++i) EXPECT_EQ(e[i], e[16] - (16 - i) * step) << i;
    for (int i = 16; i < 255; ++i) {
      const double d = (0xFF0000 + 256.0 * i + 0xFF) / 16777216.0;
      const double z = 0.5 * 1000.0 / (1000.0 - d * 999.5);
      if (row.p0 >= row.p1) {
        if (z < row.p1 - 0.01) {
          EXPECT_EQ(e[i], 0) << i;
        }
        if (z > row.p1 + 0.01) {
          EXPECT_EQ(e[i], 255) << i;
        }
      } else if (z < row.p0) {
        EXPECT_EQ(e[i], 0) << i;
      } else if (z > row.p1) {
        EXPECT_EQ(e[i], 255) << i;
      }
    }
  }
}

TEST_F(ScreenPostTest, FogDistancesAreClampedAndTheRampRebuiltOnlyWhenTheyMove) {
  ScreenFog::Params p;
  p.type = ScreenFog::FOG_LINEAR;
  p.color[3] = 1.0f;
  p.p0 = 10.0f;
  p.p1 = 5000.0f;
  ScreenFog::Add(camera, p, 1.0f);
  Glue_Fog(camera);
  EXPECT_FLOAT_EQ(ScreenFog::Current().p0, 30.0f);
  EXPECT_FLOAT_EQ(ScreenFog::Current().p1, 2000.0f);
  // Its blend keeps the linear type and no density.
  EXPECT_EQ(ScreenFog::Current().type, ScreenFog::FOG_LINEAR);
  EXPECT_FLOAT_EQ(ScreenFog::Current().density, 0.0f);
  // A frame without requests turns fog off.
  Glue_Fog(camera);
  EXPECT_EQ(ScreenFog::Current().type, ScreenFog::FOG_NONE);
}

// Sky and near pixels keep their colour; geometry beyond the end takes the
// fog colour; between start and end the colour is partly fogged.
TEST_F(ScreenPostTest, FogDrawsFromTheDepthBufferThroughTheRamp) {
  const float distances[] = {130.0f, 375.0f, 900.0f};
  for (int i = 0; i < 3; ++i)
    Fill(static_cast<float>(i * 200), 0, static_cast<float>(i * 200 + 200), 480, GXColor{0, 0, 255, 255},
         DepthOf(distances[i]));
  Fill(600, 0, 640, 480, GXColor{0, 0, 255, 255}, 1.0f);
  ScreenFog::Params p;
  p.type = ScreenFog::FOG_LINEAR;
  p.color[0] = 1.0f;
  p.color[3] = 1.0f;
  p.p0 = 150.0f;
  p.p1 = 600.0f;
  ScreenFog::Add(camera, p, 1.0f);
  Glue_Fog(camera);
  const GXColor nearPixel = At(100, 300), middle = At(300, 300), far = At(500, 300), sky = At(620, 300);
  EXPECT_EQ(nearPixel.r, 0);
  EXPECT_EQ(nearPixel.b, 255);
  EXPECT_GT(middle.r, 40);
  EXPECT_LT(middle.r, 215);
  EXPECT_EQ(far.r, 255);
  EXPECT_EQ(far.b, 0);
  EXPECT_EQ(sky.r, 0);
  EXPECT_EQ(sky.b, 255);
  // Every tile was fogged, not only the first.
  EXPECT_EQ(At(500, 20).r, 255);
  EXPECT_EQ(At(500, 460).r, 255);
}

TEST_F(ScreenPostTest, LumaCurveOfNoGainAndNoBiasIsTheIdentity) {
  std::uint8_t e[256];
  ScreenLuma::RegenerateFilterTexture(e, 0.0f, 0.0f);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(e[i], i) << i;
  ScreenLuma::RegenerateFilterTexture(e, 0.0f, 0.5f);
  EXPECT_GT(e[128], 128);  // a bias lifts the middle
}

TEST_F(ScreenPostTest, LumaRequestsOfAnUnknownBlendTypeAreIgnored) {
  ScreenLuma::Params p;
  p.color[3] = 1.0f;
  p.blendtype = 3;
  ScreenLuma::Add(camera, p, 1.0f);
  p.blendtype = -1;
  ScreenLuma::Add(camera, p, 1.0f);
  EXPECT_FALSE(ScreenLuma::Pending());
}

// An add filter of red over grey: red gains the curve at the pixel's
// luminance, the other channels stay; an unchanged request keeps its curve.
TEST_F(ScreenPostTest, LumaAddFilterAddsItsCurveAtEachPixelsLuminance) {
  Fill(0, 0, 640, 480, GXColor{100, 100, 100, 255}, 0.5f);
  ScreenLuma::Params p;
  p.color[0] = 1.0f;
  p.color[3] = 1.0f;
  p.blendtype = ScreenLuma::kAdd;
  ScreenLuma::Add(camera, p, 2.0f);
  Glue_Post(camera, 1);
  GXColor c = At(320, 240);
  EXPECT_NEAR(c.r, 200, 6);
  EXPECT_NEAR(c.g, 100, 4);
  EXPECT_NEAR(c.b, 100, 4);
  EXPECT_EQ(ScreenLuma::Rebuilds(ScreenLuma::kAdd), 1u);
  Fill(0, 0, 640, 480, GXColor{100, 100, 100, 255}, 0.5f);
  ScreenLuma::Add(camera, p, 1.0f);
  Glue_Post(camera, 1);
  EXPECT_EQ(ScreenLuma::Rebuilds(ScreenLuma::kAdd), 1u);
  c = At(10, 10);
  EXPECT_NEAR(c.r, 200, 6);
}

TEST_F(ScreenPostTest, LumaSubtractFilterTakesItsCurveAway) {
  Fill(0, 0, 640, 480, GXColor{120, 120, 120, 255}, 0.5f);
  ScreenLuma::Params p;
  p.color[1] = 1.0f;
  p.color[3] = 0.5f;
  p.blendtype = ScreenLuma::kSubtract;
  ScreenLuma::Add(camera, p, 1.0f);
  Glue_Post(camera, 1);
  const GXColor c = At(320, 240);
  EXPECT_NEAR(c.r, 120, 4);
  EXPECT_NEAR(c.g, 60, 6);
}

// Slots: a request per slot up to 31, six distinct textures; a removed
// request frees its slot and, at its last reference, its texture.
TEST_F(ScreenPostTest, LookUpRequestsStopAtThirtyOneAndTexturesAtSix) {
  ZwTexture textures[7]{};
  int index[32];
  for (int i = 0; i < 31; ++i) {
    index[i] = -1;
    ScreenLUTColor::Params p;
    p.scale = 1.0f;
    p.weight = 1.0f;
    p.texture = &textures[i % 7];
    ScreenLUTColor::Add(index[i], camera, p);
    EXPECT_EQ(index[i], i);
  }
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 31);
  EXPECT_EQ(ScreenLUTColor::ActiveTextures(), 6);
  index[31] = -1;
  ScreenLUTColor::Params extra;
  extra.texture = &textures[0];
  ScreenLUTColor::Add(index[31], camera, extra);
  EXPECT_EQ(index[31], -1);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 31);
  // Texture 0 is held by five requests: it goes with the last of them.
  for (int i = 0; i < 31; i += 7) {
    EXPECT_EQ(ScreenLUTColor::ActiveTextures(), 6);
    ScreenLUTColor::Remove(index[i]);
  }
  EXPECT_EQ(ScreenLUTColor::ActiveTextures(), 5);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 26);
  ScreenLUTColor::Remove(index[0]);  // twice: nothing more
  ScreenLUTColor::Remove(-1);
  ScreenLUTColor::Remove(99);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 26);
  // A slot's index overwrites it in place.
  ScreenLUTColor::Params moved;
  moved.texture = &textures[1];
  moved.scale = 0.5f;
  int at = index[1];
  ScreenLUTColor::Add(at, camera, moved);
  EXPECT_EQ(at, index[1]);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 26);
  ScreenLUTColor::Restart();
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), 0);
  EXPECT_EQ(ScreenLUTColor::ActiveTextures(), 0);
}

// The chip reading late: a frame's pass still queued when the next frame
// rebuilds its ramp or curve must draw with the texels it was sent with. A
// copy queued behind the first pass keeps its picture, compared with the
// same frames on the synchronous chip.
class ScreenPostLateTest : public ScreenPostTest {
 protected:
  void TearDown() override {
    console::host::GXSetLateGp(false);
    ScreenPostTest::TearDown();
  }
  void Scene() {
    const float distances[] = {130.0f, 250.0f, 375.0f, 500.0f, 900.0f};
    for (int i = 0; i < 5; ++i)
      Fill(static_cast<float>(i * 128), 0, static_cast<float>(i * 128 + 128), 480,
           GXColor{static_cast<std::uint8_t>(40 * i), 100, 200, 255}, DepthOf(distances[i]));
  }
  // Two frames of one pass whose second request rebuilds its texels; the
  // picture after the first, as the chip drew it (on the synchronous chip
  // drawn to the end before the second frame starts).
  std::vector<std::uint8_t> TwoFrames(bool late, void (*request)(ZwCamera*, int frame)) {
    Glue_CloseModule();
    Glue_InitModule();
    Scene();
    // Past the first tokens, as the driver's frames take them.
    _zwDlTokenWait(_ZwDlTokenCurrent);
    _zwDlTokenWait(_ZwDlTokenCurrent);
    console::host::GXSetLateGp(late);
    std::vector<std::uint8_t> picture(GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0) + 32);
    auto* aligned = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(picture.data()) + 31) & ~std::uintptr_t{31});
    request(camera, 0);
    GXSetTexCopySrc(0, 0, 640, 480);
    GXSetTexCopyDst(640, 480, GX_TF_RGBA8, 0);
    GXCopyTex(aligned, 0);
    if (!late) GXDrawDone();  // the picture of the first frame alone
    request(camera, 1);
    console::host::GXSetLateGp(false);
    GXDrawDone();
    return std::vector<std::uint8_t>(aligned, aligned + GXGetTexBufferSize(640, 480, GX_TF_RGBA8, 0, 0));
  }
};

TEST_F(ScreenPostLateTest, AQueuedFogPassKeepsItsRamp) {
  auto fogFrame = [](ZwCamera* c, int frame) {
    ScreenFog::Params p;
    p.type = ScreenFog::FOG_LINEAR;
    p.color[0] = 1.0f;
    p.color[3] = 1.0f;
    p.p0 = 150.0f;
    p.p1 = frame == 0 ? 600.0f : 200.0f;
    ScreenFog::Add(c, p, 1.0f);
    Glue_Fog(c);
  };
  const std::vector<std::uint8_t> synchronous = TwoFrames(false, fogFrame);
  const std::vector<std::uint8_t> late = TwoFrames(true, fogFrame);
  EXPECT_TRUE(synchronous == late);
}

TEST_F(ScreenPostLateTest, AQueuedLumaPassKeepsItsCurve) {
  auto lumaFrame = [](ZwCamera* c, int frame) {
    ScreenLuma::Params p;
    p.color[0] = 1.0f;
    p.color[3] = 1.0f;
    p.gain = frame == 0 ? 0.0f : 0.9f;
    p.bias = frame == 0 ? 0.0f : 0.6f;
    p.blendtype = ScreenLuma::kAdd;
    ScreenLuma::Add(c, p, 1.0f);
    Glue_Post(c, 1);
  };
  const std::vector<std::uint8_t> synchronous = TwoFrames(false, lumaFrame);
  const std::vector<std::uint8_t> late = TwoFrames(true, lumaFrame);
  EXPECT_TRUE(synchronous == late);
}

// Look-up textures of one colour (32 x 4, RGB565).
class ScreenLutTest : public ScreenPostTest {
 protected:
  void TearDown() override {
    ScreenLUTColor::Restart();
    for (ZwTexture* t : textures_) ZwTextureDestroy(t);
    ScreenPostTest::TearDown();
  }
  ZwTexture* Plain(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    ZwRaster* raster = ZwRasterCreate(32, 4, 16, zwDlRASTERTYPETEXTURE | (0x02 << 8));
    std::uint8_t* pixels = ZwRasterLock(raster, 0, zwDlLOCKWRITE);
    const std::uint32_t v = (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3);
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 32; ++x) {
        pixels[y * raster->stride + 2 * x] = static_cast<std::uint8_t>(v >> 8);
        pixels[y * raster->stride + 2 * x + 1] = static_cast<std::uint8_t>(v);
      }
    ZwRasterUnlock(raster);
    ZwTexture* t = ZwTextureCreate(raster);
    textures_.push_back(t);
    return t;
  }
  // The frame's centre after the requests (the previous call's removed).
  GXColor Remapped(std::vector<std::pair<ZwTexture*, float>> requests) {
    for (int index : indices_) ScreenLUTColor::Remove(index);
    indices_.clear();
    Fill(0, 0, 640, 480, GXColor{120, 60, 200, 255}, 0.5f);
    for (const auto& [texture, weight] : requests) {
      int index = -1;
      ScreenLUTColor::Params p;
      p.scale = 1.0f;
      p.weight = weight;
      p.texture = texture;
      ScreenLUTColor::Add(index, camera, p);
      indices_.push_back(index);
    }
    Glue_Post(camera, 1);
    return At(320, 240);
  }
  std::vector<ZwTexture*> textures_;
  std::vector<int> indices_;
};

// At full strength each channel is its table's: a red table leaves red.
TEST_F(ScreenLutTest, EachChannelIsRemappedThroughTheMixedTable) {
  const GXColor c = Remapped({{Plain(255, 0, 0), 1.0f}});
  EXPECT_EQ(c.r, 255);
  EXPECT_EQ(c.g, 0);
  EXPECT_EQ(c.b, 0);
  const GXColor mixed = Remapped({{Plain(255, 0, 0), 1.0f}, {Plain(0, 0, 255), 1.0f}});
  EXPECT_NEAR(mixed.r, 128, 6);
  EXPECT_NEAR(mixed.b, 128, 6);
}

TEST_F(ScreenLutTest, ATextureOfAWeightOfAFiveHundredTwelfthOrLessIsDropped) {
  ZwTexture* red = Plain(255, 0, 0);
  ZwTexture* blue = Plain(0, 0, 255);
  const GXColor alone = Remapped({{red, 1.0f}});
  const std::uint32_t rebuilds = ScreenLUTColor::Rebuilds();
  // Dropped: the table of the red texture alone stands (not rebuilt).
  const GXColor faint = Remapped({{red, 1.0f}, {blue, 1.0f / 600.0f}});
  EXPECT_EQ(ScreenLUTColor::Rebuilds(), rebuilds);
  EXPECT_EQ(faint.r, alone.r);
  EXPECT_EQ(faint.b, alone.b);
  EXPECT_EQ(ScreenLUTColor::ActiveTextures(), 2);  // still held, only not drawn
  const GXColor seen = Remapped({{red, 1.0f}, {blue, 1.0f / 20.0f}});
  EXPECT_GT(seen.b, alone.b);
}

// The owners mark destination alpha between Prep and Render; the glow adds
// its colour around them, and with option 2 not on them.
TEST_F(ScreenPostTest, GlowAddsAroundTheMarkedPixelsAndNotOnThemWithOptionTwo) {
  for (int options : {0, 2}) {
    Fill(0, 0, 640, 480, GXColor{0, 0, 100, 255}, 0.5f);
    const int blue = At(320, 240).b;  // as the pixel format keeps it
    ScreenGlow::Prep(camera);
    EXPECT_EQ(console::host::GXPeekPixelState().colourUpdate, false);
    EXPECT_EQ(console::host::GXPeekPixelState().cull, static_cast<std::uint32_t>(GX_CULL_FRONT));
    // An owner: alpha written, colour kept.
    BeginScreenSpace(camera);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, GXColor{255, 255, 255, 255});
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    EmitScreenQuadPosOnly(300, 200, 340, 280);
    EndScreenSpace(camera);
    EXPECT_EQ(At(320, 240).b, blue);  // the colour was not written
    EXPECT_EQ(At(320, 240).a, 255);
    EXPECT_EQ(At(100, 100).a, 0);    // Prep cleared the rest
    const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    ScreenGlow::Render(camera, red, 4.0f, 0, 0.0f, 0.0f, options);
    EXPECT_EQ(console::host::GXPeekPixelState().colourUpdate, true);
    const GXColor around = At(296, 240), on = At(320, 240), far = At(100, 100);
    SCOPED_TRACE(options);
    EXPECT_GT(around.r, 40);
    EXPECT_EQ(far.r, 0);
    if (options == 2) {
      EXPECT_EQ(on.r, 0);
    } else {
      EXPECT_GT(on.r, 40);
    }
  }
}

// The occlusion sample of a lamp's corona beside, behind and at the edge of
// a pillar, measured on the chip: the mean of the occlusion texture's four
// sample texels, and the scene's colour left as it was.
TEST_F(ScreenPostTest, ACoronaBehindThePillarIsSampledHiddenOnTheChip) {
  Fill(0, 0, 640, 480, GXColor{100, 100, 100, 255}, 0.9f);
  Fill(300, 0, 340, 480, GXColor{50, 50, 50, 255}, 0.3f);
  const int grey = At(200, 240).r;
  auto sample = [&](float x, float y, float sx) {
    BeginScreenSpace(camera);
    Corona_SampleOcclusion(x, y, 0.5f, sx, sx, false, 640.0f, 480.0f);
    EndScreenSpace(camera);
    GXDrawDone();
    int sum = 0;
    for (std::uint32_t t = 0; t < 4; ++t) sum += console::host::GXDecodeTexel(&clues.occl_tex, t & 1, t >> 1).r;
    return (sum + 2) / 4;
  };
  Flares_Init();
  EXPECT_EQ(sample(200, 240, 40), 255);
  EXPECT_EQ(sample(320, 240, 40), 0);
  EXPECT_NEAR(sample(340, 240, 40), 128, 2);
  EXPECT_EQ(sample(1, 240, 4), 0);  // a region under 4 pixels counts as hidden
  EXPECT_EQ(Flares_SampleCount(), 4u);
  EXPECT_EQ(At(200, 240).r, grey);
  EXPECT_EQ(console::host::GXPeekPixelState().colourUpdate, true);

  // A bloom flare element multiplies the sample in: hidden adds nothing.
  const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f}, none[4] = {0, 0, 0, 0};
  sample(320, 240, 40);
  BeginScreenSpace(camera);
  ScreenBloom_Render(camera, colour, none, 2.0f, 1);
  EndScreenSpace(camera);
  EXPECT_EQ(At(200, 240).r, grey);
  sample(200, 240, 40);
  BeginScreenSpace(camera);
  ScreenBloom_Render(camera, colour, none, 2.0f, 1);
  EndScreenSpace(camera);
  EXPECT_GT(At(200, 240).r, grey);
}

TEST_F(ScreenPostTest, DepthOfFieldBlendsItsRequestsAndDrawsNothing) {
  ScreenDof::Params a, b;
  a.focalDist = 10.0f;
  b.focalDist = 30.0f;
  ScreenDof::Add(camera, a, 1.0f);
  ScreenDof::Add(camera, b, 1.0f);
  ScreenDof::Add(camera, a, 0.0f);  // no weight: nothing
  EXPECT_FLOAT_EQ(ScreenDof::Blended().focalDist, 20.0f);
  const std::uint64_t before = console::host::GXCommandCount();
  ScreenDof::Render(camera);
  ScreenDistort::Render(camera);
  EXPECT_EQ(console::host::GXCommandCount(), before);
}

}  // namespace
