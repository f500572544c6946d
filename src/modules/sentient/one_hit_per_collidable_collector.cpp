/*
 * Collects contacts keyed by the root collidable of body B, so several shapes of one body share a
 * single hit; the base collector stores the first contact for each.
 */
#include "modules/sentient/one_hit_per_collidable_collector.h"

namespace TULM::Modules {

void OneHitPerCollidableCollector::addCdPoint(const hkCdPoint& point) {
  const hkCollidable* touched = point.m_cdBodyB.getRootCollidable();
  hkRootCdPoint* hits = getHits();
  for (int i = 0; i < getNumHits(); ++i) {
    if (hits[i].m_rootCollidableB != touched) continue;
    // On equal distances the earlier contact stays.
    if (point.m_contact.m_distance < hits[i].m_contact.m_distance)
      hits[i] = {point.m_contact, point.m_cdBodyA.getRootCollidable(), point.m_cdBodyA.getShapeKey(), touched,
                 point.m_cdBodyB.getShapeKey()};
    return;
  }
  hkAllCdPointCollector::addCdPoint(point);
}

}  // namespace TULM::Modules
