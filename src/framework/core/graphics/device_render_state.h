#pragma once
// Render states that scene rendering sets straight on the engine's current
// device (the core has no render-state call of its own yet).
#include <cstdint>

namespace TULM {

enum ZpDeviceRenderState : std::int32_t {
  zwRENDERSTATETEXTURERASTER = 1,  // value: the raster, null for none
  zwRENDERSTATEZWRITEENABLE = 8,   // value: non-null writes depth
};

// The device's answer, or 0 when no device takes render states.
std::int32_t ZpDeviceRenderStateSet(std::int32_t state, void* value);
// Reads a state into a 32-bit word; 0 (the word untouched) without a device.
std::int32_t ZpDeviceRenderStateGet(std::int32_t state, std::uint32_t* value);

}  // namespace TULM
