#pragma once
// Cull boxes of the effects library: oriented boxes inside which particles
// do not show. The culling worker is not built yet; boxes are given their
// handles and otherwise ignored.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::Fulgor {

class VfxCullStateManager : public Singleton<VfxCullStateManager> {
 public:
  struct VFXCullBox {
    float transform[4][4];   // world points into the box's own space
    float facePlanes[6][4];  // normal and distance in box space; inside when n.p - d <= 0
    std::uint32_t handle;
  };

  VfxCullStateManager() = default;

  // Queues a box and returns its handle (the next of a count from 0).
  std::uint32_t PushCommand_AddCullBox(const VFXCullBox& box);
  // Queues the removal of a box; an unknown handle does nothing.
  void PushCommand_RemoveCullBox(std::uint32_t handle);

 private:
  std::uint32_t nextHandle = 0;
};

}  // namespace TULM::Fulgor
