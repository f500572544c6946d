#pragma once
// A civilian's everyday life on the pedestrian graph: walking at its own
// lane offset, waiting at lights, turning back, paired scenes, tether idles,
// taxis, fleeing and cowering, and the off-graph walks when there is no
// graph. It runs as the child of the common "pedestrian", "flee" and "avoid"
// states and of the gather machine.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/state_machines/pedestrian_obstacles.h"
#include "navigation/path_finder.h"

namespace TULM::Vehicles {
class AICarBehavior;
}

namespace TULM::Modules {

class NPC;
class ChatterBoxBase;

class PedestrianStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x4DE8953A;
  static constexpr const char* kTableName = "pedestrianMainTable";

  enum Interrupt : std::uint32_t {
    INTERRUPT_None = 0,
    INTERRUPT_Walk = 1,
    INTERRUPT_FLEE = 2,
    INTERRUPT_PAIRED_AMBIENT = 3,
    INTERRUPT_GRAPHCLIENT_BLOCKED = 4,
  };
  enum MoveStatus : std::uint32_t { MOVE_STATUS_Walking = 0, MOVE_STATUS_Idle = 1, MOVE_STATUS_Running = 2 };

  // Bits of m_Flags.
  static constexpr std::uint32_t kFlagPassPositive = 0x8;
  static constexpr std::uint32_t kFlagPlayPass = 0x20;
  static constexpr std::uint32_t kFlagPaired = 0x80;
  static constexpr std::uint32_t kFlagRun = 0x200;
  static constexpr std::uint32_t kFlagCowerWhenStanding = 0x400;
  static constexpr std::uint32_t kFlagWaitingAtLight = 0x02000000;
  static constexpr std::uint32_t kFlagHasLight = 0x04000000;
  static constexpr std::uint32_t kFlagFastTurn = 0x08000000;
  static constexpr std::uint32_t kFlagStandStill = 0x10000000;
  static constexpr std::uint32_t kFlagDespawn = 0x20000000;
  static constexpr std::uint32_t kFlagRefPointUnsettled = 0x40000000;

  // The class's own message numbers.
  enum : std::uint32_t {
    kMsgSetMoveStatus = 13,
    kMsgOffGraphWalkAnim = 14,
    kMsgIdleAnim = 15,
    kMsgWalkStart = 16,
    kMsgWalkUpdate = 17,
    kMsgWalkEnd = 18,
    kMsgFaceCrossing = 19,
    kMsgBlockedStart = 20,
    kMsgBlockedEnd = 21,
    kMsgTurnUpdate = 22,
    kMsgFleeUpdate = 23,
    kMsgFleeStart = 24,
    kMsgFleeEnd = 25,
    kMsgClearInterrupt = 26,
    kMsgPassAnim = 27,
    kMsgFirstEntry = 28,
    kMsgPairedEnd = 29,
    kMsgPairedStart = 30,
    kMsgAmbientAnim = 31,
    kMsgBlockedAnim = 32,
    kMsgF2FTurn = 33,
    kMsgIdleAnimUpdate = 34,
    kMsgF2FReset = 35,
    kMsgCower = 36,
    kMsgStand = 37,
    kMsgTetherIdleEnd = 38,
    kMsgIndoorBlockerOn = 39,
    kMsgIndoorBlockerUpdate = 40,
    kMsgIndoorBlockerOff = 41,
    kMsgDespawn = 42,
    kMsgLeaveGraph = 43,
    kMsgBackOnGraph = 44,
    kMsgLookingForTaxi = 46,
    kMsgHail = 47,
    kMsgInTaxi = 48,
    kMsgStopLooking = 49,
    kMsgForgetTaxi = 50,
  };

  static constexpr std::uint32_t kAnimTurnOnSpot = 0x8DC409B2;
  static constexpr std::uint32_t kAnimIdleName = 0x46F5C7B4;
  static constexpr std::uint32_t kAnimPassPositive = 0xBFA3EEC8;
  static constexpr std::uint32_t kAnimPassNegative = 0x6A374D3B;
  static constexpr std::uint32_t kAnimCowerBurning = 0xEC284F6A;
  static constexpr std::uint32_t kAnimCower = 0xABDB8E78;
  static constexpr std::uint32_t kAnimHail = 0xFDA3FC1A;

  // Class id of the turn machine and of the path follower, as the child
  // initialisation tells them apart.
  static constexpr std::uint32_t kTurnMachineID = 0x1B2D5C51;
  static constexpr std::uint32_t kFollowPathID = 0x6862A74C;
  static constexpr std::uint32_t kGetIntoVehicleID = 0xD7440380;

  PedestrianStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PedestrianStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Registers "pedestrianMainTable" (and the off-path flee child it names)
  // unless registered; false without a manager or memory.
  static bool BuildPedestrianMainStateTable();
  static StateMachineSys::StateMachine* S_PedestrianStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);

  void SetPairedAmbientNPC(NPC* npc);
  NPC* GetPairedAmbientNPC() const;
  void SetChatter(ChatterBoxBase* conversation);

  // A taxi offers itself to the NPC: taken, and the NPC no longer looks,
  // when its pedestrian machine has no target yet.
  static bool NoticeTaxi(NPC& npc, Vehicles::AICarBehavior& car);

  // The NPC's navigation graph, or null.
  const Framework::Navigation::Graph* GetGraph() const;
  void StartWalk();
  void InitFlee();
  void InitAvoid();
  void PlayPassAnim();
  void PlayAmbientAnim();
  // The ambient animation for a draw r in [0, 1).
  static std::uint32_t AmbientAnimFor(float r);
  void ChooseCowerAnim();
  void InformAmbientPartnerToFinish();
  bool OkToAmbientPaired() const;
  bool IsOutsideTetherRadius(float radiusSq) const;
  // The normal walk speed: 1.2 for a brisk walker, else in [0.75, 1.25].
  float WalkAnimSpeed() const;
  // Pairs this pedestrian with an oncoming one for an ambient scene.
  bool CheckForInteraction(NPC* other);
  // Walk update: starts or dissolves the pair's scene.
  void UpdatePairedAnim();
  // The pair's conversation from the pools, for their genders.
  void StartConversationChatter();
  void PlayFleeChatter();
  void UpdateFleeChatter();

  // Obstacles ahead and their avoidance. CheckForObstacles is true when the
  // pedestrian is blocked (it failed to avoid).
  bool CheckForObstacles(Framework::Entity*& entity, float& distance, float& radius, float& cosine);
  bool CheckForObstacles_AnalyzeSightedEntity(Framework::Entity* entity, SightedEntityType& type, float distance,
                                              float cosine);
  bool TryToAvoidAnotherEntity(Framework::Entity* entity, float distance, float cosine, float radius,
                               bool isPedestrian);
  bool TryToAvoidAnotherPedestrian(NPC* other, float distance, float cosine);
  static bool AvoidByAdjustingOffset(float& offset, float other, float halfWidth, float distance,
                                     PedestrianStateMachine& machine);
  float ChooseAvoidOffset(float lateral, bool goLeft, float clearance);
  bool AreWeBlocked(bool moreRoom);
  bool CheckBlockTimeout(float dt);
  bool _IsStuck(bool reset);
  void CheckForAndResolveStoppage(Framework::Entity* entity);
  void PlayBlockedAnim();

  NPC* m_pNPC = nullptr;
  float m_Offset = 0.0f;
  float m_SlowWalkTimer = 0.0f;
  float m_fleeTurnTimer = 0.0f;
  float m_tetherTimer = 0.0f;
  float m_BlockedTimer = -1.0f;
  float m_StuckTimer = 0.0f;
  // Where the NPC stood at the last walk update, and in which frame: the
  // state-machine pass clears the proxy's velocity before the machines run,
  // so the walk measures its speed by how far it moved since the frame
  // before (see PedestrianUpdatePosition).
  ZwV3d m_lastWalkPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_lastWalkFrame = 0;
  bool m_hasLastWalkPos = false;
  float m_ambientPairedTimer = 5.0f;
  float m_ambientPairedTimeInState = 0.0f;
  // Not drawn until the first look test (time + 1000 ms is never 0).
  static constexpr std::uint32_t kTaxiLookNotDrawn = 0;
  std::uint32_t m_timeToLookForTaxiMsecs = kTaxiLookNotDrawn;
  SafePtr<NPC> m_pPairedPedestrianNPC;
  std::uint32_t m_Flags = 0;
  Interrupt m_Interrupt = INTERRUPT_Walk;
  MoveStatus m_MoveStatus = MOVE_STATUS_Walking;
  SafePtr<ChatterBoxBase> m_pConversation;
  NPCDecisionMaking::EntityOrInterestingObject m_EOITarget;
  int m_numTimesFleeReversed = 0;
  SafePtr<Framework::Navigation::DynamicBlocker> m_pDynamicBlocker;
  std::uint32_t m_TrafficControlGUID = 0;
  ZwV3d m_posBeforeOffPath{0.0f, 0.0f, 0.0f};

 private:
  void Play(std::uint32_t hash);
  // An ambient animation, started only when it is not already playing.
  void PlayAmbientAnimOnce();
  void PlayChatter(std::uint32_t event);
  void IndoorBlockerOff();
  bool ChildRunning() const { return GetFirstChild() != nullptr; }
};

}  // namespace TULM::Modules
