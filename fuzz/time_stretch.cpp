// Fuzz target for the time-stretch side-data check and the stretch unit: side
// data the check accepts drives a stretch at 0.8, 1.0 or 1.25 (by the input's
// size) over a synthetic input, for at most 200 blocks.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/filter.h"
#include "sound/snd_internal.h"

namespace {

std::int32_t Source(SFILTERNODE*, std::int32_t frames, float*, float* pdst, std::int32_t) {
  static std::uint32_t phase = 0;
  for (std::int32_t i = 0; i < frames; ++i) pdst[i] = static_cast<float>((phase++ * 2654435761u >> 20) % 8000) - 4000.0f;
  return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> side(data, data + size);
  const auto bytes = static_cast<std::int32_t>(size);
  if (!SFILTER_timestretchcheck(side.data(), bytes)) return 0;
  static std::vector<std::uint8_t> heap(1 << 20);
  static const bool lock = (SNDI_mutexalloc(), true);  // the library lock, made once
  (void)lock;
  SNDMEMI_init(heap.data(), static_cast<std::int32_t>(heap.size()));
  SFILTERNODE source{};
  source.filterfn = Source;
  std::vector<std::uint8_t> state(sizeof(TIMESTRETCHSTATE));
  auto* ts = reinterpret_cast<TIMESTRETCHSTATE*>(state.data());
  SFILTER_timestretchinit(&ts->sfn, side.data(), bytes, -1);
  static constexpr std::int32_t kRatios[3] = {3277, 4096, 5120};
  SFILTER_timestretchsetratio(&ts->sfn, kRatios[size % 3]);
  ts->sfn.pfnnext = &source;
  // Block buffers as the mixer's: 1724 bytes with 2 floats in front.
  std::vector<float> a(431), b(431);
  for (int block = 0; block < 200 && ts->framesleft > 0; ++block) {
    const std::int32_t r = ts->sfn.filterfn(&ts->sfn, 96, a.data() + 2, b.data() + 2, 0);
    if (r != 96) __builtin_trap();
  }
  SFILTER_timestretchrestore(&ts->sfn);
  SNDMEMI_restore();
  return 0;
}
