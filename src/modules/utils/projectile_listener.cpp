/*
 * Passes a body's new contacts to the owning entity's Touch and rejects a contact when Touch
 * returns true. The callback sorts the two bodies into ours and the other, then packs position,
 * normal, root collidables and shape keys into one point with our side as A. It counts itself in
 * s_reporting for as long as Touch runs.
 */
#include "modules/utils/projectile_listener.h"

#include "framework/core/entity.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"

namespace TULM::Havok {

int ProjectileListener::s_reporting = 0;

ProjectileListener::ProjectileListener(Framework::Entity* entity) { m_entity = entity; }

void ProjectileListener::contactPointAddedCallback(hkContactPointAddedEvent& event) {
  Framework::Entity* self = m_entity.Get();
  if (self == nullptr) return;
  const hkCollidable* collA = event.m_bodyA != nullptr ? event.m_bodyA->getRootCollidable() : nullptr;
  const hkCollidable* collB = event.m_bodyB != nullptr ? event.m_bodyB->getRootCollidable() : nullptr;
  Framework::Entity* entityA = GetEntity(collA);
  Framework::Entity* entityB = GetEntity(collB);
  const hkCdBody* ourBody = nullptr;
  const hkCdBody* collidedBody = nullptr;
  const hkCollidable* ourRoot = nullptr;
  const hkCollidable* collidedRoot = nullptr;
  Framework::Entity* collidedEntity = nullptr;
  if (entityA == self) {
    ourBody = event.m_bodyA;
    ourRoot = collA;
    collidedBody = event.m_bodyB;
    collidedRoot = collB;
    collidedEntity = entityB;
  } else if (entityB == self) {
    ourBody = event.m_bodyB;
    ourRoot = collB;
    collidedBody = event.m_bodyA;
    collidedRoot = collA;
    collidedEntity = entityA;
  }
  // If neither body leads back to the entity, Touch is still called, with a null entity, null
  // roots and invalid shape keys.
  hkRootCdPoint point{};
  if (event.m_contactPoint != nullptr) {
    point.m_contact.m_position = event.m_contactPoint->m_position;
    point.m_contact.m_separatingNormal = event.m_contactPoint->m_separatingNormal;
  }
  point.m_rootCollidableA = ourRoot;
  point.m_shapeKeyA = ourBody != nullptr ? ourBody->getShapeKey() : HK_INVALID_SHAPE_KEY;
  point.m_rootCollidableB = collidedRoot;
  point.m_shapeKeyB = collidedBody != nullptr ? collidedBody->getShapeKey() : HK_INVALID_SHAPE_KEY;
  // A count rather than a flag, so that a contact reported from inside Touch doesn't end the outer
  // one's state early.
  ++s_reporting;
  const bool reject = self->Touch(collidedEntity, 0, point);
  --s_reporting;
  if (reject) event.m_status = HK_CONTACT_POINT_REJECT;
}

}  // namespace TULM::Havok
