#pragma once
// The custom camera: a camera description whose position, rotation and field
// of view are read every frame from variables someone else owns (a cinematic
// sequence's animated camera, for one).
#include "engine/core/vector.h"
#include "framework/core/camera_info.h"

namespace TULM::Modules {

class CustomCameraInfo : public Framework::CameraInfo {
 public:
  static constexpr float kDistance = 3.8f;

  CustomCameraInfo() = default;

  // A new CustomCamera for this description.
  Framework::Camera* Create() override;
  // Copies what each set pointer points at; the distance is always 3.8.
  void SetValuesFromPointers(ZwV3d& pos, ZwV3d& rot, float& fov, float& dist) const;

  // Each may be null; what they point at must outlive the cameras made here.
  ZwV3d* m_pvPos = nullptr;
  ZwV3d* m_pvRot = nullptr;
  float* m_pfFOV = nullptr;
};

class CustomCamera : public Framework::Camera {
 public:
  // Takes the pointed-at values while its description lives.
  void Update(float seconds) override;
};

}  // namespace TULM::Modules
