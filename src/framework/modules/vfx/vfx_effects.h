#pragma once
// Spawning effect sequences for placed behaviours and metamodel parts: at a
// matrix, or on an entity (a bone or locator of an animated one).
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "engine/core/matrix.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules::VFX {

// At the matrix with the emitter location and no parent; empty on failure.
TULM::Fulgor::VFXHandle CreateEffect(const TULM::Fulgor::VFXGUID& id, const ZwMatrixTag& matrix, unsigned location);
// On the entity: bound to the bone or locator named by boneHash (the entity
// root when 0 or not found), with the offset when given. Empty for a null
// entity.
TULM::Fulgor::VFXHandle CreateEffect(const TULM::Fulgor::VFXGUID& id, TULM::Framework::Entity* entity,
                                     std::uint32_t boneHash, const float (*offset)[4]);

}  // namespace TULM::Modules::VFX
