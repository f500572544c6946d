// Fuzz target for the console's multitexture effect reader: the input is the
// payload after the effect chunk's header. A short payload gives null with
// every block returned; an effect read writes a stream of its reported size
// that reads back and writes the same bytes again.
#include <cstring>
#include <vector>

#include "engine/core/stream.h"
#include "engine/driver/dl_multitexture.h"
#include "plugin_fuzz_support.h"

namespace {

ZpMTEffect* Read(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> copy(data, data + size);
  ZwMemory memory{copy.data(), static_cast<std::uint32_t>(copy.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  pluginfuzz::Check(s != nullptr);
  ZpMTEffect* effect = GameCubeMTEffectStreamRead(s);
  if (effect != nullptr) pluginfuzz::Check(s->Type.memory.position == GameCubeMTEffectStreamGetSize(effect));
  ZwStreamClose(s, nullptr);
  return effect;
}

std::vector<std::uint8_t> Write(const ZpMTEffect* effect) {
  ZwMemory out{nullptr, 0};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  pluginfuzz::Check(w != nullptr && GameCubeMTEffectStreamWrite(effect, w) == effect);
  ZwStreamClose(w, &out);
  std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
  pluginfuzz::Free(out.start);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size > 0x100000) return 0;
  const std::int64_t before = liveBlocks;
  ZpMTEffect* effect = Read(data, size);
  if (effect != nullptr) {
    const std::vector<std::uint8_t> stream = Write(effect);
    Check(stream.size() == zwCHUNKHEADERSIZE + GameCubeMTEffectStreamGetSize(effect));
    ZpMTEffect* again = Read(stream.data() + zwCHUNKHEADERSIZE, stream.size() - zwCHUNKHEADERSIZE);
    Check(again != nullptr && Write(again) == stream);
    ZpMTEffectDestroy(again);
    ZpMTEffectDestroy(effect);
  }
  Check(liveBlocks == before);
  return 0;
}
