/*
 * Runs sphere and box queries against a small stepped Havok world and checks which entities come
 * back. The fixture builds the bodies, tags most of them with an entity and steps until the
 * falling crate has landed; each test then places a query object, sets its radius or bone, and
 * passes a collector to GetInterpenetrations. Results are compared as entity pointers, sorted
 * where order does not matter. The tests share one reference-counted sphere, so the radius one
 * query sets is the radius of each query holding that shape. Teardown ends with a count of live
 * physics objects, which must be zero.
 */
#include "physics/shape_query_object.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/message_test_support.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "writers/attribute_packet_writer.h"

#include "engine/core/world_family_fixture.h"

namespace {

using namespace TULM::Havok;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Framework::Entity;
using Entities = std::vector<Entity*>;

// Turns a number into a pointer that serves as a mere label. These tests store and compare such
// pointers but never read through them, so no entity has to exist.
Entity* FakeEntity(std::uintptr_t address) { return reinterpret_cast<Entity*>(address); }

// An entity whose bone matrix is the test's.
class BoneEntity : public Entity {
 public:
  using Entity::Entity;
  // The bone asked for is ignored; `bone` is handed out for any. The sphere test moves the holder
  // by SetPosition with the root bone instead, so only the bar cases depend on this matrix.
  void GetWorldToBoneMatrix(TULM::Framework::BoneInfo, ZwMatrix& out) const override { out = bone; }
  ZwMatrix bone;
};

// Takes its list by value, so the caller's order survives. Used where a test asks which entities
// were hit and not in what order.
Entities Sorted(Entities e) {
  std::sort(e.begin(), e.end());
  return e;
}

Entities Hits(const AllEntityCdBodyPairCollector& c) {
  Entities e;
  for (int i = 0; i < c.GetNumEntityHits(); ++i) e.push_back(c.GetEntityHit(i));
  return e;
}

// A stepped world: the ground; three boxes of one entity (object layer,
// group 0x21) side by side; an NPC box of another (group 0x22); a box of no
// entity; a trigger phantom; and a crate that falls from above onto the
// ground while the world steps.
class EntityQueries : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // An ASSERT that fails in the base's SetUp only leaves that function, so the check keeps this
    // one from building on a half-made world.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    manager = HavokManager_Open(false);
    ASSERT_NE(nullptr, manager);
    // Half extents of 0.5 centred at y = -0.5 put the ground's top face at y = 0, the level the
    // other heights are measured from.
    Add(hkVector4(20, 0.5f, 20), hkVector4(0, -0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_WORLD, 0, 0),
        kGround);
    for (float x : {-1.0f, 0.0f, 1.0f})
      Add(kHalf, hkVector4(x, 0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_OBJECT, 0, 0x21), kThreeBoxes);
    Add(kHalf, hkVector4(2.2f, 0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_NPC, 0, 0x22), kNpc);
    Add(kHalf, hkVector4(-2.2f, 0.5f, 0), hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_OBJECT, 0, 0), nullptr);
    crate = Add(kHalf, hkVector4(6, 3, 0), hkMotion::MOTION_DYNAMIC, CalcFilterInfo(LAYER_OBJECT, 0, 0x24), kCrate);
    hkSphereShape* sphere = new hkSphereShape(0.5f);
    hkTransform at = hkTransform::getIdentity();
    at.setTranslation(hkVector4(-4, 0.5f, 0));
    hkSimpleShapePhantom* trigger = new hkSimpleShapePhantom(sphere, at, CalcFilterInfo(LAYER_TRIGGERS, 0, 0x23));
    // The phantom holds the shape from here on, and the world holds the phantom once added; each
    // release drops just the creator's reference.
    sphere->removeReference();
    SetEntity(*trigger, kTrigger);
    manager->mp_World->addPhantom(trigger);
    trigger->removeReference();
    for (int i = 0; i < 180; ++i) manager->mp_World->stepDeltaTime(1.0f / 60.0f);

    // The bytes are a member declared before `bound` and `holder`, so they are destroyed after
    // both.
    packet = CompactPacketWriter(Entity::kClassId).Block(Entity::kClassId, {CompactAttribute::Word(0)}).Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
    holder = std::make_unique<BoneEntity>(bound, Entity::kDefaultLinkPriority);
    sphereShape = new hkSphereShape(1.0f);
  }
  // Runs even when SetUp stopped early, hence the null check. The shape and the holder go before
  // the count of live objects, which would otherwise still include the sphere.
  void TearDown() override {
    if (sphereShape != nullptr) sphereShape->removeReference();
    holder.reset();
    HavokManager_Close();
    EXPECT_EQ(0, physkit::LiveObjectCount());
    WorldFamilyTest::TearDown();
  }
  // The returned pointer is borrowed: the creator's reference is dropped after addEntity, so the
  // body lives as long as the world keeps it. A null entity leaves the body untagged, and only a
  // dynamic body gets mass properties, here for a mass of 1.
  hkRigidBody* Add(const hkVector4& half, const hkVector4& at, hkMotion::MotionType type, unsigned int word,
                   Entity* entity) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = type;
    info.m_collisionFilterInfo = word;
    if (type == hkMotion::MOTION_DYNAMIC) {
      EXPECT_EQ(HK_SUCCESS, hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, 1.0f, info));
    }
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    if (entity != nullptr) SetEntity(*body, entity);
    manager->mp_World->addEntity(body);
    body->removeReference();
    return body;
  }

  const hkVector4 kHalf{0.5f, 0.5f, 0.5f};
  Entity* const kGround = FakeEntity(0x1000);
  Entity* const kThreeBoxes = FakeEntity(0x2100);
  Entity* const kNpc = FakeEntity(0x2200);
  Entity* const kTrigger = FakeEntity(0x2300);
  Entity* const kCrate = FakeEntity(0x2400);
  HavokManager* manager = nullptr;
  hkRigidBody* crate = nullptr;
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
  std::unique_ptr<BoneEntity> holder;
  hkSphereShape* sphereShape = nullptr;
};

TEST_F(EntityQueries, SphereCollectsEachEntityItOverlapsOnceThroughTheFilter) {
  DetailedFilterInfo triggersOnly(1u << LAYER_TRIGGERS, 0x80000000u, nullptr, 0);
  unsigned int boxesId[] = {0x21};
  DetailedFilterInfo excludingBoxes(0xFFFFFFFFu, 0xFFFFFFFFu, boxesId, 1);
  struct Case {
    const char* what;
    ZwV3d at;
    float radius;
    unsigned int word;
    Entities entities;
  };
  // With radius 1.6 the first point reaches all three boxes and the NPC: the nearest edges of the
  // left box (-0.5, 1) and of the NPC box (1.7, 1) are both 1.49 away. The ground, 2 below, stays
  // out of reach.
  const ZwV3d aboveBoxes{0.6f, 2.0f, 0.0f}, atTrigger{-4.0f, 0.3f, 0.0f};
  // In the last case the sphere's centre is 0.2 above the untagged box, within its radius of 0.3,
  // while the nearest tagged box is 0.7 away to the side. The empty result therefore comes from
  // the missing entity and not from a miss.
  const std::vector<Case> cases = {
      {"three bodies of one entity and one of another: two entities", aboveBoxes, 1.6f, 0, {kThreeBoxes, kNpc}},
      {"a camera word does not meet the NPC", aboveBoxes, 1.6f, CalcFilterInfo(LAYER_CAMERA, 0, 0), {kThreeBoxes}},
      {"a player word of the boxes' group skips them", aboveBoxes, 1.6f, CalcFilterInfo(LAYER_PLAYER, 0, 0x21),
       {kNpc}},
      {"a record excluding the boxes' id", aboveBoxes, 1.6f, CalcFilterInfo(excludingBoxes), {kNpc}},
      {"word 0 meets the trigger and the ground", atTrigger, 0.4f, 0, {kGround, kTrigger}},
      {"a triggers-only record meets the trigger alone", atTrigger, 0.4f, CalcFilterInfo(triggersOnly), {kTrigger}},
      {"the crate has fallen onto the ground", ZwV3d{6.0f, 0.3f, 0.0f}, 0.4f, 0, {kGround, kCrate}},
      {"where the crate was: nothing", ZwV3d{6.0f, 3.0f, 0.0f}, 0.4f, 0, {}},
      {"a body of no entity is skipped", ZwV3d{-2.2f, 1.2f, 0.0f}, 0.3f, 0, {}},
  };
  SphereQueryObject query(*sphereShape);
  for (const Case& c : cases) {
    query.SetRadius(c.radius);
    query.SetPosition(c.at);
    query.m_Collidable.setCollisionFilterInfo(c.word);
    AllEntityCdBodyPairCollector collector;
    collector.m_earlyOut = true;  // left over from an earlier use: cleared
    query.GetInterpenetrations(collector, nullptr);
    const Entities hits = Hits(collector);
    EXPECT_EQ(Sorted(c.entities), Sorted(hits)) << c.what;
    // The body pairs are not left behind in the collector; after a query only its entity hits are
    // filled.
    EXPECT_EQ(0, collector.getNumHits()) << c.what;
  }
}

// The entities come in the order their first pair does.
TEST_F(EntityQueries, EntitiesComeInFirstTouchOrder) {
  SphereQueryObject query(*sphereShape);
  query.SetRadius(2.5f);
  query.SetPosition(ZwV3d{0.6f, 1.0f, 0.0f});
  hkAllCdBodyPairCollector pairs;
  query.GetInterpenetrations(pairs, nullptr);
  Entities firstTouch;
  // Builds the expected order by hand from the plain pair list: an entity enters at its first
  // pair, later pairs of it are dropped, and bodies without an entity are passed over. The
  // untagged box, 2.3 away, is within the radius of 2.5 too.
  for (int i = 0; i < pairs.getNumHits(); ++i) {
    Entity* e = GetEntity(pairs.getHit(i).m_rootCollidableB);
    if (e != nullptr && std::find(firstTouch.begin(), firstTouch.end(), e) == firstTouch.end()) firstTouch.push_back(e);
  }
  AllEntityCdBodyPairCollector collector;
  query.GetInterpenetrations(collector, nullptr);
  EXPECT_EQ(3u, firstTouch.size());  // the ground, the three boxes, the NPC
  EXPECT_EQ(firstTouch, Hits(collector));
}

TEST_F(EntityQueries, QueriesFollowTheBone) {
  SphereQueryObject sphere(*sphereShape);
  sphere.SetRadius(1.6f);
  sphere.mp_Entity = holder.get();
  sphere.m_BoneInfo.m_word = TULM::Framework::BoneInfo::kRoot;
  holder->SetPosition(ZwV3d{0.6f, 2.0f, 0.0f});
  sphere.UpdatePosFromBone();
  AllEntityCdBodyPairCollector near;
  sphere.GetInterpenetrations(near, nullptr);
  EXPECT_EQ(Sorted({kThreeBoxes, kNpc}), Sorted(Hits(near)));
  // Moving the holder does not move the query; UpdatePosFromBone has to run again. The landed
  // crate's top is near y = 1, inside the radius of 0.6, while the ground is 1 away, so the crate
  // comes alone.
  holder->SetPosition(ZwV3d{6.0f, 1.0f, 0.0f});
  sphere.SetRadius(0.6f);
  sphere.UpdatePosFromBone();
  AllEntityCdBodyPairCollector fallen;
  sphere.GetInterpenetrations(fallen, nullptr);
  EXPECT_EQ(Entities{kCrate}, Hits(fallen));

  // A thin bar above the middle box meets nothing lying flat; stood up by
  // the bone's rotation (its axes scaled, which the query takes out) it
  // reaches down through the box into the ground.
  hkBoxShape* bar = new hkBoxShape(hkVector4(1.5f, 0.05f, 0.05f));
  ShapeQueryObject barQuery;
  barQuery.SetShape(bar);
  bar->removeReference();
  barQuery.mp_Entity = holder.get();
  struct Case {
    const char* what;
    ZwV3d right, up, at;
    Entities entities;
  };
  const Case cases[] = {
      {"lying flat", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {}},
      {"stood up", {0, 3, 0}, {-2, 0, 0}, {0, 0, 7}, {kGround, kThreeBoxes}},
  };
  // Lying flat at y = 1.3 the bar's underside is at 1.25, clear of the box top at 1. Stood up, its
  // half length of 1.5 spans y from -0.2 to 2.8, but only if the scales 3, 2 and 7 on the axes are
  // removed.
  for (const Case& c : cases) {
    holder->bone.right = c.right;
    holder->bone.up = c.up;
    holder->bone.at = c.at;
    holder->bone.pos = ZwV3d{0.0f, 1.3f, 0.0f};
    barQuery.UpdatePosAndRotFromBone();
    const hkTransform& t = barQuery.m_MotionState.getTransform();
    EXPECT_FLOAT_EQ(1.0f, t.getTranslation().m_w) << c.what;
    EXPECT_NEAR(1.0f, t.getRotation().getColumn(0).length3(), 1e-6f) << c.what;
    AllEntityCdBodyPairCollector collector;
    barQuery.GetInterpenetrations(collector, nullptr);
    EXPECT_EQ(Sorted(c.entities), Sorted(Hits(collector))) << c.what;
  }
}

TEST_F(EntityQueries, ShapeReferencesAndTheWorldGone) {
  const int before = sphereShape->getReferenceCount();
  {
    SphereQueryObject query(*sphereShape);
    EXPECT_EQ(before + 1, sphereShape->getReferenceCount());
    // Setting the shape already held must leave the count alone, and setting another must release
    // the old one: the sphere falls back to `before` while the box rises to 2.
    query.SetShape(sphereShape);  // already held
    EXPECT_EQ(before + 1, sphereShape->getReferenceCount());
    hkBoxShape* box = new hkBoxShape(kHalf);
    query.SetShape(box);
    EXPECT_EQ(before, sphereShape->getReferenceCount());
    EXPECT_EQ(2, box->getReferenceCount());
    query.SetRadius(5.0f);  // no longer a sphere: nothing
    EXPECT_FLOAT_EQ(1.0f, sphereShape->getRadius());
    query.SetShape(sphereShape);
    EXPECT_EQ(1, box->getReferenceCount());
    box->removeReference();
    query.SetRadius(0.25f);  // the shared sphere itself
    EXPECT_FLOAT_EQ(0.25f, sphereShape->getRadius());
  }
  EXPECT_EQ(before, sphereShape->getReferenceCount());

  // Without a shape, and once the world is closed, a query finds nothing.
  ShapeQueryObject bare;
  // The point lies inside the middle box, so the query would hit something if it had a shape.
  bare.SetPosition(ZwV3d{0.0f, 0.5f, 0.0f});
  AllEntityCdBodyPairCollector none;
  bare.GetInterpenetrations(none, nullptr);
  EXPECT_EQ(0, none.GetNumEntityHits());
  SphereQueryObject query(*sphereShape);
  query.SetPosition(ZwV3d{0.0f, 0.5f, 0.0f});
  // Closes the world while a query with a shape is still alive. TearDown calls the close again
  // afterwards, so a second close must do no harm.
  HavokManager_Close();
  AllEntityCdBodyPairCollector closed;
  closed.m_earlyOut = true;
  query.GetInterpenetrations(closed, nullptr);
  EXPECT_EQ(0, closed.GetNumEntityHits());
  // The stale flag is cleared even when there is no world to ask.
  EXPECT_FALSE(closed.m_earlyOut);
}

// More entities than the in-place room: the array grows and keeps them all.
TEST_F(EntityQueries, ManyEntitiesGrowTheHitArray) {
  std::vector<Entity*> expected;
  for (int i = 0; i < 40; ++i) {
    Entity* e = FakeEntity(0x10000 + 0x10 * static_cast<std::uintptr_t>(i));
    // A grid of 8 by 5 small boxes, x from -10 to -8.95 and z from 0 to 0.6. They overlap their
    // neighbours, which does not matter for fixed bodies, and all lie well inside the sphere of
    // radius 3, whose lowest point at y = 2 stays clear of the ground.
    Add(hkVector4(0.1f, 0.1f, 0.1f), hkVector4(-10.0f + 0.15f * static_cast<float>(i % 8), 5.0f,
                                               0.15f * static_cast<float>(i / 8)),
        hkMotion::MOTION_FIXED, CalcFilterInfo(LAYER_OBJECT, 0, 0), e);
    expected.push_back(e);
  }
  manager->mp_World->stepDeltaTime(1.0f / 60.0f);
  SphereQueryObject query(*sphereShape);
  query.SetRadius(3.0f);
  query.SetPosition(ZwV3d{-9.5f, 5.0f, 0.3f});
  AllEntityCdBodyPairCollector collector;
  query.GetInterpenetrations(collector, nullptr);
  EXPECT_EQ(Sorted(expected), Sorted(Hits(collector)));
}

}  // namespace
