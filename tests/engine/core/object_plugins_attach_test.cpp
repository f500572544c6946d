#include "engine/core/material_effects.h"
#include "engine/core/user_data.h"
#include "world_family_fixture.h"

namespace enginetest {
namespace {

// User data and material effects attached to the engine's own classes after
// the world family.
class ObjectPluginsAttachTest : public WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    // The platform's multitexture plug-ins have nothing to register here.
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.multiTexturePlatformPluginsAttach = [] { return std::int32_t{1}; };
    ZwRegisterDeviceDriver(&driver);
    ASSERT_TRUE(ZpUserDataPluginAttach());
    ASSERT_TRUE(ZpMatFXPluginAttach());
  }
};

TEST_F(ObjectPluginsAttachTest, UserDataExtendsEveryClassInOrder) {
  const std::int32_t offsets[] = {
      ZpGeometryGetPluginOffset(zpID_USERDATAPLUGIN), ZpWorldSectorGetPluginOffset(zpID_USERDATAPLUGIN),
      ZwFrameGetPluginOffset(zpID_USERDATAPLUGIN),    ZwCameraGetPluginOffset(zpID_USERDATAPLUGIN),
      ZpLightGetPluginOffset(zpID_USERDATAPLUGIN),    ZpMaterialGetPluginOffset(zpID_USERDATAPLUGIN),
  };
  for (std::int32_t offset : offsets) EXPECT_GE(offset, 0);
  EXPECT_GE(ZpWorldSectorGetPluginOffset(zpID_USERDATAPLUGIN), static_cast<std::int32_t>(sizeof(ZpWorldSector)));

  ZpLight* light = ZpLightCreate(zpLIGHTPOINT);
  ZpUserDataList* list = _zpUserDataList(light, zpUSERDATALIGHT);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, list->numArrays);
  EXPECT_EQ(nullptr, list->arrays);
  ZpLightDestroy(light);
}

TEST_F(ObjectPluginsAttachTest, MaterialEffectsSwitchTravelsWithAtomicClones) {
  ZpAtomic* atomic = ZpAtomicCreate();
  std::int32_t* on = _zpMatFXAtomicEffectsSwitch(atomic);
  ASSERT_NE(nullptr, on);
  EXPECT_EQ(0, *on);
  *on = 1;
  ZpAtomic* copy = ZpAtomicClone(atomic);
  EXPECT_EQ(1, *_zpMatFXAtomicEffectsSwitch(copy));
  ZpAtomicDestroy(copy);
  ZpAtomicDestroy(atomic);
  EXPECT_GE(ZpMaterialGetPluginOffset(zpID_MATERIALEFFECTSPLUGIN), 0);
}

}  // namespace
}  // namespace enginetest
