// Fuzz target for the effect file validator and the bus graph builder: a file
// the validator accepts for a mixer of 2 or 4 outputs is built onto a bus and
// run for a few frames with a signal on the bus input.
#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/mixer.h"
#include "sound/snd_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> file(data, data + size);
  const auto bytes = static_cast<std::int32_t>(size);
  char message[160];
  for (std::int32_t outputs = 1; outputs <= 6; ++outputs) MIX_fxvalidate(file.data(), bytes, outputs, message, sizeof message);
  static std::vector<std::uint8_t> heap(2 << 20);
  static const bool lock = (SNDI_mutexalloc(), true);  // the library lock, made once
  (void)lock;
  for (std::uint8_t outputs : {2, 4}) {
    if (!MIX_fxvalidate(file.data(), bytes, outputs, message, sizeof message)) continue;
    SNDMEMI_init(heap.data(), static_cast<std::int32_t>(heap.size()));
    const MIXCONFIG config{32000, nullptr, 2, outputs, 0};
    if (MIX_create(&config) == 0) {
      BUSNODE_INSTANCE* bus = MIX_initreverb(32000, 0, file.data(), bytes);
      std::vector<std::int32_t> out[6];
      void* p[6] = {};
      for (int c = 0; c < outputs; ++c) {
        out[c].assign(kMixBlockFrames, 0);
        p[c] = out[c].data();
      }
      for (int frame = 0; frame < 4 && bus; ++frame) {
        if (float* wet = MIX_getwetbuffer(0))
          for (int i = 0; i < kMixBlockFrames; ++i) wet[i] = static_cast<float>((i * 977 + frame * 131) % 20000) - 10000.0f;
        if (frame == 2) MIX_setFxOutputLevel(1, bus, 0.5f);
        MIX_audioslice(p, kMixBlockFrames);
      }
      if (bus) MIX_restorereverb(0, bus);
      MIX_destroy();
    }
    SNDMEMI_restore();
  }
  return 0;
}
