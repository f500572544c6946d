/*
 * Forwards render states to the current engine's device through its function pointers. Without an
 * engine or the matching pointer a call returns 0 and does nothing, so no set-up check is needed
 * beforehand.
 */
#include "framework/core/graphics/device_render_state.h"

#include "engine/core/engine.h"

namespace TULM {

std::int32_t ZpDeviceRenderStateSet(std::int32_t state, void* value) {
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.setRenderState == nullptr) return 0;
  return ZwEngineInstance->device.setRenderState(state, value);
}

std::int32_t ZpDeviceRenderStateGet(std::int32_t state, std::uint32_t* value) {
  if (ZwEngineInstance == nullptr || ZwEngineInstance->device.getRenderState == nullptr) return 0;
  return ZwEngineInstance->device.getRenderState(state, value);
}

}  // namespace TULM
