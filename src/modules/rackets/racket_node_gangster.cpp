/*
 * Chooses which gangster a racket's proxy spawns, by the family in control, and ties the created
 * gangster to its building. RacketNodeGangsterList is a table from family to spawn id.
 * RacketNodeGangsterProxy finds the controlling family through its store or racket node, looks it
 * up in the list and keeps the chosen id; once the creation message arrives, it binds the new NPC
 * to the building.
 */
#include "modules/rackets/racket_node_gangster.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/rackets/racket.h"
#include "modules/rackets/racket_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

KZ::Core::Debug::Channel& Channel() { return RacketManager::ReportChannel(); }

}  // namespace

PXD::CAttributeHandler* RacketNodeGangsterList::MakeNew(const PXD::CAttributePacket& packet) {
  return new RacketNodeGangsterList(packet);
}

void RacketNodeGangsterList::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Commands come in pairs: the even one holds a family and the odd one after it the spawn for
  // that family. Command 4 sets the family of entry 2 and command 5 its spawn.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t c = it->GetCommandId();
    // Keeps c / 2 inside m_Entries; higher commands are ignored.
    if (c >= 2 * kNumEntries) continue;
    if (c % 2 == 0) {
      m_Entries[c / 2].family = static_cast<FamilyType>(it->GetAs_s32());
    } else {
      m_Entries[c / 2].spawn = it->GetAs_PXDGUID();
    }
  }
}

bool RacketNodeGangsterList::QueryInterface(std::uint32_t interfaceId, void*& out) {
  // Answering to the class id is what lets the proxy's GetSpawnGUID recognise a list; any other id
  // is passed to the base.
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// The first entry for the family wins if it is listed twice, and null means it is not listed. The
// pointer leads into the list itself, so it is good only as long as the list lives.
const Common::guid128_t* RacketNodeGangsterList::GetSpawnGUID(FamilyType family) const {
  for (const Entry& e : m_Entries)
    if (e.family == family) return &e.spawn;
  return nullptr;
}

PXD::CAttributeHandler* RacketNodeGangsterProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new RacketNodeGangsterProxy(packet);
}

void RacketNodeGangsterProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The three ids are read before the base class handles the packet, so whatever it does there
  // already finds them set.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_RacketNodeGuid = it->GetAs_PXDGUID(); break;
      case 1: m_BuildingGuid = it->GetAs_PXDGUID(); break;
      case 2: m_GangsterListGuid = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
  EntityProxy::HandleAttributes(packet);
}

bool RacketNodeGangsterProxy::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return EntityProxy::QueryInterface(interfaceId, out);
}

// The null test must come first, since MatchesClassID is given the handler itself.
bool RacketNodeGangsterProxy::ProxyResultIsValid(const PXD::CAttributeHandler* handler) const {
  return handler != nullptr && MatchesClassID(handler, kSpawnClassId);
}

// The result points to m_chosen, so a later call that finds a spawn overwrites it. Null means
// there is no simulation manager, no list, no store or node to give a family, or no entry for that
// family.
const Common::guid128_t* RacketNodeGangsterProxy::GetSpawnGUID() {
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  const BuildingStore* store =
      buildings != nullptr && !m_BuildingGuid.IsClear() ? buildings->GetStoreByGUID(Common::ToGuid32(m_BuildingGuid), false)
                                                        : nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  const RacketNode* node = nullptr;
  // The racket node is only a fallback: it is looked up when the building gives no store, and the
  // family then comes from the node.
  if (store == nullptr && !m_RacketNodeGuid.IsClear())
    node = Framework::_QueryInterface<RacketNode>(sim->FindBase(m_RacketNodeGuid), RacketNode::kClassId);
  if (m_GangsterListGuid.IsClear()) return nullptr;
  // Records whether the list existed before the lookup, which decides at the end whether it is
  // deleted again.
  bool wasLive = false;
  PXD::CAttributeHandler* handler = sim->FindOrCreateAttributeHandler(m_GangsterListGuid, wasLive);
  Framework::Base* base = Framework::Base::SafeCastToBasePtr(handler);
  const auto* list = Framework::_QueryInterface<RacketNodeGangsterList>(base, RacketNodeGangsterList::kClassId);
  const Common::guid128_t* result = nullptr;
  if ((store != nullptr || node != nullptr) && list != nullptr) {
    const FamilyType family =
        store != nullptr ? static_cast<FamilyType>(store->m_ControllingFamily) : node->GetControllingFamily();
    if (const Common::guid128_t* spawn = list->GetSpawnGUID(family)) {
      // Copied because spawn points into the list, which may be deleted before this method
      // returns.
      m_chosen = *spawn;
      result = &m_chosen;
    }
    Channel().Print("Rackets: gangster proxy %08X of family %d spawns %08X\n", Common::ToGuid32(GetInstanceId()).m_data,
                    static_cast<int>(family), result != nullptr ? Common::ToGuid32(*result).m_data : 0u);
  }
  // A list spawned only for this answer goes again.
  if (!wasLive && base != nullptr) PXD::CEventHandler::Delete(base);
  return result;
}

void RacketNodeGangsterProxy::HandleEvents(PXD::CMsg& msg) {
  // The base class sees the message first, so the accepted flag tested next includes any change it
  // makes.
  EntityProxy::HandleEvents(msg);
  if (!msg.IsMsg(NPCManager::iMsgManagedEntityCreated()) || (m_Flags & kFlagAccepted) == 0) return;
  auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
  NPC* gangster = Framework::_QueryInterface<NPC>(data != nullptr ? data->GetBase() : nullptr, NPC::kInterfaceId);
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  // Binding needs an NPC and a building id. A proxy set up with only a racket node can still spawn
  // its gangster, but binds it to no building.
  if (gangster == nullptr || buildings == nullptr || m_BuildingGuid.IsClear()) return;
  // An id that matches no building leaves the gangster unbound, without a report.
  if (Building* building = buildings->LookupBuilding(Common::ToGuid32(m_BuildingGuid))) {
    BuildingGangsterProxy::BindGangsterToBuilding(*gangster, *building);
    Channel().Print("Rackets: gangster %08X guards building %08X\n", Common::ToGuid32(gangster->GetInstanceId()).m_data,
                    Common::ToGuid32(building->GetInstanceId()).m_data);
  }
}

}  // namespace TULM::Modules
