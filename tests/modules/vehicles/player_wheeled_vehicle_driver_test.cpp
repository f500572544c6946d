// The player's driving controls: the steering's speed scaling and turn
// budgets (a flick crosses the centre within the inward budget), the auto
// reverse, the tuning section's refused rates and saturating reset time, and
// the brake slide swapping wheel values in at 20 mph and back on release.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "modules/player/vehicle/player_vehicle_sm.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_resource.h"
#include "physkit/constraint.h"
#include "physkit/world.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"
#include "writers/controller_event_writer.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "framework/toolkits/controller_manager.h"
#include "../player/player_test_support.h"
#include "../../physics/prop_test_support.h"

namespace {

namespace W = quillmoor::writers;
namespace V = TULM::Vehicles;
using V::PlayerWheeledVehicleDriver;

// One update at 30 a second. The steering tests count in these steps, so the expected values below
// scale with it.
constexpr float kFrame = 1.0f / 30.0f;
// 300 degrees per second over a 45-degree wheel: 2/9 of the range a frame.
constexpr float kBudget = 300.0f * kFrame / 45.0f;

// The tuning is one object shared by the whole class, and tests write to it through ClassTuning().
// It is reset on both sides of a test so that a changed value, such as auto reverse switched off,
// does not reach the next one.
class DriverTuning : public testing::Test {
 protected:
  void SetUp() override { PlayerWheeledVehicleDriver::ResetTuning(); }
  void TearDown() override { PlayerWheeledVehicleDriver::ResetTuning(); }
};

TEST_F(DriverTuning, SteeringTurnsWithinItsBudgetsAndSlowsAboveThirtyMph) {
  using D = PlayerWheeledVehicleDriver;
  // From 0 toward a stick at 1, one update gives 10 degrees of 45, about 0.2222.
  EXPECT_NEAR(D::CalcSteering(0.0f, 1.0f, 10.0f, kFrame, 1.0f), kBudget, 1e-6f) << "outward at full rate";
  // 0.9 plus the budget would be 1.1222, so the step is cut at the stick's own value.
  EXPECT_FLOAT_EQ(D::CalcSteering(0.9f, 1.0f, 10.0f, kFrame, 1.0f), 1.0f) << "never past the stick";
  // The inward rate is a separate tuning value. Both default to 300, so the step back has the same
  // size: 1 becomes about 0.7778.
  EXPECT_NEAR(D::CalcSteering(1.0f, 0.0f, 10.0f, kFrame, 1.0f), 1.0f - kBudget, 1e-6f) << "back toward the centre";
  // A flick from full left to full right: back to the centre first, and
  // across it only with what is left of this update's inward budget.
  float s = -1.0f;
  // Four inward steps of 0.2222 lead from -1 to about -0.1111, which is less than one step from
  // the centre. The next update therefore has to deal with the crossing.
  for (int i = 0; i < 4; ++i) s = D::CalcSteering(s, 1.0f, 10.0f, kFrame, 1.0f);
  EXPECT_NEAR(s, -1.0f + 4.0f * kBudget, 1e-5f);
  const float before = s;
  s = D::CalcSteering(s, 1.0f, 10.0f, kFrame, 1.0f);
  EXPECT_GT(s, 0.0f) << "crossed the centre";
  // Half the budget brings -0.1111 to 0 and the other half goes on to about 0.1111. A fresh
  // outward budget after the crossing would make this step larger than one budget.
  EXPECT_NEAR(s - before, kBudget, 1e-5f) << "within one update's inward budget";
  // At 60 mph a quarter of the stick, at a quarter of the rate.
  EXPECT_NEAR(D::CalcSteering(0.0f, 1.0f, 60.0f, kFrame, 1.0f), 0.25f * kBudget, 1e-6f);
  // At 60 mph a step is about 0.0556, so 0.25 is reached on the fifth update. The remaining
  // updates show that the wheel stays at the reduced target and does not creep on toward the full
  // stick.
  s = 0.0f;
  for (int i = 0; i < 200; ++i) s = D::CalcSteering(s, 1.0f, 60.0f, kFrame, 1.0f);
  EXPECT_FLOAT_EQ(s, 0.25f);
  // With the last argument at 0 the old value comes back, although a full budget would have moved
  // 0.3 to about 0.5222.
  EXPECT_FLOAT_EQ(D::CalcSteering(0.3f, 1.0f, 10.0f, kFrame, 0.0f), 0.3f) << "a wheel that cannot turn stays";
}

TEST_F(DriverTuning, TheBrakeAtAStandstillReversesAndTheAcceleratorEndsIt) {
  using D = PlayerWheeledVehicleDriver;
  // The first argument is the state from the update before and the result is the new state, so
  // equal speed and pedals can give different answers.
  struct Case {
    const char* name;
    bool reversing;
    float mph, accel, brake;
    bool result;
  };
  // Getting into reverse takes the brake alone, and 3.0 mph already counts as too fast for it.
  // Once reversing, the car stays so while it rolls at 8 mph with no pedal held. The accelerator
  // ends it, and so does a standstill with nothing held.
  const Case cases[] = {
      {"brake at rest", false, 0.0f, 0.0f, 1.0f, true},
      {"brake while moving", false, 10.0f, 0.0f, 1.0f, false},
      {"both at rest", false, 0.0f, 1.0f, 1.0f, false},
      {"3 mph is moving", false, 3.0f, 0.0f, 1.0f, false},
      {"reversing and rolling back", true, 8.0f, 0.0f, 0.0f, true},
      {"reversing, the accelerator", true, 8.0f, 1.0f, 0.0f, false},
      {"reversing stopped, brake held", true, 0.0f, 0.0f, 1.0f, true},
      {"reversing stopped, nothing held", true, 0.0f, 0.0f, 0.0f, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(D::CalcTryingToReverse(c.reversing, c.mph, c.accel, c.brake), c.result);
  }
  // The same input as the first case, which gave true, so the switch alone makes the difference.
  D::ClassTuning().m_AutoReverse = 0;
  EXPECT_FALSE(D::CalcTryingToReverse(false, 0.0f, 0.0f, 1.0f)) << "auto reverse off";
}

// A physics world with room for one car, for the tests that need the driver's section read or a
// real vehicle under the driver.
class DriverSection : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    PlayerWheeledVehicleDriver::ResetTuning();
  }
  // The car goes first, while the world holding its chassis still exists. The delete-entity
  // handlers are dropped after that, and the base takes the world down last.
  void TearDown() override {
    car.reset();
    PlayerWheeledVehicleDriver::ResetTuning();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PropWorld::TearDown();
  }
  std::unique_ptr<V::WhiteboxCar> car;
};

TEST_F(DriverSection, RatesAtOrBelowZeroChangeNothingAndTheResetTimeSaturates) {
  // The first three values are written to the section, the last three are what the tuning should
  // hold afterwards.
  struct Case {
    float outward, inward, reset;
    float outRate, inRate;
    std::uint32_t resetMs;
  };
  // Rates are stored at ten times the section's number, so 20 becomes 200, and the reset time goes
  // from seconds to milliseconds, so 2.5 becomes 2500. Rates of -5, 0 and NaN are refused and
  // leave the default 300. A reset of -1 gives 0, while 1e9 seconds would be 1e12 ms, beyond 32
  // bits, and stops at the largest value.
  const Case cases[] = {
      {20.0f, 15.0f, 2.5f, 200.0f, 150.0f, 2500u},
      {-5.0f, 0.0f, -1.0f, 300.0f, 300.0f, 0u},
      {std::nanf(""), 10.0f, 1e9f, 300.0f, 100.0f, std::numeric_limits<std::uint32_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.outward);
    // A refused rate keeps what was there before. Without this reset the second case would find
    // the first one's 200 and 150 in place of the default 300.
    PlayerWheeledVehicleDriver::ResetTuning();
    W::ChunkedPacketWriter w("PlayerWheeledVehicleDriver");
    // Attribute 3 is written in each case too: its 40 must arrive even when a rate beside it is
    // refused.
    w.Section("PlayerWheeledVehicleDriver").Float(8, c.outward).Float(9, c.inward).Float(13, c.reset).Float(3, 40.0f);
    w.Float(14, 9.0f);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    EXPECT_TRUE(PlayerWheeledVehicleDriver::HandleAttributes(PlayerWheeledVehicleDriver::kClassId,
                                                             TULM::Common::guid128_t(0, 0, 0, 0), 0, packet, 0));
    const PlayerWheeledVehicleDriver::Tuning& t = PlayerWheeledVehicleDriver::ClassTuning();
    EXPECT_FLOAT_EQ(t.m_SteeringOutwardRate, c.outRate);
    EXPECT_FLOAT_EQ(t.m_SteeringInwardRate, c.inRate);
    EXPECT_EQ(t.m_BrakeResetTime, c.resetMs);
    EXPECT_FLOAT_EQ(t.m_MaxSpeedWithFullSteering, 40.0f);
  }
  // Other passes read nothing.
  PlayerWheeledVehicleDriver::ResetTuning();
  W::ChunkedPacketWriter w("PlayerWheeledVehicleDriver");
  w.Section("PlayerWheeledVehicleDriver").Float(3, 40.0f);
  // The last argument is the pass, 2 here against 0 above. The call still returns true, so the
  // result does not tell whether the section was read; the default of 30 mph left in place does.
  EXPECT_TRUE(PlayerWheeledVehicleDriver::HandleAttributes(PlayerWheeledVehicleDriver::kClassId,
                                                           TULM::Common::guid128_t(0, 0, 0, 0), 0, Bind(w.Finish()), 2));
  EXPECT_FLOAT_EQ(PlayerWheeledVehicleDriver::ClassTuning().m_MaxSpeedWithFullSteering, 30.0f);
}

TEST_F(DriverSection, BrakingAtTwentyMphSwapsTheSlideValuesInAndReleasingRestoresThem) {
  // The chassis resource is dispatched before the car handles its packet, so that it is there when
  // the vehicle is set up.
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                          proptest::Resource(W::TestCarChassisDescription())))}));
  // Front and rear get different slide values, so that swapped axles would show. Wheel 0 is
  // checked as a front wheel and wheel 3 as a rear one.
  PlayerWheeledVehicleDriver::ClassTuning().m_BrakeFrontWheelViscosityFriction = 0.05f;
  PlayerWheeledVehicleDriver::ClassTuning().m_BrakeRearWheelViscosityFriction = 0.07f;
  const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
  car = std::make_unique<V::WhiteboxCar>(packet, 0x4000);
  car->HandleAttributes(packet);
  ASSERT_TRUE(car->IsInitialized());
  PlayerWheeledVehicleDriver& driver = *car->m_pPlayerDriver;
  driver.StartVehicle();
  EXPECT_FALSE(driver.HasPlayer()) << "nobody drives";
  // The car's own values as the driver recorded them, the reference for each later check that the
  // wheels were restored.
  const float frontViscosity = driver.GetOriginalValues().frontViscosity;
  const float rearViscosity = driver.GetOriginalValues().rearViscosity;
  // If the car's own value were 0.05 as well, the checks below could not tell a swap from no swap.
  ASSERT_NE(frontViscosity, 0.05f);
  // Reads the wheel parameters of the vehicle itself, not the driver's record of them.
  auto viscosity = [&](int wheel) { return car->m_pVehicleData->m_wheelParams[static_cast<std::size_t>(wheel)].m_viscosityFriction; };
  // Sets the speed along z, forward for this unturned car: 20 mph becomes about 8.943 m/s, and a
  // negative speed drives it backward.
  auto speed = [&](float mph) { car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, mph * 0.44715446f}); };

  speed(19.5f);
  // The second argument is the brake: true while held, false on release.
  driver.UpdateWheelFriction(false, true);
  EXPECT_FALSE(driver.AreSlideValuesSet()) << "below 20 mph";
  EXPECT_FLOAT_EQ(viscosity(0), frontViscosity);
  speed(20.0f);
  driver.UpdateWheelFriction(false, true);
  ASSERT_TRUE(driver.AreSlideValuesSet()) << "20 mph is enough";
  EXPECT_FLOAT_EQ(viscosity(0), 0.05f);
  EXPECT_FLOAT_EQ(viscosity(3), 0.07f);
  speed(-25.0f);
  driver.UpdateWheelFriction(false, true);
  EXPECT_TRUE(driver.AreSlideValuesSet()) << "reversing as fast counts too";
  // The car still does 25 mph backward here, so the release alone ends the slide, in one step and
  // without a blend.
  driver.UpdateWheelFriction(false, false);
  EXPECT_FALSE(driver.AreSlideValuesSet());
  EXPECT_FALSE(driver.IsSlideBlending());
  EXPECT_FLOAT_EQ(viscosity(0), frontViscosity) << "restored on the update the brake is released";
  EXPECT_FLOAT_EQ(viscosity(3), rearViscosity);

  // Slowing below 20 mph with the brake held blends back toward the car's own.
  speed(30.0f);
  // The slide has to be set again first, since the blend starts from slide values that are in
  // place.
  driver.UpdateWheelFriction(false, true);
  speed(10.0f);
  driver.UpdateWheelFriction(false, true);
  EXPECT_TRUE(driver.IsSlideBlending());
  // After one blending update the value must lie strictly between the two ends. The min and max
  // keep the check valid whichever of them is larger.
  EXPECT_GT(viscosity(0), std::min(0.05f, frontViscosity)) << "between the slide's value and the car's";
  EXPECT_LT(viscosity(0), std::max(0.05f, frontViscosity));
  // Stopped in the middle of a blend: the wheels must get the recorded values back, not the
  // half-blended ones.
  driver.StopVehicle();
  EXPECT_FLOAT_EQ(viscosity(0), frontViscosity) << "stopping gives the car its values back";
  EXPECT_TRUE(car->GetInput()->getHandbrakeOn()) << "a parked car";
}

TEST_F(DriverSection, TheDrivingMovementModelUpdatesTheCarsPlayerDriver) {
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                          proptest::Resource(W::TestCarChassisDescription())))}));
  const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
  car = std::make_unique<V::WhiteboxCar>(packet, 0x4000);
  car->HandleAttributes(packet);
  ASSERT_NE(nullptr, car->GetInput());
  TULM::Modules::PlayerVehicleMovement model;
  TULM::Modules::PlayerMovement::Input input;
  input.m_frameTime = kFrame;
  TULM::Modules::PlayerMovement::Output output;
  // Pedal down and handbrake off are the opposite of a parked car, so either one changing shows
  // that the driver's update ran.
  car->GetInput()->setAcceleratorPedalInput(1.0f);
  car->GetInput()->setHandbrakeOn(false);
  model.Update(input, output);
  EXPECT_FLOAT_EQ(car->GetInput()->getAcceleratorPedalInput(), 1.0f) << "no car, nothing updated";
  // The model reaches the driver through this pointer. StartVehicle was not called, and the update
  // still parks the car because it has no player.
  model.m_pVehicle = car.get();
  model.Update(input, output);
  EXPECT_FLOAT_EQ(car->GetInput()->getAcceleratorPedalInput(), 0.0f) << "nobody drives: the driver parks the car";
  EXPECT_TRUE(car->GetInput()->getHandbrakeOn());
}

TEST(DriverGround, TheGroundFrameIsTheHeadingMadeLevel) {
  struct Case {
    hkVector4 x, z;
    hkVector4 side, forward;
  };
  const float s = std::sqrt(0.5f);
  // x and z are the car's side and forward axes. In the first case dropping the height of (0,
  // -0.707, 0.707) leaves (0, 0, 0.707), which scales to (0, 0, 1). In the last case nothing would
  // be left to scale, so forward is taken as side cross up: (0, 0, -1) with (0, 1, 0) gives (1, 0,
  // 0).
  const Case cases[] = {
      // Pitched 45 degrees nose down: forward is the level heading.
      {hkVector4(1, 0, 0), hkVector4(0, -s, s), hkVector4(1, 0, 0), hkVector4(0, 0, 1)},
      // Rolled onto its side: up stays the world's.
      {hkVector4(0, 1, 0), hkVector4(0, 0, 1), hkVector4(1, 0, 0), hkVector4(0, 0, 1)},
      // Nose straight up: the heading comes from the side axis.
      {hkVector4(0, 0, -1), hkVector4(0, 1, 0), hkVector4(0, 0, -1), hkVector4(1, 0, 0)},
  };
  for (const Case& c : cases) {
    hkVector4 side, up, forward;
    PlayerWheeledVehicleDriver::ComputeGroundTransform(c.x, c.z, side, up, forward);
    EXPECT_FLOAT_EQ(up.m_y, 1.0f);
    EXPECT_NEAR(side.m_x, c.side.m_x, 1e-5f);
    EXPECT_NEAR(side.m_z, c.side.m_z, 1e-5f);
    EXPECT_NEAR(forward.m_x, c.forward.m_x, 1e-5f);
    EXPECT_NEAR(forward.m_z, c.forward.m_z, 1e-5f);
    EXPECT_NEAR(forward.m_y, 0.0f, 1e-5f);
  }
}

TEST_F(DriverSection, TheAntiRollConstraintComesWithDrivingAndFollowsTheLevelHeading) {
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                          proptest::Resource(W::TestCarChassisDescription())))}));
  const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
  car = std::make_unique<V::WhiteboxCar>(packet, 0x4000);
  car->HandleAttributes(packet);
  ASSERT_TRUE(car->IsInitialized());
  hkRigidBody* chassis = car->GetChassis();
  ASSERT_EQ(world, chassis->getWorld());
  PlayerWheeledVehicleDriver& driver = *car->m_pPlayerDriver;
  driver.StartVehicle();
  // StartVehicle makes the constraint even with no player, and its first update has already put it
  // into the world by the time the call returns.
  ASSERT_NE(nullptr, driver.GetAngularConstraint());
  EXPECT_EQ(world, driver.GetAngularConstraint()->getWorld()) << "added with its first update";
  EXPECT_EQ(1, world->getNumConstraints());
  hkGenericConstraintData& data = *driver.GetAngularConstraintData();
  // A limit keeps its lower angle in m_x and its upper one in m_y; 1.3089969 is 75 degrees in
  // radians.
  EXPECT_FLOAT_EQ(data.getParameters(driver.GetRollLimitIndex())->m_y, 1.3089969f) << "level: 75 degrees at once";
  EXPECT_FLOAT_EQ(data.getParameters(driver.GetPitchLimitIndex())->m_x, -1.3089969f);

  auto turn = [&](float yaw, float roll) {
    hkQuaternion qy, qr;
    qy.setAxisAngle(hkVector4(0, 1, 0), yaw);
    qr.setAxisAngle(hkVector4(0, 0, 1), roll);
    // Heading first, then the roll about the car's own forward axis.
    const hkVector4& a = qy.m_vec;
    const hkVector4& b = qr.m_vec;
    // The product of qy and qr, which rolls a vector about z first and then turns it about y, so
    // the forward axis stays level at any roll. In the other order the roll would be about the
    // world's z and would tip the nose of a turned car.
    hkQuaternion q(a.m_w * b.m_x + a.m_x * b.m_w + a.m_y * b.m_z - a.m_z * b.m_y,
                   a.m_w * b.m_y - a.m_x * b.m_z + a.m_y * b.m_w + a.m_z * b.m_x,
                   a.m_w * b.m_z + a.m_x * b.m_y - a.m_y * b.m_x + a.m_z * b.m_w,
                   a.m_w * b.m_w - a.m_x * b.m_x - a.m_y * b.m_y - a.m_z * b.m_z);
    chassis->setRotation(q);
  };
  const float deg = 3.14159265f / 180.0f;

  // A level car turned 30 degrees: the world-side basis follows its heading
  // (the update runs once more than 99 ms have passed).
  turn(30.0f * deg, 0.0f);
  TULM::Time::g_simTimeElapsedMSec = 5000;
  // Puts the last update at the present clock value, so that the wait is counted from 5000
  // whatever StartVehicle left there.
  driver.m_lastConstraintUpdateTime = 5000;
  TULM::Time::g_simTimeElapsedMSec += 99;
  driver.Update(kFrame);
  // The car is already turned, but the basis still has the side axis of the unturned start.
  EXPECT_FLOAT_EQ(data.getParameters(driver.GetBasisAIndex())[0].m_x, 1.0f) << "99 ms is not enough";
  TULM::Time::g_simTimeElapsedMSec += 1;
  driver.Update(kFrame);
  const hkVector4* basis = data.getParameters(driver.GetBasisAIndex());
  // Entry 0 is the side axis, 1 up and 2 forward. A turn of 30 degrees about y takes side to
  // (0.866, 0, -0.5) and gives forward an x of 0.5.
  EXPECT_NEAR(basis[0].m_x, std::cos(30.0f * deg), 1e-5f);
  EXPECT_NEAR(basis[0].m_z, -std::sin(30.0f * deg), 1e-5f);
  EXPECT_NEAR(basis[2].m_x, std::sin(30.0f * deg), 1e-5f);
  EXPECT_NEAR(basis[1].m_y, 1.0f, 1e-6f);

  // Driving starts with the car rolled 80 degrees (on a kerb): the roll
  // limit closes to the car's own angle, the basis waits; rolled back to
  // 70 degrees the limit is 75 and the basis follows again.
  driver.StopVehicle();
  turn(0.0f, 80.0f * deg);
  driver.StartVehicle();
  // StopVehicle gave up the first constraint, so the data is asked for again rather than read
  // through the old reference.
  hkGenericConstraintData& tilted = *driver.GetAngularConstraintData();
  auto tiltedLimit = [&](int index) { return tilted.getParameters(index)->m_y; };
  // A limit of 75 degrees would be broken from the start by a car at 80, so the roll limit takes
  // the car's angle, about 1.396. The car is not pitched, so that limit keeps its 75.
  EXPECT_NEAR(tiltedLimit(driver.GetRollLimitIndex()), 80.0f * deg, 1e-4f);
  EXPECT_FLOAT_EQ(tiltedLimit(driver.GetPitchLimitIndex()), 1.3089969f);
  // Still rolled 80 degrees but turned 45: the roll is nearer the new level
  // frame than the old basis, so the basis follows the heading.
  turn(45.0f * deg, 80.0f * deg);
  // Called directly, which skips the wait in Update; the clock has not moved since the last check.
  driver.UpdateAngularConstraint();
  EXPECT_NEAR(tiltedLimit(driver.GetRollLimitIndex()), 80.0f * deg, 1e-4f);
  EXPECT_NEAR(tilted.getParameters(driver.GetBasisAIndex())[0].m_x, std::cos(45.0f * deg), 1e-5f);
  // 70 degrees is inside the normal range again, so the limit goes back to 75 and does not follow
  // the car further down.
  turn(45.0f * deg, 70.0f * deg);
  driver.UpdateAngularConstraint();
  EXPECT_FLOAT_EQ(tiltedLimit(driver.GetRollLimitIndex()), 1.3089969f);
  driver.StopVehicle();
  EXPECT_EQ(nullptr, driver.GetAngularConstraint());
  EXPECT_EQ(0, world->getNumConstraints());
  // The simulation clock is global, so it is put back for the tests that follow.
  TULM::Time::g_simTimeElapsedMSec = 0;
}

// The player drives: the driving configuration named by the tuning's guid is
// pushed for his controller and popped when he stops; a guid naming no
// configuration pushes nothing.
class DriverConfiguration : public playertest::PlayerWorld {
 protected:
  // Runs after a failed assertion too, hence the null check. The configuration is unloaded while
  // the data manager, made before it was loaded, still exists.
  void TearDown() override {
    car.reset();
    PlayerWheeledVehicleDriver::ResetTuning();
    if (loaded != nullptr) PXD::CResourceManager::UnloadResource(loaded);
    data.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PlayerWorld::TearDown();
  }
  // The number of configurations on the port's stack, which is also the index the next one pushed
  // will get.
  std::uint32_t Depth(std::uint32_t port) const { return controls->GetInfo(port)->ctrlEventConfigStack.m_top; }
  std::unique_ptr<V::WhiteboxCar> car;
  std::unique_ptr<TULM::Modules::ControllerDataManager> data;
  PXD::CResource* loaded = nullptr;
};

TEST_F(DriverConfiguration, DrivingPushesItsConfigurationAndStoppingPopsIt) {
  data = std::make_unique<TULM::Modules::ControllerDataManager>(&alloc);
  restest::Bytes image = W::WriteControllerEventConfig({"Driving", "", {W::CecEvent{"Horn", 0, "", {W::CecPattern{}}}}});
  // The two ids share their first word, so a lookup comparing that word alone would wrongly find
  // the loaded configuration.
  const TULM::Common::guid128_t driving{0xD41, 1, 2, 3}, unknown{0xD41, 9, 9, 9};
  ZwStream stream = restest::MemoryStream(image);
  loaded = PXD::CResourceManager::LoadResource("driving", &driving, TULM::Common::HashString_SDBM("CEC"), &stream,
                                               static_cast<std::uint32_t>(image.size()));
  ASSERT_NE(nullptr, loaded);
  Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                          proptest::Resource(W::TestCarChassisDescription())))}));
  const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription()));
  car = std::make_unique<V::WhiteboxCar>(packet, 0x4000);
  car->HandleAttributes(packet);
  TULM::Modules::Player* p = MakePlayer();
  ASSERT_NE(nullptr, p);
  V::WhiteboxCar::VehicleLocator door, seat;
  door.m_LocatorID = V::WhiteboxCar_Locator_Door_Front_Left;
  // Entering gives the driver a player, which the tests above did without; the configuration is
  // pushed on that player's port.
  ASSERT_TRUE(car->EnterVehicle(*p, true, door, seat));
  PlayerWheeledVehicleDriver& driver = *car->m_pPlayerDriver;
  const std::uint32_t port = p->GetControllerID();
  // Counted after entering, since the stack may already hold entries. The checks below compare
  // against this number instead of assuming an empty stack.
  const std::uint32_t depth = Depth(port);

  // An id that names nothing and a cleared one. The stop matters as much as the start: popping
  // without a push of its own would remove somebody else's configuration.
  for (const TULM::Common::guid128_t& guid : {unknown, TULM::Common::guid128_t(TULM::Common::kClear)}) {
    PlayerWheeledVehicleDriver::ClassTuning().m_ControllerConfigGuid = guid;
    driver.StartVehicle();
    ASSERT_TRUE(driver.HasPlayer());
    EXPECT_EQ(car->GetHavokVehicleMode(), V::FULL_HAVOK_VEHICLE_MODE);
    EXPECT_EQ(Depth(port), depth) << "no configuration of that id";
    driver.StopVehicle();
    EXPECT_EQ(Depth(port), depth) << "nothing to pop";
  }
  PlayerWheeledVehicleDriver::ClassTuning().m_ControllerConfigGuid = driving;
  driver.StartVehicle();
  EXPECT_EQ(Depth(port), depth + 1);
  // The index is the old depth, where the one new entry went, so this is the top of the stack.
  EXPECT_STREQ(controls->GetInfo(port)->ctrlEventConfigStack.m_arr[depth]->m_ConfigName, "Driving");
  driver.StopVehicle();
  EXPECT_EQ(Depth(port), depth) << "popped";
  EXPECT_EQ(car->GetHavokVehicleMode(), V::SIMPLE_HAVOK_VEHICLE_MODE);
  // The driver has to know that its push is already undone, or this call would take the entry
  // below it.
  driver.StopVehicle();
  EXPECT_EQ(Depth(port), depth) << "a second stop pops nothing";
  V::WhiteboxCar::VehicleLocator exit;
  // The player gets out before TearDown deletes the car.
  car->ExitVehicle(*p, exit);
}

}  // namespace
