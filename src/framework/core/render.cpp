/*
 * Runs a frame of drawing from Poll, which sends a camera's render message first and then calls
 * ExecuteCamera to sort, draw and clear that camera's draw list, so whatever the handlers queued
 * is drawn in the same pass. s_mainCamera is shared state: Poll points it at each viewport camera
 * in turn and puts the main one back before the full-screen pass. Open registers the messages that
 * Poll sends, and Close unregisters them. The frame ends with time-sliced work, the frame-time cap
 * and the raster being shown.
 */
#include "framework/core/render.h"

#include <cstring>

#include "console/os.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/toolkit_2d.h"
#include "framework/core/camera_manager.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "framework/core/scene_manager.h"
#include "framework/core/time_slicer.h"
#include "framework/modules/metamodel/metamodel_instance.h"

namespace PXD {

CEventId iMsgPreRender;
CEventId iMsgCameraSelected;
CEventId iMsgDoRender;
CEventId iMsgDoRenderFullScreen;
CEventId iMsgPreShowRaster;

namespace MainLoop {
namespace Render {

ZwMatrix lastFrameScreenToWorld;
ZwV3d lastFrameFrustum[8] = {};
KZ::Thread::Mutex g_swapMutex;

namespace {

struct Ids {
  CEventId* id;
  const char* name;
};
constexpr Ids kIds[] = {
    {&iMsgPreRender, "iMsgPreRender"},
    {&iMsgCameraSelected, "iMsgCameraSelected"},
    {&iMsgDoRender, "iMsgDoRender"},
    {&iMsgDoRenderFullScreen, "iMsgDoRenderFullScreen"},
    {&iMsgPreShowRaster, "iMsgPreShowRaster"},
};

constexpr float kIdentityTolerance = 0.01f;
constexpr std::int32_t kClearAll = zwCAMERACLEARIMAGE | zwCAMERACLEARZ | zwCAMERACLEARSTENCIL;
constexpr std::int32_t kShowRasterFlags = 1;
constexpr unsigned int kSortedLayersLast = 15;
constexpr unsigned int kFirstLayer = 16;  // drawn alone, before the others, except in the full-screen pass
constexpr float kTicksPerMillisecond = 60750.0f;

std::int32_t s_enabled = 1;
ZwCamera* s_mainCamera = nullptr;
std::uint32_t s_frameCount = 0;
HomeMenuDrawHook s_homeMenuDraw = nullptr;

void Send(const CEventId& id, ZwCamera* camera) { SendMsg(id, camera, false); }

void ServiceTimeSlicedClients() {
  if (auto* slicer = TULM::Framework::TimeSlicer::GetSingletonPtr()) slicer->ServicePreVBlankClients();
}

// Milliseconds since the frame's vertical-blank start.
float ElapsedMilliseconds(std::uint32_t startTick) {
  // The unsigned subtraction stays right when the tick counter wraps once: from 0xFFFFFFF0 to 0x10
  // is 0x20 ticks. An elapsed count of 121500 ticks gives 2 ms.
  return static_cast<float>(OSGetTick() - startTick) / kTicksPerMillisecond;
}

// Frames never run faster than the slicer's frame length: sleep in 1 ms steps,
// then spin for the last millisecond. Under the virtual clock nothing but a
// sleeper moves time, so a spin that sees the clock stand still sleeps the rest.
void CapFrameTime() {
  if (!Logic::IsEnabled()) return;
  auto* slicer = TULM::Framework::TimeSlicer::GetSingletonPtr();
  if (slicer == nullptr) return;
  const std::uint32_t start = slicer->GetVBlankStartTick();
  // Two fields per frame at 60 fields per second, for example, give 33.3 ms; the coarse loop below
  // then stops at about 32.3 ms and leaves the rest to the finer wait.
  const float limit = 1000.0f * static_cast<float>(slicer->GetFieldsPerFrame()) / TULM::Framework::kFieldsPerSecond;
  while (ElapsedMilliseconds(start) < limit - 1.0f) OSSleepTicks(OSMillisecondsToTicks(1));
  std::uint32_t previous = OSGetTick();
  while (ElapsedMilliseconds(start) < limit) {
    const std::uint32_t now = OSGetTick();
    if (now == previous) {
      // The cast drops any fraction of a tick and the + 1 covers it: 0.5 ms left is 30375 ticks,
      // so 30376 are slept.
      const float left = (limit - ElapsedMilliseconds(start)) * kTicksPerMillisecond;
      OSSleepTicks(static_cast<OSTime>(left) + 1);
    } else {
      OSYieldThread();
    }
    previous = now;
  }
}

}  // namespace

void SetHomeMenuDrawHook(HomeMenuDrawHook hook) { s_homeMenuDraw = hook; }

void Open() {
  for (const Ids& entry : kIds) CEventHandler::RegisterMsg(*entry.id, entry.name);
}

void Close() {
  // An id can be registered more than once, so each is unregistered until its count is back at 0.
  for (const Ids& entry : kIds) {
    while (entry.id->m_registered_count > 0) CEventHandler::UnRegisterMsg(*entry.id);
  }
  // The hook set by SetHomeMenuDrawHook is not touched and stays in place after a Close.
  s_enabled = 1;
  s_mainCamera = nullptr;
  s_frameCount = 0;
}

void RegisterStreamChunkHandlers() {}

ZwCamera* GetCamera() { return s_mainCamera; }
void SetCamera(ZwCamera* camera) { s_mainCamera = camera; }
void SetEnabled(int enabled) { s_enabled = enabled; }
bool IsEnabled() { return s_enabled != 0; }
std::uint32_t GetFrameCount() { return s_frameCount; }

// The mutex is recursive, so every Enter needs a Leave of its own before another thread can get
// in.
void EnterSwapCriticalSection() { g_swapMutex.Lock(KZ::Thread::kTimeoutNone); }
void LeaveSwapCriticalSection() { g_swapMutex.Unlock(); }

void ExecuteCamera(ZwCamera* camera, bool fullScreen) {
  // This is the only early return, and it comes before ZwCameraBeginUpdate, so a begun update
  // always reaches ZwCameraEndUpdate.
  if (camera == nullptr) return;
  ZwCameraBeginUpdate(camera);
  if (ZwFrame* frame = ZwCameraGetFrame(camera)) {
    const ZwMatrix* world = ZwFrameGetLTM(frame);
    // Poll runs the full-screen pass last, so after a frame with several viewports the saved view
    // is the main camera's, unless its matrix is within the tolerance of the identity.
    if (_zwMatrixIdentityError(world) > kIdentityTolerance) {
      lastFrameScreenToWorld = *world;
      std::memcpy(lastFrameFrustum, ZwCameraGetFrustumCorners(camera), sizeof lastFrameFrustum);
    }
  }
  // A camera without a draw list draws nothing of its own.
  if (TULM::ZpDisplayList* list = TULM::ZpDisplayListGetCameraDisplayList(camera)) {
    TULM::ZpDisplayListSetLayerPreExecuteCallback(list, 0, &TULM::Modules::ZoneWorld::SkyboxPreRender, nullptr, 0);
    TULM::ZpDisplayListSetLayerPostExecuteCallback(list, 0, &TULM::Modules::ZoneWorld::SkyboxPostRender, nullptr, 0);
    // Layer 16 lies outside the range 0 to 15 drawn below, so this is its only chance. In the
    // full-screen pass anything queued there is cleared without being drawn.
    if (!fullScreen) {
      TULM::ZpDisplayListSortLayers(list, kFirstLayer, kFirstLayer);
      TULM::ZpDisplayListExecuteLayer(list, kFirstLayer);
    }
    TULM::ZpDisplayListSortLayers(list, 0, kSortedLayersLast);
    TULM::ZpDisplayListExecuteLayers(list, 0, kSortedLayersLast);
    // The main camera's list can be executed twice in a frame, by the normal and the full-screen
    // pass; clearing it keeps the first pass's entries out of the second.
    TULM::ZpDisplayListClear(list);
  }
  TULM::ZpDeviceRenderStateSet(TULM::zwRENDERSTATETEXTURERASTER, nullptr);
  ZwCameraEndUpdate(camera);
}

void Poll(bool cinematic) {
  auto* slicer = TULM::Framework::TimeSlicer::GetSingletonPtr();
  // Time-sliced clients keep running while drawing is off. The return comes before SFX_NewFrame,
  // so that call stays paired with SFX_EndFrame.
  if (s_enabled == 0) {
    ServiceTimeSlicedClients();
    if (slicer != nullptr) slicer->OnVBlankStart();
    return;
  }

  TULM::Fulgor::SFX_NewFrame(cinematic);
  ++s_frameCount;
  SendMsg(iMsgPreRender, false);

  ++TULM::Mesh::s_FrameCounter;
  if (auto* scene = TULM::SceneManager::GetSingletonPtr()) scene->UpdateSceneObjects();

  // With a zone world its own renderer clears.
  if (TULM::Modules::ZoneWorld::GetSingletonPtr() == nullptr && s_mainCamera != nullptr) {
    ZwRGBA black{0, 0, 0, 0};
    ZwCameraClear(s_mainCamera, &black, kClearAll);
  }

  auto* cameras = TULM::Framework::CameraManager::GetSingletonPtr();
  if (cameras != nullptr && cameras->GetNumViewports() > 0) {
    ZwCamera* main = s_mainCamera;
    for (unsigned int viewport = 0; viewport < cameras->GetNumViewports(); ++viewport) {
      ZwCamera* camera = cameras->GetViewportCamera(viewport);
      if (camera == nullptr) continue;
      Send(iMsgCameraSelected, camera);
      TULM::Framework::MetaModelInstance::UpdateAll(camera);
      // From here GetCamera returns the viewport's camera, which is what iMsgDoRender handlers
      // see. The two calls above still run with the previous value: for the second viewport that
      // is normally the first viewport's camera.
      s_mainCamera = camera;
      Zt2dDeviceSetCamera(camera);
      Send(iMsgDoRender, camera);
      ExecuteCamera(camera, false);
    }
    // Restores the camera saved before the loop, so a SetCamera call made by a handler during the
    // loop is lost here.
    s_mainCamera = main;
    Zt2dDeviceSetCamera(main);
    TULM::Modules::ScreenFX::Effect::UpdateBlackScreenTimer(main);
  } else if (s_mainCamera != nullptr) {
    // With no viewports the main camera is drawn alone, without iMsgCameraSelected or a metamodel
    // update.
    Send(iMsgDoRender, s_mainCamera);
    ExecuteCamera(s_mainCamera, false);
  }

  // The local copy keeps the message and the drawing on one camera even if a handler calls
  // SetCamera; the steps after this pass read s_mainCamera again.
  ZwCamera* fullScreenCamera = s_mainCamera;
  if (fullScreenCamera != nullptr) {
    Send(iMsgDoRenderFullScreen, fullScreenCamera);
    ExecuteCamera(fullScreenCamera, true);
  }

  Send(iMsgPreShowRaster, s_mainCamera);
  // Comes before CapFrameTime so that clients use time the cap would otherwise sleep away.
  ServiceTimeSlicedClients();
  if (fullScreenCamera != nullptr && s_homeMenuDraw != nullptr) s_homeMenuDraw();
  CapFrameTime();
  if (s_mainCamera != nullptr) {
    ZwCameraShowRaster(s_mainCamera, nullptr, kShowRasterFlags);
    // Marked after the raster is shown, because the next CapFrameTime measures from the slicer's
    // start tick.
    if (slicer != nullptr) slicer->OnVBlankStart();
  }
  TULM::Fulgor::SFX_EndFrame();
}

}  // namespace Render
}  // namespace MainLoop
}  // namespace PXD
