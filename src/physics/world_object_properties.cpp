/*
 * Answers what a physics body belongs to by reading numbered properties stored on its world
 * object. Lookups that take a collidable resolve its owner and hand over to the world-object
 * overload, so the property access and its fallback live in one place. The zone lookup adds a
 * second source, the stream of the owning entity.
 */
#include "physics/world_object_properties.h"

#include "framework/core/entity.h"
#include "framework/core/stream_manager.h"

namespace TULM::Havok {

void SetEntity(hkWorldObject& object, TULM::Framework::Entity* entity) {
  object.editProperty(kPropertyEntity, hkPropertyValue(static_cast<void*>(entity)));
}

TULM::Framework::Entity* GetEntity(const hkWorldObject& object) {
  // The cast from void* is unchecked; it holds because SetEntity stores an Entity* under this same
  // key.
  return static_cast<TULM::Framework::Entity*>(object.getProperty(kPropertyEntity).getPtr());
}

TULM::Framework::Entity* GetEntity(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return nullptr;
  return GetEntity(*collidable->getOwner());
}

HavokBinding* GetHavokBinding(const hkWorldObject& object) {
  return static_cast<HavokBinding*>(object.getProperty(kPropertyBinding).getPtr());
}

HavokBinding* GetHavokBinding(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return nullptr;
  return GetHavokBinding(*collidable->getOwner());
}

hkUint32 GetStreamId(const hkWorldObject& object) {
  // Presence is tested first because the fallback is not zero: a body without the key must report
  // 0xBADBADBA, which callers compare against.
  if (!object.hasProperty(kPropertyStreamId)) return kNoStreamId;
  return static_cast<hkUint32>(object.getProperty(kPropertyStreamId).getInt());
}

hkUint32 GetStreamId(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return kNoStreamId;
  return GetStreamId(*collidable->getOwner());
}

hkUint32 GetZoneStreamId(const hkCollidable* collidable, const TULM::Framework::Entity* owner) {
  const hkUint32 loadedBy = GetStreamId(collidable);
  // An id on the body wins even if the owner came in with a different stream.
  if (loadedBy != kNoStreamId || owner == nullptr) return loadedBy;
  const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  const Framework::Stream* stream = streams != nullptr ? streams->StreamFromHandle(owner->GetStreamHandle()) : nullptr;
  return stream != nullptr ? stream->m_guid.m_data : kNoStreamId;
}

void* GetMetaModelInstancePart(const hkWorldObject& object) {
  return object.hasProperty(kPropertyMetaModelPart) ? object.getProperty(kPropertyMetaModelPart).getPtr() : nullptr;
}

void* GetMetaModelInstancePart(const hkCollidable* collidable) {
  if (collidable == nullptr || collidable->getOwner() == nullptr) return nullptr;
  return GetMetaModelInstancePart(*collidable->getOwner());
}

}  // namespace TULM::Havok
