// The sky layer's choices: which textures draw, the dome's brightness and
// the clouds' transparency from the light-scatter parameters, and the sphere
// list recorded once and kept.
#include "framework/core/graphics/sky_dome.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/core/material.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/material_pipeline.h"

namespace {

using TULM::SkyTextureRole;

// Calls the sky layer's free functions directly with tables of inputs and expected results, with
// no engine started. Names are sorted into roles, and scatter parameters become a brightness and a
// cloud transparency. The cloud lighting leaves its result in the globals gAmbColor and
// g_diffuseChannel, so that test sets them before each call. The sphere list is built by the first
// DrawSphere, which is why the test draws before asking for it.
TEST(SkyDome, TextureRoles) {
  const struct {
    const char* name;
    SkyTextureRole role;
    bool skyline, cloud;
  } cases[] = {
      {nullptr, SkyTextureRole::kNoName, false, false},
      {"cloud_a", SkyTextureRole::kCloudLayer, false, true},
      {"cloud_b", SkyTextureRole::kOther, false, true},
      {"bowl", SkyTextureRole::kSkipped, false, false},
      {"drkgrey_black", SkyTextureRole::kSkipped, false, false},
      {"hgcloudy", SkyTextureRole::kSkipped, false, false},
      {"bowls", SkyTextureRole::kOther, false, false},
      {"skyline_01", SkyTextureRole::kOther, true, false},
      {"skylin", SkyTextureRole::kOther, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(none)");
    EXPECT_EQ(c.role, TULM::GetSkyTextureRole(c.name));
    EXPECT_EQ(c.skyline, TULM::IsSkylineTexture(c.name));
    EXPECT_EQ(c.cloud, TULM::IsCloudTexture(c.name));
  }
}

TEST(SkyDome, BrightnessAndCloudAlphaStayInRange) {
  TULM::LightScatterParams p;
  const struct {
    float skyScale, overcast, expected;
  } scales[] = {{0.9f, 0.0f, 0.9f}, {0.1f, 0.0f, 0.2f}, {3.0f, 0.0f, 1.0f}, {1.0f, 1.0f, 0.25f}, {0.5f, 1.0f, 0.2f}};
  // The result is kept between 0.2 and 1.0. Full overcast leaves a quarter of the scale: 1.0
  // becomes 0.25, while 0.5 would give 0.125 and is raised to 0.2.
  for (const auto& c : scales) {
    p.skyColorScale = c.skyScale;
    p.cloudIntensity[1] = c.overcast;
    EXPECT_FLOAT_EQ(c.expected, TULM::SkyDomeScale(p)) << c.skyScale << " " << c.overcast;
  }
  const struct {
    float intensity;
    int reduction;
  } clouds[] = {{0.0f, 255}, {1.0f, 0}, {0.5f, 127}, {-1.0f, 255}, {2.0f, 0}};
  // The reduction is 255 times one minus the intensity, cut to an integer: 0.5 gives 127.5 and so
  // 127. Intensities outside 0 to 1 act as the nearer end.
  for (const auto& c : clouds) {
    p.cloudIntensity[0] = c.intensity;
    EXPECT_EQ(c.reduction, TULM::CloudAlphaReduction(p)) << c.intensity;
  }
}

// The cloud layer's ambient colour is the pipe's ambient light times the
// material's ambient factor, clamped per component and opaque, on the
// diffuse channel; whether lit or pre-lit.
TEST(SkyDome, CloudLightingTakesThePipesAmbientTimesTheMaterialsFactor) {
  // The pipe's blue of 300 shows the order: at factor 0.5 it gives 150, so the clamp to 255 comes
  // after the multiplication. A NaN factor gives black rather than an undefined conversion to a
  // byte.
  const struct {
    float factor;
    GXColor expect;
  } cases[] = {
      {0.5f, {50, 100, 150, 255}},
      {1.0f, {100, 200, 255, 255}},
      {0.0f, {0, 0, 0, 255}},
      {std::nanf(""), {0, 0, 0, 255}},
  };
  ZxGameCubePipeData pipe{};
  pipe.ambientLightColor[0] = 100.0f;
  pipe.ambientLightColor[1] = 200.0f;
  pipe.ambientLightColor[2] = 300.0f;
  pipe.ambientLightColor[3] = 255.0f;
  for (const bool prelit : {false, true}) {
    for (const auto& c : cases) {
      ZpMaterial material{};
      material.color = ZwRGBA{255, 255, 255, 255};
      material.surfaceProps.ambient = c.factor;
      material.surfaceProps.diffuse = 1.0f;
      // Both globals start with values the call must replace, so a result left over from the
      // previous case cannot pass.
      TULM::g_diffuseChannel = GX_COLOR1A1;
      TULM::gAmbColor = GXColor{9, 9, 9, 9};
      TULM::SetupCloudLighting(&pipe, &material, prelit, false);
      EXPECT_EQ(c.expect.r, TULM::gAmbColor.r) << c.factor << " prelit " << prelit;
      EXPECT_EQ(c.expect.g, TULM::gAmbColor.g) << c.factor;
      EXPECT_EQ(c.expect.b, TULM::gAmbColor.b) << c.factor;
      EXPECT_EQ(255, TULM::gAmbColor.a);
      EXPECT_EQ(GX_COLOR0A0, TULM::g_diffuseChannel);
    }
  }
}

TEST(SkyDome, SphereListIsRecordedOnceAndKept) {
  TULM::DrawSphere();
  const void* list = TULM::SphereDisplayList();
  ASSERT_NE(nullptr, list);
  // GX display lists must start on a 32-byte boundary and have a size that is a multiple of 32.
  EXPECT_EQ(0u, TULM::SphereDisplayListSize() % 32);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(list) % 32);
  TULM::DrawSphere();
  EXPECT_EQ(list, TULM::SphereDisplayList());
}

}  // namespace
