#pragma once
// What a kit world object (rigid body or phantom) tells the game about
// itself: numbered properties naming its entity and what else owns it.
#include "physkit/world.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Havok {

class HavokBinding;

// Property keys of world objects.
inline constexpr hkUint32 kPropertyCullingVolume = 0x800;
inline constexpr hkUint32 kPropertyBoneNameHash = 0x801;
inline constexpr hkUint32 kPropertyMaterialIndex = 0x802;
inline constexpr hkUint32 kPropertyEntity = 0x2001;
inline constexpr hkUint32 kPropertyBinding = 0x2002;
inline constexpr hkUint32 kPropertyStreamId = 0x2003;
inline constexpr hkUint32 kPropertyThrownItem = 0x2004;
inline constexpr hkUint32 kPropertyMetaModelPart = 0x2005;

// Binds the object to its entity so that contacts and queries report it. A
// later call names the new entity.
void SetEntity(hkWorldObject& object, TULM::Framework::Entity* entity);
// The entity bound to the object, or null (also for a null collidable or
// one without owner).
TULM::Framework::Entity* GetEntity(const hkCollidable* collidable);
TULM::Framework::Entity* GetEntity(const hkWorldObject& object);
// The binding that owns the object, or null.
HavokBinding* GetHavokBinding(const hkCollidable* collidable);
HavokBinding* GetHavokBinding(const hkWorldObject& object);
// The id of the stream that loaded the object; kNoStreamId without one.
inline constexpr hkUint32 kNoStreamId = 0xBADBADBAu;
hkUint32 GetStreamId(const hkCollidable* collidable);
hkUint32 GetStreamId(const hkWorldObject& object);
// The zone of a body: the stream that loaded it, or else the stream `owner`
// came in with (a body its entity's metamodel made, such as a zone mesh's
// floor, carries no stream of its own); kNoStreamId when neither is known.
hkUint32 GetZoneStreamId(const hkCollidable* collidable, const TULM::Framework::Entity* owner);
// The metamodel part (a MetaModelInstance::Part) bound to the collidable's
// owner under kPropertyMetaModelPart, or null.
void* GetMetaModelInstancePart(const hkCollidable* collidable);
void* GetMetaModelInstancePart(const hkWorldObject& object);

}  // namespace TULM::Havok
