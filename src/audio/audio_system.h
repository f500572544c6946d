#pragma once
// Static facades of the game audio layer. Until the layer is built they
// start nothing and record every request (audio/audio_recording.h): plays
// return handle 0, loads return 0, streams do not start, queries answer "not
// known".
#include <cstdint>

#include "audio/audio_options.h"
#include "foundation/guid.h"
#include "platform/allocator/allocator.h"

struct ZwV3d;

namespace TULM::Audio {

class System {
 public:
  static bool Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool useArchives);
  static bool Shutdown();
  static bool Update(std::uint32_t timeMilliseconds);
  static bool LevelClose();
  static bool InitSessionPool();
  static bool AddBankConfig(AudioConfigBankAssetHeader* bankConfig);
  static bool EnableGlobalSoftwareEffect(void* effect, float level);
  static bool DisableAllGlobalEffects();
  // The clock of the last Update.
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
  // Allocation callback for a module's resident block.
  using AllocationCallback = void* (*)(void* context, std::uint32_t size, std::uint32_t alignment);

  // Module bank number, > 0 on success; 0 when nothing was loaded. The
  // module's resident block is asked for through allocate(userData, ...).
  static int LoadModule(void* bankData, void* scriptData, std::uint32_t size, AllocationCallback allocate,
                        void* userData);
  static bool RemoveModuleBank(int handle);
};

class Mixer {
 public:
  static bool AddMixChannel(const char* channel, const char* group, const char* uiName);
  static bool AddChannelOpts(std::uint32_t channelHash, const MixOpts& options);
  static bool RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& options);
  // True and the group's name hash when the channel belongs to a group.
  static bool GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash);
};

class MicrophoneManager {
 public:
  // Claims a free listener: true and its handle; false and 0 when none is free.
  static bool GetActiveMicrophone(std::uint32_t& handle);
  // Releases the listener and zeroes the handle.
  static bool FreeActiveMicrophone(std::uint32_t& handle);
  // Writes the position only when the microphone exists.
  static bool GetPosition(std::uint32_t handle, ZwV3d& position);
  static bool SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation, float fieldOfView);
};

class StreamManager {
 public:
  static bool Prime(std::uint32_t& handle, const char* fileName, const StreamOpts& options);
  static bool Play(std::uint32_t& handle, const char* fileName, const StreamOpts& options);
  static bool Play(std::uint32_t handle);
  static bool Stop(std::uint32_t handle, const FadeOpts& fade);
  static bool SetPosition(std::uint32_t handle, const ZwV3d& position);
  static bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  static std::uint32_t GetMixCategoryFromHandle(std::uint32_t handle);
  static bool AddStatusCallback(StreamStatusCallback callback, void* userData);
  static bool RemoveStatusCallback(StreamStatusCallback callback, void* userData);
};

}  // namespace TULM::Audio
