/*
 * Steers an NPC that flees away from its usual path: it claims a flee node or else a cover node,
 * runs there, then dives, hands over to the pedestrian machine or cowers. The state table sets the
 * flow; its messages reach HandleStateMessage, which updates node handles and flags, and
 * CheckTransition reads those to choose the next state. InitializeChild turns the same handles
 * into a target for the path or turn child, so a state's target must be settled before its child
 * is set up. Combat flee adds time limits and falls back to graph nodes, then to a scattered
 * point.
 */
#include "modules/npc/state_machines/off_path_flee_state_machine.h"

#include <algorithm>
#include <cmath>

#include "foundation/rand_float.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/cover/flee_hint_node.h"
#include "modules/destructible/destructible.h"
#include "modules/dialog/chatter_event.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/npc/state_machines/recover_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;
using O = OffPathFleeStateMachine;
using Framework::Navigation::Graph;

constexpr float kPi = 3.14159265f;
constexpr float kArrival = 0.5f;
// Raises the node positions given to the path child a little, so the target does not sit exactly
// at the node's own height.
constexpr float kTargetLift = 0.33f;
// Height added on each update while the rise lasts, not per second: 30 updates within the 750 ms
// lift the NPC by 0.6.
constexpr float kDiveRise = 0.02f;
constexpr std::uint32_t kDiveRiseMs = 750;
constexpr std::uint32_t kFirstResetMs = 1500;
constexpr std::uint32_t kLaterResetMs = 5000;
constexpr std::uint32_t kNoNodeWaitMs = 5000;
constexpr float kGiveUpSeconds = 15.0f;
constexpr float kCowerSearchSeconds = 30.0f;
constexpr float kCombatCowerSeconds = 5.0f;
// Compared with squared distances, so a graph node farther than about 3162 units from the NPC is
// not picked.
constexpr float kNearestStart = 10000000.0f;
// NPC flag bits the hand-over changes (Part of the NPC's run-time flags).
constexpr std::uint32_t kNPCHardReset = 0x10;
constexpr std::uint32_t kNPCSoftReset = 0x20;
// Set once the player has come close to the cowering NPC; while it is set, the chatter line is not
// played again.
constexpr std::uint32_t kFlags2FleeNodeCompromised = 0x40;
constexpr std::uint32_t kCharacterHurt = 0x8;
constexpr std::int8_t kPostureCrouch = 4;

// Action codes as these four tests split them: 0 goes straight to the graph, 2 and 3 dive left and
// right and then cower, 4 and 5 dive left and right and then go to the graph. A code outside
// these, such as 1, only cowers.
bool IsDive(std::uint32_t action) { return action >= 2 && action <= 5; }
bool ShouldUseGraph(std::uint32_t action) { return action == 0 || action == 4 || action == 5; }
bool ShouldDiveLeft(std::uint32_t action) { return action == 2 || action == 4; }
bool ShouldDiveRight(std::uint32_t action) { return action == 3 || action == 5; }

// Squared distance in all three axes; compare it with squared limits only.
float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

ZwV3d Lift(const ZwV3d& p, float by) { return ZwV3d{p.x, p.y + by, p.z}; }

}  // namespace

// The node searches take squared ranges, while the plain range serves as the radius of the scatter
// circle.
const float OffPathFleeStateMachine::COMBAT_FLEE_FROM_POINT_RANGE_SQ =
    OffPathFleeStateMachine::COMBAT_FLEE_FROM_POINT_RANGE * OffPathFleeStateMachine::COMBAT_FLEE_FROM_POINT_RANGE;

OffPathFleeStateMachine::OffPathFleeStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {}

// Gives back what the machine may still hold when it ends in the middle of a state: the
// switched-off terrain collision, its place at the flee node, the use of the cover node and the
// crouch.
OffPathFleeStateMachine::~OffPathFleeStateMachine() {
  if (m_terrainOff) RestoreTerrain();
  if (FleeHintNode* node = m_pFleeNode.Get()) {
    node->m_pNPC = nullptr;
    if (node->m_numAllowedUses > 0) --node->m_numAllowedUses;
  }
  if (CoverHintNode* cover = m_pCoverNode.Get()) cover->SetInUse(false, m_pNPC);
  // Only a crouching NPC is told to stand, so another posture is left as it is.
  if (m_pNPC != nullptr && m_pNPC->m_posture == kPostureCrouch) m_pNPC->SetCrouching(false);
}

StateMachineSys::StateMachine* OffPathFleeStateMachine::S_OffPathFleeStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new OffPathFleeStateMachine(tableId, params);
}

// Registers the table once; a later call finds it by name and returns true without building it
// again. It returns false when there is no manager or a state could not be added.
bool OffPathFleeStateMachine::BuildOffPathFleeStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* init = b.AddState("offpathFleeInit", -1);
  Framework::SMBuilderState* seekFlee = b.AddState("seekToFleeNode", -1);
  Framework::SMBuilderState* seekCover = b.AddState("seekToCoverNode", -1);
  Framework::SMBuilderState* turn = b.AddState("turnTowards", -1);
  Framework::SMBuilderState* action = b.AddState("performAction", -1);
  Framework::SMBuilderState* recover = b.AddState("recover", -1);
  Framework::SMBuilderState* onGraph = b.AddState("fleeOnGraph", -1);
  Framework::SMBuilderState* anyGraph = b.AddState("fleeTowardsAnyGraph", -1);
  Framework::SMBuilderState* random = b.AddState("fleeRandom", -1);
  Framework::SMBuilderState* preCower = b.AddState("preCower", -1);
  Framework::SMBuilderState* cower = b.AddState("cower", -1);
  Framework::SMBuilderState* combatCower = b.AddState("combatCower", -1);
  Framework::SMBuilderState* terminate = b.AddState("terminate", -1);
  for (auto* s : {init, seekFlee, seekCover, turn, action, recover, onGraph, anyGraph, random, preCower, cower,
                  combatCower, terminate})
    if (s == nullptr) return false;
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kTimeAbove = StateMachineSys::kTestTimeInStateAbove;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;

  init->AddEnterMessage(kMsgInitialize);
  // The path child reports a failed route through this interrupt, and kTestNoPath looks for it in
  // the states that follow.
  init->AddIntExitMessage(kMsgReplaceInterruptsHandled, kInterruptNoPath, 4);
  init->AddTransition("seekToFleeNode", kTestHasFleeNode);
  init->AddTransition("seekToCoverNode", kTestHasCoverNode);
  init->AddTransition("fleeTowardsAnyGraph", kTestCombatFlee);
  // Fallback when there is neither a node nor a combat flee: the machine has nowhere to go and
  // ends.
  init->AddTransition("terminate", kAlways);

  seekFlee->AddChild(FollowPathStateMachine::kTableName, true);
  seekFlee->AddTransition("fleeTowardsAnyGraph", kTestNoPath);
  seekFlee->AddTransition("terminate", kTestNoFleeNode);
  // The limit of 15 seconds counts in combat flee only; otherwise the run lasts until the path
  // child ends or the node is gone.
  seekFlee->AddFloatTransition("fleeTowardsAnyGraph", kTestCombatTimeout, kGiveUpSeconds, 0);
  seekFlee->AddTransition("turnTowards", kNoChild);

  seekCover->AddChild(FollowPathStateMachine::kTableName, true);
  seekCover->AddTransition("terminate", kTestNoCoverNode);
  // Arrival is tested by distance as well as by the end of the child, so the NPC starts to cower
  // as soon as it is within 0.5 of the node.
  seekCover->AddTransition("preCower", kTestAtCoverNode);
  seekCover->AddTransition("fleeTowardsAnyGraph", kTestNoPath);
  seekCover->AddFloatTransition("fleeTowardsAnyGraph", kTestCombatTimeout, kGiveUpSeconds, 0);
  seekCover->AddTransition("preCower", kNoChild);

  turn->AddChild(TurnSeekStateMachine::kTurnToPositionTerminateTable, true);
  // Listed ahead of the graph test because actions 4 and 5 pass both. With action 4 the NPC dives
  // left first and reaches fleeOnGraph only after recover; with the two swapped it would skip the
  // dive.
  turn->AddTransition("performAction", kTestDive);
  turn->AddTransition("fleeOnGraph", kTestUseGraph);
  turn->AddTransition("preCower", kNoChild);
  turn->AddTransition("terminate", kTestNoFleeNode);

  action->AddEnterMessage(kMsgStartAction);
  action->AddUpdateMessage(kMsgApplyGameMovement);
  action->AddUpdateMessage(kMsgUpdateAction);
  action->AddExitMessage(kMsgActionTimeReset);
  // The state lasts as long as the dive animation, while the rise and the missing terrain
  // collision follow their own 750 ms clock in UpdateAction.
  action->AddTransition("recover", kTestAnimDone);

  recover->AddEnterMessage(kMsgNoDecisions);
  recover->AddExitMessage(kMsgDecisionsAgain);
  recover->AddChild(RecoverStateMachine::kTableName, false);
  // This test also requires that no child is left, so the NPC finishes recovering before it is
  // handed over. Actions 2 and 3 fail it and go on to cower.
  recover->AddTransition("fleeOnGraph", kTestUseGraph);
  recover->AddTransition("preCower", kNoChild);

  onGraph->AddEnterMessage(kMsgFleeOnGraph);
  // The enter message has done all the work by now; this machine ends and the pedestrian machine
  // takes over the flight.
  onGraph->AddTransition("terminate", kAlways);

  // The search has to run before the path child is set up, because InitializeChild reads the graph
  // node handle that it fills.
  anyGraph->AddEnterMessage(kMsgFindGraphNode);
  anyGraph->AddChild(FollowPathStateMachine::kTableName, true);
  anyGraph->AddFloatTransition("fleeRandom", kTestCombatTimeout, kGiveUpSeconds, 0);
  anyGraph->AddTransition("fleeRandom", kTestNoGraphNode);
  anyGraph->AddTransition("fleeRandom", kTestNoPath);
  anyGraph->AddTransition("preCower", kNoChild);

  // Sets the flag that makes InitializeChild prefer a scattered point over any node still held.
  random->AddEnterMessage(kMsgRandomFlee);
  random->AddExitMessage(kMsgNothing);
  random->AddChild(FollowPathStateMachine::kTableName, true);
  random->AddTransition("preCower", kTestNoPath);
  random->AddTransition("preCower", kNoChild);
  random->AddFloatTransition("preCower", kTestCombatTimeout, kGiveUpSeconds, 0);

  // A junction without messages or children: it only splits combat flee, which cowers briefly and
  // ends, from the ordinary flight, which keeps looking for new nodes.
  preCower->AddTransition("combatCower", kTestCombatFlee);
  preCower->AddTransition("cower", kAlways);

  cower->AddEnterMessage(kMsgStartCower);
  cower->AddUpdateMessage(kMsgCowerUpdate);
  cower->AddExitMessage(kMsgStopCower);
  cower->AddTransition("offpathFleeInit", kTestCanReset);
  // Even without a reset request the NPC looks for a node again after 30 seconds.
  cower->AddFloatTransition("offpathFleeInit", kTimeAbove, kCowerSearchSeconds, 0);
  cower->AddTransition("offpathFleeInit", kTestFireOut);

  combatCower->AddEnterMessage(kMsgStartCower);
  combatCower->AddUpdateMessage(kMsgCowerUpdate);
  combatCower->AddExitMessage(kMsgStopCower);
  combatCower->AddTransition("offpathFleeInit", kTestCanReset);
  // Combat cowering ends the whole machine after 5 seconds instead of starting another search.
  combatCower->AddFloatTransition("terminate", kTimeAbove, kCombatCowerSeconds, 0);
  combatCower->AddTransition("terminate", kTestFireOut);

  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_OffPathFleeStateMachine_FactoryFn, "OffPathFleeStateMachine");
}

// The point to get away from: the position of the NPC's current target, or the NPC's own position
// when it has none. Without an NPC it is the world origin.
ZwV3d OffPathFleeStateMachine::GetCombatFleeFromPos() const {
  if (m_pNPC == nullptr) return ZwV3d{0.0f, 0.0f, 0.0f};
  if (const Framework::Entity* target = m_pNPC->m_EOITarget) return target->GetPosition();
  return m_pNPC->GetPosition();
}

// The comparison is strict and includes height, so a node straight above or below by 0.5 or more
// does not count as reached.
bool OffPathFleeStateMachine::IsCloseEnough(const ZwV3d& position) const {
  return m_pNPC != nullptr && DistSq(m_pNPC->GetPosition(), position) < kArrival * kArrival;
}

// Runs on each entry to the init state, both at the start and when a cower state loops back. A
// pending reset request is used up here, and its acceptance time makes CanReset apply the longer
// wait from then on.
void OffPathFleeStateMachine::Initialize(std::uint32_t now) {
  const bool reset = m_requestedResetTime != 0;
  if (reset) {
    m_requestedResetTime = 0;
    m_acceptedResetTime = now;
    // Dropping the cover node before the search lets the same node be chosen again; FindCoverNode
    // counts a node as found only if it differs from the one held.
    if (m_pNPC != nullptr && m_pCoverNode.Get() != nullptr) {
      m_pFleeNode = nullptr;
      m_pCoverNode->SetInUse(false, m_pNPC);
      m_pCoverNode = nullptr;
    }
  }
  // FindGraphNode writes the handle only when it finds a node, and InitializeChild ranks a set
  // handle above flee and cover nodes, so an old one must not survive into the new flight.
  m_graphNodeHandle.Clear();
  m_flags &= ~kFlagRandomFlee;
  FindNode(reset);
}

// Flee nodes come first. Once one is claimed, a cover node still held is released, so the NPC does
// not occupy both.
bool OffPathFleeStateMachine::FindNode(bool reset) {
  if (FindFleeNode(reset)) {
    if (CoverHintNode* cover = m_pCoverNode.Get()) {
      cover->SetInUse(false, m_pNPC);
      m_pCoverNode = nullptr;
    }
    return true;
  }
  return FindCoverNode();
}

// Keeps the held node while it is still available, unless a reset asks for a new search. In combat
// flee only nodes between the minimum and maximum range from the threat are considered. On success
// the node is claimed for this NPC and one of its uses is taken.
bool OffPathFleeStateMachine::FindFleeNode(bool reset) {
  const FleeHintNode* held = m_pFleeNode.Get();
  if (reset || held == nullptr || !held->IsAvailable(m_pNPC)) {
    FleeHintNodeManager* manager = FleeHintNodeManager::GetSingletonPtr();
    FleeHintNode* found = nullptr;
    if (manager != nullptr && m_pNPC != nullptr) {
      found = (m_flags & kFlagCombatFlee) != 0
                  ? manager->GetNearestAvailableFleeNodeOutsideOfRangeSqred(m_pNPC, reset, GetCombatFleeFromPos(),
                                                                           COMBAT_FLEE_FROM_POINT_RANGE_SQ,
                                                                           COMBAT_FLEE_MAX_FROM_POINT_RANGE_SQ)
                  : manager->GetNearestAvailableFleeNode(m_pNPC, reset);
    }
    m_pFleeNode = found;
  }
  FleeHintNode* node = m_pFleeNode.Get();
  // A node from the search passes the same check as a kept one, since the claim below relies on at
  // least one use being left.
  if (node == nullptr || !node->IsAvailable(m_pNPC)) return false;
  node->m_pNPC = m_pNPC;
  --node->m_numAllowedUses;  // IsAvailable saw it above 0
  return true;
}

// Takes a new cover node and marks it in use before releasing the previous one. If the search
// gives nothing or the same node, the result is false but the held node stays in use, and
// kTestHasCoverNode can still send the NPC there.
bool OffPathFleeStateMachine::FindCoverNode() {
  if (m_pNPC == nullptr) return false;
  CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  CoverHintNode* previous = m_pCoverNode.Get();
  CoverHintNode* found = (m_flags & kFlagCombatFlee) != 0
                             ? manager->GetApproximateNearestUnusedCoverNodeOutsideOfRangeSqred(
                                   m_pNPC, GetCombatFleeFromPos(), COMBAT_FLEE_FROM_POINT_RANGE_SQ,
                                   COMBAT_FLEE_MAX_FROM_POINT_RANGE_SQ)
                             : manager->GetApproximateNearestUnusedCoverNode(m_pNPC->GetPosition());
  bool success = false;
  if (found != nullptr && found != previous) {
    m_pCoverNode = found;
    found->SetInUse(true, m_pNPC);
    success = true;
  }
  if (previous != nullptr && previous != m_pCoverNode.Get()) previous->SetInUse(false, m_pNPC);
  return success;
}

// Tells whether a reset request is old enough: more than 1500 ms for the first reset, more than
// 5000 ms after one has been accepted. A request made at 10000 with none accepted passes from
// 11501. A request time in the future, as CowerUpdate sets it, fails until the clock has passed
// it.
bool OffPathFleeStateMachine::CanReset(std::uint32_t now) const {
  if (m_requestedResetTime == 0 || m_requestedResetTime >= now) return false;
  const std::uint32_t wait = m_acceptedResetTime == 0 ? kFirstResetMs : kLaterResetMs;
  return std::max(now, m_acceptedResetTime) - m_requestedResetTime > wait;
}

// Starts the action clock, breaks the prop in the way of a dive and plays the dive to the proper
// side. Without a flee node nothing happens and the start time is left alone.
void OffPathFleeStateMachine::PrepareForAction(std::uint32_t now) {
  FleeHintNode* node = m_pFleeNode.Get();
  if (node == nullptr) return;
  m_actionStartTime = now;
  const std::uint32_t action = node->m_nodeAction;
  if (IsDive(action)) {
    // Damage equal to the prop's whole remaining health, credited to the NPC.
    if (Destructible* prop = node->m_pDestructible.Get()) prop->TakeDamage(prop->GetHealth(), m_pNPC);
  }
  // The NPC may have arrived crouching and has to stand before the dive animation starts.
  if (m_pNPC != nullptr) m_pNPC->SetCrouching(false);
  if (ShouldDiveLeft(action))
    PlayAnim(static_cast<int>(kAnimDiveLeft), true, true, false, 1.0f);
  else if (ShouldDiveRight(action))
    PlayAnim(static_cast<int>(kAnimDiveRight), true, true, false, 1.0f);
}

// Lifts the NPC a little on each update of the first 750 ms, then clears the action flag, which
// stops further calls, and turns terrain collision back on.
void OffPathFleeStateMachine::UpdateAction(std::uint32_t now) {
  const std::uint32_t a = now - m_actionStartTime, b = m_actionStartTime - now;
  // Taking the smaller of the two unsigned differences gives the gap whichever time is the later:
  // start 1000 and now 1200 give 200, and the other difference wraps to a huge value.
  const std::uint32_t elapsed = std::min(a, b);
  if (elapsed >= 1 && elapsed < kDiveRiseMs) {
    if (m_pNPC != nullptr) m_pNPC->SetPosition(Lift(m_pNPC->GetPosition(), kDiveRise));
  } else if (elapsed > kDiveRiseMs) {
    m_flags &= ~kFlagAction;
    RestoreTerrain();
  }
}

void OffPathFleeStateMachine::RestoreTerrain() {
  m_terrainOff = false;
  if (m_pNPC != nullptr) m_pNPC->GetCharacterProxy().SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
}

PedestrianStateMachine* OffPathFleeStateMachine::GetPedSM() const {
  if (m_pNPC == nullptr) return nullptr;
  return static_cast<PedestrianStateMachine*>(m_pNPC->m_smTree.FindStateMachine(PedestrianStateMachine::kStateMachineID));
}

// Hands the flight over to the pedestrian machine: the NPC gets the node's graph, a soft reset
// replaces any pending hard one, and the flee interrupt tells that machine why. Without a flee
// node nothing is changed.
void OffPathFleeStateMachine::SetupForPedSMFlee() {
  const FleeHintNode* node = m_pFleeNode.Get();
  if (m_pNPC == nullptr || node == nullptr) return;
  m_pNPC->m_GraphID = node->m_pedGraph;
  m_pNPC->m_flags = (m_pNPC->m_flags | kNPCSoftReset) & ~kNPCHardReset;
  if (PedestrianStateMachine* ped = GetPedSM()) ped->m_Interrupt = PedestrianStateMachine::INTERRUPT_FLEE;
}

// Collects nodes from all graphs that lie in the allowed band around the threat, then keeps the
// one nearest to the NPC itself. If none qualifies the handle stays empty and kTestNoGraphNode
// moves on to the random flight.
void OffPathFleeStateMachine::FindGraphNode() {
  if (m_pNPC == nullptr) return;
  const ZwV3d self = m_pNPC->GetPosition();
  Framework::Navigation::NodesBeyondSphereButWithinRangeVisitor visitor(
      COMBAT_FLEE_FROM_POINT_RANGE_SQ, COMBAT_FLEE_MAX_FROM_POINT_RANGE_SQ, self, PLAYER_CLOSE_TO_FLEE_NODE_DIST_SQ);
  Graph::VisitNearestNodesForAllGraphs(GetCombatFleeFromPos(), visitor, COMBAT_FLEE_MAX_FROM_POINT_RANGE_SQ);
  float best = kNearestStart;
  // Keeps the loop inside the visitor's node array even if its counter is higher.
  const std::uint32_t count = std::min(visitor.m_numNodes, Framework::Navigation::NodesBeyondSphereButWithinRangeVisitor::kMaxNodes);
  for (std::uint32_t i = 0; i < count; ++i) {
    const ZwV3d* p = visitor.m_nodes[i].GetPosition();
    if (p == nullptr) continue;
    const float d = DistSq(*p, self);
    if (d < best) {
      best = d;
      m_graphNodeHandle = visitor.m_nodes[i];
    }
  }
}

// Looks for a reachable point on a circle of the given range around the starting point, testing
// each try with a ray from the NPC. A clear ray is accepted at once, and so is a blocked one with
// enough room; otherwise the try that got farthest is used. If no try gives a point, the result is
// the starting point itself.
void OffPathFleeStateMachine::ScatterStartPoint(const ZwV3d& from, ZwV3d& out, float range) const {
  out = from;
  if (m_pNPC == nullptr) return;
  // Raised by the curb offset so that low edges do not stop the ray; the candidates share this
  // height, which keeps the ray level.
  const ZwV3d start = Lift(m_pNPC->GetPosition(), CoverHintNode::CVRHINTNODE_CURBOFFSET);
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  unsigned int self = m_pNPC->GetUID();
  float bestFraction = -1.0f;
  for (int i = 0; i < kRetryTrace; ++i) {
    // Each try covers its own half turn: the first lies between 0 and pi, the second between pi
    // and two pi, so a blocked side is followed by the opposite one.
    const float lo = kPi * static_cast<float>(i), hi = kPi * static_cast<float>(i + 1);
    const float angle = std::clamp(hi * RandFloat(), lo, hi);
    const ZwV3d candidate{from.x + std::cos(angle) * range, start.y, from.z + std::sin(angle) * range};
    if (world == nullptr) {
      out = candidate;
      return;
    }
    Havok::FilteredWorldRayCastInput input(start, candidate, kScatterLayers,
                                           m_pNPC->m_detailedFilterInfo.m_materialFlagMask, &self, 1);
    hkWorldRayCastOutput output;
    world->castRay(input, output);
    if (!output.hasHit()) {
      out = candidate;
      return;
    }
    // Blocked: a point short of the obstacle along the ray, when there is
    // room for one.
    const float f = std::clamp(output.m_hitFraction, 0.0f, 1.0f);
    // With a range of 10 and a stand-off of 1, for example, a hit at fraction 0.8 leaves 7, which
    // is over half the range and is taken at once. A hit at 0.4 leaves 3 and is only remembered as
    // a fallback.
    const float s = range * f - kScatterStandOff;
    if (s <= 0.0f) continue;
    const float dx = candidate.x - start.x, dz = candidate.z - start.z;
    const float length = std::sqrt(dx * dx + dz * dz);
    if (length <= 0.0f) continue;
    // The step is measured along the actual ray, which can be shorter or longer than the range
    // because it starts at the NPC and not at the circle's centre. The smaller value keeps the
    // point from passing the obstacle.
    const float along = std::min(s, f * length) / length;
    const ZwV3d point{start.x + dx * along, start.y, start.z + dz * along};
    if (s > 0.5f * range) {
      out = point;
      return;
    }
    if (f > bestFraction) {
      bestFraction = f;
      out = point;
    }
  }
}

bool OffPathFleeStateMachine::Burning() const { return m_pNPC != nullptr && !m_pNPC->m_burnVFXHandle.IsEmpty(); }

bool OffPathFleeStateMachine::IsCombatNPC() const {
  return m_pNPC != nullptr && Framework::_QueryInterface<CombatNPC>(m_pNPC, CombatNPC::kInterfaceId) != nullptr;
}

// Gives a new child its target. For the path child the order is scattered point, graph node, flee
// node, cover node; the later fallbacks come first because the earlier nodes may still be held
// when they are tried.
void OffPathFleeStateMachine::InitializeChild(StateMachineSys::StateMachine& child) {
  switch (child.GetStateMachineID()) {
    case FollowPathStateMachine::kStateMachineID: {
      if (m_pNPC == nullptr) break;
      auto& follow = static_cast<FollowPathStateMachine&>(child);
      follow.m_idleAnim = m_pNPC->GetIdleAnim();
      std::uint32_t run = m_pNPC->GetRunCowerAnim();
      const FleeHintNode* flee = m_pFleeNode.Get();
      const CoverHintNode* cover = m_pCoverNode.Get();
      const ZwV3d* graphPos = m_graphNodeHandle.GetPosition();
      if ((m_flags & kFlagRandomFlee) != 0) {
        ZwV3d out;
        ScatterStartPoint(GetCombatFleeFromPos(), out, COMBAT_FLEE_FROM_POINT_RANGE);
        follow.SetFinalTargetPos(out, kArrival);
        run = kAnimCrouchRun;
      } else if (graphPos != nullptr) {
        follow.SetFinalTargetPos(Lift(*graphPos, kTargetLift), kArrival);
        run = kAnimCrouchRun;
      } else if (flee != nullptr) {
        follow.SetFinalTargetPos(Lift(flee->m_pos, kTargetLift), kArrival);
      } else if (cover != nullptr) {
        const bool crouchCover = (cover->m_eCoverType & CoverHintNode::COVER_TYPE_CROUCH) != 0;
        // A burning NPC does not crouch on its way to low cover; it keeps the run cower animation.
        run = crouchCover && !Burning() ? kAnimCrouchRun : m_pNPC->GetRunCowerAnim();
        follow.SetFinalTargetPos(Lift(cover->m_pos, kTargetLift), kArrival);
      }
      // Overrides the crouch run chosen above, so in combat flee the crouch below applies only if
      // the NPC's own run cower animation is the crouch run.
      if ((m_flags & kFlagCombatFlee) != 0) run = m_pNPC->GetRunCowerAnim();
      if (run == kAnimCrouchRun) {
        m_pNPC->SetCrouching(true);
        follow.m_idleAnim = kAnimCrouchIdle;
      }
      follow.m_runAnim = run;
      break;
    }
    case TurnSeekStateMachine::kStateMachineID:
      if (const FleeHintNode* flee = m_pFleeNode.Get()) {
        // A point one forward vector ahead of the node, so that the NPC standing there turns the
        // way the node faces.
        static_cast<TurnSeekStateMachine&>(child).SetTargetPos(
            ZwV3d{flee->m_pos.x + flee->m_fwd.x, flee->m_pos.y + flee->m_fwd.y, flee->m_pos.z + flee->m_fwd.z});
      }
      break;
    default:
      break;
  }
}

// The node picks the animation by the number of loops played so far, and the posture is matched to
// it before it starts.
void OffPathFleeStateMachine::PlayFleeNodeCower() {
  const FleeHintNode* flee = m_pFleeNode.Get();
  if (flee == nullptr || m_pNPC == nullptr) return;
  const auto anim = static_cast<std::uint32_t>(flee->GetAnimationName(m_numAnimLoops));
  m_pNPC->SetCrouching(anim == kAnimCrouchIdle || anim == kAnimCrouchCower);
  PlayAnim(static_cast<int>(anim), true, true, false, 1.0f);
}

// Chooses the cower animation in order of urgency: burning, combat flee, cover node, flee node.
// Combat NPCs use the crouch idle at either kind of node.
void OffPathFleeStateMachine::StartCower() {
  m_numAnimLoops = 0;
  m_flags &= ~kFlagBurningCower;
  if (Burning()) {
    PlayAnim(static_cast<int>(kAnimBurningCower), true, true, false, 1.0f);
    m_flags |= kFlagBurningCower;
    return;
  }
  if ((m_flags & kFlagCombatFlee) != 0) {
    if (m_pNPC != nullptr) m_pNPC->SetCrouching(true);
    PlayAnim(static_cast<int>(kAnimCrouchIdle), true, true, false, 1.0f);
    return;
  }
  if (m_pNPC == nullptr) return;
  if (const CoverHintNode* cover = m_pCoverNode.Get()) {
    if ((cover->m_eCoverType & CoverHintNode::COVER_TYPE_CROUCH) != 0 || IsCombatNPC()) {
      m_pNPC->SetCrouching(true);
      PlayAnim(static_cast<int>(kAnimCrouchIdle), true, true, false, 1.0f);
    } else {
      m_pNPC->SetCrouching(false);
      PlayAnim(static_cast<int>(kAnimCower), true, true, false, 1.0f);
    }
    return;
  }
  if (m_pFleeNode.Get() != nullptr) {
    if (IsCombatNPC()) {
      m_pNPC->SetCrouching(true);
      PlayAnim(static_cast<int>(kAnimCrouchIdle), true, true, false, 1.0f);
    } else {
      PlayFleeNodeCower();
    }
  }
}

// Keeps the cower animation going and decides when to ask for a new node. While the NPC burns it
// only repeats the burning animation, and kTestFireOut ends the state once the fire is gone.
void OffPathFleeStateMachine::CowerUpdate(std::uint32_t now) {
  if ((m_flags & kFlagBurningCower) != 0) {
    if (Played()) PlayAnim(static_cast<int>(kAnimBurningCower), true, true, false, 1.0f);
    return;
  }
  if (m_requestedResetTime == 0) {
    const Player* player = GetFirstPlayer();
    // The player targeting this NPC starts the reset clock. Only the first moment counts, as the
    // request is not renewed while one is pending.
    if (player != nullptr && m_pNPC != nullptr && player->m_EOITarget == m_pNPC) m_requestedResetTime = now;
  }
  if ((m_flags & kFlagCombatFlee) == 0) {
    if (m_pFleeNode.Get() != nullptr) {
      if (Played()) {
        if (IsCombatNPC()) {
          m_pNPC->SetCrouching(true);
          PlayAnim(static_cast<int>(kAnimCrouchIdle), true, true, false, 1.0f);
        } else {
          ++m_numAnimLoops;
          PlayFleeNodeCower();
        }
      }
    } else if (m_requestedResetTime == 0) {
      // Dated 5 seconds ahead to delay the search. When set at 20000 it reads 25000, and with the
      // first wait of 1500 ms CanReset passes from 26501.
      m_requestedResetTime = now + kNoNodeWaitMs;
    }
  }
  Player* player = GetFirstPlayer();
  if (player != nullptr && m_pNPC != nullptr && (m_pNPC->m_flags2 & kFlags2FleeNodeCompromised) == 0 &&
      DistSq(player->GetPosition(), m_pNPC->GetPosition()) < PLAYER_CLOSE_TO_FLEE_NODE_DIST_SQ) {
    // Set before the line is played, so the NPC complains once and not on each update while the
    // player stays near.
    m_pNPC->m_flags2 |= kFlags2FleeNodeCompromised;
    m_pNPC->PlayChatterEvent(eCHATTER_MESSAGE_FLEE_NODE_COMPROMISED, 0, VoiceoverStatusCallbackFunctor());
  }
}

bool OffPathFleeStateMachine::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                                 std::uint32_t messageId,
                                                 const StateMachineSys::StateMessageData* data) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  switch (messageId) {
    case kMsgStartAction:
      m_flags |= kFlagAction;
      if (m_pNPC != nullptr) {
        // Terrain collision is off so the ground does not hold back the dive; m_terrainOff records
        // that it must be restored, whichever way the action ends.
        m_pNPC->GetCharacterProxy().SetCollisionState(Havok::CharacterProxy::CS_TERRAIN_DISABLED);
        m_terrainOff = true;
      }
      PrepareForAction(now);
      return true;
    case kMsgInitialize:
      Initialize(now);
      return true;
    case kMsgUpdateAction:
      if ((m_flags & kFlagAction) != 0) UpdateAction(now);
      return true;
    case kMsgActionTimeReset:
      m_actionStartTime = 0;
      // A dive shorter than the rise must not leave the NPC without terrain.
      if (m_terrainOff) RestoreTerrain();
      return true;
    case kMsgFleeOnGraph:
      SetupForPedSMFlee();
      return true;
    case kMsgStartCower:
      StartCower();
      return true;
    case kMsgStopCower:
      if (m_pNPC != nullptr) m_pNPC->SetCrouching(false);
      m_flags &= ~kFlagBurningCower;
      return true;
    case kMsgCowerUpdate:
      CowerUpdate(now);
      return true;
    case kMsgNoDecisions:
      if (m_pNPC != nullptr) {
        // No new decisions may interrupt the NPC while it gets up; the exit message of the recover
        // state allows them again.
        m_pNPC->m_decisionMaking.m_newDecisionsDisabled = 1;
        m_pNPC->m_characterFlags.mFlags &= ~kCharacterHurt;
      }
      return true;
    case kMsgDecisionsAgain:
      if (m_pNPC != nullptr) m_pNPC->m_decisionMaking.m_newDecisionsDisabled = 0;
      return true;
    case kMsgFindGraphNode:
      FindGraphNode();
      return true;
    case kMsgRandomFlee:
      m_flags |= kFlagRandomFlee;
      SetInterruptsHandled(kInterruptNoPath);
      return true;
    case kMsgNothing:
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

// Answers the table's tests from the current handles and flags. The dive and graph tests also wait
// until the state's child has ended, so a turn or a recovery is completed first.
bool OffPathFleeStateMachine::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                              const StateMachineSys::TransitionData* data) {
  const FleeHintNode* flee = m_pFleeNode.Get();
  const CoverHintNode* cover = m_pCoverNode.Get();
  const bool noChild = GetFirstChild() == nullptr;
  switch (transitionId) {
    case kTestNoFleeNode:
      return flee == nullptr;
    case kTestNoCoverNode:
      return cover == nullptr;
    case kTestAtCoverNode:
      return cover != nullptr && IsCloseEnough(cover->m_pos);
    case kTestHasFleeNode:
      return flee != nullptr;
    case kTestHasCoverNode:
      return cover != nullptr;
    case kTestDive:
      return noChild && flee != nullptr && IsCloseEnough(flee->m_pos) && IsDive(flee->m_nodeAction);
    case kTestCanReset:
      return CanReset(Time::g_simTimeElapsedMSec);
    case kTestUseGraph:
      return noChild && flee != nullptr && ShouldUseGraph(flee->m_nodeAction);
    case kTestCombatFlee:
      return (m_flags & kFlagCombatFlee) != 0;
    case kTestNoGraphNode:
      return !m_graphNodeHandle;
    case kTestNoPath:
      // The flag is checked first, so outside combat flee the interrupt is neither acted on nor
      // cleared.
      return (m_flags & kFlagCombatFlee) != 0 && TestAndClearInterruptFlag(kInterruptNoPath);
    case kTestCombatTimeout:
      // Reuses the base class's time test with the limit stored in the transition, and holds it
      // back outside combat flee.
      return (m_flags & kFlagCombatFlee) != 0 &&
             AnimateStateMachine::CheckTransition(context, dt, StateMachineSys::kTestTimeInStateAbove, data);
    case kTestFireOut:
      return (m_flags & kFlagBurningCower) != 0 && !Burning();
    case kTestAnimDone:
      return Played();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
