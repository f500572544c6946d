// Fuzz target for the reader of the console's native skin chunk (a native
// geometry's skin extension): the first input byte gives the geometry's
// vertex count (0 to 63), the rest is the extension's payload. A read either
// fails leaving no skin and no memory behind, or attaches a skin whose every
// bone number names one of its bones.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/geometry.h"
#include "engine/core/skin.h"
#include "engine/driver/dl_device.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_skin.h"
#include "plugin_fuzz_support.h"

namespace {

struct StandInGeometry {
  ZpGeometry geometry;
  ZpSkin* skin;  // the extension
};

bool Setup() {
  ZwGameCubeRegisterDriver();
  if (!pluginfuzz::InitEngine()) return false;
  _zpSkinGlobals.geometryOffset = static_cast<std::int32_t>(offsetof(StandInGeometry, skin));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = Setup();
  Check(ready);
  if (size < 1 || size > 0x7FFFFFFF) return 0;
  const std::int32_t vertices = data[0] & 63;
  ++data;
  --size;
  const std::int64_t before = liveBlocks;
  auto* geometry = static_cast<StandInGeometry*>(std::calloc(1, sizeof(StandInGeometry)));
  geometry->geometry.numVertices = vertices;
  geometry->geometry.flags = zpGEOMETRYNATIVEDATA | zpGEOMETRYNORMALS;

  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  ZwStream* result = _zpSkinGeometryNativeRead(s, &geometry->geometry);
  ZpSkin* skin = geometry->skin;
  if (result == nullptr) {
    Check(skin == nullptr);
  } else {
    Check(result == s);
    Check(skin != nullptr);
    for (std::int32_t i = 0; i < skin->numUsedBones; ++i) Check(skin->usedBoneList[i] < skin->numBones);
    const auto* bones = static_cast<const std::uint8_t*>(skin->platformData.indices);
    if (skin->maxWeights >= 2)
      for (std::int32_t i = 0; i < vertices * skin->maxWeights; ++i) Check(bones[i] < skin->numBones);
    _zpSkinDeinitialize(&geometry->geometry);
    ZpSkinDestroy(skin);
  }
  ZwStreamClose(s, nullptr);
  Check(liveBlocks == before);
  std::free(copy);
  std::free(geometry);
  return 0;
}
