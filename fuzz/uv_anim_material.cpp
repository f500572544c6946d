// Fuzz target for the UV animation material chunk (0x135): the input is the
// sub-chunk's payload. The chunk reader stays inside the payload and the
// stream is left at its end; a chunk it accepts has terminated names and
// writes back to bytes that read to the same slots and names.
#include <cstring>

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/uv_anim.h"
#include "plugin_fuzz_support.h"

namespace {

ZwStream* ReadChunk(ZwStream* stream, std::int32_t length, void* object, std::int32_t, std::int32_t) {
  ZwChunkPayloadReader in(stream, length);
  auto* chunk = static_cast<ZpUVAnimMaterialChunk*>(object);
  if (!_zpUVAnimReadMaterialChunk(in, chunk)) chunk->mask = 0xFFFFFFFFu;
  return in.Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size > 0x7FFFFFFF) return 0;
  ZpUVAnimMaterialChunk chunk;
  ReadPayload(&ReadChunk, &chunk, sizeof chunk, data, size);
  if (chunk.mask == 0xFFFFFFFFu) return 0;
  Check(chunk.mask <= 0xFFu);
  for (const char* name : chunk.names) Check(std::memchr(name, 0, zpUVANIMNAMELENGTH) != nullptr);

  const std::int64_t before = liveBlocks;
  ZwMemory out{nullptr, 0};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  Check(w != nullptr && _zpUVAnimWriteMaterialChunk(w, &chunk) != nullptr);
  ZwStreamClose(w, &out);
  const std::int32_t expected = _zpUVAnimMaterialChunkSize(chunk.mask);
  Check(out.length == static_cast<std::uint32_t>(expected == 0 ? 16 : expected));
  ZpUVAnimMaterialChunk again;
  ReadPayload(&ReadChunk, &again, sizeof again, out.start, out.length);
  Check(again.mask == chunk.mask);
  Check(std::memcmp(again.names, chunk.names, sizeof chunk.names) == 0);
  Free(out.start);
  Check(liveBlocks == before);
  return 0;
}
