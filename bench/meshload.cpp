// Loading a model of about 50,000 triangles: its mesh image (one copy of
// the resource data, the record checks, the engine objects, the chip data
// used in place) beside assimp importing the same model as glTF (positions,
// normals, texture coordinates and indices in an embedded buffer), both from
// memory.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/device.h"
#include "bench_engine.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/world.h"
#include "engine/driver/dl_vertex_format.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "writers/model/mesh_image_model.h"
#include "writers/model/model_builder.h"

#if QUILLMOOR_HAVE_ASSIMP
#include <assimp/Importer.hpp>
#include <assimp/scene.h>
#endif

namespace {

// The engine is started once and the outcome kept. A failed start leaves Image() empty, and
// BM_MeshImageLoad then skips.
bool EngineReady() {
  static const bool ok =
      bench_engine::StartEngine([] { return TULM_ZpWorldPluginAttach() != 0; }, 64u << 20, &_zxWorldDevicePluginAttach);
  return ok;
}

// Indices are 16 bits wide, which limits this to 255: 256 x 256 vertices would use every index up
// to 65,535. The present grid ends at 25,920.
constexpr int kSide = 160;  // 160 x 160 quads: 51,200 triangles over 161 x 161 vertices

// The grid as a model description: a gently waved sheet.
writers::ModelDesc Grid() {
  writers::ModelDesc d;
  d.flags = zpGEOMETRYNORMALS;
  d.uvSets = 1;
  d.materials.push_back({"m", {255, 255, 255, 255}, 1.0f, ""});
  // Vertices are stored row by row, so the one at (x, y) has index y * 161 + x. The index loop
  // further down depends on this order.
  for (int y = 0; y <= kSide; ++y)
    for (int x = 0; x <= kSide; ++x) {
      writers::ModelVertex v;
      const float fx = static_cast<float>(x) / kSide, fy = static_cast<float>(y) / kSide;
      v.position = {fx * 10.0f, fy * 10.0f, 0.2f * std::sin(fx * 12.0f) * std::cos(fy * 9.0f)};
      // The normal is the same everywhere and does not follow the wave.
      v.normal = {0, 0, 1};
      v.uv[0] = {fx, fy};
      d.vertices.push_back(v);
    }
  writers::ModelMesh mesh{"m", {}, {}};
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      // i is the quad's first corner and j the one in the next row. For x = 2, y = 1 they are 163
      // and 324, giving the triangles 163, 164, 324 and 324, 164, 325.
      const auto i = static_cast<std::uint16_t>(y * (kSide + 1) + x);
      const auto j = static_cast<std::uint16_t>(i + kSide + 1);
      for (std::uint16_t k : {i, static_cast<std::uint16_t>(i + 1), j, j, static_cast<std::uint16_t>(i + 1),
                              static_cast<std::uint16_t>(j + 1)})
        mesh.indices.push_back(k);
    }
  d.meshes.push_back(mesh);
  return d;
}

const std::vector<std::uint8_t>& Image() {
  // Built on the first call, which BM_MeshImageLoad makes ahead of its timed loop, so writing the
  // image is not measured.
  static const std::vector<std::uint8_t> image = [] {
    std::vector<std::uint8_t> out;
    writers::ModelObjects model;
    std::string error;
    // The order matters: the model is built only once the engine is up, and written only if the
    // build succeeded.
    if (EngineReady() && writers::BuildModel(Grid(), &model, &error)) writers::WriteModelMeshImage(model, &out, &error);
    model.Destroy();
    return out;
  }();
  return image;
}

void BM_MeshImageLoad(benchmark::State& state) {
  const std::vector<std::uint8_t>& image = Image();
  if (image.empty()) {
    state.SkipWithError("no mesh image");
    return;
  }
  for (auto _ : state) {
    // The resource's one copy, its body on 32 bytes as a stream places it,
    // then the load and the unload.
    auto* block = static_cast<std::uint8_t*>(std::aligned_alloc(32, (image.size() + 63) / 32 * 32));
    // The image starts kHeaderBytes past the 32-byte boundary, which sets the alignment of
    // whatever follows its header. The rounding above leaves at least 32 spare bytes (an image of
    // 100 bytes gets 160), so the shift must not exceed 32.
    std::uint8_t* copy = block + TULM::MeshImage::kHeaderBytes;
    // Every pass loads a fresh copy, so nothing that a load or unload does to the bytes carries
    // over to the next. The copying is part of the measured time.
    std::memcpy(copy, image.data(), image.size());
    TULM::MeshImageObjects objects;
    std::string message;
    if (!TULM::LoadMeshImage(copy, image.size(), nullptr, nullptr, &objects, &message)) {
      std::free(block);
      // SkipWithError does not leave the function, so the block is freed before it and the return
      // has to follow.
      state.SkipWithError(message.c_str());
      return;
    }
    benchmark::DoNotOptimize(objects.clump);
    // The loaded objects use chip data inside the block, so they must be unloaded before it is
    // freed.
    TULM::UnloadMeshImage(&objects);
    std::free(block);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
  state.counters["triangles"] = 2.0 * kSide * kSide;
}
BENCHMARK(BM_MeshImageLoad)->Unit(benchmark::kMicrosecond);

#if QUILLMOOR_HAVE_ASSIMP
std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes form one 24-bit number, which is cut into four 6-bit digits. Missing bytes at
    // the end count as zero and their digits become '='. A lone byte 255 gives the digits 63 and
    // 48, so the text is "/w==".
    const std::uint32_t n = std::uint32_t{bytes[i]} << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                            (i + 2 < bytes.size() ? bytes[i + 2] : 0);
    out += kDigits[n >> 18 & 63];
    out += kDigits[n >> 12 & 63];
    out += i + 1 < bytes.size() ? kDigits[n >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

// The same grid as a glTF 2.0 file with its buffer embedded.
const std::string& Gltf() {
  // Made once, before the timed loop of its caller. It needs only the description from Grid(), so
  // this side runs without the engine.
  static const std::string text = [] {
    const writers::ModelDesc d = Grid();
    std::vector<std::uint8_t> buffer;
    // Values are appended as they lie in memory. glTF buffers are little-endian, so this relies on
    // a little-endian host.
    auto put = [&](const void* p, std::size_t n) {
      buffer.insert(buffer.end(), static_cast<const std::uint8_t*>(p), static_cast<const std::uint8_t*>(p) + n);
    };
    for (const auto& v : d.vertices) put(v.position.data(), 12);
    // The buffer's size before each block is that block's offset. With 25,921 vertices the normals
    // start at 311,052, the texture coordinates at 622,104 and the indices at 829,472, all
    // multiples of 4.
    const std::size_t normals = buffer.size();
    for (const auto& v : d.vertices) put(v.normal.data(), 12);
    const std::size_t uvs = buffer.size();
    for (const auto& v : d.vertices) put(v.uv[0].data(), 8);
    const std::size_t indices = buffer.size();
    put(d.meshes[0].indices.data(), 2 * d.meshes[0].indices.size());
    const std::size_t n = d.vertices.size(), count = d.meshes[0].indices.size();
    auto view = [](std::size_t at, std::size_t len) {
      return "{\"buffer\":0,\"byteOffset\":" + std::to_string(at) + ",\"byteLength\":" + std::to_string(len) + "}";
    };
    std::string j = "{\"asset\":{\"version\":\"2.0\"},\"scene\":0,\"scenes\":[{\"nodes\":[0]}],\"nodes\":[{\"mesh\":0}],";
    j += "\"meshes\":[{\"primitives\":[{\"attributes\":{\"POSITION\":0,\"NORMAL\":1,\"TEXCOORD_0\":2},\"indices\":3}]}],";
    j += "\"accessors\":[{\"bufferView\":0,\"componentType\":5126,\"count\":" + std::to_string(n) +
         ",\"type\":\"VEC3\",\"min\":[0,0,-1],\"max\":[10,10,1]},";
    j += "{\"bufferView\":1,\"componentType\":5126,\"count\":" + std::to_string(n) + ",\"type\":\"VEC3\"},";
    j += "{\"bufferView\":2,\"componentType\":5126,\"count\":" + std::to_string(n) + ",\"type\":\"VEC2\"},";
    j += "{\"bufferView\":3,\"componentType\":5123,\"count\":" + std::to_string(count) + ",\"type\":\"SCALAR\"}],";
    // The lengths are differences between neighbouring offsets, so the views must stay in the
    // order in which the blocks were appended.
    j += "\"bufferViews\":[" + view(0, normals) + "," + view(normals, uvs - normals) + "," + view(uvs, indices - uvs) +
         "," + view(indices, buffer.size() - indices) + "],";
    // byteLength counts the raw bytes, not the longer Base64 text.
    j += "\"buffers\":[{\"byteLength\":" + std::to_string(buffer.size()) +
         ",\"uri\":\"data:application/octet-stream;base64," + Base64(buffer) + "\"}]}";
    return j;
  }();
  return text;
}

void BM_AssimpImportGltf(benchmark::State& state) {
  const std::string& text = Gltf();
  for (auto _ : state) {
    // The importer owns the scene and frees it when it goes out of scope, so each pass measures
    // import and release, as the mesh image side measures load and unload.
    Assimp::Importer importer;
    // The flags of 0 ask for no post-processing steps. The hint stands in for a file extension,
    // which data in memory does not have.
    const aiScene* scene = importer.ReadFileFromMemory(text.data(), text.size(), 0, "gltf");
    if (scene == nullptr || scene->mNumMeshes != 1) {
      state.SkipWithError(importer.GetErrorString());
      return;
    }
    benchmark::DoNotOptimize(scene->mMeshes[0]->mNumFaces);
  }
  state.counters["triangles"] = 2.0 * kSide * kSide;
}
BENCHMARK(BM_AssimpImportGltf)->Unit(benchmark::kMicrosecond);
#endif

}  // namespace

BENCHMARK_MAIN();
