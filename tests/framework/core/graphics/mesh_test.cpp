// The compressed vertex formats of mesh geometry.
#include "framework/core/graphics/mesh.h"

#include <gtest/gtest.h>

namespace {

using namespace TULM;

TEST(MeshCompressedFormat, ThreeRecordsCarryTheirPositionAndTextureCoordinateForms) {
  gCompressVertexFormat = {};
  Mesh::InitRvlCompressedFormat();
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
