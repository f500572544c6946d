/*
 * Runs a combat NPC's time at a cover node through three table-driven machines: one for settling
 * in, one for leaning out to look and one for shooting. The Build functions register tables of
 * states whose messages land in HandleStateMessage and whose transitions are decided in
 * CheckTransition, while InitializeChild sets up child machines. The machines have the NPC, its
 * CombatKnowledge and the cover node held there in common, and the node is fetched anew each time
 * because it can vanish. In the shooting machine the order of states matters: peekFire stores the
 * animation ids that toFire, fire and fromFire use later.
 */
#include "modules/npc/state_machines/cover_idle_sm.h"

#include <cmath>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/track_to_position_sm.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

// Needs a live manager singleton; the Build functions test for it before they call this.
KZ::Allocator::IAllocator* Allocator() { return StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator(); }

// A stored deadline and its later comparison must read the same clock; CoverPeekSM does both
// through this helper.
std::uint32_t MachineTime() { return Time::g_simTimeElapsedMSec; }

// An index, not a mask: behavior flags run past 32 (58 and 69 are used by these machines), so 0
// names a real flag.
constexpr int kBehaviorFiring = 0;
constexpr float kTrackTime = 0.16f;
constexpr unsigned int kTrackFlags = 4;
// Bounds the toFire state of the shot table twice: in the test for a missing target and as the
// threshold of its time-in-state transition.
constexpr float kNoTargetShotTime = 1.0f;

// Tests the crouch bit rather than the whole value, so a type that combines it with other bits
// counts as crouched too. The switches in GetCoverAnimIndex compare whole values instead.
bool Crouch(const CoverHintNode& node) { return (node.m_eCoverType & CoverHintNode::COVER_TYPE_CROUCH) != 0; }

// Gives 0 for a null NPC as well as for one without an active gun, so callers need no check of
// their own and can treat 0 as no usable kind.
int GunKind(CombatNPC* npc) { return npc != nullptr && npc->GetActiveGun() != nullptr ? npc->GetActiveGunAnimType() : 0; }

// The peek animations by CoverAnimType: out, return, idle.
constexpr std::uint32_t kPeekAnims[6][3] = {
    {0x470547B9, 0xA6E98056, 0x2FF2C89A}, {0xD70CE898, 0x0EA3B5B7, 0x561BDE7B}, {0xD8221D49, 0xB9A566C6, 0xE7B6E70A},
    {0x7287197E, 0x3BE33751, 0x113D0D15}, {0x34609828, 0xE5064227, 0x8FF9A2EB}, {0x44703EB3, 0x43149EDC, 0x03D24A20},
};

}  // namespace

// The result is also the first index into kPeekAnims, so it must stay within 0 to 5. The dir
// argument counts for two-sided nodes alone, where DIR_LEFT picks the left animations and
// everything else the right ones. A gun of anim type 2 at COVER_TYPE_LEFT_STANDING gives
// COVER_ANIMTYPE_LEFT_2HANDED, which is 5, whatever dir says.
CoverAnimType GetCoverAnimIndex(CombatNPC* npc, const CoverHintNode& node, CoverHintNode::CoverDir dir) {
  // With no gun the node's type is not looked at, so the one-handed crouch set is the answer at
  // standing cover as well.
  if (npc == nullptr || npc->GetActiveGun() == nullptr) return COVER_ANIMTYPE_CROUCH_1HANDED;
  const bool left = dir == CoverHintNode::DIR_LEFT;
  if (npc->GetActiveGunAnimType() == 1) {
    switch (node.m_eCoverType) {
      case CoverHintNode::COVER_TYPE_RIGHT_STANDING: return COVER_ANIMTYPE_RIGHT_1HANDED;
      case CoverHintNode::COVER_TYPE_LEFT_STANDING: return COVER_ANIMTYPE_LEFT_1HANDED;
      case CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING:
        return left ? COVER_ANIMTYPE_LEFT_1HANDED : COVER_ANIMTYPE_RIGHT_1HANDED;
      default: return COVER_ANIMTYPE_CROUCH_1HANDED;
    }
  }
  switch (node.m_eCoverType) {
    case CoverHintNode::COVER_TYPE_CROUCH: return COVER_ANIMTYPE_CROUCH_2HANDED;
    case CoverHintNode::COVER_TYPE_LEFT_STANDING: return COVER_ANIMTYPE_LEFT_2HANDED;
    case CoverHintNode::COVER_TYPE_RIGHT_STANDING: return COVER_ANIMTYPE_RIGHT_2HANDED;
    case CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING:
      return left ? COVER_ANIMTYPE_LEFT_2HANDED : COVER_ANIMTYPE_RIGHT_2HANDED;
    default: return COVER_ANIMTYPE_CROUCH_1HANDED;
  }
}

CoverHintNode::CoverDir GetExposeDir(const CoverHintNode& node, CombatNPC* npc) {
  const Enemy* rec = npc != nullptr ? npc->GetCombatKnowledge().m_pTargetEnemy : nullptr;
  if (rec != nullptr) {
    ZwV3d u;
    float length = 0.0f;
    // Uses the last observed position, not the entity's present one, so the choice of side does
    // not react to moves the NPC has not seen.
    ZwV3dProtectedNormalize(u, ZwV3dSub(rec->m_lastObservedPosition, node.m_pos), length);
    return ZwV3dDot(u, node.m_right) > 0.0f ? CoverHintNode::DIR_LEFT : CoverHintNode::DIR_RIGHT;
  }
  // One random bit picks the side. Each call draws again, so a caller that needs the same side
  // over several steps must keep what it derived from the answer, as GetPeekFireAnims does with
  // its ids.
  return (ZpRandom() & 1u) != 0 ? CoverHintNode::DIR_LEFT : CoverHintNode::DIR_RIGHT;
}

// Only a two-sided node needs a side chosen; the others answer through the overload without one.
// At a two-sided node with no target enemy the result can change from one call to the next,
// because the side is then random.
void GetExposePosition(const CoverHintNode& node, CombatNPC* npc, ZwV3d& out) {
  out = node.m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING
            ? node.GetExposePosition(GetExposeDir(node, npc))
            : node.GetExposePosition();
}

// --- CoverIdleSM ---

bool CoverIdleSM::BuildCoverIdleStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // A repeated call finds the table in place and reports success without building it again.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, Allocator());
  // The lines below address states by position: 0 init, 1 normal, 2 reload, 3 drawGun, 4 done, 5
  // errorDone. Inserting a state in the middle shifts the indexes after it.
  Framework::SMBuilderState* s[6] = {b.AddState("init", -1),    b.AddState("normal", -1), b.AddState("reload", -1),
                                     b.AddState("drawGun", -1), b.AddState("done", -1),   b.AddState("errorDone", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgIdleInit);
  s[0]->AddChild(TrackToPositionAndDirectionSM::kTableName, false);
  // This test does not wait for the tracking child, while the three after it do. Losing the node
  // therefore breaks off the step onto it at once.
  s[0]->AddTransition("errorDone", kTestOffNode);
  s[0]->AddTransition("drawGun", kTestDrawNeeded);
  s[0]->AddTransition("reload", kTestReloadNeeded);
  s[0]->AddTransition("normal", kTestTrackDone);
  s[1]->AddEnterMessage(kMsgIdleNormal);
  s[1]->AddUpdateMessage(kMsgIdleUpdate);
  s[1]->AddTransition("done", kTestWaitOver);
  s[2]->AddUpdateMessage(kMsgIdleUpdate);
  s[2]->AddChild(ReloadGunSM::kTableName, false);
  // Reloading and drawing both lead to done rather than to normal, so an NPC that did either skips
  // the timed wait.
  s[2]->AddTransition("done", kTestReloadDone);
  s[3]->AddChild(DrawGunSM::kTableName, false);
  s[3]->AddTransition("done", StateMachineSys::kTestNoChildren);
  s[4]->AddEnterMessage(kMsgIdleDone);
  s[5]->AddEnterMessage(kMsgIdleErrorDone);
  return b.CompileAndRegister(kStateMachineID, &S_CoverIdleSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CoverIdleSM::S_CoverIdleSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new CoverIdleSM(tableId, params);
}

CoverIdleSM::CoverIdleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {
  // Raised for the whole life of the machine and lowered by the destructor, so the flag is cleared
  // however the machine comes to end.
  if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, true);
}

CoverIdleSM::~CoverIdleSM() {
  if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(kBehaviorIdlingInCombat, false);
}

std::uint32_t CoverIdleSM::GetCoverIdleAnim(const CoverHintNode& node, CombatNPC* npc) {
  const int kind = GunKind(npc);
  // Kinds 2 and 3 share one pair of idle animations. The remaining kinds, including 0 for no gun,
  // take the pair below.
  if (kind == 2 || kind == 3) return Crouch(node) ? 0x90E62591u : 0x31A40B7Fu;
  return Crouch(node) ? 0x05485E39u : 0x212C821Fu;
}

bool CoverIdleSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // Without an NPC or knowledge the message goes to the base, so the cases below can use both
  // pointers without testing them again.
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  switch (messageId) {
    case kMsgIdleInit:
      if (CoverHintNode* node = k.m_pCoverNode.Get()) {
        m_pNPC->SetCrouching(Crouch(*node));
        PlayAnim(static_cast<int>(GetCoverIdleAnim(*node, m_pNPC)), true, true, false, 1.0f);
      }
      return true;
    // Nothing to do per update, but returning true here keeps the message from reaching the base
    // class.
    case kMsgIdleUpdate:
      return true;
    case kMsgIdleErrorDone:
      // Reached when the NPC is off its node or the node is gone. The node and both availability
      // flags are dropped together so that the knowledge does not keep one without the others.
      k.SetCoverNode(nullptr);
      k.ClearSituationFlag(SIT_AVAILCOVERNODE);
      k.ClearSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
      return true;
    case kMsgIdleDone:
      Terminate();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool CoverIdleSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const bool noChild = GetFirstChild() == nullptr;
  switch (transitionId) {
    case kTestOffNode: {
      // A node gone while the NPC stepped onto it counts as stood off.
      CoverHintNode* node = k.m_pCoverNode.Get();
      return node == nullptr || !node->OnCoverNode(m_pNPC->GetPosition());
    }
    case kTestReloadNeeded: {
      Gun* gun = m_pNPC->GetActiveGun();
      // An empty clip alone is not enough: if a reload would change nothing, the NPC stays out of
      // the reload state instead of running it in vain.
      return gun != nullptr && !gun->HasAmmoInClip() && gun->WouldReloadingDoAnything() && noChild;
    }
    case kTestDrawNeeded:
      return m_pNPC->ShouldDrawGun() && noChild;
    case kTestWaitOver:
      // Fear lengthens the wait: a level of 0 gives 0.25, 0.5 gives 1.75 and 1 gives 3.25. The
      // comparison is strict, so the limit itself still waits.
      return GetTimeInCurrentState() > 3.0f * k.m_fearLevel + 0.25f;
    case kTestReloadDone:
    case kTestTrackDone:
      return noChild;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// The machine ID decides which class the child is cast to. The two must match, because static_cast
// checks nothing at run time. ReloadGunSM gets no setup here and falls to the default.
void CoverIdleSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr) return;
  CombatKnowledge& k = *m_pCombatKnowledge;
  switch (child.GetStateMachineID()) {
    case TrackToPositionAndDirectionSM::kStateMachineID: {
      CoverHintNode* node = k.m_pCoverNode.Get();
      if (node == nullptr) return;
      ZwV3d stand;
      CoverSM::CalculateStandPosition(*node, stand);
      ZwV3d dir = node->m_at;
      Framework::Entity* target = k.m_pTargetEnemy != nullptr ? k.m_pTargetEnemy->GetEntity() : nullptr;
      // The NPC faces along the node's m_at unless there is a target entity and SIT_AMBUSHABLE is
      // clear. The direction is measured from the stand position, not from where the NPC is now,
      // so it holds once the step is finished. It is passed on without being normalized.
      if (target != nullptr && !k.TestSituationFlag(SIT_AMBUSHABLE)) dir = ZwV3dSub(target->GetPosition(), stand);
      static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(stand, dir, kTrackFlags,
                                                                                         kTrackTime, false, true);
      break;
    }
    case DrawGunSM::kStateMachineID:
      static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetBestGun());
      break;
    default:
      break;
  }
}

// --- CoverPeekSM ---

bool CoverPeekSM::BuildCoverPeekStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, Allocator());
  // The states form one straight line, toPeek, peekIdle, fromPeek, peekDone: each of the first
  // three has a single transition, to the next.
  Framework::SMBuilderState* s[4] = {b.AddState("toPeek", -1), b.AddState("peekIdle", -1), b.AddState("fromPeek", -1),
                                     b.AddState("peekDone", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgPeekOut);
  s[0]->AddUpdateMessage(kMsgPeekMove);
  s[0]->AddTransition("peekIdle", kTestPeekOutDone);
  s[1]->AddEnterMessage(kMsgPeekIdle);
  s[1]->AddUpdateMessage(kMsgPeekTurn);
  s[1]->AddTransition("fromPeek", kTestIdleOver);
  s[2]->AddEnterMessage(kMsgPeekReturn);
  s[2]->AddUpdateMessage(kMsgPeekReturnMove);
  s[2]->AddTransition("peekDone", kTestReturnDone);
  s[3]->AddEnterMessage(kMsgPeekDone);
  return b.CompileAndRegister(kStateMachineID, &S_CoverPeekSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CoverPeekSM::S_CoverPeekSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new CoverPeekSM(tableId, params);
}

CoverPeekSM::CoverPeekSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

// Here row is the second index of kPeekAnims; the first comes from GetCoverAnimIndex. A gun of
// anim type 2 at COVER_TYPE_LEFT_STANDING gives first index 5, so row 1 plays 0x43149EDC. Without
// a node no animation is started.
void CoverPeekSM::PlayPeekRow(int row) {
  CoverHintNode* node = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->m_pCoverNode.Get() : nullptr;
  if (node == nullptr) return;
  // DIR_NONE is enough where the node's type already settles the animation. At a two-sided node
  // the side is asked for again with each of the three animations, so it follows the target record
  // as it stands at that moment.
  const CoverHintNode::CoverDir d = node->m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING
                                        ? GetExposeDir(*node, m_pNPC)
                                        : CoverHintNode::DIR_NONE;
  PlayAnim(static_cast<int>(kPeekAnims[GetCoverAnimIndex(m_pNPC, *node, d)][row]), true, true, false, 1.0f);
}

void CoverPeekSM::PlayCoverPeekAnim() { PlayPeekRow(0); }
void CoverPeekSM::PlayCoverReturnPeekAnim() { PlayPeekRow(1); }
void CoverPeekSM::PlayCoverPeekIdleAnim() { PlayPeekRow(2); }

bool CoverPeekSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CoverHintNode* node = m_pCombatKnowledge->m_pCoverNode.Get();
  switch (messageId) {
    case kMsgPeekDone:
      Terminate();
      // The node was fetched before Terminate, and the NPC is left in the posture the node calls
      // for.
      if (node != nullptr) m_pNPC->SetCrouching(Crouch(*node));
      return true;
    case kMsgPeekOut:
      if (node != nullptr) m_pNPC->SetCrouching(Crouch(*node));
      PlayCoverPeekAnim();
      return true;
    case kMsgPeekMove:
    case kMsgPeekReturnMove:
      // Game movement is applied while leaning out and while returning; in the idle state between
      // them the NPC only turns towards its target.
      m_pNPC->ApplyGameMovement();
      TurnToTargetEntity(dt);
      return true;
    case kMsgPeekIdle:
      // The peek length is added to a millisecond clock, so it has to be in milliseconds. Entered
      // at 10000 with a length of 1500, the idle ends at 11500, and fromPeek follows once the
      // clock is past that value, not at it.
      m_idleEnd = MachineTime() + m_pCombatKnowledge->GetCombatControl().GetPeekLength();
      PlayCoverPeekIdleAnim();
      return true;
    case kMsgPeekTurn:
      TurnToTargetEntity(dt);
      return true;
    case kMsgPeekReturn:
      PlayCoverReturnPeekAnim();
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// Needs no check of the NPC or the knowledge, since its own tests read just the animation state,
// the clock and m_idleEnd.
bool CoverPeekSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestReturnDone:
    case kTestPeekOutDone:
      // A refused animation counts as finished. Without that, toPeek and fromPeek could wait
      // forever for an animation that never started, as they have no other way out.
      return AnimDone() || AnimRefused();
    case kTestIdleOver:
      // Absolute milliseconds, as the end was stored.
      return m_idleEnd < MachineTime();
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// --- CoverShotSM ---

bool CoverShotSM::BuildCoverShotStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, Allocator());
  // Positions used below: 0 checkExpose, 1 blindFire, 2 peekFire, 3 toFire, 4 fire, 5 fromFire, 6
  // done.
  Framework::SMBuilderState* s[7] = {b.AddState("checkExpose", -1), b.AddState("blindFire", -1),
                                     b.AddState("peekFire", -1),    b.AddState("toFire", -1),
                                     b.AddState("fire", -1),        b.AddState("fromFire", -1),
                                     b.AddState("done", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgCheckExpose);
  // The order of these four carries the decision: hold in cover, else fire blind, else step out,
  // else give up. The unconditional one must stay last or it would preempt the tests. Holding in
  // cover stands ahead of blind fire, so it also wins over a forced blind shot.
  s[0]->AddTransition("done", kTestStayInCover);
  s[0]->AddTransition("blindFire", kTestBlindFireOk);
  s[0]->AddTransition("peekFire", kTestStepOut);
  s[0]->AddTransition("done", StateMachineSys::kTestAlways);
  s[1]->AddEnterMessage(kMsgBlindFire);
  s[1]->AddUpdateMessage(kMsgBlindFireUpdate);
  s[1]->AddTransition("done", kTestAnimDone);
  s[2]->AddEnterMessage(kMsgPeekFire);
  s[2]->AddUpdateMessage(kMsgPeekFireUpdate);
  s[2]->AddTransition("toFire", kTestHasAimAnim);
  s[2]->AddTransition("toFire", kTestShotAlways);
  s[3]->AddEnterMessage(kMsgToFire);
  s[3]->AddUpdateMessage(kMsgToFireUpdate);
  s[3]->AddTransition("fromFire", kTestNoTargetAwhile);
  s[3]->AddTransition("fire", kTestReadyToFire);
  // Leaves toFire on time even when there is a target, so an NPC whose enemy never becomes
  // shootable does not stay exposed waiting for it.
  s[3]->AddFloatTransition("fromFire", StateMachineSys::kTestTimeInStateAbove, kNoTargetShotTime, 0);
  s[4]->AddUpdateMessage(kMsgFireUpdate);
  s[4]->AddChild(BurstFireSM::kTableName, true);
  // The burst child sets how long fire lasts: the test passes once that child is gone.
  s[4]->AddTransition("fromFire", kTestBurstOver);
  s[5]->AddEnterMessage(kMsgFromFire);
  s[5]->AddUpdateMessage(kMsgFromFireUpdate);
  s[5]->AddExitMessage(kMsgFromFireExit);
  s[5]->AddTransition("done", kTestFromAimDone);
  s[5]->AddTransition("done", kTestFromFireDone);
  s[6]->AddEnterMessage(kMsgShotDone);
  return b.CompileAndRegister(kStateMachineID, &S_CoverShotSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CoverShotSM::S_CoverShotSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new CoverShotSM(tableId, params);
}

CoverShotSM::CoverShotSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

CoverShotSM::~CoverShotSM() {
  // A forced blind shot that was never carried out ends with the machine and does not carry over
  // to the next one.
  if (m_pNPC != nullptr) m_pNPC->SetBehaviorFlag(kBehaviorForcedBlindFire, false);
}

CoverHintNode::CoverDir CoverShotSM::SideOf(const CoverHintNode& node) {
  if (node.m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_STANDING) return CoverHintNode::DIR_LEFT;
  if (node.m_eCoverType == CoverHintNode::COVER_TYPE_RIGHT_STANDING) return CoverHintNode::DIR_RIGHT;
  return GetExposeDir(node, m_pNPC);
}

std::uint32_t CoverShotSM::GetBlindFireAnims() {
  CoverHintNode* node = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->m_pCoverNode.Get() : nullptr;
  const int kind = GunKind(m_pNPC);
  // The range check also protects the lookups by kind - 1 below: kind 3 reads index 2, the last
  // element, while 0, meaning no gun, would index before the array.
  if (node == nullptr || kind < 1 || kind > 3) return kAnimNoShot;
  if (Crouch(*node)) {
    static constexpr std::uint32_t crouch[3] = {0x6039976F, 0xA5E5EC2E, 0xBC50CDB5};
    return crouch[kind - 1];
  }
  const bool left = SideOf(*node) == CoverHintNode::DIR_LEFT;
  static constexpr std::uint32_t right[3] = {0xEFB6035C, 0x47337595, 0xEC38AC6D};
  static constexpr std::uint32_t leftAnims[3] = {0x76E1517F, 0x70F96D86, 0x4419ECAE};
  return left ? leftAnims[kind - 1] : right[kind - 1];
}

// Must run on entering peekFire, before the states that use these ids. They come from a single
// choice of side, so stepping out and returning match even when GetExposeDir had to pick at
// random.
void CoverShotSM::GetPeekFireAnims() {
  // Set first, so that a missing node, or a gun kind without a case at a crouch node, leaves the
  // placeholder id as the shot. The other ids are not reset and keep their earlier values on those
  // paths.
  m_blindShotAnim = kAnimNoShot;
  CoverHintNode* node = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->m_pCoverNode.Get() : nullptr;
  if (node == nullptr) return;
  const int kind = GunKind(m_pNPC);
  if (Crouch(*node)) {
    switch (kind) {
      case 1:
        m_toBlindFireAnim = 0x9BD4F9E5, m_blindShotAnim = 0x3BF594B6, m_fromBlindFireAnim = 0x0EB7AAE8;
        m_toAimFireAnim = 0, m_fireIdleAnim = 0x29224D6E;
        break;
      case 2:
      case 3:
        // Kinds 2 and 3 differ in the shot alone. The 0 in m_toAimFireAnim says that crouched fire
        // has no separate aim animation, and makes kTestHasAimAnim fail.
        m_toBlindFireAnim = 0xEDBC074A, m_blindShotAnim = kind == 2 ? 0x7136E091 : 0x22BB33CA;
        m_fromBlindFireAnim = 0x88B50D47, m_toAimFireAnim = 0, m_fireIdleAnim = 0xD86DDE49;
        break;
      default:
        break;
    }
    return;
  }
  const bool left = SideOf(*node) == CoverHintNode::DIR_LEFT;
  // Standing cover splits the kinds into 1 and the rest, so kinds 2 and 3 share their shot here,
  // unlike at a crouch node.
  if (kind == 1) {
    if (left) {
      m_toBlindFireAnim = 0x3DEBE12E, m_blindShotAnim = 0x6521B1E3, m_fromBlindFireAnim = 0xFCD4E3A1;
      m_toAimFireAnim = 0x34609828, m_fromAimFireAnim = 0xE5064227, m_fireIdleAnim = 0x606DC178;
    } else {
      m_toBlindFireAnim = 0x0F80A54F, m_blindShotAnim = 0x08E33704, m_fromBlindFireAnim = 0x3F9F0940;
      m_toAimFireAnim = 0xD8221D49, m_fromAimFireAnim = 0xB9A566C6, m_fireIdleAnim = 0xF8D3E417;
    }
  } else if (left) {
    m_toBlindFireAnim = 0x05ED1CB9, m_blindShotAnim = 0xA88BE841, m_fromBlindFireAnim = 0x85266B56;
    m_toAimFireAnim = 0x44703EB3, m_fromAimFireAnim = 0x85266B56, m_fireIdleAnim = 0x31A40B7F;
  } else {
    m_toBlindFireAnim = 0x83594C84, m_blindShotAnim = 0xA88BE841, m_fromBlindFireAnim = 0x53646ECB;
    m_toAimFireAnim = 0x7287197E, m_fromAimFireAnim = 0x53646ECB, m_fireIdleAnim = 0x31A40B7F;
  }
}

bool CoverShotSM::EnemyOnCorrectSideOfWall() const {
  CoverHintNode* node = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->m_pCoverNode.Get() : nullptr;
  if (node == nullptr) return false;
  // Two-sided and crouch nodes accept an enemy on either side, so the answer is true here even
  // without a target.
  if (node->m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING ||
      node->m_eCoverType == CoverHintNode::COVER_TYPE_CROUCH)
    return true;
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  if (target == nullptr || m_pNPC == nullptr) return false;
  const ZwV3d p = m_pNPC->GetPosition();
  const ZwV3d t = target->GetPosition();
  // A cross product in the ground plane, ignoring height; its sign tells on which side of m_at the
  // target lies, seen from the NPC. With m_at (0, 0, 1), the NPC at the origin and the target at x
  // -3, z 5, c is 5 * 0 - (-3) * 1 = 3, which a right-standing node accepts and a left-standing
  // one refuses. A target exactly in line gives 0 and passes for both.
  const float c = (t.z - p.z) * node->m_at.x - (t.x - p.x) * node->m_at.z;
  if (node->m_eCoverType == CoverHintNode::COVER_TYPE_RIGHT_STANDING) return c >= 0.0f;
  if (node->m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_STANDING) return c <= 0.0f;
  return false;
}

bool CoverShotSM::BlindFireOk() const {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr) return false;
  CombatKnowledge& k = *m_pCombatKnowledge;
  // The fixed conditions come before the random roll, so no draw is spent on an NPC that cannot
  // see its enemy or has an empty clip.
  if (k.TestSituationFlag(SIT_AMBUSHABLE) || !k.TestSituationFlag(SIT_CANSEEENEMY)) return false;
  Gun* gun = m_pNPC->GetActiveGun();
  if (gun == nullptr || !gun->HasAmmoInClip()) return false;
  // Compared directly with the random value, so the setting must be on the same scale as RealRand.
  // The roll is made anew on each call, so asking twice can give two answers.
  if (!(PXD::RealRand() < k.GetCombatControl().GetBlindFirePercent())) return false;
  CoverHintNode* node = k.m_pCoverNode.Get();
  // Either bit of 0x11 in the node's type skips the wall test. A missing node still ends in false,
  // because EnemyOnCorrectSideOfWall refuses without one.
  const bool crouchOrTable = node != nullptr && (node->m_eCoverType & 0x11u) != 0;
  return crouchOrTable || EnemyOnCorrectSideOfWall();
}

// Expects the knowledge to be present, which CheckTransition has established before it calls this.
// It is more than a test: it leaves the position it examined in m_vExposePos.
bool CoverShotSM::ShouldStayInCover() {
  CombatKnowledge& k = *m_pCombatKnowledge;
  if (k.m_pTargetEnemy != nullptr && k.TestSituationFlag(SIT_THREATNINGENEMY)) {
    // An enemy that is threatening and firing at this moment keeps the NPC in cover. A target that
    // is not a Sentient has no such flag and goes on to the line-of-fire check.
    Sentient* s = AsSentient(k.m_pTargetEnemy->GetEntity());
    if (s != nullptr && s->GetBehaviorFlag(kBehaviorFiring)) return true;
  }
  CoverHintNode* node = k.m_pCoverNode.Get();
  // Without a node there is nowhere to step out to.
  if (node == nullptr) return true;
  // The line of fire is checked from the spot the NPC would step out to, not from where it stands
  // now.
  GetExposePosition(*node, m_pNPC, m_vExposePos);
  return !m_pCombatPerception->ClearLOFFromPos(m_vExposePos);
}

bool CoverShotSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CoverHintNode* node = m_pCombatKnowledge->m_pCoverNode.Get();
  const auto crouch = [&] {
    if (node != nullptr) m_pNPC->SetCrouching(Crouch(*node));
  };
  switch (messageId) {
    case kMsgCheckExpose:
    case kMsgFromFireExit:
      // Runs on entering checkExpose and on leaving fromFire, so a shot begins and ends in the
      // node's posture.
      crouch();
      return true;
    case kMsgShotDone:
      Terminate();
      return true;
    case kMsgToFire:
      crouch();
      PlayAnim(static_cast<int>(m_toBlindFireAnim), true, true, false, 1.0f);
      return true;
    case kMsgBlindFire:
      crouch();
      PlayAnim(static_cast<int>(GetBlindFireAnims()), true, true, false, 1.0f);
      PlayShootChatter(m_pNPC);
      // Uses up the forced request: it is good for one blind shot, and the next decision depends
      // on BlindFireOk again.
      m_pNPC->SetBehaviorFlag(kBehaviorForcedBlindFire, false);
      return true;
    case kMsgPeekFire:
      GetPeekFireAnims();
      return true;
    case kMsgToFireUpdate:
      // Movement and turning go together while the NPC brings the gun to bear. In fire and
      // fromFire this machine applies the movement alone.
      m_pNPC->ApplyGameMovement();
      TurnToTargetEntity(dt);
      return true;
    case kMsgFromFire:
      crouch();
      PlayAnim(static_cast<int>(m_fromBlindFireAnim), true, true, false, 1.0f);
      return true;
    case kMsgFromFireUpdate:
    case kMsgFireUpdate:
      m_pNPC->ApplyGameMovement();
      return true;
    case kMsgPeekFireUpdate:
    case kMsgBlindFireUpdate:
      TurnToTargetEntity(dt);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool CoverShotSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  const bool animDone = AnimDone() || AnimRefused();
  switch (transitionId) {
    case kTestStayInCover:
      return ShouldStayInCover();
    case kTestStepOut:
      return ShootOk() && k.m_pCoverNode.Get() != nullptr && EnemyOnCorrectSideOfWall();
    case kTestShotAlways:
      return true;
    case kTestHasAimAnim:
      return m_toAimFireAnim != 0;
    case kTestNoTargetAwhile:
      return k.GetTargetEntity() == nullptr && GetTimeInCurrentState() > kNoTargetShotTime;
    case kTestReadyToFire:
      // Both have to hold at once: the step out is finished and the enemy can be shot. Whichever
      // comes first waits for the other, within the time limit of toFire.
      return animDone && k.TestSituationFlag(SIT_ENEMYSHOOTABLE);
    case kTestBurstOver:
      return GetFirstChild() == nullptr;
    case kTestFromFireDone:
      return animDone;
    case kTestFromAimDone:
      return animDone && m_fromAimFireAnim != 0;
    case kTestBlindFireOk:
      // BlindFireOk is asked first, so its random roll is made even when the flag is set. The flag
      // then overrides a refusal, including one for lack of sight or ammunition.
      return BlindFireOk() || m_pNPC->GetBehaviorFlag(kBehaviorForcedBlindFire);
    case kTestAnimDone:
      return animDone;
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Hands the burst the ids that GetPeekFireAnims stored two states earlier, on entering peekFire.
// Without knowledge the child keeps its own defaults.
void CoverShotSM::InitializeChild(StateMachine& child) {
  if (child.GetStateMachineID() != BurstFireSM::kStateMachineID || m_pCombatKnowledge == nullptr) return;
  auto& burst = static_cast<BurstFireSM&>(child);
  burst.m_fireAnim = static_cast<int>(m_blindShotAnim);
  burst.m_idleAnim = static_cast<int>(m_fireIdleAnim);
  burst.m_nNumShotsToFire = static_cast<int>(m_pCombatKnowledge->GetCoverBurstSize());
  burst.m_shotCycleTimeMSecs = 0;
}

}  // namespace TULM::Modules
