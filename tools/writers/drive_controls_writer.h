#pragma once
// The drive map's controller configuration: the player's events of the
// sample disc, with deactivate (event 67) on 2 beside activate, so that 2
// gets the player into the car and, held once the car has all but stopped,
// out of it again (held while driving it also brakes), and the car
// driver's accelerate on A and brake on the d-pad's down, asked for by hash.
#include <cstdint>
#include <vector>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline std::vector<CecPattern> DriveEventPattern(int index) {
  constexpr int kEventDeactivate = 67;
  if (index == kEventDeactivate) return {CecPattern{33, 33, 33, 33, 0, -1, kPadTwo, 0}};
  return PlayerEventPattern(index);
}

inline CecContents DriveControllerEvents() {
  CecContents contents = PlayerControllerEventsWith(&DriveEventPattern);
  const std::uint32_t hashes[2] = {0x72D75DDD, 0xE8B44E0B};
  const char* names[2] = {"vehicle_accelerate", "vehicle_brake"};
  const std::uint16_t buttons[2] = {kPadA, kPadDown};
  for (int i = 0; i < 2; ++i) {
    CecEvent e;
    e.name = names[i];
    e.hash = hashes[i];
    e.category = "vehicle";
    e.sequence = {CecPattern{33, 33, 33, 33, 0, -1, buttons[i], 0}};
    contents.events.push_back(e);
  }
  return contents;
}

}  // namespace quillmoor::writers
