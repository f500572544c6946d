// The face-to-face shop: what the owner's SellItem sells, whether the player
// can afford and hold it, and the purchase, which charges only for what it
// can hand over.
#include <cmath>

#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/npc/npc_f2f_pressure_log.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// SellItem::m_itemType picks the row, so the row order must match the SELL_ values. The first
// number is the inventory slot BuyItem searches for an owned gun, the second the ammunition kind
// used to compare weapons: row 2 gives slot 1 and pistol ammunition. A type of 16 or more would
// read past the end, so the type is checked before the table is indexed.
const NPCDialogManager::SellableInfo NPCDialogManager::sellableItemsInfo[16] = {
    {11, AMMO_TYPE_NONE},     {0, AMMO_TYPE_DEFAULT}, {1, AMMO_TYPE_PISTOL}, {2, AMMO_TYPE_MAGNUM},
    {3, AMMO_TYPE_TOMMYGUN},  {4, AMMO_TYPE_SHOTGUN}, {6, AMMO_TYPE_NONE},   {7, AMMO_TYPE_NONE},
    {8, AMMO_TYPE_NONE},      {11, AMMO_TYPE_NONE},   {11, AMMO_TYPE_NONE},  {11, AMMO_TYPE_NONE},
    {11, AMMO_TYPE_NONE},     {11, AMMO_TYPE_NONE},   {11, AMMO_TYPE_NONE},  {11, AMMO_TYPE_NONE},
};

namespace {

constexpr std::uint8_t kItemTypeHealth = 47;
constexpr std::uint32_t kScoreUpgradeLevel2 = 0xC5A3127D;
constexpr std::uint32_t kScoreUpgradedGun = 0x3A04A052;
constexpr std::uint32_t kScoreHealthBought = 0xDFA0BD45;

// Gives null both for a missing NPC and for one with nothing to sell, so a single null test in the
// callers covers both.
const SellItem* SellerOf(const NPC* npc) { return npc != nullptr ? npc->m_pSellableItem.Get() : nullptr; }

// An empty slot, an item of another category and an object that is not a Gun all come back as
// null.
Gun* GunInSlot(Player& player, std::uint32_t slot) {
  Item* item = player.GetInventoryManager().GetItemInSlot(slot);
  return item != nullptr && item->m_itemCategory == Item::kCategoryFirearm ? dynamic_cast<Gun*>(item) : nullptr;
}

// The player holds a gun of the seller's kind at the level or above.
bool HasEqualOrBetterGun(Player& player, const SellItem& sell) {
  return player.GetInventoryManager().PlayerHasEqualOrBetterWeapon(
      NPCDialogManager::sellableItemsInfo[sell.m_itemType].ammo, sell.m_upgradeLevel);
}

void Issue(std::uint32_t event) {
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(event);
}

void Report(const char* what) { Sentient::ReportChannel().Print("Face-to-face shop: %s\n", what); }

// A bought item's first pick-up is recorded without its fanfare.
void MarkBought(Player& player, Item& item) {
  InventoryManager& inventory = player.GetInventoryManager();
  // An item already in the pick-up history leaves here, before its fanfare flag is touched.
  if (inventory.GetItemPickupHistory(&item)) return;
  inventory.SetItemPickupHistory(&item, true);
  item.SetFanfareWhenAcquiredFlag(false);
}

}  // namespace

bool NPCDialogManager::IsNPCSellingWeapons() const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  return sell != nullptr && sell->IsFirearm();
}

bool NPCDialogManager::DoesPlayerOwnEqualOrBetterWeapon(Player* player) const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  return sell != nullptr && player != nullptr && sell->IsFirearm() && HasEqualOrBetterGun(*player, *sell);
}

// Relies on molotov, dynamite and bomb being neighbours in the SELL_ order. Goods outside that
// range count as sold once; no seller gives false.
bool NPCDialogManager::SellerOnlySellsOnce() const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  if (sell == nullptr) return false;
  return !(sell->m_itemType >= SELL_MOLOTOV && sell->m_itemType <= SELL_BOMB);
}

// Goods other than the three throwables give 0, which works together with the -1 of
// GetCurrentlyHeld to allow a single unit.
std::uint32_t NPCDialogManager::GetMaxHoldable() const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  Player* player = GetFirstPlayer();
  if (sell == nullptr || player == nullptr) return 0;
  const InventoryManager& inventory = player->GetInventoryManager();
  switch (sell->m_itemType) {
    case SELL_MOLOTOV: return inventory.GetMaxMolotovs();
    case SELL_DYNAMITE: return inventory.GetMaxDynamiteSticks();
    case SELL_BOMB: return inventory.GetMaxBombs();
    default: return 0;
  }
}

std::int32_t NPCDialogManager::GetCurrentlyHeld(Player* player) const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  if (sell == nullptr) return 0;
  const std::uint32_t type = sell->m_itemType;
  if (type >= SELL_MOLOTOV && type <= SELL_BOMB) {
    if (player == nullptr) return 0;
    const InventoryManager& inventory = player->GetInventoryManager();
    const unsigned int held = type == SELL_MOLOTOV    ? inventory.GetMolotovCount()
                              : type == SELL_DYNAMITE ? inventory.GetDynamiteCount()
                                                      : inventory.GetBombCount();
    return static_cast<std::int32_t>(held);
  }
  // Not a real count: -1 with a maximum of 0 leaves room for exactly one unit in CanPlayerBuyItem.
  if (type <= SELL_HOUSE) return -1;
  return 0;
}

namespace {

// The price of one unit, or a negative value when the data gives none that
// can be charged.
float UnitPrice(const NPCDialogManager& dm, const SellItem& sell, Player* player) {
  // A seller's gun costs its ammunition price once the player holds one as good, because BuyItem
  // then refills that gun instead of making a new one.
  const float price = sell.IsFirearm() && dm.DoesPlayerOwnEqualOrBetterWeapon(player) ? sell.m_fAmmoPrice : sell.m_fPrice;
  // The upper bound stays below 2,147,483,647, so BuyItem can cast the price to a 32-bit integer.
  // The finite test also stops a NaN, which would pass both comparisons.
  if (!std::isfinite(price) || price < 0.0f || price > 2.0e9f) return -1.0f;
  return price;
}

}  // namespace

bool NPCDialogManager::CanPlayerAffordItem(Player* player, std::uint32_t quantity) const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  const MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  if (sell == nullptr || ledger == nullptr) return false;
  const float price = UnitPrice(*this, *sell, player);
  if (price < 0.0f) {
    Report("a price that is negative or not a number sells nothing");
    return false;
  }
  // Exact money is enough: 2 units at 250 pass with 500 in the ledger.
  return price * static_cast<float>(quantity) <= static_cast<float>(ledger->GetMoney());
}

// The tests run from cheap to specific, and the later ones depend on the earlier: the item type is
// bounded before it indexes sellableItemsInfo, and the player is known to exist before the
// inventory is read. Nothing is changed or charged here.
bool NPCDialogManager::CanPlayerBuyItem(Player* player, std::uint32_t quantity) const {
  const SellItem* sell = SellerOf(m_pNpc.Get());
  if (sell == nullptr || player == nullptr || quantity == 0) return false;
  if (!sell->HasValidUpgradeLevel()) return false;
  if (sell->m_itemType == SELL_BODY_ARMOR || sell->m_itemType == SELL_HOUSE) {
    // Nothing here hands these over, so they are not sold here.
    Report("body armour and houses are not handed over in a talk");
    return false;
  }
  if (sell->m_itemType > SELL_HOUSE) return false;
  if (!CanPlayerAffordItem(player, quantity)) return false;
  // For throwables this is the carrying limit: 3 held and 2 wanted fail against a maximum of 4.
  // For guns and health the sum is quantity - 1 against 0, so 1 passes and 2 is refused. The
  // 64-bit sum keeps a huge quantity from wrapping round.
  if (static_cast<std::int64_t>(quantity) + GetCurrentlyHeld(player) > static_cast<std::int64_t>(GetMaxHoldable()))
    return false;
  if (sell->IsFirearm()) {
    // The gun, or its ammunition while as good a gun's store has room.
    return player->GetInventoryManager().CanPlayerBuyWeaponOrAmmo(sellableItemsInfo[sell->m_itemType].ammo,
                                                                 sell->m_upgradeLevel);
  }
  if (sell->m_itemType == SELL_HEALTH) {
    // Health is sold while either the player or the primary hired crew member is hurt, since
    // BuyItem treats both from the same item.
    if (player->GetHealth() < player->GetMaxHealth()) return true;
    const CombatNPC* crew = player->GetPrimaryHiredCrew();
    return crew != nullptr && crew->GetHealth() < crew->GetMaxHealth();
  }
  return true;
}

// Repeats the full check itself, so a caller need not have asked CanPlayerBuyItem first. Returns
// true only when something was handed over.
bool NPCDialogManager::BuyItem(Player* player, std::uint32_t quantity) {
  if (!CanPlayerBuyItem(player, quantity)) return false;
  const SellItem* sell = SellerOf(m_pNpc.Get());
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  ItemManager* items = ItemManager::GetSingletonPtr();
  if (sell == nullptr || ledger == nullptr) return false;
  // The fraction is dropped: a price of 99.75 charges 99. The cast is in range because UnitPrice
  // has passed the same item in CanPlayerBuyItem.
  const auto unit = static_cast<std::int32_t>(UnitPrice(*this, *sell, player));
  const SellableInfo& info = sellableItemsInfo[sell->m_itemType];

  if (sell->IsFirearm()) {
    // The same test chose the ammunition price in UnitPrice. It must be asked before a new gun is
    // handed over, or the purchase would look like a refill.
    if (HasEqualOrBetterGun(*player, *sell)) {
      Gun* gun = GunInSlot(*player, info.inventorySlot);
      // Leaves before the charge when the slot does not hold the gun the inventory reported.
      if (gun == nullptr) return false;
      ledger->RemoveMoney(unit * static_cast<std::int32_t>(quantity));
      // Fills the store to its limit for one flat price: a limit of 60 with 45 stored adds 15.
      gun->AddAmmo(gun->m_AmmoLimit - gun->GetAmmoStoreAmount());
      NPCPressureLog::Sale(*m_pNpc.Get(), sell->m_itemType, quantity, unit, "ammunition");
    } else {
      Item* item = items != nullptr ? items->SpawnItem(sell->m_spawnItemGUID, 0, false, nullptr, false) : nullptr;
      // A spawned item that is not a gun is deleted below, since no inventory would ever take it.
      Gun* gun = item != nullptr && item->m_itemCategory == Item::kCategoryFirearm ? dynamic_cast<Gun*>(item) : nullptr;
      if (gun == nullptr) {
        // Nothing to hand over: nothing is charged.
        if (item != nullptr) PXD::CEventHandler::Delete(item);
        Report("the gun on sale could not be made");
        return false;
      }
      // Charged only now that the gun exists; quantity is 1 here because CanPlayerBuyItem refuses
      // more for a firearm.
      ledger->RemoveMoney(unit * static_cast<std::int32_t>(quantity));
      NPCPressureLog::Sale(*m_pNpc.Get(), sell->m_itemType, quantity, unit, "gun");
      gun->SetLevel(sell->m_upgradeLevel);
      if (sell->m_upgradeLevel == 2) Issue(kScoreUpgradeLevel2);
      const std::uint32_t limit = gun->m_AmmoLimit;
      MarkBought(*player, *gun);
      gun->SetTotalAmmoForDroppedGun(limit);
      // The flag is raised for this one pick-up and dropped right after, so later pick-ups of the
      // gun follow the normal path.
      gun->SetForceIntoInventoryFlag(true);
      player->PickupItem(gun);
      gun->SetForceIntoInventoryFlag(false);
      if (sell->m_upgradeLevel > 0) Issue(kScoreUpgradedGun);
      player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::NEW_FIREARM_PURCHASED);
    }
  } else {
    // Consumables: each unit made is charged and handed over; one that
    // cannot be made is skipped and costs nothing.
    std::uint32_t made = 0;
    for (std::uint32_t n = 0; n < quantity; ++n) {
      if (sell->m_itemType == SELL_HEALTH) Issue(kScoreHealthBought);
      Item* item = items != nullptr ? items->SpawnItem(sell->m_spawnItemGUID, 0, false, nullptr, false) : nullptr;
      if (item == nullptr) continue;
      ++made;
      // Charging per unit keeps the bill equal to what was made: 3 wanted at 40 with one failure
      // costs 80.
      ledger->RemoveMoney(unit);
      MarkBought(*player, *item);
      CombatNPC* crew = player->GetPrimaryHiredCrew();
      // The crew member shares in the purchase without using it up, as the player still picks up
      // the item below. With 70 of 100 health and an item worth 50, the crew member ends at 100,
      // not 120.
      if (crew != nullptr && sell->m_itemType == SELL_HEALTH && item->m_itemType == kItemTypeHealth) {
        const float m = crew->GetMaxHealth();
        if (crew->GetHealth() < m) {
          crew->m_regenHealth = m;
          crew->SetHealth(std::fmin(crew->GetHealth() + static_cast<float>(item->m_value), m));
        }
      }
      player->PickupItem(item, false);
    }
    // With nothing made, nothing was charged, and the dialog flag below stays unset.
    if (made == 0) return false;
    NPCPressureLog::Sale(*m_pNpc.Get(), sell->m_itemType, made, unit, "made");
  }
  m_dialogFlags |= kDialogFlagBit2;
  return true;
}

}  // namespace TULM::Modules
