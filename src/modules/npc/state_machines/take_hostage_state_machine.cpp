/*
 * Lets an NPC take a hostage through two nested machines: the outer one goes from stalking to
 * using the hostage as a shield, and the stalk machine brings the NPC up behind the hostage. The
 * outer machine holds the hostage in m_pShield and hands it to each child in InitializeChild, so
 * it must be set before the first transitions are tested. Progress is signalled by children
 * ending: when the stalk child is gone the shield state follows, and when the use child is gone
 * the machine ends. Inside the stalk machine, Measure stores distance and angles, and the grab
 * tests read those stored values.
 */
#include "modules/npc/state_machines/take_hostage_state_machine.h"

#include <cmath>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/hostage_options.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/approach_target_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/take_hostage_use_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

}  // namespace

// ---- the situation ---------------------------------------------------------------

TakeHostageStateMachine::TakeHostageStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

StateMachineSys::StateMachine* TakeHostageStateMachine::S_TakeHostageStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new TakeHostageStateMachine(tableId, params);
}

// Registers the outer table and the two child tables it names. The chain stops at the first
// failure, so true means that all three are available.
bool TakeHostageStateMachine::BuildTakeHostageStateTables() {
  return BuildTakeHostageStateTable() && TakeHostageStalkStateMachine::BuildTakeHostageStalkStateTable() &&
         TakeHostageUseStateMachine::BuildTakeHostageUseStateTable();
}

bool TakeHostageStateMachine::BuildTakeHostageStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table that is already registered counts as success, which lets the builder be called more
  // than once.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("inithostage", -1);
  Framework::SMBuilderState* stalk = b.AddState("stalkhostage", -1);
  Framework::SMBuilderState* shield = b.AddState("shieldhostage", -1);
  Framework::SMBuilderState* end = b.AddState("endHostage", -1);
  // A state that could not be added fails the whole build before any of the pointers is used.
  for (auto* s : {init, stalk, shield, end})
    if (s == nullptr) return false;
  init->AddEnterMessage(kMsgInit);
  // Stands before the unconditional transition, so a missing or dead hostage ends the machine
  // without a stalk.
  init->AddTransition("endHostage", kTestNoHostage);
  init->AddTransition("stalkhostage", StateMachineSys::kTestAlways);
  stalk->AddEnterMessage(kMsgStalk);
  stalk->AddIntEnterMessage(kMsgReplaceInterruptsHandled, kInterruptsHandled, 4);
  stalk->AddChild(TakeHostageStalkStateMachine::kTableName, true);
  // The stalk machine terminates itself on entering its grab state, and that is what makes this
  // test come true.
  stalk->AddTransition("shieldhostage", kTestStalkDone);
  stalk->AddTransition("endHostage", kTestNoHostage);
  shield->AddEnterMessage(kMsgShield);
  shield->AddChild(TakeHostageUseStateMachine::kTableName, true);
  // The shield state has no hostage test of its own; it lasts as long as the use machine runs.
  shield->AddTransition("endHostage", StateMachineSys::kTestNoChildren);
  end->AddEnterMessage(kMsgEnd);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_TakeHostageStateMachine_FactoryFn, "TakeHostageStateMachine");
}

// Call this before the machine starts: with no hostage the first state goes straight to the end.
// Each child gets the hostage when it is initialized, so a later change does not reach one that is
// already running.
void TakeHostageStateMachine::HostageTarget(Sentient* hostage) { m_pShield = hostage; }

bool TakeHostageStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                                 std::uint32_t messageId,
                                                 const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    // These need no work here, but they are reported as handled so that they do not go on to the
    // base class.
    case kMsgStalk:
    case kMsgEnd:
    case kMsgInit:
      return true;
    case kMsgGrabDone:
      bGrabDone = true;
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool TakeHostageStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                              const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    // No child left means that the stalk has finished.
    case kTestStalkDone:
      return GetFirstChild() == nullptr;
    case kTestNoHostage: {
      const Sentient* hostage = m_pShield.Get();
      // A hostage whose health is exactly 0 counts as lost, the same as none at all.
      return hostage == nullptr || hostage->m_health <= 0.0f;
    }
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// The machine id is what tells the child's type, so each cast is valid just under its own case
// label. An unknown child is left with its defaults.
void TakeHostageStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  switch (child.GetStateMachineID()) {
    case TakeHostageStalkStateMachine::kStateMachineID:
      static_cast<TakeHostageStalkStateMachine&>(child).SetStalkTarget(m_pShield.Get());
      break;
    case TakeHostageUseStateMachine::kStateMachineID: {
      auto& use = static_cast<TakeHostageUseStateMachine&>(child);
      use.SetShieldTarget(m_pShield.Get());
      use.m_hostageOptions = m_hostageOptions.Get();
      break;
    }
    default:
      break;
  }
}

// ---- stalking ---------------------------------------------------------------------

TakeHostageStalkStateMachine::TakeHostageStalkStateMachine(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

StateMachineSys::StateMachine* TakeHostageStalkStateMachine::S_TakeHostageStalkStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new TakeHostageStalkStateMachine(tableId, params);
}

// Builds the table for drawing a gun if needed, approaching, aligning and grabbing. The states
// that test the grab refresh the measurements on update, so their transitions work on current
// distances and angles.
bool TakeHostageStalkStateMachine::BuildTakeHostageStalkStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("init", -1);
  Framework::SMBuilderState* draw = b.AddState("drawGun", -1);
  Framework::SMBuilderState* approach = b.AddState("approachHostage", -1);
  Framework::SMBuilderState* find = b.AddState("findTarget", -1);
  Framework::SMBuilderState* align = b.AddState("alignHostage", -1);
  Framework::SMBuilderState* grab = b.AddState("grabHostage", -1);
  for (auto* s : {init, draw, approach, find, align, grab})
    if (s == nullptr) return false;
  // Fills in distance and angles once before the approach starts, so its first tests do not depend
  // on an update having run.
  init->AddEnterMessage(kMsgMeasure);
  // Comes before the unconditional transition; otherwise the approach would start without the gun.
  init->AddTransition("drawGun", kTestDrawGun);
  init->AddTransition("approachHostage", StateMachineSys::kTestAlways);
  draw->AddChild(DrawGunSM::kTableName, false);
  // The draw state ends when its child does, whatever the child achieved.
  draw->AddTransition("approachHostage", kTestGunDrawn);
  approach->AddEnterMessage(kMsgRunApproach);
  approach->AddUpdateMessage(kMsgMeasure);
  approach->AddChild(ApproachTargetStateMachine::kTableName, true);
  // kTestAlign and kTestGrab give the same answer, so the align state is a stop on the way to the
  // grab and adds no stricter condition.
  approach->AddTransition("alignHostage", kTestAlign);
  approach->AddTransition("grabHostage", kTestGrab);
  find->AddEnterMessage(kMsgRunFind);
  find->AddUpdateMessage(kMsgMeasure);
  find->AddChild(FollowPathStateMachine::kTableName, true);
  find->AddTransition("approachHostage", kTestCanSee);
  align->AddEnterMessage(kMsgIdleAlign);
  align->AddUpdateMessage(kMsgMeasure);
  // These two tests are opposites, so one of them holds at each check: the NPC either goes on to
  // grab or returns to the approach, for instance when the hostage has turned round.
  align->AddTransition("grabHostage", kTestGrab);
  align->AddTransition("approachHostage", kTestNoGrab);
  grab->AddEnterMessage(kMsgIdleGrab);
  // Ending here removes this machine from its parent, which takes that as the sign to move on to
  // the shield state.
  grab->AddEnterMessage(StateMachineSys::kMsgTerminate);
  grab->AddTransition("approachHostage", kTestNoGrab);
  return b.CompileAndRegister(kStateMachineID, &S_TakeHostageStalkStateMachine_FactoryFn,
                              "TakeHostageStalkStateMachine");
}

// A target locks the stalk to that hostage. Null releases the lock, and GetStalkTarget then
// follows the combat target.
void TakeHostageStalkStateMachine::SetStalkTarget(Framework::Entity* target) {
  m_pShield = AsSentient(target);
  m_bLockedTarget = target != nullptr;
}

Framework::Entity* TakeHostageStalkStateMachine::GetStalkTarget() const {
  // A locked machine does not fall back to the combat target when its hostage is gone; it returns
  // null, and Measure then leaves the old values standing.
  if (m_bLockedTarget) return m_pShield.Get();
  return m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetTargetEntity() : nullptr;
}

// Needs three things at once: the hostage is near, the NPC faces the hostage, and the hostage
// faces away. The sign of the angles is ignored, so left and right count alike. All limits are
// strict: a distance equal to m_fGRAB_DISTANCE is still too far. The values come from the last
// Measure call.
bool TakeHostageStalkStateMachine::IsGrabAllowed() const {
  if (!(m_fTargetDistance < m_fGRAB_DISTANCE) || !(std::fabs(m_fRelativeAngleToTarget) < kGrabFacing)) return false;
  // The taker stands behind the hostage.
  return std::fabs(m_fRelativeAngleFromTarget) > kGrabFromBehind;
}

// Refreshes the values that IsGrabAllowed reads. Distance goes by the stalk target, while the
// angles need the hostage itself; with an unlocked target and no hostage the distance changes and
// the angles keep their last values.
void TakeHostageStalkStateMachine::Measure() {
  Framework::Entity* target = GetStalkTarget();
  const Sentient* hostage = m_pShield.Get();
  // Without a target the previous measurements stay as they are; they are not reset to a value
  // that would rule out a grab.
  if (m_pNPC == nullptr || target == nullptr) return;
  const ZwV3d self = m_pNPC->GetPosition(), at = target->GetPosition();
  const float dx = at.x - self.x, dy = at.y - self.y, dz = at.z - self.z;
  // Height counts too: offsets of 3, 0 and 4 give 5, and a hostage one floor up is not near just
  // because it stands overhead.
  m_fTargetDistance = std::sqrt(dx * dx + dy * dy + dz * dz);
  if (hostage == nullptr) return;
  // The two angles look in opposite directions: the first is how far the NPC is from facing the
  // hostage, the second how far the hostage is from facing the NPC. Standing behind makes the
  // first small and the second large.
  m_fRelativeAngleToTarget = m_pNPC->GetAngleToPosition(hostage->GetPosition());
  m_fRelativeAngleFromTarget = hostage->GetAngleToPosition(self);
}

bool TakeHostageStalkStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt,
                                                      std::uint32_t actorFlags, std::uint32_t messageId,
                                                      const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgIdleGrab:
    case kMsgIdleAlign:
      // The NPC stands still while aligning and grabbing, and runs in the other two states.
      // Without an NPC the message still counts as handled.
      if (m_pNPC != nullptr) PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      return true;
    case kMsgRunApproach:
    case kMsgRunFind:
      if (m_pNPC != nullptr) PlayAnim(static_cast<int>(m_pNPC->GetRunAnim()), true, true, false, 1.0f);
      return true;
    case kMsgNothing:
      return true;
    case kMsgMeasure:
      Measure();
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool TakeHostageStalkStateMachine::CheckTransition(StateMachineSys::Context context, float dt,
                                                   std::uint32_t transitionId,
                                                   const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestNoGrab:
      // The exact opposite of the grab test, so the pair cannot both hold or both fail on the same
      // measurements.
      return !IsGrabAllowed();
    case kTestCannotSee:
    case kTestCanSee: {
      Framework::Entity* target = GetStalkTarget();
      // Without perception or a target the answer is that nothing is seen, so kTestCannotSee holds
      // and kTestCanSee fails.
      const bool sees = m_pCombatPerception != nullptr && target != nullptr &&
                        m_pCombatPerception->CanSee(target, false, nullptr);
      return transitionId == kTestCanSee ? sees : !sees;
    }
    case kTestAlign:
    case kTestGrab:
      return IsGrabAllowed();
    case kTestDrawGun:
      // With no NPC the draw state is skipped and the approach begins.
      return m_pNPC != nullptr && m_pNPC->ShouldDrawGun();
    case kTestGunDrawn:
      // True once the gun-drawing child has ended.
      return GetFirstChild() == nullptr;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

// Gives a new child the hostage and the NPC's animations or gun. Values are set when the child is
// initialized; without a hostage the movement children keep their default targets.
void TakeHostageStalkStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  const Sentient* hostage = m_pShield.Get();
  switch (child.GetStateMachineID()) {
    case FollowPathStateMachine::kStateMachineID: {
      auto& follow = static_cast<FollowPathStateMachine&>(child);
      // A position taken once: a hostage that walks on afterwards does not move this goal.
      if (hostage != nullptr) follow.SetFinalTargetPos(hostage->GetPosition(), kArrival);
      if (m_pNPC != nullptr) {
        follow.m_idleAnim = m_pNPC->GetIdleAnim();
        follow.m_runAnim = m_pNPC->GetRunAnim();
      }
      break;
    }
    case DrawGunSM::kStateMachineID:
      if (m_pNPC != nullptr) static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
      break;
    case ApproachTargetStateMachine::kStateMachineID:
      if (hostage != nullptr) {
        // Gets the entity as well as the position, so the child has something to refer to once the
        // hostage has moved from the recorded spot. The cast removes the const that comes from the
        // local pointer, not from m_pShield.
        auto& approach = static_cast<ApproachTargetStateMachine&>(child);
        approach.m_targetPos = hostage->GetPosition();
        approach.m_pTargetEntity = const_cast<Sentient*>(hostage);
      }
      break;
    case TurnSeekStateMachine::kStateMachineID:
      if (hostage != nullptr) {
        auto& turn = static_cast<TurnSeekStateMachine&>(child);
        turn.SetTargetPos(hostage->GetPosition());
        turn.m_EOITarget.SetTarget(const_cast<Sentient*>(hostage));
      }
      break;
    default:
      break;
  }
}

}  // namespace TULM::Modules
