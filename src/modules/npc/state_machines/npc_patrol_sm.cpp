/*
 * Registers two table-driven state machines for NPCs: one walks a patrol along a navigation graph,
 * the other holds an NPC near an object or point it guards. Each build function lays out states,
 * messages and transition tests; an instance then does its work in HandleStateMessage, answers the
 * tests in CheckTransition and sets up a state's child machine in InitializeChild. On patrol the
 * NPC finds a start node, lets a path-following child bring it there, then walks after its graph
 * client, which moves ahead of it along the graph. Each patrol update paces that client, sums
 * steering vectors for entities in a box ahead, turns and moves. The guard machine switches
 * between following, walking to a point and idling, with side states for guns, crew teleports and
 * the safehouse.
 */
#include "modules/npc/state_machines/npc_patrol_sm.h"

#include <cmath>

#include "engine/core/frame.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/npc/combat_control.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_transition_log.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gun_handling_sm.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/player/player.h"
#include "modules/utils/phantom_utils.h"
#include "navigation/graph_client.h"
#include "navigation/graph_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Modules {

namespace {

using Framework::Navigation::Graph;
using Framework::Navigation::GraphClient;
using Framework::Navigation::GraphManager;
using StateMachineSys::StateMachineManager;

constexpr float kTurnRate = 12.566371f;  // 4 pi rad/s
constexpr float kArriveTolerance = 0.5f;
constexpr float kGuardRaise = 0.25f;
// Serves in two units: as a distance, how far beyond one frame's step the NPC may lag behind its
// graph client, and as a speed, how much faster than the NPC the client then moves.
constexpr float kPaceSlack = 0.5f;
// Squared, so 0.1 units: with the steering point nearer than this the NPC keeps its heading, since
// so short an offset gives no steady direction.
constexpr float kSteerNearSq = 0.01f;
// Path failure, as both machines see it: patrol tests and clears the bit in kTestPatrolWalkFailed,
// the guard table through its interrupt-consumed transitions.
constexpr std::uint32_t kInterruptPathFailed = 0x20;
constexpr std::uint32_t kChatterFlags = 0x94;

// Seconds on the millisecond simulation clock. m_nextPathTime is both set and compared with this,
// so keep the two uses on the same clock.
float MachineNow() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

// A zero vector stays zero instead of dividing by zero. FindAvoidVector and UpdateMove count on
// that when an entity or node lies exactly at the NPC's position.
ZwV3d Unit(const ZwV3d& v) {
  const float len = std::sqrt(ZwV3dLengthSquared(v));
  return len > 0.0f ? ZwV3dScaled(v, 1.0f / len) : ZwV3d{0.0f, 0.0f, 0.0f};
}

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Both halves are needed: an NPC can have an active gun that is not in its hand.
bool DrawnGun(const CombatNPC& npc) {
  return npc.GetActiveGun() != nullptr && npc.GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
}

bool Conceal(const CombatNPC& npc) { return (npc.m_combatNPCFlags & CombatNPC::kFlagConcealWeapon) != 0; }

// The tables are wired through these pointers, so a state that could not be added must stop the
// build before the first AddTransition.
bool AllMade(std::initializer_list<Framework::SMBuilderState*> states) {
  for (auto* s : states)
    if (s == nullptr) return false;
  return true;
}

}  // namespace

// x across, y up, z forward.
const ZwV3d NPCPatrolSM::kNpcPatrolSMLookaheadPhantomBox[8] = {
    {-0.5f, -1.0f, 0.1f}, {0.5f, -1.0f, 0.1f}, {-0.5f, 1.0f, 0.1f}, {0.5f, 1.0f, 0.1f},
    {-0.5f, -1.0f, 3.1f}, {0.5f, -1.0f, 3.1f}, {-0.5f, 1.0f, 3.1f}, {0.5f, 1.0f, 3.1f},
};

// --- NPCPatrolSM ---

bool NPCPatrolSM::BuildNPCPatrolStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  // A second call reports success without building the table again.
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  Framework::SMBuilder builder(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* draw = builder.AddState("draw", -1);
  Framework::SMBuilderState* holster = builder.AddState("holster", -1);
  Framework::SMBuilderState* idle = builder.AddState("idle", -1);
  Framework::SMBuilderState* toGraph = builder.AddState("pathToGraph", -1);
  Framework::SMBuilderState* initPatrol = builder.AddState("initPatrol", -1);
  Framework::SMBuilderState* patrol = builder.AddState("patrolGraph", -1);
  if (!AllMade({init, draw, holster, idle, toGraph, initPatrol, patrol})) return false;
  // Draw and holster exclude each other, as one needs the conceal setting off and the other on.
  // The unconditional test stands after them as the way on for an NPC that needs neither.
  init->AddTransition("draw", kTestPatrolDraw);
  init->AddTransition("holster", kTestPatrolHolster);
  init->AddTransition("idle", kTestPatrolAlways);
  draw->AddChild(DrawGunSM::kTableName, false);
  draw->AddTransition("idle", kTestPatrolDrawDone);
  holster->AddChild(HolsterGunSM::kTableName, false);
  holster->AddTransition("idle", kTestPatrolHolsterDone);
  // The hub of the table: a failed walk and a blocked patrol both come back here, and entering it
  // looks for a start node afresh from where the NPC now stands.
  idle->AddEnterMessage(kMsgPatrolFindStart);
  idle->AddUpdateMessage(kMsgPatrolIdleMove);
  idle->AddTransition("pathToGraph", kTestPatrolWalkToStart);
  toGraph->AddEnterMessage(kMsgPatrolPathStarted);
  toGraph->AddChild(FollowPathStateMachine::kTableName, false);
  // Listed ahead of the arrival test, because that one sees merely that the child has gone and
  // cannot tell a finished walk from a failed one.
  toGraph->AddTransition("idle", kTestPatrolWalkFailed);
  toGraph->AddTransition("initPatrol", kTestPatrolAtStart);
  // A pass-through state: its enter message does the set-up and its transition test is true at
  // once.
  initPatrol->AddEnterMessage(kMsgPatrolInit);
  initPatrol->AddTransition("patrolGraph", kTestPatrolInitDone);
  patrol->AddEnterMessage(kMsgPatrolPlayWalk);
  patrol->AddUpdateMessage(kMsgPatrolUpdate);
  patrol->AddTransition("idle", kTestPatrolBlocked);
  return builder.CompileAndRegister(kStateMachineID, &S_NPCPatrolSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* NPCPatrolSM::S_NPCPatrolSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params) {
  return new NPCPatrolSM(tableId, params);
}

NPCPatrolSM::NPCPatrolSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : CombatSM(tableId, params) {}

NPCPatrolSM::~NPCPatrolSM() {
  // Takes back what InitPatrol set on the graph client. The client is a member of the NPC, which
  // goes on living, and must not keep patrol settings once this machine is gone.
  if (m_pNPC != nullptr) {
    GraphClient& client = m_pNPC->m_GraphClient;
    client.m_Flags &= ~kClientFlagPatrol;
    client.m_NodeEvalCallback = &GraphClient::DefaultNodeEvalCallback;
  }
  // The phantom is deactivated while this machine still holds its reference; after removeReference
  // the pointer may no longer be used, hence the null.
  if (m_pLookaheadPhantom != nullptr) {
    PhantomUtils::DeactivatePhantom(m_pLookaheadPhantom);
    m_pLookaheadPhantom->removeReference();
    m_pLookaheadPhantom = nullptr;
  }
}

// Sets the node the client has just left apart with 0 and gives the other candidates an equal 127,
// so the callback itself prefers none of those over another.
int NPCPatrolSM::NodeEvalCallback(const GraphClient& client, const Graph::NodeHandle&,
                                  const Graph::NodeHandle& candidate) {
  return candidate == client.GetNode(GraphClient::PREVIOUS_NODE) ? 0 : 127;
}

bool NPCPatrolSM::ConcealSetting() const { return m_pNPC != nullptr && Conceal(*m_pNPC); }

// Either sign is enough. Both the walk to the start and the patrol proper end on it, which sends
// the NPC back to idle and a new search.
bool NPCPatrolSM::IsStuck() const {
  if (m_pNPC == nullptr) return false;
  return (m_pNPC->m_characterFlags.mFlags & NPC::kCharMovementBlocked) != 0 || m_pNPC->GetCharacterProxy().IsStuck(250);
}

std::uint32_t NPCPatrolSM::GetPatrolAnim() const { return m_pNPC != nullptr ? m_pNPC->GetWalkAnim() : 0; }

// Searches twice within the same range: first for a node ahead of the NPC, so that it need not
// turn back, then for the nearest in whatever direction. If both find nothing the handle is empty
// and the NPC stays in idle, because kTestPatrolWalkToStart needs a handle.
void NPCPatrolSM::FindStartNode() {
  if (m_pNPC == nullptr) return;
  const GraphManager* graphs = GraphManager::GetSingletonPtr();
  const Graph* graph = graphs != nullptr ? graphs->FindGraphByID(m_pNPC->m_GraphID) : nullptr;
  // A graph without the patrol flag is treated like a missing one: the search ends before
  // m_startNodeHandle is touched.
  if (graph == nullptr || (graph->GetHeader().m_bmGraphFlags.get() & kGraphFlagPatrol) == 0) return;
  const ZwV3d at = m_pNPC->GetPosition();
  Framework::Navigation::EuclideanForwardNodeVisitor ahead(m_pNPC);
  graph->VisitNearestNodes(at, ahead, kStartNodeRangeSq);
  m_startNodeHandle = ahead.GetNearestNode();
  if (m_startNodeHandle) return;
  Framework::Navigation::EuclideanNodeVisitor nearest;
  graph->VisitNearestNodes(at, nearest, kStartNodeRangeSq);
  m_startNodeHandle = nearest.GetNearestNode();
}

// Needs a start node, which kTestPatrolAtStart has checked on the way here. The client is put on
// that node, though given the NPC's actual position, before its flag and callback are set.
void NPCPatrolSM::InitPatrol() {
  if (m_pNPC == nullptr) return;
  GraphClient& client = m_pNPC->m_GraphClient;
  ZwV3d at = m_pNPC->GetPosition();
  client.SetPositionToNode(m_startNodeHandle, &at, nullptr, false, nullptr);
  client.m_Flags |= kClientFlagPatrol;
  client.m_NodeEvalCallback = &NodeEvalCallback;
  // Places the box before it is activated, so that the first overlaps belong to where the NPC
  // stands now.
  PlaceLookahead();
  // Characters stand in the world as their proxies' phantoms: the box must
  // list them to steer round them.
  if (m_pLookaheadPhantom != nullptr) m_pLookaheadPhantom->setListsPhantoms(true);
  PhantomUtils::ActivatePhantom(m_pLookaheadPhantom);
}

// The order matters: the node and direction come first, then the client's pace, then the client's
// step, and last UpdateMove, which reads both m_targetDir and m_goalDir.
void NPCPatrolSM::UpdatePatrol(float frameTime) {
  if (m_pNPC == nullptr) return;
  GraphClient& client = m_pNPC->m_GraphClient;
  const ZwV3d at = m_pNPC->GetPosition();
  const ZwV3d* next = nullptr;
  // While the client has no next node, m_targetPos keeps the last one and the NPC goes on heading
  // for it.
  if (client.GetNodePos(GraphClient::NEXT_NODE, &next) && next != nullptr) {
    // The transition log shows each node the graph client chooses.
    if (NPCTransitionLog::IsEnabled() && (next->x != m_targetPos.x || next->z != m_targetPos.z))
      NPCTransitionLog::ReportChannel().Print("NPC %08x: patrol heads for (%.2f, %.2f)\n", m_pNPC->GetUID(), next->x,
                                              next->z);
    m_targetPos = *next;
  }
  m_targetDir = ZwV3dSub(m_targetPos, at);
  // The client waits while the NPC lags more than a frame's step behind it.
  ZwV3d v{0.0f, 0.0f, 0.0f};
  m_pNPC->GetVelocity(v);
  // The character's velocity is cleared as its machines begin to update and
  // set again by this update's movement, after the pacing: until then the
  // NPC moves as the last update moved it.
  if (ZwV3dLengthSquared(v) == 0.0f) v = m_lastVelocity;
  const float speed = std::sqrt(ZwV3dLengthSquared(v));
  ZwV3d clientPos;
  client.GetPosition(clientPos);
  const Framework::Animated* animated = GetAnimated();
  const ZwV3d me = animated != nullptr ? animated->GetPosition() : at;
  // Measured on the ground plane, so that a height difference between the NPC and the graph on
  // stairs or slopes does not count as lag.
  const float d = len2D(me.x - clientPos.x, me.z - clientPos.z);
  // At speed 1.5 and a frame of 0.04 s the limit is 0.06 + 0.5 = 0.56: a gap of 0.4 gives the
  // client speed 2.0, a gap of 0.7 gives -1, the value for waiting. A standing NPC has the limit
  // 0.5 and the client speed 0.5, so the client still draws ahead and gives it something to walk
  // after.
  client.m_Speed = d < speed * frameTime + kPaceSlack ? speed + kPaceSlack : -1.0f;
  // The NPC stands on its own route and would otherwise count as an obstacle to its own client.
  Framework::Entity* excluded[1] = {m_pNPC};
  Framework::Navigation::PathfindingOptions options;
  options.exclude_list = excluded;
  options.excludes = 1;
  client.UpdatePosition(frameTime, nullptr, true, false, &options);
  m_goalDir = m_targetDir;
  UpdateMove();
}

// Adds up one vector for each entity near enough in the box and keeps the sum's direction. With
// nothing to avoid the result is the unit goal direction, not zero; it is zero when there is no
// phantom or no NPC, or when the goal direction itself is zero.
void NPCPatrolSM::UpdateMove() {
  m_avoidDir = ZwV3d{0.0f, 0.0f, 0.0f};
  if (m_pLookaheadPhantom == nullptr || m_pNPC == nullptr) return;
  PlaceLookahead();
  ZwV3d sum{0.0f, 0.0f, 0.0f};
  const Framework::Entity* avoided = nullptr;
  for (int i = 0; i < m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i) {
    const Framework::Entity* e = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    // A collidable may have no entity behind it, and the NPC's own body can lie in the box too.
    if (e == nullptr || e == m_pNPC) continue;
    const float distance = m_pNPC->DistanceToTarget(*e);
    // Written as a negated less-than, so that a NaN distance is skipped as well.
    if (!(distance < kLookaheadDistance)) continue;
    ZwV3d v;
    FindAvoidVector(*e, v, distance, m_avoidBuffer);
    sum = ZwV3d{sum.x + v.x, sum.y + v.y, sum.z + v.z};
    // A zero vector means the entity asks for no steering, so it must not be remembered as the one
    // avoided.
    if (!(ZwV3dLengthSquared(v) > 0.0f)) continue;
    if (e != m_pLastAvoided && NPCTransitionLog::IsEnabled())
      NPCTransitionLog::ReportChannel().Print("NPC %08x: patrol steers round %08x, %.2f m ahead\n", m_pNPC->GetUID(),
                                              const_cast<Framework::Entity*>(e)->GetUID(), distance);
    avoided = e;
  }
  // Null once nothing is avoided, so an entity that comes back into the way is logged again.
  m_pLastAvoided = avoided;
  m_avoidDir = ZwV3dLengthSquared(sum) > 0.0f ? Unit(sum) : Unit(m_goalDir);
}

// The corners are those of a box in the NPC's frame, so the world box round
// them is its centre placed, grown on each axis by the half sizes along the
// frame's axes: one point placed instead of eight.
void NPCPatrolSM::PlaceLookahead() {
  ZwFrame* frame = m_pNPC->GetZwFrame();
  // Prefers the world matrix of the model's frame and falls back on the entity's own. With
  // neither, the box stays where it was.
  const ZwMatrix* m = frame != nullptr ? ZwFrameGetLTM(frame) : m_pNPC->GetMatrix();
  if (m == nullptr) return;
  // Entries 0 and 7 must remain opposite corners, the lowest and the highest. As the table stands
  // the centre is (0, 0, 1.6) and the half sizes are (0.5, 1, 1.5).
  const ZwV3d& lo = kNpcPatrolSMLookaheadPhantomBox[0];
  const ZwV3d& hi = kNpcPatrolSMLookaheadPhantomBox[7];
  const ZwV3d centre{0.5f * (lo.x + hi.x), 0.5f * (lo.y + hi.y), 0.5f * (lo.z + hi.z)};
  const ZwV3d half{0.5f * (hi.x - lo.x), 0.5f * (hi.y - lo.y), 0.5f * (hi.z - lo.z)};
  ZwV3d at{0.0f, 0.0f, 0.0f};
  ZwV3dTransformPoint(&at, &centre, m);
  // The absolute values make each axis add to the extent whichever way it points. For an unscaled
  // frame turned 45 degrees about y, ex = 0.707 * 0.5 + 0.707 * 1.5 = 1.41; facing straight along
  // x it is 1.5.
  const float ex = std::fabs(m->right.x) * half.x + std::fabs(m->up.x) * half.y + std::fabs(m->at.x) * half.z;
  const float ey = std::fabs(m->right.y) * half.x + std::fabs(m->up.y) * half.y + std::fabs(m->at.y) * half.z;
  const float ez = std::fabs(m->right.z) * half.x + std::fabs(m->up.z) * half.y + std::fabs(m->at.z) * half.z;
  hkAabb box;
  box.m_min = hkVector4(at.x - ex, at.y - ey, at.z - ez);
  box.m_max = hkVector4(at.x + ex, at.y + ey, at.z + ez);
  PhantomUtils::UpdatePhantomWithAabb(m_pNPC, m_pLookaheadPhantom, box, kLookaheadFilterLayer);
}

// Builds two points, one on each side of the entity, and returns the offset to the one that agrees
// better with the goal direction, scaled by distance. The result is zero for an entity behind the
// NPC, and also for one exactly at its position, where d and all that follows from it are zero.
void NPCPatrolSM::FindAvoidVector(const Framework::Entity& entity, ZwV3d& out, float distance, float buffer) const {
  out = ZwV3d{0.0f, 0.0f, 0.0f};
  if (m_pNPC == nullptr) return;
  const ZwV3d me = m_pNPC->GetPosition();
  const ZwV3d e = entity.GetPosition();
  const ZwV3d d = ZwV3dSub(e, me);
  const ZwMatrix* frame = m_pNPC->GetMatrix();
  const ZwV3d up = frame != nullptr ? frame->up : ZwV3d{0.0f, 1.0f, 0.0f};
  const ZwV3d n = Unit(d);
  // Behind, as seen towards the next node.
  if (ZwV3dDot(n, Unit(m_targetDir)) < 0.0f) return;
  // Level part of n turned a quarter about the vertical, used below to tell on which side a point
  // lies.
  const ZwV3d q{-n.z, n.y, n.x};
  // d is not normalised, so the sideways gap grows with distance and the angle stays the same.
  // With a buffer of 0.5, an entity 2 units ahead on level ground gets side points 1 unit to
  // either side; at 4 units they are 2 units out.
  const ZwV3d s = ZwV3dScaled(Cross(up, d), buffer);
  const ZwV3d a = ZwV3dSub(ZwV3d{e.x + s.x, e.y + s.y, e.z + s.z}, me);
  const ZwV3d b = ZwV3dSub(ZwV3d{e.x - s.x, e.y - s.y, e.z - s.z}, me);
  // Goes on only if the two points lie on opposite sides of the line to the entity. On level
  // ground with an upright NPC they do; an entity far above or below, compared with its horizontal
  // distance, can put both on one side and is left out.
  if (ZwV3dDot(a, q) * ZwV3dDot(b, q) > 0.0f) return;
  const ZwV3d minusS{-s.x, -s.y, -s.z};
  // A tie goes to a, so for an entity straight on the goal line the choice is the same in each
  // update and the NPC does not waver between sides.
  out = ZwV3dDot(minusS, m_goalDir) > ZwV3dDot(s, m_goalDir) ? b : a;
  out = ZwV3dScaled(out, 1.0f - distance);
}

bool NPCPatrolSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                     std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // Swallows the machine's own messages when there is no NPC, so the cases below need no check.
  // The range test relies on kMsgPatrolFindStart and kMsgPatrolUpdate being the lowest and highest
  // of them.
  if (m_pNPC == nullptr && messageId >= kMsgPatrolFindStart && messageId <= kMsgPatrolUpdate) return true;
  switch (messageId) {
    case kMsgPatrolFindStart:
      FindStartNode();
      PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      return true;
    case kMsgPatrolIdleMove:
      m_pNPC->ApplyGameMovement();
      return true;
    case kMsgPatrolPathStarted:
      // Set as the walk begins, not when it fails: a walk that fails early waits out the rest of
      // the delay in idle, while one that fails after it may be retried at once.
      m_nextPathTime = MachineNow() + kRetryDelaySec;
      SetInterruptsHandled(kInterruptPathFailed);
      return true;
    case kMsgPatrolInit:
      InitPatrol();
      return true;
    case kMsgPatrolPlayWalk:
      PlayAnim(static_cast<int>(GetPatrolAnim()), true, false, true, 1.0f);
      return true;
    case kMsgPatrolUpdate: {
      ZwV3d p;
      // Read before UpdatePatrol moves the client, so the NPC steers for where the client stood at
      // the start of this update.
      m_pNPC->m_GraphClient.GetPosition(p);
      UpdatePatrol(dt);
      // m_avoidDir has length one or zero, so the steering point moves by one unit at most.
      if (ZwV3dLengthSquared(m_avoidDir) > 0.0f) p = ZwV3d{p.x + m_avoidDir.x, p.y + m_avoidDir.y, p.z + m_avoidDir.z};
      // Scaled by dt so that the turn does not depend on frame rate: at 0.04 s the NPC may turn
      // about 0.5 rad.
      if (ZwV3dDistanceBetweenSq(m_pNPC->GetPosition(), p) > kSteerNearSq) m_pNPC->TurnToPosition(p, dt * kTurnRate);
      m_pNPC->ApplyGameMovement();
      // Must follow ApplyGameMovement, since UpdatePatrol falls back on this value when it reads a
      // velocity of zero in the next update.
      m_pNPC->GetVelocity(m_lastVelocity);
      return true;
    }
    default:
      return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool NPCPatrolSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                  const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestPatrolDraw: return m_pNPC != nullptr && m_pNPC->ShouldDrawGun() && !ConcealSetting();
    case kTestPatrolAlways:
    case kTestPatrolInitDone: return true;
    case kTestPatrolDrawDone:
    case kTestPatrolHolsterDone: return GetFirstChild() == nullptr;
    case kTestPatrolHolster: return m_pNPC != nullptr && DrawnGun(*m_pNPC) && ConcealSetting();
    case kTestPatrolWalkToStart: return static_cast<bool>(m_startNodeHandle) && m_nextPathTime < MachineNow();
    case kTestPatrolAtStart: return GetFirstChild() == nullptr && static_cast<bool>(m_startNodeHandle);
    // The test uses up the interrupt, so one failure is reported once. IsStuck is asked only if no
    // interrupt was pending.
    case kTestPatrolWalkFailed: return TestAndClearInterruptFlag(kInterruptPathFailed) || IsStuck();
    // Without an NPC the patrol counts as blocked, which takes the machine out of the patrol
    // state.
    case kTestPatrolBlocked: return m_pNPC == nullptr || m_pNPC->m_GraphClient.m_bAvoidingBlocker || IsStuck();
    default: return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

void NPCPatrolSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr) return;
  if (child.GetStateMachineID() == FollowPathStateMachine::kStateMachineID) {
    const ZwV3d* start = m_startNodeHandle.GetPosition();
    // The handle can fail to give a position; the child is then left without a target or
    // animations.
    if (start == nullptr) return;
    auto& follower = static_cast<FollowPathStateMachine&>(child);
    follower.SetFinalTargetPos(*start, kArriveTolerance);
    follower.m_idleAnim = m_pNPC->GetIdleAnim();
    // The follower's run animation is set to the walk, so the NPC strolls to its start node as it
    // does on patrol.
    follower.m_runAnim = m_pNPC->GetWalkAnim();
    follower.m_turnRate = kTurnRate;
  } else if (child.GetStateMachineID() == DrawGunSM::kStateMachineID) {
    static_cast<DrawGunSM&>(child).SetTargetGun(m_pNPC->GetActiveGun());
  }
}

// --- GuardObjectSM ---

bool GuardObjectSM::BuildGuardObjectStateTable() {
  if (StateMachineManager::GetSingletonPtr() == nullptr) return false;
  if (StateMachineManager::IsStateTableRegistered(kTableName)) return true;
  using Framework::InterruptableStateMachine;
  Framework::SMBuilder builder(kTableName, StateMachineManager::GetSingletonPtr()->GetStateMachineAllocator());
  Framework::SMBuilderState* init = builder.AddState("init", -1);
  Framework::SMBuilderState* testHolster = builder.AddState("testIfHolsterNeeded", -1);
  Framework::SMBuilderState* draw = builder.AddState("draw", -1);
  Framework::SMBuilderState* holster = builder.AddState("holster", -1);
  Framework::SMBuilderState* guard = builder.AddState("guardObject", -1);
  Framework::SMBuilderState* point = builder.AddState("guardPoint", -1);
  Framework::SMBuilderState* find = builder.AddState("guardFind", -1);
  Framework::SMBuilderState* idle = builder.AddState("guardIdle", -1);
  Framework::SMBuilderState* teleport = builder.AddState("crewTeleport", -1);
  Framework::SMBuilderState* safehouse = builder.AddState("guardObjectInSafehouse", -1);
  Framework::SMBuilderState* drawWeapon = builder.AddState("drawWeapon", -1);
  Framework::SMBuilderState* terminate = builder.AddState("terminate", -1);
  if (!AllMade({init, testHolster, draw, holster, guard, point, find, idle, teleport, safehouse, drawWeapon, terminate}))
    return false;
  constexpr std::uint32_t kNoChildren = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;
  init->AddTransition("draw", kTestGuardDraw);
  // The holster check is made just for an NPC with no guard object; one that has an object goes
  // straight to guarding it.
  init->AddTransition("testIfHolsterNeeded", kTestGuardNoObject);
  init->AddTransition("guardObject", kAlways);
  testHolster->AddTransition("holster", kTestGuardHolsterNeeded);
  testHolster->AddTransition("guardObject", kAlways);
  draw->AddChild(DrawGunSM::kTableName, false);
  draw->AddTransition("guardObject", kNoChildren);
  holster->AddChild(HolsterGunSM::kTableName, false);
  holster->AddTransition("guardObject", kNoChildren);

  // The interrupt is handled for as long as the state lasts: the exit message takes away what the
  // enter message added, so the two must stay paired.
  guard->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, kInterruptPathFailed, 0);
  guard->AddIntExitMessage(InterruptableStateMachine::kMsgRemoveInterruptsHandled, kInterruptPathFailed, 0);
  guard->AddChild(FollowSM::kTableName, true);
  // Must precede the plain no-object test. It asks for no object and also no tethering point, so
  // behind the wider test it would be passed over and the NPC would walk to a point it is free to
  // ignore.
  guard->AddTransition("guardIdle", kTestGuardJustStand);
  guard->AddTransition("guardPoint", kTestGuardNoObject);
  guard->AddIntTransition("guardFind", InterruptableStateMachine::kTestInterruptConsumed, kInterruptPathFailed, 0);
  guard->AddTransition("guardFind", kNoChildren);
  guard->AddTransition("crewTeleport", kTestGuardCrewTeleport);
  guard->AddTransition("holster", kTestGuardCrewHolster);
  guard->AddTransition("drawWeapon", kTestGuardCrewDraw);
  guard->AddTransition("terminate", kTestGuardUntetheredInRange);
  // Leads back into the same state, so a changed tether is taken up from the start of guarding.
  guard->AddTransition("guardObject", kTestGuardTetherChanged);
  guard->AddTransition("guardObjectInSafehouse", kTestGuardInSafehouse);

  point->AddEnterMessage(kMsgGuardToPoint);
  point->AddIntEnterMessage(InterruptableStateMachine::kMsgAddInterruptsHandled, kInterruptPathFailed, 0);
  point->AddIntExitMessage(InterruptableStateMachine::kMsgRemoveInterruptsHandled, kInterruptPathFailed, 0);
  point->AddChild(FollowPathStateMachine::kTableName, true);
  point->AddIntTransition("guardIdle", InterruptableStateMachine::kTestInterruptConsumed, kInterruptPathFailed, 0);
  point->AddTransition("guardIdle", kTestGuardNearPoint);
  // A walk that ends without coming near enough begins again; a failed path goes to idle instead.
  point->AddTransition("guardPoint", kNoChildren);

  // Used when following fails or ends: one walk to a spot within guard range, then idle whether or
  // not the NPC got there.
  find->AddEnterMessage(kMsgGuardFind);
  find->AddChild(FollowPathStateMachine::kTableName, true);
  find->AddTransition("crewTeleport", kTestGuardCrewTeleport);
  find->AddTransition("guardIdle", kNoChildren);

  idle->AddEnterMessage(kMsgGuardIdle);
  idle->AddChild(TurnSeekStateMachine::kTurnToEntityTable, true);
  // The way back from idle to guarding once the NPC has been out of range for a while.
  idle->AddTransition("guardObject", kTestGuardOutOfRangeAWhile);
  idle->AddTransition("holster", kTestGuardCrewHolster);
  idle->AddTransition("drawWeapon", kTestGuardCrewDraw);

  // Does its work on entry and leaves at once, so one request gives one teleport.
  teleport->AddEnterMessage(kMsgGuardCrewTeleport);
  teleport->AddTransition("guardObject", kAlways);
  safehouse->AddEnterMessage(kMsgGuardSafehouse);
  safehouse->AddTransition("guardObject", kTestGuardLeftSafehouse);
  drawWeapon->AddChild(DrawGunSM::kTableName, false);
  drawWeapon->AddTransition("guardObject", kNoChildren);
  // Reached from guardObject alone, when the guard is untethered and already in range: its task is
  // then done.
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return builder.CompileAndRegister(kStateMachineID, &S_GuardObjectSM_FactoryFn, kClassName);
}

StateMachineSys::StateMachine* GuardObjectSM::S_GuardObjectSM_FactoryFn(std::uint32_t tableId,
                                                                        StateMachineSys::StateMachineParams* params) {
  return new GuardObjectSM(tableId, params);
}

// False for an NPC that is not hired crew, whatever the player does. A crew member who is
// dismissed while waiting therefore leaves the safehouse state too.
bool GuardObjectSM::PlayerInSafehouse() const {
  const Player* player = GetFirstPlayer();
  return m_pNPC != nullptr && m_pNPC->IsHiredCrew() && player != nullptr &&
         (player->m_PlayerFlags[0] & kPlayerInSafehouse) != 0;
}

bool GuardObjectSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                       std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  if (m_pNPC == nullptr && messageId >= kMsgGuardIdle && messageId <= kMsgGuardSafehouse) return true;
  switch (messageId) {
    case kMsgGuardIdle:
      PlayAnim(static_cast<int>(m_pNPC->GetIdleAnim()), true, true, false, 1.0f);
      // Idling out of range means that the ways back have failed or run out, so the lost guard
      // point is noted in the combat knowledge, with a time two seconds ahead of now.
      if (!m_pNPC->GetCombatControl().IsInGuardRange(m_pNPC->GetPosition())) {
        m_pCombatKnowledge->SetSituationFlag(SIT_LOSTGUARDPOINT);
        m_pCombatKnowledge->m_fLastLostGuardPointTime = Time::g_simTimeElapsedInSec + 2.0f;
      }
      return true;
    // m_toPoint tells InitializeChild which target the path follower gets, so this message has to
    // be handled before the state's child is set up.
    case kMsgGuardFind: m_toPoint = false; return true;
    case kMsgGuardToPoint: m_toPoint = true; return true;
    case kMsgGuardCrewTeleport: m_pNPC->HandleCrewTeleport(); return true;
    case kMsgGuardSafehouse:
      m_pNPC->PlayChatterEvent(eCHATTER_MESSAGE_CREW_STAY_IN_LOCATION, kChatterFlags, VoiceoverStatusCallbackFunctor());
      return true;
    default: return CombatSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool GuardObjectSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                    const StateMachineSys::TransitionData* data) {
  if (m_pNPC == nullptr && transitionId >= kTestGuardDraw && transitionId <= kTestGuardInSafehouse) return false;
  CombatNPC& npc = *m_pNPC;
  const CombatControl& control = npc.GetCombatControl();
  const bool crew = npc.IsHiredCrew();
  const bool drawn = npc.GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
  switch (transitionId) {
    case kTestGuardDraw: return npc.ShouldDrawGun() && !Conceal(npc);
    // With an enemy known the gun stays out, even if the NPC is meant to conceal it.
    case kTestGuardHolsterNeeded:
      return !m_pCombatKnowledge->TestSituationFlag(SIT_HASENEMY) && DrawnGun(npc) && Conceal(npc);
    case kTestGuardUntetheredInRange:
      return (control.m_Flags & CombatControl::kTetheredGuard) == 0 && control.IsInGuardRange(npc.GetPosition());
    case kTestGuardOutOfRangeAWhile:
      // The one-second wait keeps an NPC at the edge of its range from flipping between idle and
      // guarding.
      return !control.IsInGuardRange(npc.GetPosition()) && GetTimeInCurrentState() > 1.0f;
    case kTestGuardNearPoint: {
      ZwV3d point;
      if (!control.GetGuardPoint(point)) return false;
      // A quarter of the squared range is half the range: with a range of 4 the limit is 0.25 * 16
      // = 4 squared, or 2 units. Stopping well inside leaves room before the NPC counts as out of
      // range.
      return ZwV3dDistanceBetweenSq(npc.GetPosition(), point) < 0.25f * control.m_guardRangeSq;
    }
    case kTestGuardJustStand:
      return control.GetGuardObject() == nullptr && (control.m_Flags & CombatControl::kGuardPointIsTether) == 0;
    case kTestGuardNoObject: return control.GetGuardObject() == nullptr;
    case kTestGuardTetherChanged: {
      const bool changed = (npc.m_combatNPCFlags & CombatNPC::kFlagTetherChanged) != 0;
      // Asking clears the flag, so a change is reported once; a second test before the next change
      // gives false.
      npc.m_combatNPCFlags &= ~CombatNPC::kFlagTetherChanged;
      return changed;
    }
    case kTestGuardCrewTeleport: {
      // Returns before the flag is touched, so a request on an NPC that is not crew stays pending.
      if (!crew) return false;
      const bool asked = (npc.m_combatNPCFlags & CombatNPC::kCombatFlagCrewTeleport) != 0;
      npc.m_combatNPCFlags &= ~CombatNPC::kCombatFlagCrewTeleport;
      return asked;
    }
    // This and the draw test below hinge on the same attack check with opposite gun states, so
    // they cannot both hold.
    case kTestGuardCrewHolster: return crew && drawn && !npc.ValidRangedAttack();
    case kTestGuardCrewDraw: return crew && !drawn && npc.ValidRangedAttack();
    case kTestGuardLeftSafehouse: return !PlayerInSafehouse();
    case kTestGuardInSafehouse: return PlayerInSafehouse();
    default: return CombatSM::CheckTransition(context, dt, transitionId, data);
  }
}

void GuardObjectSM::InitializeChild(StateMachine& child) {
  if (m_pNPC == nullptr) return;
  CombatNPC& npc = *m_pNPC;
  CombatControl& control = npc.GetCombatControl();
  switch (child.GetStateMachineID()) {
    case FollowSM::kStateMachineID: {
      auto& follow = static_cast<FollowSM&>(child);
      follow.m_pNPC = &npc;
      follow.m_pFollowTarget = control.GetGuardObject();
      break;
    }
    case FollowPathStateMachine::kStateMachineID: {
      auto& follower = static_cast<FollowPathStateMachine&>(child);
      // Without a guard point the walk ends where it starts.
      ZwV3d point = npc.GetPosition();
      const bool hasPoint = control.GetGuardPoint(point);
      ZwV3d target = point;
      // On the way to a point the target is the point itself; otherwise a spot within the guard
      // range is looked for, with both ends of the search raised alike.
      if (!m_toPoint) {
        ZwV3d from = npc.GetPosition();
        from.y += kGuardRaise;
        ZwV3d centre = point;
        centre.y += kGuardRaise;
        if (!hasPoint || !m_pCombatKnowledge->FindPointInRange(from, centre, target, control.m_guardRangeSq))
          target = point;
      }
      follower.m_runAnim = npc.GetRunAnim();
      follower.m_idleAnim = npc.GetIdleAnim();
      follower.m_gunAnimType = static_cast<std::uint32_t>(npc.GetActiveGunAnimType());
      follower.m_combatAnimType = npc.GetActiveCombatAnimType();
      follower.SetLookAtTarget(m_pCombatKnowledge->GetTargetEntity());
      // With the gun out the NPC can keep facing its look-at target while it walks.
      if (DrawnGun(npc)) follower.SetStrafeWhilePathing(true);
      follower.SetFinalTargetPos(target, kArriveTolerance);
      break;
    }
    case TurnSeekStateMachine::kStateMachineID:
      // Null for an NPC that guards a bare point or simply stands.
      static_cast<TurnSeekStateMachine&>(child).m_EOITarget.SetTarget(control.GetGuardObject());
      break;
    case DrawGunSM::kStateMachineID:
      // The best gun, not the active one as on patrol, so a guard may change weapons when it
      // draws.
      static_cast<DrawGunSM&>(child).SetTargetGun(npc.GetBestGun());
      break;
    default: break;
  }
}

}  // namespace TULM::Modules
