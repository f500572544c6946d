#pragma once
// The aiming map's controller configuration: the player's events of the
// test maps with the disposable object's pick-up (event 58) on A alone,
// so that A takes up a bottle the prompt offers; concealItem (event 71) on
// 2 beside activate, so that 2 puts down a held bottle (or holsters a drawn
// weapon); and the free-aim toggle on plus, since 1 is the system's pause
// button (the menu would open with every toggle). A with Z held stays the
// switch confirmation.
#include <cstddef>

#include "writers/player_controls_writer.h"

namespace quillmoor::writers {

inline CecContents AimPlayerControllerEvents() {
  CecContents contents = PlayerControllerEventsWith(&SharedEventPattern);
  constexpr int kEventDisposable = 58;
  constexpr int kEventConcealItem = 71;
  contents.events[kEventDisposable].sequence = {PadPress(kPadA)};
  contents.events[kEventConcealItem].sequence = {PadPress(kPadTwo)};
  for (CecEvent& e : contents.events)
    if (e.hash == TULM::Modules::kFreeAimToggleEventHash) e.sequence = {PadPress(kPadPlus)};
  return contents;
}

}  // namespace quillmoor::writers
