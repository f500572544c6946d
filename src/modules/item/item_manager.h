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

  // The new item, or null when the simulation manager cannot place it.
  Item* SpawnItem(const Common::guid128_t& id, std::uint32_t streamHandle, bool, Framework::Entity* parent, bool);

  std::vector<Common::guid128_t> m_requests;
};

}  // namespace TULM::Modules
