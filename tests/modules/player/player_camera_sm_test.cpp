// The player's camera machine on the player's viewport: the chase info
// beneath for its life, the targeting info pushed on a lock or engagement and
// re-pushed for a new target, popped with the ledge-fall or the plain blend,
// free aim before targeting, the frozen choice, disabled kinds, the target
// dying at the player's feet, and references that spawn nothing.
#include <gtest/gtest.h>

#include <memory>

#include "framework/core/camera_manager.h"
#include "modules/camera/game_cameras.h"
#include "modules/player/player_camera_sm.h"
#include "modules/sentient/sentient.h"
#include "player_test_support.h"

namespace {

using playertest::Player;
using TULM::Framework::CameraBlender;
using TULM::Framework::CameraInfo;
using TULM::Modules::PlayerCameraSM;
using TULM::Modules::TargetingCameraInfo;
namespace SMS = TULM::StateMachineSys;
namespace F = TULM::Framework;
namespace W = quillmoor::writers;

struct Target : TULM::Modules::Sentient {
  explicit Target(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

class PlayerCamera : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    cameras = std::make_unique<F::CameraManager>();
    TargetingCameraInfo::m_WasFallingOverLedge = false;
  }
  void TearDown() override {
    tree.reset();
    cameras.reset();
    PlayerWorld::TearDown();
  }
  PlayerCameraSM* Start(Player& p) {
    F::AnimateStateMachineParams params;
    params.m_classID = F::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = &p;
    auto* sm = static_cast<PlayerCameraSM*>(smManager->CreateStateMachine(
        PlayerCameraSM::kStateMachineID, SMS::StateMachineManager::GetStateTableIDFromName("playerCameraStateTable"),
        &params));
    if (sm == nullptr) return nullptr;
    tree = std::make_unique<SMS::StateMachineTree>();
    tree->Insert(Context(p), kStepSeconds, sm, nullptr, false);
    return sm;
  }
  static SMS::Context Context(Player& p) {
    return reinterpret_cast<SMS::Context>(static_cast<TULM::Modules::Sentient*>(&p));
  }
  void Step(Player& p) { tree->Update(Context(p), kStepSeconds, 0); }
  CameraBlender& Blender(Player& p) { return cameras->GetBlender(p.m_PlayerID); }
  CameraInfo* Top(Player& p) {
    CameraBlender& b = Blender(p);
    return b.m_cameraInfoStackIdx >= 0 ? b.m_cameraInfoStack[b.m_cameraInfoStackIdx].Get() : nullptr;
  }
  template <typename Info>
  Info* TopAs(Player& p) {
    return F::_QueryInterface<Info>(Top(p), Info::kClassId);
  }
  std::unique_ptr<Target> MakeTarget(float z) {
    W::ChunkedPacketWriter w("Sentient");
    auto t = std::make_unique<Target>(Bind(w.Finish()));
    t->SetPosition(ZwV3d{0.0f, 0.0f, z});
    return t;
  }

  std::unique_ptr<F::CameraManager> cameras;
  std::unique_ptr<SMS::StateMachineTree> tree;
};

// The chase info is pushed at once for the machine's life, aimed at the
// player, freed by the camera manager, with the player's control as player
// flag 2 says; the machine's end pops it.
TEST_F(PlayerCamera, TheChaseInfoStaysBeneathForTheMachinesLife) {
  for (bool control : {false, true}) {
    SCOPED_TRACE(control ? "player control" : "no player control");
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    p->SetPlayerFlag(playertest::PF::ChaseCameraControl, control);
    PlayerCameraSM* sm = Start(*p);
    ASSERT_NE(sm, nullptr);
    auto* chase = TopAs<TULM::Modules::ChaseCameraInfo>(*p);
    ASSERT_NE(chase, nullptr);
    EXPECT_EQ(chase, sm->m_pChaseCameraInfo.Get());
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0);
    EXPECT_EQ(Blender(*p).m_requestedBlendTime, 0.0f);
    EXPECT_EQ(Blender(*p).m_requestedInterpType, F::CAMERA_INTERP_LINEAR);
    EXPECT_EQ(chase->m_freeOnPop, 1);
    EXPECT_EQ(chase->m_chaseCameraSettings.m_allowPlayerControl, control ? 1 : 0);
    EXPECT_EQ(chase->m_chaseCameraSettings.m_targetEntity.Get(), p);
    EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorChase);
    Step(*p);
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0) << "exploring keeps the chase";
    tree.reset();
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, -1);
    Destroy(p);
  }
}

// A lock pushes the targeting info at the target with the targeting blend
// (x 2.5, tapered radial); a new target pops it and pushes one at the new
// target; a lost target keeps it; the lock's end pops it with 0.5 s (ramp
// without update), or 2.0 s radial after a ledge fall.
TEST_F(PlayerCamera, TargetingFollowsTheLockAndItsTargets) {
  for (bool ledge : {false, true}) {
    SCOPED_TRACE(ledge ? "after a ledge fall" : "plain");
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Start(*p), nullptr);
    auto first = MakeTarget(4.0f);
    auto second = MakeTarget(6.0f);
    p->SetBehaviorFlag(8, true);
    Step(*p);
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0) << "no target, nothing pushed yet";
    p->m_EOITarget = first.get();
    Step(*p);
    auto* aimed = TopAs<TargetingCameraInfo>(*p);
    ASSERT_NE(aimed, nullptr);
    EXPECT_EQ(aimed->m_targetingCameraSettings.m_aimTargetEntity.Get(), first.get());
    EXPECT_EQ(aimed->m_targetingCameraSettings.m_targetEntity.Get(), p);
    EXPECT_FLOAT_EQ(Blender(*p).m_requestedBlendTime, 0.3f * 2.5f);
    EXPECT_EQ(Blender(*p).m_requestedInterpType, F::CAMERA_INTERP_TAPERED_RADIAL);
    EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorTargeting);

    p->m_EOITarget = nullptr;
    Step(*p);
    EXPECT_EQ(TopAs<TargetingCameraInfo>(*p), aimed) << "a lost target keeps the info";

    p->m_EOITarget = second.get();
    Step(*p);
    aimed = TopAs<TargetingCameraInfo>(*p);
    ASSERT_NE(aimed, nullptr);
    EXPECT_EQ(aimed->m_targetingCameraSettings.m_aimTargetEntity.Get(), second.get());
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 1) << "the old one popped";

    TargetingCameraInfo::m_WasFallingOverLedge = ledge;
    p->SetBehaviorFlag(8, false);
    Step(*p);
    EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0);
    EXPECT_FLOAT_EQ(Blender(*p).m_requestedBlendTime, ledge ? 2.0f : 0.5f);
    EXPECT_EQ(Blender(*p).m_requestedInterpType,
              ledge ? F::CAMERA_INTERP_RADIAL : F::CAMERA_INTERP_RAMP_WITHOUT_UPDATE);
    EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorChase);
    TargetingCameraInfo::m_WasFallingOverLedge = false;
    p->m_EOITarget = nullptr;
    tree.reset();
    Destroy(p);
  }
}

// Free aim (behaviour flag 55 with player flag 8) comes before targeting
// and is left with 1.0 s linear; behaviour flag 16 keeps it out; with
// behaviour flag 37 nothing changes; a kind whose bit is off is neither
// entered nor run.
TEST_F(PlayerCamera, FreeAimFrozenChoicesAndDisabledKinds) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  ASSERT_NE(Start(*p), nullptr);
  auto target = MakeTarget(4.0f);
  p->m_EOITarget = target.get();
  p->SetBehaviorFlag(8, true);
  p->SetBehaviorFlag(55, true);
  p->SetPlayerFlag(playertest::PF::FreeAiming, true);
  Step(*p);
  auto* aim = TopAs<TULM::Modules::RailShootingCameraInfo>(*p);
  ASSERT_NE(aim, nullptr) << "free aim before targeting";
  EXPECT_EQ(aim->m_railShootingCameraSettings.m_playerEntity.Get(), p);
  EXPECT_FLOAT_EQ(aim->m_railShootingCameraSettings.m_upOffset, 1.85f) << "no placed info named: free-aim values";
  EXPECT_FLOAT_EQ(Blender(*p).m_requestedBlendTime, 0.5f);
  EXPECT_EQ(Blender(*p).m_requestedInterpType, F::CAMERA_INTERP_LINEAR);

  // In cover the free-aim camera is not chosen: targeting instead.
  p->SetBehaviorFlag(16, true);
  Step(*p);
  EXPECT_FLOAT_EQ(Blender(*p).m_requestedBlendTime, 0.3f * 2.5f) << "targeting pushed after free aim popped";
  EXPECT_NE(TopAs<TargetingCameraInfo>(*p), nullptr);
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 1);
  p->SetBehaviorFlag(16, false);

  // Frozen: the wish to free aim changes nothing.
  p->SetBehaviorFlag(37, true);
  Step(*p);
  EXPECT_NE(TopAs<TargetingCameraInfo>(*p), nullptr);
  EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorTargeting);
  p->SetBehaviorFlag(37, false);

  // Free aim disabled: the targeting camera stays.
  p->m_CameraInfo.m_EnabledCameraBehaviors = 0xF & ~PlayerCameraSM::kBehaviorFreeAim;
  Step(*p);
  EXPECT_NE(TopAs<TargetingCameraInfo>(*p), nullptr);
  EXPECT_EQ(p->m_CameraInfo.m_DesiredCameraBehavior, PlayerCameraSM::kBehaviorFreeAim);
  EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorTargeting);

  // Targeting disabled while current: it is not run, so no new info comes.
  p->m_CameraInfo.m_EnabledCameraBehaviors = 0xF;
  p->SetBehaviorFlag(55, false);
  p->SetBehaviorFlag(8, false);
  Step(*p);
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0);
  p->m_CameraInfo.m_EnabledCameraBehaviors = PlayerCameraSM::kBehaviorChase | PlayerCameraSM::kBehaviorFreeAim;
  p->SetBehaviorFlag(8, true);
  Step(*p);
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, 0) << "targeting neither entered nor run";
  EXPECT_EQ(p->m_CameraInfo.m_CurrentCameraBehavior, PlayerCameraSM::kBehaviorChase);
  p->m_EOITarget = nullptr;
  tree.reset();
  Destroy(p);
}

// A locked target dead within half a metre sets player flag 5; alive, or
// farther, it does not.
TEST_F(PlayerCamera, ATargetDeadAtThePlayersFeetIsReported) {
  struct Case {
    const char* name;
    float z, health;
    bool flagged;
  };
  const Case cases[] = {
      {"dead at his feet", 0.4f, 0.0f, true},
      {"alive at his feet", 0.4f, 50.0f, false},
      {"dead farther off", 0.6f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Player* p = MakePlayer();
    ASSERT_NE(p, nullptr);
    ASSERT_NE(Start(*p), nullptr);
    auto target = MakeTarget(c.z);
    p->m_EOITarget = target.get();
    p->SetBehaviorFlag(2, true);  // engaged
    Step(*p);
    ASSERT_NE(TopAs<TargetingCameraInfo>(*p), nullptr);
    target->m_health = c.health;
    Step(*p);
    EXPECT_EQ(p->TestPlayerFlag(5), c.flagged);
    p->m_EOITarget = nullptr;
    tree.reset();
    Destroy(p);
  }
}

// Named infos that spawn nothing fall back to the defaults, as when none is
// named: the chase at start, the targeting and free-aim infos when chosen.
TEST_F(PlayerCamera, ReferencesThatSpawnNothingFallBackToTheDefaults) {
  Player* p = MakePlayer();
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 8; ++i) p->m_cameraInfoReferenceGUIDs[i] = TULM::Common::guid128_t(9, 9, 9, i + 1);
  ASSERT_NE(Start(*p), nullptr);
  EXPECT_NE(TopAs<TULM::Modules::ChaseCameraInfo>(*p), nullptr);
  auto target = MakeTarget(4.0f);
  p->m_EOITarget = target.get();
  p->SetBehaviorFlag(8, true);
  p->SetBehaviorFlag(41, true);  // rail shooting: the locked-on rail-shooting info
  Step(*p);
  auto* rail = TopAs<TargetingCameraInfo>(*p);
  ASSERT_NE(rail, nullptr);
  EXPECT_FLOAT_EQ(rail->m_targetingCameraSettings.m_GunOffset, -1.5f) << "the rail-shooter settings";
  EXPECT_FLOAT_EQ(rail->m_targetingCameraSettings.m_CombatRegNearRadiusMax, 0.03f);
  p->SetBehaviorFlag(55, true);
  p->SetPlayerFlag(playertest::PF::FreeAiming, true);
  Step(*p);
  auto* aim = TopAs<TULM::Modules::RailShootingCameraInfo>(*p);
  ASSERT_NE(aim, nullptr);
  EXPECT_FLOAT_EQ(aim->m_railShootingCameraSettings.m_upOffset, 2.15f) << "a placed info was named";
  p->m_EOITarget = nullptr;
  tree.reset();
  EXPECT_EQ(Blender(*p).m_cameraInfoStackIdx, -1);
  Destroy(p);
}

// The driving preset's later rows.
TEST(ChaseCameraSettings, TheDrivingPresetFillsEveryRow) {
  TULM::Modules::ChaseCameraSettings s;
  s.m_HeadingLowRate = s.m_CollStopDistSqr = s.m_StartUpExtraDistRate = -1.0f;
  s.InitForDriving();
  EXPECT_FLOAT_EQ(s.m_FollowDecRateRate, 0.05f);
  EXPECT_FLOAT_EQ(s.m_HeadingLowRate, 0.25f);
  EXPECT_FLOAT_EQ(s.m_HeadingHighRate, 0.5f);
  EXPECT_FLOAT_EQ(s.m_AutoResetAngThreshold, 135.0f);
  EXPECT_FLOAT_EQ(s.m_CollStopDistSqr, 1.486327f);
  EXPECT_EQ(s.m_GlobalBoolChaseCamAutoResetEnabled, 0);
  EXPECT_FLOAT_EQ(s.m_PitchMin, -20.0f);
  EXPECT_FLOAT_EQ(s.m_DrivingPresetFar_FarDist, 10.5f);
  EXPECT_FLOAT_EQ(s.m_YawMax, 60.0f);
  EXPECT_FLOAT_EQ(s.m_StartUpExtraDistRate, 0.1f);
}

}  // namespace
