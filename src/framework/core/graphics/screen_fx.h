#pragma once
// The full-screen effects module. For now only the black-screen timer that the
// render poll advances after the viewports are drawn; no black screen is held
// yet, so it has nothing to time.
struct ZwCamera;

namespace TULM::Modules {

class ScreenFX {
 public:
  class Effect {
   public:
    // Advances the black-screen timer for the camera's frame.
    static void UpdateBlackScreenTimer(ZwCamera* camera);
  };
};

}  // namespace TULM::Modules
