/*
 * Ties the pieces around a business building to its record and, for windows and signs, to its
 * loaded entity. Attributes store ids and flags; the post-spawn message then resolves those ids,
 * and a window or sign whose building is not there yet listens for the manager's announcement.
 * State changes end in the metamodel variable of the piece. The mission override and the ownership
 * test work on records alone, so they need no loaded building. The manager is fetched anew at each
 * use and may be null.
 */
#include "modules/buildings/building_fixtures.h"

#include "engine/core/random.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/streaming/stream_enable_manager.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

namespace {

PXD::CEventId g_postSpawn;

// Registered on first use, so a constructor can ask for the id without depending on the order in
// which globals are initialised.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

// The building manager's announcement of a building, by name, so that a
// fixture can drop its link even after the manager has gone.
PXD::CEventId g_buildingInitialized;
PXD::CEventId& BuildingInitializedMsgId() {
  if (g_buildingInitialized.IsNull()) PXD::CEventHandler::RegisterMsg(g_buildingInitialized, "iMsgBuildingInitialized");
  return g_buildingInitialized;
}

BuildingManager* Manager() { return BuildingManager::GetSingletonPtr(); }

// The destructible section's building id.
constexpr std::uint32_t kDestructibleBuilding = 10;

// The state is recorded before the metamodel is looked for, so an entity without an instance still
// remembers what it should show.
void ShowState(Framework::Entity& entity, std::int32_t& shown, std::int32_t state) {
  shown = state;
  if (Framework::MetaModelInstance* instance = entity.GetMetaModelInstance())
    instance->SetVariable(Building::kStateVariable, static_cast<std::uint32_t>(state));
}

}  // namespace

// ---- interior streams ----------------------------------------------------

BuildingStreamHandler::BuildingStreamHandler() {
  for (BuildingStreamData& d : m_StreamData) d.m_pParent = this;
}

// Streams beyond kMaxStreams are dropped silently. Duplicates are not filtered: a GUID added twice
// takes two slots and is enabled and disabled twice.
void BuildingStreamHandler::AddStreamGUID(const Common::guid128_t& stream, const Building*) {
  if (m_NumStreams >= kMaxStreams) return;
  m_StreamData[m_NumStreams++].m_StreamGUID = stream;
}

void BuildingStreamHandler::LoadStreams() {
  StreamEnableManager* streams = StreamEnableManager::GetSingletonPtr();
  if (streams == nullptr) return;
  for (std::uint32_t i = 0; i < m_NumStreams; ++i)
    streams->ForceLoadEnable(2, ToGuid32(m_StreamData[i].m_StreamGUID), true, true);
}

void BuildingStreamHandler::UnloadStreams() {
  StreamEnableManager* streams = StreamEnableManager::GetSingletonPtr();
  if (streams == nullptr) return;
  // Reverse of the load order. Testing before decrementing suits the unsigned index: three streams
  // are visited as 2, 1, 0, and with none the body does not run.
  for (std::uint32_t i = m_NumStreams; i-- > 0;)
    streams->ForceLoadEnable(2, ToGuid32(m_StreamData[i].m_StreamGUID), false, true);
}

void BuildingStreamHandler::ReleaseStreamState() {
  StreamEnableManager* streams = StreamEnableManager::GetSingletonPtr();
  if (streams == nullptr) return;
  for (std::uint32_t i = m_NumStreams; i-- > 0;)
    streams->ReleaseForceLoadEnable(2, ToGuid32(m_StreamData[i].m_StreamGUID), true, true);
}

// ---- windows -------------------------------------------------------------

BuildingWindow::BuildingWindow(const PXD::CAttributePacket& packet) : Destructible(packet) {
  LinkMsgOnce(PostSpawnMsgId());
}

BuildingWindow::~BuildingWindow() {
  UnLinkMsg(PostSpawnMsgId());
  if (m_waitingForBuilding) UnLinkMsg(BuildingInitializedMsgId());
  // A burst scheduled by HandleBuildingStateChange is addressed to this pointer, so it must not
  // stay queued once the window is gone.
  if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr()) events->RemoveEvents(this, nullptr, nullptr);
  if (Building* b = m_pBuilding.Get()) b->UnregisterWindow(this);
}

PXD::CAttributeHandler* BuildingWindow::MakeNew(const PXD::CAttributePacket& packet) { return new BuildingWindow(packet); }

bool BuildingWindow::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Destructible::QueryInterface(interfaceId, out);
}

// The base class reads its section only until the window is initialised. Later packets still reach
// the building id and the window's own section, but a new id does not move a linked window, since
// GetBuilding looks up only while the link is empty.
void BuildingWindow::HandleAttributes(const PXD::CAttributePacket& packet) {
  if ((m_WindowFlags & kFlagInitialised) == 0) Destructible::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Destructible::kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kDestructibleBuilding) m_buildingGuid = ToGuid32(it->GetAs_PXDGUID());
  }
  ReadOwnSection(packet);
}

void BuildingWindow::ReadOwnSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        // Before post-spawn a state in the packet is ignored. Afterwards it is applied with a
        // maximum delay of 0, so even a fire goes through the scheduler, just without a wait.
        if ((m_WindowFlags & kFlagInitialised) != 0)
          HandleBuildingStateChange(static_cast<BuildingStateEnum>(it->GetAs_s32()), 0.0f);
        break;
      case 1:
        // Bits are only added, so a later packet cannot clear one. A window marked as having no
        // exterior also counts as examined, which keeps the damage handler from testing it.
        m_WindowFlags |= it->GetAs_u8();
        if ((m_WindowFlags & kFlagNoExterior) != 0) m_WindowFlags |= kFlagDamageExamined;
        break;
      default: break;
    }
  }
}

// With lookUp false this only reports the link already held. With true, an empty link is filled
// through the manager and kept; a building id of 0 means none was given.
Building* BuildingWindow::GetBuilding(bool lookUp) {
  if (lookUp && m_pBuilding.Get() == nullptr && m_buildingGuid.m_data != 0) {
    if (BuildingManager* m = Manager()) m_pBuilding = m->LookupBuilding(m_buildingGuid);
  }
  return m_pBuilding.Get();
}

// Fire is not shown at once: the explode message shows it after a random delay, and repeated fire
// calls do nothing while that flag is set. Any other state shows immediately and clears the flag,
// which cancels a pending burst because the handler ignores the message without it.
void BuildingWindow::HandleBuildingStateChange(BuildingStateEnum state, float maxOnFireDelay) {
  if (GetMetaModelInstance() == nullptr && !s_showWithoutModel) return;
  if (state == BUILDING_STATE_ON_FIRE) {
    if ((m_WindowFlags & kFlagBurstScheduled) != 0) return;
    m_WindowFlags |= kFlagBurstScheduled;
    // The roll runs from 0 to 1, both included. With a maxOnFireDelay of 3, a remainder of 0 gives
    // no delay, 8192 about 0.75 and 32767 the full 3.
    const float r = static_cast<float>(ZpRandom() % 32768u) / 32767.0f;
    BuildingManager* m = Manager();
    Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr();
    if (m != nullptr && events != nullptr)
      events->SendDelayedMsgToEventHandler(m->iMsgBuildingWindowExplode, this, maxOnFireDelay * r, nullptr, 0);
    return;
  }
  ShowState(*this, m_shownState, state);
  m_WindowFlags &= ~kFlagBurstScheduled;
}

void BuildingWindow::HandleEvents(PXD::CMsg& msg) {
  Destructible::HandleEvents(msg);
  BuildingManager* m = Manager();
  if (!WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(WeaponUtils::iMsgDamage)) {
    // The portal test runs once, at the first damage that arrives while the window is linked.
    // Damage before that leaves it unexamined, so the next hit tries again.
    if (GetBuilding(false) != nullptr && (m_WindowFlags & kFlagDamageExamined) == 0) {
      if (!BuildingManager::IsInteriorPortal(*this)) m_WindowFlags |= kFlagNoExterior;
      m_WindowFlags |= kFlagDamageExamined;
    }
  } else if (msg.IsMsg(PostSpawnMsgId())) {
    if (Building* b = GetBuilding(true)) {
      b->RegisterWindow(this);
    } else if (m_buildingGuid.m_data != 0 && m != nullptr) {
      // Its building starts later in the same spawn: it joins when the
      // building announces itself.
      m_waitingForBuilding = LinkMsg(BuildingInitializedMsgId());
    }
    m_WindowFlags |= kFlagInitialised;
    UnLinkMsg(PostSpawnMsgId());
  } else if (m != nullptr && msg.IsMsg(BuildingInitializedMsgId())) {
    auto* b = static_cast<Building*>(msg.pData);
    // The announcement may be for another building; the link then stays in place and the window
    // keeps waiting.
    if (b == nullptr || b->GetGuid32() != m_buildingGuid) return;
    UnLinkMsg(BuildingInitializedMsgId());
    m_waitingForBuilding = false;
    m_pBuilding = b;
    b->RegisterWindow(this);
  } else if (m != nullptr && msg.IsMsg(m->iMsgBuildingWindowExplode)) {
    // A cleared flag means another state came in after the burst was scheduled, and showing the
    // fire now would overwrite it.
    if ((m_WindowFlags & kFlagBurstScheduled) == 0) return;
    m_WindowFlags &= ~kFlagBurstScheduled;
    ShowState(*this, m_shownState, BUILDING_STATE_ON_FIRE);
  }
}

// ---- signs ---------------------------------------------------------------

InteractiveBuildingSign::InteractiveBuildingSign(const PXD::CAttributePacket& packet) : Entity(packet, 0x4000) {
  LinkMsgOnce(PostSpawnMsgId());
}

// Post-spawn and BuildingUnloading each call LinkMsg for the announcement, so the loop below
// unlinks until no link is left.
InteractiveBuildingSign::~InteractiveBuildingSign() {
  UnLinkMsg(m_EventForceOnFire);
  UnRegisterMsg(m_EventForceOnFire);
  UnLinkMsg(PostSpawnMsgId());
  while (IsLinked(BuildingInitializedMsgId())) UnLinkMsg(BuildingInitializedMsgId());
  m_pBuilding = nullptr;
}

PXD::CAttributeHandler* InteractiveBuildingSign::MakeNew(const PXD::CAttributePacket& packet) {
  return new InteractiveBuildingSign(packet);
}

void InteractiveBuildingSign::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_BuildingGuid = it->GetAs_PXDGUID(); break;
      case 1: m_VenueID = it->GetAs_u32(); break;
      case 2: m_Flags = it->GetAs_u32(); break;
      case 3: Framework::Modules::RelinkMsg(*this, m_EventForceOnFire, it->GetAs_char_ptr(), 0x4000); break;
      default: break;
    }
  }
}

// Once forced, the sign ignores further states. The lock is set after the state is shown, so the
// forcing call itself gets through. A building under repair appears as closed.
void InteractiveBuildingSign::HandleBuildingStateChange(BuildingStateEnum state, bool lockState) {
  if ((m_Flags & kFlagForcedOnFire) != 0) return;
  ShowState(*this, m_shownState, state == BUILDING_STATE_UNDER_REPAIR ? BUILDING_STATE_CLOSED : state);
  if (lockState) m_Flags |= kFlagForcedOnFire;
}

// Tries the GUID first and the venue id only if that finds nothing. Clearing m_pStore at the start
// means a failed search leaves null, which the post-spawn step takes as its cue to show the sign
// as open.
bool InteractiveBuildingSign::BindBuildingStorageUnit() {
  m_pStore = nullptr;
  BuildingManager* m = Manager();
  if (m == nullptr) return false;
  if (!m_BuildingGuid.IsClear()) m_pStore = m->GetStoreByGUID(ToGuid32(m_BuildingGuid), false);
  if (m_pStore == nullptr && m_VenueID != 0) {
    // The masked flag bits move up six places to form the type that goes with the venue id: 2
    // becomes 128.
    const std::uint32_t type = (m_Flags & kFlagTypeMask) * 64;
    m_pStore = m->GetStoreByVenueID(m_VenueID, &type, nullptr);
  }
  return m_pStore != nullptr;
}

// Given null, it finds the building through the record, so BindBuildingStorageUnit has to run
// first. On false the link is left empty and the caller must wait for the announcement.
bool InteractiveBuildingSign::BindToBuilding(Building* pBuilding) {
  m_pBuilding = nullptr;
  BuildingManager* m = Manager();
  if (pBuilding == nullptr && m != nullptr && m_pStore != nullptr) pBuilding = m->LookupBuilding(m_pStore->m_GUID);
  if (pBuilding == nullptr) return false;
  m_pBuilding = pBuilding;
  pBuilding->RegisterInteractiveSign(this);
  return true;
}

// Only the entity link is dropped. m_pStore stays, because the next announcement is matched
// against its GUID to bind the sign again.
void InteractiveBuildingSign::BuildingUnloading(Building&) {
  m_pBuilding = nullptr;
  if (Manager() != nullptr) LinkMsg(BuildingInitializedMsgId());
}

void InteractiveBuildingSign::HandleEvents(PXD::CMsg& msg) {
  BuildingManager* m = Manager();
  if (m != nullptr && msg.IsMsg(BuildingInitializedMsgId())) {
    auto* b = static_cast<Building*>(msg.pData);
    if (b != nullptr && m_pStore != nullptr && b->GetGuid32() == m_pStore->m_GUID) {
      UnLinkMsg(BuildingInitializedMsgId());
      BindToBuilding(b);
    }
    return;
  }
  if (!m_EventForceOnFire.IsNull() && msg.IsMsg(m_EventForceOnFire)) {
    HandleBuildingStateChange(BUILDING_STATE_ON_FIRE, true);
    return;
  }
  if (msg.IsMsg(PostSpawnMsgId())) {
    UnLinkMsg(PostSpawnMsgId());
    // The order matters: an unbound sign skips both calls, and one without a record does not try
    // the building. The body runs only when the record exists but its entity does not; the sign
    // then shows the record's state itself and waits.
    if ((m_Flags & kFlagUnbound) == 0 && BindBuildingStorageUnit() && !BindToBuilding(nullptr)) {
      HandleBuildingStateChange(m_pStore->GetVisualState(), false);
      if (m != nullptr) LinkMsg(BuildingInitializedMsgId());
    }
    if (m_pStore == nullptr) HandleBuildingStateChange(BUILDING_STATE_OPEN, false);
  }
  Entity::HandleEvents(msg);
}

// ---- mission override ----------------------------------------------------

BuildingMissionOverride::BuildingMissionOverride(const PXD::CAttributePacket& packet) : Base(packet) {
  m_VenueIDs.Reserve(8);
}

BuildingMissionOverride::~BuildingMissionOverride() {
  UnLinkMsg(m_EventEnable);
  UnLinkMsg(m_EventDisable);
  UnRegisterMsg(m_EventEnable);
  UnRegisterMsg(m_EventDisable);
  if ((m_OverrideFlags & kFlagLiftOnDestroy) != 0) EnableDisableBuildingOverride(false);
}

PXD::CAttributeHandler* BuildingMissionOverride::MakeNew(const PXD::CAttributePacket& packet) {
  return new BuildingMissionOverride(packet);
}

void BuildingMissionOverride::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    // Ids 0 to 7 are eight venue slots, matching the reserved capacity. A 0 marks an empty slot
    // and is left out, so that it cannot match a record whose venue id is 0.
    if (id <= 7) {
      const std::uint32_t venue = it->GetAs_u32();
      if (venue != 0) m_VenueIDs.Add(venue);
    } else if (id == 8) {
      m_OverrideFlags = it->GetAs_u32();
    } else if (id == 9) {
      Framework::Modules::RelinkMsg(*this, m_EventEnable, it->GetAs_char_ptr());
    } else if (id == 10) {
      Framework::Modules::RelinkMsg(*this, m_EventDisable, it->GetAs_char_ptr());
    }
  }
}

// Disabling repeats the same choice of records and bits as enabling, so the venue list and the
// flags must not change in between, or other bits would be cleared than were set.
void BuildingMissionOverride::EnableDisableBuildingOverride(bool bEnable) {
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  const bool close = (m_OverrideFlags & kFlagClose) != 0;
  for (unsigned int i = 0; i < m->GetNumStores(); ++i) {
    BuildingStore* record = m->GetStoreByIndex(i);
    if ((record->m_Flags & BUILDING_FLAG_MISSION_CLOSABLE) != 0) continue;
    const bool listed = m_VenueIDs.Find(record->m_VenueID) >= 0;
    if (!listed && (m_OverrideFlags & kFlagOthersOpposite) == 0) continue;
    // When closing, listed venues get the closed bit and the others, if included, the open bit.
    // When opening it is reversed: for an unlisted venue both values are false, hence equal, and
    // it gets the closed bit.
    const std::uint32_t bit = listed == close ? BUILDING_FLAG_MISSION_CLOSED : BUILDING_FLAG_MISSION_OPEN;
    if (bEnable) {
      record->SetBuildingFlags(bit);
    } else {
      record->ClearBuildingFlags(bit);
    }
    m->UpdateSingleMinimapCrest(record->m_VenueID);
  }
}

void BuildingMissionOverride::HandleEvents(PXD::CMsg& msg) {
  if (!m_EventEnable.IsNull() && msg.IsMsg(m_EventEnable)) {
    EnableDisableBuildingOverride(true);
  } else if (!m_EventDisable.IsNull() && msg.IsMsg(m_EventDisable)) {
    EnableDisableBuildingOverride(false);
  }
  Base::HandleEvents(msg);
}

// ---- ownership test ------------------------------------------------------

TestBuildingOwnership::TestBuildingOwnership(const PXD::CAttributePacket& packet) : Base(packet) {}

// Only m_EventExecute is listened to. The two answers are merely sent, so they have a registration
// to give back but no link.
TestBuildingOwnership::~TestBuildingOwnership() {
  UnLinkMsg(m_EventExecute);
  UnRegisterMsg(m_EventExecute);
  UnRegisterMsg(m_EventSendIfOwnedByFamily);
  UnRegisterMsg(m_EventSendIfNotOwnedByFamily);
}

PXD::CAttributeHandler* TestBuildingOwnership::MakeNew(const PXD::CAttributePacket& packet) {
  return new TestBuildingOwnership(packet);
}

void TestBuildingOwnership::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_BuildingGUID = ToGuid32(it->GetAs_PXDGUID()); break;
      case 1: m_VenueID = static_cast<std::uint16_t>(it->GetAs_u32()); break;
      case 2: m_Flags = static_cast<std::uint16_t>(m_Flags | it->GetAs_u32()); break;
      case 3: m_FamilyToTest = it->GetAs_s32(); break;
      case 4: Framework::Modules::RelinkMsg(*this, m_EventExecute, it->GetAs_char_ptr()); break;
      case 5: Framework::Modules::ReplaceRegistration(m_EventSendIfOwnedByFamily, it->GetAs_char_ptr()); break;
      case 6: Framework::Modules::ReplaceRegistration(m_EventSendIfNotOwnedByFamily, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

// Sends at most one answer. If neither the GUID nor the venue id finds a record, it stays silent
// rather than reporting the building as not owned.
void TestBuildingOwnership::HandleEvents(PXD::CMsg& msg) {
  if (m_EventExecute.IsNull() || !msg.IsMsg(m_EventExecute)) return;
  BuildingManager* m = Manager();
  if (m == nullptr) return;
  const BuildingStore* record = m_BuildingGUID.m_data != 0 ? m->GetStoreByGUID(m_BuildingGUID, false) : nullptr;
  if (record == nullptr && m_VenueID != 0) {
    const std::uint32_t type = static_cast<std::uint32_t>(m_Flags) * 64;
    record = m->GetStoreByVenueID(m_VenueID, &type, nullptr);
  }
  if (record == nullptr) return;
  const PXD::CEventId& answer =
      record->m_ControllingFamily == m_FamilyToTest ? m_EventSendIfOwnedByFamily : m_EventSendIfNotOwnedByFamily;
  if (!answer.IsNull()) PXD::SendMsg(answer);
}

// ---- tuning --------------------------------------------------------------

BuildingManagerTunableData::BuildingManagerTunableData(const PXD::CAttributePacket& packet) : Base(packet) {
  LinkMsgOnce(PostSpawnMsgId());
}

BuildingManagerTunableData::~BuildingManagerTunableData() { UnLinkMsg(PostSpawnMsgId()); }

PXD::CAttributeHandler* BuildingManagerTunableData::MakeNew(const PXD::CAttributePacket& packet) {
  return new BuildingManagerTunableData(packet);
}

void BuildingManagerTunableData::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  BuildingManager* m = Manager();
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // The value is written straight into the manager, so it outlasts this object; without a
    // manager it is dropped.
    if (it->GetCommandId() == 0 && m != nullptr) m->m_NumHoursToRebuild = it->GetAs_u32();
  }
}

void BuildingManagerTunableData::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PostSpawnMsgId())) {
    UnLinkMsg(PostSpawnMsgId());
    // The attributes have done all the work by now. Returning right after the delete request keeps
    // the base handler from running on this object.
    PXD::CEventHandler::Delete(this);
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
