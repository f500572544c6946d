#pragma once
// NPC decision making: utility-based choice of actions. Opened and closed
// with the level; nothing to open until the NPCs arrive.
namespace TULM::Modules::NPCDecisionMaking {

class NPCDecisionMaking {
 public:
  static void Open() {}
  static void Close() {}
};

// Registers the interesting objects' advertisement message; nothing yet.
inline void RegisterInterestingObjectAdvertisementEvent() {}

}  // namespace TULM::Modules::NPCDecisionMaking
