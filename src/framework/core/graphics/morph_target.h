#pragma once
// The morph-target data plug-in (0xC392) of geometries: the blend shapes of
// a morphable geometry, per part (one per material) the vertices and the
// morph entries that move them, with the base positions and normals and
// each vertex's index in the compressed vertex arrays. The chunk reader
// copies every array into memory of its own after checking that the
// arrays lie inside the chunk and that every index is inside its count.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct ZpGeometry;
struct ZwStream;

namespace TULM::Framework {

inline constexpr std::uint32_t kMorphTargetDataPluginID = 0xC392;

struct MorphVertex {
  float vertex[3];  // position delta
  float normal[3];  // normal delta
  std::uint32_t vertexIndex;
  std::uint32_t morphIndex;  // the morph target whose amount scales the deltas
};

// Part states.
enum : std::uint32_t {
  kPartUpToDate = 0,
  kPartBlended = 1,  // re-blended, vertex arrays not yet written
  kPartDirty = 2,    // needs re-blending
};

struct PartInfo {
  std::uint32_t m_numVertices = 0;
  std::int32_t* m_pVertexIndices = nullptr;     // geometry vertex of each part vertex
  std::uint32_t* m_pVertexMorphsCount = nullptr;  // morph entries of each part vertex
  MorphVertex** m_ppVertexMorphsVertex = nullptr;  // each part vertex's entries (into m_pEntries)
  std::uint32_t m_numMorphs = 0;
  std::uint32_t* m_pMorphIndices = nullptr;  // the morph targets touching the part
  std::uint32_t m_state = kPartUpToDate;
  MorphVertex* m_pEntries = nullptr;  // every entry of the part, in vertex order
  std::uint32_t m_numEntries = 0;

  PartInfo() = default;
  ~PartInfo();
  PartInfo(const PartInfo&) = delete;
  PartInfo& operator=(const PartInfo&) = delete;
  // Chunk bytes of the part: its record and its arrays.
  std::uint32_t Size() const;
};

struct SerializedMorphData {
  std::int32_t m_numDMorphTargets = -1;
  std::int32_t m_numVertices = -1;
  std::int32_t m_numTexCoords = -1;
  ZpGeometry* m_pGeometry = nullptr;
  std::int32_t m_numParts = 0;
  PartInfo** m_ppPartInfo = nullptr;  // m_numParts slots, each may be null
  std::uint32_t* m_pMorphTargetHash = nullptr;
  std::int32_t m_totalDMorphTargetGeometries = 0;
  float* m_pOriginalVertices = nullptr;  // 3 a vertex
  float* m_pOriginalNormals = nullptr;   // 3 a vertex
  std::int32_t* m_pRVLIndexMapping = nullptr;
  std::int32_t* m_pXenonVertexIndex = nullptr;  // carried for another platform
  std::int32_t m_numXenonBinaries = 0;
  std::int32_t* m_pXenonBinaryVertex = nullptr;
  std::int32_t* m_pXenonBinaryMaterial = nullptr;
  void* m_pTempXenonVertexIndex = nullptr;
  void* m_pad[2] = {nullptr, nullptr};
  std::int32_t m_padSize[2] = {16, 0};
  std::int32_t m_refCount = 1;  // geometry records sharing the data (copies share it)

  SerializedMorphData() = default;
  ~SerializedMorphData();
  SerializedMorphData(const SerializedMorphData&) = delete;
  SerializedMorphData& operator=(const SerializedMorphData&) = delete;
  // Chunk bytes after the 8-byte record for a data version.
  std::int32_t Size(std::int32_t version) const;
};

// The geometry extension.
struct SerializedMorphDataPtr {
  std::int32_t version = 7;
  SerializedMorphData* pSerializedMorphData = nullptr;  // shared by copies

  // Chunk bytes.
  std::int32_t Size() const;
};

// Registers the geometry extension and its stream; true on success.
bool MorphTargetDataPlugin_Attach();
// The geometry's record, null while the extension is not registered.
SerializedMorphDataPtr* MorphTargetDataPlugin_GetData(ZpGeometry* geometry);

// Reads a chunk payload: the record, and the data when present (a new
// SerializedMorphData in `out`, owned by the caller). `geometryVertices`
// bounds the compressed-index mapping (-1: unknown). False with a message
// for arrays past the payload, negative counts or indices past their counts;
// `out` is then left without data.
bool ReadMorphTargetData(const std::uint8_t* bytes, std::size_t size, std::int32_t geometryVertices,
                         SerializedMorphDataPtr* out, std::string* message);
// The payload of a record; the paddings put the arrays on a 16-byte stream
// position given where the payload starts.
std::vector<std::uint8_t> WriteMorphTargetData(const SerializedMorphDataPtr& record, std::uint32_t payloadStart);

// Fixed-point forms of the write-back: x 4096 into [-32768, 32767] and x 64
// into [-128, 127], truncated toward zero.
std::int16_t ToFrac_4_12(float x);
std::int8_t ToFrac_2_6(float x);

}  // namespace TULM::Framework
