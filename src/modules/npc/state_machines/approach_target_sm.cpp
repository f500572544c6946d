/*
 * Steers an owner so that it comes up on its target from behind instead of head on. Each update of
 * the approach state picks a point, turns the owner towards it and then applies the game movement.
 * The point is kept in m_vApproachPos, which links these messages, so turning before the update
 * would use the previous point. Without a live target the point stays as it was, so
 * m_pTargetEntity has to be set before the first update.
 */
#include "modules/npc/state_machines/approach_target_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/state_machines/npc_child_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// An entity without a matrix counts as facing +z, and UpOf gives it +y as up, so the products
// below still get unit axes.
ZwV3d AtOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

ZwV3d UpOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
}

}  // namespace

bool ApproachTargetStateMachine::BuildApproachTargetStateTable() {
  auto* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* approach = builder.AddState("approach", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  if (approach == nullptr || done == nullptr) return false;
  approach->AddUpdateMessage(kMsgUpdateApproachPos);
  approach->AddUpdateMessage(kMsgTurnToApproachPos);
  approach->AddUpdateMessage(kMsgApplyGameMovement);
  approach->AddTransition("done", kTestDone);
  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_ApproachTargetStateMachine_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* ApproachTargetStateMachine::S_ApproachTargetStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new ApproachTargetStateMachine(tableId, params);
}

void ApproachTargetStateMachine::UpdateApproachPos(const ZwV3d& pos, const ZwV3d& dir) {
  const Framework::Animated* owner = GetAnimated();
  if (owner == nullptr) return;
  ZwV3d t;
  float length = 0.0f;
  ZwV3dProtectedNormalize(t, ZwV3dSub(pos, owner->GetPosition()), length);
  if (ZwV3dDot(dir, t) > std::cos(m_fApproachAngleRange)) {
    m_vApproachPos = pos;  // behind the target, within the cone
    return;
  }
  // With up (0,1,0) and t (0,0,1) the cross product is (1,0,0), so s is 12 long by default. A
  // target facing +x gives a dot of 12 and the point pos - s, 12 behind its back; one facing the
  // owner gives 0 and takes pos + s.
  const ZwV3d s = ZwV3dScaled(Cross(UpOf(*owner), t), m_fMinApproachDistance);
  // The side point from which the target's forward axis points more away.
  m_vApproachPos = ZwV3dDot(dir, s) > 0.0f ? ZwV3dSub(pos, s) : ZwV3d{pos.x + s.x, pos.y + s.y, pos.z + s.z};
}

bool ApproachTargetStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                    std::uint32_t actorFlags, std::uint32_t messageId,
                                                    const StateMachineSys::StateMessageData* data) {
  Framework::Animated* owner = GetAnimated();
  Framework::Entity* target = m_pTargetEntity.Get();
  switch (messageId) {
    case kMsgTurnToTarget:
      if (owner != nullptr && target != nullptr) owner->TurnToTarget(*target, m_turnRate * dt);
      return true;
    case kMsgTurnToApproachPos:
      if (owner != nullptr) owner->TurnToPosition(m_vApproachPos, m_turnRate * dt);
      return true;
    case kMsgSetHeadingToPos:
      if (owner != nullptr) owner->SetHeadingToPosition(m_targetPos);
      return true;
    case kMsgSetHeadingToTarget:
      if (owner != nullptr && target != nullptr) owner->SetHeadingToTarget(*target);
      return true;
    case kMsgUpdateApproachPos:
      if (target != nullptr) UpdateApproachPos(target->GetPosition(), AtOf(*target));
      return true;
    case kMsgNothing:
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ApproachTargetStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                 std::uint32_t transitionId,
                                                 const StateMachineSys::TransitionData* data) {
  // It runs until its parent leaves the state that started it.
  if (transitionId == kTestDone) return false;
  return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
}

// The id check is what makes the static_cast valid. The turn child gets the fixed m_targetPos, and
// the entity as well while it exists.
void ApproachTargetStateMachine::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() != TurnSeekStateMachine::kStateMachineID) return;
  auto& turn = static_cast<TurnSeekStateMachine&>(child);
  turn.SetTargetPos(m_targetPos);
  if (Framework::Entity* target = m_pTargetEntity.Get()) {
    NPCDecisionMaking::EntityOrInterestingObject eoi(target);
    turn.m_EOITarget.SetTarget(eoi);
  }
}

}  // namespace TULM::Modules
