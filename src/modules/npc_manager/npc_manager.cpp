#include "modules/npc_manager/npc_manager.h"

#include <memory>

#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

// The people's manager while the level is open, with the handler that
// answers its reloads on the running tick.
class ReloadTicker : public PXD::CEventHandler {
 public:
  ReloadTicker() { LinkMsg(PXD::iMsgRunningTick); }
  ~ReloadTicker() override { UnLinkMsg(PXD::iMsgRunningTick); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(PXD::iMsgRunningTick)) return;
    manager.AnswerReloads();
    manager.AnswerCreates();
    if (NPCManager* cars = NPCManager::GetManager(Common::HashString_SDBM("WhiteboxCar"))) cars->AnswerCreates();
  }
  NPCManager manager;
};
ReloadTicker* g_people = nullptr;

PXD::CEventId& Registered(PXD::CEventId& id, const char* name) {
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, name);
  return id;
}

}  // namespace

PXD::CEventId& NPCManager::iMsgManagedEntityCreated() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityCreated");
}
PXD::CEventId& NPCManager::iMsgManagedEntityPostSpawn() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityPostSpawn");
}
PXD::CEventId& NPCManager::iMsgManagedEntityCancelled() {
  static PXD::CEventId id;
  return Registered(id, "iMsgManagedEntityCancelled");
}

void NPCManager::Open() {
  if (g_people == nullptr) g_people = new ReloadTicker;
}

void NPCManager::Close() {
  delete g_people;
  g_people = nullptr;
}

NPCManager* NPCManager::GetManager(std::uint32_t nameHash) {
  static NPCManager vehicles;
  NPCManager* manager = nullptr;
  if (nameHash == Common::HashString_SDBM("WhiteboxCar")) manager = &vehicles;
  for (const char* name : {"NPC", "Gangster", "Pedestrian", "LawOfficer", "Corpse"})
    if (nameHash == Common::HashString_SDBM(name)) manager = g_people != nullptr ? &g_people->manager : nullptr;
  if (manager != nullptr) manager->m_askedClassId = nameHash;
  return manager;
}

NPCManager* NPCManager::GetManager(const Common::guid128_t& id) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(id) : nullptr;
  return packet != nullptr ? GetManager(packet->GetIdOfClassToCreate()) : nullptr;
}

bool NPCManager::Create(const Common::guid128_t& id, CreationPriority, Framework::Base* requester, unsigned int) {
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (requester == nullptr || sim == nullptr || sim->GetAttributePacket(id) == nullptr) return false;
  m_creates.push_back({id, m_askedClassId, SafePtr<Framework::Base>(requester)});
  return true;
}

void NPCManager::AnswerCreates() {
  using Framework::SimManager;
  std::vector<Creation> now;
  now.swap(m_creates);
  SimManager* sim = SimManager::GetSingletonPtr();
  for (Creation& c : now) {
    if (c.requester.Get() == nullptr) continue;
    PXD::CAttributePacket* packet = sim != nullptr ? sim->GetAttributePacket(c.id) : nullptr;
    PXD::CAttributeHandler* made = nullptr;
    if (packet != nullptr) {
      PXD::CAttributeHandler* before = packet->m_entityList;
      const std::uint32_t stream = c.requester.Get()->GetStreamHandle();
      if (c.classId != 0 && c.classId != packet->GetIdOfClassToCreate() &&
          NPCHandler(c.classId, c.id, stream, *packet, SimManager::kHandlerOpCreate)) {
        made = packet->m_entityList != before ? packet->m_entityList : nullptr;
      } else {
        made = sim->SpawnEntity(packet, stream);
        if (made == nullptr && packet->m_entityList != before) made = packet->m_entityList;
      }
    }
    Framework::Base* entity = Framework::Base::SafeCastToBasePtr(made);
    if (entity == nullptr) {
      PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCancelled(), c.requester.Get(), nullptr);
      continue;
    }
    Framework::BasePtrMsgData created(entity);
    PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCreated(), c.requester.Get(), &created);
    Framework::BasePtrMsgData spawned(entity);
    if (Framework::Base* still = c.requester.Get())
      PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityPostSpawn(), still, &spawned);
  }
}

bool NPCManager::LoadModel(const Common::guid128_t& modelGuid, CreationPriority, Framework::Base* owner) {
  if (modelGuid.IsClear() || !modelGuid.IsValid() || g_people == nullptr || this != &g_people->manager) return false;
  m_reloads.push_back({modelGuid, SafePtr<Framework::Base>(owner)});
  return true;
}

bool NPCManager::AddRef(const Common::guid128_t&, Framework::Entity*, CreationPriority) {
  ++m_numAddRefs;
  return true;
}

void NPCManager::Release(Framework::Entity*) { ++m_numReleases; }

void NPCManager::AnswerReloads() {
  // Answers may ask again (an owner suspends and unsuspends at once): only
  // the requests standing at the start are answered now.
  std::vector<Reload> now;
  now.swap(m_reloads);
  for (Reload& r : now) {
    Framework::Base* owner = r.owner.Get();
    if (owner == nullptr) continue;
    if (PXD::CResourceManager::FindResourceById(&r.model) != nullptr) {
      PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCreated(), owner, nullptr);
      if (Framework::Base* still = r.owner.Get())
        PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityPostSpawn(), still, nullptr);
    } else {
      PXD::CEventHandler::SendMsgToEventHandler(iMsgManagedEntityCancelled(), owner, nullptr);
    }
  }
}

bool NPCManager::NPCHandler(std::uint32_t classId, const Common::guid128_t&, std::uint32_t streamHandle,
                            const PXD::CAttributePacket& packet, std::uint32_t operation) {
  using Framework::SimManager;
  if (classId != kGangsterClassId && classId != kPedestrianClassId && classId != kLawOfficerClassId) return false;
  if (operation == SimManager::kHandlerOpCreate) {
    PXD::CAttributeHandler* npc = nullptr;
    if (classId == kLawOfficerClassId)
      npc = LawOfficer::MakeNew(packet);
    else if (classId == kGangsterClassId)
      npc = CombatNPC::MakeNew(packet);
    else
      npc = NPC::MakeNew(packet);
    if (npc == nullptr) return false;
    npc->HandleAttributes(packet);
    return true;
  }
  if (operation == SimManager::kHandlerOpDelete) {
    SimManager* sim = SimManager::GetSingletonPtr();
    for (PXD::CAttributeHandler* h = packet.m_entityList; h != nullptr;) {
      PXD::CAttributeHandler* next = PXD::AttributePacketEntityList::GetNext(h);
      if (h->m_hStream == streamHandle) {
        h->DeActivate();
        if (sim != nullptr) sim->Remove(h);
        delete h;
      }
      h = next;
    }
    return true;
  }
  return false;
}

}  // namespace TULM::Modules
