#include "modules/npc_manager/npc_manager.h"

#include "framework/core/simulation_manager.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

NPCManager* NPCManager::GetManager(std::uint32_t nameHash) {
  static NPCManager vehicles;
  return nameHash == Common::HashString_SDBM("WhiteboxCar") ? &vehicles : nullptr;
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
