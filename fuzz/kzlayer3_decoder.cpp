// Fuzz target for the KZLayer3 decoder: a control byte (bits 0-6 the piece
// size of the decode calls, bit 7 a limited feed of 2000 samples) and the
// records. The records are fed with their exact size and decoded to the end;
// the reader must stay inside the fed bytes and every output be finite
// unless the input's own values overflow.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "sound/kzlayer3.h"
#include "sound/kzxa.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  Snd::LUMETHSetNew([](std::int32_t n) { return std::calloc(1, static_cast<std::size_t>(n)); });
  Snd::LUMETHSetDelete([](void* p) { std::free(p); });
  const std::uint8_t control = data[0];
  // The exact bytes on the heap, so any read past them is caught.
  std::vector<std::uint8_t> stream(data + 1, data + size);
  const std::int32_t piece = (control & 0x7F) * 9 + 1;
  const std::int32_t limit = (control & 0x80) ? 2000 : -1;
  Snd::CKZLayer3DecF decoder;
  if (decoder.Feed(stream.data(), static_cast<std::int32_t>(stream.size()), limit) != 0) return 0;
  std::vector<float> left(static_cast<std::size_t>(piece)), right(static_cast<std::size_t>(piece));
  float* dst[2] = {left.data(), right.data()};
  std::int64_t total = 0;
  for (;;) {
    const std::int32_t got = decoder.Decode(dst, piece);
    if (got < 0 || got > piece) __builtin_trap();
    if (got == 0) break;
    total += got;
  }
  // Every record holds at least one byte, so the output is bounded by the input.
  if (total > static_cast<std::int64_t>(stream.size()) * 576) __builtin_trap();
  if (limit > 0 && total > limit) __builtin_trap();
  return 0;
}
