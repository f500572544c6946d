/*
 * Keeps an NPC at a middle distance from a melee target, moving between idling, advancing,
 * retreating and circling. UpdateSupporterIdle is where a move is chosen: it sets one of the move
 * bits in m_flags, CheckTransition turns that bit into a state change, and the moves lead back to
 * idle, which clears the bits. Advancing is left to a chase child set up by InitializeChild, while
 * the other moves play strafe clips and watch a collision box ahead of the step. The target is
 * fixed at construction, and a change of it ends the machine.
 */
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"

#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

// The probe: half width, length and height.
constexpr float kProbeHalfWidth = 0.2f;
constexpr float kProbeLength = 0.4f;
constexpr float kProbeHeight = 1.5f;
// How far beside or behind the NPC a side or back move must be free.
constexpr float kSideReach = 1.6f;
// Added to the height of the point behind the NPC before the perception check, after the cast at
// the unraised height.
constexpr float kBackSightRaise = 0.25f;
// A random draw must exceed this for a circle to be tried, so raising it makes circling rarer.
// With draws spread evenly from 0 to 1, about one in four succeeds.
constexpr float kCircleChance = 0.75f;

// Gives null unless the target is a character sitting in this kind of car, so callers can use the
// result as the test for the car case.
Vehicles::WhiteboxCar* CarOf(const Framework::Entity* target, std::uint32_t flags) {
  if (target == nullptr || (flags & NPCMeleeSupporterSM::kFlagTargetIsCharacter) == 0) return nullptr;
  const auto* sentient = dynamic_cast<const Sentient*>(target);
  return sentient != nullptr ? dynamic_cast<Vehicles::WhiteboxCar*>(sentient->GetVehicle()) : nullptr;
}

}  // namespace

const ZwV3d NPCMeleeSupporterSM::s_bboxSize{0.2f, 0.4f, 1.5f};
// The box sits on the side the NPC is about to move to: negative z for backwards, positive x for
// left. That agrees with SideBlocked, which casts along +right for the left side.
const ZwV3d NPCMeleeSupporterSM::s_bboxOffset_Retreat{0.0f, 0.2f, -0.4f};
const ZwV3d NPCMeleeSupporterSM::s_bboxOffset_CircleLeft{0.6f, 0.2f, 0.0f};
const ZwV3d NPCMeleeSupporterSM::s_bboxOffset_CircleRight{-0.6f, 0.2f, 0.0f};
// The five equal entries weight the choice: the index is 6 times the draw, cut to an integer, so
// 0.1 gives entry 0 and anything from 1/6 up to just below 1 gives the repeated clip.
const std::uint32_t NPCMeleeSupporterSM::s_idleAnimIDs[7] = {0xCD15B392, 0x19DD0A83, 0x19DD0A83, 0x19DD0A83,
                                                            0x19DD0A83, 0x19DD0A83, 0x14737E13};
const std::uint32_t NPCMeleeSupporterSM::s_idleArmedAnimIDs[3] = {0xAD065EFE, 0xAD065EFF, 0xAD065F00};

bool NPCMeleeSupporterSM::BuildNPCMeleeSupporterStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder builder(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  Framework::SMBuilderState* advance = builder.AddState("advance", -1);
  Framework::SMBuilderState* retreat = builder.AddState("retreat", -1);
  Framework::SMBuilderState* left = builder.AddState("circleLeft", -1);
  Framework::SMBuilderState* right = builder.AddState("circleRight", -1);
  Framework::SMBuilderState* done = builder.AddState("done", -1);
  for (auto* s : {init, idle, advance, retreat, left, right, done})
    if (s == nullptr) return false;
  // A machine built without an NPC or a target goes straight to done, so the states after this one
  // can rely on both having been there at the start.
  init->AddEnterMessage(kMsgSupporterInitBumper);
  init->AddTransition("done", kTestSupporterTargetChanged);
  init->AddTransition("idle", StateMachineSys::kTestAlways);

  idle->AddEnterMessage(kMsgSupporterInitIdle);
  idle->AddUpdateMessage(kMsgSupporterUpdateIdle);
  idle->AddTransition("done", kTestSupporterTargetChanged);
  idle->AddTransition("advance", kTestSupporterAdvanceWanted);
  idle->AddTransition("retreat", kTestSupporterRetreatWanted);
  idle->AddTransition("circleLeft", kTestSupporterCircleLeftWanted);
  idle->AddTransition("circleRight", kTestSupporterCircleRightWanted);

  // This state sends no messages of its own; the chase child does the moving. If the child ends by
  // itself, the no-children test brings the NPC back to idle.
  advance->AddChild(ChaseSM::kTableName, true);
  advance->AddTransition("done", kTestSupporterTargetChanged);
  advance->AddTransition("idle", kTestSupporterStopAdvance);
  advance->AddTransition("idle", StateMachineSys::kTestNoChildren);

  retreat->AddEnterMessage(kMsgSupporterInitRetreat);
  retreat->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  // Refreshes the box during the move, which the collision test needs to notice an obstacle
  // reached after the start.
  retreat->AddUpdateMessage(kMsgSupporterUpdateMove);
  retreat->AddTransition("done", kTestSupporterTargetChanged);
  retreat->AddTransition("idle", kTestSupporterStopRetreat);
  retreat->AddTransition("idle", kTestSupporterMovingIntoCollision);

  left->AddEnterMessage(kMsgSupporterInitCircleLeft);
  left->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  left->AddUpdateMessage(kMsgSupporterUpdateMove);
  // A circle has more ways out than a retreat: the distance may call for another move, the sector
  // may be claimed by someone else, the way may be blocked, or the drawn time may run out.
  left->AddTransition("done", kTestSupporterTargetChanged);
  left->AddTransition("idle", kTestSupporterAdvanceOrRetreat);
  left->AddTransition("idle", kTestSupporterLeftTaken);
  left->AddTransition("idle", kTestSupporterMovingIntoCollision);
  left->AddTransition("idle", kTestSupporterCircleOver);

  right->AddEnterMessage(kMsgSupporterInitCircleRight);
  right->AddUpdateMessage(Framework::AnimateStateMachine::kMsgApplyGameMovement);
  right->AddUpdateMessage(kMsgSupporterUpdateMove);
  right->AddTransition("done", kTestSupporterTargetChanged);
  right->AddTransition("idle", kTestSupporterAdvanceOrRetreat);
  right->AddTransition("idle", kTestSupporterRightTaken);
  right->AddTransition("idle", kTestSupporterMovingIntoCollision);
  right->AddTransition("idle", kTestSupporterCircleOver);

  done->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_NPCMeleeSupporterSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* NPCMeleeSupporterSM::S_NPCMeleeSupporterSM_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new NPCMeleeSupporterSM(tableId, params);
}

// Remembers the target the NPC has now; the later comparison against m_EOITarget depends on this
// copy never being updated. The interface query is used only as a type test, and its result is
// kept as a flag for CarOf.
NPCMeleeSupporterSM::NPCMeleeSupporterSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {
  if (m_pNPC == nullptr) return;
  Framework::Entity* target = m_pNPC->m_EOITarget;
  m_pTarget = target;
  void* out = nullptr;
  if (target != nullptr && target->QueryInterface(Sentient::kInterfaceId, out)) m_flags |= kFlagTargetIsCharacter;
}

NPCMeleeSupporterSM::~NPCMeleeSupporterSM() = default;

// For a target in a car, measures to the nearest point from which the car can be attacked, falling
// back to the target's own position if there is none. Without an NPC or a target it returns 0,
// which reads as very near, so the distance tests check the target first.
float NPCMeleeSupporterSM::GetTargetDistanceSq() const {
  const Framework::Entity* target = m_pTarget.Get();
  if (m_pNPC == nullptr || target == nullptr) return 0.0f;
  const ZwV3d at = m_pNPC->GetPosition();
  if (Vehicles::WhiteboxCar* car = CarOf(target, m_flags)) {
    ZwV3d point{0.0f, 0.0f, 0.0f};
    float dSq = 0.0f;
    if (car->GetClosestAttackPos(at, point, &dSq)) return dSq;
  }
  return ZwV3dDistanceBetweenSq(at, target->GetPosition());
}

// Starting needs the largest distance but continuing only the average one, and that gap keeps the
// NPC from flickering between idle and advance. The random part is added to the squared distance
// and drawn anew per call, so NPCs at the same range need not react together.
bool NPCMeleeSupporterSM::ShouldStartAdvance(float dSq) const {
  if (m_pTarget.Get() == nullptr) return false;
  return dSq > s_maxDistanceSq + PXD::RealRand() && m_pCombatKnowledge->TestSituationFlag(SIT_ENEMYREACHABLE);
}

bool NPCMeleeSupporterSM::ShouldContinueAdvance(float dSq) const {
  if (m_pTarget.Get() == nullptr) return false;
  return dSq > s_avgDistanceSq + PXD::RealRand() && m_pCombatKnowledge->TestSituationFlag(SIT_ENEMYREACHABLE);
}

bool NPCMeleeSupporterSM::ShouldStartRetreat(float dSq) const {
  if (m_pTarget.Get() == nullptr) return false;
  // The distance is compared first, so the cast and the perception check in IsBackBlocked run only
  // when the target is close enough to matter.
  return dSq <= s_minDistanceSq + PXD::RealRand() && !IsBackBlocked();
}

bool NPCMeleeSupporterSM::ShouldContinueRetreat(float dSq) const {
  if (m_pTarget.Get() == nullptr) return false;
  // Runs up to the average distance rather than the minimum, so the NPC gains some room before it
  // stops.
  return dSq <= s_avgDistanceSq + PXD::RealRand() && !IsBackBlocked();
}

// Blocked means the neighbouring attack sector is taken or the cast fails; ProxyCast returns true
// for a free path. With the right axis at (1, 0, 0) and the NPC at the origin, the left cast ends
// at x = 1.6 and the right one at x = -1.6. Missing data counts as blocked, so no move starts on
// it.
bool NPCMeleeSupporterSM::SideBlocked(bool left) const {
  if (m_pNPC == nullptr) return true;
  const AttackerClaim& claim = m_pNPC->m_attackerClaim;
  if (!(left ? claim.EmptySectorLeft() : claim.EmptySectorRight())) return true;
  const ZwMatrix* frame = m_pNPC->GetMatrix();
  if (frame == nullptr) return true;
  const ZwV3d from = m_pNPC->GetPosition();
  ZwV3d to = from;
  ZwV3dAddScale(to, from, frame->right, left ? kSideReach : -kSideReach);
  return !m_pNPC->GetCharacterProxy().ProxyCast(from, to);
}

bool NPCMeleeSupporterSM::IsLeftBlocked() const { return SideBlocked(true); }
bool NPCMeleeSupporterSM::IsRightBlocked() const { return SideBlocked(false); }

// Both checks must pass: a free path 1.6 backwards along the facing axis, then the combat
// perception's approval of the end point raised by 0.25.
bool NPCMeleeSupporterSM::IsBackBlocked() const {
  if (m_pNPC == nullptr) return true;
  const ZwMatrix* frame = m_pNPC->GetMatrix();
  if (frame == nullptr) return true;
  const ZwV3d from = m_pNPC->GetPosition();
  ZwV3d to = from;
  ZwV3dAddScale(to, from, frame->at, -kSideReach);
  if (!m_pNPC->GetCharacterProxy().ProxyCast(from, to)) return true;
  to.y += kBackSightRaise;
  return !m_pCombatPerception->ProximityCheck(to);
}

std::uint32_t NPCMeleeSupporterSM::GetMeleeSupporterIdleAnim() const {
  const bool armed = m_pNPC != nullptr && m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
  // The last entry of each table comes only from a draw of exactly 1.
  if (armed) return s_idleArmedAnimIDs[static_cast<int>(2.0f * RandFloat())];
  return s_idleAnimIDs[static_cast<int>(6.0f * RandFloat())];
}

// Looks through both tables whether or not an item is drawn, so an idle clip already running is
// recognised even if the NPC has armed itself since.
bool NPCMeleeSupporterSM::IsPlayingIdleAnim() const {
  if (m_pNPC == nullptr) return false;
  const auto state = static_cast<std::uint32_t>(m_pNPC->GetCurrentState());
  for (std::uint32_t id : s_idleAnimIDs)
    if (state == id) return true;
  for (std::uint32_t id : s_idleArmedAnimIDs)
    if (state == id) return true;
  return false;
}

void NPCMeleeSupporterSM::InitBumper() {
  if (m_pNPC == nullptr) return;
  // The NPC's own id is excluded so the box does not report the NPC itself. It is kept in a member
  // because the filter is given its address.
  m_bumperExclude = m_pNPC->GetUID();
  Havok::DetailedFilterInfo filter(0x40936, 0x80000000u, &m_bumperExclude, 1);
  m_bumper.Init(m_pNPC, ZwV3d{0.0f, 0.0f, 0.0f}, kProbeHalfWidth, kProbeLength, kProbeHeight, filter);
}

void NPCMeleeSupporterSM::InitSupporterIdle() {
  // Clearing the bits on entry stops the move that has just ended from being taken again at once.
  // The character flag shares this word and must stay outside the mask, since CarOf reads it
  // later.
  m_flags &= ~kMoveFlags;
  // Returning to idle with an idle clip still running lets it play on instead of restarting it.
  if (!IsPlayingIdleAnim()) PlayAnim(static_cast<int>(GetMeleeSupporterIdleAnim()), true, true, false, 1.0f);
}

// Distance has priority: advance is tested before retreat, and either can break into a running
// idle clip. Circling is considered only once the clip has ended.
void NPCMeleeSupporterSM::UpdateSupporterIdle() {
  m_flags &= ~kMoveFlags;
  if (m_pTarget.Get() == nullptr) return;
  const float dSq = GetTargetDistanceSq();
  if (ShouldStartAdvance(dSq)) {
    m_flags |= kFlagAdvance;
    return;
  }
  if (ShouldStartRetreat(dSq)) {
    m_flags |= kFlagRetreat;
    return;
  }
  // A clip the model lacks counts as played.
  if (!AnimDone() && !AnimRefused()) return;
  if (PXD::RealRand() > kCircleChance) {
    // Left is preferred; the right side is examined only when the left is blocked, which also
    // spares a cast.
    if (!IsLeftBlocked())
      m_flags |= kFlagCircleLeft;
    else if (!IsRightBlocked())
      m_flags |= kFlagCircleRight;
  }
  // When no circle is found, a new idle clip starts, and its length sets the wait until the next
  // try.
  if ((m_flags & kFlagCircleLeft) == 0) PlayAnim(static_cast<int>(GetMeleeSupporterIdleAnim()), true, true, false, 1.0f);
}

// The box is moved to the new side and updated before it is read; otherwise the answer would
// belong to the previous move. If that side is already blocked no strafe clip starts, and the NPC
// stays in the state until one of its transitions applies.
void NPCMeleeSupporterSM::InitStrafe(const ZwV3d& offset, std::uint32_t dirType) {
  m_bumper.SetOffsetBoundingBox(offset, kProbeHalfWidth, kProbeLength, kProbeHeight);
  m_bumper.Update();
  if (m_bumper.HasCollision() || m_pNPC == nullptr) return;
  const auto gunType = static_cast<std::uint32_t>(m_pNPC->GetActiveGunAnimType());
  PlayAnim(static_cast<int>(GetStrafeAnim(m_pNPC, gunType, static_cast<StrafeMoveDirType>(dirType))), true, true, false,
           1.0f);
}

void NPCMeleeSupporterSM::UpdateTurnToTarget() { TurnToTargetEntity(Time::g_frameTimeSec); }

bool NPCMeleeSupporterSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                             std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgSupporterInitBumper: InitBumper(); return true;
    case kMsgSupporterInitIdle: InitSupporterIdle(); return true;
    case kMsgSupporterUpdateIdle: UpdateSupporterIdle(); return true;
    case kMsgSupporterInitRetreat: InitStrafe(s_bboxOffset_Retreat, STRAFEMOVEDIR_BACK); return true;
    case kMsgSupporterInitCircleLeft:
      // Drawn again for each circle and read by kTestSupporterCircleOver: a draw of 0.4 lets this
      // circle last 1.4 seconds.
      m_circleDurationSec = 1.0f + RandFloat();
      InitStrafe(s_bboxOffset_CircleLeft, STRAFEMOVEDIR_LEFT);
      return true;
    case kMsgSupporterInitCircleRight:
      m_circleDurationSec = 1.0f + RandFloat();
      InitStrafe(s_bboxOffset_CircleRight, STRAFEMOVEDIR_RIGHT);
      return true;
    case kMsgSupporterUpdateMove:
      UpdateTurnToTarget();
      m_bumper.Update();
      return true;
    default:
      // The combat base's 11 and 12 are this class's own numbers.
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool NPCMeleeSupporterSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                          const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestSupporterTargetChanged:
      // The explicit null test is needed because a vanished target and an emptied pointer would
      // otherwise compare equal and pass as unchanged.
      return m_pNPC == nullptr || m_pNPC->m_EOITarget == nullptr || m_pNPC->m_EOITarget != m_pTarget.Get();
    case kTestSupporterAdvanceWanted: return (m_flags & kFlagAdvance) != 0;
    case kTestSupporterRetreatWanted: return (m_flags & kFlagRetreat) != 0;
    case kTestSupporterCircleLeftWanted: return (m_flags & kFlagCircleLeft) != 0;
    case kTestSupporterCircleRightWanted: return (m_flags & kFlagCircleRight) != 0;
    case kTestSupporterLeftTaken: return !m_pNPC->m_attackerClaim.EmptySectorLeft();
    case kTestSupporterRightTaken: return !m_pNPC->m_attackerClaim.EmptySectorRight();
    // The stop tests negate the continue conditions, so a lost target, an unreachable enemy or a
    // blocked back ends the move as surely as the distance does.
    case kTestSupporterStopAdvance: return !ShouldContinueAdvance(GetTargetDistanceSq());
    case kTestSupporterStopRetreat: return !ShouldContinueRetreat(GetTargetDistanceSq());
    case kTestSupporterMovingIntoCollision: {
      ZwV3d v{0.0f, 0.0f, 0.0f};
      m_pNPC->GetVelocity(v);
      // Compares squares to avoid a root. The speed condition means a collision box alone does not
      // end the move while the NPC stands still.
      return ZwV3dLengthSquared(v) > kMovingSpeed * kMovingSpeed && m_bumper.HasCollision();
    }
    case kTestSupporterAdvanceOrRetreat: {
      // Without a target neither distance test could come true, so the circle is ended here
      // explicitly.
      if (m_pTarget.Get() == nullptr) return true;
      const float dSq = GetTargetDistanceSq();
      return ShouldStartAdvance(dSq) || ShouldStartRetreat(dSq);
    }
    case kTestSupporterCircleOver: return GetTimeInCurrentState() > m_circleDurationSec;
    // Unlike messages, unknown transition ids go to the combat base, so the ids of this class must
    // not overlap those it handles.
    default: return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// The id check is what makes the static cast valid, so it has to stay ahead of it. A child of
// another kind is left untouched.
void NPCMeleeSupporterSM::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() != ChaseSM::kStateMachineID || m_pNPC == nullptr) return;
  auto& chase = static_cast<ChaseSM&>(child);
  Framework::Entity* target = m_pTarget.Get();
  chase.m_pNPC = m_pNPC;
  chase.m_pChaseTarget = target;
  if (Vehicles::WhiteboxCar* car = CarOf(target, m_flags)) {
    ZwV3d point{0.0f, 0.0f, 0.0f};
    float dSq = 0.0f;
    if (car->GetClosestAttackPos(m_pNPC->GetPosition(), point, &dSq)) {
      // For a car, the chase follows the car itself and aims at the attack point through an
      // offset, so the goal moves along with it. A point at (12, 0, 5) and a car at (10, 0, 4)
      // give (2, 0, 1). If no point is found, the character inside remains the target.
      chase.m_pChaseTarget = car;
      chase.m_flags |= ChaseSM::CHASE_FLAG_TARGET_OFFSET;
      chase.m_ChaseTargetOffset = ZwV3dSub(point, car->GetPosition());
    }
  }
  // The distance is measured once, when the child is set up, and decides between running and
  // walking. Exactly at the threshold the NPC runs; without a target it walks.
  if (target != nullptr && GetTargetDistanceSq() >= s_runDistanceSq)
    chase.m_flags &= ~ChaseSM::CHASE_FLAG_WALK;
  else
    chase.m_flags |= ChaseSM::CHASE_FLAG_WALK;
}

}  // namespace TULM::Modules
