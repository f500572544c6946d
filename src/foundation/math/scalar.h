#pragma once
// Scalar conversions that data may drive out of range.
#include <cmath>
#include <cstdint>
#include <limits>

namespace TULM::Common {

// A float to an unsigned 32-bit value without undefined results: negative
// values and NaN give 0, values beyond the range the largest u32.
inline std::uint32_t SaturatingFloatToU32(float value) {
  if (!(value > 0.0f)) return 0;
  if (value >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

}  // namespace TULM::Common
