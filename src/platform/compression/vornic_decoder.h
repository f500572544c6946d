#pragma once
// The Vornic command decoder. Every literal run and every match is checked
// against the end of the input, the end of the output and the bytes produced
// so far, so a corrupt stream fails instead of reading or writing outside the
// two buffers.
#include <cstddef>
#include <cstdint>

namespace KZ::Core::Codec::Vornic {

struct DecodeState {
  const std::uint8_t* src = nullptr;     // next command byte
  const std::uint8_t* srcEnd = nullptr;  // end of the input
  std::uint8_t* dstBegin = nullptr;      // start of the output (matches reach back to here)
  std::uint8_t* dst = nullptr;           // next output byte
  std::uint8_t* dstEnd = nullptr;        // start + the uncompressed size from the header
  // In-place decoding: before every output byte the output must stay below
  // the input that has not been read yet.
  bool inPlace = false;
};

enum DecodeResult : int {
  kDecodeCorrupt = -1,
  kDecodeMore = 0,
  kDecodeEnd = 1,
};

// Decodes whole commands until at least `budget` bytes were produced by this
// call (so a step may produce one command more) or the end command was
// decoded. kDecodeEnd also requires the output to be exactly full. After
// kDecodeCorrupt nothing was written outside [dstBegin, dstEnd) and the state
// must not be resumed.
DecodeResult Decode(DecodeState& state, std::size_t budget);

}  // namespace KZ::Core::Codec::Vornic
