// Fuzz target for the light-map flags reader (0xC32D, an extension sub-chunk
// of an atomic or a material): the input is the sub-chunk's payload. A read
// that succeeds leaves the stream at the payload's end; flags it found write
// back to a chunk of the size the size callback reports, which reads back to
// the same flags.
#include <cstring>
#include <vector>

#include "engine/core/stream.h"
#include "framework/modules/lights/lightmap_plugin.h"
#include "plugin_fuzz_support.h"

namespace {

bool Read(const std::uint8_t* data, std::size_t size, std::uint16_t& flags) {
  std::vector<std::uint8_t> copy(data, data + size);
  ZwMemory memory{copy.data(), static_cast<std::uint32_t>(copy.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  pluginfuzz::Check(s != nullptr);
  const bool ok = TULM::ZpLtMap2ReadFlags(s, static_cast<std::int32_t>(size), flags);
  if (ok) pluginfuzz::Check(s->Type.memory.position == size);
  ZwStreamClose(s, nullptr);
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size > 0x100000) return 0;
  std::uint16_t flags = 0;
  if (!Read(data, size, flags) || flags == 0) return 0;
  ZwMemory out{nullptr, 0};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  Check(w != nullptr && TULM::ZpLtMap2WriteFlags(w, flags) != nullptr);
  ZwStreamClose(w, &out);
  Check(static_cast<std::int32_t>(out.length) == TULM::ZpLtMap2FlagsSize(flags));
  std::uint16_t again = 0;
  Check(Read(out.start, out.length, again) && again == flags);
  Free(out.start);
  return 0;
}
