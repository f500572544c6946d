#pragma once
// The items a character carries: a fixed number of slots, each a weak
// pointer, so an item destroyed elsewhere leaves an empty slot. The slots
// come from the global heap.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "modules/item/item.h"

namespace TULM::Modules {

class Inventory {
 public:
  // No slots when the capacity is not positive or the heap refuses them.
  explicit Inventory(int capacity);
  ~Inventory();
  Inventory(const Inventory&) = delete;
  Inventory& operator=(const Inventory&) = delete;

  // False when the item is null, already carried or no slot is free.
  bool AddItem(Item* item);
  // False when the item is not carried.
  bool RemoveItem(Item* item);
  bool Contains(const Item* item) const;
  int GetCapacity() const { return m_capacity; }
  int GetCount() const;
  // The item in slot `index` (null for an empty slot or an index past the
  // capacity), and the first carried item of a type.
  Item* GetItemByIndex(std::uint32_t index) const;
  Item* FindItemByType(std::uint32_t itemType) const;
  // The first carried item after `current` in slot order (wrapping) that
  // can fight: a melee item, or a gun with ammunition; null when none.
  Item* GetNextUsableCombatItem(const Item* current) const;

 private:
  SafePtr<Item>* m_slots = nullptr;
  int m_capacity = 0;
};

}  // namespace TULM::Modules
