// The morph-target chunk: the writer's payloads read back into the record
// and written again byte for byte, the sizes of the short forms, damaged
// payloads refused with a message, and the fixed-point forms.
#include "framework/core/graphics/morph_target.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "framework/core/graphics/morph_target_format.h"
#include "writers/morph_target_writer.h"

namespace {

using namespace TULM::Framework;
using writers::MorphEntryDesc;
using writers::MorphPartDesc;
using writers::MorphTargetChunkDesc;

// Three vertices, two morph targets, two parts (the second slot empty in
// the middle), every array present.
MorphTargetChunkDesc Face() {
  MorphTargetChunkDesc d;
  d.numVertices = 3;
  d.numTexCoords = 3;
  d.totalGeometries = 2;
  d.keys = {0x1111, 0x2222};
  MorphPartDesc p0;
  p0.vertexIndices = std::vector<std::int32_t>{0, 1};
  p0.morphIndices = std::vector<std::uint32_t>{0, 1};
  // The outer list has one list per part vertex, the inner one an entry per morph that moves it,
  // so vertex 0 has two entries and vertex 1 has one. An entry's last number is its morph index,
  // which must stay below the two keys.
  p0.entries = std::vector<std::vector<MorphEntryDesc>>{
      {{{1, 0, 0}, {0, 0.5f, 0}, 0, 0}, {{0, 2, 0}, {0, 0, 0}, 0, 1}}, {{{0, 0, 3}, {0, 0, 0}, 1, 1}}};
  MorphPartDesc p2;
  p2.vertexIndices = std::vector<std::int32_t>{2};
  p2.morphIndices = std::vector<std::uint32_t>{1};
  p2.entries = std::vector<std::vector<MorphEntryDesc>>{{{{1, 1, 1}, {0, 0, 0}, 2, 1}}};
  // The empty slot still counts: it reads back as a null part pointer among three parts, so code
  // that walks the parts has to test for null.
  d.parts = std::vector<std::optional<MorphPartDesc>>{p0, std::nullopt, p2};
  d.originalVertices = std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0};
  d.originalNormals = std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1};
  // These values are checked against the geometry's vertex count given to the reader, so with 3
  // they must lie in 0..2.
  d.indexMapping = std::vector<std::int32_t>{2, 0, 1};
  d.otherVertexIndex = std::vector<std::int32_t>{5, 6, 7};
  d.otherBinaryVertex = std::vector<std::int32_t>{1, 1, 1};
  d.otherBinaryMaterial = std::vector<std::int32_t>{0, 0, 0};
  return d;
}

TEST(MorphTargetChunk, AWrittenFaceReadsBackAndWritesTheSameBytes) {
  // The start offset decides how 16 bytes of padding are split around the arrays. After 8 + 80
  // bytes, start 0 reaches 88 and needs 8 in front, start 4 reaches 92 and needs 4, and start 12
  // reaches 100 and needs 12.
  for (std::uint32_t start : {0u, 4u, 12u}) {
    const std::vector<std::uint8_t> bytes = writers::WriteMorphTargetPayload(Face(), start);
    SerializedMorphDataPtr record;
    std::string message;
    ASSERT_TRUE(ReadMorphTargetData(bytes.data(), bytes.size(), 3, &record, &message)) << message;
    ASSERT_NE(nullptr, record.pSerializedMorphData);
    const SerializedMorphData& d = *record.pSerializedMorphData;
    EXPECT_EQ(7, record.version);
    EXPECT_EQ(2, d.m_numDMorphTargets);
    EXPECT_EQ(3, d.m_numParts);
    EXPECT_EQ(2, d.m_totalDMorphTargetGeometries);
    EXPECT_EQ(0x2222u, d.m_pMorphTargetHash[1]);
    EXPECT_EQ(nullptr, d.m_ppPartInfo[1]);
    const PartInfo& p0 = *d.m_ppPartInfo[0];
    EXPECT_EQ(2u, p0.m_numVertices);
    EXPECT_EQ(2u, p0.m_pVertexMorphsCount[0]);
    EXPECT_FLOAT_EQ(3.0f, p0.m_ppVertexMorphsVertex[1][0].vertex[2]) << "the second vertex's entries follow the first's";
    EXPECT_FLOAT_EQ(0.5f, p0.m_ppVertexMorphsVertex[0][0].normal[1]);
    EXPECT_EQ(1u, p0.m_ppVertexMorphsVertex[0][1].morphIndex);
    EXPECT_EQ(2, d.m_pRVLIndexMapping[0]);
    EXPECT_EQ(16, d.m_padSize[0] + d.m_padSize[1]);
    EXPECT_EQ(0u, (start + 8 + 80 + d.m_padSize[0]) % 16) << "the arrays start on 16 bytes";
    EXPECT_EQ(static_cast<std::int32_t>(bytes.size()), record.Size());
    // The writer gets the same start as before, since another offset could move the padding and
    // the bytes would differ.
    EXPECT_EQ(bytes, WriteMorphTargetData(record, start));
    // The caller owns the data after a successful read. The size and the rewrite both use the
    // record, so they have to come before this.
    delete record.pSerializedMorphData;
  }
}

TEST(MorphTargetChunk, ShortFormsKeepTheirSizes) {
  MorphTargetChunkDesc absent;
  absent.present = false;
  std::vector<std::uint8_t> bytes = writers::WriteMorphTargetPayload(absent);
  EXPECT_EQ(8u, bytes.size());
  SerializedMorphDataPtr record;
  std::string message;
  ASSERT_TRUE(ReadMorphTargetData(bytes.data(), bytes.size(), -1, &record, &message)) << message;
  EXPECT_EQ(nullptr, record.pSerializedMorphData) << "no morph data";
  EXPECT_EQ(8, record.Size());

  MorphTargetChunkDesc none;  // present, no morph targets: the arrays are not read
  // A count of 100 with no vertex floats behind it is accepted because there are no morph targets.
  // The 96 bytes after the first 8 match the 80 plus 16 of padding in the test above.
  none.numVertices = 100;
  none.originalVertices = std::vector<float>{};
  bytes = writers::WriteMorphTargetPayload(none);
  EXPECT_EQ(8u + 96u, bytes.size());
  // The record can be reused without a delete because the absent form left its pointer null.
  ASSERT_TRUE(ReadMorphTargetData(bytes.data(), bytes.size(), -1, &record, &message)) << message;
  ASSERT_NE(nullptr, record.pSerializedMorphData);
  EXPECT_EQ(0, record.pSerializedMorphData->m_numDMorphTargets);
  EXPECT_EQ(104, record.Size());
  delete record.pSerializedMorphData;
}

TEST(MorphTargetChunk, DamagedPayloadsAreRefusedWithAMessage) {
  struct Case {
    const char* what;
    // Lambdas without captures convert to this plain function pointer. They may change parts 0 and
    // 2 but not 1, which is empty in the face and has nothing to dereference.
    void (*damage)(MorphTargetChunkDesc&);
    std::int32_t geometryVertices;
    const char* message;
  } cases[] = {
      {"a part vertex past the vertices", [](MorphTargetChunkDesc& d) { (*(*d.parts)[0]->vertexIndices)[1] = 3; }, 3,
       "part vertex index 1 is 3, outside 0..2"},
      {"a negative part vertex", [](MorphTargetChunkDesc& d) { (*(*d.parts)[2]->vertexIndices)[0] = -1; }, 3,
       "part vertex index 0 is -1"},
      {"a part naming a morph target past the count",
       [](MorphTargetChunkDesc& d) { (*(*d.parts)[0]->morphIndices)[0] = 2; }, 3, "names morph target 2 of 2"},
      {"an entry naming a morph target past the count",
       [](MorphTargetChunkDesc& d) { (*(*d.parts)[2]->entries)[0][0].morphIndex = 9; }, 3,
       "morph entry 0 names morph target 9 of 2"},
      {"a mapping past the geometry's vertices", [](MorphTargetChunkDesc& d) { (*d.indexMapping)[2] = 3; }, 3,
       "compressed-index mapping 2 is 3"},
      {"more vertices than the arrays hold", [](MorphTargetChunkDesc& d) { d.numVertices = 4000; }, -1,
       "run past the chunk"},
      {"a negative vertex count", [](MorphTargetChunkDesc& d) { d.numVertices = -2; }, 3, "-2 vertices"},
  };
  for (const Case& c : cases) {
    // A fresh face for each case keeps one damage from hiding behind another, so the message found
    // belongs to the case named.
    MorphTargetChunkDesc d = Face();
    c.damage(d);
    const std::vector<std::uint8_t> bytes = writers::WriteMorphTargetPayload(d);
    SerializedMorphDataPtr record;
    std::string message;
    EXPECT_FALSE(ReadMorphTargetData(bytes.data(), bytes.size(), c.geometryVertices, &record, &message)) << c.what;
    // A refused read hands out no data, so there is nothing to delete on this path.
    EXPECT_EQ(nullptr, record.pSerializedMorphData) << c.what;
    EXPECT_NE(std::string::npos, message.find(c.message)) << c.what << ": " << message;
  }
  // Every cut of a good payload is refused, never read past.
  const std::vector<std::uint8_t> bytes = writers::WriteMorphTargetPayload(Face());
  // The loop stops one byte short of the full size, because the whole payload is valid and would
  // be read.
  for (std::size_t cut = 0; cut < bytes.size(); ++cut) {
    SerializedMorphDataPtr record;
    std::string message;
    EXPECT_FALSE(ReadMorphTargetData(bytes.data(), cut, 3, &record, &message)) << cut;
    // The wording must be the same wherever the cut falls, so a missing range has to be reported
    // before any value in it is judged.
    EXPECT_NE(std::string::npos, message.find("past the chunk")) << cut << ": " << message;
  }
}

TEST(MorphTargetChunk, FixedPointFormsClampAndTruncate) {
  // The expected values are x times 4096 and x times 64, cut towards zero and clamped to 16 and 8
  // signed bits. For -0.0009 the first product is about -3.69 and gives -3, where rounding down
  // would give -4. For -3 the second is -192 and clamps to -128. Not-a-number gives the lowest
  // value of both forms.
  const struct {
    float x;
    int frac412, frac26;
  } rows[] = {{8.5f, 32767, 127},       {-9.0f, -32768, -128}, {1.0f, 4096, 64},  {-3.0f, -12288, -128},
              {0.0009f, 3, 0},          {-0.0009f, -3, 0},     {0.5f, 2048, 32},  {std::nanf(""), -32768, -128}};
  for (const auto& r : rows) {
    EXPECT_EQ(r.frac412, ToFrac_4_12(r.x)) << r.x;
    EXPECT_EQ(r.frac26, ToFrac_2_6(r.x)) << r.x;
  }
}

}  // namespace
