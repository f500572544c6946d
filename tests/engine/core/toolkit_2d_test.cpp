#include "engine/core/toolkit_2d.h"

#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine_fixture.h"

namespace {

int endUpdateCalls = 0;
ZwCamera* CountEndUpdate(ZwCamera* camera) {
  ++endUpdateCalls;
  return camera;
}

// A 640 x 480 camera with a 4:3 view window, built in place: the 2D state
// needs only the camera's record and its raster's size (and the engine's
// matrix module).
class Toolkit2dTest : public enginetest::EngineStartedTest {
 protected:
  void SetUp() override {
    EngineStartedTest::SetUp();
    raster_.width = 640;
    raster_.height = 480;
    camera_.frameBuffer = &raster_;
    camera_.viewWindow = {0.5f, 0.375f};
    camera_.projectionType = zwPERSPECTIVE;
    camera_.endUpdate = &CountEndUpdate;
    endUpdateCalls = 0;
    ASSERT_EQ(1, Zt2dOpen(&camera_));
  }

  static ZwV3d Map(float x, float y) {
    ZwV3d in{x, y, 0.0f}, out;
    ZwV3dTransformPoint(&out, &in, _zt2dCTMGet());
    return out;
  }

  ZwRaster raster_{};
  ZwCamera camera_{};
};

TEST_F(Toolkit2dTest, CameraSetsTheMetricOfItsAspect) {
  float x, y, w, h;
  Zt2dDeviceGetMetric(&x, &y, &w, &h);
  EXPECT_FLOAT_EQ(0.0f, x);
  EXPECT_FLOAT_EQ(0.0f, y);
  EXPECT_NEAR(1.3333333f, w, 1e-6f);
  EXPECT_FLOAT_EQ(1.0f, h);

  ZwRaster tall{};
  tall.width = 480;
  tall.height = 640;
  ZwCamera portrait{};
  portrait.frameBuffer = &tall;
  portrait.viewWindow = {0.375f, 0.5f};
  ASSERT_EQ(1, Zt2dDeviceSetCamera(&portrait));
  Zt2dDeviceGetMetric(&x, &y, &w, &h);
  EXPECT_FLOAT_EQ(1.0f, w);
  EXPECT_NEAR(1.3333333f, h, 1e-6f);

  ZwCamera noRaster{};
  EXPECT_EQ(0, Zt2dDeviceSetCamera(nullptr));
  EXPECT_EQ(0, Zt2dDeviceSetCamera(&noRaster));
  EXPECT_EQ(&portrait, Zt2dDeviceGetCamera());
}

TEST_F(Toolkit2dTest, PixelStepsFollowTheMetric) {
  ZwV2d xs, ys, origin;
  ASSERT_EQ(1, Zt2dDeviceGetStep(&xs, &ys, &origin));
  EXPECT_NEAR(1.3333333f / 640.0f, xs.x, 1e-7f);
  EXPECT_NEAR(0.0f, xs.y, 1e-7f);
  EXPECT_NEAR(0.0f, ys.x, 1e-7f);
  EXPECT_NEAR(1.0f / 480.0f, ys.y, 1e-7f);
  EXPECT_NEAR(0.0f, origin.x, 1e-6f);
  EXPECT_NEAR(0.0f, origin.y, 1e-6f);

  // A metric of one unit per pixel, offset by (10, 20); the layer depth
  // scales the projection terms but not the steps in metric units.
  for (float depth : {1.0f, 4.0f}) {
    ASSERT_EQ(1, Zt2dDeviceSetLayerDepth(depth));
    ASSERT_EQ(1, Zt2dDeviceSetMetric(10.0f, 20.0f, 640.0f, 480.0f));
    ASSERT_EQ(1, Zt2dDeviceGetStep(&xs, &ys, &origin));
    EXPECT_NEAR(1.0f, xs.x, 1e-4f) << depth;
    EXPECT_NEAR(0.0f, xs.y, 1e-4f);
    EXPECT_NEAR(1.0f, ys.y, 1e-4f);
    EXPECT_NEAR(10.0f, origin.x, 1e-3f);
    EXPECT_NEAR(20.0f, origin.y, 1e-3f);
    // The metric's corners land on the view's corners at the layer depth.
    const ZwV3d topLeft = Map(10.0f, 20.0f), bottomRight = Map(650.0f, 500.0f);
    EXPECT_NEAR(0.5f * depth, topLeft.x, 1e-4f);
    EXPECT_NEAR(-0.375f * depth, topLeft.y, 1e-4f);
    EXPECT_NEAR(-0.5f * depth, bottomRight.x, 1e-4f);
    EXPECT_NEAR(0.375f * depth, bottomRight.y, 1e-4f);
  }

  // A parallel camera ignores the layer depth.
  camera_.projectionType = zwPARALLEL;
  ASSERT_EQ(1, Zt2dDeviceSetMetric(10.0f, 20.0f, 640.0f, 480.0f));
  const ZwV3d topLeft = Map(10.0f, 20.0f);
  EXPECT_NEAR(0.5f, topLeft.x, 1e-4f);
  EXPECT_NEAR(-0.375f, topLeft.y, 1e-4f);
}

TEST_F(Toolkit2dTest, TheStackHoldsThirtyTwoMatrices) {
  const Zt2dGlobals* g = _zt2dGlobals();
  const ZwV3d shift{3.0f, 0.0f, 0.0f};
  ZwMatrixTranslate(g->ctm[0], &shift, zwCOMBINEREPLACE);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(1, Zt2dCTMPush()) << i;
  EXPECT_EQ(31, g->ctmDepth);
  for (ZwMatrix* m : g->ctm) ASSERT_NE(nullptr, m);
  EXPECT_FLOAT_EQ(3.0f, g->ctm[31]->pos.x);  // each push copies the one below
  EXPECT_EQ(0, Zt2dCTMPush());
  EXPECT_EQ(31, g->ctmDepth);

  // The metric still works at the top of the stack and keeps the CTM.
  ASSERT_EQ(1, Zt2dDeviceSetMetric(0.0f, 0.0f, 2.0f, 2.0f));
  EXPECT_EQ(31, g->ctmDepth);
  EXPECT_FLOAT_EQ(3.0f, g->ctm[31]->pos.x);

  Zt2dCTMSetIdentity();
  EXPECT_FLOAT_EQ(0.0f, g->ctm[31]->pos.x);
  for (int i = 0; i < 31; ++i) ASSERT_EQ(1, Zt2dCTMPop()) << i;
  EXPECT_EQ(0, Zt2dCTMPop());
  EXPECT_EQ(0, g->ctmDepth);
  EXPECT_FLOAT_EQ(3.0f, g->ctm[0]->pos.x);
  EXPECT_EQ(0, g->composedValid);
}

TEST_F(Toolkit2dTest, LayerDepthAndFlatnessRefuseValuesNotAboveZero) {
  const Zt2dGlobals* g = _zt2dGlobals();
  EXPECT_FLOAT_EQ(1.0f, g->layerDepth);
  EXPECT_FLOAT_EQ(0.5f, g->flat);
  EXPECT_EQ(0, Zt2dDeviceSetLayerDepth(0.0f));
  EXPECT_EQ(0, Zt2dDeviceSetLayerDepth(-2.0f));
  EXPECT_EQ(0, Zt2dDeviceSetFlat(-1.0f));
  EXPECT_EQ(0, Zt2dDeviceSetFlat(0.0f));
  EXPECT_FLOAT_EQ(1.0f, g->layerDepth);
  EXPECT_FLOAT_EQ(0.5f, g->flat);
  EXPECT_EQ(1, Zt2dDeviceSetFlat(0.25f));
  EXPECT_FLOAT_EQ(0.25f, g->flat);
  EXPECT_EQ(1, Zt2dSetPipelineFlags(5));
  EXPECT_EQ(5u, g->pipelineFlags);
  EXPECT_EQ(7, g->seven);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(i, g->indexTable[i]);
}

TEST_F(Toolkit2dTest, TheEndUpdateHookIsInstalledOnce) {
  EXPECT_EQ(&PS2CameraEndUpdate2d, camera_.endUpdate);
  ASSERT_EQ(1, Zt2dDeviceSetCamera(&camera_));
  ASSERT_EQ(1, Zt2dOpen(&camera_));  // the hook is already there
  EXPECT_EQ(&camera_, camera_.endUpdate(&camera_));
  EXPECT_EQ(1, endUpdateCalls);
}

}  // namespace
