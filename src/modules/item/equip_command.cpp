/*
 * Two script objects that act on carried items when a message arrives. EquipCommand finds its
 * target by id, spawns items one at a time, has the target pick them up and may finish by
 * equipping one from the first entry. TestPlayerInventory looks at one slot of the first player
 * and answers with a success or failure message, once or on each running tick. Both are set up
 * through HandleAttributes, which links the messages they listen to, and their destructors release
 * those ids.
 */
#include "modules/item/equip_command.h"

#include <algorithm>

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/item/inventory.h"
#include "modules/item/inventory_manager.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace FM = Framework::Modules;

namespace {
// InventoryTestType must keep its guns at 0 to 4, since DoTest counts rounds below this value and
// items from it upwards.
constexpr unsigned int kNumGunSlots = 5;

// An entry whose id fails this gives nothing; Equip skips it and goes on to the next.
bool IdUsable(const Common::guid128_t& id) { return !id.IsClear() && id.IsValid(); }
}  // namespace

// ---------------------------------------------------------------------------
// EquipCommand

EquipCommand::~EquipCommand() { FM::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* EquipCommand::MakeNew(const PXD::CAttributePacket& packet) { return new EquipCommand(packet); }

// A field with no command in the packet keeps the value it had.
void EquipCommand::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdFlags: m_flags = it->GetAs_u32(); break;
      case kCmdEquipTarget: m_equipTarget = it->GetAs_PXDGUID(); break;
      case kCmdItem0: m_infoArr[0].m_item = it->GetAs_PXDGUID(); break;
      case kCmdItem1: m_infoArr[1].m_item = it->GetAs_PXDGUID(); break;
      case kCmdQuantity0: m_infoArr[0].m_quantity = it->GetAs_u32(); break;
      case kCmdQuantity1: m_infoArr[1].m_quantity = it->GetAs_u32(); break;
      default: break;
    }
  }
}

void EquipCommand::HandleEvents(PXD::CMsg& msg) {
  // The null check keeps an unset name from being compared with incoming messages. The command's
  // own message stops here and is not passed to the base class.
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    Equip();
    return;
  }
  Base::HandleEvents(msg);
}

// The target is looked up on each run, so it need not exist when the command is set up. If the
// target, its inventory or the item manager is missing, the run ends without giving anything.
void EquipCommand::Equip() {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_equipTarget) : nullptr;
  auto* target = found != nullptr ? Framework::_QueryInterface<Sentient>(found, Sentient::kInterfaceId) : nullptr;
  if (target == nullptr) return;
  auto* list = Framework::_QueryInterface<Inventory>(target, Inventory::kInterfaceId);
  ItemManager* items = ItemManager::GetSingletonPtr();
  if (list == nullptr || items == nullptr) return;
  Player* player = Framework::_QueryInterface<Player>(target, Player::kInterfaceId);
  Item* first = nullptr;
  for (unsigned int e = 0; e < kNumInfos; ++e) {
    const Info& info = m_infoArr[e];
    if (!IdUsable(info.m_item)) continue;
    // Never more of a kind than the player's slot holds, nor more than 99
    // for anyone else.
    std::uint32_t limit = player != nullptr ? info.m_quantity : std::min(info.m_quantity, kMaxQuantityOthers);
    // The limit can shrink while the loop runs. For the player, a quantity of 10 and a slot
    // maximum of 6 gives a limit of 6 after the first spawn, so the loop ends after six passes.
    // For others, 150 is cut to 99 beforehand.
    for (std::uint32_t n = 0; n < limit; ++n) {
      Item* item = items->SpawnItem(info.m_item, GetStreamHandle(), false, nullptr, false);
      // A failed spawn ends this entry only; the remaining entries are still tried.
      if (item == nullptr) break;
      if (player != nullptr) {
        // The slot is worked out from an item, so the player's cap can be applied only once one
        // has been spawned.
        const unsigned int slot = InventoryManager::GetSlotIndex(item);
        if (slot < InventoryManager::kNumSlots)
          limit = std::min(limit, player->GetInventoryManager().m_inventorySlotArray[slot].GetItemMax());
      }
      // The test is repeated for each copy, so as soon as the inventory holds one of the kind, the
      // fresh spawn is deleted and the entry ends.
      if ((m_flags & kFlagNoDuplicates) != 0)
        if (Item* carried = list->FindItemByType(item->m_itemType)) {
          item->SetOwner(nullptr);
          PXD::CEventHandler::Delete(item);
          // The item already carried stands in for the deleted one, so the target still ends up
          // with that kind in hand.
          if (e == 0 && (m_flags & kFlagEquipFirst) != 0) first = carried;
          break;
        }
      if ((m_flags & kFlagKeepFanfare) == 0) item->SetFanfareWhenAcquiredFlag(false);
      // Both item flags are switched for this pickup only and set back right after it.
      item->SetForceIntoInventoryFlag(true);
      // Each successful pickup of the first entry replaces the previous choice, so with a quantity
      // of 3 the last copy taken is the one equipped.
      if (target->PickupItem(item) && e == 0 && (m_flags & kFlagEquipFirst) != 0) first = item;
      item->SetFanfareWhenAcquiredFlag(true);
      item->SetForceIntoInventoryFlag(false);
    }
  }
  // Equipping waits until the entries have been handed out, so it happens at most once per run.
  if (first != nullptr) target->EquipItem(first);
}

// ---------------------------------------------------------------------------
// TestPlayerInventory

TestPlayerInventory::~TestPlayerInventory() {
  while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  // The input and stop messages are linked to this object, while the two answers are only sent and
  // therefore merely registered. The two kinds are released by different calls.
  FM::ReleaseLinkedId(*this, m_inputEvent);
  FM::ReleaseLinkedId(*this, m_stopEvent);
  FM::ReleaseRegisteredId(m_outputSuccessEvent);
  FM::ReleaseRegisteredId(m_outputFailureEvent);
}

PXD::CAttributeHandler* TestPlayerInventory::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestPlayerInventory(packet);
}

void TestPlayerInventory::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInputEvent: FM::RelinkMsg(*this, m_inputEvent, it->GetAs_char_ptr()); break;
      case kCmdStopEvent: FM::RelinkMsg(*this, m_stopEvent, it->GetAs_char_ptr()); break;
      case kCmdSuccessEvent: FM::ReplaceRegistration(m_outputSuccessEvent, it->GetAs_char_ptr()); break;
      case kCmdFailureEvent: FM::ReplaceRegistration(m_outputFailureEvent, it->GetAs_char_ptr()); break;
      case kCmdFlags: m_flags = it->GetAs_u32(); break;
      case kCmdTestType: m_inventoryTestType = static_cast<InventoryTestType>(it->GetAs_u32()); break;
      case kCmdMinAmmo: m_minAmmoCount = it->GetAs_u32(); break;
      default: break;
    }
  }
}

// Without the repeat flag the input message runs one test. With it, the message only links the
// running tick, and the tests follow from there until one passes or the stop message arrives.
void TestPlayerInventory::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!m_inputEvent.IsNull() && msg.IsMsg(m_inputEvent)) {
    if ((m_flags & kFlagRepeat) == 0) DoTest();
    else if (!IsLinked(PXD::iMsgRunningTick)) LinkMsg(PXD::iMsgRunningTick);
  } else if (!m_stopEvent.IsNull() && msg.IsMsg(m_stopEvent)) {
    if (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  } else if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // A failed test leaves the tick linked, so the failure message, if set, goes out again on each
    // tick until a test passes.
    if (DoTest() && IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  }
}

// With no player this returns false and sends neither message, so a repeating test simply keeps
// waiting.
bool TestPlayerInventory::DoTest() const {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  const InventoryManager& inventory = const_cast<Player*>(player)->GetInventoryManager();
  Item* item = inventory.GetItemInSlot(m_inventoryTestType);
  bool pass = false;
  // An empty slot fails even when the required count is 0.
  if (item != nullptr) {
    if (m_inventoryTestType < kNumGunSlots) {
      const Gun* gun = Framework::_QueryInterface<Gun>(item, Gun::kClassId);
      // The sum is made in 64 bits so that it cannot wrap. A clip of 6 and a store of 24 make 30
      // rounds, which passes a minimum of 30 and fails one of 31.
      const std::uint64_t rounds =
          gun != nullptr ? std::uint64_t{gun->m_AmmoInClip} + gun->GetAmmoStoreAmount() : 0;
      pass = gun != nullptr && rounds >= m_minAmmoCount;
    } else {
      pass = inventory.GetItemCount(item) >= m_minAmmoCount;
    }
  }
  Framework::SimManager::ReportChannel().Print("TestPlayerInventory %08X: slot %u %s\n", GetInstanceId().m_data[3],
                                               static_cast<unsigned int>(m_inventoryTestType),
                                               pass ? "passes" : "fails");
  // An answer without a name sends nothing, but the result is still returned, and the repeating
  // test depends on it to stop.
  const PXD::CEventId& answer = pass ? m_outputSuccessEvent : m_outputFailureEvent;
  if (!answer.IsNull()) {
    // The scheduler is used with a delay of zero when there is one; otherwise the message is sent
    // directly.
    if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr())
      events->SendDelayedMsgToEventHandler(answer, nullptr, 0.0f, nullptr, 0);
    else
      PXD::SendMsg(answer);
  }
  return pass;
}

}  // namespace TULM::Modules
