#pragma once
// The channel of the NPCs' fighting and hurting: attack choices, blocks,
// counters, hit reactions, getting up and gathering, one line each, led by
// the NPC's id ("Fight: NPC 00000010: block").
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class NPC;

KZ::Core::Debug::Channel& FightReportChannel();

// Prints one line on the fight channel for the NPC (null: id 0).
void FightReport(const NPC* npc, const char* format, ...) __attribute__((format(printf, 2, 3)));

}  // namespace TULM::Modules
