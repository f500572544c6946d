/*
 * Casts one ray per wheel against what overlaps the wheels' phantom, and carries driver input to
 * the vehicle. Each collideWheels call first refreshes the phantom and a cache of mesh triangles
 * inside its box, then casts the wheels against that cache, so the mesh trees are searched once
 * per call and not once per wheel. The cache holds raw collidable pointers and is only meaningful
 * together with the phantom's current overlap list. The driver input half owns one status record,
 * which its setters fill and calcDriverInput reads through the pointer it is handed.
 */
#include "physics/default_raycast_wheel_collide.h"

namespace TULM::Vehicles {
namespace {

// The mesh collection under a tree shape, or null.
const hkShapeCollection* MoppCollection(const hkShape* shape) {
  if (shape == nullptr || shape->getType() != HK_SHAPE_MOPP) return nullptr;
  return static_cast<const hkMoppBvTreeShape*>(shape)->getShapeCollection();
}

// Adapts the mesh query's plain function callback to an array: the query hands back the context
// pointer, which Add casts to reach the key list.
struct KeyCollector {
  hkInplaceArray<hkShapeKey, 64>* keys;
  static void Add(void* context, hkShapeKey key) { static_cast<KeyCollector*>(context)->keys->pushBack(key); }
};

}  // namespace

// Rebuilds the triangle cache for the phantom's new box. It has to run before castSingleWheel,
// which takes its mesh triangles from the cache alone.
void DefaultRaycastWheelCollide::updatePhantom(const hkVehicleInstance* vehicle) {
  hkVehicleRaycastWheelCollide::updatePhantom(vehicle);
  // Emptied before the null check, so that without a phantom no collidable pointers from an
  // earlier step stay behind.
  m_shapeCollectionKeyCache.clear();
  if (m_phantom == nullptr) return;
  const hkAabb& box = m_phantom->getAabb();
  hkTransform boxTransform;
  // The box as centre and half extents, the form queryObb takes: a minimum x of 2 and a maximum of
  // 6 give centre 4 and half extent 2.
  boxTransform.getTranslation().set(0.5f * (box.m_min.m_x + box.m_max.m_x), 0.5f * (box.m_min.m_y + box.m_max.m_y),
                                    0.5f * (box.m_min.m_z + box.m_max.m_z));
  const hkVector4 half(0.5f * (box.m_max.m_x - box.m_min.m_x), 0.5f * (box.m_max.m_y - box.m_min.m_y),
                       0.5f * (box.m_max.m_z - box.m_min.m_z));
  for (int i = 0; i < m_phantom->getNumOverlappingCollidables(); ++i) {
    const hkCollidable* collidable = m_phantom->getOverlappingCollidable(i);
    const hkShapeCollection* collection = MoppCollection(collidable->getShape());
    const auto* mesh = dynamic_cast<const hkSimpleMeshShape*>(collection);
    // Other shapes, including trees over another kind of collection, get no cache entries.
    if (mesh == nullptr) continue;
    hkTransform world;
    collidable->getTransform(world);
    hkTransform local;
    // inverse(world) * boxTransform puts the box into the mesh's own space, where its triangles
    // are stored. For a turned mesh the box is no longer axis aligned there, hence the oriented
    // query.
    local.setMulInverseMul(world, boxTransform);
    hkInplaceArray<hkShapeKey, 64> keys;
    KeyCollector collector{&keys};
    mesh->queryObb(local, half, 0.0f, &KeyCollector::Add, &collector);
    for (int k = 0; k < keys.getSize(); ++k) m_shapeCollectionKeyCache.push_back({collidable, collection, keys[k]});
  }
}

void DefaultRaycastWheelCollide::castSingleWheel(const hkVehicleWheelInfo& wheel, const hkVehicleInstance* vehicle,
                                                 hkWorldRayCastOutput& out) const {
  // out keeps the caller's initial state, which reads as no hit because its root collidable was
  // never set.
  if (m_phantom == nullptr) return;
  const hkWorld* world = vehicle->getChassis()->getWorld();
  hkShapeRayCastInput input;
  input.m_filterInfo = m_wheelCollisionFilterInfo;
  input.m_rayShapeCollectionFilter = world != nullptr ? world->getCollisionFilter() : nullptr;
  const CachedShapeCollectionKey* best = nullptr;
  for (int i = m_phantom->getNumOverlappingCollidables() - 1; i >= 0; --i) {
    const hkCollidable* collidable = m_phantom->getOverlappingCollidable(i);
    const hkShape* shape = collidable->getShape();
    if (shape == nullptr) continue;
    hkTransform t;
    collidable->getTransform(t);
    hkTransform inverse;
    inverse.setInverse(t);
    // Shapes are cast in their own space, so the ray is moved into it for each collidable. A rigid
    // transform keeps lengths, so the fraction along the ray means the same for every body.
    inverse.transformPosition(wheel.m_hardPointWs, input.m_from);
    inverse.transformPosition(wheel.m_rayEndPointWs, input.m_to);
    const hkShapeCollection* collection = MoppCollection(shape);
    if (collection == nullptr) {
      if (shape->castRay(input, out)) out.m_rootCollidable = collidable;
      continue;
    }
    const auto* mesh = dynamic_cast<const hkSimpleMeshShape*>(collection);
    // The cache is one flat list for all meshes, so entries of other collidables are skipped here.
    for (const CachedShapeCollectionKey& cached : m_shapeCollectionKeyCache) {
      if (cached.m_collidable != collidable) continue;
      // The filter is asked per triangle, before the costlier cast; a world without a filter
      // accepts every triangle.
      if (input.m_rayShapeCollectionFilter != nullptr &&
          !input.m_rayShapeCollectionFilter->isCollisionEnabled(input, *shape, *collection, cached.m_shapeKey))
        continue;
      // A collection without a child shape for the key gives null, and the mesh then casts against
      // the triangle directly.
      const hkShape* child = collection->getChildShape(cached.m_shapeKey);
      const bool hit = child != nullptr                ? child->castRay(input, out)
                       : mesh != nullptr               ? mesh->castRayTriangle(cached.m_shapeKey, input, out)
                                                       : false;
      if (hit) best = &cached;
    }
  }
  if (best != nullptr) {
    // Under a tree the path is (the tree's collection, the triangle).
    out.m_shapeKeys[0] = 0;
    out.m_shapeKeys[1] = best->m_shapeKey;
    out.m_shapeKeys[2] = HK_INVALID_SHAPE_KEY;
    out.m_rootCollidable = best->m_collidable;
  }
  if (out.m_rootCollidable != nullptr) {
    hkTransform t;
    out.m_rootCollidable->getTransform(t);
    hkVector4 n;
    // Shape casts report the normal in the body's space. It is a direction, so only the rotation
    // is applied and not the translation.
    t.getRotation().multiplyVector(out.m_normal, n);
    out.m_normal = n;
  }
}

void DefaultRaycastWheelCollide::collideWheels(hkReal, const hkVehicleInstance* vehicle,
                                               CollisionDetectionWheelOutput* out) {
  // Once for all wheels, ahead of the loop, since every cast below reads the cache it fills.
  updatePhantom(vehicle);
  for (int i = 0; i < vehicle->getNumWheels(); ++i) {
    hkWorldRayCastOutput ray;
    castSingleWheel(vehicle->m_wheelsInfo[i], vehicle, ray);
    // Cleared first, so nothing from the previous step survives in a wheel that hits nothing now.
    // The caller's array needs an entry for every wheel of the vehicle.
    out[i] = CollisionDetectionWheelOutput();
    getCollisionOutputFromCastResult(vehicle, i, ray, out[i]);
  }
}

hkVehicleWheelCollide* DefaultRaycastWheelCollide::clone(hkPhantom* const* phantoms, int numPhantoms) const {
  auto* copy = new DefaultRaycastWheelCollide();
  if (numPhantoms > 0) {
    // Only the first phantom is used. If it is of another type the copy has none, and its casts
    // return without a hit.
    copy->m_phantom = dynamic_cast<hkAabbPhantom*>(phantoms[0]);
    // The copy stores the pointer, so it takes a reference of its own.
    if (copy->m_phantom != nullptr) copy->m_phantom->addReference();
  }
  moveChassisListener(*copy);
  copy->m_shapeCollectionKeyCache = m_shapeCollectionKeyCache;
  return copy;
}

hkVehicleDriverInputStatus* DefaultWheeledDriverInputStatus::clone() const {
  auto* copy = new DefaultWheeledDriverInputStatus();
  copy->m_positionX = m_positionX;
  copy->m_positionY = m_positionY;
  copy->m_handbrakeButtonPressed = m_handbrakeButtonPressed;
  copy->m_reverseButtonPressed = m_reverseButtonPressed;
  copy->m_accelerator = m_accelerator;
  copy->m_brake = m_brake;
  return copy;
}

DefaultWheeledDriverInput::DefaultWheeledDriverInput() : m_deviceStatus(new DefaultWheeledDriverInputStatus()) {}

// Gives back the reference the constructor got from new; the record lives on if someone else holds
// one.
DefaultWheeledDriverInput::~DefaultWheeledDriverInput() { m_deviceStatus->removeReference(); }

void DefaultWheeledDriverInput::calcDriverInput(hkReal, const hkVehicleInstance*,
                                                const hkVehicleDriverInputStatus* status,
                                                FilteredDriverInputOutput& out) {
  // Reads the record passed in, not m_deviceStatus. A record of another type leaves out untouched.
  const auto* s = dynamic_cast<const DefaultWheeledDriverInputStatus*>(status);
  if (s == nullptr) return;
  out.m_acceleratorPedalInput = s->m_accelerator;
  out.m_brakePedalInput = s->m_brake;
  out.m_steeringWheelInput = s->m_positionX;
  out.m_handbrakeOn = s->m_handbrakeButtonPressed;
  out.m_tryingToReverse = s->m_reverseButtonPressed;
}

}  // namespace TULM::Vehicles
