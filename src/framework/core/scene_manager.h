#pragma once
// The scene manager: decides what of the world is drawn. Not made yet: its
// singleton stays null and the render poll skips it.
#include "foundation/singleton.h"

namespace TULM {

class SceneManager : public Singleton<SceneManager> {
 public:
  // Relinks the scene objects that moved (once per rendered frame).
  void UpdateSceneObjects() {}

 protected:
  SceneManager() = default;
};

}  // namespace TULM
