// The vehicle brain on an AI car: its sections and those of the driving
// attributes, attaching and the machine of each brain type, the final
// controls against slip and skid, the three passes (the player in the car
// stops them), chase offsets, the stuck test, reversing, driving to a point,
// the proxy's steering, casts and obstacle check, and vehicle scripted
// sequences from their start to the brain type they hand over; the car's
// engine switched by its brain.
#include "modules/vehicles/vehicle_brain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/ai_wheeled_vehicle_driver.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/car_audio.h"
#include "modules/vehicles/driving_attributes.h"
#include "modules/vehicles/state_machines/civilian_vehicle_sm.h"
#include "modules/chasemanager/vehicle_chase_offset_sm.h"
#include "modules/vehicles/state_machines/vehicle_follow_path_sm.h"
#include "modules/vehicles/state_machines/vehicle_scripted_sequence_sm.h"
#include "modules/vehicles/vehicle_proxy.h"
#include "modules/vehicles/vehicle_scripted_sequence.h"
#include "physics/default_raycast_wheel_collide.h"
#include "physics/havok_resource.h"
#include "physics/havok_wheeled_vehicle.h"
#include "physkit/rigid_body.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

#include "../../framework/core/statemachine/state_machine_test_support.h"
#include "../../physics/prop_test_support.h"
#include "../../support/channel_reports.h"
#include "modules/trafficcontrol/road_log.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
namespace SMS = TULM::StateMachineSys;
using TULM::Common::guid128_t;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::DefaultWheeledDriverInput;
using Bytes = std::vector<std::uint8_t>;

// Frame length in seconds, with its whole milliseconds below. The millisecond clock runs a little
// slow against it: 30 frames are 1.0 s here and 990 ms there.
constexpr float kTick = 1.0f / 30.0f;
constexpr std::uint32_t kTickMs = 33;

// Writes command 1 of the open section as a 4x4 matrix without rotation. The position sits in the
// last row, so the caller must have opened the right section first.
Bytes Matrix(W::ChunkedPacketWriter& w, float x, float y, float z) {
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, z, 1});
  return {};
}

// The fixture owns every car, brain and sequence in its vectors and hands out plain pointers.
// Physics moves only when a test calls Step, so most tests set speeds and positions by hand and
// then run one pass of the brain or a whole frame.
class Brains : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    // These clocks are globals shared by the whole test program, so each test sets them to the
    // same start. Both frame times are equal, which keeps simulated and real time together.
    TULM::Time::g_simFrameTimeInSec = kTick;
    TULM::Time::g_frameTimeSec = kTick;
    TULM::Time::g_simTimeElapsedMSec = 1000;
    Dispatch(restest::Section({restest::Full(restest::Asset(
        "chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    // Both managers must exist before a brain is attached, since attaching builds state tables and
    // may create a machine.
    machines = std::make_unique<SMS::StateMachineManager>(&smAlloc, 64, 64);
    services = std::make_unique<M::BaseServiceManager>(M::QuillmoorBaseServices::kCategoryCount);
  }
  void TearDown() override {
    // Sequences go first, then brains, then cars. A car that dies with its brain attached queues
    // the brain for deletion, and the vector would delete it again.
    sequences.clear();
    brains.clear();
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    services.reset();
    // SetUp may have returned before the manager was made, so it can be null here. The tables are
    // taken out before the manager goes, and the next test builds its own.
    if (machines) machines->DeRegisterAllStateTables();
    machines.reset();
    PropWorld::TearDown();
  }
  // A parked AI car (no road) at (x, 0.5, z) facing +z.
  AICarBehavior* MakeCar(float x = 0.0f, float z = 0.0f) {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(d));
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    // The qualified call picks the base car's SetPosition and bypasses an override in the AI car.
    car->WhiteboxCar::SetPosition(ZwV3d{x, 0.5f, z});
    return car;
  }
  // A brain from its section, attached to the car when one is given.
  M::VehicleBrain* MakeBrain(int type, AICarBehavior* car,
                             const std::function<void(W::ChunkedPacketWriter&)>& more = nullptr) {
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    w.Word(1, static_cast<std::uint32_t>(type));
    // Extra commands join the VehicleBrain section while it is still open, before Finish closes
    // the packet.
    if (more) more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(packet)));
    M::VehicleBrain* brain = brains.back().get();
    brain->HandleAttributes(packet);
    // Attaching comes after the attributes, because the type read from the section decides which
    // machine starts.
    if (car != nullptr) brain->AttachToCar(car);
    return brain;
  }
  DefaultWheeledDriverInput* Input(AICarBehavior* car) { return car->GetInput(); }
  // Writes the velocity straight into the rigid body, so code that reads the car's speed sees it
  // without a physics step.
  void SetVelocity(AICarBehavior* car, float x, float y, float z) {
    car->GetChassis()->setLinearVelocity(hkVector4(x, y, z));
  }
  // One frame of the brain: its three passes.
  void Frame(M::VehicleBrain* brain) {
    // The clock moves before the passes, so that time-keeping that grows once a tick, such as the
    // stuck time, sees a new tick in every frame.
    TULM::Time::g_simTimeElapsedMSec += kTickMs;
    brain->Update();
  }
  // Builds the packet in three sections: the placement, the commands of the base sequence and
  // those of the vehicle's own. Command numbers are read per section, so command 4 in one is a
  // different setting from command 4 in the other.
  M::VehicleScriptedSequence* MakeSequence(const std::function<void(W::ChunkedPacketWriter&)>& base,
                                           const std::function<void(W::ChunkedPacketWriter&)>& own, float x,
                                           float z) {
    W::ChunkedPacketWriter w("VehicleScriptedSequence");
    w.Section("CSystemCommands");
    Matrix(w, x, 0.5f, z);
    w.Section("ScriptedSequence");
    if (base) base(w);
    w.Section("VehicleScriptedSequence");
    if (own) own(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    sequences.push_back(std::make_unique<M::VehicleScriptedSequence>(packet));
    sequences.back()->HandleAttributes(packet);
    return sequences.back().get();
  }

  // Declared before the manager that uses it, so it is destroyed after it.
  sm_test::CountingAllocator smAlloc;
  std::unique_ptr<SMS::StateMachineManager> machines;
  std::unique_ptr<M::BaseServiceManager> services;
  std::vector<std::unique_ptr<M::VehicleScriptedSequence>> sequences;
  std::vector<std::unique_ptr<M::VehicleBrain>> brains;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

// The same class is read twice: once from a packet that lacks its section, which leaves the
// constructed values, and once with commands 0 to 4, which land in the five checked fields in that
// order.
TEST_F(Brains, DrivingAttributesKeepTheirDefaultsWithoutASectionAndReadTheirCommands) {
  W::ChunkedPacketWriter none("DrivingAttributes");
  none.Section("CSystemCommands");
  const PXD::CAttributePacket& empty = Bind(none.Finish());
  M::DrivingAttributes defaults(empty);
  defaults.HandleAttributes(empty);
  EXPECT_FLOAT_EQ(defaults.m_SpeedLimitFraction, 1.0f);
  EXPECT_FLOAT_EQ(defaults.m_TurnSpeedLimitFraction, 0.75f);
  EXPECT_FLOAT_EQ(defaults.m_AggressiveTurnFactor, 2.0f);
  EXPECT_FLOAT_EQ(defaults.m_StartTurnDistance, 15.0f);
  EXPECT_EQ(defaults.m_AvoidDynamicObstacles, 0);

  W::ChunkedPacketWriter w("DrivingAttributes");
  w.Section("DrivingAttributes");
  w.Float(0, 0.6f).Float(1, 0.5f).Float(2, 3.0f).Float(3, 20.0f).Word(4, 1).Float(9, 7.0f);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  M::DrivingAttributes cautious(packet);
  cautious.HandleAttributes(packet);
  EXPECT_FLOAT_EQ(cautious.m_SpeedLimitFraction, 0.6f);
  EXPECT_FLOAT_EQ(cautious.m_TurnSpeedLimitFraction, 0.5f);
  EXPECT_FLOAT_EQ(cautious.m_AggressiveTurnFactor, 3.0f);
  EXPECT_FLOAT_EQ(cautious.m_StartTurnDistance, 20.0f);
  EXPECT_EQ(cautious.m_AvoidDynamicObstacles, 1);
  // Starts as a non-null pointer, so the null found afterwards shows that a failed query clears
  // its result.
  void* out = &cautious;
  EXPECT_FALSE(cautious.QueryInterface(TULM::Framework::Base::kClassId, out));
  EXPECT_EQ(out, nullptr) << "it answers its own id only";
  // Without attributes the readers give the defaults.
  EXPECT_FLOAT_EQ(M::SpeedLimitFractionOf(nullptr), 1.0f);
  EXPECT_FLOAT_EQ(M::SpeedLimitFractionOf(&cautious), 0.6f);
}

// Reads a section without a car, so only the parsing is at work and no machine starts. Command 4
// is given in degrees and kept in radians: 90 becomes 1.5707964.
TEST_F(Brains, TheSectionSetsTheBrain) {
  const guid128_t attributes(1, 2, 3, 4), target(5, 6, 7, 8);
  M::VehicleBrain* brain = MakeBrain(2, nullptr, [&](W::ChunkedPacketWriter& w) {
    w.Guid(0, attributes)
        .Guid(2, target)
        .Word(3, 1)
        .Float(4, 90.0f)
        .Float(5, 2.0f)
        .Float(6, 3.0f)
        .Float(7, 0.5f);
    // Command 10 is a matrix whose last row, 4, 5, 6, is the waypoint. Commands 3, 9, 11 and 12
    // are switches that each turn on one flag bit.
    w.Word(9, 1).Floats(10, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 4, 5, 6, 1}).Word(11, 1).Word(12, 1);
  });
  EXPECT_EQ(brain->m_eBrainType, M::CHASEOFFSET_BRAIN);
  EXPECT_EQ(brain->m_AttributesGUID, attributes);
  EXPECT_EQ(brain->m_TargetVehicle_GUID, target);
  EXPECT_NEAR(brain->m_firingArc, 1.5707964f, 1e-6f);
  EXPECT_FLOAT_EQ(brain->m_chaseOffsetMoveRate, 2.0f);
  EXPECT_FLOAT_EQ(brain->m_chaseOffsetMoveMax, 3.0f);
  EXPECT_FLOAT_EQ(brain->m_chaseOffsetTransitionTime, 0.5f);
  EXPECT_FLOAT_EQ(brain->m_Waypoint.y, 5.0f);
  // Compared as a whole, so a bit set by mistake fails as well as a missing one.
  EXPECT_EQ(brain->m_flags,
            M::VehicleBrain::BRAIN_FLAG_TELEPORT_ENABLED | M::VehicleBrain::BRAIN_FLAG_ATTRIBUTE_9 |
                M::VehicleBrain::BRAIN_FLAG_FORCE_REAR_SHOOTER | M::VehicleBrain::BRAIN_FLAG_NO_REAR_SHOOTER);
  M::VehicleBrain* plain = MakeBrain(1, nullptr);
  EXPECT_NEAR(plain->m_firingArc, 1.5707964f, 1e-6f) << "pi/2 by default";
}

// Every case gets its own car and brain, which stay alive until the fixture ends. The proxy and
// its phantom come with any attachment, even for types that have no machine.
TEST_F(Brains, AttachingStartsTheMachineOfTheBrainType) {
  struct Case {
    int type;
    std::uint32_t root;  // 0: no machine
  };
  // Types 0, 3 and -1 are attached like the others but start nothing, so a value outside the known
  // range leaves the tree empty.
  const Case cases[] = {{0, 0},
                        {1, M::CivilianVehicleStateMachine::kStateMachineID},
                        {2, M::VehicleChaseOffsetStateMachine::kStateMachineID},
                        {3, 0},
                        {-1, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    AICarBehavior* car = MakeCar();
    M::VehicleBrain* brain = MakeBrain(c.type, car);
    ASSERT_NE(brain->GetProxy(), nullptr);
    EXPECT_NE(brain->GetProxy()->GetPhantom(), nullptr);
    EXPECT_EQ(car->GetAttachedBrain(), brain);
    SMS::StateMachine* root = brain->GetTree().GetRoot();
    EXPECT_EQ(root != nullptr ? root->GetStateMachineID() : 0u, c.root);
    void* out = nullptr;
    // The brain answers for parts it holds: this id yields the proxy's pointer, not the brain's
    // own.
    EXPECT_TRUE(brain->QueryInterface(M::VehicleBrain::kVehicleProxyId, out));
    EXPECT_EQ(out, brain->GetProxy());
    EXPECT_TRUE(brain->QueryInterface(M::VehicleBrain::kBaseVehicleId, out));
    // This id is passed on to the driving attributes, and this brain's section named none.
    EXPECT_FALSE(brain->QueryInterface(M::DrivingAttributes::kClassId, out)) << "none found";
  }
  // These machines are no root in any case above, yet attaching has built their tables, so they
  // can be created later by table name.
  EXPECT_TRUE(M::IsStateTableBuilt(M::VehicleScriptedSequenceSM::kTableName));
  EXPECT_TRUE(M::IsStateTableBuilt(M::VehicleFollowPathStateMachine::kTableName));
  EXPECT_TRUE(M::IsStateTableBuilt(M::VehicleReverseStateMachine::kTableName));
  // Detaching takes the proxy and its phantom.
  M::VehicleBrain* brain = brains.back().get();
  // A null car detaches, and the false result only says that no car is attached now.
  EXPECT_FALSE(brain->AttachToCar(nullptr));
  EXPECT_EQ(brain->GetProxy(), nullptr);
}

// Type 0 has no machine, so no one makes requests and the brain itself holds the car with no
// throttle and full brake. The player flag then switches the whole frame off.
TEST_F(Brains, ABrainWithoutAMachineHoldsTheCarAndThePlayerInTheCarStopsThePasses) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  DefaultWheeledDriverInput* input = Input(car);
  ASSERT_NE(input, nullptr);
  // The controls start opposite to the held state, so a pass that did nothing would show.
  input->setAcceleratorPedalInput(0.7f);
  input->setBrakePedalInput(0.0f);
  Frame(brain);
  EXPECT_FLOAT_EQ(input->getAcceleratorPedalInput(), 0.0f);
  EXPECT_FLOAT_EQ(input->getBrakePedalInput(), 1.0f);
  // The player drives it: nothing touches the controls.
  brain->SetFlag(M::VehicleBrain::BRAIN_FLAG_PLAYER_IN_VEHICLE, true);
  // Pressed again because the held frame above left the throttle at 0 and the brake at 1.
  input->setAcceleratorPedalInput(0.7f);
  input->setBrakePedalInput(0.0f);
  EXPECT_FALSE(brain->PassesRun());
  Frame(brain);
  EXPECT_FLOAT_EQ(input->getAcceleratorPedalInput(), 0.7f);
  EXPECT_FLOAT_EQ(input->getBrakePedalInput(), 0.0f);
  // The registry's passes skip a civilian brain in the player's car too.
  AICarBehavior* other = MakeCar(20.0f, 0.0f);
  M::VehicleBrain* civilian = MakeBrain(1, other);
  // Set after the attachment, so the civilian machine exists and would otherwise run in the
  // machine pass.
  civilian->SetFlag(M::VehicleBrain::BRAIN_FLAG_PLAYER_IN_VEHICLE, true);
  Input(other)->setAcceleratorPedalInput(0.4f);
  M::VehicleBrain::VehicleBrainUpdateProxy(*civilian);
  M::VehicleBrain::VehicleBrainUpdateStateMachine(*civilian);
  M::VehicleBrain::VehicleBrainUpdate(*civilian);
  EXPECT_FLOAT_EQ(Input(other)->getAcceleratorPedalInput(), 0.4f);
}

// The civilian machine works by copying: it lets the car's own driver act and then takes the five
// controls from the driver input into the brain's requests.
TEST_F(Brains, TheCivilianMachineHandsTheDriversControlsToTheBrainAndEndsWithTheType) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  // A parked car's driving step leaves what its driver holds.
  DefaultWheeledDriverInput* input = Input(car);
  // Each analogue control gets a value of its own, so a mix-up between two of them would be seen.
  input->setSteeringWheelInput(0.25f);
  input->setAcceleratorPedalInput(0.5f);
  input->setBrakePedalInput(0.125f);
  input->setTryingToReverse(true);
  input->setHandbrakeOn(false);
  // Only the machine pass runs, because the final controls would write back into the same input.
  brain->UpdateStateMachinePass();
  EXPECT_FLOAT_EQ(brain->m_Steering, 0.25f);
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.5f);
  EXPECT_FLOAT_EQ(brain->m_Braking, 0.125f);
  EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_REVERSING));
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_HANDBRAKE));
  // Another type ends it at its next update.
  brain->SetBrainType(M::IDLE_BRAIN, false);
  // With false as its second argument SetBrainType leaves the old machine in the tree. The machine
  // notices the changed type in this update and ends, and the idle type brings no successor.
  brain->UpdateStateMachinePass();
  EXPECT_EQ(brain->GetTree().GetRoot(), nullptr);
}

// The roads' log of a civilian drive tells a taxi's hail once, when the
// fare's pull-over is scheduled, and the pull-over once, when the car starts
// standing at the kerb, however many frames either lasts.
// Traffic managers place copies of one car template, each making its brain
// from one brain template: two copies under one id each drive with a brain
// and a machine of their own, and the copy that loses the ground under it
// goes (saying so) without taking the other's brain or machine.
TEST_F(Brains, TwoCopiesOfOneCarTemplateDriveWithTheirOwnBrainsAndOneLosingItsGroundLeavesTheOther) {
  W::CarDescription d = W::TestWhiteboxCarDescription();
  d.className = "AICarBehavior";
  // One packet serves both cars, which is how they come to share an instance id.
  const PXD::CAttributePacket& carPacket = Bind(W::WriteCarPacket(d));
  W::ChunkedPacketWriter bw("VehicleBrain");
  bw.Section("VehicleBrain");
  bw.Word(1, 1u);
  const PXD::CAttributePacket& brainPacket = Bind(bw.Finish());
  AICarBehavior* copy[2] = {};
  M::VehicleBrain* brain[2] = {};
  for (int i = 0; i < 2; ++i) {
    cars.push_back(std::make_unique<AICarBehavior>(carPacket, 0x4000));
    copy[i] = cars.back().get();
    copy[i]->HandleAttributes(carPacket);
    copy[i]->WhiteboxCar::SetPosition(ZwV3d{20.0f * static_cast<float>(i), 0.5f, 0.0f});
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(brainPacket)));
    brain[i] = brains.back().get();
    brain[i]->HandleAttributes(brainPacket);
    ASSERT_TRUE(brain[i]->AttachToCar(copy[i]));
  }
  ASSERT_EQ(copy[0]->GetInstanceId(), copy[1]->GetInstanceId()) << "one template, one id";
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(copy[i]->GetAttachedBrain(), brain[i]);
    EXPECT_EQ(brain[i]->GetAttachedCar(), copy[i]);
    EXPECT_TRUE(brain[i]->PassesRun());
    SMS::StateMachine* root = brain[i]->GetTree().GetRoot();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->GetStateMachineID(), M::CivilianVehicleStateMachine::kStateMachineID);
  }
  // Separate roots and proxies mean that ending one copy frees nothing the other one uses.
  EXPECT_NE(brain[0]->GetTree().GetRoot(), brain[1]->GetTree().GetRoot());
  EXPECT_NE(brain[0]->GetProxy(), brain[1]->GetProxy());

  // Both are placed as their manager places them (deleted without ground);
  // the first drives off the ground.
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  copy[0]->m_Flags |= AICarBehavior::FLAG_DELETE_WITHOUT_SUPPORT;
  copy[1]->m_Flags |= AICarBehavior::FLAG_DELETE_WITHOUT_SUPPORT;
  // The state is passed by reference and so needs a variable. False says that the check found no
  // ground.
  bool supported = false;
  copy[0]->ReactToStateOfSupportGeometry(supported);
  EXPECT_FALSE(copy[0]->IsActive()) << "queued for deletion";
  EXPECT_EQ(reports.Count("no ground under it at (0.0, 0.0), deletes itself"), 1) << reports.text;
  EXPECT_TRUE(copy[1]->IsActive());
  // The queue deletes the copy and, with it, its brain.
  cars.front().release();
  // The queue now owns the car, so release has given up the pointer before erase removes its slot;
  // otherwise both would delete it.
  cars.erase(cars.begin());
  brains.front().release();
  brains.erase(brains.begin());
  // The first run deletes the car, whose end queues its brain; the second run deletes that brain.
  // From here on only index 1 may be used.
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(copy[1]->GetAttachedBrain(), brain[1]);
  EXPECT_TRUE(brain[1]->PassesRun());
  SMS::StateMachine* root = brain[1]->GetTree().GetRoot();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetStateMachineID(), M::CivilianVehicleStateMachine::kStateMachineID);
  // A whole frame shows that the survivor still updates; its root must be the same machine as
  // before, not a new one.
  Frame(brain[1]);
  EXPECT_EQ(brain[1]->GetTree().GetRoot(), root) << "the survivor's machine runs on";
  EXPECT_EQ(reports.Count("no ground under it"), 1) << reports.text;
}

// The log compares the car's state with the pass before, so each situation is run twice and must
// still give a single line.
TEST_F(Brains, TheRoadsLogTellsAHailAndAPullOverOnceEach) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  // The road log is switched for the whole program, so it is turned off again at the end of the
  // test.
  M::RoadLog::Enable();
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  // A first pass with no fare sets the starting state, from which the flag below is a change.
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("is hailed by a fare"), 0) << reports.text;
  car->m_Flags |= AICarBehavior::FLAG_PULLING_OVER_FOR_FARE;
  // A negative timer is a pull-over still ahead; a positive one, as 20 further down, means the car
  // is standing at the kerb.
  car->m_PullOverTimer = -59.0f;
  brain->UpdateStateMachinePass();
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("is hailed by a fare"), 1) << reports.text;
  EXPECT_EQ(reports.Count("pulls over to the kerb"), 0) << reports.text;
  car->m_PullOverTimer = 20.0f;
  brain->UpdateStateMachinePass();
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("pulls over to the kerb"), 1) << reports.text;
  EXPECT_EQ(reports.Count("is hailed by a fare"), 1) << reports.text;
  M::RoadLog::Disable();
}

// A stop is named by what holds the car when it falls still (the kerb before
// a light it stands near), and its pull-away line answers it.
TEST_F(Brains, TheRoadsLogNamesWhyTheCarStoppedAndItsPullAway) {
  // The two timers and the flags are what can hold a car; the last two texts are the stop line and
  // the line that answers it.
  struct Case {
    const char* name;
    float pullOver, reverseWait;
    std::uint32_t flags;
    const char* stops;
    const char* pullsAway;
  };
  // The second row carries both a kerb timer and the light flag, and the kerb wins. The last row
  // carries none of them, which leaves the obstacle as the reason.
  const Case cases[] = {
      {"pulled over", 4.0f, 0.0f, 0, "stops at the kerb", "pulls away from the kerb"},
      {"pulled over near a light", 4.0f, 0.0f, AICarBehavior::FLAG_APPROACHING_LIGHT, "stops at the kerb",
       "pulls away from the kerb"},
      {"a car reversing ahead", 0.0f, 2.0f, 0, "stops short of a reversing car",
       "pulls away after stopping for a reversing car"},
      {"a light", 0.0f, 0.0f, AICarBehavior::FLAG_APPROACHING_LIGHT, "stops at the red light",
       "pulls away after stopping for the red light"},
      {"nothing known", 0.0f, 0.0f, 0, "stops behind an obstacle", "pulls away after stopping for an obstacle"},
  };
  M::RoadLog::Enable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = MakeCar();
    M::VehicleBrain* brain = MakeBrain(1, car);
    qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
    // A stop is a change from moving to still, so one pass has to see the car moving first.
    SetVelocity(car, 0.0f, 0.0f, 5.0f);
    brain->UpdateStateMachinePass();
    // The reason is set while the car is stopped between two passes, so it is in place when the
    // stop is noticed.
    car->m_PullOverTimer = c.pullOver;
    car->m_ReverseMessageReceivedTimer = c.reverseWait;
    car->m_Flags |= c.flags;
    SetVelocity(car, 0.0f, 0.0f, 0.0f);
    brain->UpdateStateMachinePass();
    // The car is still standing, so this pass must add no second line.
    brain->UpdateStateMachinePass();
    EXPECT_EQ(reports.Count(c.stops), 1) << reports.text;
    EXPECT_EQ(reports.Count(c.pullsAway), 0) << reports.text;
    // Moving again is what brings out the answering line, which uses the reason remembered from
    // the stop.
    SetVelocity(car, 0.0f, 0.0f, 5.0f);
    brain->UpdateStateMachinePass();
    EXPECT_EQ(reports.Count(c.pullsAway), 1) << reports.text;
    // Counts stop lines of any reason. The spaces keep "after stopping" in the other line from
    // matching.
    EXPECT_EQ(reports.Count(" stops "), 1) << reports.text;
  }
  M::RoadLog::Disable();
}

// Braking into a turn is told once a turn, only above the 10 mph turn speed
// and only when no control, kerb or obstacle is what it brakes for.
TEST_F(Brains, TheRoadsLogTellsBrakingIntoATurnOnceATurn) {
  struct Case {
    const char* name;
    float mph, degrees;
    std::uint32_t flags;
    int lines;
  };
  // Each of the last three rows changes one thing from the first: 8 degrees is too slight a bend,
  // 9.5 mph is under the turn speed, and the stop sign is a reason of its own to brake.
  const Case cases[] = {
      {"a right angle at 20 mph", 20.0f, 90.0f, 0, 1},
      {"a bend of 8 degrees", 20.0f, 8.0f, 0, 0},
      {"at the turn speed", 9.5f, 90.0f, 0, 0},
      {"coming to a stop sign", 20.0f, 90.0f, AICarBehavior::FLAG_APPROACHING_STOP_SIGN, 0},
  };
  M::RoadLog::Enable();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = MakeCar();
    M::VehicleBrain* brain = MakeBrain(1, car);
    // The loop writes through this driver, so its absence has to end the test here.
    ASSERT_NE(car->m_pAIDriver, nullptr);
    qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
    // Miles per hour to metres per second: 20 mph is about 8.94.
    SetVelocity(car, 0.0f, 0.0f, c.mph * 0.44704f);
    car->m_TurnStatus = AICarBehavior::TURN_STATUS_RightTurn;
    // Degrees to radians: 90 becomes about 1.5708.
    car->m_TurnAngle = c.degrees / 57.29578f;
    car->m_Flags |= c.flags;
    for (int i = 0; i < 3; ++i) {
      // The brake is pressed before every pass, so that each of the three finds the car braking,
      // whatever the drive step before left in the input.
      car->m_pAIDriver->m_vehicle.GetInput()->setBrakePedalInput(0.5f);
      brain->UpdateStateMachinePass();
    }
    EXPECT_EQ(reports.Count("slows for a turn of"), c.lines) << reports.text;
  }
  M::RoadLog::Disable();
}

// Going round is told at its start (the backing), and its end once the
// avoidance clock stops, once.
TEST_F(Brains, TheRoadsLogTellsGoingRoundAndTheWayBackIntoTheLane) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::RoadLog::Enable();
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  // Going round has two clocks: the long one covers the whole manoeuvre, the reverse one only the
  // backing at its start.
  car->m_AvoidObstacleTimer = 30.0f;
  car->m_ReverseTimer = 30.0f;
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("goes round an obstacle"), 1) << reports.text;
  // Below zero the backing is over, while the other clock at 28 says that the car is still
  // passing.
  car->m_ReverseTimer = -0.1f;
  car->m_AvoidObstacleTimer = 28.0f;
  brain->UpdateStateMachinePass();
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("back in its lane"), 0) << "still passing: " << reports.text;
  // At zero the avoidance has stopped; the pass with -1 after it must not tell the return again.
  car->m_AvoidObstacleTimer = 0.0f;
  brain->UpdateStateMachinePass();
  car->m_AvoidObstacleTimer = -1.0f;
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("is back in its lane after going round"), 1) << reports.text;
  M::RoadLog::Disable();
}

// Leaving a stop sign is told once, with the time the car stood there; a
// car past its wait that nothing holds names no one to wait for.
TEST_F(Brains, TheRoadsLogTellsTheTurnTakenAtAStopSignOnce) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::RoadLog::Enable();
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  // The clock has not been touched yet, and its resting value must not be taken for a wait.
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("stop sign"), 0) << "an idle clock: " << reports.text;
  // While the car waits the clock counts up from zero, and none of these passes may report a turn
  // taken.
  for (const float clock : {0.0f, 1.0f, 2.5f}) {
    car->m_StopSignTimer = clock;
    brain->UpdateStateMachinePass();
  }
  EXPECT_EQ(reports.Count("waits at the stop sign"), 0) << reports.text;
  EXPECT_EQ(reports.Count("takes its turn"), 0) << "still waiting: " << reports.text;
  // The wait's last frame: 2.5 s and this frame's time, -0.2 s now.
  for (const float clock : {-0.2f, -2.0f, -4.5f}) {
    // The jump from 2.5 to -0.2 is the end of the wait. The two later values only run further down
    // and must add nothing.
    car->m_StopSignTimer = clock;
    brain->UpdateStateMachinePass();
  }
  // The time told is the last waiting value plus the distance below zero: 2.5 + 0.2 = 2.7.
  EXPECT_EQ(reports.Count("takes its turn at the stop sign after 2.7 s"), 1) << reports.text;
  // The next stop sign is a wait of its own.
  car->m_StopSignTimer = 1.5f;
  brain->UpdateStateMachinePass();
  // Again the end of a wait, told as 1.5 + 0.1 = 1.6.
  car->m_StopSignTimer = -0.1f;
  brain->UpdateStateMachinePass();
  EXPECT_EQ(reports.Count("takes its turn at the stop sign after 1.6 s"), 1) << reports.text;
  // A wait ended by putting the clock back to idle (a reset) is no turn.
  car->m_StopSignTimer = 0.5f;
  brain->UpdateStateMachinePass();
  // A fall straight to -4.0 is far more than a frame's step past zero, so it counts as a reset and
  // not as a turn taken.
  car->m_StopSignTimer = -4.0f;
  brain->UpdateStateMachinePass();
  // Still the two turns from before.
  EXPECT_EQ(reports.Count("takes its turn"), 2) << reports.text;
  M::RoadLog::Disable();
}

// The car's own drive step writes its requests into the driver input inside
// the machine pass; the final controls still compare with the controls the
// frame began with, so the wheel grows by 3 per second and the tail-slide
// rule caps by last frame's pedals, not by this frame's requests.
TEST_F(Brains, TheFinalControlsCompareWithTheFrameStartNotWithWhatTheDriveStepWrote) {
  // Runs the machine pass and the final-controls pass by hand with writes between them, which puts
  // the drive step's requests exactly where a frame would have them.
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  TULM::Vehicles::HavokWheeledVehicle* hk = car->GetHavokWheeledVehicle();
  ASSERT_NE(hk, nullptr);
  // Wheels 2 and 3 are written below, so the vehicle must have at least four.
  ASSERT_GE(hk->m_wheelsInfo.size(), 4u);
  DefaultWheeledDriverInput* input = Input(car);
  // These are the controls the frame begins with. The machine pass remembers them before anything
  // can overwrite them.
  input->setSteeringWheelInput(0.0f);
  input->setAcceleratorPedalInput(0.25f);
  input->setBrakePedalInput(0.0f);
  brain->UpdateStateMachinePass();
  // What the drive step of this frame asks for, written where it writes it.
  input->setSteeringWheelInput(1.0f);
  input->setAcceleratorPedalInput(1.0f);
  brain->SetSteering(1.0f);
  brain->SetAcceleration(1.0f);
  // The rear slides at 2.0 and the front not at all, which selects the tail-slide rule.
  hk->m_wheelsInfo[2].m_sideSlipVelocity = hk->m_wheelsInfo[3].m_sideSlipVelocity = 2.0f;
  brain->UpdatePass();
  // From 0, a rate of 3 per second over 1/30 s allows 0.1, although 1.0 is asked for. Compared
  // with the overwritten input, the wheel would already be at 1.0.
  EXPECT_NEAR(input->getSteeringWheelInput(), 3.0f * kTick, 1e-5f);
  // The cap is 0.66 of the pedal at the start of the frame, 0.25, which makes 0.165. Taken from
  // this frame's request it would be 0.66.
  EXPECT_NEAR(input->getAcceleratorPedalInput(), 0.66f * 0.25f, 1e-5f);
  // A later direct call (no machine pass before it) reads the input as it is.
  hk->m_wheelsInfo[2].m_sideSlipVelocity = hk->m_wheelsInfo[3].m_sideSlipVelocity = 0.0f;
  input->setSteeringWheelInput(0.5f);
  brain->SetSteering(0.9f);
  // The remembered values served one frame only, so this call starts from the 0.5 in the input and
  // reaches 0.6.
  brain->ApplyFinalSteeringUpdates(kTick);
  EXPECT_NEAR(input->getSteeringWheelInput(), 0.5f + 3.0f * kTick, 1e-5f);
}

// The car goes while its brain is attached and a sequence runs on it, so all three links have to
// be undone: the brain's car, its proxy and the sequence's target.
TEST_F(Brains, ACarDestroyedFirstDetachesItsBrainAndQueuesItsDeletion) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq = MakeSequence(nullptr, nullptr, 0.0f, 30.0f);
  // The brain is given twice, as the entity and as the interface the sequence talks to.
  seq->SetTargetInterfaceHandle(brain, brain);
  brain->StartScriptedSequence(seq, true);
  cars.clear();
  EXPECT_EQ(brain->GetAttachedCar(), nullptr);
  EXPECT_EQ(brain->GetProxy(), nullptr) << "the phantom went with the car";
  EXPECT_FALSE(brain->PassesRun());
  // Without a car the passes must return before they touch it or the proxy; both entry points are
  // called to show that.
  brain->Update();
  M::VehicleBrain::VehicleBrainUpdateStateMachine(*brain);
  // The car queued the brain for deletion: it goes with the queue.
  brains.back().release();
  // Only the slot is removed; the pointer was released because the queue deletes the brain.
  brains.pop_back();
  PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  EXPECT_EQ(seq->GetTarget(), nullptr) << "the sequence no longer holds a target";
}

TEST_F(Brains, ACarWithoutAnAICarMakesTheDriveStepDoNothing) {
  W::ChunkedPacketWriter w("WhiteboxCar");
  w.Section("CSystemCommands");
  Matrix(w, 0, 0.5f, 0);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  // This car lives on the stack, outside the fixture's vector, and is destroyed at the end of the
  // test before TearDown runs.
  TULM::Vehicles::WhiteboxCar plain(packet, 0x4000);
  plain.HandleAttributes(packet);
  M::VehicleBrain* brain = MakeBrain(1, nullptr);
  brain->AttachToCar(&plain);
  // The machine starts for any car; that it is no AI car matters only in the drive step.
  ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
  brain->SetSteering(0.3f);
  brain->UpdateStateMachinePass();
  // With no AI car there is no driver input to copy, so the request stays as it was set.
  EXPECT_FLOAT_EQ(brain->m_Steering, 0.3f);
  // The brain outlives the local car, so it has to let go of it before the car leaves scope.
  brain->UnInit();
}

// The final controls from the wheels' side slip and skid energy: front is
// the mean of wheels 0 and 1, rear of 2 and 3.
TEST_F(Brains, FinalControlsFollowTheSlideRulesTheSkidLimitsAndTheSteeringRate) {
  // A row holds the slides and skids, the requests of this frame, the controls of the last one,
  // and what must come out.
  struct Case {
    const char* name;
    float front, rear, frontSkid, rearSkid;
    float accel, brake, steer;  // requested
    float prevAccel, prevBrake, prevSteer;
    float outAccel, outBrake, outSteer;
    bool handbrake;
  };
  // Worked rows: in "tail slides" both pedals are capped at 0.66 * 0.5 = 0.33. A front skid of 125
  // lies halfway between 50 and 200 and caps the brake at 0.5. The steering rate limits only a
  // growing angle, so 0.5 to -0.5 goes through at once.
  const Case cases[] = {
      {"no slide", 0, 0, 0, 0, 0.8f, 0.2f, 0.1f, 0.5f, 0.5f, 0.1f, 0.8f, 0.2f, 0.1f, false},
      {"spin: no brake", 1.5f, -1.5f, 0, 0, 0.95f, 0.9f, 0, 0.5f, 0.5f, 0, 1.0f, 0.0f, 0, false},
      {"tail slides", 0.5f, 2.0f, 0, 0, 1.0f, 1.0f, 0, 0.5f, 0.5f, 0, 0.33f, 0.33f, 0, false},
      {"both slide", 2.0f, 1.5f, 0, 0, 1.0f, 0.1f, 0, 0.5f, 0.2f, 0, 0.33f, 0.29f, 0, false},
      {"nose slides hard, wheel straight", 3.5f, 1.0f, 0, 0, 1.0f, 0.1f, 0.2f, 0.5f, 0.5f, 0.2f, 0.33f, 0.3f,
       0.2f, false},
      {"nose slides hard, wheel turned", 3.5f, 1.0f, 0, 0, 1.0f, 0.1f, 0.6f, 0.5f, 0.5f, 0.6f, 1.0f, 0.1f,
       0.6f, true},
      {"nose slides a little", 2.0f, 0.5f, 0, 0, 0.9f, 0, 0, 0.5f, 0.5f, 0, 0.3f, 0, 0, false},
      {"rear skid 100 caps the accelerator", 0, 0, 0, 100, 1.0f, 0, 0, 1, 0, 0, 0.8f, 0, 0, false},
      {"rear skid above 300", 0, 0, 0, 400, 1.0f, 0, 0, 1, 0, 0, 0.05f, 0, 0, false},
      {"front skid 125 caps the brake", 0, 0, 125, 0, 0, 1.0f, 0, 0, 1, 0, 0, 0.5f, 0, false},
      {"front skid above 200: no brake", 0, 0, 250, 0, 0, 1.0f, 0, 0, 1, 0, 0, 0.0f, 0, false},
      {"front skid up to 50", 0, 0, 50, 0, 0, 1.0f, 0, 0, 1, 0, 0, 1.0f, 0, false},
      {"steering grows by 3 per second", 0, 0, 0, 0, 0, 0, 1.0f, 0, 0, 0.2f, 0, 0, 0.3f, false},
      {"steering back toward centre at once", 0, 0, 0, 0, 0, 0, 0.1f, 0, 0, 0.9f, 0, 0, 0.1f, false},
      {"a change of sign of equal size at once", 0, 0, 0, 0, 0, 0, -0.5f, 0, 0, 0.5f, 0, 0, -0.5f, false},
  };
  AICarBehavior* car = MakeCar();
  // A brain without a machine, and only the final step is called, so nothing but the case itself
  // sets the requests.
  M::VehicleBrain* brain = MakeBrain(0, car);
  TULM::Vehicles::HavokWheeledVehicle* hk = car->GetHavokWheeledVehicle();
  ASSERT_NE(hk, nullptr);
  ASSERT_GE(hk->m_wheelsInfo.size(), 4u);
  DefaultWheeledDriverInput* input = Input(car);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both wheels of an axle get the same value, so their mean is that value.
    hk->m_wheelsInfo[0].m_sideSlipVelocity = hk->m_wheelsInfo[1].m_sideSlipVelocity = c.front;
    hk->m_wheelsInfo[2].m_sideSlipVelocity = hk->m_wheelsInfo[3].m_sideSlipVelocity = c.rear;
    hk->m_wheelsInfo[0].m_skidEnergyDensity = hk->m_wheelsInfo[1].m_skidEnergyDensity = c.frontSkid;
    hk->m_wheelsInfo[2].m_skidEnergyDensity = hk->m_wheelsInfo[3].m_skidEnergyDensity = c.rearSkid;
    // With no machine pass before the call, the final step takes the input as it stands for the
    // last frame's controls.
    input->setAcceleratorPedalInput(c.prevAccel);
    input->setBrakePedalInput(c.prevBrake);
    input->setSteeringWheelInput(c.prevSteer);
    // The hard nose slide switches the handbrake on, and it would carry over into the next row.
    brain->SetHandbrake(false);
    brain->SetAcceleration(c.accel);
    brain->SetBraking(c.brake);
    brain->SetSteering(c.steer);
    // Names that begin with "st" run with a frame of 1/30 s and the others with 0.1 s, so renaming
    // a case can change its frame time.
    brain->ApplyFinalSteeringUpdates(c.name[0] == 's' && c.name[1] == 't' ? 1.0f / 30.0f : 0.1f);
    EXPECT_NEAR(input->getAcceleratorPedalInput(), c.outAccel, 1e-5f);
    EXPECT_NEAR(input->getBrakePedalInput(), c.outBrake, 1e-5f);
    EXPECT_EQ(static_cast<bool>(input->getHandbrakeOn()), c.handbrake);
    EXPECT_FLOAT_EQ(brain->m_Acceleration, c.accel) << "the request is kept";
  }
  // The steering cases ran with a frame of 1/30 s: 0.2 + 0.1.
}

// Without a neighbourhood manager the crime-watch level reads 0, where
// police cars carry no rear shooter.
TEST_F(Brains, RearShootersAreAskedForOnlyWhenForcedOrAllowedAndNeverWithAttribute12) {
  // Attributes 11 and 12 come from the brain's section, while the last flag is the argument of the
  // call.
  struct Case {
    const char* name;
    bool police, forceAttribute, noAttribute, force;
    int requests;
  };
  // Attribute 12 outranks both attribute 11 and the argument, as the last row has all of them set.
  // Attribute 11 lifts a police car over the level that would refuse it.
  const Case cases[] = {
      {"police at level 0", true, false, false, false, 0},
      {"police, attribute 11", true, true, false, false, 1},
      {"any other car when forced", false, false, false, true, 1},
      {"any other car, not forced", false, false, false, false, 0},
      {"attribute 12 even when forced", false, true, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AICarBehavior* car = MakeCar();
    // The family is set before the brain is made, so the brain finds a police car already when it
    // is attached.
    car->m_ControllingFamily = c.police ? M::FAMILY_TYPE_LAW : 0;
    M::VehicleBrain* brain = MakeBrain(2, car, [&](W::ChunkedPacketWriter& w) {
      w.Word(11, c.forceAttribute ? 1u : 0u).Word(12, c.noAttribute ? 1u : 0u);
    });
    // The shooter is one occupant set on the car and asked for (the
    // request itself, against a placed manager, is the car's test).
    car->SetNumOccupants(0);
    // At zero the repeat clock has run out, so the check is due at once.
    brain->m_CheckShooterTimer = 0.0f;
    brain->CheckShooterInRear(c.force);
    EXPECT_EQ(car->m_NumOccupants, static_cast<unsigned>(c.requests));
    EXPECT_FLOAT_EQ(brain->m_CheckShooterTimer, c.requests > 0 ? 1.1f : 0.0f)
        << "the check repeats every 1.1 s";
  }
  // A suppressed shooter or occupants that left: none.
  M::VehicleBrain* brain = brains.back().get();
  // The brain of the last case had its shooter forbidden. With that flag cleared, the departed
  // occupants are the only reason left to refuse.
  brain->SetFlag(M::VehicleBrain::BRAIN_FLAG_NO_REAR_SHOOTER, false);
  brain->SetOccupantsHaveExited();
  EXPECT_FALSE(brain->SpawnShooterInRear());
}

TEST_F(Brains, AChaseCarBecomesAChaseBrainWithItsSirenAndLeavesItWithTheSirenOff) {
  AICarBehavior* car = MakeCar();
  car->m_ControllingFamily = M::FAMILY_TYPE_LAW;
  // Set before the attachment, because it is there that a civilian type on a chase car is changed
  // to the chase type and the siren is fitted.
  car->m_VehicleFlags |= AICarBehavior::kVehicleFlagChaseCar;
  M::VehicleBrain* brain = MakeBrain(1, car);
  EXPECT_EQ(brain->GetBrainType(), M::CHASEOFFSET_BRAIN);
  EXPECT_NE(car->m_VehicleFlags & AICarBehavior::kVehicleFlagHasSiren, 0u);
  ASSERT_NE(brain->GetTree().GetRoot(), nullptr);
  EXPECT_EQ(brain->GetTree().GetRoot()->GetStateMachineID(),
            M::VehicleChaseOffsetStateMachine::kStateMachineID);
  Frame(brain);
  EXPECT_EQ(brain->GetTree().GetRoot(), nullptr) << "with no target the chase ends at once";
  // With true the new type's machine starts inside this call, so the root can be checked without
  // running a frame.
  brain->SetBrainType(M::CIVILIAN_BRAIN, true);
  EXPECT_EQ(car->m_VehicleFlags & AICarBehavior::kVehicleFlagHasSiren, 0u);
  EXPECT_EQ(brain->GetTree().GetRoot()->GetStateMachineID(), M::CivilianVehicleStateMachine::kStateMachineID);
}

TEST_F(Brains, ChaseOffsetsJumpWithoutATimeAndMoveLinearlyWithOne) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  // A time of zero skips the transition, and the new offsets hold at once.
  brain->SetChaseOffsets(3.0f, -4.0f, 0.0f);
  float x = 0, z = 0;
  brain->GetChaseOffsets(x, z);
  EXPECT_FLOAT_EQ(x, 3.0f);
  EXPECT_FLOAT_EQ(z, -4.0f);
  brain->SetChaseOffsets(5.0f, 0.0f, 1.0f);
  // 15 frames are half of the 1.0 s transition, so each offset is halfway: x from 3 to 5 is at 4,
  // z from -4 to 0 is at -2.
  for (int i = 0; i < 15; ++i) Frame(brain);
  brain->GetChaseOffsets(x, z);
  EXPECT_NEAR(x, 4.0f, 1e-4f);
  EXPECT_NEAR(z, -2.0f, 1e-4f);
  // Now 1.5 s have passed. The move must stop at its goal and not run on past it.
  for (int i = 0; i < 30; ++i) Frame(brain);
  brain->GetChaseOffsets(x, z);
  EXPECT_FLOAT_EQ(x, 5.0f);
  EXPECT_FLOAT_EQ(z, 0.0f);
  // No chase manager: the acquired offset falls back to (0, 0).
  int flavor = -1;
  EXPECT_FALSE(brain->AcquireBrainChaseOffset(flavor));
  brain->SetChaseOffsets(0.0f, 0.0f, 0.0f);
  brain->GetChaseOffsets(x, z);
  EXPECT_FLOAT_EQ(x, 0.0f);
}

TEST_F(Brains, ACarThatDoesNotMoveUnderThrottleIsStuckAfterOneSecond) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  Input(car)->setAcceleratorPedalInput(1.0f);
  // The stuck test looks at horizontal speed, here about 0.14, and leaves out the 5.0 of vertical
  // speed.
  SetVelocity(car, 0.1f, 5.0f, 0.1f);  // falling does not count
  // Starts at 1 because the loop condition asks once before the first advance, and that call
  // already adds a tick.
  int ticks = 1;
  while (!brain->IsStuck() && ticks < 60) {
    // Only the clock is advanced. A whole frame would let this machineless brain take the throttle
    // off, and a car without throttle is not stuck.
    TULM::Time::g_simTimeElapsedMSec += kTickMs;
    ++ticks;
  }
  EXPECT_GE(ticks, 30) << "more than 1.0 s of ticks";
  EXPECT_LE(ticks, 31);
  EXPECT_TRUE(brain->IsStuck()) << "asked twice in one tick, it grows once";
  // Each tick added one frame time, and the second question in the last tick added none.
  EXPECT_NEAR(brain->m_StuckTime, ticks * kTick, 1e-4f);
  // Moving again clears the gathered time to zero, so a later standstill has to last the full
  // second again.
  SetVelocity(car, 0.0f, 0.0f, 1.0f);
  EXPECT_FALSE(brain->IsStuck());
  EXPECT_FLOAT_EQ(brain->m_StuckTime, 0.0f);
}

// The reversing machine in a tree of its own, on a brain's car.
class Reversing : public Brains {
 protected:
  M::VehicleReverseStateMachine* Start(M::VehicleBrain* brain, const ZwV3d& target) {
    // The table must be built before it is looked up by name below. EXPECT is used because ASSERT
    // cannot return from a function that gives back a value.
    EXPECT_TRUE(M::VehicleReverseStateMachine::BuildStateTable());
    M::VehicleAiStateMachineParams params;
    // The tag tells the machine's factory which kind of parameters it was handed.
    params.m_classID = M::VehicleAiStateMachine::kParamsTag;
    params.m_pAnimated = brain->GetAttachedCar();
    params.m_pVehicleBrain = brain;
    auto* sm = static_cast<M::VehicleReverseStateMachine*>(machines->CreateStateMachine(
        M::VehicleReverseStateMachine::kStateMachineID,
        SMS::StateMachineManager::GetStateTableIDFromName(M::VehicleReverseStateMachine::kTableName),
        &params));
    EXPECT_NE(sm, nullptr);
    if (sm == nullptr) return nullptr;
    // The target is set before the insertion, so the machine has it when it first runs.
    sm->m_DesiredTarget = target;
    tree = std::make_unique<SMS::StateMachineTree>();
    // The tree holds the machine from here on; the returned pointer is good only while the tree
    // still has it.
    tree->Insert(0, kTick, sm, nullptr, false);
    return sm;
  }
  void TearDown() override {
    // The machine's end reaches for the brain and the car, so the tree goes before the base clears
    // them.
    tree.reset();
    Brains::TearDown();
  }
  std::unique_ptr<SMS::StateMachineTree> tree;
};

// The target is straight ahead, so the wheel stays centred and the reversal may end early. The
// loop plays the physics: once the brake is full, it slows the car by hand.
TEST_F(Reversing, AnAlignedCarBrakesFullyFromThePartTimeAndEndsOnceStill) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  ASSERT_NE(Start(brain, ZwV3d{0.0f, 0.5f, 30.0f}), nullptr);
  SetVelocity(car, 0.0f, 0.0f, -1.0f);
  int frames = 0;
  bool braked = false;
  // The frame limit keeps a machine that does not end from hanging the test.
  while (tree->GetRoot() != nullptr && frames < 100) {
    tree->Update(0, kTick, 0);
    ++frames;
    EXPECT_FLOAT_EQ(brain->m_Steering, 0.0f);
    if (brain->m_Braking == 1.0f) {
      braked = true;
      // Full braking may begin only after 0.825 s, so frame 25, at about 0.833 s, is the earliest.
      EXPECT_GT(frames * kTick, 0.825f);
      // Nothing steps the physics, so this is what lets the car fall below the speed that counts
      // as still.
      SetVelocity(car, 0.0f, 0.0f, -0.2f);
    } else {
      EXPECT_FLOAT_EQ(brain->m_Acceleration, 1.0f);
    }
    // The last update removes the machine, whose end clears the flag, so the flag is expected only
    // while a root is left.
    if (tree->GetRoot() != nullptr) {
      EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_REVERSING));
    }
  }
  EXPECT_TRUE(braked);
  EXPECT_EQ(tree->GetRoot(), nullptr);
  EXPECT_LT(frames * kTick, 1.2f);
  EXPECT_FALSE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_REVERSING)) << "the machine's end switches it off";
}

TEST_F(Reversing, AnyReversalEndsAfterTwoAndAHalfSecondsAndTurnsTheWheelTheOtherWay) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  ASSERT_NE(car->m_pSteeringComponent, nullptr);
  // A known steering range is needed for the target at the side to give a steering value at all.
  car->m_pSteeringComponent->m_maxSteeringAngle = 0.6f;
  // The target lies almost at a right angle to the car, so the car does not become aligned and
  // only the time limit can end the reversal.
  ASSERT_NE(Start(brain, ZwV3d{30.0f, 0.5f, 2.0f}), nullptr);
  int frames = 0;
  float halfBrakeFrom = -1.0f;
  while (tree->GetRoot() != nullptr && frames < 200) {
    tree->Update(0, kTick, 0);
    ++frames;
    // Keeps the first moment of half braking. If there were none, the -1 would stay and fail the
    // check below.
    if (brain->m_Braking == 0.5f && halfBrakeFrom < 0.0f) halfBrakeFrom = frames * kTick;
  }
  // The limit is 2.5 s, or 75 frames, with a little room for the frame in which it is noticed.
  EXPECT_GT(frames * kTick, 2.5f);
  EXPECT_LT(frames * kTick, 2.5f + 3.0f * kTick);
  EXPECT_GT(halfBrakeFrom, 1.65f);
  // The wheel turns away from the way to the target while reversing.
  EXPECT_FLOAT_EQ(brain->m_Steering, -brain->GetProxy()->CalculateSteeringControl(ZwV3d{30.0f, 0.5f, 2.0f}));
  EXPECT_NE(brain->m_Steering, 0.0f);
}

TEST_F(Reversing, DestroyedWithoutACarTheBrainsReversingStays) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  ASSERT_NE(Start(brain, ZwV3d{0.0f, 0.5f, 30.0f}), nullptr);
  tree->Update(0, kTick, 0);
  // The car is taken away while the machine is still alive, so its end finds no car to work on.
  brain->AttachToCar(nullptr);
  // Set by hand after the detachment, so that the flag shows whether the machine's end touched it.
  brain->SetReversing(true);
  tree.reset();
  EXPECT_TRUE(brain->HasFlag(M::VehicleBrain::BRAIN_FLAG_REVERSING));
}

// Driving to a point: the follow-path machine in a tree of its own.
class DrivingToAPoint : public Reversing {
 protected:
  // Works as Start does for the reversing machine and uses the same tree member, whose teardown
  // order it inherits.
  M::VehicleFollowPathStateMachine* StartPath(M::VehicleBrain* brain, const ZwV3d& target) {
    EXPECT_TRUE(M::VehicleFollowPathStateMachine::BuildStateTable());
    M::VehicleAiStateMachineParams params;
    params.m_classID = M::VehicleAiStateMachine::kParamsTag;
    params.m_pAnimated = brain->GetAttachedCar();
    params.m_pVehicleBrain = brain;
    auto* sm = static_cast<M::VehicleFollowPathStateMachine*>(machines->CreateStateMachine(
        M::VehicleFollowPathStateMachine::kStateMachineID,
        SMS::StateMachineManager::GetStateTableIDFromName(M::VehicleFollowPathStateMachine::kTableName),
        &params));
    EXPECT_NE(sm, nullptr);
    if (sm == nullptr) return nullptr;
    // The target is given before the tree runs, since the first update already steers toward it.
    sm->SetFinalTargetPos(target);
    tree = std::make_unique<SMS::StateMachineTree>();
    tree->Insert(0, kTick, sm, nullptr, false);
    return sm;
  }
};

TEST_F(DrivingToAPoint, TheSpeedIsHeldByTheAcceleratorAndTheBrake) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  bool supported = true;  // on ground, as its first tick would find it
  // No physics tick has told the car that it stands on ground. Without this, the path would move
  // it by setting its velocity instead of using the pedals.
  car->ReactToStateOfSupportGeometry(supported);
  M::VehicleFollowPathStateMachine* path = StartPath(brain, ZwV3d{0.0f, 0.5f, 200.0f});
  ASSERT_NE(path, nullptr);
  const float desired = 11.178862f;
  path->SetSpeedRegulationType(M::VSRT_SPECIFIED_SPEED, desired);
  struct Case {
    const char* name;
    float speed, accel, brake;
  };
  // The speeds are offsets from the desired one, where 4.4715446 is 10 mph. Being 10 mph over
  // gives a brake of 0.2 and 60 mph over is held at 1; being 2.5 mph under gives half throttle.
  const Case cases[] = {
      {"10 mph over", desired + 4.4715446f, 1.0f, 0.2f},
      {"60 mph over", desired + 26.829268f, 1.0f, 1.0f},
      {"2.5 mph under", desired - 1.1178862f, 0.5f, 0.0f},
      {"far under", 0.0f, 1.0f, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetVelocity(car, 0.0f, 0.0f, c.speed);
    // Called directly and not through the tree, so each row shows the result of a single update.
    path->SeekToTargetUpdate(kTick);
    EXPECT_NEAR(brain->m_Acceleration, c.accel, 1e-3f);
    EXPECT_NEAR(brain->m_Braking, c.brake, 1e-3f);
  }
  // Without a specified speed: 45 mph times the attributes' fraction (1.0).
  path->SetSpeedRegulationType(M::VSRT_OBEY_SPEED_LIMIT, 0.0f);
  EXPECT_FLOAT_EQ(path->DesiredSpeed(), 20.12195f);
  // Stop at the target once the stopping distance reaches it.
  path->SetStopAtTarget(true);
  path->SetFinalTargetPos(ZwV3d{0.0f, 0.5f, 0.5f});
  // At 10 m/s the car cannot stop within half a metre, so the stop rule takes over from the speed
  // rule, though the speed is below the desired 20.12195.
  SetVelocity(car, 0.0f, 0.0f, 10.0f);
  path->SeekToTargetUpdate(kTick);
  EXPECT_FLOAT_EQ(brain->m_Braking, 1.0f);
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.0f);
}

TEST_F(DrivingToAPoint, ArrivalIgnoresHeightAndWithoutStopTheCarArrivesAtSpeed) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  // The bumper is 2.47 ahead of the car; the target 1.5 beyond it, 10 up.
  M::VehicleFollowPathStateMachine* path = StartPath(brain, ZwV3d{0.0f, 10.5f, 3.97f});
  ASSERT_NE(path, nullptr);
  // Three updates are enough, since the target is already within reach when the machine starts.
  for (int f = 0; f < 3 && tree->GetRoot() != nullptr; ++f) tree->Update(0, kTick, 0);
  EXPECT_EQ(tree->GetRoot(), nullptr) << "arrived";
  EXPECT_FLOAT_EQ(brain->m_Steering, 0.0f);
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.0f);
  // Arriving zeroes steering and accelerator; the brake only with stop-at-target.
  auto* done = static_cast<M::VehicleFollowPathStateMachine*>(
      M::VehicleFollowPathStateMachine::S_VehicleFollowPathStateMachine_FactoryFn(
          SMS::StateMachineManager::GetStateTableIDFromName(M::VehicleFollowPathStateMachine::kTableName),
          nullptr));
  // A second machine straight from the factory and in no tree, so its done state can be entered
  // twice with different settings.
  ASSERT_NE(done, nullptr);
  done->m_pVehicleBrain = brain;
  // Both pedals start pressed, so it shows which of them the done state leaves alone.
  brain->SetBraking(0.4f);
  brain->SetAcceleration(0.8f);
  done->EnterDone();
  EXPECT_FLOAT_EQ(brain->m_Braking, 0.4f) << "arrives at speed";
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 0.0f);
  done->SetStopAtTarget(true);
  done->EnterDone();
  EXPECT_FLOAT_EQ(brain->m_Braking, 1.0f);
  // No tree holds this machine, so the test ends it itself.
  done->Terminate();
}

TEST_F(DrivingToAPoint, OffItsGroundTheCarFliesToThePointAndLandsOnIt) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  // A time that is not zero stands for a failed ground check, which makes IsSupportedByGeo answer
  // false.
  car->m_timeAtWhichSupportGeoCheckFailed = 5;
  ASSERT_FALSE(car->IsSupportedByGeo());
  M::VehicleFollowPathStateMachine* path = StartPath(brain, ZwV3d{0.0f, 0.5f, 20.0f});
  ASSERT_NE(path, nullptr);
  path->SetSpeedRegulationType(M::VSRT_SPECIFIED_SPEED, 10.0f);
  // Off the ground the pedals have no use, so the velocity itself is set: toward the point, at the
  // given speed of 10.
  path->CalculateControlsWithoutGeo(*car, kTick, 10.0f);
  ZwV3d v;
  car->GetLinearVelocity(v);
  EXPECT_NEAR(v.z, 10.0f, 1e-3f);
  // Close by, the velocity lands it on the point in this frame.
  car->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 19.9f});
  path->CalculateControlsWithoutGeo(*car, kTick, 10.0f);
  car->GetLinearVelocity(v);
  EXPECT_NEAR(v.z, 0.1f, 1e-3f);
}

TEST_F(Brains, TheProxySteersTowardAPointAndAnswersItsCasts) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  M::VehicleProxy* proxy = brain->GetProxy();
  ASSERT_NE(proxy, nullptr);
  ASSERT_NE(car->m_pSteeringComponent, nullptr);
  car->m_pSteeringComponent->m_maxSteeringAngle = 1.0f;  // 45 degrees
  EXPECT_FLOAT_EQ(proxy->CalculateSteeringControl(ZwV3d{0.0f, 0.5f, 40.0f}), 0.0f);
  // The sign turns round: a positive angle gives a negative steering value. Angles beyond the
  // range are held at 1 either way, as -2.0 below shows.
  EXPECT_FLOAT_EQ(proxy->CalculateSteeringControl(0.7853982f), -1.0f);
  EXPECT_FLOAT_EQ(proxy->CalculateSteeringControl(-2.0f), 1.0f);
  // 0.3926991 is half of the 45-degree range, so the steering is half as well.
  EXPECT_NEAR(proxy->CalculateSteeringControl(0.3926991f), -0.5f, 1e-5f);
  // Zero range would mean a division by zero, so the answer is fixed at 0.
  car->m_pSteeringComponent->m_maxSteeringAngle = 0.0f;
  EXPECT_FLOAT_EQ(proxy->CalculateSteeringControl(1.0f), 0.0f) << "no steering: no answer to divide";
  // The caches hold for the frame and clear with the next proxy pass.
  const ZwV3d bumper = proxy->GetFrontBumperPosition();
  EXPECT_NEAR(bumper.z, M::VehicleProxy::LA_PHANTOM_FRONT_OFFSET, 1e-4f);
  // The car moves without a proxy pass, so the bumper position below must still be the old, cached
  // one.
  car->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 10.0f});
  EXPECT_FLOAT_EQ(proxy->GetFrontBumperPosition().z, bumper.z);
  brain->UpdateProxyPass();
  EXPECT_NEAR(proxy->GetFrontBumperPosition().z, 10.0f + M::VehicleProxy::LA_PHANTOM_FRONT_OFFSET, 1e-4f);
  // Nothing in the way; more than three exclusions are refused.
  EXPECT_TRUE(proxy->CanReach(ZwV3d{0.0f, 0.5f, 40.0f}, nullptr, 0));
  const unsigned int ids[4] = {1, 2, 3, 4};
  // Three exclusions are the most that a cast takes.
  EXPECT_TRUE(proxy->CanReach(ZwV3d{0.0f, 0.5f, 40.0f}, ids, 3));
  qmtest::ChannelReports reports(TULM::Vehicles::WhiteboxCar::ReportChannel());
  // One too many, and the answer is false without a cast, although the way is as free as before.
  // The refusal is reported once.
  EXPECT_FALSE(proxy->CanReach(ZwV3d{0.0f, 0.5f, 40.0f}, ids, 4));
  EXPECT_EQ(reports.Count("exclusions refused"), 1) << reports.text;
}

TEST_F(Brains, ACarAheadIsAnObstacleAndTouchingAnswersTwo) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  AICarBehavior* blocker = MakeCar(0.0f, 8.0f);
  // A physics step lets the world take in the placed cars before anything is cast or overlapped.
  Step();
  M::VehicleProxy* proxy = brain->GetProxy();
  // The proxy pass that normally clears the caches is not run here, so they are cleared by hand.
  proxy->InvalidateCaches();
  EXPECT_TRUE(proxy->CanReach(ZwV3d{0.0f, 0.5f, 40.0f}, nullptr, 0)) << "the world layer only";
  const unsigned int it[1] = {blocker->GetUID()};
  EXPECT_TRUE(proxy->CanReach(ZwV3d{0.0f, 0.5f, 40.0f}, it, 1)) << "unless excluded";
  // Ahead and standing: an obstacle on a collision course.
  proxy->UpdatePhantom();
  EXPECT_EQ(proxy->CheckForObstacles(), M::VehicleProxy::kObstacleAhead);
  // Within 1.2347561 of the car: 2 at once.
  blocker->WhiteboxCar::SetPosition(ZwV3d{0.0f, 0.5f, 1.0f});
  // The moved car has to be stepped in and the phantom updated, or the check would still work on
  // the position 8 ahead.
  Step();
  proxy->UpdatePhantom();
  EXPECT_EQ(proxy->CheckForObstacles(), M::VehicleProxy::kObstacleTouching);
}

// Vehicle scripted sequences on a civilian brain's car.
class VehicleSequences : public Brains {
 protected:
  void RunFrames(M::VehicleBrain* brain, int n) {
    for (int i = 0; i < n; ++i) Frame(brain);
  }
  // Gives 0 for an empty tree, so callers can compare ids without a null check.
  std::uint32_t RootId(M::VehicleBrain* brain) {
    SMS::StateMachine* root = brain->GetTree().GetRoot();
    return root != nullptr ? root->GetStateMachineID() : 0u;
  }
};

// Follows one sequence from its start to the handover: the car is put on the spot, the action
// begins and ends, and the brain takes the type named in the sequence.
TEST_F(VehicleSequences, PlacedOnTheSpotTheCarWaitsAndWithoutAnActionAnimationEndsAndTakesItsNextType) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq =
      MakeSequence([](W::ChunkedPacketWriter& w) { w.Word(9, 3).Word(12, 2); },
                   [](W::ChunkedPacketWriter& w) { w.Word(4, 0); }, 30.0f, 40.0f);
  // The type number is stored as a bit: 3 becomes 0x8, as 2 becomes 0x4 and 4 becomes 0x10 in the
  // tests below.
  EXPECT_EQ(seq->m_nMoveToType, 0x8u);
  // The car's sequence and the scripted sequence it is hold one state: what
  // the base's own code reads is what the car's machine acts on.
  const M::ScriptedSequence& asBase = *seq;
  EXPECT_EQ(asBase.m_nMoveToType, 0x8u);
  EXPECT_EQ(asBase.m_actionCount, 2);
  EXPECT_NEAR(asBase.m_position.x, 30.0f, 1e-6f);
  EXPECT_NEAR(asBase.m_position.z, 40.0f, 1e-6f);
  // The sequence needs its target to report back to, and it is given before the start so that the
  // end can reach the brain.
  seq->SetTargetInterfaceHandle(brain, brain);
  // The false does not mean a refusal: the checks below find the sequence running.
  EXPECT_FALSE(brain->StartScriptedSequence(seq, true));
  EXPECT_EQ(RootId(brain), M::VehicleScriptedSequenceSM::kStateMachineID);
  EXPECT_TRUE(brain->IsScriptedSequenceRunning(seq));
  EXPECT_TRUE(car->IsPlayingScriptedSequence());
  RunFrames(brain, 3);
  EXPECT_NEAR(car->GetPosition().x, 30.0f, 1e-3f);
  EXPECT_NEAR(car->GetPosition().z, 40.0f, 1e-3f);
  // In position, the sequence started its action; without an action
  // animation it ends at once and hands over its type (idle).
  EXPECT_NE(seq->m_actionStateFlags & M::VehicleScriptedSequence::kActionStateInPosition, 0u);
  RunFrames(brain, 6);
  // One run is counted although the section gave an action count of 2, since there is no animation
  // to repeat.
  EXPECT_EQ(seq->m_numDone, 1);
  EXPECT_TRUE(seq->m_bLastDoneCompleted);
  EXPECT_FALSE(brain->IsScriptedSequenceRunning(seq));
  EXPECT_EQ(brain->GetBrainType(), M::IDLE_BRAIN);
  // The sequence's machine is gone and the idle type has none of its own, so the tree is empty.
  EXPECT_EQ(RootId(brain), 0u);
}

TEST_F(VehicleSequences, ASecondSequenceWaitsForANonInterruptibleOneAndReplacesAnInterruptibleOne) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* first = MakeSequence(nullptr, nullptr, 0.0f, 30.0f);
  M::VehicleScriptedSequence* second = MakeSequence(nullptr, nullptr, 10.0f, 30.0f);
  first->SetTargetInterfaceHandle(brain, brain);
  // Started without a trigger, so it holds the brain but stays waiting, which keeps it running for
  // the checks that follow.
  brain->StartScriptedSequence(first, false);
  brain->StartScriptedSequence(second, true);
  EXPECT_TRUE(brain->IsScriptedSequenceRunning(first)) << "refused";
  EXPECT_EQ(first->m_numDone, 0);
  // The flag belongs to the running sequence: that one decides whether a newcomer may replace it.
  first->m_InterruptFlags = M::VehicleScriptedSequence::kInterruptible;
  brain->StartScriptedSequence(second, true);
  EXPECT_TRUE(brain->IsScriptedSequenceRunning(second));
  EXPECT_EQ(first->m_numDone, 1);
  EXPECT_FALSE(first->m_bLastDoneCompleted) << "told it is done, not completed";
  // The cast relies on the check above: while a sequence runs, its machine is the root here.
  auto* sm = static_cast<M::VehicleScriptedSequenceSM*>(brain->GetTree().GetRoot());
  ASSERT_NE(sm, nullptr);
  // The second start was made with a trigger, and the new machine must carry it.
  EXPECT_EQ(sm->m_Flags & M::VehicleScriptedSequenceSM::kFlagStart, M::VehicleScriptedSequenceSM::kFlagStart);
}

TEST_F(VehicleSequences, ADeadCarsBrainGoesIdleAndEndsItsSequence) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq = MakeSequence(nullptr, nullptr, 0.0f, 30.0f);
  brain->StartScriptedSequence(seq, false);
  ASSERT_TRUE(brain->IsScriptedSequenceRunning(seq));
  car->m_Health = 0.0f;
  // One frame does it all: the brain sees the health at zero, turns idle, ends the sequence, and
  // the final controls hold the car.
  Frame(brain);
  EXPECT_EQ(brain->GetBrainType(), M::IDLE_BRAIN);
  EXPECT_FALSE(brain->IsScriptedSequenceRunning(seq));
  EXPECT_EQ(RootId(brain), 0u);
  DefaultWheeledDriverInput* input = Input(car);
  EXPECT_FLOAT_EQ(input->getBrakePedalInput(), 1.0f) << "held without a machine";
}

TEST_F(VehicleSequences, TheAttractorAngleIsThirtyDegreesEitherSideOfAhead) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  const struct {
    float x, z;
    bool within;
  } cases[] = {{0, 10, true}, {5.0f, 10, true}, {6.0f, 10, false}, {-5.0f, 10, true}, {0, -10, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << ", " << c.z);
    M::VehicleScriptedSequence* seq = MakeSequence(nullptr, nullptr, c.x, c.z);
    EXPECT_EQ(brain->IsWithinAttractorAngle(seq), c.within);
  }
}

// A root machine that starts a sequence on the brain from inside its update.
class StartsASequence : public SMS::StateMachine {
 public:
  // An id of the test's own, under which the table and its factory are registered below.
  static constexpr std::uint32_t kClassID = 0x5E0C0001;
  explicit StartsASequence(std::uint32_t tableId) : StateMachine(tableId) {}
  static SMS::StateMachine* Make(std::uint32_t tableId, SMS::StateMachineParams*) {
    return new StartsASequence(tableId);
  }
  bool HandleStateMessage(SMS::Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                          const SMS::StateMessageData* data) override {
    // 100 is the number the test gives the state as its update message, so this branch runs on
    // each update of that state.
    if (messageId == 100) {
      if (brain != nullptr && sequence != nullptr) {
        // Records that the tree was in the middle of its update, which is the condition this case
        // depends on.
        busyDuringStart = brain->GetTree().IsBusy();
        brain->StartScriptedSequence(sequence, true);
      }
      return true;
    }
    // Other messages go to the base class, so the machine keeps its normal handling of them.
    return StateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
  // Static because the manager creates the machine through the factory with null parameters, so
  // the test has no other way in. Null means that the machine does nothing.
  static inline M::VehicleBrain* brain = nullptr;
  static inline M::VehicleScriptedSequence* sequence = nullptr;
  static inline bool busyDuringStart = false;
};

// Replacing the root while the tree runs it would take the machine away from under its own update.
// The start is therefore kept and carried out after the update, with its trigger.
TEST_F(VehicleSequences, AStartWhileTheTreeIsBusyWaitsForTheEndOfTheUpdateAndKeepsItsTrigger) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(0, car);
  M::VehicleScriptedSequence* seq =
      MakeSequence([](W::ChunkedPacketWriter& w) { w.Word(9, 3); }, nullptr, 30.0f, 40.0f);
  // The table is built from the manager's own allocator, as the manager keeps it after
  // registration.
  TULM::Framework::SMBuilder builder("startsASequenceTable", machines->GetStateMachineAllocator());
  TULM::Framework::SMBuilderState* run = builder.AddState("run", -1);
  ASSERT_NE(run, nullptr);
  run->AddUpdateMessage(100);
  ASSERT_TRUE(
      builder.CompileAndRegister(StartsASequence::kClassID, &StartsASequence::Make, "startsASequenceTable"));
  SMS::StateMachine* root = machines->CreateStateMachine(
      StartsASequence::kClassID, SMS::StateMachineManager::GetStateTableIDFromName("startsASequenceTable"),
      nullptr);
  ASSERT_NE(root, nullptr);
  // The brain's type has no machine, so its tree is empty and this one becomes the root.
  brain->GetTree().Insert(0, kTick, root, nullptr, false);
  StartsASequence::brain = brain;
  StartsASequence::sequence = seq;
  brain->UpdateStateMachinePass();
  // Cleared after the one pass, so a later update cannot start a destroyed sequence.
  StartsASequence::brain = nullptr;
  StartsASequence::sequence = nullptr;
  EXPECT_TRUE(StartsASequence::busyDuringStart);
  // Compared as a whole: only the running bit may be left once the waiting start has been carried
  // out.
  EXPECT_EQ(brain->m_ScriptedSequenceTargetFlags, M::VehicleBrain::SS_FLAG_RUNNING)
      << "pushed: both flags cleared";
  EXPECT_EQ(RootId(brain), M::VehicleScriptedSequenceSM::kStateMachineID);
  auto* sm = static_cast<M::VehicleScriptedSequenceSM*>(brain->GetTree().GetRoot());
  EXPECT_NE(sm->m_Flags & M::VehicleScriptedSequenceSM::kFlagStart, 0u) << "the trigger is kept";
  RunFrames(brain, 3);
  EXPECT_NEAR(car->GetPosition().x, 30.0f, 1e-3f);
}

TEST_F(VehicleSequences, AnUntriggeredSequenceIdlesAndOneThatVanishesEndsItsMachine) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq =
      MakeSequence([](W::ChunkedPacketWriter& w) { w.Word(9, 3); }, nullptr, 30.0f, 40.0f);
  brain->StartScriptedSequence(seq, false);
  // The sequence would place the car at once, so standing still for three frames shows that it
  // waits for its trigger.
  RunFrames(brain, 3);
  EXPECT_NEAR(car->GetPosition().x, 0.0f, 1e-3f) << "waits for its start";
  // Destroys the sequence while its machine still refers to it; the machine has to notice this in
  // its next updates and end.
  sequences.clear();
  RunFrames(brain, 2);
  EXPECT_NE(RootId(brain), M::VehicleScriptedSequenceSM::kStateMachineID);
  EXPECT_FALSE(car->IsPlayingScriptedSequence());
}

TEST_F(VehicleSequences, AnActionCountOfZeroRepeatsAndATargetTypeOutsideTheRangeIsIdle) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq = MakeSequence(
      [](W::ChunkedPacketWriter& w) { w.Word(9, 4).Word(12, 0).Text(4, "honk"); },
      [](W::ChunkedPacketWriter& w) { w.Word(4, 7).Float(1, 15.0f).Float(6, 2.4f); }, 30.0f, 40.0f);
  // Given as 15 mph and kept in metres per second.
  EXPECT_NEAR(seq->m_PathingSpeed, 6.707317f, 1e-5f);
  // The distance is kept squared, 2.4 * 2.4 = 5.76, so it can be compared without a square root.
  EXPECT_NEAR(seq->m_PositionReachedThresholdSq, 5.76f, 1e-5f);
  EXPECT_EQ(seq->m_nMoveToType, 0x10u);
  seq->SetTargetInterfaceHandle(brain, brain);
  brain->StartScriptedSequence(seq, true);
  // Long enough for a single action without animation to have ended, as the earlier case needs
  // nine frames.
  RunFrames(brain, 20);
  auto* sm = static_cast<M::VehicleScriptedSequenceSM*>(brain->GetTree().GetRoot());
  ASSERT_NE(sm, nullptr) << "still acting";
  // A count below zero is how the machine marks repetition without end.
  EXPECT_LT(sm->m_Count, 0);
  EXPECT_EQ(seq->m_numDone, 0);
  // Called directly, since a sequence that repeats does not reach its handover. The type 7 in its
  // section is outside the range and becomes idle.
  EXPECT_TRUE(brain->SetupAIState(*seq));
  EXPECT_EQ(brain->GetBrainType(), M::IDLE_BRAIN);
}

// The sequence's machine does not drive by itself: it starts a follow-path machine below it in the
// tree and copies the target, speed, stop flag and distance into it.
TEST_F(VehicleSequences, DrivingThereTheFollowPathChildGetsTheSequencesSettings) {
  AICarBehavior* car = MakeCar();
  M::VehicleBrain* brain = MakeBrain(1, car);
  M::VehicleScriptedSequence* seq = MakeSequence(
      [](W::ChunkedPacketWriter& w) { w.Word(9, 2); },
      [](W::ChunkedPacketWriter& w) { w.Word(0, 2).Float(1, 15.0f).Word(2, 0x6).Float(6, 3.0f); }, 0.0f,
      60.0f);
  EXPECT_EQ(seq->m_nMoveToType, 0x4u);
  bool supported = true;  // on ground, as its first tick would find it
  // Marks the car as standing on ground, so that the path drives it by its pedals.
  car->ReactToStateOfSupportGeometry(supported);
  seq->SetTargetInterfaceHandle(brain, brain);
  brain->StartScriptedSequence(seq, true);
  RunFrames(brain, 3);
  // Looked up in the whole tree, because the root is the sequence's own machine.
  SMS::StateMachine* child =
      brain->GetTree().FindStateMachine(M::VehicleFollowPathStateMachine::kStateMachineID);
  ASSERT_NE(child, nullptr);
  auto* path = static_cast<M::VehicleFollowPathStateMachine*>(child);
  EXPECT_FLOAT_EQ(path->m_FinalTargetPos.z, 60.0f);
  EXPECT_EQ(path->m_SpeedRegulationType, M::VSRT_SPECIFIED_SPEED);
  EXPECT_NEAR(path->m_SpecifiedSpeed, 6.707317f, 1e-5f);
  EXPECT_NE(path->m_PathSMFlags & M::VehicleFollowPathStateMachine::kFlagStopAtTarget, 0u);
  // The section gives 3.0 and the path gets the square.
  EXPECT_FLOAT_EQ(path->m_PositionReachedThresholdSq, 9.0f);
  EXPECT_FLOAT_EQ(brain->m_Acceleration, 1.0f) << "the car pulls away";
}

// The car's engine switched on and off by its brain: a car without a brain
// keeps its engine as its driver left it, an active brain starts it unless
// the car is parked, an idle brain stops it unless the AI car's driving is
// only suspended (the player at the wheel).
TEST_F(Brains, TheBrainStartsAndStopsTheEngineAndABrainlessCarKeepsIt) {
  // The third entry is an idle brain that also counts as running a sequence; the engine rule
  // treats it as active.
  enum Brain { kNone, kIdle, kIdleInSequence, kCivilian, kChase };
  struct Case {
    const char* what;
    Brain brain;
    bool runningBefore;
    bool parked;
    bool suspended;
    bool runningAfter;
  };
  // Parking only prevents a start, so a running engine stays on under an active brain. Suspension
  // likewise only keeps what is there: it saves a running engine and does not start a stopped one.
  const Case cases[] = {
      {"no brain keeps a running engine", kNone, true, false, false, true},
      {"no brain keeps a stopped engine", kNone, false, false, false, false},
      {"a civilian brain starts it", kCivilian, false, false, false, true},
      {"a chase brain starts it", kChase, false, false, false, true},
      {"a parked car is not started", kCivilian, false, true, false, false},
      {"an active brain leaves a parked car's running engine", kCivilian, true, true, false, true},
      {"an idle brain in a scripted sequence starts it", kIdleInSequence, false, false, false, true},
      {"an idle brain stops it", kIdle, true, false, false, false},
      {"an idle brain stops it in a parked car", kIdle, true, true, false, false},
      {"the player at the wheel keeps it running", kIdle, true, false, true, true},
      {"an idle brain leaves a stopped engine stopped", kIdle, false, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AICarBehavior* car = MakeCar();
    if (c.brain != kNone) {
      M::VehicleBrain* brain = MakeBrain(c.brain == kCivilian ? M::CIVILIAN_BRAIN
                                         : c.brain == kChase  ? M::CHASEOFFSET_BRAIN
                                                              : M::IDLE_BRAIN,
                                         car);
      ASSERT_EQ(car->GetAttachedBrain(), brain);
      // Only the flag is set and no sequence is made, since the flag is what tells the engine rule
      // that one is running.
      if (c.brain == kIdleInSequence) brain->m_ScriptedSequenceTargetFlags |= M::VehicleBrain::SS_FLAG_RUNNING;
    }
    // The flag is written either way, so the row does not depend on what a new car starts with.
    if (c.parked)
      car->m_VehicleFlags |= TULM::Vehicles::WhiteboxCar::kVehicleFlagParked;
    else
      car->m_VehicleFlags &= ~TULM::Vehicles::WhiteboxCar::kVehicleFlagParked;
    if (c.suspended)
      car->m_Flags |= AICarBehavior::FLAG_AI_SUSPENDED;
    else
      car->m_Flags &= ~AICarBehavior::FLAG_AI_SUSPENDED;
    // Sets the state before the rule is applied; the update below then starts, stops or keeps the
    // engine according to the brain.
    car->m_CarAudio.SetRunning(c.runningBefore);
    car->m_CarAudio.Update(*car);
    EXPECT_EQ(car->m_CarAudio.m_carAudioParams.running != 0, c.runningAfter);
    // Switched off, the simple audio hears it at once.
    if (!c.runningAfter) {
      EXPECT_EQ(car->m_CarAudio.m_SimpleCarAudio.m_bRunning, 0);
    }
  }
}

}  // namespace
