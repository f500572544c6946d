#pragma once
// What the movie-player service asks of the render, text and sound
// callbacks (the drawing, text and sound slots of the player's table). The
// service calls these at the points of its construction, start and render;
// ui_callbacks_install.cpp holds their bodies.
struct ZwCamera;

namespace TULM::Vyx {

struct VyxUserFunctions;

// Construction, after the command manager: creates the render service (text
// flow rendering on or off), fills the drawing slots of `table` and
// registers the video commands. Destruction takes it down again.
void VyxCreateRenderService(VyxUserFunctions& table, bool textRenderFlow);
void VyxDestroyRenderService();
// The stage size and the viewport of the main render camera (may be null).
void VyxRenderServiceSetStage(float stageWidth, float stageHeight, ZwCamera* camera);
// One UI pass into the camera (the full-screen render callback).
void VyxRenderServiceRender(ZwCamera* camera);

// Construction: the text and sound slots (18-24) of `table`.
void VyxInstallTextAndSoundCallbacks(VyxUserFunctions& table);

// The two commands the service registers: "StartSoundStream" (3 words) and
// "SetCurrentLanguage" (1 word). Each takes the parameter text.
void* VyxCommand_StartSoundStream(const char* parameters);
void* VyxCommand_SetCurrentLanguage(const char* parameters);

}  // namespace TULM::Vyx
