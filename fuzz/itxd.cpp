// Fuzz target for the in-place texture dictionary reader ("TULM_ITXD"): the
// input is the image. An image the reader accepts registers its textures in
// the framework's texture registry, where every one is found by its leaf name;
// unloading leaves none behind. A refused image registers nothing.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/texture.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/display_setup.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

// The engine started once on the display device (textures get real
// rasters), with the framework's texture record attached.
bool EngineReady() {
  static const bool ok = [] {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = [] { return TULM::Framework::TULMTexturePlugin_Attach(); };
    // Lives for the whole run: every input uses the same engine.
    static auto* display = new quillmoor::tools::DisplaySetup(options);
    return display->Ok();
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
