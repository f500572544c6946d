#pragma once
// Free functions to prime, play and stop audio streams by asset id and to
// play positioned audio scripts, without the game audio layer's option
// records. Handles are unsigned 32-bit values, 0 = none ("bogus").
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/guid.h"

struct ZwV3d;

namespace TULM::Framework::Sound {

using TULM::Common::guid128_t;
using StreamHandle = std::uint32_t;

inline void Clear(StreamHandle& handle) { handle = 0; }
inline bool IsBogus(StreamHandle handle) { return handle == 0; }

// Primes the stream of that asset id; false without a loaded stream header or
// when the stream manager refuses.
bool Prime(StreamHandle& handle, const guid128_t& streamId, TULM::Audio::StreamStatusCallback callback,
           void* userData);
bool Play(StreamHandle handle);
bool Stop(StreamHandle handle);
bool AddUserDataCB(TULM::Audio::UserDataCallback callback);
bool RemoveUserDataCB(TULM::Audio::UserDataCallback callback);

// One positioned sound.
class Sound {
 public:
  // position: four floats, the first three used.
  void PlayAudioScript(const char* name, const float* position, std::uint32_t location);
  void PlayAudioScript(const guid128_t& scriptId, const float* position, std::uint32_t location);
  void SetVolume(float volume);
  void Update(const float* position, std::uint32_t location);
  void Stop();

  std::int32_t hSound = 0;

 private:
  void Place(const float* position, std::uint32_t location);
};

}  // namespace TULM::Framework::Sound
