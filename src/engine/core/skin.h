#pragma once
// Smooth skinning of geometry: per vertex up to four bone indices and
// weights, the bones' inverse bind matrices, the bones the vertices use, and
// split data for drawing a skin in pieces under a bone limit. The plug-in
// extends geometries (the skin) and atomics (the hierarchy that drives it),
// streams the skin with the geometry, reads the older atomic form, and gives
// skinned atomics the platform's skin pipeline.
#include <cstdint>

#include "engine/core/vector.h"

struct ZwStream;
class ZwChunkPayloadReader;
struct ZpAtomic;
struct ZpGeometry;
struct ZpHAnimHierarchy;
struct ZxPipeline;

enum : std::uint32_t {
  zpID_SKINPLUGIN = 0x116,
  zpID_MATFXPLUGINFORSKIN = 0x120,  // material effects
  zpID_TOONPLUGIN = 0x12E,
  zpMEMHINT_SKIN = 0x116,           // the skin record
  zpMEMHINT_SKINDATA = 0x30116,     // bone, vertex and split data
  zpMEMHINT_SKINCACHE = 0x40116,    // the matrix cache
};

inline constexpr std::int32_t zpSKINMAXWEIGHTS = 4;
inline constexpr std::int32_t zpSKINMATRIXCACHESIZE = 256;
inline constexpr std::int32_t zpSKINNUMPIPELINES = 5;

struct ZwMatrixWeights {
  float w0;
  float w1;
  float w2;
  float w3;
};

struct ZpSkinPlatformData {
  void* vertices;
  void* normals;
  void* weights;
  void* indices;
  std::int32_t skinType;
};

struct ZpSkinSplitData {
  std::int32_t boneLimit;
  std::int32_t numMeshes;
  std::int32_t numRLE;
  std::uint8_t* matrixRemapIndices;  // numBones bytes
  std::uint8_t* meshRLECount;        // 2 bytes a mesh
  std::uint8_t* meshRLE;             // 2 bytes a run
};

struct ZpSkin {
  // Bone data.
  std::int32_t numBones;
  std::int32_t numUsedBones;
  std::uint8_t* usedBoneList;   // bone indices in order of first use
  ZwMatrix* invBoneToSkinMat;   // numBones, 16-byte aligned
  // Vertex maps.
  std::int32_t maxWeights;      // 1 to 4
  std::uint32_t* matrixIndices; // four bone indices a vertex, the first in the lowest byte
  ZwMatrixWeights* matrixWeights;
  ZpSkinPlatformData platformData;  // the platform's
  ZpSkinSplitData skinSplitData;
  void* unaligned;              // the block holding bone and vertex data
};

// The atomic extension.
struct ZpSkinAtomicExt {
  ZpHAnimHierarchy* hierarchy;
  void* platformData[2];
};

struct ZpSkinGlobals {
  std::int32_t engineOffset;
  std::int32_t atomicOffset;
  std::int32_t geometryOffset;
  void* matrixCacheUnaligned;
  ZwMatrix* matrixCache;  // zpSKINMATRIXCACHESIZE matrices on a 16-byte boundary
  std::int32_t numInstances;
  ZxPipeline* platformPipelines[zpSKINNUMPIPELINES];  // filled by the platform
};

extern ZpSkinGlobals _zpSkinGlobals;

std::int32_t ZpSkinPluginAttach();

ZpSkin* ZpSkinGeometryGetSkin(const ZpGeometry* geometry);
ZpGeometry* ZpSkinGeometrySetSkin(ZpGeometry* geometry, ZpSkin* skin);

// A skin built from arrays (any of which may be null): maxWeights and the
// used bones are found from the weights and indices. Null when memory runs
// out.
ZpSkin* ZpSkinCreate(std::int32_t numVertices, std::int32_t numBones, const ZwMatrixWeights* vertexWeights,
                     const std::uint32_t* vertexIndices, const ZwMatrix* inverseMatrices);
// The same with the used-bone count and maxWeights given (0: found from the
// arrays).
ZpSkin* _zpSkinCreateWithCounts(std::int32_t numVertices, std::int32_t numBones, std::int32_t numUsedBones,
                                std::int32_t maxWeights, const ZwMatrixWeights* vertexWeights,
                                const std::uint32_t* vertexIndices, const ZwMatrix* inverseMatrices);
ZpSkin* ZpSkinCreateEmpty();
ZpSkin* ZpSkinDestroy(ZpSkin* skin);

ZpAtomic* ZpSkinAtomicSetHAnimHierarchy(ZpAtomic* atomic, ZpHAnimHierarchy* hierarchy);
ZpHAnimHierarchy* ZpSkinAtomicGetHAnimHierarchy(const ZpAtomic* atomic);
ZxPipeline* ZpSkinGetGameCubePipeline(std::int32_t index);

ZpSkin* _zpSkinSplitDataCreate(ZpSkin* skin, std::int32_t boneLimit, std::int32_t numBones, std::int32_t numMeshes,
                               std::int32_t numRLE);
std::int32_t _zpSkinSplitDataDestroy(ZpSkin* skin);
ZwStream* _zpSkinSplitDataStreamWrite(ZwStream* stream, const ZpSkin* skin);
// Reads the split-data stream from a payload; false when it does not fit.
bool _zpSkinSplitDataStreamRead(ZwChunkPayloadReader& in, ZpSkin* skin);
std::int32_t _zpSkinSplitDataStreamGetSize(const ZpSkin* skin);

// The geometry extension of a skin that is not native: 4 + used bones +
// 20 x vertices + 64 x bones + 12 (+ the split arrays).
std::int32_t _zpSkinGeometryStreamGetSize(const ZpSkin* skin, std::int32_t numVertices);

// The stream callbacks, for readers that drive them directly.
ZwStream* _zpSkinGeometryStreamRead(ZwStream* stream, std::int32_t length, void* geometry, std::int32_t offset,
                                    std::int32_t size);
ZwStream* _zpSkinGeometryStreamWrite(ZwStream* stream, std::int32_t length, const void* geometry, std::int32_t offset,
                                     std::int32_t size);
ZwStream* _zpSkinAtomicStreamRead(ZwStream* stream, std::int32_t length, void* atomic, std::int32_t offset,
                                  std::int32_t size);
// The pipeline choice when an atomic is read, and from its stored rights.
std::int32_t _zpSkinAtomicAlwaysCallBack(void* atomic, std::int32_t offset, std::int32_t size);
std::int32_t _zpSkinAtomicRightsCallBack(void* atomic, std::int32_t offset, std::int32_t size,
                                         std::uint32_t extraData);
