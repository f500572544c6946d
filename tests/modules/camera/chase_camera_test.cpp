// The chase camera following the player among walls, and in a car.
#include <gtest/gtest.h>

#include <cmath>

#include "chase_test_support.h"
#include "framework/core/camera_manager.h"
#include "modules/player/player_camera_sm.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "writers/car_packet_writer.h"

namespace chasetest {
namespace {

using ChaseCameraWorld = ChaseWorld;
using TULM::Vehicles::WhiteboxCar;
namespace W = quillmoor::writers;

// Made behind the player at the far distance, looking at him; a player
// standing still with no input keeps distance and heading.
TEST_F(ChaseCameraWorld, StartsBehindAndAStandingTargetKeepsDistanceAndHeading) {
  ChaseCamera& c = MakeCamera();
  const ZwV3d look = c.m_vLookPos;
  EXPECT_NEAR(look.y, 1.25f, 1e-4f);
  EXPECT_LT(c.m_pos.z, -3.0f) << "behind a player facing +z";
  EXPECT_NEAR(c.m_pos.x, 0.0f, 1e-4f);
  EXPECT_NEAR(c.m_dist, 3.8f, 0.05f);
  EXPECT_NEAR(c.m_rot.y, 0.0f, 1e-4f);
  EXPECT_NEAR(c.m_rot.x, 9.0f * kDeg, 1e-4f) << "looking down by the settings pitch";
  EXPECT_NEAR(c.m_fov, 50.0f * kDeg, 1e-4f);
  const float dist = c.m_dist;
  const float yaw = c.m_rot.y;
  for (int i = 0; i < 60; ++i) Step();
  EXPECT_NEAR(c.m_dist, dist, 0.02f);
  EXPECT_NEAR(c.m_rot.y, yaw, 1e-3f);
  EXPECT_EQ(c.m_fChaseDist, 3.8f) << "the distance update is skipped";
}

// The camera's forward vector points from the eye at the look point.
TEST_F(ChaseCameraWorld, TheViewLooksAtTheLookPoint) {
  ChaseCamera& c = MakeCamera();
  for (int i = 0; i < 5; ++i) Step();
  const ZwV3d f = CollisionCamera::ForwardFromAngles(c.m_rot.x, c.m_rot.y);
  const ZwV3d at{c.m_pos.x + f.x * c.m_dist, c.m_pos.y + f.y * c.m_dist, c.m_pos.z + f.z * c.m_dist};
  EXPECT_LT(Dist(at, c.m_vLookPos), 0.05f);
}

// The d-pad turns the heading; a reset then brings the camera back behind
// the player. Without control the d-pad turns nothing.
TEST_F(ChaseCameraWorld, DpadTurnsAndResetSnapsBehind) {
  ChaseCamera& c = MakeCamera();
  for (int i = 0; i < 30; ++i) Step(kRight);
  const float turned = BehindAngle();
  EXPECT_GT(std::fabs(turned), 10.0f * kDeg);
  for (int i = 0; i < 10; ++i) Step();
  c.m_bManualReset = 1;
  c.m_fResetDiff = std::fabs(BehindAngle());
  for (int i = 0; i < 90 && c.m_bManualReset; ++i) Step();
  EXPECT_EQ(c.m_bManualReset, 0) << "the reset ended";
  EXPECT_LT(std::fabs(BehindAngle()), 1.5f * kDeg);

  info.m_chaseCameraSettings.m_allowPlayerControl = 0;
  ChaseCamera& fixed = MakeCamera();
  for (int i = 0; i < 30; ++i) Step(kRight);
  EXPECT_NEAR(BehindAngle(), 0.0f, 1e-3f);
  EXPECT_EQ(fixed.m_fLookHeadingVel, 0.0f);
}

// The camera reset (its controller event, on minus in the player's own
// controller data) snaps a turned camera back behind the player; pressed
// while the stick moves him it starts nothing. Neither the d-pad, which
// turns and tilts the camera, nor any other player event takes minus alone
// (a grab's charged blow is minus with the grab's hold, the fist fight's
// charge minus with the lock: presses of their own).
TEST_F(ChaseCameraWorld, TheResetEventSnapsBehindUnlessTheStickMoves) {
  W::CecContents contents = W::PlayerControllerEvents();
  contents.name = "player_camera_reset";
  int onMinus = 0;
  for (const W::CecEvent& e : contents.events)
    for (const W::CecPattern& p : e.sequence)
      if ((p.buttonRequired & W::kPadMinus) != 0 && (p.buttonRequired & ~W::kPadMinus) == 0) {
        EXPECT_EQ(e.hash, CollisionCamera::kResetEventHash) << e.name;
        ++onMinus;
      }
  ASSERT_EQ(onMinus, 1);
  playertest::Image image(W::WriteControllerEventConfig(contents));
  auto* resetConfig = TULM::Modules::ControllerEventConfig::Bind(image.Data(), image.size, nullptr);
  ASSERT_NE(resetConfig, nullptr);
  ASSERT_TRUE(controls->AddConfigResource(resetConfig));
  ChaseCamera& c = MakeCamera();
  // The camera asks its target's controller port.
  const std::uint32_t port = c.m_ControllerID;
  ASSERT_TRUE(controls->PushConfiguration(port, "player_camera_reset", false));

  for (int i = 0; i < 30; ++i) Step(kRight);
  for (int i = 0; i < 10; ++i) Step();
  ASSERT_GT(std::fabs(BehindAngle()), 10.0f * kDeg);
  int frames = 0;
  Step(WPAD_BUTTON_MINUS);
  for (; frames < 5 && !c.m_bManualReset; ++frames) Step();
  EXPECT_EQ(c.m_bManualReset, 1) << "the reset started";
  for (; frames < 120 && c.m_bManualReset; ++frames) Step();
  EXPECT_EQ(c.m_bManualReset, 0) << "the reset ended";
  EXPECT_LT(std::fabs(BehindAngle()), 1.5f * kDeg);

  // Turned again, the reset pressed and released with the stick held.
  for (int i = 0; i < 30; ++i) Step(kRight);
  for (int i = 0; i < 10; ++i) Step();
  Step(WPAD_BUTTON_MINUS, 0.0f, 1.0f);
  for (int i = 0; i < 5; ++i) {
    Step(0, 0.0f, 1.0f);
    EXPECT_EQ(c.m_bManualReset, 0);
  }

  controls->ForgetConfiguration(resetConfig);
  EXPECT_TRUE(controls->RemoveConfigResource(resetConfig));
}

// Movement input cancels a reset at once.
TEST_F(ChaseCameraWorld, MovementCancelsAReset) {
  ChaseCamera& c = MakeCamera();
  c.m_bManualReset = 1;
  c.m_fResetDiff = 1.0f;
  Step(0, 0.0f, 1.0f);
  EXPECT_EQ(c.m_bManualReset, 0);
  EXPECT_EQ(c.m_fResetDiff, 0.0f);
}

// A wall behind the player pulls the camera in front of it, and raises it.
TEST_F(ChaseCameraWorld, PullsInAndRisesAtAWall) {
  WallAcrossZ(-2.0f);
  ChaseCamera& c = MakeCamera();
  EXPECT_GT(c.m_pos.z, -2.0f) << "not through the wall";
  for (int i = 0; i < 30; ++i) Step();
  EXPECT_GT(c.m_vPos.z, -2.0f);
  EXPECT_LT(c.m_fPitchFraction, 1.0f);
  EXPECT_LT(c.m_dist, 2.5f);
  const float pulled = c.m_vPos.z;
  // Raised above the straight line from the look point toward the desired spot.
  const ZwV3d look = c.m_vLookPos;
  const ZwV3d d{c.m_vDesiredPos.x - look.x, c.m_vDesiredPos.y - look.y, c.m_vDesiredPos.z - look.z};
  const float t = (pulled - look.z) / d.z;
  EXPECT_GT(c.m_vPos.y, look.y + t * d.y + 0.01f);
  EXPECT_GT(c.m_fFov, 50.0f) << "wider at the wall";
}

// Backing out from 3 m to 6 m takes several frames, at most 2 d per
// second; moving in takes one.
TEST_F(ChaseCameraWorld, BacksOutSlowlyAndMovesInAtOnce) {
  ChaseCamera& c = MakeCamera();
  c.m_vLookPos = ZwV3d{0, 1, 0};
  c.m_vPos = ZwV3d{0, 1, -3};
  c.FilterOutputDistance();
  ASSERT_FLOAT_EQ(c.m_dist, 3.0f);
  c.m_vPos = ZwV3d{0, 1, -6};
  c.m_dt = kDt;
  int frames = 0;
  float last = c.m_dist;
  while (c.m_dist < 6.0f - 1e-4f && frames < 100) {
    c.FilterOutputDistance();
    EXPECT_LE(c.m_dist - last, 2.0f * 6.0f * kDt + 1e-4f);
    last = c.m_dist;
    ++frames;
  }
  EXPECT_GT(frames, 4);
  EXPECT_LT(frames, 12);
  EXPECT_NEAR(c.m_pos.z, -6.0f, 1e-4f);
  c.m_vPos = ZwV3d{0, 1, -2};
  c.FilterOutputDistance();
  EXPECT_FLOAT_EQ(c.m_dist, 2.0f);
  EXPECT_FLOAT_EQ(c.m_pos.z, -2.0f);
}

// A moving player draws the distance out toward the far distance.
TEST_F(ChaseCameraWorld, DistanceGrowsWithSpeed) {
  ChaseCamera& c = MakeCamera();
  player->m_characterProxy.m_vLinearVelocity = ZwV3d{0, 0, 6.0f};
  for (int i = 0; i < 40; ++i) Step();
  EXPECT_GT(c.m_fChaseDist, 3.8f + 0.2f);
  EXPECT_GT(CollisionCamera::CalcTargetVelocity(player), 5.9f);
  EXPECT_EQ(c.CalcVelRelativeRate(true), 1.0f);
  EXPECT_FLOAT_EQ(c.CalcVelRelativeRate(false), 2.0f);
}

// Equal slow and fast speeds give a step at that speed.
TEST_F(ChaseCameraWorld, EqualTargetSpeedsGiveAStep) {
  info.m_chaseCameraSettings.m_TargetSlowSpeed = info.m_chaseCameraSettings.m_TargetFastSpeed = 3.0f;
  ChaseCamera& c = MakeCamera();
  for (float speed : {0.0f, 2.9f, 3.0f, 7.0f}) {
    player->m_characterProxy.m_vLinearVelocity = ZwV3d{0, 0, speed};
    Step();
    const float r = c.CalcVelRelativeRate(false);
    EXPECT_FALSE(std::isnan(r));
    EXPECT_EQ(r, speed < 3.0f ? 0.0f : 2.0f) << speed;
  }
}

// Holding the d-pad down on level ground tilts the camera to the settings'
// limit; on a 20-degree rise toward the player the limits widen to 80
// degrees, so the same input tilts it further (up to the adjust limit).
TEST_F(ChaseCameraWorld, ASteepRiseWidensThePitchLimits) {
  ChaseCamera& c = MakeCamera();
  for (int i = 0; i < 90; ++i) Step(kDown);
  EXPECT_NEAR(c.m_fPitchAdjust, 32.5f * kDeg, 1.0f * kDeg);

  ChaseCamera& slope = MakeCamera();
  // Ground rising toward the player: its normal leans back toward the camera.
  player->m_characterProxy.m_supportingKZMaterialFlags |= 0x100;
  player->m_characterProxy.m_siSupportingSurfaceInfo.m_surfaceNormal =
      hkVector4(0.0f, std::cos(20.0f * kDeg), -std::sin(20.0f * kDeg), 0.0f);
  for (int i = 0; i < 90; ++i) Step(kDown);
  EXPECT_GT(slope.m_fPitchAdjust, 40.0f * kDeg);
  EXPECT_LE(slope.m_fPitchAdjust, 45.0f * kDeg + 1e-5f);
  // No input on the rise: the camera tilts against the slope.
  ChaseCamera& rest = MakeCamera();
  for (int i = 0; i < 90; ++i) Step();
  EXPECT_LT(rest.m_fPitchAdjust, -5.0f * kDeg);
}

// A player hidden behind a wall while moving: the camera notices, and turns
// its heading toward the player's until he is seen again.
TEST_F(ChaseCameraWorld, TurnsUntilAHiddenPlayerIsSeenAgain) {
  ChaseCamera& c = MakeCamera();
  for (int i = 0; i < 5; ++i) Step();
  // The player turns right and walks on; a wall hides the point he walks
  // toward from the camera, not his look point.
  ZwMatrix m = *player->GetMatrix();
  m.right = ZwV3d{0, 0, -1};
  m.at = ZwV3d{1, 0, 0};
  player->SetMatrix(m);
  player->m_characterProxy.m_vLinearVelocity = ZwV3d{1.5f, 0, 0};
  Box(hkVector4(0.08f, -1.0f, -1.2f), hkVector4(3.0f, 5.0f, -1.0f), WorldWord());
  Step();
  EXPECT_GT(c.m_fVisLostTimer, 0.0f) << "sight lost";
  const float before = c.m_vDesiredAngles.y;
  for (int i = 0; i < 20; ++i) Step();
  EXPECT_GT(TULM::LimitAngle(c.m_vDesiredAngles.y - before), 0.02f) << "heading turned toward the player's";
}

// A camera with no controller reads no input and keeps asking the target.
TEST_F(ChaseCameraWorld, WithoutControllerNoInputAndKeepsAsking) {
  ChaseCamera& c = MakeCamera();
  c.m_ControllerID = CollisionCamera::kNoController;
  const auto saved = player->m_ControllerID;
  player->m_ControllerID = CollisionCamera::kNoController;
  for (int i = 0; i < 10; ++i) Step(kRight);
  EXPECT_NEAR(BehindAngle(), 0.0f, 1e-3f);
  player->m_ControllerID = saved;
  Step(kRight);
  EXPECT_EQ(c.m_ControllerID, saved) << "asked again while it had none";
}

// The target deleted: the camera reads it as missing and stays put.
TEST_F(ChaseCameraWorld, ATargetDeletedReadsAsMissing) {
  ChaseCamera& c = MakeCamera();
  Step();
  const ZwV3d pos = c.m_pos;
  Destroy(player);
  player = nullptr;
  Step();
  EXPECT_EQ(c.m_pTargetEntity.Get(), nullptr);
  EXPECT_EQ(c.m_pos.z, pos.z);
}

// A push without reset over a camera starts at that camera's view.
TEST_F(ChaseCameraWorld, APushWithoutResetStartsAtTheCurrentView) {
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  auto* first = new ChaseCameraInfo();
  first->m_chaseCameraSettings = info.m_chaseCameraSettings;
  first->m_chaseCameraSettings.m_Pitch = 20.0f;
  cameras->PushCameraInfo(0, first, 0.0f, TULM::Framework::CAMERA_INTERP_LINEAR, false);
  for (int i = 0; i < 3; ++i) {
    Input(0);
    cameras->GetBlender(0).Update();
  }
  const TULM::Framework::CameraBlender& b = cameras->GetBlender(0);
  const ZwV3d pos = b.m_pos, rot = b.m_rot;
  const float fov = b.m_fov;
  auto* second = new ChaseCameraInfo();
  second->m_chaseCameraSettings = info.m_chaseCameraSettings;
  cameras->PushCameraInfo(0, second, 1.0f, TULM::Framework::CAMERA_INTERP_LINEAR, false);
  const TULM::Framework::Camera* made = b.m_activeCameraList[b.m_activeCameraIdx].camera;
  ASSERT_NE(made, nullptr);
  EXPECT_NE(dynamic_cast<const ChaseCamera*>(made), nullptr);
  EXPECT_FLOAT_EQ(made->m_pos.x, pos.x);
  EXPECT_FLOAT_EQ(made->m_pos.y, pos.y);
  EXPECT_FLOAT_EQ(made->m_pos.z, pos.z);
  EXPECT_FLOAT_EQ(made->m_rot.x, rot.x);
  EXPECT_FLOAT_EQ(made->m_rot.y, rot.y);
  EXPECT_FLOAT_EQ(made->m_fov, fov);
  cameras.reset();
}

// Blending in over a wall between the blended eye and its look point: the
// eye is pulled in toward the look point, the view widened.
TEST_F(ChaseCameraWorld, BlendingInCorrectsThePoseAtAWall) {
  ChaseCamera& c = MakeCamera();
  WallAcrossZ(-2.0f);
  ZwV3d pos{0, 1.25f, -4.0f};
  float dist = 4.0f;
  ZwV3d rot{0, 0, 0};
  float fov = 50.0f * kDeg;
  c.HandleCollision(pos, dist, rot, fov, TULM::Framework::CAMERA_INTERP_LINEAR, 0.5f);
  EXPECT_GT(pos.z, -2.0f);
  EXPECT_GT(fov, 50.0f * kDeg);
  EXPECT_LT(c.m_fBlendPitchFraction, 1.0f);
  // In the open the pose passes unchanged.
  ChaseCamera& open = MakeCamera();
  pos = ZwV3d{0, 1.25f, 4.0f};
  rot = ZwV3d{0, TULM::kPi, 0};
  fov = 50.0f * kDeg;
  open.HandleCollision(pos, dist, rot, fov, TULM::Framework::CAMERA_INTERP_LINEAR, 0.5f);
  EXPECT_FLOAT_EQ(pos.z, 4.0f);
  EXPECT_NEAR(fov, 50.0f * kDeg, 1e-5f);
}

// The player's camera machine pushes the chase description; the blender's
// camera is a chase camera behind the player.
TEST_F(ChaseCameraWorld, ThePlayersCameraMachineMakesAChaseCamera) {
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  TULM::Framework::AnimateStateMachineParams params;
  params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
  params.m_pAnimated = player;
  auto* sm = smManager->CreateStateMachine(
      TULM::Modules::PlayerCameraSM::kStateMachineID,
      TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName("playerCameraStateTable"), &params);
  ASSERT_NE(sm, nullptr);
  auto tree = std::make_unique<TULM::StateMachineSys::StateMachineTree>();
  const auto context = reinterpret_cast<TULM::StateMachineSys::Context>(static_cast<TULM::Modules::Sentient*>(player));
  tree->Insert(context, kDt, sm, nullptr, false);
  TULM::Framework::CameraBlender& b = cameras->GetBlender(player->m_PlayerID);
  const auto* made = dynamic_cast<const ChaseCamera*>(b.m_activeCameraList[b.m_activeCameraIdx].camera);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->m_pTargetEntity.Get(), player);
  for (int i = 0; i < 3; ++i) {
    Input(0);
    b.Update();
  }
  EXPECT_LT(b.m_pos.z, -3.0f);
  EXPECT_NEAR(b.m_rot.y, 0.0f, 1e-3f);
  tree.reset();
  EXPECT_EQ(b.m_cameraInfoStackIdx, -1);
  cameras.reset();
}

class ChaseCameraCar : public ChaseWorld {
 protected:
  WhiteboxCar& MakeCar() {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 10, 1});
    car = std::make_unique<WhiteboxCar>(Bind(w.Finish()), 0x4000);
    car->HandleAttributes(Bind(w.Finish()));
    info.m_chaseCameraSettings.m_targetEntity = car.get();
    auto& s = info.m_chaseCameraSettings;
    s.m_DrivingPresetNear_NearDist = 4.0f;
    s.m_DrivingPresetNear_FarDist = 5.5f;
    s.m_DrivingPresetFar_NearDist = 9.5f;
    s.m_DrivingPresetFar_FarDist = 10.5f;
    s.m_NearDist = 8.5f;
    s.m_FarDist = 9.5f;
    return *car;
  }
  void TearDown() override {
    camera.reset();
    car.reset();
    ChaseWorld::TearDown();
  }
  std::unique_ptr<WhiteboxCar> car;
};

// The preset button cycles the framing normal, far, near, normal; a truck
// heavier than 3500 kg keeps it.
TEST_F(ChaseCameraCar, PresetsCycleExceptForAHeavyTruck) {
  MakeCar();
  ChaseCamera& c = MakeCamera();
  ASSERT_TRUE(c.m_bDrivingCamera);
  EXPECT_EQ(c.m_iDrivingPreset, 1);
  const float normal = c.GetSettingsNearDist();
  EXPECT_FLOAT_EQ(normal, 8.5f);
  const int order[] = {2, 0, 1};
  for (int want : order) {
    c.UpdateDrivingPresetLevel(true, kDt);
    EXPECT_EQ(c.m_iDrivingPreset, want);
    for (int i = 0; i < 60; ++i) c.UpdateDrivingPresetLevel(false, kDt);
    EXPECT_NEAR(c.m_fDrivingPresetLevel, static_cast<float>(want), 1e-3f);
  }
  c.UpdateDrivingPresetLevel(true, kDt);
  for (int i = 0; i < 60; ++i) c.UpdateDrivingPresetLevel(false, kDt);
  EXPECT_NEAR(c.GetSettingsNearDist(), 9.5f, 0.01f) << "far";

  car->m_VehicleFlags |= 4;
  car->GetChassis()->setMass(4000.0f);
  const int before = c.m_iDrivingPreset;
  c.UpdateDrivingPresetLevel(true, kDt);
  EXPECT_EQ(c.m_iDrivingPreset, before) << "heavy truck";
  car->GetChassis()->setMass(3000.0f);
  c.UpdateDrivingPresetLevel(true, kDt);
  EXPECT_NE(c.m_iDrivingPreset, before) << "a light truck cycles";
}

// An AI car adds its extra pitch to the settings' pitch and its extra
// distance to the near, far and preset distances; a plain car adds nothing.
TEST_F(ChaseCameraCar, AnAICarFramesHigherAndFurther) {
  MakeCar();
  const ChaseCamera& plain = MakeCamera();
  EXPECT_FLOAT_EQ(plain.m_chaseCameraSettings.m_NearDist, 8.5f);
  camera.reset();
  car.reset();

  W::CarDescription d = W::TestWhiteboxCarDescription();
  d.className = "AICarBehavior";
  d.named.push_back({"AICarBehavior", {}});
  const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(d));
  auto ai = std::make_unique<TULM::Vehicles::AICarBehavior>(packet, 0x4000);
  ai->HandleAttributes(packet);
  ai->m_ExtraCameraPitch = 5.0f;
  ai->m_ExtraCameraDistance = 2.0f;
  info.m_chaseCameraSettings.m_targetEntity = ai.get();
  const float pitch = info.m_chaseCameraSettings.m_Pitch;
  const ChaseCamera& c = MakeCamera();
  const auto& s = c.m_chaseCameraSettings;
  EXPECT_TRUE(c.m_bDrivingCamera);
  EXPECT_FLOAT_EQ(s.m_Pitch, pitch + 5.0f);
  EXPECT_FLOAT_EQ(s.m_NearDist, 10.5f);
  EXPECT_FLOAT_EQ(s.m_FarDist, 11.5f);
  EXPECT_FLOAT_EQ(s.m_DrivingPresetNear_NearDist, 6.0f);
  EXPECT_FLOAT_EQ(s.m_DrivingPresetNear_FarDist, 7.5f);
  EXPECT_FLOAT_EQ(s.m_DrivingPresetFar_NearDist, 11.5f);
  EXPECT_FLOAT_EQ(s.m_DrivingPresetFar_FarDist, 12.5f);
  EXPECT_FLOAT_EQ(info.m_chaseCameraSettings.m_NearDist, 8.5f) << "the description keeps its own";
  camera.reset();
  ai.reset();
  TULM::Vehicles::AICarBehavior::ClearEntityConnectionList();
}

// The rear view shows after 3 frames held; held 2 frames nothing shows,
// and letting go puts the camera behind the car.
TEST_F(ChaseCameraCar, RearViewNeedsThreeFramesAndReleaseSnapsBehind) {
  MakeCar();
  ChaseCamera& c = MakeCamera();
  c.m_pPlayer = player;
  const ZwV3d behind = c.m_vDesiredPos;
  ASSERT_LT(behind.z, car->GetPosition().z);
  c.UpdateReverseView(true);
  c.UpdateReverseView(true);
  EXPECT_FALSE(player->TestPlayerFlag(ChaseCamera::kPlayerFlagRearView));
  EXPECT_NEAR(c.m_vDesiredPos.z, behind.z, 1e-4f);
  c.UpdateReverseView(true);
  EXPECT_TRUE(player->TestPlayerFlag(ChaseCamera::kPlayerFlagRearView));
  EXPECT_GT(c.m_vDesiredPos.z, car->GetPosition().z) << "in front, looking back";
  EXPECT_NEAR(c.m_vDesiredAngles.y, TULM::kPi, 1e-4f);
  c.UpdateReverseView(false);
  EXPECT_FALSE(player->TestPlayerFlag(ChaseCamera::kPlayerFlagRearView));
  EXPECT_NEAR(c.m_vDesiredPos.z, behind.z, 1e-3f);
  EXPECT_NEAR(c.m_vDesiredAngles.y, 0.0f, 1e-4f);
  // Two frames, then let go: already behind, it stays there.
  c.UpdateReverseView(true);
  c.UpdateReverseView(true);
  c.UpdateReverseView(false);
  EXPECT_NEAR(c.m_vDesiredPos.z, behind.z, 1e-3f);
}

// Fast driving for a while widens the view and draws the camera in.
TEST_F(ChaseCameraCar, SpeedEffectsWidenTheView) {
  WhiteboxCar& car = MakeCar();
  ChaseCamera& c = MakeCamera();
  car.SetLinearVelocity(ZwV3d{0, 0, 40.0f});
  for (int i = 0; i < 30 * 12; ++i) {
    car.SetLinearVelocity(ZwV3d{0, 0, 40.0f});
    Step();
  }
  EXPECT_GT(c.m_VelocityTimer, 11.0f);
  EXPECT_GT(c.m_fov, 50.0f * kDeg * 1.5f);
  EXPECT_GE(c.m_fChaseDist, c.GetRearBumperDist());
}

}  // namespace
}  // namespace chasetest
