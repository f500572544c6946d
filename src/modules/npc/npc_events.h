#pragma once
// Module openings and message registrations of the NPC modules, called once
// at start-up or per level.
#include "modules/npc/combat_knowledge.h"

namespace TULM::Modules {

// Registers "iMsgAICombatEvent" (combat_perception.cpp).
void AICombatEvent_Open();
// Registers the NPC class's messages once (npc.cpp).
void RegisterNPCEvents();
// Registers the combat NPC's messages once (combat_npc.cpp).
void RegisterCombatNPCEvents();

}  // namespace TULM::Modules
