/*
 * Ties a world object to the Bullet collision object behind it and keeps its keyed properties.
 * bindCollidable sets the link in both directions, so fromBullet can get back from Bullet to the
 * world object, and it must run before replaceShape, which writes through that link. Properties
 * sit in one unsorted array searched from the front, and addProperty keeps a key from occurring
 * twice.
 */
#include <cstring>

#include "world_impl.h"

hkCollidable::hkCollidable(const hkShape* shape, const hkMotionState* motionState, hkUint32 filterInfo)
    : m_collisionFilterInfo(filterInfo), m_motionState(motionState) {
  m_shape = shape;
}

void hkCollidable::setShape(const hkShape* shape) {
  // With an owner set the call changes nothing; replaceShape is what swaps a shape together with
  // its references and Bullet's shape.
  if (m_owner == nullptr) m_shape = shape;
}

void hkCollidable::getTransform(hkTransform& out) const {
  if (m_bullet != nullptr)
    out = physkit::FromBt(m_bullet->getWorldTransform());
  else
    out = m_motionState != nullptr ? m_motionState->getTransform() : hkTransform::getIdentity();
}

void hkPropertyValue::setReal(hkReal r) {
  hkUint32 bits;
  // Stores the float's bit pattern, not its number: 1.0f becomes 0x3F800000, so getReal is needed
  // to read it back.
  std::memcpy(&bits, &r, sizeof bits);
  m_data = bits;
}
hkReal hkPropertyValue::getReal() const {
  const hkUint32 bits = static_cast<hkUint32>(m_data);
  hkReal r;
  std::memcpy(&r, &bits, sizeof r);
  return r;
}

hkWorldObject::~hkWorldObject() {
  if (m_properties) hkSystemFree(m_properties);
  if (m_collidable.m_shape) m_collidable.m_shape->removeReference();
}

hkWorldObject* hkWorldObject::fromBullet(const btCollisionObject* object) {
  return object ? static_cast<hkWorldObject*>(object->getUserPointer()) : nullptr;
}

void hkWorldObject::bindCollidable(btCollisionObject* object, const hkShape* shape, hkUint32 filterInfo) {
  m_collidable.m_bullet = object;
  m_collidable.m_collisionFilterInfo = filterInfo;
  object->setUserPointer(this);
  replaceShape(shape);
}

void hkWorldObject::replaceShape(const hkShape* shape) {
  // The new reference is taken before the old one is dropped, so setting the same shape again
  // can't bring its count to zero in between.
  if (shape) shape->addReference();
  if (m_collidable.m_shape) m_collidable.m_shape->removeReference();
  m_collidable.m_shape = shape;
  m_collidable.m_bullet->setCollisionShape(shape ? shape->getBulletShape() : physkit::EmptyShape());
}

int hkWorldObject::findProperty(hkUint32 key) const {
  for (int i = 0; i < m_numProperties; ++i)
    if (m_properties[i].m_key == key) return i;
  return -1;
}

hkResult hkWorldObject::addProperty(hkUint32 key, hkPropertyValue value) {
  if (findProperty(key) >= 0) return HK_FAILURE;
  if (m_numProperties == m_propertyCapacity) {
    const int capacity = m_propertyCapacity ? m_propertyCapacity * 2 : 4;
    Property* grown = static_cast<Property*>(hkSystemMalloc(sizeof(Property) * capacity, 16));
    // On failure the old array is still in place and unchanged. Capacity runs 4, 8, 16.
    if (!grown) return HK_FAILURE;
    if (m_properties) {
      std::memcpy(static_cast<void*>(grown), m_properties, sizeof(Property) * m_numProperties);
      hkSystemFree(m_properties);
    }
    m_properties = grown;
    m_propertyCapacity = capacity;
  }
  m_properties[m_numProperties].m_key = key;
  m_properties[m_numProperties].m_value = value;
  ++m_numProperties;
  return HK_SUCCESS;
}

void hkWorldObject::editProperty(hkUint32 key, hkPropertyValue value) {
  const int i = findProperty(key);
  if (i >= 0)
    m_properties[i].m_value = value;
  else
    addProperty(key, value);
}

hkPropertyValue hkWorldObject::removeProperty(hkUint32 key) {
  const int i = findProperty(key);
  // A missing key gives a default value, so hasProperty is the way to tell it from a stored one.
  if (i < 0) return hkPropertyValue();
  const hkPropertyValue old = m_properties[i].m_value;
  for (int j = i + 1; j < m_numProperties; ++j) m_properties[j - 1] = m_properties[j];
  --m_numProperties;
  return old;
}

hkPropertyValue hkWorldObject::getProperty(hkUint32 key) const {
  const int i = findProperty(key);
  return i < 0 ? hkPropertyValue() : m_properties[i].m_value;
}

bool hkWorldObject::hasProperty(hkUint32 key) const { return findProperty(key) >= 0; }

void hkWorldObject::copyProperties(const hkWorldObject& other) {
  if (&other == this) return;
  // addProperty refuses a key already held, so this object's own values win over the other's.
  for (int i = 0; i < other.m_numProperties; ++i) addProperty(other.m_properties[i].m_key, other.m_properties[i].m_value);
}
