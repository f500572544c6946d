// Phantoms: volumes that collide with nothing but report what overlaps them.
#pragma once

#include "physkit/listener_list.h"
#include "physkit/world_object.h"

class hkPhantom;
class hkCdBodyPairCollector;
class hkCdPointCollector;
class hkCollisionInput;
class hkLinearCastInput;
class hkRayHitCollector;
class hkWorldRayCastInput;
class hkWorldRayCastOutput;
namespace physkit {
class KitBroadphase;
struct BoxNeighbours;
}  // namespace physkit

enum hkPhantomType {
  HK_PHANTOM_AABB = 0,
  HK_PHANTOM_SIMPLE_SHAPE = 1,
  HK_PHANTOM_CACHING_SHAPE = 2,
};

enum hkCollidableAccept { HK_COLLIDABLE_ACCEPT = 0, HK_COLLIDABLE_REJECT = 1 };

// A listener that sets m_collidableAccept to reject keeps the collidable out
// of the phantom's overlaps (it is offered again at the next update).
struct hkCollidableAddedEvent {
  const hkPhantom* m_phantom = nullptr;
  const hkCollidable* m_collidable = nullptr;
  mutable hkCollidableAccept m_collidableAccept = HK_COLLIDABLE_ACCEPT;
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
  hkPhantomType getType() const { return m_type; }

  void addPhantomOverlapListener(hkPhantomOverlapListener* listener);
  void removePhantomOverlapListener(hkPhantomOverlapListener* listener);

  // The collidables overlapping the phantom, as of the last update (each
  // world step, when the phantom is added or moved while in a world, and
  // when a body whose box meets the phantom's is added to its world):
  // for a simple shape phantom those its shape touches; for AABB and
  // caching phantoms, and a simple phantom over a collection only the kit
  // visits (a game collection), those whose broad-phase boxes overlap its
  // box. Each keeps the place it was first listed in; those new in one
  // update follow in the order their objects entered the world. Every pair
  // passes the world's filter. Other phantoms are among them only when the
  // phantom is set to list them.
  int getNumOverlappingCollidables() const { return m_numOverlaps; }
  // Whether shape phantoms (character proxies among them) are listed as
  // overlaps too; off by default. Takes effect at the next update.
  void setListsPhantoms(bool on) { m_listsPhantoms = on; }
  bool listsPhantoms() const { return m_listsPhantoms; }
  const hkCollidable* getOverlappingCollidable(int i) const { return m_overlaps[i]; }

  // Recomputes the overlaps from the world's current state, sending the
  // added and removed events. Nothing while not in a world.
  void updateOverlaps();
  // Forgets an overlapping collidable that leaves the world (with its
  // removed event).
  void dropOverlap(const hkCollidable* collidable);

 protected:
  explicit hkPhantom(hkPhantomType type) : m_type(type) {}
  // Rays against the overlapping collidables only (each through the
  // world's ray filter), in world space.
  void castRayOverOverlaps(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const;

 private:
  void clearOverlaps(bool sendEvents);
  hkPhantomType m_type;
  void setOverlapsCapacity(int capacity);

  const hkCollidable** m_overlaps = nullptr;
  int m_numOverlaps = 0;
  int m_overlapCapacity = 0;
  bool m_listsPhantoms = false;
  physkit::ListenerList<hkPhantomOverlapListener> m_listeners;
  friend class hkWorld;
};

// A box in the world that reports what overlaps it and casts rays against
// that.
class hkAabbPhantom : public hkPhantom {
 public:
  explicit hkAabbPhantom(const hkAabb& aabb, hkUint32 collisionFilterInfo = 0);
  ~hkAabbPhantom() override;
  const hkAabb& getAabb() const { return m_aabb; }
  // Moves the box (the overlaps are updated at once in a world).
  void setAabb(const hkAabb& aabb);
  // The ray against the overlapping collidables.
  void castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const;
  void castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const;

 private:
  friend class physkit::KitBroadphase;
  hkAabb m_aabb;
  // What its world's broad phase keeps near the box, while in a world.
  physkit::BoxNeighbours* m_neighbours = nullptr;
};

class hkShapePhantom : public hkPhantom {
 public:
  void setPosition(const hkVector4& position);
  void setTransform(const hkTransform& transform);
  const hkTransform& getTransform() const { return m_transform; }
  // Replaces the shape (a reference of the new one is kept).
  void setShape(const hkShape* shape);

  // The ray against the overlapping collidables.
  void castRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector) const;
  void castRay(const hkWorldRayCastInput& input, hkWorldRayCastOutput& output) const;
  // The world's queries for the phantom's shape, over the world (a phantom
  // not in a world meets nothing).
  void getPenetrations(hkCdBodyPairCollector& collector, const hkCollisionInput* input = nullptr) const;
  void getClosestPoints(hkCdPointCollector& collector, const hkCollisionInput* input = nullptr) const;
  // Moves the phantom to `position`, then casts its shape from there to
  // input.m_to through its world into the collectors (the world's
  // linearCast; nothing while not in a world).
  virtual void setPositionAndLinearCast(const hkVector4& position, const hkLinearCastInput& input,
                                        hkCdPointCollector& castCollector, hkCdPointCollector* startCollector);

 protected:
  hkShapePhantom(hkPhantomType type, const hkShape* shape, const hkTransform& transform, hkUint32 filterInfo);
  ~hkShapePhantom() override;

 private:
  void moved();
  hkTransform m_transform;
};

class hkSimpleShapePhantom : public hkShapePhantom {
 public:
  hkSimpleShapePhantom(const hkShape* shape, const hkTransform& transform,
                       hkUint32 collisionFilterInfo = 0)
      : hkShapePhantom(HK_PHANTOM_SIMPLE_SHAPE, shape, transform, collisionFilterInfo) {}
};

// A shape phantom whose overlap list is kept from the broad phase (the
// boxes); its narrow-phase questions are asked on demand.
class hkCachingShapePhantom : public hkShapePhantom {
 public:
  hkCachingShapePhantom(const hkShape* shape, const hkTransform& transform,
                        hkUint32 collisionFilterInfo = 0)
      : hkShapePhantom(HK_PHANTOM_CACHING_SHAPE, shape, transform, collisionFilterInfo) {}
};
