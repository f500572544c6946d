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
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "foundation/endian.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_resource.h"
#include "engine/core/stream.h"
#include "engine/core/anim_toolkit.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/frame.h"
#include "engine/core/hanim.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "foundation/hash.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/reinstance.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/scene_manager.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/itxd_writer.h"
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

// Loads images of models on the plain mesh fixture. The fixtures below derive from it and attach
// more plug-ins, since a record's content can be checked on the loaded objects when the plug-in
// that holds it is attached.
class MeshImageLoad : public MeshTest {
 protected:
  // Each call builds one more model, which becomes models_.back() and lives until TearDown.
  // Failures are reported with EXPECT because ASSERT needs a function that returns void.
  std::vector<std::uint8_t> Image() {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(Build(kQuad), &image, &error)) << error;
    return image;
  }
};

// Words in the image are big-endian, so the tests read and patch them through these two helpers
// whatever the host's byte order.
std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }
void Put32(std::uint8_t* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

// The image offset of the fields of the first record of a kind.
std::uint32_t FieldsOf(const std::vector<std::uint8_t>& image, std::uint32_t kind) {
  // The layout comes from the image reader itself, so the image must still be sound when an offset
  // is looked up. The tests therefore find their offsets first and damage copies afterwards.
  TULM::MeshImageLayout layout;
  std::string message;
  EXPECT_TRUE(TULM::ReadMeshImage(image.data(), image.size(), &layout, &message)) << message;
  // A record's offset counts from the end of the image header, and its fields follow its own
  // header. The result is thus an index into the whole image, while r.offset alone is what a
  // pointer word in the image holds.
  for (const TULM::MeshImageRecord& r : layout.records)
    if (r.kind == kind) return kHeaderBytes + r.offset + kRecordHeaderBytes;
  ADD_FAILURE() << "no record of kind " << kind;
  return 0;
}

// The callback overwrites the result at each visit, so with several atomics the last one visited
// is returned. The clumps it is used on hold one atomic; an empty clump would give null.
ZpAtomic* FirstAtomicOf(ZpClump* clump) {
  ZpAtomic* atomic = nullptr;
  ZpClumpForAllAtomics(
      clump, [](ZpAtomic* x, void* out) { return *static_cast<ZpAtomic**>(out) = x; }, &atomic);
  return atomic;
}

TEST_F(MeshImageLoad, TheClumpDrawsFromTheImage) {
  const std::vector<std::uint8_t> image = Image();
  // Two loads of the same bytes must live side by side: each has its own clump and id, and
  // unloading one leaves the other to be unloaded later.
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
  // The quad's description names no frame, so its atomic sits directly on the clump's root frame.
  EXPECT_EQ(ZpClumpGetFrame(a.clump), ZpAtomicGetFrame(atomic));
  ASSERT_NE(nullptr, g->repEntry);
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(g->repEntry);
  ASSERT_EQ(3u, vb->numAttrArrays);  // position, normal, one coordinate set
  // The image where the loader uses it: the vector's bytes, or its copy with
  // the body on 32 bytes.
  const std::uint8_t* used = a.image;
  ASSERT_NE(nullptr, used);
  // The placement block exists exactly when the image could not be used where it lay. Both cases
  // can occur here, because the vector's address decides it.
  EXPECT_EQ(used == image.data(), a.placement == nullptr);
  // Tests where an array or list begins; its end is not looked at.
  const auto inImage = [&](const void* p) { return p >= used && p < used + image.size(); };
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k) EXPECT_TRUE(inImage(ZxGameCubeVertexBufferAttrs(vb)[k].array));
  ASSERT_EQ(2, g->mesh->numMeshes);
  for (int m = 0; m < 2; ++m) {
    const ZxGameCubeDisplayList& list = ZxGameCubeVertexBufferDisplayLists(vb)[m];
    EXPECT_TRUE(inImage(list.displayList));
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(list.displayList) % kChipDataAlignment);
  }
  // The second load is still alive and counted, so the test asks that the number of blocks falls,
  // not that it returns to a fixed value.
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&a);
  EXPECT_EQ(nullptr, a.clump);
  EXPECT_LT(LiveBlocks().size(), before);
  TULM::UnloadMeshImage(&b);
}

// The vertex-lighting flag is the one native flag a geometry keeps through
// its image: the material dispatch takes an instance's baked colours only
// for geometries that carry it.
TEST_F(MeshImageLoad, TheVertexLightingFlagComesBack) {
  // Replaces the first five characters, the word "flags", so the line becomes "flags prelit
  // vertexlighting normals light modulate" and the quad's other flags stay.
  const std::string quad = std::string(kQuad).replace(0, 5, "flags prelit vertexlighting");
  std::vector<std::uint8_t> image;
  std::string error;
  ASSERT_TRUE(writers::WriteModelMeshImage(Build(quad.c_str()), &image, &error)) << error;
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  const ZpGeometry* g = FirstAtomicOf(out.clump)->geometry;
  // Masked and compared with the whole constant, so the check holds however many bits the constant
  // has.
  EXPECT_EQ(g->flags & kGeometryVertexLighting, kGeometryVertexLighting);
  EXPECT_NE(0u, g->flags & zpGEOMETRYPRELIT);
  TULM::UnloadMeshImage(&out);
}

// A model built where the mesh plug-in is not attached (as the disc builder
// builds them) carries the plug-in's record as constructed: a zeroed record
// would put the image's atomics on the sky layer.
TEST_F(MeshImageLoad, WithoutTheMeshPluginTheGeometryCarriesTheConstructedRecord) {
  // The test depends on the plug-in being absent: an offset of 0 or below means it was not
  // attached.
  ASSERT_GE(0, TULM::Framework::giMeshPluginGeometryDataOffset);
  const std::vector<std::uint8_t> image = Image();
  const std::uint32_t geometry = FieldsOf(image, kRecordGeometry);
  // One big-endian word packs three things: the flags in the upper 16 bits, the layer in the next
  // byte, and a low byte that is not checked here.
  const std::uint32_t word = Be32(&image[geometry + kGeometryPluginFlags]);
  EXPECT_EQ(std::uint32_t{TULM::Framework::MESHGEOM_ENVIRONMENT_SHADOW}, word >> 16);
  EXPECT_EQ(std::uint32_t{TULM::ZpShaderLayer_Opaque}, (word >> 8) & 0xFF);
  EXPECT_EQ(0u, Be32(&image[geometry + kGeometryPriority]));
}

// Each case damages a fresh copy of a sound image in one place and expects three things: the load
// fails, the message contains the given words, and the number of live blocks is what it was
// before.
TEST_F(MeshImageLoad, DamagedRecordsAreRefusedWithAMessage) {
  const std::vector<std::uint8_t> sound = Image();
  const std::uint32_t geometry = FieldsOf(sound, kRecordGeometry), atomic = FieldsOf(sound, kRecordAtomic),
                      material = FieldsOf(sound, kRecordMaterial), chip = FieldsOf(sound, kRecordChipData), frame = FieldsOf(sound, kRecordFrame),
                      clump = FieldsOf(sound, kRecordClump);
  // The geometry's entries start with its vertex arrays, and the meshes follow them. The quad has
  // three arrays (position, normal, one coordinate set), so the first mesh entry lies three array
  // entries further on.
  const std::uint32_t firstAttr = geometry + kGeometryEntries;
  const std::uint32_t firstMesh = firstAttr + 3 * kAttrBytes;
  // The values are chosen to reach one check each. A size of 0xFFFFFFF0 wraps to 0 in 32 bits when
  // an offset of 16 is added, so it tests that the range check does not overflow. 0x40 in the byte
  // after a list's command is the high byte of the vertex count and makes it at least 16384.
  // 0x7FC00000 and 0xFFC00000 are NaNs, 0x7F800000 is infinity. Pointer words hold a record's
  // offset, hence the two header sizes subtracted.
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
      {"a material retyped as morph data", [&](auto& i) { Put32(&i[material - kRecordHeaderBytes], kRecordMorph); },
       "payload bytes, not its size's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Damage must not add up from case to case, or an earlier fault could be the one reported.
    std::vector<std::uint8_t> image = sound;
    c.damage(image);
    const std::size_t before = LiveBlocks().size();
    TULM::MeshImageObjects out;
    std::string message;
    EXPECT_FALSE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message));
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    EXPECT_EQ(nullptr, out.clump);
    // A refused load has nothing for the caller to unload, so whatever it allocated before it met
    // the fault must be back already.
    EXPECT_EQ(before, LiveBlocks().size());
  }
}

// The quad's texture comes from the image: a raster owning no memory whose
// texels are the record's, where they lie, byte for byte the model's.
TEST_F(MeshImageLoad, TexturesAreUsedWhereTheyLie) {
  const std::vector<std::uint8_t> image = Image();
  // Image() has just built this model, so it is the last one; its texture is what the loaded one
  // is compared with.
  const ZwTexture* model = models_.back().textures.at(0);
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  ASSERT_EQ(1u, out.textures.size());
  ZwTexture* t = out.textures[0];
  EXPECT_STREQ("t", t->name);
  EXPECT_EQ(model->filterAddressing, t->filterAddressing);
  // The material points to the same texture object that the load lists, not to a second one.
  EXPECT_EQ(t, FirstAtomicOf(out.clump)->geometry->matList.materials[0]->texture);
  ASSERT_NE(nullptr, t->raster);
  EXPECT_NE(0, t->raster->cFlags & zwRASTERDONTALLOCATE);
  EXPECT_EQ(model->raster->width, t->raster->width);
  EXPECT_EQ(model->raster->cFormat, t->raster->cFormat);
  const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
  const ZwDlRasterExt* want = _zwDlRasterGetExtension(model->raster);
  // No allocation of its own: the texels belong to the image, so the image must outlive the
  // texture.
  EXPECT_EQ(nullptr, ext->allocation);
  EXPECT_EQ(want->gxFormat, ext->gxFormat);
  EXPECT_EQ(want->hasAlpha, ext->hasAlpha);
  const std::uint32_t fields = FieldsOf(image, kRecordTexture);
  // Compared against out.image, where the loader uses the image, because that can be an aligned
  // copy and not the vector.
  EXPECT_EQ(out.image + fields + kTextureTexels, ext->texels);
  // The alignment is counted from the body, so the image header is taken off first. With the body
  // on a 32-byte address, the texels then are too.
  EXPECT_EQ(0u, (fields + kTextureTexels - kHeaderBytes) % kChipDataAlignment);
  const std::uint32_t size = _zwDlRasterGetSize(model->raster);
  EXPECT_EQ(size, _zwDlRasterGetSize(t->raster));
  EXPECT_EQ(0, std::memcmp(want->texels, ext->texels, size));
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&out);
  EXPECT_LT(LiveBlocks().size(), before);
}

TEST_F(MeshImageLoad, DamagedTexturesAreRefused) {
  const std::vector<std::uint8_t> sound = Image();
  // The stored raster extension is patched by byte offsets from here; the texture's other fields
  // have named offsets.
  const std::uint32_t t = FieldsOf(sound, kRecordTexture), ext = t + kTextureRasterExt;
  // Some values are picked to pass one check and fail the next. 1025 is one above the largest
  // size. 0x7FFFFFE0 is a multiple of 32, so it gets past the alignment check and must be caught
  // by the bounds. 0x105 keeps a plausible low byte and sets a bit above it.
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"name without its end", [&](auto& i) { std::memset(&i[t + kTextureName], 'a', kTextureNameBytes); },
       "name without its end"},
      {"empty name", [&](auto& i) { i[t + kTextureName] = 0; }, "has no name"},
      {"width 0", [&](auto& i) { Put32(&i[t + kTextureWidth], 0); }, "not 1 to 1024"},
      {"height 1025", [&](auto& i) { Put32(&i[t + kTextureHeight], 1025); }, "not 1 to 1024"},
      {"depth 12", [&](auto& i) { Put32(&i[t + kTextureDepth], 12); }, "has depth 12"},
      {"format word", [&](auto& i) { Put32(&i[t + kTextureFormat], 0x105); }, "format word above its byte"},
      {"a byte after the extension", [&](auto& i) { i[t + kTextureTexels - 1] = 1; }, "between its extension"},
      {"another GX format", [&](auto& i) { Put32(&i[ext + 12], 4); }, "stored formats are not the raster's"},
      {"has alpha cleared", [&](auto& i) { Put32(&i[ext + 20], 0); }, "stored formats are not the raster's"},
      {"an allocation word", [&](auto& i) { Put32(&i[ext + 24], 32); }, "lock fields are set"},
      {"a palette descriptor", [&](auto& i) { i[ext + 3] = 1; }, "lock fields are set"},
      {"texels off 32 bytes", [&](auto& i) { Put32(&i[ext + 28], kTextureTexels + 4); }, "outside their data"},
      {"texels past the record", [&](auto& i) { Put32(&i[ext + 28], 0x7FFFFFE0u); }, "outside their data"},
      {"a palette word without a palette", [&](auto& i) { Put32(&i[ext + 32], kTextureTexels); }, "does not follow"},
      {"levels without the mipmap bit", [&](auto& i) { i[ext + 50] = 1; }, "level count does not fit"},
      {"a locked level", [&](auto& i) { i[ext + 51] = 0; }, "lock fields are set"},
      {"the format byte of a palette", [&](auto& i) { Put32(&i[t + kTextureFormat], 0x25); }, "refused the raster"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // As with the damaged records, each case starts from the sound image, so the message belongs
    // to this one change.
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
  // The stream and the load info live on this function's stack, so what the handler returns must
  // not depend on them after the call. The stream reads the caller's bytes in place.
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
  // After the load the info must hold no data, whether the handler returned a clump or refused the
  // image.
  EXPECT_FALSE(info.HoldsData());
  return data;
}
// The handler is given back the pointer LoadAsset returned, under the same type id.
void UnloadAsset(TULM::MeshResource& handler, void* data) {
  PXD::CResourceHandler::CResourceUnloadInfo info;
  info.m_typeID = 0x300FB84A;
  info.m_pData = data;
  handler.UnloadResource(info);
}

TEST_F(MeshImageLoad, TheResourceHandlerKeepsTheImageWithItsClump) {
  std::vector<std::uint8_t> image = Image();
  // Counted after the model is built, since the model's blocks stay until TearDown.
  const std::size_t before = LiveBlocks().size();
  {
    // The handler registers itself for its type while it lives; the lookup finds it here and finds
    // nothing once the scope has ended.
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
    // The clump is already destroyed. Its address serves as a key that the handler no longer
    // knows, which gives id 0.
    EXPECT_EQ(0u, handler.ClumpId(static_cast<ZpClump*>(a)));
    UnloadAsset(handler, a);  // not the handler's any more: ignored
    // A damaged image is refused with a report and keeps nothing.
    qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
    // Zeroes cannot hold the signature, so the load stops at the first check.
    std::vector<std::uint8_t> damaged(64, 0);
    EXPECT_EQ(nullptr, LoadAsset(handler, damaged));
    EXPECT_NE(std::string::npos, reports.text.find("mesh image: wrong signature")) << reports.text;
    // b goes with the handler.
  }
  EXPECT_EQ(nullptr, PXD::CResourceHandler::FindHandler(0x300FB84A));
  // Equal counts show that the handler's destructor unloaded the clump that was never unloaded by
  // hand.
  EXPECT_EQ(before, LiveBlocks().size());
}

// A quad whose material has game data and a default shader, a second
// material with a water shader, a UV animation in the first's slot 2 and
// the clump's tint and swap tables.
constexpr char kDressed[] =
    "flags normals light modulate\n"
    "texture \"t\" 8 255 0 0 0 0 255\n"
    "texture \"u\" 8 0 255 0 0 0 255\n"
    "material \"m\" 200 200 200 255 texture \"t\"\n"
    "material \"w\" 100 100 255 255 texture \"u\"\n"
    "vertex 0 0 0 uv 0 0\nvertex 1 0 0 uv 1 0\nvertex 0 1 0 uv 0 1\nvertex 1 1 0 uv 1 1\n"
    "mesh \"m\" 0 1 2\nmesh \"w\" 2 1 3\n"
    "matdata \"m\" 4 0x1234 shader default alpharef 96 cull 1 blend 3\n"
    "matdata \"w\" 0 0 shader water\n"
    "uvanim \"scroll\" \"m\" 2 4 0.5 0.25\n"
    "uvanim \"drift\" \"w\" 0 8 0 1\n"
    "tint 0 0x10 255 0 0 255\ntint 0 0x20 0 255 0 255\ntint 2 0x30 1 2 3 4\n"
    "swap 1 0x40 \"u\"\nswap 1 0x41 \"missing\"\n";

// Mesh images with the game's records: game material data, shaders, UV
// animations and the clump's tables.
class MeshImageRecords : public MeshImageLoad {
 protected:
  // Plug-ins must be attached before the engine opens, which is when the base SetUp calls this.
  // Those of the base come first, because the added ones extend its materials and clumps.
  void AttachPlugins() override {
    MeshImageLoad::AttachPlugins();
    ASSERT_TRUE(TULM::ZpTULMPluginAttach());
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(ZpUVAnimPluginAttach());
  }
  std::vector<std::uint8_t> Dressed() {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(Build(kDressed), &image, &error)) << error;
    return image;
  }
  // The texture named "u" answers its hash; nothing else is found.
  static ZwTexture* FindU(std::uint32_t hash, void* context) {
    // The context is the texture to answer with, so the function needs no state of its own.
    return hash == writers::MeshImageTextureHash("u") ? static_cast<ZwTexture*>(context) : nullptr;
  }
  // Searches the model built last, so Dressed() has to run before it. Null means that model has no
  // such texture.
  ZwTexture* TextureU() {
    for (ZwTexture* t : models_.back().textures)
      if (std::string(t->name) == "u") return t;
    return nullptr;
  }
};

// The same walk as FirstAtomicOf: the last atomic visited, or null for an empty clump.
ZpAtomic* FirstAtomic(ZpClump* clump) {
  ZpAtomic* atomic = nullptr;
  ZpClumpForAllAtomics(
      clump, [](ZpAtomic* x, void* out) { return *static_cast<ZpAtomic**>(out) = x; }, &atomic);
  return atomic;
}

TEST_F(MeshImageRecords, MaterialsShadersAnimationsAndTablesComeBack) {
  // Must come before TextureU(), which looks in the model this call builds.
  const std::vector<std::uint8_t> image = Dressed();
  ZwTexture* u = TextureU();
  ASSERT_NE(nullptr, u);
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), &FindU, u, &out, &message)) << message;
  ZpGeometry* g = FirstAtomic(out.clump)->geometry;
  ASSERT_EQ(2, g->matList.numMaterials);
  // The first material: its game data, default shader and UV animation.
  ZpMaterial* m = g->matList.materials[0];
  const TULM::ZpTULMMaterialData* data = TULM::ZpTULMMaterialGetData(m);
  ASSERT_NE(nullptr, data);
  // These follow the description's line for "m": flags 4, hash 0x1234, alpha reference 96, culling
  // 1. The blend mode 3 from the same line is kept in the shader and checked there.
  EXPECT_EQ(4, data->uiFlags);
  EXPECT_EQ(96, data->uiAlphaTestRef);
  EXPECT_EQ(1, data->uiCullingMode);
  EXPECT_EQ(0x1234u, data->uiHashCode);
  ASSERT_NE(nullptr, data->opShader);
  ASSERT_EQ(TULM::kShaderKindDefault, data->opShader->m_uiShaderType);
  const auto* d = static_cast<const TULM::ShaderDefault*>(data->opShader);
  EXPECT_EQ(3, d->m_uiBlendMode);
  EXPECT_EQ(writers::MeshImageTextureHash("t"), d->m_texture.hash);
  // The lookup answers nothing but "u", so a resolved "t" must have come from the image's own
  // textures.
  EXPECT_TRUE(d->m_texture.resolved);
  const ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(m);
  ASSERT_NE(nullptr, ext);
  // The description puts "scroll" in slot 2 of this material, and the remaining slots must stay
  // empty.
  for (int slot = 0; slot < zpUVANIMMAXSLOTS; ++slot) EXPECT_EQ(slot == 2, ext->interp[slot] != nullptr) << slot;
  ASSERT_NE(nullptr, out.dictionary);
  auto* scroll = static_cast<ZtAnimAnimation*>(ZtDictFindNamedEntry(out.dictionary, "scroll"));
  EXPECT_NE(nullptr, ZtDictFindNamedEntry(out.dictionary, "drift"));
  // The material plays the dictionary's own animation, not a copy, so the dictionary has to live
  // as long as the material uses it.
  EXPECT_EQ(scroll, ext->interp[2]->pCurrentAnim);
  ASSERT_NE(nullptr, ext->uv[0]);
  // Half way: the texture has moved half of (0.5, 0.25).
  ZpMaterialUVAnimAddAnimTime(m, 2.0f);
  const auto* frame = static_cast<const ZpUVAnimInterpFrame*>(_ztAnimInterpolatorGetInterpFrame(ext->interp[2], 0));
  // The animation lasts 4 and was advanced by 2, so half of the movement is done: 0.5 * 2 / 4 =
  // 0.25 in the first coordinate and 0.25 * 2 / 4 = 0.125 in the second.
  EXPECT_FLOAT_EQ(0.25f, frame->data.linear.uv[4]);
  EXPECT_FLOAT_EQ(0.125f, frame->data.linear.uv[5]);
  // The second material: the water shader with its constructed bump values.
  const TULM::ZpTULMMaterialData* water = TULM::ZpTULMMaterialGetData(g->matList.materials[1]);
  ASSERT_NE(nullptr, water->opShader);
  ASSERT_EQ(TULM::kShaderKindWater, water->opShader->m_uiShaderType);
  EXPECT_FLOAT_EQ(0.3f, static_cast<const TULM::ShaderWater*>(water->opShader)->m_bump.m_fAmplitude);
  // The tables, in group order; the swap texture that did not resolve is null.
  const auto* clump = TULM::Framework::MeshPlugin_GetClumpData(out.clump);
  ASSERT_NE(nullptr, clump);
  EXPECT_EQ(TULM::Framework::MESHCLUMP_TINT_TABLE | TULM::Framework::MESHCLUMP_TEXSWAP_TABLE, clump->uiFlags);
  const TULM::Framework::ColorTintData* tints = clump->spColorTintData;
  ASSERT_NE(nullptr, tints);
  // Two tint lines name group 0, none group 1 and one group 2. An empty group has a count of 0 and
  // a null entry pointer, so readers must look at the count first.
  EXPECT_EQ(2, tints->uiEntryCount[0]);
  EXPECT_EQ(0, tints->uiEntryCount[1]);
  EXPECT_EQ(1, tints->uiEntryCount[2]);
  EXPECT_EQ(nullptr, tints->spEntry[1]);
  // Entries keep the order of the description inside a group: key 0x20 is the second line of group
  // 0, with green 255.
  EXPECT_EQ(0x20u, tints->spEntry[0][1].key);
  EXPECT_EQ(255, tints->spEntry[0][1].color.green);
  EXPECT_EQ(4, tints->spEntry[2][0].color.alpha);
  const TULM::Framework::TexSwapData* swaps = clump->spTexSwapData;
  ASSERT_NE(nullptr, swaps);
  // An entry whose texture is not found keeps its place in the table with a null texture, so the
  // count is 2 although one texture resolved.
  ASSERT_EQ(2, swaps->uiEntryCount[1]);
  // The image's own texture "u" comes before the lookup's.
  ASSERT_EQ(2u, out.textures.size());
  EXPECT_STREQ("u", out.textures[1]->name);
  EXPECT_EQ(out.textures[1], swaps->spEntry[1][0].texture);
  EXPECT_EQ(nullptr, swaps->spEntry[1][1].texture);
  // Choosing by key uses the image's table.
  TULM::Framework::MeshPlugin_SetClumpTintGroup(out.clump, 0x30);
  // Key 0x30 is in group 2 with the colour 1 2 3 4, so that group's chosen colour has blue 3.
  EXPECT_EQ(3, clump->spColorTint[2].blue);
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&out);
  EXPECT_LT(LiveBlocks().size(), before);
  // The unload clears the lists as well as the objects. The clump, material and table pointers
  // taken above must not be used after it.
  EXPECT_EQ(nullptr, out.dictionary);
  EXPECT_TRUE(out.textures.empty());
}

// A swap texture the mesh resource handler finds among the loaded textures
// stays locked while the image is loaded; the image's own are not locked.
class MeshImageSwapLocks : public MeshImageRecords {
 protected:
  // The lock counts are kept by the texture plug-in, so it is attached on top of the others.
  void AttachPlugins() override {
    MeshImageRecords::AttachPlugins();
    ASSERT_TRUE(TULM::Framework::TULMTexturePlugin_Attach());
  }
};

TEST_F(MeshImageSwapLocks, LookedUpSwapTexturesAreLockedWhileLoaded) {
  std::vector<std::uint8_t> image = Dressed();
  quillmoor::writers::ItxdDesc d;
  d.name = "plates";
  d.nDictPlugins = 1;
  d.nTexPlugins = 2;
  quillmoor::writers::ItxdTextureDesc missing =
      quillmoor::writers::ItxdRgbaTexture("missing", 4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu));
  // The hash is set to the one the image stores for the name "missing", so the swap entry that
  // stayed null in the test above now finds this texture.
  missing.fqHash = writers::MeshImageTextureHash("missing");
  d.textures = {missing};
  const std::vector<std::uint8_t> itxd = quillmoor::writers::WriteItxd(d);
  TULM::Framework::TextureDictionaryRecord* dict = TULM::ITXDResourceManager::LoadITXD(0x100, itxd.data(), itxd.size(), false);
  ASSERT_NE(nullptr, dict);
  ZwTexture* plate = TULM::Framework::LookupTextureFromFQNameHash(missing.fqHash);
  ASSERT_NE(nullptr, plate);
  {
    // The handler does its own lookup among the loaded textures; no lookup function is passed in
    // as in the direct loads.
    TULM::MeshResource handler;
    void* clump = LoadAsset(handler, image);
    ASSERT_NE(nullptr, clump);
    const auto* swaps = TULM::Framework::MeshPlugin_GetClumpData(static_cast<ZpClump*>(clump))->spTexSwapData;
    ASSERT_NE(nullptr, swaps);
    EXPECT_EQ(plate, swaps->spEntry[1][1].texture);
    EXPECT_EQ(1, TULM::Framework::TULMTexturePlugin_Get(plate)->lockCount);
    // The image's own texture lives and goes with the image, so it needs no lock against being
    // unloaded earlier.
    EXPECT_EQ(0, TULM::Framework::TULMTexturePlugin_Get(swaps->spEntry[1][0].texture)->lockCount) << "the image's own";
    UnloadAsset(handler, clump);
    EXPECT_EQ(0, TULM::Framework::TULMTexturePlugin_Get(plate)->lockCount);
  }
  // Unloaded after the handler is gone, when no clump refers to the dictionary's texture any more.
  TULM::ITXDResourceManager::UnLoadITXD(dict);
}

// Every allocation the load makes fails in turn: each failure is refused
// with a message and leaves no block that was not there before (the UV
// animations' free list may give back a block it emptied).
ZwMemoryFunctions g_Saved;
// Counts down across both functions below and goes on below zero. With 2 left, the first two
// allocations succeed and all later ones fail, not just the third, so the clean-up has to manage
// without memory.
int g_AllocationsLeft = 0;
// Passes allowed calls on to the saved functions, so blocks made under the limit are still counted
// as live and a leak shows.
void* FailingMalloc(std::size_t size, unsigned hint) {
  return g_AllocationsLeft-- > 0 ? g_Saved.zwmalloc(size, hint) : nullptr;
}
void* FailingCalloc(std::size_t n, std::size_t size, unsigned hint) {
  return g_AllocationsLeft-- > 0 ? g_Saved.zwcalloc(n, size, hint) : nullptr;
}

// Loads the image with every allocation failing in turn until it loads:
// each failure is refused by the engine with a message and leaves no block
// behind. The native skin reader cannot tell memory from a damaged chunk,
// so its refusal is the message for a failure inside it.
void ExpectEachAllocationFailureLeavesNothing(const std::vector<std::uint8_t>& image,
                                              TULM::MeshImageTextureLookup lookup, void* context,
                                              bool skinned = false) {
  // Saved before the first swap, since the failing functions forward to this copy and it is what
  // gets put back after each load.
  g_Saved = ZwEngineInstance->memoryFunctions;
  // The body on a 32-byte address, used in place, and off one, copied first.
  for (const std::uintptr_t bodyAt : {0u, 8u}) {
    SCOPED_TRACE(bodyAt == 0 ? "in place" : "copied");
    // The 64 spare bytes cover the shift made below, which is at most 31.
    std::vector<std::uint8_t> room(image.size() + 64);
    const std::uintptr_t body = reinterpret_cast<std::uintptr_t>(room.data()) + kHeaderBytes;
    // Shifts the image so that its body lands at bodyAt modulo 32. If the body would fall on
    // remainder 16, the shift is 16 for bodyAt 0 and 24 for bodyAt 8: 16 + 24 = 40, remainder 8.
    std::uint8_t* placed = room.data() + (32 + bodyAt - body % 32) % 32;
    std::memcpy(placed, image.data(), image.size());
    bool loaded = false;
    // Each round allows one more allocation, so the failure moves through the load one step at a
    // time until nothing fails. The limit of 400 ends the loop if the load never succeeds, and the
    // check after the loop reports that.
    for (int allowed = 0; !loaded && allowed < 400; ++allowed) {
      SCOPED_TRACE(allowed);
      // A copy of the whole map, not its size: if a load gives back an older block while leaking a
      // new one, the sizes would be equal, but the new block is still missing from this map.
      const auto before = LiveBlocks();
      g_AllocationsLeft = allowed;
      // Just these two functions fail. Reallocation and aligned allocation keep working, so their
      // failures are not covered here.
      ZwEngineInstance->memoryFunctions.zwmalloc = &FailingMalloc;
      ZwEngineInstance->memoryFunctions.zwcalloc = &FailingCalloc;
      TULM::MeshImageObjects out;
      std::string message;
      loaded = TULM::LoadMeshImage(placed, image.size(), lookup, context, &out, &message);
      // The real functions go back before anything else runs, so the unload and the next round
      // work with a whole engine.
      ZwEngineInstance->memoryFunctions = g_Saved;
      if (loaded) {
        // The round that succeeds is unloaded too, so the block check below also covers a full
        // load and unload.
        TULM::UnloadMeshImage(&out);
      } else {
        EXPECT_TRUE(message.find("the engine refused") != std::string::npos ||
                    (skinned && message.find("the native skin reader refused") != std::string::npos))
            << message;
        EXPECT_EQ(nullptr, out.clump);
      }
      // A block that vanished is accepted; a block that was not there before is a leak.
      for (const auto& [block, bytes] : LiveBlocks())
        EXPECT_EQ(1u, before.count(block)) << "a block of " << bytes << " bytes left after: " << message;
    }
    EXPECT_TRUE(loaded);
  }
}

TEST_F(MeshImageRecords, AnAllocationFailingAnywhereLeavesNothing) {
  const std::vector<std::uint8_t> image = Dressed();  // builds the model TextureU looks in
  ExpectEachAllocationFailureLeavesNothing(image, &FindU, TextureU());
}

// The image offset of the fields of the n-th record of a kind.
std::uint32_t NthFieldsOf(const std::vector<std::uint8_t>& image, std::uint32_t kind, int n) {
  TULM::MeshImageLayout layout;
  std::string message;
  EXPECT_TRUE(TULM::ReadMeshImage(image.data(), image.size(), &layout, &message)) << message;
  // The counter goes down just for records of the wanted kind, because the kind is tested first.
  // With n = 1 the first match lowers it to 0 and the second match is returned; n = 0 gives the
  // same record as FieldsOf.
  for (const TULM::MeshImageRecord& r : layout.records)
    if (r.kind == kind && n-- == 0) return kHeaderBytes + r.offset + kRecordHeaderBytes;
  ADD_FAILURE() << "no record of kind " << kind;
  return 0;
}

// The geometry's record comes back as written: an untouched one on the
// opaque layer, a changed one with its own layer, flags and priority, and a
// description's "sortedalpha" flag joined to the constructed ones.
TEST_F(MeshImageRecords, TheGeometryRecordComesBack) {
  // The first 28 characters are the whole flags line without its line break, so the new flags take
  // its place and the rest of the quad is unchanged.
  const std::string sorted = std::string(kQuad).replace(0, 28, "flags normals light modulate sortedalpha");
  // The first two cases use the same text and differ in whether the record is changed before
  // writing, so the second shows that the values come from the model and not from defaults. The
  // third sets its flag through the description.
  const struct {
    const char* text;
    bool change;
    std::uint16_t flags;
    std::uint8_t layer;
    std::uint32_t priority;
  } cases[] = {
      {kQuad, false, TULM::Framework::MESHGEOM_ENVIRONMENT_SHADOW, TULM::ZpShaderLayer_Opaque, 0},
      {kQuad, true, TULM::Framework::MESHGEOM_WATER, TULM::ZpShaderLayer_Water, 0x00ABCDEFu},
      {sorted.c_str(), false,
       TULM::Framework::MESHGEOM_ENVIRONMENT_SHADOW | TULM::Framework::MESHGEOM_SORTED_ALPHA,
       TULM::ZpShaderLayer_Opaque, 0},
  };
  for (const auto& c : cases) {
    writers::ModelObjects& model = Build(c.text);
    // The record inside the built model's geometry, reached through the plug-in's offset, which is
    // valid here because this fixture attaches the plug-in.
    auto* written = _zwPluginData<TULM::Framework::MeshPluginGeometryData>(
        model.geometry, TULM::Framework::giMeshPluginGeometryDataOffset);
    // The change has to be made before the image is written, since the writer takes the values
    // from the geometry.
    if (c.change) {
      written->uiFlags = c.flags;
      written->uiLayer = c.layer;
      written->uiPriority = c.priority;
    }
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(writers::WriteModelMeshImage(model, &image, &error)) << error;
    TULM::MeshImageObjects out;
    ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &error)) << error;
    const TULM::Framework::MeshPluginGeometryData* read =
        TULM::Framework::MeshPlugin_GetGeometryData(FirstAtomic(out.clump));
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(c.flags, read->uiFlags) << c.change;
    EXPECT_EQ(c.layer, read->uiLayer) << c.change;
    EXPECT_EQ(c.priority, read->uiPriority) << c.change;
    TULM::UnloadMeshImage(&out);
  }
}

TEST_F(MeshImageRecords, DamagedGameRecordsAreRefused) {
  const std::vector<std::uint8_t> sound = Dressed();
  // Shaders are numbered in the order of the materials: 0 is the default shader of "m", 1 the
  // water shader of "w".
  const std::uint32_t dflt = NthFieldsOf(sound, kRecordShader, 0), water = NthFieldsOf(sound, kRecordShader, 1),
                      anim = NthFieldsOf(sound, kRecordUVAnimation, 0), tints = FieldsOf(sound, kRecordTintTable),
                      material = FieldsOf(sound, kRecordMaterial), material1 = NthFieldsOf(sound, kRecordMaterial, 1),
                      dictionary = FieldsOf(sound, kRecordUVDictionary);
  // The second key frame of the first animation, one frame size past the first. The order checks
  // need a frame that has a predecessor.
  const std::uint32_t second = anim + kUVAnimKeyFrames + kKeyFrameBytes;
  // Some cases set one record against another. Giving the second material the first one's shader
  // word makes two owners of one object. Copying the dictionary's first entry over its second
  // lists one animation twice. Setting the second frame's time to 0 puts it level with the first.
  // The table's counts are single bytes followed by a zero pad byte, so a 9 in group 1 asks for
  // entries the record does not have.
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"shader version", [&](auto& i) { i[dflt + kShaderVersion + 1] = 1; }, "has version 1"},
      {"shader word 0", [&](auto& i) { i[dflt + kShaderReserved] = 1; }, "does not start with a zero word"},
      {"shader size", [&](auto& i) { Put32(&i[dflt + kShaderKind], TULM::kShaderKindReflection); },
       "not its layout's"},
      {"water bump NaN", [&](auto& i) { Put32(&i[water + kShaderWaterBump + 12], 0x7FC00000u); },
       "not finite"},
      {"a shader slot on a table", [&](auto& i) { Put32(&i[material + kMaterialShader], tints - kHeaderBytes - kRecordHeaderBytes); },
       "names a record of another kind"},
      {"a UV slot unlisted", [&](auto& i) { Put32(&i[material + kMaterialUVAnims], 8); }, "is not in the patch table"},
      {"table pad", [&](auto& i) { i[tints + 3] = 1; }, "non-zero byte after its counts"},
      {"table counts past its entries", [&](auto& i) { i[tints + 1] = 9; }, "not its layout's"},
      {"interpolator", [&](auto& i) { Put32(&i[anim + kUVAnimType], 0x1C2); }, "has interpolator 0x1C2"},
      {"no nodes", [&](auto& i) { Put32(&i[anim + kUVAnimNodes], 0); }, "bad key-frame count"},
      {"more nodes than frames allow", [&](auto& i) { Put32(&i[anim + kUVAnimNodes], 2); }, "bad key-frame count"},
      {"name without end", [&](auto& i) { std::memset(&i[anim + kUVAnimName], 'a', kUVAnimNameBytes); },
       "a name without its end"},
      {"duration 0", [&](auto& i) { Put32(&i[anim + kUVAnimDuration], 0); }, "not positive"},
      {"duration NaN", [&](auto& i) { Put32(&i[anim + kUVAnimDuration], 0x7FC00000u); }, "not positive"},
      {"transform 2", [&](auto& i) { i[anim + kUVAnimChannels] = 2; }, "drives UV transform 2"},
      {"a frame following itself", [&](auto& i) { Put32(&i[second + kKeyFramePrev], 1); }, "out of order"},
      {"a first frame following", [&](auto& i) { Put32(&i[anim + kUVAnimKeyFrames + kKeyFramePrev], 0); },
       "out of order"},
      {"time not rising", [&](auto& i) { Put32(&i[second + kKeyFrameTime], 0); }, "out of order"},
      {"key frame NaN", [&](auto& i) { Put32(&i[second + kKeyFrameData + 8], 0x7F800000u); }, "not finite"},
      {"a table retyped as a texture", [&](auto& i) { Put32(&i[tints - kRecordHeaderBytes], kRecordTexture); },
       "do not start on 32 bytes"},
      {"two materials, one shader",
       [&](auto& i) { Put32(&i[material1 + kMaterialShader], Be32(&i[material + kMaterialShader])); },
       "two materials name one shader"},
      {"an animation listed twice",
       [&](auto& i) { Put32(&i[dictionary + kDictionaryAnimations + 4], Be32(&i[dictionary + kDictionaryAnimations])); },
       "lists an animation twice"},
      {"a dictionary the header does not name", [&](auto& i) { Put32(&i[kDictionaryAt], kNone); },
       "that the header does not name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> image = sound;
    c.damage(image);
    const std::size_t before = LiveBlocks().size();
    TULM::MeshImageObjects out;
    std::string message;
    // No lookup is given. A swap texture that is not found is no error, so a refusal here comes
    // from the damage.
    EXPECT_FALSE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message));
    EXPECT_NE(std::string::npos, message.find(c.message)) << message;
    EXPECT_EQ(nullptr, out.clump);
    EXPECT_EQ(before, LiveBlocks().size());
  }
  // An unknown shader code gives the material no shader.
  std::vector<std::uint8_t> image = sound;
  // Unlike the damage above, an unknown kind is accepted: the load succeeds and the material is
  // left without a shader. Code that uses the shader pointer has to allow for null.
  Put32(&image[dflt + kShaderKind], 0x41424344);
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  EXPECT_EQ(nullptr, TULM::ZpTULMMaterialGetData(FirstAtomic(out.clump)->geometry->matList.materials[0])->opShader);
  TULM::UnloadMeshImage(&out);
}


// The writer refuses what no image can hold, with a message.
TEST_F(MeshImageRecords, TheWriterRefusesWhatAnImageCannotHold) {
  // 256 entries in one group are one more than the table's byte-sized count can hold. The keys run
  // from 1 to 256, so none is repeated.
  std::string full(kQuad);
  for (int k = 0; k < 256; ++k) full += "tint 1 " + std::to_string(k + 1) + " 1 2 3 4\n";
  // The texts are put together here, so the cases hold strings and not pointers to temporaries.
  const struct {
    std::string text;
    const char* message;
  } cases[] = {
      {std::string(kQuad) + "uvanim \"a\" \"x\" 0 1 0 0\n", "a UV animation of the unknown material \"x\""},
      {full, "more than 255 table entries in one group"},
  };
  for (const auto& c : cases) {
    std::vector<std::uint8_t> image;
    std::string error;
    // Building the model succeeds, as Build itself checks, so the refusal comes from the image
    // writer.
    EXPECT_FALSE(writers::WriteModelMeshImage(Build(c.text), &image, &error));
    EXPECT_NE(std::string::npos, error.find(c.message)) << error;
  }
}

// Skins travel as the driver's native skin chunk: one weight a vertex is
// skinned on the chip (matrix indices in the display lists), two on the
// processor (bone and weight bytes in the skin).
TEST_F(MeshImageRecords, SkinsComeBackAndDamagedOnesAreRefused) {
  const std::string quad =
      "flags normals light modulate\nmaterial \"m\" 200 200 200 255\nbone 0 0 0\nbone 0 1 0\n"
      "mesh \"m\" 0 1 2 2 1 3\n";
  // One bone of weight 1 at each vertex, which lets the chip do the skinning.
  const std::string chip = quad + "vertex 0 0 0 bones 0 1\nvertex 1 0 0 bones 0 1\nvertex 0 1 0 bones 1 1\n"
                                  "vertex 1 1 0 bones 1 1\n";
  // Two vertices have two weights, such as 0.5 on bone 0 and 0.5 on bone 1. That is enough to send
  // the whole skin to the processor, although the other vertices have one weight.
  const std::string blend = quad + "vertex 0 0 0 bones 0 0.5 1 0.5\nvertex 1 0 0 bones 0 1\n"
                                   "vertex 0 1 0 bones 1 0.75 0 0.25\nvertex 1 1 0 bones 1 1\n";
  for (const std::string* text : {&chip, &blend}) {
    // Told apart by address: the loop runs over pointers to the two strings.
    const bool onChip = text == &chip;
    SCOPED_TRACE(onChip ? "chip" : "processor");
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(writers::WriteModelMeshImage(Build(*text), &image, &error)) << error;
    const std::size_t before = LiveBlocks().size();
    TULM::MeshImageObjects out;
    std::string message;
    ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
    const ZpSkin* skin = ZpSkinGeometryGetSkin(FirstAtomic(out.clump)->geometry);
    ASSERT_NE(nullptr, skin);
    EXPECT_EQ(2, skin->numBones);
    EXPECT_EQ(onChip, _zwDlSkinIsChipSkinned(skin));
    TULM::UnloadMeshImage(&out);
    // Nothing here uses the UV animations' free list, so the count must come back exactly.
    EXPECT_EQ(before, LiveBlocks().size());
    // Damage: a matrix index past the palette, or a bone byte past the bones.
    std::vector<std::uint8_t> damaged = image;
    const char* expected;
    if (onChip) {
      const std::uint32_t geometry = FieldsOf(image, kRecordGeometry);
      // Finds the first mesh's display list: the mesh entries follow the vertex arrays, whose
      // number is read from the geometry instead of being assumed, and the list offset counts from
      // the start of the chip data.
      const std::uint32_t list = FieldsOf(image, kRecordChipData) +
                                 Be32(&image[geometry + kGeometryEntries +
                                             Be32(&image[geometry + kGeometryAttrCount]) * kAttrBytes +
                                             kMeshListOffset]);
      // Byte 0 is the command and bytes 1 and 2 the count, so byte 3 is the first vertex's matrix
      // index. GX numbers its position matrices in steps of three, 0 to 27, so 30 lies past all of
      // them.
      damaged[list + 3] = 30;
      expected = "past the bone palette";
    } else {
      // Bone 9 does not exist in a skin of two bones. The native skin reader finds this, so the
      // message names that reader and no exact cause.
      damaged[FieldsOf(image, kRecordSkin) + 12 + 8 + 2] = 9;  // the first vertex's first bone
      expected = "native skin reader refused";
    }
    ASSERT_FALSE(TULM::LoadMeshImage(damaged.data(), damaged.size(), nullptr, nullptr, &out, &message));
    EXPECT_NE(std::string::npos, message.find(expected)) << message;
    EXPECT_EQ(before, LiveBlocks().size());
  }
}

// A morphable face of two materials: its morph-target data travel in the
// image, are read against the geometry and fixed up by the resource handler
// into the face-creation table.
constexpr char kFace[] =
    "flags prelit\n"
    "material \"skin\" 230 180 150 255\nmaterial \"eye\" 40 40 40 255\n"
    "vertex 0 0 0\nvertex 1 0 0\nvertex 0 1 0\nvertex 2 0 0\nvertex 3 0 0\nvertex 2 1 0\n"
    "mesh \"skin\" 0 1 2\nmesh \"eye\" 3 4 5\n"
    "morphable\n"
    "morph \"smile\" 1\ndelta 1 0 0.5 0\ndelta 4 0.25 0 0\n"
    "morph \"brow\" 1\ndelta 2 0 0.125 0\n";

class MeshImageMorphs : public MeshImageLoad {
 protected:
  // The morph-target plug-in gives a geometry the place where its morph data are stored, which the
  // test below reads back.
  void AttachPlugins() override {
    MeshImageLoad::AttachPlugins();
    ASSERT_TRUE(TULM::Framework::MorphTargetDataPlugin_Attach());
  }
  std::vector<std::uint8_t> Face() {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(Build(kFace), &image, &error)) << error;
    return image;
  }
};

TEST_F(MeshImageMorphs, MorphDataComeBackAndReachTheFaceTable) {
  std::vector<std::uint8_t> image = Face();
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  ZpGeometry* g = FirstAtomicOf(out.clump)->geometry;
  const TULM::Framework::SerializedMorphDataPtr* record = TULM::Framework::MorphTargetDataPlugin_GetData(g);
  ASSERT_NE(nullptr, record);
  const TULM::Framework::SerializedMorphData* data = record->pSerializedMorphData;
  ASSERT_NE(nullptr, data);
  // The data point back to the geometry they were loaded for; an image cannot store that address,
  // so the load has to set it.
  EXPECT_EQ(g, data->m_pGeometry);
  ASSERT_EQ(2, data->m_numDMorphTargets);
  // The names are stored as hashes, in the order of the description: "smile" is target 0 and
  // "brow" target 1.
  EXPECT_EQ(TULM::Common::HashString_SDBM("smile"), data->m_pMorphTargetHash[0]);
  EXPECT_EQ(TULM::Common::HashString_SDBM("brow"), data->m_pMorphTargetHash[1]);
  EXPECT_EQ(6, data->m_numVertices);
  ASSERT_EQ(2, data->m_numParts);
  // Part 1, the eye, has its three vertices; only vertex 4 moves, by smile.
  const TULM::Framework::PartInfo* eye = data->m_ppPartInfo[1];
  ASSERT_NE(nullptr, eye);
  ASSERT_EQ(3u, eye->m_numVertices);
  EXPECT_EQ(3, eye->m_pVertexIndices[0]);
  ASSERT_EQ(1u, eye->m_numMorphs);
  // Index 0 is "smile". "brow" moves vertex 2, which belongs to the skin, so it does not appear in
  // this part.
  EXPECT_EQ(0u, eye->m_pMorphIndices[0]);
  ASSERT_EQ(1u, eye->m_numEntries);
  EXPECT_FLOAT_EQ(0.25f, eye->m_pEntries[0].vertex[0]);
  // The entry names the vertex by its number in the geometry, 4, and not by its place in the part,
  // which would be 1.
  EXPECT_EQ(4u, eye->m_pEntries[0].vertexIndex);
  // Three floats a vertex, so element 15 is the x of vertex 5, given as 2 in the description.
  EXPECT_FLOAT_EQ(2.0f, data->m_pOriginalVertices[3 * 5]);
  TULM::UnloadMeshImage(&out);
  // Through the handler the face joins the face-creation table.
  const std::size_t before = LiveBlocks().size();
  {
    // Made before the handler loads, so that the face has a table to join, and declared first so
    // that it is destroyed after the handler.
    TULM::Framework::ReInstance table(4);
    TULM::MeshResource handler;
    void* face = LoadAsset(handler, image);
    ASSERT_NE(nullptr, face);
    const TULM::Framework::RuntimeMorphData* entry = table.getData(FirstAtomicOf(static_cast<ZpClump*>(face))->geometry);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(2, entry->m_numDMorphTargets);
    // Both targets reached the table's entry for this geometry.
    EXPECT_EQ(1, entry->m_copiedMorphGeometry);
    // Unloaded while the table still exists; the block count after the scope shows that neither
    // kept anything of the face.
    UnloadAsset(handler, face);
  }
  EXPECT_EQ(before, LiveBlocks().size());
}

TEST_F(MeshImageMorphs, DamagedMorphRecordsAreRefused) {
  const std::vector<std::uint8_t> sound = Face();
  const std::uint32_t morph = FieldsOf(sound, kRecordMorph), geometry = FieldsOf(sound, kRecordGeometry);
  // The sound payload size, from which the cases below step up and down.
  const std::uint32_t payload = Be32(&sound[morph + kMorphPayloadBytes]);
  // The record's size must match its payload count: 64 more or 8 fewer does not. For 4 fewer, and
  // for a geometry of 5 vertices against morph data for 6, the test asks for no more than the
  // loader's prefix, so it does not fix which check refuses them.
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"a count past the record", [&](auto& i) { Put32(&i[morph + kMorphPayloadBytes], payload + 64); },
       "payload bytes, not its size's"},
      {"a count short of its padding", [&](auto& i) { Put32(&i[morph + kMorphPayloadBytes], payload - 8); },
       "payload bytes, not its size's"},
      {"a payload cut short", [&](auto& i) { Put32(&i[morph + kMorphPayloadBytes], payload - 4); },
       "mesh image: "},
      {"a vertex count other than the geometry's",
       [&](auto& i) { Put32(&i[geometry + kGeometryVertices], 5); }, "mesh image: "},
      {"the morph pointer onto the chip data",
       [&](auto& i) { Put32(&i[geometry + kGeometryMorph], Be32(&i[geometry + kGeometryChipData])); },
       "names a record of another kind"},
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

// A bone's frame carries its name as the string user data the animation
// views read.
class MeshImageNames : public MeshImageLoad {
 protected:
  // User data is where a frame's name is kept, so the plug-in must be attached for the names to be
  // readable.
  void AttachPlugins() override {
    MeshImageLoad::AttachPlugins();
    ASSERT_TRUE(ZpUserDataPluginAttach());
  }
};

TEST_F(MeshImageNames, NamedFramesCarryTheirNames) {
  std::vector<std::uint8_t> image = Image();
  // The quad has no named frame, so the test writes a name straight into the first frame record.
  const std::uint32_t frame = FieldsOf(image, kRecordFrame);
  const char kName[] = "Bip01|Pelvis";
  // sizeof counts the closing zero, so 13 bytes are copied and the name ends inside its field.
  std::memcpy(&image[frame + kFrameName], kName, sizeof kName);
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  ZwFrame* root = ZpClumpGetFrame(out.clump);
  ASSERT_EQ(1, ZwFrameGetUserDataArrayCount(root));
  const ZpUserDataArray* a = ZwFrameGetUserDataArray(root, 0);
  ASSERT_NE(nullptr, a);
  EXPECT_EQ(zpSTRINGUSERDATA, a->format);
  ASSERT_EQ(1, a->numElements);
  // String user data is an array of char pointers; the first one is the name.
  EXPECT_STREQ(kName, static_cast<char* const*>(a->data)[0]);
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&out);
  EXPECT_LT(LiveBlocks().size(), before);
  // A name that does not end inside its field is refused.
  std::memset(&image[frame + kFrameName], 'b', kFrameNameBytes);
  // The field is now full of letters up to its last byte, without a zero. The load must refuse it
  // and not read on into the next field.
  EXPECT_FALSE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message));
  EXPECT_NE(std::string::npos, message.find("has a name without its end")) << message;
}

// A skeleton alone: named bone frames under the root, a hierarchy over them
// owned by the first, and a clump without atomics.
constexpr char kSkeleton[] =
    "frame \"root\" 0 0 0\nframe \"spine\" 0 1 0 parent \"root\"\nframe \"head\" 0 0.5 0 parent \"spine\"\n"
    "frame \"arm\" 0.3 0.4 0 parent \"spine\"\n";

// Adds the hierarchy plug-in to the user-data one, because bone frames carry both a name and a
// node id.
class MeshImageSkeletons : public MeshImageNames {
 protected:
  void AttachPlugins() override {
    MeshImageNames::AttachPlugins();
    ASSERT_TRUE(ZpHAnimPluginAttach());
  }
  std::vector<std::uint8_t> Skeleton() {
    std::vector<std::uint8_t> image;
    std::string error;
    EXPECT_TRUE(writers::WriteModelMeshImage(Build(kSkeleton), &image, &error)) << error;
    return image;
  }
};

TEST_F(MeshImageSkeletons, BoneFramesComeBackUnderTheirHierarchy) {
  const std::vector<std::uint8_t> image = Skeleton();
  TULM::MeshImageObjects out;
  std::string message;
  ASSERT_TRUE(TULM::LoadMeshImage(image.data(), image.size(), nullptr, nullptr, &out, &message)) << message;
  EXPECT_EQ(0, ZpClumpGetNumAtomics(out.clump));
  ZwFrame* root = ZpClumpGetFrame(out.clump);
  // The described frames hang below the clump's own root frame, so the first bone is its child and
  // not the root itself.
  ZwFrame* bone = root->child;
  ASSERT_NE(nullptr, bone);
  ZpHAnimHierarchy* h = ZpHAnimFrameGetHierarchy(bone);
  ASSERT_NE(nullptr, h);
  EXPECT_EQ(bone, h->parentFrame);
  ASSERT_EQ(4, h->numNodes);
  // Node ids follow the order of the description: root 0, spine 1, head 2, arm 3.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(k, h->pNodeInfo[k].nodeID);
  // Expects a frame that has its name as first user-data array; on a frame without user data it
  // would follow a null pointer.
  const auto name = [](ZwFrame* f) { return std::string(static_cast<char* const*>(ZwFrameGetUserDataArray(f, 0)->data)[0]); };
  EXPECT_EQ("root", name(bone));
  EXPECT_EQ(0, ZpHAnimFrameGetID(bone));
  ZwFrame* spine = bone->child;
  ASSERT_NE(nullptr, spine);
  EXPECT_EQ("spine", name(spine));
  EXPECT_EQ(1, ZpHAnimFrameGetID(spine));
  // Positions are relative to the parent, so this is the spine's own offset of 1 in y.
  EXPECT_FLOAT_EQ(1.0f, ZwFrameGetMatrix(spine)->pos.y);
  int children = 0;
  // A frame's children form a list linked by next. The spine has two, the head and the arm.
  for (ZwFrame* c = spine->child; c != nullptr; c = c->next) ++children;
  EXPECT_EQ(2, children);
  const std::size_t before = LiveBlocks().size();
  TULM::UnloadMeshImage(&out);
  EXPECT_LT(LiveBlocks().size(), before);
}

// The resource handler's fix-up: the atomics sync as world atomics, and the
// frames whose subtree holds no atomic are static (the syncs skip their
// children); the root, which holds the atomic, is not.
TEST_F(MeshImageSkeletons, TheHandlerMakesWorldAtomicsAndStaticBoneFrames) {
  std::vector<std::uint8_t> image;
  std::string error;
  // Both descriptions in one: the quad's atomic stays on the root frame, and the four bones hang
  // below it without atomics.
  ASSERT_TRUE(writers::WriteModelMeshImage(Build(std::string(kQuad) + kSkeleton), &image, &error)) << error;
  TULM::MeshResource handler;
  auto* clump = static_cast<ZpClump*>(LoadAsset(handler, image));
  ASSERT_NE(nullptr, clump);
  ZpAtomic* atomic = FirstAtomicOf(clump);
  ASSERT_NE(nullptr, atomic);
  // The handler puts the world's sync function on the atomic, which the test sees as a changed
  // function pointer.
  EXPECT_EQ(&TULM_WorldAtomicSync, atomic->object.sync);
  ZwFrame* root = ZpClumpGetFrame(clump);
  ASSERT_EQ(root, ZpAtomicGetFrame(atomic));
  EXPECT_EQ(0, root->object.privateFlags & zwFRAMEPRIVATESTATIC);
  int bones = 0;
  // A std::function, because the visitor calls itself by name. It checks the children of the frame
  // it is given, so the root passed in first is not tested for the static flag.
  const std::function<void(ZwFrame*)> visit = [&](ZwFrame* f) {
    for (ZwFrame* c = f->child; c != nullptr; c = c->next) {
      EXPECT_NE(0, c->object.privateFlags & zwFRAMEPRIVATESTATIC) << "bone " << bones;
      ++bones;
      visit(c);
    }
  };
  visit(root);
  // Without this count the test would also pass if the visit had met no bone at all.
  EXPECT_EQ(4, bones);
  UnloadAsset(handler, clump);
}

TEST_F(MeshImageSkeletons, DamagedHierarchiesAreRefused) {
  const std::vector<std::uint8_t> sound = Skeleton();
  const std::uint32_t h = FieldsOf(sound, kRecordHierarchy), clump = FieldsOf(sound, kRecordClump);
  // The frame word of the second node: past the hierarchy's fixed fields and one whole node.
  const std::uint32_t second = h + kHierarchyNodes + kNodeBytes + kNodeFrame;
  // Counts of 0 and 256 are refused as numbers. 5 is an acceptable count, but the record has room
  // for the skeleton's 4 nodes, so it fails on the record's size. The owner must be a frame, so
  // the clump's offset names the wrong kind.
  const struct {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* message;
  } cases[] = {
      {"no nodes", [&](auto& i) { Put32(&i[h + kHierarchyNodeCount], 0); }, "has 0 nodes"},
      {"256 nodes", [&](auto& i) { Put32(&i[h + kHierarchyNodeCount], 256); }, "has 256 nodes"},
      {"more nodes than the record holds", [&](auto& i) { Put32(&i[h + kHierarchyNodeCount], 5); }, "not its layout's"},
      {"a frame twice", [&](auto& i) { Put32(&i[second], Be32(&i[h + kHierarchyNodes + kNodeFrame])); },
       "lists a frame twice"},
      {"an owner that is the clump",
       [&](auto& i) { Put32(&i[h + kHierarchyOwner], clump - kHeaderBytes - kRecordHeaderBytes); },
       "names a record of another kind"},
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
    EXPECT_EQ(before, LiveBlocks().size());
  }
}

TEST_F(MeshImageMorphs, AnAllocationFailingAnywhereLeavesNothing) {
  // The face has no swap table, so no texture lookup is needed.
  ExpectEachAllocationFailureLeavesNothing(Face(), nullptr, nullptr);
}

TEST_F(MeshImageSkeletons, AnAllocationFailingAnywhereLeavesNothing) {
  // Covers the frames, their names and the hierarchy, which the quad images do not have.
  ExpectEachAllocationFailureLeavesNothing(Skeleton(), nullptr, nullptr);
}

// A skinned body on the skeleton's frames, skinned on the chip and on the
// processor: its skin, frames and hierarchy all go when any allocation fails.
TEST_F(MeshImageSkeletons, ASkinnedBodyLeavesNothingWhenAnAllocationFails) {
  // The bone lines give positions in model space, while the skeleton's frames are relative to
  // their parents: the head at 1 + 0.5 = 1.5 in y, the arm at (0.3, 1 + 0.4). The two lists must
  // agree in number and order.
  const std::string body = std::string(kSkeleton) +
                           "flags normals light modulate\nmaterial \"m\" 200 200 200 255\n"
                           "bone 0 0 0\nbone 0 1 0\nbone 0 1.5 0\nbone 0.3 1.4 0\nmesh \"m\" 0 1 2 2 1 3\n";
  // One vertex on each of the four bones, so all of them are used.
  const std::string chip = body + "vertex 0 0 0 bones 0 1\nvertex 1 0 0 bones 1 1\nvertex 0 1 0 bones 2 1\n"
                                  "vertex 1 1 0 bones 3 1\n";
  const std::string blend = body + "vertex 0 0 0 bones 0 0.5 1 0.5\nvertex 1 0 0 bones 1 1\n"
                                   "vertex 0 1 0 bones 2 0.75 3 0.25\nvertex 1 1 0 bones 3 1\n";
  for (const std::string* text : {&chip, &blend}) {
    SCOPED_TRACE(text == &chip ? "chip" : "processor");
    std::vector<std::uint8_t> image;
    std::string error;
    ASSERT_TRUE(writers::WriteModelMeshImage(Build(*text), &image, &error)) << error;
    // The last argument also accepts the native skin reader's refusal as the message, since that
    // reader reports an allocation failure the same way as a damaged chunk.
    ExpectEachAllocationFailureLeavesNothing(image, nullptr, nullptr, true);
  }
}

}  // namespace
}  // namespace drivertest
