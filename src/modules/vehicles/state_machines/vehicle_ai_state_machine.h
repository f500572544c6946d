#pragma once
// The base of every vehicle state machine: an animate machine bound to a
// vehicle brain rather than a character, with shortcuts to the brain's
// proxy, driving attributes and car, the shared stuck-or-blocked test
// (number 9), and children that drive the same car. The reversing machine
// backs the car toward a point until it has nearly stopped.
//
// The vehicle machines take the simulation time in ms as their context.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Vehicles {
class WheeledVehicle;
}

namespace TULM::Modules {

class VehicleBrain;
class VehicleProxy;
class DrivingAttributes;
class VehicleKnowledge;

// The creation parameters of the vehicle machines: the animate machine's
// (the owner is the brain's car) with the brain.
struct VehicleAiStateMachineParams : Framework::AnimateStateMachineParams {
  VehicleBrain* m_pVehicleBrain = nullptr;
};

class VehicleAiStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE38D81E2;
  static constexpr std::uint32_t kParamsTag = 0xD42A2C49;
  enum : std::uint32_t { kTestStuckOrBlocked = 9 };

  VehicleAiStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~VehicleAiStateMachine() override = default;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  StateMachine* SpawnChild(StateMachineSys::Context context, float dt, std::uint32_t tableId) override;

  VehicleBrain* GetBrain() const { return m_pVehicleBrain; }
  // The brain's car, read now (it may have detached since construction).
  Vehicles::WheeledVehicle* GetVehicle() const;
  // A line of the cars' log: the car, what its machine does, where and how
  // fast ("Vehicles: car 0000002a: waits at (-2.6, 26.0), 0.0 mph").
  void LogStep(const char* what) const;

  VehicleBrain* m_pVehicleBrain = nullptr;
  VehicleProxy* m_pVehicleProxy = nullptr;
  VehicleKnowledge* m_pVehicleKnowledge = nullptr;
  DrivingAttributes* m_pDrivingAttributes = nullptr;
  Vehicles::WheeledVehicle* m_pVehicle = nullptr;
};

class VehicleReverseStateMachine : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x72703570;
  static constexpr const char* kTableName = "vehicleReverseTable";
  enum : std::uint32_t { kMsgReverseUpdate = 11 };
  enum : std::uint32_t { kTestDone = 10 };
  static constexpr float kMaxReverseTime = 2.5f;

  VehicleReverseStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : VehicleAiStateMachine(tableId, params) {}
  // Switches the brain's reversing off while it still has a car.
  ~VehicleReverseStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static bool BuildStateTable();
  static StateMachine* S_VehicleReverseStateMachine_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params);
  void ReverseUpdate(float t);

  ZwV3d m_DesiredTarget{0.0f, 0.0f, 0.0f};
  std::int32_t m_Done = 0;
};

// Whether a table of this name is registered; builders return at once then.
bool IsStateTableBuilt(const char* name);

}  // namespace TULM::Modules
