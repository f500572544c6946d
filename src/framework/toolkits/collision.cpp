/*
 * Answers collision questions for game code by casting rays into the physics world and querying it
 * by box. CastRay does the full ray work, and the vehicle and terrain forms differ in the filter
 * they build for it. The cheap rays and TestCLOS go through AnyHit, which keeps just a yes or no.
 * CastSphereCheap gathers candidate entities first and then runs TestCLOS on each, handing those
 * in sight to the array or to HitEntity. The world is looked up anew for each query, and without
 * one nothing is found.
 */
#include "framework/toolkits/collision.h"

#include <cmath>
#include <new>

#include "framework/core/entity.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Framework::Collision {

namespace {

hkWorld* World() {
  Havok::HavokManager* mgr = Havok::HavokManager::GetSingletonPtr();
  return mgr != nullptr ? mgr->mp_World : nullptr;
}

hkVector4 V4(const float (&v)[4]) { return hkVector4(v[0], v[1], v[2], v[3]); }
hkVector4 V4(const ZwV3d& v) { return hkVector4(v.x, v.y, v.z, 1.0f); }

// With no world this reports no hit, so a cheap ray comes back false while TestCLOS, which negates
// the answer, comes back true.
bool AnyHit(hkWorldRayCastInput& input) {
  hkWorld* world = World();
  if (world == nullptr) return false;
  input.m_enableShapeCollectionFilter = true;
  hkClosestRayHitCollector collector;
  world->castRay(input, collector);
  return collector.hasHit();
}

constexpr unsigned kVehicleLayerMask = 0x22;
constexpr unsigned kCheapLayerMask = Havok::CalcFilterInfo(2, 31, 0);  // 0x3E2
constexpr unsigned kDefaultMaterialFlags = 0x80000000u;
constexpr float kEyeRaise = 0.2f;
constexpr float kMaxSightHeight = 4.0f;
constexpr int kLocalEntities = 16;

}  // namespace

bool CastRay(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4],
             hkWorldRayCastInput& input, hkClosestRayHitCollector& collector, Entity** entity,
             MetaModelInstance::Part** part) {
  // Cleared before any early return, so a caller does not read a stale entity or part after a
  // miss.
  if (entity != nullptr) *entity = nullptr;
  if (part != nullptr) *part = nullptr;
  input.m_from = V4(from);
  input.m_to = V4(to);
  input.m_enableShapeCollectionFilter = true;
  hkWorld* world = World();
  if (world == nullptr) return false;
  world->castRay(input, collector);
  if (!collector.hasHit()) return false;
  const hkWorldRayCastOutput& hit = collector.getHit();
  // The fraction runs from 0 at `from` to 1 at `to`: with x going from 2 to 10, a hit at 0.25
  // gives 2 + 8 * 0.25 = 4.
  const float f = hit.m_hitFraction;
  for (int i = 0; i < 3; ++i) hitPoint[i] = from[i] + (to[i] - from[i]) * f;
  hitPoint[3] = from[3];
  normal[0] = hit.m_normal.m_x;
  normal[1] = hit.m_normal.m_y;
  normal[2] = hit.m_normal.m_z;
  normal[3] = 0.0f;
  if (entity != nullptr) *entity = Havok::GetEntity(hit.m_rootCollidable);
  if (part != nullptr) *part = static_cast<MetaModelInstance::Part*>(Havok::GetMetaModelInstancePart(hit.m_rootCollidable));
  return true;
}

bool CastRayWorldVehicle(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4],
                         Entity** entity, MetaModelInstance::Part** part) {
  // The id has to be read here, before CastRay sets *entity to null: the same pointer brings in
  // the entity to ignore and takes out the entity hit.
  unsigned int excluded[1] = {0};
  unsigned int count = 0;
  if (entity != nullptr && *entity != nullptr) excluded[count++] = (*entity)->GetUID();
  Havok::FilteredWorldRayCastInput input(V4(from), V4(to), kVehicleLayerMask, 0xFFFFFFFFu, count > 0 ? excluded : nullptr,
                                         count);
  hkClosestRayHitCollector collector;
  return CastRay(from, to, hitPoint, normal, input, collector, entity, part);
}

bool CastRayWorldTerrain(const float (&from)[4], const float (&to)[4], float (&hitPoint)[4], float (&normal)[4]) {
  Havok::WorldRayCastInput input(V4(from), V4(to), Havok::CalcFilterInfo(13, 31, 0));
  hkClosestRayHitCollector collector;
  return CastRay(from, to, hitPoint, normal, input, collector, nullptr, nullptr);
}

bool CastRayCheap(const ZwV3d& from, const ZwV3d& to) {
  Havok::FilteredWorldRayCastInput input(V4(from), V4(to), kCheapLayerMask, kDefaultMaterialFlags, nullptr, 0);
  return AnyHit(input);
}

bool CastRayCheap(const float (&from)[4], const float (&to)[4]) {
  return CastRayCheap(ZwV3d{from[0], from[1], from[2]}, ZwV3d{to[0], to[1], to[2]});
}

bool EntityCollision::TestCLOS(const float (&centre)[4], const Entity* entity, unsigned flags) {
  if (entity == nullptr) return false;
  const ZwV3d eye{centre[0], centre[1] + kEyeRaise, centre[2]};
  ZwV3d target;
  entity->GetCentroid(target);
  // A centre at height 1.0 puts the eye at 1.2, so a centroid at 5.3 is 4.1 away and is refused
  // without casting a ray.
  if (std::fabs(target.y - eye.y) > kMaxSightHeight) return false;
  Havok::FilteredWorldRayCastInput input(V4(eye), V4(target), 2, flags != 0 ? flags : kDefaultMaterialFlags, nullptr,
                                         0);
  return !AnyHit(input);
}

void EntityCollision::CastSphereCheap(const float (&centre)[4], float radius, unsigned filterInfo,
                                      Array<SafePtr<Entity>>* out, unsigned flags) {
  hkWorld* world = World();
  if (world == nullptr) return;
  // The query body: a sphere at the centre with the given filter word.
  hkSphereShape* sphere = new (std::nothrow) hkSphereShape(radius);
  if (sphere == nullptr) return;
  hkTransform at;
  at.setIdentity();
  at.getTranslation() = hkVector4(centre[0], centre[1], centre[2], 1.0f);
  hkSimpleShapePhantom* query = new (std::nothrow) hkSimpleShapePhantom(sphere, at, filterInfo);
  // The phantom keeps its own reference to the shape, so the creator's is dropped at once; if the
  // phantom could not be allocated, this frees the sphere.
  sphere->removeReference();
  if (query == nullptr) return;
  const float reach = radius + world->getCollisionTolerance();
  const hkVector4 lo(centre[0] - reach, centre[1] - reach, centre[2] - reach, 0.0f);
  const hkVector4 hi(centre[0] + reach, centre[1] + reach, centre[2] + reach, 0.0f);

  const hkCollidable* local[kLocalEntities];
  const hkCollidable** found = local;
  int n = world->queryAabb(lo, hi, local, kLocalEntities);
  const hkCollidable** grown = nullptr;
  // A count above the buffer's size means that just the first 16 were stored: with 20 found, an
  // array of 20 is allocated and the query repeated. If that allocation fails, the 16 already
  // stored are used.
  if (n > kLocalEntities) {
    grown = new (std::nothrow) const hkCollidable*[n];
    if (grown != nullptr) {
      n = world->queryAabb(lo, hi, grown, n);
      found = grown;
    } else {
      n = kLocalEntities;
    }
  }
  // Entities once each, in broad-phase order.
  Entity* localEntities[kLocalEntities];
  // There are at most as many entities as collidables, so n places are enough. When this
  // allocation fails the loop below is skipped and count stays 0.
  Entity** entities = n > kLocalEntities ? new (std::nothrow) Entity*[n] : localEntities;
  int count = 0;
  const hkCollisionFilter* filter = world->getCollisionFilter();
  const hkCollidable* self = query->getCollidable();
  for (int i = 0; entities != nullptr && i < n; ++i) {
    const hkCollidable* c = found[i];
    if (c == self || c->getShape() == nullptr) continue;
    if (filter != nullptr && !filter->isCollisionEnabled(*self, *c)) continue;
    Entity* e = Havok::GetEntity(c);
    if (e == nullptr) continue;
    bool seen = false;
    for (int k = 0; k < count && !seen; ++k) seen = entities[k] == e;
    if (!seen) entities[count++] = e;
  }
  delete[] grown;
  query->removeReference();
  // Sight is tested after duplicates are removed, so an entity with several collidables costs at
  // most one ray.
  for (int k = 0; k < count; ++k) {
    if (!TestCLOS(centre, entities[k], flags)) continue;
    if (out != nullptr) {
      out->Add(SafePtr<Entity>(entities[k]));
    } else {
      HitEntity(entities[k]);
    }
  }
  if (entities != localEntities) delete[] entities;
}

}  // namespace TULM::Framework::Collision
