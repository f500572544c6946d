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
  if (index == kEventDeactivate) return {PadPress(kPadTwo)};
  return SharedEventPattern(index);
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
    e.sequence = {PadPress(buttons[i])};
    contents.events.push_back(e);
  }
  return contents;
}

// The city car's configuration: the drive map's with every one of the car
// driver's ten events, asked for by hash: accelerate on A, brake on the
// d-pad's down, the hand brake on B and the horn on +, each held whatever
// else is held; the second pedals, the second hand brake, reset and the two
// steering events (which the controls do not read) are named but given no
// button. It goes by a name of its own ("drive"): the controller manager
// keeps one configuration a name, so the car's driver pushes it over the
// player's own "player" while he drives, and the two load side by side.
inline CecContents CityDriveControllerEvents() {
  CecContents contents = PlayerControllerEventsWith(&DriveEventPattern);
  contents.name = "drive";
  contents.location = "data/controller/drive";
  struct Driving {
    const char* name;
    std::uint32_t hash;
    std::uint16_t buttons;
  };
  constexpr std::uint16_t kNone = 0;
  const Driving events[10] = {
      {"vehicle_accelerate", 0x72D75DDD, kPadA},   {"vehicle_brake", 0xE8B44E0B, kPadDown},
      {"vehicle_accelerate_2", 0xA0DD1995, kNone}, {"vehicle_brake_2", 0x926A34E7, kNone},
      {"vehicle_handbrake", 0x24A64FDC, kPadB},    {"vehicle_handbrake_2", 0x54C9A756, kNone},
      {"vehicle_reset", 0xD378BA0F, kNone},        {"vehicle_steer_left", 0x094BF238, kNone},
      {"vehicle_steer_right", 0x8E0025CB, kNone},  {"vehicle_horn", 0x248AC107, kPadPlus},
  };
  for (const Driving& d : events) {
    CecEvent e;
    e.name = d.name;
    e.hash = d.hash;
    e.category = "vehicle";
    // Held whatever else is held (the hand brake and horn while on the
    // accelerator); an event without a button waits for a press no pad makes.
    e.sequence = {d.buttons != kNone ? PadHeld(d.buttons) : PadPress(0xFFFF)};
    contents.events.push_back(e);
  }
  return contents;
}

}  // namespace quillmoor::writers
