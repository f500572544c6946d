// Fuzz target for the mesh plug-in's 0xC316 chunk readers: the first input
// byte picks the geometry (even) or the clump (odd) record, the rest is the
// sub-chunk's payload. A read either fails or leaves the stream at the
// payload's end; a clump's tables hold exactly the entries their counts
// give; destroying the record returns every block a read allocated.
#include "framework/core/graphics/mesh_plugin.h"
#include "plugin_fuzz_support.h"

namespace {

using namespace TULM::Framework;

// The records after a word, as a registered extension sits behind its object.
struct StandIn {
  std::uint64_t object;
  MeshPluginGeometryData geometry;
  MeshPluginClumpData clump;
};
constexpr std::int32_t kGeometryAt = offsetof(StandIn, geometry);
constexpr std::int32_t kClumpAt = offsetof(StandIn, clump);

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = InitEngine();
  Check(ready);
  if (size == 0 || size > 0x7FFFFFFF) return 0;
  const bool clump = (data[0] & 1) != 0;
  const std::size_t bytes = size - 1;
  std::uint8_t* copy = static_cast<std::uint8_t*>(std::malloc(bytes == 0 ? 1 : bytes));
  if (bytes != 0) std::memcpy(copy, data + 1, bytes);
  const std::int64_t before = liveBlocks;
  StandIn s{};
  MeshPlugin_ConstructGeometryData(s.geometry);
  MeshPlugin_ConstructClumpData(s.clump);
  ZwMemory memory{copy, static_cast<std::uint32_t>(bytes)};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(stream != nullptr);
  const auto length = static_cast<std::int32_t>(bytes);
  ZwStream* result = clump ? MeshPlugin_ClumpChunkRead(stream, length, &s, kClumpAt, 0)
                           : MeshPlugin_GeometryChunkRead(stream, length, &s, kGeometryAt, 0);
  Check(result == nullptr || result == stream);
  if (result != nullptr) Check(stream->Type.memory.position == bytes);
  ZwStreamClose(stream, nullptr);
  if (result == nullptr) {
    Check(s.clump.spColorTintData == nullptr && s.clump.spTexSwapData == nullptr);
    Check(liveBlocks == before);
  }
  if (const ColorTintData* t = s.clump.spColorTintData)
    for (int g = 0; g < kMeshTintGroups; ++g) Check((t->spEntry[g] == nullptr) == (t->uiEntryCount[g] == 0));
  if (const TexSwapData* t = s.clump.spTexSwapData)
    for (int g = 0; g < kMeshTintGroups; ++g) Check((t->spEntry[g] == nullptr) == (t->uiEntryCount[g] == 0));
  MeshPlugin_DestroyClumpData(s.clump);
  Check(liveBlocks == before);
  std::free(copy);
  return 0;
}
