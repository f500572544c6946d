// The HUD map element over a running engine: the map camera made from the
// raster info when the map is read, SetCameraFrame's turn order, position
// and view window (NTSC and PAL), and markers whose followed entity is
// deleted.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "console/host.h"
#include "console/vi.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/toolkit_2d.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_helper.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/display_list.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/hud_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Modules::HUD;
namespace W = quillmoor::writers;
constexpr float kPi = std::numbers::pi_v<float>;

// Each test gets a started engine, a HUD manager and a resource manager. Whatever a test loads is
// recorded in trees_ and images_, so TearDown can free it without the test's help.
class HudMapCameraTest : public enginetest::EngineInitTest {
 protected:
  // The order matters: the base set-up comes first, the display list plugin is attached before
  // ZwEngineOpen, and the HUD objects are made once the engine runs. A failed assertion here skips
  // the test body but TearDown still runs, which then finds empty lists and null pointers to
  // reset.
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, TULM::ZpDisplayListPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    // A copy of the host's settings, so that Tv can change the TV format alone and leave the other
    // fields as they were.
    settings_ = console::host::GetSettings();
    manager_ = std::make_unique<HUDManager>();
    resources_ = std::make_unique<HUDResourceManager>(nullptr);
  }
  // Takes things down in the reverse order: trees need resources_ to free them, and the manager
  // goes after both. The host is then told to drop its pointer to settings_, which dies with this
  // object, before the base ends the engine.
  void TearDown() override {
    for (HudResourceData* t : trees_) resources_->FreeTree(t);
    resources_.reset();
    manager_.reset();
    console::host::SetSettings(nullptr);
    EngineInitTest::TearDown();
  }
  // Builds a tree whose root group holds one map with a 96 x 64 raster of depth 24. A border
  // radius of 0 gives a square map. The element is looked up by name, so a refused tree ends in
  // the callers' null check and not in a crash here.
  HUDMapElement* LoadMap(float borderRadius = 0.0f) {
    W::HudElementDesc m;
    m.kind = KIND_MAP;
    m.name = "miniMap";
    m.mapRaster = {96, 64, 24};
    m.borderRadius = borderRadius;
    W::HudElementDesc::MarkerType player, up, down, stair;
    player.name = "player";
    player.flags = 0x20;
    up.name = "up";
    up.flags = 0x20;
    down.name = "down";
    down.flags = 0x20;
    stair.name = "stair";
    // Only stair carries these two extra bits and the links. The links are indices into
    // markerTypes below, where 1 is up and 2 is down, so the order of that list must stay as it
    // is.
    stair.flags = 0x20 | 0x1000 | 0x2000;
    stair.up = 1;
    stair.down = 2;
    m.markerTypes = {player, up, down, stair};
    // The bytes are kept for the life of the fixture. Growing images_ moves the inner vectors but
    // not their heap buffers, so a pointer into an earlier image stays good.
    images_.push_back(W::WriteHud({{}, W::HudGroup("root", {m})}));
    HudResourceData* t = resources_->BuildTree(images_.back().data(), images_.back().size(), 9);
    if (t != nullptr) trees_.push_back(t);
    return HUDMapElement::FindElement("miniMap");
  }
  // Hands the host the address of settings_, not a temporary, so the format holds until the next
  // call or TearDown.
  void Tv(std::uint32_t format) {
    settings_.tvFormat = format;
    console::host::SetSettings(&settings_);
  }

  // Only its address is used, as the display parameter the engine is opened with.
  int display_ = 0;
  console::host::ConsoleSettings settings_;
  std::unique_ptr<HUDManager> manager_;
  std::unique_ptr<HUDResourceManager> resources_;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<HudResourceData*> trees_;
};

// Compares the three components with non-fatal checks, so one run reports every axis that is off,
// labelled with what.
void ExpectNear(const ZwV3d& want, const ZwV3d& got, const char* what) {
  EXPECT_NEAR(want.x, got.x, 1e-5f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-5f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-5f) << what;
}

TEST_F(HudMapCameraTest, TheMapMakesItsCameraFromTheRasterInfo) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ZwCamera* cam = map->m_minimapCam;
  ASSERT_NE(nullptr, cam);
  ASSERT_NE(nullptr, ZwCameraGetFrame(cam));
  ASSERT_NE(nullptr, ZwCameraGetRaster(cam));
  ASSERT_NE(nullptr, ZwCameraGetZRaster(cam));
  EXPECT_EQ(96, ZwCameraGetRaster(cam)->width);
  EXPECT_EQ(64, ZwCameraGetRaster(cam)->height);
  EXPECT_EQ(96, ZwCameraGetZRaster(cam)->width);
  EXPECT_EQ(24, ZwCameraGetZRaster(cam)->depth);
  EXPECT_FLOAT_EQ(5000.0f, ZwCameraGetFarClipPlane(cam));
  // The half width of the view window is the tangent of half the field of view: 60 degrees gives
  // tan 30 = 0.57735. The half height follows the raster's shape, 0.57735 * 64 / 96 = 0.3849.
  EXPECT_NEAR(0.57735026f, ZwCameraGetViewWindow(cam)->x, 1e-6f);
  EXPECT_NEAR(0.57735026f * 64.0f / 96.0f, ZwCameraGetViewWindow(cam)->y, 1e-6f);
  // Freed with the tree: the fixture checks no engine block is left.
}

// The order of turns shows only where two angles are set. In "x before z", the x turn takes up to
// +z and at to -y, then the z turn takes right to +y and at to +x. Turning about z first would
// leave right at +z instead.
TEST_F(HudMapCameraTest, SetCameraFrameTurnsAboutXThenYThenZThenMoves) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ZwCamera* cam = map->m_minimapCam;
  ASSERT_NE(nullptr, cam);
  const float s = std::sin(kPi / 4), c = std::cos(kPi / 4);
  struct Case {
    const char* what;
    ZwV3d angles;
    ZwV3d right, up, at;
  } cases[] = {
      {"none", {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {"looking down", {kPi / 2, 0, 0}, {1, 0, 0}, {0, 0, 1}, {0, -1, 0}},
      {"looking down, heading a quarter turn", {kPi / 2, kPi / 2, 0}, {0, 0, -1}, {1, 0, 0}, {0, -1, 0}},
      {"looking down, heading an eighth turn", {kPi / 2, kPi / 4, 0}, {c, 0, -s}, {s, 0, c}, {0, -1, 0}},
      {"x before z", {kPi / 2, 0, kPi / 2}, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
  };
  // The position must come out unchanged in each case. Moving before turning would swing this
  // point about the origin, which is why it is well away from it.
  const ZwV3d pos{3.0f, 40.0f, -7.0f};
  // The cases share one camera, so they also show that each call replaces the frame's old matrix.
  // If turns piled up, the second turned case would already be wrong.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    SetCameraFrame(cam, pos, k.angles, kPi / 3);
    const ZwMatrix* m = ZwFrameGetLTM(ZwCameraGetFrame(cam));
    ExpectNear(k.right, m->right, "right");
    ExpectNear(k.up, m->up, "up");
    ExpectNear(k.at, m->at, "at");
    ExpectNear(pos, m->pos, "position");
  }
}

// The window is tan(fov / 2) wide, and its height is that times 64 / 96. A field of view of zero
// or less falls back to 60 degrees. PAL widens x by 1.075 and divides y by the same factor: at 90
// degrees, x is 1.075 and y is 0.6667 * 0.93023 = 0.6202.
TEST_F(HudMapCameraTest, SetCameraFrameViewWindow) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ZwCamera* cam = map->m_minimapCam;
  ASSERT_NE(nullptr, cam);
  const float tan30 = std::tan(kPi / 6), shape = 64.0f / 96.0f;
  struct Case {
    const char* what;
    float fov;
    std::uint32_t tv;
    float x, y;
  } cases[] = {
      {"60 degrees", kPi / 3, VI_NTSC, tan30, tan30 * shape},
      {"no field of view: 60 degrees", 0.0f, VI_NTSC, tan30, tan30 * shape},
      {"negative: 60 degrees", -1.0f, VI_NTSC, tan30, tan30 * shape},
      {"90 degrees", kPi / 2, VI_NTSC, 1.0f, shape},
      {"PAL", kPi / 2, VI_PAL, 1.075f, shape * 0.9302325f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Set before the camera call, because the format in force at that moment shapes the window.
    Tv(k.tv);
    SetCameraFrame(cam, {0, 0, 0}, {0, 0, 0}, k.fov);
    EXPECT_NEAR(k.x, ZwCameraGetViewWindow(cam)->x, 1e-5f);
    EXPECT_NEAR(k.y, ZwCameraGetViewWindow(cam)->y, 1e-5f);
  }
  SetCameraFrame(nullptr, {0, 0, 0}, {0, 0, 0}, 1.0f);  // no camera: nothing happens
}

// Follows one DoRender from the outside: the map closes the screen camera's update, draws its
// clumps through its own camera into a part of the screen's rasters, then lets the screen camera
// carry on.
TEST_F(HudMapCameraTest, TheClumpsAreDrawnThroughTheMapCameraIntoItsSubRasterOfTheScreen) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ZwCamera* screen = PXD::CameraHelper::CreateMainRasterCamera(320, 240, 16);
  ASSERT_NE(nullptr, screen);
  manager_->SetCurrentCamera(screen);
  // The 2-D toolkit now holds the screen camera, so it has to be opened with null again before
  // that camera is destroyed.
  ASSERT_EQ(1, Zt2dOpen(screen));
  // An empty clump is enough, as the test looks at the counter and the cameras and not at pixels.
  ZpClump* clump = ZpClumpCreate();
  map->AddClump(clump, MINIMAPFLOOR_EXTERIOR);
  map->m_currentFloor = MINIMAPFLOOR_EXTERIOR;
  // Drawn inside the screen camera's update, as the HUD draws.
  ASSERT_NE(nullptr, ZwCameraBeginUpdate(screen));
  map->DoRender({0.1f, 0.2f});
  EXPECT_EQ(1u, map->m_clumpsDrawn);
  EXPECT_EQ(map->m_minimapCam, map->m_mapPassCamera) << "not the screen camera's update";
  EXPECT_EQ(screen, ZwEngineInstance->currentCamera) << "the screen camera's update resumes";
  const ZwRaster* colour = ZwCameraGetRaster(map->m_minimapCam);
  const ZwRaster* z = ZwCameraGetZRaster(map->m_minimapCam);
  EXPECT_EQ(ZwCameraGetRaster(screen), colour->parent);
  EXPECT_EQ(ZwCameraGetZRaster(screen), z->parent) << "the depth the mask wrote is the map's";
  // The render position is a fraction of the screen: 0.1 * 320 = 32 and 0.2 * 240 = 48. The size
  // stays the map raster's own 96 x 64.
  EXPECT_EQ(32, colour->nOffsetX);
  EXPECT_EQ(48, colour->nOffsetY);
  EXPECT_EQ(96, colour->width);
  EXPECT_EQ(64, colour->height);
  EXPECT_EQ(32, z->nOffsetX);
  // A map reaching past the screen draws no clumps, the rest as usual.
  map->m_mapPassCamera = nullptr;
  // 0.9 * 320 = 288, and 288 + 96 = 384 is past the right edge at 320. The clump counter adds up
  // over renders, so a value still at 1 means nothing was drawn this time.
  map->DoRender({0.9f, 0.2f});
  EXPECT_EQ(1u, map->m_clumpsDrawn);
  EXPECT_EQ(nullptr, map->m_mapPassCamera);
  EXPECT_EQ(screen, ZwEngineInstance->currentCamera);
  ZwCameraEndUpdate(screen);
  Zt2dOpen(nullptr);
  // The map lives on until TearDown, so the clump leaves its list before it is destroyed. In the
  // same way the manager lets go of the screen camera before that is destroyed.
  map->RemoveClump(clump, MINIMAPFLOOR_EXTERIOR);
  ZpClumpDestroy(clump);
  manager_->SetCurrentCamera(nullptr);
  PXD::CameraHelper::Destroy(screen);
}

TEST_F(HudMapCameraTest, AMarkerForgetsADeletedEntity) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  // An entity packet with no attributes written into it. The image is declared before the packet,
  // so the bytes outlive the packet bound to them.
  std::vector<std::uint8_t> image = W::ChunkedPacketWriter("Entity").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  struct Case {
    const char* what;
    bool withGuid;
    bool waits;
  } cases[] = {{"no id: keeps its last position", false, false}, {"with an id: waits to find it again", true, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    auto entity = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
    entity->SetPosition(ZwV3d{5.0f, 6.0f, 7.0f});
    const TULM::Common::guid128_t id(1, 2, 3, 4);
    // No position is passed, so the marker must take the entity's at once, before any
    // UpdateMarkerPositions.
    const std::int32_t i = map->AddMarker(map->GetMarkerType("player"), nullptr, 0, k.withGuid ? &id : nullptr,
                                          entity.get());
    ASSERT_GE(i, 0);
    EXPECT_EQ(entity.get(), map->m_marker[i].pEntity.Get());
    ExpectNear({5, 6, 7}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "taken from the entity");
    entity->SetPosition(ZwV3d{8.0f, 9.0f, 10.0f});
    map->UpdateMarkerPositions();
    ExpectNear({8, 9, 10}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "followed");
    // Deleting the entity alone clears the marker's reference. The check comes before the next
    // update, so the update cannot be what clears it.
    entity.reset();
    EXPECT_EQ(nullptr, map->m_marker[i].pEntity.Get());
    map->UpdateMarkerPositions();
    ExpectNear({8, 9, 10}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "kept");
    // The update raises the flag only for a marker that has an id to search by. Without an id
    // there is nothing to wait for, and the marker just stays where it was.
    EXPECT_EQ(k.waits, (map->m_flags & HUDMapElement::kFlagLostMarkerEntities) != 0);
    EXPECT_EQ(0, map->SetMiniMapMarkerEntity(-1, nullptr));
    // Frees the slot, so the next case starts with no marker that could raise the flag.
    map->RemoveMarker(i);
  }
}

// Slots are reused and entities come and go: a marker follows exactly the
// entity its slot holds now, in every part of the slot range.
TEST_F(HudMapCameraTest, AMarkerFollowsTheEntityItsSlotHoldsNow) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  std::vector<std::uint8_t> image = W::ChunkedPacketWriter("Entity").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  // Returns an owned entity that is already in place, so the caller decides when it dies and the
  // marker never sees a default position.
  auto make = [&packet](ZwV3d at) {
    auto e = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
    e->SetPosition(at);
    return e;
  };
  // Types taking their slots from 0 upwards, from 150 and from 199 downwards.
  MarkerInfo low, mid, high;
  low.m_flags = 0x20;
  mid.m_flags = 0x20 | 0x800;
  high.m_flags = 0x20 | 0x400;
  const ZwV3d placed{1.0f, 2.0f, 3.0f};
  struct Case {
    const char* what;
    MarkerInfo* type;
    std::int32_t slot;
  } cases[] = {{"slot 0", &low, 0}, {"slot 150", &mid, 150}, {"slot 199", &high, 199}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto first = make({5.0f, 0.0f, 5.0f});
    std::int32_t i = map->AddMarker(c.type, nullptr, 0, nullptr, first.get());
    ASSERT_EQ(c.slot, i);
    first->SetPosition({6.0f, 0.0f, 6.0f});
    map->UpdateMarkerPositions();
    ExpectNear({6, 0, 6}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "followed");
    // The slot freed and taken by a marker placed without entity: the old
    // entity moving does not move it.
    ASSERT_EQ(1, map->RemoveMarker(i));
    ASSERT_EQ(c.slot, map->AddMarker(c.type, &placed, 0, nullptr, nullptr));
    first->SetPosition({7.0f, 0.0f, 7.0f});
    map->UpdateMarkerPositions();
    ExpectNear({1, 2, 3}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "placed, not followed");
    // Given an entity later, it follows that one.
    auto second = make({8.0f, 0.0f, 8.0f});
    // The entity's position is only expected after the update that follows, when the marker first
    // reads it.
    ASSERT_EQ(1, map->SetMiniMapMarkerEntity(i, second.get()));
    map->UpdateMarkerPositions();
    ExpectNear({8, 0, 8}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "given an entity");
    // Its entity deleted and no id: it keeps its place until it is given
    // another, which it then follows again.
    second.reset();
    map->UpdateMarkerPositions();
    // The second pass covers a marker that already had no entity when the update began.
    map->UpdateMarkerPositions();
    ExpectNear({8, 0, 8}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "kept");
    auto third = make({9.0f, 0.0f, 9.0f});
    ASSERT_EQ(1, map->SetMiniMapMarkerEntity(i, third.get()));
    third->SetPosition({10.0f, 0.0f, 10.0f});
    map->UpdateMarkerPositions();
    ExpectNear({10, 0, 10}, *map->GetMarkerPosition(static_cast<std::uint32_t>(i)), "given another");
    // A free slot takes no entity.
    ASSERT_EQ(1, map->RemoveMarker(i));
    // The first entity is still alive, so the refusal can only come from the slot being free.
    EXPECT_EQ(0, map->SetMiniMapMarkerEntity(i, first.get()));
    map->UpdateMarkerPositions();
    EXPECT_EQ(nullptr, map->GetMarkerPosition(static_cast<std::uint32_t>(i)));
  }
}

// The shown type depends on the marker's height over m_minimapCamPos.y, here 10. Height 14 is 4
// above and shows the up type, 6 is 4 below and shows down, while 13 is only 3 above and stays
// stair. The links count on inside floors only: both the exterior and floor 0 show the type
// itself.
TEST_F(HudMapCameraTest, InsideABuildingMarkersFarAboveOrBelowShowArrows) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* stair = map->GetMarkerType("stair");
  MarkerInfo* player = map->GetMarkerType("player");
  // Set by hand, as no render runs here to work it out from a viewer.
  map->m_minimapCamPos = {0.0f, 10.0f, 0.0f};
  struct Case {
    const char* what;
    std::uint8_t floor;
    MarkerInfo* type;
    float height;
    const char* shown;
  } cases[] = {
      {"4 above inside", MINIMAPFLOOR_SECOND, stair, 14.0f, "up"},
      {"3 above inside", MINIMAPFLOOR_SECOND, stair, 13.0f, "stair"},
      {"4 below inside", MINIMAPFLOOR_SECOND, stair, 6.0f, "down"},
      {"4 above outside", MINIMAPFLOOR_EXTERIOR, stair, 14.0f, "stair"},
      {"4 above on floor 0", MINIMAPFLOOR_UNSPECIFIED, stair, 14.0f, "stair"},
      {"a type without arrows", MINIMAPFLOOR_SECOND, player, 20.0f, "player"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map->m_currentFloor = c.floor;
    const ZwV3d at{0.0f, c.height, 0.0f};
    const std::int32_t i = map->AddMarker(c.type, &at, 0, nullptr, nullptr);
    ASSERT_GE(i, 0);
    MarkerInfo* shown = map->GetDisplayedMarkerType(static_cast<std::uint32_t>(i));
    ASSERT_NE(nullptr, shown);
    EXPECT_STREQ(c.shown, shown->name);
    map->RemoveMarker(i);
  }
}

// Offsets are in map pixels from the centre, with y growing downwards. As the cases show, bit 0x4
// clamps to the rim, 0x8 applies the visible distance and 0x1 turns the marker outwards. An angle
// of 0 points up the map, right is +pi/2 and left is -pi/2.
TEST_F(HudMapCameraTest, MarkersAreClampedHiddenAndTurned) {
  // W x H = 96 x 64; "player" has size 0 unless set here.
  struct Case {
    const char* what;
    // Radii are fractions of the map's width and height, so the rim is an ellipse. With clamp
    // radius 0.4 and size 8, a marker stops at 0.4 * 96 - 2 = 36.4 sideways but at 0.4 * 64 - 2 =
    // 23.6 downwards.
    float radius;       // border radius (0: square map)
    float clampRadius;  // border clamp radius
    std::uint32_t flags;
    float size, visible;
    ZwV2d d;
    bool drawn;
    // A square map pulls a marker in along its own direction: {96, 96} meets the lower edge first
    // and becomes {32, 32}, not {48, 32}. Size 4 takes 1 off the edge at 32 and gives 31.
    ZwV2d offset;
    float angle;
  } cases[] = {
      {"inside a round map", 0.5f, 0.4f, 0x20, 0, 0, {10, 0}, true, {10, 0}, 0},
      {"outside a round map: hidden", 0.5f, 0.4f, 0x20, 0, 0, {100, 0}, false, {0, 0}, 0},
      {"clamped to the rim, pointing outwards", 0.5f, 0.4f, 0x20 | 0x4 | 0x1, 8, 0, {100, 0}, true,
       {0.4f * 96 - 2, 0}, std::numbers::pi_v<float> / 2},
      {"clamp counts half the size", 0.5f, 0.4f, 0x20 | 0x4, 8, 0, {0, 31}, true, {0, 0.4f * 64 - 2}, 0},
      {"beyond its visible distance", 0.5f, 0.4f, 0x20 | 0x8, 0, 5, {6, 0}, false, {0, 0}, 0},
      {"pointing up the map", 0.5f, 0.4f, 0x20 | 0x1, 0, 0, {0, -10}, true, {0, -10}, 0},
      {"pointing left", 0.5f, 0.4f, 0x20 | 0x1, 0, 0, {-10, 0}, true, {-10, 0}, -std::numbers::pi_v<float> / 2},
      {"square map pulls to the edge", 0.0f, 0.0f, 0x20, 4, 0, {0, 100}, true, {0, 31}, 0},
      {"square map corner", 0.0f, 0.0f, 0x20, 0, 0, {96, 96}, true, {32, 32}, 0},
      {"square map inside", 0.0f, 0.0f, 0x20, 0, 0, {10, -5}, true, {10, -5}, 0},
  };
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MarkerInfo* t = map->GetMarkerType("player");
  // One marker serves all the cases. Its position plays no part, since PlaceMarker is handed the
  // offset directly.
  const std::int32_t i = map->AddMarker(t, nullptr, 0, nullptr, nullptr);
  ASSERT_GE(i, 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map->m_borderTexture.radius = c.radius;
    map->m_borderTexture.clampradius = c.clampRadius;
    // Changes the map's own type in place. That is harmless to other tests, because each loads a
    // fresh map.
    t->m_flags = c.flags;
    t->size = c.size;
    t->visibleDistance = c.visible;
    HUDMapElement::MarkerPlacement p;
    ASSERT_EQ(c.drawn, map->PlaceMarker(static_cast<std::uint32_t>(i), t, c.d, p));
    // A hidden marker has no placement to compare, and the zeros in those cases are only fillers.
    if (!c.drawn) continue;
    EXPECT_NEAR(c.offset.x, p.offset.x, 1e-4f);
    EXPECT_NEAR(c.offset.y, p.offset.y, 1e-4f);
    EXPECT_NEAR(c.angle, p.angle, 1e-5f);
    // The half extent is a quarter of the size, so size 8 gives the 2 taken off the rim in the
    // clamped cases.
    EXPECT_FLOAT_EQ(c.size * 0.25f, p.half);
  }
}

TEST_F(HudMapCameraTest, TheMapPassDrawsTheClumpsOfTheCurrentFloor) {
  HUDMapElement* map = LoadMap(0.5f);
  ASSERT_NE(nullptr, map);
  ZwCamera* screen = PXD::CameraHelper::CreateMainRasterCamera(320, 240, 16);
  ASSERT_NE(nullptr, screen);
  manager_->SetCurrentCamera(screen);
  ASSERT_EQ(1, Zt2dOpen(screen));
  float mx = 0, my = 0, mw = 0, mh = 0;
  // Read before any render, to be compared with the metric after the map has drawn.
  Zt2dDeviceGetMetric(&mx, &my, &mw, &mh);
  // Outside, clumps of the exterior and of floor 0 are shown. Inside, a floor shows only its own
  // clumps, and floor 0 no longer counts as being everywhere.
  struct Case {
    const char* what;
    std::uint8_t current;
    std::uint8_t clumpFloor;
    bool drawn;
  } cases[] = {{"exterior clump outside", 1, 1, true},    {"floor 0 clump outside", 1, 0, true},
               {"floor 0 clump inside", 3, 0, false},     {"its own floor", 3, 3, true},
               {"another floor", 3, 4, false},            {"exterior clump inside", 3, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    map->m_currentFloor = c.current;
    EXPECT_EQ(c.drawn, map->IsClumpFloorShown(c.clumpFloor));
  }
  ZpClump* clump = ZpClumpCreate();
  map->AddClump(clump, MINIMAPFLOOR_EXTERIOR);
  // The same clump is listed under two floors. With the exterior current only one of the entries
  // may be drawn, hence the count of 1 below.
  map->AddClump(clump, MINIMAPFLOOR_SECOND);
  map->m_currentFloor = MINIMAPFLOOR_EXTERIOR;
  // The map camera 100 above the marker: it sits in the map's centre.
  map->m_cameraOffsetY = 100.0f;
  const ZwV3d here{0, 0, 0};
  map->AddMarker(map->GetMarkerType("player"), &here, 0, nullptr, nullptr);
  map->DoRender({0.1f, 0.2f});
  EXPECT_EQ(1u, map->m_clumpsDrawn);
  EXPECT_EQ(1u, map->m_markersDrawn);
  EXPECT_FLOAT_EQ(32.0f, map->m_rasterX);
  EXPECT_FLOAT_EQ(48.0f, map->m_rasterY);
  // Heading of the viewer: the screen camera looks along +z.
  EXPECT_FLOAT_EQ(0.0f, map->m_mapRotation);
  // With the flag set, the clump counter stays at 1 while the marker counter goes on to 2, so the
  // flag stops the clumps and not the markers.
  map->m_flags |= HUDMapElement::kFlagNoMapPass;
  map->DoRender({0.1f, 0.2f});
  EXPECT_EQ(1u, map->m_clumpsDrawn) << "no map pass";
  EXPECT_EQ(2u, map->m_markersDrawn);
  float after[4] = {};
  Zt2dDeviceGetMetric(&after[0], &after[1], &after[2], &after[3]);
  EXPECT_FLOAT_EQ(mw, after[2]) << "the 2-D metric is put back";
  EXPECT_FLOAT_EQ(mh, after[3]);
  Zt2dOpen(nullptr);  // the 2-D toolkit must not keep the camera
  // Each clump and floor pair is an entry of its own, so both must go before the clump is
  // destroyed.
  map->RemoveClump(clump, MINIMAPFLOOR_EXTERIOR);
  map->RemoveClump(clump, MINIMAPFLOOR_SECOND);
  ZpClumpDestroy(clump);
  manager_->SetCurrentCamera(nullptr);
  PXD::CameraHelper::Destroy(screen);
}

}  // namespace
