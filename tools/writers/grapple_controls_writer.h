#pragma once
// The grapple map's controller configuration: the player's events of the
// sample disc plus the buttons of a grab (Z may lock on meanwhile). A grabs
// and, held, keeps the hold; with A held, up and down strike (quick attacks
// A and B), minus held charges a blow that letting it go lands, left and
// right throw, C pulls a kneeling grabbee up and B strangles (events 43 and
// 44 together). Z held keeps a garrotte round the neck; plus snaps the
// neck of the one held in it (where the map's score switches neck snaps on).
// At a tagged surface, 2 with the hold slams the grabbee into a wall or
// leans him over a railing, and 1 then pushes him over.
#include <cstdint>
#include <vector>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {


inline std::vector<CecPattern> GrappleEventPattern(int index) {
  // The button pressed while A keeps the hold, whatever else is held.
  const auto holding = [](std::uint16_t mask) {
    return PadHeld(static_cast<std::uint16_t>(mask | kPadA));
  };
  switch (index) {
    case 24:  // Grab
    case 25:  // GrabIdle: the hold kept
      return {PadHeld(kPadA)};
    case 46:  // garotteGrab: the wire kept while Z (the lock) is held, since
              // the remote's buttons may drop out while it swings a gesture
      return {PadHeld(kPadZ)};
    case 27:  // GrabQuickAttackA
      return {holding(kPadUp)};
    case 28:  // GrabQuickAttackB
      return {holding(kPadDown)};
    case 31:  // GrabChargeAttackStart: minus held with the hold
    case 32:  // GrabChargeAttackHold
      return {holding(kPadMinus)};
    case 33:  // GrabChargeAttackFinish: minus let go after it was held
      return {holding(kPadMinus), CecPattern{33, 33, 33, 33, 0, 100, kPadA,
                                             static_cast<std::uint16_t>(0xFFFF & ~(kPadA | kPadMinus))}};
    case 35:  // GrabPullup
      return {holding(kPadC)};
    case 41:  // GrabThrowLeft
      return {holding(kPadLeft)};
    case 42:  // GrabThrowRight
      return {holding(kPadRight)};
    case 43:  // the strangle's two hands
    case 44:
      return {holding(kPadB)};
    case 50:  // the slam forward, into a wall
    case 53:  // the lean over a ledge
      return {holding(kPadTwo)};
    case 57:  // the push over it
      return {holding(kPadOne)};
    case 92:  // the garrotte's neck snap: plus, whatever else is held
      return {PadHeld(kPadPlus)};
    case 74:  // targetLock: Z held whatever else is, so that the lock (and
              // with it a strangle or garrotte) lasts while A and B hold
      return {PadHeld(kPadZ)};
    default:
      return SharedEventPattern(index);
  }
}

inline CecContents GrappleControllerEvents() {
  return PlayerControllerEventsWith(&GrappleEventPattern);
}

// The execution map's configuration: the grapple map's, with the grab and
// its hold on B, since A is the execution button that switches the gestures
// to the executions (an execution's gesture then starts the grab by itself).
inline std::vector<CecPattern> ExecutionEventPattern(int index) {
  if (index == 24 || index == 25)
    return {PadHeld(kPadB)};
  return GrappleEventPattern(index);
}

inline CecContents ExecutionControllerEvents() {
  return PlayerControllerEventsWith(&ExecutionEventPattern);
}

}  // namespace quillmoor::writers
