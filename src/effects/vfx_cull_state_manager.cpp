/*
 * Hands out increasing handles for cull boxes; the boxes themselves are dropped.
 */
#include "effects/vfx_cull_state_manager.h"

namespace TULM::Fulgor {

std::uint32_t VfxCullStateManager::PushCommand_AddCullBox(const VFXCullBox&) { return nextHandle++; }

void VfxCullStateManager::PushCommand_RemoveCullBox(std::uint32_t) {}

}  // namespace TULM::Fulgor
