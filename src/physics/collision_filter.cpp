#include "physics/collision_filter.h"

#include "physics/collidable_info.h"
#include "physkit/handle_table.h"

namespace TULM::Havok {
namespace {

unsigned int Tagged(unsigned int tag, const void* record, unsigned int& handle) {
  if (record == nullptr) return tag;
  if (handle == 0) handle = physkit::FilterHandleTable().add(record);
  return tag | (handle & kFilterRecordMask);
}

const void* Resolve(unsigned int filterInfo) {
  return physkit::FilterHandleTable().get(filterInfo & kFilterRecordMask);
}

void Release(unsigned int& handle) {
  if (handle != 0) physkit::FilterHandleTable().remove(handle);
  handle = 0;
}

}  // namespace

DetailedFilterInfo::DetailedFilterInfo(unsigned int layerMask, unsigned int materialFlagMask, unsigned int* excludes,
                                       unsigned int count)
    : m_simpleFilterInfo(CalcFilterInfo(0, 31, 0)),
      m_layerMask(layerMask),
      m_materialFlagMask(materialFlagMask),
      m_excludeEntities(excludes),
      m_numExcludeEntities(count) {}

DetailedFilterInfo::DetailedFilterInfo(unsigned int layer, unsigned int group, unsigned int layerMask,
                                       unsigned int materialFlagMask, unsigned int* excludes, unsigned int count)
    : m_simpleFilterInfo(CalcFilterInfo(layer, 31, group)),
      m_layerMask(layerMask),
      m_materialFlagMask(materialFlagMask),
      m_excludeEntities(excludes),
      m_numExcludeEntities(count) {}

DetailedFilterInfo::DetailedFilterInfo(const DetailedFilterInfo& other)
    : m_simpleFilterInfo(other.m_simpleFilterInfo),
      m_layerMask(other.m_layerMask),
      m_materialFlagMask(other.m_materialFlagMask),
      m_excludeEntities(other.m_excludeEntities),
      m_numExcludeEntities(other.m_numExcludeEntities) {}

DetailedFilterInfo& DetailedFilterInfo::operator=(const DetailedFilterInfo& other) {
  m_simpleFilterInfo = other.m_simpleFilterInfo;
  m_layerMask = other.m_layerMask;
  m_materialFlagMask = other.m_materialFlagMask;
  m_excludeEntities = other.m_excludeEntities;
  m_numExcludeEntities = other.m_numExcludeEntities;
  return *this;
}

DetailedFilterInfo::~DetailedFilterInfo() { Release(m_handle); }

bool DetailedFilterInfo::IsEntityExcluded(unsigned int id) const {
  if (m_excludeEntities == nullptr) return false;
  for (unsigned int i = 0; i < m_numExcludeEntities; ++i)
    if (m_excludeEntities[i] == id) return true;
  return false;
}

unsigned int CalcFilterInfo(const DetailedFilterInfo& info) {
  return Tagged(kFilterFormDetailed, &info, info.m_handle);
}

unsigned int AsFilterInfo(const DetailedFilterInfo* info) {
  return info != nullptr ? CalcFilterInfo(*info) : kFilterFormDetailed;
}

unsigned int AsFilterInfo(const CollidableInfo* info) {
  return info != nullptr ? Tagged(kFilterFormCollidable, info, info->m_handle) : kFilterFormCollidable;
}

const DetailedFilterInfo* CollisionFilter::QueryDetailedFilterInfo(unsigned int filterInfo) {
  switch (filterInfo & kFilterFormMask) {
    case kFilterFormDetailed:
      return static_cast<const DetailedFilterInfo*>(Resolve(filterInfo));
    case kFilterFormCollidable: {
      const CollidableInfo* record = QueryCollidableInfo(filterInfo);
      return record != nullptr ? &record->m_detailedFilterInfo : nullptr;
    }
    default:
      return nullptr;
  }
}

const CollidableInfo* CollisionFilter::QueryCollidableInfo(unsigned int filterInfo) {
  if ((filterInfo & kFilterFormMask) != kFilterFormCollidable) return nullptr;
  return static_cast<const CollidableInfo*>(Resolve(filterInfo));
}

unsigned int CollisionFilter::GetLayer(unsigned int filterInfo) {
  if ((filterInfo & kFilterFormMask) == 0) return filterInfo & 0x1Fu;
  const DetailedFilterInfo* record = QueryDetailedFilterInfo(filterInfo);
  return record != nullptr ? record->m_simpleFilterInfo & 0x1Fu : 0;
}

unsigned int CollisionFilter::GetEntityId(unsigned int filterInfo) {
  if ((filterInfo & kFilterFormMask) == 0) return (filterInfo >> 16) & 0xFFFu;
  const DetailedFilterInfo* record = QueryDetailedFilterInfo(filterInfo);
  return record != nullptr ? (record->m_simpleFilterInfo >> 16) & 0xFFFu : 0;
}

}  // namespace TULM::Havok
