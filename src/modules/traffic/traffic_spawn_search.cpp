// The traffic manager's search for a spawn point: the ring round the camera,
// the candidate nodes nearest a point ahead of it, the scoring of a point,
// placement at nodes or every 10 m along road connections, and the tests for
// crowding and for physical blockers.
#include <cmath>
#include <cstdlib>
#include <new>

#include "engine/core/random.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/toolkits/group_manager.h"
#include "modules/traffic/traffic_manager.h"
#include "navigation/graph_manager.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physkit/phantom.h"
#include "physkit/world.h"

namespace TULM::Modules {

namespace {

using Graph = Framework::Navigation::Graph;

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Gives 0 for a null graph, a missing property or a failed read, so callers treat absent data as
// no flags set.
std::uint32_t PropertyWord(const Graph* graph, std::uint16_t instance, std::uint32_t id) {
  if (graph == nullptr) return 0;
  Graph::Property p;
  unsigned word = 0;
  if (!graph->GetPropertyByInstanceIndex(instance, id, p) || !p.GetUInt32(word)) return 0;
  return word;
}

}  // namespace

std::uint32_t TrafficManager::NodeSpawnFlags(const Graph* graph, const Graph::Node& node) {
  return PropertyWord(graph, node.m_iPropertyInstance, kNodeSpawnFlags);
}

const TrafficManager::Graph* TrafficManager::FindSpawnGraph() const {
  const Framework::Navigation::GraphManager* graphs = Framework::Navigation::GraphManager::GetSingletonPtr();
  return graphs != nullptr ? graphs->FindGraphByID(m_SpawnGraphID) : nullptr;
}

// Either property can close a connection to spawning, and only bit 0 of each counts.
bool CheckConnectionFlags(const Graph* graph, const Graph::Connection& conn) {
  return (PropertyWord(graph, conn.m_iPropertyInstance, TrafficManager::kConnectionNoSpawn) & 0x1u) == 0 &&
         (PropertyWord(graph, conn.m_iPropertyInstance, TrafficManager::kCrosswalkNoSpawn) & 0x1u) == 0;
}

// The caller passes only the candidates listed before from. With A at index 2 and B at 5, A to B
// passes because the list stops short of B, while B to A is refused if A has an open connection
// back. If that connection is missing or closed, B to A is still tried, so the road isn't lost.
bool CheckConnectionForSpawn(const Graph* graph, const Graph::Connection& conn, const Graph::Node& from,
                             const Graph::Node& to, const Graph::Node* const* candidates, unsigned count) {
  if (!CheckConnectionFlags(graph, conn)) return false;
  for (unsigned i = 0; i < count; ++i) {
    if (candidates[i] != &to) continue;
    // The road between two candidates is tried from one end only.
    const Graph::Connection* back = graph->GetNodeConnectionFromDestination(to, from);
    if (back != nullptr && CheckConnectionFlags(graph, *back)) return false;
    break;
  }
  return true;
}

// ---------------------------------------------------------------------------
// The candidate visitor

TrafficManagerNodeVisitor::TrafficManagerNodeVisitor(TrafficManager* tm, const Graph* graph, float minSq, float maxSq,
                                                     float minOnscreenSq, float maxOffscreenSq, const ZwV3d* cameraPos)
    : m_pTM(tm),
      m_pGraph(graph),
      m_minSpawnDistSq(minSq),
      m_maxSpawnDistSq(maxSq),
      m_minOnscreenSpawnDistSq(minOnscreenSq),
      m_maxOffscreenSpawnDistSq(maxOffscreenSq),
      m_pCameraPos(cameraPos),
      m_maxNodeDistSq((tm->m_Flags & TrafficManager::kFlagAlongConnections) != 0 ? maxSq * 25.0f : maxSq) {}

// Without kFlagAlongConnections a node must pass the full scoring here. With it, the node only has
// to lead to usable road, and the points are scored later.
bool TrafficManagerNodeVisitor::VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d&) {
  const ZwV3d& pos = graph.GetNodePos(node);
  const float d = DistSq(*m_pCameraPos, pos);
  if (d > m_maxNodeDistSq) return true;
  if ((TrafficManager::NodeSpawnFlags(&graph, node) & TrafficManager::kSpawnNotCandidate) != 0) return false;
  const bool along = (m_pTM->m_Flags & TrafficManager::kFlagAlongConnections) != 0;
  bool candidate = false;
  if (!along) {
    candidate = m_pTM->CheckSpawnNode(&graph, node, pos, *m_pCameraPos, m_minSpawnDistSq, m_maxSpawnDistSq,
                                      m_minOnscreenSpawnDistSq, m_maxOffscreenSpawnDistSq) != NODE_SCORE__INVALID;
  } else {
    // A node too close to the camera still counts if a neighbour lies beyond the minimum, since
    // the road between them can cross into the ring.
    candidate = d >= m_minSpawnDistSq;
    for (unsigned c = 0; !candidate && c < node.m_nConnection; ++c) {
      const Graph::Node& to = graph.GetConnectionDestination(graph.GetNodeConnection(node, c));
      candidate = DistSq(*m_pCameraPos, graph.GetNodePos(to)) >= m_minSpawnDistSq;
    }
  }
  if (!candidate) return false;
  m_nodeList[m_nodeListSize++] = &node;
  // Stopping here keeps the next write inside m_nodeList.
  if (m_nodeListSize >= kMaxNodes) return true;
  // The limit starts at 5 times the maximum distance (25 squared), which admits far nodes whose
  // roads reach back into the ring. With 4 candidates in hand it drops to 1.1 times, as 1.1
  // squared is 1.21.
  if (along && m_nodeListSize >= 4) m_maxNodeDistSq = 1.21f * m_maxSpawnDistSq;
  return false;
}

// ---------------------------------------------------------------------------
// The ring and the scoring

float TrafficManager::GetCameraPositionAndFutureDistanceSq(ZwV3d& cameraPos) const {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  cameraPos = cameras != nullptr ? cameras->GetActiveCamPos(0) : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d v;
  GetPlayerVelocityVector(&v);
  // 3.24 is 1.8 squared, so this is the squared distance covered in 1.8 s: 10 m/s gives 100 * 3.24
  // = 324, or 18 m.
  return (v.x * v.x + v.y * v.y + v.z * v.z) * 3.2399998f;
}

float TrafficManager::CalculateSpawnDistances(float& minSq, float& maxSq, float& minOnscreenSq, float& maxOffscreenSq,
                                              ZwV3d& cameraPos, ZwV3d* searchCentre) {
  float mn = m_MinSpawnDistance, mx = m_MaxSpawnDistance, minOn = m_MinOnscreenSpawnDistance;
  float maxOff = m_MaxOffscreenSpawnDistance;
  // A limit of zero or less borrows another one. Doing so before the interior halving means the
  // borrowed value is halved as well.
  if (maxOff <= 0.0f) maxOff = (m_Flags & kFlagOffscreenFromOnscreenMin) != 0 ? minOn : mx;
  if (InteriorSpawnRulesAreInEffect()) {
    mn *= 0.5f;
    mx *= 0.5f;
    minOn *= 0.5f;
    maxOff *= 0.5f;
  }
  if (minOn > mx - 5.0f) minOn = mx - 5.0f;
  minSq = mn * mn;
  maxSq = mx * mx;
  minOnscreenSq = minOn * minOn;
  maxOffscreenSq = maxOff * maxOff;
  const float f = GetCameraPositionAndFutureDistanceSq(cameraPos);
  // Squares are added, not distances: a 100 m maximum with 18 m of look-ahead gives 10000 + 324,
  // about 101.6 m.
  maxSq += f;
  minOnscreenSq += f;
  maxOffscreenSq -= f;
  // Speed can push the offscreen limit below the minimum, even below zero, leaving no ring. With
  // 900 - 2916 = -2016 and a 20 m minimum, the limit becomes 400 + 25 = 425, about 20.6 m.
  if (maxOffscreenSq < minSq + 25.0f) maxOffscreenSq = minSq + 25.0f;
  if (searchCentre != nullptr) {
    const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
    if (cameras == nullptr) {
      *searchCentre = cameraPos;
    } else {
      const float yaw = cameras->GetActiveCamRot(0).y;
      // The search centre moves farther ahead with speed: 7.5 m at rest, 25.5 m at 10 m/s.
      const float ahead = 7.5f + std::sqrt(f);
      *searchCentre = ZwV3d{cameraPos.x + std::sin(yaw) * ahead, cameraPos.y, cameraPos.z + std::cos(yaw) * ahead};
    }
  }
  return f;
}

// A null graph skips the node flags, so a point part-way along a road is judged by distance and
// visibility alone, even under kFlagPreferredNodesOnly.
NodeSpawnScore TrafficManager::CheckSpawnNode(const Graph* graph, const Graph::Node& node, const ZwV3d& pos,
                                              const ZwV3d& cameraPos, float minSq, float maxSq, float minOnscreenSq,
                                              float maxOffscreenSq) const {
  NodeSpawnScore score = NODE_SCORE__VALID;
  std::uint32_t p = 0;
  if (graph != nullptr) {
    p = NodeSpawnFlags(graph, node);
    if ((p & kSpawnNever) != 0) return NODE_SCORE__INVALID;
    if ((p & kSpawnPreferred) != 0) score = NODE_SCORE__PREFERRED;
    if ((m_Flags & kFlagPreferredNodesOnly) != 0 && score < NODE_SCORE__PREFERRED) return NODE_SCORE__INVALID;
  }
  const float d = DistSq(pos, cameraPos);
  if (d < minSq || d > maxSq) return NODE_SCORE__INVALID;
  const bool outOfSight = (m_Flags & kFlagIgnoreCamera) != 0 || (p & kSpawnOutOfSight) != 0 ||
                          OffCamera(pos, true, (m_Flags & kFlagWidenCone) != 0);
  // Points out of sight must be near enough, points in view far enough. With limits of 60 m
  // offscreen and 80 m onscreen, a point at 70 m fails both ways, while one at 90 m can pass only
  // in view.
  if (outOfSight ? d > maxOffscreenSq : d < minOnscreenSq) return NODE_SCORE__INVALID;
  return score;
}

// ---------------------------------------------------------------------------
// The search

bool TrafficManager::FindValidSpawnPosition(ZwV3d& pos, const Graph::Node*& node) {
  const Graph* graph = FindSpawnGraph();
  if (graph == nullptr || graph->GetNodeCount() == 0) return false;
  float minSq, maxSq, minOnSq, maxOffSq;
  ZwV3d cam, centre;
  CalculateSpawnDistances(minSq, maxSq, minOnSq, maxOffSq, cam, &centre);
  TrafficManagerNodeVisitor visitor(this, graph, minSq, maxSq, minOnSq, maxOffSq, &cam);
  graph->VisitNearestNodes(centre, visitor, 3.4028235e38f);
  const unsigned n = visitor.m_nodeListSize;
  if (n == 0) return false;
  // A random first candidate varies the result, and the wrap-around below still reaches the others
  // before the search gives up.
  const unsigned s = n > 1 ? ZpRandom() % n : 0;
  const bool along = (m_Flags & kFlagAlongConnections) != 0;
  for (unsigned k = 0; k < n; ++k) {
    const unsigned i = (s + k) % n;
    const Graph::Node& from = *visitor.m_nodeList[i];
    const ZwV3d& start = graph->GetNodePos(from);
    if (!along) {
      if (CheckSpawnPointForBlockers(start)) continue;
      pos = start;
      node = &from;
      return true;
    }
    const float e0 = (NodeSpawnFlags(graph, from) & kSpawnNever) != 0 ? 5.0f : 0.0f;
    const unsigned count = from.m_nConnection;
    if (count == 0) continue;
    const unsigned r = count > 1 ? ZpRandom() % count : 0;
    for (unsigned c = 0; c < count; ++c) {
      const Graph::Connection& conn = graph->GetNodeConnection(from, (r + c) % count);
      const Graph::Node& to = graph->GetConnectionDestination(conn);
      if (!CheckConnectionForSpawn(graph, conn, from, to, visitor.m_nodeList, i)) continue;
      const ZwV3d& end = graph->GetNodePos(to);
      ZwV3d dir{end.x - start.x, end.y - start.y, end.z - start.z};
      const float length = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
      if (!(length > 0.0f)) continue;
      dir = ZwV3d{dir.x / length, dir.y / length, dir.z / length};
      float e1 = length - e0;
      if ((NodeSpawnFlags(graph, to) & kSpawnNever) != 0) e1 -= 5.0f;
      if (!(e0 < e1)) continue;
      // Positions lie 10 m apart from e0. A 35 m road with both ends barred has e0 = 5 and e1 =
      // 30, so int(2.5) + 1 = 3 positions: 5, 15 and 25 m.
      const int positions = static_cast<int>(0.1f * (e1 - e0)) + 1;
      float t = e0;
      if (positions > 1) t = e0 + 10.0f * static_cast<float>(ZpRandom() % static_cast<unsigned>(positions));
      for (int j = 0; j < positions; ++j) {
        const ZwV3d p{start.x + dir.x * t, start.y + dir.y * t, start.z + dir.z * t};
        // The node's own spawn flags count only at the node itself.
        if (CheckSpawnNode(t == 0.0f ? graph : nullptr, from, p, cam, minSq, maxSq, minOnSq, maxOffSq) !=
                NODE_SCORE__INVALID &&
            !CheckSpawnPointForBlockers(p)) {
          pos = p;
          node = &from;
          return true;
        }
        t += 10.0f;
        // Wrapping covers the positions before a random start: from 15 m the next is 25, then 35
        // is past 30 and becomes 5.
        if (t > e1) t = e0;
      }
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Blockers

bool TrafficManager::CheckSpawnPointForBlockers(const ZwV3d& pos) {
  // True means blocked. The sibling test still applies when kFlagNoBlockerTest turns the physics
  // test off.
  if (CheckForNearbyChildren(pos)) return true;
  return (m_Flags & kFlagNoBlockerTest) == 0 && CheckSpawnCollisions(pos);
}

bool TrafficManager::CheckForNearbyChildren(const ZwV3d& pos) const {
  float r = m_MinSpawnDistanceFromSiblingSquared;
  if (r <= 0.0f) return false;
  if ((m_Flags & kFlagSiblingDistanceBySpeed) != 0) {
    const float f = GetPlayerVelocityScalingFactor();
    // The setting is a squared distance, so it grows by (1 + f) squared: f = 0.5 gives 2.25, which
    // is 1.5 times the distance.
    r *= 1.0f + 2.0f * f + f * f;
  }
  const Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  // With a sibling group set, its members replace m_SpawnedList for this test; the two are not
  // combined.
  if (m_SiblingGroupHandle != 0xFFFFFFFF && groups != nullptr) {
    for (const Framework::Entity* e : groups->FindGroupMembers(static_cast<int>(m_SiblingGroupHandle)))
      if (e != nullptr && e->DistanceToPositionSq(pos) < r) return true;
    return false;
  }
  for (int i = 0; i < m_NumActive; ++i) {
    const Framework::Entity* e = m_SpawnedList[i].Get();
    if (e != nullptr && e->DistanceToPositionSq(pos) < r) return true;
  }
  return false;
}

bool TrafficManager::CheckSpawnCollisions(const ZwV3d& pos) {
  // The size is half an edge: 2 gives a box 4 m on each side, centred on the point.
  const float half = std::fabs(m_SpawnCollisionBoxSize);
  hkAabb box;
  box.m_min.set(pos.x - half, pos.y - half, pos.z - half);
  box.m_max.set(pos.x + half, pos.y + half, pos.z + half);
  if (m_pPhantom == nullptr) {
    // Not made this time: the next call tries again.
    m_pPhantom = new (std::nothrow) hkAabbPhantom(box, Havok::CalcFilterInfo(11, 31, 0));
    if (m_pPhantom == nullptr) return false;
  } else {
    m_pPhantom->setAabb(box);
  }
  // The phantom is kept between calls and may have been made while no world existed, so each call
  // checks whether it still has to be added.
  if (m_pPhantom->getWorld() == nullptr) {
    const Havok::HavokManager* havok = Havok::HavokManager::GetSingletonPtr();
    if (havok != nullptr && havok->mp_World != nullptr) havok->mp_World->addPhantom(m_pPhantom);
  }
  return m_pPhantom->getNumOverlappingCollidables() > 0;
}

}  // namespace TULM::Modules
