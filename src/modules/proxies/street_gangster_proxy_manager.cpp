/*
 * Keeps street gangsters coming back through a registry of proxies and a queue of delayed
 * messages. A proxy registers itself when constructed; a death is first primed and then scheduled,
 * and the message that falls due makes the registered proxy try again. The queue carries ids
 * instead of pointers, so a message may outlive its proxy, and an entry with a null pointer marks
 * a proxy that left while a respawn was owed. The flags kFlagFreshEntry and kFlagArmed decide what
 * becomes of the entry when the proxy is destroyed, and m_NumProxiesAwaitingRespawn follows the
 * queue to limit its growth.
 */
#include "modules/proxies/street_gangster_proxy_manager.h"

#include "cinematics/quorl.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/buildings/building_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/quorl/quorl_interface_project.h"

namespace TULM::Modules {

using Common::guid128_t;
using Common::guid32_t;

namespace {

KZ::Core::Debug::Channel& Report() { return Framework::SimManager::ReportChannel(); }

// Matches the manager's queued respawns, by the proxy id or by a gone proxy.
class RespawnExaminer : public Framework::EventExaminer {
 public:
  // kOfProxy matches the events of one id, kOfGoneProxy those whose entry is still registered but
  // has lost its proxy, and kAny every respawn event of the manager. Only kOfProxy reads m_id.
  enum Mode { kOfProxy, kOfGoneProxy, kAny };
  RespawnExaminer(const StreetGangsterProxyManager& manager, Mode mode, guid32_t id = guid32_t(0))
      : m_manager(manager), m_mode(mode), m_id(id) {}
  bool ExamineEvent(const PXD::CEventHandler*, const PXD::CEventId& id, const PXD::IMsgData* data,
                    std::uint32_t) override {
    if (id.pEventId != m_manager.m_respawnMsg.pEventId) return false;
    // Only the manager queues this message, always with this payload.
    const auto* respawn = static_cast<const RespawnStreetGangsterMsgData*>(data);
    if (respawn == nullptr) return m_mode == kAny;
    switch (m_mode) {
      case kOfProxy: return respawn->m_ProxyID == m_id;
      case kOfGoneProxy: {
        // An id without an entry does not match: only an entry that was kept with a null pointer
        // counts as a gone proxy.
        const StreetGangsterProxyManager::ProxyEntry* entry = m_manager.FindEntry(respawn->m_ProxyID);
        return entry != nullptr && entry->m_pProxy == nullptr;
      }
      case kAny: return true;
    }
    return false;
  }

 private:
  const StreetGangsterProxyManager& m_manager;
  Mode m_mode;
  guid32_t m_id;
};

}  // namespace

// ---------------------------------------------------------------------------
// StreetGangsterProxy

StreetGangsterProxy::StreetGangsterProxy(const PXD::CAttributePacket& packet) : BuildingGangsterProxy(packet) {
  EntityProxy::m_Flags |= kFlagPersistent;
  if (StreetGangsterProxyManager* manager = StreetGangsterProxyManager::GetSingletonPtr()) {
    // True means that an earlier instance left its entry behind with a respawn owed. The new proxy
    // is then blocked until that message reaches TryRespawn, so reloading the zone does not bring
    // the gangster back early.
    if (manager->RegisterProxy(*this)) {
      EntityProxy::m_Flags |= kFlagBlocked;
      Report().Print("StreetGangsterProxy %08X: takes over its entry and waits for its respawn\n",
                     GetProxyID().m_data);
    } else {
      m_Flags |= kFlagFreshEntry;
    }
  }
}

StreetGangsterProxy::~StreetGangsterProxy() {
  Framework::Modules::ReleaseRegisteredId(m_EventSendOnEntityCreate);
  // After PurgeAllRespawnEvents the registry no longer holds this proxy, so there is nothing to
  // hand back.
  if ((m_Flags & kFlagRegistryPurged) == 0) {
    if (StreetGangsterProxyManager* manager = StreetGangsterProxyManager::GetSingletonPtr())
      manager->UnregisterProxy(*this);
  }
}

PXD::CAttributeHandler* StreetGangsterProxy::MakeNew(const PXD::CAttributePacket& packet) {
  return new StreetGangsterProxy(packet);
}

guid32_t StreetGangsterProxy::GetProxyID() const { return ToGuid32(m_InstanceId); }

void StreetGangsterProxy::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdRespawnDelay: m_RespawnDelay = it->GetAs_f32(); break;
      case kCmdVenue: m_VenueID = it->GetAs_u32(); break;
      // Only the low 16 bits come from the data; the high bits hold running state such as
      // kFlagArmed, and kFlagFreshEntry may already have been set by the constructor. With
      // 0x80000000 in place, a value of 0x0009 gives 0x80000009: still armed, tied to its
      // building, store type 1.
      case kCmdFlags: m_Flags = (m_Flags & 0xFFFF0000u) | (it->GetAs_u32() & 0xFFFFu); break;
      case kCmdCreateMessage: Framework::Modules::ReplaceRegistration(m_EventSendOnEntityCreate, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
  BuildingGangsterProxy::HandleAttributes(packet);
  // A tied gangster whose respawn is pending is dead: the proxy reports it and goes.
  if (IsTiedToBuilding() && (EntityProxy::m_Flags & kFlagBlocked) != 0) EntityProxy::m_Flags |= kFlagBlocked | kFlagDead;
}

BuildingStore* StreetGangsterProxy::FindStore() {
  if (BuildingStore* store = BuildingGangsterProxy::FindStore()) return store;
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr) return nullptr;
  // The low three flag bits are moved up to form the store type: 1 becomes 64 and 3 becomes 192.
  const std::uint32_t typeBits = (m_Flags & kStoreTypeMask) << kStoreTypeShift;
  return buildings->GetStoreByVenueID(m_VenueID, &typeBits, nullptr);
}

CreationResult StreetGangsterProxy::Create(PXD::CAttributeHandler** out) {
  // While a cinematic runs or is pending no request is made at all. The respawn is queued again
  // with the proxy's own delay, and the caller gets a failure with a null entity.
  if (Quorl::Quorl::smbIsIGCRunning || QuorlInterfaceProject::smInterface.isIGCPending()) {
    if (out != nullptr) *out = nullptr;
    Report().Print("StreetGangsterProxy %08X: a cinematic runs, the gangster is put off\n", GetProxyID().m_data);
    ScheduleRespawnEvent(m_RespawnDelay);
    return ENTITY_PROXY_INVALID_GUID_FOR_SPAWN;
  }
  const CreationResult result = BuildingGangsterProxy::Create(out);
  // Having no gangster to choose waits the full respawn delay, while a request that could not be
  // scheduled is retried after 5 seconds.
  if (result == ENTITY_PROXY_INVALID_GUID_FOR_SPAWN) {
    ScheduleRespawnEvent(m_RespawnDelay);
  } else if (result == ENTITY_PROXY_SCHEDULE_FAILED) {
    ScheduleRespawnEvent(kRetrySeconds);
  }
  return result;
}

void StreetGangsterProxy::ScheduleRespawnEvent(float delaySeconds) const {
  if (StreetGangsterProxyManager* manager = StreetGangsterProxyManager::GetSingletonPtr())
    manager->ScheduleRespawnEvent(*this, delaySeconds < 0.0f ? m_RespawnDelay : delaySeconds);
}

void StreetGangsterProxy::TryRespawn() {
  if (IsTiedToBuilding() && (m_Flags & kFlagForcedRespawn) == 0) {
    Report().Print("StreetGangsterProxy %08X: tied to its building, no respawn\n", GetProxyID().m_data);
    // With both flags down, UnregisterProxy removes the entry outright, so no respawn is left
    // owing for a tied gangster.
    m_Flags &= ~(kFlagArmed | kFlagFreshEntry);
    return;
  }
  EntityProxy::m_Flags &= ~kFlagBlocked;
  // The forced flag is dropped only once the request is accepted; until then each retry must still
  // pass the test for a tied proxy above.
  if (Create(nullptr) == ENTITY_PROXY_SCHEDULED_OR_CREATED) m_Flags &= ~kFlagForcedRespawn;
}

void StreetGangsterProxy::HandleEvents(PXD::CMsg& msg) {
  const bool created = msg.IsMsg(NPCManager::iMsgManagedEntityCreated());
  const bool cancelled = msg.IsMsg(NPCManager::iMsgManagedEntityCancelled());
  BuildingGangsterProxy::HandleEvents(msg);
  if (created && (EntityProxy::m_Flags & kFlagAccepted) != 0) {
    auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData);
    if (NPC* gangster = Framework::_QueryInterface<NPC>(data != nullptr ? data->GetBase() : nullptr, NPC::kInterfaceId))
      gangster->m_flags |= NPC::kFlagProxySpawned;
    // A living gangster owes no respawn, so a proxy unloaded from now on takes its entry with it.
    // PrimeRespawnEvent arms it again when he dies.
    m_Flags &= ~(kFlagArmed | kFlagFreshEntry);
    if (!m_EventSendOnEntityCreate.IsNull()) PXD::SendMsg(m_EventSendOnEntityCreate);
  } else if (cancelled) {
    ScheduleRespawnEvent(kRetrySeconds);
  }
}

// ---------------------------------------------------------------------------
// StreetGangsterProxyManager

StreetGangsterProxyManager::StreetGangsterProxyManager() {
  RegisterMsg(m_respawnMsg, "iMsgRespawnStreetGangsterFromProxy");
  LinkMsg(m_respawnMsg);
}

// Queued respawns name this manager as their receiver, so they are taken out of the scheduler
// before the message id is released.
StreetGangsterProxyManager::~StreetGangsterProxyManager() {
  if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) {
    RespawnExaminer any(*this, RespawnExaminer::kAny);
    scheduler->RemoveEvents(this, &m_respawnMsg, &any);
  }
  UnLinkMsg(m_respawnMsg);
  UnRegisterMsg(m_respawnMsg);
}

const StreetGangsterProxyManager::ProxyEntry* StreetGangsterProxyManager::FindEntry(guid32_t id) const {
  const int i = m_RegisteredProxies.FindIndex(id);
  return i >= 0 ? &m_RegisteredProxies.mArr.m_arr[i].mData : nullptr;
}

bool StreetGangsterProxyManager::RegisterProxy(StreetGangsterProxy& proxy) {
  const guid32_t id = proxy.GetProxyID();
  // Looked up before FindOrInsert, which would otherwise make each id look as if it had been there
  // already.
  const bool existed = m_RegisteredProxies.FindIndex(id) >= 0;
  ProxyEntry* entry = m_RegisteredProxies.FindOrInsert(id, ProxyEntry{});
  if (entry != nullptr) entry->m_pProxy = &proxy;
  return existed;
}

void StreetGangsterProxyManager::UnregisterProxy(StreetGangsterProxy& proxy) {
  const guid32_t id = proxy.GetProxyID();
  const int i = m_RegisteredProxies.FindIndex(id);
  if (i < 0) return;
  // An entry that now names another instance of the proxy is left to it.
  ProxyEntry& entry = m_RegisteredProxies.mArr.m_arr[i].mData;
  if (entry.m_pProxy != nullptr && entry.m_pProxy != &proxy) return;
  // Tested before kFlagArmed because a new proxy carries both flags. A fresh entry has had no
  // gangster yet, so its queued respawns are withdrawn together with it.
  if ((proxy.m_Flags & StreetGangsterProxy::kFlagFreshEntry) != 0) {
    if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) {
      RespawnExaminer mine(*this, RespawnExaminer::kOfProxy, id);
      const int removed = scheduler->RemoveEvents(this, &m_respawnMsg, &mine);
      const auto n = static_cast<std::uint32_t>(removed > 0 ? removed : 0);
      // The count is held at zero or above: 4 pending less 1 removed leaves 3, while 2 removed
      // from 1 leaves 0.
      m_NumProxiesAwaitingRespawn = n <= m_NumProxiesAwaitingRespawn ? m_NumProxiesAwaitingRespawn - n : 0;
    }
    m_RegisteredProxies.Remove(id);
  } else if ((proxy.m_Flags & StreetGangsterProxy::kFlagArmed) != 0) {
    // The entry stays without a proxy: a reloaded proxy can take it over, and if none comes the
    // due message drops it.
    entry.m_pProxy = nullptr;
  } else {
    m_RegisteredProxies.Remove(id);
  }
}

void StreetGangsterProxyManager::PrimeRespawnEvent(const guid128_t& npcId) {
  const int i = m_RegisteredProxies.FindIndex(ToGuid32(npcId));
  if (i < 0) return;
  if (StreetGangsterProxy* proxy = m_RegisteredProxies.mArr.m_arr[i].mData.m_pProxy)
    proxy->m_Flags |= StreetGangsterProxy::kFlagArmed;
}

// Has an effect only after PrimeRespawnEvent has armed the proxy. An instance overflow also sets
// the forced flag, which lets even a gangster tied to his building come back.
void StreetGangsterProxyManager::ScheduleRespawnEvent(const guid128_t& npcId, float respawnDelay, bool bInstanceOverflow) {
  const int i = m_RegisteredProxies.FindIndex(ToGuid32(npcId));
  if (i < 0) return;
  StreetGangsterProxy* proxy = m_RegisteredProxies.mArr.m_arr[i].mData.m_pProxy;
  if (proxy == nullptr || (proxy->m_Flags & StreetGangsterProxy::kFlagArmed) == 0) return;
  if (bInstanceOverflow) proxy->m_Flags |= StreetGangsterProxy::kFlagForcedRespawn;
  proxy->ScheduleRespawnEvent(respawnDelay);
}

void StreetGangsterProxyManager::ScheduleRespawnEvent(const StreetGangsterProxy& proxy, float respawnDelay) {
  PurgeOldestRespawnEvents();
  auto* scheduler = Framework::EventScheduler::GetSingletonPtr();
  if (scheduler == nullptr) return;
  // The scheduler owns the payload from here, also when it has no room.
  auto* data = new RespawnStreetGangsterMsgData(proxy.GetProxyID());
  // Counted before the send so that the report includes this respawn; the count is taken back if
  // the scheduler refuses it.
  ++m_NumProxiesAwaitingRespawn;
  const float delay = respawnDelay > kMinRespawnDelaySeconds ? respawnDelay : kMinRespawnDelaySeconds;
  Report().Print("StreetGangsterProxyManager: respawn of %08X in %.1f s (%u pending)\n", proxy.GetProxyID().m_data,
                 static_cast<double>(delay), m_NumProxiesAwaitingRespawn);
  if (!scheduler->SendDelayedMsgToEventHandler(m_respawnMsg, this, delay, data, kRespawnEventFlags) &&
      m_NumProxiesAwaitingRespawn > 0)
    --m_NumProxiesAwaitingRespawn;
}

void StreetGangsterProxyManager::PurgeOldestRespawnEvents() {
  if (m_NumProxiesAwaitingRespawn < kPurgeThreshold) return;
  if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) {
    RespawnExaminer gone(*this, RespawnExaminer::kOfGoneProxy);
    // Each forced message runs through HandleEvents, which finds no proxy, drops the entry and
    // lowers the count. Respawns of live proxies stay queued.
    scheduler->ForceSendEvents(*this, &m_respawnMsg, &gone, kPurgeCount);
  }
}

void StreetGangsterProxyManager::PurgeAllRespawnEvents() {
  if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) {
    RespawnExaminer any(*this, RespawnExaminer::kAny);
    scheduler->RemoveEvents(this, &m_respawnMsg, &any);
  }
  for (std::uint32_t i = 0; i < m_RegisteredProxies.Size(); ++i) {
    // Live proxies are marked because their entries are about to vanish; their destructors then
    // leave the registry alone.
    if (StreetGangsterProxy* proxy = m_RegisteredProxies.mArr.m_arr[i].mData.m_pProxy)
      proxy->m_Flags |= StreetGangsterProxy::kFlagRegistryPurged;
  }
  m_RegisteredProxies.mArr.Clear();
  m_NumProxiesAwaitingRespawn = 0;
}

void StreetGangsterProxyManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_respawnMsg)) return;
  const auto* data = static_cast<const RespawnStreetGangsterMsgData*>(msg.pData);
  if (data == nullptr) return;
  const int i = m_RegisteredProxies.FindIndex(data->m_ProxyID);
  if (i < 0) return;
  // Lowered before the proxy tries, since a failed try queues a new respawn that counts itself.
  if (m_NumProxiesAwaitingRespawn > 0) --m_NumProxiesAwaitingRespawn;
  if (StreetGangsterProxy* proxy = m_RegisteredProxies.mArr.m_arr[i].mData.m_pProxy) {
    Report().Print("StreetGangsterProxyManager: respawn of %08X due, its proxy tries\n", data->m_ProxyID.m_data);
    proxy->TryRespawn();
  } else {
    Report().Print("StreetGangsterProxyManager: respawn of %08X due, its proxy is gone: entry dropped\n",
                   data->m_ProxyID.m_data);
    // With the entry gone, a proxy loaded later registers as fresh and is not blocked.
    m_RegisteredProxies.Remove(data->m_ProxyID);
  }
}

}  // namespace TULM::Modules
