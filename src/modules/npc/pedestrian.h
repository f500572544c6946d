#pragma once
// The innocent people of the streets: an NPC with its own light knowledge
// record, the innocent root machine, no fighting of its own choosing, and
// decided actions turned into states of its machine.
#include <cstdint>

#include "modules/npc/knowledge.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

class InnocentStateMachine;

class Pedestrian : public NPC {
 public:
  static constexpr std::uint32_t kInterfaceId = 0xBA1F9E7B;  // "Pedestrian"
  static constexpr std::uint32_t kDefaultDeathScoreEvent = 0x401E2683;
  static constexpr std::uint32_t kDefaultStunScoreEvent = 0xE04CCBCB;
  // The innocent table's fighting states.
  static constexpr std::uint32_t kStateKungFu = 30, kStatePreMelee = 31, kStateMelee = 32;
  static constexpr float kSightingMaxHeightDifference = 2.0f;
  static constexpr float kDynamicBlockerRadius = 0.33f;
  static constexpr float kStartleChance = 0.25f;

  explicit Pedestrian(const PXD::CAttributePacket& packet);
  ~Pedestrian() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  float IsHostile(const Framework::Entity& e) const override;
  void SetFamily(FamilyType family) override;
  bool InCombat() const override;
  bool ShouldActivateDynamicBlocker() const override;
  float GetDynamicBlockerRadius() const override { return kDynamicBlockerRadius; }
  // The innocent root on "innocentMainTable"; a level that has not built the
  // table keeps the common idle root.
  void InitStateMachine() override;
  void HandleAction(NPCDecisionMaking::Action action, NPCDecisionMaking::EntityOrInterestingObject& target,
                    float timeLimit, NPCDecisionMaking::Stimulus stimulus, bool disableNewDecisions,
                    bool clearQueue) override;
  NPCStateMachine* GetNPCStateMachine(StateMachineSys::StateMachineTree* tree) override;
  static InnocentStateMachine* GetInnocentStateMachine(StateMachineSys::StateMachineTree* tree);
  void HandleEntitySighting(Framework::Entity* entity) override;
  void HandleActionRequestEvent(NPCActionRequestData* data) override;

  Knowledge m_pedestrianKnowledge;
};

}  // namespace TULM::Modules
