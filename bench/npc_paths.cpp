// The NPCs' path sweeps on a pedestrian block: 40 walkers on a ring of
// sidewalk nodes past kerbs, walls and posts, each testing the frame's step
// ahead and the line to its next node with PathFindingCast (the 0.39 m
// sphere through the kit's linear cast with every hit collected), beside
// Bullet's convexSweepTest with an all-hits callback over the same boxes in
// the same run (goal: within 1.3 times the direct sweeps).
#include <benchmark/benchmark.h>
#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modules/npc/state_machines/path_finding_cast.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace {

using namespace TULM::Havok;

constexpr int kWalkers = 40;
constexpr int kNodes = 24;
constexpr float kRing = 30.0f;
constexpr float kRadius = 0.39f;
constexpr unsigned int kPathLayers = 0x42102;
constexpr unsigned int kNPCMaterials = 0x00020001;

struct Box {
  btVector3 half, at;
};

// The block: a floor, kerb stones along the ring, house walls outside it
// and posts on the sidewalk.
std::vector<Box> Block() {
  std::vector<Box> boxes{{btVector3(60, 0.5f, 60), btVector3(0, -0.5f, 0)}};
  for (int i = 0; i < kNodes; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / kNodes;
    boxes.push_back({btVector3(0.2f, 0.1f, 1.5f),
                     btVector3((kRing - 2.5f) * std::cos(a), 0.1f, (kRing - 2.5f) * std::sin(a))});
    boxes.push_back({btVector3(0.3f, 3.0f, 3.0f),
                     btVector3((kRing + 3.0f) * std::cos(a), 3.0f, (kRing + 3.0f) * std::sin(a))});
    if (i % 3 == 0)
      boxes.push_back({btVector3(0.1f, 1.0f, 0.1f), btVector3((kRing + 0.8f) * std::cos(a + 0.1f), 1.0f,
                                                              (kRing + 0.8f) * std::sin(a + 0.1f))});
  }
  return boxes;
}

btVector3 Node(int i) {
  const float a = 6.2831853f * static_cast<float>(i % kNodes) / kNodes;
  return btVector3(kRing * std::cos(a), 0.0f, kRing * std::sin(a));
}

// Walker w at frame f: between two nodes, a step of 0.05 m a frame, with a
// sideways weave so that some sweeps touch the posts.
btVector3 Walker(int w, int f, btVector3& next) {
  const float along = 0.05f * static_cast<float>(f) + 1.7f * static_cast<float>(w);
  const float seg = std::floor(along / 7.8f);
  const float t = along / 7.8f - seg;
  const int i = static_cast<int>(seg) + w;
  const btVector3 a = Node(i), b = Node(i + 1);
  next = b;
  const btVector3 side = btVector3(a.z() - b.z(), 0, b.x() - a.x()).normalized();
  return a.lerp(b, t) + side * (0.6f * std::sin(0.3f * static_cast<float>(w) + t * 6.0f));
}

struct KitBlock {
  KitBlock() {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    for (const Box& b : Block()) {
      hkBoxShape* shape = new hkBoxShape(hkVector4(b.half.x(), b.half.y(), b.half.z()));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position.set(b.at.x(), b.at.y(), b.at.z());
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
      auto* rb = new hkRigidBody(info);
      shape->removeReference();
      manager->mp_World->addEntity(rb);
      bodies.push_back(rb);
    }
  }
  ~KitBlock() {
    for (hkRigidBody* rb : bodies) {
      manager->mp_World->removeEntity(rb);
      rb->removeReference();
    }
    HavokManager_Close();
  }
  int Frame(int f) {
    int blocked = 0;
    for (int w = 0; w < kWalkers; ++w) {
      btVector3 next, stepTo;
      const btVector3 p = Walker(w, f, next);
      Walker(w, f + 12, stepTo);
      const ZwV3d from{p.x(), p.y() + 0.4f, p.z()};
      blocked += TULM::Modules::PathFindingCast(from, ZwV3d{stepTo.x(), stepTo.y() + 0.4f, stepTo.z()},
                                                kPathLayers, kNPCMaterials, nullptr, 0, true);
      blocked += TULM::Modules::PathFindingCast(from, ZwV3d{next.x(), next.y() + 0.4f, next.z()}, kPathLayers,
                                                kNPCMaterials, nullptr, 0, true);
    }
    return blocked;
  }
  HavokManager* manager = nullptr;
  std::vector<hkRigidBody*> bodies;
};

// Every hit of a sweep, as the path cast collects them.
struct AllHits : btCollisionWorld::ConvexResultCallback {
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
    ++hits;
    if (r.m_hitNormalLocal.y() < 0.5f) wall = true;
    return m_closestHitFraction;
  }
  int hits = 0;
  bool wall = false;
};

struct BulletBlock {
  BulletBlock()
      : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), sphere(kRadius) {
    for (const Box& b : Block()) {
      shapes.push_back(std::make_unique<btBoxShape>(b.half));
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shapes.back().get());
      btTransform t;
      t.setIdentity();
      t.setOrigin(b.at);
      o->setWorldTransform(t);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    world.updateAabbs();
  }
  ~BulletBlock() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  bool Sweep(const btVector3& a, const btVector3& b) {
    btTransform from, to;
    from.setIdentity();
    to.setIdentity();
    from.setOrigin(a + btVector3(0, kRadius, 0));
    to.setOrigin(b + btVector3(0, kRadius, 0));
    AllHits callback;
    world.convexSweepTest(&sphere, from, to, callback, 1.1920929e-07f);
    return callback.wall;
  }
  int Frame(int f) {
    int blocked = 0;
    for (int w = 0; w < kWalkers; ++w) {
      btVector3 next, stepTo;
      const btVector3 p = Walker(w, f, next) + btVector3(0, 0.4f, 0);
      Walker(w, f + 12, stepTo);
      blocked += Sweep(p, stepTo + btVector3(0, 0.4f, 0));
      blocked += Sweep(p, next + btVector3(0, 0.4f, 0));
    }
    return blocked;
  }
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btSphereShape sphere;
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
};

void BM_NPCPathCasts(benchmark::State& state) {
  KitBlock block;
  int f = 0, blocked = 0;
  for (auto _ : state) blocked += block.Frame(f++);
  state.counters["blocked/frame"] = static_cast<double>(blocked) / static_cast<double>(f);
}
BENCHMARK(BM_NPCPathCasts)->Unit(benchmark::kMicrosecond);

void BM_BulletAllHitsSweeps(benchmark::State& state) {
  BulletBlock block;
  int f = 0, blocked = 0;
  for (auto _ : state) blocked += block.Frame(f++);
  state.counters["blocked/frame"] = static_cast<double>(blocked) / static_cast<double>(f);
}
BENCHMARK(BM_BulletAllHitsSweeps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
