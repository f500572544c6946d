#pragma once
// The level's tunables of opportunistic attacks on the player; defaults
// until the level's attributes are read.
#include "foundation/singleton.h"

namespace TULM::Modules {

class CheapShotTunableData : public Singleton<CheapShotTunableData> {
 public:
  CheapShotTunableData() = default;
  ~CheapShotTunableData() override = default;
  CheapShotTunableData(const CheapShotTunableData&) = delete;
  CheapShotTunableData& operator=(const CheapShotTunableData&) = delete;
};

}  // namespace TULM::Modules
