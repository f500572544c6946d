#pragma once
// A police officer's arrest of the player: the officer runs to the player
// (or to the door of the player's slow car), freezes the player's controls,
// plays the arrest animation, chatter and camera, and two seconds later
// takes the fine and sends the player to jail or fails the running
// checkpoint mission. A failed chase bars arrests for 3.5 s.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/toolkits/animate_state_machine.h"

namespace TULM::Modules {

class CombatNPC;
class F2FCameraInfo;
class Player;

class ArrestStateMachine : public Framework::AnimateStateMachine {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xD65C2D1B;
  static constexpr const char* kTableName = "policeArrestST";
  static constexpr const char* kClassName = "ArrestStateMachine";

  // m_ArrestFlags.
  static constexpr std::uint8_t kFlagArrestedByMe = 0x1;
  static constexpr std::uint8_t kFlagSentAway = 0x2;
  static constexpr std::uint8_t kFlagStartedInVehicle = 0x4;

  static constexpr std::uint32_t kPlayerFlagArrested = 0x1000;  // of m_PlayerFlags[0]
  static constexpr std::uint32_t kCarFlagHeldForArrest = 0x8;   // of the car's m_VehicleFlags
  static constexpr std::uint32_t kCamFlagsArrest = 0x84;
  static constexpr std::uint32_t kAnimArrestGun = 0xC1498544;
  static constexpr std::uint32_t kAnimArrestUnarmed = 0xA02D23EC;
  static constexpr std::uint32_t kScoreEventArrested = 0xA6593D03;
  static constexpr std::uint32_t kFailReasonArrested = 0x9CACE2DD;
  static constexpr std::uint32_t kNoArrestMs = 3500;
  static constexpr float kArrestRadiusSq = 4.0f;      // 2 m
  static constexpr float kDriveOffSpeed = 2.2357724f;  // GUPS

  enum : std::uint32_t {
    kTestFadeDone = 10,
    kTestPlayerArrested = 11,
    kTestArrestedByOther = 12,
    kTestNoTarget = 13,
    kTestOfficerDown = 14,
    kTestAtTarget = 15,
    kTestPlayerInCar = 16,
    kTestCarDroveOff = 17,
    kTestVehicleChanged = 18,
  };
  enum : std::uint32_t {
    kMsgArrest = 11,
    kMsgSendAway = 12,
    kMsgResetGraph = 13,
    kMsgPlayArrestAnim = 14,
    kMsgCamera = 15,
    kMsgChaseFailed = 16,
    kMsgHoldCar = 17,
    kMsgPenalty = 18,
    kMsgChatter = 19,
  };

  ArrestStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~ArrestStateMachine() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  void InitializeChild(StateMachineSys::StateMachine& child) override;

  // Registers "policeArrestST" unless it is; false without a manager.
  static bool BuildArrestStateTable();
  static StateMachineSys::StateMachine* S_ArrestStateMachine_FactoryFn(std::uint32_t tableId,
                                                                       StateMachineSys::StateMachineParams* params);

  // The fine (the player's death machine computes the same one) and the
  // arrest score event.
  static void ArrestPenalty(Player* player);
  // Fails the running checkpoint mission when it returns on failure,
  // otherwise moves the player to the closest jail.
  static void ArrestTeleportPlayer(Player* player);

  void SetupCamera();
  void DestroyCamera();
  bool PlayerArrested() const;

  CombatNPC* m_pCombatNPC = nullptr;
  SafePtr<Player> m_pPlayer;
  F2FCameraInfo* m_pF2FCameraInfo = nullptr;
  std::uint8_t m_ArrestFlags = 0;
};

}  // namespace TULM::Modules
