// Collision queries: the input they run with and the collectors of the body
// pairs and contact points they find.
#pragma once

#include "physkit/rigid_body.h"

class hkCollisionDispatcher;
class hkCollisionFilter;

// What a query runs with: the filter that decides each candidate pair and
// child, the world's collision tolerance and its dispatcher (the world's
// own when null).
class hkCollisionInput {
 public:
  const hkCollisionFilter* m_filter = nullptr;
  hkReal m_tolerance = 0.1f;
  const hkCollisionDispatcher* m_dispatcher = nullptr;
};

// A linear cast as the world runs it: the collidable moves from where it
// is to m_to (its translation only). Cast points closer than
// m_startPointTolerance at the start go to the start collector.
class hkLinearCastInput {
 public:
  hkVector4 m_to;
  hkReal m_maxExtraPenetration = 1e-4f;
  hkReal m_startPointTolerance = 0.1f;
};

// The input of one pair's linear cast: the path (world space) besides the
// collision input.
class hkLinearCastCollisionInput : public hkCollisionInput {
 public:
  hkVector4 m_path;
  hkReal m_maxExtraPenetration = 1e-4f;
};

// Receives the pairs of a query; a collector that sets m_earlyOut gets no
// more pairs from it.
class hkCdBodyPairCollector {
 public:
  virtual ~hkCdBodyPairCollector() = default;
  // `a` is the query's body, `b` the one it meets.
  virtual void addCdBodyPair(const hkCdBody& a, const hkCdBody& b) = 0;
  void reset() { m_earlyOut = false; }
  bool getEarlyOut() const { return m_earlyOut; }

  bool m_earlyOut = false;
};

// One pair found: the root collidables and the shape keys of the bodies.
struct hkRootCdBodyPair {
  const hkCollidable* m_rootCollidableA;
  hkShapeKey m_shapeKeyA;
  const hkCollidable* m_rootCollidableB;
  hkShapeKey m_shapeKeyB;
};

// Keeps every pair, in the order found (kit memory; a pair that finds no
// room is dropped).
class hkAllCdBodyPairCollector : public hkCdBodyPairCollector {
 public:
  hkAllCdBodyPairCollector() = default;
  hkAllCdBodyPairCollector(const hkAllCdBodyPairCollector&) = delete;
  hkAllCdBodyPairCollector& operator=(const hkAllCdBodyPairCollector&) = delete;
  ~hkAllCdBodyPairCollector() override;

  void addCdBodyPair(const hkCdBody& a, const hkCdBody& b) override;
  // Forgets the pairs and clears the early-out.
  void reset();
  int getNumHits() const { return m_numHits; }
  const hkRootCdBodyPair& getHit(int i) const { return m_hits[i]; }

 private:
  hkRootCdBodyPair* m_hits = nullptr;
  int m_numHits = 0;
  int m_capacity = 0;
};

// One contact point of a query: on b's surface, its normal pointing from b
// towards a, its distance negative where the two penetrate.
struct hkCdPoint {
  hkCdPoint(const hkContactPoint& contact, const hkCdBody& a, const hkCdBody& b)
      : m_contact(contact), m_cdBodyA(a), m_cdBodyB(b) {}
  const hkContactPoint& getContact() const { return m_contact; }

  hkContactPoint m_contact;
  const hkCdBody& m_cdBodyA;
  const hkCdBody& m_cdBodyB;
};

// Receives the points of a query; points at or beyond m_earlyOutDistance
// are not reported (a collector lowers it to ask for nearer points only).
class hkCdPointCollector {
 public:
  static constexpr hkReal kNoEarlyOut = 3.40282e38f;
  virtual ~hkCdPointCollector() = default;
  virtual void addCdPoint(const hkCdPoint& point) = 0;
  void reset() { m_earlyOutDistance = kNoEarlyOut; }
  hkReal getEarlyOutDistance() const { return m_earlyOutDistance; }

  hkReal m_earlyOutDistance = kNoEarlyOut;
};

// One point kept: the contact, the root collidables and the shape keys.
// For a linear cast the contact's distance is the hit fraction of the path.
struct hkRootCdPoint {
  hkContactPoint m_contact;
  const hkCollidable* m_rootCollidableA;
  hkShapeKey m_shapeKeyA;
  const hkCollidable* m_rootCollidableB;
  hkShapeKey m_shapeKeyB;
};

// Keeps every point, in the order found: the first 8 in place, more in kit
// memory (a point that finds no room is dropped).
class hkAllCdPointCollector : public hkCdPointCollector {
 public:
  hkAllCdPointCollector() = default;
  hkAllCdPointCollector(const hkAllCdPointCollector&) = delete;
  hkAllCdPointCollector& operator=(const hkAllCdPointCollector&) = delete;
  ~hkAllCdPointCollector() override;

  void addCdPoint(const hkCdPoint& point) override;
  // Forgets the points and the early-out distance.
  void reset();
  // Orders the points nearest first (equal distances keep their order).
  void sortHits();
  // Removes point i, keeping the order of the others.
  void removeAt(int i);
  int getNumHits() const { return m_numHits; }
  const hkRootCdPoint* getHits() const { return m_hits; }
  hkRootCdPoint* getHits() { return m_hits; }

 private:
  static constexpr int kInPlacePoints = 8;
  hkRootCdPoint m_inPlace[kInPlacePoints];
  hkRootCdPoint* m_hits = m_inPlace;
  int m_numHits = 0;
  int m_capacity = kInPlacePoints;
};

// Keeps the nearest point only; later points must be nearer (the early-out
// distance follows the kept point).
class hkClosestCdPointCollector : public hkCdPointCollector {
 public:
  hkClosestCdPointCollector() { reset(); }
  void addCdPoint(const hkCdPoint& point) override;
  void reset();
  bool hasHit() const { return m_hasHit; }
  const hkRootCdPoint& getHit() const { return m_hit; }
  const hkContactPoint& getHitContact() const { return m_hit.m_contact; }

 private:
  hkRootCdPoint m_hit;
  bool m_hasHit = false;
};
