#include "modules/rackets/racket_manager.h"

#include "modules/buildings/building_store.h"

namespace TULM::Modules {

bool RacketNode::SetBuilding(BuildingStore& record) {
  if (m_pStore != nullptr || record.m_VenueID != m_VenueID) return false;
  m_pStore = &record;
  return true;
}

RacketNode* RacketManager::BindToRacketNode(BuildingStore& record) {
  return m_pTestNode != nullptr && m_pTestNode->SetBuilding(record) ? m_pTestNode : nullptr;
}

RacketNode* RacketManager::HasRacketNode(Common::guid32_t building) const {
  return m_pTestNode != nullptr && m_pTestNode->m_pStore != nullptr && m_pTestNode->m_pStore->m_GUID == building
             ? m_pTestNode
             : nullptr;
}

}  // namespace TULM::Modules
