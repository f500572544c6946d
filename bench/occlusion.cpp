// Occlusion frusta per view: 32 candidate occluders of a city street (boxes,
// oriented boxes and block meshes) build up to 16 frusta from a street-level
// eye, then 4,096 prop boxes are tested against the view and those frusta;
// beside it, the same boxes against the view's planes alone. Counters give
// the frusta built and the fraction of boxes culled.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "bench_occluders.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/graphics/occlusion_frusta.h"
#include "framework/core/kd_tree.h"
#include "writers/occluder_table_writer.h"

namespace {

namespace M = TULM::Framework::Modules;
namespace W = quillmoor::writers;

// Serves the occluder manager straight from the C heap. Nothing is counted: AddRef and Release
// both answer 1, so the allocator's lifetime is that of the Street which holds it.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  // Rounds the size up to a multiple of the 16-byte alignment, as aligned_alloc expects: 20 bytes
  // become (20 + 15) / 16 * 16 = 32.
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(16, (size + 15) / 16 * 16); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

constexpr int kOccluders = 32;
constexpr int kBoxes = 4096;

struct Street {
  Street() {
    frame.modelling.right = {1, 0, 0};
    frame.modelling.up = {0, 1, 0};
    frame.modelling.at = {0, 0, 1};
    frame.modelling.pos = {0, 2, 0};
    // The camera holds the address of this Street's own frame, so a copied Street would still
    // point at the frame of the first.
    camera.object.object.parent = &frame;
    const float k = 0.70710677f;
    // Outward normals, k being 1/sqrt(2) to keep the slanted ones at unit length. A point is
    // inside a plane while normal · p <= distance. With the eye at height 2, plane 3 gives k * (y
    // - z) <= 2k, that is y - 2 <= z, the upper edge of a 90 degree view; plane 1 gives z >= 0.1.
    const ZwV3d normals[6] = {{0, 0, 1}, {0, 0, -1}, {k, 0, -k}, {0, k, -k}, {-k, 0, -k}, {0, -k, -k}};
    const float distances[6] = {500.0f, -0.1f, 0.0f, 2.0f * k, 0.0f, -2.0f * k};
    for (int i = 0; i < 6; ++i) {
      camera.frustumPlanes[i].plane.normal = normals[i];
      camera.frustumPlanes[i].plane.distance = distances[i];
      // The same planes turned round for InView: normal negated, distance kept, so the sum is
      // positive inside. At z = 10 the near plane gives 10 - 0.1 = 9.9.
      inward[i][0] = -normals[i].x;
      inward[i][1] = -normals[i].y;
      inward[i][2] = -normals[i].z;
      inward[i][3] = distances[i];
    }
    // Buildings on both sides of the street and across it further on.
    W::OccluderTableDesc desc;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < kOccluders; ++i) {
      // Each pair shares a z, one building on either side: 0 and 1 start at 15, 30 and 31 at 195.
      // With a depth of 9 and a step of 12, 3 m gaps stay open between rows.
      const float z = 15.0f + 12.0f * static_cast<float>(i / 2);
      const float side = (i % 2 == 0) ? -1.0f : 1.0f;
      W::OccluderDesc d;
      d.guid = static_cast<std::uint32_t>(i + 1);
      // The i % 5 term cancels on the left, where the far edge is always -40 + 34 = -6, and
      // shortens the right-hand buildings instead. The street between x = -6 and x = 6 stays
      // clear.
      const float x0 = side < 0 ? -40.0f + static_cast<float>(i % 5) : 6.0f;
      const std::array<float, 3> min{x0, 0.0f, z}, max{x0 + 34.0f - static_cast<float>(i % 5), 12.0f + static_cast<float>(i % 7), z + 9.0f};
      // Out of 32 occluders this makes 4 meshes (3, 11, 19, 27), 4 oriented boxes (5, 13, 21, 29)
      // and 24 plain boxes.
      if (i % 8 == 3) {
        d.type = 2;
        W::AddBlockToMesh(d, min, max);
      } else if (i % 8 == 5) {
        d.type = 1;
        d.centre = {(min[0] + max[0]) * 0.5f, (min[1] + max[1]) * 0.5f, (min[2] + max[2]) * 0.5f};
        d.half = {(max[0] - min[0]) * 0.5f, (max[1] - min[1]) * 0.5f, (max[2] - min[2]) * 0.5f};
        d.yawDegrees = 10.0f;
      } else {
        d.type = 0;
        d.min = min;
        d.max = max;
      }
      desc.occluders.push_back(d);
      ids.push_back(d.guid);
    }
    table = W::WriteOccluderTable(desc);
    node = mgr.AddToc(table.data(), table.size());
    set = bench_occluders::EveryOccluder(ids, guids, run);
    // A fixed seed gives each benchmark run the same boxes, which keeps the culled fractions
    // comparable.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> x(-120.0f, 120.0f), z(2.0f, 400.0f), y(0.0f, 3.0f);
    for (int i = 0; i < kBoxes; ++i) {
      const float bx = x(rng), by = y(rng), bz = z(rng);
      boxes.push_back(M::OccluderAABB{{bx, by, bz, 0.0f}, {bx + 1.0f, by + 1.5f, bz + 1.0f, 0.0f}});
    }
  }
  // Runs before the members are destroyed, so the table, the manager and its allocator still exist
  // when the entry is taken out.
  ~Street() { mgr.RemoveToc(node); }

  bool InView(const M::OccluderAABB& b) const {
    const M::BoxExtent extent(b.m_min, b.m_max);
    // Starts at 1 to pass over the far plane: it lies at z = 500 and no box reaches beyond 401, so
    // testing it could reject nothing. A box across several planes counts as in view.
    for (int p = 1; p < 6; ++p) {
      if (extent.RelationTo(inward[p]) == 0) return false;
    }
    return true;
  }

  // Declared before the manager that is given its address, so it is built first and destroyed
  // last.
  MallocAllocator alloc;
  M::OccluderMgr mgr{&alloc};
  std::vector<std::uint8_t> table;
  M::OccluderTocListNode* node = nullptr;
  std::vector<std::uint8_t> run;
  std::vector<unsigned char> guids;
  M::OccluderListSet set{};
  ZwFrame frame{};
  ZwCamera camera{};
  float inward[6][4];
  std::vector<M::OccluderAABB> boxes;
};

// Built on the first call and then shared by the benchmarks. They call it ahead of their timed
// loops, which keeps the set-up out of the measurements.
Street& TheStreet() {
  static Street street;
  return street;
}

void BM_OcclusionView(benchmark::State& state) {
  Street& s = TheStreet();
  long culled = 0;
  unsigned frusta = 0;
  for (auto _ : state) {
    unsigned int count = 0;
    // The frusta are rebuilt in each iteration, so the time covers one whole view: building, then
    // testing.
    M::OcclusionFrustum* f = s.mgr.GetOcclusionFrustaForView(count, &s.camera, &s.set, 0);
    frusta = count;
    long hidden = 0;
    for (const M::OccluderAABB& b : s.boxes) {
      // The view test comes first and short-circuits, so only boxes that pass the planes pay for
      // the occlusion test.
      if (!s.InView(b) || M::OccluderMgr::TestAABBoxForOcclusion(f, count, &b, nullptr)) ++hidden;
    }
    culled = hidden;
    benchmark::DoNotOptimize(hidden);
  }
  state.counters["frusta"] = frusta;
  // Taken from the last iteration, as a fraction: 1,024 hidden boxes would give 0.25. It includes
  // boxes outside the view, so the occluders' own share is this minus BM_FrustumOnly's figure.
  state.counters["culled"] = static_cast<double>(culled) / kBoxes;
}
BENCHMARK(BM_OcclusionView)->Unit(benchmark::kMicrosecond);

// The frusta alone, without the box tests.
void BM_OcclusionFrusta(benchmark::State& state) {
  Street& s = TheStreet();
  for (auto _ : state) {
    unsigned int count = 0;
    benchmark::DoNotOptimize(s.mgr.GetOcclusionFrustaForView(count, &s.camera, &s.set, 0));
  }
}
BENCHMARK(BM_OcclusionFrusta)->Unit(benchmark::kMicrosecond);

void BM_FrustumOnly(benchmark::State& state) {
  Street& s = TheStreet();
  long culled = 0;
  for (auto _ : state) {
    long hidden = 0;
    for (const M::OccluderAABB& b : s.boxes) {
      // The same InView as in BM_OcclusionView, which makes this the baseline for both its time
      // and its culled fraction.
      if (!s.InView(b)) ++hidden;
    }
    culled = hidden;
    benchmark::DoNotOptimize(hidden);
  }
  state.counters["culled"] = static_cast<double>(culled) / kBoxes;
}
BENCHMARK(BM_FrustumOnly)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
