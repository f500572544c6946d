#pragma once
// The run-time table of morphable geometries: one blend state (the amount of
// each morph target and which changed) per geometry, in a table whose
// capacity is the number of morphable geometries of the model. The table
// never grows: adding to a full table is refused with a report.
#include <cstdint>

#include "foundation/singleton.h"

struct ZpGeometry;

namespace TULM::Framework {

struct RuntimeMorphData {
  float* m_pMorph = nullptr;  // amount of each morph target (owned)
  float m_scale = 1.0f;
  std::int32_t m_counter = 0;
  ZpGeometry* m_pGeometry = nullptr;
  std::int32_t m_numDMorphTargets = 0;
  std::uint8_t* m_pMorphChanged = nullptr;  // 1 where an amount changed (owned)

  RuntimeMorphData() = default;
  ~RuntimeMorphData();
  RuntimeMorphData(const RuntimeMorphData&) = delete;
  RuntimeMorphData& operator=(const RuntimeMorphData&) = delete;

  // One cleared flag byte per morph target; false without memory.
  bool allocateMorphChangedArray(std::int32_t count);
  void morphChanged(std::uint8_t value, std::int32_t index) { m_pMorphChanged[index] = value; }
  bool hasMorphChanged(std::int32_t index) const { return m_pMorphChanged[index] != 0; }
};

class ReInstance : public Singleton<ReInstance> {
 public:
  explicit ReInstance(std::int32_t capacity = 0) : m_numberOfDMorphGeometries(capacity) {}
  // Deletes every entry and the table.
  ~ReInstance() override;
  ReInstance(const ReInstance&) = delete;
  ReInstance& operator=(const ReInstance&) = delete;

  // Allocates the table of empty slots when it does not exist yet.
  void CheckArrayInit();
  void SetCapacity(std::int32_t capacity) {
    if (m_ppMorphDataArray == nullptr) m_numberOfDMorphGeometries = capacity;
  }
  // An entry of `count` amounts of 0 for a geometry no filled slot holds, in
  // the next slot; false (reported) when the table is full or missing, or
  // without memory. A geometry already held keeps its entry (true).
  bool AddData(ZpGeometry* geometry, std::int32_t count);
  // The slot of the geometry, or -1.
  std::int32_t getIndex(const ZpGeometry* geometry) const;
  // The entry, or null for -1, an index at or past the capacity, or an empty slot.
  RuntimeMorphData* getData(std::int32_t index) const;
  RuntimeMorphData* getData(const ZpGeometry* geometry) const { return getData(getIndex(geometry)); }
  std::int32_t Size() const { return m_numberOfDMorphGeometries; }
  // Sets amount `index` of one entry and marks it changed.
  void setNewMorphAmount(std::int32_t index, RuntimeMorphData* entry, float amount);

  std::int32_t m_numberOfDMorphGeometries;
  RuntimeMorphData** m_ppMorphDataArray = nullptr;
  std::int32_t m_lastArrayIndex = 0;
  std::uint8_t m_forceReInstance = 0;
};

}  // namespace TULM::Framework
