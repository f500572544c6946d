// A spawned car's ground height.
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Vehicles {

namespace {

// How far above the position the ray starts, and how far below it ends (metres).
constexpr float kRayAbove = 2.0f;
constexpr float kRayBelow = 50.0f;

}  // namespace

void WhiteboxCar::InitializeVehicleHeight(ZwV3d& position) const {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  if (world == nullptr) return;
  hkWorldRayCastInput input;
  input.m_from = hkVector4(position.x, position.y + kRayAbove, position.z);
  input.m_to = hkVector4(position.x, position.y - kRayBelow, position.z);
  hkAllRayHitCollector hits;
  world->castRay(input, hits);
  hits.sortHits();
  for (int i = 0; i < hits.getNumHits(); ++i) {
    const hkWorldRayCastOutput& hit = hits.getHit(i);
    if (Havok::GetEntity(hit.m_rootCollidable) == this) continue;
    const float f = hit.m_hitFraction;
    position.y = (position.y + kRayAbove) + f * (-kRayAbove - kRayBelow);
    return;
  }
}

}  // namespace TULM::Vehicles
