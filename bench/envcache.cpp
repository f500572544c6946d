// The environment cache over a dense mesh: one frame's slot of the nine
// tests (three rays through the phantom that follows the walker), beside
// the nine plain world rays a frame that it stands in for (goal: at most a
// third of their cost).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_ray_cast_input.h"

namespace {

using TULM::Modules::EnvCollisionCache;
namespace H = TULM::Havok;

// The ground is 120 * 0.5 = 60 units a side, centred on the origin, so it spans -30 to 30. It has
// 121 * 121 = 14641 vertices and 28800 triangles.
constexpr int kGrid = 120;  // cells a side, two triangles each
constexpr float kCell = 0.5f;

// Drives both the walker's position and the frame count handed to the cache. It is never reset, so
// a later benchmark goes on around the circle from where the last one stopped.
std::uint32_t g_frame = 0;
std::uint32_t Frame() { return g_frame; }

// A walker over the bumpy ground.
ZwV3d Walker() {
  // Each frame turns the walker 0.01 radians at radius 8, a step of about 0.08 units, with a full
  // circle every 628 frames or so.
  const float a = 0.01f * static_cast<float>(g_frame);
  return ZwV3d{8.0f * std::cos(a), 0.6f, 8.0f * std::sin(a)};
}
void StartPoint(TULM::Framework::Entity*, ZwV3d& out) { out = Walker(); }

// Owns the physics world for one benchmark call. It is built before the timed loop starts and torn
// down after it ends, so neither is measured.
struct DenseGround {
  DenseGround() {
    KZPhysicsSystem::RegisterTypes();
    manager = H::HavokManager_Open(false);
    std::vector<hkVector4> v;
    std::vector<hkSimpleMeshShape::Triangle> t;
    const float half = 0.5f * kGrid * kCell;
    for (int z = 0; z <= kGrid; ++z)
      for (int x = 0; x <= kGrid; ++x) {
        const float px = x * kCell - half, pz = z * kCell - half;
        v.emplace_back(px, 0.1f * std::sin(px) * std::cos(pz), pz);
      }
    for (int z = 0; z < kGrid; ++z)
      for (int x = 0; x < kGrid; ++x) {
        // A vertex row holds kGrid + 1 = 121 entries. Cell (0, 0) gives a = 0, b = 1, c = 121, d =
        // 122, and both of its triangles are wound to face up.
        const int a = z * (kGrid + 1) + x, b = a + 1, c = a + kGrid + 1, d = c + 1;
        t.push_back({a, c, b});
        t.push_back({b, c, d});
      }
    auto* mesh = new hkSimpleMeshShape(v.data(), static_cast<int>(v.size()), t.data(), static_cast<int>(t.size()));
    auto* tree = new hkMoppBvTreeShape(mesh);
    // The tree keeps its own reference to the mesh, so the creator's is dropped here. The tree and
    // the boxes are handed to their bodies in the same way.
    mesh->removeReference();
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    ground = new hkRigidBody(info);
    tree->removeReference();
    ground->getCollidableRw()->setCollisionFilterInfo(H::CalcFilterInfo(H::LAYER_WORLD, 0, 0));
    manager->mp_World->addEntity(ground);
    // Posts around the walk, for the sideways rays to meet.
    for (int i = 0; i < 24; ++i) {
      // 0.2618 radians is 15 degrees, so 24 posts close the circle. At radius 9.2 their centres
      // stand 1.2 units outside the walk, within reach of a ray 2 units long.
      const float a = 0.2618f * static_cast<float>(i);
      auto* box = new hkBoxShape(hkVector4(0.2f, 1.0f, 0.2f), 0.0f);
      hkRigidBodyCinfo post;
      post.m_shape = box;
      post.m_motionType = hkMotion::MOTION_FIXED;
      post.m_position.set(9.2f * std::cos(a), 1.0f, 9.2f * std::sin(a));
      auto* body = new hkRigidBody(post);
      box->removeReference();
      body->getCollidableRw()->setCollisionFilterInfo(H::CalcFilterInfo(H::LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      posts.push_back(body);
    }
    manager->mp_World->stepDeltaTime(1.0f / 30.0f);
  }
  // Bodies leave the world and lose the constructor's reference before the manager closes, because
  // removeEntity still needs the world.
  ~DenseGround() {
    for (hkRigidBody* p : posts) {
      manager->mp_World->removeEntity(p);
      p->removeReference();
    }
    manager->mp_World->removeEntity(ground);
    ground->removeReference();
    H::HavokManager_Close();
  }
  H::HavokManager* manager = nullptr;
  hkRigidBody* ground = nullptr;
  std::vector<hkRigidBody*> posts;
};

void BM_EnvCacheFrame(benchmark::State& state) {
  DenseGround scene;
  EnvCollisionCache::SetFrameCountFn(&Frame);
  {
    // The inner scope destroys the cache before the frame count function is cleared below, so the
    // function stays set for the cache's whole life.
    EnvCollisionCache cache;
    cache.Init(nullptr, H::CalcFilterInfo(H::LAYER_ENVIRONMENT_COLLISION_CACHE, 31, 1), &StartPoint);
    constexpr std::uint32_t dirs[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100};
    EnvCollisionCache::DirectionTestInfo tests[9];
    for (int i = 0; i < 9; ++i) tests[i].Init(dirs[i], 2.0f, true);
    cache.SetupTests(tests, 9, 4);
    for (auto _ : state) {
      // Must come before PerformTests: the start point and the frame count both come from g_frame,
      // so each pass sees a new frame.
      ++g_frame;
      cache.PerformTests();
      benchmark::DoNotOptimize(cache.GetResults());
    }
  }
  EnvCollisionCache::SetFrameCountFn(nullptr);
}
BENCHMARK(BM_EnvCacheFrame);

void BM_NinePlainRays(benchmark::State& state) {
  DenseGround scene;
  // Eight level directions 45 degrees apart, then straight down. 0.7071 is about 1/sqrt(2), which
  // keeps the diagonals at unit length.
  const ZwV3d dirs[9] = {{0.7071f, 0, 0.7071f}, {0, 0, 1},  {-0.7071f, 0, 0.7071f}, {-1, 0, 0}, {-0.7071f, 0, -0.7071f},
                         {0, 0, -1},            {0.7071f, 0, -0.7071f}, {1, 0, 0}, {0, -1, 0}};
  for (auto _ : state) {
    ++g_frame;
    const ZwV3d at = Walker();
    for (const ZwV3d& d : dirs) {
      // The downward ray runs from y = 0.6 to -1.4 and so crosses the ground, whose height stays
      // within 0.1 of zero.
      const ZwV3d end{at.x + 2.0f * d.x, at.y + 2.0f * d.y, at.z + 2.0f * d.z};
      H::FilteredWorldRayCastInput input(at, end, 0x40002, 0x30000, nullptr, 0);
      // A new collector for each ray, since a closest-hit collector keeps its nearest hit and
      // would cut the next ray short.
      hkClosestRayHitCollector hit;
      scene.manager->mp_World->castRay(input, hit);
      benchmark::DoNotOptimize(hit.hasHit());
    }
  }
}
BENCHMARK(BM_NinePlainRays);

}  // namespace

BENCHMARK_MAIN();
