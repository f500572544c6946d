#include "engine/core/multi_texture.h"

#include "engine/core/material.h"
#include "engine/core/texture.h"
#include "engine_fixture.h"
#include "plugin_test_class.h"

namespace {

using enginetest::EngineInitTest;
using Material = enginetest::TestClass<1>;

constexpr std::int32_t kSlot = 2;
constexpr std::uint32_t kMaterialPluginId = 0x12D;
constexpr std::int32_t kPlatformBytes = 12;
constexpr std::int32_t kEffectType = 6;

int platformDestroys = 0;
void PlatformDestroy(ZpMTEffect* effect) {
  ++platformDestroys;
  ZwEngineInstance->memoryFunctions.zwfree(effect);
}

class MultiTextureTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    platformDestroys = 0;
    ASSERT_EQ(1, _zpMultiTexturePluginAttach());
    ASSERT_EQ(1, _zpMaterialRegisterMultiTexturePluginOn(Material::Registration(), kSlot, kMaterialPluginId,
                                                          kPlatformBytes));
    ASSERT_EQ(1, _zpMTEffectRegisterPlatform(kEffectType, nullptr, nullptr, nullptr, &PlatformDestroy));
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  // An effect as a platform makes it: its own block, then the common header set up.
  static ZpMTEffect* MakeEffect(std::int32_t type) {
    auto* e = static_cast<ZpMTEffect*>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpMTEffect) + 16, 0));
    return _zpMTEffectInit(e, type);
  }

  static ZpMultiTexture* GiveRecord(void* material, std::int32_t textures) {
    ZpMultiTexture* record = _zpMultiTextureCreate(_zpMTRegEntry(kSlot), textures);
    *_zpMaterialMultiTextureSlot(material, kSlot) = record;
    return record;
  }

  int displayId_ = 0;
};

TEST_F(MultiTextureTest, OpenMakesTheCurrentDictionaryAndTheBuffer) {
  ASSERT_NE(nullptr, DummyDict);
  EXPECT_EQ(DummyDict, ZpMTEffectDictGetCurrent());
  const auto* g = _zwPluginData<ZpMultiTextureGlobals>(ZwEngineInstance, _zpMultiTextureModule.globalsOffset);
  ASSERT_NE(nullptr, g->buffer);
  EXPECT_EQ(g->buffer + 256, g->bufferHigh);
  EXPECT_EQ(256, g->bufferSplit);
  EXPECT_EQ(1, _zpMultiTextureModule.numInstances);
  const ZpMTRegEntry* slot = _zpMTRegEntry(kSlot);
  EXPECT_EQ(kSlot, slot->platformIndex);
  EXPECT_EQ(kMaterialPluginId, slot->pluginId);
  EXPECT_EQ(kPlatformBytes, slot->platformDataSize);
  EXPECT_EQ(&PlatformDestroy, _zpMTEffectRegEntry(kEffectType)->destroy);
  ASSERT_EQ(1, ZwEngineStop());
  EXPECT_EQ(0, _zpMultiTextureModule.numInstances);
  EXPECT_EQ(nullptr, DummyDict);
}

TEST_F(MultiTextureTest, TypedEffectsJoinTheCurrentDictionary) {
  ZpMTEffect* typed = MakeEffect(kEffectType);
  EXPECT_EQ(2, typed->refCount);
  ZpMTEffect* untyped = MakeEffect(0);
  EXPECT_EQ(1, untyped->refCount);
  EXPECT_FALSE(ZwLLLinkAttached(&untyped->inDictionary));

  // Moving to another dictionary keeps the count: the old reference goes.
  ZpMTEffectDict* other = ZpMTEffectDictCreate();
  ASSERT_NE(nullptr, other);
  ZpMTEffectDictAddEffect(other, typed);
  EXPECT_EQ(2, typed->refCount);
  EXPECT_TRUE(ZwLinkListEmpty(&DummyDict->effectList));
  ZpMTEffectDictAddEffect(other, untyped);
  EXPECT_EQ(2, untyped->refCount);

  // Destroying the dictionary leaves both alive with their creators' reference.
  ZpMTEffectDictDestroy(other);
  EXPECT_EQ(1, typed->refCount);
  EXPECT_EQ(1, untyped->refCount);
  EXPECT_EQ(0, platformDestroys);
  ZpMTEffectDestroy(typed);
  EXPECT_EQ(1, platformDestroys);
  ZpMTEffectDestroy(untyped);  // untyped: freed, not handed to the platform
  EXPECT_EQ(1, platformDestroys);

  // With no current dictionary a typed effect has only its creator's reference.
  ZpMTEffectDictDestroy(DummyDict);
  EXPECT_EQ(nullptr, ZpMTEffectDictGetCurrent());
  ZpMTEffect* lone = MakeEffect(kEffectType);
  EXPECT_EQ(1, lone->refCount);
  ZpMTEffectDestroy(lone);
  EXPECT_EQ(2, platformDestroys);
}

TEST_F(MultiTextureTest, RecordsKeepTextureAndEffectReferences) {
  void* material = Material::Create();
  EXPECT_EQ(nullptr, _zpMaterialGetMultiTexture(material, kSlot));
  ZpMultiTexture* record = GiveRecord(material, 3);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(static_cast<void*>(record + 1), record->platformData);
  ZwTexture* textures[3] = {ZwTextureCreate(nullptr), ZwTextureCreate(nullptr), ZwTextureCreate(nullptr)};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(record, ZpMultiTextureSetTexture(record, i, textures[i]));
    ZpMultiTextureSetCoords(record, i, static_cast<std::uint8_t>(i + 1));
    EXPECT_EQ(2, textures[i]->refCount);
  }
  // The same texture again: one reference taken, one released.
  ZpMultiTextureSetTexture(record, 1, textures[1]);
  EXPECT_EQ(2, textures[1]->refCount);
  // Outside the record's textures nothing is stored.
  EXPECT_EQ(nullptr, ZpMultiTextureSetTexture(record, 3, textures[0]));
  EXPECT_EQ(nullptr, ZpMultiTextureSetTexture(record, -1, textures[0]));
  EXPECT_EQ(2, textures[0]->refCount);

  ZpMTEffect* effect = MakeEffect(kEffectType);  // 2: creator and dictionary
  ZpMultiTextureSetEffect(record, effect);
  EXPECT_EQ(3, effect->refCount);

  void* copy = Material::Clone(material);
  ASSERT_NE(nullptr, copy);
  ZpMultiTexture* copied = _zpMaterialGetMultiTexture(copy, kSlot);
  ASSERT_NE(nullptr, copied);
  ASSERT_NE(record, copied);
  EXPECT_EQ(3, copied->numTextures);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(textures[i], ZpMultiTextureGetTexture(copied, i));
    EXPECT_EQ(i + 1, ZpMultiTextureGetCoords(copied, i));
    EXPECT_EQ(3, textures[i]->refCount);
  }
  EXPECT_EQ(effect, ZpMultiTextureGetEffect(copied));
  EXPECT_EQ(4, effect->refCount);

  Material::Destroy(copy);
  Material::Destroy(material);
  for (ZwTexture* t : textures) {
    EXPECT_EQ(1, t->refCount);
    ZwTextureDestroy(t);
  }
  EXPECT_EQ(2, effect->refCount);
  ZpMTEffectDestroy(effect);  // the dictionary's reference goes at close
}

TEST_F(MultiTextureTest, CopyWithoutARecordGivesNone) {
  void* material = Material::Create();
  void* copy = Material::Clone(material);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(nullptr, _zpMaterialGetMultiTexture(copy, kSlot));
  Material::Destroy(copy);
  Material::Destroy(material);
  EXPECT_EQ(nullptr, _zpMultiTextureCreate(_zpMTRegEntry(kSlot), 9));
  EXPECT_EQ(nullptr, _zpMTRegEntry(10));
  EXPECT_EQ(0, _zpMTEffectRegisterPlatform(10, nullptr, nullptr, nullptr, nullptr));
}

}  // namespace

namespace {

// Records on the engine's own material class.
class MultiTextureMaterialTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_GE(ZwEngineRegisterPlugin(zpMATERIALMODULEBYTES, zpID_MATERIALMODULE, &_zpMaterialOpen, &_zpMaterialClose), 0);
    ASSERT_EQ(1, _zpMultiTexturePluginAttach());
    ASSERT_EQ(1, _zpMaterialRegisterMultiTexturePlugin(0, kMaterialPluginId, 0));
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  int displayId_ = 0;
};

TEST_F(MultiTextureMaterialTest, ClonedMaterialsCopyTheirRecord) {
  ZpMaterial* material = ZpMaterialCreate();
  ASSERT_NE(nullptr, material);
  ZpMultiTexture* record = _zpMultiTextureCreate(_zpMTRegEntry(0), 2);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(nullptr, record->platformData);
  *_zpMaterialMultiTextureSlot(material, 0) = record;
  ZwTexture* texture = ZwTextureCreate(nullptr);
  ZpMultiTextureSetTexture(record, 1, texture);
  ZpMaterial* clone = ZpMaterialClone(material);
  ASSERT_NE(nullptr, clone);
  ZpMultiTexture* copied = _zpMaterialGetMultiTexture(clone, 0);
  ASSERT_NE(nullptr, copied);
  EXPECT_NE(record, copied);
  EXPECT_EQ(texture, ZpMultiTextureGetTexture(copied, 1));
  EXPECT_EQ(3, texture->refCount);
  ZpMaterialDestroy(clone);
  ZpMaterialDestroy(material);
  EXPECT_EQ(1, texture->refCount);
  ZwTextureDestroy(texture);
}

}  // namespace
