/*
 * Walks a pedestrian along the navigation graph by moving a reference point, the position of its
 * GraphClient, ahead of it and turning the NPC to follow. PedestrianUpdatePosition measures the
 * walker's speed, advances the point through UpdateRefPoint, then turns and moves the NPC. When
 * the point passes a node, the new link is checked for a traffic light and the passed node for a
 * scripted sequence. PedestrianReset puts the point back on a nearby link through SoftReset and
 * ResetNodeVisitor, and ReverseDirection reuses it with the NPC briefly turned round. The eval
 * callbacks score candidate nodes and pass a negative score through untouched.
 */
#include "modules/npc/state_machines/pedestrian_graph_walking.h"

#include <algorithm>
#include <cmath>

#include "engine/core/random.h"
#include "framework/core/math_helpers.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "modules/traffic/entity_list.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/trafficcontrol/traffic_light.h"
#include "modules/trafficcontrol/traffic_light_manager.h"
#include "framework/core/simulation_manager.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using Framework::Navigation::Graph;
using Framework::Navigation::GraphClient;
using Framework::Navigation::PathfindingOptions;

constexpr std::uint32_t kNPCHardReset = 0x10;
constexpr std::uint32_t kNPCSoftReset = 0x20;
constexpr std::uint32_t kNPCAvoidStreet = 0x80;
constexpr std::uint32_t kPXDRecoverWalk = 0x80000000;
constexpr std::uint32_t kBehavior1NoAmbient = 0x400;
constexpr float kGraphClientSpeed = 6.707317f;
// The square of 75 m, used both as the search range around the NPC and as the cut-off inside the
// visitor.
constexpr float kPlacementRangeSq = 5625.0f;
constexpr float kStuckSpeed = 0.17886178f;
constexpr float kPi = 3.1415927f;

// Leaves out untouched when the property is absent or is not an unsigned integer, so callers set
// their default before the call.
bool ReadU32(const Graph& graph, std::uint16_t instance, std::uint32_t key, std::uint32_t& out) {
  Graph::Property p;
  unsigned value = 0;
  if (!graph.GetPropertyByInstanceIndex(instance, key, p) || !p.GetUInt32(value)) return false;
  out = value;
  return true;
}

float HorizontalDistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dz = a.z - b.z;
  return dx * dx + dz * dz;
}

// A zero vector comes back unchanged instead of being divided by zero; Cosine then gives 0 for it.
ZwV3d Normalised(ZwV3d v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len > 0.0f) {
    v.x /= len;
    v.y /= len;
    v.z /= len;
  }
  return v;
}

float Cosine(const ZwV3d& a, const ZwV3d& b) {
  const float la = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
  const float lb = std::sqrt(b.x * b.x + b.y * b.y + b.z * b.z);
  if (la <= 0.0f || lb <= 0.0f) return 0.0f;
  return (a.x * b.x + a.y * b.y + a.z * b.z) / (la * lb);
}

ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x - b.x, a.y - b.y, a.z - b.z}; }

// Squared distance from p to the segment a-b and its closest point.
float SegmentDistSq(const ZwV3d& p, const ZwV3d& a, const ZwV3d& b, ZwV3d& closest) {
  const ZwV3d ab = Sub(b, a);
  const float len2 = ab.x * ab.x + ab.y * ab.y + ab.z * ab.z;
  float t = 0.0f;
  // Projects p onto the line as a fraction of a-b; when both ends coincide t stays 0 and a is the
  // closest point.
  if (len2 > 0.0f) t = ((p.x - a.x) * ab.x + (p.y - a.y) * ab.y + (p.z - a.z) * ab.z) / len2;
  // Clamping keeps the closest point on the segment: for a at x 0, b at x 10 and p at x 12, z 3, t
  // is 1.2 and becomes 1, so b is closest and the squared distance is 4 + 9 = 13.
  t = t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
  closest = ZwV3d{a.x + ab.x * t, a.y + ab.y * t, a.z + ab.z * t};
  const ZwV3d d = Sub(p, closest);
  return d.x * d.x + d.y * d.y + d.z * d.z;
}

const Graph* NPCGraph(const NPC& npc) {
  const auto* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
  return graphs != nullptr ? graphs->FindGraphByID(npc.m_GraphID) : nullptr;
}

GraphClient::GraphClientMoveStatus Advance(NPC& npc, float dt) {
  // The NPC is excluded from the client's own queries so that it is not taken for an obstacle on
  // its own path. The array lives on the stack and serves this one call.
  Framework::Entity* excluded[1] = {&npc};
  PathfindingOptions options;
  options.exclude_list = excluded;
  options.excludes = 1;
  options.max_dist = 5.0f;
  return npc.m_GraphClient.UpdatePosition(dt, nullptr, true, false, &options);
}

}  // namespace

// --- flags and scores ---

std::uint32_t GetNodeFlags(const Graph* graph, const Graph::Node* node) {
  std::uint32_t flags = 0;
  if (graph != nullptr && node != nullptr) ReadU32(*graph, node->m_iPropertyInstance, kPropPedNodeFlags, flags);
  return flags;
}

std::uint32_t GetConnFlags(const Graph* graph, const Graph::Connection* connection) {
  std::uint32_t flags = 0;
  if (graph != nullptr && connection != nullptr)
    ReadU32(*graph, connection->m_iPropertyInstance, kPropPedConnFlags, flags);
  return flags;
}

int AdjustNodeScoreForTrafficDensity(const Graph& graph, const Graph::Connection& connection, int score) {
  // A negative score has to stay negative, because the callbacks test for it; the clamps below
  // would otherwise lift it to 0.
  if (score < 0) return score;
  std::uint32_t density = 0;
  if (!ReadU32(graph, connection.m_iPropertyInstance, kPropPedDensity, density)) return score;
  // Density 1 makes a node more attractive and density 2 less so, within 0 to 127: a score of 110
  // becomes 127 with density 1, and 20 becomes 0 with density 2.
  if (density == 1) return score + 31 > 127 ? 127 : score + 31;
  if (density == 2) return score - 31 < 0 ? 0 : score - 31;
  return score;
}

// True just when the link is a crosswalk whose light id names a light the manager knows. The
// output is zeroed first, so a caller that ignores the result still reads 0 on failure; a null
// output asks for the test alone.
bool getTrafficControlGuid(const Graph& graph, const Graph::Connection* connection, std::uint32_t* out) {
  if (out != nullptr) *out = 0;
  if (connection == nullptr || (GetConnFlags(&graph, connection) & kPedConnCrosswalk) == 0) return false;
  Graph::Property p;
  Common::guid128_t id(0, 0, 0, 0);
  if (!graph.GetPropertyByInstanceIndex(connection->m_iPropertyInstance, kPropPedLightId, p) || !p.GetGuid(id))
    return false;
  const std::uint32_t key = Common::ToGuid32(id).m_data;
  if (key == 0 && id.m_data[2] == 0 && id.m_data[3] == 0) return false;
  const TrafficLightManager* lights = TrafficLightManager::GetSingletonPtr();
  if (lights == nullptr || lights->GetTrafficLight(Common::guid32_t(key)) == nullptr) return false;
  if (out != nullptr) *out = key;
  return true;
}

int AdjustNodeScoreForVehicleHazards(const GraphClient& client, const Graph& graph,
                                     const Graph::Connection* connection, int score) {
  const NPC* npc = AsNPC(static_cast<Framework::Entity*>(client.m_pUserData));
  // An NPC that avoids the street gets the lowest non-negative score for a crossing with a light,
  // so the link is disfavoured without being marked negative.
  if (npc != nullptr && (npc->m_flags & kNPCAvoidStreet) != 0 && getTrafficControlGuid(graph, connection, nullptr))
    return 0;
  return score;
}

int PedestrianNodeEvalCallback(const GraphClient& client, const Graph::NodeHandle& from, const Graph::NodeHandle& to) {
  int score = GraphClient::DefaultNodeEvalCallback(client, from, to);
  const Graph* graph = to.GetGraph();
  const Graph::Node* toNode = to.GetNode();
  if (score < 0 || graph == nullptr || toNode == nullptr) return score;
  const Graph::Node* fromNode = from.GetNode();
  const Graph::Connection* connection =
      fromNode != nullptr && from.GetGraph() == graph ? graph->GetNodeConnectionFromDestination(*fromNode, *toNode)
                                                      : nullptr;
  if (connection != nullptr) score = AdjustNodeScoreForTrafficDensity(*graph, *connection, score);
  score = AdjustNodeScoreForVehicleHazards(client, *graph, connection, score);
  const Framework::Entity* user = static_cast<Framework::Entity*>(client.m_pUserData);
  // With no previous node the client is just starting, so nodes behind the direction from the NPC
  // to the client are held back. A node straight behind has cosine -1 and scores 0; one at 95
  // degrees has about -0.087 and scores 1. If the client stands exactly on the NPC the cosine is
  // 0, which also gives 1.
  if (score >= 0 && !client.GetNode(GraphClient::PREVIOUS_NODE) && user != nullptr) {
    const ZwV3d npcPos = user->GetPosition();
    ZwV3d clientPos;
    client.GetPosition(clientPos);
    const float cos = Cosine(Normalised(Sub(clientPos, npcPos)), Sub(graph->GetNodePos(*toNode), npcPos));
    if (cos < -0.173f)
      score = 0;
    else if (cos <= 0.0f)
      score = 1;
  }
  return score;
}

int FleeNodeEvalCallback(const GraphClient& client, const Graph::NodeHandle& from, const Graph::NodeHandle& to) {
  int score = GraphClient::DefaultNodeEvalCallback(client, from, to);
  const Graph* graph = to.GetGraph();
  const Graph::Node* toNode = to.GetNode();
  if (score < 0 || graph == nullptr || toNode == nullptr) return score;
  const std::uint32_t flags = GetNodeFlags(graph, toNode);
  const Graph::Node* fromNode = from.GetNode();
  if ((flags & kPedNodeFleeGoal) != 0) score = 126;
  // A node with no way on, or whose one link leads back to where the fleer came from, gets 127 and
  // so outranks a flee goal's 126. UpdateRefPoint sets the despawn flag at dead ends under the
  // same no-despawn test, so both have to agree.
  if ((flags & kPedNodeNoDespawn) == 0) {
    if (toNode->m_nConnection == 0) {
      score = 127;
    } else if (toNode->m_nConnection == 1 && fromNode != nullptr && from.GetGraph() == graph &&
               &graph->GetConnectionDestination(graph->GetNodeConnection(*toNode, 0)) == fromNode) {
      score = 127;
    }
  }
  // The street test comes last so that it can pull even a goal or a dead end down to 0.
  if (fromNode != nullptr && from.GetGraph() == graph)
    score = AdjustNodeScoreForVehicleHazards(client, *graph, graph->GetNodeConnectionFromDestination(*fromNode, *toNode),
                                             score);
  return score;
}

// --- the reference point ---

float RefPointSpeedFactor(float d2, bool fast) {
  // The distance is squared: the limits are 0.85, 1.5 and 3 m. The point races ahead when the
  // walker is close, keeps pace up to 1.5 m, drops to half speed up to 3 m and then stands until
  // the walker catches up. At 2 m, d2 is 4 and the factor 0.5.
  if (fast) return 1.0f;
  if (d2 < 0.7225f) return 4.0f;
  if (d2 < 2.25f) return 1.0f;
  if (d2 <= 9.0f) return 0.5f;
  return 0.0f;
}

void AdjustPosByOffset(const GraphClient& client, const ZwV3d* pos, float offset, ZwV3d& out) {
  // With a null position the shift is applied to what out already holds, so the caller must have
  // filled it.
  if (pos != nullptr) out = *pos;
  if (offset != 0.0f) {
    // Moves sideways in the horizontal plane and leaves y alone: at yaw 0 an offset of 0.5 lowers
    // x by 0.5 and does not change z.
    out.x -= offset * std::cos(client.m_CurrentYaw);
    out.z += offset * std::sin(client.m_CurrentYaw);
  }
}

float LaneOffsetMetres(float fraction, float halfWidth) {
  // Written as a negated range test so that a NaN width also fails it and gives no offset. A
  // fraction of 0.5 on a half width of 2 gives 1 m.
  if (!(halfWidth >= 0.0254f && halfWidth <= 1609.8f)) return 0.0f;
  const float metres = fraction * halfWidth;
  return std::isnan(metres) ? 0.0f : metres;
}

PedestrianStateMachine* FindPedestrianMachine(NPC& npc) {
  StateMachineSys::StateMachine* sm = npc.m_smTree.FindStateMachine(PedestrianStateMachine::kStateMachineID);
  return sm != nullptr ? static_cast<PedestrianStateMachine*>(sm) : nullptr;
}

void GetAdjustedRefPointPos(const PedestrianStateMachine& sm, ZwV3d& out) {
  out = ZwV3d{0.0f, 0.0f, 0.0f};
  if (sm.m_pNPC == nullptr) return;
  const GraphClient& client = sm.m_pNPC->m_GraphClient;
  // While the client steers round a blocker its next position is used as it is; the lane offset
  // would push the target off that detour.
  if (client.m_bAvoidingBlocker) {
    client.GetNextPos(out);
    return;
  }
  client.GetPosition(out);
  AdjustPosByOffset(client, nullptr, LaneOffsetMetres(sm.m_Offset, client.GetHalfWidth()), out);
}

float DistanceToRefPointSq(const PedestrianStateMachine& sm) {
  if (sm.m_pNPC == nullptr) return 0.0f;
  ZwV3d ref;
  GetAdjustedRefPointPos(sm, ref);
  // Height is left out, so a reference point above or below the NPC on a slope does not count as
  // farther away.
  return HorizontalDistSq(sm.m_pNPC->GetPosition(), ref);
}

void UpdateRefPoint(PedestrianStateMachine& sm, float dt, float speed, bool fast) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr) return;
  float d2 = DistanceToRefPointSq(sm);
  // After a reset that left the point far off, it is held still until the NPC has come within 1 m.
  // Moving it earlier would let it run away from a walker that has not yet reached the link.
  if ((sm.m_Flags & PedestrianStateMachine::kFlagRefPointUnsettled) != 0) {
    if (!(d2 < 1.0f)) return;
    sm.m_Flags &= ~PedestrianStateMachine::kFlagRefPointUnsettled;
  }
  // Halving the squared distance stretches the speed bands by about 1.41: a d2 of 12 would stop
  // the point, but counts as 6 and keeps it at half speed.
  if ((npc->m_behaviorFlags[1] & kBehavior1NoAmbient) != 0) d2 *= 0.5f;
  const float f = RefPointSpeedFactor(d2, fast);
  if (!(speed * f > 0.0f)) return;
  GraphClient& client = npc->m_GraphClient;
  client.m_Speed = speed * f;
  // Copied before the advance, since the client's next node may change in it; the copy shows
  // whether a node was passed and which node was a dead end.
  const Graph::NodeHandle before = client.GetNode(GraphClient::NEXT_NODE);
  switch (Advance(*npc, dt)) {
    case GraphClient::STATUS__MOVED:
      // The node just passed is now the previous one, so the light belongs to the link ahead and
      // the sequence to the node behind. A fleeing pedestrian still learns of lights but starts no
      // sequence.
      if (client.GetNode(GraphClient::NEXT_NODE) != before) {
        CheckForTrafficControls(sm, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
        if (sm.m_Interrupt != PedestrianStateMachine::INTERRUPT_FLEE)
          CheckForScriptedSequence(sm, client, GraphClient::PREVIOUS_NODE, 0);
      }
      break;
    // The client asks for another path, so the point is placed again facing the other way, and the
    // interrupt tells the state machine of the block.
    case GraphClient::STATUS__REPATH:
      ReverseDirection(sm, dt);
      sm.m_Interrupt = PedestrianStateMachine::INTERRUPT_GRAPHCLIENT_BLOCKED;
      break;
    case GraphClient::STATUS__HIT_DEAD_END:
      if ((GetNodeFlags(before.GetGraph(), before.GetNode()) & kPedNodeNoDespawn) == 0)
        sm.m_Flags |= PedestrianStateMachine::kFlagDespawn;
      break;
    case GraphClient::STATUS__NOT_MOVED:
      break;
  }
}

void RotateTowardsRefPoint(PedestrianStateMachine& sm, float dt, float rate) {
  if (sm.m_pNPC == nullptr) return;
  ZwV3d ref;
  GetAdjustedRefPointPos(sm, ref);
  // Within 0.1 m the direction to the point means little and could spin the NPC, so it keeps its
  // heading.
  if (HorizontalDistSq(sm.m_pNPC->GetPosition(), ref) > 0.01f) {
    // Taking the NPC's own height keeps the turn in the horizontal plane.
    ref.y = sm.m_pNPC->GetPosition().y;
    sm.m_pNPC->TurnToPosition(ref, dt * rate);
  }
}

void PedestrianUpdatePosition(PedestrianStateMachine& sm, float dt) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr) return;
  ZwV3d v;
  npc->GetVelocity(v);
  float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // The character's pass clears the proxy's velocity before its machines
  // run, so a walker reads 0 here every frame and would count as stuck and
  // never move its reference point. Its real speed is how far it moved
  // since the walk update of the frame before.
  const ZwV3d at = npc->GetPosition();
  const std::uint32_t frame = Time::g_elapsedFrameCount;
  // The saved position counts only if it is from the very frame before; after a gap the distance
  // would span several frames and read as a burst of speed. Moving 0.05 m in a dt of 0.025 gives a
  // speed of 2.
  if (sm.m_hasLastWalkPos && frame == sm.m_lastWalkFrame + 1 && dt > 0.0f)
    speed = std::max(speed, std::sqrt(HorizontalDistSq(at, sm.m_lastWalkPos)) / dt);
  sm.m_lastWalkPos = at;
  sm.m_lastWalkFrame = frame;
  sm.m_hasLastWalkPos = true;
  if (speed < kStuckSpeed)
    sm.m_StuckTimer += dt;
  else if (sm.m_StuckTimer > 0.0f)
    sm.m_StuckTimer = 0.0f;
  // The order matters: the point moves first, the NPC turns towards its new place, and the
  // movement is then applied with that heading.
  UpdateRefPoint(sm, dt, speed, false);
  RotateTowardsRefPoint(sm, dt, (sm.m_Flags & PedestrianStateMachine::kFlagFastTurn) != 0 ? 4.0f * kPi : kPi);
  npc->ApplyGameMovement();
  if (sm.m_SlowWalkTimer > 0.0f) {
    sm.m_SlowWalkTimer -= dt;
    // Runs once, in the frame the timer crosses zero, to put the normal walking animation speed
    // back.
    if (sm.m_SlowWalkTimer <= 0.0f) npc->SetAnimSpeed(sm.WalkAnimSpeed());
  }
  if (sm.m_fleeTurnTimer > 0.0f) sm.m_fleeTurnTimer -= dt;
}

// Turns on the spot with a fixed speed for the reference point. A standing NPC's own speed would
// be 0, and UpdateRefPoint does nothing at 0.
void UpdateRotate(PedestrianStateMachine& sm, float dt) {
  UpdateRefPoint(sm, dt, 13.414634f, false);
  RotateTowardsRefPoint(sm, dt, 6.2831855f);
}

void UpdateRotateTowardsCrosswalk(PedestrianStateMachine& sm, float dt) {
  if (sm.m_pNPC == nullptr) return;
  const ZwV3d* node = sm.m_pNPC->m_GraphClient.GetNode(GraphClient::NEXT_NODE).GetPosition();
  // Turns to the node itself, not the offset reference point, and stops within about 5 degrees,
  // whose cosine is 0.996.
  if (node != nullptr && sm.m_pNPC->GetCosAngleToPosition(*node) < 0.996f)
    sm.m_pNPC->TurnToPosition(*node, dt * kPi);
}

// --- placement ---

bool LineOfSightTest(const ZwV3d& from, const ZwV3d& to) {
  const Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  // Without a physics world there is nothing to hit, so the line counts as open and placement can
  // still go on.
  if (manager == nullptr || manager->mp_World == nullptr) return true;
  Havok::FilteredWorldRayCastInput input(from, to, 0x00040922u, 0x01000001u, nullptr, 0);
  hkWorldRayCastOutput output;
  manager->mp_World->castRay(input, output);
  return !output.hasHit();
}

// Looks for the link from this node that best suits the position and desired heading, and keeps
// the best over all visits in the members. True is returned once searching on has little to gain:
// the node is out of range, a match is good enough, or the line-of-sight budget is spent.
bool ResetNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& p) {
  const ZwV3d nodePos = graph.GetNodePos(node);
  const ZwV3d toNode = Sub(nodePos, p);
  if (toNode.x * toNode.x + toNode.y * toNode.y + toNode.z * toNode.z >= kPlacementRangeSq) return true;
  const bool nodeOneWay = (graph.GetNodeFlags(node) & kNodeOneWay) != 0;
  bool haveCosBack = false;
  float cosBack = 0.0f;
  for (unsigned i = 0; i < node.m_nConnection; ++i) {
    const Graph::Connection& connection = graph.GetNodeConnection(node, i);
    if ((GetConnFlags(&graph, &connection) & kPedConnCrosswalk) != 0) continue;
    const Graph::Node& dest = graph.GetConnectionDestination(connection);
    const ZwV3d destPos = graph.GetNodePos(dest);
    ZwV3d c;
    const float s2 = SegmentDistSq(p, nodePos, destPos, c);
    // The stored best is a score, but comparing the bare squared distance with it loses nothing:
    // the heading term adds at least 0.4, so such a link could not win.
    if (s2 >= m_bestDistanceSq) continue;
    float cos = Cosine(m_desiredHeading, Sub(destPos, p));
    bool reversed = false;
    // A link to a one-way node can be used just in reverse. The -9999 forces the branch below,
    // which then demands a link back and a heading towards this node.
    if ((graph.GetNodeFlags(dest) & kNodeOneWay) != 0) {
      if ((cos >= 0.0f && !m_forHardReset) || nodeOneWay) continue;
      cos = -9999.0f;
    }
    if (cos < 0.0f) {
      if (graph.GetNodeConnectionFromDestination(dest, node) != nullptr) {
        // The cosine towards this node is the same for all its links, so it is worked out once,
        // when first needed.
        if (!haveCosBack) {
          cosBack = Cosine(m_desiredHeading, toNode);
          haveCosBack = true;
        }
        if (cosBack > 0.0f && cosBack > cos) {
          reversed = true;
          cos = cosBack;
        }
      }
      // The far end lies behind the desired heading, so the link is dropped unless it can be
      // walked the other way, which a one-way node here rules out.
      if (!reversed || nodeOneWay) continue;
    }
    // Adds a penalty for turning away: 0.4 straight ahead and 4.4 at a right angle. With a squared
    // distance of 1 and a cosine of 0.5 the score is 1 + 2.4 = 3.4, which is under the limit of 4
    // and ends the search.
    const float score = s2 + 4.0f * (1.1f - cos);
    if (score >= m_bestDistanceSq) continue;
    if (s2 > 1.0f) {
      const float dx = p.x - c.x, dz = p.z - c.z;
      // Scales the offset to 0.228 m at right angles to the line. The two rays run on either side
      // of it at different heights, so a gap too narrow for a body or a low obstacle is more
      // likely to be noticed than with one central ray.
      const float k = 0.228f / std::sqrt(dx * dx + dz * dz);
      const ZwV3d o{-dz * k, 0.0f, dx * k};
      bool clear = m_pLineOfSight(ZwV3d{p.x + o.x, p.y + 0.30487806f, p.z + o.z},
                                  ZwV3d{c.x + o.x, c.y + 0.30487806f, c.z + o.z});
      if (clear)
        clear = m_pLineOfSight(ZwV3d{p.x - o.x, p.y + 0.6097561f, p.z - o.z},
                               ZwV3d{c.x - o.x, c.y + 0.6097561f, c.z - o.z});
      // Counts links tested, not rays, across all visited nodes; from the fourth on, a blocked
      // link ends the search, which bounds the cost of a placement.
      ++m_lineOfSightChecks;
      if (!clear) {
        if (m_lineOfSightChecks >= 4) return true;
        continue;
      }
    }
    m_pNextGraph = &graph;
    // A reversed link is walked from its far end to this node, so the two ends change places.
    m_pNextNode = reversed ? &node : &dest;
    m_pPrevNode = reversed ? &dest : &node;
    m_bestDistanceSq = score;
    m_closestPosOnConn = c;
    if (score <= 4.0f) return true;
  }
  return false;
}

void SoftReset(PedestrianStateMachine& sm) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr) return;
  npc->m_PXDflags.mFlags &= ~kPXDRecoverWalk;
  GraphClient& client = npc->m_GraphClient;
  // Copied before the client is repositioned; it tells the fallback below whether the client had
  // been heading for a node at all.
  const Graph::NodeHandle headingTo = client.GetNode(GraphClient::NEXT_NODE);
  const Graph* graph = NPCGraph(*npc);
  const ZwV3d pos = npc->GetPosition();
  ZwV3d d{0.0f, 0.0f, 1.0f};
  Framework::Entity* target = client.m_pTargetEntity.Get();
  const bool hard = (npc->m_flags & kNPCHardReset) != 0;
  // The desired heading comes from the target entity if there is one: away from it in flight,
  // towards it otherwise. A hard reset without flight follows the target just when a random bit is
  // set, and else picks a random direction; a soft reset without a target keeps the NPC's facing.
  if (target != nullptr && client.m_TargetType == GraphClient::TARGET_TYPE__ENTITY &&
      ((client.m_Flags & GraphClient::kFlagFlee) != 0 || !hard || (ZpRandom() & 0x8000) != 0)) {
    const ZwV3d t = target->GetPosition();
    d = Normalised((client.m_Flags & GraphClient::kFlagFlee) != 0 ? Sub(pos, t) : Sub(t, pos));
  } else if (hard) {
    const float a = 2.0f * kPi * (static_cast<float>(ZpRandom()) / 2147483648.0f);
    d = ZwV3d{std::sin(a), 0.0f, std::cos(a)};
  } else {
    d = Normalised(npc->GetMatrix()->at);
  }
  ResetNodeVisitor visitor(d, headingTo.GetGraph(), graph, hard);
  if (graph != nullptr) graph->VisitNearestNodes(pos, visitor, kPlacementRangeSq);
  if (visitor.m_pNextNode != nullptr) {
    Graph::NodeHandle next, prev;
    next.Set(*visitor.m_pNextGraph, *visitor.m_pNextNode);
    prev.Set(*visitor.m_pNextGraph, *visitor.m_pPrevNode);
    ZwV3d start = visitor.m_closestPosOnConn;
    ZwV3d dir = Normalised(Sub(visitor.m_pNextGraph->GetNodePos(*visitor.m_pNextNode), start));
    client.SetPositionToNode(next, &start, &dir, false, &prev);
    // The link may be found far from the NPC; the flag then holds the point there until the NPC
    // has walked up to it.
    if (DistanceToRefPointSq(sm) > 1.0f) sm.m_Flags |= PedestrianStateMachine::kFlagRefPointUnsettled;
    return;
  }
  // No link suited, but the client still has a node ahead: its position is kept and the NPC is
  // told to walk back to it.
  if (headingTo) {
    client.GetPosition(npc->m_recoverPoint);
    npc->m_PXDflags.mFlags |= kPXDRecoverWalk;
  } else {
    // With no node ahead either, the client is placed anew from the NPC's position. If that yields
    // a node the NPC recovers towards it; if not, it stands still.
    ZwV3d start = pos;
    client.SetPosition(&npc->m_GraphID, &start, &d, false);
    const ZwV3d* next = client.GetNode(GraphClient::NEXT_NODE).GetPosition();
    if (next != nullptr) {
      const ZwV3d target = *next;
      client.SetTargetPosition(&target);
      npc->m_recoverPoint = target;
      npc->m_PXDflags.mFlags |= kPXDRecoverWalk;
    } else {
      sm.m_Flags |= PedestrianStateMachine::kFlagStandStill;
    }
  }
  sm.m_Flags |= PedestrianStateMachine::kFlagRefPointUnsettled;
}

void PedestrianReset(PedestrianStateMachine& sm) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr || NPCGraph(*npc) == nullptr) return;
  // The old light belongs to the link being left, so it is forgotten before the new placement; the
  // new link is checked further down.
  sm.m_TrafficControlGUID = 0;
  sm.m_Flags &= ~(PedestrianStateMachine::kFlagHasLight | PedestrianStateMachine::kFlagWaitingAtLight);
  SoftReset(sm);
  GraphClient& client = npc->m_GraphClient;
  client.m_Speed = kGraphClientSpeed;
  // Puts the point ahead of the NPC at once: a speed of 6.707317 over 0.22363637 seconds is 1.5 m.
  // An unsettled point stays where it is, as the NPC has yet to reach it.
  if ((sm.m_Flags & PedestrianStateMachine::kFlagRefPointUnsettled) == 0) Advance(*npc, 0.22363637f);
  if ((npc->m_flags & kNPCHardReset) != 0) {
    if (const ZwV3d* next = client.GetNode(GraphClient::NEXT_NODE).GetPosition()) npc->SetHeadingToPosition(*next);
  }
  // Comes after the advance, which may already have passed a node and changed the link.
  CheckForTrafficControls(sm, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
  CheckForScriptedSequence(sm, client, GraphClient::PREVIOUS_NODE, 1);
  // Cleared last, because SoftReset and the heading step above still read the hard flag. The early
  // return without a graph leaves both flags set.
  npc->m_flags &= ~(kNPCSoftReset | kNPCHardReset);
}

void ReverseDirection(PedestrianStateMachine& sm, float dt) {
  (void)dt;
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr) return;
  ZwMatrix m;
  npc->GetMatrixNoScale(m);
  const ZwMatrix saved = m;
  // Negating the horizontal parts of both axes turns the NPC half round about the vertical. The
  // reset reads this facing as its desired heading and so looks for a link behind the NPC.
  m.at.x = -m.at.x;
  m.at.z = -m.at.z;
  m.right.x = -m.right.x;
  m.right.z = -m.right.z;
  npc->SetMatrixNoScale(m);
  GraphClient& client = npc->m_GraphClient;
  const GraphClient::TargetType type = client.m_TargetType;
  // Keeps SoftReset from taking its heading from a target entity, which would override the turned
  // facing.
  client.m_TargetType = GraphClient::TARGET_TYPE__RANDOM;
  PedestrianReset(sm);
  // The real facing is restored so that the NPC does not snap round; it turns over the following
  // frames towards the new point.
  npc->SetMatrixNoScale(saved);
  client.m_TargetType = type;
}

void SwapDirectionsIfNecessary(PedestrianStateMachine& sm) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr || !sm.m_EOITarget.HasValidPosition() || sm.m_fleeTurnTimer > 0.0f) return;
  ZwV3d ref;
  GetAdjustedRefPointPos(sm, ref);
  const ZwV3d pos = npc->GetPosition();
  const ZwV3d r = Sub(ref, pos);
  const ZwV3d t = Sub(sm.m_EOITarget.GetPosition(), pos);
  // The first reversal needs just a path within 90 degrees of the threat, later ones within 30
  // degrees, whose cosine is 0.866. A threat at 45 degrees thus turns the fleer the first time but
  // not again, which curbs running to and fro.
  const bool reverse = sm.m_numTimesFleeReversed == 0 ? r.x * t.x + r.y * t.y + r.z * t.z > 0.0f : Cosine(r, t) > 0.866f;
  if (!reverse) {
    // Running on: the look-ahead still steers round what is in the way.
    if (npc->GetCosAngleToPosition(ref) > 0.0f) {
      Framework::Entity* entity = nullptr;
      float distance = 0.0f, radius = 0.0f, cosine = 1.0f;
      sm.CheckForObstacles(entity, distance, radius, cosine);
    }
    return;
  }
  ++sm.m_numTimesFleeReversed;
  ReverseDirection(sm, 0.033333335f);
  // Blocks another reversal for two seconds; PedestrianUpdatePosition counts it down.
  sm.m_fleeTurnTimer = 2.0f;
}

// --- traffic lights ---

bool CheckForTrafficSignalOnConnection(PedestrianStateMachine& sm, GraphClient::NodeIndex a, GraphClient::NodeIndex b) {
  if (sm.m_pNPC == nullptr) return false;
  const GraphClient& client = sm.m_pNPC->m_GraphClient;
  const Graph* graph = client.GetNode(a).GetGraph();
  const Graph::Connection* connection = client.GetConnectionForNodes(a, b);
  std::uint32_t id = 0;
  if (graph == nullptr || connection == nullptr || !getTrafficControlGuid(*graph, connection, &id)) return false;
  sm.m_TrafficControlGUID = id;
  return true;
}

// Keeps the light id and the flags in step: a link without a known light clears them all, so no
// wait outlives its crossing.
void CheckForTrafficControls(PedestrianStateMachine& sm, GraphClient::NodeIndex a, GraphClient::NodeIndex b) {
  if (CheckForTrafficSignalOnConnection(sm, a, b)) {
    sm.m_Flags |= PedestrianStateMachine::kFlagHasLight;
  } else {
    sm.m_TrafficControlGUID = 0;
    sm.m_Flags &= ~(PedestrianStateMachine::kFlagHasLight | PedestrianStateMachine::kFlagWaitingAtLight);
  }
}

bool WaitForTrafficControl(PedestrianStateMachine& sm) {
  NPC* npc = sm.m_pNPC;
  if (npc == nullptr) return false;
  const GraphClient& client = npc->m_GraphClient;
  const TrafficLightManager* lights = TrafficLightManager::GetSingletonPtr();
  if ((sm.m_Flags & PedestrianStateMachine::kFlagWaitingAtLight) == 0 &&
      (sm.m_Flags & PedestrianStateMachine::kFlagHasLight) != 0) {
    const Graph::NodeHandle& from = client.GetNode(GraphClient::PREVIOUS_NODE);
    const Graph::NodeHandle& to = client.GetNode(GraphClient::NEXT_NODE);
    const ZwV3d* fromPos = from.GetPosition();
    const ZwV3d* toPos = to.GetPosition();
    // The kerb node must be more than 70 degrees off the heading and the far node within 70
    // degrees, so the wait starts when the pedestrian has come up to the kerb and faces the
    // crossing.
    if (fromPos != nullptr && toPos != nullptr && npc->GetCosAngleToPosition(*fromPos) < 0.342f &&
        npc->GetCosAngleToPosition(*toPos) > 0.342f) {
      const float d2 = npc->DistanceToPositionSq(*fromPos);
      if (d2 > from.GetNode()->m_fRadius.get() && d2 < 6.25f) {
        sm.m_Flags |= PedestrianStateMachine::kFlagWaitingAtLight;
        // A look up at the light while the pedestrian waits for it.
        if (lights != nullptr) {
          if (TrafficLight* light = lights->GetTrafficLight(Common::guid32_t(sm.m_TrafficControlGUID))) {
            InterestPoint look(light, ZwV3d{0.0f, 3.0f, 0.0f}, 4.0f, 300.0f, false);
            look.m_minTime = 1.0f;
            look.m_maxTime = 3.0f;
            npc->LookAtTemporaryInterestPoint(look, lights->m_TimeRemainingInCycle, 1.0f, 1.0f);
          }
        }
      }
    }
  }
  bool wait = false;
  // An NPC that avoids the street waits whatever the light shows, and goes on waiting while its
  // flag is set.
  if ((npc->m_flags & kNPCAvoidStreet) != 0 && (sm.m_Flags & PedestrianStateMachine::kFlagWaitingAtLight) != 0) {
    wait = true;
  } else if ((sm.m_Flags & PedestrianStateMachine::kFlagWaitingAtLight) != 0 && lights != nullptr &&
             lights->GetTrafficLight(Common::guid32_t(sm.m_TrafficControlGUID)) != nullptr) {
    ZwV3d heading;
    client.GetHeadingForNodes(heading, GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
    bool known = false;
    // Waits on red and also when fewer than 7 remain in the cycle, so that a crossing is not begun
    // just before the lights change.
    wait = lights->IsRed(Common::guid32_t(sm.m_TrafficControlGUID), heading, &known) || lights->m_TimeRemainingInCycle < 7.0f;
  }
  // The light is dropped once a wait has been decided against, not before
  // the pedestrian reaches the kerb: its reference point runs ahead onto the
  // crosswalk while it is still short of the kerb node, and dropping the
  // light then would let it walk into every red.
  if (!wait && (sm.m_Flags & PedestrianStateMachine::kFlagWaitingAtLight) != 0) {
    sm.m_TrafficControlGUID = 0;
    sm.m_Flags &= ~(PedestrianStateMachine::kFlagHasLight | PedestrianStateMachine::kFlagWaitingAtLight);
  }
  return wait;
}

// Queues the node's sequence on the NPC if each condition present on the node allows it: enabled,
// right occasion, chance for the time of day, and membership of the user list.
void CheckForScriptedSequence(PedestrianStateMachine& sm, const GraphClient& client, GraphClient::NodeIndex index,
                              int onPlacement) {
  NPC* npc = sm.m_pNPC;
  const Graph::NodeHandle& handle = client.GetNode(index);
  const Graph* graph = handle.GetGraph();
  const Graph::Node* node = handle.GetNode();
  if (npc == nullptr || graph == nullptr || node == nullptr) return;
  const std::uint16_t instance = node->m_iPropertyInstance;
  Graph::Property p;
  Common::guid128_t sequence(0, 0, 0, 0);
  if (!graph->GetPropertyByInstanceIndex(instance, Vehicles::RoadGraph::kPedSequence, p) || !p.GetGuid(sequence))
    return;
  std::uint32_t flags = 0, when = 0;
  bool use = ReadU32(*graph, instance, Vehicles::RoadGraph::kPedSequenceFlags, flags) && (flags & 0x1) != 0;
  if (use && ReadU32(*graph, instance, Vehicles::RoadGraph::kPedSequenceStart, when)) {
    // Bit 1 allows the start on placement and bit 2 on walking past: a value of 2 rejects a
    // freshly placed NPC. A node without this property allows both.
    if ((onPlacement != 0 && (when & 0x1) == 0) || (onPlacement == 0 && (when & 0x2) == 0)) use = false;
  }
  if (use) {
    bool night = false;
    if (auto* clock = TimeOfDayManager::GetSingletonPtr()) {
      TimeOfDayManager::GameTime now;
      clock->GetGameTime(&now);
      // Night runs from 20:00 to 7:59, as the hour 7 still counts. Without a clock the day chance
      // is used.
      night = now.iHour <= 7 || now.iHour > 19;
    }
    float chance = 0.0f;
    if (graph->GetPropertyByInstanceIndex(
            instance, night ? Vehicles::RoadGraph::kPedSequenceNight : Vehicles::RoadGraph::kPedSequenceDay, p) &&
        p.GetReal(chance) && PXD::RealRand() > chance)
      use = false;
  }
  Common::guid128_t users(0, 0, 0, 0);
  if (use && graph->GetPropertyByInstanceIndex(instance, Vehicles::RoadGraph::kPedSequenceUsers, p) &&
      p.GetGuid(users)) {
    const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    const auto* list = sim != nullptr ? Framework::_QueryInterface<EntityList>(
                                            Framework::Base::SafeCastToBasePtr(sim->Find(users)), EntityList::kClassId)
                                      : nullptr;
    const Common::guid128_t id = npc->GetInstanceId();
    // Once a user list is named, it must be found and contain this NPC; a list that cannot be
    // resolved rejects the sequence.
    if (list == nullptr || !list->FindEntry(&id)) use = false;
  }
  if (!use) return;
  npc->SetScriptedSequence(&sequence);
  npc->m_scriptedSequenceTargetFlags.mFlags |= Sentient::kSequenceQueued;
}

// Goes by the link the reference point is on, which may be a crosswalk while the NPC is still
// short of it.
bool IsInCrossWalk(const PedestrianStateMachine& sm) {
  if (sm.m_pNPC == nullptr) return false;
  const GraphClient& client = sm.m_pNPC->m_GraphClient;
  const Graph::Connection* connection = client.GetConnectionForNodes(GraphClient::PREVIOUS_NODE, GraphClient::NEXT_NODE);
  return connection != nullptr &&
         (GetConnFlags(client.GetNode(GraphClient::PREVIOUS_NODE).GetGraph(), connection) & kPedConnCrosswalk) != 0;
}

}  // namespace TULM::Modules
