/*
 * Manages in-memory pictures and the engine's gamma tables. Image records come from a free list
 * kept in the module's block of the engine instance, while pixels and palette share one heap block
 * that ZwImageAllocatePixels attaches afterwards. Opening the module stores the offset and raises
 * the count through which Globals finds that block, so image creation and gamma changes take
 * effect only between open and close. An ownership flag on the image decides whether its pixels
 * are freed with it.
 */
#include "engine/core/image.h"

#include <cmath>

#include "engine/core/core_modules.h"
#include "engine/core/error.h"
#include "engine/core/free_list.h"
#include "engine/core/plugin_registry.h"

ZwPluginRegistry imageTKList = ZwPluginRegistryInitializer(sizeof(ZwImage));

// A const at namespace scope has internal linkage by default; extern makes this size visible to
// other source files.
extern const std::int32_t zwIMAGEMODULEBYTES = static_cast<std::int32_t>(sizeof(ZwImageGlobals));

namespace {

ZwModuleInfo imageModule;

constexpr std::int32_t kPathBytes = 256;
constexpr std::int32_t kScratchBytes = 256;
constexpr std::int32_t kEntriesPerBlock = 128;

// Null while no instance is open, because the offset has meaning only after _zwImageOpen has
// stored it; callers test for that.
ZwImageGlobals* Globals() {
  return imageModule.numInstances > 0 ? static_cast<ZwImageGlobals*>(_zwModuleGlobals(imageModule)) : nullptr;
}

ZwMemoryFunctions& Mem() { return ZwEngineInstance->memoryFunctions; }

}  // namespace

ZwImageGlobals* _zwImageGetGlobals() { return Globals(); }

const std::uint8_t* _zwImageGetGammaTable() {
  ZwImageGlobals* g = Globals();
  return g != nullptr ? g->gammaTable : nullptr;
}

const std::uint8_t* _zwImageGetInvGammaTable() {
  ZwImageGlobals* g = Globals();
  return g != nullptr ? g->invGammaTable : nullptr;
}

std::int32_t ZwImageSetGamma(float gamma) {
  ZwImageGlobals* g = Globals();
  if (g == nullptr) return 1;
  g->gammaVal = gamma;
  g->gammaTable[0] = 0;
  g->invGammaTable[0] = 0;
  // Entry 0 is set directly, so the loop starts at 1. Adding 0.5 before truncating rounds to
  // nearest: with gamma 2, entry 64 has x of about 0.251 and becomes 128 in gammaTable (square
  // root) and 16 in invGammaTable (square). Gamma 1 makes both tables the identity.
  for (int i = 1; i < 256; ++i) {
    const float x = static_cast<float>(i) / 255.0f;
    const float up = static_cast<float>(std::pow(static_cast<double>(x), 1.0 / static_cast<double>(gamma)));
    const float down = static_cast<float>(std::pow(static_cast<double>(x), static_cast<double>(gamma)));
    g->gammaTable[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(255.0f * up + 0.5f));
    g->invGammaTable[i] = static_cast<std::uint8_t>(static_cast<std::int32_t>(255.0f * down + 0.5f));
  }
  return 1;
}

float ZwImageGetGamma() {
  ZwImageGlobals* g = Globals();
  return g != nullptr ? g->gammaVal : 1.0f;
}

ZwImage* ZwImageCreate(std::int32_t width, std::int32_t height, std::int32_t depth) {
  ZwImageGlobals* g = Globals();
  if (g == nullptr) return nullptr;
  auto* image = static_cast<ZwImage*>(ZwFreeListAlloc(g->imageFreeList, zwMEMHINT_IMAGE));
  if (image == nullptr) return nullptr;
  image->flags = 0;
  image->width = width;
  image->height = height;
  image->depth = depth;
  image->stride = 0;
  image->cpPixels = nullptr;
  image->palette = nullptr;
  _zwPluginRegistryInitObject(&imageTKList, image);
  return image;
}

ZwImage* ZwImageAllocatePixels(ZwImage* image) {
  // Sizes are computed wide so that no size of a caller's image wraps.
  const std::int64_t bytesPerPixel = (static_cast<std::int64_t>(image->depth) + 7) / 8;
  // Rounds each row up to a multiple of four bytes. At depth 8, width 5 and height 3 a row takes 8
  // bytes, the pixels 24 and the 256-entry palette 1024, so total is 1048. Depth 4 also spends a
  // whole byte per pixel, with a 16-entry palette.
  const std::int64_t stride = (bytesPerPixel * image->width + 3) & ~static_cast<std::int64_t>(3);
  const std::int64_t paletteBytes =
      (image->depth == 4 || image->depth == 8) ? 4 * (static_cast<std::int64_t>(1) << image->depth) : 0;
  const std::int64_t pixelBytes = stride * image->height;
  const std::int64_t total = pixelBytes + paletteBytes;
  // An image of 32768 by 16384 at depth 32 needs 2147483648 bytes, one over the limit, and is
  // refused before any of its fields change.
  if (image->width < 0 || image->height < 0 || image->depth < 0 || total > 0x7FFFFFFF) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, total));
    return nullptr;
  }
  auto* block = static_cast<std::uint8_t*>(Mem().zwmalloc(static_cast<std::size_t>(total), zwMEMHINT_IMAGE));
  if (block == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, total));
    return nullptr;
  }
  image->stride = static_cast<std::int32_t>(stride);
  image->cpPixels = block;
  // The palette lies straight after the pixels in the same block, so freeing cpPixels releases it
  // too.
  image->palette = paletteBytes != 0 ? reinterpret_cast<ZwRGBA*>(block + pixelBytes) : nullptr;
  image->flags |= zwIMAGEALLOCATED;
  return image;
}

ZwImage* ZwImageFreePixels(ZwImage* image) {
  // Pixels the image does not own are the caller's: only the pointers go.
  if ((image->flags & zwIMAGEALLOCATED) != 0 && image->cpPixels != nullptr) Mem().zwfree(image->cpPixels);
  image->cpPixels = nullptr;
  image->palette = nullptr;
  // With the flag cleared, the image can be given caller-owned pixels later and ZwImageDestroy
  // will not free them.
  image->flags &= ~zwIMAGEALLOCATED;
  return image;
}

std::int32_t ZwImageDestroy(ZwImage* image) {
  if ((image->flags & zwIMAGEALLOCATED) != 0) ZwImageFreePixels(image);
  _zwPluginRegistryDeInitObject(&imageTKList, image);
  ZwImageGlobals* g = Globals();
  if (g != nullptr) ZwFreeListFree(g->imageFreeList, image);
  return 1;
}

const char* ZwImageGetPath() {
  ZwImageGlobals* g = Globals();
  return g != nullptr ? g->searchPath : "";
}

ZwRGBA* ZwRGBASetFromPixel(ZwRGBA* colour, std::uint32_t pixel, std::int32_t format) {
  ZwEngineInstance->standardFunctions[zwSTANDARDPIXELTORGB](colour, &pixel, format);
  return colour;
}

std::int32_t ZwImageRegisterPlugin(std::int32_t size, std::uint32_t pluginID, ZwPluginObjectConstructor constructCB,
                                   ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB) {
  return _zwPluginRegistryAddPlugin(&imageTKList, size, pluginID, constructCB, destructCB, copyCB);
}

std::int32_t ZwImageGetPluginOffset(std::uint32_t pluginID) {
  return _zwPluginRegistryGetPluginOffset(&imageTKList, pluginID);
}

void* _zwImageOpen(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwImageGlobals*>(static_cast<char*>(instance) + offset);
  imageModule.globalsOffset = offset;
  // The entry size is read from the registry at this moment, so image plug-ins have to be
  // registered before the module opens for their data to fit.
  g->imageFreeList = ZwFreeListCreateAndPreallocateSpace(imageTKList.sizeOfStruct, kEntriesPerBlock, 4, 1, nullptr,
                                                         zwMEMHINT_IMAGEFREELIST);
  if (g->imageFreeList == nullptr) return nullptr;
  g->imageFormatFreeList = ZwFreeListCreateAndPreallocateSpace(
      static_cast<std::int32_t>(sizeof(ZwImageFormat)), kEntriesPerBlock, 4, 1, nullptr,
      zwMEMHINT_IMAGEFORMATFREELIST);
  if (g->imageFormatFreeList == nullptr) {
    ZwFreeListDestroy(g->imageFreeList);
    g->imageFreeList = nullptr;
    return nullptr;
  }
  g->searchPath = static_cast<char*>(Mem().zwmalloc(kPathBytes, zwMEMHINT_IMAGEPATH));
  if (g->searchPath == nullptr) {
    ZwFreeListDestroy(g->imageFormatFreeList);
    ZwFreeListDestroy(g->imageFreeList);
    g->imageFormatFreeList = g->imageFreeList = nullptr;
    return nullptr;
  }
  g->searchPath[0] = '\0';
  g->searchPathSize = kPathBytes;
  // Counted before ZwImageSetGamma runs, since Globals returns null at zero and the tables would
  // stay unfilled.
  ++imageModule.numInstances;
  ZwImageSetGamma(1.0f);
  g->imageFormats = nullptr;
  g->scratchMem = static_cast<std::uint8_t*>(Mem().zwmalloc(kScratchBytes, zwMEMHINT_IMAGESCRATCH));
  if (g->scratchMem == nullptr) {
    // Takes back the count so that Globals is null again after a failed open; the earlier failures
    // return before it is raised.
    --imageModule.numInstances;
    Mem().zwfree(g->searchPath);
    g->searchPath = nullptr;
    g->searchPathSize = 0;
    ZwFreeListDestroy(g->imageFormatFreeList);
    ZwFreeListDestroy(g->imageFreeList);
    g->imageFormatFreeList = g->imageFreeList = nullptr;
    return nullptr;
  }
  g->scratchMemSize = kScratchBytes;
  return instance;
}

void* _zwImageClose(void* instance, std::int32_t offset, std::int32_t) {
  auto* g = reinterpret_cast<ZwImageGlobals*>(static_cast<char*>(instance) + offset);
  if (g->scratchMem != nullptr) Mem().zwfree(g->scratchMem);
  g->scratchMem = nullptr;
  g->scratchMemSize = 0;
  if (g->searchPath != nullptr) Mem().zwfree(g->searchPath);
  g->searchPath = nullptr;
  g->searchPathSize = 0;
  while (g->imageFormats != nullptr) {
    // The link is read before the entry goes back, and all entries go back before their free list
    // is destroyed below.
    ZwImageFormat* next = g->imageFormats->next;
    ZwFreeListFree(g->imageFormatFreeList, g->imageFormats);
    g->imageFormats = next;
  }
  if (g->imageFormatFreeList != nullptr) ZwFreeListDestroy(g->imageFormatFreeList);
  if (g->imageFreeList != nullptr) ZwFreeListDestroy(g->imageFreeList);
  g->imageFormatFreeList = g->imageFreeList = nullptr;
  --imageModule.numInstances;
  return instance;
}
