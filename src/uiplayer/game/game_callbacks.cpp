/*
 * Fills and empties the player's callback table for the game: the renderer's constructor and
 * destructor handle the drawing slots, the functions here the string and sound slots.
 */
#include "uiplayer/game/game_callbacks.h"

#include <new>

namespace TULM::Vyx {

VyxAuxRender* InstallGameCallbacks(bool textRenderFlow, VyxAuxRender::UnitsOfFn unitsOf) {
  auto* render = new (std::nothrow) VyxAuxRender(textRenderFlow, unitsOf);
  // Failing here leaves the string and sound slots as they were.
  if (render == nullptr) return nullptr;
  gVyxFuncs.pfnAllocateString = &VyxCallbackAllocateString;
  gVyxFuncs.pfnDeallocateString = &VyxCallbackDeallocateString;
  gVyxFuncs.pfnDrawString = &VyxCallbackDrawString;
  gVyxFuncs.pfnLoadSound = &VyxCallbackLoadSound;
  gVyxFuncs.pfnFreeSound = &VyxCallbackFreeSound;
  gVyxFuncs.pfnStartSound = &VyxCallbackStartSound;
  gVyxFuncs.pfnStartSoundStream = &VyxCallbackStartSoundStream;
  return render;
}

void UninstallGameCallbacks(VyxAuxRender* render) {
  gVyxFuncs.pfnAllocateString = nullptr;
  gVyxFuncs.pfnDeallocateString = nullptr;
  gVyxFuncs.pfnDrawString = nullptr;
  gVyxFuncs.pfnLoadSound = nullptr;
  gVyxFuncs.pfnFreeSound = nullptr;
  gVyxFuncs.pfnStartSound = nullptr;
  gVyxFuncs.pfnStartSoundStream = nullptr;
  // The destructor empties the drawing slots; a null renderer is allowed.
  delete render;
}

}  // namespace TULM::Vyx
