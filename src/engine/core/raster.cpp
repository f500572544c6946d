/*
 * Creates, locks, shows and destroys rasters by filling in the engine's record and passing the
 * work to the driver through numbered entries of ZwEngineInstance->standardFunctions. A zero
 * result from the driver becomes null, or -1 for the level count, in the calls that report
 * failure. Object size comes from rasterTKList, so plug-ins are registered before the first raster
 * is made. The open and close functions keep the module's offset and instance count.
 */
#include "engine/core/raster.h"

#include <cstring>

#include "engine/core/core_modules.h"
#include "engine/core/image.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/resources.h"

ZwPluginRegistry rasterTKList = ZwPluginRegistryInitializer(sizeof(ZwRaster));

// A namespace-scope const has internal linkage by default; extern lets other sources link to this
// size.
extern const std::int32_t zwRASTERMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwRasterGlobals));

namespace {

ZwModuleInfo rasterModule;

// Rasters are allocated at this alignment (the driver's extension included).
constexpr std::size_t kRasterAlignment = 16;

std::int32_t Standard(std::int32_t slot, void* out, void* inOut, std::int32_t number) {
  return ZwEngineInstance->standardFunctions[slot](out, inOut, number);
}

std::size_t RasterBytes() { return static_cast<std::size_t>(rasterTKList.sizeOfStruct); }

}  // namespace

ZwRasterGlobals* _zwRasterGetGlobals() {
  return rasterModule.numInstances > 0 ? static_cast<ZwRasterGlobals*>(_zwModuleGlobals(rasterModule)) : nullptr;
}

ZwRaster* ZwRasterCreate(std::int32_t width, std::int32_t height, std::int32_t depth, std::int32_t flags) {
  ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (mem.zwmallocaligned == nullptr) return nullptr;
  auto* raster = static_cast<ZwRaster*>(mem.zwmallocaligned(RasterBytes(), kRasterAlignment));
  if (raster == nullptr) return nullptr;
  // Fields that nothing below assigns, such as stride, cType and cFormat, are zero when the driver
  // sees the record.
  std::memset(raster, 0, sizeof(ZwRaster));
  raster->privateFlags = 0;
  raster->cFlags = 0;
  raster->width = width;
  raster->height = height;
  raster->depth = depth;
  raster->nOffsetX = 0;
  raster->nOffsetY = 0;
  raster->parent = raster;
  raster->cpPixels = nullptr;
  raster->palette = nullptr;
  if (!Standard(zwSTANDARDRASTERCREATE, nullptr, raster, flags)) {
    // Plug-in constructors have not run yet, so only the memory is given back.
    mem.zwfreealigned(raster, RasterBytes(), kRasterAlignment);
    return nullptr;
  }
  _zwPluginRegistryInitObject(&rasterTKList, raster);
  return raster;
}

std::int32_t ZwRasterDestroy(ZwRaster* raster) {
  _zwPluginRegistryDeInitObject(&rasterTKList, raster);
  Standard(zwSTANDARDRASTERDESTROY, nullptr, raster, 0);
  ZwEngineInstance->memoryFunctions.zwfreealigned(raster, RasterBytes(), kRasterAlignment);
  return 1;
}

std::uint8_t* ZwRasterLock(ZwRaster* raster, std::uint8_t level, std::int32_t lockMode) {
  std::uint8_t* pixels = nullptr;
  // The level travels in bits 8 to 15 above the mode: level 2 with mode 1 is passed as 513.
  if (!Standard(zwSTANDARDRASTERLOCK, &pixels, raster, lockMode + static_cast<std::int32_t>(level & 0xFF) * 256)) {
    return nullptr;
  }
  return pixels;
}

ZwRaster* ZwRasterUnlock(ZwRaster* raster) {
  Standard(zwSTANDARDRASTERUNLOCK, nullptr, raster, 0);
  return raster;
}

std::uint8_t* ZwRasterLockPalette(ZwRaster* raster, std::int32_t lockMode) {
  std::uint8_t* palette = nullptr;
  if (!Standard(zwSTANDARDRASTERLOCKPALETTE, &palette, raster, lockMode)) return nullptr;
  return palette;
}

ZwRaster* ZwRasterUnlockPalette(ZwRaster* raster) {
  Standard(zwSTANDARDRASTERUNLOCKPALETTE, nullptr, raster, 0);
  // 0xE7 clears 0x08 and 0x10, the two palette-lock state bits, and keeps the rest.
  raster->privateFlags &= 0xE7;
  return raster;
}

std::int32_t ZwRasterGetNumLevels(ZwRaster* raster) {
  if ((raster->cFormat & zwRASTERFORMATMIPMAP) == 0) return 1;
  std::int32_t count = 0;
  if (!Standard(zwSTANDARDRASTERGETMIPLEVELS, &count, raster, 0)) return -1;
  return count;
}

ZwRaster* ZwRasterSubRaster(ZwRaster* raster, ZwRaster* inRaster, const ZwRect* rect) {
  // Only a raster made without pixels of its own may be turned into a view of another.
  if ((raster->cFlags & zwRASTERDONTALLOCATE) == 0) return nullptr;
  raster->width = rect->w;
  raster->height = rect->h;
  // Offsets add up through nesting: x = 10 inside a raster whose nOffsetX is 5 gives 15, measured
  // from the raster that owns the pixels.
  raster->nOffsetX = static_cast<std::int16_t>(inRaster->nOffsetX + rect->x);
  raster->nOffsetY = static_cast<std::int16_t>(inRaster->nOffsetY + rect->y);
  if (!Standard(zwSTANDARDRASTERSUBRASTER, raster, inRaster, 0)) return nullptr;
  // Takes inRaster's parent, not inRaster itself, so a view of a view points straight at the root
  // raster.
  raster->parent = inRaster->parent;
  return raster;
}

ZwRaster* ZwRasterShowRaster(ZwRaster* raster, void* device, std::int32_t flags) {
  // Showing a raster ends the frame for the resources arena, even when the driver then reports
  // failure.
  _zwResourcesPurge();
  return Standard(zwSTANDARDRASTERSHOWRASTER, raster, device, flags) ? raster : nullptr;
}

ZwRaster* ZwRasterSetFromImage(ZwRaster* raster, ZwImage* image) {
  if (!Standard(zwSTANDARDRASTERSETIMAGE, raster, image, 0)) return nullptr;
  if ((image->flags & zwIMAGEGAMMACORRECTED) != 0) raster->privateFlags |= zwRASTERGAMMACORRECTED;
  return raster;
}

std::int32_t ZwRasterRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                    ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&rasterTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZwRasterGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&rasterTKList, pluginID);
}

void* _zwRasterOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwRasterGlobals*>(static_cast<char*>(instance) + offset);
  rasterModule.globalsOffset = offset;
  std::memset(&g->placeholderRaster, 0, sizeof g->placeholderRaster);
  g->placeholderRaster.cFlags = zwRASTERDONTALLOCATE;
  g->placeholder = &g->placeholderRaster;
  g->reserved = 0;
  ++rasterModule.numInstances;
  return instance;
}

void* _zwRasterClose(void* instance, std::int32_t, std::int32_t) {
  --rasterModule.numInstances;
  return instance;
}
