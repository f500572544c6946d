#pragma once
// Render states that scene rendering sets straight on the engine's current
// device (the core has no render-state call of its own yet).
#include <cstdint>

namespace TULM {

enum ZpDeviceRenderState : std::int32_t {
  zwRENDERSTATETEXTURERASTER = 1,  // value: the raster, null for none
  zwRENDERSTATEZWRITEENABLE = 8,   // value: non-null writes depth
  zwRENDERSTATEFOGENABLE = 14,     // value: non-null fogs
};

// The device's answer, or 0 when no device takes render states.
std::int32_t ZpDeviceRenderStateSet(std::int32_t state, void* value);
// The state's value into *value (left alone when no device takes render
// states); the device's answer or 0.
std::int32_t ZpDeviceRenderStateGet(std::int32_t state, void* value);

}  // namespace TULM
