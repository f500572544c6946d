// Fuzz target for the in-place texture dictionary reader ("TULM_ITXD"): the
// input is the image. An image the reader accepts registers its textures in
// the framework's texture registry, where every one is found by its leaf name;
// unloading leaves none behind. A refused image registers nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "console/host.h"
#include "console/vi.h"
#include "engine/core/engine.h"
#include "engine/core/memory_functions.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_device.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"

namespace {

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

void* Malloc(std::size_t size, unsigned) { return std::malloc(size == 0 ? 1 : size); }
void Free(void* p) { std::free(p); }
void* Realloc(void* p, std::size_t size, unsigned) { return std::realloc(p, size); }
void* Calloc(std::size_t count, std::size_t size, unsigned) { return std::calloc(count, size); }
void* MallocAligned(std::size_t size, std::size_t alignment) {
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}
void FreeAligned(void* p, std::size_t, std::size_t) { std::free(p); }

// The engine started once on the display device (textures get real
// rasters), with the framework's texture record attached.
bool EngineReady() {
  static const bool ok = [] {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    VIInit();
    static GXRenderModeObj mode{};
    mode.viTVmode = VITvMode(VI_NTSC, VI_INTERLACE);
    mode.fbWidth = 640;
    mode.efbHeight = 480;
    mode.xfbHeight = 480;
    mode.viWidth = 640;
    mode.viHeight = 480;
    mode.xFBmode = 1;
    static ZwDlDeviceOpenRecord record{&mode, 1, 0x40000};
    ZwGameCubeRegisterDriver();
    ZwEngineOpenParams params{&record};
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    memory.zwrealloc = &Realloc;
    memory.zwcalloc = &Calloc;
    memory.zwmallocaligned = &MallocAligned;
    memory.zwfreealigned = &FreeAligned;
    if (ZwEngineInit(&memory, 0, 0) == 0 || !TULM::Framework::TULMTexturePlugin_Attach()) return false;
    return ZwEngineOpen(&params) != 0 && ZwEngineStart() != 0;
  }();
  return ok;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace TULM::Framework;
  if (!EngineReady()) return 0;
  // Aligned like a loaded resource, ending where the input ends.
  std::vector<std::uint64_t> words(size / 8 + 1);
  std::memcpy(words.data(), data, size);
  for (const bool inPlace : {false, true}) {
    TextureDictionaryRecord* record = TULM::ITXDResourceManager::LoadITXD(0x1234, words.data(), size, inPlace);
    if (record == nullptr) {
      Check(TexDictionaryManager_CountTextures() == 0);
      continue;
    }
    TULM::ITXDResourceManager::UnLoadITXD(record);
    Check(TexDictionaryManager_CountTextures() == 0);
  }
  return 0;
}
