#pragma once
// Drives a car to one point for a vehicle scripted sequence: straight at
// the point (no road graph), at a held speed, backing up when stuck,
// stopping at the point when asked, done when the front bumper is within
// the arrival radius (horizontally). A car whose ground has not streamed in
// is flown to the point kinematically.
#include <cstdint>

#include "engine/core/vector.h"
#include "modules/vehicles/state_machines/vehicle_ai_state_machine.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

enum VehicleSpeedRegulationType : std::int32_t {
  VSRT_OBEY_SPEED_LIMIT = 0,
  VSRT_MAXIMUM_SPEED = 1,
  VSRT_SPECIFIED_SPEED = 2,
};

class VehicleFollowPathStateMachine : public VehicleAiStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xB1C4C5B5;
  static constexpr const char* kTableName = "vehicleFollowPathTable";
  static constexpr std::uint32_t kFlagSeeking = 0x4;
  static constexpr std::uint32_t kFlagStopAtTarget = 0x10;
  static constexpr float kDefaultSpeed = 20.12195f;    // 45 mph
  static constexpr float kFullBrakeOver = 22.357723f;  // 50 mph
  static constexpr float kEaseBelow = 2.2357724f;      // 5 mph
  enum : std::uint32_t { kMsgEnterSeek = 11, kMsgSeekUpdate = 12, kMsgEnterDone = 13 };
  enum : std::uint32_t { kTestAlways = 10, kTestArrived = 11, kTestStuck = 9 };

  VehicleFollowPathStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : VehicleAiStateMachine(tableId, params) {}
  ~VehicleFollowPathStateMachine() override = default;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  static bool BuildStateTable();
  static StateMachine* S_VehicleFollowPathStateMachine_FactoryFn(std::uint32_t tableId,
                                                                 StateMachineSys::StateMachineParams* params);

  void SetFinalTargetPos(const ZwV3d& position) { m_FinalTargetPos = position; }
  void SetStopAtTarget(bool on) {
    m_PathSMFlags = on ? (m_PathSMFlags | kFlagStopAtTarget) : (m_PathSMFlags & ~kFlagStopAtTarget);
  }
  void SetSpeedRegulationType(VehicleSpeedRegulationType type, float speed) {
    m_SpeedRegulationType = type;
    m_SpecifiedSpeed = speed;
  }
  float DesiredSpeed() const;
  void SeekToTargetUpdate(float dt);
  float CalculateSteering(const Vehicles::WhiteboxCar& car) const;
  void CalculateControlsWithoutGeo(Vehicles::WheeledVehicle& car, float dt, float speed) const;
  bool HasArrived();
  void EnterDone();

  ZwV3d m_FinalTargetPos{0.0f, 0.0f, 0.0f};
  std::uint32_t m_PathSMFlags = 0;
  float m_PositionReachedThresholdSq = 4.0f;
  VehicleSpeedRegulationType m_SpeedRegulationType = VSRT_OBEY_SPEED_LIMIT;
  float m_SpecifiedSpeed = 0.0f;
};

}  // namespace TULM::Modules
