/*
 * Holds the place of a character until its stream has loaded, then asks an NPCManager to make that
 * character. HandleAttributes reads the packet and links the stream message, and HandleEvents
 * answers that message with Activate, which goes on to Create. The finished character comes back
 * as a message rather than a return value, and PostCreate checks its class, hands over the proxy's
 * id and stream lifetime and lets the proxy go. Subclasses steer this through GetSpawnGUID,
 * GetClassIDToSpawn and ProxyResultIsValid. m_Flags carries the outcome from one step to the next,
 * so the packet must be read before the stream message arrives.
 */
#include "modules/proxies/entity_proxy.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/proxies/list_chooser.h"

namespace TULM::Modules {

namespace {

using Common::guid128_t;
using Framework::SimManager;

// Registers the message on first use and returns the same id from then on, so linking, unlinking
// and comparing all work on one shared id.
PXD::CEventId& PostSpawnId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

}  // namespace

// ---------------------------------------------------------------------------
// EntityProxy

EntityProxy::EntityProxy(const PXD::CAttributePacket& packet) : Base(packet) {
  LinkMsg(NPCManager::iMsgManagedEntityCreated());
  LinkMsg(PostSpawnId());
  // Remembers the link, because the post-spawn handler drops it early and the destructor must not
  // drop it a second time.
  m_postSpawnLinked = true;
}

// Undoes only the links that still stand: the two bool members follow the links that HandleEvents
// may already have removed.
EntityProxy::~EntityProxy() {
  Framework::Modules::ReleaseRegisteredId(m_EventNPCDeath);
  UnLinkMsg(NPCManager::iMsgManagedEntityCreated());
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnId());
  if (m_streamLinked) {
    if (Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr())
      streams->UnLinkStreamMsg(GetStreamHandle(), kStreamLoadCompleteMask, *this);
  }
  m_pOwner.ClearSafePtr();
}

bool EntityProxy::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

// Flags are only ever added here, so a command with value 0 does not clear a flag that a subclass
// set earlier, such as the kFlagSpawnSelf from the BuildingOwnerProxy constructor.
void EntityProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kCmdSpawnSelf && it->GetAs_u8() != 0) m_Flags |= kFlagSpawnSelf;
    if (it->GetCommandId() == kCmdDeathPerVenue && it->GetAs_u8() != 0) m_Flags |= kFlagDeathPerVenue;
  }
  for (PXD::CAttributeCommandIterator it(packet, kSentientSectionId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != kCmdDeathMessage) continue;
    PXD::CEventHandler::ReplaceRegisteredMsg(m_EventNPCDeath, it->GetAs_char_ptr());
    // The first death message in the section wins; later ones are not read.
    break;
  }
  // Has to follow the loops above, which may have just set kFlagDeathPerVenue. Blocked makes
  // Activate refuse the spawn, while Dead makes the post-spawn handler send the death message and
  // delete the proxy.
  if ((m_Flags & kFlagDeathPerVenue) != 0) {
    BuildingManager* buildings = BuildingManager::GetSingletonPtr();
    if (buildings != nullptr && buildings->WasNPCDeathRecorded(*this)) m_Flags |= kFlagBlocked | kFlagDead;
  }
  if (Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr()) {
    streams->LinkStreamMsg(GetStreamHandle(), kStreamLoadCompleteMask, *this);
    m_streamLinked = true;
  }
}

void EntityProxy::HideFromFind() {
  // Recorded only after construction: hidden once the records exist.
  if (SimManager* sim = SimManager::GetSingletonPtr()) sim->HideEntityFromFind(this);
}

// Replaces the owner on every call. With a null owner, as on the stream-load path, the created and
// cancelled messages are passed on to nobody.
CreationResult EntityProxy::Activate(Framework::Base* owner, PXD::CAttributeHandler** pSpawnedHandler) {
  HideFromFind();
  m_pOwner = SafePtr<Framework::Base>(owner);
  if (pSpawnedHandler != nullptr) *pSpawnedHandler = nullptr;
  // Returns before Create, whose failure path would delete the proxy. A blocked proxy thus lives
  // on until the post-spawn message, where a dead character's death is still announced.
  if ((m_Flags & kFlagBlocked) != 0) {
    SimManager::ReportChannel().Print("EntityProxy %08X: creation blocked\n", m_InstanceId.m_data[3]);
    return ENTITY_PROXY_CREATION_ATTEMPT_BLOCKED;
  }
  const CreationResult result = Create(pSpawnedHandler);
  SimManager::ReportChannel().Print("EntityProxy %08X: creation asked, result %d\n", m_InstanceId.m_data[3],
                                    static_cast<int>(result));
  return result;
}

void EntityProxy::DeleteUnlessPersistent() {
  if ((m_Flags & kFlagPersistent) == 0) PXD::CEventHandler::Delete(this);
}

// Starts from the earliest failure and improves the result as each step succeeds: 8 when there is
// no spawn id or no manager for it, 4 when a manager exists but the proxy's packet is not found or
// the request is refused, 2 when the manager takes the request. The out pointer is only set to
// null, since the character is delivered through the created message.
CreationResult EntityProxy::Create(PXD::CAttributeHandler** out) {
  if (out != nullptr) *out = nullptr;
  // Cleared before the manager is asked, so that a later kFlagAccepted speaks for this attempt and
  // not for a previous one.
  m_Flags &= ~kFlagAccepted;
  CreationResult result = ENTITY_PROXY_INVALID_GUID_FOR_SPAWN;
  const guid128_t ownId = m_InstanceId;
  // A self-spawning proxy asks for its own id and finds the manager by class; the others let
  // GetSpawnGUID pick an id and find the manager by that id.
  const guid128_t* spawnId = (m_Flags & kFlagSpawnSelf) != 0 ? &ownId : GetSpawnGUID();
  if (spawnId != nullptr && !spawnId->IsClear()) {
    NPCManager* manager = (m_Flags & kFlagSpawnSelf) != 0 ? NPCManager::GetManager(GetClassIDToSpawn())
                                                          : NPCManager::GetManager(*spawnId);
    if (manager != nullptr) {
      result = ENTITY_PROXY_SCHEDULE_FAILED;
      const SimManager* sim = SimManager::GetSingletonPtr();
      if (const PXD::CAttributePacket* own = sim != nullptr ? sim->GetAttributePacket(ownId) : nullptr) {
        // The priority comes from the proxy's own packet, even when the character is made from
        // another id.
        if (manager->Create(*spawnId, NPCManager::FindModelPriority(*own), this, 0))
          result = ENTITY_PROXY_SCHEDULED_OR_CREATED;
      }
    }
  }
  // Each failure ends here, so a proxy that got no character goes too, unless it is persistent.
  if (result != ENTITY_PROXY_SCHEDULED_OR_CREATED) DeleteUnlessPersistent();
  return result;
}

bool EntityProxy::MatchesClassID(const PXD::CAttributeHandler* entity, std::uint32_t classId) {
  void* out = nullptr;
  return entity != nullptr &&
         SimManager::QueryEntityInterface(const_cast<PXD::CAttributeHandler*>(entity), classId, out) && out != nullptr;
}

// Clears the result first, so callers can test IsClear to learn that no building was named. It
// reads the stored packet of the proxy's own id and takes the first building command in the NPC
// section.
void EntityProxy::FindBuildingGUIDInNPCData(guid128_t& resultGUID) const {
  resultGUID = guid128_t(0, 0, 0, 0);
  const SimManager* sim = SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* own = sim != nullptr ? sim->GetAttributePacket(m_InstanceId, false) : nullptr;
  if (own == nullptr) return;
  for (PXD::CAttributeCommandIterator it(*own, kNPCSectionId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != kCmdBuildingGUID) continue;
    resultGUID = it->GetAs_PXDGUID();
    return;
  }
}

// Accepts or rejects a finished character and returns false for null or a wrong class. The base
// ProxyResultIsValid refuses everything, so a subclass has to override it before any character can
// pass.
bool EntityProxy::PostCreate(Framework::Base* pEnt) {
  if (pEnt == nullptr) return false;
  SimManager* sim = SimManager::GetSingletonPtr();
  // A self-spawned character was requested under the proxy's own id; only one made from another id
  // needs the attributes placed on the proxy.
  if ((m_Flags & kFlagSpawnSelf) == 0 && sim != nullptr) {
    if (const PXD::CAttributePacket* own = sim->GetAttributePacket(m_InstanceId)) pEnt->HandleAttributesFromProxy(*own);
  }
  if (!ProxyResultIsValid(pEnt)) {
    SimManager::ReportChannel().Print("EntityProxy %08X: a character of the wrong class is deleted\n",
                                      m_InstanceId.m_data[3]);
    PXD::CEventHandler::Delete(pEnt);
    return false;
  }
  SimManager::ReportChannel().Print("EntityProxy %08X: character made\n", m_InstanceId.m_data[3]);
  // BuildingGangsterProxy::HandleEvents reads this flag to learn that the character passed the
  // class check.
  m_Flags |= kFlagAccepted;
  // Comes after the class check, so a rejected character never takes over the proxy's id, and
  // before the proxy is let go, because the id and the stream handle are the proxy's own.
  if ((m_Flags & kFlagSpawnSelf) == 0 && sim != nullptr) {
    sim->OverrideEntityGuid(pEnt, m_InstanceId);
    sim->AssociateEntityLifetimeWithStream(pEnt, GetStreamHandle());
  }
  if ((m_Flags & kFlagDeathPerVenue) != 0) {
    if (NPC* npc = Framework::_QueryInterface<NPC>(pEnt, NPC::kInterfaceId)) npc->m_flags2 |= kNPCFlag2ReportDeath;
  }
  DeleteUnlessPersistent();
  return true;
}

void EntityProxy::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(Framework::iMsgStreamLoadComplete)) {
    // Unlinks before Activate, which may end in the proxy's deletion; clearing the flag keeps the
    // destructor from unlinking again.
    if (m_streamLinked) {
      if (Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr())
        streams->UnLinkStreamMsg(GetStreamHandle(), kStreamLoadCompleteMask, *this);
      m_streamLinked = false;
    }
    Activate(nullptr, nullptr);
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) {
    auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    Framework::Base* entity = data != nullptr ? data->GetBase() : nullptr;
    PostCreate(entity);
    if (Framework::Base* owner = m_pOwner.Get()) {
      Framework::BasePtrMsgData created(entity);
      PXD::CEventHandler::SendMsgToEventHandler(NPCManager::iMsgManagedEntityCreated(), owner, &created);
      Framework::BasePtrMsgData spawned(entity);
      // Fetches the owner again, because handling the first message may have destroyed it; the
      // safe pointer then gives null and the second message is skipped.
      if (Framework::Base* still = m_pOwner.Get())
        PXD::CEventHandler::SendMsgToEventHandler(NPCManager::iMsgManagedEntityPostSpawn(), still, &spawned);
    }
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) {
    if (Framework::Base* owner = m_pOwner.Get()) {
      PXD::CEventHandler::SendMsgToEventHandler(NPCManager::iMsgManagedEntityCancelled(), owner, msg.pData);
      DeleteUnlessPersistent();
    }
    return;
  }
  // Runs once per proxy, as the link and its flag are dropped at the start.
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnId())) {
    UnLinkMsg(PostSpawnId());
    m_postSpawnLinked = false;
    HideFromFind();
    if ((m_Flags & kFlagDead) != 0) {
      SimManager::ReportChannel().Print("EntityProxy %08X: the character is dead%s\n", m_InstanceId.m_data[3],
                                        m_EventNPCDeath.IsNull() ? "" : ", death message sent");
      if (!m_EventNPCDeath.IsNull()) PXD::SendMsg(m_EventNPCDeath);
      // Ignores kFlagPersistent: a proxy for a dead character has nothing left to spawn.
      PXD::CEventHandler::Delete(this);
    }
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// Building owner proxies

BuildingOwnerProxy::BuildingOwnerProxy(const PXD::CAttributePacket& packet) : EntityProxy(packet) {
  // Makes Create use the proxy's own id and the class from GetClassIDToSpawn, so the owner proxies
  // need no GetSpawnGUID.
  m_Flags |= kFlagSpawnSelf;
}

void BuildingOwnerProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  FindBuildingGUIDInNPCData(m_BuildingGUID);
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (!m_BuildingGUID.IsClear() && buildings != nullptr) {
    if (const Building* building = buildings->LookupBuilding(ToGuid32(m_BuildingGUID))) {
      // One matching bit is enough. Store flags of 0x00010000 give 0x00010000 under the mask
      // 0x60C10000, so the owner is blocked and counted as dead; flags of 0x00020000 give 0 and
      // the owner may spawn. The base call below only adds flags, so this decision stands.
      if ((building->GetStore().m_Flags & kOwnerAbsentFlags) != 0) m_Flags |= kFlagBlocked | kFlagDead;
    }
  }
  EntityProxy::HandleAttributes(packet);
}

PXD::CAttributeHandler* BuildingOwnerPedProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new BuildingOwnerPedProxy(packet);
}
bool BuildingOwnerPedProxy::ProxyResultIsValid(const PXD::CAttributeHandler* entity) const {
  return MatchesClassID(entity, kSpawnClassId);
}

PXD::CAttributeHandler* BuildingOwnerGangsterProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new BuildingOwnerGangsterProxy(packet);
}
bool BuildingOwnerGangsterProxy::ProxyResultIsValid(const PXD::CAttributeHandler* entity) const {
  return MatchesClassID(entity, kSpawnClassId);
}

// ---------------------------------------------------------------------------
// BuildingGangsterProxy

PXD::CAttributeHandler* BuildingGangsterProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new BuildingGangsterProxy(packet);
}

void BuildingGangsterProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  // kClassId is this class's own here, so commands 0 and 1 mean building and list, while the base
  // reads 0 and 1 of the EntityProxy section as its two switches.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kCmdBuilding) m_BuildingGuid = ToGuid32(it->GetAs_PXDGUID());
    if (it->GetCommandId() == kCmdList) m_ListGuid = it->GetAs_PXDGUID();
  }
  EntityProxy::HandleAttributes(packet);
}

bool BuildingGangsterProxy::ProxyResultIsValid(const PXD::CAttributeHandler* entity) const {
  return MatchesClassID(entity, kSpawnClassId);
}

// Falls back to the building in the NPC section only for a self-spawning proxy, and keeps the id
// found for later calls. Returns null when no building is known or there is no building manager.
BuildingStore* BuildingGangsterProxy::FindStore() {
  if (m_BuildingGuid.m_data == 0 && (m_Flags & kFlagSpawnSelf) != 0) {
    guid128_t building;
    FindBuildingGUIDInNPCData(building);
    m_BuildingGuid = ToGuid32(building);
  }
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (m_BuildingGuid.m_data == 0 || buildings == nullptr) return nullptr;
  return buildings->GetStoreByGUID(m_BuildingGuid, false);
}

// Finds the store, then lets the list choose a character for the family that holds it. Null, for
// want of a store or a list, becomes ENTITY_PROXY_INVALID_GUID_FOR_SPAWN in Create.
const guid128_t* BuildingGangsterProxy::GetSpawnGUID() {
  m_pStore = FindStore();
  if (m_pStore == nullptr || m_ListGuid.IsClear()) return nullptr;
  ListChoiceInfo info;
  info.m_Family = static_cast<FamilyType>(m_pStore->m_ControllingFamily);
  // A business no family controls is judged by the primary family of its neighborhood.
  if (info.m_Family == FAMILY_TYPE_NONE) {
    const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
    if (hoods != nullptr)
      info.m_Family = static_cast<FamilyType>(
          hoods->FindNeighborhoodPrimaryFamily(static_cast<NeighborhoodType>(m_pStore->m_Neighborhood)));
  }
  info.m_GuidBuilding = m_pStore->m_GUID;
  const guid128_t* chosen = GenericListChooser::ChooseEntry(&info, &m_ListGuid, GetStreamHandle());
  if (chosen != nullptr && !chosen->IsClear())
    SimManager::ReportChannel().Print("BuildingGangsterProxy %08X: family %d chooses %08X\n", m_InstanceId.m_data[3],
                                      static_cast<int>(info.m_Family), chosen->m_data[3]);
  else
    SimManager::ReportChannel().Print("BuildingGangsterProxy %08X: family %d chooses nobody\n", m_InstanceId.m_data[3],
                                      static_cast<int>(info.m_Family));
  return chosen;
}

// Keeps a parent building the gangster already has. The alert test is separate, so such a gangster
// is still sent after the first player while the alert time is above zero.
void BuildingGangsterProxy::BindGangsterToBuilding(NPC& gangster, Building& building) {
  if (gangster.GetParentBuilding() == nullptr) {
    gangster.SetParentBuilding(&building);
    gangster.m_buildingGUID = building.GetInstanceId();
  }
  if (building.m_NumSecondsToAlertStatusEnd > 0.0f) {
    gangster.m_EOITarget = GetFirstPlayer();
    gangster.m_flags |= kNPCFlagGoForTarget;
  }
}

void BuildingGangsterProxy::HandleEvents(PXD::CMsg& msg) {
  // The base must run first, since its PostCreate sets the kFlagAccepted tested next; a rejected
  // character has already been given up for deletion and must not be bound.
  EntityProxy::HandleEvents(msg);
  if (!msg.IsMsg(NPCManager::iMsgManagedEntityCreated()) || (m_Flags & kFlagAccepted) == 0) return;
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  NPC* gangster = Framework::_QueryInterface<NPC>(data != nullptr ? data->GetBase() : nullptr, NPC::kInterfaceId);
  if (gangster == nullptr) return;
  // A self-spawning proxy never went through GetSpawnGUID in Create, so its store may still have
  // to be looked up.
  if (m_pStore == nullptr) m_pStore = FindStore();
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  Building* building = m_pStore != nullptr && buildings != nullptr ? buildings->LookupBuilding(m_pStore->m_GUID) : nullptr;
  if (IsTiedToBuilding() && building != nullptr) BindGangsterToBuilding(*gangster, *building);
}

}  // namespace TULM::Modules
