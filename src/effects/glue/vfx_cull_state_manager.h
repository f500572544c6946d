#pragma once
// Cull boxes of the effects library: oriented boxes inside which particles
// do not show. The culling worker is not built yet: boxes are registered at
// once (in order of addition) and handed their handles; nothing is culled.
#include <cstdint>

#include "foundation/singleton.h"
#include "foundation/static_array.h"

namespace TULM::Fulgor {

class VfxCullStateManager : public Singleton<VfxCullStateManager> {
 public:
  static constexpr std::uint32_t kMaxCullBoxes = 128;

  struct VFXCullBox {
    float transform[4][4];   // world points into the box's own space
    float facePlanes[6][4];  // normal and distance in box space; inside when n.p - d <= 0
    std::uint32_t handle;
  };

  VfxCullStateManager() = default;

  // Registers a copy of the box under the next handle (a count from 0) and
  // returns the handle.
  std::uint32_t PushCommand_AddCullBox(const VFXCullBox& box);
  // Removes the box of that handle; an unknown handle does nothing.
  void PushCommand_RemoveCullBox(std::uint32_t handle);
  // Waits for the queued commands (none are queued without the worker).
  void Flush() {}

  std::uint32_t GetNumCullBoxes() const { return m_sVfxCullBoxArray.m_size; }
  // The registered box of that handle, or null.
  const VFXCullBox* FindCullBox(std::uint32_t handle) const;

 private:
  StaticArray<VFXCullBox, kMaxCullBoxes> m_sVfxCullBoxArray;
  std::uint32_t nextHandle = 0;
};

}  // namespace TULM::Fulgor
