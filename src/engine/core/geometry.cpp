/*
 * Creates, grows, locks and destroys reference-counted geometries. Texture coordinates, triangles
 * and the first pre-light slot share one allocation with the geometry and its plug-in data, while
 * morph targets and colour arrays have their own, as they can grow later. Native geometries keep
 * their counts and flags but get none of these arrays. Locking the polygons drops the mesh and
 * unlocking builds a new one, so changes to triangles belong between the two calls. Sizes come
 * from geometryTKList, which plug-ins extend by registering.
 */
#include "engine/core/geometry.h"

#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"

// Starts at the bare struct size. ZpGeometryCreate allocates sizeOfStruct bytes, so a plug-in that
// adds data has to be registered before the first geometry is created.
ZwPluginRegistry geometryTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpGeometry)));

// The extern is needed because a namespace-scope const would otherwise have internal linkage and
// be invisible to other translation units.
extern const std::int32_t zpGEOMETRYMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpGeometryGlobals));

namespace {

ZwModuleInfo geometryModule;

// Exclusive limit: 65535 vertices are accepted and 65536 are refused.
constexpr std::int32_t kMaxVertices = 65536;

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

inline bool IsNative(std::uint32_t flags) { return (flags & (zpGEOMETRYNATIVE | zpGEOMETRYNATIVEINSTANCE)) != 0; }

void FreePreLightSets(ZpGeometry* g) {
  if (g->preLitLumX != nullptr) {
    // The count can exceed the capacity, because native geometries and those without vertices
    // count sets without storing them; the smaller value keeps the loop inside the list.
    const std::int32_t n = g->numPreLitLumSets < g->maxNumPreLightSets ? g->numPreLitLumSets : g->maxNumPreLightSets;
    for (std::int32_t i = 0; i < n; ++i) {
      if (g->preLitLumX[i] != nullptr) Mem().zwfree(g->preLitLumX[i]);
    }
    // The capacity-1 list is the slot inside the geometry.
    if (g->maxNumPreLightSets >= 2) Mem().zwfree(g->preLitLumX);
  }
  g->numPreLitLumSets = 0;
}

// Bytes of vertex data for one morph target: positions, then as many normals if the geometry has
// them. Native geometries store none.
std::size_t DataPerMorphTarget(const ZpGeometry* g) {
  if (IsNative(g->flags)) return 0;
  const std::size_t verts = static_cast<std::size_t>(g->numVertices) * sizeof(ZwV3d);
  return (g->flags & zpGEOMETRYNORMALS) != 0 ? 2 * verts : verts;
}

}  // namespace

// Returns a geometry with one reference and one morph target, or null. Apart from the material
// indices, the contents of the arrays are left unset for the caller to fill. Only too many
// vertices records an error here; negative counts just return null.
ZpGeometry* ZpGeometryCreate(std::int32_t numVertices, std::int32_t numTriangles, std::uint32_t format) {
  if (numVertices >= kMaxVertices) {
    _zwErrorRecord(2, E_ZP_TOOMANYVERTICES);
    return nullptr;
  }
  if (numVertices < 0 || numTriangles < 0) return nullptr;

  // Bits 16 to 23 hold an explicit set count, and the texture flags count only when it is zero.
  // The flags are then rebuilt from the result, so a format with 0x00020000 yields two sets and
  // zpGEOMETRYTEXTURED2 alone.
  std::int32_t sets = static_cast<std::int32_t>((format >> 16) & 0xFF);
  if (sets == 0) sets = (format & zpGEOMETRYTEXTURED2) != 0 ? 2 : (format & zpGEOMETRYTEXTURED) != 0 ? 1 : 0;
  // The geometry has room for eight sets only.
  if (sets > zpMAXTEXCOORDSETS) return nullptr;
  std::uint32_t flags = format & 0xFF & ~(zpGEOMETRYTEXTURED | zpGEOMETRYTEXTURED2);
  if (sets == 1) flags |= zpGEOMETRYTEXTURED;
  if (sets >= 2) flags |= zpGEOMETRYTEXTURED2;
  flags |= format & zpGEOMETRYNATIVEFLAGSMASK;
  const bool native = IsNative(flags);
  const bool preLit = (flags & zpGEOMETRYPRELIT) != 0;

  std::size_t size = static_cast<std::size_t>(geometryTKList.sizeOfStruct);
  // The arrays start right after the struct and its plug-in data, in the order pre-light slot,
  // texture coordinates, triangles. The offsets advanced through `at` below must follow the same
  // order and conditions as this size.
  const std::size_t preLitSlot = size;
  if (!native) {
    if (preLit) size += sizeof(ZwRGBA*);
    size += static_cast<std::size_t>(sets) * static_cast<std::size_t>(numVertices) * sizeof(ZwTexCoords);
    size += static_cast<std::size_t>(numTriangles) * sizeof(ZpTriangle);
  }
  auto* g = static_cast<ZpGeometry*>(Mem().zwmalloc(size, zpMEMHINT_GEOMETRY));
  if (g == nullptr) return nullptr;
  // Every pointer and count is set before the first step that can fail, so the error paths can
  // release a half-built geometry.
  _zpMaterialListInitialize(&g->matList);
  g->morphTarget = nullptr;
  g->numMorphTargets = 0;
  g->object = ZwObject{zpGEOMETRYOBJECTTYPE, 0, 0, 0, nullptr};
  g->repEntry = nullptr;
  g->lockedSinceLastInst = 0;
  g->refCount = 1;
  g->mesh = nullptr;
  g->numTexCoordSets = sets;
  for (ZwTexCoords*& t : g->texCoords) t = nullptr;
  g->preLitLumX = nullptr;
  g->numPreLitLumSets = 0;
  g->maxNumPreLightSets = 1;
  g->triangles = nullptr;
  g->numTriangles = numTriangles;
  g->flags = flags;
  g->numVertices = numVertices;

  if (!native) {
    auto* bytes = reinterpret_cast<std::uint8_t*>(g);
    std::size_t at = preLitSlot;
    if (preLit) {
      if (numVertices != 0) {
        g->preLitLumX = reinterpret_cast<ZwRGBA**>(bytes + preLitSlot);
        g->preLitLumX[0] = nullptr;
        if (ZpGeometryAddPreLightSet(g) < 0) {
          FreePreLightSets(g);
          _zpMaterialListDeinitialize(&g->matList);
          Mem().zwfree(g);
          return nullptr;
        }
      }
      // Advances even without vertices, because the slot was included in the size either way.
      at += sizeof(ZwRGBA*);
    }
    if (numVertices != 0) {
      for (std::int32_t s = 0; s < sets; ++s) {
        g->texCoords[s] = reinterpret_cast<ZwTexCoords*>(bytes + at);
        at += static_cast<std::size_t>(numVertices) * sizeof(ZwTexCoords);
      }
    }
    if (numTriangles != 0) {
      g->triangles = reinterpret_cast<ZpTriangle*>(bytes + at);
      // 0xFFFF marks a triangle that has no material yet.
      for (std::int32_t i = 0; i < numTriangles; ++i) g->triangles[i].matIndex = 0xFFFF;
    }
  }
  if (ZpGeometryAddMorphTarget(g) < 0) {
    _zpMaterialListDeinitialize(&g->matList);
    FreePreLightSets(g);
    Mem().zwfree(g);
    return nullptr;
  }
  // Plug-in constructors run last, on a complete geometry. The failure paths above therefore need
  // no matching de-initialisation.
  _zwPluginRegistryInitObject(&geometryTKList, g);
  return g;
}

// Makes a geometry without vertices or triangles that has only a bounding sphere, centred on the
// origin. The unlock gives it a mesh header as well; if that fails the geometry is destroyed.
ZpGeometry* ZpGeometryCreateSpace(float radius) {
  ZpGeometry* g = ZpGeometryCreate(0, 0, 0);
  if (g == nullptr) return nullptr;
  g->morphTarget[0].boundingSphere = ZwSphere{{0.0f, 0.0f, 0.0f}, radius};
  if (ZpGeometryUnlock(g) == nullptr) {
    ZpGeometryDestroy(g);
    return nullptr;
  }
  return g;
}

// Returns the index of the first new target, or -1. The block holds all the records first and then
// the vertex data of each target in turn. It may move, so pointers to targets, vertices or normals
// obtained earlier must be fetched again.
std::int32_t ZpGeometryAddMorphTargets(ZpGeometry* g, std::int32_t count) {
  const std::int32_t old = g->numMorphTargets;
  if (count < 0 || count > 0x7FFFFFFF - old) return -1;
  const std::size_t data = DataPerMorphTarget(g);
  const std::size_t perTarget = sizeof(ZpMorphTarget) + data;
  const std::size_t total = static_cast<std::size_t>(old) + static_cast<std::size_t>(count);
  const std::size_t size = perTarget * total;
  void* block = g->morphTarget == nullptr ? Mem().zwmalloc(size, zpMEMHINT_GEOMETRY)
                                          : Mem().zwrealloc(g->morphTarget, size, zpMEMHINT_GEOMETRY);
  if (block == nullptr) {
    _zwErrorRecord(2, _zwerror(E_ZW_NOMEM, size));
    return -1;
  }
  auto* bytes = static_cast<std::uint8_t*>(block);
  // Going from one target to three moves the old data from just after record 0 to just after
  // record 2. The two ranges can overlap, hence memmove.
  if (old > 0 && count > 0) {
    // The old vertex and normal data moves up to make room for the new records.
    std::memmove(bytes + total * sizeof(ZpMorphTarget), bytes + static_cast<std::size_t>(old) * sizeof(ZpMorphTarget),
                 static_cast<std::size_t>(old) * data);
  }
  // The geometry is changed only from here on, when nothing can fail any more; after an error it
  // still has its old targets and count.
  g->morphTarget = static_cast<ZpMorphTarget*>(block);
  g->numMorphTargets = static_cast<std::int32_t>(total);
  std::uint8_t* area = bytes + total * sizeof(ZpMorphTarget);
  const bool arrays = !IsNative(g->flags) && g->numVertices > 0;
  const std::size_t verts = static_cast<std::size_t>(g->numVertices) * sizeof(ZwV3d);
  // Old targets are included, since both the block and the data offsets may have changed.
  for (std::size_t i = 0; i < total; ++i) {
    ZpMorphTarget& t = g->morphTarget[i];
    t.verts = arrays ? reinterpret_cast<ZwV3d*>(area + i * data) : nullptr;
    t.normals = arrays && (g->flags & zpGEOMETRYNORMALS) != 0 ? reinterpret_cast<ZwV3d*>(area + i * data + verts)
                                                              : nullptr;
  }
  for (std::size_t i = static_cast<std::size_t>(old); i < total; ++i) {
    g->morphTarget[i].parentGeom = g;
    g->morphTarget[i].boundingSphere = ZwSphere{{0.0f, 0.0f, 0.0f}, 0.0f};
  }
  return old;
}

// Returns the index of the new set, or -1. Native geometries and those without vertices only raise
// the count.
std::int32_t ZpGeometryAddPreLightSet(ZpGeometry* g) {
  if (IsNative(g->flags)) return g->numPreLitLumSets++;
  if (g->numPreLitLumSets >= g->maxNumPreLightSets) {
    // Capacity doubles from the single built-in slot: 1, 2, 4 and so on up to 16384. The next
    // step, 32768, is over the limit and fails.
    const std::int32_t capacity = g->maxNumPreLightSets < 1 ? 2 : 2 * g->maxNumPreLightSets;
    if (capacity > 0x7FFF) return -1;  // the count is 16 bits wide
    auto* list = static_cast<ZwRGBA**>(
        Mem().zwmalloc(static_cast<std::size_t>(capacity) * sizeof(ZwRGBA*), zpMEMHINT_GEOMETRY));
    if (list == nullptr) return -1;
    std::int32_t i = 0;
    if (g->preLitLumX != nullptr) {
      for (; i < g->numPreLitLumSets && i < g->maxNumPreLightSets; ++i) list[i] = g->preLitLumX[i];
    }
    for (; i < capacity; ++i) list[i] = nullptr;
    // A capacity of 1 means the list is the slot inside the geometry's own allocation, which must
    // not be freed separately.
    if (g->preLitLumX != nullptr && g->maxNumPreLightSets >= 2) Mem().zwfree(g->preLitLumX);
    g->preLitLumX = list;
    g->maxNumPreLightSets = static_cast<std::int16_t>(capacity);
  }
  if (g->numVertices < 1) return g->numPreLitLumSets++;
  // A geometry that has vertices but was created without zpGEOMETRYPRELIT has no built-in slot, so
  // adding its first set fails here.
  if (g->preLitLumX == nullptr) return -1;
  auto* colours = static_cast<ZwRGBA*>(
      Mem().zwmalloc(static_cast<std::size_t>(g->numVertices) * sizeof(ZwRGBA), zpMEMHINT_GEOMETRY));
  if (colours == nullptr) return -1;
  // The count rises only once the array is stored. If the colour allocation fails, a list grown
  // above stays in place with null in the unused slots.
  g->preLitLumX[g->numPreLitLumSets] = colours;
  return g->numPreLitLumSets++;
}

// Lock modes accumulate in lockedSinceLastInst; unlocking does not clear them.
ZpGeometry* ZpGeometryLock(ZpGeometry* g, std::int32_t lockMode) {
  g->lockedSinceLastInst = static_cast<std::uint16_t>(g->lockedSinceLastInst | lockMode);
  if ((lockMode & zpGEOMETRYLOCKPOLYGONS) != 0 && g->mesh != nullptr) {
    _zpMeshDestroy(g->mesh);
    g->mesh = nullptr;
  }
  return g;
}

// Builds a mesh only if there is none, so it costs nothing after a lock that left the polygons
// alone. On failure it returns null with the mesh still absent, and can be called again.
ZpGeometry* ZpGeometryUnlock(ZpGeometry* g) {
  if (g->mesh != nullptr) return g;
  ZpMeshHeader* header = _zpMeshBuildGeometryHeader(g);
  if (header == nullptr) return nullptr;
  g->mesh = header;
  return g;
}

// A null result from the callback ends the walk early; the geometry is returned in either case.
ZpGeometry* ZpGeometryForAllMaterials(ZpGeometry* g, ZpMaterialCallBack callback, void* data) {
  for (std::int32_t i = 0; i < g->matList.numMaterials; ++i) {
    if (callback(_zpMaterialListGetMaterial(&g->matList, i), data) == nullptr) break;
  }
  return g;
}

// Drops one reference, and tears the geometry down only when it was the last.
std::int32_t ZpGeometryDestroy(ZpGeometry* g) {
  if (g->refCount > 1) {
    --g->refCount;
    return 1;
  }
  if (g->repEntry != nullptr) ZwResourcesFreeResEntry(g->repEntry);
  --g->refCount;
  // Held again while tearing down, so plug-ins see a live geometry.
  ++g->refCount;
  // Nothing below releases g->mesh, so that is left to this lock. Plug-in destructors run next,
  // while morph targets, materials and colours still exist.
  ZpGeometryLock(g, zpGEOMETRYLOCKALL);
  _zwPluginRegistryDeInitObject(&geometryTKList, g);
  if (g->morphTarget != nullptr) Mem().zwfree(g->morphTarget);
  g->morphTarget = nullptr;
  _zpMaterialListDeinitialize(&g->matList);
  FreePreLightSets(g);
  --g->refCount;
  // Frees the texture coordinates, triangles and built-in pre-light slot too, as they lie in the
  // same allocation.
  Mem().zwfree(g);
  return 1;
}

std::int32_t ZpGeometryRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                      ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                      ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&geometryTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpGeometryRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                            ZwPluginDataChunkWriteCallBack writeCB,
                                            ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&geometryTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpGeometryGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&geometryTKList, pluginID);
}

std::int32_t _zpGeometryAttachPlugins() {
  // Reserves the plug-in ID with no data and no callbacks. Registration reports an offset,
  // negative on failure, which is turned into 1 or 0 here.
  return ZpGeometryRegisterPlugin(0, zpID_GEOMETRYPLUGIN, nullptr, nullptr, nullptr) >= 0 ? 1 : 0;
}

void* _zpGeometryOpen(void* instance, std::int32_t offset, std::int32_t) {
  geometryModule.globalsOffset = offset;
  ++geometryModule.numInstances;
  return instance;
}

void* _zpGeometryClose(void* instance, std::int32_t, std::int32_t) {
  // The check keeps the count from going negative if close is called more often than open.
  if (geometryModule.numInstances > 0) --geometryModule.numInstances;
  return instance;
}

const ZwModuleInfo* _zpGeometryModule() { return &geometryModule; }
