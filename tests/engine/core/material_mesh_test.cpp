// Materials (creation, reference counts, clones, texture references, plug-in
// data), material lists, build meshes, the shared empty mesh header and the
// mesh module.
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "world_objects_fixture.h"

namespace enginetest {
namespace {

class MaterialTest : public WorldObjectsTest {
 protected:
  ZwTexture* Texture() {
    ZwRaster* raster = ZwRasterCreate(8, 8, 32, TestRasterFlags(4, 0));
    return raster != nullptr ? ZwTextureCreate(raster) : nullptr;
  }
};

TEST_F(MaterialTest, NewMaterialHasTheDefaults) {
  ZpMaterial* m = ZpMaterialCreate();
  ASSERT_NE(nullptr, m);
  EXPECT_EQ(nullptr, m->texture);
  EXPECT_EQ(255, m->color.red);
  EXPECT_EQ(255, m->color.alpha);
  EXPECT_EQ(nullptr, m->pipeline);
  EXPECT_EQ(1.0f, m->surfaceProps.ambient);
  EXPECT_EQ(1.0f, m->surfaceProps.specular);
  EXPECT_EQ(1.0f, m->surfaceProps.diffuse);
  EXPECT_EQ(1, m->refCount);
  EXPECT_EQ(0x5EEDu, DataOf(m, materialOffset_)->tag);
  EXPECT_GE(materialOffset_, static_cast<std::int32_t>(sizeof(ZpMaterial)));
  EXPECT_EQ(1, _zpMaterialModule()->numInstances);
  EXPECT_EQ(1, ZpMaterialDestroy(m));
  EXPECT_EQ((std::vector<std::string>{"construct", "destruct"}), ObjectPluginCalls());

  Memory().failHint = zpMEMHINT_MATERIAL;
  EXPECT_EQ(nullptr, ZpMaterialCreate());
  Memory().failHint = 0;
}

TEST_F(MaterialTest, ReferencesAreCountedDownToTheLastHolder) {
  ZpMaterial* m = ZpMaterialCreate();
  ZwTexture* t = Texture();
  ASSERT_NE(nullptr, t);
  ZpMaterialSetTexture(m, t);
  EXPECT_EQ(2, t->refCount);
  m->refCount = 3;
  EXPECT_EQ(1, ZpMaterialDestroy(m));
  EXPECT_EQ(2, m->refCount);
  EXPECT_EQ(1, ZpMaterialDestroy(m));
  EXPECT_EQ(1, ZpMaterialDestroy(m));
  EXPECT_EQ(1, t->refCount) << "the last destroy released the texture";
  ZwTextureDestroy(t);
}

TEST_F(MaterialTest, SettingTexturesTakesTheNewReferenceFirst) {
  ZpMaterial* m = ZpMaterialCreate();
  ZwTexture* a = Texture();
  ZwTexture* b = Texture();
  ZpMaterialSetTexture(m, a);
  ZpMaterialSetTexture(m, a);
  EXPECT_EQ(2, a->refCount) << "setting the same texture again keeps the count";
  ZpMaterialSetTexture(m, b);
  EXPECT_EQ(1, a->refCount);
  EXPECT_EQ(2, b->refCount);
  ZpMaterialSetTexture(m, nullptr);
  EXPECT_EQ(1, b->refCount);
  ZpMaterialDestroy(m);
  ZwTextureDestroy(a);
  ZwTextureDestroy(b);
}

TEST_F(MaterialTest, CloneCopiesEverythingButTheCount) {
  ZwTexture* t = Texture();
  ZxPipeline* pipeline = ZxPipelineCreate();
  for (ZwTexture* texture : {static_cast<ZwTexture*>(nullptr), t}) {
    ZpMaterial* m = ZpMaterialCreate();
    ZpMaterialSetTexture(m, texture);
    m->color = ZwRGBA{1, 2, 3, 4};
    m->pipeline = pipeline;
    m->surfaceProps = ZwSurfaceProperties{0.25f, 0.5f, 0.75f};
    m->refCount = 5;
    DataOf(m, materialOffset_)->tag = 0xC10E;
    ObjectPluginCalls().clear();
    ZpMaterial* c = ZpMaterialClone(m);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(texture, c->texture);
    EXPECT_EQ(4, c->color.alpha);
    EXPECT_EQ(2, c->color.green);
    EXPECT_EQ(pipeline, c->pipeline);
    EXPECT_EQ(0.75f, c->surfaceProps.diffuse);
    EXPECT_EQ(1, c->refCount);
    EXPECT_EQ(0xC10Eu, DataOf(c, materialOffset_)->tag);
    EXPECT_EQ((std::vector<std::string>{"construct", "copy"}), ObjectPluginCalls());
    EXPECT_EQ(texture != nullptr ? 3 : 0, texture != nullptr ? texture->refCount : 0);
    ZpMaterialDestroy(c);
    m->refCount = 1;
    ZpMaterialDestroy(m);
  }
  EXPECT_EQ(1, t->refCount);
  ZwTextureDestroy(t);
  _zxPipelineDestroy(pipeline);
}

TEST_F(MaterialTest, ListsReleaseOneReferenceAPiece) {
  ZpMaterialList list;
  _zpMaterialListInitialize(&list);
  EXPECT_EQ(nullptr, list.materials);
  _zpMaterialListDeinitialize(&list);
  EXPECT_EQ(0, list.numMaterials);
  EXPECT_EQ(0, list.space);

  ZpMaterial* shared = ZpMaterialCreate();
  ZpMaterial* own = ZpMaterialCreate();
  shared->refCount = 2;
  list.materials = static_cast<ZpMaterial**>(ZwEngineInstance->memoryFunctions.zwmalloc(4 * sizeof(ZpMaterial*), 0));
  list.materials[0] = shared;
  list.materials[1] = own;
  list.numMaterials = 2;
  list.space = 4;
  EXPECT_EQ(own, _zpMaterialListGetMaterial(&list, 1));
  _zpMaterialListDeinitialize(&list);
  EXPECT_EQ(nullptr, list.materials);
  EXPECT_EQ(0, list.space);
  EXPECT_EQ(1, shared->refCount);
  ZpMaterialDestroy(shared);
}

using MeshTest = WorldObjectsTest;

TEST_F(MeshTest, BuildMeshesGrowOneTriangleAtATime) {
  ZpBuildMesh* mesh = _zpBuildMeshCreate(0);
  ASSERT_NE(nullptr, mesh);
  EXPECT_EQ(0u, mesh->capacity);
  EXPECT_EQ(0u, mesh->count);
  EXPECT_EQ(nullptr, mesh->triangles);
  for (std::uint32_t i = 1; i <= 3; ++i) {
    ASSERT_EQ(mesh, _zpBuildMeshAddTriangle(mesh, nullptr, 0, 1, static_cast<std::int32_t>(i), 0, 1, 2, 3));
    EXPECT_EQ(i, mesh->capacity);
    EXPECT_EQ(i, mesh->count);
  }
  EXPECT_EQ(3, mesh->triangles[2].vertIndex[2]);
  EXPECT_EQ(3, mesh->triangles[2].pipelineIndex);
  // A build mesh with triangles has no optimiser here.
  EXPECT_EQ(nullptr, _zpMeshOptimise(mesh, 0));
  EXPECT_EQ(1, _zpBuildMeshDestroy(mesh));

  ZpBuildMesh* sized = _zpBuildMeshCreate(4);
  ASSERT_NE(nullptr, sized);
  EXPECT_EQ(4u, sized->capacity);
  _zpBuildMeshDestroy(sized);

  Memory().failHint = zpMEMHINT_BUILDMESHTRIANGLES;
  EXPECT_EQ(nullptr, _zpBuildMeshCreate(4));
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  Memory().failHint = 0;
}

TEST_F(MeshTest, EmptyBuildMeshesShareOneEmptyHeader) {
  ZpMeshHeader* first = _zpMeshOptimise(_zpBuildMeshCreate(0), 0);
  ZpMeshHeader* second = _zpMeshOptimise(_zpBuildMeshCreate(0), 1);
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(first, second);
  EXPECT_EQ(_zpMeshSharedEmptyHeader(), first);
  EXPECT_EQ(0u, first->flags);
  EXPECT_EQ(0u, first->numMeshes);
  EXPECT_EQ(0u, first->serialNum);
  EXPECT_EQ(1, _zpMeshDestroy(first));
  EXPECT_EQ(0u, first->totalIndicesInMesh) << "the shared header survives";
  EXPECT_EQ(nullptr, _zpMeshOptimise(nullptr, 0));

  auto* header = static_cast<ZpMeshHeader*>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpMeshHeader), 0));
  *header = ZpMeshHeader{0, 0, 1, 0, 0};
  const std::size_t live = Memory().live.size();
  EXPECT_EQ(1, _zpMeshDestroy(header));
  EXPECT_EQ(live - 1, Memory().live.size()) << "a header with serial number 1 is freed";
}

TEST_F(MeshTest, ModuleWritesItsTables) {
  const ZpMeshGlobals* g = _zpMeshGetGlobals();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1, g->nextSerialNum);
  const std::uint8_t prim[32] = {3, 4, 5, 0, 1, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 6};
  for (int i = 0; i < 32; ++i) EXPECT_EQ(prim[i], g->primTypeFromMeshFlags[i]) << i;
  const std::uint8_t flags[6] = {4, 8, 0, 1, 2, 16};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(flags[i], g->meshFlagsFromPrimType[i]) << i;
}

}  // namespace
}  // namespace enginetest
