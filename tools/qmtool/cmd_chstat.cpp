// qmtool chstat: "dump FILE" prints the challenge stat store's flash file
// ("challenges": each stat name and its best result); "sample DIR" writes
// sample files (the fuzz seeds in fuzz/corpus/challenge_stat_file).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "modules/zid_avo_challenge/challenge_stat_file.h"
#include "qmtool/command.h"

namespace {

constexpr const char* kCmd = "chstat";
namespace M = TULM::Modules;

// The exit code is 1 when the file cannot be read; a table the reader rejects goes out through
// Fail with the status text, and 0 is returned only after the entries are printed.
int Dump(const char* path) {
  std::vector<std::uint8_t> bytes;
  if (!qmtool::ReadFile(kCmd, path, &bytes)) return 1;
  M::ChallengeStatTable table;
  const M::ChallengeStatStatus status = M::ReadChallengeStats(bytes.data(), bytes.size(), table);
  if (status != M::ChallengeStatStatus::kOk)
    return qmtool::Fail(kCmd, "%s: %s (%zu bytes; the game reads it as no best results)", path,
                        M::ChallengeStatStatusText(status), bytes.size());
  std::printf("challenge stats, %zu bytes, %zu entries\n", bytes.size(), table.size());
  for (const auto& [name, best] : table) std::printf("  \"%s\": %u\n", name.c_str(), best);
  return 0;
}

int Sample(const char* dir) {
  const std::vector<std::uint8_t> two = M::WriteChallengeStats({{"best_race", 61250}, {"best_takings", 4}});
  // The copy loses its last three bytes, so the seed stops partway through what the writer
  // produced for two entries.
  std::vector<std::uint8_t> cut = two;
  cut.resize(cut.size() - 3);
  const qmtool::Seed seeds[] = {
      {"empty.bin", M::WriteChallengeStats({})},
      {"two.bin", two},
      {"short.bin", cut},
  };
  return qmtool::WriteSeeds(kCmd, dir, seeds);
}

int RunChstat(int argc, char** argv) {
  // argv[1] is the subcommand and argv[2] its operand. The test is for at least three arguments,
  // so anything after the operand is ignored, while a subcommand without an operand falls through
  // to the usage text.
  if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return Dump(argv[2]);
  if (argc >= 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: chstat dump FILE | chstat sample DIR");
}

// RunChstat has internal linkage and no caller here, so it is reached through the pointer stored
// in this object.
qmtool::Command command{"chstat", "dump FILE | sample DIR", "print or write challenge stat files", &RunChstat};

}  // namespace
