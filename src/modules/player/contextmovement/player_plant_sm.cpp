/*
 * Plants a bomb or dynamite charge as a table of states and then gives the player back what he
 * carried. The decide state is the hub: it sends him to switch to the charge, then to draw it, and
 * comes back after each until neither is needed. Leaving the plant state puts the charge into the
 * world. What he had at the start is kept in m_pOrigItem and two flags, which steer the restore
 * and reveal steps at the end. Upper-body behaviours and free aim are off for the machine's
 * lifetime.
 */
#include "modules/player/contextmovement/player_plant_sm.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/hud/qmhud.h"
#include "modules/item/item.h"
#include "modules/item/throwable_item.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "modules/safehouses/csa_spots.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;

// Answered in CheckTransition; the first two also act on the player's items.
enum : std::uint32_t { kTestSwitch = 15, kTestReveal = 16, kTestAutoReveal = 17, kTestAutoRestore = 18 };
enum : std::uint32_t {
  kMsgPlayPlantAnim = 39,
  kMsgPlantItem = 40,
  kMsgRememberItem = 41,
  kMsgRestoreItem = 42,
  kMsgTakeCharge = 43,
  kMsgHideWeaponDisplay = 44,
};

}  // namespace

StateMachineSys::StateMachine* S_PlayerPlantSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerPlantSM>(tableId, params);
}

PlayerPlantSM::PlayerPlantSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorFreeAim;
  // Saved before the disable, so the destructor can enable what was on earlier.
  if (m_pUpperBodyInfo != nullptr) {
    m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
    m_pUpperBodyInfo->Disable(kUpperBodyBehaviors);
  }
  if (m_pPlayer == nullptr) return;
  m_pPlayer->ResetSecondaryAnimation(0);
  m_pPlayer->SetPlayerFlag(kPlayerFlagPlanting);
}

PlayerPlantSM::~PlayerPlantSM() {
  if (m_pLogicalInfo != nullptr) m_pLogicalInfo->m_EnabledBehaviors |= PlayerLogicalInfo::kBehaviorFreeAim;
  if (m_pUpperBodyInfo != nullptr) m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
  if (m_pPlayer != nullptr) m_pPlayer->ClearPlayerFlag(kPlayerFlagPlanting);
  m_pOrigItem = nullptr;
}

void PlayerPlantSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder b(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  // The order fixes the indices used below: s[0] is init, s[1] decide, s[4] plant and s[9]
  // terminate. Inserting a name shifts the wiring that follows it.
  const char* const names[] = {"init",  "decide",           "switch",     "reveal",          "plant",
                               "checkAutoRestore", "autoRestore", "checkAutoReveal", "autoReveal", "terminate"};
  Framework::SMBuilderState* s[10] = {};
  for (int i = 0; i < 10; ++i)
    if ((s[i] = b.AddState(names[i], -1)) == nullptr) return;
  // Remembering has to come before taking the charge. The other way round, a player with empty
  // hands would have the charge itself looked at as his original item.
  s[0]->AddEnterMessage(kMsgRememberItem);
  s[0]->AddEnterMessage(kMsgTakeCharge);
  s[0]->AddTransition("decide", StateMachineSys::kTestSpentAnUpdate);
  // Switch is listed before reveal, so the charge becomes the active item before anything is
  // drawn; plant is reached when both tests say no.
  s[1]->AddTransition("switch", kTestSwitch);
  s[1]->AddTransition("reveal", kTestReveal);
  s[1]->AddTransition("plant", StateMachineSys::kTestAlways);
  s[2]->AddChild("playerSwitchItemStateTable", true);
  s[2]->AddTransition("decide", StateMachineSys::kTestNoChildren);
  s[3]->AddChild("playerRevealItemStateTable", true);
  s[3]->AddTransition("decide", StateMachineSys::kTestNoChildren);
  s[4]->AddEnterMessage(kMsgPlayPlantAnim);
  // The charge is placed on the way out, after kPlantTime in the state. Time and not the clip's
  // end decides, so a figure without the clip still plants.
  s[4]->AddExitMessage(kMsgPlantItem);
  s[4]->AddFloatTransition("checkAutoRestore", StateMachineSys::kTestTimeInStateAbove, kPlantTime, 4);
  s[5]->AddTransition("autoRestore", kTestAutoRestore);
  s[5]->AddTransition("checkAutoReveal", StateMachineSys::kTestAlways);
  s[6]->AddEnterMessage(kMsgRestoreItem);
  s[6]->AddTransition("checkAutoReveal", StateMachineSys::kTestSpentAnUpdate);
  s[7]->AddTransition("autoReveal", kTestAutoReveal);
  s[7]->AddTransition("terminate", StateMachineSys::kTestAlways);
  s[8]->AddChild("playerRevealItemStateTable", true);
  s[8]->AddTransition("terminate", StateMachineSys::kTestNoChildren);
  // Sent ahead of the terminate message, while the machine still has its flags to consult.
  s[9]->AddEnterMessage(kMsgHideWeaponDisplay);
  s[9]->AddEnterMessage(StateMachineSys::kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerPlantSM_FactoryFn, "PlayerPlantSM");
}

// Null away from a spot, which also keeps the switch test from firing there. A type other than
// bomb reads the dynamite slot.
Item* PlayerPlantSM::GetPlantSlotItem() const {
  if (m_pPlayer == nullptr || !AtSpot()) return nullptr;
  return m_pPlayer->GetInventoryManager().GetItemInSlot(m_plantType == kPlantBomb ? kSlotBomb : kSlotDynamite);
}

bool PlayerPlantSM::IsPlantItem(const Item* item) const {
  if (item == nullptr) return false;
  return (m_plantType == kPlantBomb && item->m_itemType == kItemTypeBomb) ||
         (m_plantType == kPlantDynamite && item->m_itemType == kItemTypeDynamite);
}

// The switch and reveal tests are not plain questions: they set the desired item, mark an attempt
// and, the second time round, do the change themselves. Each attempt is marked once per machine,
// which keeps decide from looping.
bool PlayerPlantSM::CheckTransition(Context context, float dt, std::uint32_t transitionId, const TransitionData* data) {
  switch (transitionId) {
    case kTestSwitch: {
      const Item* active = GetPlayerActiveItem();
      // Only a charge in the inventory is switched in (else nothing to switch to).
      Item* charge = GetPlantSlotItem();
      // Say he holds a pistol at a bomb spot with a bomb in the inventory: all four checks pass,
      // the bomb becomes the desired item and the switch state runs. If he already holds the bomb,
      // or has none, the test fails and decide moves on.
      if (active == nullptr || !AtSpot() || IsPlantItem(active) || charge == nullptr) return false;
      SetPlayerDesiredItem(charge);
      if (m_bSwitchTried && m_pPlayer != nullptr) {
        // The switch ended without its clip's event changing the item (a
        // figure without the clip): change it here rather than switch again
        // and again.
        m_pPlayer->SwitchItem();
        return false;
      }
      m_bSwitchTried = true;
      return true;
    }
    case kTestReveal:
      // Nothing to draw, or drawn already.
      if (GetPlayerActiveItem() == nullptr || m_pPlayer == nullptr ||
          m_pPlayer->GetBehaviorFlag(Sentient::kBehaviorItemDrawn))
        return false;
      if (m_bRevealTried) {
        // The reveal ended without its clip's event drawing the item: draw it
        // here rather than reveal again and again.
        m_pPlayer->RevealActiveItem();
        return false;
      }
      m_bRevealTried = true;
      return true;
    // Looks at how he arrived, not at what is drawn now: a player who came with his weapon put
    // away ends the same way.
    case kTestAutoReveal:
      return AtSpot() && (m_flags.mFlags & kFlagOrigDrawn) != 0;
    // The pointer is checked as well as the flag, since the remembered item may be gone by the
    // time the charge is planted.
    case kTestAutoRestore:
      return AtSpot() && (m_flags.mFlags & kFlagOrigRemembered) != 0 && m_pOrigItem.Get() != nullptr;
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerPlantSM::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags, std::uint32_t messageId,
                                       const StateMessageData* data) {
  if (messageId < kMsgPlayPlantAnim || messageId > kMsgHideWeaponDisplay)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  switch (messageId) {
    case kMsgPlayPlantAnim:
      PlayPlantAnim();
      break;
    case kMsgPlantItem:
      PlantItem();
      break;
    case kMsgRememberItem:
      // A charge already in hand is not remembered as the original, so there is nothing to restore
      // afterwards. Whether it was drawn is noted all the same, and the reveal at the end depends
      // on that.
      if (Item* active = GetPlayerActiveItem()) {
        if (!IsPlantItem(active)) {
          m_pOrigItem = active;
          m_flags.mFlags |= kFlagOrigRemembered;
        }
        if (m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(Sentient::kBehaviorItemDrawn))
          m_flags.mFlags |= kFlagOrigDrawn;
      }
      break;
    case kMsgRestoreItem:
      if (Item* orig = m_pOrigItem.Get()) SetPlayerActiveItem(orig);
      break;
    // Covers a player with no active item, whom the switch test turns down. The slot is read
    // directly and not through GetPlantSlotItem, so this works away from a spot too.
    case kMsgTakeCharge:
      if (GetPlayerActiveItem() == nullptr) {
        const unsigned int slot = m_plantType == kPlantBomb ? kSlotBomb : kSlotDynamite;
        Item* charge = m_pPlayer != nullptr ? m_pPlayer->GetInventoryManager().GetItemInSlot(slot) : nullptr;
        if (charge != nullptr) SetPlayerActiveItem(charge);
      }
      break;
    case kMsgHideWeaponDisplay:
      if ((m_flags.mFlags & kFlagOrigDrawn) == 0)
        if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
          hud->Hide("weaponDisplay", false);
          hud->Hide("weaponDisplayIcon", false);
        }
      break;
    default:
      break;
  }
  return true;
}

void PlayerPlantSM::PlayPlantAnim() { PlayAnim(static_cast<int>(kClipPlant), true, true, true, 2.0f); }

// Hands the active throwable over to be planted. At a spot, the spot is marked planted and
// supplies the timer; elsewhere the timer stays at -1 and the player's plant item is replenished.
void PlayerPlantSM::PlantItem() {
  if (m_pPlayer == nullptr) return;
  Item* item = m_pPlayer->GetActiveThrowableItem();
  if (item == nullptr) return;
  ZwV3d position = m_pPlayer->GetPosition();
  float timer = -1.0f;
  CSAPlant* spot = m_pActionableInfo != nullptr ? m_pActionableInfo->GetActionableCSAPlant() : nullptr;
  if (spot != nullptr && AtSpot()) {
    spot->m_flags |= CSAPlant::kFlagPlanted;
    timer = spot->m_PlantTimer;
    // Only the two charge types are linked to the spot; another throwable is planted there without
    // the link.
    if (item->m_itemType == kItemTypeBomb || item->m_itemType == kItemTypeDynamite) ThrowableItem::SetCSAPtr(item, spot);
  } else {
    m_pPlayer->ReplenishPlantItem();
  }
  // kPlantAhead follows the player's forward axis and kPlantUp is added to the height alone.
  // Facing (0, 0, 1), x stays, y rises by kPlantUp and z grows by kPlantAhead.
  const ZwV3d& forward = m_pPlayer->GetMatrix()->at;
  position.x += kPlantAhead * forward.x;
  position.y += kPlantAhead * forward.y + kPlantUp;
  position.z += kPlantAhead * forward.z;
  ThrowableItem::Plant(item, position, timer);
}

}  // namespace TULM::Modules
