// The render, text and sound callbacks are not in yet: the drawing, text and
// sound slots stay empty (the player skips empty slots), nothing is drawn
// and the two sound and language commands do nothing.
#include "uiplayer/game/ui_callbacks_install.h"

namespace TULM::Vyx {

void VyxCreateRenderService(VyxUserFunctions&, bool) {}
void VyxDestroyRenderService() {}
void VyxRenderServiceSetStage(float, float, ZwCamera*) {}
void VyxRenderServiceRender(ZwCamera*) {}
void VyxInstallTextAndSoundCallbacks(VyxUserFunctions&) {}
void* VyxCommand_StartSoundStream(const char*) { return nullptr; }
void* VyxCommand_SetCurrentLanguage(const char*) { return nullptr; }

}  // namespace TULM::Vyx
