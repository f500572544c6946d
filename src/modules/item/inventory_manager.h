#pragma once
// The player's wheel slots: eleven item slots (0 to 10), the current slot
// and the item chosen on the weapon wheel. Until the item kinds come with
// the inventory code, an item's slot is the slot it was put in, and making
// a slot current only records it (the item state machines carry out swaps).
// The weapon rotation that browsing walks is the filled slots in slot order.
#include <cstdint>

#include "foundation/safe_ptr.h"

namespace TULM::Modules {

class Item;

class InventoryManager {
 public:
  static constexpr unsigned int kNumSlots = 11;

  // The item type of a gun slot (0-4) at a level (0-3); a slot or a level
  // beyond those reads as 0.
  static std::uint8_t GetItemTypeFromGunLevel(unsigned int slot, unsigned int level) {
    static constexpr std::uint8_t kGunLevelsArray[5][4] = {
        {22, 23, 26, 25}, {27, 28, 31, 30}, {32, 33, 34, 50}, {36, 37, 35, 51}, {38, 39, 40, 41}};
    return kGunLevelsArray[slot < 5 ? slot : 0][level < 4 ? level : 0];
  }

  // The item in slot 0 to 10; null for an empty slot or a slot above 10.
  Item* GetItemInSlot(unsigned int slot) const { return slot < kNumSlots ? m_slots[slot].Get() : nullptr; }
  // The slot of an item, 0 to 10; 11 for an item in no slot (or null).
  unsigned int GetSlotIndex(const Item* item) const {
    for (unsigned int s = 0; item != nullptr && s < kNumSlots; ++s) {
      if (m_slots[s].Get() == item) return s;
    }
    return kNumSlots;
  }
  // How many of an item are held: one for an item in a slot.
  unsigned int GetItemCount(const Item* item) const { return GetSlotIndex(item) < kNumSlots ? 1 : 0; }
  // The most of an item a slot holds: one, until items stack.
  unsigned int GetItemMax(const Item*) const { return 1; }
  void SetItemInSlot(unsigned int slot, Item* item) {
    if (slot < kNumSlots) m_slots[slot] = item;
  }
  void SetCurrentSlot(unsigned int slot) {
    m_currentSlot = slot;
    ++m_currentSlotChanges;
  }
  unsigned int GetCurrentSlot() const { return m_currentSlot; }
  // The item of the next (previous) filled slot after the current one,
  // wrapping, which becomes the current slot; null with every slot empty.
  Item* GetNextWeapon() { return StepWeapon(1); }
  Item* GetPreviousWeapon() { return StepWeapon(kNumSlots - 1); }
  // Takes an item into the first free slot (the slot rules by item type come
  // with the weapons); false when every slot is taken or there is no item.
  bool AddItemToInventory(Item* item) {
    if (item == nullptr || GetSlotIndex(item) < kNumSlots) return item != nullptr;
    for (SafePtr<Item>& slot : m_slots)
      if (slot.Get() == nullptr) {
        slot = item;
        return true;
      }
    return false;
  }
  // Asks the player whether to swap the held item for a found one; the
  // prompt comes with the weapon wheel, until then the question is kept.
  void InitPromptForSwap(Item* found, Item* held, Item*) {
    m_pSwapPromptItem = found;
    m_pSwapPromptHeld = held;
  }
  SafePtr<Item> m_pSwapPromptItem;
  SafePtr<Item> m_pSwapPromptHeld;

  SafePtr<Item> m_pWeaponWheelItem;
  int m_currentSlotChanges = 0;

 private:
  Item* StepWeapon(unsigned int step) {
    // With no current slot the walk starts as if from just before slot 0
    // (next) or just after slot 10 (previous).
    unsigned int slot = m_currentSlot < kNumSlots ? m_currentSlot : (step == 1 ? kNumSlots - 1 : 0);
    for (unsigned int n = 0; n < kNumSlots; ++n) {
      slot = (slot + step) % kNumSlots;
      if (Item* item = m_slots[slot].Get()) {
        m_currentSlot = slot;
        return item;
      }
    }
    return nullptr;
  }

  SafePtr<Item> m_slots[kNumSlots];
  unsigned int m_currentSlot = kNumSlots;
};

}  // namespace TULM::Modules
