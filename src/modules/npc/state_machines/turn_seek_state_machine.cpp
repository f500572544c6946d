/*
 * Drives nine state tables with one class. Each table has a single working state whose update
 * message tells the handler what to aim at and whether to snap the heading, turn with animations
 * or turn the body alone. The terminating tables add a "done" state, reached when a transition
 * test passes, which ends the machine. The target and position must be set beforehand, directly or
 * by a parent through InitializeChild, and the flags carry the turning and crouching state from
 * one update to the next.
 */
#include "modules/npc/state_machines/turn_seek_state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/npc.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using T = TurnSeekStateMachine;

// Bit 0x2 of word 0 of the behaviour flags: the character crouches.
constexpr int kBehaviorCrouched = 1;

// Chooses just the state's name; what the state does comes from the update message passed with it.
enum class Working { kTurn, kSeek };

// One working state with its update message and, for the terminating
// tables, the tests that lead to "done".
bool BuildTable(const char* name, Working working, std::uint32_t update,
                std::initializer_list<std::uint32_t> toDone) {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(name)) != nullptr)
    return true;
  Framework::SMBuilder builder(name, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* state = builder.AddState(working == Working::kTurn ? "turn" : "seek", -1);
  if (state == nullptr) return false;
  state->AddUpdateMessage(update);
  // With no tests the table gets no way out, so the machine keeps working until something outside
  // stops it.
  if (toDone.size() != 0) {
    Framework::SMBuilderState* done = builder.AddState("done", -1);
    if (done == nullptr) return false;
    for (std::uint32_t test : toDone) state->AddTransition("done", test);
    done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  }
  // The tables share one id and one factory, which lets InitializeChild recognise a child
  // whichever table it runs.
  return builder.CompileAndRegister(T::kStateMachineID, &T::S_TurnSeekStateMachine_FactoryFn,
                                    "TurnSeekStateMachine");
}

}  // namespace

// Also changes the character: creating the machine sets its posture at once. An owner that is not
// a sentient keeps the default flags and is left alone.
TurnSeekStateMachine::TurnSeekStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  Sentient* sentient = Framework::_QueryInterface<Sentient>(GetAnimated(), Sentient::kInterfaceId);
  if (sentient == nullptr) return;
  if (sentient->GetBehaviorFlag(kBehaviorCrouched)) {
    m_turnSeekFlags |= kFlagCrouched;
    sentient->SetPosture(4);
  } else {
    m_turnSeekFlags &= static_cast<std::uint8_t>(~kFlagCrouched);
    sentient->SetPosture(0);
  }
}

StateMachineSys::StateMachine* TurnSeekStateMachine::S_TurnSeekStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new TurnSeekStateMachine(tableId, params);
}

bool TurnSeekStateMachine::BuildSetHeadingToEntityStateTable() {
  return BuildTable(kSetHeadingToEntityTable, Working::kTurn, kMsgSetHeadingToTarget, {});
}
bool TurnSeekStateMachine::BuildSetHeadingToPositionStateTable() {
  return BuildTable(kSetHeadingToPositionTable, Working::kTurn, kMsgSetHeadingToPos, {});
}
bool TurnSeekStateMachine::BuildTurnToEntityStateTable() {
  return BuildTable(kTurnToEntityTable, Working::kTurn, kMsgTurnToTarget, {});
}
bool TurnSeekStateMachine::BuildTurnToEntityTerminateStateTable() {
  // An entity can be lost, so this table has a second way to end; the position tables need the
  // facing test alone.
  return BuildTable(kTurnToEntityTerminateTable, Working::kTurn, kMsgTurnToTarget,
                    {kTestTargetLost, kTestFacing});
}
bool TurnSeekStateMachine::BuildTurnToPositionStateTable() {
  return BuildTable(kTurnToPositionTable, Working::kTurn, kMsgTurnToPos, {});
}
bool TurnSeekStateMachine::BuildTurnToPositionTerminateStateTable() {
  return BuildTable(kTurnToPositionTerminateTable, Working::kTurn, kMsgTurnToPos, {kTestFacing});
}
bool TurnSeekStateMachine::BuildSeekTargetStateTable() {
  return BuildTable(kSeekTargetTable, Working::kSeek, kMsgSeekTarget, {});
}
bool TurnSeekStateMachine::BuildSeekTargetTerminateStateTable() {
  return BuildTable(kSeekTargetTerminateTable, Working::kSeek, kMsgSeekTarget,
                    {kTestTargetLost, kTestFacing});
}
bool TurnSeekStateMachine::BuildSeekToPositionTerminateStateTable() {
  return BuildTable(kSeekToPositionTerminateTable, Working::kSeek, kMsgSeekPos, {kTestFacing});
}

bool TurnSeekStateMachine::BuildAllStateTables() {
  // Stops at the first failure and leaves the earlier tables registered. A later call passes over
  // those and goes on from the one that failed.
  return BuildSetHeadingToEntityStateTable() && BuildSetHeadingToPositionStateTable() &&
         BuildTurnToEntityStateTable() && BuildTurnToEntityTerminateStateTable() &&
         BuildTurnToPositionStateTable() && BuildTurnToPositionTerminateStateTable() &&
         BuildSeekTargetStateTable() && BuildSeekTargetTerminateStateTable() &&
         BuildSeekToPositionTerminateStateTable();
}

void TurnSeekStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  // The id check is what makes the cast below valid, so no other class may use this id.
  if (child.GetStateMachineID() != kStateMachineID) return;
  auto& turn = static_cast<TurnSeekStateMachine&>(child);
  // Hands over the aim only. The child keeps its own turn rate, closeness limit and flags, so a
  // changed m_turnRate must be set on it separately.
  turn.m_targetPos = m_targetPos;
  turn.m_EOITarget.SetTarget(m_EOITarget);
}

void TurnSeekStateMachine::ProcessTurnToPos(const ZwV3d& position, float dt) {
  Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) return;
  // A resting character ignores small errors: a cosine of 0.999 is about 2.6 degrees. A turn under
  // way carries on inside that limit until a step returns 0, which avoids stopping and starting at
  // the edge. As the turning flag starts set, the first call goes through even when the character
  // already faces the target.
  if (owner->GetCosAngleToPosition(position) > m_closeEnoughCos && (m_turnSeekFlags & kFlagTurning) == 0)
    return;
  // The step grows with dt: 12.566 rad/s over 0.033 s allows about 0.415 rad, or 24 degrees.
  const float turned = owner->TurnToPosition(position, m_turnRate * dt);
  // Called for a zero step too, since that is what switches the character back to its idle
  // animation before the flag is cleared.
  SetTurnAnimation(*this, turned);
  if (turned != 0.0f) {
    m_turnSeekFlags |= kFlagTurning;
  } else {
    m_turnSeekFlags &= static_cast<std::uint8_t>(~kFlagTurning);
  }
}

// The animation plays on the machine passed in, and its owner is the one examined, but the flags
// come from this object.
void TurnSeekStateMachine::SetTurnAnimation(Framework::AnimateStateMachine& machine, float turned) {
  Framework::Animated* owner = machine.GetAnimated();
  const Sentient* sentient = Framework::_QueryInterface<Sentient>(owner, Sentient::kInterfaceId);
  // Crouching at construction or crouching now is enough, so a character that stood up since still
  // gets the crouched animations.
  const bool crouched = (m_turnSeekFlags & kFlagCrouched) != 0 ||
                        (sentient != nullptr && sentient->GetBehaviorFlag(kBehaviorCrouched));
  const NPC* npc = Framework::_QueryInterface<NPC>(owner, NPC::kInterfaceId);
  const std::uint32_t anim =
      TurnAnimation(m_turnSeekFlags, crouched, turned, npc != nullptr ? npc->GetIdleAnim() : 0u);
  machine.PlayAnim(static_cast<int>(anim), true, false, false, 1.0f);
}

std::uint32_t TurnSeekStateMachine::TurnAnimation(std::uint8_t flags, bool crouched, float turned,
                                                  std::uint32_t idleAnim) {
  // The comparison is exact, so even a tiny step counts as a turn. The idle flag takes priority
  // over crouching and returns idleAnim as given, 0 for an owner that is not an NPC.
  if (turned == 0.0f) {
    if ((flags & kFlagUseIdleAnim) != 0) return idleAnim;
    return crouched ? kAnimCrouchIdle : kAnimStandIdle;
  }
  if (turned > 0.0f) return crouched ? kAnimCrouchTurnPositive : kAnimStandTurnPositive;
  return crouched ? kAnimCrouchTurnNegative : kAnimStandTurnNegative;
}

bool TurnSeekStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                              std::uint32_t actorFlags, std::uint32_t messageId,
                                              const StateMachineSys::StateMessageData* data) {
  Framework::Animated* owner = GetAnimated();
  switch (messageId) {
    case kMsgTurnToTarget:
      // Without a valid position nothing happens: the character keeps its heading and its current
      // animation, and the message still counts as handled.
      if (m_EOITarget.HasValidPosition()) ProcessTurnToPos(m_EOITarget.GetPosition(), dt);
      return true;
    case kMsgTurnToPos:
      ProcessTurnToPos(m_targetPos, dt);
      return true;
    case kMsgSeekTarget:
      // Seeking turns the body without touching the animation or the turning flag, so whatever is
      // playing carries on.
      if (owner != nullptr && m_EOITarget.HasValidPosition())
        owner->TurnToPosition(m_EOITarget.GetPosition(), m_turnRate * dt);
      return true;
    case kMsgSeekPos:
      if (owner != nullptr) owner->TurnToPosition(m_targetPos, m_turnRate * dt);
      return true;
    case kMsgSetHeadingToPos:
      if (owner != nullptr) owner->SetHeadingToPosition(m_targetPos);
      return true;
    case kMsgSetHeadingToTarget:
      if (owner != nullptr && m_EOITarget.HasValidPosition())
        owner->SetHeadingToPosition(m_EOITarget.GetPosition());
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool TurnSeekStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                           std::uint32_t transitionId,
                                           const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestTargetLost:
      return !m_EOITarget.HasValidPosition();
    case kTestFacing: {
      // The test also stores the target's latest position, so a target lost afterwards is still
      // judged by where it was last seen here. A valid entity therefore replaces a position given
      // through SetTargetPos.
      if (m_EOITarget.HasValidPosition()) m_targetPos = m_EOITarget.GetPosition();
      Framework::Animated* owner = GetAnimated();
      // Without an owner this stays false, so the facing test cannot end the machine.
      return owner != nullptr && owner->GetCosAngleToPosition(m_targetPos) > m_closeEnoughCos;
    }
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
