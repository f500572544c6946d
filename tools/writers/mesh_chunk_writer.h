#pragma once
// Payloads of the mesh plug-in's chunks (0xC316, extension sub-chunks of a
// geometry and of a clump) in the layout the plug-in's readers take.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace writers {

inline constexpr std::uint32_t kMeshPluginChunk = 0xC316;

// The version-1 geometry record, with a bounding box when one is given.
struct MeshGeometryChunkDesc {
  std::uint16_t flags = 0x0100;
  std::uint8_t priority = 0;
  std::optional<std::array<float, 6>> box;  // min x, y, z, max x, y, z
};
std::vector<std::uint8_t> WriteMeshGeometryPayload(const MeshGeometryChunkDesc& desc);
// The older four-byte record: priority in the second byte, flags in the
// third (high) and fourth (low).
std::vector<std::uint8_t> WriteOldMeshGeometryPayload(std::uint16_t flags, std::uint8_t priority);

struct MeshTintEntryDesc {
  std::uint32_t key = 0;
  std::array<std::uint8_t, 4> rgba{255, 255, 255, 255};
};
struct MeshSwapEntryDesc {
  std::uint32_t key = 0;
  std::uint32_t textureHash = 0;
};
// The clump record: the tables are written when their flags (0x04 tints,
// 0x08 swaps) are set, group by group.
struct MeshClumpChunkDesc {
  std::int32_t version = 1;
  std::uint8_t flags = 0;
  std::array<std::vector<MeshTintEntryDesc>, 3> tints;
  std::array<std::vector<MeshSwapEntryDesc>, 3> swaps;
};
std::vector<std::uint8_t> WriteMeshClumpPayload(const MeshClumpChunkDesc& desc);

}  // namespace writers
