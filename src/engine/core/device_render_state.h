#pragma once
// The running engine's device render states read and set by value; no
// engine or a device without the call reads 0 and sets nothing.
#include <cstdint>

#include "engine/core/engine.h"

inline std::intptr_t ZwDeviceGetRenderState(std::int32_t state) {
  std::intptr_t value = 0;
  if (ZwEngineInstance != nullptr && ZwEngineInstance->device.getRenderState != nullptr)
    ZwEngineInstance->device.getRenderState(state, &value);
  return value;
}

inline void ZwDeviceSetRenderState(std::int32_t state, std::intptr_t value) {
  if (ZwEngineInstance != nullptr && ZwEngineInstance->device.setRenderState != nullptr)
    ZwEngineInstance->device.setRenderState(state, reinterpret_cast<void*>(value));
}
