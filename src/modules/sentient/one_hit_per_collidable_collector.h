#pragma once
// A collector of contact points that keeps at most one point per touched
// collidable: the nearest (smallest distance) of those it is given.
#include "physkit/collector.h"

namespace TULM::Modules {

class OneHitPerCollidableCollector : public hkAllCdPointCollector {
 public:
  OneHitPerCollidableCollector() = default;
  void addCdPoint(const hkCdPoint& point) override;
};

}  // namespace TULM::Modules
