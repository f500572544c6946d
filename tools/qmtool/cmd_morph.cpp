// qmtool morph: the morph-target chunk (0xC392).
//   morph seeds DIR [STREAM]
//       writes 0xC392 payloads, sound and damaged, as the fuzz seeds of
//       fuzz/corpus/morph_target; and a geometry chunk carrying the sound
//       face in its extension to STREAM (the seed in
//       fuzz/corpus/engine_chunks/morph_target.bin)
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "writers/engine_chunk_writer.h"
#include "writers/morph_target_writer.h"

namespace {

// Builds one small, consistent face and derives the seed payloads from it, most of them by
// changing a single property. Seeds writes each payload to its own file and, when a stream path is
// given, also wraps the intact face in nested engine chunks. Face returns a fresh description on
// each call, so damage done to one seed cannot leak into another.
constexpr const char* kCmd = "morph";

// Three vertices, two slider keys, a part table with an empty slot.
writers::MorphTargetChunkDesc Face() {
  writers::MorphTargetChunkDesc d;
  d.numVertices = 3;
  d.numTexCoords = 3;
  d.keys = {0x1A2B3C4D, 0x5E6F7081};
  writers::MorphPartDesc p;
  // Indices stay below the three vertices and the two keys declared above. The damaged seeds break
  // exactly these limits.
  p.vertexIndices = std::vector<std::int32_t>{0, 2};
  p.morphIndices = std::vector<std::uint32_t>{0, 1};
  p.entries = std::vector<std::vector<writers::MorphEntryDesc>>{{{{0.25f, 0, 0}, {0, 0.5f, 0}, 0, 0}},
                                                               {{{0, 0, 1}, {0, 0, 0}, 2, 1}, {{1, 0, 0}, {0, 0, 0}, 2, 0}}};
  // The second slot is present in the table but has no part, so a reader must cope with a gap.
  d.parts = std::vector<std::optional<writers::MorphPartDesc>>{p, std::nullopt};
  // Three floats for each of the three vertices, as in the normals below.
  d.originalVertices = std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0};
  d.originalNormals = std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1};
  d.indexMapping = std::vector<std::int32_t>{1, 2, 0};
  d.otherBinaryMaterial = std::vector<std::int32_t>{0, 0};
  return d;
}

bool Seed(const std::string& dir, const char* name, const std::vector<std::uint8_t>& payload) {
  const std::string path = dir + "/" + name;
  return qmtool::WriteFile(kCmd, path.c_str(), payload.data(), payload.size());
}

int Seeds(const std::string& dir, const char* stream) {
  using namespace writers;
  MorphTargetChunkDesc absent;
  absent.present = false;
  MorphTargetChunkDesc none;
  none.numVertices = 5;
  MorphTargetChunkDesc oldVersion = Face();
  oldVersion.version = 5;  // no part table
  // With three vertices the last legal index is 2, so 3 is the first one past the end.
  MorphTargetChunkDesc indexPast = Face();
  (*(*indexPast.parts)[0]->vertexIndices)[1] = 3;
  // Two keys allow morph indices 0 and 1, so 2 is just out of range.
  MorphTargetChunkDesc morphPast = Face();
  (*(*morphPast.parts)[0]->entries)[1][0].morphIndex = 2;
  std::vector<std::uint8_t> cut = WriteMorphTargetPayload(Face());
  // Takes the last 20 bytes off a complete payload, so it starts out well formed and ends too
  // early.
  cut.resize(cut.size() - 20);
  // The chain stops at the first write that fails, and the stream is then not written either.
  const bool ok = Seed(dir, "face.bin", WriteMorphTargetPayload(Face())) &&
                  Seed(dir, "face_at_4.bin", WriteMorphTargetPayload(Face(), 4)) &&
                  Seed(dir, "absent.bin", WriteMorphTargetPayload(absent)) &&
                  Seed(dir, "no_targets.bin", WriteMorphTargetPayload(none)) &&
                  Seed(dir, "version5.bin", WriteMorphTargetPayload(oldVersion)) &&
                  Seed(dir, "vertex_index_past.bin", WriteMorphTargetPayload(indexPast)) &&
                  Seed(dir, "morph_index_past.bin", WriteMorphTargetPayload(morphPast)) &&
                  Seed(dir, "cut.bin", cut);
  if (!ok) return 1;
  if (stream == nullptr) return 0;
  EngineChunkWriter w;
  const std::vector<std::uint8_t> structure(4, 0);
  // Each Begin needs its own End, innermost first: the morph chunk sits in the extension (3),
  // which sits in the geometry (0x0F) after its structure.
  w.Begin(0x0F).Chunk(1, structure).Begin(3).Chunk(kMorphTargetChunk, WriteMorphTargetPayload(Face())).End().End();
  return qmtool::WriteFile(kCmd, stream, w.Data().data(), w.Size()) ? 0 : 1;
}

int Run(int argc, char** argv) {
  if ((argc == 3 || argc == 4) && std::string(argv[1]) == "seeds") return Seeds(argv[2], argc == 4 ? argv[3] : nullptr);
  return qmtool::Fail(kCmd, "usage: qmtool morph seeds DIR [STREAM]");
}

const qmtool::Command command{kCmd, "seeds DIR [STREAM]", "the morph-target chunk's fuzz seeds", &Run};

}  // namespace
