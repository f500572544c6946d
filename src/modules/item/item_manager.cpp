/*
 * Builds items, guns and throwables from attribute packets and keeps the ring of dropped items. A
 * request by id (SpawnItem) and one for a class (HandleAttributes) meet in CreateItem, which picks
 * the packet to build from; MakeNewItem then constructs the object, applies its attributes, ties
 * its lifetime to a stream or a deletion policy and sends the post-spawn message when that is due.
 * The ring stands apart from that path: its slots, head, tail and count must change together, and
 * an item leaving it loses its dropped flag.
 */
#include "modules/item/item_manager.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/simulation_manager.h"
#include "modules/item/item.h"
#include "modules/item/throwable_item.h"

namespace TULM::Modules {

namespace {

constexpr int kCmdGlobalItem = 26;

// Registered on first use, so the id is set by the time MakeNewItem sends with it.
PXD::CEventId& PostSpawnMsgId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

}  // namespace

Item* ItemManager::SpawnItem(const Common::guid128_t& id, std::uint32_t streamHandle, bool, Framework::Entity*,
                             bool) {
  // Counted and remembered before the lookup, so a request that yields no item shows up here too.
  ++m_spawnRequests;
  m_lastSpawnRequest = id;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(id) : nullptr;
  if (packet == nullptr) return nullptr;
  return CreateItem(packet->GetIdOfClassToCreate(), id, streamHandle, *packet);
}

bool ItemManager::HandleAttributes(std::uint32_t classId, const Common::guid128_t& id, std::uint32_t streamHandle,
                                   const PXD::CAttributePacket& packet, std::uint32_t skip) {
  if (skip != 0) return false;
  return CreateItem(classId, id, streamHandle, packet) != nullptr;
}

bool ItemManager::HandledByItemManager(std::uint32_t classId) {
  return classId == Item::kClassId || classId == Gun::kClassId || classId == ThrowableItem::kClassId;
}

// The result points at a static that a later search can overwrite, so use it at once, as
// CreateItem does.
const Common::guid128_t* ItemManager::FindGlobalItemGuid(const PXD::CAttributePacket& packet) {
  static Common::guid128_t found(0, 0, 0, 0);
  for (PXD::CAttributeCommandIterator it(packet, Item::kClassId); !it.IsFinished(); ++it) {
    if ((*it).GetCommandId() != kCmdGlobalItem) continue;
    found = (*it).GetAs_PXDGUID();
    // The first matching command decides: a clear id ends the search even if another command
    // follows.
    return found.IsClear() ? nullptr : &found;
  }
  return nullptr;
}

Item* ItemManager::CreateItem(std::uint32_t classId, const Common::guid128_t&, std::uint32_t streamHandle,
                              const PXD::CAttributePacket& packet) {
  if (classId == 0) return nullptr;
  const PXD::CAttributePacket* global = &packet;
  if (const Common::guid128_t* id = FindGlobalItemGuid(packet)) {
    // A global id without a packet leaves the placed packet to build from.
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    if (const PXD::CAttributePacket* found = sim != nullptr ? sim->GetAttributePacket(*id) : nullptr) global = found;
  }
  // Without a global packet both arguments are the same object, which MakeNewItem recognises by
  // address.
  return MakeNewItem(classId, *global, packet, streamHandle);
}

Item* ItemManager::MakeNewItem(std::uint32_t classId, const PXD::CAttributePacket& globalPacket,
                               const PXD::CAttributePacket& originalPacket, std::uint32_t streamHandle) {
  PXD::CAttributeHandler* made = nullptr;
  if (classId == Item::kClassId)
    made = Item::MakeNew(globalPacket);
  else if (classId == Gun::kClassId)
    made = Gun::MakeNew(globalPacket);
  else if (classId == ThrowableItem::kClassId)
    made = ThrowableItem::MakeNew(globalPacket);
  Item* item = Framework::_QueryInterface<Item>(Framework::Base::SafeCastToBasePtr(made), Item::kClassId);
  if (item == nullptr) return nullptr;
  // The global values go in first and the placed packet's after them, so for a throwable a
  // placement can override single values.
  item->HandleAttributes(globalPacket);
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  bool postSpawn = true;
  if (&globalPacket != &originalPacket) {
    if (sim != nullptr && streamHandle != 0) sim->AssociateEntityLifetimeWithStream(item, streamHandle);
    item->HandleAttributesFromProxy(originalPacket);
  } else if (streamHandle == 0) {
    // Stream 0 offers nothing to tie the lifetime to, so a deletion policy is installed instead.
    item->SetDeletionPolicy(&Item::GlobalItemDeletionPolicyCallbackFn);
  } else {
    // A stream still dispatching initialises its objects itself.
    const Framework::SimStreamQuery* streams = Framework::SimManager::GetStreamQuery();
    postSpawn = streams != nullptr && streams->IsStreamDispatched != nullptr && streams->IsStreamDispatched(streamHandle);
  }
  if (postSpawn) PXD::CEventHandler::SendMsgToEventHandler(PostSpawnMsgId(), item);
  return item;
}

}  // namespace TULM::Modules

namespace TULM::Modules {

void ItemManager::ItemQueue::AddItem(Item* item) {
  if (item == nullptr) return;
  // An item dropped again is listed once, as the newest: a second slot would
  // outlive the item (its end takes only one out).
  if ((item->m_itemFlags & Item::kFlagDropped) != 0) Remove(item);
  // Remove leaves tail alone, so tail can be occupied while count is below 15. Full ring, tail 0,
  // slot 5 removed: count is 14, and the next drop pushes out slot 0 (13) and takes its place
  // (14).
  if (count < kNumSlots && buffer[tail] != nullptr) {
    // An occupant left behind at tail is pushed out; it no longer counts.
    ItemSetupForDeletion(buffer[tail]);
    buffer[tail] = nullptr;
    --count;
  }
  // With the ring full and head and tail both 3, slot 3 is emptied, head becomes 4 and count 14;
  // the new item takes slot 3, count is 15 again and tail 4.
  if (count >= kNumSlots) tail = GetFreeSlot();
  buffer[tail] = item;
  item->SetDroppedFlag(true);
  ++count;
  tail = (tail + 1) % kNumSlots;
}

// Lowers count without looking whether the slot held anything, so it may be called only on a full
// ring, as AddItem does.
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
  // FreeItemQueue passes each slot, empty ones included.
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
  // Only the loss of the head item moves head, on to the next occupied slot: with head 2 and slot
  // 3 empty, it goes to 4 if that is taken. An emptied ring keeps its head.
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
}

}  // namespace TULM::Modules
