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

// The remote's plus button, which the sample disc's events leave free.
inline constexpr std::uint16_t kH2HPadPlus = 0x0800;

inline std::vector<CecPattern> H2HEventPattern(int index) {
  // The button held, whatever else is held with it.
  const auto with = [](std::uint16_t mask) {
    return CecPattern{33, 33, 33, 33, 0, -1, mask, static_cast<std::uint16_t>(0xFFFF & ~mask)};
  };
  switch (index) {
    case 6:  // QuickAttackA
      return {with(kPadUp)};
    case 7:  // QuickAttackB
      return {with(kPadDown)};
    case 8:  // QuickAttackC
    case 9:  // the combo
      return {with(kPadA)};
    case 10:  // ChargeAttackRightStart
    case 11:  // ChargeAttackRightHold
      return {with(kPadMinus)};
    case 13:  // ChargeAttackRightFinish: minus let go after it was held
      return {with(kPadMinus),
              CecPattern{33, 33, 33, 33, 0, 100, 0, static_cast<std::uint16_t>(0xFFFF & ~kPadMinus)}};
    case 70:  // revealItem: plus (up is the fight's)
      return {with(kH2HPadPlus)};
    case 76:  // the camera reset (minus): the charge takes its button here,
              // so every button held at once
      return {CecPattern{33, 33, 33, 33, 0, -1, 0xFFFF, 0}};
    default:
      return PlayerEventPattern(index);
  }
}

inline CecContents H2HControllerEvents() {
  return PlayerControllerEventsWith(&H2HEventPattern);
}

}  // namespace quillmoor::writers
