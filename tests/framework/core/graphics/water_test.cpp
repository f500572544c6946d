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

TEST(WaterTextureMatrix, TimeZeroHasNoTranslationAndNinetyDegreesSwapsXAndZ) {
  float m[3][4];
  ShaderWater_NoiseMatrix(2.0f, 0.0f, 0.0f, Identity(), m);
  const float straight[3][4] = {{2, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 1}};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(straight[i][j], m[i][j], 1e-6f) << i << j;
  // Direction 90: the rotation moves x's weight from s to t.
  ShaderWater_NoiseMatrix(2.0f, 90.0f, 0.0f, Identity(), m);
  EXPECT_NEAR(0.0f, m[0][0], 1e-6f);
  EXPECT_NEAR(2.0f, std::fabs(m[1][0]), 1e-6f) << "x now drives t";
  EXPECT_NEAR(0.0f, m[0][3], 1e-6f);
  EXPECT_NEAR(0.0f, m[1][3], 1e-6f);
  // A scroll moves the translation, kept to its fraction.
  ShaderWater_NoiseMatrix(1.0f, 0.0f, 2.75f, Identity(), m);
  EXPECT_NEAR(0.75f, m[0][3], 1e-6f);
  EXPECT_NEAR(0.0f, m[1][3], 1e-6f);
}

}  // namespace
