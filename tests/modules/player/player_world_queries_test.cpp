// The player's world queries: whether a wall stands between him and a
// character (the cache's closest hit in the character's direction, nearer
// than the character), inside and lit as inside from the ground's material,
// the ground found again after a grapple, and bump effects.
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/tulm_light.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/scene_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"
#include "writers/light_table_writer.h"
#include "writers/zone_tree_writer.h"

namespace {

using playertest::Player;
using playertest::PlayerAmongWalls;
using playertest::g_cacheFrame;
namespace PF = TULM::Modules::PlayerFlags;
using TULM::Modules::NPC;
using Cache = TULM::Modules::EnvCollisionCache;
namespace W = quillmoor::writers;

// The tests set up a world in a fixed order: boxes or a zone floor, then the player, then one or
// more cache frames, and only then the queries, which read what the cache has found. Light tables
// and zone trees are written to memory by the writers and loaded through the engine's own loaders.
// The fixture keeps the images, loaded handles and zone entities as members, so they outlast the
// helper that made them and TearDown can release them in order.
class WorldQueries : public PlayerAmongWalls {
 protected:
  // The game's light data on the engine's lights, for the box lights.
  void RegisterPlugins() override {
    PlayerAmongWalls::RegisterPlugins();
    // An ASSERT returns from this function alone, so a failed first attach also skips the second.
    ASSERT_TRUE(TULM::TULMLightingPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::ZpLightRefPlugin_Attach());
  }
  void TearDown() override {
    // A test that never calls BoxLights has neither manager. The scene is created before the
    // lighting manager, so a non-null lighting means both can be used here.
    if (lighting != nullptr) {
      for (TULM::LightTocListNode* t : lightTables) lighting->UnloadLightTable(t);
      for (TULM::KdTree* tree : sceneZones) scene->UnloadZone(tree);
    }
    // The managers go once their tables and trees are unloaded, and before the base class takes
    // the physics world down. The images are plain members and last until the fixture itself is
    // destroyed.
    lighting.reset();
    scene.reset();
    zones.clear();
    PlayerAmongWalls::TearDown();
  }
  struct LightBox {
    std::array<float, 3> centre, size;
    std::uint32_t marker;
  };
  // The index is the last word of the id, so a test can look up box i again after loading, as the
  // porch test does with LightId(0).
  static TULM::Common::guid128_t LightId(std::size_t i) {
    return TULM::Common::guid128_t(0x1B0C5, 0x11, 0x22, static_cast<std::uint32_t>(i));
  }
  // Box lights of their sizes around their centres, marked as inside or
  // not, listed by one zone of the scene over the whole world.
  void BoxLights(const std::vector<LightBox>& boxes) {
    // Call this at most once per test: it replaces both managers, while lightTables and sceneZones
    // would still hold handles loaded through the earlier ones.
    scene = std::make_unique<TULM::SceneManager>();
    lighting = std::make_unique<TULM::LightingManager>();
    W::LightTableDesc desc;
    W::ZoneTreeDesc zone;
    W::AddSplitNodes(zone, W::ZoneBox{{-100, -100, -100}, {100, 100, 100}}, 0);
    zone.worldLightLists.emplace_back();
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      W::BoxLightRecordDesc box;
      box.light.guid = LightId(i);
      box.light.type = 3;
      // Row 3 of the matrix holds the translation, with w = 1.
      box.light.matrix[3] = {boxes[i].centre[0], boxes[i].centre[1], boxes[i].centre[2], 1.0f};
      box.light.colour = {255, 255, 255, 255};
      box.light.radius = 20.0f;
      // Sizes are full edge lengths: 2.0 around x = 0 reaches from -1 to 1, so a player at x = 1.5
      // is outside.
      box.invBoxTransform = W::BoxLightInverseTransform(boxes[i].centre, boxes[i].size);
      box.insideMarker = boxes[i].marker;
      desc.boxLights.push_back(box);
      zone.worldLights.push_back(box.light.guid);
      // The list refers to lights by their index in worldLights. Both grow by one entry per pass,
      // so i is the right index; it must fit in 16 bits.
      zone.worldLightLists[0].push_back(static_cast<std::uint16_t>(i));
    }
    // Node 0 has to name list 0, or the zone would carry the lights without any node referring to
    // them.
    zone.nodes[0].worldLightList = 0;
    // Held by pointer, so the image stays where it is when the vector grows after its data has
    // been handed to the loader.
    lightImages.push_back(std::make_unique<playertest::Image>(W::WriteLightTable(desc)));
    TULM::LightTocListNode* list = lighting->LoadLightTable(lightImages.back()->Data(), lightImages.back()->size);
    ASSERT_NE(nullptr, list);
    lightTables.push_back(list);
    zoneImages.push_back(W::WriteZoneTree(zone));
    TULM::KdTree* tree =
        scene->LoadZone(zoneImages.back().data(), zoneImages.back().size(), TULM::Common::guid128_t(7, 0, 0, 1));
    ASSERT_NE(nullptr, tree);
    sceneZones.push_back(tree);
  }
  std::unique_ptr<TULM::SceneManager> scene;
  std::unique_ptr<TULM::LightingManager> lighting;
  std::vector<std::unique_ptr<playertest::Image>> lightImages;
  std::vector<std::vector<std::uint8_t>> zoneImages;
  std::vector<TULM::LightTocListNode*> lightTables;
  std::vector<TULM::KdTree*> sceneZones;
  // A zone mesh's floor just below the player's feet, of the material: what
  // the cache's down test stands on.
  hkRigidBody* ZoneFloor(const KZMaterial& material) {
    const PXD::CAttributePacket& packet =
        Bind(W::ChunkedPacketWriter("ZoneMeshEntity").InstanceId({0x5EED0003, 7, 0x20E, 1}).Finish());
    // The entity that the floor body will point to; the fixture owns it, as the body is only given
    // the raw pointer.
    zones.push_back(std::make_unique<TULM::Modules::ZoneMeshEntity>(packet, 0));
    hkRigidBody* body = WorldBox(hkVector4(-3, -1.0f, -3), hkVector4(3, -0.05f, 3), material);
    TULM::Havok::SetEntity(*body, zones.back().get());
    // The same number as the first word of the InstanceId above; keep the two in step.
    body->editProperty(TULM::Havok::kPropertyStreamId, hkPropertyValue(hkUint64{0x5EED0003}));
    return body;
  }
  std::vector<std::unique_ptr<TULM::Modules::ZoneMeshEntity>> zones;

  // The sixteen floats are an identity rotation with the position in the last row, so the
  // character stands at height 0 at (x, z).
  std::unique_ptr<NPC> At(float x, float z) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto npc = std::make_unique<NPC>(packet);
    npc->HandleAttributes(packet);
    return npc;
  }
};

// The wall's near face is at z = 1.0, so the character at 2.5 is behind it and the one at 0.7 in
// front. Brick's flag 0x10000 shares a bit with the mask 0x30000 but none with 0x100, which is why
// the same wall blocks under one mask and not the other.
TEST_F(WorldQueries, AWallBlocksOnlyACharacterBeyondItInItsDirection) {
  static KZMaterial brick(7, 0x10000);
  // A wall 1.0 ahead (+z).
  Box(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 2.0f), TULM::Havok::AsFilterInfo(&brick));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  // PerformTests runs one slot of the cache's tests per frame, so several frames pass before the
  // forward and backward probes are read.
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  const std::unique_ptr<NPC> beyond = At(0.0f, 2.5f);
  const std::unique_ptr<NPC> before = At(0.0f, 0.7f);
  const std::unique_ptr<NPC> behind = At(0.0f, -2.5f);
  EXPECT_TRUE(p->IsCollisionBlockingTarget(beyond.get(), 3.0f, 0.0f, 0x30000));
  EXPECT_FALSE(p->IsCollisionBlockingTarget(before.get(), 3.0f, 0.0f, 0x30000)) << "nearer than the wall";
  EXPECT_FALSE(p->IsCollisionBlockingTarget(behind.get(), 3.0f, 0.0f, 0x30000))
      << "the backward probe is clear";
  EXPECT_FALSE(p->IsCollisionBlockingTarget(beyond.get(), 3.0f, 0.0f, 0x100)) << "another material";
  // No target counts as not blocked, whatever the cache holds.
  EXPECT_FALSE(p->IsCollisionBlockingTarget(nullptr, 3.0f, 0.0f, 0x30000));
}

// The circle is cut into eight sectors of 45 degrees, with edges near cos 22.5 = 0.924 and cos
// 67.5 = 0.383. The projection picks the sector and the sign of the side picks the hand, positive
// being left. The rows sit on or near the edges: 0.924 is still forward while 0.9 is diagonal, and
// -0.924 is still diagonal while -0.93 is backward.
TEST(WorldQueryProbes, TheProbeFollowsTheTargetsProjectionOnTheForwardAxis) {
  struct Case {
    float projection, side;
    std::uint32_t probe;
  } cases[] = {
      {1.0f, 0.0f, Cache::kForward},          {0.924f, 0.0f, Cache::kForward},  // the edge is forward
      {0.9f, 0.4f, Cache::kForwardLeft},      {0.9f, -0.4f, Cache::kForwardRight},
      {0.383f, 0.9f, Cache::kForwardLeft},    {0.0f, 1.0f, Cache::kLeft},
      {0.0f, -1.0f, Cache::kRight},           {-0.383f, 0.9f, Cache::kBackLeft},
      {-0.924f, -0.4f, Cache::kBackRight},    {-0.93f, 0.3f, Cache::kBackward},
      {-1.0f, 0.0f, Cache::kBackward},  // exactly behind
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.probe, Player::ProbeDirection(c.projection, c.side)) << c.projection << " " << c.side;
}

// Bit 0x800 makes the ground count as inside. Bit 0x4000 on top of it leaves the player inside but
// takes away the lit answer when no box light is there to give it. The street has neither bit.
TEST_F(WorldQueries, InsideFollowsTheGroundsMaterialAndLitAsInsideIsAnsweredOncePerFrame) {
  static KZMaterial indoors(3, 0x800);
  static KZMaterial porch(3, 0x800 | 0x4000);
  static KZMaterial street(3, 0x1);
  struct Case {
    const KZMaterial* ground;
    bool inside, litInside;
  } cases[] = {{&indoors, true, true}, {&porch, true, false}, {&street, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ground->m_materialFlags);
    hkRigidBody* floor = ZoneFloor(*c.ground);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    CacheFrame(*p);
    EXPECT_EQ(c.inside, p->IsInside());
    EXPECT_EQ(static_cast<std::uint32_t>(c.ground->m_materialFlags), p->GetEnvCacheSupportingMaterialFlags());
    EXPECT_EQ(c.litInside, p->IsWhereLitAsInside());
    EXPECT_TRUE(p->TestPlayerFlag(PF::LitAsInsideValid));
    // Later in the same frame the ground changes: the frame's answer holds.
    world->removeEntity(floor);
    // Box gave up its own reference, so the body may be gone after removeEntity; erase merely
    // compares the pointer. The entry must go, or TearDown would remove the body a second time.
    std::erase(bodies, floor);
    g_cacheFrame += 5;  // and the cache's down test is stale
    EXPECT_EQ(c.litInside, p->IsWhereLitAsInside());
    // With the floor gone, the renewed test finds no ground, so even the indoors case turns false
    // for both questions.
    p->ClearPlayerFlag(PF::LitAsInsideValid);  // the next frame: the down test runs again
    EXPECT_FALSE(p->IsWhereLitAsInside());
    EXPECT_FALSE(p->IsInside());
    Destroy(p);
  }
}

// The queried point is 2.0 above the player, at (0, 2, 0) to begin with. The unmarked box contains
// it; the marked one spans x from 4 to 6 and does not, so neither lights him as inside until the
// first box gets its marker.
TEST_F(WorldQueries, APorchIsLitAsInsideOnlyUnderAMarkedBoxLightAboveThePlayer) {
  static KZMaterial porch(3, 0x800 | 0x4000);
  ZoneFloor(porch);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  CacheFrame(*p);
  EXPECT_TRUE(p->IsInside());
  EXPECT_FALSE(p->IsWhereLitAsInside()) << "no box light";
  // An unmarked box around the point 2.0 above him, a marked one beside it.
  BoxLights({{{0.0f, 2.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, 0}, {{5.0f, 2.0f, 0.0f}, {2.0f, 2.0f, 2.0f}, 1}});
  // The answer given before the lights existed is still held by this flag; without clearing it the
  // next check would pass without looking at the boxes.
  p->ClearPlayerFlag(PF::LitAsInsideValid);
  EXPECT_FALSE(p->IsWhereLitAsInside());
  // The box around that point becomes a marked one.
  auto* around = static_cast<TULM::Modules::TULMBoxLight*>(lighting->FindTULMLightByGuid(LightId(0)));
  ASSERT_NE(nullptr, around);
  around->m_insideMarker = 1;
  EXPECT_FALSE(p->IsWhereLitAsInside()) << "the frame's answer holds";
  p->ClearPlayerFlag(PF::LitAsInsideValid);
  EXPECT_TRUE(p->IsWhereLitAsInside());
  // Outside the box (the player 1.5 aside) it is not.
  p->SetPosition(ZwV3d{1.5f, 0.0f, 0.0f});
  p->ClearPlayerFlag(PF::LitAsInsideValid);
  EXPECT_FALSE(p->IsWhereLitAsInside());
}

// The flag, the timer and the reference argument work together: each call without ground takes one
// from the timer, and present turns true when ground is found or the timer reaches 0. Either way
// the wait ends and the timer is left at 0.
TEST_F(WorldQueries, AfterAGrappleTheGroundBelowIsFoundOrTheTimerRunsOut) {
  constexpr int kGravityAfterGrapple = 56;
  static KZMaterial ground(2, static_cast<int>(0x80000000u));
  // He starts at height 2.0, and the empty function adds nothing to his packet.
  Player* p = MakePlayer({0.0f, 2.0f, 0.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);

  // Nothing below: two frames of the timer, then treated as supported.
  p->SetPlayerFlag(kGravityAfterGrapple);
  p->SetPlayerFlag(PF::SupportCheckSuspended);
  p->m_ReenableGravityAfterGrappleTimer = 2;
  bool present = false;
  p->ReactToStateOfSupportGeometry(present);
  EXPECT_FALSE(present);
  EXPECT_EQ(1, p->m_ReenableGravityAfterGrappleTimer);
  EXPECT_TRUE(p->TestPlayerFlag(PF::SupportCheckSuspended));
  // The argument is also the result, so it is reset before each call; a true left from the last
  // one would hide a failure.
  present = false;
  p->ReactToStateOfSupportGeometry(present);
  EXPECT_TRUE(present) << "the timer ran out";
  EXPECT_EQ(0, p->m_ReenableGravityAfterGrappleTimer);
  EXPECT_FALSE(p->TestPlayerFlag(kGravityAfterGrapple));
  EXPECT_FALSE(p->TestPlayerFlag(PF::SupportCheckSuspended));
  EXPECT_FLOAT_EQ(2.0f, p->GetPosition().y) << "nothing was hit: the player stays";

  // The player sunk 0.5 into the ground: he is put on it.
  WorldBox(hkVector4(-3, 0.0f, -3), hkVector4(3, 2.5f, 3), ground);
  p->SetPlayerFlag(kGravityAfterGrapple);
  // Finding ground ends the wait at once: the timer goes from 5 to 0, not to 4.
  p->m_ReenableGravityAfterGrappleTimer = 5;
  present = false;
  p->ReactToStateOfSupportGeometry(present);
  EXPECT_TRUE(present);
  // The box's top at 2.5 plus a gap of 0.01. He was at 2.0, inside the box, so the search has to
  // start above his feet.
  EXPECT_NEAR(2.51f, p->GetPosition().y, 1e-3f);
  EXPECT_EQ(0, p->m_ReenableGravityAfterGrappleTimer);

  // While a teleport is pending nothing is looked for.
  p->SetPlayerFlag(kGravityAfterGrapple);
  p->SetPlayerFlag(PF::TeleportPending);
  p->SetPlayerFlag(PF::SupportCheckSuspended);
  // The ground is still there and the timer has one frame left, so without the pending teleport
  // this call would end the wait. The unchanged timer and flag show that it returned early.
  p->m_ReenableGravityAfterGrappleTimer = 1;
  present = false;
  p->ReactToStateOfSupportGeometry(present);
  EXPECT_FALSE(present);
  EXPECT_EQ(1, p->m_ReenableGravityAfterGrappleTimer);
  EXPECT_TRUE(p->TestPlayerFlag(PF::SupportCheckSuspended));
}

// m_time holds the time of the last bump, so a contact that is turned down shows as an unchanged
// m_time. Each refused contact fails on one condition: speed, slope, material or interval.
TEST_F(WorldQueries, BumpsComeAtMostEveryTwoSecondsOnSteepGroundWithAMaterialAtSpeed) {
  static KZMaterial brick(7, 0x10000);
  hkRigidBody* wall = WorldBox(hkVector4(-3, -1, 1.0f), hkVector4(3, 3, 2.0f), brick);
  // On the same layer as the wall, but its shape names no material.
  hkRigidBody* bare = Box(hkVector4(-3, -1, -2.0f), hkVector4(3, 3, -1.0f), WorldWord());
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto& listener = p->m_playerProxyListener;
  // ny is the upward part of the contact normal: 0 for an upright face, 0.5 for a slope. The
  // normal is not scaled to unit length.
  auto contact = [](hkRigidBody* body, float ny) {
    hkRootCdPoint point{};
    point.m_contact.m_position = hkVector4(0, 1, 1);
    point.m_contact.m_separatingNormal = hkVector4(0, ny, -1);
    point.m_rootCollidableB = body->getCollidable();
    // The body's shape is a single box, so there is no child shape for a key to name.
    point.m_shapeKeyB = HK_INVALID_SHAPE_KEY;
    return point;
  };
  TULM::Time::g_elapsedTimeMSec = 10000;
  listener.m_time = 0;
  listener.m_squaredSpeed = 1.0f;
  listener.contactPointAddedCallback(contact(wall, 0.0f));
  EXPECT_EQ(0u, listener.m_time) << "walking pace makes no bump";
  // The field is the speed squared, so 4.0 means a speed of 2, against 1 before.
  listener.m_squaredSpeed = 4.0f;
  listener.contactPointAddedCallback(contact(wall, 0.5f));
  EXPECT_EQ(0u, listener.m_time) << "a slope is no wall";
  listener.contactPointAddedCallback(contact(bare, 0.0f));
  EXPECT_EQ(0u, listener.m_time) << "no material, no effect";
  listener.contactPointAddedCallback(contact(wall, 0.0f));
  EXPECT_EQ(10000u, listener.m_time);
  // 12000 - 10000 is exactly 2000 ms and is refused; one millisecond later the difference is 2001
  // and the bump is taken.
  TULM::Time::g_elapsedTimeMSec = 12000;
  listener.contactPointAddedCallback(contact(wall, 0.0f));
  EXPECT_EQ(10000u, listener.m_time) << "two seconds are not more than two";
  TULM::Time::g_elapsedTimeMSec = 12001;
  listener.m_squaredSpeed = 30.0f;
  listener.contactPointAddedCallback(contact(wall, 0.0f));
  EXPECT_EQ(12001u, listener.m_time);
  // A clock behind the last bump (a new level) starts again.
  TULM::Time::g_elapsedTimeMSec = 5000;
  listener.contactPointAddedCallback(contact(wall, 0.0f));
  EXPECT_EQ(5000u, listener.m_time);
}

TEST_F(WorldQueries, TheMissionResiduesAndTheFoundVehicle) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  // Any starting value other than the expected one would do; decltype keeps the cast matched to
  // the field's type.
  p->m_vehicleSeatPreference = static_cast<decltype(p->m_vehicleSeatPreference)>(1);
  p->CleanupMissionResidues();
  EXPECT_EQ(TULM::Modules::SEAT_CLOSEST_FRONT, p->m_vehicleSeatPreference);
  EXPECT_EQ(nullptr, p->GetFoundVehicle());
  EXPECT_EQ(nullptr, p->GetChaseManager());
}

}  // namespace
