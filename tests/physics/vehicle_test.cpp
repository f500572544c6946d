// Cars: a small test car (seats, material flag, support-geometry bit as the
// game's car gives them) built from writer-made packets, on a flat mesh.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "physics/automobile.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_resource.h"
#include "prop_test_support.h"

namespace {

using TULM::Framework::Entity;
using TULM::Vehicles::Automobile;
using TULM::Vehicles::BaseVehicle;
using TULM::Vehicles::HavokWheeledVehicle;
namespace V = TULM::Vehicles;
using proptest::Bytes;
namespace W = quillmoor::writers;

// Seat locators 0-3, entry locators 10-13 (entry i to seat i), exits 20-23.
class TestCar : public Automobile {
 public:
  explicit TestCar(const PXD::CAttributePacket& packet) : Automobile(packet, 0x4000) { m_numSeatLocators = 4; }
  unsigned int GetMaterialCollisionFlagId() const override { return 3; }
  void GatherVehicleClumps(StaticArray<ZpClump*, 32>&) const override {}
  bool GetFirstEntryLocator(VehicleLocator& out) const override { return Locator(10, out); }
  bool GetNextEntryLocator(VehicleLocator& io) const override { return io.m_LocatorID < 13 && Locator(io.m_LocatorID + 1, io); }
  bool GetFirstSeatLocator(VehicleLocator& out) const override { return Locator(0, out); }
  bool GetNextSeatLocator(VehicleLocator& io) const override { return io.m_LocatorID < 3 && Locator(io.m_LocatorID + 1, io); }
  bool GetEntryLocatorAssociatedSeatLocator(const VehicleLocator& entry, VehicleLocator& seat) const override {
    return entry.m_LocatorID >= 10 && entry.m_LocatorID < 14 && Locator(entry.m_LocatorID - 10, seat);
  }
  bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const override {
    return seat.m_LocatorID < 4 && Locator(seat.m_LocatorID + 20, exit);
  }
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const override {
    if (seat.m_LocatorID >= 4) return false;
    index = seat.m_LocatorID;
    return true;
  }
  bool ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const override {
    return index < 4 && Locator(index, out);
  }
  void SetSupport(bool on) {
    if (on)
      GetHavokWheeledVehicle()->m_hkVehicleFlags |= HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
    else
      GetHavokWheeledVehicle()->m_hkVehicleFlags &= ~HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
  }

 private:
  static bool Locator(std::uint32_t id, VehicleLocator& out) {
    out.m_LocatorID = id;
    return true;
  }
};

constexpr float kSpring = 30.0f;
constexpr float kMass = 1200.0f;
constexpr float kRadius = 0.35f;
constexpr float kTravel = 0.4f;

// A car's packet: the sections every car carries, then `more`.
template <typename More>
Bytes CarPacket(float height, More more) {
  W::ChunkedPacketWriter w("Automobile");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, height, 0, 1});
  w.Section("DefaultChassis").Float(0, kMass);
  w.Section("DefaultWheels").Float(0, kRadius).Float(1, 0.25f).Float(2, 15.0f).Float(3, 1.5f).Float(4, 1.5f);
  w.Section("DefaultEngine").Float(1, 1000).Float(2, 4000).Float(3, 6000).Float(4, 600);
  w.Section("DefaultTransmission").Float(1, 5000).Float(0, 2000).Float(4, 2.5f).Float(5, 1.6f).Float(8, 2.5f).Float(9, 0.5f);
  w.Section("DefaultSteering").Float(0, 30.0f).Float(1, 1.0f);
  w.Section("DefaultBrake").Float(0, 1500).Float(1, 1500).Float(2, 1.0f).Float(3, 1.0f).Float(6, 1.0f);
  w.Section("DefaultSuspension").Float(0, kSpring).Float(1, kSpring).Float(2, 3.0f).Float(3, 3.0f).Float(4, 3.0f).Float(5, 3.0f);
  w.Section("DefaultAutomobileSuspension");
  const float hard[4][3] = {{0.8f, 0.2f, 1.3f}, {-0.8f, 0.2f, 1.3f}, {0.8f, 0.2f, -1.3f}, {-0.8f, 0.2f, -1.3f}};
  for (int i = 0; i < 4; ++i) {
    w.Floats(static_cast<std::uint32_t>(i), {hard[i][0], hard[i][1], hard[i][2]});
    w.Floats(static_cast<std::uint32_t>(i + 4), {hard[i][0], hard[i][1] - kTravel, hard[i][2]});
  }
  more(w);
  return w.Finish();
}
Bytes CarPacket(float height) {
  return CarPacket(height, [](W::ChunkedPacketWriter&) {});
}

class VehicleTest : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    MakeGround();
  }
  void TearDown() override {
    for (TestCar* car : m_cars) delete car;
    m_cars.clear();
    if (m_ground != nullptr) {
      world->removeEntity(m_ground);
      m_ground->removeReference();
    }
    PropWorld::TearDown();
  }
  // A flat 200 m square mesh at y = 0 under a tree, fixed, of friction 1.
  void MakeGround() {
    const hkVector4 v[4] = {{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}};
    const hkSimpleMeshShape::Triangle t[2] = {{0, 2, 1}, {0, 3, 2}};
    auto* mesh = new hkSimpleMeshShape(v, 4, t, 2);
    auto* tree = new hkMoppBvTreeShape(mesh);
    mesh->removeReference();
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_friction = 1.0f;
    m_ground = new hkRigidBody(info);
    tree->removeReference();
    world->addEntity(m_ground);
  }
  TestCar* MakeCar(const Bytes& bytes, bool support = true) {
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* car = new TestCar(packet);
    car->HandleAttributes(packet);
    m_cars.push_back(car);
    if (car->GetHavokWheeledVehicle() != nullptr) car->SetSupport(support);
    return car;
  }
  void Drive(TestCar* car, int steps) {
    for (int i = 0; i < steps; ++i) {
      world->stepDeltaTime(proptest::kStep);
      car->WheeledVehicleUpdate();
    }
  }
  static float ForwardSpeed(const TestCar* car) {
    hkVector4 v;
    car->GetChassis()->getLinearVelocity(v);
    hkTransform t;
    car->GetChassis()->getTransform(t);
    return v.dot3(t.getRotation().getColumn(2));
  }
  std::vector<TestCar*> m_cars;
  hkRigidBody* m_ground = nullptr;
};

TEST_F(VehicleTest, BuildsComponentsFromItsPacketWithDefaultsAndClamps) {
  TestCar* car = MakeCar(CarPacket(1.0f, [](W::ChunkedPacketWriter& w) {
    w.Section("DefaultWheels").Float(7, 2.0f).Float(8, 2.0f).Float(3, 3.0f).Float(4, 3.0f);  // 3 against 2
    w.Section("DefaultSteering").Float(0, 45.0f);                        // 45 degrees: 1.0
    w.Section("DefaultTransmission").Float(9, 0.3f);                     // rear share 0.3
    w.Section("DefaultWheels").Float(0, 0.0f).Float(2, -1.0f);           // refused: radius, mass
    w.Section("DefaultEngine").Float(4, std::numeric_limits<float>::quiet_NaN());  // refused
  }));
  ASSERT_TRUE(car->IsInitialized());
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  EXPECT_EQ(4, v->getNumWheels());
  EXPECT_EQ(2, v->m_data->m_numWheelsPerAxle[0]);
  EXPECT_EQ(2, v->m_data->m_numWheelsPerAxle[1]);
  for (int i = 0; i < 4; ++i) {
    EXPECT_FLOAT_EQ(2.0f, v->m_data->m_wheelParams[i].m_friction) << i;
    EXPECT_FLOAT_EQ(kRadius, v->m_data->m_wheelParams[i].m_radius) << i;
    EXPECT_FLOAT_EQ(15.0f, v->m_data->m_wheelParams[i].m_mass) << i;
    EXPECT_EQ(i < 2 ? 0 : 1, v->m_data->m_wheelParams[i].m_axle);
  }
  EXPECT_FLOAT_EQ(1.0f, car->m_pSteeringComponent->m_maxSteeringAngle);
  const std::vector<float>& share = car->m_pTransmissionComponent->m_wheelsTorqueRatio;
  EXPECT_FLOAT_EQ(0.35f, share[0]);
  EXPECT_FLOAT_EQ(0.35f, share[1]);
  EXPECT_FLOAT_EQ(0.15f, share[2]);
  EXPECT_FLOAT_EQ(0.15f, share[3]);
  EXPECT_FLOAT_EQ(600.0f, car->m_pEngineComponent->m_maxTorque);
  EXPECT_FLOAT_EQ(kMass, car->GetChassis()->getMass());
  // Simple-mode defaults without "WheeledVehicle" commands 11 and 12.
  EXPECT_FLOAT_EQ(10.0f, v->m_maxAcceleration);
  EXPECT_FLOAT_EQ(20.0f, v->m_maxDeceleration);
  EXPECT_NEAR(2.6f, v->m_wheelbaseLength, 1e-5f);
  // No physics resource: the default chassis, the builder's box hull.
  ZwV3d lo, hi;
  car->GetAABBMinsMaxsRelative(lo, hi);
  EXPECT_NEAR(-2.0f - 0.1f, lo.z, 0.15f);
  EXPECT_NEAR(1.7f + 0.1f, hi.y, 0.15f);
}

TEST_F(VehicleTest, APacketWithoutChassisMassGivesOne) {
  W::ChunkedPacketWriter w("Automobile");
  w.Section("DefaultWheels").Float(0, 0.4f);
  TestCar* car = MakeCar(w.Finish());
  ASSERT_TRUE(car->IsInitialized());
  EXPECT_FLOAT_EQ(1.0f, car->GetChassis()->getMass());
}

TEST_F(VehicleTest, SettlesAtRestToTheCompressionOfItsSprings) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  Drive(car, 240);
  const HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  const auto* collide = static_cast<const V::DefaultRaycastWheelCollide*>(v->m_wheelCollide);
  EXPECT_EQ(1, collide->m_phantom->getNumOverlappingCollidables());
  EXPECT_EQ(2u, collide->m_shapeCollectionKeyCache.size());
  EXPECT_EQ(4, v->CountNumWheelsInContact());
  // Each spring carries a quarter of the weight: k c m = m g / 4.
  const float expected = kTravel - 9.8f / (4.0f * kSpring);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected, v->m_wheelsInfo[i].m_currentSuspensionLength, 0.005f) << i;
  // At rest: the height holds (the velocity read between steps carries the
  // next step's gravity).
  const float y = car->GetChassis()->getPosition().m_y;
  Drive(car, 30);
  EXPECT_NEAR(y, car->GetChassis()->getPosition().m_y, 1e-3f);
}

TEST_F(VehicleTest, FullModeAcceleratesBrakesSteersAndReverses) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  Drive(car, 60);
  V::DefaultWheeledDriverInput* input = car->GetInput();
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 120);
  const float fast = ForwardSpeed(car);
  EXPECT_GT(fast, 3.0f);
  input->setSteeringWheelInput(1.0f);
  hkVector4 w;
  Drive(car, 30);
  car->GetChassis()->getAngularVelocity(w);
  EXPECT_GT(std::fabs(w.m_y), 0.05f);
  input->setSteeringWheelInput(0.0f);
  input->setAcceleratorPedalInput(0.0f);
  input->setBrakePedalInput(1.0f);
  Drive(car, 180);
  EXPECT_LT(std::fabs(ForwardSpeed(car)), 0.5f);
  input->setBrakePedalInput(0.0f);
  input->setTryingToReverse(true);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 120);
  EXPECT_LT(ForwardSpeed(car), -0.5f);
}

TEST_F(VehicleTest, WithoutSupportGeometryFullModeHoldsTheCarStill) {
  TestCar* car = MakeCar(CarPacket(3.0f), false);
  Drive(car, 60);
  EXPECT_NEAR(3.0f, car->GetChassis()->getPosition().m_y, 0.01f);
  const hkVector4 p = car->GetChassis()->getPosition();
  car->GetInput()->setHandbrakeOn(false);
  car->GetInput()->setAcceleratorPedalInput(1.0f);
  Drive(car, 60);
  EXPECT_NEAR(p.m_x, car->GetChassis()->getPosition().m_x, 1e-4f);
  EXPECT_NEAR(p.m_y, car->GetChassis()->getPosition().m_y, 1e-4f);
  EXPECT_NEAR(p.m_z, car->GetChassis()->getPosition().m_z, 1e-4f);
}

TEST_F(VehicleTest, SimpleModeClampsStopsAndNeverFallsWithoutSupport) {
  TestCar* car = MakeCar(CarPacket(3.0f), false);
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  car->GetHavokWheeledVehicle()->m_maxAcceleration = 200.0f;
  V::DefaultWheeledDriverInput* input = car->GetInput();
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 240);
  EXPECT_NEAR(60.0f, ForwardSpeed(car), 0.5f);
  EXPECT_NEAR(3.0f, car->GetChassis()->getPosition().m_y, 0.05f);
  input->setAcceleratorPedalInput(0.0f);
  input->setBrakePedalInput(1.0f);
  Drive(car, 240);
  EXPECT_NEAR(0.0f, ForwardSpeed(car), 0.05f);
  input->setBrakePedalInput(0.0f);
  input->setTryingToReverse(true);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 240);
  EXPECT_NEAR(-10.0f, ForwardSpeed(car), 0.5f);
}

TEST_F(VehicleTest, SimpleModeWithAZeroWheelbaseNeverTurnsToNaN) {
  TestCar* car = MakeCar(CarPacket(3.0f, [](W::ChunkedPacketWriter& w) {
    w.Section("DefaultAutomobileSuspension");
    for (std::uint32_t i = 0; i < 4; ++i) w.Floats(i, {0.8f, 0.2f, 0.0f});
  }), false);
  EXPECT_FLOAT_EQ(0.0f, car->GetHavokWheeledVehicle()->m_wheelbaseLength);
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  V::DefaultWheeledDriverInput* input = car->GetInput();
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  input->setSteeringWheelInput(1.0f);
  Drive(car, 60);
  hkTransform t;
  car->GetChassis()->getTransform(t);
  EXPECT_TRUE(std::isfinite(t.getTranslation().m_x) && std::isfinite(t.getRotation()(0, 0)));
  EXPECT_NEAR(1.0f, t.getRotation()(2, 2), 1e-4f);
}

TEST_F(VehicleTest, SettingTheCurrentModeAgainChangesNothing) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  v->m_hkVehicleFlags &= ~HavokWheeledVehicle::FORCE_FULL_BODY_UPDATE;
  v->m_simpleUpdateTicker = 3;
  car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
  EXPECT_EQ(0u, v->m_hkVehicleFlags & HavokWheeledVehicle::FORCE_FULL_BODY_UPDATE);
  EXPECT_EQ(3, v->m_simpleUpdateTicker);
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  EXPECT_NE(0u, v->m_hkVehicleFlags & HavokWheeledVehicle::FORCE_FULL_BODY_UPDATE);
  EXPECT_EQ(HK_COLLIDABLE_QUALITY_DEBRIS, car->GetChassis()->getQualityType());
  EXPECT_EQ(0, v->m_simpleUpdateTicker);
}

TEST_F(VehicleTest, WheelRaysReportMissesAndHitsAsTheSuspensionSees) {
  TestCar* car = MakeCar(CarPacket(20.0f), false);
  Drive(car, 1);
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  for (int i = 0; i < 4; ++i) {
    const hkVehicleWheelInfo& w = v->m_wheelsInfo[i];
    EXPECT_EQ(nullptr, w.m_contactBody);
    EXPECT_NEAR(kTravel, w.m_currentSuspensionLength, 1e-5f);
    EXPECT_NEAR(1.0f, w.m_contactPoint.m_separatingNormal.m_y, 1e-5f);
  }
  // Hard points at 0.2 above the chassis: a chassis at 0.4 puts them 0.6
  // above the ground, the ray (0.4 + 0.35) meets it at fraction 0.8.
  car->SetPosition(ZwV3d{0.0f, 0.4f, 0.0f});
  v->Prepare();
  for (int i = 0; i < 4; ++i) {
    const hkVehicleWheelInfo& w = v->m_wheelsInfo[i];
    EXPECT_EQ(m_ground, w.m_contactBody);
    EXPECT_NEAR(0.6f - kRadius, w.m_currentSuspensionLength, 1e-3f) << i;
    EXPECT_EQ(1u, w.m_contactShapeKey > 1 ? 2u : 1u);
  }
}

TEST_F(VehicleTest, TheDriverInputPassesUnfiltered) {
  V::DefaultWheeledDriverInput input;
  input.setAcceleratorPedalInput(0.3f);
  input.setBrakePedalInput(0.7f);
  input.setSteeringWheelInput(-0.05f);
  input.setHandbrakeOn(true);
  input.setTryingToReverse(true);
  hkVehicleDriverInputFilteredOutput out;
  input.calcDriverInput(0.1f, nullptr, input.m_deviceStatus, out);
  EXPECT_FLOAT_EQ(0.3f, out.m_acceleratorPedalInput);
  EXPECT_FLOAT_EQ(0.7f, out.m_brakePedalInput);
  EXPECT_FLOAT_EQ(-0.05f, out.m_steeringWheelInput);
  EXPECT_TRUE(out.m_handbrakeOn);
  EXPECT_TRUE(out.m_tryingToReverse);
  hkVehicleDriverInputStatus* copy = input.m_deviceStatus->clone();
  EXPECT_FLOAT_EQ(0.7f, static_cast<V::DefaultWheeledDriverInputStatus*>(copy)->m_brake);
  copy->removeReference();
}

TEST_F(VehicleTest, SeatsDriverEntryAndExit) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  auto* a = static_cast<Entity*>(Entity::MakeNew(Bind(W::ChunkedPacketWriter("Entity").Finish())));
  auto* b = static_cast<Entity*>(Entity::MakeNew(Bind(W::ChunkedPacketWriter("Entity").Finish())));
  BaseVehicle::VehicleLocator entry0{10, {}}, entry1{11, {}}, seat, exit;
  EXPECT_TRUE(car->EnterVehicle(*a, true, entry0, seat));
  EXPECT_EQ(0u, seat.m_LocatorID);
  EXPECT_TRUE(car->IsVehicleDriver(*a));
  // A second driver is refused and nothing changes.
  EXPECT_FALSE(car->EnterVehicle(*b, true, entry1, seat));
  EXPECT_FALSE(car->IsInVehicle(*b));
  EXPECT_EQ(3u, car->GetNumAvailableSeatLocators());
  EXPECT_TRUE(car->EnterVehicle(*b, false, entry1, seat));
  // An occupied seat takes nobody; null frees it.
  BaseVehicle::VehicleLocator seat1{1, {}};
  EXPECT_FALSE(car->AssignSeatLocator(a, seat1));
  Entity* found[4] = {};
  EXPECT_TRUE(car->FindContainedEntities(found, 2));
  EXPECT_EQ(a, found[0]);
  EXPECT_EQ(b, found[1]);
  EXPECT_EQ(nullptr, found[2]);
  EXPECT_TRUE(car->SwapSeats(*a, *b));
  EXPECT_EQ(b, car->GetEntityUsingSeatLocator(BaseVehicle::VehicleLocator{0, {}}));
  EXPECT_TRUE(car->IsVehicleDriver(*a));
  EXPECT_TRUE(car->ExitVehicle(*a, exit));
  EXPECT_EQ(21u, exit.m_LocatorID);
  EXPECT_EQ(nullptr, car->GetVehicleDriver());
  EXPECT_FALSE(car->ExitVehicle(*a, exit));
  EXPECT_TRUE(car->AssignSeatLocator(nullptr, BaseVehicle::VehicleLocator{0, {}}));
  EXPECT_EQ(0u, car->GetNumContainedEntities());
  // A deleted occupant leaves its seat.
  EXPECT_TRUE(car->EnterVehicle(*b, true, entry1, seat));
  delete b;
  EXPECT_EQ(nullptr, car->GetVehicleDriver());
  EXPECT_EQ(4u, car->GetNumAvailableSeatLocators());
  delete a;
}

TEST_F(VehicleTest, SkidIntensityStatesAndRearSmoke) {
  TestCar* car = MakeCar(CarPacket(0.6f, [](W::ChunkedPacketWriter& w) {
    w.Section("Automobile").Guid(9, TULM::Common::guid128_t{1, 2, 3, 4});
  }));
  Drive(car, 30);
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  for (hkVehicleWheelInfo& w : v->m_wheelsInfo) w.m_skidEnergyDensity = 550.0f;
  car->UpdateSkidMarks(0.5f, true);
  EXPECT_EQ(1, car->m_skidWheels[0].state);
  car->UpdateSkidMarks(0.5f, true);
  car->UpdateSkidMarks(0.5f, true);
  EXPECT_EQ(1, car->m_skidWheels[0].state);  // exactly one second: not yet
  EXPECT_EQ(nullptr, car->m_skidWheels[0].pvfxctx);
  car->UpdateSkidMarks(0.1f, true);
  EXPECT_EQ(2, car->m_skidWheels[0].state);
  ASSERT_NE(nullptr, car->m_skidWheels[0].pvfxctx);
  float l[4], r[4];
  EXPECT_FLOAT_EQ(0.5f, car->m_skidWheels[0].pvfxctx->GetTrailVerts(l, r));
  EXPECT_TRUE(car->m_skidWheels[0].fx.IsEmpty());
  // Intensity 0.5 is above 0.4: smoke from the two rear wheels only.
  EXPECT_EQ(2u, car->m_smokeRequests);
  for (hkVehicleWheelInfo& w : v->m_wheelsInfo) w.m_skidEnergyDensity = 2000.0f;
  car->UpdateSkidMarks(0.1f, true);
  EXPECT_FLOAT_EQ(1.0f, car->m_skidWheels[3].pvfxctx->GetTrailVerts(l, r));
  for (hkVehicleWheelInfo& w : v->m_wheelsInfo) w.m_skidEnergyDensity = 100.0f;
  car->UpdateSkidMarks(0.1f, true);
  EXPECT_EQ(0, car->m_skidWheels[0].state);
  EXPECT_FLOAT_EQ(0.0f, car->m_skidWheels[0].pvfxctx->GetTrailVerts(l, r));
  EXPECT_TRUE(car->IsInitialized());
}

TEST(VehicleFrictionSolver, BlockedAxleOnFixedGroundStopsSlidingWithinTheFrictionCircle) {
  hkVehicleFrictionSolverParams params;
  for (hkVehicleFrictionSolverAxleParams& a : params.m_axleParams) a.initialize();
  params.m_chassis.m_type = hkVelocityAccumulator::HK_RIGID_BODY;
  params.m_chassis.m_rotation.setIdentity();
  params.m_chassis.m_linearVel.set(0.0f, 0.0f, 10.0f);
  params.m_chassis.m_invMasses.set(0.0f, 0.0f, 0.0f, 1.0f / 1000.0f);
  for (int a = 0; a < 2; ++a) {
    hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    axle.m_constraintNormalWs.set(1.0f, 0.0f, 0.0f);
    axle.m_forwardDirWs.set(0.0f, 0.0f, 1.0f);
    axle.m_frictionCoefficient = 1.0f;
    axle.m_maxFrictionCoefficient = 2.0f;
    axle.m_wheelDownForce = 4900.0f;
    axle.m_wheelFixed = true;
  }
  hkVehicleFrictionStatus status;
  hkVehicleFrictionApplyVehicleFriction({1.0f / 60.0f, 60.0f}, hkVehicleFrictionDescription(), params, status);
  // Two axles of 4900 N at friction 1 take 9800 N x dt off 1000 kg.
  EXPECT_NEAR(10.0f - 9.8f / 60.0f, params.m_chassis.m_linearVel.m_z, 1e-3f);
  EXPECT_GT(status.m_axis[0].m_skid_energy_density, 0.0f);
}

}  // namespace
