#include "effects/glue/vfx_cull_state_manager.h"

namespace TULM::Fulgor {

std::uint32_t VfxCullStateManager::PushCommand_AddCullBox(const VFXCullBox& box) {
  VFXCullBox copy = box;
  copy.handle = nextHandle++;
  m_sVfxCullBoxArray.Add(copy);  // a full array drops the box; its handle stays unknown
  return copy.handle;
}

void VfxCullStateManager::PushCommand_RemoveCullBox(std::uint32_t handle) {
  for (std::uint32_t i = 0; i < m_sVfxCullBoxArray.m_size; ++i) {
    if (m_sVfxCullBoxArray.m_arr[i].handle == handle) {
      m_sVfxCullBoxArray.Delete(i);
      return;
    }
  }
}

const VfxCullStateManager::VFXCullBox* VfxCullStateManager::FindCullBox(std::uint32_t handle) const {
  for (std::uint32_t i = 0; i < m_sVfxCullBoxArray.m_size; ++i) {
    if (m_sVfxCullBoxArray.m_arr[i].handle == handle) return &m_sVfxCullBoxArray.m_arr[i];
  }
  return nullptr;
}

}  // namespace TULM::Fulgor
