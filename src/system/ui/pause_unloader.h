#pragma once
// Unloads the pause menu's animation bank after the pause screen closes; the
// pause screen is not built yet.
#include "foundation/singleton.h"

namespace TULM::UI {

class PauseUnloader : public Singleton<PauseUnloader> {
 public:
  PauseUnloader() = default;
  ~PauseUnloader() override = default;
  PauseUnloader(const PauseUnloader&) = delete;
  PauseUnloader& operator=(const PauseUnloader&) = delete;
};

}  // namespace TULM::UI
