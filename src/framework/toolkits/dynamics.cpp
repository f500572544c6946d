/*
 * Finds an entity's physics behaviour through QueryInterface and pushes its rigid body. A null
 * entity, or one without the behaviour, counts as not dynamic and gets no push.
 */
#include "framework/toolkits/dynamics.h"

#include "framework/core/entity.h"
#include "physics/dynamic_object_behavior.h"

namespace TULM::Framework::Dynamics {

namespace {

Havok::DynamicObjectBehavior* Behavior(Entity* entity) {
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(Havok::DynamicObjectBehavior::kClassId, out)) return nullptr;
  return static_cast<Havok::DynamicObjectBehavior*>(out);
}

}  // namespace

bool IsDynamic(Entity* entity) { return Behavior(entity) != nullptr; }

void AddForceTorque(Entity* entity, const ZwV3d& force, const ZwV3d& torque) {
  Havok::DynamicObjectBehavior* behavior = Behavior(entity);
  hkRigidBody* body = behavior != nullptr ? behavior->GetRigidBody() : nullptr;
  if (body == nullptr) return;
  body->activate();
  // An impulse changes the velocity at once and is not scaled by frame time, so repeated calls add
  // up per call.
  body->applyLinearImpulse(hkVector4(force.x, force.y, force.z));
  body->activate();
  body->applyAngularImpulse(hkVector4(torque.x, torque.y, torque.z));
}

}  // namespace TULM::Framework::Dynamics
