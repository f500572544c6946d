#pragma once
// The player's inventory: eleven slots, each holding one kind of item with a
// count and a maximum, on top of the player's item list. It decides what an
// acquired item does (fills a slot, stacks, gives its rounds, offers a swap
// or is refused), runs the swap prompt, walks the weapon rotation, puts the
// whole inventory aside and back, and saves itself under kPersistKey.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Gun;
class Inventory;
class Item;

class InventorySlot {
 public:
  InventorySlot() = default;
  virtual ~InventorySlot() = default;
  void SetItem(Item* item) { m_pItem = item; }
  Item* GetItem() const { return m_pItem.Get(); }
  bool IsSlotFull() const { return m_itemCount >= m_itemMax; }
  void SetItemMax(unsigned int n) {
    m_itemMax = n;
    if (m_itemCount > n) m_itemCount = n;
  }
  void SetItemCount(unsigned int n) { m_itemCount = n < m_itemMax ? n : m_itemMax; }
  void IncrementItemCount() {
    if (m_itemCount < m_itemMax) ++m_itemCount;
  }
  void DecrementItemCount() {
    if (m_itemCount > 0) --m_itemCount;
  }
  unsigned int GetItemCount() const { return m_itemCount; }
  unsigned int GetItemMax() const { return m_itemMax; }

 private:
  SafePtr<Item> m_pItem;
  std::uint32_t m_itemCount = 0;
  std::uint32_t m_itemMax = 1;
};

class InventoryManager : public PXD::CEventHandler, public Framework::IPersistable {
 public:
  static constexpr unsigned int kNumSlots = 11;
  static constexpr unsigned int kNoSlot = 11;
  static constexpr std::uint32_t kPersistKey = 0x5BEEA32Au;
  static constexpr std::uint32_t kEndMarker = 0x0000ABBAu;
  static constexpr unsigned int kNumPickupHistory = 53;
  static constexpr unsigned int kSlotMelee = 5, kSlotMolotov = 6, kSlotDynamite = 7, kSlotBomb = 8;
  static constexpr unsigned int kSlotGarrotte = 9, kSlotFist = 10;
  // The HUD flag that asks for the swap prompt.
  static constexpr std::uint32_t kHudSwapPromptFlag = 0x400;
  static const std::uint8_t m_GunLevelsArray[5][4];

  explicit InventoryManager(unsigned int categoryMask = 1);
  ~InventoryManager() override;
  InventoryManager(const InventoryManager&) = delete;
  InventoryManager& operator=(const InventoryManager&) = delete;
  void HandleEvents(PXD::CMsg& msg) override;

  // ---- acquiring and losing ----
  bool AddItemToInventory(Item* item);
  void RemoveItem(Item* item);
  void ClearItemSlot(Item* item);
  void SetMaxMolotovs(unsigned char n);
  void SetMaxDynamiteSticks(unsigned char n);
  void SetMaxBombs(unsigned char n);
  void SetItemPickupHistory(Item* item, bool on);
  bool GetItemPickupHistory(Item* item) const;
  void FillInventorySlot(unsigned int slot);
  void SetAllGunsInfiniteAmmo(bool on);

  // ---- queries ----
  Item* GetItemInSlot(unsigned int slot) const { return slot < kNumSlots ? m_inventorySlotArray[slot].GetItem() : nullptr; }
  unsigned int GetItemCount(const Item* item) const;
  unsigned int GetItemMax(const Item* item) const;
  unsigned int GetMolotovCount() const { return m_inventorySlotArray[kSlotMolotov].GetItemCount(); }
  unsigned int GetDynamiteCount() const { return m_inventorySlotArray[kSlotDynamite].GetItemCount(); }
  unsigned int GetBombCount() const { return m_inventorySlotArray[kSlotBomb].GetItemCount(); }
  std::uint8_t GetMaxMolotovs() const { return m_uiMaxMolotovs; }
  std::uint8_t GetMaxDynamiteSticks() const { return m_uiMaxDynamiteSticks; }
  std::uint8_t GetMaxBombs() const { return m_uiMaxBombs; }
  float GetFistDamageModifier() const;
  bool IsActiveItemRevealable() const;
  bool CanPlayerBuyWeaponOrAmmo(AmmoType type, unsigned int level) const;
  bool PlayerHasEqualOrBetterWeapon(AmmoType type, unsigned int level) const;
  bool IsSlotInWeaponRotation(unsigned int slot) const {
    return slot >= 32 || (m_slotsExcludedFromRotationMask & (1u << slot)) == 0;
  }
  void SetSlotWeaponRotationStatus(unsigned int slot, bool inRotation);
  void SetCurrentSlot(unsigned int slot) {
    m_currentSlot = slot;
    ++m_currentSlotChanges;
  }
  unsigned int GetCurrentSlot() const { return m_currentSlot; }
  Item* GetNextWeapon() { return StepWeapon(1); }
  Item* GetPreviousWeapon() { return StepWeapon(kNumSlots - 1); }
  Item* GetNextUsableCombatItem();
  // Puts an item straight into a slot with count 1 (0 for null) and into
  // the item list, outside the acquisition rules (tools and tests).
  void SetItemInSlot(unsigned int slot, Item* item);

  static unsigned int GetSlotIndex(const Item* item);
  static bool IsSameItemType(const Item* a, const Item* b);
  // A slot of 5 or more reads as 0, and so does a level of 4 or more.
  static std::uint8_t GetItemTypeFromGunLevel(unsigned int slot, unsigned int level) {
    return m_GunLevelsArray[slot < 5 ? slot : 0][level < 4 ? level : 0];
  }
  static unsigned int GetGunLevelFromItemType(unsigned int type);

  // ---- aside and back ----
  void DeleteInventory();
  void RemoveInventory(bool keep);
  void RestoreInventory();

  // ---- persistence ----
  std::uint32_t PersistableGetSize(std::uint32_t key) override { return GetPersistableSize(key); }
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override {
    DoPersistableStore(key, buffer, size);
  }
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& done) override;
  std::uint32_t GetPersistableSize(std::uint32_t key = kPersistKey) const;
  void DoPersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) const;
  bool DoPersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, bool fromHeldBuffer);

  // ---- the swap prompt ----
  void InitPromptForSwap(Item* newItem, Item* oldItem, InventorySlot* slot);
  bool AnyHigherPriorityCSA() const;
  void Update();
  bool IsWaitingOnInput() const { return m_bWaitingOnInput != 0; }

  Inventory* m_pInventory = nullptr;
  InventorySlot m_inventorySlotArray[kNumSlots];
  Framework::Entity* m_pOwner = nullptr;
  std::uint8_t m_uiMaxMolotovs = 4;
  std::uint8_t m_uiMaxDynamiteSticks = 3;
  std::uint8_t m_uiMaxBombs = 1;
  std::uint8_t m_bPlayerHasInfiniteAmmo = 0;
  std::uint32_t m_currentSlot = 10;
  std::uint8_t m_bWaitingOnInput = 0;
  SafePtr<Item> m_pOldItem;
  SafePtr<Item> m_pNewItem;
  InventorySlot* m_pSwapSlot = nullptr;
  std::uint32_t m_slotsExcludedFromRotationMask = 0;
  std::uint8_t m_AlreadyPickedUpItemsArray[kNumPickupHistory] = {};
  std::uint32_t m_savedInventorySize = 0;
  std::uint8_t* m_savedInventoryBuffer = nullptr;
  std::uint8_t m_bInventoryBuffer = 0;

  // The weapon wheel's choice, and how often the current slot was set.
  SafePtr<Item> m_pWeaponWheelItem;
  int m_currentSlotChanges = 0;

  // Registered by each manager: an id kept across message-system restarts
  // would name a record that no longer exists.
  PXD::CEventId iMsgInfiniteAmmoUnlocked;

 private:
  bool AddGun(unsigned int slot, Item* item);
  bool AddSwappableItem(Item* item, unsigned int slot);
  bool AddNonSwappableItem(Item* item, unsigned int slot);
  void ReplaceItem(Item* oldItem, Item* newItem, InventorySlot* slot);
  static bool CanSwapGun(const Gun* newGun, const Gun* current);
  void ItemFanfare(Item* item);
  // One aiming-log line for a slot: what it holds and why it changed.
  void LogSlot(unsigned int slot, const char* why) const;
  void SetGunStats(Item* item);
  void CancelPrompt();
  void AcceptPrompt();
  Item* StepWeapon(unsigned int step);
  bool Listed(const Item* item) const;
  void ListItem(Item* item);
  void UnlistItem(Item* item);
  std::uint32_t OwnerStreamHandle() const;

  std::uint32_t m_categoryMask;
};

}  // namespace TULM::Modules
