#pragma once
// The car that drives itself: a game car with a follower on the road graph
// (its graph client), which it chases through a reference point moved into
// its lane, and a driving step that turns its situation each frame into
// steering, accelerator, brake and handbrake. It chooses its turns by the
// lane rules, keeps count of the cars on each connection, stops for red
// lights and at stop signs, slows for sharp turns and pulls over to the kerb.
// The step runs only when a vehicle machine calls UpdateDriving.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/event_id.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "navigation/graph.h"
#include "navigation/graph_client.h"

class hkAabbPhantom;
class hkCollidable;

namespace TULM::Modules {
class Player;
}

namespace TULM::Vehicles {

// How many AI cars are on one connection (source to destination node).
struct EntityConnection {
  Framework::Navigation::Graph::NodeHandle sourceNode;
  Framework::Navigation::Graph::NodeHandle destNode;
  int entityCount = 0;
};

// Finds the connection nearest a search position, nearest nodes first: the
// squared distance to each usable connection's segment, plus 1.1 - cosine
// against a wanted heading when one is given; a value of 1.0 or less ends
// the search.
class ResetNodeVisitor : public Framework::Navigation::Graph::INodeVisitor {
 public:
  using Graph = Framework::Navigation::Graph;
  ResetNodeVisitor(const Graph* graph, const ZwV3d& searchPos) : m_pGraph(graph), m_searchPos(searchPos) {}
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& pos) override;
  bool IsGraphAcceptable(const Graph& graph) override { return &graph == m_pGraph; }

  const Graph* m_pGraph;
  const ZwV3d& m_searchPos;
  const Graph* m_pNextGraph = nullptr;
  const Graph::Node* m_pNextNode = nullptr;
  const Graph::Node* m_pPrevNode = nullptr;
  float m_maxNodeDistanceSq = 22500.0f;
  float m_bestDistanceSq = 45000.0f;
  ZwV3d m_closestPosOnConn{0.0f, 0.0f, 0.0f};
  bool m_bVehicleIsChaser = false;
  bool m_bUseDesiredHeading = false;
  const ZwV3d* m_pDesiredHeading = nullptr;

 private:
  void Consider(const Graph& graph, const Graph::Node& from, const Graph::Node& to, bool reverseOnly);
};

class AICarBehavior : public WhiteboxCar {
 public:
  using Graph = Framework::Navigation::Graph;
  using GraphClient = Framework::Navigation::GraphClient;
  using NodeHandle = Graph::NodeHandle;

  static constexpr std::uint32_t kClassId = 0x10E5319E;  // "AICarBehavior"
  static constexpr std::uint32_t AICarBehaviorClassID = kClassId;
  static constexpr std::uint32_t kSystemCommandsClassId = 0xB390B11A;

  enum VehicleState : int { STATE__STOPPED = 0, STATE__PARKED = 1, STATE__DRIVING = 2 };
  enum TurnStatus : int {
    TURN_STATUS_Unknown = 0,
    TURN_STATUS_NotMakingSharpTurn = 1,
    TURN_STATUS_LeftTurn = 2,
    TURN_STATUS_RightTurn = 3,
  };

  // m_Flags.
  static constexpr std::uint32_t FLAG_AI_SUSPENDED = 0x00000001;
  static constexpr std::uint32_t FLAG_DELETE_WITHOUT_SUPPORT = 0x00000400;
  static constexpr std::uint32_t FLAG_IGNORE_OBSTACLES = 0x00000800;
  static constexpr std::uint32_t FLAG_PENDING_FLEE = 0x00001000;
  static constexpr std::uint32_t FLAG_PENDING_BAIL_OUT = 0x00002000;
  static constexpr std::uint32_t FLAG_FLEE_OR_RESPONSE = 0x00004000;
  static constexpr std::uint32_t FLAG_COLLISION_SPHERES_VALID = 0x00008000;
  static constexpr std::uint32_t FLAG_THREE_POINT_TURN = 0x00010000;
  static constexpr std::uint32_t FLAG_UPDATED_ONCE = 0x00020000;
  static constexpr std::uint32_t FLAG_JUST_STARTED_DRIVING = 0x00040000;
  static constexpr std::uint32_t FLAG_JUST_PARKED = 0x00080000;
  static constexpr std::uint32_t FLAG_SLOW_AND_PARK = 0x00100000;
  static constexpr std::uint32_t FLAG_OCCUPANTS_EXIT = 0x00200000;
  static constexpr std::uint32_t FLAG_OBSTACLE_AHEAD = 0x00400000;
  static constexpr std::uint32_t FLAG_OFF_CONNECTION = 0x00800000;
  static constexpr std::uint32_t FLAG_INITIALIZED = 0x01000000;
  static constexpr std::uint32_t FLAG_APPROACHING_LIGHT = 0x02000000;
  static constexpr std::uint32_t FLAG_APPROACHING_STOP_SIGN = 0x04000000;
  static constexpr std::uint32_t FLAG_AT_STOP_SIGN = 0x08000000;
  static constexpr std::uint32_t FLAG_PULLING_OVER_FOR_FARE = 0x10000000;

  // Lane geometry.
  static constexpr float kLaneWidth = 4.0f;
  static constexpr float kParkingLaneWidth = 3.0f;
  // Speeds (units per second) of the driving step.
  static constexpr float kMphToGups = 0.44715447f;
  static constexpr float kStillSpeed = 0.044715445f;      // 0.1 mph
  static constexpr float kMinReportedSpeed = 0.019994712f;
  static constexpr float kDefaultTurnSpeed = 4.4715447f;  // 10 mph
  static constexpr float kDefaultSpeedLimit = 11.178862f; // 25 mph
  static constexpr float kRuleBreakerMaxSpeed = 26.829268f;
  static constexpr float kRuleBreakerMaxTurnSpeed = 50.0f;
  static constexpr float kChaseSpeedLimit = 41.13821f;    // 92 mph
  static constexpr float kStopSignWait = 1.25f;
  static constexpr float kStopSignIdle = -4.0f;
  // Within this much beyond its stop distance PrepareToStop holds a car with
  // the brake full on.
  static constexpr float kStopHoldBand = 0.5f;
  // Node scores of the graph client.
  static constexpr int kExcluded = -127;

  AICarBehavior(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~AICarBehavior() override;
  // The class factory: the car made from its packet and set up by it.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  static void RegisterAICarBehaviorMessages();
  static void UnRegisterAICarBehaviorMessages();

  // The live-object registry's three AI car passes.
  static void AICarBehaviorUpdate(Framework::Base& object);
  static void AICarBehaviorUpdatePhantom(Framework::Base& object);
  static void AICarBehaviorTick(Framework::Base& object);
  void AICarBehaviorUpdate();
  void AICarBehaviorUpdatePhantom();
  void AICarBehaviorTick();

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;
  bool IsInitialized() const override;
  float GetSpeedGUPS() const override;
  void Update(float dt) override;
  void SetPosition(const ZwV3d& position) override;
  void StopVehicleAndHaveOccupantsExit() override;
  void HandleLastOccupantExit() override;
  // A failed hijack (never hijackable again) or an occupant that could not
  // be made: the car drives off from the player.
  void HandleHijackFailure() override;
  void HandleLastOccupantSpawnFailure() override;
  // Entry: a stopped or parked car, the player's car, or a taxi stopping
  // for its fare (for anyone but the player, below 3 mph); a hijack only of
  // a driving car.
  bool CanEnterVehicle(const Framework::Entity& entity) const override;
  bool CanEnterVehicleWhilePullingOver(const Framework::Entity& entity) const;
  bool CanHijackVehicle(const Framework::Entity& entity) const override;
  // Getting in: the exhaust and the engine start; the player takes the car
  // over from the AI (its steps suspended until he leaves the driver's
  // seat), anyone else starts the AI driver. Getting out: a leaving driver
  // parks the car and hands it back to the AI.
  bool EnterVehicle(Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                    VehicleLocator& seatOut) override;
  bool ExitVehicle(Framework::Entity& entity, VehicleLocator& exitOut) override;
  float GetChaserSpawnVelocity() const;
  // The chase manager's notice that the player's road segment changed: the
  // car's future node is chosen again unless it already knows his segment.
  void PlayerGraphSegmentChanged() { ReEvaluateFutureNode(); }
  void ReEvaluateFutureNode();
  // The car chases the player along the graph in a running chase, and his
  // segment is the car's current or following one, either way round.
  bool IsPlayerSegmentKnown() const;
  bool DeleteWhenNoSupportingGeo() const override { return (m_Flags & FLAG_DELETE_WITHOUT_SUPPORT) != 0; }
  virtual void SlowVehicleAndPark() { m_Flags |= FLAG_SLOW_AND_PARK; }
  virtual bool AllowSpawnOnPlayerWeaponDamage() const { return true; }
  virtual float GetRuleBreakerMaxSpeedGUPS() const { return kRuleBreakerMaxSpeed; }
  virtual float GetRuleBreakerMaxTurnSpeedGUPS() const { return kRuleBreakerMaxTurnSpeed; }

  // States.
  void SetStateToParked();
  void SetStateToDriving();
  void Reset(bool snapToNearestGraphNode, bool bUseOrientation, const ZwV3d* pOrientation);
  // The roads' log line of where a reset left the car.
  void LogPlacement();
  // The roads' log of a car reset four times: where, and what became of it.
  void LogFourResets(const char* outcome) const;
  void SoftReset(bool bUseOrientation, const ZwV3d* pOrientation);
  // After four resets: a car out of sight (or fixed) goes; one waiting for a
  // car reversing ahead waits on with three resets; any other looks for the
  // nearest node it can start from, within 5 units and in sight of its road:
  // one ahead takes the reference point (with a three-point turn when its
  // lane lies more than 30 degrees off), one behind a three-point turn.
  void ResetReferencePoint();
  // The search of the fourth reset and what it starts.
  void ReplaceReferencePoint();
  // The start-node score of that search (lower is better): the distance,
  // with height counted three times, scaled by how far the node turns the
  // car (behind: its angle; ahead: its best road, crowded roads counting as
  // turns of 45 degrees a car).
  static bool FindStartNodeEvalCallback(const GraphClient& graphClient, const NodeHandle& node, float& distanceScore);

  // The driving step (a suspended or parked car does nothing).
  void UpdateDriving(float dt);
  void UpdatePhysicsControls(float simTime);
  void UpdatePhysicsControls_Steering(float& steeringInput, float& distanceToGoal, float& relativeAngleToGoal);
  // Whether the car must slow down to stand still `stopDistance` short of
  // a point `distance` ahead.
  bool PrepareToStop(float& accel, float& braking, bool& handBrake, float distance, float stopDistance) const;
  void UpdatePhysicsControls_AdjustSpeedForTurns(float& accel, float& braking, bool& handBrake,
                                                 float relativeAngleToGoal);
  void UpdatePhysicsControls_AdjustSpeedForTrafficControls(float& accel, float& braking, bool& handBrake);
  // The light ahead: the time it leaves to cross (0 while red for the car's
  // road) and the time the car needs to cross at its stop distance.
  void GetLightTimes(float& timeLeft, float& timeToCross) const;
  // True when the car may leave a stop sign; otherwise the car whose turn
  // it is goes to *pWaitFor when given.
  bool CheckStopSignStatus(AICarBehavior** pWaitFor = nullptr) const;
  void UpdateGraphPosition(float simTime);
  bool UpdateGraphPosition_ForPhysicsControl(float simTime);

  // Lanes.
  void ChooseNewLaneOffset();
  static float GetOffsetForLane(int lane, int laneCount, bool parkingLane);
  static void adjustRefPoint(ZwV3d& adjustedPos, const ZwV3d& originalPos, float connYaw, float offset);
  void GetReferencePoint(ZwV3d& out) const;
  int GetCurrentLane() const { return m_LaneNumber; }
  // m_LaneInfo: bits 0 to 30 the driving lanes, bit 31 a parking lane; -1
  // before the first road (one lane, no parking lane).
  int GetDrivingLaneCount() const {
    return m_LaneInfo == -1 ? 1 : static_cast<int>(static_cast<std::uint32_t>(m_LaneInfo) & 0x7FFFFFFFu);
  }
  bool GetParkingLaneExists() const {
    return m_LaneInfo != -1 && (static_cast<std::uint32_t>(m_LaneInfo) & 0x80000000u) != 0;
  }

  // Road-graph properties (defaults when missing).
  static std::uint32_t GetNodeFlags(const Graph& graph, const Graph::Node& node);
  // The node's light key, when it has the light bit and a light id.
  static bool getTrafficControlGuid(const Graph& graph, const Graph::Node& node, Common::guid32_t& out);
  static int GetConnectionDrivingLaneCount(const Graph& graph, const Graph::Connection& connection);
  static bool DoesConnectionHaveParkingLane(const Graph& graph, const Graph::Connection& connection);
  static bool IsChaseOnlyConnection(const Graph& graph, const Graph::Connection& connection);
  static bool IsNotForChaseConnection(const Graph& graph, const Graph::Connection& connection);
  void ComputeNewTrafficControlStopDistance(const Graph* graph, const Graph::Connection* connection);
  void CheckForTrafficControls();

  // The shared count of AI cars on each connection.
  static EntityConnection* FindEntityConnection(const NodeHandle& source, const NodeHandle& dest);
  static int GetEntityCountForConnection(const NodeHandle& source, const NodeHandle& dest);
  static void IncrementCountForConnection(const NodeHandle& source, const NodeHandle& dest);
  static void DecrementCountForConnection(const NodeHandle& source, const NodeHandle& dest);
  static std::uint32_t GetEntityConnectionCount();
  // Frees the list (the level services close).
  static void ClearEntityConnectionList();

  // Graph client callbacks.
  static int VehicleNodeEvalCallback(const GraphClient& graphClient, const NodeHandle& currentNode,
                                     const NodeHandle& possibleNode);
  static void VehicleNodeTransitionCallback(GraphClient& graphClient, const NodeHandle& previousSegmentStart,
                                            const NodeHandle& previousSegmentEnd, const NodeHandle& newSegmentStart,
                                            const NodeHandle& newSegmentEnd);
  static float getAngleBetweenTwoNodes(const NodeHandle& a, const NodeHandle& b);

  // This car's two collision spheres (front and back), of its half width.
  void CalculateCollisionSpherePositions();
  void GetCollisionData(ZwV3d* pFront, ZwV3d* pBack, float* pRadius);

  // The look-ahead box: 50 ft to each side, from the bumper to 100 ft
  // beyond it, in the direction the car travels.
  void UpdatePhantom();
  // Whether something in the look-ahead box blocks the car; the nearest
  // one's distance, and (each when asked) the entity, its radius and the
  // time until the two meet.
  bool CheckForObstacles(const ZwV3d& myPosition, float myYaw, const ZwV3d& graphClientPosition, float graphClientYaw,
                         float& distanceToObstacle, Framework::Entity** ppEntity, float* pEntityRadius,
                         float* pTimeToCollision, bool bIgnoreCloseObstacles);
  // The collision spheres of any other entity from its bounding box: two
  // along the longer side of a long box (answers true), else one.
  static bool GetEntityCollisionInfo(const Framework::Entity* pEntity, const hkCollidable* pCollidable,
                                     float* pEntityRadius, ZwV3d* pSphere1Pos, ZwV3d* pSphere2Pos);
  // Whether another AI car is a threat (overtaking, oncoming, crossing);
  // may move `relativeAngle` to where it will be.
  bool CheckForCollisionWithAnotherVehicle(AICarBehavior& car, float distance, float& relativeAngle);
  // The search from the car's point in a lane (0 when nothing is there).
  // `searchDistance` above 0 replaces the range computed from the speed.
  bool CheckLaneObstacles(int lane, float& distanceToObstacle, float searchDistance = 0.0f);
  bool CheckPotentialAvoidancePosition(const ZwV3d& checkPosition);
  // Starts going round an obstacle by the other lane or the other side of
  // the centre line: refused near lights and when aligned with the road.
  bool PrepareToAvoidObstacle();
  // Room from the centre line to each kerb: (left, right).
  void GetSidewalkDistances(float* pLeft, float* pRight) const;
  // Backing and turning round on the road: refused while a reversing car
  // ahead is awaited, near lights, without a heading or with something
  // close behind.
  bool PrepareForThreePointTurn(bool bIgnoreRecentReverse, const float* pLeftSidewalkDistance,
                                const float* pRightSidewalkDistance, const ZwV3d* pDesiredHeading,
                                bool bCheckTrafficControls, bool bCheckForObstacles);
  // Backing and going forward at full lock until the car faces its wanted
  // heading, turning at the room to each kerb.
  void UpdatePhysicsControls_ForReversingState(float simTime, float& accel, float& braking, bool& handBrake,
                                               float& steeringInput);
  // The turn is done: forward again, the graph client turned round when it
  // lies behind the car and moved ahead of it.
  void CompleteThreePointTurn();
  // Going round: ends 4 car lengths past its start, or from 2 when the own
  // lane is clear there; the car then returns to its lane.
  void UpdatePhysicsControls_ForAvoidObstacle(float& accel, float& braking, bool& handBrake);
  // The low-speed, stuck, avoidance and reverse clocks of the graph update;
  // false when the graph client must not move this frame.
  bool UpdateManoeuvreClocks(float simTime);
  // The player's crew member about to be run over (in the look-ahead box,
  // on foot, near and on a collision course) is told to dodge.
  void CheckForCrew();
  bool WarnCrewMember(Framework::Entity& member);
  bool IsTryingToReverse() const;
  void SetTryingToReverse(bool on);
  // Pedestrians looking for a taxi in the look-ahead box notice this one.
  void CheckForFares();
  hkAabbPhantom* GetLookaheadPhantom() const { return m_pLookaheadPhantom; }

  // Fleeing from the player or racing to him: the rule breaker's speeds,
  // the siren, the centre line, the player as the graph client's target.
  virtual void EnterFleeOrResponseTeamMode(Framework::Entity* player);
  // Takes a chase brain (the shooter check armed) unless the brain chases
  // already; the car counts as a chase car either way.
  void SetChaseBrain();
  // The patrol's sighting at crime-watch level 3: a gun or throwable out and
  // drawn, or a disposable attack item in hand.
  static bool PlayerShowsAWeapon(const Modules::Player& player);
  // Whether the point lies within `m_Radius` of the car and within `m_Angle`
  // of its direction of travel (with `bPerformRaycast`, also that nothing
  // stands in the way of a player's ray from the car to it).
  bool IsPositionWithinRadiusAngleAndVisible(const ZwV3d& position, bool bPerformRaycast) const;
  // A patrol car's look for the player each driving step: the police report
  // him where the crime watch is high enough, the mob at once.
  void UpdatePatrolSighting();
  // The police car's report: the crime witnessed in 5 s, and the chase brain
  // (`why` names the reason in the roads' log).
  void ReportCrimeToPolice(const char* why);
  void LogCrimeReport(const char* why) const;
  // Whether a police car may act on the player where he stands: a valid
  // neighbourhood (0 to 10, given out) whose police are not bribed.
  static bool PlayerInUnbribedNeighborhood(const ZwV3d& playerPosition, int* neighborhood);
  // The flight's or chase's end: blocked, stuck or reset, or a chase car
  // left behind by the player (`player` null: none in the level); a chase
  // car that a fast driver has passed holds back for the frame.
  void UpdateForRuleBreaker(float& accel, float& braking, bool& handBrake, float& speed, float dt,
                            const Framework::Entity* player = nullptr);
  void SetRuleBreaker(Framework::Entity* player) {
    if (player != nullptr) EnterFleeOrResponseTeamMode(player);
  }
  // Damage the player did: a pending flight or bail-out, 0.5 to 0.75 s on.
  void OnDamagedByPlayer(const ZwV3d& playerPosition, bool isPolice);
  // The player the pending reactions turn to (set by the damage handler).
  SafePtr<Framework::Entity> m_pReactionTarget;

  // A car reversing ahead.
  void OnVehicleIsReversing(const ZwV3d& origin);
  void UpdatePhysicsControls_StopForReversingCar(float simTime, float& accel, float& braking, bool& handBrake);
  // Tells the spawned cars that this one reverses.
  void SendStopTrafficMessage();

  // Pulling over to the kerb: refused near a light, outside the outermost
  // lane of a road without a parking lane.
  bool PullOver(float pulloverDuration);
  void UpdatePhysicsControls_PullOver(float simTime, float& accel, float& braking, bool& handBrake, float speed);
  void GetTrafficControlDistances(float* pNext, float* pPrevious) const;
  bool GetPositionForLane(int lane, ZwV3d& position) const;
  // The distance of a point from the road's centre line (the current
  // segment), with the closest point on it; -1 without a segment.
  float GetDistanceFromGraph(const ZwV3d& position, ZwV3d* closestPoint) const;

  // Taxis and pulling over.
  bool HailTaxi(const Framework::Entity& npc);
  bool IsTaxi() const;
  // The street-avoidance request of a car at `origin`.
  void OnAvoidStreetEvent(const ZwV3d& origin);

  // The road graph this car drives on, or null.
  Graph* FindGraph() const;
  bool IsChaseCar() const { return (m_VehicleFlags & kVehicleFlagChaseCar) != 0; }
  bool IsParked() const { return m_State == STATE__PARKED; }

  static inline SafePtr<AICarBehavior> s_pPlayerCar;
  // The integer random source of lane choices (std::rand).
  static inline int (*s_LaneRandom)() = nullptr;

  float m_StopTimerMessageSentTimer = 0.0f;
  float m_ShootTimer = -1.0f;
  std::uint32_t m_Flags = 0;
  VehicleState m_State = STATE__STOPPED;
  TurnStatus m_TurnStatus = TURN_STATUS_Unknown;
  float m_TurnAngle = 0.0f;
  float m_VehicleScale[3] = {1.0f, 1.0f, 1.0f};
  Common::guid128_t m_GraphID{Common::kClear};
  float m_SpeedLimit = kDefaultSpeedLimit;
  float m_StuckTimer = -2.0f;
  float m_ReverseTimer = 0.0f;
  std::uint32_t m_ReverseAttemptCount = 0;
  float m_BlockedTimer = -2.0f;
  float m_BehindTimer = -5.0f;
  float m_AvoidObstacleTimer = -2.0f;
  float m_HonkTimer = 0.0f;
  float m_LowSpeedTimer = 0.0f;
  float m_StopSignTimer = kStopSignIdle;
  int m_ResetCounter = 0;
  float m_DistanceToObstacle = 0.0f;
  float m_AggressiveTurnFactor = 1.5f;
  float m_FrontOffset = 0.0f;
  float m_BackOffset = 0.0f;
  ZwV3d m_FrontSpherePos{0.0f, 0.0f, 0.0f};
  ZwV3d m_BackSpherePos{0.0f, 0.0f, 0.0f};
  float m_CollideRadius = 0.0f;
  float m_LaneOffset = 2.0f;
  int m_LaneNumber = -1;
  int m_LaneInfo = -1;
  // Set once a road's connection has given the car its lane: the lane 0 a car
  // takes while it stands off every road is a stand-by, and the first road
  // it is put on still draws its lane.
  bool m_LaneTakenFromRoad = false;
  float m_Top = 0.0f;
  float m_Bottom = 0.0f;
  ZwV3d m_StopLocation{0.0f, 0.0f, 0.0f};
  ZwV3d m_DesiredHeading{0.0f, 0.0f, 1.0f};
  float m_TrafficControlStopDistance = 10.0f;
  Common::guid32_t m_TrafficControlGuid{0};
  float m_PullOverTimer = 0.0f;
  ZwV3d m_DesiredStopLocation{0.0f, 0.0f, 0.0f};
  float m_ReverseMessageReceivedTimer = 0.0f;
  ZwV3d m_AvoidObstacleStartingPosition{0.0f, 0.0f, 0.0f};
  float m_FullBrakePressureDelta = 5.0f;
  float m_FullAcceleratorPressureDelta = 2.0f;
  float m_LastSimTimeForAreaVfxTrigger = 0.0f;
  GraphClient m_GraphClient;
  GraphClient::GraphClientMoveStatus m_GraphClientMoveStatus = GraphClient::STATUS__NOT_MOVED;
  float m_SidewalkDistances[2] = {0.0f, 0.0f};
  float m_Radius = 0.0f;
  float m_Angle = 0.0f;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  // The range of the next obstacle search when above 0 (a lane search).
  float m_ObstacleSearchDistance = 0.0f;

  // Last frame's pedals (the rise of each is limited per second).
  float m_LastAccelerator = 0.0f;
  float m_LastBrake = 0.0f;
  // Whether the car has asked to be deleted (fell out of the world, dead
  // end, patrol car after a reset).
  bool m_DeleteRequested = false;
  // The inputs of the last driving step.
  float m_Steering = 0.0f, m_Accelerator = 0.0f, m_Brake = 0.0f;
  bool m_HandBrake = false;

 private:
  void ReadAICarSection(const PXD::CAttributePacket& packet);
  // The obstacle step of the graph update: whether an obstacle counts
  // (a chase car may swerve round it instead), then the blocked clock and
  // the horn.
  bool FindObstacleOnRoute();
  void UpdateBlockedClock(float simTime, bool obstacle);
  void ApplyInputs(float steering, float accel, float braking, bool handBrake);
  void DeleteSelf();
  float GroundDistanceTo(const ZwV3d& p) const;
  void GetCarHeading(ZwV3d& out) const;
  // Front-wheel side slip and skid energy of the wheels (0 without wheels).
  float WheelSideSlip(unsigned int wheel) const;
  float WheelSkidEnergy(unsigned int wheel) const;

  PXD::CEventId m_iMsgVehicleIsReversing, m_iMsgRawCrimewatchChangeEvent,
      m_iMsgNotifyCopPatrolCarOfPlayerCrime, m_iMsgPlayerUsedItem, m_iMsgChaseStarted, m_iMsgPlayerReset,
      m_iMsgPlayerHasEnteredSafehouse;
};

// The payload of "iMsgVehicleIsReversing": where the reversing car stands.
class VehicleReverseEventData : public PXD::IMsgData {
 public:
  explicit VehicleReverseEventData(const ZwV3d& origin) : m_origin(origin) {}
  ZwV3d m_origin;
};

namespace AICarBehaviorMessages {
inline PXD::CEventId iMsgVehicleIsReversing;
}  // namespace AICarBehaviorMessages

}  // namespace TULM::Vehicles
