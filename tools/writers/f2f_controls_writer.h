#pragma once
// The face-to-face map's controller configuration: the player's events of
// the sample disc plus the buttons of a conversation. A engages (and, in a
// choice, leaves it), plus accepts and Two declines (in the shop: Two asks
// to buy, plus leaves it; One is the pause), right and left raise and lower
// the quantity, and B ends a line that may be cut short. The item browsing that the d-pad's
// sides and the pickups that Two give elsewhere are off on this map.
#include <cstdint>
#include <vector>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline std::vector<CecPattern> F2FEventPattern(int index) {
  switch (index) {
    case 58:  // F2FActivate
      return {PadPress(kPadA)};
    case 59:  // accept
      return {PadPress(kPadPlus)};
    case 60:  // decline
      return {PadPress(kPadTwo)};
    case 61:  // quantity up
      return {PadPress(kPadRight)};
    case 62:  // quantity down
      return {PadPress(kPadLeft)};
    case 65:  // F2FDeactivate
      return {PadPress(kPadB)};
    case 2:   // sprint: B is the conversation's here
    case 66:  // activate
    case 69:  // useItem
    case 72:  // nextitem
    case 73:  // previousitem
      return {PadPress(0xFFFF)};
    default:
      return SharedEventPattern(index);
  }
}

inline CecContents F2FControllerEvents() { return PlayerControllerEventsWith(&F2FEventPattern); }

}  // namespace quillmoor::writers
