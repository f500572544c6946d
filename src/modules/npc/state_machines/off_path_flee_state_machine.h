#pragma once
// Takes a frightened NPC somewhere safe off the pedestrian graph: a flee
// hint node (flee on along its graph, dive, cower) or else a free cover
// node; a combat NPC fleeing its target keeps to nodes 12.5 to 78 m from
// the threat, then a graph node beyond 12.5 m, then scatter points around
// the threat. A cowering NPC searches again when the player targets it,
// after a wait, or when its fire goes out.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "navigation/graph.h"

namespace TULM::Modules {

class NPC;
class FleeHintNode;
class CoverHintNode;
class PedestrianStateMachine;

class OffPathFleeStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x996586B0;
  static constexpr const char* kTableName = "offPathFleeSM";

  static constexpr float COMBAT_FLEE_FROM_POINT_RANGE = 12.5f;
  static const float COMBAT_FLEE_FROM_POINT_RANGE_SQ;
  static constexpr float COMBAT_FLEE_MAX_FROM_POINT_RANGE_SQ = 6084.0f;
  static constexpr float PLAYER_CLOSE_TO_FLEE_NODE_DIST_SQ = 4.0f;
  static constexpr int kRetryTrace = 2;
  // Scatter points stop this far short of what blocked their ray.
  static constexpr float kScatterStandOff = 1.6f;

  // m_flags.
  static constexpr std::uint32_t kFlagAction = 0x1;
  static constexpr std::uint32_t kFlagCombatFlee = 0x2;
  static constexpr std::uint32_t kFlagRandomFlee = 0x4;
  static constexpr std::uint32_t kFlagBurningCower = 0x8;

  static constexpr std::uint32_t kAnimCrouchRun = 0x8F2D9A2E;
  static constexpr std::uint32_t kAnimCrouchIdle = 0x05485E39;
  static constexpr std::uint32_t kAnimCrouchCower = 0xB51AAE76;
  static constexpr std::uint32_t kAnimDiveLeft = 0xD755F672;
  static constexpr std::uint32_t kAnimDiveRight = 0x46B13011;
  static constexpr std::uint32_t kAnimBurningCower = 0xEC284F6A;
  static constexpr std::uint32_t kAnimCower = 0xABDB8E78;
  static constexpr unsigned int kScatterLayers = 0x42102;
  static constexpr std::uint32_t kInterruptNoPath = 0x20;

  enum : std::uint32_t {
    kMsgStartAction = 11,
    kMsgInitialize = 12,
    kMsgUpdateAction = 13,
    kMsgActionTimeReset = 14,
    kMsgFleeOnGraph = 15,
    kMsgStartCower = 17,
    kMsgStopCower = 18,
    kMsgCowerUpdate = 19,
    kMsgNoDecisions = 20,
    kMsgDecisionsAgain = 21,
    kMsgFindGraphNode = 22,
    kMsgRandomFlee = 23,
    kMsgNothing = 24,
  };
  enum : std::uint32_t {
    kTestNoFleeNode = 9,
    kTestNoCoverNode = 10,
    kTestAtCoverNode = 12,
    kTestHasFleeNode = 13,
    kTestHasCoverNode = 14,
    kTestDive = 17,
    kTestCanReset = 20,
    kTestUseGraph = 21,
    kTestCombatFlee = 22,
    kTestNoGraphNode = 23,
    kTestNoPath = 25,
    kTestCombatTimeout = 26,
    kTestFireOut = 27,
  };

  OffPathFleeStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~OffPathFleeStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  static StateMachineSys::StateMachine* S_OffPathFleeStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static bool BuildOffPathFleeStateTable();

  void Initialize(std::uint32_t now);
  bool FindNode(bool reset);
  bool FindFleeNode(bool reset);
  bool FindCoverNode();
  ZwV3d GetCombatFleeFromPos() const;
  bool IsCloseEnough(const ZwV3d& position) const;
  bool CanReset(std::uint32_t now) const;
  void PrepareForAction(std::uint32_t now);
  void UpdateAction(std::uint32_t now);
  void SetupForPedSMFlee();
  PedestrianStateMachine* GetPedSM() const;
  void ScatterStartPoint(const ZwV3d& from, ZwV3d& out, float range) const;
  void FindGraphNode();

  int m_numAnimLoops = 0;
  std::uint32_t m_actionStartTime = 0;
  NPC* m_pNPC = nullptr;
  SafePtr<FleeHintNode> m_pFleeNode;
  SafePtr<CoverHintNode> m_pCoverNode;
  std::uint32_t m_requestedResetTime = 0;
  std::uint32_t m_acceptedResetTime = 0;
  Framework::Navigation::Graph::NodeHandle m_graphNodeHandle;
  std::uint32_t m_flags = kFlagAction;

 private:
  void StartCower();
  void CowerUpdate(std::uint32_t now);
  // The flee node's cower animation for m_numAnimLoops, crouched or not.
  void PlayFleeNodeCower();
  bool Burning() const;
  void RestoreTerrain();
  bool IsCombatNPC() const;
  // Counts a refused clip as played (a model without that animation).
  bool Played() const { return AnimDone() || AnimRefused(); }
  // Terrain collision is off for a dive.
  bool m_terrainOff = false;
};

}  // namespace TULM::Modules
