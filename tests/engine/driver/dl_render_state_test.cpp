// The render-state cache against the software chip: changes reach the chip,
// repeats do not, and the chip's registers hold what the engine's states mean.
#include <gtest/gtest.h>

#include "console/gx.h"
#include "driver_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"

namespace drivertest {
namespace {

// Drives the render-state setters and checks two things: the registers read back from the software
// chip, and the count of commands sent to it. The fixture opens and starts the engine before a
// test body runs, so the tests begin from the state that open loads. Engine values are small
// integers that the setter takes as a pointer-sized argument, hence the cast helper. Chip
// registers and the engine's cache are read separately, because several tests depend on the two
// differing on purpose.
void* Value(std::uint32_t v) { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(v)); }

class RenderStateTest : public DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }
  // Returns a copy of the registers, so a snapshot goes stale after the next state change and the
  // tests call this again before checking new values.
  static console::host::GXPixelState Chip() { return console::host::GXPeekPixelState(); }
};

TEST_F(RenderStateTest, OpenLoadsTheChipWithTheCachedState) {
  const auto p = Chip();
  EXPECT_TRUE(p.zEnable);
  EXPECT_EQ(GX_LEQUAL, p.zFunc);
  EXPECT_TRUE(p.zUpdate);
  EXPECT_TRUE(p.zBeforeTexture);
  EXPECT_EQ(GX_CULL_FRONT, p.cull);  // engine cull mode 2, less one
  const std::uint32_t blend[4] = {GX_BM_BLEND, GX_BL_SRCALPHA, GX_BL_INVSRCALPHA, GX_LO_CLEAR};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(blend[i], p.blend[i]) << i;
  // The chip passes every pixel here although the cached alpha function is GX_GREATER, because
  // depth is compared before texturing at open.
  const std::uint32_t alpha[5] = {GX_ALWAYS, 0, GX_AOP_AND, GX_ALWAYS, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(alpha[i], p.alphaCompare[i]) << i;
  EXPECT_EQ(255, p.material[0].r);
  EXPECT_EQ(255, p.material[1].a);
}

// Each state set to a new value reaches the chip; set again to the same value
// it costs nothing.
TEST_F(RenderStateTest, OnlyChangesReachTheChip) {
  struct Case {
    std::int32_t state;
    std::uint32_t value;
  };
  // Order matters: a row must differ from what the cache holds when it is reached, or its first
  // set would send nothing. Fog is turned on before its colour and type are set and off in the
  // last row, so the fog type ends as GX_FOG_NONE even though type 2 was set.
  const Case cases[] = {
      {zwDlRSZWRITEENABLE, 0}, {zwDlRSZTESTENABLE, 0},        {zwDlRSSRCBLEND, 2},
      {zwDlRSDESTBLEND, 1},    {zwDlRSCULLMODE, 1},           {zwDlRSFOGENABLE, 1},
      {zwDlRSFOGCOLOR, 0xFF102030}, {zwDlRSFOGTYPE, 2},       {zwDlRSFOGENABLE, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.state << " = " << c.value);
    std::uint64_t before = console::host::GXCommandCount();
    ASSERT_EQ(1, _zwDlSetRenderState(c.state, Value(c.value)));
    EXPECT_GT(console::host::GXCommandCount(), before);
    before = console::host::GXCommandCount();
    ASSERT_EQ(1, _zwDlSetRenderState(c.state, Value(c.value)));
    EXPECT_EQ(console::host::GXCommandCount(), before);
  }
  const auto p = Chip();
  EXPECT_FALSE(p.zUpdate);
  EXPECT_EQ(GX_ALWAYS, p.zFunc);
  EXPECT_EQ(GX_BL_ONE, p.blend[1]);
  EXPECT_EQ(GX_BL_ZERO, p.blend[2]);
  EXPECT_EQ(GX_CULL_NONE, p.cull);
  EXPECT_EQ(GX_FOG_NONE, p.fogType);
  // The engine colour 0xFF102030 has alpha in its top byte, then red, green and blue, so red is
  // 0x10 and alpha 0xFF.
  EXPECT_EQ((GXColor{0x10, 0x20, 0x30, 0xFF}).r, p.fogColour.r);
  EXPECT_EQ(0xFF, p.fogColour.a);
}

TEST_F(RenderStateTest, DepthTestOffComparesAlwaysAndKeepsTheWriteFlag) {
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZWRITEENABLE, Value(0)));
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZTESTENABLE, Value(0)));
  auto p = Chip();
  EXPECT_TRUE(p.zEnable);  // never off on the chip
  EXPECT_EQ(GX_ALWAYS, p.zFunc);
  EXPECT_FALSE(p.zUpdate);
  // Turning the test back on must bring back the old comparison without touching the write flag,
  // which was cleared separately and stays false until it is set itself.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZTESTENABLE, Value(1)));
  p = Chip();
  EXPECT_EQ(GX_LEQUAL, p.zFunc);
  EXPECT_FALSE(p.zUpdate);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSZWRITEENABLE, Value(1)));
  EXPECT_TRUE(Chip().zUpdate);
}

TEST_F(RenderStateTest, AlphaTestWaitsWhileDepthIsComparedBeforeTexturing) {
  ASSERT_EQ(1u, _ZwDlStateCache.zCompLoc);
  const std::uint64_t before = console::host::GXCommandCount();
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, Value(7)));  // greater-or-equal
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTIONREF, Value(0x80)));
  EXPECT_EQ(console::host::GXCommandCount(), before);
  // The cache holds the chip's number for the function, while the getter at the end returns the
  // engine's number, 7.
  EXPECT_EQ(GX_GEQUAL, _ZwDlStateCache.alphaFunction0);
  EXPECT_EQ(GX_ALWAYS, Chip().alphaCompare[0]);
  // Moving the depth comparison after texturing is what sends the held function and reference, so
  // both arrive without being set again.
  _zwDlRenderStateSetZCompLoc(0);
  auto p = Chip();
  EXPECT_FALSE(p.zBeforeTexture);
  EXPECT_EQ(GX_GEQUAL, p.alphaCompare[0]);
  EXPECT_EQ(0x80u, p.alphaCompare[1]);
  // After texturing, changes are sent at once.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTIONREF, Value(0x20)));
  EXPECT_EQ(0x20u, Chip().alphaCompare[1]);
  _zwDlRenderStateSetZCompLoc(1);
  p = Chip();
  EXPECT_TRUE(p.zBeforeTexture);
  // Moving depth back before texturing forces the chip to pass all again, but the cached function
  // must survive for the next switch.
  EXPECT_EQ(GX_ALWAYS, p.alphaCompare[0]);
  std::uint32_t v = 0;
  EXPECT_EQ(1, _zwDlGetRenderState(zwDlRSALPHATESTFUNCTION, &v));
  EXPECT_EQ(7u, v);
}

TEST_F(RenderStateTest, FarFogPlaneOverridesTheCamerasFarPlane) {
  ZwCamera* camera = ZwCameraCreate();
  ZwRaster* raster = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
  ZwCameraSetRaster(camera, raster);
  ZwCameraSetFarClipPlane(camera, 500.0f);
  // The far plane of 500 comes from the camera being updated, so fog has to be enabled between
  // begin and end of the update.
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera));
  _zwGameCubeRenderStateSetFarFogPlane(200.0f);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSFOGENABLE, Value(1)));
  EXPECT_EQ(GX_FOG_LIN, Chip().fogType);
  // Register 1 follows the override of 200 while register 3 keeps the camera's own far plane of
  // 500.
  EXPECT_EQ(200.0f, Chip().fog[1]);
  EXPECT_EQ(500.0f, Chip().fog[3]);
  // Fog goes off and on again because a repeated enable is dropped by the cache and would not
  // reload the fog registers with the new plane.
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSFOGENABLE, Value(0)));
  EXPECT_EQ(GX_FOG_NONE, Chip().fogType);
  // A negative plane removes the override, so register 1 returns to 500.
  _zwGameCubeRenderStateSetFarFogPlane(-1.0f);
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSFOGENABLE, Value(1)));
  EXPECT_EQ(500.0f, Chip().fog[1]);
  ASSERT_NE(nullptr, ZwCameraEndUpdate(camera));
  ZwRasterDestroy(raster);
  ZwCameraDestroy(camera);
}

TEST_F(RenderStateTest, RefusalsChangeNothing) {
  const std::uint64_t before = console::host::GXCommandCount();
  // Source blend 3 is refused although the same number is accepted as a destination blend at the
  // end of this test.
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(3)));
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSSRCBLEND, Value(0)));
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(9)));
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSFOGTYPE, Value(6)));
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSALPHATESTFUNCTION, Value(9)));
  EXPECT_EQ(0, _zwDlSetRenderState(zwDlRSTEXTUREADDRESSU, Value(4)));
  EXPECT_EQ(console::host::GXCommandCount(), before);
  // 5 and 6 are the engine's numbers for the source alpha and inverse source alpha factors loaded
  // at open, so a refused value has not leaked into the cache.
  EXPECT_EQ(5u, _ZwDlStateCache.srcBlend);
  EXPECT_EQ(6u, _ZwDlStateCache.destBlend);
  // Destination blend 3 (source colour) is one the chip has.
  EXPECT_EQ(1, _zwDlSetRenderState(zwDlRSDESTBLEND, Value(3)));
  EXPECT_EQ(GX_BL_SRCCLR, Chip().blend[2]);
}

TEST_F(RenderStateTest, RestoringTheBlendLeavesTheCacheAlone) {
  // This call writes the chip and skips the cache, so the cached pair, 5 and 6, can be passed back
  // later to undo a temporary blend.
  _zwDlSetRenderStateSrcDestBlend(2, 1);
  EXPECT_EQ(GX_BL_ONE, Chip().blend[1]);
  EXPECT_EQ(5u, _ZwDlStateCache.srcBlend);
  _zwDlSetRenderStateSrcDestBlend(_ZwDlStateCache.srcBlend, _ZwDlStateCache.destBlend);
  EXPECT_EQ(GX_BL_SRCALPHA, Chip().blend[1]);
}

// The cached alpha test of open (greater than 0) is the one the chip applies
// once depth is compared after texturing; until then the chip passes all.
TEST_F(RenderStateTest, OpenAlphaTestReachesTheChipWhenDepthMovesAfterTexturing) {
  EXPECT_EQ(GX_GREATER, _ZwDlStateCache.alphaFunction0);
  std::uint32_t v = 0;
  ASSERT_EQ(1, _zwDlGetRenderState(zwDlRSALPHATESTFUNCTION, &v));
  EXPECT_EQ(5u, v);  // the engine's "greater"
  EXPECT_EQ(GX_ALWAYS, Chip().alphaCompare[0]);
  _zwDlRenderStateSetZCompLoc(0);
  const auto p = Chip();
  const std::uint32_t alpha[5] = {GX_GREATER, 0, GX_AOP_AND, GX_ALWAYS, 0};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(alpha[i], p.alphaCompare[i]) << i;
}

// The chip keeps its registers while the engine stops and opens again: fog
// left on by the last engine is off on the chip once the cache says it is.
TEST_F(RenderStateTest, ReopeningTurnsOffTheFogTheLastEngineLeftOn) {
  ASSERT_EQ(1, _zwDlSetRenderState(zwDlRSFOGENABLE, Value(1)));
  ASSERT_NE(GX_FOG_NONE, Chip().fogType);
  ASSERT_EQ(1, ZwEngineStop());
  ASSERT_EQ(1, ZwEngineClose());
  OpenAndStart();
  // The cache alone is not enough: it starts with fog off, so a later disable would look like a
  // repeat and be dropped. Open itself has to clear the chip's fog.
  EXPECT_EQ(0u, _ZwDlStateCache.fogOn);
  EXPECT_EQ(GX_FOG_NONE, Chip().fogType);
}

}  // namespace
}  // namespace drivertest
