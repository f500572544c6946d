#pragma once
// The pause menu's data: the pause loader brings its animation bank in
// before the pause screen opens, the unloader takes it out after. Their
// streams come with the pause loader; until then the loader records what it
// was asked and the data counts as loaded when a test or the front end says so.
#include "foundation/singleton.h"

namespace TULM::UI {

class PauseLoader : public Singleton<PauseLoader> {
 public:
  PauseLoader() = default;
  ~PauseLoader() override = default;
  PauseLoader(const PauseLoader&) = delete;
  PauseLoader& operator=(const PauseLoader&) = delete;

  // Starts loading; teleport mode opens the teleport screen once the data is in.
  static void Execute(bool teleport) {
    ++s_numExecutes;
    s_bTeleportMode = teleport;
  }
  static bool IsActive() { return s_bActive; }
  static bool IsPauseDataLoaded() { return s_bPauseDataLoaded; }
  static bool IsTeleportMode() { return s_bTeleportMode; }

  static inline bool s_bActive = false;
  static inline bool s_bPauseDataLoaded = false;
  static inline bool s_bTeleportMode = false;
  static inline int s_numExecutes = 0;
};

}  // namespace TULM::UI
