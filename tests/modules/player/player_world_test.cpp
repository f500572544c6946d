// The player among walls: the environment cache's rays and queries, the
// box compensation and the firearm test against a wall, the posture
// phantoms, the animation variables, and the design controls.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "animation/chr_cntl_extensions.h"
#include "animation/chr_cntl_view.h"
#include "modules/envcollisioncache/env_collision_cache.h"
#include "modules/npc/npc.h"
#include "modules/player/groundmovement/player_movement.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player_design_control.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/wqt/wqt_var_fn_table.h"
#include "navigation/graph_fixture.h"
#include "framework/core/graphics/zone_mesh.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "player_walls_support.h"
#include "writers/player_design_control_writer.h"

namespace {

using playertest::Player;
using TULM::Modules::EnvCollisionCache;
using TULM::Modules::PlayerDesignControl;
namespace PF = TULM::Modules::PlayerFlags;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;

using playertest::PlayerAmongWalls;
using playertest::g_cacheFrame;

TEST_F(PlayerAmongWalls, TheCacheCastsAtMostThreeRaysAFrameAndAnswersFromWhatItKept) {
  KZMaterial brick(7, 0x10800);
  // A wall 1.5 ahead (+z) and a floor below on the world layer that is no
  // zone mesh.
  Box(hkVector4(-3, -1, 1.5f), hkVector4(3, 3, 2.5f), H::AsFilterInfo(&brick));
  Box(hkVector4(-3, -1.0f, -3), hkVector4(3, -0.5f, 3), WorldWord());
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  ASSERT_EQ(cache.GetNumDirectionTests(), 9u);
  const std::uint32_t slots[9] = {0, 0, 0, 1, 1, 2, 2, 3, 3};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(cache.GetTests()[i].m_frameIdx, slots[i]) << i;

  std::uint32_t before = cache.GetNumRaysCast();
  for (int f = 0; f < 4; ++f) {
    CacheFrame(*p);
    EXPECT_LE(cache.GetNumRaysCast() - before, 3u) << f;
    before = cache.GetNumRaysCast();
  }
  const EnvCollisionCache::TestResult* ahead = cache.QueryHit(EnvCollisionCache::kForward, 0);
  ASSERT_NE(ahead, nullptr);
  EXPECT_NEAR(ahead->m_contactPoint.z, 1.5f, 0.02f);
  EXPECT_NEAR(ahead->m_contactNormal.z, -1.0f, 1e-3f);
  EXPECT_EQ(ahead->m_pKZMaterial, &brick);
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kBackward, 0), nullptr);
  // The floor lies under the ray but is no zone mesh: no down hit.
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kDown, 1), nullptr);
  EXPECT_EQ(cache.GetSupportingZone(), 0u);

  // The material and angle filters of the closest hit.
  EXPECT_EQ(cache.QueryClosestHit(0x7, 0x800, 0.0f, 0.0f, 0, 0), ahead);
  EXPECT_EQ(cache.QueryClosestHit(0x7, 0x100, 0.0f, 0.0f, 0, 0), nullptr);
  EXPECT_EQ(cache.QueryClosestHit(0x7, 0, 1.0f, 0.0f, 0, 0), nullptr);
  EXPECT_EQ(cache.QueryClosestHit(0x2, 0, 0.0f, 0.3f, EnvCollisionCache::kForward, 0), ahead);
  EXPECT_EQ(cache.QueryClosestHit(0x2, 0, 0.0f, 0.3f, EnvCollisionCache::kLeft, 0), nullptr);

  // Stale after more frames than the span without tests.
  g_cacheFrame += 5;
  EXPECT_TRUE(cache.IsStale(EnvCollisionCache::kForward));
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kForward, 0), nullptr);
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kForward, 1), ahead);
  EXPECT_EQ(cache.QueryClosestHit(0x7, 0, 0.0f, 0.0f, 0, 0), nullptr);
  std::uint32_t frame = 0;
  EXPECT_EQ(cache.QueryHitAndFrameNum(EnvCollisionCache::kForward, frame), ahead);
  EXPECT_EQ(frame, ahead->m_frameNumOfTest);
  EXPECT_TRUE(cache.IsStale(0x400));  // no test of that direction
}

TEST_F(PlayerAmongWalls, NarrowedTestsAndTheDisabledCacheRunLess) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  EXPECT_EQ(cache.DisableTests(0x1FF), 0x1FFu);
  // Every direction comes back, also when nothing matched or was enabled.
  EXPECT_EQ(cache.DisableTests(0x1FF), 0x1FFu);
  EXPECT_EQ(cache.DisableTests(0x400), 0x1FFu);
  EXPECT_EQ(cache.GetNumEnabledTests(), 0u);
  for (std::uint32_t i = 0; i < 9; ++i) EXPECT_EQ(cache.GetTests()[i].m_frameIdx, 0u);
  std::uint32_t before = cache.GetNumRaysCast();
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  EXPECT_EQ(cache.GetNumRaysCast(), before);

  EXPECT_EQ(cache.EnableTests(0x102), 0x1FFu);
  EXPECT_EQ(cache.GetNumEnabledTests(), 2u);
  EXPECT_EQ(cache.GetTests()[1].m_frameIdx, 0u);
  EXPECT_EQ(cache.GetTests()[8].m_frameIdx, 2u);
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  EXPECT_EQ(cache.GetNumRaysCast() - before, 2u);

  cache.Disable();
  before = cache.GetNumRaysCast();
  p->m_envCollisionCache.Update(0.033f);
  EXPECT_EQ(cache.GetNumRaysCast(), before);
  // A cache never set up runs nothing, whatever the frame.
  EnvCollisionCache bare;
  bare.Init(p, 0, nullptr);
  bare.PerformTests();
  bare.Update(0.033f);
  bare.PerformTest(0x1FF);
  EXPECT_EQ(bare.GetNumRaysCast(), 0u);
  EXPECT_EQ(bare.QueryHit(EnvCollisionCache::kForward, 1), nullptr);
}

TEST_F(PlayerAmongWalls, ARayLeavingThePhantomMeetsTheWorldOnlyWhenNotForced) {
  Box(hkVector4(-3, -1, 3.0f), hkVector4(3, 3, 4.0f), WorldWord());
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  ZwV3d start;
  cache.GetRayCastsStartPt(start);
  const ZwV3d end{start.x, start.y, start.z + 5.0f};
  H::FilteredWorldRayCastInput input(start, end, 0x2, 0xFFFFFFFF, nullptr, 0);
  hkClosestRayHitCollector loose;
  cache.CastRay(input, loose, false);
  ASSERT_TRUE(loose.hasHit());
  EXPECT_NEAR(loose.getHit().m_hitFraction * 5.0f, 3.0f - start.z, 0.02f);
  hkClosestRayHitCollector forced;
  cache.CastRay(input, forced, true);
  EXPECT_FALSE(forced.hasHit());
  // A short ray inside the box meets only what overlaps the phantom.
  ASSERT_NE(cache.GetPhantom(), nullptr);
  const ZwV3d near{start.x, start.y, start.z + 1.9f};
  H::FilteredWorldRayCastInput shortRay(start, near, 0x2, 0xFFFFFFFF, nullptr, 0);
  hkClosestRayHitCollector inside;
  cache.CastRay(shortRay, inside, false);
  EXPECT_FALSE(inside.hasHit());
}

// Down rays count only zone meshes on the world layer: the supporting zone is
// the stream of the nearest one, passing over nearer props and zone meshes of
// other layers. A zone's floor that streams in while the cache's phantom
// stays put is met by the next down ray, with no world step between.
TEST_F(PlayerAmongWalls, TheDownRayFindsTheZoneFloorThatStreamsInUnderAStillPhantom) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  ASSERT_NE(cache.GetPhantom(), nullptr);
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kDown, 0), nullptr) << "no ground yet";
  const hkAabb still = cache.GetPhantom()->getAabb();

  // A zone's entity, as its zone mesh spawns it, and a body of its stream.
  std::vector<std::unique_ptr<TULM::Modules::ZoneMeshEntity>> zones;
  const auto zoneBody = [&](std::uint32_t zone, float top, unsigned int filter) {
    const PXD::CAttributePacket& packet =
        Bind(W::ChunkedPacketWriter("ZoneMeshEntity").InstanceId({zone, 7, 0x20E, 1}).Finish());
    zones.push_back(std::make_unique<TULM::Modules::ZoneMeshEntity>(packet, 0));
    auto* shape = new hkBoxShape(hkVector4(3, 0.1f, 3), 0.0f);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_position.set(0, top - 0.1f, 0);
    auto* body = new hkRigidBody(info);
    shape->removeReference();
    body->getCollidableRw()->setCollisionFilterInfo(filter);
    H::SetEntity(*body, zones.back().get());
    body->editProperty(H::kPropertyStreamId, hkPropertyValue(hkUint64{zone}));
    world->addEntity(body);
    body->removeReference();
    bodies.push_back(body);
  };
  constexpr std::uint32_t kStreet = 0x5EED0001, kLedge = 0x5EED0002;
  // Nearer than the floor: a prop of the world layer that is no zone mesh,
  // and a zone mesh on the object layer.
  Box(hkVector4(-3, -0.3f, -3), hkVector4(3, -0.2f, 3), WorldWord());
  zoneBody(kLedge, -0.4f, H::CalcFilterInfo(H::LAYER_OBJECT, 0, 0));
  zoneBody(kStreet, -0.6f, WorldWord());

  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  const hkAabb after = cache.GetPhantom()->getAabb();
  for (int axis = 0; axis < 3; ++axis) EXPECT_EQ(after.m_min(axis), still.m_min(axis)) << "the phantom stayed put";
  const EnvCollisionCache::TestResult* down = cache.QueryHit(EnvCollisionCache::kDown, 0);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(cache.GetSupportingZone(), kStreet);
  EXPECT_NEAR(down->m_contactPoint.y, -0.6f, 0.02f);
  EXPECT_NEAR(down->m_contactNormal.y, 1.0f, 1e-3f);
  ZwV3d start;
  cache.GetRayCastsStartPt(start);
  EXPECT_NEAR(down->m_distSqFromStartPt, (start.y + 0.6f) * (start.y + 0.6f), 0.05f);

  // The zone leaves: no ground, and no zone.
  for (int i = 0; i < 3; ++i) {
    world->removeEntity(bodies.back());
    bodies.pop_back();
  }
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  EXPECT_EQ(cache.QueryHit(EnvCollisionCache::kDown, 0), nullptr);
  EXPECT_EQ(cache.GetSupportingZone(), 0u);
}

// The support ray starts 0.25 above the character and reaches 1.0 down (100
// when the long cast is on): ground of a new stream counts when nearer than
// 1.0 and becomes the current zone, farther only while long-cast falling;
// ground of the current zone counts wherever the ray meets it.
TEST_F(PlayerAmongWalls, TheSupportRayTakesNearGroundOfANewStreamAndFarGroundOnlyWhenFalling) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  constexpr std::uint32_t kOld = 0x0AA0, kNew = 0x0BB0;
  constexpr std::uint32_t kLong = Player::kCharLongSupportCast, kFalling = Player::kCharLongCastFalling;
  struct Case {
    const char* name;
    float belowStart;  // the ground's top under the ray's start
    std::uint32_t stream;
    std::uint32_t flags;
    bool found;
    std::uint32_t zoneAfter;
  };
  const Case cases[] = {
      {"0.8 below in a new stream", 0.8f, kNew, 0, true, kNew},
      {"3.0 below: out of reach", 3.0f, kNew, 0, false, kOld},
      {"3.0 below on the long ray, not falling", 3.0f, kNew, kLong, false, kOld},
      {"3.0 below while long-cast falling", 3.0f, kNew, kLong | kFalling, true, kNew},
      {"3.0 below in the current zone", 3.0f, kOld, kLong, true, kOld},
      {"0.8 below in the current zone", 0.8f, kOld, 0, true, kOld},
  };
  for (const Case& c : cases) {
    const hkVector4 lo(-2, 0.25f - c.belowStart - 0.2f, -2), hi(2, 0.25f - c.belowStart, 2);
    hkRigidBody* ground = Box(lo, hi, WorldWord());
    ground->editProperty(H::kPropertyStreamId, hkPropertyValue(hkUint64{c.stream}));
    p->ClearVelocity();
    p->m_currentZoneGuid = kOld;
    p->m_characterFlags.mFlags = (p->m_characterFlags.mFlags & ~(kLong | kFalling | Player::kCharAnyStreamSupports)) |
                                 c.flags;
    EXPECT_EQ(p->CheckForSupportGeometry(), c.found) << c.name;
    EXPECT_EQ(p->m_currentZoneGuid, c.zoneAfter) << c.name;
    world->removeEntity(ground);
    std::erase(bodies, ground);
  }
}

// The surface probes against a brick wall ahead (+z, facing -z) on the
// first world group with the inside bit 0x800.
TEST_F(PlayerAmongWalls, SurfaceProbesNeedTheNormalTheMaterialsAndTheReach) {
  KZMaterial brick(7, 0x10800);
  Box(hkVector4(-3, -1, 1.5f), hkVector4(3, 3, 2.5f), H::AsFilterInfo(&brick));
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  ZwV3d start;
  cache.GetRayCastsStartPt(start);
  const ZwV3d facing{0.0f, 0.0f, -1.0f};
  const ZwV3d onWall{start.x, start.y, 1.5f};
  ZwV3d hit{0.0f, 0.0f, 0.0f};
  EXPECT_TRUE(TULM::Modules::SurfaceCheck(cache, start, onWall, facing, 0x10000, 0x800, &hit));
  EXPECT_NEAR(hit.z, 1.5f, 0.02f);
  EXPECT_NEAR(hit.x, start.x, 1e-3f);
  struct Case {
    const char* what;
    ZwV3d end, normal;
    std::uint32_t outer, inner;
    bool hits;
  } cases[] = {
      {"another normal", onWall, {0.0f, 0.0f, 1.0f}, 0x10000, 0x800, false},
      {"a normal 0.02 off", onWall, {0.02f, 0.0f, -1.0f}, 0x10000, 0x800, false},
      {"no inner bit shared", onWall, facing, 0x10000, 0x80, false},
      {"the other group as filter", onWall, facing, 0x20000, 0x800, false},
      {"0.04 short: reached past", {start.x, start.y, 1.46f}, facing, 0x10000, 0x800, true},
      {"0.1 short", {start.x, start.y, 1.4f}, facing, 0x10000, 0x800, false},
      {"no length", start, facing, 0x10000, 0x800, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(TULM::Modules::SurfaceCheck(cache, start, c.end, c.normal, c.outer, c.inner), c.hits) << c.what;

  // An edge: straight at the wall's plane beside its end there is nothing.
  EXPECT_FALSE(TULM::Modules::CheckForEdge(cache, start, onWall, facing, 0x10000, 0x800));
  const ZwV3d beside{start.x + 3.5f, start.y, start.z};
  EXPECT_TRUE(TULM::Modules::CheckForEdge(cache, beside, ZwV3d{3.5f, start.y, 1.5f}, facing, 0x10000, 0x800));
}

// RefineStartPoint: a wall solid 0.4 to both sides leaves the point; one
// that ends on the left moves it right, once when the surface is then
// found, twice when it still is not. Each case has a world of its own (the
// cache's phantom is made with the first ray, among the bodies there are).
struct RefineCase {
  float wallEnd;  // the wall runs from x -3 to here, beside the ray start
  float moved;    // along x
};
class RefiningAmongWalls : public PlayerAmongWalls, public ::testing::WithParamInterface<RefineCase> {};

TEST_P(RefiningAmongWalls, MovesTheStartAwayFromAnEnd) {
  KZMaterial brick(7, 0x10800);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  EnvCollisionCache& cache = p->m_envCollisionCache;
  ZwV3d start;
  cache.GetRayCastsStartPt(start);
  Box(hkVector4(-3, -1, 1.5f), hkVector4(start.x + GetParam().wallEnd, 3, 2.5f), H::AsFilterInfo(&brick));
  const ZwV3d facing{0.0f, 0.0f, -1.0f};
  const ZwV3d surface{start.x, start.y, 1.5f};
  // Facing +z, right is -x.
  ZwV3d refined{5.0f, 1.0f, 0.0f};
  TULM::Modules::RefineStartPoint(cache, refined, surface, facing, 0x10000, 0x800);
  EXPECT_NEAR(refined.x, 5.0f + GetParam().moved, 1e-4f);
  EXPECT_EQ(refined.y, 1.0f);
  EXPECT_NEAR(refined.z, 0.0f, 1e-4f);
}

INSTANTIATE_TEST_SUITE_P(WallEnds, RefiningAmongWalls,
                         ::testing::Values(RefineCase{3.0f, 0.0f}, RefineCase{0.3f, -0.16f},
                                           RefineCase{0.2f, -0.32f}));

TEST_F(PlayerAmongWalls, BoxCompensationPushesOffTheWallRampedAndLimited) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  // The box of a character without bones sits at its position; the wall's
  // face lies inside it.
  Box(hkVector4(-2, -1, -2), hkVector4(0.0f, 3, 2), WorldWord());
  p->SetAABBCollCompFlag(true, false, 0.05f);
  const float dt = TULM::Time::g_simFrameTimeInSec;
  float pushed[3];
  for (float& x : pushed) {
    p->ClearVelocity();
    p->ApplyAABBCollisionCompensation(false);
    x = p->m_characterProxy.m_vLinearVelocity.x * dt;
    EXPECT_NEAR(p->m_characterProxy.m_vLinearVelocity.z, 0.0f, 1e-4f);
  }
  EXPECT_NEAR(pushed[0], 0.05f, 1e-4f);  // the ramp
  EXPECT_GT(pushed[1], pushed[0] - 1e-6f);
  EXPECT_LE(pushed[2], 0.2f + 1e-5f);
  EXPECT_GT(pushed[2], 0.0f);  // away from the wall, never into it

  // Two requests need two releases; the pushes stay until then.
  p->SetAABBCollCompFlag(true, false, 0.05f);
  p->SetAABBCollCompFlag(false, false, 0.05f);
  EXPECT_NE(p->m_characterFlags.mFlags & Player::kCharBoxCompensation, 0u);
  EXPECT_NE(p->m_prevAABBCompX, 0.0f);
  p->SetAABBCollCompFlag(false, false, 0.05f);
  EXPECT_EQ(p->m_characterFlags.mFlags & Player::kCharBoxCompensation, 0u);
  EXPECT_EQ(p->m_prevAABBCompX, 0.0f);
  EXPECT_EQ(p->m_AABBCompSetCount, 0);
  p->SetAABBCollCompFlag(false, false, 0.05f);
  EXPECT_EQ(p->m_AABBCompSetCount, 0);

  // A time scale of 0 leaves the velocity alone.
  TULM::Time::g_simFrameTimeInSec = 0.0f;
  p->m_characterProxy.m_vLinearVelocity = ZwV3d{0.5f, 0.0f, 0.0f};
  p->SetAABBCollCompFlag(true, false, 0.05f);
  p->ApplyAABBCollisionCompensation(false);
  EXPECT_EQ(p->m_characterProxy.m_vLinearVelocity.x, 0.5f);
  TULM::Time::g_simFrameTimeInSec = dt;
}

// In an execution (paired with a grab partner, master states 33 to 45) with
// either character on a surface of material flag 0x100, the box is pushed by
// up-facing slopes steeper than y 0.3 as well; otherwise walls alone push.
TEST_F(PlayerAmongWalls, AnExecutionOnAnAllowingSurfaceIsPushedBySlopesToo) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto partner = std::make_unique<TULM::Modules::NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
  const auto point = [](float nx, float ny) {
    hkRootCdPoint c{};
    c.m_contact.m_separatingNormal.set(nx, ny, 0.0f);
    c.m_contact.m_distance = -0.1f;
    return c;
  };
  const hkRootCdPoint slope = point(0.6f, 0.8f), wall = point(1.0f, 0.0f), ceiling = point(0.6f, -0.8f),
                      shallow = point(0.96f, 0.28f);
  struct Case {
    const char* name;
    int masterState;
    bool grab;
    std::int32_t ownFlags, partnerFlags;
    bool slopes;
  };
  const Case cases[] = {
      {"an execution on an allowing surface", 35, true, 0x100, 0, true},
      {"the partner on it", 33, true, 0, 0x100, true},
      {"the last execution state, among other flags", 45, true, 0x900, 0, true},
      {"no allowing surface", 35, true, 0x800, 0x800, false},
      {"a strangle is no execution", 31, true, 0x100, 0x100, false},
      {"past the executions", 46, true, 0x100, 0x100, false},
      {"no grab partner", 35, false, 0x100, 0x100, false},
  };
  for (const Case& c : cases) {
    p->m_pPairedInfo.m_InPairedAnim = 1;
    p->m_pPairedInfo.m_Type = 1;
    p->m_pPairedInfo.m_pPairedAnimEntity = partner.get();
    p->m_pPairedInfo.m_MasterState = c.masterState;
    p->m_pGrabInfo.m_pGrabbedSentient = c.grab ? partner.get() : nullptr;
    p->m_characterProxy.m_supportingKZMaterialFlags = c.ownFlags;
    partner->m_characterProxy.m_supportingKZMaterialFlags = c.partnerFlags;
    EXPECT_EQ(p->CompensatesOnSlopes(), c.slopes) << c.name;
    EXPECT_EQ(p->TestContactPtSlope(slope), c.slopes) << c.name;
    EXPECT_EQ(p->TestContactPtSlope(wall), !c.slopes) << c.name;
    EXPECT_EQ(p->TestContactPtSlope(shallow), !c.slopes) << c.name << ": y 0.28 is a wall, not a slope";
    EXPECT_FALSE(p->TestContactPtSlope(ceiling)) << c.name;
  }

  // The box on a slope of normal (0.6, 0.8, 0): pushed along the slope's
  // x in the execution, not at all once the surface allows it no more.
  hkRigidBodyCinfo info;
  auto* shape = new hkBoxShape(hkVector4(2, 1, 2), 0.0f);
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_FIXED;
  const float half = -0.5f * std::atan2(0.6f, 0.8f);  // turns +y onto (0.6, 0.8, 0)
  info.m_rotation = hkQuaternion(0.0f, 0.0f, std::sin(half), std::cos(half));
  info.m_position.set(-0.6f * 0.95f, -0.8f * 0.95f, 0.0f);  // its top 0.05 beyond the centre
  auto* ramp = new hkRigidBody(info);
  shape->removeReference();
  ramp->getCollidableRw()->setCollisionFilterInfo(WorldWord());
  world->addEntity(ramp);
  ramp->removeReference();
  bodies.push_back(ramp);
  p->m_pGrabInfo.m_pGrabbedSentient = partner.get();
  p->m_pPairedInfo.m_MasterState = 35;
  const float dt = TULM::Time::g_simFrameTimeInSec;
  partner->m_characterProxy.m_supportingKZMaterialFlags = 0;
  for (const bool allows : {true, false}) {
    p->m_characterProxy.m_supportingKZMaterialFlags = allows ? 0x100 : 0;
    p->SetAABBCollCompFlag(true, false, 0.05f);
    p->ClearVelocity();
    p->ApplyAABBCollisionCompensation(false);
    const float x = p->m_characterProxy.m_vLinearVelocity.x * dt;
    if (allows)
      EXPECT_NEAR(x, 0.05f, 1e-4f) << "pushed up the slope's way, ramped";
    else
      EXPECT_NEAR(x, 0.0f, 1e-5f) << "a slope is no wall";
    p->SetAABBCollCompFlag(false, false, 0.05f);
  }
  p->ResetPairedInfo();
  p->m_pGrabInfo.m_pGrabbedSentient = nullptr;
}

TEST_F(PlayerAmongWalls, AGunAgainstTheWallIsBlocked) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  constexpr int kBlocked = 54;
  p->m_LogicalInfo.m_ExcludeTime[7] = 0.5f;
  p->SetPlayerFlag(41);
  p->ApplyFirearmCapsuleCollisionCompensation(false);
  EXPECT_FALSE(p->GetBehaviorFlag(kBlocked));
  hkRigidBody* wall = Box(hkVector4(-2, -1, 0.4f), hkVector4(2, 3, 1.0f), WorldWord());
  p->ApplyFirearmCapsuleCollisionCompensation(false);
  EXPECT_TRUE(p->GetBehaviorFlag(kBlocked));
  EXPECT_FALSE(p->TestPlayerFlag(41));
  EXPECT_EQ(p->m_LogicalInfo.m_ExcludeTimer[7], 0.5f);
  // Clear of the wall it stays blocked until the timer runs out and the
  // player has moved.
  world->removeEntity(wall);
  std::erase(bodies, wall);
  p->ApplyFirearmCapsuleCollisionCompensation(false);
  EXPECT_TRUE(p->GetBehaviorFlag(kBlocked));
  p->m_LogicalInfo.m_ExcludeTimer[7] = 0.0f;
  p->SetPlayerFlag(41);
  p->ApplyFirearmCapsuleCollisionCompensation(false);
  EXPECT_FALSE(p->GetBehaviorFlag(kBlocked));
}

TEST_F(PlayerAmongWalls, PosturesSwapThePhantomsAndTheCrouch) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->m_characterProxy.m_pCharacterProxy, nullptr);
  const H::CharacterPhantom* standing = p->m_characterProxy.m_pPhantomShapeStanding;
  struct Step {
    std::int8_t posture;
    bool prone, kneeling, crouchFlag;
  };
  const Step steps[] = {
      {4, false, false, true},  {2, true, false, true},  {3, true, false, true},   {1, false, true, true},
      {2, true, false, true},   {0, false, false, false}, {1, false, true, false}, {4, false, false, true},
      {0, false, false, false},
  };
  for (const Step& s : steps) {
    p->SetPosture(s.posture);
    EXPECT_EQ(p->m_pPronePhantom != nullptr, s.prone) << int(s.posture);
    EXPECT_EQ(p->m_pKneelingPhantom != nullptr, s.kneeling) << int(s.posture);
    EXPECT_EQ(p->GetBehaviorFlag(1), s.crouchFlag) << int(s.posture);
    if (s.prone) {
      EXPECT_EQ(p->m_characterProxy.m_pPhantomShapeActive, p->m_pPronePhantom);
    }
    if (s.kneeling) {
      EXPECT_EQ(p->m_characterProxy.m_pPhantomShapeActive, p->m_pKneelingPhantom);
    }
  }
  EXPECT_EQ(p->m_characterProxy.m_pPhantomShapeActive, standing);
  // Destroyed while lying down: the phantom goes with it (the world's
  // live-object count is checked when the test ends).
  p->SetPosture(2);
  Destroy(p);
}

TEST_F(PlayerAmongWalls, ProxySizesAndSpatialTests) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  struct Case {
    int posture, dimension;
    float want;
  };
  const Case cases[] = {{0, 0, p->m_ProxyDimensions[0][0]}, {3, 1, p->m_ProxyDimensions[3][1]},
                        {4, 0, 0.0f}, {0, 2, 0.0f}, {-1, 0, 0.0f}, {0, -1, 0.0f}};
  for (const Case& c : cases)
    EXPECT_EQ(p->GetProxyInfo(static_cast<std::int8_t>(c.posture), static_cast<std::int8_t>(c.dimension)), c.want)
        << c.posture << " " << c.dimension;
  EXPECT_EQ(p->CheckEntityAlignment(nullptr, 1.0f), 0);
  EXPECT_EQ(p->CheckEntityGroundDiff(nullptr, 1.0f), 0);
  EXPECT_EQ(p->CheckParentEntityAlignment(nullptr, 1.0f), 0);
  EXPECT_EQ(p->CheckTargetRangeSq(100.0f), 0);
}

TEST_F(PlayerAmongWalls, OnA45DegreeSlopeDownhillMotionIsPressedOntoIt) {
  // A slab tilted 45 degrees about z, falling towards +x, under the player.
  auto* shape = new hkBoxShape(hkVector4(3.0f, 0.1f, 3.0f), 0.0f);
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_position.set(0.0f, -0.15f, 0.0f);
  info.m_rotation.setAxisAngle(hkVector4(0, 0, 1), -0.78539816f);
  auto* slab = new hkRigidBody(info);
  shape->removeReference();
  slab->getCollidableRw()->setCollisionFilterInfo(WorldWord());
  world->addEntity(slab);
  slab->removeReference();
  bodies.push_back(slab);
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 20; ++i) {
    p->ClearVelocity();
    p->UpdateCharacterProxy(TULM::Time::g_simFrameTimeInSec);
  }
  ASSERT_TRUE(p->m_characterProxy.m_siSupportingSurfaceInfo.m_isSupported);
  ZwV3d out;
  p->ResolveSupportingSurfaceSlopeComponent(ZwV3d{1.0f, 0.0f, 0.0f}, out);
  EXPECT_NEAR(out.y, -1.0f, 0.05f);
  EXPECT_EQ(out.x, 1.0f);
  // Uphill keeps the motion.
  p->ResolveSupportingSurfaceSlopeComponent(ZwV3d{-1.0f, 0.0f, 0.0f}, out);
  EXPECT_EQ(out.y, 0.0f);
  // The entity follows the proxy.
  const hkVector4& at = p->m_characterProxy.m_pCharacterProxy->getPosition();
  EXPECT_EQ(p->GetPosition().y, at(1));
}

TEST_F(PlayerAmongWalls, TheBoxAndCentroidAreTheProxysWhicheverWayTheyAreAsked) {
  Player* p = MakePlayer({1.0f, 0.0f, 2.0f}, [](quillmoor::writers::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->m_characterProxy.m_pCharacterProxy, nullptr);
  const TULM::Framework::Entity& e = *p;
  ZwV3d lo, hi, wantLo, wantHi, c, rlo, rhi;
  e.GetAABBMinsMaxs(lo, hi);
  p->m_characterProxy.GetAABBMinsMaxs(wantLo, wantHi);
  EXPECT_EQ(lo.x, wantLo.x);
  EXPECT_EQ(lo.y, wantLo.y);
  EXPECT_EQ(hi.z, wantHi.z);
  // Around the character, a standing person's height.
  EXPECT_LT(lo.x, 1.0f);
  EXPECT_GT(hi.x, 1.0f);
  EXPECT_LT(lo.z, 2.0f);
  EXPECT_GT(hi.z, 2.0f);
  EXPECT_GT(hi.y - lo.y, 1.5f);
  e.GetCentroid(c);
  EXPECT_FLOAT_EQ(c.y, 0.5f * (lo.y + hi.y));
  EXPECT_FLOAT_EQ(c.x, 0.5f * (lo.x + hi.x));
  e.GetAABBMinsMaxsRelative(rlo, rhi);
  EXPECT_NEAR(rlo.y, lo.y - c.y, 1e-5f);
  EXPECT_NEAR(rhi.x, hi.x - c.x, 1e-5f);
}

TEST_F(PlayerAmongWalls, UprightTurnsTheUpAxisAndKeepsTheHeading) {
  Player* p = MakePlayer({1.0f, 0.0f, 2.0f}, [](quillmoor::writers::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  struct Case {
    const char* what;
    ZwV3d right, up, at;  // the frame before
    ZwV3d newUp;
    ZwV3d wantRight, wantAt;
  };
  const Case cases[] = {
      {"pitched up, facing +x", {0, 0, -1}, {-0.6f, 0.8f, 0}, {0.8f, 0.6f, 0}, {0, 1, 0}, {0, 0, -1}, {1, 0, 0}},
      {"upright, tilted up", {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0.8f, -0.6f}, {1, 0, 0}, {0, 0.6f, 0.8f}},
      // Facing along the new up (or against it): the right axis leads, and
      // the frame is turned, not mirrored.
      {"facing straight up", {1, 0, 0}, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
      {"facing straight down", {1, 0, 0}, {0, 0, 1}, {0, -1, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, 1}},
  };
  const auto near = [](const ZwV3d& a, const ZwV3d& b) {
    return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f;
  };
  for (const Case& c : cases) {
    ZwMatrix m{};
    m.right = c.right;
    m.up = c.up;
    m.at = c.at;
    m.pos = ZwV3d{1.0f, 0.0f, 2.0f};
    p->SetMatrix(m);
    p->MakeUpright(c.newUp);
    const ZwMatrix& got = *p->GetMatrix();
    EXPECT_TRUE(near(got.up, c.newUp)) << c.what;
    EXPECT_TRUE(near(got.right, c.wantRight)) << c.what << " right " << got.right.x << " " << got.right.y << " "
                                              << got.right.z;
    EXPECT_TRUE(near(got.at, c.wantAt)) << c.what << " at " << got.at.x << " " << got.at.y << " " << got.at.z;
    EXPECT_TRUE(near(got.pos, m.pos)) << c.what;
    const hkVector4& proxyAt = p->m_characterProxy.m_pCharacterProxy->getPosition();
    EXPECT_TRUE(near(ZwV3d{proxyAt(0), proxyAt(1), proxyAt(2)}, m.pos)) << c.what;
  }
}

TEST_F(PlayerAmongWalls, TheNearestReachableNodeIsKeptForHalfASecondNearWhereItWasFound) {
  using NodeHandle = TULM::Framework::Navigation::Graph::NodeHandle;
  navtest::GraphManager graphs(nullptr, 100);
  navtest::GraphDesc d;
  // The nearest node lies behind a wall; the next one is open.
  d.nodes = {navtest::At(2.5f, 0.0f, 0.0f), navtest::At(0.0f, 0.0f, 3.0f), navtest::At(0.0f, 0.0f, -8.0f)};
  d.rtree = true;  // the search over all graphs walks their trees
  navtest::LoadedGraph first(d);
  ASSERT_NE(first.Get(), nullptr);
  graphs.AddGraph(first.Get());
  Box(hkVector4(1.2f, -1, -1), hkVector4(1.6f, 3, 1), WorldWord());
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  const auto index = [](const NodeHandle& h, const navtest::LoadedGraph& g) {
    return h.GetGraph() == g.Get() && h.GetNode() != nullptr ? static_cast<int>(g->GetNodeIndex(*h.GetNode())) : -1;
  };
  TULM::Time::g_simTimeElapsedMSec = 1000;
  EXPECT_EQ(index(p->GetNearestPathingNode(), first), 1);
  // A nearer open node appears: the cache answers while it is fresh and the
  // character near where it was found.
  navtest::GraphDesc nearer;
  nearer.nodes = {navtest::At(0.0f, 0.0f, 1.0f)};
  nearer.rtree = true;
  auto second = std::make_unique<navtest::LoadedGraph>(nearer);
  ASSERT_NE(second->Get(), nullptr);
  graphs.AddGraph(second->Get());
  TULM::Time::g_simTimeElapsedMSec = 1500;
  EXPECT_EQ(index(p->GetNearestPathingNode(), first), 1);
  p->SetPosition(ZwV3d{0.4f, 0.0f, 0.0f});
  EXPECT_EQ(index(p->GetNearestPathingNode(), first), 1);
  TULM::Time::g_simTimeElapsedMSec = 1501;
  EXPECT_EQ(index(p->GetNearestPathingNode(), *second), 0);
  // The cached handle dies with its graph: searched again at once.
  TULM::Time::g_simTimeElapsedMSec = 1000;
  graphs.RemoveGraph(second->Get());
  second->Unload();
  EXPECT_EQ(index(p->GetNearestPathingNode(), first), 1);
  second = std::make_unique<navtest::LoadedGraph>(nearer);
  graphs.AddGraph(second->Get());
  p->SetPosition(ZwV3d{0.4f, 0.0f, 0.4f});
  EXPECT_EQ(index(p->GetNearestPathingNode(), first), 1);
  // Moved further than half a metre within the time: searched again.
  p->SetPosition(ZwV3d{0.4f, 0.0f, 0.95f});
  EXPECT_EQ(index(p->GetNearestPathingNode(), *second), 0);
  graphs.RemoveGraph(second->Get());
  graphs.RemoveGraph(first.Get());
}

// The listener's planes for one touched shape of the player's manifold:
// the body's shape (a new one, whose reference is taken over) bound to
// `entity`, held by a phantom so that no world is needed.
class ListenerPlanes {
 public:
  ListenerPlanes(const hkShape* shape, TULM::Framework::Entity* entity)
      : phantom(new hkSimpleShapePhantom(shape, hkTransform::getIdentity())) {
    shape->removeReference();
    if (entity != nullptr) H::SetEntity(*phantom, entity);
  }
  ~ListenerPlanes() { phantom->removeReference(); }
  ListenerPlanes(const ListenerPlanes&) = delete;
  ListenerPlanes& operator=(const ListenerPlanes&) = delete;
  // One contact of normal n per plane given; returns the planes after.
  std::vector<hkSurfaceConstraintInfo> Run(Player& p, const std::vector<hkVector4>& normals) {
    std::vector<hkRootCdPoint> manifold;
    std::vector<hkSurfaceConstraintInfo> planes(normals.size() + TULM::Modules::SentientProxyListener::kMaxAppended);
    for (std::size_t i = 0; i < normals.size(); ++i) {
      hkRootCdPoint point{};
      point.m_contact.m_separatingNormal = normals[i];
      point.m_rootCollidableB = phantom->getCollidable();
      manifold.push_back(point);
      planes[i].m_plane = normals[i];
      planes[i].m_velocity.setZero4();
    }
    hkSimplexSolverInput input;
    input.m_constraints = planes.data();
    input.m_numConstraints = static_cast<int>(normals.size());
    p.m_sentListener->processConstraintsCallback(manifold, input);
    planes.resize(static_cast<std::size_t>(input.m_numConstraints));
    return planes;
  }
  hkSimpleShapePhantom* phantom;
};

TEST_F(PlayerAmongWalls, TheListenerPushesThroughCharactersButNotTheLockedTarget) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(p->m_sentListener, nullptr);
  const auto capsule = [] { return new hkCapsuleShape(hkVector4(0, 0.4f, 0), hkVector4(0, 1.5f, 0), 0.38f); };
  ListenerPlanes other(capsule(), nullptr);
  const std::vector<hkVector4> wall = {hkVector4(0, 0, -1)};
  // The stick well over: the plane moves on ahead of the player.
  p->SetPlayerFlag(PF::LeftStickPushed);
  std::vector<hkSurfaceConstraintInfo> planes = other.Run(*p, wall);
  ASSERT_EQ(planes.size(), 1u);
  EXPECT_EQ(planes[0].m_velocity(2), 1.0f);
  EXPECT_EQ(planes[0].m_velocity(3), 1.0f);
  // Not in a conversation, nor with the stick barely moved.
  p->SetBehaviorFlag(Player::kBehaviorInF2F, true);
  EXPECT_EQ(other.Run(*p, wall)[0].m_velocity(2), 0.0f);
  p->SetBehaviorFlag(Player::kBehaviorInF2F, false);
  p->ClearPlayerFlag(PF::LeftStickPushed);
  EXPECT_EQ(other.Run(*p, wall)[0].m_velocity(2), 0.0f);
  // The locked target stops him.
  ListenerPlanes target(capsule(), p);
  p->SetPlayerFlag(PF::LeftStickPushed);
  p->SetPlayerFlag(PF::TargetLockedOn);
  p->m_EOITarget = p;
  EXPECT_EQ(target.Run(*p, wall)[0].m_velocity(2), 0.0f);
  p->ClearPlayerFlag(PF::TargetLockedOn);
  EXPECT_EQ(target.Run(*p, wall)[0].m_velocity(2), 1.0f);
  p->m_EOITarget = nullptr;
  // Contact modification switched off on the proxy.
  p->m_characterProxy.m_flags |= Player::kProxyNoContactModification;
  EXPECT_EQ(other.Run(*p, wall)[0].m_velocity(2), 0.0f);
  p->m_characterProxy.m_flags &= ~Player::kProxyNoContactModification;
}

TEST_F(PlayerAmongWalls, TheSlopesOfBodiesBecomeWallsAtMostFourPlanesMore) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ListenerPlanes body(new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f), 0.0f), p);
  const float c = std::sqrt(0.5f);
  // One slope: one wall more, vertical, along the slope, not moving.
  std::vector<hkSurfaceConstraintInfo> planes = body.Run(*p, {hkVector4(c, c, 0)});
  ASSERT_EQ(planes.size(), 2u);
  EXPECT_NEAR(planes[1].m_plane(0), 1.0f, 1e-5f);
  EXPECT_NEAR(planes[1].m_plane(1), 0.0f, 1e-5f);
  EXPECT_EQ(planes[1].m_velocity(0), 0.0f);
  // A floor and a wall add nothing.
  EXPECT_EQ(body.Run(*p, {hkVector4(0, 1, 0), hkVector4(1, 0, 0)}).size(), 2u);
  // Many slopes: never more than four planes appended.
  const std::vector<hkVector4> slopes(6, hkVector4(0, c, c));
  EXPECT_EQ(body.Run(*p, slopes).size(), slopes.size() + 4);
  // The static world's mesh is climbed as it is.
  const hkVector4 v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
  const hkSimpleMeshShape::Triangle t[1] = {{0, 2, 1}};
  auto* mesh = new hkSimpleMeshShape(v, 3, t, 1);
  auto* tree = new hkMoppBvTreeShape(mesh);
  mesh->removeReference();
  ListenerPlanes world(tree, p);
  EXPECT_EQ(world.Run(*p, {hkVector4(c, c, 0)}).size(), 1u);
}

// ---------------------------------------------------------------------------
// Animation variables

class PlayerVariables : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    previousTable = ChrCntl_Variable_GetTable();
    previousCount = ChrCntl_Variable_GetNumVarFns();
    TULM::Modules::WQTVarFnTable_Open();
    view.pBlendVariables = blend;
  }
  void TearDown() override {
    ChrCntl_RegisterVariableFnTable(const_cast<ChrCntl_VariableFnTableEntry*>(previousTable), previousCount);
    PlayerWorld::TearDown();
  }
  float Eval(int row, float now) {
    TULM::Time::g_simTimeElapsedInSec = now;
    return ChrCntl_Variable_EvalValue(row, &view);
  }
  const ChrCntl_VariableFnTableEntry* previousTable = nullptr;
  int previousCount = 0;
  ChrCntl_AnimViewInfo_s view{};
  ChrCntl_BlendVariable_s blend[TULM::Modules::kNumAnimVariables] = {};
};

TEST_F(PlayerVariables, RowsReadThePlayerAndSmoothTheShortWayRound) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  view.parentObject = p;
  p->m_WQTVariables.m_WalkRunMoveStickSpeed = 0.7f;
  p->m_WQTVariables.m_PeekBlendAmt = 0.25f;
  EXPECT_EQ(Eval(0, 1.0f), 0.0f);
  EXPECT_EQ(Eval(14, 1.0f), 0.0f);
  EXPECT_EQ(Eval(-1, 1.0f), 0.0f);
  EXPECT_EQ(Eval(3, 1.0f), 0.7f);
  EXPECT_EQ(Eval(12, 1.0f), 0.25f);
  EXPECT_EQ(Eval(13, 1.0f), 0.0f);  // no NPC
  EXPECT_EQ(p->m_WQTVariables.m_StrafeBlend, 1.0f);
  // After a long pause a row takes its target at once.
  EXPECT_EQ(Eval(8, 10.0f), 1.0f);
  p->m_WQTVariables.m_StrafeBlend = 0.0f;
  const float halfway = Eval(8, 10.15f);
  EXPECT_NEAR(halfway, 1.0f - std::sin(0.25f * 3.14159265f), 1e-5f);

  // The circumference from 350 towards 10 passes 360 and goes on from 0.
  p->m_WQTVariables.m_AimCircumference = 350.0f;
  EXPECT_EQ(Eval(10, 20.0f), 350.0f);
  p->m_WQTVariables.m_AimCircumference = 10.0f;
  float previous = 350.0f;
  for (int i = 1; i <= 5; ++i) {
    const float v = Eval(10, 20.0f + 0.01f * static_cast<float>(i));
    EXPECT_TRUE(v >= 350.0f || v <= 10.0f) << v;
    if (v >= 350.0f) {
      EXPECT_GE(v, previous);
    }
    previous = v;
  }
  EXPECT_EQ(Eval(10, 30.0f), 10.0f);

  // Another kind of entity reads 0.0 in every row but "true".
  view.parentObject = nullptr;
  for (int row = 0; row < TULM::Modules::kNumAnimVariables; ++row) EXPECT_EQ(Eval(row, 40.0f), row == 1 ? 1.0f : 0.0f);
}

TEST(PlayerAim, YawAndPitchBecomeIntensityAndCircumference) {
  constexpr float kDeg = 0.017453292f;
  struct Case {
    float yawDeg, pitchDeg;
    float intensity, circumference;
  };
  const Case cases[] = {
      {0, 0, 0.0f, 135.0f},   {0, 30, 1.0f, 315.0f},  {0, 60, 1.0f, 315.0f},  {0, -60, 1.0f, 135.0f},
      {45, 0, 1.0f, 225.0f},  {90, 0, 1.0f, 225.0f},  {-45, 0, 1.0f, 45.0f},  {0, 15, 0.5f, 315.0f},
      {22.5f, 15, 0.5f, 270.0f}, {0.1f, 0, 0.0022222f, 135.0f},
  };
  for (const Case& c : cases) {
    TULM::Modules::PlayerWQTVariables v;
    v.m_AimYawRadians = c.yawDeg * kDeg;
    v.m_AimPitchRadians = c.pitchDeg * kDeg;
    v.ConvertAimVariables();
    EXPECT_NEAR(v.m_AimIntensity, c.intensity, 1e-4f) << c.yawDeg << " " << c.pitchDeg;
    EXPECT_NEAR(v.m_AimCircumference, c.circumference, 1e-3f) << c.yawDeg << " " << c.pitchDeg;
  }
}

TEST(PlayerSettingsRecord, DefaultsOfTheTuners) {
  const TULM::Modules::PlayerSettings s;
  EXPECT_EQ(s.m_punchChargeTimeNeededForSpecialAttack, 4.0f);
  EXPECT_EQ(s.m_BreakingPointTimeTuner, 0.5f);
  EXPECT_EQ(s.m_GrabbedFallDownHitMinTuner, 1u);
  EXPECT_EQ(s.m_oocTimeDefinitionTuner, 5.0f);
  EXPECT_EQ(s.m_safehouseSelection, -1);
  EXPECT_EQ(s.m_neckSnapTuner, 0.0f);
  EXPECT_EQ(s.m_crewHealthTuner, 1.0f);
}

// ---------------------------------------------------------------------------
// Design controls

class DesignControls : public playertest::PlayerWorld {
 protected:
  PlayerDesignControl* MakeControl(std::uint32_t control, std::uint32_t flags) {
    const PXD::CAttributePacket& packet =
        Bind(quillmoor::writers::PlayerDesignControlPacket({"iMsgTestDesign", control, flags},
                                                           TULM::Common::guid128_t(0xD5, 0, 0, control)));
    auto* c = static_cast<PlayerDesignControl*>(PlayerDesignControl::MakeNew(packet));
    c->HandleAttributes(packet);
    return c;
  }
  void Fire() {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgTestDesign");
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  // The deferred deletions, as after the running tick.
  static void EndTick() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }
};

TEST_F(DesignControls, EachControlActsOnThePlayer) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  struct Case {
    std::uint32_t control;
    int flag;         // player flag, or -1
    bool flagAfter;
  };
  const Case cases[] = {{0, 23, true}, {1, 23, false}, {2, 24, true}, {3, 24, false},
                        {4, 30, false},  // on foot: no halt
                        {5, 30, false}};
  for (const Case& c : cases) {
    PlayerDesignControl* control = MakeControl(c.control, 1);
    Fire();
    EXPECT_EQ(p->TestPlayerFlag(c.flag), c.flagAfter) << c.control;
    delete control;
  }
  PlayerDesignControl* attacks = MakeControl(9, 1);
  Fire();
  EXPECT_NE(p->m_characterFlags.mFlags & PlayerDesignControl::kCharNoNPCAttacks, 0u);
  delete attacks;
  PlayerDesignControl* allow = MakeControl(10, 1);
  Fire();
  EXPECT_EQ(p->m_characterFlags.mFlags & PlayerDesignControl::kCharNoNPCAttacks, 0u);
  delete allow;
  TULM::Modules::SafeHouseManager houses(1u);  // the switch is the level's manager's
  PlayerDesignControl* shut = MakeControl(7, 1);
  Fire();
  EXPECT_FALSE(TULM::Modules::SafeHouseManager::AreSafehousesEnabled());
  delete shut;
  PlayerDesignControl* open = MakeControl(6, 1);
  Fire();
  EXPECT_TRUE(TULM::Modules::SafeHouseManager::AreSafehousesEnabled());
  delete open;
  // The bribe of the neighbourhood the player stands in ends.
  TULM::Modules::NeighborhoodManager hoods(1u);
  const ZwV3d at = p->GetPosition();
  const std::vector<std::uint8_t> box = W::ChunkedPacketWriter("NeighborhoodVolume")
                                            .Section("CSystemCommands")
                                            .Floats(1, {20, 0, 0, 0, 0, 1, 0, 0, 0, 0, 20, 0, at.x, 0, at.z, 1})
                                            .Section("NeighborhoodVolume")
                                            .Word(0, TULM::Modules::NEIGHBORHOOD_QUEENS)
                                            .Finish();
  const PXD::CAttributePacket& volumePacket = Bind(box);
  TULM::Modules::NeighborhoodVolume volume(volumePacket);
  volume.HandleAttributes(volumePacket);
  hoods.AddVolume(volume);
  hoods.m_Neighborhoods[TULM::Modules::NEIGHBORHOOD_QUEENS].SetBribedState(120.0f);
  PlayerDesignControl* bribe = MakeControl(8, 1);
  Fire();
  EXPECT_FALSE(hoods.IsInBribedState(TULM::Modules::NEIGHBORHOOD_QUEENS));
  delete bribe;
  hoods.RemoveVolume(volume);
  const std::uint32_t flags[3] = {p->m_PlayerFlags[0], p->m_PlayerFlags[1], p->m_PlayerFlags[2]};
  PlayerDesignControl* unknown = MakeControl(11, 1);
  Fire();
  for (int w = 0; w < 3; ++w) EXPECT_EQ(p->m_PlayerFlags[w], flags[w]);
  delete unknown;
}

TEST_F(DesignControls, OnceUnlessToldToStayAndNothingWithoutAPlayer) {
  // No player: the message does nothing and the control stays.
  SafePtr<TULM::Framework::Base> early = MakeControl(0, 0);
  Fire();
  EndTick();
  ASSERT_NE(early.Get(), nullptr);
  delete early.Get();

  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  SafePtr<TULM::Framework::Base> once = MakeControl(0, 0);
  SafePtr<TULM::Framework::Base> always = MakeControl(2, 1);
  Fire();
  EndTick();
  EXPECT_EQ(once.Get(), nullptr);
  ASSERT_NE(always.Get(), nullptr);
  EXPECT_TRUE(p->TestPlayerFlag(23));
  EXPECT_TRUE(p->TestPlayerFlag(24));
  p->ClearPlayerFlag(24);
  Fire();
  EndTick();
  EXPECT_TRUE(p->TestPlayerFlag(24));
  ASSERT_NE(always.Get(), nullptr);
  // Another message is ignored.
  p->ClearPlayerFlag(24);
  PXD::CEventId other;
  PXD::CEventHandler::RegisterMsg(other, "iMsgSomethingElse");
  PXD::CMsg msg(other);
  always->HandleEvents(msg);
  PXD::CEventHandler::UnRegisterMsg(other);
  EXPECT_FALSE(p->TestPlayerFlag(24));
  delete always.Get();
}

}  // namespace
