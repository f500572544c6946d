#pragma once
// The audio facades record what they were asked, in order, so tests and the
// host can see the game's audio requests, and forward them to the open audio
// system; while none is open they answer as an absent layer and start
// nothing. Main thread only.
#include <cstddef>
#include <cstdint>

#include "audio/audio_options.h"

namespace TULM::Audio {

enum class AudioOp : std::uint8_t {
  SystemInit,
  SystemShutdown,
  SystemLevelClose,
  AddBankConfig,
  EnableGlobalSoftwareEffect,
  DisableAllGlobalEffects,
  SoundPlay,
  SoundStop,
  SoundSetPosition,
  SoundSetVolume,
  SoundSetEmitterLocation,
  SoundLoadBank,
  SoundUnloadBank,
  StreamPrime,
  StreamPlay,
  StreamStop,
  MixerAddMixChannel,
  MixerAddChannelOpts,
  MixerRemoveChannelOpts,
  MicrophoneSetPosition,
  MusicPrime,
  MusicEvent,
  MusicControlMessage,
  MusicSetMixCategory,
  MusicStopAll,
  OvrsLoadModule,
  OvrsRemoveModuleBank,
  StreamSetPosition,
  StreamSetEmitterLocation,
  MicrophoneClaim,
  MicrophoneFree,
  SoundStopAllReleased,
  SoundSetPitch,
};

struct AudioCall {
  static constexpr std::size_t kTextLength = 47;

  AudioOp op;
  std::uint32_t id;     // name hash, handle or category the call named
  std::uint32_t value;  // a second integer argument
  float vector[3];      // a position or a level in [0]
  char text[kTextLength + 1];  // a name argument, cut to its first kTextLength characters
};

class AudioRecording {
 public:
  // Calls kept; later calls are only counted.
  static constexpr std::size_t kCapacity = 256;

  static void Record(AudioOp op, std::uint32_t id = 0, std::uint32_t value = 0, const char* text = nullptr,
                     float x = 0.0f, float y = 0.0f, float z = 0.0f);
  static std::size_t Count();
  static std::size_t Dropped();
  static const AudioCall& At(std::size_t index);
  // The number of kept calls of one kind.
  static std::size_t CountOf(AudioOp op);
  static void Clear();
};

// How the stand-in answers, and the callbacks it was handed, so that tests
// and the host can play the audio layer's part. Defaults answer as an absent
// layer: nothing starts, nothing is known. Reset() restores them.
struct AudioStandIn {
  static constexpr std::size_t kSlots = 16;

  // Sound plays answer 1, 2, 3, ... instead of 0.
  bool soundsPlay = false;
  // Stream primes and plays start (handles 1, 2, 3, ...); stops are accepted.
  bool streamsStart = false;
  // Sound-bank loads are accepted (handles 1, 2, 3, ...).
  bool banksLoad = false;
  // What Ovrs::LoadModule answers while no sound provider is open.
  int moduleBank = 0;
  // Mix category of every sound and every stream handle.
  std::uint32_t soundMixCategory = 0;
  std::uint32_t streamMixCategory = 0;
  // Music events that exist, by name (index = position).
  const char* musicEvents[kSlots] = {};
  std::size_t numMusicEvents = 0;

  // What the layer was handed last.
  std::uint32_t nextHandle = 1;
  BankLoadCallback bankCallback = nullptr;
  void* bankUserData = nullptr;
  void* (*moduleAllocate)(void* block, std::int32_t resident, std::int32_t total) = nullptr;
  TrackCallback soundStatus[kSlots] = {};
  void* soundStatusUser[kSlots] = {};
  StreamStatusCallback streamStatus[kSlots] = {};
  void* streamStatusUser[kSlots] = {};
  // The own callback of each started stream, as the layer keeps it: a stop
  // whose fade options cancel callbacks clears it.
  struct StreamCallbackEntry {
    std::uint32_t handle;
    StreamStatusCallback callback;
    void* userData;
  };
  StreamCallbackEntry streamCallbacks[kSlots] = {};
  // The playback callback set last, through SetPlaybackCallback or a
  // sound's options.
  std::uint32_t playbackHandle = 0;
  TrackCallback playbackCallback = nullptr;
  void* playbackUserData = nullptr;
  StreamOpts lastStreamOpts;

  static AudioStandIn& Get();
  static void Reset();
  // Calls every registered sound status callback; for a stream, first the
  // stream's own callback (unless cancelled), then every registered one.
  static void ReportSound(std::uint32_t handle, TrackCallbackReason reason);
  static void ReportStream(std::uint32_t handle, std::int32_t status);
  static std::size_t NumSoundStatusCallbacks();
  static std::size_t NumStreamStatusCallbacks();
};

}  // namespace TULM::Audio
