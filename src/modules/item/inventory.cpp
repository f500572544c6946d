#include "modules/item/inventory.h"

#include <new>

namespace TULM::Modules {

Inventory::Inventory(int capacity) {
  if (capacity <= 0) return;
  m_slots = new (std::nothrow) SafePtr<Item>[static_cast<unsigned int>(capacity)];
  if (m_slots != nullptr) m_capacity = capacity;
}

Inventory::~Inventory() { delete[] m_slots; }

bool Inventory::AddItem(Item* item) {
  if (item == nullptr || Contains(item)) return false;
  for (int i = 0; i < m_capacity; ++i) {
    if (m_slots[i].Get() == nullptr) {
      m_slots[i] = item;
      return true;
    }
  }
  return false;
}

bool Inventory::RemoveItem(Item* item) {
  if (item == nullptr) return false;
  for (int i = 0; i < m_capacity; ++i) {
    if (m_slots[i].Get() == item) {
      m_slots[i] = nullptr;
      return true;
    }
  }
  return false;
}

bool Inventory::Contains(const Item* item) const {
  if (item == nullptr) return false;
  for (int i = 0; i < m_capacity; ++i)
    if (m_slots[i].Get() == item) return true;
  return false;
}

int Inventory::GetCount() const {
  int n = 0;
  for (int i = 0; i < m_capacity; ++i)
    if (m_slots[i].Get() != nullptr) ++n;
  return n;
}

Item* Inventory::GetItemByIndex(std::uint32_t index) const {
  if (index >= static_cast<std::uint32_t>(m_capacity < 0 ? 0 : m_capacity)) return nullptr;
  return m_slots[index].Get();
}

Item* Inventory::FindItemByType(std::uint32_t itemType) const {
  for (int i = 0; i < m_capacity; ++i) {
    Item* item = m_slots[i].Get();
    if (item != nullptr && item->m_itemType == itemType) return item;
  }
  return nullptr;
}

Item* Inventory::GetNextUsableCombatItem(const Item* current) const {
  int start = 0;
  for (int i = 0; i < m_capacity; ++i)
    if (m_slots[i].Get() == current && current != nullptr) start = i + 1;
  for (int n = 0; n < m_capacity; ++n) {
    Item* item = m_slots[(start + n) % m_capacity].Get();
    if (item == nullptr || item == current || item->m_combatAnimType == 0) continue;
    const Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId);
    if (gun == nullptr || gun->GetTotalAmmo() != 0) return item;
  }
  return nullptr;
}

}  // namespace TULM::Modules
