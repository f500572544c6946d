// Fuzz target for the engine's chunk reading over a memory stream: the
// header walk with skips, FindChunk, integer reads and the extension walk to
// plug-ins. Every read must stay inside the input; a plug-in is only ever
// handed a sub-chunk that lies wholly inside its extension.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/engine.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

// End of the extension payload being walked, as its header claims, for the
// plug-in checks (reads beyond the input itself come back short).
std::uint64_t extensionEnd = 0;

ZwStream* ReadPlugin(ZwStream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t size) {
  Check(length >= 0);
  Check(static_cast<std::uint64_t>(s->Type.memory.position) + static_cast<std::uint32_t>(length) <= extensionEnd);
  std::uint8_t* block = static_cast<std::uint8_t*>(object) + offset;
  std::uint8_t scratch[64];
  std::uint32_t left = static_cast<std::uint32_t>(length);
  while (left > 0) {
    const std::uint32_t n = left < sizeof scratch ? left : sizeof scratch;
    if (ZwStreamRead(s, scratch, n) != n) return nullptr;
    std::memcpy(block, scratch, static_cast<std::size_t>(size) < n ? static_cast<std::size_t>(size) : n);
    left -= n;
  }
  return s;
}

std::int32_t Always(void* object, std::int32_t offset, std::int32_t) {
  return static_cast<std::uint8_t*>(object)[offset] != 0xFF ? 1 : 0;
}

ZwPluginRegistry registry = ZwPluginRegistryInitializer(16);

void* Malloc(std::size_t size, unsigned) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }

bool Setup() {
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  if (!ZwEngineInit(&memory, 0, 0)) return false;
  for (std::uint32_t id : {0x116u, 0x11Fu, 0x135u}) {
    if (_zwPluginRegistryAddPlugin(&registry, 8, id, nullptr, nullptr, nullptr) < 0) return false;
  }
  _zwPluginRegistryAddPluginStream(&registry, 0x116, &ReadPlugin, nullptr, nullptr);
  _zwPluginRegistryAddPluginStream(&registry, 0x135, &ReadPlugin, nullptr, nullptr);
  _zwPluginRegistryAddPlgnStrmlwysCB(&registry, 0x11F, &Always);
  return true;
}

ZwStream* Open(ZwMemory* memory) { return ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, memory); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  if (size > 0xFFFFFFFFu) return 0;
  // An exactly sized copy, so the sanitizers see any read past the input.
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};

  // Header walk: every header is read, then its payload skipped.
  ZwStream* s = Open(&memory);
  Check(s != nullptr);
  for (;;) {
    ZwChunkHeaderInfo info;
    if (ZwStreamReadChunkHeaderInfo(s, &info) == nullptr) break;
    Check(info.isComplex == ChunkIsComplex(info.type));
    if (ZwStreamSkip(s, info.length) == nullptr) break;
    Check(s->Type.memory.position <= memory.length);
  }
  Check(s->Type.memory.position <= memory.length);
  ZwStreamClose(s, nullptr);

  // FindChunk for the first chunk's type, then integer reads of its payload.
  if (size >= 4) {
    s = Open(&memory);
    std::uint32_t type;
    std::memcpy(&type, copy, 4);
    std::uint32_t length = 0, version = 0;
    if (ZwStreamFindChunk(s, type ^ 1, &length, &version)) {
      Check(_zwStreamVersionAccepted(version));
      std::int32_t words[16];
      const std::uint32_t bytes = length < sizeof words ? length : sizeof words;
      ZwStreamReadInt32(s, words, bytes);
    }
    Check(s->Type.memory.position <= memory.length);
    ZwStreamClose(s, nullptr);
  }

  // The extension walk over the whole input; first where its extension lies.
  s = Open(&memory);
  std::uint32_t extensionLength = 0;
  extensionEnd = 0;
  if (ZwStreamFindChunk(s, zwID_EXTENSION, &extensionLength, nullptr)) {
    extensionEnd = static_cast<std::uint64_t>(s->Type.memory.position) + extensionLength;
  }
  ZwStreamClose(s, nullptr);
  s = Open(&memory);
  alignas(16) std::uint8_t object[64] = {};
  _zwPluginRegistryReadDataChunks(&registry, s, object);
  Check(s->Type.memory.position <= memory.length);
  ZwStreamClose(s, nullptr);

  std::free(copy);
  return 0;
}
