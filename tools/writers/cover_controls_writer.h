#pragma once
// The cover map's controller configuration: the player's events of the
// sample disc plus wall cover's block on A (pressed at a cover wall it takes
// cover; pressed again in cover it steps away). B fires and Z locks on, as
// on the characters' map.
#include <vector>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline std::vector<CecPattern> CoverEventPattern(int index) {
  constexpr int kEventBlock = 18;
  if (index == kEventBlock) return {PadPress(kPadA)};
  return SharedEventPattern(index);
}

inline CecContents CoverControllerEvents() {
  return PlayerControllerEventsWith(&CoverEventPattern);
}

}  // namespace quillmoor::writers
