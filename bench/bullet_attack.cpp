// Shots through a yard: 300 static boxes, 20 standing capsules and 10
// window panes, shot from a ring of muzzles towards its middle. One pellet
// and an 8-pellet volley of the bullet attack (rays through the kit with the
// shot's filter record, panes passed in later passes), beside the same rays
// cast through Bullet's btCollisionWorld::rayTest with a closest-hit
// callback, a pane's ray cast again from the glass (goal: within 2 times
// the bare rays).
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "engine/core/random.h"
#include "modules/weapons/bullet_attack.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace {

using namespace TULM::Havok;

constexpr int kBoxes = 300;
constexpr int kCapsules = 20;
constexpr int kPanes = 10;
constexpr int kMuzzles = 64;
// Measured from a muzzle 40 m out, so a ray reaches 20 m past the middle.
constexpr float kRange = 60.0f;
constexpr float kSpread = 1.5f;

struct Solid {
  // Half extents matter for boxes and panes, though both yards replace a pane's z with 0.02;
  // capsules share one fixed shape and ignore theirs.
  btVector3 at, half;
  int kind;  // 0 box, 1 capsule, 2 pane
};

// The yard, the same on both sides: boxes on a jittered 20 x 15 grid,
// capsules on a ring, panes across the muzzles' lines of fire.
std::vector<Solid> Yard() {
  std::vector<Solid> out;
  // Each yard calls this once, so reseeding restarts the sequence and gives both the same boxes.
  // The draws must stay in the order x, z, height to keep the layout.
  ZpRandomSeed(7);
  for (int i = 0; i < kBoxes; ++i) {
    // Column i % 20 and row i / 20 step by 4 m: box 45 is column 5, row 2, so its corner of the
    // grid is x -18, z -20 before the jitter.
    const float x = -38.0f + 4.0f * static_cast<float>(i % 20) + 1.5f * TULM::WeaponUtils::RandomFraction();
    const float z = -28.0f + 4.0f * static_cast<float>(i / 20) + 1.5f * TULM::WeaponUtils::RandomFraction();
    // The centre stays at y 0.5 while the half height grows, so the top is 1 plus the draw: 0.2
    // gives 1.2, under a level ray at 1.4, and 0.7 gives 1.7, in its way.
    out.push_back({btVector3(x, 0.5f, z), btVector3(0.4f, 0.5f + TULM::WeaponUtils::RandomFraction(), 0.4f), 0});
  }
  for (int i = 0; i < kCapsules; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / kCapsules;
    out.push_back({btVector3(12.0f * std::cos(a), 1.0f, 12.0f * std::sin(a)), btVector3(0.3f, 0.6f, 0.3f), 1});
  }
  for (int i = 0; i < kPanes; ++i) {
    const float a = 6.2831853f * static_cast<float>(i) / kPanes;
    out.push_back({btVector3(25.0f * std::cos(a), 1.5f, 25.0f * std::sin(a)), btVector3(1.5f, 1.0f, 1.5f), 2});
  }
  return out;
}

ZwV3d Muzzle(int i) {
  // The 0.05 turn is about half the step between muzzles. It moves muzzle 0's centre line some 0.6
  // m off the capsule at angle 0, which has a radius of 0.3.
  const float a = 6.2831853f * static_cast<float>(i) / kMuzzles + 0.05f;
  return ZwV3d{40.0f * std::cos(a), 1.4f, 40.0f * std::sin(a)};
}

struct KitYard {
  KitYard() {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    capsule = new hkCapsuleShape(hkVector4(0, -0.6f, 0), hkVector4(0, 0.6f, 0), 0.3f);
    for (const Solid& s : Yard()) {
      // The capsules share one shape, while each box or pane gets a new one that its body will
      // keep alive.
      hkShape* shape = s.kind == 1 ? static_cast<hkShape*>(capsule)
                                   : new hkBoxShape(hkVector4(s.half.x(), s.half.y(), s.kind == 2 ? 0.02f : s.half.z()));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_position.set(s.at.x(), s.at.y(), s.at.z());
      auto* rb = new hkRigidBody(info);
      // The body holds its own reference by now, so the creating one is dropped; the shared
      // capsule's stays until the destructor.
      if (s.kind != 1) shape->removeReference();
      const unsigned int layer = s.kind == 0 ? LAYER_WORLD : (s.kind == 1 ? LAYER_CHAR_BODY : LAYER_WINDOW);
      rb->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(layer, 0, 0));
      manager->mp_World->addEntity(rb);
      bodies.push_back(rb);
    }
  }
  // Bodies leave the world before their last reference goes, and the manager closes at the end
  // because its world is used throughout the loop.
  ~KitYard() {
    for (hkRigidBody* rb : bodies) {
      manager->mp_World->removeEntity(rb);
      rb->removeReference();
    }
    capsule->removeReference();
    HavokManager_Close();
  }
  // Fires one volley from muzzle i level through the middle. The basis matches BulletYard::Shoot:
  // a direction of (-1, 0, 0) gives a right of (0, 0, 1).
  void Shoot(int i, std::uint32_t pellets) const {
    const ZwV3d start = Muzzle(i);
    const float len = std::sqrt(start.x * start.x + start.z * start.z);
    const ZwV3d dir{-start.x / len, 0.0f, -start.z / len};
    const ZwV3d right{dir.z, 0.0f, -dir.x}, up{0.0f, 1.0f, 0.0f};
    const TULM::WeaponUtils::BulletAttack attack(nullptr, nullptr, pellets, kRange, 10.0f, 0.0f, 0.0f, -1, start, dir,
                                                 right, up, kSpread, kSpread, 0, TULM::Modules::AMMO_TYPE_DEFAULT,
                                                 0.0f, 1.0f, nullptr, 0.0f, nullptr, 0, 0, 0.0f, 0.0f, 0.0f);
    attack.Execute(0, 0);
  }

  HavokManager* manager = nullptr;
  hkCapsuleShape* capsule = nullptr;
  std::vector<hkRigidBody*> bodies;
};

struct BulletYard {
  // Bullet's capsule height leaves out the round ends, so 1.2 matches the kit's end points at -0.6
  // and 0.6.
  BulletYard() : dispatcher(&configuration), world(&dispatcher, &broadphase, &configuration), capsule(0.3f, 1.2f) {
    for (const Solid& s : Yard()) {
      btCollisionShape* shape = &capsule;
      if (s.kind != 1) {
        // Collision objects keep a raw pointer to their shape, so each box is allocated on its own
        // and does not move when the vector grows.
        boxes.push_back(std::make_unique<btBoxShape>(btVector3(s.half.x(), s.half.y(), s.kind == 2 ? 0.02f : s.half.z())));
        shape = boxes.back().get();
      }
      auto o = std::make_unique<btCollisionObject>();
      o->setCollisionShape(shape);
      btTransform t;
      t.setIdentity();
      t.setOrigin(s.at);
      o->setWorldTransform(t);
      // Shoot reads this back to tell glass, kind 2, from what stops a ray.
      o->setUserIndex(s.kind);
      world.addCollisionObject(o.get());
      objects.push_back(std::move(o));
    }
    world.updateAabbs();
  }
  // The objects are destroyed before the world, whose own destructor walks the objects it still
  // lists, so they are taken out first.
  ~BulletYard() {
    for (auto& o : objects) world.removeCollisionObject(o.get());
  }
  // The same spread draws as the attack; a pane's ray goes on from the glass.
  int Shoot(int i, std::uint32_t pellets) {
    const ZwV3d s = Muzzle(i);
    const float len = std::sqrt(s.x * s.x + s.z * s.z);
    const btVector3 start(s.x, s.y, s.z), dir(-s.x / len, 0.0f, -s.z / len), right(dir.z(), 0.0f, -dir.x()),
        up(0.0f, 1.0f, 0.0f);
    int hits = 0;
    for (std::uint32_t p = 0; p < pellets; ++p) {
      // Separate statements fix the order of the three draws. With h 1, v 0.5 and a quarter turn,
      // the end point moves 1 m right and not up; the offsets apply at full range, so 1.5 m there
      // is about 1.4 degrees.
      const float h = kSpread * TULM::WeaponUtils::RandomFraction();
      const float v = kSpread * TULM::WeaponUtils::RandomFraction();
      const float a = 6.2831850f * TULM::WeaponUtils::RandomFraction();
      const btVector3 to = start + dir * kRange + right * (h * std::sin(a)) + up * (v * std::cos(a));
      btVector3 from = start;
      // The end point stays put while the start moves on, so later passes cast only what is left
      // of the ray. A ray through two panes into a box counts 3 hits; six passes bound the work.
      for (int pass = 0; pass < 6; ++pass) {
        // A new callback for each pass, since it keeps the closest fraction found and would carry
        // the last pass's limit over.
        btCollisionWorld::ClosestRayResultCallback closest(from, to);
        world.rayTest(from, to, closest);
        if (!closest.hasHit()) break;
        ++hits;
        if (closest.m_collisionObject->getUserIndex() != 2) break;
        // A pane is 0.04 m thick, so starting 0.05 m past the hit point clears the glass when it
        // is crossed head-on.
        from = closest.m_hitPointWorld + (to - from).normalized() * 0.05f;
      }
    }
    return hits;
  }

  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher;
  btDbvtBroadphase broadphase;
  btCollisionWorld world;
  btCapsuleShape capsule;
  std::vector<std::unique_ptr<btBoxShape>> boxes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
};

void BM_BulletAttack(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("engine did not start");
    return;
  }
  const auto pellets = static_cast<std::uint32_t>(state.range(0));
  // Built outside the timed loop, so setting up the world is not measured.
  KitYard yard;
  int i = 0;
  for (auto _ : state) yard.Shoot(i++ % kMuzzles, pellets);
  // The rate divides by elapsed seconds, leaving volleys per 33.37 ms frame: at 10 microseconds a
  // volley it reads about 3337, whatever the pellet count.
  state.counters["shots/frame"] =
      benchmark::Counter(0.03337 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_BulletAttack)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

void BM_BulletRayTest(benchmark::State& state) {
  // The Bullet row needs the engine too: the yard's layout and the spread draw random numbers, and
  // Ready attaches the random-number plug-in.
  if (!bench_framework::Ready()) {
    state.SkipWithError("engine did not start");
    return;
  }
  const auto pellets = static_cast<std::uint32_t>(state.range(0));
  BulletYard yard;
  int i = 0;
  int hits = 0;
  for (auto _ : state) hits += yard.Shoot(i++ % kMuzzles, pellets);
  // Keeps the hit count in use, so the compiler cannot drop the casts as dead work.
  benchmark::DoNotOptimize(hits);
  state.counters["shots/frame"] =
      benchmark::Counter(0.03337 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
// The same pellet counts as the attack's rows, so the two can be compared pair by pair.
BENCHMARK(BM_BulletRayTest)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
