/*
 * Forwards pause and unpause to the main loop's logic under one shared mask, so calls must pair.
 */
#include "uiplayer/vyx_screen.h"

#include "framework/core/logic.h"

namespace TULM::Vyx {

void VyxScreen::PauseSim() { PXD::MainLoop::Logic::PushPause(kPauseSimMask); }

void VyxScreen::UnPauseSim() { PXD::MainLoop::Logic::PopPause(kPauseSimMask); }

}  // namespace TULM::Vyx
