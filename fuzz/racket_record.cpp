// Fuzz target for the racket manager's saved record (key 0x72678D93): the
// input is the record, restored over two placed rackets
// (racket_fuzz_support.h).
#include <cstddef>
#include <cstdint>

#include "racket_fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  racketfuzz::RestoreOverTwoRackets(data, size);
  return 0;
}
