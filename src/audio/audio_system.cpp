#include "audio/audio_system.h"

#include "audio/audio_recording.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"

namespace TULM::Audio {
namespace {
std::uint32_t s_timeMilliseconds = 0;
}  // namespace

bool System::Init(KZ::Allocator::IAllocator*, const SystemOpts& options, bool) {
  AudioRecording::Record(AudioOp::SystemInit, 0, options.m_heapSize);
  return true;
}

bool System::Shutdown() {
  AudioRecording::Record(AudioOp::SystemShutdown);
  return true;
}

bool System::Update(std::uint32_t timeMilliseconds) {
  s_timeMilliseconds = timeMilliseconds;
  return true;
}

bool System::LevelClose() {
  AudioRecording::Record(AudioOp::SystemLevelClose);
  return true;
}

bool System::InitSessionPool() { return true; }

bool System::AddBankConfig(AudioConfigBankAssetHeader*) {
  AudioRecording::Record(AudioOp::AddBankConfig);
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
  return 0;
}

std::uint32_t SoundManager::Play(const char* name, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, TULM::Common::HashString_SDBM(name), options.variation,
                         name);
  return 0;
}

std::uint32_t SoundManager::Play(std::uint32_t nameHash, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, nameHash, options.variation);
  return 0;
}

// Handle 0 names no sound: nothing is ever playing.
bool SoundManager::Stop(std::uint32_t handle) {
  AudioRecording::Record(AudioOp::SoundStop, handle);
  return false;
}

void SoundManager::StopAllReleased() {}

bool SoundManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  AudioRecording::Record(AudioOp::SoundSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return false;
}

bool SoundManager::SetVolume(std::uint32_t handle, float volume) {
  AudioRecording::Record(AudioOp::SoundSetVolume, handle, 0, nullptr, volume);
  return false;
}

bool SoundManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  AudioRecording::Record(AudioOp::SoundSetEmitterLocation, handle, location);
  return false;
}

bool SoundManager::SetPlaybackCallback(std::uint32_t, TrackCallback, void*) { return false; }
bool SoundManager::AddStatusCallback(TrackCallback callback, void*) { return callback != nullptr; }
bool SoundManager::RemoveStatusCallback(TrackCallback callback, void*) { return callback != nullptr; }
bool SoundManager::AddUserDataCB(UserDataCallback callback) { return callback != nullptr; }
bool SoundManager::RemoveUserDataCB(UserDataCallback callback) { return callback != nullptr; }
std::uint32_t SoundManager::GetMixCategoryFromHandle(std::uint32_t) { return 0; }

std::uint32_t SoundManager::LoadBank(const void*, std::uint32_t size, const BankLoadOpts&) {
  AudioRecording::Record(AudioOp::SoundLoadBank, 0, size);
  return 0;
}

bool SoundManager::UnloadBank(std::uint32_t bankHandle) {
  AudioRecording::Record(AudioOp::SoundUnloadBank, bankHandle);
  return false;
}

int Ovrs::LoadModule(void*, char* streamFileName, int streamFileOffset, AllocationCallback, std::uint32_t size) {
  AudioRecording::Record(AudioOp::OvrsLoadModule, static_cast<std::uint32_t>(streamFileOffset), size,
                         streamFileName);
  return 0;
}

bool Ovrs::RemoveModuleBank(int) { return false; }

bool Mixer::AddMixChannel(const char* channel, const char* group, const char*) {
  AudioRecording::Record(AudioOp::MixerAddMixChannel, TULM::Common::HashString_SDBM(channel),
                         TULM::Common::HashString_SDBM(group), channel);
  return true;
}

bool Mixer::AddChannelOpts(std::uint32_t channelHash, const MixOpts&) {
  AudioRecording::Record(AudioOp::MixerAddChannelOpts, channelHash);
  return true;
}

bool Mixer::RemoveChannelOpts(std::uint32_t channelHash, const MixOpts&) {
  AudioRecording::Record(AudioOp::MixerRemoveChannelOpts, channelHash);
  return true;
}

bool Mixer::GetGroupName(std::uint32_t, std::uint32_t&) { return false; }

bool MicrophoneManager::GetActiveMicrophone(std::uint32_t& handle) {
  handle = 0;
  return false;
}

bool MicrophoneManager::FreeActiveMicrophone(std::uint32_t& handle) {
  handle = 0;
  return false;
}

bool MicrophoneManager::GetPosition(std::uint32_t, ZwV3d&) { return false; }

bool MicrophoneManager::SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d&, float) {
  AudioRecording::Record(AudioOp::MicrophoneSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return false;
}

bool StreamManager::Prime(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  handle = 0;
  AudioRecording::Record(AudioOp::StreamPrime, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  return false;
}

bool StreamManager::Play(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  handle = 0;
  AudioRecording::Record(AudioOp::StreamPlay, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  return false;
}

bool StreamManager::Play(std::uint32_t handle) {
  AudioRecording::Record(AudioOp::StreamPlay, handle);
  return false;
}

bool StreamManager::Stop(std::uint32_t handle, const FadeOpts& fade) {
  AudioRecording::Record(AudioOp::StreamStop, handle, 0, nullptr, fade.seconds);
  return false;
}

bool StreamManager::SetPosition(std::uint32_t, const ZwV3d&) { return false; }
bool StreamManager::SetEmitterLocation(std::uint32_t, std::uint32_t) { return false; }
std::uint32_t StreamManager::GetMixCategoryFromHandle(std::uint32_t) { return 0; }
bool StreamManager::AddStatusCallback(StreamStatusCallback callback, void*) { return callback != nullptr; }
bool StreamManager::RemoveStatusCallback(StreamStatusCallback callback, void*) { return callback != nullptr; }

}  // namespace TULM::Audio

namespace Ulbo {

int System::Subscribe(void*) {
  TULM::Audio::AudioRecording::Record(TULM::Audio::AudioOp::UlboSubscribe);
  return 0;
}

void System::Unsubscribe(void*) { TULM::Audio::AudioRecording::Record(TULM::Audio::AudioOp::UlboUnsubscribe); }

}  // namespace Ulbo
