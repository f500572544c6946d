#pragma once
// Geometry: shared, reference-counted mesh data (triangles with material
// indices, texture coordinate sets, pre-lit colour sets and morph targets
// with vertices, normals and bounding spheres). Native geometry keeps its
// vertex data in the driver.
#include <cstdint>

#include "engine/core/image.h"
#include "engine/core/link_list.h"
#include "engine/core/material.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/vector.h"

struct ZpMeshHeader;
struct ZwResEntry;
struct ZpGeometry;

struct ZwTexCoords {
  float u;
  float v;
};

struct ZpTriangle {
  std::uint16_t vertIndex[3];
  std::uint16_t matIndex;  // into the material list; 0xFFFF after creation
};

struct ZpMorphTarget {
  ZpGeometry* parentGeom;
  ZwSphere boundingSphere;
  ZwV3d* verts;
  ZwV3d* normals;
};

inline constexpr std::int32_t zpMAXTEXCOORDSETS = 8;

// Plug-in data follows the record.
struct ZpGeometry {
  ZwObject object;  // type 8
  std::uint32_t flags;
  std::uint16_t lockedSinceLastInst;
  std::int16_t refCount;
  std::int32_t numTriangles;
  std::int32_t numVertices;  // per morph target, below 65536
  std::int32_t numMorphTargets;
  std::int32_t numTexCoordSets;
  std::int16_t numPreLitLumSets;
  std::int16_t maxNumPreLightSets;
  ZpMaterialList matList;
  ZpTriangle* triangles;
  ZwRGBA** preLitLumX;  // list of pre-light sets, one colour per vertex each
  ZwTexCoords* texCoords[zpMAXTEXCOORDSETS];
  ZpMeshHeader* mesh;
  ZwResEntry* repEntry;  // the driver's instanced data
  ZpMorphTarget* morphTarget;
};

// Format flags.
enum : std::uint32_t {
  zpGEOMETRYTRISTRIP = 0x1,
  zpGEOMETRYTEXTURED = 0x4,
  zpGEOMETRYPRELIT = 0x8,
  zpGEOMETRYNORMALS = 0x10,
  zpGEOMETRYTEXTURED2 = 0x80,
  zpGEOMETRYNATIVE = 0x1000000,
  zpGEOMETRYNATIVEINSTANCE = 0x8000000,
  zpGEOMETRYNATIVEFLAGSMASK = 0x0F000000,
};

// Lock modes.
enum : std::uint32_t {
  zpGEOMETRYLOCKPOLYGONS = 0x1,
  zpGEOMETRYLOCKALL = 0xFFF,
};

inline constexpr std::uint8_t zpGEOMETRYOBJECTTYPE = 8;
inline constexpr std::uint32_t zpID_GEOMETRYMODULE = 0x503;
inline constexpr std::uint32_t zpMEMHINT_GEOMETRY = 0x3000F;
inline constexpr std::uint32_t zpID_GEOMETRYPLUGIN = 0xC330;
// Engine error code of a vertex count out of range (plug-in value 2).
inline constexpr std::uint32_t E_ZP_TOOMANYVERTICES = 6;

struct ZpGeometryGlobals {
  std::int32_t reserved;
};
extern const std::int32_t zpGEOMETRYMODULEBYTES;

extern ZwPluginRegistry geometryTKList;

using ZpMaterialCallBack = ZpMaterial* (*)(ZpMaterial* material, void* data);

ZpGeometry* ZpGeometryCreate(std::int32_t numVertices, std::int32_t numTriangles, std::uint32_t format);
ZpGeometry* ZpGeometryCreateSpace(float radius);
std::int32_t ZpGeometryAddMorphTargets(ZpGeometry* geometry, std::int32_t count);
inline std::int32_t ZpGeometryAddMorphTarget(ZpGeometry* geometry) { return ZpGeometryAddMorphTargets(geometry, 1); }
std::int32_t ZpGeometryAddPreLightSet(ZpGeometry* geometry);
ZpGeometry* ZpGeometryLock(ZpGeometry* geometry, std::int32_t lockMode);
ZpGeometry* ZpGeometryUnlock(ZpGeometry* geometry);
ZpGeometry* ZpGeometryForAllMaterials(ZpGeometry* geometry, ZpMaterialCallBack callback, void* data);
inline ZpGeometry* ZpGeometryAddRef(ZpGeometry* geometry) {
  ++geometry->refCount;
  return geometry;
}
std::int32_t ZpGeometryDestroy(ZpGeometry* geometry);

std::int32_t ZpGeometryRegisterPlugin(std::int32_t size, std::uint32_t pluginID,
                                      ZwPluginObjectConstructor constructCB, ZwPluginObjectDestructor destructCB,
                                      ZwPluginObjectCopy copyCB);
std::int32_t ZpGeometryRegisterPluginStream(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                            ZwPluginDataChunkWriteCallBack writeCB,
                                            ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t ZpGeometryGetPluginOffset(std::uint32_t pluginID);
// The geometry plug-in 0xC330 (no data, no callbacks); true when registered.
std::int32_t _zpGeometryAttachPlugins();

void* _zpGeometryOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpGeometryClose(void* instance, std::int32_t offset, std::int32_t size);
const ZwModuleInfo* _zpGeometryModule();
