// Fuzz target for the texture-dictionary reader over a memory stream, with a
// small device that reads the display device's native texture structure
// (platform 6). A read either yields a dictionary or null; after the
// dictionary is destroyed no texture or raster of it is left, and every
// plug-in is handed only bytes inside its extension.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/free_list.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "engine/core/texture_dictionary.h"
#include "writers/engine_chunk_writer.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

// Raised and lowered by the raster slots of Standard. It lives across inputs, so each input must
// bring it back to zero.
std::int64_t liveRasters = 0;

// A request for 0 bytes still gets a block, so null can only mean that the allocation failed.
void* Malloc(std::size_t size, unsigned) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
// The size is rounded up to a multiple of the alignment for aligned_alloc: 20 bytes at alignment
// 16 become 32.
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

// Reads one native texture: struct header, fixed part, palette, pixel count, pixels. Palette and
// pixels are skipped, not kept. It returns 0 at the first mismatch, and result is written only on
// success.
std::int32_t NativeRead(ZwStream* s, ZwTexture** result, std::int32_t length) {
  std::uint32_t type, structLength;
  // Refusing lengths below 12, negative ones included, keeps the unsigned length - 12 in the next
  // test from wrapping.
  if (length < 12 || !_zwStreamReadChunkHeader(s, &type, &structLength, nullptr, nullptr)) return 0;
  if (type != zwID_STRUCT || structLength > static_cast<std::uint32_t>(length) - 12 ||
      structLength < writers::kNativeTextureFixedBytes) {
    return 0;
  }
  std::uint8_t fixed[writers::kNativeTextureFixedBytes];
  if (ZwStreamRead(s, fixed, sizeof fixed) != sizeof fixed) return 0;
  writers::NativeTextureInfo info;
  // The earlier test made structLength at least the fixed size, so this subtraction cannot wrap.
  // What remains must hold the palette and the 4-byte pixel count.
  if (!writers::ParseNativeTextureHeader(fixed, &info) || info.platform != writers::kNativeTexturePlatform ||
      (info.rasterFlags & 0x80) != 0 || structLength - sizeof fixed < info.paletteBytes + 4) {
    return 0;
  }
  if (info.paletteBytes != 0 && ZwStreamSkip(s, info.paletteBytes) == nullptr) return 0;
  std::uint8_t count[4];
  if (ZwStreamRead(s, count, 4) != 4) return 0;
  info.pixelBytes = static_cast<std::uint32_t>(count[0]) << 24 | static_cast<std::uint32_t>(count[1]) << 16 |
                    static_cast<std::uint32_t>(count[2]) << 8 | count[3];
  // The pixels must fill the struct exactly. With 1024 palette bytes and 2000 bytes after the
  // fixed part, only a count of 972 passes.
  if (info.pixelBytes != structLength - sizeof fixed - info.paletteBytes - 4) return 0;
  if (info.pixelBytes != 0 && ZwStreamSkip(s, info.pixelBytes) == nullptr) return 0;
  // Created only once all the bytes have been consumed, so none of the earlier returns has
  // anything to release.
  ZwRaster* raster = ZwRasterCreate(info.width, info.height, info.depth, static_cast<std::int32_t>(info.rasterFlags));
  if (raster == nullptr) return 0;
  ZwTexture* texture = ZwTextureCreate(raster);
  if (texture == nullptr) {
    // No texture took the raster over, so it must be destroyed here or liveRasters would stay
    // above zero.
    ZwRasterDestroy(raster);
    return 0;
  }
  ZwTextureSetName(texture, info.name);
  ZwTextureSetMaskName(texture, info.mask);
  *result = texture;
  return 1;
}

// Serves every standard slot. What out and inOut point to depends on the slot, and a slot without
// a case reports failure with 0.
std::int32_t Standard(std::int32_t slot, void* out, void* inOut, std::int32_t number) {
  switch (slot) {
    case zwSTANDARDRASTERCREATE: {
      auto* r = static_cast<ZwRaster*>(inOut);
      // The flags in number are split over three fields: 0x0584 gives type 4, flags 0x80 and
      // format 5. No pixel memory is allocated.
      r->cType = static_cast<std::uint8_t>(number & 7);
      r->cFlags = static_cast<std::uint8_t>(number & 0x80);
      r->cFormat = static_cast<std::uint8_t>(number >> 8);
      ++liveRasters;
      return 1;
    }
    case zwSTANDARDRASTERDESTROY:
      --liveRasters;
      return 1;
    case zwSTANDARDTEXTURESETRASTER:
      static_cast<ZwTexture*>(out)->raster = static_cast<ZwRaster*>(inOut);
      return 1;
    // Here out is the stream, inOut the place for the resulting texture and number the length in
    // bytes.
    case zwSTANDARDNATIVETEXTUREREAD:
      return NativeRead(static_cast<ZwStream*>(out), static_cast<ZwTexture**>(inOut), number);
    default:
      return 0;
  }
}

// The table's functions receive no slot number, so each slot gets its own instantiation that
// carries it.
template <std::int32_t Slot>
std::int32_t StandardSlot(void* out, void* inOut, std::int32_t number) {
  return Standard(Slot, out, inOut, number);
}

// The sequence runs from 0 up to the slot count, so entry i of the table becomes the function for
// slot i.
template <std::int32_t... Slots>
void Fill(ZwStandardFunc* table, std::integer_sequence<std::int32_t, Slots...>) {
  const ZwStandardFunc all[] = {&StandardSlot<Slots>...};
  for (std::size_t i = 0; i < sizeof all / sizeof all[0]; ++i) table[i] = all[i];
}

// Declared ahead because record holds its address while its body copies record.
std::int32_t System(std::int32_t request, void* out, void*, std::int32_t);
ZwDevice record = {1.0f, &System, 0.0f, 0.99999994f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};

std::int32_t System(std::int32_t request, void* out, void*, std::int32_t) {
  switch (request) {
    case zwDEVICESYSTEMOPEN:
    case zwDEVICESYSTEMCLOSE:
    case zwDEVICESYSTEMSTART:
    case zwDEVICESYSTEMSTOP:
      return 1;
    case zwDEVICESYSTEMREGISTER:
      // The engine gets a copy of the whole record, including the pointer back to System.
      std::memcpy(out, &record, sizeof record);
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      Fill(static_cast<ZwStandardFunc*>(out), std::make_integer_sequence<std::int32_t, zwSTANDARDNUMOFSTANDARD>());
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = 11;
      return 1;
    default:
      return 0;
  }
}

ZwDevice* Handle() { return &record; }

// A plug-in's length is never negative; reads past the input come back short
// (the input is an exactly sized copy, so the sanitizers see any overread).
ZwStream* ReadPlugin(ZwStream* s, std::int32_t length, void* object, std::int32_t offset, std::int32_t size) {
  Check(length >= 0);
  std::uint8_t scratch[16];
  // At most 16 bytes are read into scratch. For a length of 20 and a size of 8, 16 are read, 8
  // copied and the last 4 skipped.
  const std::uint32_t n = static_cast<std::uint32_t>(length) < sizeof scratch ? static_cast<std::uint32_t>(length)
                                                                               : sizeof scratch;
  if (ZwStreamRead(s, scratch, n) != n) return nullptr;
  std::memcpy(static_cast<std::uint8_t*>(object) + offset, scratch, n < static_cast<std::uint32_t>(size) ? n : size);
  // Leaves the stream just past the plug-in's data, whatever part of it was stored.
  return ZwStreamSkip(s, static_cast<std::uint32_t>(length) - n);
}

// Registers the driver first, then initialises the engine, adds the plug-ins, and only then opens
// and starts it. A negative result from a plug-in registration means failure.
bool Setup() {
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &Handle;
  ZwRegisterDeviceDriver(&driver);
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  memory.zwmallocaligned = &MallocAligned;
  memory.zwfreealigned = &FreeAligned;
  if (!ZwEngineInit(&memory, 0, 0)) return false;
  if (ZwTextureRegisterPlugin(8, 0x11F, nullptr, nullptr, nullptr) < 0) return false;
  ZwTextureRegisterPluginStream(0x11F, &ReadPlugin, nullptr, nullptr);
  if (ZwTexDictionaryRegisterPlugin(8, 0x120, nullptr, nullptr, nullptr) < 0) return false;
  ZwTexDictionaryRegisterPluginStream(0x120, &ReadPlugin, nullptr, nullptr);
  int display = 0;
  ZwEngineOpenParams params{&display};
  return ZwEngineOpen(&params) && ZwEngineStart();
}

// Counts the textures still allocated by walking the used entries of their free list; the callback
// gets the address of n as its data.
std::size_t LiveTextures() {
  std::size_t n = 0;
  ZwFreeListForAllUsed(_zwTextureGetGlobals()->textureFreeList,
                       [](void*, void* data) { ++*static_cast<std::size_t*>(data); }, &n);
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The engine is set up once per process and stays open, so anything one input leaves behind
  // would show up in the checks of the next.
  static const bool ready = Setup();
  Check(ready);
  // The memory stream's length is 32 bits wide; a larger size would be cut off by the cast below.
  if (size > 0xFFFFFFFFu) return 0;
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  std::uint32_t length = 0;
  // A missing chunk or a null dictionary is no error; both still go through the leak checks below.
  if (ZwStreamFindChunk(s, zwID_TEXDICTIONARY, &length, nullptr)) {
    if (ZwTexDictionary* dict = ZwTexDictionaryStreamRead(s)) ZwTexDictionaryDestroy(dict);
  }
  Check(s->Type.memory.position <= size);
  ZwStreamClose(s, nullptr);
  // Also covers reads that failed halfway, whose textures the reader itself has to release.
  Check(LiveTextures() == 0);
  Check(liveRasters == 0);
  std::free(copy);
  return 0;
}
