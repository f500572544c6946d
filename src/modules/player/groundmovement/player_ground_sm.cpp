// The player on foot, the lower body's child in "groundMovement": the stick
// becomes a heading and a speed fraction eased in logarithmically over the
// transition time, and the idle, walk/run, sprint and turn clips are chosen
// by crouch and weapon; sprinting tires the player until the fatigue
// exclusion has run out, and a long plain idle becomes the ambient idle.
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Test ids for CheckTransition. An id without a case there falls through to PlayerSM, so a new
// test needs both an entry here and a case.
enum : std::uint32_t {
  kTestGoToIdle = 15,
  kTestWalkRun = 16,
  kTestTurn = 17,
  kTestTurnDone = 18,
  kTestEnterSprint = 19,
  kTestExitSprint = 20,
};
// Message ids must stay one unbroken run from kMsgGroundMovement to kMsgSprintOff:
// HandleStateMessage compares against those two ends and passes anything outside them to PlayerSM.
// A message added after kMsgSprintOff would never reach the switch unless the upper bound moves
// with it.
enum : std::uint32_t {
  kMsgGroundMovement = 40,
  kMsgInit = 41,
  kMsgSprintStart = 42,
  kMsgSprint = 43,
  kMsgIdle = 44,
  kMsgWalkRunClip = 45,
  kMsgSprintClip = 46,
  kMsgTurnClip = 47,
  kMsgTurnUpdate = 48,
  kMsgHeadTrackingOn = 49,
  kMsgHeadTrackingOff = 50,
  kMsgSprintOn = 51,
  kMsgSprintOff = 52,
};
// The base machines' numbers the table uses.
constexpr std::uint32_t kTestAlways = StateMachineSys::kTestAlways;

// Indices for GetBehaviorFlag and SetBehaviorFlag. The crouched and sprinting numbers are repeated
// in player_movement.cpp, where they choose turn limits and thresholds, so both places have to
// change together.
constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorEngaged = 2;
constexpr int kBehaviorInF2F = 37;
constexpr int kBehaviorSpecialMove = 38;
constexpr int kBehaviorFatigued = 45;
constexpr int kBehaviorSprinting = 53;
constexpr int kPlayerFlagNoSprintArms = 21;
// Seconds for which a tap still counts: one at 10.0 holds until just before 10.25.
constexpr float kSprintTapWindow = 0.25f;
constexpr float kRunStick = 0.8f;
constexpr float kIdleSpeed = 0.15f;
// Dead band around m_Average. The eased speed moves only while the stick's fraction is more than
// this away, which keeps it from hunting back and forth around the target.
constexpr float kEaseThreshold = 0.1f;
// Seconds of sprint left at which the breathing starts and begins to grow louder.
constexpr float kFatigueWarning = 8.0f;

// Clips.
constexpr std::uint32_t kClipCrouchWalk2HFirearm = 0x1ACB6186, kClipCrouchWalk = 0x8F2D9A2E;
constexpr std::uint32_t kClipRun2HFirearm = 0xA50904DA, kClipRun2HMeleeLong = 0xEE017029, kClipRun = 0x20391F0E;
constexpr std::uint32_t kClipSprint = 0x9984AC3A, kClipSprintArms2HFirearm = 0x83F77D22,
                        kClipSprintArms2HMelee = 0x7E353071;
constexpr std::uint32_t kClipTurnLeft = 0x8DC409B8, kClipTurnLeftCrouched = 0x2BBAC0FD;
constexpr std::uint32_t kClipTurnRight = 0x8DC409B2, kClipTurnRightCrouched = 0xA03D6A86;
constexpr std::uint32_t kClipAmbientIdle = 0x037E1A3B, kClipIdle = 0x46F5C7B4;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Gives null for clips without a report name, the weapon variants among them; PlayClip then prints
// nothing.
const char* ClipName(std::uint32_t clip) {
  switch (clip) {
    case kClipIdle: return "idle";
    case kClipAmbientIdle: return "ambient idle";
    case kClipRun: return "walk/run";
    case kClipCrouchWalk: return "crouched walk";
    case kClipSprint: return "sprint";
    case kClipTurnLeft: return "turn left";
    case kClipTurnRight: return "turn right";
    default: return nullptr;
  }
}

}  // namespace

PlayerGroundSM::PlayerGroundSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  m_GroundMovement.m_Player = m_pPlayer;
  if (m_pPlayer != nullptr) m_pPlayer->SetHeadTrackingBoneModsEnable();
}

// The machine can be destroyed in the middle of a sprint, so the work of kMsgSprintOff on the
// behavior bits is repeated here. The sprinting flag tells whether m_storedLogicalBehaviors holds
// a mask taken by kMsgSprintOn; without that check a stale mask could switch bits back on.
PlayerGroundSM::~PlayerGroundSM() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorSpecialMove, false);
  if (m_pPlayer->GetBehaviorFlag(kBehaviorSprinting)) {
    m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
    m_pPlayer->SetBehaviorFlag(kBehaviorSprinting, false);
  }
}

StateMachineSys::StateMachine* S_PlayerGroundSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerGroundSM>(tableId, params);
}

// Builds the shared table once; later calls leave at the first test. Each state lists the messages
// it gets on enter, update and exit and the tests that lead out of it. HandleStateMessage and
// CheckTransition give those numbers their meaning.
void PlayerGroundSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager("playerGroundStateTable")) return;
  Framework::SMBuilder b("playerGroundStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* idle = b.AddState("idle", -1);
  Framework::SMBuilderState* walk = b.AddState("walk_run", -1);
  Framework::SMBuilderState* sprint = b.AddState("sprint", -1);
  Framework::SMBuilderState* turn = b.AddState("turn", -1);
  // With any state lacking, the function leaves before CompileAndRegister, so a half-filled table
  // is never registered.
  if (init == nullptr || idle == nullptr || walk == nullptr || sprint == nullptr || turn == nullptr) return;
  init->AddEnterMessage(kMsgInit);
  init->AddExitMessage(kMsgHeadTrackingOff);
  init->AddTransition("walk_run", kTestWalkRun);
  init->AddTransition("turn", kTestTurn);
  init->AddTransition("idle", kTestAlways);

  idle->AddEnterMessage(kMsgInit);
  idle->AddEnterMessage(kMsgHeadTrackingOn);
  idle->AddUpdateMessage(kMsgIdle);
  idle->AddUpdateMessage(kMsgGroundMovement);
  idle->AddExitMessage(kMsgHeadTrackingOff);
  idle->AddTransition("turn", kTestTurn);
  idle->AddTransition("walk_run", kTestWalkRun);

  walk->AddEnterMessage(kMsgClearEngageTime);
  // The clip is chosen before the movement step, so the crouch and weapon state decide the clip
  // first and the speed and turn variables that go with it are written afterwards in the same
  // update.
  walk->AddUpdateMessage(kMsgWalkRunClip);
  walk->AddUpdateMessage(kMsgGroundMovement);
  walk->AddTransition("turn", kTestTurn);
  walk->AddTransition("idle", kTestGoToIdle);
  walk->AddTransition("sprint", kTestEnterSprint);
  walk->AddTransition("idle", PlayerSM::kTestMovementBlocked);

  sprint->AddEnterMessage(kMsgSetSpecialMove);
  sprint->AddEnterMessage(kMsgSprintStart);
  sprint->AddEnterMessage(kMsgClearEngageTime);
  sprint->AddEnterMessage(kMsgSprintOn);
  sprint->AddUpdateMessage(kMsgSprintClip);
  sprint->AddUpdateMessage(kMsgGroundMovement);
  sprint->AddUpdateMessage(kMsgSprint);
  sprint->AddExitMessage(kMsgClearSpecialMove);
  sprint->AddExitMessage(kMsgSprintOff);
  sprint->AddTransition("turn", kTestTurn);
  sprint->AddTransition("walk_run", kTestExitSprint);
  sprint->AddTransition("idle", PlayerSM::kTestMovementBlocked);

  // This state does not list kMsgGroundMovement, so kMsgTurnUpdate has to run the movement model
  // itself. Only that model's Update rewrites the turn flag, and without it kTestTurnDone would
  // never see the flag drop.
  turn->AddUpdateMessage(kMsgTurnClip);
  turn->AddUpdateMessage(kMsgTurnUpdate);
  turn->AddTransition("walk_run", kTestTurnDone);
  b.CompileAndRegister(kStateMachineID, &S_PlayerGroundSM_FactoryFn, "PlayerGroundSM");
}

// Movement and clip choice need the lowest bit set in both the player's ground movement mask and
// the F2F mask. While either is clear, the gated messages do nothing and the gated tests fail, so
// the state is held as it is.
bool PlayerGroundSM::Gated() const {
  return m_pPlayer != nullptr && (m_pPlayer->m_GroundMovementInfo.m_enabledBehaviors & 0x01) != 0 &&
         (m_pF2FInfo->m_enabledBehaviors & 0x01) != 0;
}

bool PlayerGroundSM::IsCrouched() const { return m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorCrouched); }
bool PlayerGroundSM::IsArmed2HFirearm() const {
  return m_pPlayer != nullptr && m_pPlayer->GetActiveCombatAnimType() == 2;
}
bool PlayerGroundSM::IsArmed2HMelee() const {
  return m_pPlayer != nullptr && m_pPlayer->GetActiveCombatAnimType() == 4;
}
// Written as a negated comparison so that a magnitude that is not a number counts as neutral, as
// does a missing player. A magnitude exactly at the dead zone is not neutral.
bool PlayerGroundSM::IsStickNeutral() const {
  return m_pPlayer == nullptr || !(m_pPlayer->GetStickMag(ControllerManager::STICK_LEFT, true) >= PadDeadZone());
}
bool PlayerGroundSM::IsStickRun() const {
  return m_pPlayer != nullptr && m_pPlayer->GetStickMag(ControllerManager::STICK_LEFT, false) > kRunStick;
}

// Records a fresh tap and then tells whether the last one is still within the window. A stored
// time of zero stands for no tap. Callers must have checked m_pPlayer, and must keep calling this
// while a tap matters, since the call itself does the recording.
bool PlayerGroundSM::SprintTapped(float now) {
  if (m_pPlayer->IsEventJustTriggered(m_pPlayer->GetEventHash(2))) m_GroundMovement.m_SprintTapTime = now;
  return m_GroundMovement.m_SprintTapTime > 0.0f && now - m_GroundMovement.m_SprintTapTime < kSprintTapWindow;
}

bool PlayerGroundSM::CanEnterSprint() {
  if (m_pPlayer == nullptr) return false;
  const float now = Time::g_simTimeElapsedInSec;
  const bool held = m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(3));
  // Evaluated on its own line rather than inside the condition below, so that a tap is recorded
  // even when the held event already suffices.
  const bool tapped = SprintTapped(now);
  return (held || tapped) && !m_pPlayer->GetBehaviorFlag(kBehaviorFatigued) && AnimDone() &&
         GetTimeInCurrentState() > 0.0f;
}

// Until AnimDone reports true the sprint goes on, whatever the stick, button or fatigue say. After
// that, any one of three things ends it: neither a held button nor a recent tap, fatigue, or a
// stick at or below kRunStick. A missing player ends it at once.
bool PlayerGroundSM::ShouldExitSprint() {
  if (m_pPlayer == nullptr) return true;
  if (!AnimDone()) return false;
  const float now = Time::g_simTimeElapsedInSec;
  const bool held = m_pPlayer->IsButtonHeld(ControllerManager::BUTTON_RIGHT_DPAD_DOWN);
  return (!held && !SprintTapped(now)) || m_pPlayer->GetBehaviorFlag(kBehaviorFatigued) || !IsStickRun();
}

void PlayerGroundSM::ProcessSprint() {
  if (m_pPlayer == nullptr) return;
  // Called only for its recording. ShouldExitSprint skips the tap check while the animation is
  // unfinished or the button is held, so a tap made then would otherwise be lost.
  SprintTapped(Time::g_simTimeElapsedInSec);
  PlayerLogicalInfo& logical = *m_pLogicalInfo;
  const float sprintTime = m_pPlayer->m_playerSettings.m_SprintTime;
  // The total is tested before this frame is added, so passing the limit takes effect on the next
  // update. Resetting the total gives the sprint after the exclusion its full time again.
  if (logical.m_FatigueSprintTime > sprintTime) {
    logical.StartExclusionTimer(PlayerLogicalInfo::kExclusionFatigue);
    logical.m_FatigueSprintTime = 0.0f;
    PlayerReportChannel().Print("Player: fatigued\n");
    return;
  }
  logical.m_FatigueSprintTime += Time::g_simFrameTimeInSec;
  const float remaining = sprintTime - logical.m_FatigueSprintTime;
  if (remaining < kFatigueWarning) {
    m_pPlayer->PlayFatigueAudio(true);
    // Louder as the time runs out: with 3 seconds left the volume is 0.2 + 0.1 * 5 = 0.7, and with
    // none left it reaches 1.0. PlayFatigueAudio comes first because starting a sound sets its own
    // first volume, which this then replaces.
    const float volume = logical.m_FatigueSprintTime > 0.0f ? 0.2f + 0.1f * (kFatigueWarning - remaining) : 0.2f;
    m_pPlayer->SetFatigueSoundVolume(volume);
  }
}

// Picks the idle clip by crouch first, then engagement, then weapon type; only an unarmed,
// standing, unengaged player reaches the two plain idles at the end.
void PlayerGroundSM::ProcessIdle(float frameTime) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  // Time is counted only after a frame that chose the plain idle. While the ambient clip or a
  // weapon idle is chosen, m_idleTime stands still.
  if (m_bPlayingIdleLastFrame != 0) {
    m_idleTime += frameTime;
    m_bPlayingIdleLastFrame = 0;
  }
  const int t = p.GetActiveCombatAnimType();
  std::uint32_t clip = 0;
  if (IsCrouched()) {
    clip = t == 2 ? 0x90E62591 : (t == 1 || t == 3 || t == 4) ? 0x05485E39 : 0xB51AAE76;
  } else if (p.GetBehaviorFlag(kBehaviorEngaged)) {
    clip = t == 4 ? 0x63F48098 : 0xCD15B392;
  } else if (t == 1) {
    clip = 0x8CFBCF88;
  } else if (t == 4) {
    clip = 0x63F48098;
  } else if (t == 3) {
    clip = 0x54141790;
  } else if (t == 2) {
    const int gun = p.GetActiveGunAnimType();
    // Gun types other than 2 and 3 give zero, and then no clip is asked for at the end of the
    // method.
    clip = gun == 3 ? 0x84DEF519 : gun == 2 ? 0xCF8E7241 : 0;
  } else if (m_idleTime > m_idleThreshold && !AmbientIdleDone()) {
    clip = kClipAmbientIdle;
    // The repeat threshold counts from the next frame on. With an idle time of 12 and a repeat
    // threshold of 5, the ambient clip stays chosen until AmbientIdleDone; then the time drops to
    // zero and the next ambient idle follows after 5 seconds of plain idle.
    m_idleThreshold = p.m_ambientIdleRepeatThreshold;
  } else {
    // A stretch played to its end starts the idle time again; asked for
    // once more it would start over instead.
    if (m_idleTime > m_idleThreshold) m_idleTime = 0.0f;
    clip = kClipIdle;
    m_bPlayingIdleLastFrame = 1;
  }
  if (clip != 0) PlayClip(clip, 1.0f);
}

// AnimDone does not say which clip has ended, so the ambient clip must also be the one playing.
// Otherwise a finished plain idle would pass for a finished ambient one.
bool PlayerGroundSM::AmbientIdleDone() const {
  return m_pPlayer->IsPlayingAnim(static_cast<int>(kClipAmbientIdle)) && AnimDone();
}

// Called on every update with the wanted clip; only a change is reported. Clips without a name are
// remembered as well, so going from run to a weapon run and back reports the run twice.
void PlayerGroundSM::PlayClip(std::uint32_t clip, float speed) {
  PlayAnim(static_cast<int>(clip), true, false, false, speed);
  if (clip == m_reportedClip) return;
  m_reportedClip = clip;
  if (const char* name = ClipName(clip)) PlayerReportChannel().Print("Player: %s\n", name);
}

// Runs the movement model and turns its raw speed fraction into m_Average. What is eased is a time
// in milliseconds between 0 and the transition time; the speed is derived from it, so speeding up
// and slowing down move along the same curve.
void PlayerGroundSM::ProcessGroundMovement(float frameTime) {
  if (m_pPlayer == nullptr) return;
  PlayerGroundMovement::Input input;
  input.m_frameTime = frameTime;
  PlayerGroundMovement::Output output;
  m_GroundMovement.Update(input, output);
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Unsigned subtraction gives the right interval even when the millisecond clock wraps.
  const std::uint32_t dt = now - m_pLogicalInfo->m_LastSimTime;
  const float transition = m_pPlayer->m_TransitionTime;
  // The range test comes before the cast because converting a float that does not fit an int is
  // undefined. Times below 1 ms and values that are not numbers become 0, which means no easing.
  const int maxTime = transition >= 1.0f && transition < 2147483647.0f ? static_cast<int>(transition) : 0;
  const std::int64_t current = m_CurrentTransitionTime;
  // 64 bits wide because adding a large unsigned interval to an int, or subtracting one, could
  // overflow before the clamp below.
  std::int64_t next = current;
  if (output.m_SpeedFraction > m_Average + kEaseThreshold) {
    next = current + dt;
  } else if (output.m_SpeedFraction < m_Average - kEaseThreshold) {
    // The slow-down of this frame as an unsigned count, clamped.
    const float slow = m_pPlayer->m_SlowdownPercentage * static_cast<float>(dt);
    // The fraction is dropped: 0.5 * 33 ms gives 16.5, so 16 ms are taken off. Speeding up adds
    // the full 33.
    const std::int64_t step = slow > 0.0f ? (slow < 4294967295.0f ? static_cast<std::int64_t>(slow) : 4294967295LL) : 0;
    next = current - step;
  }
  m_CurrentTransitionTime = static_cast<int>(next < 0 ? 0 : (next > maxTime ? maxTime : next));
  // A transition time that is not positive eases at once.
  const float fraction = maxTime > 0 ? static_cast<float>(m_CurrentTransitionTime) / static_cast<float>(maxTime)
                                     : (output.m_SpeedFraction > 0.0f ? 1.0f : 0.0f);
  // Maps 0 to 0 and 1 to 1 but rises fast at first: 250 ms of a 500 ms transition gives
  // log10(5.5), about 0.74.
  m_Average = Clamp(std::log10(1.0f + 9.0f * fraction), 0.0f, 1.0f);
  m_pPlayer->m_WQTVariables.m_WalkRunMoveStickSpeed = m_Average;
  m_pPlayer->m_WQTVariables.m_WalkRunTurnAmnt = output.m_TurnAmount;
  // Corresponds to less than about 4.6 percent of the transition time. The request stays set until
  // kMsgInit clears it on entering init or idle.
  if (m_Average < kIdleSpeed) m_GoToIdle = true;
  m_pLogicalInfo->m_LastSimTime = now;
}

void PlayerGroundSM::InitUpperBody() {
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->SetAnims(PlayerUpperBodyInfo::Anims{});
}

bool PlayerGroundSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestGoToIdle:
      return m_GoToIdle;
    case kTestWalkRun:
      return Gated() && !IsStickNeutral() && !TestPlayerFlag(PlayerFlags::MovementBlocked);
    case kTestTurn:
      return Gated() && (m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot) != 0;
    case kTestTurnDone:
      return Gated() && (m_GroundMovement.m_flags.mFlags & PlayerGroundMovement::kTurnOnTheSpot) == 0;
    case kTestEnterSprint:
      return Gated() && CanEnterSprint();
    case kTestExitSprint:
      // Not gated, unlike the entry test, so a sprint can end while movement is disabled.
      return ShouldExitSprint();
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerGroundSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                        const StateMessageData* data) {
  if (messageId < kMsgGroundMovement || messageId > kMsgSprintOff)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  // Without a player the message still counts as handled and is not offered to PlayerSM.
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  const PlayerSettings& s = p.m_playerSettings;
  switch (messageId) {
    case kMsgGroundMovement:
      if (Gated()) ProcessGroundMovement(dt);
      break;
    case kMsgInit:
      InitUpperBody();
      m_GoToIdle = false;
      m_idleTime = 0.0f;
      m_idleThreshold = p.m_ambientIdleThreshold;
      m_bPlayingIdleLastFrame = 0;
      break;
    case kMsgSprintStart:
      m_GroundMovement.m_SprintStartTime = Time::g_simTimeElapsedInSec;
      p.SetPosture(0);
      // Sprinting is done upright, so the crouch is dropped here on entry and again on each
      // kMsgSprintClip.
      p.SetBehaviorFlag(kBehaviorCrouched, false);
      break;
    case kMsgSprint:
      ProcessSprint();
      break;
    case kMsgIdle:
      if (Gated()) {
        ProcessIdle(dt);
        p.CheckBored(dt);
      }
      break;
    case kMsgWalkRunClip:
      if (Gated()) {
        std::uint32_t clip;
        float speed;
        if (IsCrouched()) {
          clip = IsArmed2HFirearm() ? kClipCrouchWalk2HFirearm : kClipCrouchWalk;
          speed = s.m_strafeCrouchwalkAnimationTuner;
        } else {
          const Item* item = GetPlayerActiveItem();
          // The long melee run needs an active item whose length value is 1; other two-handed
          // melee items use the common run.
          clip = IsArmed2HFirearm()                                                 ? kClipRun2HFirearm
                 : IsArmed2HMelee() && item != nullptr && item->m_meleeItemLength == 1 ? kClipRun2HMeleeLong
                                                                                    : kClipRun;
          speed = s.m_sprintRunWalkAnimationTuner;
        }
        PlayClip(clip, speed);
      }
      break;
    case kMsgSprintClip: {
      PlayClip(kClipSprint, s.m_sprintRunWalkAnimationTuner);
      const Item* item = GetPlayerActiveDrawnItem();
      if (item != nullptr && !TestPlayerFlag(kPlayerFlagNoSprintArms)) {
        std::uint32_t arms = 0;
        if (item->m_combatAnimType == 2) arms = kClipSprintArms2HFirearm;
        if (item->m_combatAnimType == 4 && item->m_itemHandUse == 2 && item->m_meleeItemLength == 1)
          arms = kClipSprintArms2HMelee;
        // The arms go on as a secondary animation, over the sprint clip asked for above.
        // Two-handed firearms and long two-handed melee items have one; for the rest arms stays
        // zero.
        if (arms != 0) PlaySecondaryAnim(static_cast<int>(arms), 0, 0, true, false, false, false, 1.0f);
      }
      p.SetBehaviorFlag(kBehaviorCrouched, false);
      break;
    }
    case kMsgTurnClip:
      if (Gated()) {
        // The sign comes from the previous movement step: kMsgTurnClip runs before kMsgTurnUpdate,
        // and on the first turn update the amount is the one left by the state before.
        const bool right = p.m_WQTVariables.m_WalkRunTurnAmnt > 0.0f;
        const std::uint32_t clip = right ? (IsCrouched() ? kClipTurnRightCrouched : kClipTurnRight)
                                         : (IsCrouched() ? kClipTurnLeftCrouched : kClipTurnLeft);
        PlayClip(clip, 1.0f);
      }
      break;
    case kMsgTurnUpdate:
      if (Gated()) {
        PlayerGroundMovement::Input input;
        input.m_frameTime = dt;
        PlayerGroundMovement::Output output;
        m_GroundMovement.Update(input, output);
        p.m_WQTVariables.m_WalkRunTurnAmnt = output.m_TurnAmount;
        m_Average = 0.0f;
        // Keeps the clock current during the turn. Otherwise the first movement step afterwards
        // would take the whole length of the turn as one frame and jump in speed.
        m_pLogicalInfo->m_LastSimTime = Time::g_simTimeElapsedMSec;
      }
      break;
    case kMsgHeadTrackingOn:
      if (!p.GetBehaviorFlag(kBehaviorInF2F)) {
        p.m_pBoneMods.m_htInfo.m_flags |= 0x10;
        // Zero rearms CheckBored, which parks the timer at -1 once the player has been bored. The
        // look-around can therefore happen once for each stay in idle.
        p.m_boredTimer = 0.0f;
      }
      break;
    case kMsgHeadTrackingOff:
      break;
    case kMsgSprintOn:
      p.SetBehaviorFlag(kBehaviorSprinting, true);
      // The mask must be taken before the crouch bit is cleared on the next line, or the end of
      // the sprint could not give it back.
      m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
      m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
      break;
    case kMsgSprintOff:
      p.SetBehaviorFlag(kBehaviorSprinting, false);
      // Bits are added back, not overwritten, so a behavior enabled during the sprint stays
      // enabled, and crouch returns only if it was enabled before.
      m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
      p.PlayFatigueAudio(false);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
