// Phantoms: volumes that collide with nothing but report what overlaps them.
#pragma once

#include "physkit/listener_list.h"
#include "physkit/world_object.h"

class hkPhantom;

struct hkCollidableAddedEvent {
  const hkPhantom* m_phantom = nullptr;
  const hkCollidable* m_collidable = nullptr;
};
struct hkCollidableRemovedEvent {
  const hkPhantom* m_phantom = nullptr;
  const hkCollidable* m_collidable = nullptr;
};

class hkPhantomOverlapListener {
 public:
  virtual ~hkPhantomOverlapListener() = default;
  virtual void collidableAddedCallback(const hkCollidableAddedEvent& event) = 0;
  virtual void collidableRemovedCallback(const hkCollidableRemovedEvent& event) = 0;
};

class hkPhantom : public hkWorldObject {
 public:
  ~hkPhantom() override;

  void addPhantomOverlapListener(hkPhantomOverlapListener* listener);
  void removePhantomOverlapListener(hkPhantomOverlapListener* listener);

  // The collidables the phantom's shape touches, as of the last update
  // (each world step, and when the phantom is added or moved while in a
  // world). In the order Bullet reports them.
  int getNumOverlappingCollidables() const { return m_numOverlaps; }
  const hkCollidable* getOverlappingCollidable(int i) const { return m_overlaps[i]; }

  // Recomputes the overlaps from the world's current state, sending the
  // added and removed events. Nothing while not in a world.
  void updateOverlaps();
  // Forgets an overlapping collidable that leaves the world (with its
  // removed event).
  void dropOverlap(const hkCollidable* collidable);

 protected:
  hkPhantom() = default;

 private:
  void clearOverlaps(bool sendEvents);
  void setOverlapsCapacity(int capacity);

  const hkCollidable** m_overlaps = nullptr;
  int m_numOverlaps = 0;
  int m_overlapCapacity = 0;
  physkit::ListenerList<hkPhantomOverlapListener> m_listeners;
  friend class hkWorld;
};

class hkShapePhantom : public hkPhantom {
 public:
  void setPosition(const hkVector4& position);
  void setTransform(const hkTransform& transform);
  const hkTransform& getTransform() const { return m_transform; }
  // Replaces the shape (a reference of the new one is kept).
  void setShape(const hkShape* shape);

 protected:
  hkShapePhantom(const hkShape* shape, const hkTransform& transform, hkUint32 filterInfo);
  ~hkShapePhantom() override;

 private:
  void moved();
  hkTransform m_transform;
};

class hkSimpleShapePhantom : public hkShapePhantom {
 public:
  hkSimpleShapePhantom(const hkShape* shape, const hkTransform& transform,
                       hkUint32 collisionFilterInfo = 0)
      : hkShapePhantom(shape, transform, collisionFilterInfo) {}
};
