// The scene manager's per-frame work: relinking 1,000 moving objects through
// the update list, and the visibility walk of a 4,095-node zone tree (a
// complete tree of 12 levels) with 16 occluder frusta, beside what a user
// would write instead: a brute-force frustum and occluder test of every object.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/kd_tree.h"
#include "framework/core/scene_manager.h"
#include "writers/zone_tree_writer.h"

namespace {

using quillmoor::writers::ZoneBox;

// Half the side of the square zone: x and z run from -2048 to 2048.
constexpr float kCity = 2048.0f;

// Stands in for a game object behind a scene object's m_pObjInterface. It reports its own sphere
// as the bounding volume and counts render calls, which BM_VisibilityWalk turns into a per-frame
// figure.
class Mover : public TULM::ISceneLinkableObj {
 public:
  void OnRender() override { ++renders; }
  void OnPerformForAllAtomics(TULM::ZpAtomicCallBack, void*) override {}
  bool OnZoneOrphan() override { return true; }
  void OnGetBoundingVolume(ZwSphere& s) override { s = sphere; }

  ZwSphere sphere{};
  TULM::SceneObj* obj = nullptr;
  long renders = 0;
};

// Builds the zone and its objects for one benchmark call. The fixed seed gives the same layout for
// the same object count, so the visibility walk and the brute-force test work on equal scenes.
struct Scene {
  explicit Scene(std::size_t objects) {
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    manager = std::make_unique<TULM::SceneManager>();
    quillmoor::writers::ZoneTreeDesc desc;
    // Eleven levels of splits with the leaves below them make 12 levels, or 2^12 - 1 = 4,095
    // nodes.
    quillmoor::writers::AddSplitNodes(desc, ZoneBox{{-kCity, -64, -kCity}, {kCity, 192, kCity}}, 11);
    image = quillmoor::writers::WriteZoneTree(desc);
    zone = manager->LoadZone(image.data(), image.size(), TULM::Common::guid128_t(1, 0, 0, 0));
    std::mt19937 rng(17);
    // Centres stay within 2040 of the middle, so a sphere of radius 3 reaches 2043 at most and
    // lies wholly inside the zone.
    std::uniform_real_distribution<float> pos(-kCity + 8, kCity - 8);
    // Sized once, before the loop stores the address of each element in its scene object. Growing
    // the vector later would leave those pointers dangling.
    movers.resize(objects);
    for (Mover& m : movers) {
      m.sphere = ZwSphere{{pos(rng), 2.0f, pos(rng)}, 3.0f};
      m.obj = manager->CreateSceneObject();
      m.obj->m_typeID = TULM::RENDER_OBJ_TYPE_ENTITY;
      m.obj->m_pObjInterface = &m;
      m.obj->m_worldBoundingSphere = m.sphere;
      manager->AddObjToScene(*m.obj);
    }
  }
  ~Scene() {
    // Members are destroyed in reverse order, movers first and the manager last, so the objects
    // that point to the movers are released here, and the zone is unloaded while its image still
    // exists.
    for (Mover& m : movers) manager->ReleaseSceneObject(*m.obj);
    manager->UnloadZone(zone);
  }

  std::unique_ptr<TULM::SceneManager> manager;
  std::vector<std::uint8_t> image;
  TULM::KdTree* zone = nullptr;
  std::vector<Mover> movers;
};

void BM_RelinkMovingObjects(benchmark::State& state) {
  Scene scene(1000);
  float step = 0.25f;
  for (auto _ : state) {
    for (Mover& m : scene.movers) {
      // Only the mover's own sphere changes here; OnGetBoundingVolume is how it reports the new
      // position. The step changes sign after each pass, so objects swing by 0.25 and do not drift
      // out of the zone however many passes run.
      m.sphere.center.x += step;
      scene.manager->MarkForRelink(m.obj);
    }
    scene.manager->UpdateSceneObjects();
    step = -step;
  }
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_RelinkMovingObjects)->Unit(benchmark::kMicrosecond);

// A view 60 degrees wide from the city's centre looking along +z, 1,500 deep,
// and 16 box-shaped shadow volumes (six front planes each) in front of it.
struct View {
  // Normals point out of the view and a point on a plane satisfies normal · p = distance. With
  // 0.5236 rad, or 30 degrees, on each side, the view at z = 300 reaches x = -173 to 173.
  View() {
    const float s = std::sin(0.5236f);
    const float c = std::cos(0.5236f);
    const ZwPlane planes[6] = {{{0, 0, 1}, 1500}, {{0, 0, -1}, -1},  {{-c, 0, -s}, 0},
                               {{0, c, -s}, 0},   {{c, 0, -s}, 0},   {{0, -c, -s}, 0}};
    camera = ZwCamera{};
    for (int i = 0; i < 6; ++i) camera.frustumPlanes[i].plane = planes[i];
    for (int k = 0; k < 16; ++k) {
      // Boxes are 60 wide at a spacing of 80, which leaves gaps of 20: the first covers x = -600
      // to -540, the last 600 to 660.
      const float x = -600.0f + 80.0f * k;
      const float b[6] = {x, -64, 300, x + 60, 64, 1500};
      const float p[24] = {1, 0, 0, -b[3], -1, 0, 0, b[0], 0, 1, 0, -b[4],
                           0, -1, 0, b[1], 0, 0, 1, -b[5], 0, 0, -1, b[2]};
      // Each frustum keeps a raw pointer into its planeEqns vector, so that vector must not be
      // resized afterwards, and a copied View would still point into the original.
      planeEqns[k].assign(p, p + 24);
      frusta[k] = TULM::OcclusionFrustum{6, 6, 0, nullptr, planeEqns[k].data()};
    }
    for (int i = 0; i < 6; ++i) {
      // The distance is negated because these planes use normal · p + d = 0, as the occluder
      // equations do: the far plane at z = 1500 gets d = -1500.
      clip.SetPlane(static_cast<std::uint32_t>(i), ZwPlane{planes[i].normal, -planes[i].distance});
    }
  }
  ZwCamera camera;
  ClipFrustum clip;
  std::vector<float> planeEqns[16];
  TULM::OcclusionFrustum frusta[16];
};

void BM_VisibilityWalk(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  View view;
  for (auto _ : state) {
    scene.manager->SetupViewAndOcclusionInfoFromCamera(&view.camera, false);
    TULM::Occlusion::SetOcclusionFrusta(view.frusta, 16);
    scene.manager->Render();
  }
  long drawn = 0;
  for (const Mover& m : scene.movers) drawn += m.renders;
  state.counters["drawn_per_frame"] = static_cast<double>(drawn) / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * state.range(0));
  // The frusta belong to the local view, so they are withdrawn before it goes out of scope.
  TULM::Occlusion::SetOcclusionFrusta(nullptr, 0);
}
BENCHMARK(BM_VisibilityWalk)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

// Every object's sphere against the six view planes, then against every
// occluder's front planes.
void BM_BruteForceFrustumTest(benchmark::State& state) {
  Scene scene(static_cast<std::size_t>(state.range(0)));
  View view;
  for (auto _ : state) {
    long drawn = 0;
    for (Mover& m : scene.movers) {
      const ZwSphere& s = m.obj->m_worldBoundingSphere;
      bool visible = true;
      for (int i = 0; i < 6 && visible; ++i) {
        // One plane with the sphere fully outside is enough to reject it; a sphere that crosses a
        // plane stays visible.
        visible = Primitives::Intersect(s, view.clip.m_vecPlanes[i]) != ITR_OUTSIDE;
      }
      for (int k = 0; k < 16 && visible; ++k) {
        bool inside = true;
        // An occluder hides a sphere only if the sphere is inside all six of its planes. Against
        // the first box, a centre at x = -541 is 1 from the side at -540, less than the radius of
        // 3, so the object is still drawn.
        for (int p = 0; p < 6 && inside; ++p) inside = Primitives::Intersect(s, &view.planeEqns[k][4 * p]) == ITR_INSIDE;
        visible = !inside;
      }
      if (visible) {
        m.OnRender();
        ++drawn;
      }
    }
    benchmark::DoNotOptimize(drawn);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BruteForceFrustumTest)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
