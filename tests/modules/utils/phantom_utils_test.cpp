// Phantoms kept around an entity: made once and then only moved, in the
// world only between activate and deactivate, the box of the entity's
// corners in the world; and the thrown body's contact listener, which hands
// contacts to its entity's Touch and drops those it answers true for.
#include "modules/utils/phantom_utils.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/utils/projectile_listener.h"
#include "physics/collision_filter.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "../../physics/prop_test_support.h"

namespace {

using namespace TULM::Havok;
using proptest::PropWorld;
namespace PU = TULM::PhantomUtils;

class Toucher : public TULM::Framework::Entity {
 public:
  explicit Toucher(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  bool Touch(Entity* other, int type, const hkRootCdPoint& point) override {
    others.push_back(other);
    types.push_back(type);
    points.push_back(point);
    return reject;
  }
  bool reject = false;
  std::vector<Entity*> others;
  std::vector<int> types;
  std::vector<hkRootCdPoint> points;
};

class Phantoms : public PropWorld {
 protected:
  std::unique_ptr<Toucher> MakeToucher(float x, float y, float z) {
    proptest::W::ChunkedPacketWriter w("Entity");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
    return std::make_unique<Toucher>(Bind(w.Finish()));
  }
  static hkAabb Box(float x0, float y0, float z0, float x1, float y1, float z1) {
    hkAabb box;
    box.m_min = hkVector4(x0, y0, z0);
    box.m_max = hkVector4(x1, y1, z1);
    return box;
  }
};

TEST_F(Phantoms, MadeOnceThenMovedAndInTheWorldOnlyWhenActive) {
  auto owner = MakeToucher(0, 0, 0);
  hkAabbPhantom* phantom = nullptr;
  PU::UpdatePhantomWithAabb(owner.get(), phantom, Box(0, 0, 0, 1, 1, 1), LAYER_OBSTACLE_DETECT);
  ASSERT_NE(nullptr, phantom);
  hkAabbPhantom* const made = phantom;
  EXPECT_EQ(CalcFilterInfo(LAYER_OBSTACLE_DETECT, 31, 0), phantom->getCollidable()->getCollisionFilterInfo());
  EXPECT_EQ(owner.get(), GetEntity(*phantom));
  EXPECT_EQ(nullptr, phantom->getWorld()) << "a new phantom stays out of the world";

  PU::UpdatePhantomWithAabb(owner.get(), phantom, Box(2, 0, 0, 3, 1, 1), LAYER_WORLD);
  EXPECT_EQ(made, phantom) << "moved, not made again";
  EXPECT_EQ(2.0f, phantom->getAabb().m_min(0));
  EXPECT_EQ(CalcFilterInfo(LAYER_OBSTACLE_DETECT, 31, 0), phantom->getCollidable()->getCollisionFilterInfo());

  PU::ActivatePhantom(phantom);
  EXPECT_EQ(world, phantom->getWorld());
  PU::ActivatePhantom(phantom);  // already in: nothing
  EXPECT_EQ(world, phantom->getWorld());
  PU::DeactivatePhantom(phantom);
  EXPECT_EQ(nullptr, phantom->getWorld());
  PU::DeactivatePhantom(phantom);  // in no world: nothing
  EXPECT_EQ(made, phantom) << "neither frees nor clears";
  hkAabbPhantom* none = nullptr;
  PU::ActivatePhantom(none);
  PU::DeactivatePhantom(none);
  phantom->removeReference();
}

// The layer form keeps the low 8 bits of the layer; the filter-record form
// takes the record's word.
TEST_F(Phantoms, FilterWordsOfBothForms) {
  hkAabbPhantom* byLayer = nullptr;
  PU::UpdatePhantomWithAabb(nullptr, byLayer, Box(0, 0, 0, 1, 1, 1), 0x100u | LAYER_NPC);
  ASSERT_NE(nullptr, byLayer);
  EXPECT_EQ(CalcFilterInfo(LAYER_NPC, 31, 0), byLayer->getCollidable()->getCollisionFilterInfo());
  byLayer->removeReference();
  const DetailedFilterInfo record(0x00000112u, 0u, nullptr, 0);
  hkAabbPhantom* byRecord = nullptr;
  PU::UpdatePhantomWithAabb(nullptr, byRecord, Box(0, 0, 0, 1, 1, 1), record);
  ASSERT_NE(nullptr, byRecord);
  EXPECT_EQ(CalcFilterInfo(record), byRecord->getCollidable()->getCollisionFilterInfo());
  byRecord->removeReference();
}

// Corners in the entity's space, turned a quarter about y and moved: the
// box of the turned corners.
TEST_F(Phantoms, TheBoxOfTheEntitysCornersInTheWorld) {
  auto owner = MakeToucher(10, 0, 0);
  ZwMatrix m = *owner->GetMatrix();
  m.right = {0, 0, -1};
  m.up = {0, 1, 0};
  m.at = {1, 0, 0};
  m.pos = {10, 1, 5};
  owner->SetMatrix(m);
  ZwV3d corners[8];
  for (int i = 0; i < 8; ++i)
    corners[i] = ZwV3d{(i & 1) ? 2.0f : -2.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 0.5f : -0.5f};
  hkAabbPhantom* phantom = nullptr;
  PU::UpdatePhantom(owner.get(), phantom, corners, LAYER_OBSTACLE_DETECT);
  ASSERT_NE(nullptr, phantom);
  const hkAabb& box = phantom->getAabb();
  EXPECT_FLOAT_EQ(9.5f, box.m_min(0));
  EXPECT_FLOAT_EQ(10.5f, box.m_max(0));
  EXPECT_FLOAT_EQ(1.0f, box.m_min(1));
  EXPECT_FLOAT_EQ(2.0f, box.m_max(1));
  EXPECT_FLOAT_EQ(3.0f, box.m_min(2));
  EXPECT_FLOAT_EQ(7.0f, box.m_max(2));
  phantom->removeReference();
}

// The listener's entity is told of a contact with the other body's entity,
// its own body first in the point, whichever side of the event it is.
// Contacts between two bodies not its own name nobody.
TEST_F(Phantoms, ListenerHandsContactsToTheEntity) {
  auto self = MakeToucher(0, 0, 0);
  auto other = MakeToucher(0, 0, 0);
  hkAabbPhantom* mine = nullptr;
  hkAabbPhantom* theirs = nullptr;
  PU::UpdatePhantomWithAabb(self.get(), mine, Box(0, 0, 0, 1, 1, 1), LAYER_OBJECT);
  PU::UpdatePhantomWithAabb(other.get(), theirs, Box(0, 0, 0, 1, 1, 1), LAYER_OBJECT);
  ASSERT_TRUE(mine != nullptr && theirs != nullptr);
  const hkCdBody triangle(theirs->getCollidable(), nullptr, 7);
  hkContactPoint contact;
  contact.m_position = hkVector4(1, 2, 3);
  contact.m_separatingNormal = hkVector4(0, 1, 0);
  ProjectileListener listener(self.get());
  for (const bool ourSideFirst : {true, false}) {
    SCOPED_TRACE(ourSideFirst);
    self->others.clear();
    self->points.clear();
    hkContactPointAddedEvent event;
    event.m_bodyA = ourSideFirst ? static_cast<const hkCdBody*>(mine->getCollidable()) : &triangle;
    event.m_bodyB = ourSideFirst ? &triangle : static_cast<const hkCdBody*>(mine->getCollidable());
    event.m_contactPoint = &contact;
    listener.contactPointAddedCallback(event);
    ASSERT_EQ(1u, self->others.size());
    EXPECT_EQ(other.get(), self->others[0]);
    EXPECT_EQ(0, self->types[0]);
    EXPECT_EQ(mine->getCollidable(), self->points[0].m_rootCollidableA);
    EXPECT_EQ(theirs->getCollidable(), self->points[0].m_rootCollidableB);
    EXPECT_EQ(7u, self->points[0].m_shapeKeyB) << "the triangle the contact names";
    EXPECT_EQ(2.0f, self->points[0].m_contact.m_position(1));
    EXPECT_EQ(1.0f, self->points[0].m_contact.m_separatingNormal(1));
    EXPECT_EQ(HK_CONTACT_POINT_ACCEPT, event.m_status);
  }
  // Neither body is the entity's.
  self->others.clear();
  self->points.clear();
  hkContactPointAddedEvent strangers;
  strangers.m_bodyA = theirs->getCollidable();
  strangers.m_bodyB = &triangle;
  strangers.m_contactPoint = &contact;
  self->reject = true;
  listener.contactPointAddedCallback(strangers);
  ASSERT_EQ(1u, self->others.size());
  EXPECT_EQ(nullptr, self->others[0]);
  EXPECT_EQ(nullptr, self->points[0].m_rootCollidableA);
  EXPECT_EQ(nullptr, self->points[0].m_rootCollidableB);
  EXPECT_EQ(HK_CONTACT_POINT_REJECT, strangers.m_status) << "a true answer rejects the point";
  // The entity gone: nothing is told, nothing is changed.
  self.reset();
  hkContactPointAddedEvent late;
  late.m_bodyA = mine->getCollidable();
  late.m_bodyB = &triangle;
  listener.contactPointAddedCallback(late);
  EXPECT_EQ(HK_CONTACT_POINT_ACCEPT, late.m_status);
  mine->removeReference();
  theirs->removeReference();
}

// A crate dropped on a floor: with Touch answering false it comes to rest
// on the floor; answering true drops every contact, so it falls through.
TEST_F(Phantoms, ARejectedContactLetsTheBodyPassThrough) {
  hkBoxShape* floorShape = new hkBoxShape(hkVector4(5, 0.5f, 5));
  hkRigidBodyCinfo floorInfo;
  floorInfo.m_shape = floorShape;
  floorInfo.m_position.set(0, -0.5f, 0);
  floorInfo.m_motionType = hkMotion::MOTION_FIXED;
  floorInfo.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
  hkRigidBody* floor = new hkRigidBody(floorInfo);
  floorShape->removeReference();
  world->addEntity(floor);
  for (const bool reject : {false, true}) {
    SCOPED_TRACE(reject);
    auto thrown = MakeToucher(0, 1, 0);
    thrown->reject = reject;
    hkBoxShape* box = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
    hkRigidBodyCinfo info;
    info.m_shape = box;
    info.m_position.set(0, 1.0f, 0);
    info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
    info.m_collisionFilterInfo = CalcFilterInfo(LAYER_OBJECT, 0, 0);
    hkInertiaTensorComputer::setShapeVolumeMassProperties(box, 1.0f, info);
    hkRigidBody* crate = new hkRigidBody(info);
    box->removeReference();
    SetEntity(*crate, thrown.get());
    auto listener = std::make_unique<ProjectileListener>(thrown.get());
    crate->addCollisionListener(listener.get());
    world->addEntity(crate);
    for (int i = 0; i < 90; ++i) world->stepDeltaTime(1.0f / 60);
    EXPECT_FALSE(thrown->others.empty());
    if (reject)
      EXPECT_LT(crate->getPosition().m_y, -1.0f);
    else
      EXPECT_NEAR(crate->getPosition().m_y, 0.25f, 0.05f);
    crate->removeCollisionListener(listener.get());
    world->removeEntity(crate);
    crate->removeReference();
  }
  world->removeEntity(floor);
  floor->removeReference();
}

}  // namespace
