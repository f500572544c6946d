#pragma once
// Metamodel instances. Not made yet: the render poll's update pass over them
// has no instance to visit.
struct ZwCamera;

namespace TULM::Framework {

class MetaModelInstance {
 public:
  // Updates every instance that asked for updates, for the camera.
  static void UpdateAll(ZwCamera*) {}
};

}  // namespace TULM::Framework
