/*
 * Registers the modules and plug-ins that worlds need, and keeps a linked list of worlds that
 * leads from a sector back to its world. TULM_ZpWorldPluginAttach hands the open and close
 * callbacks to the engine; _zpWorldOpen creates the driver's pipelines, a free list of list
 * entries and the empty list. _zpWorldListAdd and _zpWorldListRemove maintain the list and
 * ZpWorldSectorGetWorld searches it; all three give null while the world module is closed. The
 * default pipelines sit in one file-level record, which _zpWorldPipelineOpen resets.
 */
#include "engine/core/world.h"

#include <cstddef>

#include "console/os.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/device.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/light.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine/core/world_camera.h"

// Worlds and sectors have separate registries, each starting from the size of its plain struct, so
// a plug-in registered for one class must be registered again for the other.
ZwPluginRegistry worldTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpWorld)));
ZwPluginRegistry worldSectorTKList = ZwPluginRegistryInitializer(static_cast<std::int32_t>(sizeof(ZpWorldSector)));

// A const at namespace scope has internal linkage by default; extern lets other source files link
// to these sizes.
extern const std::int32_t zpWORLDMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpWorldGlobals));
extern const std::int32_t zpWORLDOBJMODULEBYTES = static_cast<std::int32_t>(sizeof(ZpWorldObjGlobals));

namespace {

ZwModuleInfo worldModule;
ZwModuleInfo worldObjModule;
ZwModuleInfo binaryWorldModule;
ZpWorldPipelineDefaults pipelineDefaults;

// The globals lie in the engine instance at an offset known only after _zpWorldOpen, so the count
// is tested first and callers must handle null.
ZpWorldGlobals* WorldGlobals() {
  return worldModule.numInstances > 0 ? static_cast<ZpWorldGlobals*>(_zwModuleGlobals(worldModule)) : nullptr;
}

ZpWorldListEntry* EntryFromLink(ZwLLLink* link) {
  return ZwLLLinkGetData<ZpWorldListEntry>(link, offsetof(ZpWorldListEntry, link));
}

// The sector walk returns its world whether or not it was cut short, so the outcome of a search
// has to travel in `found`.
struct SectorSearch {
  const ZpWorldSector* wanted;
  bool found;
};

ZpWorldSector* MatchSector(ZpWorldSector* sector, void* data) {
  auto* search = static_cast<SectorSearch*>(data);
  if (sector != search->wanted) return sector;
  search->found = true;
  return nullptr;
}

}  // namespace

// Visits the leaves depth first, the below side of each plane before the above side, until the
// callback returns null. With a root plane over leaves A (below) and B (above), B is pushed to
// slot 1, A is visited, B is popped, and slot 0 then yields the null that ends the loop. The world
// comes back in every case.
ZpWorld* ZpWorldForAllWorldSectors(ZpWorld* world, ZpWorldSectorCallBack callback, void* data) {
  // Pending above children; slot 0 is the empty-stack sentinel.
  ZpSector* stack[zpWORLDMAXBSPDEPTH + 1];
  std::int32_t top = 0;
  stack[0] = nullptr;
  ZpSector* node = world->rootNode;
  while (node != nullptr) {
    // A negative type marks a leaf, which is a world sector; other nodes are planes with two
    // children.
    if (node->type < 0) {
      if (callback(static_cast<ZpWorldSector*>(node), data) == nullptr) break;
      node = stack[top];
      if (top > 0) --top;
      continue;
    }
    // Tested before the push, because the last valid index is zpWORLDMAXBSPDEPTH. `top` counts
    // pending above children, not levels: a chain that runs down the above side reuses one slot,
    // while each step down the below side takes another.
    if (top == zpWORLDMAXBSPDEPTH) {
      OSReport("world sector walk: tree deeper than %d plane nodes, walk stopped\n", zpWORLDMAXBSPDEPTH);
      break;
    }
    auto* plane = static_cast<ZpPlaneNode*>(node);
    stack[++top] = plane->aboveChild;
    node = plane->belowChild;
  }
  return world;
}

// Compares the sector's address and never reads the sector itself. Worlds are tried in list order,
// and a sector that belongs to no listed world gives null.
ZpWorld* ZpWorldSectorGetWorld(const ZpWorldSector* sector) {
  ZpWorldGlobals* g = WorldGlobals();
  if (g == nullptr) return nullptr;
  ZwLLLink* const end = ZwLinkListGetTerminator(&g->worldList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&g->worldList); link != end; link = link->next) {
    const ZpWorldListEntry* entry = EntryFromLink(link);
    ZpWorld* world = entry->world;
    if ((world->object.privateFlags & zpWORLDSINGLEMALLOC) != 0) {
      const auto* begin = reinterpret_cast<const char*>(world);
      const auto* at = reinterpret_cast<const char*>(sector);
      // A world held in one block owns each address from its start up to, but not including, start
      // + size: with a start of 0x1000 and a size of 0x400, 0x13FF matches and 0x1400 does not.
      // The size passed to _zpWorldListAdd must therefore cover the sectors.
      if (at >= begin && at < begin + entry->size) return world;
    } else {
      SectorSearch search{sector, false};
      // Sectors allocated separately have no common range, so the whole tree may be walked; the
      // cost grows with the number of sectors.
      ZpWorldForAllWorldSectors(world, &MatchSector, &search);
      if (search.found) return world;
    }
  }
  return nullptr;
}

ZpWorld* ZpWorldAddCamera(ZpWorld* world, ZwCamera* camera) {
  // A camera without a frame skips this step but still gets its world set. The world is returned
  // even when the camera has no extension.
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) ZwFrameUpdateObjects(frame);
  if (ZpWorldCameraExt* ext = _zpWorldCameraExt(camera)) ext->world = world;
  return world;
}

ZpWorld* ZpAtomicGetWorld(const ZpAtomic*) { return nullptr; }

// Null selects the platform's pipeline again. The result is the pipeline now in force, not the one
// it replaced.
ZxPipeline* ZpAtomicSetDefaultPipeline(ZxPipeline* pipeline) {
  pipelineDefaults.currentAtomicPipeline = pipeline != nullptr ? pipeline : pipelineDefaults.platformAtomicPipeline;
  return pipelineDefaults.currentAtomicPipeline;
}

ZxPipeline* ZpWorldSetDefaultSectorPipeline(ZxPipeline* pipeline) {
  pipelineDefaults.currentWorldSectorPipeline =
      pipeline != nullptr ? pipeline : pipelineDefaults.platformWorldSectorPipeline;
  return pipelineDefaults.currentWorldSectorPipeline;
}

ZxPipeline* ZpAtomicGetDefaultPipeline() { return pipelineDefaults.currentAtomicPipeline; }

ZxPipeline* ZpWorldGetDefaultSectorPipeline() { return pipelineDefaults.currentWorldSectorPipeline; }

// Gives out the record itself, so writes through this pointer change what the getters above return
// and what a null argument restores.
ZpWorldPipelineDefaults* _zpWorldPipelineDefaults() { return &pipelineDefaults; }

std::int32_t ZpWorldRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&worldTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpWorldRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&worldTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpWorldGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&worldTKList, pluginID);
}

std::int32_t ZpWorldSectorRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                         ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                         ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&worldSectorTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZpWorldSectorRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                               ZwPluginDataChunkWriteCallBack writeCB,
                                               ZwPluginDataChunkGetSizeCallBack getSizeCB) {
  return _zwPluginRegistryAddPluginStream(&worldSectorTKList, pluginID, readCB, writeCB, getSizeCB);
}

std::int32_t ZpWorldSectorGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&worldSectorTKList, pluginID);
}

// Does not look for an existing entry: a world added twice needs two removals. Null means that the
// module is closed or no entry could be allocated, and the list is then unchanged.
ZpWorld* _zpWorldListAdd(ZpWorld* world, std::uint32_t size) {
  ZpWorldGlobals* g = WorldGlobals();
  if (g == nullptr) return nullptr;
  auto* entry = static_cast<ZpWorldListEntry*>(ZwFreeListAlloc(g->worldListFreeList, zpMEMHINT_WORLDLIST));
  if (entry == nullptr) return nullptr;
  entry->world = world;
  entry->size = size;
  // Appended, so the lookup tries worlds in the order they were entered.
  entry->link.next = &g->worldList.link;
  entry->link.prev = g->worldList.link.prev;
  // The old last link must be reached through the terminator's prev before the next line
  // overwrites it. In an empty list that link is the terminator itself, so the same four writes
  // serve both cases.
  g->worldList.link.prev->next = &entry->link;
  g->worldList.link.prev = &entry->link;
  return world;
}

ZpWorld* _zpWorldListRemove(ZpWorld* world) {
  ZpWorldGlobals* g = WorldGlobals();
  if (g == nullptr) return nullptr;
  ZwLLLink* const end = ZwLinkListGetTerminator(&g->worldList);
  for (ZwLLLink* link = ZwLinkListGetFirstLLLink(&g->worldList); link != end; link = link->next) {
    ZpWorldListEntry* entry = EntryFromLink(link);
    if (entry->world != world) continue;
    // Unlinked before its memory is given back. The loop returns at once, so `link->next` is not
    // read from a freed entry. The world itself is not destroyed.
    ZwLLLinkRemove(link);
    ZwFreeListFree(g->worldListFreeList, entry);
    return world;
  }
  return nullptr;
}

std::int32_t _zpWorldPipeAttach() { return 1; }

std::int32_t _zpWorldPipelineOpen() {
  // Reset before the driver runs, so that whatever the creation calls store in the record is kept.
  pipelineDefaults = ZpWorldPipelineDefaults{};
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();
  if (!driver->createPlatformMaterialPipelines() || !driver->createPlatformAtomicPipelines() ||
      !driver->createPlatformWorldSectorPipelines()) {
    // The first failure skips the remaining creation calls, yet this destroys all three kinds, so
    // the driver's destroy functions must cope with a kind that was not created.
    _zpWorldPipelineClose();
    return 0;
  }
  return 1;
}

// Destroys in the reverse order of creation. The record of defaults is not reset here but at the
// next open.
std::int32_t _zpWorldPipelineClose() {
  const ZwDeviceDriver* driver = ZwGetDeviceDriver();
  driver->destroyPlatformWorldSectorPipelines();
  driver->destroyPlatformAtomicPipelines();
  driver->destroyPlatformMaterialPipelines();
  return 1;
}

void* _zpWorldOpen(void* instance, std::int32_t offset, std::int32_t) {
  if (!_zpWorldPipelineOpen()) return nullptr;
  auto* g = reinterpret_cast<ZpWorldGlobals*>(static_cast<char*>(instance) + offset);
  g->worldListFreeList = ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZpWorldListEntry)), 8,
                                                             4, 1, nullptr, zpMEMHINT_WORLDLIST);
  if (g->worldListFreeList == nullptr) {
    // The pipelines already exist at this point; returning null without closing them would leave
    // them behind.
    _zpWorldPipelineClose();
    return nullptr;
  }
  ZwLinkListInitialize(&g->worldList);
  worldModule.globalsOffset = offset;
  // From here on WorldGlobals() returns the globals, so the free list and the list must be ready
  // before the count rises.
  ++worldModule.numInstances;
  _zpWorldCameraExtRefreshOffset();
  return instance;
}

void* _zpWorldClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZpWorldGlobals*>(static_cast<char*>(instance) + offset);
  if (g->worldListFreeList != nullptr) ZwFreeListDestroy(g->worldListFreeList);
  g->worldListFreeList = nullptr;
  // The entries came from the free list just destroyed, so the list is emptied to keep no links
  // into that memory. Worlds still listed are forgotten, not destroyed.
  ZwLinkListInitialize(&g->worldList);
  _zpWorldPipelineClose();
  if (worldModule.numInstances > 0) --worldModule.numInstances;
  return instance;
}

void* _zpWorldObjOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZpWorldObjGlobals*>(static_cast<char*>(instance) + offset);
  g->atomicTieFreeList = ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZpTie)), 256, 4, 1,
                                                             nullptr, zpMEMHINT_WORLDTIES);
  if (g->atomicTieFreeList == nullptr) return nullptr;
  g->lightTieFreeList = ZwFreeListCreateAndPreallocateSpace(static_cast<std::int32_t>(sizeof(ZpLightTie)), 32, 4, 1,
                                                            nullptr, zpMEMHINT_WORLDTIES);
  // Both free lists or neither: the first is destroyed and cleared when the second fails, and the
  // count rises only after both exist.
  if (g->lightTieFreeList == nullptr) {
    ZwFreeListDestroy(g->atomicTieFreeList);
    g->atomicTieFreeList = nullptr;
    return nullptr;
  }
  g->reserved = 0;
  worldObjModule.globalsOffset = offset;
  ++worldObjModule.numInstances;
  return instance;
}

void* _zpWorldObjClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZpWorldObjGlobals*>(static_cast<char*>(instance) + offset);
  if (g->atomicTieFreeList != nullptr) ZwFreeListDestroy(g->atomicTieFreeList);
  if (g->lightTieFreeList != nullptr) ZwFreeListDestroy(g->lightTieFreeList);
  g->atomicTieFreeList = nullptr;
  g->lightTieFreeList = nullptr;
  if (worldObjModule.numInstances > 0) --worldObjModule.numInstances;
  return instance;
}

// This module is registered with 0 bytes, so there is no data at the offset to set up; only the
// offset and the count are kept.
void* _zpBinaryWorldOpen(void* instance, std::int32_t offset, std::int32_t) {
  binaryWorldModule.globalsOffset = offset;
  ++binaryWorldModule.numInstances;
  return instance;
}

void* _zpBinaryWorldClose(void* instance, std::int32_t, std::int32_t) {
  if (binaryWorldModule.numInstances > 0) --binaryWorldModule.numInstances;
  return instance;
}

const ZwModuleInfo* _zpWorldModule() { return &worldModule; }
const ZwModuleInfo* _zpWorldObjModule() { return &worldObjModule; }
const ZwModuleInfo* _zpBinaryWorldModule() { return &binaryWorldModule; }

// Stops at the first step that fails and returns false without undoing the registrations already
// made. Nothing is opened here; the callbacks are only handed over.
bool TULM_ZpWorldPluginAttach() {
  struct Module {
    std::int32_t bytes;
    std::uint32_t id;
    ZwPluginObjectConstructor open;
    ZwPluginObjectDestructor close;
  };
  const Module modules[] = {
      {zpMATERIALMODULEBYTES, zpID_MATERIALMODULE, &_zpMaterialOpen, &_zpMaterialClose},
      {zpMESHMODULEBYTES, zpID_MESHMODULE, &_zpMeshOpen, &_zpMeshClose},
      {zpGEOMETRYMODULEBYTES, zpID_GEOMETRYMODULE, &_zpGeometryOpen, &_zpGeometryClose},
      {zpCLUMPMODULEBYTES, zpID_CLUMPMODULE, &_zpClumpOpen, &_zpClumpClose},
      {zpLIGHTMODULEBYTES, zpID_LIGHTMODULE, &_zpLightOpen, &_zpLightClose},
      {zpWORLDMODULEBYTES, zpID_WORLDMODULE, &_zpWorldOpen, &_zpWorldClose},
      {0, zpID_BINWORLDMODULE, &_zpBinaryWorldOpen, &_zpBinaryWorldClose},
  };
  // Registration returns a negative value on failure; 0 and above count as success, so the test
  // must not be for zero.
  for (const Module& m : modules) {
    if (ZwEngineRegisterPlugin(m.bytes, m.id, m.open, m.close) < 0) return false;
  }
  if (!_zpGeometryAttachPlugins()) return false;
  if (ZwEngineRegisterPlugin(zpWORLDOBJMODULEBYTES, zpID_WORLDOBJMODULE, &_zpWorldObjOpen, &_zpWorldObjClose) < 0 ||
      _zpWorldCameraExtRegister() < 0) {
    return false;
  }
  // Zero bytes and null callbacks: these register an ID on each class without adding data to its
  // objects.
  if (ZpGeometryRegisterPlugin(0, zpID_WORLDGEOMETRYPLUGIN_A, nullptr, nullptr, nullptr) < 0 ||
      ZpGeometryRegisterPlugin(0, zpID_WORLDGEOMETRYPLUGIN_B, nullptr, nullptr, nullptr) < 0 ||
      ZpAtomicRegisterPlugin(0, zpID_WORLDCLASSPLUGIN, nullptr, nullptr, nullptr) < 0 ||
      ZpWorldRegisterPlugin(0, zpID_WORLDCLASSPLUGIN, nullptr, nullptr, nullptr) < 0 ||
      ZpMaterialRegisterPlugin(0, zpID_WORLDCLASSPLUGIN, nullptr, nullptr, nullptr) < 0) {
    return false;
  }
  if (!_zpWorldPipeAttach() || !_zpClumpRegisterExtensions()) return false;
  // The driver attaches last, once the modules and class plug-ins above are registered, and its
  // result decides the return value.
  return ZwGetDeviceDriver()->worldDeviceAttach() != 0;
}
