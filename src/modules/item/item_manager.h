#pragma once
// Spawns items from their templates: until the weapons subsystem defines
// templates, the placed object of the template id, when it is an item. The
// requests are kept.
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

  // The queue of items waiting to be placed. Nothing queues items yet;
  // freeing it (a clean teleport) empties the 15 slots and zeroes the
  // three header words.
  struct ItemQueue {
    static constexpr int kNumSlots = 15;
    void FreeItemQueue() {
      for (Item*& item : m_slots) item = nullptr;
      for (std::uint32_t& word : m_header) word = 0;
      ++m_frees;
    }
    Item* m_slots[kNumSlots] = {};
    std::uint32_t m_header[3] = {};
    int m_frees = 0;
  };

  // The new item, or null when the simulation manager cannot place it.
  Item* SpawnItem(const Common::guid128_t& id, std::uint32_t streamHandle, bool, Framework::Entity* parent, bool);

  std::vector<Common::guid128_t> m_requests;
  ItemQueue m_itemQueue;
};

}  // namespace TULM::Modules
