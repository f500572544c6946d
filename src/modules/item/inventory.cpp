/*
 * Holds a character's items as weak entries and frees them when the list goes away. AddItem puts
 * new entries at the front, lookups scan from there, and a destroyed item simply reads as null, so
 * loops must skip nulls. FreeAll hands the actual deletion to the event system.
 */
#include "modules/item/inventory.h"

#include "framework/core/event_handler.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

Inventory::Inventory(KZ::Allocator::IAllocator*, int reserve) : m_reserve(reserve > 0 ? reserve : 0) {
  if (m_reserve > 0) m_entryArr.Reserve(static_cast<unsigned int>(m_reserve));
}

Inventory::~Inventory() { FreeAll(); }

bool Inventory::AddItem(Item* item) {
  if (item == nullptr) return false;
  // Inserting at 0 shifts the others back, so indexes held by callers go stale.
  m_entryArr.Insert(0) = Entry(item);
  return true;
}

bool Inventory::RemoveItem(Item* item) {
  const int index = FindItemIndex(item);
  if (index < 0) return false;
  m_entryArr.Delete(static_cast<unsigned int>(index));
  return true;
}

int Inventory::FindItemIndex(const Item* item) const {
  if (item == nullptr) return -1;
  for (std::uint32_t i = 0; i < m_entryArr.Size(); ++i)
    if (m_entryArr[i].GetItem() == item) return static_cast<int>(i);
  return -1;
}

int Inventory::GetCapacity() const {
  const int size = static_cast<int>(m_entryArr.Size());
  // Never below the entry count, even once the list has outgrown its reserve.
  return size > m_reserve ? size : m_reserve;
}

Item* Inventory::GetItemByIndex(std::uint32_t index) const {
  if (index >= m_entryArr.Size()) return nullptr;
  return const_cast<Entry&>(m_entryArr[index]).GetItem();
}

Item* Inventory::FindItemByType(std::uint32_t itemType) const {
  for (std::uint32_t i = 0; i < m_entryArr.Size(); ++i) {
    Item* item = GetItemByIndex(i);
    if (item != nullptr && item->m_itemType == itemType) return item;
  }
  return nullptr;
}

void Inventory::FreeAll() {
  for (std::uint32_t i = 0; i < m_entryArr.Size(); ++i) {
    Item* item = m_entryArr[i].GetItem();
    if (item == nullptr) continue;
    // The hand is emptied while the owner is still known; the next step clears it.
    if (Sentient* owner = item->GetOwner(); owner != nullptr && owner->m_pActiveItem.Get() == item)
      owner->SetActiveItem(nullptr);
    item->SetOwner(nullptr);
    // With the message system closed there is no deletion queue to join
    // (joining one would open a system nobody closes).
    if (PXD::CEventHandler::IsOpen()) PXD::CEventHandler::Delete(item);
  }
  m_entryArr.Clear();
}

Item* Inventory::GetNextUsableCombatItem(const Item* current) const {
  const std::uint32_t n = m_entryArr.Size();
  if (n == 0) return nullptr;
  std::uint32_t start = 0;
  const int at = FindItemIndex(current);
  if (at >= 0) start = static_cast<std::uint32_t>(at) + 1;
  // With three entries and current at index 2, the scan visits 0, 1, then 2, which is skipped as
  // current. An unlisted current starts at 0.
  for (std::uint32_t k = 0; k < n; ++k) {
    Item* item = GetItemByIndex((start + k) % n);
    if (item == nullptr || item == current || item->m_combatAnimType == 0) continue;
    const Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId);
    if (gun == nullptr || gun->GetTotalAmmo() != 0) return item;
  }
  return nullptr;
}

}  // namespace TULM::Modules
