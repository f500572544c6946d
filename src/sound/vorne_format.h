#pragma once
// The VORNE speech bitstream, shared by the decoder and the project's
// encoder. Streams are read least-significant bit first. A stream header
// (mode 1, threshold code 4, step base 4, step growth 6 bits) precedes the
// first frame of a stream that starts afresh; a frame of 432 samples holds
// 12 reflection-coefficient indices (6 bits for k0..k3, 5 for k4..k11) and
// four subframes of 108 samples, each: lag 8, long-term gain code 4, step
// index 6, in mode 1 subwin 1 and imaging 1, then the excitation values.
// Codec version 1 puts a marker byte before every frame, pads frames to a
// byte and, after a marker of 0xEE, follows the frame with a PCM patch:
// offset, count (signed 16-bit big-endian) and count big-endian samples.
#include <cstdint>

namespace vorne {

inline constexpr int kFrameSamples = 432;
inline constexpr int kSubframeSamples = 108;
inline constexpr int kSubframes = 4;
inline constexpr int kOrder = 12;
inline constexpr int kHistory = 324;
inline constexpr int kMinLag = 108;  // lag code 0; codes reach 108 + 255
inline constexpr int kLagBits = 8, kGainBits = 4, kStepBits = 6;
inline constexpr int kWideIndexBits = 6, kNarrowIndexBits = 5, kWideCoefficients = 4;
inline constexpr int kNarrowTableOffset = 16;
inline constexpr int kModeBits = 1, kThresholdBits = 4, kStepBaseBits = 4, kGrowthBits = 6;
inline constexpr int kZeroRunBits = 6, kZeroRunMin = 7;
inline constexpr int kEscapeMin = 7;
inline constexpr std::uint8_t kPatchMarker = 0xEE;
inline constexpr int kPatchHeadBytes = 4;
// The interpolation of uncoded positions in mode 1.
inline constexpr float kInterp1 = 0.597386f, kInterp3 = 0.114592f, kInterp5 = 0.0180327f;

namespace detail {
constexpr double Reflection(double x) {
  if (x < 0.675) return x;
  if (x < 1.225) return (x + 0.675) / 2.0;
  return (x + 6.375) / 8.0;
}
// Rounds to six decimal places, half away from zero.
constexpr double Round6(double v) {
  const double scaled = v * 1000000.0;
  const long long n = static_cast<long long>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
  return static_cast<double>(n) / 1000000.0;
}
struct CoeffTable {
  float v[64];
};
constexpr CoeffTable MakeCoeffTable() {
  CoeffTable t{};
  t.v[0] = 0.0f;
  for (int k = -31; k <= 31; ++k) {
    const double x = (k < 0 ? -k : k) * 1.625 / 31.5;
    const double r = Round6(Reflection(x));
    t.v[32 + k] = static_cast<float>(k < 0 ? -r : r);
  }
  return t;
}
}  // namespace detail

// The 64 reflection coefficients the indices select: the inverse of the
// piecewise-linear log-area ratio on 63 uniform steps.
inline constexpr detail::CoeffTable kCoeffTable = detail::MakeCoeffTable();

// Excitation codes of voiced frames: per state, the value codes in stream
// order (first bit first, as a string of '0' and '1'), their value and the
// state that follows. Escapes and zero runs are marked by their kind.
enum class CodeKind : std::uint8_t { Value, Escape, ZeroRun };
struct ExcitationCode {
  const char* bits;
  CodeKind kind;
  std::int8_t value;
  std::uint8_t next;
};
inline constexpr int kCodesPerState = 15;
inline constexpr ExcitationCode kVoicedCodes[2][kCodesPerState] = {
    {{"00", CodeKind::Value, 0, 0}, {"01", CodeKind::Value, -1, 0}, {"10", CodeKind::Value, 1, 0},
     {"1100", CodeKind::Value, -2, 1}, {"1101", CodeKind::Value, 2, 1}, {"11100", CodeKind::Value, -3, 1},
     {"11101", CodeKind::Value, 3, 1}, {"111100", CodeKind::Value, -4, 1}, {"111101", CodeKind::Value, 4, 1},
     {"1111100", CodeKind::Value, -5, 1}, {"1111101", CodeKind::Value, 5, 1},
     {"11111100", CodeKind::Value, -6, 1}, {"11111101", CodeKind::Value, 6, 1},
     {"11111110", CodeKind::Escape, 0, 1}, {"11111111", CodeKind::ZeroRun, 0, 0}},
    {{"00", CodeKind::Value, 0, 0}, {"010", CodeKind::Value, -1, 0}, {"011", CodeKind::Value, 1, 0},
     {"100", CodeKind::Value, -2, 1}, {"101", CodeKind::Value, 2, 1}, {"1100", CodeKind::Value, -3, 1},
     {"1101", CodeKind::Value, 3, 1}, {"11100", CodeKind::Value, -4, 1}, {"11101", CodeKind::Value, 4, 1},
     {"111100", CodeKind::Value, -5, 1}, {"111101", CodeKind::Value, 5, 1},
     {"1111100", CodeKind::Value, -6, 1}, {"1111101", CodeKind::Value, 6, 1},
     {"1111110", CodeKind::Escape, 0, 1}, {"1111111", CodeKind::ZeroRun, 0, 0}},
};

}  // namespace vorne
