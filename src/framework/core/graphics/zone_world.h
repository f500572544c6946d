#pragma once
// The zone world: while it exists its renderer clears the screen and draws the
// sky box from layer 0 of each camera's draw list. No zone world is created
// yet; the sky-box callbacks draw nothing.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ZoneWorld : public Singleton<ZoneWorld> {
 public:
  // Layer-0 pre- and post-execute callbacks of a camera's draw list; return 1.
  static int SkyboxPreRender(unsigned int layer, void* userData);
  static int SkyboxPostRender(unsigned int layer, void* userData);

 protected:
  ZoneWorld() = default;
};

}  // namespace TULM::Modules
