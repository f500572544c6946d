#pragma once
// The cover map's controller configuration: the player's events of the
// sample disc plus wall cover's block on A (pressed at a cover wall it takes
// cover; pressed again in cover it steps away). B fires and Z locks on, as
// on the characters' map.
#include <vector>
#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline CecContents CoverControllerEvents() {
  CecContents contents = PlayerControllerEvents();
  // Event 18: block, the wall-cover button.
  for (CecEvent& e : contents.events)
    if (e.hash == TULM::Modules::kPlayerEventHashes[18]) e.sequence = {CecPattern{33, 33, 33, 33, 0, -1, kPadA, 0}};
  return contents;
}

}  // namespace quillmoor::writers
