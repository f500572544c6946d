#pragma once
// The movie-player service's render service: the game's render, text and
// sound callbacks (game_callbacks.h) made at the service's construction and
// taken down at its destruction, drawing each UI pass.
struct ZwCamera;

namespace TULM::Vyx {

// Construction, after the command manager: the stage size, the renderer
// (text flow rendering on or off) with its drawing, text and sound slots,
// the main camera's viewport, and the commands "VideoPlay" (any words),
// "VideoEnd" (none), "StartSoundStream" (3) and "SetCurrentLanguage" (1).
// A renderer that already exists (made by its owner) is left as it is.
void VyxCreateRenderService(bool textRenderFlow, float stageWidth, float stageHeight, ZwCamera* camera);
// Takes down the renderer the service made, if it still has it.
void VyxDestroyRenderService();
// One UI pass into the camera (the full-screen render callback).
void VyxRenderServiceRender(ZwCamera* camera);

}  // namespace TULM::Vyx
