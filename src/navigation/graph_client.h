/*
 * Placement calls choose where the agent starts, and the owner then drives it with UpdatePosition
 * and reads the result through the getters. The steps share the node slots in m_Nodes, the segment
 * progress, and the yaw, pitch and roll values, so a position has to be placed before updates mean
 * anything. Node choice, node transitions and path traces go through plain function pointers that
 * receive the client itself. The private update steps report the same status type as
 * UpdatePosition.
 */
#pragma once
// A graph client moves one agent along a navigation graph or a found path:
// it keeps the node it came from, the node it heads for and the one after,
// advances along the current segment each update, blends yaw, pitch and
// roll through the corners, picks the next node at each arrival through a
// scoring callback (wandering, seeking or fleeing a position or an entity)
// and steers around dynamic blockers inside the graph's lane or off the
// graph. It moves no physics object itself: its owner reads its position and
// orientation.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "navigation/graph.h"
#include "navigation/path_finder.h"

struct ZwMatrixTag;

namespace TULM::Framework {
class Entity;
}

namespace TULM::Framework::Navigation {

class GraphClient {
 public:
  // These values index m_Nodes in travel order. NUM_NODES is the array size and not a valid slot,
  // so a new slot has to go before it. An agent walking from B to C on the route A, B, C, D has A
  // in slot 0, B in 1, C in 2 and D in 3.
  enum NodeIndex { BEFORE_PREVIOUS_NODE = 0, PREVIOUS_NODE = 1, NEXT_NODE = 2, FUTURE_NODE = 3, NUM_NODES = 4 };
  enum TargetType { TARGET_TYPE__RANDOM = 0, TARGET_TYPE__POSITION = 1, TARGET_TYPE__ENTITY = 2 };
  enum TurnStatus { TURN_STATUS__NOT_TURNING = 0, TURN_STATUS__STARTING_TURN = 1, TURN_STATUS__FINISHING_TURN = 2 };
  enum GraphClientMoveStatus { STATUS__NOT_MOVED = 0, STATUS__MOVED = 1, STATUS__REPATH = 2, STATUS__HIT_DEAD_END = 3 };

  // Flag bits of m_Flags.
  static constexpr std::uint32_t kFlagStopped = 0x1;
  // Each flag is a single bit, so flags combine with OR: this one with kFlagFlee gives 0x6. Clear
  // one with an inverted mask so that the other bits survive.
  static constexpr std::uint32_t kFlagMayTurnBack = 0x2;
  static constexpr std::uint32_t kFlagFlee = 0x4;
  static constexpr std::uint32_t kFlagNoSmoothTurn = 0x8;
  static constexpr std::uint32_t kFlagBank = 0x10;
  static constexpr std::uint32_t kFlagKeepPitch = 0x20;
  static constexpr std::uint32_t kFlagKeepYaw = 0x40;
  static constexpr std::uint32_t kFlagSnapOnUTurn = 0x80;
  static constexpr std::uint32_t kFlagFullCorner = 0x200;
  static constexpr std::uint32_t kFlagCrossGraphs = 0x400;
  static constexpr std::uint32_t kFlagDetourSide = 0x800;
  static constexpr std::uint32_t kFlagDetourEndInBlocker = 0x1000;
  static constexpr std::uint32_t kFlagEnterDisabled = 0x2000;

  // Height of the sight line of off-graph detours.
  static constexpr float kSightLineHeight = 0.4573170840740204f;

  using NodeEvalCallback = int (*)(const GraphClient&, const NodeHandle& current, const NodeHandle& candidate);
  using NodeTransitionCallback = void (*)(GraphClient&, const NodeHandle& previousBefore, const NodeHandle& nextBefore,
                                          const NodeHandle& previousAfter, const NodeHandle& nextAfter);
  using PathingTraceCallback = bool (*)(const GraphClient&, float (&from)[4], float (&to)[4]);
  using StartNodeEvalCallback = bool (*)(const GraphClient&, const NodeHandle&, float& distanceSquared);

  GraphClient();
  // Tells the transition callback that both nodes are left.
  ~GraphClient();
  // Copying is barred because each destructor reports its nodes as left; a copy would report the
  // same pair a second time.
  GraphClient(const GraphClient&) = delete;
  GraphClient& operator=(const GraphClient&) = delete;

  // Targets.
  void SetTargetPosition(const float (&pos)[4]);
  void SetTargetPosition(const ZwV3d* pos);
  void SetTargetEntity(Entity* entity);
  bool GetTargetEntityPosition(float (&out)[4]) const;

  // Placement.
  void SetPath(PathFinder::Path* pPath, unsigned startIndex);
  bool SetPosition(const guid128_t* pGraphGuid, ZwV3d* pStartPos, ZwV3d* pInitialDirection, bool snapToNearestNode);
  void SetPositionToNode(const NodeHandle& startingNodeH, ZwV3d* pStartPos, ZwV3d* pInitialDirection,
                         bool snapToNearestNode, const NodeHandle* pPreviousNodeH);
  void SetPositionToPath(PathFinder::Path* pPath, unsigned startIndex, ZwV3d* pStartPos, ZwV3d* pInitialDirection,
                         bool snapToNearestNode);
  // The callback gets the squared distance by reference, so it can change the value as well as
  // return a verdict on the node.
  bool FindNearestStartingNode(const ZwV3d& pos, const Graph* pGraph, NodeHandle& nearestNodeH,
                               StartNodeEvalCallback startNodeEvalCallbackPtr) const;

  GraphClientMoveStatus UpdatePosition(float frameTime, TULM::Havok::CharacterProxy* proxy, bool bUseBlockers,
                                       bool bCanGoOffGraph, PathfindingOptions* pathoptions);
  void ReverseDirection();
  // Empties only the look-ahead slot. The previous and next nodes stay, so the segment being
  // travelled keeps its ends.
  void ReevaluateFutureNode() { m_Nodes[FUTURE_NODE].Clear(); }
  void SetMaxTurnDistance(float right, float left);
  int HandleNetworkUnload();

  // Queries.
  void GetPosition(ZwV3d& out) const { out = ZwV3d{m_Pos[0], m_Pos[1], m_Pos[2]}; }
  void GetNextPos(ZwV3d& out) const { out = ZwV3d{m_NextPos[0], m_NextPos[1], m_NextPos[2]}; }
  void GetResetPointLocation(ZwV3d& out) const {
    out = ZwV3d{m_PreviousNodeLocation[0], m_PreviousNodeLocation[1], m_PreviousNodeLocation[2]};
  }
  bool GetNodePos(NodeIndex index, const ZwV3d** out) const;
  bool GetHeadingForNodes(ZwV3d& out, NodeIndex from, NodeIndex to) const;
  const Graph::Connection* GetConnectionForNodes(NodeIndex from, NodeIndex to) const;
  static void GetHeadingFromYaw(float yaw, ZwV3d& out);
  bool GetNextTurnInfo(float& distanceToNode, float& deltaYaw, float& deltaPitch) const;
  float GetHalfWidth() const;
  void GetMatrix(ZwMatrixTag& out) const;
  // The result refers into m_Nodes, so it shows whatever the slot holds later. Copy the handle to
  // keep it across an update. The index is not range checked and must be below NUM_NODES.
  const NodeHandle& GetNode(NodeIndex index) const { return m_Nodes[index]; }

  // Static, with the client as a parameter, so that its address fits NodeEvalCallback; a
  // non-static member function would not convert.
  static int DefaultNodeEvalCallback(const GraphClient& aGraphClient, const NodeHandle& currentNode,
                                     const NodeHandle& possibleNode);
  static bool DefaultPathingTraceCallback(const GraphClient& client, float (&from)[4], float (&to)[4]);

  // Helpers.
  static void GetGraphNodePos(const Graph& graph, const Graph::Node& node, float (&out)[4]);
  // The result is squared, so compare it with a squared limit: (0,0) to (3,4) gives 25, not 5.
  static float DistSquared2d(const ZwV2d& a, const ZwV2d& b);
  // Also a squared distance. With clamp the closest point stays between a and b: for p (5,3), a
  // (0,0) and b (4,0) it is (4,0) and the result 10, while the unbounded line gives (5,0) and 9.
  static float MinDistPointToLineSq(const ZwV2d& p, const ZwV2d& a, const ZwV2d& b, ZwV2d* closest, bool clamp);
  // Brings an angle above pi down by 2 pi and one below -pi up by 2 pi, once.
  static float CheckAngle(float angle);

  float m_Pos[4];
  float m_NextPos[4];
  float m_PathfindingTarget[4];
  float m_TargetPosition[4];
  bool m_bAvoidingBlocker = false;
  SafePtr<DynamicBlocker> m_pBlocker;
  SafePtr<Entity> m_pTargetEntity;
  float m_PreviousNodeLocation[4];
  NodeHandle m_Nodes[NUM_NODES];
  NodeEvalCallback m_NodeEvalCallback = &DefaultNodeEvalCallback;
  // Starts as null, unlike the evaluation and trace callbacks, so it needs a check before a call.
  NodeTransitionCallback m_NodeTransitionCallback = nullptr;
  PathingTraceCallback m_PathingTraceCallback = &DefaultPathingTraceCallback;
  // Untyped context for the callbacks, which receive the client and can read it from there.
  void* m_pUserData = nullptr;
  float m_Speed = 0.0f;
  std::uint32_t m_Flags = 0;
  float m_RandomTurnPercentage = 0.0f;
  TargetType m_TargetType = TARGET_TYPE__RANDOM;
  float m_DistanceTravelled = 0.0f;
  float m_CurSegmentLength = 0.0f;
  float m_OffsetForTurn[4];
  TurnStatus m_TurnStatus = TURN_STATUS__NOT_TURNING;
  float m_MaxTurnDistance = 0.0f;
  float m_MaxLeftTurnDistance = 0.0f;
  float m_HalfTurnDistance = 0.0f;
  // Reciprocal of m_HalfTurnDistance, so a half distance of 2 pairs with 0.5. Change both
  // together, and never divide by a zero half distance.
  float m_InvHalfTurnDistance = 0.0f;
  // Angles are in radians. The difference of two angles within pi of zero is at most 2 pi, so one
  // CheckAngle wrap is enough: 3.0 minus -3.0 is 6.0, which becomes about -0.283. A value of 3.5
  // pi would still be out of range after one wrap.
  float m_OriginalYaw = 0.0f, m_CurrentYaw = 0.0f, m_WantedYaw = 0.0f;
  float m_OriginalPitch = 0.0f, m_CurrentPitch = 0.0f, m_WantedPitch = 0.0f;
  float m_WantedRoll = 0.0f, m_CurrentRoll = 0.0f;
  SafePtr<PathFinder::Path> m_pCurrentPath;
  // Only has meaning together with m_pCurrentPath, so replace the two together.
  std::uint32_t m_PathIndex = 0;
  float m_GoalLocation[4];

 private:
  void PlaceAtNode(const NodeHandle& start, ZwV3d* pStartPos, ZwV3d* pInitialDirection, bool snap,
                   const NodeHandle* pPrevious, bool keepPath);
  // The distance is passed by reference so that an arrival can change what the caller still has to
  // travel in this update.
  GraphClientMoveStatus Update_ArrivedAtNextNode(float& distanceThisSim);
  void PrepareForNextSegment(bool computeDataForTurn);
  void Update_TravellingBetweenNodes();
  void Update_SmoothTurn(float distance);
  bool FindNextNode(const NodeHandle& currentNode, NodeHandle& futureNode, bool disrespectUnpairedDisables);
  int EvaluatePossibleNextNode(const Graph& graph, const Graph::Node& node, bool allowDisabled) const;
  GraphClientMoveStatus StayOnGraphUpdatePosition(const ZwV2d& S, const ZwV2d& E, float height,
                                                  const PathfindingOptions& options);
  // S and E are copies that can be altered freely, while writes to P and Q reach the caller.
  GraphClientMoveStatus CanGoOffGraphUpdatePosition(ZwV2d S, ZwV2d E, float (&P)[4], float (&Q)[4],
                                                    const PathfindingOptions& options);
  // The depth argument bounds the recursion, so each nested call has to pass a smaller value.
  bool RecurseAndSetTargetPosition(ZwV2d Start2d, ZwV2d End2d, const float (&Start4f)[4], const float (&End4f)[4],
                                   float (&vOut)[4], int how_much_can_i_recurse, bool altpath,
                                   const PathfindingOptions& options);
  void ShiftNodes();
  // Both arguments are references. Pass copies taken before m_Nodes changes, since a reference
  // into the array would show the new node as the old one.
  void Transition(const NodeHandle& previousBefore, const NodeHandle& nextBefore);
  void StartSegment(const float (&from)[4]);
};

}  // namespace TULM::Framework::Navigation
