/*
 * Builds a zone tree as one growing byte buffer in which parts refer to each other by offset from
 * the buffer's start. WriteZoneTree reserves the header first, then appends guids, nodes, atomics,
 * meshes, lights and the occluder set in turn, storing each part's count and offset in the header
 * once its place is known. The header occupies offset 0, so 0 is free to mean "absent" in offset
 * fields. AddSplitNodes works earlier, filling the description's node array that WriteZoneTree
 * later turns into offsets.
 */
#include "writers/zone_tree_writer.h"

#include <cstring>

#include "framework/core/zone_tree_format.h"

namespace quillmoor::writers {
namespace {

namespace F = TULM::ZoneTreeFormat;

// Append-only buffer addressed by offsets, because growing the vector may move its storage. A
// pointer from At holds good only until the next Reserve or Align4; an offset stays valid
// throughout.
class Out {
 public:
  std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }
  // Returns the old size, which is where the new block begins. The block is zero-filled, so fields
  // that are never assigned read as 0.
  std::uint32_t Reserve(std::size_t bytes) {
    const std::uint32_t at = Size();
    m_bytes.resize(m_bytes.size() + bytes, 0);
    return at;
  }
  // Rounds the size up to a multiple of four with zero bytes: 6 becomes (6 + 3) & ~3 = 8, while 8
  // stays 8.
  void Align4() { m_bytes.resize((m_bytes.size() + 3) & ~std::size_t{3}, 0); }
  template <typename T>
  T* At(std::uint32_t offset) {
    return reinterpret_cast<T*>(m_bytes.data() + offset);
  }
  std::vector<std::uint8_t>& Bytes() { return m_bytes; }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// Stores the four words in order, highest byte first, whatever the host's byte order: a word
// 0x11223344 becomes 11 22 33 44.
void PutGuid(unsigned char* p, const TULM::Common::guid128_t& g) {
  for (int w = 0; w < 4; ++w) {
    for (int b = 0; b < 4; ++b) p[4 * w + b] = static_cast<unsigned char>(g.m_data[w] >> (24 - 8 * b));
  }
}

void PutBox(F::Box& out, const ZoneBox& box) {
  for (int i = 0; i < 3; ++i) {
    out.m_min[i] = box.min[i];
    out.m_max[i] = box.max[i];
  }
}

// What a header needs about one group of lists; indices is the total number of entries in the
// pool, not an offset.
struct ListOffsets {
  std::uint32_t table = 0;
  std::uint32_t pool = 0;
  std::uint32_t indices = 0;
};

// Writes a table of entries followed by one shared pool holding the lists' values back to back.
// For {5,7}, {}, {9} the pool takes 6 bytes, padded to 8, and the entries get offsets pool, 0 and
// pool + 4. With no lists nothing is written and all three results are 0.
ListOffsets WriteLists(Out& out, const std::vector<std::vector<std::uint16_t>>& lists) {
  ListOffsets o;
  std::uint32_t total = 0;
  for (const auto& l : lists) total += static_cast<std::uint32_t>(l.size());
  o.indices = total;
  if (lists.empty()) return o;
  o.table = out.Reserve(sizeof(F::IndexList) * lists.size());
  o.pool = out.Reserve(2 * std::size_t{total});
  out.Align4();
  std::uint32_t at = o.pool;
  for (std::size_t i = 0; i < lists.size(); ++i) {
    auto* entry = out.At<F::IndexList>(o.table + static_cast<std::uint32_t>(i * sizeof(F::IndexList)));
    entry->count = static_cast<std::uint16_t>(lists[i].size());
    entry->zero = 0;
    // The offset counts from the start of the buffer, not of the pool; an empty list gets 0 rather
    // than the position of its successor's values.
    entry->offset = lists[i].empty() ? 0u : at;
    for (std::uint16_t v : lists[i]) {
      *out.At<BE<std::uint16_t>>(at) = v;
      at += 2;
    }
  }
  return o;
}

}  // namespace

std::vector<std::uint8_t> WriteZoneTree(const ZoneTreeDesc& desc, ZoneTreeLayout* layout) {
  Out out;
  out.Reserve(sizeof(F::Header));
  // Looks the header up afresh on each use, since a Reserve in between may have moved the buffer.
  auto header = [&out]() { return out.At<F::Header>(0); };
  header()->version = F::kVersion;
  // Drops any bit of the description's flags other than the render flag.
  header()->m_flags = desc.flags & F::kFlagRenderEnabled;

  if (!desc.geometryGUIDs.empty()) {
    const std::uint32_t at = out.Reserve(16 * desc.geometryGUIDs.size());
    for (std::size_t i = 0; i < desc.geometryGUIDs.size(); ++i) {
      PutGuid(out.At<unsigned char>(at + static_cast<std::uint32_t>(16 * i)), desc.geometryGUIDs[i]);
    }
    header()->m_numZoneGeometryGUIDs = static_cast<std::uint32_t>(desc.geometryGUIDs.size());
    header()->m_pZoneGeometryGUIDs = at;
  }

  // The whole node block is reserved before any node is filled, so a child's offset can be
  // computed even when the child comes later in the array.
  const std::uint32_t nodes = out.Reserve(sizeof(F::Node) * desc.nodes.size());
  header()->m_numKdNodes = static_cast<std::uint16_t>(desc.nodes.size());
  header()->m_pRoot = desc.nodes.empty() ? 0u : nodes;
  auto nodeOffset = [nodes](int i) { return nodes + static_cast<std::uint32_t>(i) * 64u; };
  for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
    const ZoneTreeNodeDesc& d = desc.nodes[i];
    auto* n = out.At<F::Node>(nodeOffset(static_cast<int>(i)));
    PutBox(n->m_extents, d.box);
    n->m_pBack = d.back < 0 ? 0u : nodeOffset(d.back);
    n->m_pFront = d.front < 0 ? 0u : nodeOffset(d.front);
    n->m_worldAtomicListIndex = d.worldAtomicList;
    n->m_worldMaterialMeshListIndex = d.materialMeshList;
    n->m_worldLightListIndex = d.worldLightList;
    n->m_occluderListIndex = d.occluderList;
  }
  // Second pass that derives parents from the child links. The range test keeps the write inside
  // the node block, and a node that nobody names as a child, such as the root, keeps parent 0.
  for (std::size_t i = 0; i < desc.nodes.size(); ++i) {
    for (int c : {desc.nodes[i].back, desc.nodes[i].front}) {
      if (c >= 0 && static_cast<std::size_t>(c) < desc.nodes.size()) {
        out.At<F::Node>(nodeOffset(c))->m_pParent = nodeOffset(static_cast<int>(i));
      }
    }
  }

  if (!desc.worldAtomics.empty()) {
    const std::uint32_t at = out.Reserve(sizeof(F::WorldAtomic) * desc.worldAtomics.size());
    for (std::size_t i = 0; i < desc.worldAtomics.size(); ++i) {
      auto* a = out.At<F::WorldAtomic>(at + static_cast<std::uint32_t>(32 * i));
      for (int c = 0; c < 3; ++c) {
        a->m_min[c] = desc.worldAtomics[i].box.min[c];
        a->m_max[c] = desc.worldAtomics[i].box.max[c];
      }
      a->meshIdx = desc.worldAtomics[i].meshIdx;
      a->nMeshes = desc.worldAtomics[i].nMeshes;
    }
    // Two bits per atomic, rounded up to whole bytes: 5 atomics need (10 + 7) / 8 = 2 bytes. The
    // bits start out zero.
    const std::uint32_t bits = out.Reserve((2 * desc.worldAtomics.size() + 7) / 8);
    out.Align4();
    header()->m_numWorldAtomics = static_cast<std::uint16_t>(desc.worldAtomics.size());
    header()->m_pWorldAtomicTable = at;
    header()->m_pWorldAtomicBitVector = bits;
  }
  // Runs even without atomics; with no lists the counts and offsets stored below are simply 0.
  const ListOffsets atomicLists = WriteLists(out, desc.worldAtomicLists);
  header()->m_numWorldAtomicIndexLists = static_cast<std::uint16_t>(desc.worldAtomicLists.size());
  header()->m_numWorldAtomicIndices = static_cast<std::uint16_t>(atomicLists.indices);
  header()->m_pWorldAtomicIndexListTable = atomicLists.table;
  header()->m_pWorldAtomicIndices = atomicLists.pool;

  if (!desc.materialMeshes.empty()) {
    const std::uint32_t at = out.Reserve(sizeof(F::Box) * desc.materialMeshes.size());
    for (std::size_t i = 0; i < desc.materialMeshes.size(); ++i) {
      PutBox(*out.At<F::Box>(at + static_cast<std::uint32_t>(32 * i)), desc.materialMeshes[i]);
    }
    const std::uint32_t bits = out.Reserve((2 * desc.materialMeshes.size() + 7) / 8);
    out.Align4();
    header()->m_numWorldMaterialMeshes = static_cast<std::uint16_t>(desc.materialMeshes.size());
    header()->m_pWorldMaterialMeshTable = at;
    header()->m_pWorldMaterialMeshBitVector = bits;
  }
  const ListOffsets meshLists = WriteLists(out, desc.materialMeshLists);
  header()->m_numWorldMaterialMeshIndexLists = static_cast<std::uint16_t>(desc.materialMeshLists.size());
  header()->m_numWorldMaterialMeshIndices = static_cast<std::uint16_t>(meshLists.indices);
  header()->m_pWorldMaterialMeshIndexListTable = meshLists.table;
  header()->m_pWorldMaterialMeshIndices = meshLists.pool;

  std::uint32_t lightTable = 0;
  if (!desc.worldLights.empty()) {
    lightTable = out.Reserve(sizeof(F::WorldLight) * desc.worldLights.size());
    for (std::size_t i = 0; i < desc.worldLights.size(); ++i) {
      PutGuid(out.At<F::WorldLight>(lightTable + static_cast<std::uint32_t>(20 * i))->guid, desc.worldLights[i]);
    }
    // Lights take one bit apiece, unlike the two used for atomics and material meshes: 9 lights
    // need 2 bytes.
    const std::uint32_t bits = out.Reserve((desc.worldLights.size() + 7) / 8);
    out.Align4();
    header()->m_numWorldLights = static_cast<std::uint16_t>(desc.worldLights.size());
    header()->m_pWorldLightTable = lightTable;
    header()->m_pWorldLightBitVector = bits;
  }
  const ListOffsets lightLists = WriteLists(out, desc.worldLightLists);
  header()->m_numWorldLightIndexLists = static_cast<std::uint16_t>(desc.worldLightLists.size());
  header()->m_numWorldLightIndices = static_cast<std::uint16_t>(lightLists.indices);
  header()->m_pWorldLightIndexListTable = lightLists.table;
  header()->m_pWorldLightIndices = lightLists.pool;

  std::uint32_t setAt = 0;
  if (desc.hasOccluderListSet) {
    setAt = out.Reserve(sizeof(F::OccluderListSet));
    std::uint32_t combined = 0;
    if (!desc.combinedOccluderList.empty()) {
      combined = out.Reserve(desc.combinedOccluderList.size());
      std::memcpy(out.At<std::uint8_t>(combined), desc.combinedOccluderList.data(), desc.combinedOccluderList.size());
      // The combined list is raw bytes of any length, so padding is needed before the 4-byte guids
      // that follow.
      out.Align4();
    }
    std::uint32_t guids = 0;
    if (!desc.occluderGuids.empty()) {
      guids = out.Reserve(4 * desc.occluderGuids.size());
      for (std::size_t i = 0; i < desc.occluderGuids.size(); ++i) {
        *out.At<BE<std::uint32_t>>(guids + static_cast<std::uint32_t>(4 * i)) = desc.occluderGuids[i];
      }
    }
    // Fetched only after both lists are reserved, because either reservation could invalidate the
    // pointer.
    auto* set = out.At<F::OccluderListSet>(setAt);
    set->combinedOccluderListSize = static_cast<std::uint16_t>(desc.combinedOccluderList.size());
    set->numOccluderGuids = static_cast<std::uint16_t>(desc.occluderGuids.size());
    set->m_pCombinedOccluderList = combined;
    set->m_pOccluderGuids = guids;
    header()->m_pOccluderListSet = setAt;
  }

  if (layout != nullptr) {
    layout->nodes = nodes;
    layout->worldAtomics = header()->m_pWorldAtomicTable;
    layout->worldAtomicLists = atomicLists.table;
    layout->worldAtomicIndices = atomicLists.pool;
    layout->worldLights = lightTable;
    layout->occluderListSet = setAt;
  }
  // Bytes returns a reference, so the move hands over the storage instead of copying the buffer.
  return std::move(out.Bytes());
}

// Appends in preorder: a node, its whole back subtree, then its front subtree. Depth 2 on an empty
// description gives root 0, back 1 with children 2 and 3, and front 4 with children 5 and 6. The
// box must not refer to an element of desc.nodes, since push_back may move them.
int AddSplitNodes(ZoneTreeDesc& desc, const ZoneBox& box, unsigned depth) {
  const int index = static_cast<int>(desc.nodes.size());
  desc.nodes.push_back(ZoneTreeNodeDesc{box});
  if (depth == 0) return index;
  int axis = 0;
  for (int i = 1; i < 3; ++i) {
    // The strict comparison keeps the lower axis on a tie, so a cube splits along axis 0.
    if (box.max[i] - box.min[i] > box.max[axis] - box.min[axis]) axis = i;
  }
  const float mid = 0.5f * (box.min[axis] + box.max[axis]);
  ZoneBox low = box;
  ZoneBox high = box;
  // Both halves share the plane at mid: a range of 0 to 8 becomes 0 to 4 for back and 4 to 8 for
  // front.
  low.max[axis] = mid;
  high.min[axis] = mid;
  const int back = AddSplitNodes(desc, low, depth - 1);
  const int front = AddSplitNodes(desc, high, depth - 1);
  // Reached through the index again, because the recursive calls may have reallocated the node
  // array.
  desc.nodes[index].back = back;
  desc.nodes[index].front = front;
  return index;
}

}  // namespace quillmoor::writers
