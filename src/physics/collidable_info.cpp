/*
 * Ties a kit object (body, phantom or transform shape) to an entity's bone and holds the record
 * that the collision filter reads through the object's filter word. A setup call stores the
 * object, its offset from the bone and the filter data, and for bodies and phantoms then writes
 * the word; UpdateTransformFromEntity later moves the object with the bone. Replacing the object
 * or destroying the record takes a body or phantom out of its world before the reference is
 * dropped. Because a word names one particular record, moving the object to another record means
 * re-pointing its word as well.
 */
#include "physics/collidable_info.h"

#include "framework/core/animated_entity.h"
#include "physics/conversions.h"
#include "physics/filter_record_registry.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"

namespace TULM::Havok {

void GetBoneTransform(const TULM::Framework::Entity& entity, TULM::Framework::BoneInfo bone,
                      hkTransform& out) {
  ZwMatrix world;
  entity.GetWorldToBoneMatrix(bone, world);
  ZwMatrix_hkRotation_Copy33_Normalize(world, out.getRotation());
  out.setTranslation(hkVector4(world.pos.x, world.pos.y, world.pos.z, 1.0f));
}

CollidableInfo::CollidableInfo(CollidableInfo& other) { TakeFrom(other); }

CollidableInfo& CollidableInfo::operator=(CollidableInfo& other) {
  if (this != &other) {
    // The old object has to go before TakeFrom overwrites the pointer, or its reference would leak
    // and it would stay in its world.
    SetHavokObject(nullptr);
    TakeFrom(other);
  }
  return *this;
}

// The reference changes hands without touching the count; nulling the source's pointer keeps its
// destructor from releasing the object. m_handle is not copied, since each record is registered
// under a handle of its own, which AsFilterInfo(this) obtains when first needed.
void CollidableInfo::TakeFrom(CollidableInfo& other) {
  m_offsetTransform = other.m_offsetTransform;
  m_havokObject = other.m_havokObject;
  other.m_havokObject = nullptr;
  m_entity = other.m_entity;
  m_boundBone = other.m_boundBone;
  m_detailedFilterInfo = other.m_detailedFilterInfo;
  m_material = other.m_material;
  // A world object whose word named the old record now names this one.
  if (hkWorldObject* object = QueryWorldObject()) {
    hkCollidable* collidable = object->getCollidableRw();
    if (collidable->getCollisionFilterInfo() == AsFilterInfo(&other))
      collidable->setCollisionFilterInfo(AsFilterInfo(this));
  }
}

// The object goes first, so its filter word still resolves while it leaves the world. Once the
// handle is removed, a word that still names this record is stale.
CollidableInfo::~CollidableInfo() {
  SetHavokObject(nullptr);
  if (m_handle != 0) FilterRecordRegistry::Get().Remove(m_handle);
}

// Takes a reference of its own, so the caller keeps its reference and must release it separately.
// Passing the object already held changes neither the count nor its place in the world; null just
// empties the record.
void CollidableInfo::SetHavokObject(hkReferencedObject* object) {
  if (object == m_havokObject) return;
  if (object != nullptr) object->addReference();
  if (m_havokObject != nullptr) {
    RemoveIfInWorld();
    m_havokObject->removeReference();
  }
  m_havokObject = object;
}

hkTransformShape* CollidableInfo::GetTransformShape() const {
  return static_cast<hkTransformShape*>(m_havokObject);
}
hkWorldObject* CollidableInfo::QueryWorldObject() const {
  return dynamic_cast<hkWorldObject*>(m_havokObject);
}
hkRigidBody* CollidableInfo::QueryRigidBody() const { return dynamic_cast<hkRigidBody*>(m_havokObject); }
hkShapePhantom* CollidableInfo::QueryShapePhantom() const {
  return dynamic_cast<hkShapePhantom*>(m_havokObject);
}

void CollidableInfo::SetMaterialFromResource(const hkWorldObject* object, const HavokResourceHeader* header) {
  // Cleared up front so that an early return leaves no material rather than one from a previous
  // setup.
  m_material = nullptr;
  if (object == nullptr || header == nullptr || !object->hasProperty(kPropertyMaterialIndex)) return;
  const auto index = static_cast<hkUint32>(object->getProperty(kPropertyMaterialIndex).getInt());
  const KZPhysicsSystem* system = header->GetPhysicsSystem();
  m_material = system != nullptr ? system->GetMaterial(index) : nullptr;
}

// Reads m_entity, so the entity must be stored before this is called.
void CollidableInfo::SetBoneFromResource(const hkWorldObject* object) {
  void* animated = nullptr;
  if (object == nullptr || m_entity == nullptr ||
      !m_entity->QueryInterface(TULM::Framework::Animated::kClassId, animated) || animated == nullptr)
    return;
  const auto hash = static_cast<std::uint32_t>(object->getProperty(kPropertyBoneNameHash).getInt());
  static_cast<TULM::Framework::Animated*>(animated)->GetBoneInfoByHash(hash, m_boundBone);
}

void CollidableInfo::SetupFromResource(hkReferencedObject* object, const hkRigidBody* source,
                                       const HavokResourceHeader* header, TULM::Framework::Entity* entity,
                                       CollisionLayer layer, unsigned int materialFlagMask) {
  SetHavokObject(object);
  m_entity = entity;
  if (source != nullptr) {
    // The source body's transform is read as a placement in bone space, which is why
    // UpdateTransformFromEntity multiplies the bone's transform by it.
    source->getTransform(m_offsetTransform);
    if (entity != nullptr) {
      SetBoneFromResource(source);
      SetMaterialFromResource(source, header);
    }
  } else {
    m_offsetTransform.setIdentity();
  }
  // The mask is copied here, so later changes to the filter's table do not reach this record.
  // Without a filter it is 0, and as decoding a record sets bit 0, such a record accepts layer 0
  // alone.
  const HavokManager* manager = HavokManager::GetSingletonPtr();
  const unsigned int layerMask = manager != nullptr && manager->mp_CollisionFilter != nullptr
                                     ? manager->mp_CollisionFilter->m_collisionLookupTable[layer & 0x1F]
                                     : 0;
  // Assignment leaves the handle of the nested record in place, so words already issued for it
  // read the new values.
  m_detailedFilterInfo =
      DetailedFilterInfo(static_cast<unsigned int>(layer), entity != nullptr ? entity->GetUID() : 0,
                         layerMask, materialFlagMask, nullptr, 0);
}

void CollidableInfo::SetupRigidBodyFromResource(hkRigidBody* body, const hkRigidBody* source,
                                                const HavokResourceHeader* header,
                                                TULM::Framework::Entity* entity, CollisionLayer layer,
                                                unsigned int materialFlagMask) {
  SetupFromResource(body, source, header, entity, layer, materialFlagMask);
  // From here on the filter finds layer, masks and material through this record, so it must live
  // as long as they should apply to the body.
  body->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(this));
  SetEntity(*body, entity);
}

void CollidableInfo::SetupShapePhantomFromResource(hkShapePhantom* phantom, const hkRigidBody* source,
                                                   const HavokResourceHeader* header,
                                                   TULM::Framework::Entity* entity, CollisionLayer layer,
                                                   unsigned int materialFlagMask) {
  SetupFromResource(phantom, source, header, entity, layer, materialFlagMask);
  phantom->getCollidableRw()->setCollisionFilterInfo(AsFilterInfo(this));
  SetEntity(*phantom, entity);
}

void CollidableInfo::SetupTransformShapeFromResource(hkTransformShape* shape, const hkRigidBody* source,
                                                     const HavokResourceHeader* header,
                                                     TULM::Framework::Entity* entity, CollisionLayer layer,
                                                     unsigned int materialFlagMask) {
  SetupFromResource(shape, source, header, entity, layer, materialFlagMask);
}

// A transform shape or a null object matches neither class and gives false. The record's reference
// is kept, so the object can be added to a world again.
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

void CollidableInfo::UpdateTransformFromEntity(float invDeltaTime) {
  if (m_entity == nullptr) return;
  hkTransform bone;
  GetBoneTransform(*m_entity, m_boundBone, bone);
  hkTransform t;
  t.setMul(bone, m_offsetTransform);
  if (hkShapePhantom* phantom = QueryShapePhantom()) {
    phantom->setTransform(t);
  } else if (hkRigidBody* body = QueryRigidBody()) {
    if (body->getWorld() != nullptr) {
      // A hard keyframe sets velocities rather than the position, so the body pushes what it meets
      // on the way. With invDeltaTime 30, a target 0.5 units away needs a speed of 15 units per
      // second.
      hkQuaternion rotation;
      rotation.set(t.getRotation());
      hkKeyFrameUtility::applyHardKeyFrame(t.getTranslation(), rotation, invDeltaTime, body);
    } else {
      // Outside a world no step would carry the body to its target, so it is placed directly.
      body->setTransform(t);
    }
  }
}

}  // namespace TULM::Havok
