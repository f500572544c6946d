/*
 * Keeps the save points in a growing array of pointers, with a small side list for points popped
 * while they are still in use. Push, Pop, Store and Restore sweep that list first, so a parked
 * point goes at the first such call that finds it idle. m_pInRestoreCall marks the point whose
 * Restore call has not returned yet, which IsRestoring alone need not show.
 */
#include "savedata/save_point_manager.h"

#include <cstring>
#include <new>

namespace TULM::Modules {
namespace {
const KZ::TagValuePair kNoTags{};
using TULM::Framework::SavePoint;
}  // namespace

SavePointManager::SavePointManager(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
}

SavePointManager::~SavePointManager() {
  while (!IsEmpty()) Pop();
  // No later call can sweep these, so they are destroyed now, whatever their state.
  for (SavePoint*& dying : m_apDying) {
    if (dying != nullptr) Destroy(dying);
    dying = nullptr;
  }
  if (m_apSavePoint != nullptr) m_pAllocator->Free(m_apSavePoint, m_capacity * sizeof(SavePoint*));
  m_apSavePoint = nullptr;
  m_capacity = 0;
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

bool SavePointManager::Push() {
  DeleteFinishedDying();
  if (m_pAllocator == nullptr) return false;
  if (m_count == m_capacity) {
    // Grows 4, 8, 16 and so on. m_capacity changes only after the old array is freed, because Free
    // needs the old size.
    const std::size_t capacity = m_capacity == 0 ? 4 : m_capacity * 2;
    auto** grown = static_cast<SavePoint**>(m_pAllocator->Alloc(capacity * sizeof(SavePoint*), kNoTags));
    if (grown == nullptr) return false;
    if (m_count != 0) std::memcpy(grown, m_apSavePoint, m_count * sizeof(SavePoint*));
    if (m_apSavePoint != nullptr) m_pAllocator->Free(m_apSavePoint, m_capacity * sizeof(SavePoint*));
    m_apSavePoint = grown;
    m_capacity = capacity;
  }
  void* block = m_pAllocator->Alloc(sizeof(SavePoint), kNoTags);
  if (block == nullptr) return false;
  m_apSavePoint[m_count++] = new (block) SavePoint;
  return true;
}

void SavePointManager::Destroy(SavePoint* point) {
  point->~SavePoint();
  m_pAllocator->Free(point, sizeof(SavePoint));
}

void SavePointManager::DeleteFinishedDying() {
  for (SavePoint*& dying : m_apDying) {
    if (dying == nullptr || dying->IsRestoring() || dying == m_pInRestoreCall) continue;
    Destroy(dying);
    dying = nullptr;
  }
}

void SavePointManager::Pop() {
  DeleteFinishedDying();
  if (m_count == 0) return;
  SavePoint* top = m_apSavePoint[--m_count];
  m_apSavePoint[m_count] = nullptr;
  // A point in use is parked, since its own code will still return into it.
  if (top->IsRestoring() || top == m_pInRestoreCall) {
    for (SavePoint*& dying : m_apDying) {
      if (dying != nullptr) continue;
      dying = top;
      return;
    }
  }
  Destroy(top);
}

bool SavePointManager::Store(std::uint32_t mask) {
  DeleteFinishedDying();
  if (m_count == 0) return false;
  return m_apSavePoint[m_count - 1]->Store(m_pAllocator, mask);
}

bool SavePointManager::Restore(PXD::CEventId* doneEvent, std::uint32_t mask) {
  DeleteFinishedDying();
  if (m_count == 0) return false;
  // Restore can be called again from inside a restore, so the outer point is kept and put back
  // afterwards.
  SavePoint* const outer = m_pInRestoreCall;
  m_pInRestoreCall = m_apSavePoint[m_count - 1];
  const bool started = m_pInRestoreCall->Restore(doneEvent, mask);
  m_pInRestoreCall = outer;
  // Deletes a point that was popped during the call and has finished.
  DeleteFinishedDying();
  return started;
}

SavePoint* SavePointManager::Top() const { return m_count != 0 ? m_apSavePoint[m_count - 1] : nullptr; }

}  // namespace TULM::Modules
