/*
 * Carries a chatter line from a chosen category to the end of its sound. ChatterStart gets a
 * phrase from the category, resolves it to a stream through the asset's aliases, takes a voice and
 * fills the binder of the same index before it primes the stream. Status calls then reach that
 * binder: 1 starts the sound, 2 shows the subtitle, and 0, 3 or 4 restart the waits and release
 * the line. Stop, fade and priority calls find a line by searching the binders, so emptying a
 * binder hides its sound from them.
 */
#include "modules/dialog/chatter_playback_manager.h"

#include "audio/audio_system.h"
#include "framework/core/base.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/cooperative_chatter.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "system/ui/subtitle_manager.h"

namespace TULM::Modules {

namespace {

bool Ended(std::uint32_t status) { return status == 0 || status == 3 || status == 4; }

void StopSubtitleSession(std::uint32_t session) {
  if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(session);
}

}  // namespace

// The channel is built on the first call, so reporting works before a manager exists.
KZ::Core::Debug::Channel& ChatterPlaybackManager::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Chatter");
  return channel;
}

// ---- binders ----

void ChatterPlaybackManager::PlaybackInstanceBinder::StaticVoiceoverStatusCallback(std::uint32_t handle,
                                                                                   std::int32_t status, void* binder) {
  // The pointer is the binder that ChatterStart put into the functor. It is used without a null
  // test, which is why the manager's destructor must clear these callbacks while its binders still
  // exist.
  static_cast<PlaybackInstanceBinder*>(binder)->VoiceoverStatusCallback(handle, static_cast<std::uint32_t>(status));
}

void ChatterPlaybackManager::PlaybackInstanceBinder::VoiceoverStatusCallback(std::uint32_t handle,
                                                                             std::uint32_t status) {
  // The cooperative chatter hears of the status first. The pointers are tested again afterwards,
  // so if it empties this binder during the call, the remaining steps are skipped.
  if (m_pCooperativeChatter != nullptr) m_pCooperativeChatter->ChatterStatus(handle, status);
  if (m_pPlaybackInstance == nullptr) return;
  if (status == 1) {
    // Priming only prepares the stream; the sound starts here. A status for a stream other than
    // the voice's current one must not start it.
    if (handle == m_pPlaybackInstance->m_hAudioStream) m_pPlaybackInstance->Play();
  } else if (status == 2) {
    m_SubtitleSessionNumber = 0;
    if ((m_flags & kFlagSubtitle) != 0 && m_SubtitleStringID != 0) {
      // This value is passed on as the duration if the stream's length is not written.
      std::uint32_t duration = 0xFFFFFFFFu;
      Audio::StreamManager::GetStreamDuration(handle, duration);
      if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr())
        m_SubtitleSessionNumber = subtitles->SetSubtitle(m_SubtitleStringID, duration);
      ReportChannel().Print("Chatter: subtitle %08X for %u ms, session %u\n", m_SubtitleStringID, duration,
                            m_SubtitleSessionNumber);
    }
  } else if (Ended(status)) {
    if (m_pChatterInst != nullptr) {
      const float now = Time::g_elapsedTimeInSec;
      ChatterDef* asset = m_pChatterInst->m_pChatDef.Get();
      ChatterCatDef* category = m_pChatterInst->m_pChatCat.Get();
      // The wait restarts from the end of the line.
      if (asset != nullptr && category != nullptr) {
        // ChatterStart already set these waits from the start of the line. With a minimum wait of
        // 5 s, a line started at 10 s first holds its category until 15 s; if it ends at 13 s, the
        // category is held until 18 s instead. The phrase's own wait stays at 15 s.
        m_pChatterInst->m_fEarliestPBTime = asset->SetNextPlayTime(now);
        category->SetNextPlayable(now);
      }
      // This must precede the reset of m_pChatterInst, because StopSubtitle does nothing without
      // an instance.
      if (m_SubtitleSessionNumber != 0) {
        StopSubtitle();
        m_SubtitleSessionNumber = 0;
      }
      // ClearUse leaves the stream number and the place in a sequential category, so the next line
      // continues the sequence.
      m_pChatterInst->ClearUse();
      m_pChatterInst = nullptr;
    }
    m_pPlaybackInstance = nullptr;
    m_pCooperativeChatter = nullptr;
  }
}

// Reads the instance, flags and string, so callers run it before Empty. It leaves the session
// number for them to reset.
void ChatterPlaybackManager::PlaybackInstanceBinder::StopSubtitle() {
  if (m_pChatterInst != nullptr && (m_flags & kFlagSubtitle) != 0 && m_SubtitleStringID != 0)
    StopSubtitleSession(m_SubtitleSessionNumber);
}

// Only forgets the line: neither the sound nor the subtitle is stopped here.
void ChatterPlaybackManager::PlaybackInstanceBinder::Empty() {
  m_pChatterInst = nullptr;
  m_pCooperativeChatter = nullptr;
  m_pPlaybackInstance = nullptr;
  m_SubtitleStringID = 0;
  m_SubtitleSessionNumber = 0;
  m_flags = 0;
}

// ---- manager ----

ChatterPlaybackManager::ChatterPlaybackManager(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator),
      m_pChatterInstancePool(new ChatterInstance[kNumInstances]),
      m_pAllocPosition(m_pChatterInstancePool.get()),
      m_pPoolPendingParams(new PendingChatterParams[kNumPending]) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  InitInstPool();
  // Reserving the buffer now means that phrase selection allocates nothing for categories of fewer
  // than 64 phrases.
  GetChatScratchBuf(kChatScratchWords);
  RegisterMsg(m_iMsgAllChatterEnabled, "iMsgAllChatterEnabled");
  RegisterMsg(m_iMsgAllChatterDisabled, "iMsgAllChatterDisabled");
  LinkMsg(m_iMsgAllChatterEnabled);
  LinkMsg(m_iMsgAllChatterDisabled);
}

ChatterPlaybackManager::~ChatterPlaybackManager() {
  // The voice-over instances outlive the binders their lines report to.
  for (PlaybackInstanceBinder& binder : m_PlaybackInstanceBinder) VoiceoverStatusCallbackFunctor::ClearCallbacks(&binder);
  m_pChatterInstancePool.reset();
  m_pPoolPendingParams.reset();
  FreeChatScratchBuf();
  if (m_pAllocator != nullptr) m_pAllocator->Release();
  // Messages are unlinked before their ids are unregistered, the reverse of the constructor's
  // order.
  UnLinkMsg(m_iMsgAllChatterEnabled);
  UnLinkMsg(m_iMsgAllChatterDisabled);
  UnRegisterMsg(m_iMsgAllChatterEnabled);
  UnRegisterMsg(m_iMsgAllChatterDisabled);
}

// Both messages set the mode whatever it was before, so the enabling one also lifts
// CHATTERENABLE_NONE, which DisableAIChatter leaves alone.
void ChatterPlaybackManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_iMsgAllChatterEnabled))
    m_chatterenable = CHATTERENABLE_ALL;
  else if (msg.IsMsg(m_iMsgAllChatterDisabled))
    m_chatterenable = CHATTERENABLE_EXCLUSIVE_IGC;
}

// The earlier mode is not remembered: disabling and then enabling from
// CHATTERENABLE_EXCLUSIVE_COMBAT ends in CHATTERENABLE_ALL. CHATTERENABLE_NONE is unchanged by
// either call.
void ChatterPlaybackManager::DisableAIChatter(bool disable) {
  if (disable) {
    if (m_chatterenable == CHATTERENABLE_ALL || m_chatterenable == CHATTERENABLE_EXCLUSIVE_COMBAT)
      m_chatterenable = CHATTERENABLE_EXCLUSIVE_IGC;
  } else if (m_chatterenable == CHATTERENABLE_EXCLUSIVE_COMBAT || m_chatterenable == CHATTERENABLE_EXCLUSIVE_IGC) {
    m_chatterenable = CHATTERENABLE_ALL;
  }
}

// Searches the pool as a ring from the slot after the last one given out, so a freed slot is not
// reused at once while later ones are free. From index 99 the search goes on at 0. After one full
// round without a free slot it returns null and leaves the position as it was.
ChatterInstance* ChatterPlaybackManager::AllocInst() {
  ChatterInstance* const first = m_pChatterInstancePool.get();
  ChatterInstance* const start = m_pAllocPosition;
  ChatterInstance* at = start;
  do {
    ChatterInstance* next = at + 1 == first + kNumInstances ? first : at + 1;
    if (at->m_iAllocStatus == CHAT_INST_STATUS_FREE) {
      at->Init();
      // Init marks the slot free, so the status has to be set after it.
      at->m_iAllocStatus = CHAT_INST_STATUS_ALLOCATED;
      m_pAllocPosition = next;
      return at;
    }
    at = next;
  } while (at != start);
  return nullptr;
}

// The binders are not touched. A playing line must be stopped before this call, since Init zeroes
// the stream number without which FindBinder finds nothing.
void ChatterPlaybackManager::FreeInst(ChatterInstance* instance) {
  instance->Init();
  instance->m_iAllocStatus = CHAT_INST_STATUS_FREE;
}

// Frees every slot at once, so instance pointers handed out earlier must no longer be used.
void ChatterPlaybackManager::InitInstPool() {
  for (std::uint32_t i = 0; i < kNumInstances; ++i) m_pChatterInstancePool[i].Init();
  m_pAllocPosition = m_pChatterInstancePool.get();
}

// The index is the caller's handle for GetPendingParams and FreePendingParams. When all five slots
// are taken, the result is false and both outputs keep their old values.
bool ChatterPlaybackManager::AllocPendingParams(PendingChatterParams** out, std::uint32_t& index) {
  for (std::uint32_t i = 0; i < kNumPending; ++i) {
    if (m_pPoolPendingParams[i].bAllocated != 0) continue;
    m_pPoolPendingParams[i].bAllocated = 1;
    *out = &m_pPoolPendingParams[i];
    index = i;
    return true;
  }
  return false;
}

// Checks the range only; a slot that is not allocated is returned as well.
bool ChatterPlaybackManager::GetPendingParams(PendingChatterParams** out, std::uint32_t index) {
  if (index >= kNumPending) return false;
  *out = &m_pPoolPendingParams[index];
  return true;
}

void ChatterPlaybackManager::FreePendingParams(std::uint32_t index) {
  if (index >= kNumPending) return;
  // Assigning a default value drops the owner, speaker and callback and also clears bAllocated,
  // which makes the slot available again.
  m_pPoolPendingParams[index] = PendingChatterParams{};
}

// Returns true only once the stream is primed. The use of the phrase is recorded after that point,
// so a refused line costs it no weight and starts no wait.
bool ChatterPlaybackManager::ChatterStart(ChatterCatDef& category, ChatterDef& asset, CooperativeChatter* coop,
                                          const SafePtr<Framework::Base>& speaker, std::uint32_t priority,
                                          std::uint32_t flags, float pitch) {
  if (coop == nullptr || coop->m_pChatterInst == nullptr) return false;
  ChatterInstance& instance = *coop->m_pChatterInst;
  const float now = Time::g_elapsedTimeInSec;
  // The caller's priority and the category's are added: 10 and 5 give the voice 15.
  const std::uint32_t linePriority = priority + category.m_pAssetCat->m_priority.get();

  ChatterStreamDef* phrase = category.SelectPhrase(instance, now);
  if (phrase == nullptr) return false;
  const std::uint16_t aliasIndex = phrase->m_pAssetPhrase->m_aliasindex.get();
  if (aliasIndex == 0xFFFF) return false;
  const Framework::ChatterAssetAlias* alias = asset.GetAssetAlias(aliasIndex);
  if (alias == nullptr) return false;
  const Common::guid128_t guid = alias->StreamGuid();
  if (!guid.IsValid() || guid.IsClear()) return false;

  // Lines start only after permission to speak, but a free instance is
  // not promised: without one the line is refused.
  VoiceoverStreamManager* streams = VoiceoverStreamManager::GetSingletonPtr();
  VoiceoverPlaybackInstance* playback = streams != nullptr ? streams->GetPlaybackInstance() : nullptr;
  if (playback == nullptr) {
    ReportChannel().Print("Chatter: category %08X refused: no voice-over instance is free\n",
                          category.m_pAssetCat->m_nameHash.get());
    return false;
  }
  // Binders and voices are paired by index, so the voice must be an element of m_PlaybackInstance
  // with an index below kNumBinders.
  PlaybackInstanceBinder& binder = m_PlaybackInstanceBinder[playback - streams->m_PlaybackInstance];
  binder.m_pCooperativeChatter = coop;
  binder.m_pPlaybackInstance = playback;
  binder.m_pChatterInst = &instance;
  binder.m_SubtitleStringID = alias->m_stringID.get();
  binder.m_SubtitleSessionNumber = 0;

  Framework::Base* speakerObject = speaker.Get();
  // A sentient speaker's own pitch replaces the one passed in.
  if (const Sentient* sentient = Framework::_QueryInterface<Sentient>(speakerObject, Sentient::kInterfaceId))
    pitch = sentient->m_chatterPitch;
  if (Framework::_QueryInterface<Player>(speakerObject, Player::kInterfaceId) != nullptr) flags |= kFlagPlayer;
  flags |= kFlagLipSync;
  binder.m_flags = flags;

  // The binder is complete before this call because its address goes along as callback data and a
  // status may use it from here on.
  if (playback->Prime(&guid, VoiceoverStatusCallbackFunctor(&PlaybackInstanceBinder::StaticVoiceoverStatusCallback,
                                                            &binder),
                      speakerObject, flags, pitch) == 0) {
    binder.Empty();
    return false;
  }
  playback->SetPriority(linePriority);
  ReportChannel().Print("Chatter: category %08X phrase %u on voice %d at priority %u, flags 0x%X\n",
                        category.m_pAssetCat->m_nameHash.get(), static_cast<unsigned>(phrase - &category.m_phraseArr[0]),
                        static_cast<int>(playback - streams->m_PlaybackInstance), linePriority, flags);
  // This number ties the instance to the sound; ChatterStop and ChatterFadeout compare it with the
  // voice's current stream.
  instance.m_nStreamID = playback->m_hAudioStream;
  instance.m_fEarliestPBTime = asset.SetNextPlayTime(now);
  instance.m_pChatCat = &category;
  instance.m_pChatDef = &asset;

  phrase->m_nextPlayable = now + category.m_pAssetCat->m_minimumWait.get();
  ++phrase->m_uPlayCount;
  phrase->m_fWeight *= category.m_pAssetCat->m_weightScale.get();
  // Bars a say-once category from further play; in other categories IsPlayable ignores it.
  category.m_bAlreadyPlayed = 1;
  category.m_nextPlayable = now + category.m_pAssetCat->m_minimumWait.get();
  return true;
}

// Accepts null, and so do the three methods that call it. A finished line is not found even though
// its stream number remains, because the end status cleared the binder's pointers.
ChatterPlaybackManager::PlaybackInstanceBinder* ChatterPlaybackManager::FindBinder(const ChatterInstance* instance) {
  if (instance == nullptr || instance->m_nStreamID == 0) return nullptr;
  for (PlaybackInstanceBinder& binder : m_PlaybackInstanceBinder)
    if (binder.m_pChatterInst == instance && binder.m_pPlaybackInstance != nullptr) return &binder;
  return nullptr;
}

void ChatterPlaybackManager::ChatterStop(ChatterInstance* instance) {
  PlaybackInstanceBinder* binder = FindBinder(instance);
  if (binder == nullptr) return;
  VoiceoverPlaybackInstance* playback = binder->m_pPlaybackInstance;
  // If the voice has moved on to another stream, that sound is left alone and only the binder is
  // emptied. Stopping comes first, so a status raised inside Stop still finds its line.
  if (instance->m_nStreamID == playback->m_hAudioStream) playback->Stop(false);
  binder->Empty();
}

void ChatterPlaybackManager::ChatterFadeout(ChatterInstance* instance, float seconds) {
  PlaybackInstanceBinder* binder = FindBinder(instance);
  if (binder == nullptr) return;
  VoiceoverPlaybackInstance* playback = binder->m_pPlaybackInstance;
  if (instance->m_nStreamID == playback->m_hAudioStream) {
    Audio::FadeOpts fade;
    fade.seconds = seconds;
    playback->Fadeout(fade);
  }
  // The binder is emptied while the sound may still be fading, so from now on GetChatterPriority
  // gives 0 for this instance.
  binder->Empty();
}

std::uint32_t ChatterPlaybackManager::GetChatterPriority(ChatterInstance* instance) {
  const PlaybackInstanceBinder* binder = FindBinder(instance);
  return binder != nullptr ? binder->m_pPlaybackInstance->m_priority : 0;
}

// Detaches the cooperative chatter without stopping its sound; only the subtitle is taken down.
void ChatterPlaybackManager::RemoveAnyChatterStatusCallbacks(CooperativeChatter* coop) {
  for (PlaybackInstanceBinder& binder : m_PlaybackInstanceBinder) {
    if (binder.m_pCooperativeChatter != coop) continue;
    binder.StopSubtitle();
    binder.Empty();
  }
}

// Works in two passes, first over lines waiting for permission and then over lines bound to a
// voice, since the callback is kept in a different place for each.
void ChatterPlaybackManager::RemoveAnyStatusCallbacks(void* userData) {
  VoiceoverStreamManager* streams = VoiceoverStreamManager::GetSingletonPtr();
  for (std::uint32_t i = 0; i < kNumPending; ++i) {
    PendingChatterParams& pending = m_pPoolPendingParams[i];
    CooperativeChatter* owner = pending.pOwner;
    if (owner == nullptr || pending.callback.pUserData != userData) continue;
    if (streams != nullptr) streams->RemoveAnyPendingRequests(nullptr, owner);
    owner->ClearPendingChatter();
    // Withdrawn: the owner no longer waits.
    owner->m_chatterProgress = CHATTER_NOT_PLAYING;
  }
  for (PlaybackInstanceBinder& binder : m_PlaybackInstanceBinder) {
    CooperativeChatter* owner = binder.m_pCooperativeChatter;
    if (owner == nullptr || owner->m_StatusCallback.pUserData != userData) continue;
    if (streams != nullptr) streams->RemoveAnyPendingRequests(nullptr, owner);
    owner->ClearPendingChatter();
    binder.StopSubtitle();
    // Emptied before LineOver runs, so that nothing done there can reach userData through this
    // callback.
    owner->m_StatusCallback.Empty();
    binder.Empty();
    // Its line will end unheard: the owner forgets it now, so that it is
    // not left saying a line that holds off its other lines for ever.
    owner->LineOver();
  }
}

}  // namespace TULM::Modules
