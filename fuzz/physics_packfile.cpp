// Fuzz target for the kit's packfile reader: the input is a packfile. A file
// the reader accepts is then used as the game uses its objects: the system's
// bodies and phantoms with their names, shapes placed and cast against,
// each storage-mesh triangle's material word and every clone released.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "physics/kz_storage_mesh_shape.h"
#include "physics/physics_system.h"

namespace {

void UseShape(const hkShape* shape, int depth) {
  if (shape == nullptr || depth > 80) return;
  const hkTransform placed(hkQuaternion(0.0f, 0.0f, 0.38268343f, 0.92387953f), hkVector4(1, 2, 3));
  hkAabb box;
  shape->getAabb(placed, 0.1f, box);
  hkShapeRayCastInput ray;
  ray.m_from.set(-50.0f, 20.0f, -45.0f);
  ray.m_to.set(50.0f, -20.0f, 55.0f);
  hkShapeRayCastOutput out;
  shape->castRay(ray, out);
  if (const auto* mesh = dynamic_cast<const KZStorageMeshShape*>(shape)) {
    for (int i = 0; i <= mesh->getNumTriangles(); ++i) mesh->getCollisionFilterInfo(static_cast<hkShapeKey>(i));
  }
  if (shape->getType() == HK_SHAPE_TRANSFORM) UseShape(static_cast<const hkTransformShape*>(shape)->getChildShape(), depth + 1);
  if (const hkShapeContainer* container = shape->getContainer()) {
    for (hkShapeKey key = container->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = container->getNextKey(key)) {
      container->getCollisionFilterInfo(key);
      UseShape(container->getChildShape(key), depth + 1);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  KZPhysicsSystem::RegisterTypes();
  const int live = physkit::LiveObjectCount();
  {
    // A copy that ends exactly where the input ends.
    std::vector<std::uint8_t> image(data, data + size);
    hkBinaryPackfileReader reader;
    if (reader.loadEntireFileInplace(image.data(), static_cast<hkUint32>(image.size())) != HK_SUCCESS) {
      if (reader.getAllocatedData() != nullptr || reader.getError()[0] == '\0') std::abort();
      return 0;
    }
    image.assign(image.size(), 0xCD);  // nothing may read the bytes any more
    auto* system = static_cast<hkPhysicsSystem*>(reader.getContents("hkPhysicsSystem"));
    if (system == nullptr) std::abort();  // a checked root is a system
    for (int i = 0; i < system->getNumRigidBodies(); ++i) {
      hkRigidBody* body = system->getRigidBody(i);
      (void)system->getRigidBodyName(i);
      UseShape(body->getCollidable()->getShape(), 0);
      hkRigidBody* copy = body->clone();
      copy->removeReference();
    }
    for (int i = 0; i < system->getNumPhantoms(); ++i) {
      (void)system->getPhantomName(i);
      UseShape(system->getPhantom(i)->getCollidable()->getShape(), 0);
    }
    if (auto* game = static_cast<KZPhysicsSystem*>(static_cast<hkPhysicsSystem*>(reader.getContents("KZPhysicsSystem")))) {
      if (game->m_hashValues.size() != static_cast<std::size_t>(game->getNumRigidBodies())) std::abort();
      for (std::uint32_t i = 0; i <= game->m_materials.size(); ++i) (void)game->GetMaterial(i);
    }
  }
  if (physkit::LiveObjectCount() != live) std::abort();  // the reader's data took every object with it
  return 0;
}
