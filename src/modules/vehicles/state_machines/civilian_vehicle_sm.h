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
  // The roads' log of the drive: each stop (at the kerb, short of a car
  // reversing ahead, at a red light, at a stop sign, behind an obstacle) and
  // the pull-away after it, braking for a green light too short to cross or
  // into a turn, waiting at a stop sign for another car's turn and taking
  // its own, going round an obstacle and back into its lane, the three-point turn's start,
  // phases and end, each lane change, a taxi's hail by a fare and each
  // pull-over to the kerb.
  // Off with the roads' log.
  void LogManoeuvres(const Vehicles::AICarBehavior& car);

  SafePtr<Vehicles::AICarBehavior> m_pAICar;
  std::uint32_t m_LoggedFlags = 0;
  int m_LoggedLane = -1;
  bool m_HasMoved = false, m_LoggedAvoiding = false, m_LoggedReversing = false, m_LoggedAtKerb = false,
       m_LoggedShortGreen = false, m_LoggedTurnSlowing = false, m_LoggedStopSignWait = false,
       m_LoggedAvoidanceRuns = false;
  // The car's stop-sign clock last frame (idle at -4 or below).
  float m_LoggedStopSignClock = -4.0f;
  // The two log lines of a stop: its start and the pull-away that ends it.
  struct StopReason {
    const char* stops;
    const char* pullsAway;
  };
  const StopReason* m_StoppedFor = nullptr;
};

}  // namespace TULM::Modules
