// Collision queries: the input they run with and the collectors of the body
// pairs they find.
#pragma once

#include "physkit/world_object.h"

class hkCollisionFilter;

// What a query runs with: the filter that decides each candidate pair and
// the world's collision tolerance.
class hkCollisionInput {
 public:
  const hkCollisionFilter* m_filter = nullptr;
  hkReal m_tolerance = 0.1f;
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
