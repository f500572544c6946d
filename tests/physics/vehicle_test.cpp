// Cars: a small test car (seats, material flag, support-geometry bit as the
// game's car gives them) built from writer-made packets, on a flat mesh.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include "animation/chr_cntl_view.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/animated_entity.h"
#include "framework/core/class_factory.h"
#include "framework/core/graphics/clump_instance.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/model_part.h"
#include "physics/automobile.h"
#include "physics/collidable_info.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_resource.h"
#include "physics/world_object_properties.h"
#include "prop_test_support.h"
#include "sample_yard.h"
#include "writers/car_packet_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "../framework/modules/malloc_allocator.h"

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
  // The game's car answers material flag 31; these tests take 3 unless told.
  explicit TestCar(const PXD::CAttributePacket& packet, unsigned int flagId = 3)
      : Automobile(packet, 0x4000), m_flagId(flagId) {
    // The count behind the free-seat figures: 4 when the car is empty, 3 once somebody has sat
    // down.
    m_numSeatLocators = 4;
  }
  unsigned int GetMaterialCollisionFlagId() const override { return m_flagId; }
  bool GetFirstEntryLocator(VehicleLocator& out) const override { return Locator(10, out); }
  // Steps through the ids in place: 10, 11, 12, 13, then false. The range test comes first, so at
  // the last entry `io` is left as it was. The seat walk below works the same way from 0 to 3.
  bool GetNextEntryLocator(VehicleLocator& io) const override { return io.m_LocatorID < 13 && Locator(io.m_LocatorID + 1, io); }
  bool GetFirstSeatLocator(VehicleLocator& out) const override { return Locator(0, out); }
  bool GetNextSeatLocator(VehicleLocator& io) const override { return io.m_LocatorID < 3 && Locator(io.m_LocatorID + 1, io); }
  bool GetEntryLocatorAssociatedSeatLocator(const VehicleLocator& entry, VehicleLocator& seat) const override {
    // Entry 11 leads to seat 1. An id outside 10 to 13 is refused before the subtraction and
    // `seat` keeps its value.
    return entry.m_LocatorID >= 10 && entry.m_LocatorID < 14 && Locator(entry.m_LocatorID - 10, seat);
  }
  bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator& seat, VehicleLocator& exit) const override {
    // Seat 1 leads to exit 21, the number the seat test expects after its swap.
    return seat.m_LocatorID < 4 && Locator(seat.m_LocatorID + 20, exit);
  }
  bool ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const override {
    // Seat ids and seat indexes are the same numbers here, so the conversion is only a range
    // check; `index` is not written on failure.
    if (seat.m_LocatorID >= 4) return false;
    index = seat.m_LocatorID;
    return true;
  }
  bool ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const override {
    return index < 4 && Locator(index, out);
  }
  // Writes the flag straight into the Havok vehicle, so it can only be called once the car's
  // attributes have been handled and that vehicle exists. MakeCar checks for this.
  void SetSupport(bool on) {
    if (on)
      GetHavokWheeledVehicle()->m_hkVehicleFlags |= HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
    else
      GetHavokWheeledVehicle()->m_hkVehicleFlags &= ~HavokWheeledVehicle::HAS_SUPPORT_GEOMETRY;
  }

 private:
  // Fills in the id alone and leaves the rest of the locator as the caller had it. The constant
  // true lets it stand as the last term after a range check.
  static bool Locator(std::uint32_t id, VehicleLocator& out) {
    out.m_LocatorID = id;
    return true;
  }
  unsigned int m_flagId;
};

// Spring strength per unit of chassis mass, which is why the settled length worked out further
// down does not contain the mass.
constexpr float kSpring = 30.0f;
constexpr float kMass = 1200.0f;
constexpr float kRadius = 0.35f;
// The distance from a wheel's hard point down to its end point. A wheel ray is this plus the
// radius, 0.4 + 0.35 = 0.75, a reach that several start heights below are chosen around.
constexpr float kTravel = 0.4f;

// A car's packet: the sections every car carries, then `more`.
template <typename More>
Bytes CarPacket(float height, More more) {
  // `more` runs last, so a section it writes again comes after the standard one and its accepted
  // values win. Tests use this to change single figures without repeating the whole car.
  W::ChunkedPacketWriter w("Automobile");
  w.Section("CSystemCommands");
  // The start transform: three unit axes, then the position (0, height, 0) in the last row. The
  // car starts upright at the origin, facing along z.
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, height, 0, 1});
  w.Section("DefaultChassis").Float(0, kMass);
  w.Section("DefaultWheels").Float(0, kRadius).Float(1, 0.25f).Float(2, 15.0f).Float(3, 1.5f).Float(4, 1.5f);
  w.Section("DefaultEngine").Float(1, 1000).Float(2, 4000).Float(3, 6000).Float(4, 600);
  // Command 9 is the share of the torque that goes to the rear wheels. At 0.5 both axles drive
  // equally; the manoeuvre table raises it to 1 for its rear-driven car.
  w.Section("DefaultTransmission").Float(1, 5000).Float(0, 2000).Float(4, 2.5f).Float(5, 1.6f).Float(8, 2.5f).Float(9, 0.5f);
  w.Section("DefaultSteering").Float(0, 30.0f).Float(1, 1.0f);
  w.Section("DefaultBrake").Float(0, 1500).Float(1, 1500).Float(2, 1.0f).Float(3, 1.0f).Float(6, 1.0f);
  w.Section("DefaultSuspension").Float(0, kSpring).Float(1, kSpring).Float(2, 3.0f).Float(3, 3.0f).Float(4, 3.0f).Float(5, 3.0f);
  w.Section("DefaultAutomobileSuspension");
  // Wheels 0 and 1 are the front pair at z = 1.3, wheels 2 and 3 the rear pair at -1.3; the odd
  // ones sit at x = -0.8. Tests that split front from rear, or mirror the odd wheels, rely on this
  // order.
  const float hard[4][3] = {{0.8f, 0.2f, 1.3f}, {-0.8f, 0.2f, 1.3f}, {0.8f, 0.2f, -1.3f}, {-0.8f, 0.2f, -1.3f}};
  for (int i = 0; i < 4; ++i) {
    w.Floats(static_cast<std::uint32_t>(i), {hard[i][0], hard[i][1], hard[i][2]});
    // Commands 4 to 7 are the end points of wheels 0 to 3, straight below their hard points, so
    // the suspension moves vertically.
    w.Floats(static_cast<std::uint32_t>(i + 4), {hard[i][0], hard[i][1] - kTravel, hard[i][2]});
  }
  more(w);
  return w.Finish();
}
Bytes CarPacket(float height) {
  return CarPacket(height, [](W::ChunkedPacketWriter&) {});
}

// The fixture owns the cars listed in `m_cars` and deletes them at teardown. A test that deletes a
// car itself must also take it off the list, or it would be deleted twice.
class VehicleTest : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    MakeGround();
  }
  // The cars go before the ground, since their wheels hold pointers to the body they stand on. The
  // ground is null when the base's SetUp failed before MakeGround ran.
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
    // Both triangles are wound so that the cross product of their edges points up. There are
    // exactly two, with shape keys 0 and 1, and later tests count on that.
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
    // The creator's reference is kept on purpose, unlike those of the mesh and the tree: TearDown
    // releases it, and the yard test can take the ground out of the world and put it back.
    world->addEntity(m_ground);
  }
  // The constructor alone does not make a usable car; HandleAttributes reads the packet's sections
  // and builds the Havok vehicle. The car is listed before the support flag is touched, so it is
  // cleaned up even if no vehicle was built.
  TestCar* MakeCar(const Bytes& bytes, bool support = true, unsigned int flagId = 3) {
    const PXD::CAttributePacket& packet = Bind(bytes);
    auto* car = new TestCar(packet, flagId);
    car->HandleAttributes(packet);
    m_cars.push_back(car);
    if (car->GetHavokWheeledVehicle() != nullptr) car->SetSupport(support);
    return car;
  }
  // Each step advances the whole world, then updates this car alone. Other cars in the world move
  // with the step but do not get their own update.
  void Drive(TestCar* car, int steps) {
    for (int i = 0; i < steps; ++i) {
      world->stepDeltaTime(proptest::kStep);
      car->WheeledVehicleUpdate();
    }
  }
  // Projects the velocity on the chassis's own z axis. The result is negative in reverse, and
  // sideways or vertical motion does not count.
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
  // These sections follow the standard ones of CarPacket. The accepted values replace what was
  // there, while a refused one leaves the earlier figure: radius 0.35, wheel mass 15 and torque
  // 600 are still found below.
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
  // A rear share of 0.3 leaves 0.7 for the front, and each axle splits its part evenly: 0.35 for
  // each front wheel and 0.15 for each rear one.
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
  // From the front hard points at z = 1.3 to the rear ones at -1.3.
  EXPECT_NEAR(2.6f, v->m_wheelbaseLength, 1e-5f);
  // No physics resource: the default chassis, the builder's box hull.
  ZwV3d lo, hi;
  car->GetAABBMinsMaxsRelative(lo, hi);
  EXPECT_NEAR(-2.0f - 0.1f, lo.z, 0.15f);
  EXPECT_NEAR(1.7f + 0.1f, hi.y, 0.15f);
}

TEST_F(VehicleTest, APacketWithoutChassisMassGivesOne) {
  // Written without CarPacket, which puts a chassis mass of 1200 in each of its packets. One wheel
  // section is enough for the car to initialise.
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
  // The cast reaches the wheel rays' own phantom and cache. The phantom overlaps one collidable,
  // the ground, so the car's chassis is not among them, and the cache holds the ground's two
  // triangles.
  const auto* collide = static_cast<const V::DefaultRaycastWheelCollide*>(v->m_wheelCollide);
  EXPECT_EQ(1, collide->m_phantom->getNumOverlappingCollidables());
  EXPECT_EQ(2u, collide->m_shapeCollectionKeyCache.size());
  EXPECT_EQ(4, v->CountNumWheelsInContact());
  // Each spring carries a quarter of the weight: k c m = m g / 4.
  const float expected = kTravel - 9.8f / (4.0f * kSpring);
  // With a spring of 30 the compression is 9.8 / 120 = 0.082, so each wheel settles at a length of
  // about 0.318 out of 0.4.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(expected, v->m_wheelsInfo[i].m_currentSuspensionLength, 0.005f) << i;
  // At rest: the height holds (the velocity read between steps carries the
  // next step's gravity).
  const float y = car->GetChassis()->getPosition().m_y;
  Drive(car, 30);
  EXPECT_NEAR(y, car->GetChassis()->getPosition().m_y, 1e-3f);
}

TEST_F(VehicleTest, FullModeAcceleratesBrakesSteersAndReverses) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  // Lets the car drop on its springs first, so that the pedals act on wheels that carry weight.
  Drive(car, 60);
  V::DefaultWheeledDriverInput* input = car->GetInput();
  // Released explicitly, so the run does not depend on the state the input starts in.
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 120);
  const float fast = ForwardSpeed(car);
  EXPECT_GT(fast, 3.0f);
  input->setSteeringWheelInput(1.0f);
  hkVector4 w;
  Drive(car, 30);
  car->GetChassis()->getAngularVelocity(w);
  // Only the size of the spin is checked, not which way a positive steering input turns the car.
  EXPECT_GT(std::fabs(w.m_y), 0.05f);
  input->setSteeringWheelInput(0.0f);
  input->setAcceleratorPedalInput(0.0f);
  input->setBrakePedalInput(1.0f);
  Drive(car, 180);
  EXPECT_LT(std::fabs(ForwardSpeed(car)), 0.5f);
  input->setBrakePedalInput(0.0f);
  // Reversing takes both the reverse flag and the accelerator; the brake pedal is let go first and
  // plays no part in it.
  input->setTryingToReverse(true);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 120);
  EXPECT_LT(ForwardSpeed(car), -0.5f);
}

// The wheels' slip figures the AI driving reads, on the scale it is tuned
// for: side slip velocity in m/s, and a skid energy density that crosses
// 300 on a hard stop from 60 mph while driving without sliding stays below
// it. In a turn at 30 mph the front wheels slip sideways by 1 to 2.5 m/s
// (where the AI takes its throttle back); a hand-brake slide at 30 mph
// slips the rear wheels by 1 to 5 m/s and the fronts beyond 2.5, and at full
// lock the fronts go far beyond. A power slide needs more drive than the
// driven tyres hold: with all of a 1500 Nm engine on the rear wheels, full
// throttle into a turn at 30 mph slides the tail by 1 to 2.5 m/s, while at
// a third of the throttle it holds (the table's car, its 600 Nm shared by
// both axles, only ever slides its nose). Each manoeuvre starts with the
// settled car at speed and takes the largest figures over its first two
// seconds.
TEST_F(VehicleTest, SlipAndSkidFiguresFallInTheirRangesForTheTableOfManoeuvres) {
  struct Range {
    float low, high;
  };
  // Stands for no upper limit in a range.
  constexpr float kAny = 1e9f;
  struct Case {
    const char* name;
    float mph;
    float accel, brake, steer;
    bool handBrake;
    Range skid, front, rear;
    // Defaults to false, so the rows that leave it out describe the four-wheel-driven car of
    // CarPacket.
    bool rearDrive = false;
  };
  const Case cases[] = {
      {"cruising at 60 mph", 60.0f, 0.3f, 0.0f, 0.0f, false, {0.0f, 300.0f}, {0.0f, 0.5f}, {0.0f, 0.5f}},
      {"hard braking at 60 mph", 60.0f, 0.0f, 1.0f, 0.0f, false, {300.0f, kAny}, {0.0f, 1.0f}, {0.0f, 1.0f}},
      {"a turn at 30 mph", 30.0f, 0.3f, 0.0f, 0.15f, false, {0.0f, 300.0f}, {1.0f, 2.5f}, {0.0f, 0.5f}},
      {"a hand-brake slide at 30 mph", 30.0f, 1.0f, 0.0f, 0.5f, true, {300.0f, kAny}, {2.5f, kAny}, {1.0f, 5.0f}},
      {"full lock at 30 mph", 30.0f, 1.0f, 0.0f, 1.0f, false, {300.0f, kAny}, {2.5f, kAny}, {0.0f, 0.5f}},
      {"a power slide at 30 mph", 30.0f, 1.0f, 0.0f, 0.15f, false, {0.0f, 300.0f}, {1.0f, 2.5f}, {1.0f, 2.5f}, true},
      {"that turn on 0.3 throttle", 30.0f, 0.3f, 0.0f, 0.15f, false, {0.0f, 300.0f}, {1.0f, 2.5f}, {0.0f, 0.5f}, true},
  };
  const auto within = [](float v, Range r) { return v >= r.low && v <= r.high; };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // For a rear-driven case the packet repeats the engine and transmission sections: 1500 Nm in
    // place of 600, and the whole torque to the rear axle in place of half.
    TestCar* car = MakeCar(CarPacket(0.6f, [&c](W::ChunkedPacketWriter& w) {
      if (!c.rearDrive) return;
      w.Section("DefaultEngine").Float(4, 1500);
      w.Section("DefaultTransmission").Float(9, 1.0f);
    }));
    Drive(car, 60);
    // Miles per hour to metres per second: 60 becomes 26.8 and 30 becomes 13.4.
    const float speed = c.mph * 0.44704f;
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    Drive(car, 1);
    // Set a second time because the step in between may have changed the speed. That step lets the
    // vehicle run once at the new speed, and the manoeuvre then starts at exactly the figure in
    // the table.
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, speed));
    V::DefaultWheeledDriverInput* input = car->GetInput();
    input->setHandbrakeOn(c.handBrake);
    input->setAcceleratorPedalInput(c.accel);
    input->setBrakePedalInput(c.brake);
    input->setSteeringWheelInput(c.steer);
    float skid = 0.0f, front = 0.0f, rear = 0.0f;
    for (int i = 0; i < 120; ++i) {
      Drive(car, 1);
      const auto& wheels = car->GetHavokWheeledVehicle()->m_wheelsInfo;
      for (std::size_t w = 0; w < wheels.size(); ++w) {
        // Keeps the largest value over the 120 steps, not the last. A slide that has died down by
        // the end is still seen, and the absolute side slip makes left and right turns count
        // alike.
        skid = std::max(skid, wheels[w].m_skidEnergyDensity);
        float& slip = w < 2 ? front : rear;
        slip = std::max(slip, std::fabs(wheels[w].m_sideSlipVelocity));
      }
    }
    // Printed for passing cases too, so the margins to the limits can be read from a normal run.
    std::printf("%-30s skid energy %7.1f, side slip front %.2f m/s, rear %.2f m/s\n", c.name, skid, front, rear);
    EXPECT_TRUE(within(skid, c.skid)) << skid;
    EXPECT_TRUE(within(front, c.front)) << front;
    EXPECT_TRUE(within(rear, c.rear)) << rear;
    // Each case's car starts at the same spot, so the last one has to leave the world before the
    // next is made.
    for (TestCar* t : m_cars) delete t;
    m_cars.clear();
  }
}

TEST_F(VehicleTest, WithoutSupportGeometryFullModeHoldsTheCarStill) {
  TestCar* car = MakeCar(CarPacket(3.0f), false);
  Drive(car, 60);
  // Not even gravity moves it: one second after starting in the air at 3 m the car is still there.
  EXPECT_NEAR(3.0f, car->GetChassis()->getPosition().m_y, 0.01f);
  const hkVector4 p = car->GetChassis()->getPosition();
  car->GetInput()->setHandbrakeOn(false);
  car->GetInput()->setAcceleratorPedalInput(1.0f);
  Drive(car, 60);
  // The pedal does nothing either. The limit is tighter than above because this compares two
  // readings of a car already held in place.
  EXPECT_NEAR(p.m_x, car->GetChassis()->getPosition().m_x, 1e-4f);
  EXPECT_NEAR(p.m_y, car->GetChassis()->getPosition().m_y, 1e-4f);
  EXPECT_NEAR(p.m_z, car->GetChassis()->getPosition().m_z, 1e-4f);
}

TEST_F(VehicleTest, SimpleModeClampsStopsAndNeverFallsWithoutSupport) {
  TestCar* car = MakeCar(CarPacket(3.0f), false);
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  // Raised from the default of 10 so that 240 steps are enough to reach the top speed, and the
  // figure measured is the clamp and not the acceleration.
  car->GetHavokWheeledVehicle()->m_maxAcceleration = 200.0f;
  V::DefaultWheeledDriverInput* input = car->GetInput();
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  Drive(car, 240);
  // Simple mode caps the forward speed at 60. Reverse has a cap of its own, 10, checked at the end
  // of the test.
  EXPECT_NEAR(60.0f, ForwardSpeed(car), 0.5f);
  // The car has no support flag, and simple mode must keep its height while it drives.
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

TEST_F(VehicleTest, LinearModeCarriesTheCarOnWithoutFalling) {
  TestCar* car = MakeCar(CarPacket(5.0f));
  car->SetHavokVehicleMode(V::LINEAR_HAVOK_VEHICLE_MODE);
  EXPECT_EQ(HK_COLLIDABLE_QUALITY_DEBRIS, car->GetChassis()->getQualityType());
  // Sixty steps at 3 m/s carry the car 3 m, one second in all. Over the same second a falling body
  // would drop nearly 5 m, so the unchanged height shows that gravity is left out.
  car->GetChassis()->setLinearVelocity(hkVector4(3.0f, 0.0f, 0.0f));
  Drive(car, 60);
  EXPECT_NEAR(3.0f, car->GetChassis()->getPosition().m_x, 0.01f);
  EXPECT_NEAR(5.0f, car->GetChassis()->getPosition().m_y, 0.01f);
  // Back to full mode: a bullet-quality body again, its contacts prepared.
  car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
  EXPECT_EQ(HK_COLLIDABLE_QUALITY_BULLET, car->GetChassis()->getQualityType());
}

TEST_F(VehicleTest, SimpleModeWithAZeroWheelbaseNeverTurnsToNaN) {
  // Moves all four hard points to z = 0, which makes the distance between the axles zero. The end
  // points keep their standard places, as commands 4 to 7 are not repeated.
  TestCar* car = MakeCar(CarPacket(3.0f, [](W::ChunkedPacketWriter& w) {
    w.Section("DefaultAutomobileSuspension");
    for (std::uint32_t i = 0; i < 4; ++i) w.Floats(i, {0.8f, 0.2f, 0.0f});
  }), false);
  EXPECT_FLOAT_EQ(0.0f, car->GetHavokWheeledVehicle()->m_wheelbaseLength);
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  V::DefaultWheeledDriverInput* input = car->GetInput();
  input->setHandbrakeOn(false);
  input->setAcceleratorPedalInput(1.0f);
  // Full lock is the input that matters here: a turn worked out by dividing by the wheelbase would
  // divide by zero.
  input->setSteeringWheelInput(1.0f);
  Drive(car, 60);
  hkTransform t;
  car->GetChassis()->getTransform(t);
  EXPECT_TRUE(std::isfinite(t.getTranslation().m_x) && std::isfinite(t.getRotation()(0, 0)));
  // This element is the cosine of the heading angle while the car stays level, so a value of 1
  // means it has not turned at all.
  EXPECT_NEAR(1.0f, t.getRotation()(2, 2), 1e-4f);
}

TEST_F(VehicleTest, SettingTheCurrentModeAgainChangesNothing) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  // The flag is cleared and the ticker set to 3 by hand as markers. A real change of mode sets the
  // flag and zeroes the ticker, so finding both untouched shows the call returned early. A new car
  // starts in full mode, which makes this the current one.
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
  // At 20 m the rays of 0.75 reach nothing, so this half of the test sees only misses.
  TestCar* car = MakeCar(CarPacket(20.0f), false);
  Drive(car, 1);
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  for (int i = 0; i < 4; ++i) {
    const hkVehicleWheelInfo& w = v->m_wheelsInfo[i];
    // A miss leaves no body and reports the full travel, as a wheel hanging free would have, with
    // a normal that points up.
    EXPECT_EQ(nullptr, w.m_contactBody);
    EXPECT_NEAR(kTravel, w.m_currentSuspensionLength, 1e-5f);
    EXPECT_NEAR(1.0f, w.m_contactPoint.m_separatingNormal.m_y, 1e-5f);
  }
  // Hard points at 0.2 above the chassis: a chassis at 0.4 puts them 0.6
  // above the ground, the ray (0.4 + 0.35) meets it at fraction 0.8.
  car->SetPosition(ZwV3d{0.0f, 0.4f, 0.0f});
  // Casts the rays again without stepping the world, so the car is measured exactly where it was
  // put.
  v->Prepare();
  for (int i = 0; i < 4; ++i) {
    const hkVehicleWheelInfo& w = v->m_wheelsInfo[i];
    EXPECT_EQ(m_ground, w.m_contactBody);
    // The hit is 0.6 below the hard point and the wheel takes up 0.35 of that, which leaves a
    // suspension length of 0.25.
    EXPECT_NEAR(0.6f - kRadius, w.m_currentSuspensionLength, 1e-3f) << i;
    // Passes for shape keys 0 and 1, the ground's two triangles, and fails for a higher one. Which
    // of the two a wheel meets depends on its side of the diagonal.
    EXPECT_EQ(1u, w.m_contactShapeKey > 1 ? 2u : 1u);
  }
}

TEST_F(VehicleTest, TheDriverInputPassesUnfiltered) {
  V::DefaultWheeledDriverInput input;
  input.setAcceleratorPedalInput(0.3f);
  input.setBrakePedalInput(0.7f);
  // A value this small would not come through a dead zone or a smoothing filter unchanged.
  input.setSteeringWheelInput(-0.05f);
  input.setHandbrakeOn(true);
  input.setTryingToReverse(true);
  hkVehicleDriverInputFilteredOutput out;
  // Called without a vehicle: the null pointer shows that the output comes from the device status
  // alone.
  input.calcDriverInput(0.1f, nullptr, input.m_deviceStatus, out);
  EXPECT_FLOAT_EQ(0.3f, out.m_acceleratorPedalInput);
  EXPECT_FLOAT_EQ(0.7f, out.m_brakePedalInput);
  EXPECT_FLOAT_EQ(-0.05f, out.m_steeringWheelInput);
  EXPECT_TRUE(out.m_handbrakeOn);
  EXPECT_TRUE(out.m_tryingToReverse);
  // The clone is a new object with its own reference, which the test has to release. The brake
  // value shows that the contents were copied and not just the type.
  hkVehicleDriverInputStatus* copy = input.m_deviceStatus->clone();
  EXPECT_FLOAT_EQ(0.7f, static_cast<V::DefaultWheeledDriverInputStatus*>(copy)->m_brake);
  copy->removeReference();
}

TEST_F(VehicleTest, SeatsDriverEntryAndExit) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  // Plain entities the test owns. Both are deleted by hand at the end, `b` while it still sits in
  // the car.
  auto* a = static_cast<Entity*>(Entity::MakeNew(Bind(W::ChunkedPacketWriter("Entity").Finish())));
  auto* b = static_cast<Entity*>(Entity::MakeNew(Bind(W::ChunkedPacketWriter("Entity").Finish())));
  // Entries 10 and 11 lead to seats 0 and 1.
  BaseVehicle::VehicleLocator entry0{10, {}}, entry1{11, {}}, seat, exit;
  EXPECT_TRUE(car->EnterVehicle(*a, true, entry0, seat));
  EXPECT_EQ(0u, seat.m_LocatorID);
  EXPECT_TRUE(car->IsVehicleDriver(*a));
  // A second driver is refused and nothing changes.
  EXPECT_FALSE(car->EnterVehicle(*b, true, entry1, seat));
  EXPECT_FALSE(car->IsInVehicle(*b));
  // One seat is taken, by `a`; the refused driver has not used up another.
  EXPECT_EQ(3u, car->GetNumAvailableSeatLocators());
  EXPECT_TRUE(car->EnterVehicle(*b, false, entry1, seat));
  // An occupied seat takes nobody; null frees it.
  BaseVehicle::VehicleLocator seat1{1, {}};
  EXPECT_FALSE(car->AssignSeatLocator(a, seat1));
  Entity* found[4] = {};
  // The limit of 2 fits the two occupants exactly, and the third slot keeps the null it started
  // with.
  EXPECT_TRUE(car->FindContainedEntities(found, 2));
  EXPECT_EQ(a, found[0]);
  EXPECT_EQ(b, found[1]);
  EXPECT_EQ(nullptr, found[2]);
  EXPECT_TRUE(car->SwapSeats(*a, *b));
  EXPECT_EQ(b, car->GetEntityUsingSeatLocator(BaseVehicle::VehicleLocator{0, {}}));
  // After the swap `a` sits in seat 1 and still drives: being the driver goes with the entity, not
  // with seat 0.
  EXPECT_TRUE(car->IsVehicleDriver(*a));
  EXPECT_TRUE(car->ExitVehicle(*a, exit));
  // `a` left from seat 1, hence 20 + 1.
  EXPECT_EQ(21u, exit.m_LocatorID);
  EXPECT_EQ(nullptr, car->GetVehicleDriver());
  EXPECT_FALSE(car->ExitVehicle(*a, exit));
  // Seat 0 holds `b` since the swap, so freeing it empties the car.
  EXPECT_TRUE(car->AssignSeatLocator(nullptr, BaseVehicle::VehicleLocator{0, {}}));
  EXPECT_EQ(0u, car->GetNumContainedEntities());
  // A deleted occupant leaves its seat.
  EXPECT_TRUE(car->EnterVehicle(*b, true, entry1, seat));
  delete b;
  // Deleting an entity that is at the wheel must clear both its seat and the driver, or the car
  // would be left with pointers to a dead object.
  EXPECT_EQ(nullptr, car->GetVehicleDriver());
  EXPECT_EQ(4u, car->GetNumAvailableSeatLocators());
  delete a;
}

// A parked car that has gone to sleep drives off when pedalled, in the
// parked car's simple mode and in the driven car's full mode, forwards and
// in reverse.
TEST_F(VehicleTest, ACarThatSleptDrivesOffWhenPedalled) {
  struct Case {
    const char* what;
    V::HavokWheeledVehicleMode mode;
    bool reverse;
  };
  const Case cases[] = {
      {"full, forwards", V::FULL_HAVOK_VEHICLE_MODE, false},
      {"full, in reverse", V::FULL_HAVOK_VEHICLE_MODE, true},
      {"simple, forwards", V::SIMPLE_HAVOK_VEHICLE_MODE, false},
      {"simple, in reverse", V::SIMPLE_HAVOK_VEHICLE_MODE, true},
  };
  for (const Case& c : cases) {
    TestCar* car = MakeCar(CarPacket(0.6f));
    car->SetHavokVehicleMode(c.mode);
    Drive(car, 60);
    hkRigidBody* chassis = car->GetChassis();
    // Puts the body to sleep directly, without waiting for the world to decide that it has come to
    // rest.
    chassis->deactivate();
    ASSERT_FALSE(chassis->isActive()) << c.what;
    // A copy, not a reference, so it keeps the old place while the body moves on.
    const hkVector4 parked = chassis->getPosition();
    V::DefaultWheeledDriverInput* input = car->GetInput();
    input->setHandbrakeOn(false);
    input->setTryingToReverse(c.reverse);
    input->setAcceleratorPedalInput(1.0f);
    Drive(car, 120);
    EXPECT_TRUE(chassis->isActive()) << c.what;
    hkVector4 moved;
    moved.setSub4(chassis->getPosition(), parked);
    // Distance and speed are both checked: the car must have left its place, and the sign of the
    // speed tells that it went the way it was asked to.
    EXPECT_GT(moved.length3(), 1.0f) << c.what;
    if (c.reverse)
      EXPECT_LT(ForwardSpeed(car), -0.5f) << c.what;
    else
      EXPECT_GT(ForwardSpeed(car), 1.0f) << c.what;
    // The next case's car starts where this one was parked.
    m_cars.pop_back();
    // Taken off the list just above, so TearDown does not delete it again.
    delete car;
  }
}

// With a driver aboard, the pedal wakes the car whatever woke it last and
// however long it slept since.
TEST_F(VehicleTest, APedalWakesAnOccupiedCarWhateverWokeItBefore) {
  // Each waker is a plain function pointer, so its lambda cannot capture anything and gets the car
  // as its argument.
  struct Waker {
    const char* what;
    void (*wake)(TestCar&);
  };
  // The cases differ in what last woke the body. The first does nothing, and the last presses the
  // pedal, which the loop lets go again ten steps later.
  const Waker wakers[] = {
      {"nothing", [](TestCar&) {}},
      {"a push", [](TestCar& car) {
         car.GetChassis()->activate();
         car.GetChassis()->applyLinearImpulse(hkVector4(0.0f, 0.0f, 200.0f));
       }},
      {"being placed again", [](TestCar& car) { car.SetMatrix(*car.GetMatrix()); }},
      {"its motion reset", [](TestCar& car) { car.ResetMotion(); }},
      {"a pedal let go", [](TestCar& car) {
         car.GetInput()->setAcceleratorPedalInput(1.0f);
         car.GetChassis()->activate();
       }},
  };
  for (const Waker& w : wakers) {
    TestCar* car = MakeCar(CarPacket(0.6f));
    auto* driver = static_cast<Entity*>(Entity::MakeNew(Bind(W::ChunkedPacketWriter("Entity").Finish())));
    BaseVehicle::VehicleLocator entry{10, {}}, seat;
    ASSERT_TRUE(car->EnterVehicle(*driver, true, entry, seat)) << w.what;
    V::DefaultWheeledDriverInput* input = car->GetInput();
    input->setHandbrakeOn(false);
    Drive(car, 60);
    hkRigidBody* chassis = car->GetChassis();
    // The sequence is sleep, wake in the case's own way, roll for ten steps, brake to a stop,
    // sleep again. Only after that does the pedal go down, so state left over from the first
    // waking would show up as a car that stays asleep.
    chassis->deactivate();
    w.wake(*car);
    Drive(car, 10);
    // Brings the pedal back to zero, so the later press is a change from 0 to 1 in each case, also
    // after the waker that pressed it.
    input->setAcceleratorPedalInput(0.0f);
    input->setBrakePedalInput(1.0f);
    Drive(car, 60);
    input->setBrakePedalInput(0.0f);
    // Asleep for the second time, with the driver still aboard and both pedals released.
    chassis->deactivate();
    ASSERT_FALSE(chassis->isActive()) << w.what;
    const hkVector4 asleep = chassis->getPosition();
    input->setAcceleratorPedalInput(1.0f);
    Drive(car, 90);
    EXPECT_TRUE(chassis->isActive()) << w.what;
    hkVector4 moved;
    moved.setSub4(chassis->getPosition(), asleep);
    EXPECT_GT(moved.length3(), 1.0f) << w.what;
    EXPECT_GT(ForwardSpeed(car), 1.0f) << w.what;
    // Deleted while seated; the car gives up the seat of an occupant that goes away, so the order
    // is allowed.
    delete driver;
    m_cars.pop_back();
    delete car;
  }
}

TEST_F(VehicleTest, SkidIntensityStatesAndRearSmoke) {
  TestCar* car = MakeCar(CarPacket(0.6f, [](W::ChunkedPacketWriter& w) {
    // Only command 9 is given. The trail's id, command 8, is left out, and so the wheels' `fx`
    // stay empty even while they skid.
    w.Section("Automobile").Guid(9, TULM::Common::guid128_t{1, 2, 3, 4});
  }));
  Drive(car, 30);
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  // Set by hand because UpdateSkidMarks reads this figure. No vehicle step runs between the calls
  // below, so nothing overwrites it.
  for (hkVehicleWheelInfo& w : v->m_wheelsInfo) w.m_skidEnergyDensity = 550.0f;
  car->UpdateSkidMarks(0.5f, true);
  EXPECT_EQ(1, car->m_skidWheels[0].state);
  // The first call only enters state 1 and its time is not counted. These two add up to exactly
  // 1.0 second, and the call with 0.1 after them goes past it and starts the trail.
  car->UpdateSkidMarks(0.5f, true);
  car->UpdateSkidMarks(0.5f, true);
  EXPECT_EQ(1, car->m_skidWheels[0].state);  // exactly one second: not yet
  EXPECT_EQ(nullptr, car->m_skidWheels[0].pvfxctx);
  car->UpdateSkidMarks(0.1f, true);
  EXPECT_EQ(2, car->m_skidWheels[0].state);
  ASSERT_NE(nullptr, car->m_skidWheels[0].pvfxctx);
  // Receive the two edges of the trail. The test looks only at the return value, the intensity:
  // 0.5 for an energy of 550, and 1 for 2000.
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
  // The context outlives the skid: back in state 0 it is still there and reports an intensity of
  // zero.
  EXPECT_FLOAT_EQ(0.0f, car->m_skidWheels[0].pvfxctx->GetTrailVerts(l, r));
  EXPECT_TRUE(car->IsInitialized());
}

// The skid trail starts at the car, in the car's emitter location: a trail
// whose sequence belongs to another location does not start at all.
TEST_F(VehicleTest, TheSkidTrailStartsInTheCarsEmitterLocation) {
  namespace F = TULM::Fulgor;
  // Starts from an empty effect registry, then brings the effect manager up before the modules
  // register and opens it last. The end of the test takes it all down again.
  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const TULM::Common::guid128_t kTrail{0x5C1D, 0, 0, 1}, kElsewhere{0x5C1D, 0, 0, 2};
  // `image` belongs to the caller, because LoadInit is given a pointer into it; the bytes have to
  // outlast the lambda and stay until the sequence is unloaded.
  const auto load = [](const char* description, const TULM::Common::guid128_t& id,
                       std::vector<std::uint8_t>& image) {
    W::VFXSequenceDesc d;
    std::string error;
    EXPECT_TRUE(W::ParseVFXSequenceDescription(description, &d, &error)) << error;
    image = W::WriteVFXSequence(d);
    return F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &id);
  };
  std::vector<std::uint8_t> trailImage, elsewhereImage;
  F::TSFXSequencerInit* trail = load(
      "sequence fx_skid\nflags 0x4\nlifetime 1\nlocation 3\nevent 0\n  type .tst 1\n", kTrail, trailImage);
  F::TSFXSequencerInit* elsewhere =
      load("sequence fx_skid_b\nflags 0x4\nlifetime 1\nlocation 5\nevent 0\n  type .tst 1\n", kElsewhere,
           elsewhereImage);
  ASSERT_NE(nullptr, trail);
  ASSERT_NE(nullptr, elsewhere);
  // Makes a car with the given trail id, puts it in emitter location 3 and holds it in a skid. Of
  // the four half seconds the first enters the skid and the other three add up to 1.5, past the
  // one second a trail needs.
  const auto skid = [&](const TULM::Common::guid128_t& id) {
    TestCar* car =
        MakeCar(CarPacket(0.6f, [&](W::ChunkedPacketWriter& w) { w.Section("Automobile").Guid(8, id); }));
    car->SetEmitterLocation(3);
    Drive(car, 30);
    for (hkVehicleWheelInfo& w : car->GetHavokWheeledVehicle()->m_wheelsInfo) w.m_skidEnergyDensity = 550.0f;
    for (int i = 0; i < 4; ++i) car->UpdateSkidMarks(0.5f, true);
    EXPECT_EQ(2, car->m_skidWheels[0].state);
    return car;
  };
  TestCar* car = skid(kTrail);
  ASSERT_FALSE(car->m_skidWheels[0].fx.IsEmpty());
  int trails = 0;
  // Walks the global list of running sequencers. The car just made is the only one so far, so each
  // entry belongs to one of its four wheels.
  for (F::TFXSequencer* s = F::TFXSequencer::pList; s != nullptr; s = s->pNext) {
    EXPECT_EQ(3u, s->location);
    ++trails;
  }
  EXPECT_EQ(4, trails) << "one per wheel";
  // Off the list before the delete, as the remaining cars are deleted from that list further down.
  std::erase(m_cars, car);
  delete car;
  TestCar* other = skid(kElsewhere);
  EXPECT_TRUE(other->m_skidWheels[0].fx.IsEmpty()) << "location 5 is not the car's";
  // The cars must go here and not in TearDown, since the effect system they use is shut down a few
  // lines below.
  for (TestCar* c : m_cars) delete c;
  m_cars.clear();
  // Running sequencers are ended before the sequences they play are unloaded, and the manager is
  // shut down after both.
  F::TFXSequencer::KillAll();
  F::TEffectType::CleanupEffectFreeLists();
  F::VFXManager::UnloadInit(trail);
  F::VFXManager::UnloadInit(elsewhere);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

TEST_F(VehicleTest, SimpleModeHandbrakeAndBrakeNeverReverse) {
  struct Case {
    const char* what;
    float speed;
    bool handbrake;
    float brake;
    float expected;
  };
  const Case cases[] = {
      {"handbrake at 0.1 stops at once", 0.1f, true, 0.0f, 0.0f},
      {"a brake larger than the speed ends at 0", 1.0f, false, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    TestCar* car = MakeCar(CarPacket(3.0f), false);
    car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
    car->GetHavokWheeledVehicle()->m_maxAcceleration = 200.0f;
    car->GetInput()->setHandbrakeOn(c.handbrake);
    car->GetInput()->setBrakePedalInput(c.brake);
    car->GetChassis()->setLinearVelocity(hkVector4(0.0f, 0.0f, c.speed));
    // A single step: the whole speed has to be gone within it, and the braking must stop at zero
    // and not carry on into reverse.
    Drive(car, 1);
    EXPECT_NEAR(c.expected, ForwardSpeed(car), 1e-4f) << c.what;
  }
}

TEST_F(VehicleTest, TheUpVectorFollowsTheWheelContacts) {
  // Fewer than two contacts: the world's up.
  TestCar* high = MakeCar(CarPacket(20.0f));
  high->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  high->GetHavokWheeledVehicle()->Prepare();
  EXPECT_FLOAT_EQ(1.0f, high->GetHavokWheeledVehicle()->m_upVector.m_y);
  // Four contacts on a plane tilted by 4 degrees about x: its normal.
  constexpr float kTilt = 0.06981317f;
  // The ground turns about x through the origin, so y becomes (0, cos, sin) = (0, 0.998, 0.070),
  // the up vector expected at the end.
  hkQuaternion tilt;
  tilt.setAxisAngle(hkVector4(1.0f, 0.0f, 0.0f), kTilt);
  m_ground->setRotation(tilt);
  // At 0.45 the hard points are 0.65 up. The tilted ground lies about 0.09 lower at the front
  // axle, so the front rays need 0.74 of their 0.75; a car placed a little higher would lose those
  // two contacts.
  TestCar* car = MakeCar(CarPacket(0.45f));
  car->SetHavokVehicleMode(V::SIMPLE_HAVOK_VEHICLE_MODE);
  world->stepDeltaTime(proptest::kStep);
  // Set right before Prepare because the test needs fresh contacts for all four wheels from this
  // one call in simple mode.
  car->GetHavokWheeledVehicle()->m_hkVehicleFlags |= HavokWheeledVehicle::FORCE_FULL_BODY_UPDATE;
  car->GetHavokWheeledVehicle()->Prepare();
  ASSERT_EQ(4, car->GetHavokWheeledVehicle()->CountNumWheelsInContact());
  const hkVector4& up = car->GetHavokWheeledVehicle()->m_upVector;
  EXPECT_NEAR(0.0f, up.m_x, 1e-3f);
  EXPECT_NEAR(std::cos(kTilt), up.m_y, 1e-3f);
  EXPECT_NEAR(std::sin(kTilt), up.m_z, 1e-3f);
}

TEST_F(VehicleTest, SetPositionMakesAFixedChassisDynamic) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  car->GetChassis()->setMotionType(hkMotion::MOTION_FIXED);
  // Called on the Havok vehicle itself. Placing a car has to make it movable again, whatever
  // motion type its chassis had before.
  car->GetHavokWheeledVehicle()->SetPosition(ZwV3d{1.0f, 2.0f, 3.0f});
  EXPECT_EQ(hkMotion::MOTION_DYNAMIC, car->GetChassis()->getMotionType());
  EXPECT_FLOAT_EQ(2.0f, car->GetChassis()->getPosition().m_y);
}

TEST_F(VehicleTest, TheWheelCacheHoldsOnlyTrianglesInThePhantomBox) {
  // A second mesh of a strip of small triangles along x, far from and
  // near the car: only those in the wheels' box are cached.
  std::vector<hkVector4> v;
  std::vector<hkSimpleMeshShape::Triangle> t;
  // Forty triangles, each 1 m wide at z = -3 and running to a point at z = 30. Number i starts at
  // x = -20 + i, so a shape key can be turned back into a place further down.
  for (int i = 0; i < 40; ++i) {
    const float x = -20.0f + static_cast<float>(i);
    const int b = static_cast<int>(v.size());
    v.push_back(hkVector4(x, 0.1f, -3.0f));
    v.push_back(hkVector4(x + 1.0f, 0.1f, -3.0f));
    v.push_back(hkVector4(x, 0.1f, 30.0f));
    // Wound to face up, like the ground.
    t.push_back({b, b + 2, b + 1});
  }
  auto* mesh = new hkSimpleMeshShape(v.data(), static_cast<int>(v.size()), t.data(), static_cast<int>(t.size()));
  auto* tree = new hkMoppBvTreeShape(mesh);
  mesh->removeReference();
  hkRigidBodyCinfo info;
  info.m_shape = tree;
  info.m_motionType = hkMotion::MOTION_FIXED;
  auto* strip = new hkRigidBody(info);
  tree->removeReference();
  world->addEntity(strip);
  TestCar* car = MakeCar(CarPacket(0.6f));
  world->stepDeltaTime(proptest::kStep);
  car->GetHavokWheeledVehicle()->Prepare();
  const auto* collide = static_cast<const V::DefaultRaycastWheelCollide*>(car->GetHavokWheeledVehicle()->m_wheelCollide);
  const hkAabb& box = collide->m_phantom->getAabb();
  int stripKeys = 0;
  for (const V::CachedShapeCollectionKey& key : collide->m_shapeCollectionKeyCache) {
    // The cache also holds triangles of the ground below; only those of the strip are checked.
    if (key.m_collidable != strip->getCollidable()) continue;
    ++stripKeys;
    const float x = -20.0f + static_cast<float>(key.m_shapeKey);
    // An overlap test along x between the triangle's 1 m and the phantom's box, with touching
    // counted as overlap.
    EXPECT_TRUE(x + 1.0f >= box.m_min.m_x && x <= box.m_max.m_x) << key.m_shapeKey;
  }
  EXPECT_GT(stripKeys, 0);
  // The wheels stand 1.6 m apart, so only a few of the forty triangles can lie within their box.
  EXPECT_LT(stripKeys, 5);
  // The wheels stand on the strip, which lies above the ground.
  EXPECT_EQ(strip, car->GetHavokWheeledVehicle()->m_wheelsInfo[0].m_contactBody);
  // The cars go before the strip does, since their wheel caches and contacts point to it.
  for (TestCar* c : m_cars) delete c;
  m_cars.clear();
  world->removeEntity(strip);
  strip->removeReference();
}

TEST_F(VehicleTest, ADestroyedCarLeavesNothingInTheWorld) {
  const int entities = world->getNumEntities();
  const int phantoms = world->getNumPhantoms();
  TestCar* car = MakeCar(CarPacket(0.6f));
  // One chassis, two phantoms and one action are what a car adds. Entities and phantoms are
  // compared with counts taken beforehand because the world already holds the ground.
  EXPECT_EQ(entities + 1, world->getNumEntities());
  EXPECT_EQ(phantoms + 2, world->getNumPhantoms());
  EXPECT_EQ(1, world->getNumActions());
  car->UsePhysics(false);
  // Turning physics off takes the vehicle's action out of the world, and turning it on again does
  // not leave a second one for the delete to miss.
  EXPECT_EQ(0, world->getNumActions());
  EXPECT_FALSE(car->IsPhysicsSimEnabled());
  car->UsePhysics(true);
  EXPECT_TRUE(car->IsPhysicsSimEnabled());
  // Emptied first, so that the car deleted on the next line is not deleted again by TearDown.
  m_cars.clear();
  delete car;
  EXPECT_EQ(entities, world->getNumEntities());
  EXPECT_EQ(phantoms, world->getNumPhantoms());
  EXPECT_EQ(0, world->getNumActions());
}

TEST_F(VehicleTest, ALightBodyUnderTheCarChangesItsVelocityByAtMostTenDtAStep) {
  hkBoxShape* box = new hkBoxShape(hkVector4(4.0f, 0.05f, 4.0f), 0.0f);
  hkRigidBodyCinfo info;
  info.m_shape = box;
  info.m_mass = 5.0f;
  // Works out the inertia of a box of 5 kg; without it the light plate would not have a rotation
  // response that fits its mass.
  hkInertiaTensorComputer::setShapeVolumeMassProperties(box, 5.0f, info);
  info.m_position.set(0.0f, 0.05f, 0.0f);
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  auto* plate = new hkRigidBody(info);
  box->removeReference();
  world->addEntity(plate);
  // The hard points are at 0.85 and the plate's top at 0.1, a gap of 0.75 that just matches the
  // rays. The car touches the plate without pressing its springs far in.
  TestCar* car = MakeCar(CarPacket(0.65f));
  world->stepDeltaTime(proptest::kStep);
  HavokWheeledVehicle* v = car->GetHavokWheeledVehicle();
  v->Prepare();
  ASSERT_EQ(plate, v->m_wheelsInfo[0].m_contactBody);
  hkVector4 before, after, spinBefore, spinAfter;
  plate->getLinearVelocity(before);
  plate->getAngularVelocity(spinBefore);
  // The action is called by hand with its own step data. No world step runs between the two
  // readings, so the change in the plate's velocity is the vehicle's doing alone.
  hkStepInfo step;
  step.m_deltaTime = proptest::kStep;
  step.m_invDeltaTime = 1.0f / proptest::kStep;
  v->applyAction(step);
  plate->getLinearVelocity(after);
  plate->getAngularVelocity(spinAfter);
  // Ten times the step is 10 / 60 = 0.167, plus a little for rounding. The limit holds for each
  // component of the linear and the angular velocity separately.
  const float limit = 10.0f * proptest::kStep + 1e-5f;
  for (int k = 0; k < 3; ++k) {
    EXPECT_LE(std::fabs(after(k) - before(k)), limit) << k;
    EXPECT_LE(std::fabs(spinAfter(k) - spinBefore(k)), limit) << k;
  }
  // A wheel on a movable body makes no skid energy.
  EXPECT_FLOAT_EQ(0.0f, v->m_wheelsInfo[0].m_skidEnergyDensity);
  // Deleted before the plate, which their wheels still name as contact body.
  for (TestCar* c : m_cars) delete c;
  m_cars.clear();
  world->removeEntity(plate);
  plate->removeReference();
}

TEST_F(VehicleTest, TheChassisComesFromItsResourceAndExtraBodiesAreLeftOut) {
  const TULM::Common::guid128_t kWide(0x0CA70000u, 0, 0, 2);
  // Describes two bodies more than a chassis can take, each a flat box 0.1 higher than the last.
  std::string many = "type HKO\nname \"many\"\n";
  for (int i = 0; i < TestCar::kMaxChassisShapes + 2; ++i)
    many += "body \"part" + std::to_string(i) + "\" dynamic mass 10 position 0 " + std::to_string(0.1f * static_cast<float>(i)) +
            " 0\n  box 1 0.1 2\nend\n";
  // Both resources have to be loaded before a car is made, because the car looks its chassis up by
  // id while it handles its packet.
  Dispatch(restest::Section({
      restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                   proptest::Resource(W::TestCarChassisDescription()))),
      restest::Full(restest::Asset("many", kWide, "HKO", proptest::Resource(many))),
  }));
  W::CarDescription sample = W::TestCarDescription();
  TestCar* car = MakeCar(W::WriteCarPacket(sample));
  ASSERT_TRUE(car->IsInitialized());
  EXPECT_FLOAT_EQ(1200.0f, car->GetChassis()->getMass());
  EXPECT_EQ(HK_SHAPE_BOX, car->GetShape()->getType()) << "the resource's box, not the default hull";
  ZwV3d lo, hi;
  car->GetAABBMinsMaxsRelative(lo, hi);
  EXPECT_NEAR(-2.0f, lo.z, 0.2f);
  EXPECT_NEAR(0.5f, hi.y, 0.2f);

  // The same car with another chassis id, so whatever differs from the first one comes from the
  // resource.
  sample.chassis = kWide;
  TestCar* wide = MakeCar(W::WriteCarPacket(sample));
  ASSERT_TRUE(wide->IsInitialized());
  ASSERT_EQ(HK_SHAPE_LIST, wide->GetShape()->getType());
  // The bodies become children of one list shape, and the two beyond the limit are left out
  // without making the car fail.
  EXPECT_EQ(TestCar::kMaxChassisShapes,
            static_cast<const hkListShape*>(wide->GetShape())->getNumChildShapes());
}

TEST_F(VehicleTest, TheRearTorqueShareNeverDividesByAMissingAxle) {
  W::ChunkedPacketWriter w("Automobile");
  w.Section("DefaultTransmission").Float(9, 0.3f);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  struct Case {
    int n, front;
    std::vector<float> shares;
  };
  // With both axles present the front gets 0.7 and the rear 0.3, each divided by its own number of
  // wheels; a single front wheel therefore keeps the full 0.7. With one axle missing the share is
  // ignored and the other axle takes everything.
  const Case cases[] = {
      {4, 2, {0.35f, 0.35f, 0.15f, 0.15f}},
      {2, 2, {0.5f, 0.5f}},  // no rear wheels: the front ones take it all
      {2, 0, {0.5f, 0.5f}},  // no front wheels: the rear ones take it all
      {3, 1, {0.7f, 0.15f, 0.15f}},
  };
  for (const Case& c : cases) {
    // The components are used without a car. They are created with defaults, then filled from the
    // packet, and released once per case.
    V::VehicleComponents components;
    V::CreateVehicleComponents(c.n, c.front, components);
    V::ApplyVehicleSections(packet, c.n, c.front, components);
    for (int i = 0; i < c.n; ++i)
      EXPECT_FLOAT_EQ(c.shares[i], components.transmission->m_wheelsTorqueRatio[i]) << c.n << " " << c.front << " " << i;
    V::ReleaseVehicleComponents(components);
  }
}

TEST_F(VehicleTest, SuspensionPointsThatGiveNoFiniteTravelAreRefused) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    std::vector<float> end;
  };
  // Three ways to have no usable direction. 3e38 still fits a float but its square does not, and
  // an end point equal to the hard point would mean dividing by a length of zero.
  const Case cases[] = {
      {"not finite", {nan, 0.0f, 0.0f}},
      {"finite but its length overflows", {3e38f, 3e38f, 0.0f}},
      {"no length", {0.8f, 0.2f, 1.3f}},
  };
  for (const Case& c : cases) {
    W::ChunkedPacketWriter w("Automobile");
    // Command 0 is the hard point of wheel 0 and command 4 its end point.
    w.Section("DefaultAutomobileSuspension").Floats(0, {0.8f, 0.2f, 1.3f}).Floats(4, c.end);
    hkVehicleDefaultSuspension* s = Automobile::CreateSuspension();
    Automobile::ApplySuspensionSections(Bind(w.Finish()), *s);
    // Each refused pair leaves wheel 0 with a travel of 0.01 straight down, so the direction stays
    // a unit vector and the length is never zero.
    EXPECT_FLOAT_EQ(0.01f, s->m_wheelParams[0].m_length) << c.what;
    EXPECT_FLOAT_EQ(-1.0f, s->m_wheelParams[0].m_directionCs.m_y) << c.what;
    s->removeReference();
  }
}

// A brain that records what it is attached to.
class TestBrain : public V::IVehicleBrain {
 public:
  // The log is held by reference and belongs to the test, so what was recorded can still be read
  // after the brain is gone.
  explicit TestBrain(const PXD::CAttributePacket& packet, std::vector<BaseVehicle*>& log)
      : IVehicleBrain(packet), m_log(log) {}
  // Counted in a static member, because the test asks after the object itself has been deleted.
  ~TestBrain() override { ++s_deleted; }
  void AttachToVehicle(BaseVehicle* vehicle) override {
    m_vehicle = vehicle;
    // A detach arrives as a null vehicle and is logged as well, which lets the test see the order
    // of attach and detach.
    m_log.push_back(vehicle);
  }
  BaseVehicle* GetAttachedVehicle() override { return m_vehicle; }
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id != kInterfaceId) return IVehicleBrain::QueryInterface(id, out);
    // Cast to the interface type before it turns into a void pointer: the caller converts it back
    // to exactly that type, and any other pointer value could be wrong for it.
    out = static_cast<V::IVehicleBrain*>(this);
    return true;
  }
  std::vector<BaseVehicle*>& m_log;
  BaseVehicle* m_vehicle = nullptr;
  static inline int s_deleted = 0;
};

TEST_F(VehicleTest, AClearBrainIdSpawnsNoBrainAndTheCarLetsItsBrainGo) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  EXPECT_TRUE(car->m_brainGUID.IsClear());
  // Sent by hand, as no spawning runs in this test. With a clear brain id the message must not
  // create anything.
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, car, nullptr);
  EXPECT_EQ(nullptr, car->GetAttachedBrain());
  std::vector<BaseVehicle*> log;
  auto* brain = new TestBrain(Bind(W::ChunkedPacketWriter("TestBrain").Finish()), log);
  car->SetAttachedBrain(brain);
  brain->AttachToVehicle(car);
  // Static, so it may carry a count from another test.
  TestBrain::s_deleted = 0;
  m_cars.clear();
  delete car;
  // Detached first, then handed to the deferred delete.
  ASSERT_EQ(2u, log.size());
  // The first entry is the attach made above, the second the null from the car's destructor.
  EXPECT_EQ(nullptr, log[1]);
  EXPECT_EQ(0, TestBrain::s_deleted);
  // Deletion is only queued when the car lets go; this call carries it out. The log is declared
  // before the brain is made and is still alive when that happens.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(1, TestBrain::s_deleted);
}

TEST(VehicleFrictionSolver, BlockedAxleOnFixedGroundStopsSlidingWithinTheFrictionCircle) {
  hkVehicleFrictionSolverParams params;
  // Each axle is first brought to its defaults; the lines below then replace only what the case
  // needs.
  for (hkVehicleFrictionSolverAxleParams& a : params.m_axleParams) a.initialize();
  params.m_chassis.m_type = hkVelocityAccumulator::HK_RIGID_BODY;
  params.m_chassis.m_rotation.setIdentity();
  params.m_chassis.m_linearVel.set(0.0f, 0.0f, 10.0f);
  // The first three entries are the inverse inertia and are zero, so the chassis cannot turn. The
  // fourth is the inverse of 1000 kg, and only the linear speed can change.
  params.m_chassis.m_invMasses.set(0.0f, 0.0f, 0.0f, 1.0f / 1000.0f);
  for (int a = 0; a < 2; ++a) {
    hkVehicleFrictionSolverAxleParams& axle = params.m_axleParams[a];
    axle.m_constraintNormalWs.set(1.0f, 0.0f, 0.0f);
    axle.m_forwardDirWs.set(0.0f, 0.0f, 1.0f);
    axle.m_frictionCoefficient = 1.0f;
    axle.m_maxFrictionCoefficient = 2.0f;
    axle.m_wheelDownForce = 4900.0f;
    // A blocked wheel cannot roll, so the whole forward speed is a slide that friction works
    // against.
    axle.m_wheelFixed = true;
  }
  hkVehicleFrictionStatus status;
  hkVehicleFrictionApplyVehicleFriction({1.0f / 60.0f, 60.0f}, hkVehicleFrictionDescription(), params, status);
  // Two axles of 4900 N at friction 1 take 9800 N x dt off 1000 kg.
  EXPECT_NEAR(10.0f - 9.8f / 60.0f, params.m_chassis.m_linearVel.m_z, 1e-3f);
  // A locked wheel dragged over the ground must also report the energy it puts into the skid.
  EXPECT_GT(status.m_axis[0].m_skid_energy_density, 0.0f);
}

// A chassis sliding sideways over fixed ground keeps the side slip its
// tyres' slip angle allows (the axle's slip velocity factor) and loses the
// rest, within the friction circle.
TEST(VehicleFrictionSolver, SideSlipUpToTheSlipVelocityFactorIsLeftUnopposed) {
  // Sideways speed, slip velocity factor and the speed that is left. A slide of 3 is cut to the
  // factor 1 with its direction kept, one of 0.5 is already below it and stays, and a factor of -1
  // works like 1.
  const struct {
    float sideSpeed, factor, expected;
  } cases[] = {{3.0f, 0.0f, 0.0f}, {3.0f, 1.0f, 1.0f}, {-3.0f, 1.0f, -1.0f}, {0.5f, 1.0f, 0.5f}, {3.0f, -1.0f, 1.0f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sideSpeed << " factor " << c.factor);
    hkVehicleFrictionSolverParams params;
    for (hkVehicleFrictionSolverAxleParams& a : params.m_axleParams) a.initialize();
    params.m_chassis.m_type = hkVelocityAccumulator::HK_RIGID_BODY;
    params.m_chassis.m_rotation.setIdentity();
    params.m_chassis.m_linearVel.set(c.sideSpeed, 0.0f, 0.0f);
    params.m_chassis.m_invMasses.set(0.0f, 0.0f, 0.0f, 1.0f / 1000.0f);
    for (hkVehicleFrictionSolverAxleParams& axle : params.m_axleParams) {
      axle.m_constraintNormalWs.set(1.0f, 0.0f, 0.0f);
      axle.m_forwardDirWs.set(0.0f, 0.0f, 1.0f);
      axle.m_frictionCoefficient = 2.0f;
      axle.m_maxFrictionCoefficient = 2.0f;
      axle.m_wheelDownForce = 1.0e6f;  // grip enough to stop any slide in the step
      axle.m_slipVelocityFactor = c.factor;
    }
    hkVehicleFrictionStatus status;
    hkVehicleFrictionApplyVehicleFriction({1.0f / 60.0f, 60.0f}, hkVehicleFrictionDescription(), params, status);
    // Anything between the allowed slip and the starting speed would mean friction ran out, which
    // the large wheel load rules out.
    EXPECT_NEAR(c.expected, params.m_chassis.m_linearVel.m_x, 1e-3f);
    EXPECT_NEAR(0.0f, params.m_chassis.m_linearVel.m_z, 1e-5f) << "no forward force";
  }
}

// Ties the name the handler registers to the id the framework uses for clump resources. If the two
// ever differed, the build would stop here instead of the cars ending up without wheels.
static_assert(TULM::Framework::kClumpResourceTypeId == TULM::Common::HashString_SDBM("TULM_MESH"));

// Hands out the test's clump for "TULM_MESH" resources.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // Ignores the stream and hands out the same clump for each resource. The handler does not own
  // it, so unloading does nothing and the fixture destroys the clump.
  void* LoadResource(CResourceLoadInfo&) override { return clump; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* clump = nullptr;
};

// A resource of another type, whose data is a clump all the same.
class OtherHandler : public PXD::CResourceHandler {
 public:
  OtherHandler() { AddHandledResourceType("NotAMesh", 0, 0); }
  // Gives out the same clump as the proper handler, so a car that refuses this resource can only
  // be going by its type.
  void* LoadResource(CResourceLoadInfo&) override { return clump; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* clump = nullptr;
};

// The character the animation hooks know; views are counted.
ChrCntl_ChrInfo_s g_character{};
const TULM::Common::guid128_t kCharacterId{0xCA, 0xCA, 0xCA, 0xCA};
int g_views = 0;
// The first hook finds the character by id and gives null for any other. The other two count views
// made and destroyed, so a count of zero after a car is deleted means its view has gone too.
const TULM::Framework::Animated::DataHooks kCarHooks = {
    [](const TULM::Common::guid128_t* id) -> ChrCntl_ChrInfo_s* { return *id == kCharacterId ? &g_character : nullptr; },
    [](ChrCntl_AnimViewInfo_s*) { ++g_views; },
    [](ChrCntl_AnimViewInfo_s*) { --g_views; },
};

int g_wheelRenders = 0;
// Counts in place of drawing. It hands the atomic back as the render callback's result.
ZpAtomic* CountRender(ZpAtomic* atomic) {
  ++g_wheelRenders;
  return atomic;
}

// Cars whose "Automobile" command 0 names a wheel model: a clump of two
// atomics under a "TULM_MESH" resource; atomics and clumps carry the game's
// records, and the animation hooks know one character.
class WheelModels : public VehicleTest {
 protected:
  // The plugins add the game's records to atomics and clumps, so they are attached in this hook
  // and not in SetUp, where the wheel model is created.
  void RegisterPlugins() override {
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::TULMAtomicPlugin_Attach());
  }
  void SetUp() override {
    VehicleTest::SetUp();
    if (HasFatalFailure()) return;
    TULM::Framework::Animated::SetDataHooks(&kCarHooks);
    TULM::Framework::Animated::InitAnimated(false);
    g_views = 0;
    m_wheel = ZpClumpCreate();
    // The clump and both of its atomics share this one frame.
    ZpClumpSetFrame(m_wheel, ZwFrameCreate());
    for (int i = 0; i < 2; ++i) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, ZpClumpGetFrame(m_wheel));
      _zpClumpAddAtomic(m_wheel, a);
    }
    // The handlers need the clump before Load runs, because loading a resource calls them at once
    // and keeps the pointer they return.
    m_meshes.clump = m_wheel;
    m_others.clump = m_wheel;
    Load(kWheelId, "TULM_MESH");
    Load(kOtherId, "NotAMesh");
  }
  void TearDown() override {
    // The cars go first here, while the wheel model and the animation hooks they were built with
    // are still in place. The base's own loop then finds an empty list.
    for (TestCar* car : m_cars) delete car;
    m_cars.clear();
    if (m_wheel != nullptr) ZpClumpDestroy(m_wheel);
    TULM::Framework::Animated::SetDataHooks(nullptr);
    TULM::Framework::Animated::InitAnimated(false);
    VehicleTest::TearDown();
  }
  void Load(const TULM::Common::guid128_t& id, const char* type) {
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = 1;
    // A stream over a single byte, enough because neither handler reads from it.
    s.Type.memory.memBlock = &m_byte;
    ASSERT_NE(nullptr, PXD::CResourceManager::LoadResource("asset", &id, TULM::Common::HashString_SDBM(type), &s, 1));
  }
  TestCar* WheeledCar(const TULM::Common::guid128_t& model) {
    return MakeCar(CarPacket(0.6f, [&](W::ChunkedPacketWriter& w) { w.Section("Automobile").Guid(0, model); }));
  }
  static ZpClump* Clone(const TestCar* car, int i) {
    // Null when the wheel has no model, which the tests for refused resources look for.
    return car->m_WheelsCClump[i] != nullptr ? car->m_WheelsCClump[i]->GetClump() : nullptr;
  }
  template <typename Fn>
  static void ForCloneAtomics(const TestCar* car, Fn fn) {
    // The callback is a C function pointer with a void argument, so the lambda cannot capture
    // `fn`. Its address travels through that argument and is cast back inside.
    for (int i = 0; i < 4; ++i) {
      ZpClumpForAllAtomics(
          Clone(car, i),
          [](ZpAtomic* a, void* f) {
            (*static_cast<Fn*>(f))(a);
            return a;
          },
          &fn);
    }
  }

  const TULM::Common::guid128_t kWheelId{0x3E, 0xE1, 0, 1};
  const TULM::Common::guid128_t kOtherId{0x3E, 0xE1, 0, 2};
  std::uint8_t m_byte = 0;
  ClumpHandler m_meshes;
  OtherHandler m_others;
  ZpClump* m_wheel = nullptr;
};

TEST_F(WheelModels, EachWheelGetsItsOwnCloneOnlyOfAModelResource) {
  TestCar* car = WheeledCar(kWheelId);
  std::vector<ZpClump*> clones;
  for (int i = 0; i < 4; ++i) {
    ASSERT_NE(nullptr, Clone(car, i)) << i;
    // A wheel must not share the loaded model itself or another wheel's clone, since each one gets
    // its own position and settings.
    EXPECT_NE(m_wheel, Clone(car, i));
    for (ZpClump* c : clones) EXPECT_NE(c, Clone(car, i));
    clones.push_back(Clone(car, i));
  }
  StaticArray<ZpClump*, 32> gathered;
  car->GatherVehicleClumps(gathered);
  ASSERT_NE(nullptr, car->GetClump());
  // The car's own clump comes first, followed by the clones in wheel order.
  ASSERT_EQ(5u, gathered.m_size) << "the car's own model, then the clones";
  EXPECT_EQ(car->GetClump(), gathered.m_arr[0]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(clones[static_cast<std::size_t>(i)], gathered.m_arr[i + 1]);
  // Named again, the model replaces the clones; an id of another type or of
  // nothing leaves them.
  car->HandleAttributes(Bind(W::ChunkedPacketWriter("Automobile").Section("Automobile").Guid(0, kWheelId).Finish()));
  ASSERT_NE(nullptr, Clone(car, 0));
  // Kept to show that the next packet, whose id is of the wrong type, leaves this very clone in
  // place.
  const ZpClump* second = Clone(car, 0);
  car->HandleAttributes(Bind(W::ChunkedPacketWriter("Automobile").Section("Automobile").Guid(0, kOtherId).Finish()));
  EXPECT_EQ(second, Clone(car, 0));
  TestCar* other = WheeledCar(kOtherId);
  // No resource was loaded under this id.
  TestCar* none = WheeledCar(TULM::Common::guid128_t{9, 9, 9, 9});
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(nullptr, Clone(other, i)) << "a resource of another type under the id";
    EXPECT_EQ(nullptr, Clone(none, i));
  }
}

TEST_F(WheelModels, ClonesFollowTheirWheelsAndHiddenWheelsAreNeitherMovedNorDrawn) {
  TestCar* car = WheeledCar(kWheelId);
  Drive(car, 30);
  // The clones move only in this call; driving alone does not place them.
  car->UpdateWheelPositions();
  for (int i = 0; i < 4; ++i) {
    ZwMatrix wheel;
    car->CalcCurrentWheelPositionAndRotation(static_cast<unsigned>(i), wheel);
    // The clone's frame is compared with the matrix the car computes for the same wheel, so both
    // describe the world position and not one relative to the car.
    const ZwMatrix& m = *ZwFrameGetMatrix(ZpClumpGetFrame(Clone(car, i)));
    EXPECT_NEAR(wheel.pos.x, m.pos.x, 1e-4f) << i;
    EXPECT_NEAR(wheel.pos.y, m.pos.y, 1e-4f) << i;
    EXPECT_NEAR(wheel.pos.z, m.pos.z, 1e-4f) << i;
    // The right-side wheels face outwards.
    const float sign = i % 2 == 1 ? -1.0f : 1.0f;
    // Odd wheels are turned half round about their up axis: right and at change sign while up
    // stays the same, so the outer face of the model points away from the car.
    EXPECT_NEAR(sign * wheel.right.x, m.right.x, 1e-4f) << i;
    EXPECT_NEAR(sign * wheel.at.z, m.at.z, 1e-4f) << i;
    EXPECT_NEAR(wheel.up.y, m.up.y, 1e-4f) << i;
  }
  ForCloneAtomics(car, [](ZpAtomic* a) { ZpAtomicSetRenderCallBack(a, &CountRender); });
  g_wheelRenders = 0;
  car->OnRender();
  EXPECT_EQ(8, g_wheelRenders) << "two atomics of four clones";

  const ZwV3d before = ZwFrameGetMatrix(ZpClumpGetFrame(Clone(car, 2)))->pos;
  car->HideModel();
  // The car moves 5 m while hidden. The clone must ignore that, and it must catch up once the
  // model is shown again.
  car->SetPosition(ZwV3d{5.0f, 0.6f, 0.0f});
  car->WheeledVehicleUpdate();
  car->UpdateWheelPositions();
  const ZwV3d hidden = ZwFrameGetMatrix(ZpClumpGetFrame(Clone(car, 2)))->pos;
  // Compared exactly, as the frame has not been written at all.
  EXPECT_EQ(before.x, hidden.x) << "hidden wheels stay where they were";
  g_wheelRenders = 0;
  car->OnRender();
  EXPECT_EQ(0, g_wheelRenders);
  car->ShowModel();
  car->UpdateWheelPositions();
  EXPECT_NEAR(before.x + 5.0f, ZwFrameGetMatrix(ZpClumpGetFrame(Clone(car, 2)))->pos.x, 0.05f);
}

TEST_F(WheelModels, ClonesTakeTheCarsLightingAndItsAlphaWhenChangedOrForced) {
  TestCar* car = WheeledCar(kWheelId);
  auto* context = new TULM::LightingContext(0);
  car->m_pLightingContext = context;  // the car owns it
  // Placeholder callbacks, set only so that the test can see UpdateLighting remove them along with
  // putting in the car's context.
  const auto stale = [](void*) { return 0; };
  ForCloneAtomics(car, [&](ZpAtomic* a) {
    TULM::Framework::TULMAtomicPlugin_GetData(a)->pExecuteCallback = stale;
    TULM::Framework::TULMAtomicPlugin_GetData(a)->pReleaseCallback = [](void*) {};
  });
  car->UpdateLighting();
  int atomics = 0;
  ForCloneAtomics(car, [&](ZpAtomic* a) {
    const TULM::Framework::TULMAtomicPluginData* d = TULM::Framework::TULMAtomicPlugin_GetData(a);
    EXPECT_EQ(context, d->pLightingContext);
    EXPECT_EQ(nullptr, d->pExecuteCallback);
    EXPECT_EQ(nullptr, d->pReleaseCallback);
    ++atomics;
  });
  // Shows that the checks inside the callback ran for two atomics on each of the four wheels and
  // were not skipped.
  EXPECT_EQ(8, atomics);

  const auto alphaOf = [&](int i) { return TULM::Framework::MeshPlugin_GetClumpData(Clone(car, i)); };
  car->SetAlpha(0.5f);
  car->ApplyAlpha(false);
  for (int i = 0; i < 4; ++i) {
    // 255 x 0.5 + 0.5 is exactly 128. Anything below full alpha also marks the clump as
    // translucent.
    EXPECT_EQ(128, alphaOf(i)->uiAlpha) << "int(255 x 0.5 + 0.5)";
    EXPECT_NE(0, alphaOf(i)->uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT);
  }
  // A marker value written past the car. An unforced call with the same alpha leaves it alone,
  // while a forced one writes 128 over it.
  alphaOf(0)->uiAlpha = 7;
  car->ApplyAlpha(false);
  EXPECT_EQ(7, alphaOf(0)->uiAlpha) << "nothing changed since";
  car->ApplyAlpha(true);
  EXPECT_EQ(128, alphaOf(0)->uiAlpha) << "forced";
  car->SetAlpha(1.0f);
  // The alpha has changed again, so no force is needed, and full alpha takes the translucent mark
  // off.
  car->ApplyAlpha(false);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(255, alphaOf(i)->uiAlpha);
    EXPECT_EQ(0, alphaOf(i)->uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT) << "opaque again";
  }
}

// With an animation view the wheel bones' overrides are registered at
// post-spawn, follow the wheels while shown and stay while hidden.
TEST_F(WheelModels, WheelBoneOverridesLiveInTheAnimationView) {
  TestCar* car = MakeCar(CarPacket(0.6f, [](W::ChunkedPacketWriter& w) { w.Section("Animated").Guid(1, kCharacterId); }));
  ChrCntl_AnimViewInfo_s* view = car->GetAnimViewInfo();
  ASSERT_NE(nullptr, view);
  EXPECT_EQ(1, g_views);
  // Wheels 0 to 2 get bones 3 to 5, so a bone's number less 3 is the index of its wheel.
  for (int i = 0; i < 4; ++i) car->m_wheelBones[i].m_word = static_cast<std::uint32_t>(3 + i);
  car->m_wheelBones[3].m_word = TULM::Framework::BoneInfo::kRoot;  // the root bone gets none
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, car, nullptr);
  ASSERT_EQ(3, view->numBoneMods);
  for (int k = 0; k < 3; ++k) {
    const ChrCntl_BoneMod_s& mod = view->boneMods[k];
    const auto* x = reinterpret_cast<const Automobile::BoneModXform*>(mod.transform);
    // The view points into the car's own array of transforms and keeps no copy, so later wheel
    // updates show up without registering again.
    EXPECT_GE(x, &car->m_wheelBoneModXforms[0]);
    EXPECT_LE(x, &car->m_wheelBoneModXforms[2]);
    EXPECT_EQ(Automobile::kWheelBoneModFlags, mod.flags & Automobile::kWheelBoneModFlags);
    // The place in the array gives the wheel, and the wheel gives the bone. The check does not
    // depend on the order of registration.
    EXPECT_EQ(3 + (x - &car->m_wheelBoneModXforms[0]), mod.boneIndex);
  }
  Drive(car, 30);
  car->HideWheels();
  car->UpdateWheelPositions();
  // The fourth component tells whether a transform has been filled in: 0 before the first placing,
  // 1 afterwards.
  EXPECT_EQ(0.0f, car->m_wheelBoneModXforms[0].translation[3]) << "hidden: not positioned";
  car->ShowWheels();
  car->UpdateWheelPositions();
  hkTransform local;
  // Bone overrides take the wheel's place relative to the car, unlike the clones, which stand in
  // the world.
  car->CalcCurrentWheelPositionAndRotationLocal(1, local);
  EXPECT_EQ(1.0f, car->m_wheelBoneModXforms[1].translation[3]);
  EXPECT_FLOAT_EQ(local.getTranslation().m_x, car->m_wheelBoneModXforms[1].translation[0]);
  EXPECT_FLOAT_EQ(local.getTranslation().m_y, car->m_wheelBoneModXforms[1].translation[1]);
  // A second post-spawn registers them once, not twice.
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, car, nullptr);
  EXPECT_EQ(3, view->numBoneMods);
  car->UnLinkTick();  // each post-spawn links the tick once more (links are counted)
  // The car is deleted inside the test so that the count of views can be checked afterwards.
  m_cars.clear();
  delete car;
  EXPECT_EQ(0, g_views);
}

// A brain made by the class factory from a packet the simulation manager
// holds under the car's brain id.
class SpawnedBrain : public V::IVehicleBrain {
 public:
  // Hash of the class name. The packet names the same class in its writer, and that is how the
  // factory finds MakeNew.
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("SpawnedBrain");
  explicit SpawnedBrain(const PXD::CAttributePacket& packet) : IVehicleBrain(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SpawnedBrain(packet); }
  void AttachToVehicle(BaseVehicle* vehicle) override {
    m_vehicle = vehicle;
    // Counts a detach too, as that is the same call with null. The test reads the count while the
    // car is still alive.
    ++attaches;
  }
  BaseVehicle* GetAttachedVehicle() override { return m_vehicle; }
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id != kInterfaceId) return IVehicleBrain::QueryInterface(id, out);
    out = static_cast<V::IVehicleBrain*>(this);
    return true;
  }
  BaseVehicle* m_vehicle = nullptr;
  int attaches = 0;
};

// Made by the factory too, but no brain.
class NotABrain : public TULM::Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("NotABrain");
  // Leaves out the brain interface, so the car can spawn it but has nothing to attach.
  explicit NotABrain(const PXD::CAttributePacket& packet) : Base(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new NotABrain(packet); }
};

TEST_F(VehicleTest, ABrainIdSpawnsItsBrainThroughTheSimulationManagerOnce) {
  // The classes must be known to the factory before the post-spawn message asks for them.
  PXD::CClassFactory::RegisterClass(SpawnedBrain::kClassId, "SpawnedBrain", &SpawnedBrain::MakeNew, sizeof(SpawnedBrain));
  PXD::CClassFactory::RegisterClass(NotABrain::kClassId, "NotABrain", &NotABrain::MakeNew, sizeof(NotABrain));
  qmtest::MallocAllocator alloc;
  // The allocator is declared first and so outlives the manager that uses it.
  auto sim = std::make_unique<TULM::Framework::SimManager>(64, 64, &alloc, 2000, 4000);
  const TULM::Common::guid128_t brainId{0xB2, 0xA1, 0, 1};
  const TULM::Common::guid128_t otherId{0xB2, 0xA1, 0, 2};
  const PXD::CAttributePacket& brainPacket =
      Bind(W::ChunkedPacketWriter("SpawnedBrain").InstanceId(brainId).Section("SpawnedBrain").Finish());
  const PXD::CAttributePacket& otherPacket =
      Bind(W::ChunkedPacketWriter("NotABrain").InstanceId(otherId).Section("NotABrain").Finish());
  // Only the packets are stored here, under their instance ids. The objects are made when a car
  // asks for its brain.
  sim->AddPacketToSpawnAttrs(brainPacket, 0);
  sim->AddPacketToSpawnAttrs(otherPacket, 0);

  TestCar* car = MakeCar(CarPacket(0.6f, [&](W::ChunkedPacketWriter& w) { w.Section("BaseVehicle").Guid(0, brainId); }));
  EXPECT_EQ(brainId, car->m_brainGUID);
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, car, nullptr);
  auto* brain = dynamic_cast<SpawnedBrain*>(car->GetAttachedBrain());
  ASSERT_NE(nullptr, brain);
  EXPECT_EQ(car, brain->GetAttachedVehicle());
  // The spawned brain is also found in the manager under the id the car named.
  EXPECT_EQ(brain, sim->Find(brainId));
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, car, nullptr);
  EXPECT_EQ(1, brain->attaches) << "a car with a brain spawns no second one";
  car->UnLinkTick();  // each post-spawn links the tick once more (links are counted)

  // An object that is no brain under the id attaches nothing.
  TestCar* second = MakeCar(CarPacket(0.6f, [&](W::ChunkedPacketWriter& w) { w.Section("BaseVehicle").Guid(0, otherId); }));
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, second, nullptr);
  EXPECT_EQ(nullptr, second->GetAttachedBrain());
  // The object was made but no car took it, so the test has to delete it.
  delete sim->Find(otherId);

  // The car lets its brain go through the deferred delete.
  m_cars.clear();
  delete car;
  delete second;
  // The brain can still be read here, since its deletion is only queued. After the next call the
  // pointer is dead, and the test asks the manager by id instead.
  EXPECT_EQ(nullptr, brain->GetAttachedVehicle());
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(nullptr, sim->Find(brainId));
  // The manager goes before the classes are taken out of the factory.
  sim.reset();
  PXD::CClassFactory::UnRegisterClass(SpawnedBrain::kClassId);
  PXD::CClassFactory::UnRegisterClass(NotABrain::kClassId);
}

// What the chassis phantom's sweep runs into: entities told through Touch.
class Bollard : public Entity {
 public:
  explicit Bollard(const PXD::CAttributePacket& packet) : Entity(packet, 0x4000) {}
  // Records who touched it and the type passed along, and returns false each time.
  bool Touch(Entity* other, int type, const hkRootCdPoint&) override {
    touches.push_back({other, type});
    return false;
  }
  std::vector<std::pair<Entity*, int>> touches;
};

TEST_F(VehicleTest, ThePhantomSweepTouchesWhatTheCarRunsInto) {
  TestCar* car = MakeCar(CarPacket(0.6f));
  Drive(car, 10);
  // Declared before the body that refers to it and destroyed at the end of the test, after that
  // body has left the world.
  auto bollard = std::make_unique<Bollard>(Bind(W::ChunkedPacketWriter("Entity").Finish()));
  auto* box = new hkBoxShape(hkVector4(0.2f, 1.0f, 0.2f));
  hkRigidBodyCinfo info;
  info.m_shape = box;
  info.m_motionType = hkMotion::MOTION_FIXED;
  // The post stands on the ground from y = 0 to 2, and from z = 3.8 to 4.2. The chassis reaches
  // about 2 m from its centre, so it overlaps the post neither at its start nor at z = 8; only a
  // sweep between the two places can find it.
  info.m_position.set(0.0f, 1.0f, 4.0f);
  auto* body = new hkRigidBody(info);
  box->removeReference();
  TULM::Havok::SetEntity(*body, bollard.get());
  world->addEntity(body);
  // A step that carries the chassis across the bollard.
  car->GetChassis()->setPosition(hkVector4(0.0f, car->GetChassis()->getPosition().m_y, 8.0f));
  // The update alone does the sweep; the world is not stepped.
  car->WheeledVehicleUpdate();
  ASSERT_FALSE(bollard->touches.empty());
  EXPECT_EQ(car, bollard->touches[0].first);
  EXPECT_EQ(2, bollard->touches[0].second) << "the car's side of the hit is its phantom";
  // Standing still it touches nothing new; the ground has no entity.
  const std::size_t seen = bollard->touches.size();
  car->WheeledVehicleUpdate();
  EXPECT_EQ(seen, bollard->touches.size());
  world->removeEntity(body);
  body->removeReference();
}

// On the sample yard's terrain, whose materials carry no flags, the wheel
// rays of a car with the game car's material flag 31 find the asphalt; a
// car with another flag finds nothing.
TEST_F(VehicleTest, OnTheYardTerrainTheGameCarsFlagFindsGround) {
  const TULM::Common::guid128_t terrainId(0x0C4A7E01u, 0, 0, 1);
  // The yard's text description is built into a terrain resource first, and the resource is then
  // loaded through the same dispatch a game section takes.
  Dispatch(restest::Section({restest::Full(
      restest::Asset("yard_terrain", terrainId, "HKT", proptest::Resource(sampleyard::Text("terrain.physics"))))}));
  PXD::CResource* r = PXD::CResourceManager::FindResourceById(&terrainId);
  ASSERT_NE(nullptr, r);
  auto* terrain = static_cast<TULM::Havok::HavokResourceHeader*>(r->m_pResData);
  // A copy of the resource's ground body, so that the test can put it in the world without
  // changing the original.
  hkRigidBody* ground = terrain->GetCloneOfObject(TULM::Common::HashString_SDBM("ground"));
  ASSERT_NE(nullptr, ground);
  auto* record = new TULM::Havok::CollidableInfo;
  // Gives the copy its world layer and connects it with the original and the resource it came
  // from. The record keeps the body from here on, which is why the test can release its own
  // reference before adding it.
  record->SetupRigidBodyFromResource(ground, terrain->GetOriginalObject(TULM::Common::HashString_SDBM("ground")),
                                     terrain, nullptr, TULM::Havok::LAYER_WORLD, 0xFFFFFFFFu);
  ground->removeReference();
  world->addEntity(ground);
  // Away from the test's own flat mesh, over the yard's asphalt at y = 0.
  world->removeEntity(m_ground);
  // The two cars differ only in their flag, so only that can explain why one finds ground and the
  // other does not.
  TestCar* game = MakeCar(CarPacket(0.6f), true, 31);
  TestCar* other = MakeCar(CarPacket(0.6f), true, 3);
  // Hard points 0.6 above the asphalt: within the rays' 0.75.
  game->SetPosition(ZwV3d{-50.0f, 0.4f, 40.0f});
  other->SetPosition(ZwV3d{-50.0f, 0.4f, 60.0f});
  // Casts the rays where the cars were just put, without a step in which they could fall.
  for (TestCar* car : {game, other}) car->GetHavokWheeledVehicle()->Prepare();
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(ground, game->GetHavokWheeledVehicle()->m_wheelsInfo[i].m_contactBody) << i;
    EXPECT_EQ(nullptr, other->GetHavokWheeledVehicle()->m_wheelsInfo[i].m_contactBody) << i;
  }
  // The cars go before the record, because their wheels name the ground body that is released with
  // it.
  for (TestCar* car : m_cars) delete car;
  m_cars.clear();
  world->addEntity(m_ground);
  delete record;  // takes the ground out of the world
}

}  // namespace
