#pragma once
// Render states that scene rendering sets straight on the engine's current
// device (the core has no render-state call of its own yet).
#include <cstdint>

namespace TULM {

enum ZpDeviceRenderState : std::int32_t {
  zwRENDERSTATETEXTURERASTER = 1,  // value: the raster, null for none
  zwRENDERSTATEZTESTENABLE = 6,
  zwRENDERSTATEZWRITEENABLE = 8,  // value: non-null writes depth
  zwRENDERSTATESRCBLEND = 10,  // value: a zwBLEND factor
  zwRENDERSTATEDESTBLEND = 11,
  zwRENDERSTATEVERTEXALPHAENABLE = 12,
  zwRENDERSTATEFOGENABLE = 14,  // value: non-null fogs
  zwRENDERSTATEFOGCOLOR = 15,  // value: alpha << 24 | red << 16 | green << 8 | blue
  zwRENDERSTATEFOGTYPE = 16,   // value: 0 none, 1 linear .. 5 inverse exponential squared
  zwRENDERSTATECULLMODE = 20,  // value: 1 none, 2 back, 3 front
  zwRENDERSTATEALPHATESTFUNCTION = 29,  // value: a zwALPHATEST function
  zwRENDERSTATEALPHATESTFUNCTIONREF = 30,
};

// Alpha-test functions (zwRENDERSTATEALPHATESTFUNCTION).
enum ZpAlphaTestFunction : std::uint32_t {
  zwALPHATESTGREATEREQUAL = 7,
  zwALPHATESTALWAYS = 8,
};

// The device's answer, or 0 when no device takes render states.
std::int32_t ZpDeviceRenderStateSet(std::int32_t state, void* value);
// The state's value into *value (left alone when no device takes render
// states); the device's answer or 0.
std::int32_t ZpDeviceRenderStateGet(std::int32_t state, void* value);

}  // namespace TULM
