#pragma once
// The chase of the combat machines, as far as the melee machine hands it
// its chaser and target: its table ends at its first update, so the chaser
// does not close in yet.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class NPC;

class ChaseSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9B7B892D;
  static constexpr const char* kTableName = "ChaseST";
  // Bit of m_chaseFlags: chase the point m_ChaseTargetOffset from the target.
  static constexpr std::uint32_t kChaseFlagOffset = 0x4;

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static bool BuildChaseStateTable();

  SafePtr<NPC> m_pChaser;
  SafePtr<Framework::Entity> m_pChaseTarget;
  std::uint32_t m_chaseFlags = 0;
  ZwV3d m_ChaseTargetOffset{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
