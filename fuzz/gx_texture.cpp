// Fuzz target for the display device's two texture readers over a memory
// stream: a native texture structure chunk (platform 6), or a DDS file of
// DXT1 blocks when the input starts with "DDS ". The engine runs on the real
// display device over the software chip. A read yields a texture or null;
// the chip then decodes every texel of level 0 from the texels the read
// allocated, and destroying the texture gives back every block it took.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>

#include "console/gx.h"
#include "console/host.h"
#include "engine/core/engine.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "writers/display_setup.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

std::map<void*, std::size_t>& Live() {
  static auto* live = new std::map<void*, std::size_t>;
  return *live;
}
void* Track(void* p, std::size_t size) {
  if (p != nullptr) Live()[p] = size;
  return p;
}
void* Malloc(std::size_t size, unsigned) { return Track(std::malloc(size == 0 ? 1 : size), size); }
void Free(void* p) {
  if (p != nullptr) Live().erase(p);
  std::free(p);
}
void* Realloc(void* p, std::size_t size, unsigned) {
  if (p != nullptr) Live().erase(p);
  return Track(std::realloc(p, size == 0 ? 1 : size), size);
}
void* Calloc(std::size_t count, std::size_t size, unsigned) { return Track(std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size), count * size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return Track(std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment), size);
}
void FreeAligned(void* p, std::size_t, std::size_t) { Free(p); }

bool Started() {
  static const bool started = [] {
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    memory.zwrealloc = &Realloc;
    memory.zwcalloc = &Calloc;
    memory.zwmallocaligned = &MallocAligned;
    memory.zwfreealigned = &FreeAligned;
    quillmoor::tools::DisplaySetup::Options options;
    options.memory = &memory;
    // Kept for the whole run: every input reads on the same started engine.
    static auto* display = new quillmoor::tools::DisplaySetup(options);
    return display->Ok();
  }();
  return started;
}

// Decodes every texel of level 0 the way the chip samples them; the
// sanitizers see any read outside the texels or the palette.
void DecodeAll(ZwTexture* texture) {
  ZwRaster* raster = texture->raster;
  Check(raster != nullptr);
  const ZwDlRasterExt* rext = _zwDlRasterGetExtension(raster);
  Check(rext != nullptr && rext->texels != nullptr);
  _zwDlTextureSet(texture, 0);
  GXTexObj obj{};
  Check(console::host::GXPeekTexMap(GX_TEXMAP0, &obj));
  std::uint32_t sum = 0;
  for (std::int32_t y = 0; y < raster->height; ++y)
    for (std::int32_t x = 0; x < raster->width; ++x) {
      const GXColor c = console::host::GXDecodeTexel(&obj, static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y));
      sum += c.r + c.g + c.b + c.a;
    }
  (void)sum;
  _zwDlTextureSet(nullptr, 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(Started());
  if (size > 1u << 22) return 0;
  const std::size_t before = Live().size();
  // An exactly sized copy, so that a read past the input is seen.
  auto* bytes = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(bytes, data, size);
  ZwMemory memory{bytes, static_cast<std::uint32_t>(size)};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(stream != nullptr);
  ZwTexture* texture = nullptr;
  if (size >= 4 && std::memcmp(bytes, "DDS ", 4) == 0) {
    texture = _zwDlDXTTextureReadStream("fuzz", stream);
  } else if (_zwDlNativeTextureRead(stream, &texture, 0) == 0) {
    Check(texture == nullptr);
  }
  ZwStreamClose(stream, nullptr);
  if (texture != nullptr) {
    DecodeAll(texture);
    ZwTextureDestroy(texture);
  }
  GXDrawDone();
  std::free(bytes);
  Check(Live().size() == before);
  return 0;
}
