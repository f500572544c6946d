#pragma once
// Static facade of the interactive music. Until the music engine is built it
// plays nothing and records every request (audio/audio_recording.h).
#include <cstdint>

namespace TULM::Audio {

struct MusicOpts {
  MusicOpts() { SetDefaults(); }
  void SetDefaults() { mixCategory = 0; }

  std::uint32_t mixCategory;
};

class MusicManager {
 public:
  static bool Prime(const char* mapFile, const char* nameFile, const char* streamFileName, const MusicOpts& options);
  static bool Event(const char* name);
  static bool Event(int index);
  // True and the index when the event exists.
  static bool GetEvent(const char* name, int& index);
  static bool ControlMessage(int value);
  static bool SetMixCategory(std::uint32_t categoryHash);
  static bool StopAll();
};

}  // namespace TULM::Audio
