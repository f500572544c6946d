// The sample yard built from its descriptions: the railing with its loose
// boxes, the terrain and the stack of twelve crate props on the pad.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/guid.h"
#include "framework/core/resource_manager.h"
#include "physics/collidable_info.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/physics_system.h"
#include "physics/world_ray_cast_input.h"
#include "prop_test_support.h"
#include "sample_yard.h"

namespace {

using namespace proptest;
using TULM::Havok::HavokResourceHeader;

// The crate's id in yard.stream; the others are the test's own.
const guid128_t kCrateId(TULM::Common::guidstr_t("{0C4A7E00-0000-0000-0000-000000000001}"));
const guid128_t kTerrainId(0x0C4A7E01u, 0, 0, 1);
const guid128_t kRailingId(0x0C4A7E01u, 0, 0, 2);

// The stack as yard.stream places it: a 3 x 3 layer and a row of three on it.
std::vector<std::array<float, 3>> StackPositions() {
  std::vector<std::array<float, 3>> p;
  for (float z : {0.0f, 0.6f, 1.2f})
    for (float x : {29.4f, 30.0f, 30.6f}) p.push_back({x, 0.35f, z});
  for (float x : {29.4f, 30.0f, 30.6f}) p.push_back({x, 0.95f, 0.6f});
  return p;
}

class Yard : public PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    Load();
  }
  void TearDown() override {
    Clear();
    PropWorld::TearDown();
  }
  // The yard's resources and the stack, as the stream brings them.
  void Load() {
    Dispatch(restest::Section({
        restest::Full(restest::Asset("yard_terrain", kTerrainId, "HKT", Resource(sampleyard::Text("terrain.physics")))),
        restest::Full(restest::Asset("yard_railing", kRailingId, "HKA", Resource(sampleyard::Text("railing.physics")))),
        restest::Full(restest::Asset("yard_crate", kCrateId, "HKO", Resource(sampleyard::Text("crate.physics")))),
    }));
    for (const auto& at : StackPositions()) {
      props.push_back(Make(Packet({kCrateId}, at.data(), [](W::ChunkedPacketWriter& w) {
        w.Section("RigidBodyWrapper").Word(0, 1).Word(9, kOn).Float(10, 10.0f);
        w.Word(6, kOn).Float(7, 0.05f).Float(8, 0.1f).Word(13, kOn).Float(14, 0.7f).Float(15, 0.1f);
        w.Section("CollisionTuner").Word(7, kOn).Word(3, kOn).Float(4, 0.4f).Word(5, kOn).Float(6, 0.9f);
      })));
    }
  }
  void Clear() {
    for (DynamicObjectBehavior* p : props) delete p;
    props.clear();
  }
  static HavokResourceHeader* Header(const guid128_t& id) {
    PXD::CResource* r = PXD::CResourceManager::FindResourceById(&id);
    return r != nullptr ? static_cast<HavokResourceHeader*>(r->m_pResData) : nullptr;
  }
  // Every movable body: the props' and the railing's loose boxes.
  std::vector<hkRigidBody*> Movable() {
    std::vector<hkRigidBody*> bodies;
    for (DynamicObjectBehavior* p : props) bodies.push_back(p->GetRigidBody());
    const KZPhysicsSystem* railing = Header(kRailingId)->GetPhysicsSystem();
    for (int i = 0; i < railing->getNumRigidBodies(); ++i)
      if (railing->getRigidBody(i)->getMotionType() != hkMotion::MOTION_FIXED) bodies.push_back(railing->getRigidBody(i));
    return bodies;
  }
  // Transforms and velocities of every movable body, as bytes.
  std::vector<float> State() {
    std::vector<float> s;
    for (hkRigidBody* b : Movable()) {
      hkTransform t;
      b->getTransform(t);
      hkVector4 v, w;
      b->getLinearVelocity(v);
      b->getAngularVelocity(w);
      for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r) s.push_back(t.getRotation()(r, c));
      for (const hkVector4* x : {&t.getTranslation(), &v, &w}) s.insert(s.end(), {x->m_x, x->m_y, x->m_z});
    }
    return s;
  }
  int Awake() {
    int n = 0;
    for (hkRigidBody* b : Movable()) n += b->isActive() ? 1 : 0;
    return n;
  }

  std::vector<DynamicObjectBehavior*> props;
};

// The boxes land on the stack, wake it, and everything sleeps again within
// the run; a second run from a fresh world ends bit for bit the same.
TEST_F(Yard, BoxesWakeTheStackWhichSettlesAndRunsRepeat) {
  ASSERT_EQ(12u, props.size());
  const std::vector<hkRigidBody*> bodies = Movable();
  ASSERT_EQ(16u, bodies.size());
  EXPECT_EQ(4, Awake()) << "the boxes fall; the crates start asleep";
  int most = 0;
  for (int i = 0; i < 500; ++i) {
    Step();
    most = std::max(most, Awake());
  }
  EXPECT_EQ(16, most) << "the stack woke";
  EXPECT_EQ(0, Awake()) << "and slept again";
  for (hkRigidBody* b : bodies) {
    EXPECT_GT(b->getPosition().m_y, 0.0f) << "every box rests on the crates";
    EXPECT_LT(b->getPosition().m_y, 2.0f);
  }
  // Each prop's entity is where its body is.
  for (DynamicObjectBehavior* p : props) EXPECT_FLOAT_EQ(p->GetRigidBody()->getPosition().m_x, p->GetPosition().x);
  const std::vector<float> first = State();

  Clear();
  UnloadStream();
  Close();
  manager = TULM::Havok::HavokManager_Open(true);
  ASSERT_NE(nullptr, manager);
  world = manager->mp_World;
  Load();
  Step(500);
  const std::vector<float> second = State();
  ASSERT_EQ(first.size(), second.size());
  EXPECT_EQ(0, std::memcmp(first.data(), second.data(), first.size() * sizeof(float)));
}

// A filtered ray onto the terrain's ground names the triangle's material:
// asphalt to the west of x = 0, concrete to the east; a ray whose layers
// leave out the world's misses it.
TEST_F(Yard, FilteredRayOntoTheTerrainNamesTheTrianglesMaterial) {
  HavokResourceHeader* terrain = Header(kTerrainId);
  ASSERT_NE(nullptr, terrain);
  EXPECT_EQ(12 + 6, world->getNumEntities()) << "the terrain is only read: the props, the pad, the railing and the boxes";
  hkRigidBody* ground = terrain->GetCloneOfObject(TULM::Common::HashString_SDBM("ground"));
  ASSERT_NE(nullptr, ground);
  auto* record = new TULM::Havok::CollidableInfo;
  record->SetupRigidBodyFromResource(ground, terrain->GetOriginalObject(TULM::Common::HashString_SDBM("ground")),
                                     terrain, nullptr, TULM::Havok::LAYER_WORLD, 0xFFFFFFFFu);
  ground->removeReference();
  world->addEntity(ground);
  const KZPhysicsSystem* system = terrain->GetPhysicsSystem();
  struct Case {
    float x, z;
    unsigned int layers;
    const KZMaterial* expected;
  };
  constexpr unsigned int kWorld = 1u << TULM::Havok::LAYER_WORLD;
  constexpr unsigned int kObject = 1u << TULM::Havok::LAYER_OBJECT;
  for (const Case& c : {Case{-50, 40, kWorld, system->GetMaterial(0)}, Case{50, 40, kWorld, system->GetMaterial(1)},
                        Case{-50, 40, kObject, nullptr}}) {
    TULM::Havok::FilteredWorldRayCastInput ray(hkVector4(c.x, 5.0f, c.z), hkVector4(c.x, -5.0f, c.z), c.layers,
                                               0x80000000u, nullptr, 0);
    hkWorldRayCastOutput out;
    world->castRay(ray, out);
    if (c.expected == nullptr) {
      EXPECT_FALSE(out.hasHit()) << c.x;
      continue;
    }
    ASSERT_TRUE(out.hasHit()) << c.x;
    EXPECT_EQ(ground->getCollidable(), out.m_rootCollidable);
    EXPECT_EQ(c.expected, TULM::Havok::GetMaterialHitByRaycast(out)) << c.x;
  }
  EXPECT_EQ(1, system->GetMaterial(0)->m_materialType);  // asphalt
  EXPECT_EQ(2, system->GetMaterial(1)->m_materialType);  // concrete
  delete record;  // takes the ground out of the world
}

// Once the stack sleeps, taking a crate of the bottom layer away wakes the
// crate that rested on it, which sinks into the gap (its neighbours' edges
// hold it) and its entity follows.
TEST_F(Yard, RemovingACrateWakesTheOneOnIt) {
  Step(500);
  ASSERT_EQ(0, Awake());
  DynamicObjectBehavior* under = props[4];  // (30, 0.35, 0.6), under the middle of the row
  DynamicObjectBehavior* above = props[10];  // (30, 0.95, 0.6)
  const float before = above->GetPosition().y;
  props.erase(props.begin() + 4);
  delete under;
  EXPECT_TRUE(above->GetRigidBody()->isActive());
  Step(60);
  EXPECT_LT(above->GetPosition().y, before - 0.02f);
  EXPECT_FLOAT_EQ(above->GetRigidBody()->getPosition().m_y, above->GetPosition().y);
}

}  // namespace
