/*
 * Moves a business through closing, fire, repair and reopening by editing one word of bits and
 * queueing game-time events. ScheduleReopenEventIfNeeded turns a cause such as a robbery or a fire
 * into a closed or burning state and queues the reopen event, with a repairs event before it for a
 * fire. The reopen-scheduled bit marks a queued reopen event and blocks a second one. Clearing
 * that bit ends the closure at once when the building is not loaded; otherwise the reopen-pending
 * bit holds it until the unload. Queued payloads point at the record itself, so it must stay at
 * its address while an event waits.
 */
#include "modules/buildings/building_store.h"

#include <climits>
#include <cstdio>

#include "foundation/hash.h"
#include "foundation/string.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/buildings/bnm_format.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/rackets/racket_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"

namespace TULM::Modules {

namespace {

// Mission open, on fire, under repair, mission closed, closed after a
// robbery, safehouse, bomb-proof.
constexpr std::uint32_t kMobWarRefusal = 0x04D10108;
// Bits whose setting has side effects.
constexpr std::uint32_t kSetSideEffects = 0x0CD00020;
// Loaded, mission open, mission closed and reopen scheduled. The fire and repair bits are absent,
// so clearing only those changes the word and nothing else.
constexpr std::uint32_t kClearSideEffects = 0x0C300000;
// Cleared when the building unloads.
constexpr std::uint32_t kVisitBits = 0xC00E0000;

BuildingManager* Manager() { return BuildingManager::GetSingletonPtr(); }

void UpdateCrest(std::uint32_t venue) {
  if (BuildingManager* m = Manager()) m->UpdateSingleMinimapCrest(venue);
}

}  // namespace

void BuildingStore::InitializePersistentDataFromStream(const BnMPacket& packet) {
  m_GUID = ToGuid32(packet.buildingGUID);
  m_doorXCoord = packet.doorXCoord;
  m_doorZCoord = packet.doorZCoord;
  m_VenueID = static_cast<std::uint16_t>(packet.venueID & 0xFFFF);
  m_Neighborhood = static_cast<std::uint8_t>(packet.neighborhood);
  m_ControllingFamily = static_cast<std::uint8_t>(packet.controllingFamily);
  // Only the bits of 0xC1CF are taken from the packet; its difficulty field is replaced by level 0
  // (0x200). Packet flags 0x3E50 give 0x240: a racket at level 0.
  m_Flags = (packet.buildingFlags & 0xC1CF) | 0x200;
  // A record without a venue is bound to no racket node and no safehouse.
  if (m_VenueID == 0) return;
  if ((m_Flags & BUILDING_FLAG_RACKET) != 0) {
    if (RacketManager* rackets = RacketManager::GetSingletonPtr()) {
      if (const RacketNode* node = rackets->BindToRacketNode(*this))
        SetDifficultyFlag(GetDifficultyLevelFromRacketNode(*node));
    }
  }
  if ((m_Flags & BUILDING_FLAG_SAFEHOUSE) != 0) {
    if (SafeHouseManager* houses = SafeHouseManager::GetSingletonPtr()) houses->BindToBuildingStore(*this);
  }
}

// The order of the tests is the priority: fire hides a closure, and a closure of any kind (closed,
// mission closed, closed after a robbery) hides repairs.
BuildingStateEnum BuildingStore::GetVisualState() const {
  if ((m_Flags & BUILDING_FLAG_ON_FIRE) != 0)
    return (m_Flags & BUILDING_FLAG_FLAMES) != 0 ? BUILDING_STATE_ON_FIRE : BUILDING_STATE_SMOLDERING_ON_FIRE;
  if ((m_Flags & 0x20110000) != 0) return BUILDING_STATE_CLOSED;
  if ((m_Flags & BUILDING_FLAG_UNDER_REPAIR) != 0) return BUILDING_STATE_UNDER_REPAIR;
  return BUILDING_STATE_OPEN;
}

std::uint32_t BuildingStore::GetDifficultyLevel() const {
  const std::uint32_t field = m_Flags & BUILDING_DIFFICULTY_MASK;
  // The lowest set bit wins: a field of 0x1000 is 0x200 << 3, so level 3. An empty field also
  // reads as level 0.
  for (std::uint32_t level = 0; level < 5; ++level) {
    if ((field & (0x200u << level)) != 0) return level;
  }
  return 0;
}

// Takes a bit of the field, not a level number: passing 3 would leave the field empty, which reads
// as level 0.
void BuildingStore::SetDifficultyFlag(std::uint32_t bit) {
  m_Flags = (m_Flags & ~BUILDING_DIFFICULTY_MASK) | (bit & BUILDING_DIFFICULTY_MASK);
}

void BuildingStore::MatchDifficultyLevel(const BuildingStore& other) {
  m_Flags = (m_Flags & ~BUILDING_DIFFICULTY_MASK) | (other.m_Flags & BUILDING_DIFFICULTY_MASK);
}

// Yields the field's bit for SetDifficultyFlag: level 2 for a warehouse, 3 for a hub and 1 for
// other nodes.
std::uint32_t BuildingStore::GetDifficultyLevelFromRacketNode(const RacketNode& node) {
  switch (node.GetTransportNodeType()) {
    case TRANSPORT_RACKET_NODE_TYPE_WAREHOUSE: return 0x800;
    case TRANSPORT_RACKET_NODE_TYPE_HUB: return 0x1000;
    default: return 0x400;
  }
}

std::uint32_t BuildingStore::GetLocalizedName(std::uint32_t venue) {
  char text[48];
  // Venue 33 gives "pause_maps_businesses_33". The prefix has 22 characters and an int at most 11,
  // so 48 bytes are enough. PausePayout finds the ledger item by the same hash.
  std::snprintf(text, sizeof text, "%s%d", "pause_maps_businesses_", static_cast<int>(venue));
  return Common::HashString_SDBM(text);
}

void BuildingStore::SetControllingFamily(std::uint32_t family, bool updateCrest) {
  m_ControllingFamily = static_cast<std::uint8_t>(family);
  if (updateCrest) UpdateCrest(m_VenueID);
}

Building* BuildingStore::FindActiveBuilding(bool force) const {
  // The loaded bit gates the lookup. ClearBuildingFlags has already dropped that bit when it
  // handles an unload, so it must pass force to still reach the building.
  if ((m_Flags & BUILDING_FLAG_LOADED) == 0 && !force) return nullptr;
  BuildingManager* m = Manager();
  return m != nullptr ? m->LookupBuilding(m_GUID) : nullptr;
}

bool BuildingStore::MatchesVenueInfo(std::uint32_t venue, const std::uint32_t* typeBits) const {
  if (m_VenueID != venue) return false;
  // Null accepts every type, while a pointer to 0 accepts plain businesses only.
  return typeBits == nullptr || (m_Flags & BUILDING_STORE_TYPE_MASK) == (*typeBits & BUILDING_STORE_TYPE_MASK);
}

bool BuildingStore::InValidStateForMobWarClosure(const Building* exclude) const {
  if ((m_Flags & kMobWarRefusal) != 0 || m_VenueID == 0) return false;
  // The excluded building rules out its whole venue, not just its own record.
  return exclude == nullptr || exclude->GetStore().m_VenueID != m_VenueID;
}

void BuildingStore::SetBuildingFlags(std::uint32_t bits) {
  // The bits go in first, so the lookup and the tests below already see the new state, including a
  // loaded bit set by this very call.
  m_Flags |= bits;
  if ((bits & kSetSideEffects) == 0) return;
  Building* active = FindActiveBuilding(false);
  if ((bits & BUILDING_FLAG_COMPOUND) != 0) SetDifficultyFlag(0x2000);
  if ((bits & BUILDING_FLAG_LOADED) != 0) TryAdjustSafehouseBindStatus(true, active);
  if ((bits & BUILDING_FLAG_ON_FIRE) != 0) {
    // Flames need a loaded building; a fire set while it is away shows as smoldering.
    if ((m_Flags & BUILDING_FLAG_LOADED) != 0) {
      m_Flags |= BUILDING_FLAG_FLAMES;
    } else {
      m_Flags &= ~BUILDING_FLAG_FLAMES;
    }
    if ((m_Flags & BUILDING_FLAG_CLOSED) != 0) {
      // Fire starts the closure's clock anew. With a reopen pending, the pending bit must go, or
      // the next unload would end the closure, fire included. Otherwise the old reopen event is
      // taken out and its bit cleared, so that the call below can queue a new one.
      if ((m_Flags & BUILDING_FLAG_REOPEN_PENDING) != 0) {
        m_Flags &= ~BUILDING_FLAG_REOPEN_PENDING;
      } else {
        RemoveQueuedEvents(false);
        m_Flags &= ~BUILDING_FLAG_REOPEN_SCHEDULED;
      }
    }
    if ((m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) == 0) ScheduleReopenEventIfNeeded(nullptr);
    if (active != nullptr) {
      active->SendOnFireEvent(true);
      active->UpdateLoadedState();
      active->m_Flags |= Building::kFlagFireStimulus;
    }
  }
  if ((bits & (BUILDING_FLAG_MISSION_OPEN | BUILDING_FLAG_MISSION_CLOSED)) != 0) {
    // The two mission states exclude each other; if both bits are passed, mission open wins.
    m_Flags &= (bits & BUILDING_FLAG_MISSION_OPEN) != 0 ? ~BUILDING_FLAG_MISSION_CLOSED : ~BUILDING_FLAG_MISSION_OPEN;
    // A mission overrides the closure of a record that is not mission-closable: both kinds of
    // event and all closing causes are dropped. A closable record keeps its timers.
    if ((m_Flags & BUILDING_FLAG_MISSION_CLOSABLE) == 0) {
      RemoveQueuedEvents(true);
      m_Flags &= ~(BUILDING_FLAG_REOPEN_SCHEDULED | BUILDING_REOPEN_CAUSES);
    }
    if ((m_Flags & BUILDING_FLAG_LOADED) != 0) {
      if ((m_Flags & BUILDING_FLAG_ON_FIRE) != 0) {
        m_Flags &= ~BUILDING_FLAG_ON_FIRE;
        if (active != nullptr) active->SendOnFireEvent(false);
      }
      if (active != nullptr) active->UpdateLoadedState();
    }
    PausePayout(false);
  }
  // After a fire the reopen event is normally queued already, so this does nothing and the
  // original due time stands. Repairs begun without one get the full rebuild time.
  if ((bits & BUILDING_FLAG_UNDER_REPAIR) != 0) ScheduleRebuildEvent(nullptr);
}

void BuildingStore::ClearBuildingFlags(std::uint32_t bits) {
  m_Flags &= ~bits;
  if ((bits & kClearSideEffects) == 0) return;
  // On an unload the loaded bit is already gone from the word, so the lookup has to be forced.
  Building* active = FindActiveBuilding((bits & BUILDING_FLAG_LOADED) != 0);
  if ((bits & BUILDING_FLAG_LOADED) != 0) {
    TryAdjustSafehouseBindStatus(false, active);
    // Comes before the scheduling below, so that a closure whose time has run out is dropped and
    // not scheduled again.
    HandlePendingReopen();
    // Only the message ends here; the fire bit stays and its timers run on.
    if ((m_Flags & BUILDING_FLAG_ON_FIRE) != 0 && active != nullptr) active->SendOnFireEvent(false);
    if ((m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) == 0) ScheduleReopenEventIfNeeded(nullptr);
    // Must follow the scheduling, which reads the robbed and owner-killed bits cleared here. A
    // robbery (0x40000) first becomes closed after a robbery with a reopen event, and only then is
    // the robbed bit dropped.
    m_Flags &= ~kVisitBits;
  }
  if ((bits & BUILDING_FLAG_REOPEN_SCHEDULED) != 0) {
    // A loaded building does not reopen during the visit: the causes stay set until
    // HandlePendingReopen runs at the unload.
    if ((m_Flags & BUILDING_FLAG_LOADED) != 0) {
      m_Flags |= BUILDING_FLAG_REOPEN_PENDING;
    } else {
      m_Flags &= ~BUILDING_REOPEN_CAUSES;
    }
    PausePayout(false);
  }
  if ((bits & (BUILDING_FLAG_MISSION_OPEN | BUILDING_FLAG_MISSION_CLOSED)) != 0 &&
      (m_Flags & BUILDING_FLAG_LOADED) != 0 && active != nullptr)
    active->UpdateLoadedState();
}

// Reads the causes from the given bits, or from the record when null, but always writes the result
// to the record. True means that a cause was found, not that the scheduler accepted an event.
bool BuildingStore::ScheduleReopenEventIfNeeded(const std::uint32_t* causeBits) {
  const std::uint32_t causes = causeBits != nullptr ? *causeBits : m_Flags;
  if ((causes & (BUILDING_FLAG_MISSION_OPEN | BUILDING_FLAG_MISSION_CLOSED)) != 0 &&
      (causes & BUILDING_FLAG_MISSION_CLOSABLE) == 0)
    return false;
  // Owner killed, on fire, robbed or closed after a robbery. The closed and repair bits alone
  // start nothing here.
  if ((causes & 0x40850000) == 0) return false;
  if ((causes & BUILDING_FLAG_ON_FIRE) != 0) {
    m_Flags |= BUILDING_FLAG_ON_FIRE;
    // Repairs must be queued before the reopen event, since ScheduleStartRepairingEvent does
    // nothing once the reopen-scheduled bit is set. With the manager's defaults, repairs are due
    // after 12 * 60 = 720 minutes and the reopening after 48 * 60 = 2880.
    ScheduleStartRepairingEvent(nullptr);
  } else if ((causes & BUILDING_FLAG_ROBBED) != 0) {
    m_Flags |= BUILDING_FLAG_CLOSED_ROBBED;
  } else {
    m_Flags |= BUILDING_FLAG_CLOSED;
  }
  ScheduleRebuildEvent(nullptr);
  UpdateCrest(m_VenueID);
  return true;
}

bool BuildingStore::ScheduleEvent(const PXD::CEventId& id, std::uint32_t minutes) {
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  BuildingManager* m = Manager();
  if (scheduler == nullptr || m == nullptr) return false;
  // The scheduler takes signed minutes; a larger value is capped instead of turning negative.
  const std::int32_t due = minutes > static_cast<std::uint32_t>(INT32_MAX) ? INT32_MAX : static_cast<std::int32_t>(minutes);
  auto* data = new BuildingStoreEventData(this);
  if (scheduler->ScheduleEvent(due, id, m, data)) {
    // The word is chosen by the address of the id, so callers must pass the manager's own member;
    // a copy would be reported as repairs.
    BuildingManager::ReportChannel().Print("Buildings: business 0x%08X of venue %u: %s in %d game minutes\n",
                                           m_GUID.m_data, m_VenueID,
                                           &id == &m->iMsgReopenBuilding ? "reopen" : "repairs", static_cast<int>(due));
    return true;
  }
  // Refused: the payload is still ours.
  delete data;
  return false;
}

void BuildingStore::ScheduleRebuildEvent(const std::uint32_t* minutes) {
  // Keeps a record to one queued reopen event; a later call with other minutes does not move the
  // due time.
  if ((m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) != 0) return;
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  const std::uint32_t due = minutes != nullptr ? *minutes : m->GetRebuildTimeInMinutes();
  // Only an accepted event counts as scheduled, so that a later validation
  // or unload tries again.
  if (!ScheduleEvent(m->iMsgReopenBuilding, due)) return;
  m_Flags |= BUILDING_FLAG_REOPEN_SCHEDULED;
  PausePayout(true);
}

// Leaves no mark in the flags that repairs are queued; the reopen-scheduled bit is the only guard
// against repeats.
void BuildingStore::ScheduleStartRepairingEvent(const std::uint32_t* minutes) {
  if ((m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) != 0) return;
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  (void)ScheduleEvent(m->iMsgStartRepairingBuilding, minutes != nullptr ? *minutes : m->GetBurningTimeInMinutes());
}

// Touches only the queue. Callers clear the reopen-scheduled bit themselves, or
// ScheduleRebuildEvent would refuse from then on.
void BuildingStore::RemoveQueuedEvents(bool startRepairingToo) const {
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  BuildingManager* m = Manager();
  if (scheduler == nullptr || m == nullptr) return;
  RebuildEventRemover remover(m_GUID);
  scheduler->RemoveEvents(m, &m->iMsgReopenBuilding, &remover);
  if (startRepairingToo) scheduler->RemoveEvents(m, &m->iMsgStartRepairingBuilding, &remover);
}

void BuildingStore::HandlePendingReopen() {
  if ((m_Flags & BUILDING_FLAG_REOPEN_PENDING) == 0) return;
  // All causes go together, fire and repair included, so the business is open again unless a
  // mission closes it.
  m_Flags &= ~(BUILDING_FLAG_REOPEN_PENDING | BUILDING_REOPEN_CAUSES);
  UpdateCrest(m_VenueID);
}

void BuildingStore::PausePayout(bool pause) const {
  MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
  if (ledger == nullptr) return;
  const CategoryType category =
      (m_Flags & BUILDING_FLAG_RACKET) != 0 ? CATEGORY_INCOME_RACKET : CATEGORY_INCOME_EXTORTION;
  // The item is found by name hash and income category, so the racket bit must be right for the
  // pause to reach it. A business without an item is left alone.
  LedgerItem* item = ledger->FindItem(GetLocalizedName(m_VenueID), category);
  if (item == nullptr) return;
  if (pause) {
    item->m_flags |= LedgerItem::kFlagPaused;
  } else {
    item->m_flags &= static_cast<std::uint8_t>(~LedgerItem::kFlagPaused);
  }
}

std::uint32_t BuildingStore::GetLockedTimeRemaining() const {
  // Zero stands for no reopen event as well as for one that is due now.
  if ((m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) == 0) return 0;
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  BuildingManager* m = Manager();
  if (scheduler == nullptr || m == nullptr) return 0;
  BuildingReopenEventFinder finder(this);
  scheduler->ExamineEvents(m, &m->iMsgReopenBuilding, &finder);
  return finder.m_bFound != 0 ? finder.m_uMinutesRemaining : 0;
}

void BuildingStore::TryAdjustSafehouseBindStatus(bool bind, Building* building) const {
  if ((m_Flags & BUILDING_FLAG_SAFEHOUSE) == 0 || m_VenueID == 0 || building == nullptr) return;
  SafeHouseManager* houses = SafeHouseManager::GetSingletonPtr();
  if (houses == nullptr) return;
  if (bind) {
    houses->BindToBuilding(*building);
  } else {
    houses->UnbindFromBuilding(*building);
  }
}

// Writes the whole word; Deserialize decides which bits count.
void BuildingStore::Serialize(BuildingDataToPersist& out) const {
  out.m_Flags = m_Flags;
  out.m_GUID = m_GUID;
  out.m_FamilyType = m_ControllingFamily;
}

void BuildingStore::Deserialize(const BuildingDataToPersist& saved, std::uint32_t savedVenue) {
  m_ControllingFamily = saved.m_FamilyType;
  ClearReopenEventCauses();
  // The masks split the word. Type, difficulty, loaded and visit bits stay live; locked,
  // discovered, safe-cracked, mission, closing and pending bits come from the save. Reopen
  // scheduled (0x200000) is in neither mask, so it is off until an event is queued again.
  m_Flags = (m_Flags & 0x480EFFFB) | (saved.m_Flags & 0xB7D10004);
  // Owner-killed and robbed bits are not restored, so for a record outside the saved venue they
  // become a closure now, as an unload would do. A saved 0x40000 sets closed after a robbery and
  // queues the reopening.
  if (m_VenueID != savedVenue) {
    const std::uint32_t causes = saved.m_Flags & 0x44148000;
    ScheduleReopenEventIfNeeded(&causes);
  }
  if (Building* active = FindActiveBuilding(false)) {
    active->UpdateLoadedState();
  } else {
    // With no building active there is no unload to wait for, so a saved pending reopen is
    // completed at once.
    HandlePendingReopen();
  }
}

// Gives a closed record without a reopen event the full rebuild time. Saved timers must be queued
// before this, because ScheduleRebuildEvent ignores them once the scheduled bit is set.
void BuildingStore::DoPostDeserializeValidate() {
  if ((m_Flags & BUILDING_REOPEN_CAUSES) != 0 && (m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) == 0)
    ScheduleRebuildEvent(nullptr);
}

bool BuildingStore::DisplayLockedHUDMsg() const {
  if ((m_Flags & 0x20D10000) == 0 || Qmhud::GetSingletonPtr() == nullptr) return false;
  // Also the reason for a mission closure, a fire and a closure after a robbery alone. Repairs are
  // tested before the closed bit, unlike in GetVisualState.
  std::uint32_t reasonKey = 0xFB7D53CF;
  if ((m_Flags & BUILDING_FLAG_MISSION_CLOSED) != 0 || (m_Flags & BUILDING_FLAG_ON_FIRE) != 0) {
    reasonKey = 0xFB7D53CF;
  } else if ((m_Flags & BUILDING_FLAG_UNDER_REPAIR) != 0) {
    reasonKey = 0x6B839215;
  } else if ((m_Flags & BUILDING_FLAG_CLOSED) != 0) {
    reasonKey = 0xF176C16C;
  }
  String reason, title, name;
  Qmhud::Localize(reason, reasonKey);
  Qmhud::Localize(title, 0x8326DD82);
  Qmhud::Localize(name, GetLocalizedName(m_VenueID));
  String text(title);
  text.append(" ");
  text.append(name);
  text.append("\n");
  text.append(reason);
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
    messages->DisplayMessage(TEXT_MESSAGE, text, 2.0f, 0, nullptr, 13, 3, 4, true, false, 0, nullptr);
  return true;
}

bool RebuildEventRemover::Remove(std::int32_t, const PXD::CEventId&, PXD::CEventHandler*, PXD::IMsgData* data) {
  const auto* payload = static_cast<const BuildingStoreEventData*>(data);
  // Matches by record id and not by event id, so one remover serves both the reopen and the
  // repairs queue.
  return payload != nullptr && payload->m_pStore != nullptr && payload->m_pStore->m_GUID == m_Guid;
}

bool BuildingReopenEventFinder::Examine(const GameTimeEvent& event, std::int32_t minutes) {
  const auto* payload = static_cast<const BuildingStoreEventData*>(event.m_MsgData);
  // True continues the search. The match is by record address, unlike the remover's match by id.
  if (payload == nullptr || payload->m_pStore != m_pStoreToFind) return true;
  m_bFound = 1;
  // An overdue event counts as 0 minutes; a negative value would otherwise wrap to a huge unsigned
  // one.
  m_uMinutesRemaining = minutes < 0 ? 0u : static_cast<std::uint32_t>(minutes);
  return false;
}

}  // namespace TULM::Modules
