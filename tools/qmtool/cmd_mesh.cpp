// qmtool mesh: the mesh plug-in's data.
//   mesh chunk-seeds DIR [STREAM]
//       writes 0xC316 payloads, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/mesh_chunks: a first byte 0 for a geometry record, 1 for
//       a clump record, then the payload; and a geometry and a clump chunk
//       carrying the records in their extensions to STREAM (the seed in
//       fuzz/corpus/engine_chunks/mesh_plugin.bin)
#include <cstdio>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "writers/engine_chunk_writer.h"
#include "writers/mesh_chunk_writer.h"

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
  w.Begin(0x0F).Chunk(1, structure).Begin(3).Chunk(kMeshPluginChunk, WriteMeshGeometryPayload(boxed)).End().End();
  w.Begin(0x10).Chunk(1, structure).Begin(3).Chunk(kMeshPluginChunk, WriteMeshClumpPayload(tables)).End().End();
  return qmtool::WriteFile(kCmd, stream, w.Data().data(), w.Size()) ? 0 : 1;
}

int Run(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "chunk-seeds")
    return ChunkSeeds(argv[2], argc == 4 ? argv[3] : nullptr);
  return qmtool::Fail(kCmd, "usage: qmtool mesh chunk-seeds DIR [STREAM]");
}

const qmtool::Command command{kCmd, "chunk-seeds DIR [STREAM]", "the mesh plug-in's chunk payloads (fuzz seeds)", &Run};

}  // namespace
