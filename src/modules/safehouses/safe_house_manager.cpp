// The safehouse manager: slots, the saved record, entering an owned
// safehouse and the teleport rules.
#include "modules/safehouses/safe_house_manager.h"

#include <cmath>

#include "foundation/endian.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/item/item.h"
#include "modules/missions/mission_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player.h"
#include "modules/safehouses/safe_house.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The player's inside-a-safehouse flag (bit 0x80000000 of m_PlayerFlags).
constexpr int kPlayerFlagInSafehouse = 31;
// Largest change on one axis that still counts as standing still in UpdateSafeHouseMarkers.
constexpr float kSamePosition = 1.1920929e-07f;

}  // namespace

// Has-entered and set-player-owned are registered without a link because they are only sent, the
// latter by SafeHouse::SetState. Registering as a persistable puts the slot states into the save
// under the given category.
SafeHouseManager::SafeHouseManager(unsigned int category) {
  RegisterMsg(iMsgPlayerEnteredSafehouse, "iMsgPlayerEnteredSafehouse");
  LinkMsg(iMsgPlayerEnteredSafehouse);
  RegisterMsg(iMsgPlayerHasEnteredSafehouse, "iMsgPlayerHasEnteredSafehouse");
  RegisterMsg(iMsgSafehouseSetPlayerOwned, "iMsgSafehouseSetPlayerOwned");
  RegisterMsg(iMsgEnableSafehouseTeleport, "iMsgEnableSafehouseTeleport");
  LinkMsg(iMsgEnableSafehouseTeleport);
  RegisterMsg(iMsgDisableSafehouseTeleport, "iMsgDisableSafehouseTeleport");
  LinkMsg(iMsgDisableSafehouseTeleport);
  RegisterMsg(m_endBankHeistEvent, "iMsgTransferStolenMoney");
  LinkMsg(m_endBankHeistEvent);
  RegisterMsg(m_runningTick, "iMsgRunningTick");
  LinkMsg(m_runningTick);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, category);
}

SafeHouseManager::~SafeHouseManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The entry is removed only if it still points here, so another object registered under the
    // key keeps its place.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  for (PXD::CEventId* id : {&iMsgPlayerEnteredSafehouse, &iMsgPlayerHasEnteredSafehouse, &iMsgSafehouseSetPlayerOwned,
                            &iMsgEnableSafehouseTeleport, &iMsgDisableSafehouseTeleport, &m_endBankHeistEvent,
                            &m_runningTick}) {
    // Two of these ids were never linked, hence the test before unlinking.
    if (IsLinked(*id)) UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
}

// Stores only the pointer: the slot's state and the house's own state are both left alone. A
// second house with the same index replaces the first.
void SafeHouseManager::RegisterSafeHouse(SafeHouse* house) {
  if (house == nullptr || house->m_safeHouseIndex >= kNumSlots) return;
  m_safeHouseArray[house->m_safeHouseIndex].pSafeHouse = house;
}

// The slot is written even when no house is registered, so the state is still saved. Out-of-range
// indices and states are dropped silently. No order between states is enforced here; callers that
// must not step back check first, as SafeHouse::HandleEvents does.
void SafeHouseManager::SetSafeHouseState(std::uint32_t index, std::uint32_t state) {
  if (index >= kNumSlots || state >= kNumStates) return;
  m_safeHouseArray[index].state = state;
  if (SafeHouse* house = m_safeHouseArray[index].pSafeHouse.Get()) house->SetState(state);
}

// True means the index was valid, not that a house is present. No purchase is scored on this path,
// unlike SafeHouse::Sold.
bool SafeHouseManager::UnLockSafeHouse(std::uint32_t index) {
  if (index >= kNumSlots) return false;
  SetSafeHouseState(index, SafeHouse::STATE_OWNED);
  return true;
}

bool SafeHouseManager::ForSaleSafeHouse(std::uint32_t index) {
  if (index >= kNumSlots) return false;
  SetSafeHouseState(index, SafeHouse::STATE_FOR_SALE);
  return true;
}

SafeHouse* SafeHouseManager::GetSafeHouse(std::uint32_t index) const {
  return index < kNumSlots ? m_safeHouseArray[index].pSafeHouse.Get() : nullptr;
}

// If several houses share a venue, the one in the lowest slot is returned.
SafeHouse* SafeHouseManager::GetSafeHouseViaVenueID(std::uint32_t venue) const {
  for (const SafeHouseInfo& slot : m_safeHouseArray)
    if (SafeHouse* house = slot.pSafeHouse.Get(); house != nullptr && house->m_venueID == venue) return house;
  return nullptr;
}

// The item names its house by slot index. The house then shows, hides or restyles the sign to suit
// its state.
void SafeHouseManager::RegisterForSaleSign(Item* item) {
  if (item == nullptr) return;
  if (SafeHouse* house = GetSafeHouse(item->m_safeHouseIndex)) house->SetForSaleSign(item);
}

void SafeHouseManager::UnregisterForSaleSign(Item* item) {
  if (item == nullptr) return;
  SafeHouse* house = GetSafeHouse(item->m_safeHouseIndex);
  // Only the sign the house currently holds is detached, so removing a replaced sign does not
  // disturb its successor.
  if (house != nullptr && house->GetForSaleSign() == item) house->SetForSaleSign(nullptr);
}

// Buildings are matched by their store's venue, so one without a store is passed over before
// GetStore is called.
void SafeHouseManager::BindToBuilding(Building& building) {
  if (!building.HasStore()) return;
  if (SafeHouse* house = GetSafeHouseViaVenueID(building.GetStore().m_VenueID)) house->AddBuilding(building);
}

void SafeHouseManager::UnbindFromBuilding(Building& building) {
  if (!building.HasStore()) return;
  if (SafeHouse* house = GetSafeHouseViaVenueID(building.GetStore().m_VenueID)) house->RemoveBuilding(building);
}

void SafeHouseManager::BindToBuildingStore(const BuildingStore& store) {
  if (SafeHouse* house = GetSafeHouseViaVenueID(store.m_VenueID)) house->BindToBuildingStore(&store);
}

void SafeHouseManager::EnableSafehouses(bool enable) {
  SafeHouseManager* houses = GetSingletonPtr();
  if (houses == nullptr) return;
  if (enable) {
    houses->m_flags &= static_cast<std::uint8_t>(~kFlagSafehousesDisabled);
    return;
  }
  // Both inside marks are cleared here because PlayerInsideSafeHouse returns early while
  // safehouses are disabled and would leave them set. After enabling again, a player still
  // standing inside counts as a new entry.
  houses->m_flags |= kFlagSafehousesDisabled;
  if (Player* player = GetFirstPlayer()) player->ClearPlayerFlag(kPlayerFlagInSafehouse);
  houses->m_flags &= static_cast<std::uint8_t>(~kFlagPlayerInSafehouse);
}

bool SafeHouseManager::AreSafehousesEnabled() {
  const SafeHouseManager* houses = GetSingletonPtr();
  // With no manager, safehouses count as enabled, whereas IsSafehouseTeleportAllowed answers false
  // in that case.
  return houses == nullptr || (houses->m_flags & kFlagSafehousesDisabled) == 0;
}

bool SafeHouseManager::IsSafehouseTeleportAllowed() {
  const SafeHouseManager* houses = GetSingletonPtr();
  return houses != nullptr && houses->TeleportAllowed();
}

// Every condition must hold: the flag switched by the enable and disable messages, no active
// checkpoint mission that returns on failure, no active or passive phone message, and at least one
// owned house that is open. The flag comes first as the cheapest test.
bool SafeHouseManager::TeleportAllowed() const {
  if ((m_flags & kFlagTeleportAllowed) == 0) return false;
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (mission != nullptr && mission->ShouldReturnOnFailure()) return false;
  if (const PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr())
    if (phones->m_activeMessage != nullptr || phones->m_passiveMessage != nullptr) return false;
  Array<const SafeHouse*> open;
  return QueryOwnedAndOpenSafehouses(open) > 0;
}

// The result replaces whatever the array held. Ownership is read from the house, not the slot, so
// an owned slot without a registered house is not counted. Without a building manager, every owned
// house counts as open.
std::uint32_t SafeHouseManager::QueryOwnedAndOpenSafehouses(Array<const SafeHouse*>& out) const {
  out.Clear();
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  for (const SafeHouseInfo& slot : m_safeHouseArray) {
    const SafeHouse* house = slot.pSafeHouse.Get();
    if (house == nullptr || house->m_state != SafeHouse::STATE_OWNED) continue;
    if (buildings != nullptr &&
        (buildings->ShouldVenueIDAppearClosed(house->m_venueID) || buildings->ShouldVenueIDAppearOnFire(house->m_venueID)))
      continue;
    out.Add(house);
  }
  return out.Size();
}

// Relies on the inside flag set by PlayerInsideSafeHouse; a door closing while the player is
// outside sends nothing.
void SafeHouseManager::SafeHouseDoorClosedEvent() {
  SafeHouseManager* houses = GetSingletonPtr();
  if (houses != nullptr && (houses->m_flags & kFlagPlayerInSafehouse) != 0) {
    SafeHouseReportChannel().Print("Safehouses: the door shuts behind the player\n");
    PXD::SendMsg(houses->iMsgPlayerHasEnteredSafehouse);
  }
}

// Runs once per entry, since the caller tests the inside flag that is set at the end. Crime watch
// is only ever lowered: a level of 3 becomes 1, while 0 and 1 stay.
void SafeHouseManager::PlayerEnteredSafeHouse() {
  if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) {
    for (unsigned int n = 0; n < NeighborhoodManager::kNumNeighborhoods; ++n) {
      const auto hood = static_cast<NeighborhoodType>(n);
      if (hoods->GetCrimeWatchOppositionLevel(hood) > 1) hoods->SetCrimeWatchOppositionLevel(hood, 1, false, false);
    }
  }
  SafeHouseReportChannel().Print("Safehouses: the player is inside a safehouse\n");
  PXD::SendMsg(m_endBankHeistEvent);
  m_flags |= kFlagPlayerInSafehouse;
}

void SafeHouseManager::UpdateSafeHouseMarkers() {
  // Runs on every fourth tick: counts 0, 4, 8 and so on.
  if (m_safeHouseCheckFrame % 4 != 0) return;
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  const ZwV3d p = player->GetPosition();
  const bool moved = std::fabs(p.x - m_previousPlayerPosition.x) > kSamePosition ||
                     std::fabs(p.y - m_previousPlayerPosition.y) > kSamePosition ||
                     std::fabs(p.z - m_previousPlayerPosition.z) > kSamePosition;
  // A player standing still needs no new distance checks. A state change in the meantime is
  // covered by SafeHouse::SetState, which refreshes its own markers.
  if (moved)
    for (SafeHouseInfo& slot : m_safeHouseArray)
      if (SafeHouse* house = slot.pSafeHouse.Get()) house->UpdateMinimapMarkers(p);
  m_previousPlayerPosition = p;
}

void SafeHouseManager::PlayerInsideSafeHouse() {
  if (m_safeHouseCheckFrame % 2 != 0 || (m_flags & kFlagSafehousesDisabled) != 0) return;
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  // Being inside is decided by the floor material under the player, not by the position of a
  // house, so this does not tell which safehouse it is.
  const bool inside = (player->GetEnvCacheSupportingMaterialFlags() & kMaterialSafehouseFloor) != 0;
  player->SetPlayerFlag(kPlayerFlagInSafehouse, inside);
  if (inside) {
    // The player's flag is rewritten on each check, but the entry effects run only on the change
    // from outside to inside. Clearing the manager's flag on leaving lets the next entry count
    // again.
    if ((m_flags & kFlagPlayerInSafehouse) == 0) PlayerEnteredSafeHouse();
  } else {
    m_flags &= static_cast<std::uint8_t>(~kFlagPlayerInSafehouse);
  }
}

void SafeHouseManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_runningTick)) {
    UpdateSafeHouseMarkers();
    PlayerInsideSafeHouse();
    // Advanced after both checks so that they see the same count: at 4 both run, at 6 only the
    // inside check, at 7 neither.
    ++m_safeHouseCheckFrame;
  } else if (msg.IsMsg(iMsgEnableSafehouseTeleport)) {
    m_flags |= kFlagTeleportAllowed;
  } else if (msg.IsMsg(iMsgDisableSafehouseTeleport)) {
    m_flags &= static_cast<std::uint8_t>(~kFlagTeleportAllowed);
  }
}

// The size is fixed, however many houses are registered, because every slot is written.
std::uint32_t SafeHouseManager::PersistableGetSize(std::uint32_t) { return SafeHouseRecord::kSize; }

void SafeHouseManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  // Checked before the first write, so a buffer that is too small is left untouched.
  if (buffer == nullptr || size < SafeHouseRecord::kSize) {
    SafeHouseReportChannel().Print("Safehouses: the saved record does not fit (%u bytes given)\n", size);
    return;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  // Each state is a four-byte big-endian word at four times its index, so slot 2 takes bytes 8 to
  // 11. The end marker follows the last slot.
  for (std::uint32_t i = 0; i < kNumSlots; ++i) KZ::Endian::big_put(out + 4 * i, m_safeHouseArray[i].state, 4);
  KZ::Endian::big_put(out + 4 * kNumSlots, SafeHouseRecord::kEndMarker, 4);
}

// Returns true on every path, including missing or damaged data, which leaves slots at their
// present state.
bool SafeHouseManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr) return true;
  const auto* in = static_cast<const std::uint8_t*>(data);
  std::uint32_t i = 0;
  // A short record restores the slots it fully contains: 10 bytes give slots 0 and 1, as slot 2
  // would need 12.
  for (; i < kNumSlots && 4u * (i + 1) <= size; ++i) {
    const std::uint32_t state = KZ::Endian::big_get(in + 4 * i, 4);
    // Stops at the first invalid state. Slots before it keep their restored values; it and those
    // after it are not changed.
    if (state >= kNumStates) {
      SafeHouseReportChannel().Print("Safehouses: saved state %u of slot %u is not a state: the rest is kept\n", state, i);
      return true;
    }
    // Going through the setter brings registered houses up to date too, so restoring an owned
    // house unlocks it and sends its messages again.
    SetSafeHouseState(i, state);
  }
  // The marker is checked only when the full record is there. A mismatch is reported but undoes
  // nothing, as the states have been applied by then.
  if (i == kNumSlots && size >= SafeHouseRecord::kSize &&
      KZ::Endian::big_get(in + 4 * kNumSlots, 4) != SafeHouseRecord::kEndMarker)
    SafeHouseReportChannel().Print("Safehouses: the saved record's end marker is wrong\n");
  return true;
}

}  // namespace TULM::Modules
