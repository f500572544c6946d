#include "modules/npc_manager/npc_manager.h"

#include <memory>

#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"

namespace TULM::Modules {

namespace {

// The people's manager while the level is open, with the handler that
// answers its reloads on the running tick.
class ReloadTicker : public PXD::CEventHandler {
 public:
  ReloadTicker() { LinkMsg(PXD::iMsgRunningTick); }
  ~ReloadTicker() override { UnLinkMsg(PXD::iMsgRunningTick); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(PXD::iMsgRunningTick)) manager.AnswerReloads();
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
  if (nameHash == Common::HashString_SDBM("WhiteboxCar")) return &vehicles;
  for (const char* name : {"NPC", "Gangster", "Pedestrian", "LawOfficer", "Corpse"})
    if (nameHash == Common::HashString_SDBM(name)) return g_people != nullptr ? &g_people->manager : nullptr;
  return nullptr;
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
  const bool car = classId == Vehicles::AICarBehavior::kClassId;
  if (classId != kGangsterClassId && classId != kPedestrianClassId && classId != kLawOfficerClassId && !car)
    return false;
  if (operation == SimManager::kHandlerOpCreate) {
    PXD::CAttributeHandler* npc = nullptr;
    if (car)
      npc = Vehicles::AICarBehavior::MakeNew(packet);
    else if (classId == kLawOfficerClassId)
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
