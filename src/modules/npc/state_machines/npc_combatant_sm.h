#pragma once
// One combat engagement of a combat NPC: it prepares (draws, alerts the
// friends), then chooses among ambush, open gun combat, cover combat, a
// search for a lost enemy and close combat as the knowledge allows, and
// ends when the engagement is over or hand to hand is needed.
#include <cstdint>

#include "modules/npc/state_machines/combat_sm.h"

namespace TULM::Modules {

// Registers the combatant's table and every table it and its children
// start (the gun handling, shoot, burst, gun combat, strafe and the combat
// seams) unless already registered.
bool BuildNPCCombatantStateTables();

class NPCCombatantSM : public CombatSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9C2B345B;
  static constexpr const char* kTableName = "NPCCombatantST";
  static constexpr const char* kClassName = "NPCCombatantSM";
  static constexpr int kBehaviorIdlingInCombat = 58;
  static constexpr std::uint32_t kHolsterWhenCalm = 1u << 30;
  enum : std::uint32_t { kMsgEnterCombatAI = 13, kMsgEnterCover = 14, kMsgExitSearch = 16 };
  enum : std::uint32_t {
    kTestRanged = 9,
    kTestCover = 10,
    kTestToCover = 11,
    kTestNoChild12 = 12,
    kTestNoChild13 = 13,
    kTestNoChild14 = 14,
    kTestNoChild15 = 15,
    kTestCloseCombat = 16,
    kTestNoChild17 = 17,
    kTestEngagementOver = 18,
    kTestHolsterArmed = 19,
    kTestHolsterCalm = 20,
    kTestInitOver = 21,
    kTestEnemyFound = 22,
    kTestSearch = 23,
    kTestAmbush = 24,
    kTestAmbushToCover = 26,
  };

  static bool BuildNPCCombatantStateTable();
  static StateMachine* S_NPCCombatantSM_FactoryFn(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  using CombatSM::CombatSM;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  // Wants cover, has an active enemy and a usable nearby node; a node this
  // NPC may not use clears the two available-cover flags on the way.
  bool IsCoverCombatSituation();
};

}  // namespace TULM::Modules
