// Fuzz target for the game material chunk (0xC313) with its shader payloads:
// the input is the sub-chunk's payload, read into a stand-in material. The
// reader always consumes the payload; data it accepts writes back to a chunk
// whose size is what the size callback reports and which reads and writes
// back to the same bytes; destroying the data returns every block.
#include <cstring>
#include <vector>

#include "engine/core/stream.h"
#include "framework/core/graphics/shader.h"
#include "framework/core/graphics/tulm_material.h"
#include "plugin_fuzz_support.h"

namespace {

// The material data sits past a first word, as in a material.
struct StandInMaterial {
  std::uint64_t head;
  TULM::ZpTULMMaterialData data;
};
constexpr std::int32_t kOffset = static_cast<std::int32_t>(offsetof(StandInMaterial, data));

std::vector<std::uint8_t> Write(const StandInMaterial& m) {
  ZwMemory out{nullptr, 0};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  pluginfuzz::Check(w != nullptr && TULM::MaterialChunkWrite(w, 0, &m, kOffset, sizeof m.data) != nullptr);
  ZwStreamClose(w, &out);
  std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
  pluginfuzz::Free(out.start);
  return bytes;
}

bool g_readOk = false;

// The shared reader hands offset 0; the data sit at kOffset.
ZwStream* ReadAndNote(ZwStream* s, std::int32_t length, void* object, std::int32_t, std::int32_t bytes) {
  ZwStream* r = TULM::MaterialChunkRead(s, length, object, kOffset, bytes);
  g_readOk = r != nullptr;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size > 0x7FFFFFFF) return 0;
  const std::int64_t before = liveBlocks;
  StandInMaterial m{};
  TULM::MaterialDataConstruct(&m, kOffset, sizeof m.data);
  ReadPayload(&ReadAndNote, &m, sizeof m.data, data, size, true);
  if (g_readOk && m.data.opShader != nullptr) {
    const std::vector<std::uint8_t> first = Write(m);
    Check(static_cast<std::int32_t>(first.size()) == TULM::MaterialChunkGetSize(&m, kOffset, sizeof m.data));
    StandInMaterial again{};
    TULM::MaterialDataConstruct(&again, kOffset, sizeof again.data);
    ReadPayload(&ReadAndNote, &again, sizeof again.data, first.data(), first.size());
    Check(g_readOk);
    Check(again.data.opShader != nullptr && again.data.opShader->m_uiShaderType == m.data.opShader->m_uiShaderType);
    Check(Write(again) == first);
    TULM::MaterialDataDestruct(&again, kOffset, sizeof again.data);
  }
  TULM::MaterialDataDestruct(&m, kOffset, sizeof m.data);
  Check(liveBlocks == before);
  return 0;
}
