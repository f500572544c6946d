#pragma once
// Skin payloads of plug-in 0x116: the geometry extension (a header word of
// bone, used-bone and weight counts, the used bones, per vertex a bone-index
// word and four weights, the inverse bind matrices and the split data) and
// the older atomic extension (bone count, a skipped word, the vertex arrays,
// then per bone 12 skipped bytes and a matrix).
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "engine/driver/dl_skin_native.h"

namespace writers {

inline constexpr std::uint32_t kSkinChunk = 0x116;

using SkinMatrix = std::array<float, 16>;  // right, flags word, up, pad, at, pad, pos, pad
using SkinWeights = std::array<float, 4>;

struct SkinSplitDesc {
  std::int32_t boneLimit = 0;
  std::int32_t numMeshes = 0;
  std::int32_t numRLE = 0;
  std::vector<std::uint8_t> arrays;  // remap indices, mesh run counts, runs (stored when numMeshes != 0)
};

struct SkinGeometryDesc {
  std::uint32_t numBones = 0;
  std::vector<std::uint8_t> usedBones;
  std::uint32_t maxWeights = 1;
  std::optional<std::uint32_t> header;  // written instead of the counts when set
  std::vector<std::uint32_t> indices;   // one word a vertex, the first bone in the lowest byte
  std::vector<SkinWeights> weights;
  std::vector<SkinMatrix> matrices;
  SkinSplitDesc split;
};

std::vector<std::uint8_t> WriteSkinGeometryPayload(const SkinGeometryDesc& skin);

struct SkinOldAtomicDesc {
  std::int32_t numBones = 0;
  std::vector<std::uint32_t> indices;
  std::vector<SkinWeights> weights;
  std::vector<SkinMatrix> matrices;  // one a bone, each behind 12 skipped bytes
};

std::vector<std::uint8_t> WriteSkinOldAtomicPayload(const SkinOldAtomicDesc& skin);

// The console's native skin: the struct chunk (platform 6) of a native
// geometry's skin extension, its bone and weight bytes per vertex (for two
// or more weights), the inverse matrices as big-endian floats, then the
// split data as the geometry extension has it.
struct SkinNativeDesc {
  std::uint32_t platform = zpSKINNATIVEPLATFORM;
  std::uint32_t version = zpSKINNATIVEVERSION;  // the chunk's library version
  std::uint32_t numBones = 0;
  std::vector<std::uint8_t> usedBones;
  std::uint32_t maxWeights = 1;
  std::vector<std::uint8_t> boneBytes;    // numVertices x maxWeights
  std::vector<std::uint8_t> weightBytes;  // numVertices x maxWeights, each vertex summing to 128
  std::vector<SkinMatrix> matrices;
  SkinSplitDesc split;
};

std::vector<std::uint8_t> WriteSkinNativeChunk(const SkinNativeDesc& skin);

// The identity with the layout's flags word 0.
SkinMatrix SkinIdentity();

}  // namespace writers
