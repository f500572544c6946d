#pragma once
// Holds the one active favour mission; none is active until the missions
// set one.
#include "foundation/singleton.h"

namespace TULM::Modules {

class FavorMissionManager : public Singleton<FavorMissionManager> {
 public:
  FavorMissionManager() = default;
  ~FavorMissionManager() override = default;

  bool IsAnyMissionActive() const { return m_pActiveMission != nullptr; }

  void* m_pActiveMission = nullptr;
};

}  // namespace TULM::Modules
