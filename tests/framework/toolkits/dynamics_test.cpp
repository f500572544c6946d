// Dynamics helpers over an entity that answers the dynamic-object behaviour.
#include "framework/toolkits/dynamics.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/entity.h"
#include "physics/dynamic_object_behavior.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/world_family_fixture.h"
#include "../core/message_test_support.h"

namespace {

using TULM::Framework::Entity;
using TULM::Havok::DynamicObjectBehavior;

class Crate : public Entity {
 public:
  using Entity::Entity;
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == DynamicObjectBehavior::kInterfaceId && answers) {
      out = &behavior;
      return true;
    }
    return Entity::QueryInterface(id, out);
  }
  DynamicObjectBehavior behavior;
  bool answers = true;
};

class DynamicsTest : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    packet = quillmoor::writers::CompactPacketWriter(Entity::kClassId)
                 .Block(Entity::kClassId, {quillmoor::writers::CompactAttribute::Word(0)})
                 .Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
  }
  hkRigidBody* Body(hkMotion::MotionType motion, float mass) {
    auto* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_motionType = motion;
    info.m_mass = mass;
    hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, mass, info);
    auto* body = new hkRigidBody(info);
    shape->removeReference();
    return body;
  }
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
};

TEST_F(DynamicsTest, OnlyEntitiesWithTheBehaviourArePushed) {
  Entity plain(bound, Entity::kDefaultLinkPriority);
  EXPECT_FALSE(TULM::Framework::Dynamics::IsDynamic(&plain));
  EXPECT_FALSE(TULM::Framework::Dynamics::IsDynamic(nullptr));
  TULM::Framework::Dynamics::AddForceTorque(&plain, ZwV3d{1, 0, 0}, ZwV3d{0, 1, 0});  // nothing

  Crate crate(bound, Entity::kDefaultLinkPriority);
  EXPECT_TRUE(TULM::Framework::Dynamics::IsDynamic(&crate));
  TULM::Framework::Dynamics::AddForceTorque(&crate, ZwV3d{1, 0, 0}, ZwV3d{0, 1, 0});  // no body yet: nothing

  hkRigidBody* body = Body(hkMotion::MOTION_BOX_INERTIA, 2.0f);
  crate.behavior.SetRigidBody(body);
  body->removeReference();
  body->deactivate();
  TULM::Framework::Dynamics::AddForceTorque(&crate, ZwV3d{4.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 3.0f, 0.0f});
  hkVector4 v, w;
  body->getLinearVelocity(v);
  body->getAngularVelocity(w);
  EXPECT_FLOAT_EQ(v.m_x, 2.0f) << "impulse over mass";
  EXPECT_GT(w.m_y, 0.0f);
  EXPECT_TRUE(body->isActive());

  crate.answers = false;
  EXPECT_FALSE(TULM::Framework::Dynamics::IsDynamic(&crate));
}

TEST_F(DynamicsTest, FixedBodiesDoNotMove) {
  Crate crate(bound, Entity::kDefaultLinkPriority);
  hkRigidBody* body = Body(hkMotion::MOTION_FIXED, 2.0f);
  crate.behavior.SetRigidBody(body);
  body->removeReference();
  TULM::Framework::Dynamics::AddForceTorque(&crate, ZwV3d{4.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 3.0f, 0.0f});
  hkVector4 v;
  body->getLinearVelocity(v);
  EXPECT_EQ(v.m_x, 0.0f);
}

}  // namespace
