// Wall cover's geometry against boxes: the entry tests, the facing side on
// entry, the stick in cover, the corner, boundary and cover probes, the snap
// onto the wall, the movement tests and the roll-out point.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"

namespace {

using playertest::Player;
using TULM::Modules::EnvCollisionCache;
using TULM::Modules::PlayerWallCoverSM;
using TULM::Modules::WallCoverStartData;
using Dir = PlayerWallCoverSM::Dir;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;

// Cover walls take the boundary probe's mask (0x80000000), the surface
// probes' outer mask (0x10000) and the cover flag (0x8).
constexpr int kCoverFlags = static_cast<int>(0x80010008u);

// The wall face behind the player (facing +z) lies on z = -0.43.
constexpr float kFace = -0.43f;

class WallCover : public playertest::PlayerAmongWalls {
 protected:
  // A cover wall 1 m thick behind the face, from x = x0 to x1.
  void CoverWall(float x0, float x1, const KZMaterial& material) {
    Box(hkVector4(x0, -1, kFace - 1.0f), hkVector4(x1, 3, kFace), H::AsFilterInfo(&material));
  }
  std::unique_ptr<PlayerWallCoverSM> MakeCover(Player& p) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    return std::unique_ptr<PlayerWallCoverSM>(static_cast<PlayerWallCoverSM*>(smManager->CreateStateMachine(
        PlayerWallCoverSM::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerWallCoverStateTable"),
        &params)));
  }
  // The player's cache after a full round of its tests.
  void FillCache(Player& p) {
    for (int f = 0; f < 4; ++f) CacheFrame(p);
  }
  // Start data for the wall behind the player, contact straight behind him
  // at the cache's height.
  static WallCoverStartData Behind(Player& p, int left = 0) {
    ZwV3d start{0.0f, 0.0f, 0.0f};
    p.m_envCollisionCache.GetRayCastsStartPt(start);
    WallCoverStartData d;
    d.m_contactPt = ZwV3d{0.0f, start.y, kFace};
    d.m_contactNormal = ZwV3d{0.0f, 0.0f, 1.0f};
    d.m_left = left;
    return d;
  }
  // A bare entity to aim at, at `at`.
  std::unique_ptr<TULM::Framework::Entity> Thing(const ZwV3d& at) {
    auto e = std::make_unique<TULM::Framework::Entity>(Bind(W::ChunkedPacketWriter("Entity").Finish()),
                                                       TULM::Framework::Entity::kDefaultLinkPriority);
    e->SetPosition(at);
    return e;
  }
  static void Face(Player& p, float degrees) {
    const float a = degrees * 0.017453292f;
    ZwMatrix m = *p.GetMatrix();
    m.right = ZwV3d{std::cos(a), 0.0f, -std::sin(a)};
    m.up = ZwV3d{0.0f, 1.0f, 0.0f};
    m.at = ZwV3d{std::sin(a), 0.0f, std::cos(a)};
    p.SetMatrixNoScale(m);
  }
  static bool FacingRight(const Player& p) {
    return p.GetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingRight) &&
           !p.GetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingLeft);
  }
  static bool FacingLeft(const Player& p) {
    return p.GetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingLeft) &&
           !p.GetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingRight);
  }
};

// A wall in front (+z), 1 m away: offered with its contact, unless the
// player is in cover, the surface takes no cover, or its face ends before
// the point straight across from the player.
TEST_F(WallCover, AWallAheadIsOfferedUnlessItEndsWithinTheProbe) {
  KZMaterial cover(3, kCoverFlags);
  KZMaterial plain(3, 0x10000);
  struct Case {
    const char* name;
    float x0, x1;
    const KZMaterial* material;
    float heading;
    bool inCover;
    bool offered;
    int left;
  };
  const Case cases[] = {
      {"wide wall", -3.0f, 3.0f, &cover, 0.0f, false, true, 0},
      {"walking towards its left side", -3.0f, 3.0f, &cover, 20.0f, false, true, 1},
      {"walking towards its right side", -3.0f, 3.0f, &cover, -20.0f, false, true, 0},
      {"already in cover", -3.0f, 3.0f, &cover, 0.0f, true, false, 0},
      {"no cover flag", -3.0f, 3.0f, &plain, 0.0f, false, false, 0},
      // Only the diagonal ray meets it; straight across there is no wall.
      {"edge within the probe", 0.5f, 3.0f, &cover, 0.0f, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Box(hkVector4(c.x0, -1, 1.0f), hkVector4(c.x1, 3, 2.0f), H::AsFilterInfo(c.material));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_WallWalkEngageRange = 1.5f;
    p->m_WallWalkEngageAngle = 0.8f;
    Face(*p, c.heading);
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover, c.inCover);
    FillCache(*p);
    WallCoverStartData out;
    EXPECT_EQ(PlayerWallCoverSM::CheckWallCoverPossible(*p, p->m_envCollisionCache, out), c.offered);
    if (c.offered) {
      ZwV3d start{0.0f, 0.0f, 0.0f};
      p->m_envCollisionCache.GetRayCastsStartPt(start);
      EXPECT_NEAR(out.m_contactPt.z, 1.0f, 0.03f);
      EXPECT_NEAR(out.m_contactPt.x, start.x, 0.03f) << "straight across, not where the ray met it";
      EXPECT_NEAR(out.m_contactNormal.z, -1.0f, 1e-3f);
      EXPECT_NEAR(out.m_distFromStartPt, TULM::ZwV3dDistanceBetween(start, out.m_contactPt), 1e-4f);
      EXPECT_EQ(out.m_left, c.left);
    }
    Destroy(p);
    world->removeEntity(bodies.back());
    bodies.pop_back();
  }
}

TEST_F(WallCover, CoverStartsOnBlockOnlyWhenOffered) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  TULM::Modules::PlayerActionableInfo actionable;
  actionable.m_EnabledActions = 1u << TULM::Modules::ACTION_WALLCOVER;
  Pad(0);
  EXPECT_FALSE(PlayerWallCoverSM::CheckWallCoverStart(*p, &actionable));
  // Every button: "block" among the events just triggered.
  Pad(0xFFFF);
  ASSERT_TRUE(p->IsEventJustTriggered(p->GetEventHash(PlayerWallCoverSM::kEventBlock)));
  EXPECT_TRUE(PlayerWallCoverSM::CheckWallCoverStart(*p, &actionable));
  EXPECT_FALSE(PlayerWallCoverSM::CheckWallCoverStart(*p, nullptr));
  actionable.m_EnabledActions = 1u << TULM::Modules::ACTION_VAULT;
  EXPECT_FALSE(PlayerWallCoverSM::CheckWallCoverStart(*p, &actionable));
}

// The machine owns behaviour flag 16 while it lives. On entry the player
// faces the open side of a wall that holds on one side only, else the side
// he walked towards.
TEST_F(WallCover, EntryPlacesThePlayerAndFacesTheOpenSide) {
  KZMaterial cover(3, kCoverFlags);
  struct Case {
    const char* name;
    float x0, x1;
    int left;
    Dir facing;
  };
  // Backed against the wall the player's right is +x, the wall's right side.
  const Case cases[] = {
      {"both sides, walking right", -3.0f, 3.0f, 0, PlayerWallCoverSM::DIR_RIGHT},
      {"both sides, walking left", -3.0f, 3.0f, 1, PlayerWallCoverSM::DIR_LEFT},
      {"wall on the left only", -3.0f, 0.3f, 1, PlayerWallCoverSM::DIR_RIGHT},
      {"wall on the right only", -0.3f, 3.0f, 0, PlayerWallCoverSM::DIR_LEFT},
      {"neither, walking right", -0.3f, 0.3f, 0, PlayerWallCoverSM::DIR_RIGHT},
      {"neither, walking left", -0.3f, 0.3f, 1, PlayerWallCoverSM::DIR_LEFT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverWall(c.x0, c.x1, cover);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->m_WallWalkSurfaceDistance = 0.45f;
    {
      auto sm = MakeCover(*p);
      ASSERT_NE(sm, nullptr);
      EXPECT_TRUE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover));
      WallCoverStartData d = Behind(*p, c.left);
      // A normal tilted up is flattened.
      d.m_contactNormal = ZwV3d{0.0f, 0.6f, 0.8f};
      sm->SetWallCoverStartData(d);
      EXPECT_NEAR(sm->m_wallCoverStartData.m_contactNormal.y, 0.0f, 1e-6f);
      EXPECT_NEAR(sm->m_wallCoverStartData.m_contactNormal.z, 1.0f, 1e-6f);
      EXPECT_NEAR(sm->m_wallCoverStartPos.z, kFace + 0.45f, 1e-5f);
      EXPECT_FLOAT_EQ(sm->m_wallCoverStartPos.y, p->GetPosition().y);
      EXPECT_NEAR(sm->m_wallCoverStartDir.z, -1.0f, 1e-6f);
      EXPECT_EQ(sm->m_facingDir, c.facing);
      EXPECT_TRUE(c.facing == PlayerWallCoverSM::DIR_RIGHT ? FacingRight(*p) : FacingLeft(*p));
    }
    EXPECT_FALSE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover));
    Destroy(p);
    world->removeEntity(bodies.back());
    bodies.pop_back();
  }
}

// With the back to the wall the player looks along +z (camera yaw 0): the
// stick's heading relative to him picks the side, and a hard push within 20
// degrees of straight away from the wall counts a disengage frame instead.
TEST_F(WallCover, TheStickPicksTheSideOrCountsDisengageFrames) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  sm->SetWallCoverStartData(Behind(*p));
  struct Case {
    const char* name;
    float degrees, magnitude;
    bool move;
    Dir facing;
    std::uint32_t ticks;
  };
  const Case cases[] = {
      {"away from the wall, hard", 0.0f, 1.0f, false, PlayerWallCoverSM::DIR_RIGHT, 1},
      {"again", 10.0f, 1.0f, false, PlayerWallCoverSM::DIR_RIGHT, 2},
      {"away from the wall, gently", 0.0f, 0.7f, true, PlayerWallCoverSM::DIR_RIGHT, 0},
      {"hard, 30 degrees left", -30.0f, 1.0f, true, PlayerWallCoverSM::DIR_LEFT, 0},
      {"hard, 15 degrees left", -15.0f, 1.0f, false, PlayerWallCoverSM::DIR_LEFT, 1},
      {"right along the wall", 90.0f, 1.0f, true, PlayerWallCoverSM::DIR_RIGHT, 0},
      {"left along the wall", -90.0f, 0.6f, true, PlayerWallCoverSM::DIR_LEFT, 0},
      {"inside the dead zone", 90.0f, 0.1f, false, PlayerWallCoverSM::DIR_LEFT, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StickAt(*p, c.degrees, c.magnitude, 0, false);
    sm->InterpretControls();
    EXPECT_EQ((sm->m_flags & PlayerWallCoverSM::kFlagWantsMove) != 0, c.move);
    EXPECT_EQ(sm->m_facingDir, c.facing);
    EXPECT_EQ(sm->m_disengageTicks, c.ticks);
    EXPECT_TRUE(c.facing == PlayerWallCoverSM::DIR_RIGHT ? FacingRight(*p) : FacingLeft(*p));
  }
  // A locked target, or the lock held, reads no stick.
  p->SetPlayerFlag(TULM::Modules::PlayerFlags::TargetLockedOn);
  Pad(0, 1.0f, 0.0f);
  sm->InterpretControls();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagWantsMove, 0u);
  EXPECT_EQ(sm->m_disengageTicks, 0u);
  p->ClearPlayerFlag(TULM::Modules::PlayerFlags::TargetLockedOn);
  Pad(W::kPadZ, 1.0f, 0.0f);
  sm->InterpretControls();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagWantsMove, 0u);
  Pad(0, 0.0f, 0.0f);
  sm->InterpretControls();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagWantsMove, 0u);
  sm.reset();
  Destroy(p);
}

// In cover against the wall behind, facing right (+x) unless told: the
// first probe looks from the contact, later ones from behind the player.
// A wall ending at x = 0.3 puts its corner's standing point at x = -0.2.
TEST_F(WallCover, TheCornerProbeFindsTheWallsEndPastWhatASightLinePasses) {
  KZMaterial cover(3, kCoverFlags);
  KZMaterial glass(4, 0x10020);
  KZMaterial brick(5, 0x10000);
  struct Case {
    const char* name;
    float x1;
    const KZMaterial* blocker;  // a box by the wall's end, in the sight line
    bool firstDone;
    bool post;  // a low post beside the player on the facing side
    bool corner;
    bool facingWall = false;  // still turned to the wall, as he is on entry
  };
  const Case cases[] = {
      {"first probe, wall ends", 0.3f, nullptr, false, false, true},
      // His right axis is the wall's left: the corner point is still the
      // one back along the wall from its end, not past it.
      {"first probe, wall ends, player facing the wall", 0.3f, nullptr, false, false, true, true},
      {"first probe, wall goes on", 3.0f, nullptr, false, false, false},
      {"first probe, something within 0.88 on that side", 0.3f, nullptr, false, true, false},
      {"later probe, wall ends", 0.3f, nullptr, true, false, true},
      {"later probe, wall goes on", 3.0f, nullptr, true, false, false},
      {"later probe, glass in the sight line", 0.3f, &glass, true, false, true},
      {"later probe, brick in the sight line", 0.3f, &brick, true, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = bodies.size();
    CoverWall(-3.0f, c.x1, cover);
    if (c.blocker != nullptr) Box(hkVector4(0.35f, -1, -0.5f), hkVector4(0.6f, 3, -0.2f), H::AsFilterInfo(c.blocker));
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    // Low enough for the sight line to pass over it; the cache's ray at the
    // start height meets it.
    ZwV3d start{0.0f, 0.0f, 0.0f};
    p->m_envCollisionCache.GetRayCastsStartPt(start);
    if (c.post) Box(hkVector4(0.6f, -1, -0.2f), hkVector4(0.8f, start.y + 0.1f, 0.2f), H::AsFilterInfo(&brick));
    FillCache(*p);
    auto sm = MakeCover(*p);
    ASSERT_NE(sm, nullptr);
    sm->SetWallCoverStartData(Behind(*p));
    if (c.facingWall) Face(*p, 180.0f);
    sm->m_facingDir = PlayerWallCoverSM::DIR_RIGHT;
    if (c.firstDone) sm->m_flags |= PlayerWallCoverSM::kFlagFirstCornerCheckDone;
    sm->m_flags |= PlayerWallCoverSM::kFlagCornerFound;
    sm->PerformCornerCheck();
    EXPECT_EQ((sm->m_flags & PlayerWallCoverSM::kFlagCornerFound) != 0, c.corner);
    if (c.corner) {
      EXPECT_NEAR(sm->m_cornerPos.x, -0.2f, 0.02f);
      EXPECT_NEAR(sm->m_cornerPos.z, 0.0f, 0.02f);
      EXPECT_FLOAT_EQ(sm->m_cornerPos.y, p->GetPosition().y);
    }
    sm.reset();
    Destroy(p);
    while (bodies.size() > before) {
      world->removeEntity(bodies.back());
      bodies.pop_back();
    }
  }
}

// Both sides probed on entry: the nearer corner wins, equal distances keep
// the side the player had; the side kept is written to flags 20 and 21.
TEST_F(WallCover, BothSidesKeepTheNearerCornerAndTheOriginalSideOnATie) {
  KZMaterial cover(3, kCoverFlags);
  struct Case {
    const char* name;
    float x0, x1;
    Dir original;
    Dir kept;
    bool corner;
    float cornerX;
  };
  const Case cases[] = {
      {"right nearer, from the right", -0.8f, 0.3f, PlayerWallCoverSM::DIR_RIGHT, PlayerWallCoverSM::DIR_RIGHT, true, -0.2f},
      {"right nearer, from the left", -0.8f, 0.3f, PlayerWallCoverSM::DIR_LEFT, PlayerWallCoverSM::DIR_RIGHT, true, -0.2f},
      {"equal, from the left", -0.3f, 0.3f, PlayerWallCoverSM::DIR_LEFT, PlayerWallCoverSM::DIR_LEFT, true, 0.2f},
      {"equal, from the right", -0.3f, 0.3f, PlayerWallCoverSM::DIR_RIGHT, PlayerWallCoverSM::DIR_RIGHT, true, -0.2f},
      {"only the right", -3.0f, 0.3f, PlayerWallCoverSM::DIR_LEFT, PlayerWallCoverSM::DIR_RIGHT, true, -0.2f},
      {"only the left", -0.3f, 3.0f, PlayerWallCoverSM::DIR_LEFT, PlayerWallCoverSM::DIR_LEFT, true, 0.2f},
      {"none", -3.0f, 3.0f, PlayerWallCoverSM::DIR_LEFT, PlayerWallCoverSM::DIR_LEFT, false, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverWall(c.x0, c.x1, cover);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    FillCache(*p);
    auto sm = MakeCover(*p);
    ASSERT_NE(sm, nullptr);
    sm->SetWallCoverStartData(Behind(*p));
    sm->m_facingDir = c.original;
    sm->PerformCornerCheckFromBothSides();
    EXPECT_EQ(sm->m_facingDir, c.kept);
    EXPECT_TRUE(c.kept == PlayerWallCoverSM::DIR_RIGHT ? FacingRight(*p) : FacingLeft(*p));
    EXPECT_EQ((sm->m_flags & PlayerWallCoverSM::kFlagCornerFound) != 0, c.corner);
    if (c.corner) {
      EXPECT_NEAR(sm->m_cornerPos.x, c.cornerX, 0.02f);
    }
    sm.reset();
    Destroy(p);
    world->removeEntity(bodies.back());
    bodies.pop_back();
  }
}

// The lock asks only of a known corner: always before the first probe is
// done or on a target-lock press; else once passed or within sqrt(0.05).
TEST_F(WallCover, TheCornerLocksOncePassedOrWithinReach) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  const std::uint32_t done = PlayerWallCoverSM::kFlagFirstCornerCheckDone | PlayerWallCoverSM::kFlagCornerFound;
  struct Case {
    const char* name;
    std::uint32_t flags;
    Dir facing;
    float cornerX;
    bool lock;
  };
  const Case cases[] = {
      {"no corner", PlayerWallCoverSM::kFlagFirstCornerCheckDone, PlayerWallCoverSM::DIR_RIGHT, 0.1f, false},
      {"first probe not done", PlayerWallCoverSM::kFlagCornerFound, PlayerWallCoverSM::DIR_RIGHT, 2.0f, true},
      {"target-lock press", done | PlayerWallCoverSM::kFlagTargetAttempt, PlayerWallCoverSM::DIR_RIGHT, 2.0f, true},
      {"ahead on the right", done, PlayerWallCoverSM::DIR_RIGHT, 0.5f, false},
      {"just outside the reach", done, PlayerWallCoverSM::DIR_RIGHT, 0.23f, false},
      {"within the reach", done, PlayerWallCoverSM::DIR_RIGHT, 0.22f, true},
      {"passed on the right", done, PlayerWallCoverSM::DIR_RIGHT, -0.5f, true},
      {"ahead on the left", done, PlayerWallCoverSM::DIR_LEFT, -0.5f, false},
      {"passed on the left", done, PlayerWallCoverSM::DIR_LEFT, 0.5f, true},
  };
  const ZwV3d at = p->GetPosition();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sm->m_flags = c.flags;
    sm->m_facingDir = c.facing;
    sm->m_cornerPos = ZwV3d{at.x + c.cornerX, at.y, at.z};
    EXPECT_EQ(sm->ShouldLockToCorner(), c.lock);
  }
  sm.reset();
  Destroy(p);
}

// The corner shot is allowed only at a found corner, at the corner, aiming
// and with something to aim at; SetAtCorner always withdraws it.
TEST_F(WallCover, TheCornerShotNeedsTheCornerTheAimAndATarget) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  auto thing = Thing(ZwV3d{3.0f, 0.0f, 3.0f});
  TULM::Framework::Entity* other = thing.get();
  struct Case {
    const char* name;
    bool corner, atCorner, freeAim, locked, target, fire;
  };
  const Case cases[] = {
      {"free aiming", true, true, true, false, false, true},
      {"locked on a target", true, true, false, true, true, true},
      {"locked with no target", true, true, false, true, false, false},
      {"not aiming", true, true, false, false, true, false},
      {"not at the corner", true, false, true, false, true, false},
      {"no corner", false, true, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sm->m_flags = c.corner ? PlayerWallCoverSM::kFlagCornerFound : 0u;
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorAtCorner, c.atCorner);
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFreeAiming, c.freeAim);
    p->SetPlayerFlag(TULM::Modules::PlayerFlags::TargetLockedOn, c.locked);
    p->m_EOITarget = c.target ? other : nullptr;
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorMayFireFromCorner, !c.fire);
    sm->UpdateCornerFireInfo();
    EXPECT_EQ(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorMayFireFromCorner), c.fire);
  }
  sm->SetAtCorner(true);
  EXPECT_TRUE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorAtCorner));
  EXPECT_FALSE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorMayFireFromCorner));
  p->m_EOITarget = nullptr;
  sm.reset();
  Destroy(p);
}

// The boundary probe looks 0.38 to the facing side into the wall: a cover
// surface facing out records the position; the wall's end, or a surface
// that takes no cover, marks the boundary on that side.
TEST_F(WallCover, TheBoundaryProbeMarksTheWallsEndOnTheFacingSide) {
  KZMaterial cover(3, kCoverFlags);
  KZMaterial plain(6, static_cast<int>(0x80010000u));
  struct Case {
    const char* name;
    float x0, x1;
    const KZMaterial* material;
    Dir facing;
    bool valid;
  };
  const Case cases[] = {
      {"wall on the right", -3.0f, 3.0f, &cover, PlayerWallCoverSM::DIR_RIGHT, true},
      {"wall ends on the right", -3.0f, 0.3f, &cover, PlayerWallCoverSM::DIR_RIGHT, false},
      {"wall goes on to the left", -3.0f, 0.3f, &cover, PlayerWallCoverSM::DIR_LEFT, true},
      {"no cover flag", -3.0f, 3.0f, &plain, PlayerWallCoverSM::DIR_RIGHT, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CoverWall(c.x0, c.x1, *c.material);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    auto sm = MakeCover(*p);
    ASSERT_NE(sm, nullptr);
    sm->SetWallCoverStartData(Behind(*p));
    sm->m_facingDir = c.facing;
    sm->m_flags = PlayerWallCoverSM::kFlagAtBoundary;
    sm->PerformBoundaryCheck();
    EXPECT_EQ((sm->m_flags & PlayerWallCoverSM::kFlagAtBoundary) == 0, c.valid);
    EXPECT_EQ((sm->m_flags & PlayerWallCoverSM::kFlagValidCoverPos) != 0, c.valid);
    if (c.valid) {
      EXPECT_EQ(sm->m_cachedWallMaterialType, 3);
      EXPECT_FLOAT_EQ(sm->m_lastValidCoverPos.x, p->GetPosition().x);
      EXPECT_EQ(sm->m_boundaryDir, PlayerWallCoverSM::DIR_NONE);
    } else {
      EXPECT_EQ(sm->m_boundaryDir, c.facing);
    }
    sm.reset();
    Destroy(p);
    world->removeEntity(bodies.back());
    bodies.pop_back();
  }
}

// Cover is lost when the backward ray meets no cover surface, but only by a
// result taken since the current run of probes began; a run that skips a
// simulation frame starts its window again.
TEST_F(WallCover, OnlyAResultOfTheCurrentRunEndsCover) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  const std::uint32_t simFrames = TULM::Time::g_simFrameCount;
  FillCache(*p);  // nothing behind the player
  std::uint32_t taken = 0;
  p->m_envCollisionCache.QueryHitAndFrameNum(EnvCollisionCache::kBackward, taken);
  ASSERT_LT(taken, playertest::g_cacheFrame);

  // The first probe of a run: the result predates it.
  TULM::Time::g_simFrameCount = 50;
  sm->PerformCoverCheck();
  EXPECT_EQ(sm->m_coverCheckBeginRenderFrameNum, playertest::g_cacheFrame);
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagCoverLost, 0u);
  // The run goes on and the backward ray runs again: it counts.
  for (int f = 0; f < 4; ++f) {
    CacheFrame(*p);
    ++TULM::Time::g_simFrameCount;
    sm->PerformCoverCheck();
  }
  EXPECT_NE(sm->m_flags & PlayerWallCoverSM::kFlagCoverLost, 0u);

  // With a cover wall behind, or after a skipped frame, nothing is lost.
  KZMaterial cover(3, kCoverFlags);
  CoverWall(-3.0f, 3.0f, cover);
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  sm->m_flags = 0;
  ++TULM::Time::g_simFrameCount;
  sm->PerformCoverCheck();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagCoverLost, 0u);
  world->removeEntity(bodies.back());
  bodies.pop_back();
  for (int f = 0; f < 4; ++f) CacheFrame(*p);
  TULM::Time::g_simFrameCount += 2;
  sm->PerformCoverCheck();
  EXPECT_EQ(sm->m_coverCheckBeginRenderFrameNum, playertest::g_cacheFrame);
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagCoverLost, 0u);
  TULM::Time::g_simFrameCount = simFrames;
  sm.reset();
  Destroy(p);
}

// The snap turns the player's back to the wall and puts him 0.43 from its
// plane; the target-lock press snaps once, and only with no corner known.
TEST_F(WallCover, TheSnapAndTheTargetLockPress) {
  Player* p = MakePlayer({0.2f, 0.0f, 0.8f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(p, nullptr);
  Face(*p, 30.0f);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  WallCoverStartData d;
  d.m_contactPt = ZwV3d{0.0f, 0.5f, kFace};
  d.m_contactNormal = ZwV3d{0.6f, 0.0f, 0.8f};
  sm->SetWallCoverStartData(d);

  Pad(0);
  sm->CheckTargetAttemptMade();
  EXPECT_EQ(sm->m_flags & (PlayerWallCoverSM::kFlagSnapped | PlayerWallCoverSM::kFlagTargetAttempt), 0u);
  Pad(W::kPadZ);
  sm->CheckTargetAttemptMade();
  EXPECT_NE(sm->m_flags & PlayerWallCoverSM::kFlagTargetAttempt, 0u);
  EXPECT_NE(sm->m_flags & PlayerWallCoverSM::kFlagSnapped, 0u);
  const ZwMatrix& m = *p->GetMatrix();
  EXPECT_NEAR(m.at.x, 0.6f, 1e-5f);
  EXPECT_NEAR(m.at.z, 0.8f, 1e-5f);
  EXPECT_NEAR(m.right.x, 0.8f, 1e-5f);
  EXPECT_NEAR(m.right.z, -0.6f, 1e-5f);
  const ZwV3d at = p->GetPosition();
  EXPECT_NEAR(TULM::ZwV3dDot(TULM::ZwV3dSub(at, d.m_contactPt), d.m_contactNormal), 0.43f, 1e-4f);
  // Moved along the normal only.
  EXPECT_NEAR(at.x * 0.8f - at.z * 0.6f, 0.2f * 0.8f - 0.8f * 0.6f, 1e-4f);

  // Released: the press is gone; with a corner known no press counts.
  Pad(0);
  sm->CheckTargetAttemptMade();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagTargetAttempt, 0u);
  sm->m_flags |= PlayerWallCoverSM::kFlagCornerFound;
  Pad(W::kPadZ);
  sm->CheckTargetAttemptMade();
  EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagTargetAttempt, 0u);
  sm.reset();
  Destroy(p);
}

TEST_F(WallCover, MovingStartsAlongTheWallAndStopsWhenTheStickLetsGo) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  sm->m_facingDir = PlayerWallCoverSM::DIR_RIGHT;
  sm->m_flags = PlayerWallCoverSM::kFlagFirstCornerCheckDone;
  EXPECT_FALSE(sm->CheckMoveStart()) << "the stick asks nothing";
  EXPECT_TRUE(sm->CheckMoveStop());
  sm->m_flags |= PlayerWallCoverSM::kFlagWantsMove;
  EXPECT_TRUE(sm->CheckMoveStart());
  EXPECT_FALSE(sm->CheckMoveStop());
  // Locked to a corner just reached.
  sm->m_flags |= PlayerWallCoverSM::kFlagCornerFound;
  sm->m_cornerPos = p->GetPosition();
  EXPECT_FALSE(sm->CheckMoveStart());
  // Locked at the boundary: only back along the wall.
  sm->m_flags = PlayerWallCoverSM::kFlagLockedAtBoundary;
  sm->m_boundaryDir = PlayerWallCoverSM::DIR_RIGHT;
  EXPECT_FALSE(sm->CheckMoveStart());
  sm->m_facingDir = PlayerWallCoverSM::DIR_LEFT;
  EXPECT_TRUE(sm->CheckMoveStart());
  sm.reset();
  Destroy(p);
}

// The roll-out point along the cached wall's right side: the sides are not
// mirror images, and a two-handed gun leans out less.
TEST_F(WallCover, TheRollOutPointDependsOnTheSideAndTheGun) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  W::ChunkedPacketWriter w("Gun");
  auto gun = std::make_unique<TULM::Modules::Gun>(Bind(w.Finish()));
  gun->m_itemCategory = TULM::Modules::Item::kCategoryFirearm;
  // The wall's normal +z: its right side is +x.
  p->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal = ZwV3d{0.0f, 0.0f, 1.0f};
  struct Case {
    const char* name;
    bool right;
    std::uint8_t handUse;
    float x, z;
  };
  const Case cases[] = {
      {"right, one hand", true, 1, 1.0f, -0.07f},
      {"left, one hand", false, 1, -1.02f, 0.0f},
      {"right, two hands", true, 2, 0.8f, -0.07f},
      {"left, two hands", false, 2, -1.0f, 0.0f},
  };
  const ZwV3d at = p->GetPosition();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingRight, c.right);
    gun->m_itemHandUse = c.handUse;
    p->m_pActiveItem = gun.get();
    ZwV3d pos{0.0f, 0.0f, 0.0f};
    PlayerWallCoverSM::FillInRolloutDestinationPos(pos, p);
    EXPECT_NEAR(pos.x - at.x, c.x, 1e-5f);
    EXPECT_NEAR(pos.z - at.z, c.z, 1e-5f);
    EXPECT_FLOAT_EQ(pos.y, at.y);
  }
  p->m_pActiveItem = nullptr;
  ZwV3d pos{0.0f, 0.0f, 0.0f};
  p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFacingRight, false);
  PlayerWallCoverSM::FillInRolloutDestinationPos(pos, p);
  EXPECT_NEAR(pos.x - at.x, -1.02f, 1e-5f) << "no gun";

  // The direction: at the target, else where he aims, else the wall's normal.
  auto sm = MakeCover(*p);
  ASSERT_NE(sm, nullptr);
  sm->SetWallCoverStartData(Behind(*p));
  auto thing = Thing(ZwV3d{2.0f, 0.0f, 5.0f});
  TULM::Framework::Entity* target = thing.get();
  ZwV3d dir{0.0f, 0.0f, 0.0f};
  p->m_EOITarget = target;
  sm->FillInRolloutDestination(pos, dir);
  EXPECT_NEAR(dir.x, 2.0f - at.x, 1e-4f);
  EXPECT_NEAR(dir.z, 5.0f - at.z, 1e-4f);
  p->m_EOITarget = nullptr;
  p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFreeAiming, true);
  p->m_AimPos = ZwV3d{at.x - 1.0f, at.y, at.z + 1.0f};
  sm->FillInRolloutDestination(pos, dir);
  EXPECT_NEAR(dir.x, -1.0f, 1e-4f);
  p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFreeAiming, false);
  sm->FillInRolloutDestination(pos, dir);
  EXPECT_NEAR(dir.z, 1.0f, 1e-6f);

  // A target not well behind the wall breaks the corner cover.
  const struct {
    float z;
    bool breaks;
  } targets[] = {{5.0f, true}, {-0.6f, true}, {-0.8f, false}};
  for (const auto& t : targets) {
    target->SetPosition(ZwV3d{at.x, at.y, at.z + t.z});
    EXPECT_EQ(PlayerWallCoverSM::ShouldTargetBreakPlayerFromCornerCover(target, p), t.breaks) << t.z;
  }
  EXPECT_FALSE(PlayerWallCoverSM::ShouldTargetBreakPlayerFromCornerCover(nullptr, p));
  sm.reset();
  Destroy(p);
}

}  // namespace
