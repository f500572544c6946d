// Fuzz target for the zone-tree reader ("BSP" resources, version 11): the
// input is the resource image. An image the reader accepts is then used as
// the game uses it: objects linked by their spheres, light and occluder
// lookups, a visibility walk, and the objects orphaned again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "framework/core/kd_tree.h"

namespace {

struct Owner : TULM::ISceneLinkableObj {
  void OnRender() override {}
  void OnPerformForAllAtomics(TULM::ZpAtomicCallBack, void*) override {}
  bool OnZoneOrphan() override { return true; }
  void OnGetBoundingVolume(ZwSphere&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The reader works on an image that may be read in place: keep a copy that
  // ends exactly where the input ends.
  std::vector<std::uint8_t> image(data, data + size);
  std::unique_ptr<TULM::KdTree> tree(TULM::KdTree::Import(image.data(), image.size()));
  if (tree == nullptr) return 0;
  tree->SetOccluderListSet(tree->GetImageOccluderListSet());

  Owner owner;
  TULM::SceneObj objs[3];
  const ZwSphere spheres[3] = {{{0, 0, 0}, 1.0f}, {{10, 5, -3}, 50.0f}, {{-1e6f, 0, 0}, 1e9f}};
  for (int i = 0; i < 3; ++i) {
    objs[i].m_pObjInterface = &owner;
    objs[i].m_worldBoundingSphere = spheres[i];
    tree->LinkObj(&objs[i]);
  }
  const TULM::WorldLight* lights = nullptr;
  const TULM::ZoneIndexList* list = nullptr;
  const TULM::OccluderListSet* set = nullptr;
  std::int32_t index = 0;
  TULM::KdNode* leaf = nullptr;
  for (const ZwV3d& p : {ZwV3d{0, 0, 0}, ZwV3d{10, 5, -3}}) {
    tree->GetWorldLights(p, lights, list);
    tree->GetOccluderList(p, set, index, leaf);
  }
  std::vector<ZpAtomic*> none(tree->GetNumWorldAtomics(), nullptr);
  tree->ResolveWorldAtomics(none.data(), static_cast<std::uint32_t>(none.size()), nullptr);
  ClipFrustum frustum;
  const float planes[6][4] = {{0, 0, 1, -1000}, {0, 0, -1, -1}, {-1, 0, 0, -500},
                              {0, 1, 0, -500},  {1, 0, 0, -500}, {0, -1, 0, -500}};
  for (std::uint32_t i = 0; i < 6; ++i) {
    frustum.SetPlane(i, ZwPlane{{planes[i][0], planes[i][1], planes[i][2]}, planes[i][3]});
  }
  const std::uint32_t planeMasks[16] = {};
  ++TULM::DEFAULT_SERIALNUM_TEST_VALUE();
  tree->Render(frustum, ClipFrustum::kAllPlanes, 0, planeMasks);
  tree->Release();
  for (TULM::SceneObj& obj : objs) {
    if (obj.m_pSceneNodeLinks != nullptr) std::abort();  // every link goes with the zone
  }
  return 0;
}
