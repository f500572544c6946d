// The car's engine switched on and off by its vehicle brain: a car without a
// brain keeps its engine as its driver left it, an active brain starts it
// unless the car is parked, an idle brain stops it unless the AI car's
// driving is only suspended (the player at the wheel).
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/vehicles/car_audio.h"
#include "modules/vehicles/vehicle_brain.h"
#include "physics/havok_resource.h"
#include "writers/attribute_packet_writer.h"
#include "writers/car_packet_writer.h"

#include "../../framework/core/statemachine/state_machine_test_support.h"
#include "../../physics/prop_test_support.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;
namespace SMS = TULM::StateMachineSys;
using TULM::Vehicles::AICarBehavior;
using TULM::Vehicles::WhiteboxCar;

// Holds what an AI car with a brain needs: the physics world with the chassis, the state machine
// manager and the service manager. Cars and brains are kept here so that TearDown can take them
// down in a fixed order.
class EngineByBrain : public proptest::PropWorld {
 protected:
  void SetUp() override {
    PropWorld::SetUp();
    if (HasFatalFailure()) return;
    TULM::Time::g_simFrameTimeInSec = 1.0f / 30.0f;
    Dispatch(restest::Section({restest::Full(restest::Asset(
        "chassis", W::kTestCarChassisId, "HKO", proptest::Resource(W::TestCarChassisDescription())))}));
    // Both managers are made before any brain and outlast them all, since TearDown clears the
    // brains first.
    machines = std::make_unique<SMS::StateMachineManager>(&smAlloc, 64, 64);
    services = std::make_unique<M::BaseServiceManager>(M::QuillmoorBaseServices::kCategoryCount);
  }
  void TearDown() override {
    // The brains go before the cars they are attached to, so no brain is left with a car that is
    // gone, and both go before the managers.
    brains.clear();
    cars.clear();
    AICarBehavior::ClearEntityConnectionList();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    services.reset();
    // The test framework calls TearDown even after a fatal failure in SetUp, which may have
    // returned before the manager was made; hence the null check.
    if (machines) machines->DeRegisterAllStateTables();
    machines.reset();
    PropWorld::TearDown();
  }
  // The same two steps as for the plain car, constructor and then attributes, with the packet's
  // class name changed to that of the class built here.
  AICarBehavior* MakeCar() {
    W::CarDescription d = W::TestWhiteboxCarDescription();
    d.className = "AICarBehavior";
    const PXD::CAttributePacket& packet = Bind(W::WriteCarPacket(d));
    cars.push_back(std::make_unique<AICarBehavior>(packet, 0x4000));
    AICarBehavior* car = cars.back().get();
    car->HandleAttributes(packet);
    return car;
  }
  M::VehicleBrain* MakeBrain(M::BrainType type, AICarBehavior* car) {
    W::ChunkedPacketWriter w("VehicleBrain");
    w.Section("VehicleBrain");
    w.Word(1, static_cast<std::uint32_t>(type));
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    brains.push_back(std::unique_ptr<M::VehicleBrain>(new M::VehicleBrain(packet)));
    M::VehicleBrain* brain = brains.back().get();
    brain->HandleAttributes(packet);
    // Attached only after the attributes are read, so the brain already has its type when it meets
    // the car.
    brain->AttachToCar(car);
    return brain;
  }

  // Declared ahead of the manager that holds its address, so it is destroyed after it.
  sm_test::CountingAllocator smAlloc;
  std::unique_ptr<SMS::StateMachineManager> machines;
  std::unique_ptr<M::BaseServiceManager> services;
  std::vector<std::unique_ptr<M::VehicleBrain>> brains;
  std::vector<std::unique_ptr<AICarBehavior>> cars;
};

// Each row sets up a fresh car, runs one Update and compares the engine. Being parked only
// prevents a start: a parked car whose engine runs keeps it under an active brain. Being suspended
// only prevents a stop: it does not start an engine that is off.
TEST_F(EngineByBrain, TheBrainStartsAndStopsTheEngineAndABrainlessCarKeepsIt) {
  // kIdleInSequence is no brain type of its own. It is an idle brain with the running flag of a
  // scripted sequence set, which makes it count as active.
  enum Brain { kNone, kIdle, kIdleInSequence, kCivilian, kChase };
  struct Case {
    const char* what;
    Brain brain;
    bool runningBefore;
    bool parked;
    bool suspended;
    bool runningAfter;
  };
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
      // Both idle cases end in IDLE_BRAIN; the sequence flag set below is what tells them apart.
      M::VehicleBrain* brain = MakeBrain(c.brain == kCivilian ? M::CIVILIAN_BRAIN
                                         : c.brain == kChase  ? M::CHASEOFFSET_BRAIN
                                                              : M::IDLE_BRAIN,
                                         car);
      ASSERT_EQ(car->GetAttachedBrain(), brain);
      if (c.brain == kIdleInSequence) brain->m_ScriptedSequenceTargetFlags |= M::VehicleBrain::SS_FLAG_RUNNING;
    }
    // The flag is set or cleared explicitly in either case, so the row does not depend on what
    // building the car or attaching the brain left behind. The suspended flag is treated the same
    // way.
    if (c.parked)
      car->m_VehicleFlags |= WhiteboxCar::kVehicleFlagParked;
    else
      car->m_VehicleFlags &= ~WhiteboxCar::kVehicleFlagParked;
    if (c.suspended)
      car->m_Flags |= AICarBehavior::FLAG_AI_SUSPENDED;
    else
      car->m_Flags &= ~AICarBehavior::FLAG_AI_SUSPENDED;
    // Comes after the brain is attached and the flags are set, so nothing before Update can
    // disturb the starting state of the row.
    car->m_CarAudio.SetRunning(c.runningBefore);
    car->m_CarAudio.Update(*car);
    EXPECT_EQ(car->m_CarAudio.m_carAudioParams.running != 0, c.runningAfter);
    // Switched off, the simple audio hears it at once.
    if (!c.runningAfter) {
      // The switch-off must reach the simple audio within the same Update, not a frame later.
      EXPECT_EQ(car->m_CarAudio.m_SimpleCarAudio.m_bRunning, 0);
    }
  }
}

}  // namespace
