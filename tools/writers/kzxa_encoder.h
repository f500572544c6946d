#pragma once
// KZXA encoder (block layout in src/sound/kzxa.h): per 28-sample block the
// filter (0-3) and shift (0-12) with the least squared error against the
// decoder's own float reconstruction, or a raw block where coding fails.
#include <cstdint>
#include <vector>

namespace quillmoor::writers {

struct KzxaOptions {
  // Blocks before this frame are never raw (a revision-2 loop seeks as if
  // every block before it were 15 bytes); -1 allows raw blocks anywhere.
  std::int32_t codedBefore = -1;
  // A block whose coded form is off by more than this somewhere is written raw.
  float rawAbove = 1024.0f;
};

struct KzxaHistory {
  float sample1 = 0.0f, sample2 = 0.0f;  // newest and second newest decoded sample
};

// Encodes `samples` continuing from `history` (updated to the decoder's state
// after the data). The last block is padded with zeros.
std::vector<std::uint8_t> EncodeKzxa(const std::vector<std::int16_t>& samples, const KzxaOptions& options = {},
                                     KzxaHistory* history = nullptr);

// Packets of `frames` samples each for packet play: with revision 2 or lower
// each packet begins with the decoder's history (two big-endian values).
std::vector<std::vector<std::uint8_t>> EncodeKzxaPackets(const std::vector<std::int16_t>& samples,
                                                         std::int32_t frames, std::int32_t platformver);

}  // namespace quillmoor::writers
