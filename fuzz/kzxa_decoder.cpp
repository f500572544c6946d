// Fuzz target for the KZXA block decoder: the first byte is the size of each
// request, the rest the data, fed with more frames than its bytes can hold;
// the decoder must hand out exactly the fed frames and stop at the data's end.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/kzxa.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::int32_t step = data[0] == 0 ? 1 : data[0];
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  const auto frames = static_cast<std::int32_t>(bytes.size() / 15 * 28 + 56);
  Snd::CKZXABLKDecf decoder;
  Check(decoder.Feed(bytes.empty() ? nullptr : bytes.data(), static_cast<std::int32_t>(bytes.size()), frames) ==
        (bytes.empty() ? -1 : 0));
  if (bytes.empty()) return 0;
  std::vector<float> out(static_cast<std::size_t>(frames) + 256);
  float* p = out.data();
  std::int32_t got = 0;
  for (;;) {
    const std::int32_t k = decoder.Decode(&p, step);
    Check(k >= 0 && k <= step);
    if (k == 0) break;
    got += k;
    Check(p == out.data() + got);
    if (got == frames / 2) {
      const Snd::XAFSTATE state = decoder.GetState();
      decoder.SetState(&state);
    }
  }
  Check(got == frames);
  Check(decoder.Remaining() == 0);
  Check(decoder.Feed(bytes.data(), static_cast<std::int32_t>(bytes.size()), 28) == 0);
  return 0;
}
