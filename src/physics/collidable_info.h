#pragma once
// The game's record of one collidable: the kit object (rigid body, shape
// phantom or transform shape, one reference held), its placement relative to
// the bone it follows, its owning entity and bone, its filter record and its
// surface material. A word of form 11 (AsFilterInfo) names the record.
#include "framework/core/entity.h"
#include "physics/collision_filter.h"

class KZMaterial;
class hkTransformShape;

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
  // The object as a world object, rigid body or transform shape, unchecked.
  hkWorldObject* GetWorldObject() const { return static_cast<hkWorldObject*>(m_havokObject); }
  hkRigidBody* GetRigidBody() const { return static_cast<hkRigidBody*>(m_havokObject); }
  hkTransformShape* GetTransformShape() const;
  // Checked forms: null when the object is of another class.
  hkWorldObject* QueryWorldObject() const;
  hkRigidBody* QueryRigidBody() const;
  hkShapePhantom* QueryShapePhantom() const;

  void SetMaterial(KZMaterial* material) { m_material = material; }
  // The resource's material at the object's material index, null without one.
  void SetMaterialFromResource(const hkWorldObject* object, const HavokResourceHeader* header);
  // An animated entity's bone named by the object's bone-name hash (its root
  // when it has no such bone); other entities keep the bone they have.
  void SetBoneFromResource(const hkWorldObject* object);

  // Fills the record for a copy of a resource body: holds `object`, keeps
  // the entity, takes the offset from the source body's transform (with its
  // bone and material when there is an entity; identity without a source)
  // and builds the filter record from the layer, the entity's id, the
  // world filter's layer mask of the layer and the material-flag mask.
  void SetupFromResource(hkReferencedObject* object, const hkRigidBody* source,
                         const HavokResourceHeader* header, TULM::Framework::Entity* entity,
                         CollisionLayer layer, unsigned int materialFlagMask);
  // The same, then the body or phantom names this record in its filter
  // word and is bound to the entity.
  void SetupRigidBodyFromResource(hkRigidBody* body, const hkRigidBody* source,
                                  const HavokResourceHeader* header, TULM::Framework::Entity* entity,
                                  CollisionLayer layer, unsigned int materialFlagMask);
  void SetupShapePhantomFromResource(hkShapePhantom* phantom, const hkRigidBody* source,
                                     const HavokResourceHeader* header, TULM::Framework::Entity* entity,
                                     CollisionLayer layer, unsigned int materialFlagMask);
  // A child of a shape collection: no filter word or entity of its own.
  void SetupTransformShapeFromResource(hkTransformShape* shape, const hkRigidBody* source,
                                       const HavokResourceHeader* header, TULM::Framework::Entity* entity,
                                       CollisionLayer layer, unsigned int materialFlagMask);

  // Takes a shape phantom or rigid body out of its world; true when one was.
  bool RemoveIfInWorld();
  // Places the object at its bone's world transform times the offset: a
  // body in a world is keyframed there over 1 / invDeltaTime, one outside
  // is set there; a phantom is set there.
  void UpdateTransformFromEntity(float invDeltaTime);

  hkTransform m_offsetTransform;
  hkReferencedObject* m_havokObject = nullptr;
  TULM::Framework::Entity* m_entity = nullptr;
  TULM::Framework::BoneInfo m_boundBone;
  DetailedFilterInfo m_detailedFilterInfo;
  KZMaterial* m_material = nullptr;

 private:
  friend unsigned int AsFilterInfo(const CollidableInfo* info);
  void TakeFrom(CollidableInfo& other);
  mutable unsigned int m_handle = 0;
};

// The entity's bone world matrix as a kit transform, its rotation
// re-orthonormalised (right, up, right x up).
void GetBoneTransform(const TULM::Framework::Entity& entity, TULM::Framework::BoneInfo bone,
                      hkTransform& out);

}  // namespace TULM::Havok
