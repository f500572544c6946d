/*
 * Brings the engine up in fixed steps and takes it down in reverse. Start hands the C heap to the
 * engine, attaches the plug-ins, opens the display and starts; a step that fails undoes the engine
 * steps before it and returns false. The plug-ins go on between initialization and opening, so the
 * choice of plug-ins is settled by the arguments of Start. The flag `up` is set after the last
 * step, and tells the destructor whether there is anything to stop.
 */
#include "qmtool/model_engine.h"

#include <cstdlib>

#include "console/clock.h"
#include "console/host.h"
#include "console/vi.h"
#include "engine/core/delta_morph.h"
#include "engine/core/engine.h"
#include "engine/core/hanim.h"
#include "engine/core/skin.h"
#include "engine/core/user_data.h"
#include "engine/core/uv_anim.h"
#include "engine/core/world.h"
#include "engine/driver/dl_morph.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/tex_dictionary_manager.h"
#include "framework/modules/lights/lightmap_plugin.h"
#include "writers/display_setup.h"

namespace qmtool {
namespace {

void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  // aligned_alloc wants a size that is a multiple of the alignment, so the size is rounded up: 100
  // bytes at alignment 32 become 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

}  // namespace

bool AttachModelPlugins(bool gamePlugins) {
  // The chain stops at the first plug-in that refuses, and the game's own plug-ins come last,
  // tried when gamePlugins is set.
  return TULM_ZpWorldPluginAttach() && TULM_ZpDMorphPluginAttach() && ZpSkinPluginAttach() != 0 &&
         TULM::ZpTULMPluginAttach() && ZpUVAnimPluginAttach() && TULM::Framework::MorphTargetDataPlugin_Attach() &&
         ZpUserDataPluginAttach() && ZpHAnimPluginAttach() &&
         (!gamePlugins || (TULM::Framework::MeshPlugin_Attach() && TULM::Framework::TULMAtomicPlugin_Attach() &&
                           TULM::ZpLtMap2PluginAttach()));
}

bool Engine::Start(bool gamePlugins, bool texturePlugin) {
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
  if (ZwEngineInit(&memory, 0, kArenaBytes) == 0) return false;
  if (!AttachModelPlugins(gamePlugins) || (texturePlugin && !TULM::Framework::TULMTexturePlugin_Attach())) {
    ZwEngineTerm();
    return false;
  }
  if (!quillmoor::tools::OpenEngineOnDisplay(mode, record, zwDlPIXELFMTRGB8Z24)) {
    ZwEngineTerm();
    return false;
  }
  // From here the display is open, so a failed start has to close the engine before terminating
  // it.
  if (ZwEngineStart() == 0) {
    ZwEngineClose();
    ZwEngineTerm();
    return false;
  }
  up = true;
  return true;
}

Engine::~Engine() {
  // After a failed Start the engine has already been terminated, and doing it again here would be
  // a second teardown.
  if (!up) return;
  ZwEngineStop();
  ZwEngineClose();
  ZwEngineTerm();
  ZwRegisterDeviceDriver(nullptr);
  console::host::StopVideo();
}

}  // namespace qmtool
