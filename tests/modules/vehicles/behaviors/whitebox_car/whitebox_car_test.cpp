// The game car built from writer-made packets on the physics layer: its
// section's commands (ranges, cover selectors, the degree and second
// conversions, refused ids), the seats and doors, the drivers it answers
// for, the fade-in, the damage bands with their upper bounds, the burn-out
// explosion (once, never for an invulnerable car), the die fade and the
// deletion, and the cap on window bodies.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <sstream>
#include <string>

#include "foundation/rand_float.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/collision_filter.h"
#include "physics/world_object_properties.h"
#include "physkit/phantom.h"
#include "physkit/world.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/vehicles/player_wheeled_vehicle_driver.h"
#include "writers/car_packet_writer.h"
#include "../../../../physics/prop_test_support.h"
#include "../../../../support/channel_reports.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Vehicles::WhiteboxCar;
namespace V = TULM::Vehicles;
using Bytes = std::vector<std::uint8_t>;

// One simulation step. The timing checks below count in whole steps of it, so 0.5 s is 15 ticks
// and 2 s is 60.
constexpr float kTick = 1.0f / 30.0f;

// Gives each test the physics world of PropWorld with the test car's chassis already dispatched,
// because a car looks its chassis up by id while it is built. The cars made by a test belong to
// the fixture and live until TearDown unless the test clears them itself.
class WhiteboxCarTest : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    // A fatal failure in the base's SetUp only returns from that function, so without this check
    // the dispatch below would go on with a half-built world.
    if (HasFatalFailure()) return;
    // Both frame times get the same step, so that one call of WhiteboxCarTick stands for kTick
    // seconds whichever of the two a timer reads.
    TULM::Time::g_simFrameTimeInSec = kTick;
    TULM::Time::g_frameTimeSec = kTick;
    Dispatch(restest::Section({restest::Full(restest::Asset("chassis", W::kTestCarChassisId, "HKO",
                                                            proptest::Resource(W::TestCarChassisDescription())))}));
  }
  void TearDown() override {
    // The cars go before the base's teardown, while the world that holds their bodies and phantoms
    // still exists.
    cars.clear();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PropWorld::TearDown();
  }
  // Builds a car in two steps from one packet, first the constructor and then HandleAttributes,
  // which reads the sections. The pointer returned is not the caller's to delete. It stays valid
  // when more cars are made, since growth of the vector moves the owning pointers and not the
  // cars.
  WhiteboxCar* Make(const W::CarDescription& d) {
    const Bytes bytes = W::WriteCarPacket(d);
    EXPECT_FALSE(bytes.empty()) << "every name is the section's";
    const PXD::CAttributePacket& packet = Bind(bytes);
    cars.push_back(std::make_unique<WhiteboxCar>(packet, 0x4000));
    cars.back()->HandleAttributes(packet);
    return cars.back().get();
  }
  // Appends the given values to the second named section of the standard description, behind what
  // is already there. A test with nothing to add passes an explicitly typed empty vector, which
  // selects this overload over the one taking a description.
  WhiteboxCar* Make(std::vector<W::CarNamedValue> carValues) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    for (W::CarNamedValue& v : carValues) d.named[1].values.push_back(std::move(v));
    return Make(d);
  }
  static void Ticks(WhiteboxCar& car, float seconds) {
    // The quotient is rounded because kTick is not exact in binary: 2 s over kTick may come out
    // just under 60, and truncation would then lose a tick.
    for (int n = static_cast<int>(std::lround(seconds / kTick)); n > 0; --n) car.WhiteboxCarTick();
  }
  std::vector<std::unique_ptr<WhiteboxCar>> cars;
};

// Counts one message it links under a name, keeping the source of the last
// avoid-street payload.
class Counter : public PXD::CEventHandler {
 public:
  // m_registered is decided before RegisterMsg fills the id in. If the id was already registered
  // elsewhere, the counter only links to it and leaves the registration alone.
  explicit Counter(PXD::CEventId& id, const char* name) : m_id(id), m_registered(id.IsNull()) {
    if (m_registered) RegisterMsg(m_id, name);
    LinkMsg(m_id);
  }
  // Undoes the constructor in reverse, unlinking while the id is still valid, and unregisters only
  // an id this counter registered itself.
  ~Counter() override {
    UnLinkMsg(m_id);
    if (m_registered) UnRegisterMsg(m_id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  // A reference, so that registration fills in the caller's own id, the one the sender uses, and
  // not a private copy that would never match.
  PXD::CEventId& m_id;
  bool m_registered;
  int count = 0;
};

// The four shorthands keep the value lists readable: floats, one word, a text and a guid.
W::CarNamedValue F(const char* name, std::vector<float> v) { return W::CarFloats(name, std::move(v)); }
W::CarNamedValue U(const char* name, std::uint32_t v) { return W::CarWord(name, v); }
W::CarNamedValue T(const char* name, const char* v) { return W::CarText(name, v); }
// The guids made here differ only in their last word, so a check can rebuild one from the same
// number, as the burn effect's does with 38.
W::CarNamedValue G(const char* name, std::uint32_t w) {
  return W::CarGuid(name, TULM::Common::guid128_t(0x0E0F, 0, 0, w));
}

// Each value goes through one conversion or selector, and the checks read the car's fields
// directly. A second packet then mixes refused values with a good one.
TEST_F(WhiteboxCarTest, TheSectionSetsTheCarsFieldsAndIgnoresWhatItDoesNotKnow) {
  WhiteboxCar* car = Make({
      U("createPriority", 2),
      F("extraCameraPitch", {0.25f}),
      T("seatRearLeftBone", "no_such_bone"),
      F("blocker2", {1.0f, 2.0f, 3.0f}),
      F("cover7", {4.0f, 5.0f, 6.0f}),
      F("coverCone0", {0.5f, 0.0f, 1.0f}),
      U("frontCoverStanding", 1),
      U("rearCoverCrouch", 1),
      U("coverType4", 1),
      U("coverType5", 1),
      U("coverType6", 0),
      U("coverType7", 9),
      G("burnVFX", 38),
      U("stealable", 0x01000000u),  // a bool is the word's top byte
      U("controllingFamily", 9),
      U("gameplayFlags", V::VEHICLE_FLAG_SPAWN_VISIBLE | V::VEHICLE_FLAG_HAS_REAR_SEATING),
      F("playerMaxSteeringAngle", {45.0f}),
      F("handBrakeResetTime", {2.5f}),
      F("handBrakeTorqueRollFactor", {0.5f}),
  });
  EXPECT_EQ(car->m_createPriority, 2);
  EXPECT_FLOAT_EQ(car->m_ExtraCameraPitch, 0.25f);
  EXPECT_EQ(car->m_LocatorBoneInfo[2].m_word, TULM::Framework::BoneInfo::kRoot) << "an unknown bone gives the root";
  EXPECT_FLOAT_EQ(car->m_blockerInfo[2].z, 3.0f);
  EXPECT_FLOAT_EQ(car->m_coverInfo[7].y, 5.0f);
  EXPECT_FLOAT_EQ(car->m_coverCone[0].x, 0.5f);
  // The one frontCoverStanding word sets both front nodes, and the two get opposite sides.
  EXPECT_EQ(car->m_coverType[0], V::COVER_TYPE_RIGHT_STANDING);
  EXPECT_EQ(car->m_coverType[1], V::COVER_TYPE_LEFT_STANDING);
  EXPECT_EQ(car->m_coverType[2], V::COVER_TYPE_CROUCH) << "31 reads the other way round";
  EXPECT_EQ(car->m_coverType[3], V::COVER_TYPE_CROUCH);
  // For these nodes the selector 1 means standing, with the side taken from the node's parity, and
  // 0 means crouching. The 9 given to node 7 is no selector, and that node ends up with no cover.
  EXPECT_EQ(car->m_coverType[4], V::COVER_TYPE_LEFT_STANDING) << "even nodes stand on the left";
  EXPECT_EQ(car->m_coverType[5], V::COVER_TYPE_RIGHT_STANDING);
  EXPECT_EQ(car->m_coverType[6], V::COVER_TYPE_CROUCH);
  EXPECT_EQ(car->m_coverType[7], V::COVER_TYPE_NONE);
  EXPECT_TRUE(car->m_OnBurnVFXguid == TULM::Common::guid128_t(0x0E0F, 0, 0, 38));
  EXPECT_NE(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagStealable, 0u);
  EXPECT_EQ(car->m_ControllingFamily, 9);
  EXPECT_TRUE(car->HasRearSeating());
  EXPECT_FLOAT_EQ(car->GetAlpha(), 1.0f) << "spawned visible";
  // The stored value is not in radians, which would be about 0.785 for 45 degrees; here 45 degrees
  // come out as 1.
  EXPECT_FLOAT_EQ(car->m_PlayerMaxSteeringAngle, 1.0f) << "45 degrees";
  V::TuningModifiersForBraking braking;
  car->FillInTuningModifiersForBraking(braking);
  // The packet gives seconds and the field holds whole milliseconds: 2.5 becomes 2500.
  EXPECT_EQ(braking.resetTime, 2500u);
  EXPECT_FLOAT_EQ(braking.torqueRollFactor, 0.5f);
  // Not among the values passed above, so it shows what a car has without an override. The band
  // test further down relies on the same 0.6.
  EXPECT_FLOAT_EQ(car->m_LightSmokeVfxThreshold, 0.6f);
  EXPECT_FLOAT_EQ(car->GetMaxHealth(), 1000.0f) << "the damage half's section";

  // Ids above 79 and cover selectors outside their values change nothing.
  W::ChunkedPacketWriter w("WhiteboxCar");
  // Id 80 is just past the last known one and 5 is no value for the cover selector 30. The valid
  // id 0 comes last, so its 3 arriving in m_createPriority shows that reading went on past both
  // refused entries.
  w.Section("WhiteboxCar").Float(80, 7.0f).Word(30, 5).Word(0, 3);
  const PXD::CAttributePacket& again = Bind(w.Finish());
  car->HandleAttributes(again);
  EXPECT_EQ(car->m_createPriority, 3);
  EXPECT_EQ(car->m_coverType[0], V::COVER_TYPE_RIGHT_STANDING);
}

// Converting a float outside the range of an unsigned integer is undefined in C++, so the limits
// have to be applied before the cast. Negative times and NaN become 0; 1e10 s would be 1e13 ms,
// far above the 4294967295 that fits, and gives that maximum.
TEST_F(WhiteboxCarTest, TheResetTimeSaturatesInsteadOfWrapping) {
  struct Case {
    float seconds;
    std::uint32_t ms;
  };
  const Case cases[] = {{-1.0f, 0u},
                        {std::nanf(""), 0u},
                        {0.0f, 0u},
                        {1.5f, 1500u},
                        {1e10f, std::numeric_limits<std::uint32_t>::max()}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    WhiteboxCar* car = Make({F("handBrakeResetTime", {c.seconds})});
    EXPECT_EQ(car->m_handBrakeResetTime, c.ms);
  }
}

// Seats have the ids 6 to 9 and doors 10 to 13, so a seat's door is its id plus 4 and its seat
// index is its id minus 6. Seat 8, for example, pairs with door 12 and has index 2.
TEST_F(WhiteboxCarTest, FourSeatsAndFourDoorsPairedByFour) {
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  EXPECT_EQ(car->GetTotalNumSeatLocators(), 4u);
  WhiteboxCar::VehicleLocator l, other;
  std::vector<std::uint32_t> doors, seats;
  // The locator is both input and output: the Next call reads the id left by the call before and
  // moves it on, so the same variable has to be passed through the whole loop.
  for (bool more = car->GetFirstEntryLocator(l); more; more = car->GetNextEntryLocator(l)) doors.push_back(l.m_LocatorID);
  for (bool more = car->GetFirstSeatLocator(l); more; more = car->GetNextSeatLocator(l)) seats.push_back(l.m_LocatorID);
  EXPECT_EQ(doors, (std::vector<std::uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(seats, (std::vector<std::uint32_t>{6, 7, 8, 9}));
  // The expected idle animation of each seat, in the order of the seat indices.
  const std::uint32_t idle[] = {0x39625C02, 0x7B1E1902, 0x45B68994, 0xCBD4F2B9};
  for (std::uint32_t seat = 6; seat <= 9; ++seat) {
    l.m_LocatorID = seat;
    ASSERT_TRUE(car->GetSeatLocatorAssociatedExitLocator(l, other));
    EXPECT_EQ(other.m_LocatorID, seat + 4);
    ASSERT_TRUE(car->GetEntryLocatorAssociatedSeatLocator(other, l));
    EXPECT_EQ(l.m_LocatorID, seat);
    // Starts at a value no seat has, so a conversion that returned true without writing the index
    // would be noticed.
    unsigned int index = 99;
    ASSERT_TRUE(car->ConvertSeatLocatorToSeatIndex(l, index));
    EXPECT_EQ(index, seat - 6);
    ASSERT_TRUE(car->ConvertSeatIndexToSeatLocator(index, other));
    EXPECT_EQ(other.m_LocatorID, seat);
    EXPECT_EQ(car->GetIdleAnim(l), idle[seat - 6]);
  }
  // Outside the ranges: no pairing, and no seat index past the table.
  unsigned int index = 0;
  // The ids next to the border between the ranges: 9 is the last seat and so no door, 10 is the
  // first door and so no seat.
  l.m_LocatorID = 9;
  EXPECT_FALSE(car->GetEntryLocatorAssociatedSeatLocator(l, other));
  l.m_LocatorID = 10;
  EXPECT_FALSE(car->GetSeatLocatorAssociatedExitLocator(l, other));
  EXPECT_FALSE(car->ConvertSeatLocatorToSeatIndex(l, index));
  // An id below the first seat must be refused before 6 is taken from it, since the unsigned index
  // cannot hold a negative result.
  l.m_LocatorID = 1;
  EXPECT_FALSE(car->ConvertSeatLocatorToSeatIndex(l, index));
  EXPECT_FALSE(car->ConvertSeatIndexToSeatLocator(4, other));
  l.m_LocatorID = 42;
  EXPECT_EQ(car->GetIdleAnim(l), idle[3]) << "any other seat gives the rear right's";
  // Door 13 is the last one, so the iteration ends here and does not run on into other ids.
  l.m_LocatorID = 13;
  EXPECT_FALSE(car->GetNextEntryLocator(l));
}

// A driver always sits front left, whichever door he used; a passenger takes
// his door's seat; getting out frees the seat.
TEST_F(WhiteboxCarTest, ADriverAlwaysSitsFrontLeft) {
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  W::ChunkedPacketWriter w("Entity");
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto driver = std::make_unique<TULM::Framework::Entity>(packet, std::uint16_t{0});
  auto passenger = std::make_unique<TULM::Framework::Entity>(packet, std::uint16_t{0});
  WhiteboxCar::VehicleLocator door, seat;
  // Both people use the rear right door, whose own seat is 9. Only the driver is moved to another
  // seat, which leaves 9 for the passenger.
  door.m_LocatorID = V::WhiteboxCar_Locator_Door_Rear_Right;
  ASSERT_TRUE(car->EnterVehicle(*driver, true, door, seat));
  EXPECT_EQ(seat.m_LocatorID, V::WhiteboxCar_Locator_Seat_Front_Left);
  EXPECT_EQ(car->GetVehicleDriver(), driver.get());
  WhiteboxCar::VehicleLocator rear;
  rear.m_LocatorID = V::WhiteboxCar_Locator_Seat_Rear_Right;
  EXPECT_TRUE(car->IsSeatLocatorFree(rear)) << "the door's own seat stays free";
  ASSERT_TRUE(car->EnterVehicle(*passenger, false, door, seat));
  EXPECT_EQ(seat.m_LocatorID, V::WhiteboxCar_Locator_Seat_Rear_Right);
  EXPECT_EQ(car->m_VehicleFlags & WhiteboxCar::kVehicleFlagPlayerAboard, 0u) << "nobody here is the player";
  WhiteboxCar::VehicleLocator exit;
  ASSERT_TRUE(car->ExitVehicle(*driver, exit));
  // The exit follows from the seat he sits in and not from the door he came through: seat 6 leads
  // to door 10.
  EXPECT_EQ(exit.m_LocatorID, V::WhiteboxCar_Locator_Door_Front_Left);
  EXPECT_EQ(car->GetVehicleDriver(), nullptr);
  EXPECT_EQ(car->GetNumContainedEntities(), 1u);
  EXPECT_TRUE(car->HasOccupants());
  ASSERT_TRUE(car->ExitVehicle(*passenger, exit));
  // The count is set by hand, so the next check is about how HasOccupants reads this field and
  // says nothing about who lowers it.
  car->m_NumOccupants = 0;
  EXPECT_FALSE(car->HasOccupants());
  EXPECT_FALSE(car->ExitVehicle(*passenger, exit)) << "not in it any more";
}

// Of a run of attempts on fresh cars about 2 % fail; a failed car is never
// hijackable again, a car at exactly 20 mph still is, one faster is not.
TEST_F(WhiteboxCarTest, AHijackFailsRarelyAndForGood) {
  W::ChunkedPacketWriter w("Entity");
  const TULM::Framework::Entity thief(Bind(w.Finish()), std::uint16_t{0});
  int failures = 0;
  // The position in the random table is kept so that the same stretch can be read again afterwards
  // to predict the number of failures.
  const std::uint32_t start = RandTablePos;
  for (int i = 0; i < 1024; ++i) {
    WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
    car->AttemptHijackVehicle();
    const bool failed = (car->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackFailed) != 0;
    // An attempt sets exactly one of the two flags: either it failed or it is under way.
    EXPECT_NE(failed, (car->m_VehicleFlags & WhiteboxCar::kVehicleFlagHijackUnderWay) != 0);
    if (failed) {
      ++failures;
      EXPECT_FALSE(car->CanHijackVehicle(thief));
    }
    // Every attempt needs a car without the failed flag, and clearing here keeps 1024 physics cars
    // from piling up in one world.
    cars.clear();
  }
  RandTablePos = start;
  int expected = 0;
  // Replays the draws straight from the table, with the index wrapped by the mask. The counts
  // agree only if one attempt uses one entry and building a car uses none; any further draw would
  // shift the stretch read. At 2 % about 20 failures are expected, well inside the bounds of 0 and
  // 60 below.
  for (int i = 0; i < 1024; ++i) expected += Rand01Table[(start + i) & RandTableMask] < 0.02f ? 1 : 0;
  EXPECT_EQ(failures, expected) << "one draw per attempt";
  EXPECT_GT(failures, 0);
  EXPECT_LT(failures, 60);

  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  ASSERT_TRUE(car->IsInitialized());
  // The speed counts without its direction, so the limit is tried in reverse. The 9.1 m/s tried
  // next is about 20.4 mph, just over it.
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, -8.943089f});
  EXPECT_TRUE(car->CanHijackVehicle(thief)) << "20 mph, reversing";
  car->SetLinearVelocity(ZwV3d{0.0f, 0.0f, 9.1f});
  EXPECT_FALSE(car->CanHijackVehicle(thief));
}

// A car with its siren on asks the street clear every interval; a police
// car also makes itself heard. Without a siren the siren stays off.
TEST_F(WhiteboxCarTest, ASirenBroadcastsEachIntervalAndAPoliceCarIsHeard) {
  Counter avoid(TULM::Modules::NPC::iMsgAvoidStreetEvent, "AvoidStreetEventData*");
  Counter hear(TULM::Modules::NPC::iMsgHearCarEvent, "iMsgHearCar");
  WhiteboxCar* car = Make({U("hasSiren", 1), F("avoidStreetMessageInterval", {0.5f})});
  Ticks(*car, 2.0f);
  EXPECT_EQ(avoid.count, 0) << "the siren is off";
  car->EnableSiren(true);
  Ticks(*car, 2.0f);
  // Two seconds are 60 ticks. A timer that has to pass 0.5 s goes off on the 16th tick, so the
  // messages fall on ticks 16, 32 and 48: three and not four.
  EXPECT_EQ(avoid.count, 3) << "every 0.5 s, counted from above the interval";
  EXPECT_EQ(hear.count, 0);
  // Family 9 makes it a police car. It is set on a car already running, so the family must be read
  // at each broadcast and not just when the siren is switched on.
  car->m_ControllingFamily = 9;
  Ticks(*car, 1.1f);
  // The 3 avoid messages from before the change are taken off; from then on each one has a hear
  // message with it. The check after this rules out that both sides are simply 0.
  EXPECT_EQ(hear.count, avoid.count - 3);
  EXPECT_GT(hear.count, 0);
  WhiteboxCar* quiet = Make(std::vector<W::CarNamedValue>{});
  quiet->EnableSiren(true);
  EXPECT_EQ(quiet->m_VehicleFlags & WhiteboxCar::kVehicleFlagSirenOn, 0u) << "no siren to switch on";
}

// The heading flips while the AI's driver reverses; the steering toward a
// target has the angle's sign and stays within a full lock.
TEST_F(WhiteboxCarTest, TheHeadingAndTheSteeringTowardATarget) {
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  ZwV3d h;
  car->GetHeadingVector(h);
  EXPECT_NEAR(h.z, 1.0f, 1e-5f);
  car->GetInput()->setTryingToReverse(true);
  car->GetHeadingVector(h);
  EXPECT_NEAR(h.z, -1.0f, 1e-5f) << "reversing";
  car->GetInput()->setTryingToReverse(false);
  float steer = 0.0f, angle = 0.0f;
  const ZwV3d p = car->GetPosition();
  // The target lies 10 ahead and 1 to the +x side, which must give a negative angle and a negative
  // steering value.
  car->CalculateSteering(ZwV3d{p.x + 1.0f, p.y, p.z + 10.0f}, steer, angle);
  // Seen from the ground point the front offset ahead of the car.
  const float front = car->GetHavokWheeledVehicle()->m_fFrontOffset;
  EXPECT_NEAR(angle, -std::atan2(1.0f, 10.0f - front), 1e-4f);
  EXPECT_LT(steer, 0.0f);
  // Ten to the -x side and one behind, so the angle is beyond a quarter turn, about 1.571. That is
  // more than the wheels can follow, and the steering must stop at 1.
  car->CalculateSteering(ZwV3d{p.x - 10.0f, p.y, p.z - 1.0f}, steer, angle);
  EXPECT_GT(angle, 1.5f);
  EXPECT_LE(steer, 1.0f);
  EXPECT_GT(steer, 0.0f);
  // A pending return to simple physics waits out its timer, never with the
  // player aboard.
  car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
  car->m_vehicleShouldRevertToSimple = 1;
  // With a timer of 2 the first two calls only count down, and the third one, finding it at 0,
  // changes the mode and clears the request.
  car->m_vehicleTypeRestoreTimer = 2;
  car->UpdateSimpleVehicleRestoreCounter();
  car->UpdateSimpleVehicleRestoreCounter();
  EXPECT_EQ(car->GetHavokVehicleMode(), V::FULL_HAVOK_VEHICLE_MODE);
  car->UpdateSimpleVehicleRestoreCounter();
  EXPECT_EQ(car->GetHavokVehicleMode(), V::SIMPLE_HAVOK_VEHICLE_MODE);
  EXPECT_EQ(car->m_vehicleShouldRevertToSimple, 0);
  car->SetHavokVehicleMode(V::FULL_HAVOK_VEHICLE_MODE);
  car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagPlayerAboard;
  car->m_vehicleShouldRevertToSimple = 1;
  // The timer has already run out, so the player's flag is the only thing left that can hold the
  // mode.
  car->m_vehicleTypeRestoreTimer = 0;
  car->UpdateSimpleVehicleRestoreCounter();
  EXPECT_EQ(car->GetHavokVehicleMode(), V::FULL_HAVOK_VEHICLE_MODE) << "the player's car stays full";
}

TEST_F(WhiteboxCarTest, TheCarAnswersForItselfAndItsTwoDrivers) {
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  void* out = nullptr;
  // The result comes back as a bare void pointer, so it must already be the address of the type
  // asked for. With several bases, the address of another base part could differ from it.
  ASSERT_TRUE(car->QueryInterface(WhiteboxCar::kClassId, out));
  EXPECT_EQ(out, car);
  ASSERT_TRUE(car->QueryInterface(V::PlayerWheeledVehicleDriver::kInterfaceId, out));
  EXPECT_EQ(out, car->m_pPlayerDriver);
  ASSERT_TRUE(car->QueryInterface(V::AIWheeledVehicleDriver::kInterfaceId, out));
  EXPECT_EQ(out, car->m_pAIDriver);
  EXPECT_TRUE(car->QueryInterface(V::WheeledVehicle::kClassId, out)) << "the bases answer the rest";
  // The AI's driver parks the car when it stops and frees it when it starts.
  car->m_pAIDriver->StopVehicle();
  EXPECT_TRUE(car->GetInput()->getHandbrakeOn());
  // The pedal is pressed by hand first, so the 0 read after StartVehicle shows that starting
  // clears old input and does not merely find none.
  car->GetInput()->setAcceleratorPedalInput(0.7f);
  car->m_pAIDriver->StartVehicle();
  EXPECT_FALSE(car->GetInput()->getHandbrakeOn());
  EXPECT_FLOAT_EQ(car->GetInput()->getAcceleratorPedalInput(), 0.0f);
  // A second attribute pass makes no second pair of drivers.
  V::PlayerWheeledVehicleDriver* first = car->m_pPlayerDriver;
  car->HandleAttributes(Bind(W::WriteCarPacket(W::TestWhiteboxCarDescription())));
  EXPECT_EQ(car->m_pPlayerDriver, first);
}

// Half a second is 15 ticks, and the tolerance of 0.05 allows for one tick of 1/30 more or less.
// The second run goes past the full second, so alpha must stop at exactly 1 and not overshoot.
TEST_F(WhiteboxCarTest, ACarFadesInOverOneSecondUnlessSpawnedVisible) {
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  EXPECT_FLOAT_EQ(car->GetAlpha(), 0.0f);
  Ticks(*car, 0.5f);
  EXPECT_NEAR(car->GetAlpha(), 0.5f, 0.05f);
  Ticks(*car, 0.55f);
  EXPECT_FLOAT_EQ(car->GetAlpha(), 1.0f);
}

TEST_F(WhiteboxCarTest, EachBandIncludesItsUpperBound) {
  struct Case {
    float fraction;
    WhiteboxCar::DamageBand band;
  };
  const Case cases[] = {
      {1.0f, WhiteboxCar::kBandNone},      {0.61f, WhiteboxCar::kBandNone},     {0.6f, WhiteboxCar::kBandLightSmoke},
      {0.41f, WhiteboxCar::kBandLightSmoke}, {0.4f, WhiteboxCar::kBandDarkSmoke}, {0.2f, WhiteboxCar::kBandBurning},
  };
  WhiteboxCar* car = Make(std::vector<W::CarNamedValue>{});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fraction);
    // The health is set directly and no tick runs, so only the choice of band is tested. With a
    // maximum of 1000, the fraction 0.6 is a health of 600, which lies on the bound and already
    // counts as light smoke.
    car->m_Health = c.fraction * car->m_MaxHealth;
    EXPECT_EQ(car->BandOfHealth(), c.band);
  }
}

// Down through the bands to the explosion 1 + 3 s after burning began, once;
// then 10 s of die fade, 5 s of fade-out and the deletion.
TEST_F(WhiteboxCarTest, ABurningCarExplodesOnceAndIsDeletedAfterItsFade) {
  qmtest::ChannelReports reports(WhiteboxCar::ReportChannel());
  // The effect id is needed: a car without one burns but never explodes, as the next test shows.
  WhiteboxCar* car = Make({G("explodeVFX", 39)});
  // One tick in each band, since a band is entered during a tick. Dropping straight to 0.2 would
  // not show that the two smoke bands are each entered once.
  car->m_Health = 0.5f * car->m_MaxHealth;
  car->WhiteboxCarTick();
  car->m_Health = 0.3f * car->m_MaxHealth;
  car->WhiteboxCarTick();
  car->m_Health = 0.2f * car->m_MaxHealth;
  car->WhiteboxCarTick();
  EXPECT_EQ(car->m_bandEntries[WhiteboxCar::kBandLightSmoke], 1);
  EXPECT_EQ(car->m_bandEntries[WhiteboxCar::kBandDarkSmoke], 1);
  EXPECT_EQ(car->m_bandEntries[WhiteboxCar::kBandBurning], 1);
  // Burning began on the tick just before. 3.8 s are 114 ticks, short of the 120 that make 4 s;
  // the 9 ticks that follow take it past them.
  Ticks(*car, 3.8f);
  EXPECT_FALSE(car->IsExploding()) << "not before 1 + 3 s";
  Ticks(*car, 0.3f);
  ASSERT_TRUE(car->IsExploding());
  EXPECT_FLOAT_EQ(car->GetHealth(), 0.0f) << "the explosion takes the rest";
  EXPECT_GT(car->m_dieFadeTimer, 9.5f) << "10 s of die fade begun";
  EXPECT_EQ(reports.Count("explodes"), 1);
  Ticks(*car, 10.1f);
  EXPECT_EQ(reports.Count("explodes"), 1) << "never twice";
  // The die fade is over and the fade-out timer is running, yet the car stays active until that
  // has run out too.
  EXPECT_GT(car->m_fadeOutDeleteTimer, 0.0f);
  EXPECT_TRUE(car->IsActive());
  Ticks(*car, 5.1f);
  EXPECT_FALSE(car->IsActive()) << "queued for deletion";
}

TEST_F(WhiteboxCarTest, AnInvulnerableCarBurnsForEverAndAnExplosionWantsItsEffectId) {
  // It has an explosion effect id as well, so the flag alone is what keeps it from exploding.
  WhiteboxCar* car = Make({G("explodeVFX", 39), U("gameplayFlags", V::VEHICLE_FLAG_ISINVULNERABLE)});
  car->m_Health = 0.1f * car->m_MaxHealth;
  // Five times the 4 s after which a burning car would otherwise explode.
  Ticks(*car, 20.0f);
  EXPECT_FALSE(car->IsExploding());
  EXPECT_EQ(car->m_damageBand, WhiteboxCar::kBandBurning);
  TULM::WeaponUtils::DamageData hit;
  hit.m_amount = 50.0f;
  car->TakeDamage(hit);
  // A tenth of 1000 is 100. The hit of 50 would have left 50.
  EXPECT_FLOAT_EQ(car->GetHealth(), 100.0f) << "no weapon harms it";

  WhiteboxCar* plain = Make(std::vector<W::CarNamedValue>{});
  plain->m_Health = 0.1f * plain->m_MaxHealth;
  Ticks(*plain, 6.0f);
  EXPECT_FALSE(plain->IsExploding()) << "without an explosion effect id it does not explode";

  // A car bomb blows up at once a car with the bomb's effect id.
  WhiteboxCar* bombed = Make({G("carBombVFX", 40)});
  PXD::CEventId bomb;
  PXD::CEventHandler::RegisterMsg(bomb, "iMsgCarBomb");
  PXD::CEventHandler::SendMsgToEventHandler(bomb, plain);
  // Being marked as bombed and exploding are separate: the message marks this car although it has
  // no effect id for the explosion.
  EXPECT_TRUE(plain->IsCarBombed());
  EXPECT_FALSE(plain->IsExploding()) << "no car-bomb effect id";
  PXD::CEventHandler::SendMsgToEventHandler(bomb, bombed);
  // No tick has run since the message, so the explosion happens while the message is being
  // handled.
  EXPECT_TRUE(bombed->IsExploding());
  EXPECT_FLOAT_EQ(bombed->GetHealth(), 0.0f);
  PXD::CEventHandler::UnRegisterMsg(bomb);
}

// Eight windows against room for six. Each sits 0.01 higher than the one before, from 0.60 to
// 0.67, so the height found in a slot also tells which window was kept there.
TEST_F(WhiteboxCarTest, OfMoreThanSixWindowBodiesTheFirstSixAreKept) {
  const TULM::Common::guid128_t kGlassy(0x0CA70000u, 0, 0, 7);
  std::string text = "type HKO\nname \"glassy\"\nbody \"chassis\" dynamic mass 1200\n  box 1.0 0.5 2.0\nend\n";
  for (int i = 0; i < 8; ++i)
    text += "body \"window" + std::to_string(i) + "\" dynamic mass 1 position 0 " + std::to_string(0.6f + 0.01f * i) +
            " 0\n  box 0.4 0.05 0.4\nend\n";
  Dispatch(restest::Section({restest::Full(restest::Asset("glassy", kGlassy, "HKO", proptest::Resource(text)))}));
  // Must exist before the car is made, because the two reports come while its bodies are built.
  qmtest::ChannelReports reports(WhiteboxCar::ReportChannel());
  W::CarDescription d = W::TestWhiteboxCarDescription();
  d.chassis = kGlassy;
  WhiteboxCar* car = Make(d);
  EXPECT_EQ(car->m_numWindows, WhiteboxCar::MAX_NUM_WINDOW_SHAPES);
  EXPECT_EQ(car->m_windowsLeftOut, 2);
  EXPECT_EQ(reports.Count("left out"), 2);
  ASSERT_TRUE(car->IsInitialized());
  // Each window has a mass of 1, so a chassis that had swallowed any of them would weigh more than
  // 1200.
  EXPECT_FLOAT_EQ(car->GetChassis()->getMass(), 1200.0f) << "the windows are not chassis";
  // With the windows taken out a single box is left, and it is used as it is, without a list
  // around it.
  EXPECT_EQ(car->GetShape()->getType(), HK_SHAPE_BOX);
  // Each kept window has its phantom in the world, on the window layer,
  // bound to the car, where the window sits on the chassis.
  for (int i = 0; i < WhiteboxCar::MAX_NUM_WINDOW_SHAPES; ++i) {
    const hkCachingShapePhantom* phantom = car->m_pWindowPhantom[i];
    ASSERT_NE(nullptr, phantom) << i;
    EXPECT_EQ(world, phantom->getWorld());
    EXPECT_EQ(TULM::Havok::CollisionFilter::GetLayer(phantom->getCollidable()->getCollisionFilterInfo()),
              static_cast<unsigned>(TULM::Havok::LAYER_WINDOW));
    // The cast matters: the collidable gives back an Entity pointer, so the car is compared
    // through that same base.
    EXPECT_EQ(TULM::Havok::GetEntity(phantom->getCollidable()), static_cast<TULM::Framework::Entity*>(car));
    EXPECT_NEAR(phantom->getTransform().getTranslation().m_y - car->GetChassis()->getPosition().m_y, 0.6f + 0.01f * i,
                1e-4f);
  }
}

// The city's car of body and cabin (the fragile car's): its chassis is one
// list, both boxes of the car's material, and its two side windows stay out
// of the chassis as window phantoms beside the cabin.
TEST_F(WhiteboxCarTest, TheCityCarsChassisIsAListOfBodyAndCabinAndItsSideWindowsArePhantoms) {
  const TULM::Common::guid128_t kCityCar(0xC17E0200u, 0, 0, 1);
  // Reads the material through the shape's user data. A shape without one gives -1, which matches
  // no expected type, so the check fails instead of following a null pointer.
  auto MaterialType = [](const hkShape* shape) {
    const auto* material = reinterpret_cast<const KZMaterial*>(shape->getUserData());
    return material != nullptr ? material->m_materialType : -1;
  };
  // The path starts at the source directory, so the test does not depend on where it is run from.
  // It uses the city's own data, and a change to that file can therefore change the numbers
  // expected here.
  std::ifstream file(QUILLMOOR_SOURCE_DIR "/data/sample/streams/city/cars/car.physics");
  ASSERT_TRUE(file.good());
  std::stringstream text;
  text << file.rdbuf();
  Dispatch(restest::Section({restest::Full(restest::Asset("city_car", kCityCar, "HKO", proptest::Resource(text.str())))}));
  W::CarDescription d = W::TestWhiteboxCarDescription();
  d.chassis = kCityCar;
  WhiteboxCar* car = Make(d);
  ASSERT_TRUE(car->IsInitialized());
  EXPECT_FLOAT_EQ(car->GetChassis()->getMass(), 1200.0f) << "the windows are not chassis";
  const hkShape* chassis = car->GetShape();
  ASSERT_EQ(chassis->getType(), HK_SHAPE_LIST);
  const hkShapeContainer* list = chassis->getContainer();
  ASSERT_NE(list, nullptr);
  int children = 0;
  // The children are walked by key up to the invalid key, since the keys of a container need not
  // be consecutive numbers.
  for (hkShapeKey key = list->getFirstKey(); key != HK_INVALID_SHAPE_KEY; key = list->getNextKey(key)) {
    const hkShape* child = list->getChildShape(key);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(MaterialType(child), 102) << key;
    ++children;
  }
  EXPECT_EQ(children, 2) << "the body and the cabin";
  // Fatal on purpose, as the loop and the last check use the first two slots.
  ASSERT_EQ(car->m_numWindows, 2);
  for (int i = 0; i < 2; ++i) {
    const hkCachingShapePhantom* phantom = car->m_pWindowPhantom[i];
    ASSERT_NE(nullptr, phantom) << i;
    EXPECT_EQ(world, phantom->getWorld());
    EXPECT_EQ(TULM::Havok::CollisionFilter::GetLayer(phantom->getCollidable()->getCollisionFilterInfo()),
              static_cast<unsigned>(TULM::Havok::LAYER_WINDOW));
    EXPECT_EQ(MaterialType(phantom->getCollidable()->getShape()), 103);
    const hkVector4 at = phantom->getTransform().getTranslation();
    const hkVector4 c = car->GetChassis()->getPosition();
    // The absolute value leaves open which window comes first. The product checked after the loop
    // then settles the sides: 0.8 times -0.8 is negative, while two windows on the same side would
    // give a positive one.
    EXPECT_NEAR(std::fabs(at.m_x - c.m_x), 0.8f, 1e-4f) << "beside the cabin";
    EXPECT_NEAR(at.m_y - c.m_y, 0.75f, 1e-4f);
  }
  const float cx = car->GetChassis()->getPosition().m_x;
  EXPECT_LT((car->m_pWindowPhantom[0]->getTransform().getTranslation().m_x - cx) *
                (car->m_pWindowPhantom[1]->getTransform().getTranslation().m_x - cx),
            0.0f)
      << "one on each side";
}

}  // namespace
