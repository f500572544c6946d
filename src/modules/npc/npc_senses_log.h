#pragma once
// The NPCs' senses log: once enabled, one line on its channel for each sound
// an NPC hears, each stimulus its senses report (and whether its decisions
// took it), each designer message it sends, where each hit struck it, each
// fall to the knees and each generated name it is given:
//   NPC 0000000c: hears a gunshot
//   NPC 0000000c: stimulus HEAR_GUNSHOT taken
//   NPC 0000000c: sends message 0x1C2D3E4F
//   NPC 0000000c: hit at location 2, level 2, 40.00 damage
//   NPC 0000000c: falls to the knees
//   NPC 0000000c: named "Sean Kelly"
#include <cstdint>

#include "foundation/string.h"

namespace KZ::Core::Debug {
class Channel;
}
namespace PXD {
class CEventId;
}

namespace TULM::Modules {

class NPC;

class NPCSensesLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable();
  static void Disable();
  static bool IsEnabled();

  static void Heard(const NPC& npc, int soundType);
  static void Stimulus(const NPC& npc, int stimulus, bool taken);
  static void Message(const NPC& npc, const PXD::CEventId& id);
  static void Hit(const NPC& npc, int location, int level, float amount);
  static void Knees(const NPC& npc, bool shot);
  static void Named(const NPC& npc, const String& name);
  // The stimulus's name without its prefix ("HEAR_GUNSHOT"), or null.
  static const char* StimulusName(int stimulus);
};

}  // namespace TULM::Modules
