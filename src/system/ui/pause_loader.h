#pragma once
// Loads the pause menu's animation bank before the pause screen opens; the
// pause screen is not built yet.
#include "foundation/singleton.h"

namespace TULM::UI {

class PauseLoader : public Singleton<PauseLoader> {
 public:
  PauseLoader() = default;
  ~PauseLoader() override = default;
  PauseLoader(const PauseLoader&) = delete;
  PauseLoader& operator=(const PauseLoader&) = delete;
};

}  // namespace TULM::UI
