#pragma once
// Tuning of rackets (loot bag, chase configurations, truck chase timing);
// none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class RacketGlobals : public Singleton<RacketGlobals> {
 public:
  RacketGlobals() = default;
  ~RacketGlobals() override = default;
  // A racket truck's thug died: its family's truck chase starts. No chase
  // is configured yet, so the requests are counted.
  static void TriggerTruckChase(int family) { s_lastTruckChaseFamily = family, ++s_numTruckChases; }
  static inline int s_lastTruckChaseFamily = -1;
  static inline int s_numTruckChases = 0;
};

}  // namespace TULM::Modules
