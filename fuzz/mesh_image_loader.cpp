// Fuzz target for the mesh image loader: the input is an image, loaded on an
// engine opened on the display device with the game's plug-ins. An accepted
// image gives a clump of native geometry whose arrays, display lists and
// texture texels lie inside the input, the
// clump draws through the default pipeline on the chip, and a second load
// and unload return every engine block (the first may fill the engine's free
// lists); a refused one leaves no block behind.
#include <cstdlib>
#include <cstring>
#include <string>

#include "console/clock.h"
#include "console/host.h"
#include "console/vi.h"
#include "console/gx.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/world.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_vertex_buffer.h"
#include "engine/core/skin.h"
#include "engine/core/texture.h"
#include "engine/core/uv_anim.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "fuzz_check.h"
#include "writers/display_setup.h"

namespace {

using qmfuzz::Check;

long g_liveBlocks = 0;
void* Malloc(std::size_t size, unsigned) {
  ++g_liveBlocks;
  return std::malloc(size == 0 ? 1 : size);
}
void Free(void* p) {
  if (p != nullptr) --g_liveBlocks;
  std::free(p);
}
void* Realloc(void* p, std::size_t size, unsigned) {
  if (p == nullptr) ++g_liveBlocks;
  return std::realloc(p, size == 0 ? 1 : size);
}
void* Calloc(std::size_t count, std::size_t size, unsigned) {
  ++g_liveBlocks;
  return std::calloc(count == 0 ? 1 : count, size == 0 ? 1 : size);
}
void* MallocAligned(std::size_t size, std::size_t alignment) {
  ++g_liveBlocks;
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment + alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { Free(p); }

GXRenderModeObj g_mode{};
ZwDlDeviceOpenRecord g_record{};
ZwCamera* g_camera = nullptr;

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

bool Setup() {
  console::host::SetClockMode(console::host::ClockMode::Virtual);
  VIInit();
  ZwGameCubeRegisterDriver();
  ZwMemoryFunctions memory{};
  memory.zwmalloc = &Malloc;
  memory.zwfree = &Free;
  memory.zwrealloc = &Realloc;
  memory.zwcalloc = &Calloc;
  memory.zwmallocaligned = &MallocAligned;
  memory.zwfreealigned = &FreeAligned;
  if (ZwEngineInit(&memory, 0, 1u << 20) == 0 || !TULM_ZpWorldPluginAttach() || ZpSkinPluginAttach() == 0 ||
      !TULM::ZpTULMPluginAttach() || !ZpUVAnimPluginAttach() || !TULM::Framework::MeshPlugin_Attach() ||
      !TULM::Framework::MorphTargetDataPlugin_Attach())
    return false;
  if (!quillmoor::tools::OpenEngineOnDisplay(g_mode, g_record, zwDlPIXELFMTRGB8Z24) || ZwEngineStart() == 0)
    return false;
  // A camera at (0, 0, -5) looking along z, kept for every input.
  g_camera = ZwCameraCreate();
  ZwRaster* raster = ZwRasterCreate(64, 48, 0, zwDlRASTERTYPECAMERA);
  ZwFrame* frame = ZwFrameCreate();
  if (g_camera == nullptr || raster == nullptr || frame == nullptr) return false;
  ZwMatrix m;
  m.right = {1, 0, 0};
  m.up = {0, 1, 0};
  m.at = {0, 0, 1};
  m.pos = {0, 0, -5};
  m.flags = 0;
  m.pad1 = m.pad2 = m.pad3 = 0;
  ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
  ZwCameraSetRaster(g_camera, raster);
  ZwCameraSetFrame(g_camera, frame);
  ZwCameraSetNearClipPlane(g_camera, 0.1f);
  ZwCameraSetFarClipPlane(g_camera, 200.0f);
  return true;
}

ZpAtomic* CheckAtomic(ZpAtomic* atomic, void* context) {
  const auto* image = static_cast<const Input*>(context);
  const auto inside = [&](const void* p) {
    return p >= static_cast<const void*>(image->data) && p < static_cast<const void*>(image->data + image->size);
  };
  const ZpGeometry* g = atomic->geometry;
  Check(g != nullptr && (g->flags & zpGEOMETRYNATIVEDATA) != 0 && g->repEntry != nullptr);
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(g->repEntry);
  for (std::uint32_t k = 0; k < vb->numAttrArrays; ++k) Check(inside(ZxGameCubeVertexBufferAttrs(vb)[k].array));
  for (std::uint32_t m = 0; m < g->mesh->numMeshes; ++m) {
    const ZxGameCubeDisplayList& list = ZxGameCubeVertexBufferDisplayLists(vb)[m];
    Check(list.size == 0 || (inside(list.displayList) &&
                             static_cast<const std::uint8_t*>(list.displayList) + list.size <= image->data + image->size));
  }
  return atomic;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  // A copy ending where the input ends, so reads past it show, with the
  // body on 32 bytes, so the loader uses it in place.
  void* block = nullptr;
  if (posix_memalign(&block, 32, TULM::MeshImage::kHeaderBytes + size) != 0) return 0;
  auto* copy = static_cast<std::uint8_t*>(block) + TULM::MeshImage::kHeaderBytes;
  if (size != 0) std::memcpy(copy, data, size);
  const long before = g_liveBlocks;
  TULM::MeshImageObjects objects;
  std::string message;
  if (TULM::LoadMeshImage(copy, size, nullptr, nullptr, &objects, &message)) {
    Check(objects.clump != nullptr && objects.clumpId != 0);
    // The objects use the input where it lies.
    Check(objects.image == copy && objects.placement == nullptr);
    Input image{copy, size};
    ZpClumpForAllAtomics(objects.clump, &CheckAtomic, &image);
    for (const ZwTexture* t : objects.textures) {
      const ZwDlRasterExt* ext = _zwDlRasterGetExtension(t->raster);
      Check(ext->allocation == nullptr && ext->texels >= copy &&
            ext->texels + _zwDlRasterGetSize(t->raster) <= copy + size);
    }
    ZwCameraBeginUpdate(g_camera);
    ZpClumpRender(objects.clump);
    ZwCameraEndUpdate(g_camera);
    GXDrawDone();
    TULM::UnloadMeshImage(&objects);
    // The engine's free lists (UV interpolators, dictionaries) keep what a
    // first load made: a second load and unload must give back every block.
    const long kept = g_liveBlocks;
    Check(TULM::LoadMeshImage(copy, size, nullptr, nullptr, &objects, &message));
    TULM::UnloadMeshImage(&objects);
    Check(g_liveBlocks == kept);
  } else {
    Check(objects.clump == nullptr && !message.empty());
    Check(g_liveBlocks == before);
  }
  std::free(block);
  return 0;
}
