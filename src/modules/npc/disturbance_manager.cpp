/*
 * Shares disturbance records between holders. GetDisturbance finds or builds a record in the
 * manager's own buffer but does not count the caller, who must follow with IncrementRefCount and
 * later DecrementRefCount.
 */
#include "modules/npc/disturbance_manager.h"

#include <cmath>
#include <cstdint>
#include <new>

namespace TULM::Modules {

namespace {
// From 2 upward neighbouring floats lie further apart than this, so there only equal coordinates
// match.
constexpr float kSamePositionTolerance = 1.1920929e-07f;

bool SamePosition(const ZwV3d& a, const ZwV3d& b) {
  return std::fabs(a.x - b.x) <= kSamePositionTolerance && std::fabs(a.y - b.y) <= kSamePositionTolerance &&
         std::fabs(a.z - b.z) <= kSamePositionTolerance;
}
}  // namespace

DisturbanceManager::DisturbanceManager()
    : m_disturbancePoolMem{},
      m_disturbanceAllocator(m_disturbancePoolMem, sizeof m_disturbancePoolMem, sizeof(Disturbance),
                             alignof(Disturbance)) {}

DisturbanceManager::~DisturbanceManager() {
  // Live records go whatever their count, so no holder may use its pointer after this.
  for (unsigned int i = 0; i < m_disturbanceArr.m_size; ++i) {
    m_disturbanceArr.m_arr[i]->~Disturbance();
    m_disturbanceAllocator.Free(m_disturbanceArr.m_arr[i]);
  }
  m_disturbanceArr.m_size = 0;
}

Disturbance* DisturbanceManager::GetDisturbance(Disturbance::Type type, const ZwV3d& pos, float time,
                                                float alertValue) {
  for (unsigned int i = 0; i < m_disturbanceArr.m_size; ++i) {
    Disturbance* d = m_disturbanceArr.m_arr[i];
    // The time must match exactly. A found record keeps its first alert value; the one passed in
    // is dropped.
    if (d->m_time == time && d->m_type == type && SamePosition(d->m_position, pos)) return d;
  }
  // Checked after the search, so a full pool still returns a matching record.
  if (m_disturbanceArr.m_size >= kMaxDisturbances) return nullptr;
  void* memory = m_disturbanceAllocator.Alloc();
  if (memory == nullptr) return nullptr;
  auto* d = new (memory) Disturbance();
  d->m_position = pos;
  d->m_type = type;
  d->m_time = time;
  d->m_alertValue = alertValue;
  m_disturbanceArr.Add(d);
  return d;
}

void DisturbanceManager::IncrementRefCount(Disturbance* d) {
  if (d != nullptr) ++d->m_refCount;
}

void DisturbanceManager::DecrementRefCount(Disturbance* d) {
  if (d == nullptr) return;
  // Counts of 0 and 1 both fall through to the removal.
  if (d->m_refCount > 1) {
    --d->m_refCount;
    return;
  }
  // The last holder (or one that never counted itself in): the record goes.
  for (unsigned int i = 0; i < m_disturbanceArr.m_size; ++i) {
    if (m_disturbanceArr.m_arr[i] != d) continue;
    m_disturbanceArr.Delete(i);
    d->~Disturbance();
    m_disturbanceAllocator.Free(d);
    return;
  }
}

}  // namespace TULM::Modules
