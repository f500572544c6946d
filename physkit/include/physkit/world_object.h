// What bodies and phantoms share: the collidable (shape, transform, filter
// word), the property map, user data and the world they are in.
#pragma once

#include "physkit/shape.h"

class btCollisionObject;
class hkWorld;
class hkWorldObject;

// A transform that a collidable of no world object takes its place from
// (a query's shape placed by the game).
class hkMotionState {
 public:
  hkTransform& getTransform() { return m_transform; }
  const hkTransform& getTransform() const { return m_transform; }

 private:
  hkTransform m_transform;
};

class hkCollidable;

// A body in a collision result: a shape and, under a parent, the key of the
// child or triangle it stands for. The root of every chain is a collidable.
class hkCdBody {
 public:
  // The child or triangle `key` of `parent`'s shape, placed at `transform`
  // (world space; the caller keeps it alive). A null transform is the
  // parent's.
  hkCdBody(const hkCdBody* parent, const hkShape* shape, hkShapeKey key, const hkTransform* transform = nullptr)
      : m_shape(shape), m_shapeKey(key), m_parent(parent), m_motion(transform) {}

  const hkShape* getShape() const { return m_shape; }
  hkShapeKey getShapeKey() const { return m_shapeKey; }
  const hkCdBody* getParent() const { return m_parent; }
  const hkCollidable* getRootCollidable() const;
  // Where this level's shape lies in the world.
  void getTransform(hkTransform& out) const;

 protected:
  hkCdBody() = default;
  const hkShape* m_shape = nullptr;
  hkShapeKey m_shapeKey = HK_INVALID_SHAPE_KEY;
  const hkCdBody* m_parent = nullptr;
  const hkTransform* m_motion = nullptr;
};

// The part of a world object that collision detection sees. A collidable
// made on its own (not a world object's) belongs to no world: its shape and
// motion state are the maker's and are placed by it, for queries.
class hkCollidable : public hkCdBody {
 public:
  hkCollidable(const hkShape* shape, const hkMotionState* motionState, hkUint32 filterInfo = 0);
  hkCollidable(const hkCollidable&) = delete;
  hkCollidable& operator=(const hkCollidable&) = delete;

  hkUint32 getCollisionFilterInfo() const { return m_collisionFilterInfo; }
  void setCollisionFilterInfo(hkUint32 info) { m_collisionFilterInfo = info; }
  hkWorldObject* getOwner() const { return m_owner; }
  // Only for a collidable of no world object (which changes its shape
  // through its own setShape); no reference is taken.
  void setShape(const hkShape* shape);
  const hkMotionState* getMotionState() const { return m_motionState; }
  // The world transform: a world object's, read from the Bullet object; a
  // query's, its motion state's (identity without one).
  void getTransform(hkTransform& out) const;

 private:
  friend class hkWorldObject;
  hkCollidable() = default;
  hkUint32 m_collisionFilterInfo = 0;
  hkWorldObject* m_owner = nullptr;
  btCollisionObject* m_bullet = nullptr;
  const hkMotionState* m_motionState = nullptr;
};

inline const hkCollidable* hkCdBody::getRootCollidable() const {
  const hkCdBody* body = this;
  while (body->m_parent != nullptr) body = body->m_parent;
  return static_cast<const hkCollidable*>(body);
}

inline void hkCdBody::getTransform(hkTransform& out) const {
  const hkCdBody* body = this;
  while (body->m_motion == nullptr && body->m_parent != nullptr) body = body->m_parent;
  if (body->m_motion != nullptr)
    out = *body->m_motion;
  else
    static_cast<const hkCollidable*>(body)->getTransform(out);
}

// A property's value: 64 bits, read as an integer, a real or a pointer.
class hkPropertyValue {
 public:
  hkPropertyValue() = default;
  explicit hkPropertyValue(hkUint64 i) : m_data(i) {}
  explicit hkPropertyValue(void* p) : m_data(reinterpret_cast<hkUlong>(p)) {}
  void setInt(hkUint64 i) { m_data = i; }
  hkUint64 getInt() const { return m_data; }
  void setPtr(void* p) { m_data = reinterpret_cast<hkUlong>(p); }
  void* getPtr() const { return reinterpret_cast<void*>(static_cast<hkUlong>(m_data)); }
  void setReal(hkReal r);
  hkReal getReal() const;

 private:
  hkUint64 m_data = 0;
};

class hkWorldObject : public hkReferencedObject {
 public:
  ~hkWorldObject() override;

  hkCollidable* getCollidableRw() { return &m_collidable; }
  const hkCollidable* getCollidable() const { return &m_collidable; }
  hkWorld* getWorld() const { return m_world; }
  hkUlong getUserData() const { return m_userData; }
  void setUserData(hkUlong data) { m_userData = data; }

  // Properties: one value per key. Adding a key that is there already
  // fails and keeps the old value (a silent second value would be lost).
  hkResult addProperty(hkUint32 key, hkPropertyValue value);
  // Replaces the value of a key, adding it when missing.
  void editProperty(hkUint32 key, hkPropertyValue value);
  hkPropertyValue removeProperty(hkUint32 key);
  hkPropertyValue getProperty(hkUint32 key) const;
  bool hasProperty(hkUint32 key) const;
  int getNumProperties() const { return m_numProperties; }
  hkUint32 getPropertyKey(int i) const { return m_properties[i].m_key; }
  hkPropertyValue getPropertyValue(int i) const { return m_properties[i].m_value; }
  // Adds every property of `other` (keys already here keep their values).
  void copyProperties(const hkWorldObject& other);

  // The Bullet object underneath.
  btCollisionObject* getBulletObject() const { return m_collidable.m_bullet; }
  // The kit object a Bullet object belongs to, or null.
  static hkWorldObject* fromBullet(const btCollisionObject* object);

 protected:
  hkWorldObject() { m_collidable.m_owner = this; }
  // Binds the Bullet object (its user pointer names this) and the shape,
  // of which a reference is kept.
  void bindCollidable(btCollisionObject* object, const hkShape* shape, hkUint32 filterInfo);
  void replaceShape(const hkShape* shape);

 private:
  friend class hkWorld;
  struct Property {
    hkUint32 m_key;
    hkPropertyValue m_value;
  };
  int findProperty(hkUint32 key) const;

  hkCollidable m_collidable;
  hkWorld* m_world = nullptr;
  hkUlong m_userData = 0;
  Property* m_properties = nullptr;
  int m_numProperties = 0;
  int m_propertyCapacity = 0;
};
