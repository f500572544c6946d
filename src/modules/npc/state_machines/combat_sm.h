#pragma once
// The base of the combat family of child machines: binds a machine to its
// combat NPC and that NPC's own knowledge and perception, and bends the
// upper body towards a target above or below around the shooting states.
#include <cstdint>

#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class CombatNPC;
class CombatKnowledge;
class CombatPerception;

class CombatSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x387E288E;
  // Messages of the derived tables.
  enum : std::uint32_t {
    kMsgBendTowardsTarget = 11,
    kMsgResumeHeadTracking = 12,
  };

  CombatSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;

  // Turns the NPC towards its knowledge's target at up to 4 pi rad/s.
  void TurnToTargetEntity(float frameTime);
  void ApplyGameMovement();

  CombatNPC* const m_pNPC;
  CombatKnowledge* const m_pCombatKnowledge;
  CombatPerception* const m_pCombatPerception;
};

}  // namespace TULM::Modules
