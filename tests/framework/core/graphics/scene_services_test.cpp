// What the streaming and time-of-day code hands scene rendering is kept as
// given: the shadow light's direction lands in its frame matrix, and scatter
// parameters start at their defaults and are copied whole and marked dirty.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/zone_mesh.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using SceneServices = enginetest::EngineStartedTest;

TEST_F(SceneServices, TheShadowLightTakesItsDirectionOnlyWhenThereIsOne) {
  TULM::LightingManager lighting;
  const ZwV3d dir{0.0f, -0.6f, 0.8f};
  lighting.SetShadowCastingLightDir(dir);  // no light: nothing

  ZpLight* light = ZpLightCreate(zpLIGHTDIRECTIONAL);
  ASSERT_NE(nullptr, light);
  lighting.m_shadowCastingLight = light;
  lighting.SetShadowCastingLightDir(dir);  // a light without a frame: nothing
  ZwFrame* frame = ZwFrameCreate();
  ZpLightSetFrame(light, frame);
  lighting.SetShadowCastingLightDir(dir);
  const ZwMatrix* m = ZwFrameGetMatrix(frame);
  EXPECT_EQ(dir.x, m->at.x);
  EXPECT_EQ(dir.y, m->at.y);
  EXPECT_EQ(dir.z, m->at.z);
  EXPECT_EQ(1.0f, m->right.x) << "the other rows stay";

  ZpLightSetFrame(light, nullptr);
  ZwFrameDestroy(frame);
  ZpLightDestroy(light);
}

TEST(SceneServicesValues, ScatterParametersAreCopiedWholeAndZoneFadesStored) {
  TULM::LightScatter scatter;
  EXPECT_TRUE(scatter.IsDirty()) << "constants are built before the first draw";
  EXPECT_FALSE(scatter.skyParamsSet);
  TULM::LightScatterParams params;
  scatter.GetLightScatterParams(params);
  EXPECT_EQ(0.41960785f, params.FogSkyColor[0]);
  EXPECT_EQ(0.5f, params.cloudIntensity[1]);
  EXPECT_EQ(10.0f, params.inScatter);
  EXPECT_EQ(0.0001f, params.hazeColorScale);
  scatter.constantsDirty = false;
  float* words = reinterpret_cast<float*>(&params);
  for (std::size_t i = 0; i < sizeof params / sizeof(float); ++i) words[i] = 0.5f + static_cast<float>(i);
  scatter.SetLightScatterParams(params);
  EXPECT_TRUE(scatter.IsDirty());
  EXPECT_EQ(0, std::memcmp(&params, &scatter.GetParams(), sizeof params));

  TULM::Modules::ZoneRender::SetFadeDeltaOverride(0.25f);
  TULM::Modules::ZoneRender::SetFadeTimeMSec(750);
  EXPECT_EQ(0.25f, TULM::Modules::ZoneRender::GetFadeDeltaOverride());
  EXPECT_EQ(750u, TULM::Modules::ZoneRender::GetFadeTimeMSec());
  TULM::Modules::ZoneRender::SetFadeDeltaOverride(0.0f);
  TULM::Modules::ZoneRender::SetFadeTimeMSec(0);
}

}  // namespace
