#pragma once
// Holds the one active favour mission; none is active yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class FavorMissionManager : public Singleton<FavorMissionManager> {
 public:
  FavorMissionManager() = default;
  ~FavorMissionManager() override = default;
};

}  // namespace TULM::Modules
