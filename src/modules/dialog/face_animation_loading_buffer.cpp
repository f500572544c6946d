/*
 * Carries a lip-sync animation bank from a voice stream to a speaking character's face. The sound
 * callback only copies the bytes into the buffer being primed; StartFaceAnimation later checks,
 * registers and plays them, and Update moves the buffer on by time limits until it is unloaded and
 * empty again. The bank is used in place, so it must be unregistered before its storage is
 * cleared, reused or freed. m_state decides what each step may do and is guarded by the state
 * mutex, which methods take again while already holding it, so that mutex must be recursive.
 */
#include "modules/dialog/face_animation_loading_buffer.h"

#include <cstring>

#include "animation/chr_cntl_character.h"
#include "animation/chr_cntl_data.h"
#include "framework/core/animated_entity.h"
#include "framework/toolkits/face_animation_bank.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/sentient/sentient.h"
#include "sound/snd.h"

namespace TULM::Modules {

namespace {

Framework::Animated* AsAnimated(Framework::Base* object) {
  return Framework::_QueryInterface<Framework::Animated>(object, Framework::Animated::kClassId);
}

// Keeps the low 30 bits of the neck bone word and drops the top two: 0xC0000005 becomes bone 5.
constexpr std::uint32_t kBoneIndexMask = 0x3FFFFFFFu;

}  // namespace

class FaceAnimationLoadingBuffer::Lock {
 public:
  explicit Lock(FaceAnimationLoadingBuffer& buffer) : m_mutex(buffer.m_stateMutex) { m_mutex.Lock(); }
  ~Lock() { m_mutex.Unlock(); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

 private:
  KZ::Thread::Mutex& m_mutex;
};

FaceAnimationLoadingBuffer::FaceAnimationLoadingBuffer() { AllocateBuffer(kStorageSize); }

FaceAnimationLoadingBuffer::~FaceAnimationLoadingBuffer() {
  Lock lock(*this);
  switch (m_state) {
    case FABS_PRIMING_AUDIOSTREAM:
      ResetAfterFailedPrime();
      break;
    case FABS_ANIM_DATA_LOADED:
      SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
      break;
    case FABS_ANIM_DATA_PLAYING:
    case FABS_ANIM_DATA_BLENDING:
      ForceResetFaceAnimation();
      break;
    default:
      break;
  }
  // Each state that may hold a registered bank has been brought to one of these two by now.
  // Unloading has to come before FreeBuffer, which neither unregisters the bank nor looks at the
  // state.
  if (m_state == FABS_ANIM_DATA_FORCERESET || m_state == FABS_ANIM_DATA_NEEDS_UNLOADING) UnloadFaceAnimation();
  FreeBuffer();
}

// Restarting the timer here makes it the time spent in the current state, which Update measures
// its limits against. The caller holds the lock.
void FaceAnimationLoadingBuffer::SetState(FaceAnimationBufferState state) {
  m_state = state;
  m_fStateTimer = 0.0f;
}

bool FaceAnimationLoadingBuffer::IsReadyToPrime() {
  Lock lock(*this);
  // A buffer waiting to be unloaded counts as ready because BeginPriming unloads it first.
  return m_state == FABS_EMPTY_BUFFER || m_state == FABS_ANIM_DATA_NEEDS_UNLOADING;
}

FaceAnimationBufferState FaceAnimationLoadingBuffer::GetState() {
  Lock lock(*this);
  return m_state;
}

bool FaceAnimationLoadingBuffer::IsAnimating() {
  Lock lock(*this);
  return m_state == FABS_ANIM_DATA_PLAYING || m_state == FABS_ANIM_DATA_BLENDING;
}

// Only grows: a request no larger than the present storage keeps it and its contents, while a
// larger one replaces it with zeroed bytes.
void FaceAnimationLoadingBuffer::AllocateBuffer(std::int32_t size) {
  if (size <= m_nSizeBuffer) return;
  FreeBuffer();
  m_pBuffer = new std::uint8_t[static_cast<std::size_t>(size)]();
  m_nSizeBuffer = size;
}

void FaceAnimationLoadingBuffer::FreeBuffer() {
  delete[] m_pBuffer;
  m_pBuffer = nullptr;
  m_nSizeBuffer = 0;
  m_nCopiedSize = 0;
}

// Leaves the size in m_nCopiedSize as the sign to PrepareCopiedBank that a bank is waiting. Data
// too large for the storage is refused whole, not cut short, and a second copy during the same
// priming replaces the first.
std::int32_t FaceAnimationLoadingBuffer::LoadFaceAnimation(const void* data, std::int32_t size) {
  if (data == nullptr) return 0;
  Lock lock(*this);
  if (m_state != FABS_PRIMING_AUDIOSTREAM || m_pBuffer == nullptr) return 0;
  if (size <= 0 || size > m_nSizeBuffer) return 0;
  std::memcpy(m_pBuffer, data, static_cast<std::size_t>(size));
  m_nCopiedSize = size;
  return 1;
}

std::int32_t FaceAnimationLoadingBuffer::PrepareCopiedBank() {
  Lock lock(*this);
  if (m_nCopiedSize == 0 || m_state != FABS_PRIMING_AUDIOSTREAM) return 0;
  const std::int32_t size = m_nCopiedSize;
  // Cleared before the hook-up so that one copy is tried only once, whatever the result.
  m_nCopiedSize = 0;
  auto* bank = reinterpret_cast<ChrCntl_MotionBankHeader_s*>(m_pBuffer);
  // A bank registered before its hook-up failed is unloaded with the
  // buffer; a refused one was never registered.
  const std::int32_t hooked = LoadFaceAnimationBankFromAudioStream(bank, size, &m_bBankRegistered);
  if (hooked == 0) {
    VoiceoverStreamManager::ReportChannel().Print("Voiceover: a lip-sync bank of %d bytes refused\n", size);
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
    return 0;
  }
  SetState(FABS_ANIM_DATA_LOADED);
  // A bank without motions is already registered at this point, so it leaves through the unloading
  // state and not straight to empty.
  if (bank->numMotions <= 0 || bank->Motion(0) == nullptr) {
    VoiceoverStreamManager::ReportChannel().Print("Voiceover: a lip-sync bank of %d bytes holds no animation\n", size);
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
    return 0;
  }
  m_nWQTAnimationID = static_cast<std::int32_t>(bank->Motion(0)->id.get());
  VoiceoverStreamManager::ReportChannel().Print("Voiceover: lip-sync bank of %d bytes loaded, first animation %08X\n",
                                                size, static_cast<std::uint32_t>(m_nWQTAnimationID));
  return 1;
}

// The order of the two tests matters: unloading leaves the buffer empty, which the second test
// then turns to priming in the same call. A loaded, playing or blending buffer is not disturbed.
void FaceAnimationLoadingBuffer::BeginPriming() {
  Lock lock(*this);
  if (m_state == FABS_ANIM_DATA_NEEDS_UNLOADING) UnloadFaceAnimation();
  if (m_state == FABS_EMPTY_BUFFER) SetState(FABS_PRIMING_AUDIOSTREAM);
}

std::int32_t FaceAnimationLoadingBuffer::StartFaceAnimation(Framework::Base* speaker, std::uint32_t slot) {
  // Takes and releases its own lock, so the state is tested afresh below. That test also turns
  // away a bank that was refused or never copied.
  PrepareCopiedBank();
  Lock lock(*this);
  if (m_state != FABS_ANIM_DATA_LOADED) return 0;
  Framework::Animated* animated = speaker != nullptr ? AsAnimated(speaker) : nullptr;
  if (animated == nullptr || animated->GetDisableCount() != 0) {
    VoiceoverStreamManager::ReportChannel().Print("Voiceover: lip-sync animation %08X finds no speaker to play on\n",
                                                  static_cast<std::uint32_t>(m_nWQTAnimationID));
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
    return 0;
  }
  // A Sentient is masked at its neck bone; any other animated object passes -1 and keeps last
  // true.
  int maskBone = -1;
  bool last = true;
  if (const Sentient* sentient = Framework::_QueryInterface<Sentient>(speaker, Sentient::kInterfaceId)) {
    maskBone = static_cast<int>(sentient->m_neckBoneInfo.m_word & kBoneIndexMask);
    last = false;
  }
  // A refusal leaves the bank loaded, so the start can be tried again until Update drops the bank
  // after kLoadedSeconds.
  if (!animated->SetSecondaryAnimation(m_nWQTAnimationID, static_cast<int>(slot), maskBone, true, true, false, last))
    return 0;
  m_pFaceAnimatedEntity = speaker;
  m_nAnimSlot = slot;
  SetState(FABS_ANIM_DATA_PLAYING);
  VoiceoverStreamManager::ReportChannel().Print("Voiceover: lip-sync animation %08X plays in slot %u\n",
                                                static_cast<std::uint32_t>(m_nWQTAnimationID), slot);
  return 1;
}

// A playing animation blends out, and a loaded one that never started is given up. A buffer still
// priming is left to its time limit in Update.
void FaceAnimationLoadingBuffer::EndFaceAnimation() {
  Lock lock(*this);
  if (m_state == FABS_ANIM_DATA_PLAYING) {
    ResetFaceAnimation();
  } else if (m_state == FABS_ANIM_DATA_LOADED) {
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
  }
}

std::int32_t FaceAnimationLoadingBuffer::ResetFaceAnimation() {
  Lock lock(*this);
  if (m_state != FABS_ANIM_DATA_PLAYING) return 0;
  if (Framework::Animated* animated = AsAnimated(m_pFaceAnimatedEntity.Get())) {
    animated->ResetSecondaryAnimation(static_cast<int>(m_nAnimSlot));
    SetState(FABS_ANIM_DATA_BLENDING);
    VoiceoverStreamManager::ReportChannel().Print("Voiceover: lip-sync animation %08X blends out\n",
                                                  static_cast<std::uint32_t>(m_nWQTAnimationID));
  } else {
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
  }
  return 1;
}

void FaceAnimationLoadingBuffer::ForceResetFaceAnimation() {
  Lock lock(*this);
  if (m_state != FABS_ANIM_DATA_PLAYING && m_state != FABS_ANIM_DATA_BLENDING) return;
  if (Framework::Animated* animated = AsAnimated(m_pFaceAnimatedEntity.Get())) {
    animated->ForceResetSecondaryAnimation(static_cast<int>(m_nAnimSlot));
    SetState(FABS_ANIM_DATA_FORCERESET);
  } else {
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
  }
}

// Update calls this with the lock held. The slot is reset only if it still plays this buffer's
// animation, so that another animation started there since is not cut off.
void FaceAnimationLoadingBuffer::ForceResetSpeaker() {
  Framework::Animated* animated = AsAnimated(m_pFaceAnimatedEntity.Get());
  const int slot = static_cast<int>(m_nAnimSlot);
  if (animated != nullptr && animated->IsPlayingSecondaryAnim(m_nWQTAnimationID, slot))
    animated->ForceResetSecondaryAnimation(slot);
  SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
}

void FaceAnimationLoadingBuffer::UnloadFaceAnimation() {
  Lock lock(*this);
  if (m_state != FABS_ANIM_DATA_FORCERESET && m_state != FABS_ANIM_DATA_NEEDS_UNLOADING) return;
  if (m_pBuffer == nullptr) return;
  if (m_bBankRegistered)
    Framework::Animation::UnloadFaceAnimationBank(reinterpret_cast<ChrCntl_MotionBankHeader_s*>(m_pBuffer));
  m_bBankRegistered = false;
  std::memset(m_pBuffer, 0, static_cast<std::size_t>(m_nSizeBuffer));
  m_nCopiedSize = 0;
  m_pFaceAnimatedEntity = nullptr;
  SetState(FABS_EMPTY_BUFFER);
  m_nWQTAnimationID = 0;
}

void FaceAnimationLoadingBuffer::ResetAfterFailedPrime() {
  Lock lock(*this);
  if (m_pBuffer == nullptr) return;
  if (m_state == FABS_ANIM_DATA_NEEDS_UNLOADING) {
    UnloadFaceAnimation();
  } else {
    // Empties the buffer without unregistering, which is right only while priming, when no bank is
    // registered yet; the destructor and Update both call from that state.
    m_nCopiedSize = 0;
    SetState(FABS_EMPTY_BUFFER);
  }
}

// Makes way for another buffer whose bank starts with the same animation id, so a playing
// animation is cut at once, not blended out. Priming and empty buffers are left alone.
void FaceAnimationLoadingBuffer::Retire() {
  Lock lock(*this);
  if (m_state == FABS_ANIM_DATA_LOADED) {
    SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
  } else if (m_state == FABS_ANIM_DATA_PLAYING || m_state == FABS_ANIM_DATA_BLENDING) {
    ForceResetFaceAnimation();
  }
  if (m_state == FABS_ANIM_DATA_FORCERESET || m_state == FABS_ANIM_DATA_NEEDS_UNLOADING) UnloadFaceAnimation();
}

void FaceAnimationLoadingBuffer::Update(float dt) {
  Lock lock(*this);
  switch (m_state) {
    case FABS_EMPTY_BUFFER:
      break;
    case FABS_PRIMING_AUDIOSTREAM:
      if (m_fStateTimer > kPrimeSeconds) ResetAfterFailedPrime();
      break;
    case FABS_ANIM_DATA_LOADED:
      if (m_fStateTimer > kLoadedSeconds) {
        SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
        UnloadFaceAnimation();
      }
      break;
    case FABS_ANIM_DATA_PLAYING:
      if (m_fStateTimer > kPlayingSeconds) ForceResetSpeaker();
      break;
    case FABS_ANIM_DATA_BLENDING:
      if (m_fStateTimer > kBlendingSeconds) ForceResetSpeaker();
      break;
    case FABS_ANIM_DATA_FORCERESET:
      // The state is entered with the timer at 0, so with a positive dt the first Update only adds
      // time, the second marks the bank for unloading and the third unloads it. The bank thus
      // outlives the forced reset by a few updates.
      if (m_fStateTimer > 0.0f) SetState(FABS_ANIM_DATA_NEEDS_UNLOADING);
      break;
    case FABS_ANIM_DATA_NEEDS_UNLOADING:
      UnloadFaceAnimation();
      break;
  }
  m_fStateTimer += dt;
}

// ---- the route of the data ----

void FaceAnimation_UserDataCallback(void* record) {
  const auto* info = static_cast<const SNDUSERDATACBINFO*>(record);
  if (info == nullptr || info->type != FaceAnimationLoadingBuffer::kUserDataType) return;
  LoadFaceAnimationBankFromAudioStreamHelper(info->pdata, info->size);
}

std::int32_t LoadFaceAnimationBankFromAudioStreamHelper(const void* data, std::int32_t size) {
  if (data == nullptr) return 0;
  VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr();
  if (manager == nullptr) return 0;
  const std::int32_t index = manager->m_nIndexPrimingFaceAnimation.load(std::memory_order_acquire);
  if (index < 0 || index >= static_cast<std::int32_t>(VoiceoverStreamManager::kNumFaceBuffers)) return 0;
  FaceAnimationLoadingBuffer& buffer = manager->m_FaceLoadingBuffer[index];
  // This look at the state is only a first filter: LoadFaceAnimation takes the lock again and
  // copies only while priming, so its own test decides.
  const FaceAnimationBufferState state = buffer.GetState();
  if (state != FABS_PRIMING_AUDIOSTREAM && state != FABS_EMPTY_BUFFER && state != FABS_ANIM_DATA_NEEDS_UNLOADING)
    return 0;
  return buffer.LoadFaceAnimation(data, size);
}

std::int32_t LoadFaceAnimationBankFromAudioStream(ChrCntl_MotionBankHeader_s* bankHeader, std::int32_t size,
                                                  bool* registered) {
  if (registered != nullptr) *registered = false;
  // The size must cover the header before the version may be read; the signed comparison also
  // refuses a negative size.
  if (bankHeader == nullptr || size < static_cast<std::int32_t>(sizeof(ChrCntl_MotionBankHeader_s))) return 0;
  if (bankHeader->version.get() != ChrCntl_MotionBankHeader_s::kVersion) return 0;
  // The bank came out of a stream: its counts and offsets are checked
  // against the bytes copied before anything follows them.
  if (!ChrCntl_Motion_CheckBank(bankHeader, static_cast<std::size_t>(size))) return 0;
  ChrCntl_Motion_HookUpBankPointers(bankHeader);
  Character_RegisterMotionBank(bankHeader, static_cast<std::size_t>(size));
  if (registered != nullptr) *registered = true;
  if (bankHeader->numMotions > 0 && bankHeader->Motion(0) != nullptr) {
    const auto first = static_cast<std::int32_t>(bankHeader->Motion(0)->id.get());
    if (VoiceoverStreamManager* manager = VoiceoverStreamManager::GetSingletonPtr()) {
      // Another buffer whose bank begins with the same animation id is retired before this bank is
      // hooked up to the characters. The buffer that holds this bank is recognised by its address
      // and passed over.
      for (FaceAnimationLoadingBuffer& other : manager->m_FaceLoadingBuffer) {
        if (other.m_pBuffer == reinterpret_cast<std::uint8_t*>(bankHeader)) continue;
        if (other.m_nWQTAnimationID == first) other.Retire();
      }
    }
  }
  return Framework::Animation::HookupFaceAnimationBankToAllCharacters(bankHeader) ? 1 : 0;
}

}  // namespace TULM::Modules
