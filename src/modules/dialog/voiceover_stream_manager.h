#pragma once
// The one authority on who may speak. Two playback instances stream the
// spoken lines; at most five requests wait for permission, served one per
// frame by priority; a speaker hears of its line through a status callback
// functor. A per-level service, main thread only.
#include <atomic>
#include <cstdint>

#include "audio/audio_options.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "modules/dialog/face_animation_loading_buffer.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

// A status callback with its owner's pointer. Every live functor is in one
// global list, so that an owner can empty all the functors that carry it.
class VoiceoverStatusCallbackFunctor {
 public:
  using Fn = void (*)(std::uint32_t handle, std::int32_t status, void* data);

  VoiceoverStatusCallbackFunctor(Fn fn = nullptr, void* data = nullptr);
  VoiceoverStatusCallbackFunctor(const VoiceoverStatusCallbackFunctor& other);
  ~VoiceoverStatusCallbackFunctor();
  // Copies function and user data; the list links stay.
  VoiceoverStatusCallbackFunctor& operator=(const VoiceoverStatusCallbackFunctor& other);

  void Call(std::uint32_t handle, std::int32_t status) const {
    if (pFunction != nullptr) pFunction(handle, status, pUserData);
  }
  bool IsSet() const { return pFunction != nullptr; }
  void Empty() {
    pFunction = nullptr;
    pUserData = nullptr;
  }

  // Empties every live functor whose user data is userData.
  static void ClearCallbacks(void* userData);

  Fn pFunction;
  void* pUserData;
  VoiceoverStatusCallbackFunctor* m_pPrev = nullptr;
  VoiceoverStatusCallbackFunctor* m_pNext = nullptr;

  static inline VoiceoverStatusCallbackFunctor* s_pListHead = nullptr;

 private:
  void Link();
};

// Voice-over flag word bits.
enum VoiceoverFlags : std::uint32_t {
  kVoiceoverCinematic = 0x2,
  kVoiceoverPositional = 0x4,
  kVoiceoverLipSync = 0x8,
  kVoiceoverDuck = 0x10,
  kVoiceoverWideAttenuation = 0x20,
  kVoiceoverNoEmitterLocation = 0x40,
  kVoiceoverAtCamera = 0x80,
  kVoiceoverOffScreen = 0x100,
  kVoiceoverCategoryMask = 0x0FFF0000,
};

class VoiceoverStreamManager;

// One streamed line.
class VoiceoverPlaybackInstance {
 public:
  VoiceoverPlaybackInstance() = default;
  ~VoiceoverPlaybackInstance();
  VoiceoverPlaybackInstance(const VoiceoverPlaybackInstance&) = delete;
  VoiceoverPlaybackInstance& operator=(const VoiceoverPlaybackInstance&) = delete;

  using guid128_t = Common::guid128_t;

  // 1 on success, 0 when the line could not start.
  std::uint32_t Prime(const guid128_t* guid, const VoiceoverStatusCallbackFunctor& functor,
                      const Framework::Base* speaker, std::uint32_t flags, float pitch);
  std::uint32_t Play(const guid128_t* guid, const VoiceoverStatusCallbackFunctor& functor,
                     const Framework::Base* speaker, std::uint32_t flags, float pitch);
  std::uint32_t Prime(const guid128_t* guid, std::uint32_t flags, float pitch);
  std::uint32_t Play(const guid128_t* guid, std::uint32_t flags, float pitch);
  // Starts a primed stream.
  std::uint32_t Play();
  void Stop(bool report);
  void Fadeout(const Audio::FadeOpts& fadeOpts);
  void Clear();
  void SetPriority(std::uint32_t priority) { m_priority = priority; }
  void SetCallback(const VoiceoverStatusCallbackFunctor& functor);
  void UpdatePosition(const ZwV3d& position);
  bool IsAnimating() const;
  // Every running frame while a stream is held.
  void Update();
  float GetDistanceFromPlayerSquared() const;

  static void StaticAudioStreamCallback(std::uint32_t handle, std::int32_t status, void* instance);
  void AudioStreamCallback(std::uint32_t handle, std::int32_t status);

  std::uint32_t StartFaceAnimation();
  void StopFaceAnimation();

  VoiceoverStatusCallbackFunctor m_UserCallback;
  SafePtr<Framework::Base> m_pSpatializeEntity;
  std::uint32_t m_hAudioStream = 0;
  std::uint32_t m_status = 3;
  std::uint32_t m_priority = 0;
  std::uint32_t m_primetime = 0;
  std::int32_t m_nAnimBufferIndex = -1;
  std::uint32_t m_flags = 0;
  std::uint32_t m_alloccount = 0;
  bool m_bDoingProceduralFaceAnim = false;
  bool m_bPriming = false;

 private:
  std::uint32_t Start(const guid128_t* guid, std::uint32_t flags, float pitch, bool prime);
  void Position(bool atPlay);
  void StopWaitingForFaceData();
  // The reserved lip-sync buffer, or null.
  FaceAnimationLoadingBuffer* FaceBuffer() const;
};

class VoiceoverStreamManager : public PXD::CEventHandler, public Singleton<VoiceoverStreamManager> {
 public:
  using PermissionCallback = void (*)(std::uint32_t status, void* userData);

  static constexpr std::uint32_t kNumInstances = 2;
  static constexpr std::uint32_t kNumRequests = 5;
  static constexpr std::uint32_t kNumFaceBuffers = 3;
  static constexpr std::int32_t kSlotFree = static_cast<std::int32_t>(0x80000000u);
  static constexpr float kNeverExpires = 3.4028235e38f;
  // A primed line not played within this time is dropped.
  static constexpr std::uint32_t kPrimeDropMs = 8000;
  // How long the queue waits for lip-sync data before serving again.
  static constexpr float kFaceDataWaitSeconds = 1.5f;

  // Answers of RequestPermissionToSpeak and statuses of permission callbacks.
  enum Answer : std::uint32_t { kNoSlot = 0, kQueued = 1, kGranted = 2, kRefused = 3, kTimedOut = 4 };

  struct RequestItem {
    void Reset() {
      flags = kSlotFree;
      priority = 0;
      timeout = 0.0f;
      callback = nullptr;
      pUserData = nullptr;
    }
    bool IsPending() const { return (flags & kSlotFree) == 0; }

    std::int32_t flags = kSlotFree;
    std::uint32_t priority = 0;
    float timeout = 0.0f;
    PermissionCallback callback = nullptr;
    void* pUserData = nullptr;
  };

  VoiceoverStreamManager();
  ~VoiceoverStreamManager() override;
  VoiceoverStreamManager(const VoiceoverStreamManager&) = delete;
  VoiceoverStreamManager& operator=(const VoiceoverStreamManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // "Voiceover: " lines: answers, queueing, grants, displacements and
  // time-outs, and the lip-sync data awaited, loaded and played.
  static KZ::Core::Debug::Channel& ReportChannel();

  std::uint32_t RequestPermissionToSpeak(const Framework::Base* speaker, std::uint32_t priority, float timeout,
                                         PermissionCallback callback, void* userData);
  VoiceoverPlaybackInstance* GetPlaybackInstance();
  void RemoveAnyPendingRequests(PermissionCallback callback, void* userData);
  void Update(float dt);
  void MapMixCategory(std::uint32_t& out, std::uint32_t flags) const;

  // These act on the open manager and do nothing without one, so that
  // speakers may call them whether or not a level is open.
  static void RemoveAnyStatusCallbacks(void* userData);
  static void StopAllInstances();
  // While the first player is in a face-to-face conversation (its behaviour
  // flag 37) or left one less than 2000 ms ago, chatter without the bits
  // 0x2, 0x4 and 0x8 yields.
  static bool ShouldSuppressChatterDueToF2F(std::uint32_t chatterFlags);
  // How often StopAllInstances was called.
  static inline int s_stopAllCount = 0;
  // The music's time remaining (0: no music); replaceable for tests.
  static inline std::uint32_t (*s_musicTimeRemaining)() = nullptr;

  // Lip-sync buffers. The last buffer ready to prime is reserved (2 before 1
  // before 0); index is -1 when none is ready.
  bool FindFaceAnimationBufferIndex(std::int32_t& index);
  std::int32_t FindBufferPlayingStateID(std::int32_t id) const;
  // Only while no buffer waits: index waits for data from the sound library.
  void SetupFaceAnimationDataCallback(std::int32_t index);
  bool IsFaceAnimationDataCallbackSet(std::int32_t index) const;
  void RemoveFaceAnimationDataCallback(std::int32_t index);

  RequestItem m_RequestItem[kNumRequests];
  std::int32_t m_items = 0;
  FaceAnimationLoadingBuffer m_FaceLoadingBuffer[kNumFaceBuffers];
  VoiceoverPlaybackInstance m_PlaybackInstance[kNumInstances];
  std::uint32_t m_mixDialogAndIgc = 1543221896u;
  std::uint32_t m_mixChatter = 3754717993u;
  std::uint32_t m_mixTutorial = 3929675290u;
  std::uint32_t m_mixChatterCombat = 246773470u;
  std::uint32_t m_gameMode = 0;
  // Read by the sound library's thread, written only on the main thread.
  std::atomic<std::int32_t> m_nIndexPrimingFaceAnimation = -1;
  float m_fIndexPrimingFaceAnimationTimer = 0.0f;

 private:
  void RegisterEventListeners();
  void DeregisterEventListeners();
  bool MusicPlaying() const;
  std::uint32_t Decide(const Framework::Base* speaker, std::uint32_t priority, float timeout, PermissionCallback callback,
                       void* userData);
  std::uint32_t Queue(std::uint32_t priority, float timeout, PermissionCallback callback, void* userData);
  void StopAll();
};

VoiceoverStreamManager* VoiceoverStreamManager_Open();
void VoiceoverStreamManager_Close();

// Places a point 6.25 to 12.5 units to a side of viewport 0's camera; 0
// without a camera.
std::uint32_t GenerateRandomOffScreenPosition(ZwV3d& out);

}  // namespace TULM::Modules
