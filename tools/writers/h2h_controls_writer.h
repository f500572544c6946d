#pragma once
// The hand-to-hand map's controller configuration: the player's events of
// the sample disc plus the buttons of a fist fight (Z locks on meanwhile).
// Up is quick attack A, down quick attack B, A carries the combo on (and is
// quick attack C when no combo can go on); minus held charges the right
// hand and letting it go lands the blow. Plus draws the item in hand.
#include <cstdint>
#include <vector>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline std::vector<CecPattern> H2HEventPattern(int index) {
  switch (index) {
    case 6:  // QuickAttackA
      return {PadHeld(kPadUp)};
    case 7:  // QuickAttackB
      return {PadHeld(kPadDown)};
    case 8:  // QuickAttackC
    case 9:  // the combo
      return {PadHeld(kPadA)};
    case 10:  // ChargeAttackRightStart
    case 11:  // ChargeAttackRightHold
      return {PadHeld(kPadMinus)};
    case 13:  // ChargeAttackRightFinish: minus let go after it was held
      return {PadHeld(kPadMinus),
              CecPattern{33, 33, 33, 33, 0, 100, 0, static_cast<std::uint16_t>(0xFFFF & ~kPadMinus)}};
    case 70:  // revealItem: plus (up is the fight's)
      return {PadHeld(kPadPlus)};
    case 76:  // the camera reset (minus): the charge takes its button here,
              // so every button held at once
      return {PadPress(0xFFFF)};
    default:
      return SharedEventPattern(index);
  }
}

inline CecContents H2HControllerEvents() {
  return PlayerControllerEventsWith(&H2HEventPattern);
}

}  // namespace quillmoor::writers
