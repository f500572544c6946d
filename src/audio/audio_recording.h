#pragma once
// Until the game audio layer is built, its facades start nothing and record
// what they were asked, in order, so tests and the host can see the game's
// audio requests. Main thread only.
#include <cstddef>
#include <cstdint>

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
  UlboSubscribe,
  UlboUnsubscribe,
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

}  // namespace TULM::Audio
