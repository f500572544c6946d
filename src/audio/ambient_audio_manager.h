#pragma once
// Selects and updates the active ambient audio configuration; none exists
// yet, so levels open and close without ambience.
#include "foundation/singleton.h"

namespace TULM::Audio {

class AmbientAudioManager : public Singleton<AmbientAudioManager> {
 public:
  AmbientAudioManager() = default;
  ~AmbientAudioManager() override = default;
  AmbientAudioManager(const AmbientAudioManager&) = delete;
  AmbientAudioManager& operator=(const AmbientAudioManager&) = delete;

  void LevelOpen() { m_levelOpen = true; }
  void LevelClose() { m_levelOpen = false; }
  bool IsLevelOpen() const { return m_levelOpen; }

 private:
  bool m_levelOpen = false;
};

}  // namespace TULM::Audio
