#pragma once
// File layout of a zone tree (resource type "BSP", version 11), shared by the
// reader (framework/core/kd_tree.cpp) and the writer in tools/. Every value
// is big-endian; offsets count from the first byte of the resource, 0 = none.
// Fields the game fills at run time (mesh entity, object lists, atomic and
// light pointers, the cached occluder node) are 0 in the file; the reader
// keeps them in host records instead.
#include <cstdint>

#include "foundation/image.h"

namespace TULM::ZoneTreeFormat {

inline constexpr std::uint32_t kVersion = 11;

// Bits of Header::m_flags.
inline constexpr std::uint32_t kFlagRenderEnabled = 0x1;
inline constexpr std::uint32_t kFlagWorldAtomicsResolved = 0x2;
inline constexpr std::uint32_t kFlagWorldLightsResolved = 0x4;

struct Header {
  BE<std::uint32_t> version;
  BE<std::uint32_t> m_pZoneMeshEntity;
  BE<std::uint32_t> m_numZoneGeometryGUIDs;
  BE<std::uint32_t> m_pZoneGeometryGUIDs;  // 16 bytes each
  BE<std::uint32_t> m_flags;
  BE<std::uint16_t> m_numKdNodes;
  BE<std::uint16_t> m_numWorldAtomics;
  BE<std::uint16_t> m_numWorldAtomicIndexLists;
  BE<std::uint16_t> m_numWorldAtomicIndices;
  BE<std::uint16_t> m_numWorldMaterialMeshes;
  BE<std::uint16_t> m_numWorldMaterialMeshIndexLists;
  BE<std::uint16_t> m_numWorldMaterialMeshIndices;
  BE<std::uint16_t> m_numWorldLights;
  BE<std::uint16_t> m_numWorldLightIndexLists;
  BE<std::uint16_t> m_numWorldLightIndices;
  BE<std::uint32_t> m_pRoot;  // node array; node 0 is the root
  BE<std::uint32_t> m_pWorldAtomicTable;
  BE<std::uint32_t> m_pWorldAtomicBitVector;  // 2 bits per world atomic
  BE<std::uint32_t> m_pWorldAtomicIndexListTable;
  BE<std::uint32_t> m_pWorldAtomicIndices;
  BE<std::uint32_t> m_pWorldMaterialMeshTable;
  BE<std::uint32_t> m_pWorldMaterialMeshBitVector;
  BE<std::uint32_t> m_pWorldMaterialMeshIndexListTable;
  BE<std::uint32_t> m_pWorldMaterialMeshIndices;
  BE<std::uint32_t> m_pWorldLightTable;
  BE<std::uint32_t> m_pWorldLightBitVector;  // 1 bit per world light
  BE<std::uint32_t> m_pWorldLightIndexListTable;
  BE<std::uint32_t> m_pWorldLightIndices;
  BE<std::uint32_t> m_pOccluderListSet;
  BE<std::uint32_t> m_pCachedOccluderListNode;
};
static_assert(sizeof(Header) == 100);

// A box: minimum x, y, z, a pad word, maximum x, y, z, a pad word.
struct Box {
  BE<float> m_min[3];
  BE<std::uint32_t> m_minPad;
  BE<float> m_max[3];
  BE<std::uint32_t> m_maxPad;
};
static_assert(sizeof(Box) == 32);

struct Node {
  Box m_extents;
  BE<std::uint32_t> m_pParent;  // 0 at the root
  BE<std::uint32_t> m_pBack;    // 0 at a leaf
  BE<std::uint32_t> m_pFront;   // 0 at a leaf
  BE<std::uint32_t> m_pDynamicObjList;
  BE<std::uint16_t> m_numDynamicObjs;
  BE<std::int16_t> m_worldAtomicListIndex;  // -1 = none
  BE<std::int16_t> m_worldMaterialMeshListIndex;
  BE<std::int16_t> m_worldLightListIndex;
  BE<std::int32_t> m_occluderListIndex;
  BE<std::uint32_t> m_pad;
};
static_assert(sizeof(Node) == 64);

// The box's minimum pad word holds the engine atomic at run time.
struct WorldAtomic {
  BE<float> m_min[3];
  BE<std::uint32_t> pAtomic;
  BE<float> m_max[3];
  BE<std::uint16_t> meshIdx;
  BE<std::uint16_t> nMeshes;
};
static_assert(sizeof(WorldAtomic) == 32);

struct IndexList {
  BE<std::uint16_t> count;
  BE<std::uint16_t> zero;
  BE<std::uint32_t> offset;  // of the list's u16 indices
};
static_assert(sizeof(IndexList) == 8);

struct WorldLight {
  BE<std::uint32_t> pLight;
  unsigned char guid[16];
};
static_assert(sizeof(WorldLight) == 20);

struct OccluderListSet {
  BE<std::uint16_t> combinedOccluderListSize;  // bytes
  BE<std::uint16_t> numOccluderGuids;
  BE<std::uint32_t> m_pCombinedOccluderList;
  BE<std::uint32_t> m_pOccluderGuids;  // numOccluderGuids 32-bit ids
};
static_assert(sizeof(OccluderListSet) == 12);

}  // namespace TULM::ZoneTreeFormat
