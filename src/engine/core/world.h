#pragma once
// Worlds: binary space partitions whose leaves are world sectors of static
// geometry. The world, world-object and binary-world modules, the walk over a
// world's sectors, the lookup of a sector's world, the default atomic and
// world-sector pipelines, and the attach of the whole world plug-in family.
#include <cstdint>

#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/link_list.h"
#include "engine/core/mesh.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct ZwCamera;
struct ZwFreeList;
struct ZwResEntry;
struct ZxPipeline;
struct ZpAtomic;
struct ZpLight;

// A compressed sector normal: signed bytes, value = byte / 128.
struct ZpVertexNormal {
  std::int8_t x, y, z, pad;
};

// Head of every node of a sector tree: 0, 4 or 8 in a plane node (the split
// axis as the byte offset of x, y or z), negative in a world sector.
struct ZpSector {
  std::int32_t type;
};

struct ZpPlaneNode : ZpSector {
  float splitValue;
  ZpSector* belowChild;
  ZpSector* aboveChild;
  float belowExtent;  // upper extent of the below subtree on the axis
  float aboveExtent;  // lower extent of the above subtree on the axis
};

// Plug-in data follows the record.
struct ZpWorldSector : ZpSector {
  ZpTriangle* triangles;
  ZwV3d* vertices;
  ZpVertexNormal* normals;
  ZwTexCoords* texCoords[zpMAXTEXCOORDSETS];
  ZwRGBA* preLitLum;
  ZwResEntry* repEntry;
  ZwLinkList collAtomicsInWorldSector;
  ZwLinkList lightsInWorldSector;
  ZwBBox boundingBox;
  ZwBBox tightBoundingBox;
  ZpMeshHeader* mesh;
  ZxPipeline* pipeline;
  std::uint16_t matListWindowBase;
  std::uint16_t numVertices;
  std::uint16_t numTriangles;
  std::uint16_t pad;
};

enum ZpWorldRenderOrder : std::int32_t {
  zpWORLDRENDERNARENDERORDER = 0,
  zpWORLDRENDERFRONT2BACK = 1,
  zpWORLDRENDERBACK2FRONT = 2,
};

// Plug-in data follows the record.
struct ZpWorld {
  ZwObject object;  // private flag zpWORLDSINGLEMALLOC: world and sectors in one block
  std::uint32_t flags;  // format flags of the sectors' data (the geometry flags' bits)
  std::int32_t drawOrder;  // ZpWorldRenderOrder
  ZpSector* rootNode;
  ZwLinkList directionalLights;  // directional and ambient lights, linked through their inWorld
};

inline constexpr std::uint8_t zpWORLDSINGLEMALLOC = 0x01;

// Deepest chain of plane nodes the sector walks follow.
inline constexpr std::int32_t zpWORLDMAXBSPDEPTH = 64;

// Growth step of a camera's frustum sector array.
inline constexpr std::int32_t zpWORLDCAMERASECTORSTEP = 50;

enum : std::uint32_t {
  zpID_WORLDMODULE = 0x507,
  zpID_WORLDOBJMODULE = 0x509,
  zpID_BINWORLDMODULE = 0x50B,
  zpID_WORLDCAMERAEXT = 0x509,
  zpID_WORLDGEOMETRYPLUGIN_A = 0x50E,
  zpID_WORLDGEOMETRYPLUGIN_B = 0x510,
  zpID_WORLDCLASSPLUGIN = 0x1F,
  zpMEMHINT_WORLDLIST = 0x4000B,
  zpMEMHINT_WORLDTIES = 0x40507,
  zpMEMHINT_CAMERASECTORS = 0x1030507,
};

// An entry of the world list.
struct ZpWorldListEntry {
  ZpWorld* world;
  std::uint32_t size;  // bytes of the world's single allocation
  ZwLLLink link;
};

// World module data in the engine instance.
struct ZpWorldGlobals {
  ZwFreeList* worldListFreeList;
  ZwLinkList worldList;
};

// Ties of atomics and lights to the world sectors they touch.
struct ZpTie {
  ZwLLLink lAtomicInWorldSector;
  ZpAtomic* apAtom;
  ZwLLLink lWorldSectorInAtomic;
  ZpWorldSector* worldSector;
};

struct ZpLightTie {
  ZwLLLink lLightInWorldSector;
  ZpLight* light;
  ZwLLLink WorldSectorInLight;
  ZpWorldSector* sect;
};

// World-object module data in the engine instance.
struct ZpWorldObjGlobals {
  ZwFreeList* atomicTieFreeList;
  ZwFreeList* lightTieFreeList;
  std::uint32_t reserved;
};

// The default pipelines: the current ones, words for the driver, the
// platform's own.
struct ZpWorldPipelineDefaults {
  ZxPipeline* currentAtomicPipeline;
  ZxPipeline* currentWorldSectorPipeline;
  void* driverWords[4];
  ZxPipeline* platformAtomicPipeline;
  ZxPipeline* platformWorldSectorPipeline;
  void* driverWord;
};

extern const std::int32_t zpWORLDMODULEBYTES;
extern const std::int32_t zpWORLDOBJMODULEBYTES;

extern ZwPluginRegistry worldTKList;
extern ZwPluginRegistry worldSectorTKList;

using ZpWorldSectorCallBack = ZpWorldSector* (*)(ZpWorldSector* sector, void* data);

// Depth first, the below child before the above one. A tree deeper than
// zpWORLDMAXBSPDEPTH plane nodes is walked no further than that and reported.
ZpWorld* ZpWorldForAllWorldSectors(ZpWorld* world, ZpWorldSectorCallBack callback, void* data);
ZpWorld* ZpWorldSectorGetWorld(const ZpWorldSector* sector);
ZpWorld* ZpWorldAddCamera(ZpWorld* world, ZwCamera* camera);
// No atomic world extension is registered: always null.
ZpWorld* ZpAtomicGetWorld(const ZpAtomic* atomic);

// Null selects the platform's pipeline (which may itself be null).
ZxPipeline* ZpAtomicSetDefaultPipeline(ZxPipeline* pipeline);
ZxPipeline* ZpWorldSetDefaultSectorPipeline(ZxPipeline* pipeline);
ZxPipeline* ZpAtomicGetDefaultPipeline();
ZxPipeline* ZpWorldGetDefaultSectorPipeline();
// The record the driver stores its platform pipelines in.
ZpWorldPipelineDefaults* _zpWorldPipelineDefaults();

std::int32_t ZpWorldRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t ZpWorldRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                         ZwPluginDataChunkWriteCallBack writeCB,
                                         ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpWorldGetPluginOffset(std::uint32_t pluginID);
std::int32_t ZpWorldSectorRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                         ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                         ZwPluginObjectCopy copyCB);
std::int32_t ZpWorldSectorRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                               ZwPluginDataChunkWriteCallBack writeCB,
                                               ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpWorldSectorGetPluginOffset(std::uint32_t pluginID);

// The world list, for whoever builds worlds: entry of a world whose single
// allocation is `size` bytes (0 when it is not one block), and its removal.
ZpWorld* _zpWorldListAdd(ZpWorld* world, std::uint32_t size);
ZpWorld* _zpWorldListRemove(ZpWorld* world);

std::int32_t _zpWorldPipeAttach();
std::int32_t _zpWorldPipelineOpen();
std::int32_t _zpWorldPipelineClose();

void* _zpWorldOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpWorldClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zpWorldObjOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpWorldObjClose(void* instance, std::int32_t offset, std::int32_t size);
void* _zpBinaryWorldOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpBinaryWorldClose(void* instance, std::int32_t offset, std::int32_t size);
const ZwModuleInfo* _zpWorldModule();
const ZwModuleInfo* _zpWorldObjModule();
const ZwModuleInfo* _zpBinaryWorldModule();

// The framework's attach of the world plug-in family: the material, mesh,
// geometry, clump, light, world and binary-world modules, the geometry
// plug-ins, the world-object module and the camera extension, the class
// plug-ins, the world pipelines, the clump extensions and the driver's world
// device; false at the first group that fails.
bool TULM_ZpWorldPluginAttach();
