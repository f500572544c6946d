/*
 * Drives an NPC through a face-to-face conversation: it opens, listens, plays the steps handed to
 * it, reacts to pain and cleans up. The player's machine and this one take turns through a wait
 * flag, and the dialog and reputation actions set a speaking flag that moves the table from idle
 * to speaking. A voiced step asks for permission, primes a stream and then plays it, with
 * callbacks moving the shared stream status along. The step tests read that status and the running
 * clips to decide when to listen again. Closing can run more than once, so it leaves each handle
 * cleared.
 */
#include "modules/npc/state_machines/npc_f2f_state_machine.h"

#include <algorithm>
#include <cassert>

#include "audio/audio_system.h"
#include "audio/stream_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/target_panel.h"
#include "modules/item/item.h"
#include "modules/npc/designer_controls/f2f_pressure_settings.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_f2f_pressure_log.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/npc/state_machines/pain_state_machine.h"
#include "modules/player/facetoface/player_f2f_sm.h"
#include "modules/player/player.h"
#include "modules/sentient/mru_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/weapons/damage_data.h"
#include "platform/sarncore/thread.h"
#include "system/ui/subtitle_manager.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using F = NPCF2FStateMachine;

constexpr std::uint32_t kPriority = 2400;
constexpr float kPermissionTimeout = 5.0f;
constexpr std::uint32_t kPlaybackFlags = 0x40008;
constexpr std::uint32_t kPressureChatterOptions = 0x4C;
constexpr float kFadeSeconds = 3.0f;
constexpr float kNoStreamGiveUpSeconds = 6.0f;
constexpr float kOverrunSeconds = 5.0f;
constexpr float kLongPairSeconds = 30.0f;
// Health at or below this tiny value counts as dead when the conversation closes, rather than only
// an exact zero.
constexpr float kDeadHealth = 1.1920929e-07f;
constexpr std::uint32_t kPlayerWaitForNPC = PlayerF2FSM::F2F_FLAG_WAIT_FOR_NPC;
constexpr std::uint32_t kPlayerFirstPressure = PlayerF2FSM::F2F_FLAG_FIRST_PRESSURE;
constexpr std::int8_t kPostureStanding = 0;
constexpr std::int8_t kPostureKneeling = 1;
constexpr std::int8_t kPostureCrouched = 4;
constexpr std::uint8_t kCategoryDroppedInPain = 3;
constexpr std::uint32_t kAnimIdle = 0x46F5C7B4;  // "idle"

// Bits 12-13 of a step's second flag word: what a line still playing does
// when the conversation ends.
enum LineEnd : std::uint32_t { kLineStops = 0, kLineFades = 2, kLinePlaysOn = 3 };
// Second flag words of 0x2000 and 0x3000 give 2 and 3, so the line fades or plays on. A field
// value of 1, or no line at all, falls back to stopping.
LineEnd LineEndOf(const VoiceOver* v) {
  if (v == nullptr) return kLineStops;
  const std::uint32_t e = (v->m_nFlags2.get() >> 12) & 0x3u;
  return e == kLinePlaysOn ? kLinePlaysOn : e == kLineFades ? kLineFades : kLineStops;
}

bool IsFinished(std::uint32_t status) { return status == 0 || status == 3 || status == 4; }

// A looping clip never reaches an end, so it counts as over; otherwise a step waiting on it would
// hang.
bool AnimOver(const Framework::Animated& a) { return a.IsAnimDone() || a.IsPlayingLoopingAnim(); }

}  // namespace

// The NPC may still be null after this; TakeNPCFrom fills it in from the first message or test
// that carries a context.
NPCF2FStateMachine::NPCF2FStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {}

NPCF2FStateMachine::~NPCF2FStateMachine() {
  // Stopping here comes before the common clean-up, so a dialog line this machine still holds is
  // cut off even if its flags ask for a fade or to play on. A line already handed over by an
  // earlier close has left the pointer null and isn't touched.
  if (m_pPlaybackInstance != nullptr) {
    m_pPlaybackInstance->Stop(false);
    m_pPlaybackInstance = nullptr;
    m_audioStream = 0;
  }
  UninitializeNPCF2F();
  SetPlayerFlag(kPlayerWaitForNPC, false);
  // A grab is also a paired state but isn't ended from here.
  if (m_pNPC != nullptr && m_pNPC->IsInPaired() && !m_pNPC->IsInGrab()) m_pNPC->PairedEnd();
}

StateMachineSys::StateMachine* NPCF2FStateMachine::S_NPCF2FStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new NPCF2FStateMachine(tableId, params);
}

bool NPCF2FStateMachine::BuildStateMachine() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // The pain table has to exist first, because both pain states below start it by name as a child.
  if (!PainStateMachine::BuildPainStateTable()) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  const char* const names[] = {"F2F_Start",          "F2F_Inactive",          "F2F_Valid",      "F2F_Idle",
                               "F2F_NPCSpeaks",      "F2F_Pain_Speaking",     "F2F_Pain_Speaking_End",
                               "F2F_Pain_Idle",      "F2F_Pain_Idle_End",     "F2F_Grab_Pain",  "F2F_Terminate"};
  Framework::SMBuilderState* s[11] = {};
  for (int i = 0; i < 11; ++i)
    if ((s[i] = b.AddState(names[i], -1)) == nullptr) return false;
  // The names bind by position, so their order has to match the names array above; swapping two
  // entries in only one place would wire transitions to the wrong states.
  auto [start, inactive, valid, idle, speaks, painSpeaking, painSpeakingEnd, painIdle, painIdleEnd, grabPain,
        terminate] = s;
  constexpr std::uint32_t kInt = Framework::InterruptableStateMachine::kTestInterruptConsumed;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kAdd = Framework::InterruptableStateMachine::kMsgAddInterruptsHandled;
  constexpr std::uint32_t kRemove = Framework::InterruptableStateMachine::kMsgRemoveInterruptsHandled;
  constexpr std::uint32_t kInit = Framework::InterruptableStateMachine::kMsgReplaceInterruptsHandled;

  start->AddIntEnterMessage(kInit, kInterruptPain | kInterruptStart | kInterruptEnd, 4);
  // An NPC that is already paired falls through to the inactive state and waits there for a start
  // or pain interrupt; an unpaired one opens the conversation directly.
  start->AddTransition("F2F_Valid", kTestNotPaired);
  start->AddTransition("F2F_Inactive", kAlways);

  inactive->AddEnterMessage(kMsgClose);
  inactive->AddIntTransition("F2F_Valid", kInt, kInterruptStart, 4);
  inactive->AddIntTransition("F2F_Grab_Pain", kInt, kInterruptPain, 4);
  // The inactive state is also where a finished conversation lands, so its clean-up runs before an
  // unpaired NPC goes on to terminate.
  inactive->AddTransition("F2F_Terminate", kTestNotPaired);

  valid->AddEnterMessage(kMsgOpen);
  // Opening sets the terminate flag when the player's machine wasn't waiting for this NPC, so such
  // a conversation closes before it reaches idle.
  valid->AddTransition("F2F_Inactive", kTestTerminate);
  valid->AddIntTransition("F2F_Inactive", kInt, kInterruptEnd, 4);
  valid->AddTransition("F2F_Idle", kAlways);

  idle->AddEnterMessage(kMsgListen);
  // Only steps the NPC speaks, reputation chatter included, leave idle. When the player speaks,
  // the NPC's listening clip plays without a change of state.
  idle->AddTransition("F2F_NPCSpeaks", kTestSpeaking);
  idle->AddIntTransition("F2F_Inactive", kInt, kInterruptEnd, 4);
  idle->AddIntTransition("F2F_Pain_Idle", kInt, kInterruptPain, 4);
  idle->AddTransition("F2F_Inactive", kTestPartnerLeft);

  speaks->AddEnterMessage(kMsgSpeak);
  speaks->AddTransition("F2F_Idle", kTestStepOver);
  // A second way out for a stream that never reports its end; without it the NPC could stay in
  // this state for good.
  speaks->AddTransition("F2F_Idle", kTestLineOverrun);
  speaks->AddIntTransition("F2F_Inactive", kInt, kInterruptEnd, 4);
  speaks->AddIntTransition("F2F_Pain_Speaking", kInt, kInterruptPain, 4);
  speaks->AddTransition("F2F_Inactive", kTestPartnerLeft);

  // Pain runs the pain machine with pain interrupts off, then a short
  // recovery, and returns to the state it came from.
  auto pain = [&](Framework::SMBuilderState* st, const char* back, const char* end) {
    st->AddIntEnterMessage(kRemove, kInterruptPain, 4);
    st->AddEnterMessage(kMsgDropItem);
    st->AddEnterMessage(kMsgPainStimulus);
    // The exit message puts pain interrupts back whichever of the transitions below is taken, so
    // later hits are noticed again.
    st->AddIntExitMessage(kAdd, kInterruptPain, 4);
    st->AddChild(PainStateMachine::kTableName, true);
    // A grab goes straight back and skips the recovery state with its after-pain clip.
    st->AddTransition(back, kTestInGrab);
    st->AddIntTransition("F2F_Inactive", kInt, kInterruptEnd, 4);
    st->AddTransition(end, kNoChild);
    st->AddTransition("F2F_Inactive", kTestPartnerLeft);
  };
  pain(painSpeaking, "F2F_NPCSpeaks", "F2F_Pain_Speaking_End");
  pain(painIdle, "F2F_Idle", "F2F_Pain_Idle_End");
  painSpeakingEnd->AddEnterMessage(kMsgAfterPain);
  painSpeakingEnd->AddTransition("F2F_NPCSpeaks", kAlways);
  painIdleEnd->AddEnterMessage(kMsgAfterPain);
  painIdleEnd->AddTransition("F2F_Idle", kAlways);

  grabPain->AddEnterMessage(kMsgFlagBurnt);
  // A burnt NPC ends the machine; any other pain returns to the inactive state, which runs the
  // closing steps again.
  grabPain->AddTransition("F2F_Terminate", kTestBurnt);
  grabPain->AddTransition("F2F_Inactive", kAlways);

  // The NPC's conversation flag and interest points are put right before the terminate message
  // ends the machine.
  terminate->AddEnterMessage(kMsgEnding);
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_NPCF2FStateMachine_FactoryFn, "NPCF2FStateMachine");
}

// The context is the address of the owning object as an integer. Once an NPC is known it is kept,
// and later contexts are ignored.
void NPCF2FStateMachine::TakeNPCFrom(StateMachineSys::Context context) {
  if (m_pNPC == nullptr && context != 0)
    m_pNPC = Framework::_QueryInterface<NPC>(reinterpret_cast<Framework::Base*>(context), NPC::kInterfaceId);
}

// --- the player's machine ---

PlayerF2FSM* NPCF2FStateMachine::GetPlayerF2FSM() const {
  Sentient* partner = m_pTargetSentient.Get();
  if (partner == nullptr) return nullptr;
  return static_cast<PlayerF2FSM*>(partner->m_smTree.FindStateMachine(kPlayerF2FMachineID));
}

// Quietly does nothing once the player's machine is gone, which lets the clean-up call it at any
// time. PlayerFlag reads a missing machine as a cleared bit.
void NPCF2FStateMachine::SetPlayerFlag(std::uint32_t bit, bool on) const {
  PlayerF2FSM* p = m_pPlayerF2FSM.Get();
  if (p == nullptr) return;
  p->m_Face2FaceFlags.mFlags = on ? (p->m_Face2FaceFlags.mFlags | bit) : (p->m_Face2FaceFlags.mFlags & ~bit);
}

bool NPCF2FStateMachine::PlayerFlag(std::uint32_t bit) const {
  const PlayerF2FSM* p = m_pPlayerF2FSM.Get();
  return p != nullptr && (p->m_Face2FaceFlags.mFlags & bit) != 0;
}

// --- dialog steps ---

void NPCF2FStateMachine::DoDialogAction(VoiceOver* voiceOver, std::uint16_t variation, bool npcSpeaks,
                                        bool noBodyAnim) {
  m_pLastVoiceover = voiceOver;
  m_bReputationJustPlayed = 0;
  const DialogTree* tree = m_pNPC != nullptr ? m_pNPC->m_pDialogTree : nullptr;
  if (tree == nullptr || voiceOver == nullptr) return;
  m_bSpeaking = npcSpeaks ? 1 : 0;
  const char* subtitle = nullptr;
  const Common::guid128_t* audio = nullptr;
  const char* body;
  if (npcSpeaks) {
    subtitle = tree->GetSubtitleText(voiceOver->m_textString.get());
    if (const GuidStringPair* asset = tree->GetAudioAssetGuid(voiceOver->m_audioAsset.get())) {
      // The id is copied into a member because a queued request keeps a pointer to it until
      // permission arrives, long after this call has returned.
      m_lineGuid = asset->Guid();
      audio = &m_lineGuid;
    }
    body = tree->GetBodyAssetName(voiceOver->m_bodyActionAsset.get(), variation);
  } else {
    body = tree->GetBodyAssetName(voiceOver->m_bodyActionAssetNonSpeaker.get(), variation);
  }
  if (m_pNPC != nullptr) NPCPressureLog::Step(*m_pNPC, npcSpeaks, subtitle, body);
  DoDialogActionVoiceover(audio);
  // The text waits here until the stream reports that it is playing, since only then is its length
  // read for the display time. Setting it after the request also keeps a failure reported during
  // the request from wiping it.
  m_pPendingVoiceoverSubtitle = subtitle;
  DoNPCBodyAnim(body, noBodyAnim);
}

// Plays reputation chatter as a step. The chatter comes from the player's reputation tracker, so
// voiceOver supplies only the body clip and may be null. With no line remembered, IsStepOver goes
// by the chatter's status alone.
void NPCF2FStateMachine::DoReputationAction(VoiceOver* voiceOver, std::uint16_t variation, bool noBodyAnim) {
  const DialogTree* tree = m_pNPC != nullptr ? m_pNPC->m_pDialogTree : nullptr;
  Player* player = AsPlayer(m_pTargetSentient.Get());
  if (tree == nullptr || player == nullptr) return;
  m_pLastVoiceover = nullptr;
  m_bSpeaking = 1;
  m_bReputationJustPlayed = 1;
  // Set before the call so that a report arriving during it isn't overwritten; a refusal then sets
  // the status to none, which lets the step end at the next test.
  m_audioStreamStatus = kStatusWaiting;
  const VoiceoverStatusCallbackFunctor functor(&StaticVoiceoverStatusCallback, this);
  if (!player->m_reputationTracker.PlayReputationChatter(m_pNPC, functor, true)) m_audioStreamStatus = kStatusNone;
  const char* body =
      voiceOver != nullptr ? tree->GetBodyAssetName(voiceOver->m_bodyActionAssetNonSpeaker.get(), variation) : nullptr;
  DoNPCBodyAnim(body, noBodyAnim);
}

// Leaves the old value alone when the stream can't give a length, so 0xFFFFFFFF goes on meaning
// unknown.
void NPCF2FStateMachine::ReadStreamDuration() {
  std::uint32_t ms = 0;
  if (m_audioStream != 0 && Audio::StreamManager::GetStreamDuration(m_audioStream, ms)) m_audioDurationMS = ms;
}

// Gets an instance from the stream manager and loads the line into it; playback starts later, on
// the primed report. The instance is only borrowed: this class stops it, fades it or lets go of
// it, but never deletes it. Each failure ends with the status at none, so the step can't wait for
// a sound that won't come.
void NPCF2FStateMachine::PrimeLine(const Common::guid128_t* audio) {
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  m_pPlaybackInstance = vo != nullptr ? vo->GetPlaybackInstance() : nullptr;
  if (m_pPlaybackInstance == nullptr) {
    m_audioStreamStatus = kStatusNone;
    return;
  }
  const VoiceoverStatusCallbackFunctor functor(&StaticVoiceoverStatusCallback, this);
  const float pitch = m_pNPC != nullptr ? m_pNPC->m_chatterPitch : 1.0f;
  if (m_pPlaybackInstance->Prime(audio, functor, m_pNPC, kPlaybackFlags, pitch) == 0) m_audioStreamStatus = kStatusNone;
  // A failed prime may have reported through the callback and dropped the instance.
  m_audioStream = m_pPlaybackInstance != nullptr ? m_pPlaybackInstance->m_hAudioStream : 0;
  ReadStreamDuration();
  if (m_audioStream == 0) m_audioStreamStatus = kStatusNone;
}

// A step without sound returns before touching the status; IsAudioOver then finds no instance and
// no queued request and treats the sound as over.
void NPCF2FStateMachine::DoDialogActionVoiceover(const Common::guid128_t* audio) {
  if (audio == nullptr) return;
  VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr();
  const std::uint32_t answer =
      vo != nullptr ? vo->RequestPermissionToSpeak(m_pNPC, kPriority, kPermissionTimeout, &StaticVoPermissionCallback, this)
                    : VoiceoverStreamManager::kNoSlot;
  // Waiting goes in first because PrimeLine, and the callbacks it may set off, write the real
  // outcome over it.
  m_audioStreamStatus = kStatusWaiting;
  if (answer == VoiceoverStreamManager::kGranted)
    PrimeLine(audio);
  else if (answer == VoiceoverStreamManager::kQueued)
    m_pPendingVoiceoverGuid = audio;
  else
    m_audioStreamStatus = kStatusNone;
}

void NPCF2FStateMachine::StaticVoPermissionCallback(std::uint32_t answer, void* data) {
  // The audio layer reports from its update on the main thread, never
  // from the sound driver's.
  assert(g_thMain == nullptr || THREAD_iscurrent(nullptr));
  if (data != nullptr) static_cast<F*>(data)->VoPermissionCallback(answer);
}

// Delivers the later answer to a queued request. A grant primes the stored line, while a refusal
// or timeout drops it and marks the sound as over.
void NPCF2FStateMachine::VoPermissionCallback(std::uint32_t answer) {
  m_audioStreamStatus = kStatusWaiting;
  if (answer == VoiceoverStreamManager::kGranted) {
    if (m_pPendingVoiceoverGuid != nullptr) {
      const Common::guid128_t* audio = m_pPendingVoiceoverGuid;
      // Cleared before priming, so that if priming fails there is neither an instance nor a
      // request left and IsAudioOver lets the step end.
      m_pPendingVoiceoverGuid = nullptr;
      PrimeLine(audio);
    }
  } else if (answer == VoiceoverStreamManager::kRefused || answer == VoiceoverStreamManager::kTimedOut) {
    m_pPendingVoiceoverGuid = nullptr;
    m_audioStreamStatus = kStatusNone;
  }
}

void NPCF2FStateMachine::StaticVoiceoverStatusCallback(std::uint32_t stream, std::int32_t status, void* data) {
  // The audio layer reports from its update on the main thread, never
  // from the sound driver's.
  assert(g_thMain == nullptr || THREAD_iscurrent(nullptr));
  if (data != nullptr) static_cast<F*>(data)->VoiceoverStatusCallback(stream, static_cast<std::uint32_t>(status));
}

// Follows a line from primed through playing to its end. It can run inside a call to Prime or
// Play, which is why the callers read m_pPlaybackInstance afresh afterwards.
void NPCF2FStateMachine::VoiceoverStatusCallback(std::uint32_t stream, std::uint32_t status) {
  m_audioStreamStatus = status;
  switch (status) {
    case kStatusPrimed:
      PlayF2FVoiceover();
      break;
    case kStatusPlaying:
      // A playing report for some other stream must not use up this line's subtitle or length.
      if (stream != m_audioStream) break;
      // Read before the subtitle is shown, because the length sets how long the text stays up.
      ReadStreamDuration();
      if (m_pPendingVoiceoverSubtitle != nullptr) {
        if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr())
          m_subtitleSessionNumber = subtitles->SetSubtitle(m_pPendingVoiceoverSubtitle, m_audioDurationMS);
        LogSubtitle();
        // Clearing the text keeps a second playing report from showing it again.
        m_pPendingVoiceoverSubtitle = nullptr;
      }
      break;
    case kStatusNone:
    case kStatusFinished:
    case kStatusStopped:
      // The line has already ended by itself, so the instance is just let go without a stop.
      m_pPlaybackInstance = nullptr;
      m_audioStream = 0;
      m_audioDurationMS = 0xFFFFFFFF;
      m_pPendingVoiceoverSubtitle = nullptr;
      break;
    default:
      break;
  }
}

void NPCF2FStateMachine::LogSubtitle() const {
  if (!NPCTransitionLog::IsEnabled() || m_pNPC == nullptr) return;
  // Session 0: nothing shown (the subtitles are off in the options).
  if (m_subtitleSessionNumber != 0)
    NPCTransitionLog::ReportChannel().Print("NPC %08x: face to face subtitle \"%s\" for %u ms\n", m_pNPC->GetUID(),
                                            m_pPendingVoiceoverSubtitle, m_audioDurationMS);
  else
    NPCTransitionLog::ReportChannel().Print("NPC %08x: face to face subtitle \"%s\" not shown, subtitles off\n",
                                            m_pNPC->GetUID(), m_pPendingVoiceoverSubtitle);
}

// Called from the primed report. The status goes to waiting before Play, so that a report made
// during Play isn't overwritten, and the stream is read again afterwards because that report may
// have dropped the instance.
void NPCF2FStateMachine::PlayF2FVoiceover() {
  if (m_pPlaybackInstance == nullptr) return;
  m_pPlaybackInstance->SetPriority(kPriority);
  m_audioStreamStatus = kStatusWaiting;
  m_pPlaybackInstance->Play();
  m_audioStream = m_pPlaybackInstance != nullptr ? m_pPlaybackInstance->m_hAudioStream : 0;
  ReadStreamDuration();
  if (m_audioStream == 0) m_audioStreamStatus = kStatusNone;
}

// Leaves the status as it was; with the instance gone and no request queued, IsAudioOver already
// answers yes.
void NPCF2FStateMachine::StopAudio() {
  if (m_pPlaybackInstance != nullptr) m_pPlaybackInstance->Stop(false);
  m_pPlaybackInstance = nullptr;
  m_audioStream = 0;
  m_audioDurationMS = 0xFFFFFFFF;
}

void NPCF2FStateMachine::PlayAfresh(std::uint32_t anim) { PlayAnim(static_cast<int>(anim), true, true, false, 1.0f); }

// Also records the clip in the dialog manager and marks it as a conversation clip, when the NPC
// has a manager.
void NPCF2FStateMachine::PlayBodyAnim(std::uint32_t anim) {
  PlayAfresh(anim);
  if (m_pNPC == nullptr || m_pNPC->m_pDialogManager == nullptr) return;
  m_pNPC->m_pDialogManager->m_lastAnimPlayed = static_cast<std::int32_t>(anim);
  m_pNPC->m_pDialogManager->m_dialogFlags |= NPCDialogManager::kPlayingF2FAnim;
}

// A named clip either plays or, if the NPC doesn't know the name, is skipped with no substitute.
// Only a step without a name falls back to an emotional clip, and then only if the dialog manager
// lets the current one be overridden; a choice of 0 plays nothing.
void NPCF2FStateMachine::DoNPCBodyAnim(const char* name, bool noBodyAnim) {
  if (noBodyAnim || m_pNPC == nullptr) return;
  if (name != nullptr) {
    int id = 0;
    if (m_pNPC->StateIdFromName(name, id)) PlayBodyAnim(static_cast<std::uint32_t>(id));
    return;
  }
  NPCDialogManager* dm = m_pNPC->m_pDialogManager;
  if (dm == nullptr || !dm->CanAnimationBeOverridden()) return;
  const std::int32_t anim = dm->ChooseEmotionalAnim(true);
  if (anim != 0) PlayBodyAnim(static_cast<std::uint32_t>(anim));
}

// --- opening and closing ---

void NPCF2FStateMachine::InitializeNPCF2F() {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetBehaviorFlag(kBehaviorInF2F, true);
  m_bSpeaking = m_bTerminate = m_bReputationJustPlayed = 0;
  m_pLastVoiceover = nullptr;
  m_pTargetSentient = GetFirstPlayer();
  m_pPlaybackInstance = nullptr;
  m_audioStream = 0;
  m_audioStreamStatus = kStatusWaiting;
  m_audioDurationMS = 0xFFFFFFFF;
  // Has to follow the target assignment, because the lookup searches that sentient's machine tree.
  m_pPlayerF2FSM = GetPlayerF2FSM();
  // The player's side raises this flag when it wants the talk. Clearing it accepts; finding it
  // already clear, or finding no player machine, makes the table close the conversation.
  if (PlayerFlag(kPlayerWaitForNPC))
    SetPlayerFlag(kPlayerWaitForNPC, false);
  else
    m_bTerminate = 1;
  if (m_pNPC->m_posture == kPostureCrouched) {
    PlayAnim(static_cast<int>(kAnimIdle), true, true, false, 1.0f);
    m_pNPC->SetPosture(kPostureStanding);
  }
  m_pNPC->m_lastF2FTime = Time::g_simTimeElapsedMSec;
  if (NPCStateMachine* root = m_pNPC->GetNPCStateMachine(&m_pNPC->m_smTree)) root->ClearStateQueue();
}

// Undoes the opening and settles what happens to a line still playing. It runs on entry to the
// inactive state and again from the destructor, so each step has to tolerate work that is already
// done.
void NPCF2FStateMachine::UninitializeNPCF2F() {
  SetPlayerFlag(kPlayerWaitForNPC, false);
  if (m_pNPC != nullptr) {
    m_pNPC->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
    // The time is stamped only while the flag is still set, so a second clean-up doesn't move the
    // end of the conversation later.
    if (m_pNPC->GetBehaviorFlag(kBehaviorInF2F)) m_pNPC->m_lastF2FTime = Time::g_simTimeElapsedMSec;
    m_pNPC->SetBehaviorFlag(kBehaviorInF2F, false);
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags |= Qmhud::kFlagTargetRebuild | Qmhud::kFlagF2FJustEnded;

  const bool dead = m_pNPC != nullptr && m_pNPC->GetHealth() <= kDeadHealth;
  const LineEnd end = LineEndOf(m_pLastVoiceover);
  if (m_bReputationJustPlayed != 0) {
    // A reputation step remembers no line, so LineEndOf answers stop and the chatter is silenced
    // here.
    if (end != kLinePlaysOn && end != kLineFades && m_pNPC != nullptr) m_pNPC->StopChatter();
  } else if (m_audioStream != 0 && m_pPlaybackInstance != nullptr) {
    if (dead || end == kLineStops) {
      // A stopped line is no one's to own.
      m_pPlaybackInstance->Stop(false);
      m_pPlaybackInstance = nullptr;
      m_audioStream = 0;
    } else if (end == kLineFades) {
      Audio::FadeOpts fade;
      fade.seconds = kFadeSeconds;
      m_pPlaybackInstance->Fadeout(fade);
      m_pPlaybackInstance = nullptr;
    }
  }
  if (m_pNPC != nullptr) {
    if (m_pNPC->m_pDialogManager != nullptr)
      m_pNPC->m_pDialogManager->AudioDependencyNotification(m_pPlaybackInstance, m_audioStream);
    m_pNPC->RemoveTemporaryInterestPoint();
  }
  m_audioStream = 0;
  m_pPlaybackInstance = nullptr;
  m_audioDurationMS = 0xFFFFFFFF;

  // Reading m_pNPC without a check is allowed here because dead can only be true when it isn't
  // null.
  if (dead && m_pNPC->m_pDialogManager != nullptr) m_pNPC->m_pDialogManager->CleanUpAfterF2F(true);

  if (VoiceoverStreamManager* vo = VoiceoverStreamManager::GetSingletonPtr())
    vo->RemoveAnyPendingRequests(&StaticVoPermissionCallback, this);
  m_pPendingVoiceoverGuid = nullptr;
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr()) chatter->RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  // The subtitle goes away with the conversation, even when its line is left to play on. Session 0
  // means there is nothing to stop.
  if (m_subtitleSessionNumber != 0) {
    if (SubtitleManager* subtitles = SubtitleManager::GetSingletonPtr()) subtitles->Stop(m_subtitleSessionNumber);
    m_subtitleSessionNumber = 0;
  }
  m_pPendingVoiceoverSubtitle = nullptr;

  if (PlayerFlag(kPlayerFirstPressure)) {
    // Cleared before the pressure is applied, so a repeated clean-up doesn't add it twice.
    SetPlayerFlag(kPlayerFirstPressure, false);
    ApplyFirstF2FPressure();
  }
}

// Adds the pressure of a first talk, then may have the NPC remark on it. NPCs above the submission
// zone or without settings get neither.
void NPCF2FStateMachine::ApplyFirstF2FPressure() {
  NPC* npc = m_pNPC;
  if (npc == nullptr) return;
  const F2FPressureSettings* settings = npc->GetF2FPressureSettings();
  if (settings == nullptr || npc->IsAboveSubmissionZone()) return;
  float low = 0.0f, high = 0.0f;
  npc->GetAdjustedSubmissionZone(low, high);
  // Never lifted to the zone's upper bound: it stops 1.0 below it.
  const float amount = std::min(settings->m_F2FPressureFirstF2F, high - 1.0f - npc->m_pressure);
  npc->TestWeakSpot(WEAK_SPOT_TALK);
  npc->IncreasePressure(amount, true, false);
  // From here on only the spoken remark is held back; the pressure has already been added.
  if (npc->m_pDialogManager != nullptr && npc->m_pDialogManager->IsNPCBuildingVantorreControlled()) return;
  if (IsNPCInMRUList(npc, MRULIST_WorkedWithPlayer) || !npc->CanPlayPressureChatter()) return;
  npc->PlayChatterEvent(eCHATTER_MESSAGE_PRESSURE_FIRST_F2F, kPressureChatterOptions, VoiceoverStatusCallbackFunctor());
}

// --- the step ---

bool NPCF2FStateMachine::IsAudioOver() const {
  if (IsFinished(m_audioStreamStatus)) return true;
  if (m_pPlaybackInstance == nullptr && m_pPendingVoiceoverGuid == nullptr) return true;
  if (m_pPlaybackInstance != nullptr && m_pPlaybackInstance->m_hAudioStream == 0) return true;
  return m_audioStream == 0 && GetTimeInCurrentState() > kNoStreamGiveUpSeconds;
}

// Decides whether the current step has run its course. With no line remembered it ends at once,
// unless reputation chatter is still going.
bool NPCF2FStateMachine::IsStepOver() const {
  if (m_pLastVoiceover == nullptr)
    return m_bReputationJustPlayed == 0 || IsFinished(m_audioStreamStatus);
  const Sentient* partner = m_pTargetSentient.Get();
  const bool npcGrab = m_pNPC != nullptr && m_pNPC->IsInGrab();
  // A clip the NPC lacks counts as played.
  const bool npcAnimOver = AnimRefused() || (m_pNPC != nullptr && AnimOver(*m_pNPC));
  // The low two bits of the line's second flag word choose what to wait for: 0 the sound, 1 the
  // NPC's clip, 2 the partner's clip, 3 the sound and both clips. A word of 0x3001 therefore waits
  // for the NPC's clip here and lets the line play on at closing.
  switch (m_pLastVoiceover->m_nFlags2.get() & 0x3u) {
    case 0:
      return IsAudioOver();
    case 1:
      return npcAnimOver || npcGrab;
    case 2:
      return partner == nullptr || AnimOver(*partner) || partner->IsInGrab();
    default: {
      if (!IsAudioOver()) return false;
      // When both are in this particular pair of clips, their end or looping is ignored and the
      // step holds until 30 seconds into the state.
      if (partner != nullptr && m_pNPC != nullptr && partner->IsPlayingAnim(static_cast<int>(kAnimPartnerLong)) &&
          m_pNPC->IsPlayingAnim(static_cast<int>(kAnimNPCLong)))
        return GetTimeInCurrentState() > kLongPairSeconds;
      const bool partnerLoops = partner != nullptr && partner->IsPlayingLoopingAnim();
      const bool npcLoops = m_pNPC != nullptr && m_pNPC->IsPlayingLoopingAnim();
      // One looping clip on either side is enough to end the step, as is a grab or a lost partner;
      // otherwise both clips have to be over.
      return partner == nullptr || (npcAnimOver && AnimOver(*partner)) || npcLoops || partnerLoops || npcGrab;
    }
  }
}

bool NPCF2FStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                         const StateMachineSys::TransitionData* data) {
  TakeNPCFrom(context);
  switch (transitionId) {
    case kTestTerminate:
      return m_bTerminate != 0;
    case kTestSpeaking: {
      const bool speaking = m_bSpeaking != 0;
      // Reading the flag uses it up, so one step enters the speaking state once and the NPC then
      // listens until the next step.
      m_bSpeaking = 0;
      return speaking;
    }
    case kTestStepOver:
      return IsStepOver();
    case kTestPartnerLeft: {
      const Sentient* partner = m_pTargetSentient.Get();
      // The partner counts as gone when its own conversation flag is cleared, even if it still
      // exists.
      return partner == nullptr || !partner->GetBehaviorFlag(kBehaviorInF2F);
    }
    case kTestNotPaired:
      // A missing NPC counts as unpaired, so the inactive state can still reach terminate.
      return m_pNPC == nullptr || !m_pNPC->IsInPaired();
    case kTestInGrab:
      return m_pNPC != nullptr && m_pNPC->IsInGrab();
    case kTestBurnt:
      return m_pNPC != nullptr && (m_pNPC->m_flags2 & kNPC2BurntInF2F) != 0;
    case kTestLineOverrun:
      // A line of 4000 ms is given 5 + 4 = 9 seconds. An unknown length of 0xFFFFFFFF comes to
      // over four million seconds, so this test in effect never fires for it.
      return m_audioStream != 0 &&
             GetTimeInCurrentState() > kOverrunSeconds + static_cast<float>(m_audioDurationMS) / 1000.0f;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool NPCF2FStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                            std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // The machine's own messages are told apart by this range, so a new one has to lie between the
  // two bounds or it goes to the base class. Within the range the base class isn't called, even
  // for an id without a case.
  if (messageId < kMsgOpen || messageId > kMsgAfterPain)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  TakeNPCFrom(context);
  NPC* npc = m_pNPC;
  switch (messageId) {
    case kMsgOpen:
      InitializeNPCF2F();
      break;
    case kMsgListen:
      if (npc == nullptr) break;
      npc->UpdateInterestPointSet();
      npc->SetInterestPointHeadtracking(true);
      // Reaching idle tells the player's side that the NPC is ready for the next step.
      SetPlayerFlag(kPlayerWaitForNPC, false);
      npc->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 1;
      break;
    case kMsgSpeak:
      // Off only while the NPC speaks; listening and closing both turn it back on.
      if (npc != nullptr) npc->m_pBoneMods.m_htInfo.m_bWashOutWeightingsWhenFearful = 0;
      break;
    case kMsgEnding:
      if (npc == nullptr) break;
      npc->SetBehaviorFlag(kBehaviorInF2F, false);
      npc->UpdateInterestPointSet();
      break;
    case kMsgClose:
      UninitializeNPCF2F();
      break;
    case kMsgDropItem: {
      if (npc == nullptr || !npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) break;
      const Item* item = npc->m_pActiveItem.Get();
      // Only a drawn item of this one category is dropped; anything else stays in hand during the
      // pain.
      if (item != nullptr && item->m_itemCategory == kCategoryDroppedInPain) npc->DropActiveItem();
      break;
    }
    case kMsgPainStimulus: {
      if (npc == nullptr) break;
      Framework::Entity* inflictor = npc->m_lastDamageRecord.m_inflictor.Get();
      // The stimulus is reported only when the inflictor is a sentient, so other sources of damage
      // give the decision making nothing to react to.
      if (AsSentient(inflictor) != nullptr)
        npc->m_decisionMaking.ReportStimulus(npc, NPCDecisionMaking::STIMULUS__PAIN, inflictor);
      break;
    }
    case kMsgFlagBurnt: {
      if (npc == nullptr) break;
      const WeaponUtils::DamageData& d = npc->m_lastDamageRecord;
      // Explosions count as burns along with fire damage. The flag set here is what the transition
      // test of the grab pain state reads next.
      if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || (d.GetDamageMask() & WeaponUtils::DamageData::kMaskFire) != 0)
        npc->m_flags2 |= kNPC2BurntInF2F;
      break;
    }
    case kMsgAfterPain:
      if (npc == nullptr) break;
      // Standing and kneeling each have a recovery clip; in any other posture the state passes
      // without one.
      if (npc->m_posture == kPostureStanding)
        PlayAfresh(kAnimAfterPainStanding);
      else if (npc->m_posture == kPostureKneeling)
        PlayAfresh(kAnimAfterPainKneeling);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
