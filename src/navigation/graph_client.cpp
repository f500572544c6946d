// Moving along graphs and paths: segments, arrivals, corner blends, the
// choice of the next node and the detours around dynamic blockers.
#include "navigation/graph_client.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>

#include "engine/core/matrix.h"
#include "engine/core/random.h"
#include "foundation/math/matrix.h"
#include "framework/core/entity.h"
#include "framework/toolkits/collision.h"
#include "navigation/graph_manager.h"

namespace TULM::Framework::Navigation {

namespace {

constexpr float kPi = 3.14159265f;
// Takes the place of 1 / half-turn distance when that distance is zero, in PlaceAtNode and
// PrepareForNextSegment, so neither divides by zero.
constexpr float kNoHalfTurnInverse = 0.002540650311857462f;
// Arrivals one update may pass (segments of no length cannot loop for ever).
constexpr int kMaxArrivalsPerUpdate = 256;

// The default w of 1 matters for m_PathfindingTarget: a waypoint at the world origin is stored as
// (0, 0, 0, 1) and stays distinct from the cleared target, whose four floats are all zero.
void Set4(float (&v)[4], float x, float y, float z, float w = 1.0f) {
  v[0] = x;
  v[1] = y;
  v[2] = z;
  v[3] = w;
}

void Set4(float (&v)[4], const ZwV3d& p) { Set4(v, p.x, p.y, p.z); }

float Length3(float x, float y, float z) { return std::sqrt(x * x + y * y + z * z); }

// The fourth component is ignored, so a point with w = 0 and one with w = 1 at the same place are
// 0 apart.
float Distance4(const float (&a)[4], const float (&b)[4]) { return Length3(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

bool IsZero4(const float (&v)[4]) { return v[0] == 0.0f && v[1] == 0.0f && v[2] == 0.0f && v[3] == 0.0f; }

// Dividing by 2^31 maps a 31-bit draw onto 0 to 1. The topmost draws round up to 2^31 when
// converted to float, so 1.0 itself can come out.
float RandomUnit() { return static_cast<float>(ZpRandom()) / 2147483648.0f; }

}  // namespace

// Wraps by one full turn at most, which is enough for the sum or difference of two angles already
// within -pi to pi. For example, 3.0 - (-3.0) = 6.0 becomes about -0.283, the short way round.
float GraphClient::CheckAngle(float angle) {
  if (angle > kPi) return angle - 2.0f * kPi;
  if (angle < -kPi) return angle + 2.0f * kPi;
  return angle;
}

GraphClient::GraphClient() {
  for (float* v : {m_Pos, m_NextPos, m_PathfindingTarget, m_TargetPosition, m_PreviousNodeLocation, m_OffsetForTurn,
                   m_GoalLocation})
    for (int i = 0; i < 4; ++i) v[i] = 0.0f;
}

// Reports the two current nodes as left, with empty handles as the new ones, so that a listener
// counting clients per node can let go of this one.
GraphClient::~GraphClient() {
  if (m_NodeTransitionCallback != nullptr)
    m_NodeTransitionCallback(*this, m_Nodes[PREVIOUS_NODE], m_Nodes[NEXT_NODE], NodeHandle(), NodeHandle());
}

// Call it after m_Nodes has changed: the caller passes the pair as it was before, and the new pair
// is read from the members.
void GraphClient::Transition(const NodeHandle& previousBefore, const NodeHandle& nextBefore) {
  if (m_NodeTransitionCallback != nullptr)
    m_NodeTransitionCallback(*this, previousBefore, nextBefore, m_Nodes[PREVIOUS_NODE], m_Nodes[NEXT_NODE]);
}

// --- targets ---

void GraphClient::SetTargetPosition(const float (&pos)[4]) {
  // The fourth component keeps its old value; the scoring in DefaultNodeEvalCallback uses x, y and
  // z alone.
  m_TargetPosition[0] = pos[0];
  m_TargetPosition[1] = pos[1];
  m_TargetPosition[2] = pos[2];
  m_TargetType = TARGET_TYPE__POSITION;
}

// A null pointer leaves both the old target and the target type in force.
void GraphClient::SetTargetPosition(const ZwV3d* pos) {
  if (pos == nullptr) return;
  Set4(m_TargetPosition, *pos);
  m_TargetType = TARGET_TYPE__POSITION;
}

// The type becomes ENTITY even for a null entity. Once no entity can be reached,
// DefaultNodeEvalCallback falls back to random scores instead of stopping the client.
void GraphClient::SetTargetEntity(Entity* entity) {
  m_pTargetEntity = entity;
  m_TargetType = TARGET_TYPE__ENTITY;
}

// Reads the position at the time of the call, so each scoring of a candidate node uses where the
// entity is now. Returns false, with out untouched, when the entity is gone.
bool GraphClient::GetTargetEntityPosition(float (&out)[4]) const {
  const Entity* e = m_pTargetEntity.Get();
  if (e == nullptr) return false;
  Set4(out, e->GetPosition());
  return true;
}

// --- helpers ---

void GraphClient::GetGraphNodePos(const Graph& graph, const Graph::Node& node, float (&out)[4]) {
  Set4(out, graph.GetNodePos(node));
}

float GraphClient::DistSquared2d(const ZwV2d& a, const ZwV2d& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

// Works in the ground plane, where the y of a ZwV2d holds world z. With p = (3, 4), a = (0, 0), b
// = (2, 0), t is 6 / 4 = 1.5: clamped, the closest point is (2, 0) and the result 17; unclamped,
// it is (3, 0) and 16. A segment of no length gives t = 0, so the distance to a.
float GraphClient::MinDistPointToLineSq(const ZwV2d& p, const ZwV2d& a, const ZwV2d& b, ZwV2d* closest, bool clamp) {
  const float dx = b.x - a.x, dz = b.y - a.y;
  const float len2 = dx * dx + dz * dz;
  float t = len2 > 0.0f ? ((p.x - a.x) * dx + (p.y - a.y) * dz) / len2 : 0.0f;
  if (clamp) t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
  const ZwV2d c{a.x + t * dx, a.y + t * dz};
  if (closest != nullptr) *closest = c;
  return DistSquared2d(p, c);
}

// Yaw 0 looks along +z and pi / 2 along +x, the inverse of the atan2(dx, dz) used for yaws in the
// rest of this code.
void GraphClient::GetHeadingFromYaw(float yaw, ZwV3d& out) { out = ZwV3d{std::sin(yaw), 0.0f, std::cos(yaw)}; }

// --- queries ---

bool GraphClient::GetNodePos(NodeIndex index, const ZwV3d** out) const {
  const ZwV3d* p = m_Nodes[index].GetPosition();
  if (p == nullptr) return false;
  if (out != nullptr) *out = p;
  return true;
}

// Two nodes at the same place still return true, with a zero vector, so a caller that needs a unit
// heading must check for that.
bool GraphClient::GetHeadingForNodes(ZwV3d& out, NodeIndex from, NodeIndex to) const {
  const ZwV3d* a = m_Nodes[from].GetPosition();
  const ZwV3d* b = m_Nodes[to].GetPosition();
  if (a == nullptr || b == nullptr) return false;
  const float len = Length3(b->x - a->x, b->y - a->y, b->z - a->z);
  out = len > 0.0f ? ZwV3d{(b->x - a->x) / len, (b->y - a->y) / len, (b->z - a->z) / len} : ZwV3d{0, 0, 0};
  return true;
}

// Covers links inside one graph; nodes in different graphs give null even when a neighbour
// connection joins them.
const Graph::Connection* GraphClient::GetConnectionForNodes(NodeIndex from, NodeIndex to) const {
  const Graph* g = m_Nodes[from].GetGraph();
  if (g == nullptr || g != m_Nodes[to].GetGraph() || !m_Nodes[from] || !m_Nodes[to]) return nullptr;
  return g->GetNodeConnectionFromDestination(*m_Nodes[from].m_pNode, *m_Nodes[to].m_pNode);
}

// The wanted angles describe the coming corner only after PrepareForNextSegment has picked the
// future node, hence the refusal without one. The differences are wrapped to the short way round.
bool GraphClient::GetNextTurnInfo(float& distanceToNode, float& deltaYaw, float& deltaPitch) const {
  if (!m_Nodes[FUTURE_NODE]) return false;
  distanceToNode = m_CurSegmentLength - m_DistanceTravelled;
  if (distanceToNode < 0.0f) distanceToNode = 0.0f;
  deltaYaw = CheckAngle(m_WantedYaw - m_OriginalYaw);
  deltaPitch = CheckAngle(m_WantedPitch - m_OriginalPitch);
  return true;
}

// Blends linearly between the radii of the two nodes by the share of the segment travelled. With
// radii 2 and 4 and 5 of 20 units travelled, the result is 2.5. If one node is missing, the
// other's radius is used, and 0 if both are.
float GraphClient::GetHalfWidth() const {
  const Graph::Node* prev = m_Nodes[PREVIOUS_NODE].GetNode();
  const Graph::Node* next = m_Nodes[NEXT_NODE].GetNode();
  if (prev == nullptr && next == nullptr) return 0.0f;
  if (prev == nullptr) return next->m_fRadius;
  if (next == nullptr) return prev->m_fRadius;
  const float rp = prev->m_fRadius, rn = next->m_fRadius;
  if (rp == rn || m_DistanceTravelled <= 0.0f || m_CurSegmentLength <= 0.0f) return rp;
  if (m_DistanceTravelled >= m_CurSegmentLength) return rn;
  return rp + (rn - rp) * (m_DistanceTravelled / m_CurSegmentLength);
}

void GraphClient::GetMatrix(ZwMatrixTag& out) const {
  // Under kFlagKeepPitch the roll is dropped along with the pitch, and under kFlagKeepYaw the
  // matrix has yaw 0; the stored angles are not altered.
  const bool keepPitch = (m_Flags & kFlagKeepPitch) != 0;
  float m[4][4] = {};
  mat44flt_EulerAngles34((m_Flags & kFlagKeepYaw) != 0 ? 0.0f : m_CurrentYaw, keepPitch ? 0.0f : m_CurrentPitch,
                         keepPitch ? 0.0f : m_CurrentRoll, m);
  out.right = ZwV3d{m[0][0], m[0][1], m[0][2]};
  out.up = ZwV3d{m[1][0], m[1][1], m[1][2]};
  out.at = ZwV3d{m[2][0], m[2][1], m[2][2]};
  out.pos = ZwV3d{m_Pos[0], m_Pos[1], m_Pos[2]};
}

// --- node choice ---

int GraphClient::EvaluatePossibleNextNode(const Graph& graph, const Graph::Node& node, bool allowDisabled) const {
  // A negative result refuses the node and 0 accepts it. The disabled test comes first, so a
  // disabled node gives -3 even when it is also the previous one.
  if ((graph.GetNodeFlags(node) & GraphFormat::kNodeDisabled) != 0 && !allowDisabled) return -3;
  // Without kFlagMayTurnBack the last two nodes are both barred. Walking A, B, C round a closed
  // triangle therefore ends at C: B is the previous node and A the one before it.
  if ((m_Flags & kFlagMayTurnBack) == 0) {
    auto names = [&](const NodeHandle& h) { return h.GetGraph() == &graph && h.m_pNode == &node; };
    if (names(m_Nodes[PREVIOUS_NODE])) return -2;
    if (names(m_Nodes[BEFORE_PREVIOUS_NODE])) return -1;
  }
  return 0;
}

int GraphClient::DefaultNodeEvalCallback(const GraphClient& client, const NodeHandle& currentNode,
                                         const NodeHandle& possibleNode) {
  // The random score is drawn only where it is the score.
  float target[4];
  // Scores run from 0 to 126 by direction or from 0 to 127 at random, and the highest wins in
  // FindNextNode. An unknown target type scores 0 for all candidates, which leaves the choice to
  // the tie-breaking there.
  switch (client.m_TargetType) {
    case TARGET_TYPE__RANDOM:
      return static_cast<int>(127.0f * RandomUnit());
    case TARGET_TYPE__ENTITY:
      if (!client.GetTargetEntityPosition(target)) return static_cast<int>(127.0f * RandomUnit());
      break;
    case TARGET_TYPE__POSITION:
      for (int i = 0; i < 4; ++i) target[i] = client.m_TargetPosition[i];
      break;
    default:
      return 0;
  }
  const ZwV3d* c = currentNode.GetPosition();
  const ZwV3d* p = possibleNode.GetPosition();
  if (c == nullptr || p == nullptr) return 0;
  const ZwV3d toTarget{target[0] - c->x, target[1] - c->y, target[2] - c->z};
  const ZwV3d toCandidate{p->x - c->x, p->y - c->y, p->z - c->z};
  const float lt = Length3(toTarget.x, toTarget.y, toTarget.z), lc = Length3(toCandidate.x, toCandidate.y, toCandidate.z);
  // The cosine of the angle between the way to the target and the way to the candidate. When
  // either has no length it counts as 0, a neutral 63 in the final score.
  float cosine = lt > 0.0f && lc > 0.0f
                     ? (toTarget.x * toCandidate.x + toTarget.y * toCandidate.y + toTarget.z * toCandidate.z) / (lt * lc)
                     : 0.0f;
  if ((client.m_Flags & kFlagFlee) != 0) cosine = -cosine;
  const float r = client.m_RandomTurnPercentage;
  // With probability r the direction loses weight. Below 0.5 the factor lies between 0 and 1 and
  // keeps the sign; from 0.5 up it lies between -0.5 and 0.5, so a candidate pointing away can
  // come out ahead. With r = 0 no random number is drawn.
  if (r > 0.0f && RandomUnit() < r) cosine *= r >= 0.5f ? 0.5f - RandomUnit() : RandomUnit();
  // Maps -1 to 1 onto 0 to 126. A cosine of 0.5 gives 94.5, cut to 94; with kFlagFlee the same
  // candidate gets 31.
  return static_cast<int>(63.0f * cosine + 63.0f);
}

// True means that the ray hit something, so the way is closed; both detour functions rely on this
// sense.
bool GraphClient::DefaultPathingTraceCallback(const GraphClient&, float (&from)[4], float (&to)[4]) {
  return Collision::CastRayCheap(from, to);
}

bool GraphClient::FindNextNode(const NodeHandle& currentNode, NodeHandle& futureNode, bool disrespectUnpairedDisables) {
  const Graph* graph = nullptr;
  const Graph::Node* node = nullptr;
  if (!currentNode.Dereference(graph, node) || node == nullptr) return false;
  // On a path the next node is read from it and no candidate is scored. The call advances
  // m_PathIndex, so it must run once per node; PrepareForNextSegment guards this by keeping a
  // future node already chosen. At the path's end it returns false, which UpdatePosition ends up
  // reporting as a dead end.
  if (PathFinder::Path* path = m_pCurrentPath.Get()) {
    if (m_PathIndex + 1 < path->GetNodeCount()) {
      ++m_PathIndex;
      futureNode = path->GetNode(m_PathIndex);
      return static_cast<bool>(futureNode);
    }
    return false;
  }
  // Disabled nodes may be entered from an enabled node alone. A client already standing on a
  // disabled node is offered enabled neighbours and no further disabled ones.
  const bool allowDisabled =
      disrespectUnpairedDisables && (graph->GetNodeFlags(*node) & GraphFormat::kNodeDisabled) == 0;
  int best = -127;
  NodeHandle chosen;
  auto consider = [&](const Graph& g, const Graph::Node& n) {
    if (EvaluatePossibleNextNode(g, n, allowDisabled) < 0) return;
    const NodeHandle candidate(g, n);
    const int score = m_NodeEvalCallback(*this, currentNode, candidate);
    // Ties are settled by a coin toss as candidates arrive, so later ones are favoured: of three
    // equal scores the third wins half the time, and the first and second a quarter each.
    if (score > best || (score == best && (ZpRandom() & 1) != 0)) {
      best = score;
      chosen = candidate;
    }
  };
  for (unsigned i = 0; i < node->m_nConnection; ++i) {
    const Graph::Connection& c = graph->GetNodeConnection(*node, i);
    if ((c.m_bmConnectionFlags & GraphFormat::kConnectionNotTraversable) != 0) continue;
    consider(*graph, graph->GetConnectionDestination(c));
  }
  if ((m_Flags & kFlagCrossGraphs) != 0) {
    // A node's external links follow its neighbour links in the same array, so one running index
    // covers both kinds.
    const unsigned n = unsigned{node->m_nNeighborConnection} + node->m_nExternalConnection;
    for (unsigned i = 0; i < n; ++i) {
      Graph::NeighborConnection& nc = graph->GetNodeNeighborConnection(*node, i);
      if ((nc.m_bmConnectionFlags & GraphFormat::kConnectionNotTraversable) != 0) continue;
      // Comes back empty when the far node cannot be reached now. The link is then passed over for
      // this choice and gets another chance at the next one.
      const NodeHandle h = graph->GetNeighborConnectionDestination(nc);
      if (h) consider(*h.GetGraph(), *h.m_pNode);
    }
  }
  // A node callback can veto a candidate by returning a negative score, since a best score below 0
  // counts as no choice. futureNode is left unchanged on this route.
  if (best < 0 || !chosen) return false;
  futureNode = chosen;
  return true;
}

bool GraphClient::FindNearestStartingNode(const ZwV3d& pos, const Graph* pGraph, NodeHandle& nearestNodeH,
                                          StartNodeEvalCallback filter) const {
  // Cleared first, so a false return leaves the caller with an empty handle and not a stale one.
  nearestNodeH.Clear();
  if (pGraph == nullptr) return false;
  float best = FLT_MAX;
  bool found = false;
  for (unsigned i = 0; i < pGraph->GetNodeCount(); ++i) {
    const ZwV3d& p = pGraph->GetNodePos(i);
    const float d = (p.x - pos.x) * (p.x - pos.x) + (p.y - pos.y) * (p.y - pos.y) + (p.z - pos.z) * (p.z - pos.z);
    // Tested on the raw distance before the costlier checks. A node no nearer than the best so far
    // is not shown to the filter, so a filter can push nodes back but cannot pull a farther one
    // ahead.
    if (!(d < best)) continue;
    const Graph::Node& node = pGraph->GetNode(i);
    bool leads = false;
    // A start node must have at least one connection in its own graph whose destination passes
    // EvaluatePossibleNextNode; otherwise the client would be stuck as soon as it got there.
    for (unsigned c = 0; c < node.m_nConnection && !leads; ++c)
      leads = EvaluatePossibleNextNode(*pGraph, pGraph->GetConnectionDestination(pGraph->GetNodeConnection(node, c)),
                                       false) == 0;
    if (!leads) continue;
    const NodeHandle h(*pGraph, node);
    float dd = d;
    if (filter != nullptr && !filter(*this, h, dd)) continue;
    // The filter may have changed dd. Testing found first lets the first accepted node win even if
    // the filter raised its distance to FLT_MAX or more.
    if (!found || dd < best) {
      best = dd;
      nearestNodeH = h;
      found = true;
    }
  }
  return found;
}

// --- placement ---

void GraphClient::SetPath(PathFinder::Path* pPath, unsigned startIndex) {
  // Dropped before the null check, so passing null ends path following and FindNextNode goes back
  // to scoring connections.
  m_pCurrentPath = nullptr;
  if (pPath == nullptr) return;
  m_pCurrentPath = pPath;
  // This is the index of the node being placed or approached. FindNextNode increments before it
  // reads, so the first node it hands out is startIndex + 1.
  m_PathIndex = startIndex;
  if (pPath->GetNodeCount() > 0) {
    if (const ZwV3d* goal = pPath->GetNode(pPath->GetNodeCount() - 1).GetPosition()) Set4(m_GoalLocation, *goal);
  }
}

bool GraphClient::SetPosition(const guid128_t* pGraphGuid, ZwV3d* pStartPos, ZwV3d* pInitialDirection,
                              bool snapToNearestNode) {
  const Graph* graph = nullptr;
  if (pGraphGuid != nullptr) {
    if (GraphManager* manager = GraphManager::GetSingletonPtr()) graph = manager->FindGraphByID(*pGraphGuid);
  }
  // Without a GUID, or when its graph is not found, the client stays on the graph of its next
  // node, then of its previous one. If neither exists it stops and returns false.
  if (graph == nullptr) graph = m_Nodes[NEXT_NODE].GetGraph();
  if (graph == nullptr) graph = m_Nodes[PREVIOUS_NODE].GetGraph();
  if (graph == nullptr) {
    m_Speed = 0.0f;
    m_Flags |= kFlagStopped;
    return false;
  }
  const NodeHandle previous = m_Nodes[PREVIOUS_NODE], next = m_Nodes[NEXT_NODE];
  if (m_NodeTransitionCallback != nullptr) m_NodeTransitionCallback(*this, previous, next, NodeHandle(), NodeHandle());
  // These must be empty before the search: EvaluatePossibleNextNode would otherwise bar the nodes
  // just visited and could rule out a good start node whose sole way on leads to one of them.
  m_Nodes[PREVIOUS_NODE].Clear();
  m_Nodes[BEFORE_PREVIOUS_NODE].Clear();
  NodeHandle start;
  const ZwV3d from = pStartPos != nullptr ? *pStartPos : ZwV3d{m_Pos[0], m_Pos[1], m_Pos[2]};
  if (!FindNearestStartingNode(from, graph, start, nullptr)) {
    m_Speed = 0.0f;
    m_Flags |= kFlagStopped;
    return false;
  }
  SetPositionToNode(start, pStartPos, pInitialDirection, snapToNearestNode, nullptr);
  return true;
}

void GraphClient::SetPositionToNode(const NodeHandle& startingNodeH, ZwV3d* pStartPos, ZwV3d* pInitialDirection,
                                    bool snapToNearestNode, const NodeHandle* pPreviousNodeH) {
  // The final false drops the current path; SetPositionToPath passes true to keep the one it has
  // just set.
  PlaceAtNode(startingNodeH, pStartPos, pInitialDirection, snapToNearestNode, pPreviousNodeH, false);
}

void GraphClient::SetPositionToPath(PathFinder::Path* pPath, unsigned startIndex, ZwV3d* pStartPos,
                                    ZwV3d* pInitialDirection, bool snapToNearestNode) {
  // The path has to be in place before PlaceAtNode, which with snapping calls FindNextNode at once
  // and so reads the path and its index.
  SetPath(pPath, startIndex);
  Set4(m_PathfindingTarget, 0, 0, 0, 0);
  NodeHandle start;
  // An index beyond the path, or a null path, leaves start empty; PlaceAtNode then finds no next
  // node and stops the client.
  if (pPath != nullptr && startIndex < pPath->GetNodeCount()) start = pPath->GetNode(startIndex);
  PlaceAtNode(start, pStartPos, pInitialDirection, snapToNearestNode, nullptr, true);
}

void GraphClient::StartSegment(const float (&from)[4]) {
  // Set m_Nodes[NEXT_NODE] before calling this, as the end of the segment is read from it. If that
  // node has no position, m_NextPos keeps its old value and the length is measured to there.
  for (int i = 0; i < 4; ++i) m_PreviousNodeLocation[i] = from[i];
  if (const ZwV3d* next = m_Nodes[NEXT_NODE].GetPosition()) Set4(m_NextPos, *next);
  m_CurSegmentLength = Distance4(m_PreviousNodeLocation, m_NextPos);
  m_DistanceTravelled = 0.0f;
}

// With snap the client stands on start and a next node is chosen from it; without, it heads from
// pStartPos, or from where it is, towards start. On a path with startIndex 2, snapping makes node
// 3 the next node and leaves the index at 3, while not snapping makes node 2 the next node and
// leaves the index at 2.
void GraphClient::PlaceAtNode(const NodeHandle& start, ZwV3d* pStartPos, ZwV3d* pInitialDirection, bool snap,
                              const NodeHandle* pPrevious, bool keepPath) {
  m_bAvoidingBlocker = false;
  m_pBlocker = nullptr;
  if (!keepPath) m_pCurrentPath = nullptr;
  // Taken before the handles are overwritten, because Transition at the end reports the old pair
  // beside the new one.
  const NodeHandle oldPrevious = m_Nodes[PREVIOUS_NODE], oldNext = m_Nodes[NEXT_NODE];
  m_Flags &= ~kFlagStopped;
  float segmentStart[4];
  if (snap) {
    // Filling both slots with start replaces the nodes of the earlier walk, so they no longer bar
    // candidates in the choice below; without kFlagMayTurnBack a link back to start itself is
    // still refused.
    m_Nodes[BEFORE_PREVIOUS_NODE] = start;
    m_Nodes[PREVIOUS_NODE] = start;
    const ZwV3d* p = start.GetPosition();
    Set4(segmentStart, p != nullptr ? *p : ZwV3d{m_Pos[0], m_Pos[1], m_Pos[2]});
    // With snap pStartPos is an output and receives the node's position.
    if (pStartPos != nullptr && p != nullptr) *pStartPos = *p;
    m_Nodes[NEXT_NODE].Clear();
    NodeHandle next;
    if (FindNextNode(start, next, false)) m_Nodes[NEXT_NODE] = next;
  } else {
    if (pPrevious != nullptr && static_cast<bool>(*pPrevious)) {
      m_Nodes[PREVIOUS_NODE] = *pPrevious;
    } else {
      m_Nodes[PREVIOUS_NODE].Clear();
    }
    m_Nodes[BEFORE_PREVIOUS_NODE].Clear();
    m_Nodes[NEXT_NODE] = start;
    Set4(segmentStart, pStartPos != nullptr ? *pStartPos : ZwV3d{m_Pos[0], m_Pos[1], m_Pos[2]});
  }
  for (int i = 0; i < 4; ++i) m_Pos[i] = segmentStart[i];
  m_TurnStatus = TURN_STATUS__NOT_TURNING;
  m_DistanceTravelled = 0.0f;
  m_CurrentRoll = 0.0f;
  m_Nodes[FUTURE_NODE].Clear();
  if (!m_Nodes[NEXT_NODE]) {
    m_Flags |= kFlagStopped;
    m_OriginalYaw = m_CurrentYaw = m_WantedYaw = 0.0f;
    m_OriginalPitch = m_CurrentPitch = m_WantedPitch = 0.0f;
  } else {
    StartSegment(segmentStart);
    const float dx = m_NextPos[0] - segmentStart[0], dy = m_NextPos[1] - segmentStart[1],
                dz = m_NextPos[2] - segmentStart[2];
    m_WantedYaw = std::atan2(dx, dz);
    // Pitch is negative when climbing, so a segment rising at 45 degrees gives -pi / 4.
    m_WantedPitch = -std::atan2(dy, std::sqrt(dx * dx + dz * dz));
    if (pInitialDirection != nullptr && !snap) {
      const ZwV3d& d = *pInitialDirection;
      m_CurrentYaw = std::atan2(d.x, d.z);
      m_CurrentPitch = -std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z));
      // The client starts in the middle of a turn, where Update_SmoothTurn shows the yaw halfway
      // between original and wanted. The original is therefore mirrored about the current yaw: for
      // current 0 and wanted 1 it is -1, so the turn starts at -1 + 0.5 * 2 = 0 and ends at 1.
      m_OriginalYaw = CheckAngle(m_CurrentYaw - CheckAngle(m_WantedYaw - m_CurrentYaw));
      m_OriginalPitch = CheckAngle(m_CurrentPitch - CheckAngle(m_WantedPitch - m_CurrentPitch));
      m_HalfTurnDistance = 0.5f * m_CurSegmentLength;
      m_InvHalfTurnDistance = m_HalfTurnDistance != 0.0f ? 1.0f / m_HalfTurnDistance : kNoHalfTurnInverse;
      // No sideways offset: the client turns its heading while its position keeps to the straight
      // line.
      Set4(m_OffsetForTurn, 0, 0, 0, 0);
      m_TurnStatus = TURN_STATUS__FINISHING_TURN;
    } else {
      m_CurrentYaw = m_OriginalYaw = m_WantedYaw;
      m_CurrentPitch = m_OriginalPitch = m_WantedPitch;
      // With snap pInitialDirection is an output and receives the unit direction to the next node,
      // or zero if the two coincide.
      if (pInitialDirection != nullptr) {
        const float len = Length3(dx, dy, dz);
        *pInitialDirection = len > 0.0f ? ZwV3d{dx / len, dy / len, dz / len} : ZwV3d{0, 0, 0};
      }
    }
  }
  Transition(oldPrevious, oldNext);
}

void GraphClient::ReverseDirection() {
  if (!m_Nodes[PREVIOUS_NODE]) return;
  const NodeHandle previous = m_Nodes[PREVIOUS_NODE], formerNext = m_Nodes[NEXT_NODE];
  ZwV3d here{m_Pos[0], m_Pos[1], m_Pos[2]};
  // This drops the current path and makes the node just left the new goal, with the present
  // position as the segment's start.
  SetPositionToNode(previous, &here, nullptr, false, nullptr);
  // Set afterwards because PlaceAtNode clears the slot. It keeps the next choice from turning
  // straight back, unless kFlagMayTurnBack is set, and gives GetHalfWidth its second radius.
  m_Nodes[PREVIOUS_NODE] = formerNext;
}

void GraphClient::SetMaxTurnDistance(float right, float left) {
  m_MaxTurnDistance = right;
  m_MaxLeftTurnDistance = left;
  // A turn under way keeps its shape; the new limits then apply from the next corner prepared.
  if (m_TurnStatus != TURN_STATUS__NOT_TURNING || !m_Nodes[NEXT_NODE]) return;
  // PrepareForNextSegment begins by taking the wanted yaw as current. Once a corner has been
  // prepared, the wanted yaw already belongs to the segment after it, so without these copies the
  // heading would jump there early.
  m_WantedYaw = m_CurrentYaw;
  m_WantedPitch = m_CurrentPitch;
  m_WantedRoll = m_CurrentRoll;
  PrepareForNextSegment(true);
}

int GraphClient::HandleNetworkUnload() {
  // Only the flag is set; speed, nodes and position stay as they were.
  m_Flags |= kFlagStopped;
  return 0;
}

// --- moving ---

void GraphClient::ShiftNodes() {
  // The order matters, since each slot must be copied before it is overwritten. FUTURE_NODE ends
  // up empty, which makes PrepareForNextSegment choose again.
  m_Nodes[BEFORE_PREVIOUS_NODE] = m_Nodes[PREVIOUS_NODE];
  m_Nodes[PREVIOUS_NODE] = m_Nodes[NEXT_NODE];
  m_Nodes[NEXT_NODE] = m_Nodes[FUTURE_NODE];
  m_Nodes[FUTURE_NODE].Clear();
}

GraphClient::GraphClientMoveStatus GraphClient::UpdatePosition(float frameTime, TULM::Havok::CharacterProxy*,
                                                               bool bUseBlockers, bool bCanGoOffGraph,
                                                               PathfindingOptions* pathoptions) {
  if (m_Nodes[NEXT_NODE].GetGraph() == nullptr) {
    HandleNetworkUnload();
    return STATUS__NOT_MOVED;
  }
  float step = m_Speed * frameTime;
  // Written as a negated comparison so that a NaN step is turned away along with zero and negative
  // ones.
  if (!(step > 0.0f)) return STATUS__NOT_MOVED;
  GraphClientMoveStatus status = STATUS__NOT_MOVED;
  for (int arrivals = 0; arrivals < kMaxArrivalsPerUpdate; ++arrivals) {
    // A step may pass several nodes. With 8 of 10 units travelled and a step of 5 the total is 13;
    // Update_ArrivedAtNextNode starts the next segment at 0 and returns 3 in step, which is added
    // here on the next round.
    m_DistanceTravelled += step;
    // When the detour's end lies inside a blocker, coming within 2 units of it counts as arriving,
    // as the point itself is covered.
    const bool reached = m_DistanceTravelled >= m_CurSegmentLength ||
                         ((m_Flags & kFlagDetourEndInBlocker) != 0 && m_CurSegmentLength - m_DistanceTravelled < 2.0f);
    if (!reached) break;
    Set4(m_PathfindingTarget, 0, 0, 0, 0);
    float oldEnd[4];
    for (int i = 0; i < 4; ++i) oldEnd[i] = m_NextPos[i];
    // This is the end of a detour, not of a segment between nodes: the nodes do not shift, and the
    // client goes back to heading for the same next node.
    if (m_bAvoidingBlocker && (m_Flags & kFlagDetourEndInBlocker) == 0) {
      m_bAvoidingBlocker = false;
      m_pBlocker = nullptr;
      if (const ZwV3d* next = m_Nodes[NEXT_NODE].GetPosition()) Set4(m_NextPos, *next);
      const ZwV3d* previous = m_Nodes[PREVIOUS_NODE].GetPosition();
      if (previous != nullptr && !bCanGoOffGraph) {
        Set4(m_PreviousNodeLocation, *previous);
        m_CurSegmentLength = Distance4(m_PreviousNodeLocation, m_NextPos);
        ZwV2d closest{0, 0};
        MinDistPointToLineSq(ZwV2d{oldEnd[0], oldEnd[2]}, ZwV2d{previous->x, previous->z},
                             ZwV2d{m_NextPos[0], m_NextPos[2]}, &closest, true);
        // Places the client on the lane at the point nearest the detour's end, plus 1 unit. From
        // previous (0, 0) to next (10, 0), a detour ending at (4, 2) gives 4 + 1 = 5.
        m_DistanceTravelled = 1.0f + std::sqrt(DistSquared2d(ZwV2d{previous->x, previous->z}, closest));
      } else {
        StartSegment(oldEnd);
      }
      m_TurnStatus = TURN_STATUS__NOT_TURNING;
      status = STATUS__MOVED;
    } else {
      status = Update_ArrivedAtNextNode(step);
      if ((m_Flags & kFlagDetourEndInBlocker) != 0) {
        // The nodes have shifted, but the client stopped short of the covered node. The new
        // segment therefore starts from the end point it was heading for, saved in oldEnd before
        // m_NextPos changed.
        StartSegment(oldEnd);
        m_DistanceTravelled = 0.1f;
        m_Flags &= ~kFlagDetourEndInBlocker;
      }
    }
    if (!(step > 0.0f) || (m_Flags & kFlagStopped) != 0) return status;
  }

  // During a detour m_NextPos holds the waypoint and must not be replaced by the node's position.
  if (!m_bAvoidingBlocker) {
    if (const ZwV3d* next = m_Nodes[NEXT_NODE].GetPosition()) Set4(m_NextPos, *next);
  }
  float p[4] = {0, 0, 0, 0};
  if (m_CurSegmentLength > 0.0f) {
    const float t = m_DistanceTravelled / m_CurSegmentLength;
    for (int i = 0; i < 3; ++i) p[i] = m_PreviousNodeLocation[i] + t * (m_NextPos[i] - m_PreviousNodeLocation[i]);
    p[3] = 1.0f;
  }
  const ZwV3d* next = m_Nodes[NEXT_NODE].GetPosition();
  if (next == nullptr) return STATUS__NOT_MOVED;
  if (bUseBlockers) {
    const PathfindingOptions defaults;
    const PathfindingOptions& options = pathoptions != nullptr ? *pathoptions : defaults;
    const ZwV2d S{p[0], p[2]}, E{next->x, next->z};
    float q[4];
    Set4(q, *next);
    const GraphClientMoveStatus avoid = bCanGoOffGraph ? CanGoOffGraphUpdatePosition(S, E, p, q, options)
                                                       : StayOnGraphUpdatePosition(S, E, p[1], options);
    // Returns before m_Pos is updated, so the client stays where it was until the caller has found
    // another route.
    if (avoid == STATUS__REPATH) return STATUS__REPATH;
  }
  Update_TravellingBetweenNodes();
  return STATUS__MOVED;
}

GraphClient::GraphClientMoveStatus GraphClient::Update_ArrivedAtNextNode(float& distanceThisSim) {
  // With false no curve is laid out: the node has been reached, so there is no room left for the
  // first half of a turn.
  if (!m_Nodes[FUTURE_NODE]) PrepareForNextSegment(false);
  if (!m_Nodes[FUTURE_NODE]) {
    // A dead end shifts the nodes as well: the reached node becomes the previous one and the next
    // one is empty. Setting distanceThisSim to 0 ends the loop in UpdatePosition.
    m_DistanceTravelled = 0.0f;
    m_Nodes[BEFORE_PREVIOUS_NODE] = m_Nodes[PREVIOUS_NODE];
    m_Nodes[PREVIOUS_NODE] = m_Nodes[NEXT_NODE];
    m_Nodes[NEXT_NODE] = m_Nodes[FUTURE_NODE];
    if (const ZwV3d* p = m_Nodes[PREVIOUS_NODE].GetPosition()) Set4(m_PreviousNodeLocation, *p);
    m_Flags |= kFlagStopped;
    m_Speed = 0.0f;
    distanceThisSim = 0.0f;
    Transition(m_Nodes[BEFORE_PREVIOUS_NODE], m_Nodes[PREVIOUS_NODE]);
    return STATUS__HIT_DEAD_END;
  }
  // The first half of the curve is done, so the second half carries on past the node with the same
  // turn data. In other cases the angles jump to the wanted ones here.
  if ((m_Flags & kFlagNoSmoothTurn) == 0 && m_TurnStatus == TURN_STATUS__STARTING_TURN) {
    m_TurnStatus = TURN_STATUS__FINISHING_TURN;
  } else {
    if ((m_Flags & kFlagKeepPitch) == 0 && m_CurrentPitch != m_WantedPitch)
      m_CurrentPitch = m_OriginalPitch = m_WantedPitch;
    if ((m_Flags & kFlagKeepYaw) == 0 && m_CurrentYaw != m_WantedYaw) m_CurrentYaw = m_OriginalYaw = m_WantedYaw;
  }
  // PrepareForNextSegment leaves the yaw alone for such a U-turn, so the heading flips at the node
  // itself.
  if ((m_Flags & kFlagSnapOnUTurn) != 0 && m_Nodes[FUTURE_NODE] == m_Nodes[PREVIOUS_NODE] &&
      (m_Flags & kFlagKeepYaw) == 0) {
    const ZwV3d* f = m_Nodes[FUTURE_NODE].GetPosition();
    const ZwV3d* n = m_Nodes[NEXT_NODE].GetPosition();
    if (f != nullptr && n != nullptr) m_WantedYaw = m_OriginalYaw = m_CurrentYaw = std::atan2(f->x - n->x, f->z - n->z);
  }
  ShiftNodes();
  // The overshoot must be taken before StartSegment, which resets both values, and the nodes
  // shifted before it, since it reads the new next node.
  distanceThisSim = m_DistanceTravelled - m_CurSegmentLength;
  float reached[4];
  for (int i = 0; i < 4; ++i) reached[i] = m_NextPos[i];
  if (const ZwV3d* p = m_Nodes[PREVIOUS_NODE].GetPosition()) Set4(reached, *p);
  StartSegment(reached);
  // After the shift these two slots hold what were the previous and next nodes, which is the old
  // pair Transition expects.
  Transition(m_Nodes[BEFORE_PREVIOUS_NODE], m_Nodes[PREVIOUS_NODE]);
  return STATUS__MOVED;
}

// Picks the future node if there is none and works out the angles for the segment after the next
// node. With computeDataForTurn it also lays out the corner curve; without, the client takes the
// new heading at once.
void GraphClient::PrepareForNextSegment(bool computeDataForTurn) {
  if (!m_Nodes[FUTURE_NODE]) {
    NodeHandle future;
    if (FindNextNode(m_Nodes[NEXT_NODE], future, (m_Flags & kFlagEnterDisabled) != 0)) m_Nodes[FUTURE_NODE] = future;
  }
  const ZwV3d* f = m_Nodes[FUTURE_NODE].GetPosition();
  const ZwV3d* n = m_Nodes[NEXT_NODE].GetPosition();
  if (f == nullptr || n == nullptr) return;
  float dx = f->x - n->x, dy = f->y - n->y, dz = f->z - n->z;
  const float L = Length3(dx, dy, dz);
  if (L > 0.0f) {
    dx /= L;
    dy /= L;
    dz /= L;
  }
  const bool uTurn = m_Nodes[FUTURE_NODE] == m_Nodes[PREVIOUS_NODE];
  const bool snapUTurn = (m_Flags & kFlagSnapOnUTurn) != 0 && uTurn;
  const bool keepYaw = (m_Flags & kFlagKeepYaw) != 0, keepPitch = (m_Flags & kFlagKeepPitch) != 0;
  if (!snapUTurn) {
    // The wanted yaw is about to be overwritten with that of the coming segment, so the present
    // segment's heading is settled first.
    if (m_CurrentYaw != m_WantedYaw && !keepYaw) m_CurrentYaw = m_WantedYaw;
    m_WantedYaw = std::atan2(dx, dz);
  }
  m_WantedPitch = -std::atan2(dy, std::sqrt(dx * dx + dz * dz));
  if ((m_Flags & kFlagBank) != 0) m_WantedRoll = m_CurrentRoll = 0.0f;
  m_TurnStatus = TURN_STATUS__NOT_TURNING;
  if (!computeDataForTurn) {
    if (!keepPitch) m_OriginalPitch = m_CurrentPitch = m_WantedPitch;
    if (!keepYaw) m_OriginalYaw = m_CurrentYaw = m_WantedYaw;
    return;
  }
  if ((m_Flags & kFlagNoSmoothTurn) != 0) return;
  if (snapUTurn) {
    m_OriginalYaw = m_CurrentYaw = m_WantedYaw;
    m_OriginalPitch = m_CurrentPitch = m_WantedPitch;
    return;
  }
  const bool pitchChanges = !keepPitch && m_OriginalPitch != m_WantedPitch;
  // A corner that changes neither yaw nor pitch needs no curve, and the status stays NOT_TURNING.
  if (m_WantedYaw == m_OriginalYaw && (keepPitch || m_OriginalPitch == m_WantedPitch)) return;
  // Half of the shorter segment, so that the curves at its two ends do not overlap. Segments of 20
  // and 12 give 6, or 12 with kFlagFullCorner; with 16 of the 20 already travelled the 4 left cut
  // it to 4.
  float h = m_CurSegmentLength < L ? m_CurSegmentLength : L;
  if ((m_Flags & kFlagFullCorner) == 0) h *= 0.5f;
  const float ahead = m_CurSegmentLength - m_DistanceTravelled;
  if (h > ahead) h = ahead;
  if (h < 0.0f) h = 0.0f;
  // A limit for right turns of 0 or less switches off both limits. A wanted yaw greater than the
  // original counts as a left turn here.
  if (m_MaxTurnDistance > 0.0f) {
    const bool left = CheckAngle(m_OriginalYaw - m_WantedYaw) < 0.0f;
    const float cap = left ? m_MaxLeftTurnDistance : m_MaxTurnDistance;
    if (cap > 0.0f && h > cap) h = cap;
  }
  m_HalfTurnDistance = h;
  m_InvHalfTurnDistance = h != 0.0f ? 1.0f / h : kNoHalfTurnInverse;
  // A quarter of the turn angle. Update_SmoothTurn doubles it at the node, so a 90 degree corner
  // banks up to 45 degrees.
  if ((m_Flags & kFlagBank) != 0 && m_WantedYaw != m_OriginalYaw)
    m_WantedRoll = 0.25f * CheckAngle(m_OriginalYaw - m_WantedYaw);
  // The offset is a quarter of h times the change of unit direction, pointing into the corner.
  // Coming along +z, leaving along +x with h = 8, it is (2, -2) in x and z. This size gives both
  // halves of the curve the same tangent at the node.
  const float a = m_CurSegmentLength > 0.0f ? 0.25f * h / m_CurSegmentLength : 0.0f;
  const float b = L > 0.0f ? 0.25f * h / L : a;
  m_OffsetForTurn[0] = b * (f->x - n->x) - a * (n->x - m_PreviousNodeLocation[0]);
  m_OffsetForTurn[2] = b * (f->z - n->z) - a * (n->z - m_PreviousNodeLocation[2]);
  // Climbing pitch is negative, so going from level to a pitch of -0.2 with h = 8 lifts the path
  // by 0.4 at the node.
  m_OffsetForTurn[1] = pitchChanges ? 0.25f * h * (m_OriginalPitch - m_WantedPitch) : 0.0f;
  m_OffsetForTurn[3] = 0.0f;
}

void GraphClient::Update_TravellingBetweenNodes() {
  if (!m_Nodes[NEXT_NODE]) return;
  float t = 0.0f;
  if (m_CurSegmentLength > 0.0f) {
    t = m_DistanceTravelled / m_CurSegmentLength;
    // Worked out afresh from the straight line on each update, so the offset that
    // Update_SmoothTurn adds does not build up.
    for (int i = 0; i < 3; ++i) m_Pos[i] = m_PreviousNodeLocation[i] + t * (m_NextPos[i] - m_PreviousNodeLocation[i]);
  }
  if (m_bAvoidingBlocker) m_TurnStatus = TURN_STATUS__NOT_TURNING;
  const bool smooth = (m_Flags & kFlagNoSmoothTurn) == 0;
  switch (m_TurnStatus) {
    case TURN_STATUS__FINISHING_TURN:
      // The second half ends after h units or at 66 percent of the segment, whichever comes first;
      // the wanted angles are then taken exactly.
      if (m_DistanceTravelled < m_HalfTurnDistance && t < 0.66f) {
        if (smooth) Update_SmoothTurn(m_DistanceTravelled);
      } else {
        if (smooth) {
          if ((m_Flags & kFlagKeepYaw) == 0) m_CurrentYaw = m_WantedYaw;
          if ((m_Flags & kFlagKeepPitch) == 0) m_CurrentPitch = m_WantedPitch;
        }
        m_TurnStatus = TURN_STATUS__NOT_TURNING;
        if ((m_Flags & kFlagBank) != 0) m_CurrentRoll = 0.0f;
      }
      break;
    case TURN_STATUS__NOT_TURNING:
      // The future node is chosen well before the corner, which is what lets GetNextTurnInfo
      // announce the turn ahead of time.
      if (!m_Nodes[FUTURE_NODE]) {
        PrepareForNextSegment(true);
      } else if (m_CurSegmentLength - m_DistanceTravelled < m_HalfTurnDistance) {
        m_TurnStatus = TURN_STATUS__STARTING_TURN;
      }
      if (smooth) Update_SmoothTurn(m_DistanceTravelled - m_CurSegmentLength);
      break;
    case TURN_STATUS__STARTING_TURN:
      if (smooth) Update_SmoothTurn(m_DistanceTravelled - m_CurSegmentLength);
      break;
  }
}

// d is the signed distance from the corner node, negative before it and positive after. With h =
// 4, w goes 0, 1, 0 and along goes 0, 1, 2 for d = -4, 0, 4, so half the turn is done at the node
// and all of it at the end.
void GraphClient::Update_SmoothTurn(float d) {
  if (m_TurnStatus == TURN_STATUS__NOT_TURNING) return;
  const float w = m_InvHalfTurnDistance * (m_HalfTurnDistance - std::fabs(d));
  if (m_WantedRoll != 0.0f) m_CurrentRoll = 2.0f * m_WantedRoll * w;
  const float along = m_InvHalfTurnDistance * (m_HalfTurnDistance + d);
  if ((m_Flags & kFlagKeepYaw) == 0 && m_WantedYaw != m_OriginalYaw)
    m_CurrentYaw = CheckAngle(m_OriginalYaw + 0.5f * CheckAngle(m_WantedYaw - m_OriginalYaw) * along);
  if ((m_Flags & kFlagKeepPitch) == 0 && m_WantedPitch != m_OriginalPitch)
    m_CurrentPitch = CheckAngle(m_OriginalPitch + 0.5f * CheckAngle(m_WantedPitch - m_OriginalPitch) * along);
  // Squaring w lets the offset fade in and out without a kink where the curve meets the straight
  // line.
  for (int i = 0; i < 3; ++i) m_Pos[i] += w * w * m_OffsetForTurn[i];
}

// --- detours ---

GraphClient::GraphClientMoveStatus GraphClient::StayOnGraphUpdatePosition(const ZwV2d& S, const ZwV2d& E, float height,
                                                                          const PathfindingOptions& options) {
  // Tries to pass the blocker without leaving the lane between the previous and next nodes. With
  // no PathFinder, or nothing in the way, the move goes on unchanged.
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (finder == nullptr) return STATUS__MOVED;
  DynamicBlocker* blocker = finder->CheckBlockers(S, E, nullptr, &options, height);
  if (blocker == nullptr) return STATUS__MOVED;
  m_bAvoidingBlocker = true;
  m_pBlocker = blocker;
  const ZwV3d* prev = m_Nodes[PREVIOUS_NODE].GetPosition();
  const ZwV3d* next = m_Nodes[NEXT_NODE].GetPosition();
  const ZwV2d laneStart = prev != nullptr ? ZwV2d{prev->x, prev->z} : ZwV2d{m_Pos[0], m_Pos[2]};
  const ZwV2d laneEnd = next != nullptr ? ZwV2d{next->x, next->z} : ZwV2d{m_Pos[0], m_Pos[2]};
  const float halfWidth = GetHalfWidth();
  auto tryside = [&](ZwV2d& waypoint) {
    // Fresh copies for each try, because both are handed to ModEndPoint and the second side must
    // start from the original S and E.
    ZwV2d start = S, end = E;
    waypoint = finder->ModEndPoint(start, end, *blocker, &options, 0, (m_Flags & kFlagDetourSide) != 0, false);
    if (finder->CheckBlockers(start, waypoint, blocker, &options, blocker->m_fHeight) != nullptr) return false;
    // The waypoint must lie within the lane's half width at the client's present place, compared
    // in squares to avoid a root.
    return MinDistPointToLineSq(waypoint, laneStart, laneEnd, nullptr, true) <= halfWidth * halfWidth;
  };
  ZwV2d waypoint{0, 0};
  if (!tryside(waypoint)) {
    // The side that worked is remembered in the flag, so the next detour tries it first. If both
    // sides fail, the caller is asked for a new path.
    m_Flags ^= kFlagDetourSide;
    if (!tryside(waypoint)) {
      m_TurnStatus = TURN_STATUS__NOT_TURNING;
      return STATUS__REPATH;
    }
  }
  // The detour is flat: x and z come from the waypoint while m_NextPos keeps its height.
  m_NextPos[0] = waypoint.x;
  m_NextPos[2] = waypoint.y;
  for (int i = 0; i < 4; ++i) m_PreviousNodeLocation[i] = m_Pos[i];
  m_DistanceTravelled = 0.0f;
  m_CurSegmentLength = Distance4(m_PreviousNodeLocation, m_NextPos);
  m_TurnStatus = TURN_STATUS__NOT_TURNING;
  return STATUS__MOVED;
}

GraphClient::GraphClientMoveStatus GraphClient::CanGoOffGraphUpdatePosition(ZwV2d S, ZwV2d E, float (&P)[4],
                                                                            float (&Q)[4],
                                                                            const PathfindingOptions& options) {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  if (finder == nullptr) return STATUS__MOVED;
  // Raises both ends for the ray tests. P is lowered again before it becomes the start of the new
  // segment.
  P[1] += kSightLineHeight;
  Q[1] += kSightLineHeight;
  const bool zeroTarget = IsZero4(m_PathfindingTarget);
  // True when the client has no stored waypoint, or one within 1 unit of the next node in the
  // ground plane; false means it is still heading for a detour waypoint elsewhere.
  bool inUse = zeroTarget || DistSquared2d(ZwV2d{m_PathfindingTarget[0], m_PathfindingTarget[2]}, E) < 1.0f;
  // An all-zero target stands for no target: the sight line and the detour
  // end at the next node.
  if (inUse && !zeroTarget)
    for (int i = 0; i < 3; ++i) Q[i] = m_PathfindingTarget[i];
  DynamicBlocker* blocker = finder->CheckBlockers(S, E, nullptr, &options, P[1]);
  if (blocker != nullptr && inUse && blocker->Contains(E)) {
    m_Flags |= kFlagDetourEndInBlocker;
  } else {
    m_Flags &= ~kFlagDetourEndInBlocker;
  }
  if (blocker == nullptr) {
    inUse = true;
  } else if (!inUse) {
    const ZwV2d old{m_PathfindingTarget[0], m_PathfindingTarget[2]};
    // The next node is covered but the stored waypoint is still free of blockers, so the client
    // keeps to it instead of planning again on each update.
    if (finder->CheckBlockers(S, old, nullptr, &options, P[1]) == nullptr) {
      E = old;
      m_NextPos[0] = old.x;
      m_NextPos[2] = old.y;
      blocker = nullptr;
    } else {
      inUse = true;
    }
  }
  if (blocker == nullptr) {
    if (inUse) return STATUS__MOVED;
    float to[4];
    for (int i = 0; i < 4; ++i) to[i] = m_PathfindingTarget[i];
    // The blockers are clear, but other collision may still close the way to the waypoint. If the
    // ray hits nothing the current detour goes on with its progress kept; otherwise a new one is
    // planned, with a null blocker.
    if (!m_PathingTraceCallback(*this, P, to)) return STATUS__MOVED;
  }
  m_bAvoidingBlocker = true;
  m_pBlocker = blocker;
  float target[4];
  if (!RecurseAndSetTargetPosition(S, E, P, Q, target, 4, false, options)) {
    Set4(m_PathfindingTarget, 0, 0, 0, 0);
    return STATUS__REPATH;
  }
  for (int i = 0; i < 4; ++i) m_PathfindingTarget[i] = target[i];
  m_NextPos[0] = target[0];
  m_NextPos[2] = target[2];
  P[1] -= kSightLineHeight;
  for (int i = 0; i < 4; ++i) m_PreviousNodeLocation[i] = P[i];
  m_CurSegmentLength = Distance4(m_PreviousNodeLocation, m_NextPos);
  m_DistanceTravelled = 0.0f;
  m_TurnStatus = TURN_STATUS__NOT_TURNING;
  return STATUS__MOVED;
}

// Finds the first stop of a route from start to end, splitting it at a waypoint beside whatever
// blocks it. On success vOut is the end itself or the first waypoint; after a failure its content
// means nothing. Each split uses one level of depth, so a depth of 4 allows at most 341 calls.
bool GraphClient::RecurseAndSetTargetPosition(ZwV2d Start2d, ZwV2d End2d, const float (&Start4f)[4],
                                              const float (&End4f)[4], float (&vOut)[4], int depth, bool altpath,
                                              const PathfindingOptions& options) {
  PathFinder* finder = PathFinder::GetSingletonPtr();
  DynamicBlocker* blocker = finder != nullptr ? finder->CheckBlockers(Start2d, End2d, nullptr, &options, Start4f[1]) : nullptr;
  if (blocker == nullptr) {
    float from[4], to[4];
    for (int i = 0; i < 4; ++i) {
      from[i] = Start4f[i];
      to[i] = End4f[i];
    }
    if (m_PathingTraceCallback(*this, from, to)) return false;
    for (int i = 0; i < 4; ++i) vOut[i] = End4f[i];
    return true;
  }
  if (depth <= 0) return false;
  const bool endInside = blocker->Contains(End2d);
  const float rise = End4f[1] - Start4f[1];
  const float whole = DistSquared2d(Start2d, End2d);
  auto waypoint = [&](bool side, float (&W4)[4]) {
    ZwV2d start = Start2d, end = End2d;
    const ZwV2d W = finder->ModEndPoint(start, end, *blocker, &options, 0, side, false);
    float y = Start4f[1];
    // Follows the slope when the ends differ by more than 1 unit in height. With a rise of 4 over
    // 10 units, a waypoint 5 units out is lifted by 4 * sqrt(25 / 100) = 2.
    if (std::fabs(rise) > 1.0f && whole > 0.0f) y = Start4f[1] + rise * std::sqrt(DistSquared2d(Start2d, W) / whole);
    Set4(W4, W.x, y, W.y);
    return W;
  };
  float W4[4];
  // An end inside the blocker skips the first side, so just one side is tried for it.
  if (!endInside) {
    const ZwV2d W = waypoint(altpath, W4);
    // The far half is solved first and the near half last, because both write vOut and the near
    // half's result, the stop to make first, has to remain.
    if (RecurseAndSetTargetPosition(W, End2d, W4, End4f, vOut, depth - 1, !altpath, options) &&
        RecurseAndSetTargetPosition(Start2d, W, Start4f, W4, vOut, depth - 1, !altpath, options))
      return true;
  }
  const ZwV2d W = waypoint(!altpath, W4);
  return RecurseAndSetTargetPosition(W, End2d, W4, End4f, vOut, depth - 1, altpath, options) &&
         RecurseAndSetTargetPosition(Start2d, W, Start4f, W4, vOut, depth - 1, altpath, options);
}

}  // namespace TULM::Framework::Navigation
