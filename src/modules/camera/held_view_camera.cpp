/*
 * Copies the viewport's active position, rotation, field of view and distance in Init and leaves
 * them alone in Update; with no camera manager the values from the base Init stay.
 */
#include "modules/camera/held_view_camera.h"

#include "framework/core/camera_manager.h"

namespace TULM::Modules {

void HeldViewCamera::Init(unsigned int viewport, int flag) {
  Camera::Init(viewport, flag);
  m_viewport = viewport;
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  if (cameras == nullptr) return;  // the blended view now on screen
  m_pos = cameras->GetActiveCamPos(viewport);
  m_rot = cameras->GetActiveCamRot(viewport);
  m_fov = cameras->GetActiveCamFov(viewport);
  m_dist = cameras->GetActiveCamDist(viewport);
}

void HeldViewCamera::Update(float) {}

}  // namespace TULM::Modules
