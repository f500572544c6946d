#pragma once
// Writer of occluder tables (resource type "OCC"): the 16-byte header, the
// 12-byte entries, then each occluder record (48-byte boxes, 176-byte
// oriented boxes, 80-byte meshes followed by their faces, face planes,
// edges, vertices and edge records), big-endian. The layout comes from
// framework/core/graphics/occluder_table_format.h, which the reader shares.
// A mesh is given by vertices and faces (planar convex vertex loops,
// counter-clockwise seen from outside); its edges, edge records, face planes and box are derived.
// Also a text description:
//
//   occluder box GUID            GUID: a 32-bit number; an axis-aligned box
//     min X Y Z  max X Y Z
//     inverted FACES             a shell; FACES: the active (closed) face bits
//     showcontained              objects inside the box stay visible
//   end
//   occluder oriented GUID       an oriented box
//     centre X Y Z  half X Y Z  yaw DEG     (yaw: about the y axis)
//     inverted FACES  showcontained
//   end
//   occluder mesh GUID           a closed mesh
//     vertex X Y Z               numbered from 0
//     face V0 V1 V2 ...          a planar convex loop, counter-clockwise from outside
//     block MINX MINY MINZ MAXX MAXY MAXZ    the six faces of a box
//   end
//   entry GUID                   one more entry naming an occluder given before
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

struct OccluderDesc {
  std::uint32_t guid = 0;
  std::uint8_t type = 0;  // 0 box, 1 oriented box, 2 mesh
  std::uint8_t showContained = 0;
  std::uint8_t inverted = 0;
  std::uint8_t activeFaces = 0;
  std::array<float, 3> min{0, 0, 0};  // boxes; meshes derive theirs
  std::array<float, 3> max{0, 0, 0};
  // Oriented boxes.
  std::array<float, 3> centre{0, 0, 0};
  std::array<float, 3> half{0.5f, 0.5f, 0.5f};
  float yawDegrees = 0.0f;
  // Meshes.
  std::vector<std::array<float, 3>> vertices;
  std::vector<std::vector<std::uint16_t>> faces;
};

struct OccluderTableDesc {
  std::vector<OccluderDesc> occluders;
  // Entries beyond one per occluder: guids of occluders above, written again.
  std::vector<std::uint32_t> extraEntries;
};

// Where WriteOccluderTable put each occluder (entry order), for tests that damage them.
struct OccluderTableLayout {
  std::uint32_t entries = 0;
  std::vector<std::uint32_t> records;
};

std::vector<std::uint8_t> WriteOccluderTable(const OccluderTableDesc& desc, OccluderTableLayout* layout = nullptr);

// The faces of an axis-aligned box as a mesh, vertices appended to `mesh`.
void AddBlockToMesh(OccluderDesc& mesh, const std::array<float, 3>& min, const std::array<float, 3>& max);

// Reads a text description; false with "line N: message" for the first fault.
bool ParseOccluderTableDescription(std::string_view text, OccluderTableDesc* out, std::string* error);
// Reads the file at `path`; errors read "PATH:N: message".
bool ReadOccluderTableDescriptionFile(const std::string& path, OccluderTableDesc* out, std::string* error);

}  // namespace quillmoor::writers
