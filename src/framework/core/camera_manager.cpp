/*
 * Drives the viewport cameras: a running tick advances the blenders, then copies each blended pose
 * and field of view into the viewport's engine camera, if it has one. Pushing or popping a
 * description goes to the blender alone, so the engine camera follows at the next update. Viewport
 * cameras show parts of the main render camera's raster, so that camera must exist before
 * CreateViewport is called. The manager owns them and destroys them with itself.
 */
#include "framework/core/camera_manager.h"

#include <cmath>
#include <new>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "foundation/math/matrix.h"
#include "framework/core/camera_helper.h"
#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/core/render.h"

namespace TULM::Framework {
namespace {

// An index out of range falls back to viewport 0, not to the nearest one: 5 becomes 0.
unsigned int Clamp(unsigned int viewport) { return viewport < CameraManager::kMaxViewports ? viewport : 0; }

}  // namespace

CameraManager::CameraManager() {
  LinkMsg(PXD::iMsgRunningTick, kLinkPriority);
  LinkMsg(PXD::iMsgPausedTick, kLinkPriority);
  LinkMsg(PXD::iMsgDoRender, kLinkPriority);
}

CameraManager::~CameraManager() {
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  UnLinkMsg(PXD::iMsgDoRender);
  DestroyViewports();
}

void CameraManager::HandleEvents(PXD::CMsg& msg) {
  if (PXD::iMsgRunningTick == msg.Id) Update();
}

void CameraManager::Update() {
  // Blenders advance even where no engine camera exists, because the GetActiveCam getters read
  // them directly.
  for (unsigned int v = 0; v < kMaxViewports; ++v) m_cameraBlender[v].Update();
  for (unsigned int v = 0; v < kMaxViewports; ++v) {
    ZwCamera* camera = m_viewportCameraList[v];
    if (camera == nullptr) continue;
    const CameraBlender& b = m_cameraBlender[v];
    ZwFrame* frame = ZwCameraGetFrame(camera);
    if (frame != nullptr) {
      float rotation[4][4];
      // m_rot keeps pitch in x and yaw in y, while this call takes yaw first, hence the swapped
      // arguments.
      mat44flt_EulerAngles34(b.m_rot.y, b.m_rot.x, b.m_rot.z, rotation);
      ZwMatrix m;
      ZwMatrixConvertMat44fltToZwMatrix(m, rotation);
      m.pos = b.m_pos;
      ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
      ZwMatrixOrthoNormalize(ZwFrameGetMatrix(frame), ZwFrameGetMatrix(frame));
      ZwFrameUpdateObjects(frame);
    }
    const float fov = b.m_fov > 0.0f ? b.m_fov : kDefaultFov;
    // The helper wants the tangent of the half angle: the default 1.0472 gives tan(0.5236), about
    // 0.577.
    PXD::CameraHelper::SetFieldOfView(std::tan(fov * 0.5f), camera, 4.0f / 3.0f);
  }
}

void CameraManager::PushCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                                   bool resetNext) {
  m_cameraBlender[Clamp(viewport)].PushCameraInfo(viewport, info, blendTime, interp, resetNext);
}

void CameraManager::PopCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                                  bool resetNext) {
  m_cameraBlender[Clamp(viewport)].PopCameraInfo(viewport, info, blendTime, interp, resetNext);
}

bool CameraManager::CreateViewport(unsigned int viewport, float x, float y, float w, float h) {
  // Not clamped as in the other calls: a bad index must fail here, not replace viewport 0.
  if (viewport >= m_maxViewports) return false;
  ZwCamera* main = PXD::MainLoop::Render::GetCamera();
  const ZwRaster* raster = main != nullptr ? ZwCameraGetRaster(main) : nullptr;
  if (raster == nullptr) return false;
  const float W = static_cast<float>(raster->width);
  const float H = static_cast<float>(raster->height);
  // Fractions of a pixel are cut off: x = 0.333 on a raster 640 wide gives 213.
  const ZwRect rect{static_cast<std::int32_t>(static_cast<unsigned int>(x * W)),
                    static_cast<std::int32_t>(static_cast<unsigned int>(y * H)),
                    static_cast<std::int32_t>(static_cast<unsigned int>(w * W)),
                    static_cast<std::int32_t>(static_cast<unsigned int>(h * H))};
  ZwCamera* camera = PXD::CameraHelper::CreateSubRasterCamera(rect);
  if (camera == nullptr) return false;
  // The old camera goes only once its replacement exists, so a failed call leaves the viewport as
  // it was.
  if (m_viewportCameraList[viewport] != nullptr) PXD::CameraHelper::Destroy(m_viewportCameraList[viewport]);
  m_viewportCameraList[viewport] = camera;
  return true;
}

ZwCamera* CameraManager::GetViewportCamera(unsigned int viewport) const {
  if (m_numViewports == 0) return PXD::MainLoop::Render::GetCamera();
  return m_viewportCameraList[Clamp(viewport)];
}

unsigned int CameraManager::ViewportIDFromCamera(const ZwCamera* camera) const {
  for (unsigned int v = 0; v < kMaxViewports; ++v) {
    // Empty slots are null too, so without the null test a null camera would match one of them.
    if (camera != nullptr && m_viewportCameraList[v] == camera) return v;
  }
  return 0;
}

ZwCamera* CameraManager::GetSafezoneCameraFromCamera(ZwCamera* camera) const {
  for (unsigned int v = 0; v < kMaxViewports; ++v) {
    if (camera != nullptr && m_viewportCameraList[v] == camera && m_viewportSafeZoneCameraList[v] != nullptr) {
      return m_viewportSafeZoneCameraList[v];
    }
  }
  return camera;
}

void CameraManager::DestroyViewports() {
  for (unsigned int v = 0; v < kMaxViewports; ++v) {
    for (ZwCamera** list : {m_viewportCameraList, m_viewportSafeZoneCameraList}) {
      if (list[v] != nullptr) PXD::CameraHelper::Destroy(list[v]);
      // Cleared so that a second call cannot destroy the same camera again.
      list[v] = nullptr;
    }
  }
}

void CameraManager::ResetCamera(unsigned int viewport) { m_cameraBlender[Clamp(viewport)].ResetCameraBlender(viewport); }

CameraManager* CameraManager_Open() {
  // With a manager already open this makes no second one; viewport 0 is simply rebuilt at full
  // size.
  if (CameraManager::GetSingletonPtr() == nullptr) new (std::nothrow) CameraManager();
  CameraManager* manager = CameraManager::GetSingletonPtr();
  if (manager != nullptr) manager->CreateViewport(0, 0.0f, 0.0f, 1.0f, 1.0f);
  return manager;
}

void CameraManager_Close() { delete CameraManager::GetSingletonPtr(); }

}  // namespace TULM::Framework
