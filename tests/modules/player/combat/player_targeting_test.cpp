// The targeting machine and the targeting manager on a player: lock
// presses and the release grace, forced locks, switching armed and
// unarmed, flicks, the eased gun yaw, the weak-spot score, the pip's
// steps, gravity and snap, the free-aim length and the strafe clips.
#include "modules/player/combat/player_targeting_sm.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "framework/core/render.h"
#include "modules/camera/game_cameras.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/weapons/targeting_manager.h"
#include "../player_test_support.h"

namespace playertest {
namespace {

namespace M = TULM::Modules;
using M::NPC;
using M::PlayerTargetingSM;
using M::TargetingInfo;
using M::TargetingManager;

constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorUsing = 30;
constexpr int kBehaviorReloading = 31;

std::uint32_t& Now() { return TULM::Time::g_simTimeElapsedMSec; }

class Targeting : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    manager = std::make_unique<TargetingManager>();
    Now() = 50000;
    TULM::Time::g_simTimeElapsedInSec = 50.0f;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
  }
  void TearDown() override {
    if (player != nullptr) {
      player->m_pActiveItem = nullptr;
      player->m_EOITarget = nullptr;
    }
    sm.reset();
    guns.clear();
    npcs.clear();
    manager.reset();
    PlayerWorld::TearDown();
  }
  NPC* MakeNPC(float x, float z, bool listed = true) {
    W::ChunkedPacketWriter w("NPC");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0, z, 1});
    npcs.push_back(std::make_unique<NPC>(Bind(w.Finish())));
    NPC* npc = npcs.back().get();
    npc->SetPosition(ZwV3d{x, 0.0f, z});
    npc->SetHealth(100.0f);
    if (listed) services->AddBase(M::QuillmoorBaseServices::kCharacterPostTick, *npc);
    return npc;
  }
  M::Gun* Arm(std::uint8_t hands = 1) {
    W::ChunkedPacketWriter w("Gun");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    guns.push_back(std::make_unique<M::Gun>(Bind(w.Finish())));
    guns.back()->m_itemHandUse = hands;
    player->m_pActiveItem = guns.back().get();
    player->SetBehaviorFlag(kBehaviorDrawn, true);
    return guns.back().get();
  }
  PlayerTargetingSM& Machine() {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = player;
    sm.reset(static_cast<PlayerTargetingSM*>(smManager->CreateStateMachine(
        PlayerTargetingSM::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerTargetingStateTable"), &params)));
    return *sm;
  }
  // The machine's record names `target` as the manager would.
  void Lock(PlayerTargetingSM& t, NPC* target) {
    t.m_TargetingInfo.m_pTarget = target;
    t.m_TargetingInfo.m_pTargetInfo = manager->RegisterTarget(target);
    t.m_TargetingInfo.m_pipIndex = 1;
    // The box the manager's pip update would have measured.
    t.m_TargetingInfo.m_pipBoxXMin = t.m_TargetingInfo.m_pipBoxYMin = -1.0f;
    t.m_TargetingInfo.m_pipBoxXMax = t.m_TargetingInfo.m_pipBoxYMax = 1.0f;
    // A configuration of the test's own, which the test may change.
    if (M::RegisteredTarget* record = t.m_TargetingInfo.m_pTargetInfo.Get()) {
      pips = *record->pPipConfigParameters;
      record->pPipConfigParameters = &pips;
    }
  }
  std::uint32_t Issued(std::uint32_t event) const {
    return static_cast<std::uint32_t>(qmtest::TimesRun(*scores, event));
  }

  std::unique_ptr<TargetingManager> manager;
  M::PipConfigParameters pips;
  std::unique_ptr<PlayerTargetingSM> sm;
  std::vector<std::unique_ptr<M::Gun>> guns;
  std::vector<std::unique_ptr<NPC>> npcs;
  Player* player = nullptr;
};

// The manager locks the registered target most ahead of the eye, keeps
// it, takes the other on a switch, and never picks the dead, the far or
// those behind; a new lock starts on its initial pressure point.
TEST_F(Targeting, ManagerPicksSwitchesAndSkipsTheDead) {
  NPC* ahead = MakeNPC(0.5f, 9.0f);
  NPC* aside = MakeNPC(-1.5f, 5.0f);
  NPC* behind = MakeNPC(0.0f, -3.0f);
  NPC* beyond = MakeNPC(0.0f, 101.0f);
  NPC* dead = MakeNPC(0.0f, 2.0f);
  dead->SetHealth(0.0f);
  for (NPC* npc : {ahead, aside, behind, beyond, dead}) ASSERT_NE(manager->RegisterTarget(npc), nullptr);
  TargetingInfo info;
  info.m_mode = M::TARGETING_MODE_SHOOT_3RDPERSON;
  TargetingManager::FillPositionAndAngles(*player, info, true);
  TargetingManager::Update(info);
  EXPECT_EQ(info.m_pTarget.Get(), ahead);
  ASSERT_NE(info.m_pTargetInfo.Get(), nullptr);
  ASSERT_NE(info.m_pTargetInfo->pPipConfigParameters, nullptr);
  EXPECT_EQ(info.m_pipIndex, TargetingInfo::kNoPip) << "a new target starts on no point";
  EXPECT_EQ(info.m_pTargetInfo->pPipConfigParameters, &M::gTargetingPipConfigParameters[1]) << "people's points";
  TargetingManager::Update(info);
  EXPECT_EQ(info.m_pTarget.Get(), ahead) << "kept";
  info.m_inputFlags = TargetingInfo::kInputSwitch;
  TargetingManager::FillPositionAndAngles(*player, info, true);
  TargetingManager::Update(info);
  EXPECT_EQ(info.m_pTarget.Get(), aside);
  TargetingManager::Update(info);
  EXPECT_EQ(info.m_pTarget.Get(), ahead) << "back to the first";
  info.m_inputFlags = 0;
  ahead->SetHealth(0.0f);
  aside->SetHealth(0.0f);
  TargetingManager::FillPositionAndAngles(*player, info, true);
  TargetingManager::Update(info);
  TargetingManager::ClearUnregisteredTarget(info);
  info.m_pTarget = nullptr;
  TargetingManager::Update(info);
  EXPECT_EQ(info.m_pTarget.Get(), nullptr) << "nothing left to pick";
  EXPECT_EQ(info.m_pTargetInfo.Get(), nullptr);
}

// A press in the millisecond of the last lock time is no press; a queued
// press counts once; the release grace is 200 ms; a forced lock locks at
// once and is never dropped by release or loss.
TEST_F(Targeting, LockPressesReleaseAndForcedLock) {
  PlayerTargetingSM& t = Machine();
  player->SetPlayerFlag(44);
  t.m_LastLockButtonTime = Now();
  EXPECT_FALSE(t.CheckTargetLockPressed()) << "same millisecond";
  EXPECT_FALSE(player->TestPlayerFlag(44)) << "consumed by the test";
  player->SetPlayerFlag(44);
  t.m_LastLockButtonTime = Now() - 1;
  EXPECT_TRUE(t.CheckTargetLockPressed());
  EXPECT_FALSE(t.CheckTargetLockPressed()) << "counted once";

  t.m_LastLockButtonTime = Now() - 200;
  EXPECT_FALSE(t.CheckTargetLockReleased());
  t.m_LastLockButtonTime = Now() - 201;
  EXPECT_TRUE(t.CheckTargetLockReleased());
  EXPECT_TRUE(t.CheckTransition(0, kStepSeconds, 16, nullptr));
  EXPECT_TRUE(t.CheckTransition(0, kStepSeconds, 17, nullptr)) << "no target";
  player->SetPlayerFlag(29);
  EXPECT_TRUE(t.CheckTransition(0, kStepSeconds, 15, nullptr));
  EXPECT_FALSE(t.CheckTransition(0, kStepSeconds, 16, nullptr));
  EXPECT_FALSE(t.CheckTransition(0, kStepSeconds, 17, nullptr));
}

// Lock-on sets the lock flags, tells the player of the target once and
// issues its weak-spot score event once; the exit clears it all.
TEST_F(Targeting, LockOnInformsOnceAndExitClears) {
  PlayerTargetingSM& t = Machine();
  NPC* npc = MakeNPC(0.0f, 4.0f);
  npc->m_properties[1] = 0x8000;
  TULM::Modules::F2FPressureSettings settings;
  settings.m_weakSpot = TULM::Modules::WEAK_SPOT_THREATEN_GUN;
  npc->m_pF2FPressureSettings = &settings;
  player->m_playerSettings.m_weakSpotRevealerTuner = 1.0f;
  // The weak spot's event is the player's deed: it counts in a document score.
  LoadScores(qmtest::CountingEvents({0xBBDD8F8F}));
  scores->SetOwner(player);
  Lock(t, npc);
  t.InitTargetLockOn();
  EXPECT_TRUE(player->TestPlayerFlag(PF::TargetLockedOn));
  EXPECT_TRUE(player->GetBehaviorFlag(8));
  EXPECT_EQ(player->m_EOITarget, npc);
  EXPECT_EQ(t.m_LastLockButtonTime, Now());
  EXPECT_EQ(npc->m_framesTargetedByPlayer, 1);
  // The character's pressure settings name its weak spot: its score event
  // is issued once.
  EXPECT_EQ(Issued(0xBBDD8F8F), 1u);
  EXPECT_EQ(PlayerTargetingSM::WeakSpotScoreEvent(7), 0xBBDD8F8Fu);
  EXPECT_EQ(PlayerTargetingSM::WeakSpotScoreEvent(0), 0u);
  EXPECT_EQ(PlayerTargetingSM::WeakSpotScoreEvent(11), 0u);
  Now() += 33;
  t.InformOwnerOfActiveTarget();
  EXPECT_EQ(npc->m_framesTargetedByPlayer, 2) << "every frame";
  t.ExitTargetLockOn();
  EXPECT_FALSE(player->TestPlayerFlag(PF::TargetLockedOn));
  EXPECT_FALSE(player->GetBehaviorFlag(8));
  EXPECT_EQ(player->m_EOITarget, nullptr);
  EXPECT_EQ(t.m_TargetingInfo.m_pTarget.Get(), nullptr);

  // Lock-on without a target still starts the lock state, then drops.
  PlayerTargetingSM& empty = Machine();
  empty.InitTargetLockOn();
  EXPECT_FALSE(player->TestPlayerFlag(PF::TargetLockedOn));
  EXPECT_TRUE(empty.CheckNoTarget());
}

// Unarmed, a switch request against a living target in grab range + 1
// arms a pending switch and the next request performs it; armed it is
// immediate (the flick left wins when its event fires too); without the
// logical and face-to-face switch bits the pending switch is cancelled.
TEST_F(Targeting, SwitchArmedAndUnarmed) {
  PlayerTargetingSM& t = Machine();
  NPC* npc = MakeNPC(0.0f, 0.5f);
  Lock(t, npc);
  player->m_MaxGrabDist = 1.0f;
  Pad(0);
  Pad(W::kPadZ);
  t.m_TargetingInfo.m_inputFlags = 0;
  t.HandleTargetSwitch();
  EXPECT_TRUE(t.m_delayedTargetSwitchPending);
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, 0u);
  EXPECT_EQ(t.m_LastLockButtonTime, Now()) << "the held lock input refreshes the lock time";
  Pad(0);
  Pad(W::kPadZ);
  t.HandleTargetSwitch();
  EXPECT_FALSE(t.m_delayedTargetSwitchPending);
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, TargetingInfo::kInputSwitch);

  t.m_delayedTargetSwitchPending = true;
  player->m_LogicalInfo.m_EnabledBehaviors &= ~0x40u;
  t.HandleTargetSwitch();
  EXPECT_FALSE(t.m_delayedTargetSwitchPending);
  player->m_LogicalInfo.m_EnabledBehaviors |= 0x40u;

  npc->SetHealth(0.0f);
  t.m_TargetingInfo.m_inputFlags = 0;
  Pad(0);
  Pad(W::kPadZ);
  t.HandleTargetSwitch();
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, TargetingInfo::kInputSwitch) << "a dead target switches at once";
  npc->SetHealth(100.0f);
  t.m_TargetingInfo.m_inputFlags = 0;
  Pad(0);
  Pad(W::kPadZ | W::kPadUp);
  t.HandleTargetSwitch();
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, 0u) << "no flick without a gun";
  Arm();
  Pad(0);
  Pad(W::kPadZ | W::kPadUp);
  t.HandleTargetSwitch();
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, TargetingInfo::kInputFlickLeft);
  Arm();
  t.m_TargetingInfo.m_inputFlags = 0;
  Pad(0);
  Pad(W::kPadZ);
  t.HandleTargetSwitch();
  EXPECT_EQ(t.m_TargetingInfo.m_inputFlags, TargetingInfo::kInputSwitch) << "armed: at once";
}

// After a target change the gun's yaw holds for 149 ms, moves a quarter of
// the way from 150 ms and follows exactly from 250 ms.
TEST_F(Targeting, GunYawEasesOntoANewTarget) {
  PlayerTargetingSM& t = Machine();
  Arm();
  player->m_AimPos = {3.0f, 0.0f, 3.0f};
  const float target = std::atan2(3.0f, 3.0f);
  t.m_ChangeTargetTime = Now();
  player->m_WQTVariables.m_AimYawRadians = 0.0f;
  struct Step {
    std::uint32_t ms;
    float yaw;
  } steps[] = {{149, 0.0f}, {150, 0.25f * target}, {249, 0.25f * target + 0.25f * 0.75f * target}};
  for (const Step& s : steps) {
    Now() = t.m_ChangeTargetTime + s.ms;
    t.AimGun();
    EXPECT_NEAR(player->m_WQTVariables.m_AimYawRadians, s.yaw, 1e-5f) << s.ms << " ms";
  }
  Now() = t.m_ChangeTargetTime + 250;
  t.AimGun();
  EXPECT_NEAR(player->m_WQTVariables.m_AimYawRadians, target, 1e-6f);
}

// The pip: gravity shrinks the offset by clamp(1 - g dt / d^2) and lands
// exactly; the snap releases at now + 1 >= snap time + time-out, or at once
// with no input; the D-pad moves it at the point's speed.
TEST_F(Targeting, PipGravitySnapAndSteps) {
  PlayerTargetingSM& t = Machine();
  NPC* npc = MakeNPC(0.0f, 4.0f);
  Lock(t, npc);
  player->m_EOITarget = npc;
  Arm();
  PlayerTargetingSM::UseDpdTargeting = false;
  TargetingInfo& info = t.m_TargetingInfo;
  M::PressurePoint& point = pips.pressurePoints[1];
  point.gravity = 0.01f;
  point.gravityWellRadius = 0.5f;
  TULM::Time::g_simFrameTimeInSec = 0.5f;
  info.m_pipOffsetHorizontal = 0.1f;
  info.m_pipOffsetVertical = 0.0f;
  t.UpdatePip();
  EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.1f * (1.0f - 0.005f / 0.01f), 1e-6f);
  EXPECT_TRUE((info.m_pipFlags & TargetingInfo::kPipPulled) != 0);
  const int before = static_cast<int>(player->m_itemHUDUpdates);
  (void)before;
  t.UpdatePip();
  EXPECT_EQ(info.m_pipOffsetHorizontal, 0.0f) << "g dt >= d^2 lands exactly";

  info.m_pipFlags = TargetingInfo::kPipSnapped;
  point.postSnapTimeout = 100;
  t.m_pipLockTime = 0;
  t.MovePipBy(1.0f, 0.0f, nullptr);
  EXPECT_EQ(t.m_pipLockTime, Now());
  EXPECT_TRUE((info.m_pipFlags & TargetingInfo::kPipSnapped) != 0);
  Now() += 98;
  t.MovePipBy(1.0f, 0.0f, nullptr);
  EXPECT_TRUE((info.m_pipFlags & TargetingInfo::kPipSnapped) != 0);
  Now() += 1;
  t.MovePipBy(1.0f, 0.0f, nullptr);
  EXPECT_FALSE((info.m_pipFlags & TargetingInfo::kPipSnapped) != 0) << "now + 1 >= snap + time-out";
  info.m_pipFlags = TargetingInfo::kPipSnapped;
  t.MovePipBy(0.0f, 0.0f, nullptr);
  EXPECT_FALSE((info.m_pipFlags & TargetingInfo::kPipSnapped) != 0) << "no input releases";

  point.moveSpeed = 0.2f;
  info.m_pipOffsetHorizontal = info.m_pipOffsetVertical = 0.0f;
  t.MovePipBy(1.0f, -1.0f, nullptr);
  EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.1f, 1e-6f);
  EXPECT_NEAR(info.m_pipOffsetVertical, 0.1f, 1e-6f);
  EXPECT_TRUE((info.m_pipFlags & TargetingInfo::kPipMoved) != 0);
  EXPECT_TRUE(player->TestPlayerFlag(28)) << "the spread is bumped once per target";
  for (int i = 0; i < 20; ++i) t.MovePipBy(1.0f, 0.0f, nullptr);
  EXPECT_EQ(info.m_pipOffsetHorizontal, 1.0f) << "clipped to the box";
  PlayerTargetingSM::UseDpdTargeting = true;
  TULM::Time::g_simFrameTimeInSec = kStepSeconds;
}

// The manager snaps a pip the player moved onto its point within the
// radius, keeping the old offset as the previous one.
TEST_F(Targeting, SnapKeepsThePreviousOffset) {
  TargetingInfo info;
  info.m_pipOffsetHorizontal = 0.1f;
  info.m_pipFlags = TargetingInfo::kPipMoved;
  EXPECT_FALSE(TargetingManager::SnapPip(info, 0.05f));
  EXPECT_TRUE(TargetingManager::SnapPip(info, 0.15f));
  EXPECT_EQ(info.m_pipFlags, TargetingInfo::kPipSnapped);
  EXPECT_EQ(info.m_pipOffsetHorizontal, 0.0f);
  EXPECT_EQ(info.m_pipOffsetHorizontalPrev, 0.1f);
}

// Free aim reaches 300 m, or 20 m with a drawn throwable or a disposable
// object in hand.
TEST_F(Targeting, FreeAimLength) {
  const ZwV3d start{0.0f, 1.0f, 0.0f}, fwd{0.0f, 0.0f, 1.0f};
  ZwV3d end{0.0f, 0.0f, 0.0f};
  PlayerTargetingSM::CalculateFreeAimEnd(end, start, fwd, player);
  EXPECT_FLOAT_EQ(end.z, 300.0f);
  M::Gun* molotov = Arm();
  molotov->m_itemFlags |= M::Item::kFlagThrowable;
  PlayerTargetingSM::CalculateFreeAimEnd(end, start, fwd, player);
  EXPECT_FLOAT_EQ(end.z, 20.0f);
  player->SetBehaviorFlag(kBehaviorDrawn, false);
  PlayerTargetingSM::CalculateFreeAimEnd(end, start, fwd, player);
  EXPECT_FLOAT_EQ(end.z, 300.0f) << "holstered";
}

// Strafe clips by table, row and direction; the crouched row is dropped
// while moving during a use or a reload; the ranged speed.
TEST_F(Targeting, StrafeClipsAndRangedSpeed) {
  EXPECT_EQ(PlayerTargetingSM::StrafeClip(0, false, 2), 0x2F4DB8BAu);
  EXPECT_EQ(PlayerTargetingSM::StrafeClip(0, true, 4), 0x21E3CBB1u);
  EXPECT_EQ(PlayerTargetingSM::StrafeClip(2, true, 0), 0x90E62591u);
  EXPECT_EQ(PlayerTargetingSM::StrafeClip(5, true, 1), 0x9A897912u) << "melee crouched uses the 1H firearm row";
  EXPECT_EQ(PlayerTargetingSM::StrafeClip(3, false, 9), 0xCD15B392u) << "a direction outside 0..4 as none";

  PlayerTargetingSM& t = Machine();
  player->m_strafeCloseRangeMin = 1.0f;
  player->m_strafeCloseRangeMax = 3.0f;
  player->m_strafeCloseRangeRate = 0.5f;
  EXPECT_EQ(t.GetRangedAnimSpeed(nullptr), 1.0f);
  EXPECT_FLOAT_EQ(t.GetRangedAnimSpeed(MakeNPC(0.0f, 0.5f, false)), 0.5f);
  EXPECT_FLOAT_EQ(t.GetRangedAnimSpeed(MakeNPC(0.0f, 2.0f, false)), 0.75f);
  EXPECT_FLOAT_EQ(t.GetRangedAnimSpeed(MakeNPC(0.0f, 5.0f, false)), 1.0f);

  // Crouched strafing while using: the flags of the use poses drop.
  player->SetBehaviorFlag(kBehaviorCrouched, true);
  player->SetBehaviorFlag(kBehaviorUsing, true);
  player->SetBehaviorFlag(62, true);
  t.UpdateStrafeAnim(M::PlayerStrafeMovement::DIR_FRONT_LEFT, 1.0f);
  EXPECT_FALSE(player->GetBehaviorFlag(62));
  player->SetBehaviorFlag(kBehaviorReloading, true);
  player->SetBehaviorFlag(61, true);
  t.UpdateStrafeAnim(M::PlayerStrafeMovement::DIR_NONE, 1.0f);
  EXPECT_FALSE(player->GetBehaviorFlag(61)) << "a reload clears them too";
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// With the pointer off screen (no pointer packets at all) the pip drifts to
// the middle of the target's body; within 0.5 s of a state change a step
// is at most 0.14 long, except right after lock-on; with either invert
// setting it comes to the middle and stays.
TEST_F(Targeting, OffScreenPointerDriftsThePipToTheMiddle) {
  ZwMatrix& view = PXD::MainLoop::Render::lastFrameScreenToWorld;
  const ZwMatrix saved = view;
  view.right = {1, 0, 0};
  view.up = {0, 1, 0};
  view.at = {0, 0, 1};
  view.pos = {0, 0, 0};
  // Both stick switches off (they start on).
  TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation = false;
  TULM::Modules::CollisionCamera::m_InvertPitchStickInterpretation = false;
  PlayerTargetingSM& t = Machine();
  NPC* npc = MakeNPC(0.0f, 4.0f);
  Lock(t, npc);
  player->m_EOITarget = npc;
  Arm();
  TargetingInfo& info = t.m_TargetingInfo;
  pips.pressurePoints[1].gravity = 0.0f;
  t.mLastStateChange = TULM::Time::g_simTimeElapsedInSec - 1.0f;
  t.mJustEnteredTargetingMode = false;
  info.m_pipOffsetHorizontal = 0.3f;
  info.m_pipOffsetVertical = 0.4f;
  t.UpdatePip();
  EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.0f, 1e-6f);
  EXPECT_NEAR(info.m_pipOffsetVertical, 0.0f, 1e-6f);
  EXPECT_EQ(info.m_pipFlags & TargetingInfo::kPipMoved, 0u) << "not the player's input";

  t.mLastStateChange = TULM::Time::g_simTimeElapsedInSec;
  info.m_pipOffsetHorizontal = 0.3f;
  info.m_pipOffsetVertical = 0.4f;
  t.UpdatePip();
  EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.3f * (1.0f - 0.14f / 0.5f), 1e-5f) << "limited to 0.14";
  EXPECT_NEAR(info.m_pipOffsetVertical, 0.4f * (1.0f - 0.14f / 0.5f), 1e-5f);
  t.mJustEnteredTargetingMode = true;
  t.UpdatePip();
  EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.0f, 1e-6f) << "no limit off screen right after lock-on";

  TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation = true;
  t.mLastStateChange = TULM::Time::g_simTimeElapsedInSec - 1.0f;
  info.m_pipOffsetHorizontal = 0.25f;
  info.m_pipOffsetVertical = 0.25f;
  // Inverted (the options' first setting), the delta keeps its sense and
  // the pip's position is taken as it is: it still comes to the middle and
  // stays there, rather than running off to the edge of the box.
  for (int frame = 0; frame < 4; ++frame) {
    t.UpdatePip();
    EXPECT_NEAR(info.m_pipOffsetHorizontal, 0.0f, 1e-6f) << "inverted, frame " << frame;
    EXPECT_NEAR(info.m_pipOffsetVertical, 0.0f, 1e-6f);
  }
  TULM::Modules::CollisionCamera::m_InvertPitchStickInterpretation = true;
  info.m_pipOffsetVertical = 0.25f;
  t.UpdatePip();
  EXPECT_NEAR(info.m_pipOffsetVertical, 0.0f, 1e-6f) << "both inverted";
  TULM::Modules::CollisionCamera::m_InvertYawStickInterpretation = true;
  TULM::Modules::CollisionCamera::m_InvertPitchStickInterpretation = true;
  view = saved;
}

}  // namespace
}  // namespace playertest

namespace playertest {
namespace {

// The free-aim ray runs from the camera (last frame's screen-to-world
// translation) in the direction of the cursor's point as seen from the
// camera, not from the eye; with nothing in its way it ends at the free-aim
// length from the eye line's start, 20 m with a drawn throwable.
TEST_F(Targeting, TheFreeAimRayRunsFromTheCameraThroughTheCursor) {
  ZwMatrix& view = PXD::MainLoop::Render::lastFrameScreenToWorld;
  const ZwMatrix saved = view;
  view.pos = {3.0f, 1.0f, -4.0f};
  const ZwV3d eye{0.0f, 1.6f, 0.0f}, eyeFwd{0.0f, 0.0f, 1.0f};
  // Up and ahead of the camera at 45 degrees, into the open sky.
  const ZwV3d cursor{3.0f, 11.0f, 6.0f};
  const float k = 1.0f / std::sqrt(2.0f);
  ZwV3d start{0.0f, 0.0f, 0.0f};
  PlayerTargetingSM::CalculateFreeAimStart(start, eye, eyeFwd, player);
  struct Case {
    bool throwable;
    float length;
  } cases[] = {{false, 300.0f}, {true, 20.0f}};
  for (const Case& c : cases) {
    if (c.throwable) Arm()->m_itemFlags |= M::Item::kFlagThrowable;
    ZwV3d hit{0.0f, 0.0f, 0.0f};
    PlayerTargetingSM::PerformFreeAimCast(cursor, eye, eyeFwd, player, hit);
    EXPECT_NEAR(hit.x, start.x, 1e-4f) << c.length;
    EXPECT_NEAR(hit.y, start.y + c.length * k, 1e-3f) << c.length;
    EXPECT_NEAR(hit.z, start.z + c.length * k, 1e-3f) << c.length;
    EXPECT_EQ(player->m_pFreeAimTarget.Get(), nullptr) << "nothing hit";
  }
  view = saved;
}

}  // namespace
}  // namespace playertest
