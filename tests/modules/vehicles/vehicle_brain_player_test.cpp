// The vehicle brain hearing the player get into and out of cars: its own
// car stops its passes while he sits in it; another car he takes becomes
// the brain's target, and leaving that car makes him the target. After
// spawn the brain finds its placed driving attributes and target; an id
// that finds nothing leaves the class defaults in use.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../player/player_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/driving_attributes.h"
#include "modules/vehicles/state_machines/vehicle_follow_path_sm.h"
#include "modules/vehicles/vehicle_brain.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::VehicleOccupancyEventData;
using TULM::Vehicles::WhiteboxCar;
namespace Msg = TULM::Vehicles::WhiteboxCarMessages;

// The brain is driven by hand-delivered messages: Send puts an enter or exit event straight into
// its handler, so no one has to walk to a car. The vectors own the brains and cars, and the
// pointers the helpers return are good until those are cleared.
class BrainsAndPlayer : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A failed ASSERT in the base's SetUp returns only from that function, so the rest has to be
    // skipped here.
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({restest::Full(restest::Asset(
        "chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    // Read before the registration below, which would hide the answer. A null id means nobody has
    // registered the messages yet, and only then does TearDown unregister them.
    registered = Msg::iMsgEnterVehicleEvent.IsNull();
    WhiteboxCar::RegisterWhiteboxCarBehaviorMessages();
  }
  void TearDown() override {
    // Brains go before cars. A car destroyed with its brain still attached queues that brain for
    // deletion, and the vector would then delete the same brain a second time.
    brains.clear();
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    // Runs the deletions still queued while the world they belong to exists.
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    if (registered) WhiteboxCar::UnRegisterWhiteboxCarBehaviorMessages();
    PlayerWorld::TearDown();
  }
  AICarBehavior* MakeCar(float x) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(d));
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    cars.back()->HandleAttributes(packet);
    cars.back()->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, 0.0f});
    return cars.back().get();
  }
  M::VehicleBrain* MakeBrain(AICarBehavior* car) {
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    // Command 1 is the brain type, and 1 is the civilian type.
    w.Word(1, 1);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(packet)));
    brains.back()->HandleAttributes(packet);
    // Attached only after the attributes are read, because attaching starts the machine of the
    // type the section gave.
    brains.back()->AttachToCar(car);
    return brains.back().get();
  }
  void Send(PXD::CEventId& id, M::VehicleBrain* brain, TULM::Framework::Entity* who,
            TULM::Framework::Entity* car) {
    // The event data lives in this stack frame, so it is valid only while the handler runs inside
    // the call.
    VehicleOccupancyEventData data(who, car);
    PXD::CEventHandler::SendMsgToEventHandler(id, brain, &data);
  }

  bool registered = false;
  // Members are destroyed in reverse order, cars before brains, so the explicit clearing in
  // TearDown is what puts the brains first.
  std::vector<std::unique_ptr<M::VehicleBrain>> brains;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

// One brain goes through four situations in turn, each starting from the state the one before
// left.
TEST_F(BrainsAndPlayer, ThePlayerInTheBrainsCarStopsItsPassesAndAnotherCarHeTakesBecomesTheTarget) {
  playertest::Player* player = MakePlayer();
  ASSERT_EQ(M::GetFirstPlayer(), player);
  AICarBehavior* mine = MakeCar(0.0f);
  AICarBehavior* other = MakeCar(20.0f);
  M::VehicleBrain* brain = MakeBrain(mine);
  Send(Msg::iMsgEnterVehicleEvent, brain, player, mine);
  EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_PLAYER_IN_VEHICLE));
  EXPECT_FALSE(brain->PassesRun());
  Send(Msg::iMsgExitVehicleEvent, brain, player, mine);
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_PLAYER_IN_VEHICLE));
  EXPECT_TRUE(brain->PassesRun());
  // Someone else getting in changes nothing.
  Send(Msg::iMsgEnterVehicleEvent, brain, other, mine);
  // The occupant sent here is the other car, which serves as an entity that is not the player.
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_PLAYER_IN_VEHICLE));
  // The player takes another car: with no placed target, it is the target.
  Send(Msg::iMsgEnterVehicleEvent, brain, player, other);
  EXPECT_EQ(brain->GetTargetEntity(), other);
  EXPECT_EQ(brain->GetTargetCar(), other);
  EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_TARGET_IS_VEHICLE));
  Send(Msg::iMsgExitVehicleEvent, brain, player, other);
  // Leaving the car swaps the kind of target: the car pointer empties and the sentient one fills.
  EXPECT_EQ(brain->GetTargetEntity(), player);
  EXPECT_EQ(brain->GetTargetCar(), nullptr);
  EXPECT_NE(brain->GetTargetSentient(), nullptr);
  EXPECT_FLOAT_EQ(brain->IsHostileValue(*player), 1.0f);
  EXPECT_FLOAT_EQ(brain->IsHostileValue(*other), 0.0f) << "a car without a driver";
  // The brain still has the player as its target here, so it goes before he is destroyed.
  brains.clear();
  Destroy(player);
}

// Placed objects found by id through the simulation manager.
class BrainsAfterSpawn : public BrainsAndPlayer {
 protected:
  void SetUp() override {
    BrainsAndPlayer::SetUp();
    if (HasFatalFailure()) return;
    sim = std::make_unique<TULM::Framework::SimManager>(64, 64, &alloc, 2000, 4000);
  }
  void TearDown() override {
    // Brains may hold the attributes and the target found through the manager, so they go first
    // and the manager last. The base's clearing then meets empty vectors.
    brains.clear();
    cars.clear();
    attributes.reset();
    sim.reset();
    BrainsAndPlayer::TearDown();
  }
  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<M::DrivingAttributes> attributes;
};

TEST_F(BrainsAfterSpawn, TheBrainFindsItsAttributesAndTargetOrKeepsTheDefaults) {
  // The second id is given to no object, so a lookup for it finds nothing.
  const TULM::Common::guid128_t attributesId(0xDA, 1, 0, 0), unknown(0xDA, 9, 0, 0);
  W::ChunkedPacketWriter a("DrivingAttributes");
  a.InstanceId(attributesId);
  a.Section("DrivingAttributes");
  a.Float(0, 0.5f);
  // Recorded by its construction, as an object of no stream table is.
  std::vector<std::uint8_t> bytes = a.Finish();
  bytes[PXD::AttributePacketFormat::kFlagsOffset] |= TULM::Framework::SimManager::kPacketFlagNotInTable;
  const PXD::CAttributePacket& packet = Bind(bytes);
  attributes.reset(static_cast<M::DrivingAttributes*>(M::DrivingAttributes::MakeNew(packet)));
  attributes->HandleAttributes(packet);
  ASSERT_EQ(sim->FindBase(attributesId), attributes.get());

  AICarBehavior* car = MakeCar(0.0f);
  AICarBehavior* other = MakeCar(20.0f);
  auto make = [&](const TULM::Common::guid128_t& attrs, const TULM::Common::guid128_t& target) {
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    // Command 0 names the driving attributes and command 2 the target.
    w.Word(1, 1).Guid(0, attrs).Guid(2, target);
    const PXD::CAttributePacket& p = Bind(w.Finish());
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(p)));
    brains.back()->HandleAttributes(p);
    return brains.back().get();
  };
  const TULM::Common::guid128_t targetId = other->GetInstanceId();
  M::VehicleBrain* found = make(attributesId, targetId);
  found->AttachToCar(car);
  // The ids are looked up on this message, not while the section is read, so it is sent after the
  // attributes and target exist.
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, found, nullptr);
  EXPECT_EQ(found->GetDrivingAttributes(), attributes.get());
  EXPECT_FLOAT_EQ(M::SpeedLimitFractionOf(found->GetDrivingAttributes()), 0.5f);
  // Compared with what the manager finds under the id rather than with the car itself, so the
  // check does not depend on which object is recorded under it.
  EXPECT_EQ(found->GetTargetEntity(), TULM::Framework::_QueryInterface<TULM::Framework::Entity>(
                                          sim->FindBase(targetId), TULM::Framework::Entity::kClassId));

  M::VehicleBrain* lost = make(unknown, unknown);
  lost->AttachToCar(other);
  PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, lost, nullptr);
  EXPECT_EQ(lost->GetDrivingAttributes(), nullptr);
  EXPECT_EQ(lost->GetTargetEntity(), nullptr);
  // Every later use reads the defaults: 45 mph at a fraction of 1.0.
  M::VehicleFollowPathStateMachine path(0, nullptr);
  // The machine is built without a tree or parameters; the brain pointer is what DesiredSpeed
  // needs to reach the attributes.
  path.m_pVehicleBrain = lost;
  EXPECT_FLOAT_EQ(path.DesiredSpeed(), 20.12195f);
  path.m_pVehicleBrain = found;
  // The fraction 0.5 comes from the found attributes: 20.12195 * 0.5 is about 10.06.
  EXPECT_FLOAT_EQ(path.DesiredSpeed(), 20.12195f * 0.5f);
}

}  // namespace
