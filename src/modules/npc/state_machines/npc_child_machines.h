#pragma once
// The children the NPC root machines start, as far as their parents need
// them until their own behaviours arrive: each holds the fields its parent
// writes before it starts, and most end at their first update, so the
// parent's "no children" test moves on. The fight machines (pain, recover,
// melee, gather) and the moving machines (turn and seek, follow path,
// must-follow path, vehicle dodge) have their own files and are registered
// here with the others.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/gather_state_machine.h"
#include "modules/npc/state_machines/melee_state_machine.h"
#include "modules/npc/state_machines/must_follow_path_state_machine.h"
#include "modules/npc/state_machines/npc_grapple_state_machine.h"
#include "modules/npc/state_machines/pedestrian_state_machine.h"
#include "modules/npc/state_machines/pain_state_machine.h"
#include "modules/npc/state_machines/recover_state_machine.h"
#include "modules/npc/state_machines/turn_seek_state_machine.h"
#include "modules/npc/state_machines/vehicle_dodge_state_machine.h"

namespace TULM::Modules {

class NPC;

// Registers every table below unless already registered; false without a
// state-machine manager or memory.
bool BuildNPCChildStateMachines();

class FollowSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x1AF80831;
  static constexpr const char* kTableName = "FollowST";
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  SafePtr<NPC> m_pNPC;
  SafePtr<Framework::Entity> m_pFollowTarget;
  std::uint8_t m_slowMode = 0;
};

}  // namespace TULM::Modules
