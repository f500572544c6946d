// Fuzz target for the delta-morph reader (geometry extension sub-chunk
// 0x122): the input is the sub-chunk's payload, read into a stand-in geometry
// of 64 vertices. The reader always consumes the payload; a damaged payload
// fails the read and keeps the targets before the damage. Every target it
// keeps has point runs that deliver exactly its points within the vertices,
// and destroying the targets returns every block.
#include "engine/core/delta_morph.h"

#include "plugin_fuzz_support.h"

namespace {

constexpr std::int32_t kVertices = 64;

struct StandInGeometry {
  ZpDMorphGeometryData* record;  // the extension, at offset 0
};

std::int32_t NumVertices(const ZpGeometry*) { return kVertices; }
std::int32_t RegisterPlugin(std::int32_t, std::uint32_t, ZwPluginObjectConstructor, ZwPluginObjectDestructor,
                            ZwPluginObjectCopy) {
  return 0;  // the extension sits at the start of the stand-in
}
std::int32_t RegisterStream(std::uint32_t, ZwPluginDataChunkReadCallBack, ZwPluginDataChunkWriteCallBack,
                            ZwPluginDataChunkGetSizeCallBack) {
  return 0;
}

bool Setup() {
  return pluginfuzz::InitEngine() && _zpDMorphPluginAttachTo({{&RegisterPlugin, &RegisterStream}, &NumVertices});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = Setup();
  Check(ready);
  if (size > 0x7FFFFFFF) return 0;
  const std::int64_t before = liveBlocks;
  StandInGeometry geometry{nullptr};
  ReadPayload(&DMorphGeometryStreamRead, &geometry, sizeof geometry, data, size, true);
  auto* g = reinterpret_cast<ZpGeometry*>(&geometry);
  if (const ZpDMorphGeometryData* record = geometry.record) {
    for (std::uint32_t i = 0; i < record->numDMorphTargets; ++i) {
      const ZpDMorphTarget& t = record->dMorphTargets[i];
      std::uint32_t vertex = 0, deltas = 0;
      for (std::uint32_t b = 0; b < t.pointRunSize; ++b) {
        vertex += t.pointRuns[b] & 0x7Fu;
        if (t.pointRuns[b] & 0x80u) deltas += t.pointRuns[b] & 0x7Fu;
      }
      Check(vertex <= static_cast<std::uint32_t>(kVertices));
      Check(deltas == t.numPoints);
      Check((t.dataBlock == nullptr) == (t.numPoints == 0 || _zpDMorphPointBytes(t.dataFlags) == 0));
    }
  }
  ZpDMorphGeometryDestroyDMorphTargets(g);
  Check(geometry.record == nullptr);
  Check(liveBlocks == before);
  return 0;
}
