#pragma once
// Unloads the pause menu's animation bank after the pause screen closes.
// Until the pause loader's streams exist it records what it was asked.
#include "foundation/singleton.h"

namespace TULM::UI {

class PauseUnloader : public Singleton<PauseUnloader> {
 public:
  PauseUnloader() = default;
  ~PauseUnloader() override = default;
  PauseUnloader(const PauseUnloader&) = delete;
  PauseUnloader& operator=(const PauseUnloader&) = delete;

  static void Execute(bool teleport) {
    ++s_numExecutes;
    s_bTeleportMode = teleport;
  }
  static bool IsActive() { return s_bActive; }

  static inline bool s_bActive = false;
  static inline bool s_bTeleportMode = false;
  static inline int s_numExecutes = 0;
};

}  // namespace TULM::UI
