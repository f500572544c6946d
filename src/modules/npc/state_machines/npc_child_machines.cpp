#include "modules/npc/state_machines/npc_child_machines.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/state_machines/chase_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMachineParams;

template <typename T>
StateMachine* Make(std::uint32_t tableId, StateMachineParams* params) {
  return new T(tableId, params);
}

bool Registered(const char* name) {
  return StateMachineManager::GetSingletonPtr()->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(name)) !=
         nullptr;
}

// One state that ends the machine on its first update.
template <typename T>
bool BuildEndsAtOnce() {
  if (Registered(T::kTableName)) return true;
  Framework::SMBuilder builder(T::kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* run = builder.AddState("run", -1);
  if (run == nullptr) return false;
  run->AddUpdateMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(T::kStateMachineID, &Make<T>, T::kTableName);
}

// keepTurning: the table never ends by itself; otherwise it ends once the
// owner faces the target or there is none.
bool BuildTurn(const char* name, bool keepTurning) {
  if (Registered(name)) return true;
  Framework::SMBuilder builder(name, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* turn = builder.AddState("turn", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (turn == nullptr || done == nullptr) return false;
  turn->AddUpdateMessage(TurnSeekStateMachine::kMsgTurn);
  if (!keepTurning) {
    turn->AddTransition("done", TurnSeekStateMachine::kTestNoTarget);
    turn->AddTransition("done", TurnSeekStateMachine::kTestFacing);
  }
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(TurnSeekStateMachine::kStateMachineID, &Make<TurnSeekStateMachine>, name);
}

bool BuildSetHeading() {
  const char* name = TurnSeekStateMachine::kSetHeadingTable;
  if (Registered(name)) return true;
  Framework::SMBuilder builder(name, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* set = builder.AddState("set", -1);
  if (set == nullptr) return false;
  set->AddEnterMessage(TurnSeekStateMachine::kMsgSetHeading);
  set->AddUpdateMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(TurnSeekStateMachine::kStateMachineID, &Make<TurnSeekStateMachine>, name);
}

}  // namespace

bool BuildNPCChildStateMachines() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  return BuildEndsAtOnce<PedestrianStateMachine>() && GatherStateMachine::BuildGatherStateTable() &&
         PainStateMachine::BuildPainStateTable() && RecoverStateMachine::BuildRecoverStateTable() &&
         ChaseSM::BuildChaseStateTable() && MeleeStateMachine::BuildMeleeStateTable() &&
         BuildEndsAtOnce<NPCGrappleStateMachine>() &&
         BuildEndsAtOnce<VehicleDodgeStateMachine>() && BuildEndsAtOnce<FollowSM>() &&
         BuildTurn(TurnSeekStateMachine::kTurnTable, true) &&
         BuildTurn(TurnSeekStateMachine::kTurnTerminateTable, false) &&
         BuildTurn(TurnSeekStateMachine::kTurnToPositionTable, false) && BuildSetHeading();
}

bool TurnSeekStateMachine::IsFacingTarget() {
  Framework::Animated* owner = GetAnimated();
  if (owner == nullptr || !m_EOITarget.HasValidPosition()) return true;
  ZwV3d target = m_EOITarget.GetPosition();
  target.y = owner->GetPosition().y;
  return owner->GetCosAngleToPosition(target) >= m_closeEnoughCos;
}

bool TurnSeekStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                              std::uint32_t messageId,
                                              const StateMachineSys::StateMessageData* data) {
  Framework::Animated* owner = GetAnimated();
  switch (messageId) {
    case kMsgTurn:
      if (owner != nullptr && m_EOITarget.HasValidPosition() && !IsFacingTarget())
        owner->TurnToPosition(m_EOITarget.GetPosition(), kTurnRate * dt);
      return true;
    case kMsgSetHeading:
      if (owner != nullptr && m_EOITarget.HasValidPosition()) {
        ZwV3d target = m_EOITarget.GetPosition();
        target.y = owner->GetPosition().y;
        owner->SetHeadingToPosition(target);
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool TurnSeekStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                           const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestNoTarget:
      return !m_EOITarget.HasValidPosition();
    case kTestFacing:
      return IsFacingTarget();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
