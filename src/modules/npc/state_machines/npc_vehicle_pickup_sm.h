#pragma once
// Two machines that walk an NPC to an object through the chase and then use
// it: boarding takes it to the front passenger door of a car and seats it
// through the vehicle-entry machine, waiting at the roadside while the car
// is too fast or the way fails; the pickup takes an unarmed NPC to a weapon
// lying in the world and picks it up low, medium or high by the weapon's
// height against the NPC.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"
#include "physics/base_vehicle.h"

namespace TULM::Vehicles {
class WhiteboxCar;
}

namespace TULM::Modules {

class NPC;
class Item;

class GetToAndIntoVehicleSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xD7440380;
  static constexpr const char* kTableName = "GetToAndIntoVehicleST";
  static constexpr const char* kClassName = "GetToAndIntoVehicleSM";
  // m_flags
  static constexpr std::uint32_t GETIN_FLAG_NO_PLAYER_WAIT = 0x01;
  static constexpr std::uint32_t GETIN_FLAG_DONE_WHEN_SEATED = 0x02;
  enum : std::uint32_t {
    kMsgBoardSeatIdle = 11,
    kMsgBoardPlayIdle = 12,
    kMsgBoardQuiet1 = 14,
    kMsgBoardQuiet2 = 15,
    kMsgBoardYell = 16,
  };
  enum : std::uint32_t {
    kTestBoardNoCar = 9,
    kTestBoardAtDoor = 10,
    kTestBoardCarTooFast = 11,
    kTestBoardDoorUsable = 12,
    kTestBoardWaitedEnough = 13,
    kTestBoardSeated = 14,
    kTestBoardPlayerDone = 15,
    kTestBoardDoneWhenSeated = 16,
  };
  static constexpr int kBehaviorEnteringVehicle = 64;
  static constexpr std::uint32_t kRacketTruckInterfaceId = Common::HashString_SDBM("AIRacketTruckBehavior");

  static bool BuildGetToAndIntoVehicleTable();
  static StateMachine* S_GetToAndIntoVehicleSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);
  // Whether the first player is still getting into a car.
  static bool PlayerIsStillEnteringVehicle();

  GetToAndIntoVehicleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~GetToAndIntoVehicleSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  SafePtr<NPC> m_pNPC;
  SafePtr<Vehicles::WhiteboxCar> m_pVehicleToEnter;
  Vehicles::BaseVehicle::VehicleLocator m_VehicleExitLocator;
  std::uint32_t m_flags = 0;
};

class GetToAndPickupWeaponSM : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xEF2BFAD8;
  static constexpr const char* kTableName = "GetToAndPickupWeaponST";
  static constexpr const char* kClassName = "GetToAndPickupWeaponSM";
  enum : std::uint32_t {
    kMsgPickupLow = 11,
    kMsgPickupTry = 12,
  };
  enum : std::uint32_t {
    kTestPickupGone = 9,
    kTestPickupLowBand = 10,
    kTestPickupMediumBand = 11,
    kTestPickupHighBand = 12,
    kTestPickupGiveUp = 13,
    kTestPickupTried = 14,
  };
  static constexpr std::uint32_t kPickupLowAnim = 0x44AF52EC;
  // Squared horizontal reaches of the three bands (0.5, 1.5 and 1.5 m).
  static const float HORIZONTAL_PICKUP_DIST_LOW_SQ;
  static const float HORIZONTAL_PICKUP_DIST_MEDIUM_SQ;
  static const float HORIZONTAL_PICKUP_DIST_HIGH_SQ;

  static bool BuildGetToAndPickupWeaponTable();
  static StateMachine* S_GetToAndPickupWeaponSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);

  GetToAndPickupWeaponSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  // Clears the NPC's pickup-pending flag.
  ~GetToAndPickupWeaponSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachine& child) override;

  void SetWeaponPickupHeights(float below, float above) {
    m_fPickupHeightBelowNPC = below;
    m_fPickupHeightAboveNPC = above;
  }
  // low < dy <= high and the horizontal distance within the reach.
  bool IsItemInRange(float low, float high, float reachSq) const;

  float m_fPickupHeightBelowNPC = 0.25f;
  float m_fPickupHeightAboveNPC = 1.75f;
  SafePtr<NPC> m_pNPC;
  SafePtr<Item> m_pItem;
};

}  // namespace TULM::Modules
