#pragma once
// Times the water animation; no water surface is drawn yet.
#include "foundation/singleton.h"

namespace TULM::Graphics {

class WaterManager : public Singleton<WaterManager> {
 public:
  WaterManager() = default;
  ~WaterManager() override = default;
  WaterManager(const WaterManager&) = delete;
  WaterManager& operator=(const WaterManager&) = delete;
};

}  // namespace TULM::Graphics
