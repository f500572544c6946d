#pragma once
// The game audio system and its static facades. ASystem creates, opens,
// drives and closes every audio manager; game code reaches them only through
// the facades. System, Mixer and MicrophoneManager forward to their
// managers. SoundManager, StreamManager and MusicManager record every
// request in order (audio/audio_recording.h) and forward it to their
// managers; while no audio system is open they answer as an absent layer.
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"
#include "sound/module_bank.h"

struct ZwV3d;

namespace TULM::Audio {

struct StreamInfo;

class ASystem : public Singleton<ASystem> {
 public:
  ASystem() = default;
  ~ASystem() override = default;
  ASystem(const ASystem&) = delete;
  ASystem& operator=(const ASystem&) = delete;

  bool Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool useArchives);
  bool Shutdown();
  bool Update(std::uint32_t timeMilliseconds);
  void* Allocate(std::uint32_t size, std::uint32_t alignment, const char* name);
  bool Free(void* p);

  std::uint32_t TimeMilliseconds() const { return m_mapTimeMilliseconds; }

 private:
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint32_t m_mapTimeMilliseconds = 0;
};

class System {
 public:
  static bool Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool useArchives);
  static bool Shutdown();
  static bool Update(std::uint32_t timeMilliseconds);
  static bool LevelClose();
  static void* Allocate(std::uint32_t size, std::uint32_t alignment, const char* name);
  static bool Free(void* p);
  static bool InitSessionPool();
  static bool AddBankConfig(AudioConfigBankAssetHeader* bankConfig);
  static bool EnableGlobalSoftwareEffect(void* effect, std::uint32_t size, float level);
  static bool DisableAllGlobalEffects();
  // The clock of the last Update (0 while the system is closed).
  static std::uint32_t GetTimeMilliseconds();
};

class SoundManager {
 public:
  static std::uint32_t Play(const TULM::Common::guid128_t& id, const PlaybackOpts& options);
  static std::uint32_t Play(const char* name, const PlaybackOpts& options);
  static std::uint32_t Play(std::uint32_t nameHash, const PlaybackOpts& options);
  static bool Stop(std::uint32_t handle);
  static void StopAllReleased();
  static bool SetPosition(std::uint32_t handle, const ZwV3d& position);
  static bool SetVolume(std::uint32_t handle, float volume);
  static bool SetPitch(std::uint32_t handle, float pitch);
  static bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  static bool SetPlaybackCallback(std::uint32_t handle, TrackCallback callback, void* userData);
  static bool AddStatusCallback(TrackCallback callback, void* userData);
  static bool RemoveStatusCallback(TrackCallback callback, void* userData);
  static bool AddUserDataCB(UserDataCallback callback);
  static bool RemoveUserDataCB(UserDataCallback callback);
  static std::uint32_t GetMixCategoryFromHandle(std::uint32_t handle);
  static std::uint32_t LoadBank(const void* file, std::uint32_t size, const BankLoadOpts& options);
  static bool UnloadBank(std::uint32_t bankHandle);
};

class Ovrs {
 public:
  // A playback control (the car engine sound) asked once per sound update.
  class IPlaybackControl {
   public:
    virtual ~IPlaybackControl() = default;
    virtual void CalculatePlaybackAttributes() = 0;
  };

  // Module bank number, > 0 on success; 0 when nothing was loaded. The
  // module's resident block is asked for through allocate(block, resident
  // bytes, total size).
  static int LoadModule(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate,
                        std::uint32_t size);
  static bool RemoveModuleBank(int handle);
};

class Mixer {
 public:
  static bool AddUIAttenuation(const char* uiName, float attenuation);
  static bool AddMixChannel(const char* channel, const char* group, const char* uiName);
  static bool AddChannelOpts(std::uint32_t channelHash, const MixOpts& options);
  static bool RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& options);
  static bool GetMixLevel(std::uint32_t channelHash, std::uint32_t location, float& volume);
  // True and the group's name hash when the channel exists.
  static bool GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash);
};

class MicrophoneManager {
 public:
  static bool SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation, float fieldOfView);
  static bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  // Writes x, y and z only when the microphone exists.
  static bool GetPosition(std::uint32_t handle, ZwV3d& position);
  // Claims a free listener: true and its handle; false and 0 when none is free.
  static bool GetActiveMicrophone(std::uint32_t& handle);
  // Releases the listener and zeroes the handle.
  static bool FreeActiveMicrophone(std::uint32_t& handle);
  static bool ReturnNthActiveMicrophone(std::uint32_t& handle, std::uint32_t n);
};

class StreamManager {
 public:
  static bool Prime(std::uint32_t& handle, const char* fileName, const StreamOpts& options);
  static bool Play(std::uint32_t& handle, const char* fileName, const StreamOpts& options);
  static bool Play(std::uint32_t handle);
  static bool Stop(std::uint32_t handle, const FadeOpts& fade);
  // Queue 0 or 1 (not a handle).
  static bool GetStreamInfo(std::uint32_t index, StreamInfo& info);
  static bool GetStreamDuration(std::uint32_t handle, std::uint32_t& ms);
  // False and 0 when no queue serves the handle.
  static bool GetMillisecondPosition(std::uint32_t handle, int& ms);
  static bool SetPosition(std::uint32_t handle, const ZwV3d& position);
  static bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  static std::uint32_t GetMixCategoryFromHandle(std::uint32_t handle);
  static bool AddStatusCallback(StreamStatusCallback callback, void* userData);
  static bool RemoveStatusCallback(StreamStatusCallback callback, void* userData);
};

}  // namespace TULM::Audio
