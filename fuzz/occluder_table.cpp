// Fuzz target for the occluder-table reader ("OCC"): the input is the table.
// A table the reader accepts gives its copies; a view from a fixed camera
// names every entry as a candidate, builds its frusta and tests boxes against
// them; unloading the table must leave no copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/occluder_table_format.h"
#include "framework/core/kd_tree.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(16, (size + 15) / 16 * 16); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// A 90-degree camera at (0, 2, 0) looking along +z.
void SetCamera(ZwFrame& frame, ZwCamera& camera) {
  frame.modelling.right = {1, 0, 0};
  frame.modelling.up = {0, 1, 0};
  frame.modelling.at = {0, 0, 1};
  frame.modelling.pos = {0, 2, 0};
  camera.object.object.parent = &frame;
  const float k = 0.70710677f;
  const ZwV3d normals[6] = {{0, 0, 1}, {0, 0, -1}, {k, 0, -k}, {0, k, -k}, {-k, 0, -k}, {0, -k, -k}};
  const float distances[6] = {1000.0f, -0.1f, 0.0f, 2.0f * k, 0.0f, -2.0f * k};
  for (int i = 0; i < 6; ++i) {
    camera.frustumPlanes[i].plane.normal = normals[i];
    camera.frustumPlanes[i].plane.distance = distances[i];
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Framework::Modules;
  static MallocAllocator alloc;
  static OccluderMgr mgr(&alloc);
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> image(data, data + size);
  OccluderTocListNode* node = mgr.AddToc(image.data(), image.size());
  if (node != nullptr) {
    std::vector<unsigned char> guids(4);
    std::vector<std::uint8_t> run;
    for (std::uint32_t i = 0; i < node->numOccluders && i < 255; ++i) {
      for (int b = 0; b < 4; ++b) guids.push_back(static_cast<unsigned char>(node->guids[i] >> (24 - 8 * b)));
      run.push_back(static_cast<std::uint8_t>(i + 1));
    }
    run.push_back(0);
    OccluderListSet set{static_cast<std::uint16_t>(run.size()), static_cast<std::uint16_t>(guids.size() / 4),
                        run.data(), guids.data()};
    ZwFrame frame{};
    ZwCamera camera{};
    SetCamera(frame, camera);
    unsigned int count = 0;
    OcclusionFrustum* frusta = mgr.GetOcclusionFrustaForView(count, &camera, &set, 0);
    Check(count <= OccluderMgr::kMaxFrusta && (frusta == nullptr) == (count == 0));
    for (int i = 0; i < 16; ++i) {
      const float x = static_cast<float>(i * 3 - 24);
      const OccluderAABB box{{x, 0, 20, 0}, {x + 1, 1, 21, 0}};
      OccluderMgr::TestAABBoxForOcclusion(frusta, count, &box, nullptr);
    }
    mgr.RemoveToc(node);
  }
  Check(mgr.m_OccluderHashTable.IsEmpty() && mgr.GetTotalOccluderTocs() == 0);
  return 0;
}
