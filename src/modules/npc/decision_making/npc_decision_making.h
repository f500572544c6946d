#pragma once
// NPC decision making: utility-based choice of actions. Opened and closed
// with the level; nothing to open until the NPCs arrive, and the stimuli
// reported to it are recorded.
#include <vector>

namespace TULM::Modules {
class NPC;
class Sentient;
}  // namespace TULM::Modules

namespace TULM::Modules::NPCDecisionMaking {

enum Stimulus : int {
  STIMULUS__F2F_SUCCESS = 15,
  STIMULUS__F2F_FAILED_ABOVE_SUBMIT = 16,
  STIMULUS__F2F_FAILED_BELOW_SUBMIT = 17,
};

class NPCDecisionMaking {
 public:
  static void Open() {}
  static void Close() {}

  struct Report {
    const NPC* npc;
    Stimulus stimulus;
    const Sentient* source;
  };
  static void ReportStimulus(NPC* npc, Stimulus stimulus, Sentient* source) {
    Reports().push_back({npc, stimulus, source});
  }
  static std::vector<Report>& Reports() {
    static std::vector<Report> reports;
    return reports;
  }
};

// Registers the interesting objects' advertisement message; nothing yet.
inline void RegisterInterestingObjectAdvertisementEvent() {}

}  // namespace TULM::Modules::NPCDecisionMaking
