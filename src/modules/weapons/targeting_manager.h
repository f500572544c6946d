#pragma once
// The player's targeting manager as the HUD reads it: where the free-aim
// cursor points (relative to the camera) and how fast the targeting reticule
// spins. Its targeting logic comes with the weapons subsystem.
#include "engine/core/vector.h"
#include "foundation/singleton.h"

namespace TULM::Modules {

class TargetingManager : public Singleton<TargetingManager> {
 public:
  TargetingManager() = default;
  ~TargetingManager() override = default;
  static constexpr float ReticuleRotationSpeed = 0.2f;
  ZwV3d mRelativeFreeAimCursorPosition{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM::Modules
