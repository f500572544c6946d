// Game lights and the lighting manager over writer-made light tables and
// zone trees: reference-counted lights by id, filing into global, dynamic and
// spatial lights, weak references nulled by a light's end, the per-object
// selection of at most four lights (attenuation by type, box falloff, the
// inside/outside mask, negative and dynamic lights, the position cache) and
// damaged tables refused.
#include "framework/core/graphics/lighting_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "effects/glue/vfx_cull_state_manager.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/light.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/light_table_format.h"
#include "framework/core/graphics/primitives.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/light_helper.h"
#include "framework/core/scene_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/light_entity_writer.h"
#include "writers/light_table_writer.h"
#include "writers/zone_tree_writer.h"

#include "../../../engine/core/engine_fixture.h"
#include "../message_test_support.h"

namespace {

using TULM::LightingContext;
using TULM::LightingManager;
using TULM::Common::guid128_t;
using TULM::Modules::TULMLight;
namespace W = quillmoor::writers;

// Builds light tables, zone trees and light packets in memory with the writers, feeds them to the
// scene and lighting managers, and checks which engine lights come out and which of them a
// lighting context picks. A selection test usually fills a table description, calls Load, then
// calls Zone with the ids of the lights, and runs CalcObjectLighting on a context. The fixture
// owns the byte images and the managers and unloads what a test leaves loaded. The last two tests
// do without the managers and check clump and atomic bounding spheres.
constexpr std::uint8_t kPoint = 3, kSpot = 4, kDirectional = 1, kAmbient = 2;

// Light tables are read in place: a 16-byte aligned copy, as loading gives.
struct Image {
  // Rounds up to whole blocks and adds a spare one, so that even an empty input has storage to
  // point at. For 33 bytes, (33 + 15) / 16 + 1 gives 4 blocks. The size member keeps the true 33,
  // which is what the loader must be told for its bounds checks to mean anything.
  explicit Image(const std::vector<std::uint8_t>& bytes) : blocks((bytes.size() + 15) / 16 + 1), size(bytes.size()) {
    std::memcpy(blocks.data(), bytes.data(), bytes.size());
  }
  void* data() { return blocks.data(); }
  // The alignment of the element type is what aligns the vector's storage; a vector of plain bytes
  // would not promise 16.
  struct alignas(16) Block {
    std::uint8_t b[16];
  };
  std::vector<Block> blocks;
  std::size_t size;
};

// The last three words of the id are fixed, so EngineLight can find the light again from its
// number alone. Reach and full-bright radius are both 20, so by default distance does not weaken a
// light within its reach, and tests of other effects get a falloff of 1.
W::LightRecordDesc Light(std::uint32_t id, std::uint8_t type, float x, float y, float z, std::uint8_t grey = 255) {
  W::LightRecordDesc l;
  l.guid = guid128_t(id, 0x11, 0x22, 0x33);
  l.type = type;
  l.matrix[3] = {x, y, z, 1.0f};
  l.colour = {grey, grey, grey, 255};
  l.radius = 20.0f;
  l.fullBrightRadius = 20.0f;
  return l;
}

class Lighting : public enginetest::EngineInitTest {
 protected:
  // The plug-ins are attached before the engine opens, and the managers are made last, once the
  // engine has started and the message registry is open.
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_TRUE(TULM::TULMLightingPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::ZpLightRefPlugin_Attach());
    // The display id is a member, so the address handed to the engine stays valid after this
    // function returns.
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    msgtest::OpenRegistry();
    scene_ = std::make_unique<TULM::SceneManager>();
    lighting_ = std::make_unique<LightingManager>();
  }
  // Tables and zones are unloaded through the managers, so they have to go first. The managers
  // then go in the reverse order of their making, and the engine comes last.
  void TearDown() override {
    for (TULM::LightTocListNode* t : tables_) lighting_->UnloadLightTable(t);
    for (TULM::KdTree* tree : zones_) scene_->UnloadZone(tree);
    lighting_.reset();
    scene_.reset();
    EngineInitTest::TearDown();
  }

  // Returns null for a refused table, which is then not listed for TearDown. The image is stored
  // before the load, since the table is read in place and the pointer passed on must be the one
  // that stays.
  TULM::LightTocListNode* Load(const W::LightTableDesc& desc) {
    images_.push_back(std::make_unique<Image>(W::WriteLightTable(desc)));
    TULM::LightTocListNode* list = lighting_->LoadLightTable(images_.back()->data(), images_.back()->size);
    if (list != nullptr) tables_.push_back(list);
    return list;
  }
  void Unload(TULM::LightTocListNode* list) {
    // Taken off the list first, or TearDown would unload the same table a second time.
    std::erase(tables_, list);
    lighting_->UnloadLightTable(list);
  }
  // One zone over the box whose single leaf lists the lights by id, in order.
  void Zone(const std::vector<guid128_t>& lights) {
    W::ZoneTreeDesc desc;
    W::AddSplitNodes(desc, W::ZoneBox{{-100, -100, -100}, {100, 100, 100}}, 0);
    desc.worldLights = lights;
    // A leaf's light list holds indices into worldLights and not ids; for three lights it is 0, 1,
    // 2. Its order is the order in which the lights are found, which the selection tests depend
    // on.
    std::vector<std::uint16_t> all;
    for (std::size_t i = 0; i < lights.size(); ++i) all.push_back(static_cast<std::uint16_t>(i));
    desc.worldLightLists.push_back(all);
    desc.nodes[0].worldLightList = 0;
    zoneImages_.push_back(W::WriteZoneTree(desc));
    TULM::KdTree* tree = scene_->LoadZone(zoneImages_.back().data(), zoneImages_.back().size(), guid128_t(7, 0, 0, 1));
    ASSERT_NE(nullptr, tree);
    zones_.push_back(tree);
  }
  // Null has two meanings here: there is no game light of that id, or there is one that made no
  // engine light.
  ZpLight* EngineLight(std::uint32_t id) {
    TULMLight* l = lighting_->FindTULMLightByGuid(guid128_t(id, 0x11, 0x22, 0x33));
    return l != nullptr ? l->GetLight() : nullptr;
  }
  // Keeps the slot order and does not skip slots whose light has died, so such a slot appears as a
  // null pointer.
  static std::vector<ZpLight*> Chosen(const LightingContext& c) {
    std::vector<ZpLight*> out;
    for (std::uint32_t i = 0; i < c.m_LightCount; ++i) out.push_back(c.m_lights[i].pLight.Get());
    return out;
  }

  int display_ = 0;
  std::unique_ptr<TULM::SceneManager> scene_;
  std::unique_ptr<LightingManager> lighting_;
  std::vector<std::unique_ptr<Image>> images_;
  // Growing the outer vector moves the inner ones, and a moved vector keeps its buffer, so the
  // addresses given to LoadZone stay good.
  std::vector<std::vector<std::uint8_t>> zoneImages_;
  std::vector<TULM::LightTocListNode*> tables_;
  // The zones TearDown still has to unload. A test that unloads one itself must also take it off
  // this list, as there is no helper for zones like Unload for tables.
  std::vector<TULM::KdTree*> zones_;
};

// ---------------------------------------------------------------------------
// Light tables

TEST_F(Lighting, OneIdInTwoTablesIsOneLightReleasedWithTheLastTable) {
  W::LightTableDesc a, b;
  // Light 2 is in both tables but at different places, x = 5 and x = 9, so its position later
  // tells which record made it.
  a.lights = {Light(1, kPoint, 0, 0, 0), Light(2, kPoint, 5, 0, 0)};
  b.lights = {Light(2, kPoint, 9, 9, 9)};
  TULM::LightTocListNode* ta = Load(a);
  TULM::LightTocListNode* tb = Load(b);
  ASSERT_NE(nullptr, ta);
  ASSERT_NE(nullptr, tb);
  // Three records but two ids: the count is of lights, not of table entries.
  EXPECT_EQ(2u, lighting_->GetNumLights());
  TULMLight* shared = lighting_->FindTULMLightByGuid(guid128_t(2, 0x11, 0x22, 0x33));
  ASSERT_NE(nullptr, shared);
  EXPECT_EQ(2u, shared->m_refCount);
  EXPECT_EQ(5.0f, ZwFrameGetLTM(ZpLightGetFrame(shared->GetLight()))->pos.x) << "the first record made it";
  EXPECT_EQ(shared, tb->light);
  EXPECT_EQ(ta->light, lighting_->FindTULMLightByGuid(guid128_t(2, 0x11, 0x22, 0x33))) << "newest record first";

  // Takes one reference from each light of the first table. Light 1 goes from 1 to 0 and dies;
  // light 2 goes from 2 to 1 and lives on for the second table.
  Unload(ta);
  EXPECT_EQ(shared, lighting_->FindTULMLightByGuid(guid128_t(2, 0x11, 0x22, 0x33)));
  EXPECT_EQ(nullptr, lighting_->FindTULMLightByGuid(guid128_t(1, 0x11, 0x22, 0x33)));
  EXPECT_EQ(1u, shared->m_refCount);
  Unload(tb);
  EXPECT_EQ(0u, lighting_->GetNumLights());

  // A light released by someone else while a table still lists it: the
  // table's unload finds no light of that id and touches nothing.
  TULM::LightTocListNode* again = Load(b);
  lighting_->HandleAttributes(LightingManager::kLightClassId, guid128_t(2, 0x11, 0x22, 0x33), LightingManager::kDestroy,
                              nullptr);
  EXPECT_EQ(0u, lighting_->GetNumLights());
  Unload(again);
  EXPECT_EQ(0u, lighting_->GetNumLights());

  // Two ids whose first words add up to the same key are two lights.
  W::LightTableDesc twins;
  twins.lights = {Light(1, kPoint, 1, 0, 0), Light(2, kPoint, 2, 0, 0), Light(3, kPoint, 3, 0, 0)};
  // The first two words add up to 0x21 both ways round, 0x12 + 0x0F and 0x0F + 0x12. The lookup
  // below with 0x11 + 0x10 makes 0x21 as well, so a search that compared keys alone would wrongly
  // find a light.
  twins.lights[1].guid = guid128_t(0x12, 0x0F, 7, 7);
  twins.lights[2].guid = guid128_t(0x0F, 0x12, 7, 7);
  TULM::LightTocListNode* t = Load(twins);
  EXPECT_EQ(3u, lighting_->GetNumLights());
  TULMLight* a12 = lighting_->FindTULMLightByGuid(guid128_t(0x12, 0x0F, 7, 7));
  TULMLight* a0f = lighting_->FindTULMLightByGuid(guid128_t(0x0F, 0x12, 7, 7));
  ASSERT_NE(nullptr, a12);
  ASSERT_NE(nullptr, a0f);
  EXPECT_NE(a12, a0f);
  EXPECT_EQ(nullptr, lighting_->FindTULMLightByGuid(guid128_t(0x11, 0x10, 7, 7))) << "same key, another id";
  // A balanced pair must leave the light alive, because the table still holds its own reference.
  a12->AddRef();
  a12->Release();
  lighting_->DestroyLight(nullptr);
  EXPECT_EQ(0, lighting_->DestroyLight(a12)) << "still referenced";
  Unload(t);
  EXPECT_EQ(0u, lighting_->GetNumLights());
}

TEST_F(Lighting, TablesOfAnotherVersionOrPastTheirImageLoadNothing) {
  W::LightTableDesc good;
  good.lights = {Light(1, kPoint, 0, 0, 0), Light(2, kPoint, 1, 0, 0)};
  good.boxLights.push_back(W::BoxLightRecordDesc{Light(3, kPoint, 0, 0, 0)});
  W::LightTableLayout layout;
  const std::vector<std::uint8_t> bytes = W::WriteLightTable(good, &layout);
  namespace F = TULM::LightTableFormat;
  // The cases are applied to separate copies of one good table with two lights and one box light,
  // so a refusal comes from the one field that was changed.
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&, const W::LightTableLayout&);
  } cases[] = {
      {"version 2", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) {
         reinterpret_cast<F::Header*>(b.data())->version = 2;
       }},
      {"a short header", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) { b.resize(15); }},
      {"a light count past the image", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) {
         reinterpret_cast<F::Header*>(b.data())->numLights = 4;
       }},
      {"a box-light count past the image", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) {
         reinterpret_cast<F::Header*>(b.data())->numBoxLights = 2;
       }},
      {"a light array past the image", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) {
         // The offset equals the image size, so even the first record would begin past the end.
         reinterpret_cast<F::Header*>(b.data())->lights = static_cast<std::uint32_t>(b.size());
       }},
      {"a light count without an array", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) {
         // The count still says 2 here; an offset of 0 counts as having no array and not as an
         // array at the start of the image.
         reinterpret_cast<F::Header*>(b.data())->lights = 0;
       }},
      {"a box-light array off its alignment", [](std::vector<std::uint8_t>& b, const W::LightTableLayout& l) {
         reinterpret_cast<F::Header*>(b.data())->boxLights = l.boxLights - 2;
       }},
      {"the last record cut short", [](std::vector<std::uint8_t>& b, const W::LightTableLayout&) { b.pop_back(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> damaged = bytes;
    c.damage(damaged, layout);
    Image image(damaged);
    EXPECT_EQ(nullptr, lighting_->LoadLightTable(image.data(), image.size));
    EXPECT_EQ(0u, lighting_->GetNumLights()) << "no light is made from a refused table";
    // Opens the same bytes again through the format's own reader, to show that it refuses them by
    // itself and leaves an error text for the caller.
    ImageView view(image.data(), image.size);
    F::View out;
    EXPECT_FALSE(F::Open(view, out));
    EXPECT_STRNE("", view.Error());
  }
  lighting_->UnloadLightTable(nullptr);  // what a table that loaded nothing unloads
  Image image(bytes);
  TULM::LightTocListNode* list = lighting_->LoadLightTable(image.data(), image.size);
  ASSERT_NE(nullptr, list);
  tables_.push_back(list);
  EXPECT_EQ(3u, lighting_->GetNumLights());
  EXPECT_TRUE(list->light->IsBoxLight()) << "box lights come last, so first in the list";
}

TEST_F(Lighting, TheDescriptionWritesWhatTheDumpReads) {
  W::LightTableDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseLightTableDescription(R"(
light spot {00000001-0000-0000-0000-000000000042}
  position 1 2 3
  direction 0 -1 0
  colour 10 20 30 40
  intensity -2
  radius 12
  fullbright 4
  cone 30
  fullbrightcone 20
  flags 2
  mask 1
  diffuseambient 0.25
end
box 7 {00000002-0000-0000-0000-000000000042}
  box 10 0 0 4 2 8
  falloff -0.25 -0.5 -0.5 0.25 0.5 0.5
  inside
end
)",
                                            &desc, &error))
      << error;
  std::vector<std::uint8_t> bytes = W::WriteLightTable(desc);
  Image image(bytes);
  ImageView view(image.data(), image.size);
  TULM::LightTableFormat::View out;
  ASSERT_TRUE(TULM::LightTableFormat::Open(view, out)) << view.Error();
  ASSERT_EQ(1u, out.numLights);
  ASSERT_EQ(1u, out.numBoxLights);
  const auto& l = out.lights[0];
  // The word spot became type 4, the number that kSpot stands for in the tables made by hand.
  EXPECT_EQ(4u, l.zwLightType.get());
  EXPECT_EQ(2u, l.zwLightFlags.get());
  EXPECT_EQ(1u, l.insideOutside.get());
  EXPECT_EQ(20u, l.color[1].get());
  EXPECT_EQ(-2.0f, l.intensity.get());
  // Angles are written in degrees in the description and stored in radians: 30 * 0.017453292 is
  // about 0.5236.
  EXPECT_FLOAT_EQ(30.0f * 0.017453292f, l.coneAngle.get());
  EXPECT_EQ(3.0f, l.zwMatrix.m[3][2].get());
  EXPECT_FLOAT_EQ(-1.0f, l.zwMatrix.m[2][1].get()) << "the at row looks down";
  const auto& b = out.boxLights[0];
  EXPECT_EQ(7u, b.light.zwLightType.get()) << "an unknown type is written as given";
  EXPECT_EQ(1u, b.insideMarker.get());
  // The box line gives the centre 10 0 0 and the size 4 2 8. The inverse transform maps that box
  // to a unit cube around the origin, so the x scale is 1 / 4 = 0.25 and the x offset is -10 / 4 =
  // -2.5.
  EXPECT_FLOAT_EQ(0.25f, b.invBoxTransform.m[0][0].get());
  EXPECT_FLOAT_EQ(-2.5f, b.invBoxTransform.m[3][0].get());
  // Falloffs are copied as given, because they are already in unit-box coordinates, where the
  // faces lie at -0.5 and 0.5.
  EXPECT_EQ(-0.25f, b.minBoxFalloff[0].get());

  // In turn: an unknown type name, a missing end, a malformed id, a box line inside a plain light,
  // and a colour channel above 255.
  for (const char* bad : {"light lamp {00000001-0000-0000-0000-000000000042}\nend\n",
                          "light point {00000001-0000-0000-0000-000000000042}\n", "light point 5\nend\n",
                          "light point {00000001-0000-0000-0000-000000000042}\n  box 0 0 0 1 1 1\nend\n",
                          "light point {00000001-0000-0000-0000-000000000042}\n  colour 256 0 0\nend\n"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(W::ParseLightTableDescription(bad, &desc, &error));
  }
}

// ---------------------------------------------------------------------------
// Game lights and filing

TEST_F(Lighting, GameLightsTakeTheirRecordsColourConeAndReach) {
  W::LightTableDesc desc;
  W::LightRecordDesc dark = Light(1, kSpot, 0, 0, 0, 100);
  // The size of the intensity scales the colour and its sign goes into a flag: 2 * 100 / 255 is
  // about 0.784, and kTULMLightNegative is set. Alpha is not scaled and stays 1.
  dark.intensity = -2.0f;
  dark.coneAngle = 0.5f;
  dark.fullBrightAngle = 0.9f;  // wider than the cone: the cone's cosine
  dark.fullBrightRadius = 50.0f;  // beyond the reach: the reach
  W::LightRecordDesc none = Light(2, 0, 0, 0, 0);
  W::LightRecordDesc unknown = Light(3, 9, 0, 0, 0);
  desc.lights = {dark, none, unknown};
  ASSERT_NE(nullptr, Load(desc));
  ZpLight* light = EngineLight(1);
  ASSERT_NE(nullptr, light);
  EXPECT_EQ(zpLIGHTSPOT, ZpLightGetType(light));
  EXPECT_FLOAT_EQ(200.0f / 255.0f, ZpLightGetColor(light)->red) << "twice the colour";
  EXPECT_EQ(1.0f, ZpLightGetColor(light)->alpha);
  const TULM::TULMLightingPluginData* data = TULM::TULMLightingPlugin_GetData(light);
  ASSERT_NE(nullptr, data);
  EXPECT_NE(0u, data->m_flags & TULM::kTULMLightNegative);
  // The angle is stored as its cosine. Since 0.9 is wider than the cone's 0.5, the value kept is
  // cos(0.5), about 0.878, and the full-bright part never reaches beyond the cone.
  EXPECT_FLOAT_EQ(std::cos(0.5f), data->m_fullbrightCosAngle);
  EXPECT_EQ(20.0f, data->m_fullbrightRadius);
  // The plug-in record points back from the engine light to the game light that owns it.
  EXPECT_EQ(lighting_->FindTULMLightByGuid(guid128_t(1, 0x11, 0x22, 0x33)), data->m_tulmLight);
  for (std::uint32_t id : {2u, 3u}) {
    TULMLight* l = lighting_->FindTULMLightByGuid(guid128_t(id, 0x11, 0x22, 0x33));
    ASSERT_NE(nullptr, l) << "a record of type 0 is still a game light";
    EXPECT_EQ(nullptr, l->GetLight()) << "but it makes no engine light";
  }
}

TEST_F(Lighting, TheSceneFilesLightsAsGlobalDynamicOrSpatialAndTheBrightestSunCastsShadows) {
  W::LightTableDesc desc;
  desc.lights = {Light(1, kDirectional, 0, 0, 0, 100), Light(2, kDirectional, 0, 0, 0, 200),
                 Light(3, kAmbient, 0, 0, 0, 50), Light(4, kAmbient, 0, 0, 0, 60), Light(5, kPoint, 0, 0, 0)};
  // An ambient light with a box is filed by place, so it must not compete with lights 3 and 4 for
  // the single global ambient.
  desc.boxLights.push_back(W::BoxLightRecordDesc{Light(6, kAmbient, 0, 0, 0)});
  ASSERT_NE(nullptr, Load(desc));
  EXPECT_EQ(2u, lighting_->GetNumDirectionalLights());
  // Light 2 has grey 200 against 100 for light 1, so the brighter of the two suns is chosen
  // although it was filed second.
  EXPECT_EQ(EngineLight(2), lighting_->m_shadowCastingLight);
  EXPECT_EQ(EngineLight(3), lighting_->GetAmbientLight()) << "the first ambient light stays";
  for (std::uint32_t id : {1u, 2u, 3u, 4u, 5u, 6u}) {
    SCOPED_TRACE(id);
    EXPECT_NE(0u, TULM::TULMLightingPlugin_GetData(EngineLight(id))->m_flags & TULM::kTULMLightInWorld);
  }
  ZwRGBAReal ambient;
  lighting_->GetAmbientLightingColor(ambient);
  EXPECT_FLOAT_EQ(50.0f / 255.0f, ambient.green);

  // The sun goes: the other directional light casts the shadows.
  lighting_->RemoveGlobalLight(EngineLight(2));
  EXPECT_EQ(EngineLight(1), lighting_->m_shadowCastingLight);
  EXPECT_EQ(1u, lighting_->GetNumDirectionalLights());
  // Taking a light out of the global ones clears its in-world flag but does not destroy it; its
  // table still holds it.
  EXPECT_EQ(0u, TULM::TULMLightingPlugin_GetData(EngineLight(2))->m_flags & TULM::kTULMLightInWorld);

  // A light with the dynamic bit joins the dynamic lights; 32 at most.
  std::vector<ZpLight*> dynamic;
  // One more than the limit, so the last of the 33 finds the list full and is not filed.
  for (int i = 0; i < 33; ++i) {
    ZpLight* l = ZpLightCreate(zpLIGHTPOINT);
    // The flag has to be set before the light is added, because AddLightToScene reads it to decide
    // where the light goes.
    TULM::TULMLightingPlugin_GetData(l)->m_flags |= TULM::kTULMLightDynamicList;
    scene_->AddLightToScene(l, nullptr);
    dynamic.push_back(l);
  }
  EXPECT_EQ(32u, lighting_->GetNumDynamicLights());
  // The first light is one of the 32 that were filed, so the count drops to 31; the light that was
  // turned away does not move up into the gap.
  scene_->RemoveLightFromScene(dynamic[0], nullptr);
  EXPECT_EQ(31u, lighting_->GetNumDynamicLights());
  // Two of these are not filed at this point, the first, already removed, and the last, turned
  // away. Destroying them must not lower the count.
  for (ZpLight* l : dynamic) PXD::LightHelper::Destroy(l);  // takes the others out of the scene
  EXPECT_EQ(0u, lighting_->GetNumDynamicLights());
}

TEST_F(Lighting, DestroyingALightNullsEveryReferenceAndItsContextsRecompute) {
  W::LightTableDesc desc;
  desc.lights = {Light(1, kPoint, 0, 0, 0), Light(2, kPoint, 2, 0, 0)};
  TULM::LightTocListNode* table = Load(desc);
  Zone({guid128_t(1, 0x11, 0x22, 0x33), guid128_t(2, 0x11, 0x22, 0x33)});
  // Two contexts hold the same lights, so each light has several weak references and all of them
  // have to be nulled, not just the newest.
  LightingContext a(LightingContext::kStaticLit), b(LightingContext::kStaticLit);
  a.SetBoundingSphere(ZwSphere{{1, 0, 0}, 1});
  b.SetBoundingSphere(ZwSphere{{1, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&a, nullptr));
  ASSERT_TRUE(lighting_->CalcObjectLighting(&b, nullptr));
  ASSERT_EQ(2u, a.m_LightCount);
  TULM::Framework::ZpLightRef extra(EngineLight(1));
  // The context has not moved since it was lit, so its result still counts. This is the baseline
  // for the checks after the lights have gone.
  EXPECT_FALSE(LightingManager::IsLightCacheInvalid(a, ZwV3d{1, 0, 0}));

  // The zone holds its own references: only the table's and the zone's
  // release together destroy the lights.
  Unload(table);
  EXPECT_NE(nullptr, EngineLight(1));
  scene_->UnloadZone(zones_.back());
  zones_.pop_back();
  EXPECT_EQ(0u, lighting_->GetNumLights());
  EXPECT_EQ(nullptr, extra.Get());
  for (LightingContext* c : {&a, &b}) {
    EXPECT_EQ(nullptr, c->m_lights[0].pLight.Get());
    EXPECT_EQ(nullptr, c->m_lights[1].pLight.Get());
    // The position is the same as before, so it is the missing light, and not movement, that makes
    // the cache invalid.
    EXPECT_TRUE(LightingManager::IsLightCacheInvalid(*c, ZwV3d{1, 0, 0}));
    EXPECT_FALSE(lighting_->CalcObjectLighting(c, nullptr)) << "nothing left to light it";
  }
}

// ---------------------------------------------------------------------------
// Attenuation

TEST(LightAttenuation, BoxFalloffRampsFromTheFalloffToTheFace) {
  // The results match (coordinate - falloff) / (edge - falloff), clamped to 0 and 1, and then the
  // larger of that and acc. For -0.4 with falloff -0.3 and edge -0.5 this is -0.1 / -0.2 = 0.5.
  // The number is how much light is lost, so 0 is full brightness and 1 is dark. Taking the larger
  // lets the calls for several faces be chained.
  struct Case {
    float acc, coordinate, falloff, edge, expect;
  } cases[] = {
      {0.0f, 0.0f, -0.3f, -0.5f, 0.0f},   // inside the full-bright part
      {0.0f, -0.4f, -0.3f, -0.5f, 0.5f},  // half way to the face
      {0.0f, -0.6f, -0.3f, -0.5f, 1.0f},  // past the face: clamped
      {0.7f, -0.4f, -0.3f, -0.5f, 0.7f},  // the larger stays
      {0.2f, 0.4f, 0.5f, 0.5f, 0.2f},     // no span: the face adds nothing
      {0.0f, 0.45f, 0.4f, 0.5f, 0.5f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(c.expect, LightingManager::AccumulateBoxFalloff(c.acc, c.coordinate, c.falloff, c.edge), 1e-6f)
        << c.coordinate << " from " << c.falloff;
  }
}

TEST_F(Lighting, AttenuationByDistanceKeepsAGlimmerForObjectsReachingIn) {
  W::LightTableDesc desc;
  W::LightRecordDesc l = Light(1, kPoint, 0, 0, 0);
  l.radius = 10.0f;
  l.fullBrightRadius = 4.0f;
  desc.lights = {l};
  ASSERT_NE(nullptr, Load(desc));
  ZpLight* light = EngineLight(1);
  // Between 4 and 10 the light falls off as (10 - distance) / 6, so 7 gives 0.5. At 11 that would
  // be below zero, but a sphere of radius 2 reaches in to 9, and the result is lifted to 0.1. At
  // 13 the sphere ends at 11, outside the reach, and the raw (10 - 13) / 6 = -0.5 comes back
  // unclamped, so callers must expect negative values.
  struct Case {
    float distance, radius, expect;
  } cases[] = {{3.0f, 0.0f, 1.0f}, {4.0f, 0.0f, 1.0f}, {7.0f, 0.0f, 0.5f}, {10.0f, 0.0f, 0.0f},
               {11.0f, 2.0f, 0.1f}, {13.0f, 2.0f, -0.5f}};
  for (const Case& c : cases) {
    EXPECT_NEAR(c.expect, LightingManager::CalcLightDistanceAttenuation(light, ZwV3d{}, c.distance, c.radius), 1e-6f)
        << c.distance;
  }
  // A light whose full-bright radius is its reach (here both 0) is never attenuated.
  ZpLight* plain = ZpLightCreate(zpLIGHTPOINT);
  EXPECT_EQ(1.0f, LightingManager::CalcLightDistanceAttenuation(plain, ZwV3d{}, 1e6f, 0.0f));
  ZpLightDestroy(plain);
}

TEST_F(Lighting, SpotLightsFadeBetweenTheFullBrightConeAndTheCone) {
  W::LightTableDesc desc;
  W::LightRecordDesc l = Light(1, kSpot, 0, 0, 0);
  // Both angles are measured from the light's axis: full brightness up to 0.3, nothing beyond 0.6.
  l.coneAngle = 0.6f;
  l.fullBrightAngle = 0.3f;
  desc.lights = {l};  // looks along +z
  ASSERT_NE(nullptr, Load(desc));
  ZpLight* light = EngineLight(1);
  const ZwMatrix* m = ZwFrameGetLTM(ZpLightGetFrame(light));
  // Puts a point 5 units from the light at the given angle from its +z axis. That is well inside
  // the reach of 20, so the cone alone decides the result.
  auto at = [&](float angle) {
    const ZwV3d p{std::sin(angle) * 5.0f, 0.0f, std::cos(angle) * 5.0f};
    return LightingManager::CalcLightAttenuation(light, zpLIGHTSPOT, m, p, 5.0f, 0.0f);
  };
  EXPECT_EQ(1.0f, at(0.0f));
  EXPECT_EQ(1.0f, at(0.29f));
  const float mid = at(0.45f);
  EXPECT_GT(mid, 0.0f);
  EXPECT_LT(mid, 1.0f);
  EXPECT_EQ(0.0f, at(0.61f));
  EXPECT_EQ(0.0f, at(3.0f)) << "behind the light";
  // The type is passed in, and the function goes by it and not by the light's own type: the same
  // spot light asked as a directional one is not weakened, even behind itself.
  EXPECT_EQ(1.0f, LightingManager::CalcLightAttenuation(light, zpLIGHTDIRECTIONAL, m, ZwV3d{0, 0, -50}, 0, 0));
}

// ---------------------------------------------------------------------------
// Selection

TEST_F(Lighting, OfFiveEqualLightsTheFirstFourFoundAreKept) {
  W::LightTableDesc desc;
  for (std::uint32_t i = 1; i <= 5; ++i) desc.lights.push_back(Light(i, kPoint, 0.1f * static_cast<float>(i), 0, 0));
  ASSERT_NE(nullptr, Load(desc));
  // The lights are equally strong at the object, so the order in the leaf decides: 3, 1, 5 and 2
  // fill the four slots, and 4 comes last and cannot push out an equal. Neither the id nor the
  // place in the table matters.
  Zone({guid128_t(3, 0x11, 0x22, 0x33), guid128_t(1, 0x11, 0x22, 0x33), guid128_t(5, 0x11, 0x22, 0x33),
        guid128_t(2, 0x11, 0x22, 0x33), guid128_t(4, 0x11, 0x22, 0x33)});
  LightingContext c(LightingContext::kStaticLit);
  c.SetBoundingSphere(ZwSphere{{0.3f, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&c, nullptr));
  EXPECT_EQ((std::vector<ZpLight*>{EngineLight(3), EngineLight(1), EngineLight(5), EngineLight(2)}), Chosen(c));
  EXPECT_EQ(1.0f, c.m_lights[0].falloff);
  EXPECT_EQ(0u, c.m_Flags & LightingContext::kHasDynamic);
}

TEST_F(Lighting, ABrighterLightReplacesTheWeakestAndANegativeLightDarkensTheRest) {
  W::LightTableDesc desc;
  // These four fill all the slots, so the brighter light 5 can get in only by taking the place of
  // one of them.
  for (std::uint32_t i = 1; i <= 4; ++i) desc.lights.push_back(Light(i, kPoint, 0, 0, 0, 100));
  desc.lights.push_back(Light(5, kPoint, 0, 0, 0, 200));
  W::LightRecordDesc shade = Light(6, kPoint, 0, 0, 0, 128);
  // The colour works out as 128 * 255 / 256 = 127.5, and 127.5 / 255 is exactly 0.5.
  shade.intensity = -255.0f / 256.0f;  // colour 0.5 after the /255
  desc.lights.push_back(shade);
  ASSERT_NE(nullptr, Load(desc));
  std::vector<guid128_t> ids;
  for (std::uint32_t i = 1; i <= 6; ++i) ids.push_back(guid128_t(i, 0x11, 0x22, 0x33));
  Zone(ids);
  LightingContext c(LightingContext::kStaticLit);
  c.SetBoundingSphere(ZwSphere{{1, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&c, nullptr));
  const std::vector<ZpLight*> chosen = Chosen(c);
  ASSERT_EQ(4u, chosen.size());
  EXPECT_EQ(EngineLight(5), chosen[0]) << "replaces the first of the equal weakest";
  EXPECT_EQ(EngineLight(2), chosen[1]);
  EXPECT_EQ(std::find(chosen.begin(), chosen.end(), EngineLight(6)), chosen.end()) << "a negative light is not chosen";
  // (1 - 0.5)^2 = a quarter of each colour.
  EXPECT_NEAR(200.0f / 255.0f * 0.25f, c.m_lights[0].attenRgb.red, 1e-5f);
  EXPECT_NEAR(100.0f / 255.0f * 0.25f, c.m_lights[1].attenRgb.green, 1e-5f);
}

TEST_F(Lighting, InsideAnInsideMarkerBoxOnlyLightsOfTheInsideMaskLight) {
  W::LightTableDesc desc;
  W::LightRecordDesc outside = Light(1, kPoint, 0, 0, 0);
  // The mask has one bit for inside, 1, and one for outside, 2. The default of 3 sets both, which
  // is why light 3 is in each expected list below.
  outside.insideOutside = 2;
  W::LightRecordDesc inside = Light(2, kPoint, 0, 0, 0);
  inside.insideOutside = 1;
  W::LightRecordDesc both = Light(3, kPoint, 0, 0, 0);
  desc.lights = {outside, inside, both};
  W::BoxLightRecordDesc marker{Light(4, kPoint, 0, 0, 0)};
  // A cube of size 4 around x = 10 covers x from 8 to 12 and y from -2 to 2, so (10, 1, 0) is
  // inside and (0, 1, 0) is not.
  marker.invBoxTransform = W::BoxLightInverseTransform({10, 0, 0}, {4, 4, 4});
  marker.insideMarker = 1;
  desc.boxLights = {marker};
  // Made before the table is loaded, so that the marker box has a manager to register with when
  // its light is created.
  TULM::Fulgor::VfxCullStateManager cull;
  ASSERT_NE(nullptr, Load(desc));
  Zone({guid128_t(1, 0x11, 0x22, 0x33), guid128_t(2, 0x11, 0x22, 0x33), guid128_t(3, 0x11, 0x22, 0x33),
        guid128_t(4, 0x11, 0x22, 0x33)});
  // The third case stands in the same place as the first, but kNoInsideTest skips the marker
  // boxes, so the object is lit as if it were outside.
  struct Case {
    ZwV3d centre;
    std::uint32_t flags;
    std::vector<std::uint32_t> lights;
  } cases[] = {
      {{10, 1, 0}, LightingContext::kStaticLit, {2, 3}},   // in the shop
      {{0, 1, 0}, LightingContext::kStaticLit, {1, 3}},    // in the street
      {{10, 1, 0}, LightingContext::kStaticLit | LightingContext::kNoInsideTest, {1, 3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.centre.x);
    LightingContext c(k.flags);
    c.SetBoundingSphere(ZwSphere{k.centre, 0.5f});
    lighting_->CalcObjectLighting(&c, nullptr);
    std::vector<ZpLight*> expect;
    for (std::uint32_t id : k.lights) expect.push_back(EngineLight(id));
    EXPECT_EQ(expect, Chosen(c)) << "the marker box itself lights nothing";
  }
  // The marker's box is a cull box of the effects while the light lives.
  auto* box = static_cast<TULM::Modules::TULMBoxLight*>(lighting_->FindTULMLightByGuid(guid128_t(4, 0x11, 0x22, 0x33)));
  cull.Flush();  // the worker registers queued boxes
  const TULM::Fulgor::VfxCullStateManager::VFXCullBox* registered = cull.FindCullBox(box->m_vfxOcclusionHandle);
  ASSERT_NE(nullptr, registered);
  EXPECT_FLOAT_EQ(2.0f, registered->facePlanes[0][3]) << "half the box's size";
  EXPECT_FLOAT_EQ(-10.0f, registered->transform[3][0]) << "world to box space, unscaled";
  EXPECT_FLOAT_EQ(1.0f, registered->transform[0][0]);
  // Walks a copy, because Unload erases from tables_ and would upset a loop over the list itself.
  // The table and the zone are unloaded here and not in TearDown, since the cull manager is a
  // local and is gone by then.
  for (TULM::LightTocListNode* t : std::vector<TULM::LightTocListNode*>(tables_)) Unload(t);
  scene_->UnloadZone(zones_.back());
  zones_.pop_back();
  // Unregistering is queued like registering, so the count is right only after another flush.
  cull.Flush();
  EXPECT_EQ(0u, cull.GetNumCullBoxes()) << "unregistered with the light";
}

TEST_F(Lighting, BoxLightsLightOnlyInsideTheirBoxFadingTowardsItsFaces) {
  W::LightTableDesc desc;
  W::BoxLightRecordDesc box{Light(1, kPoint, 0, 0, 0)};
  // The reach is far larger than the box, so distance takes nothing away and the box falloff can
  // be seen alone.
  box.light.radius = 100.0f;
  box.light.fullBrightRadius = 100.0f;
  box.invBoxTransform = W::BoxLightInverseTransform({0, 0, 0}, {10, 10, 10});
  box.minBoxFalloff = {-0.25f, -0.25f, -0.25f};
  box.maxBoxFalloff = {0.25f, 0.25f, 0.25f};
  // Grey 51 is 51 / 255 = 0.2, the ambient expected at both positions inside the box.
  W::BoxLightRecordDesc glow{Light(2, kAmbient, 0, 0, 0, 51)};
  glow.invBoxTransform = box.invBoxTransform;
  desc.boxLights = {box, glow};
  ASSERT_NE(nullptr, Load(desc));
  Zone({guid128_t(1, 0x11, 0x22, 0x33), guid128_t(2, 0x11, 0x22, 0x33)});
  struct Case {
    float x, falloff;
  } cases[] = {{0.0f, 1.0f}, {3.75f, 0.5f}, {6.0f, 0.0f}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.x);
    LightingContext c(LightingContext::kStaticLit);
    c.SetBoundingSphere(ZwSphere{{k.x, 0, 0}, 0.1f});
    lighting_->CalcObjectLighting(&c, nullptr);
    if (k.falloff == 0.0f) {
      EXPECT_EQ(0u, c.m_LightCount) << "outside the box";
      EXPECT_EQ(0.0f, c.m_ambient.red);
    } else {
      ASSERT_EQ(1u, c.m_LightCount);
      EXPECT_NEAR(k.falloff, c.m_lights[0].falloff, 1e-5f);
      EXPECT_NEAR(0.2f, c.m_ambient.red, 1e-5f) << "an ambient box light adds to the ambient";
    }
  }
}

TEST_F(Lighting, TheResultIsKeptUntilTheObjectMovesMoreThanAThousandth) {
  W::LightTableDesc desc;
  desc.lights = {Light(1, kPoint, 0, 0, 0, 100)};
  ASSERT_NE(nullptr, Load(desc));
  Zone({guid128_t(1, 0x11, 0x22, 0x33)});
  LightingContext c(LightingContext::kStaticLit);
  c.SetBoundingSphere(ZwSphere{{1, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&c, nullptr));
  const float before = c.m_lights[0].attenRgb.red;
  const ZwRGBAReal brighter{1, 1, 1, 1};
  // Changes the light without touching the context, so a kept result and a fresh one can be told
  // apart by their red value.
  ZpLightSetColor(EngineLight(1), &brighter);
  // Just under the limit of 0.001, so the old colour must still be there after the next call.
  c.m_boundingSphere.center.x += 0.0009f;
  lighting_->CalcObjectLighting(&c, nullptr);
  EXPECT_EQ(before, c.m_lights[0].attenRgb.red) << "cached";
  lighting_->m_bDisableLightCache = true;
  lighting_->CalcObjectLighting(&c, nullptr);
  EXPECT_EQ(1.0f, c.m_lights[0].attenRgb.red) << "the cache is off";
  lighting_->m_bDisableLightCache = false;
  const ZwRGBAReal dim{0.5f, 0.5f, 0.5f, 1};
  ZpLightSetColor(EngineLight(1), &dim);
  // Counted from the place of the last calculation this is more than 0.001, so the new colour 0.5
  // comes through with the cache switched on again.
  c.m_boundingSphere.center.x += 0.0011f;
  lighting_->CalcObjectLighting(&c, nullptr);
  EXPECT_EQ(0.5f, c.m_lights[0].attenRgb.red) << "moved: chosen again";
}

TEST_F(Lighting, AWeakDynamicLightStillReplacesOneOfFourStaticOnes) {
  W::LightTableDesc desc;
  for (std::uint32_t i = 1; i <= 4; ++i) desc.lights.push_back(Light(i, kPoint, 0, 0, 0));
  ASSERT_NE(nullptr, Load(desc));
  std::vector<guid128_t> ids;
  for (std::uint32_t i = 1; i <= 4; ++i) ids.push_back(guid128_t(i, 0x11, 0x22, 0x33));
  Zone(ids);
  ZpLight* flicker = ZpLightCreate(zpLIGHTPOINT);
  ZwFrame* frame = ZwFrameCreate();
  ZpLightSetFrame(flicker, frame);
  ZpLightSetRadius(flicker, 10.0f);
  // A tenth of the strength of the four static lights. By brightness alone it would not get a
  // slot.
  const ZwRGBAReal weak{0.1f, 0.1f, 0.1f, 1.0f};
  ZpLightSetColor(flicker, &weak);
  TULM::TULMLightingPlugin_GetData(flicker)->m_flags |= TULM::kTULMLightDynamicList;
  scene_->AddLightToScene(flicker, nullptr);

  TULM::SceneObj* obj = scene_->CreateSceneObject();
  obj->m_worldBoundingSphere = ZwSphere{{1, 0, 0}, 30.0f};  // large: its lights come by its centre
  LightingContext c(LightingContext::kStaticLit);
  c.SetSceneObj(obj);
  ASSERT_TRUE(lighting_->CalcObjectLighting(&c, nullptr));
  std::vector<ZpLight*> chosen = Chosen(c);
  EXPECT_EQ(4u, chosen.size());
  EXPECT_NE(std::find(chosen.begin(), chosen.end(), flicker), chosen.end());
  // The flag makes IsLightCacheInvalid return true even at an unchanged centre, so a context with
  // a dynamic light is worked out anew on each call.
  EXPECT_NE(0u, c.m_Flags & LightingContext::kHasDynamic) << "recomputed next time";
  EXPECT_TRUE(LightingManager::IsLightCacheInvalid(c, ZwV3d{1, 0, 0}));

  // A context without a scene object takes no dynamic lights; one that is
  // not static-lit has only them.
  LightingContext sphere(LightingContext::kStaticLit);
  sphere.SetBoundingSphere(ZwSphere{{1, 0, 0}, 1.0f});
  lighting_->CalcObjectLighting(&sphere, nullptr);
  chosen = Chosen(sphere);
  EXPECT_EQ(std::find(chosen.begin(), chosen.end(), flicker), chosen.end());
  PXD::LightHelper::Destroy(flicker);
  EXPECT_EQ(0u, lighting_->GetNumDynamicLights());
  // The context is taken off the object before the object is released, and goes on with a sphere
  // of its own.
  c.SetSceneObj(nullptr);
  EXPECT_EQ(30.0f, c.m_boundingSphere.radius) << "the object's sphere is kept";
  scene_->ReleaseSceneObject(*obj);
}

TEST_F(Lighting, AStaticLitChildInheritsItsParentsLights) {
  W::LightTableDesc desc;
  desc.lights = {Light(1, kPoint, 0, 0, 0), Light(2, kPoint, 1, 0, 0)};
  ASSERT_NE(nullptr, Load(desc));
  Zone({guid128_t(1, 0x11, 0x22, 0x33), guid128_t(2, 0x11, 0x22, 0x33)});
  // The flags of 0 make the third context not static-lit, the one difference that keeps it from
  // getting the lights its parent has.
  LightingContext parent(LightingContext::kStaticLit), child(LightingContext::kStaticLit), plain(0);
  parent.SetBoundingSphere(ZwSphere{{0, 0, 0}, 1});
  // About 156 units from the origin against a reach of 20, so lights found here can have come from
  // the parent alone.
  child.SetBoundingSphere(ZwSphere{{90, 90, 90}, 1});  // out of reach of both
  plain.SetBoundingSphere(ZwSphere{{0, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&parent, nullptr));
  EXPECT_TRUE(lighting_->CalcObjectLighting(&child, &parent));
  EXPECT_EQ(Chosen(parent), Chosen(child));
  EXPECT_FALSE(lighting_->CalcObjectLighting(&plain, &parent)) << "not static-lit: no lights without dynamic ones";
}

TEST_F(Lighting, DirectionalLightsLightEveryObjectOfTheirMask) {
  W::LightTableDesc desc;
  W::LightRecordDesc sun = Light(1, kDirectional, 0, 0, 0, 200);
  // Mask 2 is the outside bit. No zone is loaded and so no marker box surrounds the object, which
  // therefore counts as outside.
  sun.insideOutside = 2;
  desc.lights = {sun};
  ASSERT_NE(nullptr, Load(desc));
  LightingContext c(LightingContext::kStaticLit);
  // Far beyond the light's radius of 20, to show that a directional light is not limited by its
  // reach.
  c.SetBoundingSphere(ZwSphere{{500, 0, 0}, 1});
  ASSERT_TRUE(lighting_->CalcObjectLighting(&c, nullptr)) << "no zone is needed";
  EXPECT_EQ(EngineLight(1), c.m_lights[0].pLight.Get());
  EXPECT_EQ(1.0f, c.m_lights[0].falloff);
}

TEST_F(Lighting, PlacedLightPacketsFromTheWriterMakeTheLightsTheyDescribe) {
  W::BoxLightRecordDesc box{Light(9, kSpot, 0, 0, 0, 40)};
  box.light.coneAngle = 0.5f;
  box.light.fullBrightAngle = 0.25f;
  box.light.flags = 2;
  box.light.insideOutside = 1;
  box.invBoxTransform = W::BoxLightInverseTransform({3, 4, 5}, {1, 1, 1});
  box.minBoxFalloff = {-0.25f, -0.5f, -0.5f};
  box.insideMarker = 1;
  const guid128_t id(0x99, 0, 0, 2);
  struct Case {
    bool isBox;
    std::vector<std::uint8_t> bytes;
    std::uint32_t className;
  } cases[] = {{false, W::WriteLightEntityPacket(box.light, id), LightingManager::kTULMLightClassName},
               {true, W::WriteBoxLightEntityPacket(box, id), LightingManager::kTULMBoxLightClassName}};
  // Both rounds use the same id, which works because each ends by releasing its light.
  for (Case& c : cases) {
    SCOPED_TRACE(c.isBox);
    Image image(c.bytes);
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(image.data(), image.size));
    EXPECT_EQ(c.className, packet.GetIdOfClassToCreate());
    // The last argument chooses the action: 0 makes the light here, and 2 below releases it by its
    // id.
    LightingManager::ClassHandler(c.className, id, 0, packet, 0);
    TULMLight* light = lighting_->FindTULMLightByGuid(id);
    ASSERT_NE(nullptr, light);
    EXPECT_EQ(c.isBox, light->IsBoxLight());
    ZpLight* engine = light->GetLight();
    EXPECT_EQ(zpLIGHTSPOT, ZpLightGetType(engine));
    // Compared with a tolerance, because the angle is held in degrees in the packet and converted
    // back to radians.
    EXPECT_NEAR(0.5f, ZpLightGetConeAngle(engine), 1e-5f);
    EXPECT_EQ(2u, engine->object.object.flags);
    EXPECT_EQ(1u, light->m_insideOutside);
    EXPECT_NEAR(std::cos(0.25f), TULM::TULMLightingPlugin_GetData(engine)->m_fullbrightCosAngle, 1e-5f);
    if (c.isBox) {
      auto* b = static_cast<TULM::Modules::TULMBoxLight*>(light);
      EXPECT_EQ(1u, b->m_insideMarker);
      EXPECT_EQ(-0.25f, b->m_minBoxFalloff.x);
      // Inverts the stored world-to-box transform again, so the box's centre of 3, 4, 5 must
      // return as the position.
      ZwMatrix boxToWorld;
      b->GetBoxTransform(boxToWorld);
      EXPECT_NEAR(4.0f, boxToWorld.pos.y, 1e-5f);
    }
    LightingManager::ClassHandler(c.className, id, 0, packet, 2);
    EXPECT_EQ(nullptr, lighting_->FindTULMLightByGuid(id));
  }
}

TEST_F(Lighting, LightEntitiesMakeLightsAndReleaseThemByTheirId) {
  const guid128_t id(0x77, 0, 0, 1);
  // Attributes are told apart by their position in the block, so the Zero entries hold places and
  // cannot be left out. In the light block the order begins with type, cone in degrees, radius,
  // flags, colour and intensity, and the mask comes last.
  const auto bytes = W::CompactPacketWriter(LightingManager::kTULMLightClassName)
                         .InstanceId(id)
                         .Block(LightingManager::kSystemCommandsClassId,
                                {W::CompactAttribute::Zero(),
                                 W::CompactAttribute::Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 4, 5, 1})})
                         .Block(LightingManager::kLightClassId,
                                {W::CompactAttribute::Word(3), W::CompactAttribute::Float(30.0f),
                                 W::CompactAttribute::Float(15.0f), W::CompactAttribute::Word(1),
                                 W::CompactAttribute::Word(0xFF800000u), W::CompactAttribute::Float(0.5f),
                                 W::CompactAttribute::Zero(), W::CompactAttribute::Zero(), W::CompactAttribute::Zero(),
                                 W::CompactAttribute::Word(0)})
                         .Finish();
  Image image(bytes);
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size));
  EXPECT_TRUE(LightingManager::ClassHandler(LightingManager::kTULMLightClassName, id, 0, packet, 0));
  TULMLight* light = lighting_->FindTULMLightByGuid(id);
  ASSERT_NE(nullptr, light);
  ZpLight* engine = light->GetLight();
  EXPECT_EQ(zpLIGHTPOINT, ZpLightGetType(engine));
  EXPECT_EQ(15.0f, ZpLightGetRadius(engine));
  EXPECT_NEAR(30.0f * 0.017453292f, ZpLightGetConeAngle(engine), 1e-5f);
  EXPECT_EQ(1u, engine->object.object.flags) << "flags 1 stand for 'atomics only'";
  // The colour word 0xFF800000 has red in its top byte: 0xFF becomes 1 and 0x80 becomes 128 / 255.
  // The intensity of 0.5 then halves both.
  EXPECT_FLOAT_EQ(0.5f, ZpLightGetColor(engine)->red);
  EXPECT_FLOAT_EQ(0.5f * 128.0f / 255.0f, ZpLightGetColor(engine)->green);
  EXPECT_EQ(0xFFu, light->m_insideOutside) << "a mask of 0 lights everywhere";
  // The last row of the transform, 3 4 5 1, is the position.
  EXPECT_EQ(4.0f, ZwFrameGetLTM(ZpLightGetFrame(engine))->pos.y);
  LightingManager::ClassHandler(LightingManager::kTULMLightClassName, id, 0, packet, 2);
  EXPECT_EQ(nullptr, lighting_->FindTULMLightByGuid(id));

  // An unknown type, or none at all, makes an ambient light.
  const auto unknown = W::CompactPacketWriter(LightingManager::kTULMBoxLightClassName)
                           .InstanceId(id)
                           .Block(LightingManager::kLightClassId, {W::CompactAttribute::Word(42)})
                           .Block(LightingManager::kBoxLightClassId,
                                  {W::CompactAttribute::Zero(), W::CompactAttribute::Zero(),
                                   W::CompactAttribute::Zero(), W::CompactAttribute::Word(9)})
                           .Finish();
  Image image2(unknown);
  PXD::CAttributePacket packet2;
  ASSERT_TRUE(packet2.Bind(image2.data(), image2.size));
  LightingManager::ClassHandler(LightingManager::kTULMBoxLightClassName, id, 0, packet2, 0);
  light = lighting_->FindTULMLightByGuid(id);
  ASSERT_NE(nullptr, light);
  // Packets differ from tables in this: a table record of an unknown type makes a game light
  // without an engine light, while a packet falls back to ambient.
  EXPECT_EQ(zpLIGHTAMBIENT, ZpLightGetType(light->GetLight()));
  ASSERT_TRUE(light->IsBoxLight());
  // The packet holds the word 9, which is stored as 1, so the marker is a yes or no and not a
  // number to keep.
  EXPECT_EQ(1u, static_cast<TULM::Modules::TULMBoxLight*>(light)->m_insideMarker);
  EXPECT_EQ(nullptr, lighting_->GetAmbientLight()) << "an ambient box light is not the global ambient";
  LightingManager::ClassHandler(LightingManager::kTULMBoxLightClassName, id, 0, packet2, 2);
  EXPECT_EQ(0u, lighting_->GetNumLights());
}

}  // namespace

namespace {

using PrimitivesClumps = enginetest::EngineStartedTest;

TEST_F(PrimitivesClumps, AClumpsSphereMergesItsAtomicsWorldSpheres) {
  ZpClump* empty = ZpClumpCreate();
  // Starts with values that are plainly wrong, so zeros afterwards prove that Convert writes the
  // sphere even for a clump without atomics.
  ZwSphere s{{5, 5, 5}, 9};
  Primitives::Convert(empty, s);
  EXPECT_EQ(0.0f, s.radius) << "no atomics: radius 0 at the origin";
  EXPECT_EQ(0.0f, s.center.x);
  ZpClumpDestroy(empty);

  ZpClump* clump = ZpClumpCreate();
  const ZwV3d at[2] = {{-4, 0, 0}, {4, 0, 0}};
  for (const ZwV3d& p : at) {
    ZpAtomic* a = ZpAtomicCreate();
    ZwFrame* frame = ZwFrameCreate();
    ZwFrameTranslate(frame, &p, zwCOMBINEREPLACE);
    ZpAtomicSetFrame(a, frame);
    // The sphere is in the atomic's own space, so the frames put the two at x = -4 and x = 4. With
    // radius 1 they span -5 to 5, which merges to radius 5 around 0.
    a->boundingSphere = ZwSphere{{0, 0, 0}, 1.0f};
    _zpClumpAddAtomic(clump, a);
  }
  Primitives::Convert(clump, s);
  EXPECT_NEAR(5.0f, s.radius, 1e-5f);
  EXPECT_NEAR(0.0f, s.center.x, 1e-5f);
  ZpClumpForAllAtomics(
      clump,
      [](ZpAtomic* a, void*) -> ZpAtomic* {
        // The frame is fetched before the atomic lets go of it, as it could not be reached
        // afterwards, and is destroyed once nothing here points to it.
        ZwFrame* f = ZpAtomicGetFrame(a);
        ZpAtomicSetFrame(a, nullptr);
        ZwFrameDestroy(f);
        return a;
      },
      nullptr);
  ZpClumpDestroy(clump);
}

TEST_F(PrimitivesClumps, TheWorldAtomicSyncMarksTheWorldSphereForRecomputation) {
  ZpAtomic* a = ZpAtomicCreate();
  a->boundingSphere = ZwSphere{{1, 2, 3}, 4.0f};
  ZpAtomicGetWorldBoundingSphere(a);  // computed: no longer dirty
  // Cleared by hand, so that a dirty bit found after the sync can have come from the sync alone.
  a->object.object.privateFlags &= static_cast<std::uint8_t>(~zpATOMICPRIVATEWORLDBOUNDDIRTY);
  // Changed while the world sphere counts as up to date. The new radius of 6 shows in the world
  // sphere if the sync makes the next query compute it again.
  a->boundingSphere.radius = 6.0f;
  EXPECT_EQ(&a->object, TULM_WorldAtomicSync(&a->object));
  EXPECT_NE(0, a->object.object.privateFlags & zpATOMICPRIVATEWORLDBOUNDDIRTY);
  EXPECT_EQ(6.0f, ZpAtomicGetWorldBoundingSphere(a)->radius);
  ZpAtomicDestroy(a);
}

}  // namespace
