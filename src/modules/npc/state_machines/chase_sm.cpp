/*
 * Brings an NPC to a target by switching between three ways of moving: a path run by a
 * FollowPathStateMachine child, a direct run in "seek", and a path child in "strafe". The
 * transition tests choose between them, and several also change state: they consume interrupts,
 * refresh a cached reach result and store goal positions and flags. InitializeChild later reads
 * those positions and flags to give a new path child its goal. The chase ends through "done", or
 * through "doneNoPath", which also reports the target as unreachable and raises an interrupt.
 */
#include "modules/npc/state_machines/chase_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "navigation/path_finder.h"

namespace TULM::Modules {

namespace {

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }

using StateMachineSys::StateMachineManager;

// The path check stamp uses this clock, while the reach check stamp uses
// Time::g_simTimeElapsedInSec; compare each stamp only with its own clock.
float MachineSeconds() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

constexpr int kBehaviorItemDrawn = 9;

}  // namespace

bool ChaseSM::BuildChaseStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The indices below follow this order: 0 init, 1 followPath, 2 seek, 3 strafe, 4 done, 5
  // doneNoPath.
  Framework::SMBuilderState* s[6] = {b.AddState("init", -1),   b.AddState("followPath", -1),
                                     b.AddState("seek", -1),   b.AddState("strafe", -1),
                                     b.AddState("done", -1),   b.AddState("doneNoPath", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgChaseInit);
  s[0]->AddTransition("done", kTestNoTarget);
  s[0]->AddTransition("seek", kTestSeekToTarget);
  s[0]->AddTransition("followPath", kTestChaseAlways);
  s[1]->AddEnterMessage(kMsgFollowPathEnter);
  s[1]->AddUpdateMessage(kMsgPathUpdate);
  s[1]->AddChild(FollowPathStateMachine::kTableName, true);
  s[1]->AddTransition("done", kTestNoTargetOnPath);
  s[1]->AddTransition("seek", kTestSeekFromPath);
  s[1]->AddTransition("doneNoPath", kTestStuck);
  // Leads back to the same state on purpose: entering it again starts a new path child, which
  // InitializeChild aims at the current goal.
  s[1]->AddTransition("followPath", kTestRepath);
  s[1]->AddTransition("doneNoPath", kTestPathLost);
  // Like the "done" transition after it, this needs the child to be gone. It stands first so that
  // hired crew can get one more path before the chase counts as finished.
  s[1]->AddTransition("followPath", kTestCrewRepathAgain);
  s[1]->AddTransition("done", StateMachineSys::kTestNoChildren);
  s[2]->AddEnterMessage(kMsgSeekEnter);
  s[2]->AddUpdateMessage(kMsgSeekUpdate);
  s[2]->AddTransition("strafe", kTestStrafe);
  s[2]->AddTransition("doneNoPath", kTestStuck);
  s[2]->AddTransition("followPath", kTestCannotSeek);
  s[2]->AddTransition("done", kTestNoTargetOnSeek);
  s[3]->AddUpdateMessage(kMsgPathUpdate);
  s[3]->AddChild(FollowPathStateMachine::kTableName, true);
  s[3]->AddTransition("seek", kTestNoStrafe);
  s[3]->AddTransition("doneNoPath", kTestStuck);
  s[3]->AddTransition("followPath", kTestCannotSeek);
  s[3]->AddTransition("done", kTestNoTargetOnSeek);
  s[3]->AddTransition("done", kTestInterruptNoPath);
  // Also a return to the same state, which replaces the path child so that its goal does not go
  // stale.
  s[3]->AddTransition("strafe", kTestStrafeRefresh);
  s[4]->AddEnterMessage(kMsgChaseDone);
  s[5]->AddEnterMessage(kMsgNoPathEnter);
  return b.CompileAndRegister(kStateMachineID, &S_ChaseSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* ChaseSM::S_ChaseSM_FactoryFn(std::uint32_t tableId,
                                                            StateMachineSys::StateMachineParams* params) {
  return new ChaseSM(tableId, params);
}

// Null when there is no NPC or when it does not offer the CombatNPC interface, so callers must
// check. The cast relies on QueryInterface having stored a CombatNPC pointer in out.
CombatNPC* ChaseSM::Combatant() const {
  NPC* npc = m_pNPC.Get();
  void* out = nullptr;
  if (npc == nullptr || !npc->QueryInterface(CombatNPC::kInterfaceId, out)) return nullptr;
  return static_cast<CombatNPC*>(out);
}

// May be null, so callers make sure the chase target is set before comparing the two; otherwise
// two nulls would match.
Framework::Entity* ChaseSM::GuardedEntity() const {
  CombatNPC* c = Combatant();
  return c != nullptr ? c->GetCombatKnowledge().GetCombatControl().GetGuardObject() : nullptr;
}

// The bone position replaces the entity position, and the offset is added to whichever was used: a
// bone at (1, 2, 3) with an offset of (0, 0, 1) gives (1, 2, 4). The offset is added in world axes
// and does not turn with the target. Without a target the result is the origin.
void ChaseSM::GetChasePosition(ZwV3d& out) const {
  Framework::Entity* target = m_pChaseTarget.Get();
  if (target == nullptr) {
    out = ZwV3d{0.0f, 0.0f, 0.0f};
    return;
  }
  out = target->GetPosition();
  if ((m_flags & CHASE_FLAG_TARGET_BONE) != 0) target->GetWorldBonePos(out, m_ChaseTargetBoneInfo);
  if ((m_flags & CHASE_FLAG_TARGET_OFFSET) != 0) out = Add(out, m_ChaseTargetOffset);
}

// Decides whether a direct run is possible. The blocker check is made on each call, while the
// reach query is repeated only after kReachRefresh and its last result is returned in between.
// Calling it can change the crew flags and m_LKGTargetPos, also through kTestCannotSeek, which is
// its negation.
bool ChaseSM::ShouldSeekToTarget() {
  NPC* npc = m_pNPC.Get();
  Framework::Entity* target = m_pChaseTarget.Get();
  if (npc == nullptr) return false;
  ZwV3d chase;
  GetChasePosition(chase);
  if (target != nullptr) {
    if (!npc->ChaseableTarget(*target)) return false;
    if (auto* finder = Framework::Navigation::PathFinder::GetSingletonPtr()) {
      Framework::Entity* excluded[2] = {npc, target};
      Framework::Navigation::PathfindingOptions options;
      options.exclude_list = excluded;
      // The count says how many entries of the list apply. With a bone or an offset only the NPC
      // itself is excluded, so the target's own body can count as a blocker; otherwise both are.
      options.excludes = (m_flags & (CHASE_FLAG_TARGET_BONE | CHASE_FLAG_TARGET_OFFSET)) != 0 ? 1u : 2u;
      const ZwV3d from = npc->GetPosition();
      if (finder->CheckBlockers(from, chase, nullptr, &options, from.y) != nullptr) return false;
    }
  }
  const float now = Time::g_simTimeElapsedInSec;
  if (now - m_lastCanReachCheckTime > kReachRefresh) {
    bool reachable = false;
    if (target != nullptr && npc->GetCharacterProxy().m_pCharacterProxy != nullptr)
      reachable = npc->GetCharacterProxy().CanReach(chase, kReachLayers);
    if (reachable) {
      m_LKGTargetPos = chase;
      if (npc->IsHiredCrew()) m_flags |= CHASE_FLAG_LKG_VALID;
    } else if (npc->IsHiredCrew() && (m_flags & CHASE_FLAG_LKG_VALID) != 0) {
      // The direct way was open before and is now lost, so InitializeChild sends the crew member
      // to the stored m_LKGTargetPos instead of the target's present position.
      m_flags |= CHASE_FLAG_CREW_REPATH;
    }
    m_lastCanReachCheckResult = reachable;
    m_lastCanReachCheckTime = now;
  }
  return m_lastCanReachCheckResult;
}

// Compares the present chase position with the one the current path was made for. Beyond the far
// limit a new path is due, up to the near limit none is, and in between ProxyCast from the old to
// the new position decides. Both limits are squared distances. A true result also moves
// m_lastTargetPos, so asking again straight away gives false unless the target has moved on.
bool ChaseSM::ShouldRecalculatePath() {
  NPC* npc = m_pNPC.Get();
  if (npc == nullptr || m_pChaseTarget.Get() == nullptr) return false;
  ZwV3d p;
  GetChasePosition(p);
  const float d = ZwV3dDistanceBetweenSq(p, m_lastTargetPos);
  bool repath = d > kRepathFarSq;
  if (!repath && d > kRepathNearSq && npc->GetCharacterProxy().m_pCharacterProxy != nullptr)
    repath = npc->GetCharacterProxy().ProxyCast(m_lastTargetPos, p);
  if (repath) {
    if (npc->IsHiredCrew()) {
      // Keeps the old position before m_lastTargetPos is overwritten below.
      m_LKGTargetPos = m_lastTargetPos;
      m_flags |= CHASE_FLAG_LKG_VALID;
    }
    m_lastTargetPos = p;
  }
  return repath;
}

// Gives an NPC that follows its guarded entity one retry after a no-path interrupt. The first call
// consumes the interrupt, sets CHASE_FLAG_CREW_REPATH and returns true. With the flag already set
// it returns false and leaves the interrupt standing, so kTestPathLost can pick it up and end the
// chase.
bool ChaseSM::ShouldCrewRecalculatePath() {
  Framework::Entity* target = m_pChaseTarget.Get();
  if (target == nullptr || (GetInterruptFlags() & kInterruptNoPath) == 0 || Combatant() == nullptr ||
      target != GuardedEntity())
    return false;
  const bool first = (m_flags & CHASE_FLAG_CREW_REPATH) == 0;
  if (first) TestAndClearInterruptFlag(kInterruptNoPath);
  m_flags |= CHASE_FLAG_CREW_REPATH;
  return first;
}

bool ChaseSM::IsHiredCrewFollowingPlayerInCombat() const {
  NPC* npc = m_pNPC.Get();
  CombatNPC* c = Combatant();
  return npc != nullptr && c != nullptr && npc->IsHiredCrew() && m_pChaseTarget.Get() != nullptr &&
         m_pChaseTarget.Get() == GuardedEntity() && c->GetCombatKnowledge().TestSituationFlag(SIT_HASACTIVEENEMY);
}

bool ChaseSM::ShouldStrafe() const {
  NPC* npc = m_pNPC.Get();
  Framework::Entity* target = m_pChaseTarget.Get();
  if (npc == nullptr || target == nullptr) return false;
  const float d2 = ZwV3dDistanceBetweenSq(npc->GetPosition(), target->GetPosition());
  // Asked before the gun, so crew close to the player in combat may strafe even unarmed.
  if (IsHiredCrewFollowingPlayerInCombat() && d2 <= kCrewStrafeRangeSq) return true;
  Gun* gun = npc->GetActiveGun();
  if (gun == nullptr) return false;
  const float range = gun->m_maxEffectiveRange;
  // Squared on both sides: a gun range of 20 allows strafing below a squared distance of 400.
  // Range alone is not enough; the chase must permit strafing and the NPC must have its item
  // drawn.
  return d2 < range * range && (m_flags & CHASE_FLAG_MAY_STRAFE) != 0 && npc->GetBehaviorFlag(kBehaviorItemDrawn);
}

bool ChaseSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                 std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  NPC* npc = m_pNPC.Get();
  switch (messageId) {
    case kMsgChaseInit:
      // Claims the no-path interrupt that the path tests look for; kMsgNoPathEnter gives the claim
      // up again.
      SetInterruptsHandled(kInterruptNoPath);
      if (npc != nullptr && Combatant() != nullptr && !npc->IsPrimaryHiredCrew()) npc->SetCrouching(false);
      m_lastCanReachCheckTime = -1.0f;
      m_lastPathCheckTime = -1.0f;
      return true;
    case kMsgFollowPathEnter:
      m_lastPathCheckTime = MachineSeconds();
      // Baseline for ShouldRecalculatePath: later target movement is measured from here.
      GetChasePosition(m_lastTargetPos);
      // Left out during a crew re-path, since that would overwrite the stored position the NPC is
      // being sent to.
      if ((m_flags & CHASE_FLAG_CREW_REPATH) == 0 && npc != nullptr && npc->IsHiredCrew()) {
        m_LKGTargetPos = m_lastTargetPos;
        m_flags |= CHASE_FLAG_LKG_VALID;
      }
      return true;
    case kMsgPathUpdate: {
      if (npc == nullptr) return true;
      StateMachine* child = GetFirstChild();
      if (CombatNPC* c = Combatant(); c != nullptr && child != nullptr &&
                                      child->GetStateMachineID() == FollowPathStateMachine::kStateMachineID) {
        const bool sees = c->GetCombatKnowledge().TestSituationFlag(SIT_CANSEEENEMY);
        // Sent on each update, so the gaze follows the target only while the enemy is in sight and
        // is released when it is lost.
        static_cast<FollowPathStateMachine*>(child)->SetLookAtTarget(sees ? m_pChaseTarget.Get() : nullptr);
      }
      if (npc->GetCharacterProxy().IsStuck(250)) {
        // Adds up only over consecutive stuck updates; a single free one resets it, so brief snags
        // do not reach kStuckLimit.
        m_stuckTime += dt;
      } else {
        m_stuckTime = 0.0f;
      }
      return true;
    }
    case kMsgSeekEnter: {
      if (npc == nullptr) return true;
      const std::uint32_t anim = (m_flags & CHASE_FLAG_WALK) != 0 ? npc->GetWalkAnim() : npc->GetRunAnim();
      CombatNPC* c = Combatant();
      const float speed = c != nullptr && npc->IsHiredCrew() ? c->GetCrewRunSpeed(anim) : 1.0f;
      PlayAnim(static_cast<int>(anim), true, true, false, speed);
      return true;
    }
    case kMsgSeekUpdate:
      if (npc != nullptr && m_pChaseTarget.Get() != nullptr) {
        ZwV3d p;
        GetChasePosition(p);
        // The chase position is read anew on each update, so the run follows a moving target, and
        // scaling by dt keeps the turn rate independent of the frame rate.
        npc->TurnToPosition(p, dt * kTurnRate);
        npc->ApplyGameMovement();
      }
      return true;
    case kMsgNoPathEnter:
      if (CombatNPC* c = Combatant()) c->GetCombatKnowledge().ReportTargetEnemyUnreachable(m_pChaseTarget.Get());
      // The claim is dropped before the interrupt is sent, so this machine no longer counts as
      // handling the one it raises itself.
      ClearInterruptsHandled(kInterruptNoPath);
      SendInterrupt(kInterruptNoPath);
      Terminate();
      return true;
    case kMsgChaseDone:
      Terminate();
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool ChaseSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                              const StateMachineSys::TransitionData* data) {
  NPC* npc = m_pNPC.Get();
  Framework::Entity* target = m_pChaseTarget.Get();
  switch (transitionId) {
    case kTestChaseAlways:
      return true;
    case kTestNoTarget:
    case kTestNoTargetOnPath:
    case kTestNoTargetOnSeek:
      return target == nullptr;
    case kTestSeekToTarget:
    case kTestSeekFromPath:
      return ShouldSeekToTarget();
    case kTestRepath: {
      bool answer = npc != nullptr && npc->IsHiredCrew() && ShouldCrewRecalculatePath();
      // The stamp is renewed on entering "followPath", so each path gets kRepathPeriod before the
      // target's movement is checked.
      if (MachineSeconds() - m_lastPathCheckTime > kRepathPeriod) answer = ShouldRecalculatePath();
      return answer;
    }
    case kTestPathLost:
      // Reading the interrupt also clears it, so it can trigger only one transition.
      if (TestAndClearInterruptFlag(kInterruptNoPath)) return true;
      return target == nullptr || npc == nullptr || !npc->ChaseableTarget(*target);
    case kTestInterruptNoPath:
      return TestAndClearInterruptFlag(kInterruptNoPath);
    case kTestNoChildRunning:
      return GetFirstChild() == nullptr;
    case kTestStrafe:
      return ShouldStrafe();
    case kTestCannotSeek:
      return !ShouldSeekToTarget();
    case kTestNoStrafe:
      return !ShouldStrafe();
    case kTestStuck:
      return m_stuckTime > kStuckLimit;
    case kTestStrafeRefresh:
      return GetFirstChild() == nullptr || GetTimeInCurrentState() > kStrafeRefresh;
    case kTestCrewRepathAgain:
      if (npc == nullptr || !npc->IsHiredCrew() || (m_flags & CHASE_FLAG_CREW_REPATH) == 0 ||
          GetFirstChild() != nullptr)
        return false;
      // The child sent to the stored position has ended. Dropping both flags makes the next child
      // head for the target's present position; if the target has not moved enough for a new path,
      // the result is false.
      m_flags &= ~(CHASE_FLAG_CREW_REPATH | CHASE_FLAG_LKG_VALID);
      return ShouldRecalculatePath();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

void ChaseSM::InitializeChild(StateMachine& child) {
  NPC* npc = m_pNPC.Get();
  if (npc == nullptr || child.GetStateMachineID() != FollowPathStateMachine::kStateMachineID) return;
  auto& f = static_cast<FollowPathStateMachine&>(child);
  ZwV3d goal{0.0f, 0.0f, 0.0f};
  // The stored position is used only when all three conditions hold.
  if ((m_flags & CHASE_FLAG_CREW_REPATH) != 0 && npc->IsHiredCrew() && (m_flags & CHASE_FLAG_LKG_VALID) != 0) {
    goal = m_LKGTargetPos;
  } else if (m_pChaseTarget.Get() != nullptr) {
    // Also where a re-path without a known good position heads.
    GetChasePosition(goal);
  }
  f.m_runAnim = (m_flags & CHASE_FLAG_WALK) != 0 ? npc->GetWalkAnim() : npc->GetRunAnim();
  f.m_idleAnim = npc->GetIdleAnim();
  f.m_gunAnimType = static_cast<std::uint32_t>(npc->GetActiveGunAnimType());
  f.m_combatAnimType = npc->GetActiveCombatAnimType();
  const bool strafe = ShouldStrafe();
  f.SetStrafeWhilePathing(strafe);
  CombatNPC* c = Combatant();
  if (strafe && c != nullptr && IsHiredCrewFollowingPlayerInCombat()) {
    // Crew guarding someone in combat watch the enemy, not the entity they are following.
    f.SetLookAtTarget(c->GetCombatKnowledge().GetTargetEntity());
  } else {
    f.SetLookAtTarget(m_pChaseTarget.Get());
  }
  f.SetFinalTargetPos(goal, 0.5f);
}

}  // namespace TULM::Modules
