#pragma once
// Getting into and out of a car. The entry machine picks a door, walks the
// character to the spot before it, plays the car's entry animation on him,
// carries him while the car moves and hands him to the car to be seated.
// The exit machine waits until the car may be left, chooses the side, hands
// the character back from the car with its exit animation and restores his
// collision, pose and head tracking. Both run as children of the player's
// vehicle machine and of the NPC machines.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/sentient/sentient.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

// Set while the entry machine makes its final call into the car, so that the
// car's entry test skips its stick-and-button refusal.
inline bool disableEnterVehicleControlCheck = false;

class VehicleEntrySM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFA2C42B8;
  static constexpr const char* kTableName = "vehicleEntryStateTable";
  static constexpr std::uint32_t kIdleAnim = 0x46F5C7B4;
  // The budget manager of cars, by the name hash of "WhiteboxCar".
  static constexpr std::uint32_t kCarManagerHash = 0xA5975EB2;
  // Bits of the character's m_characterFlags.
  static constexpr std::uint32_t kCharTeleportEntry = 0x80000;
  static constexpr std::uint32_t kCharSeated = 0x8000000;
  static constexpr std::uint32_t kCharGroundSearchFar = 0x40000;
  static constexpr std::uint32_t kCharGroundAcceptLow = 0x20000;
  // A truck's stand spot sits this much lower against the seat.
  static constexpr float kTruckStandSpotDrop = 0.31f;

  enum VehicleFlags : std::uint32_t {
    FLAG_ENTER_UNSUCCESSFUL = 1,
    FLAG_IS_PLAYER = 2,
    FLAG_IS_NPC = 4,
  };
  enum : std::uint32_t {
    kTestTeleportEntry = 9,
    kTestIdle = 10,
  };
  enum : std::uint32_t {
    kMsgStartEntry = 11,
    kMsgStartTracking = 12,
    kMsgHideIndicator = 13,
    kMsgFollowCar = 14,
    kMsgSeat = 15,
    kMsgTakeWheel = 16,
  };

  VehicleEntrySM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : AnimateStateMachine(tableId, params) {}
  ~VehicleEntrySM() override;
  static StateMachineSys::StateMachine* S_VehicleEntrySM_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static void BuildStateMachine();

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  virtual void SetEntryParameters(Vehicles::WhiteboxCar* pVehicle, Sentient* pSentient, std::uint32_t flags);

  // The door a character would use; writes the seat, door and heading axis
  // into the character. False without a car or character.
  static bool DetermineEntryLocator(Sentient* pSentient, Vehicles::WhiteboxCar* pVehicle);
  // Whether the player's proxy cannot get from where he stands to the door
  // and on to its seat.
  static bool IsEntryBlocked(const VehicleLocator& entryLocator, const Sentient* pPlayer,
                             const Vehicles::WhiteboxCar* pCar);
  // The door answered for a preference, from the four doors' distances
  // (preferences outside 0-6 count as closest).
  static int ChooseDoor(std::int32_t preference, const float (&distance)[4]);
  // Two locators are equal in id and in all three bone-info fields.
  static bool AreLocatorsEqual(const Vehicles::BaseVehicle::VehicleLocator& a,
                               const Vehicles::BaseVehicle::VehicleLocator& b);

  bool IsDriver(Vehicles::WhiteboxCar* pCar);
  void EnterVehicle(bool bEnterVehicleNow, int teleport);
  void EnteredVehicle();
  void GetDoorLocatorHeading(ZwV3d& heading, ZwMatrixTag& doorMatrix) const;
  void GetDoorStandSpotPos(ZwV3d& pos, ZwMatrixTag& doorMatrix) const;
  void AdjustDoorStandSpotPos(ZwV3d& doorStandSpotPos, Vehicles::WhiteboxCar* pCar) const;

  SafePtr<Vehicles::WhiteboxCar> m_pVehicle;
  SafePtr<Sentient> m_pSentient;
  Vehicles::BaseVehicle::VehicleLocator m_DoorLocator;
  std::int32_t m_SeatPreference = 4;
  std::int32_t m_DoorLocatorHeadingAxis = 0;
  std::uint32_t m_VehicleEntryFlags = 0;
  ZwMatrixTag* m_pInvPrevVehicleMatrix = nullptr;

 private:
  Vehicles::BaseVehicle::VehicleLocator SeatOfDoor() const;
  // The last character animation asked for could not be set (no such clip
  // or no animation tree): its end is not waited for.
  bool m_clipMissing = false;
};

class VehicleExitSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFF45BBCA;
  static constexpr const char* kTableName = "vehicleExitStateTable";
  // The racket truck's cargo animations.
  static constexpr std::uint32_t kTruckCargoAnimA = 0x1F014C22;
  static constexpr std::uint32_t kTruckCargoAnimB = 0x3A3C5394;
  static constexpr float kOnTopRaise = 1.8f;

  enum VehicleFlags : std::uint32_t {
    FLAG_IS_PLAYER = 1,
    FLAG_EXIT_QUICKLY = 2,
    FLAG_SHOW_MODEL = 4,
    FLAG_NPC_DESPAWN = 8,
    FLAG_EXIT_UNSUCCESSFUL = 16,
    FLAG_EXITED_VEHICLE_RAN = 32,
    FLAG_EXIT_ON_DRIVER_SIDE = 64,
  };
  enum : std::uint32_t {
    kTestMayLeave = 0,
    kTestGone = 1,
  };
  enum : std::uint32_t {
    kMsgGetOut = 11,
    kMsgGotOut = 12,
    kMsgShowModel = 13,
  };

  VehicleExitSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
      : AnimateStateMachine(tableId, params) {}
  ~VehicleExitSM() override;
  static StateMachineSys::StateMachine* S_VehicleExitSM_FactoryFn(
      std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  static void BuildStateMachine();

  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;
  virtual void SetExitParameters(Vehicles::WhiteboxCar* pVehicle, Sentient* pSentient, std::uint32_t flags);

  static bool IsExitBlocked(const VehicleLocator& seatLocator, const Sentient* pSentient,
                            const Vehicles::WhiteboxCar* pCar);
  static bool AreBothExitsBlocked(const Sentient* pSentient, const Vehicles::WhiteboxCar* pCar);
  static bool AreBoneInfosEqual(const Framework::BoneInfo& a, const Framework::BoneInfo& b);
  static bool AreLocatorsEqual(const Vehicles::BaseVehicle::VehicleLocator& a,
                               const Vehicles::BaseVehicle::VehicleLocator& b);

  bool DetermineExitLocator(Sentient* pSentient, Vehicles::WhiteboxCar* pCar);
  void ExitVehicle();
  void ExitedVehicle();
  void AdjustDoorStandSpotPos(ZwV3d& doorExitPos) const;
  void GetDoorLocatorHeading(ZwV3d& heading, ZwMatrixTag& doorMatrix) const;
  // Whether the car may be left now (a truck waits for its cargo animation).
  bool MayLeaveVehicle();

  SafePtr<Vehicles::WhiteboxCar> m_pVehicle;
  SafePtr<Sentient> m_pSentient;
  Vehicles::BaseVehicle::VehicleLocator m_DoorLocator;
  std::uint32_t m_VehicleExitFlags = 0;

 private:
  bool m_clipMissing = false;
};

}  // namespace TULM::Modules
