/*
 * Drives an NPC's speech, mood and body animation around the player. Entering the player's radii
 * arms timers in m_dialogFlags. When the line timer runs out, a tree load is requested, and
 * DialogTreeLoaded then picks an entry node, resolves its voice-over and asks for permission to
 * speak. The answer may come at once or later through a callback, and the stream's status
 * callbacks show the subtitle and clean up at the end. Separately, pressure is turned into
 * m_fEmotionalState, from which eye attitude and animations are chosen. The last part maps the
 * NPC's category word to tutorial, fanfare and reward texts.
 */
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
#include "foundation/locale/locale_manager.h"
#include "modules/hud/one_time_text_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "modules/sentient/attitude.h"
#include "modules/sentient/mru_manager.h"
#include "modules/sentient/sentient_pair.h"
#include "system/ui/subtitle_manager.h"

namespace TULM::Modules {

namespace {

// An NPC with either of these category bits ignores TriggerBroadcast and starts no
// indirect-pressure line.
constexpr std::uint32_t kNoReactionCategories = 0x20010000;
// For these categories respect reaches up to an emotional state of 2.0 instead of 1.3, and
// indirect pressure does not force fear.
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

// Draws a random entry. Taking 1/1024 off n keeps a draw of 1.0 inside the table: with n = 3 it
// gives 2.999, truncated to 2. The min catches what rounding may still let through. The table
// needs at least one entry, because n - 1 is unsigned.
std::int32_t Pick(const std::int32_t* table, std::size_t n) {
  const auto i = static_cast<std::size_t>(PXD::RealRand() * (static_cast<float>(n) - 1.0f / 1024.0f));
  return table[std::min(i, n - 1)];
}

// Ids above 0x7FFFFFFF turn negative but keep their bits, so they still compare equal to ids
// converted the same way.
constexpr std::int32_t I(std::uint32_t id) { return static_cast<std::int32_t>(id); }

// Looping animation of each emotion: disrespect, respect, fear, angry.
constexpr std::int32_t g_EmotionalLoopingAnims[4] = {I(0x6BAD593E), I(0x20AFC618), I(0x02BF6500), I(0x14737E13)};
// The alternates are split by sex and by distance to the player. Near and far tables may share
// entries: the disrespect and respect pairs differ just in their last one.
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

// The values index g_EmotionalLoopingAnims, so both must keep the same order.
enum Emotion { kDisrespect = 0, kRespect = 1, kFear = 2, kAngry = 3 };

bool Usable(const NPC* npc) { return npc != nullptr && !npc->IsSuspended(); }

}  // namespace

// Starting m_lastAnimPlayed at idle means CanAnimationBeOverridden accepts nothing extra, and
// IsPlayingF2FAnim stays false, until PlayF2FAnim has recorded another animation.
NPCDialogManager::NPCDialogManager(NPC* npc) : m_pNpc(npc), m_lastAnimPlayed(kIdle) {
  if (m_pNpc.Get() != nullptr) m_pNpc.Get()->SetInterestPointHeadtracking(true);
  SetUpFirstTimeTutorialText();
}

// The NPC pointer is cleared last because firing the NPC's outstanding dialogue events still needs
// it.
NPCDialogManager::~NPCDialogManager() {
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  // Nothing may call back into a manager that is gone.
  if (VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr())
    vo->RemoveAnyPendingRequests(&StaticBroadcastPermissionCallback, this);
  // This object is handed out as raw user data in permission requests and in status functors, so
  // both kinds of registration have to go; a late callback would otherwise reach freed memory.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  if (m_pNpc.Get() != nullptr) {
    if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc.Get(), true);
  }
  m_pNpc = nullptr;
}

// --- Proximity ---

void NPCDialogManager::NPCEnteredLargePlayerRadius() {
  ++m_largeRadiusEntries;
  if (!Usable(m_pNpc.Get())) return;
  // Loads the tree ahead of need. kSpeakWhenLoaded is not set here, so the load by itself makes
  // the NPC say nothing.
  m_pNpc.Get()->RequestDialogTreeLoad(false);
  m_pNpc.Get()->AddInterestPointsToManager();
  if (!m_pNpc.Get()->CanF2FCategoryBroadcast()) return;
  m_pNpc.Get()->UpdateInterestPointSet();
  m_dialogFlags |= kEmotionOn | kPostureTimer;
  // A negative wait makes the zero-length update below recompute the emotional state at once
  // instead of up to half a second later.
  m_fUntilNextF2FUpdate = -1.0f;
  m_pNpc.Get()->m_fInterestPointFear = 0.58f;
  UpdateF2FEmotion(0.0f);
  // A random first delay below one second keeps NPCs that enter together from changing posture in
  // step.
  m_fF2FPostureTimer = R();
}

void NPCDialogManager::NPCEnteredBroadcastPlayerRadius() {
  ++m_broadcastRadiusEntries;
  if (!Usable(m_pNpc.Get()) || !m_pNpc.Get()->CanF2FCategoryBroadcast()) return;
  m_dialogFlags |= kLineTimer;
  // A wait still running is kept, so stepping out and back in does not bring the next line
  // forward. Otherwise crew wait 8 to 15 s and others 0.5 to 1 s.
  if (m_fF2FDialogTimer <= 0.0f) m_fF2FDialogTimer = m_pNpc.Get()->IsCrew() ? 8.0f + 7.0f * R() : 0.5f + 0.5f * R();
}

void NPCDialogManager::NPCExitedLargePlayerRadius() {
  ++m_largeRadiusExits;
  if (Usable(m_pNpc.Get())) {
    if (m_pNpc.Get()->HasDialogTree()) m_pNpc.Get()->RequestDialogTreeUnload();
    if (m_pNpc.Get()->CanF2FCategoryBroadcast()) {
      // Passing false leaves a playing voice stream alone, while its subtitle and any line waiting
      // for permission are dropped.
      CleanUpAfterF2F(false);
      m_dialogFlags &= ~kPostureTimer;
      m_fF2FPostureTimer = 0.0f;
    }
    m_pNpc.Get()->RemoveInterestPointsFromManager();
  }
  // Done outside the check above, so a suspended NPC loses these bits too.
  m_dialogFlags &= ~(kTreeRequestedClose | kEmotionOn);
}

void NPCDialogManager::NPCExitedBroadcastPlayerRadius() {
  ++m_broadcastRadiusExits;
  if (Usable(m_pNpc.Get())) {
    if (DialogTreeManager* trees = DialogTreeManager::GetSingletonPtr()) trees->CancelLockRequest(m_pNpc.Get());
  }
  // Without kSpeakWhenLoaded, a tree that finishes loading after the player has left stays silent.
  m_dialogFlags &= ~(kSpeakWhenLoaded | kLineTimer);
}

// --- Conversation ---

void NPCDialogManager::InitializeF2F() {
  ++m_f2fStarts;
  m_fUntilNextF2FUpdate = -1.0f;
  // Both timers stop for the length of the conversation, so no ambient line or posture change cuts
  // in; UninitializeF2F arms them again through EnableF2FTimers.
  m_dialogFlags &= ~(kLineTimer | kPostureTimer);
  m_dialogFlags |= kEmotionOn;
  CancelAudio();
  m_dialogFlags &= ~kDialogFlagBit2;
  if (m_pNpc.Get() == nullptr) return;
  m_pNpc.Get()->ConcealActiveItem();
  // WasPressuredAtLastF2F later compares this snapshot with the NPC's initial pressure, so it is
  // taken before the conversation can change it.
  m_fPressureAtLastF2F = m_pNpc.Get()->m_pressure;
  if (MRUManager* mru = MRUManager::GetSingletonPtr()) {
    if (!mru->HasNPCBeenF2Fed(m_pNpc.Get())) mru->SetNPCF2Fed(m_pNpc.Get());
  }
}

void NPCDialogManager::UninitializeF2F() {
  EnableF2FTimers();
  DisableF2FEmotion();
  // The state reached in the conversation holds for one more second before pressure is read again.
  m_fUntilNextF2FUpdate = 1.0f;
  if (m_pNpc.Get() != nullptr) m_pNpc.Get()->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
  m_dialogFlags &= ~kDialogFlagBit2;
}

// The two timers have separate conditions: lines need a category that may broadcast, posture
// changes one that is breakable.
void NPCDialogManager::EnableF2FTimers() {
  if (!Usable(m_pNpc.Get())) return;
  if (m_pNpc.Get()->CanF2FCategoryBroadcast()) m_dialogFlags |= kLineTimer;
  if (m_pNpc.Get()->IsF2FCategoryBreakable()) m_dialogFlags |= kPostureTimer;
}

void NPCDialogManager::DisableF2FEmotion() {
  // An NPC whose category may broadcast keeps its emotion running, since it goes on reacting
  // outside a conversation.
  if (m_pNpc.Get() == nullptr || m_pNpc.Get()->CanF2FCategoryBroadcast()) return;
  m_dialogFlags &= ~kEmotionOn;
  if (!m_pNpc.Get()->IsSuspended()) m_pNpc.Get()->m_fInterestPointFear = 0.58f;
}

// Shared end of a line, reached when the stream ends, permission is refused, playback fails or the
// player leaves. The steps are ordered: PlayF2FAnim consumes m_FaceToFaceBodyAnimation, so it has
// to run before that field is zeroed.
void NPCDialogManager::CleanUpAfterF2F(bool bCancelAudio) {
  if (Usable(m_pNpc.Get())) {
    // While the NPC is still in a face-to-face the tree stays locked and its events stay unfired,
    // as the conversation goes on using them. A grab holds back the events but not the unlock.
    if (!m_pNpc.Get()->GetBehaviorFlag(NPC::kBehaviorInF2F)) {
      m_pNpc.Get()->UnlockDialogTree();
      if (!m_pNpc.Get()->IsInGrab()) {
        if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc.Get(), false);
      }
    }
    if (m_pNpc.Get()->GetDisableCount() == 0 && IsPlayingF2FAnim()) PlayF2FAnim();
  }
  m_FaceToFaceBodyAnimation = 0;
  if (bCancelAudio) CancelAudio();
  // Zero makes the next UpdateF2FEmotion recompute, provided kEmotionOn is set.
  m_fUntilNextF2FUpdate = 0.0f;
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  // With no pending guid, a permission granted later finds nothing to play in
  // BroadcastPermissionCallback.
  m_pPendingVoiceoverGuid = nullptr;
  m_pPendingVoiceoverSubtitle = nullptr;
}

// --- Per frame ---

void NPCDialogManager::UpdateF2F(float dt) {
  UpdateF2FEmotion(dt);
  UpdateF2FTimers(dt);
  if (m_pNpc.Get() == nullptr) return;
  // A dead speaker says nothing more.
  if (m_pNpc.Get()->GetHealth() <= kEpsilon) CancelAudio();
}

// Maps pressure to one scale with the zone's edges at 1 and 2. With a zone of 40 to 60, pressure
// 20 gives 20/40 = 0.5, 50 gives 1 + 10/20 = 1.5 and 80 gives 2 + 20/40 = 2.5. Cases that would
// divide by zero get fixed results: an empty zone gives 1, a minimum of 0 gives 0 and a maximum of
// 100 or more gives 3. The caller's zone flags choose the branch, and nothing is clamped.
float NPCDialogManager::EmotionalState(float p, float min, float max, bool in, bool below) {
  if (in) return max - min > 0.0f ? 1.0f + (p - min) / (max - min) : 1.0f;
  if (below) return min > 0.0f ? p / min : 0.0f;
  return max < 100.0f ? 2.0f + (p - max) / (100.0f - max) : 3.0f;
}

void NPCDialogManager::UpdateF2FEmotion(float dt) {
  ++m_emotionUpdates;
  if ((m_dialogFlags & kEmotionOn) == 0) return;
  // The wait runs down just while emotion is on. The state is thus refreshed about twice a second,
  // and users of m_fEmotionalState may see a value up to half a second old.
  m_fUntilNextF2FUpdate -= dt;
  if (m_fUntilNextF2FUpdate > 0.0f) return;
  m_fUntilNextF2FUpdate = 0.5f;
  if (m_pNpc.Get() == nullptr) return;
  m_fEmotionalState = EmotionalState(m_pNpc.Get()->m_pressure, m_pNpc.Get()->GetSubmissionMin(), m_pNpc.Get()->GetSubmissionMax(),
                                     m_pNpc.Get()->IsInSubmissionZone(), m_pNpc.Get()->IsBelowSubmissionZone());
}

void NPCDialogManager::UpdateF2FTimers(float dt) {
  if ((m_dialogFlags & kLineTimer) != 0) {
    m_fF2FDialogTimer -= dt;
    if (m_fF2FDialogTimer <= 0.0f) {
      const Player* player = GetFirstPlayer();
      // The NPC speaks only if the player shares its emitter location; failing that, it tries
      // again in 0.5 to 1 s.
      if (m_pNpc.Get() != nullptr && player != nullptr && player->GetEmitterLocation() == m_pNpc.Get()->GetEmitterLocation()) {
        // The long wait (crew 250 to 600 s, others 25 to 60 s) is set before the attempt, so it
        // also applies when no line comes of it. A refusal arriving through the permission
        // callback shortens it to kRetryAfterRefusal.
        m_fF2FDialogTimer = m_pNpc.Get()->IsCrew() ? 250.0f + 350.0f * R() : 25.0f + 35.0f * R();
        // Crew chatter that starts takes the place of the ordinary line; as ApplyCrewPressure
        // tries once per manager, later rounds go straight to the tree.
        if (!ApplyCrewPressure()) PlayDialogOutsideF2F();
      } else {
        m_fF2FDialogTimer = 0.5f + 0.5f * R();
      }
    }
  }
  if ((m_dialogFlags & kPostureTimer) != 0) {
    m_fF2FPostureTimer -= dt;
    // A looping animation never counts as ended here, so a loop is replaced when the timer runs
    // out and a one-shot as soon as it finishes.
    const bool animEnded = m_pNpc.Get() != nullptr && m_pNpc.Get()->IsAnimDone() && !m_pNpc.Get()->IsPlayingLoopingAnim();
    if (m_fF2FPostureTimer <= 0.0f || animEnded) {
      m_fF2FPostureTimer = 1.0f + 0.5f * R();
      // CanAnimationBeOverridden is false for a null NPC, which the dereference below relies on.
      // The flag is only a request; the animation itself is chosen in PlayF2FAnim.
      if (CanAnimationBeOverridden() && (m_dialogFlags & kEmotionOn) != 0)
        m_pNpc.Get()->SetBehaviorFlag(NPC::kBehaviorPlayF2FAnim, true);
    }
  }
  // Runs whatever the flags are, because ChooseEmotionalAnim reads this timer as well. Once it
  // drops below zero the indirect-pressure line is no longer offered.
  m_fF2FIndirectPressureTimer -= dt;
  if (m_fF2FIndirectPressureTimer < 0.0f) m_dialogFlags &= ~kIndirectPressureLine;
}

// --- Lines ---

std::int32_t NPCDialogManager::PickDialogToPlay() {
  if (!Usable(m_pNpc.Get())) return kKindNone;
  // A zone reaction comes before everything else and is used up even if it yields no line. It
  // gives entry 3 above the zone, 2 inside it and nothing below.
  if ((m_dialogFlags & kBroadcastTriggered) != 0) {
    m_dialogFlags &= ~kBroadcastTriggered;
    if (m_pNpc.Get()->IsAboveSubmissionZone()) return 3;
    return m_pNpc.Get()->IsInSubmissionZone() ? 2 : kKindNone;
  }
  // Tested before the recent-conversation check, so indirect pressure can draw a line even from an
  // NPC the player has just talked to.
  if ((m_dialogFlags & kIndirectPressureLine) != 0 && !IsNPCInMRUList(m_pNpc.Get(), MRULIST_WorkedWithPlayer)) return 4;
  if (IsNPCInMRUList(m_pNpc.Get(), MRULIST_RecentlyF2FByPlayer)) return kKindNone;
  // Ambient lines are kept for NPCs that are walking about, gathering or idling; one busy with
  // another action stays quiet.
  const NPCDecisionMaking::Action action = m_pNpc.Get()->m_decisionMaking.m_action;
  if (action != NPCDecisionMaking::ACTION__PEDESTRIAN && action != NPCDecisionMaking::ACTION__GATHER &&
      action != NPCDecisionMaking::ACTION__IDLE)
    return kKindNone;
  if (m_pNpc.Get()->IsPressured()) return kKindNone;
  // Entry 1 is the ambient line inside the submission zone and entry 0 the one outside it.
  return m_pNpc.Get()->IsInSubmissionZone() ? 1 : 0;
}

void NPCDialogManager::PlayDialogOutsideF2F() {
  if (!Usable(m_pNpc.Get()) || m_pNpc.Get()->GetHealth() <= kEpsilon || m_pNpc.Get()->GetBehaviorFlag(NPC::kBehaviorInF2F)) return;
  Player* player = GetFirstPlayer();
  // Player and NPC must be less than 0.8 apart in height. Written as a negated less-than, the test
  // also rejects a NaN.
  if (player == nullptr || !(std::fabs(player->GetPosition().y - m_pNpc.Get()->GetPosition().y) < 0.8f)) return;
  m_pNpc.Get()->m_decisionMaking.ReportStimulus(m_pNpc.Get(), NPCDecisionMaking::STIMULUS__ABOUT_TO_TALK, player);
  // Set before the request, so DialogTreeLoaded finds it even if the notification comes from
  // within the call.
  m_dialogFlags |= kSpeakWhenLoaded;
  m_pNpc.Get()->RequestDialogTreeLoad(true);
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
  // This points into the tree's own text and would dangle once the tree is gone.
  m_pPendingVoiceoverSubtitle = nullptr;
}

// Turns the loaded tree into one spoken line. Past the Usable check every return unlocks the tree,
// and a new early return must do the same or the lock is left held.
void NPCDialogManager::PlayDialogWhenLoaded() {
  m_dialogFlags &= ~kSpeakWhenLoaded;
  if (!Usable(m_pNpc.Get())) return;
  DialogTree* tree = m_pNpc.Get()->m_pDialogTree;
  // Picking is skipped without a tree because PickDialogToPlay clears kBroadcastTriggered, which
  // would waste the reaction.
  const std::int32_t kind = tree != nullptr ? PickDialogToPlay() : kKindNone;
  if (kind == kKindNone) {
    m_pNpc.Get()->UnlockDialogTree();
    return;
  }
  DialogNode* node = tree->GetNode(kind);
  SentientPair pair;
  pair.pSentient1 = GetFirstPlayer();
  pair.pSentient2 = m_pNpc.Get();
  // Predicate nodes only branch, so they are followed, with the player and the NPC as the pair to
  // judge, until a node that is not a predicate or the end is reached.
  for (int steps = 0; node != nullptr && node->IsPredicate(); ++steps) {
    // A tree whose conditions go round says nothing.
    node = steps < 256 ? tree->GetNextNode(node, &pair) : nullptr;
  }
  if (DialogEventQueue* queue = DialogEventQueue::GetSingletonPtr()) queue->FireEventsForNPC(m_pNpc.Get(), false);
  VoiceOverVariationTable* table = node != nullptr && node->IsVoiceOver() ? node->Variations() : nullptr;
  const std::int32_t index = table != nullptr ? table->GetNextShuffledVoiceover() : -1;
  // Rejects a node without variations, a shuffle that gives a negative index and an index past the
  // end; the table is known to be non-null from here on.
  if (table == nullptr || index < 0 || index >= table->m_numVoiceOvers.get() || table->m_pVoiceOvers.get() == nullptr) {
    m_pNpc.Get()->UnlockDialogTree();
    return;
  }
  const VoiceOver& v = table->m_pVoiceOvers.get()[index];
  const char* subtitle = tree->GetSubtitleText(v.m_textString.get());
  const GuidStringPair* audio = tree->GetAudioAssetGuid(v.m_audioAsset.get());
  std::uint16_t history = 0;
  const Bodyaction* body = tree->GetShuffledBodyVariation(v.m_bodyActionAsset.get(), history);
  const char* bodyName = body != nullptr ? tree->GetBodyAssetNameFromVariation(body->m_bodyaction.get()) : nullptr;
  // A variation without audio skips permission and subtitle but still sets the emotion and body
  // animation below.
  if (audio != nullptr) {
    // Copied into the manager because permission may be granted after the tree has been unloaded.
    m_pendingGuid = audio->Guid();
    VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
    const std::uint32_t answer = vo != nullptr ? vo->RequestPermissionToSpeak(m_pNpc.Get(), kLinePriority, 0.0f,
                                                                               &StaticBroadcastPermissionCallback, this)
                                               : VoiceoverStreamManager::kRefused;
    if (answer == VoiceoverStreamManager::kGranted) {
      PlayVoiceover(&m_pendingGuid);
      // PlayVoiceover returns nothing, so a stream handle of 0 is how a failed start shows.
      if (m_hF2FAudioStream == 0) {
        m_pNpc.Get()->UnlockDialogTree();
        return;
      }
      // Set after PlayVoiceover, which first stops any older stream. If that stop reports back,
      // CleanUpAfterF2F clears this pointer.
      if (subtitle != nullptr) m_pPendingVoiceoverSubtitle = subtitle;
    } else if (answer == VoiceoverStreamManager::kQueued) {
      // The pair waits for BroadcastPermissionCallback. The emotion and body animation below do
      // not wait and may begin before the voice.
      m_pPendingVoiceoverGuid = &m_pendingGuid;
      m_pPendingVoiceoverSubtitle = subtitle;
    } else {
      // A refusal drops the whole line, its emotion and body animation included.
      m_pNpc.Get()->UnlockDialogTree();
      return;
    }
  }
  m_pNpc.Get()->SetEmotionFromFlag(table->m_NPCTrackingFlags.get() & 0x78, (table->m_PlayerTrackingFlags.get() & 0x80) != 0);
  int anim = 0;
  if (CanAnimationBeOverridden() && bodyName != nullptr && m_pNpc.Get()->StateIdFromName(bodyName, anim)) {
    m_pNpc.Get()->SetBehaviorFlag(NPC::kBehaviorPlayF2FAnim, true);
    // PlayF2FAnim plays this ahead of any emotional animation, once the behaviour flag leads to
    // it.
    m_FaceToFaceBodyAnimation = anim;
  }
  m_pNpc.Get()->UnlockDialogTree();
}

void NPCDialogManager::TriggerBroadcast() {
  if (m_pNpc.Get() == nullptr || (m_pNpc.Get()->GetF2FCategory() & kNoReactionCategories) != 0) return;
  // An expired timer makes the next UpdateF2FTimers attempt the line at once, provided kLineTimer
  // is armed.
  m_fF2FDialogTimer = -1.0f;
  m_dialogFlags |= kBroadcastTriggered;
}

void NPCDialogManager::WasRecentlyIndirectlyPressured() {
  // Restarted on each call, even when the checks below stop the line, since the window also makes
  // the NPC look fearful in ChooseEmotionalAnim.
  m_fF2FIndirectPressureTimer = kIndirectPressureWindow;
  if (!Usable(m_pNpc.Get()) || !m_pNpc.Get()->CanF2FCategoryBroadcast()) return;
  // While the window is open, repeated pressure extends it without requesting another line, and a
  // zone reaction already waiting takes precedence.
  if ((m_dialogFlags & (kIndirectPressureLine | kBroadcastTriggered)) != 0) return;
  if ((m_pNpc.Get()->GetF2FCategory() & kNoReactionCategories) != 0) return;
  m_dialogFlags |= kIndirectPressureLine;
  PlayDialogOutsideF2F();
}

// Returns true when the chatter event was played, which tells UpdateF2FTimers to leave out the
// tree's line.
bool NPCDialogManager::ApplyCrewPressure() {
  if ((m_dialogFlags & kCrewChatterTried) != 0) return false;
  m_dialogFlags |= kCrewChatterTried;  // tried once, even when it fails
  const Player* player = GetFirstPlayer();
  const CombatNPC* crew = player != nullptr ? player->GetPrimaryHiredCrew() : nullptr;
  if (m_pNpc.Get() == nullptr || crew == nullptr || !crew->IsHiredCrew()) return false;
  const std::uint32_t word = m_pNpc.Get()->GetF2FCategory();
  // Bit 0x10000 qualifies by itself; bit 0x20000000 qualifies only while the building is not
  // Vantorre controlled.
  const bool business = (word & 0x10000) != 0 || ((word & 0x20000000) != 0 && !IsNPCBuildingVantorreControlled());
  if (!business || m_pNpc.Get()->GetF2FPressureSettings() == nullptr || !m_pNpc.Get()->CanPlayPressureChatter()) return false;
  return m_pNpc.Get()->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_CREW_PRESENT, 0x44, VoiceoverStatusCallbackFunctor());
}

// --- Voice-over ---

void NPCDialogManager::PlayVoiceover(const Common::guid128_t* audioAsset) {
  if (audioAsset == nullptr) return;
  // One line at a time: the previous stream is stopped before its handle and instance are
  // overwritten.
  CancelAudio();
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  m_pPlaybackInstance = vo != nullptr ? vo->GetPlaybackInstance() : nullptr;
  if (m_pPlaybackInstance == nullptr) return;
  m_pPlaybackInstance->SetPriority(kLinePriority);
  const float pitch = m_pNpc.Get() != nullptr ? m_pNpc.Get()->m_chatterPitch : 1.0f;
  m_pPlaybackInstance->Play(audioAsset, VoiceoverStatusCallbackFunctor(&BroadcastStaticVoiceoverStatusCallback, this),
                            m_pNpc.Get(), kLineFlags, pitch);
  m_hF2FAudioStream = m_pPlaybackInstance->m_hAudioStream;
}

void NPCDialogManager::CancelAudio() {
  if (m_hF2FAudioStream == 0 || m_pPlaybackInstance == nullptr) return;
  // The playback instance is not owned and may have moved on to another stream, so it is stopped
  // only while it still carries this manager's handle.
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
      // The grant came but playback did not start, so the waiting subtitle and the tree lock are
      // released here; no stream exists to report an end.
      if (m_hF2FAudioStream == 0) CleanUpAfterF2F(true);
    }
  } else if (status == VoiceoverStreamManager::kRefused || status == VoiceoverStreamManager::kTimedOut) {
    CleanUpAfterF2F(true);
    m_hF2FAudioStream = 0;
    // UpdateF2FTimers had already set the long wait, so this replaces it to try again after 3 s.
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
  // Reports about an earlier stream are dropped, so they cannot clean up the line now playing.
  if (streamHandle != m_hF2FAudioStream) return;
  if (status == 2) {
    if (m_pPendingVoiceoverSubtitle != nullptr) {
      // The all-ones value goes to SetSubtitle if the stream's duration cannot be read and the
      // variable is left untouched.
      std::uint32_t duration = 0xFFFFFFFFu;
      Audio::StreamManager::GetStreamDuration(streamHandle, duration);
      if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr())
        m_subtitleSessionNumber = subtitles->SetSubtitle(m_pPendingVoiceoverSubtitle, duration);
      // Cleared so that a second report with status 2 does not put the subtitle up again.
      m_pPendingVoiceoverSubtitle = nullptr;
    }
  } else if (status == 0 || status == 3 || status == 4) {
    // The stream is already over, so cleanup is told not to cancel it; the handle is forgotten
    // afterwards.
    CleanUpAfterF2F(false);
    m_hF2FAudioStream = 0;
  }
}

void NPCDialogManager::AudioDependencyNotification(VoiceoverPlaybackInstance* instance, std::uint32_t stream) {
  if (stream == 0) return;
  // The manager's own line is stopped first, because overwriting the handle would leave it playing
  // with nothing here able to stop it.
  if (m_hF2FAudioStream != 0) CancelAudio();
  m_hF2FAudioStream = stream;
  m_pPlaybackInstance = instance;
}

// --- Animation ---

bool NPCDialogManager::CanAnimationBeOverridden() const {
  if (!Usable(m_pNpc.Get()) || m_pNpc.Get()->GetHealth() <= kEpsilon || m_pNpc.Get()->m_posture != 0) return false;
  // An animation may be replaced only if it is idle, one of two fixed ids or the one this manager
  // started last, so that animations started by others are not cut off.
  return m_pNpc.Get()->IsPlayingAnim(kIdle) || m_pNpc.Get()->IsPlayingAnim(I(0x6C6AED11)) || m_pNpc.Get()->IsPlayingAnim(I(0x3598F590)) ||
         m_pNpc.Get()->IsPlayingAnim(m_lastAnimPlayed);
}

bool NPCDialogManager::NPCPlayAnim(std::int32_t anim, bool bLoop) {
  // Reported as success, so PlayF2FAnim records the animation and does not treat a missing or
  // suspended NPC as a failure.
  if (!Usable(m_pNpc.Get())) return true;
  bool change = !m_pNpc.Get()->IsPlayingAnim(anim);
  // The same animation is restarted only if it is not looping and has either finished or is wanted
  // as a one-shot. A running loop is left alone, which avoids a visible jump.
  if (!change && !m_pNpc.Get()->IsPlayingLoopingAnim()) change = m_pNpc.Get()->IsAnimDone() || !bLoop;
  m_pNpc.Get()->SetAnimSpeed(1.0f);
  if (!change) return true;
  return bLoop ? m_pNpc.Get()->SetAnimation(anim, true, false) : m_pNpc.Get()->SetAnimationDynamic(anim, 0, 0, 0, 0);
}

bool NPCDialogManager::PlayF2FAnim() {
  bool bLoop = true;
  // After a line's own body animation, looping goes on only while the NPC still has a dialog tree.
  if ((m_dialogFlags & kPlayingF2FAnim) != 0) bLoop = m_pNpc.Get() != nullptr && m_pNpc.Get()->HasDialogTree();
  // A body animation set by a line wins over mood and is used up whether or not it starts. The
  // override check was made when PlayDialogWhenLoaded stored it.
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
    if ((m_pNpc.Get()->m_flags2 & NPC::kFlags2WeakSpotReaction) != 0) {
      // Cleared on use, so each weak-spot hit is answered by one reaction.
      m_pNpc.Get()->m_flags2 &= ~NPC::kFlags2WeakSpotReaction;
      anim = (m_pNpc.Get()->m_PXDflags.mFlags & NPC::kPXDFemale) != 0 ? I(0x627DF5F6) : I(0x1A0F4077);
    } else if (m_pNpc.Get()->IsPlayingLoopingAnim()) {
      // Loops and alternates take turns: a running loop gives way to an alternate here, and a
      // finished alternate to a loop in the next branch.
      anim = ChooseEmotionalAnim(false);
    } else if (m_pNpc.Get()->IsAnimDone() || !bLoop) {
      // Gives the loop 8 s before UpdateF2FTimers asks for a change, instead of the usual 1 to 1.5
      // s.
      m_fF2FPostureTimer = 8.0f;
      anim = ChooseEmotionalAnim(true);
    }
  } else {
    anim = kIdle;
    // With emotion off the NPC goes back to idle, and false tells the caller that no emotional
    // animation was chosen.
    result = false;
  }
  if (NPCPlayAnim(anim, bLoop)) {
    m_lastAnimPlayed = anim;
    m_dialogFlags &= ~kPlayingF2FAnim;
  }
  return result;
}

// Usually a state of 0.5 gives disrespect, 1.2 respect, 1.5 fear and 2.4 anger. For
// kRespectfulCategories 1.5 still gives respect. A police officer who is pressured and not bribed
// skips respect and fear, so 1.2 already gives anger. An open indirect-pressure window puts fear
// first for states below 2, except in the respectful categories. Choosing also updates the eyes.
std::int32_t NPCDialogManager::ChooseEmotionalAnim(bool bLooping) {
  const float e = m_fEmotionalState;
  SetEyeEmotion(e);
  if (m_pNpc.Get() == nullptr) return kIdle;
  const std::uint32_t word = m_pNpc.Get()->GetF2FCategory();
  const bool b = (word & kRespectfulCategories) != 0;
  const bool c = (word & NPC::kF2FCatPoliceOfficer) != 0 && m_pNpc.Get()->IsPressured() && !m_pNpc.Get()->IsBribed();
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
  const bool female = (m_pNpc.Get()->m_PXDflags.mFlags & NPC::kPXDFemale) != 0;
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

// The steps lie at 0.9, 1.3 and 1.9, a little below the 1.0 and 2.0 used for the body, so the face
// changes first: at 0.95 the eyes are neutral while the body still shows disrespect.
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
  if (!Usable(m_pNpc.Get())) return;
  m_pNpc.Get()->SetAttitude(attitude);
  m_pNpc.Get()->m_fInterestPointFear = fear;
}

bool NPCDialogManager::IsPlayingF2FAnim() const {
  // Idle does not count, otherwise CleanUpAfterF2F would start a new animation on an NPC that is
  // merely standing.
  return m_pNpc.Get() != nullptr && m_lastAnimPlayed != kIdle && m_pNpc.Get()->IsPlayingAnim(m_lastAnimPlayed);
}

bool NPCDialogManager::IsEmotionAnimDistanceNear() const {
  const Player* player = GetFirstPlayer();
  if (m_pNpc.Get() == nullptr || player == nullptr) return false;
  // Compared with a squared distance, so the default of 4.0 means 2 units, and a tuned score value
  // has to be squared too.
  float nearSq = 4.0f;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) {
    // Restores the default in case the failed lookup wrote to nearSq.
    if (!scores->GetScoreValue(0x1CFD170F, nearSq)) nearSq = 4.0f;
  }
  return player->DistanceToTargetSq(*m_pNpc.Get()) < nearSq;
}

// --- Queries ---

bool NPCDialogManager::WasPressuredAtLastF2F() const {
  // Measured against the starting pressure, not zero: a snapshot of 35 with an initial 20 counts
  // as pressured, 20 with 20 does not.
  return m_pNpc.Get() != nullptr && m_fPressureAtLastF2F - m_pNpc.Get()->m_initialPressure > 0.0f;
}

bool NPCDialogManager::IsNPCBuildingVantorreControlled() const {
  if (m_pNpc.Get() == nullptr) return false;
  const Common::guid128_t& id = m_pNpc.Get()->m_buildingGUID;
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr || !id.IsValid() || id.IsClear()) return false;
  const Building* building = buildings->LookupBuilding(ToGuid32(id));
  // A building without a store counts as not controlled, whichever family holds it.
  return building != nullptr && building->HasStore() && building->GetControllingFamily() == FAMILY_TYPE_VANTORRE;
}

}  // namespace TULM::Modules

namespace TULM::Modules {

namespace {

// A category of 0 ends the table, so it cannot be used for a real row; the loops below rely on it
// instead of a length.
struct TutorialRow {
  std::uint32_t category, title, text;
};
constexpr TutorialRow g_FirstTimeTutorialTextMap[] = {
    {0x00080000, 0xB182F490, 0xADE4CD87}, {0x00000800, 0xFCCAAC1F, 0xE1E0F0F6}, {0x00040000, 0xF9F52DAB, 0x072E5B44},
    {0x00010000, 0x1EE133BF, 0x12F3467A}, {0x00200000, 0xFC3F8F1D, 0x4F80A9E0}, {0x00000400, 0x9B3C0116, 0x9DCA92DD},
    {0x00800000, 0xA10232E2, 0xE949E05E}, {0x00000200, 0x96D662F3, 0x7194C4F6}, {0x08000000, 0x0D12B29B, 0xC5706AF4},
    {0x10000000, 0x682D56DB, 0x09646F34}, {0x20000000, 0x9A0F00E2, 0x9F6AB7BB}, {0, 0, 0},
};
constexpr std::uint32_t kPXDNoSuccessTexts = 0x8000;

bool ShouldDisplay(std::uint32_t id) {
  const OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr();
  // Without a text manager there is no record of what was seen, so the text is shown.
  return texts == nullptr || texts->ShouldDisplayOneTimeText(id);
}

}  // namespace

namespace {

const TutorialRow* TutorialRowOf(const NPCDialogManager& dm) {
  if (dm.m_pNpc.Get() == nullptr) return nullptr;
  std::uint32_t key = dm.m_pNpc.Get()->GetF2FCategory();
  // An NPC with bit 0x40000000 or 0x20000000 in a building that is not Vantorre controlled uses
  // the 0x10000 row. If it is controlled the word stays as it is, and 0x20000000 finds its own
  // row.
  if ((key & 0x60000000) != 0 && !dm.IsNPCBuildingVantorreControlled()) key = 0x10000;
  for (const TutorialRow* row = g_FirstTimeTutorialTextMap; row->category != 0; ++row)
    if (row->category == key) return row;
  return nullptr;
}

}  // namespace

void NPCDialogManager::SetUpFirstTimeTutorialText() {
  OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr();
  if (texts == nullptr) return;
  // Runs in every manager's constructor, so the same titles are registered again for each NPC.
  for (const TutorialRow* row = g_FirstTimeTutorialTextMap; row->category != 0; ++row)
    texts->RegisterOneTimeText(row->title, 1);
}

bool NPCDialogManager::NPCDisplaysTutorialText() const {
  return m_pNpc.Get() != nullptr && (m_pNpc.Get()->GetF2FCategory() & 0x78AD0600) != 0 &&
         (m_pNpc.Get()->m_PXDflags.mFlags & kPXDNoSuccessTexts) == 0;
}

bool NPCDialogManager::NPCDisplaysFanfareText() const {
  // A narrower mask than the tutorial's: 0x00800000, 0x00040000, 0x400 and 0x200 bring a tutorial
  // text but no fanfare.
  return m_pNpc.Get() != nullptr && (m_pNpc.Get()->GetF2FCategory() & 0x78290000) != 0 &&
         (m_pNpc.Get()->m_PXDflags.mFlags & kPXDNoSuccessTexts) == 0;
}

std::uint32_t NPCDialogManager::GetFirstTimeTutorialTitleText() const {
  const TutorialRow* row = TutorialRowOf(*this);
  return row != nullptr && ShouldDisplay(row->title) ? row->title : 0;
}

std::uint32_t NPCDialogManager::GetFirstTimeTutorialText() const {
  const TutorialRow* row = TutorialRowOf(*this);
  return row != nullptr && ShouldDisplay(row->text) ? row->text : 0;
}

void NPCDialogManager::MarkFirstTimeTutorialTextAsSeen() {
  const TutorialRow* row = TutorialRowOf(*this);
  OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr();
  if (row != nullptr && texts != nullptr) texts->SetOneTimeTextViewed(row->title);
}

// Bits are tested in a fixed order and the first match wins, unlike the exact match for tutorials:
// 0x00280000 gets a neighborhood text because 0x80000 is tested before 0x200000.
std::uint32_t NPCDialogManager::GetFanfareText() const {
  if (m_pNpc.Get() == nullptr) return 0;
  const std::uint32_t word = m_pNpc.Get()->GetF2FCategory();
  if ((word & 0x80000) != 0) {
    ScoreContext context(0);
    context.BuildContext(*m_pNpc.Get(), 1);
    switch (context.m_neighborhoodType) {
      case NEIGHBORHOOD_MIDTOWN: return 0xB0D02995;
      case NEIGHBORHOOD_HELLS_KITCHEN: return 0xB7FE787C;
      case NEIGHBORHOOD_BROOKLYN: return 0x1763B708;
      case NEIGHBORHOOD_NEW_JERSEY: return 0xCEA94D75;
      default: return 0x711D9C76;
    }
  }
  if ((word & 0x40010000) != 0) return 0x7232F8BA;
  if ((word & 0x20000000) != 0) return IsNPCBuildingVantorreControlled() ? 0x41C38DE4 : 0x7232F8BA;
  if ((word & 0x200000) != 0) return 0x485571C0;
  if ((word & 0x08000000) != 0) return 0x48BF8D9D;
  if ((word & 0x10000000) != 0) return 0x3401B1DD;
  return 0;
}

// Appends a new line and the money amount, preceded in English by a label for each bonus that
// applies. A business with an income tuner of 1.5 and a found weak spot gives "label + label +
// amount"; other languages get the amount alone.
void NPCDialogManager::AppendRewardsAsNecessary(String& text) const {
  if (m_pNpc.Get() == nullptr) return;
  const std::uint32_t word = m_pNpc.Get()->GetF2FCategory();
  if ((word & NPC::kF2FCatBusinessOrRacket) == 0) return;
  bool english = false;
  if (const Locale::LocaleManager* locale = Locale::LocaleManager::GetSingletonPtr()) {
    const char* name = locale->GetLanguageTextName(locale->GetCurrentLanguage());
    // Accepts exactly two letters, in either case. The tests run left to right and stop at the
    // terminator, so a shorter name is not read past its end.
    english = name != nullptr && (name[0] == 'E' || name[0] == 'e') && (name[1] == 'N' || name[1] == 'n') && name[2] == 0;
  }
  text.append("\n");
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  if (english && ledger != nullptr) {
    String part;
    if ((word & NPC::kF2FCatBusiness) != 0) {
      // A tuner of 1.0 or less adds no label, as there is no increase to announce.
      if (ledger->m_businessIncomeTuner > 1.0f) {
        Qmhud::Localize(part, 0x806CCE2A);
        text.append(part);
        text.append(" + ");
      }
    } else if ((word & NPC::kF2FCatRacket) != 0 && ledger->m_racketIncomeTuner > 1.0f) {
      Qmhud::Localize(part, 0x4E47BFF1);
      text.append(part);
      text.append(" + ");
    }
  }
  if ((m_pNpc.Get()->m_flags2 & NPC::kFlags2WeakSpotFound) != 0 && english) {
    String part;
    Qmhud::Localize(part, 0xE8924E5C);
    text.append(part);
    text.append(" + ");
  }
  String amount;
  Qmhud::LocalizeMoneyAmount(amount, 0x37A26471, static_cast<std::int32_t>(m_pNpc.Get()->GetMoneyEarnedFromF2FBusiness(false)));
  text.append(amount);
}

}  // namespace TULM::Modules
