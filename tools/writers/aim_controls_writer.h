#pragma once
// The aiming map's controller configuration: the player's events of the
// sample disc with the disposable object's pick-up (event 58) on A alone,
// so that A takes up a bottle the prompt offers and, held in the hands,
// swings it. A with Z held stays the switch confirmation.
#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline CecContents AimPlayerControllerEvents() {
  CecContents contents = PlayerControllerEvents();
  constexpr int kEventDisposable = 58;
  contents.events[kEventDisposable].sequence = {CecPattern{33, 33, 33, 33, 0, -1, kPadA, 0}};
  return contents;
}

}  // namespace quillmoor::writers
