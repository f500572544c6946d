#include "physics/world_object_properties.h"

namespace TULM::Havok {

void SetEntity(hkWorldObject& object, TULM::Framework::Entity* entity) {
  object.editProperty(kPropertyEntity, hkPropertyValue(static_cast<void*>(entity)));
}

TULM::Framework::Entity* GetEntity(const hkWorldObject& object) {
  return static_cast<TULM::Framework::Entity*>(object.getProperty(kPropertyEntity).getPtr());
}

TULM::Framework::Entity* GetEntity(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return nullptr;
  return GetEntity(*collidable->getOwner());
}

void* GetMetaModelInstancePart(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return nullptr;
  const hkWorldObject& owner = *collidable->getOwner();
  return owner.hasProperty(kPropertyMetaModelPart) ? owner.getProperty(kPropertyMetaModelPart).getPtr() : nullptr;
}

}  // namespace TULM::Havok
