/*
 * Gives a camera its position, rotation and field of view on each update from variables that its
 * description points at. A null pointer leaves that value as it was, and without its description
 * the camera keeps its last values.
 */
#include "framework/toolkits/custom_camera.h"

namespace TULM::Modules {

Framework::Camera* CustomCameraInfo::Create() {
  auto* camera = new CustomCamera;
  camera->m_cameraInfo = this;
  return camera;
}

void CustomCameraInfo::SetValuesFromPointers(ZwV3d& pos, ZwV3d& rot, float& fov, float& dist) const {
  if (m_pvPos != nullptr) pos = *m_pvPos;
  if (m_pvRot != nullptr) rot = *m_pvRot;
  if (m_pfFOV != nullptr) fov = *m_pfFOV;
  dist = kDistance;
}

void CustomCamera::Update(float) {
  // The description is a CustomCameraInfo: only it makes these cameras.
  if (auto* info = static_cast<CustomCameraInfo*>(m_cameraInfo.Get()))
    info->SetValuesFromPointers(m_pos, m_rot, m_fov, m_dist);
}

}  // namespace TULM::Modules
