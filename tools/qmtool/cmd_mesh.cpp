// qmtool mesh: the mesh plug-in's data.
//   mesh chunk-seeds DIR [STREAM]
//       writes 0xC316 payloads, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/mesh_chunks: a first byte 0 for a geometry record, 1 for
//       a clump record, then the payload; and a geometry and a clump chunk
//       carrying the records in their extensions to STREAM (the seed in
//       fuzz/corpus/engine_chunks/mesh_plugin.bin)
//   mesh image-seeds DIR
//       writes mesh images, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/mesh_image (the sound one built from a model
//       description)
//   mesh dump FILE
//       lists a mesh image's header, records (with shader kinds, table
//       counts, UV animation names, frame names, hierarchies, textures with
//       their stored raster extensions, and morph data with their keys and
//       parts) and pointer
//       words, or why the image is refused: by the container reader or by
//       the loader's record checks
//   mesh build DESCRIPTION OUT
//       makes the mesh image of a model description (writers/model/): the
//       geometry instanced by the driver, its materials naming their
//       textures by hash with their game data and shaders, the textures
//       themselves, morph-target data, the UV animations and the clump's
//       tint and swap tables; the image is loaded
//       back before it is written (the sample's models, the city's props,
//       the sky dome and the yard's man give the sound seeds of
//       fuzz/corpus/mesh_image_loader)
//   mesh render FILE OUT.png
//       draws a mesh image's clump through the material pipelines
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/driver/dl_raster.h"
#include "foundation/endian.h"
#include "framework/core/graphics/mesh_image.h"
#include "framework/core/graphics/mesh_image_format.h"
#include "framework/core/graphics/mesh_image_loader.h"
#include "framework/core/graphics/morph_target.h"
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

std::uint32_t Be32(const std::uint8_t* p) { return KZ::Endian::big_get(p, 4); }

bool MakeImage(std::string_view text, std::vector<std::uint8_t>* image, std::string* error);

// The container seeds' model: a textured, skinned quad whose material has
// game data, a default shader and a UV animation, and the clump's tint and
// swap tables, so that the image holds a record of every kind the loader
// builds but morph data and hierarchies.
constexpr const char kImageSeedModel[] =
    "flags normals light modulate\n"
    "texture \"t\" 8 255 0 0 0 0 255\ntexture \"plate\" 8 240 240 240 20 20 20\n"
    "material \"m\" 200 200 200 255 texture \"t\"\nmatdata \"m\" 0x0040 0x00000001 shader default\n"
    "uvanim \"scroll\" \"m\" 0 2 1 0\ntint 0 1 200 30 30 255\nswap 0 1 \"plate\"\nbone 0 0 0\n"
    "vertex 0 0 0 normal 0 0 1 uv 0 0 bones 0 1\nvertex 1 0 0 normal 0 0 1 uv 1 0 bones 0 1\n"
    "vertex 0 1 0 normal 0 0 1 uv 0 1 bones 0 1\nvertex 1 1 0 normal 0 0 1 uv 1 1 bones 0 1\n"
    "mesh \"m\" 0 1 2 2 1 3\n";

int ImageSeeds(const std::string& dir) {
  using namespace TULM::MeshImage;
  std::vector<std::uint8_t> sample;
  std::string error;
  TULM::MeshImageLayout layout;
  if (!MakeImage(kImageSeedModel, &sample, &error) ||
      !TULM::ReadMeshImage(sample.data(), sample.size(), &layout, &error))
    return qmtool::Fail(kCmd, "the seed model: %s", error.c_str());
  const std::uint32_t frame = layout.records.front().offset;  // the root frame
  const std::uint32_t clump = layout.clump;
  const std::uint32_t patchTable = Be32(sample.data() + kPatchTableAt);
  std::vector<std::uint8_t> noClump = sample, onFrame = sample, intoRecord = sample;
  KZ::Endian::big_put(noClump.data() + kClumpAt, kNone, 4);
  KZ::Endian::big_put(onFrame.data() + kClumpAt, frame, 4);
  // The clump's frame pointer into the frame's header.
  KZ::Endian::big_put(intoRecord.data() + kHeaderBytes + clump + kRecordHeaderBytes + kClumpFrame, frame + 4, 4);
  // The clump's last atomic pointer left out of the patch table: the
  // container reader takes it, the loader does not.
  std::vector<std::uint32_t> words = layout.pointerWords;
  words.pop_back();
  std::vector<std::uint8_t> unpatched(sample.begin(), sample.begin() + patchTable);
  const std::vector<std::uint8_t> table = writers::EncodeMeshImagePatchTable(words);
  unpatched.insert(unpatched.end(), table.begin(), table.end());
  const qmtool::Seed seeds[] = {
      {"sample.bin", sample},
      {"no_clump.bin", noClump},
      {"clump_on_frame.bin", onFrame},
      {"pointer_into_record.bin", intoRecord},
      {"pointer_not_patched.bin", unpatched},
  };
  return qmtool::WriteSeeds(kCmd, dir.c_str(), seeds);
}


int Dump(const char* file) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, file, &data)) return 1;
  TULM::MeshImageLayout layout;
  std::string message;
  if (!TULM::ReadMeshImage(data.data(), data.size(), &layout, &message) || !TULM::CheckMeshImage(layout, &message))
    return qmtool::Fail(kCmd, "%s", message.c_str());
  std::printf("body %u bytes, clump at %u, dictionary ", layout.bodySize, layout.clump);
  if (layout.dictionary < 0)
    std::printf("none\n");
  else
    std::printf("at %lld\n", static_cast<long long>(layout.dictionary));
  using namespace TULM::MeshImage;
  for (const TULM::MeshImageRecord& r : layout.records) {
    std::printf("record kind %u at %u, %u bytes", r.kind, r.offset, r.size);
    const std::uint8_t* f = layout.body + r.offset + kRecordHeaderBytes;
    const std::uint32_t bytes = r.size - kRecordHeaderBytes;
    if (r.kind == kRecordShader && bytes >= kShaderVersion) {
      char code[5] = {};
      for (int k = 0; k < 4; ++k) code[k] = std::isprint(f[kShaderKind + k]) != 0 ? static_cast<char>(f[kShaderKind + k]) : '.';
      std::printf(": shader '%s'", code);
    } else if ((r.kind == kRecordTintTable || r.kind == kRecordSwapTable) && bytes >= kTableEntries) {
      std::printf(": %s table of %u, %u and %u entries", r.kind == kRecordTintTable ? "tint" : "swap", f[0], f[1],
                  f[2]);
    } else if (r.kind == kRecordTexture && bytes >= kTextureTexels) {
      const auto text = [&](std::uint32_t at) {
        return std::string(reinterpret_cast<const char*>(f + at),
                           strnlen(reinterpret_cast<const char*>(f + at), kTextureNameBytes));
      };
      ZwDlRasterExtImage ext;
      std::memcpy(&ext, f + kTextureRasterExt, sizeof ext);
      std::printf(": texture \"%s\" mask \"%s\" filter and addressing 0x%X, %u x %u, depth %u, format 0x%02X",
                  text(kTextureName).c_str(), text(kTextureMask).c_str(), Be32(f + kTextureFilter),
                  Be32(f + kTextureWidth), Be32(f + kTextureHeight), Be32(f + kTextureDepth),
                  Be32(f + kTextureFormat));
      std::printf("\n  extension: GX format %u, palette format %u, has alpha %u, allocation %u, texels %u, palette %u,"
                  " locked texels %u, lock buffer %u, texture region %u, last token %u, mip levels minus one %u,"
                  " locked level %u",
                  ext.gxFormat.get(), ext.tlutFormat.get(), ext.hasAlpha.get(), ext.allocation.get(),
                  ext.texels.get(), ext.palette.get(), ext.lockedTexels.get(), ext.lockBuffer.get(),
                  ext.textureRegion.get(), ext.lastToken.get(), ext.mipLevelsMinusOne, ext.lockedLevel);
    } else if (r.kind == kRecordFrame && bytes >= kFrameBytes && f[kFrameName] != 0) {
      std::printf(": frame \"%.*s\"", static_cast<int>(strnlen(reinterpret_cast<const char*>(f + kFrameName), kFrameNameBytes)),
                  reinterpret_cast<const char*>(f + kFrameName));
    } else if (r.kind == kRecordHierarchy && bytes >= kHierarchyNodes) {
      std::printf(": hierarchy of %u nodes, flags 0x%X", Be32(f + kHierarchyNodeCount), Be32(f + kHierarchyFlags));
    } else if (r.kind == kRecordMorph && bytes >= kMorphPayload) {
      const std::uint32_t payload = Be32(f + kMorphPayloadBytes);
      std::printf(": morph data, %u payload bytes", payload);
      TULM::Framework::SerializedMorphDataPtr read;
      std::string why;
      if (payload > bytes - kMorphPayload ||
          !TULM::Framework::ReadMorphTargetData(f + kMorphPayload, payload, -1, &read, &why)) {
        std::printf("\n");
        return qmtool::Fail(kCmd, "morph record at %u: %s", r.offset, why.empty() ? "payload past the record" : why.c_str());
      }
      std::printf(", version %d", read.version);
      if (const TULM::Framework::SerializedMorphData* d = read.pSerializedMorphData) {
        std::printf(", %d morph targets, %d vertices, %d parts, keys", d->m_numDMorphTargets, d->m_numVertices,
                    d->m_numParts);
        for (std::int32_t k = 0; k < d->m_numDMorphTargets; ++k) std::printf(" 0x%08X", d->m_pMorphTargetHash[k]);
        for (std::int32_t p = 0; p < d->m_numParts; ++p)
          if (const TULM::Framework::PartInfo* part = d->m_ppPartInfo[p])
            std::printf("\n  part %d: %u vertices, %u morphs, %u entries", p, part->m_numVertices, part->m_numMorphs,
                        part->m_numEntries);
        delete read.pSerializedMorphData;
      }
    } else if (r.kind == kRecordUVAnimation && bytes >= kUVAnimKeyFrames) {
      std::printf(": UV animation \"%.*s\"", static_cast<int>(strnlen(reinterpret_cast<const char*>(f + kUVAnimName),
                                                                         kUVAnimNameBytes)),
                  reinterpret_cast<const char*>(f + kUVAnimName));
    }
    std::printf("\n");
  }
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
