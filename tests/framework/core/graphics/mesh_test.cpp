// The compressed vertex formats of mesh geometry and the sorted-alpha key.
#include "framework/core/graphics/mesh.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/geometry.h"
#include "engine/driver/dl_vertex_format.h"
#include "engine/driver/driver_fixture.h"

namespace {

using namespace TULM;

TEST(MeshCompressedFormat, ThreeRecordsCarryTheirPositionAndTextureCoordinateForms) {
  Mesh::InitRvlCompressedFormat();
  Mesh::InitRvlCompressedFormat();  // a second call keeps the table as it is
  struct Row {
    const ZpGameCubeVtxFmt* fmt;
    int pos, posFrac, texFrac;
  } rows[] = {
      {&gCompressVertexFormat.mStaticFmt, 4, 0, 9},
      {&gCompressVertexFormat.mSmallSkinFmt, 3, 12, 11},
      {&gCompressVertexFormat.mLargeSkinFmt, 4, 0, 11},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.fmt->pos, r.pos);
    EXPECT_EQ(r.fmt->posFrac, r.posFrac);
    EXPECT_EQ(r.fmt->norm, 1);  // signed 8-bit
    EXPECT_EQ(r.fmt->nbt, 0);
    EXPECT_EQ(r.fmt->preLight, 5);  // RGBA8
    EXPECT_EQ(r.fmt->format, 1);
    EXPECT_EQ(r.fmt->refCnt, 1);
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(r.fmt->texCoord[i], 3);  // signed 16-bit
      EXPECT_EQ(r.fmt->texCoordFrac[i], r.texFrac);
    }
  }
}

// A geometry given a compressed format, even before start-up fills the table,
// only borrows it: destroying the geometry frees nothing of the table's, and
// a later fill keeps the references geometries hold.
class CompressedFormatGeometry : public drivertest::DriverTest {
 protected:
  void AttachPlugins() override { ASSERT_NE(_zpDlVtxFmtPluginAttach(), 0); }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
  }
};

TEST_F(CompressedFormatGeometry, GeometriesBorrowTheTableFormats) {
  ZpGeometry* geometry = ZpGeometryCreate(3, 1, 0);
  ASSERT_NE(geometry, nullptr);
  Mesh::SetVertexFormat(geometry);
  const ZpGameCubeVtxFmt& fmt = gCompressVertexFormat.mStaticFmt;
  EXPECT_EQ(_zpDlGeometryGetVtxFmt(geometry), &fmt);
  const auto held = fmt.refCnt;
  EXPECT_GE(held, 2u) << "the table's own reference and the geometry's";
  Mesh::InitRvlCompressedFormat();
  EXPECT_EQ(fmt.refCnt, held);
  ZpGeometryDestroy(geometry);
  EXPECT_EQ(fmt.refCnt, held - 1);
  EXPECT_EQ(fmt.pos, 4);  // still the static format, F32 positions
  EXPECT_EQ(fmt.texCoordFrac[0], 9);
}

TEST(MeshCompressedFormat, TextureCoordinateSetsCountFromOneAndIgnoreOthers) {
  ZpGameCubeVtxFmt fmt;
  ZpGameCubeVtxFmtInit(&fmt);
  ZpGameCubeVtxFmtSetTexCoord(&fmt, 0, 3, 7);
  ZpGameCubeVtxFmtSetTexCoord(&fmt, 9, 3, 7);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(fmt.texCoord[i], 4);
  ZpGameCubeVtxFmtSetTexCoord(&fmt, 8, 3, 7);
  EXPECT_EQ(fmt.texCoord[7], 3);
  EXPECT_EQ(fmt.texCoordFrac[7], 7);
  EXPECT_EQ(fmt.texCoord[6], 4);
}

}  // namespace

namespace {

using TULM::GetSortedAlphaKey;

TEST(MeshSortedAlphaKey, DepthsAreHeldToTheKeyRangeAndThePriorityToItsLowByte) {
  const struct {
    float z;
    std::uint32_t priority;
    std::uint32_t key;
  } rows[] = {
      {-1024.0f, 0, 0},
      {-5000.0f, 7, 7},
      {0.0f, 0, 262144u << 8},
      {-1023.99609375f, 0, 1u << 8},  // 1/256 of a unit apart
      {31744.0f, 0, 8388607u << 8},
      {1e9f, 0x1FF, (8388607u << 8) | 0xFF},
      {std::nanf(""), 3, 3},
  };
  for (const auto& r : rows) EXPECT_EQ(r.key, GetSortedAlphaKey(r.z, r.priority)) << r.z;
  EXPECT_LT(GetSortedAlphaKey(10.0f, 0), GetSortedAlphaKey(11.0f, 0)) << "farther sorts larger";
}

}  // namespace
