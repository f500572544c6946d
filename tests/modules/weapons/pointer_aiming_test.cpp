// The pointer while the player free-aims: on screen until 60 packets in a
// row are lost, the HUD's pointer flag and reticule, the follow flag, the
// clamped position and the reticule's point on the last frame's near plane;
// a reading that is no number;
// camera-relative scoring while the player steers the camera; the free-aim
// test of the player.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "audio/audio_recording.h"
#include "foundation/hash.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/render.h"
#include "modules/camera/collision_camera.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/player/combat/player_targeting_sm.h"
#include "modules/weapons/targeting_manager.h"
#include "../hud/remote_input_support.h"
#include "../player/player_test_support.h"

namespace {

namespace M = TULM::Modules;
using M::TargetingInfo;
using M::TargetingManager;

constexpr int kBehaviorDrawn = 9;
constexpr int kBehaviorFreeAiming = 55;

constexpr float kMaxX = TargetingManager::kMaxPointerX;
constexpr float kMaxY = TargetingManager::kMaxPointerY;

std::uint32_t PointerTestPort() { return 0; }

// Sound plays of `name` recorded since the last clear.
int PointerSoundPlays(const char* name) {
  using TULM::Audio::AudioRecording;
  const std::uint32_t id = TULM::Common::HashString_SDBM(name);
  int n = 0;
  for (std::size_t i = 0; i < AudioRecording::Count() && i < AudioRecording::kCapacity; ++i)
    if (AudioRecording::At(i).op == TULM::Audio::AudioOp::SoundPlay && AudioRecording::At(i).id == id) ++n;
  return n;
}
constexpr const char* kOnScreenSound = "sx_wii_targeting_onscreen.emx";
constexpr const char* kOffScreenSound = "sx_wii_targeting_offscreen.emx";

// Remote 0 with its pointer in view or lost, at a position in -1..1 (the pad
// layer reports the pointer of a remote with its nunchuk).
struct PointerAimRemote : hudtest::HeldRemote {
  PointerAimRemote() : HeldRemote(true) {}
  void Apply(s32 chan, s64 time, console::host::RemoteInput* in) override {
    HeldRemote::Apply(chan, time, in);
    if (chan != 0) return;
    in->pointerValid = valid;
    in->pointerX = x;
    in->pointerY = y;
  }
  bool valid = false;
  float x = 0.0f;
  float y = 0.0f;
};

class WeaponsPointerAim : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    remote = std::make_unique<PointerAimRemote>();
    // The player reads the remote's port.
    M::Player::SetLockedPortQuery(&PointerTestPort);
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    player->SetPlayerFlag(M::PlayerFlags::ControlEnabled);
    hud = std::make_unique<M::Qmhud>();
    manager = std::make_unique<TargetingManager>();
    TargetingManager::s_pointerOnScreen = false;
    info.m_pPlayer = player;
  }
  void TearDown() override {
    manager.reset();
    hud.reset();
    remote.reset();
    PlayerWorld::TearDown();
  }
  void FreeAim(bool on) {
    player->SetBehaviorFlag(kBehaviorFreeAiming, on);
    player->SetBehaviorFlag(kBehaviorDrawn, on);
    player->SetPlayerFlag(M::PlayerFlags::FreeAiming, on);
  }
  // One frame of input and the pointer tick.
  void Tick() {
    remote->Step(0);
    manager->UpdatePointer(info);
  }
  // Frames enough for the pad layer's pointer smoothing to settle.
  void Settle() {
    for (int i = 0; i < 10; ++i) Tick();
  }
  std::uint32_t LostPackets() const {
    const TULM::Framework::Controller_Info* c = remote->input->GetControllerInfo(0);
    return c != nullptr ? c->ConsecutiveLostDpdPackets : 0;
  }

  std::unique_ptr<PointerAimRemote> remote;
  M::Player* player = nullptr;
  std::unique_ptr<M::Qmhud> hud;
  std::unique_ptr<TargetingManager> manager;
  TargetingInfo info;
};

TEST_F(WeaponsPointerAim, OnScreenUntilSixtyLostPacketsAndTheHudFollows) {
  FreeAim(true);
  remote->valid = true;
  remote->x = 0.25f;
  TULM::Audio::AudioRecording::Clear();
  Settle();
  EXPECT_TRUE(TargetingManager::s_pointerOnScreen);
  EXPECT_EQ(PointerSoundPlays(kOnScreenSound), 1);
  EXPECT_EQ(hud->m_freeAimPointerOnScreen, 1);
  EXPECT_EQ(hud->mShowingOnScreenReticule, 1);
  EXPECT_EQ(player->mFollowRemoteInFreeAim, 1) << "the pointer came on screen";
  const float x = manager->mCurrentFrameDPD.x;
  EXPECT_GT(x, 200.0f) << "a quarter of the way right, through the stick's live zone";
  EXPECT_LT(x, kMaxX);
  EXPECT_EQ(manager->mLastFrameDPD.x, x);

  // Lost: still on screen below 60 packets in a row, off from 60, once.
  remote->valid = false;
  int changes = 0;
  bool was = true;
  std::uint32_t lost = 0;
  for (int frame = 0; frame < 60 && lost < 70; ++frame) {
    Tick();
    lost = LostPackets();
    EXPECT_EQ(TargetingManager::s_pointerOnScreen, lost < TargetingManager::kLostPacketsOffScreen) << lost;
    if (TargetingManager::s_pointerOnScreen != was) ++changes;
    was = TargetingManager::s_pointerOnScreen;
  }
  ASSERT_GE(lost, 60u);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(PointerSoundPlays(kOffScreenSound), 1);
  EXPECT_EQ(hud->m_freeAimPointerOnScreen, 0);
  EXPECT_EQ(hud->mShowingOnScreenReticule, 0);
  // Off screen the last reading keeps steering; the follow flag stays.
  EXPECT_EQ(manager->mCurrentFrameDPD.x, x);
  EXPECT_EQ(player->mFollowRemoteInFreeAim, 1);

  // Back on screen at once.
  remote->valid = true;
  Tick();
  EXPECT_TRUE(TargetingManager::s_pointerOnScreen);
  EXPECT_EQ(hud->mShowingOnScreenReticule, 1);
}

TEST_F(WeaponsPointerAim, ThePositionIsClampedAndCentredUntilThePointerIsSeen) {
  FreeAim(true);
  // A new remote counts no lost packets yet: lose the pointer first.
  remote->valid = false;
  remote->x = 1.0f;
  for (int i = 0; i < 100 && LostPackets() < TargetingManager::kLostPacketsOffScreen; ++i) Tick();
  ASSERT_FALSE(TargetingManager::s_pointerOnScreen);
  // Not yet seen in this free aim: the centre, and the follow flag stays clear.
  player->mFollowRemoteInFreeAim = 0;
  manager->mCurrentFrameDPD = TargetingManager::DPDPosition{5.0f, 5.0f};
  Tick();
  EXPECT_EQ(manager->mCurrentFrameDPD.x, 0.0f);
  EXPECT_EQ(player->mFollowRemoteInFreeAim, 0);

  remote->valid = true;
  remote->x = 1.0f;
  remote->y = 1.0f;
  Settle();
  EXPECT_FLOAT_EQ(manager->mCurrentFrameDPD.x, kMaxX);
  EXPECT_FLOAT_EQ(std::fabs(manager->mCurrentFrameDPD.y), kMaxY);
  remote->x = -1.0f;
  Settle();
  EXPECT_FLOAT_EQ(manager->mCurrentFrameDPD.x, -kMaxX);
}

// A pointer reading that is no number (the pad layer refuses such readings
// from the remote; this one is written into the frame's controller record)
// counts as off the screen: the off-screen sound once, the HUD's flags
// down, the pointer and the reticule at the centre; good readings bring it
// back.
TEST_F(WeaponsPointerAim, AReadingOfNoNumberIsOffTheScreenAndSteersNothing) {
  FreeAim(true);
  remote->valid = true;
  remote->x = 0.25f;
  Settle();
  ASSERT_TRUE(TargetingManager::s_pointerOnScreen);
  const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
  const struct {
    float x, y;
  } readings[] = {{nan, 0.1f}, {0.1f, nan}, {inf, 0.1f}, {0.1f, -inf}};
  for (const auto& r : readings) {
    SCOPED_TRACE(testing::Message() << r.x << ", " << r.y);
    TULM::Audio::AudioRecording::Clear();
    remote->Step(0);
    auto* record = const_cast<TULM::Framework::Controller_Info*>(remote->input->GetControllerInfo(0));
    ASSERT_NE(record, nullptr);
    record->directPointingDevice.X = r.x;
    record->directPointingDevice.Y = r.y;
    manager->UpdatePointer(info);
    EXPECT_FALSE(TargetingManager::s_pointerOnScreen);
    EXPECT_EQ(PointerSoundPlays(kOffScreenSound), 1);
    EXPECT_EQ(hud->m_freeAimPointerOnScreen, 0);
    EXPECT_EQ(hud->mShowingOnScreenReticule, 0);
    EXPECT_EQ(manager->mCurrentFrameDPD.x, 0.0f);
    EXPECT_EQ(manager->mCurrentFrameDPD.y, 0.0f);
    EXPECT_TRUE(std::isfinite(manager->mFreeAimCursorPosition.x) && std::isfinite(manager->mFreeAimCursorPosition.y) &&
                std::isfinite(manager->mFreeAimCursorPosition.z));
    // The remote moves: its next readings replace the bad one.
    remote->x = -remote->x;
    remote->y = remote->y == 0.0f ? 0.2f : 0.0f;
    Settle();
    EXPECT_TRUE(TargetingManager::s_pointerOnScreen) << "a good reading again";
    EXPECT_EQ(PointerSoundPlays(kOnScreenSound), 1);
    EXPECT_NE(manager->mCurrentFrameDPD.x, 0.0f);
  }
}

// Neither free aim nor a drawn gun: the pointer tick leaves everything alone;
// a drawn gun alone moves no HUD reticule.
TEST_F(WeaponsPointerAim, OnlyFreeAimTouchesTheHud) {
  remote->valid = true;
  remote->x = 0.5f;
  TULM::Audio::AudioRecording::Clear();
  Tick();
  EXPECT_EQ(manager->mCurrentFrameDPD.x, 0.0f);
  EXPECT_FALSE(TargetingManager::s_pointerOnScreen);
  EXPECT_EQ(PointerSoundPlays(kOnScreenSound), 0);
  EXPECT_EQ(hud->mShowingOnScreenReticule, 0);
  EXPECT_EQ(hud->m_freeAimPointerOnScreen, 0);

  // Free-aim flags without a drawn weapon or an attack item: not free-aiming.
  player->SetBehaviorFlag(kBehaviorFreeAiming, true);
  player->SetPlayerFlag(M::PlayerFlags::FreeAiming);
  EXPECT_FALSE(player->IsFreeAiming());
  player->SetBehaviorFlag(kBehaviorDrawn, true);
  EXPECT_TRUE(player->IsFreeAiming());
  player->ClearPlayerFlag(M::PlayerFlags::FreeAiming);
  EXPECT_FALSE(player->IsFreeAiming()) << "the mode flag is needed too";
}

TEST_F(WeaponsPointerAim, TheReticuleSitsOnTheLastFramesNearPlane) {
  namespace R = PXD::MainLoop::Render;
  const ZwMatrix savedMatrix = R::lastFrameScreenToWorld;
  ZwV3d savedCorners[8];
  for (int i = 0; i < 8; ++i) savedCorners[i] = R::lastFrameFrustum[i];

  // A camera at (10, 0, 0) looking down +z, its near plane 1 m ahead,
  // 0.5 wide and 0.4 high either way.
  ZwMatrix& m = R::lastFrameScreenToWorld;
  m = ZwMatrix{};
  m.right = ZwV3d{1.0f, 0.0f, 0.0f};
  m.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m.at = ZwV3d{0.0f, 0.0f, 1.0f};
  m.pos = ZwV3d{10.0f, 0.0f, 0.0f};
  R::lastFrameFrustum[0] = ZwV3d{10.5f, 0.4f, 1.0f};
  R::lastFrameFrustum[1] = ZwV3d{9.5f, 0.4f, 1.0f};
  R::lastFrameFrustum[2] = ZwV3d{9.5f, -0.4f, 1.0f};
  R::lastFrameFrustum[3] = ZwV3d{10.5f, -0.4f, 1.0f};

  struct Case {
    float x, y;
    ZwV3d world;
  };
  for (const Case& c : {Case{0.0f, 0.0f, {10.0f, 0.0f, 1.0f}}, Case{1000.0f, 1000.0f, {10.5f, 0.4f, 1.0f}},
                        Case{-1000.0f, 1000.0f, {9.5f, 0.4f, 1.0f}}, Case{1000.0f, -1000.0f, {10.5f, -0.4f, 1.0f}},
                        Case{500.0f, 0.0f, {10.25f, 0.0f, 1.0f}}}) {
    ZwV3d out{0.0f, 0.0f, 0.0f};
    manager->GetRelativeReticulePositionFromDPD(c.x, c.y, out);
    EXPECT_NEAR(manager->mFreeAimCursorPosition.x, c.world.x, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(manager->mFreeAimCursorPosition.y, c.world.y, 1e-5f) << c.x << "," << c.y;
    EXPECT_NEAR(manager->mFreeAimCursorPosition.z, c.world.z, 1e-5f);
    // In the camera's space, a tenth further out.
    EXPECT_NEAR(out.x, (c.world.x - 10.0f) * 1.1f, 1e-5f);
    EXPECT_NEAR(out.y, c.world.y * 1.1f, 1e-5f);
    EXPECT_NEAR(out.z, 1.1f, 1e-5f);
  }

  // The pointer tick writes the relative position the HUD's cursor reads.
  FreeAim(true);
  remote->valid = true;
  remote->x = 0.25f;
  Settle();
  const float x = manager->mCurrentFrameDPD.x;
  ASSERT_GT(x, 200.0f);
  EXPECT_NEAR(manager->mRelativeFreeAimCursorPosition.x, x / 2000.0f * 1.1f, 1e-4f);

  R::lastFrameScreenToWorld = savedMatrix;
  for (int i = 0; i < 8; ++i) R::lastFrameFrustum[i] = savedCorners[i];
}

// Steering the camera makes scoring camera-relative until the timeout has
// passed since the last steer; a negative timeout ends it at once.
TEST_F(WeaponsPointerAim, CameraRelativenessLastsTheTimeoutAfterTheLastSteer) {
  auto& now = TULM::Time::g_simTimeElapsedMSec;
  const std::uint32_t savedNow = now;
  now = 1000;
  player->SetPlayerFlag(M::PlayerFlags::ChaseCameraControl);
  info.UpdateCameraRelativeness(500);
  EXPECT_EQ(info.m_forceCameraRelative, 1);
  EXPECT_EQ(info.m_lastCamMoveTime, 1000u);

  player->ClearPlayerFlag(M::PlayerFlags::ChaseCameraControl);
  for (const auto& [at, relative] : {std::pair{1200u, 1}, std::pair{1500u, 1}, std::pair{1501u, 0}}) {
    now = at;
    info.UpdateCameraRelativeness(500);
    EXPECT_EQ(info.m_forceCameraRelative, relative) << at;
  }
  EXPECT_EQ(info.m_lastCamMoveTime, 0u);

  player->SetPlayerFlag(M::PlayerFlags::ChaseCameraControl);
  info.UpdateCameraRelativeness(500);
  ASSERT_EQ(info.m_forceCameraRelative, 1);
  info.UpdateCameraRelativeness(0xFFFFFFFFu);
  EXPECT_EQ(info.m_forceCameraRelative, 0);

  // Without a camera the record is filled from the player's own frame and
  // scoring is never camera-relative.
  info.UpdateCameraRelativeness(500);
  ASSERT_EQ(info.m_forceCameraRelative, 1);
  TargetingManager::FillPositionAndAngles(*player, info, true);
  EXPECT_EQ(info.m_forceCameraRelative, 0);
  player->ClearPlayerFlag(M::PlayerFlags::ChaseCameraControl);
  now = savedNow;
}


// The pip steered by the pointer while locked on: a move of the pointer of
// 30 units or less on each axis is jitter and steers nothing; a larger one
// steers and counts as the player's input; the first step after the target's
// pressure point changed moves nothing; right after lock-on the pip follows
// the pointer once without a move, which is not the player's input.
TEST_F(WeaponsPointerAim, ThePipFollowsPointerMovesOfMoreThanThirtyUnits) {
  namespace W = quillmoor::writers;
  W::ChunkedPacketWriter npcPacket("NPC");
  npcPacket.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1});
  M::NPC npc(Bind(npcPacket.Finish()));
  npc.SetPosition(ZwV3d{0.0f, 0.0f, 4.0f});
  npc.SetHealth(100.0f);
  W::ChunkedPacketWriter gunPacket("Gun");
  gunPacket.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  M::Gun gun(Bind(gunPacket.Finish()));
  player->m_pActiveItem = &gun;
  player->SetBehaviorFlag(kBehaviorDrawn, true);
  player->m_EOITarget = &npc;

  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = player;
  std::unique_ptr<M::PlayerTargetingSM> t(static_cast<M::PlayerTargetingSM*>(smManager->CreateStateMachine(
      M::PlayerTargetingSM::kStateMachineID,
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerTargetingStateTable"), &params)));
  ASSERT_NE(t, nullptr);
  TargetingInfo& pip = t->m_TargetingInfo;
  pip.m_pTarget = &npc;
  pip.m_pTargetInfo = manager->RegisterTarget(&npc);
  ASSERT_NE(pip.m_pTargetInfo.Get(), nullptr);
  M::PipConfigParameters config = *pip.m_pTargetInfo.Get()->pPipConfigParameters;
  for (M::PressurePoint& point : config.pressurePoints) {
    point.gravity = 0.0f;
    point.flags = 0;
  }
  pip.m_pTargetInfo.Get()->pPipConfigParameters = &config;
  pip.m_pipIndex = 1;
  pip.m_pipBoxXMin = pip.m_pipBoxYMin = -1.0f;
  pip.m_pipBoxXMax = pip.m_pipBoxYMax = 1.0f;
  t->mJustEnteredTargetingMode = false;

  struct Offset {
    float h, v;
  };
  const auto offset = [&] { return Offset{pip.m_pipOffsetHorizontal, pip.m_pipOffsetVertical}; };
  const auto moved = [](Offset a, Offset b) { return a.h != b.h || a.v != b.v; };
  // The pointer at x, settled through the pad layer's smoothing, then one
  // pip update outside the step limit of a state change.
  const auto pointAt = [&](float x) {
    remote->valid = true;
    remote->x = x;
    Settle();
    t->mLastStateChange = TULM::Time::g_simTimeElapsedInSec - 1.0f;
    t->UpdatePip();
  };
  pointAt(0.5f);  // the function's memory of the pointer and the point catch up
  pointAt(0.5f);
  const Offset start = offset();
  pip.m_pipFlags = 0;
  pointAt(0.52f);
  EXPECT_FALSE(moved(start, offset())) << "jitter";
  EXPECT_EQ(pip.m_pipFlags & TargetingInfo::kPipMoved, 0u);
  pointAt(0.62f);
  EXPECT_TRUE(moved(start, offset())) << "a move";
  EXPECT_NE(pip.m_pipFlags & TargetingInfo::kPipMoved, 0u) << "the player's input";

  pip.m_pipIndex = 2;
  const Offset before = offset();
  pointAt(0.3f);
  EXPECT_FALSE(moved(before, offset())) << "the first step after the point changed";
  pointAt(0.5f);
  EXPECT_TRUE(moved(before, offset()));

  pip.m_pipOffsetHorizontal = pip.m_pipOffsetVertical = 0.3f;
  pip.m_pipFlags = TargetingInfo::kPipMoved;
  t->mJustEnteredTargetingMode = true;
  const Offset held = offset();
  pointAt(0.5f);
  EXPECT_TRUE(moved(held, offset())) << "right after lock-on the pip follows the pointer once";
  EXPECT_EQ(pip.m_pipFlags & TargetingInfo::kPipMoved, 0u) << "but that is not the player's input";
  EXPECT_TRUE(t->mJustEnteredTargetingMode);

  // The pip sits where the pointer points: back at a place, the pip is back
  // where it was, with the invert settings on (as they start) and off (the
  // sense mirrored), rather than moving further from the pointer each step.
  t->mJustEnteredTargetingMode = false;
  pip.m_pipFlags = 0;
  float at[2] = {0.0f, 0.0f};
  for (const bool inverted : {true, false}) {
    M::CollisionCamera::m_InvertYawStickInterpretation = inverted;
    M::CollisionCamera::m_InvertPitchStickInterpretation = inverted;
    pointAt(0.2f);
    pointAt(0.4f);
    const Offset first = offset();
    pointAt(0.7f);
    pointAt(0.4f);
    EXPECT_NEAR(offset().h, first.h, 1e-5f) << (inverted ? "inverted" : "not inverted");
    EXPECT_NEAR(offset().v, first.v, 1e-5f);
    pointAt(0.4f + 0.1f);
    EXPECT_NE(offset().h, first.h) << "and it follows a move";
    at[inverted ? 0 : 1] = first.h;
  }
  EXPECT_NEAR(at[0], -at[1], 1e-5f) << "the two settings mirror each other";
  EXPECT_GT(std::fabs(at[0]), 0.0f);
  M::CollisionCamera::m_InvertYawStickInterpretation = true;
  M::CollisionCamera::m_InvertPitchStickInterpretation = true;

  // The update keeps nothing of the heap's: with the pools off every block
  // would show in the heap's count of bytes handed out.
  {
    using TULM::Allocator::GlobalHeapAllocator;
    const GlobalHeapAllocator::FixedPoolDisabler noPools;
    const GlobalHeapAllocator* heap = GlobalHeapAllocator::GetSingleton_Safe();
    const std::size_t used = heap->GetUsed();
    for (int i = 0; i < 8; ++i) {
      pip.m_pipOffsetHorizontal = 0.1f * static_cast<float>(i);
      t->mJustEnteredTargetingMode = (i & 1) != 0;
      t->UpdatePip();
    }
    EXPECT_EQ(heap->GetUsed(), used) << "the pip's update allocates nothing";
  }

  t.reset();
  player->m_pActiveItem = nullptr;
  player->m_EOITarget = nullptr;
}

}  // namespace
