#pragma once
// A shooting range in a test's physics world: fixed boxes on a layer,
// optionally standing for an entity, and a damageable target that keeps
// every damage record it is sent (the damage message is registered by the
// range). The range removes its boxes when it goes.
#include <vector>

#include "framework/core/entity.h"
#include "modules/weapons/damage_data.h"
#include "modules/weapons/damage_queries.h"
#include "physics/collision_filter.h"
#include "physics/world_object_properties.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"

namespace weapontest {

// Something a bullet can hurt: keeps a copy of each damage record.
class BulletTarget : public TULM::Framework::Entity {
 public:
  explicit BulletTarget(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}
  bool IsDamageable() const override { return true; }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(TULM::WeaponUtils::iMsgDamage) && msg.pData != nullptr)
      records.push_back(*static_cast<const TULM::WeaponUtils::DamageData*>(msg.pData));
    Entity::HandleEvents(msg);
  }
  std::vector<TULM::WeaponUtils::DamageData> records;
};

class BulletRange {
 public:
  explicit BulletRange(hkWorld* world) : m_world(world) { TULM::WeaponUtils::Damage_Open(); }
  ~BulletRange() { Clear(); }
  BulletRange(const BulletRange&) = delete;
  BulletRange& operator=(const BulletRange&) = delete;

  // A fixed box of half extents `half` centred at `at`, on `layer`,
  // standing for `entity` when given.
  hkRigidBody* AddBox(const ZwV3d& at, const ZwV3d& half, unsigned int layer, TULM::Framework::Entity* entity) {
    auto* box = new hkBoxShape(hkVector4(half.x, half.y, half.z));
    hkRigidBodyCinfo info;
    info.m_shape = box;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position.set(at.x, at.y, at.z);
    auto* body = new hkRigidBody(info);
    box->removeReference();
    const unsigned int id = entity != nullptr ? entity->GetUID() : 0u;
    body->getCollidableRw()->setCollisionFilterInfo(TULM::Havok::CalcFilterInfo(layer, 0, id));
    if (entity != nullptr) TULM::Havok::SetEntity(*body, entity);
    m_world->addEntity(body);
    m_bodies.push_back(body);
    return body;
  }
  // A pane of glass across the z axis at `z`, 2 m wide and high around (x, y).
  hkRigidBody* AddPane(float x, float y, float z, TULM::Framework::Entity* entity) {
    return AddBox(ZwV3d{x, y, z}, ZwV3d{1.0f, 1.0f, 0.01f}, TULM::Havok::LAYER_WINDOW, entity);
  }
  // Six object-layer slabs enclosing the cube of half size `half` around
  // `centre`, all standing for `entity`: every shot from inside that reaches
  // `half` metres hits it.
  void AddRoom(const ZwV3d& centre, float half, TULM::Framework::Entity* entity) {
    const float t = 0.5f, w = half + 2.0f * t;
    const unsigned int layer = TULM::Havok::LAYER_OBJECT;
    AddBox(ZwV3d{centre.x + half + t, centre.y, centre.z}, ZwV3d{t, w, w}, layer, entity);
    AddBox(ZwV3d{centre.x - half - t, centre.y, centre.z}, ZwV3d{t, w, w}, layer, entity);
    AddBox(ZwV3d{centre.x, centre.y + half + t, centre.z}, ZwV3d{w, t, w}, layer, entity);
    AddBox(ZwV3d{centre.x, centre.y - half - t, centre.z}, ZwV3d{w, t, w}, layer, entity);
    AddBox(ZwV3d{centre.x, centre.y, centre.z + half + t}, ZwV3d{w, w, t}, layer, entity);
    AddBox(ZwV3d{centre.x, centre.y, centre.z - half - t}, ZwV3d{w, w, t}, layer, entity);
  }
  void Clear() {
    for (hkRigidBody* body : m_bodies) {
      m_world->removeEntity(body);
      body->removeReference();
    }
    m_bodies.clear();
  }

 private:
  hkWorld* m_world;
  std::vector<hkRigidBody*> m_bodies;
};

}  // namespace weapontest
