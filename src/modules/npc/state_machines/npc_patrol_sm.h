#pragma once
// Two machines that keep a combat NPC busy while it has no enemy: the patrol
// walks it onto its navigation graph and lets it wander the graph at walking
// pace, steering round what a look-ahead box in front of it finds; the guard
// keeps it at its guard object or guard point (following a guarded entity,
// walking back into range, standing facing what it guards), and for hired
// crew also draws or holsters by the fight, teleports to the player and waits
// while the player is inside a safehouse.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/npc/state_machines/combat_sm.h"
#include "navigation/graph.h"

class hkAabbPhantom;

namespace TULM::Framework {
class Entity;
namespace Navigation {
class GraphClient;
}
}  // namespace TULM::Framework

namespace TULM::Modules {

class NPCPatrolSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x0A002527;
  static constexpr const char* kTableName = "NPCPatrolST";
  static constexpr const char* kClassName = "NPCPatrolSM";
  enum : std::uint32_t {
    kMsgPatrolFindStart = 13,
    kMsgPatrolIdleMove = 14,
    kMsgPatrolPathStarted = 15,
    kMsgPatrolInit = 16,
    kMsgPatrolPlayWalk = 17,
    kMsgPatrolUpdate = 18,
  };
  enum : std::uint32_t {
    kTestPatrolDraw = 9,
    kTestPatrolAlways = 10,
    kTestPatrolDrawDone = 11,
    kTestPatrolHolster = 12,
    kTestPatrolHolsterDone = 13,
    kTestPatrolWalkToStart = 14,
    kTestPatrolAtStart = 15,
    kTestPatrolInitDone = 16,
    kTestPatrolWalkFailed = 17,
    kTestPatrolBlocked = 18,
  };
  // Graph flag that lets combat NPCs patrol a graph; graph-client flag the
  // patrol sets while it owns the client.
  static constexpr std::uint16_t kGraphFlagPatrol = 0x2;
  static constexpr std::uint32_t kClientFlagPatrol = 0x2;
  static constexpr float kStartNodeRangeSq = 900.0f;
  static constexpr float kRetryDelaySec = 5.0f;
  static constexpr float kLookaheadDistance = 1.0f;
  static constexpr std::uint32_t kLookaheadFilterLayer = 11;
  static const ZwV3d kNpcPatrolSMLookaheadPhantomBox[8];

  static bool BuildNPCPatrolStateTable();
  static StateMachine* S_NPCPatrolSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // 0 for the client's previous node, 127 for any other.
  static int NodeEvalCallback(const Framework::Navigation::GraphClient& client,
                              const Framework::Navigation::Graph::NodeHandle& fromNode,
                              const Framework::Navigation::Graph::NodeHandle& candidate);

  NPCPatrolSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Gives the graph client back to pedestrian use and drops the phantom.
  ~NPCPatrolSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  void FindStartNode();
  void InitPatrol();
  void UpdatePatrol(float frameTime);
  void UpdateMove();
  // Puts the look-ahead box round its corners where the NPC stands now.
  void PlaceLookahead();
  void FindAvoidVector(const Framework::Entity& entity, ZwV3d& out, float distance, float buffer) const;
  std::uint32_t GetPatrolAnim() const;
  bool IsStuck() const;
  bool ConcealSetting() const;

  Framework::Navigation::Graph::NodeHandle m_startNodeHandle;
  float m_nextPathTime = -1.0f;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  ZwV3d m_avoidDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetDir{0.0f, 0.0f, 0.0f};
  ZwV3d m_targetPos{0.0f, 0.0f, 0.0f};
  ZwV3d m_goalDir{0.0f, 0.0f, 0.0f};
  float m_avoidBuffer = 1.5f;

 private:
  // Machine time of the last update, seconds.
  float m_now = 0.0f;
  // What the last update steered round, for the transition log (compared,
  // never followed).
  const Framework::Entity* m_pLastAvoided = nullptr;
  // The velocity the last update's movement gave the NPC.
  ZwV3d m_lastVelocity{0.0f, 0.0f, 0.0f};
};

class GuardObjectSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE9C75FB5;
  static constexpr const char* kTableName = "GuardObjectST";
  static constexpr const char* kClassName = "GuardObjectSM";
  enum : std::uint32_t {
    kMsgGuardIdle = 13,
    kMsgGuardFind = 14,
    kMsgGuardToPoint = 15,
    kMsgGuardCrewTeleport = 16,
    kMsgGuardSafehouse = 17,
  };
  enum : std::uint32_t {
    kTestGuardDraw = 9,
    kTestGuardHolsterNeeded = 10,
    kTestGuardUntetheredInRange = 11,
    kTestGuardOutOfRangeAWhile = 13,
    kTestGuardNearPoint = 14,
    kTestGuardJustStand = 15,
    kTestGuardNoObject = 16,
    kTestGuardTetherChanged = 17,
    kTestGuardCrewTeleport = 18,
    kTestGuardCrewHolster = 19,
    kTestGuardCrewDraw = 20,
    kTestGuardLeftSafehouse = 21,
    kTestGuardInSafehouse = 22,
  };
  // Bit of the first player-flag word the safehouse manager sets.
  static constexpr std::uint32_t kPlayerInSafehouse = 0x80000000u;

  static bool BuildGuardObjectStateTable();
  static StateMachine* S_GuardObjectSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  using CombatSM::CombatSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  bool m_toPoint = false;

 private:
  bool PlayerInSafehouse() const;
};

}  // namespace TULM::Modules
