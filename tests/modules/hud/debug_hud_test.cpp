#include "modules/hud/debug_hud.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/core/camera.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "engine/core/toolkit_2d.h"
#include "framework/core/render.h"

#include "../../engine/core/engine_fixture.h"
#include "../../framework/core/message_test_support.h"

namespace {

using TULM::Common::guid128_t;
using TULM::Modules::DebugHUD;

ZwCamera* Pass(ZwCamera* camera) { return camera; }

// A camera whose view maps world points straight to (x / z, y / z) screen
// fractions of a 640 x 480 raster offset by (8, 4), clipping at 1 and 100.
// The engine runs, as in the program: the 2-D toolkit's matrices are kept
// in its instance.
class DebugOverlay : public enginetest::EngineStartedTest {
 protected:
  void SetUp() override {
    EngineStartedTest::SetUp();
    msgtest::OpenRegistry();
    raster.width = 640;
    raster.height = 480;
    raster.nOffsetX = 8;
    raster.nOffsetY = 4;
    camera.beginUpdate = &Pass;
    camera.endUpdate = &Pass;
    camera.frameBuffer = &raster;
    camera.viewWindow = {0.5f, 0.5f};
    camera.nearPlane = 1.0f;
    camera.farPlane = 100.0f;
    camera.viewMatrix.right = {1.0f, 0.0f, 0.0f};
    camera.viewMatrix.up = {0.0f, 1.0f, 0.0f};
    camera.viewMatrix.at = {0.0f, 0.0f, 1.0f};
    camera.viewMatrix.pos = {0.0f, 0.0f, 0.0f};
    ASSERT_EQ(1, Zt2dOpen(&camera));  // as the program's start-up does
  }
  // The render message with the camera, as the frame sends it.
  void RenderFrame() { PXD::SendMsg(debug.m_renderEvent, &camera); }

  ZwRaster raster{};
  ZwCamera camera{};
  DebugHUD debug;
};

TEST_F(DebugOverlay, DisabledRecordsDrawNothingAndCreateNoEffect) {
  RenderFrame();
  EXPECT_EQ(debug.m_numSquaresDrawn, 0);
  EXPECT_EQ(debug.m_numTextsDrawn, 0);
  EXPECT_EQ(debug.m_numCrosshairCreates, 0);
  EXPECT_FLOAT_EQ(camera.viewWindow.x, 0.5f) << "the view window is restored";
}

TEST_F(DebugOverlay, TheSquareIsDrawnOnlyForATargetStrictlyBetweenTheClipDistances) {
  struct Case {
    ZwV3d position;
    bool drawn;
  };
  const Case cases[] = {{{5.0f, 2.5f, 10.0f}, true},   {{0.0f, 0.0f, -5.0f}, false},
                        {{0.0f, 0.0f, 200.0f}, false}, {{0.0f, 0.0f, 1.0f}, false},
                        {{0.0f, 0.0f, 100.0f}, false}};
  debug.m_TargetInfo.m_Enabled = true;
  for (const Case& c : cases) {
    const int before = debug.m_numSquaresDrawn;
    debug.m_TargetInfo.m_TargetPos = c.position;
    RenderFrame();
    EXPECT_EQ(debug.m_numSquaresDrawn - before, c.drawn ? 1 : 0) << c.position.z;
  }
  EXPECT_FLOAT_EQ(debug.m_lastSquareX, 0.5f * 640.0f + 8.0f);
  EXPECT_FLOAT_EQ(debug.m_lastSquareY, 0.25f * 480.0f + 4.0f);
}

TEST_F(DebugOverlay, TheItemRecordDrawsItsNameAndTheAmmunitionOnlyWithAmmoData) {
  debug.m_ItemInfo.m_Enabled = true;
  debug.m_ItemInfo.m_ItemName = "Tommy gun";
  RenderFrame();
  EXPECT_EQ(debug.m_numTextsDrawn, 1);
  debug.m_ItemInfo.m_HasAmmoData = true;
  RenderFrame();
  EXPECT_EQ(debug.m_numTextsDrawn, 3);
}

TEST_F(DebugOverlay, WithACrosshairGuidTheEffectFollowsTheTargetInsteadOfTheSquare) {
  debug.m_crosshairVFXguid = guid128_t(0xC4055, 1, 2, 3);
  EXPECT_TRUE(debug.IsUsingVFXCrosshair());
  debug.m_TargetInfo.m_Enabled = true;
  debug.m_TargetInfo.m_TargetPos = {5.0f, 2.5f, 10.0f};
  RenderFrame();
  EXPECT_EQ(debug.m_numSquaresDrawn, 0);
  // No effect library runs here: the empty handle asks again next frame.
  EXPECT_EQ(debug.m_numCrosshairCreates, 1);
  RenderFrame();
  EXPECT_EQ(debug.m_numCrosshairCreates, 2);
  debug.m_TargetInfo.m_Enabled = false;
  RenderFrame();
  EXPECT_EQ(debug.m_numCrosshairCreates, 2) << "a disabled target asks for no effect";
  EXPECT_TRUE(debug.m_crosshairVFXHandle.IsEmpty());
}

}  // namespace
