#pragma once
// Writer of zone trees (resource type "BSP", version 11): the 100-byte header,
// geometry ids, the 64-byte nodes (parents derived from the children), world
// atomics with their bit vector, index lists and u16 pools for world atomics,
// material meshes and world lights, the light table and the occluder list
// set. The layout comes from framework/core/zone_tree_format.h, which the
// reader shares; every value is big-endian.
#include <array>
#include <cstdint>
#include <vector>

#include "foundation/guid.h"

namespace quillmoor::writers {

struct ZoneBox {
  std::array<float, 3> min{0.0f, 0.0f, 0.0f};
  std::array<float, 3> max{0.0f, 0.0f, 0.0f};
};

struct ZoneTreeNodeDesc {
  ZoneBox box;
  int back = -1;  // node indices; both -1 at a leaf
  int front = -1;
  std::int16_t worldAtomicList = -1;
  std::int16_t materialMeshList = -1;
  std::int16_t worldLightList = -1;
  std::int32_t occluderList = -1;
};

struct ZoneWorldAtomicDesc {
  ZoneBox box;
  std::uint16_t meshIdx = 0;
  std::uint16_t nMeshes = 1;
};

struct ZoneTreeDesc {
  std::uint32_t flags = 1;  // bit 0: render enabled
  std::vector<TULM::Common::guid128_t> geometryGUIDs;
  std::vector<ZoneTreeNodeDesc> nodes;  // node 0 is the root
  std::vector<ZoneWorldAtomicDesc> worldAtomics;
  std::vector<std::vector<std::uint16_t>> worldAtomicLists;
  std::vector<ZoneBox> materialMeshes;
  std::vector<std::vector<std::uint16_t>> materialMeshLists;
  std::vector<TULM::Common::guid128_t> worldLights;
  std::vector<std::vector<std::uint16_t>> worldLightLists;
  bool hasOccluderListSet = false;
  std::vector<std::uint8_t> combinedOccluderList;
  std::vector<std::uint32_t> occluderGuids;
};

// Offsets of the parts WriteZoneTree laid out, for tests that damage them.
struct ZoneTreeLayout {
  std::uint32_t nodes = 0;
  std::uint32_t worldAtomics = 0;
  std::uint32_t worldAtomicLists = 0;
  std::uint32_t worldAtomicIndices = 0;
  std::uint32_t worldLights = 0;
  std::uint32_t occluderListSet = 0;
};

std::vector<std::uint8_t> WriteZoneTree(const ZoneTreeDesc& desc, ZoneTreeLayout* layout = nullptr);

// Appends a complete binary tree of `depth` levels below a root over `box`
// (2^(depth+1) - 1 nodes), each inner node halving its box along the longest
// edge; returns the root's index. Leaves carry no lists.
int AddSplitNodes(ZoneTreeDesc& desc, const ZoneBox& box, unsigned depth);

}  // namespace quillmoor::writers
