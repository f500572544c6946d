#pragma once
// The player's guard: a blocking stance with dodges left, right and back,
// told when a blocked punch landed. The lower body's entry test never asks
// for it (nothing presses the guard), so it runs only where it is spawned
// on purpose; its table is registered all the same.
#include <cstdint>

#include "modules/player/player_sm.h"

namespace TULM::Modules {

class Player;

class PlayerBlockSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x047FA72F;
  static constexpr const char* kTableName = "playerBlockSM";
  enum : std::uint32_t {
    kTestNever = 15,
    kTestDodgeLeft = 17,
    kTestDodgeLeftReleased = 18,
    kTestDodgeRight = 19,
    kTestDodgeRightReleased = 20,
    kTestDodgeBack = 21,
    kTestDodgeBackReleased = 22,
    kTestGuardDown = 23,
  };
  enum : std::uint32_t {
    kMsgGuardUp = 39,
    kMsgBlockedHit = 40,
    kMsgGuardDown = 41,
  };
  // Controller events of the guard.
  static constexpr int kEventBlockIdle = 19, kEventDodgeLeft = 20, kEventDodgeRight = 21, kEventDodgeBack = 22;
  // Behaviour flags: the guard is up; the guard must drop; set on an
  // attacker whose punch was blocked.
  static constexpr int kBehaviorBlocking = 10;
  static constexpr int kBehaviorBreakGuard = 13;
  static constexpr int kBehaviorPunchBlocked = 12;
  static constexpr std::uint32_t kClipIdle = 0xA039288F, kClipDodgeLeft = 0xC0EC76CF, kClipDodgeRight = 0x28A564EA;

  PlayerBlockSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerBlockSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();
  static bool EngageBlockPressed(const Player&) { return false; }

  std::uint32_t m_storedLogicalBehaviors = 0;

 protected:
  // The player's controller events; tests answer them from a script.
  virtual bool EventHappening(int index) const;
};
StateMachineSys::StateMachine* S_PlayerBlockSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
