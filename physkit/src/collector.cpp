/*
 * Gathers the hits of collision queries, either all of them in an array that grows in kit memory
 * or just the nearest one. Each hit is stored as a root collidable and a shape key per body, so no
 * stored hit refers to the short-lived child bodies that queries build on the stack. A reset
 * empties a collector for the next query and leaves its array allocated.
 */
#include <algorithm>
#include <cstring>

#include "world_impl.h"


hkAllCdBodyPairCollector::~hkAllCdBodyPairCollector() {
  if (m_hits) hkSystemFree(m_hits);
}

void hkAllCdBodyPairCollector::addCdBodyPair(const hkCdBody& a, const hkCdBody& b) {
  if (!physkit::GrowKitArray(m_hits, m_numHits, m_capacity)) return;
  m_hits[m_numHits++] = {a.getRootCollidable(), a.getShapeKey(), b.getRootCollidable(), b.getShapeKey()};
}

void hkAllCdBodyPairCollector::reset() {
  hkCdBodyPairCollector::reset();
  m_numHits = 0;
}

hkAllCdPointCollector::~hkAllCdPointCollector() {
  if (m_hits != m_inPlace) hkSystemFree(m_hits);
}

void hkAllCdPointCollector::addCdPoint(const hkCdPoint& point) {
  // The in-place points belong to the collector, so they are copied out here before GrowKitArray
  // gets to work on m_hits. The destructor tells the two kinds of memory apart by the same
  // comparison.
  if (m_numHits == m_capacity && m_hits == m_inPlace) {
    // Out of the in-place points: on into kit memory.
    auto* grown = static_cast<hkRootCdPoint*>(hkSystemMalloc(sizeof(hkRootCdPoint) * 2 * m_capacity, 16));
    if (!grown) return;
    std::memcpy(static_cast<void*>(grown), m_inPlace, sizeof(hkRootCdPoint) * m_numHits);
    m_hits = grown;
    m_capacity *= 2;
  }
  if (!physkit::GrowKitArray(m_hits, m_numHits, m_capacity)) return;
  m_hits[m_numHits++] = {point.m_contact, point.m_cdBodyA.getRootCollidable(), point.m_cdBodyA.getShapeKey(),
                         point.m_cdBodyB.getRootCollidable(), point.m_cdBodyB.getShapeKey()};
}

void hkAllCdPointCollector::reset() {
  hkCdPointCollector::reset();
  m_numHits = 0;
}

void hkAllCdPointCollector::sortHits() {
  // The stable sort keeps hits of equal distance in the order they were added.
  std::stable_sort(m_hits, m_hits + m_numHits, [](const hkRootCdPoint& a, const hkRootCdPoint& b) {
    return a.m_contact.m_distance < b.m_contact.m_distance;
  });
}

void hkClosestCdPointCollector::addCdPoint(const hkCdPoint& point) {
  // On a tie the earlier hit stays.
  if (m_hasHit && point.m_contact.m_distance >= m_hit.m_contact.m_distance) return;
  m_hit = {point.m_contact, point.m_cdBodyA.getRootCollidable(), point.m_cdBodyA.getShapeKey(),
           point.m_cdBodyB.getRootCollidable(), point.m_cdBodyB.getShapeKey()};
  m_hasHit = true;
  // Queries read this distance to skip points that could not replace the hit.
  m_earlyOutDistance = point.m_contact.m_distance;
}

void hkClosestCdPointCollector::reset() {
  hkCdPointCollector::reset();
  m_hasHit = false;
  m_hit = hkRootCdPoint{hkContactPoint(), nullptr, HK_INVALID_SHAPE_KEY, nullptr, HK_INVALID_SHAPE_KEY};
}

void hkAllCdPointCollector::removeAt(int i) {
  if (i < 0 || i >= m_numHits) return;
  for (int k = i + 1; k < m_numHits; ++k) m_hits[k - 1] = m_hits[k];
  --m_numHits;
}
