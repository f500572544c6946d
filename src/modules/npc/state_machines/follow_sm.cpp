/*
 * Keeps an NPC near a follow target by switching between standing, a fast chase and a slow chase.
 * The table built here holds the states, CheckTransition picks between them by squared distance to
 * the target, and InitializeChild hands the target to the child machine that turns or moves the
 * NPC. The two chase states share one child table and differ by m_slowMode, which their enter
 * messages set. Hired crew get extra rules for height, guard range and crouching.
 */
#include "modules/npc/state_machines/follow_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {
using StateMachineSys::StateMachineManager;
// Squared distances: beyond 4 units, or 5 for a wide follower, a standing NPC sets off.
constexpr float kNarrowFar = 16.0f, kWideFar = 25.0f;
// Squared as well: a moving NPC stops within 2.8 or 3.8 units. The gap to the far limits keeps it
// from starting and stopping at one boundary.
constexpr float kNarrowStand = 7.84f, kWideStand = 14.44f;
constexpr float kResponseShare = 0.15f;
}  // namespace

bool FollowSM::BuildFollowStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table already registered counts as success, so repeated calls are harmless.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* s[5] = {b.AddState("init", -1), b.AddState("standFollow", -1),
                                     b.AddState("seekFast", -1), b.AddState("seekSlow", -1),
                                     b.AddState("done", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  // The missing-target test is added ahead of the unconditional one, so that init can end in done
  // instead of standing without a target.
  s[0]->AddTransition("done", kTestNoFollowTarget);
  s[0]->AddTransition("standFollow", StateMachineSys::kTestAlways);
  s[1]->AddUpdateMessage(kMsgCrewCrouch);
  s[1]->AddUpdateMessage(kMsgStandIdle);
  s[1]->AddChild(TurnSeekStateMachine::kTurnToEntityTable, true);
  s[1]->AddTransition("done", kTestNoFollowTarget);
  s[1]->AddTransition("seekSlow", kTestOutOfStandRange);
  s[1]->AddTransition("seekFast", kTestOutOfSlowRange);
  s[2]->AddEnterMessage(kMsgSeekFastEnter);
  s[2]->AddUpdateMessage(kMsgCrewCrouch);
  s[2]->AddChild(ChaseSM::kTableName, true);
  s[2]->AddTransition("done", kTestNoFollowTarget);
  s[2]->AddTransition("standFollow", kTestInStandRange);
  s[2]->AddTransition("seekSlow", kTestInSlowRange);
  // When the chase child ends by itself, the NPC goes back to standing, where the range tests can
  // start a new chase.
  s[2]->AddTransition("standFollow", StateMachineSys::kTestNoChildren);
  s[3]->AddEnterMessage(kMsgSeekSlowEnter);
  s[3]->AddUpdateMessage(kMsgCrewCrouch);
  s[3]->AddChild(ChaseSM::kTableName, true);
  s[3]->AddTransition("done", kTestNoFollowTarget);
  s[3]->AddTransition("standFollow", kTestInStandRange);
  s[3]->AddTransition("seekFast", kTestOutOfSlowRange);
  s[3]->AddTransition("standFollow", StateMachineSys::kTestNoChildren);
  s[4]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_FollowSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* FollowSM::S_FollowSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params) {
  return new FollowSM(tableId, params);
}

// Null without an NPC or when the NPC lacks the combat interface, so callers must check the
// result.
CombatNPC* FollowSM::Combatant() const {
  NPC* npc = m_pNPC.Get();
  void* out = nullptr;
  if (npc == nullptr || !npc->QueryInterface(CombatNPC::kInterfaceId, out)) return nullptr;
  return static_cast<CombatNPC*>(out);
}

// True when the follow target is the very object this hired crew member is set to guard; following
// anything else leaves the height rule off.
bool FollowSM::CrewFollowingItsLeader() const {
  CombatNPC* c = Combatant();
  Framework::Entity* target = m_pFollowTarget.Get();
  return c != nullptr && target != nullptr && c->IsHiredCrew() &&
         static_cast<Framework::Entity*>(c->GetCombatKnowledge().GetCombatControl().GetSentGuardObject()) == target;
}

// The exact opposite of IsTargetInRange: a missing NPC or target counts as out of range, and a
// distance equal to the limit does not. Crew behind their leader are also out of range at a height
// difference of kCrewHeightLimit or more, however close they are, so that they don't settle on
// another level.
bool FollowSM::IsTargetOutOfRange(float rangeSq) const {
  NPC* npc = m_pNPC.Get();
  Framework::Entity* target = m_pFollowTarget.Get();
  if (target == nullptr || npc == nullptr) return true;
  if (ZwV3dDistanceBetweenSq(npc->GetPosition(), target->GetPosition()) > rangeSq) return true;
  return CrewFollowingItsLeader() && std::fabs(npc->GetPosition().y - target->GetPosition().y) >= kCrewHeightLimit;
}

bool FollowSM::IsTargetInRange(float rangeSq) const {
  NPC* npc = m_pNPC.Get();
  Framework::Entity* target = m_pFollowTarget.Get();
  if (target == nullptr || npc == nullptr) return false;
  if (ZwV3dDistanceBetweenSq(npc->GetPosition(), target->GetPosition()) > rangeSq) return false;
  if (CrewFollowingItsLeader())
    return std::fabs(npc->GetPosition().y - target->GetPosition().y) < kCrewHeightLimit;
  return true;
}

// Gives a squared limit, wide or narrow by the NPC's flag.
float FollowSM::Range(float narrow, float wide) const {
  NPC* npc = m_pNPC.Get();
  float r = npc != nullptr && (npc->m_PXDflags.mFlags & kPXDWideFollow) != 0 ? wide : narrow;
  CombatNPC* c = Combatant();
  // Response team crew get a limit that grows with their guard range. With a squared guard range
  // of 100 this adds 0.15 * 100 - 1 = 14, so the narrow limits 7.84 and 16 become 21.84 and 30.
  // Both limits shift equally, which keeps the gap between them.
  if (c != nullptr && c->IsHiredCrew() && c->IsResponseTeamCrew())
    r += kResponseShare * c->GetCombatKnowledge().GetCombatControl().GetGuardRangeSquared() - 1.0f;
  return r;
}

bool FollowSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                  std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  NPC* npc = m_pNPC.Get();
  switch (messageId) {
    case kMsgSeekFastEnter:
      m_slowMode = 0;
      return true;
    case kMsgSeekSlowEnter:
      m_slowMode = 1;
      return true;
    case kMsgStandIdle:
      if (npc != nullptr) PlayAnim(static_cast<int>(npc->GetIdleAnim()), true, true, false, 1.0f);
      return true;
    // The primary crew member copies the player's crouch while the player's crouch control flag is
    // set; otherwise its posture is left as it is.
    case kMsgCrewCrouch:
      if (npc != nullptr && npc->IsPrimaryHiredCrew()) {
        Player* player = GetFirstPlayer();
        if (player != nullptr && player->GetBehaviorFlag(kPlayerBehaviorCrouchControl))
          npc->SetCrouching(player->GetBehaviorFlag(kBehaviorCrouched));
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool FollowSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                               const StateMachineSys::TransitionData* data) {
  CombatNPC* c = Combatant();
  // Crew fighting beside its leader keeps to the crew guard range.
  const bool crewInCombat = c != nullptr && c->IsHiredCrew() && !c->IsResponseTeamCrew() &&
                            c->GetCombatKnowledge().TestSituationFlag(SIT_HASACTIVEENEMY) && CrewFollowingItsLeader();
  // The 0 for a non-combatant is never used as a limit, because crewInCombat is false then.
  const float guardSq = c != nullptr ? c->GetCombatKnowledge().GetCombatControl().GetGuardRangeSquared() : 0.0f;
  switch (transitionId) {
    case kTestNoFollowTarget:
      return m_pFollowTarget.Get() == nullptr;
    case kTestInRangeSquared:
    case kTestOutOfRangeSquared: {
      // Without data the limit is 0, which only a target at exactly the same position meets.
      const float r2 = data != nullptr ? data->GetFloatData() : 0.0f;
      return transitionId == kTestInRangeSquared ? IsTargetInRange(r2) : IsTargetOutOfRange(r2);
    }
    case kTestInSlowRange:
      return IsTargetInRange(Range(kNarrowFar, kWideFar));
    // In a fight the guard range replaces the usual limits. With a squared guard range of 100,
    // crew stop at 99 or less and count as out of stand range above 100. Outside a fight, a narrow
    // follower at 3.5 units (12.25) lies between 7.84 and 16, so it keeps standing if it stood and
    // keeps moving if it moved.
    case kTestInStandRange:
      return IsTargetInRange(crewInCombat ? guardSq - 1.0f : Range(kNarrowStand, kWideStand));
    case kTestOutOfStandRange:
      return IsTargetOutOfRange(crewInCombat ? guardSq : Range(kNarrowFar, kWideFar));
    case kTestOutOfSlowRange:
      return IsTargetOutOfRange(Range(kNarrowFar, kWideFar));
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

void FollowSM::InitializeChild(StateMachine& child) {
  NPC* npc = m_pNPC.Get();
  switch (child.GetStateMachineID()) {
    case ChaseSM::kStateMachineID: {
      auto& chase = static_cast<ChaseSM&>(child);
      chase.m_pNPC = npc;
      // m_slowMode must already hold the new state's value here, as it alone decides between
      // walking and running. The flag is cleared explicitly for the fast chase, so an earlier walk
      // setting can't remain.
      if (m_slowMode != 0) {
        chase.m_flags |= ChaseSM::CHASE_FLAG_WALK;
      } else {
        chase.m_flags &= ~ChaseSM::CHASE_FLAG_WALK;
      }
      chase.m_pChaseTarget = m_pFollowTarget.Get();
      break;
    }
    case TurnSeekStateMachine::kStateMachineID: {
      auto& turn = static_cast<TurnSeekStateMachine&>(child);
      turn.m_EOITarget.SetTarget(m_pFollowTarget.Get());
      turn.m_closeEnoughCos = kTurnCloseEnoughCos;
      if (npc != nullptr && npc->IsHiredCrew()) turn.m_turnSeekFlags |= 0x04;
      break;
    }
    default:
      break;
  }
}

}  // namespace TULM::Modules
