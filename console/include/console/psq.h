#pragma once
// The processor's quantised loads and stores: a float to and from an 8- or
// 16-bit integer with a scale of 2^scale, or a float, in memory big-endian
// as the console keeps it. Stores round to nearest (halves away from zero)
// and saturate to the type's range; NaN stores 0. Scales take their low 6
// bits as a signed count (-32 .. 31), as the console's quantisation
// registers do.
#include <bit>
#include <cmath>
#include <cstdint>

namespace console {

enum class PsqType : std::uint8_t { kF32 = 0, kU8 = 4, kU16 = 5, kS8 = 6, kS16 = 7 };

namespace psq_detail {

inline float Scale(std::int32_t scale) {
  std::int32_t s = scale & 63;
  if (s >= 32) s -= 64;
  return std::ldexp(1.0f, s);
}

inline std::int32_t Saturate(float v, std::int32_t lo, std::int32_t hi) {
  if (std::isnan(v)) return 0;
  const float r = std::round(v);
  if (r <= static_cast<float>(lo)) return lo;
  if (r >= static_cast<float>(hi)) return hi;
  return static_cast<std::int32_t>(r);
}

}  // namespace psq_detail

// Bytes one value of the type occupies.
inline unsigned PsqBytes(PsqType type) {
  switch (type) {
    case PsqType::kU8:
    case PsqType::kS8: return 1;
    case PsqType::kU16:
    case PsqType::kS16: return 2;
    default: return 4;
  }
}

// The value at `p`: the integer divided by 2^scale, or the float as stored.
inline float PsqLoad(const void* p, PsqType type, std::int32_t scale) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  const float inv = 1.0f / psq_detail::Scale(scale);
  switch (type) {
    case PsqType::kU8: return static_cast<float>(b[0]) * inv;
    case PsqType::kS8: return static_cast<float>(static_cast<std::int8_t>(b[0])) * inv;
    case PsqType::kU16: return static_cast<float>((b[0] << 8) | b[1]) * inv;
    case PsqType::kS16: return static_cast<float>(static_cast<std::int16_t>((b[0] << 8) | b[1])) * inv;
    default:
      return std::bit_cast<float>((std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) |
                                  (std::uint32_t{b[2]} << 8) | b[3]);
  }
}

// Stores `v` x 2^scale at `p`, rounded and saturated (a float as it is).
inline void PsqStore(void* p, float v, PsqType type, std::int32_t scale) {
  auto* b = static_cast<std::uint8_t*>(p);
  const float scaled = v * psq_detail::Scale(scale);
  switch (type) {
    case PsqType::kU8: b[0] = static_cast<std::uint8_t>(psq_detail::Saturate(scaled, 0, 255)); return;
    case PsqType::kS8: b[0] = static_cast<std::uint8_t>(psq_detail::Saturate(scaled, -128, 127)); return;
    case PsqType::kU16:
    case PsqType::kS16: {
      const std::int32_t q = type == PsqType::kU16 ? psq_detail::Saturate(scaled, 0, 65535)
                                                  : psq_detail::Saturate(scaled, -32768, 32767);
      b[0] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(q) >> 8);
      b[1] = static_cast<std::uint8_t>(q);
      return;
    }
    default: {
      const std::uint32_t w = std::bit_cast<std::uint32_t>(v);
      b[0] = static_cast<std::uint8_t>(w >> 24);
      b[1] = static_cast<std::uint8_t>(w >> 16);
      b[2] = static_cast<std::uint8_t>(w >> 8);
      b[3] = static_cast<std::uint8_t>(w);
      return;
    }
  }
}

// Pairs, as the paired-single forms move them: two values one after another.
inline void PsqLoadPair(const void* p, PsqType type, std::int32_t scale, float out[2]) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  out[0] = PsqLoad(b, type, scale);
  out[1] = PsqLoad(b + PsqBytes(type), type, scale);
}
inline void PsqStorePair(void* p, const float v[2], PsqType type, std::int32_t scale) {
  auto* b = static_cast<std::uint8_t*>(p);
  PsqStore(b, v[0], type, scale);
  PsqStore(b + PsqBytes(type), v[1], type, scale);
}

}  // namespace console
