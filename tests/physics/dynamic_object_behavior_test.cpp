// Dynamic props over physics resources delivered by a stream section: the
// cloned body, its placement, sleeping and waking, the attribute overrides,
// the contact tuning, and props that go while the world still holds them.
#include "physics/dynamic_object_behavior.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/toolkits/dynamics.h"
#include "physics/collidable_info.h"
#include "physics/collision_filter.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"
#include "prop_test_support.h"

namespace {

using namespace proptest;
using TULM::Havok::CollisionTuner;
using TULM::Havok::RigidBodyWrapper;

const guid128_t kCrateId(0x0C4A7E00u, 0, 0, 1);
const guid128_t kPairId(0x0C4A7E00u, 0, 0, 2);
const guid128_t kHeavyId(0x0C4A7E00u, 0, 0, 3);
const guid128_t kFixedId(0x0C4A7E00u, 0, 0, 4);
const guid128_t kGroundId(0x0C4A7E00u, 0, 0, 5);

class Props : public PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({
                    restest::Full(restest::Asset("crate", kCrateId, "HKO", Resource(R"(
type HKO
name "crate"
material "wood" type 5 flags 0x0 friction 0.6 restitution 0.2
body "crate" dynamic mass 10 material "wood"
  box 0.25 0.25 0.25
end)"))),
                    restest::Full(restest::Asset("pair", kPairId, "HKO", Resource(R"(
type HKO
name "pair"
body "first" dynamic mass 4
  box 0.25 0.25 0.25
end
body "second" dynamic mass 4
  sphere 0.5
end)"))),
                    restest::Full(restest::Asset("heavy", kHeavyId, "HKO", Resource(R"(
type HKO
name "heavy"
body "heavy" box_inertia mass 2
  box 0.5 0.25 0.25
end)"))),
                    restest::Full(restest::Asset("fixed", kFixedId, "HKO", Resource(R"(
type HKO
name "fixed"
body "post" fixed
  box 0.25 1 0.25
end)"))),
                    restest::Full(restest::Asset("ground", kGroundId, "HKA", Resource(R"(
type HKA
name "ground"
body "ground" fixed position 0 -0.5 0
  box 50 0.5 50
end)"))),
                }));
    ASSERT_EQ(1, world->getNumEntities());  // the ground
  }
};

const float kAt[3] = {2.0f, 3.0f, -1.0f};
const float kLow[3] = {0.0f, 0.3f, 0.0f};

TEST_F(Props, FirstPacketAddsAClonedBodyOnTheObjectLayerAsleepUntilWoken) {
  TULM::Havok::HavokResourceHeader* header = nullptr;
  {
    const Bytes b = Packet({kPairId}, nullptr);
    const PXD::CAttributePacket& p = Bind(b);
    header = TULM::Havok::HavokResource::GetFirstHavokOrdinaryResource(p);
  }
  ASSERT_NE(nullptr, header);
  hkRigidBody* first = header->GetOriginalObject(TULM::Common::HashString_SDBM("first"));
  hkRigidBody* second = header->GetOriginalObject(TULM::Common::HashString_SDBM("second"));

  DynamicObjectBehavior* prop = Make(Packet({kPairId}, kAt));
  hkRigidBody* body = prop->GetRigidBody();
  ASSERT_NE(nullptr, body);
  // A clone of the first body only; the resource's own bodies stay out.
  EXPECT_NE(first, body);
  EXPECT_EQ(first->getCollidable()->getShape(), body->getCollidable()->getShape());
  EXPECT_EQ(nullptr, first->getWorld());
  EXPECT_EQ(nullptr, second->getWorld());
  EXPECT_EQ(world, body->getWorld());
  EXPECT_EQ(2, world->getNumEntities());
  EXPECT_TRUE(prop->IsInitialized());
  // After post-spawn the word names the prop's record, on the object layer.
  ASSERT_NE(nullptr, prop->GetCollidableInfo());
  EXPECT_EQ(body, prop->GetCollidableInfo()->GetHavokObject());
  EXPECT_EQ(TULM::Havok::AsFilterInfo(prop->GetCollidableInfo()), body->getCollidable()->getCollisionFilterInfo());
  EXPECT_EQ(unsigned{TULM::Havok::LAYER_OBJECT},
            TULM::Havok::CollisionFilter::GetLayer(body->getCollidable()->getCollisionFilterInfo()));
  EXPECT_EQ(prop, TULM::Havok::GetEntity(*body));
  EXPECT_FLOAT_EQ(kAt[1], Height(body));

  // Asleep in the air: neither the body nor the entity moves.
  EXPECT_FALSE(body->isActive());
  Step(30);
  EXPECT_FLOAT_EQ(kAt[1], Height(body));
  EXPECT_FLOAT_EQ(kAt[1], prop->GetPosition().y);

  // Pushed through the dynamics helpers: awake, falling, followed by the
  // entity every tick, and asleep again on the ground.
  TULM::Framework::Dynamics::AddForceTorque(prop, ZwV3d{4.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.5f, 0.0f});
  hkVector4 v;
  body->getLinearVelocity(v);
  EXPECT_FLOAT_EQ(1.0f, v.m_x) << "impulse over the mass of 4";
  EXPECT_TRUE(body->isActive());
  Step(10);
  EXPECT_LT(Height(body), kAt[1]);
  EXPECT_FLOAT_EQ(Height(body), prop->GetPosition().y);
  int steps = 0;
  while (body->isActive() && steps < 1200) {
    Step();
    ++steps;
  }
  EXPECT_FALSE(body->isActive()) << "still awake after " << steps << " steps";
  EXPECT_NEAR(0.3f, Height(body), 0.05f) << "resting on the ground";
  EXPECT_FLOAT_EQ(Height(body), prop->GetPosition().y);

  delete prop;
  EXPECT_EQ(1, world->getNumEntities());
}

TEST_F(Props, MassZeroIsFixedAndAFixedBodyIsNotPushed) {
  DynamicObjectBehavior* post = Make(Packet({kFixedId}, kAt));
  hkRigidBody* body = post->GetRigidBody();
  ASSERT_NE(nullptr, body);
  EXPECT_EQ(world, body->getWorld());
  EXPECT_EQ(hkMotion::MOTION_FIXED, body->getMotionType());
  TULM::Framework::Dynamics::AddForceTorque(post, ZwV3d{4.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 3.0f, 0.0f});
  hkVector4 v;
  body->getLinearVelocity(v);
  EXPECT_EQ(0.0f, v.m_x);
  Step(20);
  EXPECT_FLOAT_EQ(kAt[1], Height(body));
  delete post;
}

TEST_F(Props, ALaterPlacementWakesTheBodyStillAndMovesTheEntityAtOnce) {
  DynamicObjectBehavior* prop = Make(Packet({kCrateId}, kAt));
  hkRigidBody* body = prop->GetRigidBody();
  ASSERT_NE(nullptr, body);
  body->activate();
  body->setLinearVelocity(hkVector4(3.0f, 1.0f, 0.0f));
  body->setAngularVelocity(hkVector4(0.0f, 2.0f, 0.0f));
  body->deactivate();

  const float there[3] = {-5.0f, 4.0f, 6.0f};
  Again(prop, Packet({kCrateId}, there));
  EXPECT_TRUE(body->isActive());
  hkVector4 v, w;
  body->getLinearVelocity(v);
  body->getAngularVelocity(w);
  EXPECT_EQ(0.0f, v.length3());
  EXPECT_EQ(0.0f, w.length3());
  EXPECT_FLOAT_EQ(-5.0f, prop->GetPosition().x) << "moved without waiting for the tick";
  EXPECT_FLOAT_EQ(6.0f, body->getPosition().m_z);
  EXPECT_EQ(2, world->getNumEntities()) << "added once";
  delete prop;
}

// The wrapper's overrides by packet: the motion type only from the first,
// the deactivator at once, mass keeping the inertia's shape, velocities,
// damping and surface; values outside the kit's range are refused.
TEST_F(Props, WrapperOverridesApplyAsTheirPacketsSay) {
  DynamicObjectBehavior* prop = Make(Packet({kHeavyId}, kAt, [](W::ChunkedPacketWriter& w) {
    w.Section("RigidBodyWrapper")
        .Word(9, kOn).Float(10, 10.0f)
        .Word(3, kOn).Floats(4, {1.0f, 2.0f, 3.0f}).Floats(5, {0.0f, 0.5f, 0.0f})
        .Word(6, kOn).Float(7, 0.25f).Float(8, 0.5f)
        .Word(13, kOn).Float(14, 0.3f).Float(15, 0.6f);
  }));
  hkRigidBody* body = prop->GetRigidBody();
  ASSERT_NE(nullptr, body);
  // Mass 2 to 10: the inertia is multiplied by 5.
  const hkMatrix3 reference = ResourceInertia(*prop);
  hkMatrix3 inertia;
  body->getInertiaLocal(inertia);
  EXPECT_FLOAT_EQ(10.0f, body->getMass());
  for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(5.0f * reference(i, i), inertia(i, i)) << i;
  hkVector4 v, w;
  body->getLinearVelocity(v);
  body->getAngularVelocity(w);
  EXPECT_FLOAT_EQ(2.0f, v.m_y);
  EXPECT_FLOAT_EQ(0.5f, w.m_y);
  EXPECT_FLOAT_EQ(0.25f, body->getLinearDamping());
  EXPECT_FLOAT_EQ(0.5f, body->getAngularDamping());
  EXPECT_FLOAT_EQ(0.3f, body->getFriction());
  EXPECT_FLOAT_EQ(0.6f, body->getRestitution());
  EXPECT_EQ(hkRigidBodyDeactivator::DEACTIVATOR_SPATIAL, body->getDeactivatorType());

  // A motion type from a later packet does nothing; the deactivator applies.
  Again(prop, Packet({kHeavyId}, nullptr, [](W::ChunkedPacketWriter& w) {
    w.Section("RigidBodyWrapper").Word(1, kOn).Word(2, 6).Word(0, 0);
  }));
  EXPECT_EQ(hkMotion::MOTION_BOX_INERTIA, body->getMotionType());
  EXPECT_EQ(hkRigidBodyDeactivator::DEACTIVATOR_NEVER, body->getDeactivatorType());

  // Out of range or not a mass: refused, the body as it was.
  struct Bad {
    const char* what;
    std::uint32_t command;
    std::uint32_t word;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::uint32_t nanWord;
  std::memcpy(&nanWord, &nan, 4);
  const float minus = -1.0f;
  std::uint32_t minusWord;
  std::memcpy(&minusWord, &minus, 4);
  for (const Bad& bad : {Bad{"deactivator 2", 0, 2}, Bad{"deactivator -1", 0, 0xFFFFFFFFu},
                         Bad{"mass 0", 10, 0}, Bad{"mass -1", 10, minusWord}, Bad{"mass NaN", 10, nanWord}}) {
    Again(prop, Packet({kHeavyId}, nullptr, [&](W::ChunkedPacketWriter& w) {
      w.Section("RigidBodyWrapper").Word(bad.command, bad.word);
    }));
    EXPECT_EQ(hkRigidBodyDeactivator::DEACTIVATOR_NEVER, body->getDeactivatorType()) << bad.what;
    EXPECT_FLOAT_EQ(10.0f, body->getMass()) << bad.what;
  }
  delete prop;

  // The motion type from the first packet applies; a type beyond the kit's
  // is refused; the mass switch leaves a keyframed body alone.
  struct Motion {
    std::uint32_t k;
    hkMotion::MotionType expected;
  };
  for (const Motion& m : {Motion{5, hkMotion::MOTION_KEYFRAMED}, Motion{6, hkMotion::MOTION_FIXED},
                          Motion{8, hkMotion::MOTION_BOX_INERTIA}, Motion{40, hkMotion::MOTION_BOX_INERTIA}}) {
    DynamicObjectBehavior* p = Make(Packet({kHeavyId}, kAt, [&](W::ChunkedPacketWriter& w) {
      w.Section("RigidBodyWrapper").Word(1, kOn).Word(2, m.k).Word(9, kOn).Float(10, 10.0f);
    }));
    ASSERT_NE(nullptr, p->GetRigidBody());
    EXPECT_EQ(m.expected, p->GetRigidBody()->getMotionType()) << m.k;
    if (m.expected == hkMotion::MOTION_KEYFRAMED) {
      EXPECT_FLOAT_EQ(2.0f, p->GetRigidBody()->getRigidMotion()->getDynamicMass()) << "mass kept";
    }
    delete p;
  }
}

TEST_F(Props, CentreOfMassShiftsTheInertiaForThatPacketOnly) {
  DynamicObjectBehavior* prop = Make(Packet({kHeavyId}, kAt, [](W::ChunkedPacketWriter& w) {
    w.Section("RigidBodyWrapper").Word(11, kOn).Floats(12, {0.0f, 0.5f, 0.0f});
  }));
  hkRigidBody* body = prop->GetRigidBody();
  const hkMatrix3 reference = ResourceInertia(*prop);
  hkMatrix3 inertia;
  body->getInertiaLocal(inertia);
  // Parallel axes: m d^2 = 2 x 0.25 about x and z, nothing about y.
  EXPECT_FLOAT_EQ(reference(0, 0) + 0.5f, inertia(0, 0));
  EXPECT_FLOAT_EQ(reference(1, 1), inertia(1, 1));
  EXPECT_FLOAT_EQ(reference(2, 2) + 0.5f, inertia(2, 2));
  EXPECT_FLOAT_EQ(0.5f, body->getCenterOfMassLocal().m_y);
  // A packet without the point shifts nothing more.
  Again(prop, Packet({kHeavyId}, nullptr, [](W::ChunkedPacketWriter& w) {
    w.Section("RigidBodyWrapper").Word(11, kOn);
  }));
  hkMatrix3 again;
  body->getInertiaLocal(again);
  EXPECT_FLOAT_EQ(inertia(0, 0), again(0, 0));
  delete prop;
}

// The tuner's contact rules, told of contacts as the world tells them.
class Tuner : public Props {
 protected:
  void SetUp() override {
    Props::SetUp();
    if (HasFatalFailure()) return;
    prop = Make(Packet({kCrateId}, kAt));
    other = Make(Packet({kCrateId}, kLow));
    ASSERT_NE(nullptr, prop->GetRigidBody());
    hkRigidBodyCinfo info;
    shape = new hkBoxShape(hkVector4(1.0f, 1.0f, 1.0f));
    info.m_shape = shape;
    info.m_motionType = hkMotion::MOTION_FIXED;
    fixed = new hkRigidBody(info);
  }
  void TearDown() override {
    delete prop;
    delete other;
    if (fixed != nullptr) fixed->removeReference();
    if (shape != nullptr) shape->removeReference();
    Props::TearDown();
  }
  // A contact of the prop (side A) with `b`, the normal given.
  hkContactPointAddedEvent Event(hkRigidBody* b, const hkVector4& normal, hkUint16 friction) {
    point.m_separatingNormal = normal;
    material.m_friction = friction;
    hkContactPointAddedEvent e;
    e.m_bodyA = prop->GetRigidBody()->getCollidable();
    e.m_bodyB = b->getCollidable();
    e.m_callbackFiredFrom = prop->GetRigidBody();
    e.m_contactPoint = &point;
    e.m_contactPointMaterial = &material;
    return e;
  }
  CollisionTuner& tuner() { return prop->GetRigidBodyWrapper().GetCollisionTuner(); }

  DynamicObjectBehavior* prop = nullptr;
  DynamicObjectBehavior* other = nullptr;
  hkBoxShape* shape = nullptr;
  hkRigidBody* fixed = nullptr;
  hkContactPoint point;
  hkContactPointMaterial material;
};

TEST_F(Tuner, ImpactClampSlowsAFallingBodyAtAFixture) {
  tuner().m_Enable[CollisionTuner::kEnableImpactClamp] = 1;
  hkRigidBody* body = prop->GetRigidBody();
  struct Case {
    hkVector4 in, out;
  };
  for (const Case& c : {Case{{30, -50, -35}, {30, -20, -20}}, Case{{-30, -25, 5}, {-20, -20, 5}},
                        Case{{1, -10, 1}, {1, -10, 1}}}) {
    body->setLinearVelocity(c.in);
    hkContactPointAddedEvent e = Event(fixed, hkVector4(0, 1, 0), 256);
    tuner().contactPointAddedCallback(e);
    hkVector4 v;
    body->getLinearVelocity(v);
    EXPECT_FLOAT_EQ(c.out.m_x, v.m_x);
    EXPECT_FLOAT_EQ(c.out.m_y, v.m_y);
    EXPECT_FLOAT_EQ(c.out.m_z, v.m_z);
  }
  // Against another prop the clamp does nothing; a rejected point neither.
  body->setLinearVelocity(hkVector4(0, -50, 0));
  hkContactPointAddedEvent e = Event(other->GetRigidBody(), hkVector4(0, 1, 0), 256);
  tuner().contactPointAddedCallback(e);
  hkContactPointAddedEvent rejected = Event(fixed, hkVector4(0, 1, 0), 256);
  rejected.m_status = HK_CONTACT_POINT_REJECT;
  tuner().contactPointAddedCallback(rejected);
  hkVector4 v;
  body->getLinearVelocity(v);
  EXPECT_FLOAT_EQ(-50.0f, v.m_y);
}

TEST_F(Tuner, FloorAndWallFrictionScaleTheContactsFriction) {
  // The crate's own friction is 0.6: a wall friction of 0.15 gives
  // sqrt(0.25) = 0.5 of the contact's, a floor friction of 0.0375 0.25.
  struct Case {
    const char* what;
    int wall, floor;
    hkVector4 normal;
    hkUint16 expected;
  };
  const hkVector4 up(0, 1, 0), side(1, 0, 0), down(0, -1, 0), steep(0.8f, 0.6f, 0), half(0.8660254f, 0.5f, 0),
      flat(0.6f, 0.8f, 0);
  for (const Case& c : {Case{"floor on a floor", 0, 1, up, 64}, Case{"floor under a ceiling", 0, 1, down, 64},
                        Case{"floor only at a wall", 0, 1, side, 256}, Case{"wall at a wall", 1, 0, side, 128},
                        Case{"wall only on a floor", 1, 0, up, 256}, Case{"both at 0.6 up", 1, 1, steep, 64},
                        Case{"both at 0.5 up: a wall", 1, 1, half, 128}, Case{"both at 0.8 up", 1, 1, flat, 64},
                        Case{"neither", 0, 0, up, 256}}) {
    tuner().m_Enable[CollisionTuner::kEnableWallFriction] = c.wall;
    tuner().m_Enable[CollisionTuner::kEnableFloorFriction] = c.floor;
    tuner().m_Attributes[CollisionTuner::kWallFriction] = 0.15f;
    tuner().m_Attributes[CollisionTuner::kFloorFriction] = 0.0375f;
    hkContactPointAddedEvent e = Event(fixed, c.normal, 256);
    tuner().contactPointAddedCallback(e);
    EXPECT_EQ(c.expected, material.m_friction) << c.what;
  }
  // A body without friction has no ratio: the contact keeps its own.
  prop->GetRigidBody()->setFriction(0.0f);
  hkContactPointAddedEvent e = Event(fixed, up, 300);
  tuner().contactPointAddedCallback(e);
  EXPECT_EQ(300, material.m_friction);
}

TEST_F(Tuner, MassScalingAppliesToContactsWithOtherProps) {
  tuner().m_Enable[CollisionTuner::kEnableMassScaling] = 1;
  tuner().m_Attributes[CollisionTuner::kObjectMassFactor] = 4.0f;
  hkContactPointAddedEvent e = Event(other->GetRigidBody(), hkVector4(0, 1, 0), 256);
  tuner().contactPointAddedCallback(e);
  EXPECT_FLOAT_EQ(0.25f, e.m_invMassScaleA);
  EXPECT_FLOAT_EQ(1.0f, e.m_invMassScaleB);
  EXPECT_FLOAT_EQ(10.0f, prop->GetRigidBody()->getMass()) << "the mass itself stays";
  // A factor of 0 scales nothing.
  tuner().m_Attributes[CollisionTuner::kObjectMassFactor] = 0.0f;
  hkContactPointAddedEvent zero = Event(other->GetRigidBody(), hkVector4(0, 1, 0), 256);
  tuner().contactPointAddedCallback(zero);
  EXPECT_FLOAT_EQ(1.0f, zero.m_invMassScaleA);
}

// A tuner listens to its one body and lets it go when it is destroyed or
// told of the body's deletion.
TEST_F(Props, TunerListensToOneBodyAtATime) {
  hkRigidBodyCinfo info;
  hkBoxShape* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
  info.m_shape = shape;
  info.m_mass = 1.0f;
  hkRigidBody* a = new hkRigidBody(info);
  hkRigidBody* b = new hkRigidBody(info);
  {
    const PXD::CAttributePacket& none = Bind(Packet({}, nullptr));
    CollisionTuner tuner(none);
    tuner.SetRigidBody(a);
    tuner.SetRigidBody(b);
    EXPECT_EQ(0, a->getNumCollisionListeners());
    EXPECT_EQ(1, b->getNumCollisionListeners());
    EXPECT_EQ(1, b->getNumEntityListeners());
    tuner.entityDeletedCallback(b);
    EXPECT_EQ(nullptr, tuner.GetRigidBody());
    EXPECT_EQ(0, b->getNumCollisionListeners());
    EXPECT_EQ(0, b->getNumEntityListeners());
    b->removeReference();  // the one the tuner took and no longer holds
    tuner.SetRigidBody(a);
  }
  EXPECT_EQ(0, a->getNumCollisionListeners()) << "the destructor detaches";
  a->removeReference();
  b->removeReference();
  shape->removeReference();
}

// A prop deleted from inside a world step (a contact listener of another
// body deletes it): its body leaves the world when the step ends, and
// nothing reaches the prop or its tuner afterwards.
TEST_F(Props, PropDeletedInsideTheStepLeavesCleanly) {
  DynamicObjectBehavior* prop = Make(Packet({kCrateId}, kLow, [](W::ChunkedPacketWriter& w) {
    w.Section("CollisionTuner").Word(7, kOn).Word(5, kOn).Float(6, 0.9f);
  }));
  DynamicObjectBehavior* faller = Make(Packet({kCrateId}, kAt));
  struct Deleter : hkCollisionListener {
    void contactPointAddedCallback(hkContactPointAddedEvent&) override {
      if (victim != nullptr) delete victim;
      victim = nullptr;
      ++calls;
    }
    DynamicObjectBehavior* victim = nullptr;
    int calls = 0;
  } deleter;
  deleter.victim = prop;
  faller->GetRigidBody()->addCollisionListener(&deleter);
  prop->GetRigidBody()->activate();
  faller->GetRigidBody()->activate();
  faller->GetRigidBody()->setLinearVelocity(hkVector4(0, -20, 0));
  int steps = 0;
  while (deleter.calls == 0 && steps < 200) {
    Step();
    ++steps;
  }
  ASSERT_GT(deleter.calls, 0);
  EXPECT_EQ(2, world->getNumEntities()) << "the ground and the faller";
  Step(30);
  faller->GetRigidBody()->removeCollisionListener(&deleter);
  delete faller;
  EXPECT_EQ(1, world->getNumEntities());
}

// Without a physics resource the first packet deletes the prop (deferred);
// without a world it has no body, and a placement deletes it.
TEST_F(Props, PropsWithoutResourceOrBodyAreDeleted) {
  auto* bare = static_cast<DynamicObjectBehavior*>(
      DynamicObjectBehavior::MakeNew(Bind(Packet({}, kAt))));
  EXPECT_TRUE(bare->IsActive());
  bare->HandleAttributes(Bind(Packet({}, kAt)));
  EXPECT_FALSE(bare->IsActive()) << "queued for deletion";
  EXPECT_FALSE(bare->IsInitialized());
  EXPECT_EQ(nullptr, bare->GetRigidBody());
  delete bare;

  hkWorld* saved = manager->mp_World;
  manager->mp_World = nullptr;
  auto* bodiless = static_cast<DynamicObjectBehavior*>(DynamicObjectBehavior::MakeNew(Bind(Packet({kCrateId}, kAt))));
  manager->mp_World = saved;
  EXPECT_EQ(nullptr, bodiless->GetRigidBody());
  bodiless->HandleAttributes(Bind(Packet({kCrateId}, nullptr)));
  EXPECT_TRUE(bodiless->IsActive()) << "no placement yet";
  EXPECT_TRUE(bodiless->IsInitialized());
  bodiless->HandleAttributes(Bind(Packet({kCrateId}, kAt)));
  EXPECT_FALSE(bodiless->IsActive());
  delete bodiless;
  EXPECT_EQ(1, world->getNumEntities());
}

TEST_F(Props, QueryInterfaceAnswersTheEntityAndThePropOnly) {
  DynamicObjectBehavior* prop = Make(Packet({kCrateId}, kAt));
  struct Case {
    std::uint32_t id;
    bool answers;
  };
  for (const Case& c : {Case{TULM::Framework::Entity::kClassId, true}, Case{DynamicObjectBehavior::kClassId, true},
                        Case{TULM::Framework::Base::kClassId, false}, Case{RigidBodyWrapper::kClassId, false},
                        Case{0, false}}) {
    void* out = this;
    EXPECT_EQ(c.answers, prop->QueryInterface(c.id, out)) << std::hex << c.id;
    EXPECT_EQ(c.answers ? static_cast<void*>(prop) : nullptr, out) << std::hex << c.id;
  }
  delete prop;
}

}  // namespace
