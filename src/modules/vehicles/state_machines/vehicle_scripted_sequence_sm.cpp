/*
 * Runs a scripted sequence on a car as a table of seven states, where enter and update messages do
 * the work and transition tests pick the next state. BuildStateTable wires messages and tests by
 * number, and HandleStateMessage and CheckTransition give those numbers their meaning, so the
 * three must change together. The sequence has to be handed over with SetSequence before the
 * machine runs, because a missing one leads to done. Start and action requests arrive as bits in
 * m_Flags, which the tests poll.
 */
#include "modules/vehicles/state_machines/vehicle_scripted_sequence_sm.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/state_machines/vehicle_follow_path_sm.h"
#include "modules/vehicles/vehicle_brain.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "modules/vehicles/vehicle_scripted_sequence.h"

namespace TULM::Modules {

using StateMachineSys::StateMachine;
using StateMachineSys::StateMachineManager;

// Puts the brain's car in the reserved group for as long as the machine lives. Without a brain it
// returns early, so m_pSSTarget and m_pGroupedCar keep their null defaults and the destructor has
// no group to leave.
VehicleScriptedSequenceSM::VehicleScriptedSequenceSM(std::uint32_t tableId,
                                                     StateMachineSys::StateMachineParams* params)
    : VehicleAiStateMachine(tableId, params) {
  if (m_pVehicleBrain == nullptr) return;
  m_pSSTarget = m_pVehicleBrain;
  if (Vehicles::WhiteboxCar* car = m_pVehicleBrain->GetAttachedCar()) {
    if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr()) {
      groups->AddToReservedGroup(*car, kScriptedSequenceGroup);
      // Remembers the car that joined, because the brain may be attached to another car by the
      // time the machine is destroyed.
      m_pGroupedCar = car;
    }
  }
}

VehicleScriptedSequenceSM::~VehicleScriptedSequenceSM() {
  if (Framework::Entity* car = m_pGroupedCar.Get())
    if (Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr())
      groups->RemoveFromReservedGroup(*car, kScriptedSequenceGroup);
  m_pGroupedCar = nullptr;
  m_pSS = nullptr;
}

bool VehicleScriptedSequenceSM::BuildStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (IsStateTableBuilt(kTableName)) return true;
  // The pathToPos state names the follow-path table as its child, so that table has to exist
  // before this one is compiled.
  if (!VehicleFollowPathStateMachine::BuildStateTable()) return false;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  Framework::SMBuilderState* go = builder.AddState("gotoSS", -1);
  Framework::SMBuilderState* path = builder.AddState("pathToPos", -1);
  Framework::SMBuilderState* face = builder.AddState("faceOrient", -1);
  Framework::SMBuilderState* wait = builder.AddState("waitAtSS", -1);
  Framework::SMBuilderState* action = builder.AddState("action", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  // The check comes before the first use of the pointers, so a state that could not be added gives
  // false with nothing registered.
  if (idle == nullptr || go == nullptr || path == nullptr || face == nullptr || wait == nullptr ||
      action == nullptr || done == nullptr)
    return false;
  idle->AddEnterMessage(kMsgInit);
  idle->AddUpdateMessage(kMsgApplyGameMovement);
  // Every state before done has this exit, so a sequence that vanishes midway still reaches the
  // finish message, which ends the machine.
  idle->AddTransition("done", kTestSequenceGone);
  idle->AddTransition("gotoSS", kTestStarted);
  go->AddEnterMessage(kMsgPlace);
  go->AddUpdateMessage(kMsgApplyGameMovement);
  go->AddTransition("done", kTestSequenceGone);
  // The move type picks the way out of gotoSS. Type 0x4 drives; type 0x10 lies inside the wait
  // mask 0x71, so the car is placed and waits; type 0x8 lies in neither mask, so the car is placed
  // and then turns.
  go->AddTransition("pathToPos", kTestShouldDrive);
  go->AddTransition("waitAtSS", kTestShouldWait);
  go->AddTransition("faceOrient", kTestShouldFace);
  go->AddTransition("done", kTestNoReferenceTag);
  path->AddChild(VehicleFollowPathStateMachine::kTableName, false);
  path->AddTransition("done", kTestSequenceGone);
  path->AddTransition("waitAtSS", kTestPathEnded);
  path->AddTransition("faceOrient", StateMachineSys::kTestNoChildren);
  face->AddEnterMessage(kMsgLookAt);
  face->AddUpdateMessage(kMsgTurn);
  face->AddTransition("done", kTestSequenceGone);
  face->AddTransition("waitAtSS", kTestFacing);
  wait->AddEnterMessage(kMsgWaitAnim);
  // Sent on entry and again on each update, so the sequence keeps hearing that the car is in
  // position until its action state has started.
  wait->AddEnterMessage(kMsgInPosition);
  wait->AddUpdateMessage(kMsgInPosition);
  wait->AddUpdateMessage(kMsgApplyGameMovement);
  wait->AddTransition("done", kTestSequenceGone);
  wait->AddTransition("action", kTestActionRequested);
  action->AddEnterMessage(kMsgActionStart);
  action->AddUpdateMessage(kMsgApplyGameMovement);
  action->AddTransition("done", kTestSequenceGone);
  action->AddTransition("done", kTestActionsDone);
  // Entering action again sends its enter message once more, which is what lowers the count and
  // restarts the animation.
  action->AddTransition("action", kTestActionAgain);
  done->AddEnterMessage(kMsgFinish);
  return builder.CompileAndRegister(kStateMachineID, &S_VehicleScriptedSequenceSM_FactoryFn, kTableName);
}

StateMachine* VehicleScriptedSequenceSM::S_VehicleScriptedSequenceSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new VehicleScriptedSequenceSM(tableId, params);
}

void VehicleScriptedSequenceSM::SetSequence(VehicleScriptedSequence* sequence) { m_pSS = sequence; }

// The stored pointer has the base type, so the typed one is looked up on each call. Callers test
// it for null, and kTestSequenceGone takes null as the end of the sequence.
VehicleScriptedSequence* VehicleScriptedSequenceSM::GetSequence() const {
  return Framework::_QueryInterface<VehicleScriptedSequence>(m_pSS.Get(), VehicleScriptedSequence::kClassId);
}

bool VehicleScriptedSequenceSM::ShouldWait() const {
  const VehicleScriptedSequence* ss = GetSequence();
  return ss != nullptr && (ss->m_nMoveToType & kMoveWaitBits) != 0;
}

bool VehicleScriptedSequenceSM::ShouldDrive() const {
  const VehicleScriptedSequence* ss = GetSequence();
  return ss != nullptr && (ss->m_nMoveToType & kMoveDrive) != 0;
}

// Zero stands for no animation, in which case whatever the car is playing goes on.
void VehicleScriptedSequenceSM::PlaySequenceAnim(std::int32_t anim) {
  if (anim != 0) PlayAnim(anim, true, true, false, 1.0f);
}

// The id is compared before the static_cast, since the cast itself checks nothing. Any other
// child, or a lost sequence, leaves the child's settings untouched.
void VehicleScriptedSequenceSM::InitializeChild(StateMachine& child) {
  const VehicleScriptedSequence* ss = GetSequence();
  if (child.GetStateMachineID() != VehicleFollowPathStateMachine::kStateMachineID || ss == nullptr) return;
  auto& path = static_cast<VehicleFollowPathStateMachine&>(child);
  path.SetFinalTargetPos(ss->m_position);
  path.SetSpeedRegulationType(ss->m_SpeedRegulationType, ss->m_PathingSpeed);
  path.SetStopAtTarget((ss->m_VehicleScriptedSequenceFlags & VehicleScriptedSequence::kFlagStopAtTarget) !=
                       0);
  path.m_PositionReachedThresholdSq = ss->m_PositionReachedThresholdSq;
}

// The place bits win over the reference tag when both are set. A type with none of these bits,
// such as plain driving, leaves the car where it is.
void VehicleScriptedSequenceSM::ProcessMoveToPosType() {
  const VehicleScriptedSequence* ss = GetSequence();
  Vehicles::WhiteboxCar* car = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
  if (ss == nullptr || car == nullptr) return;
  if ((ss->m_nMoveToType & (kMovePlace | kMovePlaceOnly)) != 0) {
    car->SetPosition(ss->m_position);
  } else if ((ss->m_nMoveToType & kMoveReferenceTag) != 0) {
    ZwMatrix tag;
    if (ss->GetReferenceTagPositionAngles(tag)) {
      car->SetPosition(tag.pos);
      // A copy with its position cleared goes to SetRotation, so only the tag's orientation is
      // passed on; the position was set just before.
      ZwMatrix rotation = tag;
      rotation.pos = ZwV3d{0.0f, 0.0f, 0.0f};
      car->SetRotation(rotation);
    } else {
      m_Flags |= kFlagNoReferenceTag;
    }
  }
}

bool VehicleScriptedSequenceSM::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                   std::uint32_t actorFlags, std::uint32_t messageId,
                                                   const StateMachineSys::StateMessageData* data) {
  VehicleScriptedSequence* ss = GetSequence();
  switch (messageId) {
    case kMsgInit: {
      LogStep("sequence idles");
      if (ss != nullptr) PlaySequenceAnim(static_cast<std::int32_t>(ss->GetIdleAnimState()));
      Vehicles::WhiteboxCar* car = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
      if (car != nullptr)
        car->SetHavokVehicleMode(car->IsSupportedByGeo() ? Vehicles::SIMPLE_HAVOK_VEHICLE_MODE
                                                         : Vehicles::LINEAR_HAVOK_VEHICLE_MODE);
      return true;
    }
    case kMsgPlace:
      LogStep("sequence starts");
      ProcessMoveToPosType();
      return true;
    case kMsgActionStart:
      if (ss != nullptr) {
        // The count drops on each entry. With a count of 3 the plays leave 2, 1 and 0, and at 0
        // the finished animation leads to done instead of another round.
        --m_Count;
        LogStep("sequence acts");
        PlaySequenceAnim(ss->GetActionAnimState());
      }
      return true;
    case kMsgWaitAnim:
      LogStep("sequence waits");
      if (ss != nullptr) PlaySequenceAnim(ss->GetWaitAnimState());
      return true;
    case kMsgInPosition:
      if (ss != nullptr && (ss->m_actionStateFlags & VehicleScriptedSequence::kActionStateStarted) == 0)
        ss->ProcessInPosition();
      return true;
    case kMsgLookAt:
      LogStep("sequence turns to its spot");
      if (ss != nullptr) {
        // The spot is captured on entry, so the turn and the facing test aim at the same point
        // even if the sequence's position changes meanwhile.
        m_LookAtPos = ss->m_position;
        PlaySequenceAnim(ss->GetWaitAnimState());
      }
      return true;
    case kMsgTurn:
      // Scaling by dt keeps the turning speed independent of the frame rate: a 0.02 second step
      // passes about 0.25.
      if (Vehicles::WhiteboxCar* car =
              m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr)
        car->TurnToPosition(m_LookAtPos, kTurnRate * dt);
      return true;
    case kMsgFinish:
      LogStep("sequence done");
      // A live sequence is told it finished. Otherwise the brain is cleared only if it holds no
      // live sequence either, so one that it has taken on since is left alone.
      if (ss != nullptr) {
        ss->Finish(true);
      } else if (m_pVehicleBrain != nullptr && m_pVehicleBrain->m_pScriptedSequenceBase.Get() == nullptr) {
        // The sequence went away without ending on the car: the car no
        // longer plays one.
        m_pVehicleBrain->EndScriptedSequence(nullptr);
      }
      Terminate();
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool VehicleScriptedSequenceSM::CheckTransition(StateMachineSys::Context context, float dt,
                                                std::uint32_t transitionId,
                                                const StateMachineSys::TransitionData* data) {
  const VehicleScriptedSequence* ss = GetSequence();
  switch (transitionId) {
    case kTestStarted:
      return (m_Flags & kFlagStart) != 0;
    case kTestPathEnded:
      return ss != nullptr && GetFirstChild() == nullptr &&
             (ss->m_VehicleScriptedSequenceFlags & VehicleScriptedSequence::kFlagWaitWhenPathEnds) != 0;
    case kTestFacing: {
      const Vehicles::WhiteboxCar* car =
          m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetAttachedCar() : nullptr;
      VehicleProxy* proxy = m_pVehicleBrain != nullptr ? m_pVehicleBrain->GetProxy() : nullptr;
      // Nothing can turn without a car or proxy, so the test passes rather than hold the machine
      // in faceOrient.
      if (car == nullptr || proxy == nullptr) return true;
      const ZwV3d p = car->GetPosition();
      const ZwV3d d{m_LookAtPos.x - p.x, m_LookAtPos.y - p.y, m_LookAtPos.z - p.z};
      const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
      if (len == 0.0f) return true;
      const ZwV3d h = proxy->GetHeadingVecNormalized();
      // Dividing by the length leaves the cosine of the angle between heading and spot. Above
      // 0.999 the car is within about 2.6 degrees.
      return (h.x * d.x + h.y * d.y + h.z * d.z) / len > 0.999f;
    }
    case kTestShouldWait:
      return ShouldWait();
    case kTestShouldDrive:
      return ShouldDrive();
    case kTestShouldFace:
      return !ShouldWait() && !ShouldDrive();
    case kTestActionsDone:
      return ss == nullptr || ss->GetActionAnimState() == 0 || (AnimDone() && m_Count == 0);
    case kTestActionAgain:
      return AnimDone() && m_Count != 0;
    case kTestActionRequested:
      if ((m_Flags & kFlagAction) == 0 || ss == nullptr) return false;
      // This test also changes state: it loads the play count just before action is entered, where
      // the first decrement happens.
      m_Count = ss->m_actionCount;
      return true;
    case kTestNoReferenceTag:
      return (m_Flags & kFlagNoReferenceTag) != 0;
    case kTestSequenceGone:
      return ss == nullptr;
    default:
      return VehicleAiStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
