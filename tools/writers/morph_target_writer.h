#pragma once
// Payloads of the morph-target chunk (0xC392, a geometry extension) in the
// layout the plug-in's reader takes: big-endian, arrays present or absent.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace writers {

inline constexpr std::uint32_t kMorphTargetChunk = 0xC392;

struct MorphEntryDesc {
  std::array<float, 3> vertex{};  // position delta
  std::array<float, 3> normal{};  // normal delta
  std::uint32_t vertexIndex = 0;
  std::uint32_t morphIndex = 0;
};

struct MorphPartDesc {
  std::optional<std::vector<std::int32_t>> vertexIndices;
  std::optional<std::vector<std::uint32_t>> morphIndices;
  // Per part vertex its entries; written with the counts when present.
  std::optional<std::vector<std::vector<MorphEntryDesc>>> entries;
  std::uint32_t numVertices = 0;  // taken from vertexIndices when they are given
  std::uint32_t numMorphs = 0;    // taken from morphIndices when they are given
  std::uint32_t state = 0;
};

struct MorphTargetChunkDesc {
  std::int32_t version = 7;
  bool present = true;
  std::int32_t numMorphTargets = 0;  // the keys' count when keys are given
  std::int32_t numVertices = 0;
  std::int32_t numTexCoords = 0;
  std::int32_t totalGeometries = 1;
  std::vector<std::uint32_t> keys;
  // Slots of the part table (written for version 6 and later); a slot
  // without a part is null.
  std::optional<std::vector<std::optional<MorphPartDesc>>> parts;
  std::optional<std::vector<float>> originalVertices;  // 3 a vertex
  std::optional<std::vector<float>> originalNormals;
  std::optional<std::vector<std::int32_t>> indexMapping;
  std::optional<std::vector<std::int32_t>> otherVertexIndex;
  std::optional<std::vector<std::int32_t>> otherBinaryVertex;
  std::optional<std::vector<std::int32_t>> otherBinaryMaterial;
  std::int32_t numOtherBinaries = 0;
};

// The payload; `payloadStart` is the stream position it starts at, which
// places the paddings. Counts not given come from the arrays.
std::vector<std::uint8_t> WriteMorphTargetPayload(const MorphTargetChunkDesc& desc, std::uint32_t payloadStart = 0);

}  // namespace writers
