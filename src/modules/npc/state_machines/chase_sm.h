#pragma once
// The chase of the combat machines, as far as the melee and gun-combat
// machines hand it its chaser and target: its table ends at its first
// update, so the chaser does not close in yet.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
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
  static constexpr const char* kClassName = "ChaseSM";
  // Bits of m_flags the parent sets.
  static constexpr std::uint32_t CHASE_FLAG_WALK = 0x01;
  static constexpr std::uint32_t CHASE_FLAG_TARGET_BONE = 0x02;
  static constexpr std::uint32_t CHASE_FLAG_TARGET_OFFSET = 0x04;
  static constexpr std::uint32_t CHASE_FLAG_MAY_STRAFE = 0x08;

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  // Registers "ChaseST" unless it is registered already.
  static bool BuildChaseStateTable();

  std::uint32_t m_flags = 0;
  ZwV3d m_ChaseTargetOffset{0.0f, 0.0f, 0.0f};
  Framework::BoneInfo m_ChaseTargetBoneInfo;
  SafePtr<NPC> m_pNPC;
  SafePtr<Framework::Entity> m_pChaseTarget;
};

}  // namespace TULM::Modules
