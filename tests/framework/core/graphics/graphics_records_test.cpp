// Graphics records as their constructors leave them, and a fog set's final
// values.
#include <gtest/gtest.h>

#include <cstdint>

#include "framework/core/graphics/fog_set_data.h"
#include "framework/core/graphics/light_construct_params.h"

namespace {

// Pins the defaults of two plain records, the parameters for making a light and a fog set, so that
// a changed constructor shows up here. The fog test also writes final values and reads them back,
// to show that they are stored apart from the set's own entries.
TEST(LightConstructParams, Defaults) {
  const TULM::Framework::LightConstructParams p;
  EXPECT_FALSE(p.guid.IsValid());
  // A default id is neither valid nor clear, so one of these tests cannot stand in for the
  // negation of the other.
  EXPECT_FALSE(p.guid.IsClear());
  const float identity[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}};
  const ZwV3d* rows[4] = {&p.zwMatrix.right, &p.zwMatrix.up, &p.zwMatrix.at, &p.zwMatrix.pos};
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(identity[r][0], rows[r]->x) << r;
    EXPECT_EQ(identity[r][1], rows[r]->y) << r;
    EXPECT_EQ(identity[r][2], rows[r]->z) << r;
  }
  EXPECT_EQ(0, p.zwLightType);
  EXPECT_EQ(3, p.zwLightFlags);
  EXPECT_EQ(3, p.insideOutside);
  EXPECT_EQ(0, p.pad0);
  EXPECT_EQ(0.0f, p.diffuseAmbient);
  for (std::uint8_t c : {p.color.red, p.color.green, p.color.blue, p.color.alpha}) EXPECT_EQ(255, c);
  EXPECT_EQ(1.0f, p.intensity);
  EXPECT_EQ(1000.0f, p.radius);
  EXPECT_EQ(1000.0f, p.fullBrightRadius);
  // 0.7853982 is a quarter of pi, so both angles are 45 degrees in radians.
  EXPECT_EQ(0.7853982f, p.coneAngle);
  EXPECT_EQ(0.7853982f, p.fullBrightAngle);
}

// The final values start as the constructed ones and take what the update
// stores, leaving the four entries alone.
TEST(FogSetData, FinalValues) {
  TULM::Modules::FogSetData fog;
  ZwRGBA colour{};
  // Density starts at 1 because the default read back is 0; a getter that left it alone would be
  // noticed.
  float start = 0, stop = 0, density = 1;
  fog.GetFinalFogValues(colour, start, stop, density);
  EXPECT_EQ(0, colour.red);
  EXPECT_EQ(255, colour.alpha);
  EXPECT_EQ(100.0f, start);
  EXPECT_EQ(150.0f, stop);
  EXPECT_EQ(0.0f, density);
  fog.SetFinalFogValues(ZwRGBA{10, 20, 30, 40}, 5.0f, 60.0f, 0.25f);
  fog.GetFinalFogValues(colour, start, stop, density);
  EXPECT_EQ(10, colour.red);
  EXPECT_EQ(30, colour.blue);
  EXPECT_EQ(40, colour.alpha);
  EXPECT_EQ(5.0f, start);
  EXPECT_EQ(60.0f, stop);
  EXPECT_EQ(0.25f, density);
  EXPECT_EQ(1, fog.m_eFogType);
  for (int i = 0; i < TULM::Modules::FogSetData::kNumEntries; ++i) {
    EXPECT_EQ(100.0f, fog.m_fpFogStart[i]);
    EXPECT_EQ(150.0f, fog.m_fpFogStop[i]);
    EXPECT_EQ(128, fog.m_fpFogColor[i].green);
  }
}

}  // namespace
