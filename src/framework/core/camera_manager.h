#pragma once
// The camera manager: one camera blender per viewport (up to 4) and the
// viewports' engine cameras. Every running tick it updates the blenders and
// places each viewport camera at its blender's pose; the rest of the game
// asks it where the active camera of a viewport is.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/singleton.h"
#include "framework/core/camera_blender.h"
#include "framework/core/event_handler.h"

struct ZwCamera;

namespace TULM::Framework {

class CameraManager : public Singleton<CameraManager>, public PXD::CEventHandler {
 public:
  static constexpr unsigned int kMaxViewports = 4;
  static constexpr std::uint16_t kLinkPriority = 0x1000;
  // Added to the field of view by GetActiveCamApproxFovAsIfWidescreen.
  static constexpr float kWidescreenFovExtra = 0.286758f;
  // What a field of view of 0 or less stands for: 60 degrees.
  static constexpr float kDefaultFov = 1.0472f;

  CameraManager();
  ~CameraManager() override;

  void HandleEvents(PXD::CMsg& msg) override;
  void Update();

  void PushCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                      bool resetNext);
  void PopCameraInfo(unsigned int viewport, CameraInfo* info, float blendTime, CameraInterpType interp,
                     bool resetNext);
  // The active camera's state, read inline: the traffic and spawn tests ask
  // for it for every position they test.
  bool IsActiveCameraValid(unsigned int viewport) const { return Blender(viewport).IsActiveCameraValid(); }
  ZwV3d GetActiveCamPos(unsigned int viewport) const { return Blender(viewport).m_pos; }
  ZwV3d GetActiveCamRot(unsigned int viewport) const { return Blender(viewport).m_rot; }
  float GetActiveCamFov(unsigned int viewport) const { return Blender(viewport).m_fov; }
  float GetActiveCamDist(unsigned int viewport) const { return Blender(viewport).m_dist; }
  float GetActiveCamYawVelocity(unsigned int viewport) const { return Blender(viewport).m_yawVel; }
  float GetActiveCamApproxFovAsIfWidescreen(unsigned int viewport) const {
    return GetActiveCamFov(viewport) + kWidescreenFovExtra;
  }

  // A sub-raster camera of the main render camera over (x W, y H, w W, h H)
  // of its raster; false when it cannot be made.
  bool CreateViewport(unsigned int viewport, float x, float y, float w, float h);
  // The viewport's camera when there is at least one viewport, else the main render camera.
  ZwCamera* GetViewportCamera(unsigned int viewport) const;
  unsigned int GetNumViewports() const { return m_numViewports; }
  // 0 when not found.
  unsigned int ViewportIDFromCamera(const ZwCamera* camera) const;
  ZwCamera* GetSafezoneCameraFromCamera(ZwCamera* camera) const;
  void DestroyViewports();
  void ResetCamera(unsigned int viewport);
  static unsigned int PlayerIDFromViewportID(unsigned int viewport) { return viewport; }

  CameraBlender& GetBlender(unsigned int viewport) { return m_cameraBlender[viewport < kMaxViewports ? viewport : 0]; }

 private:
  const CameraBlender& Blender(unsigned int viewport) const {
    return m_cameraBlender[viewport < kMaxViewports ? viewport : 0];
  }

  CameraBlender m_cameraBlender[kMaxViewports];
  ZwCamera* m_viewportCameraList[kMaxViewports] = {};
  ZwCamera* m_viewportSafeZoneCameraList[kMaxViewports] = {};
  unsigned int m_maxViewports = kMaxViewports;
  unsigned int m_numViewports = 1;
};

// Made and destroyed with the front-end and the level services.
CameraManager* CameraManager_Open();
void CameraManager_Close();

}  // namespace TULM::Framework
