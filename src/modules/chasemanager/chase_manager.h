#pragma once
// The chases between the player and the police or gangs: a placed manager
// per kind of chase starts one on a witnessed crime or a configuration,
// times it, follows the player's road, hands out the offset slots around
// him and asks for roadblocks.
#include <cstdint>

#include "framework/core/event_id.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "modules/chasemanager/chase_config.h"
#include "modules/chasemanager/chase_node_visitor.h"
#include "navigation/graph.h"

namespace PXD {
class CAttributePacket;
}
namespace TULM::Vehicles {
class WhiteboxCar;
}
namespace TULM::Modules {
class TrafficManager;
}

namespace TULM::Modules {

// One place around the chase's target: sideways and forward offsets and the
// car that holds it.
struct ChaseOffsetInfo_t {
  float m_ChaseOffsetX = 0.0f;
  float m_ChaseOffsetZ = 0.0f;
  SafePtr<Vehicles::WhiteboxCar> m_ChaseOffsetVehicle;
};

// How chasers cut in, ram and charge from ahead; speeds in metres per
// second, per-speed values per metre per second, angles as sines.
struct ChaseManeuverTuning {
  float m_chanceToAttemptCutoff = 0.0f;
  float m_pastPlayerCutoffStartThreshold = 0.0f;
  float m_cutoffDuration = 0.0f;
  float m_pastPlayerCutoffStopThresholdBase = 0.0f;
  float m_pastPlayerCutoffStopThresholdPerSpeed = 0.0f;
  float m_cutoffNoSteerLateralRange = 0.0f;
  float m_cutoffDriftMinSpeed = 0.0f;
  float m_cutoffDriftDistanceRatio = 0.0f;
  float m_cutoffDriftSteeringRatio = 0.0f;
  float m_cutoffDesiredSpeedDiff = 0.0f;
  float m_cutoffExtraBrakingSpeed = 0.0f;
  float m_cutoffExtraBrakingLateralDistance = 0.0f;
  float m_cutoffDoneHeadingDot = 0.0f;
  float m_frontalSpawnChanceIfRealSpawn = 0.0f;
  float m_frontalSpawnChanceIfTeleport = 0.0f;
  float m_frontalSpawnSidestreetDotCutoff = 0.0f;
  float m_frontalSpawnMinDistanceBase = 0.0f;
  float m_frontalSpawnMinDistancePerSpeed = 0.0f;
  float m_frontalSpawnMinDistanceRandomVariation = 0.0f;
  float m_frontalSpawnMinDistanceForwardRatio = 0.0f;
  float m_frontalSpawnVisibleDistance = 0.0f;
  float m_frontalSpawnMaxDistance = 0.0f;
  float m_frontalSpawnRangeOverride = 0.0f;
  float m_frontalTeleportSuppressionDistance = 0.0f;
  std::uint32_t m_frontalTeleportSuppressionMilliseconds = 0;
  float m_frontalSeekToChargeThreshold = 0.0f;
  float m_frontalManeuverDuration = 0.0f;
  float m_frontalChargeSpeed = 0.0f;
  float m_frontalChargeSteeringMultiplier = 0.0f;
  float m_frontalChargeToCutoffLateralRangeBase = 0.0f;
  float m_frontalChargeToCutoffLateralRangePerSpeed = 0.0f;
  float m_frontalChargeToCutoffDistanceBase = 0.0f;
  float m_frontalChargeToCutoffDistancePerSpeed = 0.0f;
  float m_frontalChargeToCutoffMinSpeed = 0.0f;
  float m_frontalChargeToCutoffFallbackDistance = 0.0f;
  float m_pastPlayerRamThreshold = 0.0f;
  float m_ramDurationBase = 0.0f;
  float m_ramDurationVariation = 0.0f;
  float m_ramSteerAwayDurationBase = 0.0f;
  float m_ramSteerAwayDurationVariation = 0.0f;
  float m_ramSteerAwaySteeringMultiplier = 0.0f;
  std::uint32_t m_ramIntervalDurationMilliseconds = 0;
};

// The flavour of each slot: 0 plain follow, 1 cutoff, 2 ram.
inline constexpr int flavorsPerOffsetIndexTable[9] = {0, 2, 0, 1, 0, 2, 0, 1, 0};
inline constexpr int kNumChaseOffsets = 9;

// The slot a car moves to, given which slots are taken: `held` is the car's
// slot (-1 none), `carOnRight` whether it lies on the right of the target,
// `takeCutoff` whether a car leaving slot 0 or 4 skips the ram slot. -1 when
// no slot is found; a car that held one then keeps it.
int NextChaseOffsetSlot(int held, const bool (&taken)[kNumChaseOffsets], bool carOnRight, bool takeCutoff);

// Sent when a positive chase time is set, and once per chase when it turns
// long (or its timer is frozen). Registered by whoever listens; an id nobody
// registered is not sent.
extern PXD::CEventId iMsgChaseTimerStarted;
extern PXD::CEventId iMsgLongChaseStarted;
// Sent when a chase starts, when it is over, and once when its timer runs
// out while the player is on foot.
extern PXD::CEventId iMsgChaseStarted;
extern PXD::CEventId iMsgSetChaseComplete;
extern PXD::CEventId iMsgChaseTimerExpiredWhilePlayerOnFoot;
// Registered by every manager; they act once commands 4 and 5 name them.
extern PXD::CEventId iMsgSetChaseEnable;
extern PXD::CEventId iMsgSetChaseDisable;

class ChaseManager;
// The first player's chase manager; null without a player or a chase.
ChaseManager* PlayersChaseManager();

class ChaseManager : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ChaseManager");
  // Bits of `m_chaseConfigFlags`.
  static constexpr std::uint32_t kSuppressCutoffChasers = 0x2;
  // Bits of `m_Flags` the section sets: which chases this manager runs.
  static constexpr std::uint32_t kFlagPoliceManager = 0x10;
  static constexpr std::uint32_t kFlagMobsterManager = 0x20;
  // Other bits of `m_Flags`.
  static constexpr std::uint32_t kFlagPoliceChase = 0x2;
  static constexpr std::uint32_t kFlagMobsterChase = 0x4;
  static constexpr std::uint32_t kFlagUpdateRoad = 0x40;
  static constexpr std::uint32_t kFlagPlayerInPoliceChaseCar = 0x80;
  static constexpr std::uint32_t kFlagScripted = 0x100;
  static constexpr std::uint32_t kFlagExpiredOnFootSent = 0x200;
  static constexpr std::uint32_t kFlagLongChaseSent = 0x400;
  // The timer override that freezes the chase.
  static constexpr float kFrozenOverride = -1.0f;
  // Section values given in miles per hour, per 60 or 120 mph, degrees and
  // seconds are held in metres per second, per metre per second, sines and
  // milliseconds.
  static constexpr float kMphToMetresPerSecond = 0.44715446f;
  static constexpr float kPer60Mph = 26.829268f;
  static constexpr float kPer120Mph = 53.658535f;
  static constexpr float kDegreesToRadians = 0.017453292f;

  // The manager's section: which chases it runs, its chaser manager, the
  // timer increment, the enable, disable and complete events, the offset
  // slots and the manoeuvre tuning.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  explicit ChaseManager(const PXD::CAttributePacket& packet);
  // A manager made without a packet (recorded under the default id).
  ChaseManager();
  ~ChaseManager() override;
  ChaseManager(const ChaseManager&) = delete;
  ChaseManager& operator=(const ChaseManager&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new ChaseManager(packet); }
  // Answers only its own class id.
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // The chase service's callback.
  static void ChaseManagerTick(Framework::Base& object);
  // Takes the chaser manager (and its occupant supplier) and the counts and
  // increment a chase's end restores.
  void PostSpawnInitialize();
  // Whether this chase asks for roadblocks; asks for one when it does and
  // none is active.
  bool DoesChaseGenerateRoadblocks() const;
  void UpdateChaseRoadblocks();
  // The player's rear view is showing.
  static bool RearViewCamera();
  PXD::CEventId m_ChaseEnableEvent;
  PXD::CEventId m_ChaseDisableEvent;

  // Bits of the player's first flag word: chases refused; in a chase.
  static constexpr std::uint32_t kPlayerFlagNoChase = 0x80000000u;
  static constexpr std::uint32_t kPlayerFlagInChase = 0x400000u;
  static constexpr std::uint32_t kFlagDisabled = 0x1;

  // Starts a chase of `type` timed by the opposition level (0 for a
  // scripted police chase). Refused without a player or chaser manager,
  // while the player is in another chase or this one's timer runs, and
  // outside levels 0 to 4.
  bool StartChase(ChaseType type, bool scripted);
  // The frame: nothing while disabled; a running chase ends once complete,
  // else its heat and road are followed and, with the timer out and the
  // player on foot, the expiry is sent once and chasers go every 15th frame.
  void Simulate(std::uint32_t timeMs, float dt);
  void UpdateChase();
  void MonitorHeat();
  // Ends the running chase at once: the chasers go (only those out of view
  // with `offCameraOnly`), the chaser manager's counts come back, the
  // roadblock goes.
  void ForceEndChase(bool offCameraOnly, bool includeSelfManaged);
  void EnableTeleports(bool on);
  void AttemptChaserDespawn(bool offCameraOnly, bool includeSelfManaged);
  // The fastest of the chasers and the player, at least 0.
  float GetChaseVelocity() const;
  // A configured mobster family 2 to 7, else 0.
  std::int32_t GetMobsterOccupantFamily() const;
  static float GetMaxSpawnDistanceFromPlayerSquared() { return 40000.0f; }
  // The chaser manager's counts before the chase changed them.
  void RestoreChaserCounts();

  // Moves the car to its next slot around the player: its offsets and
  // flavour (0 plain, 1 cutoff, 2 ram). False when the car held no slot and
  // none is free.
  bool AcquireChaseOffset(Vehicles::WhiteboxCar* car, float& x, float& z, int& flavor);
  void ReleaseChaseOffset(Vehicles::WhiteboxCar* car);
  // The slot the car holds, -1 none.
  int FindChaseOffset(const Vehicles::WhiteboxCar* car) const;
  bool IsScriptedChase() const { return (m_Flags & kFlagScripted) != 0; }
  // The first player's chase manager's tuning; null without either.
  static const ChaseManeuverTuning* GetChaseManeuverTuningStatic();
  // A place for a chaser near the player: its position and heading, whether
  // it stands as a blocker. Mode bits: 0x1 a teleport, 0x2 never ahead of
  // the player, 0x4 a roadblock. False without a road under the player.
  bool FindValidChaseSpawnPosition(ZwV3d& pos, ZwV3d& heading, bool& frontal, unsigned mode);
  // The player driving a police chase car freezes the timer.
  void SetPlayerInPoliceChaseCar(bool on) {
    m_Flags = on ? (m_Flags | kFlagPlayerInPoliceChaseCar) : (m_Flags & ~kFlagPlayerInPoliceChaseCar);
  }

  // Seconds a chase at opposition level `level` (0 to 4) lasts: one
  // increment per level and one more; the configuration's override, when
  // above 0, replaces the increment.
  float ChaseLength(int level) const;
  void SetChaseTime(float seconds);
  // Counts the timer down unless frozen; at 0 the chase stops growing
  // (EndChase). `renderFrame` picks the frames that update the road.
  void ProcessTimers(float dt, std::uint32_t renderFrame);
  // The timer ran out: no new chasers, the configured overrides dropped.
  void EndChase();
  // The timer at 0 and no chaser still driving or stopped.
  bool IsChaseComplete() const;
  // The pedestrian graph under the player, which the occupants of chase
  // cars walk on once out; null when none is within 200 of him.
  TULM::Framework::Navigation::Graph* GetOccupantGraph() const;

  Common::guid128_t m_TrafficManagerGUID{Common::kClear};
  float m_ChaseTime = 0.0f;
  float m_TeleportTime = 0.0f;
  float m_ChaseTimeIncrement = 0.0f;
  float m_ChaseTimeIncrementOverride = 0.0f;
  std::int32_t m_MobsterOccupantFamilyOverride = 0;
  std::uint32_t m_Flags = 0;
  // The route ahead of and behind the player along the road graph.
  using Graph = TULM::Framework::Navigation::Graph;
  static constexpr std::uint32_t kMaxRouteNodes = 10;
  // Extends a route from its last node (`current`) while its last segment
  // ends short of `limit` and it has room: through a node of two
  // connections along the other one, at a junction along the connection most
  // in line with the last segment, noting for each node the side street
  // most across it (within the side-street cutoff) when `sideStreets` is
  // given. Connections closed to chases and back into the route are not
  // taken; nothing without a graph or with fewer than two entries.
  void WalkConnectionsAndFillList(std::uint32_t& count, const Graph::Node** nodes, const Graph::Node** sideStreets,
                                  float* distances, const Graph::Node* current, float limit) const;
  void ResetCachedNodeInfo();
  // The player's place on the road graph: the connection under him within
  // 200 of his position, the seek distance of its graph and the routes
  // behind and ahead of him. Nothing without a player or a road.
  void UpdateChaseGraphInfo();
  // The routes from the connection the visitor found, the player at `pos`.
  void UpdateChaseRoutes(const ZwV3d& pos);
  // Graph property: the distance at which chasers seek their slot.
  static constexpr std::uint32_t kSeekDistanceProperty = 0x0F38150A;
  // Front routes reach at least this far.
  static constexpr float kMinFrontRouteLimit = 200.0f;

  SafePtr<Graph> m_pGraph;
  // The player's place on the road graph.
  ChaseNodeVisitor m_ChaseNodeVisitor;
  // How near (squared) chasers come before they seek their slot.
  float m_SeekDistanceSquared = 225.0f;
  // The chaser manager and its spawn distances, taken at chase start.
  SafePtr<TrafficManager> m_pTrafficManager;
  SafePtr<TrafficManager> m_pOccupantTrafficManager;
  std::int32_t m_origMinEntities = 0;
  std::int32_t m_origMaxEntities = 0;
  float m_PrevCWPoints = 0.0f;
  PXD::CEventId m_ChaseCompleteEvent;
  float m_minSpawnDist = 0.0f;
  float m_maxSpawnDist = 0.0f;
  float m_maxVisibleSpawnDist = 0.0f;
  // Bits of `m_chaseConfigFlags`.
  static constexpr std::uint32_t kSuppressFrontChasers = 0x4;
  // Spawn search modes.
  static constexpr unsigned kSpawnTeleport = 0x1;
  static constexpr unsigned kSpawnBehindOnly = 0x2;
  static constexpr unsigned kSpawnRoadblock = 0x4;
  // Candidates along a segment are this far apart; on a side street they
  // keep this far from the junction.
  static constexpr float kSpawnStep = 10.0f;
  static constexpr float kSideStreetClearance = 8.0f;
  // A chaser manager's child or a body near the point.
  bool CheckForCollisions(const ZwV3d& p);
  std::uint32_t m_frontNodeListSize = 0;
  const Graph::Node* m_frontNodeList[kMaxRouteNodes] = {};
  const Graph::Node* m_frontSideStreetNodeList[kMaxRouteNodes] = {};
  float m_frontNodeDistances[kMaxRouteNodes] = {};
  std::uint32_t m_backNodeListSize = 0;
  const Graph::Node* m_backNodeList[kMaxRouteNodes] = {};
  float m_backNodeDistances[kMaxRouteNodes] = {};
  ChaseOffsetInfo_t m_ChaseOffsetInfo[kNumChaseOffsets];
  float m_roadblockDistSqaredToSuppressTeleports = 0.0f;
  float m_roadblockTeleportSuppressionTime = 0.0f;
  ChaseManeuverTuning m_ChaseManeuverTuning;
  std::uint32_t m_chaseConfigFlags = 0;
  float m_chaseTimeForLongChase = 0.0f;
  float m_SpawnFrequency = -1.0f;
  float m_origChaseTimeIncrement = 0.0f;

 private:
  void Construct();
  // The messages every manager listens to.
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_crimeWitnessedByPolice;
  PXD::CEventId m_witnessedByMob;
  PXD::CEventId m_playerReset;
  PXD::CEventId m_enteredSafehouse;
  PXD::CEventId m_chaseConfigLink;
};

}  // namespace TULM::Modules
