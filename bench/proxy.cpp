// Character proxies over the yard's terrain: Update of 64 characters in the
// full manifold mode and in ray-cast mode, beside Bullet's kinematic
// character controller (btKinematicCharacterController) with the same
// capsule over the same ground, walls and ledge, stepped the same way.
#include <benchmark/benchmark.h>

#include <BulletCollision/CollisionDispatch/btGhostObject.h>
#include <BulletDynamics/Character/btKinematicCharacterController.h>
#include <btBulletDynamicsCommon.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

using namespace TULM::Havok;
namespace W = quillmoor::writers;

// Start lays these out as 8 columns by 8 rows, so a larger count adds rows and walks further along
// z.
constexpr int kCharacters = 64;
constexpr float kDt = 1.0f / 60.0f;
constexpr float kRadius = 0.35f;
// This is the full height, both round caps included. Bullet's capsule wants only the straight part
// between the caps, so BulletYard passes 1.8 - 2 * 0.35 = 1.1.
constexpr float kHeight = 1.8f;

// The yard's ground, a wall and a ledge.
constexpr const char* kTerrain = R"(type HKT
name "yard_terrain"
material "asphalt" type 1 flags 0x0 friction 0.8 restitution 0.05
body "ground" fixed material "asphalt"
  mesh
    vertex -100 0 -100
    vertex 0 0 -100
    vertex 0 0 100
    vertex -100 0 100
    vertex 100 0 -100
    vertex 100 0 100
    triangle 0 2 1 material "asphalt"
    triangle 0 3 2 material "asphalt"
    triangle 1 5 4 material "asphalt"
    triangle 1 2 5 material "asphalt"
  end
end
body "wall" fixed position 0 2 -20 material "asphalt"
  box 10 2 0.25
end
body "ledge" fixed position -20 1 0 material "asphalt"
  box 5 1 3
end
)";

// Where character i starts and how it walks: a grid, each on a circle.
btVector3 Start(int i) { return btVector3(-14.0f + 4.0f * (i % 8), 0.05f, -16.0f + 4.0f * (i / 8)); }
// The angle grows 0.02 rad a frame, so one circle takes about 314 frames. At 3 units a second and
// 60 frames a second that is a circle of radius 2.5. Adding i as a phase sends the characters in
// different directions in the same frame.
btVector3 Walk(int i, int frame) {
  const float a = 0.02f * frame + i;
  return btVector3(3.0f * std::cos(a), 0.0f, 3.0f * std::sin(a));
}

struct KitYard {
  // The two modes share the ground, the filter and the starting places; the flag only decides
  // whether SetUseRaycastCharacter is called on each proxy.
  explicit KitYard(bool raycast)
      : filter(LAYER_NPC, 0x55, 1u << LAYER_WORLD | 1u << LAYER_OBJECT, 0xFFFFFFFFu, nullptr, 0) {
    KZPhysicsSystem::RegisterTypes();
    manager = HavokManager_Open(false);
    W::PhysicsResourceDesc desc;
    std::string error;
    W::ParsePhysicsDescription(kTerrain, &desc, &error);
    // The written resource stays in a member declared before the header, so the buffer is
    // destroyed after the header that was read from it.
    bytes = W::WritePhysicsResource(desc);
    header.reset(HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    KZPhysicsSystem* system = header->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      // The layer is set before the body enters the world, so the world sees it as LAYER_WORLD
      // from the start. That is one of the two layer bits given to the characters' filter.
      body->getCollidableRw()->setCollisionFilterInfo(CalcFilterInfo(LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    for (int i = 0; i < kCharacters; ++i) {
      auto proxy = std::make_unique<CharacterProxy>();
      ZwMatrixTag m;
      // The axes are the identity and only the position differs. Start is passed on unraised here,
      // while BulletYard lifts it by half the height because a btCapsuleShape is centred on its
      // origin.
      m.right = {1, 0, 0};
      m.up = {0, 1, 0};
      m.at = {0, 0, 1};
      const btVector3 at = Start(i);
      m.pos = {at.x(), at.y(), at.z()};
      // Each proxy is handed the address of the one shared filter. The filter is the first member,
      // so it is destroyed after the proxies.
      proxy->Init(nullptr, kHeight, 1.0f, kRadius, kRadius, m, AsFilterInfo(&filter));
      if (raycast) proxy->SetUseRaycastCharacter(true, nullptr, true);
      proxies.push_back(std::move(proxy));
    }
  }
  // The order matters: the proxies go while the world still has its bodies, the bodies leave the
  // world before the header they came from is released, and the manager is closed last.
  ~KitYard() {
    proxies.clear();
    for (hkRigidBody* body : bodies) manager->mp_World->removeEntity(body);
    header.reset();
    HavokManager_Close();
  }
  void Frame(int frame) {
    for (int i = 0; i < kCharacters; ++i) {
      const btVector3 v = Walk(i, frame);
      // This is a velocity in units a second, and Update gets the time step separately. The Bullet
      // side takes a displacement for each step instead.
      proxies[i]->m_vLinearVelocity = ZwV3d{v.x(), v.y(), v.z()};
      proxies[i]->Update(kDt);
    }
    // The clock is in whole milliseconds, so a 16.67 ms frame counts as 17. It is a global moved
    // once a frame, after all the characters, and it carries on from one yard to the next.
    TULM::Time::g_simTimeElapsedMSec += 17;
  }

  DetailedFilterInfo filter;
  HavokManager* manager = nullptr;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<HavokResourceHeader> header;
  // These pointers come from the header's physics system. The yard only adds them to the world and
  // removes them; it does not delete them.
  std::vector<hkRigidBody*> bodies;
  std::vector<std::unique_ptr<CharacterProxy>> proxies;
};

// The same scene built from Bullet's own shapes. The sizes and places repeat those in kTerrain, so
// a change to one must be made in the other for the timings to stay comparable.
struct BulletYard {
  BulletYard() {
    // Bullet fills a ghost object's list of overlaps through this callback. Without it the lists
    // stay empty, and the controllers' sweeps find neither ground nor walls.
    broadphase.getOverlappingPairCache()->setInternalGhostPairCallback(&ghostCallback);
    world.setGravity(btVector3(0, -9.8f, 0));
    const btVector3 v[] = {{-100, 0, -100}, {0, 0, -100}, {0, 0, 100}, {-100, 0, 100}, {100, 0, -100}, {100, 0, 100}};
    const int t[][3] = {{0, 2, 1}, {0, 3, 2}, {1, 5, 4}, {1, 2, 5}};
    for (const auto& tri : t) mesh.addTriangle(v[tri[0]], v[tri[1]], v[tri[2]]);
    // The shape keeps a pointer to the mesh instead of copying the triangles, so the mesh is
    // declared before it and has to be complete here.
    groundShape = std::make_unique<btBvhTriangleMeshShape>(&mesh, true);
    Fixed(groundShape.get(), btVector3(0, 0, 0));
    wallShape = std::make_unique<btBoxShape>(btVector3(10, 2, 0.25f));
    Fixed(wallShape.get(), btVector3(0, 2, -20));
    ledgeShape = std::make_unique<btBoxShape>(btVector3(5, 1, 3));
    Fixed(ledgeShape.get(), btVector3(-20, 1, 0));
    capsule = std::make_unique<btCapsuleShape>(kRadius, kHeight - 2 * kRadius);
    for (int i = 0; i < kCharacters; ++i) {
      auto ghost = std::make_unique<btPairCachingGhostObject>();
      btTransform at;
      at.setIdentity();
      // The origin is the capsule's centre: 0.05 + 0.9 = 0.95, which leaves its lowest point 0.05
      // above the ground.
      at.setOrigin(Start(i) + btVector3(0, 0.5f * kHeight, 0));
      ghost->setWorldTransform(at);
      ghost->setCollisionShape(capsule.get());
      ghost->setCollisionFlags(btCollisionObject::CF_CHARACTER_OBJECT);
      // The last argument is the height of a step the controller can climb. It holds raw pointers
      // to the ghost and the capsule, so the controllers are the last members and are destroyed
      // first.
      auto controller = std::make_unique<btKinematicCharacterController>(ghost.get(), capsule.get(), 0.35f);
      // The mask leaves out CharacterFilter, so the ghosts do not pair with one another; only the
      // ground, wall and ledge enter their overlap lists.
      world.addCollisionObject(ghost.get(), btBroadphaseProxy::CharacterFilter,
                               btBroadphaseProxy::StaticFilter | btBroadphaseProxy::DefaultFilter);
      ghosts.push_back(std::move(ghost));
      controllers.push_back(std::move(controller));
    }
  }
  // The ghosts and bodies are declared after the world and so are destroyed before it. They must
  // be taken out here, since the world's destructor walks whatever objects it still holds.
  ~BulletYard() {
    for (auto& ghost : ghosts) world.removeCollisionObject(ghost.get());
    for (auto& body : fixed) world.removeRigidBody(body.get());
  }
  // A mass of 0 makes the body static, and the motion state gives it its place. The shape is
  // borrowed, so the caller must keep it alive as long as the body.
  void Fixed(btCollisionShape* shape, const btVector3& at) {
    btTransform t;
    t.setIdentity();
    t.setOrigin(at);
    states.push_back(std::make_unique<btDefaultMotionState>(t));
    fixed.push_back(std::make_unique<btRigidBody>(0.0f, states.back().get(), shape));
    world.addRigidBody(fixed.back().get());
  }
  void Frame(int frame) {
    // The overlaps the controllers read, then each controller's step.
    world.updateAabbs();
    // Nothing here calls stepSimulation, which would normally refresh the pairs. Without this call
    // the controllers would go on testing the overlaps of an earlier position.
    world.computeOverlappingPairs();
    for (int i = 0; i < kCharacters; ++i) {
      // Bullet takes the walk as a displacement for one step: 3 units a second times 1/60 is 0.05.
      controllers[i]->setWalkDirection(Walk(i, frame) * kDt);
      // The controllers are not registered with the world as actions, so each is stepped by hand.
      controllers[i]->updateAction(&world, kDt);
    }
  }

  btDefaultCollisionConfiguration config;
  btCollisionDispatcher dispatcher{&config};
  btDbvtBroadphase broadphase;
  btSequentialImpulseConstraintSolver solver;
  btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
  btGhostPairCallback ghostCallback;
  btTriangleMesh mesh;
  std::unique_ptr<btBvhTriangleMeshShape> groundShape;
  std::unique_ptr<btBoxShape> wallShape, ledgeShape;
  std::unique_ptr<btCapsuleShape> capsule;
  std::vector<std::unique_ptr<btDefaultMotionState>> states;
  std::vector<std::unique_ptr<btRigidBody>> fixed;
  std::vector<std::unique_ptr<btPairCachingGhostObject>> ghosts;
  std::vector<std::unique_ptr<btKinematicCharacterController>> controllers;
};

void BM_ProxyUpdate_Full(benchmark::State& state) {
  KitYard yard(false);
  int frame = 0;
  // The yard is built before the loop and torn down after it, so neither is timed. The frame
  // number keeps rising, so the characters walk on instead of repeating one step.
  for (auto _ : state) yard.Frame(frame++);
  // One iteration moves all 64 characters, so the items rate reads as character updates a second.
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_ProxyUpdate_Full);

void BM_ProxyUpdate_Raycast(benchmark::State& state) {
  KitYard yard(true);
  int frame = 0;
  for (auto _ : state) yard.Frame(frame++);
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_ProxyUpdate_Raycast);

void BM_ProxyUpdate_BulletKinematic(benchmark::State& state) {
  BulletYard yard;
  int frame = 0;
  for (auto _ : state) yard.Frame(frame++);
  state.SetItemsProcessed(state.iterations() * kCharacters);
}
BENCHMARK(BM_ProxyUpdate_BulletKinematic);

}  // namespace

BENCHMARK_MAIN();
