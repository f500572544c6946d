// The world helpers over a running engine: the main and sub-raster cameras
// with their draw lists, the field of view under the console's aspect and TV
// settings, camera destruction that keeps child frames in place, and the
// frame toolkit.
#include "framework/core/camera_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "console/host.h"
#include "console/sc.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "framework/core/clump_helper.h"
#include "framework/core/frame_helper.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/render.h"

// The engine core's test device and fixtures (compiled into these tests by
// engine_test_device.cpp).
#include "../../engine/core/engine_fixture.h"

namespace {

// Tangent of 30 degrees, the half-width of the view window for a 60-degree horizontal view.
constexpr float kTan30 = 0.57735026f;

// Returns the translation of the frame's world matrix by value, so a position read before a camera
// is destroyed can still be compared afterwards.
ZwV3d WorldPosition(ZwFrame* frame) { return ZwFrameGetLTM(frame)->pos; }

// Runs the tests on a started engine. Setup attaches the display list plugin, then opens the
// engine, then starts it. A failed ASSERT in SetUp keeps the test body from running.
class WorldHelperTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, TULM::ZpDisplayListPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    // Starts from the current settings, so Console() changes the aspect ratio and TV format and
    // leaves the other fields as they were.
    settings_ = console::host::GetSettings();
  }

  void TearDown() override {
    // The render camera and the settings pointer are cleared while the engine is still up, before
    // the base class takes it down and before settings_ goes away with the fixture.
    PXD::MainLoop::Render::SetCamera(nullptr);
    console::host::SetSettings(nullptr);
    EngineInitTest::TearDown();
  }

  void Console(std::uint8_t aspect, std::uint32_t tv) {
    settings_.aspectRatio = aspect;
    settings_.tvFormat = tv;
    console::host::SetSettings(&settings_);
  }

  console::host::ConsoleSettings settings_;
  // The open parameters take its address; the value itself is not read here.
  int display_ = 0;
};

TEST_F(WorldHelperTest, MainRasterCameraHasRastersFrameClipPlanesViewAndDrawList) {
  // Compared again while the camera is alive: giving a camera its draw list must not use up
  // elements of the free pool.
  const unsigned int freeBefore = TULM::ZpDisplayListGetNumFreeElements();
  ZwCamera* camera = PXD::CameraHelper::CreateMainRasterCamera(640, 480, 24);
  ASSERT_NE(nullptr, camera);
  ZwRaster* colour = ZwCameraGetRaster(camera);
  ZwRaster* z = ZwCameraGetZRaster(camera);
  ASSERT_NE(nullptr, colour);
  ASSERT_NE(nullptr, z);
  EXPECT_EQ(640, colour->width);
  EXPECT_EQ(480, colour->height);
  // The requested depth of 24 goes to the z raster, while the colour raster is left at 0.
  EXPECT_EQ(0, colour->depth);
  EXPECT_EQ(640, z->width);
  EXPECT_EQ(480, z->height);
  EXPECT_EQ(24, z->depth);

  ZwFrame* frame = ZwCameraGetFrame(camera);
  ASSERT_NE(nullptr, frame);
  const ZwMatrix* m = ZwFrameGetLTM(frame);
  EXPECT_FLOAT_EQ(1.0f, m->right.x);
  EXPECT_FLOAT_EQ(1.0f, m->up.y);
  EXPECT_FLOAT_EQ(1.0f, m->at.z);
  EXPECT_FLOAT_EQ(0.0f, m->pos.x + m->pos.y + m->pos.z);

  EXPECT_EQ(zwPERSPECTIVE, ZwCameraGetProjection(camera));
  EXPECT_FLOAT_EQ(1.0f, ZwCameraGetNearClipPlane(camera));
  EXPECT_FLOAT_EQ(5000.0f, ZwCameraGetFarClipPlane(camera));
  // A 60-degree horizontal view: (tan 30, tan 30 * 3/4).
  EXPECT_NEAR(0.57735f, ZwCameraGetViewWindow(camera)->x, 1e-5f);
  EXPECT_NEAR(0.43301f, ZwCameraGetViewWindow(camera)->y, 1e-5f);

  TULM::ZpDisplayList* list = TULM::ZpDisplayListGetCameraDisplayList(camera);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(TULM::kZpShaderDisplayListLayers, list->m_NumLayers);
  EXPECT_EQ(freeBefore, TULM::ZpDisplayListGetNumFreeElements());

  PXD::CameraHelper::Destroy(camera);
}

// With a height of 0 there is no usable width-to-height ratio, so the window stays at 1 by 1 and
// does not even get the 60-degree width.
TEST_F(WorldHelperTest, MainRasterCameraOfHeightZeroKeepsTheDefaultWindow) {
  ZwCamera* camera = PXD::CameraHelper::CreateMainRasterCamera(640, 0, 16);
  ASSERT_NE(nullptr, camera);
  EXPECT_FLOAT_EQ(1.0f, ZwCameraGetViewWindow(camera)->x);
  EXPECT_FLOAT_EQ(1.0f, ZwCameraGetViewWindow(camera)->y);
  PXD::CameraHelper::Destroy(camera);
}

TEST_F(WorldHelperTest, SubRasterCameraShowsPartOfTheMainCamera) {
  // Given as x, y, width, height: offset (64, 32), size 320 by 160.
  const ZwRect rect{64, 32, 320, 160};
  EXPECT_EQ(nullptr, PXD::CameraHelper::CreateSubRasterCamera(rect));  // no main render camera yet

  ZwCamera* main = PXD::CameraHelper::CreateMainRasterCamera(640, 480, 24);
  PXD::MainLoop::Render::SetCamera(main);
  ZwCamera* sub = PXD::CameraHelper::CreateSubRasterCamera(rect);
  ASSERT_NE(nullptr, sub);
  ZwRaster* colour = ZwCameraGetRaster(sub);
  ZwRaster* z = ZwCameraGetZRaster(sub);
  // The sub camera's rasters are windows into the main camera's rasters: they name them as
  // parents, carry an offset and allocate no pixels of their own.
  EXPECT_EQ(ZwCameraGetRaster(main), colour->parent);
  EXPECT_EQ(ZwCameraGetZRaster(main), z->parent);
  EXPECT_EQ(320, colour->width);
  EXPECT_EQ(160, colour->height);
  EXPECT_EQ(64, colour->nOffsetX);
  EXPECT_EQ(32, z->nOffsetY);
  EXPECT_NE(0, colour->cFlags & zwRASTERDONTALLOCATE);
    EXPECT_NEAR(kTan30, ZwCameraGetViewWindow(sub)->x, 1e-6f);
  // The view takes its shape from the rectangle and not from the main raster: 160 / 320 halves tan
  // 30.
  EXPECT_NEAR(kTan30 / 2.0f, ZwCameraGetViewWindow(sub)->y, 1e-6f);
  EXPECT_NE(nullptr, TULM::ZpDisplayListGetCameraDisplayList(sub));
  EXPECT_NE(TULM::ZpDisplayListGetCameraDisplayList(main), TULM::ZpDisplayListGetCameraDisplayList(sub));

  // The sub camera goes first because its rasters refer to the main camera's. The main camera is
  // then taken off the renderer before it is destroyed, so the renderer is not left holding a dead
  // pointer.
  PXD::CameraHelper::Destroy(sub);
  PXD::MainLoop::Render::SetCamera(nullptr);
  PXD::CameraHelper::Destroy(main);
}

// The base window is x = 0.5 and y = 0.5 / (4/3) = 0.375. PAL widens x by 1.15 to 0.575, a 16:9
// screen widens it by 4/3 to 0.6667, and both together give 0.7667. Field rendering leaves x alone
// and doubles y to 0.75.
TEST_F(WorldHelperTest, FieldOfViewFollowsAspectTvAndFieldRendering) {
  ZwCamera* camera = PXD::CameraHelper::CreateMainRasterCamera(640, 480, 24);
  struct Case {
    const char* name;
    std::uint8_t aspect;
    std::uint32_t tv;
    std::int32_t modeFlags;
    float x, y;
  };
  const Case cases[] = {
      {"4:3 NTSC", SC_ASPECT_RATIO_4x3, VI_NTSC, zwVIDEOMODEEXCLUSIVE, 0.5f, 0.375f},
      {"4:3 PAL", SC_ASPECT_RATIO_4x3, VI_PAL, zwVIDEOMODEEXCLUSIVE, 0.575f, 0.375f},
      {"4:3 NTSC field-rendered", SC_ASPECT_RATIO_4x3, VI_NTSC, zwVIDEOMODEFFINTERLACE, 0.5f, 0.75f},
      {"16:9 NTSC", SC_ASPECT_RATIO_16x9, VI_NTSC, zwVIDEOMODEEXCLUSIVE, 0.6667f, 0.375f},
      {"16:9 PAL", SC_ASPECT_RATIO_16x9, VI_PAL, zwVIDEOMODEEXCLUSIVE, 0.7667f, 0.375f},
  };
  for (const Case& c : cases) {
    Console(c.aspect, c.tv);
    // Changes the test device's first video mode, which is how a row switches field rendering on
    // or off.
    enginetest::Device().modes[0].flags = c.modeFlags;
    PXD::CameraHelper::SetFieldOfView(0.5f, camera, 4.0f / 3.0f);
    EXPECT_NEAR(c.x, ZwCameraGetViewWindow(camera)->x, 1e-4f) << c.name;
    EXPECT_NEAR(c.y, ZwCameraGetViewWindow(camera)->y, 1e-4f) << c.name;
  }

  // Without a colour raster there is no shape to follow: nothing changes.
  ZwRaster* colour = ZwCameraGetRaster(camera);
  ZwCameraSetRaster(camera, nullptr);
  // Copied by value, because the pointer refers to the camera's live window and would show a
  // change on both sides of the comparison.
  const ZwV2d before = *ZwCameraGetViewWindow(camera);
  PXD::CameraHelper::SetFieldOfView(1.0f, camera, 1.0f);
  EXPECT_FLOAT_EQ(before.x, ZwCameraGetViewWindow(camera)->x);
  // Put back so that Destroy receives the camera with its colour raster, which is otherwise held
  // by the local pointer alone.
  ZwCameraSetRaster(camera, colour);
  PXD::CameraHelper::Destroy(camera);
}

// Destroying the camera must bake the transforms above the children into the children themselves.
// Without the 90-degree turn a child would sit at the plain sum of the offsets, (11, 2, 8); the
// turn makes that sum wrong, so a helper that merely adds translations fails here.
TEST_F(WorldHelperTest, DestroyKeepsChildFramesWhereTheyWere) {
  ZwCamera* camera = PXD::CameraHelper::CreateMainRasterCamera(320, 240, 24);
  ZwFrame* parent = ZwFrameCreate();
  ZwFrame* frame = ZwCameraGetFrame(camera);
  const ZwV3d up{0.0f, 1.0f, 0.0f};
  const ZwV3d parentMove{10.0f, 0.0f, 0.0f};
  const ZwV3d cameraMove{0.0f, 2.0f, 5.0f};
  const ZwV3d childMove{1.0f, 0.0f, 3.0f};
  ZwFrameTranslate(parent, &parentMove, zwCOMBINEREPLACE);
  ZwFrameRotate(frame, &up, 90.0f, zwCOMBINEREPLACE);
  // Applied after the rotation, so the offset (0, 2, 5) itself is not turned.
  ZwFrameTranslate(frame, &cameraMove, zwCOMBINEPOSTCONCAT);
  ZwFrameAddChild(parent, frame);
  // Two children, so that the helper has to carry on to the next sibling after detaching the
  // first.
  ZwFrame* children[2] = {ZwFrameCreate(), ZwFrameCreate()};
  for (ZwFrame* c : children) {
    ZwFrameTranslate(c, &childMove, zwCOMBINEREPLACE);
    ZwFrameAddChild(frame, c);
  }
  // Brings the world matrices up to date before the reference position is read. The same is needed
  // after Destroy, which changes the hierarchy.
  _zwFrameSyncDirty();
  const ZwV3d world = WorldPosition(children[0]);

  PXD::CameraHelper::Destroy(camera);
  EXPECT_EQ(nullptr, parent->child);  // the camera frame left its parent
  _zwFrameSyncDirty();
  for (ZwFrame* c : children) {
    EXPECT_EQ(nullptr, ZwFrameGetParent(c));
    // A detached frame is the root of its own hierarchy; a stale root would still point into the
    // old one.
    EXPECT_EQ(c, ZwFrameGetRoot(c));
    EXPECT_NEAR(world.x, WorldPosition(c).x, 1e-4f);
    EXPECT_NEAR(world.y, WorldPosition(c).y, 1e-4f);
    EXPECT_NEAR(world.z, WorldPosition(c).z, 1e-4f);
    // The children outlive the camera and still belong to the test, as does the parent below.
    ZwFrameDestroy(c);
  }
  ZwFrameDestroy(parent);
}

TEST_F(WorldHelperTest, FrameToolkitDetachesInPlaceAndDestroysOnlyEmptyFrames) {
  ZwFrame* parent = ZwFrameCreate();
  ZwFrame* child = ZwFrameCreate();
  const ZwV3d parentMove{0.0f, 0.0f, -4.0f};
  const ZwV3d childMove{2.0f, 1.0f, 0.0f};
  ZwFrameTranslate(parent, &parentMove, zwCOMBINEREPLACE);
  ZwFrameTranslate(child, &childMove, zwCOMBINEREPLACE);
  ZwFrameAddChild(parent, child);
  // The child was at (2, 1, 0) below a parent at (0, 0, -4), so in place means it ends at (2, 1,
  // -4) with no parent.
  PXD::FrameHelper::RemoveChildFrame(child);
  EXPECT_EQ(nullptr, ZwFrameGetParent(child));
  _zwFrameSyncDirty();
  EXPECT_FLOAT_EQ(2.0f, WorldPosition(child).x);
  EXPECT_FLOAT_EQ(-4.0f, WorldPosition(child).z);

  ZwCamera* camera = ZwCameraCreate();
  ZwCameraSetFrame(camera, child);
  // Refusal is reported by false and leaves the frame and the camera's link to it untouched.
  EXPECT_FALSE(PXD::FrameHelper::FrameDestroy(child));  // the camera is still on it
  EXPECT_EQ(child, ZwCameraGetFrame(camera));
  // Destroying the camera takes it off the frame, after which the same call succeeds.
  ZwCameraDestroy(camera);
  EXPECT_TRUE(PXD::FrameHelper::FrameDestroy(child));
  EXPECT_TRUE(PXD::FrameHelper::FrameDestroy(parent));
}

// A plain test without the fixture, so it starts no engine for this call.
TEST(ClumpHelperTest, OpenMarksTheToolkitOpen) {
  PXD::ClumpHelper::Open();
  EXPECT_TRUE(PXD::ClumpHelper::IsOpen());
}

}  // namespace
