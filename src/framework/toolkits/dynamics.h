#pragma once
// Dynamics helpers: whether an entity is a dynamic physics object, and
// pushing one.
#include "engine/core/vector.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Framework::Dynamics {

// True when the entity answers the dynamic-object behaviour's interface.
bool IsDynamic(Entity* entity);
// Wakes the behaviour's body and applies the force as a linear impulse, then
// wakes it again and applies the torque as an angular impulse; nothing
// without the behaviour or its body.
void AddForceTorque(Entity* entity, const ZwV3d& force, const ZwV3d& torque);

}  // namespace TULM::Framework::Dynamics
