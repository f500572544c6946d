#include "framework/core/graphics/reinstance.h"

#include <new>

#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

RuntimeMorphData::~RuntimeMorphData() {
  delete[] m_pMorph;
  delete[] m_pMorphChanged;
}

bool RuntimeMorphData::allocateMorphChangedArray(std::int32_t count) {
  delete[] m_pMorphChanged;
  m_pMorphChanged = new (std::nothrow) std::uint8_t[count > 0 ? count : 1]();
  return m_pMorphChanged != nullptr;
}

ReInstance::~ReInstance() {
  if (m_ppMorphDataArray == nullptr) return;
  for (std::int32_t k = 0; k < m_numberOfDMorphGeometries; ++k) delete m_ppMorphDataArray[k];
  delete[] m_ppMorphDataArray;
}

void ReInstance::CheckArrayInit() {
  if (m_ppMorphDataArray != nullptr || m_numberOfDMorphGeometries <= 0) return;
  m_ppMorphDataArray = new (std::nothrow) RuntimeMorphData*[m_numberOfDMorphGeometries]();
}

bool ReInstance::AddData(ZpGeometry* geometry, std::int32_t count) {
  if (getIndex(geometry) >= 0) return true;
  if (m_ppMorphDataArray == nullptr || m_lastArrayIndex >= m_numberOfDMorphGeometries) {
    PXD::CResourceHandler::ReportChannel().Print(
        "ReInstance: the table of %d morphable geometries is full, a geometry of %d morph targets is left out\n",
        m_ppMorphDataArray == nullptr ? 0 : m_numberOfDMorphGeometries, count);
    return false;
  }
  auto* entry = new (std::nothrow) RuntimeMorphData;
  if (entry == nullptr) return false;
  entry->m_pGeometry = geometry;
  entry->m_numDMorphTargets = count > 0 ? count : 0;
  entry->m_pMorph = new (std::nothrow) float[count > 0 ? count : 1]();
  if (entry->m_pMorph == nullptr || !entry->allocateMorphChangedArray(count)) {
    delete entry;
    return false;
  }
  m_ppMorphDataArray[m_lastArrayIndex++] = entry;
  return true;
}

std::int32_t ReInstance::getIndex(const ZpGeometry* geometry) const {
  if (m_ppMorphDataArray == nullptr) return -1;
  for (std::int32_t k = 0; k < m_lastArrayIndex; ++k)
    if (m_ppMorphDataArray[k] != nullptr && m_ppMorphDataArray[k]->m_pGeometry == geometry) return k;
  return -1;
}

RuntimeMorphData* ReInstance::getData(std::int32_t index) const {
  if (m_ppMorphDataArray == nullptr || index < 0 || index >= m_numberOfDMorphGeometries) return nullptr;
  return m_ppMorphDataArray[index];
}

void ReInstance::setNewMorphAmount(std::int32_t index, RuntimeMorphData* entry, float amount) {
  if (entry == nullptr || index < 0 || index >= entry->m_numDMorphTargets) return;
  entry->m_pMorph[index] = amount;
  entry->morphChanged(1, index);
}

}  // namespace TULM::Framework
