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
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
};

// Only an entity that answers the prop's interface is dynamic; a prop whose
// resource gave no body is dynamic but has nothing to push. Pushing a prop's
// body is shown with the props, over a physics resource.
TEST_F(DynamicsTest, OnlyPropsAreDynamic) {
  Entity plain(bound, Entity::kDefaultLinkPriority);
  EXPECT_FALSE(TULM::Framework::Dynamics::IsDynamic(&plain));
  EXPECT_FALSE(TULM::Framework::Dynamics::IsDynamic(nullptr));
  TULM::Framework::Dynamics::AddForceTorque(&plain, ZwV3d{1, 0, 0}, ZwV3d{0, 1, 0});  // nothing

  DynamicObjectBehavior prop(bound);
  EXPECT_TRUE(TULM::Framework::Dynamics::IsDynamic(&prop));
  EXPECT_EQ(nullptr, prop.GetRigidBody());
  TULM::Framework::Dynamics::AddForceTorque(&prop, ZwV3d{1, 0, 0}, ZwV3d{0, 1, 0});  // no body: nothing
}

}  // namespace
