/*
 * Plays the part of a display device in memory, so engine code can run against it while its calls
 * are logged and chosen ones are made to fail. InstallTestDevice resets the shared state behind
 * Device() and registers a table of driver callbacks. Device requests arrive in System, which can
 * fill a table with one Standard function per slot; those log the call and pass it to Answer for
 * the actual work. Raster pixels live in a map keyed by raster address, so a raster must go
 * through RasterCreate before it can be locked, filled or used as a sub-raster.
 */
#include "test_device.h"

#include <cstring>
#include <utility>
#include <vector>

#include "console/gx.h"
#include "engine/core/engine.h"
#include "engine/core/im3d.h"
#include "engine/core/image.h"
#include "engine/core/pipeline.h"
#include "engine/core/raster.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "writers/engine_chunk_writer.h"

namespace enginetest {
namespace {

// Declared ahead of its body because the record below stores its address.
std::int32_t System(std::int32_t request, void* out, void* inOut, std::int32_t number);

// One static record serves all users: the register request copies it out, while GetHandle and
// TestDeviceRecord return its address. A change made through that address does not reach a copy
// already taken. 0.99999994f is the largest float below 1.
ZwDevice record = {kTestDeviceGamma, &System, 0.0f, 0.99999994f, nullptr, nullptr, nullptr, nullptr, nullptr,
                   nullptr, {nullptr, nullptr, nullptr, nullptr}};

const char* const kSubSystems[] = {"Test screen A", "Test screen B"};

GXRenderModeObj renderMode{};
// The driver table takes the address of a pointer to the mode, so that pointer needs static
// storage of its own.
GXRenderModeObj* renderModePointer = &renderMode;
constexpr std::uint32_t kTestRasterExtID = 0x40C01;

// Valid only once the extension has been registered and rasterExtOffset is not negative; callers
// test that first, since a negative offset would point in front of the raster.
TestRasterExt* Ext(ZwRaster* raster) {
  return reinterpret_cast<TestRasterExt*>(reinterpret_cast<std::uint8_t*>(raster) + Device().rasterExtOffset);
}

// Bytes per row, rounded up to a multiple of 4. The depth is first rounded up to whole bytes, so a
// 4-bit pixel takes a full byte: width 5 gives 5 and then 8 at depth 4, and 10 and then 12 at
// depth 16.
std::int32_t StrideOf(std::int32_t width, std::int32_t depth) { return (width * ((depth + 7) / 8) + 3) & ~3; }

// The surface whose pixels a raster shows, and the byte offset of its first pixel.
TestSurface* PixelsOf(ZwRaster* raster, std::size_t* offset) {
  *offset = 0;
  auto& surfaces = Device().surfaces;
  auto it = surfaces.find(raster);
  if (it == surfaces.end()) return nullptr;
  // The stored parent serves only as a mark that this is a sub-raster. Without it the raster owns
  // its pixels and the offset stays 0; with it the pixels come from the entry of raster->parent.
  // In a 32-bit parent with stride 64, a sub-raster at x 3, y 2 starts at 2 * 64 + 3 * 4 = 140.
  if (it->second.parent == nullptr) return &it->second;
  ZwRaster* root = raster->parent;
  auto rootIt = surfaces.find(root);
  if (rootIt == surfaces.end()) return nullptr;
  *offset = static_cast<std::size_t>(raster->nOffsetY) * static_cast<std::size_t>(root->stride) +
            static_cast<std::size_t>(raster->nOffsetX) * static_cast<std::size_t>((root->depth + 7) / 8);
  return &rootIt->second;
}

// Unpacks the creation flags into the raster and its extension. With 0x010E8604 the type is 4,
// cFormat is 0x86, the extension format is 0x0E and the extension flag is 1.
std::int32_t RasterCreate(ZwRaster* raster, std::int32_t flags) {
  TestDeviceState& d = Device();
  raster->cType = static_cast<std::uint8_t>(flags & 0x7);
  raster->cFlags = static_cast<std::uint8_t>(flags & zwRASTERDONTALLOCATE);
  raster->cFormat = static_cast<std::uint8_t>(flags >> 8);
  if (d.rasterExtOffset >= 0) {
    Ext(raster)->format = static_cast<std::uint32_t>(flags >> 16) & 0xFF;
    Ext(raster)->flags = static_cast<std::uint32_t>(flags >> 24) & 1;
  }
  // A raster that must not allocate still gets an entry, with empty buffers, because the
  // sub-raster call looks it up to mark its parent and a lock on empty pixels is refused.
  TestSurface surface;
  if ((flags & zwRASTERDONTALLOCATE) == 0) {
    raster->stride = StrideOf(raster->width, raster->depth);
    surface.pixels.assign(static_cast<std::size_t>(raster->stride) * static_cast<std::size_t>(raster->height), 0);
    // Four bytes for each of the 2^depth colours: 64 bytes at depth 4 and 1024 at depth 8. Other
    // depths leave the palette empty, which makes a palette lock fail.
    if (raster->depth == 4 || raster->depth == 8) surface.palette.assign(4u << raster->depth, 0);
    surface.levels = (raster->cFormat & zwRASTERFORMATMIPMAP) != 0 ? d.mipLevels : 1;
  }
  d.surfaces[raster] = std::move(surface);
  return 1;
}

// Copies an image into the surface behind a raster. Nothing is scaled or converted, so size and
// depth must match exactly, otherwise 0 is returned and the surface is untouched.
std::int32_t SetFromImage(ZwRaster* raster, const ZwImage* image) {
  std::size_t offset;
  TestSurface* s = PixelsOf(raster, &offset);
  if (s == nullptr || image->cpPixels == nullptr || image->width != raster->width ||
      image->height != raster->height || image->depth != raster->depth) {
    return 0;
  }
  // The two strides may be padded differently, so each row copies the shorter one: with 12 bytes
  // in the image and 16 in the raster, 12 are copied and neither row is overrun.
  const auto row = static_cast<std::size_t>(image->stride < raster->stride ? image->stride : raster->stride);
  for (std::int32_t y = 0; y < image->height; ++y) {
    std::memcpy(s->pixels.data() + offset + static_cast<std::size_t>(y) * static_cast<std::size_t>(raster->stride),
                image->cpPixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->stride), row);
  }
  // The surface decides how many bytes are read, so the image palette must hold a full table for
  // its depth.
  if (image->palette != nullptr && !s->palette.empty()) std::memcpy(s->palette.data(), image->palette, s->palette.size());
  return 1;
}

// Function 26 over the display device's native texture structure (platform
// 6), read within the chunk's length: the headers, the palette and the texel
// count, then texels that must fill this device's linear surface exactly;
// the stream is left at the extension chunk.
std::int32_t NativeTextureRead(ZwStream* stream, ZwTexture** result, std::int32_t length) {
  // Counted before any check, so refused reads show up in the count too.
  ++Device().nativeReads;
  std::uint32_t type, structLength;
  // Must come before the subtraction below, which is unsigned and would wrap to a huge limit for a
  // length shorter than the header.
  if (length < static_cast<std::int32_t>(zwCHUNKHEADERSIZE)) return 0;
  if (!_zwStreamReadChunkHeader(stream, &type, &structLength, nullptr, nullptr)) return 0;
  // The struct has to fit in what remains of the chunk and hold at least the fixed header plus the
  // 4-byte texel count.
  if (type != zwID_STRUCT || structLength > static_cast<std::uint32_t>(length) - zwCHUNKHEADERSIZE ||
      structLength < writers::kNativeTextureFixedBytes + 4) {
    return 0;
  }
  std::uint8_t fixed[writers::kNativeTextureFixedBytes];
  if (ZwStreamRead(stream, fixed, sizeof fixed) != sizeof fixed) return 0;
  writers::NativeTextureInfo info;
  if (!writers::ParseNativeTextureHeader(fixed, &info) ||
      structLength - writers::kNativeTextureFixedBytes < info.paletteBytes + 4) {
    return 0;
  }
  std::vector<std::uint8_t> palette(info.paletteBytes);
  std::uint8_t count[4];
  if (ZwStreamRead(stream, palette.data(), info.paletteBytes) != info.paletteBytes ||
      ZwStreamRead(stream, count, 4) != 4) {
    return 0;
  }
  // The count is stored high byte first: 00 00 40 00 reads as 0x4000, or 16384, which is what a 64
  // by 64 texture at 32 bits needs (stride 256 times 64 rows).
  info.pixelBytes = static_cast<std::uint32_t>(count[0]) << 24 | static_cast<std::uint32_t>(count[1]) << 16 |
                    static_cast<std::uint32_t>(count[2]) << 8 | count[3];
  // Puts the format where RasterCreate looks for it, above the low 16 bits: flags 0x8604 with
  // format 0x0E become 0x0E8604.
  info.rasterFlags = (info.rasterFlags & 0xFFFFu) | info.gxFormat << 16;
  const bool depthKnown = info.depth == 4 || info.depth == 8 || info.depth == 16 || info.depth == 32;
  // The order matters: width, height and depth are bounded before they are multiplied, so the
  // largest product is 4096 * 4 * 4096 = 67108864, which fits 32 bits. Flags that forbid
  // allocation are refused because there would be no buffer to read into.
  if (info.platform != writers::kNativeTexturePlatform || !depthKnown || info.width < 1 || info.width > 4096 ||
      info.height < 1 || info.height > 4096 || (info.rasterFlags & zwRASTERDONTALLOCATE) != 0 ||
      info.pixelBytes != structLength - writers::kNativeTextureFixedBytes - info.paletteBytes - 4 ||
      info.pixelBytes != static_cast<std::uint32_t>(StrideOf(info.width, info.depth) * info.height)) {
    return 0;
  }
  ZwRaster* raster = ZwRasterCreate(info.width, info.height, info.depth, static_cast<std::int32_t>(info.rasterFlags));
  if (raster == nullptr) return 0;
  // Relies on RasterCreate having sized this buffer; the check above made pixelBytes equal to that
  // same stride times height.
  TestSurface& surface = Device().surfaces[raster];
  if (ZwStreamRead(stream, surface.pixels.data(), info.pixelBytes) != info.pixelBytes) {
    ZwRasterDestroy(raster);
    return 0;
  }
  ZwTexture* texture = ZwTextureCreate(raster);
  // No texture has taken the raster over at this point, so it is destroyed here.
  if (texture == nullptr) {
    ZwRasterDestroy(raster);
    return 0;
  }
  ZwTextureSetName(texture, info.name);
  ZwTextureSetMaskName(texture, info.mask);
  texture->filterAddressing = info.filterAddressing;
  *result = texture;
  return 1;
}

// Performs one standard call. What out and inOut point to depends on the slot: for the image and
// sub-raster calls the raster being changed is in out, while lock and unlock take it from inOut.
// The cast below is therefore only meaningful in the cases that use it.
std::int32_t Answer(std::int32_t slot, void* out, void* inOut, std::int32_t number) {
  TestDeviceState& d = Device();
  auto* raster = static_cast<ZwRaster*>(inOut);
  std::size_t offset = 0;
  switch (slot) {
    case zwSTANDARDPIXELTORGB: {
      // The pixel is packed as alpha, red, green, blue from the top byte down: 0x80FF4020 gives
      // alpha 0x80, red 0xFF, green 0x40 and blue 0x20.
      const std::uint32_t p = *static_cast<const std::uint32_t*>(inOut);
      auto* c = static_cast<ZwRGBA*>(out);
      c->red = static_cast<std::uint8_t>(p >> 16);
      c->green = static_cast<std::uint8_t>(p >> 8);
      c->blue = static_cast<std::uint8_t>(p);
      c->alpha = static_cast<std::uint8_t>(p >> 24);
      return 1;
    }
    case zwSTANDARDRASTERCREATE:
      return RasterCreate(raster, number);
    case zwSTANDARDRASTERDESTROY:
      d.surfaces.erase(raster);
      return 1;
    case zwSTANDARDRASTERSETIMAGE:
      return SetFromImage(static_cast<ZwRaster*>(out), static_cast<const ZwImage*>(inOut));
    case zwSTANDARDTEXTURESETRASTER:
      static_cast<ZwTexture*>(out)->raster = raster;
      return 1;
    case zwSTANDARDRASTERSUBRASTER: {
      auto it = d.surfaces.find(static_cast<ZwRaster*>(out));
      // Both rasters need an entry, so a sub-raster of an unknown or already destroyed raster is
      // refused.
      if (it == d.surfaces.end() || d.surfaces.count(raster) == 0) return 0;
      it->second.parent = raster->parent;
      return 1;
    }
    case zwSTANDARDRASTERLOCK: {
      TestSurface* s = PixelsOf(raster, &offset);
      // The level sits above the low 8 bits, so 0x200 asks for level 2 and is refused when the
      // surface has 2 levels. The level does not move the returned pointer, as a surface stores a
      // single block of pixels.
      const std::int32_t level = number >> 8;
      if (s == nullptr || s->pixels.empty() || level >= s->levels) return 0;
      raster->cpPixels = s->pixels.data() + offset;
      *static_cast<std::uint8_t**>(out) = raster->cpPixels;
      return 1;
    }
    case zwSTANDARDRASTERUNLOCK:
      raster->cpPixels = nullptr;
      // A raster meant to carry automatic mip levels gets them on unlock.
      if ((raster->cFormat & 0x90) == 0x90) ZwTextureRasterGenerateMipmaps(raster, nullptr);
      return 1;
    case zwSTANDARDRASTERLOCKPALETTE: {
      TestSurface* s = PixelsOf(raster, &offset);
      if (s == nullptr || s->palette.empty()) return 0;
      raster->palette = s->palette.data();
      raster->privateFlags |= zwRASTERPIXELLOCKED | zwRASTERPALETTELOCKED;
      *static_cast<std::uint8_t**>(out) = raster->palette;
      return 1;
    }
    case zwSTANDARDRASTERUNLOCKPALETTE:
      raster->palette = nullptr;
      return 1;
    case zwSTANDARDNATIVETEXTUREREAD:
      return NativeTextureRead(static_cast<ZwStream*>(out), static_cast<ZwTexture**>(inOut), number);
    case zwSTANDARDRASTERGETMIPLEVELS: {
      TestSurface* s = PixelsOf(raster, &offset);
      if (s == nullptr) return 0;
      *static_cast<std::int32_t*>(out) = s->levels;
      return 1;
    }
    case zwSTANDARDHINTRENDERF2B:
      return 0;  // the do-nothing function
    default:
      // Slots without a case report success and change nothing.
      return 1;
  }
}

// A table entry is called without its slot number, so each slot gets its own instance that carries
// the number. The call is logged before the forced failure is tested, which keeps failed calls in
// the log, and a forced failure skips Answer and so leaves the surfaces alone.
template <std::int32_t Slot>
std::int32_t Standard(void* out, void* inOut, std::int32_t number) {
  Device().standardCalls.push_back({Slot, out, inOut, number});
  if (Device().failStandard.count(Slot) != 0) return 0;
  return Answer(Slot, out, inOut, number);
}

template <std::int32_t... Slots>
void FillStandards(ZwStandardFunc* table, std::int32_t count, std::integer_sequence<std::int32_t, Slots...>) {
  // Expands to the instances in slot order, so all[i] is the function for slot i. The loop stops
  // at the shorter of the caller's table and this one; further entries in the caller's table keep
  // their values.
  const ZwStandardFunc all[] = {&Standard<Slots>...};
  for (std::int32_t i = 0; i < count && i < static_cast<std::int32_t>(sizeof all / sizeof all[0]); ++i) {
    table[i] = all[i];
  }
}

std::int32_t System(std::int32_t request, void* out, void* inOut, std::int32_t number) {
  TestDeviceState& d = Device();
  // Logged before the refusal test, so a refused request is still visible; a refusal returns 0
  // without writing to out.
  d.requests.push_back(request);
  if (d.refuse.count(request) != 0) return 0;
  const auto modeCount = static_cast<std::int32_t>(d.modes.size());
  switch (request) {
    case zwDEVICESYSTEMOPEN:
      d.openParams = inOut;
      return 1;
    case zwDEVICESYSTEMCLOSE:
    case zwDEVICESYSTEMSTART:
    case zwDEVICESYSTEMSTOP:
    case zwDEVICESYSTEMFINALIZESTART:
    case zwDEVICESYSTEMINITIATESTOP:
      return 1;
    case zwDEVICESYSTEMREGISTER:
      d.registerMemory = static_cast<ZwMemoryFunctions*>(inOut);
      std::memcpy(out, &record, sizeof record);
      return 1;
    case zwDEVICESYSTEMGETNUMMODES:
      *static_cast<std::int32_t*>(out) = modeCount;
      return 1;
    case zwDEVICESYSTEMGETMODEINFO:
      // With 3 modes, 0 to 2 are accepted; an empty list refuses every number.
      if (number < 0 || number >= modeCount) return 0;
      *static_cast<ZwVideoMode*>(out) = d.modes[static_cast<std::size_t>(number)];
      return 1;
    case zwDEVICESYSTEMUSEMODE:
      if (number < 0 || number >= modeCount) return 0;
      d.currentMode = number;
      return 1;
    case zwDEVICESYSTEMGETMODE:
      *static_cast<std::int32_t*>(out) = d.currentMode;
      return 1;
    case zwDEVICESYSTEMSTANDARDS:
      // Keeps the count that was asked for, which can be larger than the number of entries filled.
      d.standardsCount = number;
      FillStandards(static_cast<ZwStandardFunc*>(out), number,
                    std::make_integer_sequence<std::int32_t, zwSTANDARDNUMOFSTANDARD>());
      return 1;
    case zwDEVICESYSTEMGETNUMSUBSYSTEMS:
      // With answerSubSystems off, all four sub-system requests fail, as on a device that does not
      // support them.
      if (!d.answerSubSystems) return 0;
      *static_cast<std::int32_t*>(out) = 2;
      return 1;
    case zwDEVICESYSTEMGETSUBSYSTEMINFO:
      if (!d.answerSubSystems || number < 0 || number > 1) return 0;
      std::strcpy(static_cast<ZwSubSystemInfo*>(out)->name, kSubSystems[number]);
      return 1;
    case zwDEVICESYSTEMGETCURRENTSUBSYSTEM:
      if (!d.answerSubSystems) return 0;
      *static_cast<std::int32_t*>(out) = d.currentSubSystem;
      return 1;
    case zwDEVICESYSTEMSETSUBSYSTEM:
      if (!d.answerSubSystems || number < 0 || number > 1) return 0;
      d.currentSubSystem = number;
      return 1;
    case zwDEVICESYSTEMGETID:
      *static_cast<std::uint16_t*>(out) = 11;
      return 1;
    default:
      // Unlike the standard slots, an unknown request is refused.
      return 0;
  }
}

ZwDevice* GetHandle() { return &record; }

// The driver's own engine plug-in, as a real driver registers its extensions.
void* DriverPluginOpen(void* instance, std::int32_t, std::int32_t) { return instance; }
void* DriverPluginClose(void* instance, std::int32_t, std::int32_t) { return instance; }

// The raster extension keeps what the creation set in it.
void* RasterExtConstruct(void* raster, std::int32_t, std::int32_t) { return raster; }

// Registers the engine and raster extensions and keeps their offsets in the shared state. A
// negative offset from either one counts as failure.
std::int32_t RegisterPlugin() {
  TestDeviceState& d = Device();
  if (d.registerPluginFails) return 0;
  d.driverPluginOffset = ZwEngineRegisterPlugin(16, kTestDevicePluginID, &DriverPluginOpen, &DriverPluginClose);
  d.rasterExtOffset = ZwRasterRegisterPlugin(static_cast<std::int32_t>(sizeof(TestRasterExt)), kTestRasterExtID,
                                             &RasterExtConstruct, nullptr, nullptr);
  return d.driverPluginOffset >= 0 && d.rasterExtOffset >= 0 ? 1 : 0;
}

void Flush() {
  ++Device().flushes;
  // Remembers how many GX commands had been issued by then, which places the flush within the
  // command stream.
  Device().flushCommands = console::host::GXCommandCount();
}

ZxNodeDefinition instanceNode{"ImmInstance.csl", {}, {}, 0, zxNODEDEFCONST, 0};
ZxNodeDefinition submitNode{"ImmSubmit.csl", {}, {}, 0, zxNODEDEFCONST, 0};

// Builds a pipeline holding a single node. The steps run in the order lock, add, unlock, and the
// first one to fail ends the chain; the half-built pipeline is then destroyed. A requested failure
// takes the same path after creation, so it exercises the cleanup as well. On success the caller
// owns the result.
ZxPipeline* OneNodePipeline(ZxNodeDefinition* def, bool fail) {
  ZxPipeline* p = ZxPipelineCreate();
  if (p == nullptr) return nullptr;
  p->pluginId = 1;
  if (fail || ZxPipelineLock(p) == nullptr || ZxLockedPipeAddFragment(p, nullptr, def, nullptr) == nullptr ||
      ZxLockedPipeUnlock(p) == nullptr) {
    _zxPipelineDestroy(p);
    return nullptr;
  }
  return p;
}

std::int32_t CreateTransformPipeline(ZxPipeline** slot) {
  ZxPipeline* p = OneNodePipeline(&instanceNode, Device().im3DTransformFails);
  // On failure the caller's slot is left as it was.
  if (p == nullptr) return 0;
  *slot = p;
  Device().im3DTransform = p;
  ZwIm3DSetTransformPipeline(p);
  return 1;
}

void DestroyTransformPipeline(ZxPipeline** slot) {
  // Cleared before the destroy, so the engine does not keep a pointer to a pipeline that is gone.
  // An empty slot is accepted and not counted.
  ZwIm3DSetTransformPipeline(nullptr);
  if (*slot != nullptr) {
    _zxPipelineDestroy(*slot);
    ++Device().im3DDestroyed;
  }
  *slot = nullptr;
  ZwIm3DSetTransformPipeline(nullptr);
}

constexpr std::int32_t kSharedTypes[] = {zwPRIMTYPETRILIST, zwPRIMTYPETRIFAN, zwPRIMTYPETRISTRIP,
                                         zwPRIMTYPELINELIST, zwPRIMTYPEPOLYLINE};

std::int32_t CreateRenderPipelines(ZxPipeline** slots) {
  ZxPipeline* p = OneNodePipeline(&submitNode, Device().im3DRenderFails);
  if (p == nullptr) return 0;
  Device().im3DRender = p;
  // All five primitive types share the one pipeline, so every slot written here holds the same
  // pointer.
  for (std::int32_t type : kSharedTypes) {
    slots[_zwIm3DPrimTypeSlot(type)] = p;
    ZwIm3DSetRenderPipeline(p, type);
  }
  return 1;
}

void DestroyRenderPipelines(ZxPipeline** slots) {
  for (std::int32_t type : kSharedTypes) ZwIm3DSetRenderPipeline(nullptr, type);
  // The slots share one pipeline, so only the first is destroyed; doing it per slot would free the
  // same pipeline repeatedly. This depends on one of the shared types mapping to slot 0.
  if (slots[0] != nullptr) {
    _zxPipelineDestroy(slots[0]);
    ++Device().im3DDestroyed;
  }
  for (std::int32_t i = 0; i < 5; ++i) slots[i] = nullptr;
  for (std::int32_t type : kSharedTypes) ZwIm3DSetRenderPipeline(nullptr, type);
}

}  // namespace

TestDeviceState& Device() {
  // Built on the first call and kept at one address until the program ends, which lets the driver
  // table hold pointers to its members.
  static TestDeviceState state;
  return state;
}

void InstallTestDevice() {
  // Assigns over the old state instead of replacing the object, so addresses of its members stay
  // valid. Settings such as forced failures must be made after this call, or they are lost.
  Device() = TestDeviceState();
  ZwDeviceDriver driver{};
  driver.deviceGetHandle = &GetHandle;
  driver.deviceRegisterPlugin = &RegisterPlugin;
  driver.textureRasterFlush = &Flush;
  driver.im3DCreatePlatformTransformPipeline = &CreateTransformPipeline;
  driver.im3DDestroyPlatformTransformPipeline = &DestroyTransformPipeline;
  driver.im3DCreatePlatformRenderPipelines = &CreateRenderPipelines;
  driver.im3DDestroyPlatformRenderPipelines = &DestroyRenderPipelines;
  driver.rasterExtOffset = &Device().rasterExtOffset;
  driver.currentTexture = &Device().currentTexture;
  driver.renderMode = &renderModePointer;
  renderMode = GXRenderModeObj{};
  renderMode.fbWidth = 640;
  renderMode.efbHeight = 480;
  renderMode.xfbHeight = 480;
  ZwRegisterDeviceDriver(&driver);
}

// Only the driver registration is dropped; the logs and counters in Device() stay readable until
// the next install.
void RemoveTestDevice() { ZwRegisterDeviceDriver(nullptr); }

ZwDevice* TestDeviceRecord() { return &record; }

ZxNodeDefinition* TestIm3DInstanceNode() { return &instanceNode; }
ZxNodeDefinition* TestIm3DSubmitNode() { return &submitNode; }

GXRenderModeObj* TestRenderMode() { return &renderMode; }

}  // namespace enginetest
