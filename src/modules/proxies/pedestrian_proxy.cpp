/*
 * Holds one pedestrian at a street spot while the player is in the ring around it. Attributes
 * supply the radii and the traffic manager's id, the post-spawn message binds that manager and
 * links the tick, and from then on the tick decides when to ask for a pedestrian and when to
 * remove him. The answer arrives as an NPC manager message, so a pending flag joins the two:
 * Create sets it, and HandleEvents reads it to tell a wanted arrival from a late one.
 * EntityProxy::m_Flags and the class's own m_Flags are separate words.
 */
#include "modules/proxies/pedestrian_proxy.h"

#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/placement_matrix.h"
#include "modules/baseservice/base_service_manager.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/traffic/traffic_manager.h"

namespace TULM::Modules {

using Common::guid128_t;

namespace {

void Report(const PedestrianProxy& proxy, const char* what) {
  const guid128_t& id = proxy.GetInstanceId();
  Common::guidstr_t text;
  text.Set(id.m_data[0], id.m_data[1], id.m_data[2], id.m_data[3]);
  Framework::SimManager::ReportChannel().Print("PedestrianProxy %s: %s\n", text.c_str(), what);
}

}  // namespace

PedestrianProxy::PedestrianProxy(const PXD::CAttributePacket& packet) : EntityProxy(packet) {
  EntityProxy::m_Flags |= kFlagPersistent;
  RegisterMsg(m_postSpawn, "iMsgPostSpawnInitialize");
  LinkMsg(NPCManager::iMsgManagedEntityCancelled());
}

PedestrianProxy::~PedestrianProxy() {
  UnLinkTick();
  UnLinkMsg(NPCManager::iMsgManagedEntityCancelled());
  UnRegisterMsg(m_postSpawn);
  DeletePedestrian();
}

PXD::CAttributeHandler* PedestrianProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new PedestrianProxy(packet);
}

bool PedestrianProxy::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return EntityProxy::QueryInterface(interfaceId, out);
}

// Both radii are stored squared so that the range check needs no square root: an attribute of 5 is
// kept as 25, and the defaults of 4 and 30 are squares too.
void PedestrianProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTrafficManager: m_TrafficManagerGUID = it->GetAs_PXDGUID(); break;
      case kCmdMinSpawnRadius: {
        const float r = it->GetAs_f32();
        m_MinSpawnRadiusSqr = r * r;
        break;
      }
      case kCmdMaxSpawnRadius: {
        const float r = it->GetAs_f32();
        m_MaxSpawnRadiusSqr = r * r;
        break;
      }
      default: break;
    }
  }
  EntityProxy::HandleAttributes(packet);
  ZwMatrix placement;
  if (Framework::Modules::ReadPlacementMatrix(packet, placement)) m_Position = placement.pos;
  // Spawning is the tick's: nothing comes when the stream loads.
  if (!m_TrafficManagerGUID.IsClear()) EntityProxy::m_Flags |= kFlagBlocked;
}

// The flag is raised before the request, so a created message delivered inside the call already
// finds it. It stays up after the pedestrian has arrived, and goes down on a refusal here, on a
// cancellation, or when the player leaves the ring.
CreationResult PedestrianProxy::Create(PXD::CAttributeHandler** out) {
  m_Flags |= kFlagRequestPending;
  const CreationResult result = EntityProxy::Create(out);
  if (result != ENTITY_PROXY_SCHEDULED_OR_CREATED) m_Flags &= static_cast<std::uint8_t>(~kFlagRequestPending);
  return result;
}

bool PedestrianProxy::ProxyResultIsValid(const PXD::CAttributeHandler* entity) const {
  return MatchesClassID(entity, kNPCSectionId);
}

const guid128_t* PedestrianProxy::GetSpawnGUID() {
  TrafficManager* traffic = m_pTrafficManager.Get();
  return traffic != nullptr ? traffic->GetSpawnGuid(nullptr, TrafficManager::SPAWN_GUID_ANY) : nullptr;
}

bool PedestrianProxy::BindToTrafficManager() {
  if (!m_TrafficManagerGUID.IsClear()) {
    const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    Framework::Base* found = sim != nullptr ? sim->FindBase(m_TrafficManagerGUID) : nullptr;
    m_pTrafficManager = Framework::_QueryInterface<TrafficManager>(found, TrafficManager::kClassId);
  }
  return m_pTrafficManager.Get() != nullptr;
}

// Measures from the live pedestrian if there is one, so the ring walks with him, and from the
// placed spot otherwise. With the default limits a player 3 units away gives 9 and both answers
// are true; at 1 unit only insideOuter is true, at 6 units (36) only outsideInner. Without a
// player both are false, which spawns nobody and makes the tick remove a pedestrian it holds.
PedestrianProxy::Range PedestrianProxy::WithinPlayerSpawnRange() const {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return {false, false};
  const NPC* npc = m_pNPC.Get();
  const ZwV3d at = npc != nullptr ? npc->GetPosition() : m_Position;
  const ZwV3d p = player->GetPosition();
  const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
  const float d2 = dx * dx + dy * dy + dz * dz;
  return {d2 >= m_MinSpawnRadiusSqr, d2 <= m_MaxSpawnRadiusSqr};
}

void PedestrianProxy::LinkTick() {
  if ((m_Flags & kFlagTickLinked) != 0) return;
  if (auto* services = BaseServiceManager::GetSingletonPtr()) {
    services->AddBase(QuillmoorBaseServices::kPedestrianProxies, *this);
    // Set only when the services exist, so a call that came too early can be repeated, while a
    // second call after a success adds no duplicate.
    m_Flags |= kFlagTickLinked;
  }
}

void PedestrianProxy::UnLinkTick() {
  if ((m_Flags & kFlagTickLinked) == 0) return;
  if (auto* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kPedestrianProxies, *this);
  m_Flags &= static_cast<std::uint8_t>(~kFlagTickLinked);
}

void PedestrianProxy::PedestrianProxyTick(Framework::Base& base) {
  if (auto* proxy = Framework::_QueryInterface<PedestrianProxy>(&base, kClassId)) proxy->PedestrianProxyTick();
}

void PedestrianProxy::DeletePedestrian() {
  if (NPC* npc = m_pNPC.Get()) PXD::CEventHandler::Delete(npc);
  m_pNPC = nullptr;
}

void PedestrianProxy::HandleEvents(PXD::CMsg& msg) {
  const bool created = msg.IsMsg(NPCManager::iMsgManagedEntityCreated());
  const bool cancelled = msg.IsMsg(NPCManager::iMsgManagedEntityCancelled());
  EntityProxy::HandleEvents(msg);
  if (msg.IsMsg(m_postSpawn)) {
    // A proxy with kFlagSpawnSelf set neither binds a traffic manager nor links its tick here.
    if ((EntityProxy::m_Flags & kFlagSpawnSelf) != 0) return;
    if (BindToTrafficManager()) {
      LinkTick();
    } else {
      PXD::CEventHandler::Delete(this);
    }
  } else if (created && (EntityProxy::m_Flags & kFlagAccepted) != 0) {
    auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    Framework::Base* entity = data != nullptr ? data->GetBase() : nullptr;
    m_pNPC = Framework::_QueryInterface<NPC>(entity, NPC::kInterfaceId);
    if ((m_Flags & kFlagRequestPending) != 0) {
      m_Flags |= kFlagHasPedestrian;
      if (TrafficManager* traffic = m_pTrafficManager.Get()) traffic->SetSpawnGroupOfEntity(m_pNPC.Get(), true);
      Report(*this, "its pedestrian has come");
    } else {
      // The player left the ring while it was on its way.
      DeletePedestrian();
      Report(*this, "its pedestrian came after the player left the ring: removed");
    }
  } else if (cancelled) {
    m_Flags &= static_cast<std::uint8_t>(~kFlagRequestPending);
  }
}

void PedestrianProxy::PedestrianProxyTick() {
  // The counter starts at 2, so the very first tick makes it 3 and checks; after the reset two
  // ticks return and the third checks again.
  if (++m_ticksSinceLastCheck <= kTicksBetweenChecks) return;
  m_ticksSinceLastCheck = 0;
  // When the proxy removes its pedestrian itself, the tick clears kFlagHasPedestrian with him, so
  // a set flag beside an empty pointer means that something else deleted him.
  if (m_pTrafficManager.Get() == nullptr || ((m_Flags & kFlagHasPedestrian) != 0 && m_pNPC.Get() == nullptr)) {
    Report(*this, m_pTrafficManager.Get() == nullptr ? "its traffic manager is gone: the proxy goes"
                                                     : "its pedestrian is gone: the proxy goes");
    // The registry lets go of it when the deferred deletion runs.
    PXD::CEventHandler::Delete(this);
    return;
  }
  const Range range = WithinPlayerSpawnRange();
  if (m_pNPC.Get() != nullptr || (m_Flags & kFlagRequestPending) != 0) {
    // For a pedestrian held or on his way only the outer radius counts: the player may walk right
    // up to him without losing him.
    if (range.insideOuter) return;
    // Dropping the pending flag is what lets HandleEvents recognise, and delete, a pedestrian that
    // still arrives after this.
    m_Flags &= static_cast<std::uint8_t>(~(kFlagHasPedestrian | kFlagRequestPending));
    DeletePedestrian();
    Report(*this, "the player left the ring: its pedestrian removed");
    return;
  }
  if (range.outsideInner && range.insideOuter) {
    EntityProxy::m_Flags &= ~kFlagBlocked;
    Report(*this, "the player is in its ring: it asks for a pedestrian");
    // A refusal has already cleared the pending flag inside Create, so a later check asks again
    // while the player is still in the ring.
    if (Create(nullptr) != ENTITY_PROXY_SCHEDULED_OR_CREATED) Report(*this, "no pedestrian to be had");
  }
}

}  // namespace TULM::Modules
