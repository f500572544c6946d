#pragma once
// The children the NPC root machines start: each has its own file, and one
// call registers all their tables.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/state_machines/follow_path_state_machine.h"
#include "modules/npc/state_machines/follow_sm.h"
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

// Registers the children's tables unless already registered; false without
// a state-machine manager or memory.
bool BuildNPCChildStateMachines();

}  // namespace TULM::Modules
