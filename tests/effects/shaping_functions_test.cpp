/*
 * Checks the effects' curve functions and one-dimensional gradient noise at their ends, midpoints
 * and edge inputs. The curve tests pass values straight in and compare the results, while the
 * motion selector also reaches the noise and the random source. The noise tests build upwards,
 * from the permutation and gradient tables to single-octave noise to the octave sum. The seeded
 * random source is the one state a test here sets.
 */
#include "effects/core/shaping_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "effects/glue/sfx_random.h"

namespace TULM::Fulgor {
namespace {

TEST(ShapingFunctions, FadeCurvesAtTheirEnds) {
  EXPECT_FLOAT_EQ(sfx_func_fade(0.0f), 1.0f);
  EXPECT_FLOAT_EQ(sfx_func_fade(1.0f), 0.0f);
  // The fade is 1 - t^4: at 0.5 the fourth power is 0.0625, so most of the strength remains
  // halfway.
  EXPECT_FLOAT_EQ(sfx_func_fade(0.5f), 1.0f - 0.0625f);
  // fade_soft: b weights the quartic fade against the straight line.
  EXPECT_FLOAT_EQ(sfx_func_fade_soft(0.5f, 1.0f), 0.9375f);
  EXPECT_FLOAT_EQ(sfx_func_fade_soft(0.5f, 0.0f), 0.5f);
  // Equal weights give 0.5 * 0.9375 + 0.5 * 0.5 = 0.71875.
  EXPECT_FLOAT_EQ(sfx_func_fade_soft(0.5f, 0.5f), 0.5f * 0.9375f + 0.25f);
  EXPECT_FLOAT_EQ(sfx_func_bubble(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(sfx_func_bubble(1.0f), 0.0f);
  EXPECT_FLOAT_EQ(sfx_func_bubble(0.5f), 1.0f);
}

TEST(ShapingFunctions, ClampedRampsAndInOut) {
  struct Case {
    float t, inEnd, outStart, scale, expected;
  };
  // The ramp bounds are fractions of scale. With scale 2, t 0.25 becomes 0.125, half of the ramp
  // in that ends at 0.25; t 1.75 becomes 0.875, half of the ramp out from 0.75 to 1.
  const Case cases[] = {
      {0.0f, 0.25f, 0.75f, 2.0f, 0.0f},   {0.25f, 0.25f, 0.75f, 2.0f, 0.5f}, {1.0f, 0.25f, 0.75f, 2.0f, 1.0f},
      {1.75f, 0.25f, 0.75f, 2.0f, 0.5f},  {2.0f, 0.25f, 0.75f, 2.0f, 0.0f},  {3.0f, 0.25f, 0.75f, 2.0f, 0.0f},
      // No ramp in: full at once; no ramp out: full up to the end.
      {0.001f, 0.0f, 0.5f, 1.0f, 1.0f},   {0.999f, 0.5f, 1.0f, 1.0f, 1.0f},
      {0.0f, 0.0f, 1.0f, 1.0f, 0.0f},     {1.5f, 0.5f, 1.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    const float v = sfx_func_inout(c.t, c.inEnd, c.outStart, c.scale);
    // A ramp of zero length can lead to 0/0, as with t 0 and inEnd 0.
    EXPECT_FALSE(std::isnan(v)) << c.t;
    EXPECT_NEAR(v, c.expected, 1e-5f) << "t " << c.t << " in " << c.inEnd << " out " << c.outStart;
  }
  // The three results fit the lower of the lines t and 10 - t, held to -5..5: 2 against 8 gives 2,
  // 9 against 1 gives 1, and -9 against 19 gives -9, raised to -5.
  EXPECT_FLOAT_EQ(sfx_func_ir0d_clamped(2.0f, 0.0f, 1.0f, 10.0f, -1.0f, -5.0f, 5.0f), 2.0f);
  EXPECT_FLOAT_EQ(sfx_func_ir0d_clamped(9.0f, 0.0f, 1.0f, 10.0f, -1.0f, -5.0f, 5.0f), 1.0f);
  EXPECT_FLOAT_EQ(sfx_func_ir0d_clamped(-9.0f, 0.0f, 1.0f, 10.0f, -1.0f, -5.0f, 5.0f), -5.0f);
}

TEST(ShapingFunctions, EasedApproachSettlesAtItsEnd) {
  const float b = 2.0f, c = 3.0f, e = 2.71828f;
  EXPECT_FLOAT_EQ(sfx_func_isd(0.0f, b, c, e), b);
  // The approach ends at 1.575 times the easing time and holds b + c * e from there on.
  EXPECT_FLOAT_EQ(sfx_func_isd(1.575f * e, b, c, e), b + c * e);
  EXPECT_FLOAT_EQ(sfx_func_isd(10.0f * e, b, c, e), b + c * e);
  // Just before the end it is within a hair of it, and it rises on the way.
  EXPECT_NEAR(sfx_func_isd(1.5749f * e, b, c, e), b + c * e, 1e-3f);
  float last = b;
  // The samples stop at 1.5 * e, short of the end at 1.575 * e, so a strict rise can be asked for.
  for (int i = 1; i < 16; ++i) {
    const float v = sfx_func_isd(0.1f * static_cast<float>(i) * e, b, c, e);
    EXPECT_GT(v, last) << i;
    last = v;
  }
  // A tiny easing time is the straight line.
  EXPECT_FLOAT_EQ(sfx_func_isd(4.0f, b, c, 0.0005f), b + c * 4.0f);
}

TEST(ShapingFunctions, MotionKinds) {
  EXPECT_FLOAT_EQ(sfx_func_motion(0, 0.3f), 0.6f);
  EXPECT_FLOAT_EQ(sfx_func_motion(1, 0.3f), 0.6f);
  EXPECT_NEAR(sfx_func_motion(2, 0.25f), 1.0f, 1e-6f);
  EXPECT_NEAR(sfx_func_motion(5, 0.75f), -1.0f, 1e-6f);
  EXPECT_FLOAT_EQ(sfx_func_motion(3, 0.37f), PerlinNoise1D(0.37f, 1.5f, 2.0f, 2));
  SFX_Misc_SetSeed2(7);
  // Kind 4 is random, so only its range is checked; 1 itself is excluded.
  for (int i = 0; i < 64; ++i) {
    const float r = sfx_func_motion(4, 0.0f);
    EXPECT_GE(r, -1.0f);
    EXPECT_LT(r, 1.0f);
  }
  for (int kind : {-1, 6, 7, 100}) EXPECT_EQ(sfx_func_motion(kind, 0.4f), 0.0f) << kind;
}

TEST(PerlinNoise, TablesAreAPermutationAndGradients) {
  std::set<int> seen(perlinRandomIndex.begin(), perlinRandomIndex.begin() + 256);
  EXPECT_EQ(seen.size(), 256u);
  // The repeated entries let a lookup run past 255 without wrapping its index.
  for (int i = 256; i < 514; ++i) EXPECT_EQ(perlinRandomIndex[i], perlinRandomIndex[i - 256]) << i;
  int nonZero = 0;
  for (float g : g1) {
    EXPECT_GE(g, -1.0f);
    EXPECT_LE(g, 1.0f);
    // Gradients are whole multiples of 1/256, which floats hold exactly, so exact comparison
    // works.
    EXPECT_EQ(g * 256.0f, std::floor(g * 256.0f));
    nonZero += g != 0.0f;
  }
  EXPECT_GT(nonZero, 500);
  EXPECT_EQ(perlin_POffset, 0);
}

TEST(PerlinNoise, ZeroAtIntegersAndSmoothBetween) {
  for (int x = -300; x <= 300; ++x) EXPECT_EQ(noise1(static_cast<float>(x)), 0.0f) << x;
  bool varies = false;
  for (int i = 1; i < 200; ++i) {
    const float x = static_cast<float>(i) * 0.173f;
    const float a = noise1(x), b = noise1(x + 1e-3f);
    EXPECT_LT(std::fabs(a - b), 0.01f) << x;
    EXPECT_LE(std::fabs(a), 1.0f);
    // Without this, a noise function that returned 0 everywhere would pass the other checks.
    varies |= a != 0.0f;
  }
  EXPECT_TRUE(varies);
  // It repeats every 256.
  EXPECT_NEAR(noise1(3.3f), noise1(259.3f), 1e-4f);
}

TEST(PerlinNoise, OctavesSum) {
  const float x = 1.37f;
  EXPECT_EQ(PerlinNoise1D(x, 2.0f, 2.0f, 0), 0.0f);
  EXPECT_EQ(PerlinNoise1D(x, 2.0f, 2.0f, -3), 0.0f);
  EXPECT_FLOAT_EQ(PerlinNoise1D(x, 2.0f, 3.0f, 1), noise1(x));
  // Each octave divides the weight by 2 and multiplies the position by 3.
  EXPECT_FLOAT_EQ(PerlinNoise1D(x, 2.0f, 3.0f, 3), noise1(x) + noise1(x * 3.0f) / 2.0f + noise1(x * 9.0f) / 4.0f);
  // The octave count arrives as a float and is truncated: 3.9 gives 3 octaves.
  EXPECT_FLOAT_EQ(SFX_PerlinNoise_ComputeABC(2.0f, 3.0f, 3.9f, x), PerlinNoise1D(x, 2.0f, 3.0f, 3));
}

}  // namespace
}  // namespace TULM::Fulgor
