#pragma once
// Action streams inside a movie image: checking (before any byte changes),
// resolution and its inverse, and the decoder that dumps use. A top-level
// stream ends at a zero opcode; function bodies and try blocks are walked
// where they lie, as blocks of known length.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "uiplayer/vyx_actions.h"

namespace TULM::Vyx {

// What a check of an image knows: both blobs and the bytes that the fix-up
// reads or rewrites (each byte belongs to one field).
class VyxImageChecker {
 public:
  VyxImageChecker(const unsigned char* image, std::size_t imageSize, const unsigned char* table,
                  std::size_t tableSize, char* report, std::size_t reportSize);

  bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool Failed() const { return mbFailed; }

  // [offset, offset + bytes) inside the image.
  bool Inside(std::uint32_t offset, std::uint64_t bytes) const {
    return offset <= mnSize && bytes <= mnSize - offset;
  }
  // A 4-byte-aligned array of count records of `size` bytes (offset 0 only
  // when count is 0).
  bool Array(std::uint32_t offset, std::int64_t count, std::uint32_t size, const char* what);
  // A NUL-terminated text inside the image (0 allowed: none).
  bool Text(std::uint32_t offset, const char* what);
  // The bytes [offset, offset + bytes) are a field that resolution reads or
  // rewrites; false when they lie outside or another field claimed one of
  // them, so no rewritten word can change what another part reads.
  bool Claim(std::uint32_t offset, const char* what, std::uint32_t bytes = 4);
  // A top-level action stream.
  bool Stream(std::uint32_t offset);

  const unsigned char* Image() const { return mpImage; }
  std::uint32_t Word(std::uint32_t offset) const;
  std::uint32_t ConstantCount() const { return mnConstants; }
  bool CheckTable();

 private:
  struct Segment;
  bool Block(std::uint32_t start, std::uint32_t end, int depth);
  bool Item(std::uint32_t itemOffset);

  const unsigned char* mpImage;
  std::uint32_t mnSize;
  const unsigned char* mpTable;
  std::uint32_t mnTableSize;
  std::uint32_t mnConstants = 0;
  std::uint32_t mnEntries = 0;
  std::vector<std::uint8_t> mClaimed;
  char* mpReport;
  std::size_t mnReportSize;
  bool mbFailed = false;
};

// Resolution of a stream: string and list references become references,
// items value slots, With sizes references to the block end; `counter`
// counts items across the streams of a movie.
void VyxResolveStream(unsigned char* image, std::uint32_t offset, const unsigned char* table, int* counter);
// The inverse: items get their constant index back (the running count of
// movies numbered in visiting order, as the tool numbers them).
void VyxUnresolveStream(unsigned char* image, std::uint32_t offset, int* counter);

// One decoded instruction of a stored (unresolved) stream.
struct VyxDecoded {
  unsigned opcode = 0;
  std::uint32_t at = 0;      // opcode byte
  std::uint32_t record = 0;  // operand record (aligned), when it has one
  std::uint32_t next = 0;    // first byte after the record (a body follows there)
  int nBlocks = 0;           // 1 for functions, 3 for try, 0 otherwise
  std::uint32_t blockSize[3] = {};
};
// Decodes the instruction at `at` of a stored image; false when its record
// does not fit.
bool VyxDecodeInstruction(const unsigned char* image, std::size_t size, std::uint32_t at, VyxDecoded* out);

}  // namespace TULM::Vyx
