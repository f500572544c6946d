/*
 * Keeps the player's timers and condition flags current while the body machines act on them. The
 * table has a single state, main, which sends itself a run of update messages and carries three
 * child tables. HandleStateMessage turns each message into one Update method, which reads the
 * player and writes the result back as behaviour flags, player flags or fields of the shared
 * logical info. The methods do not call one another, so they meet only through that shared state.
 * Pressure, for example, loads the exclusion timers that another message counts down.
 */
#include <cmath>

#include "engine/core/matrix.h"
#include "foundation/default_allocator.h"
#include "framework/core/camera_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

constexpr float kPi = 3.14159265358979f;
// Metres per second to miles per hour.
constexpr float kMpsToMph = 2.236363649368286f;

// Behaviour flags the logical machine reads or keeps.
constexpr int kBehaviorEngaged = 2;
constexpr int kBehaviorInVehicle = 3;
constexpr int kBehaviorTargeting = 8;
constexpr int kBehaviorItemDrawn = 9;
constexpr int kBehaviorFreeAimBlock14 = 14;
constexpr int kBehaviorFreeAimBlock15 = 15;
// Besides stopping the movement probe, this flag keeps free aim off unless flag 17 is set as well.
constexpr int kBehaviorNoMovementTest = 16;
constexpr int kBehaviorFreeAimAllow17 = 17;
constexpr int kBehaviorRevealing = 27;
constexpr int kBehaviorSwitching = 29;
constexpr int kBehaviorInF2F = 37;
constexpr int kBehaviorFatigued = 45;
constexpr int kBehaviorSprinting = 53;
constexpr int kBehaviorFreeAiming = 55;


// Brings an angle into -pi to pi. The caller passes the difference of two atan2 results, at most 2
// pi either way, so one turn is enough: 3.0 - (-3.0) = 6.0 becomes about -0.283.
float WrapAngle(float a) {
  while (a > kPi) a -= 2.0f * kPi;
  while (a < -kPi) a += 2.0f * kPi;
  return a;
}

}  // namespace

PlayerLogicalSM::PlayerLogicalSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  // m_ExcludeTime holds lengths and is filled here for two exclusions only. The running countdowns
  // live in m_ExcludeTimer, which this leaves alone.
  m_pLogicalInfo->m_ExcludeTime[PlayerLogicalInfo::kExclusionFatigue] = m_pPlayer->m_playerSettings.m_FatigueTime;
  m_pLogicalInfo->m_ExcludeTime[PlayerLogicalInfo::kExclusionFirearmCompensation] = 0.4f;
}

StateMachineSys::StateMachine* S_PlayerLogicalSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerLogicalSM>(tableId, params);
}

void PlayerLogicalSM::BuildStateMachine() {
  // Makes repeated calls harmless: a table that is already registered is not built twice.
  if (StateTableBuiltOrNoManager("playerLogicalStateTable")) return;
  Framework::SMBuilder builder("playerLogicalStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* main = builder.AddState("main", -1);
  if (main == nullptr) return;
  // Relies on the message ids being consecutive. A new one has to lie between these two ends or it
  // is neither sent nor accepted by HandleStateMessage.
  for (std::uint32_t id = kMsgEngagement; id <= kMsgDistanceStatistic; ++id) main->AddUpdateMessage(id);
  main->AddChild("playerInventoryBrowserStateTable", true);
  main->AddChild("playerTargetingStateTable", true);
  main->AddChild("playerActionableTargetStateTable", true);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerLogicalSM_FactoryFn, "PlayerLogicalSM");
}

bool PlayerLogicalSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                         std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (messageId < kMsgEngagement || messageId > kMsgDistanceStatistic)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  const std::uint32_t behaviors = m_pLogicalInfo->m_EnabledBehaviors;
  switch (messageId) {
    case kMsgEngagement:
      if ((behaviors & PlayerLogicalInfo::kBehaviorEngagement) != 0) UpdateEngagement();
      break;
    case kMsgCrouch:
      // Crouching needs both switches, the logical one and the face-to-face one; either can hold
      // it off.
      if ((behaviors & PlayerLogicalInfo::kBehaviorCrouch) != 0 &&
          (m_pF2FInfo->m_enabledBehaviors & PlayerF2FInfo::kBehaviorCrouch) != 0)
        ProcessCrouch();
      break;
    case kMsgFreeAim:
      // Called even when the free aim switch is off, because UpdateFreeAim itself must then end an
      // aim in progress. It runs on simulation time, while engagement is measured on
      // g_elapsedTimeMSec.
      UpdateFreeAim(Time::g_simTimeElapsedMSec);
      break;
    case kMsgSprintRecovery:
      UpdateSprintRecovery(dt);
      break;
    case kMsgPressure:
      UpdatePressure(dt);
      break;
    case kMsgExclusionTimers:
      // With the switch off the timers freeze where they are, and the fatigued flag keeps its last
      // value.
      if ((behaviors & PlayerLogicalInfo::kBehaviorExclusionTimers) != 0) UpdateExclusionTimers(dt);
      break;
    case kMsgFacing:
      UpdateFacing();
      break;
    case kMsgMovementTest:
      UpdateMovementTest();
      break;
    case kMsgDistanceStatistic:
      UpdateDistanceStatistic(dt);
      break;
    default:
      break;
  }
  return true;
}

void PlayerLogicalSM::UpdateEngagement() {
  // Zero means no engagement has been recorded, so it must not be read as a start time.
  const std::uint32_t engaged = m_pLogicalInfo->m_EngageTime;
  m_pPlayer->SetBehaviorFlag(kBehaviorEngaged,
              engaged != 0 && Time::g_elapsedTimeMSec < engaged + kEngageDuration);
}

void PlayerLogicalSM::UpdateFreeAim(std::uint32_t simTime) {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  PlayerLogicalInfo& logical = *m_pLogicalInfo;
  const bool triggered = p.IsEventJustTriggered(kFreeAimToggleEventHash);

  const bool aimable = p.GetActiveGun() != nullptr || p.GetActiveThrowableItem() != nullptr;
  // A gun or throwable counts once it is drawn, or while a reveal or switch is under way. A
  // disposable attack item needs none of that.
  const bool ready = aimable && (p.GetBehaviorFlag(kBehaviorItemDrawn) || p.TestPlayerFlag(PlayerFlags::RevealRequested) ||
                                 p.GetBehaviorFlag(kBehaviorRevealing) || p.GetBehaviorFlag(kBehaviorSwitching));
  const bool possible = ready || p.m_pDisposableAttackItem.Get() != nullptr;
  // Sprinting blocks free aim except in the update where the toggle fires. Holding the right d-pad
  // down blocks it throughout.
  const bool allowed =
      (logical.m_EnabledBehaviors & PlayerLogicalInfo::kBehaviorFreeAim) != 0 &&
      !p.GetBehaviorFlag(kBehaviorInVehicle) &&
      !(p.GetBehaviorFlag(kBehaviorNoMovementTest) && !p.GetBehaviorFlag(kBehaviorFreeAimAllow17)) &&
      !p.GetBehaviorFlag(kBehaviorInF2F) && !p.GetBehaviorFlag(kBehaviorFreeAimBlock14) &&
      !p.GetBehaviorFlag(kBehaviorFreeAimBlock15) && !p.TestPlayerFlag(PlayerFlags::TargetLockedOn) &&
      p.m_EOITarget == nullptr && possible && !(p.GetBehaviorFlag(kBehaviorSprinting) && !triggered) &&
      !p.IsButtonHeld(ControllerManager::BUTTON_RIGHT_DPAD_DOWN) && !Player::IsCinematicBlocking();

  // Pressing d-pad down delays the return to aiming by kFreeAimDelay. The toggle sets the end time
  // to 0, which any simTime has passed, so aiming starts at once. If both come together, the delay
  // wins.
  if (p.IsButtonPressed(ControllerManager::BUTTON_RIGHT_DPAD_DOWN)) {
    logical.m_FreeAimTimeoutEndTime = simTime + kFreeAimDelay;
  } else if (triggered) {
    logical.m_FreeAimTimeoutEndTime = 0;
  }

  // PlayerFlags::FreeAiming records that the player wants to aim; kBehaviorFreeAiming, set further
  // down, says that he is aiming now.
  if (allowed && triggered) {
    const bool on = !p.TestPlayerFlag(PlayerFlags::FreeAiming);
    p.SetPlayerFlag(PlayerFlags::FreeAiming, on);
    PlayerReportChannel().Print("Player: free aim %s\n", on ? "on" : "off");
    if (on) {
      p.SendTutorialMsgCallback(TUTORIALMSGTYPE_ENTER_FREE_AIM, 0);
      p.mCanRotateCameraInFreeAim = 0;
      p.mFollowRemoteInFreeAim = 0;
    }
  } else {
    if (triggered) PlayerReportChannel().Print("Player: free aim refused%s\n", possible ? "" : " (nothing to aim)");
    // The wish is dropped only when there is nothing to aim. Through other blocks, such as a
    // vehicle, it survives and aiming resumes afterwards.
    if (!allowed && !possible) p.ClearPlayerFlag(PlayerFlags::FreeAiming);
  }

  if (allowed && p.TestPlayerFlag(PlayerFlags::FreeAiming) && simTime >= logical.m_FreeAimTimeoutEndTime) {
    if (!p.GetBehaviorFlag(kBehaviorFreeAiming)) {
      p.SetBehaviorFlag(kBehaviorFreeAiming, true);
      p.ClearPlayerFlag(PlayerFlags::TargetingSpreadState);
      PlayerReportChannel().Print("Player: free aiming\n");
    }
  } else {
    p.SetBehaviorFlag(kBehaviorFreeAiming, false);
    p.m_pFreeAimTarget = nullptr;
  }
}

void PlayerLogicalSM::UpdateSprintRecovery(float dt) {
  if (m_pPlayer->GetBehaviorFlag(kBehaviorSprinting)) return;
  float& fatigue = m_pLogicalInfo->m_FatigueSprintTime;
  // Recovers one second per second and stops at zero: 0.02 left with a dt of 0.033 gives 0, not
  // -0.013.
  fatigue = fatigue - dt > 0.0f ? fatigue - dt : 0.0f;
}

void PlayerLogicalSM::UpdatePressure(float dt) {
  for (int k = 0; k < PlayerLogicalInfo::kNumPressureKinds; ++k) {
    float& t = m_pLogicalInfo->m_PressureTime[k];
    if (m_pPlayer->TestPlayerFlag(PlayerFlags::PressureFirst + k)) {
      // An NPC target's own limits come with its pressure settings; until
      // then every target has the default.
      const float limit = kDefaultPressureLimit;
      float next = t + dt;
      if (next >= limit) {
        next = limit;
        // Reloaded on each update at the limit, so the recovery time cannot run out while the
        // pressure lasts. Pressure kind k and exclusion k must keep the same index.
        m_pLogicalInfo->m_ExcludeTimer[k] = m_pPlayer->m_playerSettings.m_F2FPressureRecoveryTime;
      }
      t = next;
    } else {
      t = t - dt > 0.0f ? t - dt : 0.0f;
    }
  }
}

void PlayerLogicalSM::UpdateExclusionTimers(float dt) {
  for (int i = 0; i < PlayerLogicalInfo::kNumExclusions; ++i) {
    float& timer = m_pLogicalInfo->m_ExcludeTimer[i];
    // Taken before the countdown, so the update that brings the fatigue timer to 0 still reports
    // fatigued and the next one clears it.
    const bool running = timer > 0.0f;
    if (running) timer = timer - dt > 0.0f ? timer - dt : 0.0f;
    // Fatigued while the fatigue timer runs; cleared once it is found run out.
    if (i == PlayerLogicalInfo::kExclusionFatigue) m_pPlayer->SetBehaviorFlag(kBehaviorFatigued, running);
  }
}

void PlayerLogicalSM::UpdateFacing() {
  std::uint32_t& behaviors = m_pLogicalInfo->m_EnabledBehaviors;
  // Without targeting there is no one to face, so the bit is set and cannot hold anything back.
  if (!m_pPlayer->GetBehaviorFlag(kBehaviorTargeting)) {
    behaviors |= PlayerLogicalInfo::kBehaviorFacingTarget;
    return;
  }
  const Framework::Entity* target = m_pPlayer->m_EOITarget;
  // Targeting with no target leaves the bit as it was.
  if (target == nullptr) return;
  const ZwMatrix* frame = m_pPlayer->GetMatrix();
  if (frame == nullptr) return;
  const ZwV3d from = m_pPlayer->GetPosition();
  const ZwV3d to = target->GetPosition();
  // Headings are measured from +z towards +x, hence x before z. Both angles must use that order
  // for their difference to mean anything.
  const float facing = std::atan2(frame->at.x, frame->at.z);
  const float towards = std::atan2(to.x - from.x, to.z - from.z);
  if (std::fabs(WrapAngle(towards - facing)) < kFacingAngle) {
    behaviors |= PlayerLogicalInfo::kBehaviorFacingTarget;
  } else {
    behaviors &= ~PlayerLogicalInfo::kBehaviorFacingTarget;
  }
}

void PlayerLogicalSM::UpdateMovementTest() {
  if (m_pPlayer->GetBehaviorFlag(kBehaviorNoMovementTest)) return;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  const float stickYaw =
      controls != nullptr ? controls->GetStickHeading(m_pPlayer->m_ControllerID, ControllerManager::STICK_LEFT, false)
                          : 0.0f;
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const float cameraYaw = cameras != nullptr ? cameras->GetActiveCamRot(m_pPlayer->m_PlayerID).y : 0.0f;
  // Stick heading is relative to the camera, so the two add up to a world heading. The sum needs
  // no wrapping, as only its sine and cosine are used.
  const float yaw = cameraYaw + stickYaw;
  const ZwV3d pos = m_pPlayer->GetPosition();
  ZwV3d target{pos.x + kMovementTestDistance * std::sin(yaw), pos.y, pos.z + kMovementTestDistance * std::cos(yaw)};
  ZwV3d reached = target;
  const Havok::CharacterProxy::TryMoveResult result =
      m_pPlayer->m_characterProxy.TryMove(&target, &reached, 1.0f - m_pPlayer->m_constrainMoveAngleCosine);
  const bool stuck = result == Havok::CharacterProxy::TRYMOVE_RESULT_STUCK;
  // Compared before the flag is written, so the report prints on a change and not on each update.
  if (stuck != m_pPlayer->TestPlayerFlag(PlayerFlags::MovementBlocked))
    PlayerReportChannel().Print("Player: movement %s\n", stuck ? "blocked" : "free");
  m_pPlayer->SetPlayerFlag(PlayerFlags::MovementBlocked, stuck);
}

void PlayerLogicalSM::UpdateDistanceStatistic(float dt) {
  if (m_pPlayer->GetBehaviorFlag(kBehaviorInVehicle)) return;
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  ZwV3d v{0.0f, 0.0f, 0.0f};
  m_pPlayer->GetVelocity(v);
  const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // Miles per hour over 3600 is miles per second, times dt is miles: 5 m/s is about 11.18 mph, or
  // 0.186 miles after a minute. Vertical speed counts too.
  scores->OffsetScoreValue(kDistanceWalkedScore, speed * kMpsToMph / 3600.0f * dt, false);
}

}  // namespace TULM::Modules
