#pragma once
// A live camera that takes the viewport's view when it starts and keeps it:
// what the kinds whose own motion is not built yet make.
#include "framework/core/camera_info.h"

namespace TULM::Modules {

class HeldViewCamera : public Framework::Camera {
 public:
  void Init(unsigned int viewport, int flag) override;
  void Update(float seconds) override;

  unsigned int m_viewport = 0;
};

}  // namespace TULM::Modules
