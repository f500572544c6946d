#pragma once
// The upper body's three short item machines: reloading the gun, drawing
// the active item and switching items.
#include <cstdint>

#include "modules/player/player_sm.h"

namespace TULM::Modules {

struct PlayerSettings;

// Reloading the active gun: its clip is refilled at once, the reload clip
// of its kind shows it.
class PlayerReloadSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9327B82A;
  // Sentient behaviour flag set while reloading.
  static constexpr int kBehaviorReloading = 31;

  using PlayerSM::PlayerSM;
  ~PlayerReloadSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  // The reload clip and its speed for a gun (null: the pistol's) and
  // posture.
  struct ReloadAnim {
    std::uint32_t clip;
    float speed;
  };
  static ReloadAnim ChooseReloadAnim(const Gun* gun, bool crouched, const PlayerSettings& settings);
  void Reload();
  bool DoneReloading();

  bool m_ReloadDone = false;
  bool m_HasSecondaryAnim = false;
};
StateMachineSys::StateMachine* S_PlayerReloadSM_FactoryFn(std::uint32_t tableId,
                                                          StateMachineSys::StateMachineParams* params);

// Drawing the active item: the draw clip of its kind, for at most 3 s.
class PlayerRevealItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xFA3CD243;
  static constexpr int kBehaviorRevealing = 27;
  static constexpr float kRevealTime = 3.0f;

  using PlayerSM::PlayerSM;
  ~PlayerRevealItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  // The draw clip: two-handed firearms, other two-handed items, the rest
  // (also no item).
  static std::uint32_t ChooseRevealClip(const Item* item);
  void RevealItem();
  bool IsDoneRevealing();
};
StateMachineSys::StateMachine* S_PlayerRevealItemSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params);

// The arms' part of an item switch: the switch clip while there is an
// active item. The item itself is changed by the player's animation event.
class PlayerSwitchItemSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x4C774C1F;
  static constexpr std::uint32_t kClipSwitch = 0xEC9C58A2;
  static constexpr int kBehaviorSwitching = 29;

  PlayerSwitchItemSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerSwitchItemSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();
  void PlaySwitchAnim();
  bool DoneSwitching();

  bool m_HasSecondaryAnim = false;
};
StateMachineSys::StateMachine* S_PlayerSwitchItemSM_FactoryFn(std::uint32_t tableId,
                                                              StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
