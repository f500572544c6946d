#pragma once
// Small pure functions the effect types shape values with over time or
// distance: fade curves, clamped ramps, an eased approach, the motion
// waveforms and one-dimensional Perlin gradient noise with octaves. They keep
// no state apart from the constant noise tables.
#include <array>
#include <cstdint>

namespace TULM::Fulgor {

// 1 - x^4.
float sfx_func_fade(float x);
// b (1 - a^4) + (1 - b)(1 - a).
float sfx_func_fade_soft(float a, float b);
// 1 - (1 - 4x(1 - x))^3: 0 at 0 and 1, 1 at 0.5.
float sfx_func_bubble(float x);
// clamp(min(a + b x, c + d x), lo, hi).
float sfx_func_ir0d_clamped(float x, float a, float b, float c, float d, float lo, float hi);
// A ramp in to 1 by inEnd x scale and back out to 0 at scale from
// outStart x scale; a ramp of no length is vertical.
float sfx_func_inout(float t, float inEnd, float outStart, float scale);
// An eased approach from b along the slope c, settling at b + c e once t
// reaches 1.575 e; with e below 0.001 the plain line b + c t.
float sfx_func_isd(float t, float b, float c, float e);
// The motion waveforms: 0, 1 ramp 2t; 2, 5 sine; 3 Perlin noise; 4 random
// in -1..1; any other kind 0.
float sfx_func_motion(int kind, float t);

// One octave of gradient noise; 0 at every integer.
float noise1(float x);
// The sum over n octaves of noise1(x beta^i) / alpha^i; 0 for n <= 0.
float PerlinNoise1D(float x, float alpha, float beta, int n);
float SFX_PerlinNoise_ComputeABC(float a, float b, float c, float x);

// The noise tables: a permutation of 0..255 repeated to 514 entries and 514
// gradients in -1..1 (multiples of 1/256).
extern const std::array<std::uint8_t, 514> perlinRandomIndex;
extern const std::array<float, 514> g1;
extern const int perlin_POffset;

}  // namespace TULM::Fulgor
