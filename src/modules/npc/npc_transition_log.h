#pragma once
// The NPCs' transition log: once enabled, one line on its channel for each
// machine an NPC starts and for each state change of an NPC's machines, with
// the NPC's id, the machine's table and the states' indices:
//   NPC 00000010: NPCCombatantST starts
//   NPC 00000010: NPCCombatantST 0 -> 2
// Machines of other owners (the player, vehicles) are not logged.
#include <cstdint>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class NPC;

class NPCTransitionLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  // Watches every NPC's machines from now on (the state machines' change
  // hook); Disable takes the hook back if it is still this log's.
  static void Enable();
  static void Disable();
  static bool IsEnabled();

  // Each NPC is known while it lives, so that a machine's owner can be told
  // from its context.
  static void Register(NPC& npc);
  static void Unregister(NPC& npc);
};

}  // namespace TULM::Modules
