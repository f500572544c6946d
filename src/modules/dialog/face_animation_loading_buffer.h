#pragma once
// A lip-sync loading buffer of the voice-over stream manager. A priming
// voice-over stream carries a small face-animation motion bank; the sound
// library hands it over on its own thread, where the buffer only copies it
// under its lock. The main thread then checks and prepares the copy (fix-up,
// registration, hook-up to the characters), plays its first animation on the
// speaker as a secondary animation and unloads it again when the line is
// over. Timers bring every state back to empty when data or speaker are
// missing.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "platform/thread/mutex.h"

struct ChrCntl_MotionBankHeader_s;

namespace TULM::Framework {
class Base;
}

namespace TULM::Modules {

enum FaceAnimationBufferState : std::int32_t {
  FABS_EMPTY_BUFFER = 0,
  FABS_PRIMING_AUDIOSTREAM = 1,
  FABS_ANIM_DATA_LOADED = 2,
  FABS_ANIM_DATA_PLAYING = 3,
  FABS_ANIM_DATA_BLENDING = 4,
  FABS_ANIM_DATA_FORCERESET = 5,
  FABS_ANIM_DATA_NEEDS_UNLOADING = 6,
};

class FaceAnimationLoadingBuffer {
 public:
  static constexpr std::int32_t kStorageSize = 131072;
  // How long data may be awaited, and a loaded bank may wait to be started.
  static constexpr float kPrimeSeconds = 1.5f;
  static constexpr float kLoadedSeconds = 1.5f;
  static constexpr float kPlayingSeconds = 300.0f;
  static constexpr float kBlendingSeconds = 0.5f;
  // The user-data type of face-animation blocks.
  static constexpr std::int32_t kUserDataType = 3;

  FaceAnimationLoadingBuffer();
  ~FaceAnimationLoadingBuffer();
  FaceAnimationLoadingBuffer(const FaceAnimationLoadingBuffer&) = delete;
  FaceAnimationLoadingBuffer& operator=(const FaceAnimationLoadingBuffer&) = delete;

  bool IsReadyToPrime();
  FaceAnimationBufferState GetState();
  bool IsAnimating();
  void AllocateBuffer(std::int32_t size);
  void FreeBuffer();

  // The sound library's side: copies a bank into the storage of a priming
  // buffer; 1 when the bytes were taken. Data for a buffer in any other
  // state, or larger than the storage, are ignored (0). A buffer waiting to
  // be unloaded still holds its registered bank, which only the main thread
  // may let go, so it takes nothing.
  std::int32_t LoadFaceAnimation(const void* data, std::int32_t size);
  // The main thread's side of loading: checks and prepares a copied bank.
  // The buffer becomes loaded with the id of the bank's first animation (1),
  // or, for a bank refused or without an animation, waits to be unloaded
  // (0). Nothing copied: 0, state unchanged.
  std::int32_t PrepareCopiedBank();
  // The reserving playback instance starts priming: a buffer waiting to be
  // unloaded is unloaded first, so that the sound thread may copy into it;
  // an empty one becomes priming.
  void BeginPriming();
  std::int32_t StartFaceAnimation(Framework::Base* speaker, std::uint32_t slot);
  // The line ended: a playing animation blends out, a loaded bank that never
  // played waits to be unloaded.
  void EndFaceAnimation();
  std::int32_t ResetFaceAnimation();
  void ForceResetFaceAnimation();
  void UnloadFaceAnimation();
  void ResetAfterFailedPrime();
  void Update(float dt);
  // Gives up the bank because another buffer prepared one with the same
  // first animation: a loaded bank waits to be unloaded, a playing or
  // blending one is force-reset; then it is unloaded (main thread).
  void Retire();

  FaceAnimationBufferState m_state = FABS_EMPTY_BUFFER;
  float m_fStateTimer = 0.0f;
  std::uint8_t* m_pBuffer = nullptr;
  std::int32_t m_nSizeBuffer = 0;
  std::int32_t m_nWQTAnimationID = 0;
  std::uint32_t m_nAnimSlot = 0;
  SafePtr<Framework::Base> m_pFaceAnimatedEntity;
  std::uint32_t m_alloccount = 0;
  KZ::Thread::Mutex m_stateMutex;
  // Bytes the sound thread copied that the main thread has not prepared yet
  // (0: none), and whether the storage holds a registered bank.
  std::int32_t m_nCopiedSize = 0;
  bool m_bBankRegistered = false;

 private:
  class Lock;
  void SetState(FaceAnimationBufferState state);
  void ForceResetSpeaker();
};

// Registered with the sound manager while a buffer waits for data; runs on
// the sound library's thread with the library's user-data record.
void FaceAnimation_UserDataCallback(void* record);
std::int32_t LoadFaceAnimationBankFromAudioStreamHelper(const void* data, std::int32_t size);
// Checks a copied bank of `size` bytes against its bytes, fixes it up,
// registers it, retires a buffer holding a bank of the same first animation
// and hooks it up to every character; the hook-up's result, or 0.
// registered, when given, tells whether the bank was registered.
std::int32_t LoadFaceAnimationBankFromAudioStream(ChrCntl_MotionBankHeader_s* bankHeader, std::int32_t size,
                                                  bool* registered = nullptr);

}  // namespace TULM::Modules
