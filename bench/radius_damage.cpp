// One blast's radius damage (S_RadiusDamage with a collector: the filtered
// sphere query, each victim's sight test, the knowledge notice) with 50
// entities in range among four walls, beside what a user would write with
// Bullet over the same boxes: one sphere contactTest collecting the objects
// it touches, then a distance loop giving each its scaled damage.
#include <benchmark/benchmark.h>

#include <btBulletCollisionCommon.h>

#include <cmath>
#include <memory>
#include <set>
#include <vector>

#include "bench_framework.h"
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "modules/utils/collision_layers.h"
#include "modules/utils/explosion.h"
#include "modules/weapons/damage_queries.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kVictims = 50;
constexpr float kRadiusFull = 2.0f;
constexpr float kRadiusMax = 6.0f;
constexpr float kDamage = 100.0f;

// The radius goes through ten steps of 0.45, from 1.0 to 5.05, while the angle turns 0.7 rad each
// time. Victim 3 stands at radius 2.35 and angle 2.1. Every centre is inside kRadiusMax, and the
// height 0.9 is half a victim's box, so the boxes stand on y = 0.
ZwV3d VictimAt(int i) {
  const float a = 0.7f * static_cast<float>(i);
  const float r = 1.0f + 4.5f * static_cast<float>(i % 10) / 10.0f;
  return ZwV3d{r * std::cos(a), 0.9f, r * std::sin(a)};
}

// The half extents run from the centre to each face, the form both hkBoxShape and btBoxShape take.
struct Wall {
  ZwV3d centre, half;
};
// Four walls make a closed square around the blast. Their inner faces are at 6.8, beyond the
// blast's radius of 6, and no wall stands between the centre and a victim.
constexpr Wall kWalls[] = {{{7.0f, 1.5f, 0.0f}, {0.2f, 1.5f, 7.0f}},
                           {{-7.0f, 1.5f, 0.0f}, {0.2f, 1.5f, 7.0f}},
                           {{0.0f, 1.5f, 7.0f}, {7.0f, 1.5f, 0.2f}},
                           {{0.0f, 1.5f, -7.0f}, {7.0f, 1.5f, 0.2f}}};

class Victim : public Framework::Entity {
 public:
  explicit Victim(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  bool IsDamageable() const override { return true; }
};

struct Yard {
  Yard() {
    KZPhysicsSystem::RegisterTypes();
    manager = Havok::HavokManager_Open(false);
    Havok::SetupCollisionLayers();
    WeaponUtils::Damage_Open();
    // The smallest packet an Entity is built from: one block with a single zero word. The packet
    // is bound to these bytes, so they are kept in a member declared before it, and every victim
    // is built from the same packet.
    bytes = W::CompactPacketWriter(Framework::Entity::kClassId)
                .Block(Framework::Entity::kClassId, {W::CompactAttribute::Word(0)})
                .Finish();
    packet.Bind(bytes.data(), bytes.size());
    for (const Wall& w : kWalls) Add(w.centre, w.half, Havok::LAYER_WORLD, nullptr);
    for (int i = 0; i < kVictims; ++i) {
      victims.push_back(std::make_unique<Victim>(packet));
      // The entity and its body are placed separately from the same VictimAt, so the two agree
      // from the start.
      victims.back()->SetPosition(VictimAt(i));
      Add(VictimAt(i), ZwV3d{0.3f, 0.9f, 0.3f}, Havok::LAYER_NPC, victims.back().get());
    }
  }
  // The bodies go first, because each victim's body was linked to its entity by SetEntity.
  // removeEntity ends the world's hold on a body and removeReference gives up the one taken at
  // creation.
  ~Yard() {
    for (hkRigidBody* b : bodies) {
      manager->mp_World->removeEntity(b);
      b->removeReference();
    }
    victims.clear();
    Havok::HavokManager_Close();
  }
  void Add(const ZwV3d& at, const ZwV3d& half, unsigned layer, Framework::Entity* owner) {
    auto* shape = new hkBoxShape(hkVector4(half.x, half.y, half.z));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position.set(at.x, at.y, at.z);
    // A fixed body needs no mass or inertia, so none is set in the construction info.
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = Havok::CalcFilterInfo(layer, 0, 0);
    auto* body = new hkRigidBody(info);
    // The body holds its own reference to the shape, so the one from new is given up here and the
    // shape goes away with the body.
    shape->removeReference();
    // Walls come with a null owner and stay unlinked. Victims are linked before the body enters
    // the world, so the world never holds one without its entity.
    if (owner != nullptr) Havok::SetEntity(*body, owner);
    manager->mp_World->addEntity(body);
    bodies.push_back(body);
  }

  Havok::HavokManager* manager = nullptr;
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket packet;
  std::vector<std::unique_ptr<Victim>> victims;
  std::vector<hkRigidBody*> bodies;
};

void BM_RadiusDamage(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Yard yard;
  std::size_t found = 0;
  for (auto _ : state) {
    // A fresh array for each blast keeps hits from piling up between iterations. Its growth and
    // release are part of the measured time.
    Array<SafePtr<Framework::Entity>> hit;
    Modules::S_RadiusDamage(nullptr, ZwV3d{0.0f, 0.0f, 0.0f}, kRadiusFull, kRadiusMax, kDamage, 4, &hit);
    found = hit.Size();
    benchmark::DoNotOptimize(found);
  }
  // This is the count from the last blast, to be compared with kVictims: a fast time with a low
  // count would mean that less work was done.
  state.counters["victims"] = static_cast<double>(found);
}
BENCHMARK(BM_RadiusDamage)->Unit(benchmark::kMicrosecond);

// Bullet calls back once for each contact point, and one box can give several. The set keeps each
// object once, so its damage is added once.
struct Touched : btCollisionWorld::ContactResultCallback {
  btScalar addSingleResult(btManifoldPoint&, const btCollisionObjectWrapper*, int, int,
                           const btCollisionObjectWrapper* other, int, int) override {
    objects.insert(other->getCollisionObject());
    return 0;
  }
  std::set<const btCollisionObject*> objects;
};

void BM_BulletContactTest(benchmark::State& state) {
  btDefaultCollisionConfiguration configuration;
  btCollisionDispatcher dispatcher(&configuration);
  btDbvtBroadphase broadphase;
  btCollisionWorld world(&dispatcher, &broadphase, &configuration);
  std::vector<std::unique_ptr<btBoxShape>> shapes;
  std::vector<std::unique_ptr<btCollisionObject>> objects;
  // Bullet keeps raw pointers to the shape and the object. The vectors own them through
  // unique_ptr, so the addresses hold when a vector grows.
  const auto add = [&](const ZwV3d& at, const ZwV3d& half) {
    shapes.push_back(std::make_unique<btBoxShape>(btVector3(half.x, half.y, half.z)));
    objects.push_back(std::make_unique<btCollisionObject>());
    objects.back()->setCollisionShape(shapes.back().get());
    btTransform t;
    t.setIdentity();
    t.setOrigin(btVector3(at.x, at.y, at.z));
    objects.back()->setWorldTransform(t);
    world.addCollisionObject(objects.back().get());
  };
  for (const Wall& w : kWalls) add(w.centre, w.half);
  for (int i = 0; i < kVictims; ++i) add(VictimAt(i), ZwV3d{0.3f, 0.9f, 0.3f});
  // Nothing moves during the loop, so the bounds are brought up to date once, outside the timing.
  world.updateAabbs();
  btSphereShape sphere(kRadiusMax);
  // The blast is never added to the world; contactTest accepts any object with a shape and a
  // transform.
  btCollisionObject blast;
  blast.setCollisionShape(&sphere);
  btTransform at;
  at.setIdentity();
  blast.setWorldTransform(at);
  double total = 0.0;
  for (auto _ : state) {
    Touched touched;
    world.contactTest(&blast, touched);
    total = 0.0;
    for (const btCollisionObject* o : touched.objects) {
      // The blast is at the origin, so the length of an object's position is its distance,
      // measured to the box's centre and not to its nearest face.
      const float d = o->getWorldTransform().getOrigin().length();
      // x runs from 0 at the full-damage radius to 1 at the outer one. At distance 4 it is (4 - 2)
      // / 4 = 0.5, which gives 100 * (1 - 0.25) = 75. The clamp gives no damage to a box that
      // touches the sphere but has its centre outside it.
      const float x = std::fmin(std::fmax((d - kRadiusFull) / (kRadiusMax - kRadiusFull), 0.0f), 1.0f);
      total += static_cast<double>(kDamage * (d < kRadiusFull ? 1.0f : 1.0f - x * x));
    }
    benchmark::DoNotOptimize(total);
  }
  // The objects are destroyed before the world because they were declared after it, so they have
  // to leave it first.
  for (auto& o : objects) world.removeCollisionObject(o.get());
}
BENCHMARK(BM_BulletContactTest)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
