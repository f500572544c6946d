// Delta morph on the chip: the reinstance step writes base + weighted deltas
// into destination arrays (big-endian floats, colour bytes modulo 256), run
// by run, and never rewrites arrays the chip has yet to read.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "console/gx.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/delta_morph.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/raster.h"
#include "engine/core/resources.h"
#include "engine/driver/dl_frame.h"
#include "engine/driver/dl_morph.h"
#include "engine/driver/dl_raster.h"
#include "foundation/endian.h"
#include "mesh_fixture.h"

namespace drivertest {
namespace {

// Ten pre-lit vertices on a row; target "a" moves vertices 0-2 and 8 (runs
// 0x83, 0x05, 0x81) and reddens vertex 0, target "b" moves 2 and 9.
constexpr const char* kRow =
    "flags prelit\n"
    "material \"m\" 255 255 255 255\n"
    "vertex -1 -1 0 colour 250 0 0 255\nvertex 1 -1 0 colour 0 0 0 255\nvertex -1 1 0 colour 0 0 0 255\n"
    "vertex 1 1 0 colour 0 0 0 255\nvertex 0 0 0 colour 0 0 0 255\nvertex 0.5 0 0 colour 0 0 0 255\n"
    "vertex 0 0.5 0 colour 0 0 0 255\nvertex 0.5 0.5 0 colour 0 0 0 255\nvertex 0.25 0.25 0 colour 0 0 0 255\n"
    "vertex 0.75 0.75 0 colour 9 9 9 255\n"
    "mesh \"m\" 0 2 1 1 2 3 4 6 5 5 6 7 7 8 9\n"
    "morph \"a\" 0\n"
    "delta 0 0.1 0.2 0.3 colour 10 0 0 0\ndelta 1 0.3 0.1 0.7\ndelta 2 1 2 3\ndelta 8 -0.5 0.125 2\n"
    "morph \"b\" 0\n"
    "delta 2 0.25 -4 0.5\ndelta 9 3 3 3\n";

// Each test draws one atomic through the morph pipeline and reads the arrays of its instanced data
// back as the chip would see them. SetUp builds the camera, the model and the atomic; Draw sets
// both weights and renders; Attr, Position and Colour look into the geometry's current repEntry,
// so they need a draw first. Draw does not wait for the chip, so a test that wants the arrays
// released waits on the current token.
class MorphTest : public MeshTest {
 protected:
  void AttachPlugins() override {
    MeshTest::AttachPlugins();
    ASSERT_TRUE(TULM_ZpDMorphPluginAttach());
  }
  void SetUp() override {
    MeshTest::SetUp();
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    cameraFrame_ = ZwFrameCreate();
    // The camera stands five units back from the origin, and the vertices lie in the plane z = 0.
    const ZwV3d back{0, 0, -5};
    ZwFrameTranslate(cameraFrame_, &back, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera_, cameraFrame_);
    m_ = &Build(kRow);
    atomic_ = ZpAtomicCreate();
    frame_ = ZwFrameCreate();
    ZpAtomicSetFrame(atomic_, frame_);
    ZpAtomicSetGeometry(atomic_, m_->geometry, 0);
    ASSERT_NE(_zwDMorphPipelines, nullptr);
    // The default render callback draws through the atomic's pipeline, so this is what brings the
    // morph step into each draw.
    ZpAtomicSetPipeline(atomic_, _zwDMorphPipelines);
  }
  void TearDown() override {
    ZpAtomicDestroy(atomic_);
    ZwFrameDestroy(frame_);
    // The frame is detached from the camera before it is destroyed. The geometry is left to the
    // base fixture.
    ZwCameraSetFrame(camera_, nullptr);
    ZwFrameDestroy(cameraFrame_);
    ZwCameraDestroy(camera_);
    ZwRasterDestroy(raster_);
    MeshTest::TearDown();
  }

  bool Draw(float a, float b) {
    ZpDMorphAtomicSetWeight(atomic_, 0, a);
    ZpDMorphAtomicSetWeight(atomic_, 1, b);
    ZwCameraBeginUpdate(camera_);
    const bool ok = AtomicDefaultRenderCallBack(atomic_) == atomic_;
    ZwCameraEndUpdate(camera_);
    return ok;
  }

  ZxGameCubeVertexAttr* Attr(std::uint32_t chipAttr) {
    ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(m_->geometry->repEntry);
    ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
    // The lookup is repeated on each call because a draw may switch to another array or make a new
    // instance. An attribute that the data lacks gives null.
    for (std::uint32_t i = 0; i < vb->numAttrArrays; ++i)
      if (attrs[i].attr == chipAttr) return &attrs[i];
    return nullptr;
  }
  float Position(std::uint32_t vertex, int c) {
    // A position is three 4-byte floats, so y of vertex 2 is at byte 28. The bits are assembled
    // from big-endian order and copied into a float.
    const auto* p = static_cast<const std::uint8_t*>(Attr(GX_VA_POS)->array) + 12 * vertex + 4 * c;
    const std::uint32_t bits = KZ::Endian::big_get(p, 4);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }
  std::uint8_t Colour(std::uint32_t vertex, int c) {
    return static_cast<const std::uint8_t*>(Attr(GX_VA_CLR0)->array)[4 * vertex + c];
  }

  writers::ModelObjects* m_ = nullptr;
  ZpAtomic* atomic_ = nullptr;
  ZwFrame* frame_ = nullptr;
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
  ZwFrame* cameraFrame_ = nullptr;
};

TEST_F(MorphTest, WeightedDeltasRunByRun) {
  const ZpDMorphGeometryData* data = _zpDMorphGeometryData(m_->geometry);
  ASSERT_NE(data, nullptr);
  const ZpDMorphTarget& a = data->dMorphTargets[0];
  ASSERT_EQ(a.pointRunSize, 3u);
  // The high bit marks a run of moved vertices and the low bits give its length. 0x83 moves
  // vertices 0 to 2, 0x05 skips five, and 0x81 moves vertex 8.
  EXPECT_EQ(a.pointRuns[0], 0x83);
  EXPECT_EQ(a.pointRuns[1], 0x05);
  EXPECT_EQ(a.pointRuns[2], 0x81);
  const float base[10][3] = {{-1, -1, 0}, {1, -1, 0},  {-1, 1, 0},    {1, 1, 0},      {0, 0, 0},
                             {0.5, 0, 0}, {0, 0.5, 0}, {0.5, 0.5, 0}, {0.25, 0.25, 0}, {0.75, 0.75, 0}};
  const float da[10][3] = {{0.1f, 0.2f, 0.3f}, {0.3f, 0.1f, 0.7f}, {1, 2, 3}, {}, {}, {}, {}, {}, {-0.5f, 0.125f, 2},
                           {}};
  const float db[10][3] = {{}, {}, {0.25f, -4, 0.5f}, {}, {}, {}, {}, {}, {}, {3, 3, 3}};
  struct Case {
    float wa, wb;
  } cases[] = {{0, 0}, {0.5f, 0.25f}, {0, 0.25f}, {1, 0}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.wa << " " << c.wb);
    ASSERT_TRUE(Draw(c.wa, c.wb));
    _zwDlTokenWait(_ZwDlTokenCurrent);
    for (std::uint32_t v = 0; v < 10; ++v) {
      for (int k = 0; k < 3; ++k) {
        float expect = base[v][k];
        // Exact equality needs the single rounding of fma and the order a, then b. Vertex 2 has
        // both: at 0.5 and 0.25 its x goes from -1 to -0.5 and then to -0.4375.
        if (c.wa != 0 && (v <= 2 || v == 8)) expect = std::fma(c.wa, da[v][k], expect);
        if (c.wb != 0 && (v == 2 || v == 9)) expect = std::fma(c.wb, db[v][k], expect);
        EXPECT_EQ(Position(v, k), expect) << "vertex " << v << " component " << k;
      }
    }
    // Colour 250 + truncate(10 x w): 255 at 0.5, wrapping to 4 at 1.
    EXPECT_EQ(Colour(0, 0), c.wa == 1 ? 4 : c.wa == 0.5f ? 255 : 250);
    EXPECT_EQ(Colour(9, 1), 9);
  }
}

TEST_F(MorphTest, ArraysTheChipStillReadsAreNeverRewritten) {
  ASSERT_TRUE(Draw(1, 0));
  _zwDlTokenWait(_ZwDlTokenCurrent);
  void* first = Attr(GX_VA_POS)->array;
  ASSERT_TRUE(Draw(1, 0));
  // Waiting lets the chip finish with the arrays, which is what allows the next draw to reuse
  // them.
  _zwDlTokenWait(_ZwDlTokenCurrent);
  EXPECT_EQ(first, Attr(GX_VA_POS)->array);  // the chip kept up: the same arrays
  console::host::GXSetLateGp(true);
  // Draw is not used here, because both renders have to fall in one update with no wait between
  // them.
  ZwCameraBeginUpdate(camera_);
  ZpDMorphAtomicSetWeight(atomic_, 0, 0.5f);
  ASSERT_EQ(atomic_, AtomicDefaultRenderCallBack(atomic_));
  void* late = Attr(GX_VA_POS)->array;
  const float drawn = Position(0, 0);
  ZpDMorphAtomicSetWeight(atomic_, 0, 0.0f);
  ASSERT_EQ(atomic_, AtomicDefaultRenderCallBack(atomic_));
  EXPECT_NE(late, Attr(GX_VA_POS)->array);
  float kept;
  // Attr now finds the newer array, so x of vertex 0 is read straight from the old pointer.
  const std::uint32_t bits = KZ::Endian::big_get(late, 4);
  std::memcpy(&kept, &bits, 4);
  EXPECT_EQ(kept, drawn);
  ZwCameraEndUpdate(camera_);
  // The delay is switched off before GXDrawDone, which waits until the chip has finished.
  console::host::GXSetLateGp(false);
  GXDrawDone();
  EXPECT_EQ(Position(0, 0), -1.0f);
}

// The instanced data freed (an edit of the geometry's meshes, say) gives the
// base arrays back, and the next draw morphs a fresh instance.
TEST_F(MorphTest, FreedInstancedDataGivesItsBaseArraysBack) {
  ASSERT_TRUE(Draw(1, 0));
  // This table belongs to the geometry's morph data, not to the instanced entry, so it can still
  // be read after the entry is freed.
  void** saved = _zpDMorphGeometryData(m_->geometry)->driverData;
  ASSERT_NE(saved[0], nullptr);
  ZwResourcesFreeResEntry(m_->geometry->repEntry);
  EXPECT_EQ(saved[0], nullptr);
  EXPECT_EQ(m_->geometry->repEntry, nullptr);
  ASSERT_TRUE(Draw(0.5f, 0));
  // The result is -0.95, computed from the base x of -1. Starting from the previous draw's -0.9
  // would give -0.85.
  EXPECT_EQ(Position(0, 0), std::fma(0.5f, 0.1f, -1.0f));
}

}  // namespace
}  // namespace drivertest
