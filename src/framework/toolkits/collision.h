#pragma once
// Collision queries in game terms over the physics manager's world: ray
// casts giving hit point, normal, entity and metamodel part, cheap
// line-of-sight rays, and a sphere query collecting the entities around a
// point that can be seen from it.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/safe_ptr.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Framework::Collision {

// Casts from `from` to `to` with the input's filter (its from and to are set
// here, the shape-collection filter enabled). On a hit the point and normal
// are written and the entity and part (each optional) name what was hit;
// on a miss false and both are null. Without a physics world nothing is hit.
bool CastRay(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4],
             hkWorldRayCastInput& input, hkClosestRayHitCollector& collector, Entity** entity,
             MetaModelInstance::Part** part);
// Vehicles' world ray: layer mask 0x22, every material, the run-time id of
// the entity passed in through `entity` (when there is one) excluded.
bool CastRayWorldVehicle(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4],
                         Entity** entity, MetaModelInstance::Part** part);
// Terrain ray: the plain filter of layer 13, sub-id 31.
bool CastRayWorldTerrain(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4]);
// True when anything is hit on the player layer's simple filter with
// material flag 0x80000000.
bool CastRayCheap(const ZwV3d& from, const ZwV3d& to);
bool CastRayCheap(const float (&from)[4], const float (&to)[4]);

// Receives the entities a sphere query finds.
class EntityCollision {
 public:
  virtual ~EntityCollision() = default;
  virtual void HitEntity(Entity* entity) = 0;
  // Line of sight from just above the centre to the entity's centroid:
  // false when they are more than 4.0 apart vertically, else true when a
  // ray (layer mask 2, material flags `flags` or 0x80000000) hits nothing.
  virtual bool TestCLOS(const float (&centre)[4], const Entity* entity, unsigned flags);

  // Collects the entities whose collidables overlap the sphere (once each,
  // in broad-phase order, through the world's filter against the given
  // filter word) and, for each one in sight, appends it to `out` or, with
  // no array, calls HitEntity.
  void CastSphereCheap(const float (&centre)[4], float radius, unsigned filterInfo,
                       Array<SafePtr<Entity>>* out, unsigned flags);
};

}  // namespace TULM::Framework::Collision
