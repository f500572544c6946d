/*
 * Passes the UI's sound and stream requests to the two managers, turning away a null name and
 * reducing the outcome to one value, where false or 0 means failure.
 */
#include "audio/ui_sound_interface.h"

#include "audio/audio_system.h"

namespace TULM::Audio {

bool UISoundInterface::PlaySound(const char* name) const {
  if (name == nullptr) return false;
  const PlaybackOpts options;
  return SoundManager::Play(name, options) != 0;
}

unsigned int UISoundInterface::PlaySoundStream(const char* name, bool loop, float volume) const {
  if (name == nullptr) return 0;
  StreamOpts options;
  options.looping = loop;
  options.volume = volume;
  options.priority = kStreamPriority;
  std::uint32_t handle = 0;
  return StreamManager::Play(handle, name, options) ? handle : 0;
}

}  // namespace TULM::Audio
