#pragma once
// Spawns items from their templates: until the weapons subsystem defines
// templates, the placed object of the template id, when it is an item. The
// requests are kept. Also the ring of dropped items, which bounds how many
// lie around: the oldest fades out when a sixteenth is dropped.
#include <cstdint>
#include <vector>

#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Item;

class ItemManager : public Singleton<ItemManager> {
 public:
  ItemManager() = default;
  ~ItemManager() override = default;
  ItemManager(const ItemManager&) = delete;
  ItemManager& operator=(const ItemManager&) = delete;

  // Dropped items, 15 slots used as a ring from head to tail. The queue owns
  // none of them: an item leaves it when picked up, destroyed, pushed out by
  // a newer drop, or when the queue is freed (a clean teleport).
  struct ItemQueue {
    static constexpr int kNumSlots = 15;
    void AddItem(Item* item);
    // Empties the slot at head (its item fades out) and returns it.
    int GetFreeSlot();
    // The item fades out and is deleted; it is no longer dropped.
    static void ItemSetupForDeletion(Item* item);
    void Remove(Item* item);
    void Remove(int index);
    void FreeItemQueue();

    std::int32_t head = 0;
    std::int32_t tail = 0;
    std::int32_t count = 0;
    Item* buffer[kNumSlots] = {};
    int m_frees = 0;
  };

  // The new item, or null when the simulation manager cannot place it.
  Item* SpawnItem(const Common::guid128_t& id, std::uint32_t streamHandle, bool, Framework::Entity* parent, bool);

  std::vector<Common::guid128_t> m_requests;
  static ItemQueue iQueue;
  // The same queue, under the name the teleport uses.
  static ItemQueue& m_itemQueue;
};

inline ItemManager::ItemQueue ItemManager::iQueue;
inline ItemManager::ItemQueue& ItemManager::m_itemQueue = ItemManager::iQueue;

}  // namespace TULM::Modules
