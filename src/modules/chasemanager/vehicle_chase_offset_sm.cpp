/*
 * Drives a chasing car through a ten-state machine: it follows its target by road, seeks an offset
 * point beside it, rams it or cuts it off, reverses out of trouble, stands as a road block, or is
 * moved to a new place and starts over. BuildStateTable ties message and test ids to states;
 * HandleStateMessage and CheckTransition turn those ids into calls. The steps share the chase
 * flags, several timers and the brain's controls, and some tests write to them as well as read
 * them. The three offset flags describe the chase slot taken from the brain, so they are cleared
 * together with its release. Teleport permission starts undecided at zero, is settled by the first
 * teleport check, and returns to zero after a successful teleport.
 */
#include "modules/chasemanager/vehicle_chase_offset_sm.h"

#include <algorithm>
#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/chasemanager/chase_manager.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "physics/default_raycast_wheel_collide.h"

namespace TULM::Modules {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;
using Vehicles::AICarBehavior;
using Vehicles::WhiteboxCar;

namespace {

constexpr float kPi = 3.14159265f;

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }
ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Scale(const ZwV3d& a, float s) { return ZwV3d{a.x * s, a.y * s, a.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthSq(const ZwV3d& a) { return Dot(a, a); }
// A zero vector comes back unchanged instead of being divided by zero. Dot products with it are
// then 0, which the angle tests below read as neither ahead nor behind.
ZwV3d Normalized(const ZwV3d& a) {
  const float l = std::sqrt(LengthSq(a));
  return l > 0.0f ? Scale(a, 1.0f / l) : a;
}
// The side of a unit heading, for offsets and the steering sign.
ZwV3d Side(const ZwV3d& h) { return ZwV3d{-h.z, h.y, h.x}; }
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Without a matrix the entity counts as facing +z, and RightOf then gives +x, so the two fallbacks
// form a matching pair.
ZwV3d AtOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}
ZwV3d RightOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
}

// The direction of travel when moving, else the entity's forward axis.
ZwV3d HeadingOf(const Framework::Entity& e) {
  ZwV3d v{0.0f, 0.0f, 0.0f};
  e.GetVelocity(v);
  // The limit is on the squared length, so a speed below one unit counts as standing. The
  // direction of such a small velocity would be mostly noise, and the body axis is steadier.
  if (LengthSq(v) >= 1.0f) return Normalized(v);
  return AtOf(e);
}

// The deadlines below are compared with this value as plain unsigned numbers, so both sides must
// come from this same clock.
std::uint32_t NowMs() { return static_cast<std::uint32_t>(Time::g_simTimeElapsedMSec); }

bool IsBurning(const WhiteboxCar& car) { return !car.m_burnVfxHandle.IsEmpty(); }

bool IsPoliceCar(const WhiteboxCar& car) { return car.m_ControllingFamily == FAMILY_TYPE_LAW; }

// The car moves to the position; a blocker faces the heading as it stands,
// any other car is reset onto the road facing it.
void PlaceCar(AICarBehavior& car, const ZwV3d& pos, const ZwV3d& heading, bool snapToGraph) {
  // The road blocker flag is read here and decides whether the car is reset, so a caller that
  // changes the car's role must set or clear the flag before calling.
  car.SetHeadingToDirection(heading);
  // The qualified name calls the WhiteboxCar version directly, even if a derived class overrides
  // SetPosition.
  car.WhiteboxCar::SetPosition(pos);
  if ((car.m_VehicleFlags & WhiteboxCar::kVehicleFlagRoadBlocker) == 0) car.Reset(snapToGraph, true, &heading);
}

}  // namespace

VehicleChaseOffsetStateMachine::VehicleChaseOffsetStateMachine(std::uint32_t tableId,
                                                               StateMachineSys::StateMachineParams* params)
    : VehicleAiStateMachine(tableId, params) {
  // The result can be null when the vehicle does not offer this interface, so users of the AI car
  // test it before use.
  m_pAICar = Framework::_QueryInterface<AICarBehavior>(GetVehicle(), AICarBehavior::kClassId);
}

bool VehicleChaseOffsetStateMachine::BuildStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // Building again is harmless: a table that is already registered is reported as a success before
  // any state is added.
  if (IsStateTableBuilt(kTableName)) return true;
  // The reverse state below names this machine's table as its child, so that table has to exist
  // first.
  if (!VehicleReverseStateMachine::BuildStateTable()) return false;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* follow = b.AddState("followEntity", -1);
  Framework::SMBuilderState* seek = b.AddState("seek", -1);
  Framework::SMBuilderState* maneuver = b.AddState("maneuver", -1);
  Framework::SMBuilderState* teleport = b.AddState("teleport", -1);
  Framework::SMBuilderState* slow = b.AddState("slow_then_reverse", -1);
  Framework::SMBuilderState* reverse = b.AddState("reverse", -1);
  Framework::SMBuilderState* block = b.AddState("block", -1);
  Framework::SMBuilderState* kill = b.AddState("kill", -1);
  Framework::SMBuilderState* done = b.AddState("done", -1);
  if (init == nullptr || follow == nullptr || seek == nullptr || maneuver == nullptr || teleport == nullptr ||
      slow == nullptr || reverse == nullptr || block == nullptr || kill == nullptr || done == nullptr)
    return false;

  // Entry point, and also the place a car returns to after a teleport or a finished reverse. The
  // test for followEntity is true in every case, so it stands behind the three that can fail.
  init->AddEnterMessage(kMsgChaseEnterInit);
  init->AddTransition("done", kTestChaseNoTarget);
  init->AddTransition("block", kTestChaseBlocker);
  init->AddTransition("seek", kTestChaseShouldSeek);
  init->AddTransition("followEntity", kTestChaseFollowAnyway);

  // The teleport check is added ahead of the follow update because FollowEntityUpdate reads the
  // flag it sets: a car about to be moved does not let its occupants out.
  follow->AddEnterMessage(kMsgChaseEnterFollow);
  follow->AddUpdateMessage(kMsgChaseTeleportCheck);
  follow->AddUpdateMessage(kMsgChaseFollowUpdate);
  follow->AddUpdateMessage(kMsgChaseStuckTimer);
  follow->AddTransition("teleport", kTestChaseTeleportNeeded);
  follow->AddTransition("seek", kTestChaseClose);
  follow->AddTransition("reverse", kTestStuckOrBlocked);
  follow->AddTransition("slow_then_reverse", kTestChasePlayerBehind);

  // Closeness divides this state from followEntity: Closeby(true) leads in and its negation leads
  // out. A manoeuvre starts from here, once the car holds a cutoff or ram offset.
  seek->AddEnterMessage(kMsgChaseEnterSeek);
  seek->AddUpdateMessage(kMsgChaseTeleportCheck);
  seek->AddUpdateMessage(kMsgChaseSeekUpdate);
  seek->AddUpdateMessage(kMsgChaseStuckTimer);
  seek->AddTransition("followEntity", kTestChaseNotClose);
  seek->AddTransition("done", kTestChaseSeekNoTarget);
  seek->AddTransition("teleport", kTestChaseTeleportNeeded);
  seek->AddTransition("reverse", kTestStuckOrBlocked);
  seek->AddTransition("maneuver", kTestChaseStartManeuver);

  // There is no teleport check and no stuck timer in this state. The manoeuvre ends when its own
  // timer runs out, when the car is no longer close, or when the target is gone.
  maneuver->AddEnterMessage(kMsgChaseEnterManeuver);
  maneuver->AddUpdateMessage(kMsgChaseManeuverUpdate);
  maneuver->AddTransition("seek", kTestChaseManeuverDone);
  maneuver->AddTransition("followEntity", kTestChaseManeuverNotClose);
  maneuver->AddTransition("done", kTestChaseManeuverNoTarget);

  // The move happens on entry. Unless the brain has teleporting disabled, which leads to kill, the
  // car goes back to init whether or not a place was found, and init picks the state that fits its
  // new role.
  teleport->AddEnterMessage(kMsgChaseEnterTeleport);
  teleport->AddExitMessage(kMsgChaseExitTeleport);
  teleport->AddTransition("kill", kTestChaseTeleportDisabled);
  teleport->AddTransition("init", StateMachineSys::kTestAlways);

  slow->AddEnterMessage(kMsgChaseEnterSlowdown);
  slow->AddEnterMessage(kMsgChaseReleaseOffset);
  slow->AddUpdateMessage(kMsgChaseStuckTimer);
  slow->AddUpdateMessage(kMsgChaseTeleportCheck);
  slow->AddUpdateMessage(kMsgChaseSlowdownUpdate);
  slow->AddTransition("teleport", kTestChaseTeleportNeeded);
  slow->AddTransition("reverse", kTestChaseSlowdownDone);

  // The child machine does the reversing. When it has ended, the car starts over from init; a
  // needed teleport can cut it short.
  reverse->AddEnterMessage(kMsgChaseReleaseOffset);
  reverse->AddUpdateMessage(kMsgChaseStuckTimer);
  reverse->AddUpdateMessage(kMsgChaseTeleportCheck);
  reverse->AddChild(VehicleReverseStateMachine::kTableName, true);
  reverse->AddTransition("teleport", kTestChaseTeleportNeeded);
  reverse->AddTransition("init", StateMachineSys::kTestNoChildren);

  // Teleporting is the one way out of this state, so a blocker keeps standing until it is far
  // enough from the target or has been parked out of view long enough.
  block->AddUpdateMessage(kMsgChaseBlockUpdate);
  block->AddUpdateMessage(kMsgChaseStuckTimer);
  block->AddUpdateMessage(kMsgChaseTeleportCheck);
  block->AddTransition("teleport", kTestChaseTeleportNeeded);

  // Nothing runs while the car waits here. It is deleted on exit, once kTestChaseFarFromCamera
  // finds it far enough away for that not to be seen.
  kill->AddExitMessage(kMsgChaseExitKill);
  kill->AddTransition("done", kTestChaseFarFromCamera);

  done->AddEnterMessage(kMsgChaseEnterDone);
  return b.CompileAndRegister(kStateMachineID, &S_VehicleChaseOffsetStateMachine_FactoryFn, kTableName);
}

StateMachine* VehicleChaseOffsetStateMachine::S_VehicleChaseOffsetStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleChaseOffsetStateMachine(tableId, params);
}

void VehicleChaseOffsetStateMachine::InitializeChild(StateMachine& child) {
  // The id check makes the static_cast below valid. The child receives the target's position as it
  // is at this moment, not the entity, so it does not track later movement.
  if (child.GetStateMachineID() != VehicleReverseStateMachine::kStateMachineID) return;
  if (const Framework::Entity* target = GetTarget())
    static_cast<VehicleReverseStateMachine&>(child).m_DesiredTarget = target->GetPosition();
}

// Null when there is no brain, as for GetTarget below. Both are looked up afresh in each step, so
// a car or target that changes is noticed at the next one.
WhiteboxCar* VehicleChaseOffsetStateMachine::GetCar() const {
  return m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
}

Framework::Entity* VehicleChaseOffsetStateMachine::GetTarget() const {
  return m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetTargetEntity() : nullptr;
}

const ChaseManeuverTuning* VehicleChaseOffsetStateMachine::Tuning() const {
  return ChaseManager::GetChaseManeuverTuningStatic();
}

// --- messages and tests ---

bool VehicleChaseOffsetStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                        std::uint32_t actorFlags, std::uint32_t messageId,
                                                        const StateMachineSys::StateMessageData* data) {
  WhiteboxCar* car = GetCar();
  switch (messageId) {
    case kMsgChaseEnterInit:
      m_LastCanReachCheckTime = -1.0f;
      if (car != nullptr) car->SetDeletionPolicy(&VehicleBrain::ChaserVehicleDeletionPolicyCallbackFn);
      return true;
    case kMsgChaseEnterFollow:
      // The slot goes back on entry because following uses the road and not an offset point. This
      // also clears the cutoff and ram flags, so a later seek does not begin with an old manoeuvre
      // pending.
      ReleaseChaseOffset();
      if (AICarBehavior* ai = GetAICar()) {
        ai->m_VehicleFlags |= WhiteboxCar::kVehicleFlagChaseCar;
        ai->SetRuleBreaker(GetFirstPlayer());
        // Passing the present forward axis as the heading lets the car keep facing the way it
        // already does through the reset.
        const ZwV3d at = AtOf(*ai);
        ai->SoftReset(true, &at);
      }
      return true;
    case kMsgChaseFollowUpdate:
      FollowEntityUpdate(dt);
      return true;
    case kMsgChaseTeleportCheck:
      // This has to come before the necessity test. A deadline of 0 means undecided and would let
      // the teleport through, even for a car far ahead of its target that should be held back for
      // a while.
      UpdateTeleportSuppression();
      SetChaseFlag(CHASE_FLAG_TELEPORT_NEEDED, IsTeleportNecessary());
      return true;
    case kMsgChaseEnterSeek:
      if (m_pVehicleBrain != nullptr) {
        // The value is read back after the call: 0 marks a plain offset. SeekToTargetUpdate later
        // trades a plain offset for another one when the car gets near its point.
        int offsetFlavor = 2;
        m_pVehicleBrain->AcquireBrainChaseOffset(offsetFlavor);
        SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET, offsetFlavor == 0);
      }
      return true;
    case kMsgChaseSeekUpdate:
      SeekToTargetUpdate(dt, true);
      return true;
    case kMsgChaseEnterTeleport:
      Teleport();
      return true;
    case kMsgChaseExitTeleport:
      // ShouldSeekToTarget refuses while this flag is set, so leaving it on would send the car
      // from init to followEntity even if the target is close and reachable.
      SetChaseFlag(CHASE_FLAG_TELEPORT_NEEDED, false);
      return true;
    case kMsgChaseEnterDone:
      ReleaseChaseOffset();
      Terminate();
      return true;
    case kMsgChaseExitKill:
      ReleaseChaseOffset();
      if (car != nullptr) PXD::CEventHandler::Delete(car);
      return true;
    case kMsgChaseStuckTimer:
      // Measures unbroken time spent pressing the throttle without getting anywhere. A single
      // update with the throttle at 0.5 or less, or with enough speed, starts it again from zero,
      // so a car that is braking or waiting does not count as stuck.
      if (m_pVehicleBrain != nullptr && car != nullptr &&
          !m_pVehicleBrain->HasFlag(VehicleBrain::BRAIN_FLAG_OCCUPANTS_EXITED) &&
          m_pVehicleBrain->m_Acceleration > 0.5f && car->GetSpeedMPH() < kStuckSpeedMph)
        m_StuckTimer += dt;
      else
        m_StuckTimer = 0.0f;
      return true;
    case kMsgChaseEnterManeuver:
      ManeuverInit();
      return true;
    case kMsgChaseManeuverUpdate:
      ManeuverUpdate(dt);
      return true;
    case kMsgChaseBlockUpdate:
      UpdateBlockTarget(dt);
      return true;
    case kMsgChaseReleaseOffset:
      ReleaseChaseOffset();
      return true;
    case kMsgChaseEnterSlowdown:
      m_SlowdownDuration = 1.5f + PXD::RealRand();
      if (HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET)) m_SlowdownDuration += 4.0f;
      return true;
    case kMsgChaseSlowdownUpdate:
      // Full brake and no throttle; the steering is left as the previous state set it.
      if (m_pVehicleBrain != nullptr) {
        m_pVehicleBrain->SetBraking(1.0f);
        m_pVehicleBrain->SetHandbrake(false);
        m_pVehicleBrain->SetAcceleration(0.0f);
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool VehicleChaseOffsetStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                     std::uint32_t transitionId,
                                                     const StateMachineSys::TransitionData* data) {
  const float t = static_cast<float>(context) * 0.001f;
  switch (transitionId) {
    case kTestChaseFollowAnyway:
      return true;
    case kTestChaseNoTarget:
    case kTestChaseSeekNoTarget:
    case kTestChaseTargetGone:
    case kTestChaseManeuverNoTarget:
      return GetTarget() == nullptr;
    case kTestChaseShouldSeek:
    case kTestChaseShouldSeekAgain:
      return ShouldSeekToTarget(t);
    case kTestChaseNotClose:
    case kTestChaseManeuverNotClose:
      return !Closeby(true);
    case kTestChaseStartManeuver:
      return ShouldStartManeuver();
    case kTestChaseTeleportNeeded:
      // The flag alone is not enough. Some time must have passed in the state, so a car does not
      // leave a state in the same instant it entered it.
      return HasChaseFlag(CHASE_FLAG_TELEPORT_NEEDED) && GetTimeInCurrentState() > 0.0f;
    case kTestChaseClose:
      return Closeby(true);
    case kTestChaseBlocker: {
      const AICarBehavior* ai = GetAICar();
      return ai != nullptr && (ai->m_VehicleFlags & WhiteboxCar::kVehicleFlagRoadBlocker) != 0;
    }
    case kTestChaseTeleportDisabled:
      return m_pVehicleBrain == nullptr || !m_pVehicleBrain->HasFlag(VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED);
    case kTestChaseManeuverDone:
      return m_ManeuverTimer <= 0.0f;
    // A test with side effects: it runs a timer by dt and may turn the car round, so it should be
    // evaluated once per update. In view of the camera it passes, and the car slows and reverses;
    // out of view the car is flipped on the spot instead.
    case kTestChasePlayerBehind: {
      AICarBehavior* ai = GetAICar();
      const Player* player = GetFirstPlayer();
      if (ai == nullptr || ai->IsParked() || player == nullptr) return false;
      const ZwV3d fwd = AtOf(*ai);
      const ZwV3d pos = ai->GetPosition();
      const ZwV3d d = Normalized(Sub(player->GetPosition(), pos));
      // -0.707 is the cosine of 135 degrees, so the player must be within 45 degrees of straight
      // behind. If both stand on the same point the dot product is 0 and the test fails.
      if (Dot(fwd, d) >= -0.707f) {
        m_OffCameraBehindTimer = 0.0f;
        return false;
      }
      if (!OffCamera(pos, false, false)) {
        m_OffCameraBehindTimer = 0.0f;
        return true;
      }
      // After a full second unseen the car is turned to face the other way. The player is then in
      // front of it, so the next call takes the branch above and clears the timer.
      if (m_OffCameraBehindTimer >= 1.0f) {
        PlaceCar(*ai, pos, Scale(fwd, -1.0f), false);
        return false;
      }
      m_OffCameraBehindTimer += dt;
      return false;
    }
    case kTestChaseSlowdownDone: {
      const WhiteboxCar* car = GetCar();
      const float speed = car != nullptr ? car->GetSpeedGUPS() : 0.0f;
      const float inState = GetTimeInCurrentState();
      // A car that was already slow on entry may reverse at once; one that slows later waits out
      // the duration. With a duration of 1.6, a slow car leaves after 1.6 seconds, while one still
      // above the speed limit leaves only after 2.
      if (speed < kTwentyFiveMph) return inState < 0.1f || inState >= m_SlowdownDuration;
      return inState > m_SlowdownDuration && inState > 2.0f;
    }
    case kTestChaseFarFromCamera: {
      const WhiteboxCar* car = GetCar();
      // With no car left there is nothing to hide, and the machine can go on to done.
      if (car == nullptr) return true;
      const ZwV3d pos = car->GetPosition();
      const float d2 = GetDistanceFromCameraSquared(pos);
      // The distances are squared: beyond 100 units the view does not matter, between 50 and 100
      // the car must also be off camera, and nearer than that it stays.
      return d2 > 10000.0f || (d2 > 2500.0f && OffCamera(pos, false, false));
    }
    default:
      return VehicleAiStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// --- target point, closeness and reach ---

void VehicleChaseOffsetStateMachine::CalcTargetPos(ZwV3d& p) {
  // The offsets are refreshed at each call because the slot can change between updates. Without a
  // brain the last values stay in use.
  if (m_pVehicleBrain != nullptr) m_pVehicleBrain->GetChaseOffsets(m_OffsetToTargetLeftRight, m_OffsetToTargetFrontBack);
  const Framework::Entity* target = GetTarget();
  if (target == nullptr) {
    p = ZwV3d{0.0f, 0.0f, 0.0f};
    return;
  }
  // The offsets follow the direction of travel, so the point does not swing with the body of a
  // skidding target. For a target at the origin heading +z with offsets 3 left-right and 10
  // front-back, the point is (-3, 0, 10).
  const ZwV3d h = HeadingOf(*target);
  p = Add(Add(target->GetPosition(), Scale(h, m_OffsetToTargetFrontBack)), Scale(Side(h), m_OffsetToTargetLeftRight));
}

bool VehicleChaseOffsetStateMachine::Closeby(bool overrideHeadOn, float* pDistSq) {
  // Zeroed before the early returns, so a caller that wants only the distance reads 0 when nothing
  // could be measured. IsTeleportNecessary relies on this: 0 is within its limits, and no teleport
  // follows.
  if (pDistSq != nullptr) *pDistSq = 0.0f;
  const Framework::Entity* target = GetTarget();
  const WhiteboxCar* car = GetCar();
  if (target == nullptr || car == nullptr || m_pVehicleBrain == nullptr) return false;
  ChaseManager* chase = PlayersChaseManager();
  const ZwV3d carPos = car->GetPosition();
  if (m_pVehicleBrain->GetTargetSentient() != nullptr) {
    if (chase == nullptr) return false;
    // For a sentient target the distance is taken to the point on the road found by the chase's
    // node visitor, not to the target itself. While the chase time is negative, the player's
    // position stands in for it.
    ZwV3d ref = chase->m_ChaseNodeVisitor.m_closestPosOnConn;
    if (chase->m_ChaseTime < 0.0f) {
      const Player* player = GetFirstPlayer();
      ref = player != nullptr ? player->GetPosition() : target->GetPosition();
    }
    const float d2 = LengthSq(Sub(ref, carPos));
    if (pDistSq != nullptr) *pDistSq = d2;
    return d2 <= kCloseSq;
  }
  const float d2 = LengthSq(Sub(target->GetPosition(), carPos));
  if (pDistSq != nullptr) *pDistSq = d2;
  // The distance has already been written here, so it is valid even though a missing chase manager
  // makes the answer false.
  if (chase == nullptr) return false;
  float limit = chase->m_SeekDistanceSquared;
  // Below -0.5 the two face more than 120 degrees apart. Such cars get their own seek limit;
  // callers passing false keep the common one.
  if (overrideHeadOn && Dot(AtOf(*target), AtOf(*car)) < -0.5f) limit = kHeadOnSeekSq;
  return d2 <= limit;
}

bool VehicleChaseOffsetStateMachine::ShouldSeekToTarget(float t) {
  // A car waiting to be moved should not start seeking from a place it is about to leave.
  if (HasChaseFlag(CHASE_FLAG_TELEPORT_NEEDED)) return false;
  Framework::Entity* target = GetTarget();
  VehicleProxy* proxy = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetProxy() : nullptr;
  const WhiteboxCar* car = GetCar();
  // If this fails, no flag is touched and the function returns the answer of the last look.
  if (Closeby(true) && target != nullptr && proxy != nullptr && car != nullptr) {
    const unsigned int id = target->GetUID();
    const ZwV3d targetPos = target->GetPosition();
    const bool reachable = proxy->CanReach(targetPos, &id, 0);
    m_LastCanReachCheckTime = t;
    if (reachable) {
      m_LastTargetPos = targetPos;
      SetChaseFlag(CHASE_FLAG_TARGET_REACHABLE, true);
      SetChaseFlag(CHASE_FLAG_SEEK_LAST_POSITION, false);
    } else if (HasChaseFlag(CHASE_FLAG_TARGET_REACHABLE)) {
      // The target cannot be reached now but could be before. Its last reachable position will do
      // if it still lies ahead of the front bumper and can itself be reached; otherwise both flags
      // are dropped and the car has to find its way by road.
      const ZwV3d ahead = Sub(m_LastTargetPos, proxy->GetFrontBumperPosition());
      if (Dot(ahead, AtOf(*car)) > 0.0f && proxy->CanReach(m_LastTargetPos, &id, 1)) {
        SetChaseFlag(CHASE_FLAG_SEEK_LAST_POSITION, true);
      } else {
        SetChaseFlag(CHASE_FLAG_TARGET_REACHABLE, false);
        SetChaseFlag(CHASE_FLAG_SEEK_LAST_POSITION, false);
      }
    }
  }
  return HasChaseFlag(CHASE_FLAG_TARGET_REACHABLE);
}

// --- following and seeking ---

void VehicleChaseOffsetStateMachine::FollowEntityUpdate(float dt) {
  WhiteboxCar* car = GetCar();
  if (car == nullptr || m_pVehicleBrain == nullptr) return;
  if (!HasChaseFlag(CHASE_FLAG_TELEPORT_NEEDED)) {
    const bool patroller = (car->m_GameplayFlags & Vehicles::VEHICLE_FLAG_IS_PATROLLER) != 0;
    const bool mayExit = m_StuckTimer >= kStuckExitTime || IsBurning(*car) ||
                         (!patroller && PlayersChaseManager() == nullptr);
    // A true result means the call has already set the controls for stopping. Carrying on would
    // let the AI driver's input overwrite them.
    if (mayExit && StopVehicleAndSpawnOccupantsIfAppropriate(dt)) return;
  }
  AICarBehavior* ai = GetAICar();
  if (ai == nullptr) return;
  ai->UpdateDriving(dt);
  if (ai->m_pAIDriver == nullptr) return;
  // The driver's own pedals and wheel are copied into the brain, so the brain's controls match
  // what the car does while it follows the road. The stuck timer depends on that throttle value.
  const Vehicles::DefaultWheeledDriverInput* input = ai->m_pAIDriver->m_vehicle.GetInput();
  if (input == nullptr) return;
  m_pVehicleBrain->SetSteering(input->getSteeringWheelInput());
  m_pVehicleBrain->SetBraking(input->getBrakePedalInput());
  m_pVehicleBrain->SetAcceleration(input->getAcceleratorPedalInput());
  m_pVehicleBrain->SetHandbrake(input->getHandbrakeOn());
  m_pVehicleBrain->SetReversing(input->getTryingToReverse());
}

float VehicleChaseOffsetStateMachine::GetRelativeStoppingDistanceSquared() {
  const Framework::Entity* target = GetTarget();
  const WhiteboxCar* car = GetCar();
  if (target == nullptr || car == nullptr || m_pVehicleBrain == nullptr) return 0.0f;
  const float ts = m_pVehicleBrain->GetTargetSpeedGUPS();
  // Only the part of the target's speed along the car's heading is subtracted. At 20 behind a
  // target doing 15 the same way, v is 5; head-on it is 35.
  const float v = car->GetSpeedGUPS() - ts * Dot(HeadingOf(*target), HeadingOf(*car));
  // The distance grows a little faster than the speed: v of 35 gives 35 * 1.0525, about 36.8.
  // Squaring drops the sign, so a car slower than its target gets a positive value too, and the
  // caller has to compare the speeds itself.
  const float d = v * (1.0f + 0.0015f * v);
  return d * d;
}

// The two references come in holding the caller's defaults, full throttle and no brake. Branches
// that write nothing leave these in force.
void VehicleChaseOffsetStateMachine::UpdateAccelAndBrakingForSeek(float& accel, float& brake, float distanceSQ,
                                                                  const ZwV3d& targetHeading, const ZwV3d& heading) {
  const WhiteboxCar* car = GetCar();
  if (car == nullptr || m_pVehicleBrain == nullptr) return;
  const float requested = m_pVehicleBrain->m_Braking;
  // Braking starts at m and grows by a fifth per update from the brake last requested, up to 1.
  // From 0.25 it goes to 0.30 and 0.36, and reaches full force on the eighth step after the first,
  // so the car does not lock up at once.
  auto ramp = [requested](float m) { return std::min(std::max(m, 1.2f * requested), 1.0f); };
  const float stop2 = GetRelativeStoppingDistanceSquared();
  const float speed = car->GetSpeedGUPS();
  const float ts = m_pVehicleBrain->GetTargetSpeedGUPS();
  if (distanceSQ < stop2) {
    // Within 45 degrees of the target's heading the car matches speed with it. At larger angles it
    // only brakes, and only above the speed limit tested further down.
    if (Dot(targetHeading, heading) > 0.707f) {
      const WhiteboxCar* targetCar = m_pVehicleBrain->GetTargetCar();
      const Vehicles::DefaultWheeledDriverInput* input = targetCar != nullptr ? targetCar->GetInput() : nullptr;
      const bool braking = input != nullptr && (input->getBrakePedalInput() > 0.1f || input->getHandbrakeOn());
      if (braking) {
        if (speed > ts) {
          // The target's own brake pressure is copied as the starting force. If just the handbrake
          // is on there is no pressure to copy, and full braking is used.
          const float b = input->getBrakePedalInput() > 0.1f ? input->getBrakePedalInput() : 1.0f;
          brake = ramp(b);
          accel = 0.0f;
        } else {
          brake = 0.0f;
        }
      } else if (speed > 1.1f * ts) {
        brake = ramp(0.25f);
        accel = 0.0f;
      } else if (speed > ts) {
        // Slightly too fast, by no more than a tenth, the car eases off rather than brakes: half
        // the last throttle per update, so 1 becomes 0.5, then 0.25.
        accel = 0.5f * m_pVehicleBrain->m_Acceleration;
      } else {
        accel = 1.0f;
      }
    } else if (speed > kTwentyFiveMph) {
      accel = 0.0f;
      brake = ramp(0.1f);
    }
  } else if (distanceSQ < 2.0f * stop2) {
    // The outer band, up to about 1.4 times the stopping distance because the values are squared.
    // It slows a car that is closing in too fast before it reaches the inner band.
    if (speed > 1.1f * ts) {
      brake = ramp(0.25f);
      accel = 0.0f;
    } else if (speed > ts) {
      accel = 0.5f * m_pVehicleBrain->m_Acceleration;
    }
  }
}

void VehicleChaseOffsetStateMachine::SeekToTargetUpdate(float dt, bool limitTurning) {
  Framework::Entity* target = GetTarget();
  WhiteboxCar* car = GetCar();
  VehicleProxy* proxy = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetProxy() : nullptr;
  if (target == nullptr || car == nullptr || proxy == nullptr) return;
  const hkRigidBody* chassis = car->GetChassis();
  // A fixed body cannot move, so steering it is pointless. The brain's controls stay as they were.
  if (chassis != nullptr && chassis->getMotionType() == hkMotion::MOTION_FIXED) return;

  const ZwV3d targetHeading = HeadingOf(*target);
  float accel = 1.0f;
  float brake = 0.0f;
  // Distances are measured from the front bumper, not from the car's centre, so the car stops
  // short of its point by its nose.
  const ZwV3d bumper = proxy->GetFrontBumperPosition();
  const ZwV3d heading = proxy->GetHeadingVecNormalized();

  ZwV3d p{0.0f, 0.0f, 0.0f};
  CalcTargetPos(p);
  // There is no earlier point to damp against on the first seek, and one left at a default would
  // drag the target point far off.
  if (HasChaseFlag(CHASE_FLAG_FIRST_SEEK)) {
    m_lastCalcTargetPos = p;
    SetChaseFlag(CHASE_FLAG_FIRST_SEEK, false);
  } else {
    // The sideways jump of the point is damped.
    const ZwV3d right = RightOf(*target);
    ZwV3d delta = Sub(p, m_lastCalcTargetPos);
    // Nine tenths of the movement along the target's right axis is removed per update; movement
    // along its length passes in full. If the slot jumps 10 to the side, the point moves 1 at
    // first, then 0.9, and so glides across rather than throwing the wheel over.
    const float r = Dot(delta, right);
    delta = Sub(delta, Scale(right, 0.9f * r));
    p = Add(m_lastCalcTargetPos, delta);
    m_lastCalcTargetPos = p;
  }
  ZwV3d toTarget = Sub(p, bumper);
  const float distanceSQ = LengthSq(toTarget);

  // On true the stop controls have been set already, and anything written below would undo them.
  if (CheckOccupantExit(dt)) return;
  UpdateAccelAndBrakingForSeek(accel, brake, distanceSQ, targetHeading, heading);

  toTarget = Normalized(toTarget);
  const float headingToTargetDot = Dot(toTarget, heading);
  const float targetToHeadingDot = Dot(targetHeading, heading);

  float steering = 0.0f;
  // The direction to a point this near swings wildly with small movements, so the wheel is held
  // straight.
  if (distanceSQ < kNoSteerSq) {
    steering = 0.0f;
  } else if (headingToTargetDot < 0.0f && targetToHeadingDot > 0.0f) {
    // The point fell behind: brake and line up with the target's heading.
    steering = Clamp(Dot(targetHeading, Side(heading)), -1.0f, 1.0f);
    // The same growing brake as in UpdateAccelAndBrakingForSeek, starting from 0.1, so the target
    // can draw level again.
    brake = std::min(std::max(0.1f, 1.2f * m_pVehicleBrain->m_Braking), 1.0f);
    accel = 0.0f;
  } else {
    // The wanted yaw is measured from +z towards +x. A point almost straight above or below, or
    // exactly at the bumper, has no usable yaw, and 0 is used.
    const float desired =
        (std::fabs(toTarget.x) < 0.01f && std::fabs(toTarget.z) < 0.01f) ? 0.0f : std::atan2(toTarget.x, toTarget.z);
    steering = proxy->CalculateSteeringControl(desired);
  }

  // The wheel's range opens gradually after entering the state, and less so at speed. With q at 0
  // it grows from 0.3 to 1 in 2 seconds; with q at 1 it grows from 0.1 to 0.3 in 4. Halfway
  // through the latter, s is 0.5 and the limit 0.1 + 0.25 * 0.2 = 0.15. Manoeuvres pass false to
  // skip this.
  if (limitTurning) {
    const float q = std::max((car->GetSpeedGUPS() - kTwentyMph) / kFortyMphRange, 0.0f);
    const float maxTime = 2.0f + 2.0f * q;
    const float finalLimit = 1.0f - 0.7f * q;
    const float inState = GetTimeInCurrentState();
    if (inState < maxTime || finalLimit < 1.0f) {
      const float s = Clamp(inState / maxTime, 0.0f, 1.0f);
      // q has no upper bound, so both ends are clamped. At q 1.5 the final limit would be -0.05,
      // and a negative limit would turn the range passed to Clamp inside out.
      const float initial = std::max(0.3f - 0.2f * q, 0.0f);
      const float final = Clamp(finalLimit, 0.1f, 1.0f);
      const float limit = initial + s * s * (final - initial);
      steering = Clamp(steering, -limit, limit);
    }
  }
  // Nearly on course, the correction is faded out so the car does not weave: at a dot of 0.95
  // about a tenth of the steering is left, at 1 none.
  if (headingToTargetDot > 0.9f) steering *= 1.0f - headingToTargetDot * headingToTargetDot;

  m_pVehicleBrain->SetSteering(steering);
  m_pVehicleBrain->SetAcceleration(accel);
  m_pVehicleBrain->SetBraking(brake);
  m_pVehicleBrain->SetHandbrake(false);
  m_pVehicleBrain->SetReversing(false);

  // A head-on car close to its point gives up a plain offset to cut in;
  // a car at its point asks for the next slot.
  const bool headOn = headingToTargetDot > 0.0f && targetToHeadingDot < 0.0f;
  const float threshold = headOn ? kHeadOnSeekSq : kOffsetRefreshSq;
  // Only a plain offset is traded here. Once a cutoff or ram flag has replaced it, the car keeps
  // that role until the slot is released or ShouldStartManeuver changes it.
  if (distanceSQ < threshold && HasChaseFlag(CHASE_FLAG_PLAIN_OFFSET)) {
    if (headOn && distanceSQ >= kOffsetRefreshSq) {
      m_pVehicleBrain->ReleaseBrainChaseOffset();
      SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET | CHASE_FLAG_RAM_OFFSET, false);
      SetChaseFlag(CHASE_FLAG_CUTOFF_OFFSET, true);
    } else {
      int offsetFlavor = 2;
      m_pVehicleBrain->AcquireBrainChaseOffset(offsetFlavor);
      // The flavor handed back selects the flag: 0 is plain, 1 cutoff, anything else ram. The last
      // two are what ShouldStartManeuver looks for.
      if (offsetFlavor == 0) {
        SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET, true);
        SetChaseFlag(CHASE_FLAG_CUTOFF_OFFSET | CHASE_FLAG_RAM_OFFSET, false);
      } else if (offsetFlavor == 1) {
        SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET, false);
        SetChaseFlag(CHASE_FLAG_CUTOFF_OFFSET, true);
      } else {
        SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET, false);
        SetChaseFlag(CHASE_FLAG_RAM_OFFSET, true);
      }
    }
  }

  const float speed = car->GetSpeedGUPS();
  // A fast car more than 30 degrees off the target's heading gets extra help in turning. The step
  // grows with speed and with the angle up to 60 degrees; at its largest, s 1 and d 0.5, it comes
  // to 0.335 pi per second, and dt keeps it independent of the frame rate.
  if (speed > kFortyMph && targetToHeadingDot < 0.866f) {
    const float s = Clamp(speed / kSixtyFiveMph, 0.0f, 1.0f);
    const float d = Clamp(targetToHeadingDot, 0.5f, 0.866f);
    car->TurnToPosition(p, s * (1.0f - d) * 0.67f * kPi * dt);
  }
}

// --- occupants ---

bool VehicleChaseOffsetStateMachine::CheckOccupantExit(float dt) {
  const WhiteboxCar* car = GetCar();
  // Fire comes before all other conditions: the occupants of a burning car should get out even if
  // the target is driving away.
  if (car != nullptr && IsBurning(*car)) return StopVehicleAndSpawnOccupantsIfAppropriate(dt);
  const WhiteboxCar* targetCar = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetTargetCar() : nullptr;
  if (targetCar != nullptr && targetCar->GetSpeedGUPS() >= kFiveMph) {
    // -1 means no countdown is running. Setting it here makes the next stop begin with a fresh
    // delay rather than the rest of an old one.
    m_SpawnPedestrianTimer = -1.0f;
    return false;
  }
  // Reached when the target has no car or its car is nearly standing. Head-on cars get no special
  // distance here, since getting out calls for real nearness.
  if (Closeby(false) || m_StuckTimer >= kStuckExitTime) return StopVehicleAndSpawnOccupantsIfAppropriate(dt);
  m_SpawnPedestrianTimer = -1.0f;
  return false;
}

// True means this function has taken over the controls and the caller must not drive on; it does
// not mean the occupants are out. False is returned during the countdown, so the chase goes on
// meanwhile.
bool VehicleChaseOffsetStateMachine::StopVehicleAndSpawnOccupantsIfAppropriate(float dt) {
  const WhiteboxCar* car = GetCar();
  if (car == nullptr || m_pVehicleBrain == nullptr) return false;
  const bool burning = IsBurning(*car);
  if (!m_pVehicleBrain->ShouldOccupantsExitIfAppropriate() ||
      !(burning || m_pVehicleBrain->HasFlag(VehicleBrain::BRAIN_FLAG_EXIT_REQUESTED)))
    return false;
  // The delay is drawn once, when the countdown starts. A burning car starts at 0, so it passes
  // the check below in the same update if dt is positive.
  if (m_SpawnPedestrianTimer == -1.0f) m_SpawnPedestrianTimer = burning ? 0.0f : 1.0f + 3.0f * PXD::RealRand();
  m_SpawnPedestrianTimer -= dt;
  if (m_SpawnPedestrianTimer > 0.0f) return false;
  m_pVehicleBrain->SetSteering(0.0f);
  m_pVehicleBrain->SetAcceleration(0.0f);
  m_pVehicleBrain->SetBraking(1.0f);
  m_pVehicleBrain->SetHandbrake(true);
  m_pVehicleBrain->SetReversing(false);
  // The occupants leave only once the car has almost stopped. Until then, or if the exit does not
  // succeed, the brakes stay on and the next update tries again.
  if (car->GetSpeedGUPS() < kHalfMph && m_pVehicleBrain->ChaseOccupantsExitVehicle()) m_SpawnPedestrianTimer = -1.0f;
  return true;
}

// --- manoeuvres ---

bool VehicleChaseOffsetStateMachine::ShouldStartManeuver() {
  // Without one of these flags the car still holds a plain offset, or none, and has no manoeuvre
  // to perform.
  if (!HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET | CHASE_FLAG_RAM_OFFSET)) return false;
  const ChaseManeuverTuning* tuning = Tuning();
  const Framework::Entity* target = GetTarget();
  const WhiteboxCar* car = GetCar();
  if (tuning == nullptr || target == nullptr || car == nullptr) return false;
  const ZwV3d targetAt = AtOf(*target);
  // How far the car is ahead along the target's forward axis: positive in front, negative behind.
  const float separation = Dot(Sub(car->GetPosition(), target->GetPosition()), targetAt);
  float threshold = HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET) ? tuning->m_pastPlayerCutoffStartThreshold
                                                            : tuning->m_pastPlayerRamThreshold;
  const bool headOn = Dot(targetAt, AtOf(*car)) < 0.0f;
  if (headOn) {
    // A car facing the target cannot ram from the side, so a ram turns into a cutoff. The change
    // is kept even when a later check refuses to start.
    SetChaseFlag(CHASE_FLAG_CUTOFF_OFFSET, true);
    SetChaseFlag(CHASE_FLAG_RAM_OFFSET, false);
    threshold = -tuning->m_frontalSeekToChargeThreshold;
  }
  // The ram flag outlasts a finished ram, so without this pause the car would ram again as soon as
  // it was back in seek.
  if (HasChaseFlag(CHASE_FLAG_RAM_OFFSET) && NowMs() < m_AllowedToRamTime) return false;
  if (separation < threshold) return false;
  // A manoeuvre the tuning gives no length would end as it starts and be
  // started again at the next look, over and over: the car keeps seeking.
  const float longest = !HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET)
                            ? std::max(tuning->m_ramDurationBase,
                                       tuning->m_ramDurationBase + tuning->m_ramDurationVariation)
                        : headOn ? tuning->m_frontalManeuverDuration
                                 : tuning->m_cutoffDuration;
  // Written as a negation so that a NaN length is refused as well as zero and negative ones.
  if (!(longest > 0.0f)) return false;
  if (HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET)) SetChaseFlag(CHASE_FLAG_FRONTAL, headOn);
  return true;
}

void VehicleChaseOffsetStateMachine::ManeuverInit() {
  const ChaseManeuverTuning* tuning = Tuning();
  if (tuning == nullptr) return;
  PlayRammingChatter();
  if (HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET)) {
    // Zero means no side has been chosen yet; ManeuverUpdate picks one when the car begins to
    // swerve.
    m_CutoffSteering = 0.0f;
    m_ManeuverTimer = HasChaseFlag(CHASE_FLAG_FRONTAL) ? tuning->m_frontalManeuverDuration : tuning->m_cutoffDuration;
    SetChaseFlag(CHASE_FLAG_CUTOFF_APPROACH, true);
  } else {
    m_ManeuverTimer = tuning->m_ramDurationBase + PXD::RealRand() * tuning->m_ramDurationVariation;
    SetChaseFlag(CHASE_FLAG_RAM_STEER_AWAY, false);
  }
  if (AICarBehavior* car = GetAICar())
    WhiteboxCar::ReportChannel().Print(
        "Vehicles: car %08x %s for %.1f s\n", car->GetUID(),
        HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET)
            ? (HasChaseFlag(CHASE_FLAG_FRONTAL) ? "charges head-on" : "cuts in")
            : "rams",
        static_cast<double>(m_ManeuverTimer));
}

void VehicleChaseOffsetStateMachine::PlayRammingChatter() {
  const WhiteboxCar* car = GetCar();
  if (car == nullptr || m_pVehicleBrain == nullptr) return;
  if (m_pVehicleBrain->HasFlag(VehicleBrain::BRAIN_FLAG_OCCUPANTS_EXITED)) return;
  Vehicles::BaseVehicle::VehicleLocator seat;
  // Seats are tried in order until one holds a sentient occupant. That one speaks and the search
  // ends, so the car gives a single warning.
  for (bool more = car->GetFirstSeatLocator(seat); more; more = car->GetNextSeatLocator(seat)) {
    Framework::Entity* occupant = car->GetEntityUsingSeatLocator(seat);
    Sentient* sentient =
        occupant != nullptr ? Framework::_QueryInterface<Sentient>(occupant, Sentient::kInterfaceId) : nullptr;
    if (sentient == nullptr) continue;
    sentient->PlayChatterEvent(eCHATTER_MESSAGE_CAR_CHASE_ABOUT_TO_RAM, 5, VoiceoverStatusCallbackFunctor());
    break;
  }
  const AICarBehavior* ai = GetAICar();
  // A parked car is no threat on the move, so the player's crew gives no warning about it.
  if (ai != nullptr && ai->IsParked()) return;
  const Player* player = GetFirstPlayer();
  CombatNPC* crew = player != nullptr ? player->GetPrimaryHiredCrew() : nullptr;
  if (crew != nullptr && crew->IsInVehicle())
    crew->PlayChatterEvent(eCHATTER_MESSAGE_CREW_CAR_CHASE_WARNING, 4, VoiceoverStatusCallbackFunctor());
}

void VehicleChaseOffsetStateMachine::ManeuverUpdate(float dt) {
  // The seek runs first, without its steering limit, and fills in all controls. What follows
  // replaces the steering and, in a cutoff, the pedals too; a ram keeps the pedals from the seek.
  SeekToTargetUpdate(dt, false);
  const Framework::Entity* target = GetTarget();
  const WhiteboxCar* car = GetCar();
  if (target == nullptr || car == nullptr || m_pVehicleBrain == nullptr) return;
  const ChaseManeuverTuning* tuning = Tuning();
  const ZwV3d rel = Sub(target->GetPosition(), car->GetPosition());
  const float speed = car->GetSpeedGUPS();
  const float q = Clamp(speed - kTwentyFiveMph, 0.0f, kThirtyFiveMphRange) / kThirtyFiveMphRange;
  const ZwV3d carRight = RightOf(*car);
  const float rightOffset = Dot(rel, carRight);
  // Negative steering turns right, so this steers towards the target. The strength falls from 0.25
  // at low speed to 0.125 when q is 1, because the same wheel angle bites harder in a fast car.
  float steering = rightOffset >= 0.0f ? -0.125f * (2.0f - q) : 0.125f * (2.0f - q);

  if (HasChaseFlag(CHASE_FLAG_CUTOFF_OFFSET) && tuning != nullptr) {
    const float ts = m_pVehicleBrain->GetTargetSpeedGUPS();
    const float speedDiff = speed - ts;
    // The lead the car needs before it swerves. It grows with the target's speed, since a faster
    // target covers more road before the car is across its path.
    const float stop = tuning->m_pastPlayerCutoffStopThresholdBase + ts * tuning->m_pastPlayerCutoffStopThresholdPerSpeed;
    const ZwV3d targetAt = AtOf(*target);
    const float ahead = -Dot(rel, targetAt);
    // The target has gone past, so what began as a charge continues as an ordinary cutoff.
    if (ahead < 0.0f) SetChaseFlag(CHASE_FLAG_FRONTAL, false);
    const float side = std::fabs(rightOffset);
    if (HasChaseFlag(CHASE_FLAG_FRONTAL) && HasChaseFlag(CHASE_FLAG_CUTOFF_APPROACH)) {
      steering = Clamp(steering * tuning->m_frontalChargeSteeringMultiplier, -1.0f, 1.0f);
      m_pVehicleBrain->SetBraking(0.0f);
      m_pVehicleBrain->SetHandbrake(false);
      m_pVehicleBrain->SetAcceleration(speed < tuning->m_frontalChargeSpeed ? 1.0f : 0.0f);
      // The charge turns into a swerve when the car is near enough for the combined speed of both,
      // close enough sideways, and fast enough itself. The fallback distance below ends it in any
      // case. The branch for this update is already chosen, so the swerve starts with the next
      // one.
      const bool inRange =
          ahead <= (speed + ts) * tuning->m_frontalChargeToCutoffDistancePerSpeed +
                       tuning->m_frontalChargeToCutoffDistanceBase &&
          side < speed * tuning->m_frontalChargeToCutoffLateralRangePerSpeed +
                     tuning->m_frontalChargeToCutoffLateralRangeBase &&
          speed > tuning->m_frontalChargeToCutoffMinSpeed;
      if (inRange || ahead < tuning->m_frontalChargeToCutoffFallbackDistance)
        SetChaseFlag(CHASE_FLAG_CUTOFF_APPROACH, false);
    } else if (HasChaseFlag(CHASE_FLAG_CUTOFF_APPROACH) && ahead <= stop) {
      // Still gaining the lead. A car already in line with the target goes straight, and a fast
      // one far enough into its lead only drifts over, so that it does not hit the target before
      // it is in front.
      if (side < tuning->m_cutoffNoSteerLateralRange)
        steering = 0.0f;
      else if (speed > tuning->m_cutoffDriftMinSpeed && ahead > tuning->m_cutoffDriftDistanceRatio * stop)
        steering *= tuning->m_cutoffDriftSteeringRatio;
      m_pVehicleBrain->SetBraking(0.0f);
      m_pVehicleBrain->SetHandbrake(false);
      // Throttle is given only until the car is faster than the target by the wanted margin;
      // beyond that it coasts.
      m_pVehicleBrain->SetAcceleration(speedDiff < tuning->m_cutoffDesiredSpeedDiff ? 1.0f : 0.0f);
    } else {
      // From here the swerve lasts until the timer runs out, since only ManeuverInit sets this
      // flag again.
      SetChaseFlag(CHASE_FLAG_CUTOFF_APPROACH, false);
      const ZwV3d carAt = AtOf(*car);
      // A small dot product means the car stands across the target's path. The wheel is centred
      // and the side forgotten, so a car pushed round again chooses anew.
      if (std::fabs(Dot(carAt, targetAt)) < tuning->m_cutoffDoneHeadingDot) {
        steering = 0.0f;
        m_CutoffSteering = 0.0f;
      } else {
        if (m_CutoffSteering == 0.0f) {
          // The part of the offset that lies along the target's axis is removed, leaving the
          // sideways part. With rel (1, 0, -10), the target facing +z and the car's right at (0.8,
          // 0, 0.6), rightOffset is -5.2 but across is 0.8, so the car turns right where the plain
          // offset would send it left. The side is then held, so the wheel does not flip
          // mid-swerve.
          const float across = rightOffset - Dot(rel, targetAt) * Dot(carRight, targetAt);
          m_CutoffSteering = across >= 0.0f ? -1.0f : 1.0f;
        }
        steering = m_CutoffSteering;
      }
      m_pVehicleBrain->SetBraking(1.0f);
      ZwV3d targetVelocity{0.0f, 0.0f, 0.0f};
      target->GetVelocity(targetVelocity);
      const bool handbrake = speed > tuning->m_cutoffExtraBrakingSpeed ||
                             (side < tuning->m_cutoffExtraBrakingLateralDistance && Dot(targetVelocity, carAt) < kTenMph);
      m_pVehicleBrain->SetHandbrake(handbrake);
      m_pVehicleBrain->SetAcceleration(0.0f);
    }
  }
  // The negated multiplier reverses the pull towards the target, so with a positive tuning value
  // the car swings away after the hit.
  if (HasChaseFlag(CHASE_FLAG_RAM_OFFSET) && HasChaseFlag(CHASE_FLAG_RAM_STEER_AWAY) && tuning != nullptr)
    steering *= -tuning->m_ramSteerAwaySteeringMultiplier;
  m_pVehicleBrain->SetSteering(steering);

  m_ManeuverTimer -= dt;
  // A ram has two phases. The first expiry starts the steer-away with a new time, which keeps the
  // state going; at the second the flag is already set, the timer stays at or below zero, and the
  // state ends. A cutoff ends at its first expiry.
  if (m_ManeuverTimer <= 0.0f && HasChaseFlag(CHASE_FLAG_RAM_OFFSET) && tuning != nullptr) {
    if (!HasChaseFlag(CHASE_FLAG_RAM_STEER_AWAY)) {
      m_ManeuverTimer =
          tuning->m_ramSteerAwayDurationBase + PXD::RealRand() * tuning->m_ramSteerAwayDurationVariation;
      if (m_ManeuverTimer > 0.0f) SetChaseFlag(CHASE_FLAG_RAM_STEER_AWAY, true);
    }
    // Set at both expiries; the later one counts, so the pause between rams runs from the end of
    // the steer-away.
    m_AllowedToRamTime = NowMs() + tuning->m_ramIntervalDurationMilliseconds;
  }
}

// --- teleporting and blocking ---

void VehicleChaseOffsetStateMachine::UpdateTeleportSuppression() {
  // Decided once per placement: Teleport puts the value back to 0, and until then a deadline
  // already set is not extended.
  if (m_AllowedToTeleportTime != 0) return;
  const Framework::Entity* target = GetTarget();
  const WhiteboxCar* car = GetCar();
  if (target == nullptr || car == nullptr) return;
  const float ahead = Dot(Sub(car->GetPosition(), target->GetPosition()), AtOf(*target));
  const ChaseManeuverTuning* tuning = Tuning();
  // A car far ahead will soon be met by the target coming towards it, so its teleport is put off.
  // Otherwise 1 is stored, a time long past that differs from the undecided 0.
  if (tuning != nullptr && ahead > tuning->m_frontalTeleportSuppressionDistance)
    m_AllowedToTeleportTime = NowMs() + tuning->m_frontalTeleportSuppressionMilliseconds;
  else
    m_AllowedToTeleportTime = 1;
}

bool VehicleChaseOffsetStateMachine::IsTeleportNecessary() {
  if (NowMs() < m_AllowedToTeleportTime) return false;
  // This wait belongs to the chase and not to one car, so a teleport by any car in it holds back
  // the others for a moment.
  if (const ChaseManager* chase = PlayersChaseManager(); chase != nullptr && chase->m_TeleportTime > 0.01f)
    return false;
  const AICarBehavior* ai = GetAICar();
  if (ai == nullptr || IsBurning(*ai)) return false;
  float d2 = 0.0f;
  // Only the distance is wanted; the answer itself is ignored.
  Closeby(false, &d2);
  const Player* player = GetFirstPlayer();
  const bool playerInVehicle = player != nullptr && player->IsInVehicle();
  const ZwV3d pos = ai->GetPosition();
  // Squared distances of about 65 units against a player in a vehicle and 75 against one on foot.
  // A road blocker in view gets 130 and 150, so that it does not vanish before the player's eyes.
  float limit = playerInVehicle ? 4226.0f : 5626.0f;
  if ((ai->m_VehicleFlags & WhiteboxCar::kVehicleFlagRoadBlocker) != 0 && !OffCamera(pos, false, false))
    limit = playerInVehicle ? 16900.0f : 22500.0f;
  if (d2 > limit) return true;
  if (d2 > kParkedOffCameraSq) {
    if (ai->IsParked() && OffCamera(pos, false, false)) {
      // Adds one frame's time per call, so the check has to run once a frame. Within the smaller
      // distance the timer is neither advanced nor cleared.
      m_OffCameraParkedTimer += Time::g_simFrameTimeInSec;
      return m_OffCameraParkedTimer >= 3.0f;
    }
    m_OffCameraParkedTimer = 0.0f;
  }
  return false;
}

bool VehicleChaseOffsetStateMachine::Teleport() {
  ChaseManager* chase = PlayersChaseManager();
  AICarBehavior* ai = GetAICar();
  // The waits are checked again because another car may have teleported since this one's flag was
  // set.
  if (chase == nullptr || chase->m_TeleportTime > 0.01f || NowMs() < m_AllowedToTeleportTime) return false;
  if (ai == nullptr || m_pVehicleBrain == nullptr) return false;
  ZwV3d position{0.0f, 0.0f, 0.0f};
  ZwV3d heading{0.0f, 0.0f, 1.0f};
  bool blocker = false;
  bool ok = false;
  if (m_pVehicleBrain->HasFlag(VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED)) {
    const unsigned spawnFlags = ai->GetHealth() > ai->m_DarkSmokeVfxThreshold * ai->GetMaxHealth() ? 1u : 3u;
    ok = chase->FindValidChaseSpawnPosition(position, heading, blocker, spawnFlags);
  }
  // Nothing on the car has been changed up to this point, so a failed search leaves it where and
  // as it was.
  if (!ok) return false;
  // A small lift keeps the car from starting out sunk into the road.
  position.y += 0.1f;
  if (blocker) {
    ai->SetStateToParked();
    // Set before PlaceCar, which skips the reset for a blocker; init also reads it to choose the
    // block state.
    ai->m_VehicleFlags |= WhiteboxCar::kVehicleFlagRoadBlocker;
    PlaceCar(*ai, position, heading, true);
    ai->SetAlpha(0.0f);
  } else {
    // Cleared before PlaceCar so that a former blocker is reset onto the road like any other car.
    ai->m_VehicleFlags &= ~WhiteboxCar::kVehicleFlagRoadBlocker;
    PlaceCar(*ai, position, heading, true);
    if (hkRigidBody* chassis = ai->GetChassis()) {
      // Read after the placement, so the car starts off along its new heading and not the old one.
      const ZwV3d v = Scale(AtOf(*ai), ai->GetChaserSpawnVelocity());
      chassis->setLinearVelocity(hkVector4(v.x, v.y, v.z));
    }
    ai->SetStateToDriving();
  }
  m_pVehicleBrain->SetOccupantsInVehicle(true);
  ai->m_VehicleFlags |= WhiteboxCar::kVehicleFlagHasSiren;
  ai->EnableSiren(true);
  if (IsPoliceCar(*ai)) ai->EnablePoliceLight(true);
  m_pVehicleBrain->ReactToOppositionLevel(false);
  if (VehicleProxy* proxy = m_pVehicleBrain->GetProxy()) proxy->InvalidateCaches();
  // The maximum keeps a longer wait already running from being cut to half a second.
  chase->m_TeleportTime = std::max(chase->m_TeleportTime, 0.5f);
  // Undecided again, so the next check judges the car by its new position.
  m_AllowedToTeleportTime = 0;
  // The slot and the timers belong to the old place. A stuck time carried over could, for one,
  // make the occupants get out right after arrival.
  ReleaseChaseOffset();
  m_StuckTimer = 0.0f;
  m_OffCameraParkedTimer = 0.0f;
  m_OffCameraBehindTimer = 0.0f;
  m_pVehicleBrain->SetFlag(VehicleBrain::BRAIN_FLAG_REAR_SHOOTER_SUPPRESSED, false);
  return true;
}

void VehicleChaseOffsetStateMachine::UpdateBlockTarget(float dt) {
  if (m_pVehicleBrain != nullptr) {
    m_pVehicleBrain->SetSteering(0.0f);
    m_pVehicleBrain->SetBraking(1.0f);
    m_pVehicleBrain->SetHandbrake(true);
    m_pVehicleBrain->SetAcceleration(0.0f);
  }
  // The result can be ignored, because the controls above already hold the car still and there is
  // no driving to skip.
  CheckOccupantExit(dt);
}

// Slot and flags go together. A flag left behind would let ShouldStartManeuver begin a ram or
// cutoff for an offset the car no longer holds.
void VehicleChaseOffsetStateMachine::ReleaseChaseOffset() {
  if (m_pVehicleBrain != nullptr) m_pVehicleBrain->ReleaseBrainChaseOffset();
  SetChaseFlag(CHASE_FLAG_PLAIN_OFFSET | CHASE_FLAG_RAM_OFFSET | CHASE_FLAG_CUTOFF_OFFSET, false);
}

}  // namespace TULM::Modules
