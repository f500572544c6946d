// The game car against the world: what it does to what it runs into (speed
// bands, the cone of travel), the ground rays under it and its reaction
// when the ground goes, its navigation blockers, the cover nodes round a
// standing car, the skid-mark selection, the wreck's throw and the model's
// damage parts.
#include "framework/modules/malloc_allocator.h"
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <cmath>
#include <memory>
#include <vector>

#include "effects/core/effect_type.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "effects/core/vfx_manager.h"
#include "foundation/rand_float.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/metamodel/part_registration.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/cover/cover_hint_node.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "modules/gameplaytracking/gameplay_tracking.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car_model_parts.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "modules/weapons/damage_data.h"
#include "navigation/path_finder.h"
#include "physics/havok_resource.h"
#include "physkit/shape.h"
#include "writers/car_packet_writer.h"
#include "writers/metamodel_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "../../../../physics/prop_test_support.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Vehicles::WhiteboxCar;
namespace V = TULM::Vehicles;
using Bytes = std::vector<std::uint8_t>;

// Length of one simulated step, a thirtieth of a second. The fixture writes it into the global
// frame times and the collision test steps the world by it, so loop counts turn into seconds: 40
// ticks are about 1.33 s.
constexpr float kCarTick = 1.0f / 30.0f;

// A damageable thing that keeps the damage sent to it.
class WhiteboxContactsTarget : public TULM::Framework::Entity {
 public:
  using Entity::Entity;
  bool IsDamageable() const override { return true; }
  void HandleEvents(PXD::CMsg& msg) override {
    // The id is tested for null first because it is registered at run time by the fixture, not by
    // this class.
    if (!TULM::WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(TULM::WeaponUtils::iMsgDamage)) {
      ++hits;
      // The payload is copied, so a test can still read it after the call that sent the message
      // has returned.
      last = *static_cast<const TULM::WeaponUtils::DamageData*>(msg.pData);
    }
  }
  int hits = 0;
  TULM::WeaponUtils::DamageData last;
};

// Fixture that owns whatever a test puts in the world: cars, damage targets and an optional ground
// body. It also sets the global clock and registers the damage message if nobody has. Cars reach
// that state through globals, so the order in SetUp and TearDown matters as much as the calls
// themselves.
class WhiteboxCarContactsTest : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    // A fatal assertion in the base SetUp returns from that function alone, so without this test
    // the code below would run on a half-built world.
    if (HasFatalFailure()) return;
    TULM::Time::g_simFrameTimeInSec = kCarTick;
    TULM::Time::g_frameTimeSec = kCarTick;
    // Registered here just when no one else has done it; the flag makes TearDown undo exactly what
    // this SetUp did and leave another owner's registration alone.
    if (TULM::WeaponUtils::iMsgDamage.IsNull()) {
      PXD::CEventHandler::RegisterMsg(TULM::WeaponUtils::iMsgDamage, "iMsgDamage");
      registeredDamage = true;
    }
    // The chassis resource is dispatched before any test makes a car, so the car can find its body
    // when Make builds it.
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
  }
  void TearDown() override {
    // Cars and targets go first, while the physics world and the damage message they use still
    // exist. The base TearDown comes last for the same reason.
    cars.clear();
    targets.clear();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    if (ground != nullptr) {
      // The body leaves the world before the fixture gives up the reference it has held since
      // creating it.
      world->removeEntity(ground);
      ground->removeReference();
      ground = nullptr;
    }
    if (registeredDamage) PXD::CEventHandler::UnRegisterMsg(TULM::WeaponUtils::iMsgDamage);
    PropWorld::TearDown();
  }
  // Builds a car from the standard test description. Extra values are appended to the second named
  // block, then the whole is written as a packet, bound, and passed both to the constructor and to
  // HandleAttributes. The fixture keeps ownership; the returned pointer stays good until the cars
  // are cleared, since growing the vector moves the owners and not the cars.
  WhiteboxCar* Make(std::vector<W::CarNamedValue> carValues = {}) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    for (W::CarNamedValue& v : carValues) d.named[1].values.push_back(std::move(v));
    const Bytes bytes = W::WriteCarPacket(d);
    // An ASSERT cannot be used in a function that returns a value, so an empty packet is reported
    // but does not stop the test here.
    EXPECT_FALSE(bytes.empty());
    const PXD::CAttributePacket& packet = Bind(bytes);
    cars.push_back(std::make_unique<WhiteboxCar>(packet, 0x4000));
    cars.back()->HandleAttributes(packet);
    return cars.back().get();
  }
  // Gives a new target on each call, so its hit count starts at 0 and no case sees the damage of
  // an earlier one. The fixture owns it.
  WhiteboxContactsTarget* Target() {
    W::ChunkedPacketWriter w("Entity");
    targets.push_back(std::make_unique<WhiteboxContactsTarget>(Bind(w.Finish()), std::uint16_t{0}));
    return targets.back().get();
  }
  // A flat 200 m square of static world mesh at y = 0.
  void MakeGround() {
    const hkVector4 v[4] = {{-100, 0, -100}, {100, 0, -100}, {100, 0, 100}, {-100, 0, 100}};
    // Both triangles are wound so that their normals point up. For the first, the edges (200, 0,
    // 200) and (200, 0, 0) have a cross product along +y; the second gives the same direction.
    const hkSimpleMeshShape::Triangle t[2] = {{0, 2, 1}, {0, 3, 2}};
    auto* mesh = new hkSimpleMeshShape(v, 4, t, 2);
    auto* tree = new hkMoppBvTreeShape(mesh);
    // The tree shape holds its own reference to the mesh, so the creator's reference is dropped at
    // once. The tree is treated the same way after the body has taken it.
    mesh->removeReference();
    hkRigidBodyCinfo info;
    info.m_shape = tree;
    info.m_motionType = hkMotion::MOTION_FIXED;
    // This reference stays with the fixture until TearDown, apart from the one the world takes
    // when the body is added.
    ground = new hkRigidBody(info);
    tree->removeReference();
    world->addEntity(ground);
  }
  // Makes a contact point with just a position and a separating normal filled in, which is all the
  // touch cases vary.
  static hkRootCdPoint Point(const ZwV3d& at, const ZwV3d& normal) {
    hkRootCdPoint p{};
    p.m_contact.m_position = hkVector4(at.x, at.y, at.z);
    p.m_contact.m_separatingNormal = hkVector4(normal.x, normal.y, normal.z);
    return p;
  }
  std::vector<std::unique_ptr<WhiteboxCar>> cars;
  std::vector<std::unique_ptr<WhiteboxContactsTarget>> targets;
  hkRigidBody* ground = nullptr;
  bool registeredDamage = false;
};

// Drives the car along +z at a chosen speed and touches a fresh target with a chosen contact
// normal. A hit needs both enough speed and a normal close enough to the direction of travel; the
// speed then picks the damage level.
TEST_F(WhiteboxCarContactsTest, WhatTheCarHurtsByItsSpeedAndItsDirectionOfTravel) {
  struct Case {
    const char* what;
    float speed;
    float degreesOff;
    int hits;
    TULM::WeaponUtils::DamageLevel level;
  };
  // The speeds are in metres per second and 1 m/s counts as 2.2363636 mph. So 1.3414633 is 3 mph,
  // 6.7073169 is 15 mph, 7.0 is about 15.7 mph and 14.0 is about 31.3 mph. The angle cases place
  // the edge of the cone between 30 and 36.5 degrees.
  const Case cases[] = {
      {"exactly 3 mph hurts", 1.3414633f, 0.0f, 1, TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT},
      {"just below 3 mph does not", 1.3414f, 0.0f, 0, TULM::WeaponUtils::DAMAGE_LEVEL_UNDEF},
      {"15 mph is still light", 6.7073169f, 0.0f, 1, TULM::WeaponUtils::DAMAGE_LEVEL_LIGHT},
      {"above 15 mph", 7.0f, 0.0f, 1, TULM::WeaponUtils::DAMAGE_LEVEL_MEDIUM},
      {"above 30 mph", 14.0f, 0.0f, 1, TULM::WeaponUtils::DAMAGE_LEVEL_HEAVY},
      {"30 degrees off travel", 7.0f, 30.0f, 1, TULM::WeaponUtils::DAMAGE_LEVEL_MEDIUM},
      {"36 degrees off travel is spared", 7.0f, 36.5f, 0, TULM::WeaponUtils::DAMAGE_LEVEL_UNDEF},
      {"behind the car", 7.0f, 180.0f, 0, TULM::WeaponUtils::DAMAGE_LEVEL_UNDEF},
  };
  WhiteboxCar* car = Make();
  ASSERT_NE(nullptr, car->GetChassis());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WhiteboxContactsTarget* target = Target();
    car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, c.speed});
    // Degrees to radians. The normal (sin a, 0, cos a) has a dot product of cos a with the +z
    // travel, so 0 is straight ahead and 180 is straight behind.
    const float a = c.degreesOff * 0.017453292f;
    EXPECT_FALSE(car->Touch(target, 0, Point(ZwV3d{0.0f, 0.5f, 2.0f}, ZwV3d{std::sin(a), 0.0f, std::cos(a)})))
        << "a touch is never consumed";
    // Fatal on purpose: the checks below read the stored damage, which means nothing if the number
    // of hits is wrong.
    ASSERT_EQ(target->hits, c.hits);
    // A spared target still holds default damage data, so there is nothing more to compare.
    if (c.hits == 0) continue;
    EXPECT_EQ(target->last.m_level, c.level);
    EXPECT_EQ(target->last.m_type, TULM::WeaponUtils::DAMAGE_TYPE_AUTOMOBILE);
    // The cast makes both sides pointers to the same base class, the type in which the damage
    // record names its inflictor.
    EXPECT_EQ(target->last.m_inflictor.Get(), static_cast<TULM::Framework::Entity*>(car));
    EXPECT_EQ(target->last.m_boneHit, 0) << "a thing that is not a character is hit at bone 0";
    EXPECT_FLOAT_EQ(target->last.m_origin.z, 2.0f) << "at the contact";
  }
  // Nothing that cannot be hurt, and no one seated in the car.
  W::ChunkedPacketWriter w("Entity");
  TULM::Framework::Entity stone(Bind(w.Finish()), std::uint16_t{0});
  // At 14 m/s, well into the heavy band, speed and direction would both allow a hit. What is left
  // to refuse it is the other entity: a plain one first, then none at all.
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 14.0f});
  EXPECT_FALSE(car->Touch(&stone, 0, Point(ZwV3d{0.0f, 0.0f, 2.0f}, ZwV3d{0.0f, 0.0f, 1.0f})));
  EXPECT_FALSE(car->Touch(nullptr, 0, Point(ZwV3d{0.0f, 0.0f, 2.0f}, ZwV3d{0.0f, 0.0f, 1.0f})));
}

// Checks the ray arithmetic alone, with no car and no ground. The axle offset is turned by the
// matrix, added to the position, and the end lies 100 straight below the start.
TEST_F(WhiteboxCarContactsTest, TheGroundRaysStartAboveTheAxlesAndReachFarDown) {
  ZwMatrix m = {};
  // Turned a quarter to the right: forward is +x.
  m.right = ZwV3d{0.0f, 0.0f, -1.0f};
  // The matrix supplies directions here; the car's position is passed as a separate argument and
  // the matrix's own position stays zero.
  m.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m.at = ZwV3d{1.0f, 0.0f, 0.0f};
  ZwV3d start, end;
  // Traced: the offset (0, 1, 1.5) becomes 1 times up plus 1.5 times forward, which is (1.5, 1,
  // 0). Added to (10, 2, 5) it gives a start of (11.5, 3, 5), and the end differs only in y, at
  // -97.
  WhiteboxCar::CalcSupportGeometryRay(start, end, ZwV3d{10.0f, 2.0f, 5.0f}, m, ZwV3d{0.0f, 1.0f, 1.5f});
  EXPECT_FLOAT_EQ(start.x, 11.5f);
  EXPECT_FLOAT_EQ(start.y, 3.0f);
  EXPECT_FLOAT_EQ(start.z, 5.0f);
  EXPECT_FLOAT_EQ(end.x, start.x);
  EXPECT_FLOAT_EQ(end.y, start.y - 100.0f);
  EXPECT_FLOAT_EQ(end.z, start.z);
}

// Slides the car over either edge of the ground so that one axle at a time loses it. Support needs
// both rays to hit, and the emitter location is expected to read 1 after each miss.
TEST_F(WhiteboxCarContactsTest, TheGroundUnderBothAxlesSupportsAndAFrontRayThatMissesDoesNot) {
  WhiteboxCar* car = Make();
  ASSERT_NE(nullptr, car->GetHavokWheeledVehicle());
  // The check runs before MakeGround so that both rays miss.
  EXPECT_FALSE(car->CheckForSupportGeometry()) << "no ground at all";
  EXPECT_EQ(car->GetEmitterLocation(), 1u);
  MakeGround();
  car->SetPosition(ZwV3d{0.0f, 1.0f, 0.0f});
  EXPECT_TRUE(car->CheckForSupportGeometry());
  const float half = 0.5f * car->GetHavokWheeledVehicle()->m_wheelbaseLength;
  // Half the wheelbase must be a real length, since the positions below shift the car by a quarter
  // of the wheelbase to separate the two axles.
  ASSERT_GT(half, 0.05f);
  // The front axle past the far edge, the rear one still over the ground.
  car->SetPosition(ZwV3d{0.0f, 1.0f, 100.0f - 0.5f * half});
  EXPECT_FALSE(car->CheckForSupportGeometry()) << "the front ray decides first";
  EXPECT_EQ(car->GetEmitterLocation(), 1u);
  // Backwards over the edge: the front ray hits, the rear one answers.
  car->SetPosition(ZwV3d{0.0f, 1.0f, -100.0f + 0.5f * half});
  EXPECT_FALSE(car->CheckForSupportGeometry());
  EXPECT_EQ(car->GetEmitterLocation(), 1u) << "a miss counts as plain ground";
}

// Starts cars at several heights over a ground at y = 0 and looks at the height they are given. A
// hit replaces y with the ground height plus a lift that depends on the truck flag; a miss leaves
// y as it was.
TEST_F(WhiteboxCarContactsTest, ANewCarSitsOnTheWorldMeshRaisedByItsKind) {
  MakeGround();
  struct Case {
    const char* what;
    std::uint32_t flags;
    ZwV3d at;
    float y;
  };
  // The lift is 0.24 for a car and 0.3 for a truck. The start at -0.5 still finds the ground, so
  // the search begins above the given point, while from 7.0 the ground is too far down. At x = 150
  // the car is outside the mesh, which ends at 100.
  const Case cases[] = {
      {"a car", 0u, {0.0f, 3.0f, 0.0f}, 0.24f},
      {"a truck", V::VEHICLE_FLAG_IS_TRUCK, {0.0f, 3.0f, 0.0f}, 0.3f},
      {"a little below the ground", 0u, {0.0f, -0.5f, 0.0f}, 0.24f},
      {"beyond the ray's reach", 0u, {0.0f, 7.0f, 0.0f}, 7.0f},
      {"off the mesh", 0u, {150.0f, 3.0f, 0.0f}, 3.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WhiteboxCar* car = Make({W::CarWord("gameplayFlags", c.flags)});
    // The height is corrected in place, so the case's own position is copied first and can be
    // compared afterwards.
    ZwV3d p = c.at;
    car->InitializeVehicleHeight(p);
    EXPECT_NEAR(p.y, c.y, 1e-4f);
    EXPECT_FLOAT_EQ(p.x, c.at.x);
  }
}

// Runs the same ground reaction on three cars that differ in flag and health. Supported ground
// puts the flagged car in full mode, lost ground returns it to simple mode, and only the car with
// no health left is deactivated.
TEST_F(WhiteboxCarContactsTest, LosingTheGroundDeletesABurntOutCarAndKeepsOthersSimple) {
  WhiteboxCar* simple = Make({W::CarWord("gameplayFlags", V::VEHICLE_FLAG_SIMPLEPHYSICS_IFUNSUPPORTED)});
  ASSERT_NE(nullptr, simple->GetHavokWheeledVehicle());
  bool supported = true;
  // Support comes first so that the car really is in full mode. Otherwise the later check for
  // simple mode could pass without any change having happened.
  simple->ReactToStateOfSupportGeometry(supported);
  EXPECT_TRUE(simple->IsSupportedByGeo());
  EXPECT_EQ(simple->GetHavokVehicleMode(), V::FULL_HAVOK_VEHICLE_MODE) << "supported ground goes full";
  supported = false;
  simple->ReactToStateOfSupportGeometry(supported);
  EXPECT_FALSE(simple->IsSupportedByGeo());
  EXPECT_EQ(simple->GetHavokVehicleMode(), V::SIMPLE_HAVOK_VEHICLE_MODE);
  EXPECT_TRUE(simple->IsActive());

  WhiteboxCar* plain = Make();
  // The flag is still false from the step above, so this car and the burnt one both meet missing
  // ground.
  plain->ReactToStateOfSupportGeometry(supported);
  EXPECT_TRUE(plain->IsActive()) << "the plain car is never deleted for its ground";

  WhiteboxCar* burnt = Make();
  // Zero health is the single difference from the plain car, so it alone explains the different
  // outcome.
  burnt->m_Health = 0.0f;
  burnt->ReactToStateOfSupportGeometry(supported);
  EXPECT_FALSE(burnt->IsActive()) << "queued for deletion";
}

// Follows the blockers from none, through an incomplete set, to all three, then asks for the
// nearest one. Distances are measured to the edge of a blocker's circle, not to its centre.
TEST_F(WhiteboxCarContactsTest, TheBlockersFollowTheCarAndTheLaterOfTwoEqualOnesIsNearest) {
  WhiteboxCar* car = Make();
  ZwV3d point{0.0f, 0.0f, 0.0f};
  float distSq = 0.0f;
  // With no blockers the search returns null and leaves the distance at its starting limit, 3000
  // squared.
  EXPECT_EQ(nullptr, car->GetClosestDynamicBlocker(ZwV3d{0.0f, 0.0f, 0.0f}, &point, &distSq));
  EXPECT_FLOAT_EQ(distSq, 9000000.0f);
  // The squared distance is optional for an attack position, as the null here shows.
  EXPECT_FALSE(car->GetClosestAttackPos(ZwV3d{0.0f, 0.0f, 0.0f}, point, nullptr));

  // Two of three: the blockers are left where they are.
  using TULM::Framework::Navigation::DynamicBlocker;
  car->m_pBlocker[0] = new DynamicBlocker();
  car->m_pBlocker[2] = new DynamicBlocker();
  // Judging by the results below, an entry holds the sideways offset, the forward offset and the
  // radius, in that order.
  car->m_blockerInfo[0] = ZwV3d{-1.0f, 2.0f, 1.0f};
  car->m_blockerInfo[1] = ZwV3d{0.0f, 0.0f, 1.0f};
  car->m_blockerInfo[2] = ZwV3d{1.0f, 2.0f, 1.0f};
  car->SetPosition(ZwV3d{5.0f, 0.0f, 5.0f});
  car->UpdateBlockers();
  // The centre is still at 0 although the car stands at x = 5: an update with a blocker absent
  // moves none of them.
  EXPECT_FLOAT_EQ(car->m_pBlocker[0]->m_vCenter.x, 0.0f);
  car->m_pBlocker[1] = new DynamicBlocker();
  car->UpdateBlockers();
  // Traced for entry 0 with the car at (5, 0, 5): 5 - 1 = 4 sideways and 5 + 2 = 7 forward. The
  // centre is a flat point, so its y holds the world's z.
  EXPECT_FLOAT_EQ(car->m_pBlocker[0]->m_vCenter.x, 4.0f);
  EXPECT_FLOAT_EQ(car->m_pBlocker[0]->m_vCenter.y, 7.0f) << "z of the entry goes forward";
  EXPECT_FLOAT_EQ(car->m_pBlocker[2]->m_fRadius, 1.0f);

  // Between the two side blockers both circles touch the point.
  DynamicBlocker* nearest = car->GetClosestDynamicBlocker(ZwV3d{5.0f, 0.0f, 7.0f}, &point, &distSq);
  EXPECT_EQ(nearest, car->m_pBlocker[2]);
  EXPECT_FLOAT_EQ(distSq, 0.0f);
  // From the side the near one wins, and the attack point is on its circle.
  ASSERT_TRUE(car->GetClosestAttackPos(ZwV3d{0.0f, 0.0f, 7.0f}, point, &distSq));
  EXPECT_FLOAT_EQ(point.x, 3.0f);
  EXPECT_FLOAT_EQ(point.z, 7.0f);
  EXPECT_FLOAT_EQ(distSq, 9.0f);
  // The car hands them back when it goes (no path finder here: freed).
}

// Checks cover nodes made and withdrawn by direct calls first, then by the car's own tick. The
// manager's count of registered nodes is the measure throughout.
TEST_F(WhiteboxCarContactsTest, AStandingCarOffersItsCoverNodesAndWithdrawsThemWhenItMoves) {
  // The manager must exist before the car makes nodes. It is local to this test and so dies before
  // TearDown clears the cars, which is why the car is removed explicitly at the end.
  auto manager = std::make_unique<TULM::Modules::CoverHintNodeManager>();
  // Entry 3 sits 1.5 to the side and is turned by 90 degrees. Its cone's second number, 10, is the
  // greatest cover distance, which the node stores squared as 100.
  WhiteboxCar* car = Make({W::CarFloats("cover0", {0.0f, 2.0f, 0.0f}), W::CarFloats("cover3", {1.5f, 0.0f, 90.0f}),
                           W::CarFloats("coverCone3", {1.0f, 10.0f, 45.0f}), W::CarWord("rearCoverCrouch", 1),
                           W::CarWord("frontCoverStanding", 0)});
  car->SetPosition(ZwV3d{10.0f, 0.0f, 0.0f});
  // The expected number is counted from the car's own cover types, so the test does not depend on
  // how many the standard description sets up.
  int expected = 0;
  for (V::CoverType t : car->m_coverType) expected += t != V::COVER_TYPE_NONE ? 1 : 0;
  // More than one is needed for the counts below to show that the whole set is made and withdrawn.
  ASSERT_GT(expected, 1);
  EXPECT_EQ(car->GenerateCoverNodes(), expected) << "the count the car reports";
  EXPECT_EQ(manager->GetNumRegistered(), static_cast<std::uint32_t>(expected));
  TULM::Modules::CoverHintNode* node = car->m_coverNodes[3].Get();
  ASSERT_NE(nullptr, node);
  // The car is at x = 10 and the entry's offset is 1.5, so the node stands at 11.5. Its place
  // follows the car and not the world origin.
  EXPECT_NEAR(node->m_pos.x, 11.5f, 1e-5f);
  EXPECT_NEAR(node->m_at.x, 1.0f, 1e-5f) << "turned 90 degrees about up";
  EXPECT_NEAR(node->m_fMaxCoverDistSq, 100.0f, 1e-3f);
  EXPECT_EQ(node->m_eCoverType, TULM::Modules::CoverHintNode::COVER_TYPE_CROUCH);
  EXPECT_EQ(car->DeleteCoverNodes(), expected);
  EXPECT_EQ(manager->GetNumRegistered(), 0u);
  EXPECT_EQ(nullptr, car->m_coverNodes[3].Get());
  EXPECT_EQ(car->DeleteCoverNodes(), 0) << "nothing left to withdraw";

  // The tick: after a second standing still they come; moving takes them away.
  for (int i = 0; i < 40; ++i) {
    car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
    car->WhiteboxCarTick();
  }
  EXPECT_GT(car->m_coverTime, 1.0f);
  EXPECT_EQ(manager->GetNumRegistered(), static_cast<std::uint32_t>(expected));
  // Changing the position without any velocity must not withdraw the nodes; the tick judges
  // movement by speed.
  car->SetPosition(ZwV3d{11.0f, 0.0f, 0.0f});
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
  car->WhiteboxCarTick();
  EXPECT_EQ(manager->GetNumRegistered(), static_cast<std::uint32_t>(expected)) << "standing, only moved";
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 3.0f});
  car->WhiteboxCarTick();
  EXPECT_EQ(manager->GetNumRegistered(), 0u);
  // A car that goes with its nodes out takes them from the manager first.
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 0.0f});
  // The nodes are put out again so that the car is destroyed while they are still registered.
  car->GenerateCoverNodes();
  cars.clear();
  EXPECT_EQ(manager->GetNumRegistered(), 0u);
}

// Places cars at known distances and runs the selection several times. Cars in view compete for
// four places by distance, the player's car gets the flag without competing, and a car out of view
// is left alone.
TEST_F(WhiteboxCarContactsTest, FourNearestCarsInViewDrawSkidMarksBesideThePlayersCar) {
  std::vector<WhiteboxCar*> ahead;
  for (int i = 0; i < 6; ++i) {
    WhiteboxCar* car = Make();
    // The six cars stand at z = 10, 15, 20, 25, 30 and 35, so the first four, up to 25, should
    // keep the flag.
    car->SetPosition(ZwV3d{0.0f, 0.0f, 10.0f + 5.0f * static_cast<float>(i)});
    car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagSkidMarks;
    ahead.push_back(car);
  }
  WhiteboxCar* behind = Make();
  behind->SetPosition(ZwV3d{0.0f, 0.0f, -20.0f});
  behind->m_VehicleFlags |= WhiteboxCar::kVehicleFlagSkidMarks;
  WhiteboxCar* players = Make();
  // The player's car is behind the camera and does not have the flag yet, so finding it set
  // afterwards shows that neither view nor distance decided it.
  players->SetPosition(ZwV3d{0.0f, 0.0f, -30.0f});
  players->m_VehicleFlags |= WhiteboxCar::kVehicleFlagPlayerAboard;
  WhiteboxCar* parked = Make();
  // At 9 this car is nearer than the others, so losing its flag cannot be put down to distance.
  parked->SetPosition(ZwV3d{0.0f, 0.0f, 9.0f});
  parked->m_VehicleFlags |= WhiteboxCar::kVehicleFlagPlacedParked | WhiteboxCar::kVehicleFlagSkidMarks;

  WhiteboxCar::SelectSkidMarkCars(true, ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 1.0f}, 1.2f);
  for (int i = 0; i < 6; ++i)
    EXPECT_EQ((ahead[static_cast<std::size_t>(i)]->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks) != 0, i < 4)
        << i;
  EXPECT_NE(behind->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u) << "out of view keeps its flag";
  EXPECT_NE(players->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u);
  EXPECT_EQ(parked->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u) << "parked and never entered";
  // Entering it once makes it a candidate although its flag has just been cleared. The four
  // nearest are then at 9, 10, 15 and 20, and the car at 25 drops out.
  parked->m_VehicleFlags |= WhiteboxCar::kVehicleFlagEnteredByPlayer;
  WhiteboxCar::SelectSkidMarkCars(true, ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 1.0f}, 1.2f);
  EXPECT_NE(parked->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u) << "entered once: the nearest";
  EXPECT_EQ(ahead[3]->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u) << "pushed out of the four";

  // Equal distances: the lower id first.
  for (WhiteboxCar* car : ahead) car->SetPosition(ZwV3d{0.0f, 0.0f, 50.0f});
  parked->SetPosition(ZwV3d{0.0f, 0.0f, 60.0f});
  WhiteboxCar::SelectSkidMarkCars(true, ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 1.0f}, 1.2f);
  std::vector<std::uint32_t> ids;
  for (WhiteboxCar* car : ahead) ids.push_back(car->GetUID());
  std::sort(ids.begin(), ids.end());
  for (WhiteboxCar* car : ahead) {
    // After sorting, ids[3] is the fourth lowest id, so a car belongs to the chosen four exactly
    // when its id is not above it.
    const bool inFour = car->GetUID() <= ids[3];
    EXPECT_EQ((car->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks) != 0, inFour) << car->GetUID();
  }
  // Without a valid camera only the player's car changes.
  behind->m_VehicleFlags &= ~WhiteboxCar::kVehicleFlagSkidMarks;
  WhiteboxCar::SelectSkidMarkCars(false, ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 1.0f}, 1.2f);
  EXPECT_EQ(behind->m_VehicleFlags & WhiteboxCar::kVehicleFlagSkidMarks, 0u);
}

// Checks the random offset's range, then applies the explosion twice and expects the effects of a
// single one on mass, centre of mass and velocity.
TEST_F(WhiteboxCarContactsTest, TheWreckIsThrownUpOnceFromAPointOffItsCentre) {
  // A random function can only be sampled. Each draw must have a magnitude from 0.5 to 1, with
  // either sign, so the point of the throw is clearly off the centre.
  for (int i = 0; i < 4000; ++i) {
    const float r = V::RandomOffset();
    ASSERT_GE(std::fabs(r), 0.5f) << r;
    ASSERT_LE(std::fabs(r), 1.0f) << r;
  }
  WhiteboxCar* car = Make();
  hkRigidBody* chassis = car->GetChassis();
  ASSERT_NE(nullptr, chassis);
  // Mass and centre of mass are read before the explosion because it changes both.
  const float mass = chassis->getMass();
  const float comY = chassis->getCenterOfMassLocal().m_y;
  car->ApplyExplosionForce();
  // The second call must do nothing. If it counted, the mass would fall to 0.09 of the original
  // rather than 0.3 and the centre of mass would rise by 1.0 rather than 0.5.
  car->ApplyExplosionForce();
  EXPECT_EQ(car->m_explosionForces, 1);
  EXPECT_NEAR(chassis->getMass(), 0.3f * mass, 1e-4f * mass);
  EXPECT_FLOAT_EQ(chassis->getCenterOfMassLocal().m_y, comY + 0.5f);
  EXPECT_NE(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagWreck, 0u);
  EXPECT_TRUE(car->IsPhysicsSimEnabled()) << "a wreck stays in the physics";
  hkVector4 v;
  chassis->getLinearVelocity(v);
  EXPECT_GT(v.m_y, 0.0f) << "thrown up";
  // The upward speed must also be larger than the sideways one, so the wreck goes up more than it
  // slides.
  EXPECT_GT(v.m_y, std::fabs(v.m_x));
  // Starts from a value other than 0 so that the expected 0 proves the call wrote it.
  float penalty = 7.0f;
  EXPECT_EQ(car->GetDeathScoreEvent(penalty), 0u) << "hurt by no one";
  EXPECT_FLOAT_EQ(penalty, 0.0f);
}

// Feeds hand-made contact events to two wrecks under a controlled clock. The time of the last
// effect is shared by the cars, so one car's effect holds back the other's.
TEST_F(WhiteboxCarContactsTest, AWreckMakesOneImpactEffectPer100MsAcrossAllCars) {
  WhiteboxCar* a = Make({W::CarGuid("wreckedLargeImpactVFX", TULM::Common::guid128_t(0x0E0F, 0, 0, 50))});
  WhiteboxCar* b = Make({W::CarGuid("wreckedLargeImpactVFX", TULM::Common::guid128_t(0x0E0F, 0, 0, 50))});
  for (WhiteboxCar* car : {a, b}) car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagWreck | 0u;
  // Invulnerability takes damage out of the picture, leaving the effect as the thing under test.
  a->m_GameplayFlags |= V::VEHICLE_FLAG_ISINVULNERABLE;
  b->m_GameplayFlags |= V::VEHICLE_FLAG_ISINVULNERABLE;
  hkContactPoint contact;
  contact.m_position = hkVector4(0.0f, 0.0f, 0.0f);
  contact.m_separatingNormal = hkVector4(0.0f, 1.0f, 0.0f);
  hkContactPointConfirmedEvent event;
  event.m_contactPoint = &contact;
  event.m_projectedVelocity = -20.0f;
  TULM::Time::g_simTimeElapsedMSec = 100000;
  // The time stamp is static and outlives a test, so it is reset. With the clock at 100000 ms the
  // first contact is then far past the 100 ms interval.
  WhiteboxCar::m_WreckedVFXTimer = 0;
  a->contactPointConfirmedCallback(event);
  b->contactPointConfirmedCallback(event);
  EXPECT_EQ(a->m_wreckImpactEffects + b->m_wreckImpactEffects, 1) << "one shared time stamp";
  // 101 ms is just over the interval, so the car that was held back may now make its effect.
  TULM::Time::g_simTimeElapsedMSec += 101;
  b->contactPointConfirmedCallback(event);
  EXPECT_EQ(b->m_wreckImpactEffects, 1);
  // The clock moves on again so that the interval is not the reason for a refusal; the weak speed
  // of 2 has to be.
  TULM::Time::g_simTimeElapsedMSec += 101;
  event.m_projectedVelocity = -2.0f;
  b->contactPointConfirmedCallback(event);
  EXPECT_EQ(b->m_wreckImpactEffects, 1) << "below the large threshold with no other effect set";
  // The clock is global, so it is put back for the tests that follow.
  TULM::Time::g_simTimeElapsedMSec = 0;
}

// While the player is aboard, each update feeds the gameplay tracker the
// car's speed in mph, a speed on foot of 0 and the car's health fraction;
// a car without him feeds nothing.
TEST_F(WhiteboxCarContactsTest, ThePlayersCarFeedsTheGameplayTrackerItsSpeedAndHealth) {
  // The car is not handed this object, yet its updates reach it, so it must be alive before the
  // first update.
  TULM::Modules::GameplayTracking tracking;
  WhiteboxCar* car = Make();
  ASSERT_NE(nullptr, car->GetChassis());
  world->setGravity(hkVector4(0, 0, 0));
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 10.0f});
  car->WhiteboxCarUpdate();
  EXPECT_EQ(tracking.m_VehicleSpeed.m_nCount, 0u) << "nobody aboard";
  car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagPlayerAboard;
  // A speed on foot of 3 is recorded first, so the 0 expected later must come from the car's
  // update.
  tracking.m_PedSpeed.AddValue(3.0f);
  car->m_Health = car->GetMaxHealth() * 0.5f;
  car->WhiteboxCarUpdate();
  EXPECT_EQ(tracking.m_VehicleSpeed.m_nCount, 1u);
  // 10 m/s times 2.2363636 is 22.36 mph.
  EXPECT_NEAR(tracking.m_VehicleSpeed.m_fValue, 22.363636f, 0.01f) << "10 m/s";
  EXPECT_FLOAT_EQ(tracking.m_PedSpeed.m_fValue, 0.0f);
  EXPECT_FLOAT_EQ(tracking.m_VehicleHealth.m_fValue, 0.5f);
}

// Runs two cars into each other through real world steps, pulls them apart, then lets them touch
// again and destroys them in contact. It follows health, damage zones and the count of live
// contact records, which must be back at 0 after either ending.
TEST_F(WhiteboxCarContactsTest, CarsThatCollideAreHurtOnceATouchAndReleaseEveryContactRecord) {
  WhiteboxCar* a = Make();
  WhiteboxCar* b = Make();
  ASSERT_NE(nullptr, a->GetChassis());
  // Stepping the world affects the car only if its body is in that same world, so this is settled
  // before the loop.
  ASSERT_EQ(world, a->GetChassis()->getWorld());
  world->setGravity(hkVector4(0, 0, 0));  // only the cars meet
  a->SetPosition(ZwV3d{0.0f, 1.0f, -6.0f});
  b->SetPosition(ZwV3d{0.3f, 1.0f, 6.0f});
  a->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 30.0f});
  // Both cars face +z. One drives forwards and the other backwards, hence front damage on a and
  // rear damage on b. They close at 60 m/s, or 2 m a tick, over a 12 m gap between centres, so
  // they meet long before tick 20.
  b->SetLinearVelocity(ZwV3d{0.0f, 0.0f, -30.0f});
  const float before = a->GetHealth();
  int touchingFrames = 0, records = 0;
  for (int i = 0; i < 40; ++i) {
    // The velocities are reversed halfway, leaving 20 ticks for the contact points to be removed.
    if (i == 20) {  // pulled apart
      a->SetLinearVelocity(ZwV3d{0.0f, 0.0f, -10.0f});
      b->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 10.0f});
    }
    TULM::Time::g_simTimeElapsedMSec += 33;
    world->stepDeltaTime(kCarTick);
    a->WhiteboxCarUpdate();
    if (!a->m_CollidedObjects.empty()) ++touchingFrames;
    // The largest count is kept because the records are released by the end; without it the final
    // 0 could also mean that none were ever made.
    records = std::max(records, WhiteboxCar::s_liveContactProperties);
  }
  ASSERT_GT(touchingFrames, 0) << "the cars met";
  EXPECT_GT(records, 0);
  // Default tuning: 30 % of the reference energy does the 20 of the maximum
  // percentage, once for the touch however many points it has.
  EXPECT_FLOAT_EQ(before - a->GetHealth(), 20.0f);
  EXPECT_FLOAT_EQ(a->GetHealth(), b->GetHealth());
  EXPECT_EQ(a->GetZoneLevel(V::DAMAGE_FRONT), 1u) << "hit at the front";
  EXPECT_EQ(b->GetZoneLevel(V::DAMAGE_REAR), 1u) << "b backed into it";
  EXPECT_EQ(b->m_lastDamageRecord.m_inflictor.Get(), static_cast<TULM::Framework::Entity*>(a));
  hkVector4 v;
  a->GetChassis()->getLinearVelocity(v);
  ASSERT_LT(v.m_z, 0.0f) << "pulled apart";
  EXPECT_TRUE(a->m_CollidedObjects.empty()) << "every point of the touch was removed";
  // An id of 0 marks a free scrape slot, so no slot may still point to a contact of the ended
  // touch.
  for (const V::VehicleDamage::ScrapeData& slot : a->m_activeScrapes) EXPECT_EQ(slot.contactPointId, 0u);
  EXPECT_EQ(0, WhiteboxCar::s_liveContactProperties) << "the last car told releases the shared record";

  // Cars removed while they touch: the world's hook takes the records.
  a->SetPosition(ZwV3d{0.0f, 1.0f, -6.0f});
  b->SetPosition(ZwV3d{0.0f, 1.0f, 6.0f});
  a->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 10.0f});
  b->SetLinearVelocity(ZwV3d{0.0f, 0.0f, -10.0f});
  // Stops at the first step that leaves the cars touching. At 20 m/s they close about 0.67 m a
  // tick, so 40 ticks cover the gap with room to spare.
  for (int i = 0; i < 40 && a->m_CollidedObjects.empty(); ++i) world->stepDeltaTime(kCarTick);
  ASSERT_GT(WhiteboxCar::s_liveContactProperties, 0);
  // Destroys both cars with the contact still live, so the records must be released by removing
  // the bodies and not by the cars drifting apart.
  cars.clear();
  EXPECT_EQ(0, WhiteboxCar::s_liveContactProperties);
  TULM::Time::g_simTimeElapsedMSec = 0;
}

// Keeps the payload of one message it links (registering it when no one has).
class WhiteboxContactsListener : public PXD::CEventHandler {
 public:
  // Whether the id was null is recorded before registering, since registering changes it. The id
  // is held by reference, so the registration is seen by whoever else uses the same one.
  WhiteboxContactsListener(PXD::CEventId& id, const char* name) : m_id(id), m_registered(id.IsNull()) {
    if (m_registered) RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  ~WhiteboxContactsListener() override {
    // The link goes before the id is unregistered, and the id is unregistered only if this object
    // registered it.
    UnLinkMsg(m_id);
    if (m_registered) UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(m_id)) return;
    ++count;
    // A message without a payload is still counted, but the last look is kept.
    if (const auto* d = static_cast<const TULM::Modules::BroadcastTemporaryInterestPointData*>(msg.pData)) look = *d;
  }
  PXD::CEventId& m_id;
  bool m_registered;
  int count = 0;
  TULM::Modules::BroadcastTemporaryInterestPointData look;
};

// Calls the contact callback directly with a built event, so the speed, the bodies and the mode
// are each under control. A separating contact with a car in full mode switches the simple car to
// full and starts its collision timer.
TEST_F(WhiteboxCarContactsTest, ACarHitByAFullCarGoesFullAndRemembersWhereItWasHit) {
  WhiteboxCar* simple = Make();
  WhiteboxCar* full = Make();
  ASSERT_NE(nullptr, simple->GetChassis());
  ASSERT_EQ(simple->GetHavokVehicleMode(), V::SIMPLE_HAVOK_VEHICLE_MODE);
  full->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
  // Both cars are made invulnerable, so repeated contacts change no health and the mode logic
  // stands alone.
  for (WhiteboxCar* car : {simple, full}) car->m_GameplayFlags |= V::VEHICLE_FLAG_ISINVULNERABLE;
  simple->SetPosition(ZwV3d{3.0f, 0.0f, 4.0f});
  hkContactPoint contact;
  contact.m_position = hkVector4(3.0f, 0.5f, 5.0f);
  contact.m_separatingNormal = hkVector4(0.0f, 0.0f, 1.0f);
  hkContactPointConfirmedEvent event;
  event.m_bodyA = full->GetChassis()->getCollidable();
  event.m_bodyB = simple->GetChassis()->getCollidable();
  event.m_contactPoint = &contact;

  // A negative projected velocity means that the bodies are still closing. With no return to
  // simple mode pending, such a contact is ignored and the timer stays below 0.
  event.m_projectedVelocity = -1.0f;
  simple->contactPointConfirmedCallback(event);
  EXPECT_EQ(simple->GetHavokVehicleMode(), V::SIMPLE_HAVOK_VEHICLE_MODE) << "not separating and nothing pending";
  EXPECT_LT(simple->m_CollisionTimer, 0.0f);

  event.m_projectedVelocity = 2.0f;
  simple->contactPointConfirmedCallback(event);
  EXPECT_EQ(simple->GetHavokVehicleMode(), V::FULL_HAVOK_VEHICLE_MODE);
  EXPECT_EQ(simple->m_vehicleTypeRestoreTimer, 100);
  EXPECT_EQ(simple->m_vehicleShouldRevertToSimple, 1);
  EXPECT_FLOAT_EQ(simple->m_CollisionTimer, 5.0f);
  // The stored place is the car's own position, z = 4, and not the contact point, which is at z =
  // 5.
  EXPECT_FLOAT_EQ(simple->m_CollisionLocation.z, 4.0f);
  // A second hit elsewhere renews the timer but keeps the first place.
  simple->SetPosition(ZwV3d{3.0f, 0.0f, 9.0f});
  // Lowered by hand so that a renewal to 5 can be told from a timer that was simply left alone.
  simple->m_CollisionTimer = 1.0f;
  event.m_projectedVelocity = -1.0f;  // the pending return lets it through
  simple->contactPointConfirmedCallback(event);
  EXPECT_FLOAT_EQ(simple->m_CollisionTimer, 5.0f);
  EXPECT_FLOAT_EQ(simple->m_CollisionLocation.z, 4.0f);
  // A body of no car: no car-to-car part.
  WhiteboxCar* third = Make();
  third->m_GameplayFlags |= V::VEHICLE_FLAG_ISINVULNERABLE;
  // With no bodies in the event there is no other car to find. The velocity is a separating one,
  // so it cannot be what stops the reaction.
  event.m_bodyA = nullptr;
  event.m_bodyB = nullptr;
  event.m_projectedVelocity = 3.0f;
  third->contactPointConfirmedCallback(event);
  EXPECT_LT(third->m_CollisionTimer, 0.0f);
}

// Switching the police light off only stops its effect, which keeps its
// handle: the light must still read as off, so that the horn's toggle
// switches it on again at the third press; a killed light is off too.
TEST_F(WhiteboxCarContactsTest, APoliceLightSwitchedOffReadsOffAndComesBackOn) {
  namespace F = TULM::Fulgor;
  // The effect system is global. It is built here in order, registry, manager, effect modules,
  // open, and taken down again at the end of the test.
  F::TEffectType::ResetRegistry();
  F::VFXManager_Init(nullptr);
  F::TEffectType::InitAllEffectModules();
  F::VFXManager_Open();
  const TULM::Common::guid128_t kLight{0xC0B, 0, 0, 1};
  W::VFXSequenceDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParseVFXSequenceDescription("sequence fx_light\nflags 0x4\nlifetime 9\nevent 0\n  type .tst 1\n",
                                             &desc, &error))
      << error;
  std::vector<std::uint8_t> image = W::WriteVFXSequence(desc);
  // The image stays in scope until after the matching unload at the end.
  F::TSFXSequencerInit* init =
      F::VFXManager::LoadInit(image.data(), static_cast<std::uint32_t>(image.size()), &kLight);
  ASSERT_NE(nullptr, init);
  WhiteboxCar* car = Make();
  EXPECT_FALSE(car->IsPoliceLightRunning());
  car->EnablePoliceLight(true);
  // Asking for the light before an effect is named must leave it off, which is why the id is
  // assigned only after this check.
  EXPECT_FALSE(car->IsPoliceLightRunning()) << "no light effect named";
  car->m_PoliceLightVFXguid = F::VFXGUID(kLight);
  for (int press = 0; press < 3; ++press) {
    SCOPED_TRACE(press);
    // Each press asks for the opposite of what the light reports, so a stopped light that still
    // read as on would be switched off again at the third press. The sequence is on, off, on.
    const bool on = !car->IsPoliceLightRunning();
    car->EnablePoliceLight(on);
    EXPECT_EQ(car->IsPoliceLightRunning(), on);
    EXPECT_FALSE(car->m_policeLightVfxHandle.IsEmpty()) << "stopped, not killed";
    EXPECT_EQ(on, press != 1);
  }
  // Unlike switching off, this ends the effect itself, so the next switch-on has to start a new
  // one.
  car->StopPolicelightVfx();
  EXPECT_FALSE(car->IsPoliceLightRunning());
  car->EnablePoliceLight(true);
  EXPECT_TRUE(car->IsPoliceLightRunning()) << "a new effect";
  // The car's effects end before the sequence they were made from is unloaded.
  car->StopAllRunningVfx();
  F::VFXManager::UnloadInit(init);
  F::VFXManager_Shutdown();
  F::TEffectType::ResetRegistry();
}

TEST_F(WhiteboxCarContactsTest, TheHornTurnsHeadsWithinFiveMetresForOneAndAHalfSeconds) {
  // The listener must be linked before the horn sounds, since it counts messages as they are sent.
  WhiteboxContactsListener listener(TULM::Modules::Sentient::iMsgBroadcastTemporaryInterestPoint,
                                    "iMsgBroadcastTemporaryInterestPoint");
  WhiteboxCar* car = Make();
  car->HonkHorn();
  ASSERT_EQ(listener.count, 1);
  EXPECT_FLOAT_EQ(listener.look.duration, 1.5f);
  // The radius is sent squared: 25 is 5 m times itself.
  EXPECT_FLOAT_EQ(listener.look.radiusSquared, 25.0f);
  EXPECT_FLOAT_EQ(listener.look.turnAngleMultiplier, 1.8f);
  EXPECT_FLOAT_EQ(listener.look.turnVelMultiplier, 2.5f);
  EXPECT_FLOAT_EQ(listener.look.interestPoint.m_minTime, 0.5f);
  EXPECT_FLOAT_EQ(listener.look.interestPoint.m_maxTime, 1.5f);
}

// A model client with no frame, for a bare instance.
class WhiteboxDamageClient : public TULM::Framework::MetaModelInstance::Client {
 public:
  ZwFrame* GetFrame() override { return nullptr; }
};

// Tests the rules as plain functions first, then the state object that applies them. A zone word
// packs eight zones as hex digits, each holding a damage level; a part shows when its visibility
// mask meets the zones' classes and its summed levels lie within its limits.
TEST(WhiteboxCarModelParts, ZoneClassesAndSummedLevelsChooseTheDamageParts) {
  using S = V::VehicleDamageState;
  EXPECT_EQ(S::ClassWord(0), 0x11111111u) << "zone word 0 is class 1 everywhere";
  EXPECT_EQ(S::ClassWord(0x00000001u), 0x11111111u) << "level 1 is class 1";
  // Read digit by digit: level 15 gives class 8, level 8 class 4, level 4 class 2 and level 0
  // class 1. A class is a single bit, so a part's mask can accept several classes.
  EXPECT_EQ(S::ClassWord(0xF0000084u), 0x81111142u);
  // The selection names the zones to add: 0x11 takes the two lowest digits, 5 + 3 = 8. With 0x111
  // the third digit, 15, joins them and makes 23.
  EXPECT_EQ(S::SummedLevels(0x00000F35u, 0x00000011u), 8u);
  EXPECT_EQ(S::SummedLevels(0x00000F35u, 0x00000111u), 23u);
  struct Case {
    const char* what;
    std::uint32_t zones, visibility, selection, minSum, maxSum;
    bool shows;
  };
  // For the dented front, level 9 gives class 4, which the mask 4 accepts. The selected sum is 9:
  // allowed by 0 to 15, too high for 0 to 8 and too low for 10 to 15. With nothing selected the
  // sum is 0, which fits limits of 0 and 0.
  const Case cases[] = {
      {"undamaged shows a class-1 part of any zone", 0u, 0x00001000u, 0u, 0u, 0u, true},
      {"undamaged hides a class-2 part", 0u, 0x00002000u, 0u, 0u, 0u, false},
      {"a dented front shows its class-4 part", 0x00000009u, 0x00000004u, 0x1u, 0u, 15u, true},
      {"above the maximum sum", 0x00000009u, 0x00000004u, 0x1u, 0u, 8u, false},
      {"below the minimum sum", 0x00000009u, 0x00000004u, 0x1u, 10u, 15u, false},
      {"absent sums count as 0", 0x00000009u, 0x00000004u, 0u, 0u, 0u, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(S::Shows(c.zones, c.visibility, c.selection, c.minSum, c.maxSum), c.shows);
  }

  WhiteboxDamageClient client;
  TULM::Framework::MetaModelInstance instance(client, nullptr);
  // The state is driven by hand on an instance without a model, which is enough because the test
  // counts updates and flags, not drawn parts.
  TULM::Framework::MM_State mm{};
  S state(mm, instance);
  using I = TULM::Framework::MetaModelInstance;
  // Whether the state asked its instance for an update (and a refresh)
  // since the last look; looking clears both.
  auto asked = [&] {
    // Both bits must be set, hence the comparison with the full mask and not just a test for
    // non-zero.
    const bool marked = (instance.GetFlags() & (I::kVariablesChanged | I::kRefreshPending)) ==
                        (I::kVariablesChanged | I::kRefreshPending);
    instance.MarkForUpdate(false);
    instance.Render();
    return marked;
  };
  state.Activate();
  EXPECT_TRUE(asked()) << "activating asks for an update";
  state.Update(nullptr);
  EXPECT_EQ(state.m_partUpdates, 1) << "dirty from the start";
  // The zone word is already 0, so setting it to 0 must neither mark the state dirty nor ask for
  // an update.
  state.SetVariable(S::kZoneStateVariable, 0u);
  state.Update(nullptr);
  EXPECT_EQ(state.m_partUpdates, 1) << "the same value does not update";
  EXPECT_FALSE(asked());
  state.SetVariable(0x12345678u, 5u);
  state.Update(nullptr);
  EXPECT_EQ(state.m_partUpdates, 1) << "another variable is not taken";
  EXPECT_FALSE(asked());
  state.SetVariable(S::kZoneStateVariable, 0x9u);
  EXPECT_TRUE(asked()) << "a new zone word asks for an update";
  state.Update(nullptr);
  EXPECT_EQ(state.m_partUpdates, 2);
  EXPECT_EQ(state.m_zoneState, 0x9u);
}

// A car metamodel of the sample as its description gives it, read by the
// project's reader: one damage state, holding every part.
void ReadSampleMetaModel(const std::string& path, W::MetaModelContents* contents) {
  std::ifstream file(std::string(QUILLMOOR_SAMPLE_DIR) + path);
  // A fatal failure returns from this function alone and would leave the contents partly filled,
  // so callers wrap the call to stop their own test as well.
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  ASSERT_TRUE(W::ParseMetaModelDescription(text.str(), contents, &error)) << error;
  ASSERT_EQ(contents->states.size(), 1u);
  EXPECT_EQ(contents->states[0].object.className, "VehicleDamageState");
  EXPECT_EQ(contents->states[0].parts.size(), contents->parts.size()) << "the one state holds every part";
}

// The city car's metamodel, as its description gives it: which of its
// damage parts show at a zone word. The body and glass (drawn at alpha 160)
// show at every level; each zone's dent from its level 4; the lamps lit
// until their zone passes level 7 (where the car puts the lights out), then
// broken.
TEST(WhiteboxCarModelParts, TheCityCarShowsEachZonesDentAndItsLampsByLevel) {
  W::MetaModelContents contents;
  ASSERT_NO_FATAL_FAILURE(ReadSampleMetaModel("/streams/city/cars/car.metamodel", &contents));
  using S = V::VehicleDamageState;
  // Gives the value of one attribute of a part, or 0 when the part does not have it. The 0 fits
  // the display rule, where absent limits count as 0.
  auto word = [](const W::MetaModelObjectDesc& part, std::uint32_t id) {
    for (const W::MetaModelAttributeDesc& a : part.attributes)
      if (a.id == id) return a.value.word;
    return 0u;
  };
  // Gives the names of the masked parts that show at a zone word. Parts without a visibility mask
  // are left out because no zone word changes them.
  auto shown = [&](std::uint32_t zones) {
    std::set<std::string> names;
    for (const W::MetaModelObjectDesc& part : contents.parts) {
      const std::uint32_t visibility = word(part, S::kVisibilityAttribute);
      if (visibility == 0) continue;  // left as it is: always shown
      if (S::Shows(zones, visibility, word(part, S::kZoneSelectAttribute), word(part, S::kMinSumAttribute),
                   word(part, S::kMaxSumAttribute)))
        names.insert(part.name);
    }
    return names;
  };
  const std::set<std::string> lit{"headlights_lit", "taillights_lit"};
  const struct {
    std::uint32_t zones;
    std::set<std::string> parts;
  } cases[] = {
      {0x00000000u, lit},
      {0x00000003u, lit},
      {0x00000007u, {"dent_front", "headlights_lit", "taillights_lit"}},
      {0x0000000Fu, {"dent_front", "headlights_broken", "taillights_lit"}},
      {0x00004000u, {"dent_driver_door", "headlights_lit", "taillights_lit"}},
      {0x00500600u, {"dent_passenger_front", "dent_driver_rear", "headlights_lit", "taillights_lit"}},
      {0x90000000u, {"dent_rear", "headlights_lit", "taillights_broken"}},
  };
  for (const auto& c : cases) EXPECT_EQ(shown(c.zones), c.parts) << std::hex << c.zones;
  for (const W::MetaModelObjectDesc& part : contents.parts) {
    if (part.name != "glass") continue;
    EXPECT_EQ(part.className, "VehicleDamageModelPart");
    EXPECT_EQ(word(part, V::VehicleDamageModelPart::kAlphaAttribute), 160u);
    EXPECT_EQ(word(part, S::kVisibilityAttribute), 0u);
  }
}

// Riders are seen only through a car's glass: every car metamodel of the
// sample (the city car's, the traffic and police car's and the car doors'
// car's) draws the cabin as a damage part translucent at every zone word,
// in the damage state that holds all its parts. The traffic car's model is
// embedded by several streams, so it and its meshes have ids whose first
// word is 0 (one resource, counted by each stream).
TEST(WhiteboxCarModelParts, EveryCarModelOfTheSampleShowsItsRidersThroughGlass) {
  const struct {
    const char* path;
    bool shared;
  } models[] = {
      {"/streams/city/cars/car.metamodel", false},
      {"/streams/city/traffic/car.metamodel", true},
      {"/streams/city/car_doors/door_car.metamodel", false},
  };
  using S = V::VehicleDamageState;
  for (const auto& m : models) {
    SCOPED_TRACE(m.path);
    W::MetaModelContents contents;
    ASSERT_NO_FATAL_FAILURE(ReadSampleMetaModel(m.path, &contents));
    int glassParts = 0;
    for (const W::MetaModelObjectDesc& part : contents.parts) {
      if (part.name != "glass") continue;
      ++glassParts;
      EXPECT_EQ(part.className, "VehicleDamageModelPart");
      // The defaults stand for absent attributes: without an alpha the glass is not translucent
      // and fails the check, while without a mask it shows at every zone word and passes.
      bool translucent = false, masked = false;
      for (const W::MetaModelAttributeDesc& a : part.attributes) {
        // The alpha is the low byte of the word; 255 is opaque, so anything below it is
        // see-through.
        if (a.id == V::VehicleDamageModelPart::kAlphaAttribute) translucent = (a.value.word & 0xFFu) < 255u;
        if (a.id == S::kVisibilityAttribute) masked = a.value.word != 0;
      }
      EXPECT_TRUE(translucent) << "the glass is drawn below alpha 255";
      EXPECT_FALSE(masked) << "the glass shows at every zone word";
    }
    EXPECT_EQ(glassParts, 1);
    // The first word of the id must be 0 for the shared model and must not be 0 for the others.
    EXPECT_EQ(contents.guid.m_data[0] == 0, m.shared);
    if (!m.shared) continue;
    for (const W::MetaModelAssetDesc& a : contents.assets) {
      EXPECT_EQ(a.guid.m_data[0], 0u) << a.name << ": a shared model's meshes are shared too";
    }
  }
}

TEST(WhiteboxCarModelParts, AnAlphaBelow255DrawsTheMeshesTranslucent) {
  TULM::Framework::MeshPluginClumpData data{};
  // The flags start with another bit set, so that a write which replaced them all instead of
  // changing one would show up.
  data.uiFlags = 0x01;
  V::VehicleModelsSetAlphaLevelTask::Apply(data, 254);
  EXPECT_EQ(data.uiAlpha, 254);
  EXPECT_EQ(data.uiFlags, 0x01 | TULM::Framework::MESHCLUMP_TRANSLUCENT);
  V::VehicleModelsSetAlphaLevelTask::Apply(data, 255);
  EXPECT_EQ(data.uiAlpha, 255);
  EXPECT_EQ(data.uiFlags, 0x01) << "opaque again, the other flags kept";
  V::VehicleModelsSetAlphaLevelTask::Apply(data, 160);
  EXPECT_NE(data.uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT, 0);
  V::VehicleModelsSetAlphaLevelTask task(7);
  task.Execute(nullptr);  // no clump: nothing
}

// A car shoved sideways into a kerb and thrown into a roll: with the
// driver's anti-roll constraint it stays within 75 degrees of level; the
// same throw without the constraint tips it further.
TEST_F(WhiteboxCarContactsTest, ACarThrownOffAKerbStaysWithinSeventyFiveDegreesOfLevelWhileDriven) {
  MakeGround();
  // The kerb: 20 cm high, along the car's right side.
  hkBoxShape* box = new hkBoxShape(hkVector4(0.25f, 0.1f, 10.0f));
  hkRigidBodyCinfo info;
  info.m_shape = box;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_position = hkVector4(1.6f, 0.1f, 0.0f);
  hkRigidBody* kerb = new hkRigidBody(info);
  box->removeReference();
  world->addEntity(kerb);
  const float limit = 1.3089969f;  // 75 degrees
  struct Case {
    const char* what;
    bool driven;
  };
  for (const Case& c : {Case{"driven, the constraint on", true}, Case{"nobody driving", false}}) {
    SCOPED_TRACE(c.what);
    WhiteboxCar* car = Make();
    ASSERT_TRUE(car->IsInitialized());
    // The ground check the car's tick runs: found, so full physics moves
    // it (a car without support ground is held where it is).
    bool supported = true;
    car->ReactToStateOfSupportGeometry(supported);
    car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
    hkRigidBody* chassis = car->GetChassis();
    chassis->setPosition(hkVector4(0.0f, 0.6f, 0.0f));
    TULM::Time::g_simTimeElapsedMSec = 1000;
    // Starting the driver is what brings the anti-roll constraint in; the other run leaves it out.
    if (c.driven) car->m_pPlayerDriver->StartVehicle();
    // Lets the car settle on its wheels before the shove, so that both runs start from rest.
    Step(30);
    // Shoved toward the kerb and tipped over it, as a hard side hit does.
    chassis->setLinearVelocity(hkVector4(8.0f, 0.0f, 0.0f));
    // A negative turn about z tips the car's top towards +x, the same way it is pushed, so it
    // rolls over the kerb and not back from it.
    chassis->setAngularVelocity(hkVector4(0.0f, 0.0f, -7.0f));
    float most = 0.0f;
    // 180 steps of a sixtieth are three seconds, long enough for the roll to reach its peak.
    for (int i = 0; i < 180; ++i) {
      TULM::Time::g_simTimeElapsedMSec += 16;
      if (c.driven) car->m_pPlayerDriver->Update(1.0f / 60.0f);
      Step();
      hkTransform t;
      chassis->getTransform(t);
      // Column 1 is the car's up axis and its y is the cosine of the tilt, 1 when level and about
      // 0.26 at 75 degrees. The clamp keeps a rounding error just past 1 from turning acos into
      // NaN. The peak is kept because the car may settle back.
      most = std::max(most, std::acos(std::clamp(t.getRotation().getColumn(1).m_y, -1.0f, 1.0f)));
    }
    if (c.driven) {
      // The margin of 0.05 radians, about 3 degrees, allows for the solver giving a little at the
      // limit.
      EXPECT_LE(most, limit + 0.05f) << "tilted " << most * 57.29578f << " degrees";
      car->m_pPlayerDriver->StopVehicle();
    } else {
      EXPECT_GT(most, limit + 0.05f) << "the throw alone tips it past the limit";
    }
    // The car goes before the next run, so that the second car does not start inside the first.
    cars.clear();
  }
  TULM::Time::g_simTimeElapsedMSec = 0;
  world->removeEntity(kerb);
  kerb->removeReference();
}

// Hands out the test's clump for every "TULM_MESH" resource.
class WhiteboxCarClumpHandler : public PXD::CResourceHandler {
 public:
  WhiteboxCarClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // The resource bytes are ignored and the same clump is returned each time. The handler does not
  // own it: the fixture makes it and destroys it in TearDown, so unloading does nothing.
  void* LoadResource(CResourceLoadInfo&) override { return clump; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* clump = nullptr;
};

// A car with a model of two parts, the body (a plain model part) and the
// glass (a damage part of alpha 160), both over the test's clump.
class WhiteboxCarModelAlphaTest : public WhiteboxCarContactsTest {
 protected:
  // Reserves room for the mesh data in every clump and keeps its offset. The callbacks get the
  // whole object and a byte offset, so they add the two to find the data. The copy callback
  // carries alpha and flags over to a cloned clump.
  void RegisterPlugins() override {
    using TULM::Framework::MeshPluginClumpData;
    TULM::Framework::giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(MeshPluginClumpData), TULM::Framework::kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          TULM::Framework::MeshPlugin_ConstructClumpData(
              *reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr,
        [](void* d, const void* s, std::int32_t off, std::int32_t) -> void* {
          TULM::Framework::MeshPlugin_CopyClumpData(
              *reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(d) + off),
              *reinterpret_cast<const MeshPluginClumpData*>(static_cast<const std::uint8_t*>(s) + off));
          return d;
        });
  }
  void SetUp() override {
    WhiteboxCarContactsTest::SetUp();
    if (HasFatalFailure()) return;
    // An offset of 0 is the value outside this fixture, so a positive one proves that the plugin
    // was registered before the first clump is made below.
    ASSERT_GT(TULM::Framework::giMeshPluginClumpDataOffset, 0);
    mgr = std::make_unique<TULM::Framework::MetaModelMgr>(&alloc, &alloc);
    // The state, part and vehicle classes are registered before the model is loaded, since the
    // model names them by class.
    mgr->RegisterStateFactory(TULM::Common::HashString_SDBM("State"), &TULM::Framework::NS_MetaModel::State::Create);
    TULM::Framework::RegisterMetaModelParts(*mgr);
    V::RegisterVehicleMetaModelClasses(*mgr);
    handler = std::make_unique<WhiteboxCarClumpHandler>();
    source = ZpClumpCreate();
    ZpClumpSetFrame(source, ZwFrameCreate());
    ZpAtomic* atomic = ZpAtomicCreate();
    ZpAtomicSetFrame(atomic, ZpClumpGetFrame(source));
    _zpClumpAddAtomic(source, atomic);
    // The handler needs its clump before the mesh resource is loaded, because that load returns
    // it.
    handler->clump = source;
    Load(kClumpId, "TULM_MESH", {0});
    W::MetaModelContents c;
    c.assets = {{"car", "models/car", TULM::Framework::kClumpResourceTypeId, kClumpId}};
    // Both parts name the same mesh asset but end up with different alphas, so each part must draw
    // from mesh data of its own.
    c.parts = {{"ModelPart", "body", {{"Model", W::MetaModelValue::Asset(0)}}},
               {"VehicleDamageModelPart",
                "glass",
                {{"Model", W::MetaModelValue::Asset(0)},
                 {"", W::MetaModelValue::UInt(160), {}, V::VehicleDamageModelPart::kAlphaAttribute}}}};
    c.states = {W::MetaModelStateDesc{}};
    // These are indices into the part list above: 0 the body, 1 the glass. MeshOf uses the same
    // order.
    c.states[0].parts = {0, 1};
    Load(kModelId, "MetaModel", W::WriteMetaModel(c));
    TULM::Framework::EntityModelClient::InstallEntityModelServices();
  }
  void TearDown() override {
    // Cars go first because they hold instances of the model. The services, the handler, the
    // manager and the shared clump follow, and the base fixture's world comes down after them.
    cars.clear();
    TULM::Framework::EntityModelClient::RemoveEntityModelServices();
    handler.reset();
    mgr.reset();
    if (source != nullptr) ZpClumpDestroy(source);
    TULM::Framework::MetaModelInstance::s_pClumpPartFactory = nullptr;
    WhiteboxCarContactsTest::TearDown();
    // The offset is global, so it is cleared for tests that do not register the plugin.
    TULM::Framework::giMeshPluginClumpDataOffset = 0;
  }
  void Load(const TULM::Common::guid128_t& id, const char* type, Bytes bytes) {
    // The bytes move to a buffer on the heap that the fixture keeps, so the address given to the
    // stream stays valid when more streams are added.
    streams.push_back(std::make_unique<Bytes>(std::move(bytes)));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back()->size());
    s.Type.memory.memBlock = streams.back()->data();
    ASSERT_NE(nullptr, PXD::CResourceManager::LoadResource("asset", &id, TULM::Common::HashString_SDBM(type), &s,
                                                           s.Type.memory.nSize));
  }
  static const TULM::Framework::MeshPluginClumpData& MeshOf(const WhiteboxCar& car, std::uint32_t part) {
    // The cast is unchecked, so this is for model parts alone; both parts of the test model are.
    auto* p = static_cast<TULM::Framework::ModelPart*>(car.GetMetaModelInstance()->GetPartEntry(part).part);
    return *TULM::Framework::MeshPlugin_GetClumpData(p->GetClump());
  }

  const TULM::Common::guid128_t kClumpId{0xC17E0730, 0, 0, 1};
  const TULM::Common::guid128_t kModelId{0xC17E0731, 0, 0, 1};
  qmtest::MallocAllocator alloc;
  std::unique_ptr<TULM::Framework::MetaModelMgr> mgr;
  std::unique_ptr<WhiteboxCarClumpHandler> handler;
  ZpClump* source = nullptr;
  std::vector<std::unique_ptr<Bytes>> streams;
};

// The car's alpha pass writes the car's alpha into every clump of its model;
// the glass keeps its own alpha, scaled by the car's, so riders are seen
// through it at full alpha and it fades with the car.
TEST_F(WhiteboxCarModelAlphaTest, TheGlassKeepsItsOwnAlphaScaledByTheCars) {
  WhiteboxCar* car = Make();
  PXD::CResource* model = PXD::CResourceManager::FindResourceById(&kModelId);
  ASSERT_NE(nullptr, model);
  car->AttachModel(model);
  ASSERT_NE(nullptr, car->GetMetaModelInstance());
  ASSERT_EQ(car->GetMetaModelInstance()->GetNumParts(), 2u);
  const struct {
    float carAlpha;
    bool force;
    int body, glass;
  } cases[] = {
      {0.5f, false, 128, 80}, {1.0f, false, 255, 160}, {1.0f, true, 255, 160},
      {0.25f, false, 64, 40}, {0.0f, false, 0, 0},     {1.0f, false, 255, 160},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "car alpha " << c.carAlpha << (c.force ? " forced" : ""));
    car->SetAlpha(c.carAlpha);
    car->ApplyAlpha(c.force);
    EXPECT_EQ(MeshOf(*car, 0).uiAlpha, c.body);
    EXPECT_EQ(MeshOf(*car, 1).uiAlpha, c.glass);
    EXPECT_NE(MeshOf(*car, 1).uiFlags & TULM::Framework::MESHCLUMP_TRANSLUCENT, 0) << "the glass is see-through";
  }
  // An unchanged alpha leaves the clumps as they are.
  car->SetAlpha(1.0f);
  // Same alpha and not forced, so the pass has nothing to do; the glass must not be scaled a
  // second time or overwritten with the car's 255.
  car->ApplyAlpha(false);
  EXPECT_EQ(MeshOf(*car, 1).uiAlpha, 160);
}

}  // namespace
