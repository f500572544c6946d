#pragma once
// Game data the UI natives read, and the UI's saved state. Both gain their
// contents with the UI screens.
#include "foundation/singleton.h"

namespace TULM::UI {

class UIGameData {
 public:
  static void AssignAllManagers() {}
  static void UnAssignAllManagers() {}
};

class UIPersistableGameData : public Singleton<UIPersistableGameData> {
 public:
  UIPersistableGameData() = default;
  void ClearClothingManager() {}
  // The stored player rank; no rank is kept yet.
  int GetPlayerRank() const { return 0; }
};

}  // namespace TULM::UI
