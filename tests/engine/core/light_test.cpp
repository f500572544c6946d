#include <cmath>
#include <numbers>

#include "world_family_fixture.h"

namespace enginetest {
namespace {

using LightTest = WorldFamilyTest;

TEST_F(LightTest, NewLightCarriesItsTypeAndDefaults) {
  for (std::int32_t type : std::initializer_list<std::int32_t>{zpLIGHTDIRECTIONAL, zpLIGHTAMBIENT, zpLIGHTPOINT, zpLIGHTSPOT, zpLIGHTSPOTSOFT, 0x181}) {
    SCOPED_TRACE(type);
    ZpLight* light = ZpLightCreate(type);
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(zpLIGHTOBJECTTYPE, light->object.object.type);
    EXPECT_EQ(type & 0xFF, light->object.object.subType);
    EXPECT_EQ(0x3, light->object.object.flags);
    EXPECT_EQ(0x1, light->object.object.privateFlags);
    EXPECT_EQ(nullptr, ZpLightGetFrame(light));
    EXPECT_EQ(0.0f, light->radius);
    EXPECT_EQ(0.0f, light->minusCosAngle);
    EXPECT_TRUE(ZwLinkListEmpty(&light->WorldSectorsInLight));
    EXPECT_FALSE(ZwLLLinkAttached(&light->inWorld));
    EXPECT_EQ(static_cast<std::uint16_t>(ZwEngineInstance->lightFrameCounter - 1), light->lightFrame);
    EXPECT_EQ(1.0f, light->color.red);
    EXPECT_EQ(1.0f, light->color.green);
    EXPECT_EQ(1.0f, light->color.blue);
    EXPECT_EQ(1.0f, light->color.alpha);
    EXPECT_EQ(light, LightSync(&light->object) == &light->object ? light : nullptr);
    EXPECT_EQ(1, ZpLightDestroy(light));
  }
}

TEST_F(LightTest, LightFrameIsOneBelowTheCounterAndWraps) {
  ZwEngineInstance->lightFrameCounter = 0;
  ZpLight* light = ZpLightCreate(zpLIGHTPOINT);
  EXPECT_EQ(0xFFFF, light->lightFrame);
  ZpLightDestroy(light);
}

TEST_F(LightTest, GreyFlagFollowsRedGreenAndBlueOnly) {
  struct Case {
    ZwRGBAReal color;
    bool grey;
  };
  const Case cases[] = {
      {{0.5f, 0.5f, 0.5f, 0.2f}, true},
      {{0.5f, 0.5f, 0.4f, 1.0f}, false},
      {{0.4f, 0.5f, 0.5f, 1.0f}, false},
      {{0.5f, 0.4f, 0.5f, 0.5f}, false},
      {{0.0f, 0.0f, 0.0f, 0.0f}, true},
  };
  ZpLight* light = ZpLightCreate(zpLIGHTPOINT);
  for (const Case& c : cases) {
    EXPECT_EQ(light, ZpLightSetColor(light, &c.color));
    EXPECT_EQ(c.grey, (light->object.object.privateFlags & zpLIGHTPRIVATENOCHROMA) != 0) << c.color.blue;
    EXPECT_EQ(c.color.alpha, ZpLightGetColor(light)->alpha);
    EXPECT_EQ(c.color.red, ZpLightGetColor(light)->red);
  }
  ZpLightDestroy(light);
}

TEST_F(LightTest, ConeAngleStoredAsNegatedCosineWithinARightAngle) {
  constexpr float kPi = std::numbers::pi_v<float>;
  ZpLight* light = ZpLightCreate(zpLIGHTSPOT);
  EXPECT_EQ(light, ZpLightSetConeAngle(light, 0.0f));
  EXPECT_EQ(-1.0f, light->minusCosAngle);
  EXPECT_EQ(light, ZpLightSetConeAngle(light, kPi / 2));
  EXPECT_NEAR(0.0f, light->minusCosAngle, 1e-6f);
  EXPECT_EQ(light, ZpLightSetConeAngle(light, kPi / 4));
  EXPECT_FLOAT_EQ(kPi / 4, ZpLightGetConeAngle(light));
  const float kept = light->minusCosAngle;
  for (float bad : {1.6f, -0.01f, 4.0f, std::nanf("")}) {
    EXPECT_EQ(nullptr, ZpLightSetConeAngle(light, bad)) << bad;
    EXPECT_EQ(kept, light->minusCosAngle);
  }
  ZpLightDestroy(light);
}

TEST_F(LightTest, RadiusMarksTheFrameAndDestroyDetachesIt) {
  ZwFrame* frame = ZwFrameCreate();
  ZpLight* light = ZpLightCreate(zpLIGHTPOINT);
  ZpLightSetFrame(light, frame);
  _zwFrameSyncDirty();
  EXPECT_EQ(0u, ZwFrameDirty(frame));
  EXPECT_EQ(light, ZpLightSetRadius(light, 12.5f));
  EXPECT_EQ(12.5f, ZpLightGetRadius(light));
  EXPECT_NE(0u, ZwFrameDirty(frame));
  ZpLightDestroy(light);
  EXPECT_TRUE(ZwLinkListEmpty(&frame->objectList));
  ZwFrameDestroy(frame);
}

// A light plug-in sees construction on create and destruction on destroy.
std::vector<std::string> lightPluginCalls;
void* LightPluginConstruct(void* o, std::int32_t offset, std::int32_t) {
  *reinterpret_cast<std::uint32_t*>(static_cast<char*>(o) + offset) = 0xAB;
  lightPluginCalls.push_back("construct");
  return o;
}
void* LightPluginDestruct(void* o, std::int32_t, std::int32_t) {
  lightPluginCalls.push_back("destruct");
  return o;
}

class LightPluginTest : public WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    lightPluginCalls.clear();
    offset_ = ZpLightRegisterPlugin(4, 0x7F31, &LightPluginConstruct, &LightPluginDestruct, nullptr);
    ASSERT_GE(offset_, static_cast<std::int32_t>(sizeof(ZpLight)));
  }
  std::int32_t offset_ = -1;
};

TEST_F(LightPluginTest, PluginDataFollowsTheLight) {
  EXPECT_EQ(offset_, ZpLightGetPluginOffset(0x7F31));
  ZpLight* light = ZpLightCreate(zpLIGHTAMBIENT);
  EXPECT_EQ(0xABu, *reinterpret_cast<std::uint32_t*>(reinterpret_cast<char*>(light) + offset_));
  ZpLightDestroy(light);
  EXPECT_EQ((std::vector<std::string>{"construct", "destruct"}), lightPluginCalls);
}

}  // namespace
}  // namespace enginetest
