/*
 * Declares two machines that share a pattern: a Build function registers a table under kTableName,
 * a factory creates the machine for it, and the ids in the enums link the table's messages and
 * tests to HandleStateMessage and CheckTransition. Ids that a class does not handle go on to
 * CombatSM. The search keeps its goal, node, counters and animation flags as members, because they
 * must outlast single states and are read by several of them.
 */
#pragma once
// An alerted combat NPC looks for an enemy it cannot see ("SearchST"): it
// turns, draws if it should, walks to points scattered round the search
// node, its target or its guard point, walks at random on the graph with
// pauses, and ends found (with an alert) or failed (alertness reset, a walk
// back). "AmbushST" waits for the enemy in cover or crouched instead.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/npc/state_machines/combat_sm.h"
#include "navigation/graph.h"
#include "navigation/graph_client.h"

namespace TULM::Modules {

// The search-failed animation for the NPC's drawn gun; 0 for none.
std::uint32_t GetSearchFailedAnim(CombatNPC* npc);

class SearchSM : public CombatSM {
 public:
  using NodeHandle = Framework::Navigation::Graph::NodeHandle;
  static constexpr std::uint32_t kStateMachineID = 0xB43109F8;
  static constexpr const char* kTableName = "SearchST";
  static constexpr const char* kClassName = "SearchSM";
  static constexpr int kBehaviorSearching = 56;
  static constexpr std::uint32_t kInterruptNoPath = 0x20;
  // How far a goal is scattered from the search node or target, and how far short of a wall it
  // stops.
  static constexpr float kScatterDistance = 5.5f;
  static constexpr float kWallMargin = 2.0f;
  // Squared distance, so 400 stands for 20 units; the height limit below is a plain difference.
  static constexpr float kSearchWalkRangeSq = 400.0f;
  static constexpr float kSearchWalkHeight = 2.0f;

  // The numbers are compiled into the registered table and matched in the switch of
  // HandleStateMessage, so a new message needs both a table entry and a case.
  enum : std::uint32_t {
    kMsgChooseWalkGoal = 13,
    kMsgBeginSearchExit = 14,
    kMsgIdleInit = 15,
    kMsgSearchPosUpdate = 16,
    kMsgRandomEnter = 18,
    kMsgRandomExit = 20,
    kMsgFound = 21,
    kMsgNotFound = 22,
    kMsgResetInit = 23,
    kMsgReturnEnter = 24,
    kMsgSearchPosEnter = 25,
    kMsgReturnExit = 26,
    kMsgSearchInit = 27,
    kMsgSearchFail = 28,
    kMsgSearchingOff = 29,
    kMsgSearchingOn = 30,
    kMsgFailedAnim = 31,
    kMsgEnterSearchChatter = 32,
  };
  enum : std::uint32_t {
    kTestIdleOver = 9,
    kTestDrawGun = 10,
    kTestWalkToPos = 11,
    kTestSearchHere = 12,
    kTestNoSearchNode = 13,
    kTestSearchChildDone = 14,
    kTestNodeOutOfRange = 15,
    kTestCombatFound = 16,
    kTestWalkEnded = 17,
    kTestRandomPause = 18,
    kTestWalksUsedUp = 20,
    kTestCalmAgain = 21,
    kTestEnemyFound = 22,
    kTestBadGoalOrStuck = 23,
    kTestIdleRestart = 24,
    kTestNewDisturbance = 25,
    kTestAmbusher = 27,
    kTestCombatLost = 28,
    kTestBadGoal = 29,
  };

  static bool BuildSearchStateTable();
  static StateMachine* S_SearchSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static int NodeEvalCallback(const Framework::Navigation::GraphClient& client, const NodeHandle& fromNode,
                              const NodeHandle& candidate);

  SearchSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~SearchSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // Depends on m_combatSearch as well as on the position, so the same point can be valid in one
  // search and not in another.
  bool ValidSearchPos(const ZwV3d& p) const;
  void ValidateRangeForAnims();
  std::uint32_t GetSearchWalkAnim() const;
  bool FindSearchNode();
  void FindClosestSearchNode();
  void InitGraphClient();
  void SearchRandomUpdate(float frameTime);
  // Changes the point in place. Static, because it uses nothing of the machine but its arguments
  // and the physics world.
  static void SafeScatterStartPoint(ZwV3d& point, float distance);
  void InitIdle();
  void UpdateSearchPos();

  // Empty when no node is known; tests must allow for that before they use its position.
  NodeHandle m_searchNode;
  ZwV3d m_initialPos{0.0f, 0.0f, 0.0f};
  // The current walk goal. It has to be set before a follow-path child is initialised, since the
  // child receives its value at that moment.
  ZwV3d m_pathPos{0.0f, 0.0f, 0.0f};
  float m_searchStartTime = 0.0f;
  bool m_doneInitialSearch = false;
  // Marks a search that belongs to a fight. It drops the opening delay, prefers the target to the
  // search node, lets the NPC strafe and ignores new disturbances.
  bool m_combatSearch = false;
  bool m_nextNodeValid = true;
  // Takes precedence over m_useSpecialSearchWalk; with both off, the NPC uses its plain walk.
  bool m_useRunAnim = false;
  bool m_useSpecialSearchWalk = false;
  // Counts entries to searchRandom, not finished walks, and is compared with the maximum below by
  // "greater than".
  std::uint8_t m_numRandomSearches = 0;
  std::uint8_t m_maxRandomSearches = 5;
  bool m_withinRange = true;

 private:
  bool Stuck() const;
  bool NoGunToDraw() const;
  std::uint32_t WalkAnim() const;
};

class AmbushSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9C39BACE;
  static constexpr const char* kTableName = "AmbushST";
  static constexpr const char* kClassName = "AmbushSM";
  // The value 13 also occurs in SearchSM with another meaning. They do not clash, because each
  // class interprets the ids of its own table.
  enum : std::uint32_t { kMsgAmbushUpdate = 13 };
  enum : std::uint32_t {
    kTestCoverAvailable = 9,
    kTestAmbushAlways = 10,
    kTestSeenInCover = 11,
    kTestSeenStanding = 12,
  };

  static bool BuildAmbushStateTable();
  static StateMachine* S_AmbushSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  AmbushSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params) : CombatSM(tableId, params) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // Shared by the cover and standing states, so sightings carry over if the NPC changes from one
  // to the other.
  std::uint8_t m_seenFrames = 0;
};

}  // namespace TULM::Modules
