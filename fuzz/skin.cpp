// Fuzz target for the skin readers (plug-in 0x116): the first input byte picks
// the geometry extension (even) or the older atomic extension (odd), the rest
// is the sub-chunk's payload, read for a stand-in geometry of 16 vertices. A
// read either fails leaving no skin and no memory behind, or keeps a skin whose
// every used bone index names one of its bones.
#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/geometry.h"
#include "engine/core/skin.h"
#include "plugin_fuzz_support.h"

namespace {

constexpr std::int32_t kVertices = 16;

struct StandInGeometry {
  ZpGeometry geometry;
  ZpSkin* skin;  // the extension
};

bool Setup() {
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
  const bool atomicForm = (data[0] & 1) != 0;
  ++data;
  --size;
  const std::int64_t before = liveBlocks;
  auto* geometry = static_cast<StandInGeometry*>(std::calloc(1, sizeof(StandInGeometry)));
  geometry->geometry.numVertices = kVertices;
  auto* atomic = static_cast<ZpAtomic*>(std::calloc(1, sizeof(ZpAtomic)));
  atomic->geometry = &geometry->geometry;

  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  const auto length = static_cast<std::int32_t>(size);
  ZwStream* result = atomicForm ? _zpSkinAtomicStreamRead(s, length, atomic, 0, 0)
                                : _zpSkinGeometryStreamRead(s, length, &geometry->geometry, 0, 0);
  ZpSkin* skin = geometry->skin;
  if (result == nullptr) {
    Check(skin == nullptr);
  } else {
    Check(result == s);
    Check(s->Type.memory.position == size);
    Check(skin != nullptr);
    Check(skin->maxWeights >= 0 && skin->maxWeights <= zpSKINMAXWEIGHTS);
    for (std::int32_t v = 0; v < kVertices; ++v)
      for (std::int32_t k = 0; k < (skin->maxWeights < 1 ? 1 : skin->maxWeights); ++k)
        Check(static_cast<std::int32_t>((skin->matrixIndices[v] >> (8 * k)) & 0xFF) < skin->numBones);
    for (std::int32_t i = 0; i < skin->numUsedBones; ++i) Check(skin->usedBoneList[i] < skin->numBones);
    Check(_zpSkinGeometryStreamGetSize(skin, kVertices) >= 16);
    ZpSkinDestroy(skin);
  }
  ZwStreamClose(s, nullptr);
  Check(liveBlocks == before);
  std::free(copy);
  std::free(atomic);
  std::free(geometry);
  return 0;
}
