#include "physics/collidable_info.h"

#include "physics/filter_record_registry.h"

namespace TULM::Havok {

CollidableInfo::CollidableInfo(CollidableInfo& other) { TakeFrom(other); }

CollidableInfo& CollidableInfo::operator=(CollidableInfo& other) {
  if (this != &other) {
    SetHavokObject(nullptr);
    TakeFrom(other);
  }
  return *this;
}

void CollidableInfo::TakeFrom(CollidableInfo& other) {
  m_offsetTransform = other.m_offsetTransform;
  m_havokObject = other.m_havokObject;
  other.m_havokObject = nullptr;
  m_entity = other.m_entity;
  m_detailedFilterInfo = other.m_detailedFilterInfo;
  m_material = other.m_material;
  // A world object whose word named the old record now names this one.
  if (hkWorldObject* object = QueryWorldObject()) {
    hkCollidable* collidable = object->getCollidableRw();
    if (collidable->getCollisionFilterInfo() == AsFilterInfo(&other))
      collidable->setCollisionFilterInfo(AsFilterInfo(this));
  }
}

CollidableInfo::~CollidableInfo() {
  SetHavokObject(nullptr);
  if (m_handle != 0) FilterRecordRegistry::Get().Remove(m_handle);
}

void CollidableInfo::SetHavokObject(hkReferencedObject* object) {
  if (object == m_havokObject) return;
  if (object != nullptr) object->addReference();
  if (m_havokObject != nullptr) {
    RemoveIfInWorld();
    m_havokObject->removeReference();
  }
  m_havokObject = object;
}

hkWorldObject* CollidableInfo::QueryWorldObject() const { return dynamic_cast<hkWorldObject*>(m_havokObject); }
hkRigidBody* CollidableInfo::QueryRigidBody() const { return dynamic_cast<hkRigidBody*>(m_havokObject); }
hkShapePhantom* CollidableInfo::QueryShapePhantom() const { return dynamic_cast<hkShapePhantom*>(m_havokObject); }

void CollidableInfo::SetupFromResource(hkReferencedObject* object, const hkRigidBody* source,
                                       const HavokResourceHeader*, TULM::Framework::Entity* entity,
                                       CollisionLayer layer, unsigned int materialFlagMask) {
  SetHavokObject(object);
  m_entity = entity;
  if (source != nullptr) {
    source->getTransform(m_offsetTransform);
  } else {
    m_offsetTransform.setIdentity();
  }
  m_detailedFilterInfo = DetailedFilterInfo(static_cast<unsigned int>(layer), 0, 0, materialFlagMask, nullptr, 0);
}

bool CollidableInfo::RemoveIfInWorld() {
  if (hkRigidBody* body = QueryRigidBody()) {
    if (body->getWorld() != nullptr) return body->getWorld()->removeEntity(body);
    return false;
  }
  if (hkShapePhantom* phantom = QueryShapePhantom()) {
    if (phantom->getWorld() != nullptr) return phantom->getWorld()->removePhantom(phantom);
  }
  return false;
}

}  // namespace TULM::Havok
