/*
 * Sweeps a sphere between two points through the physics world and sorts the hits into those that
 * stop an NPC and those it can pass. World geometry is judged by its contact normal, entities by
 * whether they are an unlocked door. Without a physics world nothing is swept and the way counts
 * as free.
 */
#include "modules/npc/state_machines/path_finding_cast.h"

#include "framework/core/base.h"
#include "modules/door/door.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "physkit/world_object.h"

namespace TULM::Modules {

namespace {

constexpr float kTolerance = 1.1920929e-07f;
// A normal with a y of 0.5 belongs to a surface tilted 60 degrees, the steepest that still counts
// as walkable.
constexpr float kWalkableUp = 0.5f;

}  // namespace

bool PathFindingCast(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask, unsigned int materialMask,
                     unsigned int* excludedEntities, unsigned int count, bool slopeTest) {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  if (world == nullptr) return false;
  Havok::DetailedFilterInfo filter(Havok::LAYER_NPC, 0u, layerMask, materialMask, excludedEntities, count);
  // The probe is a query's own collidable on the stack: nothing is allocated per cast.
  const hkSphereShape sphere(kPathFindingCastRadius);
  hkMotionState at;
  at.getTransform() = hkTransform::getIdentity();
  // The sphere's origin is its centre, so lifting both ends by the radius lets its lowest point
  // travel between the given points.
  at.getTransform().setTranslation(hkVector4(from.x, from.y + kPathFindingCastRadius, from.z));
  const hkCollidable probe(&sphere, &at, Havok::AsFilterInfo(&filter));
  hkLinearCastInput input;
  input.m_to.set(to.x, to.y + kPathFindingCastRadius, to.z);
  input.m_maxExtraPenetration = kTolerance;
  input.m_startPointTolerance = kTolerance;
  hkAllCdPointCollector hits;
  // Passing the collector twice also gathers contacts already present at the start.
  world->linearCast(&probe, input, hits, &hits);
  if (hits.getNumHits() == 0) return false;

  // Starts as blocked, so hits on nothing but locked doors or other entities leave the way closed.
  bool blocked = true;
  for (int i = 0; i < hits.getNumHits(); ++i) {
    const hkRootCdPoint& hit = hits.getHits()[i];
    Framework::Entity* entity = Havok::GetEntity(hit.m_rootCollidableB);
    if (entity == nullptr) {
      // World geometry: a floor or a gentle slope does not block with the
      // slope test; anything else does, and ends the scan.
      if (slopeTest && hit.m_contact.m_separatingNormal(1) >= kWalkableUp) {
        blocked = false;
        continue;
      }
      return true;
    }
    if (const Door* door = Framework::_QueryInterface<Door>(entity, Door::kClassId)) {
      if (!door->IsLocked(nullptr)) blocked = false;
    }
  }
  return blocked;
}

}  // namespace TULM::Modules
