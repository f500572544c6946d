// HUD map, model and effect elements built from writer-made resources: their
// stored fields and trailing data, refused maps (marker links outside the
// types, cut short), marker slots, floors, tiers, hide sets and exclusive
// markers, the minimap clump list, effect restarts and the model's spin.
#include <gtest/gtest.h>

#include <vector>

#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/hud_writer.h"

namespace {

using namespace TULM::Modules::HUD;
namespace W = quillmoor::writers;

// The map most tests here load. Links are indices into markerTypes, so player's 1 and 2 mean up
// and down, and tests that edit markerTypes[0] rely on player being first. The types sit in
// different tiers: player in 0x20, shop in 0x40 and goal in 0x80.
W::HudElementDesc Map() {
  W::HudElementDesc m;
  m.kind = KIND_MAP;
  m.name = "miniMap";
  m.x = 0.1f;
  m.y = 0.7f;
  m.w = 0.2f;
  m.h = 0.25f;
  m.bgColor = {10, 20, 30, 255};
  m.borderRadius = 0.5f;
  m.mapRaster = {96, 64, 32};
  W::HudElementDesc::MarkerType player;
  player.name = "player";
  player.flags = 0x20 | 0x1000 | 0x2000;
  player.up = 1;
  player.down = 2;
  W::HudElementDesc::MarkerType up, down, goal, shop;
  up.name = "up";
  down.name = "down";
  goal.name = "goal";
  goal.flags = 0x80;
  shop.name = "shop";
  // The extra 0x10 bit sets shop apart as the type the exclusive marker test uses, where only the
  // nearest one shows.
  shop.flags = 0x40 | 0x10;
  m.markerTypes = {player, up, down, goal, shop};
  return m;
}

// Its position, 0.8 and 0.9, is what the placement test works its expected screen offsets out
// from.
W::HudElementDesc Model() {
  W::HudElementDesc e;
  e.kind = KIND_MODEL;
  e.name = "weapon";
  e.x = 0.8f;
  e.y = 0.9f;
  e.modelHash = 0xCAFE;
  e.modelScale = 2.0f;
  e.modelAngles = {10.0f, 20.0f, 30.0f};
  return e;
}

// A bare effect element. It can be loaded as a root by itself, with no group around it.
W::HudElementDesc Effect() {
  W::HudElementDesc e;
  e.kind = KIND_VFX;
  e.name = "sparkle";
  e.vfxName = "hud_sparkle";
  return e;
}

// Unlike the camera tests, this fixture starts no engine. The tests look at stored fields,
// counters and visibility, not at what gets drawn.
class HudSpecialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    manager_ = new HUDManager;
    resources_ = new HUDResourceManager(nullptr);
  }
  // Trees go first because resources_ frees them, and the manager is deleted last because it was
  // made first.
  void TearDown() override {
    for (HudResourceData* t : trees_) resources_->FreeTree(t);
    delete resources_;
    delete manager_;
  }
  // Writes the description, builds the tree and records it for TearDown. A refused image gives
  // null and leaves nothing to free, but its bytes are kept all the same.
  HudResourceData* Load(const W::HudElementDesc& root) {
    images_.push_back(W::WriteHud({{}, root}));
    HudResourceData* t = resources_->BuildTree(images_.back().data(), images_.back().size(), 9);
    if (t != nullptr) trees_.push_back(t);
    return t;
  }
  // Checks the build before the look-up, so a refused tree gives null.
  HUDMapElement* LoadMap() {
    return Load(W::HudGroup("root", {Map()})) != nullptr ? HUDMapElement::FindElement("miniMap") : nullptr;
  }
  HUDManager* manager_ = nullptr;
  HUDResourceManager* resources_ = nullptr;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<HudResourceData*> trees_;
};

TEST_F(HudSpecialTest, MapModelAndEffectKindsLoad) {
  ASSERT_NE(nullptr, Load(W::HudGroup("root", {Map(), Model(), Effect()})));
  HUDMapElement* map = HUDMapElement::FindElement("miniMap");
  ASSERT_NE(nullptr, map);
  // Look-ups go by kind as well as by name: the map's name finds no model.
  EXPECT_EQ(nullptr, HUDModelElement::FindElement("miniMap"));
  EXPECT_FLOAT_EQ(0.2f, map->m_w);
  EXPECT_FLOAT_EQ(0.25f, map->m_h);
  EXPECT_EQ(10, map->m_bgColor[0]);
  // The number Load passes to BuildTree ends up in the element.
  EXPECT_EQ(9u, map->m_dispatchStreamGUID);
  EXPECT_EQ(MINIMAPFLOOR_EXTERIOR, map->m_currentFloor);
  // With no markers yet, the map starts on the exterior floor and in tier 32, which is 0x20, the
  // tier of player.
  EXPECT_EQ(32u, map->m_currentTier);
  ASSERT_EQ(5, map->m_numMarkerTypes);
  MarkerInfo* player = map->GetMarkerType("player");
  ASSERT_NE(nullptr, player);
  EXPECT_EQ(map->GetMarkerType("up"), player->upmarker);
  EXPECT_EQ(map->GetMarkerType("down"), player->downmarker);
  EXPECT_EQ(nullptr, map->GetMarkerType("Player"));  // exact comparison
  // The up type was written without links of its own, so it must not inherit any.
  EXPECT_EQ(nullptr, map->GetMarkerType("up")->upmarker);
  EXPECT_FLOAT_EQ(0.5f, map->m_borderTexture.radius);
  EXPECT_EQ(96, map->m_rasterInfo.w);
  EXPECT_EQ(64, map->m_rasterInfo.h);

  HUDModelElement* model = HUDModelElement::FindElement("weapon");
  ASSERT_NE(nullptr, model);
  EXPECT_EQ(0xCAFEu, model->m_modelHash);
  EXPECT_FLOAT_EQ(2.0f, model->m_modelScale);
  EXPECT_FLOAT_EQ(20.0f, model->m_modelAngleY);
  EXPECT_NE(0u, model->m_flags & ELEMENT_FLAG_3D_MODEL);
  // Loading the element is enough to be counted by the manager. No clump has been given to it yet.
  EXPECT_EQ(1, manager_->GetNum3DModels());

  HUDVFXElement* effect = HUDVFXElement::FindElement("sparkle");
  ASSERT_NE(nullptr, effect);
  EXPECT_STREQ("hud_sparkle", effect->m_pVFXName);
}

// The marker types a map read are its own for its whole life: markers and
// up/down links point into them, so no second array replaces them; a map
// built empty (as a test builds one) makes its array once, to fill, and
// frees it with itself.
TEST_F(HudSpecialTest, MarkerTypesAreMadeOnceAndFreedWithTheMap) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* player = map->GetMarkerType("player");
  ASSERT_NE(nullptr, player);
  // A live marker is placed first, so that a replaced array would leave it pointing at freed
  // types.
  const std::int32_t slot = map->AddMarker(player, nullptr, 0, nullptr, nullptr);
  ASSERT_EQ(0, slot);
  EXPECT_EQ(nullptr, map->AllocateMarkerTypes(2));
  EXPECT_EQ(5, map->m_numMarkerTypes);
  // The same address as before proves the array was not moved, and the link is then followed
  // through it.
  ASSERT_EQ(player, map->GetMarkersType(0));
  EXPECT_STREQ("player", map->GetMarkersType(0)->name);
  EXPECT_STREQ("up", map->GetMarkersType(0)->upmarker->name);

  // Lives on the stack, so it is destroyed at the end of the test body, before TearDown deletes
  // the manager.
  HUDMapElement empty;
  // A count of zero is refused and does not use up the single allocation, since the next call
  // succeeds.
  EXPECT_EQ(nullptr, empty.AllocateMarkerTypes(0));
  MarkerInfo* types = empty.AllocateMarkerTypes(2);
  ASSERT_NE(nullptr, types);
  EXPECT_EQ(2, empty.m_numMarkerTypes);
  types[1].name = "safehouse";
  EXPECT_EQ(&types[1], empty.GetMarkerType("safehouse"));
  EXPECT_EQ(nullptr, empty.AllocateMarkerTypes(3));
  EXPECT_EQ(2, empty.m_numMarkerTypes);
}

TEST_F(HudSpecialTest, BadMapsRefuseTheWholeTree) {
  W::HudElementDesc upOutside = Map();
  // The map has five types with indices 0 to 4, so 5 is the first one outside.
  upOutside.markerTypes[0].up = 5;
  W::HudElementDesc downOutside = Map();
  // The largest value is refused too, and not taken for "no link". A check done on signed numbers
  // would see -1 here and could let it through.
  downOutside.markerTypes[0].down = 0xFFFFFFFFu;
  // Both cut cases are prefixes of this valid image, so the missing bytes are the only thing wrong
  // with them. The second keeps 9262 bytes, a sum that follows the writer's layout: if that layout
  // changes, the cut lands elsewhere.
  const std::vector<std::uint8_t> good = W::WriteHud({{}, W::HudGroup("root", {Map()})});
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"up marker outside the types", W::WriteHud({{}, W::HudGroup("root", {upOutside})})},
      {"down marker outside the types", W::WriteHud({{}, W::HudGroup("root", {downOutside})})},
      {"cut in the raster block", std::vector<std::uint8_t>(good.begin(), good.end() - 10)},
      {"cut in the marker types", std::vector<std::uint8_t>(good.begin(), good.begin() + 8 + 4 + 4 + 40 + 9176 + 30)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    images_.push_back(c.bytes);
    EXPECT_EQ(nullptr, resources_->BuildTree(images_.back().data(), images_.back().size(), 9));
    // A refusal must leave nothing behind: neither an element that can be found by name nor a root
    // in the manager. This also lets the next case start from a clean manager.
    EXPECT_EQ(nullptr, manager_->FindElement("root", 0));
    EXPECT_EQ(nullptr, manager_->GetRoot());
  }
}

// Visibility here is decided by floor, then by tier. The internal visibility that
// SetMarkerVisibility changes is a separate thing that does not alter GetMarkerVisibility.
TEST_F(HudSpecialTest, MarkerSlotsAndVisibility) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* player = map->GetMarkerType("player");
  MarkerInfo* goal = map->GetMarkerType("goal");
  const ZwV3d at{1.0f, 2.0f, 3.0f};
  const std::int32_t any = map->AddMarker(player, &at, 0, nullptr, nullptr);
  // The third argument is the floor, so this marker belongs to floor 4 and takes slot 1.
  const std::int32_t third = map->AddMarker(player, nullptr, 4, nullptr, nullptr);
  EXPECT_EQ(0, any);
  EXPECT_EQ(1, third);
  ASSERT_NE(nullptr, map->GetMarkerPosition(0));
  EXPECT_FLOAT_EQ(2.0f, map->GetMarkerPosition(0)->y);
  EXPECT_EQ(nullptr, map->GetMarkerPosition(5));
  // Floors: floor 0 shows everywhere, floor 4 only on floor 4.
  const struct {
    std::uint8_t floor;
    bool any, third;
  } floors[] = {{1, true, false}, {4, true, true}, {7, true, false}};
  for (const auto& f : floors) {
    map->m_currentFloor = f.floor;
    EXPECT_EQ(f.any, map->GetMarkerVisibility(0)) << int{f.floor};
    EXPECT_EQ(f.third, map->GetMarkerVisibility(1)) << int{f.floor};
  }
  // Back to the exterior, where the marker in slot 0 is visible again and any change below comes
  // from the tier.
  map->m_currentFloor = 1;
  // A higher tier hides the lower ones until it goes.
  const std::int32_t g = map->AddMarker(goal, nullptr, 0, nullptr, nullptr);
  // Adding a goal lifts the current tier from 0x20 to 0x80, and markers of type player are hidden.
  // Removing it must work the tier out again from the markers left, which brings it back to 32.
  EXPECT_EQ(0x80u, map->m_currentTier);
  EXPECT_FALSE(map->GetMarkerVisibility(0));
  EXPECT_TRUE(map->GetMarkerVisibility(static_cast<std::uint32_t>(g)));
  EXPECT_EQ(1, map->RemoveMarker(g));
  // Removing a free slot or a negative one returns 0 and changes nothing, as the tier check after
  // it confirms.
  EXPECT_EQ(0, map->RemoveMarker(g));
  EXPECT_EQ(0, map->RemoveMarker(-1));
  EXPECT_EQ(32u, map->m_currentTier);
  EXPECT_TRUE(map->GetMarkerVisibility(0));
  map->SetMarkerVisibility(0, false);
  EXPECT_TRUE(map->GetMarkerVisibility(0));
  EXPECT_FALSE(map->GetInternalMarkerVisibility(0));
  // Slot order by type flags, and a full map.
  MarkerInfo high = *player, mid = *player;
  high.m_flags |= MARKER_FROM_199;
  mid.m_flags |= MARKER_FROM_150;
  EXPECT_EQ(199, map->AddMarker(&high, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(198, map->AddMarker(&high, nullptr, 0, nullptr, nullptr));
  EXPECT_EQ(150, map->AddMarker(&mid, nullptr, 0, nullptr, nullptr));
  std::int32_t last = 0;
  // Five slots are in use by now: 0, 1, 150, 198 and 199. Of these 200 additions, 195 fill the
  // rest, and the last five find the map full and return -1.
  for (int i = 0; i < 200; ++i) last = map->AddMarker(player, nullptr, 0, nullptr, nullptr);
  EXPECT_EQ(-1, last);
}

TEST_F(HudSpecialTest, HideSetsFollowTheMarkersThatSetThem) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  // Both start as copies of player and so share a tier, which leaves the hide set as the only
  // reason for one to be hidden.
  MarkerInfo hidden = *map->GetMarkerType("player"), setter = hidden;
  hidden.m_flags |= MARKER_HIDDEN_BY_SET1;
  setter.m_flags |= MARKER_SETS_HIDE1;
  const std::int32_t h = map->AddMarker(&hidden, nullptr, 0, nullptr, nullptr);
  EXPECT_TRUE(map->GetMarkerVisibility(static_cast<std::uint32_t>(h)));
  const std::int32_t s = map->AddMarker(&setter, nullptr, 0, nullptr, nullptr);
  // The set is on while a marker of the setting type exists. Nothing else has to be called: adding
  // and removing update it at once.
  EXPECT_EQ(1, map->m_hideSet1);
  EXPECT_FALSE(map->GetMarkerVisibility(static_cast<std::uint32_t>(h)));
  map->RemoveMarker(s);
  EXPECT_EQ(0, map->m_hideSet1);
  EXPECT_TRUE(map->GetMarkerVisibility(static_cast<std::uint32_t>(h)));
}

TEST_F(HudSpecialTest, ExclusiveMarkersShowTheNearest) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* shop = map->GetMarkerType("shop");
  map->m_minimapCamPos = {0.0f, 0.0f, 0.0f};
  // From the camera at the origin the distances are 10, 3, 3 and 5. The two equal ones lie on
  // different axes, so the distance decides and not the coordinates.
  const ZwV3d far{10.0f, 0.0f, 0.0f}, near{0.0f, 0.0f, 3.0f}, equal{3.0f, 0.0f, 0.0f}, mid{5.0f, 0.0f, 0.0f};
  const std::int32_t a = map->AddMarker(shop, &far, 0, nullptr, nullptr);
  const std::int32_t b = map->AddMarker(shop, &near, 0, nullptr, nullptr);
  const std::int32_t c = map->AddMarker(shop, &mid, 0, nullptr, nullptr);
  // Picks one winner among the shops, which is why it is called again after the fourth is added.
  map->UpdateExclusiveMarkers();
  map->m_currentTier = 0x40;
  EXPECT_FALSE(map->GetInternalMarkerVisibility(static_cast<std::uint32_t>(a)));
  EXPECT_TRUE(map->GetInternalMarkerVisibility(static_cast<std::uint32_t>(b)));
  EXPECT_FALSE(map->GetInternalMarkerVisibility(static_cast<std::uint32_t>(c)));
  // At equal distance the later slot wins.
  const std::int32_t d = map->AddMarker(shop, &equal, 0, nullptr, nullptr);
  // Slot 3 is exactly as far away as slot 1, at distance 3, and takes over. The comparison must
  // therefore let an equal distance win; a strict one would keep slot 1.
  map->UpdateExclusiveMarkers();
  EXPECT_FALSE(map->GetInternalMarkerVisibility(static_cast<std::uint32_t>(b)));
  EXPECT_TRUE(map->GetInternalMarkerVisibility(static_cast<std::uint32_t>(d)));
}

TEST_F(HudSpecialTest, MarkersWaitingForTheirEntityMarkTheMap) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* player = map->GetMarkerType("player");
  const ZwV3d at{4.0f, 5.0f, 6.0f};
  const TULM::Common::guid128_t id(1, 2, 3, 4);
  const std::int32_t placed = map->AddMarker(player, &at, 0, nullptr, nullptr);
  // Set by hand to show that an update works the flag out afresh and clears it when no marker is
  // waiting.
  map->m_flags |= HUDMapElement::kFlagLostMarkerEntities;
  map->UpdateMarkerPositions();
  // A marker without entity or id keeps its position and marks nothing.
  EXPECT_EQ(0u, map->m_flags & HUDMapElement::kFlagLostMarkerEntities);
  EXPECT_FLOAT_EQ(5.0f, map->GetMarkerPosition(static_cast<std::uint32_t>(placed))->y);

  // An id without an entity is what makes a marker wait. It keeps the position it was given in the
  // meantime.
  const std::int32_t waiting = map->AddMarker(player, &at, 0, &id, nullptr);
  map->UpdateMarkerPositions();
  EXPECT_NE(0u, map->m_flags & HUDMapElement::kFlagLostMarkerEntities);
  EXPECT_FLOAT_EQ(6.0f, map->GetMarkerPosition(static_cast<std::uint32_t>(waiting))->z);
  // Nothing to find it through: it keeps waiting.
  map->FindLostMarkerEntities();
  EXPECT_EQ(nullptr, map->m_marker[waiting].pEntity);
  EXPECT_NE(0u, map->m_flags & HUDMapElement::kFlagLostMarkerEntities);

  EXPECT_EQ(1, map->RemoveMarker(waiting));
  // The flag falls at the update after the waiting marker is gone.
  map->UpdateMarkerPositions();
  EXPECT_EQ(0u, map->m_flags & HUDMapElement::kFlagLostMarkerEntities);
}

TEST_F(HudSpecialTest, ClumpListHoldsThirtyTwoPairs) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  // The list never touches the clumps: addresses are enough.
  std::vector<char> storage(40);
  auto clump = [&storage](int i) { return reinterpret_cast<ZpClump*>(&storage[static_cast<std::size_t>(i)]); };
  EXPECT_FALSE(map->AddClump(nullptr, MINIMAPFLOOR_EXTERIOR));
  EXPECT_TRUE(map->AddClump(clump(0), MINIMAPFLOOR_EXTERIOR));
  // The same clump on the same floor is refused, while on another floor it makes a new pair.
  EXPECT_FALSE(map->AddClump(clump(0), MINIMAPFLOOR_EXTERIOR));
  EXPECT_TRUE(map->AddClump(clump(0), MINIMAPFLOOR_FIRST));
  // Two pairs are in the list already, and these 30 bring it to the limit of 32.
  for (int i = 1; i < 31; ++i) EXPECT_TRUE(map->AddClump(clump(i), MINIMAPFLOOR_EXTERIOR)) << i;
  EXPECT_EQ(32, map->m_numClumps);
  EXPECT_FALSE(map->AddClump(clump(33), MINIMAPFLOOR_EXTERIOR));  // a 33rd is refused
  EXPECT_FALSE(map->isClumpInList(clump(33), MINIMAPFLOOR_EXTERIOR));
  EXPECT_TRUE(map->RemoveClump(clump(0), MINIMAPFLOOR_EXTERIOR));
  EXPECT_FALSE(map->RemoveClump(clump(0), MINIMAPFLOOR_EXTERIOR));
  EXPECT_EQ(31, map->m_numClumps);
  // The pair from index 1 has moved to index 0, so the order is kept, and the freed last entry is
  // cleared.
  EXPECT_EQ(clump(0), map->m_clumpList[0].clump);  // later entries moved up
  EXPECT_EQ(MINIMAPFLOOR_FIRST, map->m_clumpList[0].floor);
  EXPECT_EQ(nullptr, map->m_clumpList[31].clump);
  // The clump refused above fits now, so a removal really gives its place back.
  EXPECT_TRUE(map->AddClump(clump(33), MINIMAPFLOOR_EXTERIOR));
}

// An effect is made anew when it is drawn after a frame in which it was not. Going from frame to
// frame without a gap keeps the one it has.
TEST_F(HudSpecialTest, EffectRestartsAfterAHiddenFrame) {
  const struct {
    const char* what;
    std::uint32_t extraFlags;
  } cases[] = {{"restarts", 0}, {"no automatic restart", ELEMENT_FLAG_VFX_NO_RESTART}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    HudResourceData* tree = Load(Effect());
    ASSERT_NE(nullptr, tree);
    // The cast holds because the effect itself is the root of this tree.
    auto* e = static_cast<HUDVFXElement*>(tree->m_pRoot);
    e->SetFlags(c.extraFlags);
    e->SetCurrent(true);
    TULM::Time::g_simFrameCount = 100;
    // Far behind frame 100, so the first draw counts as coming after a gap and makes the first
    // effect.
    e->m_FrameCount = 0;
    // Drawn every frame: one effect.
    for (std::uint32_t f = 100; f < 110; ++f) {
      TULM::Time::g_simFrameCount = f;
      e->DoRender({0.0f, 0.0f});
      e->DoUpdate();
    }
    // With the no-restart flag not even the first effect is made, so the count stays at 0
    // throughout.
    const std::uint32_t first = c.extraFlags == 0 ? 1u : 0u;
    EXPECT_EQ(first, e->m_createCount);
    // Not drawn in frame 110, drawn again in 111.
    TULM::Time::g_simFrameCount = 111;
    e->DoRender({0.0f, 0.0f});
    e->DoUpdate();
    EXPECT_EQ(first + (c.extraFlags == 0 ? 1u : 0u), e->m_createCount);
    // Freed here so the next case loads the same name afresh. The list is cleared as well, or
    // TearDown would free the tree a second time.
    resources_->FreeTree(tree);
    trees_.clear();
  }
}

TEST_F(HudSpecialTest, ModelPlacementAndSpin) {
  HudResourceData* tree = Load(Model());
  ASSERT_NE(nullptr, tree);
  auto* m = static_cast<HUDModelElement*>(tree->m_pRoot);
  ZwSphere sphere{{1.0f, 2.0f, 3.0f}, 4.0f};
  // No clumps are passed: the placement and the sphere are stored without them.
  m->Set3DModelClumps(nullptr, 0, &sphere, true);
  // The offsets run from the screen's centre: 0.5 - 0.8 = -0.3 across and 0.75 * (0.5 - 0.9) =
  // -0.3 up.
  EXPECT_FLOAT_EQ(0.5f - 0.8f, m->m_screenRight);
  EXPECT_FLOAT_EQ(0.75f * (0.5f - 0.9f), m->m_screenUpStart);
  EXPECT_FLOAT_EQ(0.866f, m->m_screenIn);
  EXPECT_FLOAT_EQ(4.0f, m->m_sphere[3]);
  EXPECT_FLOAT_EQ(360.0f, m->m_transitionFrames);
  // Each render takes 36 off the 360, so nine leave 360 - 324 = 36. The tenth reaches 0 and the
  // eleventh must stay there, not go negative.
  for (int i = 0; i < 9; ++i) m->Render3DModel();
  EXPECT_FLOAT_EQ(36.0f, m->m_transitionFrames);
  m->Render3DModel();
  m->Render3DModel();
  EXPECT_FLOAT_EQ(0.0f, m->m_transitionFrames);
  EXPECT_EQ(nullptr, m->Get3DModelClump(0));
}

}  // namespace
