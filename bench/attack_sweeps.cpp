// Attack volumes swept through a crowd: 50 fighters on a grid, each with
// ten 0.25 spheres moving on an arc through its neighbour, swept every frame
// by the sentient's volume cast (the kit's linear cast with the attack
// filter and the one-hit-per-collidable collector), beside Bullet's
// convexSweepTest called for each volume directly over the same bodies
// (the kit's capsule is Bullet's two-sphere hull of exact radius, so the
// direct sweeps use that shape too; goal: within 1.5 times their time).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "modules/sentient/one_hit_per_collidable_collector.h"
#include "modules/sentient/sentient.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/shape_query_object.h"

namespace {

using namespace TULM::Havok;

// Builds the same crowd once in each physics library and times one Frame call per benchmark
// iteration. Both crowds take their body and sphere centres from Body and Volume, so they sweep
// the same paths. The constructors place the spheres at frame 0; Frame(f) sweeps each from where
// the last call left it to its place at f. Callers therefore count up from 1, one frame at a time.
// Each benchmark reports its hits per frame beside the time.
constexpr int kFighters = 50;
constexpr int kVolumes = 10;
constexpr float kSpacing = 1.2f;
constexpr float kBodyRadius = 0.3f;
constexpr float kBodyHalfHeight = 0.6f;
constexpr float kSphere = 0.25f;

// Fighter i's body centre on a 10 x 5 grid.
btVector3 Body(int i) { return btVector3(kSpacing * static_cast<float>(i % 10), 1.0f, kSpacing * static_cast<float>(i / 10)); }
// Volume v of fighter i at frame f: limbs swinging through the next body.
btVector3 Volume(int i, int v, int f) {
  // A volume turns 0.4 rad a frame, so with the 0.6 radius below each sweep is a chord of about
  // 0.24.
  const float a = 0.4f * static_cast<float>(f) + 0.6f * static_cast<float>(v);
  const btVector3 c = Body(i);
  // The arc reaches 0.9 along x from the fighter's own centre. The next body is at 1.2, and
  // spheres touch it within 0.3 + 0.25 = 0.55, so contact starts near 0.65. Heights run from 0.8
  // below the centre to 0.73 above it.
  return btVector3(c.x() + 0.3f + 0.6f * std::cos(a), c.y() - 0.8f + 0.17f * static_cast<float>(v),
                   c.z() + 0.6f * std::sin(a));
}

struct KitCrowd {
  KitCrowd() {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    body = new hkCapsuleShape(hkVector4(0, -kBodyHalfHeight, 0), hkVector4(0, kBodyHalfHeight, 0), kBodyRadius);
    sphere = new hkSphereShape(kSphere);
    // Sized once before the filters take pointers to its elements; growing it later could move
    // them and leave those pointers dangling.
    excludes.resize(kFighters);
    for (int i = 0; i < kFighters; ++i) {
      hkRigidBodyCinfo info;
      info.m_shape = body;
      info.m_motionType = hkMotion::MOTION_FIXED;
      const btVector3 c = Body(i);
      info.m_position.set(c.x(), c.y(), c.z());
      auto* rb = new hkRigidBody(info);
      // Set before addEntity, so the body enters the world already carrying its layer.
      rb->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_CHAR_BODY, 0, 0));
      manager->mp_World->addEntity(rb);
      bodies.push_back(rb);
    }
    for (int i = 0; i < kFighters; ++i) {
      // One filter serves a fighter's ten queries. It lives on the heap because the queries'
      // filter info is made from its address, which must not change as the vector grows.
      filters.push_back(std::make_unique<DetailedFilterInfo>(0x64340u, 0x7F0000u, &excludes[i], 0u));
      for (int v = 0; v < kVolumes; ++v) {
        auto q = std::make_unique<ShapeQueryObject>();
        q->SetShape(sphere);
        q->m_Collidable.setCollisionFilterInfo(AsFilterInfo(filters.back().get()));
        const btVector3 p = Volume(i, v, 0);
        q->SetPosition(ZwV3d{p.x(), p.y(), p.z()});
        queries.push_back(std::move(q));
      }
    }
  }
  ~KitCrowd() {
    // Queries go before the filters they refer to, and bodies leave the world before the manager
    // closes it.
    queries.clear();
    filters.clear();
    for (hkRigidBody* rb : bodies) {
      manager->mp_World->removeEntity(rb);
      rb->removeReference();
    }
    body->removeReference();
    sphere->removeReference();
    HavokManager_Close();
  }
  int Frame(int f) {
    int hits = 0;
    for (int i = 0; i < kFighters; ++i) {
      for (int v = 0; v < kVolumes; ++v) {
        ShapeQueryObject& q = *queries[static_cast<std::size_t>(i * kVolumes + v)];
        const hkVector4& t = q.m_MotionState.getTransform().getTranslation();
        // Copied out before SetPosition, because t refers into the query's own motion state and
        // would otherwise show the new position.
        const ZwV3d old{t(0), t(1), t(2)};
        const btVector3 p = Volume(i, v, f);
        q.SetPosition(ZwV3d{p.x(), p.y(), p.z()});
        // A fresh collector for each cast keeps one volume's hits out of the next one's count.
        TULM::Modules::OneHitPerCollidableCollector collector;
        TULM::Modules::Sentient::LinearCastVolume(*manager->mp_World, q, old, collector);
        hits += collector.getNumHits();
      }
    }
    return hits;
  }

  HavokManager* manager = nullptr;
  hkCapsuleShape* body = nullptr;
  hkSphereShape* sphere = nullptr;
  std::vector<unsigned int> excludes;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::unique_ptr<DetailedFilterInfo>> filters;
  std::vector<std::unique_ptr<ShapeQueryObject>> queries;
};

// Every hit of a sweep, as the attack collects them.
struct AllHits : btCollisionWorld::ConvexResultCallback {
  // m_closestHitFraction stays at its initial 1, so a near hit does not cull bodies farther along
  // the sweep and they are counted too.
  btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool) override {
    ++hits;
    return r.m_hitFraction;
  }
  int hits = 0;
};

struct BulletCrowd {
  BulletCrowd()
      : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), body(kEnds, kRadii, 2),
        sphere(kSphere) {
    for (int i = 0; i < kFighters; ++i) {
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(&body);
      btTransform t;
      t.setIdentity();
      t.setOrigin(Body(i));
      // Placed before being added, since addCollisionObject computes the broadphase box from the
      // current transform.
      o->setWorldTransform(t);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    world.updateAabbs();
    // Laid out as Frame indexes it: entry 34 is fighter 3, volume 4.
    for (int i = 0; i < kFighters * kVolumes; ++i) positions.push_back(Volume(i / kVolumes, i % kVolumes, 0));
  }
  ~BulletCrowd() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  int Frame(int f) {
    int hits = 0;
    for (int i = 0; i < kFighters; ++i) {
      for (int v = 0; v < kVolumes; ++v) {
        btVector3& at = positions[static_cast<std::size_t>(i * kVolumes + v)];
        btTransform from, to;
        // btTransform's default constructor leaves the rotation unset, and setOrigin does not fill
        // it in.
        from.setIdentity();
        to.setIdentity();
        from.setOrigin(at);
        // Writes through the reference into positions, so this end point is the next frame's
        // start; from must already hold the old value.
        at = Volume(i, v, f);
        to.setOrigin(at);
        AllHits callback;
        world.convexSweepTest(&sphere, from, to, callback);
        hits += callback.hits;
      }
    }
    return hits;
  }

  // Declaration order matters: the world is built from the three members above it and destroyed
  // before them.
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  static inline const btVector3 kEnds[2] = {btVector3(0, -kBodyHalfHeight, 0), btVector3(0, kBodyHalfHeight, 0)};
  static inline const btScalar kRadii[2] = {kBodyRadius, kBodyRadius};
  btMultiSphereShape body;
  btSphereShape sphere;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  std::vector<btVector3> positions;
};

void BM_AttackSweeps(benchmark::State& state) {
  KitCrowd crowd;
  int f = 1;
  int hits = 0;
  for (auto _ : state) hits += crowd.Frame(f++);
  // f ends one past the last frame: after 100 iterations it is 101, so the sum is divided by 100.
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(f - 1);
}
BENCHMARK(BM_AttackSweeps)->Unit(benchmark::kMicrosecond);

void BM_BulletConvexSweeps(benchmark::State& state) {
  BulletCrowd crowd;
  int f = 1;
  int hits = 0;
  for (auto _ : state) hits += crowd.Frame(f++);
  state.counters["hits/frame"] = static_cast<double>(hits) / static_cast<double>(f - 1);
}
BENCHMARK(BM_BulletConvexSweeps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
