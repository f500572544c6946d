#include "audio/audio_system.h"

#include <cstring>
#include <new>

#include "console/os.h"

#include "audio/audio_recording.h"
#include "audio/sound_provider.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"

namespace TULM::Audio {
namespace {
std::uint32_t s_timeMilliseconds = 0;

AudioStandIn& S() { return AudioStandIn::Get(); }

std::uint32_t NextHandle() { return S().nextHandle++; }

// A started sound's playback callback from its options, as the layer keeps it.
std::uint32_t StartSound(const PlaybackOpts& options) {
  if (!S().soundsPlay) return 0;
  const std::uint32_t handle = NextHandle();
  if (options.cb != nullptr) {
    S().playbackHandle = handle;
    S().playbackCallback = options.cb;
    S().playbackUserData = options.pUserData;
  }
  return handle;
}

// Keeps a started stream's own callback (the oldest entry makes room).
void KeepStreamCallback(std::uint32_t handle, const StreamOpts& options) {
  if (handle == 0 || options.cbFunc == nullptr) return;
  auto& entries = S().streamCallbacks;
  for (std::size_t i = 0; i + 1 < AudioStandIn::kSlots; ++i) entries[i] = entries[i + 1];
  entries[AudioStandIn::kSlots - 1] = {handle, options.cbFunc, options.pUserData};
}

template <typename Callback>
bool AddCallback(Callback* callbacks, void** users, Callback cb, void* user) {
  if (cb == nullptr) return false;
  for (std::size_t i = 0; i < AudioStandIn::kSlots; ++i) {
    if (callbacks[i] == nullptr) {
      callbacks[i] = cb;
      users[i] = user;
      return true;
    }
  }
  return false;
}

template <typename Callback>
bool RemoveCallback(Callback* callbacks, void** users, Callback cb, void* user) {
  if (cb == nullptr) return false;
  for (std::size_t i = 0; i < AudioStandIn::kSlots; ++i) {
    if (callbacks[i] == cb && users[i] == user) {
      callbacks[i] = nullptr;
      users[i] = nullptr;
      return true;
    }
  }
  return false;
}
}  // namespace

// The sound provider comes first and goes last; the other facades keep
// recording until the game audio system is built.
bool System::Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool) {
  AudioRecording::Record(AudioOp::SystemInit, 0, options.m_heapSize);
  if (allocator == nullptr || ISoundProvider::GetSingletonPtr() != nullptr) return true;
  auto* provider = new (std::nothrow) SoundProviderSND9();
  if (provider == nullptr) return false;
  if (!provider->Init(allocator, options)) {
    provider->Shutdown();
    delete provider;
    return false;
  }
  return true;
}

bool System::Shutdown() {
  AudioRecording::Record(AudioOp::SystemShutdown);
  if (ISoundProvider* provider = ISoundProvider::GetSingletonPtr()) {
    provider->Shutdown();
    delete provider;
  }
  return true;
}

bool System::Update(std::uint32_t timeMilliseconds) {
  s_timeMilliseconds = timeMilliseconds;
  if (ISoundProvider* provider = ISoundProvider::GetSingletonPtr()) provider->Update();
  return true;
}

bool System::LevelClose() {
  AudioRecording::Record(AudioOp::SystemLevelClose);
  return true;
}

bool System::InitSessionPool() { return true; }

bool System::AddBankConfig(AudioConfigBankAssetHeader* bankConfig) {
  if (bankConfig == nullptr) return false;
  AudioRecording::Record(AudioOp::AddBankConfig, bankConfig->size, bankConfig->quantity, bankConfig->bankName);
  return true;
}

bool System::EnableGlobalSoftwareEffect(void*, float level) {
  AudioRecording::Record(AudioOp::EnableGlobalSoftwareEffect, 0, 0, nullptr, level);
  return true;
}

bool System::DisableAllGlobalEffects() {
  AudioRecording::Record(AudioOp::DisableAllGlobalEffects);
  return true;
}

std::uint32_t System::GetTimeMilliseconds() { return s_timeMilliseconds; }

std::uint32_t SoundManager::Play(const TULM::Common::guid128_t& id, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, id.m_data[0], options.variation);
  return StartSound(options);
}

std::uint32_t SoundManager::Play(const char* name, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, TULM::Common::HashString_SDBM(name), options.variation,
                         name);
  return StartSound(options);
}

std::uint32_t SoundManager::Play(std::uint32_t nameHash, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, nameHash, options.variation);
  return StartSound(options);
}

bool SoundManager::Stop(std::uint32_t handle) {
  AudioRecording::Record(AudioOp::SoundStop, handle);
  return S().soundsPlay && handle != 0;
}

void SoundManager::StopAllReleased() { AudioRecording::Record(AudioOp::SoundStopAllReleased); }

bool SoundManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  AudioRecording::Record(AudioOp::SoundSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return S().soundsPlay && handle != 0;
}

bool SoundManager::SetVolume(std::uint32_t handle, float volume) {
  AudioRecording::Record(AudioOp::SoundSetVolume, handle, 0, nullptr, volume);
  return S().soundsPlay && handle != 0;
}

bool SoundManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  AudioRecording::Record(AudioOp::SoundSetEmitterLocation, handle, location);
  return S().soundsPlay && handle != 0;
}

bool SoundManager::SetPlaybackCallback(std::uint32_t handle, TrackCallback callback, void* userData) {
  S().playbackHandle = handle;
  S().playbackCallback = callback;
  S().playbackUserData = userData;
  return S().soundsPlay && handle != 0;
}

bool SoundManager::AddStatusCallback(TrackCallback callback, void* userData) {
  return AddCallback(S().soundStatus, S().soundStatusUser, callback, userData);
}
bool SoundManager::RemoveStatusCallback(TrackCallback callback, void* userData) {
  return RemoveCallback(S().soundStatus, S().soundStatusUser, callback, userData);
}
bool SoundManager::AddUserDataCB(UserDataCallback callback) { return callback != nullptr; }
bool SoundManager::RemoveUserDataCB(UserDataCallback callback) { return callback != nullptr; }
std::uint32_t SoundManager::GetMixCategoryFromHandle(std::uint32_t handle) {
  return handle != 0 ? S().soundMixCategory : 0;
}

std::uint32_t SoundManager::LoadBank(const void*, std::uint32_t size, const BankLoadOpts& options) {
  AudioRecording::Record(AudioOp::SoundLoadBank, 0, size);
  if (!S().banksLoad) return 0;
  S().bankCallback = options.cbFunc;
  S().bankUserData = options.pUserData;
  return NextHandle();
}

bool SoundManager::UnloadBank(std::uint32_t bankHandle) {
  AudioRecording::Record(AudioOp::SoundUnloadBank, bankHandle);
  return S().banksLoad && bankHandle != 0;
}

namespace {
Ovrs::AllocationCallback s_moduleAllocate = nullptr;
void* s_moduleUserData = nullptr;

void* ModuleResident(void*, std::int32_t resident, std::int32_t) {
  return s_moduleAllocate != nullptr ? s_moduleAllocate(s_moduleUserData, static_cast<std::uint32_t>(resident), 32)
                                     : nullptr;
}
}  // namespace

int Ovrs::LoadModule(void* bankData, void*, std::uint32_t size, AllocationCallback allocate, void* userData) {
  AudioRecording::Record(AudioOp::OvrsLoadModule, 0, size);
  S().moduleAllocate = allocate;
  S().moduleUserData = userData;
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  if (provider == nullptr) return S().moduleBank;
  char message[160] = {};
  if (!SNDOVRS_validatemodulebank(bankData, size, message, sizeof message)) {
    OSReport("sound: module bank refused: %s\n", message);
    return 0;
  }
  s_moduleAllocate = allocate;
  s_moduleUserData = userData;
  const int handle = provider->AddModuleBank(bankData, nullptr, 0, ModuleResident);
  s_moduleAllocate = nullptr;
  s_moduleUserData = nullptr;
  return handle > 0 ? handle : 0;
}

bool Ovrs::RemoveModuleBank(int bank) {
  AudioRecording::Record(AudioOp::OvrsRemoveModuleBank, static_cast<std::uint32_t>(bank));
  if (ISoundProvider* provider = ISoundProvider::GetSingletonPtr()) return provider->RemoveModuleBank(bank);
  return bank > 0;
}

bool Mixer::AddMixChannel(const char* channel, const char* group, const char*) {
  AudioRecording::Record(AudioOp::MixerAddMixChannel, TULM::Common::HashString_SDBM(channel),
                         TULM::Common::HashString_SDBM(group), channel);
  return true;
}

bool Mixer::AddChannelOpts(std::uint32_t channelHash, const MixOpts& options) {
  S().lastMixOpts = options;
  AudioRecording::Record(AudioOp::MixerAddChannelOpts, channelHash, options.mixId, nullptr, options.defaultLevel,
                         options.type == MIX_TYPE_REPLACE ? 1.0f : 0.0f, options.micConditional ? 1.0f : 0.0f);
  return true;
}

bool Mixer::RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& options) {
  AudioRecording::Record(AudioOp::MixerRemoveChannelOpts, channelHash, options.mixId);
  return true;
}

bool Mixer::GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash) {
  for (std::size_t i = 0; i < S().numGroups && i < AudioStandIn::kSlots; ++i) {
    if (S().groups[i].channel == channelHash) {
      groupHash = S().groups[i].group;
      return true;
    }
  }
  return false;
}

bool MicrophoneManager::GetActiveMicrophone(std::uint32_t& handle) {
  AudioStandIn& s = S();
  if (s.microphonesClaimed < s.freeMicrophones) {
    handle = ++s.microphonesClaimed;
    AudioRecording::Record(AudioOp::MicrophoneClaim, handle);
    return true;
  }
  handle = 0;
  return false;
}

bool MicrophoneManager::FreeActiveMicrophone(std::uint32_t& handle) {
  const bool held = handle != 0;
  if (held) {
    AudioRecording::Record(AudioOp::MicrophoneFree, handle);
    if (S().microphonesClaimed > 0) --S().microphonesClaimed;
  }
  handle = 0;
  return held;
}

bool MicrophoneManager::GetPosition(std::uint32_t handle, ZwV3d& position) {
  if (handle == 0 || handle > S().microphonesClaimed) return false;
  position = ZwV3d{S().microphonePosition[0], S().microphonePosition[1], S().microphonePosition[2]};
  return true;
}

bool MicrophoneManager::SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation,
                                    float fieldOfView) {
  (void)rotation;
  AudioRecording::Record(AudioOp::MicrophoneSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  if (handle == 0 || handle > S().microphonesClaimed) return false;
  (void)fieldOfView;
  S().microphonePosition[0] = position.x;
  S().microphonePosition[1] = position.y;
  S().microphonePosition[2] = position.z;
  return true;
}

bool StreamManager::Prime(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  S().lastStreamOpts = options;
  handle = S().streamsStart ? NextHandle() : 0;
  KeepStreamCallback(handle, options);
  AudioRecording::Record(AudioOp::StreamPrime, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  return handle != 0;
}

bool StreamManager::Play(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  S().lastStreamOpts = options;
  handle = S().streamsStart ? NextHandle() : 0;
  KeepStreamCallback(handle, options);
  AudioRecording::Record(AudioOp::StreamPlay, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  return handle != 0;
}

bool StreamManager::Play(std::uint32_t handle) {
  AudioRecording::Record(AudioOp::StreamPlay, handle);
  return S().streamsStart && handle != 0;
}

bool StreamManager::Stop(std::uint32_t handle, const FadeOpts& fade) {
  AudioRecording::Record(AudioOp::StreamStop, handle, 0, nullptr, fade.seconds);
  if (fade.cancelCallbacks && handle != 0) {
    for (AudioStandIn::StreamCallbackEntry& e : S().streamCallbacks)
      if (e.handle == handle) e.callback = nullptr;
  }
  return S().streamsStart && handle != 0;
}

bool StreamManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  AudioRecording::Record(AudioOp::StreamSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return S().streamsStart && handle != 0;
}
bool StreamManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  AudioRecording::Record(AudioOp::StreamSetEmitterLocation, handle, location);
  return S().streamsStart && handle != 0;
}
std::uint32_t StreamManager::GetMixCategoryFromHandle(std::uint32_t handle) {
  return handle != 0 ? S().streamMixCategory : 0;
}
bool StreamManager::AddStatusCallback(StreamStatusCallback callback, void* userData) {
  return AddCallback(S().streamStatus, S().streamStatusUser, callback, userData);
}
bool StreamManager::RemoveStatusCallback(StreamStatusCallback callback, void* userData) {
  return RemoveCallback(S().streamStatus, S().streamStatusUser, callback, userData);
}

}  // namespace TULM::Audio
