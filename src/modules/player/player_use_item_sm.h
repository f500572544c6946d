#pragma once
// What the player does with his items: the pacing of an item's use (above
// all a gun's fire), throwing an explosive or a picked-up object, and
// taking up a disposable object as an improvised weapon.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class Destructible;

// The delay (ms) a crouched player waits before the gun's first shot: the
// gun's crouch delay, 100 more for a one-handed gun while strafing.
std::uint32_t CalculateCrouchDelay(const Gun* gun, const Player* player);

class PlayerUseItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xA395AD0C;
  // Milliseconds the first shot waits at a cover corner.
  static constexpr std::uint32_t kCornerDelay = 400;
  // The most a state waits for a delay, the facing cone or a first clip (s).
  static constexpr float kFallBackTime = 2.0f;

  PlayerUseItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerUseItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  // The delay (ms) an event puts on the next use of the drawn gun: 0
  // without a player or a drawn gun.
  static std::uint32_t CalculateDelayFromEvent(const Player* player, UseItemDelayingEvent event);
  // Locked and facing the target, or free aiming.
  static bool IsAiming(const Player& player);
  // The shooting clip of a gun animation type for the player's stance, and
  // the bone and fourth flag it plays with.
  struct ShootAnim {
    std::uint32_t clip;
    int bone;
    bool fourth;
  };
  static ShootAnim ChooseShootAnim(const Player& player, int gunAnimType);

  void Use(unsigned int time);
  bool UseRateSatisfied(unsigned int time, float rate) const;
  bool DoneUsing(unsigned int time) const;
  bool ShouldUseAgain(unsigned int time) const;
  bool ReadyToBeginUse() const;

  std::uint32_t m_timeToBeginFirstUse = 0;
  std::uint32_t m_timeOfUseMessage = 0;
};
StateMachineSys::StateMachine* S_PlayerUseItemSM_FactoryFn(std::uint32_t tableId,
                                                           StateMachineSys::StateMachineParams* params);

class PlayerThrowItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xE90D7AB2;
  static constexpr std::uint32_t kClipWindUp = 0x14393E29;
  static constexpr std::uint32_t kClipHold = 0x99FDE17C;
  static constexpr std::uint32_t kClipThrow = 0x4F5859B0;
  // The longest wait to face the target before throwing (s).
  static constexpr float kFaceTime = 2.0f;

  PlayerThrowItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerThrowItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  // The player is the base's m_pPlayer.
  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_storedLogicalBehaviors = 0;
  int m_automatedThrow = 0;
};
StateMachineSys::StateMachine* S_PlayerThrowItemSM_FactoryFn(std::uint32_t tableId,
                                                             StateMachineSys::StateMachineParams* params);

class PlayerUseDisposableItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x7001D9D3;
  static constexpr std::uint32_t kClipPickup = 0x180E537E;
  static constexpr float kPickupTime = 3.0f;
  // Behaviour flag set when an object is taken (the targeting machine
  // re-validates its target).
  static constexpr int kBehaviorObjectTaken = 71;

  using PlayerSM::PlayerSM;
  ~PlayerUseDisposableItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  // The player's throw of the object in his hands (the first player's).
  static void ThrowItem();
  void InitializeDisposableItem();
  void PickupDisposableItem();
  bool ItemUsed() const;
  bool IsDonePickingUp() const;

  SafePtr<Destructible> m_pDisposableItem;
  std::uint32_t m_excludedID = 0;
  bool m_revealWeaponOnTerminate = false;
};
StateMachineSys::StateMachine* S_PlayerUseDisposableItemSM_FactoryFn(std::uint32_t tableId,
                                                                     StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
