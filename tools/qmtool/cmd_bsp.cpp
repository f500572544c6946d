// qmtool bsp: `bsp dump FILE` checks a zone tree ("BSP" resource, version 11)
// as the game loads it and prints its flags, counts, every node (box,
// children, list indices, occluder index), the world atomics, the index lists
// and the world lights; a damaged tree is reported with the reader's reason.
// `bsp sample FILE` writes a small zone tree; `bsp seeds DIR` writes the
// fuzz seeds (fuzz/corpus/zone_tree).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/kd_tree.h"
#include "qmtool/command.h"
#include "writers/zone_tree_writer.h"

namespace {

// Checks and prints zone trees, and writes sample ones. Dump imports the file into a KdTree and
// prints from that object, so a tree the importer refuses yields a reason and no partial listing.
// Sample and Seeds share SampleDesc as their starting point; Seeds extends it, adds deeper trees
// and damages finished images. Run selects the action by name and exact argument count.
constexpr const char* kCmd = "bsp";

// A null list means the leaf has none of that kind, and nothing is printed for it.
void PrintList(const char* what, std::int32_t index, const TULM::ZoneIndexList* list) {
  if (list == nullptr) return;
  std::printf("    %s list %d:", what, index);
  for (std::uint32_t i = 0; i < list->count; ++i) std::printf(" %u", list->Index(i));
  std::printf("\n");
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  char error[160] = "";
  // Import returns a raw pointer that the unique_ptr takes over, so the tree is released on each
  // return. A null pointer means refusal, with the reason in error.
  std::unique_ptr<TULM::KdTree> tree(TULM::KdTree::Import(data.data(), data.size(), error, sizeof error));
  if (tree == nullptr) return qmtool::Fail(kCmd, "%s: not a usable zone tree: %s", path, error);
  std::printf("%s: zone tree, %zu bytes, flags 0x%X (render %s)\n", path, data.size(), tree->GetFlags(),
              tree->IsRenderEnabled() ? "on" : "off");
  std::printf("  %u nodes, %u world atomics, %u world lights, %u geometry ids\n", tree->GetNumNodes(),
              tree->GetNumWorldAtomics(), tree->GetNumWorldLights(), tree->GetNumZoneGeometryGUIDs());
  for (std::uint32_t i = 0; i < tree->GetNumZoneGeometryGUIDs(); ++i) {
    const auto g = tree->GetZoneGeometryGUID(i);
    std::printf("  geometry %u: %08X-%08X-%08X-%08X\n", i, g.m_data[0], g.m_data[1], g.m_data[2], g.m_data[3]);
  }
  // Children are held as pointers, and subtracting the root's address turns them into the node
  // numbers used in this listing. That works because the root is the first element of the node
  // array.
  const TULM::KdNode* base = tree->GetRoot();
  for (std::uint32_t i = 0; i < tree->GetNumNodes(); ++i) {
    const TULM::KdNode* n = tree->GetNode(i);
    const AABB& b = n->m_extents;
    std::printf("  node %u: (%g %g %g)-(%g %g %g)", i, b.m_min[0], b.m_min[1], b.m_min[2], b.m_max[0], b.m_max[1],
                b.m_max[2]);
    // Leaves carry list indices and inner nodes carry children, so each branch prints just what
    // applies to its kind of node. For meshes and occluders the index alone is shown; atomics and
    // lights are also listed in full.
    if (n->IsLeaf()) {
      std::printf(" leaf atomics %d meshes %d lights %d occluders %d\n", n->m_worldAtomicListIndex,
                  n->m_worldMaterialMeshListIndex, n->m_worldLightListIndex, n->m_occluderListIndex);
      PrintList("atomic", n->m_worldAtomicListIndex, tree->GetWorldAtomicIndexList(n->m_worldAtomicListIndex));
      PrintList("light", n->m_worldLightListIndex, tree->GetWorldLightIndexList(n->m_worldLightListIndex));
    } else {
      std::printf(" back %td front %td\n", n->m_pBack - base, n->m_pFront - base);
    }
  }
  for (std::uint32_t i = 0; i < tree->GetNumWorldAtomics(); ++i) {
    const TULM::WorldAtomic& a = tree->GetWorldAtomic(i);
    std::printf("  atomic %u: (%g %g %g)-(%g %g %g) mesh %u x%u\n", i, a.box.m_min[0], a.box.m_min[1],
                a.box.m_min[2], a.box.m_max[0], a.box.m_max[1], a.box.m_max[2], a.meshIdx, a.nMeshes);
  }
  for (std::uint32_t i = 0; i < tree->GetNumWorldLights(); ++i) {
    const auto& g = tree->GetWorldLight(i).guid;
    std::printf("  light %u: %08X-%08X-%08X-%08X\n", i, g.m_data[0], g.m_data[1], g.m_data[2], g.m_data[3]);
  }
  // The occluder set is optional, and a tree without one simply gets no line for it.
  if (const TULM::OccluderListSet* set = tree->GetImageOccluderListSet()) {
    std::printf("  occluder list set: %u bytes of lists, %u occluder ids\n", set->combinedOccluderListSize,
                set->numOccluderGuids);
  }
  return 0;
}

// Describes a small tree with two world atomics in opposite corners, each in a list of its own.
// The node numbers 2 and 6 depend on the order in which AddSplitNodes adds nodes for depth 2, so a
// change of depth means choosing them again. Seeds relies on the same numbering.
quillmoor::writers::ZoneTreeDesc SampleDesc() {
  quillmoor::writers::ZoneTreeDesc desc;
  quillmoor::writers::AddSplitNodes(desc, quillmoor::writers::ZoneBox{{-64, -8, -64}, {64, 56, 64}}, 2);
  desc.worldAtomics = {{{{-60, 0, -60}, {-4, 20, -4}}, 0, 1}, {{{4, 0, 4}, {60, 30, 60}}, 1, 1}};
  desc.worldAtomicLists = {{0}, {1}};
  desc.nodes[2].worldAtomicList = 0;
  desc.nodes[6].worldAtomicList = 1;
  return desc;
}

int Sample(const char* path) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteZoneTree(SampleDesc());
  // WriteFile reports success as true, while a command returns 0 for success, hence the swap.
  return qmtool::WriteFile(kCmd, path, bytes.data(), bytes.size()) ? 0 : 1;
}

int Seeds(const char* dir) {
  using namespace quillmoor::writers;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> seeds;
  seeds.emplace_back("sample.bsp", WriteZoneTree(SampleDesc()));

  ZoneTreeDesc full = SampleDesc();
  full.geometryGUIDs = {TULM::Common::guid128_t(1, 2, 3, 4)};
  full.materialMeshes = {ZoneBox{{-60, 0, -60}, {-4, 20, -4}}};
  full.materialMeshLists = {{0}};
  full.nodes[2].materialMeshList = 0;
  full.worldLights = {TULM::Common::guid128_t(5, 6, 7, 8), TULM::Common::guid128_t(9, 10, 11, 12)};
  // Light 1 is in both lists, so two leaves share it while light 0 belongs to one of them.
  full.worldLightLists = {{0, 1}, {1}};
  full.nodes[2].worldLightList = 0;
  full.nodes[3].worldLightList = 1;
  full.hasOccluderListSet = true;
  full.combinedOccluderList = {0, 1, 0, 2, 1, 0};
  full.occluderGuids = {0x10203040, 0x50607080};
  full.nodes[2].occluderList = 0;
  full.nodes[6].occluderList = 1;
  seeds.emplace_back("lights_occluders.bsp", WriteZoneTree(full));

  ZoneTreeDesc deep;
  AddSplitNodes(deep, ZoneBox{{-512, -512, -512}, {512, 512, 512}}, 7);
  seeds.emplace_back("balanced_255.bsp", WriteZoneTree(deep));

  // A chain deeper than the walk stacks: each inner node keeps one leaf.
  ZoneTreeDesc chain;
  // The root has to exist before the loop, which always extends the last node added.
  chain.nodes.push_back(ZoneTreeNodeDesc{ZoneBox{{0, 0, 0}, {100, 100, 100}}});
  for (int level = 0; level < 40; ++level) {
    // Kept as an index because the push_back calls below may move the nodes and would invalidate a
    // reference.
    const int parent = static_cast<int>(chain.nodes.size()) - 1;
    chain.nodes.push_back(ZoneTreeNodeDesc{ZoneBox{{0, 0, 0}, {100, 100, 100}}});
    chain.nodes.push_back(ZoneTreeNodeDesc{ZoneBox{{0, 0, 0}, {100, 100, 100}}});
    // The back child is the last node added and becomes the next parent, while the front child
    // stays a leaf. Level 0 links node 0 to 1 and 2, level 1 links node 2 to 3 and 4, and 40
    // levels end with 81 nodes.
    chain.nodes[parent].back = parent + 2;
    chain.nodes[parent].front = parent + 1;
  }
  seeds.emplace_back("chain_40.bsp", WriteZoneTree(chain));

  std::vector<std::uint8_t> old = WriteZoneTree(SampleDesc());
  // Changes one byte of a finished image, so the rest of the file is still a well-formed sample
  // tree.
  old[3] = 10;
  seeds.emplace_back("version_10.bsp", old);
  std::vector<std::uint8_t> cut = WriteZoneTree(full);
  // Cuts the tree with lights and occluders in half, so its header announces more data than the
  // file holds.
  cut.resize(cut.size() / 2);
  seeds.emplace_back("cut_short.bsp", cut);

  for (const auto& [name, bytes] : seeds) {
    const std::string path = std::string(dir) + "/" + name;
    // The first failed write ends the run, so the summary line below appears only when the whole
    // set is on disk.
    if (!qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size())) return 1;
  }
  std::printf("%zu seeds written to %s\n", seeds.size(), dir);
  return 0;
}

int Run(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "seeds") == 0) return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool bsp dump FILE | bsp sample FILE | bsp seeds DIR");
}

qmtool::Command command{kCmd, "dump FILE | sample FILE | seeds DIR",
                        "check and print a zone tree, write a small one or the fuzz seeds", &Run};

}  // namespace
