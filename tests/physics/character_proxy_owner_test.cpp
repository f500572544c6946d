// A character proxy with an owner entity: the up direction taken from the
// owner's frame, and the trigger volumes its moves meet.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/core/frame.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/character_proxy.h"
#include "physics/collision_filter.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"
#include "physkit/shape.h"
#include "prop_test_support.h"

namespace {

using namespace TULM::Havok;
using proptest::PropWorld;

TEST_F(PropWorld, UpDirectionFollowsTheOwnersFrameOnlyWhenAsked) {
  proptest::W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto owner = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  ASSERT_NE(nullptr, owner->GetMatrix());

  for (const bool fromOwner : {false, true}) {
    SCOPED_TRACE(fromOwner);
    ZwMatrixTag start;
    start.right = {1, 0, 0};
    start.up = {0, 1, 0};
    start.at = {0, 0, 1};
    start.pos = {0, 5, 0};
    CharacterProxy proxy;
    ASSERT_TRUE(proxy.Init(owner.get(), 1.8f, 1.0f, 0.35f, 0.35f, start, CalcFilterInfo(LAYER_NPC, 0, 0)));
    if (fromOwner) proxy.m_flags |= CharacterProxy::kFlagUpFromOwner;
    // The owner lies on its side, its frame scaled by 2.
    ZwMatrixTag lying = start;
    lying.right = {0, 2, 0};
    lying.up = {-2, 0, 0};
    owner->SetMatrix(lying);
    proxy.Update(1.0f / 60.0f);
    if (fromOwner) {
      EXPECT_NEAR(-1.0f, proxy.m_vUp.m_x, 1e-6f);
      EXPECT_NEAR(0.0f, proxy.m_vUp.m_y, 1e-6f);
    } else {
      EXPECT_FLOAT_EQ(1.0f, proxy.m_vUp.m_y);
    }
    owner->SetMatrix(start);
  }
}

// A volume on the trigger layer that records the entities touching it, as a
// trigger does; the touch is no obstacle.
class TouchVolume : public TULM::Framework::Entity {
 public:
  TouchVolume(const PXD::CAttributePacket& packet, hkWorld* world, const hkVector4& centre, const hkVector4& half)
      : Entity(packet, kDefaultLinkPriority) {
    hkBoxShape* box = new hkBoxShape(half, 0.05f);
    hkTransform at = hkTransform::getIdentity();
    at.setTranslation(centre);
    m_phantom = new hkSimpleShapePhantom(box, at, CalcFilterInfo(LAYER_TRIGGERS, 31, 0));
    box->removeReference();
    SetEntity(*m_phantom, this);
    world->addPhantom(m_phantom);
  }
  ~TouchVolume() override {
    if (m_phantom->getWorld() != nullptr) m_phantom->getWorld()->removePhantom(m_phantom);
    m_phantom->removeReference();
  }
  bool Touch(Entity* other, int type, const hkRootCdPoint&) override {
    touchedBy.push_back(other);
    types.push_back(type);
    return true;
  }
  std::vector<Entity*> touchedBy;
  std::vector<int> types;

 private:
  hkSimpleShapePhantom* m_phantom = nullptr;
};

// A character walking through a wall with a trigger volume just beyond it:
// with terrain enabled the wall stops it short of the volume; with triggers
// only it passes the wall and meets the volume; with all collision disabled
// it passes both unmet.
TEST_F(PropWorld, ACharacterMeetsTriggersOnlyWhenItsStateLetsIt) {
  hkBoxShape* groundShape = new hkBoxShape(hkVector4(20, 0.5f, 20));
  hkBoxShape* wallShape = new hkBoxShape(hkVector4(5, 2, 0.25f));
  auto fixed = [&](hkShape* shape, const hkVector4& at) {
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = CalcFilterInfo(LAYER_WORLD, 0, 0);
    hkRigidBody* body = new hkRigidBody(info);
    world->addEntity(body);  // the world's reference keeps it
    body->removeReference();
    shape->removeReference();
    return body;
  };
  hkRigidBody* ground = fixed(groundShape, hkVector4(0, -0.5f, 0));
  hkRigidBody* wall = fixed(wallShape, hkVector4(0, 2, -3));
  proptest::W::ChunkedPacketWriter w("Entity");
  w.Section("CSystemCommands");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto owner = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  auto volume = std::make_unique<TouchVolume>(packet, world, hkVector4(0, 1, -4.5f), hkVector4(3, 1, 0.5f));

  struct Case {
    CharacterProxy::CollisionState state;
    bool pastTheWall;
    bool met;
  };
  const Case cases[] = {
      {CharacterProxy::CS_ENABLED, false, false},
      {CharacterProxy::CS_TRIGGERS_ONLY, true, true},
      {CharacterProxy::CS_ALL_DISABLED, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.state);
    volume->touchedBy.clear();
    ZwMatrixTag start;
    start.right = {1, 0, 0};
    start.up = {0, 1, 0};
    start.at = {0, 0, 1};
    start.pos = {0, 0.02f, 0};
    DetailedFilterInfo filter(LAYER_NPC, 0x55, 1u << LAYER_WORLD | 1u << LAYER_TRIGGERS, 0xFFFFFFFFu, nullptr, 0);
    CharacterProxy proxy;
    ASSERT_TRUE(proxy.Init(owner.get(), 1.8f, 1.0f, 0.35f, 0.35f, start, AsFilterInfo(&filter)));
    proxy.SetCollisionState(c.state);
    for (int i = 0; i < 120; ++i) {  // 3 m/s for two seconds, towards -z
      proxy.m_vLinearVelocity = ZwV3d{0, 0, -3};
      proxy.Update(proptest::kStep);
      TULM::Time::g_simTimeElapsedMSec += 17;
    }
    const float z = proxy.m_pCharacterProxy->getPosition().m_z;
    EXPECT_EQ(c.pastTheWall, z < -5.5f) << z;
    EXPECT_EQ(c.met, !volume->touchedBy.empty());
    for (TULM::Framework::Entity* e : volume->touchedBy) EXPECT_EQ(owner.get(), e);
  }
  volume.reset();
  world->removeEntity(wall);
  world->removeEntity(ground);
}

}  // namespace
