/*
 * Serialises mesh plug-in records for geometries and clumps into byte vectors. The version-1
 * geometry record is a fixed-size block patched in place, with the box floats appended when there
 * is a box; the clump record is appended piece by piece, its two tables sharing PutTable.
 * Multi-byte values go out low byte first, except the flags of the older geometry record.
 */
#include "writers/mesh_chunk_writer.h"

#include <cstring>

#include "framework/core/graphics/mesh_plugin_format.h"

namespace writers {
namespace {

namespace chunk = TULM::Framework::MeshChunk;

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

template <typename Entry, typename Put>
void PutTable(std::vector<std::uint8_t>& out, const std::array<std::vector<Entry>, 3>& groups, Put put) {
  // The three group sizes come before all entries: sizes 2, 0 and 1 give the bytes 02 00 01 and
  // then three entries. A size takes one byte, so a group may hold at most 255 entries.
  for (const auto& g : groups) out.push_back(static_cast<std::uint8_t>(g.size()));
  for (const auto& g : groups)
    for (const Entry& e : g) {
      Put32(out, e.key);
      put(out, e);
    }
}

}  // namespace

std::vector<std::uint8_t> WriteMeshGeometryPayload(const MeshGeometryChunkDesc& desc) {
  std::vector<std::uint8_t> out(chunk::kGeometryBytes, 0);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(chunk::kGeometryVersion >> (8 * i));
  out[chunk::kGeometryFlagsAt] = static_cast<std::uint8_t>(desc.flags);
  out[chunk::kGeometryFlagsAt + 1] = static_cast<std::uint8_t>(desc.flags >> 8);
  out[chunk::kGeometryPriorityAt] = desc.priority;
  if (desc.box) {
    out[chunk::kGeometryStreamInfoAt] = chunk::kGeometryHasBox;
    for (float f : *desc.box) {
      std::uint32_t w;
      std::memcpy(&w, &f, 4);
      Put32(out, w);
    }
  }
  return out;
}

std::vector<std::uint8_t> WriteOldMeshGeometryPayload(std::uint16_t flags, std::uint8_t priority) {
  return {0, priority, static_cast<std::uint8_t>(flags >> 8), static_cast<std::uint8_t>(flags)};
}

std::vector<std::uint8_t> WriteMeshClumpPayload(const MeshClumpChunkDesc& desc) {
  std::vector<std::uint8_t> out;
  Put32(out, static_cast<std::uint32_t>(desc.version));
  out.push_back(desc.flags);
  // A table whose flag is clear is left out whole, even when desc holds entries for it.
  if ((desc.flags & chunk::kClumpTintTable) != 0)
    PutTable(out, desc.tints, [](std::vector<std::uint8_t>& o, const MeshTintEntryDesc& e) {
      o.insert(o.end(), e.rgba.begin(), e.rgba.end());
    });
  if ((desc.flags & chunk::kClumpSwapTable) != 0)
    PutTable(out, desc.swaps,
             [](std::vector<std::uint8_t>& o, const MeshSwapEntryDesc& e) { Put32(o, e.textureHash); });
  return out;
}

}  // namespace writers
