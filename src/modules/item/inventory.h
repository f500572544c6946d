#pragma once
// The items a character carries: an ordered list of weak entries, newest at
// the front, so an item destroyed elsewhere leaves an empty entry until it
// is removed. A sentient answers the interface query kInterfaceId with its
// list.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "modules/item/item.h"

namespace KZ::Allocator {
class IAllocator;
}

namespace TULM::Modules {

class Inventory {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("Inventory");

  class Entry {
   public:
    Entry() = default;
    explicit Entry(Item* item) : m_pItem(item) {}
    Item* GetItem() { return m_pItem.Get(); }
    const Item* GetItem() const { return m_pItem.Get(); }

   private:
    SafePtr<Item> m_pItem;
  };

  // An empty list with room for `reserve` entries (the allocator is not
  // used: the array takes the global heap).
  Inventory(KZ::Allocator::IAllocator* allocator, int reserve);
  explicit Inventory(int reserve) : Inventory(nullptr, reserve) {}
  // Frees every item still listed.
  ~Inventory();
  Inventory(const Inventory&) = delete;
  Inventory& operator=(const Inventory&) = delete;

  // Lists the item at the front; false for a null item.
  bool AddItem(Item* item);
  // Removes the item's first entry; false when it is not listed.
  bool RemoveItem(Item* item);
  // The index of the first entry holding the item, or -1.
  int FindItemIndex(const Item* item) const;
  bool Contains(const Item* item) const { return FindItemIndex(item) >= 0; }
  // The room reserved; entries past the count read as empty.
  int GetCapacity() const;
  // The number of entries (an entry may have lost its item).
  int GetCount() const { return static_cast<int>(m_entryArr.Size()); }
  // The item of an entry, or null once it is gone or past the entries.
  Item* GetItemByIndex(std::uint32_t index) const;
  // The first item from the front of that type, or null.
  Item* FindItemByType(std::uint32_t itemType) const;
  // Every item still listed, in order: taken out of its owner's hands when
  // it was the active item, ownerless, and deleted (deferred); then the list
  // is emptied.
  void FreeAll();
  // The first listed item after `current` (wrapping) that can fight: a
  // melee item, or a gun with ammunition; null when none.
  Item* GetNextUsableCombatItem(const Item* current) const;

 private:
  Array<Entry> m_entryArr;
  int m_reserve = 0;
};

}  // namespace TULM::Modules
