#include "physkit/collector.h"

#include <cstring>

hkAllCdBodyPairCollector::~hkAllCdBodyPairCollector() {
  if (m_hits) hkSystemFree(m_hits);
}

void hkAllCdBodyPairCollector::addCdBodyPair(const hkCdBody& a, const hkCdBody& b) {
  if (m_numHits == m_capacity) {
    const int capacity = m_capacity ? m_capacity * 2 : 8;
    auto* grown = static_cast<hkRootCdBodyPair*>(hkSystemMalloc(sizeof(hkRootCdBodyPair) * capacity, 16));
    if (!grown) return;
    if (m_hits) {
      std::memcpy(grown, m_hits, sizeof(hkRootCdBodyPair) * m_numHits);
      hkSystemFree(m_hits);
    }
    m_hits = grown;
    m_capacity = capacity;
  }
  m_hits[m_numHits++] = {a.getRootCollidable(), a.getShapeKey(), b.getRootCollidable(), b.getShapeKey()};
}

void hkAllCdBodyPairCollector::reset() {
  hkCdBodyPairCollector::reset();
  m_numHits = 0;
}
