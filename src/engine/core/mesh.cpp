/*
 * Collects a geometry's triangles in a temporary build mesh, tagging each with small indices for
 * its material, texture, raster and pipeline, and hands that to _zpMeshOptimise for a mesh header.
 * An empty build mesh yields one shared, all-zero header; one with triangles is reported and
 * refused with null. The build mesh belongs to the caller until a header comes back. Opening the
 * module fills each instance's lookup tables, while the mesh free list is shared by all instances.
 */
#include "engine/core/mesh.h"

#include <cstring>

#include "console/os.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/texture.h"

// A const at namespace scope is local to its file by default; extern lets other files link to it.
extern const std::int32_t zpMESHMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpMeshGlobals));

namespace {

ZwModuleInfo meshModule;
// Made by the first open and destroyed by the last close, as counted in meshModule.
ZwFreeList* meshFreeList = nullptr;
// Must stay all zero: _zpMeshDestroy knows it by its zero fields, not its address, and would pass
// this static object to zwfree if one were set.
ZpMeshHeader sharedEmptyHeader = {0, 0, 0, 0, 0};

constexpr std::int32_t kMeshesPerBlock = 50;

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

// Position of `value` in `array`, appending it when absent.
std::uint16_t IndexOf(void** array, std::int32_t* count, void* value) {
  // Numbers distinct values in order of first appearance: A, B, A gives 0, 1, 0. There is no
  // bounds check, so the array needs room for every distinct value.
  for (std::int32_t i = 0; i < *count; ++i) {
    if (array[i] == value) return static_cast<std::uint16_t>(i);
  }
  array[*count] = value;
  return static_cast<std::uint16_t>((*count)++);
}

}  // namespace

ZpMeshHeader* _zpMeshSharedEmptyHeader() { return &sharedEmptyHeader; }

ZpBuildMesh* _zpBuildMeshCreate(std::uint32_t numTriangles) {
  auto* mesh = static_cast<ZpBuildMesh*>(Mem().zwmalloc(sizeof(ZpBuildMesh), zpMEMHINT_BUILDMESH));
  if (mesh == nullptr) {
    _zwErrorRecord(2, _zwerror(E_ZW_NOMEM, sizeof(ZpBuildMesh)));
    return nullptr;
  }
  mesh->capacity = 0;
  mesh->count = 0;
  mesh->triangles = nullptr;
  // Zero triangles is valid and leaves the array null; _zpBuildMeshAddTriangle then allocates it
  // on first use.
  if (numTriangles != 0) {
    const std::size_t bytes = static_cast<std::size_t>(numTriangles) * sizeof(ZpBuildMeshTriangle);
    mesh->triangles = static_cast<ZpBuildMeshTriangle*>(Mem().zwmalloc(bytes, zpMEMHINT_BUILDMESHTRIANGLES));
    if (mesh->triangles == nullptr) {
      _zwErrorRecord(2, _zwerror(E_ZW_NOMEM, bytes));
      Mem().zwfree(mesh);
      return nullptr;
    }
    mesh->capacity = numTriangles;
  }
  return mesh;
}

ZpBuildMesh* _zpBuildMeshAddTriangle(ZpBuildMesh* mesh, ZpMaterial* material, std::int32_t vertexA,
                                     std::int32_t vertexB, std::int32_t vertexC, std::uint16_t materialIndex,
                                     std::uint16_t textureIndex, std::uint16_t rasterIndex,
                                     std::uint16_t pipelineIndex) {
  // Grows by a single entry, so a right count given at creation saves a reallocation per triangle.
  // The result goes to a separate pointer first: on failure the mesh keeps its old array and still
  // has to be destroyed by the caller.
  if (mesh->count == mesh->capacity) {
    const std::size_t bytes = (static_cast<std::size_t>(mesh->count) + 1) * sizeof(ZpBuildMeshTriangle);
    void* grown = mesh->triangles == nullptr ? Mem().zwmalloc(bytes, zpMEMHINT_BUILDMESHTRIANGLES)
                                             : Mem().zwrealloc(mesh->triangles, bytes, zpMEMHINT_BUILDMESHTRIANGLES);
    if (grown == nullptr) {
      _zwErrorRecord(2, _zwerror(E_ZW_NOMEM, bytes));
      return nullptr;
    }
    mesh->triangles = static_cast<ZpBuildMeshTriangle*>(grown);
    mesh->capacity = mesh->count + 1;
  }
  ZpBuildMeshTriangle& t = mesh->triangles[mesh->count++];
  // Indices are kept in 16 bits, so vertices must lie in 0..65535.
  t.vertIndex[0] = static_cast<std::uint16_t>(vertexA);
  t.vertIndex[1] = static_cast<std::uint16_t>(vertexB);
  t.vertIndex[2] = static_cast<std::uint16_t>(vertexC);
  t.material = material;
  t.matIndex = materialIndex;
  t.textureIndex = textureIndex;
  t.rasterIndex = rasterIndex;
  t.pipelineIndex = pipelineIndex;
  return mesh;
}

std::int32_t _zpBuildMeshDestroy(ZpBuildMesh* mesh) {
  if (mesh->triangles != nullptr) Mem().zwfree(mesh->triangles);
  Mem().zwfree(mesh);
  return 1;
}

// A returned header means the build mesh has been consumed; after null the caller still owns it.
ZpMeshHeader* _zpMeshOptimise(ZpBuildMesh* mesh, std::uint32_t) {
  if (mesh == nullptr) return nullptr;
  if (mesh->count == 0) {
    _zpBuildMeshDestroy(mesh);
    return &sharedEmptyHeader;
  }
  // The optimiser that groups triangles into meshes is not part of this
  // engine; geometry with meshes comes from loaded mesh data.
  OSReport("code removed (bameshop, 4889): no mesh optimiser for %u triangles\n", mesh->count);
  return nullptr;
}

std::int32_t _zpMeshDestroy(ZpMeshHeader* header) {
  if (header->flags != 0 || header->numMeshes != 0 || header->serialNum != 0 || header->totalIndicesInMesh != 0 ||
      header->firstMeshOffset != 0) {
    Mem().zwfree(header);
  }
  return 1;
}

ZpMeshHeader* _zpMeshBuildGeometryHeader(const ZpGeometry* geometry) {
  const std::int32_t numTriangles = geometry->numTriangles;
  ZpBuildMesh* mesh = _zpBuildMeshCreate(static_cast<std::uint32_t>(numTriangles));
  if (mesh == nullptr) return nullptr;
  const ZpMaterialList& list = geometry->matList;
  void** textures = nullptr;
  void** rasters = nullptr;
  void** pipelines = nullptr;
  std::int32_t numTextures = 0, numRasters = 0, numPipelines = 0;
  bool ok = true;
  if (list.numMaterials > 0) {
    // One slot per material is enough, because each material brings at most one new texture,
    // raster and pipeline.
    const std::size_t bytes = static_cast<std::size_t>(list.numMaterials) * sizeof(void*);
    textures = static_cast<void**>(Mem().zwmalloc(bytes, zpMEMHINT_MESHTEXTURES));
    rasters = static_cast<void**>(Mem().zwmalloc(bytes, zpMEMHINT_MESHRASTERS));
    pipelines = static_cast<void**>(Mem().zwmalloc(bytes, zpMEMHINT_MESHRASTERS));
    ok = textures != nullptr && rasters != nullptr && pipelines != nullptr;
  }
  // A failed allocation skips the loop through `ok`. With no materials the arrays are null, but
  // the index check rejects the first triangle before they are touched.
  for (std::int32_t i = 0; ok && i < numTriangles; ++i) {
    const ZpTriangle& t = geometry->triangles[i];
    // A triangle must name one of the list's materials.
    if (t.matIndex >= list.numMaterials) {
      ok = false;
      break;
    }
    ZpMaterial* material = _zpMaterialListGetMaterial(&list, t.matIndex);
    ZwTexture* texture = material->texture;
    // Null counts as a value like the others. If textures A and B share a raster and a third
    // material has no texture, the texture indices are 0, 1, 2 and the raster indices 0, 0, 1.
    const std::uint16_t textureIndex = IndexOf(textures, &numTextures, texture);
    const std::uint16_t rasterIndex =
        IndexOf(rasters, &numRasters, texture != nullptr ? static_cast<void*>(texture->raster) : nullptr);
    const std::uint16_t pipelineIndex = IndexOf(pipelines, &numPipelines, material->pipeline);
    ok = _zpBuildMeshAddTriangle(mesh, material, t.vertIndex[0], t.vertIndex[1], t.vertIndex[2], t.matIndex,
                                 textureIndex, rasterIndex, pipelineIndex) != nullptr;
  }
  // The build mesh stores indices, not these arrays, so they are freed on success and failure
  // alike.
  for (void** array : {textures, rasters, pipelines}) {
    if (array != nullptr) Mem().zwfree(array);
  }
  if (!ok) {
    _zpBuildMeshDestroy(mesh);
    return nullptr;
  }
  ZpMeshHeader* header = _zpMeshOptimise(mesh, (geometry->flags & zpGEOMETRYTRISTRIP) != 0 ? 1 : 0);
  // Destroying it after a non-null header would free it twice, since _zpMeshOptimise has already
  // done so.
  if (header == nullptr) _zpBuildMeshDestroy(mesh);
  return header;
}

// Gives null while no instance is open, so callers must check.
ZpMeshGlobals* _zpMeshGetGlobals() {
  return meshModule.numInstances > 0 ? static_cast<ZpMeshGlobals*>(_zwModuleGlobals(meshModule)) : nullptr;
}

void* _zpMeshOpen(void* instance, std::int32_t offset, std::int32_t) {
  if (meshModule.numInstances == 0) {
    meshFreeList = ZwFreeListCreate(static_cast<std::int32_t>(sizeof(ZpMesh)), kMeshesPerBlock, 4,
                                    zpMEMHINT_MESHFREELIST);
    if (meshFreeList == nullptr) return nullptr;
  }
  meshModule.globalsOffset = offset;
  auto* g = reinterpret_cast<ZpMeshGlobals*>(static_cast<char*>(instance) + offset);
  std::memset(g, 0, sizeof(*g));
  // Numbering starts at 1; the shared empty header carries 0.
  g->nextSerialNum = 1;
  // Indexed by the flag value itself, hence the gaps, which stay 0 from the memset. The table
  // copied below is the reverse, with entry i holding the flag for type i + 1: flag 4 gives type
  // 1, and entry 0 holds 4.
  g->primTypeFromMeshFlags[0] = 3;
  g->primTypeFromMeshFlags[1] = 4;
  g->primTypeFromMeshFlags[2] = 5;
  g->primTypeFromMeshFlags[4] = 1;
  g->primTypeFromMeshFlags[8] = 2;
  g->primTypeFromMeshFlags[16] = 6;
  static constexpr std::uint8_t kFlags[6] = {4, 8, 0, 1, 2, 16};
  std::memcpy(g->meshFlagsFromPrimType, kFlags, sizeof(kFlags));
  ++meshModule.numInstances;
  return instance;
}

void* _zpMeshClose(void* instance, std::int32_t, std::int32_t) {
  // Tested before the count drops, so 1 means this is the last open instance.
  if (meshModule.numInstances == 1 && meshFreeList != nullptr) {
    ZwFreeListDestroy(meshFreeList);
    meshFreeList = nullptr;
  }
  if (meshModule.numInstances > 0) --meshModule.numInstances;
  return instance;
}
