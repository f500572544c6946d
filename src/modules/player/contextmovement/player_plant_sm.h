#pragma once
// Planting an explosive: at a plant spot its own charge (dynamite or a
// bomb), elsewhere the drawn explosive. The machine switches to or draws
// the explosive, plays the planting clip, lays it down with the spot's
// timer, then gives back and draws again the item held before.
#include <cstdint>

#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "modules/player/player_sm.h"

namespace TULM::Modules {

class Item;

class PlayerPlantSM : public PlayerSM {
 public:
  static constexpr std::uint32_t kStateMachineID = 0x9DB097C4;
  static constexpr const char* kTableName = "playerPlantStateTable";
  static constexpr std::uint32_t kClipPlant = 0x05485E39;
  // m_plantType: the drawn explosive anywhere, dynamite or a bomb at a spot.
  enum : std::uint32_t { kPlantAnywhere = 1, kPlantDynamite = 2, kPlantBomb = 3 };
  // The inventory slots and item types of the two charges.
  static constexpr unsigned int kSlotDynamite = 7;
  static constexpr unsigned int kSlotBomb = 8;
  static constexpr std::uint8_t kItemTypeBomb = 44;
  static constexpr std::uint8_t kItemTypeDynamite = 45;
  // m_flags: the item held before was drawn; it was remembered.
  static constexpr std::uint32_t kFlagOrigDrawn = 0x1;
  static constexpr std::uint32_t kFlagOrigRemembered = 0x2;
  static constexpr int kPlayerFlagPlanting = 35;
  static constexpr std::uint32_t kUpperBodyBehaviors = 0x1F;
  // Where the charge is laid: ahead of and above the player's feet.
  static constexpr float kPlantAhead = 0.25f;
  static constexpr float kPlantUp = 0.15f;
  static constexpr float kPlantTime = 0.2f;

  PlayerPlantSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params);
  ~PlayerPlantSM() override;
  std::uint32_t GetStateMachineID() const override { return kStateMachineID; }
  bool CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                       const StateMachineSys::TransitionData* data) override;
  bool HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                          std::uint32_t messageId, const StateMachineSys::StateMessageData* data) override;
  static void BuildStateMachine();

  void SetPlantType(unsigned int type) { m_plantType = type; }
  void PlayPlantAnim();
  void PlantItem();
  // The charge the spot's plant type takes from the inventory (null for a
  // free plant or an empty slot), and whether an item is that charge.
  Item* GetPlantSlotItem() const;
  bool IsPlantItem(const Item* item) const;

  std::uint32_t m_storedUpperBodyBehaviors = 0;
  std::uint32_t m_plantType = 0;
  SafePtr<Item> m_pOrigItem;
  Flags32 m_flags;
  // The switch and the reveal have each run once: a second time round the
  // machine makes the change itself (a clip without its event, or none).
  bool m_bSwitchTried = false;
  bool m_bRevealTried = false;

 private:
  bool AtSpot() const { return m_plantType == kPlantDynamite || m_plantType == kPlantBomb; }
};
StateMachineSys::StateMachine* S_PlayerPlantSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params);

}  // namespace TULM::Modules
