/*
 * Runs the player's inventory as slots laid over the Inventory list: a slot holds one
 * representative item and a count, while the list holds the items themselves. AddItemToInventory
 * sends an item by type to a gun, swappable or stackable slot, which takes it, refuses it, turns
 * it into ammunition or opens a swap prompt. The prompt is answered in Update, which gets ticks
 * only while one is open. The slots are also written to a byte record, used for saving and for
 * setting the inventory aside; its size, write and read methods must agree field by field.
 */
#include "modules/item/inventory_manager.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "foundation/guid.h"
#include "framework/core/logic.h"
#include "framework/toolkits/controller_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/item/inventory.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/player/player.h"
#include "modules/player/player_aim_log.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

// One row per gun slot, one column per level. GetGunLevelFromItemType holds the same table in
// reverse, so the two must change together.
const std::uint8_t InventoryManager::m_GunLevelsArray[5][4] = {
    {22, 23, 26, 25}, {27, 28, 31, 30}, {32, 33, 34, 50}, {36, 37, 35, 51}, {38, 39, 40, 41}};

namespace {

constexpr unsigned int kNumGunSlots = 5;
// The gun types 50 and 51 lie above this bound, so they get neither a history entry nor a fanfare.
constexpr unsigned int kHistoryTypesSaved = 46;  // pickup history only below this type
// Shares the second history word. Types below 46 reach only bit 13 there (45 - 32), so they do not
// collide with it.
constexpr std::uint32_t kInfiniteAmmoBit = 0x80000000u;
constexpr std::uint32_t kInfiniteAmmoRounds = 1000;
constexpr int kActionInputEvent = 66;
constexpr ControllerManager::eStickIndex kSwapStick = ControllerManager::STICK_LEFT;
// Bytes per slot in the record: a count, then two 16-byte ids, then level and total rounds for
// guns. They must match what DoPersistableStore writes.
constexpr std::uint32_t kEntryHeader = 4, kEntryIds = 32, kEntryGun = 8;

Gun* AsGun(Item* item) { return item != nullptr ? Framework::_QueryInterface<Gun>(item, Gun::kClassId) : nullptr; }
Sentient* AsSentient(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Sentient>(e, Sentient::kInterfaceId) : nullptr;
}
Player* AsPlayer(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Player>(e, Player::kInterfaceId) : nullptr;
}

// High byte first whatever the machine, so 0x01020304 is stored as 01 02 03 04; GetWord undoes it.
void PutWord(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
std::uint32_t GetWord(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Writes fields in order while they fit.
struct Writer {
  std::uint8_t* out;
  std::uint64_t size;
  std::uint64_t at = 0;
  bool Word(std::uint32_t v) {
    // The position is 64 bits wide, so adding to it cannot wrap past a 32-bit size. A failed write
    // leaves it where it was.
    if (at + 4 > size) return false;
    PutWord(out + at, v);
    at += 4;
    return true;
  }
  bool Guid(const Common::guid128_t& g) {
    for (std::uint32_t w : g.m_data)
      if (!Word(w)) return false;
    return true;
  }
  bool Bytes(const std::uint8_t* p, std::uint32_t n) {
    if (at + n > size) return false;
    if (n > 0) std::memcpy(out + at, p, n);
    at += n;
    return true;
  }
};

// Reads fields only inside the record.
struct Reader {
  const std::uint8_t* in;
  std::uint64_t size;
  std::uint64_t at = 0;
  bool Word(std::uint32_t& v) {
    if (at + 4 > size) return false;
    v = GetWord(in + at);
    at += 4;
    return true;
  }
  bool Guid(Common::guid128_t& g) {
    for (std::uint32_t& w : g.m_data)
      if (!Word(w)) return false;
    return true;
  }
  // Cannot go below zero, because the position only advances after a bounds check.
  std::uint64_t Left() const { return size - at; }
};

bool IdUsable(const Common::guid128_t& id) { return !id.IsZero() && id.IsValid(); }

}  // namespace

// ---- life ------------------------------------------------------------------

// The running tick is linked only while a swap prompt is open: the prompt is
// all Update runs.
InventoryManager::InventoryManager(unsigned int categoryMask) : m_categoryMask(categoryMask) {
  RegisterMsg(iMsgInfiniteAmmoUnlocked, "iMsgInfiniteAmmoUnlocked");
  if (!iMsgInfiniteAmmoUnlocked.IsNull()) LinkMsg(iMsgInfiniteAmmoUnlocked);
  // The three stackable slots take their limits from these fields; the SetMax methods keep field
  // and slot in step later.
  m_inventorySlotArray[kSlotMolotov].SetItemMax(m_uiMaxMolotovs);
  m_inventorySlotArray[kSlotDynamite].SetItemMax(m_uiMaxDynamiteSticks);
  m_inventorySlotArray[kSlotBomb].SetItemMax(m_uiMaxBombs);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, m_categoryMask);
}

InventoryManager::~InventoryManager() {
  if (!PXD::iMsgRunningTick.IsNull() && IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  if (!iMsgInfiniteAmmoUnlocked.IsNull()) UnLinkMsg(iMsgInfiniteAmmoUnlocked);
  UnRegisterMsg(iMsgInfiniteAmmoUnlocked);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Unregisters only if the key still belongs to this object, so another manager registered
    // under it is left in place.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  delete[] m_savedInventoryBuffer;
}

void InventoryManager::HandleEvents(PXD::CMsg& msg) {
  if (!PXD::iMsgRunningTick.IsNull() && msg.IsMsg(PXD::iMsgRunningTick)) {
    Update();
  } else if (!iMsgInfiniteAmmoUnlocked.IsNull() && msg.IsMsg(iMsgInfiniteAmmoUnlocked)) {
    // The flag covers guns acquired later, through SetGunStats; the call covers those already in
    // the slots.
    m_bPlayerHasInfiniteAmmo = 1;
    SetAllGunsInfiniteAmmo(true);
  }
}

// ---- helpers ---------------------------------------------------------------

bool InventoryManager::Listed(const Item* item) const {
  return m_pInventory != nullptr && m_pInventory->FindItemIndex(item) >= 0;
}
void InventoryManager::ListItem(Item* item) {
  // The check keeps an item from being listed twice, which would leave an entry behind after one
  // removal.
  if (m_pInventory != nullptr && item != nullptr && !Listed(item)) m_pInventory->AddItem(item);
}
void InventoryManager::UnlistItem(Item* item) {
  if (m_pInventory != nullptr) m_pInventory->RemoveItem(item);
}
std::uint32_t InventoryManager::OwnerStreamHandle() const { return m_pOwner != nullptr ? m_pOwner->GetStreamHandle() : 0; }

unsigned int InventoryManager::GetSlotIndex(const Item* item) {
  return item != nullptr ? Item::InventorySlotOfType(item->m_itemType) : kNoSlot;
}

bool InventoryManager::IsSameItemType(const Item* a, const Item* b) {
  return a != nullptr && b != nullptr && a->m_itemType == b->m_itemType;
}

unsigned int InventoryManager::GetGunLevelFromItemType(unsigned int type) {
  switch (type) {
    case 23: case 28: case 33: case 37: case 39: return 1;
    case 26: case 31: case 34: case 35: case 40: return 2;
    case 25: case 30: case 41: case 50: case 51: return 3;
    // Covers level 0 guns and types that are not guns alike, so 0 alone does not prove a gun. Type
    // 26, for example, gives 2, its column in the first row.
    default: return 0;
  }
}

void InventoryManager::SetItemInSlot(unsigned int slot, Item* item) {
  // Places an item directly, without stats, fanfare or Pickup. Null empties the slot; an item that
  // was there stays in the list.
  if (slot >= kNumSlots) return;
  m_inventorySlotArray[slot].SetItem(item);
  m_inventorySlotArray[slot].SetItemCount(item != nullptr ? 1 : 0);
  ListItem(item);
}

void InventoryManager::ItemFanfare(Item* item) {
  if (item == nullptr || (item->m_itemFlags & Item::kFlagFanfare) == 0 || item->m_itemType >= kHistoryTypesSaved) return;
  item->PlayPickupItemSound();
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowItemPickup(item, 0);
}

void InventoryManager::LogSlot(unsigned int slot, const char* why) const {
  if (!PlayerAimLog::IsOn() || slot >= kNumSlots) return;
  const InventorySlot& s = m_inventorySlotArray[slot];
  PlayerAimLog::Print("Aim: slot %u %s: %s, %u of %u\n", slot, why, PlayerAimLog::NameOf(s.GetItem()),
                      s.GetItemCount(), s.GetItemMax());
}

void InventoryManager::SetGunStats(Item* item) {
  Gun* gun = AsGun(item);
  if (gun == nullptr) return;
  // Must come first: it rewrites the infinite flag from the gun's own setting and would wipe out
  // the unlock added below.
  gun->SetStatsToPlayerVersion(false);
  if (m_bPlayerHasInfiniteAmmo != 0) gun->m_gunFlags |= Gun::kFlagInfiniteAmmo;
}

// ---- acquiring -------------------------------------------------------------

bool InventoryManager::AddItemToInventory(Item* item) {
  // False does not mean that nothing happened: the item may be waiting in a swap prompt, or have
  // been turned into ammunition and queued for deletion.
  if (item == nullptr) return false;
  const unsigned int slot = GetSlotIndex(item);
  bool taken = false;
  if (slot < kNumGunSlots) taken = AddGun(slot, item);
  else if (slot == kSlotMelee || slot == kSlotGarrotte || slot == kSlotFist) taken = AddSwappableItem(item, slot);
  else if (slot >= kSlotMolotov && slot <= kSlotBomb) taken = AddNonSwappableItem(item, slot);
  else return false;
  if (taken) {
    if ((item->m_itemFlags & Item::kFlagFanfare) != 0) item->PlayPickupItemSound();
    if (Sentient* owner = AsSentient(m_pOwner)) {
      // Comes after AddGun, whose SetGunStats has put the starting rounds into m_stats, where
      // Gun::Pickup takes them from.
      item->Pickup(owner);
      // The new item goes into the hand only when the hand is empty.
      if (!IsActiveItemRevealable()) {
        m_currentSlot = slot;
        owner->SetActiveItem(item);
      }
    }
  }
  return taken;
}

// Tries the cases in order: an empty slot, a forced replacement, an offer to swap for a higher
// level, ammunition for the held gun, and finally the full notice. Only the first two return true.
bool InventoryManager::AddGun(unsigned int slot, Item* item) {
  InventorySlot& s = m_inventorySlotArray[slot];
  Item* c = s.GetItem();
  if (c == nullptr) {
    s.SetItem(item);
    s.SetItemCount(1);
    ListItem(item);
    ItemFanfare(item);
    item->HideItemModel();
    SetGunStats(item);
    SetSlotWeaponRotationStatus(slot, true);
    LogSlot(slot, "takes");
    return true;
  }
  if ((item->m_ListItemFlags & Item::kListForceIntoInventory) != 0) {
    ReplaceItem(c, item, &s);
    SetGunStats(item);
    item->SendPickedUpMessage();
    SetSlotWeaponRotationStatus(slot, true);
    LogSlot(slot, "replaced");
    return true;
  }
  Gun* newGun = AsGun(item);
  Gun* held = AsGun(c);
  // Tested before the ammunition case; otherwise a better gun would be broken up for its rounds.
  if (CanSwapGun(newGun, held)) {
    InitPromptForSwap(item, c, &s);
    return false;
  }
  if (held != nullptr && held->GetAmmoStoreAmount() < held->m_AmmoLimit) {
    held->AddInventoryBonus(item);
    LogSlot(slot, "takes ammunition");
    if ((item->m_itemFlags & Item::kFlagFanfare) != 0) {
      item->PlayPickupItemSound();
      item->SendPickedUpMessage();
    }
    // Deletion is deferred, so the flag is cleared to keep the item from being picked up again in
    // the meantime.
    item->m_itemFlags = static_cast<std::uint16_t>(item->m_itemFlags & ~Item::kFlagCanPickup);
    PXD::CEventHandler::Delete(item);
    // Reported as not taken so that AddItemToInventory does not go on to pick up an item queued
    // for deletion.
    return false;
  }
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowFullAmmoText(c);
  LogSlot(slot, "is full");
  return false;
}

bool InventoryManager::CanSwapGun(const Gun* newGun, const Gun* current) {
  // Strictly higher only: level 1 over level 0 is offered, level 2 over level 2 is not.
  return newGun != nullptr && current != nullptr && GetSlotIndex(newGun) == GetSlotIndex(current) &&
         current->m_level < newGun->m_level;
}

bool InventoryManager::AddSwappableItem(Item* item, unsigned int slot) {
  InventorySlot& s = m_inventorySlotArray[slot];
  Item* c = s.GetItem();
  if (c == nullptr) {
    s.SetItem(item);
    s.SetItemCount(1);
    ListItem(item);
    item->HideItemModel();
    ItemFanfare(item);
    SetSlotWeaponRotationStatus(slot, true);
    LogSlot(slot, "takes");
    return true;
  }
  if ((item->m_ListItemFlags & Item::kListForceIntoInventory) != 0) {
    ReplaceItem(c, item, &s);
    SetSlotWeaponRotationStatus(slot, true);
    LogSlot(slot, "replaced");
    return true;
  }
  // A second item of the same type is left where it is; a different type opens the prompt.
  if (!IsSameItemType(item, c)) InitPromptForSwap(item, c, &s);
  return false;
}

bool InventoryManager::AddNonSwappableItem(Item* item, unsigned int slot) {
  InventorySlot& s = m_inventorySlotArray[slot];
  const bool force = (item->m_ListItemFlags & Item::kListForceIntoInventory) != 0;
  // Forcing an item into a full slot first gives up one unit: with 3 of 3 the count drops to 2,
  // the representative is unlisted, and the new item brings it back to 3.
  if (s.IsSlotFull()) {
    if (!force) {
      if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowFullAmmoText(item);
      LogSlot(slot, "is full");
      return false;
    }
    if (Item* rep = s.GetItem()) UnlistItem(rep);
    s.DecrementItemCount();
    s.SetItem(nullptr);
  }
  // Later units only raise the count and join the list; the slot keeps pointing at the first.
  if (s.GetItem() == nullptr) s.SetItem(item);
  ItemFanfare(item);
  ListItem(item);
  item->HideItemModel();
  s.IncrementItemCount();
  LogSlot(slot, "takes");
  return true;
}

void InventoryManager::ReplaceItem(Item* oldItem, Item* newItem, InventorySlot* slot) {
  Sentient* owner = AsSentient(m_pOwner);
  if (oldItem == nullptr || newItem == nullptr || slot == nullptr || owner == nullptr) return;
  // The hand changes over before the old item is queued for deletion, so the owner is not left
  // holding it. If the owner is no sentient, nothing at all is replaced.
  if (owner->m_pActiveItem.Get() == oldItem) owner->SetActiveItem(newItem);
  oldItem->m_itemFlags = static_cast<std::uint16_t>(oldItem->m_itemFlags & ~Item::kFlagCanPickup);
  UnlistItem(oldItem);
  PXD::CEventHandler::Delete(oldItem);
  slot->SetItem(newItem);
  slot->SetItemCount(1);
  ListItem(newItem);
  newItem->HideItemModel();
  ItemFanfare(newItem);
}

void InventoryManager::RemoveItem(Item* item) {
  const unsigned int slot = GetSlotIndex(item);
  if (slot >= kNumSlots) return;
  InventorySlot& s = m_inventorySlotArray[slot];
  // Only the slot's representative counts as given up here; for another unit of the stack the slot
  // stays unchanged.
  if (s.GetItem() != item) return;
  s.DecrementItemCount();
  s.SetItem(nullptr);
  if (m_pInventory != nullptr) {
    for (int i = 0; i < m_pInventory->GetCount(); ++i) {
      Item* other = m_pInventory->GetItemByIndex(static_cast<std::uint32_t>(i));
      // Promotes another listed unit of the same type to representative. The item itself may still
      // be listed, so it is skipped explicitly.
      if (other != nullptr && other != item && other->m_itemType == item->m_itemType && GetSlotIndex(other) == slot) {
        s.SetItem(other);
        break;
      }
    }
  }
  LogSlot(slot, "gives one up");
}

void InventoryManager::ClearItemSlot(Item* item) {
  const unsigned int slot = GetSlotIndex(item);
  if (slot >= kNumSlots) return;
  // The item only tells which slot is meant; that slot is emptied whatever it holds. The list is
  // not touched.
  m_inventorySlotArray[slot].SetItem(nullptr);
  m_inventorySlotArray[slot].SetItemCount(0);
}

void InventoryManager::SetMaxMolotovs(unsigned char n) {
  m_uiMaxMolotovs = n;
  m_inventorySlotArray[kSlotMolotov].SetItemMax(n);
}
void InventoryManager::SetMaxDynamiteSticks(unsigned char n) {
  m_uiMaxDynamiteSticks = n;
  m_inventorySlotArray[kSlotDynamite].SetItemMax(n);
}
void InventoryManager::SetMaxBombs(unsigned char n) {
  m_uiMaxBombs = n;
  m_inventorySlotArray[kSlotBomb].SetItemMax(n);
}

void InventoryManager::SetItemPickupHistory(Item* item, bool on) {
  // Types outside the saved history are silently ignored here and read back as not picked up.
  if (item == nullptr || item->m_itemType >= kHistoryTypesSaved) return;
  m_AlreadyPickedUpItemsArray[item->m_itemType] = on ? 1 : 0;
}
bool InventoryManager::GetItemPickupHistory(Item* item) const {
  return item != nullptr && item->m_itemType < kHistoryTypesSaved && m_AlreadyPickedUpItemsArray[item->m_itemType] != 0;
}

void InventoryManager::FillInventorySlot(unsigned int slot) {
  Player* player = AsPlayer(m_pOwner);
  ItemManager* items = ItemManager::GetSingletonPtr();
  if (player == nullptr || slot >= kNumSlots || items == nullptr) return;
  const Common::guid128_t id = player->GetAllWeaponsCheatGUID(slot);
  if (!IdUsable(id)) return;
  const InventorySlot& s = m_inventorySlotArray[slot];
  // With a maximum of 5 and a count of 2, three items are spawned; a count at or over the maximum
  // gives 0 and no wrap.
  const unsigned int missing = s.GetItemMax() > s.GetItemCount() ? s.GetItemMax() - s.GetItemCount() : 0;
  for (unsigned int n = 0; n < missing; ++n) {
    Item* item = items->SpawnItem(id, OwnerStreamHandle(), false, nullptr, false);
    if (item == nullptr || GetSlotIndex(item) != slot) continue;
    AddItemToInventory(item);
    if (Gun* gun = AsGun(item)) {
      // Comes before the flag because it may clear infinite ammunition.
      gun->SetStatsToPlayerVersion(false);
      gun->m_gunFlags |= Gun::kFlagInfiniteAmmo;
    }
  }
}

void InventoryManager::SetAllGunsInfiniteAmmo(bool on) {
  for (unsigned int s = 0; s < kNumGunSlots; ++s) {
    Gun* gun = AsGun(m_inventorySlotArray[s].GetItem());
    if (gun == nullptr) continue;
    gun->m_gunFlags = on ? (gun->m_gunFlags | Gun::kFlagInfiniteAmmo) : (gun->m_gunFlags & ~Gun::kFlagInfiniteAmmo);
    // Gun::Reload moves only rounds the store really has, even with the flag set, so the store is
    // filled as well. AddAmmo cuts the 1000 down to the gun's limit.
    gun->AddAmmo(kInfiniteAmmoRounds);
  }
}

// ---- queries ---------------------------------------------------------------

unsigned int InventoryManager::GetItemCount(const Item* item) const {
  // Goes by the item's type, so it also answers for an item that is not carried.
  const unsigned int slot = GetSlotIndex(item);
  return slot < kNumSlots ? m_inventorySlotArray[slot].GetItemCount() : 0;
}

unsigned int InventoryManager::GetItemMax(const Item* item) const {
  const unsigned int slot = GetSlotIndex(item);
  return slot < kNumSlots ? m_inventorySlotArray[slot].GetItemMax() : 0;
}

float InventoryManager::GetFistDamageModifier() const {
  const Item* fist = m_inventorySlotArray[kSlotFist].GetItem();
  return fist != nullptr ? fist->m_fDamageModifier : 0.0f;
}

bool InventoryManager::IsActiveItemRevealable() const {
  const Sentient* owner = AsSentient(m_pOwner);
  // True as soon as something is in hand, and also when the owner is no sentient;
  // AddItemToInventory then leaves the hand alone.
  return owner == nullptr || owner->m_pActiveItem.Get() != nullptr;
}

bool InventoryManager::CanPlayerBuyWeaponOrAmmo(AmmoType type, unsigned int level) const {
  // The ammunition type doubles as the gun slot index.
  const auto slot = static_cast<unsigned int>(type);
  if (slot >= kNumGunSlots) return false;
  const Gun* gun = AsGun(m_inventorySlotArray[slot].GetItem());
  // No gun, or one below the asked level, can be bought. Otherwise only rounds are left to buy,
  // and only while the store is under its limit.
  if (gun == nullptr || gun->m_level < level) return true;
  return gun->GetAmmoStoreAmount() < gun->m_AmmoLimit;
}

bool InventoryManager::PlayerHasEqualOrBetterWeapon(AmmoType type, unsigned int level) const {
  const auto slot = static_cast<unsigned int>(type);
  if (slot >= kNumGunSlots) return false;
  const Gun* gun = AsGun(m_inventorySlotArray[slot].GetItem());
  return gun != nullptr && gun->m_level >= level;
}

void InventoryManager::SetSlotWeaponRotationStatus(unsigned int slot, bool inRotation) {
  // A set bit means excluded. Shifting a 32-bit value by 32 or more is undefined, hence the bound.
  if (slot >= 32) return;
  if (inRotation) m_slotsExcludedFromRotationMask &= ~(1u << slot);
  else m_slotsExcludedFromRotationMask |= 1u << slot;
}

Item* InventoryManager::StepWeapon(unsigned int step) {
  // A current slot outside the array starts from the last one, so a step of 1 looks at slot 0
  // first.
  unsigned int i = m_currentSlot < kNumSlots ? m_currentSlot : kNumSlots - 1;
  for (unsigned int n = 0; n < kNumSlots; ++n) {
    // A step of 1 goes forward and kNumSlots - 1 goes back, since the sum wraps. The current slot
    // itself comes last, after a full round.
    i = (i + step) % kNumSlots;
    InventorySlot& s = m_inventorySlotArray[i];
    Item* item = s.GetItem();
    if (item == nullptr || !IsSlotInWeaponRotation(i)) continue;
    m_currentSlot = i;
    // An item in a slot but no longer in the list is stale: the slot is cleared and the search
    // goes on from there.
    if (!Listed(item)) {
      s.SetItem(nullptr);
      m_currentSlot = 0;
      continue;
    }
    if (Gun* gun = AsGun(item)) gun->SetFiredSinceEquipped(false);
    LogSlot(i, "comes up in the rotation");
    return item;
  }
  return nullptr;
}

Item* InventoryManager::GetNextUsableCombatItem() {
  unsigned int a = m_currentSlot;
  for (unsigned int n = 0; n < kNumGunSlots; ++n) {
    // From slot 3 the order is 4, 0, 1, 2, 3. A current slot past the guns, such as the melee one,
    // starts at 0.
    a = a + 1 > kNumGunSlots - 1 ? 0 : a + 1;
    InventorySlot& s = m_inventorySlotArray[a];
    Item* item = s.GetItem();
    Gun* gun = AsGun(item);
    if (gun == nullptr || item->m_itemCategory != 1 || !IsSlotInWeaponRotation(a) || gun->GetTotalAmmo() == 0) continue;
    if (Listed(item)) {
      m_currentSlot = a;
      return item;
    }
    s.SetItem(nullptr);
  }
  // Reached only when no gun in the rotation has rounds left.
  InventorySlot& melee = m_inventorySlotArray[kSlotMelee];
  if (Item* item = melee.GetItem(); item != nullptr && IsSlotInWeaponRotation(kSlotMelee)) {
    if (Listed(item)) {
      m_currentSlot = kSlotMelee;
      return item;
    }
    melee.SetItem(nullptr);
  }
  return nullptr;
}

// ---- the swap prompt -------------------------------------------------------

bool InventoryManager::AnyHigherPriorityCSA() const {
  const Player* player = AsPlayer(m_pOwner);
  if (player == nullptr) return false;
  const auto action = static_cast<int>(player->m_ActionableInfo.GetPrioritizedAction());
  // While one of these actions is on offer, a prompt is not opened, and an open one is cancelled
  // by Update.
  return action >= 1 && action <= 24;
}

void InventoryManager::InitPromptForSwap(Item* newItem, Item* oldItem, InventorySlot* slot) {
  if (AnyHigherPriorityCSA()) return;
  // Offered again on every touch while the player stands on the item: logged once.
  const bool again = m_bWaitingOnInput != 0 && m_pOldItem.Get() == oldItem && m_pNewItem.Get() == newItem;
  m_bWaitingOnInput = 1;
  m_pOldItem = oldItem;
  m_pNewItem = newItem;
  // A plain pointer into m_inventorySlotArray, kept for AcceptPrompt.
  m_pSwapSlot = slot;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags |= kHudSwapPromptFlag;
  if (!again && PlayerAimLog::IsOn())
    PlayerAimLog::Print("Aim: swap %s for %s offered\n", PlayerAimLog::NameOf(oldItem), PlayerAimLog::NameOf(newItem));
  // Guarded because this runs on each touch and the tick must be linked once only.
  if (!PXD::iMsgRunningTick.IsNull() && !IsLinked(PXD::iMsgRunningTick)) LinkMsg(PXD::iMsgRunningTick);
}

void InventoryManager::CancelPrompt() {
  // Update has nothing to do without a prompt, so its tick is unlinked.
  if (!PXD::iMsgRunningTick.IsNull() && IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  if (m_bWaitingOnInput == 1 && PlayerAimLog::IsOn()) PlayerAimLog::Print("Aim: swap cancelled\n");
  m_bWaitingOnInput = 0;
  m_pOldItem = nullptr;
  m_pNewItem = nullptr;
}

void InventoryManager::Update() {
  if (m_bWaitingOnInput != 1) return;
  Item* oldItem = m_pOldItem.Get();
  Item* newItem = m_pNewItem.Get();
  // The prompt lives only while both items exist and the new one is still being touched.
  if (oldItem == nullptr || newItem == nullptr || !newItem->IsTouched()) {
    CancelPrompt();
    return;
  }
  if (AnyHigherPriorityCSA()) {
    CancelPrompt();
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags &= ~kHudSwapPromptFlag;
    return;
  }
  Player* player = AsPlayer(m_pOwner);
  if (player == nullptr || !player->IsEventJustTriggered(player->GetEventHash(kActionInputEvent))) return;
  // Walking with the d-pad's down held is not an answer.
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  if (controls != nullptr && player->GetStickMag(kSwapStick, false) >= controls->GetTuneVars().iPadDeadZoneRange &&
      player->IsButtonHeld(ControllerManager::BUTTON_RIGHT_DPAD_DOWN))
    return;
  AcceptPrompt();
}

void InventoryManager::AcceptPrompt() {
  if (!PXD::iMsgRunningTick.IsNull() && IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  m_bWaitingOnInput = 0;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->m_flags &= ~kHudSwapPromptFlag;
  Player* player = AsPlayer(m_pOwner);
  Item* oldItem = m_pOldItem.Get();
  Item* newItem = m_pNewItem.Get();
  if (player == nullptr || oldItem == nullptr || newItem == nullptr) return;
  // A stowed item takes over the slot. Any other is merely carried in the hand, and the slots and
  // the list stay as they are.
  if ((newItem->m_itemFlags & Item::kFlagStowed) != 0) {
    UnlistItem(oldItem);
    oldItem->Drop(nullptr, true, 1.0f, 0.0f);
    // The count needs no change: one item leaves and one arrives.
    if (m_pSwapSlot != nullptr) m_pSwapSlot->SetItem(newItem);
    ListItem(newItem);
    ItemFanfare(newItem);
    newItem->HideItemModel();
    // Has to precede Pickup, which spends the starting rounds this copies into m_stats.
    SetGunStats(newItem);
    if (player->m_pActiveItem.Get() == oldItem) {
      player->m_pHUDItem = newItem;
      player->SetActiveItem(newItem);
      player->m_pDesiredItem = newItem;
    }
    newItem->Pickup(player);
    // Checked again after the pickup, for the case where the hand is empty and the new item should
    // go into it.
    if (player->m_pActiveItem.Get() == nullptr) {
      m_currentSlot = GetSlotIndex(newItem);
      player->SetActiveItem(newItem);
    }
    LogSlot(GetSlotIndex(newItem), "swapped");
  } else {
    // Holstering the new item later brings back a drawn inventory item.
    if (player->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) {
      Item* active = player->m_pActiveItem.Get();
      player->SetPreviouslyHeldItem(active != nullptr && (active->m_itemFlags & Item::kFlagStowed) != 0 ? active
                                                                                                        : nullptr);
    }
    player->m_pDesiredItem = newItem;
    newItem->Pickup(player);
  }
  m_pOldItem = nullptr;
  m_pNewItem = nullptr;
}

// ---- aside and back --------------------------------------------------------

void InventoryManager::DeleteInventory() {
  if (m_pInventory != nullptr) m_pInventory->FreeAll();
  if (m_pOwner != nullptr) {
    void* out = nullptr;
    // The ammunition belongs to the owner and not to the guns, so freeing the items would leave
    // the rounds behind.
    if (m_pOwner->QueryInterface(AmmoStore::kClassId, out) && out != nullptr) {
      auto* store = static_cast<AmmoStore*>(out);
      for (int t = 0; t < AMMO_NUM_TYPES; ++t) store->SetAmmo(static_cast<AmmoType>(t), 0);
    }
  }
}

void InventoryManager::RemoveInventory(bool keep) {
  Sentient* owner = AsSentient(m_pOwner);
  if (owner == nullptr) return;
  owner->SetActiveItem(nullptr);
  if (keep) {
    // Cleared before measuring and storing, so that an older held record is not nested inside the
    // new one.
    m_bInventoryBuffer = 0;
    m_savedInventorySize = GetPersistableSize();
    delete[] m_savedInventoryBuffer;
    m_savedInventoryBuffer = new (std::nothrow) std::uint8_t[m_savedInventorySize];
    if (m_savedInventoryBuffer != nullptr) {
      DoPersistableStore(kPersistKey, m_savedInventoryBuffer, m_savedInventorySize);
      m_bInventoryBuffer = 1;
    } else {
      // Size and buffer stay consistent when the allocation fails: no buffer, size 0.
      m_savedInventorySize = 0;
    }
  }
  DeleteInventory();
  // FreeAll knows nothing of slots, so their counts are reset here.
  for (InventorySlot& s : m_inventorySlotArray) s.SetItemCount(0);
}

void InventoryManager::RestoreInventory() {
  if (m_savedInventoryBuffer == nullptr) return;
  m_bInventoryBuffer = 0;
  std::uint8_t* held = m_savedInventoryBuffer;
  const std::uint32_t size = m_savedInventorySize;
  // The restore may refill the held buffer from the record: take it first.
  m_savedInventoryBuffer = nullptr;
  m_savedInventorySize = 0;
  // The last argument marks a held record: slots it stores as empty keep what the player has
  // gathered since.
  DoPersistableRestore(kPersistKey, held, size, true);
  delete[] held;
  // A record nested inside the held one is dropped, not kept for another restore.
  if (m_savedInventoryBuffer != nullptr) {
    delete[] m_savedInventoryBuffer;
    m_savedInventoryBuffer = nullptr;
  }
  m_savedInventorySize = 0;
}

// ---- persistence -----------------------------------------------------------

namespace {
std::uint32_t EntrySize(const InventorySlot& s, unsigned int slot) {
  // A count above the maximum is treated as empty. DoPersistableStore makes the same test, and the
  // two must agree or the size will be wrong. A filled gun slot takes 4 + 32 + 8 = 44 bytes,
  // another filled slot 36, an empty one 4.
  const unsigned int c = s.GetItem() == nullptr || s.GetItemCount() > s.GetItemMax() ? 0 : s.GetItemCount();
  if (c == 0) return kEntryHeader;
  return kEntryHeader + kEntryIds + (slot < kNumGunSlots ? kEntryGun : 0);
}
}  // namespace

std::uint32_t InventoryManager::GetPersistableSize(std::uint32_t) const {
  // Starts with the two history words; the length of the held record and the end marker add 4
  // bytes each below.
  std::uint64_t size = 8;
  for (unsigned int s = 0; s < kNumSlots; ++s) size += EntrySize(m_inventorySlotArray[s], s);
  size += 4 + (m_bInventoryBuffer != 0 ? m_savedInventorySize : 0) + 4;
  return size > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(size);
}

void InventoryManager::DoPersistableStore(std::uint32_t, void* buffer, std::uint32_t size) const {
  if (buffer == nullptr) return;
  Writer w{static_cast<std::uint8_t*>(buffer), size};
  std::uint32_t low = 0, high = 0;
  for (unsigned int t = 0; t < kNumPickupHistory; ++t)
    if (m_AlreadyPickedUpItemsArray[t] != 0) {
      // Type 40, for example, sets bit 8 of the second word.
      if (t < 32) low |= 1u << t;
      else high |= 1u << (t - 32);
    }
  if (m_bPlayerHasInfiniteAmmo != 0) high |= kInfiniteAmmoBit;
  if (!w.Word(low) || !w.Word(high)) return;
  for (unsigned int slot = 0; slot < kNumSlots; ++slot) {
    const InventorySlot& s = m_inventorySlotArray[slot];
    Item* item = s.GetItem();
    const unsigned int c = item == nullptr || s.GetItemCount() > s.GetItemMax() ? 0 : s.GetItemCount();
    if (!w.Word(c)) return;
    if (c == 0) continue;
    // One pair of ids stands for the whole stack: three units are saved as the count 3 and the
    // representative's ids.
    if (!w.Guid(item->m_originalGuid) || !w.Guid(item->GetInstanceId())) return;
    if (slot < kNumGunSlots) {
      const Gun* gun = AsGun(item);
      const std::uint32_t level = gun != nullptr && gun->m_level <= 3 ? gun->m_level : 0;
      // Clip and store are saved as one total; the restore splits them again.
      if (!w.Word(level) || !w.Word(gun != nullptr ? gun->GetTotalAmmo() : 0)) return;
    }
  }
  const std::uint32_t n = m_bInventoryBuffer != 0 && m_savedInventoryBuffer != nullptr ? m_savedInventorySize : 0;
  if (!w.Word(n)) return;
  if (n != 0 && !w.Bytes(m_savedInventoryBuffer, n)) return;
  // Written last, so a record cut short lacks it and the restore reports failure.
  w.Word(kEndMarker);
}

bool InventoryManager::PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId&) {
  // Null data leaves the current inventory untouched. The result is true whatever the inner
  // restore returns.
  if (data != nullptr) {
    DeleteInventory();
    DoPersistableRestore(key, data, size, false);
  }
  return true;
}

// Reads the fields in the order DoPersistableStore wrote them. On a bad record it returns false at
// once, and the slots read up to then stay as restored.
bool InventoryManager::DoPersistableRestore(std::uint32_t, const void* data, std::uint32_t size, bool fromHeld) {
  Sentient* owner = AsSentient(m_pOwner);
  if (size == 0 || data == nullptr || owner == nullptr) return false;
  Reader r{static_cast<const std::uint8_t*>(data), size};
  // Noted before any slot changes, so that a held restore can put the replacement for the item in
  // hand back into the hand.
  const unsigned int activeSlot = fromHeld ? GetSlotIndex(owner->m_pActiveItem.Get()) : kNoSlot;
  std::uint32_t low = 0, high = 0;
  if (!r.Word(low) || !r.Word(high)) return false;
  for (unsigned int t = 0; t < kNumPickupHistory; ++t)
    m_AlreadyPickedUpItemsArray[t] = (t < 32 ? (low >> t) & 1u : (high >> (t - 32)) & 1u) != 0 ? 1 : 0;
  m_bPlayerHasInfiniteAmmo = (high & kInfiniteAmmoBit) != 0 ? 1 : 0;
  ItemManager* items = ItemManager::GetSingletonPtr();
  for (unsigned int slot = 0; slot < kNumSlots; ++slot) {
    InventorySlot& s = m_inventorySlotArray[slot];
    std::uint32_t c = 0;
    if (!r.Word(c)) return false;
    // A loaded save empties this slot; a held record leaves its present item alone.
    if (c == 0) {
      if (!fromHeld) {
        s.SetItem(nullptr);
        s.SetItemCount(0);
      }
      continue;
    }
    if (fromHeld)
      if (Item* current = s.GetItem()) {
        UnlistItem(current);
        PXD::CEventHandler::Delete(current);
      }
    s.SetItem(nullptr);
    s.SetItemCount(0);
    Common::guid128_t packetId(0, 0, 0, 0), instanceId(0, 0, 0, 0);
    if (!r.Guid(packetId) || !r.Guid(instanceId)) return false;
    std::uint32_t level = 0, total = 0;
    if (slot < kNumGunSlots && (!r.Word(level) || !r.Word(total))) return false;
    // Neither id can be spawned, so the slot stays empty. All its fields have been read by now, so
    // the next slot starts at the right place.
    if (!IdUsable(packetId) && !IdUsable(instanceId)) continue;
    // Never more than the slot holds, whatever the record claims.
    const std::uint32_t count = std::min<std::uint32_t>(c, s.GetItemMax());
    for (std::uint32_t n = 0; n < count && items != nullptr; ++n) {
      Item* item = items->SpawnItem(packetId, OwnerStreamHandle(), false, nullptr, true);
      // The second id is tried only when the first yields no item.
      if (item == nullptr) item = items->SpawnItem(instanceId, OwnerStreamHandle(), false, nullptr, false);
      if (item == nullptr) continue;
      // Done before AddItemToInventory, which fills the hand only if it is empty.
      if (fromHeld && slot == activeSlot) owner->SetActiveItem(item);
      if (slot < kNumGunSlots)
        if (Gun* gun = AsGun(item)) {
          // The level sets the clip size used in the next line. With a total of 30 and a clip of
          // 8, 8 go into the clip and 22 become starting ammunition.
          gun->SetLevel(level);
          const std::uint32_t clip = std::min(total, gun->m_AmmoClipSize);
          gun->SetAmmoInClip(clip);
          gun->SetPlayerAmmoStart(total - clip);
        }
      // Suppresses the pickup sound and notice while the item is being put back, then turns them
      // on again.
      item->SetFanfareWhenAcquiredFlag(false);
      AddItemToInventory(item);
      item->SetFanfareWhenAcquiredFlag(true);
    }
  }
  std::uint32_t n = 0;
  if (!r.Word(n)) return false;
  if (n != 0) {
    // The held length must fit in what is left before anything is allocated.
    if (n > r.Left()) return false;
    // The earlier held record is released only after the new length has passed its check.
    delete[] m_savedInventoryBuffer;
    m_savedInventoryBuffer = new (std::nothrow) std::uint8_t[n];
    if (m_savedInventoryBuffer == nullptr) {
      m_savedInventorySize = 0;
      return false;
    }
    std::memcpy(m_savedInventoryBuffer, r.in + r.at, n);
    r.at += n;
  }
  m_savedInventorySize = n;
  std::uint32_t marker = 0;
  if (!r.Word(marker) || marker != kEndMarker) return false;
  // Bytes left over after the marker also count as a bad record.
  return r.at == size;
}

}  // namespace TULM::Modules
