#pragma once
// Message handler with two flag words of player debug options; none is set
// yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class PlayerDebugOptions : public Singleton<PlayerDebugOptions> {
 public:
  PlayerDebugOptions() = default;
  ~PlayerDebugOptions() override = default;
};

}  // namespace TULM::Modules
