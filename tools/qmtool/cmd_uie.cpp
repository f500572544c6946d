// qmtool uie: `uie dump FILE` prints a UI entity table (UIE) record by
// record through the system's reader: the name hash and the instance id's
// four words; `uie sample DIR` writes the writer's sample tables.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "qmtool/command.h"
#include "system/ui/ui_entity_table.h"
#include "writers/uie_writer.h"

namespace {

namespace F = TULM::Vyx::UIEntityTableFormat;
constexpr const char* kCmd = "uie";

int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  const TULM::Vyx::UIEntityTable table(bytes.data(), bytes.size());
  std::printf("%s: UI entity table, %zu bytes, %u records\n", path, bytes.size(), table.GetNumRecords());
  for (std::uint32_t i = 0; i < table.GetNumRecords(); ++i) {
    TULM::Vyx::UIEntityTableRecord r;
    table.GetRecord(i, r);
    std::printf("  %u: name hash %08X instance %08X %08X %08X %08X\n", i, r.m_uNameHash, r.m_InstanceId.m_data[0],
                r.m_InstanceId.m_data[1], r.m_InstanceId.m_data[2], r.m_InstanceId.m_data[3]);
  }
  const std::size_t trailing = bytes.size() % F::kRecordSize;
  if (trailing != 0) std::printf("  %zu trailing bytes ignored\n", trailing);
  return 0;
}

int Sample(const char* dir) {
  const auto samples = quillmoor::writers::UIEntityTableSamples();
  std::vector<qmtool::Seed> seeds;
  for (const auto& [name, bytes] : samples) seeds.emplace_back(name.c_str(), bytes);
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunUie(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: qmtool uie dump FILE | qmtool uie sample DIR");
}

qmtool::Command command{"uie", "dump FILE | sample DIR", "dump a UI entity table or write sample tables", &RunUie};

}  // namespace
