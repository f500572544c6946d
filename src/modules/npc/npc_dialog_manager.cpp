#include "modules/npc/npc_dialog_manager.h"

#include <algorithm>
#include <cmath>

#include "audio/audio_system.h"
#include "engine/core/random.h"
#include "foundation/hash.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/dialog_event_queue.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/dialog/dialog_tree_manager.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/attitude.h"
#include "modules/sentient/mru_manager.h"
#include "modules/sentient/sentient_pair.h"
#include "system/ui/subtitle_manager.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kNoReactionCategories = 0x20010000;
constexpr std::uint32_t kRespectfulCategories = 0x10000E00;
constexpr float kIndirectPressureWindow = 20.0f;
constexpr float kEpsilon = 1.19209e-07f;
constexpr std::uint32_t kLinePriority = 1600;
constexpr std::uint32_t kLineFlags = 0x4001C;
constexpr float kRetryAfterRefusal = 3.0f;
constexpr std::int32_t kIdle = static_cast<std::int32_t>(Common::HashString_SDBM("idle"));
static_assert(kIdle == 0x46F5C7B4);

// A fraction in [0, 1) from the engine's random integers.
float R() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

std::int32_t Pick(const std::int32_t* table, std::size_t n) {
  const auto i = static_cast<std::size_t>(PXD::RealRand() * (static_cast<float>(n) - 1.0f / 1024.0f));
  return table[std::min(i, n - 1)];
}

constexpr std::int32_t I(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// Looping animation of each emotion: disrespect, respect, fear, angry.
constexpr std::int32_t g_EmotionalLoopingAnims[4] = {I(0x6BAD593E), I(0x20AFC618), I(0x02BF6500), I(0x14737E13)};
constexpr std::int32_t g_fearNearAnimsFemale[] = {I(0x2108ED88)};
constexpr std::int32_t g_fearFarAnimsFemale[] = {I(0xCC7349DE), I(0x453DC28F)};
constexpr std::int32_t g_fearNearAnimsMale[] = {I(0x49C56109)};
constexpr std::int32_t g_fearFarAnimsMale[] = {I(0xC8BA085F), I(0xD8540990)};
constexpr std::int32_t g_disrespectNearAnimsFemale[] = {I(0x52746F9F), I(0xCD8ED71E), I(0xD53419EE)};
constexpr std::int32_t g_disrespectFarAnimsFemale[] = {I(0x52746F9F), I(0xCD8ED71E), I(0xB5812A39)};
constexpr std::int32_t g_disrespectNearAnimsMale[] = {I(0x52746F9F), I(0xCD8ED71E), I(0x6205E06F)};
constexpr std::int32_t g_disrespectFarAnimsMale[] = {I(0x52746F9F), I(0xCD8ED71E), I(0xA8AF263A)};
constexpr std::int32_t g_respectNearAnimsFemale[] = {I(0x9A2AFFD9), I(0x5E375206), I(0xC479BDAE), I(0x55D5F18A)};
constexpr std::int32_t g_respectFarAnimsFemale[] = {I(0x9A2AFFD9), I(0x5E375206), I(0xC479BDAE), I(0xF30788FF)};
constexpr std::int32_t g_respectNearAnimsMale[] = {I(0x9A2AFFD9), I(0x5E375206), I(0x2AF8C60B)};
constexpr std::int32_t g_respectFarAnimsMale[] = {I(0x9A2AFFD9), I(0x5E375206), I(0x0C160800)};
constexpr std::int32_t g_AngryAlternateAnims[] = {I(0x52746F9F)};

enum Emotion { kDisrespect = 0, kRespect = 1, kFear = 2, kAngry = 3 };

bool Usable(const NPC* npc) { return npc != nullptr && !npc->IsSuspended(); }

}  // namespace

NPCDialogManager::NPCDialogManager(NPC* npc) : m_pNpc(npc), m_lastAnimPlayed(kIdle) {
  if (m_pNpc != nullptr) m_pNpc->SetInterestPointHeadtracking(true);
}

NPCDialogManager::~NPCDialogManager() {
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  // Nothing may call back into a manager that is gone.
  if (VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr())
    vo->RemoveAnyPendingRequests(&StaticBroadcastPermissionCallback, this);
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  if (m_pNpc != nullptr) {
    if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc, true);
  }
  m_pNpc = nullptr;
}

// --- Proximity ---

void NPCDialogManager::NPCEnteredLargePlayerRadius() {
  ++m_largeRadiusEntries;
  if (!Usable(m_pNpc)) return;
  m_pNpc->RequestDialogTreeLoad(false);
  m_pNpc->AddInterestPointsToManager();
  if (!m_pNpc->CanF2FCategoryBroadcast()) return;
  m_pNpc->UpdateInterestPointSet();
  m_dialogFlags |= kEmotionOn | kPostureTimer;
  m_fUntilNextF2FUpdate = -1.0f;
  m_pNpc->m_fInterestPointFear = 0.58f;
  UpdateF2FEmotion(0.0f);
  m_fF2FPostureTimer = R();
}

void NPCDialogManager::NPCEnteredBroadcastPlayerRadius() {
  ++m_broadcastRadiusEntries;
  if (!Usable(m_pNpc) || !m_pNpc->CanF2FCategoryBroadcast()) return;
  m_dialogFlags |= kLineTimer;
  if (m_fF2FDialogTimer <= 0.0f) m_fF2FDialogTimer = m_pNpc->IsCrew() ? 8.0f + 7.0f * R() : 0.5f + 0.5f * R();
}

void NPCDialogManager::NPCExitedLargePlayerRadius() {
  ++m_largeRadiusExits;
  if (Usable(m_pNpc)) {
    if (m_pNpc->HasDialogTree()) m_pNpc->RequestDialogTreeUnload();
    if (m_pNpc->CanF2FCategoryBroadcast()) {
      CleanUpAfterF2F(false);
      m_dialogFlags &= ~kPostureTimer;
      m_fF2FPostureTimer = 0.0f;
    }
    m_pNpc->RemoveInterestPointsFromManager();
  }
  m_dialogFlags &= ~(kTreeRequestedClose | kEmotionOn);
}

void NPCDialogManager::NPCExitedBroadcastPlayerRadius() {
  ++m_broadcastRadiusExits;
  if (Usable(m_pNpc)) {
    if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) trees->CancelLockRequest(m_pNpc);
  }
  m_dialogFlags &= ~(kSpeakWhenLoaded | kLineTimer);
}

// --- Conversation ---

void NPCDialogManager::InitializeF2F() {
  ++m_f2fStarts;
  m_fUntilNextF2FUpdate = -1.0f;
  m_dialogFlags &= ~(kLineTimer | kPostureTimer);
  m_dialogFlags |= kEmotionOn;
  CancelAudio();
  m_dialogFlags &= ~kDialogFlagBit2;
  if (m_pNpc == nullptr) return;
  m_pNpc->ConcealActiveItem();
  m_fPressureAtLastF2F = m_pNpc->m_pressure;
  if (MRUManager* mru = MRUManager::GetSingletonPtr()) {
    if (!mru->HasNPCBeenF2Fed(m_pNpc)) mru->SetNPCF2Fed(m_pNpc);
  }
}

void NPCDialogManager::UninitializeF2F() {
  EnableF2FTimers();
  DisableF2FEmotion();
  m_fUntilNextF2FUpdate = 1.0f;
  if (m_pNpc != nullptr) m_pNpc->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
  m_dialogFlags &= ~kDialogFlagBit2;
}

void NPCDialogManager::EnableF2FTimers() {
  if (!Usable(m_pNpc)) return;
  if (m_pNpc->CanF2FCategoryBroadcast()) m_dialogFlags |= kLineTimer;
  if (m_pNpc->IsF2FCategoryBreakable()) m_dialogFlags |= kPostureTimer;
}

void NPCDialogManager::DisableF2FEmotion() {
  if (m_pNpc == nullptr || m_pNpc->CanF2FCategoryBroadcast()) return;
  m_dialogFlags &= ~kEmotionOn;
  if (!m_pNpc->IsSuspended()) m_pNpc->m_fInterestPointFear = 0.58f;
}

void NPCDialogManager::CleanUpAfterF2F(bool bCancelAudio) {
  if (Usable(m_pNpc)) {
    if (!m_pNpc->GetBehaviorFlag(NPC::kBehaviorInF2F)) {
      m_pNpc->UnlockDialogTree();
      if (!m_pNpc->IsInGrab()) {
        if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc, false);
      }
    }
    if (m_pNpc->GetDisableCount() == 0 && IsPlayingF2FAnim()) PlayF2FAnim();
  }
  m_FaceToFaceBodyAnimation = 0;
  if (bCancelAudio) CancelAudio();
  m_fUntilNextF2FUpdate = 0.0f;
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  m_pPendingVoiceoverGuid = nullptr;
  m_pPendingVoiceoverSubtitle = nullptr;
}

// --- Per frame ---

void NPCDialogManager::UpdateF2F(float dt) {
  UpdateF2FEmotion(dt);
  UpdateF2FTimers(dt);
  if (m_pNpc == nullptr) return;
  // A dead speaker says nothing more.
  if (m_pNpc->GetHealth() <= kEpsilon) CancelAudio();
}

float NPCDialogManager::EmotionalState(float p, float min, float max, bool in, bool below) {
  if (in) return max - min > 0.0f ? 1.0f + (p - min) / (max - min) : 1.0f;
  if (below) return min > 0.0f ? p / min : 0.0f;
  return max < 100.0f ? 2.0f + (p - max) / (100.0f - max) : 3.0f;
}

void NPCDialogManager::UpdateF2FEmotion(float dt) {
  ++m_emotionUpdates;
  if ((m_dialogFlags & kEmotionOn) == 0) return;
  m_fUntilNextF2FUpdate -= dt;
  if (m_fUntilNextF2FUpdate > 0.0f) return;
  m_fUntilNextF2FUpdate = 0.5f;
  if (m_pNpc == nullptr) return;
  m_fEmotionalState = EmotionalState(m_pNpc->m_pressure, m_pNpc->GetSubmissionMin(), m_pNpc->GetSubmissionMax(),
                                     m_pNpc->IsInSubmissionZone(), m_pNpc->IsBelowSubmissionZone());
}

void NPCDialogManager::UpdateF2FTimers(float dt) {
  if ((m_dialogFlags & kLineTimer) != 0) {
    m_fF2FDialogTimer -= dt;
    if (m_fF2FDialogTimer <= 0.0f) {
      const Player* player = GetFirstPlayer();
      if (m_pNpc != nullptr && player != nullptr && player->GetEmitterLocation() == m_pNpc->GetEmitterLocation()) {
        m_fF2FDialogTimer = m_pNpc->IsCrew() ? 250.0f + 350.0f * R() : 25.0f + 35.0f * R();
        if (!ApplyCrewPressure()) PlayDialogOutsideF2F();
      } else {
        m_fF2FDialogTimer = 0.5f + 0.5f * R();
      }
    }
  }
  if ((m_dialogFlags & kPostureTimer) != 0) {
    m_fF2FPostureTimer -= dt;
    const bool animEnded = m_pNpc != nullptr && m_pNpc->IsAnimDone() && !m_pNpc->IsPlayingLoopingAnim();
    if (m_fF2FPostureTimer <= 0.0f || animEnded) {
      m_fF2FPostureTimer = 1.0f + 0.5f * R();
      if (CanAnimationBeOverridden() && (m_dialogFlags & kEmotionOn) != 0)
        m_pNpc->SetBehaviorFlag(NPC::kBehaviorPlayF2FAnim, true);
    }
  }
  m_fF2FIndirectPressureTimer -= dt;
  if (m_fF2FIndirectPressureTimer < 0.0f) m_dialogFlags &= ~kIndirectPressureLine;
}

// --- Lines ---

std::int32_t NPCDialogManager::PickDialogToPlay() {
  if (!Usable(m_pNpc)) return kKindNone;
  if ((m_dialogFlags & kBroadcastTriggered) != 0) {
    m_dialogFlags &= ~kBroadcastTriggered;
    if (m_pNpc->IsAboveSubmissionZone()) return 3;
    return m_pNpc->IsInSubmissionZone() ? 2 : kKindNone;
  }
  if ((m_dialogFlags & kIndirectPressureLine) != 0 && !IsNPCInMRUList(m_pNpc, MRULIST_WorkedWithPlayer)) return 4;
  if (IsNPCInMRUList(m_pNpc, MRULIST_RecentlyF2FByPlayer)) return kKindNone;
  const NPCDecisionMaking::Action action = m_pNpc->m_decisionMaking.m_action;
  if (action != NPCDecisionMaking::ACTION__PEDESTRIAN && action != NPCDecisionMaking::ACTION__GATHER &&
      action != NPCDecisionMaking::ACTION__IDLE)
    return kKindNone;
  if (m_pNpc->IsPressured()) return kKindNone;
  return m_pNpc->IsInSubmissionZone() ? 1 : 0;
}

void NPCDialogManager::PlayDialogOutsideF2F() {
  if (!Usable(m_pNpc) || m_pNpc->GetHealth() <= kEpsilon || m_pNpc->GetBehaviorFlag(NPC::kBehaviorInF2F)) return;
  Player* player = GetFirstPlayer();
  if (player == nullptr || !(std::fabs(player->GetPosition().y - m_pNpc->GetPosition().y) < 0.8f)) return;
  m_pNpc->m_decisionMaking.ReportStimulus(m_pNpc, NPCDecisionMaking::STIMULUS__ABOUT_TO_TALK, player);
  m_dialogFlags |= kSpeakWhenLoaded;
  m_pNpc->RequestDialogTreeLoad(true);
}

void NPCDialogManager::DialogTreeLoaded() {
  ++m_treeLoads;
  if ((m_dialogFlags & kSpeakWhenLoaded) != 0) PlayDialogWhenLoaded();
}

void NPCDialogManager::DialogTreeUnloaded() {
  ++m_treeUnloads;
  m_dialogFlags &= ~kSpeakWhenLoaded;
  // The tree manager tells of the unload from inside its own pass over the
  // locks: the lock is left to it, the rest is cleaned up.
  m_FaceToFaceBodyAnimation = 0;
  m_fUntilNextF2FUpdate = 0.0f;
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  m_pPendingVoiceoverGuid = nullptr;
  m_pPendingVoiceoverSubtitle = nullptr;
}

void NPCDialogManager::PlayDialogWhenLoaded() {
  m_dialogFlags &= ~kSpeakWhenLoaded;
  if (!Usable(m_pNpc)) return;
  DialogTree* tree = m_pNpc->m_pDialogTree;
  const std::int32_t kind = tree != nullptr ? PickDialogToPlay() : kKindNone;
  if (kind == kKindNone) {
    m_pNpc->UnlockDialogTree();
    return;
  }
  DialogNode* node = tree->GetNode(kind);
  SentientPair pair;
  pair.pSentient1 = GetFirstPlayer();
  pair.pSentient2 = m_pNpc;
  for (int steps = 0; node != nullptr && node->IsPredicate(); ++steps) {
    // A tree whose conditions go round says nothing.
    node = steps < 256 ? tree->GetNextNode(node, &pair) : nullptr;
  }
  if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc, false);
  VoiceOverVariationTable* table = node != nullptr && node->IsVoiceOver() ? node->Variations() : nullptr;
  const std::int32_t index = table != nullptr ? table->GetNextShuffledVoiceover() : -1;
  if (table == nullptr || index < 0 || index >= table->m_numVoiceOvers.get() || table->m_pVoiceOvers.get() == nullptr) {
    m_pNpc->UnlockDialogTree();
    return;
  }
  const VoiceOver& v = table->m_pVoiceOvers.get()[index];
  const char* subtitle = tree->GetSubtitleText(v.m_textString.get());
  const GuidStringPair* audio = tree->GetAudioAssetGuid(v.m_audioAsset.get());
  std::uint16_t history = 0;
  const Bodyaction* body = tree->GetShuffledBodyVariation(v.m_bodyActionAsset.get(), history);
  const char* bodyName = body != nullptr ? tree->GetBodyAssetNameFromVariation(body->m_bodyaction.get()) : nullptr;
  if (audio != nullptr) {
    m_pendingGuid = audio->Guid();
    VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
    const std::uint32_t answer = vo != nullptr ? vo->RequestPermissionToSpeak(m_pNpc, kLinePriority, 0.0f,
                                                                               &StaticBroadcastPermissionCallback, this)
                                               : VoiceoverStreamManager::kRefused;
    if (answer == VoiceoverStreamManager::kGranted) {
      PlayVoiceover(&m_pendingGuid);
      if (m_hF2FAudioStream == 0) {
        m_pNpc->UnlockDialogTree();
        return;
      }
      if (subtitle != nullptr) m_pPendingVoiceoverSubtitle = subtitle;
    } else if (answer == VoiceoverStreamManager::kQueued) {
      m_pPendingVoiceoverGuid = &m_pendingGuid;
      m_pPendingVoiceoverSubtitle = subtitle;
    } else {
      m_pNpc->UnlockDialogTree();
      return;
    }
  }
  m_pNpc->SetEmotionFromFlag(table->m_NPCTrackingFlags.get() & 0x78, (table->m_PlayerTrackingFlags.get() & 0x80) != 0);
  int anim = 0;
  if (CanAnimationBeOverridden() && bodyName != nullptr && m_pNpc->StateIdFromName(bodyName, anim)) {
    m_pNpc->SetBehaviorFlag(NPC::kBehaviorPlayF2FAnim, true);
    m_FaceToFaceBodyAnimation = anim;
  }
  m_pNpc->UnlockDialogTree();
}

void NPCDialogManager::TriggerBroadcast() {
  if (m_pNpc == nullptr || (m_pNpc->GetF2FCategory() & kNoReactionCategories) != 0) return;
  m_fF2FDialogTimer = -1.0f;
  m_dialogFlags |= kBroadcastTriggered;
}

void NPCDialogManager::WasRecentlyIndirectlyPressured() {
  m_fF2FIndirectPressureTimer = kIndirectPressureWindow;
  if (!Usable(m_pNpc) || !m_pNpc->CanF2FCategoryBroadcast()) return;
  if ((m_dialogFlags & (kIndirectPressureLine | kBroadcastTriggered)) != 0) return;
  if ((m_pNpc->GetF2FCategory() & kNoReactionCategories) != 0) return;
  m_dialogFlags |= kIndirectPressureLine;
  PlayDialogOutsideF2F();
}

bool NPCDialogManager::ApplyCrewPressure() {
  if ((m_dialogFlags & kCrewChatterTried) != 0) return false;
  m_dialogFlags |= kCrewChatterTried;  // tried once, even when it fails
  const Player* player = GetFirstPlayer();
  const CombatNPC* crew = player != nullptr ? player->GetPrimaryHiredCrew() : nullptr;
  if (m_pNpc == nullptr || crew == nullptr || !crew->IsHiredCrew()) return false;
  const std::uint32_t word = m_pNpc->GetF2FCategory();
  const bool business = (word & 0x10000) != 0 || ((word & 0x20000000) != 0 && !IsNPCBuildingVantorreControlled());
  if (!business || m_pNpc->GetF2FPressureSettings() == nullptr || !m_pNpc->CanPlayPressureChatter()) return false;
  return m_pNpc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_CREW_PRESENT, 0x44, VoiceoverStatusCallbackFunctor());
}

// --- Voice-over ---

void NPCDialogManager::PlayVoiceover(const Common::guid128_t* audioAsset) {
  if (audioAsset == nullptr) return;
  CancelAudio();
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  m_pPlaybackInstance = vo != nullptr ? vo->GetPlaybackInstance() : nullptr;
  if (m_pPlaybackInstance == nullptr) return;
  m_pPlaybackInstance->SetPriority(kLinePriority);
  const float pitch = m_pNpc != nullptr ? m_pNpc->m_chatterPitch : 1.0f;
  m_pPlaybackInstance->Play(audioAsset, VoiceoverStatusCallbackFunctor(&BroadcastStaticVoiceoverStatusCallback, this),
                            m_pNpc, kLineFlags, pitch);
  m_hF2FAudioStream = m_pPlaybackInstance->m_hAudioStream;
}

void NPCDialogManager::CancelAudio() {
  if (m_hF2FAudioStream == 0 || m_pPlaybackInstance == nullptr) return;
  if (m_pPlaybackInstance->m_hAudioStream == m_hF2FAudioStream) {
    m_pPlaybackInstance->Stop(false);
    m_hF2FAudioStream = 0;
  }
  m_pPlaybackInstance = nullptr;
}

void NPCDialogManager::StaticBroadcastPermissionCallback(std::uint32_t status, void* userData) {
  if (userData != nullptr) static_cast<NPCDialogManager*>(userData)->BroadcastPermissionCallback(status);
}

void NPCDialogManager::BroadcastPermissionCallback(std::uint32_t status) {
  if (status == VoiceoverStreamManager::kGranted) {
    if (m_pPendingVoiceoverGuid != nullptr) {
      PlayVoiceover(m_pPendingVoiceoverGuid);
      m_pPendingVoiceoverGuid = nullptr;
      if (m_hF2FAudioStream == 0) CleanUpAfterF2F(true);
    }
  } else if (status == VoiceoverStreamManager::kRefused || status == VoiceoverStreamManager::kTimedOut) {
    CleanUpAfterF2F(true);
    m_hF2FAudioStream = 0;
    m_fF2FDialogTimer = kRetryAfterRefusal;
  }
}

void NPCDialogManager::BroadcastStaticVoiceoverStatusCallback(std::uint32_t streamHandle, std::int32_t status,
                                                              void* userData) {
  if (userData != nullptr)
    static_cast<NPCDialogManager*>(userData)->BroadcastVoiceoverStatusCallback(streamHandle,
                                                                              static_cast<std::uint32_t>(status));
}

void NPCDialogManager::BroadcastVoiceoverStatusCallback(std::uint32_t streamHandle, std::uint32_t status) {
  if (streamHandle != m_hF2FAudioStream) return;
  if (status == 2) {
    if (m_pPendingVoiceoverSubtitle != nullptr) {
      std::uint32_t duration = 0xFFFFFFFFu;
      Audio::StreamManager::GetStreamDuration(streamHandle, duration);
      if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr())
        m_subtitleSessionNumber = subtitles->SetSubtitle(m_pPendingVoiceoverSubtitle, duration);
      m_pPendingVoiceoverSubtitle = nullptr;
    }
  } else if (status == 0 || status == 3 || status == 4) {
    CleanUpAfterF2F(false);
    m_hF2FAudioStream = 0;
  }
}

void NPCDialogManager::AudioDependencyNotification(VoiceoverPlaybackInstance* instance, std::uint32_t stream) {
  if (stream == 0) return;
  if (m_hF2FAudioStream != 0) CancelAudio();
  m_hF2FAudioStream = stream;
  m_pPlaybackInstance = instance;
}

// --- Animation ---

bool NPCDialogManager::CanAnimationBeOverridden() const {
  if (!Usable(m_pNpc) || m_pNpc->GetHealth() <= kEpsilon || m_pNpc->m_posture != 0) return false;
  return m_pNpc->IsPlayingAnim(kIdle) || m_pNpc->IsPlayingAnim(I(0x6C6AED11)) || m_pNpc->IsPlayingAnim(I(0x3598F590)) ||
         m_pNpc->IsPlayingAnim(m_lastAnimPlayed);
}

bool NPCDialogManager::NPCPlayAnim(std::int32_t anim, bool bLoop) {
  if (!Usable(m_pNpc)) return true;
  bool change = !m_pNpc->IsPlayingAnim(anim);
  if (!change && !m_pNpc->IsPlayingLoopingAnim()) change = m_pNpc->IsAnimDone() || !bLoop;
  m_pNpc->SetAnimSpeed(1.0f);
  if (!change) return true;
  return bLoop ? m_pNpc->SetAnimation(anim, true, false) : m_pNpc->SetAnimationDynamic(anim, 0, 0, 0, 0);
}

bool NPCDialogManager::PlayF2FAnim() {
  bool bLoop = true;
  if ((m_dialogFlags & kPlayingF2FAnim) != 0) bLoop = m_pNpc != nullptr && m_pNpc->HasDialogTree();
  if (m_FaceToFaceBodyAnimation != 0) {
    if (NPCPlayAnim(m_FaceToFaceBodyAnimation, bLoop)) {
      m_lastAnimPlayed = m_FaceToFaceBodyAnimation;
      m_dialogFlags |= kPlayingF2FAnim;
    }
    m_FaceToFaceBodyAnimation = 0;
    return true;
  }
  if (!CanAnimationBeOverridden()) return false;
  std::int32_t anim = m_lastAnimPlayed;
  bool result = true;
  if ((m_dialogFlags & kEmotionOn) != 0) {
    if ((m_pNpc->m_flags2 & NPC::kFlags2WeakSpotReaction) != 0) {
      m_pNpc->m_flags2 &= ~NPC::kFlags2WeakSpotReaction;
      anim = (m_pNpc->m_PXDflags.mFlags & NPC::kPXDFemale) != 0 ? I(0x627DF5F6) : I(0x1A0F4077);
    } else if (m_pNpc->IsPlayingLoopingAnim()) {
      anim = ChooseEmotionalAnim(false);
    } else if (m_pNpc->IsAnimDone() || !bLoop) {
      m_fF2FPostureTimer = 8.0f;
      anim = ChooseEmotionalAnim(true);
    }
  } else {
    anim = kIdle;
    result = false;
  }
  if (NPCPlayAnim(anim, bLoop)) {
    m_lastAnimPlayed = anim;
    m_dialogFlags &= ~kPlayingF2FAnim;
  }
  return result;
}

std::int32_t NPCDialogManager::ChooseEmotionalAnim(bool bLooping) {
  const float e = m_fEmotionalState;
  SetEyeEmotion(e);
  if (m_pNpc == nullptr) return kIdle;
  const std::uint32_t word = m_pNpc->GetF2FCategory();
  const bool b = (word & kRespectfulCategories) != 0;
  const bool c = (word & NPC::kF2FCatPoliceOfficer) != 0 && m_pNpc->IsPressured() && !m_pNpc->IsBribed();
  Emotion emotion = kAngry;
  if (m_fF2FIndirectPressureTimer > 0.0f && e < 2.0f && !b)
    emotion = kFear;
  else if (e < 1.0f)
    emotion = kDisrespect;
  else if ((e < 1.3f || (e < 2.0f && b)) && !c)
    emotion = kRespect;
  else if (e < 2.0f && !c)
    emotion = kFear;
  if (bLooping) return g_EmotionalLoopingAnims[emotion];
  const bool female = (m_pNpc->m_PXDflags.mFlags & NPC::kPXDFemale) != 0;
  const bool near = IsEmotionAnimDistanceNear();
#define QM_PICK(t) Pick(t, sizeof(t) / sizeof(t[0]))
  switch (emotion) {
    case kFear:
      return female ? (near ? QM_PICK(g_fearNearAnimsFemale) : QM_PICK(g_fearFarAnimsFemale))
                    : (near ? QM_PICK(g_fearNearAnimsMale) : QM_PICK(g_fearFarAnimsMale));
    case kDisrespect:
      return female ? (near ? QM_PICK(g_disrespectNearAnimsFemale) : QM_PICK(g_disrespectFarAnimsFemale))
                    : (near ? QM_PICK(g_disrespectNearAnimsMale) : QM_PICK(g_disrespectFarAnimsMale));
    case kRespect:
      return female ? (near ? QM_PICK(g_respectNearAnimsFemale) : QM_PICK(g_respectFarAnimsFemale))
                    : (near ? QM_PICK(g_respectNearAnimsMale) : QM_PICK(g_respectFarAnimsMale));
    case kAngry:
    default:
      return QM_PICK(g_AngryAlternateAnims);
  }
#undef QM_PICK
}

void NPCDialogManager::SetEyeEmotion(float e) {
  AttitudeType attitude = e_AttitudeType_Arrogant;
  float fear = 0.52f;
  if (e > 1.9f) {
    attitude = e_AttitudeType_Insulted;
    fear = 0.65f;
  } else if (e > 1.3f) {
    attitude = e_AttitudeType_Fear;
    fear = 0.87f;
  } else if (e > 0.9f) {
    attitude = e_AttitudeType_Neutral;
    fear = 0.58f;
  }
  if (!Usable(m_pNpc)) return;
  m_pNpc->SetAttitude(attitude);
  m_pNpc->m_fInterestPointFear = fear;
}

bool NPCDialogManager::IsPlayingF2FAnim() const {
  return m_pNpc != nullptr && m_lastAnimPlayed != kIdle && m_pNpc->IsPlayingAnim(m_lastAnimPlayed);
}

bool NPCDialogManager::IsEmotionAnimDistanceNear() const {
  const Player* player = GetFirstPlayer();
  if (m_pNpc == nullptr || player == nullptr) return false;
  float nearSq = 4.0f;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    if (!scores->GetScoreValue(0x1CFD170F, nearSq)) nearSq = 4.0f;
  }
  return player->DistanceToTargetSq(*m_pNpc) < nearSq;
}

// --- Queries ---

bool NPCDialogManager::WasPressuredAtLastF2F() const {
  return m_pNpc != nullptr && m_fPressureAtLastF2F - m_pNpc->m_initialPressure > 0.0f;
}

bool NPCDialogManager::IsNPCBuildingVantorreControlled() const {
  if (m_pNpc == nullptr) return false;
  const Common::guid128_t& id = m_pNpc->m_buildingGUID;
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr || !id.IsValid() || id.IsClear()) return false;
  const Building* building = buildings->LookupBuilding(ToGuid32(id));
  return building != nullptr && building->HasStore() && building->GetControllingFamily() == FAMILY_TYPE_VANTORRE;
}

}  // namespace TULM::Modules
