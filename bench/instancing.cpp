// Instancing geometry into chip-ready arrays and display lists: the fast
// method and the optimised one (quadratic conditioning, then packed arrays
// with narrow indices and cut strips) beside meshoptimizer's vertex remap
// and stripify over the same streams. Counters give the bytes of the arrays
// each produces.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/core/world.h"
#include "engine/driver/dl_condition.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_vertex_format.h"
#include "writers/model/model_builder.h"
#if QUILLMOOR_HAVE_MESHOPTIMIZER
#include <meshoptimizer.h>
#endif

namespace {

// Not const, because EngineReady fills in the system handler before the engine opens.
ZwDevice deviceRecord = {1.0f, nullptr, 0.0f, 1.0f, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, {}};
// Only the register request does any work, handing out a copy of the device record. Every other
// request reports success and leaves its output untouched.
std::int32_t System(std::int32_t request, void* out, void*, std::int32_t) {
  if (request == zwDEVICESYSTEMREGISTER) std::memcpy(out, &deviceRecord, sizeof deviceRecord);
  return 1;
}
ZwDevice* GetHandle() { return &deviceRecord; }
std::int32_t RegisterNothing() { return 1; }
// The allocation hint is ignored. Malloc and Free must stay a pair, since the engine returns
// through one what it took from the other.
void* Malloc(std::size_t size, unsigned) { return std::malloc(size); }
void Free(void* p) { std::free(p); }

// The engine with the world family and the driver's vertex formats, and an
// arena large enough for the largest mesh.
bool EngineReady() {
  // A static initialiser runs once, so all benchmarks share one engine and a failed start is
  // remembered, not tried again.
  static const bool ok = [] {
    // Must be set before the engine opens: System copies the whole record, and a copy taken
    // earlier would lack the handler.
    deviceRecord.systemHandler = &System;
    ZwDeviceDriver driver{};
    driver.deviceGetHandle = &GetHandle;
    driver.deviceRegisterPlugin = &RegisterNothing;
    driver.worldDeviceAttach = &_zxWorldDevicePluginAttach;
    ZwRegisterDeviceDriver(&driver);
    ZwMemoryFunctions memory{};
    memory.zwmalloc = &Malloc;
    memory.zwfree = &Free;
    int display = 0;
    ZwEngineOpenParams params{&display};
    // The steps depend on this order, with the plugin attached between initialising and opening,
    // and the chain stops at the first that fails. The arena is 64 x 1,048,576 = 67,108,864 bytes.
    return ZwEngineInit(&memory, 0, 64u << 20) && TULM_ZpWorldPluginAttach() && ZwEngineOpen(&params) &&
           ZwEngineStart();
  }();
  return ok;
}

// A grid of quads, each with its own four vertices (shared positions and
// uvs repeat across neighbours, as exported meshes do), as triangle strips
// joined by degenerate triangles: about `vertices` vertices.
writers::ModelObjects& Grid(std::int64_t vertices) {
  // Models are kept by the requested vertex count, so building is paid for once per size. A new
  // size may move the stored elements, so a returned reference holds only until the next call with
  // another size; callers take the geometry pointer from it at once.
  static std::vector<std::pair<std::int64_t, writers::ModelObjects>> built;
  for (auto& b : built)
    if (b.first == vertices) return b.second;
  writers::ModelDesc d;
  d.flags = zpGEOMETRYTRISTRIP | zpGEOMETRYNORMALS;
  d.uvSets = 1;
  d.materials.push_back({"m", {255, 255, 255, 255}, 1.0f, ""});
  // Rounded down to whole quads per side: 5000 gives 35 and so 4900 vertices, 60000 gives 122 and
  // so 59536. That stays within 16-bit indices; a much larger request would not.
  const int side = static_cast<int>(std::sqrt(static_cast<double>(vertices) / 4.0));
  writers::ModelMesh mesh{"m", {}, {}};
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const auto base = static_cast<std::uint16_t>(d.vertices.size() & 0xFFFF);
      for (int k = 0; k < 4; ++k) {
        writers::ModelVertex v;
        // Bit 0 of k steps right and bit 1 steps up, so the corners come in strip order: triangles
        // 0 1 2 and 1 2 3 cover the quad.
        const float px = static_cast<float>(x + (k & 1)), py = static_cast<float>(y + (k >> 1));
        v.position = {px, py, 0.0f};
        v.normal = {0, 0, 1};
        v.uv[0] = {px / static_cast<float>(side), py / static_cast<float>(side)};
        d.vertices.push_back(v);
      }
      // Repeats the last index and the first of the new quad, as in 0 1 2 3 3 4 4 5 6 7. Each quad
      // after the first thus adds six indices and starts at an even place, which keeps its winding
      // the same as that of the first.
      if (!mesh.indices.empty()) mesh.indices.insert(mesh.indices.end(), {mesh.indices.back(), base});
      for (std::uint16_t k : {0, 1, 2, 3}) mesh.indices.push_back(static_cast<std::uint16_t>(base + k));
    }
  }
  d.meshes.push_back(mesh);
  built.emplace_back(vertices, writers::ModelObjects{});
  std::string error;
  // The error text is dropped; Instance looks for a null geometry instead.
  writers::BuildModel(d, &built.back().second, &error);
  return built.back().second;
}

// Measures from the first attribute's array to the end of the entry, which leaves out the headers
// in front. This relies on the first attribute's array lying lowest in the entry.
std::uint32_t ArrayBytes(ZwResEntry* entry) {
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  const std::uint8_t* data = static_cast<const std::uint8_t*>(ZwResEntryGetData(entry));
  const auto* first = static_cast<const std::uint8_t*>(ZxGameCubeVertexBufferAttrs(vb)[0].array);
  return static_cast<std::uint32_t>(data + entry->size - first);
}

void Instance(benchmark::State& state, bool optimised) {
  if (!EngineReady()) {
    state.SkipWithError("the engine does not start");
    return;
  }
  ZpGeometry* g = Grid(state.range(0)).geometry;
  if (g == nullptr) {
    state.SkipWithError("no geometry");
    return;
  }
  std::uint32_t bytes = 0;
  for (auto _ : state) {
    ZwResEntry* entry = optimised ? _zwDlGeometryInstanceOptimized(g, g, &g->repEntry)
                                  : _zwDlGeometryInstanceFast(g, g, &g->repEntry);
    if (entry == nullptr) {
      state.SkipWithError("instancing failed");
      return;
    }
    // Has to be read before the entry is freed on the next line.
    bytes = ArrayBytes(entry);
    // Freed in every iteration so that the next one instances from scratch and entries do not pile
    // up in the arena. The free is therefore part of the measured time.
    ZwResourcesFreeResEntry(entry);
  }
  state.counters["array_bytes"] = bytes;
  state.counters["vertices"] = g->numVertices;
}

void BM_InstanceFast(benchmark::State& state) { Instance(state, false); }
void BM_InstanceOptimised(benchmark::State& state) { Instance(state, true); }
BENCHMARK(BM_InstanceFast)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMicrosecond);
// One iteration only, since the conditioning is quadratic: 12 times the vertices, from 5000 to
// 60000, means about 144 times the work in that step.
BENCHMARK(BM_InstanceOptimised)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMillisecond)->Iterations(1);

// The conditioning alone (its de-duplication is quadratic), on the position,
// normal and uv streams of `n` vertices of a grid (beyond a geometry's
// 65535 vertices: the step itself has no such limit).
void BM_Condition(benchmark::State& state) {
  // The engine is needed even without a geometry, because the maps are released through its memory
  // functions.
  if (!EngineReady()) {
    state.SkipWithError("the engine does not start");
    return;
  }
  const auto n = static_cast<std::uint32_t>(state.range(0));
  std::vector<ZwV3d> positions(n), normals(n, ZwV3d{0, 0, 1});
  std::vector<ZwTexCoords> uvs(n);
  const std::uint32_t side = 256;
  for (std::uint32_t v = 0; v < n; ++v) {
    const std::uint32_t quad = v / 4, k = v % 4;
    // Four vertices per quad, 256 quads per row. Vertex 1030 is corner 2 of quad 257, in column 1
    // of row 1, so it lies at (1, 2), a point that neighbouring quads repeat.
    positions[v] = {static_cast<float>(quad % side + (k & 1)), static_cast<float>(quad / side + (k >> 1)), 0};
    // Derived from the position alone, so uvs repeat exactly where positions do.
    uvs[v] = {positions[v].x / side, positions[v].y / side};
  }
  const ZwGCNAttrStream streams[3] = {{positions.data(), zwGCNTYPE_V3, nullptr},
                                     {normals.data(), zwGCNTYPE_V3, nullptr},
                                     {uvs.data(), zwGCNTYPE_V2, nullptr}};
  std::uint32_t unique = 0;
  for (auto _ : state) {
    ZwGCNVertexMap* maps = VertexDataCreateMaps(streams, 3, n);
    if (maps == nullptr) {
      state.SkipWithError("no memory");
      return;
    }
    // There is one map per stream in the order given above, so the first belongs to the positions.
    unique = maps[0].numUnique;
    // One call releases the maps of all three streams, and it must follow the read of the count.
    ZwEngineInstance->memoryFunctions.zwfree(maps);
  }
  state.counters["unique_positions"] = unique;
}
BENCHMARK(BM_Condition)->Arg(5000)->Arg(20000)->Arg(80000)->Unit(benchmark::kMillisecond)->Iterations(1);

#if QUILLMOOR_HAVE_MESHOPTIMIZER
// The same streams through a vertex remap (positions, normals and uvs as one
// vertex), the remapped buffers and indices, and a stripify.
void Remap(benchmark::State& state, bool stripify) {
  if (!EngineReady()) {
    state.SkipWithError("the engine does not start");
    return;
  }
  ZpGeometry* g = Grid(state.range(0)).geometry;
  const auto n = static_cast<std::size_t>(g->numVertices);
  // The offset is in bytes from the mesh header, hence the char pointer. Only the first mesh is
  // read, which is enough as Grid makes just one.
  const ZpMesh* mesh = reinterpret_cast<const ZpMesh*>(reinterpret_cast<const char*>(g->mesh) + g->mesh->firstMeshOffset);
  // The strip as a list of triangles, as meshoptimizer takes it.
  std::vector<unsigned> list;
  for (std::uint32_t i = 0; i + 2 < mesh->numIndices; ++i) {
    unsigned a = mesh->indices[i], b = mesh->indices[i + 1], c = mesh->indices[i + 2];
    // Drops the joining triangles, which have no area: the run 2 3 3 4 4 5 between two quads
    // yields four of them.
    if (a == b || b == c || a == c) continue;
    // Every second triangle of a strip runs the other way round. Swapping turns 1 2 3 into 2 1 3,
    // which winds like 0 1 2.
    if (i % 2 == 1) std::swap(a, b);
    list.insert(list.end(), {a, b, c});
  }
  // Size and stride in bytes: three floats make 12, two make 8. Vertices are merged only when all
  // three streams match byte for byte.
  const meshopt_Stream streams[3] = {{g->morphTarget[0].verts, 12, 12},
                                     {g->morphTarget[0].normals, 12, 12},
                                     {g->texCoords[0], 8, 8}};
  // All buffers are allocated outside the loop, so allocation is not timed. They have room for n
  // vertices because the remap can never yield more, and the strip has the library's worst-case
  // length.
  std::vector<unsigned> remap(n), indices(list.size()), strip(meshopt_stripifyBound(list.size()));
  std::vector<float> positions(3 * n), normals(3 * n), uvs(2 * n);
  std::size_t unique = 0;
  for (auto _ : state) {
    unique = meshopt_generateVertexRemapMulti(remap.data(), list.data(), list.size(), n, streams, 3);
    meshopt_remapIndexBuffer(indices.data(), list.data(), list.size(), remap.data());
    meshopt_remapVertexBuffer(positions.data(), g->morphTarget[0].verts, n, 12, remap.data());
    meshopt_remapVertexBuffer(normals.data(), g->morphTarget[0].normals, n, 12, remap.data());
    meshopt_remapVertexBuffer(uvs.data(), g->texCoords[0], n, 8, remap.data());
    // The last argument is the restart index that separates strips. All bits set cannot clash with
    // a real vertex, while 0 would ask for degenerate joins instead.
    if (stripify) benchmark::DoNotOptimize(meshopt_stripify(strip.data(), indices.data(), indices.size(), unique, ~0u));
    benchmark::ClobberMemory();
  }
  // A merged vertex takes 32 bytes over the three streams, and indices are not counted. The 35 x
  // 35 grid has 36 x 36 = 1296 distinct corners, so 41472 bytes.
  state.counters["array_bytes"] = static_cast<double>(unique * (12 + 12 + 8));
  state.counters["vertices"] = static_cast<double>(n);
}

void BM_MeshoptRemap(benchmark::State& state) { Remap(state, false); }
void BM_MeshoptRemapStripify(benchmark::State& state) { Remap(state, true); }
BENCHMARK(BM_MeshoptRemap)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MeshoptRemapStripify)->Arg(5000)->Arg(20000)->Arg(60000)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
