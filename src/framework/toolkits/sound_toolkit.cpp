/*
 * Forwards stream and sound requests to the audio managers, treating handle 0 as nothing to act
 * on. Streams are looked up by asset id, and their options and file name are built from the loaded
 * header before priming. A Sound remembers the handle of its latest script, and its later
 * position, volume and stop calls act on that handle alone.
 */
#include "framework/toolkits/sound_toolkit.h"

#include "audio/audio_system.h"
#include "engine/core/vector.h"
#include "framework/core/audio_data_manager.h"

namespace TULM::Framework::Sound {

namespace {
constexpr std::size_t kFileNameSize = 256;
}  // namespace

// The handle is left untouched when no header is found. Callback and user data are set after
// BuildStreamOpts so that it cannot overwrite them.
bool Prime(StreamHandle& handle, const guid128_t& streamId, TULM::Audio::StreamStatusCallback callback,
           void* userData) {
  const AudioDataManager* data = AudioDataManager::GetSingletonPtr();
  const AudioStreamAssetHeader* header = data != nullptr ? data->FindStreamById(streamId) : nullptr;
  if (header == nullptr) return false;
  TULM::Audio::StreamOpts options;
  AudioStream::BuildStreamOpts(options, header);
  options.cbFunc = callback;
  options.pUserData = userData;
  char name[kFileNameSize];
  // Ends the buffer at its first byte when no name could be built, so that Prime never reads
  // uninitialised characters.
  if (!AudioStream::BuildStreamFilename(name, sizeof name, header)) name[0] = '\0';
  return TULM::Audio::StreamManager::Prime(handle, name, options);
}

bool Play(StreamHandle handle) { return handle != 0 && TULM::Audio::StreamManager::Play(handle); }

bool Stop(StreamHandle handle) {
  return handle != 0 && TULM::Audio::StreamManager::Stop(handle, TULM::Audio::FadeOpts());
}

bool AddUserDataCB(TULM::Audio::UserDataCallback callback) {
  return TULM::Audio::SoundManager::AddUserDataCB(callback);
}

bool RemoveUserDataCB(TULM::Audio::UserDataCallback callback) {
  return TULM::Audio::SoundManager::RemoveUserDataCB(callback);
}

// A null position leaves the position alone and updates only the location.
void Sound::Place(const float* position, std::uint32_t location) {
  const auto handle = static_cast<std::uint32_t>(hSound);
  if (position != nullptr) TULM::Audio::SoundManager::SetPosition(handle, ZwV3d{position[0], position[1], position[2]});
  TULM::Audio::SoundManager::SetEmitterLocation(handle, location);
}

// A null name keeps the current handle, but a play that returns 0 replaces it.
void Sound::PlayAudioScript(const char* name, const float* position, std::uint32_t location) {
  if (name == nullptr) return;
  // An earlier sound keeps playing; only the new handle is kept.
  hSound = static_cast<std::int32_t>(TULM::Audio::SoundManager::Play(name, TULM::Audio::PlaybackOpts()));
  if (hSound != 0) Place(position, location);
}

void Sound::PlayAudioScript(const guid128_t& scriptId, const float* position, std::uint32_t location) {
  hSound = static_cast<std::int32_t>(TULM::Audio::SoundManager::Play(scriptId, TULM::Audio::PlaybackOpts()));
  // Compared with 0 rather than tested for being positive, because an unsigned handle such as
  // 0x80000001 is negative once stored in hSound.
  if (hSound != 0) Place(position, location);
}

void Sound::SetVolume(float volume) {
  if (hSound != 0) TULM::Audio::SoundManager::SetVolume(static_cast<std::uint32_t>(hSound), volume);
}

void Sound::Update(const float* position, std::uint32_t location) {
  if (hSound != 0) Place(position, location);
}

// Clearing the handle turns later Stop, Update and SetVolume calls into no-ops until another
// script plays.
void Sound::Stop() {
  if (hSound == 0) return;
  TULM::Audio::SoundManager::Stop(static_cast<std::uint32_t>(hSound));
  hSound = 0;
}

}  // namespace TULM::Framework::Sound
