#pragma once
// The render poll: brackets one frame of drawing (effects frame, scene-object
// update, per-viewport camera messages and draw-list execution, the
// full-screen pass, time-sliced work in the time left before vertical blank,
// the HOME menu overlay, the frame-time cap and showing the raster). It owns
// the main render camera and the swap critical section. Main thread only,
// except the swap mutex.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "framework/core/event_id.h"
#include "platform/thread/mutex.h"

struct ZwCamera;

namespace PXD {

// Registered by MainLoop::Render::Open, in this order.
extern CEventId iMsgPreRender;           // no payload
extern CEventId iMsgCameraSelected;      // payload: the ZwCamera
extern CEventId iMsgDoRender;            // payload: the ZwCamera
extern CEventId iMsgDoRenderFullScreen;  // payload: the ZwCamera
extern CEventId iMsgPreShowRaster;       // payload: the main ZwCamera, may be null

namespace MainLoop {
namespace Render {

// The view of the last camera drawn whose world matrix was not the identity
// (targeting and sky rendering read it).
extern ZwMatrix lastFrameScreenToWorld;
extern ZwV3d lastFrameFrustum[8];

// Held by the frame around the render poll and the loading-screen poll;
// recursive, no time-out.
extern KZ::Thread::Mutex g_swapMutex;

// Draws the HOME menu overlay; the program registers it at start-up.
using HomeMenuDrawHook = void (*)();
// Null removes it.
void SetHomeMenuDrawHook(HomeMenuDrawHook hook);

void Open();
// Unregisters the ids and returns the toolkit's state to its start-up values
// (the framework closing, and tests); the main camera is forgotten, not destroyed.
void Close();
void RegisterStreamChunkHandlers();

// One render frame; `cinematic` is true while an in-game cinematic runs and
// no loading screen is up.
void Poll(bool cinematic);

ZwCamera* GetCamera();
void SetCamera(ZwCamera* camera);

void SetEnabled(int enabled);
bool IsEnabled();

// Frames rendered while enabled.
std::uint32_t GetFrameCount();

void EnterSwapCriticalSection();
void LeaveSwapCriticalSection();

// Draws one camera's deferred draw list; the full-screen pass skips layer 16.
void ExecuteCamera(ZwCamera* camera, bool fullScreen);

}  // namespace Render
}  // namespace MainLoop
}  // namespace PXD
