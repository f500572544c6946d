#pragma once
// The run-time table of morphable geometries: one blend state (the amount of
// each morph target and which changed) per geometry, in a table whose
// capacity is the number of morphable geometries of the model. The table
// never grows: adding to a full table is refused with a report.
#include <cstdint>

#include "foundation/singleton.h"

struct ZpAtomic;
struct ZpGeometry;

namespace TULM::Framework {

struct PartInfo;
struct SerializedMorphData;

struct RuntimeMorphData {
  float* m_pMorph = nullptr;  // amount of each morph target (owned)
  float m_scale = 1.0f;
  std::int32_t m_counter = 0;
  ZpGeometry* m_pGeometry = nullptr;
  std::int32_t m_numDMorphTargets = 0;
  std::int32_t m_numVertices = 0;
  std::int32_t m_numTexCoords = 0;
  float* m_pVert = nullptr;    // blended positions, 3 a vertex (owned)
  float* m_pNormal = nullptr;  // blended normals, 3 a vertex (owned)
  std::int32_t m_numParts = 0;
  PartInfo** m_ppPartInfo = nullptr;  // shared with the serialized data
  std::uint8_t m_copiedMorphGeometry = 0;
  const std::uint32_t* m_pMorphTargetHash = nullptr;  // shared
  const float* m_pOriginalVertices = nullptr;         // shared
  const float* m_pOriginalNormals = nullptr;          // shared
  const std::int32_t* m_pRVLIndexMapping = nullptr;   // shared
  std::uint32_t m_cleanPartRefCount = 0;  // parts re-blended, not yet written
  std::uint32_t m_dirtyPartRefCount = 0;  // parts to re-blend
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
  // AddData(geometry, morph targets) when the atomic's geometry has data.
  bool AddData(ZpAtomic* atomic);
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
  // Sets every morph target of every entry whose key is `key`.
  void setNewMorphAmount(std::uint32_t key, float amount);
  // Takes the serialized data into the geometry's entry once (the blended
  // arrays start as copies of the originals); nothing without an entry or
  // morph targets. False without memory.
  bool copyMorphData(ZpGeometry* geometry, SerializedMorphData* data);
  // Re-blends the parts a changed morph touches, skipping the materials
  // excluded from morphing (whose changed flags are still cleared).
  void MorphGeometry(ZpGeometry* geometry);
  // Writes the re-blended parts into the compressed position and normal
  // arrays the chip reads (the skin's, else the instanced data's), after
  // the chip's last draw of them. The caller flushes before the next draw.
  void UpdateVertexBuffers(ZpAtomic* atomic);

  std::int32_t m_numberOfDMorphGeometries;
  RuntimeMorphData** m_ppMorphDataArray = nullptr;
  std::int32_t m_lastArrayIndex = 0;
  std::uint8_t m_forceReInstance = 0;
};

// The mesh image's fix-up of an atomic with version-7 morph data: sizes the
// table from the data, adds the geometry and copies its data in.
void AtomicMorphTargetFixup(ZpAtomic* atomic);

}  // namespace TULM::Framework
