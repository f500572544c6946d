// Writer of the kit's binary packfile (physkit/packfile_layout.h): objects of
// the layout's classes and the blocks their arrays and strings point at, laid
// out in the order they were added, with the class records, the object table
// and the relocations. Used by the resource writers, tests and fuzz seeds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace physkit::tools {

// Where Write put each table, for tests that damage a file (offsets from the
// packfile's first byte, chunk offsets from the data section's).
struct PackfileLayout {
  std::uint32_t classes = 0;
  std::uint32_t members = 0;
  std::uint32_t names = 0;
  std::uint32_t objects = 0;
  std::uint32_t relocations = 0;
  std::uint32_t data = 0;
  std::vector<std::uint32_t> chunks;
};

class PackfileWriter {
 public:
  // An object of a layout class, zero-filled; its chunk id. An unknown
  // class name is a programming error and aborts.
  int AddObject(const char* className);
  // A raw block (array elements, strings), zero-filled; its chunk id.
  int AddBlock(std::uint32_t size, std::uint32_t alignment = 16);

  void PutUint8(int chunk, std::uint32_t offset, std::uint8_t value);
  void PutUint32(int chunk, std::uint32_t offset, std::uint32_t value);
  void PutInt32(int chunk, std::uint32_t offset, std::int32_t value) {
    PutUint32(chunk, offset, static_cast<std::uint32_t>(value));
  }
  void PutReal(int chunk, std::uint32_t offset, float value);
  void PutVector4(int chunk, std::uint32_t offset, float x, float y, float z, float w = 0.0f);
  // A pointer field to (target, targetOffset); a negative target leaves it null.
  void PutPointer(int chunk, std::uint32_t offset, int target, std::uint32_t targetOffset = 0);
  // A string field pointing at a new block holding `text` and its zero.
  void PutString(int chunk, std::uint32_t offset, const std::string& text);
  // An array field of `count` elements of `elementSize` bytes: size and
  // capacity set and the elements in a new block, whose chunk id is
  // returned (-1 and a null pointer for no elements).
  int PutArray(int chunk, std::uint32_t offset, std::uint32_t count, std::uint32_t elementSize);

  // The packfile with `root` (an object) as its root object.
  std::vector<std::uint8_t> Write(int root, PackfileLayout* layout = nullptr) const;

 private:
  struct Chunk {
    std::vector<std::uint8_t> bytes;
    std::uint32_t alignment;
    int classIndex;  // -1 for a block
  };
  struct Pointer {
    int chunk;
    std::uint32_t offset;
    int target;
    std::uint32_t targetOffset;
  };
  std::uint8_t* At(int chunk, std::uint32_t offset, std::uint32_t size);

  std::vector<Chunk> m_chunks;
  std::vector<Pointer> m_pointers;
};

}  // namespace physkit::tools
