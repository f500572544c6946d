// The wall-cover machine run in its own tree against boxes: the walk onto the
// wall, the cover camera, the exits, the corner with its head tracking, the
// lean-out shots and the throw; and the exit and shooting tests in order.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/camera/game_cameras.h"
#include "modules/item/item.h"
#include "modules/player/contextmovement/player_wall_cover_sm.h"
#include "physics/kz_material.h"
#include "player_walls_support.h"
#include "../item/counting_items.h"

namespace {

using playertest::Player;
using TULM::Modules::PlayerWallCoverSM;
using TULM::Modules::WallCoverCameraInfo;
using TULM::Modules::WallCoverStartData;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;
namespace SMS = TULM::StateMachineSys;

constexpr int kCoverFlags = static_cast<int>(0x80010008u);
constexpr float kFace = -0.43f;

// The machine with its time in state open to the tests.
struct CoverProbe : PlayerWallCoverSM {
  using PlayerWallCoverSM::PlayerWallCoverSM;
  void SetTimeInState(float t) { m_timeInCurState = t; }
};

class WallCoverMachine : public playertest::PlayerAmongWalls {
 protected:
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    if (HasFatalFailure()) return;
    cameras = std::make_unique<TULM::Framework::CameraManager>();
  }
  void TearDown() override {
    cameras.reset();
    PlayerAmongWalls::TearDown();
  }
  void CoverWall(float x0, float x1) {
    Box(hkVector4(x0, -1, kFace - 1.0f), hkVector4(x1, 3, kFace), H::AsFilterInfo(&cover));
  }
  Player* Ready() {
    Player* p = MakePlayer();
    if (p == nullptr) return nullptr;
    p->m_WallWalkSurfaceDistance = 0.45f;
    for (int f = 0; f < 4; ++f) CacheFrame(*p);
    return p;
  }
  static WallCoverStartData Behind(Player& p) {
    ZwV3d start{0.0f, 0.0f, 0.0f};
    p.m_envCollisionCache.GetRayCastsStartPt(start);
    WallCoverStartData d;
    d.m_contactPt = ZwV3d{0.0f, start.y, kFace};
    d.m_contactNormal = ZwV3d{0.0f, 0.0f, 1.0f};
    return d;
  }
  std::unique_ptr<CoverProbe> Probe(Player& p) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    return std::make_unique<CoverProbe>(
        SMS::StateMachineManager::GetStateTableIDFromName("playerWallCoverStateTable"), &params);
  }
  // The machine as the lower body spawns it, with its start data, in a tree
  // of its own.
  PlayerWallCoverSM* Start(Player& p, SMS::StateMachineTree& tree) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    auto* sm = static_cast<PlayerWallCoverSM*>(smManager->CreateStateMachine(
        PlayerWallCoverSM::kStateMachineID,
        SMS::StateMachineManager::GetStateTableIDFromName("playerWallCoverStateTable"), &params));
    if (sm == nullptr) return nullptr;
    // The lower body hands on the actionable search's contact.
    p.m_ActionableInfo.m_cachedWallCoverStartData = Behind(p);
    sm->SetWallCoverStartData(Behind(p));
    tree.Insert(Context(p), kStepSeconds, sm, nullptr, false);
    return sm;
  }
  static SMS::Context Context(Player& p) {
    return reinterpret_cast<SMS::Context>(static_cast<TULM::Modules::Sentient*>(&p));
  }
  // Frames of the tree until the root is in `state` (or ends); false when it
  // never gets there.
  bool RunTo(Player& p, SMS::StateMachineTree& tree, int state, int frames = 90) {
    for (int f = 0; f < frames; ++f) {
      if (tree.GetRoot() == nullptr) return state < 0;
      if (tree.GetRoot()->GetCurrentStateIndex() == static_cast<std::uint32_t>(state)) return true;
      Step(p, tree);
    }
    return tree.GetRoot() != nullptr && tree.GetRoot()->GetCurrentStateIndex() == static_cast<std::uint32_t>(state);
  }
  void Step(Player& p, SMS::StateMachineTree& tree) {
    TULM::Time::g_simTimeElapsedMSec += playertest::kFrameMs;
    ++TULM::Time::g_simFrameCount;
    CacheFrame(p);
    playertest::StepMachinesAndProxy(tree, p, kStepSeconds);
  }
  // The button that alone triggers controller event `index`.
  std::uint16_t ButtonOf(Player& p, int index) {
    for (int bit = 0; bit < 16; ++bit) {
      Pad(0);
      Pad(static_cast<std::uint16_t>(1u << bit));
      if (p.IsEventJustTriggered(p.GetEventHash(index))) {
        Pad(0);
        return static_cast<std::uint16_t>(1u << bit);
      }
    }
    ADD_FAILURE() << "no button triggers event " << index;
    return 0;
  }
  TULM::Framework::CameraBlender& Blender(Player& p) { return cameras->GetBlender(p.m_PlayerID); }
  WallCoverCameraInfo* TopCamera(Player& p) {
    TULM::Framework::CameraBlender& b = Blender(p);
    if (b.m_cameraInfoStackIdx < 0) return nullptr;
    return TULM::Framework::_QueryInterface<WallCoverCameraInfo>(b.m_cameraInfoStack[b.m_cameraInfoStackIdx].Get(),
                                                                 WallCoverCameraInfo::kClassId);
  }
  std::unique_ptr<itemtest::CountingGun> MakeGun(int ammo, bool automatic) {
    W::ChunkedPacketWriter w("Gun");
    auto gun = std::make_unique<itemtest::CountingGun>(Bind(w.Finish()));
    gun->m_AmmoInClip = ammo;
    if (automatic) gun->m_gunFlags |= TULM::Modules::Gun::kFlagAutomatic;
    gun->m_itemHandUse = 1;
    return gun;
  }

  KZMaterial cover{3, kCoverFlags};
  std::unique_ptr<TULM::Framework::CameraManager> cameras;
};

enum : int { kIdle = 5, kCornerIdle = 12, kThrowItem = 13, kShootEnter = 14, kShoot = 15, kExit = 19 };

// Along a long wall the player walks onto the start point with the entry
// clip and idles; the cover camera is pushed with the wall's normal and the
// player as its target. "block" leaves through "exit": the camera is popped
// and every flag cover took is given back.
TEST_F(WallCoverMachine, ThePlayerWalksOntoTheWallIdlesAndLeavesOnBlock) {
  CoverWall(-3.0f, 3.0f);
  Player* p = Ready();
  ASSERT_NE(p, nullptr);
  // Every button: "block" among the events just triggered.
  const std::uint16_t block = 0xFFFF;
  const std::uint32_t logical = p->m_LogicalInfo.m_EnabledBehaviors;
  {
    SMS::StateMachineTree tree;
    PlayerWallCoverSM* sm = Start(*p, tree);
    ASSERT_NE(sm, nullptr);
    EXPECT_TRUE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover));
    EXPECT_TRUE(p->GetBehaviorFlag(38));
    EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors & 0x4u, 0u) << "no crouching in cover";
    EXPECT_EQ(p->m_lastTutorialMsgType, TULM::Modules::TUTORIALMSGTYPE_ENTER_WALL_WALK);
    ASSERT_TRUE(RunTo(*p, tree, kIdle));
    EXPECT_NEAR(p->GetPosition().z, kFace + 0.45f, 0.02f) << "on the start point";
    EXPECT_NE(sm->m_flags & PlayerWallCoverSM::kFlagValidCoverPos, 0u);
    EXPECT_EQ(sm->m_flags & PlayerWallCoverSM::kFlagEnteringCover, 0u);
    WallCoverCameraInfo* camera = TopCamera(*p);
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0);
    EXPECT_EQ(camera->m_settings.m_targetEntity.Get(), p);
    EXPECT_FLOAT_EQ(camera->m_settings.m_wallNormal.z, 1.0f);
    EXPECT_EQ(camera->m_settings.m_previousWallCoverCamera, 0);
    EXPECT_EQ(camera->m_freeOnPop, 1);
    Pad(block);
    Step(*p, tree);
    EXPECT_TRUE(RunTo(*p, tree, -1, 4)) << "ends through exit and terminate";
  }
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, -1) << "the cover camera is popped";
  EXPECT_FALSE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorInWallCover));
  EXPECT_FALSE(p->GetBehaviorFlag(38));
  EXPECT_EQ(p->m_LogicalInfo.m_EnabledBehaviors, logical);
  Destroy(p);
}

// The exit test, in its order: "block" only after the state's first frame
// and the stick only past five disengage frames, both held back by player
// flag 24; a lost wall, behaviour flag 14 and damage always; a target lock
// by where the target stands; then the vehicle request.
TEST_F(WallCoverMachine, TheExitTestTakesItsCausesInOrder) {
  CoverWall(-3.0f, 3.0f);
  Player* p = Ready();
  ASSERT_NE(p, nullptr);
  const std::uint16_t block = 0xFFFF;
  auto sm = Probe(*p);
  sm->SetWallCoverStartData(Behind(*p));
  W::ChunkedPacketWriter w("Entity");
  TULM::Framework::Entity target(Bind(w.Finish()), TULM::Framework::Entity::kDefaultLinkPriority);
  struct Case {
    const char* name;
    bool block;
    float timeInState;
    std::uint32_t disengage;
    std::uint32_t flags;
    int behaviour;   // set, or -1
    int playerFlag;  // set, or -1
    bool noExitFlag;
    bool target, atCorner;
    float targetZ;
    bool exits;
  };
  const Case cases[] = {
      {"nothing", false, 0.1f, 0, 0, -1, -1, false, false, false, 0.0f, false},
      {"block on the entry frame", true, 0.0f, 0, 0, -1, -1, false, false, false, 0.0f, false},
      {"block", true, 0.1f, 0, 0, -1, -1, false, false, false, 0.0f, true},
      {"block held back", true, 0.1f, 0, 0, -1, -1, true, false, false, 0.0f, false},
      {"five disengage frames", false, 0.1f, 5, 0, -1, -1, false, false, false, 0.0f, false},
      {"six disengage frames", false, 0.1f, 6, 0, -1, -1, false, false, false, 0.0f, true},
      {"six held back", false, 0.1f, 6, 0, -1, -1, true, false, false, 0.0f, false},
      {"wall lost", false, 0.1f, 0, PlayerWallCoverSM::kFlagCoverLost, -1, -1, true, false, false, 0.0f, true},
      {"behaviour flag 14", false, 0.1f, 0, 0, 14, -1, true, false, false, 0.0f, true},
      {"damaged", false, 0.1f, 0, 0, -1, 25, true, false, false, 0.0f, true},
      {"locked, no target", false, 0.1f, 0, 0, -1, 4, false, false, false, 0.0f, false},
      {"locked, along the wall", false, 0.1f, 0, 0, -1, 4, false, true, false, 5.0f, true},
      {"locked at a corner, target behind the wall", false, 0.1f, 0, 0, 17, 4, false, true, true, -2.0f, false},
      {"locked at a corner, target in front", false, 0.1f, 0, 0, 17, 4, false, true, true, 5.0f, true},
      {"vehicle request", false, 0.1f, 0, 0, -1, 32, false, false, false, 0.0f, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pad(0);
    if (c.block) Pad(block);
    sm->SetTimeInState(c.timeInState);
    sm->m_disengageTicks = c.disengage;
    sm->m_flags = c.flags;
    for (int b : {14, 17}) p->SetBehaviorFlag(b, b == c.behaviour);
    for (int f : {4, 24, 25, 32}) p->SetPlayerFlag(f, f == c.playerFlag || (f == 24 && c.noExitFlag));
    p->m_ActionableInfo.m_cachedWallCoverStartData.m_contactNormal = ZwV3d{0.0f, 0.0f, 1.0f};
    target.SetPosition(ZwV3d{p->GetPosition().x, 0.0f, p->GetPosition().z + c.targetZ});
    p->m_EOITarget = c.target ? &target : nullptr;
    EXPECT_EQ(sm->CheckExitWallCover(), c.exits);
  }
  p->m_EOITarget = nullptr;
  sm.reset();
  Destroy(p);
}

// The corner shot needs a drawn gun with rounds, an item use under way and a
// corner; shots repeat while an automatic's trigger is held and once per
// press of a plain gun, never twice in one time step and only aimed; the
// lean-out is over when the use ends (at once once a time unit has passed).
TEST_F(WallCoverMachine, CornerShotsFollowTheGunTheTriggerAndTheTimeStep) {
  CoverWall(-3.0f, 3.0f);
  Player* p = Ready();
  ASSERT_NE(p, nullptr);
  const std::uint16_t use = ButtonOf(*p, PlayerWallCoverSM::kEventUseItem);
  auto sm = Probe(*p);
  sm->m_flags = PlayerWallCoverSM::kFlagCornerFound;
  auto gun = MakeGun(3, false);
  EXPECT_FALSE(sm->CheckShoot()) << "no gun";
  p->m_pActiveItem = gun.get();
  p->SetBehaviorFlag(9, true);
  EXPECT_FALSE(sm->CheckShoot()) << "no item use under way";
  p->SetBehaviorFlag(30, true);
  EXPECT_TRUE(sm->CheckShoot());
  p->SetBehaviorFlag(31, true);
  EXPECT_FALSE(sm->CheckShoot()) << "behaviour flag 31";
  p->SetBehaviorFlag(31, false);
  gun->m_AmmoInClip = 0;
  EXPECT_FALSE(sm->CheckShoot()) << "an empty clip";
  gun->m_AmmoInClip = 3;
  sm->m_flags = 0;
  EXPECT_FALSE(sm->CheckShoot()) << "no corner";

  struct Again {
    const char* name;
    bool automatic;
    bool pressedBefore;  // held since the last frame
    bool pressed;
    bool aimed;
    bool sameStep;
    bool shoots;
  };
  const Again again[] = {
      {"plain gun, new press", false, false, true, true, false, true},
      {"plain gun, held", false, true, true, true, false, false},
      {"automatic, held", true, true, true, true, false, true},
      {"automatic, released", true, false, false, true, false, false},
      {"not aiming", false, false, true, false, false, false},
      {"same time step", true, true, true, true, true, false},
  };
  for (const Again& a : again) {
    SCOPED_TRACE(a.name);
    gun->m_gunFlags = a.automatic ? (gun->m_gunFlags | 1u) : (gun->m_gunFlags & ~1u);
    Pad(a.pressedBefore ? use : 0);
    Pad(a.pressed ? use : 0);
    p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFreeAiming, a.aimed);
    const std::uint32_t now = 5000;
    sm->m_lastShootTime = a.sameStep ? now : now - 33;
    EXPECT_EQ(sm->CheckShootAgain(now), a.shoots);
  }
  gun->m_ready = false;
  Pad(0);
  Pad(use);
  EXPECT_FALSE(sm->CheckShootAgain(5000)) << "the gun is not ready";

  // Done: past one time unit exactly when the use is over; within it, held
  // while the drawn gun still has rounds.
  sm->m_lastShootTime = 1000;
  p->SetBehaviorFlag(30, true);
  EXPECT_FALSE(sm->CheckShootDone(1000));
  EXPECT_FALSE(sm->CheckShootDone(1002));
  p->SetBehaviorFlag(30, false);
  EXPECT_FALSE(sm->CheckShootDone(1000)) << "within the time unit with rounds left";
  EXPECT_TRUE(sm->CheckShootDone(1002));
  gun->m_AmmoInClip = 0;
  EXPECT_TRUE(sm->CheckShootDone(1000)) << "the clip ran dry";
  p->m_pActiveItem = nullptr;
  sm.reset();
  Destroy(p);
}

// At the wall's end the player walks onto the corner and idles there with
// his head turned past it; with a drawn gun, aimed, an item use leans him out
// ("shootEnter", "shoot", with player flag 6 and the tutorial message), and
// its end brings him back to the corner. A throwable thrown from the corner
// plays the side's throw clip and keeps item switching off until it is done.
TEST_F(WallCoverMachine, AtTheCornerHeLeansOutToFireAndThrows) {
  // The wall ends 0.3 m to the player's right.
  CoverWall(-3.0f, 0.3f);
  Player* p = Ready();
  ASSERT_NE(p, nullptr);
  SMS::StateMachineTree tree;
  PlayerWallCoverSM* sm = Start(*p, tree);
  ASSERT_NE(sm, nullptr);
  ASSERT_TRUE(RunTo(*p, tree, kCornerIdle));
  EXPECT_EQ(sm->m_facingDir, PlayerWallCoverSM::DIR_RIGHT);
  EXPECT_TRUE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorAtCorner));
  // The head looks past the corner on the right, the torso locked (set from
  // where he stood before this frame's last step onto the corner).
  const TULM::Modules::HeadTrackInfo& ht = p->m_pBoneMods.m_htInfo;
  EXPECT_NEAR(ht.m_lookAt.x, p->GetPosition().x + 0.5f, 0.02f);
  EXPECT_NEAR(ht.m_lookAt.y, p->GetPosition().y + 1.6f, 1e-4f);
  EXPECT_NE(ht.m_flags & TULM::Modules::HeadTrackInfo::kTorsoLocked, 0u);
  EXPECT_NEAR(p->GetPosition().x, sm->m_cornerPos.x, 0.02f);
  const float cornerX = p->GetPosition().x;

  auto gun = MakeGun(5, false);
  p->m_pActiveItem = gun.get();
  p->SetBehaviorFlag(9, true);
  p->SetBehaviorFlag(PlayerWallCoverSM::kBehaviorFreeAiming, true);
  p->SetBehaviorFlag(30, true);
  Step(*p, tree);
  // The track child of this host arrives within its first frame.
  EXPECT_GE(tree.GetRoot()->GetCurrentStateIndex(), static_cast<std::uint32_t>(kShootEnter));
  EXPECT_EQ(ht.m_flags & TULM::Modules::HeadTrackInfo::kTorsoLocked, 0u) << "cleared on leaving the corner idle";
  EXPECT_EQ(p->m_lastTutorialMsgType, TULM::Modules::TUTORIALMSGTYPE_CORNER_SHOT);
  ASSERT_TRUE(RunTo(*p, tree, kShoot));
  EXPECT_TRUE(p->TestPlayerFlag(PlayerWallCoverSM::kPlayerFlagShootingFromCorner));
  EXPECT_GT(p->GetPosition().x, cornerX + 0.5f) << "rolled out past the corner";
  p->SetBehaviorFlag(30, false);
  ASSERT_TRUE(RunTo(*p, tree, kCornerIdle));
  EXPECT_FALSE(p->TestPlayerFlag(PlayerWallCoverSM::kPlayerFlagShootingFromCorner));
  EXPECT_FALSE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorCornerAction));
  EXPECT_NEAR(p->GetPosition().x, sm->m_cornerPos.x, 0.05f) << "back at the corner";

  // A throwable, thrown with "useItem".
  p->SetBehaviorFlag(9, false);
  W::ChunkedPacketWriter w("Item");
  TULM::Modules::Item grenade(Bind(w.Finish()));
  grenade.m_itemCategory = PlayerWallCoverSM::kCategoryThrowable;
  p->m_pActiveItem = &grenade;
  p->SetBehaviorFlag(9, true);
  const std::uint32_t upper = p->m_UpperBodyInfo.m_EnabledBehaviors;
  const std::uint16_t use = ButtonOf(*p, PlayerWallCoverSM::kEventUseItem);
  Pad(use);
  Step(*p, tree);
  EXPECT_EQ(tree.GetRoot()->GetCurrentStateIndex(), static_cast<std::uint32_t>(kThrowItem));
  EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors & 0xCu, 0u) << "no switching or revealing";
  EXPECT_TRUE(p->GetBehaviorFlag(PlayerWallCoverSM::kBehaviorCornerAction));
  EXPECT_NE(sm->m_storedUpperBodyBehaviors, 0u);
  Pad(0);
  // The machine ends while the throw runs: the stored behaviours come back.
  tree.Clear();
  EXPECT_EQ(p->m_UpperBodyInfo.m_EnabledBehaviors, upper);
  p->m_pActiveItem = nullptr;
  Destroy(p);
}

// A cover camera named on the player that spawns nothing falls back to the
// default info, as when none is named.
TEST_F(WallCoverMachine, ACameraReferenceThatSpawnsNothingFallsBackToTheDefault) {
  CoverWall(-3.0f, 3.0f);
  Player* p = Ready();
  ASSERT_NE(p, nullptr);
  p->m_cameraInfoReferenceGUIDs[4] = TULM::Common::guid128_t(1, 2, 3, 4);
  auto sm = Probe(*p);
  sm->SetWallCoverStartData(Behind(*p));
  sm->CreateCamera(1.0f, TULM::Framework::CAMERA_INTERP_TAPERED_RADIAL);
  WallCoverCameraInfo* first = TopCamera(*p);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->m_settings.m_previousWallCoverCamera, 0);
  // Made again: the held one is popped first, and the new one says so.
  sm->CreateCamera(1.0f, TULM::Framework::CAMERA_INTERP_TAPERED_RADIAL);
  WallCoverCameraInfo* second = TopCamera(*p);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0);
  EXPECT_EQ(second->m_settings.m_previousWallCoverCamera, 1);
  sm.reset();
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, -1);
  Destroy(p);
}

}  // namespace
