// Decals in their fixed budget: fading in, ageing and fading out, groups by
// texture, reuse of the oldest when the budget is spent, groups that go with
// their texture or sequence, and decals that follow an entity.
#include "effects/decals/decal_manager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "effects/glue/game_glue.h"
#include "effects/types/impact_params.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/display_setup.h"
#include "writers/itxd_writer.h"

namespace {

using namespace TULM::Fulgor;

// Describes a decal that rises from alpha 0 at 4 per second, full after 0.25 s, and falls from 1
// at 0.5 per second, reaching 0 after 2 s. The braces zero all other fields, flags included, so
// rotation and cell are fixed unless a test asks otherwise. ooframesU and ooframesV are the
// reciprocals of the frame counts and have to be changed together with them.
TEffectImpactParams Params(float lifetime = 10.0f) {
  TEffectImpactParams p{};
  p.framesU = p.framesV = 1;
  p.ooframesU = p.ooframesV = 1.0f;
  p.lifetime = lifetime;
  p.size = 1.0f;
  p.R = p.G = p.B = 1.0f;
  p.AlphaIn = 0.0f;
  p.AlphaInRate = 4.0f;
  p.Alpha0 = 1.0f;
  p.AlphaDelta = -0.5f;
  p.AlphaMin = 0.0f;
  p.AlphaMax = 1.0f;
  p.blendType = 1;
  return p;
}

class DecalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    // The plugin's attach function is handed over with the options, before the display is set up
    // and therefore before the first texture is created.
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    manager = std::make_unique<DecalManager>();
    Mat44Identity(at);
  }
  // The order matters: the manager goes first because its groups refer to the textures, and the
  // textures go before the display they were created under.
  void TearDown() override {
    manager.reset();
    for (ZwTexture* t : textures) ZwTextureDestroy(t);
    textures.clear();
    display.reset();
  }
  // Each call makes a new texture and so a new decal group. The fixture owns it, and tests can
  // reach it again through textures in order of creation.
  ZwTexture* Texture() {
    ZwTexture* t = ZwTextureCreate(ZwRasterCreate(4, 4, 32, 4));
    textures.push_back(t);
    return t;
  }
  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::unique_ptr<DecalManager> manager;
  std::vector<ZwTexture*> textures;
  float at[4][4];
};

TEST_F(DecalTest, AlphaRisesThenFadesAndLifetimeEndsTheDecal) {
  TEffectImpactParams p = Params(2.0f);
  // The decal keeps the address of p and not a copy, so p has to outlive every later Update in
  // which the decal is alive.
  Decal* d = manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->m_fAlpha, 0.0f);
  // At 0.1 s the fall alone would give 1 - 0.05 = 0.95; the rise, still at 0.4, decides.
  manager->Update(0.1f);
  EXPECT_NEAR(d->m_fAlpha, 0.4f, 1e-6f) << "fading in: 0 + 0.1 x 4";
  manager->Update(0.9f);
  EXPECT_NEAR(d->m_fAlpha, 0.5f, 1e-6f) << "fading out: 1 - 1 x 0.5";
  EXPECT_EQ(manager->GetNumActiveGroups(), 1);
  manager->Update(0.99f);
  EXPECT_EQ(d->m_pParams, &p) << "age 1.99 is still alive";
  // The age reaches 2.0, equal to the lifetime, which already counts as over. A null m_pParams
  // marks the decal as free, and the emptied group is removed in the same update.
  manager->Update(0.01f);
  EXPECT_EQ(d->m_pParams, nullptr) << "dead on the update that brings its age to 2";
  EXPECT_EQ(manager->GetNumActiveGroups(), 0) << "a group left empty goes";
  EXPECT_EQ(manager->GetNumFreeDecals(), DecalManager::kNumDecals);
}

TEST_F(DecalTest, FixedRotationAndCellUnlessAskedForRandomOnes) {
  TEffectImpactParams p = Params();
  Decal* d = manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false);
  ASSERT_NE(d, nullptr);
  // The fixed rotation is 45 degrees, whose cosine and sine are the same number.
  EXPECT_FLOAT_EQ(d->m_ca, 0.70710677f);
  EXPECT_FLOAT_EQ(d->m_sa, 0.70710677f);
  EXPECT_EQ(d->m_u, 0.0f);
  p.flags = TEffectImpactParams::kRandomRotation | TEffectImpactParams::kRandomCell;
  p.framesU = p.framesV = 4;
  p.ooframesU = p.ooframesV = 0.25f;
  // Several decals are made because a single random draw could match the fixed values by chance.
  for (int i = 0; i < 20; ++i) {
    Decal* r = manager->AddDecal(nullptr, textures[0], at, &p, nullptr, -1, false);
    ASSERT_NE(r, nullptr);
    EXPECT_NEAR(r->m_ca * r->m_ca + r->m_sa * r->m_sa, 1.0f, 1e-5f);
    // With four columns, u has to be 0, 0.25, 0.5 or 0.75: four times u is then a whole number,
    // and u stays below 1.
    EXPECT_EQ(r->m_u * 4.0f, std::floor(r->m_u * 4.0f));
    EXPECT_LT(r->m_u, 1.0f);
  }
}

TEST_F(DecalTest, The801stDecalReusesTheOldestOfTheGroupWithTheOldest) {
  // The long lifetime keeps every decal alive, so that a free one can only come from reuse.
  TEffectImpactParams p = Params(100.0f);
  ZwTexture* a = Texture();
  ZwTexture* b = Texture();
  Decal* first = manager->AddDecal(nullptr, b, at, &p, nullptr, -1, false);
  manager->Update(1.0f);  // b's first decal is the oldest of all
  // Starting at 1 counts b's decal in, so this loop uses up exactly what is left of the budget.
  // These decals have age 0, while b's has age 1.
  for (int i = 1; i < DecalManager::kNumDecals; ++i) ASSERT_NE(manager->AddDecal(nullptr, a, at, &p, nullptr, -1, false), nullptr) << i;
  EXPECT_EQ(manager->GetNumFreeDecals(), 0);
  // The request is for texture a, yet the decal comes from b's group: age is compared across
  // groups, not only within the one that asks.
  Decal* reused = manager->AddDecal(nullptr, a, at, &p, nullptr, -1, false);
  EXPECT_EQ(reused, first);
  EXPECT_EQ(reused->m_fAge, 0.0f);
  // b lost its only decal: it goes on the next update.
  manager->Update(0.0f);
  // The update by 0 ages nothing but still removes the group that was left empty.
  EXPECT_EQ(manager->GetNumActiveGroups(), 1);
}

TEST_F(DecalTest, AnEleventhTextureMakesNoDecalAndAnUnloadedTextureTakesItsGroup) {
  TEffectImpactParams p = Params();
  for (int i = 0; i < DecalManager::kNumGroups; ++i) ASSERT_NE(manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false), nullptr);
  // When all groups are taken, a new texture gets null; no existing group is given up for it,
  // unlike decals, which are reused.
  EXPECT_EQ(manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false), nullptr);
  EXPECT_EQ(manager->GetNumActiveGroups(), DecalManager::kNumGroups);
  ASSERT_NE(manager->AddDecal(nullptr, textures[3], at, &p, nullptr, -1, false), nullptr) << "an active texture still adds";
  // One decal for each group and the extra one on textures[3] are in use. The refused request must
  // not have taken any from the budget.
  EXPECT_EQ(manager->GetNumFreeDecals(), DecalManager::kNumDecals - DecalManager::kNumGroups - 1);
}

TEST_F(DecalTest, UnloadingATextureRemovesItsGroupAndFreesItsDecalsAtOnce) {
  quillmoor::writers::ItxdDesc desc;
  desc.name = "marks";
  desc.nDictPlugins = 1;
  desc.nTexPlugins = 2;
  desc.textures = {quillmoor::writers::ItxdRgbaTexture("hole", 4, 4, std::vector<std::uint32_t>(16, 0xFFFFFFFFu))};
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteItxd(desc);
  TULM::Framework::TextureDictionaryRecord* dict = TULM::ITXDResourceManager::LoadITXD(0x700, image.data(), image.size(), false);
  ASSERT_NE(dict, nullptr);
  // This texture belongs to the dictionary and is not added to textures, since TearDown would
  // otherwise destroy it a second time.
  ZwTexture* hole = TULM::Framework::LookupTextureHierarchical(TULM::Common::guid32_t(0x700), "hole");
  ASSERT_NE(hole, nullptr);
  TEffectImpactParams p = Params();
  for (int i = 0; i < 3; ++i) ASSERT_NE(manager->AddDecal(nullptr, hole, at, &p, nullptr, -1, false), nullptr);
  ASSERT_NE(manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false), nullptr);
  TULM::ITXDResourceManager::UnLoadITXD(dict);  // runs the group's unload functor
  // Checked before any Update: the group has to go during the unload itself, because its texture
  // pointer is no longer valid afterwards. The three decals return to the pool and only the one on
  // the other texture stays in use.
  EXPECT_EQ(manager->GetNumActiveGroups(), 1);
  EXPECT_EQ(manager->GetNumFreeDecals(), DecalManager::kNumDecals - 1);
  // Updating and rendering now would touch the destroyed texture if anything of its group had been
  // left behind.
  manager->Update(0.1f);
  manager->Render();  // draws only the remaining group
  EXPECT_EQ(manager->GetNumActiveGroups(), 1);
}

TEST_F(DecalTest, UnloadingASequenceDropsItsGroups) {
  TEffectImpactParams p = Params();
  // No object lives at this address. It works because the manager needs the sequence only as a key
  // to compare; code that read through it in AddDecal or OnInitUnload would crash this test.
  auto* seq = reinterpret_cast<TSFXSequencerInit*>(std::uintptr_t{0x1000});
  manager->AddDecal(seq, Texture(), at, &p, nullptr, -1, false);
  manager->AddDecal(nullptr, Texture(), at, &p, nullptr, -1, false);
  // Only groups added under this key go; the group added with a null sequence stays.
  manager->OnInitUnload(seq);
  EXPECT_EQ(manager->GetNumActiveGroups(), 1);
}

TEST_F(DecalTest, EntityDecalsMoveWithTheirEntityAndEndWithIt) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("Entity").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  auto entity = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  ASSERT_NE(entity->GetZwFrame(), nullptr);
  // The entity stands at x = 2 and the decal is placed at x = 3 in world space, so the decal has
  // to remember an offset of 1 along x.
  ZwV3d start{2.0f, 0.0f, 0.0f};
  entity->SetPosition(start);
  TEffectImpactParams p = Params();
  float m[4][4];
  Mat44Identity(m);
  m[3][0] = 3.0f;  // one unit beyond the entity
  Decal* d = manager->AddDecal(nullptr, Texture(), m, &p, entity.get(), -1, false);
  ASSERT_NE(d, nullptr);
  // Decals on an entity also take a slot from a second, separate pool, which has to be given back
  // when they end.
  EXPECT_EQ(manager->GetNumFreeEntityDecals(), DecalManager::kNumEntityDecals - 1);
  ZwV3d moved{2.0f, 5.0f, 0.0f};
  entity->SetPosition(moved);
  // The entity moved by 5 along y, and the decal follows only in Update: its world matrix becomes
  // the new position plus the kept offset, (2 + 1, 5, 0).
  manager->Update(0.1f);
  EXPECT_FLOAT_EQ(d->m_mMatrix[3][0], 3.0f);
  EXPECT_FLOAT_EQ(d->m_mMatrix[3][1], 5.0f);
  entity.reset();
  // The decal is only 0.2 s old out of 10, so it ends here because of the entity and not its age.
  // The manager was given a plain pointer and must not follow it once the entity is destroyed.
  manager->Update(0.1f);
  EXPECT_EQ(manager->GetNumFreeEntityDecals(), DecalManager::kNumEntityDecals) << "ended with its entity";
  EXPECT_EQ(manager->GetNumActiveGroups(), 0);
}

}  // namespace
