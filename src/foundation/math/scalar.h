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

// A number to an unsigned 32-bit value, toward zero: negative values and
// NaN give 0, values beyond the range the largest u32.
inline std::uint32_t SaturatingToU32(double value) {
  if (!(value > 0.0)) return 0;
  if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(value);
}

// A number to a signed 32-bit value, toward zero: NaN gives 0, values
// beyond the range the nearer end.
inline std::int32_t SaturatingToS32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

}  // namespace TULM::Common
