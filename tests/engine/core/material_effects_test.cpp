#include "engine/core/material_effects.h"

#include "engine/core/matrix.h"
#include "engine/core/texture.h"
#include "engine_fixture.h"
#include "plugin_test_class.h"

namespace {

using enginetest::EngineInitTest;
using Material = enginetest::TestClass<11>;
using Atomic = enginetest::TestClass<12>;

int platformAttaches = 0;
std::int32_t AttachPlatformPlugins() {
  ++platformAttaches;
  return 1;
}

class MaterialEffectsTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.multiTexturePlatformPluginsAttach = &AttachPlatformPlugins;
    ZwRegisterDeviceDriver(&driver);
    platformAttaches = 0;
    ASSERT_TRUE(_zpMatFXPluginAttachTo(Material::Registration(), Atomic::Registration()));
    EXPECT_EQ(1, platformAttaches);
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  ZpMaterial* NewMaterial() { return static_cast<ZpMaterial*>(Material::Create()); }
  static void Drop(ZpMaterial* m) { Material::Destroy(m); }

  int displayId_ = 0;
};

TEST_F(MaterialEffectsTest, EffectsValuesFillTheirSlots) {
  struct Case {
    std::int32_t effects;
    std::int32_t slot0, slot1;
  };
  const Case cases[] = {{0, 0, 0}, {1, 1, 0}, {2, 2, 0}, {3, 1, 2}, {4, 4, 0}, {5, 5, 0}, {6, 5, 4}, {7, 0, 0}};
  for (const Case& c : cases) {
    ZpMaterial* m = NewMaterial();
    ASSERT_EQ(m, ZpMatFXMaterialSetEffects(m, c.effects));
    const ZpMatFXMaterialData* record = _zpMatFXMaterialData(m);
    ASSERT_NE(nullptr, record);
    EXPECT_EQ(c.effects, record->flags);
    EXPECT_EQ(c.slot0, record->effect[0].effectType) << c.effects;
    EXPECT_EQ(c.slot1, record->effect[1].effectType) << c.effects;
    std::int32_t src = -1, dst = -1;
    if (c.effects == 4 || c.effects == 6) {
      ASSERT_EQ(m, ZpMatFXMaterialGetDualBlendModes(m, &src, &dst));
      EXPECT_EQ(zwBLENDSRCALPHA, src);
      EXPECT_EQ(zwBLENDINVSRCALPHA, dst);
    } else {
      EXPECT_EQ(nullptr, ZpMatFXMaterialGetDualBlendModes(m, &src, &dst));
    }
    Drop(m);
  }
}

TEST_F(MaterialEffectsTest, ChangingEffectsCleansTheRecordAndReleasesTextures) {
  ZpMaterial* m = NewMaterial();
  ZwTexture* env = ZwTextureCreate(nullptr);
  ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTBUMPENVMAP);
  ASSERT_EQ(m, ZpMatFXMaterialSetEnvMapTexture(m, env));
  ASSERT_EQ(m, ZpMatFXMaterialSetBumpMapCoefficient(m, 0.25f));
  EXPECT_FLOAT_EQ(-0.25f, _zpMatFXMaterialData(m)->effect[0].data.bumpMap.coefficient);
  EXPECT_FLOAT_EQ(0.25f, ZpMatFXMaterialGetBumpMapCoefficient(m));
  EXPECT_EQ(2, env->refCount);

  // The same value again keeps everything.
  ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTBUMPENVMAP);
  EXPECT_EQ(env, ZpMatFXMaterialGetEnvMapTexture(m));
  EXPECT_FLOAT_EQ(0.25f, ZpMatFXMaterialGetBumpMapCoefficient(m));
  EXPECT_EQ(2, env->refCount);

  ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTUVTRANSFORM);
  EXPECT_EQ(1, env->refCount);
  const ZpMatFXMaterialData* record = _zpMatFXMaterialData(m);
  EXPECT_EQ(5, record->effect[0].effectType);
  EXPECT_EQ(0, record->effect[1].effectType);
  EXPECT_EQ(nullptr, ZpMatFXMaterialGetEnvMapTexture(m));
  EXPECT_EQ(nullptr, ZpMatFXMaterialSetEnvMapTexture(m, env));  // no slot for it now

  // UV transforms: stored, not owned; a null output is left alone.
  ZwMatrix base, dual;
  ASSERT_EQ(m, ZpMatFXMaterialSetUVTransformMatrices(m, &base, &dual));
  ZwMatrix* gotDual = nullptr;
  ASSERT_EQ(m, ZpMatFXMaterialGetUVTransformMatrices(m, nullptr, &gotDual));
  EXPECT_EQ(&dual, gotDual);
  ZwMatrix* gotBase = nullptr;
  ZpMatFXMaterialGetUVTransformMatrices(m, &gotBase, nullptr);
  EXPECT_EQ(&base, gotBase);
  Drop(m);
  ZwTextureDestroy(env);
}

TEST_F(MaterialEffectsTest, CopiesShareTexturesWithAReferenceEach) {
  ZpMaterial* m = NewMaterial();
  ZwTexture* env = ZwTextureCreate(nullptr);
  ZwTexture* dualTexture = ZwTextureCreate(nullptr);
  ZwFrame* frame = reinterpret_cast<ZwFrame*>(&displayId_);  // stored, never followed
  ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTBUMPENVMAP);
  ZpMatFXMaterialSetEnvMapTexture(m, env);
  ZpMatFXMaterialSetEnvMapFrame(m, frame);
  ZpMatFXMaterialSetEnvMapCoefficient(m, 0.75f);
  ZpMatFXMaterialSetEnvMapFrameBufferAlpha(m, 1);
  ZpMatFXMaterialSetBumpMapFrame(m, frame);
  ZpMatFXMaterialSetBumpMapCoefficient(m, 2.0f);

  auto* copy = static_cast<ZpMaterial*>(Material::Clone(m));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3, env->refCount);
  EXPECT_EQ(env, ZpMatFXMaterialGetEnvMapTexture(copy));
  EXPECT_EQ(frame, ZpMatFXMaterialGetEnvMapFrame(copy));
  EXPECT_FLOAT_EQ(0.75f, ZpMatFXMaterialGetEnvMapCoefficient(copy));
  EXPECT_EQ(1, ZpMatFXMaterialGetEnvMapFrameBufferAlpha(copy));
  EXPECT_EQ(frame, ZpMatFXMaterialGetBumpMapFrame(copy));
  EXPECT_FLOAT_EQ(2.0f, ZpMatFXMaterialGetBumpMapCoefficient(copy));
  Drop(copy);
  EXPECT_EQ(2, env->refCount);

  // Dual texture with its own blend modes, alongside UV transforms.
  ZpMatFXMaterialSetEffects(m, zpMATFXEFFECTDUALUVTRANSFORM);
  EXPECT_EQ(1, env->refCount);
  ZpMatFXMaterialSetDualTexture(m, dualTexture);
  ZpMatFXMaterialSetDualBlendModes(m, zwBLENDONE, zwBLENDZERO);
  copy = static_cast<ZpMaterial*>(Material::Clone(m));
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(3, dualTexture->refCount);
  std::int32_t src = 0, dst = 0;
  ZpMatFXMaterialGetDualBlendModes(copy, &src, &dst);
  EXPECT_EQ(zwBLENDONE, src);
  EXPECT_EQ(zwBLENDZERO, dst);
  EXPECT_EQ(dualTexture, ZpMatFXMaterialGetDualTexture(copy));
  Drop(copy);
  Drop(m);
  EXPECT_EQ(1, dualTexture->refCount);
  ZwTextureDestroy(dualTexture);
  ZwTextureDestroy(env);

  // A material without effects copies to one without a record.
  ZpMaterial* plain = NewMaterial();
  copy = static_cast<ZpMaterial*>(Material::Clone(plain));
  EXPECT_EQ(nullptr, _zpMatFXMaterialData(copy));
  EXPECT_EQ(0, ZpMatFXMaterialGetEffects(copy));
  Drop(copy);
  Drop(plain);
}

TEST_F(MaterialEffectsTest, TheAtomicSwitchIsCopiedAndSized) {
  void* atomic = Atomic::Create();
  std::int32_t* on = _zpMatFXAtomicEffectsSwitch(static_cast<ZpAtomic*>(atomic));
  ASSERT_NE(nullptr, on);
  EXPECT_EQ(0, *on);
  void* copy = Atomic::Clone(atomic);
  EXPECT_EQ(0, *_zpMatFXAtomicEffectsSwitch(static_cast<ZpAtomic*>(copy)));
  Atomic::Destroy(copy);
  *on = 7;
  copy = Atomic::Clone(atomic);
  EXPECT_EQ(1, *_zpMatFXAtomicEffectsSwitch(static_cast<ZpAtomic*>(copy)));
  const ZwPluginRegEntry* entry = Atomic::registry.firstRegEntry;
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(nullptr, entry->readCB);
  EXPECT_EQ(nullptr, entry->writeCB);
  EXPECT_EQ(4, entry->getSizeCB(copy, entry->offset, entry->size));
  *_zpMatFXAtomicEffectsSwitch(static_cast<ZpAtomic*>(copy)) = 0;
  EXPECT_EQ(0, entry->getSizeCB(copy, entry->offset, entry->size));
  Atomic::Destroy(copy);
  Atomic::Destroy(atomic);
}

TEST(MaterialEffectsAttachTest, FailsWithoutThePlatformPlugins) {
  enginetest::ResetMemory();
  enginetest::InstallTestDevice();
  ZwMemoryFunctions memory = enginetest::CountingMemoryFunctions();
  ASSERT_EQ(1, ZwEngineInit(&memory, 0, 0));
  ZwDeviceDriver driver = *ZwGetDeviceDriver();
  driver.multiTexturePlatformPluginsAttach = nullptr;  // the core's answer: nothing attached
  ZwRegisterDeviceDriver(&driver);
  EXPECT_FALSE(_zpMatFXPluginAttachTo(Material::Registration(), Atomic::Registration()));
  ZwEngineTerm();
  enginetest::RemoveTestDevice();
}

}  // namespace
