#pragma once
// The vehicle subsystem's entry and exit machines as the characters run
// them: a character is given a car and runs the entry machine to get in or
// the exit machine to get out. Until the doors' walks and clips arrive, the
// entry seats the character at once and the exit releases him at once; the
// door is the car's entry locator nearest the character and nothing blocks it.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Vehicles {

// How a machine runs for its character.
enum VehicleFlags : std::uint32_t {
  FLAG_IS_PLAYER = 0x1,
};

class VehicleEntrySM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFA2C42B8;
  static constexpr const char* kTableName = "vehicleEntryStateTable";
  enum : std::uint32_t { kMsgSeat = 39 };

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;

  void SetEntryParameters(WhiteboxCar* car, Modules::Sentient* sentient, std::uint32_t flags);
  // Chooses the sentient's door into the car (its m_vehicleDoorLocator);
  // false when the car has none.
  static bool DetermineEntryLocator(Modules::Sentient* sentient, WhiteboxCar* car);
  static bool IsEntryBlocked(const Modules::VehicleLocator& locator, Modules::Sentient* sentient, WhiteboxCar* car);

  SafePtr<WhiteboxCar> m_pCar;
  SafePtr<Modules::Sentient> m_pSentient;
  std::uint32_t m_flags = 0;
};

class VehicleExitSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFF45BBCA;
  static constexpr const char* kTableName = "vehicleExitStateTable";
  enum : std::uint32_t { kMsgRelease = 39 };

  using AnimateStateMachine::AnimateStateMachine;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  static void BuildStateMachine();
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;

  void SetExitParameters(WhiteboxCar* car, Modules::Sentient* sentient, std::uint32_t flags);
  static bool IsExitBlocked(const Modules::VehicleLocator& locator, Modules::Sentient* sentient, WhiteboxCar* car);
  static bool AreBothExitsBlocked(Modules::Sentient* sentient, WhiteboxCar* car);

  SafePtr<WhiteboxCar> m_pCar;
  SafePtr<Modules::Sentient> m_pSentient;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Vehicles
