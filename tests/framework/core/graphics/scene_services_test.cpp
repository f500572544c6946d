// What the streaming and time-of-day code hands scene rendering is kept as
// given: the shadow light's direction lands in its frame matrix, scatter
// parameters are copied whole and marked dirty, global lights are listed
// once, and game lights make (and release) their engine light and frame.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_light.h"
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

  lighting.AddGlobalLight(light);
  lighting.AddGlobalLight(light);
  lighting.AddGlobalLight(nullptr);
  EXPECT_EQ(1u, lighting.GetGlobalLights().Size());
  ZpLightSetFrame(light, nullptr);
  ZwFrameDestroy(frame);
  ZpLightDestroy(light);
}

TEST_F(SceneServices, GameLightsMakeTheirEngineLightOfTheParametersType) {
  const std::size_t blocks = enginetest::Memory().live.size();
  struct Case {
    std::uint8_t type;
    std::int32_t engineType;  // 0: none made
  } cases[] = {{1, zpLIGHTDIRECTIONAL}, {2, zpLIGHTAMBIENT}, {3, zpLIGHTPOINT}, {4, zpLIGHTSPOT},
               {5, zpLIGHTSPOTSOFT},    {0, 0},              {6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.type));
    TULM::Framework::LightConstructParams params;
    params.zwLightType = c.type;
    params.color = ZwRGBA{255, 0, 51, 255};
    params.radius = 12.0f;
    params.zwMatrix.pos = ZwV3d{1.0f, 2.0f, 3.0f};
    auto* light = new TULM::Modules::TULMLight(params);
    if (c.engineType == 0) {
      EXPECT_EQ(nullptr, light->m_pLight);
      light->Release();
      continue;
    }
    ASSERT_NE(nullptr, light->m_pLight);
    EXPECT_EQ(c.engineType & 0xFF, ZpLightGetType(light->m_pLight));
    EXPECT_EQ(12.0f, ZpLightGetRadius(light->m_pLight));
    EXPECT_FLOAT_EQ(0.2f, ZpLightGetColor(light->m_pLight)->blue);
    ZwFrame* frame = ZpLightGetFrame(light->m_pLight);
    ASSERT_NE(nullptr, frame);
    EXPECT_EQ(3.0f, ZwFrameGetMatrix(frame)->pos.z);
    light->Release();
  }
  EXPECT_EQ(blocks, enginetest::Memory().live.size()) << "light and frame released";
}

TEST(SceneServicesValues, ScatterParametersAreCopiedWholeAndZoneFadesStored) {
  TULM::LightScatter scatter;
  EXPECT_FALSE(scatter.IsDirty());
  TULM::LightScatterParams params;
  float* words = reinterpret_cast<float*>(&params);
  for (int i = 0; i < 28; ++i) words[i] = 0.5f + static_cast<float>(i);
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
