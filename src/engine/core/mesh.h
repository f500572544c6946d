#pragma once
// Mesh headers: runs of vertex indices sharing one material, described by a
// header; the build mesh an unlocked geometry's triangles are collected into;
// the step that turns a build mesh into a header; the mesh module.
#include <cstdint>

#include "engine/core/engine.h"

struct ZpMaterial;
struct ZpGeometry;

struct ZpMeshHeader {
  std::uint32_t flags;  // zpMESHHEADERTRISTRIP: triangle strips
  std::uint16_t numMeshes;
  std::uint16_t serialNum;
  std::uint32_t totalIndicesInMesh;
  std::uint32_t firstMeshOffset;  // offset of the first ZpMesh from the header
};

struct ZpMesh {
  std::uint16_t* indices;
  std::uint32_t numIndices;
  ZpMaterial* material;
};

struct ZpBuildMeshTriangle {
  std::uint16_t vertIndex[3];
  ZpMaterial* material;
  std::uint16_t matIndex;
  std::uint16_t textureIndex;  // distinct textures, rasters and pipelines in triangle order
  std::uint16_t rasterIndex;
  std::uint16_t pipelineIndex;
};

struct ZpBuildMesh {
  std::uint32_t capacity;
  std::uint32_t count;
  ZpBuildMeshTriangle* triangles;
};

// Mesh module data in the engine instance.
struct ZpMeshGlobals {
  std::uint16_t nextSerialNum;
  std::uint8_t primTypeFromMeshFlags[32];  // indexed by header flags value
  std::uint8_t meshFlagsFromPrimType[6];   // indexed by primitive kind - 1
};
extern const std::int32_t zpMESHMODULEBYTES;

inline constexpr std::uint32_t zpID_MESHMODULE = 0x502;
inline constexpr std::uint32_t zpMESHHEADERTRISTRIP = 0x1;

enum : std::uint32_t {
  zpMEMHINT_BUILDMESH = 0x10502,
  zpMEMHINT_BUILDMESHTRIANGLES = 0x1030502,
  zpMEMHINT_MESHFREELIST = 0x40502,
  zpMEMHINT_MESHTEXTURES = 0x10006,
  zpMEMHINT_MESHRASTERS = 0x10503,
};

// The header every geometry without meshes shares; never freed.
ZpMeshHeader* _zpMeshSharedEmptyHeader();

ZpBuildMesh* _zpBuildMeshCreate(std::uint32_t numTriangles);
ZpBuildMesh* _zpBuildMeshAddTriangle(ZpBuildMesh* buildMesh, ZpMaterial* material, std::int32_t vertexA,
                                     std::int32_t vertexB, std::int32_t vertexC, std::uint16_t materialIndex,
                                     std::uint16_t textureIndex, std::uint16_t rasterIndex,
                                     std::uint16_t pipelineIndex);
std::int32_t _zpBuildMeshDestroy(ZpBuildMesh* buildMesh);
// An empty build mesh is destroyed and answered with the shared empty header.
// Grouping triangles into meshes is not part of this engine: a build mesh
// with triangles is reported and refused (null).
ZpMeshHeader* _zpMeshOptimise(ZpBuildMesh* buildMesh, std::uint32_t flags);
// Frees the header unless every field is 0 (the shared empty header).
std::int32_t _zpMeshDestroy(ZpMeshHeader* header);

// Collects the geometry's triangles into a build mesh with their texture,
// raster and pipeline indices and optimises it; the header or null.
ZpMeshHeader* _zpMeshBuildGeometryHeader(const ZpGeometry* geometry);

void* _zpMeshOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zpMeshClose(void* instance, std::int32_t offset, std::int32_t size);
// The module data of the open module, or null.
ZpMeshGlobals* _zpMeshGetGlobals();
