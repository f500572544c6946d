/*
 * Opens, updates and closes the audio managers and carries the game's audio requests to them.
 * System calls go to the single ASystem, which creates the managers and holds the allocator
 * reference and the clock. The other facades look up their manager at each call, and many record
 * the request before forwarding it. With no manager open, many sound and stream calls are answered
 * from AudioStandIn, while mixer and microphone calls fail. System::Init has to succeed before
 * real audio is reached, and System::Shutdown takes the managers down again.
 */
#include "audio/audio_system.h"

#include <cstring>
#include <new>

#include "console/os.h"

#include "audio/audio_recording.h"
#include "audio/microphone_manager.h"
#include "audio/mixer.h"
#include "audio/sequence.h"
#include "audio/session_manager.h"
#include "audio/sound_manager.h"
#include "audio/sound_provider.h"
#include "audio/stream_manager.h"
#include "music/music_manager.h"
#include "audio/voice.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"

namespace TULM::Audio {
namespace {
AudioStandIn& S() { return AudioStandIn::Get(); }

// One counter serves sounds, streams and banks: a sound followed by a stream gets 1 and then 2. It
// starts at 1 because 0 means that nothing started.
std::uint32_t NextHandle() { return S().nextHandle++; }

// A started sound's playback callback from its options, as the layer keeps it.
std::uint32_t StartSound(const PlaybackOpts& options) {
  if (!S().soundsPlay) return 0;
  const std::uint32_t handle = NextHandle();
  // A sound without a callback leaves the previously kept handle, callback and user data in place.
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
  // Moves each entry down one place, dropping entry 0, and leaves the last place for the new
  // stream. With 16 slots, the 17th stream that brings a callback pushes out the first. Streams
  // without a callback take no place.
  for (std::size_t i = 0; i + 1 < AudioStandIn::kSlots; ++i) entries[i] = entries[i + 1];
  entries[AudioStandIn::kSlots - 1] = {handle, options.cbFunc, options.pUserData};
}

// Takes the first free slot and fails when all 16 are in use. Null marks a free slot, so a null
// callback is refused. Duplicates are not detected: a pair added twice is called twice and has to
// be removed twice.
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

// Both the callback and its user data must match, so one function can be registered for several
// owners. The slot is emptied in place without moving the others, which lets a callback remove
// itself while ReportSound or ReportStream is walking the array. A later add may reuse the gap, so
// calling order need not be the order of registration.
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

// --- ASystem ---

bool ASystem::Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool) {
  // A failure further down undoes nothing here: the managers already created and the allocator
  // reference stay until Shutdown releases them.
  if (allocator == nullptr) return false;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  auto* provider = new (std::nothrow) SoundProviderSND9();
  // The sound manager is built by placement new in 16-byte aligned memory from the caller's
  // allocator, unlike the others, which use plain new. Shutdown must therefore run its destructor
  // by hand and return the memory to the same allocator; delete would be wrong for it.
  void* soundMemory = m_pAllocator->Alloc(sizeof(ASoundManager), KZ::TagValuePair(KZ::kTagAlignment, 16));
  if (soundMemory != nullptr) new (soundMemory) ASoundManager();
  auto* streams = new (std::nothrow) AStreamManager();
  auto* music = new (std::nothrow) AMusicManager();
  auto* mixer = new (std::nothrow) AMixer();
  auto* mics = new (std::nothrow) AMicrophoneManager();
  auto* sessions = new (std::nothrow) ASessionManager();
  if (provider == nullptr || soundMemory == nullptr || streams == nullptr || music == nullptr || mixer == nullptr ||
      mics == nullptr || sessions == nullptr) {
    OSReport("audio: cannot create the audio managers\n");
    return false;
  }
  // Each step runs only when every earlier one succeeded.
  bool ok = true;
  auto open = [&ok](const char* name, auto&& step) {
    if (!ok) return;
    ok = step();
    // Skipped steps print nothing, so after a failure the last of these lines names the step that
    // failed.
    OSReport(ok ? "audio: %s opened\n" : "audio: %s failed to open\n", name);
  };
  open("sound provider", [&] { return provider->Init(allocator, options); });
  open("sound manager", [&] { return ASoundManager::GetSingletonPtr()->Init(allocator); });
  open("stream manager", [&] { return streams->Init(); });
  open("music manager", [&] { return music->Init(allocator); });
  open("mixer", [&] { return mixer->Init(allocator); });
  open("microphone manager", [&] { return mics->Init(allocator); });
  open("tracks", [] { return Track_InitModule(); });
  open("sequences", [] { return Sequence_InitModule(); });
  open("voices", [] { return Voice_InitModule(); });
  open("session manager", [&] { return sessions->Init(options); });
  return ok;
}

// Finds each manager through its singleton instead of a stored pointer and skips those that don't
// exist, so it also cleans up after an Init that got only part of the way. The sessions go first
// and the sound provider, which was opened first, goes last.
bool ASystem::Shutdown() {
  if (ASessionManager* sessions = ASessionManager::GetSingletonPtr()) {
    sessions->Shutdown();
    delete sessions;
  }
  // Performances hold voices: they go first.
  Sequence_ExitModule();
  Voice_ExitModule();
  if (AStreamManager* streams = AStreamManager::GetSingletonPtr()) {
    streams->Shutdown();
    delete streams;
  }
  if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) {
    sounds->Shutdown();
    sounds->~ASoundManager();
    // The size must equal the one passed to Alloc in Init.
    if (m_pAllocator != nullptr) m_pAllocator->Free(sounds, sizeof(ASoundManager));
  }
  if (AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr()) {
    mics->Shutdown();
    delete mics;
  }
  if (AMixer* mixer = AMixer::GetSingletonPtr()) {
    mixer->Shutdown();
    delete mixer;
  }
  if (AMusicManager* music = AMusicManager::GetSingletonPtr()) {
    music->Shutdown();
    delete music;
  }
  if (ISoundProvider* provider = ISoundProvider::GetSingletonPtr()) {
    provider->Shutdown();
    delete provider;
  }
  // The reference is dropped only now because the sound manager's memory went back through this
  // allocator above. Without an allocator the result is false, but the managers have still been
  // taken down.
  if (m_pAllocator == nullptr) return false;
  m_pAllocator->Release();
  m_pAllocator = nullptr;
  return true;
}

bool ASystem::Update(std::uint32_t now) {
  // The unsigned difference stays right when the millisecond counter wraps: from 4294967280 to 16
  // is 32 ms, or 0.032 seconds. Subtracting after a conversion to float would lose this.
  const float elapsed = static_cast<float>(static_cast<std::uint32_t>(now - m_mapTimeMilliseconds)) * 0.001f;
  m_mapTimeMilliseconds = now;
  AMixer* mixer = AMixer::GetSingletonPtr();
  ASoundManager* sounds = ASoundManager::GetSingletonPtr();
  AStreamManager* streams = AStreamManager::GetSingletonPtr();
  AMusicManager* music = AMusicManager::GetSingletonPtr();
  // Each result is stored in its own statement so that every manager present is updated even when
  // an earlier one fails. Joining the calls with && would skip the rest of them.
  const bool mixed = mixer != nullptr && mixer->Update(elapsed);
  const bool sounded = sounds != nullptr && sounds->Update(elapsed);
  const bool streamed = streams != nullptr && streams->Update();
  const bool played = music != nullptr && music->Update();
  return mixed && sounded && streamed && played;
}

void* ASystem::Allocate(std::uint32_t size, std::uint32_t alignment, const char*) {
  // Zero bytes are answered with null without asking the allocator. The name argument is not used.
  if (m_pAllocator == nullptr || size == 0) return nullptr;
  return m_pAllocator->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, alignment));
}

bool ASystem::Free(void* p) {
  if (m_pAllocator == nullptr || p == nullptr) return false;
  // Callers pass only the pointer, so no size is known here and 0 is handed on.
  m_pAllocator->Free(p, 0);
  return true;
}

// --- System ---

bool System::Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options, bool useArchives) {
  // Recorded before the checks, so a refused Init shows up in the recording as well.
  AudioRecording::Record(AudioOp::SystemInit, 0, options.m_heapSize);
  // Only one audio system may exist at a time. After a failed Init the ASystem object still
  // exists, so call System::Shutdown before trying again.
  if (allocator == nullptr || ASystem::GetSingletonPtr() != nullptr) return false;
  // The pointer is not stored here; later calls reach the object through GetSingletonPtr, and
  // System::Shutdown deletes it.
  auto* system = new (std::nothrow) ASystem();
  return system != nullptr && system->Init(allocator, options, useArchives);
}

bool System::Shutdown() {
  AudioRecording::Record(AudioOp::SystemShutdown);
  ASystem* system = ASystem::GetSingletonPtr();
  if (system == nullptr) return false;
  // The result is taken first because the object is deleted next, whatever that result is.
  const bool result = system->Shutdown();
  delete system;
  return result;
}

bool System::Update(std::uint32_t timeMilliseconds) {
  ASystem* system = ASystem::GetSingletonPtr();
  return system != nullptr && system->Update(timeMilliseconds);
}

// The steps run whether or not earlier ones succeeded, and only the mixer's answer is returned.
// DisableAllGlobalEffects makes its own record, so one level close leaves two entries, even with
// no system open.
bool System::LevelClose() {
  AudioRecording::Record(AudioOp::SystemLevelClose);
  DisableAllGlobalEffects();
  if (AMusicManager* music = AMusicManager::GetSingletonPtr()) music->LevelClose();
  if (AStreamManager* streams = AStreamManager::GetSingletonPtr()) streams->ShutdownMap();
  if (ASoundManager* sounds = ASoundManager::GetSingletonPtr()) {
    sounds->StopAll();
    sounds->LevelClose();
  }
  AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->LevelClose();
}

void* System::Allocate(std::uint32_t size, std::uint32_t alignment, const char* name) {
  ASystem* system = ASystem::GetSingletonPtr();
  // Null while no system is open, which makes UPool_Init fail when it is given no buffer of its
  // own.
  return system != nullptr ? system->Allocate(size, alignment, name) : nullptr;
}

bool System::Free(void* p) {
  ASystem* system = ASystem::GetSingletonPtr();
  return system != nullptr && system->Free(p);
}

bool System::InitSessionPool() {
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  return sessions != nullptr && sessions->InitSessionPool();
}

bool System::AddBankConfig(AudioConfigBankAssetHeader* bankConfig) {
  // Checked before recording, because the record reads the configuration's fields; a null one
  // therefore leaves no trace.
  if (bankConfig == nullptr) return false;
  AudioRecording::Record(AudioOp::AddBankConfig, bankConfig->size, bankConfig->quantity, bankConfig->bankName);
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  return sessions != nullptr && sessions->AddBankConfig(bankConfig);
}

bool System::EnableGlobalSoftwareEffect(void* effect, std::uint32_t size, float level) {
  // The level is kept in vector[0]; the effect pointer and its size are not recorded.
  AudioRecording::Record(AudioOp::EnableGlobalSoftwareEffect, 0, 0, nullptr, level);
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  return provider != nullptr && provider->EnableGlobalSoftwareEffect(effect, size, level);
}

bool System::DisableAllGlobalEffects() {
  AudioRecording::Record(AudioOp::DisableAllGlobalEffects);
  if (ISoundProvider* provider = ISoundProvider::GetSingletonPtr()) {
    provider->DisableGlobalHardwareEffect();
    provider->DisableGlobalSoftwareEffect();
  }
  // Having no provider counts as success, as there is then no effect left to disable.
  return true;
}

std::uint32_t System::GetTimeMilliseconds() {
  const ASystem* system = ASystem::GetSingletonPtr();
  return system != nullptr ? system->TimeMilliseconds() : 0;
}

// The facades record every request (the ordered audio log) and forward to
// their managers; while no audio system is open they answer as an absent
// layer, through the stand-in.

namespace {
ASoundManager* Sounds() { return ASoundManager::GetSingletonPtr(); }
AStreamManager* Streams() { return AStreamManager::GetSingletonPtr(); }
}  // namespace

std::uint32_t SoundManager::Play(const TULM::Common::guid128_t& id, const PlaybackOpts& options) {
  // Only the first word of the 128-bit id fits the record, so ids that share it look the same
  // there. The other two overloads record a name hash in this place.
  AudioRecording::Record(AudioOp::SoundPlay, id.m_data[0], options.variation);
  return Sounds() != nullptr ? Sounds()->Play(id, options) : StartSound(options);
}

std::uint32_t SoundManager::Play(const char* name, const PlaybackOpts& options) {
  // A null name is recorded as id 0 instead of being hashed, and is still passed on to the
  // manager.
  AudioRecording::Record(AudioOp::SoundPlay, name != nullptr ? TULM::Common::HashString_SDBM(name) : 0,
                         options.variation, name);
  return Sounds() != nullptr ? Sounds()->Play(name, options) : StartSound(options);
}

std::uint32_t SoundManager::Play(std::uint32_t nameHash, const PlaybackOpts& options) {
  AudioRecording::Record(AudioOp::SoundPlay, nameHash, options.variation);
  return Sounds() != nullptr ? Sounds()->Play(nameHash, options) : StartSound(options);
}

bool SoundManager::Stop(std::uint32_t handle) {
  AudioRecording::Record(AudioOp::SoundStop, handle);
  return Sounds() != nullptr ? Sounds()->Stop(handle) : S().soundsPlay && handle != 0;
}

void SoundManager::StopAllReleased() {
  AudioRecording::Record(AudioOp::SoundStopAllReleased);
  // Released voices that no performance owns any more are stopped at the next cycle.
  if (Sounds() != nullptr) Voice_KillOrphanedVoices();
}

bool SoundManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  AudioRecording::Record(AudioOp::SoundSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return Sounds() != nullptr ? Sounds()->SetPosition(handle, position) : S().soundsPlay && handle != 0;
}

bool SoundManager::SetVolume(std::uint32_t handle, float volume) {
  AudioRecording::Record(AudioOp::SoundSetVolume, handle, 0, nullptr, volume);
  return Sounds() != nullptr ? Sounds()->SetVolume(handle, volume) : S().soundsPlay && handle != 0;
}

bool SoundManager::SetPitch(std::uint32_t handle, float pitch) {
  AudioRecording::Record(AudioOp::SoundSetPitch, handle, 0, nullptr, pitch);
  return Sounds() != nullptr && Sounds()->SetPitch(handle, pitch);
}

bool SoundManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  AudioRecording::Record(AudioOp::SoundSetEmitterLocation, handle, location);
  return Sounds() != nullptr ? Sounds()->SetEmitterLocation(handle, location) : S().soundsPlay && handle != 0;
}

bool SoundManager::SetPlaybackCallback(std::uint32_t handle, TrackCallback callback, void* userData) {
  if (Sounds() != nullptr) return Sounds()->SetPlaybackCallback(handle, callback, userData);
  S().playbackHandle = handle;
  S().playbackCallback = callback;
  S().playbackUserData = userData;
  return S().soundsPlay && handle != 0;
}

bool SoundManager::AddStatusCallback(TrackCallback callback, void* userData) {
  if (Sounds() != nullptr) return Sounds()->AddStatusCallback(callback, userData);
  return AddCallback(S().soundStatus, S().soundStatusUser, callback, userData);
}
bool SoundManager::RemoveStatusCallback(TrackCallback callback, void* userData) {
  // A callback added before the system opened is held by the stand-in.
  const bool removed = Sounds() != nullptr && Sounds()->RemoveStatusCallback(callback, userData);
  return RemoveCallback(S().soundStatus, S().soundStatusUser, callback, userData) || removed;
}
bool SoundManager::AddUserDataCB(UserDataCallback callback) {
  return Sounds() != nullptr && Sounds()->AddUserDataCB(callback);
}
bool SoundManager::RemoveUserDataCB(UserDataCallback callback) {
  return Sounds() != nullptr && Sounds()->RemoveUserDataCB(callback);
}
std::uint32_t SoundManager::GetMixCategoryFromHandle(std::uint32_t handle) {
  if (Sounds() != nullptr) {
    const Emitter* emitter = Sounds()->GetResourceTemplateFromHandle(handle);
    // A handle the manager has no template for gives category 0.
    return emitter != nullptr ? emitter->mixCategory.get() : 0;
  }
  return handle != 0 ? S().soundMixCategory : 0;
}

std::uint32_t SoundManager::LoadBank(const void* file, std::uint32_t size, const BankLoadOpts& options) {
  AudioRecording::Record(AudioOp::SoundLoadBank, 0, size);
  if (Sounds() != nullptr) return Sounds()->LoadBank(file, size, options);
  if (!S().banksLoad) return 0;
  // The callback is only kept, not called: code playing the audio layer's part has to report the
  // load through bankCallback itself. A refused load leaves the earlier callback in place.
  S().bankCallback = options.cbFunc;
  S().bankUserData = options.pUserData;
  return NextHandle();
}

bool SoundManager::UnloadBank(std::uint32_t bankHandle) {
  AudioRecording::Record(AudioOp::SoundUnloadBank, bankHandle);
  if (Sounds() != nullptr) return Sounds()->UnloadBank(bankHandle);
  return S().banksLoad && bankHandle != 0;
}

bool SoundManager::CalculatePlaybackAttributes(const ZwV3d& position, const AttnOpts& attnOpts, float& lastDistance,
                                               float& volume, float& azimuth, float& pitch, float& fxSend) {
  // With no sound manager the output arguments are left untouched, so use them only after a true
  // result.
  return Sounds() != nullptr &&
         Sounds()->CalculatePlaybackAttributes(position, attnOpts, lastDistance, volume, azimuth, pitch, fxSend);
}

bool Ovrs::RegisterPlaybackControl(IPlaybackControl* control) {
  return Sounds() != nullptr && Sounds()->RegisterPlaybackControl(control);
}

bool Ovrs::UnRegisterPlaybackControl(IPlaybackControl* control) {
  return Sounds() != nullptr && Sounds()->UnRegisterPlaybackControl(control);
}

int Ovrs::LoadModule(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate,
                      std::uint32_t size) {
  AudioRecording::Record(AudioOp::OvrsLoadModule, 0, size);
  S().moduleAllocate = allocate;
  if (Sounds() == nullptr) return S().moduleBank;
  return Sounds()->LoadModule(bank, streamFileName, streamFileOffset, allocate, size);
}

bool Ovrs::RemoveModuleBank(int bank) {
  // A negative bank appears in the recording as a large number: -1 becomes 4294967295.
  AudioRecording::Record(AudioOp::OvrsRemoveModuleBank, static_cast<std::uint32_t>(bank));
  if (Sounds() != nullptr) return Sounds()->RemoveModuleBank(bank);
  return bank > 0;
}

// --- Mixer ---

bool Mixer::AddUIAttenuation(const char* uiName, float attenuation) {
  AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->AddUIAttenuation(String(uiName), attenuation);
}

bool Mixer::AddMixChannel(const char* channel, const char* group, const char* uiName) {
  // A record holds one text, so the channel keeps its name and the group only its hash. The UI
  // name is not recorded.
  AudioRecording::Record(AudioOp::MixerAddMixChannel, TULM::Common::HashString_SDBM(channel),
                         TULM::Common::HashString_SDBM(group), channel);
  AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->AddMixChannel(String(channel), String(group), String(uiName));
}

bool Mixer::AddChannelOpts(std::uint32_t channelHash, const MixOpts& options) {
  // The three vector places are reused for the default level, a replace flag and the location
  // condition. Options left at their defaults are recorded as -1, 1 and 0.
  AudioRecording::Record(AudioOp::MixerAddChannelOpts, channelHash, options.assetGuid.m_data[0], nullptr,
                         options.defaultLevel, options.type == MIX_TYPE_REPLACE ? 1.0f : 0.0f,
                         options.micLocationConditional ? 1.0f : 0.0f);
  AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->AddChannelOpts(channelHash, options);
}

bool Mixer::RemoveChannelOpts(std::uint32_t channelHash, const MixOpts& options) {
  AudioRecording::Record(AudioOp::MixerRemoveChannelOpts, channelHash, options.assetGuid.m_data[0]);
  AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->RemoveChannelOpts(channelHash, options);
}

bool Mixer::GetMixLevel(std::uint32_t channelHash, std::uint32_t location, float& volume) {
  const AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->GetMixLevel(channelHash, location, volume);
}

bool Mixer::GetGroupName(std::uint32_t channelHash, std::uint32_t& groupHash) {
  const AMixer* mixer = AMixer::GetSingletonPtr();
  return mixer != nullptr && mixer->GetGroupName(channelHash, groupHash);
}

// --- MicrophoneManager ---

namespace {
AMicrophoneManager* Mics() { return AMicrophoneManager::GetSingletonPtr(); }
}  // namespace

bool MicrophoneManager::SetPosition(std::uint32_t handle, const ZwV3d& position, const ZwV3d& rotation,
                                    float fieldOfView) {
  // Only the position is recorded; rotation and field of view reach the manager alone.
  AudioRecording::Record(AudioOp::MicrophoneSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  return Mics() != nullptr && Mics()->SetPosition(handle, position, rotation, fieldOfView);
}

bool MicrophoneManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  return Mics() != nullptr && Mics()->SetEmitterLocation(handle, location);
}

bool MicrophoneManager::GetPosition(std::uint32_t handle, ZwV3d& position) {
  float p[4] = {};
  // On failure the caller's position keeps its old value, because the result is read into a local
  // array first.
  if (Mics() == nullptr || !Mics()->GetPosition(handle, p)) return false;
  position = ZwV3d{p[0], p[1], p[2]};
  return true;
}

bool MicrophoneManager::GetActiveMicrophone(std::uint32_t& handle) {
  // Cleared first so that a failed claim without a manager leaves 0 in the handle. The claim is
  // recorded only once it has succeeded, because the handle is not known earlier.
  handle = 0;
  if (Mics() == nullptr || !Mics()->GetActiveMicrophone(handle)) return false;
  AudioRecording::Record(AudioOp::MicrophoneClaim, handle);
  return true;
}

bool MicrophoneManager::FreeActiveMicrophone(std::uint32_t& handle) {
  // The manager receives the handle by reference and may change it, so the value is saved for the
  // record beforehand.
  const std::uint32_t held = handle;
  if (Mics() == nullptr || !Mics()->FreeActiveMicrophone(handle)) return false;
  AudioRecording::Record(AudioOp::MicrophoneFree, held);
  return true;
}

bool MicrophoneManager::ReturnNthActiveMicrophone(std::uint32_t& handle, std::uint32_t n) {
  return Mics() != nullptr && Mics()->ReturnNthActiveMicrophone(handle, n);
}

bool StreamManager::Prime(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  AudioRecording::Record(AudioOp::StreamPrime, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  if (Streams() != nullptr) return Streams()->InitStream(handle, fileName, options);
  // The options are kept even when no stream starts, so a test can inspect the last request either
  // way. The handle is then set to 0, which KeepStreamCallback ignores.
  S().lastStreamOpts = options;
  handle = S().streamsStart ? NextHandle() : 0;
  KeepStreamCallback(handle, options);
  return handle != 0;
}

bool StreamManager::Play(std::uint32_t& handle, const char* fileName, const StreamOpts& options) {
  AudioRecording::Record(AudioOp::StreamPlay, options.streamCategory, static_cast<std::uint32_t>(options.priority),
                         fileName);
  if (Streams() != nullptr) return Streams()->PlayStream(handle, fileName, options);
  S().lastStreamOpts = options;
  handle = S().streamsStart ? NextHandle() : 0;
  KeepStreamCallback(handle, options);
  return handle != 0;
}

bool StreamManager::Play(std::uint32_t handle) {
  // No text is passed, which is how LogEvent recognises a play by handle.
  AudioRecording::Record(AudioOp::StreamPlay, handle);
  if (Streams() != nullptr) return Streams()->PlayStream(handle);
  return S().streamsStart && handle != 0;
}

bool StreamManager::Stop(std::uint32_t handle, const FadeOpts& fade) {
  AudioRecording::Record(AudioOp::StreamStop, handle, 0, nullptr, fade.seconds);
  if (Streams() != nullptr) return Streams()->StopStream(handle, fade);
  // Clearing the callback makes ReportStream skip the stream's own one while the registered status
  // callbacks still run. Zero is excluded because unused entries carry that handle. This happens
  // even when streamsStart is off and the call returns false.
  if (fade.cancelCallbacks && handle != 0) {
    for (AudioStandIn::StreamCallbackEntry& e : S().streamCallbacks)
      if (e.handle == handle) e.callback = nullptr;
  }
  return S().streamsStart && handle != 0;
}

bool StreamManager::GetStreamInfo(std::uint32_t index, StreamInfo& info) {
  return Streams() != nullptr && Streams()->GetStreamInfo(index, info);
}

bool StreamManager::GetStreamDuration(std::uint32_t handle, std::uint32_t& ms) {
  return Streams() != nullptr && Streams()->GetStreamDuration(handle, ms);
}

bool StreamManager::GetMillisecondPosition(std::uint32_t handle, int& ms) {
  // Set first, so the caller reads 0 when no stream manager is open; GetStreamDuration leaves its
  // output alone in that case.
  ms = 0;
  return Streams() != nullptr && Streams()->GetStreamPosition(handle, ms);
}

bool StreamManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  AudioRecording::Record(AudioOp::StreamSetPosition, handle, 0, nullptr, position.x, position.y, position.z);
  if (Streams() != nullptr) return Streams()->SetPosition(handle, position);
  return S().streamsStart && handle != 0;
}
bool StreamManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  AudioRecording::Record(AudioOp::StreamSetEmitterLocation, handle, location);
  if (Streams() != nullptr) return Streams()->SetEmitterLocation(handle, location);
  return S().streamsStart && handle != 0;
}
std::uint32_t StreamManager::GetMixCategoryFromHandle(std::uint32_t handle) {
  if (Streams() != nullptr) return Streams()->GetMixCategoryFromHandle(handle);
  return handle != 0 ? S().streamMixCategory : 0;
}
bool StreamManager::AddStatusCallback(StreamStatusCallback callback, void* userData) {
  if (Streams() != nullptr) return Streams()->AddStatusCallback(callback, userData);
  return AddCallback(S().streamStatus, S().streamStatusUser, callback, userData);
}
bool StreamManager::RemoveStatusCallback(StreamStatusCallback callback, void* userData) {
  // A callback added before the system opened is held by the stand-in.
  const bool removed = Streams() != nullptr && Streams()->RemoveStatusCallback(callback, userData);
  return RemoveCallback(S().streamStatus, S().streamStatusUser, callback, userData) || removed;
}

}  // namespace TULM::Audio
