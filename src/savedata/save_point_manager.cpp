#include "savedata/save_point_manager.h"

#include <cstring>
#include <new>

#include "framework/core/event_handler.h"

namespace TULM::Modules {
namespace {
const KZ::TagValuePair kNoTags{};
}  // namespace

SavePointManager::SavePointManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

SavePointManager::~SavePointManager() {
  while (!IsEmpty()) Pop();
  if (m_apSavePoint != nullptr) m_pAllocator->Free(m_apSavePoint, m_capacity * sizeof(SavePointRecord*));
  m_apSavePoint = nullptr;
  m_capacity = 0;
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool SavePointManager::Push() {
  if (m_pAllocator == nullptr) return false;
  if (m_count == m_capacity) {
    const std::size_t capacity = m_capacity == 0 ? 4 : m_capacity * 2;
    auto** grown =
        static_cast<SavePointRecord**>(m_pAllocator->Alloc(capacity * sizeof(SavePointRecord*), kNoTags));
    if (grown == nullptr) return false;
    if (m_count != 0) std::memcpy(grown, m_apSavePoint, m_count * sizeof(SavePointRecord*));
    if (m_apSavePoint != nullptr) m_pAllocator->Free(m_apSavePoint, m_capacity * sizeof(SavePointRecord*));
    m_apSavePoint = grown;
    m_capacity = capacity;
  }
  void* block = m_pAllocator->Alloc(sizeof(SavePointRecord), kNoTags);
  if (block == nullptr) return false;
  m_apSavePoint[m_count++] = new (block) SavePointRecord{0, 0};
  return true;
}

void SavePointManager::Pop() {
  if (m_count == 0) return;
  SavePointRecord* top = m_apSavePoint[--m_count];
  m_apSavePoint[m_count] = nullptr;
  m_pAllocator->Free(top, sizeof(SavePointRecord));
}

bool SavePointManager::Store(std::uint32_t mask) {
  if (m_count == 0) return false;
  SavePointRecord* top = m_apSavePoint[m_count - 1];
  top->storedMask |= mask;
  ++top->storeCount;
  return true;
}

bool SavePointManager::Restore(PXD::CEventId* doneEvent, std::uint32_t) {
  if (m_count == 0) return false;
  if (doneEvent != nullptr && doneEvent->IsValid()) PXD::SendMsg(*doneEvent);
  return true;
}

const SavePointManager::SavePointRecord* SavePointManager::Top() const {
  return m_count != 0 ? m_apSavePoint[m_count - 1] : nullptr;
}

}  // namespace TULM::Modules
