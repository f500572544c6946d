#pragma once
// The game's record of one collidable: the kit object (rigid body, shape
// phantom or transform shape, one reference held), its placement relative to
// the bone it follows, its owning entity, its filter record and its surface
// material. A word of form 11 (AsFilterInfo) names the record.
#include "physics/collision_filter.h"

class KZMaterial;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class HavokResourceHeader;

class CollidableInfo {
 public:
  CollidableInfo() = default;
  // Copying moves the kit object's reference out of the source (whose
  // object becomes null) and copies the rest; a world object's filter word
  // is re-pointed at the new record.
  CollidableInfo(CollidableInfo& other);
  CollidableInfo& operator=(CollidableInfo& other);
  // Removes the object from its world and releases it.
  ~CollidableInfo();

  // Holds `object` in place of the current one (release old, add new).
  void SetHavokObject(hkReferencedObject* object);
  hkReferencedObject* GetHavokObject() const { return m_havokObject; }
  // The object as a world object or rigid body, unchecked.
  hkWorldObject* GetWorldObject() const { return static_cast<hkWorldObject*>(m_havokObject); }
  hkRigidBody* GetRigidBody() const { return static_cast<hkRigidBody*>(m_havokObject); }
  // Checked forms: null when the object is of another class.
  hkWorldObject* QueryWorldObject() const;
  hkRigidBody* QueryRigidBody() const;
  hkShapePhantom* QueryShapePhantom() const;

  // Fills the record for a copied body: holds `object`, keeps the entity,
  // takes the offset from the source body's transform (identity without
  // one) and packs the filter record's word with the layer and the given
  // material-flag mask. The entity group, the layer mask, the bone and the
  // material come from the entity, the filter table and the resource, which
  // are not built yet.
  void SetupFromResource(hkReferencedObject* object, const hkRigidBody* source, const HavokResourceHeader* resource,
                         TULM::Framework::Entity* entity, CollisionLayer layer, unsigned int materialFlagMask);

  // Takes a shape phantom or rigid body out of its world; true when one was.
  bool RemoveIfInWorld();

  void SetMaterial(KZMaterial* material) { m_material = material; }

  hkTransform m_offsetTransform;
  hkReferencedObject* m_havokObject = nullptr;
  TULM::Framework::Entity* m_entity = nullptr;
  DetailedFilterInfo m_detailedFilterInfo;
  KZMaterial* m_material = nullptr;

 private:
  friend unsigned int AsFilterInfo(const CollidableInfo* info);
  void TakeFrom(CollidableInfo& other);
  mutable unsigned int m_handle = 0;
};

}  // namespace TULM::Havok
