#pragma once
// Mesh images (docs/formats/mesh_image.md): records laid out one after
// another (chip data and textures moved onto 32-byte body offsets by growing the record
// before them), their pointer fields given as record indices and listed in
// the patch table, and the header.
#include <cstdint>
#include <utility>
#include <vector>

namespace writers {

struct MeshImageRecordDesc {
  std::uint32_t kind = 0;
  std::vector<std::uint8_t> fields;  // after the record header; padded to 4
  // Pointer fields: byte offset within `fields` (a multiple of 4) and the index
  // of the record pointed at.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> pointers;
};

struct MeshImageDesc {
  std::vector<MeshImageRecordDesc> records;
  std::int32_t clump = 0;        // record index, -1 for none
  std::int32_t dictionary = -1;  // record index, -1 for none
};

std::vector<std::uint8_t> WriteMeshImage(const MeshImageDesc& desc);

// The patch table of increasing word indices, each delta in its shortest form.
std::vector<std::uint8_t> EncodeMeshImagePatchTable(const std::vector<std::uint32_t>& words);

}  // namespace writers
