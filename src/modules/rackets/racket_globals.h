#pragma once
// Tuning of rackets (loot bag, chase configurations, truck chase timing);
// none is placed yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class RacketGlobals : public Singleton<RacketGlobals> {
 public:
  RacketGlobals() = default;
  ~RacketGlobals() override = default;
};

}  // namespace TULM::Modules
