#pragma once
// Registration of the combat children the combatant machine starts: cover
// and its dash, idle, peek and shot, back-up, search, ambush and chase.
#include "modules/npc/state_machines/backup_sm.h"
#include "modules/npc/state_machines/chase_sm.h"
#include "modules/npc/state_machines/cover_idle_sm.h"
#include "modules/npc/state_machines/cover_sm.h"
#include "modules/npc/state_machines/search_sm.h"

namespace TULM::Modules {

// Registers every table above unless registered; false without a
// state-machine manager or memory.
bool BuildCombatSeamStateTables();

inline constexpr const char* kCoverTableName = CoverSM::kTableName;
inline constexpr const char* kAmbushTableName = AmbushSM::kTableName;

}  // namespace TULM::Modules
