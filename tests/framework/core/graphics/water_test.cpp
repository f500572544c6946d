// The water's noise and its scrolling texture matrices.
#include "framework/core/graphics/water_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "console/gx.h"

namespace {

using namespace TULM;

ZwMatrix Identity() {
  ZwMatrix m;
  _zwMatrixSetIdentity(&m);
  return m;
}

TEST(WaterNoise, TexelsStayWithinOneTo255AndTheLatticeRepeats) {
  ASSERT_TRUE(ShaderWater_Init());
  for (const std::uint8_t* buffer : {g_WaterManager.pNoiseBuffer0, g_WaterManager.pNoiseBuffer1}) {
    int low = 255, high = 0;
    for (int k = 0; k < 128 * 128; ++k) {
      low = std::min<int>(low, buffer[k]);
      high = std::max<int>(high, buffer[k]);
    }
    EXPECT_GE(low, 1);
    EXPECT_LE(high, 255);
    EXPECT_LT(low, high);
  }
  ShaderWater_Term();
  EXPECT_FALSE(g_WaterManager.bPlatformInit);
  EXPECT_EQ(nullptr, g_WaterManager.pNoiseBuffer0);
}

TEST(WaterNoise, SamplesAtLatticePointsAreTableEntries) {
  const float table[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Row 0 is shifted by noff[0] = 1; row 1 by noff[1] = 13.
  EXPECT_FLOAT_EQ(1.0f, ShaderWater_NoiseSample(table, 0.0f, 0.0f));
  EXPECT_FLOAT_EQ(6.0f, ShaderWater_NoiseSample(table, 5.0f, 0.0f));
  EXPECT_FLOAT_EQ(13.0f, ShaderWater_NoiseSample(table, 0.0f, 1.0f));
  EXPECT_FLOAT_EQ(1.0f, ShaderWater_NoiseSample(table, 16.0f, 0.0f)) << "16 columns repeat";
  EXPECT_FLOAT_EQ(1.5f, ShaderWater_NoiseSample(table, 0.5f, 0.0f)) << "smooth step at the middle";
}

// The noise layers project the position's x and z onto s and t, turned by
// the base direction; the translation is the scroll plus where the world
// puts the model, kept to its fraction.
TEST(WaterTextureMatrix, TheGroundPlaneTurnsWithTheDirectionAndScrolls) {
  ZwMatrix moved = Identity();
  moved.pos = ZwV3d{3.25f, 7.0f, -1.5f};
  ZwMatrix turned = Identity();  // a quarter turn about the vertical: local x along world -z
  turned.right = ZwV3d{0.0f, 0.0f, -1.0f};
  turned.at = ZwV3d{1.0f, 0.0f, 0.0f};
  struct Case {
    const char* what;
    float k, direction, scroll;
    ZwMatrix world;
    float expected[2][4];  // rows s and t; row 2 is always (0, 0, 0, 1)
  } cases[] = {
      {"time zero: no translation", 2.0f, 0.0f, 0.0f, Identity(), {{2, 0, 0, 0}, {0, 0, 2, 0}}},
      {"90 degrees swaps x and z", 2.0f, 90.0f, 0.0f, Identity(), {{0, 0, 2, 0}, {-2, 0, 0, 0}}},
      {"a scroll along s", 1.0f, 0.0f, 2.75f, Identity(), {{1, 0, 0, 0.75f}, {0, 0, 1, 0}}},
      {"the model's place in the world", 1.0f, 0.0f, 0.0f, moved, {{1, 0, 0, 0.25f}, {0, 0, 1, -0.5f}}},
      {"the model turned in the world", 1.0f, 0.0f, 0.0f, turned, {{0, 0, 1, 0}, {-1, 0, 0, 0}}},
  };
  for (const Case& c : cases) {
    float m[3][4];
    ShaderWater_NoiseMatrix(c.k, c.direction, c.scroll, c.world, m);
    for (int i = 0; i < 2; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(c.expected[i][j], m[i][j], 1e-6f) << c.what << " " << i << j;
    for (int j = 0; j < 4; ++j) EXPECT_EQ(j == 3 ? 1.0f : 0.0f, m[2][j]) << c.what;
  }
}

}  // namespace
