#pragma once
// Axis-aligned phantoms kept around moving objects: made on first use,
// moved after, added to and taken out of the physics world on request.
#include <cstdint>

#include "engine/core/vector.h"
#include "physkit/phantom.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {
class DetailedFilterInfo;
}

namespace TULM::PhantomUtils {

// Makes the phantom around `aabb` on layer `whichLayer` (sub-system 31,
// group 0), bound to the entity, when `pPhantom` is null; otherwise moves
// it. A new phantom stays out of the world.
void UpdatePhantomWithAabb(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const hkAabb& aabb,
                           std::uint32_t whichLayer);
void UpdatePhantomWithAabb(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const hkAabb& aabb,
                           const Havok::DetailedFilterInfo& detailedFilterInfo);
// The same around the world box of 8 corners given in the entity's space.
void UpdatePhantom(Framework::Entity* pEnt, hkAabbPhantom*& pPhantom, const ZwV3d* corners, std::uint32_t whichLayer);

// Adds the phantom to the physics world when it is in none; takes it out of
// its world. Neither frees it nor clears the pointer.
void ActivatePhantom(hkAabbPhantom*& pPhantom);
void DeactivatePhantom(hkAabbPhantom*& pPhantom);

}  // namespace TULM::PhantomUtils
