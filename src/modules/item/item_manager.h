#pragma once
// Creates items, guns and throwable items from their attribute packets (for
// world streams, spawners, inventories, shops and rewards), and keeps the
// ring of dropped items, which bounds how many lie around: the oldest fades
// out when a sixteenth is dropped.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"

namespace PXD {
class CAttributePacket;
}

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
  };

  // The item made from the packet the simulation manager holds under `id`,
  // or null when it holds none (or no item class is named).
  Item* SpawnItem(const Common::guid128_t& id, std::uint32_t streamHandle, bool, Framework::Entity* parent, bool);

  // The simulation manager's class handler of the three item classes: an
  // item made from the placed packet (none when `skip` is non-zero).
  static bool HandleAttributes(std::uint32_t classId, const Common::guid128_t& id, std::uint32_t streamHandle,
                               const PXD::CAttributePacket& packet, std::uint32_t skip);
  static bool HandledByItemManager(std::uint32_t classId);
  // The item of the class from the packet, built from the global item's
  // packet when the packet names one that exists.
  static Item* CreateItem(std::uint32_t classId, const Common::guid128_t& id, std::uint32_t streamHandle,
                          const PXD::CAttributePacket& packet);
  static Item* MakeNewItem(std::uint32_t classId, const PXD::CAttributePacket& globalPacket,
                           const PXD::CAttributePacket& originalPacket, std::uint32_t streamHandle);
  // Command 26 of the packet's item section when it is a set id, else null.
  static const Common::guid128_t* FindGlobalItemGuid(const PXD::CAttributePacket& packet);

  // How often SpawnItem was asked for an item since the manager was made (or
  // the count was reset), and the last id it was asked for.
  std::uint32_t m_spawnRequests = 0;
  Common::guid128_t m_lastSpawnRequest;

  static ItemQueue iQueue;
  // The same queue, under the name the teleport uses.
  static ItemQueue& m_itemQueue;
};

inline ItemManager::ItemQueue ItemManager::iQueue;
inline ItemManager::ItemQueue& ItemManager::m_itemQueue = ItemManager::iQueue;

}  // namespace TULM::Modules
