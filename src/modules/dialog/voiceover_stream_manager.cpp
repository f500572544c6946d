/*
 * Shares two voices between voice-over requests and runs lip-sync along with them. A requester
 * calls RequestPermissionToSpeak, which grants, refuses or queues; a grantee takes a voice from
 * GetPlaybackInstance and starts it with Prime or Play. Stream status returns through
 * AudioStreamCallback, which informs the requester, drives ducking and face animation, and frees
 * the voice at the end. Update prepares copied banks, expires requests and grants a waiting one. A
 * nonzero m_hAudioStream marks a voice as taken; m_nIndexPrimingFaceAnimation names the buffer
 * awaiting data from the sound thread, and until it is -1 again no request is granted.
 */
#include "modules/dialog/voiceover_stream_manager.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_system.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/random.h"
#include "framework/core/audio_data_manager.h"
#include "framework/core/base.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/core/logic.h"
#include "framework/modules/audio/sound_behaviours.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "music/music_manager.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

using Framework::AudioDataManager;
using Framework::AudioStream;
using Framework::AudioStreamAssetHeader;

// ---- status callback functors ----

VoiceoverStatusCallbackFunctor::VoiceoverStatusCallbackFunctor(Fn fn, void* data) : pFunction(fn), pUserData(data) {
  Link();
}

VoiceoverStatusCallbackFunctor::VoiceoverStatusCallbackFunctor(const VoiceoverStatusCallbackFunctor& other)
    : pFunction(other.pFunction), pUserData(other.pUserData) {
  Link();
}

// Every functor, temporaries included, is in one global list, so ClearCallbacks can reach each
// copy that still names a dying object.
void VoiceoverStatusCallbackFunctor::Link() {
  m_pPrev = nullptr;
  m_pNext = s_pListHead;
  if (s_pListHead != nullptr) s_pListHead->m_pPrev = this;
  s_pListHead = this;
}

VoiceoverStatusCallbackFunctor::~VoiceoverStatusCallbackFunctor() {
  if (m_pPrev != nullptr) m_pPrev->m_pNext = m_pNext;
  if (m_pNext != nullptr) m_pNext->m_pPrev = m_pPrev;
  if (s_pListHead == this) s_pListHead = m_pNext;
  m_pPrev = m_pNext = nullptr;
}

// Only the payload is copied: both objects keep their own places in the list, and copying the
// links would corrupt it.
VoiceoverStatusCallbackFunctor& VoiceoverStatusCallbackFunctor::operator=(const VoiceoverStatusCallbackFunctor& other) {
  pFunction = other.pFunction;
  pUserData = other.pUserData;
  return *this;
}

void VoiceoverStatusCallbackFunctor::ClearCallbacks(void* userData) {
  for (VoiceoverStatusCallbackFunctor* f = s_pListHead; f != nullptr; f = f->m_pNext)
    if (f->pUserData == userData) f->Empty();
}

// ---- playback instance ----

namespace {

// Statuses 0, 3 and 4 end a line; once one of them is stored, Clear and SetCallback do not report
// a further end.
bool Ended(std::uint32_t status) { return status == 0 || status == 3 || status == 4; }

Framework::Entity* AsEntity(Framework::Base* object) {
  return Framework::_QueryInterface<Framework::Entity>(object, Framework::Entity::kClassId);
}

Sentient* AsSentient(Framework::Base* object) { return Framework::_QueryInterface<Sentient>(object, Sentient::kInterfaceId); }

ZwV3d ActiveCameraPosition() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  return cameras != nullptr ? cameras->GetActiveCamPos(0) : ZwV3d{0.0f, 0.0f, 0.0f};
}

}  // namespace

VoiceoverPlaybackInstance::~VoiceoverPlaybackInstance() {
  if (m_hAudioStream == 0) return;
  // The stream's status would come after this instance is gone.
  Audio::FadeOpts fade;
  fade.cancelCallbacks = true;
  Audio::StreamManager::Stop(m_hAudioStream, fade);
}

std::uint32_t VoiceoverPlaybackInstance::Prime(const guid128_t* guid, const VoiceoverStatusCallbackFunctor& functor,
                                               const Framework::Base* speaker, std::uint32_t flags, float pitch) {
  if (guid == nullptr) return 0;
  SetCallback(functor);
  m_pSpatializeEntity = const_cast<Framework::Base*>(speaker);
  return Prime(guid, flags, pitch);
}

std::uint32_t VoiceoverPlaybackInstance::Play(const guid128_t* guid, const VoiceoverStatusCallbackFunctor& functor,
                                              const Framework::Base* speaker, std::uint32_t flags, float pitch) {
  if (guid == nullptr) return 0;
  SetCallback(functor);
  m_pSpatializeEntity = const_cast<Framework::Base*>(speaker);
  return Play(guid, flags, pitch);
}

std::uint32_t VoiceoverPlaybackInstance::Prime(const guid128_t* guid, std::uint32_t flags, float pitch) {
  return Start(guid, flags, pitch, true);
}

std::uint32_t VoiceoverPlaybackInstance::Play(const guid128_t* guid, std::uint32_t flags, float pitch) {
  return Start(guid, flags, pitch, false);
}

// Returns 1 once a stream handle is held, 0 otherwise. A voice that already holds a stream is left
// as it is, so a line must be stopped or cleared before the next one starts.
std::uint32_t VoiceoverPlaybackInstance::Start(const guid128_t* guid, std::uint32_t flags, float pitch, bool prime) {
  if (m_hAudioStream != 0 || guid == nullptr) return 0;
  const AudioDataManager* data = AudioDataManager::GetSingletonPtr();
  const AudioStreamAssetHeader* header = data != nullptr ? data->FindStreamById(*guid) : nullptr;
  if (header == nullptr) return 0;
  Audio::StreamOpts opts;
  if (!AudioStream::BuildStreamOpts(opts, header)) return 0;
  m_flags = flags;
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  if (manager != nullptr) manager->MapMixCategory(opts.attnOpts.mixCategory, flags);
  opts.cbFunc = &VoiceoverPlaybackInstance::StaticAudioStreamCallback;
  opts.pUserData = this;
  // Any one of the three placement flags makes the stream spatial; the wide flag doubles both
  // distances, from 1 and 25 to 2 and 50.
  if ((flags & (kVoiceoverPositional | kVoiceoverAtCamera | kVoiceoverOffScreen)) != 0) {
    opts.attnOpts.spatialize = true;
    const bool wide = (flags & kVoiceoverWideAttenuation) != 0;
    opts.attnOpts.falloffBeginDistance = wide ? 2.0f : 1.0f;
    opts.attnOpts.maxDistance = wide ? 50.0f : 25.0f;
  } else {
    opts.attnOpts.spatialize = false;
    opts.attnOpts.azimuthOverride = false;
  }
  const float p = std::clamp(pitch, 0.5f, 2.0f);
  opts.pitch = p;
  opts.timeMult = p;
  // The buffer must be priming and its callback registered before the stream starts, since the
  // bank may arrive as soon as the library reads the stream. With no free buffer the index becomes
  // -1 and StartFaceAnimation falls back to jaw flapping.
  if ((flags & kVoiceoverLipSync) != 0 && manager != nullptr &&
      manager->FindFaceAnimationBufferIndex(m_nAnimBufferIndex)) {
    manager->m_FaceLoadingBuffer[m_nAnimBufferIndex].BeginPriming();
    manager->SetupFaceAnimationDataCallback(m_nAnimBufferIndex);
  }
  m_primetime = Time::g_elapsedTimeMSec;
  m_bPriming = prime;
  char fileName[128];
  if (!AudioStream::BuildStreamFilename(fileName, sizeof fileName, header)) return 0;
  std::uint32_t handle = 0;
  const bool started = prime ? Audio::StreamManager::Prime(handle, fileName, opts)
                             : Audio::StreamManager::Play(handle, fileName, opts);
  if (!started || handle == 0) {
    Clear();
    return 0;
  }
  m_hAudioStream = handle;
  if (!prime) Position(true);
  return 1;
}

// The camera flag wins over the off-screen flag, and that over the speaker's position. Update
// calls this with atPlay false on each running frame, so a camera or speaker line follows its
// source, while an off-screen line keeps the point drawn at its start instead of jumping about.
void VoiceoverPlaybackInstance::Position(bool atPlay) {
  if (m_hAudioStream == 0) return;
  if ((m_flags & kVoiceoverAtCamera) != 0) {
    Audio::StreamManager::SetPosition(m_hAudioStream, ActiveCameraPosition());
    return;
  }
  if ((m_flags & kVoiceoverOffScreen) != 0) {
    if (atPlay) {
      ZwV3d point;
      if (GenerateRandomOffScreenPosition(point) == 0) point = ActiveCameraPosition();
      Audio::StreamManager::SetPosition(m_hAudioStream, point);
    }
    return;
  }
  if ((m_flags & kVoiceoverPositional) == 0) return;
  const Framework::Entity* speaker = AsEntity(m_pSpatializeEntity.Get());
  if (speaker == nullptr) return;
  Audio::StreamManager::SetPosition(m_hAudioStream, speaker->GetPosition());
  if ((m_flags & kVoiceoverNoEmitterLocation) == 0)
    Audio::StreamManager::SetEmitterLocation(m_hAudioStream, speaker->GetEmitterLocation());
}

// Starts a primed line. Clearing m_bPriming keeps Update from dropping it as unused.
std::uint32_t VoiceoverPlaybackInstance::Play() {
  if (m_hAudioStream == 0) return 0;
  Audio::StreamManager::Play(m_hAudioStream);
  m_bPriming = false;
  Position(true);
  if ((m_flags & kVoiceoverLipSync) != 0) StartFaceAnimation();
  return 1;
}

void VoiceoverPlaybackInstance::StopWaitingForFaceData() {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  // The index check matters: -1 also means that no buffer waits, and would match in
  // RemoveFaceAnimationDataCallback. An index that is not the waiting one is ignored there, so a
  // line cannot end another's wait.
  if (manager != nullptr && m_nAnimBufferIndex >= 0) manager->RemoveFaceAnimationDataCallback(m_nAnimBufferIndex);
}

// The requester hears 4 while the handle is still valid. The face animation is stopped before
// Clear, which wipes the flags, speaker and buffer index it needs.
void VoiceoverPlaybackInstance::Stop(bool report) {
  StopWaitingForFaceData();
  if (m_hAudioStream == 0) return;
  if (report) m_UserCallback.Call(m_hAudioStream, 4);
  // The callback may have ended the line already.
  if (m_hAudioStream == 0) return;
  Audio::StreamManager::Stop(m_hAudioStream, Audio::FadeOpts());
  if ((m_flags & kVoiceoverLipSync) != 0) StopFaceAnimation();
  Clear();
}

void VoiceoverPlaybackInstance::Fadeout(const Audio::FadeOpts& fadeOpts) {
  StopWaitingForFaceData();
  if (m_hAudioStream != 0) Audio::StreamManager::Stop(m_hAudioStream, fadeOpts);
  if ((m_flags & kVoiceoverLipSync) != 0) StopFaceAnimation();
  // Without cancelled callbacks the voice stays taken through the fade, until the stream's final
  // status reaches AudioStreamCallback. With them no status will come, so the voice is freed here.
  if (fadeOpts.cancelCallbacks) Clear();
  m_bPriming = false;
}

void VoiceoverPlaybackInstance::Clear() {
  if (m_UserCallback.IsSet() && !Ended(m_status)) {
    // Told once: a callback that stops the line again finds it ended.
    m_status = 3;
    m_UserCallback.Call(m_hAudioStream, 3);
  }
  m_UserCallback.Empty();
  m_pSpatializeEntity = nullptr;
  m_hAudioStream = 0;
  m_status = 3;
  m_priority = 0;
  m_nAnimBufferIndex = -1;
  m_flags = 0;
  m_primetime = 0;
  m_bPriming = false;
}

// A requester whose line has not ended is told 4 before its callback is replaced, so it does not
// wait for a status that now goes elsewhere.
void VoiceoverPlaybackInstance::SetCallback(const VoiceoverStatusCallbackFunctor& functor) {
  if (m_UserCallback.IsSet() && !Ended(m_status)) m_UserCallback.Call(m_hAudioStream, 4);
  m_UserCallback = functor;
}

void VoiceoverPlaybackInstance::UpdatePosition(const ZwV3d& position) {
  if (m_hAudioStream != 0) Audio::StreamManager::SetPosition(m_hAudioStream, position);
}

bool VoiceoverPlaybackInstance::IsAnimating() const {
  FaceAnimationLoadingBuffer* buffer = FaceBuffer();
  return buffer != nullptr && buffer->IsAnimating();
}

void VoiceoverPlaybackInstance::Update() {
  if (m_hAudioStream == 0) return;
  Position(false);
  // A primed line that nobody plays would go on holding its voice, so it is dropped after
  // kPrimeDropMs: the requester hears 0, and Stop(false) leaves out the 4.
  if (m_bPriming && Time::g_elapsedTimeMSec - m_primetime > VoiceoverStreamManager::kPrimeDropMs) {
    m_UserCallback.Call(m_hAudioStream, 0);
    Stop(false);
  }
}

// The distance stays squared, so limits compared with it are squared too: offsets of 3, 0 and 4
// give 25. A missing speaker or player gives 0, which keeps such a line from being chosen as the
// farther one in Decide.
float VoiceoverPlaybackInstance::GetDistanceFromPlayerSquared() const {
  const Framework::Entity* speaker = AsEntity(m_pSpatializeEntity.Get());
  const Player* player = GetFirstPlayer();
  if (speaker == nullptr || player == nullptr) return 0.0f;
  const ZwV3d a = speaker->GetPosition(), b = player->GetPosition();
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

void VoiceoverPlaybackInstance::StaticAudioStreamCallback(std::uint32_t handle, std::int32_t status, void* instance) {
  if (instance != nullptr) static_cast<VoiceoverPlaybackInstance*>(instance)->AudioStreamCallback(handle, status);
}

void VoiceoverPlaybackInstance::AudioStreamCallback(std::uint32_t handle, std::int32_t status) {
  const bool held = m_hAudioStream != 0 && handle == m_hAudioStream;
  // Reports for a stream this voice no longer holds are dropped. Status 5 is let through with no
  // handle held, which covers a report made before Start has stored the handle.
  if (!held && !(m_hAudioStream == 0 && status == 5)) return;
  // Stored before the callback runs: with an end status in place, Clear does not report a further
  // 3.
  m_status = static_cast<std::uint32_t>(status);
  m_UserCallback.Call(handle, status);
  auto* config = Framework::Modules::SetAudioConfig::GetSingletonPtr();
  if (status == 2) {
    StopWaitingForFaceData();
    if ((m_flags & kVoiceoverDuck) != 0 && config != nullptr) config->EnableDuckingMix();
    // Play may already have started the face for a primed line, hence both checks.
    if ((m_flags & kVoiceoverLipSync) != 0 && !m_bDoingProceduralFaceAnim && !IsAnimating()) StartFaceAnimation();
  } else if (status == 0 || status == 3 || status == 4) {
    StopWaitingForFaceData();
    if ((m_flags & kVoiceoverDuck) != 0 && config != nullptr) config->DisableDuckingMix();
    if ((m_flags & kVoiceoverLipSync) != 0) StopFaceAnimation();
    // The callback may have stopped this line and started another on the same voice; the handle is
    // compared again so that the new one is not cleared.
    if (held && handle == m_hAudioStream) Clear();
  }
}

FaceAnimationLoadingBuffer* VoiceoverPlaybackInstance::FaceBuffer() const {
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  if (manager == nullptr || m_nAnimBufferIndex < 0) return nullptr;
  return &manager->m_FaceLoadingBuffer[m_nAnimBufferIndex];
}

// Tries the bank first and falls back to jaw flapping when there is no buffer, no usable data, or
// a start that fails. Returns 1 if either runs, 0 when the speaker is no Sentient.
std::uint32_t VoiceoverPlaybackInstance::StartFaceAnimation() {
  if (FaceAnimationLoadingBuffer* buffer = FaceBuffer()) {
    buffer->PrepareCopiedBank();
    const FaceAnimationBufferState state = buffer->GetState();
    if (state == FABS_PRIMING_AUDIOSTREAM || state == FABS_ANIM_DATA_NEEDS_UNLOADING) {
      // The data never arrived, or were refused.
      buffer->ResetAfterFailedPrime();
    } else if (Framework::Base* speaker = m_pSpatializeEntity.Get()) {
      const std::uint32_t slot = (m_flags & kVoiceoverCinematic) != 0 ? 1 : 0;
      if (buffer->StartFaceAnimation(speaker, slot) != 0) return 1;
    }
  }
  Sentient* sentient = AsSentient(m_pSpatializeEntity.Get());
  if (sentient == nullptr) return 0;
  sentient->EnableJawFlapping(e_jawFlapType_Sentence);
  m_bDoingProceduralFaceAnim = true;
  return 1;
}

// Undoes whichever kind StartFaceAnimation began; the buffer is reached only when no jaw flapping
// runs.
void VoiceoverPlaybackInstance::StopFaceAnimation() {
  if (m_bDoingProceduralFaceAnim) {
    m_bDoingProceduralFaceAnim = false;
    if (Sentient* sentient = AsSentient(m_pSpatializeEntity.Get())) sentient->DisableJawFlapping();
    return;
  }
  if (FaceAnimationLoadingBuffer* buffer = FaceBuffer()) buffer->EndFaceAnimation();
}

// ---- manager ----

VoiceoverStreamManager::VoiceoverStreamManager() {
  for (RequestItem& item : m_RequestItem) item.Reset();
  RegisterEventListeners();
}

VoiceoverStreamManager::~VoiceoverStreamManager() {
  DeregisterEventListeners();
  // The members, buffers included, are destroyed after this body, so the sound thread's callback
  // has to be withdrawn first.
  if (m_nIndexPrimingFaceAnimation != -1) RemoveFaceAnimationDataCallback(m_nIndexPrimingFaceAnimation);
  // The instances stop their streams as they go.
}

void VoiceoverStreamManager::RegisterEventListeners() {
  LinkMsg(PXD::iMsgSetRunningMode);
  LinkMsg(PXD::iMsgSetPausedMode);
  LinkMsg(PXD::iMsgRunningPostTick);
}

void VoiceoverStreamManager::DeregisterEventListeners() {
  UnLinkMsg(PXD::iMsgSetRunningMode);
  UnLinkMsg(PXD::iMsgSetPausedMode);
  UnLinkMsg(PXD::iMsgRunningPostTick);
}

void VoiceoverStreamManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningPostTick)) {
    Update(Time::g_frameTimeSec);
    m_PlaybackInstance[0].Update();
    m_PlaybackInstance[1].Update();
  } else if (msg.IsMsg(PXD::iMsgSetPausedMode)) {
    m_gameMode = 2;
  } else if (msg.IsMsg(PXD::iMsgSetRunningMode)) {
    m_gameMode = 1;
  }
}

bool VoiceoverStreamManager::MusicPlaying() const {
  const std::uint32_t remaining =
      s_musicTimeRemaining != nullptr ? s_musicTimeRemaining() : Audio::MusicManager::GetTimeRemaining();
  return remaining != 0;
}

KZ::Core::Debug::Channel& VoiceoverStreamManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Voiceover");
  return channel;
}

namespace {

const char* AnswerName(std::uint32_t answer) {
  switch (answer) {
    case VoiceoverStreamManager::kGranted:
      return "granted";
    case VoiceoverStreamManager::kQueued:
      return "queued";
    case VoiceoverStreamManager::kRefused:
      return "refused";
    default:
      return "finds no queue slot";
  }
}

std::int32_t IndexOf(const VoiceoverPlaybackInstance* instance, const VoiceoverPlaybackInstance* first) {
  return static_cast<std::int32_t>(instance - first);
}

}  // namespace

std::uint32_t VoiceoverStreamManager::RequestPermissionToSpeak(const Framework::Base* speaker, std::uint32_t priority,
                                                               float timeout, PermissionCallback callback,
                                                               void* userData) {
  const std::uint32_t answer = Decide(speaker, priority, timeout, callback, userData);
  if (timeout == kNeverExpires) {
    ReportChannel().Print("Voiceover: request at priority %u%s, never expiring: %s\n", priority,
                          speaker != nullptr ? " with a speaker" : "", AnswerName(answer));
  } else {
    ReportChannel().Print("Voiceover: request at priority %u%s, time-out %.1f s: %s\n", priority,
                          speaker != nullptr ? " with a speaker" : "", static_cast<double>(timeout),
                          AnswerName(answer));
  }
  return answer;
}

std::uint32_t VoiceoverStreamManager::Decide(const Framework::Base* speaker, std::uint32_t priority, float timeout,
                                             PermissionCallback callback, void* userData) {
  VoiceoverPlaybackInstance* candidate = nullptr;
  // While a buffer awaits lip-sync data this whole choice is skipped and the request goes to the
  // queue: a further lip-sync line could not register a wait of its own.
  if (m_nIndexPrimingFaceAnimation == -1) {
    if (speaker != nullptr) {
      for (VoiceoverPlaybackInstance& instance : m_PlaybackInstance) {
        if (instance.m_hAudioStream == 0 || instance.m_pSpatializeEntity.Get() != speaker) continue;
        // A speaker's new line replaces the running one only at a higher priority: 2600 stops a
        // line of 2000, while another 2000 is refused outright, not queued.
        if (instance.m_priority < priority) {
          ReportChannel().Print("Voiceover: the speaker's own line at priority %u on voice %d stops\n",
                                instance.m_priority, IndexOf(&instance, m_PlaybackInstance));
          instance.Stop(true);
          return kGranted;
        }
        return kRefused;
      }
    }
    VoiceoverPlaybackInstance& i0 = m_PlaybackInstance[0];
    VoiceoverPlaybackInstance& i1 = m_PlaybackInstance[1];
    const bool busy0 = i0.m_hAudioStream != 0, busy1 = i1.m_hAudioStream != 0;
    // Without music, or when paused, two lines may sound together; with music a grant needs both
    // voices free or the one running line cut.
    if (!MusicPlaying() || m_gameMode == 2) {
      if (!busy0 || !busy1) return kGranted;
      const float d0 = i0.GetDistanceFromPlayerSquared(), d1 = i1.GetDistanceFromPlayerSquared();
      const auto farther = [&](float m) -> VoiceoverPlaybackInstance* {
        // All values are squared distances. With d0 100, d1 50 and m 36 the first voice is chosen,
        // since both 100 and the difference 50 exceed 36; with 60 and 40 the difference 20 fails
        // for 36 but passes for 4.
        if (d0 > d1 && d0 > m && d0 - d1 > m) return &i0;
        if (d1 > d0 && d1 > m && d1 - d0 > m) return &i1;
        return nullptr;
      };
      // The order of the tests ranks the reasons for giving a line up: clearly farther, then lower
      // priority, then slightly farther, then started earlier. If all tie there is no candidate
      // and the request is queued.
      candidate = farther(36.0f);
      if (candidate == nullptr && i0.m_priority != i1.m_priority) candidate = i0.m_priority < i1.m_priority ? &i0 : &i1;
      if (candidate == nullptr) candidate = farther(4.0f);
      if (candidate == nullptr && i0.m_primetime != i1.m_primetime)
        candidate = i0.m_primetime < i1.m_primetime ? &i0 : &i1;
    } else {
      if (!busy0 && !busy1) return kGranted;
      if (busy0 != busy1) candidate = busy0 ? &i0 : &i1;
    }
    // Being chosen is not enough: the line must also rank strictly lower, so a far line of 2000 is
    // kept against another 2000 and the request waits.
    if (candidate != nullptr && candidate->m_priority < priority) {
      ReportChannel().Print("Voiceover: the line at priority %u on voice %d is cut\n", candidate->m_priority,
                            IndexOf(candidate, m_PlaybackInstance));
      candidate->Stop(true);
      return kGranted;
    }
  }
  return Queue(priority, timeout, callback, userData);
}

std::uint32_t VoiceoverStreamManager::Queue(std::uint32_t priority, float timeout, PermissionCallback callback,
                                            void* userData) {
  const auto store = [&](RequestItem& item) {
    item.flags = 0;
    item.priority = priority;
    item.timeout = timeout;
    item.callback = callback;
    item.pUserData = userData;
  };
  // A full queue makes room only for a strictly higher priority. Among equal lowest entries the
  // first slot gives way; m_items stays, as one request replaces another.
  if (m_items >= static_cast<std::int32_t>(kNumRequests)) {
    RequestItem* lowest = nullptr;
    for (RequestItem& item : m_RequestItem)
      if (item.IsPending() && (lowest == nullptr || item.priority < lowest->priority)) lowest = &item;
    if (lowest == nullptr || lowest->priority >= priority) return kRefused;
    // The displaced requester hears of it after its slot holds the new
    // request, so that it may ask again without finding its old slot.
    const RequestItem displaced = *lowest;
    ReportChannel().Print("Voiceover: queued request at priority %u displaced from slot %d\n", displaced.priority,
                          static_cast<int>(lowest - m_RequestItem));
    store(*lowest);
    if (displaced.callback != nullptr) displaced.callback(kRefused, displaced.pUserData);
    return kQueued;
  }
  for (RequestItem& item : m_RequestItem) {
    if (item.IsPending()) continue;
    store(item);
    ++m_items;
    return kQueued;
  }
  return kNoSlot;
}

// Does not reserve the voice: until a stream handle is stored the next call returns the same one,
// so the caller has to start it at once.
VoiceoverPlaybackInstance* VoiceoverStreamManager::GetPlaybackInstance() {
  for (VoiceoverPlaybackInstance& instance : m_PlaybackInstance) {
    if (instance.m_hAudioStream != 0) continue;
    ++instance.m_alloccount;
    return &instance;
  }
  return nullptr;
}

// Matches on the user data alone and calls nobody, so an object may use it while being destroyed.
void VoiceoverStreamManager::RemoveAnyPendingRequests(PermissionCallback, void* userData) {
  for (RequestItem& item : m_RequestItem) {
    if (!item.IsPending() || item.pUserData != userData) continue;
    item.Reset();
    --m_items;
  }
}

void VoiceoverStreamManager::Update(float dt) {
  // Banks the sound thread copied are prepared here, on the main thread.
  for (FaceAnimationLoadingBuffer& buffer : m_FaceLoadingBuffer) buffer.PrepareCopiedBank();
  if (m_items > 0) {
    for (RequestItem& item : m_RequestItem) {
      if (!item.IsPending() || item.timeout == kNeverExpires) continue;
      // A time-out of 1.0 with frames of 0.4 s goes 0.6, 0.2, -0.2 and expires on the third.
      // kNeverExpires is skipped above, or it would be counted down like a time.
      item.timeout -= dt;
      if (item.timeout > 0.0f) continue;
      const RequestItem expired = item;
      ReportChannel().Print("Voiceover: queued request at priority %u in slot %d timed out\n", expired.priority,
                            static_cast<int>(&item - m_RequestItem));
      item.Reset();
      --m_items;
      if (expired.callback != nullptr) expired.callback(kTimedOut, expired.pUserData);
    }
  }
  if (m_items > 0) {
    bool mayGrant = false;
    if (m_nIndexPrimingFaceAnimation == -1) {
      const bool free0 = m_PlaybackInstance[0].m_hAudioStream == 0, free1 = m_PlaybackInstance[1].m_hAudioStream == 0;
      mayGrant = MusicPlaying() ? (free0 && free1) : (free0 || free1);
    } else {
      // The wait is timed only while requests are queued. When it ends, mayGrant is still false,
      // so the first grant comes with the next Update at the earliest.
      m_fIndexPrimingFaceAnimationTimer += dt;
      if (m_fIndexPrimingFaceAnimationTimer > kFaceDataWaitSeconds) {
        ReportChannel().Print("Voiceover: buffer %d waited %.2f s for lip-sync data, the queue is served again\n",
                              m_nIndexPrimingFaceAnimation.load(), static_cast<double>(m_fIndexPrimingFaceAnimationTimer));
        RemoveFaceAnimationDataCallback(m_nIndexPrimingFaceAnimation);
      }
    }
    if (mayGrant) {
      RequestItem* best = nullptr;
      // At most one request is granted per Update, as the grantee may take the voice just counted
      // as free. Equal priorities go to the lowest slot, not to the longest wait.
      for (RequestItem& item : m_RequestItem)
        if (item.IsPending() && (best == nullptr || item.priority > best->priority)) best = &item;
      if (best != nullptr) {
        // The slot is free before the grantee hears, so that it may ask again.
        const RequestItem granted = *best;
        ReportChannel().Print("Voiceover: queued request at priority %u in slot %d granted\n", granted.priority,
                              static_cast<int>(best - m_RequestItem));
        best->Reset();
        --m_items;
        if (granted.callback != nullptr) granted.callback(kGranted, granted.pUserData);
      }
    }
  }
  for (FaceAnimationLoadingBuffer& buffer : m_FaceLoadingBuffer) buffer.Update(dt);
}

// A value with no match leaves out as the caller set it, so the stream keeps the category from its
// options. Category bits are compared as a whole: two of them set together match no case.
void VoiceoverStreamManager::MapMixCategory(std::uint32_t& out, std::uint32_t flags) const {
  if ((flags & kVoiceoverCinematic) != 0) {
    out = m_mixDialogAndIgc;
    return;
  }
  switch (flags & kVoiceoverCategoryMask) {
    case 0x10000:
    case 0x20000:
    case 0x40000:
    case 0x1000000:
      out = m_mixDialogAndIgc;
      break;
    case 0x80000:
    case 0x100000:
    case 0x800000:
      out = m_mixChatter;
      break;
    case 0x200000:
      out = m_mixTutorial;
      break;
    case 0x400000:
      out = m_mixChatterCombat;
      break;
    default:
      break;
  }
}

bool VoiceoverStreamManager::FindFaceAnimationBufferIndex(std::int32_t& index) {
  index = -1;
  // The loop runs to the end, so the highest ready index wins.
  for (std::uint32_t i = 0; i < kNumFaceBuffers; ++i)
    if (m_FaceLoadingBuffer[i].IsReadyToPrime()) index = static_cast<std::int32_t>(i);
  if (index < 0) return false;
  ++m_FaceLoadingBuffer[index].m_alloccount;
  return true;
}

std::int32_t VoiceoverStreamManager::FindBufferPlayingStateID(std::int32_t id) const {
  for (std::uint32_t i = 0; i < kNumFaceBuffers; ++i)
    if (m_FaceLoadingBuffer[i].m_nWQTAnimationID == id) return static_cast<std::int32_t>(i);
  return -1;
}

void VoiceoverStreamManager::SetupFaceAnimationDataCallback(std::int32_t index) {
  // Only one buffer can wait at a time; a second is turned away and gets no data.
  if (m_nIndexPrimingFaceAnimation != -1) return;
  // The index is published before the callback is registered, so the sound thread finds a valid
  // index when the callback first runs.
  m_nIndexPrimingFaceAnimation.store(index, std::memory_order_release);
  ReportChannel().Print("Voiceover: buffer %d waits for lip-sync data\n", index);
  Audio::SoundManager::AddUserDataCB(&FaceAnimation_UserDataCallback);
  m_fIndexPrimingFaceAnimationTimer = 0.0f;
}

bool VoiceoverStreamManager::IsFaceAnimationDataCallbackSet(std::int32_t index) const {
  return m_nIndexPrimingFaceAnimation == index;
}

void VoiceoverStreamManager::RemoveFaceAnimationDataCallback(std::int32_t index) {
  if (index != m_nIndexPrimingFaceAnimation) return;
  m_nIndexPrimingFaceAnimation.store(-1, std::memory_order_release);
  Audio::SoundManager::RemoveUserDataCB(&FaceAnimation_UserDataCallback);
}

void VoiceoverStreamManager::RemoveAnyStatusCallbacks(void* userData) {
  VoiceoverStreamManager* manager = GetSingletonPtr();
  if (manager == nullptr) return;
  for (VoiceoverPlaybackInstance& instance : manager->m_PlaybackInstance)
    if (instance.m_UserCallback.pUserData == userData) instance.m_UserCallback.Empty();
}

void VoiceoverStreamManager::StopAllInstances() {
  ++s_stopAllCount;
  if (VoiceoverStreamManager* manager = GetSingletonPtr()) manager->StopAll();
}

void VoiceoverStreamManager::StopAll() {
  for (RequestItem& item : m_RequestItem) {
    if (!item.IsPending()) continue;
    const RequestItem cancelled = item;
    item.Reset();
    --m_items;
    if (cancelled.callback != nullptr) cancelled.callback(kRefused, cancelled.pUserData);
  }
  for (VoiceoverPlaybackInstance& instance : m_PlaybackInstance) instance.Stop(true);
}

bool VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(std::uint32_t chatterFlags) {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  // A conversation lingers for two seconds of simulation time; m_lastF2FTime 0 stands for none,
  // which keeps the first two seconds of a simulation from counting.
  const bool inConversation =
      player->GetBehaviorFlag(Sentient::kBehaviorInF2F) ||
      (player->m_lastF2FTime != 0 && Time::g_simTimeElapsedMSec - player->m_lastF2FTime < 2000u);
  if (!inConversation) return false;
  // Bits 1 to 3 exempt a chatter line: flags 0x4 let it through, 0x1 does not.
  return (chatterFlags & 0xEu) == 0;
}

VoiceoverStreamManager* VoiceoverStreamManager_Open() {
  if (VoiceoverStreamManager* existing = VoiceoverStreamManager::GetSingletonPtr()) return existing;
  return new VoiceoverStreamManager();
}

void VoiceoverStreamManager_Close() { delete VoiceoverStreamManager::GetSingletonPtr(); }

// ---- off-screen position ----

std::uint32_t GenerateRandomOffScreenPosition(ZwV3d& out) {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (frame == nullptr) return 0;
  const ZwMatrix& m = *ZwFrameGetLTM(frame);
  // Perpendicular to the view direction, with y left at 0: a view along (0, 0, 1) gives (1, 0, 0).
  ZwV3d side{m.at.z, 0.0f, -m.at.x};
  const float length = std::sqrt(side.x * side.x + side.z * side.z);
  // Looking straight up or down gives length 0; side stays zero and the point becomes the camera's
  // own.
  if (length > 0.0f) {
    side.x /= length;
    side.z /= length;
  }
  const float r = static_cast<float>(ZpRandom());
  // For r from 0 to 2^31 this gives -6.25 to 6.25, and the next step pushes the value outward by
  // 6.25, so the point lies 6.25 to 12.5 units to either side: r 0 ends at -12.5, r 2^30 at 6.25.
  float d = 12.5f * r / 2147483648.0f - 6.25f;
  d = d < 0.0f ? d - 6.25f : d + 6.25f;
  out = ZwV3d{m.pos.x + d * side.x, m.pos.y + d * side.y, m.pos.z + d * side.z};
  return 1;
}

}  // namespace TULM::Modules
