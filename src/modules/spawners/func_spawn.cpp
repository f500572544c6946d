/*
 * Creates an entity at a placed point when a message arrives and reports it through an output
 * message. FuncSpawn takes one of two paths: ids that have an NPC manager are requested and
 * completed later by that manager's notices, while the others are built, placed and announced
 * within the same call. The pending flag links a request to its notices and blocks new requests
 * until one of them clears it. BuddySpawn answers the same notices, adds a name and rank to the
 * NPC, and enters itself in the list kept by BuddySpawnerManager.
 */
#include "modules/spawners/func_spawn.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "modules/item/item.h"
#include "modules/item/item_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/proxies/entity_proxy.h"
#include "modules/spawners/buddy_spawner_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;
using Common::guid128_t;
using Framework::SimManager;

// Gives both spawners a valid rotation until a placement matrix has been read.
ZwMatrix Identity() {
  ZwMatrix m;
  m.right = ZwV3d{1.0f, 0.0f, 0.0f};
  m.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m.at = ZwV3d{0.0f, 0.0f, 1.0f};
  m.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  return m;
}

// The point and rotation of the placement matrix: its axes orthonormalised,
// its position kept apart.
void ReadPoint(const PXD::CAttributePacket& packet, ZwMatrix& rotation, ZwV3d& position) {
  // Read into a local first: a packet without a placement matrix leaves the caller's rotation and
  // position as they were.
  ZwMatrix placed;
  if (!FM::ReadPlacementMatrix(packet, placed, true)) return;
  position = placed.pos;
  rotation = placed;
  rotation.pos = ZwV3d{0.0f, 0.0f, 0.0f};
}

// The classes the item manager makes.
bool HandledByItems(std::uint32_t classId) {
  return classId == Item::kClassId || classId == Common::HashString_SDBM("Gun");
}

// The cast is unchecked, so this may be used only on messages whose data is a BasePtrMsgData, such
// as the manager's created and post-spawn notices. A message without data gives null.
Framework::Base* PayloadBase(const PXD::CMsg& msg) {
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  return data != nullptr ? data->GetBase() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// FuncSpawn

FuncSpawn::FuncSpawn(const PXD::CAttributePacket& packet) : Base(packet), m_rotation(Identity()) {}

// The two ids are released differently because the input message is linked to this object, while
// the output message is only registered for sending.
FuncSpawn::~FuncSpawn() {
  FM::ReleaseLinkedId(*this, m_targetName);
  FM::ReleaseRegisteredId(m_entityCreated);
}

PXD::CAttributeHandler* FuncSpawn::MakeNew(const PXD::CAttributePacket& packet) { return new FuncSpawn(packet); }

bool FuncSpawn::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void FuncSpawn::HandleAttributes(const PXD::CAttributePacket& packet) {
  ReadPoint(packet, m_rotation, m_position);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdEntityCreated: FM::ReplaceRegistration(m_entityCreated, it->GetAs_char_ptr()); break;
      case kCmdSpawnTarget: m_spawnTarget = it->GetAs_PXDGUID(); break;
      // This replaces the whole word, which also holds the pending and through-proxy bits that
      // SpawnEntity sets at run time.
      case kCmdFlags: m_funcSpawnFlags.mFlags = it->GetAs_u32(); break;
      default: break;
    }
  }
}

// Live entities are searched first. The hidden list is consulted only with kFlagThroughProxy set,
// as SpawnEntity does once a spawn has produced a proxy.
Framework::Base* FuncSpawn::GetExistingSpawnedEntity(const guid128_t& id) const {
  const SimManager* sim = SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  if (Framework::Base* live = sim->FindBase(id)) return live;
  if ((m_funcSpawnFlags.mFlags & kFlagThroughProxy) != 0)
    return Framework::Base::SafeCastToBasePtr(sim->FindInHiddenEntityList(id));
  return nullptr;
}

// Without force a message that is already set wins, and the result is false. With force the old
// registration is replaced.
bool FuncSpawn::SetEntityCreatedMessage(const char* name, bool force) {
  if (!force && !m_entityCreated.IsNull()) return false;
  FM::ReplaceRegistration(m_entityCreated, name);
  return true;
}

void FuncSpawn::Place(Framework::Base* base, bool ground) {
  auto* entity = Framework::_QueryInterface<Framework::Entity>(base, Framework::Entity::kClassId);
  if (entity == nullptr) return;
  entity->SetRotation(m_rotation);
  if (ground) {
    // The corrected height stays for later spawns.
    if (auto* car = Framework::_QueryInterface<Vehicles::WhiteboxCar>(entity, Vehicles::WhiteboxCar::kClassId))
      car->InitializeVehicleHeight(m_position);
  }
  // The position is set last because the height step above may have changed m_position; set
  // earlier, a car would keep the uncorrected height.
  entity->SetPosition(m_position);
}

// A null entity skips only the report line. The output message is still sent, with a null entity
// in its payload, so receivers must expect that.
void FuncSpawn::Announce(Framework::Base* entity) {
  if (entity != nullptr) {
    const ZwV3d& p = m_position;
    SimManager::ReportChannel().Print("FuncSpawn %08X: spawned %08X at (%.2f, %.2f, %.2f)\n", GetInstanceId().m_data[3],
                                      entity->GetInstanceId().m_data[3], static_cast<double>(p.x),
                                      static_cast<double>(p.y), static_cast<double>(p.z));
  }
  if (m_entityCreated.IsNull()) return;
  Framework::BasePtrMsgData payload(entity);
  FM::SendOutput(m_entityCreated, &payload, "FuncSpawn");
}

// Force bypasses only the only-one test; a request still pending blocks every call. With
// kFlagOnlyOne set, a second trigger does nothing while the entity with this id exists, and spawns
// again once it is gone.
void FuncSpawn::SpawnEntity(const guid128_t& id, bool force) {
  if ((m_funcSpawnFlags.mFlags & kFlagPending) != 0) return;
  if (!force && (m_funcSpawnFlags.mFlags & kFlagOnlyOne) != 0 && GetExistingSpawnedEntity(id) != nullptr) return;
  if (NPCManager* manager = NPCManager::GetManager(id)) {
    // Set before Create, not after: the post-spawn notice may arrive inside Create and clear it.
    // Setting it afterwards would leave it on with no notice to come, and each later trigger would
    // be dropped at the top.
    m_funcSpawnFlags.mFlags |= kFlagPending;
    const bool accepted = manager->Create(id, kPriorityInvalid, this, 0);
    if (!accepted) m_funcSpawnFlags.mFlags &= ~kFlagPending;
    // The budget may build the entity inside Create and answer before it
    // returns: the post-spawn notice has then cleared the pending flag.
    const char* outcome = !accepted ? "refused" : (m_funcSpawnFlags.mFlags & kFlagPending) != 0 ? "pending" : "done";
    SimManager::ReportChannel().Print("FuncSpawn %08X: creation of %08X %s\n", GetInstanceId().m_data[3], id.m_data[3],
                                      outcome);
    // Placing and announcing are left to HandleEvents, which does them when the manager's notices
    // arrive.
    return;
  }
  SimManager* sim = SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(id) : nullptr;
  if (packet == nullptr) return;
  Framework::Base* made = nullptr;
  if (HandledByItems(packet->GetIdOfClassToCreate())) {
    if (ItemManager* items = ItemManager::GetSingletonPtr()) made = items->SpawnItem(id, GetStreamHandle(), false, nullptr, false);
  }
  // Also reached by an item or gun when there is no item manager or it returned nothing; the
  // simulation then spawns it like any other entity.
  if (made == nullptr) {
    PXD::CAttributeHandler* h = sim->SpawnEntity(id, false);
    if (auto* proxy = Framework::_QueryInterface<EntityProxy>(Framework::Base::SafeCastToBasePtr(h), EntityProxy::kClassId)) {
      m_funcSpawnFlags.mFlags |= kFlagThroughProxy;
      // Activate receives the address of h and may replace the handler, so made is read from h
      // only afterwards.
      proxy->Activate(this, &h);
    }
    made = Framework::Base::SafeCastToBasePtr(h);
  }
  // Anything that is not an Entity has no position to set, so it is neither placed, announced nor
  // tied to the stream.
  if (Framework::_QueryInterface<Framework::Entity>(made, Framework::Entity::kClassId) == nullptr) return;
  // Placed before it is announced, so that receivers find it at its final point and the report
  // prints the corrected height.
  Place(made, true);
  Announce(made);
  if ((m_funcSpawnFlags.mFlags & kFlagTieToStream) != 0)
    sim->AssociateEntityLifetimeWithStream(made, SimManager::StreamHandleForEntity(this));
}

void FuncSpawn::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(NPCManager::iMsgManagedEntityPostSpawn())) {
    // Cleared first, so a receiver of the output message below can already trigger the next spawn.
    m_funcSpawnFlags.mFlags &= ~kFlagPending;
    Framework::Base* entity = PayloadBase(msg);
    SimManager* sim = SimManager::GetSingletonPtr();
    if (entity != nullptr && sim != nullptr && (m_funcSpawnFlags.mFlags & kFlagTieToStream) != 0)
      sim->AssociateEntityLifetimeWithStream(entity, SimManager::StreamHandleForEntity(this));
    Announce(entity);
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) {
    // The managed path sets the transform here; the post-spawn branch relies on it and does not
    // place the entity again.
    Place(PayloadBase(msg), true);
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) {
    // Frees the spawner for another trigger. No output message is sent for a cancelled creation.
    m_funcSpawnFlags.mFlags &= ~kFlagPending;
    SimManager::ReportChannel().Print("FuncSpawn %08X: creation cancelled\n", GetInstanceId().m_data[3]);
    return;
  }
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    // Force is false, so a message from the level respects kFlagOnlyOne.
    SpawnEntity(m_spawnTarget, false);
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// BuddySpawn

BuddySpawn::BuddySpawn(const PXD::CAttributePacket& packet) : Base(packet), m_rotation(Identity()) {}

BuddySpawn::~BuddySpawn() {
  // The manager may already be gone, so it is fetched again here. While it exists, the entry has
  // to be removed, as the list holds plain pointers.
  if (m_registered) {
    if (BuddySpawnerManager* manager = BuddySpawnerManager::GetSingletonPtr()) manager->UnRegisterBuddySpawner(this);
  }
  FM::ReleaseLinkedId(*this, m_targetName);
  FM::ReleaseRegisteredId(m_entityCreated);
}

PXD::CAttributeHandler* BuddySpawn::MakeNew(const PXD::CAttributePacket& packet) { return new BuddySpawn(packet); }

void BuddySpawn::HandleAttributes(const PXD::CAttributePacket& packet) {
  ReadPoint(packet, m_rotation, m_position);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdEntityCreated: FM::ReplaceRegistration(m_entityCreated, it->GetAs_char_ptr()); break;
      case kCmdAssociate: m_AssociateSpawnTarget = it->GetAs_PXDGUID(); break;
      case kCmdSoldier: m_SoldierSpawnTarget = it->GetAs_PXDGUID(); break;
      case kCmdCapo: m_CapoSpawnTarget = it->GetAs_PXDGUID(); break;
      case kCmdUnderboss: m_UnderbossSpawnTarget = it->GetAs_PXDGUID(); break;
      case kCmdDon: m_DonSpawnTarget = it->GetAs_PXDGUID(); break;
      case kCmdZone: m_zone = it->GetAs_u32(); break;
      case kCmdRadius: m_radius = it->GetAs_u32(); break;
      case kCmdPlayersNeeded: m_players_needed = it->GetAs_u32(); break;
      case kCmdFlags: m_buddySpawnFlags.mFlags = it->GetAs_u32(); break;
      default: break;
    }
  }
  // The flag keeps later attribute packets from adding a second entry. If no manager exists yet,
  // it stays false and the next packet tries again.
  if (!m_registered) {
    if (BuddySpawnerManager* manager = BuddySpawnerManager::GetSingletonPtr()) {
      manager->RegisterBuddySpawner(this);
      m_registered = true;
    }
  }
}

void BuddySpawn::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) {
    // Unlike FuncSpawn::Place, this applies the point as it was read, with no height correction
    // for cars.
    if (auto* entity = Framework::_QueryInterface<Framework::Entity>(PayloadBase(msg), Framework::Entity::kClassId)) {
      entity->SetRotation(m_rotation);
      entity->SetPosition(m_position);
    }
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityPostSpawn())) {
    // The bits are FuncSpawn's, applied to this class's own flag word, so both classes must keep
    // the same layout.
    m_buddySpawnFlags.mFlags &= ~FuncSpawn::kFlagPending;
    Framework::Base* entity = PayloadBase(msg);
    // Name and rank are written before the output message goes out, so its receivers see them set.
    if (NPC* npc = Framework::_QueryInterface<NPC>(entity, NPC::kInterfaceId)) {
      npc->m_hudName = m_buddyName;
      npc->m_properties[kRankProperty] = m_buddyRank;
    }
    SimManager* sim = SimManager::GetSingletonPtr();
    if (entity != nullptr && sim != nullptr && (m_buddySpawnFlags.mFlags & FuncSpawn::kFlagTieToStream) != 0)
      sim->AssociateEntityLifetimeWithStream(entity, SimManager::StreamHandleForEntity(this));
    if (!m_entityCreated.IsNull()) {
      Framework::BasePtrMsgData payload(entity);
      FM::SendOutput(m_entityCreated, &payload, "BuddySpawn");
    }
    return;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) {
    m_buddySpawnFlags.mFlags &= ~FuncSpawn::kFlagPending;
    return;
  }
  Base::HandleEvents(msg);
}

// ---------------------------------------------------------------------------
// BuddySpawnerManager

BuddySpawnerManager::BuddySpawnerManager() {
  RegisterMsg(iMsgBuddySpawn, "iMsgBuddySpawn");
  LinkMsg(iMsgBuddySpawn);
}

// Undoes the constructor in reverse: the link goes first, while the id is still registered.
BuddySpawnerManager::~BuddySpawnerManager() {
  UnLinkMsg(iMsgBuddySpawn);
  UnRegisterMsg(iMsgBuddySpawn);
}

void BuddySpawnerManager::HandleEvents(PXD::CMsg&) {}

// The list does not own the spawns and does not check for duplicates; BuddySpawn's own
// m_registered flag keeps it to one entry each.
void BuddySpawnerManager::RegisterBuddySpawner(BuddySpawn* spawn) { m_buddyspawn_arr.Add(spawn); }

void BuddySpawnerManager::UnRegisterBuddySpawner(BuddySpawn* spawn) {
  // A negative index means the spawn is not listed, and the call then changes nothing.
  const int i = m_buddyspawn_arr.Find(spawn);
  if (i >= 0) m_buddyspawn_arr.Delete(static_cast<unsigned int>(i));
}

}  // namespace TULM::Modules
