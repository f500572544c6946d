/*
 * Serialises skin descriptions into bytes through an EngineChunkWriter, strictly in field order.
 * The two payload writers return bare data without a chunk header, while the native writer wraps
 * its output in a chunk with Begin and End. Array lengths are not compared with the counts, so the
 * caller has to keep them consistent.
 */
#include "writers/skin_writer.h"

#include <cstring>

#include "engine/driver/dl_skin_native.h"
#include "writers/engine_chunk_writer.h"

namespace writers {

namespace {

void VertexArrays(EngineChunkWriter& w, const std::vector<std::uint32_t>& indices,
                  const std::vector<SkinWeights>& weights) {
  for (std::uint32_t word : indices) w.U32(word);
  for (const SkinWeights& v : weights)
    for (float f : v) w.F32(f);
}

void Matrix(EngineChunkWriter& w, const SkinMatrix& m) {
  for (float f : m) w.F32(f);
}

}  // namespace

std::vector<std::uint8_t> WriteSkinGeometryPayload(const SkinGeometryDesc& skin) {
  EngineChunkWriter w;
  // One byte per count from the lowest up: 20 bones, 5 used and 4 weights make 0x00040514. The
  // masks keep a large count from spilling into its neighbour.
  const std::uint32_t counts = (skin.numBones & 0xFFu) | (static_cast<std::uint32_t>(skin.usedBones.size()) & 0xFFu) << 8 |
                               (skin.maxWeights & 0xFFu) << 16;
  w.U32(skin.header.value_or(counts));
  w.Bytes(skin.usedBones.data(), skin.usedBones.size());
  VertexArrays(w, skin.indices, skin.weights);
  for (const SkinMatrix& m : skin.matrices) Matrix(w, m);
  // These three words are written even without split data; only the arrays depend on numMeshes.
  w.U32(static_cast<std::uint32_t>(skin.split.boneLimit))
      .U32(static_cast<std::uint32_t>(skin.split.numMeshes))
      .U32(static_cast<std::uint32_t>(skin.split.numRLE));
  if (skin.split.numMeshes != 0) w.Bytes(skin.split.arrays.data(), skin.split.arrays.size());
  return w.Data();
}

std::vector<std::uint8_t> WriteSkinOldAtomicPayload(const SkinOldAtomicDesc& skin) {
  EngineChunkWriter w;
  w.U32(static_cast<std::uint32_t>(skin.numBones)).U32(0);
  VertexArrays(w, skin.indices, skin.weights);
  // The matrices follow the vertex arrays, each behind three zero words.
  for (const SkinMatrix& m : skin.matrices) {
    w.U32(0).U32(0).U32(0);
    Matrix(w, m);
  }
  return w.Data();
}

std::vector<std::uint8_t> WriteSkinNativeChunk(const SkinNativeDesc& skin) {
  EngineChunkWriter w;
  w.Begin(1, skin.version, zpSKINNATIVEBUILD);
  w.U32(skin.platform);
  w.U8(static_cast<std::uint8_t>(skin.numBones))
      .U8(static_cast<std::uint8_t>(skin.usedBones.size()))
      .U8(static_cast<std::uint8_t>(skin.maxWeights))
      .U8(0);
  w.Bytes(skin.usedBones.data(), skin.usedBones.size());
  // With a single weight the two per-vertex arrays are left out entirely, even if the description
  // fills them.
  if (skin.maxWeights >= 2) {
    w.Bytes(skin.boneBytes.data(), skin.boneBytes.size());
    w.Bytes(skin.weightBytes.data(), skin.weightBytes.size());
  }
  // The float's bits are copied out and written highest byte first, so 1.0f (0x3F800000) becomes
  // 3F 80 00 00.
  for (const SkinMatrix& m : skin.matrices) {
    for (float f : m) {
      std::uint32_t bits;
      std::memcpy(&bits, &f, 4);
      w.U8(static_cast<std::uint8_t>(bits >> 24))
          .U8(static_cast<std::uint8_t>(bits >> 16))
          .U8(static_cast<std::uint8_t>(bits >> 8))
          .U8(static_cast<std::uint8_t>(bits));
    }
  }
  w.U32(static_cast<std::uint32_t>(skin.split.boneLimit))
      .U32(static_cast<std::uint32_t>(skin.split.numMeshes))
      .U32(static_cast<std::uint32_t>(skin.split.numRLE));
  if (skin.split.numMeshes != 0) w.Bytes(skin.split.arrays.data(), skin.split.arrays.size());
  w.End();
  return w.Data();
}

// The 1 in the last place is in the final pad word; the flags word is the fourth value.
SkinMatrix SkinIdentity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

}  // namespace writers
