#pragma once
// Traffic managers: placed objects that keep cars on a road graph and
// pedestrians on a pedestrian graph alive around the camera, spawning
// templates of their spawn lists out of sight in a ring around it, within a
// maximum that follows night, rain, interiors, population control and the
// player's speed, and removing what falls behind. The relay that retargets a
// manager, and the camera tests traffic, AI cars, chases and the NPCs share.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "navigation/graph.h"

class hkAabbPhantom;

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

enum FamilyType : std::int32_t;

// The distance (squared) from a point to viewport 0's active camera; -1
// without an active camera, so that nothing counts as near or far.
float GetDistanceFromCameraSquared(const ZwV3d& pos);
float GetDistanceFromCamera(const ZwV3d& pos);
// useYawVelocity widens the cone and leads it into a fast camera turn;
// widen adds 10 degrees. Never off camera while the player looks back.
bool OffCamera(const ZwV3d& pos, bool useYawVelocity, bool widen);
// Forgets the cached heading and half-angle cosine of OffCamera (tests).
void ResetOffCameraCaches();

// The player's vehicle's velocity while he is in one, else his own; zero
// without a player.
void GetPlayerVelocityVector(ZwV3d* out);
// 0 up to 10 mph, rising to 1 at 40 mph.
float GetPlayerVelocityScalingFactor();

class TrafficManager;

// Collects up to 8 candidate nodes, nearest the search centre first.
class TrafficManagerNodeVisitor : public Framework::Navigation::Graph::INodeVisitor {
 public:
  using Graph = Framework::Navigation::Graph;
  static constexpr unsigned kMaxNodes = 8;

  TrafficManagerNodeVisitor(TrafficManager* tm, const Graph* graph, float minSq, float maxSq, float minOnscreenSq,
                            float maxOffscreenSq, const ZwV3d* cameraPos);
  bool VisitNode(const Graph& graph, const Graph::Node& node, const ZwV3d& searchPos) override;
  bool IsGraphAcceptable(const Graph& graph) override { return &graph == m_pGraph; }

  std::uint32_t m_nodeListSize = 0;
  TrafficManager* m_pTM;
  const Graph* m_pGraph;
  float m_minSpawnDistSq;
  float m_maxSpawnDistSq;
  float m_minOnscreenSpawnDistSq;
  float m_maxOffscreenSpawnDistSq;
  const ZwV3d* m_pCameraPos;
  float m_maxNodeDistSq;
  const Graph::Node* m_nodeList[kMaxNodes] = {};
};

enum NodeSpawnScore : std::int32_t { NODE_SCORE__INVALID = 0, NODE_SCORE__VALID = 1, NODE_SCORE__PREFERRED = 2 };

// Connection spawn tests: false when either no-spawn property has bit 0x1.
bool CheckConnectionFlags(const Framework::Navigation::Graph* graph,
                          const Framework::Navigation::Graph::Connection& conn);
bool CheckConnectionForSpawn(const Framework::Navigation::Graph* graph,
                             const Framework::Navigation::Graph::Connection& conn,
                             const Framework::Navigation::Graph::Node& from,
                             const Framework::Navigation::Graph::Node& to,
                             const Framework::Navigation::Graph::Node* const* candidates, unsigned count);

enum PopulationControl : std::int32_t {
  POPULATION_CONTROL__None = 0,
  POPULATION_CONTROL__Crimewatch = 1,
  POPULATION_CONTROL__NegativeCrimewatch = 2,
  POPULATION_CONTROL__NegativeChase = 3,
  POPULATION_CONTROL__Vendetta_Vantorre = 4,
  POPULATION_CONTROL__NegativeFamilyStrength_Neighborhood = 27,
  POPULATION_CONTROL__MobWar = 28,
  POPULATION_CONTROL__NegativeMobWar = 29,
  POPULATION_CONTROL__NPCInstanceCount = 30,
  POPULATION_CONTROL__VehicleInstanceCount = 31,
  POPULATION_CONTROL__Bribe = 32,
  POPULATION_CONTROL__NegativeBribe = 33,
};

class TrafficManager : public Framework::Base, public PXD::CSystemCommands {
 public:
  using Graph = Framework::Navigation::Graph;
  static constexpr std::uint32_t kClassId = 0xB7D515F0;  // "TrafficManager"
  static constexpr int kMaxSpawned = 64;

  enum SpawnRestriction : std::int32_t { SPAWN_GUID_ANY = 0, SPAWN_GUID_FEMALE = 1, SPAWN_GUID_MALE = 2 };

  // m_Flags.
  static constexpr std::uint32_t kFlagReplacementTiming = 0x1;
  static constexpr std::uint32_t kFlagPreferredNodesOnly = 0x2;
  static constexpr std::uint32_t kFlagIgnoreCamera = 0x4;
  static constexpr std::uint32_t kFlagSpawningDisabled = 0x8;
  static constexpr std::uint32_t kFlagFillAtStart = 0x10;
  static constexpr std::uint32_t kFlagOffscreenFromOnscreenMin = 0x20;
  static constexpr std::uint32_t kFlagNightMaximum = 0x40;
  static constexpr std::uint32_t kFlagNightList = 0x80;
  static constexpr std::uint32_t kFlagMobster = 0x100;
  static constexpr std::uint32_t kFlagInteriorRules = 0x200;
  static constexpr std::uint32_t kFlagAlongConnections = 0x400;
  static constexpr std::uint32_t kFlagEnableSpawnsOne = 0x800;
  static constexpr std::uint32_t kFlagChaseSpawner = 0x1000;
  static constexpr std::uint32_t kFlagNotDuringChase = 0x2000;
  static constexpr std::uint32_t kFlagNoBlockerTest = 0x4000;
  static constexpr std::uint32_t kFlagIntervalGrows = 0x8000;
  static constexpr std::uint32_t kFlagIntervalShrinks = 0x10000;
  static constexpr std::uint32_t kFlagSiblingDistanceBySpeed = 0x20000;
  static constexpr std::uint32_t kFlagWidenCone = 0x40000;
  static constexpr std::uint32_t kFlagMalesEven = 0x80000;
  // m_InternalFlags.
  static constexpr std::uint32_t kInternalPostSpawnDone = 0x1;

  // Graph data read and written.
  static constexpr std::uint32_t kNodeSpawnFlags = 0x48043505;
  static constexpr std::uint32_t kConnectionNoSpawn = 0x5B25C73B;
  static constexpr std::uint32_t kCrosswalkNoSpawn = 0xD1FBB69B;
  static constexpr std::uint32_t kSpawnPreferred = 0x1;
  static constexpr std::uint32_t kSpawnNever = 0x2;
  static constexpr std::uint32_t kSpawnOutOfSight = 0x4;
  static constexpr std::uint32_t kSpawnNotCandidate = 0x8;

  // The classes the manager tells apart.
  static constexpr std::uint32_t kNPCClassId = 0x369AC561;         // "NPC"
  static constexpr std::uint32_t kWhiteboxCarClassId = 0xA5975EB2;  // "WhiteboxCar"
  static constexpr std::uint32_t kEntityClassId = 0x38523FC3;       // "Entity"
  static constexpr std::uint32_t kAICarClassId = 0x10E5319E;        // "AICarBehavior"

  explicit TrafficManager(const PXD::CAttributePacket& packet);
  ~TrafficManager() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  // Where the managers report (a channel named "Traffic").
  static KZ::Core::Debug::Channel& ReportChannel();

  // The live-object registry's callback.
  static void TrafficManagerTick(Framework::Base& object);
  void Simulate(float dt);

  std::int32_t GetCurrentMaxActive();
  unsigned Spawn(unsigned count);
  bool Spawn(const ZwV3d& pos, const ZwV3d& heading, bool frontal, const Graph::Node* node);
  void ForceSpawn(bool justOne);
  bool AddChild(Framework::Entity* entity, bool evictIfFull);
  bool AttemptExcessEntityDeSpawn(int maxRemovals, bool useDespawnDistance, bool onlyDeadSlots, bool compact);
  void DespawnAll(bool offCameraOnly, bool includeSelfManaged);
  const Common::guid128_t* GetSpawnGuid(const Graph::Node* node, SpawnRestriction restriction);
  void SetSpawnGroupOfEntity(Framework::Entity* entity, bool add);
  void UpdateMobsterList(FamilyType family);
  std::int32_t GetNPCInstanceCount() const;
  std::int32_t GetCarInstanceCount() const;
  bool IsItNighttime() const;
  bool InteriorSpawnRulesAreInEffect() const;
  std::int32_t GetOppLevel() const;
  std::int32_t CalculateMaxActive(int level, int lowerThreshold, int minActive, int maxActive) const;
  float GetSpawnFrequency() const;
  // Finds a position as a batch spawn does: a chase spawner asks its
  // player's chase manager (none without a chase).
  bool FindPosition(ZwV3d& pos, ZwV3d& heading, bool& frontal, const Graph::Node*& node);
  // Flag 0x2000 and a chase of the player's that is not complete.
  bool SpawningHeldBackByChase() const;
  void SetupEntity(Framework::Entity& entity, const ZwV3d* pos, const ZwV3d* heading, bool frontal);
  void DeleteChild(int index, bool compact);
  int GetNextBestIndex(const Graph::Node* node, int index, int count) const;
  void SetIndexUsed(const Graph::Node* node, int index) const;

  // The spawn-position search.
  bool FindValidSpawnPosition(ZwV3d& pos, const Graph::Node*& node);
  float CalculateSpawnDistances(float& minSq, float& maxSq, float& minOnscreenSq, float& maxOffscreenSq,
                                ZwV3d& cameraPos, ZwV3d* searchCentre);
  float GetCameraPositionAndFutureDistanceSq(ZwV3d& cameraPos) const;
  NodeSpawnScore CheckSpawnNode(const Graph* graph, const Graph::Node& node, const ZwV3d& pos, const ZwV3d& cameraPos,
                                float minSq, float maxSq, float minOnscreenSq, float maxOffscreenSq) const;
  bool CheckSpawnPointForBlockers(const ZwV3d& pos);
  bool CheckForNearbyChildren(const ZwV3d& pos) const;
  bool CheckSpawnCollisions(const ZwV3d& pos);

  // A spawn flag word of a node (0 when it carries none).
  static std::uint32_t NodeSpawnFlags(const Graph* graph, const Graph::Node& node);
  // The graph being spawned on, or null.
  const Graph* FindSpawnGraph() const;
  // The spawn graph when it holds the node (its user word keeps the
  // spawn-list memory), else null.
  const Graph* GraphOfNode(const Graph::Node* node) const;

  Common::guid128_t m_SpawnTargetID;
  Common::guid128_t m_SpawnGraphID;
  Common::guid128_t m_OverrideGraphID{0, 0, 0, 0};
  Common::guid128_t m_OverrideOccupantTrafficManagerGUID;
  Common::guid128_t m_OverrideMobsterTrafficManagerGUID;
  static constexpr float kLargestSpawnDistance = 1.0e6f;
  static constexpr std::int32_t kLargestActiveCount = 1 << 16;
  float m_MinSpawnDistance = 0.0f;
  float m_MaxOffscreenSpawnDistance = -1.0f;
  float m_MinOnscreenSpawnDistance = 0.0f;
  float m_MaxSpawnDistance = 0.0f;
  float m_MinSpawnDistanceFromSiblingSquared = 0.0f;
  float m_MinDespawnDistance = 0.0f;
  float m_SpawnFrequency = 0.0f;
  float m_MaxSpawnFrequency = 5.0f;
  std::int32_t m_MinActive = 0;
  std::int32_t m_MaxActive = 0;
  std::int32_t m_MaxActiveAtNight = -1;
  std::int32_t m_MaxActiveDuringChase = -1;
  std::int32_t m_MaxActiveWhileRaining = -1;
  std::int32_t m_MaxModels = 0;
  float m_MaxActiveVelocityScale = 0.0f;
  float m_CarDamageProbability = 0.0f;
  PopulationControl m_PopulationControl = POPULATION_CONTROL__None;
  std::int32_t m_PopulationControlLowerThreshold = 0;
  std::int32_t m_NeighborhoodIdx = 0;
  std::int32_t m_NumActive = 0;
  std::int32_t m_NumPending = 0;
  SafePtr<Framework::Entity> m_SpawnedList[kMaxSpawned];
  float m_SpawnTimer = 0.0f;
  float m_DespawnTimer = 8.0f;
  std::int32_t m_HourNightBegins = 18;
  std::int32_t m_HourNightEnds = 6;
  std::uint32_t m_Flags = 0;
  std::uint32_t m_InternalFlags = 0;
  Common::guid128_t m_ListChooserGUID{0, 0, 0, 0};
  Common::guid128_t m_EntityListID;
  Common::guid128_t m_NightEntityListID;
  Common::guid128_t m_pendingSpawnGUID{0, 0, 0, 0};
  std::int32_t m_NextSpawnIndex = -1;
  float m_SpawnCollisionBoxSize = 2.0f;
  hkAabbPhantom* m_pPhantom = nullptr;
  PXD::CEventId m_EntitySpawnedMsg;
  PXD::CEventId m_DisableSpawningMsg;
  PXD::CEventId m_EnableSpawningMsg;
  PXD::CEventId m_DeSpawnAllMsg;
  std::uint32_t m_SiblingGroupHandle = 0xFFFFFFFF;

 private:
  void PostSpawnInitialize();
  void OnEntityCreated(Framework::Base* created);
  void AfterCreationAnswered();
  FamilyType MobsterFamily() const;
  bool HasSiblingGroup() const { return m_SiblingGroupHandle != 0xFFFFFFFF; }

  PXD::CEventId m_postSpawn;
  bool m_linkedMobsterMessages = false;
  // Data above the 64 slots, reported once per manager.
  bool m_reportedOverCapacity = false;
};

static_assert(TrafficManager::kClassId == Common::HashString_SDBM("TrafficManager"));

// Retargets a traffic manager's spawn list or graph on message.
class TrafficManagerMessager : public Framework::Base, public PXD::CSystemCommands {
 public:
  static constexpr std::uint32_t kClassId = 0x0D56C87B;  // "TrafficManagerMessager"
  enum : std::uint32_t {
    kCmdTrafficManager = 0,
    kCmdEntityList = 1,
    kCmdSetEntityListMessage = 2,
    kCmdGraph = 3,
    kCmdSetGraphMessage = 4,
  };

  explicit TrafficManagerMessager(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TrafficManagerMessager() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  Common::guid128_t m_trafficManagerGUID{0, 0, 0, 0};
  Common::guid128_t m_entityListGUID{0, 0, 0, 0};
  PXD::CEventId m_setEntityListMsg;
  Common::guid128_t m_graphGUID{0, 0, 0, 0};
  PXD::CEventId m_setGraphMsg;

 private:
  TrafficManager* FindManager() const;
};

static_assert(TrafficManagerMessager::kClassId == Common::HashString_SDBM("TrafficManagerMessager"));

}  // namespace TULM::Modules
