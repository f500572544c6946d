// Fuzz target for the restores of the weapons', items', rackets', missions'
// and safehouses' saved records: the input is a 32-bit big-endian key followed by a record, which
// the persistable stored under that key restores (unknown keys are skipped).
//
//   0x5BEEA32A  the player inventory, owned by a character; the stored item
//               packets make a revolver, a pistol, a molotov and a bat, so
//               records that name them spawn items.
//   0x72678D93  the racket manager over two placed rackets
//               (racket_fuzz_support.h).
//   0x8ABA4DB9  the mission manager over two placed missions, and
//   0x9AB67F60  the safehouse manager (mission_record_fuzz_support.h).
//
// Whatever an inventory record claims, no slot holds more than its maximum,
// the character carries no more items than all slots hold, a held record is
// no longer than the input, and what the restore left stores into a record of
// the size it announces that restores to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/inventory.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "fuzz_check.h"
#include "heap_fuzz_support.h"
#include "mission_record_fuzz_support.h"
#include "racket_fuzz_support.h"
#include "sentient_fuzz_support.h"
#include "writers/attribute_packet_writer.h"

namespace {

using qmfuzz::Check;
using qmfuzz::MallocAllocator;
using TULM::Common::guid128_t;
using TULM::Modules::InventoryManager;
namespace W = quillmoor::writers;

// The item packets records may name: (packet id word 0, class, item type,
// category, ammunition type of a gun).
struct StoredItem {
  std::uint32_t id;
  const char* className;
  std::uint8_t type;
  std::uint8_t category;
  std::uint32_t ammoType;
};
constexpr StoredItem kItems[] = {
    {0x51, "Gun", 22, 1, 0},   // revolver, slot 0
    {0x52, "Gun", 27, 1, 1},   // pistol, slot 1
    {0x53, "Item", 43, 3, 0},  // molotov, slot 6
    {0x54, "Item", 7, 2, 0},   // bat, slot 5
};

guid128_t PacketId(std::uint32_t word) { return guid128_t(word, 0, 0, 1); }

std::vector<std::uint8_t> ItemPacket(const StoredItem& s) {
  W::ChunkedPacketWriter w(s.className);
  w.InstanceId(PacketId(s.id));
  w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  const std::uint8_t type[4] = {s.type, 0, 0, 0};
  const std::uint8_t category[4] = {s.category, 0, 0, 0};
  w.Section("Item").Bytes(2, category, 4).Bytes(3, type, 4).Word(9, 1).Word(13, 1);
  if (s.category == 1) w.Section("Gun").Word(5, 6).Word(6, 48).Word(7, 6).Word(8, s.ammoType);
  return w.Finish();
}

// The simulation manager holding the item packets, and the item manager.
struct World {
  MallocAllocator heap;
  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<TULM::Modules::ItemManager> items;
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::uint8_t> ownerBytes;
  PXD::CAttributePacket ownerPacket;
};

World* Open() {
  static World* world = [] {
    if (!sentientfuzz::Open()) return static_cast<World*>(nullptr);
    auto* w = new World;
    w->sim = std::make_unique<TULM::Framework::SimManager>(256, 64, &w->heap, 64, 64);
    w->items = std::make_unique<TULM::Modules::ItemManager>();
    for (const StoredItem& s : kItems) {
      w->bytes.push_back(ItemPacket(s));
      w->packets.push_back(std::make_unique<PXD::CAttributePacket>());
      if (!w->packets.back()->Bind(w->bytes.back().data(), w->bytes.back().size())) return static_cast<World*>(nullptr);
      w->sim->AddPacketToSpawnAttrs(*w->packets.back(), 5);
    }
    w->ownerBytes = W::ChunkedPacketWriter("FuzzSentient").Finish();
    if (!w->ownerPacket.Bind(w->ownerBytes.data(), w->ownerBytes.size())) return static_cast<World*>(nullptr);
    return w;
  }();
  return world;
}

void Flush() { PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity); }

// Items the restore made but no slot took stay in the world: remove them.
void DeleteLeftItems(World& w) {
  Flush();
  for (const StoredItem& s : kItems) {
    std::vector<PXD::CAttributeHandler*> found;
    for (PXD::CAttributeHandler* h = w.sim->Find(PacketId(s.id)); h != nullptr; h = w.sim->Find(PacketId(s.id), h))
      found.push_back(h);
    for (PXD::CAttributeHandler* h : found) delete h;
  }
}

std::vector<std::uint8_t> Store(InventoryManager& inv) {
  std::vector<std::uint8_t> out(inv.PersistableGetSize(InventoryManager::kPersistKey));
  inv.PersistableStore(InventoryManager::kPersistKey, out.data(), static_cast<std::uint32_t>(out.size()));
  return out;
}

void RestoreInventory(World& w, const std::uint8_t* record, std::size_t size) {
  std::vector<std::uint8_t> first;
  {
    sentientfuzz::FuzzSentient owner(w.ownerPacket);
    InventoryManager inv(1u);
    inv.m_pOwner = &owner;
    inv.m_pInventory = &owner.m_inventory;
    PXD::CEventId done;
    Check(inv.PersistableRestore(InventoryManager::kPersistKey, record, static_cast<std::uint32_t>(size), done));
    unsigned int most = 0;
    for (const TULM::Modules::InventorySlot& s : inv.m_inventorySlotArray) {
      Check(s.GetItemCount() <= s.GetItemMax());
      most += s.GetItemMax();
    }
    Check(owner.m_inventory.GetCount() <= static_cast<int>(most));
    Check(inv.m_savedInventorySize <= size);
    Check((inv.m_savedInventorySize == 0) == (inv.m_savedInventoryBuffer == nullptr));
    first = Store(inv);
    inv.m_pInventory->FreeAll();
    inv.m_pOwner = nullptr;
  }
  DeleteLeftItems(w);
  {
    sentientfuzz::FuzzSentient owner(w.ownerPacket);
    InventoryManager again(1u);
    again.m_pOwner = &owner;
    again.m_pInventory = &owner.m_inventory;
    Check(again.DoPersistableRestore(InventoryManager::kPersistKey, first.data(),
                                     static_cast<std::uint32_t>(first.size()), false));
    Check(Store(again) == first);
    again.m_pInventory->FreeAll();
    again.m_pOwner = nullptr;
  }
  DeleteLeftItems(w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  World* w = Open();
  if (w == nullptr || size < 4 || size > (1u << 16)) return 0;
  const std::uint32_t key = (std::uint32_t{data[0]} << 24) | (std::uint32_t{data[1]} << 16) |
                            (std::uint32_t{data[2]} << 8) | data[3];
  // The record in a buffer of its own size, so a read past it is seen.
  const std::vector<std::uint8_t> record(data + 4, data + size);
  if (key == InventoryManager::kPersistKey) RestoreInventory(*w, record.data(), record.size());
  if (key == TULM::Modules::RacketManager::kPersistKey) racketfuzz::RestoreOverTwoRackets(record.data(), record.size());
  const auto recordSize = static_cast<std::uint32_t>(record.size());
  if (key == TULM::Modules::MissionRecord::kPersistKey) missionfuzz::RestoreMissions(record.data(), recordSize);
  if (key == TULM::Modules::SafeHouseRecord::kPersistKey) missionfuzz::RestoreSafehouses(record.data(), recordSize);
  return 0;
}
