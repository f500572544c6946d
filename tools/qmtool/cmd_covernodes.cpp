// qmtool covernodes: `covernodes build DESC OUT` writes a cover node table
// ("COVERNODETABLE" v2) from a text description (writers/
// cover_node_table_writer.h); `covernodes dump FILE` checks a table as the
// cover manager loads it and prints the header, every batch and every node
// record field by field; a damaged table is refused with the loader's
// reason. `covernodes seeds DIR` writes the fuzz seeds
// (fuzz/corpus/cover_node_table).
#include <cstdio>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "modules/cover/cover_hint_node_manager.h"
#include "qmtool/command.h"
#include "writers/cover_node_table_writer.h"

namespace {

namespace W = quillmoor::writers;
namespace M = TULM::Modules;

constexpr const char* kCmd = "covernodes";

// Reads a big-endian word at a byte offset without a bounds check. Dump may call it, and F and V3
// as well, only after ValidateTable has accepted the table, because the offsets grow with counts
// taken from the file.
std::uint32_t U32(const std::vector<std::uint8_t>& d, std::size_t at) { return KZ::Endian::big_get(d.data() + at, 4); }
double F(const std::vector<std::uint8_t>& d, std::size_t at) {
  return static_cast<double>(KZ::Endian::big_get_float(d.data() + at));
}
void V3(const char* name, const std::vector<std::uint8_t>& d, std::size_t at) {
  std::printf("    %s %g %g %g\n", name, F(d, at), F(d, at + 4), F(d, at + 8));
}

int Dump(const char* path) {
  std::vector<std::uint8_t> data;
  if (!qmtool::ReadFile(kCmd, path, &data)) return 1;
  // The loader's own check decides, with its reason.
  char error[96] = "";
  if (!M::CoverHintNodeManager::ValidateTable(data.data(), data.size(), error, sizeof error))
    return qmtool::Fail(kCmd, "%s: not a usable cover node table: %s", path, error);
  const std::uint32_t version = U32(data, 0);
  std::printf("%s: cover node table, %zu bytes\n", path, data.size());
  std::printf("version %u\nunused 0x%08X\nnumBatches %u\n", version, U32(data, 4), U32(data, 8));
  // A table of another version can pass the check above, so this is a normal end with exit code 0
  // and just the header is shown.
  if (version != 2) {
    std::printf("(version other than 2: no batches are read)\n");
    return 0;
  }
  // The header is three words of 4 bytes, so the first batch starts at byte 12.
  std::size_t at = 12;
  // at walks through the file once: each batch is a 28-byte record followed directly by its nodes
  // of 136 bytes. With two nodes in batch 0, its record is at 12, the nodes are at 40 and 176, and
  // batch 1 begins at 312.
  for (std::uint32_t b = 0; b < U32(data, 8); ++b) {
    // The node count is read while at still points to the batch record; after the step of 28 the
    // same offset would fall inside the first node.
    const std::uint32_t n = U32(data, at + 8);
    std::printf("batch %u:\n  next 0x%08X\n  prev 0x%08X\n  m_nNodesInBatch %u\n  m_targetName 0x%08X\n"
                "  m_streamGUID 0x%08X\n  streamNext 0x%08X\n  streamPrev 0x%08X\n",
                b, U32(data, at), U32(data, at + 4), n, U32(data, at + 12), U32(data, at + 16), U32(data, at + 20),
                U32(data, at + 24));
    at += 28;
    for (std::uint32_t i = 0; i < n; ++i, at += 136) {
      std::printf("  node %u:\n", i);
      // The first 16 bytes of a node are passed over in the printout, as are bytes 96 to 103
      // further down.
      const TULM::Common::guid128_t id(U32(data, at + 16), U32(data, at + 20), U32(data, at + 24), U32(data, at + 28));
      std::printf("    m_guid %s\n", id.guid_str().c_str());
      V3("m_right", data, at + 32);
      V3("m_up", data, at + 44);
      V3("m_at", data, at + 56);
      V3("m_pos", data, at + 68);
      std::printf("    m_fCoverYawAngleCos %g\n    m_fCoverPitchAngleCos %g\n    m_fMinCoverDistSq %g\n"
                  "    m_fMaxCoverDistSq %g\n",
                  F(data, at + 80), F(data, at + 84), F(data, at + 88), F(data, at + 92));
      V3("m_vExposePosition", data, at + 104);
      V3("m_vRightExposePosition", data, at + 116);
      // The error word at 128 is followed by four single bytes, 132 to 135, which end the 136-byte
      // record. The error and flag values are printed in decimal and in hex, so single bits can be
      // read off.
      std::printf("    m_ErrorCode %u (0x%08X)\n    m_eCoverType %u\n    m_settingsFlags %u (0x%02X)\n"
                  "    m_statusFlags %u (0x%02X)\n    m_padding %u\n",
                  U32(data, at + 128), U32(data, at + 128), unsigned{data[at + 132]}, unsigned{data[at + 133]},
                  unsigned{data[at + 133]}, unsigned{data[at + 134]}, unsigned{data[at + 134]}, unsigned{data[at + 135]});
    }
  }
  return 0;
}

int Build(const char* descPath, const char* outPath) {
  W::CoverNodeTableDesc desc;
  std::string error;
  // A description that cannot be used ends the command before anything is written, so an older
  // table at outPath survives.
  if (!W::ReadCoverNodeTableDescriptionFile(descPath, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  const std::vector<std::uint8_t> bytes = W::WriteCoverNodeTable(desc);
  if (!qmtool::WriteFile(kCmd, outPath, bytes.data(), bytes.size())) return 1;
  std::size_t nodes = 0;
  // The nodes are held per batch, so their total for the message has to be summed.
  for (const W::CoverBatchDesc& b : desc.batches) nodes += b.nodes.size();
  std::printf("%s: %zu batches, %zu nodes, %zu bytes\n", outPath, desc.batches.size(), nodes, bytes.size());
  return 0;
}

// The seeds: an empty table, an alley of two batches (one toggled by a
// message), nodes of every type, a version 3 table and a cut one.
int Seeds(const char* dir) {
  // The first batch has a name and the second has none. The second node sets angles and a range
  // and the third sets status flags; the fields a node leaves out are up to the parser.
  const char* alley = R"(
batch iMsgAlleyCoverOn
node {00000051-0001-0002-0000-000000000001}
  type 1
  position 2 0 3
  facing 0 0 1
end
node {00000051-0001-0002-0000-000000000002}
  type 8
  position 4 0 3
  facing 1 0 0
  yaw 90
  pitch 30
  range 1 30
end
batch
node {00000051-0001-0002-0000-000000000003}
  type 4
  position 260 1 -7
  facing 0 0 -1
  status 0x02
end
)";
  W::CoverNodeTableDesc desc;
  std::string error;
  if (!W::ParseCoverNodeTableDescription(alley, &desc, &error)) return qmtool::Fail(kCmd, "%s", error.c_str());
  W::CoverNodeTableDesc kinds;
  kinds.batches.emplace_back();
  // The types are single bits, so the values derived from t differ from each other: the last GUID
  // word runs 0x11, 0x12, 0x14, 0x18, 0x20 and the x position 8, 16, 32, 64, 128. All five nodes
  // go into one batch.
  for (std::uint8_t t : {1, 2, 4, 8, 16}) {
    W::CoverNodeDesc n;
    n.guid = TULM::Common::guid128_t(0x51, 1, 2, 0x10 + t);
    n.type = t;
    n.pos[0] = 8.0f * t;
    kinds.batches.back().nodes.push_back(n);
  }
  // Works on a copy because desc itself is written again for the alley seed.
  W::CoverNodeTableDesc version3 = desc;
  version3.version = 3;
  std::vector<std::uint8_t> cut = W::WriteCoverNodeTable(desc);
  // Going by the layout Dump reads, a cut of 20 bytes stops at byte 116 of the last 136-byte node,
  // while the counts still announce the whole node.
  cut.resize(cut.size() - 20);
  const std::vector<qmtool::Seed> seeds = {
      {"empty.cvr", W::WriteCoverNodeTable(W::CoverNodeTableDesc{})},
      {"alley.cvr", W::WriteCoverNodeTable(desc)},
      {"kinds.cvr", W::WriteCoverNodeTable(kinds)},
      {"version_3.cvr", W::WriteCoverNodeTable(version3)},
      {"cut.cvr", cut},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int Run(int argc, char** argv) {
  // The conversion to std::string makes == compare the text; between two char pointers it would
  // compare addresses.
  if (argc == 3 && std::string(argv[1]) == "dump") return Dump(argv[2]);
  if (argc == 4 && std::string(argv[1]) == "build") return Build(argv[2], argv[3]);
  if (argc == 3 && std::string(argv[1]) == "seeds") return Seeds(argv[2]);
  return qmtool::Fail(kCmd, "usage: covernodes build DESC OUT | dump FILE | seeds DIR");
}

}  // namespace

static qmtool::Command covernodes{"covernodes", "build DESC OUT | dump FILE | seeds DIR",
                                  "build a cover node table from a description, check and print one", &Run};
