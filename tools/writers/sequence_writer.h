#pragma once
// Writer of cinematic sequence resources ("QUORL_SEQ_MASTER"): a master with
// its offset table and binaries, each binary's operations in order. From a
// description in memory or a text timeline. The layout constants and each
// operation's payload layout come from cinematics/sequence_format.h, which
// the reader shares; every value is big-endian.
//
// Text timeline: blank-separated words, "quoted text", '#' comments, numbers
// decimal or 0x hexadecimal (description_words.h).
//
//   sequence "NAME" id ID [end SECONDS] [killvfx] [trans X Y Z] [rot X Y Z W]
//                           starts a binary; the ones after it follow in the
//                           master's table in order
//   at SECONDS              a sequenceWait up to that time of the binary
//                           (the waits written so far add up to its clock)
//   OPNAME VALUE...         one operation by its name (sequenceWait,
//                           actorCreate, cameraTransformSampled, ...), its
//                           payload fields in the order of its layout: a
//                           GUID as four numbers, texts quoted, a key array
//                           as its count and then each key's numbers, a
//                           sampled block as its count, the translation
//                           keys, then the rotation keys, a spline block as
//                           its six counts and then the curves
//   op CODE [BYTE...]       an operation of any code with those payload bytes
//
// A binary that does not end with sequenceEnd gets one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillmoor::writers {

// One operation's bytes; the size is filled in by Bytes().
class SequenceOp {
 public:
  explicit SequenceOp(std::uint16_t code);

  SequenceOp& U8(std::uint8_t v);
  SequenceOp& U32(std::uint32_t v);
  SequenceOp& I32(std::int32_t v) { return U32(static_cast<std::uint32_t>(v)); }
  SequenceOp& F32(float v);
  SequenceOp& Guid(const std::uint32_t (&g)[4]);
  // A fixed-width text field, zero-padded (cut to width - 1 characters).
  SequenceOp& Text(std::string_view text, std::uint32_t width);
  // A terminated text to the end of the operation.
  SequenceOp& Tail(std::string_view text);
  SequenceOp& Raw(const std::vector<std::uint8_t>& bytes);
  // Writes this size in the header instead of the real one (damaged fixtures).
  SequenceOp& StoredSize(std::uint16_t size);

  std::vector<std::uint8_t> Bytes() const;

 private:
  std::uint16_t m_code;
  std::optional<std::uint16_t> m_storedSize;
  std::vector<std::uint8_t> m_payload;
};

struct SequenceBinDesc {
  std::string name;
  std::uint32_t id = 0;
  float trans[3] = {0, 0, 0};
  float rot[4] = {0, 0, 0, 1};
  bool killVfxAtEnd = false;
  float endTime = 0.0f;
  std::vector<std::vector<std::uint8_t>> ops;  // whole operations, in order
  // Header words written in place of the computed ones (damaged fixtures).
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> version;
  std::optional<std::uint32_t> sizeInBytes;
  std::optional<std::uint32_t> firstOffset;
};

struct SequenceMasterDesc {
  std::vector<SequenceBinDesc> bins;
  std::optional<std::uint32_t> magic;
  std::optional<std::uint32_t> sizeInBytes;
};

// A binary on its own (header, then its operations).
std::vector<std::uint8_t> WriteSequenceBin(const SequenceBinDesc& bin);
// The master, its offset table, then the binaries in order, each on a 4-byte boundary.
std::vector<std::uint8_t> WriteSequenceMaster(const SequenceMasterDesc& master);

// Reads a text timeline; false with "line N: message" in `error`.
bool ParseSequenceDescription(std::string_view text, SequenceMasterDesc* out, std::string* error);

}  // namespace quillmoor::writers
