#pragma once
// The logical machine's inventory browser: next, previous and the weapon
// wheel's choice.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/item/item.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

// Browsing the inventory's weapons with the next and previous inputs or
// the weapon wheel: a drawn item is put away, the browsed one shown on the
// HUD, and g_ExitDelay after the last press (or on the reveal input) it
// becomes the active item, drawn again when the old one was out.
class PlayerInventoryBrowserSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0xDE87E228;
  static constexpr std::uint32_t kClipHolster = 0x537AD9E5;
  static constexpr std::uint32_t kClipBrowse = 0xC47A6C73;
  static constexpr std::uint32_t kClipDrawTwoHanded = 0x3DD3A028;
  static constexpr std::uint32_t kClipDraw = 0x61FFFCC9;
  // How long the browsed weapon shows with nothing drawn (ms).
  static constexpr std::uint32_t kDisplayTime = 2000;

  PlayerInventoryBrowserSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerInventoryBrowserSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  static void BuildStateMachine();

  void NextItem();
  void PreviousItem();
  void WeaponWheelItem();
  void DisplayItemInHUD();
  void UpdatePlayerActiveItem();
  void SetSwitchFlags();
  void ClearSwitchFlags();
  bool TryToInitiateSwitch();
  // At the end of a draw: the committed item shown in the hand when no
  // attach event has shown it.
  void ShowDrawnItemIfStillHidden();

  SafePtr<Item> m_pCurrItem;
  bool m_HasSecondaryAnim = false;
  bool m_bDrawNewActiveItem = false;

 private:
  bool EventTriggered(int event) const;
  // The upper body allows switching and face to face allows item handling.
  bool SwitchingAllowed() const;
  float ClipSpeed() const;
};
StateMachineSys::StateMachine* S_PlayerInventoryBrowserSM_FactoryFn(std::uint32_t tableId,
                                                                    StateMachineSys::StateMachineParams* params);

// Seconds without a further press before the browsed item is taken.
inline float g_ExitDelay = 0.3f;

}  // namespace TULM::Modules
