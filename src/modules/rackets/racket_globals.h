#pragma once
// Tuning of rackets (loot bag, chase configurations, truck chase timing);
// none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class RacketGlobals : public Singleton<RacketGlobals> {
 public:
  RacketGlobals() = default;
  ~RacketGlobals() override = default;

  // Starts the racket-truck chase for the family; until the chases are
  // built the families asked for are counted.
  void TriggerTruckChase(int family) {
    if (family >= 0 && family < kNumFamilies) ++m_truckChasesTriggered[family];
  }
  static constexpr int kNumFamilies = 12;
  int m_truckChasesTriggered[kNumFamilies] = {};
};

}  // namespace TULM::Modules
