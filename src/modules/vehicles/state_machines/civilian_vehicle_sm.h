#pragma once
// The machine of a civilian brain: each frame the car's own AI driving runs
// and its controls go to the brain. A change of brain type ends it.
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

}  // namespace TULM::Modules
