#pragma once
// The camera manager: the viewports and their engine cameras. Not made yet:
// its singleton stays null and the render poll draws the main camera alone.
#include "foundation/singleton.h"

struct ZwCamera;

namespace TULM::Framework {

class CameraManager : public Singleton<CameraManager> {
 public:
  unsigned int GetNumViewports() const { return 0; }
  // The viewport's camera (null when it has none).
  ZwCamera* GetViewportCamera(unsigned int) const { return nullptr; }

 protected:
  CameraManager() = default;
};

}  // namespace TULM::Framework
