// Immediate-mode 3D through the device's two platform pipelines: the
// transform pipeline notes the data, the render pipeline writes the vertices
// into the FIFO and the chip transforms them with the camera's view and the
// object matrix; refused primitive types draw nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "console/gx.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/im3d.h"
#include "engine/core/image.h"
#include "engine/core/matrix.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_im3d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

// Draws camera-space vertices through the transform and render pipelines and checks the pixels
// they land on. A test places vertices by screen pixel with At1, wraps them with type, indices,
// flags and matrix in a Pool, and passes that to Draw, which runs both pipelines in order. At then
// drains the chip and reads a pixel back. All of this needs the camera projection that the
// begin-update sets, so a clear must be followed by another begin-update before the next draw.
// Background pixels are (0, 0, 64), a blue that V never produces.
class Im3DTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGB8Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    // The clear draws in screen space; the camera's projection comes with
    // the begin-update after it.
    ZwRGBA background{0, 0, 64, 255};
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1})));
  }
  // The update ends while the camera and raster it uses still exist; the base fixture is torn down
  // after them.
  void TearDown() override {
    ZwCameraEndUpdate(camera_);
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }
  // Blue is fixed at 0 and alpha at 255, so a test chooses only red and green. The three zeros
  // after the position are left unused by these tests.
  static ZwIm3DVertex V(float x, float y, float z, std::uint8_t r, std::uint8_t g, float u = 0, float v = 0) {
    return {x, y, z, 0, 0, 0, r, g, 0, 255, u, v};
  }
  // Waits until the chip has finished the queued draws; without that the peek could return the
  // pixel from before them.
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  // Runs one draw the way the engine does: the transform pipeline, then the
  // render pipeline of its primitive type.
  static bool Draw(const ZwIm3DPool& pool) {
    // The pool goes to the transform pipeline only. The render pipeline gets a null data pointer
    // and works on what the transform pipeline noted, so the two must run in this order with no
    // other draw between them.
    ZxPipeline* transform = ZwIm3DGetTransformPipeline();
    if (transform == nullptr || ZxPipelineExecute(transform, const_cast<ZwIm3DPool*>(&pool), 1) == nullptr) {
      return false;
    }
    ZxPipeline* render = ZwIm3DGetRenderPipeline(pool.stash.primType);
    // Types without a render pipeline of their own, such as the point list, fall back to the
    // triangle list's pipeline.
    if (render == nullptr) render = ZwIm3DGetRenderPipeline(zwPRIMTYPETRILIST);
    return ZxPipelineExecute(render, nullptr, 1) != nullptr;
  }
  // The pool holds pointers to the vertices, indices and matrix that the caller passes, so these
  // must stay alive until Draw has returned. Null indices with a count of 0 mean drawing in
  // storage order, and a null matrix means that the vertices are placed by the camera alone.
  static ZwIm3DPool Pool(const ZwIm3DVertex* v, std::uint16_t count, std::int32_t type,
                         const std::uint16_t* indices = nullptr, std::uint32_t numIndices = 0,
                         std::uint32_t flags = 0, const ZwMatrix* ltm = nullptr) {
    return {count, v, {flags, ltm, type, indices, numIndices}};
  }
  // A camera-space point at depth 1 in front of the default camera (view
  // window 1 x 1, no frame) that lands on screen pixel (px, py).
  static ZwIm3DVertex At1(float px, float py, std::uint8_t r, std::uint8_t g, float u = 0, float v = 0) {
    // Camera x and y run against screen x and y. Pixel 0 maps to 1, the centre (320, 240) to (0,
    // 0) and the far edges to -1. Pixel (100, 100), for example, becomes x = 1 - 0.3125 = 0.6875
    // and y = 1 - 0.4167 = 0.5833.
    return V(1.0f - px / 320.0f, 1.0f - py / 240.0f, 1.0f, r, g, u, v);
  }
  static bool Is(GXColor c, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return c.r == r && c.g == g && c.b == b;
  }
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

TEST_F(Im3DTest, PlatformPipelinesAreInstalledWhileTheEngineRuns) {
  ZxPipeline* transform = ZwIm3DGetTransformPipeline();
  ASSERT_NE(nullptr, transform);
  EXPECT_EQ(1u, transform->pluginId);
  ASSERT_EQ(1u, transform->numNodes);
  EXPECT_STREQ("ImmInstance.csl", transform->nodes[0].nodeDef->name);
  EXPECT_EQ(ZxNodeDefinitionGetGameCubeImmInstance(), transform->nodes[0].nodeDef);
  ZxPipeline* render = ZwIm3DGetRenderPipeline(zwPRIMTYPETRILIST);
  ASSERT_NE(nullptr, render);
  EXPECT_NE(transform, render);
  EXPECT_EQ(1u, render->pluginId);
  ASSERT_EQ(1u, render->numNodes);
  EXPECT_STREQ("SubmitNoLight.csl", render->nodes[0].nodeDef->name);
  // One render pipeline serves these types and the triangle list alike, so the same pointer is
  // expected for each; the point list has none.
  for (std::int32_t type : {zwPRIMTYPELINELIST, zwPRIMTYPEPOLYLINE, zwPRIMTYPETRISTRIP, zwPRIMTYPETRIFAN}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(render, ZwIm3DGetRenderPipeline(type));
  }
  EXPECT_EQ(nullptr, ZwIm3DGetRenderPipeline(zwPRIMTYPEPOINTLIST));
  // An application's own pipeline and back to the default.
  ZxPipeline* own = ZxPipelineCreate();
  ASSERT_NE(nullptr, own);
  // The setter returns the pipeline now in force for the type: the application's own here, the
  // default again after a null. The null call must come before the destroy, or the type would keep
  // pointing at a destroyed pipeline.
  EXPECT_EQ(own, ZwIm3DSetRenderPipeline(own, zwPRIMTYPETRISTRIP));
  EXPECT_EQ(render, ZwIm3DSetRenderPipeline(nullptr, zwPRIMTYPETRISTRIP));
  _zxPipelineDestroy(own);
}

TEST_F(Im3DTest, IndexedTriangleListTakesTheVerticesInIndexOrder) {
  // The quad's corners are stored out of order with an unused vertex among
  // them: drawn in storage order they would make other triangles.
  const ZwIm3DVertex v[5] = {At1(100, 100, 255, 0), At1(600, 20, 0, 255), At1(200, 200, 255, 0),
                             At1(200, 100, 255, 0), At1(100, 200, 255, 0)};
  // The two triangles are (100, 100), (200, 100), (200, 200) and (100, 100), (200, 200), (100,
  // 200), which together fill the square from 100 to 200. Vertex 1 is never named.
  const std::uint16_t indices[6] = {0, 3, 2, 0, 2, 4};
  ASSERT_TRUE(Draw(Pool(v, 5, zwPRIMTYPETRILIST, indices, 6)));
  struct Probe {
    std::uint32_t x, y;
    bool red;
  };
  // (400, 60) catches drawing in storage order. The triangle of vertices 0, 1 and 2 spans y from
  // 52 to 110 at x = 400 and would cover it. (150, 150) lies on the diagonal shared by the two
  // proper triangles, and the other misses are 5 pixels outside the square.
  const Probe probes[] = {{110, 110, true}, {190, 110, true}, {110, 190, true}, {190, 190, true},
                          {150, 150, true}, {95, 150, false}, {205, 150, false}, {400, 60, false},
                          {150, 95, false}, {150, 205, false}};
  for (const Probe& p : probes) {
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    const GXColor c = At(p.x, p.y);
    if (p.red) EXPECT_TRUE(Is(c, 255, 0, 0));
    else EXPECT_TRUE(Is(c, 0, 0, 64));
  }
}

TEST_F(Im3DTest, EachPrimitiveTypeDrawsItsShape) {
  // An empty index list means that the vertices are drawn in storage order. The covered pixels
  // must be pure red and the uncovered ones must still show the background.
  struct Case {
    const char* name;
    std::int32_t type;
    std::vector<ZwIm3DVertex> vertices;
    std::vector<std::uint16_t> indices;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> covered;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> uncovered;
  };
  // Each case has a probe that a wrong shape would fail. The fan's rim is not closed, so its left
  // wedge stays empty and (310, 350) is background. The indexed fan has its hub at vertex 3, (300,
  // 400), and its two triangles fill the square. The line list must not join its pairs: a
  // poly-line would run from (300, 50.5) to (100, 80.5) and cross (200, 65). Its fifth vertex is
  // not indexed, so row 120 stays empty. The half pixels put the lines in the middle of their
  // rows.
  const Case cases[] = {
      {"strip",
       zwPRIMTYPETRISTRIP,
       {At1(300, 300, 255, 0), At1(400, 300, 255, 0), At1(300, 400, 255, 0), At1(400, 400, 255, 0)},
       {},
       {{310, 310}, {390, 390}, {350, 350}},
       {{295, 350}, {405, 350}}},
      {"fan",
       zwPRIMTYPETRIFAN,
       {At1(350, 350, 255, 0), At1(300, 300, 255, 0), At1(400, 300, 255, 0), At1(400, 400, 255, 0),
        At1(300, 400, 255, 0)},
       {},
       {{350, 310}, {390, 350}, {350, 390}},
       {{310, 350}, {420, 350}}},
      {"indexed fan", zwPRIMTYPETRIFAN,
       {At1(300, 300, 255, 0), At1(400, 300, 255, 0), At1(400, 400, 255, 0), At1(300, 400, 255, 0)},
       {3, 0, 1, 2},
       {{310, 380}, {390, 390}, {350, 320}},
       {{295, 350}, {405, 350}}},
      {"line list", zwPRIMTYPELINELIST,
       {At1(100, 50.5f, 255, 0), At1(300, 50.5f, 255, 0), At1(100, 80.5f, 255, 0), At1(300, 80.5f, 255, 0),
        At1(100, 120.5f, 255, 0)},
       {0, 1, 2, 3},
       {{200, 50}, {200, 80}},
       {{200, 65}, {200, 120}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ZwRGBA background{0, 0, 64, 255};
    // Clears away the previous case, which covers some of the same pixels. The clear leaves a
    // screen-space projection behind, so the begin-update has to follow it, or the vertices from
    // At1 would land elsewhere.
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    const bool indexed = !c.indices.empty();
    ASSERT_TRUE(Draw(Pool(c.vertices.data(), static_cast<std::uint16_t>(c.vertices.size()), c.type,
                          indexed ? c.indices.data() : nullptr, static_cast<std::uint32_t>(c.indices.size()))));
    for (auto [x, y] : c.covered) {
      SCOPED_TRACE(testing::Message() << "covered " << x << "," << y);
      EXPECT_TRUE(Is(At(x, y), 255, 0, 0));
    }
    for (auto [x, y] : c.uncovered) {
      SCOPED_TRACE(testing::Message() << "uncovered " << x << "," << y);
      EXPECT_TRUE(Is(At(x, y), 0, 0, 64));
    }
  }
}

TEST_F(Im3DTest, TheObjectMatrixMovesTheDraw) {
  const ZwIm3DVertex quad[4] = {At1(100, 100, 255, 0), At1(200, 100, 255, 0), At1(100, 200, 255, 0),
                                At1(200, 200, 255, 0)};
  // 0.25 along the camera's -x is 80 pixels to the right; -0.25 along y 60 down.
  ZwMatrix ltm;
  // Starts from the identity so that only the translation acts on the vertices.
  _zwMatrixSetIdentity(&ltm);
  ltm.pos = {-0.25f, -0.25f, 0.0f};
  ASSERT_TRUE(Draw(Pool(quad, 4, zwPRIMTYPETRISTRIP, nullptr, 0, 0, &ltm)));
  // The square from (100, 100) to (200, 200) moves to (180, 160) to (280, 260). The first two
  // probes are 5 pixels inside opposite corners of the new place; (150, 150) was covered only by
  // the old one, and (285, 265) is just past the new corner.
  EXPECT_TRUE(Is(At(185, 165), 255, 0, 0));
  EXPECT_TRUE(Is(At(275, 255), 255, 0, 0));
  EXPECT_TRUE(Is(At(150, 150), 0, 0, 64));
  EXPECT_TRUE(Is(At(285, 265), 0, 0, 64));
}

TEST_F(Im3DTest, TexturedOnlyWithTheFlag) {
  ZwRaster* texture = ZwRasterCreate(8, 8, 16, zwDlRASTERTYPETEXTURE | (0x02 << 8));
  std::uint8_t* texels = ZwRasterLock(texture, 0, zwDlLOCKWRITE | zwDlLOCKRAW);
  // Raw texels are written high byte first, so each one is 0x07E0. They are all the same, so the
  // chip's texel order plays no part.
  for (std::uint32_t i = 0; i < _zwDlRasterGetSize(texture); i += 2) {
    texels[i] = 0x07;  // green 565
    texels[i + 1] = 0xE0;
  }
  ZwRasterUnlock(texture);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, texture));
  // V fixes blue at 0, so these vertices are really yellow. The green texel takes their red away,
  // which shows that the texture was applied.
  const ZwIm3DVertex white[4] = {At1(100, 100, 255, 255, 0, 0), At1(200, 100, 255, 255, 1, 0),
                                 At1(100, 200, 255, 255, 0, 1), At1(200, 200, 255, 255, 1, 1)};
  ASSERT_TRUE(Draw(Pool(white, 4, zwPRIMTYPETRISTRIP, nullptr, 0, zwIM3D_VERTEXUV)));
  EXPECT_TRUE(Is(At(150, 150), 0, 255, 0));
  // Without the flag: no texture coordinates go out and the vertex colour
  // stands alone, texture raster or not.
  const ZwIm3DVertex red[4] = {At1(300, 100, 255, 0, 0, 0), At1(400, 100, 255, 0, 1, 0),
                               At1(300, 200, 255, 0, 0, 1), At1(400, 200, 255, 0, 1, 1)};
  const std::uint64_t before = console::host::GXCommandCount();
  ASSERT_TRUE(Draw(Pool(red, 4, zwPRIMTYPETRISTRIP)));
  const std::uint64_t untextured = console::host::GXCommandCount() - before;
  EXPECT_TRUE(Is(At(350, 150), 255, 0, 0));
  // The count is taken afresh because At has called GXDrawDone since the last reading. The same
  // quad drawn with the flag must send more than without it, as texture coordinates go out too.
  const std::uint64_t before2 = console::host::GXCommandCount();
  ASSERT_TRUE(Draw(Pool(red, 4, zwPRIMTYPETRISTRIP, nullptr, 0, zwIM3D_VERTEXUV)));
  EXPECT_LT(untextured, console::host::GXCommandCount() - before2);
  EXPECT_TRUE(Is(At(350, 150), 0, 0, 0));  // red times green
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr));
  // The chip must have finished the textured draws before their raster is destroyed.
  GXDrawDone();
  ZwRasterDestroy(texture);
}

TEST_F(Im3DTest, RefusedDrawsSendNothing) {
  const ZwIm3DVertex quad[4] = {At1(100, 100, 255, 0), At1(200, 100, 255, 0), At1(100, 200, 255, 0),
                                At1(200, 200, 255, 0)};
  // The triangle list's pipeline is used for each refused type, since the point list has no
  // pipeline of its own and the refusal to be checked is the one made while rendering.
  ZxPipeline* render = ZwIm3DGetRenderPipeline(zwPRIMTYPETRILIST);
  ASSERT_NE(nullptr, render);
  for (std::int32_t type : {std::int32_t{zwPRIMTYPENAPRIMTYPE}, std::int32_t{zwPRIMTYPEPOINTLIST}, 7, -1}) {
    SCOPED_TRACE(type);
    ClearError();
    const std::uint64_t before = console::host::GXCommandCount();
    // The two pipelines are run by hand instead of through Draw to show which one refuses: the
    // transform pipeline accepts the pool, and the render pipeline returns null and sets the
    // error. The named pool stays alive across both calls.
    const ZwIm3DPool pool = Pool(quad, 4, type);
    ASSERT_NE(nullptr, ZxPipelineExecute(ZwIm3DGetTransformPipeline(), const_cast<ZwIm3DPool*>(&pool), 1));
    EXPECT_EQ(nullptr, ZxPipelineExecute(render, nullptr, 1));
    EXPECT_EQ(std::uint32_t{E_ZW_DL_BADPRIMITIVE}, CurrentError().code);
    EXPECT_EQ(before, console::host::GXCommandCount());
  }
  // An index past the vertices, and an empty draw.
  const std::uint16_t bad[3] = {0, 1, 4};
  const std::uint64_t before = console::host::GXCommandCount();
  EXPECT_TRUE(Draw(Pool(quad, 4, zwPRIMTYPETRILIST, bad, 3)));
  EXPECT_TRUE(Draw(Pool(quad, 0, zwPRIMTYPETRISTRIP)));
  EXPECT_EQ(before, console::host::GXCommandCount());
  // (150, 150) lies inside the quad that the refused draws would have covered.
  EXPECT_TRUE(Is(At(150, 150), 0, 0, 64));
}

}  // namespace
}  // namespace drivertest
