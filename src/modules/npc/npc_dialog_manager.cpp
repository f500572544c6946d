#include "modules/npc/npc_dialog_manager.h"

#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/npc/npc.h"

namespace TULM::Modules {

namespace {

constexpr std::uint32_t kNoReactionCategories = 0x20010000;
constexpr float kIndirectPressureWindow = 20.0f;

}  // namespace

void NPCDialogManager::InitializeF2F() {
  ++m_f2fStarts;
  m_dialogFlags &= ~kDialogFlagBit2;
  if (m_pNpc != nullptr) m_fPressureAtLastF2F = m_pNpc->m_pressure;
}

bool NPCDialogManager::WasPressuredAtLastF2F() const {
  return m_pNpc != nullptr && m_fPressureAtLastF2F - m_pNpc->m_initialPressure > 0.0f;
}

bool NPCDialogManager::IsNPCBuildingVantorreControlled() const {
  if (m_pNpc == nullptr) return false;
  const Common::guid128_t& id = m_pNpc->m_buildingGUID;
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  if (buildings == nullptr || !id.IsValid() || id.IsClear()) return false;
  const Building* building = buildings->LookupBuilding(ToGuid32(id));
  return building != nullptr && building->HasStore() && building->GetControllingFamily() == FAMILY_TYPE_VANTORRE;
}

void NPCDialogManager::TriggerBroadcast() {
  if (m_pNpc == nullptr || (m_pNpc->GetF2FCategory() & kNoReactionCategories) != 0) return;
  m_fF2FDialogTimer = -1.0f;
  m_dialogFlags |= kBroadcastTriggered;
}

void NPCDialogManager::WasRecentlyIndirectlyPressured() {
  m_fF2FIndirectPressureTimer = kIndirectPressureWindow;
  if (m_pNpc == nullptr || m_pNpc->IsSuspended() || !m_pNpc->CanF2FCategoryBroadcast()) return;
  if ((m_dialogFlags & (kIndirectPressureLine | kBroadcastTriggered)) != 0) return;
  if ((m_pNpc->GetF2FCategory() & kNoReactionCategories) != 0) return;
  m_dialogFlags |= kIndirectPressureLine;
  ++m_linesRequested;
}

}  // namespace TULM::Modules
