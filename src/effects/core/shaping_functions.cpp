/*
 * Shapes values with closed-form curves, clamped ramps and one-dimensional gradient noise.
 * sfx_func_inout reduces its ramps to two lines and lets sfx_func_ir0d_clamped take the lower one,
 * while sfx_func_motion can draw on PerlinNoise1D, which sums octaves of noise1. The noise reads
 * two tables built from fixed seeds, so it repeats exactly for equal inputs; the random waveform
 * does not.
 */
#include "effects/core/shaping_functions.h"

#include <array>
#include <cfloat>
#include <cmath>

#include "effects/glue/sfx_random.h"

namespace TULM::Fulgor {
namespace {

// A fixed shuffle of 0..255 (a Fisher-Yates walk driven by a linear
// congruential sequence), repeated to 514 entries.
constexpr std::array<std::uint8_t, 514> MakePermutation() {
  std::array<std::uint8_t, 514> p{};
  for (int i = 0; i < 256; ++i) p[i] = static_cast<std::uint8_t>(i);
  std::uint32_t s = 0x2545F491u;
  for (int i = 255; i > 0; --i) {
    s = s * 1664525u + 1013904223u;
    const int j = static_cast<int>((s >> 8) % static_cast<std::uint32_t>(i + 1));
    const std::uint8_t t = p[i];
    p[i] = p[j];
    p[j] = t;
  }
  // The repeat lets noise1 add an offset of up to 258 to an index of 0..255 without leaving the
  // table.
  for (int i = 256; i < 514; ++i) p[i] = p[i - 256];
  return p;
}

// Gradients k / 256 with k in -256..256, from another such sequence.
constexpr std::array<float, 514> MakeGradients() {
  std::array<float, 514> g{};
  std::uint32_t s = 0x9E3779B9u;
  for (int i = 0; i < 514; ++i) {
    s = s * 22695477u + 1u;
    const int k = static_cast<int>((s >> 9) % 513u) - 256;
    g[i] = static_cast<float>(k) / 256.0f;
  }
  return g;
}

// Large but finite: at t = 0 the product with the slope is 0, where an infinite slope would give
// NaN.
constexpr float kVerticalSlope = 3.40282e+38f;

float Clamp(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

extern const std::array<std::uint8_t, 514> perlinRandomIndex = MakePermutation();
extern const std::array<float, 514> g1 = MakeGradients();
extern const int perlin_POffset = 0;

float sfx_func_fade(float x) {
  const float x2 = x * x;
  return 1.0f - x2 * x2;
}

float sfx_func_fade_soft(float a, float b) {
  const float a2 = a * a;
  return b * (1.0f - a2 * a2) + (1.0f - b) * (1.0f - a);
}

float sfx_func_bubble(float x) {
  // This equals (1 - 2x) squared, so the curve is symmetric about 0.5; x = 0.25 gives u = 0.25 and
  // a result of about 0.984.
  const float u = 1.0f - 4.0f * x * (1.0f - x);
  return 1.0f - u * u * u;
}

float sfx_func_ir0d_clamped(float x, float a, float b, float c, float d, float lo, float hi) {
  const float p = a + b * x;
  const float q = c + d * x;
  return Clamp(p < q ? p : q, lo, hi);
}

float sfx_func_inout(float t, float inEnd, float outStart, float scale) {
  const float inDen = inEnd * scale;
  const float outDen = (1.0f - outStart) * scale;
  // With inEnd 0.25, outStart 0.75 and scale 2, both slopes are 2 and c is 4, so t = 0.25 and t =
  // 1.75 both give 0.5.
  const float inSlope = inDen > 1e-6f ? 1.0f / inDen : kVerticalSlope;
  const float outSlope = outDen > 1e-6f ? 1.0f / outDen : kVerticalSlope;
  // (scale - t) x outSlope as c + d t; a vertical ramp's start is kept finite
  // so that the sum never becomes inf - inf.
  float c = scale * outSlope;
  if (!std::isfinite(c)) c = FLT_MAX;
  return sfx_func_ir0d_clamped(t, 0.0f, inSlope, c, -outSlope, 0.0f, 1.0f);
}

float sfx_func_isd(float t, float b, float c, float e) {
  if (e < 0.001f) return b + c * t;
  float f = 1.0f;
  // The polynomial is the series of 1 - exp(-x) up to x^4, scaled by 1.37089 so that it reaches 1
  // at x = 1.575 and meets the constant part without a step.
  if (t < 1.575f * e) {
    const float x = t / e;
    f = 1.37089f * x * (1.0f - 0.5f * x + x * x * (0.166667f - 0.0416667f * x));
  }
  return b + f * e * c;
}

float sfx_func_motion(int kind, float t) {
  switch (kind) {
    case 0:
    case 1:
      return 2.0f * t;
    case 2:
    case 5:
      return std::sin(6.2831853f * t);
    case 3:
      return PerlinNoise1D(t, 1.5f, 2.0f, 2);
    case 4:
      return 2.0f * SFX_Misc_Rand2f() - 1.0f;
    default:
      return 0.0f;
  }
}

float noise1(float x) {
  // The shift keeps t positive for x above -4096, so the cast rounds down; being a multiple of
  // 256, it leaves the lattice index unchanged. x = -0.25 gives cell 255, neighbour 0 and r0 =
  // 0.75.
  const float t = x + 4096.0f;
  const int it = static_cast<int>(t);
  const int b0 = it & 255;
  const int b1 = (b0 + 1) & 255;
  const float r0 = t - static_cast<float>(it);
  const float r1 = r0 - 1.0f;
  const float s = r0 * r0 * (3.0f - 2.0f * r0);
  const float u = r0 * g1[perlinRandomIndex[perlin_POffset + b0]];
  const float v = r1 * g1[perlinRandomIndex[perlin_POffset + b1]];
  return u + s * (v - u);
}

float PerlinNoise1D(float x, float alpha, float beta, int n) {
  float sum = 0.0f;
  float scale = 1.0f;
  float p = x;
  for (int i = 0; i < n; ++i) {
    sum += noise1(p) / scale;
    scale *= alpha;
    p *= beta;
  }
  return sum;
}

float SFX_PerlinNoise_ComputeABC(float a, float b, float c, float x) { return PerlinNoise1D(x, a, b, static_cast<int>(c)); }

}  // namespace TULM::Fulgor
