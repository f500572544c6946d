#pragma once
// The combat NPCs' alertness log: once enabled, one line on its channel after
// a knowledge update whose alert state, alert value or desire levels (shown
// to two places) differ from the ones last logged for that NPC:
//   NPC 00000011: alert search 0.62, fear 0.10, frustration 0.00, initiative 0.35
// with ", wants cover" when the knowledge wishes for cover. Main thread only.
#include <cstdint>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class CombatKnowledge;

class CombatKnowledgeDesireLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable();
  // Off, and every NPC's last logged values forgotten.
  static void Disable();
  static bool IsEnabled();

  // After the knowledge's update: a line when anything shown has changed.
  static void Update(const CombatKnowledge& knowledge, std::uint32_t npcId);
  // The alert state's name ("none", "investigate", "search", "combat search",
  // "combat"), or null outside the states.
  static const char* AlertStateName(int state);
};

}  // namespace TULM::Modules
