#pragma once
// Reading a mesh image's container: the header, the patch table and the
// body's records, every offset checked against the image before any of it
// is used. A refused image gets a message and nothing is allocated for it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace TULM {

struct MeshImageRecord {
  std::uint32_t kind;
  std::uint32_t offset;  // from the body start
  std::uint32_t size;    // bytes, the record header included
};

struct MeshImageLayout {
  const std::uint8_t* body = nullptr;
  std::uint32_t bodySize = 0;
  std::uint32_t clump = 0;       // body offset of the clump record
  std::int64_t dictionary = -1;  // body offset of the UV dictionary record, -1 for none
  std::vector<MeshImageRecord> records;
  std::vector<std::uint32_t> pointerWords;  // word indices the patch table lists, increasing
};

// Decodes a patch table of `bytes` bytes: word indices strictly increasing
// and below `bodyWords`, ended by the end byte. False with a message
// otherwise.
bool DecodeMeshImagePatchTable(const std::uint8_t* table, std::size_t bytes, std::uint32_t bodyWords,
                               std::vector<std::uint32_t>* words, std::string* message);

// Checks an image and describes it. Refused: a wrong signature; a header or
// patch table past the data; records that overrun the body, overlap or are
// of no known kind; a patch table as above; a listed word whose value is not
// the start of a record, or that lies in a record header; a clump offset of
// none or not on a clump record; a dictionary offset not on a dictionary
// record.
bool ReadMeshImage(const std::uint8_t* image, std::size_t size, MeshImageLayout* layout,
                   std::string* message);

}  // namespace TULM
