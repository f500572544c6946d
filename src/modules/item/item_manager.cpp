#include "modules/item/item_manager.h"

#include "framework/core/base.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/item.h"

namespace TULM::Modules {

Item* ItemManager::SpawnItem(const Common::guid128_t& id, std::uint32_t, bool, Framework::Entity*, bool) {
  m_requests.push_back(id);
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  Framework::Base* spawned = Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(id, false));
  return Framework::_QueryInterface<Item>(spawned, Item::kClassId);
}

}  // namespace TULM::Modules

namespace TULM::Modules {

void ItemManager::ItemQueue::AddItem(Item* item) {
  if (item == nullptr) return;
  if (count < kNumSlots && buffer[tail] != nullptr) {
    // An occupant left behind at tail is pushed out; it no longer counts.
    ItemSetupForDeletion(buffer[tail]);
    buffer[tail] = nullptr;
    --count;
  }
  if (count >= kNumSlots) tail = GetFreeSlot();
  buffer[tail] = item;
  item->SetDroppedFlag(true);
  ++count;
  tail = (tail + 1) % kNumSlots;
}

int ItemManager::ItemQueue::GetFreeSlot() {
  const int slot = head;
  Item* old = buffer[slot];
  buffer[slot] = nullptr;
  ItemSetupForDeletion(old);
  --count;
  head = (head + 1) % kNumSlots;
  return slot;
}

void ItemManager::ItemQueue::ItemSetupForDeletion(Item* item) {
  if (item == nullptr) return;
  item->SetDeletionPolicy(&Item::FadeOutDeletionPolicyCallbackFn);
  item->SetDroppedFlag(false);
  item->m_itemFlags = static_cast<std::uint16_t>(item->m_itemFlags & ~Item::kFlagThrowable);
}

void ItemManager::ItemQueue::Remove(int index) {
  if (index < 0 || index >= kNumSlots || buffer[index] == nullptr) return;
  buffer[index]->SetDroppedFlag(false);
  buffer[index] = nullptr;
  --count;
  if (index != head) return;
  for (int i = 0; i < kNumSlots; ++i) {
    const int at = (head + i) % kNumSlots;
    if (buffer[at] != nullptr) {
      head = at;
      return;
    }
  }
}

void ItemManager::ItemQueue::Remove(Item* item) {
  if (item == nullptr) return;
  for (int i = 0; i < kNumSlots; ++i)
    if (buffer[i] == item) {
      Remove(i);
      return;
    }
}

void ItemManager::ItemQueue::FreeItemQueue() {
  for (Item*& item : buffer) {
    ItemSetupForDeletion(item);
    item = nullptr;
  }
  head = tail = count = 0;
  ++m_frees;
}

}  // namespace TULM::Modules
