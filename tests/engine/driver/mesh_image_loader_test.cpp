// Mesh images of built models load into a clump whose geometry draws from
// the image itself; damaged records are refused with a message and leave
// nothing allocated.
#include "framework/core/graphics/mesh_image_loader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "foundation/endian.h"
#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_resource.h"
#include "engine/core/stream.h"
#include "mesh_fixture.h"
#include "support/channel_reports.h"
#include "writers/model/mesh_image_model.h"

namespace drivertest {
namespace {

using namespace TULM::MeshImage;

// A lit, textured quad of two meshes.
constexpr char kQuad[] =
    "flags normals light modulate\n"
    "texture \"t\" 8 255 0 0 0 0 255\n"
    "material \"m\" 200 200 200 255 texture \"t\"\n"
    "vertex 0 0 0 uv 0 0\nvertex 1 0 0 uv 1 0\nvertex 0 1 0 uv 0 1\nvertex 1 1 0 uv 1 1\n"
    "mesh \"m\" 0 1 2\nmesh \"m\" 2 1 3\n";

class MeshImageLoad : public MeshTest {
 protected:
  std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(Build(kQuad), &image, &error)) << error;
    return image;
  }
};

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
void Put32(std::uint8_t* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

// The image offset of the fields of the first record of a kind.
std::uint32_t FieldsOf(const std::vector<std::uint8_t>& image, std::uint32_t kind) {
  TULM::MeshImageLayout layout;
  std::string message;
  EXPECT_TRUE(TULM::ReadMeshImage(image.data(), image.size(), &layout, &message)) << message;
  for (const TULM::MeshImageRecord& r : layout.records)
    if (r.kind == kind) return kHeaderBytes + r.offset + kRecordHeaderBytes;
  ADD_FAILURE() << "no record of kind " << kind;
  return 0;
}

TEST_F(MeshImageLoad, TheClumpDrawsFromTheImage) {
  const std::vector<std::uint8_t> image = Image();
  TULM::MeshImageObjects a, b;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &a, &message)) << message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &b, &message)) << message;
  EXPECT_NE(0u, a.clumpId);
  EXPECT_NE(a.clumpId, b.clumpId);
  ASSERT_EQ(1, ZpClumpGetNumAtomics(a.clump));
  ZpAtomic* atomic = nullptr;
  ZpClumpForAllAtomics(
      a.clump, [](ZpAtomic* x, void* out) { return *static_cast<ZpAtomic**>(out) = x; }, &atomic);
  ZpGeometry* g = atomic->geometry;
  ASSERT_NE(nullptr, g);
  EXPECT_NE(0u, g->flags & zpGEOMETRYNATIVEDATA);
  EXPECT_EQ(4, g->numVertices);
  EXPECT_EQ(1, g->numMorphTargets);
  EXPECT_EQ(ZpClumpGetFrame(a.clump), ZpAtomicGetFrame(atomic));
  ASSERT_NE(nullptr, g->repEntry);
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(g->repEntry);
  ASSERT_EQ(3u, vb->numAttrArrays);  // position, normal, one coordinate set
  const auto inImage = [&](const void* p) {
    return p >= image.data() && p < image.data() + image.size();
  };
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k) EXPECT_TRUE(inImage(ZxGameCubeVertexBufferAttrs(vb)[k].array));
  ASSERT_EQ(2, g->mesh->numMeshes);
  for (int m = 0; m < 2; ++m) {
    const ZxGameCubeDisplayList& list = ZxGameCubeVertexBufferDisplayLists(vb)[m];
    EXPECT_TRUE(inImage(list.displayList));
    const auto at = static_cast<const std::uint8_t*>(list.displayList) - (image.data() + kHeaderBytes);
    EXPECT_EQ(0, at % kChipDataAlignment);
  }
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&a);
  EXPECT_EQ(nullptr, a.clump);
  EXPECT_LT(LiveBlocks().size(), before);
  TULM::UnloadMeshImage(&b);
}

TEST_F(MeshImageLoad, DamagedRecordsAreRefusedWithAMessage) {
  const std::vector<std::uint8_t> sound = Image();
  const std::uint32_t geometry = FieldsOf(sound, kRecordGeometry), atomic = FieldsOf(sound, kRecordAtomic),
                      material = FieldsOf(sound, kRecordMaterial), chip = FieldsOf(sound, kRecordChipData), frame = FieldsOf(sound, kRecordFrame),
                      clump = FieldsOf(sound, kRecordClump);
  const std::uint32_t firstAttr = geometry + kGeometryEntries;
  const std::uint32_t firstMesh = firstAttr + 3 * kAttrBytes;
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"wrong signature", [](auto& i) { i[0] ^= 1; }, "wrong signature"},
      {"array past the chip data", [&](auto& i) { Put32(&i[firstAttr + kAttrOffset], 1u << 20); },
       "lies outside its chip data"},
      {"array off 32 bytes", [&](auto& i) { Put32(&i[firstAttr + kAttrOffset], 4); }, "lies outside its chip data"},
      {"array longer than the chip data", [&](auto& i) { Put32(&i[firstAttr + kAttrSize], 0xFFFFFFF0u); },
       "lies outside its chip data"},
      {"index type", [&](auto& i) { i[firstAttr + kAttrIndexType] = 0; }, "has index type 0"},
      {"stride below the element", [&](auto& i) { i[firstAttr + kAttrStride] = 2; }, "below its format's element"},
      {"arrays the flags do not ask",
       [&](auto& i) { Put32(&i[geometry + kGeometryFlags], Be32(&i[geometry + kGeometryFlags]) & ~zpGEOMETRYNORMALS); },
       "vertex arrays where its flags ask"},
      {"arrays out of order", [&](auto& i) { std::swap(i[firstAttr + kAttrNumber], i[firstAttr + kAttrBytes + kAttrNumber]); },
       "is of attribute"},
      {"an array too short for its indices", [&](auto& i) { Put32(&i[firstAttr + kAttrSize], 12); },
       "is past vertex array"},
      {"display list past the chip data", [&](auto& i) { Put32(&i[firstMesh + kMeshListOffset], 1u << 20); },
       "display list lies outside"},
      {"display list command", [&](auto& i) { i[chip + Be32(&i[firstMesh + kMeshListOffset])] = 0x55; },
       "display-list command 0x55"},
      {"a primitive longer than its list", [&](auto& i) { i[chip + Be32(&i[firstMesh + kMeshListOffset]) + 1] = 0x40; },
       "runs past its list"},
      {"an unlisted pointer", [&](auto& i) { Put32(&i[frame + kFrameParent], 4); },
       "is not in the patch table"},
      {"a pointer onto another kind",
       [&](auto& i) { Put32(&i[atomic + kAtomicGeometry], material - kHeaderBytes - kRecordHeaderBytes); },
       "names a record of another kind"},
      {"native flags", [&](auto& i) { Put32(&i[geometry + kGeometryFlags], Be32(&i[geometry + kGeometryFlags]) | zpGEOMETRYNATIVE); },
       "cannot hold"},
      {"clump table flags", [&](auto& i) { Put32(&i[clump + kClumpFlags], 0x04); }, "hold more than this layout stores"},
      {"surface property NaN", [&](auto& i) { Put32(&i[material + kMaterialAmbient], 0x7FC00000u); },
       "surface properties that are not finite"},
      {"frame matrix infinite", [&](auto& i) { Put32(&i[frame + kFrameMatrix + 36], 0x7F800000u); },
       "matrix that is not finite"},
      {"sphere NaN", [&](auto& i) { Put32(&i[geometry + kGeometrySphere + 12], 0xFFC00000u); },
       "bounding sphere that is not finite"},
      {"a record kind not built", [&](auto& i) { Put32(&i[material - kRecordHeaderBytes], kRecordSkin); },
       "not built by this loader"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = sound;
    c.damage(image);
    const std::size_t before = LiveBlocks().size();
    TULM::MeshImageObjects out;
    std::string message;
    EXPECT_FALSE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message));
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    EXPECT_EQ(nullptr, out.clump);
    EXPECT_EQ(before, LiveBlocks().size());
  }
}

// The handler's load and unload of one asset held in memory.
void* LoadAsset(TULM::MeshResource& handler, std::vector<std::uint8_t>& bytes) {
  ZwStream stream{};
  stream.type = zwSTREAMMEMORY;
  stream.accessType = zwSTREAMREAD;
  stream.Type.memory.nSize = static_cast<std::uint32_t>(bytes.size());
  stream.Type.memory.memBlock = bytes.data();
  PXD::CResourceHandler::CResourceLoadInfo info;
  info.m_typeID = 0x300FB84A;
  info.m_pStream = &stream;
  info.m_dataSize = static_cast<std::uint32_t>(bytes.size());
  void* data = handler.LoadResource(info);
  EXPECT_FALSE(info.HoldsData());
  return data;
}
void UnloadAsset(TULM::MeshResource& handler, void* data) {
  PXD::CResourceHandler::CResourceUnloadInfo info;
  info.m_typeID = 0x300FB84A;
  info.m_pData = data;
  handler.UnloadResource(info);
}

TEST_F(MeshImageLoad, TheResourceHandlerKeepsTheImageWithItsClump) {
  std::vector<std::uint8_t> image = Image();
  const std::size_t before = LiveBlocks().size();
  {
    TULM::MeshResource handler;
    const PXD::CResourceTypeInfo* type = PXD::CResourceHandler::FindHandler(0x300FB84A);
    ASSERT_NE(nullptr, type);
    EXPECT_EQ(&handler, type->m_pHandler);
    void* a = LoadAsset(handler, image);
    void* b = LoadAsset(handler, image);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    const std::uint32_t idA = handler.ClumpId(static_cast<ZpClump*>(a));
    EXPECT_NE(0u, idA);
    EXPECT_NE(idA, handler.ClumpId(static_cast<ZpClump*>(b)));
    // The asset's own bytes may go: the clump draws from the handler's copy.
    std::fill(image.begin(), image.end(), 0);
    ASSERT_EQ(1, ZpClumpGetNumAtomics(static_cast<ZpClump*>(a)));
    UnloadAsset(handler, a);
    EXPECT_EQ(0u, handler.ClumpId(static_cast<ZpClump*>(a)));
    UnloadAsset(handler, a);  // not the handler's any more: ignored
    // A damaged image is refused with a report and keeps nothing.
    qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
    std::vector<std::uint8_t> damaged(64, 0);
    EXPECT_EQ(nullptr, LoadAsset(handler, damaged));
    EXPECT_NE(std::string::npos, reports.text.find("mesh image: wrong signature")) << reports.text;
    // b goes with the handler.
  }
  EXPECT_EQ(nullptr, PXD::CResourceHandler::FindHandler(0x300FB84A));
  EXPECT_EQ(before, LiveBlocks().size());
}

}  // namespace
}  // namespace drivertest
