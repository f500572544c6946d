#include "music/music_manager.h"

#include "audio/audio_recording.h"
#include "foundation/hash.h"

#include <cstring>

namespace TULM::Audio {

bool MusicManager::Prime(const char*, const char*, const char* streamFileName, const MusicOpts& options) {
  AudioRecording::Record(AudioOp::MusicPrime, options.mixCategory, 0, streamFileName);
  return false;
}

bool MusicManager::Event(const char* name) {
  AudioRecording::Record(AudioOp::MusicEvent, TULM::Common::HashString_SDBM(name), 0, name);
  return false;
}

bool MusicManager::Event(int index) {
  AudioRecording::Record(AudioOp::MusicEvent, 0, static_cast<std::uint32_t>(index));
  return false;
}

bool MusicManager::GetEvent(const char* name, int& index) {
  const AudioStandIn& s = AudioStandIn::Get();
  if (name == nullptr) return false;
  for (std::size_t i = 0; i < s.numMusicEvents && i < AudioStandIn::kSlots; ++i) {
    if (s.musicEvents[i] != nullptr && std::strcmp(s.musicEvents[i], name) == 0) {
      index = static_cast<int>(i);
      return true;
    }
  }
  return false;
}

bool MusicManager::ControlMessage(int value) {
  AudioRecording::Record(AudioOp::MusicControlMessage, 0, static_cast<std::uint32_t>(value));
  return false;
}

bool MusicManager::SetMixCategory(std::uint32_t categoryHash) {
  AudioRecording::Record(AudioOp::MusicSetMixCategory, categoryHash);
  return true;
}

bool MusicManager::StopAll() {
  AudioRecording::Record(AudioOp::MusicStopAll);
  return true;
}

}  // namespace TULM::Audio
