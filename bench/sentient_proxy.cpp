// Characters in a room: the sentient's proxy pass (the animation box's
// closest points, the mean push ramped and limited, then the proxy's
// Update) for 1, 50 and 200 characters, beside the bare proxy Update and
// Bullet's kinematic character controller (btKinematicCharacterController)
// over the same floor and walls (goal: within 1.5 times the bare Update).
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/sentient_compensation.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"

namespace {

using namespace TULM::Havok;
namespace C = TULM::Modules::Compensation;

// Times one frame of moving n characters round a walled room in three ways: proxies with the push
// correction, the same proxies without it, and Bullet's character controllers. KitRoom and
// BulletRoom build their floor and walls from the same kSlabs table and take starting places from
// Start and velocities from Walk, so the rows differ in the mover and not in the scene. The rooms
// are built before the timed loop, and the loop hands Frame a rising frame number that turns the
// walk.
constexpr float kDt = 1.0f / 30.0f;
constexpr float kRadius = 0.38f;
constexpr float kHeight = 1.88f;
constexpr float kRoom = 12.0f;  // half width
// The room: a floor slab and four walls, as centre and half extents.
struct Slab {
  btVector3 centre, half;
};
// The floor's top lies at y = 0 (-0.5 + 0.5) and the walls' inner faces at 12 m (12.5 - 0.5). The
// floor reaches 1 m further out, so it also runs under the walls.
const Slab kSlabs[] = {{{0, -0.5f, 0}, {kRoom + 1, 0.5f, kRoom + 1}},
                       {{kRoom + 0.5f, 1.5f, 0}, {0.5f, 1.5f, kRoom}},
                       {{-kRoom - 0.5f, 1.5f, 0}, {0.5f, 1.5f, kRoom}},
                       {{0, 1.5f, kRoom + 0.5f}, {kRoom, 1.5f, 0.5f}},
                       {{0, 1.5f, -kRoom - 0.5f}, {kRoom, 1.5f, 0.5f}}};

// Character i of n: a grid over the room, walking back and forth towards a
// wall so that the outer ones lean on it.
btVector3 Start(int i, int n) {
  // The smallest square grid that holds n. For n = 50 the side is 8 and the step 22 / 7 = 3.14 m,
  // so character 9 stands in column 1, row 1, at x = z = -7.86. For n = 1 the max keeps the
  // divisor at 1 instead of 0. At n = 200 the step is still 1.57 m, wider than two radii, so
  // nobody starts overlapped.
  const int side = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(n))));
  const float step = 2.0f * (kRoom - 1.0f) / static_cast<float>(std::max(side - 1, 1));
  return btVector3(-kRoom + 1.0f + step * static_cast<float>(i % side), 0.02f,
                   -kRoom + 1.0f + step * static_cast<float>(i / side));
}
btVector3 Walk(int i, int frame) {
  // A steady 2 m/s whose heading turns 0.03 rad a frame: a full circle takes about 209 frames and,
  // unobstructed, is 2.2 m in radius. Adding i shifts neighbours by one radian so that they don't
  // march in step.
  const float a = 0.03f * static_cast<float>(frame) + static_cast<float>(i);
  return btVector3(2.0f * std::cos(a), 0.0f, 2.0f * std::sin(a));
}

// The proxies' room. The compensate flag only switches the push step in Frame; the world, the
// proxies and the walk are the same with and without it.
struct KitRoom {
  KitRoom(int n, bool compensate)
      : count(n), compensation(compensate),
        filter(LAYER_NPC, 0x55, 0x40B3E, 0x20001, nullptr, 0),
        boxFilter(0x40322, 0x20001, nullptr, 0) {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    for (const Slab& s : kSlabs) {
      auto* box = new hkBoxShape(hkVector4(s.half.x(), s.half.y(), s.half.z()), 0.0f);
      hkRigidBodyCinfo info;
      info.m_shape = box;
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_position.set(s.centre.x(), s.centre.y(), s.centre.z());
      auto* body = new hkRigidBody(info);
      // The body holds its own reference to the shape, so the one from new is dropped here and the
      // shape goes when the body does.
      box->removeReference();
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    for (int i = 0; i < n; ++i) {
      auto proxy = std::make_unique<CharacterProxy>();
      ZwMatrixTag m;
      m.right = {1, 0, 0};
      m.up = {0, 1, 0};
      m.at = {0, 0, 1};
      const btVector3 at = Start(i, n);
      m.pos = {at.x(), at.y(), at.z()};
      proxy->Init(nullptr, kHeight, 1.3f, kRadius, kRadius, m, CalcFilterInfo(filter));
      proxies.push_back(std::move(proxy));
      previous.push_back({0.0f, 0.0f});
    }
  }
  // Teardown runs against the order of building: the proxies go while the world and its bodies
  // still exist, then the bodies leave the world and give up the reference from new, and the
  // manager closes last.
  ~KitRoom() {
    proxies.clear();
    for (hkRigidBody* body : bodies) {
      manager->mp_World->removeEntity(body);
      body->removeReference();
    }
    HavokManager_Close();
  }
  void Frame(int frame) {
    const unsigned int boxWord = CalcFilterInfo(boxFilter);
    for (int i = 0; i < count; ++i) {
      CharacterProxy& p = *proxies[i];
      const btVector3 v = Walk(i, frame);
      p.m_vLinearVelocity = ZwV3d{v.x(), v.y(), v.z()};
      if (compensation) {
        // The animated limbs reach a little past the capsule.
        const hkVector4& at = p.m_pCharacterProxy->getPosition();
        const ZwV3d centroid{at(0), at(1) + 0.9f, at(2)};
        ZwV3d push = C::QueryBoxPush(*manager->mp_World, centroid, ZwV3d{0.45f, 0.9f, 0.45f}, boxWord, false);
        // The push is a distance for this frame, so the distance the walk covers by itself (up to
        // 2 / 30 = 0.067 m) is taken off before limiting; otherwise it would be counted twice.
        // Only x and z are corrected, and the push's y is ignored.
        push.x -= p.m_vLinearVelocity.x * kDt;
        push.z -= p.m_vLinearVelocity.z * kDt;
        C::LimitLength(push.x, push.z, C::kMaxCompensation);
        C::Ramp(push.x, previous[i][0], 0.05f);
        C::Ramp(push.z, previous[i][1], 0.05f);
        // Back from a distance to a velocity, since Update takes a velocity and a time step: a
        // push of 0.01 m adds 0.3 m/s.
        p.m_vLinearVelocity.x += push.x / kDt;
        p.m_vLinearVelocity.z += push.z / kDt;
      }
      p.Update(kDt);
    }
    // The shared clock moves once per frame, after the last character, so the whole crowd is
    // updated at the same time stamp.
    TULM::Time::g_simTimeElapsedMSec += 33;
  }

  int count;
  bool compensation;
  DetailedFilterInfo filter;
  DetailedFilterInfo boxFilter;
  HavokManager* manager = nullptr;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::unique_ptr<CharacterProxy>> proxies;
  // Per character, the x and z values that Ramp works from; they start at zero and must outlive
  // the frame.
  std::vector<std::array<float, 2>> previous;
};

// The Bullet counterpart. Bullet keeps plain pointers to shapes, motion states, bodies and ghosts,
// so the room owns them in the vectors below.
struct BulletRoom {
  explicit BulletRoom(int n) : count(n) {
    // Fills the ghosts' own pair caches. Without it the controllers would see no overlaps and pass
    // through the walls.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
    world.setGravity(btVector3(0, -9.8f, 0));
    for (const Slab& s : kSlabs) {
      shapes.push_back(std::make_unique<btBoxShape>(s.half));
      btTransform t;
      t.setIdentity();
      t.setOrigin(s.centre);
      states.push_back(std::make_unique<btDefaultMotionState>(t));
      fixed.push_back(std::make_unique<btRigidBody>(0.0f, states.back().get(), shapes.back().get()));
      world.addRigidBody(fixed.back().get());
    }
    // Bullet's capsule height excludes the two caps: 1.88 - 0.76 = 1.12 m between the cap centres.
    // One shape serves all the ghosts.
    capsule = std::make_unique<btCapsuleShape>(kRadius, kHeight - 2 * kRadius);
    for (int i = 0; i < n; ++i) {
      auto ghost = std::make_unique<btPairCachingGhostObject>();
      btTransform at;
      at.setIdentity();
      // Start gives the foot point while a Bullet capsule is placed by its centre, hence half the
      // height on top.
      at.setOrigin(Start(i, n) + btVector3(0, 0.5f * kHeight, 0));
      ghost->setWorldTransform(at);
      ghost->setCollisionShape(capsule.get());
      ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
      auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), capsule.get(), 0.35f);
      // The mask leaves out CharacterFilter, so the controllers meet the room but not one another.
      world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                               btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
      ghosts.push_back(std::move(ghost));
      controllers.push_back(std::move(controller));
    }
  }
  // The world must be emptied before the members are destroyed, because its own destructor still
  // visits whatever objects are registered.
  ~BulletRoom() {
    for (auto& ghost : ghosts) world.removeCollisionObject(ghost.get());
    for (auto& body : fixed) world.removeRigidBody(body.get());
  }
  void Frame(int frame) {
    // The world is never stepped here, so bounds and pairs are refreshed by hand before the
    // controllers query them.
    world.updateAabbs();
    world.computeOverlappingPairs();
    for (int i = 0; i < count; ++i) {
      // Bullet expects a displacement per step here, not a velocity.
      controllers[i]->setWalkDirection(Walk(i, frame) * kDt);
      controllers[i]->updateAction(&world, kDt);
    }
  }

  int count;
  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  // Declared after the four parts whose addresses it takes, so they are built before it and
  // destroyed after it.
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btGhostPairCallback ghostCallback;
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::unique_ptr<btCapsuleShape> capsule;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> fixed;
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
  std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
};

void BM_SentientProxyPass(benchmark::State& state) {
  KitRoom room(static_cast<int>(state.range(0)), true);
  int frame = 0;
  for (auto _ : state) room.Frame(frame++);
  // Counts character updates: one iteration with 50 characters adds 50 items, which makes the rows
  // comparable per character.
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_SentientProxyPass)->Arg(1)->Arg(50)->Arg(200);

void BM_BareProxyUpdate(benchmark::State& state) {
  KitRoom room(static_cast<int>(state.range(0)), false);
  int frame = 0;
  for (auto _ : state) room.Frame(frame++);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BareProxyUpdate)->Arg(1)->Arg(50)->Arg(200);

void BM_BulletKinematic(benchmark::State& state) {
  BulletRoom room(static_cast<int>(state.range(0)));
  int frame = 0;
  for (auto _ : state) room.Frame(frame++);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BulletKinematic)->Arg(1)->Arg(50)->Arg(200);

}  // namespace

BENCHMARK_MAIN();
