#pragma once
// The machine of a civilian brain: each frame the car's own AI driving runs
// and its controls go to the brain. A change of brain type ends it. The
// chase brain's machine, until chases are built, holds its car braked.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/vehicles/state_machines/vehicle_ai_state_machine.h"

namespace TULM::Vehicles {
class AICarBehavior;
}

namespace TULM::Modules {

class CivilianVehicleStateMachine : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x64EA38FF;
  static constexpr const char* kTableName = "civilianVehicleMainTable";
  enum : std::uint32_t { kMsgDrive = 11, kMsgTerminate = 12 };
  enum : std::uint32_t { kTestNotCivilian = 11 };

  CivilianVehicleStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~CivilianVehicleStateMachine() override = default;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;

  static bool BuildStateTable();
  static StateMachine* S_CivilianVehicleStateMachine_FactoryFn(std::uint32_t tableId,
                                                               StateMachineSys::StateMachineParams* params);
  void Drive(float dt);

  SafePtr<Vehicles::AICarBehavior> m_pAICar;
};

// One state, "hold": brake 1.0, accelerator 0, until the brain stops being a
// chase brain.
class VehicleChaseOffsetStateMachine : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xDFD3C4CB;
  static constexpr const char* kTableName = "vehicleChaseOffsetTable";
  enum : std::uint32_t { kMsgHold = 11 };
  enum : std::uint32_t { kTestNotChase = 10 };

  VehicleChaseOffsetStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : VehicleAiStateMachine(tableId, params) {}
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static bool BuildStateTable();
  static StateMachine* S_VehicleChaseOffsetStateMachine_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
};

}  // namespace TULM::Modules
