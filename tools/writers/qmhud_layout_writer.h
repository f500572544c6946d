#pragma once
// The game HUD's resource: every element the HUD controller and its displays
// look up by name, in the standard layout and a wide-screen one, built from
// the controller's own table of names with plain rectangles, meters, text
// boxes and sounds, so a level's HUD shows each display.
#include <cstdint>
#include <vector>

#include "writers/hud_writer.h"

namespace quillmoor::writers {

// One layout; the wide-screen one keeps the middle and moves the sides out.
HudLayoutDesc QmhudLayout(bool wide);
// The resource with both layouts.
std::vector<std::uint8_t> WriteQmhudResource();

}  // namespace quillmoor::writers
