// qmtool mesh: the mesh plug-in's data.
//   mesh chunk-seeds DIR [STREAM]
//       writes 0xC316 payloads, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/mesh_chunks: a first byte 0 for a geometry record, 1 for
//       a clump record, then the payload; and a geometry and a clump chunk
//       carrying the records in their extensions to STREAM (the seed in
//       fuzz/corpus/engine_chunks/mesh_plugin.bin)
//   mesh image-seeds DIR
//       writes mesh images, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/mesh_image
//   mesh dump FILE
//       lists a mesh image's header, records and pointer words, or why the
//       image is refused
//   mesh build DESCRIPTION OUT
//       makes the mesh image of a model description (writers/model/): the
//       geometry instanced by the driver, its materials naming their
//       textures by hash; the image is loaded back before it is written
//       (prop.model and a pre-lit strip quad give the sound seeds of
//       fuzz/corpus/mesh_image_loader)
//   mesh render FILE OUT.png
//       draws a mesh image's clump through the material pipelines
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "qmtool/command.h"
#include "qmtool/model_engine.h"
#include "qmtool/model_view.h"
#include "writers/engine_chunk_writer.h"
#include "writers/mesh_chunk_writer.h"
#include "writers/mesh_image_writer.h"
#include "writers/stream_description.h"
#include "writers/model/mesh_image_model.h"
#include "writers/model/model_builder.h"

namespace {

constexpr const char* kCmd = "mesh";

bool Seed(const std::string& dir, const char* name, std::uint8_t kind, std::vector<std::uint8_t> payload) {
  payload.insert(payload.begin(), kind);
  const std::string path = dir + "/" + name;
  return qmtool::WriteFile(kCmd, path.c_str(), payload.data(), payload.size());
}

int ChunkSeeds(const std::string& dir, const char* stream) {
  using namespace writers;
  MeshGeometryChunkDesc boxed{0x4211, 7, std::array<float, 6>{-1, -2, -3, 1, 2, 3}};
  MeshClumpChunkDesc tables;
  tables.flags = 0x04 | 0x08 | 0x02;
  tables.tints[1] = {{0x11, {1, 2, 3, 4}}, {0x22, {5, 6, 7, 8}}};
  tables.swaps[0] = {{0x33, 0xDEAD0001}};
  tables.swaps[2] = {{0x44, 0xDEAD0002}};
  MeshClumpChunkDesc version2 = tables;
  version2.version = 2;
  std::vector<std::uint8_t> countsPast = WriteMeshClumpPayload(tables);
  countsPast[6] = 200;
  std::vector<std::uint8_t> cut = WriteMeshClumpPayload(tables);
  cut.pop_back();
  const bool ok = Seed(dir, "geometry_boxed.bin", 0, WriteMeshGeometryPayload(boxed)) &&
                  Seed(dir, "geometry_plain.bin", 0, WriteMeshGeometryPayload({0x0100, 0, std::nullopt})) &&
                  Seed(dir, "geometry_old.bin", 0, WriteOldMeshGeometryPayload(0x1234, 9)) &&
                  Seed(dir, "clump_plain.bin", 1, WriteMeshClumpPayload({})) &&
                  Seed(dir, "clump_tables.bin", 1, WriteMeshClumpPayload(tables)) &&
                  Seed(dir, "clump_version2.bin", 1, WriteMeshClumpPayload(version2)) &&
                  Seed(dir, "clump_counts_past.bin", 1, countsPast) && Seed(dir, "clump_cut.bin", 1, cut);
  if (!ok) return 1;
  if (stream == nullptr) return 0;
  EngineChunkWriter w;
  const std::vector<std::uint8_t> structure(4, 0);
  w.Begin(0x0F)
      .Chunk(1, structure)
      .Begin(3)
      .Chunk(kMeshPluginChunk, WriteMeshGeometryPayload(boxed))
      .End()
      .End();
  w.Begin(0x10)
      .Chunk(1, structure)
      .Begin(3)
      .Chunk(kMeshPluginChunk, WriteMeshClumpPayload(tables))
      .End()
      .End();
  return qmtool::WriteFile(kCmd, stream, w.Data().data(), w.Size()) ? 0 : 1;
}

int ImageSeeds(const std::string& dir) {
  using namespace TULM::MeshImage;
  writers::MeshImageDesc d;
  d.records = {
      {kRecordClump, std::vector<std::uint8_t>(12, 0), {{0, 1}, {4, 2}}},
      {kRecordFrame, std::vector<std::uint8_t>(20, 0), {}},
      {kRecordAtomic, std::vector<std::uint8_t>(8, 0), {{0, 3}, {4, 1}}},
      {kRecordGeometry, std::vector<std::uint8_t>(6, 0), {{0, 4}}},
      {kRecordChipData, std::vector<std::uint8_t>(40, 0x80), {}},
      {kRecordUVDictionary, std::vector<std::uint8_t>(4, 0), {}},
  };
  d.dictionary = 5;
  writers::MeshImageDesc noClump = d, onFrame = d;
  noClump.clump = -1;
  onFrame.clump = 1;
  std::vector<std::uint8_t> intoRecord = writers::WriteMeshImage(d);
  intoRecord[16 + 8 + 3] = 4;  // the clump's first pointer into its own header
  auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = dir + "/" + name;
    return qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size());
  };
  const bool ok = write("sample.bin", writers::WriteMeshImage(d)) &&
                  write("no_clump.bin", writers::WriteMeshImage(noClump)) &&
                  write("clump_on_frame.bin", writers::WriteMeshImage(onFrame)) &&
                  write("pointer_into_record.bin", intoRecord);
  return ok ? 0 : 1;
}

int Dump(const char* file) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, file, &data)) return 1;
  TULM::MeshImageLayout layout;
  std::string message;
  if (!TULM::ReadMeshImage(data.data(), data.size(), &layout, &message))
    return qmtool::Fail(kCmd, "%s", message.c_str());
  std::printf("body %u bytes, clump at %u, dictionary ", layout.bodySize, layout.clump);
  if (layout.dictionary < 0)
    std::printf("none\n");
  else
    std::printf("at %lld\n", static_cast<long long>(layout.dictionary));
  for (const TULM::MeshImageRecord& r : layout.records)
    std::printf("record kind %u at %u, %u bytes\n", r.kind, r.offset, r.size);
  for (std::uint32_t w : layout.pointerWords) std::printf("pointer word %u (byte %u)\n", w, w * 4);
  return 0;
}

// The mesh image of a model description's text, loaded back once to check it.
bool MakeImage(std::string_view text, std::vector<std::uint8_t>* image, std::string* error) {
  writers::ModelDesc desc;
  if (!writers::ParseModelDescription(text, &desc, error)) return false;
  qmtool::Engine engine;
  if (!engine.Start()) {
    *error = "the engine does not start";
    return false;
  }
  writers::ModelObjects model;
  if (!writers::BuildModel(desc, &model, error)) return false;
  const bool written = writers::WriteModelMeshImage(model, image, error);
  model.Destroy();
  if (!written) return false;
  TULM::MeshImageObjects loaded;
  if (!TULM::LoadMeshImage(image->data(), image->size(), nullptr, nullptr, &loaded, error)) {
    *error = "the image does not load: " + *error;
    return false;
  }
  TULM::UnloadMeshImage(&loaded);
  return true;
}

// Stream descriptions read by any command make their mesh assets so.
const bool g_builderSet = (quillmoor::writers::SetMeshImageBuilder(&MakeImage), true);

int Build(const char* description, const char* path) {
  std::vector<std::uint8_t> bytes, image;
  if (!qmtool::ReadFile(kCmd, description, &bytes)) return 1;
  std::string error;
  if (!MakeImage(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), &image, &error))
    return qmtool::Fail(kCmd, "%s: %s", description, error.c_str());
  return qmtool::WriteFile(kCmd, path, image.data(), image.size()) ? 0 : 1;
}

int Run(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "image-seeds") return ImageSeeds(argv[2]);
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "render") return qmtool::RenderMeshImage(kCmd, argv[2], argv[3]);
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "chunk-seeds")
    return ChunkSeeds(argv[2], argc == 4 ? argv[3] : nullptr);
  return qmtool::Fail(kCmd, "usage: qmtool mesh chunk-seeds DIR [STREAM] | image-seeds DIR | dump FILE | "
                            "build DESCRIPTION OUT | render FILE OUT.png");
}

const qmtool::Command command{kCmd, "chunk-seeds DIR [STREAM] | image-seeds DIR | dump FILE | build DESCRIPTION OUT | render FILE OUT.png",
                              "mesh images and the mesh plug-in's chunks", &Run};

}  // namespace
