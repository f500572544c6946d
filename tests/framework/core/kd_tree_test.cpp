// Zone-tree images: a writer-made tree read back whole, and damaged images
// (version, node links, cycles, index lists and indices past their counts)
// rejected without touching memory outside the image.
#include "framework/core/kd_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "framework/core/zone_tree_format.h"
#include "scene_test_support.h"

namespace {

using namespace scenetest;
using quillmoor::writers::ZoneTreeLayout;
using quillmoor::writers::WriteZoneTree;

// Stores the high byte first, as the image does: 10 at offset 0 becomes 00 00 00 0A. Nothing
// checks the range, so at + 3 must lie inside the buffer.
void Put32(Bytes& b, std::uint32_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}
void Put16(Bytes& b, std::uint32_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}

// A zone of three nodes with two world atomics, a light and an occluder set.
ZoneTreeDesc SampleZone() {
  // The zone runs from 0 to 100 along x and is cut at 50: node 0 is the root, node 1 the back leaf
  // and node 2 the front leaf. Only node 1 gets lights and only node 2 an occluder list, which
  // lets the position queries tell the leaves apart.
  ZoneTreeDesc d = TwoLeafZone(Box(0, 0, 0, 100, 10, 10));
  d.geometryGUIDs = {TULM::Common::guid128_t(1, 2, 3, 4)};
  d.worldAtomics = {{Box(1, 1, 1, 2, 2, 2), 0, 1}, {Box(60, 1, 1, 70, 2, 2), 1, 2}};
  d.worldAtomicLists = {{0}, {1, 0}};
  d.nodes[1].worldAtomicList = 0;
  d.nodes[2].worldAtomicList = 1;
  d.worldLights = {TULM::Common::guid128_t(9, 8, 7, 6)};
  d.worldLightLists = {{0}};
  d.nodes[1].worldLightList = 0;
  d.nodes[2].occluderList = 3;
  d.hasOccluderListSet = true;
  d.combinedOccluderList = {1, 2, 3, 4, 5};
  d.occluderGuids = {0xAABBCCDD, 0x11223344};
  return d;
}

// The returned pointer owns the tree and is null when the image is rejected, with the reason in
// the text. The buffer starts as an empty string, so it can be copied even if the import writes
// nothing.
std::unique_ptr<TULM::KdTree> Import(const Bytes& b, std::string* error = nullptr) {
  char text[160] = "";
  std::unique_ptr<TULM::KdTree> tree(TULM::KdTree::Import(b.data(), b.size(), text, sizeof text));
  if (error != nullptr) *error = text;
  return tree;
}

TEST(ZoneTreeImport, ReadsWhatTheWriterWrote) {
  const Bytes image = WriteZoneTree(SampleZone());
  auto tree = Import(image);
  ASSERT_NE(nullptr, tree);
  EXPECT_TRUE(tree->IsRenderEnabled());
  ASSERT_EQ(3u, tree->GetNumNodes());
  TULM::KdNode* root = tree->GetNode(0);
  ASSERT_FALSE(root->IsLeaf());
  EXPECT_EQ(nullptr, root->m_pParent);
  EXPECT_FLOAT_EQ(100.0f, root->m_extents.m_max[0]);
  // The links are checked upwards as well as downwards, since a search that starts from a cached
  // leaf climbs through the parents.
  for (TULM::KdNode* leaf : {root->m_pBack, root->m_pFront}) {
    ASSERT_TRUE(leaf->IsLeaf());
    EXPECT_EQ(root, leaf->m_pParent);
    EXPECT_EQ(tree.get(), leaf->m_pParentTree);
  }
  EXPECT_FLOAT_EQ(50.0f, root->m_pBack->m_extents.m_max[0]);
  EXPECT_FLOAT_EQ(50.0f, root->m_pFront->m_extents.m_min[0]);
  EXPECT_EQ(3, root->m_pFront->m_occluderListIndex);

  ASSERT_EQ(2u, tree->GetNumWorldAtomics());
  EXPECT_FLOAT_EQ(60.0f, tree->GetWorldAtomic(1).box.m_min[0]);
  EXPECT_EQ(2, tree->GetWorldAtomic(1).nMeshes);
  const TULM::ZoneIndexList* list = tree->GetWorldAtomicIndexList(1);
  ASSERT_NE(nullptr, list);
  ASSERT_EQ(2, list->count);
  EXPECT_EQ(1, list->Index(0));
  EXPECT_EQ(0, list->Index(1));
  EXPECT_EQ(nullptr, tree->GetWorldAtomicIndexList(-1));

  EXPECT_EQ(TULM::Common::guid128_t(1, 2, 3, 4), tree->GetZoneGeometryGUID(0));
  ASSERT_EQ(1u, tree->GetNumWorldLights());
  EXPECT_EQ(TULM::Common::guid128_t(9, 8, 7, 6), tree->GetWorldLight(0).guid);

  const TULM::OccluderListSet* set = tree->GetImageOccluderListSet();
  ASSERT_NE(nullptr, set);
  EXPECT_EQ(5, set->combinedOccluderListSize);
  EXPECT_EQ(2, set->numOccluderGuids);
  EXPECT_EQ(5, set->combinedOccluderList[4]);
  // The ids are read here as bytes, while numOccluderGuids counts whole ids: 0xAABBCCDD fills
  // bytes 0 to 3, so byte 4 is the 0x11 of 0x11223344.
  EXPECT_EQ(0x11, set->occluderGuids[4]);
}

TEST(ZoneTreeImport, LightsAndOccludersByPosition) {
  const Bytes image = WriteZoneTree(SampleZone());
  auto tree = Import(image);
  ASSERT_NE(nullptr, tree);
  tree->SetOccluderListSet(tree->GetImageOccluderListSet());

  const TULM::WorldLight* table = nullptr;
  const TULM::ZoneIndexList* lights = nullptr;
  EXPECT_TRUE(tree->GetWorldLights(ZwV3d{10, 5, 5}, table, lights));
  EXPECT_EQ(1, lights->count);
  EXPECT_FALSE(tree->GetWorldLights(ZwV3d{80, 5, 5}, table, lights));  // that leaf has no light list
  EXPECT_FALSE(tree->GetWorldLights(ZwV3d{500, 5, 5}, table, lights));

  const TULM::OccluderListSet* set = nullptr;
  std::int32_t index = 0;
  TULM::KdNode* leaf = nullptr;
  // The leaf is both input and output: null means no cached start, and the leaf found here is
  // where the next search begins. At x = 80 the point is past the cut at 50, which gives the front
  // leaf and its list 3.
  ASSERT_TRUE(tree->GetOccluderList(ZwV3d{80, 5, 5}, set, index, leaf));
  EXPECT_EQ(tree->GetImageOccluderListSet(), set);
  EXPECT_EQ(3, index);
  EXPECT_EQ(tree->GetRoot()->m_pFront, leaf);
  // From the cached front leaf the search climbs to the root for a point in the back half.
  ASSERT_TRUE(tree->GetOccluderList(ZwV3d{10, 5, 5}, set, index, leaf));
  EXPECT_EQ(tree->GetRoot()->m_pBack, leaf);
  // Unlike the light query, this one succeeds on a leaf without a list and reports -1, so a caller
  // has to test the index as well as the result.
  EXPECT_EQ(-1, index);
}

TEST(ZoneTreeImport, RejectsVersion10) {
  Bytes image = WriteZoneTree(SampleZone());
  Put32(image, 0, 10);
  std::string error;
  EXPECT_EQ(nullptr, Import(image, &error));
  EXPECT_NE(std::string::npos, error.find("version 10")) << error;
}

TEST(ZoneTreeImport, RejectsDamagedImages) {
  namespace F = TULM::ZoneTreeFormat;
  ZoneTreeLayout layout;
  const Bytes good = WriteZoneTree(SampleZone(), &layout);
  // Nodes are 64 bytes apart. Within a node the parent link is at 32, the children at 36 and 40,
  // the atomic list index at 50 and the light list index at 54. Links are offsets from the start
  // of the image.
  const std::uint32_t node1 = layout.nodes + 64;
  const std::uint32_t node2 = layout.nodes + 128;
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  // Several values sit just past a limit: layout.nodes + 64 * 3 follows the last of three nodes,
  // atomic list 2 follows lists 0 and 1, and 0xFFFE reads as -2 where -1 means no list. 0x10000000
  // ids of 16 bytes need 0x100000000 bytes, which wraps to 0 in 32 bits, so a 32-bit size check
  // would let them through.
  const Case cases[] = {
      {"image shorter than its header", [](Bytes& b) { b.resize(99); }},
      {"no nodes", [](Bytes& b) { Put16(b, offsetof(F::Header, m_numKdNodes), 0); }},
      {"node array past the end", [&](Bytes& b) { Put16(b, offsetof(F::Header, m_numKdNodes), 3000); }},
      {"child outside the node array", [&](Bytes& b) { Put32(b, layout.nodes + 36, layout.nodes + 64 * 3); }},
      {"child between two nodes", [&](Bytes& b) { Put32(b, layout.nodes + 40, layout.nodes + 96); }},
      {"child before the node array", [&](Bytes& b) { Put32(b, layout.nodes + 36, 4); }},
      {"cycle back to the root",
       [&](Bytes& b) {
         // Both links are filled, so node 1 is not turned away merely for having one child. A
         // reader that followed them blindly would go round between the root and node 1 without
         // end.
         Put32(b, node1 + 36, layout.nodes);
         Put32(b, node1 + 40, node2);
       }},
      {"both children one node", [&](Bytes& b) { Put32(b, layout.nodes + 40, node1); }},
      {"parent that does not match", [&](Bytes& b) { Put32(b, node2 + 32, node1); }},
      {"root with a parent", [&](Bytes& b) { Put32(b, layout.nodes + 32, node1); }},
      {"leaf with only a back child", [&](Bytes& b) { Put32(b, node1 + 36, node2); }},
      {"atomic list index past the lists", [&](Bytes& b) { Put16(b, node1 + 50, 2); }},
      {"negative light list index", [&](Bytes& b) { Put16(b, node1 + 54, 0xFFFE); }},
      {"index list outside its pool", [&](Bytes& b) { Put32(b, layout.worldAtomicLists + 4, 8); }},
      {"index list longer than its pool", [&](Bytes& b) { Put16(b, layout.worldAtomicLists + 8, 9); }},
      {"index past the world atomics", [&](Bytes& b) { Put16(b, layout.worldAtomicIndices + 2, 2); }},
      {"atomic table past the end", [&](Bytes& b) { Put32(b, offsetof(F::Header, m_pWorldAtomicTable), 0xFFFFFFF0); }},
      {"atomic table off its alignment",
       [&](Bytes& b) { Put32(b, offsetof(F::Header, m_pWorldAtomicTable), layout.worldAtomics + 1); }},
      {"index-list table off its alignment",
       [&](Bytes& b) {
         // Moving the table by 2 keeps its offset even, so the check has to ask for more than
         // 2-byte alignment.
         Put32(b, offsetof(F::Header, m_pWorldAtomicIndexListTable), layout.worldAtomicLists + 2);
       }},
      {"node array off its alignment",
       [&](Bytes& b) { Put32(b, offsetof(F::Header, m_pRoot), layout.nodes + 2); }},
      {"light table missing", [&](Bytes& b) { Put32(b, offsetof(F::Header, m_pWorldLightTable), 0); }},
      {"occluder ids past the end", [&](Bytes& b) { Put16(b, layout.occluderListSet + 2, 0xFFFF); }},
      {"geometry ids past the end",
       [&](Bytes& b) { Put32(b, offsetof(F::Header, m_numZoneGeometryGUIDs), 0x10000000); }},
  };
  // The undamaged image has to load first; otherwise a rejection below would say nothing about the
  // damage.
  ASSERT_NE(nullptr, Import(good));
  for (const Case& c : cases) {
    Bytes image = good;
    c.damage(image);
    std::string error;
    EXPECT_EQ(nullptr, Import(image, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
}

TEST(ZoneTreeImport, BitMasks) {
  EXPECT_EQ(0u, TULM::UTIL_BuildBitMask(0));
  EXPECT_EQ(0x7u, TULM::UTIL_BuildBitMask(3));
  EXPECT_EQ(0xFFFFu, TULM::UTIL_BuildBitMask(16));
  // Width 32 is the edge case: shifting a 32-bit 1 by 32 is undefined in C++, so (1u << n) - 1
  // only works up to 31.
  EXPECT_EQ(0xFFFFFFFFu, TULM::UTIL_BuildBitMask(32));
}

}  // namespace
