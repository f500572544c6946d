#pragma once
// The combat children whose behaviours come later: each table is registered
// under its own class and ends at its first update, so the parent's
// "no children" test moves on; the fields their parents set are here.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/state_machines/chase_sm.h"

namespace TULM::Modules {

class NPC;

// Registers "CoverST", "AmbushST", "SearchST" and "ChaseST" unless registered.
bool BuildCombatSeamStateTables();

class SearchSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB43109F8;
  static constexpr const char* kTableName = "SearchST";
  static constexpr const char* kClassName = "SearchSM";
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool m_combatSearch = false;
};

// Cover combat and the ambush, by class id only.
template <std::uint32_t Id>
class CombatSeamSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = Id;
  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
};
using CoverSeamSM = CombatSeamSM<0x38A54FB1>;
using AmbushSeamSM = CombatSeamSM<0x9C39BACE>;
inline constexpr const char* kCoverTableName = "CoverST";
inline constexpr const char* kAmbushTableName = "AmbushST";

}  // namespace TULM::Modules
