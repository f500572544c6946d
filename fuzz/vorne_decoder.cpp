// Fuzz target for the VORNE decoder: a control byte (bit 0 codec version 1,
// bit 1 whole initialisation, bits 2-7 the sample count / 64) and the stream.
// The stream is fed with its exact size, decoded in uneven pieces, then fed
// again as a continuing packet; the reader must stay inside the fed bytes.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/vorne.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t control = data[0];
  // The exact bytes on the heap, so any read past them is caught.
  std::vector<std::uint8_t> stream(data + 1, data + size);
  const std::int32_t frames = (control >> 2) * 64 + 1;
  Snd::CMTBLKDecf decoder;
  decoder.SetCodecVersion(control & 1);
  for (int pass = 0; pass < 2; ++pass) {
    Snd::MTFSTATE state = decoder.GetState();
    state.doWholeInit = pass == 0 ? (control >> 1) & 1 : 0;
    decoder.SetState(&state, 0);
    if (decoder.Feed(stream.empty() ? nullptr : stream.data(), static_cast<std::int32_t>(stream.size()), frames) != 0)
      return 0;
    std::vector<float> out(static_cast<std::size_t>(frames));
    std::int32_t done = 0;
    for (std::int32_t piece = 37; done < frames; piece = piece * 3 % 500 + 1) {
      float* p = out.data() + done;
      const std::int32_t got = decoder.Decode(&p, piece < frames - done ? piece : frames - done);
      if (got <= 0) __builtin_trap();  // a feed hands out all its samples
      done += got;
    }
    if (decoder.Remaining() != 0) __builtin_trap();
  }
  return 0;
}
