#pragma once
// The NPCs' face-to-face pressure log: once enabled, one line on its channel
// for each rise of an NPC's pressure that is taken (direct or indirect, the
// amount after its tuning and respect), each crossing of the submission
// zone's edges, each weak spot found, each pressure change placed in the
// level, and the money a talk moves (bribes, the business's income) or the
// shop's sale:
//   NPC 0000000c: pressure 10.00 -> 25.00, direct 15.000
//   NPC 0000000c: pressure in the submission zone 20.0 to 60.0
//   NPC 0000000c: pressure above the submission zone 20.0 to 60.0
//   NPC 0000000c: weak spot 2 found
//   NPC 0000000c: pressure set to 30.0, zone 20.0 to 60.0
//   NPC 0000000c: bribe of 150 paid, 850 left
//   NPC 0000000c: business pays 200, 1200 held
//   NPC 0000000c: sells item 2 x1 at 100 (gun), 900 left
// and the NPC's own side of each step of the talk: the line he says (its
// subtitle) or his answer without words, and the body action it plays:
//   NPC 0000000c: face to face says "Not again.", body action "shrug"
//   NPC 0000000c: face to face listens, body action none
#include <cstdint>

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

class NPC;

class NPCPressureLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  static void Enable();
  static void Disable();
  static bool IsEnabled();

  static void Raised(const NPC& npc, float from, float to, bool direct, float amount);
  static void Zone(const NPC& npc, const char* where);
  static void WeakSpot(const NPC& npc, int type);
  static void Set(const NPC& npc);
  static void Bribe(const NPC& npc, std::int64_t amount);
  static void Business(const NPC& npc, std::int32_t amount);
  static void Step(const NPC& npc, bool speaks, const char* subtitle, const char* body);
  static void Sale(const NPC& npc, std::uint32_t item, std::uint32_t quantity, std::int32_t unit, const char* what);
};

}  // namespace TULM::Modules
