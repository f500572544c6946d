/*
 * Runs an NPC's use of cover as two table-driven state machines, one nested in the other. CoverSM
 * moves between dashing, idling, peeking and shooting, and its dash state hosts CoverDashSM, which
 * takes the NPC along a path to a node. They cooperate through the shared CombatKnowledge: the
 * dash makes the nearby node its run-to node and, on arrival, turns it into the cover node that
 * the outer machine watches. A dash that gives up leaves both slots empty, which sends the outer
 * machine to Done. Messages do the work of a state; transition tests decide when to leave it.
 */
#include "modules/npc/state_machines/cover_sm.h"

#include <cmath>

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/backup_sm.h"
#include "modules/npc/state_machines/burst_fire_sm.h"
#include "modules/npc/state_machines/cover_idle_sm.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/weapons/collide_utils.h"

namespace TULM::Modules {

namespace {

ZwV3d Add(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }

using StateMachineSys::StateMachineManager;

// Dereferences the manager singleton unchecked, so both build functions test it for null before
// they call this.
KZ::Allocator::IAllocator* Allocator() { return StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator(); }

// Simulation time in seconds, converted from the millisecond counter: 2500 ms gives 2.5.
// m_nextShotTime and m_nextPeekTime are set from it and compared with it.
float Now() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

constexpr float kPeekKnowTime = 7.0f;
constexpr float kPeekInterval = 4.0f;
constexpr float kCoverDashPeriod = 4.0f;
constexpr float kMissedPeekShotDelay = 1.5f;
// Sideways slack for a target just past the wrong side of a corner node. It is compared with
// SideCross, so it is in metres as long as the node's at vector has unit length.
constexpr float kBlindFireBand = 0.707f;
// Squared metres: a target inside the band may be at most 4 m from the line along the node's at
// vector.
constexpr float kBlindFireLineSq = 16.0f;
constexpr float kSnapShotNodeDistSq = 125.0f;
constexpr std::uint32_t kPathMovingFlag = 0x8;
constexpr int kBehaviorCrouched = 1;

// An entity without a matrix yields +Z, so callers can use the result without a null test.
ZwV3d AtOf(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

// The vertical component of (target - npc, flattened) x node.at.
float SideCross(const ZwV3d& npc, const ZwV3d& target, const ZwV3d& at) {
  // Only x and z enter, so height differences do not matter. With at = (0, 0, 1) and the NPC at
  // the origin, a target at (2, 0, 5) gives 5 * 0 - 2 * 1 = -2 and one at (-2, 0, 5) gives 2, so
  // the sign tells the side.
  const float dx = target.x - npc.x;
  const float dz = target.z - npc.z;
  return dz * at.x - dx * at.z;
}

// Accepts a null NPC. CoverSM asks this before shots from cover and CoverDashSM before its opening
// snapshot; a gun that is carried but not drawn, or drawn but empty, does not count.
bool ReadyGun(CombatNPC* npc) {
  if (npc == nullptr || !npc->HasEffectiveGun()) return false;
  Gun* gun = npc->GetActiveGun();
  return gun != nullptr && gun->HasAmmoInClip() && npc->GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
}

}  // namespace

// --- CoverSM ---

bool CoverSM::BuildCoverStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // A table that is already registered counts as success, so calling this again changes nothing.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, Allocator());
  Framework::SMBuilderState* s[6] = {b.AddState("CoverInit", -1), b.AddState("CoverDash", -1),
                                     b.AddState("CoverIdle", -1), b.AddState("CoverShot", -1),
                                     b.AddState("CoverPeek", -1), b.AddState("Done", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgCoverInit);
  s[0]->AddTransition("CoverDash", StateMachineSys::kTestAlways);
  s[1]->AddEnterMessage(kMsgDashEnter);
  s[1]->AddChild(CoverDashSM::kTableName, true);
  // A dash that gave up its node, or whose run-to node was blown, ends the whole machine. A dash
  // whose child has simply ended means arrival. The failure tests are listed ahead because a dash
  // that gave up leaves no child either.
  s[1]->AddTransition("Done", kTestNoNodeOrRunToBlown);
  s[1]->AddTransition("Done", kTestNoCoverWish);
  s[1]->AddTransition("CoverIdle", StateMachineSys::kTestNoChildren);
  s[2]->AddEnterMessage(kMsgIdleEnter);
  s[2]->AddUpdateMessage(kMsgStalkUpdate);
  s[2]->AddChild(CoverIdleSM::kTableName, true);
  // Idle is the hub: peeks, both kinds of shot and the move to a better node start here, and peeks
  // and shots come back here. Losing the node or the wish for cover is listed ahead of them.
  s[2]->AddTransition("Done", kTestNodeLost);
  s[2]->AddTransition("Done", kTestNoCoverWish);
  s[2]->AddTransition("CoverPeek", kTestPeek);
  s[2]->AddTransition("CoverShot", kTestShootFromCover);
  s[2]->AddTransition("CoverShot", kTestBlindFire);
  s[2]->AddTransition("CoverDash", kTestBetterCover);
  s[3]->AddUpdateMessage(kMsgBendTowardsTarget);
  s[3]->AddExitMessage(kMsgShotExit);
  s[3]->AddExitMessage(kMsgResumeHeadTracking);
  s[3]->AddChild(CoverShotSM::kTableName, true);
  // A running shot checks only that a cover node still exists. A blown node or a dropped wish for
  // cover is acted on after the return to CoverIdle, which tests for both.
  s[3]->AddTransition("Done", kTestNoCoverNode);
  s[3]->AddTransition("CoverIdle", kTestClipEmpty);
  s[3]->AddTransition("CoverIdle", StateMachineSys::kTestNoChildren);
  s[4]->AddExitMessage(kMsgPeekExit);
  s[4]->AddChild(CoverPeekSM::kTableName, true);
  s[4]->AddTransition("Done", kTestNodeLost);
  s[4]->AddTransition("Done", kTestNoCoverWish);
  s[4]->AddTransition("CoverIdle", StateMachineSys::kTestNoChildren);
  // The first message stands the NPC up, the second ends the machine.
  s[5]->AddEnterMessage(kMsgCoverDone);
  s[5]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_CoverSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CoverSM::S_CoverSM_FactoryFn(std::uint32_t tableId,
                                                            StateMachineSys::StateMachineParams* params) {
  return new CoverSM(tableId, params);
}

CoverSM::CoverSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) : CombatSM(tableId, params) {
  // Counts the shot delay from the last shot fired, even one fired before this machine existed, so
  // entering cover does not restart the wait.
  if (m_pCombatKnowledge != nullptr)
    m_nextShotTime = m_pCombatKnowledge->m_lastFireTime + m_pCombatKnowledge->GetCombatControl().GetCoverShotDelay();
}

// Takes back what the machine set on the NPC and in CombatKnowledge, whichever way it ends. The
// cover node has to be read before its slot is cleared, or there would be no node left to mark as
// failed; it is marked only if the enemy was lost.
CoverSM::~CoverSM() {
  if (m_pCombatKnowledge != nullptr) {
    CombatKnowledge& k = *m_pCombatKnowledge;
    if (CoverHintNode* node = k.m_pCoverNode.Get()) {
      if (k.TestSituationFlag(SIT_ENEMYLOST)) k.SetFailedCoverNode(node);
    }
    k.SetCoverNode(nullptr);
    k.SetRunToCoverNode(nullptr);
    k.ClearSituationFlag(SIT_AVAILCOVERNODE);
    k.ClearSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
  }
  if (m_pNPC != nullptr) {
    m_pNPC->SetBehaviorFlag(kBehaviorInCover, false);
    m_pNPC->EndVertTargetBend();
  }
}

// Draws once per call, and the callers store the result in m_delayTime, so it holds until the next
// shot, peek or dash. With a probability of 0.1, a draw of 0.5 gives 7 and one of 0.05 gives 0.
// Without combat knowledge 0.1 is assumed.
float CoverSM::PickPeekKnowTime() const {
  const float r = PXD::RealRand();
  const float p = m_pCombatKnowledge != nullptr ? m_pCombatKnowledge->GetCombatControl().GetPeekFromCoverProbability()
                                                : 0.1f;
  return r > p ? kPeekKnowTime : 0.0f;
}

void CoverSM::CalculateStandPosition(const CoverHintNode& node, ZwV3d& out) {
  out = node.m_pos;
  if (node.m_eCoverType == CoverHintNode::COVER_TYPE_LEFT_STANDING) {
    out = Add(out, ZwV3dScaled(node.m_right, c_LeftCornerOffset));
  } else if (node.m_eCoverType == CoverHintNode::COVER_TYPE_RIGHT_STANDING) {
    out = Add(out, ZwV3dScaled(node.m_right, -c_RightCornerOffset));
  }
  // The forward move applies to each type except the crouch one, including the left-and-right
  // type, which gets no sideways move.
  if (node.m_eCoverType != CoverHintNode::COVER_TYPE_CROUCH)
    out = Add(out, ZwV3dScaled(node.m_at, c_StandingForwardOffset));
}

bool CoverSM::GunReadyToShoot() const { return ReadyGun(m_pNPC); }

// Uses the combat knowledge unchecked; its caller, HandleStateMessage, has already tested it. A
// missing node or target yields false.
bool CoverSM::TargetOnCorrectSide() const {
  CoverHintNode* node = m_pCombatKnowledge->m_pCoverNode.Get();
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  return node != nullptr && target != nullptr && node->OnCorrectSideOfWall(target->GetPosition());
}

// Decides by node type: crouch and left-and-right nodes accept a target in any direction, a
// standing corner accepts one side plus a narrow band beyond it, and other types refuse.
bool CoverSM::BlindFireGeometryOk(const CoverHintNode& node, const ZwV3d& target) const {
  switch (node.m_eCoverType) {
    case CoverHintNode::COVER_TYPE_LEFT_AND_RIGHT_STANDING:
    case CoverHintNode::COVER_TYPE_CROUCH:
      return true;
    case CoverHintNode::COVER_TYPE_RIGHT_STANDING:
    case CoverHintNode::COVER_TYPE_LEFT_STANDING: {
      // For a right corner with at = (0, 0, 1), a target 2 m along -x gives c = 2 and passes at
      // once. One 0.5 m along +x gives -0.5, which is inside the band, so the line distance
      // decides. One 2 m along +x gives -2 and fails. A left corner mirrors the signs.
      const float c = SideCross(m_pNPC->GetPosition(), target, node.m_at);
      const bool right = node.m_eCoverType == CoverHintNode::COVER_TYPE_RIGHT_STANDING;
      if (right ? c >= 0.0f : c <= 0.0f) return true;
      const bool inBand = right ? c >= -kBlindFireBand : c <= kBlindFireBand;
      if (!inBand) return false;
      const ZwV3d end = Add(node.m_pos, node.m_at);
      return CollideUtils::MinDistPointToLineSq(target, node.m_pos, end, nullptr, false) <= kBlindFireLineSq;
    }
    default:
      return false;
  }
}

bool CoverSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                 std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // The cases below use both pointers freely, so without either of them the message goes to the
  // base class.
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  CombatControl& control = k.GetCombatControl();
  const float now = Now();
  switch (messageId) {
    case kMsgCoverInit:
      k.m_nextCoverDashTime = Time::g_simTimeElapsedInSec + kCoverDashPeriod;
      return true;
    case kMsgCoverDone:
      m_pNPC->SetCrouching(false);
      return true;
    case kMsgStalkUpdate:
      // Latches for the rest of the idle spell: one update with the target on the correct side is
      // enough, even if it moves away later. kTestShootFromCover takes this as knowledge of the
      // target, and kMsgIdleEnter resets it.
      if (!m_stalkingTarget && TargetOnCorrectSide()) m_stalkingTarget = true;
      return true;
    case kMsgShotExit:
      m_delayTime = PickPeekKnowTime();
      // Set on leaving the shot, so the delay counts from its end and not from its start.
      m_nextShotTime = now + control.GetCoverShotDelay();
      if (!k.ObservedTargetInTime(1.0f)) k.m_initiativeLevel += CombatKnowledge::INITATIVE_MISSING_ENEMY;
      return true;
    case kMsgPeekExit:
      // kTestPeek already set this time when the peek began. Setting it again makes the 4 s run
      // from the end of the peek, however long it took.
      m_nextPeekTime = now + kPeekInterval;
      m_delayTime = PickPeekKnowTime();
      m_nextShotTime = now + control.GetCoverShotDelay();
      if (!k.ObservedTargetInTime(1.0f)) {
        k.m_initiativeLevel += CombatKnowledge::INITATIVE_MISSING_ENEMY;
        // A peek that did not find the target puts the next shot off further: with a shot delay of
        // 2 s, m_nextShotTime lies 3.5 s ahead.
        m_nextShotTime += kMissedPeekShotDelay;
      }
      return true;
    case kMsgIdleEnter:
      m_pNPC->SetBehaviorFlag(kBehaviorInCover, true);
      m_stalkingTarget = false;
      return true;
    case kMsgDashEnter:
      // The same draw as in PickPeekKnowTime, except that a draw equal to the probability gives 7
      // s here and 0 there.
      m_delayTime = PXD::RealRand() >= control.GetPeekFromCoverProbability() ? kPeekKnowTime : 0.0f;
      m_pNPC->SetBehaviorFlag(kBehaviorInCover, false);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// Some tests do more than read: when they pass, kTestPeek moves m_nextPeekTime and kTestBlindFire
// sets a behaviour flag, so neither should be called just to look. Random draws are made anew on
// each call, so their odds apply per evaluation and not per idle spell.
bool CoverSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                              const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  CombatControl& control = k.GetCombatControl();
  CoverHintNode* node = k.m_pCoverNode.Get();
  Framework::Entity* target = k.GetTargetEntity();
  // Peeks and both kinds of shot wait until no child is running, so they do not cut one short.
  const bool noChild = GetFirstChild() == nullptr;
  const float now = Now();
  switch (transitionId) {
    case kTestClipEmpty: {
      Gun* gun = m_pNPC->GetActiveGun();
      return gun != nullptr && !gun->HasAmmoInClip() && gun->WouldReloadingDoAnything() && noChild;
    }
    case kTestShootFromCover: {
      if (target == nullptr || !noChild || !k.TestSituationFlag(SIT_GUNREADY) || !GunReadyToShoot() || node == nullptr)
        return false;
      // With a peek probability of 0.1 the chance is 0.5 * 0.9 = 0.45 per evaluation; with a
      // probability of 1 it is 0, so an NPC that favours peeking shoots this way less often.
      if (!(PXD::RealRand() < 0.5f * (1.0f - control.GetPeekFromCoverProbability()))) return false;
      // Any one of three grounds will do: the latch from kMsgStalkUpdate, a sighting within the
      // last m_delayTime seconds, or the overshoot flag. A delay of 0 rules out the second.
      const bool knows = m_stalkingTarget || (m_delayTime != 0.0f && k.ObservedTargetInTime(m_delayTime)) ||
                         k.TestSituationFlag(SIT_OVERSHOOTENEMY);
      if (!knows) return false;
      bool timing = false;
      if (!k.TestSituationFlag(SIT_AMBUSHABLE)) {
        Sentient* s = AsSentient(target);
        // The timer can be skipped when the target is in sight and its m_EOITarget is not this
        // NPC. Under SIT_AMBUSHABLE the timer plays no part and only sight counts.
        timing = now > m_nextShotTime ||
                 (s != nullptr && s->m_EOITarget != m_pNPC && k.TestSituationFlag(SIT_CANSEEENEMY));
      } else {
        timing = k.TestSituationFlag(SIT_CANSEEENEMY);
      }
      if (!timing || !node->OnCorrectSideOfWall(target->GetPosition())) return false;
      if (!k.TestSituationFlag(SIT_HASATTACKABLEENEMY) && !k.TestSituationFlag(SIT_SHOOTINTOMELEE)) return false;
      return !k.IsBeingShotAt();
    }
    case kTestPeek: {
      // m_nextPeekTime starts at -1, so the first peek has no interval to wait for.
      if (k.TestSituationFlag(SIT_AMBUSHABLE) || !(now > m_nextPeekTime) || !noChild || node == nullptr) return false;
      // Without a gun the NPC peeks only from crouch nodes.
      if (m_pNPC->GetActiveGun() == nullptr && node->m_eCoverType != CoverHintNode::COVER_TYPE_CROUCH) return false;
      if (target == nullptr || !node->OnCorrectSideOfWall(target->GetPosition())) return false;
      if (k.m_fearLevel > control.GetTotalFearThreshold() || k.IsBeingShotAt()) return false;
      // The draw comes last, so a lost draw leaves m_nextPeekTime alone and the next evaluation
      // may draw again.
      if (!(control.GetPeekFromCoverProbability() > PXD::RealRand())) return false;
      m_nextPeekTime = now + kPeekInterval;
      return true;
    }
    case kTestNoNodeOrRunToBlown:
      // During a dash only the run-to node is set and after arrival only the cover node, so it
      // takes both being empty to mean that the dash has failed.
      return (k.m_pRunToCoverNode.Get() == nullptr && node == nullptr) || k.TestSituationFlag(SIT_RUNTOCOVERBLOWN);
    case kTestNodeLost:
      return node == nullptr || !node->IsActive() || k.TestSituationFlag(SIT_COVERBLOWN);
    case kTestBetterCover:
      // The nearby node must differ from the current one, or the NPC would leave its cover only to
      // dash back to it.
      return k.TryBetterCover() && k.m_pNearbyCoverNode.Get() != node;
    case kTestNoCoverNode:
      return node == nullptr;
    case kTestNoCoverWish:
      return !k.TestSituationFlag(SIT_WANTSCOVER);
    case kTestBlindFire: {
      if (target == nullptr || !noChild || !k.TestSituationFlag(SIT_GUNREADY) || k.TestSituationFlag(SIT_AMBUSHABLE))
        return false;
      if (!(now > m_nextShotTime) || !GunReadyToShoot()) return false;
      Sentient* s = AsSentient(target);
      // Refuses a target that is in plain sight and not in cover itself. The target also has to be
      // a Sentient, since its behaviour flag is read.
      if (s == nullptr || (!s->GetBehaviorFlag(kBehaviorInCover) && k.TestSituationFlag(SIT_CANSEEENEMY))) return false;
      if (node == nullptr || !BlindFireGeometryOk(*node, target->GetPosition())) return false;
      // Set only after each condition has passed, so a refused test leaves the flag as it was.
      m_pNPC->SetBehaviorFlag(kBehaviorForcedBlindFire, true);
      return true;
    }
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// --- CoverDashSM ---

bool CoverDashSM::BuildCoverDashStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder b(kTableName, Allocator());
  Framework::SMBuilderState* s[7] = {b.AddState("init", -1),     b.AddState("dash", -1),
                                     b.AddState("coverIdle", -1), b.AddState("pathError", -1),
                                     b.AddState("backup", -1),   b.AddState("snapShot", -1),
                                     b.AddState("errorDone", -1)};
  for (auto* state : s)
    if (state == nullptr) return false;
  s[0]->AddEnterMessage(kMsgDashInit);
  // Without a node to run to there is nothing to dash for.
  s[0]->AddTransition("errorDone", kTestNoRunToNode);
  // The unconditional dash is listed last as the fallback, after the snapshot and the backup have
  // had their chance.
  s[0]->AddTransition("snapShot", kTestSnapShotFirst);
  s[0]->AddTransition("backup", kTestShouldBackup);
  s[0]->AddTransition("dash", kTestDashAlways);
  s[1]->AddEnterMessage(kMsgDashEnter);
  s[1]->AddUpdateMessage(kMsgDashUpdate);
  s[1]->AddUpdateMessage(kMsgRollUpdate);
  s[1]->AddExitMessage(kMsgDashExit);
  s[1]->AddChild(FollowPathStateMachine::kTableName, true);
  s[1]->AddTransition("snapShot", kTestSnapShotWhileDashing);
  s[1]->AddTransition("pathError", kTestPathFailed);
  s[1]->AddTransition("errorDone", kTestNodeTaken);
  s[1]->AddTransition("coverIdle", kTestDashChildDone);
  // This state and errorDone have no transitions, because their enter messages terminate the
  // machine.
  s[2]->AddEnterMessage(kMsgOccupyNode);
  // A failed path still counts as arrival if the NPC already stands on the node; otherwise the
  // node is given up.
  s[3]->AddTransition("coverIdle", kTestOnRunToNode);
  s[3]->AddTransition("errorDone", kTestPathErrorAlways);
  s[4]->AddChild(BackupSM::kTableName, true);
  s[4]->AddTransition("dash", kTestBackupOver);
  s[5]->AddEnterMessage(kMsgSnapShotEnter);
  s[5]->AddChild(BurstFireSM::kTableName, false);
  // Going back to dash needs a new path follower, so InitializeChild captures the lock-on state
  // afresh and the same lock does not trigger another snapshot.
  s[5]->AddTransition("dash", kTestSnapShotDone);
  s[6]->AddEnterMessage(kMsgGiveUpNode);
  return b.CompileAndRegister(kStateMachineID, &S_CoverDashSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* CoverDashSM::S_CoverDashSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new CoverDashSM(tableId, params);
}

CoverDashSM::CoverDashSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

// True when the way to the node leads away from the target to within about 45 degrees. With the
// NPC at the origin, the node at (0, 0, -5) and the target at (0, 0, 10), both unit vectors are
// (0, 0, -1) and the dot product is 1.
bool CoverDashSM::ShouldBackup() const {
  CoverHintNode* node = m_pCombatKnowledge->m_pRunToCoverNode.Get();
  Framework::Entity* target = m_pCombatKnowledge->GetTargetEntity();
  if (node == nullptr || target == nullptr || m_pNPC->GetActiveGun() == nullptr) return false;
  const ZwV3d at = m_pNPC->GetPosition();
  ZwV3d a, b;
  float la = 0.0f, lb = 0.0f;
  // A vector too short to normalise has no direction to compare, so the answer is no.
  if (!ZwV3dProtectedNormalize(a, ZwV3dSub(node->m_pos, at), la)) return false;
  if (!ZwV3dProtectedNormalize(b, ZwV3dSub(at, target->GetPosition()), lb)) return false;
  return ZwV3dDot(a, b) > 0.7071f;
}

bool CoverDashSM::ShouldSnapShot() const {
  CombatKnowledge& k = *m_pCombatKnowledge;
  CoverHintNode* node = k.m_pRunToCoverNode.Get();
  Gun* gun = m_pNPC->GetActiveGun();
  if (gun == nullptr || node == nullptr || !m_pNPC->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) ||
      !gun->HasAmmoInClip() || !k.TestSituationFlag(SIT_GUNREADY))
    return false;
  // First ground: the target became locked on after the follower was set up. A lock that existed
  // by then is held in m_targetLocked and does not count.
  if (!m_targetLocked && k.CanShootTargetEnemy() && k.TestSituationFlag(SIT_ENEMYLOCKEDON)) return true;
  Framework::Entity* target = k.GetTargetEntity();
  // Second ground: the node is still about 11.2 m away or more (125 squared metres), the dash shot
  // delay has run out since the last shot, and perception allows the shot.
  return target != nullptr && ZwV3dDistanceBetweenSq(node->m_pos, m_pNPC->GetPosition()) >= kSnapShotNodeDistSq &&
         Time::g_simTimeElapsedInSec - k.m_lastFireTime > k.GetCombatControl().GetDashShotDelay() &&
         m_pCombatPerception->CanShoot(target, false, nullptr);
}

bool CoverDashSM::ShouldRollIntoCover() const {
  CoverHintNode* node = m_pCombatKnowledge->m_pRunToCoverNode.Get();
  if (node == nullptr || node->m_eCoverType != CoverHintNode::COVER_TYPE_CROUCH) return false;
  auto* follower = static_cast<FollowPathStateMachine*>(FindChild(FollowPathStateMachine::kStateMachineID));
  if (follower == nullptr || (follower->m_pathSMFlags & kPathMovingFlag) == 0) return false;
  const ZwV3d d = ZwV3dSub(node->m_pos, m_pNPC->GetPosition());
  const float dist = std::sqrt(ZwV3dLengthSquared(d));
  // Avoids dividing by zero when the NPC stands exactly on the node.
  if (dist == 0.0f) return false;
  const ZwV3d u = ZwV3dScaled(d, 1.0f / dist);
  const ZwV3d facing = AtOf(*m_pNPC);
  const float f = ZwV3dDot(u, facing);
  const float g = ZwV3dDot(node->m_at, facing);
  if (!(f > 0.0f)) return false;
  // With the node within about 75 degrees of the facing (f at least 0.25), the roll starts between
  // 2 and 4 m. For a wider angle the window moves out to between 2.41 and 4.41 m, and the node's
  // at vector must also agree with the facing. At f = 0.9, 3 m passes and 1.5 m is too close.
  const bool close = f >= 0.25f ? (dist > 2.0f && dist < 4.0f) : (dist > 2.41f && dist < 4.41f && g > 0.0f);
  if (!close) return false;
  ZwV3d centroid;
  m_pNPC->GetCentroid(centroid);
  return m_pCombatPerception->ClearLOFForTime(centroid, node->m_pos, 0.0f, nullptr);
}

bool CoverDashSM::ShouldCrouchWalkToNode(const CoverHintNode* node) const {
  if (node == nullptr || !m_pNPC->GetBehaviorFlag(kBehaviorCrouched)) return false;
  const float d2 = ZwV3dDistanceBetweenSq(m_pNPC->GetPosition(), node->m_pos);
  // The limits are squared: 10 m for a crouch node and 5 m for others. At 8 m the squared distance
  // is 64, so only a crouch node lets the NPC stay crouched.
  return ((node->m_eCoverType & CoverHintNode::COVER_TYPE_CROUCH) != 0 && d2 < 100.0f) || d2 < 25.0f;
}

// Fires beside the path follower: the burst is spawned as a second child, so the run goes on
// meanwhile. It may start more than 0.5 s after m_canShootTime was noted, and it is terminated
// early once the follower is gone or shooting while advancing is no longer allowed.
void CoverDashSM::ShootWhileDashing(StateMachineSys::Context context, float frameTime) {
  const bool firing = m_pNPC->GetBehaviorFlag(BurstFireSM::kBehaviorFiring);
  const bool ok = FindChild(FollowPathStateMachine::kStateMachineID) != nullptr &&
                  m_pCombatKnowledge->OkToShootWhileAdvancing();
  if (!firing && ok) {
    // A negative value means that no start time has been noted.
    if (m_canShootTime < 0.0f) {
      m_canShootTime = Time::g_simTimeElapsedInSec;
    } else if (Time::g_simTimeElapsedInSec - m_canShootTime > kBurstAfter) {
      SetEvaluateTransitions(true);
      SpawnChild(context, frameTime, StateMachineManager::GetStateTableIDFromName(BurstFireSM::kNoAnimTableName));
    }
  } else if (firing && !ok) {
    m_canShootTime = -1.0f;
    if (StateMachine* burst = FindChild(BurstFireSM::kStateMachineID)) burst->Terminate();
  }
}

bool CoverDashSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  switch (messageId) {
    case kMsgDashInit:
      // The old cover node is released before the nearby one becomes the goal. If there is no
      // nearby node, kTestNoRunToNode leads to errorDone.
      k.SetCoverNode(nullptr);
      k.SetRunToCoverNode(k.m_pNearbyCoverNode.Get());
      return true;
    case kMsgDashEnter:
      // kTestPathFailed later reads and clears this interrupt.
      SetInterruptsHandled(FollowPathStateMachine::kInterruptNoPath);
      return true;
    case kMsgDashUpdate:
      // Sums the time of all stuck updates; kTestPathFailed passes once the total exceeds 1 s.
      if (m_pNPC->GetCharacterProxy().IsStuck(250)) m_stuckTime += dt;
      ShootWhileDashing(context, dt);
      return true;
    case kMsgSnapShotEnter:
      return true;
    case kMsgOccupyNode: {
      CoverHintNode* node = k.m_pRunToCoverNode.Get();
      if (node == nullptr) {
        // Nothing to occupy: give the dash up as an error instead.
        GiveUpNode();
        return true;
      }
      // The local pointer keeps the node while it moves from the run-to slot to the cover slot.
      // Terminating afterwards leaves CoverSM without a child, which takes it to CoverIdle.
      k.SetRunToCoverNode(nullptr);
      if ((node->m_eCoverType & CoverHintNode::COVER_TYPE_CROUCH) != 0) m_pNPC->SetCrouching(true);
      k.SetCoverNode(node);
      k.m_initiativeLevel = 0.0f;
      Terminate();
      return true;
    }
    case kMsgGiveUpNode:
      GiveUpNode();
      return true;
    case kMsgRollUpdate:
      if (ShouldRollIntoCover()) {
        // Changes the animation of the follower that is already running, so the path does not have
        // to be restarted.
        if (auto* f = static_cast<FollowPathStateMachine*>(FindChild(FollowPathStateMachine::kStateMachineID)))
          f->m_runAnim = m_pNPC->GetCrouchWalkAnim();
        m_pNPC->SetCrouching(true);
      }
      return true;
    case kMsgDashExit:
      // Applies however the dash ends. On arrival at a crouch node, kMsgOccupyNode crouches the
      // NPC again in the next state.
      m_pNPC->SetCrouching(false);
      return true;
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// The failed node is read from the run-to slot, so it must be recorded before that slot is
// cleared. With both slots empty, kTestNoNodeOrRunToBlown takes CoverSM to Done.
void CoverDashSM::GiveUpNode() {
  CombatKnowledge& k = *m_pCombatKnowledge;
  k.SetFailedCoverNode(k.m_pRunToCoverNode.Get());
  k.SetRunToCoverNode(nullptr);
  k.SetCoverNode(nullptr);
  k.ClearSituationFlag(SIT_AVAILCOVERNODE);
  k.ClearSituationFlag(SIT_AVAILCOVERNODE_CLOSE);
  k.SetSituationFlag(SIT_NEEDREGROUP);
  k.m_lastDashTime = Time::g_simTimeElapsedInSec;
  Terminate();
}

bool CoverDashSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr)
    return CombatSM::CheckTransition(context, dt, transitionId, data);
  CombatKnowledge& k = *m_pCombatKnowledge;
  CoverHintNode* runTo = k.m_pRunToCoverNode.Get();
  const bool noChild = GetFirstChild() == nullptr;
  switch (transitionId) {
    case kTestShouldBackup:
      return runTo != nullptr && ShouldBackup();
    case kTestDashAlways:
      return true;
    case kTestNoRunToNode:
      return runTo == nullptr;
    case kTestSnapShotWhileDashing:
      return ShouldSnapShot() && m_pNPC->HasEffectiveGun() && m_pNPC->GetActiveGun() != nullptr;
    case kTestPathFailed: {
      const bool stuck = m_stuckTime > s_fStuckTime;
      // Evaluated before the two results are combined, so the interrupt is cleared even when the
      // stuck time alone decides.
      const bool noPath = TestAndClearInterruptFlag(FollowPathStateMachine::kInterruptNoPath);
      return stuck || noPath;
    }
    // A node in use ends the dash only if somebody else holds it; this NPC's own claim does not.
    case kTestNodeTaken:
      // A node deleted on the way counts as lost.
      return runTo == nullptr ||
             ((runTo->m_statusFlags & CoverHintNode::kStatusInUse) != 0 && !runTo->InUseBy(m_pNPC));
    case kTestDashChildDone:
    case kTestSnapShotDone:
      // Looks at children of any kind, so arrival also waits for a burst that is still running.
      return noChild;
    case kTestOnRunToNode:
      return runTo != nullptr && runTo->OnCoverNode(m_pNPC->GetPosition());
    case kTestPathErrorAlways:
      return true;
    case kTestBackupOver:
      return !ShouldBackup() || noChild;
    case kTestSnapShotFirst: {
      ZwV3d v{0.0f, 0.0f, 0.0f};
      m_pNPC->GetVelocity(v);
      // The speed is compared squared, so the limit of 4 means 2 m/s. A threatening enemy replaces
      // the speed condition, which lets a standing NPC fire before it sets off.
      const bool moving = ZwV3dLengthSquared(v) > s_fRunVelocity || k.TestSituationFlag(SIT_THREATNINGENEMY);
      return moving && ReadyGun(m_pNPC) && k.TestSituationFlag(SIT_CANSEEENEMY);
    }
    default:
      return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

// Sets up children by kind. The burst gets the same values whether it belongs to the snapShot
// state or was spawned during the run.
void CoverDashSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr || m_pCombatKnowledge == nullptr) return;
  CombatKnowledge& k = *m_pCombatKnowledge;
  switch (child.GetStateMachineID()) {
    case FollowPathStateMachine::kStateMachineID: {
      auto& f = static_cast<FollowPathStateMachine&>(child);
      CoverHintNode* node = k.m_pRunToCoverNode.Get();
      // One decision sets both posture and strafing: a crouched approach does not strafe.
      const bool crouch = ShouldCrouchWalkToNode(node);
      m_pNPC->SetCrouching(crouch);
      if (node != nullptr) f.SetFinalTargetPos(node->m_pos, 0.5f);
      f.m_idleAnim = m_pNPC->GetIdleAnim();
      f.m_runAnim = m_pNPC->GetRunAnim();
      f.SetLookAtTarget(k.GetTargetEntity());
      f.m_gunAnimType = static_cast<std::uint32_t>(m_pNPC->GetActiveGunAnimType());
      f.m_combatAnimType = m_pNPC->GetActiveCombatAnimType();
      m_targetLocked = k.TestSituationFlag(SIT_ENEMYLOCKEDON);
      f.SetStrafeWhilePathing(!crouch && m_pNPC->HasEffectiveGun() && k.TestSituationFlag(SIT_THREATNINGENEMY));
      break;
    }
    case BurstFireSM::kStateMachineID: {
      auto& burst = static_cast<BurstFireSM&>(child);
      burst.m_fireAnim = static_cast<int>(m_pNPC->GetShootAnim());
      burst.m_idleAnim = static_cast<int>(m_pNPC->GetFireIdleAnim());
      // Half the usual burst, capped by the clip: a burst size of 9 gives 4 shots, or 3 if only 3
      // rounds are left.
      int shots = static_cast<int>(k.GetBurstSize() / 2);
      if (Gun* gun = m_pNPC->GetActiveGun()) {
        if (shots > static_cast<int>(gun->m_AmmoInClip)) shots = static_cast<int>(gun->m_AmmoInClip);
      }
      burst.m_nNumShotsToFire = shots;
      break;
    }
    default:
      break;
  }
}

}  // namespace TULM::Modules
