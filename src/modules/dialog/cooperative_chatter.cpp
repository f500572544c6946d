/*
 * Carries one speaker's line from request to end through the states of m_chatterProgress.
 * SayChatter filters the request and asks the stream manager for permission; a grant leads
 * straight to SayChat, while a queued answer parks the parameters in the playback manager until
 * VoPermissionCallback picks them up. SayChat primes the line, and ChatterStatus then moves the
 * state as the stream reports. Permission requests carry a plain pointer to this object, so they
 * have to be withdrawn before it goes.
 */
#include "modules/dialog/cooperative_chatter.h"

#include "engine/core/random.h"
#include "framework/core/base.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/chatter_resource_handler.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

// Statuses after which the line is over. ChatterStatus takes 2 as playing and leaves the state
// alone for other values.
bool Ended(std::uint32_t status) { return status == 0 || status == 3 || status == 4; }

// Cries that the speaker's quiet time never holds back.
bool IgnoresQuietTime(std::uint32_t hash) {
  // Callers pass a category hash, so the events are turned into hashes before comparing.
  for (std::uint32_t ce : {eCHATTER_MESSAGE_THROWN_OFF_LEDGE, eCHATTER_MESSAGE_IM_ON_FIRE, eCHATTER_MESSAGE_DEATH,
                           eCHATTER_MESSAGE_IVE_BEEN_HIT_BY_DESTRUCTIBLE})
    if (ChatterEvent_GetChatterHash(ce) == hash) return true;
  return false;
}

// An unset guid, a missing handler and an asset that isn't found all give null, which callers
// treat like an asset without the wanted category.
ChatterDef* LoadedAsset(const Common::guid128_t& guid) {
  if (!guid.IsValid() || guid.IsClear()) return nullptr;
  const ChatterResourceHandler* handler = ChatterResourceHandler::GetSingletonPtr();
  return handler != nullptr ? handler->FindChatByGUID(guid) : nullptr;
}

}  // namespace

CooperativeChatter::~CooperativeChatter() {
  // Callbacks go first, so that no permission answer can reach the object once its record and
  // instance are released.
  RemoveCallbacks();
  ClearPendingChatter();
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  if (m_pChatterInst != nullptr && playback != nullptr) playback->FreeInst(m_pChatterInst);
  m_pChatterInst = nullptr;
}

bool CooperativeChatter::SayChatter(Framework::Base* speaker, std::uint32_t hash, std::uint32_t priority,
                                    const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags,
                                    bool nonInterrupt, bool force) {
  // While the first player is in a face-to-face talk, an unforced line loses its subtitle flag but
  // may still be spoken.
  if (!force && (flags & ChatterPlaybackManager::kFlagSubtitle) != 0) {
    const Player* player = GetFirstPlayer();
    if (player != nullptr && player->GetBehaviorFlag(Sentient::kBehaviorInF2F))
      flags &= ~ChatterPlaybackManager::kFlagSubtitle;
  }
  // Two priorities run through this method. linePriority adds the category's own, say 100 + 50 =
  // 150, and serves for the permission request and for the comparison with a line under way. The
  // caller's plain priority is what gets parked and passed to SayChat.
  std::uint32_t linePriority = priority;
  ChatterDef* asset = LoadedAsset(m_chatGUID);
  const ChatterCatDef* category = asset != nullptr ? asset->FindCategory(hash) : nullptr;
  if (category != nullptr) linePriority += category->m_pAssetCat->m_priority.get();

  const float now = Time::g_elapsedTimeInSec;
  // The quiet time lives in the instance, so a speaker that has none yet is not held back.
  if (m_pChatterInst != nullptr && m_pChatterInst->m_fEarliestPBTime > now && !force && !IgnoresQuietTime(hash))
    return false;
  if (category == nullptr) return false;
  const float silence = category->m_pAssetCat->m_percentSilence.get();
  // With 25 percent silence a draw of 10 refuses the line and a draw of 60 lets it through. If
  // there is an instance, a refusal also starts a quiet time, so asking again at once doesn't
  // simply roll again. Forced lines take this roll too.
  if (silence > 0.0f && 100.0f * (static_cast<float>(ZpRandom()) / 2147483648.0f) <= silence) {
    if (m_pChatterInst != nullptr) m_pChatterInst->m_fEarliestPBTime = now + category->m_pAssetCat->m_timeSilent.get();
    return false;
  }

  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  VoiceoverStreamManager* streams = VoiceoverStreamManager::GetSingletonPtr();
  if (playback == nullptr || streams == nullptr) return false;
  switch (m_chatterProgress) {
    case CHATTER_NOT_PLAYING:
      break;
    case CHATTER_PENDING_PERMISSION: {
      PendingChatterParams* pending = nullptr;
      // The state says waiting but the record can't be had, so there is nothing to resume:
      // everything is reset and the next call starts afresh.
      if (m_nPendingParamIndex == kNoPendingParams || !playback->GetPendingParams(&pending, m_nPendingParamIndex)) {
        RemoveCallbacks();
        ClearPendingChatter();
        m_chatterProgress = CHATTER_NOT_PLAYING;
        return false;
      }
      if (pending->hash == hash && pending->uPriority == priority) return false;  // already asked
      // Another category or priority replaces the parked request. The old one is withdrawn before
      // the new one is made, so that its answer can't be taken for the new line's.
      DropPendingRequest();
      break;
    }
    case CHATTER_PRIMING:
    case CHATTER_PLAYING:
      // An equal priority doesn't interrupt: against a line at 150 the new one needs at least 151.
      if (linePriority <= playback->GetChatterPriority(m_pChatterInst)) return false;
      StopChatter();
      break;
    default:
      return false;
  }

  const std::uint32_t answer = streams->RequestPermissionToSpeak(speaker, linePriority, kPermissionTimeoutSeconds,
                                                                 &CooperativeChatter::StaticVoPermissionCallback, this);
  if (answer == VoiceoverStreamManager::kGranted) {
    // Set before SayChat, because a status may be reported while the line is still being primed.
    // It is emptied again on failure, which the caller learns from the return value.
    m_StatusCallback = callback;
    const bool started = SayChat(SafePtr<Framework::Base>(speaker), hash, priority, flags, nonInterrupt);
    if (!started) m_StatusCallback.Empty();
    ClearPendingChatter();
    return started;
  }
  if (answer != VoiceoverStreamManager::kQueued) return false;
  PendingChatterParams* pending = nullptr;
  std::uint32_t index = m_nPendingParamIndex;
  const bool have = index == kNoPendingParams ? playback->AllocPendingParams(&pending, index)
                                              : playback->GetPendingParams(&pending, index);
  if (!have) {
    // Nothing would hold the line when permission came.
    streams->RemoveAnyPendingRequests(&CooperativeChatter::StaticVoPermissionCallback, this);
    return false;
  }
  m_nPendingParamIndex = index;
  pending->pOwner = this;
  pending->pBase = speaker;
  pending->hash = hash;
  pending->uPriority = priority;
  pending->callback = callback;
  pending->flags = flags;
  pending->bNonInterupt = nonInterrupt ? 1 : 0;
  m_chatterProgress = CHATTER_PENDING_PERMISSION;
  ChatterPlaybackManager::ReportChannel().Print("Chatter: category %08X waits for permission at priority %u\n", hash,
                                                linePriority);
  return true;
}

bool CooperativeChatter::SayChat(const SafePtr<Framework::Base>& speaker, std::uint32_t hash, std::uint32_t priority,
                                 std::uint32_t flags, bool nonInterrupt) {
  // A waiting request counts as saying, so the state has to be back at CHATTER_NOT_PLAYING before
  // this call, as VoPermissionCallback arranges; otherwise a granted line would be refused here.
  if (IsSayingChatter()) return false;
  ChatterDef* asset = LoadedAsset(m_chatGUID);
  ChatterCatDef* category = asset != nullptr ? asset->FindCategory(hash) : nullptr;
  if (category == nullptr || category->NumPhrases() == 0) return false;
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  if (playback == nullptr) return false;
  // Taken for the first line and kept until destruction, because the quiet time stored in it has
  // to outlast the line.
  if (m_pChatterInst == nullptr) m_pChatterInst = playback->AllocInst();
  if (m_pChatterInst == nullptr) return false;
  m_pChatterInst->m_pChatDef = asset;
  // Priming from here on, so that a status the stream reports while it is
  // being primed finds the line under way.
  m_chatterProgress = CHATTER_PRIMING;
  if (!playback->ChatterStart(*category, *asset, this, speaker, priority, flags, 1.0f)) {
    m_chatterProgress = CHATTER_NOT_PLAYING;
    return false;
  }
  m_bNonInterupt = nonInterrupt ? 1 : 0;
  // Counted from this start, not from the line's end: starting at 100 s with 5 s of quiet holds
  // ordinary lines back until 105 s.
  const float quiet = category->m_pAssetCat->m_postplaybacksilentseconds.get();
  if (quiet > 0.0f) m_pChatterInst->m_fEarliestPBTime = Time::g_elapsedTimeInSec + quiet;
  return true;
}

void CooperativeChatter::ChatterStatus(std::uint32_t handle, std::uint32_t status) {
  // The state moves before the requester hears, so that it may ask again.
  const VoiceoverStatusCallbackFunctor told = m_StatusCallback;
  // The callback was copied because LineOver empties the member, and a requester that asks again
  // from inside the call may replace it.
  if (status == 2) {
    m_chatterProgress = CHATTER_PLAYING;
  } else if (Ended(status)) {
    LineOver();
  }
  told.Call(handle, static_cast<std::int32_t>(status));
}

void CooperativeChatter::LineOver() {
  m_bNonInterupt = 0;
  m_chatterProgress = CHATTER_NOT_PLAYING;
  m_StatusCallback.Empty();
  // Only the stream is forgotten; the instance and its quiet time stay.
  if (m_pChatterInst != nullptr) m_pChatterInst->m_nStreamID = 0;
}

void CooperativeChatter::StaticVoPermissionCallback(std::uint32_t status, void* self) {
  if (self != nullptr) static_cast<CooperativeChatter*>(self)->VoPermissionCallback(status);
}

void CooperativeChatter::VoPermissionCallback(std::uint32_t status) {
  // Only these three statuses settle a request; on others the record stays parked.
  if (status != VoiceoverStreamManager::kGranted && status != VoiceoverStreamManager::kRefused &&
      status != VoiceoverStreamManager::kTimedOut)
    return;
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  PendingChatterParams* pending = nullptr;
  if (playback == nullptr || m_nPendingParamIndex == kNoPendingParams ||
      !playback->GetPendingParams(&pending, m_nPendingParamIndex)) {
    if (status != VoiceoverStreamManager::kGranted && m_chatterProgress == CHATTER_PENDING_PERMISSION)
      m_chatterProgress = CHATTER_NOT_PLAYING;
    return;
  }
  // Copied before ClearPendingChatter gives the record back, since its contents can't be relied on
  // after that.
  const PendingChatterParams request = *pending;
  ClearPendingChatter();
  // The request is answered: no longer waiting.
  m_chatterProgress = CHATTER_NOT_PLAYING;
  m_StatusCallback = request.callback;
  // The speaker may have gone while the request waited, so it is checked again before the line
  // starts.
  if (status == VoiceoverStreamManager::kGranted && request.pBase.Get() != nullptr &&
      SayChat(request.pBase, request.hash, request.uPriority, request.flags, request.bNonInterupt != 0))
    return;
  // Displaced, timed out, or the line could not start.
  ChatterPlaybackManager::ReportChannel().Print("Chatter: category %08X %s\n", request.hash,
                                                status == VoiceoverStreamManager::kGranted ? "granted, not started"
                                                : status == VoiceoverStreamManager::kRefused ? "displaced"
                                                                                             : "timed out");
  const VoiceoverStatusCallbackFunctor told = m_StatusCallback;
  m_StatusCallback.Empty();
  // SayChatter returned true when it parked the request, so this call is how the requester learns
  // that the line won't be heard: 0 for one that was granted but didn't start, 4 for one displaced
  // or timed out. The handle is 0 because there is no stream to name.
  told.Call(0, status == VoiceoverStreamManager::kGranted ? 0 : 4);
}

void CooperativeChatter::DropPendingRequest() {
  // The parked callback goes with the record and is not called.
  ClearPendingChatter();
  if (VoiceoverStreamManager* streams = VoiceoverStreamManager::GetSingletonPtr())
    streams->RemoveAnyPendingRequests(&CooperativeChatter::StaticVoPermissionCallback, this);
  m_chatterProgress = CHATTER_NOT_PLAYING;
}

void CooperativeChatter::StopChatter() { End(false, 0.0f); }

void CooperativeChatter::FadeoutChatter(float seconds) { End(true, seconds); }

void CooperativeChatter::End(bool fade, float seconds) {
  // No stream exists yet, so there is nothing to stop. Withdrawing the permission request keeps a
  // later grant from starting the line.
  if (m_chatterProgress == CHATTER_PENDING_PERMISSION) {
    ClearPendingChatter();
    RemoveCallbacks();
    m_chatterProgress = CHATTER_NOT_PLAYING;
    return;
  }
  if (m_chatterProgress != CHATTER_PRIMING && m_chatterProgress != CHATTER_PLAYING) return;
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  // Read before stopping: if the stop itself reports an end, LineOver sets the id to 0. In that
  // case the state has also moved to CHATTER_NOT_PLAYING, and the check at the end keeps the
  // requester from being told twice.
  const std::uint32_t stream = m_pChatterInst != nullptr ? m_pChatterInst->m_nStreamID : 0;
  if (playback != nullptr) {
    if (fade)
      playback->ChatterFadeout(m_pChatterInst, seconds);
    else
      playback->ChatterStop(m_pChatterInst);
  }
  // A stopped or fading line reports its end to nobody: the requester hears
  // now that it was stopped.
  if (m_chatterProgress != CHATTER_NOT_PLAYING) ChatterStatus(stream, 4);
}

bool CooperativeChatter::IsSayingChatterAtHigherPriorityThanF2F() const {
  if (!IsSayingChatter()) return false;
  ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr();
  return playback != nullptr && playback->GetChatterPriority(m_pChatterInst) >= kF2FPriority;
}

bool CooperativeChatter::HasChatterCategory(std::uint32_t hash) const {
  const ChatterDef* asset = LoadedAsset(m_chatGUID);
  return asset != nullptr && asset->FindCategory(hash) != nullptr;
}

void CooperativeChatter::ClearPendingChatter() {
  // May be called with nothing parked. Resetting the index afterwards keeps a second call from
  // freeing a record that may by then hold another request.
  if (m_nPendingParamIndex != kNoPendingParams)
    if (ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr())
      playback->FreePendingParams(m_nPendingParamIndex);
  m_nPendingParamIndex = kNoPendingParams;
}

void CooperativeChatter::RemoveCallbacks() {
  if (VoiceoverStreamManager* streams = VoiceoverStreamManager::GetSingletonPtr())
    streams->RemoveAnyPendingRequests(&CooperativeChatter::StaticVoPermissionCallback, this);
  if (ChatterPlaybackManager* playback = ChatterPlaybackManager::GetSingletonPtr())
    playback->RemoveAnyChatterStatusCallbacks(this);
}

}  // namespace TULM::Modules
