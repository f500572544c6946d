/*
 * Casts two filtered closest-hit rays and reduces each collector to a hit flag and a collision
 * layer. Both rays are built by the same helper and differ in height, layer mask and route: one
 * goes through the environment cache, the other straight to the Havok world, which may be absent.
 */
#include "modules/player/contextmovement/context_move_probes.h"

#include "framework/core/math_helpers.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

constexpr float kClearanceHeight = 0.75f;
constexpr float kObstructionHeight = 0.25f;
constexpr unsigned int kClearanceLayerMask = 0x40202;
constexpr unsigned int kObstructionLayerMask = 0x40120;

struct Ray {
  ZwV3d from, to;
};

// The negative scale runs the ray against the normal, into the surface: with a normal of (0, 0, 1)
// and a length of 2 it ends 2 lower in z. The start is raised before the end is derived, so both
// ends move up together.
Ray Along(const EnvCollisionCache& cache, float height, const ZwV3d& normal, float length) {
  Ray ray{};
  cache.GetRayCastsStartPt(ray.from);
  ray.from.y += height;
  ZwV3dAddScale(ray.to, ray.from, normal, -length);
  return ray;
}

// The layer stays 0 on a miss and also on a hit without a root collidable, so m_hit has to be read
// first.
ContextMoveRayHit Result(const hkClosestRayHitCollector& closest) {
  ContextMoveRayHit out;
  out.m_hit = closest.hasHit();
  if (out.m_hit && closest.getHit().m_rootCollidable != nullptr)
    out.m_layer = Havok::CollisionFilter::GetLayer(closest.getHit().m_rootCollidable->getCollisionFilterInfo());
  return out;
}

}  // namespace

ContextMoveRayHit CastClearanceRay(EnvCollisionCache& cache, const ZwV3d& surfaceNormal, float length,
                                   std::uint32_t materialFlagMask) {
  const Ray ray = Along(cache, kClearanceHeight, surfaceNormal, length);
  Havok::FilteredWorldRayCastInput input(ray.from, ray.to, kClearanceLayerMask, materialFlagMask, nullptr, 0);
  hkClosestRayHitCollector closest;
  cache.CastRay(input, closest, false);
  return Result(closest);
}

ContextMoveRayHit CastObstructionRay(const EnvCollisionCache& cache, const ZwV3d& surfaceNormal, float length,
                                     std::uint32_t materialFlagMask) {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  // With no manager or world the default result goes back, which a caller reads as nothing in the
  // way.
  if (manager == nullptr || manager->mp_World == nullptr) return {};
  const Ray ray = Along(cache, kObstructionHeight, surfaceNormal, length);
  Havok::FilteredWorldRayCastInput input(ray.from, ray.to, kObstructionLayerMask, materialFlagMask, nullptr, 0);
  hkClosestRayHitCollector closest;
  manager->mp_World->castRay(input, closest);
  return Result(closest);
}

}  // namespace TULM::Modules
