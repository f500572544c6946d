// Face creation's steps on a face mesh with three morph targets: the morph
// data read from its chunk and fixed up into the table, three slider keys
// set, the touched parts re-blended and written back into the compressed
// arrays the chip reads (the face then draws as a model built at the
// blended positions), and the finished face baked into a compact geometry
// that draws identically.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/mesh.h"
#include "engine/core/raster.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "foundation/endian.h"
#include "framework/core/graphics/framework_plugins.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/revolution_reinstance.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/resource_handler.h"
#include "mesh_fixture.h"
#include "support/channel_reports.h"
#include "writers/morph_target_writer.h"

namespace drivertest {
namespace {

using namespace TULM::Framework;

// The picture is 4:3 like the fixture's 0.5 x 0.375 view window, so the scale is the same across
// and down.
constexpr std::uint32_t kW = 160, kH = 120;
constexpr int kGrid = 16;  // 16 x 16 vertices: 16-bit indices in the lists
constexpr std::uint32_t kKeys[3] = {0x0B0E0001, 0x0B0E0002, 0x0B0E0003};
// The amounts are powers of two, so amount times delta is still exact in 4.12: 0.25 * -0.5 is
// -0.125, or -512 steps of 1/4096. The test can therefore ask for equal pictures instead of close
// ones.
constexpr float kAmounts[3] = {1.0f, 0.5f, 0.25f};

struct V {
  float x, y, z;
};

// The grid's vertex at (column, row), in steps of 1/8 (exact in 4.12).
V GridVertex(int c, int r) { return {-1.0f + c / 8.0f, -1.0f + r / 8.0f, 0.0f}; }

// Each morph target moves a block of the grid by a delta exact in 4.12.
struct Target {
  // Both ends count: columns 2 to 6 are five columns.
  int c0, c1, r0, r1;
  V delta;
};
// No vertex lies in two blocks, so a vertex has at most one morph entry. The second block reaches
// row 8 and so crosses from the skin rows (0 to 7) into the lips rows (8 to 15); the first stays
// in the skin and the third in the lips.
constexpr Target kTargets[3] = {{2, 6, 2, 6, {0.25f, 0.125f, 0.0f}},
                                {8, 13, 3, 8, {-0.25f, 0.5f, 0.0f}},
                                {4, 11, 9, 14, {0.0f, -0.5f, 0.0f}}};

// The face at the given blend: two strip meshes of rows (material "skin"
// above row 8, "lips" below), and one vertex that no strip uses.
std::string Face(bool blended, bool withUnused, const char* formats = "format position 3 12\nformat normal 1\n") {
  std::string s = std::string("flags strip normals light modulate\n") + formats +
      "format uv 1 3 11\n"
      "light ambient 1 1 1\n"
      "texture \"skin\" 8 230 180 150 200 140 120\n"
      "texture \"lips\" 4 200 60 80 150 40 60\n"
      "material \"skin\" 255 255 255 255 ambient 1 texture \"skin\"\n"
      "material \"lips\" 255 255 255 255 ambient 1 texture \"lips\"\n";
  char line[160];
  for (int r = 0; r < kGrid; ++r)
    for (int c = 0; c < kGrid; ++c) {
      V v = GridVertex(c, r);
      // The same sum the table is expected to make. Vertex (2, 2) starts at (-0.75, -0.75); the
      // first target at amount 1 moves it by (0.25, 0.125) to (-0.5, -0.625). z is left alone
      // because the z deltas are all 0.
      if (blended)
        for (int t = 0; t < 3; ++t) {
          const Target& k = kTargets[t];
          if (c >= k.c0 && c <= k.c1 && r >= k.r0 && r <= k.r1) {
            v.x += kAmounts[t] * k.delta.x;
            v.y += kAmounts[t] * k.delta.y;
          }
        }
      // Nine significant digits bring a float back unchanged from text, so the parsed model holds
      // exactly these positions.
      std::snprintf(line, sizeof line, "vertex %.9g %.9g %.9g normal 0 0 -1 uv %g %g\n", v.x, v.y, v.z, c / 8.0,
                    r / 8.0);
      s += line;
    }
  // This vertex gets index 256, one past the grid's last.
  if (withUnused) s += "vertex 3 3 0 normal 0 0 -1 uv 0 0\n";
  for (int half = 0; half < 2; ++half) {
    s += half == 0 ? "mesh \"skin\"" : "mesh \"lips\"";
    // Strip r joins row r to row r + 1. The skin takes r = 0 to 6 and uses vertices 0 to 127; the
    // lips take r = 8 to 14 and use 128 to 255. No strip joins rows 7 and 8, so the two materials
    // share no vertex.
    for (int r = half * 8; r < half * 8 + 7 + half; ++r) {
      if (r == kGrid - 1) break;
      // Together with the last vertex repeated at the end of the row before, this makes triangles
      // without area that carry the strip to the next row. The first row has 33 indices, so the
      // second starts at place 35 and the third at 70: the winding alternates from row to row.
      if (r != half * 8) s += " " + std::to_string(r * kGrid) + " " + std::to_string(r * kGrid);  // join rows
      for (int c = 0; c < kGrid; ++c) s += " " + std::to_string(r * kGrid + c) + " " + std::to_string((r + 1) * kGrid + c);
      s += " " + std::to_string((r + 1) * kGrid + kGrid - 1);
    }
    s += "\n";
  }
  return s;
}

// The morph data of the face: part m holds material m's vertices.
writers::MorphTargetChunkDesc FaceMorphs(std::int32_t vertices) {
  writers::MorphTargetChunkDesc d;
  d.numVertices = vertices;
  d.numTexCoords = vertices;
  d.keys = {kKeys[0], kKeys[1], kKeys[2]};
  std::vector<std::optional<writers::MorphPartDesc>> parts(2);
  for (int m = 0; m < 2; ++m) {
    writers::MorphPartDesc p;
    p.vertexIndices.emplace();
    p.entries.emplace();
    std::vector<std::uint32_t> morphs;
    for (int r = m * 8; r < m * 8 + 8; ++r)
      for (int c = 0; c < kGrid; ++c) {
        // A vertex that no target moves still adds its empty list, which keeps the entries in step
        // with the vertex indices.
        std::vector<writers::MorphEntryDesc> entries;
        for (std::uint32_t t = 0; t < 3; ++t) {
          const Target& k = kTargets[t];
          if (c < k.c0 || c > k.c1 || r < k.r0 || r > k.r1) continue;
          entries.push_back({{k.delta.x, k.delta.y, k.delta.z}, {0, 0, 0}, static_cast<std::uint32_t>(r * kGrid + c), t});
          // Collects the targets that touch this part, in the order they are met: 0 and 1 for the
          // skin, 1 and 2 for the lips.
          if (std::find(morphs.begin(), morphs.end(), t) == morphs.end()) morphs.push_back(t);
        }
        p.vertexIndices->push_back(r * kGrid + c);
        p.entries->push_back(entries);
      }
    p.morphIndices = morphs;
    parts[m] = p;
  }
  d.parts = parts;
  d.originalVertices.emplace();
  d.originalNormals.emplace();
  d.indexMapping.emplace();
  for (std::int32_t i = 0; i < vertices; ++i) {
    // A vertex past the grid is the unused one and must have the position Face gives it.
    const V v = i < kGrid * kGrid ? GridVertex(i % kGrid, i / kGrid) : V{3, 3, 0};
    d.originalVertices->insert(d.originalVertices->end(), {v.x, v.y, v.z});
    d.originalNormals->insert(d.originalNormals->end(), {0.0f, 0.0f, -1.0f});
    d.indexMapping->push_back(i);
  }
  return d;
}

// The largest position index of a geometry's strips.
int MaxPositionIndex(ZpGeometry* geometry) {
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(geometry->repEntry);
  const ZxGameCubeDisplayList* lists = ZxGameCubeVertexBufferDisplayLists(vb);
  int most = -1;
  for (std::uint16_t m = 0; m < geometry->mesh->numMeshes; ++m) {
    const auto* p = static_cast<const std::uint8_t*>(lists[m].displayList);
    std::size_t at = 0;
    // Walks the strip commands: one command byte, a 16-bit count, then the vertices. Any other
    // byte, such as padding after the last strip, ends the walk.
    while (at + 3 <= lists[m].size && p[at] == 0x98) {
      const std::size_t count = KZ::Endian::big_get(p + at + 1, 2);
      at += 3;
      // A vertex is six bytes, three 16-bit indices, with the position's first. Geometries with
      // another number of arrays or with 8-bit indices would be misread here.
      for (std::size_t v = 0; v < count && at + 6 <= lists[m].size; ++v, at += 6)
        most = std::max(most, static_cast<int>(KZ::Endian::big_get(p + at, 2)));
    }
  }
  return most;
}

class FaceMorph : public MeshTest {
 protected:
  std::uint32_t ArenaSize() const override { return 4u << 20; }
  // Replaces the mesh fixture's plug-ins instead of adding to them. The base SetUp calls it
  // between engine initialisation and open.
  void AttachPlugins() override { ASSERT_TRUE(PXD::StartUp::AttachFrameworkPlugins()); }
  void SetUp() override {
    MeshTest::SetUp();
    CreateCamera(kW, kH, 4.0f);
  }
  // Atomics go before the frames and geometries they point to. All of it must be gone before the
  // base TearDown, which stops the engine and then expects no live block. Geometries made by Build
  // are destroyed there with their models, so just the baked ones are destroyed here.
  void TearDown() override {
    for (ZpAtomic* a : atomics_) ZpAtomicDestroy(a);
    for (ZwFrame* f : frames_) ZwFrameDestroy(f);
    for (ZpGeometry* g : baked_) ZpGeometryDestroy(g);
    delete table_;
    DestroyCamera();
    MeshTest::TearDown();
  }
  // The atomic and its frame are kept for TearDown; the geometry stays with whoever made it.
  ZpAtomic* Atomic(ZpGeometry* geometry) {
    ZwFrame* frame = ZwFrameCreate();
    ZwFrameSetIdentity(frame);
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, frame);
    ZpAtomicSetGeometry(atomic, geometry, 0);
    atomics_.push_back(atomic);
    frames_.push_back(frame);
    return atomic;
  }
  std::vector<std::uint8_t> Draw(ZpAtomic* atomic) {
    ZwRGBA background{24, 32, 72, 255};
    ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraBeginUpdate(camera_);
    _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1}));
    EXPECT_EQ(atomic, AtomicDefaultRenderCallBack(atomic));
    ZwCameraEndUpdate(camera_);
    // The chip must have finished drawing before the frame buffer is read.
    GXDrawDone();
    std::vector<std::uint8_t> rgb(kW * kH * 3);
    console::host::GXReadEfbRgb(0, 0, kW, kH, rgb.data());
    return rgb;
  }
  // Reads the face's morph chunk into the geometry's record and fixes it up
  // into a fresh table.
  void LoadMorphs(ZpAtomic* atomic) {
    const std::vector<std::uint8_t> chunk = writers::WriteMorphTargetPayload(FaceMorphs(atomic->geometry->numVertices));
    SerializedMorphDataPtr* record = MorphTargetDataPlugin_GetData(atomic->geometry);
    ASSERT_NE(nullptr, record);
    std::string message;
    ASSERT_TRUE(ReadMorphTargetData(chunk.data(), chunk.size(), atomic->geometry->numVertices, record, &message))
        << message;
    record->pSerializedMorphData->m_pGeometry = atomic->geometry;
    // The fix-up is given the atomic but no table, so the table has to exist before the call; the
    // check below shows that the face landed in it.
    table_ = new ReInstance;
    AtomicMorphTargetFixup(atomic);
    ASSERT_NE(nullptr, table_->getData(atomic->geometry));
  }

  ReInstance* table_ = nullptr;
  std::vector<ZpAtomic*> atomics_;
  std::vector<ZwFrame*> frames_;
  std::vector<ZpGeometry*> baked_;
};

TEST_F(FaceMorph, ReblendedWrittenBackAndBakedTheFaceDrawsAsItsBlendedModel) {
  ZpAtomic* face = Atomic(Build(Face(false, true)).geometry);
  // The vertex buffer exists from this draw on, so it is fetched after it.
  const std::vector<std::uint8_t> neutral = Draw(face);  // instances the face
  ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(face->geometry->repEntry);
  ASSERT_NE(nullptr, vb);
  ASSERT_EQ(3u, vb->numAttrArrays);
  LoadMorphs(face);
  EXPECT_EQ(1, table_->m_lastArrayIndex);

  for (int t = 0; t < 3; ++t) table_->setNewMorphAmount(kKeys[t], kAmounts[t]);
  table_->MorphGeometry(face->geometry);
  // Both parts were re-blended: targets 0 and 1 touch the skin, 1 and 2 the lips. The write-back
  // then brings the count to 0.
  EXPECT_EQ(2u, table_->getData(face->geometry)->m_cleanPartRefCount);
  table_->UpdateVertexBuffers(face);  // waits for the chip's last draw
  EXPECT_EQ(0u, table_->getData(face->geometry)->m_cleanPartRefCount);
  // The arrays were rewritten at the same addresses, so the chip's vertex cache could still serve
  // the old positions.
  GXInvalidateVtxCache();
  const std::vector<std::uint8_t> morphed = Draw(face);
  EXPECT_NE(neutral, morphed);
  std::size_t covered = 0;
  // A pixel counts as covered when its red or green differs from the background's 24 and 32. The
  // face must cover more than a quarter of the picture, 4800 of 19200 pixels, or the comparisons
  // below would say little.
  for (std::size_t k = 0; k < neutral.size(); k += 3) covered += neutral[k] != 24 || neutral[k + 1] != 32;
  EXPECT_GT(covered, neutral.size() / 3 / 4) << "the face fills much of the picture";
  const std::vector<std::uint8_t> expected = Draw(Atomic(Build(Face(true, true)).geometry));
  EXPECT_EQ(expected, morphed) << "the written-back face draws as the model built at the blended positions";

  ZpGeometry* baked = TULM::RevolutionReinstance(face->geometry);
  ASSERT_NE(nullptr, baked);
  baked_.push_back(baked);
  ASSERT_NE(nullptr, baked->mesh);
  EXPECT_EQ(2, baked->mesh->numMeshes);
  EXPECT_EQ(2, baked->matList.numMaterials);
  EXPECT_NE(face->geometry->matList.materials[0], baked->matList.materials[0]) << "materials are cloned";
  EXPECT_NE(0u, baked->flags & zpGEOMETRYNATIVE);
  const ZxGameCubeVertexBuffer* bvb = _zxGCResEntryVertexBuffer(baked->repEntry);
  const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(bvb);
  for (std::uint32_t a = 0; a < bvb->numAttrArrays; ++a)
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(attrs[a].array) % 32) << "arrays on 32 bytes";
  EXPECT_EQ(expected, Draw(Atomic(baked))) << "the baked face draws identically";
  EXPECT_EQ(255, MaxPositionIndex(baked)) << "the vertex no list uses is dropped";

  // With the lips excluded only the skin stays, with the vertices it uses.
  TULM::ZpTULMMaterialGetData(face->geometry->matList.materials[1])->uiFlags |= 0x0020;
  ZpGeometry* skinOnly = TULM::RevolutionReinstance(face->geometry);
  ASSERT_NE(nullptr, skinOnly);
  baked_.push_back(skinOnly);
  EXPECT_EQ(1, skinOnly->mesh->numMeshes);
  EXPECT_EQ(1, skinOnly->matList.numMaterials);
  // The skin's rows 0 to 7 hold 128 vertices, so the largest index left is 127.
  EXPECT_EQ(8 * kGrid - 1, MaxPositionIndex(skinOnly));
  EXPECT_NE(expected, Draw(Atomic(skinOnly)));
}

// The bytes of an instanced array as the loader laid it out.
std::vector<std::uint8_t> ArrayBytes(const ZxGameCubeVertexAttr& a) {
  const auto* p = static_cast<const std::uint8_t*>(a.array);
  // A copy, so it can be compared after the write-back has run on the array itself.
  return {p, p + std::size_t{a.stride} * a.count};
}

// Arrays the write-back cannot fill in the form it writes (16-bit positions,
// 8-bit normals) are left as they are, with a report.
TEST_F(FaceMorph, WriteBackLeavesArraysOfOtherFormsAsTheyAre) {
  struct Case {
    const char* name;
    const char* formats;
  };
  const Case cases[] = {
      {"8-bit positions", "format position 1 6\nformat normal 1\n"},
      {"float positions", "format position 4 0\nformat normal 1\n"},
      {"16-bit normals", "format position 3 12\nformat normal 3\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
    ZpAtomic* face = Atomic(Build(Face(false, true, c.formats)).geometry);
    Draw(face);
    ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(face->geometry->repEntry);
    ASSERT_NE(nullptr, vb);
    const ZxGameCubeVertexAttr* attrs = ZxGameCubeVertexBufferAttrs(vb);
    // The pointer is cleared because LoadMorphs can fail before it makes a new table, and TearDown
    // deletes whatever is stored here.
    delete table_;
    table_ = nullptr;
    LoadMorphs(face);
    for (int t = 0; t < 3; ++t) table_->setNewMorphAmount(kKeys[t], kAmounts[t]);
    table_->MorphGeometry(face->geometry);
    // Taken after the blend and just before the write-back, so a difference can come from the
    // write-back alone.
    const std::vector<std::uint8_t> positions = ArrayBytes(attrs[0]), normals = ArrayBytes(attrs[1]);
    table_->UpdateVertexBuffers(face);
    EXPECT_NE(std::string::npos, reports.text.find("are not the 16-bit and 8-bit forms")) << reports.text;
    EXPECT_EQ(positions, ArrayBytes(attrs[0]));
    EXPECT_EQ(normals, ArrayBytes(attrs[1]));
  }
}

}  // namespace
}  // namespace drivertest
