#pragma once
// The player's aiming log: once enabled ("-aimlog"), one line on its own
// channel for each state change of the player's item and aiming machines
// (targeting, inventory browser, reload, reveal, switch, use, throw and
// disposable item), and for what they do that a run wants to see: shots
// and their times, locks, target changes and unlocks, the pip's pressure
// point and flags, the browsed and active items, throws, disposable
// objects and the target-lock notify's reports:
//   Aim: targeting noTarget -> acquireTarget at 12345 ms
//   Aim: shot "pistol" at 12400 ms, 7 in the clip
// Nothing is formatted while the channel prints nowhere.
#include <cstdint>

#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

class Item;

class PlayerAimLog {
 public:
  static KZ::Core::Debug::Channel& ReportChannel();
  // Watches the player's machines from now on; a state-change hook already
  // set (the NPCs' transition log) goes on being called first.
  static void Enable();
  static bool IsOn();
  static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
  // The item's name for a line ("none" without one).
  static const char* NameOf(const Item* item);
  // The state names of one of the logged tables, null for other tables.
  static const char* StateName(const char* table, std::uint32_t state);
};

}  // namespace TULM::Modules
