#pragma once
// The game's side of the player's callback table in one call: the render
// callbacks (drawing slots), the string slots and the sound slots. The
// movie-player service installs them when it starts and registers the
// commands with its command manager:
//   "StartSoundStream" (3 words)  VyxCommandStartSoundStream
//   "SetCurrentLanguage" (1 word) VyxCommandSetCurrentLanguage
//   "VideoPlay" (any)             VyxAuxRender::VyxCommandVideoPlay
//   "VideoEnd" (none)             VyxAuxRender::VyxCommandVideoEnd
#include "uiplayer/game/render_callbacks.h"
#include "uiplayer/game/sound_callbacks.h"
#include "uiplayer/game/text_callbacks.h"

namespace TULM::Vyx {

// Makes the render callbacks (the stage size set before) and fills slots 18
// to 24 and the drawing slots; null when the renderer cannot be made.
VyxAuxRender* InstallGameCallbacks(bool textRenderFlow, VyxAuxRender::UnitsOfFn unitsOf);
// Empties the slots and deletes the renderer.
void UninstallGameCallbacks(VyxAuxRender* render);

}  // namespace TULM::Vyx
